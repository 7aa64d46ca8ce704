// Bodies against each other: the body hash and its generations, bad positions, the body tests and the box, cylinder and ellipse contact tests.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/gameseam.h"
#include "engine/physics/bodycollide.h"
#include "engine/script/runscript.h"
#include "game/player.h"
#include "tests/support/bodies.h"
#include "tests/support/worldgen.h"

// The game's hook, replaced here to watch the physics call it.
struct bumprecord
{
    dynent *d, *o;
    vec3 normal;
};
static std::vector<bumprecord> bumps;

void bodiescollided(dynent *d, dynent *o, const vec3 &normal)
{
    bumps.push_back({d, o, normal});
}

static void expectwall(float x, float y, float z, const char *what)
{
    EXPECT_NEAR(hitwall.x, x, 1e-5f) << what;
    EXPECT_NEAR(hitwall.y, y, 1e-5f) << what;
    EXPECT_NEAR(hitwall.z, z, 1e-5f) << what;
}

// Runs first, before any generation was started in this program.
TEST(BodyHashStart, TheFirstLookUpFillsItsCell)
{
    resetworld(10);
    dynent *saved = localplayer;
    dynent atorigin = bodyat(10, 10, 100), outside = bodyat(-5000, -5000, -5000);
    localplayer = &outside;
    dynarrayadd(otherbodies, &atorigin);
    const dynarray<dynent *> &cell = bodyhashcell(0, 0);
    ASSERT_EQ(cell.count, 1);
    EXPECT_EQ(cell.buf[0], &atorigin);
    dynarrayfree(otherbodies);
    localplayer = saved;
    clearbodyhash();
}

// A world of 1024 with the hash at its default 128-unit cells; the local
// player stands outside the world, so only the bodies a test adds count.
class BodyHash : public testing::Test
{
protected:
    dynent *savedplayer = nullptr;
    dynent outside;

    void SetUp() override
    {
        resetworld(10);
        runscript("dynentsize 7");
        savedplayer = localplayer;
        outside = bodyat(-5000, -5000, -5000);
        localplayer = &outside;
        bumps.clear();
        resethitstate();
        clearbodyhash();
    }
    void TearDown() override
    {
        localplayer = savedplayer;
        dynarrayfree(otherbodies);
        clearbodyhash();
    }
    static void add(dynent *d)
    {
        dynarrayadd(otherbodies, d);
    }
    static bool listed(int32_t x, int32_t y, const dynent *d)
    {
        const dynarray<dynent *> &list = bodyhashcell(x, y);
        for(int i = 0; i < list.count; i++)
            if(list.buf[i] == d)
                return true;
        return false;
    }
};

TEST_F(BodyHash, CellsListLivingBodiesWhoseSquareOverlapsThem)
{
    // the square reaches from 120 to 128: it only touches cell 1's border
    dynent edge = bodyat(124, 64, 100);
    edge.radius = 4;
    dynent dead = bodyat(64, 64, 100);
    dead.lifestate = lifedead;
    dynent wide = bodyat(256, 256, 100);
    wide.radius = 10;
    add(&edge);
    add(&dead);
    add(&wide);
    EXPECT_TRUE(listed(0, 0, &edge));
    EXPECT_FALSE(listed(1, 0, &edge));
    EXPECT_FALSE(listed(0, 0, &dead));

    // hashbody adds the body to the current cells its square reaches, even
    // one it only touches, once
    hashbody(&edge);
    hashbody(&edge);
    const dynarray<dynent *> &cell = bodyhashcell(1, 0);
    ASSERT_EQ(cell.count, 1);
    EXPECT_EQ(cell.buf[0], &edge);

    for(int32_t x = 1; x <= 2; x++)
        for(int32_t y = 1; y <= 2; y++)
            EXPECT_TRUE(listed(x, y, &wide)) << x << " " << y;
    EXPECT_FALSE(listed(3, 3, &wide));

    // the list belongs to this generation: a body that moved in is not seen
    // until the next one
    dynent late = bodyat(200, 64, 100);
    add(&late);
    EXPECT_FALSE(listed(1, 0, &late));
    clearbodyhash();
    EXPECT_TRUE(listed(1, 0, &late));
    EXPECT_FALSE(listed(1, 0, &edge));
}

TEST_F(BodyHash, NewGenerationsRefillAfterTheCounterWraps)
{
    dynent mover = bodyat(64, 64, 100);
    add(&mover);
    // a cell filled in the first generation after a wrap, then left behind
    setbodyhashgeneration(0);
    clearbodyhash();
    EXPECT_TRUE(listed(0, 0, &mover));
    mover.origin[0] = 700;
    // 2^32 - 1 generations later the counter wraps back to 1
    setbodyhashgeneration(0xFFFFFFFFu);
    clearbodyhash();
    EXPECT_FALSE(listed(0, 0, &mover));
    EXPECT_TRUE(listed(5, 0, &mover));

    // changing the cell size starts a new generation too
    mover.origin[0] = 64;
    runscript("dynentsize 6");
    EXPECT_TRUE(listed(1, 1, &mover));
    EXPECT_FALSE(listed(10, 0, &mover));
}

TEST_F(BodyHash, PositionsFromOutsideNeverReachACell)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float bad[][2] = {{nan, 64}, {64, nan}, {inf, 64}, {-inf, 64}, {1e30f, 1e30f}, {-1e30f, 64}, {3e9f, -3e9f}};
    std::vector<dynent> bodies;
    for(const auto &p : bad)
        bodies.push_back(bodyat(p[0], p[1], 100));
    for(dynent &d : bodies)
        add(&d);
    dynent mover = bodyat(64, 64, 100);
    for(dynent &d : bodies)
    {
        hashbody(&d);
        EXPECT_TRUE(collidebodies(&d, makevec3(1, 0, 0))) << d.origin[0] << " " << d.origin[1];
    }
    for(int32_t x = 0; x < 8; x++)
        for(int32_t y = 0; y < 8; y++)
            EXPECT_EQ(bodyhashcell(x, y).count, 0) << x << " " << y;
    // cells off the grid are empty, whatever record they share
    EXPECT_EQ(bodyhashcell(-1, -3).count, 0);
    EXPECT_EQ(bodyhashcell(std::numeric_limits<int32_t>::min(), 5).count, 0);
    EXPECT_TRUE(collidebodies(&mover, makevec3(0, 0, 0)));
    EXPECT_FALSE(bodynearpoint(makevec3(nan, 64, 100), 20));
    EXPECT_FALSE(bodynearpoint(makevec3(64, 64, 100), nan));

    // a body just past the world's edge still counts in the edge cells its
    // square reaches
    dynent rim = bodyat(1030, 64, 100);
    rim.radius = 10;
    add(&rim);
    clearbodyhash();
    EXPECT_TRUE(listed(7, 0, &rim));
}

TEST_F(BodyHash, BodyNearPoint)
{
    dynent d = bodyat(500, 500, 500);
    add(&d);
    EXPECT_TRUE(bodynearpoint(makevec3(510, 500, 500), 6));
    EXPECT_FALSE(bodynearpoint(makevec3(510, 500, 500), 5));
}

TEST_F(BodyHash, CollideBodiesBlocksOnTheContactAndTellsTheGameOnce)
{
    dynent mover = bodyat(300, 300, 100);
    dynent other = bodyat(306, 300, 100);
    add(&mover);
    add(&other);
    EXPECT_FALSE(collidebodies(&mover, makevec3(1, 0, 0)));
    EXPECT_EQ(hitbody, &other);
    expectwall(-1, 0, 0, "ellipse side");
    ASSERT_EQ(bumps.size(), 1u);
    EXPECT_EQ(bumps[0].d, &mover);
    EXPECT_EQ(bumps[0].o, &other);
    EXPECT_EQ(bumps[0].normal.x, -1);

    // moving away: overlapping, not blocked
    bumps.clear();
    resethitstate();
    EXPECT_TRUE(collidebodies(&mover, makevec3(-1, 0, 0)));
    EXPECT_TRUE(hitinside);
    EXPECT_EQ(hitbody, nullptr);
    EXPECT_TRUE(bumps.empty());

    // a camera body and a body that is not alive pass through
    mover.bodytype = bodycamera;
    EXPECT_TRUE(collidebodies(&mover, makevec3(1, 0, 0)));
    mover.bodytype = bodyplayer;
    mover.lifestate = lifedead;
    EXPECT_TRUE(collidebodies(&mover, makevec3(1, 0, 0)));
    mover.lifestate = lifealive;
    // and a dead body is no obstacle
    other.lifestate = lifedead;
    clearbodyhash();
    EXPECT_TRUE(collidebodies(&mover, makevec3(1, 0, 0)));
    EXPECT_TRUE(bumps.empty());
}

TEST_F(BodyHash, TurnedBoxBodiesUseThePortalTest)
{
    dynent mover = bodyat(300, 300, 100);
    mover.collisionkind = shapeorientedbox;
    mover.yaw = 10;
    for(int kind : {int(shapebox), int(shapeellipse)})
    {
        dynent other = bodyat(306, 300, 100);
        other.collisionkind = uint8_t(kind);
        dynarrayshrink(otherbodies, 0);
        add(&other);
        clearbodyhash();
        bumps.clear();
        resethitstate();
        EXPECT_FALSE(collidebodies(&mover, makevec3(1, 0, 0))) << kind;
        EXPECT_LT(hitwall.x, -0.9f) << kind;
        EXPECT_EQ(bumps.size(), 1u) << kind;
        resethitstate();
        EXPECT_TRUE(collidebodies(&mover, makevec3(-1, 0, 0))) << kind;
        EXPECT_TRUE(hitinside) << kind;
        // the pair test alone writes no hit state
        resethitstate();
        EXPECT_FALSE(bodyvsbody(&mover, &other, makevec3(1, 0, 0), 0)) << kind;
        EXPECT_TRUE(bodyvsbody(&mover, &other, makevec3(-1, 0, 0), 0)) << kind;
        EXPECT_FALSE(hitinside);
        expectwall(0, 0, 0, "no hit state");
    }
}

// ---- contact tests ----------------------------------------------------------------------------

// A box body of half widths 4 from 14 below its eye to 1 above.
static dynent boxbody(float x, float y, float z)
{
    dynent d = bodyat(x, y, z);
    d.collisionkind = shapebox;
    d.xextent = d.yextent = 4;
    return d;
}

TEST(ContactTests, UprightBoxFacesByPenetrationAndMotion)
{
    const vec3 c = makevec3(100, 100, 100);
    const vec3 zero = makevec3(0, 0, 0);
    struct facecase
    {
        const char *what;
        float dx, dy, dz;
        vec3 dir;
        int bodytype;
        bool blocked;
        vec3 wall;
        bool inside;
    } cases[] = {
        {"touching face", 8, 0, 0, zero, bodyplayer, true, {1, 0, 0}, false},
        {"touching face moving in", 8, 0, 0, {-1, 0, 0}, bodyplayer, true, {1, 0, 0}, false},
        {"apart", 8.01f, 0, 0, zero, bodyplayer, false, {0, 0, 0}, false},
        {"static: least penetrated", 6, 5, 0, zero, bodyplayer, true, {1, 0, 0}, false},
        {"moving into +y", 6, 5, 0, {0, -1, 0}, bodyplayer, true, {0, 1, 0}, false},
        {"moving out", 6, 5, 0, {0, 1, 0}, bodyplayer, false, {0, 0, 0}, true},
        {"deeper than half width", 3, 0, 0, {-1, 0, 0}, bodyplayer, false, {0, 0, 0}, true},
        {"movable at any depth", 3, 0, 0, {-1, 0, 0}, bodymovable, true, {1, 0, 0}, false},
        {"landing", 0, 0, 13, {0, 0, -1}, bodyplayer, true, {0, 0, 1}, false},
        {"sunk past a third", 0, 0, 9, {0, 0, -1}, bodyplayer, false, {0, 0, 0}, true},
        {"camera sunk past a third", 0, 0, 9, {0, 0, -1}, bodycamera, true, {0, 0, 1}, false},
        {"rising into the bottom", 0, 0, -13, {0, 0, 1}, bodyplayer, true, {0, 0, -1}, false},
    };
    for(const facecase &f : cases)
    {
        dynent d = boxbody(c.x + f.dx, c.y + f.dy, c.z + f.dz);
        d.bodytype = uint8_t(f.bodytype);
        resethitstate();
        EXPECT_EQ(uprightboxcontact(&d, f.dir, c, 4, 4, 1, 14, FACE_ALL), !f.blocked) << f.what;
        if(f.blocked)
            expectwall(f.wall.x, f.wall.y, f.wall.z, f.what);
        EXPECT_EQ(hitinside, f.inside) << f.what;
    }
    // a face outside the mask never blocks
    dynent d = boxbody(c.x + 6, c.y, c.z);
    resethitstate();
    EXPECT_TRUE(uprightboxcontact(&d, zero, c, 4, 4, 1, 14, FACE_NEGX | FACE_NEGY | FACE_BOTTOM));
    EXPECT_TRUE(hitinside);
}

TEST(ContactTests, CylindersAndEllipsesThatTouchAreFree)
{
    const vec3 zero = makevec3(0, 0, 0);
    dynent d = bodyat(108, 100, 100);
    d.radius = d.xextent = d.yextent = 4;
    EXPECT_TRUE(cylinderboxcontact(&d, zero, makevec3(100, 100, 100), zero, 0, 4, 4, 1, 14));
    EXPECT_TRUE(ellipsecontact(&d, zero, makevec3(100, 100, 100), zero, 0, 4, 4, 1, 14));
    // standing exactly on top is free as well
    dynent above = bodyat(100, 100, 100 + 15);
    EXPECT_TRUE(ellipsecontact(&above, zero, makevec3(100, 100, 100), zero, 0, 4, 4, 1, 14));
    d.origin[0] = 107.9f;
    resethitstate();
    EXPECT_FALSE(cylinderboxcontact(&d, zero, makevec3(100, 100, 100), zero, 0, 4, 4, 1, 14));
    expectwall(1, 0, 0, "cylinder side");
    resethitstate();
    EXPECT_FALSE(ellipsecontact(&d, zero, makevec3(100, 100, 100), zero, 0, 4, 4, 1, 14));
    expectwall(1, 0, 0, "ellipse side");
}

TEST(ContactTests, CylinderAgainstATurnedBox)
{
    const vec3 zero = makevec3(0, 0, 0);
    // the box is turned by 90 degrees: its local x side faces world +y
    dynent d = bodyat(100, 107, 100);
    d.radius = 4;
    resethitstate();
    EXPECT_FALSE(cylinderboxcontact(&d, zero, makevec3(100, 100, 100), zero, 90, 4, 2, 1, 14));
    expectwall(0, 1, 0, "turned side");
    // a motion along the side does not run into it
    resethitstate();
    EXPECT_TRUE(cylinderboxcontact(&d, makevec3(1, 0, 0), makevec3(100, 100, 100), zero, 90, 4, 2, 1, 14));
    EXPECT_TRUE(hitinside);
    // the offset is taken in the box's turned frame: (3, 0) lies at world (0, 3)
    dynent e = bodyat(100, 110, 100);
    e.radius = 4;
    resethitstate();
    EXPECT_FALSE(cylinderboxcontact(&e, makevec3(0, -1, 0), makevec3(100, 100, 100), makevec3(3, 0, 0), 90, 4, 2, 1, 14));
    expectwall(0, 1, 0, "offset side");
}

TEST(ContactTests, EllipsesOnOneAxisBlockStaticallyWithAZeroWall)
{
    const vec3 zero = makevec3(0, 0, 0);
    dynent d = bodyat(100, 100, 100);
    hitwall = makevec3(5, 5, 5);
    EXPECT_FALSE(ellipsecontact(&d, zero, makevec3(100, 100, 100), zero, 0, 4.1f, 4.1f, 1, 14));
    expectwall(0, 0, 0, "same axis");
}

TEST(ContactTests, BodyVsBodyLowersTheOthersBottomByTheMargin)
{
    dynent o = bodyat(100, 100, 100);
    // d's top lies 0.1 below o's bottom
    dynent d = bodyat(100, 100, 100 - 14 - 1 - 0.1f);
    const vec3 up = makevec3(0, 0, 1);
    EXPECT_TRUE(bodyvsbody(&d, &o, up, 0));
    resethitstate();
    EXPECT_FALSE(bodyvsbody(&d, &o, up, 0.2f));
    expectwall(0, 0, -1, "bottom with margin");
}
