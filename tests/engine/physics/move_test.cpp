// The sub-step mover: how a body stands after landing on floors, slopes and steep surfaces, climbing steps, walking off ledges, and the probes it leaves behind.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/gameseam.h"
#include "engine/physics/bodycollide.h"
#include "engine/physics/move.h"
#include "engine/physics/physics.h"
#include "engine/physics/shapes.h"
#include "game/player.h"
#include "tests/support/bodies.h"
#include "tests/support/mapbytes.h"
#include "tests/support/worldgen.h"

// A map of 1024 whose lower half is solid: its floor lies at z = 512.
class Move : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetmap(10);
        resetworld(10);
        localplayer->origin[0] = localplayer->origin[1] = localplayer->origin[2] = -1000;
        settle();
    }
    void TearDown() override { resetmap(10); }
    void settle()
    {
        classifyleaves(worldleaves());
        resetclipcache();
        clearbodyhash();
    }
    cube *cellat(int x, int y, int z, int size)
    {
        int32_t origin[3], got = 0;
        cube *c = findcube(x, y, z, size, origin, &got);
        EXPECT_EQ(got, size);
        return c;
    }
    // Solid cells of edge size over [x0, x1) x [y0, y1) at height z, their tops
    // at top eighths.
    void block(int x0, int x1, int y0, int y1, int z, int size, int top)
    {
        for(int x = x0; x < x1; x += size)
            for(int y = y0; y < y1; y += size)
            {
                cube *c = cellat(x, y, z, size);
                solidcube(c);
                for(int e = 8; e < 12; e++)
                    c->edges[e] = uint8_t(top << 4);
            }
        settle();
    }
    // Sub-steps of the same move; checks after each what every call must
    // leave: no bottom margin, and a blocked one back where it started.
    int run(dynent &d, const vec3 &move, int steps)
    {
        int blocked = 0;
        for(int i = 0; i < steps; i++)
        {
            vec3 m = move;
            const vec3 before = loadvec(d.origin);
            const uint8_t state = d.motionstate;
            const bool taken = trymove(&d, m);
            EXPECT_EQ(d.bottommargin, 0) << i;
            // a blocked sub-step that did not climb stays where it was
            if(!taken)
            {
                blocked++;
                EXPECT_TRUE(d.origin[0] == before.x && d.origin[1] == before.y && d.origin[2] == before.z)
                    << "sub-step " << i << " from state " << int(state);
            }
        }
        return blocked;
    }
};

TEST_F(Move, LandingOnSurfacesOfEachSteepness)
{
    // a cell in the air whose top or +x side is slanted
    struct surfacecase
    {
        bool side;
        int push;      // eighths the top edge goes in
        float normalz; // of the surface the body rests on
        int state;
    };
    const surfacecase cases[] = {
        {false, 4, 0.894f, motionfloor},
        {false, 8, 0.707f, motionslope},
        {true, 4, 0.447f, motionslide},
        {true, 1, 0.124f, motionslide},
    };
    for(const surfacecase &sc : cases)
    {
        resetworld(10);
        cube *c = cellat(256, 256, 640, 64);
        solidcube(c);
        if(sc.side)
        {
            // +x ends of the x edges at the top
            c->edges[2] = c->edges[3] = uint8_t((8 - sc.push) << 4);
        }
        else
        {
            // z edges at x = 1 lower than at x = 0
            c->edges[8] = c->edges[10] = 0x80;
            c->edges[9] = c->edges[11] = uint8_t((8 - sc.push) << 4);
        }
        settle();
        // above the slanted surface, falling in sub-steps shorter than the
        // floor probe's reach until it stands on something
        dynent d = sc.side ? bodyat(320 - 4.0f * sc.push + 1, 288, 690) : bodyat(288, 288, 720);
        d.fallvelocity[2] = -50;
        for(int i = 0; i < 2000 && d.motionstate == motionfall; i++)
            run(d, makevec3(0, 0, -0.04f), 1);
        EXPECT_EQ(d.motionstate, sc.state) << sc.normalz;
        EXPECT_NEAR(d.floornormal[2], sc.normalz, 0.002f) << sc.normalz;
        if(sc.normalz < walllimit)
        {
            // slid along without taking the surface as floor
            EXPECT_TRUE(d.obstructed);
            EXPECT_NEAR(vecdot(loadvec(d.fallvelocity), loadvec(d.floornormal)), 0, 1e-3f);
        }
    }
}

TEST_F(Move, AStepUpToStepHeightIsClimbedInStepUp)
{
    // a 4-unit step at x 128..160, walked into along +x on flat ground
    block(128, 160, 88, 112, 512, 8, 4);
    dynent d = bodyat(118, 100, 512 + 14 + 0.05f);
    d.motionstate = motionfloor;
    d.forwardmove = 1;
    d.velocity[0] = 100;
    bool steppedup = false;
    float lowest = d.origin[2];
    for(int i = 0; i < 120; i++)
    {
        run(d, makevec3(0.25f, 0, 0), 1);
        steppedup = steppedup || d.motionstate == motionstepup;
        lowest = fminf(lowest, d.origin[2]);
    }
    EXPECT_TRUE(steppedup);
    EXPECT_GT(d.origin[0], 135);
    EXPECT_NEAR(d.origin[2], 512 + 4 + 14, 0.25f);
    EXPECT_GE(lowest, 512 + 14);
}

TEST_F(Move, WalkingOffALedge)
{
    // platforms 8 high (nothing within 4.1 below their edge) and 2 high
    block(64, 128, 64, 128, 512, 8, 8);
    block(192, 256, 64, 128, 512, 8, 2);
    struct ledgecase
    {
        float x;
        int input;
        int state;
    };
    const ledgecase cases[] = {
        {124, 1, motionfall},     // nothing within reach below
        {252, 1, motionstepdown}, // a 2-unit step down is walked
        {252, 0, motionfall},     // without input a lost floor falls at once
    };
    for(const ledgecase &lc : cases)
    {
        const float top = lc.x < 128 ? 520 : 514;
        dynent d = bodyat(lc.x, 96, top + 14 + 0.05f);
        d.motionstate = motionfloor;
        d.forwardmove = int8_t(lc.input);
        d.velocity[0] = 100;
        int state = d.motionstate;
        for(int i = 0; i < 80 && state != motionfall && state != motionstepdown; i++)
        {
            run(d, makevec3(0.25f, 0, 0), 1);
            state = d.motionstate;
        }
        EXPECT_EQ(state, lc.state) << lc.x << " input " << lc.input;
    }
}

TEST_F(Move, AMonsterOverlappingGeometryIsBlockedWhereAPlayerIsNot)
{
    // an isolated cube in the air; the body's side reaches 1 into its +x face
    cube *c = cellat(256, 256, 640, 64);
    solidcube(c);
    settle();
    for(int type : {bodyplayer, bodymonster, bodymovable})
    {
        dynent d = bodyat(320 + 4.1f - 1, 288, 680);
        d.bodytype = uint8_t(type);
        vec3 m = makevec3(0, 0.5f, 0);
        const bool taken = trymove(&d, m);
        EXPECT_EQ(taken, type == bodyplayer) << type;
        EXPECT_FLOAT_EQ(d.origin[1], type == bodyplayer ? 288.5f : 288) << type;
        EXPECT_EQ(d.bottommargin, 0);
    }
}

TEST_F(Move, AWallSlidesTheMoveAndObstructs)
{
    // a wall across y at x 200..208
    block(200, 208, 0, 512, 512, 8, 8);
    block(200, 208, 0, 512, 520, 8, 8);
    block(200, 208, 0, 512, 528, 8, 8);
    dynent d = bodyat(195.8f, 100, 512 + 14 + 0.05f);
    d.motionstate = motionfloor;
    d.forwardmove = 1;
    d.velocity[0] = d.velocity[1] = 70.7f;
    vec3 m = makevec3(0.5f, 0.5f, 0);
    EXPECT_FALSE(trymove(&d, m));
    EXPECT_TRUE(d.obstructed);
    // the part into the wall is gone; along it the move goes on
    EXPECT_NEAR(d.velocity[0], 0, 1e-3f);
    EXPECT_NEAR(d.velocity[1], 70.7f, 1e-3f);
    EXPECT_NEAR(m.x, 0, 1e-4f);
    EXPECT_GT(m.y, 0);
    EXPECT_TRUE(trymove(&d, m));
    EXPECT_GT(d.origin[1], 100);
}
