#!/usr/bin/env bash
# Installs what building, running and testing need on a Debian 12 machine (only what is missing).
set -euo pipefail
pkgs=(build-essential cmake ninja-build pkg-config git python3
      zlib1g-dev libjpeg62-turbo-dev libfreetype-dev libsdl2-dev libsdl2-mixer-dev libasound2-dev
      libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
      libhwy-dev libgtest-dev libgmock-dev libbenchmark-dev clang lame sox libfftw3-dev fonts-dejavu-core xvfb xauth x11-utils xdotool imagemagick)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
