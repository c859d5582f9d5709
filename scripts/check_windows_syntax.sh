#!/usr/bin/env bash
# Every shim source and the shim host compile against the Windows SDK headers
# that mingw-w64 ships, through the _WIN32 branch of the platform
# declarations: the proof that shim code depends on nothing but them (names,
# signatures and values that differ from the SDK's show up here). Syntax
# only; nothing is linked. The SDK headers are parsed once, into a
# precompiled header that lives while the check runs.
# Usage: scripts/check_windows_syntax.sh [source root]
set -euo pipefail

root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cxx=${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
if ! command -v "$cxx" >/dev/null; then
  echo "check_windows_syntax: $cxx is missing (scripts/setup.sh installs g++-mingw-w64-x86-64-posix)" >&2
  exit 1
fi

cd "$root"
flags=(-std=c++20 -Wall -Wextra -Werror -DQUORIX_BUILDING_LIBRARY=1 -Isrc -Iinclude)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '#include "platform/com.h"\n#include "platform/d3d11.h"\n#include "platform/mf.h"\n' \
  >"$work/platform_sdk.h"
"$cxx" "${flags[@]}" -x c++-header "$work/platform_sdk.h" -o "$work/platform_sdk.h.gch"

shopt -s nullglob
# The shims and their host (their testing/ folders are not shipped), and a
# file that makes every platform call the shims are meant to make.
sources=(src/mf*/*.cpp tests/platform/sdk_usage.cpp)
failed=0
for source in "${sources[@]}"; do
  if ! "$cxx" "${flags[@]}" -fsyntax-only -include "$work/platform_sdk.h" -Winvalid-pch \
    "$source"; then
    echo "check_windows_syntax: $source does not compile against the SDK" >&2
    failed=1
  fi
done
[ $failed -eq 0 ] && echo "check_windows_syntax: ${#sources[@]} sources compile against the SDK headers"
exit $failed
