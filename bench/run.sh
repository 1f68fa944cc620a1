#!/usr/bin/env bash
# Measures the programs' throughput against cat of their own output (and
# with a character table against the default) and their peak memory.
# Builds the release binaries, makes fixed-seed inputs, and prints each
# ratio (median of the runs, measured side by side) and the peak memory.
# Usage: bench/run.sh [runs]   (needs hyperfine and python3)
# BENCH_BIN=dir measures the programs in dir instead (an older build, say).
# The inputs and outputs (about 800 MB) go to a temporary folder that is
# removed at the end; BENCH_DIR=dir keeps them there for the next run.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
. bench/programs.sh
if [ -n "${BENCH_DIR:-}" ]; then
  work=$BENCH_DIR
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
cd "$work"

[ -s text20k ] || python3 "$OLDPWD/bench/make_text.py" 20000 > text20k
[ -s text20m ] || python3 "$OLDPWD/bench/make_text.py" 20000000 > text20m
[ -s text100m ] || python3 "$OLDPWD/bench/make_text.py" 100000000 > text100m
# The outputs that cat copies are the programs' own (identical for any build).
[ -s tone.raw ] || "$bin/morse-tone" < text20k > tone.raw
[ -s dots.out ] || "$bin/morse-dots" < text100m > dots.out
[ -s script.out ] || "$bin/morse-script" < text20m > script.out
# Page cache: read every input and output once before timing.
cat text20k text20m text100m tone.raw dots.out script.out > /dev/null

median() {  # hyperfine JSON -> median seconds of command $2
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["median"])' "$1" "$2"
}
compare() {  # name, program command, baseline command
  local name=$1 json=$work/$1.json
  hyperfine -S bash --warmup 1 --runs "$runs" --export-json "$json" "$2" "$3" >/dev/null 2>&1
  local program baseline
  program=$(median "$json" 0)
  baseline=$(median "$json" 1)
  python3 -c 'import sys; p,b=float(sys.argv[2]),float(sys.argv[3]); print(f"{sys.argv[1]:<28} {p*1000:9.1f} ms  base {b*1000:9.1f} ms  ratio {p/b:5.2f}")' \
    "$name" "$program" "$baseline"
}

echo "inputs: text20k $(stat -c %s text20k) B -> tone.raw $(stat -c %s tone.raw) B;" \
  "text100m -> dots.out $(stat -c %s dots.out) B; text20m -> script.out $(stat -c %s script.out) B"
compare tone-devnull "$bin/morse-tone < text20k > /dev/null" "cat tone.raw > /dev/null"
compare tone-pipe "$bin/morse-tone < text20k | cat > /dev/null" "cat tone.raw | cat > /dev/null"
compare dots-devnull "$bin/morse-dots < text100m > /dev/null" "cat dots.out > /dev/null"
compare dots-pipe "$bin/morse-dots < text100m | cat > /dev/null" "cat dots.out | cat > /dev/null"
compare script-devnull "$bin/morse-script < text20m > /dev/null" "cat script.out > /dev/null"
compare script-pipe "$bin/morse-script < text20m | cat > /dev/null" "cat script.out | cat > /dev/null"
# The same ASCII texts read as UTF-8 through a character table.
compare dots-latin-pipe "$bin/morse-dots --charset latin < text100m | cat > /dev/null" \
  "$bin/morse-dots < text100m | cat > /dev/null"
compare script-latin-pipe "$bin/morse-script --charset latin < text20m | cat > /dev/null" \
  "$bin/morse-script < text20m | cat > /dev/null"

peak() {  # peak resident set in KiB of: program input
  /usr/bin/time -f %M "$bin/$1" < "$2" 2>&1 >/dev/null | tail -n 1
}
echo "peak memory (KiB): morse-tone $(peak morse-tone text20k)," \
  "morse-dots $(peak morse-dots text100m), morse-script $(peak morse-script text20m)"
