#!/usr/bin/env python3
# Makes the player models under packages/models: one humanoid skeleton whose
# shaped low-poly body (tapered, rounded segments) every row of the player
# table wears with a head of its own and a painted skin (face, clothes, the
# row's colour or the team's), the animations the player's draw asks for,
# posed from code, and each row's armour vest and powerup as md3 attachments.
#
# Each row's directory holds its mesh (body.iqm), skin and iqm.cfg; its blue
# and red directories a skin and an iqm.cfg on the row's mesh. The skeleton's
# animations are shared by every row in player/anims.iqm.
# Run from anywhere; the first argument names another root to write under.
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import md3file
import pngfile
import skelfiles

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
MODELS = os.path.join(ROOT, "packages", "models")

# Sizes below are in world units with x ahead, y to the left and z up; the
# files hold four times that, as the engine draws models at a quarter of
# their file size.
FILESCALE = 4.0

# ---- the rows ---------------------------------------------------------------------------------

# Model directory, powerup model, clothing colour, hair colour and head gear.
ROWS = [
    ("varodiv", "varodiv/horns", (40, 170, 60), (60, 40, 25), "crest"),
    ("rizudi10d", "rizudi10d/wings", (170, 170, 40), (20, 20, 20), "helmet"),
    ("dava2", "dava2/quad", (40, 170, 170), (200, 150, 60), "longhair"),
    ("zore", "zore/quad", (170, 40, 170), (230, 230, 230), "ears"),
    ("daziradazuzed", "daziradazuzed/quad", (180, 110, 40), (110, 30, 20), "hat"),
]
SKIN = (235, 195, 150)
BLUE = (40, 70, 235)
RED = (235, 50, 35)
TROUSERS = (62, 62, 74)
BOOTS = (70, 45, 30)
BELT = (45, 30, 20)
ARMOUR = {"blue": (70, 110, 255), "green": (60, 220, 60), "yellow": (240, 230, 40)}
POWERUP = (150, 40, 255)

# ---- the skeleton -----------------------------------------------------------------------------

# Name, parent and bind position in the model's space. Every bind rotation
# is the identity, so a pose's rotations are turns from standing upright
# with the arms hanging.
JOINTS = [
    ("hips", -1, (0.0, 0.0, 7.4)),
    ("spine", 0, (0.0, 0.0, 8.6)),
    ("chest", 1, (0.0, 0.0, 10.0)),
    ("neck", 2, (0.0, 0.0, 11.9)),
    ("head", 3, (0.0, 0.0, 12.5)),
    ("upperarm_l", 2, (0.0, 2.55, 11.5)),
    ("lowerarm_l", 5, (0.0, 2.7, 9.1)),
    ("hand_l", 6, (0.0, 2.75, 6.95)),
    ("upperarm_r", 2, (0.0, -2.55, 11.5)),
    ("lowerarm_r", 8, (0.0, -2.7, 9.1)),
    ("hand_r", 9, (0.0, -2.75, 6.95)),
    ("upperleg_l", 0, (0.0, 1.0, 7.2)),
    ("lowerleg_l", 11, (0.0, 1.0, 4.0)),
    ("foot_l", 12, (0.0, 1.0, 0.8)),
    ("upperleg_r", 0, (0.0, -1.0, 7.2)),
    ("lowerleg_r", 14, (0.0, -1.0, 4.0)),
    ("foot_r", 15, (0.0, -1.0, 0.8)),
]
BONE = {name: i for i, (name, _, _) in enumerate(JOINTS)}


def localbind(i):
    _, parent, pos = JOINTS[i]
    if parent < 0:
        return list(pos)
    return [pos[k] - JOINTS[parent][2][k] for k in range(3)]


# ---- the texture atlas ------------------------------------------------------------------------

# A 128 x 128 skin of 32 x 32 cells; each body segment maps round its axis
# onto one cell (across: once round, the front in the middle; down: from its
# top to its bottom).
SKINSIZE = 128
CELLSIZE = 32
CELLS = {"head": 0, "neck": 1, "chest": 2, "belly": 3, "pelvis": 4, "upperarm": 5, "lowerarm": 6, "hand": 7, "upperleg": 8,
         "lowerleg": 9, "foot": 10, "gear": 11, "nose": 12}


def celluv(cell, s, t):
    """Texture coordinates of a point s across and t up a cell, a texel in from its edges."""
    cx, cy = (cell % 4) * CELLSIZE, (cell // 4) * CELLSIZE
    x = cx + 1 + s * (CELLSIZE - 2)
    y = cy + 1 + (1 - t) * (CELLSIZE - 2)
    return [x / SKINSIZE, y / SKINSIZE]


# ---- meshes -----------------------------------------------------------------------------------

# Rings along a rounded segment: (place along the axis, share of the radius).
ROUNDED = [(0.0, 0.0), (0.07, 0.62), (0.22, 0.93), (0.5, 1.0), (0.78, 0.93), (0.93, 0.62), (1.0, 0.0)]
TORSO = [(0.0, 0.0), (0.06, 0.75), (0.2, 0.96), (0.5, 1.0), (0.8, 0.98), (0.94, 0.8), (1.0, 0.0)]
SIDES = 8


def sub(a, b):
    return [a[k] - b[k] for k in range(3)]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def unit(v):
    n = math.sqrt(sum(c * c for c in v))
    return [c / n for c in v] if n > 0 else [0.0, 0.0, 0.0]


class meshbuilder:
    def __init__(self):
        self.verts, self.tris = [], []

    def segment(self, bone, a, b, r0, r1, cell, across=(1.0, 1.0), rings=ROUNDED, frontaxis=None):
        """A closed tube from a to b, its radius going from r0 to r1 shaped by rings, its section an
        ellipse (across scales the radius toward the front and to the side), on one bone. The front
        (middle of the cell) faces frontaxis (ahead for upright segments, up for lying ones)."""
        d = unit(sub(b, a))
        front = frontaxis or ([1.0, 0.0, 0.0] if abs(d[0]) < 0.9 else [0.0, 0.0, 1.0])
        # front and side at right angles to the axis
        side = unit(cross(d, front))
        front = unit(cross(side, d))
        if d[2] < 0 or (abs(d[2]) < 0.9 and d[0] < 0):
            side = [-c for c in side]
        first = len(self.verts)
        positions = []
        for t, share in rings:
            centre = [a[k] + (b[k] - a[k]) * t for k in range(3)]
            radius = (r0 + (r1 - r0) * t) * share
            ring = []
            for i in range(SIDES + 1):
                phi = -math.pi + 2 * math.pi * i / SIDES
                c, s = math.cos(phi) * across[0], math.sin(phi) * across[1]
                ring.append([centre[k] + radius * (c * front[k] + s * side[k]) for k in range(3)])
            positions.append(ring)
        normals = [[[0.0, 0.0, 0.0] for _ in range(SIDES + 1)] for _ in rings]
        quads = []
        for j in range(len(rings) - 1):
            for i in range(SIDES):
                quads.append((j, i))
        faces = []
        for j, i in quads:
            corners = [(j, i), (j, i + 1), (j + 1, i + 1), (j + 1, i)]
            # clockwise seen from outside, as the game's other models wind
            for tri in ((corners[0], corners[2], corners[1]), (corners[0], corners[3], corners[2])):
                p = [positions[r][k] for r, k in tri]
                n = cross(sub(p[1], p[0]), sub(p[2], p[0]))
                if math.sqrt(sum(c * c for c in n)) < 1e-9:
                    continue  # the two corners at a pole
                faces.append(tri)
                for r, k in tri:
                    for m in range(3):
                        normals[r][k][m] -= n[m]
        # outward normals and clockwise faces seen from outside, whichever way the axis runs
        mid = len(rings) // 2
        centre = [a[k] + (b[k] - a[k]) * rings[mid][0] for k in range(3)]
        if sum(normals[mid][0][m] * (positions[mid][0][m] - centre[m]) for m in range(3)) < 0:
            faces = [(f[0], f[2], f[1]) for f in faces]
            normals = [[[-c for c in n] for n in ring] for ring in normals]
        # the seam's two columns share their normal, the poles one each
        for r in range(len(rings)):
            for m in range(3):
                total = normals[r][0][m] + normals[r][SIDES][m]
                normals[r][0][m] = normals[r][SIDES][m] = total
            if rings[r][1] == 0:
                pole = [sum(normals[r][i][m] for i in range(SIDES)) for m in range(3)]
                for i in range(SIDES + 1):
                    normals[r][i] = list(pole)
        for r, (t, _) in enumerate(rings):
            for i in range(SIDES + 1):
                self.verts.append({"pos": [round(c * FILESCALE, 4) for c in positions[r][i]],
                                   "uv": [round(c, 5) for c in celluv(cell, i / SIDES, 1 - t)],
                                   "normal": [round(c, 4) for c in unit(normals[r][i])], "weights": [[bone, 1.0]]})
        for tri in faces:
            self.tris.append([first + r * (SIDES + 1) + k for r, k in tri])


def limbs(m, side):
    """The arm and leg of one side: +1 left, -1 right."""
    s = "_l" if side > 0 else "_r"
    y = side
    m.segment(BONE["upperarm" + s], [0.0, 2.55 * y, 11.9], [0.0, 2.7 * y, 8.9], 0.66, 0.5, CELLS["upperarm"])
    m.segment(BONE["lowerarm" + s], [0.0, 2.7 * y, 9.4], [0.0, 2.75 * y, 6.8], 0.47, 0.36, CELLS["lowerarm"])
    m.segment(BONE["hand" + s], [0.0, 2.75 * y, 7.1], [0.05, 2.75 * y, 5.8], 0.42, 0.32, CELLS["hand"], (0.75, 1.0))
    m.segment(BONE["upperleg" + s], [0.0, 1.0 * y, 7.7], [0.0, 1.0 * y, 3.8], 0.9, 0.62, CELLS["upperleg"])
    m.segment(BONE["lowerleg" + s], [0.0, 1.0 * y, 4.3], [0.0, 1.0 * y, 0.6], 0.64, 0.44, CELLS["lowerleg"])
    # the foot lies along x, its front up
    m.segment(BONE["foot" + s], [-0.6, 1.0 * y, 0.42], [1.7, 1.0 * y, 0.42], 0.5, 0.45, CELLS["foot"], (0.85, 1.0),
              frontaxis=[0.0, 0.0, 1.0])


def headgear(m, kind):
    head = BONE["head"]
    if kind == "crest":
        # a ridge of hair from the brow over the crown
        m.segment(head, [1.0, 0.0, 14.7], [-1.3, 0.0, 14.3], 0.7, 0.45, CELLS["gear"], (1.0, 0.3), frontaxis=[0.0, 0.0, 1.0])
    elif kind == "helmet":
        # a round helmet over the crown and a visor band across the brow
        m.segment(head, [0.0, 0.0, 13.7], [0.0, 0.0, 15.35], 1.55, 1.1, CELLS["gear"],
                  rings=[(0.0, 0.0), (0.02, 0.95), (0.3, 1.0), (0.7, 0.85), (0.92, 0.5), (1.0, 0.0)])
    elif kind == "longhair":
        # hair falling down the back of the head to the shoulders
        m.segment(head, [-0.7, 0.0, 15.0], [-1.0, 0.0, 11.9], 1.1, 0.8, CELLS["gear"], (0.7, 1.25), frontaxis=[-1.0, 0.0, 0.0])
    elif kind == "ears":
        # two long pointed ears, back and up
        for y in (1.0, -1.0):
            m.segment(head, [0.0, 0.9 * y, 13.6], [-0.6, 2.1 * y, 14.8], 0.35, 0.05, CELLS["gear"], (0.5, 1.0),
                      rings=[(0.0, 0.0), (0.1, 0.9), (0.5, 0.8), (1.0, 0.0)])
    elif kind == "hat":
        # a brimmed hat with a tall crown
        m.segment(head, [0.0, 0.0, 14.45], [0.0, 0.0, 14.7], 2.0, 2.0, CELLS["gear"], rings=[(0.0, 0.0), (0.0, 1.0), (1.0, 1.0), (1.0, 0.0)])
        m.segment(head, [0.0, 0.0, 14.5], [0.0, 0.0, 16.6], 1.05, 0.9, CELLS["gear"],
                  rings=[(0.0, 0.0), (0.0, 1.0), (0.9, 1.0), (1.0, 0.6), (1.0, 0.0)])


def bodymesh(gear):
    m = meshbuilder()
    m.segment(BONE["hips"], [0.0, 0.0, 6.4], [0.0, 0.0, 8.5], 1.9, 1.95, CELLS["pelvis"], (0.68, 1.0), TORSO)
    m.segment(BONE["spine"], [0.0, 0.0, 7.9], [0.0, 0.0, 10.2], 1.85, 2.0, CELLS["belly"], (0.66, 1.0), TORSO)
    m.segment(BONE["chest"], [0.0, 0.0, 9.4], [0.0, 0.0, 12.3], 2.05, 2.5, CELLS["chest"], (0.6, 1.0), TORSO)
    m.segment(BONE["neck"], [0.0, 0.0, 11.7], [0.0, 0.0, 13.0], 0.6, 0.55, CELLS["neck"])
    m.segment(BONE["head"], [0.05, 0.0, 12.3], [0.0, 0.0, 15.1], 1.2, 1.25, CELLS["head"], (1.05, 0.9))
    m.segment(BONE["head"], [1.05, 0.0, 13.55], [1.55, 0.0, 13.3], 0.26, 0.1, CELLS["nose"], frontaxis=[0.0, 0.0, 1.0],
              rings=[(0.0, 0.0), (0.05, 1.0), (0.6, 0.8), (1.0, 0.0)])
    limbs(m, 1)
    limbs(m, -1)
    headgear(m, gear)
    return m


# ---- painting ---------------------------------------------------------------------------------

def mix(a, b, k):
    return tuple(int(round(a[i] + (b[i] - a[i]) * k)) for i in range(3))


def shadeof(c, k):
    return tuple(max(0, min(255, int(round(v * k)))) for v in c)


def inellipse(s, t, cs, ct, rs, rt):
    return ((s - cs) / rs) ** 2 + ((t - ct) / rt) ** 2 <= 1


def paintskin(path, shirt, hair, gear, badge):
    """The atlas: shirt in the row's or team's colour with a badge on the chest, trousers, boots,
    skin and a face; the gear cell in the hair's colour (or the shirt's for helmet and hat)."""
    gearcolour = shadeof(shirt, 0.8) if gear in ("helmet", "hat") else hair
    # the cloth a little lighter than the colour itself, so that it reads in the shade too
    shirt = shadeof(shirt, 1.2)

    def cellpixel(cell, s, t):
        # a soft band of shade down the back (s near 0 or 1) so the shapes read
        back = 0.86 + 0.14 * math.sin(math.pi * s)
        if cell == CELLS["head"]:
            front = abs(s - 0.5)
            if t > 0.8 or (t > 0.45 and front > 0.3) or (t > 0.62 and front > 0.2):
                return shadeof(hair, back)
            for es in (0.44, 0.56):  # the eyes: white, a dark iris
                if inellipse(s, t, es, 0.58, 0.035, 0.055):
                    return (30, 40, 60) if inellipse(s, t, es, 0.58, 0.015, 0.03) else (250, 250, 250)
                if abs(s - es) < 0.04 and 0.66 < t < 0.69:
                    return shadeof(hair, 0.8)  # the brows
            if inellipse(s, t, 0.5, 0.3, 0.06, 0.025):
                return (150, 60, 55)  # the mouth
            return shadeof(SKIN, back)
        if cell == CELLS["neck"] or cell == CELLS["nose"] or cell == CELLS["lowerarm"]:
            return shadeof(SKIN, back)
        if cell == CELLS["hand"]:
            return shadeof(mix(SKIN, (200, 150, 110), 0.3), back)
        if cell == CELLS["chest"]:
            if t > 0.9 and abs(s - 0.5) < 0.12:
                return shadeof(SKIN, back)  # the open collar
            if t > 0.86:
                return shadeof(shirt, 0.6)
            if inellipse(s, t, 0.5, 0.55, 0.09, 0.16):
                return badge if not inellipse(s, t, 0.5, 0.55, 0.05, 0.09) else (245, 245, 245)
            return shirt
        if cell == CELLS["belly"]:
            if t < 0.2:
                return BELT if abs(s - 0.5) > 0.04 else (200, 180, 60)  # the belt and its buckle
            return shadeof(shirt, 0.92 if int(t * 10) % 3 == 0 else 1.0)
        if cell == CELLS["pelvis"]:
            return BELT if t > 0.85 else shadeof(TROUSERS, back)
        if cell == CELLS["upperarm"]:
            return shadeof(shirt, 0.65) if t < 0.12 else shirt
        if cell == CELLS["upperleg"]:
            return shadeof(TROUSERS, back * (0.85 if abs(s - 0.25) < 0.02 or abs(s - 0.75) < 0.02 else 1.0))
        if cell == CELLS["lowerleg"]:
            return shadeof(BOOTS, back) if t < 0.45 else shadeof(TROUSERS, back)
        if cell == CELLS["foot"]:
            return shadeof(BOOTS, 0.8 + 0.2 * t)
        if cell == CELLS["gear"]:
            stripe = gear in ("helmet", "hat") and 0.25 < t < 0.4
            return badge if stripe else shadeof(gearcolour, back)
        return (0, 0, 0)

    def pixel(x, y):
        cell = (y // CELLSIZE) * 4 + x // CELLSIZE
        s = ((x % CELLSIZE) + 0.5 - 1) / (CELLSIZE - 2)
        t = 1 - ((y % CELLSIZE) + 0.5 - 1) / (CELLSIZE - 2)
        r, g, b = cellpixel(cell, min(max(s, 0.0), 1.0), min(max(t, 0.0), 1.0))
        return (r, g, b, 255)

    os.makedirs(os.path.dirname(path), exist_ok=True)
    pngfile.writepng(path, SKINSIZE, SKINSIZE, pixel)


# ---- poses ------------------------------------------------------------------------------------

def qaxis(axis, degrees):
    return skelfiles.axisquat(axis, degrees)


def turn(x=0.0, y=0.0, z=0.0):
    """Turns about x, then y, then z (degrees)."""
    q = [0.0, 0.0, 0.0, 1.0]
    for axis, a in (([1, 0, 0], x), ([0, 1, 0], y), ([0, 0, 1], z)):
        if a:
            q = skelfiles.qmul(qaxis(axis, a), q)
    return q


# Helpers in the words of the poses: a hanging limb swung ahead, bent at the
# knee (back) or elbow (ahead), an arm lifted out to its side, a trunk leant
# ahead or turned to the left.
def ahead(degrees):
    return turn(y=-degrees)


def knee(degrees):
    return turn(y=degrees)


def elbow(degrees):
    return turn(y=-degrees)


def out(side, degrees):
    return turn(x=degrees * side)


def lean(degrees):
    return turn(y=degrees)


def arm(side, forward, outward=0.0, bend=0.0, twist=0.0):
    """Upper and lower arm rotations: lifted ahead, then out to the side, the elbow bent."""
    s = "_l" if side > 0 else "_r"
    upper = skelfiles.qmul(turn(z=twist * side), skelfiles.qmul(out(side, outward), ahead(forward)))
    return {"upperarm" + s: upper, "lowerarm" + s: elbow(bend)}


def leg(side, forward, bend=0.0, foot=None):
    s = "_l" if side > 0 else "_r"
    level = forward - bend if foot is None else foot
    return {"upperleg" + s: ahead(forward), "lowerleg" + s: knee(bend), "foot" + s: ahead(-level)}


def pose(parts, hips=(0.0, 0.0, 0.0)):
    """A frame from bone rotations (missing bones stay as bound) and the hips' shift."""
    rots = {}
    for p in parts:
        rots.update(p)
    frame = []
    for i, (name, parent, _) in enumerate(JOINTS):
        pos = localbind(i)
        if parent < 0:
            pos = [pos[k] + hips[k] for k in range(3)]
        frame.append([[round(c * FILESCALE, 5) for c in pos], [round(c, 6) for c in skelfiles.qnormal(rots.get(name, [0, 0, 0, 1]))]])
    return frame


def phases(n):
    return [2 * math.pi * f / n for f in range(n)]


STANCE = [leg(1, 2, 4), leg(-1, -2, 4)]
# The weapon hand's pose while the body moves: the pistol held ahead at the hip.
PISTOLHAND = arm(-1, 25, 8, 65)


def idle():
    return [pose(STANCE + [arm(1, 4 + 2 * math.sin(p), 8, 10), PISTOLHAND, {"chest": lean(1.5 * math.sin(p)), "head": lean(-1.5 * math.sin(p))}],
                 (0, 0, -0.05 + 0.05 * math.cos(p))) for p in phases(8)]


def run(direction=1.0, turnhips=0.0):
    """The run cycle: legs swing and bend at the knee as they come through, the free arm swings
    against them; direction -1 runs it backwards; turnhips turns the legs to run sideways."""
    frames = []
    for p in phases(8):
        p *= direction
        s = math.sin(p)
        bends = [12 + 55 * max(0.0, math.cos(p)) * (1 if direction > 0 else 0.6), 12 + 55 * max(0.0, -math.cos(p)) * (1 if direction > 0 else 0.6)]
        parts = [leg(1, 32 * s, bends[0]), leg(-1, -32 * s, bends[1]), arm(1, -28 * s, 8, 25 + 10 * max(0.0, -s)), PISTOLHAND,
                 {"hips": turn(z=turnhips), "spine": skelfiles.qmul(turn(z=-turnhips), lean(8 * direction)),
                  "chest": turn(z=-6 * s), "head": lean(-4 * direction)}]
        frames.append(pose(parts, (0, 0, -0.35 + 0.3 * abs(math.cos(p)))))
    return frames


# Each weapon's hold: (right arm ahead, out, bend), (left arm ahead, out, bend, twist).
# The right forearm lies level (ahead + bend = 90) for the long guns, so the
# weapon at the hand's tag points ahead.
HOLDS = [
    ((50, 12, 105), (50, 12, 105, 0)),  # fist: both fists up
    ((55, -4, 35), (62, -28, 40, 0)),  # shotgun: two hands, the left under the barrel
    ((22, 10, 68), (30, -18, 60, 0)),  # chaingun: low at the hip
    ((72, 6, 18), (70, -25, 25, 0)),  # rocket launcher: high before the shoulder
    ((55, -6, 35), (66, -30, 42, 0)),  # rifle: shouldered, the left hand far ahead
    ((45, 0, 45), (55, -25, 40, 0)),  # grenade launcher
    ((85, -8, 5), (15, 8, 20, 0)),  # pistol: the right arm stretched out
]


def holdpose(w, kick=0.0, legs=None):
    (ra, ro, rb), (la, lo, lb, lt) = HOLDS[w]
    parts = list(legs or STANCE)
    if w == 0:
        # a punch: the right fist thrown straight ahead
        parts += [arm(-1, ra + 35 * kick, ro - 10 * kick, rb - 95 * kick), arm(1, la, lo, lb), {"chest": turn(z=18 * kick)}]
    else:
        # a shot throws the arms up and back and the chest back
        parts += [arm(-1, ra + 10 * kick, ro, rb + 8 * kick), arm(1, la + 8 * kick, lo, lb, lt), {"chest": lean(-6 * kick)}]
    parts.append({"spine": lean(3)})
    return pose(parts)


ATTACKKICKS = [0.0, 1.0, 0.75, 0.45, 0.2, 0.0]


def dying():
    """Thrown back off the feet: the hips tip over backwards and drop to the floor, arms flung out."""
    frames = []
    for f in range(9):
        k = f / 8
        e = 1 - (1 - k) ** 2
        tip = -88 * e
        parts = [leg(1, 20 * math.sin(math.pi * k) + 5, 35 * math.sin(math.pi * k) + 5), leg(-1, 10 * math.sin(math.pi * k), 20 * math.sin(math.pi * k) + 5),
                 arm(1, 30 * e, 70 * e, 20), arm(-1, 20 * e, 60 * e, 30), {"hips": lean(tip), "head": lean(20 * e), "chest": lean(10 * math.sin(math.pi * k))}]
        frames.append(pose(parts, (-3.0 * e, 0.0, -6.3 * e)))
    return frames


def simple(count, fn):
    return [fn(f, 2 * math.pi * f / count) for f in range(count)]


def animations():
    """Every animation the player's draw names, in the order of its numbers."""
    anims = [("dead", dying()[-1:]), ("dying", dying()), ("idle", idle()), ("forward", run()), ("backward", run(-1.0)),
             ("left", run(1.0, 40.0)), ("right", run(1.0, -40.0))]
    for w in range(7):
        anims.append(("hold %d" % (w + 1), [holdpose(w), holdpose(w, 0.04)]))
    for w in range(7):
        anims.append(("attack %d" % (w + 1), [holdpose(w, k) for k in ATTACKKICKS]))
    anims += [
        ("pain", simple(4, lambda f, p: pose(STANCE + [arm(1, 10, 25, 30), arm(-1, 10, 25, 30),
                                                      {"chest": lean(-18 * math.sin(math.pi * f / 4)), "head": lean(-15 * math.sin(math.pi * f / 4))}]))),
        ("jump", simple(4, lambda f, p: pose([leg(1, 15 * f, 25 * f), leg(-1, 8 * f, 35 * f), arm(1, 10, 10 + 8 * f, 20), PISTOLHAND],
                                              (0, 0, -0.3 * f)))),
        ("sink", simple(4, lambda f, p: pose([leg(1, 10, 20 + 5 * f), leg(-1, -5, 15), arm(1, 30, 60 + 10 * f, 20), arm(-1, 30, 60 + 10 * f, 20)]))),
        ("swim", simple(8, lambda f, p: pose([leg(1, 20 * math.sin(p), 15), leg(-1, -20 * math.sin(p), 15),
                                              arm(1, 120 + 50 * math.sin(p), 20, 20), arm(-1, 120 - 50 * math.sin(p), 20, 20),
                                              {"hips": lean(70), "head": lean(-45)}]))),
        ("edit", simple(2, lambda f, p: pose(STANCE + [arm(-1, 95 + 3 * f, -5, 0), arm(1, 15, 35, 110), {"head": lean(5)}]))),
        ("lag", simple(2, lambda f, p: pose(STANCE + [arm(1, 5, 5, 5), arm(-1, 5, 5, 5), {"spine": lean(20), "head": lean(30 + 3 * f)}]))),
        ("taunt", simple(8, lambda f, p: pose(STANCE + [arm(-1, 20, 150, 35 + 30 * math.sin(p)), arm(1, 20, 30, 100), {"chest": turn(z=8 * math.sin(p))}]))),
        ("win", simple(8, lambda f, p: pose([leg(1, 10 * abs(math.sin(p)), 20 * abs(math.sin(p))), leg(-1, 10 * abs(math.sin(p)), 20 * abs(math.sin(p))),
                                             arm(1, 10, 155 + 10 * math.sin(p), 10), arm(-1, 10, 155 + 10 * math.sin(p), 10)],
                                            (0, 0, 0.9 * abs(math.sin(p)))))),
        ("lose", simple(8, lambda f, p: pose(STANCE + [arm(1, -5, 4, 5), arm(-1, -5, 4, 5),
                                                      {"spine": lean(15), "chest": turn(z=5 * math.sin(p)), "head": lean(35)}]))),
    ]
    return anims


# The animations whose legs run: on the legs they outrank a hold, an attack or
# a pain of the upper body, which keeps its own.
MOVES = {"forward", "backward", "left", "right", "jump", "sink", "swim"}
SPEEDS = {"dead": 1, "dying": 16, "idle": 4, "forward": 14, "backward": 12, "left": 14, "right": 14, "pain": 14, "jump": 12, "sink": 6,
          "swim": 8, "edit": 2, "lag": 2, "taunt": 10, "win": 10, "lose": 6}


def speedof(name):
    if name.startswith("hold"):
        return 2
    if name.startswith("attack"):
        return 24
    return SPEEDS[name]


# ---- the ragdoll ------------------------------------------------------------------------------

# Spheres (position, radius in world units) at the joints, triangles between
# them that the bones follow, and the joints: bone, triangle, the spheres it carries.
RDVERTS = [
    ((0.2, 0.0, 13.8), 1.4),  # 0 head
    ((0.0, 0.0, 12.1), 0.8),  # 1 neck
    ((0.0, 2.5, 11.6), 0.7),  # 2 left shoulder
    ((0.0, -2.5, 11.6), 0.7),  # 3 right shoulder
    ((0.0, 2.7, 9.1), 0.5),  # 4 left elbow
    ((0.0, -2.7, 9.1), 0.5),  # 5 right elbow
    ((0.0, 2.75, 6.5), 0.5),  # 6 left hand
    ((0.0, -2.75, 6.5), 0.5),  # 7 right hand
    ((0.0, 1.0, 7.2), 0.8),  # 8 left hip
    ((0.0, -1.0, 7.2), 0.8),  # 9 right hip
    ((0.0, 1.0, 4.0), 0.6),  # 10 left knee
    ((0.0, -1.0, 4.0), 0.6),  # 11 right knee
    ((0.5, 1.0, 0.5), 0.5),  # 12 left foot
    ((0.5, -1.0, 0.5), 0.5),  # 13 right foot
    ((0.6, 0.0, 9.4), 1.0),  # 14 belly
]
RDTRIS = [(2, 3, 14), (8, 9, 14), (0, 2, 3), (2, 4, 1), (4, 6, 2), (3, 5, 1), (5, 7, 3), (8, 10, 9), (10, 12, 8), (9, 11, 8), (11, 13, 9)]
RDJOINTS = [("hips", 1, (8, 9, 14)), ("chest", 0, (2, 3, 14)), ("head", 2, (0, 1)), ("upperarm_l", 3, (2, 4)), ("lowerarm_l", 4, (4, 6)),
            ("upperarm_r", 5, (3, 5)), ("lowerarm_r", 6, (5, 7)), ("upperleg_l", 7, (8, 10)), ("lowerleg_l", 8, (10, 12)),
            ("upperleg_r", 9, (9, 11)), ("lowerleg_r", 10, (11, 13))]
# Pairs that may come closer than they stand (bent elbows and knees, a bent
# back), as shares of their standing distance; every other pair the
# triangles and the trunk join keeps its length.
RDBENDS = [((2, 6), 0.45), ((3, 7), 0.45), ((8, 12), 0.5), ((9, 13), 0.5), ((0, 14), 0.8), ((1, 8), 0.85), ((1, 9), 0.85)]


def fileunits(p):
    """A point of the model's space as the engine holds it: in file units, y mirrored."""
    return (p[0] * FILESCALE, -p[1] * FILESCALE, p[2] * FILESCALE)


def distance(a, b):
    return math.sqrt(sum((RDVERTS[a][0][k] - RDVERTS[b][0][k]) ** 2 for k in range(3))) * FILESCALE


def ragdollscript():
    lines = []
    for p, radius in RDVERTS:
        lines.append("rdvert %s %g" % (" ".join("%g" % round(c, 4) for c in fileunits(p)), radius))
    lines.append("rdeye 0")
    for t in RDTRIS:
        lines.append("rdtri %d %d %d" % t)
    for bone, tri, verts in RDJOINTS:
        lines.append("rdjoint %d %d %s" % (BONE[bone], tri, " ".join(str(v) for v in verts)))
    pairs = []
    for t in RDTRIS:
        for a, b in ((t[0], t[1]), (t[1], t[2]), (t[0], t[2])):
            pairs.append((min(a, b), max(a, b)))
    # the trunk holds together: shoulders to hips
    pairs += [(2, 8), (3, 9), (2, 9), (3, 8), (0, 14), (1, 14), (1, 8), (1, 9)]
    bends = {pair: share for pair, share in RDBENDS}
    seen = set()
    for pair in pairs:
        if pair in seen:
            continue
        seen.add(pair)
        d = distance(*pair)
        lo = d * bends.get(pair, 1.0)
        lines.append("rdlimitdist %d %d %g %g" % (pair[0], pair[1], round(lo, 3), round(d, 3)))
    for pair, share in RDBENDS:
        if pair not in seen:
            d = distance(*pair)
            lines.append("rdlimitdist %d %d %g %g" % (pair[0], pair[1], round(d * share, 3), round(d, 3)))
    return lines


# ---- the model script -------------------------------------------------------------------------

# Tags in the bone's space (file units, degrees), as the engine holds them:
# the weapon lies along the right forearm from the palm, so a hold that levels
# the forearm points it ahead; the muzzle a gun's length beyond.
TAGS = [
    ("hand_r", "tag_weapon", (0.0, 0.0, -0.55), (0.0, 90.0, 0.0)),
    ("hand_r", "tag_muzzle", (0.0, 0.0, -3.4), (0.0, 90.0, 0.0)),
    ("head", "tag_powerup", (0.0, 0.0, 2.55), (0.0, 0.0, 0.0)),
    ("chest", "tag_shield", (0.0, 0.0, 0.6), (0.0, 0.0, 0.0)),
]


def modelscript(mesh, anims):
    lines = ["iqmload %s" % mesh, "iqmskin * skin.png"]
    for bone, tag, offset, angles in TAGS:
        o = fileunits(offset)
        lines.append("iqmtag %s %s %s %s" % (bone, tag, " ".join("%g" % round(c, 4) for c in o), " ".join("%g" % a for a in angles)))
    # the upper body bends with the aim, half at the spine and half at the
    # chest: a bone's pitch turns the drawn body by twice its angle, so a
    # quarter each makes the whole
    lines += ["iqmpitch spine 0.25 0 -22.5 22.5", "iqmpitch chest 0.25 0 -22.5 22.5"]
    # the shared animations: the legs (hips down) first, then the upper body from the spine up
    lines.append("iqmdir player")
    for legs in (True, False):
        if not legs:
            lines.append("iqmanimpart spine")
        for name, _ in anims:
            priority = 1 if legs and name in MOVES else 0
            lines.append('iqmanim "%s" "anims.iqm:%s" %d %d' % (name, name, speedof(name), priority))
    lines += ragdollscript()
    return "\n".join(lines) + "\n"


# ---- attachments ------------------------------------------------------------------------------

def writemd3(name, boxes, colour):
    """A one-frame md3 of boxes (world units) in one flat colour."""
    directory = os.path.join(MODELS, name)
    os.makedirs(directory, exist_ok=True)
    m = md3file.md3model()
    s = m.surface("body")
    for low, high in boxes:
        md3file.addbox(s, [v * FILESCALE for v in low], [v * FILESCALE for v in high], (0.5, 0.5))
    m.write(os.path.join(directory, "tris.md3"))
    writeflat(name, colour)


def writeflat(name, colour):
    directory = os.path.join(MODELS, name)
    os.makedirs(directory, exist_ok=True)
    pngfile.writepng(os.path.join(directory, "skin.png"), 4, 4, lambda x, y: (colour[0], colour[1], colour[2], 255))


def attachments(model, powerup):
    # a short sleeveless vest round the chest, hung at tag_shield: the shirt shows beside and below it
    writemd3(model + "/armor", [((-1.7, -2.4, -1.4), (1.7, 2.4, 2.0))], ARMOUR["blue"])
    for kind, c in ARMOUR.items():
        writeflat(model + "/armor/" + kind, c)
    # two horns (or wings) above the head, hung at tag_powerup
    writemd3(powerup, [((-0.4, -1.4, -0.4), (0.4, -0.8, 2.0)), ((-0.4, 0.8, -0.4), (0.4, 1.4, 2.0))], POWERUP)


# ---- writing ----------------------------------------------------------------------------------

def shapejoints():
    return [{"name": name, "parent": parent, "pos": [round(c * FILESCALE, 5) for c in localbind(i)], "rot": [0.0, 0.0, 0.0, 1.0]}
            for i, (name, parent, _) in enumerate(JOINTS)]


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb" if isinstance(data, bytes) else "w") as f:
        f.write(data)


def main():
    anims = animations()
    shape = {"joints": shapejoints(), "meshes": [], "anims": [{"name": n, "frames": f} for n, f in anims]}
    write(os.path.join(MODELS, "player", "anims.iqm"), skelfiles.iqmfile(shape))
    for model, powerup, colour, hair, gear in ROWS:
        m = bodymesh(gear)
        body = {"joints": shapejoints(), "meshes": [{"name": "body", "material": "skin", "verts": m.verts, "tris": m.tris}], "anims": []}
        write(os.path.join(MODELS, model, "body.iqm"), skelfiles.iqmfile(body))
        # the plain skin wears the row's colour with a badge of the hair's; a team skin the team's colour
        paintskin(os.path.join(MODELS, model, "skin.png"), colour, hair, gear, shadeof(colour, 0.45))
        write(os.path.join(MODELS, model, "iqm.cfg"), modelscript("body.iqm", anims))
        for team, c in (("blue", BLUE), ("red", RED)):
            paintskin(os.path.join(MODELS, model, team, "skin.png"), c, hair, gear, colour)
            write(os.path.join(MODELS, model, team, "iqm.cfg"), modelscript("../body.iqm", anims))
        attachments(model, powerup)


main()
