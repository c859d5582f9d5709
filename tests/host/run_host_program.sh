#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds the host program
# against that alone: the installed headers and the two shared libraries.
# Usage: run_host_program.sh BUILD_DIR SOURCE CXX
set -euo pipefail
build=$1 source=$2 cxx=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$prefix/lib
[ -d "$libdir" ] || libdir=$(dirname "$(find "$prefix" -name 'libquorix_platform.so' | head -n 1)")
"$cxx" -std=c++20 -Wall -Wextra -Werror -I"$prefix/include/quorix" "$source" -o "$prefix/host" \
  -L"$libdir" -lquorix_tools_codecs_native -lquorix_platform -Wl,-rpath,"$libdir"
# Nothing but the two libraries of ours is linked.
readelf -d "$prefix/host" | awk '/NEEDED/ && /quorix/ {print $5}'
"$prefix/host"
