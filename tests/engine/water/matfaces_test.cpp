// Quads of waterfall, lava side and glass faces: corners, lowered and raised edges, texture coordinates and layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/physics/physics.h"
#include "engine/render/vertarray.h"
#include "engine/water/water.h"

namespace
{

std::vector<float> bufferfloats()
{
    std::vector<float> f(size_t(vertarraydata.count) / sizeof(float));
    memcpy(f.data(), vertarraydata.buf, f.size() * sizeof(float));
    return f;
}

materialquad face(int x, int y, int z, int r, int c, int orient, int ends)
{
    materialquad q = {};
    q.origin[0] = x;
    q.origin[1] = y;
    q.origin[2] = z;
    q.rsize = uint16_t(r);
    q.csize = uint16_t(c);
    q.orient = uint8_t(orient);
    q.material = MAT_WATER;
    q.ends = uint8_t(ends);
    return q;
}

class MaterialFaces : public ::testing::Test
{
protected:
    dynent camera;
    dynent *saved = nullptr;
    void SetUp() override
    {
        saved = camerabody;
        camerabody = &camera;
        vertarraydata.count = 0;
        liquidsideparams[0] = -1.1f;
        liquidsideparams[1] = 0;
        liquidsideparams[2] = liquidsideparams[3] = 1;
    }
    void TearDown() override
    {
        camerabody = saved;
        vertarraydata.count = 0;
    }
};

} // namespace

TEST_F(MaterialFaces, WaterfallCornersAndEnds)
{
    liquidsidequad(face(10, 20, 30, 8, 4, 0, 0), nullptr);
    std::vector<float> f = bufferfloats();
    ASSERT_EQ(f.size(), 4u * 5);
    const float want[4][3] = {{10.1f, 24, 38}, {10.1f, 24, 30}, {10.1f, 20, 30}, {10.1f, 20, 38}};
    for(int i = 0; i < 4; i++)
        for(int k = 0; k < 3; k++)
            EXPECT_FLOAT_EQ(f[size_t(i * 5 + k)], want[i][k]) << i << " " << k;
    vertarraydata.count = 0;

    // a fall into liquid reaches below, one from the surface follows it
    liquidsidequad(face(10, 20, 30, 8, 4, 0, MATENDS_BELOW | MATENDS_TOP), nullptr);
    f = bufferfloats();
    EXPECT_FLOAT_EQ(f[2], 36.9f);
    EXPECT_FLOAT_EQ(f[7], 28.5f);
    vertarraydata.count = 0;

    // the texture runs along the face and scrolls down with the scroll
    liquidsideparams[1] = 5;
    liquidsideparams[2] = 0.5f;
    liquidsideparams[3] = 0.25f;
    liquidsidequad(face(10, 20, 30, 8, 4, 0, 0), nullptr);
    f = bufferfloats();
    EXPECT_FLOAT_EQ(f[3], 0.5f * 24);
    EXPECT_FLOAT_EQ(f[4], 0.25f * (38 + 5));
    vertarraydata.count = 0;

    // y faces: height along csize, the texture along x
    liquidsidequad(face(10, 20, 30, 8, 4, 3, 0), nullptr);
    f = bufferfloats();
    const float want3[4][3] = {{10, 19.9f, 30}, {10, 19.9f, 34}, {18, 19.9f, 34}, {18, 19.9f, 30}};
    for(int i = 0; i < 4; i++)
        for(int k = 0; k < 3; k++)
            EXPECT_FLOAT_EQ(f[size_t(i * 5 + k)], want3[i][k]) << i << " " << k;
    vertarraydata.count = 0;

    // the underside draws nothing
    liquidsidequad(face(10, 20, 30, 8, 4, 4, 0), nullptr);
    EXPECT_EQ(vertarraydata.count, 0);
}

TEST_F(MaterialFaces, TheWavedTopEdgeMeetsTheSurfaceBorder)
{
    liquidsideparams[0] = 0.4f * liquidborderwave(MAT_WATER) - 1.1f;
    liquidsidequad(face(0, 0, 100, 16, 16, 1, MATENDS_TOP), nullptr);
    std::vector<float> f = bufferfloats();
    // the first corner is on the top edge
    EXPECT_EQ(f[2], 116 + 0.4f * liquidborderwave(MAT_WATER) - 1.1f);
}

TEST_F(MaterialFaces, GlassFacesLookUpTheMirroredView)
{
    camera.origin[0] = 3;
    camera.origin[1] = 4;
    camera.origin[2] = 100;
    materialquad q = face(0, 0, 64, 8, 16, 5, 0);
    q.material = MAT_GLASS;
    glassenvquad(q, nullptr);
    std::vector<float> f = bufferfloats();
    ASSERT_EQ(f.size(), 4u * 6);
    const float want[4][2] = {{0, 0}, {16, 0}, {16, 8}, {0, 8}};
    for(int i = 0; i < 4; i++)
    {
        EXPECT_FLOAT_EQ(f[size_t(i * 6)], want[i][0]);
        EXPECT_FLOAT_EQ(f[size_t(i * 6 + 1)], want[i][1]);
        EXPECT_FLOAT_EQ(f[size_t(i * 6 + 2)], 63.9f);
        EXPECT_FLOAT_EQ(f[size_t(i * 6 + 3)], want[i][0] - 3);
        EXPECT_FLOAT_EQ(f[size_t(i * 6 + 4)], want[i][1] - 4);
        EXPECT_FLOAT_EQ(f[size_t(i * 6 + 5)], 100 - 63.9f);
    }
    vertarraydata.count = 0;

    // with a normal: nine floats, the normal unchanged in every vertex; the
    // x component is the mirrored one on x faces
    q.orient = 0;
    glassenvquad(q, orientnormals[0]);
    f = bufferfloats();
    ASSERT_EQ(f.size(), 4u * 9);
    for(int i = 0; i < 4; i++)
    {
        EXPECT_FLOAT_EQ(f[size_t(i * 9 + 3)], -1);
        EXPECT_FLOAT_EQ(f[size_t(i * 9 + 6)], 3 - f[size_t(i * 9)]);
    }
    EXPECT_FLOAT_EQ(f[0], 0.1f);
    vertarraydata.count = 0;

    // a liquid side with a normal takes eight floats a vertex
    liquidsidequad(face(10, 20, 30, 8, 4, 2, 0), orientnormals[2]);
    EXPECT_EQ(vertarraydata.count, int(4 * 8 * sizeof(float)));
}
