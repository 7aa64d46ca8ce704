// Texture units of the world passes: which unit carries diffuse, lightmap, glow and caustics, and the fixed-function set-ups per group.
#include <GL/gl.h>
#include <GL/glext.h>
#include <cmath>
#include <cstring>

#include "engine/core/clock.h"
#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/physics/physics.h"
#include "engine/render/batches.h"
#include "engine/render/lightmaps.h"
#include "engine/render/projection.h"
#include "engine/render/vertexarray.h"
#include "engine/render/worldpasses.h"
#include "engine/shader/shader.h"
#include "engine/shader/texunits.h"
#include "engine/texture/envmaps.h"
#include "engine/texture/slots.h"
#include "engine/texture/texture.h"


// ---- helpers ----------------------------------------------------------------------------------

void selecttexunit(int unit)
{
    // Either entry point may be null without multitexture support, and that selection is then
    // skipped. The server and client selectors move together, so the texture coordinate array
    // calls made after this reach the same unit as the texture enables and matrices.
    if(glActiveTextureARB_)
        glActiveTextureARB_(GL_TEXTURE0_ARB + unit);
    if(glClientActiveTextureARB_)
        glClientActiveTextureARB_(GL_TEXTURE0_ARB + unit);
}

textureentry *slotlayertexture(const slot *sl, int kind)
{
    if(!sl)
        return nullptr;
    // The first matching layer wins. A layer whose combined index is zero or more is passed over,
    // so a kind present just in such layers gives null, as if the slot lacked it.
    for(const slotlayer &l : sl->layers)
        if(l.kind == kind && l.combined < 0)
            return l.tex;
    return nullptr;
}

uint32_t slotdiffusetexture(const slot *sl)
{
    // Layer 0 is taken as the diffuse texture whatever its kind. A null slot, an empty layer list
    // or a layer with no texture all end at the fallback texture.
    const textureentry *t = sl && sl->layers.count ? sl->layers[0].tex : nullptr;
    return t ? t->id : fallbacktexture->id;
}

static void identitytexturematrix()
{
    // This acts on whichever unit is selected, so callers select theirs first. The matrix mode
    // goes back to modelview because later matrix calls would otherwise change a texture matrix.
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

// Generates the cube-map lookup of the selected unit from reflected eye
// vectors, turned into world directions by the view's environment matrix.
static void enablereflectiontexgen()
{
    // Reflection vectors are computed from the vertex normals, which is why both callers also
    // enable the normal array. The unit must be selected beforehand, since the generators and the
    // matrix belong to it.
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP_ARB);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP_ARB);
    glTexGeni(GL_R, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP_ARB);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    glEnable(GL_TEXTURE_GEN_R);
    glMatrixMode(GL_TEXTURE);
    glLoadMatrixf(view.envmatrix);
    glMatrixMode(GL_MODELVIEW);
}

static bool iswhite(const float *c)
{
    // The comparison is exact, so the -1 markers written into the state's colours count as not
    // white.
    return c[0] == 1 && c[1] == 1 && c[2] == 1;
}

static bool isuniform(const float *c)
{
    return c[0] == c[1] && c[1] == c[2];
}

// The alpha formula the diffuse unit keeps while its colour changes.
static const char *diffusealpha(const worldrenderstate &state)
{
    // While alphaing, the texture's alpha is ignored and the colour's alpha stands alone.
    // Otherwise unit 0 multiplies the two, which lets setenvmapunit pass an environment strength
    // through the colour's alpha.
    if(state.alphaing)
        return "= Ca";
    return state.diffuseunit == 0 ? "Ca * Ta" : "= Ta";
}

static const char *diffusergb(const worldrenderstate &state)
{
    // Unit 0 has no earlier unit to build on, so it outputs the texture alone. On a later unit the
    // diffuse texture multiplies what the caustic units before it produced.
    return state.diffuseunit == 0 ? "= T" : "P * T";
}

static void sendstatecolor(const worldrenderstate &state)
{
    glColor4fv(state.color);
}

// ---- assignment ------------------------------------------------------------------------------

static void assignunits(worldrenderstate &state, float causticspass)
{
    // A unit of -1 means the pass does without it, and the begin, end and set-up functions test
    // for that. The shader path keeps these defaults: diffuse on 0, lightmap on 1.
    state.diffuseunit = 0;
    state.lightmapunit = 1;
    state.glowunit = -1;
    state.causticsunit = -1;
    if(renderpath)
        return;
    // Without lights the glow unit stays at -1 too, so such a pass uses unit 0 alone. With two
    // units or fewer, diffuse and lightmap take all there is.
    if(nolights)
        state.lightmapunit = -1;
    else if(maxtmus <= 2)
        ;
    else if(maxtmus == 3 || !(glcaps.hastexenvcrossbar || glcaps.hastexenvcombine4) || causticspass < 1)
        state.glowunit = glowpass && !state.alphaing ? 2 : -1;
    else
    {
        // Caustics occupy two units ahead of the diffuse one, so everything else moves up by two.
        // With four units and causticspass 1, the result is caustics 0 and 1, diffuse 2, lightmap
        // 3 and no glow; a fifth unit lets glow take 4.
        state.diffuseunit = 2;
        state.lightmapunit = 3;
        state.glowunit = maxtmus > 4 && glowpass && !state.alphaing ? 4 : -1;
        state.causticsunit = 0;
    }
}

void beginworldgeometry(worldrenderstate &state, float causticspass, bool)
{
    assignunits(state, causticspass);
    if(renderpath)
    {
        dirtyenvparams(SHPARAM_VERTEX, 10, 5);
        glEnableClientState(GL_NORMAL_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        // The upper bound follows the hardware: with maxtmus 4 this enables units 2 and 3.
        // endworldgeometry repeats the same range, so the two loops must change together.
        for(int u = 2; u < 8 && u < maxtmus; u++)
        {
            selecttexunit(u);
            glEnable(GL_TEXTURE_2D);
        }
        selecttexunit(0);
        putenvparam("colorparams", SHPARAM_PIXEL, 6, 2, 2, 2, 1);
        const float *cam = camerabody ? camerabody->origin : nullptr;
        putenvparam("camera", SHPARAM_VERTEX, 4, cam ? cam[0] : 0, cam ? cam[1] : 0, cam ? cam[2] : 0, 1);
        // The ambient colour is packed with red in the high byte, so 0xFF8000 becomes about 1, 0.5
        // and 0.
        putenvparam("ambient", SHPARAM_PIXEL, 5, ((ambient >> 16) & 0xFF) / 255.0f, ((ambient >> 8) & 0xFF) / 255.0f,
                    (ambient & 0xFF) / 255.0f, 0);
        const float t = gamemillis / 1000.0f;
        putenvparam("millis", SHPARAM_VERTEX, 6, t, t, t, 0);
    }
    else
    {
        if(state.glowunit >= 0)
        {
            // Texturing itself is left off here. setglowunit or setenvmapunit turns on the target
            // it needs and records that in glowunitenabled.
            selecttexunit(state.glowunit);
            combinetexunit(state.glowunit, "P + T", "= Pa");
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            identitytexturematrix();
        }
        if(state.causticsunit >= 0)
            bindcausticunits(state.causticsunit, causticspass, state.color);
    }
    sendstatecolor(state);
    if(state.lightmapunit >= 0)
    {
        selecttexunit(state.lightmapunit);
        combinetexunit(state.lightmapunit, "P * T x 2", "= Pa");
        glEnable(GL_TEXTURE_2D);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        identitytexturematrix();
    }
    // The diffuse unit comes last so that it is the selected one on return. The per-group set-ups
    // rely on this: they change its combiner or bind to it without selecting it, and select it
    // again after touching another unit.
    selecttexunit(state.diffuseunit);
    glEnable(GL_TEXTURE_2D);
    combinetexunit(state.diffuseunit, diffusergb(state), diffusealpha(state));
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    identitytexturematrix();
}

void endworldgeometry(worldrenderstate &state, float, bool)
{
    if(state.lightmapunit >= 0)
    {
        selecttexunit(state.lightmapunit);
        plaintexunit(state.lightmapunit);
        glDisable(GL_TEXTURE_2D);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        identitytexturematrix();
    }
    if(state.glowunit >= 0)
    {
        selecttexunit(state.glowunit);
        plaintexunit(state.glowunit);
        // A non-zero envscale[0] means setenvmapunit left the glow unit in cube-map mode, with
        // generated coordinates and normals. Zero means it is in plain 2D mode, so a different set
        // of switches has to be undone.
        if(state.envscale[0] != 0)
        {
            glDisable(GL_TEXTURE_CUBE_MAP_ARB);
            glDisableClientState(GL_NORMAL_ARRAY);
            glDisable(GL_TEXTURE_GEN_S);
            glDisable(GL_TEXTURE_GEN_T);
            glDisable(GL_TEXTURE_GEN_R);
        }
        else
        {
            glDisable(GL_TEXTURE_2D);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        identitytexturematrix();
    }
    if(state.causticsunit >= 0)
        for(int u = state.causticsunit; u <= state.causticsunit + 1; u++)
        {
            selecttexunit(u);
            plaintexunit(u);
            glDisable(GL_TEXTURE_GEN_S);
            glDisable(GL_TEXTURE_GEN_T);
            glDisable(GL_TEXTURE_2D);
        }
    if(state.lightmapunit >= 0)
    {
        selecttexunit(state.diffuseunit);
        plaintexunit(state.diffuseunit);
        glDisable(GL_TEXTURE_2D);
    }
    selecttexunit(state.diffuseunit);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    identitytexturematrix();
    if(renderpath)
    {
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        for(int u = 2; u < 8 && u < maxtmus; u++)
        {
            selecttexunit(u);
            glDisable(GL_TEXTURE_2D);
        }
        selecttexunit(state.diffuseunit);
    }
    // When a lightmap unit exists, texturing was just turned off on the diffuse unit, which may
    // also be unit 2. Unit 0 is therefore selected and enabled again for ordinary drawing. Without
    // one, the diffuse unit is 0 as assigned and is still selected and enabled.
    if(state.lightmapunit >= 0)
    {
        selecttexunit(0);
        glEnable(GL_TEXTURE_2D);
    }
}

// ---- per-group set-ups -------------------------------------------------------------------------

void setcolorscaleunit(worldrenderstate &state, int kind, vslot *vs)
{
    const float *scale = vs->colorscale;
    if(iswhite(scale))
    {
        // Going back to white removes the colour from the combiner that carried it: the diffuse
        // unit, or the second caustic unit when caustics are on.
        if(state.causticsunit < 0)
        {
            if(kind == WPASS_LIGHTMAP)
                combinetexunit(state.diffuseunit, diffusergb(state), diffusealpha(state));
        }
        else
            combinetexunit(state.causticsunit + 1, "= P", nullptr);
    }
    else if(iswhite(state.colorscale))
    {
        // The combiner changes just on the step from white to a colour. From one colour to another
        // the formula already multiplies by the primary colour, so recording the new value below
        // is enough.
        if(state.causticsunit < 0)
        {
            if(kind == WPASS_LIGHTMAP)
                combinetexunit(state.diffuseunit, "C * T", diffusealpha(state));
        }
        else
            combinetexunit(state.causticsunit + 1, "C * P", nullptr);
        // A tinted glow keeps its tint in the primary colour, which the colour scale now takes
        // over. The -1 matches no normal glow colour, so the next setglowunit call sees a
        // difference and sets the unit up afresh.
        if(!iswhite(state.glowcolor))
            state.glowcolor[0] = -1;
        // The glow unit is turned off so the previous group's glow does not carry over. In
        // cube-map mode it is left alone, because there its strength travels in alpha and not in
        // the colour.
        if(state.glowunitenabled && state.envscale[0] == 0)
        {
            selecttexunit(state.glowunit);
            glDisable(GL_TEXTURE_2D);
            state.glowunitenabled = false;
            selecttexunit(state.diffuseunit);
        }
    }
    // This must follow the tests above, which compare the new scale with the one the units are
    // still set up for.
    memcpy(state.colorscale, scale, sizeof(state.colorscale));
    memcpy(state.color, scale, sizeof(state.colorscale));
}

static void markskipped(worldrenderstate &state, vslot *vs, uint32_t bit)
{
    // Bits are added and never cleared here, so what earlier groups skipped stays recorded. The
    // pass and the slot both keep the mark.
    state.skipped |= bit;
    vs->skipped |= bit;
}

void setglowunit(worldrenderstate &state, int kind, slot *sl, vslot *vs)
{
    float glow[3] = {vs->glowcolor[0], vs->glowcolor[1], vs->glowcolor[2]};
    if(vs->pulseglowspeed != 0)
    {
        // The fractional part of k drives a triangle wave: f is 1 at the start of a cycle, 0
        // halfway and 1 again at the end. With speed 0.001 and 250 ms, k is 0.25 and f is 0.5, so
        // the glow lies midway between its own and its pulse colour.
        const float k = vs->pulseglowspeed * float(gamemillis);
        const float f = fabsf(2 * (k - floorf(k)) - 1);
        for(int i = 0; i < 3; i++)
            glow[i] += (vs->pulseglowcolor[i] - glow[i]) * f;
    }
    if(kind == WPASS_GLOW)
    {
        // In the separate glow pass the diffuse unit carries the glow texture and the tint is
        // simply the vertex colour, so no combiner needs changing.
        if(!(glow[0] == state.glowcolor[0] && glow[1] == state.glowcolor[1] && glow[2] == state.glowcolor[2]))
            glColor3fv(glow);
    }
    else
    {
        const bool differs = !(glow[0] == state.glowcolor[0] && glow[1] == state.glowcolor[1] && glow[2] == state.glowcolor[2]);
        // Cube-map mode forces the full set-up even for an unchanged tint, because the combiner
        // then holds the environment formula.
        if(differs || state.envscale[0] != 0)
        {
            if(iswhite(glow))
            {
                selecttexunit(state.glowunit);
                combinetexunit(state.glowunit, "P + T", "= Pa");
            }
            else
            {
                // Adding a tinted glow needs a three-input combiner and a free primary colour. If
                // the colour scale already uses that colour, the glow is skipped. Returning before
                // glowcolor and the texture are recorded keeps the state true to what the unit
                // holds.
                if(!(glcaps.hastexenvcombine3 || glcaps.hastexenvcombine4) || !iswhite(state.colorscale))
                {
                    markskipped(state, vs, SKIP_GLOW);
                    return;
                }
                selecttexunit(state.glowunit);
                if(iswhite(state.glowcolor) && glcaps.hastexenvcombine3)
                    combinetexunit(state.glowunit, "TPC3", "= Pa");
                else
                    combinetexunit(state.glowunit, "TCP14", "= Pa");
                memcpy(state.color, glow, sizeof(glow));
                sendstatecolor(state);
            }
            if(state.envscale[0] != 0)
            {
                glDisable(GL_TEXTURE_CUBE_MAP_ARB);
                glDisableClientState(GL_NORMAL_ARRAY);
                glDisable(GL_TEXTURE_GEN_S);
                glDisable(GL_TEXTURE_GEN_T);
                glDisable(GL_TEXTURE_GEN_R);
                glEnableClientState(GL_TEXTURE_COORD_ARRAY);
                identitytexturematrix();
                glEnable(GL_TEXTURE_2D);
                state.glowunitenabled = true;
                // Zero marks the unit as back in 2D mode, which setcolorscaleunit, setenvmapunit
                // and endworldgeometry all test.
                state.envscale[0] = 0;
                // the scroll of the glow unit was lost with its matrix
                state.texgenonglow = false;
            }
            else if(!state.glowunitenabled)
            {
                glEnable(GL_TEXTURE_2D);
                state.glowunitenabled = true;
            }
        }
        else
        {
            selecttexunit(state.glowunit);
            // The tint is unchanged, but setcolorscaleunit may have turned the unit off since.
            if(!state.glowunitenabled)
            {
                glEnable(GL_TEXTURE_2D);
                state.glowunitenabled = true;
            }
        }
    }
    const textureentry *t = slotlayertexture(sl, 4);
    const int unit = kind == WPASS_GLOW ? state.diffuseunit : state.glowunit;
    const uint32_t id = t ? t->id : 0;
    // The bind goes to the selected unit, which is the glow unit here or, in the glow pass, the
    // diffuse unit the caller left selected. A slot without a glow layer binds 0, so the previous
    // group's texture is not reused.
    if(unit >= 0 && unit < 8 && state.textures[unit] != id)
    {
        glBindTexture(GL_TEXTURE_2D, id);
        state.textures[unit] = id;
    }
    memcpy(state.glowcolor, glow, sizeof(glow));
    if(kind != WPASS_GLOW)
        selecttexunit(state.diffuseunit);
}

void setenvmapunit(worldrenderstate &state, int kind, slot *sl, vslot *vs, const drawbatch *b)
{
    const float *e = vs->envscale;
    if(kind == WPASS_LIGHTMAP)
    {
        // Glow and environment map compete for one unit in this pass. The glow layer is marked
        // before the test below, so it is put off even when the environment map is refused as
        // well.
        if(sl && (sl->texmask & (1 << 4)))
            markskipped(state, vs, SKIP_GLOW);
        // One alpha value carries the strength, so all three components must be equal, and zero
        // would add nothing. A pass with caustics refuses the environment map whatever its scale.
        if(state.causticsunit >= 0 || !isuniform(e) || e[0] == 0)
        {
            markskipped(state, vs, SKIP_ENVMAP);
            return;
        }
        selecttexunit(state.glowunit);
        if(state.envscale[0] == 0)
        {
            glDisable(GL_TEXTURE_2D);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            // The previous alpha weighs the cube map against the lit surface. It comes from the
            // diffuse unit as colour alpha times texture alpha, so a scale of 0.4 on a texel of
            // alpha 0.5 gives 0.2 reflection and 0.8 surface.
            combinetexunit(state.glowunit, "T , P @ Pa", "= Pa");
            glEnableClientState(GL_NORMAL_ARRAY);
            enablereflectiontexgen();
            glEnable(GL_TEXTURE_CUBE_MAP_ARB);
            state.glowunitenabled = true;
            state.texgenonglow = false;
            // No real scale is -1, so the comparison below is sure to differ and send the
            // strength, while the non-zero value already marks cube-map mode.
            state.envscale[0] = -1;
        }
        else if(!state.glowunitenabled)
        {
            glEnable(GL_TEXTURE_CUBE_MAP_ARB);
            state.glowunitenabled = true;
        }
        if(e[0] != state.envscale[0])
        {
            state.envscale[0] = e[0];
            state.color[3] = e[0];
            sendstatecolor(state);
        }
        const textureentry *cube = slotlayertexture(sl, 7);
        if(cube && state.textures[state.glowunit] != cube->id)
        {
            glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, cube->id);
            state.textures[state.glowunit] = cube->id;
        }
        selecttexunit(state.diffuseunit);
        return;
    }
    // the separate environment pass
    const textureentry *diffuse = sl && sl->layers.count ? sl->layers[0].tex : nullptr;
    const bool hasalpha = diffuse && diffuse->bpp > 3;
    // The scale in the state describes the blend function and colour now in force, so an equal one
    // needs no GL calls. setupenvpass starts it at -1, which makes the first group differ yet
    // still count as uniform.
    if(!(e[0] == state.envscale[0] && e[1] == state.envscale[1] && e[2] == state.envscale[2]))
    {
        const bool wasuniform = isuniform(state.envscale);
        if(isuniform(e))
        {
            // The blend function changes just when moving between uniform and per-channel scales;
            // two uniform scales in a row need a new alpha and nothing more.
            if(!wasuniform)
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glColor4f(1, 1, 1, e[0]);
            memcpy(state.envscale, e, sizeof(state.envscale));
        }
        else if(!glcaps.hasblendcolor || !glBlendColorEXT_ || hasalpha)
        {
            if(!wasuniform)
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            // Per-channel blending is unavailable, or would lose the diffuse texture's alpha, so
            // one strength replaces the three: the midpoint of the extremes. Scales of 0.2, 0.4
            // and 0.8 give 0.5. The midpoint is what gets recorded, so the next group sees a
            // uniform scale.
            float hi = e[0], lo = e[0];
            for(int i = 1; i < 3; i++)
            {
                hi = e[i] > hi ? e[i] : hi;
                lo = e[i] < lo ? e[i] : lo;
            }
            const float a = (hi + lo) / 2;
            glColor4f(1, 1, 1, a);
            state.envscale[0] = state.envscale[1] = state.envscale[2] = a;
        }
        else
        {
            if(wasuniform)
                glBlendFunc(GL_CONSTANT_COLOR_EXT, GL_ONE_MINUS_CONSTANT_COLOR_EXT);
            // The constant blend colour gives each channel its own strength, which source alpha
            // cannot do.
            glBlendColorEXT_(e[0], e[1], e[2], 1);
            memcpy(state.envscale, e, sizeof(state.envscale));
            if(state.envunittexture)
            {
                glDisable(GL_TEXTURE_2D);
                state.envunittexture = false;
            }
        }
    }
    // The diffuse texture is needed here for its alpha alone. With texturing off, unit 1 passes
    // the cube map's colour and the plain strength through unchanged.
    if(hasalpha != state.envunittexture)
    {
        if(hasalpha)
            glEnable(GL_TEXTURE_2D);
        else
            glDisable(GL_TEXTURE_2D);
        state.envunittexture = hasalpha;
    }
    uint32_t cube = 0;
    bool bind = false;
    if(b)
    {
        // A batch names its own environment map, which replaces the slot's. Index 1 leaves
        // whatever is bound in place.
        if(b->batch->envmap != 1)
        {
            cube = envmapbyindex(b->batch->envmap);
            bind = true;
        }
    }
    else if(sl && (sl->texmask & (1 << 7)))
    {
        const textureentry *t = slotlayertexture(sl, 7);
        cube = t ? t->id : 0;
        bind = true;
    }
    // In this pass glowunit is 0, the cube-map unit. The diffuse unit is selected again afterwards
    // because the texture enables above act on it.
    if(bind && state.textures[state.glowunit] != cube)
    {
        selecttexunit(state.glowunit);
        glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, cube);
        state.textures[state.glowunit] = cube;
    }
    selecttexunit(state.diffuseunit);
}

void setupenvpass(worldrenderstate &state)
{
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 1);
    // The roles are reassigned for this pass: the cube map sits on unit 0 under the glow unit's
    // name and the diffuse texture on unit 1. setenvmapunit expects this order, and assignunits
    // must run again before a normal world pass.
    state.glowunit = 0;
    state.envscale[0] = state.envscale[1] = state.envscale[2] = -1;
    selecttexunit(0);
    combinetexunit(0, "= T", "= Ca");
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_TEXTURE_CUBE_MAP_ARB);
    enablereflectiontexgen();
    glEnableClientState(GL_NORMAL_ARRAY);
    selecttexunit(1);
    state.envunittexture = false;
    state.diffuseunit = 1;
    // Unit 1 keeps the cube map's colour and multiplies the strength by the diffuse alpha, so a
    // scale of 0.6 over a texel of alpha 0.5 blends at 0.3. It stays selected on return, ready for
    // setenvmapunit.
    combinetexunit(1, "= P", "Pa * Ta");
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
}
