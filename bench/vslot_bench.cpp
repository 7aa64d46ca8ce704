// vslot compaction with renumbering over a generated world of over a million faces and 10,000 vslots, beside a plain walk that only reads each face number.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "engine/script/runscript.h"
#include "engine/texture/slots.h"
#include "engine/world/world.h"
#include "tests/support/worldgen.h"

// A 2048 world split down to cells of 32 units: 262,144 leaves, about 1.5
// million faces, naming 10,000 vslots (100 slots with 99 variants each).
static int leafcount = 0;
// Each level halves the size until minsize is reached. From 1024 down to 32 there are six levels
// of eight cubes, so 8^6 = 262144 leaves. leafcount is added to and not reset, so a second call
// would inflate it.
static void splitall(cube *block, int size, int minsize)
{
    for(int i = 0; i < 8; i++)
    {
        cube &c = block[i];
        if(size > minsize)
        {
            c.children = alloccubes(FACE_SOLID, MAT_AIR);
            splitall(c.children, size / 2, minsize);
        }
        else
            leafcount++;
    }
}

// The seed goes by reference so that the sequence runs on through the recursion instead of
// repeating in each branch. The count must be above zero for the modulo and at most 65536 to fit a
// face's 16 bits.
static void numberfaces(cube *block, uint32_t &seed, int count)
{
    for(int i = 0; i < 8; i++)
    {
        cube &c = block[i];
        if(c.children)
        {
            numberfaces(c.children, seed, count);
            continue;
        }
        for(int f = 0; f < 6; f++)
        {
            seed = seed * 1664525u + 1013904223u;
            // The low bits of such a generator repeat with short periods, so the lowest eight are
            // dropped.
            c.texture[f] = uint16_t((seed >> 8) % uint32_t(count));
        }
    }
}

static void makeslots()
{
    emptyslots();
    for(int s = 0; s < 100; s++)
        runscript("texture c bench.png");
    for(int s = 0; s < 100; s++)
        for(int k = 1; k < 100; k++)
        {
            vslot d = {};
            initvslot(&d, nullptr, -1);
            d.changed = VSLOT_SCALE;
            // The scales run from 2 to 100, so the variants of one slot all differ.
            d.scale = float(k + 1);
            derivevslot(*slotlist[s]->variants, d);
        }
}

static void benchworld()
{
    // Both benchmarks share one world, whichever runs first.
    static bool made = false;
    if(made)
        return;
    made = true;
    autocompactvslots = 0;
    resetworld(11, false);
    splitall(octreeroot, 1024, 32);
    makeslots();
}

static void BM_PackVslots(benchmark::State &state)
{
    benchworld();
    for(auto _ : state)
    {
        state.PauseTiming();
        // fresh numbers in a scattered order each round
        uint32_t seed = 12345;
        // Packing renumbers the faces, so they are refilled off the clock. The current count is
        // read each round to keep the numbers in range.
        numberfaces(octreeroot, seed, vslotlist.count);
        state.ResumeTiming();
        benchmark::DoNotOptimize(packvslots());
    }
    state.counters["faces"] = double(leafcount) * 6;
    state.counters["vslots"] = double(vslotlist.count);
}
BENCHMARK(BM_PackVslots)->Unit(benchmark::kMillisecond);

// The sum keeps the reads from being dropped. It needs 64 bits: 1572864 faces of up to 65535 can
// pass 32.
static uint64_t readfaces(const cube *block)
{
    uint64_t sum = 0;
    for(int i = 0; i < 8; i++)
    {
        const cube &c = block[i];
        if(c.children)
            sum += readfaces(c.children);
        else
            for(int f = 0; f < 6; f++)
                sum += c.texture[f];
    }
    return sum;
}

static void BM_PlainFaceWalk(benchmark::State &state)
{
    benchworld();
    for(auto _ : state)
        benchmark::DoNotOptimize(readfaces(octreeroot));
    state.counters["faces"] = double(leafcount) * 6;
}
BENCHMARK(BM_PlainFaceWalk)->Unit(benchmark::kMillisecond);
