// The geometry collection of the region being built: its batch table, its reset between regions and the t-joint list.
#include "engine/render/geometrycollection.h"

#include <cstring>

#include "engine/texture/slots.h"

// Keeps one collection per thread, so threads can gather regions without sharing batch tables or
// vertex hashes; tjoints is the one list here that is common to them. A thread must prepare its
// collection before adding to it, because zeroed hash heads would read as vertex 0 rather than as
// empty. Batch entries live in blocks that outlast a reset, which only rewinds the counters and
// unhooks the buckets.
__thread geometrycollection regioncollection = {};
dynarray<tjointrecord> tjoints;

void preparegeometrycollection(bool onworker)
{
    // The heads are filled once per thread; later calls only set the two flags below. The region
    // reset leaves unloadedslot alone, so a mark lasts until the next prepare.
    if(!regioncollection.prepared)
    {
        // the empty collection's hash heads are -1 and its lowest sky z the largest int
        memset(regioncollection.heads, 0xFF, sizeof(regioncollection.heads));
        regioncollection.lowestskyz = INT32_MAX;
        regioncollection.prepared = true;
    }
    regioncollection.onworker = onworker;
    regioncollection.unloadedslot = false;
}

// The main thread's collection is ready from the program's start on.
static bool emptycollection()
{
    preparegeometrycollection(false);
    return true;
}
static bool collectionready = emptycollection();

vslot *facevslot(int number)
{
    if(!regioncollection.onworker)
        return getvslot(number, true);
    vslot *v = getvslot(number, false);
    if(!v->linked)
        regioncollection.unloadedslot = true;
    return v;
}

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
    // Only texture and lightmapid are hashed: 5 and 6 give 58451, and masking with 1023 leaves
    // bucket 83. Keys differing in other fields share a bucket and are told apart by
    // batchkeyequal.
    uint32_t bucket = (uint32_t(key.texture) + uint32_t(key.lightmapid) * 9741u) & (BATCHBUCKETS - 1);
    for(batchentry *e = regioncollection.buckets[bucket]; e; e = e->next)
        if(batchkeyequal(e->key, key))
            return e;
    if(!create)
        return nullptr;
    // With 130 entries used, the next is chunk 2, slot 2. The count grows by one, so at most one
    // new block is needed.
    int chunk = regioncollection.entriesused / BATCHCHUNK, slot = regioncollection.entriesused % BATCHCHUNK;
    if(chunk >= regioncollection.entrychunks.count)
    {
        batchentry *block = (batchentry *)memalloc(sizeof(batchentry) * BATCHCHUNK);
        // Zeroing covers entries never handed out too, since freeing walks the lists of all 64.
        memset((void *)block, 0, sizeof(batchentry) * BATCHCHUNK);
        dynarrayadd(regioncollection.entrychunks, block);
    }
    // Blocks never move, so entry pointers stay valid while the table grows.
    batchentry *e = &regioncollection.entrychunks[chunk][slot];
    regioncollection.entriesused++;
    // a reused entry keeps its lists' storage
    e->key = key;
    e->unlit = 0;
    e->lists[0].count = 0;
    e->lists[1].count = 0;
    e->next = regioncollection.buckets[bucket];
    regioncollection.buckets[bucket] = e;
    return e;
}

void resetgeometrycollection()
{
    // This must run before the vertex count is cleared, and needs positions unchanged since they
    // were hashed, or stale heads would survive.
    for(int i = 0; i < regioncollection.vertices.count; i++)
    {
        // only the heads the stored vertices used need clearing
        regioncollection.heads[vertexhashhead(regioncollection.vertices[i].pos)] = -1;
    }
    regioncollection.vertices.count = 0;
    regioncollection.chains.count = 0;
    memset(regioncollection.buckets, 0, sizeof(regioncollection.buckets));
    regioncollection.entriesused = 0;
    regioncollection.batchkeys.count = 0;
    regioncollection.grass.count = 0;
    regioncollection.materialquads.count = 0;
    regioncollection.mapmodels.count = 0;
    regioncollection.borderskyindices.count = 0;
    regioncollection.skyfaceindices.count = 0;
    regioncollection.pendingworldindices = 0;
    regioncollection.pendingskyindices = 0;
    regioncollection.skyfacemask = 0;
    regioncollection.lowestskyz = INT32_MAX;
    regioncollection.skyarea = 0;
}

void freegeometrycollection()
{
    // Unhooks the buckets before their entries are freed, and clears the heads while the vertices
    // still exist.
    resetgeometrycollection();
    for(batchentry *block : regioncollection.entrychunks)
    {
        for(int i = 0; i < BATCHCHUNK; i++)
        {
            dynarrayfree(block[i].lists[0]);
            dynarrayfree(block[i].lists[1]);
        }
        memfree(block);
    }
    dynarrayfree(regioncollection.entrychunks);
    dynarrayfree(regioncollection.vertices);
    dynarrayfree(regioncollection.chains);
    dynarrayfree(regioncollection.batchkeys);
    dynarrayfree(regioncollection.grass);
    dynarrayfree(regioncollection.materialquads);
    dynarrayfree(regioncollection.mapmodels);
    dynarrayfree(regioncollection.borderskyindices);
    dynarrayfree(regioncollection.skyfaceindices);
}

void startshadowcasterbox(int x, int y, int z, int size)
{
    const int origin[3] = {x, y, z};
    for(int k = 0; k < 3; k++)
    {
        // The box starts inside out: origin 64 with size 32 gives min 96 and max 64, so the first
        // corner inside the region sets both bounds.
        regioncollection.castermin[k] = float(origin[k] + size);
        regioncollection.castermax[k] = float(origin[k]);
    }
    regioncollection.origin[0] = x;
    regioncollection.origin[1] = y;
    regioncollection.origin[2] = z;
    regioncollection.size = size;
}
