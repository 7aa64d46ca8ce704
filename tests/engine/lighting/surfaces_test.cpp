// Face surfaces of cells: clearing lightmaps from faces.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/lighting/lighting.h"
#include "engine/world/world.h"

// Checks that clearing a cube tree's lightmaps zeroes both ids of its faces, first on a hand-built
// block with known face records, then on random trees with different thread counts. The second
// test grows a tree with growlit, counts its lit faces with litfaces before and after the clear,
// and frees it before the next thread count.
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
    // Bit 1 marks face 1 as merged, so its four vertices survive the clear; face 0 also has a
    // count of 4 but no bit, and drops to plain 0x20.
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
    // The offset is read back after the clear rather than assumed to be 8 still; the positions
    // must be those of verts[8] to verts[11], so x is 8 + k.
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
        // The first id runs from 2 to 7, never 0, so litfaces counts all six faces.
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
        // Surfaces and children are checked separately, because growlit lights cells that also
        // have children.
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
        // Seeding inside the loop gives each thread count the same tree.
        std::mt19937 rng(11);
        int cells = 0;
        growlit(block, 5, rng, cells);
        ASSERT_GT(cells, 1000);
        // Without lit faces beforehand, the zero expected after the clear would prove nothing.
        ASSERT_GT(litfaces(block), 5 * cells);
        clearsurfacelightmaps(block, threads);
        EXPECT_EQ(litfaces(block), 0) << threads << " threads";
        freecubes(block);
    }
}
