// One 20-ray shotgun shot resolved against 128 bodies, beside a plain loop of the same 20 x 128 segment-cylinder tests.
#include <benchmark/benchmark.h>

#include <random>

#include "base/geom.h"
#include "engine/gameseam.h"
#include "engine/physics/physics.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/rules/gametables.h"
#include "game/weapons.h"

// Times a whole shotgun shot through the game's damage code and, as a baseline, the bare geometry
// tests. Both benchmarks call the same one-time setup, which places the players and fixes the ray
// ends, so they work on the same scene. The shot benchmark also counts how often the hit list had
// to grow.
enum
{
    BODIES = 128
};

static vec3 from, to;
static vec3 rays[MAXSHOTRAYS];

// The local player shoots along +y into a crowd of 127 players.
static void setup()
{
    static bool done = false;
    // Whichever benchmark runs first builds the scene; the later one must not add to it or draw
    // new rays.
    if(done)
        return;
    done = true;
    setupgameclient();
    gamemode = 0;
    player->clientnum = 0;
    player->activeweapon = GUN_SHOTGUN;
    player->lifestate = lifealive;
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> side(-40, 40), ahead(20, 400);
    for(int i = 1; i < BODIES; i++)
    {
        gameplayer *d = ensureplayer(i);
        d->lifestate = lifealive;
        d->origin[0] = side(rng);
        d->origin[1] = ahead(rng);
        d->origin[2] = side(rng) * 0.25f;
    }
    from = makevec3(0, 0, 0);
    to = makevec3(0, 1024, 0);
    // Drawn from the same generator after the bodies, so changing the number of bodies changes the
    // rays too. The ends spread 40 units sideways and 20 up or down at y = 1024.
    for(vec3 &r : rays)
        r = makevec3(side(rng), 1024, side(rng) * 0.5f);
}

static void BM_applyraydamage(benchmark::State &state)
{
    setup();
    int grown = 0;
    for(auto _ : state)
    {
        for(int i = 0; i < MAXSHOTRAYS; i++)
            shotgunrays[i] = rays[i];
        const int capacity = pendinghits.capacity;
        // Only the count is cleared and the storage stays, so a capacity that differs after the
        // call means this shot grew the list.
        pendinghits.count = 0;
        // A fresh copy for each shot keeps the shared end point unchanged whatever the call does
        // to its argument.
        vec3 end = to;
        applyraydamage(from, end, player);
        grown += pendinghits.capacity != capacity;
        benchmark::DoNotOptimize(pendinghits.count);
    }
    // after the first shot the hit list is never grown again
    state.counters["growths"] = grown;
}
BENCHMARK(BM_applyraydamage);

static void BM_segmentcylinderloop(benchmark::State &state)
{
    setup();
    for(auto _ : state)
    {
        int hits = 0;
        for(int r = 0; r < MAXSHOTRAYS; r++)
            for(int b = 0; b < dynentcount(); b++)
            {
                const dynent *d = dynentat(b);
                // The origin lies between the ends of the cylinder: the body reaches down by
                // eyelevel and up by headroom.
                const vec3 p = makevec3(d->origin[0], d->origin[1], d->origin[2] - d->eyelevel);
                const vec3 q = makevec3(d->origin[0], d->origin[1], d->origin[2] + d->headroom);
                float t = 0;
                hits += segmentcylinder(from, rays[r], p, q, d->radius, t);
            }
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_segmentcylinderloop);
