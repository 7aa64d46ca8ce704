// CPU time of the water and material calls of one frame (gather, texture passes, water drawing, material drawing) on the water test scene under the GL driver, with draw calls, framebuffer binds and texture-environment changes per frame, beside the same frame without reflection and refraction; run from the repository's root.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <SDL.h>

#include "engine/core/clock.h"
#include "engine/core/glfuncs.h"
#include "engine/frame/renderframe.h"
#include "engine/render/batches.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/render/visibility.h"
#include "engine/script/runscript.h"
#include "engine/shader/shader.h"
#include "engine/shader/texunits.h"
#include "engine/texture/texture.h"
#include "engine/water/water.h"
#include "engine/water/waterreflect.h"
#include "tests/support/shadercontext.h"
#include "tests/support/waterscene.h"

namespace
{

const int BENCHW = 640, BENCHH = 480;

shadercontext *context = nullptr;
waterscene scene;
bool opened = false;

long framebufferbinds = 0, envchanges = 0;
PFNGLBINDFRAMEBUFFEREXTPROC realbindframebuffer = nullptr;
void(APIENTRY *realtexenvi)(GLenum, GLenum, GLint) = nullptr;
void(APIENTRY *realtexenvfv)(GLenum, GLenum, const GLfloat *) = nullptr;

void APIENTRY countbindframebuffer(GLenum target, GLuint fb)
{
    framebufferbinds++;
    realbindframebuffer(target, fb);
}

void APIENTRY counttexenvi(GLenum target, GLenum name, GLint value)
{
    envchanges++;
    realtexenvi(target, name, value);
}

void APIENTRY counttexenvfv(GLenum target, GLenum name, const GLfloat *values)
{
    envchanges++;
    realtexenvfv(target, name, values);
}

bool open(benchmark::State &state)
{
    if(opened)
        return true;
    context = new shadercontext;
    if(!context->open(2, BENCHW, BENCHH))
    {
        state.SkipWithError(context->failure.c_str());
        return false;
    }
    texturesready = true;
    if(!loadfallbacktexture())
    {
        state.SkipWithError("run from the repository's root: packages/textures/notexture.png is missing");
        return false;
    }
    readshaderdefs();
    runscript("waterfallrefract 1");
    buildwaterscene(scene);
    rebuildgeometry(true);
    composeframe(BENCHW, BENCHH);
    realbindframebuffer = glBindFramebufferEXT_;
    glBindFramebufferEXT_ = countbindframebuffer;
    realtexenvi = glTexEnvi_;
    glTexEnvi_ = counttexenvi;
    realtexenvfv = glTexEnvfv_;
    glTexEnvfv_ = counttexenvfv;
    opened = true;
    return true;
}

// The four calls of one frame on the world's view; arg 1 with reflection and refraction, 0 without.
void BM_waterframe(benchmark::State &state)
{
    if(!open(state))
        return;
    runscript(state.range(0) ? "waterreflect 1; waterrefract 1" : "waterreflect 0; waterrefract 0");
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(view.projmatrix);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(view.mvmatrix);
    double drawcalls = 0, binds = 0, changes = 0, frames = 0;
    for(auto _ : state)
    {
        realmillis++;
        drawcallcount = 0;
        framebufferbinds = envchanges = 0;
        findvisiblevas(false);
        gatherwaterplanes();
        renderwatertextures();
        drawwatersurfaces();
        drawmaterialsurfaces();
        glFinish();
        drawcalls += drawcallcount;
        binds += double(framebufferbinds);
        changes += double(envchanges);
        frames++;
    }
    state.counters["drawcalls"] = frames ? drawcalls / frames : 0;
    state.counters["framebufferbinds"] = frames ? binds / frames : 0;
    state.counters["envchanges"] = frames ? changes / frames : 0;
}
BENCHMARK(BM_waterframe)->ArgName("reflections")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace
