#!/usr/bin/env bash
# Installs what is needed, builds and runs every test twice: in a build with
# warnings as errors, and again under AddressSanitizer and UndefinedBehaviorSanitizer;
# then the threaded suites under ThreadSanitizer and a few seconds of every
# fuzz target; last the browser build against the native player in headless
# Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)

# The browser build's libraries (cached outside the clone after the first
# run) build beside the native trees: most of their time goes to configure
# checks, one process after another.
mkdir -p build
bash scripts/web.sh --libs-only >build/web-libs.log 2>&1 &
webLibs=$!

# Three trees: gcc optimised with warnings as errors; clang with
# AddressSanitizer, UndefinedBehaviorSanitizer and the fuzz targets (clang
# compiles the sanitized code in half gcc's time, and the fuzz smoke needs
# no tree of its own); gcc with ThreadSanitizer for the threaded suites.
# Each is a unity build: a library or test program compiles as a few large
# files, which halves the compile time. A plain build (play.sh, a
# developer's own tree) still compiles every file on its own. Every tree
# takes line tables only (-g1): enough for the sanitizers' and gdb's stack
# traces. The tests' show data carries 30 s of music (the installed show has
# the whole twelve minutes).
configure() {
  local dir=$1
  shift
  # A tree made by another version of this script (another generator or
  # compiler, which CMake cannot switch in place) is made anew.
  if [ -f "$dir/CMakeCache.txt" ] && [ "$(cat "$dir/test-configuration" 2>/dev/null)" != "$*" ]; then
    rm -rf "$dir"
  fi
  mkdir -p "$dir"
  echo "$*" >"$dir/test-configuration"
  cmake -S . -B "$dir" -G Ninja -DSHOWPLAYER_WERROR=ON -DSHOWPLAYER_MUSIC_SECONDS=30 -DCMAKE_UNITY_BUILD=ON "$@" \
    >"$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; return 1; }
}
sanitized=(-DCMAKE_BUILD_TYPE=Debug -DSHOWPLAYER_BENCHMARKS=OFF -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1"
  -DCMAKE_C_FLAGS_DEBUG="-O1 -g1")
# Configuring runs on one processor; the three trees configure side by side.
# The first two trees run each test suite in one process (the ThreadSanitizer
# pass picks single cases, so it keeps one test per case).
configure build/werror -DSHOWPLAYER_TEST_SUITES=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" &
werror=$!
configure build/asan "${sanitized[@]}" -DSHOWPLAYER_TEST_SUITES=ON -DSHOWPLAYER_SANITIZE=ON -DSHOWPLAYER_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ &
asan=$!
configure build/tsan "${sanitized[@]}" -DSHOWPLAYER_TSAN=ON &
tsan=$!
wait $werror
wait $asan
wait $tsan

cmake --build build/werror -j"$jobs"
ctest --test-dir build/werror --output-on-failure -j"$jobs"

cmake --build build/asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j"$jobs"

# A few seconds of every fuzz target, built in the sanitized tree, so a
# regression in a reader shows at once. Each target runs for a set time, so
# the smoke runs beside the ThreadSanitizer build; its report follows it.
bash scripts/fuzz.sh --smoke --tree build/asan >build/asan/fuzz-smoke.log 2>&1 &
fuzz=$!
trap 'kill $fuzz 2>/dev/null || true' EXIT

# The suites that run threads, again under ThreadSanitizer: the worker pool,
# queued draws and reads, threaded bands, picture prefetch, the audio
# device's control calls and the encoder's thread. The prefetch test that
# decodes a broken PNG is left out: after libpng's error return (a longjmp on
# a worker thread) the ThreadSanitizer runtime stops on an internal check.
cmake --build build/tsan -j"$jobs" --target test_device test_pictures test_audio test_video_encoder
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan --output-on-failure -j"$jobs" \
  -R '^(WorkerPool|QueuedDraws|AudioDevice|Encoder|Files/Containers)\.|^PicturePrefetch\.StopsWithWorkLeft$|ThreadedBands'

fuzzStatus=0
wait $fuzz || fuzzStatus=$?
trap - EXIT
cat build/asan/fuzz-smoke.log
[ $fuzzStatus -eq 0 ]

# The browser build, its frames, sound and keys compared with the optimised
# tree's player on the same data.
wait $webLibs || { cat build/web-libs.log; exit 1; }
bash scripts/web.sh --test --native build/werror/showplayer --data build/werror/showdata

echo "all tests passed"
