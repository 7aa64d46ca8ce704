// The particle settings, the set-up and reset of all kinds, and the drawing pass over the kinds with their blend modes.
#include <GL/gl.h>

#include "engine/particles/particlerenderer.h"
#include "engine/particles/particles.h"
#include "engine/render/render.h"
#include "engine/script/ident.h"
#include "engine/shader/shader.h"
#include "engine/water/water.h"

static void setupparticleshook();

INTVARP(particlesize, 20, 100, 500);
INTVARP(emitmillis, 1, 17, 1000);
INTVARP(showparticles, 0, 1, 1);
INTVAR(cullparticles, 0, 1, 1);
INTVAR(replayparticles, 0, 1, 1);
INTVAR(seedparticles, 0, 3000, 10000);
INTVAR(dbgpcull, 0, 0, 1);
INTVAR(dbgpseed, 0, 0, 1);
INTVARP(outlinemeters, 0, 0, 1);
INTVARP(explosion2d, 0, 0, 1);
INTVAR(flarelights, 0, 0, 1);
INTVARP(flarecutoff, 0, 1000, 10000);
INTVARP(flaresize, 20, 100, 500);
INTVARFP(maxparticles, 10, 4000, 40000, setupparticleshook);
INTVARFP(fewparticles, 10, 100, 40000, setupparticleshook);
INTVARP(particleglare, 0, 2, 100);
INTVAR(debugparticles, 0, 0, 1);
INTVARP(maxparticledistance, 256, 1024, 4096);
INTVARP(maxtrail, 1, 500, 10000);
INTVARP(particletext, 0, 1, 1);
INTVARP(maxparticletextdistance, 0, 128, 10000);

static shaderrecord *particleshader = nullptr, *particlenotextureshader = nullptr;

// Draw state bits: the client arrays, and the kind flags that change blending.
enum
{
    DRAW_ARRAYS = 1
};

void setupparticles()
{
    if(!particleshader)
        particleshader = findshader("particle");
    if(!particlenotextureshader)
        particlenotextureshader = findshader("particlenotexture");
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

void drawparticles(bool mainview)
{
    mainpass = mainview;
    if(drawingglare && !particleglare)
        return;
    for(particlerenderer *r : particlerenderers)
        if(!drawingglare || (r->kindflags & PT_GLARE))
            r->update();
    // soft particles come with the depth target; until then kinds draw plain
    const int statemask = PT_MOD | PT_LERP;
    int state = PT_LERP;
    bool started = false;
    GLfloat fogcolour[4] = {0, 0, 0, 1};
    for(particlerenderer *r : particlerenderers)
    {
        if(drawingglare && !(r->kindflags & PT_GLARE))
            continue;
        if(!r->hasparticles())
            continue;
        if(!started)
        {
            started = true;
            glDepthMask(GL_FALSE);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            const float s = drawingglare ? float(particleglare) : 1.0f;
            putenvparam("colorscale", 1, 4, s, s, s, 1);
            bindparticleshader();
            glGetFloatv(GL_FOG_COLOR, fogcolour);
        }
        const int next = (r->kindflags & statemask) | (r->usesclientarrays() ? DRAW_ARRAYS : 0);
        const int changed = next ^ state;
        if(changed & DRAW_ARRAYS)
            setclientarrays((next & DRAW_ARRAYS) != 0);
        if(changed & PT_LERP)
        {
            static const GLfloat black[4] = {0, 0, 0, 1};
            glFogfv(GL_FOG_COLOR, (next & PT_LERP) ? fogcolour : black);
        }
        if(changed & (PT_MOD | PT_LERP))
        {
            if(next & PT_LERP)
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            else if(next & PT_MOD)
                glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
            else
                glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        }
        state = next;
        r->render();
    }
    if(!started)
        return;
    if(state & (PT_MOD | PT_LERP))
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    if(!(state & PT_LERP))
        glFogfv(GL_FOG_COLOR, fogcolour);
    if(state & DRAW_ARRAYS)
        setclientarrays(false);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
}
