// Freeing the link records of many mapmodels on a generated 2048-unit world of some 1800 vertex arrays: the whole world as a map change frees it, and an edit's invalidation of a quarter of it.
#include <benchmark/benchmark.h>

#include "engine/edit/edit.h"
#include "engine/gameseam.h"
#include "engine/model/model.h"
#include "engine/core/glcaps.h"
#include "engine/render/render.h"
#include "engine/render/vertexarray.h"
#include "engine/world/entities.h"
#include "engine/world/entlinks.h"
#include "tests/support/boxmodel.h"
#include "tests/support/worldgen.h"

static boxmodel benchbox(0, 0, 8, 8, 8, 8);

// The terrain with count mapmodels scattered over it (from a fixed seed),
// linked at the leaf size given, and its arrays built.
static void makeworld(int count, int leafsize)
{
    clearentitylist();
    generateterrain(11, 4, 20240601);
    glcaps.hasvbo = false;
    renderpath = 2;
    if(!mapmodelslots.count)
    {
        mapmodelslot slot = {"box", &benchbox};
        dynarrayadd(mapmodelslots, slot);
    }
    octaentsize = leafsize;
    uint32_t state = 12345;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for(int i = 0; i < count; i++)
    {
        // in the band of the terrain's surface, where its cells are split
        const float o[3] = {float(next() % mapsize), float(next() % mapsize), float(mapsize / 2 - mapsize / 12 + next() % (mapsize / 6))};
        int index = i;
        createentity(false, o, ENT_MAPMODEL, int(next() % 360), 0, 0, 0, 0, index);
    }
    rebuildgeometry(false);
}

static int countrecords(const cube *block, int &listed)
{
    int n = 0;
    for(int i = 0; i < 8; i++)
    {
        const cube &c = block[i];
        if(c.ext && c.ext->entities)
        {
            n++;
            if(c.ext->entities->mapmodels.count)
                listed++;
        }
        if(c.children)
            n += countrecords(c.children, listed);
    }
    return n;
}

static void worldcounters(benchmark::State &state)
{
    int listed = 0;
    state.counters["records"] = countrecords(octreeroot, listed);
    state.counters["listed"] = listed;
    state.counters["arrays"] = worldvertexarrays.count;
}

// A map change: the entity list goes, then every cell, its array and its
// link record. Arguments: mapmodels, leaf size.
static void freeworld(benchmark::State &state)
{
    for(auto _ : state)
    {
        state.PauseTiming();
        makeworld(int(state.range(0)), int(state.range(1)));
        worldcounters(state);
        state.ResumeTiming();
        clearentitylist();
        freecubes(octreeroot);
        octreeroot = nullptr;
    }
}
BENCHMARK(freeworld)->Args({2000, 128})->Args({10000, 128})->Args({10000, 16})->Unit(benchmark::kMillisecond)->Iterations(3);

// An edit's invalidation of a 1024 x 1024 column through the whole world:
// its cells' arrays go and their entities are unlinked, every record they
// were linked into freed. The rebuild after it is left out.
static void invalidatequarter(benchmark::State &state)
{
    cubeblock box;
    box.origin[0] = box.origin[1] = box.origin[2] = 0;
    box.size[0] = box.size[1] = 8;
    box.size[2] = 16;
    box.grid = 128;
    box.orient = 5;
    for(auto _ : state)
    {
        state.PauseTiming();
        makeworld(int(state.range(0)), int(state.range(1)));
        worldcounters(state);
        state.ResumeTiming();
        markeditchanged(box, false);
    }
    flushpendingedits(true);
}
BENCHMARK(invalidatequarter)->Args({2000, 128})->Args({10000, 128})->Args({10000, 16})->Unit(benchmark::kMillisecond)->Iterations(3);
