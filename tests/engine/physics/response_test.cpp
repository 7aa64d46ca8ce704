// Collision response: re-aiming the move, sliding along walls, following floors, landing and leaving another body's box.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/physics/response.h"
#include "engine/physics/shapes.h"
#include "tests/support/bodies.h"

static void expectnear(const vec3 &got, const vec3 &want, const char *what)
{
    EXPECT_NEAR(got.x, want.x, 1e-4f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-4f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-4f) << what;
}

static dynent movingbody(const vec3 &velocity, const vec3 &fall)
{
    dynent d;
    storevec(d.velocity, velocity);
    storevec(d.fallvelocity, fall);
    return d;
}

TEST(CollisionResponse, RescaleMoveNeedsAnOldSpeedAboveOneMillionth)
{
    dynent d = movingbody(makevec3(0, 3, 4), makevec3(0, 0, 0));
    vec3 move = makevec3(2, 0, 0);
    rescalemove(&d, makevec3(1e-6f, 0, 0), move);
    expectnear(move, makevec3(2, 0, 0), "old speed 1e-6");
    rescalemove(&d, makevec3(10, 0, 0), move);
    // length ratio 2 / 10 kept, direction of the new total velocity
    expectnear(move, makevec3(0, 0.6f, 0.8f), "re-aimed");
}

TEST(CollisionResponse, SlideAlongWall)
{
    dynent d = movingbody(makevec3(-5, 3, 0), makevec3(0, 0, 0));
    vec3 move = makevec3(-1, 0, 0);
    slidealongwall(&d, move, makevec3(1, 0, 0), false, false);
    expectnear(loadvec(d.velocity), makevec3(0, 3, 0), "velocity");
    expectnear(move, makevec3(0, 3 / sqrtf(34), 0), "move");
    EXPECT_NEAR(move.y, 0.514f, 1e-3f);

    // a flattened floor is no wall: velocities stay, the move follows them
    dynent f = movingbody(makevec3(3, 0, 0), makevec3(0, 0, -4));
    move = makevec3(0, 1, 0);
    slidealongwall(&f, move, makevec3(0, 0, 1), false, true);
    expectnear(loadvec(f.velocity), makevec3(3, 0, 0), "flat velocity");
    expectnear(loadvec(f.fallvelocity), makevec3(0, 0, -4), "flat fall");
    expectnear(move, makevec3(0.6f, 0, -0.8f), "flat move");

    // a slope faced on the floor is taken upright; in the air it is not
    const vec3 slope = makevec3(0.6f, 0, 0.8f);
    dynent g = movingbody(makevec3(-2, 1, 0), makevec3(0, 0, -5));
    move = makevec3(1, 0, 0);
    slidealongwall(&g, move, slope, true, false);
    expectnear(loadvec(g.velocity), makevec3(0, 1, 0), "upright velocity");
    expectnear(loadvec(g.fallvelocity), makevec3(0, 0, -5), "upright fall");
    dynent h = movingbody(makevec3(-2, 1, 0), makevec3(0, 0, -5));
    slidealongwall(&h, move, slope, false, false);
    EXPECT_NEAR(vecdot(loadvec(h.velocity), slope), 0, 1e-5f);
    EXPECT_NEAR(vecdot(loadvec(h.fallvelocity), slope), 0, 1e-5f);
}

TEST(CollisionResponse, FollowFloor)
{
    const vec3 flat = makevec3(0, 0, 1), slope = makevec3(0, 0.6f, 0.8f);

    // falling onto a flat floor: the fall stops although nothing else changes
    dynent falling = movingbody(makevec3(2, 0, 0), makevec3(0, 0, -10));
    vec3 move = makevec3(1, 0, 0);
    followfloor(&falling, move, flat);
    expectnear(loadvec(falling.fallvelocity), makevec3(0, 0, 0), "fall cleared");
    expectnear(loadvec(falling.velocity), makevec3(2, 0, 0), "velocity kept");
    expectnear(move, makevec3(1, 0, 0), "move kept");

    // walking from a flat floor onto a slope keeps the speed
    dynent walker = movingbody(makevec3(0, 2, 0), makevec3(0, 0, 0));
    walker.motionstate = motionfloor;
    move = makevec3(0, 0.5f, 0);
    followfloor(&walker, move, slope);
    expectnear(loadvec(walker.velocity), makevec3(0, 1.6f, -1.2f), "along the slope");
    EXPECT_NEAR(veclength(move), 0.5f, 1e-5f);

    // a move that leaves the floor the body stood on is not bent
    dynent leaving = movingbody(makevec3(0, 2, 0), makevec3(0, 0, 0));
    leaving.motionstate = motionfloor;
    move = makevec3(1, 0, 0.5f);
    followfloor(&leaving, move, slope);
    expectnear(loadvec(leaving.velocity), makevec3(0, 2, 0), "leaving");

    // a move into the slope loses its part into it
    dynent into = movingbody(makevec3(0, -2, -1), makevec3(0, 0, -3));
    into.motionstate = motionfall;
    move = makevec3(0, -1, -0.5f);
    followfloor(&into, move, slope);
    EXPECT_NEAR(vecdot(loadvec(into.velocity), slope), 0, 1e-5f);
    EXPECT_NEAR(vecdot(loadvec(into.fallvelocity), slope), 0, 1e-5f);
    expectnear(vecscale(move, 1 / veclength(move)),
               vecscale(vecadd(loadvec(into.velocity), loadvec(into.fallvelocity)),
                        1 / veclength(vecadd(loadvec(into.velocity), loadvec(into.fallvelocity)))),
               "re-aimed into");
}

TEST(CollisionResponse, LandBodyKeepsAStepOnlyWhenCollided)
{
    struct landcase
    {
        int state;
        bool collided;
        float floorz;
        int result;
    } cases[] = {
        {motionstepup, true, 1, motionstepup},     {motionstepup, false, 1, motionfloor},
        {motionstepdown, true, 0.8f, motionstepdown}, {motionstepdown, false, 0.8f, motionslope},
        {motionfall, true, 1, motionfloor},        {motionfall, false, 0.8f, motionslope},
    };
    for(const landcase &c : cases)
    {
        dynent d = movingbody(makevec3(1, 0, 0), makevec3(0, 0, -2));
        d.motionstate = uint8_t(c.state);
        d.airtime = 700;
        const vec3 floor = makevec3(0, sqrtf(1 - c.floorz * c.floorz), c.floorz);
        vec3 move = makevec3(0.1f, 0, 0);
        landbody(&d, move, floor, c.collided);
        EXPECT_EQ(d.motionstate, c.result) << c.state << " " << c.collided;
        EXPECT_EQ(d.airtime, 0);
        expectnear(loadvec(d.floornormal), floor, "floor normal");
    }
}

TEST(CollisionResponse, ExitBodyBoxMovesOutOnlyFromStrictlyInside)
{
    // the box around the thrower reaches 4.1 + 4.1 + 1 across, 16 up and down
    const dynent thrower = bodyat(0, 0, 0);
    struct exitcase
    {
        vec3 from, direction, to;
    } cases[] = {
        {{5, 0, 0}, {1, 0, 0}, {9.2f, 0, 0}},
        {{5, 0, 0}, {1, 1, 0}, {9.2f, 4.2f, 0}},
        {{0, 0, 10}, {0, 0, 2}, {0, 0, 16}},
        {{0, 0, -10}, {0, 0, 1}, {0, 0, 16}},
        {{9.2f, 0, 0}, {1, 0, 0}, {9.2f, 0, 0}},   // on the boundary
        {{5, 0, 0}, {0, 0, 0}, {5, 0, 0}},         // no direction
        {{20, 0, 0}, {-1, 0, 0}, {20, 0, 0}},      // outside
    };
    for(const exitcase &c : cases)
    {
        dynent d = bodyat(c.from.x, c.from.y, c.from.z);
        exitbodybox(&d, c.direction, &thrower, 1);
        expectnear(loadvec(d.origin), c.to, "exit");
    }
}
