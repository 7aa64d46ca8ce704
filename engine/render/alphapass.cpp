// The alpha geometry pass: collecting the arrays with alpha faces, filling their depth and blending the nearest alpha surface, back sides and then front sides.
#include "engine/render/alphapass.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "engine/render/batches.h"
#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/render/framestate.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/render/vertexarray.h"
#include "engine/render/visibility.h"
#include "engine/render/worldpasses.h"
#include "engine/shader/texunits.h"

// Blends the alpha-material faces of the current view so that only the nearest surface on each
// side shows. One walk over the visible or reflected list fills alphavalist, and every later step
// draws from that list. Each side then lays down depth, blends colour at equal depth and, on the
// fixed-function path, adds the environment and glow passes for features the batches skipped. A
// worldrenderstate carries the cached GL state through these steps, so changes to GL and to its
// fields must stay paired.
dynarray<vertexarray *> alphavalist;

// Turns the geometry bounds into a corner and edge lengths for the occlusion query: a minimum of
// 64 and a maximum of 96 give an origin of 64 and a size of 32.
static bool pvshidesarray(const vertexarray *va)
{
    int32_t o[3], s[3];
    for(int k = 0; k < 3; k++)
    {
        o[k] = va->geometrymin[k];
        s[k] = va->geometrymax[k] - va->geometrymin[k];
    }
    return pvsboxoccluded(o, s);
}

static bool alphaselected(const vertexarray *va, bool fogged)
{
    if(va->alphabacktriangles <= 0 && va->alphafronttriangles <= 0)
        return false;
    if(refracting)
    {
        // Positive refracting keeps geometry reaching above the plane, negative keeps geometry
        // reaching to it or below. With reflectz 100, a top at exactly 100 is rejected in the
        // first case, while a bottom at 100 is kept in the second.
        const bool beyondplane = refracting > 0 ? !(float(va->geometrymax[2]) > reflectz) : float(va->geometrymin[2]) > reflectz;
        if(beyondplane || va->occlusionstate > 1 || cubevisibility(va->origin, va->size) == VFC_OUTSIDE)
            return false;
        // States above 1 are already rejected, and state 0 skips the PVS query.
        if(va->occlusionstate != 0 && pvshidesarray(va))
            return false;
    }
    else if(reflecting)
    {
        if(!(float(va->geometrymax[2]) > reflectz))
            return false;
    }
    else if(va->occlusionstate > 1 || (va->occlusionstate != 0 && pvshidesarray(va)))
        return false;
    if(!fogged)
        return (va->frustumclass & 3) != VFC_FOGGED;
    // Fogged arrays must rise above the depth where the water fog ends: with reflectz 100 and
    // waterfogdist 30, a top of 70 is rejected and 71 is kept. A distance of 0 selects nothing.
    return waterfogdist != 0 && float(va->geometrymax[2]) > reflectz - float(waterfogdist);
}

// Fills alphavalist; whether any collected array has back-face triangles.
static bool collectalphavas(bool fogged)
{
    alphavalist.count = 0;
    bool hasback = false;
    for(vertexarray *va = reflecting ? reflectedva : visibleva; va; va = reflecting ? va->reflectednext : va->next)
        if(alphaselected(va, fogged))
        {
            dynarrayadd(alphavalist, va);
            hasback = hasback || va->alphabacktriangles > 0;
        }
    return hasback;
}

static void setdepthwrites(worldrenderstate &state, bool on)
{
    // The cached flag avoids redundant GL calls, so depth writes changed elsewhere must update it
    // too.
    if(state.depthmask != on)
    {
        glDepthMask(on ? GL_TRUE : GL_FALSE);
        state.depthmask = on;
    }
}

static void forgetbuffers(worldrenderstate &state)
{
    state.vertexbuffer = 0;
    state.texgendim = -1;
}

static void drawalphakind(worldrenderstate &state, int kind, bool backonly, bool fogged)
{
    forgetbuffers(state);
    for(vertexarray *va : alphavalist)
        if(!backonly || va->alphabacktriangles > 0)
            drawvapass(state, va, kind, fogged);
    drawbatches(state, kind);
}

// Undoes the fixed-function environment pass's units.
static void endenvpass(worldrenderstate &state)
{
    // Unit 1 is cleaned first so that unit 0 is the active one for the disables and the
    // texture-matrix reset that follow.
    selecttexunit(1);
    plaintexunit(1);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    selecttexunit(0);
    plaintexunit(0);
    glDisable(GL_TEXTURE_CUBE_MAP_ARB);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_TEXTURE_GEN_R);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glDisableClientState(GL_NORMAL_ARRAY);
    glEnable(GL_TEXTURE_2D);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    state.diffuseunit = 0;
}

// The separate glow and environment passes of the fixed-function path over
// the faces whose features the batches skipped.
static void drawskippedalpha(worldrenderstate &state, bool backonly, bool fogged)
{
    setdepthwrites(state, false);
    if(state.skipped & SKIP_ENVMAP)
    {
        setupenvpass(state);
        drawalphakind(state, WPASS_ENVMAP, backonly, fogged);
        endenvpass(state);
    }
    if(state.skipped & SKIP_GLOW)
    {
        // Glow is added to the framebuffer, so fog must fade it to black; the scene's fog colour
        // would brighten distant faces.
        glBlendFunc(GL_ONE, GL_ONE);
        const GLfloat black[4] = {0, 0, 0, 1};
        glFogfv(GL_FOG_COLOR, black);
        state.glowcolor[0] = state.glowcolor[1] = state.glowcolor[2] = -1;
        state.glowunit = 0;
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        drawalphakind(state, WPASS_GLOW, backonly, fogged);
        // drawalphakind starts with texgendim at -1, so a value from 0 to 2 here was set during
        // this pass, and the texture matrix is put back to identity.
        if(state.texgendim >= 0 && state.texgendim <= 2)
        {
            glMatrixMode(GL_TEXTURE);
            glLoadIdentity();
            glMatrixMode(GL_MODELVIEW);
        }
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glFogfv(GL_FOG_COLOR, state.fogcolor);
    }
}

void drawalphageometry(bool fogged)
{
    const bool hasback = collectalphavas(fogged);
    if(!alphavalist.count)
        return;
    batchrecords.count = 0;
    batchhead = -1;
    batchgroups = 0;
    worldrenderstate state;
    state.alphaing = 1;
    glEnableClientState(GL_VERTEX_ARRAY);
    // Saved before any pass changes the fog colour, since it is restored from here after each
    // side.
    glGetFloatv(GL_FOG_COLOR, state.fogcolor);
    // Runs back sides then front sides, or starts at 2 when no collected array has back-face
    // triangles.
    for(int i = hasback ? 1 : 2; i <= 2; i++)
    {
        const bool back = i == 1;
        state.alphaing = i;
        noteframestep(back ? "alphabacksides" : "alphafrontsides");
        if(back)
            glCullFace(GL_FRONT);
        // depth first, so that only the nearest alpha surface is blended
        forgetbuffers(state);
        for(vertexarray *va : alphavalist)
            drawvadepth(state, va);
        setdepthwrites(state, false);
        state.colormask = true;
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
        beginworldgeometry(state, 0, fogged);
        // The surfaces are drawn again at the depth just filled in; GL_LESS would reject them all.
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_BLEND);
        // With renderpath set the source colour already contains its alpha, so it is not
        // multiplied by it again.
        glBlendFunc(renderpath ? GL_ONE : GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

        forgetbuffers(state);
        // Cleared for each side, because the bits found after the batches decide which extra
        // passes that side gets.
        state.skipped = 0;
        state.colorscale[0] = state.colorscale[1] = state.colorscale[2] = 1;
        state.color[0] = state.color[1] = state.color[2] = 1;
        state.alphascale = -1;
        const int kind = nolights ? WPASS_COLOR : WPASS_LIGHTMAP;
        for(vertexarray *va : alphavalist)
            if(!back || va->alphabacktriangles > 0)
                drawvapass(state, va, kind, fogged);
        drawbatches(state, kind);
        endworldgeometry(state, 0, fogged);

        // the batches premultiplied the fog colour by the alpha
        if(renderpath)
            glFogfv(GL_FOG_COLOR, state.fogcolor);
        else if(glowpass && state.skipped)
        {
            drawskippedalpha(state, back, fogged);
            if(back)
            {
                state.diffuseunit = 0;
                state.lightmapunit = 1;
                state.glowunit = -1;
                // the units are set up and torn down again here, so the
                // front sides begin from clean units instead of a second begin
                beginworldgeometry(state, 0, fogged);
                endworldgeometry(state, 0, fogged);
            }
        }
        // Depth writes must be on again before the next side, whose depth fill would otherwise
        // store nothing.
        setdepthwrites(state, true);
        glDisable(GL_BLEND);
        glDepthFunc(GL_LESS);
        if(back)
            glCullFace(GL_BACK);
    }
    // Alpha writes were masked for blending; they come back unless waterfading is set.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, waterfading ? GL_FALSE : GL_TRUE);
    if(glcaps.hasvbo)
    {
        glBindBufferARB_(GL_ARRAY_BUFFER_ARB, 0);
        glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
}
