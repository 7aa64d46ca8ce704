#!/usr/bin/env python3
# Makes the game's own models under packages/models: players with their team
# skins, armour and powerups, held and first-person weapons, items, entity
# markers, projectiles, gibs and debris (the monsters are
# tools/makemonstermodels.py's). Most models are a few flat-coloured
# boxes in one md3 frame with a small palette skin, so that screenshots can be
# checked by region colours; the weapons are shaped low-poly meshes with idle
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

# Model directory, powerup model and whether the row has first-person weapons of its own.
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

# Facing +x with the feet at the origin; eye height 14 and radius 4.1 as the game's bodies.
PLAYERBOXES = [
    ((-1.5, -3.0, 0.0), (1.5, 3.0, 10.5), 0),
    ((-1.6, -1.6, 10.5), (1.6, 1.6, 14.5), 1),
]
PLAYERTAGS = [
    ("tag_weapon", (2.0, -3.5, 7.0)),
    ("tag_powerup", (0.0, 0.0, 14.5)),
    ("tag_shield", (0.0, 0.0, 6.0)),
]


def players():
    for model, powerup, _, colour in PLAYERS:
        writemodel(model, PLAYERBOXES, PLAYERTAGS, [colour, HEAD])
        writevariant(model + "/blue", [BLUE, HEAD])
        writevariant(model + "/red", [RED, HEAD])
        # a vest around the chest, hung at tag_shield
        writemodel(model + "/armor", [((-1.8, -3.3, -3.0), (1.8, 3.3, 3.0), 0)])
        for kind, c in ARMOUR.items():
            writevariant(model + "/armor/" + kind, [c])
        # two horns (or wings) above the head, hung at tag_powerup
        writemodel(powerup, [((-0.4, -1.4, 0.0), (0.4, -0.8, 2.0), 0), ((-0.4, 0.8, 0.0), (0.4, 1.4, 2.0), 0)],
                   colours=[(150, 40, 255)])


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

# Centred on the entity's position, which items have 4 units above the floor.
ITEMS = {
    "ammo/shells": ((230, 120, 30), [((-1.5, -2.0, -2.0), (1.5, 2.0, 0.5), 0)]),
    "ammo/bullets": ((230, 200, 40), [((-2.0, -1.5, -2.0), (2.0, 1.5, 0.5), 0)]),
    "ammo/rockets": ((90, 160, 60), [((-1.2, -1.2, -2.0), (1.2, 1.2, 2.0), 0)]),
    "ammo/rrounds": ((160, 80, 50), [((-2.2, -1.0, -2.0), (2.2, 1.0, 0.0), 0)]),
    "ammo/grenades": ((60, 160, 160), [((-1.5, -1.5, -2.0), (1.5, 1.5, 1.0), 0)]),
    "ammo/cartridges": ((170, 170, 180), [((-1.0, -1.0, -2.0), (1.0, 1.0, 0.5), 0)]),
    # a cross
    "health": ((250, 250, 250), [((-0.8, -2.5, -2.0), (0.8, 2.5, 1.5), 0), ((-0.8, -0.8, -3.5), (0.8, 0.8, 3.0), 0)]),
    "boost": ((120, 200, 255), [((-2.0, -2.0, -2.0), (2.0, 2.0, 2.0), 0)]),
    "armor/green": (ARMOUR["green"], [((-1.5, -3.0, -3.0), (1.5, 3.0, 3.0), 0)]),
    "armor/yellow": (ARMOUR["yellow"], [((-1.5, -3.0, -3.0), (1.5, 3.0, 3.0), 0)]),
    "quad": ((150, 40, 255), [((-2.5, -2.5, -2.5), (2.5, 2.5, 2.5), 0)]),
    # a flat pad on the floor
    "teleporter": ((255, 40, 200), [((-6.0, -6.0, 0.0), (6.0, 6.0, 1.0), 0)]),
    "carrot": ((255, 140, 0), [((-0.8, -0.8, -3.0), (0.8, 0.8, 3.0), 0)]),
    "checkpoint": ((255, 255, 120), [((-0.4, -0.4, -4.0), (0.4, 0.4, 4.0), 0), ((0.4, -0.1, 1.0), (3.0, 0.1, 3.5), 0)]),
}


def items():
    for name, (colour, boxes) in ITEMS.items():
        writemodel(name, boxes, colours=[colour])


# ---- projectiles, gibs and debris ------------------------------------------------------------

def projectiles():
    # flying along +x
    writemodel("projectiles/rocket", [((-2.0, -0.5, -0.5), (2.0, 0.5, 0.5), 0), ((-2.0, -1.0, -1.0), (-1.2, 1.0, 1.0), 1)],
               colours=[(240, 240, 240), (255, 130, 0)])
    writemodel("projectiles/grenade", [((-0.7, -0.7, -0.7), (0.7, 0.7, 0.7), 0)], colours=[(40, 230, 40)])
    gibsizes = [(0.8, 0.6, 0.5), (0.6, 0.9, 0.4), (0.5, 0.5, 0.8)]
    for i, (x, y, z) in enumerate(gibsizes):
        writemodel("gibs/gib%02d" % (i + 1), [((-x, -y, -z), (x, y, z), 0)], colours=[(160, 10, 10)])
    debrissizes = [(0.6, 0.4, 0.3), (0.4, 0.6, 0.3), (0.5, 0.5, 0.5), (0.7, 0.3, 0.3)]
    for i, (x, y, z) in enumerate(debrissizes):
        writemodel("debris/debris%02d" % (i + 1), [((-x, -y, -z), (x, y, z), 0)], colours=[(120, 110, 100)])
        writemodel("barreldebris/debris%02d" % (i + 1), [((-x, -y, -z), (x, y, z), 0)], colours=[(110, 70, 30)])


def main():
    players()
    weapons()
    items()
    projectiles()


main()
