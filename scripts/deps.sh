#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Idempotent:
# apt is only touched when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  mold  # the fast linker CMake picks when present
  libluajit-5.1-dev libphysfs-dev libglew-dev libopenal-dev
  libvorbis-dev libogg-dev
  zlib1g-dev liblzma-dev libbz2-dev liblz4-dev libzstd-dev libbrotli-dev
  libpng-dev libfreetype-dev
  libprotobuf-dev protobuf-compiler libabsl-dev
  libasio-dev libcpp-httplib-dev libssl-dev libarchive-dev
  nlohmann-json3-dev libspdlog-dev libfmt-dev
  libinih-dev libutfcpp-dev libqrcodegencpp-dev libmsgsl-dev
  libboost-dev libboost-regex-dev uuid-dev
  libx11-dev libxcursor-dev libgl-dev libgl1-mesa-dri libxtst-dev
  xvfb xauth x11-xkb-utils
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev  # scripts/fuzz.sh: libFuzzer and the sanitizer runtimes
  # the peer parser the KSML benchmark measures against; nothing links it
  libyaml-cpp-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "deps: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
