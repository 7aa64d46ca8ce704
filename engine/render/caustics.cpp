// Caustics: loading the 32 pattern frames, the two caustic texture units and the separate caustics pass of the world.
#include "engine/render/caustics.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "base/fixedtext.h"
#include "engine/core/clock.h"
#include "engine/render/batches.h"
#include "engine/render/render.h"
#include "engine/render/worldpasses.h"
#include "engine/shader/shader.h"
#include "engine/shader/texunits.h"
#include "engine/texture/texture.h"

// ---- state: the frames live until the GL reset, the shader for the program ----

textureentry *causticframes[NUMCAUSTICS] = {};
bool causticsneeded = false;
// Null until first claimed; releasecaustics leaves it alone, so it outlasts the frames.
static shaderrecord *causticshader = nullptr;

// ---- loading ----------------------------------------------------------------------------------

static bool framesloaded()
{
    // The frames are fetched and forgotten together, so the first one stands for all of them.
    return causticframes[0] != nullptr;
}

static void claimcausticshader()
{
    if(!causticshader)
        causticshader = claimshader("caustic");
}

void fetchcaustictextures()
{
    // the shaders draw one minus the pattern: the fixed-function path
    // multiplies by it directly, so the two need opposite brightness
    const char *prefix = renderpath ? "<grey><mad:-0.6,0.6>" : "<grey><mad:0.6,0.4>";
    for(int i = 0; i < NUMCAUSTICS; i++)
    {
        // The number is padded to two digits, so frame 7 is read from caust07.png.
        fixedtext name;
        formattext(name, "%spackages/caustics/caust%.2d.png", prefix, i);
        causticframes[i] = findtexture(name, 0, true, true);
    }
}

void preparecaustics(bool force)
{
    if(force)
        causticsneeded = true;
    // The need is recorded even while the setting is off, so a later call with caustics on loads
    // the frames without being forced.
    if(caustics && causticsneeded)
    {
        claimcausticshader();
        if(!framesloaded())
            fetchcaustictextures();
    }
}

void releasecaustics()
{
    // Only the pointers are dropped; no GL texture is deleted here.
    for(int i = 0; i < NUMCAUSTICS; i++)
        causticframes[i] = nullptr;
}

// ---- the units ----------------------------------------------------------------------------------

void causticframeat(int32_t millis, int32_t period, int &frame, int &next, float &blend)
{
    // With a period of 75, time 3330 gives 44 whole periods, so frame 12, next 13 and blend 30 /
    // 75 = 0.4. The remainder of a negative time is negative, so it is lifted back into 0..31 to
    // stay a valid index into causticframes.
    frame = int((millis / period) % NUMCAUSTICS);
    if(frame < 0)
        frame += NUMCAUSTICS;
    next = (frame + 1) % NUMCAUSTICS;
    blend = float(millis % period) / float(period);
    if(blend < 0)
        blend += 1;
}

// The texture coordinates come from x and y, each with a share of z, so the pattern also varies
// down vertical walls instead of smearing into streaks. At causticscale 100 k is 1 and one texture
// width spans about 91 units; at 50 it spans half that. The scale must not be 0.
static void causticplanes(GLfloat *s, GLfloat *t)
{
    const float k = 100.0f / float(causticscale);
    s[0] = 0.011f * k;
    s[1] = 0;
    s[2] = 0.0066f * k;
    s[3] = 0;
    t[0] = 0;
    t[1] = 0.011f * k;
    t[2] = 0.0066f * k;
    t[3] = 0;
}

static void causticunit(int unit, const textureentry *tex, const GLfloat *s, const GLfloat *t, const char *rgb)
{
    selecttexunit(unit);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, tex ? tex->id : 0);
    // On the shader path the planes go to the shader as parameters, so the fixed-function
    // coordinate generation and combiner are not set up.
    if(renderpath)
        return;
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGenfv(GL_S, GL_OBJECT_PLANE, s);
    glTexGenfv(GL_T, GL_OBJECT_PLANE, t);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    combinetexunit(unit, rgb, nullptr);
}

void bindcausticunits(int unit, float p, float *color)
{
    // Lazy loading for callers that come before preparecaustics or after a release. The need is
    // noted even with the setting off, in which case the units get texture 0.
    if(!framesloaded())
    {
        causticsneeded = true;
        if(caustics)
        {
            claimcausticshader();
            if(!framesloaded())
                fetchcaustictextures();
        }
    }
    int frame = 0, next = 1;
    float blend = 0;
    // the callers never run caustics with a period or scale of 0
    if(causticmillis > 0)
        causticframeat(gamemillis, causticmillis, frame, next, blend);
    GLfloat s[4] = {0, 0, 0, 0}, t[4] = {0, 0, 0, 0};
    if(causticscale > 0)
        causticplanes(s, t);
    // The blend travels in the colour's alpha. A caller passing its own colour must send it after
    // this call, or the two frames mix by a stale value.
    if(color)
        color[3] = blend;
    else
        glColor4f(1, 1, 1, blend);
    causticunit(unit, causticframes[frame], s, t, color ? "$1 , $0 @ Ca" : "= T");
    causticunit(unit + 1, causticframes[next], s, t, color ? "= P" : "T , P @ Ca");
    if(renderpath)
    {
        if(causticshader && causticshader->detailshader)
        {
            bindshader(causticshader->detailshader);
            flushshaderparams(causticshader->detailshader, nullptr);
        }
        putlocalparam("texgenS", SHPARAM_VERTEX, 0, s[0], s[1], s[2], s[3]);
        putlocalparam("texgenT", SHPARAM_VERTEX, 1, t[0], t[1], t[2], t[3]);
        // The first two values weight the current and next frame and add up to the third: p 0.5
        // with blend 0.4 gives 0.3, 0.2 and 0.5.
        putlocalparam("frameoffset", SHPARAM_PIXEL, 0, (1 - blend) * p, blend * p, p, 0);
    }
}

// ---- the separate pass --------------------------------------------------------------------------

void drawcausticspass(worldrenderstate &state, float p, bool fogged)
{
    // A scale or period of 0 has no usable projection or frame, so the pass ends before any GL
    // state changes.
    if(!causticscale || !causticmillis)
        return;
    bindcausticunits(0, p, nullptr);
    // The source colour only scales what is already in the frame buffer. The blend function and
    // the fog colour below remain set on return, so later drawing must set its own.
    glBlendFunc(GL_ZERO, renderpath ? GL_ONE_MINUS_SRC_COLOR : GL_SRC_COLOR);
    // fogged distance fades the effect out: white multiplies by one, black
    // subtracts nothing
    const GLfloat white[4] = {1, 1, 1, 1}, black[4] = {0, 0, 0, 1};
    glFogfv(GL_FOG_COLOR, renderpath ? black : white);
    GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    if(waterfading)
    {
        // While waterfading is set, alpha writes are masked so the pass leaves the stored alpha
        // alone, and the saved mask is put back after drawing.
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    }
    drawvisiblepass(state, WPASS_CAUSTICS, fogged);
    if(waterfading)
        glColorMask(mask[0], mask[1], mask[2], mask[3]);
    // Counting down leaves unit 0 active, with its 2D texturing still enabled, while unit 1 is
    // switched off.
    for(int u = 1; u >= 0; u--)
    {
        selecttexunit(u);
        plaintexunit(u);
        if(!renderpath || u == 0)
        {
            glDisable(GL_TEXTURE_GEN_S);
            glDisable(GL_TEXTURE_GEN_T);
        }
        if(u == 1)
            glDisable(GL_TEXTURE_2D);
    }
}
