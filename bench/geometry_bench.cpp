// A full geometry rebuild of a generated world of some two and a half million cells in client memory, beside a plain exposure walk of the same octree.
#include <benchmark/benchmark.h>

#include <set>

#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/render/render.h"
#include "engine/render/vertexarray.h"
#include "tests/support/worldgen.h"

// A 2048-unit terrain split down to 4-unit cells near its surface: about
// 2.5 million cells, 1800 regions and 2.2 million triangles.
static void makeworld()
{
    static bool made = false;
    if(made)
        return;
    generateterrain(11, 4, 20240601);
    made = true;
}

static int64_t worldcells()
{
    int64_t n = 0;
    for(int i = 0; i < 8; i++)
        n += countcubes(&octreeroot[i]);
    return n;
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

// Baseline: the exposure test of every face of every leaf, alone.
static void exposurewalk(benchmark::State &state)
{
    makeworld();
    int64_t cells = worldcells();
    for(auto _ : state)
        benchmark::DoNotOptimize(exposedfaces(octreeroot, 0, 0, 0, mapsize / 2));
    state.counters["cells"] = double(cells);
    state.counters["cells/s"] = benchmark::Counter(double(cells), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(exposurewalk)->Unit(benchmark::kMillisecond)->Iterations(3);

// Freeing every array and building them all again, as a map load does,
// without buffer objects.
static void rebuildclientmemory(benchmark::State &state)
{
    makeworld();
    glcaps.hasvbo = false;
    renderpath = 2;
    int64_t cells = worldcells();
    for(auto _ : state)
        rebuildgeometry(false);
    std::set<uint32_t> buffers;
    for(const vertexarray *va : worldvertexarrays)
        for(uint32_t id : {va->vertexbuffer, va->indexbuffer, va->skybuffer})
            if(id)
                buffers.insert(id);
    state.counters["cells"] = double(cells);
    state.counters["cells/s"] = benchmark::Counter(double(cells), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["vertices/s"] = benchmark::Counter(double(allvertexcount), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["triangles/s"] = benchmark::Counter(double(alltrianglecount), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["triangles"] = double(alltrianglecount);
    state.counters["regions"] = double(worldvertexarrays.count);
    state.counters["buffers"] = double(buffers.size());
}
BENCHMARK(rebuildclientmemory)->Unit(benchmark::kMillisecond)->Iterations(3);
