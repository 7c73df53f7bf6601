#!/usr/bin/env bash
# Under a virtual X display the player opens a window with the show's title,
# ignores other keys and ends with status 0 on Escape. Then in author's mode
# keys sent to the window pause the show (two saved frames a while apart show
# the same tick), seek it (a second forward: twenty ticks on) and end it.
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

# The player's window, once it has appeared (empty after 10 s).
findWindow() {
  for _ in $(seq 100); do
    win=$(xdotool search --name "D3D Tutorial 01: CreateDevice" 2>/dev/null | head -n1 || true)
    [ -n "$win" ] && return
    sleep 0.1
  done
}

printf 'exit 1000000\r\n' >"$work/show.txt"
(cd "$work" && exec "$player" 320 240 32 window --script show.txt) 2>"$work/err.txt" &
ppid=$!
findWindow
if [ -z "$win" ]; then
  echo "no window titled 'D3D Tutorial 01: CreateDevice' appeared"; cat "$work/err.txt"; kill "$ppid"; exit 1
fi
geometry=$(xdotool getwindowgeometry "$win")
echo "$geometry" | grep -q "320x240" || { echo "drawing area is not 320x240: $geometry"; kill "$ppid"; exit 1; }

# Keys go to the focused window through XTEST, as a keyboard's would.
xdotool windowfocus --sync "$win"
xdotool key space
# Another key leaves the window open: watched for a while, and looked up
# again just before Escape, so Escape never goes to a window already gone.
for _ in $(seq 5); do
  xdotool getwindowname "$win" >/dev/null 2>&1 || { echo "another key closed the window"; cat "$work/err.txt"; exit 1; }
  sleep 0.1
done
kill -0 "$ppid" 2>/dev/null || { echo "another key ended the player"; cat "$work/err.txt"; exit 1; }
xdotool search --name "D3D Tutorial 01: CreateDevice" 2>/dev/null | grep -qx "$win" ||
  { echo "the window is gone before Escape"; cat "$work/err.txt"; exit 1; }
xdotool windowfocus --sync "$win"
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

# Author's mode.
(cd "$work" && exec "$player" 320 240 32 window --author --script "$work/show.txt") 2>"$work/err.txt" &
ppid=$!
findWindow
fail() { echo "$1"; cat "$work/err.txt"; kill "$ppid" 2>/dev/null || true; exit 1; }
[ -n "$win" ] || fail "no window appeared"
xdotool windowfocus --sync "$win"
frames() { (cd "$work" && ls frame-*.png 2>/dev/null || true); }
waitFrames() {  # until there are $1 saved frames
  for _ in $(seq 50); do
    [ "$(frames | wc -l)" -ge "$1" ] && return 0
    sleep 0.1
  done
  fail "expected $1 saved frames, have: $(frames | tr '\n' ' ')"
}

sleep 0.5
xdotool key space
sleep 0.3
xdotool key F12
waitFrames 1
sleep 0.5
xdotool key F12
sleep 0.5
[ "$(frames | wc -l)" -eq 1 ] || fail "paused, yet two saves show different ticks: $(frames | tr '\n' ' ')"
tick=$(frames | sed 's/frame-\([0-9]*\)\.png/\1/')

xdotool key Right
sleep 0.3
xdotool key F12
waitFrames 2
[ -f "$work/frame-$((tick + 20)).png" ] || fail "Right from tick $tick did not land on $((tick + 20)): $(frames | tr '\n' ' ')"

xdotool key Escape
for _ in $(seq 50); do
  kill -0 "$ppid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$ppid" 2>/dev/null && fail "Escape did not end the player"
wait "$ppid" && status=0 || status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
echo "author's mode window test passed"
