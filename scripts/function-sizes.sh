#!/usr/bin/env bash
# Lists the functions in src/ longer than a number of lines (60 unless given), longest first, as
# clang-tidy counts them from a build folder's compile_commands.json.
#   scripts/function-sizes.sh [build folder] [lines]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
limit=${2:-60}
run-clang-tidy -p "$build" -j "$(nproc)" -quiet -extra-arg=-Wno-unknown-warning-option \
  -checks='-*,readability-function-size' \
  -config="{CheckOptions: [{key: readability-function-size.LineThreshold, value: $limit}]}" \
  "$PWD/src/" 2>/dev/null |
  sed 's/\x1b\[[0-9;]*m//g' |
  grep -E "warning: function|note: [0-9]+ lines" |
  sed -E "s#$PWD/##" | paste - - |
  sed -E "s/^([^ ]+): warning: function '([^']+)'.*note: ([0-9]+) lines.*/\3 \2 \1/" |
  sort -rn | uniq
