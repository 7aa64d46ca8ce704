// The visible-array walk over trees of 1k, 5k and 20k vertex arrays, with and without a PVS, beside a plain loop that tests every array's cube against the frustum.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/physics/physics.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/render/vertexarray.h"
#include "engine/render/visibility.h"
#include "engine/world/world.h"
#include "tests/support/vatree.h"

// A flat map of 256-unit regions, each with 4 x 4 children of 64 units, the
// camera in the middle looking along +y with a 90-degree view and the fog
// at the map's size.
struct benchmap
{
    vatree tree;
    dynent camera;

    explicit benchmap(int count)
    {
        const int tops = (count + 16) / 17;
        int side = 1;
        while(side * side < tops)
            side++;
        mapsize = 256;
        while(mapsize < side * 256)
            mapsize *= 2;
        for(int t = 0; t < tops; t++)
        {
            const int x = (t % side) * 256, y = (t / side) * 256;
            vertexarray *top = add(nullptr, x, y, 256);
            for(int c = 0; c < 16; c++)
                add(top, x + (c % 4) * 64, y + (c / 4) * 64, 64);
        }
        // off the grid, so that no frustum plane runs exactly through corners
        camera.origin[0] = float(side * 128) + 0.37f;
        camera.origin[1] = float(side * 128) + 0.21f;
        camera.origin[2] = 40;
        camerabody = &camera;
        fog = mapsize;
        setview();
    }
    vertexarray *add(vertexarray *parent, int x, int y, int size)
    {
        return tree.add(parent, x, y, 0, size, 1, 48);
    }

    // projection x view base x translation to the camera, as the frame makes it
    void setview()
    {
        const float f = 1, n = 0.54f, far = float(2 * mapsize);
        const float proj[16] = {f, 0, 0, 0, 0, f * 4 / 3, 0, 0, 0, 0, (far + n) / (n - far), -1, 0, 0, 2 * far * n / (n - far), 0};
        float mv[16] = {-1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
        // translate by minus the camera
        for(int r = 0; r < 4; r++)
            mv[12 + r] = -(mv[r] * camera.origin[0] + mv[4 + r] * camera.origin[1] + mv[8 + r] * camera.origin[2]) + mv[12 + r];
        for(int c = 0; c < 4; c++)
            for(int r = 0; r < 4; r++)
            {
                float sum = 0;
                for(int k = 0; k < 4; k++)
                    sum += proj[k * 4 + r] * mv[c * 4 + k];
                view.mvpmatrix[c * 4 + r] = sum;
            }
    }
};

// Hides about half of the regions, as a PVS of a map with walls would.
static bool halfhidden(const int32_t *origin, const int32_t *size)
{
    return size[0] >= 256 && ((origin[0] / 256 + origin[1] / 256) & 1);
}

static void BM_findvisiblevas(benchmark::State &state)
{
    benchmap map(int(state.range(0)));
    vapvstest = state.range(1) ? halfhidden : nullptr;
    int visible = 0;
    for(auto _ : state)
    {
        findvisiblevas(true);
        visible = 0;
        for(vertexarray *va = visibleva; va; va = va->next)
            visible++;
        benchmark::DoNotOptimize(visible);
    }
    vapvstest = pvsboxoccluded;
    state.counters["arrays"] = double(map.tree.arrays.size());
    state.counters["visible"] = visible;
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(map.tree.arrays.size()));
}
BENCHMARK(BM_findvisiblevas)->ArgsProduct({{1000, 5000, 20000}, {0, 1}})->ArgNames({"arrays", "pvs"});

// The baseline: every array's cube against the frustum, no tree, no sort.
static void BM_plaincubeloop(benchmark::State &state)
{
    benchmap map(int(state.range(0)));
    computeviewfrustum(-1, makevec3(-1, -1, 0), makevec3(1, 1, 0));
    int visible = 0;
    for(auto _ : state)
    {
        visible = 0;
        for(vertexarray *va : map.tree.arrays)
            visible += cubevisibility(va->origin, va->size) < VFC_OUTSIDE;
        benchmark::DoNotOptimize(visible);
    }
    state.counters["arrays"] = double(map.tree.arrays.size());
    state.counters["visible"] = visible;
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(map.tree.arrays.size()));
}
BENCHMARK(BM_plaincubeloop)->Arg(1000)->Arg(5000)->Arg(20000)->ArgName("arrays");
