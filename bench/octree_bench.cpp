// Octree look-ups and a full face-exposure pass over a generated world of about a million blocks, on one thread and on all cores.
#include <benchmark/benchmark.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "base/random.h"
#include "engine/world/world.h"
#include "tests/support/worldgen.h"

// A 4096-unit terrain split down to 4-unit cells near its surface: about
// 1.2 million blocks, built once by main before any benchmark runs, since
// cases on many threads would otherwise race to build it.
static std::vector<leafref> samples;

static void makebenchworld()
{
    generateterrain(12, 4, 20240601);
    // a fixed sample of leaves spread over the world, found by point
    std::mt19937 rng(7);
    for(int i = 0; i < 1 << 16; i++)
    {
        leafref l;
        int x = int(rng() % uint32_t(mapsize)), y = int(rng() % uint32_t(mapsize)), z = int(rng() % uint32_t(mapsize));
        l.cell = findcube(x, y, z, 0, l.origin, &l.size);
        samples.push_back(l);
    }
}

static const std::vector<leafref> &benchworld()
{
    return samples;
}

static int hardwarethreads()
{
    return cpucount();
}

static void findcubepoints(benchmark::State &state)
{
    benchworld();
    std::mt19937 rng(uint32_t(state.thread_index()) + 1);
    std::vector<int32_t> points(3 << 14);
    for(int32_t &p : points)
        p = int32_t(rng() % uint32_t(mapsize));
    size_t i = 0;
    for(auto _ : state)
    {
        int32_t origin[3], size;
        const cube *c = findcube(points[i], points[i + 1], points[i + 2], 0, origin, &size);
        benchmark::DoNotOptimize(c);
        i = (i + 3) % points.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(findcubepoints)->Threads(1)->UseRealTime();
BENCHMARK(findcubepoints)->Threads(hardwarethreads())->UseRealTime();

static void adjacentcubefaces(benchmark::State &state)
{
    const std::vector<leafref> &leaves = benchworld();
    size_t i = size_t(state.thread_index()) * 997;
    int face = 0;
    for(auto _ : state)
    {
        const leafref &l = leaves[i];
        int32_t origin[3], size;
        const cube *c = adjacentcube(l.cell, face, l.origin[0], l.origin[1], l.origin[2], l.size, origin, &size);
        benchmark::DoNotOptimize(c);
        if(++face == 6)
        {
            face = 0;
            i = (i + 1) % leaves.size();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(adjacentcubefaces)->Threads(1)->UseRealTime();
BENCHMARK(adjacentcubefaces)->Threads(hardwarethreads())->UseRealTime();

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
BENCHMARK(exposurepass)->Arg(hardwarethreads())->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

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
