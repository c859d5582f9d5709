#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds the host program
# against that alone, with the flags the installed pkg-config files give:
# the installed headers and the two shared libraries.
# Usage: run_host_program.sh BUILD_DIR SOURCE CXX
set -euo pipefail
build=$1 source=$2 cxx=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name quorix_platform.pc)")
export PKG_CONFIG_PATH
read -r -a flags <<<"$(pkg-config --cflags --libs quorix_codecs quorix_platform)"
"$cxx" -std=c++20 -Wall -Wextra -Werror "$source" -o "$prefix/host" "${flags[@]}" \
  -Wl,-rpath,"$(pkg-config --variable=libdir quorix_platform)"
# Nothing but the two libraries of ours is linked.
readelf -d "$prefix/host" | awk '/NEEDED/ && /quorix/ {print $5}'
"$prefix/host"
