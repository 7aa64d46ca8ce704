// Packing lightmaps into pages: free-space trees, page choice, bump pairs, reuse of small lightmaps and the merge into a face.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/lighting/lighting.h"
#include "tests/support/consolecapture.h"

namespace
{

// Console lines among the newest 50 that hold the text.
int consolecount(const char *text)
{
    int n = 0;
    for(int i = 0; i < consolelines.count && i < 50; i++)
        if(strstr(consolelines[i].text, text))
            n++;
    return n;
}

// A lightmap of w x h texels whose colour bytes start at seed.
struct testlightmap
{
    // The vectors own the bytes and pending only points into them, so a testlightmap must outlive
    // each use of its pending and must not be copied: a copy's pending would still point into the
    // original's buffers.
    std::vector<uint8_t> colour, direction;
    pendinglightmap pending = {};

    testlightmap(int w, int h, int kind, int seed)
    {
        // Four bytes a texel with alpha, three without: a 2 x 2 lightmap takes 16 bytes of colour
        // with LM_ALPHA and 12 without.
        int bpp = (kind & LM_ALPHA) ? 4 : 3;
        colour.resize(size_t(w * h * bpp));
        // The cast wraps at 256, so the pattern repeats along a large lightmap, but a row of 50
        // plain texels is 150 bytes, so neighbouring rows still start at different values.
        for(size_t i = 0; i < colour.size(); i++)
            colour[i] = uint8_t(seed + int(i));
        pending.kind = kind;
        pending.w = w;
        pending.h = h;
        pending.bpp = bpp;
        pending.colour = colour.data();
        // Belongs to no face until a test that merges into one sets face and layers itself.
        pending.face = -1;
        // The mask takes the alpha flag off first, so LM_BUMP | LM_ALPHA gets a direction buffer
        // as well.
        if((kind & LM_KINDMASK) == LM_BUMP)
        {
            direction.resize(size_t(w * h * 3));
            // Counts down where the colour counts up, so a copy that mixed up the two buffers
            // would fail the comparisons.
            for(size_t i = 0; i < direction.size(); i++)
                direction[i] = uint8_t(200 - seed - int(i));
            pending.direction = direction.data();
        }
    }
};

class LightPack : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Pages are global, and the tests index lightmappages from 0, so each one must begin with
        // none.
        droplightmaps(true);
        lightcompress = 3;
    }
};

} // namespace

TEST_F(LightPack, PackRectCutsRowsThenColumns)
{
    struct step
    {
        int w, h;
        bool fits;
        int x, y;
    };
    struct packcase
    {
        const char *what;
        std::vector<step> steps;
    };
    // In the second case 100x50 leaves 412 columns and 462 rows. The rows are the larger rest, so
    // a row 50 high is cut first. 50x100 is too tall for that row and goes to (0, 50), and 412x50
    // then fills exactly what the row has left at (100, 0).
    const packcase cases[] = {
        {"a whole page fits exactly and closes it", {{512, 512, true, 0, 0}, {1, 1, false, 0, 0}}},
        {"a row of 50 is cut first, a taller lightmap goes below it", {{100, 50, true, 0, 0}, {50, 100, true, 0, 50}, {412, 50, true, 100, 0}}},
        {"a tie between leftover width and height cuts a row", {{256, 256, true, 0, 0}, {256, 256, true, 256, 0}, {512, 256, true, 0, 256}}},
        {"too wide or too tall never fits", {{513, 1, false, 0, 0}, {1, 513, false, 0, 0}, {512, 1, true, 0, 0}}},
    };
    for(const packcase &c : cases)
    {
        // A fresh page for each case. The earlier ones stay, so page 0 is still the full page of
        // the first case when it is looked at after the loop.
        lightmappage *page = appendlightmappage();
        for(const step &s : c.steps)
        {
            int x = -1, y = -1;
            // Asserted because each later step depends on the cuts made by the ones before it.
            ASSERT_EQ(packrect(&page->packing, s.w, s.h, x, y), s.fits) << c.what << " " << s.w << "x" << s.h;
            if(s.fits)
            {
                EXPECT_EQ(x, s.x) << c.what;
                EXPECT_EQ(y, s.y) << c.what;
            }
        }
    }
    // a full page drops its tree
    EXPECT_EQ(lightmappages[0].packing.available, 0);
    EXPECT_EQ(lightmappages[0].packing.child[0], nullptr);
}

// The pages' trees share one pool of nodes, and a subtree that fills up
// gives its nodes back for later splits: two pages packed in turn must
// place every rectangle as each page did packed alone.
TEST_F(LightPack, PagesSharingTheNodePoolPackAsIfAlone)
{
    struct rect
    {
        int w, h;
    };
    std::vector<rect> sequences[2];
    uint32_t seed = 12345;
    for(std::vector<rect> &sequence : sequences)
        for(int i = 0; i < 3000; i++)
        {
            // Unsigned arithmetic wraps at 2^32, so the fixed seed gives the same rectangles on
            // each run. The top five bits make the width and the next five the height, both from 1
            // to 32.
            seed = seed * 1664525u + 1013904223u;
            sequence.push_back({1 + int(seed >> 27), 1 + int((seed >> 22) & 31)});
        }
    // -1 where a rectangle found no room
    auto pack = [](packingnode &tree, const rect &r) {
        int x = 0, y = 0;
        // x stays below LM_PAGESIZE, so each position gives a different number and one integer is
        // enough to compare a whole placement.
        return packrect(&tree, r.w, r.h, x, y) ? x + LM_PAGESIZE * y : -1;
    };
    std::vector<int> alone[2];
    for(int k = 0; k < 2; k++)
    {
        lightmappage *page = appendlightmappage();
        for(const rect &r : sequences[k])
            alone[k].push_back(pack(page->packing, r));
        // Only the positions are kept; the page goes, so the second sequence is also packed with
        // no other page beside it.
        droplightmaps(true);
    }
    // enough to fill the page, so full subtrees are dropped on the way
    ASSERT_EQ(alone[0].back(), -1);
    appendlightmappage();
    appendlightmappage();
    // The two pages take turns, rectangle by rectangle, so nodes released by one can be taken by
    // the other in the middle of its sequence.
    for(size_t i = 0; i < sequences[0].size(); i++)
        for(int k = 0; k < 2; k++)
            ASSERT_EQ(pack(lightmappages[k].packing, sequences[k][i]), alone[k][i]) << "page " << k << " rectangle " << i;
    // emptied together, no page keeps a node of the pool
    freepackingtrees();
    for(int k = 0; k < 2; k++)
    {
        EXPECT_EQ(lightmappages[k].packing.child[0], nullptr);
        EXPECT_EQ(lightmappages[k].packing.child[1], nullptr);
    }
}

TEST_F(LightPack, PlacedRowsLandInThePageAndAreCounted)
{
    // Both cover 5000 texels but are turned against each other, so the second does not fit in the
    // row of 50 and must go below it.
    testlightmap a(100, 50, LM_PLAIN, 1), b(50, 100, LM_PLAIN, 7);
    lightmapplacement pa = {}, pb = {};
    ASSERT_TRUE(placelightmap(a.pending, pa));
    ASSERT_TRUE(placelightmap(b.pending, pb));
    ASSERT_EQ(lightmappages.count, 1);
    EXPECT_EQ(pa.lmid, LM_FIRSTPAGEID);
    EXPECT_EQ(pb.lmid, LM_FIRSTPAGEID);
    EXPECT_EQ(pb.x, 0);
    EXPECT_EQ(pb.y, 50);
    const lightmappage &page = lightmappages[0];
    EXPECT_EQ(page.lightmaps, 2);
    EXPECT_EQ(page.usedtexels, 2 * 5000);
    // The second lightmap begins at page row 50, so its row r lies at texel (50 + r) * 512. Its
    // own rows follow each other without a gap, 50 * 3 = 150 bytes each.
    for(int row = 0; row < 100; row++)
        ASSERT_EQ(memcmp(page.pixels + ((50 + row) * 512) * 3, b.colour.data() + row * 50 * 3, 150), 0) << row;
    // texels no lightmap covers stay black
    EXPECT_EQ(page.pixels[(0 * 512 + 200) * 3], 0);
}

TEST_F(LightPack, BumpColourAndDirectionShareTheirPlaceOnTwoPages)
{
    testlightmap plain(8, 8, LM_PLAIN, 3), bump(16, 4, LM_BUMP, 5);
    lightmapplacement p = {}, q = {};
    ASSERT_TRUE(placelightmap(plain.pending, p));
    ASSERT_TRUE(placelightmap(bump.pending, q));
    ASSERT_EQ(lightmappages.count, 3);
    // The placement names the colour page only; the direction page is the one right after it.
    EXPECT_EQ(q.lmid, LM_FIRSTPAGEID + 1);
    EXPECT_EQ(lightmappages[1].kind, LM_BUMP);
    EXPECT_EQ(lightmappages[2].kind, LM_BUMPDIRECTION);
    EXPECT_EQ(lightmappages[2].bpp, 3);
    // a second bump lightmap goes beside the first on both pages
    testlightmap again(4, 4, LM_BUMP, 9);
    lightmapplacement r = {};
    ASSERT_TRUE(placelightmap(again.pending, r));
    EXPECT_EQ(r.lmid, q.lmid);
    EXPECT_EQ(lightmappages.count, 3);
    for(const lightmapplacement *at : {&q, &r})
    {
        // Picks the source by the address of the placement, which works only while r still
        // describes the second bump lightmap; r is reused further down.
        const testlightmap &lm = at == &q ? bump : again;
        for(int row = 0; row < lm.pending.h; row++)
        {
            // One offset serves both pages because colour and direction both take three bytes a
            // texel here. A place at x 16, y 0 starts at byte 48.
            size_t offset = (size_t(at->y + row) * 512 + at->x) * 3, bytes = size_t(lm.pending.w) * 3;
            EXPECT_EQ(memcmp(lightmappages[1].pixels + offset, lm.colour.data() + row * bytes, bytes), 0);
            EXPECT_EQ(memcmp(lightmappages[2].pixels + offset, lm.direction.data() + row * bytes, bytes), 0);
        }
    }
    EXPECT_EQ(lightmappages[2].lightmaps, 2);
    // an alpha bump lightmap has pages of its own kind words
    testlightmap alpha(2, 2, LM_BUMP | LM_ALPHA, 1);
    ASSERT_TRUE(placelightmap(alpha.pending, r));
    // Indexes 0 to 2 are taken by the plain page and the first bump pair, so the new pair gets 3
    // and 4. Alpha widens only the colour page to four bytes.
    EXPECT_EQ(r.lmid, LM_FIRSTPAGEID + 3);
    EXPECT_EQ(lightmappages[3].bpp, 4);
    EXPECT_EQ(lightmappages[4].kind, LM_BUMPDIRECTION | LM_ALPHA);
    EXPECT_EQ(lightmappages[4].bpp, 3);
}

TEST_F(LightPack, ClosedPagesAreSkippedEvenForOneTexel)
{
    lightmappage *loaded = appendlightmappage();
    // No room left is what marks a page closed, although nothing was packed into it.
    loaded->packing.available = 0;
    testlightmap one(1, 1, LM_PLAIN, 1);
    lightmapplacement p = {};
    ASSERT_TRUE(placelightmap(one.pending, p));
    EXPECT_EQ(p.lmid, LM_FIRSTPAGEID + 1);
    EXPECT_EQ(lightmappages.count, 2);
}

TEST_F(LightPack, IdenticalSmallLightmapsShareOnePlacementWithinLightcompress)
{
    // A 2 x 2 lightmap holds four texels and is still shared at 3, so the limit goes by the sides
    // and not by the number of texels.
    for(int compress : {3, 1})
    {
        // Page 0 must start empty on each pass, or its count would include lightmaps of the pass
        // before.
        droplightmaps(true);
        lightcompress = compress;
        testlightmap a(2, 2, LM_PLAIN, 40), b(2, 2, LM_PLAIN, 40), other(2, 2, LM_PLAIN, 41);
        lightmapplacement pa = {}, pb = {}, po = {};
        ASSERT_TRUE(storelightmap(a.pending, nullptr, pa));
        ASSERT_TRUE(storelightmap(b.pending, nullptr, pb));
        ASSERT_TRUE(storelightmap(other.pending, nullptr, po));
        bool shared = pa.x == pb.x && pa.y == pb.y && pa.lmid == pb.lmid;
        EXPECT_EQ(shared, compress == 3) << compress;
        EXPECT_EQ(lightmappages[0].lightmaps, compress == 3 ? 2 : 3) << compress;
        EXPECT_FALSE(po.x == pa.x && po.y == pa.y) << compress;
        // A placement that reuses an earlier one must still carry the size.
        EXPECT_EQ(pb.w, 2);
    }
    // the same texels of another kind are not the same lightmap
    droplightmaps(true);
    // lightcompress is still 1 from the last pass, and 1 x 1 is within it. The equal seed gives
    // both lightmaps the same colour bytes, so only the kind tells them apart.
    testlightmap plain(1, 1, LM_PLAIN, 5), bump(1, 1, LM_BUMP, 5);
    lightmapplacement p = {}, q = {};
    ASSERT_TRUE(storelightmap(plain.pending, nullptr, p));
    ASSERT_TRUE(storelightmap(bump.pending, nullptr, q));
    EXPECT_NE(p.lmid, q.lmid);
    // bump lightmaps are shared only when their directions agree too
    testlightmap same(1, 1, LM_BUMP, 5), turned(1, 1, LM_BUMP, 5);
    // Flips one bit, 193 to 192, so that the directions differ while the colours stay equal.
    turned.direction[2] ^= 1;
    lightmapplacement r = {}, t = {};
    ASSERT_TRUE(storelightmap(same.pending, nullptr, r));
    ASSERT_TRUE(storelightmap(turned.pending, nullptr, t));
    EXPECT_TRUE(r.lmid == q.lmid && r.x == q.x && r.y == q.y);
    EXPECT_FALSE(t.lmid == q.lmid && t.x == q.x && t.y == q.y);
}

TEST_F(LightPack, TheMergeWritesIdsAndMovesCoordinatesIntoThePage)
{
    cube c = {};
    solidcube(&c);
    defaultsurfaces(&c);
    facevertex run[8];
    // Each vertex has its own u and v, so a shift applied to the wrong vertex shows.
    for(int k = 0; k < 8; k++)
        run[k] = {0, 0, 0, uint16_t(10 * k), uint16_t(5 * k), 0};
    // Face 4 has both layers, and the bottom one has vertices of its own: the first four of the
    // run are the top's, the last four the bottom's.
    putsurface(&c, 4, {{0, 0}, 0, 4 | SURFACE_TOP | SURFACE_BOTTOM | SURFACE_OWNBOTTOM}, run, 8);
    // fill the first row so the next lightmap lands at a known place
    testlightmap filler(512, 10, LM_PLAIN, 1);
    lightmapplacement f = {};
    ASSERT_TRUE(placelightmap(filler.pending, f));

    struct mergecase
    {
        // Both cases ask for both layers; the kind decides which one takes the lightmap, plain for
        // the bottom and alpha for the top.
        int layers, kind;
        int top, bottom; // expected ids, -1 unchanged
        int movedrun;    // 0 first run, 1 second
    };
    const mergecase cases[] = {
        {SURFACE_TOP | SURFACE_BOTTOM | SURFACE_OWNBOTTOM, LM_PLAIN, -1, LM_FIRSTPAGEID, 1},
        {SURFACE_TOP | SURFACE_BOTTOM | SURFACE_OWNBOTTOM, LM_ALPHA, LM_FIRSTPAGEID + 1, -1, 0},
    };
    for(const mergecase &m : cases)
    {
        cubeextra *ext = c.ext;
        // Copied before the merge, which changes the face in place. The second case starts from
        // what the first one left.
        facesurface before = ext->surfaces[4];
        std::vector<facevertex> old(cubeextravertices(ext), cubeextravertices(ext) + 8);
        testlightmap lm(20, 20, m.kind, 2);
        lm.pending.face = 4;
        lm.pending.layers = m.layers;
        lightmapplacement p = {};
        ASSERT_TRUE(storelightmap(lm.pending, ext, p));
        const facesurface &s = ext->surfaces[4];
        EXPECT_EQ(s.lmid[0], m.top < 0 ? before.lmid[0] : m.top);
        EXPECT_EQ(s.lmid[1], m.bottom < 0 ? before.lmid[1] : m.bottom);
        const facevertex *v = cubeextravertices(ext) + s.verts;
        for(int k = 0; k < 8; k++)
        {
            bool moved = k / 4 == m.movedrun;
            // A texel is 128 coordinate steps. The plain case lands at (0, 10) below the filler,
            // so v of vertices 4 to 7 grows by 1280 and u stays.
            EXPECT_EQ(v[k].u, old[k].u + (moved ? p.x * 128 : 0)) << k;
            EXPECT_EQ(v[k].v, old[k].v + (moved ? p.y * 128 : 0)) << k;
        }
    }
    dropchildren(&c, false, 0);
}

TEST_F(LightPack, NoPageIsMadeBeyondTheLastId)
{
    // Closed pages take up all ids but one without the cost of packing them full.
    for(int i = 0; i < LM_MAXPAGES - 1; i++)
        appendlightmappage()->packing.available = 0;
    // one page fits for a plain lightmap, a bump pair does not
    testlightmap bump(2, 2, LM_BUMP, 1), plain(2, 2, LM_PLAIN, 1), more(2, 2, LM_ALPHA, 1);
    lightmapplacement p = {};
    EXPECT_FALSE(placelightmap(bump.pending, p));
    // A refused lightmap leaves the placement as it was.
    EXPECT_EQ(p.lmid, 0);
    EXPECT_TRUE(placelightmap(plain.pending, p));
    EXPECT_EQ(p.lmid, LM_LASTID);
    cube c = {};
    solidcube(&c);
    defaultsurfaces(&c);
    // An alpha lightmap cannot go on the plain page just made, although that has room, and there
    // is no id left for a page of its own.
    more.pending.face = 1;
    more.pending.layers = SURFACE_TOP;
    // A non-zero id beforehand shows that the failed merge resets it to 0.
    c.ext->surfaces[1].lmid[0] = 2;
    EXPECT_FALSE(storelightmap(more.pending, c.ext, p));
    EXPECT_EQ(c.ext->surfaces[1].lmid[0], 0);
    EXPECT_EQ(lightmappages.count, LM_MAXPAGES);
    // Two lightmaps were refused, the bump pair and the alpha one, but the message is printed
    // once.
    EXPECT_EQ(consolecount("no room for more lightmap pages"), 1);
    dropchildren(&c, false, 0);
}
