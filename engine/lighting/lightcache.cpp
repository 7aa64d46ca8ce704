// The light cache of map columns, the light reaching a point, the strongest light on a surface and the light of map entities.
#include <cmath>

#include "engine/core/editmode.h"
#include "engine/gameseam.h"
#include "engine/lighting/lighting.h"
#include "engine/lighting/lighting_local.h"
#include "engine/physics/shadowray.h"
#include "engine/script/ident.h"
#include "engine/shader/texunits.h"

// Lights points in the world from the map's light entities, the sun and the sky. Light indices are
// cached per square column of the map, filled on the first query through lightsnear and dropped
// when a light is linked or unlinked. Point queries walk the column's list, weigh each light by
// distance, cone and shadow ray, then add the sun and raise the result to an ambient or sky floor.
// The same weighing picks the strongest light on a surface, and shadeentity stores a point query's
// result in an entity.
INTVARF(lightcachesize, 4, 6, 12, emptylightcache);

// ---- the cache --------------------------------------------------------------------

enum
{
    // Must stay a power of two, because lightcacheentry masks with entries - 1.
    LIGHTCACHE_ENTRIES = 1024
};

// Kept for the program's life and zero-filled, so every entry starts empty;
// the arrays keep their storage when emptied.
static lightcachecell lightcache[LIGHTCACHE_ENTRIES];

// Hashes a column to a table slot. For column (40, 3), h is 43, mixed is 1376 + 1 = 1377, and
// masking with 1023 gives slot 353. Different columns can share a slot, (3, 40) among them, so
// callers must compare the stored x and y.
int lightcacheentry(int cx, int cy, int entries)
{
    int32_t h = cx ^ cy;
    uint32_t mixed = (uint32_t(h) << 5) + uint32_t(h >> 5);
    return int(mixed & uint32_t(entries - 1));
}

// Also tied to lightcachesize, since stored column coordinates are in units of that size and mean
// other places once it changes.
void emptylightcache()
{
    for(lightcachecell &cell : lightcache)
    {
        cell.x = cell.y = -1;
        cell.filled = false;
        cell.lights.count = 0;
    }
}

// The returned list lives in the cache slot: a later call for another column with the same hash,
// or a drop, overwrites it. Finish reading or copy it before asking for another column.
const dynarray<int32_t> &lightsnear(int x, int y)
{
    int cx = x >> lightcachesize;
    int cy = y >> lightcachesize;
    lightcachecell &cell = lightcache[lightcacheentry(cx, cy, LIGHTCACHE_ENTRIES)];
    if(cell.filled && cell.x == cx && cell.y == cy)
        return cell.lights;
    cell.lights.count = 0;
    float size = float(1 << lightcachesize);
    float lox = float(cx) * size;
    float loy = float(cy) * size;
    const dynarray<liveentity *> &ents = gameentities();
    for(int i = 0; i < ents.count; i++)
    {
        const liveentity *e = ents[i];
        if(!e || e->type != ENT_LIGHT)
            continue;
        float r = e->attr1;
        // Compares the light's square with the column's. For a column spanning 0 to 64 in x, a
        // light at 100 with radius 30 starts at 70 and is left out, while radius 40 starts at 60
        // and is kept. A radius of 0 or less skips the test, so such a light is listed in every
        // column.
        if(r > 0 && (lox > e->o[0] + r || e->o[0] - r > lox + size || loy > e->o[1] + r || e->o[1] - r > loy + size))
            continue;
        dynarrayadd(cell.lights, i);
    }
    cell.x = cx;
    cell.y = cy;
    cell.filled = true;
    return cell.lights;
}

// Works from the entity's present position and radius, so a light about to move must be dropped
// while its old values still stand.
void droplightcache(int lightindex)
{
    const dynarray<liveentity *> &ents = gameentities();
    const liveentity *e = lightindex >= 0 && lightindex < ents.count ? ents[lightindex] : nullptr;
    // an unlimited light (or one that never lights, which every column
    // lists) may be anywhere in the cache
    if(!e || e->attr1 <= 0)
    {
        emptylightcache();
        return;
    }
    int s = lightcachesize;
    float r = e->attr1;
    // the columns the light reaches inside the world: a light far outside
    // reaches none, and no loop runs past the world (nor converts a number
    // that no int holds)
    const float top = float(mapsize - 1);
    int range[2][2];
    for(int a = 0; a < 2; a++)
    {
        const float lo = e->o[a] - r, hi = e->o[a] + r;
        if(lo > top || hi < 0)
            return;
        // With s = 6, a light at 100 with radius 50 covers 50 to 150, which is columns 0 to 2.
        range[a][0] = lo > 0 ? int(lo) >> s : 0;
        range[a][1] = int(fminf(top, hi)) >> s;
    }
    const int x1 = range[0][0], x2 = range[0][1], y1 = range[1][0], y2 = range[1][1];
    for(int cy = y1; cy <= y2; cy++)
        for(int cx = x1; cx <= x2; cx++)
        {
            lightcachecell &cell = lightcache[lightcacheentry(cx, cy, LIGHTCACHE_ENTRIES)];
            // The slot may hold another column with the same hash, whose list stays valid.
            if(cell.filled && cell.x == cx && cell.y == cy)
            {
                cell.x = cell.y = -1;
                cell.filled = false;
                cell.lights.count = 0;
            }
        }
}

// ---- light at a point -------------------------------------------------------------------

enum
{
    LIGHTRAY = rayshadow | rayentities | raymodels
};

static int skyraymode()
{
    return skytexturelight ? LIGHTRAY | rayskypass : LIGHTRAY;
}

static bool skyopen(const vec3 &from, const vec3 &dir, const liveentity *skip)
{
    // shadowray gives the distance travelled, so a result near the full 1e16 means nothing stood
    // in the way.
    return shadowray(from, dir, 1e16f, skyraymode(), skip) > 1e15f;
}

static vec3 vecnormalised(const vec3 &v)
{
    float len = sqrtf(vecdot(v, v));
    return len > 0 ? vecscale(v, 1 / len) : v;
}

// The light entity at a cached index, or null when the list no longer
// holds a light there (it shrank or changed without the cache knowing).
static const liveentity *cachedlight(int index)
{
    const dynarray<liveentity *> &ents = gameentities();
    if(index < 0 || index >= ents.count)
        return nullptr;
    const liveentity *e = ents[index];
    return e && e->type == ENT_LIGHT ? e : nullptr;
}

// How strongly a light reaches target: 0 when it does not. ray becomes the
// unit vector from the light to the target.
static float lightreach(const liveentity *light, const vec3 &target, const liveentity *skip, vec3 &ray)
{
    vec3 lo = makevec3(light->o[0], light->o[1], light->o[2]);
    ray = vecsub(target, lo);
    float d = sqrtf(vecdot(ray, ray));
    float r = light->attr1;
    // Radius 0 means unlimited reach. A negative radius ends here at any distance, since d is
    // never below it.
    if(r != 0 && d >= r)
        return 0;
    // Too close to divide by d: the direction defaults to straight down and no shadow ray is cast.
    if(d < 0.0001f)
        ray = makevec3(0, 0, -1);
    else
    {
        ray = vecscale(ray, 1 / d);
        if(shadowray(lo, ray, d, LIGHTRAY, skip) < d)
            return 0;
    }
    // Linear falloff: radius 200 at distance 50 gives 0.75.
    float intensity = r != 0 ? 1 - d / r : 1;
    const liveentity *spot = light->attached;
    if(spot && spot->type == ENT_SPOTLIGHT)
    {
        vec3 axis = vecnormalised(makevec3(spot->o[0] - lo.x, spot->o[1] - lo.y, spot->o[2] - lo.z));
        // Keeping the angle within 1 to 89 degrees keeps 1 - c above zero for the division below.
        int angle = spot->attr1 < 1 ? 1 : (spot->attr1 > 89 ? 89 : spot->attr1);
        float c = cosf(float(angle) * float(M_PI / 180));
        // 1 on the cone's axis, 0 at its edge. At 60 degrees c is 0.5, so a ray whose cosine is
        // 0.75 gets half strength.
        float factor = (vecdot(axis, ray) - c) / (1 - c);
        if(factor <= 0)
            return 0;
        intensity *= factor;
    }
    return intensity;
}

// Five rays for the quick sky test: straight up and four 65 degrees above
// the horizon.
static const vec3 skyprobes[5] = {
    {0, 0, 1},
    {0.1718943f, 0.386081f, 0.9063078f},
    {-0.386081f, 0.1718943f, 0.9063078f},
    {-0.1718943f, -0.386081f, 0.9063078f},
    {0.386081f, -0.1718943f, 0.9063078f},
};

static void ambientfloor(const vec3 &target, bool fast, const liveentity *skip, uint8_t *floor)
{
    bool sky = false;
    // Sky rays can change the floor only if some sky channel exceeds ambient.
    for(int i = 0; i < 3; i++)
        if(skylightrgb[i] > ambientrgb[i])
            sky = true;
    if(!sky)
    {
        for(int i = 0; i < 3; i++)
            floor[i] = ambientrgb[i];
        return;
    }
    int open = 0, rays = 0;
    // A skipped entity selects the full direction set, even when fast is asked for.
    if(skip)
    {
        rays = SKYDIRECTIONS;
        for(const vec3 &dir : skydirections)
            open += skyopen(vecadd(target, vecscale(dir, 0.5f)), dir, skip);
    }
    else if(fast)
    {
        const vec3 up = makevec3(0, 0, 1);
        // One upward ray decides between full sky and plain ambient, with no blend.
        const uint8_t *from = skyopen(vecadd(target, vecscale(up, 0.5f)), up, nullptr) ? skylightrgb : ambientrgb;
        for(int i = 0; i < 3; i++)
            floor[i] = from[i];
        return;
    }
    else
    {
        rays = 5;
        for(const vec3 &dir : skyprobes)
            open += skyopen(vecadd(target, vecscale(dir, 0.5f)), dir, nullptr);
    }
    for(int i = 0; i < 3; i++)
    {
        int a = ambientrgb[i];
        int s = skylightrgb[i] > a ? skylightrgb[i] : a;
        // Blends by the share of open rays: ambient 20, sky 100 and 3 of 5 open give 20 + 80 * 3 /
        // 5 = 68. Multiplying before dividing keeps the integer precision.
        floor[i] = uint8_t(a + (s - a) * open / rays);
    }
}

void lightatpoint(const vec3 &target, float *colour, float *direction, bool fast, const liveentity *skip, float minambient)
{
    // Without usable lighting the point is plain white, lit from straight above.
    if(nolights || (fullbright && editmodeon) || !lightmappages.count)
    {
        colour[0] = colour[1] = colour[2] = 1;
        direction[0] = direction[1] = 0;
        direction[2] = 1;
        return;
    }
    vec3 sum = makevec3(0, 0, 0);
    vec3 dir = makevec3(0, 0, 0);
    const dynarray<int32_t> &near = lightsnear(int(target.x), int(target.y));
    for(int32_t index : near)
    {
        const liveentity *light = cachedlight(index);
        if(!light)
            continue;
        vec3 ray;
        float intensity = lightreach(light, target, skip, ray);
        if(intensity <= 0)
            continue;
        float r = light->attr2 / 255.0f, g = light->attr3 / 255.0f, b = light->attr4 / 255.0f;
        sum = vecadd(sum, vecscale(makevec3(r, g, b), intensity));
        // Negated because ray runs from the light to the target, while the result points towards
        // the light. The weight is the product of the channels, so a light with a zero channel
        // adds colour but no direction.
        dir = vecadd(dir, vecscale(ray, -intensity * r * g * b));
    }
    if(sunlight && skyopen(target, sunlightdir, skip))
    {
        float k = sunlightscale / 255;
        float r = k * sunlightrgb[0], g = k * sunlightrgb[1], b = k * sunlightrgb[2];
        sum = vecadd(sum, makevec3(r, g, b));
        dir = vecadd(dir, vecscale(sunlightdir, r * g * b));
    }
    uint8_t floor[3];
    ambientfloor(target, fast, skip, floor);
    const float channels[3] = {sum.x, sum.y, sum.z};
    for(int i = 0; i < 3; i++)
    {
        // the floor only raises dark channels, it adds nothing
        float c = fmaxf(channels[i], fmaxf(floor[i] / 255.0f, minambient));
        // Channels may exceed 1, up to 1.5, so callers must not assume a 0 to 1 range.
        colour[i] = fminf(1.5f, c);
    }
    if(dir.x == 0 && dir.y == 0 && dir.z == 0)
        dir = makevec3(0, 0, 1);
    else
        dir = vecnormalised(dir);
    direction[0] = dir.x;
    direction[1] = dir.y;
    direction[2] = dir.z;
}

// An unblocked sun facing the surface wins outright, whatever the other lights' strength.
// Otherwise lightreach ranks the column's lights, ignoring their colour; null means none reaches.
// The entity returned is not the caller's to free.
const mapentity *strongestlight(const vec3 &target, const vec3 &normal)
{
    if(sunlight && vecdot(sunlightdir, normal) > 0 && skyopen(target, sunlightdir, nullptr))
        return &sunlightentity;
    const liveentity *best = nullptr;
    float bestintensity = 0;
    for(int32_t index : lightsnear(int(target.x), int(target.y)))
    {
        const liveentity *light = cachedlight(index);
        if(!light)
            continue;
        vec3 towards = makevec3(light->o[0] - target.x, light->o[1] - target.y, light->o[2] - target.z);
        // Lights behind the surface are rejected before the costlier shadow ray.
        if(vecdot(towards, normal) < 0)
            continue;
        vec3 ray;
        float intensity = lightreach(light, target, nullptr, ray);
        if(intensity > 0 && (!best || intensity > bestintensity))
        {
            best = light;
            bestintensity = intensity;
        }
    }
    return best;
}

// ---- entities ------------------------------------------------------------------------------

void shadeentity(liveentity *e, float height)
{
    if(!e || e->type == ENT_LIGHT)
        return;
    if(e->type == ENT_MAPMODEL)
    {
        float centre[3], radius[3];
        // Samples at three quarters of the model's top: centre 16 and radius 16 give height 24. If
        // the query is unset or fails, the caller's height stands.
        if(modelboxquery && modelboxquery(nullptr, e->attr2, false, centre, radius))
            height = 0.75f * (centre[2] + radius[2]);
    }
    float minambient = e->type >= ENT_GAMESPECIFIC ? 0.4f : 0.0f;
    vec3 point = makevec3(e->o[0], e->o[1], e->o[2] + height);
    // Passing e as the skipped entity keeps it from shadowing itself.
    lightatpoint(point, e->lightcolour, e->lightdir, false, e, minambient);
}

// A light's cache goes when it is linked or unlinked; other entities (but
// particles) relight when asked.
static void lightentitylinked(int index, liveentity *e, int mode)
{
    if(e->type == ENT_LIGHT)
        droplightcache(index);
    else if(e->type != ENT_PARTICLES && (mode & LINK_RELIGHT))
        shadeentity(e, 8);
}

// The comma expression registers the hook during static initialisation; the constant exists only
// to carry that call.
static const bool entlinkhooked = (addentlinkhook(lightentitylinked), true);
