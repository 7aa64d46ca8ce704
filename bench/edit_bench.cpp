// Cell edits in a 1024 world at grid 8 on 1, 16^3 and 64^3 cells: face pushes, deletion and undo, with the snapshot, the invalidation and the flush of a built box apart, beside a plain count of the box's cubes.
#include <benchmark/benchmark.h>

#include "engine/edit/editops.h"
#include "engine/render/render.h"
#include "engine/render/vertexarray.h"
#include "engine/world/world.h"
#include "tests/support/worldgen.h"

// A box of n x n x n cells of grid 8 whose top face lies in the solid half's
// top, so that pushes and deletions change cells.
static selection benchbox(int n)
{
    selection s = newselection();
    s.grid = 8;
    s.orient = 5;
    for(int k = 0; k < 3; k++)
        s.size[k] = n;
    s.origin[2] = 512 - 8 * n;
    s.cxs = s.cys = 2 * n;
    return s;
}

static void freshworld()
{
    trimundos(0);
    resetworld(10);
    undomegs = 100;
}

static int countbox(const cube *block, int x, int y, int z, int size, const int *lo, const int *hi)
{
    int n = 0;
    for(int i = 0; i < 8; i++)
    {
        int o[3];
        childorigin(i, x, y, z, size, o);
        if(o[0] >= hi[0] || o[1] >= hi[1] || o[2] >= hi[2] || o[0] + size <= lo[0] || o[1] + size <= lo[1] || o[2] + size <= lo[2])
            continue;
        n++;
        if(block[i].children)
            n += countbox(block[i].children, o[0], o[1], o[2], size / 2, lo, hi);
    }
    return n;
}

// The baseline: the cubes of the box in a world split down to its cells.
static void BM_countcubes(benchmark::State &state)
{
    freshworld();
    const selection s = benchbox(int(state.range(0)));
    dodelcube(s, false);
    int lo[3], hi[3];
    for(int k = 0; k < 3; k++)
    {
        lo[k] = s.origin[k];
        hi[k] = s.origin[k] + s.size[k] * s.grid;
    }
    for(auto _ : state)
        benchmark::DoNotOptimize(countbox(octreeroot, 0, 0, 0, mapsize / 2, lo, hi));
}

static void BM_snapshot(benchmark::State &state)
{
    freshworld();
    const selection s = benchbox(int(state.range(0)));
    dodelcube(s, false);
    for(auto _ : state)
    {
        undorecord *r = makecubeundo(s);
        if(r)
            freeundorecord(r);
    }
}

// Splits every cell of the box down to the box's grid and empties every
// other one, so that each cell inside has faces of its own to build and to
// throw away.
static void splitdown(cube *block, int x, int y, int z, int size, const int *lo, const int *hi, int grid)
{
    for(int i = 0; i < 8; i++)
    {
        int o[3];
        childorigin(i, x, y, z, size, o);
        if(o[0] >= hi[0] || o[1] >= hi[1] || o[2] >= hi[2] || o[0] + size <= lo[0] || o[1] + size <= lo[1] || o[2] + size <= lo[2])
            continue;
        cube *c = &block[i];
        if(size > grid)
        {
            ensurechildren(c, false, true);
            splitdown(c->children, o[0], o[1], o[2], size / 2, lo, hi, grid);
        }
        else if((o[0] / grid + o[1] / grid + o[2] / grid) & 1)
            emptycube(c);
    }
}

// The world the invalidation and the flush meet in play: the box split down
// to its cells, a checkerboard of solid and empty ones, and built.
static cubeblock builtbox(int n)
{
    freshworld();
    const selection s = benchbox(n);
    int lo[3], hi[3];
    for(int k = 0; k < 3; k++)
    {
        lo[k] = s.origin[k];
        hi[k] = s.origin[k] + s.size[k] * s.grid;
    }
    splitdown(octreeroot, 0, 0, 0, mapsize / 2, lo, hi, s.grid);
    flushpendingedits(true);
    cubeblock box = {{s.origin[0], s.origin[1], s.origin[2]}, {s.size[0], s.size[1], s.size[2]}, s.grid, s.orient};
    return box;
}

// Throwing away what the box held: the walk over its cells and the vertex
// arrays it frees, rebuilt outside the timing before each round.
static void BM_invalidate(benchmark::State &state)
{
    const cubeblock box = builtbox(int(state.range(0)));
    int cells = 0, arrays = 0;
    for(auto _ : state)
    {
        state.PauseTiming();
        flushpendingedits(true);
        arrays = worldvertexarrays.count;
        state.ResumeTiming();
        markeditchanged(box, false);
    }
    flushpendingedits(true);
    cells = countcubes(octreeroot);
    state.counters["cubes"] = cells;
    state.counters["arrays"] = arrays;
}

// The rebuild after an invalidation of the box.
static void BM_flush(benchmark::State &state)
{
    const cubeblock box = builtbox(int(state.range(0)));
    for(auto _ : state)
    {
        state.PauseTiming();
        markeditchanged(box, false);
        state.ResumeTiming();
        flushpendingedits(false);
    }
    state.counters["arrays"] = worldvertexarrays.count;
}

// The whole operation as a received edit runs it: walk, invalidation, flush.
static void BM_editface(benchmark::State &state)
{
    const int n = int(state.range(0));
    for(auto _ : state)
    {
        state.PauseTiming();
        freshworld();
        selection s = benchbox(n);
        state.ResumeTiming();
        doeditface(1, 0, s, false);
    }
}

static void BM_delcube(benchmark::State &state)
{
    const int n = int(state.range(0));
    for(auto _ : state)
    {
        state.PauseTiming();
        freshworld();
        const selection s = benchbox(n);
        state.ResumeTiming();
        dodelcube(s, false);
    }
}

// Undo of a deletion: the inverse snapshot, the restore and the flush.
static void BM_undo(benchmark::State &state)
{
    const int n = int(state.range(0));
    for(auto _ : state)
    {
        state.PauseTiming();
        freshworld();
        const selection s = benchbox(n);
        pushcubeundo(s);
        dodelcube(s, false);
        state.ResumeTiming();
        undoedit();
    }
}

BENCHMARK(BM_countcubes)->Arg(1)->Arg(16)->Arg(64);
BENCHMARK(BM_snapshot)->Arg(1)->Arg(16)->Arg(64);
BENCHMARK(BM_invalidate)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_flush)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_editface)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_delcube)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_undo)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
