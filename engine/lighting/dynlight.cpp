// Dynamic lights, the shadow map and glare as the world passes see them: the live lights of shots and explosions, with none gathered for drawing and no shadow target made yet.
#include "engine/lighting/lighting.h"

#include "base/dynarray.h"
#include "engine/render/render.h"
#include "engine/render/vertexarray.h"
#include "engine/shader/texunits.h"
#include "engine/script/ident.h"

INTVARP(blobs, 0, 1, 1);
#include "engine/shell/shell.h"

int32_t shadowmapcasters = 0;
bool shadowmapping = false;
bool glareview = false;

// ---- live lights --------------------------------------------------------------------

// Made empty at start; lights leave when they expire or their owner goes.
static dynarray<dynamiclight> activedynlights;

// Drops the leading run of lights that expired before this moment; the list
// is ordered by expiry. Lights of this very moment (one-frame lights) stay.
static void expiredynlights()
{
    int n = 0;
    while(n < activedynlights.count && activedynlights.buf[n].expiremillis < gamemillis)
        n++;
    if(n)
        dynarrayremovemany(activedynlights, 0, n);
}

void newdynlight(const float *position, float radius, const float *colour, int fademillis, int peakmillis, int flags, float startradius,
                 const float *startcolour, const void *owner)
{
    if(!(radius > 0))
        return;
    // nothing ages the lights yet, so the expired ones go as new ones come
    expiredynlights();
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
    l.radiusnow = l.cameradistance = 0;
    l.fademillis = fademillis;
    l.peakmillis = peakmillis;
    l.expiremillis = expiry;
    l.lightflags = flags;
    l.owner = owner;
    dynarrayinsert(activedynlights, at, l);
}

void dropownedlights(const void *owner)
{
    for(int i = activedynlights.count - 1; i >= 0; i--)
    {
        const void *o = activedynlights.buf[i].owner;
        if(owner ? o == owner : o != nullptr)
            dynarrayremove(activedynlights, i);
    }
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
}

// ---- what the world passes read ---------------------------------------------------------

// The lights gatherdynlights chose, as indices into activedynlights;
// rebuilt by every call.
static dynarray<int> chosendynlights;

int gatherdynlights()
{
    // least form: on the fixed-function path the first ffdynlights live
    // lights at their peak, without culling; none yet on the shader paths
    chosendynlights.count = 0;
    if(renderpath || !ffdynlights || maxtmus < 3)
        return 0;
    for(int i = 0; i < activedynlights.count && chosendynlights.count < ffdynlights; i++)
        if(activedynlights.buf[i].peakradius > 0)
            dynarrayadd(chosendynlights, i);
    return chosendynlights.count;
}

bool visibledynlight(int n, float *position, float &radius, float *colour)
{
    if(n < 0 || n >= chosendynlights.count || chosendynlights.buf[n] >= activedynlights.count)
        return false;
    const dynamiclight &l = activedynlights.buf[chosendynlights.buf[n]];
    for(int k = 0; k < 3; k++)
    {
        position[k] = l.position[k];
        colour[k] = l.peakcolour[k];
    }
    radius = l.peakradius;
    return true;
}

void dynlightmaskforva(vertexarray *va)
{
    va->dynlightmask = 0;
}

int dynlightuniforms(vertexarray *)
{
    return 0;
}

bool vareceivesshadow(vertexarray *)
{
    // the shadow-map target is not made yet, so nothing receives it
    return false;
}

void makeshadowmap()
{
}

void startshadowproj()
{
}

void endshadowproj()
{
}

void castblob(int, const vec3 &, float, float)
{
    // no blob shadow is drawn yet
}

void endblobs()
{
}

void dynlightat(const vec3 &, float *, float *, bool)
{
    // gatherdynlights chooses none yet, so none reaches any point
}

bool castsshadow(const vec3 &, float)
{
    // without a shadow-map target every caster is inside it
    return true;
}

bool notecaster(const vec3 &, float, float)
{
    return true;
}

void agedynlights()
{
}

void makeglare()
{
    // the glare target is not made yet
}

void blendglare()
{
}
