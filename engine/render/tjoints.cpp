// T-joint detection: collecting face edges on shared lines, sweeping each line and storing the t-joints with their cells.
#include "engine/render/tjoints.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "base/dynarray.h"
#include "engine/core/loading.h"
#include "engine/core/worktasks.h"
#include "engine/render/geometrycollection.h"
#include "engine/render/render.h"
#include "engine/render/worldvertex.h"
#include "engine/world/world.h"

// Sections: lines and their edges, collecting, sweeping, the threaded detection, the driver.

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
    int32_t line; // while collected for the threaded detection: the line's hash
    int32_t start;
    uint16_t length;
    uint8_t edge;
    uint8_t flags;
};

// The line table: open addressing, a power of two at least twice the
// number of lines; each slot holds its line's key, so that a look-up reads
// one slot and not the line as well.
struct lineslot
{
    int32_t key[6]; // direction, origin
    int32_t line;   // index + 1, 0 for an empty slot
};

// Lines, their table and their edges: the one of the detection on the main
// thread, or one per part of the threaded detection.
struct edgelineset
{
    dynarray<edgeline> lines;
    dynarray<lineslot> table;
    dynarray<lineedge> edges;
};

static edgelineset mainlines;

static void freeedgelineset(edgelineset &set)
{
    dynarrayfree(set.lines);
    dynarrayfree(set.table);
    dynarrayfree(set.edges);
}

void discardedgelines()
{
    freeedgelineset(mainlines);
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

static lineslot &findlineslot(dynarray<lineslot> &table, const int32_t *key, uint32_t hash)
{
    uint32_t mask = uint32_t(table.count - 1);
    for(uint32_t slot = hash & mask;; slot = (slot + 1) & mask)
    {
        lineslot &s = table.buf[slot];
        if(!s.line || !memcmp(s.key, key, sizeof(s.key)))
            return s;
    }
}

static void growlinetable(dynarray<lineslot> &table, int atleast = 0)
{
    dynarray<lineslot> old = table;
    int size = old.count ? 2 * old.count : 1024;
    while(size < atleast)
        size *= 2;
    table = dynarray<lineslot>();
    dynarraygrow(table, size);
    table.count = size;
    for(const lineslot &s : old)
        if(s.line)
            findlineslot(table, s.key, linehash(s.key)) = s;
    dynarrayfree(old);
}

static int edgeaxis(const int32_t *d)
{
    int32_t ad[3] = {abs(d[0]), abs(d[1]), abs(d[2])};
    if(ad[0] > ad[1] && ad[0] > ad[2])
        return 0;
    if(ad[1] >= ad[0] && ad[1] > ad[2])
        return 1;
    return 2;
}

// The line of that key (direction and origin), made when new.
static int32_t findedgeline(edgelineset &set, const int32_t *key, uint32_t hash)
{
    if(2 * (set.lines.count + 1) > set.table.count)
        growlinetable(set.table);
    lineslot &s = findlineslot(set.table, key, hash);
    if(!s.line)
    {
        memcpy(s.key, key, sizeof(s.key));
        edgeline line = {{key[0], key[1], key[2]}, {key[3], key[4], key[5]}, edgeaxis(key), 0, 0};
        dynarrayadd(set.lines, line);
        s.line = set.lines.count;
    }
    return s.line - 1;
}

// ---- collecting ----------------------------------------------------------------------------

// An edge with its line's key, as the threaded detection's walk collects it.
struct keyededge
{
    int32_t key[6];
    lineedge e;
};

// Where the walk puts the edges it finds: the main thread's line set, or
// (threaded) the task's list, with the line's hash in e.line.
struct edgesink
{
    dynarray<keyededge> *edges = nullptr;
    int blocks = 0; // walked, for the progress
};

// The edge from `from` to `to` on its line: false for one of no length.
static bool makefaceedge(cube *cell, int edgeid, const int32_t *from, const int32_t *to, int32_t *key, lineedge &e)
{
    int32_t d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    if(!d[0] && !d[1] && !d[2])
        return false;
    int a = edgeaxis(d);
    bool reversed = d[a] < 0;
    const int32_t *start = reversed ? to : from, *end = reversed ? from : to;
    if(reversed)
        for(int k = 0; k < 3; k++)
            d[k] = -d[k];
    canonicalintnormal(d);
    if(d[a] <= 0)
        return false;
    int32_t t0 = start[a] / d[a];
    for(int k = 0; k < 3; k++)
    {
        key[k] = d[k];
        key[3 + k] = start[k] - t0 * d[k];
    }
    e = {cell, 0, t0, uint16_t(end[a] / d[a] - t0), uint8_t(edgeid), uint8_t(EDGE_OPENSTART | EDGE_OPENEND | (reversed ? EDGE_REVERSED : 0))};
    return true;
}

static void emitfaceedge(edgesink *sink, cube *cell, int edgeid, const int32_t *from, const int32_t *to)
{
    keyededge k;
    if(!makefaceedge(cell, edgeid, from, to, k.key, k.e))
        return;
    uint32_t hash = linehash(k.key);
    if(sink)
    {
        k.e.line = int32_t(hash);
        dynarrayadd(*sink->edges, k);
        return;
    }
    k.e.line = findedgeline(mainlines, k.key, hash);
    dynarrayadd(mainlines.edges, k.e);
}

void addfaceedge(cube *cell, int edgeid, const int32_t *from, const int32_t *to)
{
    emitfaceedge(nullptr, cell, edgeid, from, to);
}

static bool runfits(const cubeextra *ext, const facesurface &s)
{
    int n = s.numverts & 0x0F;
    int total = (s.numverts & 0x80) ? 2 * n : n;
    return s.verts + total <= ext->vertexcapacity;
}

static void collectcelledges(edgesink *sink, cube *cell, int x, int y, int z, int size)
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
            emitfaceedge(sink, cell, face * 16 + k, corners[k], corners[(k + 1) % count]);
    }
}

void collectfaceedges(cube *cell, int x, int y, int z, int size)
{
    collectcelledges(nullptr, cell, x, y, z, size);
}

// Blocks the walks have visited, for the progress of the threaded detection:
// each task adds its count when it ends, as one shared counter bumped per
// block keeps its cache line moving between the cores.
static std::atomic<int> walkedblocks{0};

// The walk over a block of cells, counting it for the progress.
static void collectedgetree(edgesink *sink, cube *block, int x, int y, int z, int size)
{
    sink->blocks++;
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
            collectedgetree(sink, c->children, co[0], co[1], co[2], size / 2);
        else if(!isemptycube(c))
            collectcelledges(sink, c, co[0], co[1], co[2], size);
    }
    if(walkdepth >= 0)
        walkdepth--;
}

// ---- sweeping -------------------------------------------------------------------------------

// A t-joint found by the threaded detection, stored on its cell afterwards.
struct foundtjoint
{
    cube *cell;
    uint16_t offset;
    uint8_t edge;
    uint8_t reversed;
};

static void inserttjointrecord(cube *cell, int edge, int offset, bool reversed)
{
    tjointrecord r = {-1, uint16_t(edge), uint16_t(offset)};
    if(!cell->ext)
        growcubeextra(cell, 0, true);
    cubeextra *ext = cell->ext;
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

// Stores the t-joint on the edge's cell, or (threaded) keeps it in found.
static void addtjointrecord(const edgeline &line, const lineedge &e, int32_t parameter, dynarray<foundtjoint> *found)
{
    int a = line.axis;
    int offset = ((line.origin[a] + line.d[a] * parameter) & 0x7FFF) / line.d[a];
    bool reversed = (e.flags & EDGE_REVERSED) != 0;
    if(found)
    {
        foundtjoint t = {e.cell, uint16_t(offset), e.edge, uint8_t(reversed)};
        dynarrayadd(*found, t);
    }
    else
        inserttjointrecord(e.cell, e.edge, offset, reversed);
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

static void freescratch(linescratch &w)
{
    dynarrayfree(w.values);
    dynarrayfree(w.dupmaxend);
    dynarrayfree(w.groupfirst);
    dynarrayfree(w.grouplast);
    dynarrayfree(w.groupnext);
    dynarrayfree(w.endsat);
    dynarrayfree(w.order);
    dynarrayfree(w.active);
}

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
    int32_t *order = w.order.buf;
    const int kept = w.order.count;
    // most lines hold two or three edges: std::stable_sort would take a
    // buffer from the heap for each
    if(kept > 16)
    {
        std::stable_sort(order, order + kept, [edges](int32_t a, int32_t b) { return edges[a].start < edges[b].start; });
        return;
    }
    for(int i = 1; i < kept; i++)
    {
        const int32_t e = order[i];
        int j = i;
        for(; j > 0 && edges[order[j - 1]].start > edges[e].start; j--)
            order[j] = order[j - 1];
        order[j] = e;
    }
}

// settlelineedges for the most common line, two edges of some length at
// non-negative parameters: the first is kept as it is, the second equal to
// it makes it a duplicate and is dropped, or is kept, closed where the
// first ends or starts. False for any other pair.
static bool settletwoedges(linescratch &w, lineedge *edges)
{
    lineedge &a = edges[0], &b = edges[1];
    if(a.start < 0 || b.start < 0 || !a.length || !b.length)
        return false;
    w.order.count = 0;
    dynarraygrow(w.order, 2);
    a.flags |= EDGE_PRESENT;
    if(b.start == a.start && b.length == a.length)
    {
        a.flags |= EDGE_DUPLICATE;
        w.order.buf[w.order.count++] = 0;
        return true;
    }
    if(a.start + a.length == b.start)
        b.flags &= ~EDGE_OPENSTART;
    if(b.start + b.length == a.start)
        b.flags &= ~EDGE_OPENEND;
    b.flags |= EDGE_PRESENT;
    const bool swapped = b.start < a.start;
    w.order.buf[w.order.count++] = swapped ? 1 : 0;
    w.order.buf[w.order.count++] = swapped ? 0 : 1;
    return true;
}

static void sweepedgeline(const edgeline &line, const lineedge *edges, linescratch &w, dynarray<foundtjoint> *found)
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
                    addtjointrecord(line, s, p.start, found);
                if((p.flags & EDGE_OPENEND) && strictlyinside(s, p.start + p.length))
                    addtjointrecord(line, s, p.start + p.length, found);
            }
            if(!(p.flags & EDGE_DUPLICATE))
            {
                if((s.flags & EDGE_OPENSTART) && strictlyinside(p, s.start))
                    addtjointrecord(line, p, s.start, found);
                if((s.flags & EDGE_OPENEND) && strictlyinside(p, s.start + s.length))
                    addtjointrecord(line, p, s.start + s.length, found);
            }
            j++;
        }
        dynarrayadd(active, pi);
    }
}

// Sweeps every line of the set; its edges are taken (grouped by line).
static void sweepedgelineset(edgelineset &set, dynarray<foundtjoint> *found)
{
    // the edges grouped by line, each line's in walk order, side by side
    dynarray<lineedge> grouped;
    dynarraygrow(grouped, set.edges.count);
    grouped.count = set.edges.count;
    for(edgeline &line : set.lines)
        line.count = 0;
    for(const lineedge &e : set.edges)
        set.lines[e.line].count++;
    int at = 0;
    for(edgeline &line : set.lines)
    {
        line.first = at;
        at += line.count;
        line.count = 0;
    }
    for(const lineedge &e : set.edges)
    {
        edgeline &line = set.lines[e.line];
        grouped[line.first + line.count++] = e;
    }
    dynarrayfree(set.edges);
    linescratch w;
    for(const edgeline &line : set.lines)
    {
        // an edge alone on its line meets no other
        if(line.count < 2)
            continue;
        if(line.count != 2 || !settletwoedges(w, grouped.buf + line.first))
            settlelineedges(w, grouped.buf + line.first, line.count);
        sweepedgeline(line, grouped.buf + line.first, w, found);
    }
    dynarrayfree(grouped);
    freescratch(w);
}

void sweepedgelines()
{
    sweepedgelineset(mainlines, nullptr);
}

// ---- the runs of the last detection ----------------------------------------------------------

// Each cell holding records, with the first of its run: the records stay in
// tjoints, but freeallvertexarrays clears the cells' runs.
struct tjointhead
{
    cube *cell;
    int32_t first;
};

static dynarray<tjointhead> tjointheads;

uint32_t tjointcollections = 0;
bool reusetjoints = false;

void restoretjoints()
{
    for(const tjointhead &h : tjointheads)
        if(h.cell->ext)
            h.cell->ext->tjointindex = h.first;
}

// ---- the threaded detection -----------------------------------------------------------------
//
// The walk is cut into subtrees, walked by the tasks in any order, each
// leaving its edges in one list ordered by part (the high bits of the line's
// hash) and within a part by walk order; then each part, a task again, takes
// its slice of every task's list in walk order, so that every line meets its
// edges in the order of the walk on one thread, and sweeps its lines. The
// t-joints are stored on their cells at the end, part after part. A task's
// edges are one block, not a list per part: thousands of small lists cost
// more in allocation, and in freeing blocks of other threads, than the
// sweep itself.

enum
{
    TJOINTPARTS = 64,
    TJOINTTASKSPERTHREAD = 16
};

// A cell (or a block's eight with block set) that one task walks, with the
// blocks above it for the walk stack, and the edges the walk found.
struct edgetask
{
    cube *cell;
    int origin[3];
    int size;
    int depth;      // of the block holding the cell
    cube *path[32]; // the blocks from the root down to that block
    keyededge *edges;
    int32_t partstart[TJOINTPARTS + 1]; // part p's edges are partstart[p] .. partstart[p + 1] - 1
};

struct tjointrun
{
    dynarray<edgetask> tasks;
    // each worker's edges of its current task as the walk finds them
    dynarray<keyededge> *walked = nullptr;
    dynarray<foundtjoint> *found = nullptr;
};

static int edgepart(const keyededge &k)
{
    return int((uint32_t(k.e.line) >> 24) & (TJOINTPARTS - 1));
}

static void splitedgetasks(tjointrun &run, cube *block, const int *origin, int size, int depth, cube **path, int splitdepth)
{
    path[depth] = block;
    for(int i = 0; i < 8; i++)
    {
        cube *c = &block[i];
        int co[3];
        childorigin(i, origin[0], origin[1], origin[2], size, co);
        if(c->children && depth + 1 < splitdepth && depth + 1 < 31)
        {
            if(c->ext)
                c->ext->tjointindex = -1;
            splitedgetasks(run, c->children, co, size / 2, depth + 1, path, splitdepth);
            continue;
        }
        edgetask t = {c, {co[0], co[1], co[2]}, size, depth, {}, nullptr, {}};
        memcpy(t.path, path, sizeof(cube *) * size_t(depth + 1));
        dynarrayadd(run.tasks, t);
    }
}

static void collecttask(int index, int worker, void *data)
{
    tjointrun &run = *(tjointrun *)data;
    edgetask &t = run.tasks[index];
    // a copy of the worker's list: the workers' lists share cache lines,
    // which every edge added would move between the cores
    dynarray<keyededge> walked = run.walked[worker];
    walked.count = 0;
    edgesink sink;
    sink.edges = &walked;
    // this thread's own walk stack, holding the blocks above the cell
    for(int k = 0; k <= t.depth; k++)
        walkstack[k] = t.path[k];
    walkdepth = t.depth;
    cube *c = t.cell;
    if(c->ext)
        c->ext->tjointindex = -1;
    if(c->children)
        collectedgetree(&sink, c->children, t.origin[0], t.origin[1], t.origin[2], t.size / 2);
    else if(!isemptycube(c))
        collectcelledges(&sink, c, t.origin[0], t.origin[1], t.origin[2], t.size);
    walkdepth = -1;
    walkedblocks += sink.blocks;
    run.walked[worker] = walked;
    // by part, keeping the walk order within each
    memset(t.partstart, 0, sizeof(t.partstart));
    for(const keyededge &k : walked)
        t.partstart[edgepart(k) + 1]++;
    for(int p = 0; p < TJOINTPARTS; p++)
        t.partstart[p + 1] += t.partstart[p];
    if(!walked.count)
        return;
    int32_t at[TJOINTPARTS];
    memcpy(at, t.partstart, sizeof(at));
    t.edges = (keyededge *)memalloc(size_t(walked.count) * sizeof(keyededge));
    for(const keyededge &k : walked)
        t.edges[at[edgepart(k)]++] = k;
}

static void sweeptask(int part, int, void *data)
{
    tjointrun &run = *(tjointrun *)data;
    // the task's own, not in arrays by part, whose neighbours share cache lines
    edgelineset set;
    dynarray<foundtjoint> found;
    // sized once: growing by doubling zeroes and copies it over and over,
    // and the table holds fewer lines than half the edges
    // the slices were written on other cores, a few edges each: asked for
    // all at once, they arrive together rather than one miss after another
    int edgecount = 0;
    for(const edgetask &t : run.tasks)
    {
        const int n = t.partstart[part + 1] - t.partstart[part];
        const char *from = (const char *)(t.edges + t.partstart[part]);
        for(size_t at = 0; at < size_t(n) * sizeof(keyededge); at += 64)
            __builtin_prefetch(from + at);
        edgecount += n;
    }
    dynarraygrow(set.edges, edgecount);
    growlinetable(set.table, edgecount);
    for(const edgetask &t : run.tasks)
        for(int i = t.partstart[part], end = t.partstart[part + 1]; i < end; i++)
        {
            const keyededge &k = t.edges[i];
            lineedge e = k.e;
            e.line = findedgeline(set, k.key, uint32_t(k.e.line));
            dynarrayadd(set.edges, e);
        }
    sweepedgelineset(set, &found);
    freeedgelineset(set);
    run.found[part] = found;
}

static bool tjointprogress(void *)
{
    drawprogress(float(walkedblocks) / float(allocatedblocks > 0 ? allocatedblocks : 1), "fixing t-joints...", 0, false);
    return true;
}

static void collecttjointsthreaded(int threads)
{
    tjointrun run;
    // enough subtrees for every thread to take several
    int splitdepth = 1;
    for(int want = threads * TJOINTTASKSPERTHREAD, cells = 8; cells < want && splitdepth < mapscale; cells *= 8)
        splitdepth++;
    cube *path[32] = {};
    const int origin[3] = {0, 0, 0};
    splitedgetasks(run, octreeroot, origin, mapsize / 2, 0, path, splitdepth);
    run.walked = new dynarray<keyededge>[threads]();
    run.found = new dynarray<foundtjoint>[TJOINTPARTS]();
    walkedblocks = 0;
    runworktasks(threads, run.tasks.count, collecttask, tjointprogress, &run, 250);
    for(int w = 0; w < threads; w++)
        dynarrayfree(run.walked[w]);
    runworktasks(threads, TJOINTPARTS, sweeptask, tjointprogress, &run, 250);
    for(edgetask &t : run.tasks)
        memfree(t.edges);
    tjoints.count = 0;
    int found = 0;
    for(int part = 0; part < TJOINTPARTS; part++)
        found += run.found[part].count;
    dynarraygrow(tjoints, found);
    for(int part = 0; part < TJOINTPARTS; part++)
    {
        const dynarray<foundtjoint> &list = run.found[part];
        for(int i = 0; i < list.count; i++)
        {
            // the cells and their extras were last touched on other cores
            if(i + 8 < list.count)
                __builtin_prefetch(list[i + 8].cell);
            if(i + 4 < list.count && list[i + 4].cell->ext)
                __builtin_prefetch(list[i + 4].cell->ext);
            const foundtjoint &t = list[i];
            const bool first = !t.cell->ext || t.cell->ext->tjointindex < 0;
            inserttjointrecord(t.cell, t.edge, t.offset, t.reversed != 0);
            if(first && t.cell->ext->tjointindex >= 0)
                dynarrayadd(tjointheads, tjointhead{t.cell, 0});
        }
        dynarrayfree(run.found[part]);
    }
    for(tjointhead &h : tjointheads)
        h.first = h.cell->ext->tjointindex;
    delete[] run.found;
    delete[] run.walked;
    dynarrayfree(run.tasks);
}

// ---- the driver ---------------------------------------------------------------------------------

int32_t tjointthreads = 1;

void collecttjoints()
{
    tjointcollections++;
    tjointheads.count = 0;
    tjoints.count = 0;
    if(octreeroot)
        collecttjointsthreaded(tjointthreads > 1 ? tjointthreads : 1);
}
