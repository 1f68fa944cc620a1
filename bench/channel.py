#!/usr/bin/env python3
"""morse-text's character error rate on signals off the air, many texts a row.

Each row is one channel: white noise at the SNR in 2500 Hz (morse-tone's
--snr), 20 wpm with 10 % jitter on every element and gap, a pitch drawn
from 400 to 1000 Hz, speed and pitch not given to the decoder; and, per
row, noise before the first tone, a pause in the middle, fading, a drifting
pitch, a second station, a steady carrier beside it, or static crashes. Texts come from a
word list of this file's own (no test uses it), TEXTS of them a row, each
with its own seed. Prints the
pooled CER (edits over reference characters, white-space runs counted as
one space) and the worst text's CER.

Usage: bench/channel.py [texts per row] [characters per text]   (needs sox)
BENCH_BIN=dir takes the programs from dir (default: build/release/bin).
"""
import array
import math
import os
import random
import subprocess
import sys
import tempfile

from cer import distance, normal
from decode import keyed, noise_k

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIN = os.environ.get("BENCH_BIN", os.path.join(ROOT, "build", "release", "bin"))
RATE = 8000
WORDS = (
    "ferry lantern orchard copper meadow violin thunder canyon pepper harbor "
    "glacier falcon timber saddle marble velvet compass anchor prairie cobalt "
    "quarry walnut ribbon summit beacon cedar tundra oyster bramble lagoon 73 88 "
    "qrz qrl agn pse rpt ur nr 5nn 559 tnx gm ge cul dx 14 21 28 3 6"
).split()


def text_of(chars, rng):
    words = []
    while sum(len(w) + 1 for w in words) < chars:
        words.append(rng.choice(WORDS))
    return " ".join(words)


def tone(text, options):
    """16-bit samples at RATE of the text keyed with `options`."""
    return subprocess.run([os.path.join(BIN, "morse-tone"), "--rate", str(RATE), "--bits", "16",
                           "-w", "20", "--jitter", "10"] + options, input=(text + "\n").encode(),
                          stdout=subprocess.PIPE, check=True).stdout


def sox(inputs, effects, mix=False, volumes=None):
    """Raw 16-bit samples through sox: `inputs` mixed (or one, each at its
    volume), then `effects`."""
    raw = ["-t", "raw", "-e", "signed-integer", "-b", "16", "-c", "1", "-r", str(RATE)]
    with tempfile.TemporaryDirectory() as work:
        args = ["sox", "-D"] + (["-m"] if mix else [])
        for n, samples in enumerate(inputs):
            path = os.path.join(work, f"{n}.raw")
            with open(path, "wb") as f:
                f.write(samples)
            volume = volumes[n] if volumes else 1
            args += (["-v", f"{volume:.6f}"] if mix else []) + raw + [path]
        return subprocess.run(args + raw + ["-"] + effects, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, check=True).stdout


def decode(sound):
    return subprocess.run([os.path.join(BIN, "morse-text"), "--rate", str(RATE), "--bits", "16"],
                          input=sound, stdout=subprocess.PIPE,
                          check=True).stdout.decode("utf-8", "replace")


def drifting(text, seed, pitch, away, snr):
    """16-bit samples at RATE of the text keyed as morse-script times it (20
    wpm, 10 % jitter), the pitch moving by `away` Hz over two seconds a
    third of the way in, under white noise at `snr` dB in 2500 Hz (as
    morse-tone's --snr). Made here: sox's bend smears the keying after it."""
    script = subprocess.run([os.path.join(BIN, "morse-script"), "-w", "20", "--jitter", "10",
                             "--seed", seed], input=(text + "\n").encode(),
                            stdout=subprocess.PIPE, check=True).stdout.decode().split("\n")[1]
    durations = [int(d) for d in script.replace("+", " +").replace("-", " -").split()]
    total = sum(abs(d) for d in durations) / 1000
    peak = 0.4 * 32767 / (1 + 4 * noise_k(snr, RATE))
    return keyed(durations, lambda t: pitch + away * min(1.0, max(0.0, (t * total - total / 3) / 2)),
                 peak, snr, int(seed), RATE)


def station(kind, snr, rng, chars):
    """The text, the reference (what a listener should copy) and the sound."""
    text = text_of(chars, rng)
    seed = str(rng.randint(1, 10**6))
    pitch = rng.randint(400, 1000)
    base = ["-f", str(pitch), "--seed", seed, "-v", "40"]
    noisy = base + (["--snr", str(snr)] if snr is not None else [])
    if kind == "plain":
        return text, tone(text, noisy)
    if kind == "lead-in":
        # 0.5 to 1.5 s of noise first: word gaps (0.42 s each) under noise.
        return text, tone(" " * rng.randint(1, 4) + text, noisy)
    if kind == "pause":
        # A pause of 3 to 5 s in the middle, noise going on.
        words = text.split()
        half = len(words) // 2
        gap = " " * rng.randint(7, 12)
        keyed = " ".join(words[:half]) + gap + " ".join(words[half:])
        return text, tone(keyed, noisy)
    if kind == "fading":
        return text, tone(text, noisy + ["--qsb", "6", "--qsb-depth", "15"])
    if kind == "drift":
        # The pitch moves 25 to 70 Hz over two seconds a third of the way
        # in, then stays.
        return text, drifting(text, seed, pitch, rng.choice([-1, 1]) * rng.randint(25, 70), snr)
    if kind == "second":
        # A second station 6 dB weaker, 250 Hz away, starting within 2 s.
        # morse-tone lowers a noisy tone's peak to leave room for the noise
        # (by 1 + 4k, k the noise's deviation over the peak), so the weak
        # station is scaled from the same volume by half of that.
        other = text_of(chars, rng)
        away = pitch + 250 if pitch < 750 else pitch - 250
        weak = tone(" " * rng.randint(0, 4) + other,
                    ["-f", str(away), "--seed", seed + "1", "-v", "40"])
        # It stops when the strong one does: the receiver rightly turns to a
        # station still keying once the one it copied has been silent 10 s.
        k = (RATE / (4 * 2500 * 10 ** (snr / 10))) ** 0.5 if snr is not None else 0
        strong = tone(text, noisy)
        return text, sox([strong, weak[:len(strong)]], ["trim", "0"], mix=True,
                         volumes=[1, 0.5 / (1 + 4 * k)])
    if kind == "carrier":
        # A steady carrier all through (a heterodyne, a station tuning
        # up), 60 to 150 Hz from the signal on either side and 4 to 14 dB
        # over its peak; noise 0.5 to 1.5 s before the first tone.
        away = rng.choice([-1, 1]) * rng.randint(60, 150)
        over = rng.uniform(4, 14)
        sound = tone(" " * rng.randint(1, 4) + text, noisy)
        k = (RATE / (4 * 2500 * 10 ** (snr / 10))) ** 0.5 if snr is not None else 0
        peak = 0.4 * 32767 / (1 + 4 * k) * 10 ** (over / 20)
        step = 2 * math.pi * (pitch + away) / RATE
        carrier = array.array("h", (round(peak * math.sin(step * i)) for i in range(len(sound) // 2)))
        return text, sox([sound, carrier.tobytes()], ["trim", "0"], mix=True, volumes=[1, 1])
    if kind == "crashes":
        # Static crashes: bursts of noise over the whole band, about one a
        # second, each decaying over 2 to 20 ms from up to three times the
        # signal's peak (clipped where the sum leaves 16 bits).
        sound = array.array("h", tone(text, noisy))
        k = (RATE / (4 * 2500 * 10 ** (snr / 10))) ** 0.5 if snr is not None else 0
        peak = 0.4 * 32767 / (1 + 4 * k)
        at = rng.expovariate(1.0)
        while at * RATE < len(sound):
            start, tau = int(at * RATE), rng.uniform(0.002, 0.02) * RATE
            size = 3 * peak * rng.uniform(0.3, 1)
            for i in range(start, min(len(sound), start + int(5 * tau))):
                v = sound[i] + size * math.exp(-(i - start) / tau) * rng.gauss(0, 1)
                sound[i] = max(-32768, min(32767, round(v)))
            at += rng.expovariate(1.0)
        return text, sound.tobytes()
    raise ValueError(kind)


def main():
    texts = int(sys.argv[1]) if len(sys.argv) > 1 else 12
    chars = int(sys.argv[2]) if len(sys.argv) > 2 else 250
    rows = [("plain", None), ("plain", 3), ("plain", -3), ("plain", -6), ("plain", -8),
            ("lead-in", 3), ("lead-in", -6), ("pause", 3), ("fading", 10), ("fading", 3),
            ("drift", 10), ("drift", 3), ("second", 10), ("second", 3), ("carrier", 3),
            ("carrier", -3), ("crashes", 20), ("crashes", 6)]
    print(f"{texts} texts of about {chars} characters a row, 20 wpm, 10 % jitter, "
          f"{RATE}/s, 16-bit")
    print(f"| {'channel':<10} | {'SNR (dB)':>8} | {'CER':>6} | {'worst text':>10} |")
    print(f"|{'-' * 12}|{'-' * 10}|{'-' * 8}|{'-' * 12}|")
    for row, (kind, snr) in enumerate(rows):
        rng = random.Random(9000 + row)
        edits = total = 0
        worst = 0.0
        for _ in range(texts):
            text, sound = station(kind, snr, rng, chars)
            reference, decoded = normal(text), normal(decode(sound))
            d = distance(reference, decoded)
            edits += d
            total += len(reference)
            worst = max(worst, d / max(1, len(reference)))
        label = "clean" if snr is None else f"{snr:+d}"
        print(f"| {kind:<10} | {label:>8} | {100 * edits / total:5.1f}% | {100 * worst:9.1f}% |",
              flush=True)


if __name__ == "__main__":
    main()
