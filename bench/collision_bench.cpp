// Collision steps per second: movebody for walking players on generated terrain with map models, and collidebody per body shape, each beside a brute-force collider.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/physics/physics.h"
#include "engine/physics/raycast.h"
#include "engine/world/entities.h"
#include "tests/support/boxmodel.h"
#include "tests/support/brutecollide.h"
#include "tests/support/meshmodel.h"
#include "tests/support/worldgen.h"

// ---- the world ----------------------------------------------------------------------

// Terrain of mapscale 10 with 100 map models of three boxes over its
// surface, made once.
struct benchworld
{
    bool made = false;
    boxmodel *boxes[3] = {nullptr, nullptr, nullptr};
    std::vector<dynent> tests;
};
static benchworld world;

static float surfacez(float x, float y)
{
    const float t = raycastworld(makevec3(x, y, float(mapsize) - 1), makevec3(0, 0, -1), 0, raystopglass, 0, nullptr);
    return float(mapsize) - 1 - t;
}

static void useworld()
{
    if(world.made)
        return;
    world.made = true;
    generateterrain(10, 16, 20261226);
    clearentitylist();
    classifyleaves(worldleaves());
    resetclipcache();
    world.boxes[0] = new boxmodel(0, 0, 8, 6, 6, 8);
    world.boxes[1] = new boxmodel(0, 0, 12, 3, 3, 12);
    world.boxes[2] = new boxmodel(0, 0, 4, 12, 5, 4);
    world.boxes[1]->ellipsecollide = true;
    const char *names[3] = {"crate", "pillar", "bench"};
    for(int i = 0; i < 3; i++)
    {
        registermodel(*world.boxes[i], names[i]);
        addmapmodelslot(names[i], world.boxes[i]);
    }
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> xy(64, float(mapsize) - 64), unitf(0, 1);
    for(int i = 0; i < 100; i++)
    {
        const float x = xy(rng), y = xy(rng);
        addmapmodelentity(x, y, surfacez(x, y), int(rng() % 360), i % 3);
    }
    // test bodies about the surface, a third of them sunk into it
    for(int i = 0; i < 4096; i++)
    {
        const float x = xy(rng), y = xy(rng);
        dynent d;
        d.origin[0] = x;
        d.origin[1] = y;
        d.origin[2] = surfacez(x, y) + d.eyelevel + unitf(rng) * 12 - 4;
        d.yaw = float(rng() % 360);
        world.tests.push_back(d);
    }
}

// ---- movement steps -----------------------------------------------------------------

static void placewalker(dynent &d, std::mt19937 &rng)
{
    std::uniform_real_distribution<float> xy(128, float(mapsize) - 128);
    resetbody(&d);
    d.origin[0] = xy(rng);
    d.origin[1] = xy(rng);
    d.origin[2] = surfacez(d.origin[0], d.origin[1]) + d.eyelevel + 0.1f;
    d.yaw = float(rng() % 360);
    d.forwardmove = 1;
    d.sidemove = int8_t(int(rng() % 3) - 1);
    for(int k = 0; k < 3; k++)
        d.stepposition[k] = d.origin[k];
}

// One 16 ms frame of game time per iteration for every player, each with
// 10 sub-steps per physics step; items are physics steps of one body.
static void movebodies(benchmark::State &state)
{
    useworld();
    std::mt19937 rng(11);
    std::vector<dynent> players(size_t(state.range(0)));
    for(dynent &d : players)
        placewalker(d, rng);
    gamemillis = simulatedmillis = 0;
    int64_t steps = 0;
    for(auto _ : state)
    {
        gamemillis += 16;
        planphysicsstepsfor(5);
        for(dynent &d : players)
        {
            movebody(&d, 10, true);
            // walkers that leave the middle of the world start again elsewhere
            if(!(d.origin[0] > 96 && d.origin[0] < mapsize - 96 && d.origin[1] > 96 && d.origin[1] < mapsize - 96 && d.origin[2] > 0))
                placewalker(d, rng);
        }
        steps += int64_t(stepcount) * int64_t(players.size());
    }
    state.SetItemsProcessed(steps);
}
BENCHMARK(movebodies)->Arg(1)->Arg(32)->Unit(benchmark::kMicrosecond);

// ---- single tests -------------------------------------------------------------------

static const char *shapename(int kind)
{
    return kind == shapebox ? "box" : (kind == shapeorientedbox ? "orientedbox" : "capsule");
}

// collidebody of the world and models for bodies of one shape, falling.
static void collidebodies_walk(benchmark::State &state)
{
    useworld();
    const int kind = int(state.range(0));
    state.SetLabel(shapename(kind));
    std::vector<dynent> bodies = world.tests;
    for(dynent &d : bodies)
        d.collisionkind = uint8_t(kind);
    const vec3 down = makevec3(0, 0, -1);
    size_t i = 0;
    int64_t blocked = 0;
    for(auto _ : state)
    {
        blocked += !collidebody(&bodies[i], down, 0, false);
        i = (i + 1) % bodies.size();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["blocked"] = double(blocked) / double(state.iterations());
}
BENCHMARK(collidebodies_walk)->Arg(shapeellipse)->Arg(shapeorientedbox)->Arg(shapebox);

// The same bodies against every leaf and model without the octree walk; the
// verdicts agree (the collision tests check that).
static void collidebodies_brute(benchmark::State &state)
{
    useworld();
    const int kind = int(state.range(0));
    state.SetLabel(shapename(kind));
    static brutecollider *brute = nullptr;
    if(!brute)
        brute = new brutecollider;
    std::vector<dynent> bodies = world.tests;
    for(dynent &d : bodies)
        d.collisionkind = uint8_t(kind);
    const vec3 down = makevec3(0, 0, -1);
    size_t i = 0;
    int64_t blocked = 0;
    for(auto _ : state)
    {
        blocked += !brute->collide(&bodies[i], down, 0, true);
        i = (i + 1) % bodies.size();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["blocked"] = double(blocked) / double(state.iterations());
}
BENCHMARK(collidebodies_brute)->Arg(shapeellipse)->Arg(shapeorientedbox)->Arg(shapebox)->Iterations(2000);
