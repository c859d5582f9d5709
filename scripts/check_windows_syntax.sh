#!/usr/bin/env bash
# Every shim source and the shim host compile against the Windows SDK headers
# that mingw-w64 ships, through the _WIN32 branch of the platform
# declarations: the proof that shim code depends on nothing but them.
set -euo pipefail
cd "$(dirname "$0")/.."

compiler=x86_64-w64-mingw32-g++-posix
if ! command -v "$compiler" >/dev/null; then
  echo "$compiler is missing (scripts/setup.sh installs g++-mingw-w64-x86-64-posix)" >&2
  exit 1
fi

sources=()
for dir in src/mfhost src/mfenc src/mfdec src/mfaac; do
  [ -d "$dir" ] || continue
  for f in "$dir"/*.cpp; do [ -e "$f" ] && sources+=("$f"); done
done
[ ${#sources[@]} -gt 0 ] || { echo "no shim sources found" >&2; exit 1; }

printf '%s\n' "${sources[@]}" |
  xargs -P "$(nproc)" -I{} "$compiler" -std=c++20 -fsyntax-only -Wall -Wextra -Werror \
    -DQUORIX_BUILDING_LIBRARY=1 -Isrc -Iinclude {}
echo "windows syntax: ${#sources[@]} shim sources compile against the SDK headers"
