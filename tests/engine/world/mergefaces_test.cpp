// Merged faces: joining coplanar faces, trimming, storing, clearing, the rectangle merge and grid levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/clock.h"
#include "engine/lighting/lighting.h"
#include "engine/world/world.h"
#include "engine/world/world_local.h"
#include "tests/support/progresscapture.h"
#include "tests/support/vertexarrays.h"
#include "tests/support/worldgen.h"

typedef std::tuple<int, int, int> vertexpos;

class MergeFaces : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetworld(10);
        for(int i = 0; i < 8; i++)
            emptycube(&octreeroot[i]);
        maxmerge = 6;
        minface = 4;
        captureprogress();
    }
    void TearDown() override
    {
        maxmerge = 6;
        minface = 4;
        releaseprogress();
    }
    // a solid leaf with default surfaces, split out of the world
    cube *solidleaf(int x, int y, int z, int size, bool surfaces = true)
    {
        int32_t o[3], s;
        cube *c = findcube(x, y, z, size, o, &s);
        EXPECT_EQ(s, size);
        solidcube(c);
        if(surfaces)
            defaultsurfaces(c);
        return c;
    }
    static std::vector<vertexpos> polygonof(const cube *c, int orient)
    {
        std::vector<vertexpos> out;
        if(!c->ext)
            return out;
        const facesurface &s = c->ext->surfaces[orient];
        const facevertex *v = cubeextravertices(c->ext) + s.verts;
        for(int i = 0; i < (s.numverts & 0x0F); i++)
            out.push_back(vertexpos(v[i].x, v[i].y, v[i].z));
        return out;
    }
    static std::set<vertexpos> asset(const std::vector<vertexpos> &v) { return std::set<vertexpos>(v.begin(), v.end()); }
    static bool surfaceis(const cube *c, int orient, uint8_t l0, uint8_t l1, uint8_t verts, uint8_t count)
    {
        if(!c->ext)
            return false;
        const facesurface &s = c->ext->surfaces[orient];
        return s.lmid[0] == l0 && s.lmid[1] == l1 && s.verts == verts && s.numverts == count;
    }
    static bool absorbed(const cube *c, int orient) { return (c->merged & (1 << orient)) && surfaceis(c, orient, 0, 0, 0, 0x20); }
    static bool holdspolygon(const cube *c, int orient, int n)
    {
        return (c->merged & (1 << orient)) && c->ext && c->ext->surfaces[orient].lmid[0] == 2 &&
               c->ext->surfaces[orient].numverts == (n | 0x20);
    }
};

// The rectangle of top-face vertices (z in eighths) over [x0, x1] x [y0, y1] units.
static std::set<vertexpos> toprectangle(int x0, int x1, int y0, int y1, int z)
{
    return {vertexpos(x0 * 8, y0 * 8, z * 8), vertexpos(x1 * 8, y0 * 8, z * 8), vertexpos(x1 * 8, y1 * 8, z * 8), vertexpos(x0 * 8, y1 * 8, z * 8)};
}

TEST_F(MergeFaces, TwoNeighboursJoinIntoOneRectangle)
{
    cube *a = solidleaf(64, 64, 64, 8), *b = solidleaf(72, 64, 64, 8);
    mergeworldfaces();
    // a runs the shared edge from its smaller to its larger endpoint
    EXPECT_TRUE(holdspolygon(a, 5, 4));
    EXPECT_EQ(asset(polygonof(a, 5)), toprectangle(64, 80, 64, 72, 72));
    EXPECT_TRUE(absorbed(b, 5));
    // the walk ran once over every block and showed it
    ASSERT_FALSE(progresscalls().empty());
    EXPECT_EQ(progresscalls()[0].caption, "merging faces...");
    EXPECT_FLOAT_EQ(progresscalls()[0].fraction, 1.0f / float(allocatedblocks));

    // the low-x side of a and the high-x side of b are each alone on their plane
    EXPECT_EQ(a->merged & 1, 0);
    EXPECT_EQ(b->merged & 2, 0);
    EXPECT_TRUE(surfaceis(a, 0, 2, 0, 0, 0x20));
}

TEST_F(MergeFaces, AbsorbedFaceWithoutExtensionKeepsNoSurface)
{
    cube *a = solidleaf(64, 64, 64, 8), *b = solidleaf(72, 64, 64, 8, false);
    // only the top faces share a texture, so b holds no polygon of its own
    for(int o = 0; o < 5; o++)
        b->texture[o] = 2;
    mergeworldfaces();
    EXPECT_TRUE(holdspolygon(a, 5, 4));
    EXPECT_EQ(b->ext, nullptr);
    EXPECT_TRUE(b->merged & (1 << 5));
}

TEST_F(MergeFaces, SquaresAndRowsJoinCornersDoNot)
{
    struct layout
    {
        const char *name;
        std::vector<std::pair<int, int>> cells; // x, y of 8-unit leaves at z 64
        int holders;                            // faces holding a polygon
        int points;                             // of the first holder, 0 for any
    };
    const layout layouts[] = {
        {"2 x 2 square", {{64, 64}, {72, 64}, {64, 72}, {72, 72}}, 1, 4},
        {"three in a row", {{64, 64}, {72, 64}, {80, 64}}, 1, 4},
        {"touching at a corner", {{64, 64}, {72, 72}}, 0, 0},
        {"L", {{64, 64}, {72, 64}, {64, 72}}, 1, 4},
    };
    for(const layout &l : layouts)
    {
        SetUp();
        std::vector<cube *> cells;
        for(auto xy : l.cells)
            cells.push_back(solidleaf(xy.first, xy.second, 64, 8));
        mergeworldfaces();
        int holders = 0, absorbedfaces = 0, unmerged = 0;
        const cube *holder = nullptr;
        for(const cube *c : cells)
        {
            if(absorbed(c, 5))
                absorbedfaces++;
            else if(c->merged & (1 << 5))
            {
                holders++;
                holder = c;
            }
            else
                unmerged++;
        }
        EXPECT_EQ(holders, l.holders) << l.name;
        EXPECT_EQ(holders + absorbedfaces + unmerged, int(cells.size())) << l.name;
        if(l.holders)
        {
            ASSERT_NE(holder, nullptr) << l.name;
            EXPECT_TRUE(holdspolygon(holder, 5, l.points)) << l.name;
        }
        else
            EXPECT_EQ(absorbedfaces, 0) << l.name;
        if(!strcmp(l.name, "L"))
        {
            // the third face would make a corner turning the wrong way
            EXPECT_EQ(unmerged, 1);
        }
        if(!strcmp(l.name, "2 x 2 square"))
        {
            EXPECT_EQ(asset(polygonof(holder, 5)), toprectangle(64, 80, 64, 80, 72));
        }
        if(!strcmp(l.name, "three in a row"))
        {
            EXPECT_EQ(asset(polygonof(holder, 5)), toprectangle(64, 88, 64, 72, 72));
        }
    }
}

// Different textures keep faces apart, also faces that were merged before.
TEST_F(MergeFaces, DifferentTexturesStaySeparate)
{
    cube *a = solidleaf(64, 64, 64, 8), *b = solidleaf(72, 64, 64, 8);
    for(int texture : {2, 1, 3})
    {
        b->texture[5] = uint16_t(texture);
        mergeworldfaces();
        if(texture == 1)
        {
            ASSERT_TRUE(holdspolygon(a, 5, 4));
            continue;
        }
        EXPECT_EQ(a->merged & (1 << 5), 0) << texture;
        EXPECT_EQ(b->merged & (1 << 5), 0) << texture;
        EXPECT_TRUE(surfaceis(a, 5, 2, 0, 0, 0x20)) << texture;
        EXPECT_TRUE(surfaceis(b, 5, 2, 0, 0, 0x20)) << texture;
    }
}

TEST_F(MergeFaces, UnchangedPolygonKeepsItsSurface)
{
    cube *a = solidleaf(64, 64, 64, 8);
    solidleaf(72, 64, 64, 8);
    mergeworldfaces();
    ASSERT_TRUE(holdspolygon(a, 5, 4));
    // as if the lightmapper had given it a page
    a->ext->surfaces[5].lmid[0] = 9;
    std::vector<vertexpos> before = polygonof(a, 5);
    mergeworldfaces();
    EXPECT_EQ(a->ext->surfaces[5].lmid[0], 9);
    EXPECT_EQ(polygonof(a, 5), before);
}

TEST_F(MergeFaces, MergeCellAndTrimSettings)
{
    // with maxmerge 0 every leaf is at least a merge cell: nothing joins
    maxmerge = 0;
    cube *a = solidleaf(64, 64, 64, 8), *b = solidleaf(72, 64, 64, 8);
    mergeworldfaces();
    EXPECT_EQ(a->merged | b->merged, 0);

    // a merge cell of 8 units holds one leaf each: nothing joins either
    maxmerge = 3;
    mergeworldfaces();
    EXPECT_EQ(a->merged | b->merged, 0);

    maxmerge = 4;
    mergeworldfaces();
    EXPECT_TRUE(holdspolygon(a, 5, 4));
}

// A solid 64-unit leaf under a cell whose low-x half is solid: its top face
// is trimmed to the open half; its bottom face, on solid ground, is left
// alone.
class TrimFaces : public MergeFaces
{
protected:
    cube *setupleaf()
    {
        cube *s = solidleaf(128, 128, 128, 64);
        solidleaf(128, 128, 192, 32);
        solidleaf(128, 160, 192, 32);
        solidleaf(128, 128, 64, 64);
        s->ext->surfaces[4] = {{5, 6}, 0, 0x20};
        s->merged = 1 << 4;
        return s;
    }
};

TEST_F(TrimFaces, HalfCoveredFaceIsTrimmedToTheOpenHalf)
{
    cube *s = setupleaf();
    mergeworldfaces();
    ASSERT_TRUE(holdspolygon(s, 5, 4));
    EXPECT_EQ(asset(polygonof(s, 5)), toprectangle(160, 192, 128, 192, 192));
    // no exposed triangle: not touched
    EXPECT_TRUE(s->merged & (1 << 4));
    EXPECT_TRUE(surfaceis(s, 4, 5, 6, 0, 0x20));
    // the open sides have nothing to trim
    EXPECT_EQ(s->merged & 0x0F, 0);
}

TEST_F(TrimFaces, NoTrimmingWithMinfaceZeroOrAboveTheLeaf)
{
    for(int setting : {0, 7})
    {
        SetUp();
        minface = setting;
        cube *s = setupleaf();
        mergeworldfaces();
        EXPECT_EQ(s->merged & (1 << 5), 0) << setting;
    }
}

TEST_F(TrimFaces, AlphaCellsAcrossCoverNothing)
{
    cube *s = setupleaf();
    int32_t o[3], size;
    findcube(128, 128, 192, 32, o, &size)->material = MAT_ALPHA;
    findcube(128, 160, 192, 32, o, &size)->material = MAT_ALPHA;
    mergeworldfaces();
    EXPECT_EQ(s->merged & (1 << 5), 0);
    // seen from an alpha cell they cover again
    s->material = MAT_ALPHA;
    mergeworldfaces();
    ASSERT_TRUE(holdspolygon(s, 5, 4));
    EXPECT_EQ(asset(polygonof(s, 5)), toprectangle(160, 192, 128, 192, 192));
}

// Polygons of faces that are not full squares.
TEST_F(MergeFaces, PolygonsOfBentAndCollapsedFaces)
{
    const int origin[3] = {256, 256, 256};
    int32_t normal[3], offset;
    mergepoly poly;
    struct shape
    {
        const char *name;
        int edge;
        uint8_t value;
        bool usable;
        int points;
        int32_t normal[3];
    };
    const shape shapes[] = {
        // y edge at x 1, z 1 collapsed to y 0: corners 1 and 2 meet
        {"second and third corner equal", 7, 0x00, true, 3, {0, 0, 1}},
        // x edge at y 0, z 1 collapsed to x 8: corners 0 and 1 meet
        {"first and second corner equal", 2, 0x88, false, 0, {0, 0, 0}},
        // one top corner lowered: not planar
        {"bent", 11, 0x70, false, 0, {0, 0, 0}},
    };
    for(const shape &sh : shapes)
    {
        cube *c = solidleaf(256, 256, 256, 8);
        c->edges[sh.edge] = sh.value;
        bool usable = buildmergepoly(c, 5, origin, 8, 3, normal, offset, poly);
        EXPECT_EQ(usable, sh.usable) << sh.name;
        if(usable)
        {
            EXPECT_EQ(poly.count, sh.points) << sh.name;
            EXPECT_EQ(std::vector<int32_t>(normal, normal + 3), std::vector<int32_t>(sh.normal, sh.normal + 3)) << sh.name;
            EXPECT_EQ(offset, -(256 & 0xFFF) * 8 - 64) << sh.name;
        }
        solidcube(c);
    }

    // a slope: both top corners at x 1 lowered to 4 eighths
    cube *c = solidleaf(256, 256, 256, 8);
    c->edges[9] = 0x40;
    c->edges[11] = 0x40;
    ASSERT_TRUE(buildmergepoly(c, 5, origin, 8, 3, normal, offset, poly));
    EXPECT_EQ(std::vector<int32_t>(normal, normal + 3), (std::vector<int32_t>{1, 0, 2}));
    EXPECT_EQ(poly.count, 4);
    // every corner lies on the plane
    int k[4][3];
    facecorners(c, 5, k);
    for(int i = 0; i < 4; i++)
    {
        int64_t dot = offset;
        for(int a = 0; a < 3; a++)
            dot += int64_t(normal[a]) * (8 * k[i][a] + (origin[a] & 0xFFF) * 8);
        EXPECT_EQ(dot, 0) << i;
    }
}

TEST_F(MergeFaces, SlopedNeighboursJoinOnTheirPlane)
{
    // two leaves side by side along y whose tops fall along x the same way
    cube *a = solidleaf(64, 64, 64, 8), *b = solidleaf(64, 72, 64, 8);
    for(cube *c : {a, b})
    {
        c->edges[9] = 0x40;
        c->edges[11] = 0x40;
    }
    mergeworldfaces();
    const cube *holder = (a->merged & (1 << 5)) && !absorbed(a, 5) ? a : b;
    const cube *other = holder == a ? b : a;
    ASSERT_TRUE(holdspolygon(holder, 5, 4));
    EXPECT_TRUE(absorbed(other, 5));
    std::set<vertexpos> expected = {vertexpos(512, 512, 576), vertexpos(512, 640, 576), vertexpos(576, 512, 544), vertexpos(576, 640, 544)};
    EXPECT_EQ(asset(polygonof(holder, 5)), expected);
}

static double polygonarea(const std::vector<vertexpos> &v, int d)
{
    int r = crossr(d), c = crossc(d);
    double a = 0;
    for(size_t i = 0, j = v.size() - 1; i < v.size(); j = i++)
    {
        int p[3] = {std::get<0>(v[j]), std::get<1>(v[j]), std::get<2>(v[j])};
        int q[3] = {std::get<0>(v[i]), std::get<1>(v[i]), std::get<2>(v[i])};
        a += double(p[c]) * q[r] - double(q[c]) * p[r];
    }
    return a / 2;
}

static bool convexpolygon(const std::vector<vertexpos> &v, int d)
{
    int r = crossr(d), c = crossc(d);
    int n = int(v.size());
    int sign = 0;
    for(int i = 0; i < n; i++)
    {
        const vertexpos &p = v[i], &q = v[(i + 1) % n], &s = v[(i + 2) % n];
        int pp[3] = {std::get<0>(p), std::get<1>(p), std::get<2>(p)}, qq[3] = {std::get<0>(q), std::get<1>(q), std::get<2>(q)},
            ss[3] = {std::get<0>(s), std::get<1>(s), std::get<2>(s)};
        int64_t t = int64_t(qq[c] - pp[c]) * (ss[r] - qq[r]) - int64_t(qq[r] - pp[r]) * (ss[c] - qq[c]);
        if(!t)
            continue;
        int ts = t > 0 ? 1 : -1;
        if(sign && ts != sign)
            return false;
        sign = ts;
    }
    return true;
}

// A floor of solid leaves of mixed sizes and two textures inside one merge
// cell: the polygons stored for each texture cover exactly the faces of that
// texture, each convex and within 15 points.
struct floorpatch
{
    std::mt19937 rng;
    std::vector<leafref> tops;
    double expected[3] = {0, 0, 0};
    cube *(*place)(int x, int y, int z, int size);

    // the tops of all leaves lie at z 80
    void tile(int x, int y, int size)
    {
        if(size > 2 && rng() % 3 != 0)
        {
            int half = size / 2;
            for(int i = 0; i < 4; i++)
                tile(x + (i & 1) * half, y + (i >> 1) * half, half);
            return;
        }
        if(rng() % 8 == 0)
            return; // a hole
        cube *c = place(x, y, 80 - size, size);
        int tex = 1 + int(rng() % 2);
        c->texture[5] = uint16_t(tex);
        expected[tex] += double(size) * size * 64;
        tops.push_back({c, {x, y, 80 - size}, size});
    }
};

static cube *floorleaf(int x, int y, int z, int size)
{
    int32_t o[3], s;
    cube *c = findcube(x, y, z, size, o, &s);
    solidcube(c);
    defaultsurfaces(c);
    return c;
}

TEST_F(MergeFaces, JoinedPolygonsCoverExactlyTheirFaces)
{
    for(int round = 0; round < 40; round++)
    {
        SetUp();
        floorpatch patch;
        patch.rng.seed(uint32_t(round + 1));
        patch.place = floorleaf;
        for(int i = 0; i < 4; i++)
            patch.tile(128 + (i & 1) * 16, 128 + (i >> 1) * 16, 16);
        mergeworldfaces();
        double stored[3] = {0, 0, 0};
        int holders = 0;
        for(const leafref &l : patch.tops)
        {
            const cube *c = l.cell;
            if(!(c->merged & (1 << 5)))
            {
                stored[c->texture[5]] += double(l.size) * l.size * 64;
                continue;
            }
            if(absorbed(c, 5))
                continue;
            holders++;
            std::vector<vertexpos> poly = polygonof(c, 5);
            ASSERT_GE(poly.size(), 3u);
            ASSERT_LE(poly.size(), 15u);
            EXPECT_TRUE(convexpolygon(poly, 2)) << round;
            // clockwise in (u, v), as every face polygon runs
            stored[c->texture[5]] += -polygonarea(poly, 2);
            for(const vertexpos &v : poly)
                EXPECT_EQ(std::get<2>(v), 80 * 8);
        }
        EXPECT_GT(holders, 0) << round;
        EXPECT_DOUBLE_EQ(stored[1], patch.expected[1]) << round;
        EXPECT_DOUBLE_EQ(stored[2], patch.expected[2]) << round;
    }
}

TEST_F(MergeFaces, ClearAndDropMerges)
{
    cube *a = solidleaf(64, 64, 64, 8), *b = solidleaf(72, 64, 64, 8);
    mergeworldfaces();
    ASSERT_TRUE(holdspolygon(a, 5, 4));

    // a region whose vertex array holds no merged faces is not descended into
    cube *root = &octreeroot[0];
    growcubeextra(root, 0, false);
    root->ext->vertexarray = nestedvertexarray(nullptr);
    root->ext->tjointindex = 5;
    clearmerges(root);
    EXPECT_TRUE(a->merged & (1 << 5));
    EXPECT_EQ(root->ext->tjointindex, 5);

    // one holding merged faces is freed, and everything below cleared
    root->ext->vertexarray->mergeflags = VA_MERGED;
    int arrays = worldvertexarrays.count;
    clearmerges(root);
    EXPECT_EQ(root->ext->vertexarray, nullptr);
    EXPECT_EQ(worldvertexarrays.count, arrays - 1);
    EXPECT_EQ(root->ext->tjointindex, -1);
    for(const cube *c : {a, b})
    {
        EXPECT_EQ(c->merged, 0);
        for(int o = 0; o < 6; o++)
            EXPECT_TRUE(surfaceis(c, o, 2, 0, 0, 0x20)) << o;
    }

    // dropping announces once per frame
    mergeworldfaces();
    progresscalls().clear();
    const int origin[3] = {0, 0, 0};
    dropmerges(root, origin, mapsize / 2, true);
    dropmerges(root, origin, mapsize / 2, true);
    ASSERT_EQ(progresscalls().size(), 1u);
    EXPECT_EQ(progresscalls()[0].caption, "invalidating merged surfaces...");
    EXPECT_EQ(progresscalls()[0].fraction, 0.0f);
    EXPECT_EQ(a->merged, 0);
    framecount++;
    dropmerges(root, origin, mapsize / 2, false);
    EXPECT_EQ(progresscalls().size(), 1u);
    dropmerges(root, origin, mapsize / 2, true);
    EXPECT_EQ(progresscalls().size(), 2u);
}

TEST_F(MergeFaces, ProgressOverAWorldOfManyBlocks)
{
    generateterrain(8, 1, 4);
    ASSERT_GT(allocatedblocks, 3 * 4096);
    int blocks = allocatedblocks;
    mergeworldfaces();
    ASSERT_EQ(int(progresscalls().size()), (blocks + 4095) / 4096);
    for(size_t i = 0; i < progresscalls().size(); i++)
    {
        EXPECT_EQ(progresscalls()[i].caption, "merging faces...");
        EXPECT_FLOAT_EQ(progresscalls()[i].fraction, float(4096 * i + 1) / float(blocks));
    }
    EXPECT_EQ(walkdepth, -1);
}

// Every leaf's merged bits, surfaces and vertex records, in walk order.
static std::string mergestate()
{
    std::string out;
    for(const leafref &l : worldleaves())
    {
        out.push_back(char(l.cell->merged));
        if(!l.cell->ext)
            continue;
        out.append((const char *)l.cell->ext->surfaces, sizeof(l.cell->ext->surfaces));
        out.append((const char *)cubeextravertices(l.cell->ext), size_t(l.cell->ext->vertexcapacity) * sizeof(facevertex));
    }
    return out;
}

// The merge cells may be merged on several threads: the world they leave
// is the one the walk in order leaves, whatever the merge cell size (cells
// below the root's children, the root's children themselves, none at all).
TEST_F(MergeFaces, ThreadsMergeAsOneThreadDoes)
{
    const struct
    {
        int maxmerge, minface;
    } cases[] = {{4, 4}, {3, 0}, {6, 4}, {9, 2}, {0, 4}};
    for(const auto &c : cases)
    {
        maxmerge = c.maxmerge;
        minface = c.minface;
        std::string first;
        for(int threads : {1, 3, 8})
        {
            generateterrain(7, 1, 11);
            mergethreads = threads;
            mergeworldfaces();
            mergethreads = 1;
            EXPECT_EQ(walkdepth, -1);
            const std::string state = mergestate();
            if(threads == 1)
            {
                first = state;
                continue;
            }
            EXPECT_TRUE(state == first) << "maxmerge " << c.maxmerge << " minface " << c.minface << " threads " << threads;
        }
        if(c.maxmerge == 4)
        {
            int merged = 0;
            for(const leafref &l : worldleaves())
                merged += l.cell->merged != 0;
            EXPECT_GT(merged, 100);
        }
    }
}

// ---- rectangles and grid levels ----------------------------------------------------------

static mergerect unitsquare(int u, int w)
{
    return {uint16_t(u), uint16_t(u + 1), uint16_t(w), uint16_t(w + 1)};
}

TEST(MergeFaceRects, Cases)
{
    struct rectcase
    {
        const char *name;
        std::vector<mergerect> in;
        int out;
    };
    const rectcase cases[] = {
        {"2 x 2 square", {unitsquare(1, 1), unitsquare(0, 0), unitsquare(1, 0), unitsquare(0, 1)}, 1},
        {"touching at a corner", {unitsquare(0, 0), unitsquare(1, 1)}, 2},
        {"row", {unitsquare(2, 5), unitsquare(0, 5), unitsquare(1, 5)}, 1},
        {"column", {unitsquare(3, 0), unitsquare(3, 2), unitsquare(3, 1)}, 1},
        {"L", {unitsquare(0, 0), unitsquare(1, 0), unitsquare(0, 1)}, 2},
        {"gap", {unitsquare(0, 0), unitsquare(2, 0)}, 2},
        {"one", {unitsquare(0, 0)}, 1},
        {"none", {}, 0},
    };
    for(const rectcase &c : cases)
    {
        std::vector<mergerect> r = c.in;
        EXPECT_EQ(mergefacerects(r.data(), int(r.size())), c.out) << c.name;
    }
    std::vector<mergerect> square = cases[0].in;
    ASSERT_EQ(mergefacerects(square.data(), 4), 1);
    EXPECT_EQ(square[0].u1, 0);
    EXPECT_EQ(square[0].u2, 2);
    EXPECT_EQ(square[0].w1, 0);
    EXPECT_EQ(square[0].w2, 2);
}

// Random sets of grid squares: the merged rectangles cover exactly the same
// squares, without overlapping.
TEST(MergeFaceRects, KeepsTheCoveredArea)
{
    std::mt19937 rng(5);
    for(int round = 0; round < 200; round++)
    {
        const int n = 12;
        std::vector<bool> in(n * n);
        std::vector<mergerect> rects;
        for(int w = 0; w < n; w++)
            for(int u = 0; u < n; u++)
                if(rng() % 4 != 0)
                {
                    in[w * n + u] = true;
                    rects.push_back(unitsquare(u, w));
                }
        std::shuffle(rects.begin(), rects.end(), rng);
        int count = mergefacerects(rects.data(), int(rects.size()));
        std::vector<int> covered(n * n, 0);
        for(int i = 0; i < count; i++)
            for(int w = rects[i].w1; w < rects[i].w2; w++)
                for(int u = rects[i].u1; u < rects[i].u2; u++)
                    covered[w * n + u]++;
        for(int k = 0; k < n * n; k++)
            ASSERT_EQ(covered[k], in[k] ? 1 : 0) << round;
    }
}

TEST(VertsGridLevel, Levels)
{
    facevertex inside[4] = {{448, 0, 0, 0, 0, 0}, {512, 0, 0, 0, 0, 0}, {512, 64, 0, 0, 0, 0}, {448, 64, 64, 0, 0, 0}};
    const int origin[3] = {56, 0, 0};
    EXPECT_EQ(vertsgridlevel(origin, 8, inside, 4), 3);
    // reaching across the aligned 64-unit boundary at x 64
    facevertex across[4] = {{448, 0, 0, 0, 0, 0}, {576, 0, 0, 0, 0, 0}, {576, 64, 0, 0, 0, 0}, {448, 64, 0, 0, 0, 0}};
    EXPECT_GE(vertsgridlevel(origin, 8, across, 4), 7);
    EXPECT_EQ(vertsgridlevel(origin, 8, across, 4), 7);
    // the whole 4096-unit block
    facevertex corners[2] = {{0, 0, 0, 0, 0, 0}, {32768, 32768, 32768, 0, 0, 0}};
    const int zero[3] = {0, 0, 0};
    EXPECT_EQ(vertsgridlevel(zero, 1, corners, 2), 12);
    // sizes start the search at their own level
    EXPECT_EQ(vertsgridlevel(zero, 1, inside, 0), 0);
    EXPECT_EQ(vertsgridlevel(zero, 5, inside, 0), 3);
    EXPECT_EQ(vertsgridlevel(zero, 4096, inside, 0), 12);
    EXPECT_EQ(vertsgridlevel(zero, 8192, inside, 0), 13);
}
