// Shadow rays: what occludes and what does not, sky faces, private clip-plane caches, and identical answers from many threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "base/random.h"
#include "engine/gameseam.h"
#include "engine/lighting/lighting.h"
#include "engine/physics/alphamask.h"
#include "engine/physics/shadowray.h"
#include "engine/world/entities.h"
#include "engine/world/entlinks.h"
#include "tests/support/mapbytes.h"
#include "tests/support/meshmodel.h"
#include "tests/support/worldgen.h"

// A world of 1024 whose lower half is solid: the floor lies at z = 512.
class ShadowRays : public ::testing::Test
{
protected:
    std::vector<meshmodel *> made;
    void SetUp() override
    {
        resetmap(10);
        octaentsize = 16;
        activelightworkers = 0;
        resetclipcache();
    }
    void TearDown() override
    {
        activelightworkers = 0;
        resetmap(10);
        for(meshmodel *m : made)
            delete m;
        dynarrayfree(mapmodelslots);
        clearalphatextures();
    }
    meshmodel *newmodel()
    {
        meshmodel *m = new meshmodel;
        formattext(m->label, "mesh%d", int(made.size()));
        made.push_back(m);
        addmapmodelslot(m->label, m);
        return m;
    }
    cube *cellat(int x, int y, int z, int size)
    {
        int32_t origin[3], got = 0;
        cube *c = findcube(x, y, z, size, origin, &got);
        EXPECT_EQ(got, size);
        return c;
    }
};

TEST_F(ShadowRays, OccludersSkyFacesAndAlphaMaterial)
{
    const vec3 o = makevec3(100, 100, 600), down = makevec3(0, 0, -1), up = makevec3(0, 0, 1);
    // toward a directional light out of the world
    EXPECT_EQ(shadowray(o, up, 1e16f, 0x83, nullptr), 1e16f);
    EXPECT_NEAR(shadowray(o, down, 1e16f, 0x83, nullptr), 88.1f, 0.01f);
    // the limit is reached first: the distance travelled, at least the limit (one step here)
    float t = shadowray(o, makevec3(1, 0, 0), 50, 0x83, nullptr);
    EXPECT_NEAR(t, 412.1f, 0.01f);
    // from inside solid
    EXPECT_EQ(shadowray(makevec3(100, 100, 100), up, 1e16f, 0x80, nullptr), 0);

    // the floor's top face textured as sky
    cube *floor = cellat(0, 0, 256, 256);
    floor->texture[5] = 0;
    EXPECT_EQ(shadowray(o, down, 1000, 0x283, nullptr), 1000);
    EXPECT_NEAR(shadowray(o, down, 1000, 0x83, nullptr), 88.1f, 0.01f);
    // a side face of the sky does not let a ray from above through
    floor->texture[5] = 1;
    floor->texture[0] = 0;
    EXPECT_NEAR(shadowray(o, down, 1000, 0x283, nullptr), 88.1f, 0.01f);

    // alpha material never occludes, solid or deformed
    floor->material = MAT_ALPHA;
    floor->faces[2] = 0x40404040;
    resetclipcache();
    float through = shadowray(o, down, 1e16f, 0x83, nullptr);
    EXPECT_GT(through, 88.1f + 250);
    EXPECT_LT(through, 600);
    floor->material = MAT_AIR;
    EXPECT_NEAR(shadowray(o, down, 1e16f, 0x83, nullptr), 88.1f + 128, 0.01f);

    // outside the world, pointing away
    EXPECT_EQ(shadowray(makevec3(-10, 100, 600), makevec3(-1, 0, 0), 0, 0x80, nullptr), -1);
    EXPECT_EQ(shadowray(makevec3(-10, 100, 600), makevec3(-1, 0, 0), 70, 0x80, nullptr), 70);
    // non-finite rays are misses
    EXPECT_EQ(shadowray(makevec3(std::nanf(""), 100, 600), down, 70, 0x80, nullptr), 70);
    EXPECT_EQ(shadowray(o, makevec3(0, INFINITY, 0), 0, 0x80, nullptr), -1);
}

TEST_F(ShadowRays, ModelsOccludeOnlyWhenTheyCastShadows)
{
    meshmodel *caster = newmodel();
    addboxtris(*caster, 8, 8, 8);
    meshmodel *noshadow = newmodel();
    addboxtris(*noshadow, 8, 8, 8);
    noshadow->shadow = false;
    meshmodel *shadowonly = newmodel();
    shadowonly->addtri(makevec3(-8, -8, 0), makevec3(8, -8, 0), makevec3(0, 8, 0), true);
    struct modelcase
    {
        meshmodel *m;
        int flags;
        float surface; // 0: no occluder above the floor
    };
    // the models stand at z 700: a box's top at 708, the shadow-only triangle at 700
    const modelcase cases[] = {
        {caster, 0, 92}, {caster, ENTF_NOSHADOW, 0}, {noshadow, 0, 0}, {shadowonly, 0, 100}, {caster, ENTF_NOCOLLIDE, 92},
    };
    const vec3 o = makevec3(300, 300, 800), down = makevec3(0, 0, -1);
    for(const modelcase &c : cases)
    {
        int index = addmapmodelentity(300, 300, 700, 0, int(std::find(made.begin(), made.end(), c.m) - made.begin()), c.flags);
        float t = shadowray(o, down, 1e16f, 0x83, nullptr);
        if(c.surface)
        {
            // at most the model's distance: the walk reports where it met
            // the model's link record when that is nearer
            EXPECT_LE(t, c.surface) << c.m->name() << " flags " << c.flags;
            EXPECT_GE(t, 0) << c.m->name() << " flags " << c.flags;
        }
        else
            EXPECT_NEAR(t, 288.1f, 0.01f) << c.m->name() << " flags " << c.flags;
        // the skipped entity's model is ignored
        EXPECT_NEAR(shadowray(o, down, 1e16f, 0x83, gameentities()[index]), 288.1f, 0.01f);
        liveentity *e = gameentities()[index];
        int oldtype = beginentchange(index, e);
        e->type = ENT_EMPTY;
        endentchange(index, e, oldtype);
    }
}

TEST_F(ShadowRays, LinkRecordsSkipTheModelsThePreviousRecordListed)
{
    meshmodel *m = newmodel();
    addboxtris(*m, 8, 8, 8);
    // two models on the ray, the nearer only in the first record
    int nearer = addmapmodelentity(300, 300, 700, 0, 0), farther = addmapmodelentity(300, 300, 650, 0, 0);
    entlinkrecord a = {}, b = {};
    dynarrayadd(a.mapmodels, int32_t(nearer));
    dynarrayadd(a.mapmodels, int32_t(farther));
    dynarrayadd(b.mapmodels, int32_t(nearer));
    const vec3 o = makevec3(300, 300, 800), down = makevec3(0, 0, -1);
    EXPECT_FLOAT_EQ(raymodelsinleaf(&a, nullptr, o, down, 0, 0x83, nullptr), 92);
    EXPECT_FLOAT_EQ(raymodelsinleaf(&a, &b, o, down, 0, 0x83, nullptr), 142);
    EXPECT_EQ(raymodelsinleaf(&a, &a, o, down, 0, 0x83, nullptr), 1e16f);
    EXPECT_EQ(raymodelsinleaf(&b, &a, o, down, 0, 0x83, nullptr), 1e16f);
    // the skipped entity and an unlinked one are passed over
    EXPECT_FLOAT_EQ(raymodelsinleaf(&a, nullptr, o, down, 0, 0x83, gameentities()[nearer]), 142);
    gameentities()[farther]->linked = 0;
    EXPECT_FLOAT_EQ(raymodelsinleaf(&a, &b, o, down, 0, 0x83, nullptr), 1e16f);
    gameentities()[farther]->linked = 1;
    dynarrayfree(a.mapmodels);
    dynarrayfree(b.mapmodels);
}

TEST(ShadowCache, FirstLocalResetClearsLaterOnesAdvanceAndTheWrapClears)
{
    clipcache *cache = newclipcache();
    EXPECT_EQ(cache->generation, 0xFFFFFFFFu);
    // a new cache matches no cell even before its first reset
    for(const clipcacheentry &entry : cache->entries)
        ASSERT_EQ(entry.owner, nullptr);
    // whatever the entries held before the first reset
    cube *cells = alloccubes(FACE_SOLID, MAT_AIR);
    for(clipcacheentry &entry : cache->entries)
    {
        entry.owner = cells;
        entry.stamp = 1;
    }
    resetlocalclipcache(cache);
    EXPECT_EQ(cache->generation, 1u);
    for(const clipcacheentry &entry : cache->entries)
    {
        ASSERT_EQ(entry.owner, nullptr);
        ASSERT_EQ(entry.stamp, 0u);
    }
    // a later reset only advances the generation
    cachedcubeplanes(*cache, &cells[3], 0, 0, 0, 16, cache->generation, false);
    resetlocalclipcache(cache);
    EXPECT_EQ(cache->generation, 2u);
    EXPECT_EQ(cache->entries[clipcacheslot(&cells[3])].owner, &cells[3]);
    // an entry stamped 1 long ago does not pass after the wrap
    cache->entries[clipcacheslot(&cells[3])].stamp = 1;
    cache->generation = 0xFFFFFFFFu;
    resetlocalclipcache(cache);
    EXPECT_EQ(cache->generation, 1u);
    EXPECT_EQ(cache->entries[clipcacheslot(&cells[3])].owner, nullptr);
    freeclipcache(&cache);
    EXPECT_EQ(cache, nullptr);
    freeclipcache(&cache);
    freecubes(cells);
}

// Terrain with shadow-casting models, one of them alpha-tested, and rays
// toward lights above it.
class ShadowThreads : public ShadowRays
{
protected:
    struct shadowquery
    {
        vec3 o, d;
        float maxdist;
        int mode;
    };
    std::vector<shadowquery> queries;

    void SetUp() override
    {
        ShadowRays::SetUp();
        generateterrain(10, 16, 777);
        classifyleaves(worldleaves());
        resetclipcache();
        meshmodel *box = newmodel();
        addboxtris(*box, 10, 10, 20);
        meshmodel *soup = newmodel();
        addrandomtris(*soup, 400, 25, 9, 12);
        uint8_t alpha[16 * 16];
        for(int i = 0; i < 256; i++)
            alpha[i] = (i / 16 + i % 16) % 3 ? 255 : 0;
        int slot = 0;
        alphatexture *tex = addalphatexture(16, 16, alpha, slot);
        meshmodel *masked = newmodel();
        std::mt19937 trng(4);
        for(int i = 0; i < 200; i++)
        {
            std::uniform_real_distribution<float> u(-20, 20), tcd(0, 1);
            vec3 a = makevec3(u(trng), u(trng), u(trng));
            float tc[6];
            for(float &f : tc)
                f = tcd(trng);
            masked->addtri(a, vecadd(a, makevec3(u(trng) / 2, u(trng) / 2, 0)), vecadd(a, makevec3(0, u(trng) / 2, u(trng) / 2)), false, tex, tc);
        }
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> xy(40, float(mapsize) - 40);
        for(int i = 0; i < 90; i++)
            addmapmodelentity(xy(rng), xy(rng), float(mapsize) / 2 + 90 + float(i % 4) * 15, int(rng() % 360), i % 3);
        // trees and masks are made before the workers start
        for(meshmodel *m : made)
            m->setbih();
        makealphamask(tex);
        const int modes[] = {0x80, 0x83, 0x87, 0x283};
        std::normal_distribution<float> n(0, 1);
        for(int i = 0; i < 3000; i++)
        {
            shadowquery q;
            q.o = makevec3(xy(rng), xy(rng), float(mapsize) / 2 + 140);
            vec3 light = makevec3(xy(rng), xy(rng), float(mapsize) / 2 - 100 + xy(rng) / 2);
            vec3 v = vecsub(light, q.o);
            q.maxdist = sqrtf(vecdot(v, v));
            q.d = vecscale(v, 1 / q.maxdist);
            if(i % 4 == 0)
            {
                // a directional light
                q.d = makevec3(n(rng) * 0.3f, n(rng) * 0.3f, -1);
                q.d = vecscale(q.d, 1 / sqrtf(vecdot(q.d, q.d)));
                q.maxdist = 1e16f;
            }
            q.mode = modes[i % 4];
            queries.push_back(q);
        }
    }

    void runall(clipcache *cache, std::vector<float> &out)
    {
        resetlocalclipcache(cache);
        out.resize(queries.size());
        for(size_t i = 0; i < queries.size(); i++)
            out[i] = shadowraycached(cache, queries[i].o, queries[i].d, queries[i].maxdist, queries[i].mode, nullptr);
    }

    // At least two, counted as lightmap workers, as the rays expect.
    static int workerthreads()
    {
        const int threads = std::max(2, cpucount());
        activelightworkers = threads;
        return threads;
    }

    // Threads at once, each running every query twice on a cache of its
    // own (the second pass on a warm cache), give the reference distances.
    void expectthreadsgive(int threads, const std::vector<float> &reference, const char *what)
    {
        std::vector<clipcache *> caches;
        std::vector<std::vector<float>> results(static_cast<size_t>(threads));
        for(int i = 0; i < threads; i++)
            caches.push_back(newclipcache());
        std::vector<std::thread> workers;
        for(int i = 0; i < threads; i++)
            workers.emplace_back([this, &caches, &results, i]() {
                runall(caches[size_t(i)], results[size_t(i)]);
                runall(caches[size_t(i)], results[size_t(i)]);
            });
        for(std::thread &w : workers)
            w.join();
        for(int i = 0; i < threads; i++)
        {
            ASSERT_EQ(results[size_t(i)].size(), reference.size());
            EXPECT_EQ(memcmp(results[size_t(i)].data(), reference.data(), reference.size() * sizeof(float)), 0)
                << "thread " << i << ", " << what;
            freeclipcache(&caches[size_t(i)]);
        }
    }
};

TEST_F(ShadowThreads, EveryThreadWithItsOwnCacheGivesTheSingleThreadDistances)
{
    const int threads = workerthreads();
    clipcache *single = newclipcache();
    std::vector<float> reference;
    runall(single, reference);
    // the shared cache of the main thread gives the same
    for(size_t i = 0; i < queries.size(); i += 7)
        EXPECT_EQ(shadowray(queries[i].o, queries[i].d, queries[i].maxdist, queries[i].mode, nullptr), reference[i]) << i;
    int occluded = 0;
    for(size_t i = 0; i < queries.size(); i++)
        occluded += reference[i] < queries[i].maxdist ? 1 : 0;
    EXPECT_GT(occluded, 300);

    expectthreadsgive(threads, reference, "private caches");
    freeclipcache(&single);
}

// With a shared table the caches take each other's hulls: a cache that
// follows another makes none of its own, and threads sharing a roomy table
// or one far too small for the world give the single cache's distances.
TEST_F(ShadowThreads, SharedHullsGiveTheSingleThreadDistances)
{
    const int threads = workerthreads();
    clipcache *single = newclipcache();
    std::vector<float> reference;
    runall(single, reference);
    ASSERT_GT(single->fills, 100u);

    beginsharedhulls(1 << 16);
    clipcache *first = newclipcache(), *second = newclipcache();
    std::vector<float> out;
    runall(first, out);
    EXPECT_EQ(memcmp(out.data(), reference.data(), reference.size() * sizeof(float)), 0);
    runall(second, out);
    EXPECT_EQ(memcmp(out.data(), reference.data(), reference.size() * sizeof(float)), 0);
    EXPECT_GT(first->fills, 100u);
    EXPECT_EQ(second->fills, 0u);
    freeclipcache(&first);
    freeclipcache(&second);
    endsharedhulls();

    for(int cells : {1 << 16, 64})
    {
        beginsharedhulls(cells);
        expectthreadsgive(threads, reference, cells > 64 ? "a roomy table" : "a small table");
        endsharedhulls();
    }
    freeclipcache(&single);
}
