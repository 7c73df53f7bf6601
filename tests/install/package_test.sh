#!/usr/bin/env bash
# CPack builds the .deb; its control file lists the libraries the program
# links (from dpkg-shlibdeps) and it holds the player, the data generator,
# data, man page and desktop entry.
set -euo pipefail
build=$1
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
for f in ./usr/bin/showplayer ./usr/bin/make_show_data ./usr/share/showplayer/data/viri01.jpg ./usr/share/man/man1/showplayer.1.gz \
  ./usr/share/applications/showplayer.desktop; do
  grep -q " $f\$" "$work/contents.txt" || fail "the package lacks $f"
done
echo "package test passed"
