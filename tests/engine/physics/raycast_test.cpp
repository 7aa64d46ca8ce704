// The world ray caster: agreement with a brute-force caster on generated terrain, model hits, the edge cases of the modes and variants, and the clip-plane cache.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/gameseam.h"
#include "engine/physics/alphamask.h"
#include "engine/physics/raycast.h"
#include "engine/render/render.h"
#include "engine/world/entities.h"
#include "engine/world/entlinks.h"
#include "tests/support/brutecast.h"
#include "tests/support/mapbytes.h"
#include "tests/support/meshmodel.h"
#include "tests/support/worldgen.h"

// Casts rays through maps built for the tests and checks the distance, normal, entity and face
// they give against a brute-force caster or numbers worked out by hand. Each fixture first resets
// the map, shapes it, and then resets the clip cache; a test that edits cells afterwards resets
// the cache again before casting. Part of a cast's result comes back through the globals
// rayhitnormal, pickentity and pickdistance, so these are read before the next cast. The last
// tests look cells up in worldclipcache directly, editing a cell between lookups to see whether
// the old or the new hull comes back.
static vec3 randomdirection(std::mt19937 &rng)
{
    // Three independent normal draws, scaled to length 1, favour no direction; uniform draws from
    // a cube would crowd towards its corners.
    std::normal_distribution<float> n(0, 1);
    for(;;)
    {
        vec3 d = makevec3(n(rng), n(rng), n(rng));
        float l = sqrtf(vecdot(d, d));
        // A near-zero vector is drawn again, since dividing by its length would magnify rounding
        // or divide by zero.
        if(l > 1e-3f)
            return vecscale(d, 1 / l);
    }
}

static vec3 randompoint(std::mt19937 &rng, float lo, float hi)
{
    // C++ leaves the order of the three draws in the call open, so a seed repeats its points
    // within one build but not surely across compilers. Expectations on such points therefore come
    // from a second caster or from loose counts, not from fixed values.
    std::uniform_real_distribution<float> u(lo, hi);
    return makevec3(u(rng), u(rng), u(rng));
}

// Distance to where the ray leaves the world box from inside.
static double worldexit(const vec3 &o, const vec3 &d)
{
    // Each axis gives the distance to the face the ray heads for, and the nearest of the three is
    // the exit. From x = 100 along +x in a world of 1024 that is 924. An axis with no movement
    // never reaches a face and is skipped.
    double best = 1e30;
    for(int k = 0; k < 3; k++)
    {
        double dk = vecaxis(d, k), ok = vecaxis(o, k);
        if(dk > 0)
            best = std::min(best, (mapsize - ok) / dk);
        else if(dk < 0)
            best = std::min(best, -ok / dk);
    }
    return best;
}

class RayTerrain : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetmap(10);
        generateterrain(10, 16, 4711);
        classifyleaves(worldleaves());
        // Comes last, so that no hull cached before the terrain was built and classified is used
        // by a ray.
        resetclipcache();
    }
    void TearDown() override
    {
        // Goes from user to used: the map's entities refer to models by slot, and the models'
        // triangles point at the alpha textures.
        resetmap(10);
        destroymodels();
        clearalphatextures();
    }
};

TEST_F(RayTerrain, WorldRaysStopWhereTheBruteForceCasterDoes)
{
    const std::vector<bruteleaf> leaves = bruteleaves(true);
    const int modes[] = {raystopglass, raystopglass | rayskipstart};
    for(int mode : modes)
    {
        // The seed depends on the mode, so each mode has its own ray sequence and a failing ray
        // can be found again by the mode and index in the message.
        std::mt19937 rng(uint32_t(mode) * 31u + 5u);
        int compared = 0, hits = 0, insidestarts = 0;
        for(int i = 0; i < 2500; i++)
        {
            // Starts keep one unit away from the world's border, because worldexit holds only for
            // a point inside.
            vec3 o = randompoint(rng, 1, float(mapsize) - 1), d = randomdirection(rng);
            brutehit b = brutecast(leaves, o, d, 0.1);
            // a start in solid stops a ray of 0x10 at once; 0x30 passes out of it
            if(b.ambiguous || (b.inside && !(mode & rayskipstart)))
                continue;
            compared++;
            insidestarts += b.inside ? 1 : 0;
            float t = raycastworld(o, d, 0, mode, 0, nullptr);
            // A negative leaf means the brute force met nothing, so the ray must run to the
            // border. The caster reports 0.1 past the surface it stops at, there as well as on a
            // hit: an exit at 924 is returned as 924.1.
            if(b.leaf < 0)
            {
                EXPECT_NEAR(t, worldexit(o, d) + 0.1, 0.05) << "mode " << mode << " ray " << i;
                continue;
            }
            hits++;
            EXPECT_NEAR(t, b.entry + 0.1, 0.05) << "mode " << mode << " ray " << i;
            // the stop point lies 0.1 inside the cell the brute force found
            const bruteleaf &l = leaves[size_t(b.leaf)];
            vec3 p = vecadd(o, vecscale(d, t));
            for(int k = 0; k < 3; k++)
            {
                // Checks the place as well as the distance, so that a ray ending in a neighbouring
                // cell is noticed. The 0.02 leaves room for float rounding.
                EXPECT_GE(vecaxis(p, k), l.origin[k] - 0.02f) << "mode " << mode << " ray " << i;
                EXPECT_LE(vecaxis(p, k), l.origin[k] + l.size + 0.02f) << "mode " << mode << " ray " << i;
            }
        }
        // Ambiguous rays are left out above, so without these minimum counts the test could pass
        // having compared next to nothing.
        EXPECT_GT(compared, 1000) << mode;
        EXPECT_GT(hits, 250) << mode;
        if(mode & rayskipstart)
        {
            // Only this mode can count such starts; the other one skips them before the counter.
            EXPECT_GT(insidestarts, 100);
        }
    }
}

// Checks one direction only: a reported hit must be found by the exhaustive scan, but a ray that
// reports no model is passed over and not compared.
TEST_F(RayTerrain, EveryReportedModelHitIsATriangleOfThatModel)
{
    octaentsize = 16;
    // a closed box, a soup and a soup of textured triangles, half of whose texels are clear
    meshmodel *models[3] = {new meshmodel, new meshmodel, new meshmodel};
    addboxtris(*models[0], 12, 6, 9);
    addrandomtris(*models[1], 300, 20, 17, 10);
    uint8_t alpha[8 * 8];
    // A checkerboard: the texel is opaque where column plus row is odd, so (0,0) is clear, (1,0)
    // is opaque, and 32 of the 64 are clear.
    for(int i = 0; i < 64; i++)
        alpha[i] = ((i % 8) + (i / 8)) % 2 ? 255 : 0;
    int slot = 0;
    alphatexture *tex = addalphatexture(8, 8, alpha, slot);
    std::mt19937 trng(3);
    for(int i = 0; i < 200; i++)
    {
        vec3 a = randompoint(trng, -15, 15);
        vec3 b = vecadd(a, randompoint(trng, -8, 8)), c = vecadd(a, randompoint(trng, -8, 8));
        // Coordinates from -0.2 to 1.2 also reach past the texture's 0 to 1 range, so lookups
        // beyond its edges are exercised.
        float tc[6];
        for(float &f : tc)
            f = std::uniform_real_distribution<float>(-0.2f, 1.2f)(trng);
        models[2]->addtri(a, b, c, false, tex, tc);
    }
    for(int i = 0; i < 3; i++)
    {
        copytext(models[i]->label, i == 0 ? "box" : (i == 1 ? "soup" : "masked"));
        addmodeltoregistry(models[i]);
        // The entities below name their model by the number i % 3, so the box, the soup and the
        // masked soup must be added in this order.
        addmapmodelslot(models[i]->label, models[i]);
    }
    // over the terrain's rolling surface, turned every way
    std::mt19937 rng(99);
    std::vector<int> placed;
    for(int i = 0; i < 60; i++)
    {
        vec3 p = randompoint(rng, 64, float(mapsize) - 64);
        // With a world of 1024 this is about 637 plus 0, 20, 40, 60 or 80, so the models hang in
        // five layers up to about 717.
        p.z = float(mapsize) * 0.5f + float(mapsize) / 12.0f + 40 + float(i % 5) * 20;
        // The angle runs from -360 to 359, which covers negative values too. The returned index is
        // kept for aiming at the entity later.
        placed.push_back(addmapmodelentity(p.x, p.y, p.z, int(rng() % 720) - 360, i % 3));
    }
    const int modes[] = {rayentities | raymodels | raystopglass, rayentities | raymodels | rayalphatest | raystopglass};
    dynarray<liveentity *> &ents = gameentities();
    for(int mode : modes)
    {
        int reported = 0;
        for(int i = 0; i < 3000; i++)
        {
            // from somewhere above toward a model, a little off its centre
            const liveentity *target = ents[placed[size_t(i) % placed.size()]];
            vec3 o = randompoint(rng, 20, float(mapsize) - 20);
            // At 994 the start lies well above the highest layer of models, so the rays come down
            // on them.
            o.z = float(mapsize) - 30;
            vec3 aim = vecadd(makevec3(target->o[0], target->o[1], target->o[2]), randompoint(rng, -14, 14));
            vec3 d = vecsub(aim, o);
            d = vecscale(d, 1 / sqrtf(vecdot(d, d)));
            // A cast can leave pickentity as it was, so an index from an earlier ray has to be
            // cleared or it would count as a hit of this one.
            pickentity = -1;
            raycastworld(o, d, 0, mode, 0, nullptr);
            if(pickentity < 0)
                continue;
            reported++;
            const liveentity *e = ents[pickentity];
            // The ray may meet another model before its target, so the model is looked up from the
            // entity picked. The cast holds because this test fills the slots with meshmodels
            // only.
            const meshmodel *m = static_cast<const meshmodel *>(mapmodelslots[e->attr2].m);
            // The scan gets the same alpha rule as the ray; otherwise a hit on a clear texel would
            // be judged by the wrong standard.
            std::vector<double> scan = brutemodelhits(*m, e, o, d, (mode & rayalphatest) != 0, false);
            bool found = false;
            // Any triangle hit at the reported distance will do; that it is the nearest one is not
            // checked here.
            for(double h : scan)
                found = found || fabs(h - pickdistance) < 0.01;
            EXPECT_TRUE(found) << "mode " << mode << " ray " << i << " entity " << pickentity << " at " << pickdistance;
        }
        EXPECT_GT(reported, 300) << mode;
    }
}

// ---- edge cases on a plain world ----------------------------------------------------------

// A world of 1024 whose lower half is solid: the floor lies at z = 512.
class RayPlain : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetmap(10);
        octaentsize = 128;
        // The pick test counts on this radius: the box of a light at x = 200 begins at 198, so a
        // ray from x = 100 reports 98.
        entselradius = 2;
        resetclipcache();
    }
    void TearDown() override { resetmap(10); }
    // The cell of exactly that origin and size, split down to it.
    cube *cellat(int x, int y, int z, int size)
    {
        int32_t origin[3], got = 0;
        cube *c = findcube(x, y, z, size, origin, &got);
        // Only the size is checked, not the origin found, so callers pass coordinates that are
        // multiples of the size. A mismatch is recorded as a failure and the cell is still
        // returned.
        EXPECT_EQ(got, size);
        return c;
    }
};

TEST_F(RayPlain, ModesAndOriginsGiveTheDocumentedDistances)
{
    // a 16-cell in the air whose lower half is solid
    cube *half = cellat(320, 96, 640, 16);
    // The cell is made whole first and its top lowered after, as the solid fill would undo the
    // change. The solid then ends at z = 648 instead of 656.
    solidcube(half);
    half->faces[2] = 0x40404040;
    resetclipcache();
    // An expected value of -1 is a real result, for a ray that never enters the world. A value of
    // -2 is only a mark for the loop below, which then checks a range.
    struct raycase
    {
        const char *what;
        vec3 o, d;
        float maxdist;
        int mode, size;
        float expected;
    };
    // From z = 600 the floor at 512 is 88 away, giving 88.1. The half cell begins at x = 320, so a
    // stop there from x = 300 gives 20.1, and a miss runs on to 1024 for 724.1. At z = 652 the ray
    // passes above the solid and stops only if the size asked for is the cell's 16 and
    // raynosizestop is not set; at z = 644 it meets the solid whatever the size. A ray leaving the
    // world with a limit returns the limit itself.
    const raycase cases[] = {
        {"down onto the floor", {100, 100, 600}, {0, 0, -1}, 0, raystopglass, 0, 88.1f},
        {"from above the world", {100, 100, 1100}, {0, 0, -1}, 0, raystopglass, 0, 588.1f},
        {"outside, pointing away", {-10, 500, 600}, {-1, 0, 0}, 0, raystopglass, 0, -1},
        {"outside, pointing away, limited", {-10, 500, 600}, {-1, 0, 0}, 50, raystopglass, 0, 50},
        {"along +x out of the world", {100, 200, 600}, {1, 0, 0}, 0, raystopglass, 0, 924.1f},
        {"along +y out of the world", {100, 200, 600}, {0, 1, 0}, 0, raystopglass, 0, 824.1f},
        {"along -x out of the world", {100, 200, 600}, {-1, 0, 0}, 0, raystopglass, 0, 100.1f},
        {"leaving with a limit", {100, 200, 600}, {1, 0, 0}, 2000, raystopglass, 0, 2000},
        {"limit reached in the air", {100, 200, 600}, {1, 0, 0}, 300, raystopglass, 0, -2},
        {"inside solid", {100, 100, 100}, {0, 0, 1}, 0, 0, 0, 0},
        {"inside solid, skipping the start", {100, 100, 100}, {0, 0, 1}, 0, rayskipstart, 0, 924.1f},
        {"over the half cell", {300, 100, 652}, {1, 0, 0}, 0, 0, 0, 724.1f},
        {"over the half cell, its size", {300, 100, 652}, {1, 0, 0}, 0, 0, 16, 20.1f},
        {"over the half cell, its size, no size stop", {300, 100, 652}, {1, 0, 0}, 0, raynosizestop, 16, 724.1f},
        {"over the half cell, another size", {300, 100, 652}, {1, 0, 0}, 0, 0, 8, 724.1f},
        {"into the half cell's solid", {300, 100, 644}, {1, 0, 0}, 0, 0, 8, 20.1f},
        {"onto the floor at any size", {100, 100, 600}, {0, 0, -1}, 0, raynosizestop, 16, 88.1f},
    };
    for(const raycase &c : cases)
    {
        float t = raycastworld(c.o, c.d, c.maxdist, c.mode, c.size, nullptr);
        if(c.expected == -2)
        {
            // within one step past the limit
            EXPECT_GE(t, c.maxdist) << c.what;
            // The limit is tested between steps, so the result may overshoot by the cell just
            // crossed: a limit of 300 accepts 300 up to, but not including, 812.
            EXPECT_LT(t, c.maxdist + 512) << c.what;
        }
        else
            EXPECT_NEAR(t, c.expected, 0.01f) << c.what;
    }
}

TEST_F(RayPlain, ZeroAndNonFiniteRaysTouchNothing)
{
    // Arbitrary marks that no cast here would produce; finding them unchanged at the end shows
    // that the rejected rays wrote neither global.
    rayhitnormal = makevec3(7, 8, 9);
    pickentity = 42;
    EXPECT_EQ(raycastworld(makevec3(100, 100, 600), makevec3(0, 0, 0), 0, rayentities | raymodels, 0, nullptr), 0);
    const float nan = std::nanf(""), inf = INFINITY;
    // Each triple is used first as an origin and then as a direction. Both are rejected alike,
    // with -1 when there is no limit and with the limit when there is one.
    const vec3 bad[] = {{nan, 100, 600}, {100, inf, 600}, {100, 100, -inf}};
    for(const vec3 &o : bad)
    {
        EXPECT_EQ(raycastworld(o, makevec3(0, 0, -1), 0, raystopglass, 0, nullptr), -1);
        EXPECT_EQ(raycastworld(o, makevec3(0, 0, -1), 30, raystopglass, 0, nullptr), 30);
        EXPECT_EQ(raycastworld(makevec3(100, 100, 600), o, 0, raystopglass, 0, nullptr), -1);
    }
    EXPECT_EQ(rayhitnormal.x, 7);
    EXPECT_EQ(rayhitnormal.z, 9);
    EXPECT_EQ(pickentity, 42);
}

TEST_F(RayPlain, HitNormalsAreAxesAgainstTheRayOrTheEnteredPlane)
{
    // a wall cell in the air, and a slope falling along +x
    cube *wall = cellat(256, 96, 640, 32);
    solidcube(wall);
    cube *slope = cellat(512, 512, 512, 16);
    solidcube(slope);
    const int heights[4] = {8, 0, 8, 0};
    // Height 8 is the full cell and 0 its bottom, stored in the upper four bits. The corners
    // alternate in x, so the top falls from z = 528 at x = 512 to z = 512 at x = 528.
    for(int k = 0; k < 4; k++)
        slope->edges[8 + k] = uint8_t(heights[k] << 4);
    classifyleaves(worldleaves());
    resetclipcache();

    // The ray meets the wall's face at x = 256, and the normal points back at the start. The two
    // casts after it enter through the faces at x = 288 and z = 672.
    raycastworld(makevec3(100, 100, 650), makevec3(1, 0, 0), 0, 0, 0, nullptr);
    EXPECT_EQ(rayhitnormal.x, -1);
    EXPECT_EQ(rayhitnormal.y, 0);
    raycastworld(makevec3(300, 100, 650), makevec3(-1, 0, 0), 0, 0, 0, nullptr);
    EXPECT_EQ(rayhitnormal.x, 1);
    raycastworld(makevec3(100, 100, 700), makevec3(0, 0, -1), 0, 0, 0, nullptr);
    EXPECT_EQ(rayhitnormal.z, 1);

    float t = raycastworld(makevec3(520, 520, 600), makevec3(0, 0, -1), 0, 0, 0, nullptr);
    // the slope lies at z = 528 - (x - 512) there
    EXPECT_NEAR(t, 600 - 520 + 0.1f, 0.01f);
    cubehull hull;
    // Builds the hull with the same last argument as the ray entries of the cache. The comparison
    // below is exact, so the ray has to report a plane's own numbers and not a rounded
    // recomputation.
    cubeplanes(slope, 512, 512, 512, 16, hull, false);
    bool isplane = false;
    for(int i = 0; i < hull.count; i++)
        isplane = isplane || (hull.planes[i][0] == rayhitnormal.x && hull.planes[i][1] == rayhitnormal.y && hull.planes[i][2] == rayhitnormal.z);
    EXPECT_TRUE(isplane);
    // The top falls 16 over a run of 16, so its unit normal leans equally towards +x and +z.
    EXPECT_NEAR(rayhitnormal.x, sqrtf(0.5f), 1e-5f);
    EXPECT_NEAR(rayhitnormal.z, sqrtf(0.5f), 1e-5f);
}

TEST_F(RayPlain, FloorLineOfSightAndHitPoint)
{
    vec3 normal = makevec3(5, 5, 5);
    // A start at or below the world's bottom gives -1 and leaves the caller's normal alone.
    EXPECT_EQ(raycastfloor(makevec3(100, 100, 0), normal, raystopglass, 8), -1);
    EXPECT_EQ(raycastfloor(makevec3(100, 100, -3), normal, raystopglass, 8), -1);
    EXPECT_EQ(normal.x, 5);
    // farther than maxdist: the normal stays
    rayhitnormal = makevec3(1, 0, 0);
    EXPECT_GE(raycastfloor(makevec3(100, 100, 530), normal, raystopglass, 8), 8);
    EXPECT_EQ(normal.x, 5);
    // The floor is 3 below, within the limit of 8, so the distance is 3.1 and the normal is now
    // written.
    EXPECT_NEAR(raycastfloor(makevec3(100, 100, 515), normal, raystopglass, 8), 3.1f, 0.01f);
    EXPECT_EQ(normal.x, 0);
    EXPECT_EQ(normal.z, 1);

    vec3 hit;
    EXPECT_FALSE(worldlineofsight(makevec3(100, 100, 600), makevec3(100, 100, 400), hit));
    // The hit point lies 0.1 beyond the surface, hence 511.9 and not 512.
    EXPECT_NEAR(hit.z, 511.9f, 0.01f);
    EXPECT_TRUE(worldlineofsight(makevec3(100, 100, 600), makevec3(900, 800, 700), hit));
    EXPECT_NEAR(hit.x, 900, 0.01f);
    EXPECT_NEAR(hit.z, 700, 0.01f);
    // A target equal to the start counts as visible, and the hit point is that same point.
    EXPECT_TRUE(worldlineofsight(makevec3(100, 100, 600), makevec3(100, 100, 600), hit));
    EXPECT_EQ(hit.z, 600);
    // A non-finite target counts as not visible, and the hit point falls back to the start.
    EXPECT_FALSE(worldlineofsight(makevec3(100, 100, 600), makevec3(100, std::nanf(""), 600), hit));
    EXPECT_EQ(hit.y, 100);

    float t = raycasthitpoint(makevec3(100, 100, 600), makevec3(1, 0, 0), hit, 300, raystopglass, 0);
    EXPECT_EQ(t, 300);
    EXPECT_EQ(hit.x, 400);
}

// A ray that starts on a cell face and runs almost along it, slanting into
// the cell on the face's low side by less than a float step near 512,
// still stops on the floor; it used to be taken for leaving the world.
TEST_F(RayPlain, RaysAlmostAlongACellFaceStopOnTheFloor)
{
    // The first four rays lean to the low side of a face at 512, the last one to the high side for
    // comparison. The first drifts only about 0.009 sideways on its way down to the floor.
    const struct
    {
        vec3 origin, direction;
    } cases[] = {
        {{512, 512, 600}, {-1e-4f, 0, -1}},
        {{512, 512, 600}, {0, -1e-4f, -1}},
        {{512, 512, 600}, {-1e-5f, 0.07f, -1}},
        {{512, 300, 600}, {-1e-6f, 0, -1}},
        {{512, 512, 600}, {1e-4f, 1e-4f, -1}},
    };
    for(const auto &c : cases)
    {
        const float len = sqrtf(c.direction.x * c.direction.x + c.direction.y * c.direction.y + c.direction.z * c.direction.z);
        // With unit length, the 1024 and 200 below are true distances. 200 down from z = 600 ends
        // near 400, well under the floor, so the line of sight has to be blocked.
        const vec3 dir = vecscale(c.direction, 1 / len);
        vec3 hit;
        raycasthitpoint(c.origin, dir, hit, 1024, raystopglass, 0);
        EXPECT_NEAR(hit.z, 512, 0.5f) << c.direction.x << " " << c.direction.y;
        EXPECT_FALSE(worldlineofsight(c.origin, vecadd(c.origin, vecscale(dir, 200)), hit)) << c.direction.x << " " << c.direction.y;
    }
}

TEST_F(RayPlain, PickNamesTheEntityOnlyWhenItIsTheNearestHit)
{
    // a light in the air, one behind a wall, and one outside the world
    solidcube(cellat(160, 288, 592, 16));
    resetclipcache();
    int inair = 0, behind = 0, outside = 0;
    const float a[3] = {200, 100, 600}, b[3] = {200, 300, 600}, c[3] = {-50, 500, 600};
    // The last argument is the index to create at; passing the current count appends the light,
    // and the assignment inside the call remembers that index for the checks.
    createentity(false, a, ENT_LIGHT, 0, 0, 0, 0, 0, inair = gameentities().count);
    modifyentlink(LINK_ADD, inair, gameentities()[inair]);
    createentity(false, b, ENT_LIGHT, 0, 0, 0, 0, 0, behind = gameentities().count);
    modifyentlink(LINK_ADD, behind, gameentities()[behind]);
    createentity(false, c, ENT_LIGHT, 0, 0, 0, 0, 0, outside = gameentities().count);
    modifyentlink(LINK_ADD, outside, gameentities()[outside]);

    const int mode = rayentities | rayentityboxes | rayskipstart;
    int face = -1, entity = -1;
    float t = raycastpick(makevec3(100, 100, 600), makevec3(1, 0, 0), 0, mode, 0, face, entity);
    // Exactly 98, since an entity box is reported at its surface without the 0.1 added for world
    // hits.
    EXPECT_EQ(t, 98);
    EXPECT_EQ(entity, inair);
    EXPECT_EQ(face, 0);

    t = raycastpick(makevec3(100, 300, 600), makevec3(1, 0, 0), 0, mode, 0, face, entity);
    // The wall cell begins at x = 160, ahead of the light's box at 198. The entity must return to
    // -1 although the previous pick had set it.
    EXPECT_NEAR(t, 60.1f, 0.01f);
    EXPECT_EQ(entity, -1);

    // The whole ray runs outside the world at x = -50; the box there begins at y = 498, again 98
    // away. Face 2 is the one met along +y, as face 0 was along +x.
    t = raycastpick(makevec3(-50, 400, 600), makevec3(0, 1, 0), 0, mode, 0, face, entity);
    EXPECT_EQ(t, 98);
    EXPECT_EQ(entity, outside);
    EXPECT_EQ(face, 2);

    // without the box bit nothing is picked
    t = raycastpick(makevec3(100, 100, 600), makevec3(1, 0, 0), 0, rayentities | rayskipstart, 0, face, entity);
    EXPECT_EQ(entity, -1);
    // With no box to stop it, the ray goes on to the world's border, 924 away.
    EXPECT_GT(t, 900);
}

// ---- the clip-plane cache ----------------------------------------------------------------------

class ClipCache : public RayPlain
{
protected:
    cube *cell = nullptr;
    void SetUp() override
    {
        RayPlain::SetUp();
        // The cell is split off after the base fixture has reset the map, since a pointer taken
        // earlier would refer to the old map.
        cell = cellat(320, 96, 640, 16);
        solidcube(cell);
    }
    // The ray planes' box top of the cell through the shared cache, as the rays stamp it.
    float cachedtop()
    {
        // Ray entries carry the generation plus one and collision entries the generation itself.
        // The top is 656 for the whole cell and 648 for the halved one, which tells a fresh hull
        // from a stale one.
        const cubehull &h = cachedcubeplanes(worldclipcache, cell, 320, 96, 640, 16, worldclipcache.generation + 1, false);
        return h.centre[2] + h.radius[2];
    }
    // Changes the cell without telling the cache, so a lookup that still gives 656 was answered
    // from the old entry.
    void halve() { cell->faces[2] = 0x40404040; }
    void restore() { solidcube(cell); }
};

TEST_F(ClipCache, ResetsNeverLetAStaleEntryPassAcrossTheWrap)
{
    // One start is far from the wrap and three lie just before it. Each step resets twice, so the
    // twelve resets carry all three past the end of the 32-bit range.
    const uint32_t starts[] = {2, 0xFFFFFFF8u, 0xFFFFFFFCu, 0xFFFFFFFEu};
    for(uint32_t start : starts)
    {
        worldclipcache.generation = start;
        for(int step = 0; step < 6; step++)
        {
            restore();
            EXPECT_EQ(cachedtop(), 656) << start << " " << step;
            halve();
            // within one generation the entry is kept
            EXPECT_EQ(cachedtop(), 656) << start << " " << step;
            resetclipcache();
            EXPECT_EQ(cachedtop(), 648) << start << " " << step;
            resetclipcache();
            // The generation stays even, which keeps the odd number after it free for the ray
            // entries. It also stays at 2 or more, so it skips 0 when it wraps.
            EXPECT_EQ(worldclipcache.generation % 2, 0u);
            EXPECT_GE(worldclipcache.generation, 2u);
        }
    }
    // an entry filled long ago with the stamp the generation comes back to
    worldclipcache.generation = 2;
    restore();
    EXPECT_EQ(cachedtop(), 656);
    halve();
    // Jumps to the last value before the wrap, so that one reset brings back generation 2. The
    // entry filled above then has a matching stamp and owner, and only dropping it at the wrap can
    // give 648.
    worldclipcache.generation = 0xFFFFFFFEu;
    resetclipcache();
    EXPECT_EQ(worldclipcache.generation, 2u);
    EXPECT_EQ(cachedtop(), 648);
}

TEST_F(ClipCache, RayAndCollisionEntriesNeverPassForEachOther)
{
    resetclipcache();
    uint32_t g = worldclipcache.generation;
    cachedcubeplanes(worldclipcache, cell, 320, 96, 640, 16, g + 1, false);
    // A reference into the table, so the last check sees what the second lookup did to the same
    // entry.
    const clipcacheentry &entry = worldclipcache.entries[clipcacheslot(cell)];
    EXPECT_EQ(entry.owner, cell);
    EXPECT_EQ(entry.stamp, g + 1);
    halve();
    // Same cell and slot, but the stamp asked for is g and not g + 1, so the hull is built anew
    // and replaces the ray entry. The halved top shows that the old hull was not handed out.
    const cubehull &h = cachedcubeplanes(worldclipcache, cell, 320, 96, 640, 16, g, true);
    EXPECT_EQ(h.centre[2] + h.radius[2], 648);
    EXPECT_EQ(entry.stamp, g);
}

TEST_F(ClipCache, EveryGeometryRebuildInvalidatesTheSharedCache)
{
    restore();
    EXPECT_EQ(cachedtop(), 656);
    halve();
    uint32_t before = worldclipcache.generation;
    // No resetclipcache call here: the rebuild itself has to move the generation on, or the lookup
    // below would still give 656.
    rebuildgeometry(false);
    EXPECT_NE(worldclipcache.generation, before);
    EXPECT_EQ(cachedtop(), 648);
}

TEST(ClipCacheSlots, CellsOfSeparateBlocksAllMapIntoTheTable)
{
    // The slot comes from the cell's address, so two separately allocated blocks are tried. They
    // belong to no map, and the test frees them itself.
    cube *a = alloccubes(FACE_SOLID, MAT_AIR), *b = alloccubes(FACE_EMPTY, MAT_AIR);
    for(int i = 0; i < 8; i++)
    {
        EXPECT_GE(clipcacheslot(&a[i]), 0);
        EXPECT_LT(clipcacheslot(&a[i]), CLIPCACHE_SIZE);
        EXPECT_LT(clipcacheslot(&b[i]), CLIPCACHE_SIZE);
    }
    // the cells of one block do not all share one slot
    bool spread = false;
    for(int i = 1; i < 8; i++)
        spread = spread || clipcacheslot(&a[i]) != clipcacheslot(&a[0]);
    EXPECT_TRUE(spread);
    freecubes(a);
    freecubes(b);
}
