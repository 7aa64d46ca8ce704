// The light cache, the light reaching a point, the strongest light and the light of map entities.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/edit/edit.h"
#include "engine/gameseam.h"
#include "engine/lighting/lighting.h"
#include "engine/world/entities.h"
#include "engine/world/world.h"
#include "tests/support/boxmodel.h"
#include "tests/support/mapbytes.h"
#include "tests/support/scriptrun.h"

// A world of 1024 whose lower half is solid (floor at z = 512), one page so
// that lighting is not neutral, ambient (10, 10, 10) and no sky or sun.
class LightAtPoint : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetmap(10);
        appendlightmappage();
        runscripttext("ambient 0x0A0A0A; skylight 0; sunlight 0; lightcachesize 6; fullbright 0");
        emptylightcache();
    }
    void TearDown() override
    {
        runscripttext("ambient 0x191919; skylight 0; sunlight 0; sunlightscale 1; sunlightpitch 90; lightcachesize 6");
        clearentitylist();
        droplightmaps(true);
        resetmap(10);
    }
    liveentity *addent(float x, float y, float z, int type, int a1, int a2 = 0, int a3 = 0, int a4 = 0)
    {
        const float o[3] = {x, y, z};
        int index = gameentities().count;
        liveentity *e = createentity(false, o, type, a1, a2, a3, a4, 0, index);
        EXPECT_NE(e, nullptr);
        // what linking a light does to the cache
        droplightcache(index);
        return e;
    }
    void query(const vec3 &p, float *colour, float *dir, bool fast = true, float minambient = 0)
    {
        lightatpoint(p, colour, dir, fast, nullptr, minambient);
    }
};

TEST_F(LightAtPoint, RadiusZeroReachesEverywhereAndAtTheLightPointsDown)
{
    addent(900, 900, 900, ENT_LIGHT, 0, 255, 51, 0);
    float c[3], d[3];
    query(makevec3(20, 20, 600), c, d);
    EXPECT_FLOAT_EQ(c[0], 1.0f);
    EXPECT_FLOAT_EQ(c[1], 0.2f);
    // the ambient floor lifts the empty channel
    EXPECT_FLOAT_EQ(c[2], 10 / 255.0f);
    // with a zero blue channel the light weighs nothing in the direction
    EXPECT_FLOAT_EQ(d[2], 1.0f);

    clearentitylist();
    emptylightcache();
    addent(300, 300, 700, ENT_LIGHT, 100, 255, 255, 255);
    query(makevec3(300, 300, 700), c, d);
    EXPECT_FLOAT_EQ(c[0], 1.0f);
    EXPECT_FLOAT_EQ(d[0], 0.0f);
    EXPECT_FLOAT_EQ(d[2], 1.0f); // from (0, 0, -1): the light comes from above
    // beyond the radius nothing, halfway half
    query(makevec3(300, 300, 600), c, d);
    EXPECT_FLOAT_EQ(c[0], 10 / 255.0f);
    query(makevec3(300, 300, 650), c, d);
    EXPECT_NEAR(c[0], 0.5f, 1e-5f);
    // behind the floor the shadow ray is blocked
    query(makevec3(300, 300, 500), c, d);
    EXPECT_FLOAT_EQ(c[0], 10 / 255.0f);
}

TEST_F(LightAtPoint, ChannelsClampAndMinimumAmbientAndNegativeRadius)
{
    for(int i = 0; i < 4; i++)
        addent(500, 500, 700 + i, ENT_LIGHT, 0, 255, 255, 255);
    addent(500, 500, 600, ENT_LIGHT, -20, 255, 0, 0);
    float c[3], d[3];
    query(makevec3(500, 500, 650), c, d);
    EXPECT_FLOAT_EQ(c[0], 1.5f);
    EXPECT_FLOAT_EQ(c[2], 1.5f);
    EXPECT_NEAR(d[2], 1.0f, 1e-5f);

    clearentitylist();
    emptylightcache();
    addent(500, 500, 600, ENT_LIGHT, -20, 255, 0, 0);
    query(makevec3(500, 500, 605), c, d, true, 0.5f);
    for(int i = 0; i < 3; i++)
        EXPECT_FLOAT_EQ(c[i], 0.5f) << i;
}

TEST_F(LightAtPoint, SpotAnglesClampToOneAndEightyNine)
{
    liveentity *light = addent(500, 500, 800, ENT_LIGHT, 0, 255, 255, 255);
    liveentity *spot = addent(500, 500, 700, ENT_SPOTLIGHT, 0);
    light->attached = spot;
    spot->attached = light;
    const vec3 below = makevec3(500, 500, 600);
    // 45 degrees off the axis: outside a 1-degree cone, inside an 89-degree one
    const vec3 aside = makevec3(600, 500, 700);
    struct
    {
        int angle;
        float belowred, asidered;
    } cases[] = {
        {0, 1.0f, 10 / 255.0f},
        {-30, 1.0f, 10 / 255.0f},
        {120, 1.0f, -1},
        {89, 1.0f, -1},
    };
    for(auto &k : cases)
    {
        spot->attr1 = int16_t(k.angle);
        float c[3], d[3];
        query(below, c, d);
        EXPECT_NEAR(c[0], k.belowred, 1e-5f) << k.angle;
        query(aside, c, d);
        if(k.asidered >= 0)
            EXPECT_FLOAT_EQ(c[0], k.asidered) << k.angle;
        else
        {
            float g = cosf(89 * float(M_PI / 180));
            EXPECT_NEAR(c[0], (cosf(float(M_PI / 4)) - g) / (1 - g), 1e-4f) << k.angle;
        }
    }
    light->attached = spot->attached = nullptr;
}

TEST_F(LightAtPoint, SkyFloorBlendsByOpenRays)
{
    runscripttext("skylight 0xFF0000");
    float c[3], d[3];
    // an 8-unit block above the point stops the ray straight up and one of
    // the four slanted rays: 3 of 5 open
    int32_t origin[3], size = 0;
    cube *roof = findcube(104, 104, 608, 8, origin, &size);
    ASSERT_EQ(size, 8);
    solidcube(roof);
    const vec3 p = makevec3(105, 105, 600);
    query(p, c, d, false);
    EXPECT_FLOAT_EQ(c[0], 157 / 255.0f);
    EXPECT_FLOAT_EQ(c[1], 10 / 255.0f);
    // the one fast ray is blocked: ambient alone
    query(p, c, d, true);
    EXPECT_FLOAT_EQ(c[0], 10 / 255.0f);
    // in the open every ray escapes
    query(makevec3(700, 700, 600), c, d, true);
    EXPECT_FLOAT_EQ(c[0], 1.0f);
    // with no sky above ambient the rays do not matter
    runscripttext("skylight 0");
    query(makevec3(700, 700, 600), c, d, false);
    EXPECT_FLOAT_EQ(c[0], 10 / 255.0f);
}

TEST_F(LightAtPoint, NeutralCasesGiveWhiteFromAbove)
{
    addent(500, 500, 700, ENT_LIGHT, 0, 255, 0, 0);
    float c[3], d[3];
    auto neutral = [&]() {
        query(makevec3(500, 500, 600), c, d);
        return c[0] == 1 && c[1] == 1 && c[2] == 1 && d[0] == 0 && d[1] == 0 && d[2] == 1;
    };
    EXPECT_FALSE(neutral());
    bool wasedit = editmodeon;
    editmodeon = true;
    runscripttext("fullbright 1");
    EXPECT_TRUE(neutral());
    runscripttext("fullbright 0");
    editmodeon = wasedit;
    droplightmaps(true);
    EXPECT_TRUE(neutral());
}

TEST_F(LightAtPoint, SunAndStrongestLight)
{
    runscripttext("sunlight 128; sunlightpitch 90");
    EXPECT_EQ(sunlight, 0x808080);
    EXPECT_EQ(sunlightentity.attr2, 128);
    EXPECT_FLOAT_EQ(sunlightentity.o[2], 1024 + 512);
    float c[3], d[3];
    query(makevec3(700, 700, 600), c, d);
    EXPECT_FLOAT_EQ(c[0], 128 / 255.0f);
    EXPECT_FLOAT_EQ(d[2], 1.0f);
    const vec3 up = makevec3(0, 0, 1), down = makevec3(0, 0, -1);
    EXPECT_EQ(strongestlight(makevec3(700, 700, 600), up), &sunlightentity);
    // facing away from the sun: the nearer of two lights wins
    EXPECT_EQ(strongestlight(makevec3(700, 700, 600), down), nullptr);
    addent(700, 700, 560, ENT_LIGHT, 100);
    liveentity *nearer = addent(700, 700, 580, ENT_LIGHT, 100);
    EXPECT_EQ(strongestlight(makevec3(700, 700, 600), down), nearer);

    runscripttext("sunlightpitch 0; sunlightyaw 90");
    EXPECT_FLOAT_EQ(sunlightdir.x, -1.0f);
    EXPECT_FLOAT_EQ(sunlightdir.y, 0.0f);
    EXPECT_FLOAT_EQ(sunlightdir.z, 0.0f);
    EXPECT_FLOAT_EQ(sunlightentity.o[0], 512 - 1024);
}

TEST_F(LightAtPoint, CacheCellsRefillAfterSizeChangesAndCollisions)
{
    addent(100, 100, 700, ENT_LIGHT, 10);
    // cell (1, 1) at size 64 holds the light; at size 16 its cell (6, 6) does
    EXPECT_EQ(lightsnear(100, 100).count, 1);
    EXPECT_EQ(lightsnear(300, 300).count, 0);
    runscripttext("lightcachesize 4");
    EXPECT_EQ(lightsnear(100, 100).count, 1);
    EXPECT_EQ(lightsnear(20, 20).count, 0);
    runscripttext("lightcachesize 6");
    // cells (0, 0) and (33, 33) hash alike: h = 0 for both
    EXPECT_EQ(lightsnear(0, 0).count, 0);
    liveentity *far = addent(33 * 64 + 5, 33 * 64 + 5, 700, ENT_LIGHT, 10);
    EXPECT_EQ(lightsnear(33 * 64, 33 * 64).count, 1);
    EXPECT_EQ(lightsnear(0, 0).count, 0);
    EXPECT_EQ(lightsnear(33 * 64, 33 * 64).count, 1);
    // negative columns are columns too, not empty entries
    EXPECT_EQ(lightsnear(-64, -64).count, 0);
    (void)far;
}

TEST_F(LightAtPoint, ALightFarOutsideTheWorldDropsOnlyColumnsInsideIt)
{
    const float inf = INFINITY, nan = NAN;
    struct
    {
        const char *what;
        float x, y;
        int listed; // by column (1, 1) afterwards
    } cases[] = {
        {"far along y", 100, 5.5e11f, 1},
        {"far along both", 5.5e11f, 5.5e11f, 1},
        {"far below", -5.5e11f, -5.5e11f, 1},
        {"just outside the far corner", 1100, 1100, 1},
        {"at infinity", inf, 100, 1},
        // no position to judge by: every column of the world is dropped,
        // and no comparison leaves the light out of the refill
        {"at no number", nan, nan, 3},
    };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        clearentitylist();
        emptylightcache();
        addent(100, 100, 700, ENT_LIGHT, 10);
        ASSERT_EQ(lightsnear(100, 100).count, 1);
        // a second light the cache is not told of: a refill would list it
        const float near[3] = {100, 100, 700};
        int index = gameentities().count;
        ASSERT_NE(createentity(false, near, ENT_LIGHT, 10, 0, 0, 0, 0, index), nullptr);
        // the way linking tells the cache of a light, at a position that no
        // reader lets in any more
        liveentity *far = addent(500, 500, 700, ENT_LIGHT, 20);
        far->o[0] = c.x;
        far->o[1] = c.y;
        droplightcache(gameentities().count - 1);
        EXPECT_EQ(lightsnear(100, 100).count, c.listed);
    }
}

TEST_F(LightAtPoint, CachedIndexesPastAShrunkListReadNothing)
{
    addent(500, 500, 700, ENT_LIGHT, 0, 255, 255, 255);
    addent(500, 500, 700, ENT_LIGHT, 0, 255, 255, 255);
    ASSERT_EQ(lightsnear(500, 500).count, 2);
    // the list shrinks without the cache being told
    liveentity *last = gameentities()[1];
    gameentities().count = 1;
    float c[3], d[3];
    query(makevec3(500, 500, 600), c, d);
    EXPECT_FLOAT_EQ(c[0], 1.0f);
    gameentities().count = 2;
    (void)last;
}

TEST_F(LightAtPoint, EntitiesAreLitLightsLeftAlone)
{
    addent(500, 500, 700, ENT_LIGHT, 0, 0, 0, 0);
    liveentity *light = gameentities()[0];
    light->lightcolour[0] = 7;
    liveentity *item = addent(500, 500, 600, ENT_GAMESPECIFIC, 0);
    liveentity *sound = addent(500, 500, 600, ENT_SOUND, 0);
    shadeentities(true);
    EXPECT_FLOAT_EQ(light->lightcolour[0], 7.0f);
    EXPECT_FLOAT_EQ(item->lightcolour[0], 0.4f);
    EXPECT_FLOAT_EQ(sound->lightcolour[0], 10 / 255.0f);
    EXPECT_FALSE(entitylightpending);
}

// A mapmodel is lit at three quarters of its model's bounding-box top; one
// whose model does not load keeps the height it was asked for.
TEST_F(LightAtPoint, MapModelsAreLitAtThreeQuartersOfTheirBoxTop)
{
    boxmodel tall(0, 0, 20, 8, 8, 20);
    registermodel(tall, "tall");
    addmapmodelslot("tall", &tall);
    addmapmodelslot("missing", nullptr);
    addent(500, 500, 540, ENT_LIGHT, 100, 255, 255, 255);
    liveentity *loaded = addent(500, 500, 512, ENT_MAPMODEL, 0, 0);
    liveentity *unloaded = addent(500, 500, 512, ENT_MAPMODEL, 0, 1);
    shadeentity(loaded, 8);
    shadeentity(unloaded, 8);
    // the light falls off with distance, so each height has its own colour
    const struct
    {
        const liveentity *e;
        float z;
    } cases[] = {{loaded, 512 + 0.75f * (20 + 20)}, {unloaded, 512 + 8}};
    for(const auto &c : cases)
    {
        float colour[3], dir[3];
        lightatpoint(makevec3(500, 500, c.z), colour, dir, false, c.e, 0);
        for(int k = 0; k < 3; k++)
            EXPECT_FLOAT_EQ(c.e->lightcolour[k], colour[k]) << c.z << " channel " << k;
    }
    EXPECT_GT(loaded->lightcolour[0], unloaded->lightcolour[0] + 0.05f);
    clearentitylist();
    forgetmodels();
}
