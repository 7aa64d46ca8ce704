// View-cell selection and box queries on a generated visibility store, beside a plain loop over a flat bit array of hidden unit cells; and genpvs on a city on one thread and on all cores.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/render/pvs.h"
#include "engine/shell/frameclock.h"
#include "engine/world/world.h"
#include "tests/support/pvsworlds.h"
#include "tests/support/vertexarrays.h"

namespace
{

const int SCALE = 8, SIZE = 1 << SCALE;

uint32_t nextrandom(uint32_t &state)
{
    state = state * 1103515245u + 12345u;
    return state >> 8;
}

// Appends a random node (children of 2^level) and marks what it hides.
void makenode(std::vector<uint8_t> &bytes, std::vector<uint64_t> &bits, const int *co, int level, uint32_t &rnd)
{
    size_t at = bytes.size() / PVSNODESIZE;
    bytes.resize(bytes.size() + PVSNODESIZE, 0);
    int half = 1 << level;
    std::vector<int> deeper;
    uint8_t mask = 0;
    for(int i = 0; i < 8; i++)
    {
        uint32_t r = nextrandom(rnd) % 10;
        if(level > 3 && r < 2 && bytes.size() / PVSNODESIZE - at < 200)
        {
            deeper.push_back(i);
            continue;
        }
        mask |= uint8_t(1 << i);
        uint8_t b = r < 5 ? 0 : (r < 7 ? 0xFF : uint8_t(nextrandom(rnd)));
        bytes[at * PVSNODESIZE + 1 + i] = b;
        int cc[3];
        childorigin(i, co[0], co[1], co[2], half, cc);
        for(int j = 0; j < 8; j++)
            if(b & (1 << j))
            {
                int sc[3];
                childorigin(j, cc[0], cc[1], cc[2], half / 2, sc);
                for(int z = sc[2]; z < sc[2] + half / 2; z++)
                    for(int y = sc[1]; y < sc[1] + half / 2; y++)
                        for(int x = sc[0]; x < sc[0] + half / 2; x++)
                        {
                            size_t bit = size_t((z * SIZE + y) * SIZE + x);
                            bits[bit >> 6] |= uint64_t(1) << (bit & 63);
                        }
            }
    }
    bytes[at * PVSNODESIZE] = mask;
    for(int i : deeper)
    {
        size_t distance = bytes.size() / PVSNODESIZE - at;
        if(distance > 255)
        {
            // too far for a forward distance: a visible leaf instead
            bytes[at * PVSNODESIZE] |= uint8_t(1 << i);
            continue;
        }
        bytes[at * PVSNODESIZE + 1 + i] = uint8_t(distance);
        int cc[3];
        childorigin(i, co[0], co[1], co[2], half, cc);
        makenode(bytes, bits, cc, level - 1, rnd);
    }
}

struct benchstore
{
    std::vector<uint64_t> hidden; // of the view cell every point selects
    std::vector<int32_t> boxes;   // origin and size, 6 per box
    std::vector<float> points;

    benchstore()
    {
        mapscale = SCALE;
        mapsize = SIZE;
        clearpvs();
        hidden.assign(size_t(SIZE) * SIZE * SIZE / 64, 0);
        std::vector<uint8_t> bytes;
        uint32_t rnd = 99;
        const int world[3] = {0, 0, 0};
        makenode(bytes, hidden, world, SCALE - 1, rnd);
        dynarrayput(pvsdata.pool, bytes.data(), int(bytes.size()));
        viewcell vc = {0, int32_t(bytes.size())};
        dynarrayadd(pvsdata.viewcells, vc);
        // a tree of two levels naming the one cell
        pvsdata.tree = newviewcellbranch();
        for(int i = 0; i < 8; i++)
        {
            viewcellbranch *child = newviewcellbranch();
            for(int j = 0; j < 8; j++)
                child->slots[j].index = 0;
            pvsdata.tree->leafmask &= uint8_t(~(1 << i));
            pvsdata.tree->slots[i].child = child;
        }
        for(int n = 0; n < 4096; n++)
        {
            int size = 1 << (nextrandom(rnd) % 5);
            for(int k = 0; k < 3; k++)
                boxes.push_back(int32_t(nextrandom(rnd) % uint32_t(SIZE - size)));
            for(int k = 0; k < 3; k++)
                boxes.push_back(size);
            for(int k = 0; k < 3; k++)
                points.push_back(float(nextrandom(rnd) % SIZE) + 0.5f);
        }
    }
};

benchstore &store()
{
    static benchstore s;
    return s;
}

void BM_selectandquery(benchmark::State &state)
{
    benchstore &s = store();
    size_t n = 0;
    int hits = 0;
    for(auto _ : state)
    {
        selectviewcell(&s.points[3 * n]);
        hits += pvsboxoccluded(&s.boxes[6 * n], &s.boxes[6 * n + 3]);
        n = (n + 1) % (s.boxes.size() / 6);
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_selectandquery);

void BM_flatbitarray(benchmark::State &state)
{
    benchstore &s = store();
    size_t n = 0;
    int hits = 0;
    for(auto _ : state)
    {
        const int32_t *b = &s.boxes[6 * n];
        bool all = true;
        for(int z = b[2]; all && z < b[2] + b[5]; z++)
            for(int y = b[1]; all && y < b[1] + b[4]; y++)
                for(int x = b[0]; all && x < b[0] + b[3]; x++)
                {
                    size_t bit = size_t((z * SIZE + y) * SIZE + x);
                    all = (s.hidden[bit >> 6] >> (bit & 63)) & 1;
                }
        hits += all;
        n = (n + 1) % (s.boxes.size() / 6);
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_flatbitarray);

} // namespace

// ---- generation ------------------------------------------------------------------------

struct genpvsrun
{
    double seconds = 0;
    int cells = 0, unique = 0, pool = 0;
    std::vector<std::string> records; // sorted: the numbering may differ
};

genpvsrun timegenpvs(int threads)
{
    genpvsrun run;
    pvsthreads = threads;
    auto start = std::chrono::steady_clock::now();
    generatepvs(32);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cells = pvscellstotal;
    run.unique = viewcellcount();
    run.pool = pvsdata.pool.count;
    for(const viewcell &vc : pvsdata.viewcells)
        run.records.push_back(std::string((const char *)pvsdata.pool.buf + vc.offset, size_t(vc.length)));
    std::sort(run.records.begin(), run.records.end());
    return run;
}

// The city of mapscale 11 (PVSBENCHSCALE overrides it for a quick look),
// view cells of 32; one thread is the baseline of the speed-up.
void BM_genpvscity(benchmark::State &state)
{
    const char *scale = getenv("PVSBENCHSCALE");
    makecityblocks(scale ? atoi(scale) : 11);
    vertexarray *va = nestedvertexarray(nullptr);
    for(int k = 0; k < 3; k++)
    {
        va->geometrymin[k] = 0;
        va->geometrymax[k] = mapsize;
    }
    unsigned cores = std::thread::hardware_concurrency();
    numcpus = int32_t(cores < 1 ? 1 : (cores > 16 ? 16 : cores));
    genpvsrun one, all;
    for(auto _ : state)
    {
        one = timegenpvs(1);
        all = timegenpvs(0);
    }
    if(one.records != all.records)
        state.SkipWithError("one thread and all cores gave different records");
    double speedup = all.seconds > 0 ? one.seconds / all.seconds : 0;
    state.counters["cells"] = one.cells;
    state.counters["threads"] = numcpus;
    state.counters["s_1thread"] = one.seconds;
    state.counters["s_allcores"] = all.seconds;
    state.counters["s_per_cell_1thread"] = one.seconds / std::max(one.cells, 1);
    state.counters["s_per_cell_allcores"] = all.seconds / std::max(all.cells, 1);
    state.counters["speedup"] = speedup;
    state.counters["efficiency"] = speedup / numcpus;
    state.counters["unique_ratio"] = double(one.unique) / std::max(one.cells, 1);
    state.counters["pool_kB"] = one.pool / 1024.0;
    state.counters["avg_B"] = double(one.pool) / std::max(one.unique, 1);
    clearpvs();
    freevertexarray(va, false);
}
BENCHMARK(BM_genpvscity)->Iterations(1)->Unit(benchmark::kSecond);
