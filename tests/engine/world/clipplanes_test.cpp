// Clip hulls of cells, the point test against them and the validity of deformed shapes.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/physics/physics.h"
#include "engine/world/world.h"
#include "engine/world/world_local.h"
#include "tests/support/worldgen.h"

class ClipPlanes : public ::testing::Test
{
protected:
    // lower half solid, upper half empty
    void SetUp() override { resetworld(10); }
};

static float planeat(const float *plane, const float *p)
{
    return plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3];
}

TEST_F(ClipPlanes, SolidCellIsItsBox)
{
    int32_t o[3], size;
    cube *c = findcube(64, 32, 16, 16, o, &size);
    c->vismask = 0x3F;
    cubehull h;
    cubeplanes(c, o[0], o[1], o[2], size, h, true);
    EXPECT_EQ(h.count, 0);
    EXPECT_EQ(h.flatfaces, 0x3F);
    const float centre[3] = {72, 40, 24};
    for(int k = 0; k < 3; k++)
    {
        EXPECT_EQ(h.centre[k], centre[k]);
        EXPECT_EQ(h.radius[k], 8.0f);
    }
    // hull corner order (1,1,0) (0,1,0) (0,1,1) (1,1,1) (1,0,1) (0,0,1) (0,0,0) (1,0,0)
    EXPECT_EQ(h.corners[0][0], 80.0f);
    EXPECT_EQ(h.corners[0][1], 48.0f);
    EXPECT_EQ(h.corners[0][2], 16.0f);
    EXPECT_EQ(h.corners[6][0], 64.0f);
    EXPECT_EQ(h.corners[6][1], 32.0f);
    EXPECT_EQ(h.corners[6][2], 16.0f);
    EXPECT_EQ(h.corners[3][2], 32.0f);
    // cells below size 8 place their corners in fractions
    cube *small = findcube(3, 3, 3, 2, o, &size);
    cubeplanes(small, o[0], o[1], o[2], size, h, true);
    EXPECT_EQ(h.corners[3][0], 4.0f);
    EXPECT_EQ(h.corners[6][0], 2.0f);
}

TEST_F(ClipPlanes, BentTopFaceGivesTwoPlanes)
{
    int32_t o[3], size;
    // the top cell of the solid half, air above; corner (1,1,1) lowered to 4
    cube *c = findcube(64, 64, mapsize / 2 - 16, 16, o, &size);
    c->edges[11] = 0x40;
    c->vismask = 0x3F;
    cubehull h;
    cubeplanes(c, o[0], o[1], o[2], size, h, true);
    ASSERT_EQ(h.count, 2);
    EXPECT_EQ(h.flatfaces, 0x1F);
    EXPECT_EQ(h.sides[0], 5);
    EXPECT_EQ(h.sides[1], 5);
    // through hull corners 4, 3, 2 and 4, 2, 5
    const int through[2][3] = {{4, 3, 2}, {4, 2, 5}};
    for(int p = 0; p < 2; p++)
    {
        const float *pl = h.planes[p];
        EXPECT_NEAR(sqrtf(pl[0] * pl[0] + pl[1] * pl[1] + pl[2] * pl[2]), 1.0f, 1e-5f);
        EXPECT_GT(pl[2], 0.0f); // pointing out of the cell, upwards
        for(int i = 0; i < 3; i++)
            EXPECT_NEAR(planeat(pl, h.corners[through[p][i]]), 0.0f, 1e-3f) << p << " " << i;
        for(int i = 0; i < 8; i++)
            EXPECT_LE(planeat(pl, h.corners[i]), 1e-3f);
    }
    // the box shrank to the cell's extent and every corner is inside
    for(int i = 0; i < 8; i++)
        EXPECT_TRUE(pointinclipplanes(h, h.corners[i])) << i;
    const float centre[3] = {72, 72, float(mapsize / 2 - 8)};
    EXPECT_TRUE(pointinclipplanes(h, centre));
    // above the lowered corner, inside the box but outside the cut
    const float cut[3] = {79.5f, 79.5f, float(mapsize / 2) - 0.5f};
    EXPECT_FALSE(pointinclipplanes(h, cut));

    // covered by solid above, the bent face makes no planes
    cube *above = findcube(64, 64, mapsize / 2, 16, o, &size);
    solidcube(above);
    findcube(64, 64, mapsize / 2 - 16, 16, o, &size);
    cubeplanes(c, o[0], o[1], o[2], size, h, true);
    EXPECT_EQ(h.count, 1); // only the inner triangle, which nothing can cover
    // noclip across hides nothing from collision
    above->material = MAT_NOCLIP;
    cubeplanes(c, o[0], o[1], o[2], size, h, true);
    EXPECT_EQ(h.count, 2);
}

TEST_F(ClipPlanes, VismaskClassChoosesThePath)
{
    int32_t o[3], size;
    cube *c = findcube(64, 64, mapsize / 2 - 16, 16, o, &size);
    cubehull h;
    // class 0 without collide: box and corners only
    c->edges[11] = 0x40;
    c->vismask = 0x3F;
    cubeplanes(c, o[0], o[1], o[2], size, h, false);
    EXPECT_EQ(h.count, 0);
    EXPECT_EQ(h.flatfaces, 0);
    // class 0x40: the faces of bits 0-5 only
    c->vismask = 0x40 | 0x20;
    cubeplanes(c, o[0], o[1], o[2], size, h, false);
    EXPECT_EQ(h.count, 2);
    EXPECT_EQ(h.flatfaces, 0);
    c->vismask = 0x40 | 0x01;
    cubeplanes(c, o[0], o[1], o[2], size, h, false);
    EXPECT_EQ(h.count, 0);
    EXPECT_EQ(h.flatfaces, 0x01);
    // class 0x80: every face that shows, whatever bits 0-5 say
    c->vismask = 0x80;
    cubeplanes(c, o[0], o[1], o[2], size, h, false);
    EXPECT_EQ(h.count, 2);
    // the flat sides are buried in solid neighbours and show nothing
    EXPECT_EQ(h.flatfaces, 0);
    solidcube(c);
    cubeplanes(c, o[0], o[1], o[2], size, h, false);
    EXPECT_EQ(h.count, 0);
    EXPECT_EQ(h.flatfaces, 0x20);
}

TEST_F(ClipPlanes, PointInClipPlanesBoundsAndSlack)
{
    cubehull h = {};
    for(int k = 0; k < 3; k++)
    {
        h.centre[k] = 10.0f;
        h.radius[k] = 2.0f;
    }
    // x + y <= 20 as a plane
    const float r = 1.0f / sqrtf(2.0f);
    h.planes[0][0] = r;
    h.planes[0][1] = r;
    h.planes[0][3] = -20.0f * r;
    h.count = 1;
    struct
    {
        float p[3];
        bool inside;
    } cases[] = {
        {{10, 10, 10}, true},
        {{8, 8, 8}, true},         // box bounds included
        {{12, 8, 12}, true},
        {{7.99f, 10, 10}, false},
        {{10, 10, 12.01f}, false},
        {{11, 9.0005f, 10}, true}, // within the slack of the plane
        {{11, 9.01f, 10}, false},
        {{12, 12, 10}, false},
    };
    for(const auto &t : cases)
        EXPECT_EQ(pointinclipplanes(h, t.p), t.inside) << t.p[0] << " " << t.p[1] << " " << t.p[2];
    // planes past count are not read
    h.planes[1][0] = 1.0f;
    h.planes[1][3] = -1.0f;
    const float p[3] = {10, 10, 10};
    EXPECT_TRUE(pointinclipplanes(h, p));
}

TEST_F(ClipPlanes, ZeroNormalPlaneHasADefinedOffset)
{
    const float a[3] = {1, 2, 3}, b[3] = {2, 4, 6}, c[3] = {3, 6, 9};
    float plane[4] = {NAN, NAN, NAN, NAN};
    planefrompoints(a, b, c, plane);
    for(int k = 0; k < 4; k++)
        EXPECT_EQ(plane[k], 0.0f) << k;
    // every point passes such a plane
    cubehull h = {};
    for(int k = 0; k < 3; k++)
        h.radius[k] = 100.0f;
    for(int k = 0; k < 4; k++)
        h.planes[0][k] = plane[k];
    h.count = 1;
    EXPECT_TRUE(pointinclipplanes(h, a));
    planefrompoints(a, a, a, plane);
    EXPECT_EQ(plane[3], 0.0f);
    // a proper triangle: unit normal out of its counter-clockwise side
    const float p1[3] = {0, 0, 5}, p2[3] = {4, 0, 5}, p3[3] = {0, 4, 5};
    planefrompoints(p1, p2, p3, plane);
    EXPECT_EQ(plane[2], 1.0f);
    EXPECT_EQ(plane[3], -5.0f);
}

static cube dented(int corner, int x, int y, int z, uint8_t vismask)
{
    cube c = {};
    solidcube(&c);
    const int pos[3] = {x, y, z};
    setcornerposition(&c, corner & 1, (corner >> 1) & 1, corner >> 2, pos);
    c.vismask = vismask;
    return c;
}

TEST_F(ClipPlanes, ShapeValidity)
{
    struct
    {
        const char *what;
        cube c;
        bool valid;
    } cases[] = {
        {"solid", dented(0, 0, 0, 0, 0x3F), true},
        {"corner raised", dented(0, 0, 0, 4, 0x3F), true},
        {"corner chamfered", dented(0, 2, 2, 2, 0x3F), true},
        {"low corner dented past its neighbours", dented(0, 4, 4, 4, 0x3F), false},
        {"high corner dented past its neighbours", dented(7, 4, 4, 4, 0x3F), false},
        {"high corner chamfered", dented(7, 6, 6, 6, 0x3F), true},
        {"dent on faces outside vismask", dented(0, 4, 4, 4, 0x2A), true},
        {"dent with one of its faces marked", dented(0, 4, 4, 4, 0x01), false},
        {"nothing marked", dented(7, 4, 4, 4, 0x00), true},
    };
    for(auto &t : cases)
        EXPECT_EQ(cubeshapevalid(&t.c), t.valid) << t.what;
}

TEST_F(ClipPlanes, ShapeValidityIgnoresTheWorld)
{
    // the test places the shape at the origin; whatever the world holds there
    // must not change the answer
    cube low = dented(0, 4, 4, 4, 0x3F), high = dented(7, 4, 4, 4, 0x3F);
    for(int fill = 0; fill < 3; fill++)
    {
        resetworld(10, fill == 0);
        if(fill == 2)
            for(int i = 0; i < 8; i++)
                emptycube(&octreeroot[i]);
        EXPECT_FALSE(cubeshapevalid(&low)) << fill;
        EXPECT_FALSE(cubeshapevalid(&high)) << fill;
    }
}
