// Blend-map sampling as the lightmap workers do it: solid, image and branch lookups, narrowed to a region or not, beside bilinear sampling of a flat byte array of the same map.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/edit/edit.h"
#include "engine/world/blendmap.h"
#include "engine/world/world.h"
#include "tests/support/worldgen.h"

namespace
{

const int SCALE = 10, TEXELS = 512;

// The world points the samples are taken at, inside the square at (x, y)
// of side `side` world units.
std::vector<float> samplepoints(int x, int y, int side, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> along(0.0f, float(side));
    std::vector<float> points(2048);
    for(size_t i = 0; i < points.size(); i += 2)
    {
        points[i] = float(x) + along(rng);
        points[i + 1] = float(y) + along(rng);
    }
    return points;
}

// A world of 1024 whose blend map is painted with noise everywhere (every
// 64-texel tile an image), or left empty (the root solid); the flat copy
// holds the same texels row by row.
std::vector<uint8_t> paintedmap(bool painted)
{
    resetworld(SCALE);
    emptyblendmap();
    std::vector<uint8_t> flat(size_t(TEXELS) * TEXELS, 255);
    if(painted)
    {
        std::mt19937 rng(11);
        for(uint8_t &v : flat)
            v = uint8_t(rng());
        paintblendregion(flat.data(), 0, 0, TEXELS, TEXELS, 1);
    }
    return flat;
}

int flatbilinear(const std::vector<uint8_t> &flat, float x, float y)
{
    const float bx = x / 2 - 0.5f, by = y / 2 - 0.5f;
    const float fx0 = floorf(bx), fy0 = floorf(by);
    const float fx = bx - fx0, fy = by - fy0;
    auto at = [&](int tx, int ty) {
        tx = tx < 0 ? 0 : (tx >= TEXELS ? TEXELS - 1 : tx);
        ty = ty < 0 ? 0 : (ty >= TEXELS ? TEXELS - 1 : ty);
        return float(flat[size_t(ty) * TEXELS + size_t(tx)]);
    };
    const int ix = int(fx0), iy = int(fy0);
    const float a = at(ix, iy), b = at(ix + 1, iy), c = at(ix, iy + 1), d = at(ix + 1, iy + 1);
    return int((1 - fy) * ((1 - fx) * a + fx * b) + fy * ((1 - fx) * c + fx * d));
}

// The region a lookup is narrowed to: 32 world units inside one tile, or
// the whole world (which leaves the lookup on the root).
void samplethrough(benchmark::State &state, bool painted, int regionside)
{
    paintedmap(painted);
    const int32_t pos[3] = {300, 300, 0};
    const std::vector<float> points = regionside < (1 << SCALE) ? samplepoints(pos[0], pos[1], regionside, 3) : samplepoints(0, 0, 1 << SCALE, 3);
    blendlookup *lookup = newblendlookup();
    const int32_t whole[3] = {0, 0, 0};
    setblendregion(*lookup, regionside < (1 << SCALE) ? pos : whole, regionside);
    unsigned sum = 0;
    for(auto _ : state)
        for(size_t i = 0; i < points.size(); i += 2)
            sum += unsigned(sampleblend(*lookup, points[i], points[i + 1]));
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(points.size() / 2));
    freeblendlookup(lookup);
    emptyblendmap();
}

void BM_sampleblend_solid(benchmark::State &state)
{
    samplethrough(state, false, 32);
}

void BM_sampleblend_image_narrowed(benchmark::State &state)
{
    samplethrough(state, true, 32);
}

void BM_sampleblend_branch_whole(benchmark::State &state)
{
    samplethrough(state, true, 1 << SCALE);
}

// A worker's pattern: narrow to each 16-unit square of a row, then take
// 64 samples there.
void BM_sampleblend_region_each(benchmark::State &state)
{
    paintedmap(true);
    blendlookup *lookup = newblendlookup();
    const std::vector<float> offsets = samplepoints(0, 0, 16, 5);
    unsigned sum = 0;
    for(auto _ : state)
        for(int x = 0; x < (1 << SCALE); x += 16)
        {
            const int32_t pos[3] = {x, 400, 0};
            setblendregion(*lookup, pos, 16);
            for(size_t i = 0; i < 128; i += 2)
                sum += unsigned(sampleblend(*lookup, float(x) + offsets[i], 400.0f + offsets[i + 1]));
        }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * ((1 << SCALE) / 16) * 64);
    freeblendlookup(lookup);
    emptyblendmap();
}

// The baseline: the same painted map as one flat array.
void BM_flatbilinear(benchmark::State &state)
{
    const std::vector<uint8_t> flat = paintedmap(true);
    const std::vector<float> points = samplepoints(0, 0, 1 << SCALE, 3);
    // the baseline only counts when it reads what the tree holds
    blendlookup *lookup = newblendlookup();
    const int32_t whole[3] = {0, 0, 0};
    setblendregion(*lookup, whole, 1 << SCALE);
    for(size_t i = 0; i < points.size(); i += 2)
        if(sampleblend(*lookup, points[i], points[i + 1]) != flatbilinear(flat, points[i], points[i + 1]))
        {
            state.SkipWithError("the flat array and the tree disagree");
            break;
        }
    freeblendlookup(lookup);
    unsigned sum = 0;
    for(auto _ : state)
        for(size_t i = 0; i < points.size(); i += 2)
            sum += unsigned(flatbilinear(flat, points[i], points[i + 1]));
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(points.size() / 2));
    emptyblendmap();
}

} // namespace

BENCHMARK(BM_sampleblend_solid);
BENCHMARK(BM_sampleblend_image_narrowed);
BENCHMARK(BM_sampleblend_branch_whole);
BENCHMARK(BM_sampleblend_region_each);
BENCHMARK(BM_flatbilinear);
