// Shadow rays through the octree and the map models, and the private clip-plane caches of the lightmap workers.
#include "engine/physics/shadowray.h"

#include <cmath>
#include <cstring>

#include "base/memory.h"
#include "engine/world/entlinks.h"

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
                const cubehull &hull = cachedcubeplanes(cache, c, lo[0], lo[1], lo[2], s, stamp, false);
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
