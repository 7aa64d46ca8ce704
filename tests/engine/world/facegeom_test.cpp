// Face geometry: corners, boundary polygons, flatness, area, degeneracy and convexity of cell faces.
#include <gtest/gtest.h>

#include <vector>

#include "engine/world/world.h"

static cube solid()
{
    cube c = {};
    solidcube(&c);
    return c;
}

static std::vector<std::pair<int, int>> polygonof(const cube &c, int orient, int x, int y, int z, int size)
{
    const int origin[3] = {x, y, z};
    facepoint pts[4];
    int n = facepolygon(&c, orient, origin, size, nullptr, pts);
    std::vector<std::pair<int, int>> out;
    for(int i = 0; i < n; i++)
        out.push_back({pts[i].u, pts[i].v});
    return out;
}

typedef std::vector<std::pair<int, int>> points;

TEST(FaceGeometry, SolidCellFaces)
{
    cube c = solid();
    const points want[6] = {
        {{64, 0}, {0, 0}, {0, 64}, {64, 64}},
        {{64, 64}, {64, 0}, {0, 0}, {0, 64}},
        {{64, 0}, {0, 0}, {0, 64}, {64, 64}},
        {{0, 0}, {0, 64}, {64, 64}, {64, 0}},
        {{0, 64}, {64, 64}, {64, 0}, {0, 0}},
        {{0, 0}, {0, 64}, {64, 64}, {64, 0}}};
    for(int o = 0; o < 6; o++)
    {
        EXPECT_TRUE(faceisflat(&c, o)) << o;
        EXPECT_TRUE(faceonboundary(&c, o)) << o;
        EXPECT_FALSE(facemissesboundary(&c, o)) << o;
        EXPECT_TRUE(facehasarea(&c, o)) << o;
        EXPECT_FALSE(facedegenerate(&c, o)) << o;
        EXPECT_EQ(packfaceedges(&c, o), 0x80808080u) << o;
        EXPECT_EQ(facetwist(&c, o), 0) << o;
        EXPECT_EQ(polygonof(c, o, 0, 0, 0, 8), want[o]) << o;
        int q[4][3];
        facecorners(&c, o, q);
        for(int i = 0; i < 4; i++)
            for(int k = 0; k < 3; k++)
                EXPECT_EQ(q[i][k], facecornertable[o][i][k]);
        // counter-clockwise seen from outside: the normal points out
        int a[3], b[3];
        for(int k = 0; k < 3; k++)
        {
            a[k] = q[1][k] - q[0][k];
            b[k] = q[2][k] - q[0][k];
        }
        int n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        int out = n[o >> 1] * ((o & 1) ? 1 : -1);
        EXPECT_GT(out, 0) << o;
    }
}

TEST(FaceGeometry, PolygonPlacesTheFaceInItsPlane)
{
    cube c = solid();
    // u on C (z for an x face), v on R (y): origin times 8 plus position times size
    EXPECT_EQ(polygonof(c, 1, 4, 5, 6, 2), (points{{64, 56}, {64, 40}, {48, 40}, {48, 56}}));
    // corners handed in are used instead of the cell's
    const int origin[3] = {0, 0, 0};
    facepoint pts[4];
    cube empty = {};
    EXPECT_EQ(facepolygon(&empty, 1, origin, 8, facecornertable[1], pts), 4);
    EXPECT_EQ(pts[0].u, 64);
    EXPECT_EQ(facepolygon(&empty, 1, origin, 8, nullptr, pts), 0);
}

TEST(FaceGeometry, PolygonKeepsOnlyCornersOnThePlane)
{
    // +x face pushed fully inside
    cube in = solid();
    for(int e = 0; e < 4; e++)
        in.edges[e] = 0x70;
    EXPECT_TRUE(polygonof(in, 1, 0, 0, 0, 8).empty());
    EXPECT_TRUE(facemissesboundary(&in, 1));
    EXPECT_FALSE(faceonboundary(&in, 1));
    EXPECT_FALSE(facemissesboundary(&in, 0));

    // two corners left on the plane (those at z = 1)
    cube two = solid();
    two.edges[0] = two.edges[1] = 0x70;
    EXPECT_EQ(polygonof(two, 1, 0, 0, 0, 8), (points{{64, 64}, {64, 0}}));
    EXPECT_FALSE(facemissesboundary(&two, 1));
    // ... and those two made to coincide (both at y = 8)
    two.edges[7] = 0x88;
    EXPECT_TRUE(polygonof(two, 1, 0, 0, 0, 8).empty());

    // one corner on the plane
    cube one = solid();
    one.edges[0] = one.edges[1] = one.edges[2] = 0x70;
    EXPECT_TRUE(polygonof(one, 1, 0, 0, 0, 8).empty());

    // the low face too: the test is nibble 0 there
    cube low = solid();
    for(int e = 0; e < 4; e++)
        low.edges[e] = 0x83;
    EXPECT_TRUE(facemissesboundary(&low, 0));
    EXPECT_TRUE(polygonof(low, 0, 0, 0, 0, 8).empty());
    low.edges[2] = 0x80;
    EXPECT_FALSE(facemissesboundary(&low, 0));
}

TEST(FaceGeometry, FlatAreaAndDegenerate)
{
    // -z face squeezed to a line along R (x): both x perimeter edges at z = 0
    // have zero length
    cube line = solid();
    line.edges[0] = line.edges[1] = 0x44;
    EXPECT_TRUE(faceisflat(&line, 4));
    EXPECT_FALSE(facehasarea(&line, 4));
    EXPECT_TRUE(facedegenerate(&line, 4));
    EXPECT_TRUE(facehasarea(&line, 5));
    EXPECT_FALSE(facedegenerate(&line, 5));

    // squeezed along C (y edges 4 and 6 at z = 0)
    cube col = solid();
    col.edges[4] = col.edges[6] = 0x33;
    EXPECT_FALSE(facehasarea(&col, 4));

    // a flat face pushed in stays flat; a bent one is not flat but has area
    cube pushed = solid();
    for(int e = 8; e < 12; e++)
        pushed.edges[e] = 0x60;
    EXPECT_TRUE(faceisflat(&pushed, 5));
    EXPECT_FALSE(faceonboundary(&pushed, 5));
    pushed.edges[11] = 0x40;
    EXPECT_FALSE(faceisflat(&pushed, 5));
    EXPECT_TRUE(facehasarea(&pushed, 5));
    EXPECT_FALSE(facedegenerate(&pushed, 5));
    EXPECT_TRUE(faceisflat(&pushed, 4));

    // packed perimeter edges, entry 0 in the low byte
    cube p = solid();
    p.edges[8] = 0x11;
    p.edges[10] = 0x22;
    p.edges[4] = 0x33;
    p.edges[5] = 0x44;
    EXPECT_EQ(packfaceedges(&p, 0), 0x22114433u);
}

TEST(FaceGeometry, TwistOfABentTopFace)
{
    // corner (1,1,1) lowered to z = 4: the top face splits along corners 1, 3
    cube c = solid();
    c.edges[11] = 0x40;
    EXPECT_LT(facetwist(&c, 5), 0);
    EXPECT_EQ(facetwist(&c, 1), 0);
    // corner (1,0,1) lowered instead: the other diagonal
    cube d = solid();
    d.edges[9] = 0x40;
    EXPECT_GT(facetwist(&d, 5), 0);
}

TEST(FaceGeometry, QuadConvexityAndItsClass)
{
    struct
    {
        int q[4][3];
        int value; // 0, or the sign wanted
        int cls;   // class after the call, starting from -1
    } cases[] = {
        // corners 0, 2, 3 collinear, corner 1 off the line: only q0 q1 q2
        {{{0, 0, 0}, {8, 0, 0}, {8, 8, 0}, {4, 4, 0}}, 0, 1},
        // q0, q1, q2 collinear, q3 off: only q0 q2 q3
        {{{0, 0, 0}, {4, 4, 0}, {8, 8, 0}, {0, 8, 0}}, 0, 2},
        // a plain coplanar square: class untouched
        {{{0, 0, 0}, {8, 0, 0}, {8, 8, 0}, {0, 8, 0}}, 0, -1},
        // everything on one line: untouched
        {{{0, 0, 0}, {2, 2, 0}, {4, 4, 0}, {6, 6, 0}}, 0, -1},
        // bent: non-zero, untouched
        {{{0, 0, 8}, {8, 0, 8}, {8, 8, 4}, {0, 8, 8}}, -1, -1},
        {{{0, 0, 8}, {8, 0, 8}, {8, 8, 8}, {0, 8, 4}}, 1, -1},
    };
    for(const auto &t : cases)
    {
        int cls = -1;
        int v = quadconvexityclass(t.q[0], t.q[1], t.q[2], t.q[3], cls);
        EXPECT_EQ(v, quadconvexity(t.q[0], t.q[1], t.q[2], t.q[3]));
        if(t.value == 0)
            EXPECT_EQ(v, 0);
        else
            EXPECT_EQ(v > 0, t.value > 0);
        EXPECT_EQ(cls, t.cls);
    }
    // large coordinates keep their sign instead of wrapping
    const int a[3] = {0, 0, 0}, b[3] = {60000, 0, 0}, c[3] = {0, 60000, 0}, d[3] = {0, 0, 60000};
    EXPECT_EQ(quadconvexity(a, b, c, d), INT32_MIN);
    const int e[3] = {0, 0, -60000};
    EXPECT_EQ(quadconvexity(a, b, c, e), INT32_MAX);
}

static facevertex vert(int x, int y, int z)
{
    facevertex v = {uint16_t(x), uint16_t(y), uint16_t(z), 0, 0, 0};
    return v;
}

TEST(FaceGeometry, VertexQuadConvexityBySize)
{
    const facevertex quad[4] = {vert(0, 0, 0), vert(2047, 0, 0), vert(0, 2048, 0), vert(0, 0, 7)};
    EXPECT_EQ(vertquadconvexity(quad, 3, 16), 0);
    // small cells: exact
    EXPECT_EQ(vertquadconvexity(quad, 4, 255), 2047 * 2048 * 7);
    // from 256: the normal loses its low 10 bits
    EXPECT_EQ(vertquadconvexity(quad, 4, 256), ((2047 * 2048) >> 10) * 7);
    EXPECT_EQ(vertquadconvexity(quad, 4, 8191), ((2047 * 2048) >> 10) * 7);
    // from 8192: the edges do before the product
    EXPECT_EQ(vertquadconvexity(quad, 4, 8192), (2047 >> 10) * (2048 >> 10) * 7);
    // measured towards q3, the opposite of quadconvexity
    const int q0[3] = {0, 0, 0}, q1[3] = {2047, 0, 0}, q2[3] = {0, 2048, 0}, q3[3] = {0, 0, 7};
    EXPECT_LT(quadconvexity(q0, q1, q2, q3), 0);
    // a full-size face of a 4096 cell does not wrap
    const facevertex big[4] = {vert(0, 0, 32768), vert(32768, 0, 32768), vert(0, 32768, 32768), vert(0, 0, 0)};
    EXPECT_LT(vertquadconvexity(big, 4, 4096), 0);
    const facevertex bigup[4] = {vert(0, 0, 0), vert(32768, 0, 0), vert(0, 32768, 0), vert(0, 0, 32768)};
    EXPECT_GT(vertquadconvexity(bigup, 4, 4096), 0);
}

TEST(FaceGeometry, InsidePolygonTest)
{
    const facepoint square[4] = {{0, 0}, {0, 64}, {64, 64}, {64, 0}};
    struct
    {
        facepoint k;
        bool inside;
    } cases[] = {
        {{32, 32}, true}, {{0, 10}, true}, {{64, 64}, true}, {{0, 0}, true},
        {{-1, 10}, false}, {{65, 10}, false}, {{10, 65}, false}, {{10, -1}, false}};
    for(const auto &t : cases)
        EXPECT_EQ(pointinfacepolygon(square, 4, t.k), t.inside) << t.k.u << "," << t.k.v;
    // the frame of a 4096 cell (32768 eighths) without overflow
    const facepoint huge[4] = {{0, 0}, {0, 32768}, {32768, 32768}, {32768, 0}};
    EXPECT_TRUE(pointinfacepolygon(huge, 4, {32768, 0}));
    EXPECT_TRUE(pointinfacepolygon(huge, 4, {16384, 16384}));
    EXPECT_FALSE(pointinfacepolygon(huge, 4, {32769, 16384}));
    const facepoint diamond[4] = {{0, 32768}, {32768, 65536}, {65536, 32768}, {32768, 0}};
    EXPECT_TRUE(pointinfacepolygon(diamond, 4, {32768, 32768}));
    EXPECT_FALSE(pointinfacepolygon(diamond, 4, {0, 0}));
    EXPECT_FALSE(pointinfacepolygon(diamond, 4, {65536, 65536}));
}
