// Shadow rays through the octree and the map models, and the private clip-plane caches of the lightmap workers.
#include "engine/physics/shadowray.h"

#include <cmath>
#include <cstring>

#include "base/memory.h"
#include "engine/world/entlinks.h"

// ---- hulls the private caches share -----------------------------------------------
//
// Making a cell's hull costs the exposure tests of its faces, and the rays
// of every lightmap worker cross the same cells around the lights: each
// worker made most of those hulls again in its own cache. A hull depends on
// its cell alone, so whichever worker makes it gives the same bytes. A
// worker claims a cell's slot with a compare-and-swap, makes the hull and
// publishes it once whole; one that finds a hull still being made, or no
// room, makes its own as before.

struct sharedhullslot
{
    const cube *cell; // null while free
    int32_t ready;    // 1 + the hull's index in the pool once published
};

static sharedhullslot *sharedslots = nullptr;
static uint32_t sharedmask = 0;
static cubehull *sharedpool = nullptr;
static int32_t sharedcapacity = 0, sharedused = 0;

enum
{
    SHAREDHULLPROBES = 16,
    // the pool's memory is touched only as far as hulls are published
    SHAREDHULLSMOST = 1 << 16
};

void beginsharedhulls(int cells)
{
    endsharedhulls();
    const int capacity = cells < 64 ? 64 : (cells > SHAREDHULLSMOST ? SHAREDHULLSMOST : cells);
    uint32_t slots = 1;
    while(slots < 2 * uint32_t(capacity))
        slots <<= 1;
    sharedslots = (sharedhullslot *)memalloc(slots * sizeof(sharedhullslot));
    memset((void *)sharedslots, 0, slots * sizeof(sharedhullslot));
    sharedmask = slots - 1;
    sharedpool = (cubehull *)memalloc(size_t(capacity) * sizeof(cubehull));
    sharedcapacity = capacity;
    sharedused = 0;
}

void endsharedhulls()
{
    memfree(sharedslots);
    memfree(sharedpool);
    sharedslots = nullptr;
    sharedpool = nullptr;
    sharedmask = 0;
    sharedcapacity = sharedused = 0;
}

// cachedcubeplanes for a private cache, whose misses look in the shared
// table before they make the hull.
static const cubehull &sharedcubeplanes(clipcache &cache, const cube *cell, int x, int y, int z, int size, uint32_t stamp)
{
    clipcacheentry &entry = cache.entries[clipcacheslot(cell)];
    cache.lookups++;
    if(entry.owner == cell && entry.stamp == stamp)
        return entry.planes;
    entry.owner = cell;
    entry.stamp = stamp;
    const uint64_t key = uint64_t(uintptr_t(cell) / sizeof(cube));
    uint32_t i = uint32_t((key * 0x9E3779B97F4A7C15ull) >> 32) & sharedmask;
    sharedhullslot *claimed = nullptr;
    for(int probe = 0; probe < SHAREDHULLPROBES; probe++, i = (i + 1) & sharedmask)
    {
        sharedhullslot &slot = sharedslots[i];
        const cube *owner = __atomic_load_n(&slot.cell, __ATOMIC_ACQUIRE);
        // on a lost race owner becomes the winner's cell
        if(!owner && __atomic_compare_exchange_n(&slot.cell, &owner, cell, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        {
            claimed = &slot;
            break;
        }
        if(owner == cell)
        {
            const int32_t ready = __atomic_load_n(&slot.ready, __ATOMIC_ACQUIRE);
            if(ready > 0)
            {
                memcpy((void *)&entry.planes, (const void *)&sharedpool[ready - 1], sizeof(cubehull));
                return entry.planes;
            }
            break;
        }
    }
    cache.fills++;
    cubeplanes(cell, x, y, z, size, entry.planes, false);
    if(claimed)
    {
        // a full pool leaves the slot unpublished: later askers make their own
        const int32_t index = __atomic_fetch_add(&sharedused, 1, __ATOMIC_RELAXED);
        if(index < sharedcapacity)
        {
            memcpy((void *)&sharedpool[index], (const void *)&entry.planes, sizeof(cubehull));
            __atomic_store_n(&claimed->ready, index + 1, __ATOMIC_RELEASE);
        }
    }
    return entry.planes;
}

// ---- the walk ---------------------------------------------------------------------

// The face (0 -x, 1 +x, ... 5 +z) a ray crossing a side on that axis enters.
static int enteredface(int axis, const vec3 &direction)
{
    return 2 * axis + (vecaxis(direction, axis) < 0 ? 1 : 0);
}

static float shadowwalk(clipcache &cache, uint32_t stamp, const vec3 &origin, const vec3 &direction, float maxdist, int mode, const liveentity *skip)
{
    if(!rayfinite(origin) || !rayfinite(direction))
        return maxdist > 0 ? maxdist : -1;
    float inv[3], v[3], dist = 0;
    int pos[3];
    rayinverse(direction, inv, pos);
    if(!rayenterworld(origin, direction, inv, v, dist))
        return maxdist > 0 ? maxdist : -1;
    const float dir[3] = {direction.x, direction.y, direction.z};

    const cube *blocks[32];
    int level = mapscale;
    blocks[level] = octreeroot;
    int face = 4;
    const entlinkrecord *previous = nullptr;
    int x = int(v[0]), y = int(v[1]), z = int(v[2]);
    for(;;)
    {
        const cube *c = nullptr;
        for(;;)
        {
            level--;
            c = &blocks[level + 1][childat(x, y, z, level)];
            const entlinkrecord *links = c->ext ? c->ext->entities : nullptr;
            if(links && links != previous)
            {
                float f = raymodelsinleaf(links, previous, origin, direction, maxdist, mode, skip);
                if(f < 1e15f)
                    return fminf(f, dist);
                previous = links;
            }
            if(!c->children)
                break;
            blocks[level] = c->children;
        }

        int s = 1 << level;
        const int lo[3] = {x & ~(s - 1), y & ~(s - 1), z & ~(s - 1)};
        if(!isemptycube(c) && !(c->material & MAT_ALPHA))
        {
            float hit = -1;
            if(issolidcube(c))
                hit = dist;
            else
            {
                const cubehull &hull = sharedslots && &cache != &worldclipcache
                                           ? sharedcubeplanes(cache, c, lo[0], lo[1], lo[2], s, stamp)
                                           : cachedcubeplanes(cache, c, lo[0], lo[1], lo[2], s, stamp, false);
                float enter = 0;
                int plane = -1, axis = -1;
                if(rayclipcell(hull, v, direction, inv, enter, plane, axis))
                {
                    if(axis >= 0)
                        face = enteredface(axis, direction);
                    else if(plane >= 0)
                        face = hull.sides[plane];
                    hit = dist + fmaxf(enter + 0.1f, 0);
                }
            }
            if(hit >= 0)
                return (mode & rayskypass) && c->texture[face] == 0 ? maxdist : hit;
        }

        face = enteredface(raystepcell(v, dir, lo, pos, s, inv, dist), direction);
        if(dist >= maxdist)
            return dist;

        // the point has left the world beyond these bounds; no truncation out of range
        const float bound = float(mapsize) + 1;
        if(!(v[0] > -1 && v[0] < bound && v[1] > -1 && v[1] < bound && v[2] > -1 && v[2] < bound))
            return maxdist;
        x = int(v[0]);
        y = int(v[1]);
        z = int(v[2]);
        uint32_t diff = uint32_t((lo[0] ^ x) | (lo[1] ^ y) | (lo[2] ^ z));
        if(diff >= uint32_t(mapsize) || !(diff >> level))
            return maxdist;
        diff >>= level;
        do
        {
            level++;
            diff >>= 1;
        } while(diff);
    }
}

float shadowray(const vec3 &origin, const vec3 &direction, float maxdist, int mode, const liveentity *skip)
{
    return shadowwalk(worldclipcache, worldclipcache.generation + 1, origin, direction, maxdist, mode, skip);
}

float shadowraycached(clipcache *cache, const vec3 &origin, const vec3 &direction, float maxdist, int mode, const liveentity *skip)
{
    return shadowwalk(*cache, cache->generation, origin, direction, maxdist, mode, skip);
}

// ---- private caches ------------------------------------------------------------------

clipcache *newclipcache()
{
    clipcache *cache = (clipcache *)memalloc(sizeof(clipcache));
    // no entry may match before the first reset, whatever the memory held
    for(clipcacheentry &entry : cache->entries)
    {
        entry.owner = nullptr;
        entry.stamp = 0;
    }
    cache->generation = 0xFFFFFFFFu;
    cache->lookups = cache->fills = 0;
    return cache;
}

void resetlocalclipcache(clipcache *cache)
{
    cache->generation++;
    if(!cache->generation)
    {
        for(clipcacheentry &entry : cache->entries)
        {
            entry.owner = nullptr;
            entry.stamp = 0;
        }
        cache->generation = 1;
    }
}

void freeclipcache(clipcache **cache)
{
    if(!*cache)
        return;
    memfree(*cache);
    *cache = nullptr;
}
