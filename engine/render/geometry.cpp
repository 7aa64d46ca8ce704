// Rebuilding the world's render geometry, the boxes of its vertex arrays and the canonical face normals it groups by.
#include "engine/render/render.h"

#include "engine/physics/physics.h"
#include "engine/physics/raycast.h"
#include "engine/render/vertexarray.h"
#include "engine/shell/shell.h"
#include "engine/world/entities.h"
#include "engine/world/entlinks.h"

static void discardvertexarrays(cube *block)
{
    for(int i = 0; i < 8; i++)
    {
        cube *c = &block[i];
        if(c->ext && c->ext->vertexarray)
        {
            freevertexarray(c->ext->vertexarray, false);
            c->ext->vertexarray = nullptr;
        }
        if(c->children)
            discardvertexarrays(c->children);
    }
}

// The visibility byte of every non-empty leaf: the faces collision tests
// (collidable with area) and whether any face is drawn. Until the vertex
// arrays are built from the octree, the rebuild's walk does only this.
static void classifycells(cube *block, int x, int y, int z, int size)
{
    for(int i = 0; i < 8; i++)
    {
        int co[3];
        childorigin(i, x, y, z, size, co);
        cube *c = &block[i];
        if(c->children)
        {
            classifycells(c->children, co[0], co[1], co[2], size / 2);
            continue;
        }
        if(isemptycube(c))
            continue;
        int collide = 0, drawn = 0;
        for(int o = 0; o < 6; o++)
        {
            int e = faceexposure(c, o, co[0], co[1], co[2], size);
            if((e & 2) && facehasarea(c, o))
                collide |= 1 << o;
            if(e & 1)
                drawn |= 1 << o;
        }
        c->vismask = uint8_t(collide | (!drawn ? 0 : (drawn == collide ? 0x40 : 0x80)));
    }
}

void rebuildgeometry(bool)
{
    drawprogress(0, "clearing vertex arrays...", 0, false);
    // parents go before their children, which freevertexarray then detaches
    discardvertexarrays(octreeroot);
    // cells may have changed or moved in memory: no cached plane may survive
    resetclipcache();
    if(octreeroot)
        classifycells(octreeroot, 0, 0, 0, mapsize / 2);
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

static int32_t absvalue(int32_t v)
{
    return v < 0 ? -v : v;
}

void canonicalintnormal(int32_t *normal)
{
    int32_t smallest = 0;
    for(int k = 0; k < 3; k++)
    {
        int32_t a = absvalue(normal[k]);
        if(a && (!smallest || a < smallest))
            smallest = a;
    }
    if(!smallest)
        return;
    if(normal[0] % smallest == 0 && normal[1] % smallest == 0 && normal[2] % smallest == 0)
        for(int k = 0; k < 3; k++)
            normal[k] /= smallest;
    while(!((normal[0] | normal[1] | normal[2]) & 1))
        for(int k = 0; k < 3; k++)
            normal[k] /= 2;
}
