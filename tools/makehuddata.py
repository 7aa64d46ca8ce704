#!/usr/bin/env python3
# Makes the HUD's own images: the three crosshairs, the GUI cursor and the
# damage flash, all 8-bit RGBA PNGs. Run from anywhere; the first argument may
# name another root directory.
import math
import os
import sys

import pngfile

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def writepng(path, width, height, pixel):
    """Writes an 8-bit RGBA PNG under the root."""
    pngfile.writepng(os.path.join(ROOT, path), width, height, pixel)

WHITE = (255, 255, 255, 255)
BLACK = (0, 0, 0, 255)
CLEAR = (0, 0, 0, 0)
SIZE = 32


def cross(x, y):
    # arms four texels thick that reach the image's edges, with a gap at the
    # centre: the drawn crosshair spans its whole square
    mid = SIZE // 2
    onarm = (mid - 2 <= x <= mid + 1) or (mid - 2 <= y <= mid + 1)
    gap = abs(x + 0.5 - mid) < 5 and abs(y + 0.5 - mid) < 5
    return WHITE if onarm and not gap else CLEAR


def hitcross(x, y):
    # the plain cross inside a ring
    mid = SIZE / 2
    r = math.hypot(x + 0.5 - mid, y + 0.5 - mid)
    if 9 <= r <= 11:
        return WHITE
    return cross(x, y)


def cursor(x, y):
    # an arrow pointing up and left from the image's top-left corner
    if y >= 24 or x > y:
        return CLEAR
    if x == 0 or x == y or y == 23:
        return BLACK
    return WHITE


def damage(x, y):
    # red, stronger towards the edges; premultiplied for its (one, one minus
    # source alpha) blend
    size = 64
    d = math.hypot(x + 0.5 - size / 2, y + 0.5 - size / 2) / (size / 2 * math.sqrt(2))
    a = 0.5 + 0.5 * min(d, 1.0)
    return (int(255 * a + 0.5), 0, 0, int(255 * a + 0.5))


def main():
    writepng("data/crosshair.png", SIZE, SIZE, cross)
    writepng("data/teammate.png", SIZE, SIZE, cross)
    writepng("data/hit.png", SIZE, SIZE, hitcross)
    writepng("data/guicursor.png", SIZE, SIZE, cursor)
    writepng("packages/hud/damage.png", 64, 64, damage)


main()
