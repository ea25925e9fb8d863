#!/usr/bin/env bash
# Installs the Debian packages Velmora needs to build and test, only those missing.
set -euo pipefail
packages=(g++ cmake make pkg-config libpng-dev libsdl2-dev googletest libgtest-dev
          libbenchmark-dev xvfb xauth xdotool x11-utils imagemagick hyperfine
          clang libclang-rt-14-dev
          libsdl2-ttf-dev libfontconfig-dev fonts-dejavu-core fontconfig
          pasmo mame sdcc)  # pasmo, mame and sdcc: tests of the outputs only
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
