// Face surfaces of cells: installing one face's vertices among the others', and clearing lightmaps from faces.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/lighting/lighting.h"
#include "engine/world/world.h"

static facevertex vertexat(int x)
{
    return {uint16_t(x), 0, 0, 0, 0, 0};
}

TEST(PutSurface, KeepsTheOtherFacesRuns)
{
    cube c = {};
    solidcube(&c);
    defaultsurfaces(&c);
    facevertex three[3] = {vertexat(1), vertexat(2), vertexat(3)};
    putsurface(&c, 2, {{2, 0}, 0, 3 | 0x20}, three, 3);
    facevertex four[4] = {vertexat(10), vertexat(11), vertexat(12), vertexat(13)};
    putsurface(&c, 5, {{2, 0}, 0, 4 | 0x20}, four, 4);
    // face 2 again, now shorter: face 5 keeps its run wherever it moved
    facevertex two[2] = {vertexat(20), vertexat(21)};
    putsurface(&c, 2, {{3, 0}, 0, 1 | 0x80 | 0x20}, two, 2);

    ASSERT_NE(c.ext, nullptr);
    EXPECT_GE(c.ext->vertexcapacity, 6);
    const facevertex *v = cubeextravertices(c.ext);
    const facesurface &s5 = c.ext->surfaces[5], &s2 = c.ext->surfaces[2];
    EXPECT_EQ(s5.numverts, 4 | 0x20);
    for(int i = 0; i < 4; i++)
        EXPECT_EQ(v[s5.verts + i].x, 10 + i);
    // a bottom layer with its own vertices owns twice the count
    EXPECT_EQ(surfacevertexcount(s2), 2);
    EXPECT_EQ(s2.lmid[0], 3);
    EXPECT_EQ(v[s2.verts].x, 20);
    EXPECT_EQ(v[s2.verts + 1].x, 21);
    // the faces without vertices are left as they were
    EXPECT_EQ(c.ext->surfaces[0].lmid[0], 2);
    EXPECT_EQ(c.ext->surfaces[0].numverts, 0x20);
    dropchildren(&c, false, 0);
}

namespace
{

struct runlayout
{
    int face, start, count;
};

// A leaf whose extension has room for capacity records and the given runs;
// each record's x names its face and place in the run.
void makerunlayout(cube &c, int capacity, const std::vector<runlayout> &runs)
{
    c = {};
    solidcube(&c);
    facesurface surfaces[6] = {};
    std::vector<facevertex> verts(size_t(capacity), vertexat(0));
    for(const runlayout &r : runs)
    {
        surfaces[r.face] = {{6, 0}, uint8_t(r.start), uint8_t(r.count | 0x20)};
        for(int k = 0; k < r.count; k++)
            verts[size_t(r.start + k)] = vertexat(100 * r.face + k);
    }
    putsurfaces(&c, surfaces, verts.data(), capacity);
}

} // namespace

TEST(PutSurface, PlacesTheRunAndMovesOthersOnlyWhereNeeded)
{
    struct layoutcase
    {
        const char *what;
        int capacity;
        std::vector<runlayout> before;
        int count;                    // records of face 2
        int start;                    // where face 2's run must go
        int newcapacity;              // 0: the extension stays
        std::vector<runlayout> after; // the other runs afterwards
    };
    const layoutcase cases[] = {
        {"the gap between the runs holds it", 10, {{1, 0, 2}, {3, 6, 2}, {5, 8, 2}}, 3, 2, 0, {{1, 0, 2}, {3, 6, 2}, {5, 8, 2}}},
        {"too little room grows the extension to fit exactly", 10, {{1, 0, 2}, {3, 6, 2}, {5, 8, 2}}, 5, 2, 11,
         {{1, 0, 2}, {3, 7, 2}, {5, 9, 2}}},
        {"runs below are packed from the start", 8, {{1, 3, 2}, {4, 5, 2}}, 3, 2, 0, {{1, 0, 2}, {4, 5, 2}}},
        {"runs above move up behind the new run", 8, {{1, 0, 2}, {3, 2, 2}}, 3, 2, 0, {{1, 0, 2}, {3, 5, 2}}},
    };
    for(const layoutcase &lc : cases)
    {
        cube c;
        makerunlayout(c, lc.capacity, lc.before);
        const cubeextra *old = c.ext;
        facevertex mine[5] = {vertexat(900), vertexat(901), vertexat(902), vertexat(903), vertexat(904)};
        putsurface(&c, 2, {{7, 0}, 99, uint8_t(lc.count | 0x20)}, mine, lc.count);
        const cubeextra *ext = c.ext;
        if(lc.newcapacity)
            EXPECT_EQ(ext->vertexcapacity, lc.newcapacity) << lc.what;
        else
            EXPECT_EQ(ext, old) << lc.what;
        const facevertex *v = cubeextravertices(ext);
        EXPECT_EQ(ext->surfaces[2].verts, lc.start) << lc.what;
        EXPECT_EQ(ext->surfaces[2].lmid[0], 7) << lc.what;
        for(int k = 0; k < lc.count; k++)
            EXPECT_EQ(v[lc.start + k].x, 900 + k) << lc.what;
        for(const runlayout &r : lc.after)
        {
            EXPECT_EQ(ext->surfaces[r.face].verts, r.start) << lc.what << " face " << r.face;
            for(int k = 0; k < r.count; k++)
                EXPECT_EQ(v[ext->surfaces[r.face].verts + k].x, 100 * r.face + k) << lc.what << " face " << r.face;
        }
        dropchildren(&c, false, 0);
    }
}

TEST(PutSurface, ACellWithoutExtensionGetsOneForTheRunAlone)
{
    cube c = {};
    solidcube(&c);
    facevertex two[2] = {vertexat(5), vertexat(6)};
    putsurface(&c, 3, {{9, 0}, 40, 2 | 0x20}, two, 2);
    ASSERT_NE(c.ext, nullptr);
    EXPECT_EQ(c.ext->vertexcapacity, 2);
    EXPECT_EQ(c.ext->surfaces[3].verts, 0);
    EXPECT_EQ(cubeextravertices(c.ext)[1].x, 6);
    for(int f : {0, 1, 2, 4, 5})
    {
        EXPECT_EQ(c.ext->surfaces[f].lmid[0], 0);
        EXPECT_EQ(c.ext->surfaces[f].numverts, 0);
    }
    dropchildren(&c, false, 0);
}

TEST(ClearSurfaceLightmaps, FacesLoseTheirLightmapsAndMergedOnesKeepTheirShape)
{
    cube *block = alloccubes(FACE_SOLID, 0);
    cube &leaf = block[3];
    facesurface surfaces[6] = {
        {{6, 7}, 0, 4 | 0x60 | 0x80},  // a lit face with two runs
        {{8, 0}, 8, 4 | 0x20},         // merged: keeps its positions
        {{2, 0}, 0, 0x20},             // the default surface
        {{0, 0}, 0, 0x40},             // bottom layer only
        {{0, 0}, 0, 0x20},             // nothing to clear
        {{0, 9}, 12, 0},
    };
    facevertex verts[12];
    for(int k = 0; k < 12; k++)
        verts[k] = {uint16_t(k), uint16_t(k + 1), uint16_t(k + 2), 700, 800, 900};
    putsurfaces(&leaf, surfaces, verts, 12);
    leaf.merged = 1 << 1;
    ensurechildren(&block[5], false, true);
    block[5].children[2].ext->surfaces[4] = {{6, 0}, 0, 0x20};

    clearsurfacelightmaps(block);
    const facesurface *s = leaf.ext->surfaces;
    const uint8_t expected[6][3] = {{0, 0, 0x20}, {0, 0, 4 | 0x20}, {0, 0, 0x20}, {0, 0, 0x20}, {0, 0, 0x20}, {0, 0, 0x20}};
    for(int f = 0; f < 6; f++)
    {
        EXPECT_EQ(s[f].lmid[0], expected[f][0]) << f;
        EXPECT_EQ(s[f].lmid[1], expected[f][1]) << f;
        EXPECT_EQ(s[f].numverts, expected[f][2]) << f;
    }
    const facevertex *merged = cubeextravertices(leaf.ext) + s[1].verts;
    for(int k = 0; k < 4; k++)
    {
        EXPECT_EQ(merged[k].x, 8 + k);
        EXPECT_EQ(merged[k].z, 10 + k);
        EXPECT_EQ(merged[k].u, 0);
        EXPECT_EQ(merged[k].v, 0);
        EXPECT_EQ(merged[k].norm, 0);
    }
    EXPECT_EQ(block[5].children[2].ext->surfaces[4].lmid[0], 0);
    freecubes(block);
}

// Lit faces on every level of a tree five blocks deep.
static void growlit(cube *block, int depth, std::mt19937 &rng, int &cells)
{
    for(int i = 0; i < 8; i++)
    {
        cube &c = block[i];
        facesurface lit[6];
        for(int f = 0; f < 6; f++)
            lit[f] = {{uint8_t(2 + f), 0}, 0, 0x20};
        putsurfaces(&c, lit, nullptr, 0);
        cells++;
        if(depth > 0 && rng() % 8 < 5)
        {
            ensurechildren(&c, false, true);
            growlit(c.children, depth - 1, rng, cells);
        }
    }
}

static int litfaces(const cube *block)
{
    int lit = 0;
    for(int i = 0; i < 8; i++)
    {
        const cube &c = block[i];
        if(c.ext)
            for(const facesurface &s : c.ext->surfaces)
                lit += s.lmid[0] || s.lmid[1] ? 1 : 0;
        if(c.children)
            lit += litfaces(c.children);
    }
    return lit;
}

// On threads the levels above the threads' blocks are cleared as well as
// the blocks, however many threads share them.
TEST(ClearSurfaceLightmaps, OnThreadsEveryLevelIsCleared)
{
    for(int threads : {1, 2, 5})
    {
        cube *block = alloccubes(FACE_SOLID, 0);
        std::mt19937 rng(11);
        int cells = 0;
        growlit(block, 5, rng, cells);
        ASSERT_GT(cells, 1000);
        ASSERT_GT(litfaces(block), 5 * cells);
        clearsurfacelightmaps(block, threads);
        EXPECT_EQ(litfaces(block), 0) << threads << " threads";
        freecubes(block);
    }
}
