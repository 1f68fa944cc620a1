#!/usr/bin/env python3
"""Writes English-like text of a given size to standard output.

The words, punctuation and line breaks come from a fixed-seed linear
congruential generator, so the same size always gives the same bytes.
Usage: make_text.py BYTES
"""
import sys

WORDS = (
    "the of and to a in is it you that he was for on are with as I his they be at one "
    "have this from or had by hot word but what some we can out other were all there "
    "when up use your how said an each she which do their time if will way about many "
    "then them write would like so these her long make thing see him two has look more "
    "day could go come did number sound no most people my over know water than call "
    "first who may down side been now find any new work part take get place made live "
    "where after back little only round man year came show every good me give our under "
    "name very through just form sentence great think say help low line differ turn "
    "cause much mean before move right boy old too same tell does set three want air "
    "well also play small end put home read hand port large spell add even land here "
    "must big high such follow act why ask men change went light kind off need house "
    "picture try us again animal point mother world near build self earth father 1984 "
    "73 2026 QRZ CQ Morse Paris London"
).split()
PUNCT = [",", ".", "?", ":", "-", "/", "", "", "", "", "", "", "", "", "", ""]


def main():
    size = int(sys.argv[1])
    state = 20261216
    out = bytearray()
    line = 0
    while len(out) < size:
        state = (state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        r = state >> 33
        word = WORDS[r % len(WORDS)] + PUNCT[(r >> 12) % len(PUNCT)]
        if (r >> 20) % 11 == 0:
            word = word.capitalize()
        if line + len(word) + 1 > 72:
            out += b"\n"
            line = 0
        elif line:
            out += b" "
            line += 1
        out += word.encode()
        line += len(word)
    sys.stdout.buffer.write(bytes(out[:size - 1]) + b"\n")


if __name__ == "__main__":
    main()
