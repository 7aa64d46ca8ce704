// Octree look-ups at points and leaves drawn across a generated world of about a million blocks, and a full face-exposure pass over it, on one thread and on every core the affinity mask allows, timed by fixed-time threads.
#include <benchmark/benchmark.h>

#include "bench/benchsupport.h"

#include <sched.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/random.h"
#include "engine/world/world.h"
#include "tests/support/worldgen.h"

// A 4096-unit terrain split down to 4-unit cells near its surface: about
// 1.2 million blocks, built once by main before any benchmark runs, since
// cases on many threads would otherwise race to build it. Every leaf of it
// is listed, so that look-ups from a leaf can start anywhere in the world.
static std::vector<leafref> leaves;

static void makebenchworld()
{
    generateterrain(12, 4, 20240601);
    leaves = worldleaves();
}

static const std::vector<leafref> &benchworld()
{
    return leaves;
}

// A fast generator per thread, so that every look-up draws a new place and
// the threads do not walk a small set that stays in the caches.
struct xorshift
{
    uint64_t state;
    explicit xorshift(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return uint32_t(state >> 16);
    }
};

// Look-ups on threads that all start together and all stop when the main
// thread says so after a fixed time: the rate is every thread's look-ups
// over that one span. (Google Benchmark's threads each time their own
// share of the iterations, and the rate of their average time overstates
// what all cores do at once.)
struct fixedtimerun
{
    double seconds = 0;
    int64_t lookups = 0;
};

template<class Body>
static fixedtimerun runfixedtime(int threads, double seconds, Body body)
{
    std::atomic<bool> go(false), stop(false);
    std::atomic<int64_t> total(0);
    std::atomic<int> ready(0);
    std::vector<std::thread> pool;
    for(int t = 0; t < threads; t++)
        pool.emplace_back([&, t] {
            ready++;
            while(!go)
                std::this_thread::yield();
            total += body(t, stop);
        });
    while(ready < threads)
        std::this_thread::yield();
    const auto start = std::chrono::steady_clock::now();
    go = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for(std::thread &t : pool)
        t.join();
    fixedtimerun run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.lookups = total;
    return run;
}

// Points drawn across the whole world: most fall in the air or deep in the
// solid, as a ray's or a body's steps do, and the rest near the surface.
static int64_t findcubebody(int t, const std::atomic<bool> &stop)
{
    xorshift rng(uint64_t(t) + 1);
    const uint32_t mask = uint32_t(mapsize - 1);
    int64_t n = 0;
    while(!stop.load(std::memory_order_relaxed))
        for(int k = 0; k < 256; k++, n++)
        {
            int32_t origin[3], size;
            const int x = int(rng.next() & mask), y = int(rng.next() & mask), z = int(rng.next() & mask);
            const cube *c = findcube(x, y, z, 0, origin, &size);
            benchmark::DoNotOptimize(c);
        }
    return n;
}

// The six neighbours of leaves drawn from every leaf of the world.
static int64_t adjacentbody(int t, const std::atomic<bool> &stop)
{
    const std::vector<leafref> &all = benchworld();
    xorshift rng(uint64_t(t) + 101);
    int64_t n = 0;
    while(!stop.load(std::memory_order_relaxed))
        for(int k = 0; k < 256; k += 6)
        {
            const leafref &l = all[rng.next() % all.size()];
            for(int face = 0; face < 6; face++, n++)
            {
                int32_t origin[3], size;
                const cube *c = adjacentcube(l.cell, face, l.origin[0], l.origin[1], l.origin[2], l.size, origin, &size);
                benchmark::DoNotOptimize(c);
            }
        }
    return n;
}

// One thread and every allowed core, alternately in each iteration, with
// the rates side by side and the speed-up.
template<class Body>
static void lookuprates(benchmark::State &state, Body body)
{
    benchworld();
    const int threads = allowedcpus();
    double one = 0, all = 0;
    for(auto _ : state)
    {
        const fixedtimerun a = runfixedtime(1, 0.5, body);
        const fixedtimerun b = runfixedtime(threads, 0.5, body);
        one += double(a.lookups) / a.seconds;
        all += double(b.lookups) / b.seconds;
        state.SetIterationTime(a.seconds + b.seconds);
    }
    const double iterations = double(state.iterations());
    state.counters["threads"] = threads;
    state.counters["Mlookups/s_1"] = one / iterations / 1e6;
    state.counters["Mlookups/s_all"] = all / iterations / 1e6;
    state.counters["speedup"] = one > 0 ? all / one : 0;
}

static void findcubepoints(benchmark::State &state)
{
    lookuprates(state, findcubebody);
}
BENCHMARK(findcubepoints)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

static void adjacentcubefaces(benchmark::State &state)
{
    lookuprates(state, adjacentbody);
}
BENCHMARK(adjacentcubefaces)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// One task of the exposure pass: a subtree, walked as the renderer's
// geometry pass walks it, asking every face of every leaf.
struct subtree
{
    cube *cell;
    int origin[3];
    int size;
};

static int64_t exposesubtree(const cube *c, int x, int y, int z, int size, int64_t &faces)
{
    if(c->children)
    {
        int64_t sum = 0;
        int half = size / 2;
        for(int i = 0; i < 8; i++)
        {
            int co[3];
            childorigin(i, x, y, z, half, co);
            sum += exposesubtree(&c->children[i], co[0], co[1], co[2], half, faces);
        }
        return sum;
    }
    int64_t sum = 0;
    for(int o = 0; o < 6; o++)
        sum += faceexposure(c, o, x, y, z, size);
    faces += 6;
    return sum;
}

static void collectsubtrees(cube *block, int x, int y, int z, int size, int depth, std::vector<subtree> &out)
{
    for(int i = 0; i < 8; i++)
    {
        int co[3];
        childorigin(i, x, y, z, size, co);
        cube *c = &block[i];
        if(depth > 0 && c->children)
            collectsubtrees(c->children, co[0], co[1], co[2], size / 2, depth - 1, out);
        else
            out.push_back({c, {co[0], co[1], co[2]}, size});
    }
}

static void exposurepass(benchmark::State &state)
{
    benchworld();
    int nthreads = int(state.range(0));
    std::vector<subtree> tasks;
    collectsubtrees(octreeroot, 0, 0, 0, mapsize / 2, 3, tasks);
    int64_t expected = -1, faces = 0;
    for(auto _ : state)
    {
        std::atomic<size_t> next(0);
        std::atomic<int64_t> total(0), counted(0);
        auto work = [&] {
            int64_t sum = 0, n = 0;
            for(size_t t; (t = next++) < tasks.size();)
                sum += exposesubtree(tasks[t].cell, tasks[t].origin[0], tasks[t].origin[1], tasks[t].origin[2], tasks[t].size, n);
            total += sum;
            counted += n;
        };
        std::vector<std::thread> threads;
        for(int i = 1; i < nthreads; i++)
            threads.emplace_back(work);
        work();
        for(std::thread &t : threads)
            t.join();
        if(expected < 0)
            expected = total.load();
        else if(total.load() != expected)
            state.SkipWithError("exposure results differ between passes");
        faces = counted.load();
    }
    state.SetItemsProcessed(state.iterations() * faces);
    state.counters["faces"] = double(faces);
    state.counters["blocks"] = double(allocatedblocks);
}
BENCHMARK(exposurepass)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(exposurepass)->Arg(allowedcpus())->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if(benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    makebenchworld();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
