#!/usr/bin/env python3
"""Writes the golden sound files of morse-tone from the rules of the sound,
independently of the program's code: the options, the dot and spacing units,
the reader, the code table and the voice, each single-precision step rounded
to a 32-bit float as the rules say.

Usage: make_golden.py          write every file in CASES next to this script
       make_golden.py --check  compare them with the files there; exit 1 on
                               any difference

Run by hand when a case is added; the tests only read the files.
"""
import math
import os
import struct
import sys

# (file, arguments, input text). tone_test.cpp runs the same cases.
CASES = [
    ("e.raw", [], b"e\n"),
    ("paris-lowrez-w100.raw", ["-lowrez", "-w", "100"], b"Paris 73 *sk*\n"),
    ("et-lowrez-ss-capped.raw", ["-lowrez", "-ss", "-v", "100", "-f", "3000"], b"e t"),
    ("cq-f1234-v33-sx.raw", ["-f:1234", "-vol:33", "-sx"], b"cq =\n"),
    # One sample of this dash (n = 871) rounds to another byte when the last
    # step (amplitude x y + bias) is done in double instead of single precision.
    ("t-f700-v18-w100.raw", ["-f", "700", "-v", "18", "-w", "100"], b"t"),
]


def f32(x):
    """x rounded to the nearest 32-bit float."""
    return struct.unpack("f", struct.pack("f", x))[0]


def trunc(x):
    return int(x)  # toward zero


def read_option_value(text, low, high):
    """atoi of at most the first five characters, clamped."""
    text = text[:5]
    i = 0
    while i < len(text) and text[i] in " \t\n\v\f\r":
        i += 1
    sign = 1
    if i < len(text) and text[i] in "+-":
        sign = -1 if text[i] == "-" else 1
        i += 1
    digits = ""
    while i < len(text) and text[i].isdigit():
        digits += text[i]
        i += 1
    value = sign * int(digits) if digits else 0
    return max(low, min(high, value))


# The options that set a value, in the order they are tried: name, where the
# value is ("rest" of the argument or the "next" one), setting, range.
VALUE_OPTIONS = [
    ("-f:", "rest", "pitch", 40, 3200),
    ("-f", "next", "pitch", 40, 3200),
    ("-vol:", "rest", "volume", 0, 100),
    ("-v", "next", "volume", 0, 100),
    ("-w", "next", "wpm", 5, 100),
    ("-F", "next", "farnsworth", 5, 100),
]
PRESETS = {"-ss": (5, 15), "-sm": (12, 18), "-sf": (18, 18), "-sx": (20, 20)}


def scan(args):
    s = {"wpm": 0, "farnsworth": 0, "rate": 44100, "pitch": 800, "volume": 70}
    i = 0
    while i < len(args):
        a = args[i]
        option = next((o for o in VALUE_OPTIONS if a.startswith(o[0])), None)
        if a[:3] in PRESETS:
            s["wpm"], s["farnsworth"] = PRESETS[a[:3]]
        elif option:
            name, where, key, low, high = option
            if where == "next":
                i += 1
            value = a[len(name):] if where == "rest" else args[i] if i < len(args) else None
            if value is not None:
                s[key] = read_option_value(value, low, high)
                if key == "wpm" and s["farnsworth"] == 0:
                    s["farnsworth"] = s["wpm"]
        elif a.startswith("-lowrez"):
            s["rate"] = 8000
        i += 1
    s["farnsworth"] = s["farnsworth"] or 18
    s["wpm"] = s["wpm"] or 18
    return s


def units(s):
    """The dot and spacing units in samples: the base in double, rounded
    to float, divided by the speed in float, truncated."""
    base = f32(s["rate"] / 1000.0 * 1200.0)

    def unit(speed):
        return trunc(f32(base / f32(speed)))

    dot = unit(s["farnsworth"])
    wpm = max(5, s["wpm"])
    if wpm >= s["farnsworth"]:
        return dot, dot
    return dot, (unit(wpm) * 50 - dot * 36) // 14  # positive: // truncates


ALPHABET = b".,:?-/=@!0123456789abcdefghijklmnopqrstuvwxyz"
CODE_BYTES = [
    0xCD, 0xD2, 0xC7, 0xD4, 0xC9, 0xB7, 0xAD, 0xCB, 0xCB,
    0xA5, 0xA4, 0xA3, 0xA2, 0xA1, 0xA0, 0xA9, 0xA8, 0xA7, 0xA6,
    0x44, 0x89, 0x8E, 0x69, 0x20, 0x8C, 0x68, 0x80, 0x40, 0x84, 0x6E,
    0x99, 0x45, 0x49, 0x65, 0x91, 0x9E, 0x6D, 0x60, 0x25, 0x63, 0x82,
    0x64, 0x93, 0x90, 0x88,
]
PATTERN = ".....-----....-.-.--..--..-...--.- "


class Voice:
    def __init__(self, pitch, amplitude, bias, rate):
        self.rate = rate
        self.amplitude = amplitude
        self.bias = bias
        self.attack = self.release = self.ms_to_samples(10)
        f = min(pitch, rate // 4)
        self.freq_ratio = f32(f32(f) / f32(rate))
        self.release_left = self.release_pos = self.phase = 0
        self.out = bytearray()

    def ms_to_samples(self, ms):
        return trunc(f32(f32(self.rate) / 1000.0 * f32(ms)))

    def sample(self, n, env):
        x = f32(n) * 6.28 * self.freq_ratio
        y = f32(env * math.sin(x))
        value = f32(f32(f32(self.amplitude) * y) + f32(self.bias))
        return trunc(value) & 0xFF

    def tone(self, count):
        m = min(self.attack, count)
        for i in range(m + 1):
            env = f32(0.5 - 0.5 * math.cos(i * 3.14159 / self.attack))
            self.out.append(self.sample(i, env))
        for n in range(m + 1, count + 2):
            self.out.append(self.sample(n, 1.0))
        self.release_left, self.release_pos, self.phase = self.release, 0, count + 2

    def silence(self, count):
        for _ in range(count):
            if self.release_left:
                env = f32(0.5 + 0.5 * math.cos(self.release_pos * 3.14159 / self.release))
                self.out.append(self.sample(self.phase, env))
                self.phase += 1
                self.release_left -= 1
                self.release_pos -= 1
            else:
                self.out.append(self.bias & 0xFF)


def sound(args, text):
    s = scan(args)
    dot, gap = units(s)
    v = Voice(s["pitch"], s["volume"] * 127 // 100, 128, s["rate"])

    def element(length):
        v.tone(length)
        v.silence(dot)

    joined = False
    for c in text:
        if c == ord("*"):
            joined = not joined
            if not joined:
                v.silence(2 * gap)
        elif c in b" \t\n\v\f\r":
            v.silence(4 * gap)
        else:
            c = ord(chr(c).lower()) if 65 <= c <= 90 else c
            pos = ALPHABET.find(bytes([c]))
            if pos >= 0 and CODE_BYTES[pos] != 0xFF:
                code = CODE_BYTES[pos]
                for mark in PATTERN[code & 0x1F:(code & 0x1F) + (code >> 5)]:
                    element(dot if mark == "." else 3 * dot)
            if not joined:
                v.silence(2 * gap)
    return bytes(v.out)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    check = sys.argv[1:] == ["--check"]
    differ = 0
    for name, args, text in CASES:
        made = sound(args, text)
        path = os.path.join(here, name)
        if check:
            with open(path, "rb") as f:
                same = f.read() == made
            print(f"{name}: {'same' if same else 'DIFFERS'} ({len(made)} bytes)")
            differ += not same
        else:
            with open(path, "wb") as f:
                f.write(made)
            print(f"{name}: {len(made)} bytes")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
