// Face exposure: faces, triangles and material surfaces against leaves and subtrees across, and polygon clipping.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/world/world.h"
#include "tests/support/worldgen.h"

// A cell made (by splitting) at a place, remembering where it is.
struct placed
{
    cube *c;
    int32_t o[3];
    int32_t size;
};

static placed place(int x, int y, int z, int size)
{
    placed p;
    p.c = findcube(x, y, z, size, p.o, &p.size);
    return p;
}

static bool exposed(const placed &p, int orient, uint16_t vmat = 0, uint16_t nmat = 0, uint16_t matmask = MAT_ALPHA)
{
    return faceexposed(p.c, orient, p.o[0], p.o[1], p.o[2], p.size, vmat, nmat, matmask);
}

static int exposure(const placed &p, int orient)
{
    return faceexposure(p.c, orient, p.o[0], p.o[1], p.o[2], p.size);
}

static int tris(const placed &p, int orient, uint16_t nmat = MAT_ALPHA, uint16_t matmask = MAT_ALPHA)
{
    return exposedtris(p.c, orient, p.o[0], p.o[1], p.o[2], p.size, nmat, matmask);
}

class Exposure : public ::testing::Test
{
protected:
    // lower half solid, upper half empty
    void SetUp() override { resetworld(10); }
};

TEST_F(Exposure, WorldBorderHidesFlushFaces)
{
    placed t = place(0, 64, 64, 16);
    EXPECT_FALSE(exposed(t, 0));
    EXPECT_EQ(exposure(t, 0), 0);
    EXPECT_EQ(tris(t, 0), 0);
    // pushed inside its cell, the border face shows before any neighbour search
    for(int e = 0; e < 4; e++)
        t.c->edges[e] = 0x82;
    EXPECT_TRUE(exposed(t, 0));
    EXPECT_EQ(exposure(t, 0), 3);
    EXPECT_EQ(tris(t, 0), 3);
    // a pushed-in face shows whatever lies across, also a noclip cell's
    placed u = place(64, 64, 64, 16);
    for(int e = 4; e < 8; e++)
        u.c->edges[e] = 0x50;
    EXPECT_TRUE(exposed(u, 3));
    EXPECT_EQ(exposure(u, 3), 3);
    u.c->material = MAT_NOCLIP;
    EXPECT_EQ(exposure(u, 3), 1);
}

TEST_F(Exposure, LeafNeighbours)
{
    placed t = place(64, 64, 64, 16);
    placed n = place(80, 64, 64, 16);
    struct
    {
        const char *what;
        bool solid;
        uint16_t tmat, nmat;
        bool faceexp;
        int exposure, tris;
    } cases[] = {
        {"solid against solid", true, MAT_AIR, MAT_AIR, false, 0, 0},
        {"against empty", false, MAT_AIR, MAT_AIR, true, 3, 3},
        {"noclip against empty", false, MAT_NOCLIP, MAT_AIR, true, 1, 3},
        {"against alpha", true, MAT_AIR, MAT_ALPHA, true, 1, 3},
        // faceexposed leaves the tested cell's own material to its caller's nmat
        {"alpha against alpha", true, MAT_ALPHA, MAT_ALPHA, true, 0, 0},
        {"against noclip", true, MAT_AIR, MAT_NOCLIP, false, 2, 0},
        {"noclip against noclip", true, MAT_NOCLIP, MAT_NOCLIP, false, 0, 0},
        {"against alpha noclip", true, MAT_AIR, MAT_ALPHA | MAT_NOCLIP, true, 3, 3},
    };
    for(const auto &k : cases)
    {
        if(k.solid)
            solidcube(n.c);
        else
            emptycube(n.c);
        t.c->material = k.tmat;
        n.c->material = k.nmat;
        EXPECT_EQ(exposed(t, 1, 0, MAT_ALPHA, MAT_ALPHA), k.faceexp) << k.what;
        EXPECT_EQ(exposure(t, 1), k.exposure) << k.what;
        EXPECT_EQ(tris(t, 1), k.tris) << k.what;
    }
    // without an nmat an alpha cell hides like any solid one
    solidcube(n.c);
    n.c->material = MAT_ALPHA;
    t.c->material = MAT_AIR;
    EXPECT_FALSE(exposed(t, 1, 0, 0, MAT_ALPHA));
}

TEST_F(Exposure, ThreeCornersAcrossLeaveTheOtherDiagonal)
{
    placed t = place(64, 64, 64, 16);
    placed n = place(80, 64, 64, 16);
    // the x edge at y = 1, z = 1 starts at 4: the far x-low face keeps three
    // corners on the shared plane
    n.c->edges[3] = 0x84;
    EXPECT_EQ(tris(t, 1), 6);
    EXPECT_EQ(exposure(t, 1), 3);
    EXPECT_TRUE(exposed(t, 1));
    // the corner at y = 0, z = 0 instead: the other triangle of that split
    n.c->edges[3] = 0x80;
    n.c->edges[0] = 0x84;
    EXPECT_EQ(tris(t, 1), 5);
}

TEST_F(Exposure, DeformedLeafAcross)
{
    placed t = place(64, 64, 64, 16);
    placed n = place(80, 64, 64, 16);
    // t's face reaches only half way along y; n's full face covers it
    t.c->edges[6] = 0x40;
    t.c->edges[7] = 0x40; // y edges at x = 1 end at 4
    EXPECT_TRUE(faceonboundary(t.c, 1));
    EXPECT_FALSE(exposed(t, 1));
    EXPECT_EQ(exposure(t, 1), 0);
    EXPECT_EQ(tris(t, 1), 0);
    // now n's face reaches only half way: t's full face sticks out
    solidcube(t.c);
    n.c->edges[4] = 0x40;
    n.c->edges[5] = 0x40; // y edges at x = 0 end at 4
    EXPECT_TRUE(exposed(t, 1));
    EXPECT_EQ(exposure(t, 1), 3);
    EXPECT_EQ(tris(t, 1), 3);
    // n's face pushed off the plane hides nothing
    solidcube(n.c);
    for(int e = 0; e < 4; e++)
        n.c->edges[e] = 0x81;
    EXPECT_TRUE(exposed(t, 1));
    EXPECT_EQ(exposure(t, 1), 3);
    EXPECT_EQ(tris(t, 1), 3);
}

TEST_F(Exposure, SplitNeighbourCoverage)
{
    placed t = place(64, 64, 64, 16);
    placed n = place(80, 64, 64, 16);
    place(80, 64, 64, 8);
    ASSERT_NE(n.c->children, nullptr);
    cube *ch = n.c->children;
    // children touching t: x bit 0, i.e. 0 (y0 z0), 2 (y1 z0), 4 (y0 z1), 6 (y1 z1)
    EXPECT_FALSE(exposed(t, 1));
    EXPECT_EQ(exposure(t, 1), 0);
    EXPECT_EQ(tris(t, 1), 0);
    // one quarter solid, three empty
    emptycube(&ch[2]);
    emptycube(&ch[4]);
    emptycube(&ch[6]);
    EXPECT_TRUE(exposed(t, 1));
    EXPECT_EQ(exposure(t, 1), 3);
    EXPECT_EQ(tris(t, 1), 3);
    // the triangle of corners 0, 1, 2 (z above y) covered, the other not
    solidcube(&ch[4]);
    solidcube(&ch[6]);
    EXPECT_EQ(tris(t, 1), 2);
    solidcube(&ch[2]);
    emptycube(&ch[4]);
    EXPECT_EQ(tris(t, 1), 1);
    // the far children do not count
    solidcube(&ch[4]);
    for(int i = 1; i < 8; i += 2)
        emptycube(&ch[i]);
    EXPECT_FALSE(exposed(t, 1));
    // an alpha child hides nothing from drawing but still collides
    ch[2].material = MAT_ALPHA;
    EXPECT_TRUE(exposed(t, 1, 0, MAT_ALPHA, MAT_ALPHA));
    EXPECT_EQ(exposure(t, 1), 1);
    // the alpha child only touches the triangle of corners 0, 1, 2 at a point
    EXPECT_EQ(tris(t, 1), 2);
    // a noclip child collides not
    ch[2].material = MAT_NOCLIP;
    EXPECT_EQ(exposure(t, 1), 2);
    t.c->material = MAT_NOCLIP;
    EXPECT_EQ(exposure(t, 1), 0);
}

TEST_F(Exposure, SmallFaceAgainstLargerLeaf)
{
    // a small cell beside a big leaf: the leaf covers it, or not when empty
    placed t = place(mapsize / 2 - 4, 8, 8, 4);
    EXPECT_FALSE(exposed(t, 1));
    EXPECT_EQ(exposure(t, 1), 0);
    placed up = place(8, 8, mapsize / 2 - 4, 4);
    EXPECT_TRUE(exposed(up, 5));
    EXPECT_EQ(exposure(up, 5), 3);
    EXPECT_EQ(tris(up, 5), 3);
    // a deformed big leaf: the small face is covered where the polygon is
    cube &big = octreeroot[1];
    big.edges[4] = big.edges[5] = 0x40; // its x-low face ends at y = 4/8 of 512
    placed low = place(mapsize / 2 - 4, 8, 8, 4);
    EXPECT_FALSE(exposed(low, 1));
    placed high = place(mapsize / 2 - 4, 400, 8, 4);
    EXPECT_TRUE(exposed(high, 1));
    EXPECT_EQ(exposure(high, 1), 3);
}

TEST_F(Exposure, MaterialSurfaces)
{
    // water in the empty upper half, next to water, glass, lava and air
    placed w = place(64, 64, 600, 16);
    placed n = place(80, 64, 600, 16);
    placed above = place(64, 64, 616, 16);
    w.c->material = MAT_WATER;
    struct
    {
        uint16_t across;
        bool watershows;
    } cases[] = {{MAT_WATER, false}, {MAT_GLASS, false}, {MAT_AIR, true}, {MAT_LAVA, true}, {MAT_WATER | MAT_DEATH, false}};
    for(const auto &k : cases)
    {
        n.c->material = k.across;
        EXPECT_EQ(exposed(w, 1, MAT_WATER, 0, MATF_VOLUME), k.watershows) << k.across;
    }
    EXPECT_TRUE(exposed(w, 5, MAT_WATER, 0, MATF_VOLUME));
    above.c->material = MAT_WATER;
    EXPECT_FALSE(exposed(w, 5, MAT_WATER, 0, MATF_VOLUME));
    // lava is hidden by glass too, glass by glass only
    n.c->material = MAT_GLASS;
    w.c->material = MAT_LAVA;
    EXPECT_FALSE(exposed(w, 1, MAT_LAVA, 0, MATF_VOLUME));
    w.c->material = MAT_GLASS;
    n.c->material = MAT_WATER;
    EXPECT_TRUE(exposed(w, 1, MAT_GLASS, 0, MATF_VOLUME));
    // the cell's own full side hides a surface on it
    placed sub = place(64, 64, 496, 16);
    EXPECT_FALSE(exposed(sub, 0, MAT_WATER, 0, MATF_VOLUME));
    // a side that is not full leaves it to what lies across (air here)
    sub.c->edges[11] = 0x40;
    EXPECT_TRUE(exposed(sub, 5, MAT_WATER, 0, MATF_VOLUME));
}

typedef std::vector<std::pair<int, int>> pointlist;

// The clipped points, sorted: callers use only the points, never their order.
static pointlist clipped(const facepoint *poly, int n, int c, int r, int size)
{
    facepoint out[MAXCLIPPOINTS];
    int count = clippolygontosquare(poly, n, c, r, size, out);
    pointlist got;
    for(int i = 0; i < count; i++)
        got.push_back({out[i].u, out[i].v});
    std::sort(got.begin(), got.end());
    return got;
}

TEST_F(Exposure, ClipPolygonToSquare)
{
    // touching along one side only: the square's two corners on that side
    const facepoint right[4] = {{32, 0}, {32, 32}, {64, 32}, {64, 0}};
    EXPECT_EQ(clipped(right, 4, 0, 0, 4), (pointlist{{32, 0}, {32, 32}}));
    // containing the square: exactly its corners
    const facepoint big[4] = {{0, 0}, {0, 64}, {64, 64}, {64, 0}};
    EXPECT_EQ(clipped(big, 4, 2, 2, 2), (pointlist{{16, 16}, {16, 32}, {32, 16}, {32, 32}}));
    // the diamond against the square at (0, 0) of size 4
    const facepoint diamond[4] = {{32, 64}, {64, 32}, {32, 0}, {0, 32}};
    EXPECT_EQ(clipped(diamond, 4, 0, 0, 4), (pointlist{{0, 32}, {32, 0}, {32, 32}}));
    // crossings: a triangle poking into the square from outside
    const facepoint poke[3] = {{-16, 24}, {16, 16}, {-16, 8}};
    EXPECT_EQ(clipped(poke, 3, 0, 0, 4), (pointlist{{0, 12}, {0, 20}, {16, 16}}));
    // nothing, and far away
    EXPECT_TRUE(clipped(big, 0, 0, 0, 4).empty());
    EXPECT_TRUE(clipped(big, 4, 100, 100, 4).empty());
    // the whole frame of a 4096 block
    const facepoint wide[3] = {{0, 0}, {32768, 32768}, {32768, 0}};
    facepoint out[MAXCLIPPOINTS];
    int n = clippolygontosquare(wide, 3, 2048, 0, 2048, out);
    EXPECT_GE(n, 3);
    for(int i = 0; i < n; i++)
    {
        EXPECT_GE(out[i].u, 16384);
        EXPECT_LE(out[i].u, 32768);
        EXPECT_LE(out[i].v, out[i].u);
    }
}

TEST_F(Exposure, ExposureMatchesBetweenCellsOfEverySize)
{
    // the same solid-against-air face at every cell size, up to 4096
    resetworld(13);
    for(int size = 4096; size >= 1; size /= 2)
    {
        placed t = place(mapsize / 2 - size, 0, 0, size);
        placed n = place(mapsize / 2, 0, 0, size);
        emptycube(n.c);
        EXPECT_TRUE(exposed(t, 1)) << size;
        EXPECT_EQ(exposure(t, 1), 3) << size;
        EXPECT_EQ(tris(t, 1), 3) << size;
        solidcube(n.c);
        n.c->edges[0] = 0x84; // one corner off the shared plane
        EXPECT_TRUE(exposed(t, 1)) << size;
        EXPECT_EQ(tris(t, 1), 5) << size;
        solidcube(n.c);
        EXPECT_FALSE(exposed(t, 1)) << size;
    }
}
