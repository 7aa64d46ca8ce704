#!/usr/bin/env python3
# Makes the mode radar's own images under packages/hud/: the frame, the
# small blips, the flag blips and the team mates' arrows, all flat-colour
# 8-bit RGBA PNGs. Run from anywhere; the first argument may name another
# root directory.
import math
import os
import sys

import pngfile

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def writepng(path, size, pixel):
    """Writes a size x size RGBA PNG under the root."""
    pngfile.writepng(os.path.join(ROOT, path), size, size, pixel)

CLEAR = (0, 0, 0, 0)
BLUE = (48, 96, 255, 255)
RED = (255, 48, 48, 255)
GREY = (160, 160, 160, 255)
NEUTRAL = (255, 224, 96, 255)
FRAME = (200, 200, 200, 255)
POLE = (240, 240, 240, 255)


def frame(x, y):
    # the disc covers 450 of the frame's 486 units: a ring outside it
    r = math.hypot(x + 0.5 - 32, y + 0.5 - 32)
    return FRAME if 450 / 486 * 32 <= r <= 32 else CLEAR


def dot(colour):
    return lambda x, y: colour if math.hypot(x + 0.5 - 8, y + 0.5 - 8) <= 7 else CLEAR


def flag(colour):
    # the pole's foot at (3, 29): where the radar puts the flag's point
    def pixel(x, y):
        if x == 3 and 2 <= y <= 29:
            return POLE
        if 4 <= x <= 20 and 2 <= y <= 12:
            return colour
        return CLEAR
    return pixel


def arrow(colour, alive):
    # points to the image's right, which the radar turns to the player's yaw
    def pixel(x, y):
        inside = x >= 6 and abs(y + 0.5 - 16) <= (26 - x) * 0.55
        if not inside:
            return CLEAR
        if alive:
            return colour
        return colour if (x + y) % 4 < 2 else CLEAR
    return pixel


def skull(colour):
    # a round head with two dark eyes, for the skull carriers
    def pixel(x, y):
        if math.hypot(x + 0.5 - 8, y + 0.5 - 7) > 6.5 and not (4 <= x <= 11 and 10 <= y <= 14):
            return CLEAR
        if (x in (5, 6) or x in (9, 10)) and y in (6, 7):
            return (0, 0, 0, 255)
        return colour
    return pixel


def main():
    writepng("packages/hud/radar.png", 64, frame)
    for name, colour in (("blue", BLUE), ("red", RED), ("grey", GREY), ("neutral", NEUTRAL)):
        writepng("packages/hud/blip_%s.png" % name, 16, dot(colour))
    for name, colour in (("blue", BLUE), ("red", RED), ("neutral", NEUTRAL)):
        writepng("packages/hud/blip_%s_flag.png" % name, 32, flag(colour))
    for name, colour in (("blue", BLUE), ("red", RED)):
        writepng("packages/hud/blip_%s_alive.png" % name, 32, arrow(colour, True))
        writepng("packages/hud/blip_%s_dead.png" % name, 32, arrow(colour, False))
        writepng("packages/hud/blip_%s_skull.png" % name, 16, skull(colour))


main()
