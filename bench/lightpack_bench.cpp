// Placing 20,000 lightmaps into pages with reuse of small ones, beside copying the same rows to places known in advance.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/lighting/lighting.h"

namespace
{

const int LIGHTMAPS = 20000;
// Sides from 1 to 128 texels, small ones the most common as in real maps.
const int SIDES[] = {1, 1, 1, 2, 2, 3, 4, 4, 6, 8, 8, 12, 16, 16, 24, 32, 48, 64, 96, 128};
const int NSIDES = int(sizeof(SIDES) / sizeof(SIDES[0]));

struct benchlightmap
{
    std::vector<uint8_t> texels;
    pendinglightmap pending;
};

// The fixed sequence: small lightmaps repeat a few texel patterns, so that
// some of them can be reused.
std::vector<benchlightmap> &sequence()
{
    static std::vector<benchlightmap> lightmaps;
    if(!lightmaps.empty())
        return lightmaps;
    lightmaps.resize(LIGHTMAPS);
    for(int i = 0; i < LIGHTMAPS; i++)
    {
        benchlightmap &b = lightmaps[size_t(i)];
        int w = SIDES[(i * 7) % NSIDES], h = SIDES[(i * 11 + 3) % NSIDES];
        b.texels.resize(size_t(w) * size_t(h) * 3);
        for(size_t k = 0; k < b.texels.size(); k++)
            b.texels[k] = uint8_t(w * h <= 9 ? i % 5 : int(k) + i);
        b.pending = {};
        b.pending.w = w;
        b.pending.h = h;
        b.pending.bpp = 3;
        b.pending.colour = b.texels.data();
        b.pending.face = -1;
    }
    return lightmaps;
}

void placeall(std::vector<lightmapplacement> *out)
{
    droplightmaps(true);
    for(benchlightmap &b : sequence())
    {
        lightmapplacement p = {};
        storelightmap(b.pending, nullptr, p);
        if(out)
            out->push_back(p);
    }
}

void BM_PlaceLightmaps(benchmark::State &state)
{
    lightcompress = 3;
    for(auto _ : state)
    {
        placeall(nullptr);
        benchmark::DoNotOptimize(lightmappages.count);
    }
    state.counters["pages"] = double(lightmappages.count);
    state.SetItemsProcessed(state.iterations() * LIGHTMAPS);
    droplightmaps(true);
}
BENCHMARK(BM_PlaceLightmaps)->Unit(benchmark::kMillisecond);

// The baseline: the same rows copied to the places a placing run chose.
void BM_CopyRowsToKnownPlaces(benchmark::State &state)
{
    lightcompress = 3;
    std::vector<lightmapplacement> places;
    placeall(&places);
    int pages = lightmappages.count;
    droplightmaps(true);
    std::vector<std::vector<uint8_t>> pixels(size_t(pages), std::vector<uint8_t>(size_t(LM_PAGESIZE) * LM_PAGESIZE * 3));
    std::vector<benchlightmap> &lightmaps = sequence();
    for(auto _ : state)
    {
        for(size_t i = 0; i < lightmaps.size(); i++)
        {
            const lightmapplacement &p = places[i];
            if(p.lmid < LM_FIRSTPAGEID)
                continue;
            uint8_t *page = pixels[p.lmid - LM_FIRSTPAGEID].data();
            const pendinglightmap &lm = lightmaps[i].pending;
            for(int y = 0; y < lm.h; y++)
                memcpy(page + ((size_t(p.y) + size_t(y)) * LM_PAGESIZE + p.x) * 3, lm.colour + size_t(y) * size_t(lm.w) * 3,
                       size_t(lm.w) * 3);
        }
        benchmark::ClobberMemory();
    }
    state.counters["pages"] = double(pages);
    state.SetItemsProcessed(state.iterations() * LIGHTMAPS);
}
BENCHMARK(BM_CopyRowsToKnownPlaces)->Unit(benchmark::kMillisecond);

} // namespace
