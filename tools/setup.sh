#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need.
# Idempotent: when every package is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev
  libsdl2-dev libsdl2-mixer-dev libepoxy-dev libbox2d-dev liblua5.2-dev
  libfreetype-dev libpng-dev zlib1g-dev libminizip-dev rapidjson-dev
  libunibreak-dev libstb-dev libmeshoptimizer-dev glslang-dev
  libspirv-cross-c-shared-dev libavformat-dev libavcodec-dev libswscale-dev
  libavutil-dev libgtest-dev libbenchmark-dev fonts-dejavu-core fonts-comfortaa
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#PACKAGES[@]} packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "setup: done"
