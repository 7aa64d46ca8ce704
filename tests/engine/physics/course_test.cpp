// A player's run over the course: spawning out of a pillar, riding a platform, a bouncer thrown beside it and the third-person camera along the wall.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/random.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/physics/bodycollide.h"
#include "engine/physics/bounce.h"
#include "engine/physics/platform.h"
#include "engine/physics/response.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/script/runscript.h"
#include "game/movables.h"
#include "game/player.h"
#include "tests/support/coursemap.h"
#include "tests/support/mapbytes.h"

// The vertical speeds the bouncer struck the world with.
static std::vector<float> impacts;

void gibbounced(dynent *d, const vec3 &)
{
    impacts.push_back(d->velocity[2]);
}

class Course : public ::testing::Test
{
protected:
    dynent *savedplayer = nullptr;
    dynent player;
    void SetUp() override
    {
        resetmap(10);
        makecoursemap();
        mtseed(23);
        savedplayer = localplayer;
        localplayer = camerabody = &player;
        gamemillis = simulatedmillis = 0;
        stepmillis = 5;
        stepcount = 0;
        physinterp = 1;
        impacts.clear();
    }
    void TearDown() override
    {
        runscript("thirdperson 0");
        updatecamera();
        localplayer = camerabody = savedplayer;
        dynarrayfree(otherbodies);
        clearbodyhash();
        resetmap(10);
    }
    // The game's update for a frame of that length: the step plan, then the
    // bodies, then the camera.
    void frame(int millis)
    {
        gamemillis += millis;
        planphysicssteps();
        movebody(&player, 10, true);
        updatecamera();
    }
    static bool insidepillar(const dynent &d)
    {
        return d.origin[0] + d.radius > coursepillarx && d.origin[0] - d.radius < coursepillarx + 64 &&
               d.origin[1] + d.radius > coursepillary && d.origin[1] - d.radius < coursepillary + 64 &&
               d.origin[2] - d.eyelevel < coursefloor + 128;
    }
    void standon(float x, float y, float z)
    {
        player.origin[0] = player.stepposition[0] = x;
        player.origin[1] = player.stepposition[1] = y;
        player.origin[2] = player.stepposition[2] = z;
        for(int k = 0; k < 3; k++)
            player.velocity[k] = player.fallvelocity[k] = player.interpoffset[k] = 0;
        player.motionstate = motionfall;
    }
};

TEST_F(Course, SpawnRideThrowAndFollow)
{
    // a start in the middle of the pillar: moved free of it
    player.origin[0] = coursepillarx + 32;
    player.origin[1] = coursepillary + 32;
    player.origin[2] = coursefloor;
    ASSERT_TRUE(insidepillar(player));
    EXPECT_TRUE(findspawnspot(&player, true));
    EXPECT_FALSE(insidepillar(player));
    EXPECT_TRUE(collidebody(&player, makevec3(0, 0, 0), 0, true));
    // it falls onto whatever lies below and stands there
    for(int i = 0; i < 200 && player.motionstate != motionfloor; i++)
        frame(16);
    EXPECT_EQ(player.motionstate, motionfloor);
    EXPECT_FALSE(insidepillar(player));

    // a bouncer thrown from the player, put just outside its box
    bounceobject bouncer;
    bouncer.radius = bouncer.xextent = bouncer.yextent = bouncer.eyelevel = bouncer.headroom = 1;
    for(int k = 0; k < 3; k++)
        bouncer.origin[k] = player.origin[k];
    const float away = player.origin[0] < coursepillarx + 32 ? -1.0f : 1.0f;
    exitbodybox(&bouncer, makevec3(away, 0, 0), &player, 0.1f);
    EXPECT_NEAR(fabsf(bouncer.origin[0] - player.origin[0]), player.radius + 1 + 0.1f, 1e-4f);
    for(int k = 0; k < 3; k++)
        bouncer.stepposition[k] = bouncer.origin[k];
    // 5 ms frames take one step each, so every bounce shows on its own
    size_t seen = 0;
    for(int i = 0; i < 400 && impacts.size() < 3; i++)
    {
        gamemillis += 5;
        planphysicssteps();
        EXPECT_FALSE(movebouncer(&bouncer, 0.6f, 0.5f, 0.8f));
        if(impacts.size() > seen)
        {
            ASSERT_EQ(impacts.size(), seen + 1) << "one bounce a step";
            EXPECT_LT(impacts.back(), 0);
            EXPECT_NEAR(bouncer.velocity[2], -0.6f * impacts.back(), 1e-3f);
            seen = impacts.size();
        }
    }
    ASSERT_EQ(impacts.size(), 3u);
    EXPECT_LT(impacts[0], -40);
    EXPECT_EQ(bouncer.motionstate, motionbounce);

    // a platform on the floor in the open; the player stands on it and
    // rides it up 32 units in 20 ms slices over a second
    movableobject platform;
    platform.platform = true;
    platform.radius = platform.xextent = platform.yextent = 16;
    platform.eyelevel = platform.headroom = 4;
    const float px = 150, py = 700;
    platform.origin[0] = platform.stepposition[0] = px;
    platform.origin[1] = platform.stepposition[1] = py;
    platform.origin[2] = platform.stepposition[2] = coursefloor + 4.01f;
    dynarrayadd(otherbodies, static_cast<dynent *>(&platform));
    standon(px, py, coursefloor + 8.01f + 14 + 0.1f);
    for(int i = 0; i < 30; i++)
        frame(16);
    EXPECT_EQ(player.motionstate, motionfloor);
    const float standing = player.stepposition[2];
    EXPECT_NEAR(standing, coursefloor + 8.01f + 14, 0.2f);
    for(int t = 0; t < 1000; t += 20)
    {
        gamemillis += 20;
        planphysicssteps();
        EXPECT_TRUE(pushplatform(&platform, makevec3(0, 0, 32 * 0.02f))) << t;
        movebody(&player, 10, true);
    }
    EXPECT_NEAR(platform.stepposition[2], coursefloor + 4.01f + 32, 0.01f);
    EXPECT_NEAR(player.stepposition[2], standing + 32, 0.2f);
    EXPECT_NEAR(player.stepposition[0], px, 0.01f);
    dynarrayshrink(otherbodies, 0);
    clearbodyhash();

    // the camera behind the player, which has its back to the wall and walks
    // along it: held in front of the wall's face all the way
    standon(coursewallx - 8, 560, coursefloor + 14.01f);
    player.yaw = 90;
    player.pitch = 0;
    player.sidemove = 1;
    runscript("thirdperson 1; thirdpersondistance 20");
    float lasty = player.origin[1];
    for(int i = 0; i < 60; i++)
    {
        frame(16);
        ASSERT_NE(camerabody, localplayer);
        EXPECT_LE(camerabody->origin[0] + camerabody->radius, coursewallx + 0.001f) << i;
        EXPECT_GT(camerabody->origin[0], player.origin[0]) << i;
        EXPECT_NEAR(camerabody->origin[1], player.origin[1], 0.001f) << i;
        EXPECT_NEAR(camerabody->origin[2], player.origin[2], 0.001f) << i;
    }
    EXPECT_GT(fabsf(player.origin[1] - lasty), 30);
    EXPECT_LE(player.origin[1], 1024);
}
