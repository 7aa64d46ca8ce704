// Tuning the settings of the passes to the hardware detectglcaps found: by the driver class, then by the shader features.
#include <cstring>

#include "engine/core/glcaps.h"
#include "engine/lighting/lighting.h"
#include "engine/model/model.h"
#include "engine/particles/particles.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/render/vertexarray.h"
#include "engine/shader/shader.h"
#include "engine/texture/glupload.h"
#include "engine/water/water.h"

// the shader registry's reservations (shaderregistry.cpp)
extern int32_t reservevpparams, reservedynlighttc, reserveshadowmaptc;

namespace
{
struct detection
{
    const char *exts;
    vendorclass vendor;
};
} // namespace

static bool has(const detection &d, const char *name)
{
    return hasglextension(d.exts, name);
}

static void tunetovendor(const detection &d, const char *renderer)
{
    switch(d.vendor)
    {
    case VENDOR_ATI:
        reservedynlighttc = 2;
        reserveshadowmaptc = 3;
        minimizetcusage = 1;
        emulatefog = 1;
        if(glcaps.hasfloattex && glcaps.hasnvfloatbuffer)
            fpdepthfx = 1;
        break;
    case VENDOR_NVIDIA:
    {
        reservevpparams = 10;
        rtsharefb = 0;
        if(!has(d, "GL_EXT_gpu_shader4"))
            filltjoints = 0;
        if(glcaps.hasfloattex)
        {
            // the GeForce 6200 family renders float depth targets too slowly
            const int model = firstnumberin(renderer);
            const bool slowgeforce = renderer && strstr(renderer, "GeForce") && model >= 6000 && model <= 6599;
            if(!slowgeforce)
                fpdepthfx = 1;
        }
        else if(glcaps.hasfbo)
            nvidia_scissor_bug = 1;
        break;
    }
    default:
        if(!hasglsl || !preferglsl)
            avoidshaders = 1;
        if(hwtexsize < 4096)
        {
            maxtexsize = hwtexsize >= 2048 ? 512 : 256;
            batchlightmaps = 0;
        }
        if(!glcaps.hasfloattex)
            ffdynlights = 0;
        reservevpparams = 20;
        if(!glcaps.hasocclusionquery)
            waterrefract = 0;
        break;
    }
}

static void tuneshaders(bool shadercapable)
{
    if(shadercapable && !avoidshaders)
        matskel = 0;
}

static void detectfinaltuning(const detection &d)
{
    if(!has(d, "GL_EXT_gpu_shader4") || avoidshaders)
        return;
    grass = 1;
    if(glcaps.hasocclusionquery)
    {
        waterfallrefract = 1;
        glare = 1;
        maxdynlights = 5;
    }
    if(glcaps.hastexrect)
    {
        depthfxsize = 10;
        depthfxrect = 1;
        depthfxfilter = 0;
        blurdepthfx = 0;
    }
}

// The float targets, the queries, the driver class, the shaders, the depth
// textures, then the shader-4 extras: a later step may undo an earlier one.
static void tunetohardware(vendorclass vendor, const char *exts, const char *renderer)
{
    const detection d = {exts, vendor};
    if(glcaps.hasfloattex)
    {
        shadowmap = 1;
        smoothshadowmappeel = 1;
    }
    if(!glcaps.hasocclusionquery)
        waterreflect = 0;
    tunetovendor(d, renderer);
    tuneshaders((glcaps.hasvertexprogram && glcaps.hasfragmentprogram) || hasglsl);
    if(!glcaps.hasanydepthtexture && !glcaps.hasanyshadowcompare)
        shadowmap = 0;
    detectfinaltuning(d);
}

static const bool tuningset = (glcapsdetected = tunetohardware, true);
