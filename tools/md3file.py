# Writes md3 model files (one frame, surfaces and tags) for the data scripts, without any modelling library.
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


class md3model:
    """A one-frame md3 file: surfaces and named tags (origin and identity axes)."""

    def __init__(self):
        self.surfaces = []
        self.tags = []

    def surface(self, name):
        s = md3surface(name)
        self.surfaces.append(s)
        return s

    def addtag(self, name, origin):
        self.tags.append((name, origin))

    def bytes(self):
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
