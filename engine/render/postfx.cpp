// Blur kernels and their shaders, and the post-processing chain: its commands, its texture pool and the passes run over each frame.
#include "engine/render/postfx.h"

#include <GL/glext.h>
#include <cmath>
#include <cstring>

#include "base/dynarray.h"
#include "base/fixedtext.h"
#include "engine/core/clock.h"
#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/core/screen.h"
#include "engine/render/render.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/shader/shader.h"
#include "engine/shader/shadercaps.h"
#include "engine/texture/glupload.h"

// Script commands build a list of shader passes, which runpostfx applies to the finished frame. It
// copies the screen into a pooled rectangle texture at bind 0; each pass then reads numbered binds
// and leaves its result in another bind, until the last draws to the screen. Textures are pooled
// by scale and marked used while a bind holds them, so later passes and frames can reuse them. The
// blur functions stand apart from the chain: gaussweights fills the tables that bindblurpass hands
// to a blur shader.
static void clearpostfx();
static void addpostfx(const char *name, int32_t *bind, int32_t *scale, const char *inputs, float *x, float *y, float *z, float *w);
static void setpostfx(const char *name, float *x, float *y, float *z, float *w);
SCRIPTCOMMAND(clearpostfx, "");
SCRIPTCOMMAND(addpostfx, "siisffff");
SCRIPTCOMMAND(setpostfx, "sffff");

enum
{
    // Tables hold eight entries, the centre plus one per radius step, so 7 is the largest radius
    // that fits.
    MAXBLURRADIUS = 7,
    NUMPOSTFXBINDS = 10
};

struct postfxtexture
{
    GLuint id;
    // A right shift of the screen size: 0 full, 1 half, 2 a quarter per side.
    int32_t scale;
    int32_t used; // the binding holding it, -1 free
};

// ---- state: the passes live until clearpostfx/setpostfx; the textures and
// the framebuffer object until the screen size changes or the GL reset ----
static dynarray<postfxpassinfo> postfxpasses;
static dynarray<postfxtexture> postfxtextures;
static GLuint postfxfb = 0;
static int postfxw = 0, postfxh = 0;
// Blur shaders found, by target (0 rectangle, 1 2D), radius and axis.
static shaderrecord *blurshaders[2][MAXBLURRADIUS][2];

// ---- blur ----------------------------------------------------------------------------------

void gaussweights(int radius, float sigma, float weights[8], float offsets[8])
{
    // A radius out of range leaves both tables untouched.
    if(radius < 1 || radius > MAXBLURRADIUS)
        return;
    float s = 2.0f * radius * sigma;
    weights[0] = 1.0f / s;
    offsets[0] = 0;
    float sum = 1.0f / s;
    for(int i = 0; i < radius; i++)
    {
        double near = 2.0 * i, far = 2.0 * i + 1;
        float a = float(exp(-(near * near) / (2.0 * double(s) * double(s))) / double(s));
        float b = float(exp(-(far * far) / (2.0 * double(s) * double(s))) / double(s));
        weights[i + 1] = a + b;
        // The fetch lands between texels 2i+1 and 2i+2, where linear filtering mixes the two in
        // the ratio a to b.
        offsets[i + 1] = float(2 * i + 1) + b / (a + b);
        // Counted twice because the entry is used on both sides of the centre; the centre itself
        // counts once.
        sum += 2 * (a + b);
    }
    // Makes the centre plus twice the others add up to 1, so blurring keeps brightness. Radius 1
    // with sigma 0.5 gives s = 1 and a sum of 4.213, hence weights 0.237 and 0.381.
    for(int i = 0; i <= radius; i++)
        weights[i] /= sum;
    for(int i = radius + 1; i < 8; i++)
        weights[i] = offsets[i] = 0;
}

void bindblurpass(int axis, int size, int radius, const float weights[8], const float offsets[8], GLenum target)
{
    if(radius < 1 || radius > MAXBLURRADIUS)
        return;
    axis = axis ? 1 : 0;
    bool rect = target == GL_TEXTURE_RECTANGLE;
    // A reference into the cache, so the lookup below fills the slot itself. A name not found
    // stays null and is searched again on the next call.
    shaderrecord *&cached = blurshaders[rect ? 0 : 1][radius - 1][axis];
    if(!cached)
    {
        fixedtext name;
        // Adding the axis to 'x' gives x or y, as in blurx3rect or blury3.
        formattext(name, "blur%c%d%s", 'x' + axis, radius, rect ? "rect" : "");
        cached = findshader(name);
    }
    if(cached && cached->detailshader && renderpath)
        applyshader(cached);
    putlocalparamv("weights", SHPARAM_PIXEL, 0, weights);
    putlocalparamv("weights2", SHPARAM_PIXEL, 2, weights + 4);
    // a size below 1 would divide by zero
    float scale = size >= 1 ? 1.0f / size : 1.0f;
    float o[8];
    for(int i = 0; i < 8; i++)
        o[i] = offsets[i] * scale;
    // The last two values are steps from the previous offset, not distances from the centre. o[0]
    // is 0 from gaussweights, so swapping the first two values selects the axis.
    if(!axis)
        putlocalparam("offsets", SHPARAM_VERTEX, 1, o[1], o[0], o[2] - o[1], o[3] - o[2]);
    else
        putlocalparam("offsets", SHPARAM_VERTEX, 1, o[0], o[1], o[2] - o[1], o[3] - o[2]);
    static const char *const names[4] = {"offset4", "offset5", "offset6", "offset7"};
    for(int n = 4; n < 8; n++)
    {
        if(!axis)
            putlocalparam(names[n - 4], SHPARAM_PIXEL, n - 1, o[n], o[0], 0, 0);
        else
            putlocalparam(names[n - 4], SHPARAM_PIXEL, n - 1, o[0], o[n], 0, 0);
    }
}

// ---- the texture pool -------------------------------------------------------------------------

// One side of the screen at a scale, at least 1; a huge scale from a
// script must not shift past the width of the type.
static int scaledsize(int size, int scale)
{
    // 1024 at scale 2 gives 256, and 3 at scale 2 would give 0 and is raised to 1. The scale must
    // not be negative, which addpass ensures.
    int s = scale < 31 ? size >> scale : 0;
    return s < 1 ? 1 : s;
}

static void deletepostfxtextures()
{
    for(postfxtexture &t : postfxtextures)
        glDeleteTextures(1, &t.id);
    dynarrayshrink(postfxtextures, 0);
}

// A free texture of that scale, made when there is none; its index.
static int postfxtexturefor(int scale)
{
    // The texture is returned unmarked, so the caller must set used before asking for the same
    // scale again. An index is returned because adding to the list may move its entries.
    for(int i = 0; i < postfxtextures.count; i++)
        if(postfxtextures[i].scale == scale && postfxtextures[i].used < 0)
            return i;
    postfxtexture t = {0, scale, -1};
    glGenTextures(1, &t.id);
    // Sized from postfxw and postfxh, which runpostfx must therefore set first.
    gltexture(t.id, scaledsize(postfxw, scale), scaledsize(postfxh, scale), nullptr, 3, 1, GL_RGB, GL_TEXTURE_RECTANGLE);
    dynarrayadd(postfxtextures, t);
    return postfxtextures.count - 1;
}

// Its initialiser runs at program start and registers the release hook; the value itself only
// gives the assignment a place to happen.
static const bool releasedwithshaders = (shadersreleasedhook = releasepostfx, true);

// The list of passes survives, so the next runpostfx rebuilds the textures and the framebuffer
// object on its own.
void releasepostfx()
{
    deletepostfxtextures();
    if(postfxfb && glDeleteFramebuffersEXT_)
        glDeleteFramebuffersEXT_(1, &postfxfb);
    postfxfb = 0;
    postfxw = postfxh = 0;
}

// ---- commands -------------------------------------------------------------------------------------

static void clearpostfx()
{
    dynarrayshrink(postfxpasses, 0);
    deletepostfxtextures();
    // A zero size makes the next run record the screen size afresh. The framebuffer object is kept
    // for reuse.
    postfxw = postfxh = 0;
}

static bool addpass(const char *name, int bind, int scale, uint32_t inputs, uint32_t freeinputs, const float *params)
{
    shaderrecord *s = claimshader(name);
    if(!s)
    {
        consoleprinttype(CON_ERROR, "no such postfx shader: %s", name);
        return false;
    }
    postfxpassinfo p = {};
    p.shader = s;
    memcpy(p.params, params, sizeof(p.params));
    p.inputs = inputs;
    p.freeinputs = freeinputs;
    // Clamped because it indexes the ten binds in runpostfx; 12 becomes 9.
    p.outputbind = bind < 0 ? 0 : (bind > NUMPOSTFXBINDS - 1 ? NUMPOSTFXBINDS - 1 : bind);
    p.outputscale = scale < 0 ? 0 : scale;
    dynarrayadd(postfxpasses, p);
    return true;
}

static void addpostfx(const char *name, int32_t *bind, int32_t *scale, const char *inputs, float *x, float *y, float *z, float *w)
{
    uint32_t reads = 0, frees = 0;
    // An empty input list means reading bind 0 and freeing it afterwards.
    if(!inputs[0])
        reads = frees = 1;
    // '+' keeps the binds named after it alive past this pass, and '-' returns to freeing them.
    // "0+1-2" reads 0, 1 and 2 but frees only 0 and 2.
    bool releasing = true;
    for(const char *c = inputs; *c; c++)
    {
        if(*c >= '0' && *c <= '9')
        {
            reads |= 1u << (*c - '0');
            if(releasing)
                frees |= 1u << (*c - '0');
        }
        else if(*c == '+')
            releasing = false;
        else if(*c == '-')
            releasing = true;
    }
    reads &= 0x3FF;
    frees &= 0x3FF;
    if(!shadercaps.texrect || !name[0])
        return;
    const float params[4] = {*x, *y, *z, *w};
    addpass(name, *bind, *scale, reads, frees, params);
}

static void setpostfx(const char *name, float *x, float *y, float *z, float *w)
{
    // Runs before the name is checked, so an empty name simply switches the effects off.
    clearpostfx();
    if(!name[0] || !shadercaps.texrect)
        return;
    const float params[4] = {*x, *y, *z, *w};
    addpass(name, 0, 0, 1, 1, params);
}

// ---- the run over a frame -----------------------------------------------------------------------

void runpostfx()
{
    if(!postfxpasses.count || !renderpath)
        return;
    int w = screensurface ? screensurface->w : scr_w, h = screensurface ? screensurface->h : scr_h;
    // Pooled textures are sized for the old screen, so a resize discards them all.
    if(w != postfxw || h != postfxh)
    {
        deletepostfxtextures();
        postfxw = w;
        postfxh = h;
    }
    int binds[NUMPOSTFXBINDS];
    for(int &b : binds)
        b = -1;
    // Bindings do not outlast a frame, so the whole pool starts out free.
    for(postfxtexture &t : postfxtextures)
        t.used = -1;

    binds[0] = postfxtexturefor(0);
    postfxtextures[binds[0]].used = 0;
    glBindTexture(GL_TEXTURE_RECTANGLE, postfxtextures[binds[0]].id);
    // The copy reads the framebuffer bound at that moment, so it must come before the switch to
    // postfxfb below.
    glCopyTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, 0, 0, w, h);

    // A single pass goes straight to the screen and needs no framebuffer object.
    bool usefbo = glcaps.hasfbo && postfxpasses.count > 1;
    if(usefbo)
    {
        if(!postfxfb)
            glGenFramebuffersEXT_(1, &postfxfb);
        glBindFramebufferEXT_(GL_FRAMEBUFFER_EXT, postfxfb);
    }
    float seconds = gamemillis / 1000.0f;
    putenvparam("millis", SHPARAM_VERTEX, 1, seconds, seconds, seconds, 0);

    for(int i = 0; i < postfxpasses.count; i++)
    {
        postfxpassinfo &p = postfxpasses[i];
        bool last = i + 1 == postfxpasses.count;
        int target = -1, tw = w, th = h;
        if(last)
        {
            if(usefbo)
                glBindFramebufferEXT_(GL_FRAMEBUFFER_EXT, 0);
        }
        else
        {
            // Picked while the inputs are still marked used, so a pass never gets a texture it
            // reads as its target.
            target = postfxtexturefor(p.outputscale);
            if(usefbo)
                glFramebufferTexture2DEXT_(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_RECTANGLE,
                                           postfxtextures[target].id, 0);
            tw = scaledsize(w, p.outputscale);
            th = scaledsize(h, p.outputscale);
        }
        // Without a framebuffer object, an intermediate pass draws into this corner of the screen
        // and is copied out of it afterwards.
        glViewport(0, 0, tw, th);
        if(p.shader->detailshader)
            applyshader(p.shader);
        putlocalparamv("params", SHPARAM_VERTEX, 0, p.params);
        putlocalparamv("params", SHPARAM_PIXEL, 0, p.params);

        int unit = 0, ew = tw, eh = th;
        for(int b = 0; b < NUMPOSTFXBINDS; b++)
        {
            // Empty binds are skipped and the rest packed in ascending order, so a shader sees
            // units, not bind numbers: binds 0 and 3 arrive on units 0 and 1.
            if(!(p.inputs & (1u << b)) || binds[b] < 0)
                continue;
            if(unit > 0)
            {
                // without multitexture only the first input can be bound
                if(!glActiveTextureARB_)
                    break;
                glActiveTextureARB_(GL_TEXTURE0 + unit);
            }
            postfxtexture &t = postfxtextures[binds[b]];
            glBindTexture(GL_TEXTURE_RECTANGLE, t.id);
            if(!unit)
            {
                // Rectangle textures are addressed in texels, so the quad's coordinates span the
                // size of the first input, which may differ from the target's.
                ew = scaledsize(w, t.scale);
                eh = scaledsize(h, t.scale);
            }
            unit++;
        }
        // The texture binds that follow expect unit 0 to be active.
        if(unit > 1)
            glActiveTextureARB_(GL_TEXTURE0);

        glBegin(GL_TRIANGLE_STRIP);
        glTexCoord2f(0, 0);
        glVertex2f(-1, -1);
        glTexCoord2f(float(ew), 0);
        glVertex2f(1, -1);
        glTexCoord2f(0, float(eh));
        glVertex2f(-1, 1);
        glTexCoord2f(float(ew), float(eh));
        glVertex2f(1, 1);
        glEnd();

        // Inputs are freed before the output is stored, so a pass can read and replace the same
        // bind. In a chain of full-size passes that all do so on bind 0, two textures take turns.
        for(int b = 0; b < NUMPOSTFXBINDS; b++)
            if((p.freeinputs & (1u << b)) && binds[b] >= 0)
            {
                postfxtextures[binds[b]].used = -1;
                binds[b] = -1;
            }
        if(last)
            continue;
        int &out = binds[p.outputbind];
        // The bind may still hold a texture this pass did not free; it goes back to the pool
        // instead of staying marked.
        if(out >= 0)
            postfxtextures[out].used = -1;
        out = target;
        postfxtextures[target].used = p.outputbind;
        if(!usefbo)
        {
            glBindTexture(GL_TEXTURE_RECTANGLE, postfxtextures[target].id);
            glCopyTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, 0, 0, tw, th);
        }
    }
}

// ---- for tests --------------------------------------------------------------------------------------

int postfxpasscount()
{
    return postfxpasses.count;
}

// The pointer leads into the list, so it is good only until passes are added or cleared.
const postfxpassinfo *postfxpassat(int i)
{
    return i >= 0 && i < postfxpasses.count ? &postfxpasses[i] : nullptr;
}

// Counts free textures as well as bound ones.
int postfxtexturecount()
{
    return postfxtextures.count;
}

GLuint postfxtextureat(int i)
{
    // 0 is never a name GL generates, so it marks an index out of range.
    return i >= 0 && i < postfxtextures.count ? postfxtextures[i].id : 0;
}

GLuint postfxframebuffer()
{
    // Stays 0 until a run with more than one pass has needed it, and returns to 0 on release.
    return postfxfb;
}
