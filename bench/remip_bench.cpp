// Merging every face and one remip of a generated world of about a million blocks, beside a plain exposure pass over the same faces; the remip's own work apart from the geometry rebuild that follows it.
#include <benchmark/benchmark.h>

#include "bench/benchsupport.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "engine/render/render.h"
#include "engine/world/world.h"
#include "tests/support/worldgen.h"

//   taskset -c 2 build-bench/bench/remip_bench --benchmark_counters_tabular=true

namespace
{

using clocktype = std::chrono::steady_clock;

// A 4096-unit terrain split down to 4-unit cells near its surface: about
// 1.2 million blocks.
void makeworld()
{
    generateterrain(12, 4, 20240601);
}

int exposedfaces(cube *block, int x, int y, int z, int size)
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

double secondsbetween(clocktype::time_point a, clocktype::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// Baseline: the exposure test the merge pass runs on every face, alone.
void exposurepass(benchmark::State &state)
{
    makeworld();
    state.counters["blocks"] = allocatedblocks;
    for(auto _ : state)
        benchmark::DoNotOptimize(exposedfaces(octreeroot, 0, 0, 0, mapsize / 2));
}
BENCHMARK(exposurepass)->Unit(benchmark::kMillisecond)->Iterations(3);

// Every iteration merges the same unmerged world: a world merged once
// would make later passes cheaper.
void mergeallfaces(benchmark::State &state)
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

// The start of the rebuild that doremip(false) ends with, through its
// step trace.
clocktype::time_point rebuildstart, tjointstart, tjointend;

void markstep(const char *step)
{
    const clocktype::time_point now = clocktype::now();
    if(!strcmp(step, "drawprogress"))
        rebuildstart = now;
    else if(!strcmp(step, "collecttjoints"))
        tjointstart = now;
    else if(!strcmp(step, "buildvertexarrays"))
        tjointend = now;
}

// One remip of a fresh world each time: the remip with the merging of
// every face it ends with (the manual time), and apart the geometry
// rebuild that follows it (most of it the t-joint pass), beside the
// exposure pass over the same world.
void remipworld(benchmark::State &state)
{
    int before = 0, after = 0;
    std::vector<double> remip, rebuild, tjoints, exposure;
    for(auto _ : state)
    {
        makeworld();
        before = allocatedblocks;
        clocktype::time_point start = clocktype::now();
        benchmark::DoNotOptimize(exposedfaces(octreeroot, 0, 0, 0, mapsize / 2));
        exposure.push_back(secondsbetween(start, clocktype::now()));
        rebuildsteptrace = markstep;
        start = clocktype::now();
        doremip(false);
        const clocktype::time_point end = clocktype::now();
        rebuildsteptrace = nullptr;
        after = allocatedblocks;
        remip.push_back(secondsbetween(start, rebuildstart));
        rebuild.push_back(secondsbetween(rebuildstart, end));
        tjoints.push_back(secondsbetween(tjointstart, tjointend));
        state.SetIterationTime(remip.back());
    }
    state.counters["blocks"] = before;
    state.counters["blocksafter"] = after;
    state.counters["remip_ms"] = median(remip) * 1000;
    state.counters["exposure_ms"] = median(exposure) * 1000;
    state.counters["remip/exposure"] = median(exposure) > 0 ? median(remip) / median(exposure) : 0;
    state.counters["rebuild_ms"] = median(rebuild) * 1000;
    state.counters["tjoint_ms"] = median(tjoints) * 1000;
}
BENCHMARK(remipworld)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
