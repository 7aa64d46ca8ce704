// Clearing the lightmaps of octree cells' face surfaces.
#include "engine/lighting/lighting.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include "engine/core/worktasks.h"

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
