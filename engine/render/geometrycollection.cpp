// The geometry collection of the region being built: its batch table, its reset between regions and the t-joint list.
#include "engine/render/geometrycollection.h"

#include <cstring>

#include "engine/water/water.h"


geometrycollection collection;
dynarray<tjointrecord> tjoints;

// The empty collection's hash heads are -1 and its lowest sky z the largest
// int, from the program's start on.
static bool emptycollection()
{
    memset(collection.heads, 0xFF, sizeof(collection.heads));
    collection.lowestskyz = INT32_MAX;
    return true;
}
static bool collectionready = emptycollection();

bool batchkeyequal(const batchkey &a, const batchkey &b)
{
    return a.texture == b.texture && a.lightmapid == b.lightmapid && a.envmap == b.envmap && a.axis == b.axis && a.layer == b.layer &&
           a.alpha == b.alpha;
}

enum
{
    BATCHCHUNK = 64
};

batchentry *findbatchentry(const batchkey &key, bool create)
{
    uint32_t bucket = (uint32_t(key.texture) + uint32_t(key.lightmapid) * 9741u) & (BATCHBUCKETS - 1);
    for(batchentry *e = collection.buckets[bucket]; e; e = e->next)
        if(batchkeyequal(e->key, key))
            return e;
    if(!create)
        return nullptr;
    int chunk = collection.entriesused / BATCHCHUNK, slot = collection.entriesused % BATCHCHUNK;
    if(chunk >= collection.entrychunks.count)
    {
        batchentry *block = (batchentry *)memalloc(sizeof(batchentry) * BATCHCHUNK);
        memset((void *)block, 0, sizeof(batchentry) * BATCHCHUNK);
        dynarrayadd(collection.entrychunks, block);
    }
    batchentry *e = &collection.entrychunks[chunk][slot];
    collection.entriesused++;
    // a reused entry keeps its lists' storage
    e->key = key;
    e->unlit = 0;
    e->lists[0].count = 0;
    e->lists[1].count = 0;
    e->next = collection.buckets[bucket];
    collection.buckets[bucket] = e;
    return e;
}

void resetgeometrycollection()
{
    for(int i = 0; i < collection.vertices.count; i++)
    {
        // only the heads the stored vertices used need clearing
        const worldvertex &v = collection.vertices[i];
        uint32_t b[3];
        memcpy(b, v.pos, sizeof(b));
        uint32_t h = b[0] ^ b[1] ^ b[2];
        collection.heads[(h + (h >> 12)) & (VERTEXHASHHEADS - 1)] = -1;
    }
    collection.vertices.count = 0;
    collection.chains.count = 0;
    memset(collection.buckets, 0, sizeof(collection.buckets));
    collection.entriesused = 0;
    collection.batchkeys.count = 0;
    collection.grass.count = 0;
    collection.materialquads.count = 0;
    collection.mapmodels.count = 0;
    collection.borderskyindices.count = 0;
    collection.skyfaceindices.count = 0;
    collection.pendingworldindices = 0;
    collection.pendingskyindices = 0;
    collection.skyfacemask = 0;
    collection.lowestskyz = INT32_MAX;
    collection.skyarea = 0;
}

void freegeometrycollection()
{
    resetgeometrycollection();
    for(batchentry *block : collection.entrychunks)
    {
        for(int i = 0; i < BATCHCHUNK; i++)
        {
            dynarrayfree(block[i].lists[0]);
            dynarrayfree(block[i].lists[1]);
        }
        memfree(block);
    }
    dynarrayfree(collection.entrychunks);
    dynarrayfree(collection.vertices);
    dynarrayfree(collection.chains);
    dynarrayfree(collection.batchkeys);
    dynarrayfree(collection.grass);
    dynarrayfree(collection.materialquads);
    dynarrayfree(collection.mapmodels);
    dynarrayfree(collection.borderskyindices);
    dynarrayfree(collection.skyfaceindices);
}

void startshadowcasterbox(int x, int y, int z, int size)
{
    const int origin[3] = {x, y, z};
    for(int k = 0; k < 3; k++)
    {
        collection.castermin[k] = float(origin[k] + size);
        collection.castermax[k] = float(origin[k]);
    }
    collection.origin[0] = x;
    collection.origin[1] = y;
    collection.origin[2] = z;
    collection.size = size;
}
