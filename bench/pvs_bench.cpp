// View-cell selection and box queries on a generated visibility store, beside a plain loop over a flat bit array of hidden unit cells.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/render/pvs.h"
#include "engine/world/world.h"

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
