// Rays per second of the world ray caster and the shadow rays on generated terrain with map models, and ray-tree build and walk times, each beside a brute-force caster.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "base/memory.h"
#include "base/random.h"
#include "engine/gameseam.h"
#include "engine/lighting/lighting.h"
#include "engine/physics/alphamask.h"
#include "engine/physics/raycast.h"
#include "engine/physics/shadowray.h"
#include "engine/world/entities.h"
#include "tests/support/brutecast.h"
#include "tests/support/meshmodel.h"
#include "tests/support/worldgen.h"

// ---- the world ----------------------------------------------------------------------

struct benchray
{
    // The rays built here have a unit-length d, so the distances the casters return are in world
    // units and can be compared with maxdist.
    vec3 o, d;
    // Zero for world rays; for a shadow ray, the exact distance from the texel to its light.
    float maxdist;
    // Read for shadow rays only: the world benchmarks take their mode from the benchmark argument
    // instead.
    int mode;
};

// One generated world at a time, with 200 map models of three meshes over
// its surface and the ray sets of every benchmark; made again when a
// benchmark asks for another scale.
struct benchworld
{
    // Zero until the first world is made. useworld compares against it, so repeated calls of a
    // benchmark function at the same scale cost nothing.
    int scale = 0;
    // Made once and kept when the world changes. The index here must match the map model slot
    // number, because brutedistance looks a mesh up by the entity's attr2.
    meshmodel *meshes[3] = {nullptr, nullptr, nullptr};
    std::vector<benchray> worldrays, shadowrays;
    std::vector<bruteleaf> leaves, shadowleaves;
};
static benchworld world;

// Casts straight down from one unit below the top of the map and turns the distance into a height:
// with a mapsize of 1024 and a hit after 500 units, the surface is at 1023 - 500 = 523.
static float surfacez(float x, float y)
{
    float t = raycastworld(makevec3(x, y, float(mapsize) - 1), makevec3(0, 0, -1), 0, raystopglass, 0, nullptr);
    return float(mapsize) - 1 - t;
}

// v must not be the zero vector, since its length is the divisor.
static vec3 unit(const vec3 &v)
{
    return vecscale(v, 1 / sqrtf(vecdot(v, v)));
}

static void makemeshes()
{
    if(world.meshes[0])
        return;
    for(meshmodel *&m : world.meshes)
        m = new meshmodel;
    addboxtris(*world.meshes[0], 12, 6, 9);
    addrandomtris(*world.meshes[1], 300, 20, 17, 10);
    uint8_t alpha[16 * 16];
    // Clears the texels whose row and column add up to a multiple of 3, which makes diagonal
    // stripes of holes over about a third of the texture. Texel 18 is row 1, column 2, sum 3, so
    // it is clear; texel 17 has sum 2 and is opaque.
    for(int i = 0; i < 256; i++)
        alpha[i] = (i / 16 + i % 16) % 3 ? 255 : 0;
    int slot = 0;
    alphatexture *tex = addalphatexture(16, 16, alpha, slot);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-15, 15), tcd(0, 1);
    for(int i = 0; i < 200; i++)
    {
        vec3 a = makevec3(u(rng), u(rng), u(rng));
        float tc[6];
        for(float &f : tc)
            f = tcd(rng);
        // Small triangles near the model's centre: the second corner is moved in x and y, the
        // third in y and z, by at most 7.5 units an axis. Their random texture coordinates make
        // rays meet both holes and opaque texels.
        world.meshes[2]->addtri(a, vecadd(a, makevec3(u(rng) / 2, u(rng) / 2, 0)), vecadd(a, makevec3(0, u(rng) / 2, u(rng) / 2)), false, tex, tc);
    }
    const char *names[3] = {"box", "soup", "masked"};
    for(int i = 0; i < 3; i++)
    {
        copytext(world.meshes[i]->label, names[i]);
        // The slots must come out as 0, 1 and 2 in this order, since useworld places models by i %
        // 3 and brutedistance uses the same number as an index into world.meshes.
        addmapmodelslot(names[i], world.meshes[i]);
        world.meshes[i]->setbih();
    }
    makealphamask(tex);
}

static void useworld(int scale)
{
    if(world.scale == scale)
        return;
    // the old cells unlink the old entities as they go
    generateterrain(scale, 16, 20261226);
    clearentitylist();
    classifyleaves(worldleaves());
    // surfacez casts rays from here on, so what was cached for the previous world has to go first.
    resetclipcache();
    makemeshes();
    octaentsize = 16;
    // Seeded by the scale alone, so a given scale gets the same models and rays however often the
    // benchmarks switch worlds.
    std::mt19937 rng{uint32_t(scale)};
    // Built after the terrain because the range depends on the new mapsize. The margin of 64 also
    // keeps the shadow patches, which reach 14 units beyond their corner, inside the map.
    std::uniform_real_distribution<float> xy(64, float(mapsize) - 64), unitf(0, 1);
    std::vector<vec3> modelspots;
    for(int i = 0; i < 200; i++)
    {
        float x = xy(rng), y = xy(rng), z = surfacez(x, y) + 10;
        addmapmodelentity(x, y, z, int(rng() % 360), i % 3);
        modelspots.push_back(makevec3(x, y, z));
    }
    resetclipcache();

    // world rays: from above the surface, down-slanted or aimed at a model
    world.worldrays.clear();
    for(int i = 0; i < 4096; i++)
    {
        benchray r;
        float x = xy(rng), y = xy(rng);
        r.o = makevec3(x, y, surfacez(x, y) + 30 + 70 * unitf(rng));
        // Odd rays go through the model spots in turn, missing the exact spot by up to 10 units in
        // x and y: rays 1 and 401 both aim near spot 0, as 200 % 200 is 0. Even rays take a random
        // direction that never points up.
        if(i % 2)
            r.d = unit(vecsub(vecadd(modelspots[size_t(i / 2) % modelspots.size()], makevec3(unitf(rng) * 20 - 10, unitf(rng) * 20 - 10, 0)), r.o));
        else
            r.d = unit(makevec3(unitf(rng) * 2 - 1, unitf(rng) * 2 - 1, -unitf(rng)));
        r.maxdist = 0;
        r.mode = 0;
        world.worldrays.push_back(r);
    }
    // shadow rays as a lightmap makes them: 64 texels of one patch just
    // above the surface toward one light over the terrain, patch after patch
    world.shadowrays.clear();
    // Patches alternate between the two modes. Only 0x87 has the three low bits set that
    // brutedistance tests for and hands to brutemodelhits.
    const int shadowmodes[2] = {0x80, 0x87};
    for(int patch = 0; patch < 256; patch++)
    {
        float px = xy(rng), py = xy(rng);
        vec3 light = makevec3(xy(rng), xy(rng), float(mapsize) * 0.75f);
        for(int i = 0; i < 64; i++)
        {
            benchray r;
            // An 8 by 8 grid with 2 units between texels: i = 13 is column 5, row 1, so it lies 10
            // units along x and 2 along y from the patch corner.
            float x = px + float(i % 8) * 2, y = py + float(i / 8) * 2;
            r.o = makevec3(x, y, surfacez(x, y) + 1);
            vec3 v = vecsub(light, r.o);
            // The length serves twice, as the ray's limit and as the divisor that makes its
            // direction a unit vector.
            r.maxdist = sqrtf(vecdot(v, v));
            r.d = vecscale(v, 1 / r.maxdist);
            r.mode = shadowmodes[patch % 2];
            world.shadowrays.push_back(r);
        }
    }
    world.leaves = bruteleaves(true);
    // shadows pass alpha material and stop at no glass
    world.shadowleaves.clear();
    for(const bruteleaf &l : bruteleaves(false))
        if(!(l.cell->material & MAT_ALPHA))
            world.shadowleaves.push_back(l);
    world.scale = scale;
}

// The brute-force answer for a ray: every leaf, and with models every
// triangle of every map model in world space.
static double brutedistance(const std::vector<bruteleaf> &leaves, const benchray &r, int mode)
{
    // The nearest world hit is the starting value, and model hits can only shorten it. The ray's
    // maxdist is not applied, so a shadow ray's answer may lie beyond its light.
    brutehit h = brutecast(leaves, r.o, r.d, 0);
    double best = h.entry;
    if(mode & (raymodels | rayshadow))
    {
        const dynarray<liveentity *> &ents = gameentities();
        for(const liveentity *e : ents)
        {
            if(e->type != ENT_MAPMODEL)
                continue;
            const meshmodel *m = world.meshes[e->attr2];
            // Hits behind the ray's origin have a negative t and are skipped.
            for(double t : brutemodelhits(*m, e, r.o, r.d, (mode & 7) == 7, (mode & rayshadow) != 0))
                if(t >= 0 && t < best)
                    best = t;
        }
    }
    return best;
}

// ---- world rays ----------------------------------------------------------------------

static void worldrays(benchmark::State &state)
{
    useworld(int(state.range(0)));
    int mode = int(state.range(1));
    // Taken after useworld, whose own surface casts also go through this cache. The unsigned
    // differences below stay right even if a counter wraps once.
    uint32_t lookups = worldclipcache.lookups, fills = worldclipcache.fills;
    size_t i = 0;
    for(auto _ : state)
    {
        const benchray &r = world.worldrays[i];
        benchmark::DoNotOptimize(raycastworld(r.o, r.d, r.maxdist, mode, 0, nullptr));
        i = (i + 1) % world.worldrays.size();
    }
    state.SetItemsProcessed(state.iterations());
    uint32_t n = worldclipcache.lookups - lookups, f = worldclipcache.fills - fills;
    // A look-up that caused no fill is a hit: 1000 look-ups with 50 fills give 95.
    state.counters["cachehit%"] = n ? 100.0 * double(n - f) / double(n) : 0;
}

static void worldraysbrute(benchmark::State &state)
{
    useworld(int(state.range(0)));
    int mode = int(state.range(1));
    size_t i = 0;
    for(auto _ : state)
    {
        benchmark::DoNotOptimize(brutedistance(world.leaves, world.worldrays[i], mode));
        i = (i + 1) % world.worldrays.size();
    }
    state.SetItemsProcessed(state.iterations());
}

// Modes are grouped by scale so that the world is not generated again for every mode.
static void worldargs(benchmark::internal::Benchmark *b)
{
    const int modes[4] = {0x10, 0x13, 0x17, 0x30};
    for(int mode : modes)
        b->Args({10, mode});
    for(int mode : modes)
        b->Args({12, mode});
}

BENCHMARK(worldrays)->Apply(worldargs);
// 64 iterations cover just the first 64 rays of the set, half of them aimed at models.
BENCHMARK(worldraysbrute)->Apply(worldargs)->Unit(benchmark::kMicrosecond)->Iterations(64);

// ---- shadow rays ------------------------------------------------------------------------

// Look-ups and fills of the private caches of the last pass.
static uint64_t shadowlookups = 0, shadowfills = 0;

// All shadow rays of the set on n threads, each with its own cache; the
// seconds they took.
static double shadowpass(int n)
{
    // Filled completely before the threads start, since they hold a reference to the vector.
    // Making the caches stays outside the timed span, while starting the threads counts.
    std::vector<clipcache *> caches;
    for(int i = 0; i < n; i++)
    {
        caches.push_back(newclipcache());
        resetlocalclipcache(caches.back());
    }
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for(int t = 0; t < n; t++)
        threads.emplace_back([t, n, &caches]() {
            float sum = 0;
            // whole patches, dealt round the threads
            for(size_t i = 0; i < world.shadowrays.size(); i++)
            {
                // With 4 threads, rays 0 to 63 go to thread 0, 64 to 127 to thread 1, and 256 to
                // 319 to thread 0 again. Keeping a patch together lets its neighbouring rays share
                // one cache. With an even n a thread gets patches of a single shadow mode, as the
                // modes alternate by patch too.
                if((i / 64) % size_t(n) != size_t(t))
                    continue;
                const benchray &r = world.shadowrays[i];
                sum += shadowraycached(caches[size_t(t)], r.o, r.d, r.maxdist, r.mode, nullptr);
            }
            benchmark::DoNotOptimize(sum);
        });
    for(std::thread &th : threads)
        th.join();
    // Read after the joins, so the slowest thread decides the time.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    shadowlookups = shadowfills = 0;
    for(clipcache *&c : caches)
    {
        shadowlookups += c->lookups;
        shadowfills += c->fills;
        freeclipcache(&c);
    }
    return seconds;
}

static void shadowrays(benchmark::State &state)
{
    useworld(int(state.range(0)));
    int n = int(state.range(1));
    // Stays set through the single-thread pass below and returns to 0 at the end, so that later
    // benchmarks do not inherit it.
    activelightworkers = n;
    double one = 0, all = 0;
    for(auto _ : state)
    {
        all = shadowpass(n);
        state.SetIterationTime(all);
    }
    // Must come before shadowpass(1), which overwrites both totals.
    state.counters["cachehit%"] = shadowlookups ? 100.0 * double(shadowlookups - shadowfills) / double(shadowlookups) : 0;
    one = shadowpass(1);
    activelightworkers = 0;
    state.SetItemsProcessed(state.iterations() * int64_t(world.shadowrays.size()));
    // Compares one single-thread pass with the last iteration only: 80 ms against 20 ms gives 4.
    state.counters["speedup"] = all > 0 ? one / all : 0;
}

static void shadowraysbrute(benchmark::State &state)
{
    useworld(int(state.range(0)));
    size_t i = 0;
    for(auto _ : state)
    {
        const benchray &r = world.shadowrays[i];
        benchmark::DoNotOptimize(brutedistance(world.shadowleaves, r, r.mode));
        i = (i + 1) % world.shadowrays.size();
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(shadowrays)->Args({10, 1})->Args({10, cpucount()})->Args({12, 1})->Args({12, cpucount()})->UseManualTime()->Unit(benchmark::kMillisecond);
// The 64 iterations are exactly the first patch: one light, and mode 0x80 only.
BENCHMARK(shadowraysbrute)->Arg(10)->Arg(12)->Unit(benchmark::kMicrosecond)->Iterations(64);

// ---- ray trees ------------------------------------------------------------------------------

static void soup(bihtrilists &lists, int n)
{
    meshmodel m;
    // The same arguments as in bihrays, seed included, so for equal n both benchmarks work on the
    // same triangles.
    addrandomtris(m, n, 400, uint32_t(n), 16);
    dynarrayput(lists.collide, m.lists.collide.buf, m.lists.collide.count);
}

static void bihbuild(benchmark::State &state)
{
    bihtrilists lists = {};
    soup(lists, int(state.range(0)));
    for(auto _ : state)
    {
        bihtree tree;
        benchmark::DoNotOptimize(buildbihtree(tree, lists));
        // Freed inside the timed loop, so the measured time includes releasing the tree.
        memfree(tree.nodes);
        memfree(tree.tris);
    }
    freebihtrilists(lists);
}
BENCHMARK(bihbuild)->Arg(1000)->Arg(10000)->Arg(16384)->Unit(benchmark::kMicrosecond);

// Rays through a soup of n triangles: the tree walk (mode 0) or a scan of
// every triangle for the nearest hit (mode 1).
static void bihrays(benchmark::State &state)
{
    int n = int(state.range(0));
    bool scan = state.range(1) != 0;
    meshmodel *m = new meshmodel;
    addrandomtris(*m, n, 400, uint32_t(n), 16);
    copytext(m->label, "bench soup");
    int slot = mapmodelslots.count;
    addmapmodelslot(m->label, m);
    // The scan reads its triangles from this tree as well, so both modes test the same set.
    const bihtree *tree = m->setbih();
    liveentity *e = allocentity();
    // Only the type and slot are set. The scan uses rays in the model's own space, so the two
    // modes agree only while the entity sits unturned at the origin.
    e->type = ENT_MAPMODEL;
    e->attr2 = int16_t(slot);
    std::mt19937 rng{uint32_t(n)};
    std::normal_distribution<float> g(0, 1);
    std::vector<benchray> rays;
    for(int i = 0; i < 1024; i++)
    {
        benchray r;
        // Three normal values scaled to unit length give an even spread of directions, so the rays
        // start all over a sphere of radius 800 and aim at points scattered about its centre.
        r.o = vecscale(unit(makevec3(g(rng), g(rng), g(rng))), 800);
        r.d = unit(vecsub(makevec3(g(rng) * 200, g(rng) * 200, g(rng) * 200), r.o));
        rays.push_back(r);
    }
    auto cast = [&](const benchray &r) {
        float t = 0;
        if(!scan)
            return raymapmodel(e, r.o, r.d, 0, rayentities | raymodels, t);
        float best = 1e16f;
        // best is also passed in as the limit, so a triangle counts only if it is nearer than the
        // last hit; 1e16 left at the end means a miss.
        for(int k = 0; k < tree->numtris; k++)
            if(raybihtriangle(tree->tris[k], r.o, r.d, best, t, rayentities | raymodels, tree->firstshadowonly))
                best = t;
        return best < 1e16f;
    };
    size_t i = 0;
    for(auto _ : state)
    {
        benchmark::DoNotOptimize(cast(rays[i]));
        i = (i + 1) % rays.size();
    }
    // Counted outside the timed loop over the full ray set, so the tree walk and the scan should
    // report the same share for equal n.
    int hits = 0;
    for(const benchray &r : rays)
        hits += cast(r) ? 1 : 0;
    state.SetItemsProcessed(state.iterations());
    state.counters["hit%"] = 100.0 * double(hits) / double(rays.size());
    freeentity(e);
    // Drops the slot before its mesh is deleted and gives the number back, so a world made later
    // still finds its meshes at slots 0 to 2.
    mapmodelslots.count = slot;
    delete m;
}
BENCHMARK(bihrays)->Args({1000, 0})->Args({1000, 1})->Args({10000, 0})->Args({10000, 1})->Args({16384, 0})->Args({16384, 1});
