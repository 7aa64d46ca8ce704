// Whole game frames of the test world at 640 x 480 under the GL driver on paths 0, 2 and 3, with the frame counter's fps and the draw calls, batch groups and queries per frame, beside an empty frame (clear and swap); run from the repository's root, one path per run.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <SDL.h>
#include <chrono>

#include "engine/frame/renderframe.h"
#include "engine/render/batches.h"
#include "engine/render/occlusion.h"
#include "engine/render/render.h"
#include "engine/script/runscript.h"
#include "engine/shader/shader.h"
#include "engine/shell/frameclock.h"
#include "engine/shell/shell.h"
#include "engine/texture/texture.h"
#include "tests/support/shadercontext.h"
#include "tests/support/worldscene.h"

namespace
{

const int BENCHW = 640, BENCHH = 480;

// One window for the whole run: the driver picks the path at GL set-up, so
// each path is its own run of the program (--benchmark_filter=path0 ...).
shadercontext *context = nullptr;
worldscene scene;
int openedpath = -1;

// One whole frame, shown and timed into the frame counter's history.
void timedframe()
{
    const auto start = std::chrono::steady_clock::now();
    composeframe(BENCHW, BENCHH);
    SDL_GL_SwapBuffers();
    glFinish();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    recordframetime(int32_t(ms > 0 ? ms : 1));
}

bool openpath(benchmark::State &state, int path)
{
    if(openedpath == path)
        return true;
    if(openedpath >= 0)
    {
        state.SkipWithError("one render path per run: filter by path");
        return false;
    }
    context = new shadercontext;
    if(!context->open(path, BENCHW, BENCHH))
    {
        state.SkipWithError(context->failure.c_str());
        return false;
    }
    texturesready = true;
    // the shader definitions and the fallback texture come from the
    // repository's data: the benchmark runs from its root
    if(!loadfallbacktexture())
    {
        state.SkipWithError("run from the repository's root: packages/textures/notexture.png is missing");
        return false;
    }
    readshaderdefs();
    runscript("fog 300; fogcolour 0x8099B3");
    buildworldscene(scene);
    rebuildgeometry(true);
    openedpath = path;
    // the first frames compile shaders and fill the frame counter's history
    for(int i = 0; i < 60; i++)
        timedframe();
    return true;
}

// Frames of the world, each timed into the frame counter's history.
void BM_worldframe(benchmark::State &state)
{
    const int path = int(state.range(0));
    if(!openpath(state, path))
        return;
    double drawcalls = 0, groups = 0, queries = 0, frames = 0;
    for(auto _ : state)
    {
        timedframe();
        drawcalls += drawcallcount;
        groups += batchdrawcount;
        queries += queriesused();
        frames++;
    }
    int fps = 0, best = 0, worst = 0;
    fpsfromhistory(fps, best, worst);
    state.counters["fps"] = fps;
    state.counters["fpsbest"] = fps + best;
    state.counters["fpsworst"] = fps - worst;
    state.counters["drawcalls"] = frames ? drawcalls / frames : 0;
    state.counters["batchgroups"] = frames ? groups / frames : 0;
    state.counters["queries"] = frames ? queries / frames : 0;
}
BENCHMARK(BM_worldframe)->ArgName("path")->Arg(0)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// The baseline: a clear and a swap in the same window.
void BM_emptyframe(benchmark::State &state)
{
    if(!openpath(state, int(state.range(0))))
        return;
    for(auto _ : state)
    {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        SDL_GL_SwapBuffers();
        glFinish();
    }
}
BENCHMARK(BM_emptyframe)->ArgName("path")->Arg(0)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

} // namespace
