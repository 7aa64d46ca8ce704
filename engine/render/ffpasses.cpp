// Fixed-function extra passes: the separate environment-map and glow passes, the shadow-map projection, the dynamic lights with their falloff textures.
#include "engine/render/ffpasses.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "base/geom.h"
#include "base/memory.h"
#include "engine/render/batches.h"
#include "engine/render/caustics.h"
#include "engine/render/dynlight.h"
#include "engine/render/lightmaps.h"
#include "engine/render/projection.h"
#include "engine/render/shadowmap.h"
#include "engine/render/vertexarray.h"
#include "engine/render/worldpasses.h"
#include "engine/shader/texunits.h"
#include "engine/texture/glupload.h"

// Sections: falloff textures; the passes; the shadow run; release.

// ---- falloff textures: made on first use, deleted by releaseffpasses ----------------------------

uint32_t falloffxytexture = 0;
uint32_t falloffztexture = 0;

enum
{
    FALLOFFSIZE = 64
};

// Fog pulls distant fragments towards this colour. Black adds nothing under the additive blends
// and leaves the target unchanged under the shadow pass's multiplying one.
static const GLfloat blackfog[4] = {0, 0, 0, 1};

static GLuint makefalloffxy()
{
    uint8_t *pixels = (uint8_t *)memalloc(FALLOFFSIZE * FALLOFFSIZE);
    for(int i = 0; i < FALLOFFSIZE; i++)
        for(int j = 0; j < FALLOFFSIZE; j++)
        {
            // Texel 0 maps to -1 and texel 63 to 1, so no texel sits exactly at the centre: the
            // four middle ones hold 254, and those along the border hold 0.
            const float x = 2.0f * float(j) / float(FALLOFFSIZE - 1) - 1, y = 2.0f * float(i) / float(FALLOFFSIZE - 1) - 1;
            const float v = 1 - x * x - y * y;
            // The test also keeps a negative value out of the conversion to a byte, which would be
            // undefined.
            pixels[i * FALLOFFSIZE + j] = v > 0 ? uint8_t(255 * v) : 0;
        }
    GLuint id = 0;
    glGenTextures(1, &id);
    gltexture(id, FALLOFFSIZE, FALLOFFSIZE, pixels, 3, 1, GL_ALPHA, GL_TEXTURE_2D, 0, 0, 0, true);
    memfree(pixels);
    return id;
}

static GLuint makefalloffz()
{
    uint8_t *pixels = (uint8_t *)memalloc(FALLOFFSIZE);
    for(int i = 0; i < FALLOFFSIZE; i++)
    {
        // Grows from 0 in the middle to 255 at both ends, because the dynamic-light pass subtracts
        // it from the falloff over x and y.
        const float z = 2.0f * float(i) / float(FALLOFFSIZE - 1) - 1;
        pixels[i] = uint8_t(255 * z * z);
    }
    GLuint id = 0;
    glGenTextures(1, &id);
    gltexture(id, FALLOFFSIZE, 1, pixels, 3, 1, GL_ALPHA, GL_TEXTURE_1D, 0, 0, 0, true);
    memfree(pixels);
    return id;
}

// ---- the passes -----------------------------------------------------------------------------------

static bool scrolledtexgen(const worldrenderstate &state)
{
    return state.texgendim >= 0 && state.texgendim <= 2;
}

// Resets the matrix of whichever texture unit is active, so callers select the unit first.
// Model-view mode is put back because later matrix calls go to the current mode.
static void identitytexmatrix()
{
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

static void drawenvmappass(worldrenderstate &state, bool fogged)
{
    setupenvpass(state);
    drawvisiblepass(state, WPASS_ENVMAP, fogged);
    // Texture enables, coordinate arrays and texture matrices belong to the active unit, so unit 1
    // is put back before unit 0 is selected and cleaned up in turn.
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_TEXTURE_2D);
    plaintexunit(1);
    if(scrolledtexgen(state))
        identitytexmatrix();
    selecttexunit(0);
    plaintexunit(0);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_TEXTURE_GEN_R);
    identitytexmatrix();
    // An enabled cube map takes precedence over 2D texturing on the same unit, so it has to go off
    // for the passes that follow.
    glDisable(GL_TEXTURE_CUBE_MAP_ARB);
    glEnable(GL_TEXTURE_2D);
}

static void drawglowpass(worldrenderstate &state, bool fogged)
{
    glBlendFunc(GL_ONE, GL_ONE);
    glFogfv(GL_FOG_COLOR, blackfog);
    // No valid colour has negative components, so no glow colour from an earlier pass remains in
    // the state.
    for(int k = 0; k < 3; k++)
        state.glowcolor[k] = -1;
    state.glowunit = 0;
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    drawvisiblepass(state, WPASS_GLOW, fogged);
    if(scrolledtexgen(state))
        identitytexmatrix();
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

static void drawshadowmappass(worldrenderstate &state, bool fogged)
{
    // the projected darkness multiplies what is drawn; fully fogged pixels stay
    glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
    glFogfv(GL_FOG_COLOR, blackfog);
    startshadowproj();
    // The debug setting paints the shadow receivers in flat magenta. Blending and texturing come
    // back on before the projection ends, as the later passes expect them.
    if(dbgffsm)
    {
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        glColor3f(1, 0, 1);
    }
    drawvisiblepass(state, WPASS_SHADOWMAP, fogged);
    if(dbgffsm)
    {
        glEnable(GL_BLEND);
        glEnable(GL_TEXTURE_2D);
    }
    endshadowproj();
}

static void drawdynlightpass(worldrenderstate &state, bool fogged)
{
    // Adds the colour weighted by the falloff in alpha; with dbgffdl the target is dropped, so the
    // light's own contribution shows alone.
    glBlendFunc(GL_SRC_ALPHA, dbgffdl ? GL_ZERO : GL_ONE);
    glFogfv(GL_FOG_COLOR, blackfog);

    // unit 0: the light's colour with the falloff over x and y as alpha
    if(!falloffxytexture)
        falloffxytexture = makefalloffxy();
    glBindTexture(GL_TEXTURE_2D, falloffxytexture);
    combinetexunit(0, "= C", "= Ta");
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);

    // unit 1: minus the falloff over z
    selecttexunit(1);
    // Leaves 1 - x^2 - y^2 - z^2 in alpha, clamped at 0 outside the sphere. Half a radius off
    // along both x and z gives 1 - 0.25 - 0.25 = 0.5.
    combinetexunit(1, "= P", "Pa - Ta");
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glEnable(GL_TEXTURE_GEN_S);
    if(!falloffztexture)
        falloffztexture = makefalloffz();
    glBindTexture(GL_TEXTURE_1D, falloffztexture);
    glEnable(GL_TEXTURE_1D);

    // unit 2: the diffuse texture, scaled up to undo the halved light colour
    selecttexunit(2);
    combinetexunit(2, "P * T x 4", "= Pa");
    state.diffuseunit = 2;
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);

    float radius = 0;
    // Draws the visible geometry once per light, and blending sums the results.
    for(int n = 0; visibledynlight(n, state.dynlightpos, &radius, state.lightcolor); n++)
    {
        state.dynlightradius = radius;
        for(int k = 0; k < 3; k++)
        {
            // Vertex colours are clamped to 1, so halving preserves light components up to 2. A
            // component of 1.5 goes in as 0.75, and unit 2 multiplies it by 4 to 3, twice the
            // original.
            state.lightcolor[k] *= 0.5f;
            state.colorscale[k] = 1;
        }
        glColor3fv(state.lightcolor);
        if(ffdlscissor)
        {
            // Starts as the whole screen in -1..1 coordinates, which spherescissor narrows to the
            // light's sphere. The box pushed here is popped after this light's draw.
            float x1 = -1, y1 = -1, x2 = 1, y2 = 1;
            spherescissor(makevec3(state.dynlightpos[0], state.dynlightpos[1], state.dynlightpos[2]), radius, x1, y1, x2, y2);
            pushscissorbox(x1, y1, x2, y2);
        }
        // Maps the light's diameter to texture coordinates 0 to 1. With radius 100 and centre 300,
        // k is 0.005 and the offset -1, so 200, 300 and 400 give 0, 0.5 and 1. A zero radius gives
        // a constant 0.5 instead of a division by zero.
        const float k = radius > 0 ? 0.5f / radius : 0;
        const float *c = state.dynlightpos;
        const GLfloat s0[4] = {k, 0, 0, 0.5f - c[0] * k}, t0[4] = {0, k, 0, 0.5f - c[1] * k}, s1[4] = {0, 0, k, 0.5f - c[2] * k};
        selecttexunit(0);
        glTexGenfv(GL_S, GL_OBJECT_PLANE, s0);
        glTexGenfv(GL_T, GL_OBJECT_PLANE, t0);
        selecttexunit(1);
        glTexGenfv(GL_S, GL_OBJECT_PLANE, s1);
        selecttexunit(2);
        drawvisiblepass(state, WPASS_DYNLIGHT, fogged);
        if(ffdlscissor)
            popscissorbox();
    }

    // Unit 2 is still active here, even if no light was drawn. The units are undone from 2 down to
    // 0, which leaves unit 0 active as on entry.
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_TEXTURE_2D);
    plaintexunit(2);
    if(scrolledtexgen(state))
        identitytexmatrix();
    selecttexunit(1);
    glDisable(GL_TEXTURE_1D);
    plaintexunit(1);
    glDisable(GL_TEXTURE_GEN_S);
    selecttexunit(0);
    plaintexunit(0);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
}

// The order shows in the picture: the shadow pass multiplies what is already there, so it also
// darkens environment maps, glow and caustics, while dynamic lights are added afterwards at full
// strength.
void drawffextrapasses(worldrenderstate &state, float causticspass, bool fogged, int lights)
{
    if(glowpass && (state.skipped & SKIP_ENVMAP))
        drawenvmappass(state, fogged);
    if(glowpass && (state.skipped & SKIP_GLOW))
        drawglowpass(state, fogged);
    // A negative causticsunit means the lightmap pass had no texture unit for the caustics.
    if(causticspass >= 1 && state.causticsunit < 0)
        drawcausticspass(state, causticspass, fogged);
    if(shadowmap && shadowmapcasters)
        drawshadowmappass(state, fogged);
    // The pass uses units 0 to 2 at once, so it needs three.
    if(lights > 0 && maxtmus >= 3)
        drawdynlightpass(state, fogged);
}

// ---- the shadow run ----------------------------------------------------------------------------------

void drawshadowrun(worldrenderstate &state, vertexarray *va)
{
    // positions only, as for the caustics pass
    if(state.vertexbuffer != va->vertexbuffer)
        bindvabuffers(state, WPASS_CAUSTICS, va);
    // Byte position of the current batch's indices. Each batch stores its first run up to
    // length[0] and the shadow-receiving run from there to length[1]. With lengths 300 and 420,
    // 120 indices are drawn from byte 600 on, and the next batch starts 840 bytes further.
    uintptr_t indices = va->indexdata;
    for(int i = 0; i < va->opaquebatches; i++)
    {
        const texturebatch &t = va->texturebatches[i];
        const int n = int(t.length[1]) - int(t.length[0]);
        if(n > 0)
        {
            drawindexedtris(n, indices + uintptr_t(t.length[0]) * sizeof(uint16_t), t.minvert[1], t.maxvert[1]);
            worldtricount += n / 3;
        }
        // Moves on even when the second run is empty, or the following batches would read the
        // wrong indices.
        indices += uintptr_t(t.length[1]) * sizeof(uint16_t);
    }
}

// ---- release ---------------------------------------------------------------------------------------

void releaseffpasses()
{
    if(falloffxytexture)
        glDeleteTextures(1, &falloffxytexture);
    if(falloffztexture)
        glDeleteTextures(1, &falloffztexture);
    // Zero makes the next dynamic-light pass create the textures again, and keeps a second release
    // from deleting the old names.
    falloffxytexture = falloffztexture = 0;
}
