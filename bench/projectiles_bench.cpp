// Projectiles per frame: 100 rockets through updatemissiles and 500 gibs and debris through stepbounceobjects, beside bouncebody alone for the same 500 objects.
#include <benchmark/benchmark.h>

#include <vector>

#include "base/random.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/physics/bodycollide.h"
#include "engine/physics/bounce.h"
#include "engine/physics/raycast.h"
#include "game/player.h"
#include "game/projectiles.h"
#include "game/rules/gametables.h"
#include "tests/support/worldgen.h"

enum
{
    ROCKETS = 100,
    BOUNCERS = 500,
    FRAMEMS = 30
};

// A world of 1024 whose lower half is solid, the player far above it.
static void setupworld()
{
    static bool done = false;
    if(done)
        return;
    done = true;
    resetworld(10);
    classifyleaves(worldleaves());
    resetclipcache();
    clearbodyhash();
    setupgameclient();
    player->origin[0] = player->origin[1] = 20;
    player->origin[2] = 1000;
    gamemillis = 1000;
}

// Rockets spread over the map, flying down from high up, far from arriving.
static void launchrockets()
{
    clearmissiles();
    for(int i = 0; i < ROCKETS; i++)
    {
        const float x = 50 + float(i % 10) * 90, y = 50 + float(i / 10) * 90;
        newmissile(makevec3(x, y, 1000), makevec3(x + 10, y, 520), 320, true, 0, player, GUN_ROCKET);
    }
}

// Gibs and debris falling onto the floor, with lifetimes that outlast the run.
static void throwbouncers()
{
    clearbounceobjects();
    mtseed(1);
    for(int i = 0; i < BOUNCERS; i++)
    {
        const float x = 50 + float(i % 25) * 36, y = 50 + float(i / 25) * 36;
        bounceobject *b = addbounceobject(makevec3(x, y, 530), makevec3(x + 1, y, 529), true, 0, nullptr,
                                          i % 2 ? BOUNCE_DEBRIS : BOUNCE_GIB, 1 << 30, 60, nullptr);
        (void)b;
    }
}

static void BM_updatemissiles(benchmark::State &state)
{
    setupworld();
    for(auto _ : state)
    {
        state.PauseTiming();
        launchrockets();
        state.ResumeTiming();
        updatemissiles(FRAMEMS);
    }
    clearmissiles();
    state.SetItemsProcessed(state.iterations() * ROCKETS);
}
BENCHMARK(BM_updatemissiles);

static void BM_stepbounceobjects(benchmark::State &state)
{
    setupworld();
    for(auto _ : state)
    {
        state.PauseTiming();
        throwbouncers();
        state.ResumeTiming();
        stepbounceobjects(FRAMEMS);
    }
    clearbounceobjects();
    state.SetItemsProcessed(state.iterations() * BOUNCERS);
}
BENCHMARK(BM_stepbounceobjects);

// The physics alone: one 30 ms bouncebody step for each of the same objects.
static void BM_bouncebodyalone(benchmark::State &state)
{
    setupworld();
    for(auto _ : state)
    {
        state.PauseTiming();
        throwbouncers();
        state.ResumeTiming();
        for(bounceobject *b : bounceobjects)
            benchmark::DoNotOptimize(bouncebody(b, FRAMEMS / 1000.0f, 0.6f, 0.5f, 1));
    }
    clearbounceobjects();
    state.SetItemsProcessed(state.iterations() * BOUNCERS);
}
BENCHMARK(BM_bouncebodyalone);
