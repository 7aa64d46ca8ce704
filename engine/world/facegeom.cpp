// Face geometry of cells: corners, boundary polygons, flatness, area, degeneracy and convexity.
//
// Every function here is pure (it reads one cell or its arguments and writes
// only its results), so lightmap workers may call them concurrently.
#include "engine/world/world_local.h"

// Products of polygon points are taken in 64 bits: points of cells up to
// 4096 units reach 32768 eighths, whose cross products overflow 32 bits.
static int64_t polygoncross(facepoint p, facepoint q, facepoint k)
{
    // The result is positive when k is on the outer side of the edge from p to q: for 0, 0 to 8, 0
    // the point 0, 8 gives 64.
    return int64_t(q.u - p.u) * int64_t(k.v - p.v) - int64_t(q.v - p.v) * int64_t(k.u - p.u);
}

static int saturateint(int64_t v)
{
    // Clamping keeps the sign, which callers use to choose a diagonal; a plain cast could flip it.
    return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : int(v));
}

static void crossproduct(const int64_t *a, const int64_t *b, int64_t *out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

static void pointdelta(const int *p, const int *q, int64_t *out)
{
    for(int k = 0; k < 3; k++)
        out[k] = int64_t(p[k]) - int64_t(q[k]);
}

static bool iszero3(const int64_t *v)
{
    return v[0] == 0 && v[1] == 0 && v[2] == 0;
}

void facecorners(const cube *cell, int orient, int corners[4][3])
{
    for(int i = 0; i < 4; i++)
    {
        // Table entries are 0 or 8, so the shift turns them into 0 or 1 selectors for the low or
        // high corner.
        const int *t = facecornertable[orient][i];
        cornerposition(cell, t[0] >> 3, t[1] >> 3, t[2] >> 3, corners[i]);
    }
}

// Writes up to four points in eighths of a unit and returns their count. Corners off the boundary
// plane are dropped and equal neighbours merged, so a collapsed side yields a triangle. Callers
// take fewer than three as no area.
int facepolygon(const cube *cell, int orient, const int *origin, int size, const int (*corners)[3], facepoint *points)
{
    int own[4][3];
    if(!corners)
    {
        facecorners(cell, orient, own);
        corners = own;
    }
    int d = orient >> 1, r = crossr(d), c = crossc(d);
    bool high = (orient & 1) != 0;
    int plane = high ? 8 : 0;
    int count = 0;
    for(int step = 0; step < 4; step++)
    {
        // the low face is visited backwards so both sides run clockwise
        const int *p = corners[high ? step : 3 - step];
        if(p[d] != plane)
            continue;
        // The corner is in eighths of the cell, so times size it is in eighths of a unit: origin
        // 16, corner 4 and size 8 give 160.
        facepoint pt = {origin[c] * 8 + p[c] * size, origin[r] * 8 + p[r] * size};
        if(count && points[count - 1].u == pt.u && points[count - 1].v == pt.v)
            continue;
        points[count++] = pt;
    }
    // Closes the ring by merging the last point with the first. A lone point equals itself, so it
    // comes out as a count of 0.
    if(count && points[count - 1].u == points[0].u && points[count - 1].v == points[0].v)
        count--;
    return count;
}

// Expects a convex polygon in the winding facepolygon gives. Points on an edge count as inside,
// and with n = 0 every point does.
bool pointinfacepolygon(const facepoint *poly, int n, facepoint k)
{
    for(int i = 0, j = n - 1; i < n; j = i++)
        if(polygoncross(poly[j], poly[i], k) > 0)
            return false;
    return true;
}

bool faceisflat(const cube *cell, int orient)
{
    uint32_t word = cell->faces[orient >> 1];
    if(orient & 1)
        word >>= 4;
    // The multiplication copies the first edge's value into all four bytes, for instance 3 into
    // 0x03030303, so one comparison checks that all four are equal.
    return (word & 0x0F0F0F0Fu) == (word & 0xFu) * 0x01010101u;
}

bool faceonboundary(const cube *cell, int orient)
{
    uint32_t word = cell->faces[orient >> 1];
    // A high face needs all four upper nibbles to be 8, a low face all four lower nibbles to be 0.
    return (orient & 1) ? (word & 0xF0F0F0F0u) == 0x80808080u : (word & 0x0F0F0F0Fu) == 0;
}

bool facemissesboundary(const cube *cell, int orient)
{
    uint32_t word = cell->faces[orient >> 1];
    // Nibbles run from 0 to 8, so only a value of 8 has the top bit set. For a low face 8 minus
    // the value is 8 only when the value is 0, and no nibble borrows from the next.
    return (orient & 1) ? (word & 0x80808080u) == 0 : ((0x88888888u - word) & 0x08080808u) == 0;
}

static bool zerolengthedge(uint8_t edge)
{
    return edgelow(edge) == edgehigh(edge);
}

// A flat face loses its area only when both edges along the same axis have no length; with just
// one collapsed it is still a triangle.
bool facehasarea(const cube *cell, int orient)
{
    if(!faceisflat(cell, orient))
        return true;
    const uint8_t *p = faceedgetable[orient];
    if(zerolengthedge(cell->edges[p[0]]) && zerolengthedge(cell->edges[p[1]]))
        return false;
    if(zerolengthedge(cell->edges[p[2]]) && zerolengthedge(cell->edges[p[3]]))
        return false;
    return true;
}

// Builds each corner from the three edges that meet there, then tests the two triangles that share
// the diagonal from corner 0, 0 to corner 1, 1. The face is degenerate only if both have a zero
// cross product.
bool facedegenerate(const cube *cell, int orient)
{
    int d = orient >> 1, r = crossr(d), c = crossc(d);
    bool high = (orient & 1) != 0;
    const uint8_t *p = faceedgetable[orient];
    int corner[2][2][3];
    for(int ur = 0; ur < 2; ur++)
        for(int uc = 0; uc < 2; uc++)
        {
            int *pt = corner[ur][uc];
            uint8_t onaxis = cell->edges[4 * d + ur + 2 * uc];
            uint8_t alongr = cell->edges[p[uc]], alongc = cell->edges[p[2 + ur]];
            pt[d] = high ? edgehigh(onaxis) : edgelow(onaxis);
            pt[r] = ur ? edgehigh(alongr) : edgelow(alongr);
            pt[c] = uc ? edgehigh(alongc) : edgelow(alongc);
        }
    int64_t a[3], b[3], e[3], ab[3], be[3];
    pointdelta(corner[1][0], corner[0][0], a);
    pointdelta(corner[1][1], corner[0][0], b);
    pointdelta(corner[0][1], corner[0][0], e);
    crossproduct(a, b, ab);
    crossproduct(b, e, be);
    return iszero3(ab) && iszero3(be);
}

uint32_t packfaceedges(const cube *cell, int orient)
{
    const uint8_t *p = faceedgetable[orient];
    return uint32_t(cell->edges[p[0]]) | uint32_t(cell->edges[p[1]]) << 8 | uint32_t(cell->edges[p[2]]) << 16 | uint32_t(cell->edges[p[3]]) << 24;
}

// Leaves the normal of q0, q1, q2 in normal and returns its dot product with q0 - q3, which is
// zero when the four points share a plane. For 0,0,0, 8,0,0, 8,8,0 and 0,8,4 the normal is 0,0,64
// and the result -256.
static int64_t quadtriple(const int *q0, const int *q1, const int *q2, const int *q3, int64_t *normal)
{
    int64_t a[3], b[3], c[3];
    pointdelta(q1, q0, a);
    pointdelta(q2, q0, b);
    pointdelta(q0, q3, c);
    crossproduct(a, b, normal);
    return normal[0] * c[0] + normal[1] * c[1] + normal[2] * c[2];
}

int quadconvexity(const int *q0, const int *q1, const int *q2, const int *q3)
{
    int64_t n[3];
    return saturateint(quadtriple(q0, q1, q2, q3, n));
}

// Whether q3, q0 and q2 lie on one line.
static bool backdiagonalparallel(const int *q0, const int *q2, const int *q3)
{
    int64_t a[3], b[3], n[3];
    pointdelta(q0, q3, a);
    pointdelta(q2, q0, b);
    crossproduct(a, b, n);
    return iszero3(n);
}

// cls is written only when exactly one triangle has collapsed: 1 if the second has, 2 if the first
// has. Callers must set it beforehand.
int quadconvexityclass(const int *q0, const int *q1, const int *q2, const int *q3, int &cls)
{
    int64_t n[3];
    int64_t t = quadtriple(q0, q1, q2, q3, n);
    if(t)
        return saturateint(t);
    bool parallel = backdiagonalparallel(q0, q2, q3);
    if(parallel && !iszero3(n))
        cls = 1;
    else if(!parallel && iszero3(n))
        cls = 2;
    return 0;
}

// Returns bit 1 for triangle q0, q1, q2 and bit 2 for q0, q2, q3, and leaves the saturated twist
// in t. A non-zero twist already proves that both have area.
int presenttriangles(const int q[4][3], int &t)
{
    int64_t n[3];
    int64_t triple = quadtriple(q[0], q[1], q[2], q[3], n);
    t = saturateint(triple);
    if(triple)
        return 3;
    if(backdiagonalparallel(q[0], q[2], q[3]))
        return iszero3(n) ? 0 : 1;
    return iszero3(n) ? 2 : 3;
}

int facetwist(const cube *cell, int orient)
{
    if(faceisflat(cell, orient))
        return 0;
    int q[4][3];
    facecorners(cell, orient, q);
    return quadconvexity(q[0], q[1], q[2], q[3]);
}

// Measures from q0 to q3, the reverse of quadtriple, so the same points in the same order give the
// opposite sign.
int vertquadconvexity(const facevertex *verts, int count, int size)
{
    if(count < 4)
        return 0;
    int64_t q[4][3];
    for(int i = 0; i < 4; i++)
    {
        q[i][0] = verts[i].x;
        q[i][1] = verts[i].y;
        q[i][2] = verts[i].z;
    }
    int64_t a[3], b[3], n[3], e[3];
    for(int k = 0; k < 3; k++)
    {
        a[k] = q[1][k] - q[0][k];
        b[k] = q[2][k] - q[0][k];
        e[k] = q[3][k] - q[0][k];
    }
    if(size >= 8192)
    {
        // large cells: drop precision before multiplying
        for(int k = 0; k < 3; k++)
        {
            // Both factors lose 10 bits, so small differences in large cells can vanish and the
            // twist read as 0.
            a[k] >>= 10;
            b[k] >>= 10;
        }
        crossproduct(a, b, n);
    }
    else
    {
        crossproduct(a, b, n);
        // From 256 up to 8192 the products are formed exactly and only the normal is scaled down;
        // below 256 nothing is lost.
        if(size >= 256)
            for(int k = 0; k < 3; k++)
                n[k] >>= 10;
    }
    return saturateint(n[0] * e[0] + n[1] * e[1] + n[2] * e[2]);
}
