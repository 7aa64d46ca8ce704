// The vertex direction bytes, the texture tangent frame and the vertex store of collected world vertices.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/render/geometrycollection.h"
#include "engine/render/worldvertex.h"

TEST(PackedNormals, UnpackAndVertexBytes)
{
    float n[3];
    unpacknormalangles(0, n);
    EXPECT_EQ(n[0], 0);
    EXPECT_EQ(n[1], 0);
    EXPECT_EQ(n[2], 1);
    // the packed values come back as their directions, within a degree
    const float dirs[][3] = {{0, 0, 1}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {0.6f, 0, 0.8f}, {-0.48f, 0.64f, -0.6f}};
    for(const auto &d : dirs)
    {
        unpacknormalangles(packnormalangles(d), n);
        for(int k = 0; k < 3; k++)
            EXPECT_NEAR(n[k], d[k], 0.03f) << k;
    }
    // a component 0 is stored as 127, the default bytes are 128, 128, 255
    worldvertex v = {};
    float up[3] = {0, 0, 1};
    setvertexdirections(v, packnormalangles(up), 0, 2, true);
    EXPECT_EQ(v.norm[0], 127);
    EXPECT_EQ(v.norm[1], 127);
    EXPECT_EQ(v.norm[2], 255);
    // rotation 0 on a z face: tangent +x, bitangent +y
    EXPECT_EQ(v.tangent[0], 255);
    EXPECT_EQ(v.tangent[1], 127);
    EXPECT_EQ(v.tangent[2], 127);
    EXPECT_EQ(v.bitangent, 255);
    // rotation 5 flips the bitangent of a z face
    setvertexdirections(v, packnormalangles(up), 5, 2, true);
    EXPECT_EQ(v.bitangent, 0);
    setdefaultdirections(v);
    EXPECT_EQ(v.norm[0], 128);
    EXPECT_EQ(v.norm[1], 128);
    EXPECT_EQ(v.norm[2], 255);
    EXPECT_EQ(v.tangent[0], 255);
    EXPECT_EQ(v.tangent[1], 128);
    EXPECT_EQ(v.tangent[2], 128);
    EXPECT_EQ(v.bitangent, 255);
}

// The tangent frame that vertex tangents and bump lightmaps share: for any
// unit normal, s and t lie in the normal's plane, and a normal along the
// face axis keeps the texture's own axes.
TEST(TextureTangents, FrameLiesInThePlaneOfTheNormal)
{
    uint32_t seed = 7;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return float((seed >> 8) & 0xFFFF) / 32768.0f - 1.0f;
    };
    for(int rotation = 0; rotation < 6; rotation++)
        for(int axis = 0; axis < 3; axis++)
        {
            float s0[3], t0[3], s[3], t[3];
            textureaxes(rotation, axis, s0, t0);
            float n[3] = {0, 0, 0};
            n[axis] = 1;
            texturetangents(n, rotation, axis, s, t);
            for(int k = 0; k < 3; k++)
            {
                EXPECT_EQ(s[k], s0[k]) << rotation << axis;
                EXPECT_EQ(t[k], t0[k]) << rotation << axis;
            }
            EXPECT_EQ(s0[axis], 0);
            EXPECT_EQ(t0[axis], 0);
            for(int i = 0; i < 20; i++)
            {
                float m[3] = {next(), next(), next()};
                const float len = sqrtf(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
                if(len < 0.1f)
                    continue;
                for(float &c : m)
                    c /= len;
                texturetangents(m, rotation, axis, s, t);
                auto dot = [](const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
                EXPECT_NEAR(dot(s, m), 0, 1e-5f);
                EXPECT_NEAR(dot(t, m), 0, 1e-5f);
            }
        }
    // rotations outside 0..5 read as 0
    float a[3], b[3], c[3], d[3];
    textureaxes(9, 1, a, b);
    textureaxes(0, 1, c, d);
    for(int k = 0; k < 3; k++)
        EXPECT_EQ(a[k], c[k]);
}

static worldvertex vertexat(float x, float y, float z, int16_t lu = 0, int16_t lv = 0)
{
    worldvertex v = {};
    v.pos[0] = x;
    v.pos[1] = y;
    v.pos[2] = z;
    setdefaultdirections(v);
    v.lm[0] = lu;
    v.lm[1] = lv;
    return v;
}

TEST(VertexStore, SharesEqualVerticesAndKeepsLightmapsApart)
{
    resetgeometrycollection();
    int a = insertworldvertex(vertexat(1, 2, 3, 100, 200));
    EXPECT_EQ(a, 0);
    // another lightmap position stays apart
    int b = insertworldvertex(vertexat(1, 2, 3, 101, 200));
    EXPECT_EQ(b, 1);
    // lightmap (0, 0) merges into the latest equal vertex, which keeps its own
    EXPECT_EQ(insertworldvertex(vertexat(1, 2, 3)), b);
    EXPECT_EQ(regioncollection.vertices[b].lm[0], 101);
    EXPECT_EQ(insertworldvertex(vertexat(1, 2, 3, 100, 200)), a);
    // texture coordinates and directions take part
    worldvertex t = vertexat(1, 2, 3, 100, 200);
    t.tc[0] = 0.5f;
    EXPECT_EQ(insertworldvertex(t), 2);
    worldvertex d = vertexat(1, 2, 3, 100, 200);
    d.tangent[1] = 7;
    EXPECT_EQ(insertworldvertex(d), 3);
    // a new vertex with (0, 0) is stored as it is
    EXPECT_EQ(insertworldvertex(vertexat(4, 5, 6)), 4);
    // positions that compare equal are one position, whatever the zero's sign
    EXPECT_EQ(insertworldvertex(vertexat(0, 2, 3)), 5);
    EXPECT_EQ(insertworldvertex(vertexat(-0.0f, 2, 3)), 5);
    int32_t lo[3], hi[3];
    collectedgeometrybox(0, 0, 0, 16, lo, hi);
    EXPECT_EQ(std::vector<int32_t>(lo, lo + 3), (std::vector<int32_t>{0, 2, 3}));
    EXPECT_EQ(std::vector<int32_t>(hi, hi + 3), (std::vector<int32_t>{4, 5, 6}));
    resetgeometrycollection();
    // an empty store gives the empty box of the region
    collectedgeometrybox(16, 0, 0, 16, lo, hi);
    EXPECT_EQ(lo[0], 32);
    EXPECT_EQ(hi[0], 16);
    // after the reset the same vertex starts again at 0
    EXPECT_EQ(insertworldvertex(vertexat(4, 5, 6)), 0);
    resetgeometrycollection();
}

// The reset clears only the hash heads its vertices used: every head the
// store filled must be among them, or the next region's look-ups would
// follow chains into vertices it never stored.
TEST(VertexStore, AResetLeavesNoHashHeadBehind)
{
    resetgeometrycollection();
    for(int x = 0; x < 64; x++)
        for(int y = 0; y < 64; y++)
            insertworldvertex(vertexat(512 + x * 2.0f, 1024 - y * 0.125f, float(x ^ y)));
    resetgeometrycollection();
    int left = 0;
    for(int32_t head : regioncollection.heads)
        left += head != -1;
    EXPECT_EQ(left, 0);
    EXPECT_EQ(insertworldvertex(vertexat(514, 1024, 1)), 0);
    freegeometrycollection();
}

TEST(VertexStore, RefusesThe65536thVertex)
{
    resetgeometrycollection();
    for(int i = 0; i < MAXWORLDVERTICES; i++)
        ASSERT_EQ(insertworldvertex(vertexat(float(i % 256), float(i / 256), 0.25f)), i);
    EXPECT_EQ(insertworldvertex(vertexat(0.5f, 0.5f, 0.5f)), -1);
    EXPECT_EQ(regioncollection.vertices.count, MAXWORLDVERTICES);
    // equal vertices are still found when the store is full
    EXPECT_EQ(insertworldvertex(vertexat(3, 2, 0.25f)), 2 * 256 + 3);
    freegeometrycollection();
}
