// The particle tick over 1000 emitters with half of them culled, and the worst replay frame when all come into view at once, beside a plain loop of the same sphere tests.
#include <benchmark/benchmark.h>

#include "engine/core/clock.h"
#include "engine/edit/edit.h"
#include "engine/gameseam.h"
#include "engine/particles/particlerenderer.h"
#include "engine/particles/particles.h"
#include "engine/physics/physics.h"
#include "engine/render/visibility.h"
#include "engine/script/runscript.h"
#include "engine/world/entities.h"
#include "tests/support/mapbytes.h"

static dynent camera;

// 1000 smoke and flame emitters spread over x 0..999, seeded; the view sees
// x above `visiblefrom`.
static void makeemitters()
{
    resetmap(10);
    camera.origin[0] = 500;
    camera.origin[1] = 512;
    camera.origin[2] = 600;
    camerabody = &camera;
    editmodeon = false;
    runscript("maxparticles 40000; maxparticledistance 4096; seedparticles 3000; emitmillis 17");
    setupparticles();
    resetparticles();
    for(int i = 0; i < 1000; i++)
    {
        const float o[3] = {float(i), 512, 600};
        int at = -1;
        createentity(true, o, ENT_PARTICLES, i & 1 ? 12 : 11, 100, 100, 0x888, 0, at);
    }
    seedallemitters();
}

static void seeabove(float x)
{
    frustum = viewfrustum();
    for(frustumplane &p : frustum.planes)
        p.d = 1e6f;
    frustum.fogdist = 1e7f;
    frustum.planes[0].n[0] = 1;
    frustum.planes[0].d = -x;
}

static int totalparticles()
{
    int n = 0;
    for(particlerenderer *r : particlerenderers)
        n += r->count();
    return n;
}

static void BM_tickhalfculled(benchmark::State &state)
{
    makeemitters();
    seeabove(500);
    gamemillis = 1000;
    tickparticles();
    int64_t made = 0;
    for(auto _ : state)
    {
        gamemillis += 17;
        tickparticles();
        made += frameparticlecount;
        // keep the arrays from filling up
        if(totalparticles() > 30000)
        {
            state.PauseTiming();
            for(particlerenderer *r : particlerenderers)
                r->reset();
            state.ResumeTiming();
        }
    }
    state.counters["particles/frame"] = benchmark::Counter(double(made) / double(state.iterations()));
    state.counters["emitters"] = 1000;
    resetparticles();
}
BENCHMARK(BM_tickhalfculled)->Unit(benchmark::kMicrosecond);

// All emitters culled for 2 s, then seen at once: every one replays up to
// its maxfade of emissions in that frame.
static void BM_replayframe(benchmark::State &state)
{
    makeemitters();
    int64_t made = 0;
    // time runs on, so each round's emitters were last run before their cull
    int base = 10000;
    for(auto _ : state)
    {
        state.PauseTiming();
        for(particlerenderer *r : particlerenderers)
            r->reset();
        seeabove(2000);
        gamemillis = base;
        tickparticles();
        gamemillis = base + 2000;
        tickparticles();
        seeabove(-1);
        gamemillis = base + 2017;
        base += 5000;
        state.ResumeTiming();
        tickparticles();
        made += frameparticlecount;
    }
    state.counters["particles/frame"] = benchmark::Counter(double(made) / double(state.iterations()));
    resetparticles();
}
BENCHMARK(BM_replayframe)->Unit(benchmark::kMillisecond);

// The baseline: the same 1000 sphere tests in a plain loop.
static void BM_plainsphereculled(benchmark::State &state)
{
    makeemitters();
    seeabove(500);
    int culled = 0;
    for(auto _ : state)
        for(int i = 0; i < particleemitters.length(); i++)
        {
            const particleemitter &pe = particleemitters[i];
            culled += sphereculled(pe.radius, makevec3(pe.centre[0], pe.centre[1], pe.centre[2])) ? 1 : 0;
        }
    benchmark::DoNotOptimize(culled);
    state.counters["emitters"] = double(particleemitters.length());
}
BENCHMARK(BM_plainsphereculled)->Unit(benchmark::kMicrosecond);
