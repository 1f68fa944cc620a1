#!/usr/bin/env bash
# How many times faster than real time morse-tone makes practice sound:
# plain, and with every practice condition on (noise, fading, jitter, word
# space, weighting, a WAV header), at 44100 samples per second, whole
# process into a pipe. Prints the median of the runs for each.
# Usage: bench/practice.sh [runs]   (needs hyperfine and python3)
# BENCH_BIN=dir measures the programs in dir instead.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
. bench/programs.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 bench/make_text.py 20000 > "$work/text"
all="--snr 0 --qsb 5 --qsb-depth 20 --jitter 10 --word-space 2 --weight 55 --seed 7 --wav"
printf '%-12s %10s %12s %10s\n' setting "sound (s)" "median (ms)" "x real time"
for setting in plain all all-16bit; do
  case $setting in
    plain) options="" ;;
    all) options=$all ;;
    all-16bit) options="$all --bits 16" ;;
  esac
  bytes=$("$bin/morse-tone" $options < "$work/text" | wc -c)
  width=1
  [ "$setting" = all-16bit ] && width=2
  hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/$setting.json" \
    "bash -c '\"$bin/morse-tone\" $options < \"$work/text\" | cat > /dev/null'" >/dev/null 2>&1
  python3 - "$work/$setting.json" "$setting" "$bytes" "$width" <<'PY'
import json, sys
median = json.load(open(sys.argv[1]))["results"][0]["median"]
seconds = (int(sys.argv[3]) - 44 * (sys.argv[2] != "plain")) / int(sys.argv[4]) / 44100
print(f"{sys.argv[2]:<12} {seconds:10.0f} {median * 1000:12.1f} {seconds / median:10.0f}")
PY
done
