// CPU time per instance of 1000 map models drawn through drawmodel inside a batching window, beside the same calls drawn at once.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/model/modeldraw.h"
#include "engine/physics/physics.h"
#include "tests/support/boxmodel.h"

namespace
{

// A model whose draw costs nothing, so the numbers are the drawing code's own.
class idlemodel : public boxmodel
{
public:
    idlemodel() : boxmodel(0, 0, 0, 4, 4, 8) {}
    void render(int, int, int, const vec3 &, float, float, dynent *, tagattachment *, const vec3 &, const vec3 &, float) override {}
};

const int INSTANCES = 1000;
const int MODELS = 10;

struct benchscene
{
    idlemodel models[MODELS];
    std::vector<vec3> spots;
    std::vector<int> which;
    dynent camera;

    benchscene()
    {
        // The fixed seed gives the same spots and the same mix of models on every run, so timings
        // can be compared.
        std::mt19937 rng(17);
        std::uniform_real_distribution<float> at(0, 512);
        for(int i = 0; i < MODELS; i++)
        {
            fixedtext name;
            formattext(name, "bench/model%d", i);
            // drawall passes a model's label, not the object, so each model is registered under
            // its own name, bench/model0 to bench/model9, before any draw.
            registermodel(models[i], name);
        }
        for(int i = 0; i < INSTANCES; i++)
        {
            spots.push_back(makevec3(at(rng), at(rng), 0));
            which.push_back(int(rng() % MODELS));
        }
        // The global keeps pointing into this object, which must therefore outlive every draw; the
        // static in scene() sees to that.
        camerabody = &camera;
    }
    void drawall()
    {
        bodylight light;
        for(int i = 0; i < INSTANCES; i++)
        {
            // One light serves all the calls, so its time is reset before each and no value left
            // by the previous instance carries over.
            light.time = -1;
            drawmodel(&light, models[which[size_t(i)]].label, 0xA4, spots[size_t(i)], float(i % 360), 0,
                      drawcullview | drawculldistance | drawdynlight, nullptr, nullptr, 0, 0, 1);
        }
    }
};

benchscene &scene()
{
    // Built on the first call, before the timed loop, and shared by both benchmarks.
    static benchscene s;
    return s;
}

void BM_MapModelsBatched(benchmark::State &state)
{
    benchscene &s = scene();
    for(auto _ : state)
    {
        beginmodelbatches();
        s.drawall();
        // Flushed inside the timed loop, so work put off by the batch counts in its own iteration.
        flushmodelbatches();
    }
    state.SetItemsProcessed(state.iterations() * INSTANCES);
}
BENCHMARK(BM_MapModelsBatched);

void BM_MapModelsImmediate(benchmark::State &state)
{
    benchscene &s = scene();
    for(auto _ : state)
        s.drawall();
    state.SetItemsProcessed(state.iterations() * INSTANCES);
}
BENCHMARK(BM_MapModelsImmediate);

} // namespace
