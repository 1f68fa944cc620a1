#!/usr/bin/env python3
"""morse-text --all on bands of several stations, row by row.

Every row is BANDS bands (10 unless given), each with its own seed: N
stations with pitches drawn from 400 to 1400 Hz at least SPACING Hz apart,
speeds from 15 to 35 wpm with morse-tone's 10 % jitter, each its own text
from decode.py's word list, starting at a random moment in the first 10 s;
the strongest at the row's SNR (in 2500 Hz, as morse-tone's --snr), the
others 0 to 10 dB weaker, white Gaussian noise over all, 16-bit at 8000/s.

Each line "SECONDS HZ WORD" goes to the station whose pitch is nearest;
each station's words in time order are its copy. A row prints the
character error rate pooled over all its stations, the worst single
station's, and the speed: seconds of sound per CPU second of morse-text.

Usage: bench/band.py [bands per row] [row name prefix]
BENCH_BIN=dir takes the programs from dir (default: build/release/bin).
"""
import array
import math
import multiprocessing
import os
import random
import resource
import subprocess
import sys

from cer import distance, normal
from decode import sentence

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIN = os.environ.get("BENCH_BIN", os.path.join(ROOT, "build", "release", "bin"))
RATE = 8000
# name, stations, least spacing in Hz, SNR of the strongest in dB
ROWS = [
    ("2 stations", 2, 100, 0),
    ("4 stations", 4, 100, 0),
    ("8 stations", 8, 100, 3),
    ("2 at 50 Hz", 2, 50, 6),
]


def pitches(rng, count, spacing):
    if spacing < 100:  # a pair exactly `spacing` apart
        low = rng.uniform(400, 1400 - spacing)
        return [low + spacing * i for i in range(count)]
    while True:
        hz = sorted(rng.uniform(400, 1400) for _ in range(count))
        if all(b - a >= spacing for a, b in zip(hz, hz[1:])):
            rng.shuffle(hz)
            return hz


def station(text, hz, wpm, seed):
    out = subprocess.run([os.path.join(BIN, "morse-tone"), "--rate", str(RATE), "--bits", "16",
                          "-f", f"{hz:.0f}", "-w", str(wpm), "--jitter", "10", "--seed", str(seed)],
                         input=text.encode(), stdout=subprocess.PIPE, check=True).stdout
    return array.array("h", out)


def band(job):
    count, spacing, snr, seed = job
    rng = random.Random(seed)
    stations = []
    for n, hz in enumerate(pitches(rng, count, spacing)):
        text = sentence(rng, rng.randint(80, 140))
        wpm = rng.randint(15, 35)
        start = int(rng.uniform(0, 10) * RATE)
        level = 1.0 if n == 0 else 10 ** (-rng.uniform(0, 10) / 20)
        stations.append((text, hz, start, level, station(text + "\n", hz, wpm, seed * 10 + n)))
    length = max(start + len(samples) for _, _, start, _, samples in stations) + 2 * RATE
    mix = [0.0] * length
    # morse-tone's full volume, scaled so that the loudest station and the
    # others add up without clipping.
    scale = 0.7 / count
    for _, _, start, level, samples in stations:
        gain = scale * level
        for i, v in enumerate(samples):
            mix[start + i] += gain * v
    # The strongest station's peak against noise in 2500 Hz.
    loudest = scale * max(abs(v) for v in stations[0][4])
    sigma = loudest * math.sqrt(RATE / (4 * 2500 * 10 ** (snr / 10)))
    noise = random.Random(seed + 7)
    pcm = array.array("h", (max(-32768, min(32767, round(v + noise.gauss(0, sigma)))) for v in mix))
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    out = subprocess.run([os.path.join(BIN, "morse-text"), "--all", "--rate", str(RATE), "--bits", "16"],
                         input=pcm.tobytes(), stdout=subprocess.PIPE, check=True).stdout.decode("utf-8", "replace")
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime
    copies = [[] for _ in stations]
    for line in out.splitlines():
        fields = line.split(" ", 2)
        if len(fields) != 3:
            continue
        seconds, hz = float(fields[0]), float(fields[1])
        nearest = min(range(len(stations)), key=lambda s: abs(stations[s][1] - hz))
        copies[nearest].append((seconds, fields[2]))
    results = []
    for (text, _, _, _, _), copy in zip(stations, copies):
        ref = normal(text)
        got = normal(" ".join(word for _, word in sorted(copy, key=lambda c: c[0])))
        results.append((distance(ref, got), len(ref)))
    return results, length / RATE, cpu


def main():
    bands = int(sys.argv[1]) if len(sys.argv) > 1 else 10
    prefix = sys.argv[2] if len(sys.argv) > 2 else ""
    print(f"{bands} bands a row; CER pooled over the stations, the worst station's, and "
          "seconds of sound per CPU second")
    print(f"| {'row':<10} | {'SNR':>4} | {'CER':>6} | {'worst':>6} | {'speed':>6} |")
    print(f"|{'-' * 12}|{'-' * 6}|{'-' * 8}|{'-' * 8}|{'-' * 8}|")
    with multiprocessing.Pool(2) as pool:
        for row, (name, count, spacing, snr) in enumerate(ROWS):
            if not name.startswith(prefix):
                continue
            jobs = [(count, spacing, snr, 3000000 + 1000 * row + b) for b in range(bands)]
            done = pool.map(band, jobs)
            edits = sum(e for r, _, _ in done for e, _ in r)
            chars = sum(c for r, _, _ in done for _, c in r)
            worst = max(e / c for r, _, _ in done for e, c in r)
            speed = sum(s for _, s, _ in done) / max(1e-9, sum(c for _, _, c in done))
            print(f"| {name:<10} | {snr:+4d} | {100 * edits / chars:5.1f}% | {100 * worst:5.1f}% "
                  f"| {speed:6.0f} |", flush=True)


if __name__ == "__main__":
    main()
