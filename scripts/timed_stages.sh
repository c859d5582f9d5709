#!/usr/bin/env bash
# Runs `make <target>` for each target given, one after the other, and prints
# what each took at the end: wall time, and the processor time (user + system)
# of everything it ran, which a busy machine inflates far less than the wall
# time. Stops at the first target that fails (its line is marked) and ends
# with its status.
#
# Usage: scripts/timed_stages.sh TARGET...   (MAKE names the make to run)
#   QUORIX_STAGE_TIMES   also append the table to this file
set -uo pipefail

make_command=${MAKE:-make}

# Seconds in `times`' notation (1m2.345s) as a decimal number.
seconds() {
  local minutes=${1%%m*} rest=${1#*m}
  awk -v m="$minutes" -v s="${rest%s}" 'BEGIN { printf "%.2f", m * 60 + s }'
}

# User and system time of the children waited for so far, in seconds, into
# the named variables. `times` runs in this shell (a subshell would count
# its own children only), its report through a file.
times_file=$(mktemp)
trap 'rm -f "$times_file"' EXIT
children_cpu() {
  local user system
  times >"$times_file"
  read -r user system < <(sed -n 2p "$times_file")
  printf -v "$1" '%s' "$(seconds "$user")"
  printf -v "$2" '%s' "$(seconds "$system")"
}

rows=()
status=0
total_start=$EPOCHREALTIME
children_cpu total_user0 total_system0
for target in "$@"; do
  children_cpu user0 system0
  start=$EPOCHREALTIME
  "$make_command" --no-print-directory "$target"
  status=$?
  wall=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
  children_cpu user1 system1
  cpu=$(awk -v u0="$user0" -v s0="$system0" -v u1="$user1" -v s1="$system1" \
    'BEGIN { printf "%.1f", (u1 - u0) + (s1 - s0) }')
  mark=""
  [ "$status" -eq 0 ] || mark="  FAILED"
  rows+=("$(printf '%-14s %8s %8s%s' "$target" "$wall" "$cpu" "$mark")")
  [ "$status" -eq 0 ] || break
done
total_wall=$(awk -v a="$total_start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
children_cpu total_user1 total_system1
total_cpu=$(awk -v u0="$total_user0" -v s0="$total_system0" -v u1="$total_user1" -v s1="$total_system1" \
  'BEGIN { printf "%.1f", (u1 - u0) + (s1 - s0) }')

{
  echo
  printf '%-14s %8s %8s\n' "stage" "wall s" "cpu s"
  printf '%s\n' "${rows[@]}"
  printf '%-14s %8s %8s\n' "total" "$total_wall" "$total_cpu"
} | tee -a "${QUORIX_STAGE_TIMES:-/dev/null}"
exit "$status"
