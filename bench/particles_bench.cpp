// Particle updates of every full array kind beside a plain vertex-writing loop, the spawn rate of bursts and trails, and decal spawns on a dense terrain beside a plain octree walk of the same box.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/core/clock.h"
#include "engine/particles/decals.h"
#include "engine/particles/particlerenderer.h"
#include "engine/particles/particles.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/script/runscript.h"
#include "tests/support/worldgen.h"

// Every array kind filled to n particles of long life and some gravity.
static void fillarraykinds(int n)
{
    runscript(n >= 40000 ? "maxparticles 40000; fewparticles 40000" : "maxparticles 4000; fewparticles 4000");
    camerabody = nullptr;
    setupparticles();
    for(particlerenderer *r : particlerenderers)
        if(r->usesclientarrays())
            for(int i = 0; i < n; i++)
                r->addparticle(makevec3(float(i % 500), float(i / 500), 600), makevec3(float(i % 7), 3, 40), 1000000, 0x808080, 2,
                               (i & 1) ? 0 : 200);
}

static void BM_arrayupdate(benchmark::State &state)
{
    const int n = int(state.range(0));
    fillarraykinds(n);
    int kinds = 0;
    for(particlerenderer *r : particlerenderers)
        kinds += r->usesclientarrays();
    for(auto _ : state)
    {
        gamemillis++;
        for(particlerenderer *r : particlerenderers)
            r->update();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(n) * kinds);
    resetparticles();
}
BENCHMARK(BM_arrayupdate)->Arg(4000)->Arg(40000)->Unit(benchmark::kMillisecond);

// The baseline: as many quads of 24-byte vertices written by a plain loop.
static void BM_plainvertexwrite(benchmark::State &state)
{
    const int n = int(state.range(0));
    int kinds = 0;
    for(particlerenderer *r : particlerenderers)
        kinds += r->usesclientarrays();
    std::vector<partvert> verts(size_t(n) * 4);
    float t = 0;
    for(auto _ : state)
    {
        t += 1;
        for(int k = 0; k < kinds; k++)
            for(int i = 0; i < n; i++)
                for(int c = 0; c < 4; c++)
                {
                    partvert &v = verts[size_t(i) * 4 + size_t(c)];
                    v.x = float(i) + t;
                    v.y = float(c);
                    v.z = t;
                    v.a = uint8_t(i);
                }
        benchmark::DoNotOptimize(verts.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(n) * kinds);
}
BENCHMARK(BM_plainvertexwrite)->Arg(4000)->Arg(40000)->Unit(benchmark::kMillisecond);

static void BM_spawnbursts(benchmark::State &state)
{
    resetworld(10);
    runscript("maxparticles 4000");
    setupparticles();
    const vec3 at = makevec3(300, 300, 600);
    for(auto _ : state)
        splashparticles(2, 20, 200, at, 0x808080, 2, 20, 0);
    state.SetItemsProcessed(state.iterations() * 20);
    resetparticles();
}
BENCHMARK(BM_spawnbursts);

static void BM_spawntrails(benchmark::State &state)
{
    runscript("maxparticles 4000");
    setupparticles();
    const vec3 from = makevec3(100, 100, 600), to = makevec3(150, 100, 600);
    for(auto _ : state)
        trailparticles(1, 200, from, to, 0x808080, 1, 0);
    state.SetItemsProcessed(state.iterations() * 100);
    resetparticles();
}
BENCHMARK(BM_spawntrails);

// A 1024-unit terrain split down to 2-unit cells near its surface, its
// leaves classified as the geometry pass would.
static void terrain()
{
    static bool made = false;
    if(made)
        return;
    generateterrain(10, 2, 77);
    classifyleaves(worldleaves());
    made = true;
}

static const float decalcentre[3] = {512, 512, 0};

// The terrain's height under the centre, where the decals go.
static float surfaceheight()
{
    vec3 o = makevec3(decalcentre[0], decalcentre[1], float(mapsize - 1)), n = {0, 0, 1};
    const float d = raycastfloor(o, n, 0, 0);
    return d < 0 ? float(mapsize / 2) : o.z - d;
}

static void BM_spawndecalfullring(benchmark::State &state)
{
    terrain();
    camerabody = nullptr;
    runscript("maxdecaltris 1024; decals 1");
    setupdecals();
    const float c[3] = {decalcentre[0], decalcentre[1], surfaceheight() + 1}, n[3] = {0, 0, 1};
    const uint8_t white[3] = {255, 255, 255};
    // fill the ring first, so every spawn makes room
    for(int i = 0; i < 200; i++)
        spawndecal(2, c, n, 16, white, 0);
    for(auto _ : state)
        spawndecal(2, c, n, 16, white, 0);
    state.counters["decals"] = decalcount(2);
}
BENCHMARK(BM_spawndecalfullring);

// The baseline: the same box walked down to its leaves, faces counted, nothing clipped.
static int walkbox(const cube *cells, const int *o, int s, const int *bmin, const int *bmax)
{
    int n = 0;
    for(int i = 0; i < 8; i++)
    {
        int co[3];
        childorigin(i, o[0], o[1], o[2], s, co);
        bool overlap = true;
        for(int k = 0; k < 3; k++)
            overlap = overlap && bmin[k] < co[k] + s && bmax[k] > co[k];
        if(!overlap)
            continue;
        const cube &c = cells[i];
        if(c.children)
            n += walkbox(c.children, co, s / 2, bmin, bmax);
        else
            n += __builtin_popcount(c.vismask & 0x3F);
    }
    return n;
}

static void BM_octreewalkbox(benchmark::State &state)
{
    terrain();
    const int z = int(surfaceheight());
    const int bmin[3] = {512 - 17, 512 - 17, z - 16}, bmax[3] = {512 + 17, 512 + 17, z + 18}, origin[3] = {0, 0, 0};
    const int faces = walkbox(octreeroot, origin, mapsize / 2, bmin, bmax);
    for(auto _ : state)
    {
        int n = walkbox(octreeroot, origin, mapsize / 2, bmin, bmax);
        benchmark::DoNotOptimize(n);
    }
    state.counters["faces"] = faces;
}
BENCHMARK(BM_octreewalkbox);
