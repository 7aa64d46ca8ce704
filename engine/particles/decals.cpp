// Decals: the three decal sets, clipping world faces and glass onto a decal's square, the vertex ring, fading and drawing.
#include "engine/particles/decals.h"

#include <GL/gl.h>
#include <cmath>
#include <cstring>

#include "base/memory.h"
#include "base/random.h"
#include "engine/core/clock.h"
#include "engine/core/glcaps.h"
#include "engine/particles/particles.h"
#include "engine/physics/physics.h"
#include "engine/render/matsurfaces.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/render/vertexarray.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/shader/shader.h"
#include "engine/shader/texunits.h"
#include "engine/texture/texture.h"
#include "engine/world/world.h"

// Each decal set owns two rings, one of decal entries and one of triangle vertices that the
// entries point into. spawndecal fills the shared spawn record, walks the octree for faces and
// glass near the decal, clips them to its square and appends the triangles, then records the range
// as one entry. When vertices run short, the oldest decals are dropped. drawdecals first lets
// fadedecals expire and recolour entries, then draws what lies between startvert and endvert.
// setupdecals must have allocated the rings before a decal can be kept, and one spawn has to
// finish before the next begins.
extern int32_t intel_vertexarray_bug;

static void setupdecalshook();

// Entries store vertex indices as uint16_t. The upper limit of 16384 triangles makes 49155
// vertices, which still fits; a limit above 21844 would not. A change reallocates the rings and so
// clears the decals.
INTVARFP(maxdecaltris, 1, 1024, 16384, setupdecalshook);
INTVARP(decalfade, 1000, 10000, 60000);
INTVARP(decals, 0, 1, 1);
INTVARP(maxdecaldistance, 1, 512, 10000);
INTVAR(dbgdec, 0, 0, 1);

// The position in this table is the kind passed to spawndecal. A negative ttl stands for the
// decalfade variable, so a change to it also affects decals already on the walls.
decalset decalsets[NUMDECALSETS] = {
    {"<grey>packages/particles/scorch.png", DF_ROTATE, 500, 1000, -1},
    {"<grey>packages/particles/blood.png", DF_RND4 | DF_ROTATE | DF_INVMOD, 0, 1000, -1},
    {"<grey><decal>packages/particles/bullet.png", DF_OVERBRIGHT, 0, 1000, -1},
};

// The decal being spawned: read by the walk below.
struct decalspawn
{
    // Whole-unit box used to choose octree cells and glass; the exact cut is made later with
    // centre and radius.
    int32_t boxorigin[3], boxsize[3];
    // normal, tangent and bitangent are unit vectors at right angles to each other.
    vec3 centre, normal, tangent, bitangent;
    float radius;
    // Lower corner of the part of the texture used; nonzero just for sets with DF_RND4.
    float offsetu, offsetv;
    uint8_t colour[3];
};
static decalspawn spawn;

// Looked up at the first draw that needs them and kept.
static shaderrecord *overbrightshader = nullptr, *saturateshader = nullptr;

static int timetolive(const decalset &d)
{
    return d.ttl < 0 ? decalfade : d.ttl;
}

static void emptyset(decalset &d)
{
    d.startdecal = d.enddecal = 0;
    d.startvert = d.endvert = 0;
    // Three vertices stay unused so that a full ring cannot end up with startvert equal to
    // endvert, which means empty. With 1024 triangles there are 3075 vertices, 3072 of them
    // available.
    d.availverts = d.maxverts - 3;
}

void setupdecals()
{
    for(decalset &d : decalsets)
    {
        memfree(d.decals);
        memfree(d.verts);
        // A recorded decal has at least one triangle, so there is no use for more entries than
        // triangles.
        d.maxdecals = maxdecaltris;
        // The size must be a multiple of 3: triangles are written whole from a multiple of 3, so
        // none straddles the end of the ring.
        d.maxverts = 3 * maxdecaltris + 3;
        d.decals = (decalentry *)memalloc(sizeof(decalentry) * size_t(d.maxdecals));
        memset((void *)d.decals, 0, sizeof(decalentry) * size_t(d.maxdecals));
        d.verts = (partvert *)memalloc(sizeof(partvert) * size_t(d.maxverts));
        memset((void *)d.verts, 0, sizeof(partvert) * size_t(d.maxverts));
        // before GL is up (the core texture is loaded with it) the texture
        // waits for the first draw
        if(fallbacktexture)
            d.texture = findtexture(d.texturename, 3, true, true);
        emptyset(d);
    }
}

static void setupdecalshook()
{
    setupdecals();
}

void resetdecals()
{
    for(decalset &d : decalsets)
        if(d.decals)
            emptyset(d);
}

int decalcount(int kind)
{
    if(kind < 0 || kind >= NUMDECALSETS || !decalsets[kind].decals)
        return 0;
    const decalset &d = decalsets[kind];
    // The difference turns negative once the ring has wrapped: start 1020 and end 4 of 1024 give
    // -1016, hence 8.
    const int n = d.enddecal - d.startdecal;
    return n < 0 ? n + d.maxdecals : n;
}

// ---- the rings -----------------------------------------------------------------------------

static int vertexspan(const decalset &d, int first, int end)
{
    // Equal indices count as zero vertices, not as a full ring.
    const int n = end - first;
    return n < 0 ? n + d.maxverts : n;
}

static int dropoldest(decalset &d)
{
    // The caller makes sure there is an entry to drop. The reference stays readable after the
    // index moves, as the record itself is not cleared.
    const decalentry &e = d.decals[d.startdecal];
    d.startdecal++;
    if(d.startdecal >= d.maxdecals)
        d.startdecal = 0;
    const int freed = vertexspan(d, e.startvert, e.endvert);
    d.startvert = e.endvert;
    // Once the ring is empty both ends return to 0, which changes endvert; reservevertices watches
    // for exactly that.
    if(d.endvert == d.startvert)
        d.startvert = d.endvert = 0;
    d.availverts += freed;
    return freed;
}

// Room for n more vertices; the open range of the decal being spawned
// starts at firstvert, which is moved along when a drop resets the ring
// under it.
static bool reservevertices(decalset &d, int n, int &firstvert)
{
    // At most maxverts - 3 vertices can ever be free, so a larger request would drop every decal
    // for nothing.
    if(n >= d.maxverts - 2)
        return false;
    while(d.availverts < n)
    {
        // With no entries left, what still occupies the ring belongs to the decal being spawned,
        // and that must not overwrite itself.
        if(d.startdecal == d.enddecal)
            return false;
        const int before = d.endvert;
        if(!dropoldest(d))
            return false;
        // a reset ring leaves nothing of this decal behind it: its written
        // part was taken with the dropped ones, so it starts again at 0
        if(d.endvert != before)
        {
            firstvert = d.endvert;
            d.availverts = d.maxverts - 3;
        }
    }
    // The space is charged before it is filled, so the caller has to write exactly n vertices.
    d.availverts -= n;
    return true;
}

// ---- clipping ----------------------------------------------------------------------------------

static vec3 crossvec(const vec3 &a, const vec3 &b)
{
    return makevec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

static bool unitize(vec3 &v)
{
    // The negated comparison also turns away NaN. On failure v is left as it was.
    const float len = sqrtf(vecdot(v, v));
    if(!(len > 1e-12f))
        return false;
    v = vecscale(v, 1.0f / len);
    return true;
}

// Room in each clipping buffer. A convex polygon gains at most one point per cutting plane, so the
// 15 corners a face can have become at most 19 after two slabs.
const int MAXDECALPOINTS = 32;

static int clipslab(const vec3 *in, int n, const vec3 &axis, float lo, float hi, vec3 *out)
{
    // Keeps the part of the polygon with lo <= dot(point, axis) <= hi, in one pass over its edges.
    // out needs room for MAXDECALPOINTS points.
    int m = 0;
    if(n <= 0)
        return 0;
    // Starting from the last point includes the closing edge.
    vec3 prev = in[n - 1];
    float dp = vecdot(prev, axis);
    for(int i = 0; i < n; i++)
    {
        const vec3 &cur = in[i];
        const float dc = vecdot(cur, axis);
        // at most two crossings and the point itself per edge
        if(m + 3 > MAXDECALPOINTS)
            break;
        // The point on the edge where the distance is w. For dp = 0, dc = 10 and w = 2 the
        // fraction is 0.8, counted from cur back towards prev. The callers below have dp and dc on
        // different sides or one of them off the plane, so the divisor is not zero.
        auto crossing = [&](float w) { return vecadd(cur, vecscale(vecsub(prev, cur), (w - dc) / (dp - dc))); };
        if(dc < lo)
        {
            if(dp > hi)
                out[m++] = crossing(hi);
            if(dp > lo)
                out[m++] = crossing(lo);
        }
        else if(dc > hi)
        {
            // An edge may cross the whole slab; the plane nearer to prev comes first so that the
            // outline keeps its order.
            if(dp < lo)
                out[m++] = crossing(lo);
            if(dp < hi)
                out[m++] = crossing(hi);
        }
        else
        {
            // The strict tests keep a point lying exactly on a plane from being emitted twice.
            if(dp < lo && dc > lo)
                out[m++] = crossing(lo);
            else if(dp > hi && dc < hi)
                out[m++] = crossing(hi);
            out[m++] = cur;
        }
        prev = cur;
        dp = dc;
    }
    return m;
}

// One plane of a face: false when the ring had no room (the face is left).
static bool clipdecalplane(decalset &d, const vec3 *poly, int n, const vec3 &pn, int &firstvert)
{
    // Faces turned away from the decal's normal take no part, nor do degenerate ones, whose normal
    // is zero. True here means there was nothing to add, not that something was added.
    if(!(vecdot(pn, spawn.normal) > 0))
        return true;
    const float dist = vecdot(vecsub(poly[0], spawn.centre), pn);
    if(!(fabsf(dist) <= spawn.radius))
        return true;
    // The centre dropped onto the face's plane. For a plane at z = 10 facing up and a centre at z
    // = 13, dist is -3 and pc lies at z = 10.
    const vec3 pc = vecadd(spawn.centre, vecscale(pn, dist));
    // The decal's axes are flattened into the plane and made unit length again, so the square
    // keeps its size on slanted faces instead of being stretched.
    vec3 pt = vecsub(spawn.tangent, vecscale(pn, vecdot(spawn.tangent, pn)));
    vec3 pb = vecsub(spawn.bitangent, vecscale(pn, vecdot(spawn.bitangent, pn)));
    if(!unitize(pt))
        return true;
    // Flattening can spoil the right angle between the axes; this restores it.
    pb = vecsub(pb, vecscale(pt, vecdot(pt, pb)));
    if(!unitize(pb))
        return true;
    const float ptc = vecdot(pc, pt), pbc = vecdot(pc, pb), r = spawn.radius;
    vec3 a[MAXDECALPOINTS], b[MAXDECALPOINTS];
    // Two slabs, one along each axis, cut the face to a square of side 2 * r around pc.
    const int na = clipslab(poly, n, pt, ptc - r, ptc + r, a);
    if(na < 3)
        return true;
    const int nb = clipslab(a, na, pb, pbc - r, pbc + r, b);
    if(nb < 3)
        return true;
    // Half the width of the texture part in use: the whole texture, or one quarter of it. With r =
    // 8, a point 4 units along pt gets u = 0.5 + 4 * 0.5 / 8 = 0.75.
    const float scale = (d.flags & DF_RND4) ? 0.25f : 0.5f;
    // A fan of nb points has nb - 2 triangles: six points need 12 vertices. This comes before any
    // write because it may drop old decals and move endvert and firstvert.
    if(!reservevertices(d, 3 * (nb - 2), firstvert))
        return false;
    partvert pv[MAXDECALPOINTS];
    for(int i = 0; i < nb; i++)
    {
        pv[i].x = b[i].x;
        pv[i].y = b[i].y;
        pv[i].z = b[i].z;
        pv[i].u = spawn.offsetu + scale + (vecdot(b[i], pt) - ptc) * scale / r;
        pv[i].v = spawn.offsetv + scale + (vecdot(b[i], pb) - pbc) * scale / r;
        pv[i].r = spawn.colour[0];
        pv[i].g = spawn.colour[1];
        pv[i].b = spawn.colour[2];
        pv[i].a = 255;
    }
    for(int i = 2; i < nb; i++)
    {
        partvert *t = &d.verts[d.endvert];
        t[0] = pv[0];
        t[1] = pv[i - 1];
        t[2] = pv[i];
        d.endvert += 3;
        // endvert meets maxverts exactly, both being multiples of 3.
        if(d.endvert >= d.maxverts)
            d.endvert = 0;
    }
    return true;
}

static vec3 planenormal(const vec3 &a, const vec3 &b, const vec3 &c)
{
    vec3 n = crossvec(vecsub(b, a), vecsub(c, a));
    // The zero vector makes clipdecalplane skip the face.
    if(!unitize(n))
        return makevec3(0, 0, 0);
    return n;
}

// Two planes when split (triangles 0 1 2 and 0 2 3), else the whole polygon.
static bool clippolygon(decalset &d, const vec3 *p, int n, bool split, int &firstvert)
{
    if(n < 3)
        return true;
    // The first three points stand for the whole polygon unless it is split.
    const vec3 n1 = planenormal(p[0], p[1], p[2]);
    if(split && n >= 4)
    {
        // A bent quad has two planes, and each gets its own normal and projection. Treated as one
        // plane, the decal would lift off or sink into half of it.
        const vec3 tri1[3] = {p[0], p[1], p[2]}, tri2[3] = {p[0], p[2], p[3]};
        if(!clipdecalplane(d, tri1, 3, n1, firstvert))
            return false;
        return clipdecalplane(d, tri2, 3, planenormal(p[0], p[2], p[3]), firstvert);
    }
    return clipdecalplane(d, p, n, n1, firstvert);
}

static void clipglassquad(decalset &d, const materialquad &q, int &firstvert)
{
    const float x = float(q.origin[0]), y = float(q.origin[1]), z = float(q.origin[2]);
    // rsize runs along z, x or y and csize along y, z or x, for panes across the x, y and z axis
    // in that order; scanglass pairs them the same way through crossc and crossr.
    const float r = float(q.rsize), c = float(q.csize);
    vec3 p[4];
    vec3 n = {0, 0, 0};
    // An even orient faces down its axis and an odd one up it. Each pane is shifted 0.1 units
    // against its normal, and its corners are listed in the order that matches that normal.
    switch(q.orient)
    {
    case 0:
    {
        const float X = x + 0.1f;
        n = makevec3(-1, 0, 0);
        p[0] = makevec3(X, y + c, z + r), p[1] = makevec3(X, y + c, z), p[2] = makevec3(X, y, z), p[3] = makevec3(X, y, z + r);
        break;
    }
    case 1:
    {
        const float X = x - 0.1f;
        n = makevec3(1, 0, 0);
        p[0] = makevec3(X, y + c, z + r), p[1] = makevec3(X, y, z + r), p[2] = makevec3(X, y, z), p[3] = makevec3(X, y + c, z);
        break;
    }
    case 2:
    {
        const float Y = y + 0.1f;
        n = makevec3(0, -1, 0);
        p[0] = makevec3(x + r, Y, z + c), p[1] = makevec3(x, Y, z + c), p[2] = makevec3(x, Y, z), p[3] = makevec3(x + r, Y, z);
        break;
    }
    case 3:
    {
        const float Y = y - 0.1f;
        n = makevec3(0, 1, 0);
        p[0] = makevec3(x, Y, z), p[1] = makevec3(x, Y, z + c), p[2] = makevec3(x + r, Y, z + c), p[3] = makevec3(x + r, Y, z);
        break;
    }
    case 4:
    {
        const float Z = z + 0.1f;
        n = makevec3(0, 0, -1);
        p[0] = makevec3(x, y, Z), p[1] = makevec3(x, y + r, Z), p[2] = makevec3(x + c, y + r, Z), p[3] = makevec3(x + c, y, Z);
        break;
    }
    case 5:
    {
        const float Z = z - 0.1f;
        n = makevec3(0, 0, 1);
        p[0] = makevec3(x, y, Z), p[1] = makevec3(x + c, y, Z), p[2] = makevec3(x + c, y + r, Z), p[3] = makevec3(x, y + r, Z);
        break;
    }
    default:
        return;
    }
    // The result is dropped: a pane that finds no room is left out and the walk goes on.
    clipdecalplane(d, p, 4, n, firstvert);
}

static void clipdecalface(decalset &d, const cube &c, int j, const int *o, int s, int f, int &firstvert)
{
    // A face with texture 0 gets no decals.
    if(!c.texture[j])
        return;
    vec3 p[16];
    // The low four bits hold the corner count, at most 15, which fits p. Faces with stored
    // vertices use those; others are rebuilt from the cube's corners further down.
    if(c.ext && (c.ext->surfaces[j].numverts & 0x0F))
    {
        const facesurface &surf = c.ext->surfaces[j];
        const int count = surf.numverts & 0x0F;
        // vertex records beyond the extension's capacity are not trusted
        if(int(surf.verts) + count > c.ext->vertexcapacity)
            return;
        const facevertex *fv = cubeextravertices(c.ext) + surf.verts;
        // Stored vertices count eighths of a unit from the cube's origin rounded down to a
        // multiple of 4096. For o[0] = 5000 the base is 4096, and a stored x of 7232 gives 4096 +
        // 904 = 5000.
        const float bx = float(o[0] & ~0xFFF), by = float(o[1] & ~0xFFF), bz = float(o[2] & ~0xFFF);
        for(int k = 0; k < count; k++)
            p[k] = makevec3(bx + fv[k].x / 8.0f, by + fv[k].y / 8.0f, bz + fv[k].z / 8.0f);
        const bool split = count >= 4 && !(c.merged & (1 << j)) && !faceisflat(&c, j) && vertquadconvexity(fv, count, s) != 0;
        clippolygon(d, p, count, split, firstvert);
        return;
    }
    // A merged face without stored vertices has no outline of its own to clip here.
    if(c.merged & (1 << j))
        return;
    // A nonzero f is the cube's whole mask and leaves visibility to be worked out here. Zero means
    // the caller has already picked this face.
    if(f)
    {
        if(!(f & 0x40))
            return;
        const uint16_t nmat = (c.material & MAT_ALPHA) ? 0 : MAT_ALPHA;
        if(!faceexposed(&c, j, o[0], o[1], o[2], s, 0, nmat, MAT_ALPHA))
            return;
    }
    int corners[4][3];
    facecorners(&c, j, corners);
    // The convexity class decides the fold. Starting at corner 1 makes the fan split along corners
    // 1 and 3 instead of 0 and 2.
    int mask = 3;
    const int k = quadconvexityclass(corners[0], corners[1], corners[2], corners[3], mask);
    const int start = k < 0 ? 1 : 0;
    int n = 0;
    auto point = [&](int i) {
        // Corner coordinates are eighths of the cube: 4 in a cube of size 16 is 8 units. The & 3
        // brings corner 4, reached when start is 1, back to 0.
        const int *q = corners[i & 3];
        return makevec3(float(o[0]) + float(q[0]) * float(s) / 8.0f, float(o[1]) + float(q[1]) * float(s) / 8.0f,
                        float(o[2]) + float(q[2]) * float(s) / 8.0f);
    };
    p[n++] = point(start);
    // A cleared mask bit leaves out that corner, and the face becomes a triangle.
    if(mask & 1)
        p[n++] = point(start + 1);
    p[n++] = point(start + 2);
    if(mask & 2)
        p[n++] = point(start + 3);
    clippolygon(d, p, n, k != 0, firstvert);
}

static void scanglass(decalset &d, const vertexarray *va, int &firstvert)
{
    const materialquad *quads = va->materialquads;
    const int count = va->materialquadcount;
    for(int k = 0; k < count;)
    {
        const materialquad &m = quads[k];
        // orient holds the axis in its upper bits and the direction in bit 0.
        const int o = m.orient, dim = o >> 1;
        const float nd = dim == 0 ? spawn.normal.x : (dim == 1 ? spawn.normal.y : spawn.normal.z);
        const bool facing = o < 6 && ((o & 1) ? nd > 0 : nd < 0);
        if((m.material & MATF_VOLUME) != MAT_GLASS || !facing)
        {
            // skip jumps over the quads that follow in the same run, so a run that does not matter
            // costs one test.
            k += 1 + m.skip;
            continue;
        }
        int i = k;
        for(; i < count && quads[i].material == m.material && quads[i].orient == m.orient; i++)
        {
            const materialquad &q = quads[i];
            const int r = crossc(dim), c = crossr(dim);
            // Sums are made in 64 bits so that they cannot wrap.
            const int64_t blo[3] = {spawn.boxorigin[0], spawn.boxorigin[1], spawn.boxorigin[2]};
            const int64_t bhi[3] = {blo[0] + spawn.boxsize[0], blo[1] + spawn.boxsize[1], blo[2] + spawn.boxsize[2]};
            // A pane that merely touches the box passes; clipdecalplane settles the rest.
            const bool inside = blo[dim] <= q.origin[dim] && q.origin[dim] <= bhi[dim] && int64_t(q.origin[r]) + q.rsize >= blo[r] &&
                                q.origin[r] <= bhi[r] && int64_t(q.origin[c]) + q.csize >= blo[c] && q.origin[c] <= bhi[c];
            if(inside)
                clipglassquad(d, q, firstvert);
        }
        k = i > k ? i : k + 1;
    }
}

static void walkescapedfaces(decalset &d, const cube &c, const int *o, int s, int &firstvert)
{
    if(!c.children)
    {
        // Cells outside the box matter for their merged faces alone, because the polygon of a
        // merged face can reach beyond the cell that stores it.
        for(int j = 0; j < 6; j++)
            if(c.merged & (1 << j))
                clipdecalface(d, c, j, o, s, 0, firstvert);
        return;
    }
    if(s <= 1)
        return;
    // In a cube with children, vismask has one bit per child and marks those worth descending
    // into.
    for(int j = 0; j < 8; j++)
        if(c.vismask & (1 << j))
        {
            int co[3];
            childorigin(j, o[0], o[1], o[2], s / 2, co);
            walkescapedfaces(d, c.children[j], co, s / 2, firstvert);
        }
}

static void walkdecalcells(decalset &d, const cube *cells, const int *o, int s, int m, int &firstvert)
{
    // s is the size of each of the eight cells, half that of their parent. overlap[k][0] tells
    // whether the box reaches the lower half on axis k, overlap[k][1] the upper. For o = 0, s =
    // 512 and a box from 500 to 540, both are set.
    int overlap[3][2];
    for(int k = 0; k < 3; k++)
    {
        const int64_t mid = int64_t(o[k]) + s;
        overlap[k][0] = spawn.boxorigin[k] < mid;
        overlap[k][1] = int64_t(spawn.boxorigin[k]) + spawn.boxsize[k] > mid;
    }
    for(int i = 0; i < 8; i++)
    {
        const cube &c = cells[i];
        int co[3];
        childorigin(i, o[0], o[1], o[2], s, co);
        if(overlap[0][i & 1] && overlap[1][(i >> 1) & 1] && overlap[2][(i >> 2) & 1])
        {
            // Glass is listed with the vertex array, which may hang on a cube at any depth, so it
            // is looked for before the descent.
            if(c.ext && c.ext->vertexarray && c.ext->vertexarray->materialquadcount > 0)
                scanglass(d, c.ext->vertexarray, firstvert);
            if(c.children)
            {
                if(s > 1)
                    walkdecalcells(d, c.children, co, s / 2, c.vismask, firstvert);
            }
            else
            {
                // In a leaf the low six bits of vismask name visible faces. Bit 7 says they must
                // be tested one by one, and with neither bit 6 nor 7 set there is nothing to clip.
                const int f = c.vismask;
                if(!(f & 0xC0))
                    continue;
                if(f & 0x80)
                {
                    for(int j = 0; j < 6; j++)
                        clipdecalface(d, c, j, co, s, f, firstvert);
                }
                else
                    for(int j = 0; j < 6; j++)
                        if(f & (1 << j))
                            clipdecalface(d, c, j, co, s, 0, firstvert);
            }
        }
        else if(m & (1 << i))
            walkescapedfaces(d, c, co, s, firstvert);
    }
}

// ---- spawning ----------------------------------------------------------------------------------

static bool finitevec(const float *v)
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Weak, so that tests can watch what the game leaves on the world.
__attribute__((weak)) void spawndecal(int kind, const float *centre, const float *normal, float radius, const uint8_t *colour, int info)
{
    // kinds, points and radii may come from other players' shots
    if(!decals || kind < 0 || kind >= NUMDECALSETS || !centre || !normal || !colour)
        return;
    // Written as !(radius > 0) to refuse zero and negative radii alike.
    if(!finitevec(centre) || !finitevec(normal) || !std::isfinite(radius) || !(radius > 0))
        return;
    decalset &d = decalsets[kind];
    if(!d.decals || !octreeroot)
        return;
    const vec3 c = makevec3(centre[0], centre[1], centre[2]);
    if(camerabody)
    {
        const float dx = c.x - camerabody->origin[0], dy = c.y - camerabody->origin[1], dz = c.z - camerabody->origin[2];
        // The distance is taken to the near edge, so a large decal still appears when its centre
        // is beyond the limit. Without a camera body there is no limit.
        if(sqrtf(dx * dx + dy * dy + dz * dz) - radius > float(maxdecaldistance))
            return;
    }
    vec3 n = makevec3(normal[0], normal[1], normal[2]);
    if(!unitize(n))
        return;
    // the box must stay within int range: a decal larger than the world
    // would cover all of it anyway
    const float limit = float(1 << 28);
    // With both at most 2^28, the box origin stays within 2^29 of zero and its size at most 2^29.
    if(fabsf(c.x) > limit || fabsf(c.y) > limit || fabsf(c.z) > limit || radius > limit)
        return;
    const int e = int(ceilf(radius));
    spawn.boxorigin[0] = int(c.x) - e;
    spawn.boxorigin[1] = int(c.y) - e;
    spawn.boxorigin[2] = int(c.z) - e;
    spawn.boxsize[0] = spawn.boxsize[1] = spawn.boxsize[2] = 2 * e;
    memcpy(spawn.colour, colour, 3);
    spawn.centre = c;
    spawn.radius = radius;
    spawn.normal = n;
    // Shuffling the components gives a vector that is seldom parallel to n; subtracting its part
    // along n leaves the tangent. A normal of (0, 0, 1) gives (1, 0, 0).
    vec3 t = makevec3(n.z, -n.x, n.y);
    t = vecsub(t, vecscale(n, vecdot(t, n)));
    if(d.flags & DF_ROTATE)
    {
        // A whole number of degrees from 0 to 359, turned about the normal by Rodrigues' rotation
        // formula.
        const float a = float((mtnext() & 0xFFFFFF) % 360) * 0.017453292f;
        const float ca = cosf(a), sa = sinf(a);
        t = vecadd(vecadd(vecscale(t, ca), vecscale(crossvec(n, t), sa)), vecscale(n, vecdot(n, t) * (1 - ca)));
    }
    if(!unitize(t))
    {
        // a normal along (1, 1, 1)-like directions gives no tangent: any
        // perpendicular does
        t = fabsf(n.x) < 0.9f ? crossvec(n, makevec3(1, 0, 0)) : crossvec(n, makevec3(0, 1, 0));
        unitize(t);
    }
    spawn.tangent = t;
    spawn.bitangent = crossvec(t, n);
    spawn.offsetu = spawn.offsetv = 0;
    if(d.flags & DF_RND4)
    {
        // The caller picks the quarter through the low two bits of info: 2 gives u offset 0 and v
        // offset 0.5.
        spawn.offsetu = 0.5f * float(info & 1);
        spawn.offsetv = 0.5f * float((info >> 1) & 1);
    }
    // Everything written from here to endvert belongs to this decal. The walk passes firstvert by
    // reference because a reset of the ring moves it.
    int firstvert = d.endvert;
    const int origin[3] = {0, 0, 0};
    // The root is eight cells of half the map size. They have no parent mask, so nothing outside
    // the box is visited at this level.
    walkdecalcells(d, octreeroot, origin, mapsize / 2, 0, firstvert);
    if(dbgdec)
    {
        const int verts = vertexspan(d, firstvert, d.endvert);
        consoleprinttype(CON_DEBUG, "tris = %d, verts = %d, total tris = %d", verts / 3, verts, (d.maxverts - d.availverts - 3) / 3);
    }
    // Nothing was hit; an entry without vertices would read as an empty range and break the
    // dropping of old decals.
    if(d.endvert == firstvert)
        return;
    int next = d.enddecal + 1;
    if(next >= d.maxdecals)
        next = 0;
    // One entry slot stays free to tell full from empty. The new vertices lie beyond the dropped
    // entry's end, so this drop cannot reset the ring.
    if(next == d.startdecal && d.startdecal != d.enddecal)
        dropoldest(d);
    if(next == d.startdecal)
    {
        // a ring of one slot keeps no decal: its triangles are given back
        d.endvert = firstvert;
        if(d.startdecal == d.enddecal)
            emptyset(d);
        return;
    }
    decalentry &entry = d.decals[d.enddecal];
    entry.millis = gamemillis;
    memcpy(entry.colour, spawn.colour, 3);
    entry.startvert = uint16_t(firstvert);
    entry.endvert = uint16_t(d.endvert);
    // Advanced last, once the entry is complete.
    d.enddecal = next;
}

// ---- expiry, fading and drawing -----------------------------------------------------------------

static void colourdecal(decalset &d, const decalentry &e, int a)
{
    uint8_t rgb[3] = {e.colour[0], e.colour[1], e.colour[2]};
    if(d.flags & DF_OVERBRIGHT)
    {
        // 128 is neutral where drawdecals doubles source times destination. Without shader or
        // combiner the grey follows the alpha, to match the one-minus-alpha blend used there.
        const uint8_t grey = (renderpath || glcaps.hastexenvcombine) ? 128 : uint8_t(a);
        rgb[0] = rgb[1] = rgb[2] = grey;
    }
    else if(d.flags & (DF_INVMOD | DF_ADDMOD))
        for(uint8_t &ch : rgb)
            ch = uint8_t((ch * a) >> 8);
    // The range may wrap past the end of the ring. It is never empty, as spawndecal records no
    // such entry.
    for(int v = e.startvert; v != e.endvert;)
    {
        partvert &pv = d.verts[v];
        pv.r = rgb[0];
        pv.g = rgb[1];
        pv.b = rgb[2];
        pv.a = uint8_t(a);
        if(++v >= d.maxverts)
            v = 0;
    }
}

static void fadedecals(decalset &d)
{
    const int ttl = timetolive(d);
    // A decal goes once ttl plus fadeouttime have passed: with 10000 and 1000 it lasts 11000
    // milliseconds. Entries lie in order of spawning, so the scan can stop at the first one still
    // alive.
    const int threshold = gamemillis - ttl - d.fadeouttime;
    while(d.startdecal != d.enddecal && d.decals[d.startdecal].millis <= threshold)
    {
        d.startdecal++;
        if(d.startdecal >= d.maxdecals)
            d.startdecal = 0;
    }
    if(d.startdecal == d.enddecal)
        emptyset(d);
    else
    {
        d.startvert = d.decals[d.startdecal].startvert;
        // The free space is recomputed from the oldest survivor, with the three spare vertices
        // taken off. For 3075 vertices, start 300 and end 900 this gives -603 + 3075 = 2472.
        d.availverts = d.startvert - d.endvert - 3;
        if(d.startvert <= d.endvert)
            d.availverts += d.maxverts;
    }
    if(d.fadeintime > 0)
        for(int i = d.enddecal; i != d.startdecal;)
        {
            // The walk goes from the newest entry backwards and stops at the first one past its
            // fade-in; those before it are older still.
            i = i ? i - 1 : d.maxdecals - 1;
            const decalentry &e = d.decals[i];
            const int age = gamemillis - e.millis;
            if(age >= d.fadeintime)
                break;
            colourdecal(d, e, age < 0 ? 0 : (age * 256) / d.fadeintime);
        }
    for(int i = d.startdecal; i != d.enddecal;)
    {
        const decalentry &e = d.decals[i];
        // Time left before the decal goes: 250 of 1000 gives alpha 64. Expired entries are already
        // gone, so with a fadeouttime of 0 the test below breaks before the division.
        const int rest = e.millis + ttl + d.fadeouttime - gamemillis;
        if(rest >= d.fadeouttime)
            break;
        colourdecal(d, e, rest < 0 ? 0 : (rest * 256) / d.fadeouttime);
        if(++i >= d.maxdecals)
            i = 0;
    }
}

void drawdecals(bool fade)
{
    bool started = false;
    for(decalset &d : decalsets)
    {
        if(!d.decals)
            continue;
        // Fading comes before the test of decals, so hidden decals still expire. With fade false
        // the rings are drawn as they were left.
        if(fade)
            fadedecals(d);
        if(!decals || d.startdecal == d.enddecal)
            continue;
        // GL state is changed at the first set that has something to draw, and put back at the end
        // if it was changed.
        if(!started)
        {
            started = true;
            // Decals lie in the planes of the faces under them; the offset keeps the two from
            // fighting in the depth test. Depth writes stay off, as overlapping decals share a
            // plane.
            enablepolyoffset(GL_POLYGON_OFFSET_FILL);
            glDepthMask(GL_FALSE);
            glEnable(GL_BLEND);
            glEnableClientState(GL_VERTEX_ARRAY);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glEnableClientState(GL_COLOR_ARRAY);
        }
        if(d.startvert == d.endvert)
            continue;
        const bool combine = glcaps.hastexenvcombine;
        GLfloat fogcolour[4] = {0, 0, 0, 1};
        const bool fogged = (d.flags & (DF_INVMOD | DF_OVERBRIGHT | DF_ADDMOD)) != 0;
        if(fogged)
        {
            // These blends multiply or add, so fog in its own colour would tint the wall twice.
            // The fog colour is swapped for one the blend leaves neutral: grey where source times
            // destination is doubled, black otherwise.
            glGetFloatv(GL_FOG_COLOR, fogcolour);
            const GLfloat grey[4] = {0.5f, 0.5f, 0.5f, 1}, black[4] = {0, 0, 0, 1};
            glFogfv(GL_FOG_COLOR, (d.flags & DF_OVERBRIGHT) && (renderpath || combine) ? grey : black);
        }
        if(d.flags & DF_OVERBRIGHT)
        {
            if(renderpath)
            {
                // The sum comes to twice source times destination: 0.5 leaves the wall unchanged,
                // darker texels darken it and lighter ones brighten it.
                glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
                if(!overbrightshader)
                    overbrightshader = findshader("overbrightdecal");
                applyshader(overbrightshader);
            }
            else if(combine)
            {
                glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
                combinetexunit(0, "T , C @ Ca", nullptr);
            }
            else
                glBlendFunc(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA);
        }
        else
        {
            if(d.flags & DF_INVMOD)
                glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
            else if(d.flags & DF_ADDMOD)
                glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_COLOR);
            else
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            if(d.flags & DF_SATURATE)
            {
                if(renderpath)
                {
                    if(!saturateshader)
                        saturateshader = findshader("saturatedecal");
                    applyshader(saturateshader);
                }
                else if(combine)
                    combinetexunit(0, "C * T x 2", nullptr);
            }
            else
                applyshader(foggedshader);
        }
        // Catches up for sets made before the core texture was loaded.
        if(!d.texture)
            d.texture = findtexture(d.texturename, 3, true, true);
        glBindTexture(GL_TEXTURE_2D, d.texture ? d.texture->id : 0);
        glVertexPointer(3, GL_FLOAT, sizeof(partvert), &d.verts->x);
        glTexCoordPointer(2, GL_FLOAT, sizeof(partvert), &d.verts->u);
        glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(partvert), &d.verts->r);
        // A wrapped ring takes two draws, the tail first and then the start. No triangle is cut,
        // since both parts hold whole triangles.
        if(d.endvert < d.startvert)
        {
            glDrawArrays(GL_TRIANGLES, d.startvert, d.maxverts - d.startvert);
            glDrawArrays(GL_TRIANGLES, 0, d.endvert);
            extraarrayvertices += d.maxverts - d.startvert + d.endvert;
        }
        else
        {
            glDrawArrays(GL_TRIANGLES, d.startvert, d.endvert - d.startvert);
            extraarrayvertices += d.endvert - d.startvert;
        }
        // Restored before the next set, which reads the current fog colour as the one to return
        // to.
        if(fogged)
            glFogfv(GL_FOG_COLOR, fogcolour);
        if((d.flags & (DF_OVERBRIGHT | DF_SATURATE)) && !renderpath && combine)
            plaintexunit(0);
        if(intel_vertexarray_bug)
            glFlush();
    }
    if(started)
    {
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        disablepolyoffset(GL_POLYGON_OFFSET_FILL);
    }
}
