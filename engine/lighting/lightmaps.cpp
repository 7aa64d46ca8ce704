// Lightmap pages, the checks of loaded lightmap data, the fix-ups of old maps' lightmaps and the light of entities.
#include <cstring>

#include "engine/lighting/lighting.h"
#include "engine/lighting/lighting_local.h"
#include "engine/script/console.h"
#include "engine/world/entities.h"

// ---- pages ----------------------------------------------------------------------

lightmappage *appendlightmappage()
{
    lightmappage *page = dynarrayaddzero(lightmappages);
    page->kind = LM_PLAIN;
    page->bpp = 3;
    page->unlitx = page->unlity = -1;
    page->gltex = -1;
    page->offsetx = page->offsety = -1;
    page->packing.w = page->packing.h = LM_PAGESIZE;
    page->packing.available = LM_PAGESIZE;
    return page;
}

void droplightmaps(bool workers)
{
    freelightmaptextures();
    freepackingtrees();
    for(lightmappage &page : lightmappages)
        memfree(page.pixels);
    dynarrayfree(lightmappages);
    clearlightmapreuse();
    droplightcache(-1);
    if(workers)
        freelightworkers();
}

// ---- checks of loaded lightmap data ---------------------------------------------------

// The kind words stay as stored, also for a bump colour page without its
// direction page or a pair whose alpha bits differ: a save must give them
// back, and the texture builder and the renderer leave such pages unpaired
// (no unlit search, ambient light). Only an unlit texel off the page,
// which the renderer would sample, is forgotten.
static int checkpages()
{
    int repairs = 0;
    for(lightmappage &page : lightmappages)
        if((page.unlitx != -1 || page.unlity != -1) &&
           (page.unlitx < 0 || page.unlitx >= LM_PAGESIZE || page.unlity < 0 || page.unlity >= LM_PAGESIZE))
        {
            page.unlitx = page.unlity = -1;
            repairs++;
        }
    return repairs;
}

static int checkfaces(cube *block)
{
    int repairs = 0;
    for(int i = 0; i < 8; i++)
    {
        cube *c = &block[i];
        if(c->children)
            repairs += checkfaces(c->children);
        cubeextra *ext = c->ext;
        if(!ext)
            continue;
        for(int f = 0; f < 6; f++)
        {
            facesurface &surf = ext->surfaces[f];
            // an id naming no page shows the ambient light; the vertices
            // stay, since merged and trimmed faces carry their shape in them
            for(int layer = 0; layer < 2; layer++)
                if(surf.lmid[layer] >= LM_FIRSTPAGEID && surf.lmid[layer] - LM_FIRSTPAGEID >= lightmappages.count)
                {
                    surf.lmid[layer] = 0;
                    repairs++;
                }
            int count = surfacevertexcount(surf);
            if(!count || surf.verts + count <= ext->vertexcapacity)
                continue;
            surf.lmid[0] = surf.lmid[1] = 0;
            surf.verts = 0;
            surf.numverts = SURFACE_TOP;
            repairs++;
        }
    }
    return repairs;
}

int checklightmaps(const char *mapname)
{
    int repairs = checkpages();
    if(octreeroot)
        repairs += checkfaces(octreeroot);
    if(repairs)
        consoleprinttype(CON_WARN, "warning: map %s holds damaged lightmap data (%d repairs)", mapname ? mapname : "", repairs);
    return repairs;
}

// ---- old maps -------------------------------------------------------------------------

void touchlmfaces()
{
    // maps older than version 26 need no change: the pass only looks up the
    // vslots of faces with page lightmaps
}

static bool samelightmapcoords(const facevertex &a, const facevertex &b)
{
    return a.u == b.u && a.v == b.v;
}

// Before version 32 a face whose visible part is one triangle was stored with
// four vertices; it becomes the triangle that is seen.
static void fixoldlmface(cube *cell, int orient, int x, int y, int z, int size)
{
    cubeextra *ext = cell->ext;
    facesurface &surf = ext->surfaces[orient];
    if((cell->merged & (1 << orient)) || (surf.numverts & 0x0F) != 4)
        return;
    if(surf.lmid[0] < LM_FIRSTPAGEID && surf.lmid[1] < LM_FIRSTPAGEID)
        return;
    bool second = (surf.numverts & 0x80) != 0;
    int total = second ? 8 : 4;
    if(surf.verts + total > ext->vertexcapacity)
        return;
    int vis = exposedtris(cell, orient, x, y, z, size, MAT_ALPHA, MAT_ALPHA);
    if(vis == 0 || vis == 3)
        return;
    facevertex *v = cubeextravertices(ext) + surf.verts;
    if(!samelightmapcoords(v[0], v[1]) && !samelightmapcoords(v[0], v[3]) && !samelightmapcoords(v[1], v[2]) &&
       !samelightmapcoords(v[3], v[2]))
        return;
    if(vis & 4)
    {
        facevertex old0 = v[0];
        for(int k = 0; k < 4; k++)
        {
            const facevertex &from = k < 3 ? v[k + 1] : old0;
            v[k].x = from.x;
            v[k].y = from.y;
            v[k].z = from.z;
        }
        if(second)
            for(int k = 0; k < 4; k++)
            {
                v[4 + k].x = v[k].x;
                v[4 + k].y = v[k].y;
                v[4 + k].z = v[k].z;
            }
    }
    surf.numverts = uint8_t((surf.numverts & 0xF0) | 3);
    facevertex old[8];
    memcpy(old, v, size_t(total) * sizeof(facevertex));
    if(vis & 2)
    {
        v[1] = old[2];
        v[2] = old[3];
        if(second)
        {
            v[3] = old[4];
            v[4] = old[6];
            v[5] = old[7];
        }
    }
    else if(second)
    {
        v[3] = old[4];
        v[4] = old[5];
        v[5] = old[6];
    }
}

static void fixoldlmcells(cube *block, int x, int y, int z, int size)
{
    for(int i = 0; i < 8; i++)
    {
        int co[3];
        childorigin(i, x, y, z, size, co);
        cube *c = &block[i];
        if(c->children)
            fixoldlmcells(c->children, co[0], co[1], co[2], size / 2);
        else if(c->ext)
            for(int o = 0; o < 6; o++)
                fixoldlmface(c, o, co[0], co[1], co[2], size);
    }
}

void fixoldlmcoords()
{
    fixoldlmcells(octreeroot, 0, 0, 0, mapsize / 2);
}
