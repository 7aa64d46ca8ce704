// Cell edits in a 1024 world at grid 8 on 1, 16^3 and 64^3 cells: face pushes, deletion and undo, with the snapshot, the invalidation and the flush apart, beside a plain count of the box's cubes.
#include <benchmark/benchmark.h>

#include "engine/edit/editops.h"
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

static void BM_invalidate(benchmark::State &state)
{
    freshworld();
    const selection s = benchbox(int(state.range(0)));
    cubeblock box = {{s.origin[0], s.origin[1], s.origin[2]}, {s.size[0], s.size[1], s.size[2]}, s.grid, s.orient};
    for(auto _ : state)
        markeditchanged(box, false);
    flushpendingedits(true);
}

static void BM_flush(benchmark::State &state)
{
    freshworld();
    const selection s = benchbox(int(state.range(0)));
    cubeblock box = {{s.origin[0], s.origin[1], s.origin[2]}, {s.size[0], s.size[1], s.size[2]}, s.grid, s.orient};
    for(auto _ : state)
    {
        state.PauseTiming();
        markeditchanged(box, false);
        state.ResumeTiming();
        flushpendingedits(false);
    }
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
BENCHMARK(BM_invalidate)->Arg(1)->Arg(16)->Arg(64);
BENCHMARK(BM_flush)->Arg(1)->Arg(16)->Arg(64);
BENCHMARK(BM_editface)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_delcube)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_undo)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
