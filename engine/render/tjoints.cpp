// T-joint detection: collecting face edges on shared lines, sweeping each line and storing the t-joints with their cells.
#include "engine/render/tjoints.h"

#include <cstdlib>

#include "base/dynarray.h"
#include "engine/render/geometrycollection.h"
#include "engine/render/render.h"
#include "engine/render/worldvertex.h"
#include "engine/shell/shell.h"
#include "engine/world/world.h"

// ---- lines and their edges (one detection) ------------------------------------------------

enum
{
    LINEBUCKETS = 8192,
    LINECHUNK = 64
};

enum
{
    EDGE_OPENSTART = 1,
    EDGE_OPENEND = 2,
    EDGE_REVERSED = 4,
    EDGE_DUPLICATE = 8
};

struct edgeline
{
    int32_t d[3];
    int32_t origin[3];
    int32_t axis;
    int32_t first;
    edgeline *next;
};

struct lineedge
{
    cube *cell;
    int32_t next;
    int32_t start;
    uint16_t length;
    uint8_t edge;
    uint8_t flags;
};

static edgeline *linebuckets[LINEBUCKETS];
static dynarray<edgeline *> linechunks;
static int32_t linesused = 0; // in the last chunk
static dynarray<lineedge> lineedges;
static int32_t edgeblockcount = 0;

static edgeline *newedgeline()
{
    if(!linechunks.count || linesused >= LINECHUNK)
    {
        dynarrayadd(linechunks, new edgeline[LINECHUNK]);
        linesused = 0;
    }
    return &linechunks.last()[linesused++];
}

void discardedgelines()
{
    for(edgeline *chunk : linechunks)
        delete[] chunk;
    dynarrayfree(linechunks);
    linesused = 0;
    for(edgeline *&b : linebuckets)
        b = nullptr;
    dynarrayfree(lineedges);
}

// ---- collecting ----------------------------------------------------------------------------

static void insertlineedge(edgeline *line, lineedge e)
{
    int prev = -1, cur = line->first;
    while(cur >= 0)
    {
        lineedge &s = lineedges[cur];
        if(s.flags & EDGE_DUPLICATE)
        {
            if(e.start < s.start)
                break;
            if(e.start + e.length <= s.start + s.length)
                return; // within a shared edge: nothing new
        }
        else
        {
            if(e.start == s.start && e.length == s.length)
            {
                s.flags |= EDGE_DUPLICATE;
                return;
            }
            if(e.start < s.start)
                break;
        }
        if(s.start + s.length == e.start)
            e.flags &= ~EDGE_OPENSTART;
        prev = cur;
        cur = s.next;
    }
    for(int j = cur; j >= 0; j = lineedges[j].next)
        if(lineedges[j].start == e.start + e.length)
        {
            e.flags &= ~EDGE_OPENEND;
            break;
        }
    e.next = cur;
    int index = lineedges.count;
    dynarrayadd(lineedges, e);
    if(prev < 0)
        line->first = index;
    else
        lineedges[prev].next = index;
}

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
    lineedge e = {cell, -1, t0, uint16_t(end[a] / d[a] - t0), uint8_t(edgeid), uint8_t(EDGE_OPENSTART | EDGE_OPENEND | (reversed ? EDGE_REVERSED : 0))};

    uint32_t h = uint32_t(d[0] ^ d[1] ^ d[2] ^ origin[0] ^ origin[1] ^ origin[2]) & (LINEBUCKETS - 1);
    for(edgeline *line = linebuckets[h]; line; line = line->next)
        if(line->d[0] == d[0] && line->d[1] == d[1] && line->d[2] == d[2] && line->origin[0] == origin[0] && line->origin[1] == origin[1] &&
           line->origin[2] == origin[2])
        {
            insertlineedge(line, e);
            return;
        }
    edgeline *line = newedgeline();
    for(int k = 0; k < 3; k++)
    {
        line->d[k] = d[k];
        line->origin[k] = origin[k];
    }
    line->axis = a;
    line->first = lineedges.count;
    line->next = linebuckets[h];
    linebuckets[h] = line;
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

static void sweepedgeline(const edgeline &line, dynarray<int32_t> &active)
{
    active.count = 0;
    for(int pi = line.first; pi >= 0; pi = lineedges[pi].next)
    {
        const lineedge &p = lineedges[pi];
        for(int j = 0; j < active.count;)
        {
            const lineedge &s = lineedges[active[j]];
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
    dynarray<int32_t> active;
    for(edgeline *line : linebuckets)
        for(; line; line = line->next)
            sweepedgeline(*line, active);
    dynarrayfree(active);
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
