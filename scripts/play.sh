#!/usr/bin/env bash
# Installs what is needed, builds the player and plays the built-in show:
# in a window when a display is there, otherwise headless, saving a few frames.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DSHOWPLAYER_TESTS=OFF -DSHOWPLAYER_BENCHMARKS=OFF
cmake --build build/release -j"$jobs" --target showplayer

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/release/showplayer 640 480 32 window "$@"
fi

mkdir -p build/shots
echo "no display found: playing headless and saving frames to build/shots/"
shots=()
for tick in 0 600 1000 2600 4300 6000 8500 11000 14000; do
  shots+=(--shot "$tick:build/shots/tick-$tick.png")
done
exec build/release/showplayer 640 480 32 window --headless --fixed-step 50 --frames 14400 "${shots[@]}" "$@"
