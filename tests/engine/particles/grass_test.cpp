// Grass blades on hand-made grassy triangles: their colour setting, reach, taper, rows anchored to the world, shared row offsets, the sway and the order of groups.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

#include "engine/core/clock.h"
#include "engine/particles/grass.h"
#include "engine/particles/particles.h"
#include "engine/render/geometrycollection.h"
#include "engine/render/render.h"
#include "engine/script/assign.h"

namespace
{

// A flat upward triangle (or quad with four corners) at height z.
grasstriangle flatgrass(const float (*corners)[2], int count, float z)
{
    grasstriangle g;
    memset((void *)&g, 0, sizeof(g));
    for(int i = 0; i < 4; i++)
    {
        const int c = i < count ? i : count - 1;
        g.corners[i][0] = corners[c][0];
        g.corners[i][1] = corners[c][1];
        g.corners[i][2] = z;
    }
    g.cornercount = float(count);
    g.normal[2] = 1;
    g.planeoffset = -z;
    for(int i = 0; i < count; i++)
        for(int k = 0; k < 3; k++)
            g.centre[k] += g.corners[i][k] / float(count);
    for(int i = 0; i < count; i++)
    {
        const float dx = g.corners[i][0] - g.centre[0], dy = g.corners[i][1] - g.centre[1];
        g.radius = fmaxf(g.radius, sqrtf(dx * dx + dy * dy));
    }
    g.lowz = g.highz = z;
    g.lmsplane[0] = 1.0f / 1024;
    g.lmtplane[1] = 1.0f / 1024;
    return g;
}

// A big square around the origin, counter-clockwise seen from above.
grasstriangle groundsquare(float half)
{
    const float c[4][2] = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};
    return flatgrass(c, 4, 0);
}

class Grass : public ::testing::Test
{
protected:
    const float cam[3] = {0.3f, 0.7f, 2};

    void SetUp() override
    {
        grassverts.count = 0;
        grassgroups.count = 0;
        grassdist = 256;
        grasstaper = 0.2f;
        grassstep = 2;
        grassheight = 4;
        grassanimmillis = 3000;
        grassanimscale = 0.03f;
        grassscale = 2;
        grassalpha = 1;
        setivarbyname("grasscolour", 0x40C020, true, false);
        gamemillis = 1234;
    }

    void build(const grasstriangle &g, const float *at)
    {
        preparegrassframe(at);
        buildgrasstriangle(g, at, 7, 64, 32, 9);
    }

    // Distance of a quad's row ahead of the camera: its bottom points lie on
    // the row, so the horizontal distance from the camera along the wedge
    // middle is the same for both; here simply the mean horizontal distance
    // of the row's bottom midpoint.
    static float rowradius(int quad, const float *at)
    {
        const grassvertex &a = grassverts[4 * quad + 2], &b = grassverts[4 * quad + 3];
        const float mx = 0.5f * (a.pos[0] + b.pos[0]) - at[0], my = 0.5f * (a.pos[1] + b.pos[1]) - at[1];
        return sqrtf(mx * mx + my * my);
    }
};

TEST_F(Grass, ColourZeroBecomesWhite)
{
    setivarbyname("grasscolour", 0, true, false);
    EXPECT_EQ(grasscolour, 0xFFFFFF);
    EXPECT_EQ(grassrgb[0], 255);
    EXPECT_EQ(grassrgb[1], 255);
    EXPECT_EQ(grassrgb[2], 255);
    setivarbyname("grasscolour", 0x123456, true, false);
    EXPECT_EQ(grassrgb[0], 0x12);
    EXPECT_EQ(grassrgb[2], 0x56);
}

TEST_F(Grass, BladesFillTheGroundAroundTheCameraAndStopAtTheDistance)
{
    grasstriangle g = groundsquare(400);
    build(g, cam);
    ASSERT_EQ(grassgroups.count, 1);
    const grassgroup &group = grassgroups[0];
    EXPECT_EQ(group.tex, 7u);
    EXPECT_EQ(group.lmtex, 9u);
    EXPECT_EQ(group.first, 0);
    ASSERT_EQ(grassverts.count, 4 * group.quads);
    ASSERT_GT(group.quads, 8 * 100);
    for(int q = 0; q < group.quads; q++)
    {
        const grassvertex *v = &grassverts[4 * q];
        // tops above bottoms, the bottoms on the ground, all within reach
        EXPECT_FLOAT_EQ(v[2].pos[2], 0);
        EXPECT_FLOAT_EQ(v[3].pos[2], 0);
        EXPECT_FLOAT_EQ(v[0].pos[2] - v[3].pos[2], v[1].pos[2] - v[2].pos[2]);
        EXPECT_LE(rowradius(q, cam), float(grassdist) / cosf(float(M_PI) / 8) + 0.01f);
        EXPECT_EQ(v[0].colour[0], 0x40);
        EXPECT_EQ(v[2].colour[1], 0xC0);
        EXPECT_FLOAT_EQ(v[2].v, 1);
        EXPECT_FLOAT_EQ(v[1].v, 0);
        // the lightmap coordinates of the bottom point
        EXPECT_FLOAT_EQ(v[1].lmu, v[2].pos[0] / 1024);
        EXPECT_FLOAT_EQ(v[0].lmv, v[3].pos[1] / 1024);
    }
}

TEST_F(Grass, FullNearTheCameraHalfAtSixTenthsOfTheDistance)
{
    // rows at whole multiples of 2 from a camera at the origin: 50 and 150 are rows
    grassdist = 250;
    const float origin[3] = {0, 0, 2};
    build(groundsquare(400), origin);
    ASSERT_EQ(grassgroups.count, 1);
    int nearfull = 0, half = 0;
    for(int q = 0; q < grassgroups[0].quads; q++)
    {
        const grassvertex *v = &grassverts[4 * q];
        const float height = v[1].pos[2] - v[2].pos[2];
        // the row's distance along its wedge: project on the eight middles
        float best = 0;
        for(int i = 0; i < 8; i++)
        {
            const double a = 2 * M_PI * (i + 0.5) / 8;
            const float d = float(-sin(a)) * v[2].pos[0] + float(cos(a)) * v[2].pos[1];
            const float e = float(-sin(a)) * v[3].pos[0] + float(cos(a)) * v[3].pos[1];
            if(fabsf(d - e) < 1e-3f && d > best)
                best = d;
        }
        if(best <= 50.001f)
        {
            EXPECT_FLOAT_EQ(height, 4) << "row " << best;
            EXPECT_EQ(v[0].colour[3], 255);
            nearfull++;
        }
        else if(fabsf(best - 150) < 0.01f)
        {
            EXPECT_NEAR(height, 2, 1e-4f);
            EXPECT_EQ(v[0].colour[3], 127);
            half++;
        }
        EXPECT_LE(best, 250.01f);
    }
    EXPECT_GT(nearfull, 8 * 20);
    EXPECT_GT(half, 0);
}

TEST_F(Grass, FarTrianglesFacesLookingDownAndWithoutTheSwayAreSafe)
{
    // 300 away with radius 40: nothing within the default 256
    const float far[3][2] = {{300 - 20, -34}, {300 + 40, 0}, {300 - 20, 34}};
    build(flatgrass(far, 3, 0), cam);
    EXPECT_EQ(grassgroups.count, 0);
    EXPECT_EQ(grassverts.count, 0);

    const float nearby[3][2] = {{10, -10}, {40, 0}, {10, 10}};
    grasstriangle down = flatgrass(nearby, 3, 0);
    down.normal[2] = -1;
    build(down, cam);
    EXPECT_EQ(grassverts.count, 0);
    down.normal[2] = 0;
    down.normal[0] = 1;
    build(down, cam);
    EXPECT_EQ(grassverts.count, 0);

    // no period: no sway and no NaN
    grassanimmillis = 0;
    gamemillis = 4321;
    build(flatgrass(nearby, 3, 0), cam);
    ASSERT_GT(grassverts.count, 0);
    for(float w : grasswaves)
        EXPECT_EQ(w, 0);
    for(int i = 0; i < grassverts.count; i++)
    {
        EXPECT_TRUE(std::isfinite(grassverts[i].u));
        EXPECT_TRUE(std::isfinite(grassverts[i].pos[2]));
    }
}

TEST_F(Grass, RowsThirtyTwoApartShareTheirOffsetAndWave)
{
    // a thin strip straight ahead along +y, on the edge between wedges 0 and 7
    const float origin[3] = {0, 0, 2};
    const float strip[4][2] = {{-1, 0}, {1, 0}, {1, 200}, {-1, 200}};
    build(flatgrass(strip, 4, 0), origin);
    ASSERT_GT(grassverts.count, 0);
    // per row of each wedge: the top's shift over the bottom, and the
    // bottom's u less its position across the row (which leaves the row's
    // texture offset)
    std::map<std::tuple<int, int>, std::pair<float, float>> rows;
    for(int q = 0; q < grassverts.count / 4; q++)
    {
        const grassvertex *v = &grassverts[4 * q];
        const float shift = v[1].u - v[2].u;
        // wedge by the side the strip point lies on; its row along that wedge
        const int wedge = v[2].pos[0] + v[3].pos[0] < 0 ? 0 : 7;
        const double a = 2 * M_PI * (wedge + 0.5) / 8;
        const float d = float(-sin(a)) * v[2].pos[0] + float(cos(a)) * v[2].pos[1];
        const int k = int(lroundf(d / grassstep));
        const float dirx = float(-sin(a)), diry = float(cos(a));
        const float ts = float(32 * grassscale) / float(grassheight * 64);
        const float across = (diry * v[2].pos[0] - dirx * v[2].pos[1]) * ts;
        rows[{wedge, k}] = {shift, v[2].u + across};
    }
    int compared = 0;
    for(const auto &[key, value] : rows)
    {
        auto later = rows.find({std::get<0>(key), std::get<1>(key) + 32});
        if(later == rows.end())
            continue;
        EXPECT_NEAR(value.first, later->second.first, 1e-5f) << "row " << std::get<1>(key);
        EXPECT_NEAR(value.second, later->second.second, 1e-3f) << "row " << std::get<1>(key);
        compared++;
    }
    EXPECT_GT(compared, 10);
}

TEST_F(Grass, BladesStayPutWhileTheCameraMovesLessThanAStep)
{
    // a small patch well inside wedge 0, about 100 along its middle (-0.38, 0.92)
    const float patch[3][2] = {{-46, 84}, {-30, 84}, {-38, 102}};
    const grasstriangle g = flatgrass(patch, 3, 0);
    auto bottoms = [&](const float *at) {
        grassverts.count = 0;
        grassgroups.count = 0;
        build(g, at);
        std::set<std::tuple<float, float>> points;
        for(int q = 0; q < grassverts.count / 4; q++)
            for(int c = 2; c < 4; c++)
                points.insert({grassverts[4 * q + c].pos[0], grassverts[4 * q + c].pos[1]});
        return points;
    };
    const float a[3] = {0.1f, 0.2f, 2}, b[3] = {0.9f, 0.6f, 3};
    const auto first = bottoms(a), second = bottoms(b);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, second);
}

TEST_F(Grass, GroupsAreSortedFarthestFirst)
{
    const float nearpatch[3][2] = {{-5, 20}, {5, 20}, {0, 30}};
    const float farpatch[3][2] = {{-5, 120}, {5, 120}, {0, 130}};
    const float midpatch[3][2] = {{-5, 60}, {5, 60}, {0, 70}};
    const grasstriangle tris[3] = {flatgrass(nearpatch, 3, 0), flatgrass(farpatch, 3, 0), flatgrass(midpatch, 3, 0)};
    preparegrassframe(cam);
    for(const grasstriangle &g : tris)
        buildgrasstriangle(g, cam, 1, 16, 16, 2);
    ASSERT_EQ(grassgroups.count, 3);
    sortgrassgroups();
    EXPECT_EQ(grassgroups[0].tri, &tris[1]);
    EXPECT_EQ(grassgroups[1].tri, &tris[2]);
    EXPECT_EQ(grassgroups[2].tri, &tris[0]);
    // each group still names its own vertices
    for(const grassgroup &gg : grassgroups)
        for(int i = gg.first; i < gg.first + 4 * gg.quads; i++)
        {
            const float dx = grassverts[i].pos[0] - gg.tri->centre[0], dy = grassverts[i].pos[1] - gg.tri->centre[1];
            EXPECT_LE(sqrtf(dx * dx + dy * dy), gg.tri->radius + 0.01f);
        }
}

TEST_F(Grass, DebugSettingBuildsButDrawsNothing)
{
    build(groundsquare(50), cam);
    ASSERT_GT(grassgroups.count, 0);
    grass = 1;
    dbggrass = 1;
    const int before = extravertcount;
    drawgrass();
    EXPECT_EQ(extravertcount, before);
    EXPECT_GT(grassgroups.count, 0);
    dbggrass = 0;
    grass = 0;
}

} // namespace
