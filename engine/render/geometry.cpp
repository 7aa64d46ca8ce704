// Rebuilding the world's render geometry and the boxes of its vertex arrays.
#include "engine/render/render.h"

#include "engine/physics/physics.h"
#include "engine/render/vertexarray.h"
#include "engine/world/entities.h"
#include "engine/world/entlinks.h"

static dynent defaultcamera = {{0, 0, 0}, 0, 0, 0};
static dynent defaultplayer = {{0, 0, 0}, 0, 0, 0};
viewstate view = {&defaultcamera, &defaultplayer, {0, 0, 0}};

void rebuildgeometry(bool)
{
    // no vertex arrays are built from the octree yet; what a rebuild owes
    // the entities is that every one is linked again
    linkallents();
}

static void widenbox(int32_t *bbmin, int32_t *bbmax, const int32_t *lo, const int32_t *hi)
{
    for(int k = 0; k < 3; k++)
    {
        if(lo[k] < bbmin[k])
            bbmin[k] = lo[k];
        if(hi[k] > bbmax[k])
            bbmax[k] = hi[k];
    }
}

void recomputevaboxes(vertexarray *va, bool force)
{
    if(!va || (!force && va->bbmin[0] >= 0))
        return;
    int32_t bbmin[3] = {INT32_MAX, INT32_MAX, INT32_MAX}, bbmax[3] = {INT32_MIN, INT32_MIN, INT32_MIN};
    for(vertexarray *child : va->children)
    {
        recomputevaboxes(child, force);
        if(child->bbmin[0] >= 0 && child->bbmin[0] <= child->bbmax[0])
            widenbox(bbmin, bbmax, child->bbmin, child->bbmax);
    }
    for(const entlinkrecord *record : va->mapmodels)
        widenbox(bbmin, bbmax, record->bbmin, record->bbmax);
    if(bbmin[0] > bbmax[0])
    {
        // nothing inside: an empty box that no longer reads as stale
        for(int k = 0; k < 3; k++)
        {
            bbmin[k] = 0;
            bbmax[k] = -1;
        }
    }
    for(int k = 0; k < 3; k++)
    {
        va->bbmin[k] = bbmin[k];
        va->bbmax[k] = bbmax[k];
    }
}
