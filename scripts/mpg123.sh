#!/usr/bin/env bash
# Builds libmpg123 for the desktop from Debian's source, with the flags the
# browser build takes (see debian-source.sh), into
# ${XDG_CACHE_HOME:-~/.cache}/showplayer-desktop/mpg123, where CMake finds it:
# so the desktop's MP3 samples are the browser's, bit for bit. Debian's own
# build of the library is made with -ffast-math. A second run builds nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

cache=${XDG_CACHE_HOME:-$HOME/.cache}/showplayer-desktop
mkdir -p "$cache"
source scripts/debian-source.sh "$cache"

prefix=$cache/mpg123
compiler=$(cc --version | sed -n 1p)
recipe="1 $(debianSourceVersion mpg123) ${mpg123Configure[*]} $mpg123Flags $compiler"
[ "$(cat "$prefix/recipe" 2>/dev/null)" = "$recipe" ] && [ -f "$prefix/lib/libmpg123.a" ] && exit 0

exec 9>"$cache/mpg123.lock"
flock 9
[ "$(cat "$prefix/recipe" 2>/dev/null)" = "$recipe" ] && [ -f "$prefix/lib/libmpg123.a" ] && exit 0
echo "mpg123.sh: building libmpg123 from Debian's source into $prefix"
work=$cache/work
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix/lib" "$prefix/include"
fetchDebianSource "$work" mpg123 desktop
log=$work/build.log
(
  cd "$work/mpg123"
  ./configure --disable-shared --enable-static --with-pic "${mpg123Configure[@]}" CFLAGS="$mpg123Flags"
  make -j"$(nproc 2>/dev/null || echo 2)" src/libmpg123/libmpg123.la
) >"$log" 2>&1 || { tail -40 "$log" >&2; echo "mpg123.sh: libmpg123 failed to build ($log)" >&2; exit 1; }
cp "$work/mpg123/src/libmpg123/.libs/libmpg123.a" "$prefix/lib/"
cp "$work/mpg123/src/libmpg123/mpg123.h" "$work/mpg123/src/libmpg123/fmt123.h" "$prefix/include/"
echo "$recipe" >"$prefix/recipe"
rm -rf "$work"
