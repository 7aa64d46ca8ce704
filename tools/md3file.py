# Writes md3 model files (surfaces and tags, in one frame or several) for the data scripts, without any modelling library.
import math
import struct

# Vertex positions are stored as int16 in 1/64 units.
XYZSCALE = 64.0
STEP = 2 * math.pi / 255


def packnormal(n):
    """The two-byte md3 normal of a unit vector: latitude in the low byte, longitude in the high one."""
    x, y, z = n
    lat = math.acos(max(-1.0, min(1.0, z)))
    lng = math.atan2(y, x) % (2 * math.pi)
    return (int(round(lat / STEP)) & 0xFF) | ((int(round(lng / STEP)) & 0xFF) << 8)


def packname(name):
    data = name.encode("ascii")[:63]
    return data + b"\0" * (64 - len(data))


def packcoord(v):
    return max(-32768, min(32767, int(round(v * XYZSCALE))))


class md3surface:
    """One mesh: vertices (position, normal, texture coordinate) and triangles of vertex indexes."""

    def __init__(self, name):
        self.name = name
        self.positions = []
        self.normals = []
        self.texcoords = []
        self.triangles = []

    def addvertex(self, position, normal, texcoord):
        self.positions.append(position)
        self.normals.append(normal)
        self.texcoords.append(texcoord)
        return len(self.positions) - 1

    def bytes(self):
        numverts = len(self.positions)
        ofstris = 108
        ofsshaders = ofstris + 12 * len(self.triangles)
        ofstc = ofsshaders
        ofsverts = ofstc + 8 * numverts
        ofsend = ofsverts + 8 * numverts
        out = bytearray(b"IDP3")
        out += packname(self.name)
        out += struct.pack("<10i", 0, 1, 0, numverts, len(self.triangles), ofstris, ofsshaders, ofstc, ofsverts, ofsend)
        for t in self.triangles:
            out += struct.pack("<3i", *t)
        for s, t in self.texcoords:
            out += struct.pack("<2f", s, t)
        for p, n in zip(self.positions, self.normals):
            out += struct.pack("<3hH", packcoord(p[0]), packcoord(p[1]), packcoord(p[2]), packnormal(n))
        return bytes(out)


    def animatedbytes(self, frames):
        """The surface with the vertices of every frame's copy of it, in frame order."""
        numverts = len(self.positions)
        ofstris = 108
        ofsshaders = ofstris + 12 * len(self.triangles)
        ofstc = ofsshaders
        ofsverts = ofstc + 8 * numverts
        ofsend = ofsverts + 8 * numverts * len(frames)
        out = bytearray(b"IDP3")
        out += packname(self.name)
        out += struct.pack("<10i", 0, len(frames), 0, numverts, len(self.triangles), ofstris, ofsshaders, ofstc, ofsverts, ofsend)
        for t in self.triangles:
            out += struct.pack("<3i", *t)
        for s, t in self.texcoords:
            out += struct.pack("<2f", s, t)
        for f in frames:
            for p, n in zip(f.positions, f.normals):
                out += struct.pack("<3hH", packcoord(p[0]), packcoord(p[1]), packcoord(p[2]), packnormal(n))
        return bytes(out)


class md3model:
    """An md3 file: surfaces and named tags (origin and identity axes) of its first frame, and the later
    frames as further md3models of the same surfaces, vertex order, triangles and tag names."""

    def __init__(self):
        self.surfaces = []
        self.tags = []
        self.frames = []

    def addframe(self, frame):
        assert [s.name for s in frame.surfaces] == [s.name for s in self.surfaces]
        for a, b in zip(frame.surfaces, self.surfaces):
            assert a.triangles == b.triangles and a.texcoords == b.texcoords
        assert [t[0] for t in frame.tags] == [t[0] for t in self.tags]
        self.frames.append(frame)

    def surface(self, name):
        s = md3surface(name)
        self.surfaces.append(s)
        return s

    def addtag(self, name, origin):
        self.tags.append((name, origin))

    def bytes(self):
        if self.frames:
            return self.animatedbytes()
        ofstags = 108
        ofssurfaces = ofstags + 112 * len(self.tags)
        surfaces = b"".join(s.bytes() for s in self.surfaces)
        out = bytearray(b"IDP3")
        out += struct.pack("<i", 15)
        out += packname("model")
        out += struct.pack("<9i", 0, 1, len(self.tags), len(self.surfaces), 0, 108, ofstags, ofssurfaces,
                           ofssurfaces + len(surfaces))
        for name, origin in self.tags:
            out += packname(name)
            out += struct.pack("<3f", *origin)
            out += struct.pack("<9f", 1, 0, 0, 0, 1, 0, 0, 0, 1)
        return bytes(out + surfaces)

    def animatedbytes(self):
        # header, one bounds record per frame, the tags frame by frame, then
        # the surfaces with their vertices frame by frame
        frames = [self] + self.frames
        ofsframes = 108
        ofstags = ofsframes + 56 * len(frames)
        ofssurfaces = ofstags + 112 * len(self.tags) * len(frames)
        surfaces = b""
        for i, s in enumerate(self.surfaces):
            surfaces += s.animatedbytes([f.surfaces[i] for f in frames])
        out = bytearray(b"IDP3")
        out += struct.pack("<i", 15)
        out += packname("model")
        out += struct.pack("<9i", 0, len(frames), len(self.tags), len(self.surfaces), 0, ofsframes, ofstags, ofssurfaces,
                           ofssurfaces + len(surfaces))
        for n, f in enumerate(frames):
            points = [p for s in f.surfaces for p in s.positions] or [(0.0, 0.0, 0.0)]
            low = [min(p[k] for p in points) for k in range(3)]
            high = [max(p[k] for p in points) for k in range(3)]
            radius = max(math.sqrt(sum(c * c for c in p)) for p in points)
            out += struct.pack("<10f", *low, *high, 0, 0, 0, radius)
            out += ("frame%d" % n).encode("ascii").ljust(16, b"\0")
        for f in frames:
            for name, origin in f.tags:
                out += packname(name)
                out += struct.pack("<3f", *origin)
                out += struct.pack("<9f", 1, 0, 0, 0, 1, 0, 0, 0, 1)
        return bytes(out + surfaces)

    def write(self, path):
        with open(path, "wb") as f:
            f.write(self.bytes())


# The six faces of a box: normal and the four corners (as indexes into the
# corner bits x 1, y 2, z 4), counter-clockwise seen from outside. md3
# triangles wind the other way (clockwise seen from outside), as addbox writes them.
BOXFACES = [
    ((-1, 0, 0), (0, 4, 6, 2)),
    ((1, 0, 0), (1, 3, 7, 5)),
    ((0, -1, 0), (0, 1, 5, 4)),
    ((0, 1, 0), (2, 6, 7, 3)),
    ((0, 0, -1), (0, 2, 3, 1)),
    ((0, 0, 1), (4, 5, 7, 6)),
]


def addbox(surface, low, high, texcoord):
    """Adds an axis-aligned box whose every corner takes one texture coordinate (a flat colour of the skin)."""
    for normal, corners in BOXFACES:
        first = len(surface.positions)
        for c in corners:
            p = tuple(high[k] if c & (1 << k) else low[k] for k in range(3))
            surface.addvertex(p, normal, texcoord)
        surface.triangles.append((first, first + 2, first + 1))
        surface.triangles.append((first, first + 3, first + 2))


def addquad(surface, corners, texcoord):
    """A flat quad (or triangle) of corners counter-clockwise seen from outside, wound as addbox winds its faces."""
    a, b, c = corners[0], corners[1], corners[2]
    u = [b[k] - a[k] for k in range(3)]
    v = [c[k] - a[k] for k in range(3)]
    n = (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])
    length = math.sqrt(sum(x * x for x in n)) or 1.0
    normal = tuple(x / length for x in n)
    first = len(surface.positions)
    for p in corners:
        surface.addvertex(tuple(p), normal, texcoord)
    for k in range(1, len(corners) - 1):
        surface.triangles.append((first, first + k + 1, first + k))
