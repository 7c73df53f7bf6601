#!/usr/bin/env bash
# Installs the Debian packages the player needs to build, run and test.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  file  # CPack's Debian generator finds the programs for dpkg-shlibdeps with it
  lintian  # the package test checks the .deb with it
  libsdl2-dev
  libjpeg-dev libpng-dev zlib1g-dev libstb-dev
  libfreetype-dev libfontconfig-dev fonts-liberation2
  libopenmpt-dev libsndfile1-dev libmpg123-dev libsamplerate0-dev libasound2-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libegl-dev libgl-dev libgl1-mesa-dri  # bench_show --peer: Mesa's llvmpipe
  xvfb xauth xdotool x11-utils
  clang libclang-rt-14-dev
)

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
else
  sudo=(sudo)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The one library the player builds from Debian's source (as the user, into
# the user's cache): see mpg123.sh.
bash "$(dirname "$0")/mpg123.sh"
