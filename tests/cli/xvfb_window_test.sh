#!/usr/bin/env bash
# Under a virtual X display the player opens a window with the show's title,
# ignores other keys and ends with status 0 on Escape.
set -euo pipefail
player=$(realpath "$1")
work=$(mktemp -d)
trap 'kill "$xpid" 2>/dev/null || true; rm -rf "$work"' EXIT

display=":$((90 + RANDOM % 400))"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xpid=$!
for _ in $(seq 50); do
  xdpyinfo -display "$display" >/dev/null 2>&1 && break
  sleep 0.1
done
export DISPLAY="$display"
# The desktop libraries SDL loads keep a few allocations for the process's life.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

printf 'exit 1000000\r\n' >"$work/show.txt"
(cd "$work" && exec "$player" 320 240 32 window --script show.txt) 2>"$work/err.txt" &
ppid=$!
win=""
for _ in $(seq 100); do
  win=$(xdotool search --name "D3D Tutorial 01: CreateDevice" 2>/dev/null | head -n1 || true)
  [ -n "$win" ] && break
  sleep 0.1
done
if [ -z "$win" ]; then
  echo "no window titled 'D3D Tutorial 01: CreateDevice' appeared"; cat "$work/err.txt"; kill "$ppid"; exit 1
fi
geometry=$(xdotool getwindowgeometry "$win")
echo "$geometry" | grep -q "320x240" || { echo "drawing area is not 320x240: $geometry"; kill "$ppid"; exit 1; }

# Keys go to the focused window through XTEST, as a keyboard's would.
xdotool windowfocus --sync "$win"
xdotool key space
sleep 0.3
kill -0 "$ppid" 2>/dev/null || { echo "another key ended the player"; cat "$work/err.txt"; exit 1; }
xdotool key Escape
for _ in $(seq 50); do
  kill -0 "$ppid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$ppid" 2>/dev/null; then
  echo "Escape did not end the player"; kill "$ppid"; exit 1
fi
wait "$ppid" && status=0 || status=$?
[ "$status" -eq 0 ] || { echo "exit status $status"; cat "$work/err.txt"; exit 1; }
echo "window test passed"
