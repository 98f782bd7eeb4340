#!/usr/bin/env bash
# Installs what is missing, builds Dovrel into build/ and starts it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh >&2
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Build output goes to standard error so that standard output holds only what Dovrel prints.
cmake --build build --target dovrel >&2
exec build/dovrel "$@"
