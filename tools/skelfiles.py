# Writes one skeletal shape (joints, weighted meshes, animations) as md5mesh/md5anim, smd and iqm files, without any modelling library.
#
# The shape is JSON:
#   joints: [{name, parent, pos: [x, y, z], rot: [x, y, z, w]}]  the bind pose, each joint relative to its parent
#   meshes: [{name, material, verts: [{pos, uv, normal, weights: [[joint, weight], ...]}], tris: [[a, b, c], ...]}]
#           vertex positions and normals are in model space
#   anims:  [{name, frames: [[[pos, rot] for each joint] for each frame]}]  poses relative to the parent
#
# Usage: skelfiles.py SHAPE.json OUTDIR STEM, or skelfiles.py worm:JOINTS OUTDIR STEM for a generated tube
# of JOINTS joints whose vertices are shared by two or three of them
# writes STEM.md5mesh, STEM.smd, STEM.iqm and, per animation, STEM_NAME.md5anim and STEM_NAME.smd
# (the iqm file carries every animation).
import json
import math
import os
import struct
import sys


# ---- quaternions (x, y, z, w) ----

def qmul(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return [aw * bx + ax * bw + ay * bz - az * by,
            aw * by - ax * bz + ay * bw + az * bx,
            aw * bz + ax * by - ay * bx + az * bw,
            aw * bw - ax * bx - ay * by - az * bz]


def qnormal(q):
    n = math.sqrt(sum(c * c for c in q))
    return [c / n for c in q] if n > 0 else [0.0, 0.0, 0.0, 1.0]


def qconj(q):
    return [-q[0], -q[1], -q[2], q[3]]


def qrotate(q, v):
    r = qmul(qmul(q, [v[0], v[1], v[2], 0.0]), qconj(q))
    return r[:3]


def md5quat(q):
    """md5 stores x, y, z and rebuilds w as the non-positive root."""
    q = qnormal(q)
    return [-c for c in q] if q[3] > 0 else q


def eulerxyz(q):
    """Angles (rx, ry, rz) whose rotation turns about x first, then y, then z."""
    x, y, z, w = qnormal(q)
    rx = math.atan2(2 * (w * x + y * z), 1 - 2 * (x * x + y * y))
    ry = math.asin(max(-1.0, min(1.0, 2 * (w * y - z * x))))
    rz = math.atan2(2 * (w * z + x * y), 1 - 2 * (y * y + z * z))
    return [rx, ry, rz]


def worldposes(joints, local):
    """Model-space (position, rotation) of each joint from poses relative to the parents."""
    world = []
    for j, (pos, rot) in zip(joints, local):
        rot = qnormal(rot)
        if j["parent"] < 0:
            world.append((list(pos), rot))
        else:
            ppos, prot = world[j["parent"]]
            offset = qrotate(prot, pos)
            world.append(([ppos[k] + offset[k] for k in range(3)], qnormal(qmul(prot, rot))))
    return world


def bindlocal(shape):
    return [(j["pos"], j["rot"]) for j in shape["joints"]]


def fmt(v):
    return "%.6f" % v


def vec(v):
    return " ".join(fmt(c) for c in v)


def safename(name):
    """Names stay single quoted words of the text formats."""
    return name.replace('"', "")


# ---- md5 ----

def md5mesh(shape):
    joints = shape["joints"]
    world = worldposes(joints, bindlocal(shape))
    out = ["MD5Version 10", 'commandline ""', "", "numJoints %d" % len(joints), "numMeshes %d" % len(shape["meshes"]), "", "joints {"]
    for j, (pos, rot) in zip(joints, world):
        out.append('\t"%s" %d ( %s ) ( %s )' % (safename(j["name"]), j["parent"], vec(pos), vec(md5quat(rot)[:3])))
    out += ["}", ""]
    for m in shape["meshes"]:
        out += ["mesh {", "\tshader \"%s\"" % safename(m["material"]), "", "\tnumverts %d" % len(m["verts"])]
        weights = []
        for i, v in enumerate(m["verts"]):
            out.append("\tvert %d ( %s ) %d %d" % (i, vec(v["uv"]), len(weights), len(v["weights"])))
            for joint, bias in v["weights"]:
                jpos, jrot = world[joint]
                rel = qrotate(qconj(jrot), [v["pos"][k] - jpos[k] for k in range(3)])
                weights.append((joint, bias, rel))
        out += ["", "\tnumtris %d" % len(m["tris"])]
        for i, t in enumerate(m["tris"]):
            out.append("\ttri %d %d %d %d" % (i, t[0], t[1], t[2]))
        out += ["", "\tnumweights %d" % len(weights)]
        for i, (joint, bias, rel) in enumerate(weights):
            out.append("\tweight %d %d %s ( %s )" % (i, joint, fmt(bias), vec(rel)))
        out += ["}", ""]
    return "\n".join(out) + "\n"


def md5anim(shape, anim):
    joints = shape["joints"]
    frames = anim["frames"]
    out = ["MD5Version 10", 'commandline ""', "", "numFrames %d" % len(frames), "numJoints %d" % len(joints), "frameRate 24",
           "numAnimatedComponents %d" % (6 * len(joints)), "", "hierarchy {"]
    for i, j in enumerate(joints):
        out.append('\t"%s" %d 63 %d' % (safename(j["name"]), j["parent"], 6 * i))
    out += ["}", "", "bounds {"]
    for frame in frames:
        points = [p for p, _ in worldposes(joints, frame)]
        lo = [min(p[k] for p in points) for k in range(3)]
        hi = [max(p[k] for p in points) for k in range(3)]
        out.append("\t( %s ) ( %s )" % (vec(lo), vec(hi)))
    out += ["}", "", "baseframe {"]
    for pos, rot in bindlocal(shape):
        out.append("\t( %s ) ( %s )" % (vec(pos), vec(md5quat(rot)[:3])))
    out += ["}", ""]
    for n, frame in enumerate(frames):
        out.append("frame %d {" % n)
        for pos, rot in frame:
            out.append("\t%s %s" % (vec(pos), vec(md5quat(rot)[:3])))
        out += ["}", ""]
    return "\n".join(out) + "\n"


# ---- smd ----

def smdnodes(shape):
    out = ["version 1", "nodes"]
    for i, j in enumerate(shape["joints"]):
        out.append('%d "%s" %d' % (i, safename(j["name"]), j["parent"]))
    out.append("end")
    return out


def smdpose(time, pose):
    out = ["time %d" % time]
    for i, (pos, rot) in enumerate(pose):
        out.append("%d %s %s" % (i, vec(pos), vec(eulerxyz(rot))))
    return out


def smdmesh(shape):
    out = smdnodes(shape) + ["skeleton"] + smdpose(0, bindlocal(shape)) + ["end", "triangles"]
    for m in shape["meshes"]:
        for t in m["tris"]:
            out.append(m["material"])
            for index in t:
                v = m["verts"][index]
                weights = v["weights"]
                line = "%d %s %s %s" % (weights[0][0], vec(v["pos"]), vec(v.get("normal", [0, 0, 1])), vec(v["uv"]))
                if len(weights) > 1:
                    line += " %d" % len(weights) + "".join(" %d %s" % (joint, fmt(w)) for joint, w in weights)
                out.append(line)
    out.append("end")
    return "\n".join(out) + "\n"


def smdanim(shape, anim):
    out = smdnodes(shape) + ["skeleton"]
    for n, frame in enumerate(anim["frames"]):
        out += smdpose(n, frame)
    out.append("end")
    return "\n".join(out) + "\n"


# ---- iqm ----

IQM_POSITION, IQM_TEXCOORD, IQM_NORMAL, IQM_BLENDINDEXES, IQM_BLENDWEIGHTS = 0, 1, 2, 4, 5
IQM_UBYTE, IQM_FLOAT = 1, 7


def blendbytes(weights):
    """Up to four (joint, weight) pairs as index and weight bytes whose weights sum to 255."""
    weights = sorted(weights, key=lambda w: -w[1])[:4]
    total = sum(w for _, w in weights) or 1.0
    scaled = [int(round(255 * w / total)) for _, w in weights]
    scaled[0] += 255 - sum(scaled)
    indexes = [j for j, _ in weights] + [0] * (4 - len(weights))
    return bytes(indexes), bytes(scaled + [0] * (4 - len(scaled)))


class iqmtext:
    def __init__(self):
        self.data = b"\0"

    def add(self, s):
        at = len(self.data)
        self.data += s.encode("ascii") + b"\0"
        return at


def iqmfile(shape):
    joints = shape["joints"]
    meshes = shape["meshes"]
    anims = shape.get("anims", [])
    text = iqmtext()
    meshrecs = b""
    positions, texcoords, normals, indexes, weights, triangles = b"", b"", b"", b"", b"", b""
    firstvert, firsttri = 0, 0
    for m in meshes:
        meshrecs += struct.pack("<6I", text.add(m["name"]), text.add(m["material"]), firstvert, len(m["verts"]), firsttri, len(m["tris"]))
        for v in m["verts"]:
            positions += struct.pack("<3f", *v["pos"])
            texcoords += struct.pack("<2f", *v["uv"])
            normals += struct.pack("<3f", *v.get("normal", [0, 0, 1]))
            i, w = blendbytes(v["weights"])
            indexes += i
            weights += w
        for t in m["tris"]:
            triangles += struct.pack("<3I", *(firstvert + c for c in t))
        firstvert += len(m["verts"])
        firsttri += len(m["tris"])
    jointrecs = b""
    for j in joints:
        pos, rot = j["pos"], qnormal(j["rot"])
        jointrecs += struct.pack("<Ii3f4f3f", text.add(j["name"]), j["parent"], *pos, *rot, 1, 1, 1)
    # every channel of every joint is stored; each is quantised over its own range
    frames = [f for a in anims for f in a["frames"]]
    poserecs, framedata = b"", b""
    channels = [[list(pos) + qnormal(rot) + [1.0, 1.0, 1.0] for pos, rot in f] for f in frames]
    if frames:
        ranges = []
        for j in range(len(joints)):
            offsets, scales = [], []
            for c in range(10):
                values = [f[j][c] for f in channels]
                lo, hi = min(values), max(values)
                offsets.append(lo)
                scales.append((hi - lo) / 65535.0)
            ranges.append((offsets, scales))
            poserecs += struct.pack("<iI10f10f", joints[j]["parent"], 0x3FF, *offsets, *scales)
        for f in channels:
            for j, (offsets, scales) in enumerate(ranges):
                for c in range(10):
                    q = int(round((f[j][c] - offsets[c]) / scales[c])) if scales[c] > 0 else 0
                    framedata += struct.pack("<H", max(0, min(65535, q)))
    animrecs = b""
    first = 0
    for a in anims:
        animrecs += struct.pack("<3IfI", text.add(a["name"]), first, len(a["frames"]), 24.0, 0)
        first += len(a["frames"])

    arrays = [(IQM_POSITION, IQM_FLOAT, 3, positions), (IQM_TEXCOORD, IQM_FLOAT, 2, texcoords), (IQM_NORMAL, IQM_FLOAT, 3, normals),
              (IQM_BLENDINDEXES, IQM_UBYTE, 4, indexes), (IQM_BLENDWEIGHTS, IQM_UBYTE, 4, weights)]
    textdata = text.data + b"\0" * (-len(text.data) % 4)
    at = 124
    ofstext = at
    at += len(textdata)
    ofsmeshes = at
    at += len(meshrecs)
    ofsarrays = at
    at += 20 * len(arrays)
    arrayrecs, arraydata = b"", b""
    for kind, form, size, data in arrays:
        arrayrecs += struct.pack("<5I", kind, 0, form, size, at)
        arraydata += data
        at += len(data)
    ofstris = at
    at += len(triangles)
    ofsjoints = at
    at += len(jointrecs)
    ofsposes = at
    at += len(poserecs)
    ofsanims = at
    at += len(animrecs)
    ofsframes = at
    at += len(framedata)
    framedata += b"\0" * (-at % 4)
    at += -at % 4
    header = b"INTERQUAKEMODEL\0" + struct.pack(
        "<27I", 2, at, 0, len(textdata), ofstext, len(meshes), ofsmeshes, len(arrays), firstvert, ofsarrays, firsttri, ofstris, 0,
        len(joints), ofsjoints, len(joints) if frames else 0, ofsposes if frames else 0, len(anims), ofsanims if anims else 0,
        len(frames), 10 * len(joints) if frames else 0, ofsframes if frames else 0, 0, 0, 0, 0, 0)
    body = header + textdata + meshrecs + arrayrecs + arraydata + triangles + jointrecs + poserecs + animrecs + framedata
    assert len(body) == at
    return body


def axisquat(axis, degrees):
    half = math.radians(degrees) / 2
    return [axis[0] * math.sin(half), axis[1] * math.sin(half), axis[2] * math.sin(half), math.cos(half)]


def worm(joints, ring=6, frames=8):
    """A tube up z around a chain of joints two units apart, each turned a little
    about y; the rings between two joints are weighted on both and, past the
    first segment, a little on the one below; the animation bends the chain
    about x."""
    shape = {"joints": [], "meshes": [], "anims": []}
    for i in range(joints):
        shape["joints"].append({"name": "segment %d" % i, "parent": i - 1, "pos": [0, 0, 0 if i == 0 else 2],
                                "rot": axisquat([0, 1, 0], 5 * (i % 3))})
    verts, tris = [], []
    rings = 2 * (joints - 1) + 1
    for h in range(rings):
        below, frac = divmod(h, 2)
        for k in range(ring):
            a = 2 * math.pi * k / ring
            radius = 1 + 0.1 * h
            weights = [[below, 1.0 - 0.5 * frac]]
            if frac:
                weights.append([below + 1, 0.5])
            if below > 0:
                weights[0][1] -= 0.2
                weights.append([below - 1, 0.2])
            verts.append({"pos": [radius * math.cos(a), radius * math.sin(a), float(h)], "uv": [k / ring, h / (rings - 1)],
                          "normal": [math.cos(a), math.sin(a), 0], "weights": weights})
    for h in range(rings - 1):
        for k in range(ring):
            a, b = h * ring + k, h * ring + (k + 1) % ring
            tris.append([a, b, b + ring])
            tris.append([a, b + ring, a + ring])
    shape["meshes"].append({"name": "tube", "material": "skin", "verts": verts, "tris": tris})
    anim = {"name": "bend", "frames": []}
    for f in range(frames):
        pose = []
        for i, j in enumerate(shape["joints"]):
            bend = axisquat([1, 0, 0], 20 * math.sin(2 * math.pi * f / frames + i))
            pose.append([j["pos"], qmul(j["rot"], bend)])
        anim["frames"].append(pose)
    shape["anims"].append(anim)
    return shape


def writeall(shape, outdir, stem):
    def put(name, data):
        mode = "wb" if isinstance(data, bytes) else "w"
        with open(os.path.join(outdir, name), mode) as f:
            f.write(data)

    put(stem + ".md5mesh", md5mesh(shape))
    put(stem + ".smd", smdmesh(shape))
    put(stem + ".iqm", iqmfile(shape))
    for a in shape.get("anims", []):
        put("%s_%s.md5anim" % (stem, a["name"]), md5anim(shape, a))
        put("%s_%s.smd" % (stem, a["name"]), smdanim(shape, a))


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit("usage: skelfiles.py SHAPE.json OUTDIR STEM")
    if sys.argv[1].startswith("worm:"):
        shape = worm(int(sys.argv[1][5:]))
    else:
        with open(sys.argv[1]) as f:
            shape = json.load(f)
    writeall(shape, sys.argv[2], sys.argv[3])
