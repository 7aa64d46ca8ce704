#!/usr/bin/env python3
# Makes the 32 frames of the underwater light pattern, packages/caustics/
# caust00.png .. caust31.png: 8-bit greyscale PNGs of 64 x 64 that tile in x
# and y and loop in time (frame 31 runs into frame 0). Bright thin ridges
# on a dark ground, as light focused by waves. Run from anywhere; the first
# argument may name another root directory.
import math
import os
import sys

import pngfile

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
SIZE = 64
FRAMES = 32


def writegreypng(path, size, pixel):
    """Writes a size x size greyscale PNG under the root."""
    pngfile.writegreypng(os.path.join(ROOT, path), size, size, pixel)

# Wave vectors in whole periods per tile, so the pattern tiles; each wave
# turns a whole number of times per loop, so the animation loops.
WAVES = [((1, 0), 1), ((0, 1), -1), ((1, 1), 2), ((1, -1), -2), ((2, 1), 1), ((-1, 2), 3)]


def frame(t):
    phase = 2 * math.pi * t / FRAMES

    def pixel(x, y):
        u, v = 2 * math.pi * x / SIZE, 2 * math.pi * y / SIZE
        s = sum(math.sin(k[0] * u + k[1] * v + w * phase) for k, w in WAVES) / len(WAVES)
        # ridges where the waves cancel: 1 - |s|, sharpened
        ridge = (1 - min(1.0, abs(s) * 2.5)) ** 3
        return int(round(40 + 215 * ridge))

    return pixel


for i in range(FRAMES):
    writegreypng("packages/caustics/caust%02d.png" % i, SIZE, frame(i))
