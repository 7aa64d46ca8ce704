// Face surface records of octree cells: default surfaces, one face's vertex run among the others', all six at once, and clearing their lightmaps.
#include "engine/lighting/lighting.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include "engine/core/worktasks.h"

void defaultsurfaces(cube *cell)
{
    cubeextra *ext = growcubeextra(cell, 0, false);
    for(int i = 0; i < 6; i++)
        ext->surfaces[i] = DEFAULTSURFACE;
}

int surfacevertexcount(const facesurface &surface)
{
    int n = surface.numverts & 0x0F;
    return (surface.numverts & 0x80) ? 2 * n : n;
}

// Where one face's run lies; count 0 for none.
struct surfacerun
{
    int start, count;
};

void putsurface(cube *cell, int orient, const facesurface &surface, const facevertex *verts, int count)
{
    assert(count >= 0 && count <= 2 * SURFACE_COUNT);
    cubeextra *ext = cell->ext;
    if(!ext)
    {
        ext = growcubeextra(cell, count, true);
        ext->surfaces[orient] = surface;
        ext->surfaces[orient].verts = 0;
        if(verts && count)
            memcpy((void *)cubeextravertices(ext), verts, size_t(count) * sizeof(facevertex));
        return;
    }
    int capacity = ext->vertexcapacity;
    surfacerun runs[6];
    int nb = 0, na = 0, b = 0, c = capacity;
    for(int f = 0; f < 6; f++)
    {
        facesurface &s = ext->surfaces[f];
        runs[f] = {s.verts, f == orient ? 0 : surfacevertexcount(s)};
        // a run reaching past the records held is not the face's to keep
        if(runs[f].start + runs[f].count > capacity)
        {
            s.numverts &= uint8_t(~(SURFACE_COUNT | SURFACE_OWNBOTTOM));
            runs[f].count = 0;
        }
        if(!runs[f].count)
            continue;
        if(f < orient)
        {
            nb += runs[f].count;
            b = runs[f].start + runs[f].count;
        }
        else if(f > orient)
        {
            if(!na)
                c = runs[f].start;
            na += runs[f].count;
        }
    }
    int start = b;
    if(c - b < count)
    {
        int need = nb + count + na;
        // the old records, so that runs can be laid out anew in any order
        facevertex old[255];
        memcpy((void *)old, cubeextravertices(ext), size_t(capacity) * sizeof(facevertex));
        cubeextra *target = ext;
        if(capacity < need)
        {
            target = newcubeextra(ext, need);
            memcpy(target->surfaces, ext->surfaces, sizeof(target->surfaces));
        }
        facevertex *dst = cubeextravertices(target);
        bool packbelow = b != nb || target != ext, packabove = c < nb + count || target != ext;
        int at = 0;
        for(int f = 0; f < orient; f++)
        {
            if(!runs[f].count)
                continue;
            if(b != nb)
                target->surfaces[f].verts = uint8_t(at);
            if(packbelow)
                memcpy((void *)(dst + target->surfaces[f].verts), old + runs[f].start, size_t(runs[f].count) * sizeof(facevertex));
            at += runs[f].count;
        }
        if(packabove)
        {
            at = need;
            for(int f = 5; f > orient; f--)
            {
                if(!runs[f].count)
                    continue;
                at -= runs[f].count;
                target->surfaces[f].verts = uint8_t(at);
                memcpy((void *)(dst + at), old + runs[f].start, size_t(runs[f].count) * sizeof(facevertex));
            }
        }
        if(target != ext)
            setcubeextra(cell, target);
        ext = target;
        start = nb;
    }
    ext->surfaces[orient] = surface;
    ext->surfaces[orient].verts = uint8_t(start);
    if(verts && count)
        memcpy((void *)(cubeextravertices(ext) + start), verts, size_t(count) * sizeof(facevertex));
}

void putsurfaces(cube *cell, const facesurface *surfaces, const facevertex *verts, int count)
{
    cubeextra *ext = growcubeextra(cell, count, false);
    memcpy(ext->surfaces, surfaces, sizeof(ext->surfaces));
    if(count > 0)
        memcpy(cubeextravertices(ext), verts, size_t(count) * sizeof(facevertex));
}

// One cell's faces lose their lightmaps.
static void clearcelllightmaps(cube *c)
{
    cubeextra *ext = c->ext;
    if(!ext)
        return;
    for(int f = 0; f < 6; f++)
    {
        facesurface &surf = ext->surfaces[f];
        if(!surf.lmid[0] && !surf.lmid[1] && !(surf.numverts & ~SURFACE_TOP))
            continue;
        int count = surf.numverts & SURFACE_COUNT;
        surf.lmid[0] = surf.lmid[1] = 0;
        surf.numverts = uint8_t(count | SURFACE_TOP);
        if(!count)
            continue;
        // a merged polygon keeps its shape: only its lighting goes
        if((c->merged & (1 << f)) && surf.verts + count <= ext->vertexcapacity)
        {
            facevertex *v = cubeextravertices(ext) + surf.verts;
            for(int k = 0; k < count; k++)
                v[k].u = v[k].v = v[k].norm = 0;
        }
        else
            surf.numverts = SURFACE_TOP;
    }
}

void clearsurfacelightmaps(cube *block)
{
    for(int i = 0; i < 8; i++)
    {
        cube *c = &block[i];
        clearcelllightmaps(c);
        if(c->children)
            clearsurfacelightmaps(c->children);
    }
}

// The levels above the blocks cut at that depth are cleared here, the
// blocks gathered for the threads.
static void cutclearblocks(cube *block, int depth, dynarray<cube *> &blocks)
{
    for(int i = 0; i < 8; i++)
    {
        cube *c = &block[i];
        clearcelllightmaps(c);
        if(!c->children)
            continue;
        if(depth > 0)
            cutclearblocks(c->children, depth - 1, blocks);
        else
            dynarrayadd(blocks, c->children);
    }
}

static void clearblocktask(int index, int, void *data)
{
    clearsurfacelightmaps((*(dynarray<cube *> *)data)[index]);
}

void clearsurfacelightmaps(cube *block, int threads)
{
    if(threads < 2)
    {
        clearsurfacelightmaps(block);
        return;
    }
    // every cell's extension is its own, so the blocks clear in any order
    dynarray<cube *> blocks;
    cutclearblocks(block, 2, blocks);
    runworktasks(threads, blocks.count, clearblocktask, nullptr, &blocks, 0);
    dynarrayfree(blocks);
}
