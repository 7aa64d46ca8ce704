// Material surfaces of 1k, 5k and 20k water tops compacted and prepared, beside a plain sort of the same records; and the waved lake emitted from three camera heights, beside a plain loop writing as many vertices.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/memory.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/render/vertarray.h"
#include "engine/render/vertexarray.h"
#include "engine/water/water.h"
#include "tests/support/worldgen.h"

namespace
{

shaderrecord *claimnothing(const char *)
{
    return nullptr;
}

// n water tops of 8 at one height on a grid with gaps (so runs hold merges
// and leftovers), each with two side faces and, for every fourth, a clip
// face, shuffled as the builder's walk would leave them.
std::vector<materialquad> generatedsurfaces(int n)
{
    std::vector<materialquad> out;
    terrainrandom rnd = {uint32_t(n) * 2654435761u + 1};
    int side = 1;
    while(side * side < n * 2)
        side++;
    std::vector<uint8_t> used(size_t(side) * size_t(side), 0);
    for(int placed = 0; placed < n;)
    {
        int cx = rnd.below(side), cy = rnd.below(side);
        if(used[size_t(cx) * size_t(side) + size_t(cy)])
            continue;
        used[size_t(cx) * size_t(side) + size_t(cy)] = 1;
        placed++;
        materialquad q = {};
        q.origin[0] = 8 * cx;
        q.origin[1] = 8 * cy;
        q.origin[2] = 256;
        q.rsize = q.csize = 8;
        q.material = MAT_WATER;
        q.orient = 5;
        out.push_back(q);
        for(int o = 0; o < 2; o++)
        {
            materialquad s = q;
            s.orient = uint8_t(o);
            s.origin[0] += o * 8;
            s.origin[2] = 248;
            out.push_back(s);
        }
        if(placed % 4 == 0)
        {
            materialquad c = q;
            c.material = MAT_CLIP;
            c.orient = 2;
            c.flags = MATSURF_EDITONLY;
            out.push_back(c);
        }
    }
    for(size_t i = out.size(); i > 1; i--)
        std::swap(out[i - 1], out[size_t(rnd.below(int(i)))]);
    return out;
}

void setupworld()
{
    static bool done = false;
    if(done)
        return;
    done = true;
    resetworld(12);
    materialshaderclaim = claimnothing;
}

void BM_compactandprepare(benchmark::State &state)
{
    setupworld();
    const std::vector<materialquad> input = generatedsurfaces(int(state.range(0)));
    vertexarray *va = newvertexarray(0, 0, 0, 0);
    va->materialquads = (materialquad *)memalloc(sizeof(materialquad) * input.size());
    const int index = worldvertexarrays.count - 1;
    for(auto _ : state)
    {
        memcpy((void *)va->materialquads, input.data(), sizeof(materialquad) * input.size());
        va->materialquadcount = compactmatsurfaces(va->materialquads, int(input.size()));
        preparematerialsurfaces(index, index + 1);
        benchmark::DoNotOptimize(va->materialquads[0].skip);
    }
    state.counters["surfaces"] = double(va->materialquadcount);
    freevertexarray(va, false);
}
BENCHMARK(BM_compactandprepare)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Baseline: the group sort alone, by the standard library.
void BM_stdsortbygrouporder(benchmark::State &state)
{
    const std::vector<materialquad> input = generatedsurfaces(int(state.range(0)));
    std::vector<materialquad> work(input.size());
    for(auto _ : state)
    {
        work = input;
        std::sort(work.begin(), work.end(), matquadgrouporder);
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_stdsortbygrouporder)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

int64_t emitted = 0;

int discardcolumn()
{
    // 20 bytes a vertex on the shader paths
    int n = vertarraydata.count / 20;
    emitted += n;
    vertarraydata.count = 0;
    return n;
}

dynent lakecamera;

void placelakecamera(float height)
{
    lakecamera.origin[0] = 1000.3f;
    lakecamera.origin[1] = 900.7f;
    lakecamera.origin[2] = 100 + height;
    camerabody = &lakecamera;
}

void BM_lakeemission(benchmark::State &state)
{
    renderpath = 2;
    vertwater = 1;
    placelakecamera(float(state.range(0)));
    liquidstripdraw = discardcolumn;
    int64_t perframe = 0;
    for(auto _ : state)
    {
        emitted = 0;
        unsigned r = liquidlodsquares(0, 0, 100, 2048, MAT_WATER);
        if(r >= 2 * 2048u)
            liquidwavestrips(2048, 0, 0, 100, 2048, MAT_WATER);
        perframe = emitted;
    }
    liquidstripdraw = vertarraysdraw;
    state.counters["vertices"] = double(perframe);
}
BENCHMARK(BM_lakeemission)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Baseline: the same number of vertices written by a plain loop.
void BM_plainvertexloop(benchmark::State &state)
{
    renderpath = 2;
    placelakecamera(float(state.range(0)));
    liquidstripdraw = discardcolumn;
    emitted = 0;
    unsigned r = liquidlodsquares(0, 0, 100, 2048, MAT_WATER);
    if(r >= 2 * 2048u)
        liquidwavestrips(2048, 0, 0, 100, 2048, MAT_WATER);
    liquidstripdraw = vertarraysdraw;
    const int64_t n = emitted;
    for(auto _ : state)
    {
        vertarraydata.count = 0;
        for(int64_t i = 0; i < n; i++)
        {
            const float v[5] = {float(i & 2047), float(i >> 11), 99.0f, 0.5f, 0.25f};
            dynarrayput(vertarraydata, (const uint8_t *)v, int(sizeof(v)));
        }
        benchmark::DoNotOptimize(vertarraydata.buf);
    }
    vertarraydata.count = 0;
    state.counters["vertices"] = double(n);
}
BENCHMARK(BM_plainvertexloop)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace
