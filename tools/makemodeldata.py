#!/usr/bin/env python3
# Makes the game's own models under packages/models: held and first-person
# weapons, items, entity markers, projectiles, gibs and debris, as shaped
# low-poly md3 meshes with small painted skins (the players' skeletal models,
# armour and powerups are tools/makeplayermodels.py's, the monsters
# tools/makemonstermodels.py's); the weapons have idle
# and shot frames named in their md3.cfg. Team and colour variants hold a
# skin.png (and a weapon's md3.cfg): they take the parent directory's mesh.
# Run from anywhere; the first argument names another root to write under.
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import md3file
import pngfile

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
MODELS = os.path.join(ROOT, "packages", "models")

# md3 models are drawn at a quarter of their file size: sizes below are in
# world units and scaled up on writing.
FILESCALE = 4.0

# Skins are 4 x 4 palettes of 4-pixel cells; a box takes one cell's colour.
CELL = 4


def cell(k):
    return ((k % 4 + 0.5) / 4, (k // 4 + 0.5) / 4)


def writeskin(directory, colours):
    """A 16 x 16 palette whose cell k holds colours[k] (the last colour fills the rest)."""
    os.makedirs(directory, exist_ok=True)

    def pixel(x, y):
        k = (y // CELL) * 4 + x // CELL
        r, g, b = colours[min(k, len(colours) - 1)]
        return (r, g, b, 255)

    pngfile.writepng(os.path.join(directory, "skin.png"), 4 * CELL, 4 * CELL, pixel)


def writemodel(name, boxes, tags=(), colours=None):
    """boxes: (low, high, palette cell) in world units; tags: (name, origin) in world units."""
    directory = os.path.join(MODELS, name)
    os.makedirs(directory, exist_ok=True)
    m = md3file.md3model()
    s = m.surface("body")
    for low, high, k in boxes:
        md3file.addbox(s, [v * FILESCALE for v in low], [v * FILESCALE for v in high], cell(k))
    for tag, origin in tags:
        m.addtag(tag, [v * FILESCALE for v in origin])
    m.write(os.path.join(directory, "tris.md3"))
    if colours:
        writeskin(directory, colours)


def writevariant(name, colours):
    writeskin(os.path.join(MODELS, name), colours)


# ---- players ---------------------------------------------------------------------------------

# The player rows: model directory, powerup model, whether the row has
# first-person weapons of its own, and its colour.
PLAYERS = [
    ("varodiv", "varodiv/horns", True, (40, 170, 60)),
    ("rizudi10d", "rizudi10d/wings", True, (170, 170, 40)),
    ("dava2", "dava2/quad", False, (40, 170, 170)),
    ("zore", "zore/quad", True, (170, 40, 170)),
    ("daziradazuzed", "daziradazuzed/quad", True, (180, 110, 40)),
]
HEAD = (235, 195, 150)
BLUE = (40, 70, 235)
RED = (235, 50, 35)
ARMOUR = {"blue": (70, 110, 255), "green": (60, 220, 60), "yellow": (240, 230, 40)}

# The monsters' boxes, facing +x with the feet at the origin; eye height 14
# and radius 4.1 as the game's bodies.
PLAYERBOXES = [
    ((-1.5, -3.0, 0.0), (1.5, 3.0, 10.5), 0),
    ((-1.6, -1.6, 10.5), (1.6, 1.6, 14.5), 1),
]
PLAYERTAGS = [
    ("tag_weapon", (2.0, -3.5, 7.0)),
    ("tag_powerup", (0.0, 0.0, 14.5)),
    ("tag_shield", (0.0, 0.0, 6.0)),
]


# ---- weapons ---------------------------------------------------------------------------------

# The weapons' model directories in weapon order, with a colour each: the
# weapon's body takes it (palette cell 0), its barrels and fittings are dark
# steel (cell 1), grips and stocks a darker shade of the colour (cell 2).
WEAPONS = [
    ("fist", (220, 180, 140)),
    ("shotg", (160, 100, 40)),
    ("chaing", (120, 120, 200)),
    ("rocket", (60, 160, 60)),
    ("rifle", (150, 60, 40)),
    ("gl", (40, 160, 160)),
    ("pistol", (210, 170, 30)),
]
STEEL = (55, 58, 66)
GLOVE = (70, 45, 30)


def shade(colour, k=0.6):
    return tuple(int(c * k) for c in colour)


def box(low, high, k):
    return ("box", low, high, k)


def tube(a, b, radius, k, sides=8, phase=0.0):
    """A prism of the given sides round the line from a to b."""
    return ("tube", a, b, radius, k, sides, phase)


def along(x0, x1, y, z, radius, k, sides=8, phase=0.0):
    return tube((x0, y, z), (x1, y, z), radius, k, sides, phase)


# Each weapon in its own frame: the bore along +x from the hand, z up; the
# shot's pose is given by turn (the chaingun's barrels, in turns of the
# cluster) and the parts list ends with the muzzle.
def fistparts(turn):
    parts = [box((-1.0, -0.45, -0.5), (0.0, 0.45, 0.25), 2),  # a leather cuff
             box((0.0, -0.5, -0.5), (1.0, 0.5, 0.2), 0)]  # the back of the hand
    for i in range(4):
        y = -0.39 + 0.26 * i
        parts.append(tube((1.1, y - 0.12, 0.12), (1.1, y + 0.12, 0.12), 0.28, 0, 6))  # a knuckle, standing out
        parts.append(box((1.0, y - 0.12, -0.55), (1.5, y + 0.12, 0.0), 0))  # its curled finger
    parts.append(tube((0.5, 0.5, -0.3), (1.3, 0.3, -0.4), 0.18, 0, 6))  # the thumb across the fingers
    return parts, (1.5, 0.0, 0.0)


def shotgparts(turn):
    parts = [along(1.4, 6.2, 0.19, 0.0, 0.18, 1), along(1.4, 6.2, -0.19, 0.0, 0.18, 1),  # the barrels side by side
             box((2.4, -0.36, -0.42), (4.3, 0.36, -0.12), 0),  # the pump under them
             box((0.0, -0.4, -0.45), (1.6, 0.4, 0.22), 0),  # the receiver
             box((-1.6, -0.3, -0.75), (0.0, 0.3, 0.05), 2),  # the stock
             box((0.5, -0.12, -0.85), (0.8, 0.12, -0.45), 1)]  # the trigger guard
    return parts, (6.2, 0.0, 0.0)


def chaingparts(turn):
    parts = []
    for i in range(6):
        a = 2 * math.pi * (i + turn) / 6
        parts.append(along(1.2, 5.6, 0.3 * math.cos(a), 0.3 * math.sin(a), 0.1, 1, 6))  # a barrel of the cluster
    for x in (2.0, 3.9, 5.3):
        parts.append(along(x, x + 0.22, 0.0, 0.0, 0.44, 0, 6, turn * math.pi / 3))  # a clamp round the barrels
    parts += [along(-0.4, 1.3, 0.0, 0.0, 0.55, 0, 8),  # the motor housing
              box((0.0, -0.35, -1.1), (1.2, 0.35, -0.5), 1),  # the ammunition box under it
              box((-1.2, -0.15, -0.7), (-0.4, 0.15, 0.1), 2)]  # the rear grip
    return parts, (5.6, 0.0, 0.0)


def rocketparts(turn):
    parts = [along(-1.4, 4.8, 0.0, 0.0, 0.55, 0, 8),  # the tube
             along(4.6, 5.1, 0.0, 0.0, 0.66, 1, 8),  # the muzzle ring
             along(-1.6, -1.1, 0.0, 0.0, 0.66, 1, 8),  # the rear flare
             box((0.9, -0.16, 0.5), (1.6, 0.16, 0.85), 1),  # the sight
             box((1.0, -0.15, -1.3), (1.45, 0.15, -0.5), 2)]  # the grip
    return parts, (5.1, 0.0, 0.0)


def rifleparts(turn):
    parts = [along(1.9, 8.0, 0.0, 0.0, 0.09, 1, 6),  # the long barrel
             along(7.6, 8.1, 0.0, 0.0, 0.14, 1, 6),  # the muzzle brake
             box((0.0, -0.24, -0.32), (2.2, 0.24, 0.18), 0),  # the receiver
             box((2.2, -0.2, -0.3), (4.6, 0.2, -0.08), 0),  # the forestock
             box((-2.0, -0.2, -0.7), (0.0, 0.2, 0.1), 2),  # the stock
             box((0.7, -0.08, 0.18), (0.9, 0.08, 0.4), 1), box((1.8, -0.08, 0.18), (2.0, 0.08, 0.4), 1),  # the scope's mounts
             along(0.1, 2.8, 0.0, 0.58, 0.2, 1, 8),  # the scope
             along(2.5, 2.9, 0.0, 0.58, 0.28, 1, 8), along(0.0, 0.3, 0.0, 0.58, 0.26, 1, 8)]  # its lens bells
    return parts, (8.1, 0.0, 0.0)


def glparts(turn):
    parts = [along(1.5, 4.2, 0.0, 0.1, 0.34, 1, 8),  # the short wide barrel
             along(0.2, 1.5, 0.0, -0.05, 0.72, 0, 6, turn * math.pi / 3),  # the drum
             along(-0.2, 0.2, 0.0, -0.05, 0.3, 1, 6),  # its hub
             box((-1.8, -0.25, -0.75), (-0.2, 0.25, 0.0), 2),  # the stock
             box((0.5, -0.14, -1.5), (0.9, 0.14, -0.7), 2)]  # the grip
    return parts, (4.2, 0.0, 0.1)


def pistolparts(turn):
    parts = [box((-0.2, -0.18, -0.1), (2.4, 0.18, 0.3), 0),  # the slide
             box((2.2, -0.04, 0.3), (2.35, 0.04, 0.4), 1), box((-0.15, -0.12, 0.3), (0.0, 0.12, 0.4), 1),  # the sights
             along(2.4, 2.6, 0.0, 0.1, 0.08, 1, 6),  # the barrel's mouth
             box((-0.5, -0.07, 0.05), (-0.2, 0.07, 0.35), 1),  # the hammer
             tube((0.3, 0.0, -0.1), (-0.1, 0.0, -1.7), 0.22, 0, 4),  # the grip, raked back
             box((0.45, -0.05, -0.6), (1.2, 0.05, -0.5), 1),  # the trigger guard
             box((1.1, -0.05, -0.6), (1.2, 0.05, -0.1), 1)]
    return parts, (2.6, 0.0, 0.1)


WEAPONPARTS = {"fist": fistparts, "shotg": shotgparts, "chaing": chaingparts, "rocket": rocketparts, "rifle": rifleparts,
               "gl": glparts, "pistol": pistolparts}

# Frame 0 is the idle pose; frames 1..8 the shot, from the strongest kick back to rest.
KICKS = [1.0, 0.8, 0.6, 0.42, 0.27, 0.15, 0.06, 0.0]


def pose(weapon, i):
    """The kick (of the idle pose 0 or shot frame i) and the drum's or barrels' turn. The turn goes
    round by one barrel and the last frame is the idle pose itself, whose vertices the blend back
    to idle then need not move."""
    if i == 0:
        return 0.0, 0.0
    return KICKS[i - 1], (i % len(KICKS)) / len(KICKS)


def placed(weapon, kick, scale, offset):
    """A point mapping for the weapon's pose: a shot throws it back and tips it up; the fist punches forward."""
    if weapon == "fist":
        back, tip = -1.4 * kick, 0.0
    else:
        back, tip = 0.5 * kick, 0.12 * kick
    c, s = math.cos(tip), math.sin(tip)

    def at(p):
        x, y, z = p[0] - back, p[1], p[2]
        x, z = x * c - z * s, x * s + z * c
        return tuple((v * scale + o) * FILESCALE for v, o in zip((x, y, z), offset))

    return at


def addpart(surface, part, at):
    if part[0] == "box":
        _, low, high, k = part
        for _, corners in md3file.BOXFACES:
            md3file.addquad(surface, [at(tuple(high[j] if c & (1 << j) else low[j] for j in range(3))) for c in corners], cell(k))
        return
    _, a, b, radius, k, sides, phase = part
    d = [b[j] - a[j] for j in range(3)]
    length = math.sqrt(sum(v * v for v in d))
    d = [v / length for v in d]
    up = (0.0, 0.0, 1.0) if abs(d[2]) < 0.9 else (1.0, 0.0, 0.0)
    u = [d[1] * up[2] - d[2] * up[1], d[2] * up[0] - d[0] * up[2], d[0] * up[1] - d[1] * up[0]]
    ul = math.sqrt(sum(v * v for v in u))
    u = [v / ul for v in u]
    w = [d[1] * u[2] - d[2] * u[1], d[2] * u[0] - d[0] * u[2], d[0] * u[1] - d[1] * u[0]]

    def ring(centre):
        out = []
        for i in range(sides):
            t = phase + 2 * math.pi * (i + 0.5) / sides
            out.append(tuple(centre[j] + radius * (math.cos(t) * u[j] + math.sin(t) * w[j]) for j in range(3)))
        return out

    ra, rb = ring(a), ring(b)
    for i in range(sides):
        j = (i + 1) % sides
        md3file.addquad(surface, [at(ra[i]), at(ra[j]), at(rb[j]), at(rb[i])], cell(k))
    md3file.addquad(surface, [at(p) for p in rb], cell(k))
    md3file.addquad(surface, [at(p) for p in reversed(ra)], cell(k))


def writeweapon(name, weapon, scale, offset, colours, script):
    """The weapon's idle and shot frames at the scale and offset, its muzzle tag and md3.cfg."""
    directory = os.path.join(MODELS, name)
    os.makedirs(directory, exist_ok=True)
    first = None
    for i in range(len(KICKS) + 1):
        kick, turn = pose(weapon, i)
        parts, muzzle = WEAPONPARTS[weapon](turn)
        at = placed(weapon, kick, scale, offset)
        m = md3file.md3model()
        s = m.surface("body")
        for part in parts:
            addpart(s, part, at)
        m.addtag("tag_muzzle", at(muzzle))
        if first is None:
            first = m
        else:
            first.addframe(m)
    first.write(os.path.join(directory, "tris.md3"))
    writeskin(directory, colours)
    with open(os.path.join(directory, "md3.cfg"), "w") as f:
        f.write("md3load tris.md3\nmd3skin \"*\" skin.png\n" + script)


def writeweaponvariant(name, colours, script):
    """A team colour of a first-person weapon: its own skin on the parent directory's mesh."""
    directory = os.path.join(MODELS, name)
    writeskin(directory, colours)
    with open(os.path.join(directory, "md3.cfg"), "w") as f:
        f.write("md3load ../tris.md3\nmd3skin \"*\" skin.png\n" + script)


# The shot's eight frames last as long as the weapon's attack delay in the
# first person (the game gives the time per frame); held, they play at 40 a second.
HUDSCRIPT = "md3anim \"gun idle\" 0 1\nmd3anim \"gun shoot\" 1 %d\n" % len(KICKS)
VWEPSCRIPT = "md3anim \"vwep idle\" 0 1\nmd3anim \"vwep shoot\" 1 %d 40\n" % len(KICKS)


# Where the first-person weapons sit (from the eyes: ahead, left, up): the
# long guns low on the right, the fist and the pistol raised into view.
HUDPLACES = {"fist": (3.8, -2.0, -2.0), "pistol": (4.0, -2.1, -2.15)}


def weapons():
    for weapon, colour in WEAPONS:
        palette = [colour, STEEL, GLOVE if weapon == "fist" else shade(colour)]
        # held in the hand: pointing forward from the tag, its muzzle at the tip
        writeweapon("vwep/" + weapon, weapon, 0.6, (0.0, 0.0, 0.0), palette, VWEPSCRIPT)
        # seen from the eyes: right of and below the view, the barrel ahead
        for model, _, own, _ in PLAYERS:
            if not own:
                continue
            name = model + "/hudguns/" + weapon
            writeweapon(name, weapon, 1.0, HUDPLACES.get(weapon, (4.0, -2.25, -2.55)), palette, HUDSCRIPT)
            writeweaponvariant(name + "/blue", [BLUE, STEEL, shade(BLUE)], HUDSCRIPT)
            writeweaponvariant(name + "/red", [RED, STEEL, shade(RED)], HUDSCRIPT)


# ---- items and markers -----------------------------------------------------------------------

# The items, markers, projectiles, gibs and debris are shaped low-poly meshes
# whose skins are 4 x 4 grids of 16-pixel cells: a face either takes the flat
# colour at its cell's centre or, mapped, shows the whole cell's painting (a
# cross, stencilled stripes, a glow) stretched over it.
ITEMCELL = 16
INSET = 1.5 / ITEMCELL  # keeps a mapped face's texels off the neighbouring cells


def itemuv(k, s=0.5, t=0.5):
    """The skin coordinate of the point (s, t), from 0 to 1 across cell k."""
    s = INSET + s * (1 - 2 * INSET)
    t = INSET + t * (1 - 2 * INSET)
    return ((k % 4 + s) / 4, (k // 4 + t) / 4)


def sub(a, b):
    return [a[j] - b[j] for j in range(3)]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def unit(v):
    length = math.sqrt(sum(c * c for c in v)) or 1.0
    return [c / length for c in v]


def dot(a, b):
    return sum(a[j] * b[j] for j in range(3))


class jitter:
    """A small seeded generator (a 32-bit xorshift) for the irregular shapes, the same on every run."""

    def __init__(self, seed):
        self.state = (seed * 2654435761 + 1) & 0xFFFFFFFF or 1

    def random(self):
        x = self.state
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        self.state = x
        return x / 4294967296.0

    def randrange(self, n):
        return int(self.random() * n)


class shape:
    """Flat faces (corners counter-clockwise seen from outside, each a palette
    cell and whether the cell's painting is mapped over it) in world units."""

    def __init__(self):
        self.faces = []

    def face(self, corners, k, mapped=False):
        self.faces.append(([tuple(float(c) for c in p) for p in corners], k, mapped))

    def box(self, low, high, k, mapped=(), paint=None):
        """An axis-aligned box of cell k's colour; mapped names the faces ("-x", "+x", "-y", "+y", "-z", "+z")
        that show the painting of cell paint (or of k) instead."""
        names = ["-x", "+x", "-y", "+y", "-z", "+z"]
        for name, (_, corners) in zip(names, md3file.BOXFACES):
            face = [tuple(high[j] if c & (1 << j) else low[j] for j in range(3)) for c in corners]
            if name in mapped:
                self.face(face, k if paint is None else paint, True)
            else:
                self.face(face, k)

    def frustum(self, a, b, ra, rb, k, sides=8, phase=0.0, mapped=False, caps=(True, True), capk=None):
        """A prism (or cone, where a radius is 0) of the given sides round the line from a to b."""
        d = unit(sub(b, a))
        up = (0.0, 0.0, 1.0) if abs(d[2]) < 0.9 else (1.0, 0.0, 0.0)
        u = unit(cross(d, up))
        w = cross(d, u)

        def ring(centre, radius):
            out = []
            for i in range(sides):
                t = phase + 2 * math.pi * (i + 0.5) / sides
                out.append(tuple(centre[j] + radius * (math.cos(t) * u[j] + math.sin(t) * w[j]) for j in range(3)))
            return out

        pa, pb = ring(a, ra), ring(b, rb)
        capk = k if capk is None else capk
        for i in range(sides):
            j = (i + 1) % sides
            if rb == 0:
                self.face([pa[i], pa[j], tuple(b)], k, mapped)
            elif ra == 0:
                self.face([tuple(a), pb[j], pb[i]], k, mapped)
            else:
                self.face([pa[i], pa[j], pb[j], pb[i]], k, mapped)
        if rb > 0 and caps[1]:
            self.face(pb, capk, mapped)
        if ra > 0 and caps[0]:
            self.face(list(reversed(pa)), capk, mapped)

    def slab(self, origin, u, v, outline, depth, k, mapped=False, edgek=None):
        """A convex outline (counter-clockwise in the u, v plane about origin) made depth thick along u x v."""
        n = unit(cross(u, v))
        h = depth / 2

        def at(p, side):
            return tuple(origin[j] + p[0] * u[j] + p[1] * v[j] + side * h * n[j] for j in range(3))

        front = [at(p, 1) for p in outline]
        back = [at(p, -1) for p in outline]
        self.face(front, k, mapped)
        self.face(list(reversed(back)), k, mapped)
        edgek = k if edgek is None else edgek
        for i in range(len(outline)):
            j = (i + 1) % len(outline)
            self.face([back[i], back[j], front[j], front[i]], edgek)

    def blob(self, centre, radii, cells, rings=4, segs=8, rough=0.0, rnd=None, phase=0.0):
        """A low-poly ellipsoid of triangles; rough jitters its corners' distance
        from the centre (by rnd), and the cells colour its faces in turn or, with rnd, at random."""
        grid = []
        for r in range(rings + 1):
            lat = math.pi * r / rings
            row = []
            for s in range(segs if 0 < r < rings else 1):
                lng = phase + 2 * math.pi * (s + 0.5 * (r % 2)) / segs
                f = 1.0 + rough * (rnd.random() - 0.5) if rough else 1.0
                p = (math.sin(lat) * math.cos(lng), math.sin(lat) * math.sin(lng), math.cos(lat))
                row.append(tuple(centre[j] + radii[j] * p[j] * f for j in range(3)))
            grid.append(row)
        n = 0

        def colour():
            nonlocal n
            n += 1
            return cells[rnd.randrange(len(cells))] if rnd else cells[n % len(cells)]

        for r in range(rings):
            top, bottom = grid[r], grid[r + 1]
            for s in range(segs):
                t = (s + 1) % segs
                if r == 0:
                    self.face([top[0], bottom[s], bottom[t]], colour())
                elif r == rings - 1:
                    self.face([top[s], bottom[0], top[t]], colour())
                elif r % 2 == 0:
                    self.face([top[s], bottom[s], top[t]], colour())
                    self.face([top[t], bottom[s], bottom[t]], colour())
                else:
                    self.face([top[s], bottom[s], bottom[t]], colour())
                    self.face([top[s], bottom[t], top[t]], colour())

    def write(self, name, skin, tags=()):
        """The model's md3 under packages/models/name and, when given, its skin."""
        directory = os.path.join(MODELS, name)
        os.makedirs(directory, exist_ok=True)
        m = md3file.md3model()
        s = m.surface("body")
        for corners, k, mapped in self.faces:
            normal = unit(cross(sub(corners[1], corners[0]), sub(corners[2], corners[0])))
            if mapped:
                # the cell spans the face's extent along its first edge and across it
                e = unit(sub(corners[1], corners[0]))
                f = cross(normal, e)
                xs = [dot(sub(p, corners[0]), e) for p in corners]
                ys = [dot(sub(p, corners[0]), f) for p in corners]
                w, h = (max(xs) - min(xs)) or 1.0, (max(ys) - min(ys)) or 1.0
                uvs = [itemuv(k, (x - min(xs)) / w, 1 - (y - min(ys)) / h) for x, y in zip(xs, ys)]
            else:
                uvs = [itemuv(k)] * len(corners)
            first = len(s.positions)
            for p, uv in zip(corners, uvs):
                s.addvertex(tuple(c * FILESCALE for c in p), normal, uv)
            for i in range(1, len(corners) - 1):
                s.triangles.append((first, first + i + 1, first + i))
        for tag, origin in tags:
            m.addtag(tag, [v * FILESCALE for v in origin])
        m.write(os.path.join(directory, "tris.md3"))
        if skin:
            writeitemskin(directory, skin)


def writeitemskin(directory, cells):
    """A 64 x 64 skin of 4 x 4 cells: cells[k] is a colour or a painter of (s, t) from 0 to 1 across the cell."""
    os.makedirs(directory, exist_ok=True)
    size = 4 * ITEMCELL

    def pixel(x, y):
        k = (y // ITEMCELL) * 4 + x // ITEMCELL
        c = cells[min(k, len(cells) - 1)]
        if callable(c):
            c = c(((x % ITEMCELL) + 0.5) / ITEMCELL, ((y % ITEMCELL) + 0.5) / ITEMCELL)
        return (int(c[0]), int(c[1]), int(c[2]), 255)

    pngfile.writepng(os.path.join(directory, "skin.png"), size, size, pixel)


def mix(a, b, f):
    return tuple(a[j] + (b[j] - a[j]) * f for j in range(3))


def crosspaint(ground, mark, edge):
    """A plus sign on the ground with a thin border of edge colour."""
    def paint(s, t):
        if min(s, t, 1 - s, 1 - t) < 0.07:
            return edge
        if (abs(s - 0.5) < 0.13 and abs(t - 0.5) < 0.36) or (abs(t - 0.5) < 0.13 and abs(s - 0.5) < 0.36):
            return mark
        return ground
    return paint


def stripepaint(ground, stripe, low, high):
    """The ground with a band from t = low to high."""
    return lambda s, t: stripe if low <= t < high else ground


def glowpaint(rim, core):
    """Brightest at the centre, the rim colour at the edges."""
    return lambda s, t: mix(core, rim, min(1.0, 2 * max(abs(s - 0.5), abs(t - 0.5))))


def platepaint(ground, seam):
    """Armour plates: the ground parted by seams across and a rim round the edge."""
    def paint(s, t):
        if min(s, t, 1 - s, 1 - t) < 0.06 or abs(t - 0.36) < 0.03 or abs(t - 0.68) < 0.03:
            return seam
        return mix(ground, (255, 255, 255), 0.12 * (1 - t))
    return paint


def grainpaint(ground, dark, seed):
    """Wood: dark grain lines along s wandering a little."""
    rnd = jitter(seed)
    lines = [rnd.random() for _ in range(5)]

    def paint(s, t):
        for i, l in enumerate(lines):
            if abs(t - l - 0.04 * math.sin(6 * s + i)) < 0.035:
                return dark
        return ground
    return paint


HEALTHWHITE = (240, 240, 236)
HEALTHRED = (215, 30, 30)
HANDLE = (80, 82, 90)
BRASS = (215, 180, 70)
COPPER = (195, 110, 55)


def health():
    # a medkit: a white case with red crosses on its broad faces and a handle
    m = shape()
    c = 0.35  # its corners are rounded off
    outline = [(-2.0 + c, -2.0), (2.0 - c, -2.0), (2.0, -2.0 + c), (2.0, 1.4 - c), (2.0 - c, 1.4), (-2.0 + c, 1.4), (-2.0, 1.4 - c),
               (-2.0, -2.0 + c)]
    m.slab((0, 0, 0), (0, 1, 0), (0, 0, 1), outline, 2.6, 0, mapped=True, edgek=3)
    m.box((-1.32, -2.02, -0.35), (1.32, 2.02, -0.15), 2)  # the lid's seam
    for y in (-1.0, 0.7):
        m.box((-0.2, y, 1.4), (0.2, y + 0.3, 2.0), 2)
    m.box((-0.28, -1.0, 2.0), (0.28, 1.0, 2.35), 2)
    for y in (-1.6, 1.3):
        m.box((1.3, y, 0.6), (1.45, y + 0.3, 1.1), 1)  # its latches
    m.write("health", [crosspaint(HEALTHWHITE, HEALTHRED, (200, 200, 196)), HEALTHRED, HANDLE, HEALTHWHITE])


def boost():
    # the big health: a tall light-blue canister, white caps, crosses round its middle
    blue = (120, 200, 255)
    m = shape()
    m.frustum((0, 0, -1.7), (0, 0, -0.65), 1.6, 1.6, 0, 8, caps=(False, False))
    m.frustum((0, 0, -0.65), (0, 0, 0.65), 1.6, 1.6, 3, 8, mapped=True, caps=(False, False))
    m.frustum((0, 0, 0.65), (0, 0, 1.7), 1.6, 1.6, 0, 8, caps=(False, False))
    m.frustum((0, 0, -2.2), (0, 0, -1.7), 1.85, 1.85, 1, 8)
    m.frustum((0, 0, 1.7), (0, 0, 2.2), 1.85, 1.85, 1, 8)
    m.frustum((0, 0, 2.2), (0, 0, 2.7), 0.8, 0.5, 1, 8)
    m.write("boost", [blue, HEALTHWHITE, HEALTHRED, crosspaint(blue, HEALTHWHITE, mix(blue, (0, 0, 0), 0.3))])


def armour():
    # a vest: two front plates parted by a dark zip, a back plate, side panels
    # and shoulder straps; the plates' painting shows their seams
    left = [(-2.6, -2.8), (-0.1, -2.8), (-0.1, 1.0), (-1.0, 2.9), (-2.0, 2.9), (-2.7, 1.2)]
    right = [(-y, z) for y, z in reversed(left)]
    back = [(-2.6, -2.8), (2.6, -2.8), (2.7, 1.2), (2.0, 2.9), (-2.0, 2.9), (-2.7, 1.2)]
    Y, Z = (0, 1, 0), (0, 0, 1)
    for kind in ("green", "yellow"):
        colour = ARMOUR[kind]
        m = shape()
        for outline in (left, right):
            m.slab((1.0, 0, 0), Y, Z, outline, 0.9, 2, mapped=True, edgek=0)
        m.slab((-1.0, 0, 0), Y, Z, back, 0.9, 2, mapped=True, edgek=0)
        for y in (-2.65, 2.35):
            m.box((-0.6, y, -2.6), (0.6, y + 0.3, 1.0), 0)
        for y in (-2.0, 1.0):
            m.box((-1.3, y, 2.55), (1.3, y + 1.0, 2.95), 1)
        m.box((1.35, -0.12, -2.8), (1.5, 0.12, 1.0), 1)
        m.box((1.4, -2.4, -2.3), (1.6, 2.4, -1.9), 1)  # the belt
        m.write("armor/" + kind, [colour, shade(colour, 0.45), platepaint(colour, shade(colour, 0.55))])


def quad():
    # a crystal: a six-sided bipyramid of alternately deep and bright facets round a short waist
    deep, bright = (100, 20, 200), (160, 60, 255)
    m = shape()
    for i in range(6):
        a0 = 2 * math.pi * i / 6
        a1 = 2 * math.pi * (i + 1) / 6
        p = [(2.2 * math.cos(a), 2.2 * math.sin(a)) for a in (a0, a1)]
        lo = [(x, y, -0.6) for x, y in p]
        hi = [(x, y, 0.6) for x, y in p]
        k = i % 2
        m.face([lo[0], lo[1], hi[1], hi[0]], 2, mapped=True)
        m.face([hi[0], hi[1], (0, 0, 2.8)], k, mapped=True)
        m.face([lo[1], lo[0], (0, 0, -2.8)], 1 - k, mapped=True)
    # three shards about its waist
    for i in range(3):
        a = 2 * math.pi * (i + 0.5) / 3
        m.blob((2.9 * math.cos(a), 2.9 * math.sin(a), 0.4 * (i - 1)), (0.35, 0.35, 0.6), [2], 2, 4, phase=a)
    m.write("quad", [glowpaint(deep, bright), glowpaint(shade(deep, 0.8), (150, 40, 255)), glowpaint((150, 40, 255), bright)])


def shells():
    # six shotgun shells standing in a cardboard tray: orange hulls on brass heads
    m = shape()
    m.box((-1.5, -2.0, -2.0), (1.5, 2.0, -0.8), 3, mapped=("-x", "+x", "-y", "+y"))
    for x in (-0.7, 0.7):
        for y in (-1.3, 0.0, 1.3):
            m.frustum((x, y, -0.8), (x, y, -0.35), 0.58, 0.58, 1, 6, caps=(False, True))
            m.frustum((x, y, -0.35), (x, y, 1.0), 0.5, 0.5, 0, 6, caps=(False, True), capk=2)
    m.write("ammo/shells", [(230, 110, 30), BRASS, (150, 60, 20),
                            stripepaint((105, 62, 30), (230, 110, 30), 0.6, 0.85)])


def bullets():
    # a belt of brass rounds with copper tips laid over a blue-grey can and hanging down its side
    m = shape()
    m.box((-1.3, -1.7, -2.0), (1.3, 1.7, -0.9), 3, mapped=("-x", "+x"))
    rows = [(y, -0.6) for y in (-1.4, -0.8, -0.2, 0.4, 1.0)] + [(1.75, -1.2), (1.85, -1.8)]
    for y, z in rows:
        m.frustum((-1.1, y, z), (0.5, y, z), 0.27, 0.27, 0, 6)
        m.frustum((0.5, y, z), (1.2, y, z), 0.25, 0.0, 1, 6)
        m.box((-0.8, y - 0.31, z - 0.1), (-0.45, y + 0.31, z + 0.1), 2)  # its link
    m.write("ammo/bullets", [(230, 200, 40), COPPER, (60, 60, 70),
                             stripepaint((110, 115, 170), (230, 200, 40), 0.15, 0.3)])


def rockets():
    # three green rockets with red noses and dark fins standing on a small crate
    m = shape()
    m.box((-1.25, -1.25, -2.0), (1.25, 1.25, -1.5), 2)
    for i in range(3):
        a = 2 * math.pi * (i + 0.25) / 3
        x, y = 0.65 * math.cos(a), 0.65 * math.sin(a)
        m.frustum((x, y, -1.5), (x, y, 0.9), 0.4, 0.4, 3, 6, mapped=True, caps=(True, False))
        m.frustum((x, y, 0.9), (x, y, 2.0), 0.4, 0.0, 1, 6)
        for u in ((1, 0, 0), (0, 1, 0)):
            m.slab((x, y, -1.1), u, (0, 0, 1), [(-0.7, -0.4), (0.7, -0.4), (0.3, 0.4), (-0.3, 0.4)], 0.08, 2)
    m.write("ammo/rockets", [(90, 160, 60), (210, 55, 40), (40, 60, 35),
                             stripepaint((90, 160, 60), (230, 210, 60), 0.2, 0.3)])


def rrounds():
    # five long bottlenecked rifle rounds standing in a stripper clip
    m = shape()
    m.box((-0.35, -1.5, -2.0), (0.35, 1.5, -1.55), 2)
    for i in range(5):
        y = -1.1 + 0.55 * i
        m.frustum((0, y, -1.55), (0, y, 0.7), 0.24, 0.24, 0, 6, caps=(False, False))
        m.frustum((0, y, 0.7), (0, y, 1.05), 0.24, 0.13, 0, 6, caps=(False, False))
        m.frustum((0, y, 1.05), (0, y, 1.4), 0.13, 0.13, 0, 6, caps=(False, False))
        m.frustum((0, y, 1.4), (0, y, 2.3), 0.13, 0.0, 1, 6, caps=(False, False))
    m.write("ammo/rrounds", [(160, 80, 50), (185, 185, 195), (50, 50, 58)])


def grenades():
    # three ribbed teal grenades with dark caps and levers, two side by side and one on them
    m = shape()
    for y, z in ((-0.95, -1.1), (0.95, -1.1), (0.0, 0.45)):
        m.blob((0, y, z), (0.9, 0.9, 0.95), [0, 1], 4, 8)
        m.frustum((0, y, z + 0.8), (0, y, z + 1.2), 0.35, 0.35, 2, 6)
        m.box((0.3, y - 0.12, z + 0.1), (0.5, y + 0.12, z + 1.15), 2)
    m.write("ammo/grenades", [(60, 160, 160), (35, 110, 110), (55, 58, 66)])


def cartridges():
    # two raked silver pistol magazines, a brass round showing at each top
    outline = [(-0.75, -2.0), (0.45, -2.0), (0.95, 0.9), (-0.25, 0.9)]
    m = shape()
    for x in (-0.45, 0.45):
        m.slab((x, 0, 0), (0, 1, 0), (0, 0, 1), outline, 0.6, 3, mapped=True, edgek=0)
        m.box((x - 0.35, -0.85, -2.25), (x + 0.35, 0.55, -2.0), 2)
        m.frustum((x, -0.1, 1.1), (x, 0.5, 1.1), 0.2, 0.2, 1, 6)
        m.frustum((x, 0.5, 1.1), (x, 0.9, 1.1), 0.2, 0.0, 1, 6)

    def holes(s, t):
        if abs(s - 0.5) < 0.1 and 0.2 < t < 0.85 and (t * 10) % 2 < 1.2:
            return (40, 40, 40)
        return (176, 176, 176)
    m.write("ammo/cartridges", [(172, 172, 172), BRASS, (60, 60, 64), holes])


def teleporter():
    # a flat round pad: a dark rim round a raised glowing disc
    m = shape()
    m.frustum((0, 0, 0), (0, 0, 0.5), 6.0, 5.7, 0, 12)
    m.frustum((0, 0, 0.5), (0, 0, 1.0), 4.6, 4.3, 1, 12, caps=(False, False))
    m.face([(4.3 * math.cos(2 * math.pi * (i + 0.5) / 12), 4.3 * math.sin(2 * math.pi * (i + 0.5) / 12), 1.0) for i in range(12)],
           2, mapped=True)
    m.write("teleporter", [(160, 20, 130), (255, 40, 200), glowpaint((255, 40, 200), (255, 95, 228))])


def carrot():
    # an orange root pointing down under a tuft of leaves
    m = shape()
    m.frustum((0, 0, 1.8), (0, 0, -3.0), 0.85, 0.0, 0, 7)
    for i in range(3):
        a = math.pi * i / 3
        m.slab((0, 0, 1.8), (math.cos(a), math.sin(a), 0), (0, 0, 1), [(-0.12, 0), (0.12, 0), (0.5, 1.2), (0, 2.0), (-0.5, 1.2)],
               0.1, 1)
    m.write("carrot", [(255, 140, 0), (60, 170, 40)])


def checkpoint():
    # a steel pole on a foot with a yellow pennant near its top
    m = shape()
    m.frustum((0, 0, -4.0), (0, 0, -3.6), 1.2, 1.0, 1, 8)
    m.frustum((0, 0, -3.6), (0, 0, 3.7), 0.3, 0.3, 1, 6)
    m.blob((0, 0, 3.85), (0.35, 0.35, 0.35), [1], 2, 6)
    m.slab((0.3, 0, 2.25), (1, 0, 0), (0, 0, 1), [(0, -1.25), (2.9, 0), (0, 1.25)], 0.2, 0)
    m.write("checkpoint", [(255, 255, 120), (150, 150, 160)])


def items():
    for make in (health, boost, armour, quad, shells, bullets, rockets, rrounds, grenades, cartridges, teleporter, carrot,
                 checkpoint):
        make()


# ---- projectiles, gibs and debris ------------------------------------------------------------

def projectiles():
    # the rocket flies along +x: a white body, a red nose, dark fins and a glowing exhaust
    m = shape()
    m.frustum((-1.6, 0, 0), (1.1, 0, 0), 0.45, 0.45, 0, 8, caps=(False, False))
    m.frustum((1.1, 0, 0), (2.0, 0, 0), 0.45, 0.0, 2, 8)
    m.frustum((-2.0, 0, 0), (-1.6, 0, 0), 0.32, 0.45, 1, 8, caps=(True, False))
    for a in range(4):
        t = math.pi / 2 * a + math.pi / 4
        v = (0, math.cos(t), math.sin(t))
        m.slab((0, 0, 0), (1, 0, 0), v, [(-1.6, 0.4), (-0.9, 0.4), (-1.3, 1.0), (-1.75, 1.0)], 0.08, 3)
    m.write("projectiles/rocket", [(240, 240, 240), (255, 130, 0), (200, 40, 30), (70, 72, 80)])

    # the grenade: a ribbed green ball with a dark cap and lever
    m = shape()
    m.blob((0, 0, 0), (0.7, 0.7, 0.7), [0, 1], 4, 8)
    m.frustum((0, 0, 0.6), (0, 0, 0.95), 0.28, 0.28, 2, 6)
    m.box((0.22, -0.1, 0.0), (0.36, 0.1, 0.9), 2)
    m.write("projectiles/grenade", [(40, 230, 40), (25, 160, 25), (55, 58, 66)])

    # gibs: lumpy chunks of flesh, mottled red
    meat = [(160, 10, 10), (120, 6, 8), (185, 45, 40)]
    for i, radii in enumerate([(0.8, 0.6, 0.5), (0.6, 0.9, 0.4), (0.5, 0.5, 0.8)]):
        m = shape()
        m.blob((0, 0, 0), radii, [0, 1, 2], 3, 6, rough=0.55, rnd=jitter(100 + i))
        m.write("gibs/gib%02d" % (i + 1), meat)

    # debris: jagged stone chips; a barrel's: splintered staves, two with their iron hoop
    stone = [(120, 110, 100), (95, 88, 80), (142, 132, 120)]
    wood = [(110, 70, 30), (85, 52, 22), (60, 60, 66)]
    for i, radii in enumerate([(0.6, 0.4, 0.3), (0.4, 0.6, 0.3), (0.5, 0.5, 0.5), (0.7, 0.3, 0.3)]):
        m = shape()
        m.blob((0, 0, 0), radii, [0, 1, 2], 3, 5, rough=0.6, rnd=jitter(200 + i), phase=0.3 * i)
        m.write("debris/debris%02d" % (i + 1), stone)

        rnd = jitter(300 + i)
        x, y, z = radii
        m = shape()
        long = max(x, y)
        axis = (1, 0, 0) if x >= y else (0, 1, 0)
        across = (0, 1, 0) if x >= y else (-1, 0, 0)
        # a stave split in two halves knocked a little askew, their ends broken off at a slant
        for side in (-1, 1):
            end = side * long
            tip = end + side * 0.2 * rnd.random()
            outline = [(0, -z * 0.9), (end, -z * (0.4 + 0.5 * rnd.random())), (tip, z * (0.3 + 0.6 * rnd.random())), (0, z * 0.9)]
            if side < 0:
                outline = [outline[0], outline[3], outline[2], outline[1]]
            bow = 0.15 * min(x, y) * side
            origin = tuple(bow * c for c in across)
            m.slab(origin, axis, (0, 0, 1), outline, 0.9 * min(x, y), 0, mapped=True, edgek=1)
        if i % 2 == 0:
            m.box(tuple(-0.12 * a - 0.6 * min(x, y) * b - 1.02 * z * c for a, b, c in zip(axis, across, (0, 0, 1))),
                  tuple(0.12 * a + 0.6 * min(x, y) * b + 1.02 * z * c for a, b, c in zip(axis, across, (0, 0, 1))), 2)
        m.write("barreldebris/debris%02d" % (i + 1), [grainpaint(wood[0], wood[1], 400 + i), wood[1], wood[2]])


def main():
    weapons()
    items()
    projectiles()


main()
