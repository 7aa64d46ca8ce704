// Material surfaces of the vertex arrays: which faces of material cells show, collecting them, and sorting and merging them per region.
#include "engine/render/matsurfaces.h"

#include "base/memory.h"
#include "engine/render/render.h"
#include "engine/script/ident.h"
#include "engine/world/world.h"

// Turns the material bits of octree cells into drawable quads and reduces their number.
// addcubematsurfaces appends the quads of one cell's exposed faces to a list, and
// compactmatsurfaces then works on such a list in place, returning the new count. It sorts the
// list so that quads of the same material, direction and plane form runs, then merges each run,
// either into rectangles or, for liquid tops with vertwater on, into aligned squares through a
// temporary quadtree. Both settings are read during compaction, so their hooks rebuild the
// geometry to make a change show.
static void optmatschanged();
static void vertwaterchanged();

INTVARX(optmats, 0, 0, 1, 1, optmatschanged);
INTVARX(vertwater, IDF_PERSIST, 0, 1, 1, vertwaterchanged);

static void optmatschanged()
{
    rebuildgeometry(false);
}

static void vertwaterchanged()
{
    rebuildgeometry(false);
}

// ---- face visibility and collection ---------------------------------------------------

int visiblematerialface(const cube *cell, int orient, int x, int y, int z, int size, uint16_t mask)
{
    uint16_t g = uint16_t(cell->material & mask);
    if(!g)
        return 0;
    bool exposed = faceexposed(cell, orient, x, y, z, size, g, 0, mask);
    if(!exposed)
        return 0;
    switch(g)
    {
    case MAT_WATER:
    case MAT_LAVA:
        // the underside of a liquid is seen only while editing
        return orient == 4 ? 2 : 1;
    case MAT_GLASS:
        return 1;
    default:
        return 2;
    }
}

// Test mask and stored mask of each group, in build order.
static const uint16_t groupmasks[4][2] = {{MATF_VOLUME, 0x1F}, {MATF_CLIP, MATF_CLIP}, {MAT_DEATH, MAT_DEATH}, {MAT_ALPHA, MAT_ALPHA}};

// Adds at most one quad per face: the groups are tried in order and the first one that shows ends
// the search. A cell whose volume face is hidden can therefore still yield a clip, death or alpha
// quad.
void addcubematsurfaces(cube *cell, int x, int y, int z, int size, dynarray<materialquad> &quads)
{
    for(int orient = 0; orient < 6; orient++)
        for(const auto &group : groupmasks)
        {
            int vis = visiblematerialface(cell, orient, x, y, z, size, group[0]);
            if(!vis)
                continue;
            materialquad *q = dynarrayaddzero(quads);
            q->origin[0] = x;
            q->origin[1] = y;
            q->origin[2] = z;
            // Odd orientations are the far side of their axis, so the plane moves by the cell
            // size: orient 5 is the top and lies at z + size, orient 4 the bottom at z.
            if(orient & 1)
                q->origin[orient / 2] += size;
            q->rsize = q->csize = uint16_t(size);
            // The stored bits can be more than those tested, as the first group keeps 0x1F after
            // testing MATF_VOLUME. compactmatsurfaces compares the stored value, so quads
            // differing in the extra bits are not merged.
            q->material = uint16_t(cell->material & group[1]);
            q->orient = uint8_t(orient);
            q->flags = vis == 2 ? MATSURF_EDITONLY : 0;
            break;
        }
}

// ---- orders and the sort --------------------------------------------------------------

static inline int raxis(int orient)
{
    return (orient / 2 + 2) % 3;
}

static inline int caxis(int orient)
{
    return (orient / 2 + 1) % 3;
}

// Makes each mergeable run contiguous: material ascending, orientation descending, then position
// along the face's normal. compactmatsurfaces relies on this when it finds a run by comparing
// neighbours only.
bool matquadgrouporder(const materialquad &a, const materialquad &b)
{
    if(a.material != b.material)
        return a.material < b.material;
    if(a.orient != b.orient)
        return a.orient > b.orient;
    int d = a.orient / 2;
    return a.origin[d] < b.origin[d];
}

// Orders by the far edge along c, then by the start along r. mergematquadrun depends on both: the
// first lets its backward scan stop early, the second puts the neighbour along r right before the
// quad being merged.
bool matquadmergeorder(const materialquad &a, const materialquad &b)
{
    int c = caxis(a.orient), r = raxis(a.orient);
    int64_t aend = int64_t(a.origin[c]) + a.csize, bend = int64_t(b.origin[c]) + b.csize;
    if(aend != bend)
        return aend < bend;
    return a.origin[r] < b.origin[r];
}

typedef bool (*matquadorder)(const materialquad &, const materialquad &);

static void insertionsortmatquads(materialquad *first, materialquad *last, matquadorder order)
{
    for(materialquad *i = first + 1; i < last; i++)
    {
        materialquad v = *i;
        materialquad *j = i;
        for(; j > first && order(v, j[-1]); j--)
            *j = j[-1];
        *j = v;
    }
}

static inline void swapmatquads(materialquad &a, materialquad &b)
{
    materialquad t = a;
    a = b;
    b = t;
}

// Quicksort down to ten entries, then insertion sort. The order must be strict, returning false
// for equal quads, because the partition scans have no bounds check. Equal quads may change
// places.
void sortmatquads(materialquad *first, materialquad *last, matquadorder order)
{
    while(last - first > 10)
    {
        materialquad *mid = first + (last - first) / 2, *end = last - 1;
        // median of three into the middle slot, then hold it at the end
        if(order(*mid, *first))
            swapmatquads(*mid, *first);
        if(order(*end, *mid))
        {
            swapmatquads(*end, *mid);
            if(order(*mid, *first))
                swapmatquads(*mid, *first);
        }
        // A copy, since the swaps below may move the quad in the middle slot.
        materialquad pivot = *mid;
        materialquad *i = first, *j = end;
        for(;;)
        {
            // The median step left first <= pivot <= end, so both scans meet a stopper on their
            // first pass; later passes are stopped by the quads already swapped.
            while(order(*i, pivot))
                i++;
            while(order(pivot, *j))
                j--;
            if(i >= j)
                break;
            swapmatquads(*i, *j);
            i++;
            j--;
        }
        // [first, j] <= pivot <= [j + 1, last): recurse into the smaller part
        materialquad *split = j + 1;
        // Recursing into the smaller part and looping on the larger keeps the recursion depth
        // logarithmic even for badly split input.
        if(split - first < last - split)
        {
            sortmatquads(first, split, order);
            first = split;
        }
        else
        {
            sortmatquads(split, last, order);
            last = split;
        }
    }
    if(last - first > 1)
        insertionsortmatquads(first, last, order);
}

// ---- rectangle merge ------------------------------------------------------------------

// Merges the sorted run quads[0 .. n - 1] in place; the finished surfaces
// take the first entries. Sides stay within the 16-bit size fields.
static int mergematquadrun(materialquad *quads, int n)
{
    int outcount = 0;
    for(int k = 0; k < n; k++)
    {
        // out never reaches the surface being read, so m is safe to copy
        materialquad m = quads[k];
        int c = caxis(m.orient), r = raxis(m.orient);
        bool phase2done = false;
        for(;;)
        {
            bool merged = false;
            // Finished quads stay sorted by far edge, as merging never moves the far edge of m.
            // Once one ends before m begins, no earlier one can touch it.
            for(int j = outcount - 1; j >= 0 && quads[j].origin[c] + quads[j].csize >= m.origin[c]; j--)
            {
                const materialquad &p = quads[j];
                if(p.origin[c] + p.csize == m.origin[c] && p.origin[r] == m.origin[r] && p.rsize == m.rsize &&
                   int(p.csize) + m.csize <= 0xFFFF)
                {
                    m.origin[c] = p.origin[c];
                    m.csize = uint16_t(m.csize + p.csize);
                    // The absorbed quad may lie anywhere in the output, so the gap is closed while
                    // keeping the order the scan needs.
                    memmove((void *)&quads[j], (const void *)&quads[j + 1], sizeof(materialquad) * size_t(outcount - j - 1));
                    outcount--;
                    merged = true;
                    break;
                }
            }
            // Only the last finished quad can be the neighbour along r. After such a merge the
            // loop runs again, as the larger quad may now match another along c.
            if((merged || !phase2done) && outcount > 0)
            {
                const materialquad &q = quads[outcount - 1];
                if(q.origin[c] == m.origin[c] && q.csize == m.csize && q.origin[r] + q.rsize == m.origin[r] && int(q.rsize) + m.rsize <= 0xFFFF)
                {
                    m.origin[r] = q.origin[r];
                    m.rsize = uint16_t(m.rsize + q.rsize);
                    outcount--;
                    phase2done = true;
                    merged = true;
                }
            }
            if(!merged || !outcount)
                break;
        }
        quads[outcount++] = m;
    }
    return outcount;
}

// ---- liquid-top quadtree --------------------------------------------------------------

// Quadrant i is the upper half on y when bit 0 is set, on x when bit 1 is.
struct matquadtree
{
    int32_t y, x, size;
    uint32_t filled; // bit i: quadrant i covered; 15 the whole node
    matquadtree *children[4];
};

static matquadtree *newmatquadtree(int y, int x, int size)
{
    matquadtree *t = (matquadtree *)memalloc(sizeof(matquadtree));
    memset((void *)t, 0, sizeof(matquadtree));
    t->y = y;
    t->x = x;
    t->size = size;
    return t;
}

// Frees everything below t but not t itself, which the caller must free.
static void freematquadtree(matquadtree *t)
{
    for(matquadtree *&c : t->children)
        if(c)
        {
            freematquadtree(c);
            memfree(c);
            c = nullptr;
        }
}

// Marks an aligned square of side n as covered. n must be the node's size halved some number of
// times, otherwise the descent never meets it. In a node of size 16 at (0,0), a square at y = 8, x
// = 0 with n = 8 sets bit 1.
static void insertmatquadtree(matquadtree *t, int y, int x, int n)
{
    if(n == t->size)
    {
        t->filled = 15;
        return;
    }
    int h = t->size / 2;
    int i = (y >= t->y + h ? 1 : 0) | (x >= t->x + h ? 2 : 0);
    if(n == h)
    {
        t->filled |= 1u << i;
        return;
    }
    if(!t->children[i])
        t->children[i] = newmatquadtree(t->y + (i & 1 ? h : 0), t->x + (i & 2 ? h : 0), h);
    insertmatquadtree(t->children[i], y, x, n);
    // A child that has become full turns into a bit of its parent. As the check runs on the way
    // back up, a single insertion can collapse several levels.
    for(int j = 0; j < 4; j++)
        if(t->children[j] && t->children[j]->filled == 15)
        {
            freematquadtree(t->children[j]);
            memfree(t->children[j]);
            t->children[j] = nullptr;
            t->filled |= 1u << j;
        }
}

static void emitsquare(materialquad *out, int &count, const materialquad &proto, int y, int x, int size)
{
    materialquad &q = out[count++];
    // Plane height, material, orientation and flags come from the prototype, so a run must share
    // them; only x, y and the sizes are replaced.
    q = proto;
    q.origin[0] = x;
    q.origin[1] = y;
    q.rsize = q.csize = uint16_t(size);
}

// A full node gives one square; otherwise its covered quadrants come first, then the squares of
// its partly covered children.
static void emitmatquadtree(const matquadtree *t, materialquad *out, int &count, const materialquad &proto)
{
    if(t->filled == 15)
    {
        emitsquare(out, count, proto, t->y, t->x, t->size);
        return;
    }
    int h = t->size / 2;
    for(int i = 0; i < 4; i++)
        if(t->filled & (1u << i))
            emitsquare(out, count, proto, t->y + (i & 1 ? h : 0), t->x + (i & 2 ? h : 0), h);
    for(const matquadtree *c : t->children)
        if(c)
            emitmatquadtree(c, out, count, proto);
}

// Merges a run of liquid tops (aligned power-of-two squares) into aligned
// squares, written from quads[0]; returns their number (never more than n).
static int mergeliquidtops(materialquad *quads, int n)
{
    const int w = mapsize, h = mapsize / 2;
    // The top level is kept as four quadrants numbered like those of a node, with rootfilled in
    // the role of filled.
    matquadtree *roots[4] = {};
    uint32_t rootfilled = 0;
    for(int k = 0; k < n; k++)
    {
        const materialquad &s = quads[k];
        int y = s.origin[1], x = s.origin[0], size = s.rsize;
        if(size >= w)
        {
            rootfilled = 15;
            continue;
        }
        int i = (y >= h ? 1 : 0) | (x >= h ? 2 : 0);
        if(size == h)
        {
            rootfilled |= 1u << i;
            continue;
        }
        if(!roots[i])
            roots[i] = newmatquadtree(i & 1 ? h : 0, i & 2 ? h : 0, h);
        insertmatquadtree(roots[i], y, x, size);
        for(int j = 0; j < 4; j++)
            if(roots[j] && roots[j]->filled == 15)
            {
                freematquadtree(roots[j]);
                memfree(roots[j]);
                roots[j] = nullptr;
                rootfilled |= 1u << j;
            }
    }
    // Copied before writing starts, since the first square emitted overwrites quads[0]. By now
    // every input has been read into the trees.
    materialquad proto = quads[0];
    proto.skip = 0;
    int count = 0;
    // a whole world of 65536 does not fit the size fields: its four halves do
    if(rootfilled == 15 && w <= 0xFFFF)
        emitsquare(quads, count, proto, 0, 0, w);
    else
        for(int i = 0; i < 4; i++)
            if(rootfilled & (1u << i))
                emitsquare(quads, count, proto, i & 1 ? h : 0, i & 2 ? h : 0, h);
    for(matquadtree *&t : roots)
        if(t)
        {
            emitmatquadtree(t, quads, count, proto);
            freematquadtree(t);
            memfree(t);
            t = nullptr;
        }
    return count;
}

// ---- compaction ----------------------------------------------------------------------

int compactmatsurfaces(materialquad *quads, int count)
{
    if(count <= 0)
        return count < 0 ? 0 : count;
    // Done even with optmats off, so callers get the group order either way.
    sortmatquads(quads, quads + count, matquadgrouporder);
    if(!optmats)
        return count;
    int out = 0;
    for(int start = 0; start < count;)
    {
        // A reference into the array, used only until the run is moved; after that the slot may
        // hold another quad.
        const materialquad &head = quads[start];
        int d = head.orient / 2;
        int end = start + 1;
        while(end < count && quads[end].material == head.material && quads[end].orient == head.orient && quads[end].flags == head.flags &&
              quads[end].origin[d] == head.origin[d])
            end++;
        int n = end - start;
        int kind = head.material & MATF_VOLUME;
        if(head.orient == 5 && (kind == MAT_WATER || kind == MAT_LAVA) && vertwater)
        {
            // Fewer than four squares cannot fill a larger one, so the tree would change nothing.
            if(n < 4)
            {
                memmove((void *)&quads[out], (const void *)&quads[start], sizeof(materialquad) * size_t(n));
                out += n;
            }
            else
            {
                // the tree holds the run, so the squares may be written over
                // it once it is moved to the output position
                memmove((void *)&quads[out], (const void *)&quads[start], sizeof(materialquad) * size_t(n));
                out += mergeliquidtops(&quads[out], n);
            }
        }
        else
        {
            // out never exceeds start, because no merge returns more quads than it was given. The
            // move can overlap its source, hence memmove, but does not touch runs still to be
            // read.
            memmove((void *)&quads[out], (const void *)&quads[start], sizeof(materialquad) * size_t(n));
            sortmatquads(&quads[out], &quads[out + n], matquadmergeorder);
            out += mergematquadrun(&quads[out], n);
        }
        start = end;
    }
    return out;
}
