# Reference of the movie colour conversion, written from the integer formulas: BGRA rows bottom to top in, Y, U, V planes top to bottom out.
# usage: yuvreference.py pixels.raw sourcewidth sourceheight width height planes.raw
import sys


def luma(b, g, r):
    return (401 * b + 2065 * g + 1052 * r + 65536) >> 12


def chroma(sb, sg, sr):
    return ((450 * sb - 298 * sg - 152 * sr + 524288) >> 12,
            (450 * sr - 377 * sg - 73 * sb + 524288) >> 12)


def overlap(lo, hi, cell):
    # the part of [lo, hi) (in 1/4096 pixel) that source cell `cell` covers
    return max(0, min(hi, (cell + 1) * 4096) - max(lo, cell * 4096))


def scaled(pixels, sw0, sh0, w, h):
    # output pixels, rows from the bottom, each (b, g, r) normalised
    sw, sh = sw0 & ~1, sh0 & ~1
    sx, sy = sw * 4096 // w, sh * 4096 // h
    k = w * h * 4096 // (sw * sh + 1)
    out = []
    for y in range(h):
        lo_y, hi_y = y * sy, (y + 1) * sy
        rows = [(r, overlap(lo_y, hi_y, r)) for r in range(lo_y // 4096, (hi_y - 1) // 4096 + 1)]
        line = []
        for x in range(w):
            lo_x, hi_x = x * sx, (x + 1) * sx
            cols = [(c, overlap(lo_x, hi_x, c)) for c in range(lo_x // 4096, (hi_x - 1) // 4096 + 1)]
            sums = [0, 0, 0]
            for r, wy in rows:
                for c, wx in cols:
                    at = (r * sw0 + c) * 4
                    for i in range(3):
                        sums[i] += wx * wy * pixels[at + i]
            line.append(tuple((k * (s >> 12)) >> 24 for s in sums))
        out.append(line)
    return out


def plain(pixels, w, h):
    return [[tuple(pixels[(y * w + x) * 4 + i] for i in range(3)) for x in range(w)] for y in range(h)]


def planes(rows, w, h):
    yp = bytearray(w * h)
    up = bytearray((w // 2) * (h // 2))
    vp = bytearray((w // 2) * (h // 2))
    for y in range(h):
        for x in range(w):
            b, g, r = rows[y][x]
            yp[(h - 1 - y) * w + x] = luma(b, g, r)
    for by in range(h // 2):
        for bx in range(w // 2):
            block = [rows[2 * by + dy][2 * bx + dx] for dy in (0, 1) for dx in (0, 1)]
            sb, sg, sr = (sum(p[i] for p in block) for i in range(3))
            u, v = chroma(sb, sg, sr)
            at = (h // 2 - 1 - by) * (w // 2) + bx
            up[at] = u
            vp[at] = v
    return bytes(yp + up + vp)


def main():
    source, sw, sh, w, h, target = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), sys.argv[6]
    pixels = open(source, 'rb').read()
    assert len(pixels) == sw * sh * 4
    rows = plain(pixels, w, h) if (sw, sh) == (w, h) else scaled(pixels, sw, sh, w, h)
    open(target, 'wb').write(planes(rows, w, h))


main()
