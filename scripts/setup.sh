#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the benchmarks and
# the quorix tool need. Idempotent; silent when everything is already present.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config clang-format clang libclang-rt-14-dev ccache
  # the Windows build: mingw-w64 (its SDK headers and import libraries), the
  # tools that unpack and build Debian's source packages of the codec
  # libraries, and Wine to run the Windows tests headless, with the GStreamer
  # plugins its Media Foundation AAC decoder runs on (libav's AAC decoder)
  g++-mingw-w64-x86-64-posix dpkg-dev nasm wine wine64
  gstreamer1.0-libav gstreamer1.0-plugins-base
  # codec libraries
  libopus-dev libmpg123-dev libflac-dev
  libavcodec-dev libavformat-dev libavutil-dev libswresample-dev libswscale-dev
  libpng-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libyuv-dev
  # real encoders and outside decoders used to make and judge media
  ffmpeg lame flac vorbis-tools opus-tools sox
)

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive

# The Windows build compiles the codec libraries from Debian's own source
# packages (scripts/windows_deps.sh runs `apt-get source`), which needs a
# deb-src entry for the mirrors and suites the machine already uses.
deb_src_list=/etc/apt/sources.list.d/quorix-deb-src.sources
if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -E 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      "${sudo_cmd[@]}" tee "$deb_src_list" >/dev/null
  elif [ -f /etc/apt/sources.list ]; then
    sed -nE 's/^deb (.*)/deb-src \1/p' /etc/apt/sources.list |
      "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/quorix-deb-src.list >/dev/null
  fi
  echo "setup: added Debian's source package entries; updating the package lists"
  "${sudo_cmd[@]}" apt-get update -q >/tmp/quorix-setup.log 2>&1 || {
    cat /tmp/quorix-setup.log >&2
    exit 1
  }
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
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
