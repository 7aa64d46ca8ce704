// The sun of the lighting settings, the fixed sky directions and the quality of a lightmap computation.
#include <cmath>

#include "engine/lighting/lighting.h"
#include "engine/script/ident.h"

static void sunlightchanged();

// stored with the renderer, which reads it (engine/render/lightmaps.h);
// registered here with its hook, keeping its place among the map settings
// (map files list them in the order they were registered)
static int32_t sunlightregistered = registerintvar("sunlight", 0, 0, 0xFFFFFF, &sunlight, sunlightchanged, IDF_MAPSETTING | IDF_HEX);
FLOATVARX(sunlightscale, IDF_MAPSETTING, 0, 1, 16, updatesunlight);
INTVARX(sunlightyaw, IDF_MAPSETTING, 0, 0, 360, updatesundir);
INTVARX(sunlightpitch, IDF_MAPSETTING, -90, 90, 90, updatesundir);
INTVARX(skytexturelight, IDF_MAPSETTING, 0, 1, 1, nullptr);
INTVAR(lmshadows, 0, 2, 2);
INTVAR(lmaa, 0, 3, 3);
INTVAR(lerptjoints, 0, 1, 1);
INTVARX(blurlms, IDF_MAPSETTING, 0, 0, 2, nullptr);
INTVARX(blurskylight, IDF_MAPSETTING, 0, 0, 2, nullptr);
INTVAR(edgetolerance, 1, 4, 64);
INTVAR(adaptivesample, 0, 2, 2);
INTVARP(lightthreads, 0, 0, 16);
INTVAR(patchnormals, 0, 0, 1);

// ---- the sun ------------------------------------------------------------------------

uint8_t sunlightrgb[3] = {0, 0, 0};
mapentity sunlightentity = {{0, 0, 0}, 0, 0, 0, 0, 0, ENT_LIGHT, 0};

// Four rings around the zenith at 40, 20, 30 and 10 degrees from it, each
// at four azimuths a quarter turn apart, and the zenith between them.
const vec3 skydirections[SKYDIRECTIONS] = {
    {0.60009393f, 0.23035448f, 0.76604444f},
    {-0.23035448f, 0.60009393f, 0.76604444f},
    {-0.60009393f, -0.23035448f, 0.76604444f},
    {0.23035448f, -0.60009393f, 0.76604444f},
    {0.13911212f, 0.31245095f, 0.93969262f},
    {-0.31245095f, 0.13911212f, 0.93969262f},
    {-0.13911212f, -0.31245095f, 0.93969262f},
    {0.31245095f, -0.13911212f, 0.93969262f},
    {0.0f, 0.0f, 1.0f},
    {0.36567685f, 0.34099918f, 0.8660254f},
    {-0.34099918f, 0.36567685f, 0.8660254f},
    {-0.36567685f, -0.34099918f, 0.8660254f},
    {0.34099918f, -0.36567685f, 0.8660254f},
    {0.006060234f, 0.1735424f, 0.98480775f},
    {-0.1735424f, 0.006060234f, 0.98480775f},
    {-0.006060234f, -0.1735424f, 0.98480775f},
    {0.1735424f, -0.006060234f, 0.98480775f},
};

static void sunlightchanged()
{
    // a grey level stands for that level on every channel
    if(sunlight <= 255)
        sunlight *= 0x010101;
    sunlightrgb[0] = uint8_t(sunlight >> 16);
    sunlightrgb[1] = uint8_t(sunlight >> 8);
    sunlightrgb[2] = uint8_t(sunlight);
    updatesunlight();
}

void updatesundir()
{
    float p = float(sunlightpitch) * 0.017453292f;
    float y = float(sunlightyaw) * 0.017453292f;
    vec3 d = makevec3(-sinf(y) * cosf(p), cosf(y) * cosf(p), sinf(p));
    // drop the rounding noise of the trigonometry so that axis-aligned suns
    // stay exactly on their axis
    if(fabsf(d.x) < 0.00001f)
        d.x = 0;
    if(fabsf(d.y) < 0.00001f)
        d.y = 0;
    if(fabsf(d.z) < 0.00001f)
        d.z = 0;
    float len = sqrtf(vecdot(d, d));
    sunlightdir = len > 0 ? vecscale(d, 1 / len) : makevec3(0, 0, 1);
    updatesunlight();
}

static float sunexit(float component)
{
    return component != 0 ? 1 / fabsf(component) : 1e16f;
}

void updatesunlight()
{
    sunlightentity = mapentity{{0, 0, 0}, 0, 0, 0, 0, 0, ENT_LIGHT, 0};
    sunlightentity.attr2 = int16_t(float(sunlightrgb[0]) * sunlightscale);
    sunlightentity.attr3 = int16_t(float(sunlightrgb[1]) * sunlightscale);
    sunlightentity.attr4 = int16_t(float(sunlightrgb[2]) * sunlightscale);
    // where the sun direction leaves the world cube around its centre
    float k = float(mapsize) * fminf(sunexit(sunlightdir.x), fminf(sunexit(sunlightdir.y), sunexit(sunlightdir.z)));
    float centre = float(mapsize / 2);
    sunlightentity.o[0] = centre + sunlightdir.x * k;
    sunlightentity.o[1] = centre + sunlightdir.y * k;
    sunlightentity.o[2] = centre + sunlightdir.z * k;
}

// ---- quality -------------------------------------------------------------------------

lightquality lightqualityset = {2, 3, 1};

bool setlightquality(int quality)
{
    switch(quality)
    {
    case 1:
        lightqualityset = {2, 3, 1};
        return true;
    case 0:
        lightqualityset = {lmshadows, lmaa, lerptjoints};
        return true;
    case -1:
        lightqualityset = {1, 0, 0};
        return true;
    default:
        return false;
    }
}
