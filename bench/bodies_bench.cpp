// One game frame of moving bodies: 32 bots, 100 movables (10 of them platforms carrying bots) and 50 bouncers, at 16 and 200 ms of game time, on the course map beside an empty world.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/core/clock.h"
#include "engine/physics/bodycollide.h"
#include "engine/physics/bounce.h"
#include "engine/physics/physics.h"
#include "engine/physics/platform.h"
#include "engine/physics/raycast.h"
#include "game/movables.h"
#include "game/player.h"
#include "tests/support/coursemap.h"

enum
{
    BOTS = 32,
    MOVABLES = 100,
    PLATFORMS = 10,
    BOUNCERS = 50
};

// Every body of the frame, laid out once and copied back before each frame
// so that all frames start alike.
struct benchbodies
{
    std::vector<dynent> bots, startbots;
    std::vector<movableobject> movables, startmovables;
    std::vector<bounceobject> bouncers, startbouncers;
};
static benchbodies bodies;

static void placeat(dynent &d, float x, float y, float z)
{
    d.origin[0] = d.stepposition[0] = x;
    d.origin[1] = d.stepposition[1] = y;
    d.origin[2] = d.stepposition[2] = z;
}

static void layout()
{
    std::mt19937 rng(20261226);
    std::uniform_real_distribution<float> xy(48, 976), unitf(0, 1);
    bodies.bots.assign(BOTS, dynent());
    bodies.movables.assign(MOVABLES, movableobject());
    bodies.bouncers.assign(BOUNCERS, bounceobject());
    for(int i = 0; i < MOVABLES; i++)
    {
        movableobject &m = bodies.movables[i];
        if(i < PLATFORMS)
        {
            // platforms along y = 960, clear of the course's features
            m.platform = true;
            m.radius = m.xextent = m.yextent = 16;
            m.eyelevel = m.headroom = 4;
            placeat(m, 64 + 80 * float(i), 960, coursefloor + 4.01f);
        }
        else
        {
            m.radius = m.xextent = m.yextent = 6;
            m.eyelevel = m.headroom = 6;
            placeat(m, xy(rng), xy(rng), coursefloor + 6.5f);
            m.velocity[0] = 40 * (unitf(rng) - 0.5f);
        }
    }
    for(int i = 0; i < BOTS; i++)
    {
        dynent &b = bodies.bots[i];
        if(i < PLATFORMS)
            placeat(b, 64 + 80 * float(i), 960, coursefloor + 8.01f + 14 + 0.1f);
        else
        {
            placeat(b, xy(rng), xy(rng), coursefloor + 14.5f);
            b.forwardmove = 1;
            b.yaw = 360 * unitf(rng);
        }
    }
    for(int i = 0; i < BOUNCERS; i++)
    {
        bounceobject &g = bodies.bouncers[i];
        g.radius = g.xextent = g.yextent = g.eyelevel = g.headroom = 1;
        placeat(g, xy(rng), xy(rng), coursefloor + 20 + 40 * unitf(rng));
        g.velocity[0] = 100 * (unitf(rng) - 0.5f);
        g.velocity[1] = 100 * (unitf(rng) - 0.5f);
        g.velocity[2] = 50 * unitf(rng);
    }
    bodies.startbots = bodies.bots;
    bodies.startmovables = bodies.movables;
    bodies.startbouncers = bodies.bouncers;
    dynarrayshrink(otherbodies, 0);
    for(dynent &b : bodies.bots)
        dynarrayadd(otherbodies, &b);
    for(movableobject &m : bodies.movables)
        dynarrayadd(otherbodies, static_cast<dynent *>(&m));
}

static void useworld(bool course)
{
    if(course)
        makecoursemap();
    else
    {
        resetworld(10);
        for(int i = 0; i < 8; i++)
            emptycube(&octreeroot[i]);
        classifyleaves(worldleaves());
        resetclipcache();
    }
    localplayer->origin[0] = localplayer->origin[1] = localplayer->origin[2] = -1000;
    layout();
}

// The game's update for one frame: the step plan, the bots with 10
// sub-steps, the movables with 1, platforms pushed in slices of at most 20
// ms while rising, then the bouncers.
static void bodiesframe(int millis)
{
    gamemillis += millis;
    planphysicssteps();
    for(dynent &b : bodies.bots)
        movebody(&b, 10, true);
    for(int left = millis; left > 0; left -= 20)
    {
        const float secs = float(left < 20 ? left : 20) / 1000.0f;
        for(int i = 0; i < PLATFORMS; i++)
            pushplatform(&bodies.movables[i], makevec3(0, 0, 32 * secs));
    }
    for(int i = PLATFORMS; i < MOVABLES; i++)
        movebody(&bodies.movables[i], 1, false);
    for(bounceobject &g : bodies.bouncers)
        movebouncer(&g, 0.6f, 0.5f, 0.8f);
}

static void BM_BodiesFrame(benchmark::State &state)
{
    const bool course = state.range(0) != 0;
    const int millis = int(state.range(1));
    useworld(course);
    for(auto _ : state)
    {
        state.PauseTiming();
        bodies.bots = bodies.startbots;
        bodies.movables = bodies.startmovables;
        bodies.bouncers = bodies.startbouncers;
        gamemillis = simulatedmillis = 1000;
        state.ResumeTiming();
        bodiesframe(millis);
        benchmark::DoNotOptimize(bodies.bots[0].origin[0]);
    }
    dynarrayshrink(otherbodies, 0);
    state.SetLabel(course ? "course map" : "empty world");
}
// each game time on the course map, then in the empty world
BENCHMARK(BM_BodiesFrame)->ArgNames({"course", "millis"})->Args({1, 16})->Args({0, 16})->Args({1, 200})->Args({0, 200})->Unit(benchmark::kMicrosecond);
