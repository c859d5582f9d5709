#!/usr/bin/env bash
# Builds a build tree configured with the default options (warnings are
# warnings there, as for anyone who builds from source) and fails when the
# build printed a warning, as a build with warnings as errors would.
#
# What warned is removed from the tree, so the next build makes it again
# and shows the warning again until it is fixed (ccache replays a cached
# compiler's warnings too).
#
# Usage: scripts/build_without_warnings.sh BUILD_DIR [cmake --build options...]
set -uo pipefail

build_dir=$1
shift
log=$(mktemp)
trap 'rm -f "$log"' EXIT

cmake --build "$build_dir" "$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
[ "$status" -eq 0 ] || exit "$status"

# Ninja prints a step's description ("Building CXX object <output>") before
# what the step printed: a compiler's warning belongs to the object named on
# the last such line before it. (The linker's warnings are no compiler
# warnings; -Werror leaves them alone too.)
mapfile -t warned < <(awk '
  /^\[[0-9]+\/[0-9]+\] Building / { output = $NF; next }
  /^\[[0-9]+\/[0-9]+\] / { output = ""; next }
  /warning:/ && output != "" { print output }' "$log" | sort -u)
if [ ${#warned[@]} -gt 0 ]; then
  for output in "${warned[@]}"; do rm -f "$build_dir/$output"; done
  echo "build_without_warnings: the build of $build_dir printed warnings (above);" \
    "warnings count as errors here" >&2
  exit 1
fi
