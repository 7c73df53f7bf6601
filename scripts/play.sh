#!/usr/bin/env bash
# Installs what is needed, builds the player and the show's data (written
# once into build/release/showdata, again only when the generator changes)
# and plays the built-in show in a 960 x 720 window with sound; the player
# finds the data in its build tree. Without a display it plays headless,
# saving a few frames.
# Extra arguments go to the player, e.g. "--fixed-step 50".
# Full screen: SHOW_MODE=fullscreen; start at a tick: SHOW_START=<tick>.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DSHOWPLAYER_TESTS=OFF -DSHOWPLAYER_BENCHMARKS=OFF
cmake --build build/release -j"$jobs" --target showplayer show_data

width=${SHOW_WIDTH:-960}
height=${SHOW_HEIGHT:-720}
mode=window
if [ "${SHOW_MODE:-window}" = "fullscreen" ]; then mode=fullscreen; fi
start=${SHOW_START:-0}

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/release/showplayer "$width" "$height" 32 "$mode" "$start" "$@"
fi

# Off screen every frame is drawn in software without a deadline; a smaller
# picture keeps the whole run to minutes.
width=${SHOW_WIDTH:-480}
height=${SHOW_HEIGHT:-360}
mkdir -p build/shots
echo "no display found: playing headless and saving frames to build/shots/"
shots=()
for tick in 0 600 1000 1500 2600 4300 6000 8500 11000 14000; do
  if [ "$tick" -ge "$start" ]; then shots+=(--shot "$tick:build/shots/tick-$tick.png"); fi
done
exec build/release/showplayer "$width" "$height" 32 "$mode" "$start" --headless --fixed-step 50 \
  --frames $((14400 > start ? 14400 - start : 1)) "${shots[@]}" "$@"
