#!/usr/bin/env python3
"""Checks the module layering of src/ and prints the include graph between modules.

A module is a folder directly under src/. A file may include, from another module, only that
module's interface header (src/<m>/<m>.h, and backend/record_access.h beside backend.h,
daw/stems_receiver.h beside daw.h, platform/shared_library.h and platform/random.h beside
platform.h); src/base/ (the toolbox) and src/records/ (the shared vocabulary) may be included header by header. Every module
another one includes must be among the modules CMakeLists.txt links it with (its dovrel_module(... DEPS ...) line), and the graph between
modules must have no cycle. Exits non-zero, naming each fault, when one of these does not hold.

  scripts/check_layers.py          check, then print the graph (one module per line, lowest first)
  scripts/check_layers.py --quiet  check only
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SRC = os.path.join(ROOT, "src")
# Modules whose headers are each public: the toolbox and the record types every module shares.
OPEN_MODULES = {"base", "records"}
# Second interfaces kept apart so that most includers don't compile what they don't use: record
# access through a backend pulls in the records engine, which backend.h leaves out; the stems
# receiver of the DAWs that take stems into their sets is for the stems module alone; loading a
# library on first use is for the few modules that wrap one.
EXTRA_INTERFACES = {"backend/record_access.h", "daw/stems_receiver.h", "platform/shared_library.h",
                    "platform/random.h"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def module_of(path):
    rel = os.path.relpath(path, SRC)
    return rel.split(os.sep)[0] if os.sep in rel else os.path.splitext(rel)[0]


def read_includes():
    """(module, file, included header) for every quoted include under src/."""
    out = []
    for folder, _, files in os.walk(SRC):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8") as f:
                for header in INCLUDE.findall(f.read()):
                    out.append((module_of(path), os.path.relpath(path, ROOT), header))
    return out


def read_links():
    """module -> the modules CMakeLists.txt links it with."""
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        text = f.read()
    links = {}
    for call in re.finditer(r"^dovrel_module\(([^)]*)\)", text, re.M):
        words = call.group(1).split()
        deps = []
        if "DEPS" in words:
            for word in words[words.index("DEPS") + 1:]:
                if word.isupper():
                    break  # the next keyword (LIBS)
                deps.append(word)
        links[words[0]] = set(deps)
    return links


def find_cycle(graph):
    """One cycle as a list of modules, or None."""
    state = {}

    def visit(node, trail):
        state[node] = "open"
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == "open":
                return trail[trail.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt, trail + [nxt])
                if found:
                    return found
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node, [node])
            if found:
                return found
    return None


def layer_order(graph):
    """Modules lowest first: each after everything it includes."""
    order, placed = [], set()
    while len(placed) < len(graph):
        ready = sorted(m for m in graph if m not in placed and graph[m] <= placed)
        if not ready:
            break
        order += ready
        placed.update(ready)
    return order


def main():
    quiet = "--quiet" in sys.argv[1:]
    faults = []
    graph = {}
    for module, path, header in read_includes():
        target = header.split("/")[0]
        if "/" not in header or not os.path.exists(os.path.join(SRC, header)):
            continue  # a header of a library, or one beside the file
        graph.setdefault(module, set())
        graph.setdefault(target, set())
        if target == module:
            continue
        graph[module].add(target)
        if (target not in OPEN_MODULES and header != f"{target}/{target}.h"
                and header not in EXTRA_INTERFACES):
            faults.append(f"{path}: includes {header}, not the interface {target}/{target}.h")
    links = read_links()
    for module, targets in sorted(graph.items()):
        if module == "main" or module not in links:
            if module != "main":
                faults.append(f"src/{module}/ has no dovrel_module() line in CMakeLists.txt")
            continue
        for target in sorted(targets - links[module]):
            faults.append(f"src/{module}/ includes {target}/ but does not link dovrel_{target}")
    cycle = find_cycle(graph)
    if cycle:
        faults.append("include cycle: " + " -> ".join(cycle))
    if not quiet:
        for module in layer_order(graph):
            print(f"{module:10} -> {' '.join(sorted(graph[module])) or '(nothing)'}")
    for fault in faults:
        print("layering: " + fault, file=sys.stderr)
    if not faults and not quiet:
        print(f"layering: {len(graph)} modules, no cycle, every include through an interface")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
