// CPU time of the HUD pass with statistics and clock beside a hidden HUD, and of the entity marks of 1000 selected lights beside none, in one GL window.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <filesystem>
#include <unistd.h>

#include "base/dynarray.h"
#include "engine/edit/edit.h"
#include "engine/edit/entdraw.h"
#include "engine/edit/entedit.h"
#include "engine/frame/hud.h"
#include "engine/gameseam.h"
#include "engine/physics/physics.h"
#include "engine/render/text.h"
#include "engine/script/runscript.h"
#include "engine/texture/texture.h"
#include "engine/world/entities.h"
#include "tests/support/glwindow.h"
#include "tests/support/worldgen.h"

// Declared by hand here, so a change of its parameters would show up only when linking.
void resetfpshistory();

static bool openwindow(benchmark::State &st)
{
    glwindow &window = sharedglwindow();
    if(!window.screen)
    {
        st.SkipWithError(window.failure.c_str());
        return false;
    }
    // Done on every call, not just the first, so each run starts from a fresh history.
    resetfpshistory();
    // the project's font and images, so that the texts are drawn too
    static bool loaded = false;
    // The flag is set before anything is tried, so a failed load is not repeated and the
    // benchmarks go on without the font.
    if(!loaded)
    {
        loaded = true;
        // Two levels up from this source file is the project root, which the relative data path
        // needs. The change of directory holds for the whole process.
        if(chdir(std::filesystem::path(__FILE__).parent_path().parent_path().c_str()) == 0)
        {
            texturesready = true;
            if(loadfallbacktexture() && runcfgfile("data/font.cfg", false))
                selectfont("default");
        }
    }
    return true;
}

static void hudframes(benchmark::State &st, bool hidden)
{
    if(!openwindow(st))
        return;
    hidehud = hidden ? 1 : 0;
    showeditstats = 1;
    wallclock = 1;
    showfps = 1;
    for(auto _ : st)
        drawhud(1280, 720);
    // Waits for queued GL work after the loop, outside the measured time.
    glFinish();
    hidehud = 0;
    showeditstats = 0;
    wallclock = 0;
}

static void BM_HudStatsAndClock(benchmark::State &st)
{
    hudframes(st, false);
}

static void BM_HudHidden(benchmark::State &st)
{
    hudframes(st, true);
}

static void entframes(benchmark::State &st, int lights)
{
    if(!openwindow(st))
        return;
    resetworld(10);
    clearentitylist();
    // The selection holds positions in the entity list, so it has to be emptied along with it.
    dynarrayshrink(selectedents, 0);
    for(int i = 0; i < lights; i++)
    {
        liveentity *e = allocentity();
        e->type = ENT_LIGHT;
        // A grid 32 wide with a spacing of 30: light 999 is in column 7, row 31, at x = 226 and y
        // = 946.
        e->o[0] = float(16 + (i % 32) * 30);
        e->o[1] = float(16 + (i / 32) * 30);
        e->o[2] = 600;
        e->attr1 = 64;
        e->attr2 = e->attr3 = e->attr4 = 255;
        dynarrayadd(gameentities(), e);
        dynarrayadd(selectedents, int32_t(i));
    }
    editmodeon = true;
    entediting = 1;
    for(auto _ : st)
        drawentboxes(localplayer, nullptr, false);
    glFinish();
    // These are globals, so they are put back for whichever benchmark runs next.
    editmodeon = false;
    entediting = 0;
    dynarrayshrink(selectedents, 0);
    clearentitylist();
}

static void BM_EntBoxesThousandLights(benchmark::State &st)
{
    entframes(st, 1000);
}

// With no lights the filling loop does not run, leaving both the entity list and the selection
// empty.
static void BM_EntBoxesNoSelection(benchmark::State &st)
{
    entframes(st, 0);
}

BENCHMARK(BM_HudStatsAndClock);
BENCHMARK(BM_HudHidden);
BENCHMARK(BM_EntBoxesThousandLights);
BENCHMARK(BM_EntBoxesNoSelection);
