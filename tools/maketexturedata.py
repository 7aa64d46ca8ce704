#!/usr/bin/env python3
# Makes the world textures a new map starts with (data/default_map_settings.cfg
# registers them): bricks, tiles, planks, metal plates, grass, rock, sand,
# stone blocks, hazard stripes, a light panel and the sky slot's picture,
# and the liquids' material slots (water's surface, fall, normal and
# distortion maps; lava's top and side), each 128 x 128 and tiling
# seamlessly, drawn from seeded noise so every run writes the same bytes.
# Run from anywhere: python3 tools/maketexturedata.py [root]
import math
import os
import random
import sys

import pngfile

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
SIZE = 128


class noise:
    """Value noise that wraps every SIZE pixels, so the textures tile."""

    def __init__(self, seed, cells):
        r = random.Random(seed)
        self.cells = cells
        self.grid = [[r.random() for _ in range(cells)] for _ in range(cells)]

    def at(self, x, y):
        f = self.cells / SIZE
        gx, gy = x * f, y * f
        x0, y0 = int(math.floor(gx)), int(math.floor(gy))
        tx, ty = gx - x0, gy - y0
        tx, ty = tx * tx * (3 - 2 * tx), ty * ty * (3 - 2 * ty)
        n = self.cells
        a = self.grid[y0 % n][x0 % n]
        b = self.grid[y0 % n][(x0 + 1) % n]
        c = self.grid[(y0 + 1) % n][x0 % n]
        d = self.grid[(y0 + 1) % n][(x0 + 1) % n]
        return (a * (1 - tx) + b * tx) * (1 - ty) + (c * (1 - tx) + d * tx) * ty


def fractal(seed, octaves, base=4):
    """Sum of octaves of noise, 0..1, coarse to fine."""
    layers = [noise(seed * 31 + i, base << i) for i in range(octaves)]
    total = sum(0.5 ** i for i in range(octaves))
    return lambda x, y: sum(l.at(x, y) * 0.5 ** i for i, l in enumerate(layers)) / total


def clamp(v):
    return max(0, min(255, int(v)))


def shade(colour, f):
    return tuple(clamp(c * f) for c in colour)


def writergb(name, pixel):
    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)
        for x in range(SIZE):
            rows.extend(pixel(x, y))
    path = os.path.join(ROOT, "packages", "textures", name + ".png")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    pngfile.writepngrows(path, SIZE, SIZE, 2, rows)


def bricks():
    grain = fractal(1, 4)
    tint = random.Random(2)
    rows, cols = 8, 4
    h, w = SIZE // rows, SIZE // cols
    tints = [[0.8 + 0.35 * tint.random() for _ in range(cols)] for _ in range(rows)]

    def pixel(x, y):
        row = y // h
        shift = (w // 2) * (row % 2)
        col = ((x + shift) % SIZE) // w
        bx, by = (x + shift) % w, y % h
        g = grain(x, y)
        if bx < 2 or by < 2:
            return shade((170, 165, 150), 0.7 + 0.4 * g)
        edge = 0.85 if bx < 3 or by < 3 or bx > w - 2 or by > h - 2 else 1.0
        return shade((150, 60, 40), tints[row][col] * edge * (0.75 + 0.5 * g))
    writergb("bricks", pixel)


def tiles():
    grain = fractal(3, 3)
    n = 4
    t = SIZE // n

    def pixel(x, y):
        tx, ty = x % t, y % t
        g = grain(x, y)
        if tx < 2 or ty < 2:
            return shade((70, 70, 75), 0.8 + 0.3 * g)
        light = (x // t + y // t) % 2
        base = (200, 200, 190) if light else (150, 160, 175)
        bevel = 1.12 if tx < 4 or ty < 4 else (0.88 if tx > t - 3 or ty > t - 3 else 1.0)
        return shade(base, bevel * (0.9 + 0.2 * g))
    writergb("tiles", pixel)


def planks():
    fibre = noise(5, 64)
    knots = fractal(6, 3)
    n = 4
    w = SIZE // n
    tints = [0.8, 1.0, 0.9, 1.08]

    def pixel(x, y):
        p = x // w
        px = x % w
        if px < 2:
            return (50, 30, 15)
        wave = math.sin((y * 2 * math.pi / SIZE) * 2 + p * 1.7 + 4 * knots(x, y))
        ring = 0.5 + 0.5 * math.sin(px * 0.9 + 3 * wave)
        f = tints[p] * (0.7 + 0.25 * ring + 0.15 * fibre.at(x * 4 % SIZE, y))
        return shade((160, 105, 60), f)
    writergb("planks", pixel)


def metal():
    grain = fractal(7, 4)
    n = 2
    w = SIZE // n
    rivets = [(6, 6), (w - 7, 6), (6, w - 7), (w - 7, w - 7)]

    def pixel(x, y):
        px, py = x % w, y % w
        g = grain(x, y)
        brushed = 0.92 + 0.1 * math.sin(y * 1.3 + 5 * g)
        f = brushed * (0.85 + 0.25 * g)
        if px < 2 or py < 2:
            return shade((60, 62, 66), f)
        if px < 4 or py < 4:
            f *= 1.25
        elif px > w - 3 or py > w - 3:
            f *= 0.7
        for rx, ry in rivets:
            d = (px - rx) ** 2 + (py - ry) ** 2
            if d <= 6:
                return shade((200, 200, 205), 1.1 - 0.05 * d)
            if d <= 10:
                return shade((70, 70, 75), 1.0)
        return shade((135, 140, 148), f)
    writergb("metal", pixel)


def grass():
    blades = noise(8, 128)
    patches = fractal(9, 4)

    def pixel(x, y):
        b = blades.at(x, y)
        p = patches(x, y)
        f = 0.55 + 0.6 * b * b + 0.3 * p
        return shade((60, 120, 35), f) if b < 0.93 else (140, 170, 70)
    writergb("grass", pixel)


def rock():
    base = fractal(10, 5, 2)
    cracks = fractal(11, 3, 4)

    def pixel(x, y):
        v = base(x, y)
        c = abs(cracks(x, y) - 0.5)
        f = 0.55 + 0.8 * v
        if c < 0.02:
            f *= 0.45
        return shade((120, 115, 110), f)
    writergb("rock", pixel)


def sand():
    fine = noise(12, 128)
    dunes = fractal(13, 3, 2)

    def pixel(x, y):
        ripple = 0.5 + 0.5 * math.sin((y + 6 * dunes(x, y) * SIZE / 16) * 2 * math.pi * 8 / SIZE)
        f = 0.8 + 0.12 * ripple + 0.15 * fine.at(x, y)
        return shade((215, 190, 135), f)
    writergb("sand", pixel)


def stone():
    grain = fractal(14, 4)
    tint = random.Random(15)
    rows, cols = 2, 2
    h, w = SIZE // rows, SIZE // cols
    tints = [[0.85 + 0.25 * tint.random() for _ in range(cols)] for _ in range(rows)]

    def pixel(x, y):
        row = y // h
        shift = (w // 2) * (row % 2)
        bx, by = (x + shift) % w, y % h
        col = ((x + shift) % SIZE) // w
        g = grain(x, y)
        if bx < 3 or by < 3:
            return shade((55, 55, 55), 0.8 + 0.3 * g)
        edge = 1.15 if bx < 5 or by < 5 else (0.8 if bx > w - 3 or by > h - 3 else 1.0)
        return shade((145, 145, 140), tints[row][col] * edge * (0.75 + 0.45 * g))
    writergb("stone", pixel)


def hazard():
    grain = fractal(16, 3)

    def pixel(x, y):
        stripe = ((x + y) // (SIZE // 8)) % 2
        g = 0.85 + 0.25 * grain(x, y)
        return shade((230, 190, 30), g) if stripe else shade((30, 30, 30), g)
    writergb("hazard", pixel)


def lightpanel():
    def pixel(x, y):
        px, py = x % (SIZE // 2), y % (SIZE // 2)
        w = SIZE // 2
        if px < 4 or py < 4 or px > w - 5 or py > w - 5:
            return (90, 95, 100)
        if px < 7 or py < 7 or px > w - 8 or py > w - 8:
            return (180, 185, 190)
        # a bright centre fading a little toward the frame
        d = max(abs(px - w / 2), abs(py - w / 2)) / (w / 2)
        return shade((255, 250, 225), 1.0 - 0.12 * d)
    writergb("lightpanel", pixel)


ZENITH = (90, 140, 215)


def clouds():
    """White clouds over the zenith's blue: the sky slot's picture and the
    sky box's top."""
    cover = fractal(17, 4, 2)

    def pixel(x, y):
        f = max(0.0, (cover(x, y) - 0.5) * 2.2)
        return tuple(clamp(a * (1 - f) + 250 * f) for a in ZENITH)
    return pixel


def sky():
    writergb("sky", clouds())


def skybox():
    """The six sides of a sky box ("textures/sky_*.png"): a blue that pales
    from the zenith toward the horizon on the four walls (the same on each,
    so their edges meet), the horizon's haze below and the cloudy sky above,
    whose clouds thin out toward its edges so that it meets the walls' top
    in the zenith's blue."""
    horizon = (180, 205, 235)

    # the box draws a wall's first row at the top, its last at the horizon
    def wall(x, y):
        f = (y / (SIZE - 1)) ** 1.5
        return tuple(clamp(a + (b - a) * f) for a, b in zip(ZENITH, horizon))
    for side in ("lf", "rt", "ft", "bk"):
        writergb("sky_" + side, wall)
    writergb("sky_dn", lambda x, y: horizon)
    cover = fractal(17, 4, 2)

    def up(x, y):
        # 0 on the border, 1 from a quarter of the way in
        edge = min(x, y, SIZE - 1 - x, SIZE - 1 - y) / (SIZE / 4)
        fade = min(1.0, edge) ** 2
        f = max(0.0, (cover(x, y) - 0.5) * 2.2) * fade
        return tuple(clamp(a * (1 - f) + 250 * f) for a in ZENITH)
    writergb("sky_up", up)


def heightnormals(height, strength):
    """A normal map (x, y, z to 0..255) of a wrapping height field 0..1."""
    def pixel(x, y):
        dx = (height((x + 1) % SIZE, y) - height((x - 1) % SIZE, y)) * strength
        dy = (height(x, (y + 1) % SIZE) - height(x, (y - 1) % SIZE)) * strength
        n = math.sqrt(dx * dx + dy * dy + 1)
        return (clamp(128 - 127 * dx / n), clamp(128 - 127 * dy / n), clamp(128 + 127 / n))
    return pixel


def heightdudv(height, strength):
    """A distortion map: the field's slopes as red and green offsets around 128."""
    def pixel(x, y):
        dx = (height((x + 1) % SIZE, y) - height((x - 1) % SIZE, y)) * strength
        dy = (height(x, (y + 1) % SIZE) - height(x, (y - 1) % SIZE)) * strength
        return (clamp(128 + 127 * max(-1.0, min(1.0, dx))), clamp(128 + 127 * max(-1.0, min(1.0, dy))), 0)
    return pixel


def streaks(seed):
    """Vertical streaks that wrap: a falling liquid's bands, 0..1, stretched
    along y by sampling the noise at a quarter of the height."""
    wide = noise(seed, 16)
    fine = noise(seed + 1, 32)
    return lambda x, y: 0.65 * wide.at(x, (y // 4) % SIZE) + 0.35 * fine.at(x, (y // 2) % SIZE)


def water():
    """Water's material slot: a deep blue surface, the white and blue bands
    of its falls, the ripples' normal and distortion maps of both."""
    ripples = fractal(18, 3)
    writergb("water", lambda x, y: shade((30, 70, 120), 0.85 + 0.3 * ripples(x, y)))
    band = streaks(19)

    def fall(x, y):
        f = band(x, y)
        foam = max(0.0, (f - 0.55) * 2.5)
        return tuple(clamp(a * (1 - foam) + 235 * foam) for a in shade((40, 95, 160), 0.8 + 0.4 * f))
    writergb("waterfall", fall)
    writergb("waternormal", heightnormals(ripples, 6))
    writergb("waterdudv", heightdudv(ripples, 4))
    writergb("waterfallnormal", heightnormals(band, 6))
    writergb("waterfalldudv", heightdudv(band, 4))


def lava():
    """Lava's top (glowing cracks between dark crust) and its side (bright
    bands running down)."""
    crust = fractal(20, 4)
    glow = fractal(21, 3)

    def top(x, y):
        c = crust(x, y)
        # the cracks are where the crust's noise crosses its middle
        crack = max(0.0, 1 - abs(c - 0.5) * 5)
        heat = glow(x, y)
        dark = shade((60, 15, 5), 0.7 + 0.6 * c)
        bright = shade((255, 170, 40), 0.75 + 0.3 * heat)
        # molten pools where the glow is high, cracks through the crust elsewhere
        f = max(crack, max(0.0, (heat - 0.45) * 2.5))
        return tuple(clamp(a * (1 - f) + b * f) for a, b in zip(dark, bright))
    writergb("lava", top)
    band = streaks(22)

    def side(x, y):
        f = band(x, y)
        return shade((255, 110, 20), 0.45 + 0.65 * f)
    writergb("lavafall", side)


def main():
    for make in (bricks, tiles, planks, metal, grass, rock, sand, stone, hazard, lightpanel, sky, skybox, water, lava):
        make()


if __name__ == "__main__":
    main()
