// T-joint detection: collecting face edges on shared lines, sweeping each line and storing the t-joints with their cells.
#include "engine/render/tjoints.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/dynarray.h"
#include "engine/render/geometrycollection.h"
#include "engine/render/render.h"
#include "engine/render/worldvertex.h"
#include "engine/shell/shell.h"
#include "engine/world/world.h"

// ---- lines and their edges (one detection) ------------------------------------------------
//
// The edges are first appended as they come, each naming its line; the
// sweep then takes the lines one at a time, puts each line's edges in start
// order and settles their flags as inserting them one by one in walk order
// into a sorted list would (a later edge sees only those before it), in
// O(n log n) per line instead of a walk of the list per insertion.

enum
{
    EDGE_OPENSTART = 1,
    EDGE_OPENEND = 2,
    EDGE_REVERSED = 4,
    EDGE_DUPLICATE = 8,
    EDGE_PRESENT = 16 // kept on its line (not dropped as lying within another)
};

struct edgeline
{
    int32_t d[3];
    int32_t origin[3];
    int32_t axis;
    int32_t first; // of its edges in the grouped order, during the sweep
    int32_t count;
};

struct lineedge
{
    cube *cell;
    int32_t line;
    int32_t start;
    uint16_t length;
    uint8_t edge;
    uint8_t flags;
};

static dynarray<edgeline> edgelines;
static dynarray<lineedge> lineedges;
static int32_t edgeblockcount = 0;

// The line table: open addressing, a power of two at least twice the
// number of lines; each slot holds its line's key, so that a look-up reads
// one slot and not the line as well.
struct lineslot
{
    int32_t key[6]; // direction, origin
    int32_t line;   // index + 1, 0 for an empty slot
};
static dynarray<lineslot> linetable;

void discardedgelines()
{
    dynarrayfree(edgelines);
    dynarrayfree(linetable);
    dynarrayfree(lineedges);
}

// Collinear face edges of a grid share most low bits of their directions
// and origins: each value is mixed in, so that lines spread over the table.
static uint32_t linehash(const int32_t *key)
{
    uint64_t h = 0x243F6A8885A308D3ull;
    for(int k = 0; k < 6; k++)
    {
        h ^= uint32_t(key[k]);
        h *= 0x9E3779B97F4A7C15ull;
        h ^= h >> 31;
    }
    h *= 0xBF58476D1CE4E5B9ull;
    return uint32_t(h >> 32);
}

static lineslot &findlineslot(const int32_t *key)
{
    uint32_t mask = uint32_t(linetable.count - 1);
    for(uint32_t slot = linehash(key) & mask;; slot = (slot + 1) & mask)
    {
        lineslot &s = linetable.buf[slot];
        if(!s.line || !memcmp(s.key, key, sizeof(s.key)))
            return s;
    }
}

static void growlinetable()
{
    dynarray<lineslot> old = linetable;
    int size = old.count ? 2 * old.count : 1024;
    linetable = dynarray<lineslot>();
    dynarraygrow(linetable, size);
    linetable.count = size;
    for(const lineslot &s : old)
        if(s.line)
            findlineslot(s.key) = s;
    dynarrayfree(old);
}

static int32_t findedgeline(const int32_t *d, const int32_t *origin, int axis)
{
    if(2 * (edgelines.count + 1) > linetable.count)
        growlinetable();
    const int32_t key[6] = {d[0], d[1], d[2], origin[0], origin[1], origin[2]};
    lineslot &s = findlineslot(key);
    if(!s.line)
    {
        memcpy(s.key, key, sizeof(key));
        edgeline line = {{d[0], d[1], d[2]}, {origin[0], origin[1], origin[2]}, axis, 0, 0};
        dynarrayadd(edgelines, line);
        s.line = edgelines.count;
    }
    return s.line - 1;
}

// ---- collecting ----------------------------------------------------------------------------

void addfaceedge(cube *cell, int edgeid, const int32_t *from, const int32_t *to)
{
    int32_t d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    if(!d[0] && !d[1] && !d[2])
        return;
    int32_t ad[3] = {abs(d[0]), abs(d[1]), abs(d[2])};
    int a = 2;
    if(ad[0] > ad[1] && ad[0] > ad[2])
        a = 0;
    else if(ad[1] >= ad[0] && ad[1] > ad[2])
        a = 1;
    bool reversed = d[a] < 0;
    const int32_t *start = reversed ? to : from, *end = reversed ? from : to;
    if(reversed)
        for(int k = 0; k < 3; k++)
            d[k] = -d[k];
    canonicalintnormal(d);
    if(d[a] <= 0)
        return;
    int32_t t0 = start[a] / d[a];
    int32_t origin[3] = {start[0] - t0 * d[0], start[1] - t0 * d[1], start[2] - t0 * d[2]};
    lineedge e = {cell, findedgeline(d, origin, a), t0, uint16_t(end[a] / d[a] - t0), uint8_t(edgeid),
                  uint8_t(EDGE_OPENSTART | EDGE_OPENEND | (reversed ? EDGE_REVERSED : 0))};
    dynarrayadd(lineedges, e);
}

static bool runfits(const cubeextra *ext, const facesurface &s)
{
    int n = s.numverts & 0x0F;
    int total = (s.numverts & 0x80) ? 2 * n : n;
    return s.verts + total <= ext->vertexcapacity;
}

void collectfaceedges(cube *cell, int x, int y, int z, int size)
{
    const int32_t origin[3] = {x, y, z};
    for(int face = 0; face < 6; face++)
    {
        int tris = exposedtris(cell, face, x, y, z, size, MAT_ALPHA, MAT_ALPHA);
        if(!tris)
            continue;
        int32_t corners[4][3];
        int count = 0;
        const cubeextra *ext = cell->ext;
        if(ext && (ext->surfaces[face].numverts & 0x0F) && runfits(ext, ext->surfaces[face]))
        {
            const facesurface &s = ext->surfaces[face];
            const facevertex *run = &cubeextravertices(ext)[s.verts];
            count = s.numverts & 0x0F;
            if(count > 4)
                count = 4;
            for(int i = 0; i < count; i++)
            {
                corners[i][0] = run[i].x + 8 * (x & ~0xFFF);
                corners[i][1] = run[i].y + 8 * (y & ~0xFFF);
                corners[i][2] = run[i].z + 8 * (z & ~0xFFF);
            }
        }
        else if(cell->merged & (1 << face))
            continue; // another cell's merged polygon covers it
        else
        {
            int c[4][3];
            facecorners(cell, face, c);
            int start = 0;
            if(tris & 4)
                start = 1;
            else if(!faceisflat(cell, face))
                start = quadconvexity(c[0], c[1], c[2], c[3]) < 0 ? 1 : 0;
            int order[4];
            order[count++] = start;
            if(tris & 1)
                order[count++] = (start + 1) & 3;
            order[count++] = (start + 2) & 3;
            if(tris & 2)
                order[count++] = (start + 3) & 3;
            for(int i = 0; i < count; i++)
                for(int k = 0; k < 3; k++)
                    corners[i][k] = c[order[i]][k] * size + 8 * origin[k];
        }
        for(int k = 0; k < count; k++)
            addfaceedge(cell, face * 16 + k, corners[k], corners[(k + 1) % count]);
    }
}

static void collectedgetree(cube *block, int x, int y, int z, int size)
{
    if(edgeblockcount++ % 4096 == 0)
        drawprogress(float(edgeblockcount) / float(allocatedblocks > 0 ? allocatedblocks : 1), "fixing t-joints...", 0, false);
    if(walkdepth + 1 < 32)
        walkstack[++walkdepth] = block;
    for(int i = 0; i < 8; i++)
    {
        cube *c = &block[i];
        int co[3];
        childorigin(i, x, y, z, size, co);
        if(c->ext)
            c->ext->tjointindex = -1;
        if(c->children)
            collectedgetree(c->children, co[0], co[1], co[2], size / 2);
        else if(!isemptycube(c))
            collectfaceedges(c, co[0], co[1], co[2], size);
    }
    if(walkdepth >= 0)
        walkdepth--;
}

// ---- sweeping -------------------------------------------------------------------------------

static void addtjointrecord(const edgeline &line, const lineedge &e, int32_t parameter)
{
    int a = line.axis;
    tjointrecord r = {-1, e.edge, uint16_t(((line.origin[a] + line.d[a] * parameter) & 0x7FFF) / line.d[a])};
    cube *cell = e.cell;
    if(!cell->ext)
        growcubeextra(cell, 0, true);
    cubeextra *ext = cell->ext;
    bool reversed = (e.flags & EDGE_REVERSED) != 0;
    int prev = -1, cur = ext->tjointindex;
    while(cur >= 0)
    {
        const tjointrecord &t = tjoints[cur];
        if(t.edge > r.edge)
            break;
        // two edges ending at one point would split the face there twice,
        // which draws a triangle without area
        if(t.edge == r.edge && t.offset == r.offset)
            return;
        if(t.edge == r.edge && (reversed ? t.offset < r.offset : t.offset > r.offset))
            break;
        prev = cur;
        cur = t.next;
    }
    r.next = cur;
    int index = tjoints.count;
    dynarrayadd(tjoints, r);
    if(prev < 0)
        ext->tjointindex = index;
    else
        tjoints[prev].next = index;
}

static bool strictlyinside(const lineedge &e, int32_t p)
{
    return p > e.start && p < e.start + e.length;
}

// Reused from line to line.
struct linescratch
{
    dynarray<int32_t> values;    // the line's distinct start and end parameters, sorted
    dynarray<int32_t> dupmaxend; // Fenwick tree: largest end of a duplicate by start, -1 none
    dynarray<int32_t> groupfirst, grouplast; // present edges by start, in insertion order
    dynarray<int32_t> groupnext;
    dynarray<uint8_t> endsat; // a present edge ends at this value
    dynarray<int32_t> order;  // present edges by (start, insertion)
    dynarray<int32_t> active;
};

static int valueindex(const linescratch &w, int32_t v)
{
    const int32_t *at = std::lower_bound(w.values.buf, w.values.buf + w.values.count, v);
    return int(at - w.values.buf);
}

static int32_t largestdupend(const linescratch &w, int below)
{
    int32_t best = -1;
    for(int i = below; i > 0; i -= i & -i)
        best = std::max(best, w.dupmaxend.buf[i - 1]);
    return best;
}

static void adddupend(linescratch &w, int at, int32_t end)
{
    for(int i = at + 1; i <= w.values.count; i += i & -i)
        w.dupmaxend.buf[i - 1] = std::max(w.dupmaxend.buf[i - 1], end);
}

static void resetscratch(dynarray<int32_t> &a, int n, int32_t value)
{
    a.count = 0;
    dynarraygrow(a, n);
    a.count = n;
    for(int i = 0; i < n; i++)
        a.buf[i] = value;
}

// Settles the flags of a line's edges (given in walk order) as inserting
// them one by one into the line's list sorted by start would: an edge
// equal to a kept one marks that one duplicate and is dropped, and so is
// one lying within a duplicate met first in the list (start order, then
// insertion order); a kept edge's start is closed by an edge already there
// ending at it, its end by one already there starting at it. Leaves the
// kept edges in list order in w.order.
static void settlelineedges(linescratch &w, lineedge *edges, int n)
{
    w.values.count = 0;
    dynarraygrow(w.values, 2 * n);
    for(int i = 0; i < n; i++)
    {
        const lineedge &e = edges[i];
        w.values.buf[w.values.count++] = e.start;
        w.values.buf[w.values.count++] = e.start + e.length;
    }
    std::sort(w.values.buf, w.values.buf + w.values.count);
    w.values.count = int(std::unique(w.values.buf, w.values.buf + w.values.count) - w.values.buf);
    const int m = w.values.count;
    resetscratch(w.dupmaxend, m, -1);
    resetscratch(w.groupfirst, m, -1);
    resetscratch(w.grouplast, m, -1);
    resetscratch(w.groupnext, n, -1);
    w.endsat.count = 0;
    dynarraygrow(w.endsat, m);
    w.endsat.count = m;
    memset(w.endsat.buf, 0, size_t(m));
    w.order.count = 0;
    for(int i = 0; i < n; i++)
    {
        lineedge &e = edges[i];
        const int32_t end = e.start + e.length;
        const int s = valueindex(w, e.start), t = valueindex(w, end);
        // a duplicate starting earlier comes first in the list
        bool dropped = largestdupend(w, s) >= end;
        for(int g = w.groupfirst[s]; !dropped && g >= 0; g = w.groupnext[g])
        {
            lineedge &other = edges[g];
            if(other.flags & EDGE_DUPLICATE)
                dropped = end <= other.start + other.length;
            else if(other.length == e.length)
            {
                other.flags |= EDGE_DUPLICATE;
                adddupend(w, s, end);
                dropped = true;
            }
        }
        if(dropped)
            continue;
        if(w.endsat[s])
            e.flags &= ~EDGE_OPENSTART;
        // those starting at its end lie after it in the list, unless it has
        // no length (a wrapped 16-bit one), when they lie before it
        if(t != s && w.groupfirst[t] >= 0)
            e.flags &= ~EDGE_OPENEND;
        e.flags |= EDGE_PRESENT;
        if(w.grouplast[s] >= 0)
            w.groupnext[w.grouplast[s]] = i;
        else
            w.groupfirst[s] = i;
        w.grouplast[s] = i;
        w.endsat[t] = 1;
    }
    for(int i = 0; i < n; i++)
        if(edges[i].flags & EDGE_PRESENT)
            dynarrayadd(w.order, i);
    std::stable_sort(w.order.buf, w.order.buf + w.order.count, [edges](int32_t a, int32_t b) { return edges[a].start < edges[b].start; });
}

static void sweepedgeline(const edgeline &line, const lineedge *edges, linescratch &w)
{
    dynarray<int32_t> &active = w.active;
    active.count = 0;
    for(int32_t pi : w.order)
    {
        const lineedge &p = edges[pi];
        for(int j = 0; j < active.count;)
        {
            const lineedge &s = edges[active[j]];
            if(s.start + s.length <= p.start)
            {
                dynarrayremove(active, j);
                continue;
            }
            if(!(s.flags & EDGE_DUPLICATE))
            {
                if((p.flags & EDGE_OPENSTART) && strictlyinside(s, p.start))
                    addtjointrecord(line, s, p.start);
                if((p.flags & EDGE_OPENEND) && strictlyinside(s, p.start + p.length))
                    addtjointrecord(line, s, p.start + p.length);
            }
            if(!(p.flags & EDGE_DUPLICATE))
            {
                if((s.flags & EDGE_OPENSTART) && strictlyinside(p, s.start))
                    addtjointrecord(line, p, s.start);
                if((s.flags & EDGE_OPENEND) && strictlyinside(p, s.start + s.length))
                    addtjointrecord(line, p, s.start + s.length);
            }
            j++;
        }
        dynarrayadd(active, pi);
    }
}

void sweepedgelines()
{
    // the edges grouped by line, each line's in walk order, side by side
    dynarray<lineedge> grouped;
    dynarraygrow(grouped, lineedges.count);
    grouped.count = lineedges.count;
    for(edgeline &line : edgelines)
        line.count = 0;
    for(const lineedge &e : lineedges)
        edgelines[e.line].count++;
    int at = 0;
    for(edgeline &line : edgelines)
    {
        line.first = at;
        at += line.count;
        line.count = 0;
    }
    for(const lineedge &e : lineedges)
    {
        edgeline &line = edgelines[e.line];
        grouped[line.first + line.count++] = e;
    }
    dynarrayfree(lineedges);
    linescratch w;
    for(const edgeline &line : edgelines)
    {
        settlelineedges(w, grouped.buf + line.first, line.count);
        sweepedgeline(line, grouped.buf + line.first, w);
    }
    dynarrayfree(grouped);
    dynarrayfree(w.values);
    dynarrayfree(w.dupmaxend);
    dynarrayfree(w.groupfirst);
    dynarrayfree(w.grouplast);
    dynarrayfree(w.groupnext);
    dynarrayfree(w.endsat);
    dynarrayfree(w.order);
    dynarrayfree(w.active);
}

// ---- the driver ---------------------------------------------------------------------------------

void collecttjoints()
{
    edgeblockcount = 0;
    if(octreeroot)
        collectedgetree(octreeroot, 0, 0, 0, mapsize / 2);
    tjoints.count = 0;
    sweepedgelines();
    discardedgelines();
}
