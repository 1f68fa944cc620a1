#!/usr/bin/env python3
"""Character error rate of morse-text against SNR, with multimon-ng beside it.

Signals come from morse-tone's practice options (white Gaussian noise at the
SNR in 2500 Hz, 10 % jitter on every element and gap, a pitch drawn between
400 and 1000 Hz, speed not given to the decoders); texts are drawn here from
a word list of their own (a news-style vocabulary no test uses). Prints one
table row per condition: SNR, speed, the character error rate (edit distance
over the reference length, white space runs counted as one space) of each
decoder, then the speed-step, noise-only and speed figures.

Usage: bench/decode.py [characters per condition]   (needs sox, multimon-ng)
BENCH_BIN=dir takes the programs from dir (default: build/release/bin).
"""
import os
import random
import resource
import subprocess
import sys
import time

from cer import cer, normal

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIN = os.environ.get("BENCH_BIN", os.path.join(ROOT, "build", "release", "bin"))
WORDS = (
    "report market city council vote budget river bridge school weather storm train "
    "station harbour festival museum garden village mountain island coast season winter "
    "summer autumn spring north south east west morning evening minister election court "
    "hospital doctor nurse police fire rescue team match final score goal player coach "
    "price energy power grid solar wind coal oil gas farm crop harvest bread milk cheese "
    "radio signal antenna band contest log rig key paddle bug 5nn 599 tu qsl qth wx fb "
    "om yl hr es 12 24 48 100 2025 7 9 0"
).split()


def text_of(chars, seed):
    rng = random.Random(seed)
    words = []
    while sum(len(w) + 1 for w in words) < chars:
        words.append(rng.choice(WORDS))
    return " ".join(words) + "\n"


def tone(text, options):
    return subprocess.run([os.path.join(BIN, "morse-tone")] + options, input=text.encode(),
                          stdout=subprocess.PIPE, check=True).stdout


def morse_text(sound):
    return subprocess.run([os.path.join(BIN, "morse-text")], input=sound,
                          stdout=subprocess.PIPE, check=True).stdout.decode("utf-8", "replace")


def multimon(sound):
    sox = subprocess.run(["sox", "-t", "raw", "-e", "unsigned-integer", "-b", "8", "-c", "1",
                          "-r", "44100", "-", "-t", "raw", "-e", "signed-integer", "-b", "16",
                          "-c", "1", "-r", "22050", "-", "pad", "0", "2"],
                         input=sound, stdout=subprocess.PIPE, check=True).stdout
    out = subprocess.run(["multimon-ng", "-q", "-c", "-a", "MORSE_CW", "-t", "raw", "-"],
                         input=sox, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    return out.decode("utf-8", "replace").replace("MORSE_CW: ", "")


def condition(snr, wpm, chars, seed):
    text = text_of(chars, seed)
    pitch = random.Random(seed * 7 + 1).randint(400, 1000)
    options = ["-w", str(wpm), "-f", str(pitch), "--jitter", "10", "--seed", str(seed)]
    if snr is not None:
        options += ["--snr", str(snr)]
    sound = tone(text, options)
    return cer(text, morse_text(sound)), cer(text, multimon(sound))


def main():
    chars = int(sys.argv[1]) if len(sys.argv) > 1 else 600
    print(f"{'SNR (dB)':>9} {'wpm':>4} {'morse-text CER':>15} {'multimon-ng CER':>16}")
    rows = [(None, 20)] + [(snr, 20) for snr in (10, 0, -3, -6, -8, -10, -12)]
    rows += [(None, w) for w in (8, 13, 30, 40)] + [(-6, w) for w in (8, 13, 30, 40)]
    for n, (snr, wpm) in enumerate(rows):
        ours, theirs = condition(snr, wpm, chars, 1000 + n)
        label = "clean" if snr is None else f"{snr:+d}"
        print(f"{label:>9} {wpm:>4} {100 * ours:14.1f}% {100 * theirs:15.1f}%", flush=True)

    # A 20 % speed step in the middle: errors from the tenth character after it.
    first, second = text_of(chars // 2, 77), text_of(chars // 2, 78)
    sound = tone(first, ["-w", "20", "--jitter", "10", "--snr", "10"])
    sound += tone(second, ["-w", "24", "--jitter", "10", "--snr", "10", "--seed", "2"])
    decoded = normal(morse_text(sound))
    tail = normal(second)[10:]
    at = decoded.find(tail[:12])
    after = cer(tail, decoded[at:] if at >= 0 else decoded[-len(tail):])
    print(f"speed step 20 -> 24 wpm at +10 dB: CER {100 * after:.1f}% from the tenth character after it")

    # Ten minutes of noise alone: spaces keyed with noise over them.
    noise = tone(" " * 2273, ["--snr", "0", "--seed", "5"])
    junk = normal(morse_text(noise)).replace(" ", "")
    print(f"noise alone, {len(noise) / 44100 / 60:.0f} minutes: {len(junk)} characters")

    # Speed and memory on an hour and on ten hours of sound.
    hour = tone(text_of(12000, 9), ["-w", "20", "--snr", "6", "--jitter", "10"])
    seconds = len(hour) / 44100
    start = time.perf_counter()
    subprocess.run([os.path.join(BIN, "morse-text")], input=hour, stdout=subprocess.DEVNULL,
                   check=True)
    elapsed = time.perf_counter() - start
    print(f"speed: {seconds / 60:.0f} minutes of sound in {elapsed:.2f} s, "
          f"{seconds / elapsed:.0f} times real time")
    for repeat in (1, 10):
        cmd = (f"for i in $(seq {repeat}); do cat {{hour}}; done | /usr/bin/time -f %M "
               f"{os.path.join(BIN, 'morse-text')} > /dev/null")
        path = "/tmp/morse-decode-hour.raw"
        with open(path, "wb") as f:
            f.write(hour)
        out = subprocess.run(["bash", "-c", cmd.format(hour=path)], stderr=subprocess.PIPE,
                             check=True).stderr.decode().strip().splitlines()[-1]
        print(f"peak memory, {repeat * seconds / 3600:.1f} hours of sound: {out} KiB")
    os.remove("/tmp/morse-decode-hour.raw")


if __name__ == "__main__":
    main()
