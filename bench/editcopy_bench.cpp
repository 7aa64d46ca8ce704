// Packing and unpacking an edit copy of about 40 000 leaves, beside zlib alone on the same packed bytes, and one 64 x 64 heightmap brush step.
#include <benchmark/benchmark.h>

#include <vector>
#include <zlib.h>

#include "base/memory.h"
#include "engine/edit/editops.h"
#include "engine/script/runscript.h"
#include "engine/world/world.h"
#include "tests/support/worldgen.h"

// A copy of 34 x 34 x 34 cells of grid 8 across the terrain's surface.
static editcopy *benchcopy()
{
    // Built on the first call and shared by every later caller, so callers must not release it.
    // That first call also replaces the current world with generated terrain.
    static editcopy *copy = nullptr;
    if(copy)
        return copy;
    generateterrain(10, 8, 11);
    selection s = newselection();
    s.grid = 8;
    s.orient = 5;
    for(int k = 0; k < 3; k++)
        s.size[k] = 34;
    s.origin[0] = s.origin[1] = 256;
    // 34 cells of 8 are 272 units, so half of them, 136, lie on each side of z = 512: the box runs
    // from 376 to 648 and holds 39304 cells.
    s.origin[2] = 512 - 8 * 17;
    docopy(copy, s, false);
    return copy;
}

static void BM_PackEditCopy(benchmark::State &state)
{
    editcopy *copy = benchcopy();
    for(auto _ : state)
    {
        int unpacked = 0, packed = 0;
        uint8_t *data = nullptr;
        benchmark::DoNotOptimize(packeditcopy(copy, unpacked, data, packed));
        // The packed buffer belongs to the caller, so it is freed every round, inside the timing.
        memfree(data);
    }
}
BENCHMARK(BM_PackEditCopy)->Unit(benchmark::kMillisecond);

static void BM_UnpackEditCopy(benchmark::State &state)
{
    int unpacked = 0, packed = 0;
    uint8_t *data = nullptr;
    packeditcopy(benchcopy(), unpacked, data, packed);
    // Starts null and is passed in again each round, so from the second round on unpackeditcopy
    // receives the previous result. One release after the loop is enough.
    editcopy *back = nullptr;
    for(auto _ : state)
        benchmark::DoNotOptimize(unpackeditcopy(back, data, packed, unpacked));
    releaseeditcopy(back);
    memfree(data);
}
BENCHMARK(BM_UnpackEditCopy)->Unit(benchmark::kMillisecond);

// The packed bytes of the same copy, for zlib alone.
static std::vector<uint8_t> &benchpacked()
{
    static std::vector<uint8_t> bytes;
    // Packed once and kept, so both zlib benchmarks work on identical bytes.
    if(bytes.empty())
    {
        dynarray<uint8_t> out;
        packblock(*benchcopy()->copy, out);
        bytes.assign(out.buf, out.buf + out.count);
        dynarrayfree(out);
    }
    return bytes;
}

static void BM_ZlibCompress9(benchmark::State &state)
{
    const std::vector<uint8_t> &raw = benchpacked();
    // compressBound gives the worst-case size, so compress2 cannot run out of room.
    std::vector<uint8_t> out(compressBound(uLong(raw.size())));
    for(auto _ : state)
    {
        // compress2 overwrites this with the compressed length, so the full capacity has to be set
        // again before each call.
        uLongf room = uLongf(out.size());
        benchmark::DoNotOptimize(compress2(out.data(), &room, raw.data(), uLong(raw.size()), 9));
    }
}
BENCHMARK(BM_ZlibCompress9)->Unit(benchmark::kMillisecond);

static void BM_ZlibUncompress(benchmark::State &state)
{
    const std::vector<uint8_t> &raw = benchpacked();
    std::vector<uint8_t> z(compressBound(uLong(raw.size())));
    // Goes in as the capacity of z and comes out as the compressed length, which the loop then
    // passes to uncompress as its input size.
    uLongf zlen = uLongf(z.size());
    compress2(z.data(), &zlen, raw.data(), uLong(raw.size()), 9);
    std::vector<uint8_t> out(raw.size());
    for(auto _ : state)
    {
        uLongf got = uLongf(out.size());
        benchmark::DoNotOptimize(uncompress(out.data(), &got, z.data(), zlen));
    }
}
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond);

// A full 64 x 64 brush of depth 1 raising flat ground, the world reset before each step.
static void BM_HeightmapStep(benchmark::State &state)
{
    runscript("gridpower 3; clearbrush");
    for(int x = 0; x < 64; x++)
        for(int y = 0; y < 64; y++)
            hmapbrush.values[x][y] = 1;
    hmapbrush.minx = hmapbrush.miny = 0;
    // The bounds are inclusive: 0 to 63 covers all 64 rows and columns filled above.
    hmapbrush.maxx = hmapbrush.maxy = 63;
    hmapbrush.paint = true;
    undomegs = 0;
    for(auto _ : state)
    {
        state.PauseTiming();
        // The brush changes the ground, so the world, selection and cursor are put back untimed
        // and every step starts from the same state.
        resetworld(10);
        editsel = newselection();
        editsel.orient = 5;
        cursorcell[0] = cursorcell[1] = 512;
        // One cell of 8 below 512, in the topmost layer of the solid half.
        cursorcell[2] = 504;
        state.ResumeTiming();
        hmapbrushedit(-1, 0);
    }
}
BENCHMARK(BM_HeightmapStep)->Unit(benchmark::kMillisecond);
