// Platform push: riders lifted, stacked riders, ceilings, riders left behind and bodies beside the platform.
#include <gtest/gtest.h>

#include "engine/physics/bodycollide.h"
#include "engine/physics/platform.h"
#include "engine/physics/raycast.h"
#include "game/movables.h"
#include "game/player.h"
#include "tests/support/coursemap.h"

// A world of 1024 whose lower half is solid, and a platform 32 wide and 8
// thick with its top at z = 564 over (300, 300).
class Platform : public ::testing::Test
{
protected:
    movableobject platform;
    dynent rider, stacked, beside;
    void SetUp() override
    {
        resetworld(10);
        classifyleaves(worldleaves());
        resetclipcache();
        localplayer->origin[0] = localplayer->origin[1] = localplayer->origin[2] = -1000;
        platform.platform = true;
        platform.radius = platform.xextent = platform.yextent = 16;
        platform.eyelevel = platform.headroom = 4;
        place(platform, 300, 300, 560);
        // standing 0.1 above the platform, and the second on the first's head
        place(rider, 300, 300, 564 + 14 + 0.1f);
        place(stacked, 300, 300, 579.1f + 14 + 0.1f);
        // on the floor beside it, its bottom below the platform's top
        place(beside, 330, 300, 512 + 14 + 0.1f);
        dynent *bodies[] = {&platform, &rider, &stacked, &beside};
        for(dynent *d : bodies)
            dynarrayadd(otherbodies, d);
        clearbodyhash();
    }
    void TearDown() override
    {
        dynarrayfree(otherbodies);
        clearbodyhash();
        resetworld(10);
    }
    static void place(dynent &d, float x, float y, float z)
    {
        d.origin[0] = d.stepposition[0] = x;
        d.origin[1] = d.stepposition[1] = y;
        d.origin[2] = d.stepposition[2] = z;
    }
    static void expectat(const dynent &d, float x, float y, float z, const char *what)
    {
        EXPECT_FLOAT_EQ(d.origin[0], x) << what;
        EXPECT_FLOAT_EQ(d.origin[1], y) << what;
        EXPECT_FLOAT_EQ(d.origin[2], z) << what;
        for(int k = 0; k < 3; k++)
            EXPECT_EQ(d.stepposition[k], d.origin[k]) << what;
    }
};

TEST_F(Platform, RisingLiftsARiderAndTheOneOnItButNotTheBodyBeside)
{
    rider.velocity[2] = 7;
    EXPECT_TRUE(pushplatform(&platform, makevec3(0, 0, 2)));
    expectat(platform, 300, 300, 562, "platform");
    expectat(rider, 300, 300, 580.1f, "rider");
    expectat(stacked, 300, 300, 595.2f, "stacked");
    expectat(beside, 330, 300, 526.1f, "beside");
    // riders are moved, not accelerated
    EXPECT_EQ(rider.velocity[2], 7);
}

TEST_F(Platform, RisingFailsWholeWhenARidersHeadWouldEnterTheCeiling)
{
    // a ceiling 1 unit over the stacked rider's head (at 594.2)
    courseblock(280, 320, 280, 320, 596, 4, 8, 8);
    classifyleaves(worldleaves());
    resetclipcache();
    EXPECT_FALSE(pushplatform(&platform, makevec3(0, 0, 2)));
    expectat(platform, 300, 300, 560, "platform");
    expectat(rider, 300, 300, 578.1f, "rider");
    expectat(stacked, 300, 300, 593.2f, "stacked");
    // a smaller lift fits
    EXPECT_TRUE(pushplatform(&platform, makevec3(0, 0, 1)));
    expectat(stacked, 300, 300, 594.2f, "stacked");
}

TEST_F(Platform, SidewaysARiderBlockedByAWallStaysBehindAndTheOthersRide)
{
    // the stacked rider stands on the platform beside the first, at the +x
    // edge, facing a wall above the platform's top
    place(stacked, 307, 300, 564 + 14 + 0.1f);
    place(rider, 292, 300, 564 + 14 + 0.1f);
    courseblock(312, 320, 280, 320, 568, 8, 8, 8);
    classifyleaves(worldleaves());
    resetclipcache();
    clearbodyhash();
    EXPECT_TRUE(pushplatform(&platform, makevec3(2, 0, 0)));
    expectat(platform, 302, 300, 560, "platform");
    expectat(rider, 294, 300, 578.1f, "rider");
    expectat(stacked, 307, 300, 578.1f, "stacked");

}

TEST_F(Platform, SinkingARiderOverALedgeStaysBehindWithWhatStandsOnIt)
{
    // a ledge level with the platform's top just past its +x edge (316)
    courseblock(320, 328, 280, 320, 560, 4, 8, 8);
    classifyleaves(worldleaves());
    resetclipcache();
    place(rider, 318, 300, 564 + 14 + 0.1f);
    place(stacked, 318, 300, 579.1f + 14 + 0.1f);
    place(beside, 290, 300, 564 + 14 + 0.1f);
    clearbodyhash();
    EXPECT_TRUE(pushplatform(&platform, makevec3(0, 0, -2)));
    expectat(platform, 300, 300, 558, "platform");
    expectat(rider, 318, 300, 578.1f, "rider");
    expectat(stacked, 318, 300, 593.2f, "stacked");
    expectat(beside, 290, 300, 576.1f, "other rider");
}

TEST_F(Platform, OutsideTheWorldOrBlockedItNeverMoves)
{
    const float outside[][3] = {{-5, 300, 560}, {300, 1024, 560}, {300, 300, NAN}};
    for(const auto &o : outside)
    {
        platform.stepposition[0] = o[0];
        platform.stepposition[1] = o[1];
        platform.stepposition[2] = o[2];
        platform.origin[0] = platform.origin[1] = 300;
        platform.origin[2] = 560;
        EXPECT_FALSE(pushplatform(&platform, makevec3(0, 0, 2))) << o[0] << " " << o[1];
        EXPECT_EQ(platform.origin[2], 560);
        expectat(rider, 300, 300, 578.1f, "rider");
    }
    place(platform, 300, 300, 560);
    // into the floor
    EXPECT_FALSE(pushplatform(&platform, makevec3(0, 0, -45)));
    expectat(platform, 300, 300, 560, "platform");
    // sinking onto the body beside it, which is tested then
    place(beside, 300, 300, 512 + 14 + 0.1f);
    clearbodyhash();
    EXPECT_FALSE(pushplatform(&platform, makevec3(0, 0, -30)));
    expectat(platform, 300, 300, 560, "platform");
}
