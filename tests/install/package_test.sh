#!/usr/bin/env bash
# CPack builds the .deb; its control file lists the libraries the program
# links (from dpkg-shlibdeps) and it holds the player, the data generator,
# data, man pages, desktop entry, copyright file and changelog. The copyright
# file's licence is LICENSE's. When lintian is installed it must report no
# error and no warning.
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }
debs=("$work"/showplayer_*.deb)
[ -f "${debs[0]}" ] || fail "no showplayer_*.deb"
depends=$(dpkg-deb -f "${debs[0]}" Depends)
echo "Depends: $depends"
for lib in libc6 libstdc++6 libsdl2-2.0-0 libpng16-16 libavcodec59 fonts-liberation2; do
  echo "$depends" | grep -q "$lib" || fail "Depends does not list $lib"
done
dpkg-deb -c "${debs[0]}" >"$work/contents.txt"
for f in ./usr/bin/showplayer ./usr/bin/make_show_data ./usr/share/showplayer/data/viri01.jpg \
  ./usr/share/man/man1/showplayer.1.gz ./usr/share/man/man1/make_show_data.1.gz \
  ./usr/share/applications/showplayer.desktop ./usr/share/doc/showplayer/copyright \
  ./usr/share/doc/showplayer/changelog.gz; do
  grep -q " $f\$" "$work/contents.txt" || fail "the package lacks $f"
done

# The licence text in the copyright file (its stand-alone "License: Expat"
# paragraph, as DEP-5 indents it) is LICENSE's from its permission notice on.
dpkg-deb -x "${debs[0]}" "$work/root"
awk 'start && /^$/ { exit } start { print } prev == "" && /^License: Expat$/ { start = 1 } { prev = $0 }' \
  "$work/root/usr/share/doc/showplayer/copyright" | sed -e 's/^ \.$//' -e 's/^ //' >"$work/copyright-licence.txt"
sed -n '/^Permission is hereby granted/,$p' "$source/LICENSE" >"$work/licence.txt"
diff -u "$work/licence.txt" "$work/copyright-licence.txt" || fail "the copyright file's licence is not LICENSE's"
grep -q "^Copyright: 2026 the Showplayer developers$" "$work/root/usr/share/doc/showplayer/copyright" ||
  fail "the copyright file does not name the Showplayer developers"
grep -qx "Copyright (c) 2026 the Showplayer developers" "$source/LICENSE" || fail "LICENSE does not name the Showplayer developers"

if command -v lintian >/dev/null; then
  status=0
  lintian --display-info --fail-on error,warning "${debs[0]}" >"$work/lintian.txt" 2>&1 || status=$?
  cat "$work/lintian.txt"
  [ "$status" -eq 0 ] || fail "lintian reports errors or warnings"
else
  echo "lintian is not installed: the package is not checked by it"
fi
echo "package test passed"
