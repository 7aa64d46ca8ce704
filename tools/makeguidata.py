#!/usr/bin/env python3
# Makes the user interface's own images: the default font (a pixel font drawn
# here, glyph by glyph) with its definition file, the GUI skin, the slider and
# overlay images, the icons, and the title pictures (the logo with the game's
# name and the background behind the menus and loading screens). Run from anywhere; the first argument may name
# another root directory.
import os
import subprocess
import sys
import tempfile

import math

import paint
import pngfile

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")

# ---- the font ---------------------------------------------------------------------------
#
# Every glyph is a grid of 5 x 9 cells ('#' ink): rows 0-6 hold capitals and
# digits, rows 7-8 the descenders. One cell is PIXEL font units (texels). A
# line is LINEH units high: one blank cell row above the grid.

PIXEL = 4
LINEH = 40
SPACEW = 16

GLYPHS = {
    '!': ["..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."],
    '"': [".#.#.", ".#.#.", ".#.#."],
    '#': [".#.#.", ".#.#.", "#####", ".#.#.", "#####", ".#.#.", ".#.#."],
    '$': ["..#..", ".####", "#.#..", ".###.", "..#.#", "####.", "..#.."],
    '%': ["##...", "##..#", "...#.", "..#..", ".#...", "#..##", "...##"],
    '&': [".##..", "#..#.", "#.#..", ".#...", "#.#.#", "#..#.", ".##.#"],
    "'": ["..#..", "..#..", ".#..."],
    '(': ["...#.", "..#..", ".#...", ".#...", ".#...", "..#..", "...#."],
    ')': [".#...", "..#..", "...#.", "...#.", "...#.", "..#..", ".#..."],
    '*': [".....", "..#..", "#.#.#", ".###.", "#.#.#", "..#..", "....."],
    '+': [".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."],
    ',': [".....", ".....", ".....", ".....", ".....", "..#..", "..#..", ".#..."],
    '-': [".....", ".....", ".....", "#####", ".....", ".....", "....."],
    '.': [".....", ".....", ".....", ".....", ".....", ".....", "..#.."],
    '/': [".....", "....#", "...#.", "..#..", ".#...", "#....", "....."],
    '0': [".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."],
    '1': ["..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."],
    '2': [".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"],
    '3': ["#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."],
    '4': ["...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."],
    '5': ["#####", "#....", "####.", "....#", "....#", "#...#", ".###."],
    '6': ["..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."],
    '7': ["#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."],
    '8': [".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."],
    '9': [".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."],
    ':': [".....", ".....", "..#..", ".....", ".....", "..#..", "....."],
    ';': [".....", ".....", "..#..", ".....", ".....", "..#..", "..#..", ".#..."],
    '<': ["...#.", "..#..", ".#...", "#....", ".#...", "..#..", "...#."],
    '=': [".....", ".....", "#####", ".....", "#####", ".....", "....."],
    '>': [".#...", "..#..", "...#.", "....#", "...#.", "..#..", ".#..."],
    '?': [".###.", "#...#", "....#", "..##.", "..##.", ".....", "..##."],
    '@': [".###.", "#...#", "....#", ".##.#", "#.#.#", "#.#.#", ".###."],
    'A': [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    'B': ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    'C': [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    'D': ["###..", "#..#.", "#...#", "#...#", "#...#", "#..#.", "###.."],
    'E': ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    'F': ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    'G': [".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"],
    'H': ["#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    'I': [".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    'J': ["..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."],
    'K': ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    'L': ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    'M': ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    'N': ["#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"],
    'O': [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    'P': ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    'Q': [".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"],
    'R': ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    'S': [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    'T': ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    'U': ["#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    'V': ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    'W': ["#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."],
    'X': ["#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"],
    'Y': ["#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."],
    'Z': ["#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"],
    '[': [".###.", ".#...", ".#...", ".#...", ".#...", ".#...", ".###."],
    '\\': [".....", "#....", ".#...", "..#..", "...#.", "....#", "....."],
    ']': [".###.", "...#.", "...#.", "...#.", "...#.", "...#.", ".###."],
    '^': ["..#..", ".#.#.", "#...#"],
    '_': [".....", ".....", ".....", ".....", ".....", ".....", ".....", "#####"],
    '`': [".#...", "..#.."],
    'a': [".....", ".....", ".###.", "....#", ".####", "#...#", ".####"],
    'b': ["#....", "#....", "#.##.", "##..#", "#...#", "#...#", "####."],
    'c': [".....", ".....", ".###.", "#....", "#....", "#...#", ".###."],
    'd': ["....#", "....#", ".##.#", "#..##", "#...#", "#...#", ".####"],
    'e': [".....", ".....", ".###.", "#...#", "#####", "#....", ".###."],
    'f': ["..##.", ".#..#", ".#...", "###..", ".#...", ".#...", ".#..."],
    'g': [".....", ".....", ".####", "#...#", "#...#", ".####", "....#", "....#", ".###."],
    'h': ["#....", "#....", "#.##.", "##..#", "#...#", "#...#", "#...#"],
    'i': ["..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."],
    'j': ["...#.", ".....", "..##.", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."],
    'k': ["#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#."],
    'l': [".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    'm': [".....", ".....", "##.#.", "#.#.#", "#.#.#", "#...#", "#...#"],
    'n': [".....", ".....", "#.##.", "##..#", "#...#", "#...#", "#...#"],
    'o': [".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."],
    'p': [".....", ".....", "####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    'q': [".....", ".....", ".####", "#...#", "#...#", ".####", "....#", "....#", "....#"],
    'r': [".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."],
    's': [".....", ".....", ".####", "#....", ".###.", "....#", "####."],
    't': [".#...", ".#...", "###..", ".#...", ".#...", ".#..#", "..##."],
    'u': [".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#"],
    'v': [".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    'w': [".....", ".....", "#...#", "#...#", "#.#.#", "#.#.#", ".#.#."],
    'x': [".....", ".....", "#...#", ".#.#.", "..#..", ".#.#.", "#...#"],
    'y': [".....", ".....", "#...#", "#...#", "#...#", ".####", "....#", "....#", ".###."],
    'z': [".....", ".....", "#####", "...#.", "..#..", ".#...", "#####"],
    '{': ["...##", "..#..", "..#..", ".#...", "..#..", "..#..", "...##"],
    '|': None,  # a bar the full line high, drawn below
    '}': ["##...", "..#..", "..#..", "...#.", "..#..", "..#..", "##..."],
    '~': [".....", ".....", ".#...", "#.#.#", "...#.", ".....", "....."],
}

# Glyph slots on the page: 16 per row, each roomy enough for any glyph.
SLOTW, SLOTH, PERROW = 32, 48, 16
PAGEW, PAGEH = 512, 512


def glyphbox(rows):
    """The inked cells' bounding box (left, top, right, bottom) in cells, exclusive."""
    cells = [(x, y) for y, row in enumerate(rows) for x, c in enumerate(row) if c == '#']
    xs = [x for x, _ in cells]
    ys = [y for _, y in cells]
    return min(xs), min(ys), max(xs) + 1, max(ys) + 1


def makefont():
    ink = set()
    lines = ["// The default font, a pixel font of the project's own on data/font.png (written by tools/makeguidata.py).",
             'font "default" "data/font.png" %d %d' % (SPACEW, LINEH)]
    for i, code in enumerate(range(33, 127)):
        c = chr(code)
        sx, sy = (i % PERROW) * SLOTW, (i // PERROW) * SLOTH
        rows = GLYPHS[c]
        if rows is None:
            # the bar: one cell wide and the whole line high, ending where
            # the pen ends, so that it marks a text's edges exactly
            w, h = PIXEL, LINEH
            for y in range(h):
                for x in range(w):
                    ink.add((sx + x, sy + y))
            lines.append("fontchar %d %d %d %d 0 0 %d" % (sx, sy, w, h, w))
            continue
        l, t, r, b = glyphbox(rows)
        for y, row in enumerate(rows):
            for x, cell in enumerate(row):
                if cell != '#':
                    continue
                for py in range(PIXEL):
                    for px in range(PIXEL):
                        ink.add((sx + (x - l) * PIXEL + px, sy + (y - t) * PIXEL + py))
        w, h = (r - l) * PIXEL, (b - t) * PIXEL
        offx, offy = l * PIXEL, PIXEL + t * PIXEL
        # the advance keeps one cell of room after the ink
        lines.append("fontchar %d %d %d %d %d %d %d" % (sx, sy, w, h, offx, offy, offx + w + PIXEL))
    pngfile.writepng(os.path.join(ROOT, "data/font.png"), PAGEW, PAGEH,
             lambda x, y: (255, 255, 255, 255) if (x, y) in ink else (255, 255, 255, 0))
    # the mode radar's digit fonts (tools/makemodedata.py) live in a file of their own
    lines.append('exec "data/digitfonts.cfg"')
    with open(os.path.join(ROOT, "data/font.cfg"), "w") as f:
        f.write("\n".join(lines) + "\n")


# ---- the skin ---------------------------------------------------------------------------
#
# 256 x 128 texels; the GUI cuts it at these columns and rows into the body,
# the tab bar piece and the two kinds of tab header.
SKINX = [0, 11, 23, 37, 105, 119, 137, 151, 215, 229, 246, 256]
SKINY = [0, 7, 21, 34, 43, 48, 56, 104, 111, 117, 128]
EDGE = (150, 170, 210, 255)
FILL = (20, 30, 60, 210)
TABFILL = (40, 60, 110, 230)
DIMFILL = (25, 30, 45, 200)
NONE = (0, 0, 0, 0)


def framed(x, y, x1, y1, x2, y2, fill, open_bottom=False):
    """fill inside (x1, y1)..(x2, y2) with a 3-texel edge; None outside."""
    if not (x1 <= x < x2 and y1 <= y < y2):
        return None
    if x < x1 + 3 or x >= x2 - 3 or y < y1 + 3 or (y >= y2 - 3 and not open_bottom):
        return EDGE
    return fill


def skinpixel(x, y):
    X, Y = SKINX, SKINY
    # the body, from the row under the tab headers down
    p = framed(x, y, X[1], Y[5], X[10], Y[9], FILL)
    if p:
        return p
    # the headers end on the body's top edge, open towards it
    p = framed(x, y, X[2], Y[1], X[5], Y[5], TABFILL, True)
    if p:
        return p
    p = framed(x, y, X[6], Y[1], X[9], Y[5], DIMFILL, True)
    if p:
        return p
    # the tab bar piece: the body's top edge alone
    if X[5] <= x < X[6] and Y[5] - 3 <= y < Y[5]:
        return EDGE
    return NONE


def sliderpixel(x, y):
    # a vertical bar, brighter in its middle
    d = abs(x - 7.5) / 8.0
    v = int(230 - 150 * d)
    return (v, v, min(255, v + 25), 255 if d < 0.9 else 0)


def overlaypixel(x, y):
    edge = x < 3 or y < 3 or x >= 61 or y >= 61
    return EDGE if edge else NONE


def iconpixel(kind):
    def pixel(x, y):
        cx, cy = x - 31.5, y - 31.5
        r = (cx * cx + cy * cy) ** 0.5
        back = (40, 50, 80, 255)
        ink = (230, 230, 240, 255)
        if kind.startswith("radio"):
            if 22 <= r < 28:
                return ink
            if kind == "radio_on" and r < 14:
                return ink
            return back
        if kind.startswith("checkbox"):
            box = max(abs(cx), abs(cy))
            if 22 <= box < 28:
                return ink
            if kind == "checkbox_on" and box < 18 and (abs(cx - cy) < 4 or abs(cx + cy) < 4):
                return ink
            return back
        if kind == "menu":
            return ink if abs(cx) < 22 and int(y) % 16 in range(10, 16) and 8 <= y < 56 else back
        if kind == "action":
            # a triangle pointing right
            return ink if -20 <= cx <= 20 and abs(cy) <= (20 - cx) / 2 + 2 else back
        # info: a dot above a bar
        if (cx * cx + (cy + 16) ** 2) ** 0.5 < 6 or (abs(cx) < 5 and -4 <= cy <= 24):
            return ink
        return back
    return pixel


def writejpg(path, size, pixel):
    with tempfile.TemporaryDirectory() as tmp:
        png = os.path.join(tmp, "icon.png")
        pngfile.writepng(png, size, size, pixel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        subprocess.run(["convert", png, "-background", "black", "-flatten", "-quality", "92", path], check=True)


# ---- the title pictures ------------------------------------------------------------------
#
# The logo spells the game's name in the font's own glyphs, each ink cell a
# bevelled block, molten orange at the top to deep red below, in a dark
# outline with a soft shadow; it is drawn twice as wide as high. The
# background is a tiling plate of dark blue steel with rivets; its detail
# layer a faint tiling haze, and the decal a dim emblem scattered over it.
# The loading screens' progress frame is a steel bar with a dark slot, the
# bar that fills it molten orange like the logo.

TITLE = [("VOSK 2", 0.19, 0.06), ("KELVORANDIX", 0.085, 0.42)]


def logopixel(width):
    height = width // 2
    lines = []
    for text, cellfrac, top in TITLE:
        cell = width * cellfrac / 7 * 1.6 / 2
        cells = {}
        col = 0
        for c in text:
            if c != " ":
                rows = GLYPHS[c]
                for y, row in enumerate(rows):
                    for x, ink in enumerate(row):
                        if ink == "#":
                            cells[(col + x, y)] = True
            col += 6
        across = col - 1
        left = (width - across * cell) / 2
        lines.append((cells, cell, left, top * height))

    def inkdistance(px, py):
        """Signed distance to the nearest line's ink cells, in texels, and how deep inside."""
        best = 1e9
        for cells, cell, left, top in lines:
            gx, gy = (px - left) / cell, (py - top) / cell
            ix, iy = math.floor(gx), math.floor(gy)
            if ix < -3 or iy < -3 or iy > 10:
                continue
            if (ix, iy) in cells:
                # inside: the way to the nearest empty neighbour
                fx, fy = gx - ix, gy - iy
                d = []
                for dx, dy, edge in ((-1, 0, fx), (1, 0, 1 - fx), (0, -1, fy), (0, 1, 1 - fy)):
                    if (ix + dx, iy + dy) not in cells:
                        d.append(edge)
                best = min(best, -(min(d) if d else 1.0) * cell)
            else:
                for dy in (-1, 0, 1):
                    for dx in (-1, 0, 1):
                        if (ix + dx, iy + dy) in cells:
                            qx = max(ix + dx - gx, 0, gx - (ix + dx + 1))
                            qy = max(iy + dy - gy, 0, gy - (iy + dy + 1))
                            best = min(best, math.hypot(qx, qy) * cell)
        return best

    outline = width / 170
    shadow = width / 110

    def pixel(x, y):
        px, py = x + 0.5, y + 0.5
        d = inkdistance(px, py)
        if d < 0:
            depth = min(-d / (width / 90), 1.0)
            k = py / height
            # molten: yellow-orange on top, deep red below; the bevel's
            # outer band lighter on the upper side
            base = (255 - 40 * k, 190 - 150 * k, 40 - 20 * k)
            light = 1.0 + 0.35 * (1 - depth)
            c = tuple(int(paint.clamp(v * (0.8 + 0.2 * depth) * light, 0, 255)) for v in base)
            return c + (255,)
        if d < outline:
            return (24, 10, 8, int(255 * paint.clamp(outline - d + 0.5) ** 0.5))
        # the shadow falls down and right
        sd = inkdistance(px - shadow * 0.6, py - shadow)
        if sd < shadow:
            return (0, 0, 0, int(140 * paint.clamp(1 - sd / shadow)))
        return (0, 0, 0, 0)
    return pixel


def backgroundpixel(x, y):
    size = 256
    n = paint.fractal(x, y, size, 8, 11, 3)
    # plates of 128 texels with a bevelled seam and rivets at their corners
    u, v = x % 128, y % 128
    seam = min(u, v, 127 - u, 127 - v)
    shade = 0.75 + 0.5 * n
    if seam < 2:
        shade *= 0.45
    elif seam < 4:
        shade *= 1.25 if (u < 4 or v < 4) else 0.8
    for cx in (10, 117):
        for cy in (10, 117):
            r = math.hypot(u + 0.5 - cx, v + 0.5 - cy)
            if r < 4:
                shade *= 1.35 - 0.12 * r
    c = (36 * shade, 48 * shade, 78 * shade)
    return tuple(int(paint.clamp(q, 0, 255)) for q in c) + (255,)


def detailpixel(x, y):
    # a faint blue-white haze, alpha only
    n = paint.fractal(x, y, 256, 4, 23, 2)
    return (150, 180, 255, int(60 * paint.clamp((n - 0.35) * 2)))


def decalpixel(x, y):
    # a dim ring with a V inside it, light on dark
    size = 128
    cx = cy = size / 2
    sigil = paint.union(paint.ring(cx, cy, 50, 7),
                        paint.capsule(34, 38, 64, 92, 6), paint.capsule(94, 38, 64, 92, 6))
    d = sigil(x + 0.5, y + 0.5)
    a = paint.clamp(0.5 - d)
    glow = paint.clamp(1 - (d + 0.5) / 8) * 0.4 if d > 0 else 0
    return (120, 170, 255, int(255 * max(a * 0.35, glow * 0.35)))


def framepixel(x, y):
    # 512 x 64, of which the screen shows 511 x 52: the slot, where the bar
    # runs, lies at 17..494 x 16..36
    px, py = x + 0.5, y + 0.5
    outer = paint.box(1, 1, 510, 51, 10)(px, py)
    slot = paint.box(15, 14, 496, 38, 5)(px, py)
    if outer > 0.5:
        return (10, 12, 20, 0)
    a = int(255 * paint.clamp(0.5 - outer))
    if outer > -3:
        return (150, 170, 210, a)
    if slot < -1:
        return (8, 10, 18, 255)
    if slot < 1.5:
        return (150, 170, 210, 255)
    k = py / 52
    return (int(60 - 25 * k), int(72 - 28 * k), int(104 - 40 * k), 255)


def barpixel(x, y):
    # 128 x 32, the screen shows its top 20 rows: the left cap (x 0..27),
    # the middle (28..91, stretched to the bar's length, so the same in every
    # column) and the right cap (92..119)
    if y >= 20 or x >= 120:
        return (0, 0, 0, 0)
    px, py = x + 0.5, y + 0.5
    if x < 28:
        d = paint.box(20, 2, 60, 18, 7)(px, py)
    elif x < 92:
        d = paint.box(-10, 2, 140, 18, 0)(60, py)
    else:
        d = paint.box(52, 2, 100, 18, 7)(px, py)
    a = paint.clamp(0.5 - d)
    # deep enough that the white text written into it stays readable
    k = (py - 2) / 16
    shine = 1.25 if k < 0.25 else 1.0
    c = (200 * shine, (96 - 60 * k) * shine, 16)
    return tuple(int(paint.clamp(v, 0, 255)) for v in c) + (int(255 * a),)


def maketitle():
    pngfile.writepng(os.path.join(ROOT, "data/logo.png"), 512, 256, logopixel(512))
    pngfile.writepng(os.path.join(ROOT, "data/logo_1024.png"), 1024, 512, logopixel(1024))
    pngfile.writepng(os.path.join(ROOT, "data/background.png"), 256, 256, backgroundpixel)
    pngfile.writepng(os.path.join(ROOT, "data/background_detail.png"), 256, 256, detailpixel)
    pngfile.writepng(os.path.join(ROOT, "data/background_decal.png"), 128, 128, decalpixel)
    pngfile.writepng(os.path.join(ROOT, "data/loading_frame.png"), 512, 64, framepixel)
    pngfile.writepng(os.path.join(ROOT, "data/loading_bar.png"), 128, 32, barpixel)


def main():
    makefont()
    maketitle()
    pngfile.writepng(os.path.join(ROOT, "data/guiskin.png"), 256, 128, skinpixel)
    pngfile.writepng(os.path.join(ROOT, "data/guislider.png"), 16, 64, sliderpixel)
    pngfile.writepng(os.path.join(ROOT, "data/guioverlay.png"), 64, 64, overlaypixel)
    for kind in ("radio_on", "radio_off", "checkbox_on", "checkbox_off", "menu", "action", "info"):
        writejpg(os.path.join(ROOT, "packages/icons/%s.jpg" % kind), 64, iconpixel(kind))


main()
