// View-cell selection and box queries on a generated visibility store, beside a plain loop over a flat bit array of hidden unit cells; and genpvs on a city at 1 to 12 threads, its speed-up beside the target and beside the mean speed of the cores, and its sets compared across thread counts.
#include <benchmark/benchmark.h>

#include "bench/benchsupport.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/worktasks.h"
#include "engine/render/pvs.h"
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
//
// genpvs on the city at 1, 2, 4, 8 and 12 threads (those the CPU affinity
// mask allows), each iteration running every count in turn so that all
// meet the machine's load alike; medians, the speed-up over one thread
// beside the target of 0.8 x threads, and every tree slot's record
// compared byte for byte with the one-thread run's:
//
//   taskset -c 0-11 build-bench/bench/pvs_bench --benchmark_filter=genpvs --benchmark_counters_tabular=true
//
// PVSBENCHSCALE sets the city's mapscale (11 by default, about 36 s on
// one thread; 10 for a quicker look); PVSBENCHTHREADS the counts beside
// the one-thread run ("12", or "4,12").

namespace
{

// The store as it would be drawn: each tree slot's record bytes, depth
// first ("-" for none), folded into 64 bits; the numbering of unique
// records may differ between runs, what a slot selects may not.
void hashslots(const viewcellbranch *n, uint64_t &h)
{
    auto mix = [&h](const uint8_t *p, size_t len) {
        for(size_t i = 0; i < len; i++)
            h = (h ^ p[i]) * 0x100000001B3ull;
        h = (h ^ len) * 0x100000001B3ull;
    };
    for(int i = 0; i < 8; i++)
    {
        if(!(n->leafmask & (1 << i)))
        {
            mix((const uint8_t *)"(", 1);
            hashslots(n->slots[i].child, h);
        }
        else if(n->slots[i].index < 0)
            mix((const uint8_t *)"-", 1);
        else
        {
            const viewcell &vc = pvsdata.viewcells[n->slots[i].index];
            mix(pvsdata.pool.buf + vc.offset, size_t(vc.length));
        }
    }
}

// The CPU seconds of every thread of the process so far.
double processcpuseconds()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

struct genpvsrun
{
    double seconds = 0, cpuseconds = 0;
    int cells = 0, unique = 0, pool = 0;
    uint64_t slots = 0;
};

genpvsrun timegenpvs(int threads)
{
    genpvsrun run;
    pvsthreads = threads;
    const double cpustart = processcpuseconds();
    auto start = std::chrono::steady_clock::now();
    generatepvs(32);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpuseconds = processcpuseconds() - cpustart;
    run.cells = pvscellstotal;
    run.unique = viewcellcount();
    run.pool = pvsdata.pool.count;
    run.slots = 0xCBF29CE484222325ull;
    if(pvsdata.tree)
        hashslots(pvsdata.tree, run.slots);
    return run;
}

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
    const int cpus = allowedcpus();
    numcpus = std::min(cpus, 16);
    // PVSBENCHTHREADS picks the counts above 1, "12" or "4,12" say
    std::vector<int> wanted = envnumbers("PVSBENCHTHREADS", {2, 4, 8, 12}, 2, 1 << 20);
    std::vector<int> counts = {1};
    for(int t : wanted)
        if(t <= cpus)
            counts.push_back(t);
    std::vector<std::vector<double>> seconds(counts.size()), cores(counts.size()), cpu(counts.size());
    genpvsrun first;
    bool same = true;
    std::vector<double> corespeeds;
    for(auto _ : state)
    {
        // between the timed runs, so it meets the same machine state
        corespeeds.push_back(meancorespeed());
        double total = 0;
        for(size_t i = 0; i < counts.size(); i++)
        {
            const genpvsrun run = timegenpvs(counts[i]);
            if(first.cells == 0)
                first = run;
            else if(run.slots != first.slots || run.cells != first.cells || run.unique != first.unique || run.pool != first.pool)
                same = false;
            seconds[i].push_back(run.seconds);
            cores[i].push_back(run.seconds > 0 ? run.cpuseconds / run.seconds : 0);
            cpu[i].push_back(run.cpuseconds);
            total += run.seconds;
        }
        state.SetIterationTime(total);
    }
    if(!same)
        state.SkipWithError("thread counts gave different visibility sets");
    const double one = median(seconds[0]), onecpu = median(cpu[0]);
    state.counters["cells"] = first.cells;
    state.counters["unique"] = first.unique;
    state.counters["pool_kB"] = first.pool / 1024.0;
    state.counters["cpus"] = cpus;
    // the cores' mean speed beside the fastest one's: against a one-thread
    // run on a fast core, no count of threads gains more than this share
    // of their number
    state.counters["core_speed"] = median(corespeeds);
    for(size_t i = 0; i < counts.size(); i++)
    {
        const std::string t = std::to_string(counts[i]);
        const double mine = median(seconds[i]);
        state.counters["s_" + t] = mine;
        // the cores the run had on average (CPU over wall time): on a
        // loaded machine below the thread count however well it scales
        state.counters["cores_" + t] = median(cores[i]);
        if(i > 0)
        {
            // the CPU time over the one-thread run's: above 1 when every
            // core runs slower with all of them busy (the processor's clock
            // under load, caches, contention), whatever the idle share
            const double mycpu = median(cpu[i]);
            state.counters["cpu_vs_1_" + t] = onecpu > 0 ? mycpu / onecpu : 0;
            state.counters["speedup_" + t] = mine > 0 ? one / mine : 0;
            // at least 1 meets the target of 0.8 x threads
            state.counters["vs_target_" + t] = mine > 0 ? one / mine / (0.8 * counts[i]) : 0;
        }
    }
    clearpvs();
    freevertexarray(va, false);
}
BENCHMARK(BM_genpvscity)->Iterations(5)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
