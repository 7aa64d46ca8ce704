// Face exposure: which faces, triangles and material surfaces of a cell the cells across leave visible.
//
// The tests only read the octree and keep their polygons in local arrays, so
// lightmap workers may run them concurrently while the octree stands still.
// They go from cheap to costly: the face's own word tests, the neighbour's
// material and solidity, its full-square test, and only then polygons.
#include "engine/world/world_local.h"

// Both cells' polygons are taken in the frame of the 4096-aligned block, as
// face vertices are.
static void reduceorigin(int x, int y, int z, int *out)
{
    // Keeps the low 12 bits, so 5000 becomes 904. Both cells must go through this before their
    // polygons are compared.
    out[0] = x & 0xFFF;
    out[1] = y & 0xFFF;
    out[2] = z & 0xFFF;
}

// Testing corners is enough because poly is convex. With an empty poly every point passes, so
// callers turn away polygons of fewer than three points first.
static bool allpointsinside(const facepoint *points, int n, const facepoint *poly, int polyn)
{
    for(int i = 0; i < n; i++)
        if(!pointinfacepolygon(poly, polyn, points[i]))
            return false;
    return true;
}

static bool isnoclip(uint16_t material)
{
    // The clip bits are compared as one field, not tested as a single flag.
    return (material & MATF_CLIP) == MAT_NOCLIP;
}

// A volume surface is hidden by its own material and, for water and lava,
// by glass.
static bool hidesvolume(uint16_t material, uint16_t vmat, uint16_t matmask)
{
    if((material & matmask) == vmat)
        return true;
    // This works one way only: glass hides a water surface, but water does not hide a glass one.
    return (vmat == MAT_WATER || vmat == MAT_LAVA) && (material & MATF_VOLUME) == MAT_GLASS;
}

static bool fullboundaryface(const cube *cell, int orient)
{
    // Lying on the boundary plane is not enough; the edges must also span the whole square.
    return faceonboundary(cell, orient) && packfaceedges(cell, orient) == FACE_SOLID;
}

// Gathers three kinds of points: polygon corners within the square, crossings of polygon edges
// with its sides, and square corners within the polygon. They come out unordered, so the result
// suits containment tests and counting but is not itself a polygon. Fewer than three points means
// that no area is shared.
int clippolygontosquare(const facepoint *poly, int n, int c, int r, int size, facepoint *out)
{
    if(n < 1)
        return 0;
    // Cell coordinates become eighths of a unit, like the polygon's: c = 16 with size 8 spans 128
    // to 192.
    int64_t umin = int64_t(c) * 8, vmin = int64_t(r) * 8, len = int64_t(size) * 8;
    int64_t umax = umin + len, vmax = vmin + len;
    int count = 0;
    // a convex square meets each edge at most twice, so the bound only
    // guards against malformed polygons
    auto add = [&](int64_t u, int64_t v) {
        if(count < MAXCLIPPOINTS)
            out[count++] = {int32_t(u), int32_t(v)};
    };
    // Being strict leaves edge ends that lie on a line to the corner test, and keeps the divisors
    // below from being zero.
    auto strictlybetween = [](int64_t x, int64_t a, int64_t b) { return (a < x && x < b) || (b < x && x < a); };
    for(int i = 0, j = n - 1; i < n; j = i++)
    {
        const facepoint p = poly[j], q = poly[i];
        if(p.u >= umin && p.u <= umax && p.v >= vmin && p.v <= vmax)
        {
            // A polygon corner that coincides with a square corner is left to the last loop, which
            // would otherwise add it a second time and inflate the count.
            bool corner = (p.u == umin || p.u == umax) && (p.v == vmin || p.v == vmax);
            if(!corner)
                add(p.u, p.v);
        }
        const int64_t vlines[2] = {vmin, vmax};
        for(int k = 0; k < 2; k++)
            if(strictlybetween(vlines[k], p.v, q.v))
            {
                // For an edge from 0, 0 to 32, 64 the line v = 16 is crossed at u = 16 * 32 / 64 =
                // 8. The 64-bit products are divided last to lose as little as possible.
                int64_t u = p.u + (vlines[k] - p.v) * (q.u - p.u) / (q.v - p.v);
                if(umin < u && u < umax)
                    add(u, vlines[k]);
            }
        const int64_t ulines[2] = {umin, umax};
        for(int k = 0; k < 2; k++)
            if(strictlybetween(ulines[k], p.u, q.u))
            {
                int64_t v = p.v + (ulines[k] - p.u) * (q.v - p.v) / (q.u - p.u);
                if(vmin < v && v < vmax)
                    add(ulines[k], v);
            }
    }
    if(n >= 3)
    {
        const int64_t corners[4][2] = {{umin, vmin}, {umax, vmin}, {umax, vmax}, {umin, vmax}};
        for(int k = 0; k < 4; k++)
        {
            facepoint pt = {int32_t(corners[k][0]), int32_t(corners[k][1])};
            if(pointinfacepolygon(poly, n, pt))
                add(pt.u, pt.v);
        }
    }
    return count;
}

// Tells whether the geometry under this cell hides the part of poly that falls on it. A divided
// cell hands the whole polygon to its children on that side, and each leaf clips it to its own
// square.
bool subtreecoversface(const cube *cell, int orient, const int *origin, int size, uint16_t vmat, uint16_t nmat, uint16_t matmask, const facepoint *poly, int n)
{
    int d = orient >> 1, r = crossr(d), c = crossc(d);
    if(cell->children)
        return eachfacechild(cell, orient, origin, size, [&](const cube *child, const int *co, int half) {
            return subtreecoversface(child, orient, co, half, vmat, nmat, matmask, poly, n);
        });
    facepoint clipped[MAXCLIPPOINTS];
    // A leaf of the see-through material hides nothing, however solid it is, so this test must
    // precede the solidity test. It passes only if the polygon does not reach the leaf.
    if(nmat && (cell->material & matmask) == nmat)
        return clippolygontosquare(poly, n, origin[c], origin[r], size, clipped) < 3;
    if(issolidcube(cell))
        return true;
    if(vmat && hidesvolume(cell->material, vmat, matmask))
        return true;
    if(fullboundaryface(cell, orient))
        return true;
    int clippedn = clippolygontosquare(poly, n, origin[c], origin[r], size, clipped);
    // No shared area means there is nothing for this leaf to hide, so it must not spoil the answer
    // for its siblings.
    if(clippedn < 3)
        return true;
    if(isemptycube(cell) || facemissesboundary(cell, orient))
        return false;
    facepoint own[4];
    int ownn = facepolygon(cell, orient, origin, size, nullptr, own);
    if(ownn < 3)
        return false;
    // Only the clipped part has to lie within this leaf's face; the rest of the polygon belongs to
    // other leaves.
    return allpointsinside(clipped, clippedn, own, ownn);
}

// A zero vmat asks about the cell's geometry face, any other value about the surface of that
// volume material. A partly covered face counts as exposed.
bool faceexposed(const cube *cell, int orient, int x, int y, int z, int size, uint16_t vmat, uint16_t nmat, uint16_t matmask)
{
    if(!vmat)
    {
        if(facedegenerate(cell, orient))
            return false;
        // A face that is not wholly on the boundary plane cannot be fully hidden by the cell
        // across.
        if(!faceonboundary(cell, orient))
            return true;
    }
    else if(fullboundaryface(cell, orient))
        return false;
    int32_t no[3], nsize = 0;
    const cube *n = adjacentcube(cell, orient, x, y, z, size, no, &nsize);
    // Getting the cell itself back means there is no neighbour to look from, and the face counts
    // as hidden.
    if(n == cell)
        return false;
    int to[3], nr[3];
    reduceorigin(x, y, z, to);
    reduceorigin(no[0], no[1], no[2], nr);
    facepoint f[4];
    // a material surface is tested over the whole side of the cell
    int fn = facepolygon(cell, orient, to, size, vmat ? facecornertable[orient] : nullptr, f);
    int across = orient ^ 1;
    // A larger neighbour is handled as a leaf; only one no larger than this cell and with children
    // needs the recursive test.
    if(nsize > size || !n->children)
    {
        // Must come before the solidity test, since a neighbour of this material leaves the face
        // visible even when solid.
        if(nmat && (n->material & matmask) == nmat)
            return true;
        if(issolidcube(n))
            return false;
        if(vmat && hidesvolume(n->material, vmat, matmask))
            return false;
        if(isemptycube(n) || facemissesboundary(n, across))
            return true;
        if(fullboundaryface(n, across))
            return false;
        facepoint p[4];
        int pn = facepolygon(n, across, nr, nsize, nullptr, p);
        if(pn < 3)
            return true;
        return !allpointsinside(f, fn, p, pn);
    }
    return !subtreecoversface(n, across, nr, nsize, vmat, nmat, matmask, f, fn);
}

// Returns two flags: 1 stays set where an alpha neighbour leaves the face visible, 2 where a
// no-clip neighbour does not block it. A no-clip cell can never yield 2.
int faceexposure(const cube *cell, int orient, int x, int y, int z, int size)
{
    bool noclip = isnoclip(cell->material);
    int own = noclip ? 1 : 3;
    if(facedegenerate(cell, orient))
        return 0;
    if(!faceonboundary(cell, orient))
        return own;
    int32_t no[3], nsize = 0;
    const cube *n = adjacentcube(cell, orient, x, y, z, size, no, &nsize);
    if(n == cell)
        return 0;
    int to[3], nr[3];
    reduceorigin(x, y, z, to);
    reduceorigin(no[0], no[1], no[2], nr);
    int across = orient ^ 1;
    facepoint f[4];
    if(nsize > size || !n->children)
    {
        // k is what remains when the neighbour's geometry covers the face completely. An opaque,
        // clipping cell against a solid no-clip cube without alpha gets 2; against a plain solid
        // cube it gets 0.
        int k = ((n->material & MAT_ALPHA) && !(cell->material & MAT_ALPHA)) ? 1 : 0;
        if(isnoclip(n->material) && !noclip)
            k += 2;
        // Even full cover would change nothing, so the geometry tests can be skipped.
        if(k == own)
            return k;
        if(issolidcube(n))
            return k;
        if(isemptycube(n) || facemissesboundary(n, across))
            return own;
        if(fullboundaryface(n, across))
            return k;
        int fn = facepolygon(cell, orient, to, size, nullptr, f);
        facepoint p[4];
        int pn = facepolygon(n, across, nr, nsize, nullptr, p);
        if(pn < 3)
            return own;
        return allpointsinside(f, fn, p, pn) ? k : own;
    }
    int fn = facepolygon(cell, orient, to, size, nullptr, f);
    // An alpha cell gets no see-through treatment from alpha neighbours; zero turns that test off.
    uint16_t alphanmat = (cell->material & MAT_ALPHA) ? 0 : MAT_ALPHA;
    int k = subtreecoversface(n, across, nr, nsize, 0, alphanmat, MAT_ALPHA, f, fn) ? 0 : 1;
    if(noclip)
        return k;
    // The leaves below may differ in material, so the no-clip flag needs its own walk with its own
    // mask.
    return subtreecoversface(n, across, nr, nsize, 0, MAT_NOCLIP, MATF_CLIP, f, fn) ? k : k + 2;
}

// Triangles that do not lie wholly on the boundary plane, by [twist negative][touch].
static const uint8_t innertriangles[2][16] = {
    {3, 3, 3, 3, 3, 3, 3, 2, 3, 3, 3, 3, 3, 1, 3, 0},
    {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 1, 3, 3, 2, 0}};

// Indices into the face polygon (corners 3 2 1 0 for a low face, 0 1 2 3 for
// a high one) by [diagonal][high side][triangle].
static const uint8_t polygontriangles[2][2][2][3] = {
    {{{1, 2, 3}, {0, 1, 3}}, {{0, 1, 2}, {0, 2, 3}}},
    {{{0, 1, 2}, {3, 0, 2}}, {{1, 2, 3}, {1, 3, 0}}}};

// The cell across, as exposedtris compares triangles with it: a leaf's
// polygon, or a subtree.
struct acrossface
{
    const cube *cell;
    int orient;
    int origin[3];
    int size;
    bool leaf;
    // Filled only when the neighbour is treated as a leaf; for a subtree polyn stays 0 and the
    // octree is walked instead.
    facepoint poly[4];
    int polyn;
    uint16_t nmat, matmask;
};

// The triangle's points must run the same way round as the face polygon, because clipping tests
// square corners against it. The index table keeps that order.
static bool trianglecovered(const acrossface &across, const facepoint *tri)
{
    if(across.leaf)
        return allpointsinside(tri, 3, across.poly, across.polyn);
    return subtreecoversface(across.cell, across.orient, across.origin, across.size, 0, across.nmat, across.matmask, tri, 3);
}

// A face partly covered by the cell across: finds a triangle, of either
// split, that is hidden.
static int partlyexposedtris(const acrossface &across, const facepoint *f, int fn, int tris, int inner, int t, bool high)
{
    // The index table needs four distinct points, and only a face with both triangles on the plane
    // can be split either way.
    if(inner || tris != 3 || fn < 4)
        return tris;
    int vis = 3, diagonal = t < 0 ? 1 : 0;
    for(;;)
    {
        for(int k = 0; k < 2; k++)
        {
            const uint8_t *idx = polygontriangles[diagonal][high ? 1 : 0][k];
            const facepoint tri[3] = {f[idx[0]], f[idx[1]], f[idx[2]]};
            // At most one triangle is dropped, since a face hidden as a whole was already dealt
            // with by the caller.
            if(trianglecovered(across, tri))
                return vis & ~(1 << k);
        }
        if(diagonal == 1)
            return 3;
        // The four points share a plane, so the other diagonal gives the same shape. Bit 4 in the
        // result marks that split: 6 means its first triangle is hidden, 5 its second.
        vis = 7;
        diagonal = 1;
    }
}

// Returns a mask of the triangles to keep, 1 and 2, with 4 added if the face has to be split along
// the other diagonal. Triangles off the boundary plane are kept whenever there is a neighbour, as
// it can only hide those on the plane.
int exposedtris(const cube *cell, int orient, int x, int y, int z, int size, uint16_t nmat, uint16_t matmask)
{
    int q[4][3];
    facecorners(cell, orient, q);
    int t = 0;
    int tris = presenttriangles(q, t);
    if(!tris)
        return 0;
    int d = orient >> 1;
    bool high = (orient & 1) != 0;
    int plane = high ? 8 : 0;
    int touch = 0;
    for(int k = 0; k < 4; k++)
        if(q[k][d] == plane)
            touch |= 1 << k;
    // The corner that belongs only to the missing triangle is taken out, so that it cannot make
    // that triangle count as lying on the plane.
    if(tris == 2)
        touch &= ~2;
    else if(tris == 1)
        touch &= ~8;
    // With t not negative, corners 0, 1 and 2 on the plane give touch 7 and inner 2: the first
    // triangle can be hidden, the second cannot.
    int inner = innertriangles[t < 0 ? 1 : 0][touch];
    if((inner & tris) == tris)
        return tris;
    acrossface across;
    int32_t no[3], nsize = 0;
    across.cell = adjacentcube(cell, orient, x, y, z, size, no, &nsize);
    if(across.cell == cell)
        return 0;
    // A cell that has the see-through material itself is not shown through it, so the exception is
    // switched off.
    if((cell->material & matmask) == nmat)
        nmat = 0;
    const cube *n = across.cell;
    across.orient = orient ^ 1;
    across.size = nsize;
    across.nmat = nmat;
    across.matmask = matmask;
    across.polyn = 0;
    int to[3];
    reduceorigin(x, y, z, to);
    reduceorigin(no[0], no[1], no[2], across.origin);
    facepoint f[4];
    int fn = facepolygon(cell, orient, to, size, q, f);
    across.leaf = nsize > size || !n->children;
    if(across.leaf)
    {
        if(isemptycube(n))
            return tris;
        if(facemissesboundary(n, across.orient) || (nmat && (n->material & matmask) == nmat))
            return tris;
        // The plane side is fully covered, so only the inner triangles survive. The see-through
        // test above must run first.
        if(issolidcube(n) || fullboundaryface(n, across.orient))
            return tris & inner;
        across.polyn = facepolygon(n, across.orient, across.origin, nsize, nullptr, across.poly);
        if(across.polyn < 3)
            return tris;
        if(allpointsinside(f, fn, across.poly, across.polyn))
            return tris & inner;
    }
    else if(subtreecoversface(n, across.orient, across.origin, nsize, 0, nmat, matmask, f, fn))
        return tris & inner;
    return partlyexposedtris(across, f, fn, tris, inner, t, high);
}
