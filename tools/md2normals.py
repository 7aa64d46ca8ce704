#!/usr/bin/python3
# Writes the md2 normal table: an md2 file with one vertex per normal index is read back through `assimp export` to obj.
import os
import struct
import subprocess
import sys
import tempfile

COUNT = 162


def writemd2(path):
    # vertex i sits at x = i (scale 1), with normal index i; triangles (i, i+1, i+2) keep every vertex in use
    verts = COUNT
    tris = [(i, i + 1, i + 2) for i in range(0, COUNT - 2)]
    st = [(0, 0)]
    frame = struct.pack('<3f3f16s', 1, 1, 1, 0, 0, 0, b'f0')
    for i in range(verts):
        frame += struct.pack('<4B', i, (i * 7) % 200, (i * 13) % 210, i)
    header = 68
    ofs_st = header
    ofs_tris = ofs_st + 4 * len(st)
    ofs_frames = ofs_tris + 12 * len(tris)
    ofs_gl = ofs_frames + len(frame)
    glcmds = b''
    for t in tris:
        glcmds += struct.pack('<i', 3)
        for v in t:
            glcmds += struct.pack('<ffi', 0, 0, v)
    glcmds += struct.pack('<i', 0)
    ofs_end = ofs_gl + len(glcmds)
    data = struct.pack('<4s16i', b'IDP2', 8, 8, 8, len(frame), 0, verts, len(st), len(tris), len(glcmds) // 4, 1,
                       header, ofs_st, ofs_tris, ofs_frames, ofs_gl, ofs_end)
    data += b''.join(struct.pack('<2h', *s) for s in st)
    data += b''.join(struct.pack('<6h', a, b, c, 0, 0, 0) for a, b, c in tris)
    data += frame + glcmds
    with open(path, 'wb') as f:
        f.write(data)


def readtable(objpath):
    positions, normals, table = [], [], {}
    with open(objpath) as f:
        for line in f:
            w = line.split()
            if not w:
                continue
            if w[0] == 'v':
                positions.append(tuple(float(x) for x in w[1:4]))
            elif w[0] == 'vn':
                normals.append(tuple(float(x) for x in w[1:4]))
            elif w[0] == 'f':
                for corner in w[1:]:
                    parts = corner.split('/')
                    p = positions[int(parts[0]) - 1]
                    n = normals[int(parts[2]) - 1]
                    # x names the vertex; the importer turns (x, y, z) into (x, z, -y), so turn its normals back
                    table[int(round(p[0]))] = (n[0], -n[2], n[1])
    return table


def main():
    with tempfile.TemporaryDirectory() as d:
        md2 = os.path.join(d, 'normals.md2')
        obj = os.path.join(d, 'normals.obj')
        writemd2(md2)
        subprocess.run(['assimp', 'export', md2, obj, '-fobj'], check=True, stdout=subprocess.DEVNULL)
        table = readtable(obj)
    for i in range(COUNT):
        n = table.get(i)
        if n is None:
            sys.exit('normal %d missing' % i)
        print('%.6f %.6f %.6f' % n)


if __name__ == '__main__':
    main()
