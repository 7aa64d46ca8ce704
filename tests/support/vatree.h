// Trees of bare vertex arrays for tests and benchmarks of the visibility walk: records with a cube and a box, linked into the world's lists without any geometry build.
#pragma once

#include <cstring>
#include <vector>

#include "base/dynarray.h"
#include "base/memory.h"
#include "engine/render/vertexarray.h"

// The arrays made, in order; parents come before their children.
struct vatree
{
    std::vector<vertexarray *> arrays;

    // An array over the cube origin..origin+size whose combined box is that
    // cube with the given height, a child of parent or top level, appended to
    // the list of all arrays. Its class starts at 3 (outside), as a built one.
    vertexarray *add(vertexarray *parent, int x, int y, int z, int size, int batches = 1, int height = -1)
    {
        vertexarray *va = (vertexarray *)memalloc(sizeof(vertexarray));
        memset((void *)va, 0, sizeof(vertexarray));
        va->parent = parent;
        const int32_t origin[3] = {x, y, z};
        for(int k = 0; k < 3; k++)
        {
            va->origin[k] = origin[k];
            va->bbmin[k] = origin[k];
            va->bbmax[k] = origin[k] + (k == 2 && height >= 0 ? height : size);
        }
        va->size = size;
        va->opaquebatches = batches;
        va->frustumclass = 3;
        dynarrayadd(parent ? parent->children : toplevelvas, va);
        dynarrayadd(worldvertexarrays, va);
        arrays.push_back(va);
        return va;
    }

    ~vatree()
    {
        for(vertexarray *va : arrays)
        {
            int i = dynarrayfind(worldvertexarrays, va);
            if(i >= 0)
                dynarrayremove(worldvertexarrays, i);
            i = dynarrayfind(toplevelvas, va);
            if(i >= 0)
                dynarrayremove(toplevelvas, i);
        }
        for(vertexarray *va : arrays)
        {
            dynarrayfree(va->children);
            memfree(va);
        }
    }
};
