"""Character error rate for the decoding benchmarks: edits over the
reference's characters, case folded and white-space runs counted as one
space."""
import re


def normal(text):
    return re.sub(r"\s+", " ", text.lower()).strip()


def distance(a, b):
    previous = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        current = [i]
        for j, cb in enumerate(b, 1):
            current.append(min(previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (ca != cb)))
        previous = current
    return previous[-1]


def cer(reference, decoded):
    ref, dec = normal(reference), normal(decoded)
    return distance(ref, dec) / max(1, len(ref))
