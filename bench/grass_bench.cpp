// Building one frame of grass (time per frame in milliseconds) over 100, 1000 and 10000 grassy triangles within grassdist (the blades of every triangle and the farthest-first sort), beside a plain loop writing as many 32-byte vertices.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/core/clock.h"
#include "engine/particles/grass.h"
#include "engine/render/geometrycollection.h"

// Small flat triangles scattered around the camera within grassdist.
static std::vector<grasstriangle> scatteredgrass(int count)
{
    // The fixed seed gives the same triangles for the same count, so both benchmarks work on
    // identical grass.
    std::mt19937 rng(1234);
    // Distance is drawn evenly, not area, so the triangles lie denser near the camera.
    std::uniform_real_distribution<float> angle(0, 2 * float(M_PI)), dist(4, 240), turn(0, 2 * float(M_PI));
    std::vector<grasstriangle> tris(static_cast<size_t>(count));
    for(grasstriangle &g : tris)
    {
        // Fields not set below, such as the normal's x and y, stay zero. The cast to void pointer
        // keeps compilers from warning about clearing a class type.
        memset((void *)&g, 0, sizeof(g));
        const float a = angle(rng), d = dist(rng), t = turn(rng);
        const float cx = d * cosf(a), cy = d * sinf(a);
        for(int i = 0; i < 3; i++)
        {
            // Corners sit 120 degrees apart on a circle of radius 8. With t = 0 they are at (8,
            // 0), (-4, 6.9) and (-4, -6.9) from the centre.
            const float b = t + float(i) * 2 * float(M_PI) / 3;
            g.corners[i][0] = cx + 8 * cosf(b);
            g.corners[i][1] = cy + 8 * sinf(b);
            g.corners[i][2] = 0;
        }
        // The array has room for a fourth corner. It repeats the third, while cornercount stays 3.
        memcpy(g.corners[3], g.corners[2], sizeof(g.corners[3]));
        g.cornercount = 3;
        g.normal[2] = 1;
        g.centre[0] = cx;
        g.centre[1] = cy;
        g.radius = 8;
        g.lmsplane[0] = g.lmtplane[1] = 1.0f / 1024;
    }
    return tris;
}

static void BM_buildgrass(benchmark::State &state)
{
    const std::vector<grasstriangle> tris = scatteredgrass(int(state.range(0)));
    const float cam[3] = {0.5f, 0.25f, 2};
    int64_t vertices = 0;
    for(auto _ : state)
    {
        gamemillis++;
        // Only the counts are reset, so the arrays keep their storage and later frames reuse it.
        // Without this, each frame would be added to the one before.
        grassverts.count = 0;
        grassgroups.count = 0;
        // Runs after the reset and before the first triangle; the sort waits until every triangle
        // has added its groups.
        preparegrassframe(cam);
        for(const grasstriangle &g : tris)
            buildgrasstriangle(g, cam, 1, 64, 32, 2);
        sortgrassgroups();
        vertices = grassverts.count;
        benchmark::DoNotOptimize(grassverts.buf);
    }
    state.counters["vertices"] = double(vertices);
}
BENCHMARK(BM_buildgrass)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same number of vertices written one by one into a growable array.
static void BM_plainvertexloop(benchmark::State &state)
{
    const std::vector<grasstriangle> tris = scatteredgrass(int(state.range(0)));
    const float cam[3] = {0.5f, 0.25f, 2};
    // One untimed build finds how many vertices this grass gives. The arrays are global and may
    // still hold another benchmark's last frame.
    grassverts.count = 0;
    grassgroups.count = 0;
    preparegrassframe(cam);
    for(const grasstriangle &g : tris)
        buildgrasstriangle(g, cam, 1, 64, 32, 2);
    const int count = grassverts.count;
    dynarray<grassvertex> out;
    for(auto _ : state)
    {
        // Keeps the storage, so the array grows during the first pass alone.
        out.count = 0;
        for(int i = 0; i < count; i++)
        {
            grassvertex v;
            v.pos[0] = float(i);
            v.pos[1] = float(i) * 0.5f;
            v.pos[2] = 1;
            v.colour[0] = v.colour[1] = v.colour[2] = v.colour[3] = 255;
            v.u = v.v = v.lmu = v.lmv = 0.5f;
            dynarrayadd(out, v);
        }
        benchmark::DoNotOptimize(out.buf);
    }
    state.counters["vertices"] = double(count);
    dynarrayfree(out);
}
BENCHMARK(BM_plainvertexloop)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
