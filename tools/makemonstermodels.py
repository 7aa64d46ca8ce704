#!/usr/bin/env python3
# Makes the single-player monsters' models under packages/models: the dava
# and monster/<kind> for the rhino, rat, slith, bauul, hellpig, knight,
# goblin and spider, each a low-poly mesh of its own shape sized to its
# row of the monster table (game/bots/monsters.cpp), posed on a skeleton
# of joints and written as md3 frames of vertex animation: idle, forward,
# attack, pain, dying (whose last frame is dead) and jump, named in the
# model's md3.cfg; a procedurally painted skin each; the armed kinds' held
# weapons (monster/<kind>/vwep) as one-frame meshes with their muzzle tag.
# Run from anywhere; the first argument names another root to write under.
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import md3file
import pngfile

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
MODELS = os.path.join(ROOT, "packages", "models")

# md3 models are drawn at a quarter of their file size; sizes here are world units.
FILESCALE = 4.0

# ---- skins -----------------------------------------------------------------------------------

# A skin is 4 x 4 cells of 16 pixels; a part maps its faces onto one cell,
# so the cell's painting shows across it.
CELL = 16
SKIN = 4 * CELL


def noise(x, y, seed):
    """A repeatable value 0..1 of an integer point."""
    n = (x * 374761393 + y * 668265263 + seed * 2147483647) & 0xFFFFFFFF
    n = ((n ^ (n >> 13)) * 1274126177) & 0xFFFFFFFF
    return ((n ^ (n >> 16)) & 0xFFFF) / 65535.0


def smoothnoise(x, y, seed, period):
    """Value noise of the given period, wrapping at the cell's edges."""
    gx, gy = x / period, y / period
    x0, y0 = int(math.floor(gx)), int(math.floor(gy))
    fx, fy = gx - x0, gy - y0
    cells = max(1, CELL // period)

    def at(i, j):
        return noise(i % cells, j % cells, seed)

    top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx
    bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx
    return top * (1 - fy) + bottom * fy


def tint(colour, k):
    return tuple(max(0, min(255, int(round(c * k)))) for c in colour)


def mix(a, b, t):
    return tuple(int(round(a[i] * (1 - t) + b[i] * t)) for i in range(3))


def paint(pattern, colour, other, x, y, seed):
    """The pixel (x, y) of a cell (0..15 each) of a pattern in its colours."""
    grain = noise(x, y, seed)
    if pattern == "hide":  # mottled and wrinkled
        k = 0.82 + 0.3 * smoothnoise(x, y, seed, 4) + 0.08 * grain
        if (x + 2 * y) % 7 == 0:
            k -= 0.12
        return tint(colour, k)
    if pattern == "fur":  # streaks along the v direction
        k = 0.8 + 0.25 * noise(x, y // 4, seed) + 0.12 * grain
        return tint(colour, k)
    if pattern == "scales":  # rows of overlapping scales, darker at their rims
        row = y // 4
        cx = (x + 2 * (row % 2)) % 4 - 1.5
        cy = y % 4 - 0.5
        rim = math.sqrt(cx * cx + cy * cy) > 1.6
        return tint(mix(colour, other, 0.4) if rim else colour, 0.95 + 0.1 * grain)
    if pattern == "metal":  # brushed plate with a light edge and rivets at the corners
        k = 0.85 + 0.2 * (1 - y / 15.0) + 0.06 * grain
        if x in (0, 15) or y in (0, 15):
            k += 0.2
        if (x in (2, 13)) and (y in (2, 13)):
            return other
        return tint(colour, k)
    if pattern == "cloth":  # a woven robe
        k = 0.85 + (0.12 if (x + y) % 2 else 0.0) + 0.1 * grain
        if y % 8 == 7:
            return tint(other, 0.9 + 0.1 * grain)
        return tint(colour, k)
    if pattern == "eye":  # a glowing eye on a dark ground
        d = math.sqrt((x - 7.5) ** 2 + (y - 7.5) ** 2)
        if d < 4:
            return mix(other, (255, 255, 255), max(0.0, 0.5 - d / 8))
        return tint(colour, 0.8 + 0.2 * grain)
    if pattern == "horn":  # bone, darker toward the tip
        return tint(mix(colour, other, y / 15.0), 0.92 + 0.12 * grain)
    if pattern == "mark":  # a mark (the spider's hourglass) on the base colour
        u = abs(x - 7.5)
        v = abs(y - 7.5)
        if u < 1 + v * 0.6 and v < 6:
            return tint(other, 0.9 + 0.15 * grain)
        return tint(colour, 0.85 + 0.25 * smoothnoise(x, y, seed, 4))
    if pattern == "stripes":  # bands across the v direction
        return tint(other if (y // 3) % 2 else colour, 0.9 + 0.15 * grain)
    return tint(colour, 0.9 + 0.15 * grain)  # plain


def writeskin(directory, cells, seed):
    """cells: (pattern, colour, second colour) per cell, row by row."""
    os.makedirs(directory, exist_ok=True)
    rows = bytearray()
    for y in range(SKIN):
        rows.append(0)
        for x in range(SKIN):
            k = (y // CELL) * 4 + x // CELL
            pattern, colour, other = cells[min(k, len(cells) - 1)]
            rows.extend(paint(pattern, colour, other, x % CELL, y % CELL, seed * 16 + k))
    pngfile.writepngrows(os.path.join(directory, "skin.png"), SKIN, SKIN, 2, rows)


def cellcoord(k, u, v):
    """The skin coordinate of (u, v) in 0..1 inside cell k, a pixel in from its edges."""
    x0 = (k % 4) * CELL + 1
    y0 = (k // 4) * CELL + 1
    span = CELL - 2
    return ((x0 + u * span) / SKIN, (y0 + v * span) / SKIN)


# ---- vector helpers --------------------------------------------------------------------------

def add(a, b):
    return tuple(a[i] + b[i] for i in range(3))


def sub(a, b):
    return tuple(a[i] - b[i] for i in range(3))


def scaled(a, k):
    return tuple(a[i] * k for i in range(3))


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def norm(a):
    length = math.sqrt(sum(c * c for c in a))
    return tuple(c / length for c in a) if length > 1e-9 else (0.0, 0.0, 1.0)


def rotation(rx, ry, rz):
    """The matrix (rows) of turns in degrees: roll about x, then pitch about y (a
    positive pitch raises a forward-pointing limb and swings a hanging one
    forward), then yaw about z."""
    a, b, c = math.radians(rx), math.radians(ry), math.radians(rz)
    ca, sa, cb, sb, cc, sc = math.cos(a), math.sin(a), math.cos(b), math.sin(b), math.cos(c), math.sin(c)
    mx = ((1, 0, 0), (0, ca, -sa), (0, sa, ca))
    my = ((cb, 0, -sb), (0, 1, 0), (sb, 0, cb))
    mz = ((cc, -sc, 0), (sc, cc, 0), (0, 0, 1))
    return matmul(mz, matmul(my, mx))


def matmul(a, b):
    return tuple(tuple(sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)) for i in range(3))


def apply(m, v):
    return tuple(m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2] for i in range(3))


# ---- bodies ----------------------------------------------------------------------------------

class body:
    """A mesh on a skeleton: joints at rest positions (model units, the feet
    on z = 0 facing +x), and parts made at rest and carried by one joint each."""

    def __init__(self, scale):
        self.scale = scale
        self.joints = {}
        self.order = []
        self.verts = []  # (rest position, joint, normal group, texcoord)
        self.tris = []  # counter-clockwise seen from outside
        self.groups = 0
        self.tags = []

    def s(self, p):
        return tuple(c * self.scale for c in p)

    def joint(self, name, parent, at):
        self.joints[name] = (parent, self.s(at))
        self.order.append(name)

    def tag(self, name, joint, at):
        self.tags.append((name, joint, self.s(at)))

    def group(self):
        self.groups += 1
        return self.groups - 1

    def vertex(self, p, joint, group, tc):
        self.verts.append((p, joint, group, tc))
        return len(self.verts) - 1

    def spindle(self, joint, a, b, profile, k, sides=6, up=(0.0, 0.0, 1.0), tips=True):
        """A smooth tube from a to b whose rings (fraction along, radius across, radius up) make
        its profile, closed with a point at each end (or flat at its first and last rings when tips is false)."""
        a, b = self.s(a), self.s(b)
        d = norm(sub(b, a))
        if abs(sum(d[i] * up[i] for i in range(3))) > 0.95:
            up = (1.0, 0.0, 0.0) if abs(d[0]) < 0.9 else (0.0, 1.0, 0.0)
        u = norm(cross(up, d))
        w = norm(cross(d, u))
        rings = []
        groups = [self.group() for _ in range(len(profile) * sides)]
        for r, (f, ru, rw) in enumerate(profile):
            centre = add(a, scaled(sub(b, a), f))
            ring = []
            for i in range(sides):
                t = 2 * math.pi * i / sides
                p = add(centre, add(scaled(u, math.cos(t) * ru * self.scale), scaled(w, math.sin(t) * rw * self.scale)))
                # the cell runs across and back round the ring, so no seam needs vertices twice
                ring.append(self.vertex(p, joint, groups[r * sides + i], cellcoord(k, abs(2.0 * i / sides - 1), 0.1 + 0.8 * f)))
            rings.append(ring)
        for r in range(len(rings) - 1):
            for i in range(sides):
                j = (i + 1) % sides
                p, q = rings[r][i], rings[r][j]
                p2, q2 = rings[r + 1][i], rings[r + 1][j]
                self.tris.append((p, q, q2))
                self.tris.append((p, q2, p2))
        if tips:
            g0, g1 = self.group(), self.group()
            first = self.vertex(a, joint, g0, cellcoord(k, 0.5, 0.0))
            last = self.vertex(b, joint, g1, cellcoord(k, 0.5, 1.0))
            for i in range(sides):
                j = (i + 1) % sides
                self.tris.append((first, rings[0][j], rings[0][i]))
                self.tris.append((last, rings[-1][i], rings[-1][j]))
        else:
            for ring, flip in ((rings[0], True), (rings[-1], False)):
                g = self.group()
                cap = [self.vertex(self.verts[ring[i]][0], joint, g, cellcoord(k, 0.5 + 0.5 * math.cos(2 * math.pi * i / sides),
                                                                              0.5 + 0.5 * math.sin(2 * math.pi * i / sides)))
                       for i in range(sides)]
                for i in range(1, sides - 1):
                    self.tris.append((cap[0], cap[i + 1], cap[i]) if flip else (cap[0], cap[i], cap[i + 1]))

    def limb(self, joint, a, b, ra, rb, k, sides=6):
        """A limb from a to b tapering from radius ra to rb."""
        self.spindle(joint, a, b, [(0.12, ra, ra), (0.88, rb, rb)], k, sides)

    def hexa(self, joint, corners, k):
        """A solid of eight corners (bits x 1, y 2, z 4 as md3file's boxes), with flat faces."""
        corners = [self.s(c) for c in corners]
        for _, face in md3file.BOXFACES:
            g = self.group()
            ids = [self.vertex(corners[c], joint, g, cellcoord(k, u, v)) for c, (u, v) in zip(face, ((0, 0), (1, 0), (1, 1), (0, 1)))]
            self.tris.append((ids[0], ids[1], ids[2]))
            self.tris.append((ids[0], ids[2], ids[3]))

    def box(self, joint, low, high, k, taper=(1.0, 1.0)):
        """A box whose top face is narrowed by taper (along x, along y) about its centre."""
        cx, cy = (low[0] + high[0]) / 2, (low[1] + high[1]) / 2
        corners = []
        for c in range(8):
            x = high[0] if c & 1 else low[0]
            y = high[1] if c & 2 else low[1]
            z = high[2] if c & 4 else low[2]
            if c & 4:
                x = cx + (x - cx) * taper[0]
                y = cy + (y - cy) * taper[1]
            corners.append((x, y, z))
        self.hexa(joint, corners, k)

    def quad(self, joint, corners, k):
        """A flat one-sided patch (eyes, marks), counter-clockwise seen from its front."""
        g = self.group()
        ids = [self.vertex(self.s(c), joint, g, cellcoord(k, u, v)) for c, (u, v) in zip(corners, ((0, 0), (1, 0), (1, 1), (0, 1)))]
        self.tris.append((ids[0], ids[1], ids[2]))
        self.tris.append((ids[0], ids[2], ids[3]))

    def eyes(self, joint, x, y, z, r, k):
        """A pair of eyes facing +x at (x, +-y, z)."""
        for side in (1, -1):
            yy = side * y
            self.quad(joint, [(x, yy - r, z - r), (x, yy + r, z - r), (x, yy + r, z + r), (x, yy - r, z + r)], k)

    # -- posing --

    def frame(self, pose, ground=False):
        """The md3 frame of a pose: joint -> (roll, pitch, yaw) and "root" -> an offset,
        "turn" -> the whole body's turn; on the ground, lifted so its lowest point is at 0."""
        world = {}
        for name in self.order:
            parent, rest = self.joints[name]
            r = rotation(*pose.get(name, (0.0, 0.0, 0.0)))
            if parent is None:
                world[name] = (r, rest)
            else:
                pr, po = world[parent]
                prest = self.joints[parent][1]
                world[name] = (matmul(pr, r), add(po, apply(pr, sub(rest, prest))))

        turn = rotation(*pose.get("turn", (0.0, 0.0, 0.0)))
        offset = self.s(pose.get("root", (0.0, 0.0, 0.0)))

        def place(joint, p):
            r, o = world[joint]
            return add(apply(turn, add(o, apply(r, sub(p, self.joints[joint][1])))), offset)

        positions = [place(j, p) for p, j, _, _ in self.verts]
        tags = [(name, place(j, p)) for name, j, p in self.tags]
        if ground:
            low = min(p[2] for p in positions)
            positions = [(p[0], p[1], p[2] - low) for p in positions]
            tags = [(n, (p[0], p[1], p[2] - low)) for n, p in tags]
        sums = [[0.0, 0.0, 0.0] for _ in range(self.groups)]
        for a, b, c in self.tris:
            n = cross(sub(positions[b], positions[a]), sub(positions[c], positions[a]))
            for v in (a, b, c):
                g = sums[self.verts[v][2]]
                for i in range(3):
                    g[i] += n[i]
        m = md3file.md3model()
        s = m.surface("body")
        for p, (_, _, g, tc) in zip(positions, self.verts):
            s.addvertex(scaled(p, FILESCALE), norm(sums[g]), tc)
        s.triangles = [(a, c, b) for a, b, c in self.tris]
        for name, p in tags:
            m.addtag(name, scaled(p, FILESCALE))
        return m


# The animations every monster has, in file order: name (md3anim's
# pattern), frames, frames a second and whether it loops. "dead" is the
# last frame of "dying", whose frames are lifted onto the floor as the body
# falls; "swim" and "sink" take the walk and the idle; the drawing holds the
# jump's last frame, so it has one.
ANIMS = [
    ("idle|sink", 4, 4, True),
    ("forward|swim", 6, None, True),
    ("attack 1", 4, 10, False),
    ("pain", 3, 12, False),
    ("dying", 5, 7, False),
    ("jump", 1, 8, False),
]


def writemonster(name, b, pose, walkrate, cells, seed):
    """Writes the frames of every animation of pose(animation, t) and the md3.cfg naming them."""
    directory = os.path.join(MODELS, name)
    os.makedirs(directory, exist_ok=True)
    first = None
    script = "md3load tris.md3\nmd3skin \"*\" skin.png\n"
    at = 0
    for anim, count, rate, loop in ANIMS:
        key = anim.split("|")[0].split(" ")[0]
        for i in range(count):
            # a loop's frames step round it; a one-shot's run from its first pose to its last
            t = i / count if loop else i / max(1, count - 1)
            m = b.frame(pose(key, t), ground=key == "dying")
            if first is None:
                first = m
            else:
                first.addframe(m)
        script += "md3anim \"%s\" %d %d %d\n" % (anim, at, count, rate or walkrate)
        if key == "dying":
            script += "md3anim \"dead\" %d 1\n" % (at + count - 1)
        at += count
    first.write(os.path.join(directory, "tris.md3"))
    writeskin(directory, cells, seed)
    with open(os.path.join(directory, "md3.cfg"), "w") as f:
        f.write(script)


def wave(t, phase=0.0):
    return math.sin(2 * math.pi * (t + phase))


def strike(t):
    """An attack's force: all at its first frame (the shot), easing off to none."""
    return math.cos(math.pi / 2 * t) ** 2


def ease(t):
    return t * t * (3 - 2 * t)


def blend(poses, weights):
    """The weighted sum of poses (missing joints count as zero)."""
    out = {}
    for p, w in zip(poses, weights):
        for k, v in p.items():
            o = out.get(k, (0.0, 0.0, 0.0))
            out[k] = tuple(o[i] + v[i] * w for i in range(3))
    return out


def merged(*poses):
    return blend(poses, [1.0] * len(poses))


# ---- two-legged monsters ---------------------------------------------------------------------

def bipedskeleton(b, hip, knee, shoulder, shoulderwidth, hipwidth, elbow, neck, lean=0.0):
    """Pelvis, chest, head, arms and legs of a standing body."""
    b.joint("pelvis", None, (0, 0, hip))
    b.joint("chest", "pelvis", (lean * 0.3, 0, (hip + shoulder) / 2))
    b.joint("head", "chest", (lean, 0, neck))
    for side, sign in (("l", 1), ("r", -1)):
        b.joint("shoulder" + side, "chest", (lean * 0.8, sign * shoulderwidth, shoulder))
        b.joint("elbow" + side, "shoulder" + side, (lean * 0.8, sign * shoulderwidth, elbow))
        b.joint("hip" + side, "pelvis", (0, sign * hipwidth, hip))
        b.joint("knee" + side, "hip" + side, (0, sign * hipwidth, knee))


def armsandlegs(b, hip, knee, shoulder, shoulderwidth, hipwidth, elbow, hand, limbs, k, feet, footk, lean=0.0, sides=5):
    """The limbs of bipedskeleton: (upper arm, forearm, thigh, shin) radii."""
    ua, fa, th, sh = limbs
    for side, sign in (("l", 1), ("r", -1)):
        x = lean * 0.8
        b.limb("shoulder" + side, (x, sign * shoulderwidth, shoulder + ua), (x, sign * shoulderwidth, elbow), ua, ua * 0.8, k, sides)
        b.limb("elbow" + side, (x, sign * shoulderwidth, elbow + fa * 0.5), (x, sign * shoulderwidth, hand), fa, fa * 0.7, k, sides)
        b.limb("hip" + side, (0, sign * hipwidth, hip + th * 0.5), (0, sign * hipwidth, knee), th, th * 0.8, k, sides)
        b.limb("knee" + side, (0, sign * hipwidth, knee + sh * 0.3), (0, sign * hipwidth, sh * 0.6), sh, sh * 0.7, k, sides)
        fx, fw, fh = feet
        b.box("knee" + side, (-fx * 0.35, sign * hipwidth - fw, 0), (fx, sign * hipwidth + fw, fh), footk, (0.8, 0.8))


def bipedpose(anim, t, armed=True, stride=28.0, attack="shoot", bob=0.3, crouch=0.0):
    """A pose of a two-legged body; the right arm holds its weapon forward."""
    hold = {"shoulderr": (0, 35, 0), "elbowr": (0, 55, 0)} if armed else {}
    base = merged(hold, {"shoulderl": (10, 5, 0), "hipl": (0, crouch, 0), "hipr": (0, crouch, 0),
                         "kneel": (0, -2 * crouch, 0), "kneer": (0, -2 * crouch, 0), "chest": (0, -crouch * 0.6, 0)})
    if anim == "idle":
        return merged(base, {"chest": (0, -3 * wave(t), 0), "head": (0, 4 * wave(t, 0.2), 6 * wave(t, 0.5)),
                             "shoulderl": (0, 4 * wave(t), 0), "root": (0, 0, -0.1 * (1 - wave(t)))})
    if anim == "forward":
        s = wave(t)
        knee = lambda ph: -stride * 1.4 * max(0.0, wave(t, ph))
        return merged(base, {"hipl": (0, stride * s, 0), "hipr": (0, -stride * s, 0),
                             "kneel": (0, knee(0.25), 0), "kneer": (0, knee(0.75), 0),
                             "shoulderl": (0, -stride * 0.9 * s, 0), "elbowl": (0, 15, 0),
                             "shoulderr": (0, stride * 0.2 * s if armed else stride * 0.9 * s, 0),
                             "chest": (0, -6, 5 * s), "head": (0, 4, -4 * s),
                             "root": (0, 0, -bob * abs(math.cos(2 * math.pi * t)))})
    if anim == "attack":
        kick = strike(t)
        if attack == "shoot":
            return merged(base, {"shoulderr": (0, 20 * kick, 0), "elbowr": (0, -20 * kick, 0), "chest": (0, 8 * kick, 0),
                                 "head": (0, 6 * kick, 0), "shoulderl": (0, 15 * kick, 0)})
        # throwing from the raised left hand
        return merged(base, {"shoulderl": (0, 150 * kick, 0), "elbowl": (0, 30 * kick, 0), "chest": (0, -12 * kick, -20 * kick),
                             "head": (0, -5 * kick, 0), "hipl": (0, 12 * kick, 0), "kneel": (0, -10 * kick, 0)})
    if anim == "pain":
        hit = math.sin(math.pi * (0.3 + 0.7 * t))
        return merged(base, {"chest": (8 * hit, 18 * hit, 0), "head": (0, 22 * hit, 10 * hit), "shoulderl": (-40 * hit, 30 * hit, 0),
                             "elbowl": (0, 40 * hit, 0), "kneel": (0, -12 * hit, 0), "hipl": (0, 8 * hit, 0)})
    if anim == "dying":
        f = ease(t)
        return merged(base, {"pelvis": (0, 90 * f, 0), "chest": (0, 10 * f, 0), "head": (0, 25 * f, 15 * f),
                             "shoulderl": (-70 * f, 60 * f, 0), "shoulderr": (60 * f, 20 * f, 0), "elbowl": (0, 40 * f, 0),
                             "hipl": (0, 20 * f, 0), "kneel": (0, -40 * f, 0), "hipr": (0, 5 * f, 0), "kneer": (0, -10 * f, 0)})
    if anim == "jump":
        f = 1.0
        return merged(base, {"hipl": (0, 50 * f, 0), "kneel": (0, -80 * f, 0), "hipr": (0, 20 * f, 0), "kneer": (0, -60 * f, 0),
                             "shoulderl": (-30 * f, 40 * f, 0), "root": (0, 0, 1.5 * f)})
    return base


def dava(s):
    """A robed caster: a long robe over thin legs, a hood, a fireball wand."""
    b = body(s)
    bipedskeleton(b, 7.5, 3.8, 12.0, 2.1, 0.9, 9.0, 13.2)
    armsandlegs(b, 7.5, 3.8, 12.0, 2.1, 0.9, 9.0, 6.3, (0.55, 0.45, 0.6, 0.5), 0, (1.4, 0.5, 0.6), 3)
    b.spindle("pelvis", (0, 0, 3.2), (0, 0, 8.2), [(0.0, 2.5, 2.2), (0.5, 1.9, 1.7), (1.0, 1.3, 1.2)], 0, 8, tips=False)  # the robe's skirt
    b.spindle("chest", (0, 0, 7.8), (0, 0, 12.6), [(0.0, 1.3, 1.1), (0.6, 1.8, 1.3), (1.0, 1.4, 1.1)], 0, 7, tips=False)
    b.spindle("head", (-0.3, 0, 12.7), (0.2, 0, 15.2), [(0.25, 1.2, 1.1), (0.7, 1.15, 1.05)], 1, 6)  # the head in its hood
    b.spindle("head", (-0.6, 0, 13.0), (-0.9, 0, 15.6), [(0.2, 1.35, 1.25), (0.7, 1.2, 1.1)], 0, 6)  # the hood behind it
    b.eyes("head", 1.12, 0.45, 14.2, 0.22, 2)
    for side in ("l", "r"):
        sign = 1 if side == "l" else -1
        b.box("elbow" + side, (-0.35, sign * 2.1 - 0.35, 5.5), (0.35, sign * 2.1 + 0.35, 6.4), 1)  # the hands
    b.tag("tag_weapon", "elbowr", (0.0, -2.1, 6.0))
    return b


def knight(s):
    """An armoured knight: plate chest and helmet with a crest, pauldrons, greaves."""
    b = body(s)
    bipedskeleton(b, 7.2, 3.6, 11.6, 2.7, 1.1, 8.6, 12.6)
    armsandlegs(b, 7.2, 3.6, 11.6, 2.7, 1.1, 8.6, 6.0, (0.75, 0.65, 0.85, 0.75), 0, (1.8, 0.7, 0.9), 1)
    b.box("chest", (-1.4, -2.1, 7.4), (1.5, 2.1, 11.8), 0, (0.9, 1.0))  # the breastplate
    b.box("pelvis", (-1.2, -1.7, 5.7), (1.3, 1.7, 7.6), 1)  # the tassets
    b.box("head", (-1.0, -0.95, 12.2), (1.15, 0.95, 14.6), 0, (0.85, 0.8))  # the helmet
    b.quad("head", [(1.16, -0.7, 13.3), (1.16, 0.7, 13.3), (1.16, 0.7, 13.7), (1.16, -0.7, 13.7)], 2)  # its visor slit
    b.box("head", (-1.2, -0.15, 14.4), (0.8, 0.15, 15.4), 3, (0.6, 1.0))  # the crest
    for side, sign in (("l", 1), ("r", -1)):
        b.box("shoulder" + side, (-1.0, sign * 2.7 - 1.0, 10.8), (1.0, sign * 2.7 + 1.0, 12.2), 0, (0.7, 0.7))  # a pauldron
        b.box("knee" + side, (-0.7, sign * 1.1 - 0.7, 1.0), (0.9, sign * 1.1 + 0.7, 3.8), 0)  # a greave
        b.box("elbow" + side, (-0.5, sign * 2.7 - 0.5, 5.2), (0.5, sign * 2.7 + 0.5, 6.2), 1)  # a gauntlet
    b.tag("tag_weapon", "elbowr", (0.0, -2.7, 5.8))
    return b


def goblin(s):
    """A small goblin: short crooked legs, long arms, a big head with long ears and nose."""
    b = body(s)
    bipedskeleton(b, 5.0, 2.5, 8.6, 1.9, 0.9, 6.4, 9.2, lean=0.8)
    armsandlegs(b, 5.0, 2.5, 8.6, 1.9, 0.9, 6.4, 3.6, (0.5, 0.45, 0.6, 0.5), 0, (1.6, 0.55, 0.6), 2, lean=0.8)
    b.spindle("pelvis", (0, 0, 4.4), (0.4, 0, 6.6), [(0.2, 1.5, 1.3), (0.8, 1.4, 1.2)], 3, 6)  # the loincloth and belly
    b.spindle("chest", (0.2, 0, 6.0), (0.7, 0, 9.0), [(0.2, 1.5, 1.2), (0.8, 1.7, 1.2)], 0, 6)
    b.spindle("head", (0.3, 0, 8.9), (1.4, 0, 12.7), [(0.25, 1.8, 1.7), (0.7, 1.7, 1.6)], 0, 6)  # the big head
    b.spindle("head", (2.3, 0, 10.6), (4.0, 0, 9.7), [(0.15, 0.45, 0.4)], 0, 5)  # the long nose
    for sign in (1, -1):
        b.spindle("head", (0.8, sign * 1.4, 11.2), (-0.6, sign * 4.4, 12.6), [(0.15, 0.75, 0.25)], 0, 4)  # a long ear
    b.eyes("head", 2.55, 0.7, 11.3, 0.3, 1)
    b.tag("tag_weapon", "elbowr", (0.6, -1.9, 3.5))
    return b


def bauul(s):
    """A big horned brute: a hunched massive chest, a small head low between the shoulders with
    two great horns, long thick arms and short thick legs."""
    b = body(s)
    bipedskeleton(b, 5.8, 2.9, 11.8, 3.4, 1.6, 8.2, 11.6, lean=1.0)
    armsandlegs(b, 5.8, 2.9, 11.8, 3.4, 1.6, 8.2, 4.6, (1.1, 0.95, 1.15, 1.0), 0, (2.0, 1.0, 0.9), 3, lean=1.0, sides=6)
    b.spindle("chest", (-0.3, 0, 6.0), (0.6, 0, 13.0), [(0.15, 2.4, 2.0), (0.6, 3.6, 2.4), (0.95, 2.6, 1.9)], 0, 8)  # the chest
    b.spindle("pelvis", (0, 0, 4.4), (0, 0, 7.0), [(0.3, 2.0, 1.8), (0.8, 2.1, 1.9)], 1, 6)  # the hips in a hide
    b.spindle("head", (1.2, 0, 10.6), (2.2, 0, 13.4), [(0.25, 1.2, 1.2), (0.75, 1.1, 1.05)], 0, 6)  # the head
    b.spindle("head", (2.0, 0, 11.2), (3.0, 0, 11.0), [(0.3, 0.7, 0.6)], 0, 5)  # the jaw
    for sign in (1, -1):
        b.spindle("head", (1.5, sign * 0.8, 12.9), (1.4, sign * 2.4, 13.9), [(0.15, 0.5, 0.5)], 2, 5)  # a horn out of the skull
        b.spindle("head", (1.4, sign * 2.3, 13.8), (2.6, sign * 2.9, 16.4), [(0.1, 0.42, 0.42)], 2, 5)  # curving up
    b.eyes("head", 2.35, 0.45, 12.3, 0.2, 4)
    b.tag("tag_weapon", "elbowr", (1.0, -3.4, 4.4))
    return b


def rat(s):
    """The hunched rat: bent back, a long snout, round ears, long feet and a whip tail."""
    b = body(s)
    bipedskeleton(b, 5.8, 3.2, 10.0, 1.8, 1.0, 7.6, 10.2, lean=2.0)
    b.joint("tail1", "pelvis", (-1.2, 0, 5.4))
    b.joint("tail2", "tail1", (-4.0, 0, 4.0))
    armsandlegs(b, 5.8, 3.2, 10.0, 1.8, 1.0, 7.6, 5.4, (0.45, 0.4, 0.75, 0.45), 0, (2.2, 0.5, 0.5), 3, lean=2.0)
    b.spindle("pelvis", (-0.5, 0, 4.5), (0.3, 0, 7.4), [(0.2, 1.7, 1.5), (0.75, 1.6, 1.4)], 0, 6)  # the haunches
    b.spindle("chest", (0.1, 0, 6.8), (2.2, 0, 10.3), [(0.25, 1.6, 1.3), (0.75, 1.4, 1.2)], 0, 6)  # the hunched back
    b.spindle("head", (1.6, 0, 9.6), (5.2, 0, 9.0), [(0.2, 1.1, 1.1), (0.6, 0.75, 0.7), (0.9, 0.3, 0.3)], 0, 6)  # head and snout
    for sign in (1, -1):
        b.spindle("head", (2.3, sign * 0.8, 10.4), (2.1, sign * 1.4, 11.9), [(0.2, 0.7, 0.15), (0.8, 0.6, 0.12)], 1, 5)  # an ear
    b.eyes("head", 3.55, 0.55, 9.8, 0.2, 2)
    b.limb("tail1", (-1.2, 0, 5.4), (-4.0, 0, 4.0), 0.35, 0.25, 1, 4)
    b.limb("tail2", (-4.0, 0, 4.0), (-8.0, 0, 1.0), 0.25, 0.1, 1, 4)
    b.tag("tag_weapon", "elbowr", (1.6, -1.8, 5.4))
    return b


def ratpose(anim, t):
    p = bipedpose(anim, t, stride=30.0, crouch=10.0)
    sway = 15 * wave(t)
    # falling back, it lifts the tail that would prop it up
    lift = -120 * ease(t) if anim == "dying" else 0.0
    return merged(p, {"tail1": (0, 5 * wave(t, 0.3) + lift, sway), "tail2": (0, 8 * wave(t, 0.1), sway * 1.5)})


# ---- the slith -------------------------------------------------------------------------------

SLITHSEGMENTS = 5


def slith(s):
    """A serpent's long tail lying curved along the ground, rising into an upright
    scaled torso with two arms and a hooded snake's head."""
    b = body(s)
    # the tail from the rising front back along -x, each segment carried by the one before
    length = 3.0
    b.joint("pelvis", None, (0.5, 0, 1.0))
    prev = "pelvis"
    for i in range(SLITHSEGMENTS):
        name = "tail%d" % i
        b.joint(name, prev, (0.5 - length * i, 0, 1.0))
        r0 = 1.5 - 0.26 * i
        b.spindle(name, (0.5 - length * i + 0.4, 0, 1.0), (0.5 - length * (i + 1) - 0.2, 0, 1.0),
                  [(0.15, r0, r0 * 0.75), (0.85, r0 - 0.24, (r0 - 0.24) * 0.75)], 0, 6)
        prev = name
    b.joint("chest", "pelvis", (0.8, 0, 2.0))
    b.joint("head", "chest", (1.2, 0, 10.6))
    b.spindle("chest", (0.4, 0, 0.5), (1.2, 0, 10.8), [(0.1, 1.6, 1.2), (0.5, 1.5, 1.1), (0.85, 1.7, 1.0)], 0, 6)
    b.spindle("chest", (1.5, 0, 2.0), (1.9, 0, 9.2), [(0.2, 0.9, 0.6), (0.8, 0.9, 0.6)], 3, 5)  # the light belly scales
    b.spindle("head", (0.8, 0, 10.0), (1.4, 0, 13.2), [(0.3, 0.7, 2.2), (0.75, 0.5, 1.7)], 1, 6, up=(1.0, 0.0, 0.0))  # the hood
    b.spindle("head", (1.0, 0, 11.8), (4.0, 0, 11.5), [(0.2, 0.85, 0.7), (0.7, 0.7, 0.5)], 0, 6)  # the snake's head
    b.eyes("head", 2.65, 0.62, 12.1, 0.22, 2)
    for side, sign in (("l", 1), ("r", -1)):
        b.joint("shoulder" + side, "chest", (1.0, sign * 1.5, 9.4))
        b.joint("elbow" + side, "shoulder" + side, (1.0, sign * 1.8, 6.6))
        b.limb("shoulder" + side, (1.0, sign * 1.5, 9.6), (1.0, sign * 1.8, 6.6), 0.5, 0.4, 0, 5)
        b.limb("elbow" + side, (1.0, sign * 1.8, 6.8), (1.0, sign * 1.8, 4.4), 0.42, 0.3, 0, 5)
    b.tag("tag_weapon", "elbowr", (1.0, -1.8, 4.5))
    return b


def slithpose(anim, t):
    hold = {"shoulderr": (0, 40, 0), "elbowr": (0, 50, 0), "shoulderl": (0, 30, 0), "elbowl": (0, 60, 0)}
    # the tail's rest curve: a gentle S
    curve = {"tail%d" % i: (0, 0, 14 * math.sin(1.3 * i)) for i in range(SLITHSEGMENTS)}
    base = merged(hold, curve)
    if anim == "idle":
        return merged(base, {"chest": (4 * wave(t), -3 * wave(t, 0.25), 0), "head": (0, 3 * wave(t, 0.5), 8 * wave(t)),
                             "tail4": (0, 0, 12 * wave(t))})
    if anim == "forward":
        # a wave runs down the tail, side to side and lifting its coils; the torso rocks over it
        w = {"tail%d" % i: (0, 14 * wave(t, 0.25 - 0.22 * i), 22 * wave(t, -0.22 * i)) for i in range(SLITHSEGMENTS)}
        return merged(base, w, {"pelvis": (0, 0, 12 * wave(t, 0.22)), "chest": (6 * wave(t), -8 + 10 * wave(t, 0.5), -10 * wave(t, 0.22)),
                                "head": (0, 6 - 8 * wave(t, 0.5), -6 * wave(t, 0.4)), "shoulderl": (0, 30 + 25 * wave(t), 0),
                                "root": (0, 0, 0.4 * (1 + wave(t, 0.25)))})
    if anim == "attack":
        kick = strike(t)
        return merged(base, {"chest": (0, 12 * kick, 0), "shoulderr": (0, 15 * kick, 0), "head": (0, 10 * kick, 0),
                             "tail0": (0, 0, -6 * kick)})
    if anim == "pain":
        hit = math.sin(math.pi * (0.3 + 0.7 * t))
        return merged(base, {"chest": (15 * hit, 25 * hit, 0), "head": (0, 30 * hit, 15 * hit), "tail3": (0, 0, 25 * hit),
                             "tail4": (0, 0, 30 * hit)})
    if anim == "dying":
        f = ease(t)
        coil = {"tail%d" % i: (0, 0, 30 * f) for i in range(1, SLITHSEGMENTS)}
        return merged(base, coil, {"chest": (15 * f, -85 * f, 0), "head": (40 * f, 10 * f, 30 * f), "shoulderl": (-40 * f, 50 * f, 0),
                                   "shoulderr": (40 * f, 40 * f, 0)})
    if anim == "jump":
        f = 1.0
        return merged(base, {"tail2": (0, -20 * f, 0), "tail3": (0, -20 * f, 0), "chest": (0, -10 * f, 0), "root": (0, 0, 1.5 * f)})
    return base


# ---- four-legged monsters --------------------------------------------------------------------

def quadskeleton(b, length, shoulder, hip, width, knee, neckat, tailat):
    """Body, neck and head, four legs of two joints each and a tail."""
    b.joint("body", None, (0, 0, (shoulder + hip) / 2))
    b.joint("head", "body", neckat)
    b.joint("tail", "body", tailat)
    for name, x, z in (("front", length / 2, shoulder), ("back", -length / 2, hip)):
        for side, sign in (("l", 1), ("r", -1)):
            b.joint(name + side, "body", (x, sign * width, z))
            b.joint(name + side + "knee", name + side, (x, sign * width, knee))


def quadlegs(b, length, shoulder, hip, width, knee, radii, k, hoofk, sides=5):
    upper, lower = radii
    for name, x, z in (("front", length / 2, shoulder), ("back", -length / 2, hip)):
        for side, sign in (("l", 1), ("r", -1)):
            b.limb(name + side, (x, sign * width, z), (x, sign * width, knee), upper, upper * 0.75, k, sides)
            b.limb(name + side + "knee", (x, sign * width, knee + lower * 0.5), (x, sign * width, 0.5), lower, lower * 0.9, k, sides)
            b.box(name + side + "knee", (x - lower, sign * width - lower, 0), (x + lower * 1.1, sign * width + lower, 0.7), hoofk)


def quadpose(anim, t, stride=25.0, attack="gore"):
    legs = (("frontl", 0.0), ("backr", 0.0), ("frontr", 0.5), ("backl", 0.5))
    if anim == "idle":
        return {"head": (0, 4 * wave(t), 6 * wave(t, 0.3)), "tail": (0, 0, 25 * wave(t)), "body": (0, 1.0 * wave(t), 0)}
    if anim == "forward":
        p = {"body": (0, 2 * wave(t, 0.25), 0), "head": (0, 5 * wave(t, 0.5), 0), "tail": (0, 10, 20 * wave(t)),
             "root": (0, 0, -0.3 * abs(math.cos(2 * math.pi * t)))}
        for leg, ph in legs:
            knee = -1 if leg.startswith("front") else 1
            p[leg] = (0, stride * wave(t, ph), 0)
            p[leg + "knee"] = (0, knee * stride * 1.3 * max(0.0, wave(t, ph + 0.25)), 0)
        return p
    if anim == "attack":
        kick = strike(t)
        if attack == "gore":  # the head sweeps down and up, thrusting the horn
            return {"head": (0, -25 * kick + 35 * kick * kick, 0), "body": (0, -6 * kick, 0), "frontl": (0, -10 * kick, 0),
                    "frontr": (0, -10 * kick, 0), "backl": (0, 15 * kick, 0), "backr": (0, 15 * kick, 0), "root": (0.8 * kick, 0, 0)}
        # a bite: the head lunges forward and down
        return {"head": (0, -20 * kick, 0), "body": (0, -8 * kick, 0), "frontl": (0, -18 * kick, 0), "frontr": (0, -18 * kick, 0),
                "root": (0, 0, -0.3 * kick)}
    if anim == "pain":
        hit = math.sin(math.pi * (0.3 + 0.7 * t))
        return {"body": (6 * hit, 12 * hit, 0), "head": (0, 25 * hit, 15 * hit), "frontl": (0, 25 * hit, 0), "frontr": (0, 25 * hit, 0),
                "tail": (0, 30 * hit, 0)}
    if anim == "dying":
        f = ease(t)
        p = {"turn": (85 * f, 0, 0), "head": (-20 * f, -15 * f, 0), "tail": (0, -20 * f, 0)}
        for leg, ph in legs:
            p[leg] = (-15 * f if leg.endswith("l") else 15 * f, 25 * f * (1 if leg.startswith("front") else -1), 0)
            p[leg + "knee"] = (0, -20 * f if leg.startswith("front") else 20 * f, 0)
        return p
    if anim == "jump":
        f = 1.0
        return {"frontl": (0, 40 * f, 0), "frontr": (0, 40 * f, 0), "backl": (0, -40 * f, 0), "backr": (0, -40 * f, 0),
                "head": (0, 10 * f, 0), "root": (0, 0, 1.5 * f)}
    return {}


def rhino(s):
    """The rhino: a heavy barrel of a body with a hump on four thick, long legs, a low head with a great horn."""
    b = body(s)
    up = 1.4  # how much longer its legs are than the pig's kind

    def z(p):
        return (p[0], p[1], p[2] + up)

    quadskeleton(b, 8.0, 6.0 + up, 6.0 + up, 2.4, 3.0 + up / 2, z((5.5, 0, 7.5)), z((-6.8, 0, 8.0)))
    b.spindle("body", z((-7.2, 0, 7.2)), z((6.4, 0, 7.6)), [(0.08, 2.6, 2.4), (0.35, 3.5, 3.3), (0.7, 3.7, 3.8), (0.95, 2.8, 2.8)], 0, 8)
    b.spindle("head", z((4.8, 0, 8.2)), z((10.4, 0, 4.8)), [(0.15, 1.9, 2.0), (0.6, 1.6, 1.5), (0.95, 1.1, 1.0)], 0, 6)  # the long head
    b.spindle("head", z((9.0, 0, 5.8)), z((11.8, 0, 11.2)), [(0.15, 0.8, 0.8)], 2, 5)  # the great horn
    b.spindle("head", z((7.4, 0, 7.2)), z((8.0, 0, 8.9)), [(0.15, 0.45, 0.45)], 2, 5)  # the small horn
    for sign in (1, -1):
        b.spindle("head", z((5.8, sign * 1.2, 9.4)), z((5.2, sign * 1.7, 11.0)), [(0.2, 0.45, 0.18)], 0, 4)  # an ear
    b.eyes("head", 7.2, 1.45, 7.9 + up, 0.22, 3)
    b.spindle("body", z((-0.5, 0, 8.6)), z((5.6, 0, 9.2)), [(0.25, 2.4, 2.4), (0.6, 2.6, 2.8)], 0, 6)  # the hump over the shoulders
    quadlegs(b, 8.0, 6.0 + up, 6.0 + up, 2.4, 3.0 + up / 2, (1.2, 1.0), 0, 1, 6)
    b.limb("tail", z((-7.0, 0, 8.0)), z((-8.6, 0, 5.6)), 0.3, 0.15, 1, 4)
    b.tag("tag_weapon", "head", z((9.8, 0, 6.0)))
    return b


def hellpig(s):
    """The hellpig: a round pink barrel on short legs, a flat snout with tusks, floppy ears and a curled tail."""
    b = body(s)
    quadskeleton(b, 6.4, 3.4, 3.4, 1.9, 1.6, (4.6, 0, 5.4), (-5.4, 0, 5.6))
    b.spindle("body", (-6.0, 0, 4.8), (5.0, 0, 5.0), [(0.1, 2.6, 2.5), (0.45, 3.3, 3.2), (0.85, 3.0, 2.8)], 0, 8)
    b.spindle("head", (3.9, 0, 5.4), (7.6, 0, 4.6), [(0.05, 2.0, 1.9), (0.6, 1.8, 1.6), (1.0, 1.3, 1.1)], 0, 6, tips=False)  # the head
    b.spindle("head", (7.5, 0, 4.6), (8.3, 0, 4.5), [(0.0, 1.0, 0.8), (1.0, 0.95, 0.75)], 1, 6, tips=False)  # the snout's disc
    for sign in (1, -1):
        b.spindle("head", (5.0, sign * 1.2, 6.6), (5.4, sign * 2.6, 8.0), [(0.2, 0.7, 0.15), (0.7, 0.6, 0.12)], 0, 4)  # an ear
        b.spindle("head", (7.6, sign * 0.9, 3.8), (8.4, sign * 1.2, 5.3), [(0.15, 0.22, 0.22)], 2, 4)  # a tusk
    b.eyes("head", 6.9, 1.05, 5.9, 0.2, 3)
    quadlegs(b, 6.4, 3.4, 3.4, 1.9, 1.6, (0.9, 0.7), 0, 1)
    b.spindle("tail", (-5.8, 0, 5.6), (-7.0, 0, 6.8), [(0.3, 0.25, 0.25)], 0, 4)
    b.tag("tag_weapon", "head", (8.6, 0, 4.4))
    return b


def hellpigpose(anim, t):
    return quadpose(anim, t, stride=30.0, attack="bite")


# ---- the spider ------------------------------------------------------------------------------

SPIDERLEGS = [(x, sign) for x in (1.8, 0.6, -0.6, -1.8) for sign in (1, -1)]


def spider(s):
    """Eight long jointed legs round a small head-body and a great round abdomen."""
    b = body(s)
    b.joint("body", None, (0, 0, 4.0))
    b.joint("head", "body", (2.4, 0, 4.0))
    b.joint("abdomen", "body", (-1.8, 0, 4.4))
    b.spindle("body", (-2.0, 0, 4.0), (2.6, 0, 4.2), [(0.2, 1.8, 1.3), (0.7, 1.7, 1.2)], 0, 6)  # the head-body
    b.spindle("abdomen", (-1.6, 0, 4.6), (-8.4, 0, 5.4), [(0.15, 2.4, 2.1), (0.5, 3.0, 2.7), (0.85, 2.2, 2.0)], 1, 8)  # the abdomen
    b.spindle("head", (2.2, 0, 4.2), (3.6, 0, 4.0), [(0.4, 1.0, 0.8)], 0, 5)
    for sign in (1, -1):
        b.spindle("head", (3.3, sign * 0.5, 3.8), (3.9, sign * 0.35, 2.4), [(0.2, 0.25, 0.25)], 2, 4)  # a fang
    b.eyes("head", 3.5, 0.4, 4.55, 0.22, 3)
    b.eyes("head", 3.3, 0.85, 4.85, 0.16, 3)
    for i, (x, sign) in enumerate(SPIDERLEGS):
        leg = "leg%d" % i
        spread = 1 + 0.15 * abs(x)
        hipat = (x, sign * 1.3, 4.0)
        kneeat = (x * spread * 1.5, sign * 5.0, 8.0)
        footat = (x * spread * 2.4, sign * 9.0, 0.2)
        b.joint(leg, "body", hipat)
        b.joint(leg + "knee", leg, kneeat)
        b.limb(leg, hipat, kneeat, 0.45, 0.35, 0, 4)
        b.limb(leg + "knee", kneeat, footat, 0.35, 0.15, 0, 4)
    b.tag("tag_weapon", "head", (3.6, 0, 3.2))
    return b


def spiderpose(anim, t):
    p = {}
    if anim == "idle":
        p = {"abdomen": (0, 3 * wave(t), 0), "head": (0, 0, 4 * wave(t, 0.3))}
        for i in range(2):
            p["leg%d" % i] = (0, 0, 6 * wave(t, 0.5 * i))
        return p
    if anim == "forward":
        p = {"abdomen": (0, 2 * wave(t, 0.25), 4 * wave(t)), "root": (0, 0, -0.2 * abs(math.cos(2 * math.pi * t)))}
        for i, (x, sign) in enumerate(SPIDERLEGS):
            # alternating fours: legs 0, 3, 4, 7 step together
            ph = 0.0 if i in (0, 3, 4, 7) else 0.5
            swing = 22 * wave(t, ph)
            lift = 22 * max(0.0, wave(t, ph + 0.25))
            p["leg%d" % i] = (sign * lift, 0, sign * swing)
            p["leg%dknee" % i] = (sign * lift * 0.5, 0, 0)
        return p
    if anim == "attack":
        kick = strike(t)
        p = {"body": (0, 15 * kick, 0), "abdomen": (0, -25 * kick, 0), "head": (0, -10 * kick, 0)}
        for i in (0, 1):
            sign = SPIDERLEGS[i][1]
            p["leg%d" % i] = (sign * 40 * kick, 0, 0)
        return p
    if anim == "pain":
        hit = math.sin(math.pi * (0.3 + 0.7 * t))
        p = {"body": (10 * hit, 10 * hit, 0), "abdomen": (0, 20 * hit, 10 * hit)}
        for i, (x, sign) in enumerate(SPIDERLEGS):
            p["leg%d" % i] = (sign * 15 * hit, 0, 0)
        return p
    if anim == "dying":
        # it turns over onto its back and curls its legs
        f = ease(t)
        p = {"turn": (175 * f, 0, 0), "abdomen": (0, 10 * f, 0)}
        for i, (x, sign) in enumerate(SPIDERLEGS):
            p["leg%d" % i] = (-sign * 35 * f, 0, 0)
            p["leg%dknee" % i] = (-sign * 70 * f, 0, 0)
        return p
    if anim == "jump":
        f = 1.0
        for i, (x, sign) in enumerate(SPIDERLEGS):
            p["leg%d" % i] = (sign * 25 * f, 0, 0)
        p["root"] = (0, 0, 1.2 * f)
        return p
    return p


# ---- held weapons ----------------------------------------------------------------------------

def writeweapon(name, s, parts, muzzle, cells):
    """A held weapon pointing along +x from the hand's tag, with its muzzle tag."""
    b = body(s)
    b.joint("grip", None, (0, 0, 0))
    for p in parts:
        getattr(b, p[0])("grip", *p[1:])
    b.tag("tag_muzzle", "grip", muzzle)
    directory = os.path.join(MODELS, name)
    os.makedirs(directory, exist_ok=True)
    b.frame({}).write(os.path.join(directory, "tris.md3"))
    writeskin(directory, cells, len(name))


def tube(x0, x1, y, z, r, k, sides=6):
    return ("spindle", (x0, y, z), (x1, y, z), [(0.0, r, r), (1.0, r, r)], k, sides, (0.0, 0.0, 1.0), False)


GUNMETAL = (70, 72, 80)
WOOD = (110, 70, 40)

WEAPONS = {
    # a sawn-off double barrel with a wooden stock
    "rat": ([tube(0.4, 3.6, 0.17, 0.1, 0.17, 0), tube(0.4, 3.6, -0.17, 0.1, 0.17, 0), ("box", (-1.6, -0.3, -0.5), (0.6, 0.3, 0.25), 1)],
            (3.6, 0, 0.1), [("metal", GUNMETAL, (40, 40, 45)), ("fur", WOOD, WOOD)]),
    # a long rifle with a scope
    "slith": ([tube(0.0, 6.0, 0, 0, 0.12, 0), ("box", (-1.8, -0.22, -0.5), (1.6, 0.22, 0.2), 1), tube(0.2, 2.4, 0, 0.5, 0.2, 0)],
              (6.0, 0, 0), [("metal", GUNMETAL, (40, 40, 45)), ("fur", (60, 90, 50), (60, 90, 50))]),
    # a great rocket tube on the shoulder-high hand
    "bauul": ([tube(-2.0, 4.0, 0, 0.2, 0.7, 0, 8), tube(3.7, 4.3, 0, 0.2, 0.85, 1, 8), ("box", (0.4, -0.2, -1.3), (1.0, 0.2, -0.4), 1)],
              (4.3, 0, 0.2), [("metal", (80, 110, 70), (40, 50, 35)), ("metal", GUNMETAL, (40, 40, 45))]),
    # an ice caster: a barrel ending in a pale crystal
    "knight": ([tube(-0.6, 3.0, 0, 0, 0.28, 0), ("spindle", (2.8, 0, 0), (4.6, 0, 0), [(0.35, 0.45, 0.45)], 1, 5)],
               (4.6, 0, 0), [("metal", (150, 150, 170), (70, 70, 90)), ("plain", (150, 220, 255), (150, 220, 255))]),
    # a squat slime thrower with its green tank
    "goblin": ([tube(0.0, 2.6, 0, 0, 0.25, 0), ("spindle", (-0.4, 0, 0.6), (1.4, 0, 0.6), [(0.2, 0.45, 0.45), (0.8, 0.45, 0.45)], 1, 6)],
               (2.6, 0, 0), [("metal", GUNMETAL, (40, 40, 45)), ("plain", (90, 220, 60), (90, 220, 60))]),
    # a short staff whose bulb holds the fire
    "dava": ([tube(-1.5, 2.4, 0, 0, 0.14, 0, 5), ("spindle", (2.2, 0, 0), (3.4, 0, 0), [(0.2, 0.4, 0.4), (0.8, 0.4, 0.4)], 1, 6)],
             (3.4, 0, 0), [("fur", WOOD, WOOD), ("plain", (255, 140, 30), (255, 140, 30))]),
}


# ---- the monsters ----------------------------------------------------------------------------

# Model directory, size of the monster table (its height is 1.5 x size / 10
# of the 15 units of size 10), mesh, pose, walk frames a second, skin cells,
# held weapon.
def cells(*rows):
    return list(rows)


MONSTERS = [
    ("dava", 10, dava, lambda a, t: bipedpose(a, t, attack="throw"), 8,
     cells(("cloth", (200, 120, 60), (120, 60, 30)), ("plain", (225, 190, 150), (0, 0, 0)), ("eye", (30, 20, 20), (255, 120, 20)),
           ("plain", (90, 60, 40), (0, 0, 0))), "dava"),
    ("monster/rhino", 10, rhino, quadpose, 9,
     cells(("hide", (130, 130, 130), (0, 0, 0)), ("hide", (70, 65, 60), (0, 0, 0)), ("horn", (225, 215, 190), (120, 110, 90)),
           ("eye", (40, 40, 40), (255, 200, 40))), None),
    ("monster/rat", 14, rat, ratpose, 9,
     cells(("fur", (120, 90, 60), (0, 0, 0)), ("plain", (210, 150, 150), (0, 0, 0)), ("eye", (40, 25, 20), (255, 40, 40)),
           ("plain", (80, 60, 45), (0, 0, 0))), "rat"),
    ("monster/slith", 18, slith, slithpose, 6,
     cells(("scales", (60, 150, 80), (20, 60, 30)), ("scales", (40, 100, 60), (160, 60, 40)), ("eye", (30, 50, 30), (255, 230, 40)),
           ("stripes", (190, 200, 120), (150, 160, 90))), "slith"),
    ("monster/bauul", 24, bauul, lambda a, t: bipedpose(a, t, stride=26.0, bob=0.5, crouch=8.0), 6,
     cells(("hide", (170, 60, 40), (0, 0, 0)), ("fur", (90, 60, 40), (0, 0, 0)), ("horn", (230, 220, 200), (60, 50, 40)),
           ("plain", (60, 40, 30), (0, 0, 0)), ("eye", (60, 20, 10), (255, 230, 60))), "bauul"),
    ("monster/hellpig", 15, hellpig, hellpigpose, 10,
     cells(("hide", (230, 130, 150), (0, 0, 0)), ("plain", (120, 60, 65), (0, 0, 0)), ("horn", (240, 230, 200), (200, 180, 140)),
           ("eye", (120, 40, 50), (255, 40, 0))), None),
    ("monster/knight", 18, knight, lambda a, t: bipedpose(a, t, stride=24.0, attack="throw"), 6,
     cells(("metal", (180, 180, 200), (90, 90, 100)), ("metal", (90, 90, 110), (50, 50, 60)), ("eye", (10, 10, 15), (120, 220, 255)),
           ("plain", (40, 70, 180), (0, 0, 0))), "knight"),
    ("monster/goblin", 10, goblin, lambda a, t: bipedpose(a, t, stride=32.0, crouch=12.0, attack="throw"), 9,
     cells(("hide", (90, 130, 40), (0, 0, 0)), ("eye", (60, 70, 20), (255, 220, 0)), ("plain", (70, 50, 35), (0, 0, 0)),
           ("cloth", (110, 80, 50), (70, 50, 30))), "goblin"),
    ("monster/spider", 10, spider, spiderpose, 10,
     cells(("hide", (50, 40, 40), (0, 0, 0)), ("mark", (45, 35, 35), (200, 20, 20)), ("horn", (120, 110, 90), (30, 25, 20)),
           ("eye", (20, 10, 10), (255, 30, 30))), None),
]


def main():
    for seed, (name, size, mesh, pose, walkrate, skin, weapon) in enumerate(MONSTERS):
        s = size / 10.0
        writemonster(name, mesh(s), pose, walkrate, skin, seed + 1)
        if weapon:
            parts, muzzle, weaponcells = WEAPONS[weapon]
            writeweapon(name + "/vwep", s, parts, muzzle, weaponcells)


main()
