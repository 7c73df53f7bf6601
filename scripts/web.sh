#!/usr/bin/env bash
# Builds the player for the browser into build/web/: the page, its scripts,
# the WebAssembly programs (one for one thread, one with WebAssembly threads
# for pages served cross-origin isolated) and the show's data.
#
#   bash scripts/web.sh                 # build build/web/
#   bash scripts/web.sh --data DIR      # package that show data (default: make it)
#   bash scripts/web.sh --libs-only     # only the libraries' cache
#   bash scripts/web.sh --test [--native PLAYER]
#                                       # then compare the page's frames with
#                                       # the native player's in headless Chromium
#   bash scripts/web.sh --bench [--native-bench BENCH]
#                                       # then bench_show in Chromium beside native
#
# Everything comes from Debian: the compiler (emscripten), and the C
# libraries the player links, built here from Debian's own sources as static
# WebAssembly libraries. Their sources are fetched with apt-get through a
# sources list of this script's own (nothing under /etc is read or changed)
# and the results are kept in ${XDG_CACHE_HOME:-~/.cache}/showplayer-web,
# keyed by the source versions and the flags, so a second run builds none.
# Never emscripten's ports (-sUSE_ZLIB...), which download.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

data=""
libsOnly=0
test=0
bench=0
nativePlayer=""
nativeBench=""
while [ $# -gt 0 ]; do
  case $1 in
    --data) data=$(realpath "$2"); shift 2 ;;
    --libs-only) libsOnly=1; shift ;;
    --test) test=1; shift ;;
    --bench) bench=1; shift ;;
    --native) nativePlayer=$(realpath "$2"); shift 2 ;;
    --native-bench) nativeBench=$(realpath "$2"); shift 2 ;;
    *) echo "web.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

packages=(emscripten dpkg-dev cmake ninja-build pkg-config make fonts-liberation2 libstb-dev chromium ccache)
# A Node from another vendor brings its own npm, which Debian's would replace.
command -v npm >/dev/null || packages+=(npm)
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Debian's emscripten runs its JavaScript tools (the acorn optimiser) with
# the system's node, finding acorn among Debian's node modules; a Node that
# did not come from Debian does not look there.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
# emcmake runs the configure checks' test programs with the node flag that
# Node 16 needed for threads, which a later Node refuses (every such check
# then fails); a later Node also loads the .wasm with fetch(), which cannot
# read a file path. Checks run under node without either.
emulator="/usr/bin/node;--no-experimental-fetch"  # a CMake list
# Debian's emscripten has its system libraries prebuilt in a read-only cache;
# its configuration forbids building more there, which is what we want.
jobs=$(nproc 2>/dev/null || echo 2)

cache=${XDG_CACHE_HOME:-$HOME/.cache}/showplayer-web
mkdir -p "$cache"

# ---- Sources, through an APT configuration of our own -----------------------
source scripts/debian-source.sh "$cache"

# Source package of each library, in build order.
libraries=(zlib libpng1.6 libjpeg-turbo freetype libsamplerate mpg123 lame libsndfile libopenmpt)
declare -A version
for lib in "${libraries[@]}"; do
  version[$lib]=$(debianSourceVersion "$lib") || { echo "web.sh: no Debian source for $lib" >&2; exit 1; }
done
# A library whose recipe below changes on its own is built again on its own;
# its done-mark holds the recipe it was built with.
declare -A libRecipe
libRecipe[mpg123]="${mpg123Configure[*]} $mpg123Flags"

# ---- Libraries ---------------------------------------------------------------
# Two sets: one for the single-thread program, one built with -pthread (code
# linked into a program with WebAssembly threads must be built for shared
# memory).
recipe=3  # raise when a build below changes
emVersion=$(emcc --version | sed -n 1p)
libFlags="-O2"
keyText="$recipe $emVersion $libFlags"
for lib in "${libraries[@]}"; do keyText+=" $lib=${version[$lib]}"; done
key=$(echo "$keyText" | sha256sum | cut -c1-16)
libs=$cache/libs-$key

# Only the configure checks link programs, each through emcc's optimiser at
# the compile flags' level; linked at -O0 they take a fraction of the time.
checkLink=-O0

buildLibraries() {
  local variant=$1 flags=$2
  local prefix=$libs/$variant work=$cache/work/$key-$variant
  mkdir -p "$prefix" "$work"
  export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig
  export PKG_CONFIG_PATH=
  # emconfigure and emcmake point pkg-config at emscripten's own sysroot and
  # take the libraries' place from this variable alone.
  export EM_PKG_CONFIG_PATH=$prefix/lib/pkgconfig
  local cmakeCommon=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix"
    -DCMAKE_CROSSCOMPILING_EMULATOR="$emulator"
    -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_POSITION_INDEPENDENT_CODE=OFF
    -DCMAKE_EXE_LINKER_FLAGS="$checkLink")
  local lib
  for lib in "${libraries[@]}"; do
    [ -f "$prefix/.$lib.done" ] && [ "$(cat "$prefix/.$lib.done")" = "${libRecipe[$lib]:-}" ] && continue
    echo "web.sh: building $lib ${version[$lib]} ($variant)"
    fetchDebianSource "$work" "$lib" "$variant"
    local src=$work/$lib log=$work/$lib.log
    # Older configure scripts know no WebAssembly host; they cross-compile
    # as for a 32-bit Linux, which the compiler's own checks then refine.
    local configureCommon=(--prefix="$prefix" --disable-shared --enable-static)
    local oldHost=--host=i686-pc-linux-gnu
    # The recipe runs in a subshell of its own that stops at its first
    # failure (errexit would not apply inside a tested subshell).
    set +e
    (
      set -e
      cd "$src"
      export CFLAGS="$flags" CXXFLAGS="$flags" CPPFLAGS="-I$prefix/include" LDFLAGS="$checkLink -L$prefix/lib"
      case $lib in
        zlib)
          emconfigure ./configure --static --prefix="$prefix"
          emmake make -j"$jobs" libz.a
          emmake make install ;;
        libpng1.6)
          emcmake cmake -S . -B build "${cmakeCommon[@]}" -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
            -DZLIB_ROOT="$prefix" -DPNG_HARDWARE_OPTIMIZATIONS=OFF
          cmake --build build -j"$jobs"
          cmake --install build ;;
        libjpeg-turbo)
          emcmake cmake -S . -B build "${cmakeCommon[@]}" -DENABLE_SHARED=OFF -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
          # The library alone: its programs would double the time.
          cmake --build build -j"$jobs" --target jpeg-static
          mkdir -p "$prefix/lib" "$prefix/include"
          cp build/libjpeg.a "$prefix/lib/"
          cp jpeglib.h jerror.h jmorecfg.h build/jconfig.h "$prefix/include/" ;;
        freetype)
          emcmake cmake -S . -B build "${cmakeCommon[@]}" -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BZIP2=ON \
            -DFT_DISABLE_PNG=ON -DFT_DISABLE_BROTLI=ON -DFT_REQUIRE_ZLIB=ON -DZLIB_ROOT="$prefix"
          cmake --build build -j"$jobs"
          cmake --install build ;;
        libsamplerate)
          emcmake cmake -S . -B build "${cmakeCommon[@]}" -DLIBSAMPLERATE_EXAMPLES=OFF -DBUILD_TESTING=OFF
          cmake --build build -j"$jobs"
          cmake --install build ;;
        mpg123)
          # The desktop's recipe (debian-source.sh), -pthread kept for the threaded set.
          emconfigure ./configure "${configureCommon[@]}" "$oldHost" "${mpg123Configure[@]}" \
            CFLAGS="$mpg123Flags${flags#"$libFlags"}"
          # The decoding library alone, not the programs and output libraries.
          emmake make -j"$jobs" src/libmpg123/libmpg123.la
          mkdir -p "$prefix/lib/pkgconfig" "$prefix/include"
          cp src/libmpg123/.libs/libmpg123.a "$prefix/lib/"
          cp src/libmpg123/mpg123.h src/libmpg123/fmt123.h "$prefix/include/"
          cp libmpg123.pc "$prefix/lib/pkgconfig/" ;;
        lame)
          emconfigure ./configure "${configureCommon[@]}" "$oldHost" --disable-frontend --disable-gtktest --disable-decoder
          emmake make -j"$jobs"
          emmake make install ;;
        libsndfile)
          emcmake cmake -S . -B build "${cmakeCommon[@]}" -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF \
            -DENABLE_EXTERNAL_LIBS=OFF -DENABLE_MPEG=ON -DENABLE_CPACK=OFF -DINSTALL_MANPAGES=OFF -DBUILD_REGTEST=OFF
          grep -q 'ENABLE_MPEG.*ON\|HAVE_MPEG:.*1' build/CMakeCache.txt || { echo "no MPEG support"; exit 1; }
          cmake --build build -j"$jobs"
          cmake --install build ;;
        libopenmpt)
          emconfigure ./configure "${configureCommon[@]}" "$oldHost" --without-mpg123 --without-ogg --without-vorbis \
            --without-vorbisfile --without-portaudio --without-portaudiocpp --without-pulseaudio --without-sdl2 \
            --without-sndfile --without-flac --disable-openmpt123 --disable-examples --disable-tests --disable-doxygen-doc
          emmake make -j"$jobs"
          emmake make install ;;
      esac
    ) >"$log" 2>&1
    local status=$?
    set -e
    [ $status -eq 0 ] || { tail -40 "$log" >&2; echo "web.sh: $lib failed to build ($log)" >&2; exit 1; }
    rm -rf "$src"
    echo "${libRecipe[$lib]:-}" >"$prefix/.$lib.done"
  done
}

# The two sets build side by side: most of their time goes to configure
# checks, one compiler start after another.
# stb's image header, a header alone, comes from Debian's package as it is.
for variant in st mt; do
  mkdir -p "$libs/$variant/include/stb"
  cp /usr/include/stb/stb_image.h "$libs/$variant/include/stb/"
done

# One build of the libraries at a time: a second run waits for the first
# (a test run's background build may outlive the run that started it).
exec 9>"$cache/libraries.lock"
flock 9
buildLibraries st "$libFlags" &
single=$!
buildLibraries mt "$libFlags -pthread" &
threaded=$!
# Both are waited for, so a failing one leaves no build running behind.
failed=0
wait $single || failed=1
wait $threaded || failed=1
[ $failed -eq 0 ] || exit 1
rm -rf "$cache/work"
flock -u 9
echo "web.sh: libraries in $libs"
[ $libsOnly -eq 1 ] && exit 0

# ---- The show's data ---------------------------------------------------------
# Made by the native generator unless given: the page carries what a native
# run with --data DIR reads, so their frames can be compared.
# The native tree also builds what the test and the benchmark compare with,
# when they are not given.
native=build/web-native
nativeTargets=()
[ -z "$data" ] && nativeTargets+=(show_data)
[ $test -eq 1 ] && [ -z "$nativePlayer" ] && nativeTargets+=(showplayer)
[ $bench -eq 1 ] && [ -z "$nativeBench" ] && nativeTargets+=(bench_show)
if [ ${#nativeTargets[@]} -gt 0 ]; then
  if [ ! -f "$native/CMakeCache.txt" ]; then
    bash scripts/install-deps.sh
    cmake -S . -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_UNITY_BUILD=ON \
      -DSHOWPLAYER_TESTS=OFF >"$native.log" 2>&1 || { cat "$native.log"; rm -f "$native/CMakeCache.txt"; exit 1; }
  fi
  cmake --build "$native" -j"$jobs" --target "${nativeTargets[@]}"
  [ -n "$data" ] || data=$root/$native/showdata
  [ -n "$nativePlayer" ] || nativePlayer=$root/$native/showplayer
  [ -n "$nativeBench" ] || nativeBench=$root/$native/bench/bench_show
fi
[ -f "$data/data/lens.jpg" ] || { echo "web.sh: $data holds no show data (make_show_data DIR writes it)" >&2; exit 1; }

# ---- The player, twice -------------------------------------------------------
# Compiled objects are kept in the cache too (ccache, paths taken from the
# clone's root), so a fresh clone of the same sources compiles nothing.
export CCACHE_DIR=$cache/ccache CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=2G
for variant in st mt; do
  tree=build/web-$variant
  threadsOption=OFF
  [ $variant = mt ] && threadsOption=ON
  configuration="$key $threadsOption ccache ${libRecipe[*]}"
  if [ -f "$tree/CMakeCache.txt" ] && [ "$(cat "$tree/web-configuration" 2>/dev/null)" != "$configuration" ]; then
    rm -rf "$tree"
  fi
  mkdir -p "$tree"
  if [ ! -f "$tree/CMakeCache.txt" ]; then
    echo "$configuration" >"$tree/web-configuration"
    PKG_CONFIG_LIBDIR=$libs/$variant/lib/pkgconfig PKG_CONFIG_PATH='' \
      emcmake cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_UNITY_BUILD=ON \
      -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
      -DCMAKE_FIND_ROOT_PATH="$libs/$variant" -DCMAKE_CROSSCOMPILING_EMULATOR="$emulator" \
      -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
      -DSHOWPLAYER_WEB_THREADS=$threadsOption \
      -DSHOWPLAYER_WERROR=ON >"$tree/configure.log" 2>&1 || { cat "$tree/configure.log"; rm -f "$tree/CMakeCache.txt"; exit 1; }
  fi
  targets=(showplayer)
  [ $bench -eq 0 ] || targets+=(bench_show)
  PKG_CONFIG_LIBDIR=$libs/$variant/lib/pkgconfig cmake --build "$tree" -j"$jobs" --target "${targets[@]}"
done

# ---- The page ----------------------------------------------------------------
out=build/web
mkdir -p "$out"
for variant in st mt; do
  suffix=""
  [ $variant = mt ] && suffix=-mt
  for program in showplayer bench_show; do
    for f in build/web-$variant/web/$program$suffix.js build/web-$variant/web/$program$suffix.wasm \
      build/web-$variant/web/$program$suffix.worker.js; do
      [ -f "$f" ] || continue
      cmp -s "$f" "$out/$(basename "$f")" || cp "$f" "$out/"
    done
  done
done
cp web/index.html web/page.js "$out/"
# The data and the fonts the page's file system holds: the show's data in
# the working folder (/), where a run without --data finds it, the fonts
# where the browser build's font layer looks.
stamp="$(cd "$data" && find data -type f -printf '%p %s %T@\n' | sort | sha256sum)"
if [ "$(cat "$out/show-data.stamp" 2>/dev/null)" != "$stamp" ] || [ ! -f "$out/show-data.data" ]; then
  fonts=$out/fonts
  rm -rf "$fonts" && mkdir -p "$fonts"
  cp /usr/share/fonts/truetype/liberation2/Liberation{Sans,Serif,Mono}-*.ttf "$fonts/"
  python3 /usr/share/emscripten/tools/file_packager.py "$out/show-data.data" --js-output="$out/show-data.js" \
    --preload "$data/data@/data" "$fonts@/fonts" \
    --exclude complete.txt >/dev/null
  rm -rf "$fonts"
  echo "$stamp" >"$out/show-data.stamp"
fi
echo "web.sh: the page is in $out/ (serve it, e.g. node tests/web/serve.js $out, and open /index.html?args=...)"

[ $test -eq 1 ] || [ $bench -eq 1 ] || exit 0

# ---- Tests and figures in Chromium -------------------------------------------
# playwright-core drives Debian's Chromium; it downloads no browser of its own.
npmDir=$cache/npm
if [ ! -d "$npmDir/node_modules/playwright-core" ]; then
  mkdir -p "$npmDir"
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm install --prefix "$npmDir" --no-audit --no-fund --silent playwright-core@1.66.0
fi
export NODE_PATH=$npmDir/node_modules:$NODE_PATH
if [ $test -eq 1 ]; then
  node tests/web/web_test.js --web "$out" --native "$nativePlayer" --data "$data"
fi
if [ $bench -eq 1 ]; then
  node tests/web/bench.js --web "$out" --native-bench "$nativeBench" --data "$data"
fi
