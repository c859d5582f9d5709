#!/bin/sh
# The DLL as the PE headers show it: it exports exactly the functions of the
# public header (the module definition generated from it), undecorated, and
# imports nothing but Windows system DLLs.
# Usage: check_dll.sh OBJDUMP DLL DEF_FILE
set -eu
objdump=$1 dll=$2 def=$3
headers=$("$objdump" -p "$dll")

# The export table's name list: "[ordinal] name" lines after "[Ordinal/Name Pointer] Table".
exported=$(printf '%s\n' "$headers" |
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort)
listed=$(sed -n '/^EXPORTS/,$p' "$def" | sed -n 's/^[[:space:]]\{1,\}\([A-Za-z0-9_]\{1,\}\).*/\1/p' | sort)
status=0
if [ "$exported" != "$listed" ]; then
  echo "exports differ from the header's functions (< exported, > header):"
  printf '%s\n' "$exported" >"${TMPDIR:-/tmp}/quorix_exported.$$"
  printf '%s\n' "$listed" | diff "${TMPDIR:-/tmp}/quorix_exported.$$" - || true
  rm -f "${TMPDIR:-/tmp}/quorix_exported.$$"
  status=1
fi
echo "exports: $(printf '%s\n' "$exported" | grep -c .) names, the header's functions exactly"

# Imports: Windows' own DLLs only (no C++ runtime, libgcc or winpthread).
system_dlls='^(kernel32|user32|advapi32|shlwapi|ole32|oleaut32|mfplat|mf|mfreadwrite|d3d11|dxgi|msvcrt|ucrtbase|bcrypt|api-ms-win-[a-z0-9-]+)\.dll$'
imports=$(printf '%s\n' "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u)
for dll_name in $imports; do
  if ! printf '%s\n' "$dll_name" | tr 'A-Z' 'a-z' | grep -Eq "$system_dlls"; then
    echo "imports $dll_name, which is not a Windows system DLL"
    status=1
  fi
done
echo "imports:" $imports
exit $status
