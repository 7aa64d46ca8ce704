// The movement step: step planning and drawing between steps, walking speeds, roll, liquids, death, angles, and a player run over a course map.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/physics/bodycollide.h"
#include "engine/physics/physics.h"
#include "engine/physics/shapes.h"
#include "game/player.h"
#include "tests/support/bodies.h"
#include "tests/support/coursemap.h"
#include "tests/support/mapbytes.h"

// The physics events and deaths the game was told of.
struct motionevent
{
    const dynent *body;
    int floorevent, liquidevent, liquidkind;
};
static std::vector<motionevent> motionevents;
static std::vector<const dynent *> killed;

void motionsound(dynent *d, bool, int floorevent, int liquidevent, int liquidkind)
{
    motionevents.push_back({d, floorevent, liquidevent, liquidkind});
}

void killself(dynent *d)
{
    killed.push_back(d);
}

static int countevents(int floorevent, int liquidevent)
{
    int n = 0;
    for(const motionevent &e : motionevents)
        n += e.floorevent == floorevent && e.liquidevent == liquidevent;
    return n;
}

class Movement : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetmap(10);
        makecoursemap();
        localplayer->origin[0] = localplayer->origin[1] = localplayer->origin[2] = -1000;
        gamemillis = simulatedmillis = 0;
        stepmillis = 5;
        stepcount = 0;
        physinterp = 1;
        maxroll = 0;
        motionevents.clear();
        killed.clear();
    }
    void TearDown() override { resetmap(10); }
    // One frame of the game's update at normal speed for one local body.
    void frame(dynent &d, int millis)
    {
        gamemillis += millis;
        planphysicsstepsfor(5);
        movebody(&d, 10, true);
    }
    // A body of the defaults standing at the position, drawn where it is.
    static dynent placed(float x, float y, float z)
    {
        dynent d = bodyat(x, y, z);
        for(int k = 0; k < 3; k++)
            d.stepposition[k] = d.origin[k];
        return d;
    }
};

// ---- planning ------------------------------------------------------------------------------

TEST_F(Movement, StepsFollowTheGameSpeed)
{
    struct speedcase
    {
        int speed, stepms;
    };
    const speedcase cases[] = {{100, 5}, {50, 2}, {39, 1}, {10, 1}, {200, 5}, {1000, 5}, {0, 1}};
    for(const speedcase &c : cases)
    {
        gamemillis = simulatedmillis = 1000;
        gamemillis += 16;
        planphysicsstepsfor(5 * c.speed / 100);
        EXPECT_EQ(stepmillis, c.stepms) << c.speed;
        EXPECT_EQ(stepcount, (16 + c.stepms - 1) / c.stepms) << c.speed;
        EXPECT_GE(simulatedmillis, gamemillis) << c.speed;
        EXPECT_LT(simulatedmillis - gamemillis, c.stepms) << c.speed;
    }
    // a frame in which game time stands still takes no steps and keeps the length
    stepmillis = 2;
    planphysicsstepsfor(5);
    EXPECT_EQ(stepcount, 0);
    EXPECT_EQ(stepmillis, 2);
}

TEST_F(Movement, SixteenMillisecondsAreFourStepsDrawnFourFifthsBack)
{
    dynent d = placed(150, 150, 700);
    frame(d, 16);
    EXPECT_EQ(stepcount, 4);
    EXPECT_EQ(simulatedmillis - gamemillis, 4);
    // four steps of gravity: -1 per step
    EXPECT_FLOAT_EQ(d.fallvelocity[2], -4);
    // the last step started higher up
    EXPECT_GT(d.interpoffset[2], 0);
    EXPECT_FLOAT_EQ(d.origin[2], d.stepposition[2] + 0.8f * d.interpoffset[2]);
    // without interpolation it is drawn where the step ended
    physinterp = 0;
    interpolatebody(&d);
    EXPECT_EQ(d.origin[2], d.stepposition[2]);
    // a paused frame only draws again
    physinterp = 1;
    const float before = d.stepposition[2];
    frame(d, 0);
    EXPECT_EQ(stepcount, 0);
    EXPECT_EQ(d.stepposition[2], before);
    EXPECT_FLOAT_EQ(d.origin[2], d.stepposition[2] + 0.8f * d.interpoffset[2]);
}

TEST_F(Movement, RemoteBodiesStepTheirOriginDirectly)
{
    dynent d = placed(150, 150, 700);
    d.stepposition[2] = 0;
    gamemillis += 16;
    planphysicsstepsfor(5);
    movebody(&d, 1, false);
    EXPECT_LT(d.origin[2], 700);
    EXPECT_GT(d.origin[2], 699);
    EXPECT_EQ(d.stepposition[2], 0);
}

// ---- velocities ------------------------------------------------------------------------------

TEST_F(Movement, WalkingSpeedsTendToTheirTargets)
{
    struct speedcase
    {
        int forward, side;
        int state;
        float speed;
    };
    const speedcase cases[] = {
        {1, 0, motionfloor, 130},     // running straight
        {1, 1, motionfloor, 100},     // diagonal
        {0, -1, motionfloor, 100},    // strafing only
        {1, 0, motionfall, 169},      // straight in the air
        {1, 1, motionfall, 130},      // diagonal in the air
        {-1, 0, motionslope, 130},    // backwards counts as straight
    };
    for(const speedcase &c : cases)
    {
        dynent d = bodyat(0, 0, 0);
        d.forwardmove = int8_t(c.forward);
        d.sidemove = int8_t(c.side);
        d.motionstate = uint8_t(c.state);
        d.yaw = 30;
        for(int i = 0; i < 3000; i++)
        {
            d.motionstate = uint8_t(c.state);
            acceleratebody(&d, true, false, false, 5);
        }
        const float speed = sqrtf(d.velocity[0] * d.velocity[0] + d.velocity[1] * d.velocity[1]);
        EXPECT_NEAR(speed, c.speed, 0.01f) << c.forward << " " << c.side << " " << c.state;
        EXPECT_NEAR(d.velocity[2], 0, 1e-4f);
    }
    // without input the velocity decays towards zero
    dynent idle = bodyat(0, 0, 0);
    idle.velocity[0] = 100;
    idle.motionstate = motionfloor;
    for(int i = 0; i < 400; i++)
        acceleratebody(&idle, true, false, false, 5);
    EXPECT_LT(fabsf(idle.velocity[0]), 0.01f);
}

TEST_F(Movement, StrafingRollsTheViewUpToMaxroll)
{
    maxroll = 20;
    straferoll = 0.033f;
    faderoll = 0.95f;
    dynent d = placed(150, 150, 600);
    d.sidemove = 1;
    stepbody(&d, 10, true, 5);
    EXPECT_NEAR(d.roll, -0.165f, 1e-5f);
    float least = 0;
    for(int i = 0; i < 2000; i++)
    {
        stepbody(&d, 1, true, 5);
        least = fminf(least, d.roll);
    }
    EXPECT_GE(least, -20);
    EXPECT_NEAR(d.roll, -20, 0.5f);
    d.sidemove = 0;
    const float held = d.roll;
    stepbody(&d, 1, true, 5);
    EXPECT_FLOAT_EQ(d.roll, held * 0.95f);
}

TEST_F(Movement, LiquidsKeepAnEighthOnEntryAndOnJumps)
{
    // the eye 10 below the water's top: the three-quarter point is in it
    dynent d = placed(672, 352, 502);
    d.velocity[0] = 80;
    d.velocity[1] = 40;
    d.motionstate = motionfall;
    stepbody(&d, 10, true, 5);
    EXPECT_EQ(d.liquid, MAT_WATER);
    EXPECT_EQ(countevents(0, -1), 1);
    // 1/8 once, then friction 20 without input
    const float c = float(pow(1 - 1 / 20.0, 0.25));
    EXPECT_NEAR(d.velocity[0], 10 * c, 1e-3f);
    const float after = d.velocity[0];
    stepbody(&d, 10, true, 5);
    EXPECT_NEAR(d.velocity[0], after * c, 1e-3f);
    EXPECT_EQ(countevents(0, -1), 1);

    d.velocity[0] = 80;
    d.jumprequest = true;
    stepbody(&d, 10, true, 5);
    EXPECT_GE(d.velocity[2], 125 * c - 1e-3f);
    EXPECT_NEAR(d.velocity[0], 10 * c, 1e-3f);
    EXPECT_FALSE(d.jumprequest);
    EXPECT_EQ(countevents(1, 0), 1);
}

TEST_F(Movement, AFallIntoWaterReportsNoLanding)
{
    dynent d = placed(672, 352, 512 + 14 + 100);
    int lastair = 0;
    for(int i = 0; i < 150; i++)
    {
        frame(d, 16);
        lastair = d.airtime > lastair ? d.airtime : lastair;
    }
    EXPECT_GT(lastair, 800);
    EXPECT_EQ(countevents(-1, 0), 0);
    EXPECT_EQ(countevents(0, -1), 1);
}

TEST_F(Movement, DeathMaterialOrFallingOutOfTheWorldKills)
{
    int32_t origin[3], got = 0;
    cube *c = findcube(128, 640, 576, 32, origin, &got);
    c->material = MAT_DEATH;
    dynent d = placed(144, 656, 600);
    stepbody(&d, 1, true, 5);
    ASSERT_EQ(killed.size(), 1u);
    EXPECT_EQ(killed[0], &d);
    // a body not alive is not killed again
    d.lifestate = lifedead;
    stepbody(&d, 1, true, 5);
    EXPECT_EQ(killed.size(), 1u);
    // below the world, on every step until its state changes
    dynent below = placed(-50, 100, -5);
    stepbody(&below, 1, true, 5);
    stepbody(&below, 1, true, 5);
    EXPECT_EQ(killed.size(), 3u);
}

TEST_F(Movement, AFloatingPlayerFliesAlongTheViewThroughWalls)
{
    floatspeed = 200;
    dynent *d = localplayer;
    resetbody(d);
    d->lifestate = lifeediting;
    d->origin[0] = 400;
    d->origin[1] = 700;
    d->origin[2] = 530;
    d->fallvelocity[2] = -30;
    d->yaw = -90;
    d->pitch = 0;
    d->forwardmove = 1;
    for(int i = 0; i < 400; i++)
        stepbody(d, 10, true, 5);
    EXPECT_EQ(d->motionstate, motionfloat);
    EXPECT_EQ(d->fallvelocity[2], 0);
    EXPECT_NEAR(d->velocity[0], 200, 0.1f);
    // through the wall at x 416..448
    EXPECT_GT(d->origin[0], 460);
    floatspeed = 100;
    resetbody(d);
    d->lifestate = lifealive;
    d->origin[0] = d->origin[1] = d->origin[2] = -1000;
}

// ---- angles --------------------------------------------------------------------------------

TEST(MovementAngles, DirectionsAndAnglesConvertBothWays)
{
    struct dircase
    {
        float yaw, pitch;
        int forward, side;
        float x, y, z;
    };
    const dircase cases[] = {
        {0, 0, 1, 0, 0, 1, 0}, {90, 0, 1, 0, -1, 0, 0}, {0, 0, 0, 1, 1, 0, 0}, {0, 90, 1, 0, 0, 0, 1}, {180, 0, -1, 0, 0, 1, 0},
    };
    for(const dircase &c : cases)
    {
        float dir[3];
        yawpitchdir(c.yaw, c.pitch, c.forward, c.side, dir);
        EXPECT_NEAR(dir[0], c.x, 1e-6f);
        EXPECT_NEAR(dir[1], c.y, 1e-6f);
        EXPECT_NEAR(dir[2], c.z, 1e-6f);
    }
    float yaw = 1, pitch = 1;
    dirtoyawpitch(makevec3(1, 0, 0), yaw, pitch);
    EXPECT_FLOAT_EQ(yaw, -90);
    EXPECT_FLOAT_EQ(pitch, 0);
    dirtoyawpitch(makevec3(0, 3, 3), yaw, pitch);
    EXPECT_NEAR(yaw, 0, 1e-5f);
    EXPECT_NEAR(pitch, 45, 1e-4f);
    // and back: the direction of the angles found
    float dir[3];
    dirtoyawpitch(makevec3(-2, -1, 0.5f), yaw, pitch);
    yawpitchdir(yaw, pitch, 1, 0, dir);
    const float len = sqrtf(4 + 1 + 0.25f);
    EXPECT_NEAR(dir[0], -2 / len, 1e-5f);
    EXPECT_NEAR(dir[1], -1 / len, 1e-5f);
    EXPECT_NEAR(dir[2], 0.5f / len, 1e-5f);
    // no direction gives level angles rather than NaN
    dirtoyawpitch(makevec3(0, 0, 0), yaw, pitch);
    EXPECT_EQ(yaw, 0);
    EXPECT_EQ(pitch, 0);
}

// ---- a run over the course -----------------------------------------------------------------

TEST_F(Movement, APlayerDroppedOntoTheCourseFallsLandsRunsClimbsAndSlides)
{
    // dropped 100 units: about a second of air time under gravity 200
    dynent d = placed(150, 150, coursefloor + 14 + 100);
    frame(d, 16);
    EXPECT_FLOAT_EQ(d.fallvelocity[2], -4);
    int maxair = 0, frames = 0;
    while(frames < 200 && !(d.motionstate == motionfloor && d.airtime == 0 && frames > 10))
    {
        frame(d, 16);
        maxair = d.airtime > maxair ? d.airtime : maxair;
        frames++;
    }
    EXPECT_EQ(d.motionstate, motionfloor);
    EXPECT_NEAR(maxair, 1000, 30);
    for(int i = 0; i < 30; i++)
        frame(d, 16);
    EXPECT_EQ(countevents(-1, 0), 1);
    EXPECT_NEAR(d.stepposition[2], coursefloor + 14, 0.2f);

    // holding forward along +y: 1.3 x topspeed after a second
    d.forwardmove = 1;
    d.yaw = 0;
    for(int t = 0; t < 1000; t += 16)
        frame(d, 16);
    const float speed = sqrtf(d.velocity[0] * d.velocity[0] + d.velocity[1] * d.velocity[1]);
    EXPECT_NEAR(speed, 130, 0.1f);
    EXPECT_EQ(d.motionstate, motionfloor);

    // along +x into the 4-unit step: climbed, eye 4 higher
    dynent up = placed(coursestep4x - 40, coursestep4y + 32, coursefloor + 14);
    up.motionstate = motionfloor;
    up.forwardmove = 1;
    up.yaw = -90;
    for(int i = 0; i < 200 && up.stepposition[0] < coursestep4x + 16; i++)
        frame(up, 16);
    EXPECT_GE(up.stepposition[0], coursestep4x + 16);
    EXPECT_NEAR(up.stepposition[2], coursefloor + 4 + 14, 0.2f);

    // the 5-unit step stops it
    dynent stopped = placed(coursestep5x - 40, coursestep5y + 32, coursefloor + 14);
    stopped.motionstate = motionfloor;
    stopped.forwardmove = 1;
    stopped.yaw = -90;
    for(int t = 0; t < 1000; t += 16)
        frame(stopped, 16);
    EXPECT_LT(stopped.stepposition[0], coursestep5x);
    EXPECT_NEAR(stopped.stepposition[2], coursefloor + 14, 0.5f);

    // turned 45 degrees into the wall: slides along it at 130 cos 45
    dynent slider = placed(coursewallx - 30, 600, coursefloor + 14);
    slider.motionstate = motionfloor;
    slider.forwardmove = 1;
    slider.yaw = -45;
    for(int t = 0; t < 1000; t += 16)
        frame(slider, 16);
    const float y0 = slider.stepposition[1];
    for(int t = 0; t < 1000; t += 16)
        frame(slider, 16);
    const float along = (slider.stepposition[1] - y0) / (16.0f * 63 / 1000.0f);
    EXPECT_NEAR(along, 130 * cosf(0.785398163f), 1.0f);
    EXPECT_NEAR(slider.velocity[1], 91.92f, 0.1f);
    EXPECT_TRUE(slider.obstructed);
    EXPECT_NEAR(coursewallx - slider.stepposition[0], slider.radius, 0.3f);
}
