// Merging every face and one remip of a generated world of about a million blocks, beside a plain exposure pass over the same faces.
#include <benchmark/benchmark.h>

#include "engine/world/world.h"
#include "tests/support/worldgen.h"

// A 4096-unit terrain split down to 4-unit cells near its surface: about
// 1.2 million blocks.
static void makeworld()
{
    generateterrain(12, 4, 20240601);
}

static int exposedfaces(cube *block, int x, int y, int z, int size)
{
    int n = 0;
    for(int i = 0; i < 8; i++)
    {
        int co[3];
        childorigin(i, x, y, z, size, co);
        cube *c = &block[i];
        if(c->children)
            n += exposedfaces(c->children, co[0], co[1], co[2], size / 2);
        else if(!isemptycube(c))
            for(int o = 0; o < 6; o++)
                n += exposedtris(c, o, co[0], co[1], co[2], size, MAT_ALPHA, MAT_ALPHA) != 0;
    }
    return n;
}

// Baseline: the exposure test the merge pass runs on every face, alone.
static void exposurepass(benchmark::State &state)
{
    makeworld();
    state.counters["blocks"] = allocatedblocks;
    for(auto _ : state)
        benchmark::DoNotOptimize(exposedfaces(octreeroot, 0, 0, 0, mapsize / 2));
}
BENCHMARK(exposurepass)->Unit(benchmark::kMillisecond)->Iterations(3);

// Every iteration merges the same unmerged world: a world merged once
// would make later passes cheaper.
static void mergeallfaces(benchmark::State &state)
{
    int blocks = 0;
    for(auto _ : state)
    {
        state.PauseTiming();
        makeworld();
        blocks = allocatedblocks;
        state.ResumeTiming();
        mergeworldfaces();
    }
    state.counters["blocks"] = blocks;
}
BENCHMARK(mergeallfaces)->Unit(benchmark::kMillisecond)->Iterations(3);

// One remip (which ends with merging every face) of a fresh world each time.
static void remipworld(benchmark::State &state)
{
    int before = 0, after = 0;
    for(auto _ : state)
    {
        state.PauseTiming();
        makeworld();
        before = allocatedblocks;
        state.ResumeTiming();
        doremip(false);
        after = allocatedblocks;
    }
    state.counters["blocks"] = before;
    state.counters["blocksafter"] = after;
}
BENCHMARK(remipworld)->Unit(benchmark::kMillisecond)->Iterations(3);
