#!/usr/bin/env bash
# Fails, naming each file, when a C++ file of the project differs from what .clang-format makes
# of it. Changes nothing; `clang-format -i FILE` applies the layout.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -d '' files < <(find src tests bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) -print0 |
  sort -z)
report=$(mktemp)
trap 'rm -f "$report"' EXIT
if clang-format --dry-run --Werror "${files[@]}" 2>"$report"; then
  echo "format: ${#files[@]} files as .clang-format lays them out"
  exit 0
fi
echo "format: these files differ from .clang-format's layout (clang-format -i FILE fixes one):"
grep -o '^[^:]*\.\(cpp\|h\)' "$report" | sort -u | sed 's/^/  /'
exit 1
