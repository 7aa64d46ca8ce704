// Tests of the view frustum and the visible vertex arrays: classes against a brute-force corner test, the fog tie, distance buckets and their order, PVS-hidden arrays, the unculled list and reflected frustums.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/physics/physics.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/render/vertexarray.h"
#include "engine/render/visibility.h"
#include "engine/world/world.h"
#include "tests/support/vatree.h"

namespace
{

// The arrays a test made, freed at its end; the camera at a chosen point.
class VisibilityTest : public testing::Test
{
protected:
    dynent camera;
    dynent *savedcamera = camerabody;
    int32_t savedmapsize = mapsize;
    vatree tree;

    void SetUp() override
    {
        camerabody = &camera;
        placecamera(0, 0, 0);
        mapsize = 1024;
        vapvstest = nullptr;
    }
    void TearDown() override
    {
        camerabody = savedcamera;
        mapsize = savedmapsize;
        vapvstest = pvsboxoccluded;
    }
    void placecamera(float x, float y, float z)
    {
        camera.origin[0] = x;
        camera.origin[1] = y;
        camera.origin[2] = z;
    }
    vertexarray *makeva(vertexarray *parent, int x, int y, int z, int size, int batches = 1)
    {
        return tree.add(parent, x, y, z, size, batches);
    }
};

// Planes 1-4 that nothing near the origin leaves, and plane 5 facing +y at
// distance 0; the fog at `fogdist`.
void setopenfrustum(float fogdist)
{
    for(int i = 0; i < 4; i++)
        frustum.planes[i] = {{0, 0, 1}, 1e6f};
    frustum.planes[4] = {{0, 1, 0}, 0};
    frustum.fogdist = fogdist;
    calcfrustumoffsets();
}

// A view whose frustum computes to the open frustum above with the fog at
// fogdist: planes 1-4 have no normal (every distance 1), plane 5 is y.
void setopenview(int fogdist)
{
    memset(view.mvpmatrix, 0, sizeof(view.mvpmatrix));
    view.mvpmatrix[1 * 4 + 2] = 1;
    view.mvpmatrix[3 * 4 + 2] = -1;
    view.mvpmatrix[15] = 1;
    fog = fogdist;
}

std::vector<vertexarray *> visiblelist()
{
    std::vector<vertexarray *> list;
    for(vertexarray *va = visibleva; va; va = va->next)
        list.push_back(va);
    return list;
}

// The class of a cube from its eight corners, in double precision; -1 when
// a corner lies so close to a plane or the fog that float sums may differ.
int cornerclass(const int32_t *o, int s)
{
    double lo[5], hi[5];
    bool tie = false;
    for(int i = 0; i < 5; i++)
    {
        lo[i] = 1e300;
        hi[i] = -1e300;
        const frustumplane &p = frustum.planes[i];
        for(int c = 0; c < 8; c++)
        {
            const double x = o[0] + (c & 1 ? s : 0), y = o[1] + (c & 2 ? s : 0), z = o[2] + (c & 4 ? s : 0);
            const double d = double(p.n[0]) * x + double(p.n[1]) * y + double(p.n[2]) * z + double(p.d);
            lo[i] = fmin(lo[i], d);
            hi[i] = fmax(hi[i], d);
        }
        const double fog = double(frustum.fogdist);
        if(fabs(lo[i]) < 0.05 || fabs(hi[i]) < 0.05 || (i == 4 && (fabs(lo[i] - fog) < 0.05 || fabs(hi[i] - fog) < 0.05)))
            tie = true;
    }
    if(tie)
        return -1;
    for(int i = 0; i < 5; i++)
        if(hi[i] < 0)
            return VFC_OUTSIDE;
    if(lo[4] > frustum.fogdist)
        return VFC_FOGGED;
    if(hi[4] > frustum.fogdist)
        return VFC_CROSSING;
    for(int i = 0; i < 5; i++)
        if(lo[i] < 0)
            return VFC_CROSSING;
    return VFC_INSIDE;
}

TEST_F(VisibilityTest, CubeClassesEqualTheCornerTestOnRandomCubes)
{
    std::mt19937 random(211);
    std::uniform_real_distribution<float> unit(-1, 1);
    std::uniform_int_distribution<int> coordinate(-600, 600), size(1, 400);
    int compared = 0, counts[4] = {};
    for(int frame = 0; frame < 50; frame++)
    {
        for(frustumplane &p : frustum.planes)
        {
            float n[3] = {unit(random), unit(random), unit(random)};
            const float l = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            p = {{n[0] / l, n[1] / l, n[2] / l}, unit(random) * 500 + 300};
        }
        frustum.fogdist = 200 + 600 * (unit(random) + 1);
        calcfrustumoffsets();
        for(int n = 0; n < 400; n++)
        {
            const int32_t o[3] = {coordinate(random), coordinate(random), coordinate(random)};
            const int s = size(random);
            const int expected = cornerclass(o, s);
            if(expected < 0)
                continue;
            ASSERT_EQ(cubevisibility(o, s), expected) << frame << " " << n;
            counts[expected]++;
            compared++;
        }
    }
    EXPECT_GT(compared, 15000);
    for(int c = 0; c < 4; c++)
        EXPECT_GT(counts[c], 50) << "class " << c << " was hardly tried";
}

TEST_F(VisibilityTest, FogTieAndSphereClasses)
{
    setopenfrustum(100);
    // the nearest corner exactly at the fog distance: crossing, not fogged
    const int32_t atfog[3] = {0, 100, 0}, beyond[3] = {0, 101, 0}, near[3] = {0, 10, 0}, behind[3] = {0, -30, 0};
    EXPECT_EQ(cubevisibility(atfog, 10), VFC_CROSSING);
    EXPECT_EQ(cubevisibility(beyond, 10), VFC_FOGGED);
    EXPECT_EQ(cubevisibility(near, 10), VFC_INSIDE);
    EXPECT_EQ(cubevisibility(behind, 10), VFC_OUTSIDE);
    EXPECT_EQ(cubevisibility(behind, 30), VFC_CROSSING);

    const struct
    {
        vec3 centre;
        float radius;
        int cls;
        bool culled;
    } spheres[] = {
        {{0, 50, 0}, 10, VFC_INSIDE, false},   {{0, 5, 0}, 10, VFC_CROSSING, false}, {{0, -20, 0}, 10, VFC_OUTSIDE, true},
        {{0, 95, 0}, 10, VFC_CROSSING, false}, {{0, 111, 0}, 10, VFC_FOGGED, true},  {{0, 110, 0}, 10, VFC_CROSSING, false},
    };
    for(const auto &s : spheres)
    {
        EXPECT_EQ(spherevisibility(s.radius, s.centre), s.cls) << s.centre.y;
        EXPECT_EQ(sphereculled(s.radius, s.centre), s.culled) << s.centre.y;
    }
}

TEST_F(VisibilityTest, BucketsByDistanceKeepOrderOfEqualDistances)
{
    placecamera(5, 5, 5);
    vertexarray *far = makeva(nullptr, 0, 1008, 0, 8);        // 1003 from the camera: bucket 62
    vertexarray *farther = makeva(nullptr, 0, 1013, 0, 8);    // 1008 = 63/64 of mapsize: bucket 63
    vertexarray *farthest = makeva(nullptr, 0, 4000, 0, 8);   // beyond: bucket 63
    vertexarray *around = makeva(nullptr, 0, 0, 0, 16);       // the camera is inside: 0
    vertexarray *first = makeva(nullptr, 0, 105, 0, 8);       // 100 away
    vertexarray *second = makeva(nullptr, 0, 105, 0, 4);      // also 100 away, classified later
    vertexarray *between = makeva(nullptr, 0, 205, 0, 8);     // 200
    setopenview(1000000);
    findvisiblevas(true);
    EXPECT_EQ(farthest->next, nullptr);
    const std::vector<vertexarray *> expected = {around, first, second, between, far, farther, farthest};
    EXPECT_EQ(visiblelist(), expected);
    EXPECT_EQ(around->distance, 0);
    EXPECT_EQ(first->distance, 100);
    EXPECT_EQ(farther->distance, 1008);
    EXPECT_EQ(vaboxdistance(around, makevec3(5, 5, 5)), 0);
    EXPECT_FLOAT_EQ(vaboxdistance(first, makevec3(-3, 101, 4)), 5.0f);
    // the next frame sorts again from empty buckets
    findvisiblevas(true);
    EXPECT_EQ(visiblelist(), expected);
    fog = 4000;
}

// Many arrays found in a shuffled order, many at one distance: the list is
// the found order sorted stably by bucket and distance.
TEST_F(VisibilityTest, ManyArraysInABucketAreSortedStablyByDistance)
{
    placecamera(5, 5, 5);
    std::mt19937 rng(20261231);
    std::vector<vertexarray *> found;
    for(int i = 0; i < 600; i++)
    {
        // rows 8 apart across the first buckets, four arrays to a row
        const int row = int(rng() % 60);
        found.push_back(makeva(nullptr, int(rng() % 4) * 8, 13 + row * 8, 0, 8));
    }
    setopenview(1000000);
    findvisiblevas(true);
    std::vector<vertexarray *> expected = found;
    const auto bucketof = [](const vertexarray *va) { return std::min(va->distance * VISIBLEBUCKETS / 1024, VISIBLEBUCKETS - 1); };
    std::stable_sort(expected.begin(), expected.end(), [&](const vertexarray *a, const vertexarray *b) {
        return bucketof(a) != bucketof(b) ? bucketof(a) < bucketof(b) : a->distance < b->distance;
    });
    EXPECT_EQ(visiblelist(), expected);
    fog = 4000;
}

TEST_F(VisibilityTest, SubtreesOutsideOrHiddenArePrunedAndReset)
{
    setopenview(1000000);
    vertexarray *root = makeva(nullptr, 0, 0, 0, 64, 0);
    vertexarray *hidden = makeva(root, 0, 0, 0, 32, 3);
    vertexarray *underhidden = makeva(hidden, 0, 0, 0, 16);
    vertexarray *open = makeva(root, 32, 32, 0, 32, 0);
    vertexarray *outside = makeva(nullptr, 0, -200, 0, 64);
    vertexarray *underoutside = makeva(outside, 0, -200, 0, 32);
    static vertexarray *hideme = nullptr;
    hideme = hidden;
    vapvstest = [](const int32_t *o, const int32_t *s) { return o[0] == hideme->origin[0] && o[1] == hideme->origin[1] && s[0] == hideme->size; };
    underhidden->frustumclass = 3;
    underhidden->occlusionstate = 7;
    underoutside->frustumclass = 1;
    // last frame everything was visible, with queries and states the pass set
    for(vertexarray *va : {root, hidden, open})
    {
        va->frustumclass = VFC_INSIDE;
        va->occlusionstate = 5;
        va->query = (occlusionquery *)va;
    }
    findvisiblevas(true);
    EXPECT_EQ(visiblelist(), (std::vector<vertexarray *>{root, open}));
    EXPECT_EQ(hidden->frustumclass, VFC_INSIDE + VFC_PVSHIDDEN);
    EXPECT_EQ(outside->frustumclass, VFC_OUTSIDE);
    // below a pruned array classes go stale
    EXPECT_EQ(underhidden->frustumclass, 3);
    EXPECT_EQ(underoutside->frustumclass, 1);
    // visible last time too: their queries stay
    EXPECT_EQ(root->query, (occlusionquery *)root);
    EXPECT_EQ(root->occlusionstate, 5);

    // the next frame the PVS shows it again: treated as previously outside
    hideme = open;
    findvisiblevas(true);
    EXPECT_EQ(visiblelist(), (std::vector<vertexarray *>{root, hidden, underhidden}));
    EXPECT_EQ(hidden->frustumclass, VFC_INSIDE);
    EXPECT_EQ(hidden->query, nullptr);
    EXPECT_EQ(hidden->occlusionstate, 0) << "it has batches";
    EXPECT_EQ(open->frustumclass, VFC_INSIDE + VFC_PVSHIDDEN);
    EXPECT_EQ(open->query, (occlusionquery *)open);
    // its child was under a hidden parent: previously outside as well
    EXPECT_EQ(underhidden->query, nullptr);
    EXPECT_EQ(underhidden->occlusionstate, 0);
    // hidden while crossing the fog: class 1 + 4
    fog = 20;
    hideme = hidden;
    findvisiblevas(true);
    EXPECT_EQ(hidden->frustumclass, VFC_CROSSING + VFC_PVSHIDDEN);
    fog = 1000000;
    hideme = open;
    hidden->occlusionstate = 9;
    hidden->query = (occlusionquery *)hidden;
    findvisiblevas(true);
    EXPECT_EQ(hidden->frustumclass, VFC_INSIDE);
    EXPECT_EQ(hidden->query, nullptr);
    EXPECT_EQ(hidden->occlusionstate, 0);
    fog = 4000;
}

TEST_F(VisibilityTest, UnculledListsEveryArrayInReverse)
{
    vertexarray *a = makeva(nullptr, 0, 0, 0, 64, 2);
    vertexarray *b = makeva(a, 0, 0, 0, 32, 0);
    vertexarray *c = makeva(nullptr, 5000, 5000, 5000, 64, 1);
    c->frustumclass = VFC_OUTSIDE;
    c->query = (occlusionquery *)c;
    findvisiblevas(false);
    EXPECT_EQ(visiblelist(), (std::vector<vertexarray *>{c, b, a}));
    for(vertexarray *va : {a, b, c})
    {
        EXPECT_EQ(va->frustumclass, VFC_INSIDE);
        EXPECT_EQ(va->distance, 0);
        EXPECT_EQ(va->query, nullptr);
    }
    EXPECT_EQ(a->occlusionstate, 0);
    EXPECT_EQ(b->occlusionstate, 1);
    EXPECT_FALSE(sphereculled(1, makevec3(1e5f, -1e5f, 3e5f)));
    EXPECT_EQ(spherevisibility(1, makevec3(-4e5f, 0, 0)), VFC_CROSSING);
    const int32_t far[3] = {-900000, 900000, 0};
    EXPECT_EQ(cubevisibility(far, 4096), VFC_INSIDE);
}

// A perspective view from the origin along +y, as the frame builds it.
void setforwardview(float fovy)
{
    const float f = 1 / tanf(fovy / 2 * 0.017453292f), n = 0.54f, far = 2048;
    // projection x view base (world x mirrored, z up, looking along +y)
    float proj[16] = {f, 0, 0, 0, 0, f, 0, 0, 0, 0, (far + n) / (n - far), -1, 0, 0, 2 * far * n / (n - far), 0};
    const float base[16] = {-1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    for(int c = 0; c < 4; c++)
        for(int r = 0; r < 4; r++)
        {
            float sum = 0;
            for(int k = 0; k < 4; k++)
                sum += proj[k * 4 + r] * base[c * 4 + k];
            view.mvpmatrix[c * 4 + r] = sum;
        }
}

TEST_F(VisibilityTest, ViewFrustumOfAPerspectiveAndItsReflection)
{
    setforwardview(90);
    computeviewfrustum(-1, makevec3(-1, -1, 0), makevec3(1, 1, 0));
    EXPECT_EQ(spherevisibility(1, makevec3(0, 100, 0)), VFC_INSIDE);
    EXPECT_EQ(spherevisibility(1, makevec3(0, -100, 0)), VFC_OUTSIDE);
    EXPECT_EQ(spherevisibility(1, makevec3(150, 100, 0)), VFC_OUTSIDE);
    EXPECT_EQ(spherevisibility(1, makevec3(0, 100, 150)), VFC_OUTSIDE);
    EXPECT_EQ(spherevisibility(1, makevec3(0, float(fog) + 50, 0)), VFC_FOGGED);
    // each plane has a unit normal, and the near plane faces forward
    for(const frustumplane &p : frustum.planes)
        EXPECT_NEAR(p.n[0] * p.n[0] + p.n[1] * p.n[1] + p.n[2] * p.n[2], 1, 1e-5);
    EXPECT_NEAR(frustum.planes[4].n[1], 1, 1e-5);
    // a sub-rectangle: the right half of the screen sees world -x (mirrored)
    computeviewfrustum(-1, makevec3(0, -1, 0), makevec3(1, 1, 0));
    EXPECT_EQ(spherevisibility(1, makevec3(-50, 100, 0)), VFC_INSIDE);
    EXPECT_EQ(spherevisibility(1, makevec3(50, 100, 0)), VFC_OUTSIDE);

    computeviewfrustum(-1, makevec3(-1, -1, 0), makevec3(1, 1, 0));
    savefrustum();
    viewfrustum plain = frustum;
    computeviewfrustum(0, makevec3(-1, -1, 0), makevec3(1, 1, 0));
    for(int i = 0; i < 5; i++)
    {
        EXPECT_EQ(frustum.planes[i].n[2], -plain.planes[i].n[2]);
        EXPECT_EQ(frustum.planes[i].n[0], plain.planes[i].n[0]);
        EXPECT_EQ(frustum.planes[i].d, plain.planes[i].d);
    }
    // a reflection at height 10 classes a point as the plain view classes
    // its mirror image
    const vec3 points[] = {{0, 100, 60}, {0, 100, -30}, {20, 50, 90}, {0, 300, 200}, {-40, 80, 10}};
    int classes[5];
    for(int i = 0; i < 5; i++)
        classes[i] = spherevisibility(2, makevec3(points[i].x, points[i].y, 20 - points[i].z));
    computeviewfrustum(10, makevec3(-1, -1, 0), makevec3(1, 1, 0));
    for(int i = 0; i < 5; i++)
        EXPECT_EQ(spherevisibility(2, points[i]), classes[i]) << i;
    restorefrustum();
    for(int i = 0; i < 5; i++)
    {
        EXPECT_EQ(frustum.planes[i].n[2], plain.planes[i].n[2]);
        EXPECT_EQ(frustum.pos[i], plain.pos[i]);
        EXPECT_EQ(frustum.neg[i], plain.neg[i]);
    }
}

} // namespace
