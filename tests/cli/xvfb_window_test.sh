#!/usr/bin/env bash
# Under a virtual X display the player opens a window with the show's title,
# shows the frames it draws there, ignores other keys and ends with status 0
# on Escape. Then in author's mode keys sent to the window pause the show
# (two saved frames a while apart show the same tick), seek it (a second
# forward: twenty ticks on) and end it, and an edit of the script shows in
# the window while it plays.
set -euo pipefail
player=$(realpath "$1")
work=$(mktemp -d)
trap 'kill "$xpid" 2>/dev/null || true; rm -rf "$work"' EXIT

display=":$((90 + RANDOM % 400))"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp -fbdir "$work" >"$work/xvfb.log" 2>&1 &
xpid=$!
for _ in $(seq 50); do
  xdpyinfo -display "$display" >/dev/null 2>&1 && break
  sleep 0.1
done
export DISPLAY="$display"
# The desktop libraries SDL loads keep a few allocations for the process's life.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

# The player's window, once it is shown (empty after 10 s).
findWindow() {
  for _ in $(seq 100); do
    win=$(xdotool search --onlyvisible --name "D3D Tutorial 01: CreateDevice" 2>/dev/null | head -n1 || true)
    [ -n "$win" ] && return
    sleep 0.1
  done
}

# The screen as Xvfb keeps it in a file: XWD, whose header size, line length
# and colour count are big-endian words, then 32-bit pixels, blue first.
xwdWord() { od -An -tu1 -j "$1" -N4 "$work/Xvfb_screen0" | awk '{print (($1 * 256 + $2) * 256 + $3) * 256 + $4}'; }
pixelAt() {  # x y: RRGGBB
  local at=$(($(xwdWord 0) + $(xwdWord 76) * 12 + $2 * $(xwdWord 48) + $1 * 4))
  od -An -tx1 -j "$at" -N3 "$work/Xvfb_screen0" | awk '{print $3 $2 $1}'
}

# An empty scene under a fade that holds orange: every frame drawn is orange.
printf 'LWSC\n1\n\nFirstFrame 1\nLastFrame 60\n\nAmbientColor 255 255 255\nAmbIntensity 0.25\n\n%b%b%b' \
  'AddLight\nLightName Light\nShowLight 0 7\nLightMotion (unnamed)\n9\n1\n0 0 0 0 0 0 1 1 1\n0 0 0 0 0\n' \
  'EndBehavior 1\nLightColor 255 255 255\nLgtIntensity 1\nLightType 1\nLightFalloff 0\nLensFlare 0\nShadowType 1\n\n' \
  'ShowCamera 1 2\nCameraMotion (unnamed)\n9\n1\n0 0 0 0 0 0 1 1 1\n0 0 0 0 0\nEndBehavior 1\nZoomFactor 3.2\n\nFogType 0\n' \
  >"$work/empty.lws"
printf 'loadscene s empty.lws\r\nplayscene s 0 1.0\r\nfadeto 0xFF8000 0 1\r\nexit 1000000\r\n' >"$work/show.txt"
(cd "$work" && exec "$player" 320 240 32 window --script show.txt) 2>"$work/err.txt" &
ppid=$!
findWindow
if [ -z "$win" ]; then
  echo "no window titled 'D3D Tutorial 01: CreateDevice' appeared"; cat "$work/err.txt"; kill "$ppid"; exit 1
fi
geometry=$(xdotool getwindowgeometry "$win")
echo "$geometry" | grep -q "320x240" || { echo "drawing area is not 320x240: $geometry"; kill "$ppid"; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$win")"
for _ in $(seq 50); do
  colour=$(pixelAt $((X + WIDTH / 2)) $((Y + HEIGHT / 2)))
  [ "$colour" = ff8000 ] && break
  sleep 0.1
done
[ "$colour" = ff8000 ] || { echo "the window shows $colour, not the show's ff8000"; cat "$work/err.txt"; kill "$ppid"; exit 1; }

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

# Author's mode, on the same show in red.
showScript() { printf 'loadscene s empty.lws\r\nplayscene s 0 1.0\r\nfadeto %s 0 1\r\nexit 1000000\r\n' "$1"; }
showScript 0xFF0000 >"$work/show.txt"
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

# The script is edited while the window plays, paused: the window turns
# green, and so do the frames saved after it, where a frame a tick on would
# otherwise be the same red.
eval "$(xdotool getwindowgeometry --shell "$win")"
[ "$(pixelAt $((X + WIDTH / 2)) $((Y + HEIGHT / 2)))" = ff0000 ] || fail "the author's window is not red"
showScript 0x00FF00 >"$work/show.txt"
for _ in $(seq 100); do
  colour=$(pixelAt $((X + WIDTH / 2)) $((Y + HEIGHT / 2)))
  [ "$colour" = 00ff00 ] && break
  sleep 0.1
done
[ "$colour" = 00ff00 ] || fail "ten seconds after the script was edited the window still shows $colour"
xdotool key period
xdotool key F12
waitFrames 3
cmp -s "$work/frame-$((tick + 20)).png" "$work/frame-$((tick + 21)).png" &&
  fail "the frame saved after the edit is the old show's"

xdotool key Escape
for _ in $(seq 50); do
  kill -0 "$ppid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$ppid" 2>/dev/null && fail "Escape did not end the player"
wait "$ppid" && status=0 || status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
echo "author's mode window test passed"
