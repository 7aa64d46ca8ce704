// Dynamic lights: the live lights of shots and explosions, their ageing, the frame's visible lights, per-array masks, shader parameters and the light at a point.
#include "engine/render/dynlight.h"

#include <cmath>

#include "base/dynarray.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/physics/physics.h"
#include "engine/render/lightmaps.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/render/vertexarray.h"
#include "engine/render/visibility.h"
#include "engine/render/worldpasses.h"
#include "engine/script/ident.h"
#include "engine/shader/shader.h"
#include "engine/shader/texunits.h"

INTVARP(dynlightdist, 0, 1024, 10000);

// ---- the lists --------------------------------------------------------------------------
//
// Both are made empty at start and freed at exit; nothing clears them at a
// map change. gatheredlights indexes activedynlights and is valid until
// that list next changes.

enum
{
    MAXGATHERED = 63 // 6-bit light numbers 1..63 in a vertex array's mask
};

static dynarray<dynamiclight> activedynlights;
static dynarray<int32_t> gatheredlights;

static void freedynlightlists()
{
    dynarrayshrink(activedynlights, 0);
    dynarrayshrink(gatheredlights, 0);
    dynarrayfree(activedynlights);
    dynarrayfree(gatheredlights);
}

// Frees the lists at exit (the leak check sees no remainder).
static struct dynlightlistsowner
{
    ~dynlightlistsowner() { freedynlightlists(); }
} dynlightlistsatexit;

bool dynlightsenabled()
{
    return renderpath ? maxdynlights != 0 : (ffdynlights != 0 && maxtmus > 2);
}

static const float *cameraposition()
{
    static const float origin[3] = {0, 0, 0};
    return camerabody ? camerabody->origin : origin;
}

static float distance3(const float *a, const float *b)
{
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return sqrtf(dx * dx + dy * dy + dz * dz);
}

// ---- creation and removal ------------------------------------------------------------------

void newdynlight(const float *position, float radius, const float *colour, int fademillis, int peakmillis, int flags, float startradius,
                 const float *startcolour, const void *owner)
{
    if(!dynlightsenabled())
        return;
    // the game makes lights from other clients' shots too: a point that is
    // not a number is refused with the far ones, and so is a radius that is
    // not a positive number
    if(!(distance3(cameraposition(), position) <= dynlightdist))
        return;
    if(!(radius > 0) || !std::isfinite(radius))
        return;
    const int expiry = gamemillis + fademillis + peakmillis;
    int at = activedynlights.count;
    while(at > 0 && activedynlights.buf[at - 1].expiremillis > expiry)
        at--;
    dynamiclight l;
    for(int k = 0; k < 3; k++)
    {
        l.position[k] = l.hudposition[k] = position[k];
        l.peakcolour[k] = colour[k];
        l.startcolour[k] = startcolour ? startcolour[k] : 0;
        l.colournow[k] = 0;
    }
    l.peakradius = radius;
    l.startradius = startradius;
    l.radiusnow = 0;
    l.cameradistance = 0;
    l.fademillis = fademillis;
    l.peakmillis = peakmillis;
    l.expiremillis = expiry;
    l.lightflags = flags;
    l.owner = owner;
    dynarrayinsert(activedynlights, at, l);
    gatheredlights.count = 0;
}

void dropownedlights(const void *owner)
{
    for(int i = activedynlights.count - 1; i >= 0; i--)
    {
        const void *o = activedynlights.buf[i].owner;
        if(owner ? o == owner : o != nullptr)
            dynarrayremove(activedynlights, i);
    }
    gatheredlights.count = 0;
}

int dynlightcount()
{
    return activedynlights.count;
}

const dynamiclight *dynlightentry(int i)
{
    return i >= 0 && i < activedynlights.count ? &activedynlights.buf[i] : nullptr;
}

void cleardynlights()
{
    dynarrayshrink(activedynlights, 0);
    gatheredlights.count = 0;
}

// ---- ageing ------------------------------------------------------------------------------------

// Radius, colour and intensity of one light at this moment.
static void agelight(dynamiclight &l)
{
    const float remaining = float(l.expiremillis - gamemillis);
    const float life = float(l.fademillis + l.peakmillis);
    const float fade = float(l.fademillis), peak = float(l.peakmillis);
    const bool flash = (l.lightflags & dynlightflash) != 0;
    if(life <= 0)
        l.radiusnow = l.peakradius;
    else if(l.lightflags & dynlightexpand)
        l.radiusnow = l.startradius + (l.peakradius - l.startradius) * (1 - remaining / life);
    // (a clock set back leaves more than the whole life; no ramp-up without one)
    else if(!flash && remaining > fade && l.peakmillis > 0)
        l.radiusnow = l.startradius + (l.peakradius - l.startradius) * (1 - (remaining - fade) / peak);
    else if((l.lightflags & dynlightshrink) && l.fademillis > 0)
        l.radiusnow = l.peakradius * remaining / fade;
    else
        // a flash that shrinks without a fade-out has nothing to shrink over
        l.radiusnow = l.peakradius;

    float colour[3] = {l.peakcolour[0], l.peakcolour[1], l.peakcolour[2]};
    if(!flash && l.peakmillis > 0 && remaining - fade > 0)
    {
        const float k = 1 - (remaining - fade) / peak;
        for(int c = 0; c < 3; c++)
            colour[c] = l.startcolour[c] + (l.peakcolour[c] - l.startcolour[c]) * k;
    }
    const float intensity = l.fademillis > 0 && remaining < fade ? remaining / fade : 1;
    for(int c = 0; c < 3; c++)
    {
        float v = colour[c] * intensity;
        // keeps every channel off the exact 1/256 steps the shaders quantise to
        if(fmodf(v, 1.0f / 256) < 0.001f)
            v += 0.001f;
        l.colournow[c] = v;
    }
}

void agedynlights()
{
    int expired = 0;
    while(expired < activedynlights.count && activedynlights.buf[expired].expiremillis <= gamemillis)
        expired++;
    if(expired)
        dynarrayremovemany(activedynlights, 0, expired);
    gatheredlights.count = 0;
    missilelights();
    for(int i = 0; i < activedynlights.count; i++)
    {
        dynamiclight &l = activedynlights.buf[i];
        if(l.owner)
            dynlightownertrack(l.owner, l.position, l.hudposition);
        agelight(l);
    }
}

// ---- the frame's visible lights ----------------------------------------------------------------

// Whether the light's sphere is hidden in the water view being drawn.
static bool hiddenbywaterview(const dynamiclight &l)
{
    if((reflecting || refracting > 0) && l.position[2] + l.radiusnow < reflectz)
        return true;
    if(refracting < 0 && l.position[2] - l.radiusnow > reflectz)
        return true;
    return false;
}

// Whether the light's sphere touches world geometry or a map model.
static bool touchesworld(const dynamiclight &l)
{
    dynent probe;
    probe.bodytype = bodycamera;
    for(int k = 0; k < 3; k++)
        probe.origin[k] = l.position[k];
    probe.radius = probe.xextent = probe.yextent = probe.eyelevel = probe.headroom = l.radiusnow;
    return !collidebody(&probe, makevec3(0, 0, 0), 0, false);
}

int gatherdynlights()
{
    gatheredlights.count = 0;
    if(!dynlightsenabled())
        return 0;
    const float *camera = cameraposition();
    for(int i = 0; i < activedynlights.count; i++)
    {
        dynamiclight &l = activedynlights.buf[i];
        if(!(l.radiusnow > 0))
            continue;
        l.cameradistance = distance3(camera, l.position) - l.radiusnow;
        if(l.cameradistance > dynlightdist)
            continue;
        const vec3 centre = makevec3(l.position[0], l.position[1], l.position[2]);
        if(sphereculled(l.radiusnow, centre))
            continue;
        // (the radius is bounded so that the box stays in integers)
        const int r1 = int(fminf(l.radiusnow, 1 << 20) + 1);
        const int32_t corner[3] = {int(l.position[0]) - r1, int(l.position[1]) - r1, int(l.position[2]) - r1};
        const int32_t size[3] = {2 * r1, 2 * r1, 2 * r1};
        if(pvsboxoccluded(corner, size))
            continue;
        if(hiddenbywaterview(l))
            continue;
        if(!touchesworld(l))
            continue;
        int at = gatheredlights.count;
        while(at > 0 && activedynlights.buf[gatheredlights.buf[at - 1]].cameradistance > l.cameradistance)
            at--;
        dynarrayinsert(gatheredlights, at, int32_t(i));
        if(gatheredlights.count >= MAXGATHERED)
            break;
    }
    if(!renderpath && gatheredlights.count > ffdynlights)
        gatheredlights.count = ffdynlights;
    return gatheredlights.count;
}

bool visibledynlight(int index, float *position, float *radius, float *colour)
{
    if(index < 0 || index >= gatheredlights.count)
        return false;
    const dynamiclight &l = activedynlights.buf[gatheredlights.buf[index]];
    for(int k = 0; k < 3; k++)
    {
        position[k] = l.position[k];
        colour[k] = l.colournow[k];
    }
    *radius = l.radiusnow;
    return true;
}

// ---- the light at a point ----------------------------------------------------------------------

void dynlightat(const vec3 &o, float *colour, float *, bool hud)
{
    float sum[3] = {0, 0, 0};
    for(int i = 0; i < activedynlights.count; i++)
    {
        const dynamiclight &l = activedynlights.buf[i];
        if(!(l.radiusnow > 0))
            continue;
        const float *p = hud ? l.hudposition : l.position;
        const float dx = p[0] - o.x, dy = p[1] - o.y, dz = p[2] - o.z;
        const float d2 = dx * dx + dy * dy + dz * dz;
        if(d2 >= l.radiusnow * l.radiusnow)
            continue;
        const float k = 1 - sqrtf(d2) / l.radiusnow;
        for(int c = 0; c < 3; c++)
            sum[c] += l.colournow[c] * k;
    }
    for(int c = 0; c < 3; c++)
        colour[c] += sum[c];
}

// ---- per-array masks and shader parameters -------------------------------------------------------

void dynlightmaskforva(vertexarray *va)
{
    uint32_t mask = 0;
    int groups = 0;
    for(int i = 0; i < gatheredlights.count && groups < maxdynlights; i++)
    {
        const dynamiclight &l = activedynlights.buf[gatheredlights.buf[i]];
        float d2 = 0;
        for(int k = 0; k < 3; k++)
        {
            float out = 0;
            if(l.position[k] < va->geometrymin[k])
                out = va->geometrymin[k] - l.position[k];
            else if(l.position[k] > va->geometrymax[k])
                out = l.position[k] - va->geometrymax[k];
            d2 += out * out;
        }
        if(sqrtf(d2) < l.radiusnow)
            mask |= uint32_t(i + 1) << (6 * groups++);
    }
    va->dynlightmask = mask;
}

int dynlightuniforms(vertexarray *va)
{
    if(!gatheredlights.count || !va->dynlightmask)
        return 0;
    // the parameter slots keep pointers to their names, so these stay
    static fixedtext posnames[5], colournames[5], offsetnames[5];
    static bool named = false;
    if(!named)
    {
        for(int i = 0; i < 5; i++)
        {
            formattext(posnames[i], "dynlight%dpos", i);
            formattext(colournames[i], "dynlight%dcolor", i);
            formattext(offsetnames[i], "dynlight%doffset", i);
        }
        named = true;
    }
    float first[4] = {0, 0, 0, 1};
    int taken = 0;
    for(uint32_t mask = va->dynlightmask; mask && taken < 5; mask >>= 6)
    {
        const int index = int(mask & 0x3F) - 1;
        if(index < 0 || index >= gatheredlights.count)
            break;
        const dynamiclight &l = activedynlights.buf[gatheredlights.buf[index]];
        const float s = 1 / l.radiusnow;
        const float p[4] = {-s * l.position[0], -s * l.position[1], -s * l.position[2], s};
        putenvparam(posnames[taken], 1, 10 + taken, p[0], p[1], p[2], p[3]);
        if(taken == 0)
            for(int k = 0; k < 4; k++)
                first[k] = p[k];
        else
        {
            const float g = p[3] / first[3];
            putenvparam(offsetnames[taken], 2, taken - 1, p[0] - g * first[0], p[1] - g * first[1], p[2] - g * first[2], g);
        }
        putenvparam(colournames[taken], 2, 10 + taken, l.colournow[0], l.colournow[1], l.colournow[2], 0);
        taken++;
    }
    return taken;
}
