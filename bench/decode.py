#!/usr/bin/env python3
"""morse-text off the air, row by row, with multimon-ng beside it.

Every row is TEXTS texts (20 unless given), each with its own seed, pitch
(400 to 1000 Hz) and text of three sentences drawn from a word list of this
file's own (no test uses it). Each signal starts after 0 to 10 s of noise
(silence in the clean rows) and pauses 2 to 6 s between sentences; the
speed is never given to the decoders. A row prints the pooled character
error rate (edits over reference characters, case folded, white-space runs
counted as one space) of morse-text and of multimon-ng, and morse-text's
worst text. Then ten minutes of noise alone, and the CPU time and peak
memory of both on hours of sound.

Noise is white Gaussian noise at the SNR in 2500 Hz (morse-tone's --snr);
jitter is morse-tone's, 10 % on every element and gap outside the clean
rows. Sound is 16-bit at 22050/s unless the row names a rate; multimon-ng
reads it as raw 16-bit at 22050/s (resampled by sox where needed).

Usage: bench/decode.py [texts per row] [row name prefix]
  (needs sox, multimon-ng; runs on two cores, about ten minutes in all)
BENCH_BIN=dir takes the programs from dir (default: build/release/bin);
BENCH_ALL=1 reads with --all, each signal's words joined in time order.
"""
import math
import multiprocessing
import os
import random
import resource
import struct
import subprocess
import sys
import tempfile

from cer import distance, normal

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIN = os.environ.get("BENCH_BIN", os.path.join(ROOT, "build", "release", "bin"))
RATE = 22050
# BENCH_ALL=1 reads every row with --all (each signal's words in time order).
ALL = os.environ.get("BENCH_ALL", "") != ""
WORDS = (
    "report market city council vote budget river bridge school weather storm train "
    "station harbour festival museum garden village mountain island coast season winter "
    "summer autumn spring north south east west morning evening minister election court "
    "hospital doctor nurse police fire rescue team match final score goal player coach "
    "price energy power grid solar wind coal oil gas farm crop harvest bread milk cheese "
    "radio signal antenna band contest log rig key paddle bug 5nn 599 tu qsl qth wx fb "
    "om yl hr es 12 24 48 100 2025 7 9 0"
).split()


def sentence(rng, chars):
    words = []
    while sum(len(w) + 1 for w in words) < chars:
        words.append(rng.choice(WORDS))
    return " ".join(words)


def spaces(seconds, wpm):
    """Word gaps (seven dots each) that last about `seconds` at `wpm`."""
    return " " * max(1, round(seconds / (7 * 1.2 / wpm)))


def program(name, args, data):
    return subprocess.run([os.path.join(BIN, name)] + args, input=data, stdout=subprocess.PIPE,
                          check=True).stdout


def tone(text, args, rate=RATE):
    return program("morse-tone", ["--rate", str(rate), "--bits", "16"] + args, (text + "\n").encode())


def noise_k(snr, rate=RATE):
    """morse-tone's noise deviation over the tone's peak at `snr` dB in 2500 Hz."""
    return math.sqrt(rate / (4 * 2500 * 10 ** (snr / 10)))


def mix(tracks, volumes):
    """16-bit tracks at RATE summed, each at its volume, as long as the first."""
    with tempfile.TemporaryDirectory() as work:
        raw = ["-t", "raw", "-e", "signed-integer", "-b", "16", "-c", "1", "-r", str(RATE)]
        args = ["sox", "-D", "-m"]
        for n, (samples, volume) in enumerate(zip(tracks, volumes)):
            path = os.path.join(work, f"{n}.raw")
            with open(path, "wb") as f:
                f.write(samples)
            args += ["-v", f"{volume:.6f}"] + raw + [path]
        out = subprocess.run(args + raw + ["-"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, check=True).stdout
    return out[:len(tracks[0])]


def keyed(durations, pitch_at, peak, snr, seed, rate=RATE):
    """16-bit samples of tones (+ms) and silences (-ms), the pitch
    `pitch_at(t)` for t from 0 to 1 across the whole, 5 ms raised-cosine
    edges, under noise at `snr` dB as morse-tone's --snr."""
    total = sum(abs(d) for d in durations) * rate / 1000
    sigma = peak * noise_k(snr, rate)
    noise = random.Random(seed)
    ramp = int(0.005 * rate)
    samples, phase, at = [], 0.0, 0
    for d in durations:
        n = int(abs(d) * rate / 1000)
        for i in range(n):
            phase += 2 * math.pi * pitch_at(at / total) / rate
            gain = 0.0
            if d > 0:
                edge = min(i, n - 1 - i)
                gain = 1.0 if edge >= ramp else 0.5 - 0.5 * math.cos(math.pi * edge / ramp)
            x = peak * gain * math.sin(phase) + noise.gauss(0, sigma)
            samples.append(max(-32768, min(32767, int(round(x)))))
            at += 1
    return struct.pack(f"<{len(samples)}h", *samples)


def channel(kind, snr, wpm, rate, rng):
    """(reference, sound, rate, overs) of one text of the row: overs are the
    QSO's overs, for counting those that start a line."""
    pitch = rng.randint(400, 1000)
    seed = rng.randint(1, 10**6)
    parts = [sentence(rng, 45) for _ in range(3)]
    lead, pauses = rng.uniform(0, 10), [rng.uniform(2, 6) for _ in range(2)]
    keyed_text = (spaces(lead, wpm) + parts[0] + spaces(pauses[0], wpm) + parts[1]
                  + spaces(pauses[1], wpm) + parts[2])
    reference = " ".join(parts)
    base = ["-w", str(wpm), "-f", str(pitch), "--seed", str(seed), "-v", "40"]
    if kind == "clean":
        return reference, tone(keyed_text, base, rate), rate, None
    base += ["--jitter", "10"]
    noisy = base + ["--snr", str(snr)]
    if kind == "jitter":
        return reference, tone(keyed_text, noisy), RATE, None
    if kind == "fading":
        return reference, tone(keyed_text, noisy + ["--qsb", "6", "--qsb-depth", "15"]), RATE, None
    if kind == "flutter":
        return reference, tone(keyed_text, noisy + ["--qsb", "1", "--qsb-depth", "20"]), RATE, None
    if kind.startswith("second"):
        away = int(kind[len("second"):])
        other_pitch = pitch + away if pitch + away <= 1200 else pitch - away
        other = " ".join(sentence(rng, 45) for _ in range(3))
        weak = tone(spaces(rng.uniform(0, 10), 20) + other,
                    ["-w", str(rng.randint(15, 30)), "-f", str(other_pitch), "--seed",
                     str(seed + 1), "-v", "40", "--jitter", "10"])
        strong = tone(keyed_text, noisy)
        # morse-tone lowers a noisy tone's peak by 1 + 4k to leave room for
        # the noise: the weak station, 6 dB down, is scaled from the same.
        weak = (weak + bytes(len(strong)))[:len(strong)]
        return reference, mix([strong, weak], [1, 0.5 / (1 + 4 * noise_k(snr))]), RATE, None
    if kind == "moving":
        # The speed moves by 20 % and the pitch by 30 Hz, each up or down,
        # evenly from the start of the text to its end.
        script = program("morse-script", ["-w", str(wpm), "--jitter", "10", "--seed", str(seed)],
                         (keyed_text + "\n").encode()).decode().split("\n")[1]
        durations = [int(d) for d in script.replace("+", " +").replace("-", " -").split()]
        speed = 1 + rng.choice([-1, 1]) * 0.2
        total = sum(abs(d) for d in durations)
        scaled, at = [], 0
        for d in durations:
            factor = 1 / (1 + (speed - 1) * at / total)
            scaled.append(round(d * factor))
            at += abs(d)
        drift = rng.choice([-1, 1]) * 30
        peak = 0.4 * 32767 / (1 + 4 * noise_k(snr))
        return reference, keyed(scaled, lambda t: pitch + drift * t, peak, snr, seed), RATE, None
    if kind == "qso":
        # Two stations taking turns, 2 to 6 s between overs, pitches 50 to
        # 200 Hz apart, speeds 15 to 30 wpm, levels 10 dB apart, the weaker
        # at `snr` dB (the stronger 10 dB above it).
        other_pitch = pitch + rng.choice([-1, 1]) * rng.randint(50, 200)
        stations = [(pitch, rng.randint(15, 30), 1.0), (other_pitch, rng.randint(15, 30), 10 ** -0.5)]
        rng.shuffle(stations)
        overs = [sentence(rng, 45) for _ in range(4)]
        k = noise_k(snr)
        tracks = []
        silence = lambda s: bytes(2 * int(s * RATE))
        track = silence(rng.uniform(0, 10))
        for n, over in enumerate(overs):
            hz, speed, level = stations[n % 2]
            sound = tone(over, ["-w", str(speed), "-f", str(hz), "--seed", str(seed + n),
                                "-v", f"{40 * level:.3f}", "--jitter", "10"])
            track += sound + silence(rng.uniform(2, 6))
        # Noise alone from morse-tone: spaces keyed at the weaker's level.
        noise = tone(" " * (2 * len(track) // (2 * int(0.42 * RATE)) + 2),
                     ["-w", "20", "-v", f"{40 * 10 ** -0.5:.3f}", "--snr", str(snr), "--seed", str(seed)])
        assert len(noise) >= len(track)
        tracks = [track, noise]
        return " ".join(overs), mix(tracks, [1 / (1 + 4 * k), 1]), RATE, overs
    raise ValueError(kind)


def morse_text(sound, rate):
    args = [os.path.join(BIN, "morse-text"), "--rate", str(rate), "--bits", "16"]
    if ALL:
        args.append("--all")
    out = subprocess.run(args, input=sound, stdout=subprocess.PIPE,
                         check=True).stdout.decode("utf-8", "replace")
    if not ALL:
        return out
    # Every signal's words, in the order they were keyed.
    lines = [line.split(" ", 2) for line in out.splitlines()]
    return " ".join(w for _, _, w in sorted((l for l in lines if len(l) == 3), key=lambda l: float(l[0])))


def multimon(sound, rate):
    if rate != RATE:
        raw = ["-t", "raw", "-e", "signed-integer", "-b", "16", "-c", "1"]
        sound = subprocess.run(["sox", "-D"] + raw + ["-r", str(rate), "-"] + raw + ["-r", str(RATE), "-"],
                               input=sound, stdout=subprocess.PIPE, check=True).stdout
    sound += bytes(2 * 2 * RATE)  # two seconds more, so that its last word ends
    out = subprocess.run(["multimon-ng", "-q", "-c", "-a", "MORSE_CW", "-t", "raw", "-"],
                         input=sound, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    return out.decode("utf-8", "replace").replace("MORSE_CW: ", "")


def starts_a_line(over, decoded):
    """Whether a line of the output begins with the over's first word."""
    first = over.split()[0]
    return any(line.split()[:1] == [first] for line in decoded.lower().splitlines())


def one_text(job):
    kind, snr, wpm, rate, seed = job
    reference, sound, rate, overs = channel(kind, snr, wpm, rate, random.Random(seed))
    ours, theirs = morse_text(sound, rate), multimon(sound, rate)
    ref = normal(reference)
    led = sum(starts_a_line(o, ours) for o in overs) if overs else 0
    return (distance(ref, normal(ours)), distance(ref, normal(theirs)), len(ref), led,
            len(overs) if overs else 0)


ROWS = ([("clean", None, w, r) for r in (8000, 11025, 44100, 48000) for w in (5, 8, 13, 20, 30, 40, 60)]
        + [("jitter", s, 20, RATE) for s in (10, 0, -3, -6, -8, -10, -12)]
        + [("fading", 3, 20, RATE), ("flutter", 10, 20, RATE),
           ("second150", 6, 20, RATE), ("second250", 6, 20, RATE),
           ("moving", 0, 20, RATE), ("qso", 3, 20, RATE)])


def rows(texts, prefix, pool):
    print(f"{texts} texts a row; CER of morse-text (its worst text) and of multimon-ng")
    print(f"| {'channel':<10} | {'SNR (dB)':>8} | {'wpm':>4} | {'rate':>6} | {'morse-text':>10} "
          f"| {'worst':>6} | {'multimon-ng':>11} |")
    print(f"|{'-' * 12}|{'-' * 10}|{'-' * 6}|{'-' * 8}|{'-' * 12}|{'-' * 8}|{'-' * 13}|")
    for n, (kind, snr, wpm, rate) in enumerate(ROWS):
        if not kind.startswith(prefix):
            continue
        jobs = [(kind, snr, wpm, rate, 100000 * (n + 1) + t) for t in range(texts)]
        results = pool.map(one_text, jobs)
        total = sum(r[2] for r in results)
        ours = sum(r[0] for r in results) / total
        theirs = sum(r[1] for r in results) / total
        worst = max(r[0] / r[2] for r in results)
        label = "clean" if snr is None else f"{snr:+d}"
        extra = ""
        if kind == "qso":
            extra = f" ({sum(r[3] for r in results)} of {sum(r[4] for r in results)} overs start a line)"
        print(f"| {kind:<10} | {label:>8} | {wpm:>4} | {rate:>6} | {100 * ours:9.1f}% "
              f"| {100 * worst:5.1f}% | {100 * theirs:10.1f}% |{extra}", flush=True)


def cpu_of(args, data):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(args, input=data, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=False)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime


def figures():
    # Ten minutes of noise alone.
    noise = tone(" " * 2273, ["--snr", "0", "--seed", "5"])
    junk = normal(morse_text(noise, RATE)).replace(" ", "")
    print(f"noise alone, {len(noise) / 2 / RATE / 60:.0f} minutes: {len(junk)} characters")
    # An hour at 20 wpm, 10 % jitter, +10 dB: as WAV for morse-text, as raw
    # for multimon-ng; CPU time in one run, the median of three each.
    text = " ".join(sentence(random.Random(9), 12000).split())
    args = ["-w", "20", "--jitter", "10", "--snr", "10", "--seed", "3"]
    wav = tone(text, ["--wav"] + args)
    raw = tone(text, args)
    hour = len(raw) / 2 / RATE
    ours = sorted(cpu_of([os.path.join(BIN, "morse-text")], wav) for _ in range(3))[1]
    theirs = sorted(cpu_of(["multimon-ng", "-q", "-a", "MORSE_CW", "-t", "raw", "-"], raw)
                    for _ in range(3))[1]
    print(f"CPU on {hour / 60:.0f} minutes at {RATE}/s: morse-text {ours:.2f} s, "
          f"multimon-ng {theirs:.2f} s, ratio {ours / theirs:.1f}")
    path = "/tmp/morse-decode-hour.wav"
    with open(path, "wb") as f:
        f.write(wav)
    for repeat in (1, 10):
        # The header's data size is cut off by the repeats: read as a stream.
        cmd = (f"(cat {path}; for i in $(seq {repeat - 1}); do tail -c +45 {path}; done) | "
               f"/usr/bin/time -f %M {os.path.join(BIN, 'morse-text')} > /dev/null")
        out = subprocess.run(["bash", "-c", cmd], stderr=subprocess.PIPE,
                             check=True).stderr.decode().strip().splitlines()[-1]
        print(f"peak memory, {repeat * hour / 3600:.1f} hours of sound: {out} KiB")
    os.remove(path)


def main():
    texts = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    prefix = sys.argv[2] if len(sys.argv) > 2 else ""
    with multiprocessing.Pool(2) as pool:
        rows(texts, prefix, pool)
    if prefix in ("", "figures"):
        figures()


if __name__ == "__main__":
    main()
