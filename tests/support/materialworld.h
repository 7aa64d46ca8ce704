// Worlds of material cells for the water tests: setting single cells and reading back the surfaces the vertex-array builder made.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "engine/render/facemerges.h"
#include "engine/render/geometrycollection.h"
#include "engine/core/glcaps.h"
#include "engine/render/render.h"
#include "engine/render/vertexarray.h"
#include "engine/render/vertexbuffer.h"
#include "engine/water/water.h"
#include "tests/support/worldgen.h"

// A fresh world of that scale with every root cell empty.
inline void emptyworld(int scale)
{
    resetworld(scale);
    for(int i = 0; i < 8; i++)
        emptycube(&octreeroot[i]);
}

// Makes the cell of that origin and size a leaf (splitting or dropping
// children as needed), solid or empty, with the material.
inline cube *setmaterialcell(int x, int y, int z, int size, bool solid, uint16_t material)
{
    int32_t o[3], s = 0;
    cube *c = findcube(x, y, z, size, o, &s);
    EXPECT_EQ(s, size) << x << " " << y << " " << z;
    if(c->children)
    {
        freecubes(c->children);
        c->children = nullptr;
    }
    if(solid)
        solidcube(c);
    else
        emptycube(c);
    c->material = material;
    return c;
}

// Every surface of every vertex array, in array order.
inline std::vector<materialquad> allmaterialquads()
{
    std::vector<materialquad> out;
    for(const vertexarray *va : worldvertexarrays)
        for(int j = 0; j < va->materialquadcount; j++)
            out.push_back(va->materialquads[j]);
    return out;
}

// Builds the vertex arrays headless (no buffer objects) on a shader path.
inline void buildmaterialworld()
{
    glcaps.hasvbo = false;
    renderpath = 2;
    rebuildgeometry(false);
}

inline void freematerialworld()
{
    flushsharedbuffer(-1);
    freeallvertexarrays(octreeroot);
    for(dynarray<mergedfacerecord> &list : mergelists)
        dynarrayfree(list);
    freegeometrycollection();
}
