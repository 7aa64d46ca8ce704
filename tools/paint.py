# Shapes as signed distances (negative inside, in texels) and a painter that
# lays them over each other with smooth edges and a dark outline around the
# whole figure; periodic value noise for tiling pictures. Pure Python, no
# randomness left to chance: the same calls paint the same texels.
import math


def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


def box(x0, y0, x1, y1, r=0.0):
    cx, cy, hw, hh = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2 - r, (y1 - y0) / 2 - r

    def d(x, y):
        qx, qy = abs(x - cx) - hw, abs(y - cy) - hh
        return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r
    return d


def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def capsule(ax, ay, bx, by, r):
    dx, dy = bx - ax, by - ay
    length = dx * dx + dy * dy

    def d(x, y):
        t = clamp(((x - ax) * dx + (y - ay) * dy) / length) if length else 0
        return math.hypot(x - ax - t * dx, y - ay - t * dy) - r
    return d


def polygon(points, r=0.0):
    """Any simple polygon; r rounds it outwards."""
    n = len(points)

    def d(x, y):
        best = float("inf")
        inside = False
        for i in range(n):
            ax, ay = points[i]
            bx, by = points[i - 1]
            ex, ey = bx - ax, by - ay
            wx, wy = x - ax, y - ay
            t = clamp((wx * ex + wy * ey) / (ex * ex + ey * ey))
            best = min(best, math.hypot(wx - t * ex, wy - t * ey))
            if (ay > y) != (by > y) and x < ax + (y - ay) * ex / ey:
                inside = not inside
        return (-best if inside else best) - r
    return d


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def cut(shape, hole):
    return lambda x, y: max(shape(x, y), -hole(x, y))


def ring(cx, cy, r, thick):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - thick / 2


def shaded(colour, top=1.2, bottom=0.75, y0=0.0, y1=64.0):
    """A colour lit from above: brighter at y0, darker at y1."""
    def c(x, y):
        k = top + (bottom - top) * clamp((y - y0) / (y1 - y0))
        return tuple(int(clamp(v * k, 0, 255)) for v in colour)
    return c


def flat(colour):
    return lambda x, y: colour


def figure(layers, outline, ink, x, y):
    """The RGBA texel at (x, y) of the layers [(shape, colour)] drawn in order,
    with an outline of the given width in ink around their union."""
    ds = [shape(x, y) for shape, _ in layers]
    edge = min(ds) - outline
    a = clamp(0.5 - edge)
    if a <= 0:
        return ink + (0,)
    r, g, b = ink
    for (shape, colour), d in zip(layers, ds):
        k = clamp(0.5 - d)
        if k > 0:
            cr, cg, cb = colour(x, y)
            r, g, b = r + (cr - r) * k, g + (cg - g) * k, b + (cb - b) * k
    return (int(r + 0.5), int(g + 0.5), int(b + 0.5), int(255 * a + 0.5))


def hash2(ix, iy, seed):
    h = (ix * 374761393 + iy * 668265263 + seed * 2147483647) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    return ((h ^ (h >> 16)) & 0xFFFF) / 65535.0


def noise(x, y, period, seed):
    """Smooth value noise in 0..1 that repeats every period lattice cells."""
    ix, iy = math.floor(x), math.floor(y)
    fx, fy = x - ix, y - iy
    fx, fy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)

    def at(i, j):
        return hash2(i % period, j % period, seed)
    top = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * fx
    bottom = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * fx
    return top + (bottom - top) * fy


def fractal(x, y, size, cells, seed, octaves=3):
    """Tiling noise over a size x size picture: cells lattice cells across at
    the first octave, twice as many at each further one."""
    total, weight, amp = 0.0, 0.0, 1.0
    for o in range(octaves):
        n = cells << o
        total += amp * noise(x * n / size, y * n / size, n, seed + o)
        weight += amp
        amp *= 0.5
    return total / weight
