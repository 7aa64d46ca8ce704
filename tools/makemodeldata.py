#!/usr/bin/env python3
# Makes the game's own models under packages/models: players with their team
# skins, armour and powerups, held and first-person weapons, items, entity
# markers, projectiles, gibs and debris. Every model is a few flat-coloured
# boxes in one md3 file with a small palette skin, so that screenshots can be
# checked by region colours. Team and colour variants hold only a skin.png:
# the loader takes the mesh of the parent directory.
# Run from anywhere; the first argument names another root to write under.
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

# The weapons' model directories in weapon order, with a colour each.
WEAPONS = [
    ("fist", (220, 180, 140)),
    ("shotg", (160, 100, 40)),
    ("chaing", (120, 120, 200)),
    ("rocket", (60, 160, 60)),
    ("rifle", (150, 60, 40)),
    ("gl", (40, 160, 160)),
    ("pistol", (210, 170, 30)),
]


def weapons():
    for i, (weapon, colour) in enumerate(WEAPONS):
        length = 1.5 if weapon == "fist" else 3.0 + 0.3 * i
        # held in the hand: pointing forward from the tag, its muzzle at the tip
        writemodel("vwep/" + weapon, [((0.0, -0.4, -0.4), (length, 0.4, 0.4), 0)], [("tag_muzzle", (length, 0.0, 0.0))],
                   [colour])
        # seen from the eyes: right of and below the view, the barrel ahead
        tip = 7.0 if weapon == "fist" else 9.0
        boxes = [((4.0, -2.6, -2.9), (tip, -1.9, -2.2), 0)]
        for model, _, own, _ in PLAYERS:
            if not own:
                continue
            name = model + "/hudguns/" + weapon
            writemodel(name, boxes, [("tag_muzzle", (tip, -2.25, -2.55))], [colour])
            writevariant(name + "/blue", [BLUE])
            writevariant(name + "/red", [RED])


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


# ---- monsters --------------------------------------------------------------------------------

# The single-player monsters' model directories, their colour and whether they hold a weapon.
MONSTERS = [
    ("dava", (200, 120, 60), True),
    ("monster/rhino", (130, 130, 130), False),
    ("monster/rat", (120, 90, 60), True),
    ("monster/slith", (60, 150, 80), True),
    ("monster/bauul", (170, 60, 40), True),
    ("monster/hellpig", (230, 130, 150), False),
    ("monster/knight", (180, 180, 200), True),
    ("monster/goblin", (90, 130, 40), True),
    ("monster/spider", (50, 40, 40), False),
]


def monsters():
    for model, colour, armed in MONSTERS:
        writemodel(model, PLAYERBOXES, PLAYERTAGS, [colour, HEAD])
        if armed:
            writemodel(model + "/vwep", [((0.0, -0.4, -0.4), (3.0, 0.4, 0.4), 0)], [("tag_muzzle", (3.0, 0.0, 0.0))],
                       [(90, 90, 90)])


def main():
    players()
    weapons()
    items()
    projectiles()
    monsters()


main()
