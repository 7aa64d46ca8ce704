// The particle settings, the set-up and reset of all kinds, and the drawing pass over the kinds with their blend modes.
#include <GL/gl.h>
#include <cstdio>
#include <cstring>

#include "engine/core/screen.h"
#include "engine/particles/particlerenderer.h"
#include "engine/particles/particles.h"
#include "engine/render/render.h"
#include "engine/render/text.h"
#include "engine/render/worldpasses.h"
#include "engine/script/ident.h"
#include "engine/shader/shader.h"

// Registers the particle settings, sizes the renderers from them and draws all kinds once per
// view. drawparticles first updates the kinds, then renders those that have particles in table
// order, changing GL state only where a kind differs from the one before. That works because a
// small bit set mirrors the blend, fog, shader and client array state, and the end of the pass
// uses it to undo what is still set. setupparticles may run repeatedly: it looks up the shaders it
// lacks and passes each renderer its slot count again.
static void setupparticleshook();

// The whole particle subsystem's settings, in one place and in one order.
INTVARP(particlesize, 20, 100, 500);
INTVARP(emitmillis, 1, 17, 1000);
INTVARP(showparticles, 0, 1, 1);
INTVAR(cullparticles, 0, 1, 1);
INTVAR(replayparticles, 0, 1, 1);
INTVAR(seedparticles, 0, 3000, 10000);
INTVAR(dbgpcull, 0, 0, 1);
INTVAR(dbgpseed, 0, 0, 1);
INTVARP(outlinemeters, 0, 0, 1);
INTVARP(depthfxfpscale, 1, 4096, 65536);
INTVARP(depthfxscale, 1, 64, 256);
INTVARP(depthfxblend, 1, 16, 64);
INTVARP(depthfxpartblend, 1, 8, 64);
INTVAR(depthfxmargin, 0, 16, 64);
INTVAR(depthfxbias, 0, 1, 64);
INTVARFP(fpdepthfx, 0, 0, 1, releasedepthfx);
INTVARP(depthfxemuprecision, 0, 1, 1);
INTVARFP(depthfxsize, 6, 7, 12, releasedepthfx);
INTVARP(depthfx, 0, 1, 1);
INTVARP(depthfxparts, 0, 1, 1);
INTVARFP(depthfxrect, 0, 0, 1, releasedepthfx);
INTVARFP(depthfxfilter, 0, 1, 1, releasedepthfx);
INTVARP(blurdepthfx, 0, 1, 7);
INTVARP(blurdepthfxsigma, 1, 50, 200);
INTVAR(depthfxscissor, 0, 2, 2);
INTVAR(debugdepthfx, 0, 0, 1);
INTVARP(explosion2d, 0, 0, 1);
INTVAR(flarelights, 0, 0, 1);
INTVARP(flarecutoff, 0, 1000, 10000);
INTVARP(flaresize, 20, 100, 500);
INTVAR(lnjittermillis, 0, 100, 1000);
INTVAR(lnjitterradius, 0, 4, 100);
FLOATVAR(lnjitterscale, 0, 0.5f, 10);
INTVAR(lnscrollmillis, 1, 300, 5000);
FLOATVAR(lnscrollscale, 0, 0.125f, 10);
FLOATVAR(lnblendpower, 0, 0.25f, 1000);
// Both limits share one hook because a kind's slot count can depend on the two together.
INTVARFP(maxparticles, 10, 4000, 40000, setupparticleshook);
INTVARFP(fewparticles, 10, 100, 40000, setupparticleshook);
INTVARP(particleglare, 0, 2, 100);
INTVAR(debugparticles, 0, 0, 1);
INTVARP(maxparticledistance, 256, 1024, 4096);
INTVARP(maxtrail, 1, 500, 10000);
INTVARP(particletext, 0, 1, 1);
INTVARP(maxparticletextdistance, 0, 128, 10000);

shaderrecord *particleshader = nullptr, *particlenotextureshader = nullptr;

// Draw state bits: the client arrays, and the kind flags that change blending.
enum
{
    // Kept in one word with PT_SOFT, PT_MOD and PT_LERP. Bit 0 is free there because the type byte
    // is masked off before the two are combined.
    DRAW_ARRAYS = 1
};

void setupparticles()
{
    // A shader already found is kept when the hook runs this again; one that was missing is looked
    // up once more.
    if(!particleshader)
        particleshader = findshader("particle");
    if(!particlenotextureshader)
        particlenotextureshader = findshader("particlenotexture");
    // The smaller limit wins for PT_FEW kinds: with 100 and 4000 they get 100 slots, but with
    // maxparticles lowered to 50 they get 50.
    for(particlerenderer *r : particlerenderers)
        r->init((r->kindflags & PT_FEW) && fewparticles < maxparticles ? fewparticles : maxparticles);
}

static void setupparticleshook()
{
    setupparticles();
}

void resetparticles()
{
    for(particlerenderer *r : particlerenderers)
        r->reset();
    invalidateemitters();
}

void releaseparticlegl()
{
    for(particlerenderer *r : particlerenderers)
        r->releasegl();
}

// The three arrays are switched together so that the single DRAW_ARRAYS bit can describe them.
static void setclientarrays(bool on)
{
    if(on)
    {
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
    }
    else
    {
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
    }
}

static void bindparticleshader()
{
    if(renderpath && particleshader)
    {
        bindshader(particleshader);
        flushshaderparams(particleshader, nullptr);
    }
}

// The kind's flags as the debug listing's letters.
static void flagletters(const particlerenderer *r, char *out, size_t size)
{
    // PT_FLIP covers three bits, and any one of them gives the f. The blood kind, with its stain,
    // reads "m,r,f,c".
    static const struct
    {
        int flags;
        const char *letter;
    } letters[] = {{PT_GLARE, "g"}, {PT_LERP, "l"}, {PT_MOD, "m"}, {PT_RND4, "r"}, {PT_TRACK, "t"}, {PT_FLIP, "f"}};
    out[0] = '\0';
    size_t n = 0;
    auto add = [&](const char *letter) {
        // Both tests keep one byte for the terminator, so a short buffer cuts the text off; size
        // must be at least 1.
        if(n && n + 1 < size)
            out[n++] = ',';
        for(const char *c = letter; *c && n + 1 < size; c++)
            out[n++] = *c;
        out[n] = '\0';
    };
    for(const auto &l : letters)
        if(r->kindflags & l.flags)
            add(l.letter);
    if(r->stain)
        add("c");
}

static void debuglisting()
{
    const int h = curfont ? curfont->scale : 0;
    int sw = 0, sh = 0;
    sw = screensurface ? screensurface->w : scr_w;
    sh = screensurface ? screensurface->h : scr_h;
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // The screen is 48 text lines high with y running down, and the width follows the aspect
    // ratio: a scale of 64 on 1600 x 800 gives 6144 x 3072.
    glOrtho(0, float(h) * 48 * float(sw) / float(sh > 0 ? sh : 1), float(h) * 48, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    if(renderpath && defaultshader)
        applyshader(defaultshader);
    for(int k = 0; k < NUMPARTICLEKINDS; k++)
    {
        const particlerenderer *r = particlerenderers[k];
        char flags[32];
        flagletters(r, flags, sizeof(flags));
        const char *title = "";
        if(r->texturename)
        {
            const char *slash = strrchr(r->texturename, '/');
            title = slash ? slash + 1 : r->texturename;
        }
        char line[260];
        // An unknown type falls back to the first name instead of reading past the ten entries.
        snprintf(line, sizeof(line), "%d\t%s(%s) %s", r->count(), particletypenames[r->type() < 10 ? r->type() : 0], flags, title);
        // The 24 kinds fill rows 12 to 35 of the 48.
        painttext(line, h, (k + 12) * h, 255, 255, 255, 255, -1, -1);
    }
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    // Each matrix stack must be popped in its own mode; the modelview comes last and stays
    // current.
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

static shaderrecord *softshader(int i)
{
    static const char *const names[4] = {"particlesoft", "particlesoft8", "particlesoftrect", "particlesoft8rect"};
    static shaderrecord *shaders[4] = {nullptr, nullptr, nullptr, nullptr};
    // Kept apart from the pointers so that a missing shader is searched for once, not on every
    // change to soft drawing.
    static bool looked[4] = {false, false, false, false};
    if(!looked[i])
    {
        shaders[i] = findshader(names[i]);
        looked[i] = true;
    }
    return shaders[i];
}

void drawparticles(bool mainview)
{
    mainpass = mainview;
    if(debugparticles && !drawingglare && !reflecting && !refracting)
        debuglisting();
    if(drawingglare && !particleglare)
        return;
    // Updates finish before any kind is tested or drawn, since they can change what hasparticles
    // and render see.
    for(particlerenderer *r : particlerenderers)
        if(!drawingglare || (r->kindflags & PT_GLARE))
            r->update();
    // Without a usable depth texture PT_SOFT is masked out, and soft kinds draw like ordinary
    // ones.
    const int statemask = binddepthfxview() ? PT_SOFT | PT_MOD | PT_LERP : PT_MOD | PT_LERP;
    // Must match what the first-use block below sets: alpha blending, the scene's own fog colour
    // and client arrays off.
    int state = PT_LERP;
    bool started = false;
    GLfloat fogcolour[4] = {0, 0, 0, 1};
    for(particlerenderer *r : particlerenderers)
    {
        if(drawingglare && !(r->kindflags & PT_GLARE))
            continue;
        if(!r->hasparticles())
            continue;
        // Set-up waits for the first kind with particles, so an empty pass leaves this GL state
        // untouched and has nothing to restore.
        if(!started)
        {
            started = true;
            // Particles are translucent, so they must not write depth and hide what is drawn after
            // them.
            glDepthMask(GL_FALSE);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            const float s = drawingglare ? float(particleglare) : 1.0f;
            putenvparam("colorscale", 1, 4, s, s, s, 1);
            bindparticleshader();
            glGetFloatv(GL_FOG_COLOR, fogcolour);
        }
        const int next = (r->kindflags & statemask) | (r->usesclientarrays() ? DRAW_ARRAYS : 0);
        // Only differing bits cause GL calls. Blood first gives 0x101 against 0x400, so arrays,
        // fog and blend all change; a trail next gives 0x401, so the arrays stay on.
        const int changed = next ^ state;
        if(changed & DRAW_ARRAYS)
            setclientarrays((next & DRAW_ARRAYS) != 0);
        if(changed & PT_LERP)
        {
            static const GLfloat black[4] = {0, 0, 0, 1};
            // Fog mixes the fog colour into each fragment. Added to or subtracted from the scene
            // it would show as a tinted quad, while black contributes nothing.
            glFogfv(GL_FOG_COLOR, (next & PT_LERP) ? fogcolour : black);
        }
        if(changed & (PT_MOD | PT_LERP))
        {
            // PT_LERP wins if a kind has both flags. PT_MOD scales the scene by one minus the
            // source colour, so white darkens to black; kinds with neither flag add light.
            if(next & PT_LERP)
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            else if(next & PT_MOD)
                glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
            else
                glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        }
        if(changed & PT_SOFT)
        {
            if(next & PT_SOFT)
            {
                // Adds 2 for a rectangle texture and 1 for a format without floats, so both
                // together select particlesoft8rect.
                shaderrecord *soft = softshader((depthfxrectangle() ? 2 : 0) + (depthfxfloatformat() ? 0 : 1));
                if(renderpath && soft && soft->detailshader)
                    applyshader(soft);
                if(renderpath && !reflecting && !refracting && depthfx && depthfxtextureready())
                    setdepthfxparams(true, nullptr, float(depthfxpartblend), 0);
            }
            else
                bindparticleshader();
        }
        state = next;
        // A renderer that changes blend, fog colour or client arrays must put them back, because
        // the next kind applies only the differences from state.
        r->render();
    }
    if(!started)
        return;
    // The pass ends in additive blending whatever was drawn last; a purely additive last kind has
    // already set it.
    if(state & (PT_MOD | PT_LERP))
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    // Only a last kind without PT_LERP leaves black fog behind, which would darken fogged drawing
    // after this pass.
    if(!(state & PT_LERP))
        glFogfv(GL_FOG_COLOR, fogcolour);
    if(state & DRAW_ARRAYS)
        setclientarrays(false);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
}
