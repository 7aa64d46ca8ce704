// Placing bodies and entities: directions from angles, standing bodies against the world and other bodies, spawn spots, player spawns with their stride and fall-backs, and dropping onto the floor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "base/random.h"
#include "engine/gameseam.h"
#include "engine/physics/bodycollide.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/world/entities.h"
#include "engine/world/world.h"
#include "game/entitytypes.h"
#include "game/player.h"
#include "tests/support/bodies.h"
#include "tests/support/consolecapture.h"
#include "tests/support/mapbytes.h"
#include "tests/support/worldgen.h"

// A world of 1024 whose lower half is solid: its floor lies at z = 512.
class Placement : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetworld(10);
        classifyleaves(worldleaves());
        mtseed(7);
        localplayer->origin[0] = localplayer->origin[1] = localplayer->origin[2] = -1000;
    }
    void TearDown() override
    {
        dynarrayfree(otherbodies);
        resetworld(10);
    }
};

enum
{
    STANDFREE = 0,
    STANDWORLD = 1,
    STANDBODY = 2
};

// What blocks a body standing still where it is.
static int standingblock(dynent *d, bool withbodies)
{
    if(collidebody(d, makevec3(0, 0, 0), 0, withbodies))
        return STANDFREE;
    return hitbody ? STANDBODY : STANDWORLD;
}

TEST(YawPitchDir, YawZeroLooksAlongYAndYawNinetyAlongMinusX)
{
    struct dircase
    {
        float yaw, pitch;
        int move, strafe;
        float x, y, z;
    };
    const dircase cases[] = {
        {0, 0, 1, 0, 0, 1, 0},
        {90, 0, 1, 0, -1, 0, 0},
        {0, 0, 0, 1, 1, 0, 0},
        {180, 0, -1, 0, 0, 1, 0},
        {0, 90, 1, 0, 0, 0, 1},
        {0, 0, 1, 1, 1, 1, 0}, // both factors: not normalised
    };
    for(const dircase &c : cases)
    {
        float dir[3];
        yawpitchdir(c.yaw, c.pitch, c.move, c.strafe, dir);
        EXPECT_NEAR(dir[0], c.x, 1e-6) << c.yaw << " " << c.pitch;
        EXPECT_NEAR(dir[1], c.y, 1e-6) << c.yaw << " " << c.pitch;
        EXPECT_NEAR(dir[2], c.z, 1e-6) << c.yaw << " " << c.pitch;
    }
}

TEST_F(Placement, StandingBodiesAreBlockedBySolidCellsShapesAndOtherBodies)
{
    // the eye 14 above the bottom: standing just above the floor is free
    dynent d = bodyat(100, 100, 512 + 14 + 0.01f);
    EXPECT_EQ(standingblock(&d, true), STANDFREE);
    d.origin[2] -= 0.02f;
    EXPECT_EQ(standingblock(&d, true), STANDWORLD);

    // a cell above the floor squashed to half its height
    int32_t origin[3], size = 0;
    cube *c = findcube(64, 64, 512, 64, origin, &size);
    ASSERT_EQ(size, 64);
    solidcube(c);
    c->faces[2] = 0x40404040;
    classifyleaves(worldleaves());
    dynent over = bodyat(96, 96, 544 + 14 + 0.5f);
    EXPECT_EQ(standingblock(&over, false), STANDFREE);
    over.origin[2] -= 1;
    EXPECT_EQ(standingblock(&over, false), STANDWORLD);

    // other bodies count only when asked for; the local player is one of them
    dynent other = bodyat(300, 300, 600);
    dynarrayadd(otherbodies, &other);
    dynent near = bodyat(305, 300, 600);
    EXPECT_EQ(standingblock(&near, false), STANDFREE);
    EXPECT_EQ(standingblock(&near, true), STANDBODY);
    near.origin[0] = 309;
    EXPECT_EQ(standingblock(&near, true), STANDFREE);
    localplayer->origin[0] = 500;
    localplayer->origin[1] = 500;
    localplayer->origin[2] = 600;
    dynent byplayer = bodyat(503, 500, 605);
    EXPECT_EQ(standingblock(&byplayer, true), STANDBODY);
    // a body never blocks itself
    EXPECT_EQ(standingblock(localplayer, true), STANDFREE);
}

TEST_F(Placement, SpawnSpotRaisesTheBodyAndResetsItsInterpolation)
{
    dynent d = bodyat(100, 100, 600);
    d.interpoffset[0] = 5;
    EXPECT_TRUE(findspawnspot(&d, true));
    EXPECT_FLOAT_EQ(d.origin[2], 614);
    EXPECT_FLOAT_EQ(d.origin[0], 100);
    EXPECT_EQ(d.interpoffset[0], 0);
    EXPECT_FLOAT_EQ(d.stepposition[2], 614);
}

TEST_F(Placement, SpawnSpotInsideTheWorldGivesUpWithAWarningAtTheRaisedStart)
{
    // deep enough that no jitter (up to 198 units) leaves the solid half,
    // which beyond the world would be free
    dynent d = bodyat(300, 300, 250);
    EXPECT_FALSE(findspawnspot(&d, false));
    EXPECT_EQ(lastconsoleline(), "can't find entity spawn spot! (300.0, 300.0, 264.0)");
    EXPECT_FLOAT_EQ(d.origin[0], 300);
    EXPECT_FLOAT_EQ(d.origin[2], 264);
    EXPECT_FLOAT_EQ(d.stepposition[2], 264);
}

TEST_F(Placement, SpawnSpotTakenByABodyIsJitteredClearWhateverTheFlag)
{
    dynent other = bodyat(300, 300, 614);
    dynarrayadd(otherbodies, &other);
    for(bool avoid : {true, false})
    {
        clearbodyhash();
        int lines = consolelines.count;
        dynent d = bodyat(300, 300, 600);
        EXPECT_TRUE(findspawnspot(&d, avoid)) << avoid;
        EXPECT_EQ(consolelines.count, lines);
        EXPECT_EQ(standingblock(&d, true), STANDFREE);
        EXPECT_FALSE(d.origin[0] == 300 && d.origin[1] == 300 && d.origin[2] == 614);
        EXPECT_LE(fabsf(d.origin[0] - 300), 198);
        EXPECT_FLOAT_EQ(d.stepposition[0], d.origin[0]);
    }
}

TEST_F(Placement, SpawnSpotFromABadStartEndsDefinedWithTheWarning)
{
    struct badcase
    {
        float x, y, z;
        const char *line;
        float ex, ey, ez;
    };
    const badcase cases[] = {
        {NAN, 300, 600, "can't find entity spawn spot! (512.0, 300.0, 614.0)", 512, 300, 614},
        {300, INFINITY, -INFINITY, "can't find entity spawn spot! (300.0, 512.0, 512.0)", 300, 512, 512},
        {1e30f, 300, 600, nullptr, 1e30f, 300, 614},
        {300, 300, -5000, "can't find entity spawn spot! (300.0, 300.0, -4986.0)", 300, 300, -4986},
    };
    for(const badcase &c : cases)
    {
        dynent d = bodyat(c.x, c.y, c.z);
        EXPECT_FALSE(findspawnspot(&d, true)) << c.x << " " << c.y << " " << c.z;
        if(c.line)
            EXPECT_EQ(lastconsoleline(), c.line);
        else
            EXPECT_NE(lastconsoleline().find("can't find entity spawn spot!"), std::string::npos);
        EXPECT_FLOAT_EQ(d.origin[0], c.ex);
        EXPECT_FLOAT_EQ(d.origin[1], c.ey);
        EXPECT_FLOAT_EQ(d.origin[2], c.ez);
        EXPECT_FLOAT_EQ(d.stepposition[2], c.ez);
    }
}

TEST_F(Placement, SettlingDropsPointsOntoTheFloorFromInsideOrAboveTheWorld)
{
    float p[3] = {100, 100, 700};
    EXPECT_TRUE(settletofloor(p, 1, 4));
    EXPECT_GE(p[2], 516);
    EXPECT_LT(p[2], 517);
    EXPECT_EQ(p[0], 100);

    float above[3] = {100, 100, 5000};
    EXPECT_TRUE(settletofloor(above, 1, 0));
    EXPECT_GE(above[2], 512);
    EXPECT_LT(above[2], 513);

    // outside the world or over an empty column nothing moves
    const float outside[][3] = {{100, 100, -1}, {-5, 100, 700}, {100, 2000, 700}, {NAN, 100, 700}, {100, 100, NAN},
                                {INFINITY, 100, 700}, {100, 100, -INFINITY}, {100, 5000, 5000}};
    for(const auto &o : outside)
    {
        float q[3] = {o[0], o[1], o[2]};
        EXPECT_FALSE(settletofloor(q, 1, 4));
        EXPECT_EQ(memcmp(q, o, sizeof(q)), 0);
    }
    for(int i = 0; i < 8; i++)
        emptycube(&octreeroot[i]);
    float hollow[3] = {100, 100, 700};
    EXPECT_FALSE(settletofloor(hollow, 1, 4));
    EXPECT_EQ(hollow[2], 700);
}

TEST_F(Placement, EntitiesRestAtTheHeightOfTheirType)
{
    struct restcase
    {
        int type;
        float height;
    };
    const restcase cases[] = {
        {ENT_MAPMODEL, 0}, {ENT_PARTICLES, 0}, {ENT_LIGHT, 4}, {ENT_SOUND, 4}, {8, 4}, {ENT_BASE, 0}, {ENT_FLAG, 0},
    };
    for(const restcase &c : cases)
    {
        liveentity *e = allocentity();
        const float o[3] = {200, 200, 800.5f};
        setentityhead(e, o, c.type, 0, 0, 0, 0, 0);
        EXPECT_TRUE(settleentity(e)) << c.type;
        EXPECT_GE(e->o[2], 512 + c.height) << c.type;
        EXPECT_LT(e->o[2], 513 + c.height) << c.type;
        freeentity(e);
    }
}

TEST_F(Placement, FloorRefreshProbesBelowByTheMotionState)
{
    // a slope of 45 degrees: a cell cut from 0 to 8 eighths along +x
    int32_t origin[3], size = 0;
    cube *c = findcube(64, 64, 512, 64, origin, &size);
    solidcube(c);
    c->edges[8] = c->edges[10] = 0;
    c->edges[9] = c->edges[11] = 0x80;
    classifyleaves(worldleaves());
    resetclipcache();
    struct floorcase
    {
        float x, z;
        int state;
        float startnormal[3];
        float nz; // the normal's z afterwards
    };
    const float steep = sqrtf(0.5f);
    const floorcase cases[] = {
        {200, 512 + 14.1f, motionfloor, {0.3f, 0, 0.5f}, 1},        // flat floor found
        {200, 512 + 14.1f, motionfall, {0.3f, 0, 0.5f}, 0.5f},      // falling: untouched
        {200, 700, motionfloor, {0.3f, 0, 0.5f}, 0.5f},             // nothing below: kept
        {200, 700, motionfloor, {1, 0, 0}, 1},                      // kept only pointing up
        {200, 700, motionslope, {0, 0, -1}, 1},
        {200, 700, motionfloat, {0, 0, -1}, -1},                    // flying: no probe, no fix
        {200, 512 + 14 + 4.1f, motionstepup, {0.3f, 0, 0.5f}, 1},   // the deeper probe
        {200, 512 + 14 + 4.1f, motionfloor, {0.3f, 0, 0.5f}, 0.5f}, // out of reach
        {96, 512 + 33 + 14, motionfloor, {0, 0, 1}, 1},          // 45 degrees is too steep to count as floor
        {96, 512 + 33 + 14, motionslope, {0, 0, 1}, steep},
    };
    for(const floorcase &fc : cases)
    {
        dynent d = bodyat(fc.x, 96, fc.z);
        d.motionstate = uint8_t(fc.state);
        d.airtime = 50;
        for(int k = 0; k < 3; k++)
            d.floornormal[k] = fc.startnormal[k];
        refreshfloor(&d);
        EXPECT_NEAR(d.floornormal[2], fc.nz, 0.01f) << fc.x << " " << fc.z << " " << fc.state;
        EXPECT_EQ(d.airtime, fc.state == motionfall ? 50 : 0);
        EXPECT_EQ(d.origin[2], fc.z);
    }
    // a position from the network that is not finite keeps its values
    dynent bad = bodyat(NAN, 96, 600);
    bad.motionstate = motionfloor;
    bad.floornormal[2] = -1;
    refreshfloor(&bad);
    EXPECT_EQ(bad.floornormal[2], 1);
    EXPECT_TRUE(std::isnan(bad.origin[0]));
}

// The same world through a map reset, its player starts linked as after a
// map load.
class PlayerSpawns : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetmap(10);
        lastspawnpick = -1;
        mtseed(11);
        localplayer->origin[0] = localplayer->origin[1] = localplayer->origin[2] = -1000;
    }
    void TearDown() override
    {
        dynarrayfree(otherbodies);
        resetmap(10);
    }
    static liveentity *put(int index, float x, float y, float z, int type, int attr1 = 0, int attr2 = 0)
    {
        const float o[3] = {x, y, z};
        int at = index;
        liveentity *e = createentity(false, o, type, attr1, attr2, 0, 0, 0, at);
        modifyentlink(LINK_ADD, index, e);
        return e;
    }
};

TEST_F(PlayerSpawns, SpawnsCycleThroughTheStartsWithARandomStride)
{
    const int starts[] = {1, 3, 4, 6, 9};
    for(int i = 0; i < 11; i++)
        put(i, 100 + 40 * float(i), 200, 600, ENT_LIGHT);
    for(int s : starts)
    {
        gameentities()[s]->type = ENT_PLAYERSTART;
        gameentities()[s]->attr1 = int16_t(10 * s);
    }
    mtseed(1234);
    std::mt19937 reference(1234);
    int expected = -1;
    for(int call = 0; call < 20; call++)
    {
        int stride = int((reference() & 0xFFFFFF) % 10) + 1;
        for(int k = 0; k < stride; k++)
        {
            int next = -1;
            for(int s : starts)
                if(s > expected)
                {
                    next = s;
                    break;
                }
            expected = next >= 0 ? next : starts[0];
        }
        dynent d;
        d.pitch = 30;
        d.roll = 5;
        EXPECT_TRUE(pickplayerspawn(&d, -1, -1));
        EXPECT_EQ(lastspawnpick, expected) << "call " << call;
        const liveentity *e = gameentities()[expected];
        EXPECT_FLOAT_EQ(d.origin[0], e->o[0]);
        EXPECT_FLOAT_EQ(d.origin[2], e->o[2] + d.eyelevel);
        EXPECT_FLOAT_EQ(d.yaw, float(e->attr1));
        EXPECT_EQ(d.pitch, 0);
        EXPECT_EQ(d.roll, 0);
    }
}

TEST_F(PlayerSpawns, SpawnsKeepToTheTagAndFallBackToTheWorldsCentre)
{
    put(0, 100, 100, 600, ENT_PLAYERSTART, 0, 1);
    put(1, 300, 100, 600, ENT_PLAYERSTART, 0, 2);
    for(int call = 0; call < 10; call++)
    {
        dynent d;
        EXPECT_TRUE(pickplayerspawn(&d, -1, 2));
        EXPECT_EQ(d.origin[0], 300);
    }
    // no start carries tag 3: over the centre, above the floor there
    dynent d;
    EXPECT_TRUE(pickplayerspawn(&d, -1, 3));
    EXPECT_FLOAT_EQ(d.origin[0], 512);
    EXPECT_FLOAT_EQ(d.origin[1], 512);
    EXPECT_FLOAT_EQ(d.origin[2], 513 + d.eyelevel);
    // so does a forced index past the list
    dynent past;
    EXPECT_TRUE(pickplayerspawn(&past, 50, -1));
    EXPECT_FLOAT_EQ(past.origin[0], 512);
}

TEST_F(PlayerSpawns, AStartWhereABodyStandsIsJitteredClearAndOneInsideTheWorldIsPassedOver)
{
    put(0, 400, 400, 600, ENT_PLAYERSTART);
    put(1, 600, 400, 600, ENT_PLAYERSTART);
    put(2, 800, 400, 600, ENT_LIGHT);
    dynent other = bodyat(400, 400, 614);
    dynarrayadd(otherbodies, &other);
    clearbodyhash();
    dynent d;
    EXPECT_TRUE(pickplayerspawn(&d, 0, -1));
    EXPECT_LE(fabsf(d.origin[0] - 400), 198);
    EXPECT_TRUE(collidebody(&d, makevec3(0, 0, 0), 0, true));

    // a start buried too deep for any jitter to leave the solid half warns
    // and the next start is taken
    gameentities()[0]->o[2] = 200;
    int lines = consolelines.count;
    dynent e;
    EXPECT_TRUE(pickplayerspawn(&e, 0, -1));
    EXPECT_FLOAT_EQ(e.origin[0], 600);
    EXPECT_EQ(consolelines.count, lines + 1);
    EXPECT_EQ(lastconsoleline(), "can't find entity spawn spot! (400.0, 400.0, 214.0)");

    // with every start buried the round ends at the forced one, still placed
    gameentities()[1]->o[2] = 200;
    dynent f;
    EXPECT_FALSE(pickplayerspawn(&f, 0, -1));
    EXPECT_FLOAT_EQ(f.origin[0], 400);
    EXPECT_FLOAT_EQ(f.origin[2], 214);
}
