#!/usr/bin/env bash
# Configures a build tree unless it is already configured with the same
# command: the compilers (CC, CXX) and the cmake arguments are kept in the
# tree. A tree configured otherwise (another compiler, build type or
# option, as an older Makefile left it) is configured afresh, its cache
# dropped, so that it is the build the arguments describe.
#
# Usage: [CC=... CXX=...] scripts/configure.sh BUILD_DIR CMAKE_ARGUMENT...
set -euo pipefail

build_dir=$1
shift
record=$build_dir/.quorix-configure
wanted=$(printf '%s\n' "CC=${CC:-}" "CXX=${CXX:-}" "$@")

if [ -f "$build_dir/build.ninja" ] && [ -f "$record" ] && [ "$(cat "$record")" = "$wanted" ]; then
  exit 0
fi
rm -rf "$build_dir/CMakeCache.txt" "$build_dir/CMakeFiles"
cmake -S . -B "$build_dir" "$@" >/dev/null
printf '%s\n' "$wanted" >"$record"
