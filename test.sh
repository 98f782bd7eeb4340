#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a normal build (with the page in
# a real browser and the real window) and once under AddressSanitizer and UndefinedBehaviorSanitizer,
# then short runs of the fuzzers (JSON reader, Live set reader and its light pass against expat,
# audio readers, Logic readers), and last the check that the code is laid out as .clang-format says.
#
#   ./test.sh           everything
#   ./test.sh --quick   the normal build and its tests only, for a developer's loop
set -euo pipefail
cd "$(dirname "$0")"

quick=false
for arg in "$@"; do
  case "$arg" in
    --quick) quick=true ;;
    *) echo "usage: ./test.sh [--quick]" >&2; exit 2 ;;
  esac
done

scripts/deps.sh
# Sign-ins are kept in a real Secret Service: the whole run goes on inside a session bus of its own.
if [ -z "${DOVREL_TEST_KEYRING:-}" ]; then exec scripts/with_keyring.sh "$0" "$@"; fi
jobs=$(nproc)
# The compiler cache, where there is one, makes a rebuild of unchanged files nearly free.
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi

echo "== build (release with debug info)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

# The page in Debian's Chromium against the real commands, and the real window under a virtual
# display; screenshots of both go to build/page-shots.
echo "== page (Chromium) and window (WebKitGTK under Xvfb)"
# They show a copy of Dovrel without the outside services (no sign-in, no problem reports).
export DOVREL_SUPABASE_URL="" DOVREL_HUB=""
node --test --test-concurrency=1 tests/page/
xvfb-run -a -s "-screen 0 1600x1000x24" node --test --test-concurrency=1 tests/window/

if $quick; then exit 0; fi

# -O1 keeps the sanitizers' reports exact while the tests run several times faster than at -O0.
echo "== build (address and undefined-behaviour sanitizers, -O1)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DDOVREL_SANITIZE=ON "${launcher[@]}" >/dev/null
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs")

echo "== fuzz (JSON reader, Live set reader and its light pass, audio readers, Logic readers; short runs)"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOVREL_FUZZ=ON \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang "${launcher[@]}" >/dev/null
cmake --build build-fuzz -j "$jobs" --target json_fuzz xml_fuzz light_xml_fuzz audio_fuzz \
  project_data_fuzz plist_fuzz
mkdir -p build-fuzz/json-corpus build-fuzz/xml-corpus build-fuzz/light-xml-corpus \
  build-fuzz/audio-corpus build-fuzz/project-data-corpus build-fuzz/plist-corpus
build-fuzz/json_fuzz -max_total_time=20 -max_len=4096 build-fuzz/json-corpus fuzz/seeds \
  2>build-fuzz/json-fuzz.log || { tail -50 build-fuzz/json-fuzz.log; exit 1; }
build-fuzz/xml_fuzz -max_total_time=30 -max_len=262144 -rss_limit_mb=4096 build-fuzz/xml-corpus \
  ../shared/corpus/als/dawtool 2>build-fuzz/xml-fuzz.log || { tail -50 build-fuzz/xml-fuzz.log; exit 1; }
build-fuzz/light_xml_fuzz -max_total_time=20 -max_len=65536 -rss_limit_mb=4096 -dict=fuzz/xml.dict \
  build-fuzz/light-xml-corpus fuzz/set-seeds ../shared/corpus/als/dawtool \
  2>build-fuzz/light-xml-fuzz.log || { tail -50 build-fuzz/light-xml-fuzz.log; exit 1; }
build-fuzz/audio_fuzz -max_total_time=20 -max_len=65536 build-fuzz/audio-corpus ../shared/corpus/wav \
  ../shared/corpus/aiff 2>build-fuzz/audio-fuzz.log || { tail -50 build-fuzz/audio-fuzz.log; exit 1; }
build-fuzz/project_data_fuzz -max_total_time=15 -max_len=65536 build-fuzz/project-data-corpus \
  fuzz/logic-seeds/project-data 2>build-fuzz/project-data-fuzz.log || { tail -50 build-fuzz/project-data-fuzz.log; exit 1; }
build-fuzz/plist_fuzz -max_total_time=15 -max_len=16384 build-fuzz/plist-corpus fuzz/logic-seeds/plist \
  2>build-fuzz/plist-fuzz.log || { tail -50 build-fuzz/plist-fuzz.log; exit 1; }
echo "fuzz: no failures"

echo "== format"
scripts/check-format.sh
