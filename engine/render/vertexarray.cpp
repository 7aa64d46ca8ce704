// Vertex arrays: creation, nesting and release.
#include "engine/render/vertexarray.h"

#include <cstring>

#include "base/memory.h"
#include "engine/script/ident.h"

dynarray<vertexarray *> worldvertexarrays;
dynarray<vertexarray *> toplevelvas;

// vertex-array build settings; their rebuild hooks come with the build
INTVARX(vacubesize, 0, 32, 128, 4096, nullptr);
INTVARP(filltjoints, 0, 1, 1);

static void removevertexarrayfrom(dynarray<vertexarray *> &list, const vertexarray *va)
{
    int i = dynarrayfind(list, (vertexarray *)va);
    if(i >= 0)
        dynarrayremove(list, i);
}

vertexarray *newvertexarray(vertexarray *parent)
{
    vertexarray *va = (vertexarray *)memalloc(sizeof(vertexarray));
    memset((void *)va, 0, sizeof(vertexarray));
    va->parent = parent;
    va->bbmin[0] = -1;
    va->frustumclass = 3;
    if(parent)
        dynarrayadd(parent->children, va);
    else
        dynarrayadd(toplevelvas, va);
    dynarrayadd(worldvertexarrays, va);
    return va;
}

void freevertexarray(vertexarray *va, bool relink)
{
    if(!va)
        return;
    removevertexarrayfrom(worldvertexarrays, va);
    removevertexarrayfrom(toplevelvas, va);
    vertexarray *parent = va->parent;
    if(relink && parent)
        removevertexarrayfrom(parent->children, va);
    for(int i = 0; i < va->children.count; i++)
    {
        vertexarray *child = va->children[i];
        child->parent = relink ? parent : nullptr;
        if(relink && parent)
            dynarrayadd(parent->children, child);
        else
            dynarrayadd(toplevelvas, child);
    }
    if(parent)
    {
        dynarrayput(parent->mapmodels, va->mapmodels.buf, va->mapmodels.count);
        if(va->mapmodels.count)
            parent->bbmin[0] = -1;
    }
    dynarrayfree(va->children);
    dynarrayfree(va->mapmodels);
    memfree(va);
}
