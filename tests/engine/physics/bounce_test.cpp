// Bouncing bodies: reflection off the world, liquids, starting stuck, other bodies and the frame's steps.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/physics/bodycollide.h"
#include "engine/physics/bounce.h"
#include "engine/physics/raycast.h"
#include "engine/world/world.h"
#include "game/movables.h"
#include "game/player.h"
#include "tests/support/bodies.h"
#include "tests/support/worldgen.h"

static int bounces = 0;
static vec3 lastbouncenormal = {0, 0, 0};

void gibbounced(dynent *, const vec3 &normal)
{
    bounces++;
    lastbouncenormal = normal;
}

// A world of 1024 whose lower half is solid: its floor lies at z = 512.
class Bounce : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetworld(10);
        classifyleaves(worldleaves());
        resetclipcache();
        clearbodyhash();
        localplayer->origin[0] = localplayer->origin[1] = localplayer->origin[2] = -1000;
        bounces = 0;
    }
    void TearDown() override
    {
        dynarrayfree(otherbodies);
        resetworld(10);
    }
    // A small bouncer with its box from z - 1 to z + 1.
    static bounceobject bouncerat(float x, float y, float z, float vx, float vy, float vz)
    {
        bounceobject b;
        b.origin[0] = x;
        b.origin[1] = y;
        b.origin[2] = z;
        b.velocity[0] = vx;
        b.velocity[1] = vy;
        b.velocity[2] = vz;
        b.radius = b.xextent = b.yextent = b.eyelevel = b.headroom = 1;
        return b;
    }
};

TEST_F(Bounce, StrikingTheFloorKeepsTheElasticityShareOfTheSpeedIntoIt)
{
    struct strikecase
    {
        float vx, vz;
        float ox, oz; // the velocity it leaves with
    };
    const strikecase cases[] = {
        {0, -10, 0, 6},
        {10, -10, 7.17f, 4.83f},
    };
    for(const strikecase &c : cases)
    {
        bounceobject b = bouncerat(100, 100, 513.05f, c.vx, 0, c.vz);
        // no gravity, so the velocity shows the reflection alone
        EXPECT_FALSE(bouncebody(&b, 0.01f, 0.6f, 0.5f, 0));
        EXPECT_NEAR(b.velocity[0], c.ox, 0.01f) << c.vx;
        EXPECT_NEAR(b.velocity[1], 0, 1e-5f) << c.vx;
        EXPECT_NEAR(b.velocity[2], c.oz, 0.01f) << c.vx;
        EXPECT_EQ(bounces, 1);
        EXPECT_EQ(lastbouncenormal.z, 1);
        // the second try moved it away from the floor
        EXPECT_GT(b.origin[2], 513.05f);
        EXPECT_EQ(b.motionstate, motionbounce);
        bounces = 0;
    }
}

TEST_F(Bounce, PlainWaterSlowsTheBodyAndWaterWithAVariantDoesNot)
{
    int32_t origin[3], size = 0;
    cube *c = findcube(64, 64, 576, 64, origin, &size);
    ASSERT_EQ(size, 64);
    struct watercase
    {
        uint16_t material;
        float vz;
    };
    const watercase cases[] = {
        {MAT_WATER, (-10 - 200.0f / 16 * 0.005f) * 0.99f},
        {MAT_LAVA, (-10 - 200.0f / 16 * 0.005f) * 0.99f},
        {MAT_WATER | 1, -10 - 200 * 0.005f},
        {MAT_WATER | MAT_DEATH, -10 - 200 * 0.005f},
        {MAT_AIR, -10 - 200 * 0.005f},
    };
    for(const watercase &w : cases)
    {
        c->material = w.material;
        bounceobject b = bouncerat(96, 96, 600, 0, 0, -10);
        EXPECT_FALSE(bouncebody(&b, 0.005f, 0.6f, 0.5f, 1)) << w.material;
        EXPECT_NEAR(b.velocity[2], w.vz, 1e-4f) << w.material;
    }
}

TEST_F(Bounce, OneStartingInsideTheWorldIsCollidedUntilItHasMoved)
{
    bounceobject b = bouncerat(100, 100, 300, 5, 0, 0);
    EXPECT_TRUE(bouncebody(&b, 0.01f, 0.6f, 0.5f, 1));
    EXPECT_EQ(b.origin[0], 100);
    EXPECT_EQ(b.origin[2], 300);
    EXPECT_NE(b.motionstate, motionbounce);

    // once moving, being wedged is never reported, and a wedged body at rest
    // makes no reflection that could turn its velocity into NaN
    b.motionstate = motionbounce;
    b.velocity[0] = 0;
    EXPECT_FALSE(bouncebody(&b, 0.01f, 0.6f, 0.5f, 0));
    for(int k = 0; k < 3; k++)
    {
        EXPECT_TRUE(std::isfinite(b.velocity[k])) << k;
        EXPECT_TRUE(std::isfinite(b.origin[k])) << k;
    }
    EXPECT_EQ(b.origin[2], 300);
}

TEST_F(Bounce, OneBlockedByABodyStaysOverlappingItAndReportsIt)
{
    dynent other = bodyat(110, 100, 600);
    dynarrayadd(otherbodies, &other);
    clearbodyhash();
    bounceobject b = bouncerat(103, 100, 600, 300, 0, 0);
    EXPECT_TRUE(bouncebody(&b, 0.01f, 0.6f, 0.5f, 0));
    EXPECT_FLOAT_EQ(b.origin[0], 106);
    EXPECT_FLOAT_EQ(b.velocity[0], 300);
    EXPECT_EQ(bounces, 0);
    // a body in the way is reported also once the bouncer has moved
    EXPECT_EQ(b.motionstate, motionbounce);
    b.origin[0] = 103;
    EXPECT_TRUE(bouncebody(&b, 0.01f, 0.6f, 0.5f, 0));
}

TEST_F(Bounce, TheFrameRunsThePlannedStepsAndDrawsBetweenTheLastTwo)
{
    bounceobject b = bouncerat(100, 100, 600, 0, 0, 0);
    for(int k = 0; k < 3; k++)
        b.stepposition[k] = b.origin[k];
    const int32_t savedgame = gamemillis, savedsim = simulatedmillis, savedstep = stepmillis, savedcount = stepcount;
    stepmillis = 5;
    stepcount = 3;
    gamemillis = 1000;
    simulatedmillis = 1002;
    EXPECT_FALSE(movebouncer(&b, 0.6f, 0.5f, 1));
    // three steps of gravity: v = -1, -2, -3; z falls 0.005 + 0.01 + 0.015
    EXPECT_NEAR(b.velocity[2], -3, 1e-4f);
    EXPECT_NEAR(b.stepposition[2], 600 - 0.03f, 1e-4f);
    EXPECT_NEAR(b.interpoffset[2], 0.015f, 1e-4f);
    EXPECT_NEAR(b.origin[2], b.stepposition[2] + 0.015f * 2 / 5, 1e-4f);

    // no steps: only drawn again, no collision
    stepcount = 0;
    EXPECT_FALSE(movebouncer(&b, 0.6f, 0.5f, 1));
    EXPECT_NEAR(b.velocity[2], -3, 1e-4f);
    gamemillis = savedgame;
    simulatedmillis = savedsim;
    stepmillis = savedstep;
    stepcount = savedcount;
}
