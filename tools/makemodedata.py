#!/usr/bin/env python3
# Makes the mode views' data: under packages/models/ the capture bases, the flags and the skulls (each one flat-shaded md3 surface with a skin of two colours and their darker shades), and the radar's digit fonts (data/digit_*.png, data/digitfonts.cfg).
import math
import os
import struct
import sys

import pngfile

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")

# the skin's top half is the main colour, its bottom half the trim; each
# half's left edge holds a darker shade of it
MAIN = (0.5, 0.25)
TRIM = (0.5, 0.75)
MAINDARK = (0.0625, 0.25)
TRIMDARK = (0.0625, 0.75)

BLUE = (48, 96, 255, 255)
RED = (255, 48, 48, 255)
GREEN = (32, 160, 64, 255)
YELLOW = (255, 224, 96, 255)
STONE = (150, 150, 150, 255)
POLE = (235, 235, 235, 255)
BONE = (230, 220, 190, 255)


def packnormal(n):
    """The md3 normal code of a unit vector: latitude in the low byte, longitude in the high one."""
    step = 2 * math.pi / 255
    lat = math.acos(max(-1.0, min(1.0, n[2])))
    lng = math.atan2(n[1], n[0]) % (2 * math.pi)
    return (int(round(lat / step)) & 0xFF) | ((int(round(lng / step)) & 0xFF) << 8)


class mesh:
    """Flat-shaded triangles: every face keeps its own corners."""

    def __init__(self):
        self.verts = []  # (x, y, z, normal code, u, v)
        self.tris = []

    def quad(self, a, b, c, d, tc):
        """A face with corners a, b, c, d counter-clockwise seen from outside."""
        e1 = [b[k] - a[k] for k in range(3)]
        e2 = [c[k] - a[k] for k in range(3)]
        n = (e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0])
        length = math.sqrt(sum(x * x for x in n)) or 1.0
        code = packnormal([x / length for x in n])
        first = len(self.verts)
        for p in (a, b, c, d):
            self.verts.append((p[0], p[1], p[2], code, tc[0], tc[1]))
        # md3 triangles wind the other way round
        self.tris.append((first, first + 2, first + 1))
        self.tris.append((first, first + 3, first + 2))

    def box(self, lo, hi, tc):
        x0, y0, z0 = lo
        x1, y1, z1 = hi
        self.quad((x0, y0, z1), (x1, y0, z1), (x1, y1, z1), (x0, y1, z1), tc)
        self.quad((x0, y1, z0), (x1, y1, z0), (x1, y0, z0), (x0, y0, z0), tc)
        self.quad((x0, y0, z0), (x1, y0, z0), (x1, y0, z1), (x0, y0, z1), tc)
        self.quad((x1, y1, z0), (x0, y1, z0), (x0, y1, z1), (x1, y1, z1), tc)
        self.quad((x1, y0, z0), (x1, y1, z0), (x1, y1, z1), (x1, y0, z1), tc)
        self.quad((x0, y1, z0), (x0, y0, z0), (x0, y0, z1), (x0, y1, z1), tc)

    def prism(self, sides, radius, z0, z1, tc, captc, top=None):
        """Upright, round the z axis; top gives a narrower radius at z1 (a frustum)."""
        top = radius if top is None else top
        ring = [(math.cos(2 * math.pi * k / sides), math.sin(2 * math.pi * k / sides)) for k in range(sides)]
        for k in range(sides):
            a, b = ring[k], ring[(k + 1) % sides]
            self.quad((radius * a[0], radius * a[1], z0), (radius * b[0], radius * b[1], z0), (top * b[0], top * b[1], z1),
                      (top * a[0], top * a[1], z1), tc)
        for k in range(1, sides - 1):
            a, b, c = ring[0], ring[k], ring[k + 1]
            self.quad((top * a[0], top * a[1], z1), (top * b[0], top * b[1], z1), (top * c[0], top * c[1], z1),
                      (top * c[0], top * c[1], z1), captc)
            self.quad((radius * c[0], radius * c[1], z0), (radius * b[0], radius * b[1], z0), (radius * a[0], radius * a[1], z0),
                      (radius * a[0], radius * a[1], z0), captc)

    def turnedbox(self, at, angle, lo, hi, tc):
        """A box of the given corners turned by angle about z and moved to the point at on the floor plane."""
        c, s = math.cos(angle), math.sin(angle)

        def place(p):
            return (at[0] + p[0] * c - p[1] * s, at[1] + p[0] * s + p[1] * c, p[2])

        x0, y0, z0 = lo
        x1, y1, z1 = hi
        corners = [place((x0 if i & 1 == 0 else x1, y0 if i & 2 == 0 else y1, z0 if i & 4 == 0 else z1)) for i in range(8)]
        q = lambda a, b, c2, d: self.quad(corners[a], corners[b], corners[c2], corners[d], tc)
        q(4, 5, 7, 6)
        q(2, 3, 1, 0)
        q(0, 1, 5, 4)
        q(3, 2, 6, 7)
        q(1, 3, 7, 5)
        q(2, 0, 4, 6)


# The model loader draws every model at a quarter of its stored size.
MODELSCALE = 4


def md3bytes(m):
    """One frame, no tags, one surface, stored at MODELSCALE times the world size."""
    m.verts = [(x * MODELSCALE, y * MODELSCALE, z * MODELSCALE, n, u, v) for (x, y, z, n, u, v) in m.verts]
    xs = [v[0] for v in m.verts]
    ys = [v[1] for v in m.verts]
    zs = [v[2] for v in m.verts]
    lo, hi = (min(xs), min(ys), min(zs)), (max(xs), max(ys), max(zs))
    radius = max(math.sqrt(v[0] ** 2 + v[1] ** 2 + v[2] ** 2) for v in m.verts)
    frame = struct.pack("<10f16s", *lo, *hi, 0, 0, 0, radius, b"frame")
    surface = bytearray()
    ntris, nverts = len(m.tris), len(m.verts)
    ofstris = 108
    ofstc = ofstris + 12 * ntris
    ofsverts = ofstc + 8 * nverts
    ofsend = ofsverts + 8 * nverts
    surface += b"IDP3" + struct.pack("<64s", b"body")
    surface += struct.pack("<10i", 0, 1, 0, nverts, ntris, ofstris, ofstris, ofstc, ofsverts, ofsend)
    for t in m.tris:
        surface += struct.pack("<3i", *t)
    for v in m.verts:
        surface += struct.pack("<2f", v[4], v[5])
    for v in m.verts:
        surface += struct.pack("<3hH", int(round(v[0] * 64)), int(round(v[1] * 64)), int(round(v[2] * 64)), v[3])
    ofsframes = 108
    ofstags = ofsframes + len(frame)
    ofssurfaces = ofstags
    ofsfileend = ofssurfaces + len(surface)
    header = b"IDP3" + struct.pack("<i64s9i", 15, b"model", 0, 1, 0, 1, 0, ofsframes, ofstags, ofssurfaces, ofsfileend)
    return header + frame + bytes(surface)


def writemodel(name, m, main, trim):
    folder = os.path.join(ROOT, "packages", "models", name)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "tris.md3"), "wb") as f:
        f.write(md3bytes(m))
    darker = lambda c: (c[0] * 3 // 5, c[1] * 3 // 5, c[2] * 3 // 5, 255)
    pngfile.writepng(os.path.join(folder, "skin.png"), 16, 16,
                     lambda x, y: (main if y < 8 else trim) if x >= 2 else darker(main if y < 8 else trim))


def base():
    # a stepped stone plinth: a wide foot, a step with buttresses round it, the
    # team's plate and its raised emblem; its top (4) lifts the floating ammunition and skull
    m = mesh()
    m.prism(8, 12, 0, 1.2, TRIM, TRIM)
    m.prism(8, 10.5, 1.2, 2.0, TRIMDARK, TRIMDARK)
    m.prism(8, 9, 2.0, 3.6, MAIN, MAIN)
    m.prism(8, 5, 3.6, 4.0, MAINDARK, MAIN)
    for k in range(8):
        a = 2 * math.pi * (k + 0.5) / 8
        x, y = 9.6 * math.cos(a), 9.6 * math.sin(a)
        m.turnedbox((x, y), a, (-0.8, -0.9, 2.0), (0.8, 0.9, 3.2), TRIM)
    return m


def flag():
    # the pole's foot at the origin, a knob on its top, the cloth waving out to its +x side near the top
    m = mesh()
    m.prism(8, 0.5, 0, 27.2, TRIM, TRIM)
    m.prism(8, 0.5, 27.2, 28, TRIMDARK, TRIMDARK, top=0.15)
    def edge(x):
        # the cloth ripples across y, more toward its free end, which narrows a little
        f = (x - 0.5) / 13.5
        return 0.42 * math.sin(f * 2.6 * math.pi) * f ** 0.5, 18 + 1.2 * f, 27.5 - 0.6 * f

    strips = 9
    for k in range(strips):
        x0 = 0.5 + 13.5 * k / strips
        x1 = 0.5 + 13.5 * (k + 1) / strips
        (y0, b0, t0), (y1, b1, t1) = edge(x0), edge(x1)
        # a sleeve of the pole's colour round the pole, a darker hem at the free end
        tc = TRIM if k == 0 else MAINDARK if k == strips - 1 else MAIN
        m.quad((x0, y0, b0), (x1, y1, b1), (x1, y1, t1), (x0, y0, t0), tc)
        m.quad((x1, y1, b1), (x0, y0, b0), (x0, y0, t0), (x1, y1, t1), tc)
    return m


def skull():
    # a round-ish head with a jaw, small enough to stack above a carrier
    m = mesh()
    m.prism(6, 2.2, 1.2, 4.2, MAIN, MAIN)
    m.box((-1.4, -1.4, 0), (1.4, 1.4, 1.2), TRIM)
    return m


# ---- digit fonts ------------------------------------------------------------------------
#
# Seven-segment digits 16 x 28 texels in cells 24 wide, one page per colour.
# Segments: a top, b top right, c bottom right, d bottom, e bottom left, f top left, g middle.
DIGITSEGMENTS = ["abcdef", "bc", "abged", "abgcd", "fgbc", "afgcd", "afgedc", "abc", "abcdefg", "abcdfg"]
DIGITCELL = 24
DIGITW, DIGITH, STROKE = 16, 28, 4


def segmentpixel(segments, x, y):
    half = DIGITH // 2
    inside = {
        "a": y < STROKE,
        "d": y >= DIGITH - STROKE,
        "g": half - STROKE // 2 <= y < half + STROKE // 2,
        "f": x < STROKE and y < half,
        "e": x < STROKE and y >= half,
        "b": x >= DIGITW - STROKE and y < half,
        "c": x >= DIGITW - STROKE and y >= half,
    }
    return any(inside[s] for s in segments)


def makedigitfonts():
    lines = ["// The mode radar's base numbers, one seven-segment font per team colour (written by tools/makemodedata.py)."]
    for name, colour in (("blue", BLUE), ("grey", (190, 190, 190, 255)), ("red", RED)):
        def pixel(x, y):
            digit, cx = x // DIGITCELL, x % DIGITCELL
            if digit < 10 and cx < DIGITW and y < DIGITH and segmentpixel(DIGITSEGMENTS[digit], cx, y):
                return colour
            return (colour[0], colour[1], colour[2], 0)
        pngfile.writepng(os.path.join(ROOT, "data", "digit_%s.png" % name), 256, 32, pixel)
        lines.append('font "digit_%s" "data/digit_%s.png" %d %d' % (name, name, DIGITW + 4, DIGITH + 4))
        lines.append('fontoffset "0"')
        for digit in range(10):
            lines.append("fontchar %d 0 %d %d 2 2 %d" % (digit * DIGITCELL, DIGITW, DIGITH, DIGITW + 4))
    with open(os.path.join(ROOT, "data", "digitfonts.cfg"), "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    makedigitfonts()
    for team, colour in (("neutral", GREEN), ("red", RED), ("blue", BLUE)):
        writemodel("base/" + team, base(), colour, STONE)
    for team, colour in (("neutral", YELLOW), ("red", RED), ("blue", BLUE)):
        writemodel("flags/" + team, flag(), colour, POLE)
    for team, colour in (("red", RED), ("blue", BLUE)):
        writemodel("skull/" + team, skull(), BONE, colour)


main()
