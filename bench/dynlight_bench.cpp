// One frame of dynamic lights for 10, 100 and 1000 lights over 2000 vertex arrays (ageing, gathering, per-array masks), beside a plain loop computing the same light-to-box distances.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/core/clock.h"
#include "engine/lighting/lighting.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/render/vertexarray.h"
#include "engine/shader/texunits.h"
#include "tests/support/scriptrun.h"
#include "tests/support/worldgen.h"

// Each lightscene holds its lights twice: in the engine through newdynlight, and in its own flat
// list of four floats a light. BM_dynlightframe ages and gathers the engine's lights before asking
// for each array's mask, while BM_plaindistances reads only the scene's list and boxes. The
// constructor also sets engine globals, and camerabody points into the scene, so the scene must
// outlive the calls that use it.
enum
{
    ARRAYS = 2000
};

// A world of 1024 whose lower half is solid, lights on its floor at z 512
// and arrays of 16 units tiling the floor's surface.
struct lightscene
{
    dynent camera;
    std::vector<vertexarray> arrays;
    std::vector<float> lights; // x, y, z, radius

    explicit lightscene(int count)
    {
        renderpath = 2;
        maxtmus = 8;
        resetworld(10);
        classifyleaves(worldleaves());
        runscripttext("maxdynlights 5; dynlightdist 10000");
        camera.origin[0] = camera.origin[1] = 512;
        camera.origin[2] = 600;
        camerabody = &camera;
        // Neither timed loop advances this clock, so it stays at 1000 for the whole run.
        gamemillis = 1000;
        cleardynlights();
        // The fixed seed gives both benchmarks the same lights for the same count, and the 10
        // lights of the small run are the first 10 of the larger ones.
        std::mt19937 rng(20261227);
        for(int i = 0; i < count; i++)
        {
            const float p[3] = {float(rng() % 1024), float(rng() % 1024), 514}, c[3] = {1, 0.5f, 0.25f};
            // Radii run from 8 to 63. With the lights 2 units above the arrays' tops, even the
            // smallest reaches the array beneath it.
            const float r = 8 + float(rng() % 56);
            newdynlight(p, r, c, 100000, 0, 0, 0, nullptr, nullptr);
            lights.insert(lights.end(), {p[0], p[1], p[2], r});
        }
        arrays.resize(ARRAYS);
        for(int a = 0; a < ARRAYS; a++)
        {
            vertexarray &va = arrays[size_t(a)];
            memset((void *)&va, 0, sizeof(va));
            // Rows of 45 boxes at a step of 22, leaving gaps of 6 between them. Array 100 lands at
            // x = 10 * 22 = 220, y = 2 * 22 = 44.
            const int x = (a % 45) * 22, y = (a / 45) * 22;
            const int32_t lo[3] = {x, y, 496}, hi[3] = {x + 16, y + 16, 512};
            for(int k = 0; k < 3; k++)
            {
                va.geometrymin[k] = lo[k];
                va.geometrymax[k] = hi[k];
            }
        }
    }
};

static void BM_dynlightframe(benchmark::State &state)
{
    lightscene scene(int(state.range(0)));
    int gathered = 0;
    for(auto _ : state)
    {
        agedynlights();
        gathered = gatherdynlights();
        for(vertexarray &va : scene.arrays)
            dynlightmaskforva(&va);
        benchmark::DoNotOptimize(scene.arrays.data());
    }
    state.counters["gathered"] = gathered;
}
BENCHMARK(BM_dynlightframe)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The baseline: every light against every array, the same distance test.
static void BM_plaindistances(benchmark::State &state)
{
    lightscene scene(int(state.range(0)));
    // At most 63 lights are tested, so the runs with 100 and 1000 lights both do 63 * 2000 =
    // 126000 tests, and the run with 10 does 20000.
    const int used = int(scene.lights.size() / 4) < 63 ? int(scene.lights.size() / 4) : 63;
    for(auto _ : state)
    {
        int touching = 0;
        for(const vertexarray &va : scene.arrays)
            for(int i = 0; i < used; i++)
            {
                const float *l = &scene.lights[size_t(i) * 4];
                float d2 = 0;
                for(int k = 0; k < 3; k++)
                {
                    // Distance outside the box along one axis, zero between its faces. For a box
                    // from 220 to 236, a light at 240 gives 4 and one at 230 gives 0.
                    const float out = l[k] < va.geometrymin[k] ? va.geometrymin[k] - l[k] : (l[k] > va.geometrymax[k] ? l[k] - va.geometrymax[k] : 0);
                    d2 += out * out;
                }
                touching += sqrtf(d2) < l[3];
            }
        benchmark::DoNotOptimize(touching);
    }
}
BENCHMARK(BM_plaindistances)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
