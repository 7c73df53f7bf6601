#!/usr/bin/env bash
# Installs the build into a temporary prefix with cmake --install alone and
# runs the installed player from an empty folder: without --data it finds the
# installed data and plays; with the data moved away it ends with status 1
# and one line naming every folder it searched, and what that line tells to
# do works: the installed make_show_data writes a folder the player plays
# with --data.
set -euo pipefail
cmake=$1 build=$2 version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

"$cmake" --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "install failed"; }
mkdir "$work/empty" "$work/home"
player() {
  (cd "$work/empty" && env -u XDG_DATA_HOME HOME="$work/home" "$work/prefix/bin/showplayer" "$@")
}

[ "$(player --version)" = "showplayer $version" ] || fail "--version printed '$(player --version)'"

status=0
player 64 48 32 window 0 --headless --fixed-step 50 --frames 3 2>"$work/err.txt" || status=$?
[ "$status" -eq 0 ] || { cat "$work/err.txt"; fail "the installed player ended with status $status"; }
[ ! -s "$work/err.txt" ] || { cat "$work/err.txt"; fail "a normal headless run printed to stderr"; }

mv "$work/prefix/share/showplayer" "$work/moved"
status=0
player 64 48 32 window 0 --headless --fixed-step 50 --frames 3 2>"$work/err.txt" || status=$?
[ "$status" -eq 1 ] || fail "without its data the player ended with status $status"
[ "$(wc -l <"$work/err.txt")" -eq 1 ] || { cat "$work/err.txt"; fail "not one line"; }
for part in 'data\viri01.jpg' "the working directory ($work/empty)" "$work/home/.local/share/showplayer" \
  "$work/prefix/share/showplayer" "make_show_data DIR" "--data DIR"; do
  grep -qF -- "$part" "$work/err.txt" || { cat "$work/err.txt"; fail "the line does not name $part"; }
done

[ -x "$work/prefix/bin/make_show_data" ] || fail "bin/make_show_data is not installed"
(cd "$work/empty" && "$work/prefix/bin/make_show_data" "$work/made" --music-seconds 1 >"$work/make.log" 2>&1) ||
  { cat "$work/make.log"; fail "the installed make_show_data failed"; }
status=0
player 64 48 32 window 0 --headless --fixed-step 50 --frames 3 --data "$work/made" 2>"$work/err.txt" || status=$?
[ "$status" -eq 0 ] || { cat "$work/err.txt"; fail "the player on make_show_data's folder ended with status $status"; }
echo "install test passed"
