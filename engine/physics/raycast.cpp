// The world ray caster: walking the octree from cell to cell, the entity and model tests on the way, its variants and the clip-plane cache.
//
// Sections: clip-plane cache, shared walk steps, entity records, the world
// ray, variants.
#include "engine/physics/raycast.h"

#include <cmath>
#include <cstring>

#include "engine/gameseam.h"
#include "engine/physics/bih.h"
#include "engine/physics/physics.h"
#include "engine/world/entities.h"
#include "engine/world/entlinks.h"
#include "engine/world/entqueries.h"

// Written by every world ray; no lifetime beyond that.
vec3 rayhitnormal = {0, 0, 1};
int32_t pickentity = -1;
int32_t pickface = 0;
float pickdistance = 0;
int32_t activelightworkers = 0;

// ---- clip-plane cache ------------------------------------------------------------------

// Lives for the whole program. The first reset wraps the generation to 0
// and so clears every entry.
clipcache worldclipcache = {{}, 0xFFFFFFFEu, 0, 0};

int clipcacheslot(const cube *cell)
{
    // neighbouring cells of a block take neighbouring slots; the higher
    // bits of the address spread the blocks
    uintptr_t a = uintptr_t(cell) / sizeof(cube);
    a ^= a >> 10;
    return int(a & (CLIPCACHE_SIZE - 1));
}

const cubehull &cachedcubeplanes(clipcache &cache, const cube *cell, int x, int y, int z, int size, uint32_t stamp, bool collide)
{
    clipcacheentry &entry = cache.entries[clipcacheslot(cell)];
    cache.lookups++;
    if(entry.owner != cell || entry.stamp != stamp)
    {
        cache.fills++;
        cubeplanes(cell, x, y, z, size, entry.planes, collide);
        entry.owner = cell;
        entry.stamp = stamp;
    }
    return entry.planes;
}

static void clearclipentries(clipcache &cache)
{
    for(clipcacheentry &entry : cache.entries)
    {
        entry.owner = nullptr;
        entry.stamp = 0;
    }
}

void resetclipcache()
{
    worldclipcache.generation += 2;
    if(!worldclipcache.generation)
    {
        // stamps 0 and 1 never match a look-up again: the ray stamp is odd
        // and at least 3, the collision stamp even and at least 2
        clearclipentries(worldclipcache);
        worldclipcache.generation = 2;
    }
}

// ---- shared walk steps ------------------------------------------------------------------

bool rayfinite(const vec3 &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void rayinverse(const vec3 &direction, float *inverse, int *positive)
{
    for(int k = 0; k < 3; k++)
    {
        float d = vecaxis(direction, k);
        inverse[k] = d != 0 ? 1 / d : 1e16f;
        positive[k] = inverse[k] > 0 ? 1 : 0;
    }
}

bool rayenterworld(const vec3 &origin, const vec3 &direction, const float *inverse, float *point, float &dist)
{
    const float size = float(mapsize);
    point[0] = origin.x;
    point[1] = origin.y;
    point[2] = origin.z;
    dist = 0;
    bool inside = true;
    for(int k = 0; k < 3; k++)
        inside = inside && point[k] >= 0 && point[k] < size;
    if(!inside)
    {
        float enter = 0, leave = 1e16f;
        for(int k = 0; k < 3; k++)
            if(point[k] < 0 || point[k] >= size)
            {
                float t = ((inverse[k] > 0 ? 0 : size) - point[k]) * inverse[k];
                if(t < 0)
                    return false;
                enter = fmaxf(enter, t + 0.1f);
            }
        for(int k = 0; k < 3; k++)
            leave = fminf(leave, ((inverse[k] > 0 ? size : 0) - point[k]) * inverse[k]);
        if(enter > leave)
            return false;
        for(int k = 0; k < 3; k++)
            point[k] += vecaxis(direction, k) * enter;
        dist = enter;
    }
    // a ray that only grazes the box may end up on its far side
    for(int k = 0; k < 3; k++)
        if(!(point[k] >= 0 && point[k] < size))
            return false;
    return true;
}

bool rayclipcell(const cubehull &hull, const float *point, const vec3 &direction, const float *inverse, float &enter, int &plane, int &axis)
{
    const float d[3] = {direction.x, direction.y, direction.z};
    float leave = 1e16f;
    enter = -1e16f;
    plane = axis = -1;
    for(int i = 0; i < hull.count; i++)
    {
        const float *p = hull.planes[i];
        float a = p[0] * d[0] + p[1] * d[1] + p[2] * d[2];
        float b = p[0] * point[0] + p[1] * point[1] + p[2] * point[2] + p[3];
        if(a < 0)
        {
            float f = b / -a;
            if(f > enter)
            {
                if(f > leave)
                    return false;
                enter = f;
                plane = i;
            }
        }
        else if(a > 0)
        {
            float f = b / -a;
            if(f < leave)
            {
                leave = f;
                if(f < enter)
                    return false;
            }
        }
        else if(b > 0)
            return false;
    }
    for(int k = 0; k < 3; k++)
    {
        if(d[k] == 0)
        {
            if(point[k] < hull.centre[k] - hull.radius[k] || point[k] > hull.centre[k] + hull.radius[k])
                return false;
            continue;
        }
        float c0 = (hull.centre[k] - point[k]) * inverse[k];
        float r = fabsf(inverse[k] * hull.radius[k]);
        if(c0 - r > enter)
        {
            if(c0 - r > leave)
                return false;
            enter = c0 - r;
            axis = k;
        }
        if(c0 + r < leave)
        {
            if(c0 + r < enter)
                return false;
            leave = c0 + r;
        }
    }
    return leave >= 0;
}

int raystepcell(float *point, const float *direction, const int *lo, const int *positive, int size, const float *inverse, float &dist)
{
    float t[3];
    for(int k = 0; k < 3; k++)
        t[k] = (float(lo[k] + positive[k] * size) - point[k]) * inverse[k];
    int axis = 0;
    float step = t[0];
    if(t[1] < step)
    {
        step = t[1];
        axis = 1;
    }
    if(t[2] < step)
    {
        step = t[2];
        axis = 2;
    }
    // a little past the face, so the next lookup lands in the neighbour
    step += 0.1f;
    for(int k = 0; k < 3; k++)
        point[k] += direction[k] * step;
    dist += step;
    // a ray almost along the face moves too little on that axis to leave
    // the cell in float: put it just across, or the walk takes the same cell
    // for the world's end and the ray passes through solid ground
    const float face = float(lo[axis] + positive[axis] * size);
    if(positive[axis] ? point[axis] < face : point[axis] >= face)
        point[axis] = positive[axis] ? face : nextafterf(face, -1e30f);
    return axis;
}

// The axis normal against the ray on that axis.
static void setaxisnormal(int axis, const vec3 &direction)
{
    float n[3] = {0, 0, 0};
    n[axis] = vecaxis(direction, axis) > 0 ? -1.0f : 1.0f;
    rayhitnormal = makevec3(n[0], n[1], n[2]);
}

static float raymiss(float maxdist)
{
    return maxdist > 0 ? maxdist : -1;
}

// ---- entity records -----------------------------------------------------------------------

// The entity of an index from a link list, or null when the index is not
// in the game's list or the entity is not linked.
static liveentity *linkedentity(const dynarray<liveentity *> &ents, int index)
{
    if(index < 0 || index >= ents.count)
        return nullptr;
    liveentity *e = ents[index];
    return e && e->linked ? e : nullptr;
}

static bool listedin(const entlinkrecord *previous, const dynarray<int32_t> entlinkrecord::*list, int32_t index)
{
    return previous && dynarrayfind(previous->*list, index) >= 0;
}

// The nearest model-triangle hit above 0 of the record's mapmodels that
// the previous record does not list; 1e16 for none. With record set, each
// improving hit goes into the last-hit record.
static float raymodellist(const entlinkrecord *links, const entlinkrecord *previous, const vec3 &origin, const vec3 &direction, float maxdist, int mode, const liveentity *skip, bool record)
{
    const dynarray<liveentity *> &ents = gameentities();
    float best = 1e16f;
    for(int32_t index : links->mapmodels)
    {
        if(listedin(previous, &entlinkrecord::mapmodels, index))
            continue;
        liveentity *e = linkedentity(ents, index);
        float f = 0;
        if(!e || e == skip || !raymapmodel(e, origin, direction, maxdist, mode, f) || !(f > 0 && f < best))
            continue;
        best = f;
        if(record)
        {
            pickdistance = f;
            pickentity = index;
            pickface = 0;
        }
    }
    return best;
}

// The boxes of one list of a record, lowering best and recording each
// improving hit.
static void rayboxlist(const dynarray<int32_t> &list, const entlinkrecord *previous, const dynarray<int32_t> entlinkrecord::*prevlist, const vec3 &origin, const vec3 &direction, const liveentity *skip, float &best)
{
    const dynarray<liveentity *> &ents = gameentities();
    for(int32_t index : list)
    {
        if(listedin(previous, prevlist, index))
            continue;
        liveentity *e = linkedentity(ents, index);
        if(!e || e == skip)
            continue;
        float corner[3], size[3], f = 0;
        int face = 0;
        entbounds(e, corner, size);
        if(!raybox(makevec3(corner[0], corner[1], corner[2]), makevec3(size[0], size[1], size[2]), origin, direction, f, face) || !(f > 0 && f < best))
            continue;
        best = f;
        pickdistance = f;
        pickentity = index;
        pickface = face;
    }
}

static float rayentityrecord(const entlinkrecord *links, const entlinkrecord *previous, const vec3 &origin, const vec3 &direction, float maxdist, int mode, const liveentity *skip)
{
    float best = 1e16f;
    if((mode & (rayentities | raymodels)) == (rayentities | raymodels))
        best = raymodellist(links, previous, origin, direction, maxdist, mode, skip, true);
    if((mode & (rayentities | rayentityboxes)) == (rayentities | rayentityboxes))
    {
        rayboxlist(links->others, previous, &entlinkrecord::others, origin, direction, skip, best);
        rayboxlist(links->mapmodels, previous, &entlinkrecord::mapmodels, origin, direction, skip, best);
    }
    return best;
}

float raymodelsinleaf(const entlinkrecord *links, const entlinkrecord *previous, const vec3 &origin, const vec3 &direction, float maxdist, int mode, const liveentity *skip)
{
    if(links == previous)
        return 1e16f;
    return raymodellist(links, previous, origin, direction, maxdist, mode, skip, false);
}

// ---- the world ray ---------------------------------------------------------------------------

float raycastworld(const vec3 &origin, const vec3 &direction, float maxdist, int mode, int size, const liveentity *skip)
{
    if(!rayfinite(origin) || !rayfinite(direction))
        return raymiss(maxdist);
    if(direction.x == 0 && direction.y == 0 && direction.z == 0)
        return 0;
    float limit = (mode & rayentities) ? 1e16f : 1e14f;
    float inv[3], v[3], dist = 0;
    int pos[3];
    rayinverse(direction, inv, pos);
    if(!rayenterworld(origin, direction, inv, v, dist))
        return raymiss(maxdist);
    const float dir[3] = {direction.x, direction.y, direction.z};

    // blocks[l] holds the cells of level l - 1 on the way to the current cell
    const cube *blocks[32];
    int level = mapscale;
    blocks[level] = octreeroot;
    int lastaxis = -1, entlevel = mapscale;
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
            if((mode & rayentities) && links && level < entlevel && links != previous)
            {
                float best = rayentityrecord(links, previous, origin, direction, maxdist, mode, skip);
                if(best < 1e15f)
                {
                    if(mode & rayshadow)
                        return fminf(best, dist);
                    entlevel = level;
                    limit = fminf(limit, best);
                }
                previous = links;
            }
            if(!c->children)
                break;
            blocks[level] = c->children;
        }

        int s = 1 << level;
        bool empty = isemptycube(c);
        if(dist > 0 || !(mode & rayskipstart))
        {
            bool stop = ((mode & raystopglass) && (c->material & MATF_VOLUME) == MAT_GLASS) ||
                        ((mode & raystopmaterial) && c->material != MAT_AIR) || issolidcube(c) ||
                        (!(mode & raynosizestop) && s == size && !empty) || dist > limit;
            if(stop)
            {
                if(lastaxis >= 0)
                    setaxisnormal(lastaxis, direction);
                return fminf(limit, dist);
            }
        }

        const int lo[3] = {x & ~(s - 1), y & ~(s - 1), z & ~(s - 1)};
        if(!empty)
        {
            const cubehull &hull = cachedcubeplanes(worldclipcache, c, lo[0], lo[1], lo[2], s, worldclipcache.generation + 1, false);
            float enter = 0;
            int plane = -1, axis = -1;
            if(rayclipcell(hull, v, direction, inv, enter, plane, axis))
            {
                float f = enter + 0.1f;
                if(!(f > 0))
                    f = 0;
                if(axis >= 0)
                    setaxisnormal(axis, direction);
                else if(plane >= 0)
                    rayhitnormal = makevec3(hull.planes[plane][0], hull.planes[plane][1], hull.planes[plane][2]);
                if(dist + f > 0 || !(mode & rayskipstart))
                    return fminf(limit, dist + f);
            }
        }

        lastaxis = raystepcell(v, dir, lo, pos, s, inv, dist);
        if(maxdist > 0 && dist >= maxdist)
            return fminf(limit, dist);

        // beyond these bounds the point has left the world anyway; checked
        // first so that no coordinate is truncated out of an int's range
        const float bound = float(mapsize) + 1;
        if(!(v[0] > -1 && v[0] < bound && v[1] > -1 && v[1] < bound && v[2] > -1 && v[2] < bound))
            return fminf(limit, maxdist > 0 ? maxdist : dist);
        x = int(v[0]);
        y = int(v[1]);
        z = int(v[2]);
        uint32_t diff = uint32_t((lo[0] ^ x) | (lo[1] ^ y) | (lo[2] ^ z));
        if(diff >= uint32_t(mapsize) || !(diff >> level))
            return fminf(limit, maxdist > 0 ? maxdist : dist);
        diff >>= level;
        do
        {
            level++;
            diff >>= 1;
        } while(diff);
    }
}

// ---- variants -----------------------------------------------------------------------------------

float raycasthitpoint(const vec3 &origin, const vec3 &direction, vec3 &hitpoint, float maxdist, int mode, int size)
{
    float t = raycastworld(origin, direction, maxdist, mode, size, nullptr);
    if(maxdist > 0 && maxdist <= t)
        t = maxdist;
    hitpoint = vecadd(origin, vecscale(direction, t));
    return t;
}

float raycastfloor(const vec3 &origin, vec3 &floornormal, int mode, float maxdist)
{
    if(origin.z <= 0)
        return -1;
    rayhitnormal = makevec3(0, 0, 1);
    float t = raycastworld(origin, makevec3(0, 0, -1), maxdist, mode, 0, nullptr);
    if(t >= 0 && (maxdist <= 0 || t < maxdist))
        floornormal = rayhitnormal;
    return t;
}

bool worldlineofsight(const vec3 &from, const vec3 &to, vec3 &hitpoint)
{
    vec3 delta = vecsub(to, from);
    float d = sqrtf(vecdot(delta, delta));
    // equal points see each other; a non-finite span sees nothing
    if(!(d > 0) || !std::isfinite(d))
    {
        hitpoint = from;
        return d == 0;
    }
    vec3 dir = vecscale(delta, 1 / d);
    float t = raycastworld(from, dir, d, rayentities | raymodels | raystopglass, 0, nullptr);
    if(t >= d)
        t = d;
    hitpoint = vecadd(from, vecscale(dir, t));
    return t >= d;
}

float raycastpick(const vec3 &origin, const vec3 &direction, float maxdist, int mode, int size, int &face, int &entity)
{
    pickentity = -1;
    pickdistance = maxdist;
    float t = raycastworld(origin, direction, maxdist, mode, size, nullptr);
    if((mode & (rayentities | rayentityboxes)) == (rayentities | rayentityboxes))
    {
        const dynarray<liveentity *> &ents = gameentities();
        float best = 1e16f;
        for(int32_t index : entsoutside)
        {
            liveentity *e = linkedentity(ents, index);
            if(!e)
                continue;
            float corner[3], extent[3], f = 0;
            int side = 0;
            entbounds(e, corner, extent);
            if(!raybox(makevec3(corner[0], corner[1], corner[2]), makevec3(extent[0], extent[1], extent[2]), origin, direction, f, side) || !(f > 0 && f < best))
                continue;
            best = f;
            pickdistance = f;
            pickentity = index;
            pickface = side;
        }
        if(best < 1e15f && (t < 0 || best < t))
            t = best;
    }
    face = pickface;
    entity = pickdistance == t ? pickentity : -1;
    return t;
}
