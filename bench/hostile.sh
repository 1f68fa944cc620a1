#!/usr/bin/env bash
# Large and hostile inputs end to end: random bytes and long runs of a
# single kind of byte through the programs, at two sizes. Each run must
# finish with status 0, and its peak memory must not grow with the input.
# Usage: bench/hostile.sh [build-dir]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/release}/bin
[ -x "$bin/morse-dots" ] || cmake --workflow --preset release >/dev/null

# Writes `size` bytes of one kind to standard output, from a pipe.
make_input() {
  local kind=$1 size=$2
  case $kind in
    random) head -c "$size" /dev/urandom ;;
    spaces) head -c "$size" /dev/zero | tr '\0' ' ' ;;
    stars) head -c "$size" /dev/zero | tr '\0' '*' ;;
    capitals) head -c "$size" /dev/zero | tr '\0' 'A' ;;
    nul) head -c "$size" /dev/zero ;;
    high) head -c "$size" /dev/zero | tr '\0' '\351' ;;
  esac
}

failed=0
run() {  # program, kind, size, options...
  local program=$1 kind=$2 size=$3
  shift 3
  local report status
  report=$(mktemp)
  set +e
  make_input "$kind" "$size" | /usr/bin/time -f "%M %e" -o "$report" "$bin/$program" "$@" >/dev/null
  status=${PIPESTATUS[1]}
  set -e
  read -r peak seconds < "$report"
  rm -f "$report"
  printf '%-13s %-9s %10s bytes %-14s status %s  peak %6s KiB  %6ss\n' \
    "$program" "$kind" "$size" "$*" "$status" "$peak" "$seconds"
  [ "$status" -eq 0 ] || failed=1
}

for size in 20000000 200000000; do
  run morse-dots random $size
  run morse-script random $size
done
for kind in spaces stars capitals nul high; do
  for size in 20000000 200000000; do
    run morse-dots $kind $size
    run morse-script $kind $size -ss
  done
  # The sound of a byte is hundreds of samples even at the fastest setting.
  for size in 1000000 10000000; do
    run morse-tone $kind $size -lowrez -w 100
  done
done
[ "$failed" -eq 0 ] && echo "all runs exited 0" || { echo "a run failed"; exit 1; }
