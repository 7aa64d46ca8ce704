// Smoothed normals: the table built from the world's faces, the look-ups within the smoothing angle, and the row scan across a lightmap.
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/lighting/lighting.h"
#include "engine/lighting/lighting_local.h"
#include "engine/render/geometrycollection.h"
#include "engine/core/worktasks.h"
#include "engine/world/world.h"
#include "tests/support/worldgen.h"

namespace
{

void unit(float *v)
{
    float len = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for(int k = 0; k < 3; k++)
        v[k] /= len;
}

#define EXPECT_NORMAL(got, x, y, z)                                                           \
    do                                                                                        \
    {                                                                                         \
        float want_[3] = {float(x), float(y), float(z)};                                      \
        unit(want_);                                                                          \
        for(int k_ = 0; k_ < 3; k_++)                                                         \
            EXPECT_NEAR((got)[k_], want_[k_], 1e-5f) << "component " << k_;                    \
    } while(0)

// A solid floor cell at the origin and, beside it on +x, a ramp cell whose
// top falls from the shared edge at z 32 to z 12: (20, 0, 32) is its normal
// direction, 32 degrees off the vertical.
class SmoothNormals : public ::testing::Test
{
protected:
    const float shared[3] = {32, 0, 32};
    const float up[3] = {0, 0, 1};
    float ramp[3] = {20, 0, 32};

    void SetUp() override
    {
        resetworld(6);
        for(int i = 0; i < 8; i++)
            emptycube(&octreeroot[i]);
        solidcube(&octreeroot[0]);
        cube *r = &octreeroot[1];
        solidcube(r);
        const int low0[3] = {8, 0, 3}, low1[3] = {8, 8, 3};
        setcornerposition(r, 1, 0, 1, low0);
        setcornerposition(r, 1, 1, 1, low1);
        unit(ramp);
    }
    void TearDown() override
    {
        clearsmoothnormals();
        lerpangle = 44;
        resetworld(10);
    }
    void build(int angle)
    {
        clearsmoothnormals();
        lerpangle = angle;
        calcsmoothnormals(false, 1);
    }
};

} // namespace

TEST_F(SmoothNormals, FloorAndRampMeetWithinTheAngleOnly)
{
    build(44);
    float got[3];
    findsmoothnormal(shared, up, got);
    EXPECT_NORMAL(got, ramp[0], ramp[1], ramp[2] + 1);
    findsmoothnormal(shared, ramp, got);
    EXPECT_NORMAL(got, ramp[0], ramp[1], ramp[2] + 1);
    // the far corner of the ramp is touched by its own faces only
    const float far[3] = {64, 0, 12};
    findsmoothnormal(far, ramp, got);
    EXPECT_NORMAL(got, ramp[0], ramp[1], ramp[2]);

    build(20);
    findsmoothnormal(shared, up, got);
    EXPECT_NORMAL(got, 0, 0, 1);
    findsmoothnormal(shared, ramp, got);
    EXPECT_NORMAL(got, ramp[0], ramp[1], ramp[2]);
}

TEST_F(SmoothNormals, AnglesOfZeroAndAboveNinety)
{
    const float side[3] = {0, -1, 0};
    float got[3];
    // off: no table, the given normal comes back
    build(0);
    const float odd[3] = {0.6f, 0, 0.8f};
    findsmoothnormal(shared, odd, got);
    EXPECT_NORMAL(got, 0.6f, 0, 0.8f);
    // nothing is within 44 degrees of -y there (the -y sides lie on the
    // world's border and are not seen)
    build(44);
    findsmoothnormal(shared, side, got);
    EXPECT_NORMAL(got, 0, -1, 0);
    // above 90 degrees one counter of every axis takes part, so the floor's
    // +z counter joins the ramp although -y is square to both
    build(120);
    findsmoothnormal(shared, side, got);
    EXPECT_NORMAL(got, ramp[0], ramp[1], ramp[2] + 1);
    // a position no face touches gives the normal asked with
    const float nowhere[3] = {1, 2, 3};
    findsmoothnormal(nowhere, side, got);
    EXPECT_NORMAL(got, 0, -1, 0);
}

TEST_F(SmoothNormals, NormalsCancellingOutLeaveTheFacesOwn)
{
    const float p[3] = {5, 5, 5}, a[3] = {1, 0, 0}, b[3] = {-1, 0, 0};
    // lerpangle 180 takes everything in, but the sum is zero
    build(180);
    addvertexnormal(p, a);
    addvertexnormal(p, b);
    const float n[3] = {0, 0.6f, 0.8f};
    float got[3];
    findsmoothnormal(p, n, got);
    EXPECT_NORMAL(got, 0, 0.6f, 0.8f);
}

TEST_F(SmoothNormals, TJointVerticesTakeTheNormalAtTheirFractionAlongTheEdge)
{
    // the ramp's place becomes eight cells of 16: at x 32..48 the upper one
    // at y 0..16 is a ramp of the same slope, the one at 16..32 is flat, so
    // the floor's top edge at x 32 has the ramp's normal joining at y 0 only
    cube *r = &octreeroot[1];
    solidcube(r);
    ASSERT_TRUE(splitcube(r, false, false));
    const int low0[3] = {8, 0, 3}, low1[3] = {8, 8, 3};
    setcornerposition(&r->children[4], 1, 0, 1, low0);
    setcornerposition(&r->children[4], 1, 1, 1, low1);
    // t-joint records on that edge of the floor's top, at y 8 and y 16 (in
    // steps of an eighth along it)
    cube *floor = &octreeroot[0];
    defaultsurfaces(floor);
    int corners[4][3], edge = -1;
    facecorners(floor, 5, corners);
    for(int k = 0; k < 4; k++)
        if(corners[k][0] == 8 && corners[(k + 1) % 4][0] == 8)
            edge = k;
    ASSERT_GE(edge, 0);
    tjoints.count = 0;
    dynarrayadd(tjoints, tjointrecord{1, uint16_t(5 * 16 + edge), 64});
    dynarrayadd(tjoints, tjointrecord{-1, uint16_t(5 * 16 + edge), 128});
    floor->ext->tjointindex = 0;
    clearsmoothnormals();
    lerpangle = 44;
    gathersmoothnormals(true, 1);

    float atramp[3] = {ramp[0], ramp[1], ramp[2] + 1}, got[3];
    unit(atramp);
    const float edgestart[3] = {32, 0, 32}, edgeend[3] = {32, 32, 32}, quarter[3] = {32, 8, 32}, half[3] = {32, 16, 32};
    findsmoothnormal(edgestart, up, got);
    EXPECT_NORMAL(got, atramp[0], atramp[1], atramp[2]);
    findsmoothnormal(edgeend, up, got);
    EXPECT_NORMAL(got, 0, 0, 1);
    findsmoothnormal(quarter, up, got);
    EXPECT_NORMAL(got, 0.75f * atramp[0], 0.75f * atramp[1], 0.75f * atramp[2] + 0.25f);
    // the middle vertex has normals of its own, but the edge's come first
    findsmoothnormal(half, up, got);
    EXPECT_NORMAL(got, 0.5f * atramp[0], 0.5f * atramp[1], 0.5f * atramp[2] + 0.5f);
    // without t-joints the quarter point is no vertex at all
    clearsmoothnormals();
    gathersmoothnormals(false, 1);
    findsmoothnormal(quarter, ramp, got);
    EXPECT_NORMAL(got, ramp[0], ramp[1], ramp[2]);
    tjoints.count = 0;
}

TEST(LerpScan, ARepeatedFirstVertexScansAsWithoutIt)
{
    // a triangle whose normals change along u and v
    const float uvs[] = {0, 0, 8, 0, 0, 8, 0, 0};
    const float normals[] = {0, 0, 1, 1, 0, 1, 0, 1, 1, 0, 0, 1};
    lerpvertex closed[4], open[4];
    int nclosed = 4, nopen = 3;
    compactlerpverts(uvs, normals, closed, nclosed);
    compactlerpverts(uvs, normals, open, nopen);
    ASSERT_EQ(nclosed, 3);
    ASSERT_EQ(nopen, 3);
    lerpedge l1, r1, l2, r2;
    initlerpscan(0.5f, closed, nclosed, l1, r1);
    initlerpscan(0.5f, open, nopen, l2, r2);
    for(int row = 0; row < 7; row++)
    {
        float y = 0.5f + float(row), a[3], as[3], b[3], bs[3];
        lerpnormalrow(1.5f, y, closed, nclosed, l1, r1, a, as);
        lerpnormalrow(1.5f, y, open, nopen, l2, r2, b, bs);
        for(int k = 0; k < 3; k++)
        {
            EXPECT_FLOAT_EQ(a[k], b[k]) << row;
            EXPECT_FLOAT_EQ(as[k], bs[k]) << row;
        }
    }
    // consecutive repeats go too
    const float twice[] = {0, 0, 0, 0, 8, 0, 0, 8};
    const float same[] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    lerpvertex out[4];
    int n = 4;
    compactlerpverts(twice, same, out, n);
    EXPECT_EQ(n, 3);
}

TEST(LerpScan, NormalsFollowTheRowAndFewerThanTwoVerticesAreFlat)
{
    // a square 8 texels wide: normal (0,0,1) on the left, (1,0,1) on the right
    const float uvs[] = {0, 0, 8, 0, 8, 8, 0, 8};
    const float normals[] = {0, 0, 1, 1, 0, 1, 1, 0, 1, 0, 0, 1};
    lerpvertex v[4];
    int n = 4;
    compactlerpverts(uvs, normals, v, n);
    ASSERT_EQ(n, 4);
    for(auto &x : v)
        unit(x.normal);
    lerpedge l, r;
    initlerpscan(2.0f, v, n, l, r);
    float got[3], step[3];
    lerpnormalrow(4.0f, 2.0f, v, n, l, r, got, step);
    const float half = 0.5f * sqrtf(0.5f);
    EXPECT_NORMAL(got, half, 0, 0.5f + half);
    EXPECT_NEAR(step[0], sqrtf(0.5f) / 8, 1e-5f);

    for(int count : {0, 1})
    {
        lerpvertex one[1] = {{{0, 1, 0}, 3, 3}};
        initlerpscan(0, one, count, l, r);
        lerpnormalrow(3, 4, one, count, l, r, got, step);
        for(int k = 0; k < 3; k++)
        {
            EXPECT_EQ(got[k], count ? one[0].normal[k] : 0.0f) << count;
            EXPECT_EQ(step[k], 0.0f) << count;
        }
    }
}

namespace
{

// The smoothed normal, bit for bit, at every corner of every leaf face
// drawn and at quarters along their edges (where t-joints lie), for a few
// normals.
std::vector<uint32_t> smoothednormals()
{
    const float probes[][3] = {{0, 0, 1}, {0.6f, 0, 0.8f}, {-0.6f, 0.48f, 0.64f}};
    std::vector<uint32_t> out;
    for(const leafref &l : worldleaves())
    {
        if(isemptycube(l.cell))
            continue;
        for(int f = 0; f < 6; f++)
        {
            if(!exposedtris(l.cell, f, l.origin[0], l.origin[1], l.origin[2], l.size, MAT_ALPHA, MAT_ALPHA))
                continue;
            int corners[4][3];
            facecorners(l.cell, f, corners);
            for(int k = 0; k < 4; k++)
                for(int step = 0; step < 8; step += 2)
                {
                    float p[3];
                    for(int d = 0; d < 3; d++)
                    {
                        const float a = float(corners[k][d]), b = float(corners[(k + 1) % 4][d]);
                        p[d] = float(l.origin[d]) + (a + (b - a) * float(step) / 8.0f) * float(l.size) / 8.0f;
                    }
                    for(const float *n : probes)
                    {
                        float got[3];
                        findsmoothnormal(p, n, got);
                        uint32_t bits[3];
                        memcpy(bits, got, sizeof(bits));
                        out.insert(out.end(), bits, bits + 3);
                    }
                }
        }
    }
    return out;
}

} // namespace

namespace
{

// A generated terrain: bent and split faces, merged ones with their own
// polygons, t-joints, and positions shared across the threads' subtrees.
class SmoothNormalThreads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        generateterrain(7, 2, 7);
        mergeworldfaces();
        lerpangle = 44;
    }
    void TearDown() override
    {
        clearsmoothnormals();
        lightaborted = false;
        lightprogressdue = false;
        tjoints.count = 0;
        lerpangle = 44;
        resetworld(10);
    }
    uint64_t gathered(int threads)
    {
        clearsmoothnormals();
        calcsmoothnormals(true, threads);
        return smoothnormalsdigest();
    }
};

// Holds the workers of a batch begun beside the main thread until released.
struct heldbatch
{
    std::atomic<bool> released{false};
};

void holdtask(int, int, void *data)
{
    heldbatch &h = *(heldbatch *)data;
    while(!h.released)
        SDL_Delay(1);
}

} // namespace

// The table itself, its groups' order, lists and indexes, and the normals
// looked up in it come out of every thread count as out of one thread.
TEST_F(SmoothNormalThreads, EveryThreadCountGathersTheSameTable)
{
    const uint64_t single = gathered(1);
    const std::vector<uint32_t> looked = smoothednormals();
    EXPECT_GT(tjoints.count, 0);
    clearsmoothnormals();
    lerpangle = 0;
    const std::vector<uint32_t> unsmoothed = smoothednormals();
    ASSERT_EQ(looked.size(), unsmoothed.size());
    EXPECT_NE(looked, unsmoothed);
    lerpangle = 44;
    for(int threads : {2, 3, 8, 12})
    {
        EXPECT_EQ(gathered(threads), single) << threads << " threads";
        EXPECT_TRUE(smoothednormals() == looked) << threads << " threads";
    }
}

// With no workers to be had (a batch runs already) the main thread gathers
// the tasks itself, to the same table.
TEST_F(SmoothNormalThreads, WithoutWorkersTheMainThreadGathersTheSameTable)
{
    const uint64_t single = gathered(1);
    heldbatch held;
    ASSERT_TRUE(beginworktasks(2, 2, holdtask, &held));
    const uint64_t alone = gathered(4);
    held.released = true;
    endworktasks();
    EXPECT_EQ(alone, single);
}

// Escape stops the gathering at its first look, on one thread and on
// several, leaving the table empty; the next gathering is whole again.
TEST_F(SmoothNormalThreads, AStopGathersNothingAndTheNextGatheringIsWhole)
{
    const uint64_t single = gathered(1);
    clearsmoothnormals();
    const uint64_t empty = smoothnormalsdigest();
    ASSERT_NE(empty, single);
    for(int threads : {1, 4})
    {
        lightaborted = true;
        lightprogressdue = true;
        EXPECT_EQ(gathered(threads), empty) << threads << " threads";
        lightaborted = false;
        lightprogressdue = false;
        EXPECT_EQ(gathered(threads), single) << threads << " threads";
    }
}
