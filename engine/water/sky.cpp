// The sky's map settings, the loading of its box sides and cloud layer, and the sky pass of every view: whether it goes first, its depth pass, the box, the clouds and the dome.
#include "engine/water/sky.h"

#include <GL/gl.h>
#include <climits>
#include <cstdio>
#include <cstring>

#include "base/paths.h"
#include "engine/core/clock.h"
#include "engine/core/editmode.h"
#include "engine/physics/physics.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/render/skyfaces.h"
#include "engine/render/vertexarray.h"
#include "engine/render/visibility.h"
#include "engine/render/worldpasses.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/shader/shader.h"
#include "engine/texture/envmaps.h"
#include "engine/texture/texture.h"
#include "engine/water/water.h"
#include "engine/world/world.h"

// Registers the map's sky settings, loads the sky textures and draws the sky pass. The change
// hooks fill skysides, cloudsides and cloudoverlay when a name is set, and drawsky uses what they
// left there. drawsky first works out which box faces are seen and how low the sky reaches, and
// publishes both in visibleskymask and visibleskyclip. It then draws the box, and outside the
// glare pass lays the clouds and fog dome over it before putting depth, fog and colour state back.
static void skyboxchanged();
static void cloudboxchanged();
static void cloudlayerchanged();

// kept by the envmaps, which make the sky's envmap from it; the setting is the sky's
[[maybe_unused]] static const char *const skyboxregistered = skybox = registerstringvar("skybox", "", &skybox, skyboxchanged, IDF_MAPSETTING);
INTVARX(skyboxcolour, IDF_MAPSETTING | IDF_HEX, 0, 0xFFFFFF, 0xFFFFFF, nullptr);
FLOATVARX(spinsky, IDF_MAPSETTING, -720, 0, 720, nullptr);
INTVARX(yawsky, IDF_MAPSETTING, 0, 0, 360, nullptr);
STRINGVARX(cloudbox, IDF_MAPSETTING, "", cloudboxchanged);
INTVARX(cloudboxcolour, IDF_MAPSETTING | IDF_HEX, 0, 0xFFFFFF, 0xFFFFFF, nullptr);
FLOATVARX(cloudboxalpha, IDF_MAPSETTING, 0, 1, 1, nullptr);
FLOATVARX(spinclouds, IDF_MAPSETTING, -720, 0, 720, nullptr);
INTVARX(yawclouds, IDF_MAPSETTING, 0, 0, 360, nullptr);
FLOATVARX(cloudclip, IDF_MAPSETTING, 0, 0.5f, 1, nullptr);
STRINGVARX(cloudlayer, IDF_MAPSETTING, "", cloudlayerchanged);
FLOATVARX(cloudoffsetx, IDF_MAPSETTING, 0, 0, 1, nullptr);
FLOATVARX(cloudoffsety, IDF_MAPSETTING, 0, 0, 1, nullptr);
FLOATVARX(cloudscrollx, IDF_MAPSETTING, -16, 0, 16, nullptr);
FLOATVARX(cloudscrolly, IDF_MAPSETTING, -16, 0, 16, nullptr);
FLOATVARX(cloudscale, IDF_MAPSETTING, 0.001f, 1, 64, nullptr);
FLOATVARX(spincloudlayer, IDF_MAPSETTING, -720, 0, 720, nullptr);
INTVARX(yawcloudlayer, IDF_MAPSETTING, 0, 0, 360, nullptr);
// Exactly 0 turns the cloud layer off; the sign decides which box faces must be visible for it to
// be drawn.
FLOATVARX(cloudheight, IDF_MAPSETTING, -1, 0.2f, 1, nullptr);
FLOATVARX(cloudfade, IDF_MAPSETTING, 0, 0.2f, 1, nullptr);
FLOATVARX(cloudalpha, IDF_MAPSETTING, 0, 1, 1, nullptr);
INTVARX(cloudsubdiv, IDF_MAPSETTING, 4, 16, 64, nullptr);
INTVARX(cloudcolour, IDF_MAPSETTING | IDF_HEX, 0, 0xFFFFFF, 0xFFFFFF, nullptr);
INTVARP(sparklyfix, 0, 0, 1);
INTVAR(showsky, 0, 1, 1);
INTVAR(clipsky, 0, 1, 1);
INTVAR(clampsky, 0, 1, 1);
INTVARX(skytexture, IDF_MAPSETTING, 0, 1, 1, nullptr);

const char *const skysidenames[SKYSIDES] = {"lf", "rt", "ft", "bk", "dn", "up"};
textureentry *skysides[SKYSIDES] = {}, *cloudsides[SKYSIDES] = {};
textureentry *cloudoverlay = nullptr;

uint32_t visibleskymask = 0;
int32_t visibleskyclip = INT_MAX;

// ---- loading ---------------------------------------------------------------------------------

// Map settings come from map files and other editors: a name that could
// leave packages/ or would run texture commands loads nothing.
static bool acceptableskyname(const char *name)
{
    // The length limit matches the 260 byte path buffers of the loaders.
    return safedataname(name) && !strchr(name, '<') && strlen(name) < 260;
}

static bool isfallback(const textureentry *t)
{
    // Lets the loaders treat a null result and the fallback texture as the same failure.
    return !t || t == fallbacktexture;
}

// Every slot is overwritten, with the fallback texture if need be, so no side of the previous sky
// survives. "dusk" looks for dusk_lf.jpg, then dusk_lf.png, while "dusk_*.tga" looks only for
// dusk_lf.tga.
void loadboxsides(const char *name, textureentry **sides)
{
    const bool acceptable = acceptableskyname(name);
    const char *star = strchr(name, '*');
    for(int i = 0; i < SKYSIDES; i++)
    {
        const char *side = skysidenames[i];
        textureentry *t = fallbacktexture;
        if(acceptable)
        {
            char path[260];
            // A private copy, because the path is edited in place below.
            snprintf(path, sizeof(path), "%s", joinrelpath("packages", name, nullptr, nullptr));
            char *pathstar = strchr(path, '*');
            if(star && pathstar)
            {
                // the side takes the first '*'; the rest of the name follows it
                *pathstar = '\0';
                // A second buffer is needed, since snprintf must not read from the buffer it
                // writes to.
                char full[260];
                snprintf(full, sizeof(full), "%s%s%s", path, side, star + 1);
                t = findtexture(full, 3, true, false);
            }
            else if(!star)
            {
                size_t len = strlen(path);
                snprintf(path + len, sizeof(path) - len, "_%s.jpg", side);
                t = findtexture(path, 3, true, false);
                // Measured again, as the suffix has made the path longer.
                len = strlen(path);
                if(isfallback(t) && len >= 3)
                {
                    // Both extensions have three letters, so the terminator stays where it is.
                    memcpy(path + len - 3, "png", 3);
                    t = findtexture(path, 3, true, false);
                }
            }
        }
        sides[i] = t;
        if(isfallback(t))
            consoleprinttype(4, "could not load side %s of sky texture %s", side, name);
    }
}

textureentry *loadcloudlayertexture(const char *name)
{
    if(acceptableskyname(name))
    {
        char path[260];
        snprintf(path, sizeof(path), "%s", joinrelpath("packages", name, nullptr, nullptr));
        // A name with a dot anywhere is tried just as given; otherwise .jpg is tried here and .png
        // by the shared lookup below.
        if(!strchr(name, '.'))
        {
            size_t len = strlen(path);
            snprintf(path + len, sizeof(path) - len, ".jpg");
            textureentry *t = findtexture(path, 0, true, false);
            if(!isfallback(t))
                return t;
            len = strlen(path);
            if(len >= 3)
                memcpy(path + len - 3, "png", 3);
        }
        textureentry *t = findtexture(path, 0, true, false);
        if(!isfallback(t))
            return t;
    }
    consoleprinttype(4, "could not load sky overlay texture %s", name);
    return fallbacktexture;
}

static void skyboxchanged()
{
    if(skybox[0])
        loadboxsides(skybox, skysides);
}

static void cloudboxchanged()
{
    // An empty name leaves the old sides loaded, but drawsky checks the name and skips the cloud
    // box.
    if(cloudbox[0])
        loadboxsides(cloudbox, cloudsides);
}

static void cloudlayerchanged()
{
    if(cloudlayer[0])
        cloudoverlay = loadcloudlayertexture(cloudlayer);
}

// ---- which goes first ------------------------------------------------------------------------

bool skyfirst()
{
    // Sky faces that are textured, or shown while editing, put the sky first whatever sparklyfix
    // says.
    if(skyfacetotal && (skytexture || editmodeon))
        return true;
    if(sparklyfix)
    {
        // The area of the six sides of the world cube. With mapsize 1024 it is 6291456, so a sky
        // area of 5000000 is about 0.79 and the sky goes first. The test for whole > 0 avoids
        // dividing by zero.
        const double whole = double(mapsize) * double(mapsize) * 6;
        return whole > 0 && skyareatotal / whole < 0.9;
    }
    return false;
}

// ---- the pass ----------------------------------------------------------------------------------

static shaderrecord *skyboxglareshader = nullptr;

// Keeps the clouds and the dome from writing over destination alpha while alphamasking is on.
static void protectdestalpha()
{
    if(alphamasking)
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
}

// The box's turn in the view: the camera's angles about the base view axes,
// plus the box's own spin and yaw.
static void pushskymatrix(const float *angles, float spin, int yaw)
{
    // Leaves the matrix pushed, so each caller must pop it.
    glPushMatrix();
    glLoadMatrixf(viewbasematrix);
    glRotatef(angles[2], 0, 1, 0);
    glRotatef(angles[1], -1, 0, 0);
    // The spin is in degrees per second: 90 at gamemillis 2000 adds 180 degrees to the two yaws.
    glRotatef(float(gamemillis) * spin / 1000.0f + angles[0] + float(yaw), 0, 0, -1);
    // A reflected view needs the box upside down.
    if(reflecting)
        glScalef(1, 1, -1);
}

static void setcolourhex(int colour, float alpha)
{
    glColor4f(float((colour >> 16) & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f, float(colour & 0xFF) / 255.0f, alpha);
}

// A box whose sides were never loaded (no sky box named) is drawn with the
// fallback texture, like a side that failed to load.
void drawsky(int farplane, bool drawnfirst)
{
    const float zero[3] = {0, 0, 0};
    const float *cam = camerabody ? camerabody->origin : zero;
    const float angles[3] = {camerabody ? camerabody->yaw : 0, camerabody ? camerabody->pitch : 0, camerabody ? camerabody->roll : 0};
    // While editing, or with the camera outside the map cube, the visible face data is not relied
    // on: all six faces are drawn with clip 0.
    bool freeview = editmodeon;
    for(int k = 0; k < 3; k++)
        if(cam[k] < 0 || cam[k] >= float(mapsize))
            freeview = true;

    uint32_t mask = 0;
    int32_t clip = INT_MAX;
    bool nodepth = false;
    if(drawnfirst)
    {
        // False only in an ordinary view with sparklyfix on and no refraction. When true, the box
        // is later drawn with no depth test at all.
        const bool explicitonly = freeview || reflecting || !sparklyfix ? true : refracting != 0;
        nodepth = explicitonly;
        applyshader(nocolorshader);
        glDisable(GL_TEXTURE_2D);
        // The sky faces go into the depth buffer only; no colour is written until the mask is
        // opened again.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        const bool any = drawskyfaces(explicitonly);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, alphamasking ? GL_FALSE : GL_TRUE);
        glEnable(GL_TEXTURE_2D);
        mask = skyfacemask;
        clip = skyclipheight;
        // With no sky face drawn an ordinary view is finished, but the two globals are still set
        // first so that they don't keep values from an earlier view.
        if(!any)
        {
            if(!freeview && !reflecting)
            {
                visibleskymask = mask;
                visibleskyclip = clip;
                return;
            }
            // All six face bits.
            mask = 0x3F;
            clip = 0;
        }
        else if(freeview || reflecting)
        {
            mask = 0x3F;
            clip = 0;
        }
        else if(!mask)
            nodepth = nodepth && ati_skybox_bug;
    }
    else if(freeview || reflecting)
    {
        mask = 0x3F;
        clip = 0;
    }
    else
    {
        for(const vertexarray *va = visibleva; va; va = va->next)
        {
            // State 2 or higher alone does not drop an array; bit 0x80 must be set too.
            if(va->occlusionstate >= 2 && (va->skyfacemask & 0x80))
                continue;
            mask |= uint32_t(va->skyfacemask & 0x3F);
            // 0x1F is every face but the top one. If such a face reaches down to the camera's
            // height or lower, the box can't be trimmed: lowest sky 100 gives clip 0 for a camera
            // at 150, but clip 100 for one at 80.
            if((va->skyfacemask & 0x1F) && float(va->lowestskyz) <= cam[2])
                clip = 0;
            else if(va->lowestskyz < clip)
                clip = va->lowestskyz;
        }
        visibleskymask = mask;
        visibleskyclip = clip;
        // Leaves before any GL state has been changed on this path.
        if(!mask)
            return;
    }
    visibleskymask = mask;
    visibleskyclip = clip;

    // the height fractions of the box: 0 its bottom face, 1 its top face
    const float waterz = reflectz;
    // Still a world height here, one unit under the clip height; 0 means the box is not trimmed.
    float bottom = clipsky ? float(clip > 0 ? clip - 1 : 0) : 0.0f, top = 1;
    if(float(mapsize) <= waterz)
        top = 1;
    else if(refracting < 0)
        top = ((waterz - cam[2]) * 0.5f) / float(mapsize) + 0.5f;
    else
    {
        // Views other than the refracting < 0 one keep only the part above reflectz.
        if(waterz > bottom)
            bottom = waterz;
        top = 1;
    }
    // The box is centred on the camera, so the camera's height becomes 0.5. With mapsize 1024 and
    // the camera at 512, a height of 256 becomes -128 / 1024 + 0.5 = 0.375. 0 is left alone
    // because the cloud box tests for it below.
    if(bottom != 0)
        bottom = ((bottom - cam[2]) * 0.5f) / float(mapsize) + 0.5f;

    if(drawingglare)
    {
        // looked up again while it is missing
        if(!skyboxglareshader)
            skyboxglareshader = findshader("skyboxglare");
        if(skyboxglareshader)
            applyshader(skyboxglareshader);
    }
    else
        applyshader(defaultshader);

    glDisable(GL_FOG);
    if(drawnfirst && nodepth)
        glDisable(GL_DEPTH_TEST);
    else
        glDepthFunc(drawnfirst ? GL_GEQUAL : GL_LEQUAL);
    // The sky must leave no depth behind that could hide the world.
    glDepthMask(GL_FALSE);
    // Puts every sky fragment at the far end of the depth range. When the sky is drawn last,
    // GL_LEQUAL then passes only where the stored depth is still 1.
    if(clampsky)
        glDepthRange(1, 1);
    setcolourhex(skyboxcolour, 1);

    // With half the distance as half-size, even the box's corners, at about 0.87 of farplane, stay
    // within it.
    const int w = farplane / 2;
    pushskymatrix(angles, spinsky, yawsky);
    // The mask is turned by the same spin and yaw as the matrix, or the wrong sides would be left
    // out. Nothing is drawn when trimming has left no height.
    if(bottom < top)
        drawskyboxsides(w, rotatedskymask(mask, spinsky, yawsky), skysides, bottom, top);
    glPopMatrix();

    if(!drawingglare)
    {
        // fogdomeclouds decides the order: 0 draws the dome here, under the clouds, and any other
        // value draws it after them.
        if(fogdomemax != 0 && !fogdomeclouds)
        {
            protectdestalpha();
            renderfogdome(farplane);
            applyshader(defaultshader);
        }
        if(cloudbox[0])
        {
            protectdestalpha();
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            setcolourhex(cloudboxcolour, cloudboxalpha);
            pushskymatrix(angles, spinclouds, yawclouds);
            // cloudclip applies only to an untrimmed box; its default of 0.5 starts the clouds
            // level with the camera.
            const float lower = bottom == 0 ? cloudclip : bottom;
            if(lower < top)
                drawskyboxsides(w, rotatedskymask(mask, spinclouds, yawclouds), cloudsides, lower, top);
            glPopMatrix();
            glDisable(GL_BLEND);
        }
        // 0x2F is the four walls and the top, 0x1F the four walls and the bottom: a layer above
        // the camera can't show through the bottom face, nor one below through the top.
        if(cloudlayer[0] && cloudheight != 0 && (mask & (cloudheight >= 0 ? 0x2Fu : 0x1Fu)))
        {
            protectdestalpha();
            // Without culling the flat layer shows from either side.
            glDisable(GL_CULL_FACE);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            pushskymatrix(angles, spincloudlayer, yawcloudlayer);
            // The scroll is in texture units per second: 0.5 at gamemillis 4000 shifts the texture
            // by 2, plus the fixed offset.
            drawcloudlayerdisc(w, cloudoverlay, float(gamemillis) * cloudscrollx / 1000.0f + cloudoffsetx,
                               float(gamemillis) * cloudscrolly / 1000.0f + cloudoffsety);
            glPopMatrix();
            glDisable(GL_BLEND);
            glEnable(GL_CULL_FACE);
        }
        if(fogdomemax != 0 && fogdomeclouds)
        {
            protectdestalpha();
            renderfogdome(farplane);
            applyshader(defaultshader);
        }
    }

    // From here on the state changed above is put back for the passes that follow.
    if(clampsky)
        glDepthRange(0, 1);
    glDepthMask(GL_TRUE);
    glColor4f(1, 1, 1, 1);
    if(drawnfirst)
    {
        if(nodepth)
            glEnable(GL_DEPTH_TEST);
        else
            glDepthFunc(GL_LESS);
        // Comes after the depth test is back, and only in the main view while editing.
        if(!reflecting && !refracting && !offscreenview && editmodeon && showsky)
            outlineskyfaces();
    }
    else
        glDepthFunc(GL_LESS);
    glEnable(GL_FOG);
}
