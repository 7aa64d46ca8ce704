#!/usr/bin/env python3
# Makes the HUD's own images: the three crosshairs, the GUI cursor, the
# damage flash and the sheet of item icons, all 8-bit RGBA PNGs. Run from anywhere; the first argument may
# name another root directory.
import math
import os
import sys

import paint
import pngfile
from paint import box, capsule, circle, cut, flat, polygon, ring, shaded, union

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


# ---- the item icons ----------------------------------------------------------------------
#
# A 4 x 4 sheet of 64-texel cells; cell n lies in column n % 4, row n // 4:
# armour of kinds 0, 1, 2, health, the seven weapons, quad damage, the red,
# blue and neutral flags and the skull. Each is a figure of its own shape and
# colours with a dark outline, so that it reads over any floor and no two
# weapons look alike.

CELL = 64
INK = (14, 14, 18)
STEEL = (150, 156, 168)
DARKSTEEL = (78, 82, 94)
WOOD = (150, 92, 44)
SKIN = (228, 172, 128)


def armour(colour):
    plate = polygon([(12, 10), (52, 10), (52, 30), (32, 56), (12, 30)], 2)
    rim = cut(plate, polygon([(18, 16), (46, 16), (46, 29), (32, 49), (18, 29)]))
    return [(plate, shaded(colour, 1.25, 0.7, 8, 58)), (rim, shaded(tuple(min(255, v + 70) for v in colour), 1.1, 0.8, 8, 58)),
            (box(29, 18, 35, 46, 1), flat(tuple(min(255, v + 90) for v in colour)))]


def health():
    return [(box(10, 10, 54, 54, 8), shaded((240, 240, 236), 1.05, 0.85, 10, 54)),
            (box(27, 16, 37, 48, 1), flat((214, 30, 36))), (box(16, 27, 48, 37, 1), flat((214, 30, 36)))]


def fist():
    knuckles = [(circle(x, 22, 7), shaded(SKIN, 1.15, 0.95, 14, 30)) for x in (22, 31, 40, 49)]
    return ([(box(15, 21, 56, 46, 6), shaded(SKIN, 1.1, 0.8, 20, 46))] + knuckles +
            [(capsule(18, 36, 38, 36, 6), shaded((200, 140, 100), 1.1, 0.85, 30, 42)),
             (box(20, 45, 50, 57, 2), shaded((170, 40, 40), 1.2, 0.8, 45, 57))])


def shotgun():
    return [(polygon([(3, 27), (18, 21), (18, 34), (8, 45), (3, 43)], 1), shaded(WOOD, 1.2, 0.8, 20, 45)),
            (box(16, 19, 33, 34, 2), shaded(DARKSTEEL, 1.2, 0.8, 19, 34)),
            (box(30, 20, 61, 25, 1), shaded(STEEL, 1.2, 0.9, 20, 25)),
            (box(30, 26, 61, 31, 1), shaded(STEEL, 1.0, 0.8, 26, 31)),
            (box(36, 31, 52, 37, 2), shaded(WOOD, 1.2, 0.8, 31, 37))]


def chaingun():
    barrels = [(box(32, y, 61, y + 4, 1), shaded(STEEL, 1.2, 0.85, y, y + 4)) for y in (16, 22, 28)]
    return ([(box(12, 39, 22, 54, 2), shaded(DARKSTEEL, 1.1, 0.8, 39, 54)),
             (box(5, 12, 36, 39, 4), shaded(DARKSTEEL, 1.25, 0.75, 12, 39)),
             (box(5, 22, 36, 27, 0), flat((232, 128, 32)))] + barrels +
            [(box(46, 13, 51, 35, 1), shaded((200, 150, 60), 1.2, 0.8, 13, 35)),
             (circle(26, 47, 7), shaded((232, 128, 32), 1.2, 0.8, 40, 54))])


def rocketlauncher():
    return [(box(19, 32, 27, 49, 2), shaded(DARKSTEEL, 1.1, 0.8, 32, 49)),
            (box(13, 10, 23, 19, 1), shaded(DARKSTEEL, 1.2, 0.8, 10, 19)),
            (box(4, 17, 50, 35, 4), shaded((104, 124, 60), 1.3, 0.7, 17, 35)),
            (box(4, 17, 10, 35, 2), shaded((70, 84, 40), 1.2, 0.8, 17, 35)),
            (polygon([(49, 18), (55, 19), (61, 26), (55, 33), (49, 34)]), shaded((220, 44, 36), 1.25, 0.8, 18, 34))]


def rifle():
    return [(polygon([(2, 23), (13, 21), (13, 31), (5, 40), (2, 38)], 1), shaded((60, 70, 96), 1.2, 0.8, 21, 40)),
            (box(11, 21, 36, 31, 2), shaded((60, 70, 96), 1.25, 0.8, 21, 31)),
            (box(34, 23, 62, 26, 0.5), shaded(DARKSTEEL, 1.3, 0.9, 23, 26)),
            (box(24, 31, 30, 43, 1), shaded((60, 70, 96), 1.1, 0.8, 31, 43)),
            (box(16, 11, 38, 18, 2), shaded((40, 44, 56), 1.3, 0.8, 11, 18)),
            (circle(38, 14.5, 4), flat((90, 190, 240))),
            (box(45, 21, 48, 28, 0), flat((200, 170, 70)))]


def grenadelauncher():
    # a short wide barrel over a grooved revolving drum, a dark stock behind
    body = (150, 36, 36)
    grooves = [(box(x, 25, x + 2, 41, 0), flat((70, 16, 16))) for x in (23, 28, 33)]
    return ([(polygon([(3, 22), (15, 20), (15, 32), (6, 41), (3, 39)], 1), shaded(DARKSTEEL, 1.2, 0.8, 20, 41)),
             (box(13, 18, 42, 31, 2), shaded(body, 1.3, 0.75, 18, 31)),
             (box(19, 24, 39, 42, 3), shaded((120, 28, 28), 1.3, 0.7, 24, 42))] + grooves +
            [(box(40, 15, 60, 30, 2), shaded(body, 1.35, 0.75, 15, 30)),
             (box(56, 14, 61, 31, 1), shaded(STEEL, 1.2, 0.8, 14, 31)),
             (box(45, 15, 49, 30, 0), flat((90, 190, 70))),
             (box(12, 31, 18, 47, 2), shaded(DARKSTEEL, 1.1, 0.8, 31, 47))])


def pistol():
    grip = polygon([(20, 28), (31, 28), (28, 51), (15, 51)], 1)
    return [(grip, shaded((110, 70, 40), 1.2, 0.8, 28, 51)),
            (ring(34, 33, 5, 2.5), flat(DARKSTEEL)),
            (box(14, 16, 52, 28, 2), shaded((196, 200, 210), 1.25, 0.8, 16, 28)),
            (box(14, 16, 52, 19, 1), flat((230, 232, 238)))]


def quad():
    gem = polygon([(32, 6), (58, 32), (32, 58), (6, 32)], 1)
    dots = [(box(x, y, x + 8, y + 8, 1), flat((250, 230, 255))) for x in (23, 33) for y in (23, 33)]
    return [(gem, shaded((170, 60, 230), 1.3, 0.7, 6, 58))] + dots


def flag(colour):
    cloth = polygon([(19, 11), (54, 17), (46, 25), (55, 33), (19, 32)], 1)
    return [(capsule(15, 8, 15, 57, 2.5), shaded((190, 190, 196), 1.1, 0.8, 8, 57)), (cloth, shaded(colour, 1.25, 0.8, 11, 33))]


def skull():
    bone = (236, 230, 210)
    hole = (30, 24, 24)
    return [(circle(32, 27, 18), shaded(bone, 1.05, 0.85, 9, 45)), (box(21, 36, 43, 53, 4), shaded(bone, 1.0, 0.8, 36, 53)),
            (circle(25, 29, 5), flat(hole)), (circle(39, 29, 5), flat(hole)),
            (polygon([(32, 34), (35, 40), (29, 40)]), flat(hole)),
            (box(27, 46, 29, 53, 0), flat(hole)), (box(35, 46, 37, 53, 0), flat(hole))]


ICONS = [armour((60, 110, 230)), armour((60, 190, 80)), armour((235, 200, 40)), health(),
         fist(), shotgun(), chaingun(), rocketlauncher(), rifle(), grenadelauncher(), pistol(), quad(),
         flag((220, 40, 40)), flag((50, 90, 230)), flag((230, 230, 230)), skull()]


def items(x, y):
    layers = ICONS[(y // CELL) * 4 + x // CELL]
    return paint.figure(layers, 2.5, INK, x % CELL + 0.5, y % CELL + 0.5)


def main():
    writepng("data/crosshair.png", SIZE, SIZE, cross)
    writepng("data/teammate.png", SIZE, SIZE, cross)
    writepng("data/hit.png", SIZE, SIZE, hitcross)
    writepng("data/guicursor.png", SIZE, SIZE, cursor)
    writepng("packages/hud/damage.png", 64, 64, damage)
    writepng("packages/hud/items.png", 4 * CELL, 4 * CELL, items)


main()
