// Merged faces, world-border sky and region boxes as the region walk collects them (the least: merged polygons and the border sky are not drawn yet).
#include "engine/render/facemerges.h"

#include "engine/render/geometrycollection.h"
#include "engine/texture/slots.h"
#include "engine/world/world.h"

dynarray<mergedfacerecord> mergelists[MERGELEVELS];
int32_t walkmergelevel = -1, walkmergeflags = 0;

int collectcellmerges(cube *, const int *, int, int)
{
    // merged polygons stay in their cells and are not collected yet
    return -1;
}

int collecttreemerges(cube *, const int *, int, int, int)
{
    return -1;
}

void emitlevelmerges(int level, const int *origin)
{
    if(level < 0 || level >= MERGELEVELS)
        return;
    dynarray<mergedfacerecord> &list = mergelists[level];
    const int block[3] = {origin[0] & ~0xFFF, origin[1] & ~0xFFF, origin[2] & ~0xFFF};
    for(const mergedfacerecord &r : list)
    {
        int count = r.flags & 0x0F;
        if(!r.run || !count)
            continue;
        float positions[15][3];
        for(int j = 0; j < count; j++)
        {
            positions[j][0] = block[0] + r.run[j].x / 8.0f;
            positions[j][1] = block[1] + r.run[j].y / 8.0f;
            positions[j][2] = block[2] + r.run[j].z / 8.0f;
        }
        const vslot *vs = getvslot(r.texture, true);
        emitfacelayer(vs, r.orient, positions, 0, r.texture, r.lightmapid, r.run, count, r.tjoint, r.envmap, 0, (r.material & MAT_ALPHA) != 0,
                      r.flags & 0x60);
        walkmergeflags |= 4;
    }
    list.count = 0;
}

void collectborderskyrects(cube *, const int *, int)
{
    // the world-border sky is not drawn yet
}

void emitborderskyrects()
{
}

int openborderfaces(cube *, const int *, int)
{
    return 0;
}

void materialsurfacebox(int32_t *boxmin, int32_t *boxmax)
{
    // no material surfaces are collected: the empty box
    for(int k = 0; k < 3; k++)
    {
        boxmin[k] = INT32_MAX;
        boxmax[k] = INT32_MIN;
    }
}
