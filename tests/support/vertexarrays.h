// Vertex arrays for tests: empty arrays nested by hand, and reading an array's uploaded geometry.
#pragma once

#include "engine/render/vertexarray.h"

// An array made from the (empty) geometry collection, nested in parent when
// given; it is in worldvertexarrays like every array.
inline vertexarray *nestedvertexarray(vertexarray *parent, int size = 0)
{
    vertexarray *va = newvertexarray(0, 0, 0, size);
    va->parent = parent;
    if(parent)
        dynarrayadd(parent->children, va);
    return va;
}
