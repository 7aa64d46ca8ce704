// Rebuilding the world's render geometry from the octree, and the canonical face normals it groups by.
#include "engine/render/worldgeometry.h"

#include "engine/render/vertexarray.h"
#include "engine/shell/shell.h"
#include "engine/world/world.h"

// Frees the vertex arrays hung on the octree's cells and reduces integer normals to a common form;
// rebuildgeometry shows the caption and then has discardvertexarrays walk the cubes, eight to a
// block.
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

void rebuildgeometry(bool full)
{
    (void)full;
    drawprogress(0, "clearing vertex arrays...", nullptr, false);
    // parents go before their children, which freevertexarray then detaches
    discardvertexarrays(octreeroot);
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
    // The zero vector must leave here, because the halving loop below would never end on it.
    if(!smallest)
        return;
    // (6, -4, 2) becomes (3, -2, 1). (6, 4, 12) is not divisible by 4, so the loop below halves it
    // to (3, 2, 6). Signs are kept.
    if(normal[0] % smallest == 0 && normal[1] % smallest == 0 && normal[2] % smallest == 0)
        for(int k = 0; k < 3; k++)
            normal[k] /= smallest;
    while(!((normal[0] | normal[1] | normal[2]) & 1))
        for(int k = 0; k < 3; k++)
            normal[k] /= 2;
}
