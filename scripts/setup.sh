#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the benchmarks and
# the quorix tool need. Idempotent; silent when everything is already present.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config clang-format clang libclang-rt-14-dev
  # the Windows SDK headers of mingw-w64, for the syntax check of the shims
  g++-mingw-w64-x86-64-posix
  # codec libraries
  libopus-dev libmpg123-dev libflac-dev
  libavcodec-dev libavformat-dev libavutil-dev libswresample-dev libswscale-dev
  libpng-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libyuv-dev
  # real encoders and outside decoders used to make and judge media
  ffmpeg lame flac vorbis-tools opus-tools sox
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
# A fresh machine may never have fetched its package lists: update once, and
# again if the install fails on stale lists.
if ! "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >/tmp/quorix-setup.log 2>&1; then
  "${sudo_cmd[@]}" apt-get update -q >>/tmp/quorix-setup.log 2>&1
  if ! "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >>/tmp/quorix-setup.log 2>&1; then
    cat /tmp/quorix-setup.log >&2
    echo "setup: package installation failed" >&2
    exit 1
  fi
fi
