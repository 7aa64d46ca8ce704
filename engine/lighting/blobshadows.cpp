// Blob shadows: soft round shadows laid on the upward faces under objects, generated from the octree into ring buffers and kept while objects rest.
#include "engine/lighting/blobshadows.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/memory.h"
#include "engine/core/clock.h"
#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/lighting/lighting.h"
#include "engine/render/matsurfaces.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/render/vertexarray.h"
#include "engine/render/worldpasses.h"
#include "engine/script/ident.h"
#include "engine/shader/shader.h"
#include "engine/texture/texture.h"
#include "engine/world/world.h"

// Projects soft round shadows onto the faces below an object and caches the result. castblob
// passes an object to makeblob, which redraws a cached blob if position and radius match exactly;
// otherwise blobcells walks the octree, and blobface and blobmaterialface turn faces into polygons
// that are clipped to the blob's box and appended by blobpolygon. Records, vertices and indices
// live in rings that recycle their oldest content. A blob may span several consecutive records,
// the first stamped with its time and the rest with -1. The first castblob of a batch sets up GL
// state, which stays in force until endblobs restores it.
static void staleblobschanged();
static void blobstattrischanged();
static void blobdyntrischanged();

INTVARP(blobs, 0, 1, 1);
// The settings from here to blobmargin are baked into the stored vertices, so changing one has to
// make every cached blob stale.
INTVARFP(blobintensity, 0, 60, 100, staleblobschanged);
INTVARFP(blobheight, 1, 32, 128, staleblobschanged);
INTVARFP(blobfadelow, 1, 8, 32, staleblobschanged);
INTVARFP(blobfadehigh, 1, 8, 32, staleblobschanged);
INTVARFP(blobmargin, 0, 1, 16, staleblobschanged);
INTVAR(dbgblob, 0, 0, 1);
INTVARFP(blobstattris, 128, 4096, 65536, blobstattrischanged);
INTVARFP(blobdyntris, 128, 4096, 65536, blobdyntrischanged);

// ---- module state --------------------------------------------------------------------------
//
// Both renderers live for the whole run; their buffers are made by the
// first blob after start or after a budget change and freed at exit.

int32_t blobresetmillis = 0;
// Index 0 takes its size from blobstattris and index 1 from blobdyntris.
static blobpass blobrenderers[2];
// Non-null from the first blob of a batch until endblobs; it also tells setupblobpass that the
// shared GL state is already set.
static blobpass *activeblobrenderer = nullptr;

blobpass &blobrenderer(int kind)
{
    return blobrenderers[kind ? 1 : 0];
}

int liveblobentries(const blobpass &p)
{
    if(!p.maxblobentries)
        return 0;
    // Equal start and end mean an empty ring, so one slot always stays unused. With 2048 slots,
    // start 2040 and end 5 give (5 - 2040 + 2048) % 2048 = 13 live records.
    return (p.endentry - p.startentry + p.maxblobentries) % p.maxblobentries;
}

void staleblobs()
{
    // A cache hit needs a stamp strictly later than this, so a blob made in the same millisecond
    // as the reset is rebuilt too.
    blobresetmillis = realmillis;
}

// After every geometry rebuild: cached blobs may lie on freed arrays, and
// entities waiting for light can be lit now.
static void relightrebuiltgeometry()
{
    staleblobs();
    shadeentities(false);
}
// The comma expression installs the hook during static initialisation; the constant itself carries
// no information.
static const bool rebuildhooked = (geometryrebuilt = relightrebuiltgeometry, true);

static void staleblobschanged()
{
    staleblobs();
}

// ---- buffers ----------------------------------------------------------------------------------

static void freeblobbuffers(blobpass &p)
{
    memfree(p.blobcache);
    memfree(p.blobentries);
    memfree(p.blobvertices);
    memfree(p.blobindices);
    p.blobcache = nullptr;
    p.blobentries = nullptr;
    p.blobvertices = nullptr;
    p.blobindices = nullptr;
    p.blobcachesize = p.maxblobentries = p.maxblobvertices = p.maxblobindices = 0;
    p.startentry = p.endentry = p.startvertex = p.endvertex = p.freevertices = 0;
    p.startindex = p.endindex = p.freeindices = 0;
    p.currententry = nullptr;
    if(activeblobrenderer == &p)
        activeblobrenderer = nullptr;
}

// The budget counts triangles. The default 4096 gives 2048 cache slots, 2048 records, 6145
// vertices and 12291 indices.
static void initblobbuffers(blobpass &p, int budget)
{
    freeblobbuffers(p);
    p.blobcachesize = budget / 2;
    p.blobcache = (blobentry **)memalloc(sizeof(blobentry *) * size_t(p.blobcachesize));
    memset((void *)p.blobcache, 0, sizeof(blobentry *) * size_t(p.blobcachesize));
    p.maxblobentries = budget / 2;
    p.blobentries = (blobentry *)memalloc(sizeof(blobentry) * size_t(p.maxblobentries));
    memset((void *)p.blobentries, 0, sizeof(blobentry) * size_t(p.maxblobentries));
    const int verts = 3 * budget / 2;
    // The cap keeps the array at 65535 vertices or fewer, so that both an index and the
    // one-past-the-end lastvertex of a record fit in 16 bits.
    p.maxblobvertices = (verts < 65534 ? verts : 65534) + 1;
    p.blobvertices = (blobvertex *)memalloc(sizeof(blobvertex) * size_t(p.maxblobvertices));
    p.maxblobindices = 3 * budget + 3;
    p.blobindices = (uint16_t *)memalloc(sizeof(uint16_t) * size_t(p.maxblobindices));
    // One vertex and three indices are never handed out, so a full ring's end does not run into
    // its start.
    p.freevertices = p.maxblobvertices - 1;
    p.freeindices = 3 * budget;
    p.blobtexture = findtexture(p.blobtexname, 3, true, true);
}

// Before the first blob there is nothing to resize, as setupblobpass allocates with the budget of
// that moment. With blobs off the buffers are only freed, and the next blob makes them again.
static void budgetchanged(blobpass &p, int budget)
{
    if(!p.blobentries)
        return;
    freeblobbuffers(p);
    if(blobs)
        initblobbuffers(p, budget);
}

static void blobstattrischanged()
{
    budgetchanged(blobrenderers[0], blobstattris);
}

static void blobdyntrischanged()
{
    budgetchanged(blobrenderers[1], blobdyntris);
}

// The rings are released when the program ends.
static struct blobbuffersowner
{
    ~blobbuffersowner()
    {
        freeblobbuffers(blobrenderers[0]);
        freeblobbuffers(blobrenderers[1]);
    }
} blobbuffersatexit;

// ---- records ----------------------------------------------------------------------------------

// Frees the oldest record; false when none is live or it is the record
// being written.
static bool freeoldestblob(blobpass &p)
{
    if(p.startentry == p.endentry || &p.blobentries[p.startentry] == p.currententry)
        return false;
    blobentry &e = p.blobentries[p.startentry];
    // The zero stamp makes a cache slot that still points here miss, because blobresetmillis is
    // never below its initial 0 while the clock is not negative.
    e.blobmillis = 0;
    p.startentry = (p.startentry + 1) % p.maxblobentries;
    // A record may end exactly at the end of an array, where the next one begins at 0.
    p.startvertex = e.lastvertex == p.maxblobvertices ? 0 : e.lastvertex;
    p.startindex = e.lastindex == p.maxblobindices ? 0 : e.lastindex;
    p.freevertices += e.lastvertex - e.firstvertex;
    p.freeindices += e.lastindex - e.firstindex;
    return true;
}

// A record at the rings' current ends; taking one that would fill the
// record ring frees the oldest first.
static blobentry *newblobentry(blobpass &p, const float *pos, float radius, int millis)
{
    const int next = (p.endentry + 1) % p.maxblobentries;
    if(next == p.startentry && !freeoldestblob(p))
        return nullptr;
    blobentry *e = &p.blobentries[p.endentry];
    p.endentry = next;
    for(int k = 0; k < 3; k++)
        e->blobpos[k] = pos[k];
    e->blobradius = radius;
    e->blobmillis = millis;
    // The new record starts empty at the rings' write positions; blobpolygon extends it. No vertex
    // or index space is reserved here.
    e->firstindex = e->lastindex = p.endindex;
    e->firstvertex = e->lastvertex = uint16_t(p.endvertex);
    return e;
}

// A continuation of the current blob; false when the ring cannot give one.
static bool continueblob(blobpass &p)
{
    // The -1 stamp marks a continuation: drawblob and refadeblob walk on through such records, and
    // the cache test never accepts one as a blob of its own.
    blobentry *e = newblobentry(p, p.currententry->blobpos, p.currententry->blobradius, -1);
    if(!e)
        return false;
    p.currententry = e;
    return true;
}

// ---- vertex alpha -----------------------------------------------------------------------------

static uint8_t clampalpha(float a)
{
    // clamped rather than wrapped: a wrapped value turns faint edges opaque
    if(!(a > 0))
        return 0;
    return a >= 255 ? 255 : uint8_t(int(a));
}

// Ramps up over blobfadelow at the bottom of the box, stays level, and ramps down over
// blobfadehigh at the top. Heights outside the box come out negative and clamp to 0.
static uint8_t blobalpha(const blobpass &p, float h)
{
    if(h < p.blobboxmin.z + blobfadelow)
        return clampalpha((h - p.blobboxmin.z) * p.lowfadescale);
    if(h > p.blobboxmax.z - blobfadehigh)
        return clampalpha((p.blobboxmax.z - h) * p.highfadescale);
    return p.fullalpha;
}

// Must run before any vertex is written or refaded, since positions, texture coordinates and alpha
// are all measured from this box. With the defaults, fade 1 and o.z 100, the box spans z 60 to 108
// and alpha is 153, full between 68 and 100; at z 64 it is 4 * 19.125, stored as 76.
static void setupblobbox(blobpass &p, const vec3 &o, float radius, float fade)
{
    p.blobboxmin = makevec3(o.x - radius, o.y - radius, o.z - blobheight - blobfadelow);
    p.blobboxmax = makevec3(o.x + radius, o.y + radius, o.z + blobfadehigh);
    const float lo[3] = {p.blobboxmin.x, p.blobboxmin.y, p.blobboxmin.z}, hi[3] = {p.blobboxmax.x, p.blobboxmax.y, p.blobboxmax.z};
    for(int k = 0; k < 3; k++)
    {
        // Two units of slack on each side cover the truncation, which rounds negative values
        // upwards. A span of 60.5 to 70.2 becomes 58 with size 14, ending at 72.
        p.gridboxmin[k] = int(lo[k]) - 2;
        p.gridboxsize[k] = int(hi[k]) - int(lo[k]) + 4;
    }
    const float alpha = blobintensity * fade * 255 / 100;
    p.lowfadescale = alpha / blobfadelow;
    p.highfadescale = alpha / blobfadehigh;
    p.fullalpha = clampalpha(alpha);
}

// ---- polygons into the rings ----------------------------------------------------------------------

static void putblobvertex(blobpass &p, const vec3 &v)
{
    // Neither checks for room nor lowers freevertices; blobpolygon does both for a whole run of
    // vertices.
    blobvertex &out = p.blobvertices[p.endvertex++];
    out.position[0] = v.x;
    out.position[1] = v.y;
    out.position[2] = v.z;
    // The texture is stretched once over the box, so the coordinates run from 0 to 1 across it
    // whatever the radius.
    out.s = (v.x - p.blobboxmin.x) / (p.blobboxmax.x - p.blobboxmin.x);
    out.t = (v.y - p.blobboxmin.y) / (p.blobboxmax.y - p.blobboxmin.y);
    out.colour[0] = out.colour[1] = out.colour[2] = 255;
    out.colour[3] = blobalpha(p, v.z);
}

// Frees the oldest records until the counter reaches want; false when the
// record in use would be next.
static bool freeblobspace(blobpass &p, int32_t &counter, int want)
{
    // The counter is a reference to freevertices or freeindices of the same pass, which
    // freeoldestblob raises; a copy would never reach want.
    while(counter < want)
        if(!freeoldestblob(p))
            return false;
    return true;
}

// Writes a convex polygon as a triangle fan around pts[0]. Four points at endvertex 100 become
// vertices 100 to 103 and indices 100, 101, 102 and 100, 102, 103. When the rings run out the
// remaining triangles are dropped.
static void blobpolygon(blobpass &p, const vec3 *pts, int n)
{
    // A reference, so that after continueblob the name cur means the new record.
    blobentry *&cur = p.currententry;
    // A record covers one unbroken range in each ring. If a ring wrapped since the last polygon, a
    // record with vertices needs a continuation, while an empty one can simply be moved.
    if(cur->lastvertex != p.endvertex || cur->lastindex != p.endindex)
    {
        if(cur->lastvertex > cur->firstvertex)
        {
            if(!continueblob(p))
                return;
        }
        else
        {
            cur->firstvertex = cur->lastvertex = uint16_t(p.endvertex);
            cur->firstindex = cur->lastindex = p.endindex;
        }
    }
    // remaining counts triangles, and k is the point at which the next part of the fan starts.
    int remaining = n - 2, k = 1;
    while(remaining > 0)
    {
        const int room = p.maxblobvertices - p.endvertex;
        int limit = room - 2;
        if(room <= 2)
        {
            if(!freeblobspace(p, p.freevertices, room))
                return;
            // The tail is too short for a triangle, so it is charged to the current record and
            // skipped. Counting it in lastvertex lets freeoldestblob give it back later; otherwise
            // each lap would lose space.
            p.freevertices -= room;
            cur->lastvertex = uint16_t(p.maxblobvertices);
            p.endvertex = 0;
            if(!continueblob(p))
                return;
            limit = p.maxblobvertices - 2;
        }
        // A run of m triangles needs 3 * m indices and m + 2 vertices without a wrap, so m is the
        // least of what both arrays still hold and what remains.
        int m = (p.maxblobindices - p.endindex) / 3;
        if(limit < m)
            m = limit;
        if(remaining < m)
            m = remaining;
        if(m <= 0 || !freeblobspace(p, p.freevertices, m + 2) || !freeblobspace(p, p.freeindices, 3 * m))
            return;
        const int first = p.endvertex;
        putblobvertex(p, pts[0]);
        putblobvertex(p, pts[k]);
        for(int t = 0; t < m; t++)
        {
            p.blobindices[p.endindex++] = uint16_t(first);
            p.blobindices[p.endindex++] = uint16_t(p.endvertex - 1);
            p.blobindices[p.endindex++] = uint16_t(p.endvertex);
            putblobvertex(p, pts[k + 1 + t]);
        }
        cur->lastvertex = uint16_t(p.endvertex);
        cur->lastindex = p.endindex;
        p.freevertices -= m + 2;
        p.freeindices -= 3 * m;
        // Wrapping only after the record's ends are stored leaves them at the array size, which
        // freeoldestblob expects.
        if(p.endvertex == p.maxblobvertices)
            p.endvertex = 0;
        if(p.endindex == p.maxblobindices)
            p.endindex = 0;
        remaining -= m;
        // The next part repeats pts[0] and pts[k] as its first two vertices. Six points cut after
        // two triangles go on with pts[0], pts[3], pts[4] and pts[5].
        k += m;
        if(remaining > 0 && !continueblob(p))
            return;
    }
}

// ---- clipping -----------------------------------------------------------------------------------

enum
{
    MAXBLOBPOINTS = 64
};

static vec3 crossing(const vec3 &c, const vec3 &prev, int axis, float bound)
{
    const float cv = vecaxis(c, axis), pv = vecaxis(prev, axis);
    // Callers ask only when the two points lie strictly on opposite sides of the bound, so the
    // divisor is not zero.
    return vecadd(c, vecscale(vecsub(prev, c), (bound - cv) / (pv - cv)));
}

// Clips a closed polygon to low..high on one axis; with keep every point
// stays and only the crossings are inserted. Returns the new count.
static int clipblobpolygon(const vec3 *in, int n, vec3 *out, int axis, float low, float high, bool keep)
{
    int count = 0;
    for(int i = 0; i < n; i++)
    {
        const vec3 &c = in[i], &prev = in[(i + n - 1) % n];
        const float cv = vecaxis(c, axis), pv = vecaxis(prev, axis);
        // One step can add three points, two crossings and the point itself, so stopping above 61
        // keeps the count within 64.
        if(count > MAXBLOBPOINTS - 3)
            break;
        if(cv < low)
        {
            // Crossings are emitted in the order met on the way from prev to c, here high before
            // low; the other order would fold the outline.
            if(pv > high)
                out[count++] = crossing(c, prev, axis, high);
            if(pv > low)
                out[count++] = crossing(c, prev, axis, low);
            if(keep)
                out[count++] = c;
        }
        else if(cv > high)
        {
            if(pv < low)
                out[count++] = crossing(c, prev, axis, low);
            if(pv < high)
                out[count++] = crossing(c, prev, axis, high);
            if(keep)
                out[count++] = c;
        }
        else
        {
            // The strict comparisons keep a point lying exactly on a bound from being added twice.
            if(pv < low && low < cv)
                out[count++] = crossing(c, prev, axis, low);
            else if(pv > high && high > cv)
                out[count++] = crossing(c, prev, axis, high);
            out[count++] = c;
        }
    }
    return count;
}

static void blobclippedpolygon(blobpass &p, const vec3 *pts, int n, int skipaxis)
{
    // counter-clockwise seen from above: only faces looking up receive
    const float facing = (pts[1].x - pts[0].x) * (pts[2].y - pts[0].y) - (pts[2].x - pts[0].x) * (pts[1].y - pts[0].y);
    // This is twice the signed area seen from above. Walls give 0 and faces looking down a
    // negative value, so both are dropped.
    if(!(facing > 0))
        return;
    vec3 a[MAXBLOBPOINTS], b[MAXBLOBPOINTS];
    for(int i = 0; i < n; i++)
        a[i] = pts[i];
    const float lo[3] = {p.blobboxmin.x, p.blobboxmin.y, p.blobboxmin.z}, hi[3] = {p.blobboxmax.x, p.blobboxmax.y, p.blobboxmax.z};
    for(int axis = 0; axis < 2; axis++)
    {
        if(axis == skipaxis)
            continue;
        n = clipblobpolygon(a, n, b, axis, lo[axis], hi[axis], false);
        if(n < 3)
            return;
        memcpy((void *)a, b, sizeof(vec3) * size_t(n));
    }
    if(skipaxis != 2)
    {
        n = clipblobpolygon(a, n, b, 2, lo[2], hi[2], false);
        if(n < 3)
            return;
        // Alpha is interpolated between vertices, so the slope needs points where the fades begin
        // and end. In the box from 60 to 108, a face reaching from bottom to top would have alpha
        // 0 at both ends and vanish without the points at 68 and 100. This call also leaves the
        // result in a, where blobpolygon reads it.
        n = clipblobpolygon(b, n, a, 2, lo[2] + blobfadelow, hi[2] - blobfadehigh, true);
        if(n < 3)
            return;
    }
    blobpolygon(p, a, n);
}

// ---- faces --------------------------------------------------------------------------------------

static void blobpolygons(blobpass &p, const vec3 *pts, int n, bool twotriangles, int skipaxis)
{
    const float lo[3] = {p.blobboxmin.x, p.blobboxmin.y, p.blobboxmin.z}, hi[3] = {p.blobboxmax.x, p.blobboxmax.y, p.blobboxmax.z};
    if(!twotriangles)
    {
        // A face passed whole is not clipped on skipaxis later, so its first point decides here.
        const float v = vecaxis(pts[0], skipaxis);
        if(v < lo[skipaxis] || v > hi[skipaxis])
            return;
    }
    for(int axis = 0; axis < 3; axis++)
    {
        float mn = vecaxis(pts[0], axis), mx = mn;
        for(int i = 1; i < n; i++)
        {
            mn = fminf(mn, vecaxis(pts[i], axis));
            mx = fmaxf(mx, vecaxis(pts[i], axis));
        }
        if(mx < lo[axis] || mn > hi[axis])
            return;
    }
    if(twotriangles)
    {
        // A bent quad is cut along the diagonal from point 0 to point 2, and each half is clipped
        // on all three axes because it need not lie flat on any.
        const vec3 t1[3] = {pts[0], pts[1], pts[2]}, t2[3] = {pts[0], pts[2], pts[3]};
        blobclippedpolygon(p, t1, 3, -1);
        blobclippedpolygon(p, t2, 3, -1);
    }
    else
        blobclippedpolygon(p, pts, n, skipaxis);
}

static void blobmaterialface(blobpass &p, const materialquad &q)
{
    // d is the axis across the face, and r and c are the axes along which csize and rsize extend.
    // Orientation 5 gives d 2, c 1 and r 0.
    const int o = q.orient, d = o >> 1, c = (d + 2) % 3, r = (d + 1) % 3;
    float base[3] = {float(q.origin[0]), float(q.origin[1]), float(q.origin[2])};
    base[d] += o & 1 ? -0.1f : 0.1f;
    float corner[4][3];
    for(int i = 0; i < 4; i++)
        for(int k = 0; k < 3; k++)
            corner[i][k] = base[k];
    // The corners run the same way round for both orientations of an axis, so the facing test
    // cannot tell them apart; blobmaterials has to leave out orientation 4 itself.
    corner[1][r] += q.csize;
    corner[2][r] += q.csize;
    corner[2][c] += q.rsize;
    corner[3][c] += q.rsize;
    vec3 pts[4];
    for(int i = 0; i < 4; i++)
        pts[i] = makevec3(corner[i][0], corner[i][1], corner[i][2]);
    blobpolygons(p, pts, 4, false, d);
}

static void blobface(blobpass &p, const cube &cell, int orient, const int *co, int size, bool exposure)
{
    if(!cell.texture[orient])
        return;
    const int d = orient >> 1;
    const cubeextra *ext = cell.ext;
    const int stored = ext ? ext->surfaces[orient].numverts & 0x0F : 0;
    vec3 pts[16];
    int n = 0;
    bool twotriangles = false;
    if(stored > 0)
    {
        const facevertex *verts = cubeextravertices(ext) + ext->surfaces[orient].verts;
        for(int i = 0; i < stored; i++)
        {
            // Stored coordinates are eighths of a unit, counted from the enclosing 4096-unit
            // block. For co 5000 and a stored 7232, (4096 * 8 + 7232) / 8 gives 5000.
            const float x = float((co[0] & ~0xFFF) * 8 + verts[i].x) * 0.125f;
            const float y = float((co[1] & ~0xFFF) * 8 + verts[i].y) * 0.125f;
            const float z = float((co[2] & ~0xFFF) * 8 + verts[i].z) * 0.125f;
            pts[n++] = makevec3(x, y, z);
        }
        twotriangles = n == 4 && !(n <= 3 || (cell.merged & (1 << orient)) || faceisflat(&cell, orient) || !vertquadconvexity(verts, n, size));
    }
    else
    {
        // A merged face without stored vertices has no outline of its own to draw, and its cell
        // corners would not describe the merged polygon.
        if(cell.merged & (1 << orient))
            return;
        if(exposure && !((cell.vismask & 0x40) && faceexposed(&cell, orient, co[0], co[1], co[2], size, 0,
                                                               uint16_t((cell.material & MAT_ALPHA) ^ MAT_ALPHA), MAT_ALPHA)))
            return;
        int corners[4][3];
        facecorners(&cell, orient, corners);
        int cls = 3;
        const int convex = quadconvexityclass(corners[0], corners[1], corners[2], corners[3], cls);
        // A negative class starts the order at corner 1, giving 1, 2, 3, 0, so that the cut in
        // blobpolygons runs between corners 1 and 3 instead of 0 and 2.
        const int s = convex < 0 ? 1 : 0;
        const int order[4] = {s, s + 1, s + 2, (s + 3) % 4};
        for(int i = 0; i < 4; i++)
        {
            // A clear bit in cls drops one half of the quad: with cls 1 the last point is left out
            // and a triangle remains.
            if((i == 1 && !(cls & 1)) || (i == 3 && !(cls & 2)))
                continue;
            const int *q = corners[order[i]];
            pts[n++] = makevec3(co[0] + q[0] * size / 8.0f, co[1] + q[1] * size / 8.0f, co[2] + q[2] * size / 8.0f);
        }
        twotriangles = convex != 0 && n == 4;
    }
    if(n < 3)
        return;
    blobpolygons(p, pts, n, twotriangles, d);
}

// ---- the octree walk ------------------------------------------------------------------------------

static void childorigin(const int *origin, int size, int i, int *co)
{
    // Bits 0, 1 and 2 of the child number select the upper half in x, y and z; size is that of the
    // child. Child 5 is shifted in x and z.
    co[0] = origin[0] + (i & 1 ? size : 0);
    co[1] = origin[1] + (i & 2 ? size : 0);
    co[2] = origin[2] + (i & 4 ? size : 0);
}

static void blobmergedfaces(blobpass &p, const cube &c, const int *co, int size)
{
    for(int o = 0; o < 6; o++)
        if(c.merged & (1 << o))
            blobface(p, c, o, co, size, false);
}

// Visits cells outside the box for their merged faces only, as such a face can reach beyond its
// cell and into the box. On the way down, a parent's vismask says which children to look at.
static void blobescapedcells(blobpass &p, const cube *cells, const int *origin, int size, int escaped)
{
    for(int i = 0; i < 8; i++)
    {
        if(!(escaped & (1 << i)))
            continue;
        int co[3];
        childorigin(origin, size, i, co);
        if(cells[i].children)
            blobescapedcells(p, cells[i].children, co, size / 2, cells[i].vismask);
        else
            blobmergedfaces(p, cells[i], co, size);
    }
}

static void blobmaterials(blobpass &p, const vertexarray *va)
{
    const float lo[3] = {p.blobboxmin.x, p.blobboxmin.y, p.blobboxmin.z}, hi[3] = {p.blobboxmax.x, p.blobboxmax.y, p.blobboxmax.z};
    for(int j = 0; j < va->materialquadcount;)
    {
        const materialquad &first = va->materialquads[j];
        if((first.material & MATF_VOLUME) != MAT_GLASS || first.orient == 4)
        {
            // skip counts the quads of the same run after this one, so the step passes the whole
            // run at once.
            j += first.skip + 1;
            continue;
        }
        // Moves j itself, so the outer loop goes on with the next run.
        for(; j < va->materialquadcount && va->materialquads[j].material == first.material && va->materialquads[j].orient == first.orient;
            j++)
        {
            const materialquad &q = va->materialquads[j];
            const int d = q.orient >> 1, c = (d + 2) % 3, r = (d + 1) % 3;
            if(q.origin[d] < lo[d] || q.origin[d] > hi[d])
                continue;
            if(q.origin[c] > hi[c] || q.origin[c] + q.rsize < lo[c])
                continue;
            if(q.origin[r] > hi[r] || q.origin[r] + q.csize < lo[r])
                continue;
            blobmaterialface(p, q);
        }
    }
}

static void blobcells(blobpass &p, const cube *cells, const int *origin, int size, int escaped)
{
    int overlap = 0xFF;
    const int lo[3] = {p.gridboxmin[0], p.gridboxmin[1], p.gridboxmin[2]};
    for(int k = 0; k < 3; k++)
    {
        const int mid = origin[k] + size, hi = p.gridboxmin[k] + p.gridboxsize[k];
        const int bit = 1 << k;
        for(int i = 0; i < 8; i++)
        {
            // Only the middle plane is tested. With origin 0, size 512 and a box from x 520 to
            // 560, the four lower x children drop out and 0xAA remains. A box beyond the node
            // still keeps some children, whose faces blobpolygons then rejects.
            if(!(i & bit) && !(lo[k] < mid))
                overlap &= ~(1 << i);
            if((i & bit) && !(hi > mid))
                overlap &= ~(1 << i);
        }
    }
    for(int i = 0; i < 8; i++)
    {
        const cube &c = cells[i];
        int co[3];
        childorigin(origin, size, i, co);
        if(overlap & (1 << i))
        {
            // Glass quads hang on the cell that owns the vertex array, which may be an inner node,
            // so they are taken before the descent.
            if(c.ext && c.ext->vertexarray && c.ext->vertexarray->materialquadcount && c.ext->vertexarray->materialquads)
                blobmaterials(p, c.ext->vertexarray);
            if(c.children)
                blobcells(p, c.children, co, size / 2, c.vismask);
            else if(c.vismask >= 0x40)
            {
                // With 0x80 set the face bits are not used; all six faces are tried and blobface
                // tests their exposure itself.
                if(c.vismask & 0x80)
                    for(int o = 0; o < 6; o++)
                        blobface(p, c, o, co, size, true);
                else
                    for(int o = 0; o < 6; o++)
                        if(c.vismask & (1 << o))
                            blobface(p, c, o, co, size, false);
            }
        }
        else if(escaped & (1 << i))
        {
            if(c.children)
                blobescapedcells(p, c.children, co, size / 2, c.vismask);
            else
                blobmergedfaces(p, c, co, size);
        }
    }
}

// ---- drawing ----------------------------------------------------------------------------------------

static void setupblobpass(blobpass &p)
{
    // Consecutive blobs of the same pass skip all setup.
    if(activeblobrenderer == &p)
        return;
    if(!p.blobentries)
    {
        initblobbuffers(blobrenderers[0], blobstattris);
        initblobbuffers(blobrenderers[1], blobdyntris);
    }
    // Read after the buffers are made, because freeing old ones can clear activeblobrenderer; the
    // full GL setup is then done again.
    blobpass *previous = activeblobrenderer;
    if(!previous)
    {
        if(renderpath)
            applyshader(foggedshader);
        if(glcaps.hasvbo)
        {
            // the rings are client memory
            glBindBufferARB_(GL_ARRAY_BUFFER_ARB, 0);
            glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
        }
        enablepolyoffset(GL_POLYGON_OFFSET_FILL);
        glDepthMask(GL_FALSE);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        if(!dbgblob)
            glEnable(GL_BLEND);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
    }
    // Switching between the two passes within a batch needs only new array pointers and perhaps
    // another texture.
    glVertexPointer(3, GL_FLOAT, sizeof(blobvertex), p.blobvertices[0].position);
    glTexCoordPointer(2, GL_FLOAT, sizeof(blobvertex), &p.blobvertices[0].s);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(blobvertex), p.blobvertices[0].colour);
    if(!previous || previous->blobtexture != p.blobtexture)
        glBindTexture(GL_TEXTURE_2D, p.blobtexture ? p.blobtexture->id : 0);
    activeblobrenderer = &p;
}

static void drawblob(blobpass &p, blobentry *e)
{
    for(int i = int(e - p.blobentries);;)
    {
        blobentry &r = p.blobentries[i];
        const int count = r.lastvertex - r.firstvertex;
        // Two vertices or fewer mean an empty record or one that covers only a skipped tail, with
        // no triangle to draw.
        if(count > 2)
        {
            const void *indices = p.blobindices + r.firstindex;
            const int n = r.lastindex - r.firstindex;
            if(glcaps.hasdrawrange)
                glDrawRangeElementsEXT_(GL_TRIANGLES, r.firstvertex, r.lastvertex - 1, n, GL_UNSIGNED_SHORT, indices);
            else
                glDrawElements(GL_TRIANGLES, n, GL_UNSIGNED_SHORT, indices);
            extraarrayvertices += count;
        }
        i = (i + 1) % p.maxblobentries;
        // The chain ends at the write position or at the next record that is not a continuation.
        if(i == p.endentry || p.blobentries[i].blobmillis >= 0)
            break;
    }
}

// Rewrites the alpha of every vertex of a kept blob for a new fade.
static void refadeblob(blobpass &p, blobentry *e)
{
    for(int i = int(e - p.blobentries);;)
    {
        blobentry &r = p.blobentries[i];
        for(int v = r.firstvertex; v < r.lastvertex; v++)
            p.blobvertices[v].colour[3] = blobalpha(p, p.blobvertices[v].position[2]);
        i = (i + 1) % p.maxblobentries;
        if(i == p.endentry || p.blobentries[i].blobmillis >= 0)
            break;
    }
}

// An exact match in the cache is redrawn without touching the octree; anything else is built anew
// and takes over the slot.
static void makeblob(blobpass &p, const vec3 &o, float radius, float fade)
{
    setupblobpass(p);
    uint32_t bits = 0;
    memcpy(&bits, &o.x, sizeof(bits));
    // (a radius beyond the integers would make the conversion undefined)
    const int32_t whole = radius > 0 && radius < 2e9f ? int32_t(radius) : 0;
    // Only x and the whole part of the radius choose the slot, so objects that agree in both
    // displace each other. The full comparison below keeps them from being mistaken for one
    // another.
    const uint32_t slot = ((bits ^ 0x80000000u) ^ uint32_t(whole)) % uint32_t(p.blobcachesize);
    blobentry *e = p.blobcache[slot];
    if(e && e->blobmillis > blobresetmillis && e->blobpos[0] == o.x && e->blobpos[1] == o.y && e->blobpos[2] == o.z &&
       e->blobradius == radius)
    {
        // The geometry is kept and only alpha is rewritten. The new stamp prevents a repeat within
        // the same millisecond.
        if(fade < 1 && e->blobmillis < realmillis)
        {
            setupblobbox(p, o, radius, fade);
            refadeblob(p, e);
            e->blobmillis = realmillis;
        }
        drawblob(p, e);
        return;
    }
    const float pos[3] = {o.x, o.y, o.z};
    // With no current record, freeoldestblob may recycle any live one to make room for the head.
    p.currententry = nullptr;
    e = newblobentry(p, pos, radius, realmillis);
    if(!e)
        return;
    p.currententry = e;
    setupblobbox(p, o, radius, fade);
    const int origin[3] = {0, 0, 0};
    if(octreeroot)
        blobcells(p, octreeroot, origin, mapsize / 2, 0);
    p.currententry = nullptr;
    // A negative stamp belongs to a continuation, so here continueblob has come round the ring and
    // taken over the head's record.
    if(e->blobmillis < 0)
    {
        // the blob's own head was recycled while it was made
        p.blobcache[slot] = nullptr;
        return;
    }
    // A blob that met no face is cached as well, so a resting object above nothing does not repeat
    // the walk.
    p.blobcache[slot] = e;
    drawblob(p, e);
}

void castblob(int kind, const vec3 &o, float radius, float fade)
{
    if(!blobs)
        return;
    // the box is walked in integers: a body far outside any world casts none
    if(!(fabsf(o.x) < 1e6f && fabsf(o.y) < 1e6f && fabsf(o.z) < 1e6f && radius >= 0 && radius < 1e6f))
        return;
    // The left side is the bottom of the box from setupblobbox, so the blob is skipped when its
    // whole box lies at or above reflectz.
    if(refracting < 0 && o.z - blobheight - blobfadelow >= reflectz)
        return;
    // The margin becomes part of the cached radius: a body of radius 4 with margin 1 is stored and
    // compared as 5.
    makeblob(blobrenderer(kind), o, radius + blobmargin, fade);
}

// Has to follow the last castblob of a batch, or later drawing inherits the blending, the disabled
// depth writes and the client arrays. Does nothing to GL when no blob reached setupblobpass.
void endblobs()
{
    if(activeblobrenderer)
    {
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        disablepolyoffset(GL_POLYGON_OFFSET_FILL);
    }
    activeblobrenderer = nullptr;
}
