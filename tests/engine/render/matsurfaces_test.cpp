// Material surfaces built from octrees through the vertex-array builder: which faces show, how runs merge, and that merging covers exactly what the cells cover.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/water/water.h"
#include "tests/support/materialworld.h"

namespace
{

// Builds small worlds of material cells, turns them into surfaces and checks the quads that come
// out: their number, size, place and order. Some tests clear the world with emptyworld, place
// cells with setmaterialcell, call buildmaterialworld and read the result with allmaterialquads;
// others hand plain arrays of materialquad straight to compactmatsurfaces or sortmatquads. The
// globals optmats and vertwater steer the merging, so they must be set before the build, and the
// fixture puts both back to 1 around each test. mapsize is changed by one test, which restores it
// itself.
class MaterialSurfaces : public ::testing::Test
{
protected:
    void SetUp() override
    {
        optmats = 1;
        vertwater = 1;
        emptyworld(8);
    }
    void TearDown() override
    {
        optmats = 1;
        vertwater = 1;
        freematerialworld();
    }
};

struct surfacecount
{
    int drawn = 0, editonly = 0;
};

surfacecount countsurfaces(const std::vector<materialquad> &quads)
{
    surfacecount c;
    for(const materialquad &q : quads)
        (q.flags & MATSURF_EDITONLY ? c.editonly : c.drawn)++;
    return c;
}

int countwhere(const std::vector<materialquad> &quads, const std::function<bool(const materialquad &)> &pred)
{
    int n = 0;
    for(const materialquad &q : quads)
        n += pred(q) ? 1 : 0;
    return n;
}

} // namespace

TEST_F(MaterialSurfaces, WhichFacesShowAndHowTheyMerge)
{
    // One world and the surfaces it must give. build runs on an empty world with the two switches
    // already set; drawn and editonly are the counts after merging; check looks at details the
    // counts cannot show and may be null.
    struct surfacecase
    {
        const char *name;
        int optmats, vertwater;
        std::function<void()> build;
        int drawn, editonly;
        std::function<bool(const std::vector<materialquad> &)> check;
    };
    const surfacecase cases[] = {
        {"lone water cell", 1, 1, [] { setmaterialcell(64, 64, 64, 8, false, MAT_WATER); }, 5, 1,
         [](const std::vector<materialquad> &q) {
             // the bottom is the edit-only one, and every surface is the cell's face
             return countwhere(q, [](const materialquad &m) { return m.orient == 4 && m.flags == MATSURF_EDITONLY; }) == 1 &&
                    countwhere(q, [](const materialquad &m) { return m.rsize == 8 && m.csize == 8 && m.material == MAT_WATER; }) == 6 &&
                    countwhere(q, [](const materialquad &m) { return m.orient == 5 && m.origin[2] == 72; }) == 1;
         }},
        {"water beside water2", 1, 1,
         [] {
             // Two cells have 12 faces. The two that touch at x = 72 vanish although the liquids
             // differ, which leaves 2 tops and 6 sides drawn and 2 edit-only bottoms. Nothing
             // merges, as the materials differ.
             setmaterialcell(64, 64, 64, 8, false, MAT_WATER);
             setmaterialcell(72, 64, 64, 8, false, MAT_WATER + 1);
         },
         8, 2, [](const std::vector<materialquad> &q) { return countwhere(q, [](const materialquad &m) { return m.orient < 2 && m.origin[0] == 72; }) == 0; }},
        {"water beside glass", 1, 1,
         [] {
             setmaterialcell(64, 64, 64, 8, false, MAT_WATER);
             setmaterialcell(72, 64, 64, 8, false, MAT_GLASS);
         },
         // glass shows all six faces, water none toward the glass
         10, 1,
         [](const std::vector<materialquad> &q) {
             return countwhere(q, [](const materialquad &m) { return m.material == MAT_WATER && m.orient == 1; }) == 0 &&
                    countwhere(q, [](const materialquad &m) { return m.material == MAT_GLASS; }) == 6;
         }},
        {"water with clip, all exposed", 1, 1, [] { setmaterialcell(64, 64, 64, 8, false, MAT_WATER | MAT_CLIP); }, 5, 1,
         [](const std::vector<materialquad> &q) { return countwhere(q, [](const materialquad &m) { return m.material != MAT_WATER; }) == 0; }},
        {"clip alone", 1, 1, [] { setmaterialcell(64, 64, 64, 8, false, MAT_CLIP); }, 0, 6,
         [](const std::vector<materialquad> &q) { return countwhere(q, [](const materialquad &m) { return m.material == MAT_CLIP; }) == 6; }},
        {"water under clip shows clip where the water is hidden", 1, 1,
         [] {
             // Drawn are the upper top and four sides 16 high, since both cells give quads of
             // plain water there. Edit-only are the lowest bottom and the clip face at z = 72.
             setmaterialcell(64, 64, 64, 8, false, MAT_WATER | MAT_CLIP);
             setmaterialcell(64, 64, 72, 8, false, MAT_WATER);
         },
         // the top cell's water covers the lower cell's top: there its clip shows
         5, 2, [](const std::vector<materialquad> &q) { return countwhere(q, [](const materialquad &m) { return m.material == MAT_CLIP && m.orient == 5; }) == 1; }},
        {"stacked sides merge", 1, 1,
         [] {
             // Of 12 faces the two at z = 72 are hidden. The 8 sides pair up into 4, so 4 sides
             // and a top are drawn, with one bottom edit-only.
             setmaterialcell(64, 64, 64, 8, false, MAT_WATER);
             setmaterialcell(64, 64, 72, 8, false, MAT_WATER);
         },
         5, 1,
         [](const std::vector<materialquad> &q) {
             // on x faces rsize runs along z, on y faces csize does
             return countwhere(q, [](const materialquad &m) { return m.orient < 2 && m.rsize == 16 && m.csize == 8; }) == 2 &&
                    countwhere(q, [](const materialquad &m) { return (m.orient == 2 || m.orient == 3) && m.rsize == 8 && m.csize == 16; }) == 2;
         }},
        {"stacked sides without optmats", 0, 1,
         [] {
             // The same stack with nothing joined: 8 sides and a top, all still 8 x 8. Hidden
             // faces stay hidden, so optmats governs merging and not visibility.
             setmaterialcell(64, 64, 64, 8, false, MAT_WATER);
             setmaterialcell(64, 64, 72, 8, false, MAT_WATER);
         },
         9, 1, [](const std::vector<materialquad> &q) { return countwhere(q, [](const materialquad &m) { return m.rsize != 8 || m.csize != 8; }) == 0; }},
        {"four tops, vertwater on", 1, 1,
         [] {
             // Bit 0 of i steps x and bit 1 steps y, giving a 16 x 16 block at (64, 64). Both
             // coordinates are multiples of 16, so the four tops form an aligned square and may
             // join even with vertwater.
             for(int i = 0; i < 4; i++)
                 setmaterialcell(64 + 8 * (i & 1), 64 + 8 * (i >> 1), 64, 8, false, MAT_WATER);
         },
         5, 1, [](const std::vector<materialquad> &q) { return countwhere(q, [](const materialquad &m) { return m.orient == 5 && m.rsize == 16 && m.csize == 16; }) == 1; }},
        {"four tops, vertwater off", 1, 0,
         [] {
             for(int i = 0; i < 4; i++)
                 setmaterialcell(64 + 8 * (i & 1), 64 + 8 * (i >> 1), 64, 8, false, MAT_WATER);
         },
         5, 1, [](const std::vector<materialquad> &q) { return countwhere(q, [](const materialquad &m) { return m.orient == 5 && m.rsize == 16 && m.csize == 16; }) == 1; }},
        {"three tops stay apart with vertwater", 1, 1,
         [] {
             // The cells are (64, 64), (72, 64) and (64, 72). The square rule of vertwater binds
             // the tops and not the bottoms: those still join into one 16 x 8 strip and one 8 x 8,
             // hence 2 edit-only.
             for(int i = 0; i < 3; i++)
                 setmaterialcell(64 + 8 * (i & 1), 64 + 8 * (i >> 1), 64, 8, false, MAT_WATER);
         },
         // three tops, and the L-shaped outline's sides merged along each straight edge
         3 + 6, 2, [](const std::vector<materialquad> &q) { return countwhere(q, [](const materialquad &m) { return m.orient == 5 && m.rsize == 8 && m.csize == 8; }) == 3; }},
        {"a pair that is no aligned square stays two squares with vertwater", 1, 1,
         [] {
             // The first two cells touch along x; the last two leave a gap from y = 104 to 112 and
             // must stay apart. Sides: 4 for the joined pair and 4 for each lone cell. Bottoms: 1
             // + 2.
             setmaterialcell(64, 64, 64, 8, false, MAT_WATER);
             setmaterialcell(72, 64, 64, 8, false, MAT_WATER);
             setmaterialcell(96, 96, 64, 8, false, MAT_WATER);
             setmaterialcell(96, 112, 64, 8, false, MAT_WATER);
         },
         4 + 4 + 8, 3, [](const std::vector<materialquad> &q) { return countwhere(q, [](const materialquad &m) { return m.orient == 5 && m.rsize == 8 && m.csize == 8; }) == 4; }},
        {"the same pair becomes one rectangle without vertwater", 1, 0,
         [] {
             // Against the case above just one drawn quad goes away: the touching tops become one,
             // so 4 tops turn into 3.
             setmaterialcell(64, 64, 64, 8, false, MAT_WATER);
             setmaterialcell(72, 64, 64, 8, false, MAT_WATER);
             setmaterialcell(96, 96, 64, 8, false, MAT_WATER);
             setmaterialcell(96, 112, 64, 8, false, MAT_WATER);
         },
         // the top pair joins along x (csize 16, rsize 8), the bottom faces too
         3 + 4 + 8, 3,
         [](const std::vector<materialquad> &q) {
             return countwhere(q, [](const materialquad &m) { return m.orient == 5 && m.csize == 16 && m.rsize == 8 && m.origin[0] == 64; }) == 1;
         }},
        {"solid neighbours hide liquid faces", 1, 1,
         [] {
             // The solid cell below takes the edit-only bottom away and the one at x = 56 a side,
             // so 3 sides and the top remain. Both hold air and add no surfaces.
             setmaterialcell(64, 64, 64, 8, false, MAT_WATER);
             setmaterialcell(64, 64, 56, 8, true, MAT_AIR);
             setmaterialcell(56, 64, 64, 8, true, MAT_AIR);
         },
         4, 0, nullptr},
    };
    for(const surfacecase &c : cases)
    {
        emptyworld(8);
        optmats = c.optmats;
        vertwater = c.vertwater;
        c.build();
        buildmaterialworld();
        std::vector<materialquad> quads = allmaterialquads();
        surfacecount n = countsurfaces(quads);
        EXPECT_EQ(n.drawn, c.drawn) << c.name;
        EXPECT_EQ(n.editonly, c.editonly) << c.name;
        if(c.check)
        {
            EXPECT_TRUE(c.check(quads)) << c.name;
        }
    }
}

TEST_F(MaterialSurfaces, CompactingWithoutOptmatsOnlySorts)
{
    optmats = 0;
    materialquad quads[4] = {};
    const int materials[4] = {MAT_LAVA, MAT_WATER, MAT_WATER, MAT_GLASS};
    const int orients[4] = {5, 1, 5, 0};
    for(int i = 0; i < 4; i++)
    {
        quads[i].material = uint16_t(materials[i]);
        quads[i].orient = uint8_t(orients[i]);
        quads[i].rsize = quads[i].csize = 8;
    }
    EXPECT_EQ(compactmatsurfaces(quads, 4), 4);
    // material ascending, then orient descending
    const int wantmaterial[4] = {MAT_WATER, MAT_WATER, MAT_LAVA, MAT_GLASS}, wantorient[4] = {5, 1, 5, 0};
    for(int i = 0; i < 4; i++)
    {
        EXPECT_EQ(quads[i].material, wantmaterial[i]) << i;
        EXPECT_EQ(quads[i].orient, wantorient[i]) << i;
    }
    EXPECT_EQ(compactmatsurfaces(quads, 0), 0);
}

TEST_F(MaterialSurfaces, SortMatchesAReferenceOrderOnRandomRuns)
{
    terrainrandom rnd = {12345};
    for(int round = 0; round < 20; round++)
    {
        int n = 1 + rnd.below(300);
        std::vector<materialquad> quads(static_cast<size_t>(n));
        // There are just 3 materials and 6 orients, 18 pairs for up to 300 quads, so a long run
        // has many quads that tie on both.
        for(materialquad &q : quads)
        {
            q = {};
            q.material = uint16_t(4 + rnd.below(3));
            q.orient = uint8_t(rnd.below(6));
            q.origin[0] = rnd.below(8) * 8;
            q.origin[1] = rnd.below(8) * 8;
            q.origin[2] = rnd.below(8) * 8;
        }
        sortmatquads(quads.data(), quads.data() + n, matquadgrouporder);
        // Looking at neighbours is enough for a consistent ordering: no quad may belong before the
        // one it follows. Quads that tie compare false both ways and pass in either order.
        for(int i = 1; i < n; i++)
            ASSERT_FALSE(matquadgrouporder(quads[size_t(i)], quads[size_t(i - 1)])) << round << " " << i;
    }
}

// Water tops of random cells whose tops all lie at one height: the merged
// tops cover exactly the cells' unit squares, none twice, and with vertwater
// every top is an aligned power-of-two square.
TEST_F(MaterialSurfaces, MergedTopsCoverExactlyTheCellsTops)
{
    // 96 is a multiple of 8, 16 and 32, so a cell of any size used here can end at this height and
    // still start at a multiple of its own size: 88, 80 or 64.
    const int plane = 96, side = 256;
    for(int vw = 0; vw < 2; vw++)
        for(uint32_t seed = 1; seed <= 6; seed++)
        {
            emptyworld(8);
            vertwater = vw;
            terrainrandom rnd = {seed * 7919};
            // taken has one byte per 8 x 8 tile, 32 x 32 of them, and keeps cells from
            // overlapping; want has one byte per unit square and is the expected cover.
            std::vector<uint8_t> taken(size_t(side / 8) * size_t(side / 8), 0);
            std::vector<uint8_t> want(size_t(side) * size_t(side), 0);
            for(int tries = 0; tries < 400; tries++)
            {
                int size = 8 << rnd.below(3);
                int x = rnd.below(side / size) * size, y = rnd.below(side / size) * size;
                bool free = true;
                for(int i = x / 8; i < (x + size) / 8; i++)
                    for(int j = y / 8; j < (y + size) / 8; j++)
                        free = free && !taken[size_t(i) * size_t(side / 8) + size_t(j)];
                // A cell that would overlap is dropped before anything is marked, so taken, want
                // and the world stay in step.
                if(!free)
                    continue;
                for(int i = x / 8; i < (x + size) / 8; i++)
                    for(int j = y / 8; j < (y + size) / 8; j++)
                        taken[size_t(i) * size_t(side / 8) + size_t(j)] = 1;
                for(int i = x; i < x + size; i++)
                    for(int j = y; j < y + size; j++)
                        want[size_t(i) * size_t(side) + size_t(j)] = 1;
                setmaterialcell(x, y, plane - size, size, false, MAT_WATER);
            }
            buildmaterialworld();
            std::vector<uint8_t> got(want.size(), 0);
            for(const materialquad &q : allmaterialquads())
            {
                if(q.orient != 5 || q.origin[2] != plane)
                    continue;
                if(vw)
                {
                    EXPECT_EQ(q.rsize, q.csize);
                    // A positive size passes just when it is a power of two: 16 & 15 is 0, while a
                    // merged side of 24 would give 24 & 23 = 16.
                    EXPECT_EQ(q.rsize & (q.rsize - 1), 0) << q.rsize;
                    EXPECT_EQ(q.origin[0] % q.rsize, 0);
                    EXPECT_EQ(q.origin[1] % q.rsize, 0);
                }
                // On tops csize runs along x and rsize along y; swapping them would misplace every
                // quad that is not square.
                for(int i = q.origin[0]; i < q.origin[0] + q.csize; i++)
                    for(int j = q.origin[1]; j < q.origin[1] + q.rsize; j++)
                    {
                        // Guards the write below: a quad reaching past the map would index outside
                        // got or run into the next row.
                        ASSERT_TRUE(i >= 0 && i < side && j >= 0 && j < side);
                        got[size_t(i) * size_t(side) + size_t(j)]++;
                    }
            }
            int missing = 0, extra = 0;
            for(size_t k = 0; k < want.size(); k++)
            {
                // got holds how many quads cover a square, so a wanted one covered twice counts as
                // missing just like one covered not at all.
                missing += want[k] && got[k] != 1;
                extra += !want[k] && got[k];
            }
            EXPECT_EQ(missing, 0) << "vertwater " << vw << " seed " << seed;
            EXPECT_EQ(extra, 0) << "vertwater " << vw << " seed " << seed;
        }
}

// The quadtree never writes a side above 65535 into the 16-bit sizes: a
// world of 65536 wholly covered by liquid tops comes out as its four halves.
TEST_F(MaterialSurfaces, AWholeLargeWorldOfTopsSplitsIntoItsHalves)
{
    const int saved = mapsize;
    // No world of this size is built; the quads go straight to compactmatsurfaces. Joining them
    // would need a side of 65536, which as uint16_t is 0.
    mapsize = 65536;
    materialquad quads[4] = {};
    for(int i = 0; i < 4; i++)
    {
        quads[i].material = MAT_WATER;
        quads[i].orient = 5;
        quads[i].origin[0] = i & 2 ? 32768 : 0;
        quads[i].origin[1] = i & 1 ? 32768 : 0;
        quads[i].origin[2] = 100;
        quads[i].rsize = quads[i].csize = 32768;
    }
    ASSERT_EQ(compactmatsurfaces(quads, 4), 4);
    for(const materialquad &q : quads)
    {
        EXPECT_EQ(q.rsize, 32768);
        EXPECT_EQ(q.csize, 32768);
    }
    // side faces of two halves stay apart rather than wrap to 0
    materialquad sides[2] = {};
    for(int i = 0; i < 2; i++)
    {
        sides[i].material = MAT_WATER;
        sides[i].orient = 1;
        // The second face starts at z = 32768, where the first ends, and rsize runs along z on
        // this orient; the two would join but for the size limit.
        sides[i].origin[2] = i * 32768;
        sides[i].rsize = sides[i].csize = 32768;
    }
    EXPECT_EQ(compactmatsurfaces(sides, 2), 2);
    mapsize = saved;
    // in a smaller world the four halves do make one square
    materialquad small[4] = {};
    for(int i = 0; i < 4; i++)
    {
        small[i] = quads[i];
        small[i].origin[0] = i & 2 ? mapsize / 2 : 0;
        small[i].origin[1] = i & 1 ? mapsize / 2 : 0;
        small[i].rsize = small[i].csize = uint16_t(mapsize / 2);
    }
    ASSERT_EQ(compactmatsurfaces(small, 4), 1);
    // The merged quad is written back at the front of the array, over one of the quads passed in.
    EXPECT_EQ(small[0].rsize, mapsize);
}
