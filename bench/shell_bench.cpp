// Event pump cost: pumpevents over 1000 queued key and motion events on SDL's dummy video driver, beside a plain SDL_PollEvent drain of the same events.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <cstdlib>

#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/shell/shell.h"

enum
{
    EVENTS = 1000,
    // SDL's queue holds at most 127 events: the thousand go in parts
    CHUNK = 100
};

static bool startsdl()
{
    static bool started = false, ok = false;
    if(!started)
    {
        started = true;
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ok = SDL_Init(SDL_INIT_VIDEO) == 0;
    }
    return ok;
}

// Every third event a key press or release, the others motions in between,
// so the pump merges runs of two motions and hands the key map every key.
static int queueevents(int first)
{
    int queued = 0;
    for(int i = first; i < first + CHUNK; i++)
    {
        SDL_Event e = {};
        if(i % 3 == 0)
        {
            bool down = (i / 3) % 2 == 0;
            e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
            e.key.keysym.sym = SDLK_F12;
        }
        else
        {
            e.type = SDL_MOUSEMOTION;
            e.motion.xrel = 1;
            e.motion.yrel = -1;
        }
        queued += SDL_PushEvent(&e) == 0;
    }
    return queued;
}

static void BM_pumpevents(benchmark::State &state)
{
    if(!startsdl())
    {
        state.SkipWithError("SDL's dummy video driver did not start");
        return;
    }
    static dynent camera;
    camerabody = &camera;
    mousegrabbed = true;
    int64_t handled = 0;
    for(auto _ : state)
        for(int first = 0; first < EVENTS; first += CHUNK)
        {
            state.PauseTiming();
            handled += queueevents(first);
            state.ResumeTiming();
            pumpevents();
            benchmark::DoNotOptimize(camera.yaw);
        }
    state.SetItemsProcessed(handled);
}
BENCHMARK(BM_pumpevents);

static void BM_SDL_PollEvent_drain(benchmark::State &state)
{
    if(!startsdl())
    {
        state.SkipWithError("SDL's dummy video driver did not start");
        return;
    }
    int64_t handled = 0;
    for(auto _ : state)
        for(int first = 0; first < EVENTS; first += CHUNK)
        {
            state.PauseTiming();
            handled += queueevents(first);
            state.ResumeTiming();
            SDL_Event e;
            int n = 0;
            while(SDL_PollEvent(&e))
                n++;
            benchmark::DoNotOptimize(n);
        }
    state.SetItemsProcessed(handled);
}
BENCHMARK(BM_SDL_PollEvent_drain);
