#!/usr/bin/env bash
# Minimises each target's committed corpus together with the inputs of its last
# campaign (BUILD_DIR/fuzz-work/<target>/corpus) and any fresh seeds
# (BUILD_DIR/fuzz-seeds/<target>, written by fuzz/make_seeds.sh): libFuzzer's
# -merge=1 keeps the smallest set of inputs that reaches the same coverage,
# and that set replaces fuzz/corpus/<target>/.
#
#   fuzz/merge_corpus.sh BUILD_DIR [TARGET...]
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [TARGET...]" >&2
  exit 2
fi
build=$1
shift
here=$(cd "$(dirname "$0")" && pwd)

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for exe in "$build"/fuzz/*_fuzz; do
    [ -x "$exe" ] && targets+=("$(basename "$exe")")
  done
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
for target in "${targets[@]}"; do
  exe=$build/fuzz/$target
  sources=()
  for dir in "$here/corpus/$target" "$build/fuzz-work/$target/corpus" "$build/fuzz-seeds/$target"; do
    [ -d "$dir" ] && sources+=("$dir")
  done
  if [ ${#sources[@]} -eq 0 ]; then
    echo "merge: $target has nothing to merge"
    continue
  fi
  flags=()
  if [ -f "$here/options/$target.options" ]; then
    while read -r flag; do
      [ -n "$flag" ] && [ "${flag:0:1}" != "#" ] && flags+=("$flag")
    done <"$here/options/$target.options"
  fi
  merged=$(mktemp -d)
  # The merge runs every input, so timeouts and crashes stop it: fix those first.
  if ! nice -n 19 "$exe" -merge=1 "${flags[@]}" "$merged" "${sources[@]}" >"$build/merge-$target.log" 2>&1; then
    echo "merge: $target failed; see $build/merge-$target.log" >&2
    rm -rf "$merged"
    exit 1
  fi
  rm -rf "$here/corpus/$target"
  mkdir -p "$here/corpus/$target"
  cp "$merged"/* "$here/corpus/$target/" 2>/dev/null || true
  rm -rf "$merged"
  echo "merge: $target: $(find "$here/corpus/$target" -type f | wc -l) inputs," \
    "$(du -sk "$here/corpus/$target" | cut -f1) KiB"
done
