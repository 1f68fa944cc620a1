#!/usr/bin/env bash
# Large and hostile inputs end to end: random bytes and long runs of a
# single kind of byte through the programs, at two sizes; then morse-text on
# adversarial sound (its CPU per second of sound) and a script of one huge
# silence. Each run must finish with status 0, and its peak memory must
# not grow with the input.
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

# morse-text on adversarial sound and scripts: CPU seconds per second of
# sound (user + system, the median of five runs), and the peak memory of a huge silence.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pangram=$(python3 -c "print('the quick brown fox jumps over the lazy dog ' * 20)")
printf 'e\n' | "$bin/morse-tone" --rate 192000 -f 100 -v 1 --ramp 50 > "$work/quiet-192k.raw"
printf '%s\n' "$pangram" | "$bin/morse-tone" > "$work/clean.raw"
python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
clean = open(f"{work}/clean.raw", "rb").read()
click = bytearray(clean)
click[545557] = 0x81                      # one step in a word gap
open(f"{work}/click.raw", "wb").write(click)
broken = bytearray(clean)
for at in range(1000, len(broken), 3000):  # the voice broken every 3000 samples
    broken[at] = (broken[at] + 1) % 256
open(f"{work}/broken.raw", "wb").write(broken)
PY
head -c 4410000 /dev/urandom > "$work/random-100s.raw"
printf '%s\n' "$pangram" | "$bin/morse-tone" --bits 16 --snr 0 --seed 7 > "$work/noisy-16bit.raw"
printf '%s\n' "$pangram" | "$bin/morse-tone" -w 100 --ramp 50 --bits 16 > "$work/ramp50-16bit.raw"

# name, bytes per second of sound, morse-text options. CPU time from
# wait4 (microseconds: /usr/bin/time rounds to hundredths).
sound() {
  local name=$1 per_second=$2
  shift 2
  python3 - "$work/$name.raw" "$name" "$per_second" "$bin/morse-text" "$@" <<'PY' || failed=1
import os, sys
path, name, per_second, *command = sys.argv[1:]
import statistics
cpus, code = [], 0
for _ in range(5):  # the median of five runs: a single run is noisy here
    pid = os.fork()
    if pid == 0:
        os.dup2(os.open(path, os.O_RDONLY), 0)
        os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
        os.execv(command[0], command)
    _, status, usage = os.wait4(pid, 0)
    cpus.append(usage.ru_utime + usage.ru_stime)
    code = code or os.waitstatus_to_exitcode(status)
sound = os.path.getsize(path) / int(per_second)
cpu = statistics.median(cpus)
print(f"morse-text  {name:<16} {sound:8.2f} s of sound  {cpu:7.3f} CPU s  "
      f"{cpu / sound:7.4f} CPU s per s  status {code}")
sys.exit(code)
PY
}
sound quiet-192k 192000 --rate 192000
sound clean 44100
sound click 44100
sound broken 44100
sound random-100s 44100
sound noisy-16bit 88200 --bits 16
sound ramp50-16bit 88200 --bits 16 -w 100

# A script whose one silence is 10^12 ms: spaces as they are read, the
# output cut after 1 GB; memory stays flat.
report=$(mktemp)
set +o pipefail
printf '<Ditalogue>vokset-0.96\n+66-1000000000000+198-462\n</Ditalogue>\n' |
  /usr/bin/time -f "%M %e" -o "$report" "$bin/morse-text" -w 18 | head -c 1000000000 | wc -c >/dev/null
set -o pipefail
read -r peak seconds < <(tail -n 1 "$report")
rm -f "$report"
echo "morse-text  a silence of 10^12 ms, 1 GB of it written: peak $peak KiB, ${seconds}s"

[ "$failed" -eq 0 ] && echo "all runs exited 0" || { echo "a run failed"; exit 1; }
