// Frames of the test world on the fixed-function path with the separate glow pass and five dynamic lights, beside the same frame without glow pass and lights, and one minimap generation at 256, 512 and 1024; run from the repository's root.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <SDL.h>
#include <memory>

#include "engine/core/clock.h"
#include "engine/core/glcaps.h"
#include "engine/core/screen.h"
#include "engine/frame/minimap.h"
#include "engine/frame/renderframe.h"
#include "engine/lighting/lighting.h"
#include "engine/render/batches.h"
#include "engine/render/render.h"
#include "engine/script/runscript.h"
#include "engine/shader/shader.h"
#include "engine/texture/texture.h"
#include "tests/support/shadercontext.h"
#include "tests/support/worldscene.h"

namespace
{

// The window is large enough for a 1024 minimap; frames use 640 x 480 of it.
const int WINDOWW = 1024, WINDOWH = 1024, FRAMEW = 640, FRAMEH = 480;

// freed at exit, which also stops its private X server
std::unique_ptr<shadercontext> context;
worldscene scene;
bool opened = false, failed = false;

bool openworld(benchmark::State &state)
{
    if(opened)
        return true;
    if(failed)
    {
        state.SkipWithError("no GL context");
        return false;
    }
    context = std::make_unique<shadercontext>();
    if(!context->open(0, WINDOWW, WINDOWH))
    {
        failed = true;
        state.SkipWithError(context->failure.c_str());
        return false;
    }
    texturesready = true;
    if(!loadfallbacktexture())
    {
        failed = true;
        state.SkipWithError("run from the repository's root: packages/textures/notexture.png is missing");
        return false;
    }
    readshaderdefs();
    runscript("fog 300; fogcolour 0x8099B3");
    buildworldscene(scene);
    rebuildgeometry(true);
    // a coloured glow cannot join the lightmap pass without combine3 or
    // combine4: it goes to the separate glow pass
    glcaps.hastexenvcombine3 = false;
    glcaps.hastexenvcombine4 = false;
    for(int k = 0; k < 3; k++)
        vslotlist[scene.glowwall]->glowcolor[k] = 0.8f;
    gamemillis = 1000;
    opened = true;
    return true;
}

// Five lights spread over the floor ahead of the camera.
void addlights()
{
    cleardynlights();
    for(int i = 0; i < 5; i++)
    {
        const float at[3] = {200.0f + 30.0f * float(i), 80.0f + 15.0f * float(i), 262}, colour[3] = {0.6f, 0.5f, 0.4f};
        newdynlight(at, 60, colour, 0, 100000000, 0, 0, nullptr, nullptr);
    }
}

void frame()
{
    composeframe(FRAMEW, FRAMEH);
    SDL_GL_SwapBuffers();
    glFinish();
}

// Argument 1: the glow pass on and five lights; 0: neither.
void BM_fixedfunctionframe(benchmark::State &state)
{
    if(!openworld(state))
        return;
    const bool extras = state.range(0) != 0;
    runscript(extras ? "glowpass 1" : "glowpass 0");
    if(extras)
        addlights();
    else
        cleardynlights();
    for(int i = 0; i < 10; i++)
        frame();
    double drawcalls = 0, frames = 0;
    for(auto _ : state)
    {
        frame();
        drawcalls += drawcallcount;
        frames++;
    }
    state.counters["drawcalls"] = frames ? drawcalls / frames : 0;
    cleardynlights();
}
BENCHMARK(BM_fixedfunctionframe)->ArgName("extras")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One generation of the minimap at an edge of 2^range.
void BM_generateminimap(benchmark::State &state)
{
    if(!openworld(state))
        return;
    minimapsize = int32_t(state.range(0));
    for(auto _ : state)
    {
        generateminimap();
        glFinish();
    }
    state.counters["edge"] = minimaptexturesize(scr_w, scr_h);
}
BENCHMARK(BM_generateminimap)->ArgName("log2edge")->Arg(8)->Arg(9)->Arg(10)->Unit(benchmark::kMillisecond);

} // namespace
