// Vertex arrays for tests: empty arrays nested by hand, and reading an array's uploaded geometry.
#pragma once

#include <map>
#include <string>

#include "engine/render/vertexarray.h"
#include "engine/render/vertexbuffer.h"
#include "engine/water/water.h"
#include "engine/world/world.h"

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

// The cells' visibility bytes and arrays (by their index in worldvertexarrays), in walk order.
inline void gathercellarrays(const cube *block, const std::map<const vertexarray *, int> &index, std::string &out)
{
    for(int i = 0; i < 8; i++)
    {
        const cube *c = &block[i];
        out.push_back(char(c->vismask));
        const vertexarray *va = c->ext ? c->ext->vertexarray : nullptr;
        const int n = va ? index.at(va) : -1;
        out.append((const char *)&n, sizeof(n));
        if(c->children)
            gathercellarrays(c->children, index, out);
    }
}

// Everything a build leaves in the arrays, to compare builds byte for byte:
// in worldvertexarrays order each array's counts, boxes, batches, material
// quads, grass and mapmodel count, its parent, children and top-level
// place, which arrays share each buffer and where in it they lie, and its
// vertices and indices as uploaded (all of them in client memory, the
// opaque ones read back from buffer objects); then each cell's visibility
// byte and array.
inline std::string vertexarraystate()
{
    std::string out;
    auto put = [&out](const void *p, size_t n) { out.append((const char *)p, n); };
    std::map<const vertexarray *, int> index;
    for(int i = 0; i < worldvertexarrays.count; i++)
        index[worldvertexarrays[i]] = i;
    std::map<uint32_t, int> buffers[3];
    auto buffer = [&buffers](int kind, uint32_t id) {
        if(!id)
            return -1;
        auto at = buffers[kind].find(id);
        if(at != buffers[kind].end())
            return at->second;
        const int n = int(buffers[kind].size());
        buffers[kind][id] = n;
        return n;
    };
    for(const vertexarray *va : worldvertexarrays)
    {
        const int32_t fields[] = {va->parent ? index.at(va->parent) : -1, va->children.count, va->vertexoffset, va->minvertex, va->maxvertex,
                                  va->vertexcount, va->trianglecount, va->opaquebatches, va->blendtriangles, va->blendbatches,
                                  va->alphabacktriangles, va->alphabackbatches, va->alphafronttriangles, va->alphafrontbatches,
                                  va->texturemask, va->borderskyindexcount, va->skyindexcount, va->skyfacemask, va->lowestskyz,
                                  va->materialquadcount, va->size, va->mergeflags, va->mergelevel, va->mapmodels.count,
                                  va->grasstriangles.count, buffer(VBO_VERTICES, va->vertexbuffer), buffer(VBO_INDICES, va->indexbuffer),
                                  buffer(VBO_SKYINDICES, va->skybuffer), dynarrayfind(toplevelvas, (vertexarray *)va)};
        put(fields, sizeof(fields));
        put(&va->skyarea, sizeof(va->skyarea));
        put(va->origin, sizeof(va->origin));
        for(const int32_t *box : {va->geometrymin, va->geometrymax, va->castermin, va->castermax, va->materialmin, va->materialmax, va->bbmin, va->bbmax})
            put(box, sizeof(int32_t) * 3);
        for(const vertexarray *child : va->children)
            put(&index.at(child), sizeof(int));
        const int batches = va->opaquebatches + va->blendbatches + va->alphabackbatches + va->alphafrontbatches;
        put(va->texturebatches, sizeof(texturebatch) * size_t(batches));
        put(va->materialquads, sizeof(materialquad) * size_t(va->materialquadcount));
        put(va->grasstriangles.buf, sizeof(grasstriangle) * size_t(va->grasstriangles.count));
        if(va->vertexdata)
        {
            int indices = 0;
            for(int i = 0; i < batches; i++)
                indices += va->texturebatches[i].length[1];
            put(va->vertexdata + size_t(va->vertexoffset) * sizeof(worldvertex), sizeof(worldvertex) * size_t(va->vertexcount));
            if(va->indexbuffer)
                put((const void *)va->indexdata, sizeof(uint16_t) * size_t(indices));
            if(va->skybuffer)
                put((const void *)va->skyindexdata, sizeof(uint16_t) * size_t(va->borderskyindexcount + va->skyindexcount));
            continue;
        }
        uint16_t *indices = nullptr;
        uint8_t *vertices = nullptr;
        if(fetchvageometry(va, indices, vertices))
        {
            put(&va->indexdata, sizeof(va->indexdata));
            put(indices, sizeof(uint16_t) * 3 * size_t(va->trianglecount));
            put(vertices, sizeof(worldvertex) * size_t(va->vertexcount));
            memfree(indices);
            memfree(vertices);
        }
    }
    if(octreeroot)
        gathercellarrays(octreeroot, index, out);
    return out;
}
