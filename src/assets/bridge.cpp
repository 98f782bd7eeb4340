/*
 * Supplies the JavaScript that links the page to the program's commands. In the script, invoke
 * turns one POST into a value or a rejection, while listen and emit share a map from event name to
 * a set of handlers.
 */
#include "assets/assets.h"

namespace dovrel::assets {

// A second run in the same page returns at once, which keeps the handlers already registered. emit
// walks a copy of the set, so a handler may remove itself, and rethrows a failure from a timer so
// the remaining handlers still run.
std::string_view bridge_script() {
  // One object, the same over every transport: the window and the test page server both answer
  // POST /ipc/<name>, and both deliver events through emit.
  static constexpr std::string_view kScript = R"js((() => {
  if (window.__DOVREL__) return;
  const handlers = new Map();
  const unreachable = "Dovrel couldn't reach its commands.";
  async function invoke(name, args) {
    const raw = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    let response;
    try {
      response = await fetch("/ipc/" + encodeURIComponent(name), {
        method: "POST",
        headers: { "Content-Type": raw ? "application/octet-stream" : "application/json" },
        body: raw ? args : JSON.stringify(args === undefined ? {} : args),
      });
    } catch (failure) {
      throw unreachable;
    }
    const type = response.headers.get("Content-Type") || "";
    if (!response.ok) throw await response.text();
    if (type.startsWith("application/octet-stream")) return await response.arrayBuffer();
    return JSON.parse(await response.text());
  }
  function listen(event, handler) {
    if (!handlers.has(event)) handlers.set(event, new Set());
    const set = handlers.get(event);
    set.add(handler);
    return Promise.resolve(() => set.delete(handler));
  }
  function emit(event, payload) {
    for (const handler of Array.from(handlers.get(event) || [])) {
      try {
        handler({ event, payload });
      } catch (failure) {
        setTimeout(() => { throw failure; });
      }
    }
  }
  Object.defineProperty(window, "__DOVREL__", {
    value: Object.freeze({ invoke, listen, emit }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
)js";
  // The view points at static text, so it stays valid while the program runs.
  return kScript;
}

}  // namespace dovrel::assets
