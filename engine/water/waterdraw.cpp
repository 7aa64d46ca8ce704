// Drawing the water surfaces of this frame's planes: the water shaders with the planes' reflection and refraction textures, or texture combiners on the fixed-function path.
#include <GL/gl.h>
#include <GL/glext.h>
#include <cstring>

#include "engine/core/clock.h"
#include "engine/core/editmode.h"
#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/lighting/lighting.h"
#include "engine/physics/physics.h"
#include "engine/render/glare.h"
#include "engine/render/occlusion.h"
#include "engine/render/render.h"
#include "engine/render/vertarray.h"
#include "engine/shader/shader.h"
#include "engine/shader/texunits.h"
#include "engine/texture/envmaps.h"
#include "engine/texture/slots.h"
#include "engine/texture/texture.h"
#include "engine/water/water.h"
#include "engine/water/waterreflect.h"
#include "engine/world/entities.h"
#include "engine/world/world.h"

// Draws the gathered water planes by one of two routes. drawwatersurfaces returns early in the
// material editing view or with nothing gathered, hands over to drawwatersurfacesfixed when
// renderpath is 0, and otherwise uses named shaders. Both routes set up GL state, walk the plane
// slots, bind each plane's textures, batch its surfaces and then undo the state. Surfaces collect
// in a shared vertex buffer, so it has to be flushed before a change of state that the waiting
// vertices depend on. Texture unit 0 is the active unit between steps.
void drawwatersurfacesfixed();

// ---- shader cache: a name found once is kept, a missing one is looked up again -----------------

namespace
{

// One entry of the look-up table; s stays null until findshader has returned a record.
struct cachedshader
{
    const char *name;
    shaderrecord *s;
};

// A name has to be listed here to be drawable, because watershader returns null for names it does
// not find in the table.
cachedshader watershaders[] = {{"waterglare", nullptr},      {"waterenv", nullptr},   {"waterenvfade", nullptr},
                               {"waterenvrefract", nullptr}, {"waterfade", nullptr},  {"waterrefract", nullptr},
                               {"waterreflect", nullptr},    {"water", nullptr},      {"underwater", nullptr},
                               {"underwaterfade", nullptr},  {"underwaterrefract", nullptr}};

// A null result is not an error: drawwatersurfaces skips the planes that would have used that
// shader.
shaderrecord *watershader(const char *name)
{
    for(cachedshader &c : watershaders)
        if(!strcmp(c.name, name))
        {
            if(!c.s)
                c.s = findshader(name);
            return c.s;
        }
    return nullptr;
}

void activeunit(int unit)
{
    // Without the multitexture entry point the call does nothing and the current unit stays
    // selected.
    if(glActiveTextureARB_)
        glActiveTextureARB_(GLenum(GL_TEXTURE0_ARB + unit));
}

// Leaves the given unit active, so callers go back to unit 0 before they touch its state.
void enableunit2d(int unit, bool on)
{
    activeunit(unit);
    if(on)
        glEnable(GL_TEXTURE_2D);
    else
        glDisable(GL_TEXTURE_2D);
}

bool waterediting()
{
    return editmodeon && showmat && !offscreenview;
}

// The surface lies 1.1 below the plane's height: a plane at 64 has its surface at 62.9, so a
// camera at 62 is under it. With no camera body the camera height counts as 0.
bool cameraunder(const waterplaneslot &s)
{
    return float(s.planeheight) - 1.1f > (camerabody ? camerabody->origin[2] : 0);
}

// Opacity from depth: deeper water hides more of what lies below.
float depthopacity(int depth, int fog)
{
    // Fog 0 would divide by zero below; it means fully opaque, past the 0.95 limit that holds
    // otherwise.
    if(!fog)
        return 1;
    // Depth 100 with fog 150 gives 0.5; the limit of 0.95 is reached at depth 190.
    float v = depth * 0.75f / fog;
    return v > 0.95f ? 0.95f : v;
}

// An index past the slot's layers, a layer without a texture and a texture without a GL name all
// give the fallback. The tests run in that order, so no missing layer is read.
uint32_t slottexture(const matslot &m, int index)
{
    if(index < m.layers.count && m.layers[index].tex && m.layers[index].tex->id)
        return m.layers[index].tex->id;
    return fallbacktexture->id;
}

void emitwatergeometry(const materialquad &q)
{
    // Waves treat the surface as a square of side rsize; the flat quad uses csize as well. The
    // minimap takes the flat form.
    if(vertwater && !minimapping)
    {
        const unsigned r = liquidlodsquares(q.origin[0], q.origin[1], q.origin[2], q.rsize, MAT_WATER);
        // A step of twice the size or more means that the level-of-detail walk drew nothing, so
        // the square is drawn here as one strip.
        if(r >= 2u * q.rsize)
            liquidwavestrips(q.rsize, q.origin[0], q.origin[1], q.origin[2], q.rsize, MAT_WATER);
    }
    else
        drawflatliquid(q.origin[0], q.origin[1], q.origin[2], q.csize, q.rsize, MAT_WATER);
}

// Draws the waiting vertices with the GL state and shader parameters in force now, so call it
// before changing either.
void flushwater()
{
    extravertcount += vertarraysdraw();
}

// An entity of another type counts as no light, which makes setlightparams use its map-wide
// default.
const mapentity *surfacelight(const materialquad &q)
{
    return q.light && q.light->type == ENT_LIGHT ? q.light : nullptr;
}

void setlightparams(const mapentity *light, int specular)
{
    float pos[3], radius = float(mapsize * 8), colour[3];
    if(light)
    {
        memcpy(pos, light->o, sizeof(pos));
        // A radius attribute of 0 keeps the map-wide radius of eight map sizes.
        if(light->attr1)
            radius = float(light->attr1);
        colour[0] = light->attr2;
        colour[1] = light->attr3;
        colour[2] = light->attr4;
    }
    else
    {
        // The substitute light sits over the middle of the map at its full height, and takes the
        // larger of ambient light and skylight for each colour component.
        pos[0] = pos[1] = float(mapsize / 2);
        pos[2] = float(mapsize);
        for(int k = 0; k < 3; k++)
            colour[k] = float(ambientrgb[k] > skylightrgb[k] ? ambientrgb[k] : skylightrgb[k]);
    }
    // Brings byte colours to fractions and applies the percentage: a component of 200 with
    // specular 150 becomes about 1.18, so values above 1 are possible.
    const float scale = specular / 100.0f / 255.0f;
    putlocalparam("lightpos", SHPARAM_VERTEX, 2, pos[0], pos[1], pos[2], 0);
    putlocalparam("lightcolor", SHPARAM_PIXEL, 3, colour[0] * scale, colour[1] * scale, colour[2] * scale, 0);
    putlocalparam("lightradius", SHPARAM_PIXEL, 4, radius, radius, radius, 0);
}

} // namespace

void drawwatersurfaces()
{
    if(waterediting() || !gatheredslots)
        return;
    if(renderpath == 0)
    {
        drawwatersurfacesfixed();
        return;
    }
    // Plain draws, for glare and the minimap, use no reflection or refraction textures and leave
    // blending and depth writes alone.
    const bool glarescene = drawingglare || glareview, plain = glarescene || minimapping;
    const bool fade = waterfade && glcaps.hasfbo;
    const bool envmapped = !plain && waterenvmap && !waterreflect && glcaps.hascubemap;
    const bool textured = !plain && (waterreflect || waterrefract);

    // Water is seen from above and from below, so both sides have to be drawn.
    glDisable(GL_CULL_FACE);
    enableunit2d(1, true);
    enableunit2d(2, true);
    if(!plain)
    {
        if(waterrefract)
        {
            enableunit2d(3, true);
            if(fade)
            {
                glEnable(GL_BLEND);
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            }
        }
        else
        {
            glDepthMask(GL_FALSE);
            glEnable(GL_BLEND);
            // Adds the shader's colour to the screen scaled by the shader's alpha: alpha 0.4 keeps
            // 40 percent of what is already there.
            glBlendFunc(GL_ONE, GL_SRC_ALPHA);
        }
    }
    activeunit(0);
    if(envmapped)
    {
        // Unit 0 trades its 2D texture for the cube map; the end of the method swaps them back.
        glDisable(GL_TEXTURE_2D);
        glEnable(GL_TEXTURE_CUBE_MAP_ARB);
    }
    const float *cam = camerabody ? camerabody->origin : nullptr;
    putenvparam("camera", SHPARAM_VERTEX, 0, cam ? cam[0] : 0, cam ? cam[1] : 0, cam ? cam[2] : 0, 0);
    const float t = gamemillis / 1000.0f;
    putenvparam("millis", SHPARAM_VERTEX, 1, t, t, t, 0);

    // under stays null for glare and the minimap, so planes above the camera are skipped in those
    // draws.
    shaderrecord *surface = nullptr, *under = nullptr;
    if(glarescene)
        surface = watershader("waterglare");
    else if(minimapping)
        surface = notextureshader;
    else
    {
        if(envmapped)
            surface = watershader(!waterrefract ? "waterenv" : (fade ? "waterenvfade" : "waterenvrefract"));
        else if(waterrefract)
            surface = watershader(fade ? "waterfade" : "waterrefract");
        else
            surface = watershader(waterreflect ? "waterreflect" : "water");
        under = watershader(!waterrefract ? "underwater" : (fade ? "underwaterfade" : "underwaterrefract"));
        // Texture matrix mode stays selected through the plane loop, so the matrix loads below go
        // to the active unit's texture matrix.
        if(textured)
            glMatrixMode(GL_TEXTURE);
    }

    vertarraysreset();
    for(waterplaneslot &s : waterplaneslots)
    {
        // The glare draw ignores the hidden test, so it also draws planes marked as hidden.
        if(!waterslotinuse(s) || !s.planesurfaces.count || (!glarescene && waterslothidden(s)))
            continue;
        const bool below = cameraunder(s);
        shaderrecord *chosen = below ? under : surface;
        if(!chosen)
            continue;
        applyshader(chosen);
        if(!plain)
        {
            if(waterreflect)
            {
                glBindTexture(GL_TEXTURE_2D, s.reflecttexture);
                loadwatertexmatrix(s, true);
            }
            else if(waterrefract)
            {
                // With an environment map, unit 0 samples the cube map, and the refraction texture
                // is needed on unit 3 alone.
                if(!envmapped)
                    glBindTexture(GL_TEXTURE_2D, s.refracttexture);
                loadwatertexmatrix(s, true);
            }
            if(waterrefract)
            {
                activeunit(3);
                glBindTexture(GL_TEXTURE_2D, s.refracttexture);
                // Return to unit 0 here, since the next plane's reflection bind and matrix load
                // expect it.
                activeunit(0);
                if(waterfade)
                {
                    // The height passed is 2 units off the surface, on the camera's side of the
                    // water or beyond it: a plane at 64 gives 64.9 from above and 60.9 from below.
                    const float h = float(s.planeheight) - 1.1f + (below ? -2.0f : 2.0f);
                    putlocalparam("waterheight", SHPARAM_VERTEX, 7, h, h, h, 0);
                }
            }
        }
        matslot &m = getmatslot(s.planematerial, true);
        activeunit(1);
        glBindTexture(GL_TEXTURE_2D, slottexture(m, 2));
        activeunit(2);
        glBindTexture(GL_TEXTURE_2D, slottexture(m, 3));
        activeunit(0);
        if(envmapped)
            glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, slotenvmap(m));

        const uint8_t *colour = watercolourof(s.planematerial);
        glColor3ub(colour[0], colour[1], colour[2]);
        const int fog = waterfogof(s.planematerial), specular = waterspecof(s.planematerial);
        // With refraction on, no depth parameter is sent and the surfaces are split into batches
        // by light alone.
        const bool depthfloors = !glarescene && !waterrefract;
        const mapentity *lastlight = nullptr;
        int lastdepth = -1;
        for(int i = 0; i < s.planesurfaces.count; i++)
        {
            const materialquad &q = *s.planesurfaces[i];
            const mapentity *light = surfacelight(q);
            // The test on i is needed because a null light equals the starting value of lastlight,
            // and the first surface would otherwise go out without light parameters.
            if(!i || light != lastlight)
            {
                flushwater();
                setlightparams(light, specular);
                lastlight = light;
            }
            if(depthfloors && (!i || q.depth != lastdepth))
            {
                // Vertices already waiting belong to the previous depth, so they are drawn before
                // the parameter changes. Neighbouring surfaces with equal light and depth share a
                // batch.
                flushwater();
                float v = depthopacity(q.depth, fog);
                // Water that reflects nothing, or is seen from below, is kept more opaque. An
                // opacity of 0.5 rises to 0.6 there, but stays 0.5 from above with a reflection,
                // where the minimum is 0.3.
                const float floor = below || !(waterreflect || (waterenvmap && glcaps.hascubemap)) ? 0.6f : 0.3f;
                if(v < floor)
                    v = floor;
                putlocalparam("depth", SHPARAM_PIXEL, 5, v, 1 - v, 0, 0);
                lastdepth = q.depth;
            }
            emitwatergeometry(q);
        }
        // The next plane changes shader, textures and colour, so nothing may stay in the buffer.
        flushwater();
    }
    vertarraysdisable();

    if(!plain)
    {
        if(textured)
        {
            // Unit 0 is active here and the texture matrix mode still selected, so this clears the
            // matrix the planes loaded; the modelview mode comes back after it.
            glLoadIdentity();
            glMatrixMode(GL_MODELVIEW);
        }
        if(waterrefract)
        {
            enableunit2d(3, false);
            if(fade)
                glDisable(GL_BLEND);
        }
        else
        {
            glDepthMask(GL_TRUE);
            glDisable(GL_BLEND);
        }
    }
    enableunit2d(1, false);
    enableunit2d(2, false);
    // The unit switches above end on unit 2; the cube map and 2D toggles below have to act on unit
    // 0.
    activeunit(0);
    if(envmapped)
    {
        glDisable(GL_TEXTURE_CUBE_MAP_ARB);
        glEnable(GL_TEXTURE_2D);
    }
    glEnable(GL_CULL_FACE);
}

// ---- the fixed-function path ------------------------------------------------------------------

void drawwatersurfacesfixed()
{
    const bool cubemaps = waterenvmap && glcaps.hascubemap;
    const bool reflectlike = waterreflect || cubemaps;
    // The mode picks the set-up, decides whether plane textures are used and selects the matching
    // clean-up at the end.
    enum
    {
        FF_MINIMAP,
        FF_PLAIN,
        FF_REFRACT,
        FF_REFLECT
    };
    int mode = FF_REFLECT;
    glDisable(GL_CULL_FACE);
    if(minimapping)
    {
        mode = FF_MINIMAP;
        glDisable(GL_TEXTURE_2D);
    }
    else if(nowater || !(waterreflect || waterrefract || cubemaps))
    {
        mode = FF_PLAIN;
        glDisable(GL_TEXTURE_2D);
        glDepthMask(GL_FALSE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    else if(waterrefract)
    {
        // Refraction sits on unit 0 and the reflection or cube map, if there is one, on unit 1.
        // This mode does not turn blending on.
        mode = FF_REFRACT;
        combinetexunit(0, "= T", nullptr);
        if(reflectlike)
        {
            activeunit(1);
            if(waterreflect)
                glEnable(GL_TEXTURE_2D);
            else
            {
                glEnable(GL_TEXTURE_CUBE_MAP_ARB);
                // A starting binding from the first water variant; planes seen from above bind the
                // cube map of their own material in the loop.
                glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, slotenvmap(getmatslot(4, true)));
            }
            combinetexunit(1, "T , P @ Ca", nullptr);
            activeunit(0);
        }
        glMatrixMode(GL_TEXTURE);
    }
    else
    {
        combinetexunit(0, "T , K @ Ca", "Ka * C~a");
        glDepthMask(GL_FALSE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_SRC_ALPHA);
        if(!waterreflect)
        {
            glDisable(GL_TEXTURE_2D);
            glEnable(GL_TEXTURE_CUBE_MAP_ARB);
            glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, slotenvmap(getmatslot(4, true)));
        }
        glMatrixMode(GL_TEXTURE);
    }
    const bool textured = mode == FF_REFRACT || mode == FF_REFLECT;
    const GLenum reflecttarget = waterreflect ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP_ARB;
    vertarraysreset();
    // Tracks whether the reflection target is enabled, carried from plane to plane so that GL is
    // toggled only when the view changes between above and below. The set-up leaves the target
    // enabled, hence true.
    bool reflecton = true;
    for(waterplaneslot &s : waterplaneslots)
    {
        if(!waterslotinuse(s) || !s.planesurfaces.count)
            continue;
        if(textured && waterslothidden(s))
            continue;
        const bool below = cameraunder(s);
        bool matrixloaded = false;
        if(textured && reflectlike)
        {
            const int unit = waterrefract ? 1 : 0;
            // Unit 1 is selected unless the plane is seen from below with the reflection already
            // off, when there is nothing to change on it.
            const bool switched = unit != 0 && !(below && !reflecton);
            if(switched)
                activeunit(unit);
            if(below)
            {
                if(reflecton)
                {
                    flushwater();
                    glDisable(reflecttarget);
                    reflecton = false;
                    // Without its reflection the surface becomes a flat tint, blended by the
                    // vertex alpha chosen below.
                    if(!waterrefract)
                        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                }
            }
            else
            {
                if(!reflecton)
                {
                    glEnable(reflecttarget);
                    if(!waterrefract)
                        glBlendFunc(GL_ONE, GL_SRC_ALPHA);
                }
                if(waterreflect)
                {
                    glBindTexture(GL_TEXTURE_2D, s.reflecttexture);
                    loadwatertexmatrix(s, true);
                    matrixloaded = true;
                }
                else
                    glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, slotenvmap(getmatslot(s.planematerial, true)));
                reflecton = true;
            }
            if(switched)
                activeunit(0);
        }
        if(textured && waterrefract)
        {
            glBindTexture(GL_TEXTURE_2D, s.refracttexture);
            // The flag is false when the reflection step has already made the load for this plane.
            loadwatertexmatrix(s, !matrixloaded);
        }
        const uint8_t *rgb = watercolourof(s.planematerial);
        // The emitters take their colour from liquidcolour; its alpha is filled in per depth in
        // the loop below.
        memcpy(liquidcolour, rgb, 3);
        const int fog = waterfogof(s.planematerial);
        int lastdepth = -1;
        for(int i = 0; i < s.planesurfaces.count; i++)
        {
            const materialquad &q = *s.planesurfaces[i];
            // Equal depth in a row keeps the alpha and unit colour already set. The first surface
            // always computes them.
            if(i && q.depth == lastdepth)
            {
                emitwatergeometry(q);
                continue;
            }
            lastdepth = q.depth;
            const float v = depthopacity(q.depth, fog);
            if(nowater || !textured)
                liquidcolour[3] = uint8_t(v > 0.6f ? int(255 * v) : 153);
            else if(waterrefract)
                liquidcolour[3] = uint8_t(int(255 * v));
            else if(reflectlike && !below)
            {
                liquidcolour[3] = uint8_t(v > 0.3f ? int(255 * v) : 76);
                const float l = v > 0.3f ? v : 0.3f;
                // The tint goes into a unit colour shared by the whole batch, so earlier vertices
                // must be drawn before it changes. The other cases keep opacity in the vertex
                // colour and need no flush here.
                flushwater();
                // For colour (20, 70, 80) and l = 0.5 the red sent is 0.5 * 20 / 255, about 0.04,
                // with alpha 0.5.
                texunitcolor(0, l * rgb[0] / 255.0f, l * rgb[1] / 255.0f, l * rgb[2] / 255.0f, 1 - l);
            }
            else
                liquidcolour[3] = uint8_t(v > 0.6f ? int(255 * v) : 153);
            emitwatergeometry(q);
        }
        flushwater();
    }
    vertarraysdisable();
    switch(mode)
    {
        case FF_MINIMAP:
            glEnable(GL_TEXTURE_2D);
            break;
        case FF_PLAIN:
            glEnable(GL_TEXTURE_2D);
            glDepthMask(GL_TRUE);
            glDisable(GL_BLEND);
            break;
        case FF_REFRACT:
            plaintexunit(0);
            activeunit(1);
            plaintexunit(1);
            // Each unit has its own texture matrix, so the identity is loaded once for unit 1 and
            // again for unit 0 before modelview mode returns.
            glLoadIdentity();
            glDisable(reflecttarget);
            activeunit(0);
            glLoadIdentity();
            glMatrixMode(GL_MODELVIEW);
            break;
        default:
            if(waterreflect)
            {
                // If the last plane was seen from below, its 2D texturing is still off and is
                // restored here. The cube map case had 2D switched off at set-up, so it is turned
                // on whatever reflecton says.
                if(!reflecton)
                    glEnable(GL_TEXTURE_2D);
            }
            else
            {
                if(reflecton)
                    glDisable(GL_TEXTURE_CUBE_MAP_ARB);
                glEnable(GL_TEXTURE_2D);
            }
            plaintexunit(0);
            glDisable(GL_BLEND);
            glDepthMask(GL_TRUE);
            glLoadIdentity();
            glMatrixMode(GL_MODELVIEW);
            break;
    }
    glEnable(GL_CULL_FACE);
}
