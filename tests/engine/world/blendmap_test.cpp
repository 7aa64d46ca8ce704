// The blend map: tree shapes of fills and inversions, optimising, growing, lookups, sampling, worker threads and the map-file block.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/paths.h"
#include "engine/edit/edit.h"
#include "engine/script/console.h"
#include "engine/world/blendmap.h"
#include "engine/world/mapfile.h"
#include "engine/world/world.h"
#include "engine/world/worldlife.h"
#include "tests/support/consolecapture.h"
#include "tests/support/mapbytes.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"
#include "tests/support/streamtesting.h"

namespace
{

// The kind of the node holding texel (x, y) that covers 2^level texels, or
// -1 when a leaf above that level holds it.
int kindat(int x, int y, int level)
{
    uint8_t kind = blendroot.kind;
    void *ptr = blendroot.ptr;
    // A map of 2^mapscale units has 2^(mapscale - 1) texels per side, so the root is at level
    // mapscale - 1: 10 for the 2048-unit map. Each pass goes down one level.
    for(int l = mapscale - 1; l > level; l--)
    {
        // This check must come before the cast below, because the pointer is only followed as a
        // branch when the kind says so.
        if(kind != BLEND_BRANCH)
            return -1;
        const blendbranch *b = (const blendbranch *)ptr;
        // Bit l - 1 of each coordinate picks the half, x counting one and y two. For texel (64,
        // 128) the step from level 8 takes child 2 (bit 7 of y) and the step from level 7 takes
        // child 1 (bit 6 of x).
        const int i = ((x >> (l - 1)) & 1) + 2 * ((y >> (l - 1)) & 1);
        kind = b->kinds[i];
        ptr = b->children[i];
    }
    return kind;
}

// Bilinear sampling of the texels as one flat array clamped to the map.
int flatsample(float x, float y)
{
    // A texel is two units wide and its centre is at 2t + 1, so x 21 maps to exactly 10 and x 22
    // to 10.5, halfway between texels 10 and 11.
    const float bx = x / 2 - 0.5f, by = y / 2 - 0.5f;
    // It has to be floorf, not a plain cast: at x 0 the position is -0.5, which must give index -1
    // with fraction 0.5. The clamp in at() then turns index -1 into texel 0.
    const int ix = int(floorf(bx)), iy = int(floorf(by));
    const float fx = bx - floorf(bx), fy = by - floorf(by);
    const int m = mapsize / 2 - 1;
    auto at = [m](int tx, int ty) {
        return float(blendtexel(tx < 0 ? 0 : (tx > m ? m : tx), ty < 0 ? 0 : (ty > m ? m : ty)));
    };
    // The result is truncated, not rounded: halfway between 0 and 255 gives 127. The thread test
    // compares for exact equality, so this must cut off the same way as sampleblend.
    return int((1 - fy) * ((1 - fx) * at(ix, iy) + fx * at(ix + 1, iy)) + fy * ((1 - fx) * at(ix, iy + 1) + fx * at(ix + 1, iy + 1)));
}

class BlendMap : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // 2048 units: 1024 texels per side
        resetmap(11);
        // Cleared after the reset, so that a test which counts console lines sees only what its
        // own calls print.
        clearconsole();
    }
    // The blend tree and the map are globals, so both are put back for whichever test runs next.
    void TearDown() override
    {
        emptyblendmap();
        resetmap(10);
    }
};

TEST_F(BlendMap, NewMapSamples255Everywhere)
{
    EXPECT_FALSE(blendmapused());
    blendlookup *l = newblendlookup();
    const int32_t pos[2] = {100, 300};
    // The region is inside the map, and false here means that nothing but the default 255 lies in
    // it. Sampling must still work after such an answer.
    EXPECT_FALSE(setblendregion(*l, pos, 64));
    EXPECT_FALSE(blendlookupused(*l));
    for(float p : {0.0f, 1.0f, 517.5f, 2047.0f})
        EXPECT_EQ(sampleblend(*l, p, 2047.0f - p), 255);
    freeblendlookup(l);
    // freeblendlookup takes the pointer by reference and clears it.
    EXPECT_EQ(l, nullptr);
}

TEST_F(BlendMap, FillsMakeTheTreeShapesAndOptimiseMergesBack)
{
    // a whole tile: branches down to it and a solid leaf, not an image
    fillblendregion(64, 128, 64, 64, 0);
    EXPECT_EQ(blendroot.kind, BLEND_BRANCH);
    EXPECT_EQ(kindat(64, 128, 7), BLEND_BRANCH);
    // Tiles are 64 texels wide, level 6. The rectangle starts on multiples of 64 and covers one
    // tile exactly, so no per-texel image is needed.
    EXPECT_EQ(kindat(64, 128, 6), BLEND_SOLID);
    EXPECT_EQ(blendtexel(64, 128), 0);
    EXPECT_EQ(blendtexel(127, 191), 0);
    // The fill covers x 64 to 127, so 128 is the first texel past its right edge.
    EXPECT_EQ(blendtexel(128, 191), 255);
    EXPECT_TRUE(blendmapused());

    // filling it back with the old value collapses the branches again
    fillblendregion(64, 128, 64, 64, 255);
    // Four equal solid children merge into their parent, and this repeats up every level until the
    // root itself is a solid 255.
    EXPECT_EQ(blendroot.kind, BLEND_SOLID);
    EXPECT_FALSE(blendmapused());

    // part of a tile: one image, which optimising turns back into a solid
    fillblendregion(200, 300, 10, 10, 7);
    EXPECT_EQ(kindat(200, 300, 6), BLEND_IMAGE);
    EXPECT_EQ(kindat(200, 300, 7), BLEND_BRANCH);
    // Texel (200, 300) lies in the level-8 node that starts at y 256. The one above it, holding
    // (0, 0), was never split, so the walk meets a solid leaf before level 6.
    EXPECT_EQ(kindat(0, 0, 6), -1);
    EXPECT_EQ(blendtexel(209, 309), 7);
    EXPECT_EQ(blendtexel(210, 309), 255);
    // the rest of the tile in pieces, none covering it whole
    fillblendregion(192, 256, 64, 44, 7);
    fillblendregion(192, 300, 8, 10, 7);
    fillblendregion(210, 300, 46, 10, 7);
    fillblendregion(192, 310, 64, 10, 7);
    EXPECT_EQ(kindat(200, 300, 6), BLEND_IMAGE) << "fills inside an image keep the image";
    runscripttext("optimizeblendmap");
    EXPECT_EQ(kindat(200, 300, 6), BLEND_SOLID);
    EXPECT_EQ(blendtexel(200, 300), 7);
    EXPECT_TRUE(consolelines.count == 0) << "optimising prints nothing";

    // out-of-range rectangles are clipped, empty ones change nothing
    fillblendregion(-10, -10, 5, 5, 0);
    // Only texels 1020 to 1023 of this rectangle are on the map, so 1019 must keep its 255.
    fillblendregion(1020, 1020, 100, 100, 0);
    fillblendregion(300, 300, 0, 40, 0);
    EXPECT_EQ(blendtexel(1023, 1023), 0);
    EXPECT_EQ(blendtexel(1019, 1019), 255);
    EXPECT_EQ(blendtexel(0, 0), 255);
    EXPECT_EQ(blendtexel(300, 300), 255);
}

TEST_F(BlendMap, InvertingAndGrowing)
{
    // Inverting the whole map turns its one solid from 255 to 0 without splitting it. The map
    // counts as used because the value is no longer 255, even though there is no branch.
    invertblendregion(0, 0, mapsize / 2, mapsize / 2);
    EXPECT_EQ(blendroot.kind, BLEND_SOLID);
    EXPECT_EQ(blendtexel(5, 5), 0);
    EXPECT_TRUE(blendmapused());
    // a solid map covers the grown world
    ASSERT_TRUE(growmap(true));
    EXPECT_EQ(blendroot.kind, BLEND_SOLID);
    EXPECT_EQ(blendtexel(mapsize / 2 - 1, mapsize / 2 - 1), 0);

    // a painted one becomes the low quarter; a crop takes a quarter back
    resetmap(11);
    fillblendregion(10, 10, 4, 4, 20);
    // The fill covers 10 to 13 and the inversion 12 to 15. Texel 11 keeps 20, texel 13 has both
    // and becomes 255 - 20 = 235, and texel 15 goes from the default 255 to 0.
    invertblendregion(12, 12, 4, 4);
    EXPECT_EQ(blendtexel(11, 11), 20);
    EXPECT_EQ(blendtexel(13, 13), 235);
    EXPECT_EQ(blendtexel(15, 15), 0);
    ASSERT_TRUE(growmap(true));
    EXPECT_EQ(blendtexel(13, 13), 235);
    // The root is now at level 11 and the old tree hangs below it as the level-10 child 0. Texel
    // 1500 is past 1023, so it falls in one of the new solid quarters.
    EXPECT_EQ(kindat(0, 0, 10), BLEND_BRANCH);
    EXPECT_EQ(kindat(1500, 0, 10), BLEND_SOLID);
    EXPECT_EQ(blendtexel(1500, 1500), 255);
    // a crop keeps the quarter it is given: here an unpainted one
    cropblendmap(1);
    EXPECT_FALSE(blendmapused());
}

TEST_F(BlendMap, SamplingIsBilinearBetweenTexelCentres)
{
    fillblendregion(10, 10, 1, 1, 0);
    blendlookup *l = newblendlookup();
    const int32_t pos[2] = {16, 16};
    // Units 16 to 24 are texels 8 to 12, so the region contains the painted texel 10 and counts as
    // used.
    EXPECT_TRUE(setblendregion(*l, pos, 8));
    // the centres of texels 10 and 11 are at 21 and 23
    EXPECT_EQ(sampleblend(*l, 21, 21), 0);
    // Halfway between the centres the exact value is 127.5, cut down to 127.
    EXPECT_EQ(sampleblend(*l, 22, 21), 127);
    EXPECT_EQ(sampleblend(*l, 23, 21), 255);
    freeblendlookup(l);
}

TEST_F(BlendMap, RegionsNarrowToTheSmallestNode)
{
    fillblendregion(69, 133, 10, 10, 0);
    fillblendregion(640, 640, 64, 64, 9);
    blendlookup *l = newblendlookup();
    struct regioncase
    {
        // The position and size are in world units, but ox and oy are the node's origin in texels.
        // Position 140, 270 is texel 70, 135, inside the tile that starts at 64, 128.
        int x, y, size;
        bool used;
        int kind, level, ox, oy;
    } cases[] = {
        {140, 270, 8, true, BLEND_IMAGE, 6, 64, 128},   // inside one image
        {1290, 1290, 16, true, BLEND_SOLID, 6, 640, 640}, // inside the solid tile
        {1500, 100, 16, false, BLEND_SOLID, 9, 512, 0},  // an unpainted quarter
        {250, 270, 8, true, BLEND_BRANCH, 8, 0, 0},      // across x 128, a level-8 midpoint
        {1020, 1020, 8, true, BLEND_BRANCH, 10, 0, 0},   // across the middle
    };
    for(const regioncase &c : cases)
    {
        const int32_t pos[2] = {c.x, c.y};
        // One lookup serves all the cases, and the expected levels go 6, 6, 9, 8, 10. Each call
        // must therefore search from the root again instead of narrowing the node left by the call
        // before.
        EXPECT_EQ(setblendregion(*l, pos, c.size), c.used) << c.x << "," << c.y;
        EXPECT_EQ(l->kind, c.kind) << c.x << "," << c.y;
        EXPECT_EQ(l->level, c.level) << c.x << "," << c.y;
        EXPECT_EQ(l->x, c.ox) << c.x << "," << c.y;
        EXPECT_EQ(l->y, c.oy) << c.x << "," << c.y;
    }
    freeblendlookup(l);
}

TEST_F(BlendMap, LookupsInSeveralThreadsAgreeWithFlatSampling)
{
    // The fixed seed gives the same image and probes on every run, so a reported probe number can
    // be reproduced.
    std::mt19937 rng(38);
    std::vector<uint8_t> img(size_t(300) * 200);
    for(uint8_t &v : img)
        v = uint8_t(rng());
    paintblendregion(img.data(), 100, 400, 300, 200, 1);
    fillblendregion(600, 600, 64, 128, 40);
    struct probe
    {
        int32_t pos[2], size;
        float x, y;
        int expected;
    };
    std::vector<probe> probes;
    for(int i = 0; i < 4000; i++)
    {
        probe p;
        p.size = 4 << (rng() % 6);
        // Drawing below mapsize - size keeps the whole region on the map, and the sample point is
        // then picked inside that region, as the lookup requires no other node for its answer.
        p.pos[0] = int32_t(rng() % uint32_t(mapsize - p.size));
        p.pos[1] = int32_t(rng() % uint32_t(mapsize - p.size));
        p.x = float(p.pos[0]) + float(rng() % 1000) / 1000.0f * float(p.size);
        p.y = float(p.pos[1]) + float(rng() % 1000) / 1000.0f * float(p.size);
        // The expected values are worked out here, before any thread starts. From then on the tree
        // is only read.
        p.expected = flatsample(p.x, p.y);
        probes.push_back(p);
    }
    // The outer vector has its full size before the threads start, so it never moves, and each
    // thread appends to its own element without a lock.
    std::vector<std::vector<int>> results(4);
    std::vector<std::thread> threads;
    for(size_t t = 0; t < results.size(); t++)
        threads.emplace_back([&, t] {
            // A lookup holds the node it was last narrowed to, so it is per-thread state. The tree
            // below it is shared.
            blendlookup *l = newblendlookup();
            for(const probe &p : probes)
            {
                setblendregion(*l, p.pos, p.size);
                results[t].push_back(sampleblend(*l, p.x, p.y));
            }
            freeblendlookup(l);
        });
    for(std::thread &t : threads)
        t.join();
    // Compared only after every thread has been joined, when the results can no longer change.
    for(size_t t = 0; t < results.size(); t++)
        for(size_t i = 0; i < probes.size(); i++)
            ASSERT_EQ(results[t][i], probes[i].expected) << "thread " << t << " probe " << i;
}

// ---- the map-file block -------------------------------------------------------------

std::string block(std::initializer_list<int> bytes)
{
    std::string s;
    // Bytes are appended one at a time, so zeros, which are the branch kind, stay in the string
    // and do not end it.
    for(int b : bytes)
        s += char(b);
    return s;
}

TEST_F(BlendMap, BlocksReadBackAndDamagedOnesLeaveAValidTree)
{
    fillblendregion(3, 5, 20, 9, 17);
    fillblendregion(512, 0, 512, 512, 80);
    invertblendregion(700, 30, 3, 3);
    memorystream out;
    writeblendmap(&out);
    // The steps of 7 and 3 do not divide the tile size of 64, so the samples fall on different
    // places from tile to tile.
    std::vector<int> before;
    for(int y = 0; y < 1024; y += 7)
        for(int x = 0; x < 1024; x += 3)
            before.push_back(blendtexel(x, y));
    // Without this the comparison would pass on the old tree even if reading did nothing.
    emptyblendmap();
    memorystream in;
    in.data = out.data;
    ASSERT_TRUE(readblendmap(&in));
    // The block has no length in front, so the reader must stop exactly at its end for whatever
    // follows it in a stream.
    EXPECT_EQ(in.pos, in.data.size());
    std::vector<int> after;
    for(int y = 0; y < 1024; y += 7)
        for(int x = 0; x < 1024; x += 3)
            after.push_back(blendtexel(x, y));
    EXPECT_EQ(before, after);

    // four levels of branches above the tile of texel 0, 0 (root level 10)
    const std::string downto6 = block({0, 0, 0, 0});
    const std::string image(4096, char(9));
    struct damaged
    {
        const char *what;
        std::string bytes;
        // What was read before the damage stays and the rest is 255. In the cut image the 100
        // texels present include (0, 0), so it ends as 9; in the cut branch the first child was
        // complete, so it ends as 44.
        int texel00; // the value texel (0, 0) ends with
    } cases[] = {
        {"kind 3 at the root", block({3}), 255},
        {"empty", "", 255},
        {"solid without its value", block({1}), 255},
        {"an image at the root", block({2}) + image, 255},
        {"a branch at the image level", downto6 + block({0, 1, 5, 1, 5, 1, 5, 1, 5}), 255},
        {"an image cut short", downto6 + block({2}) + image.substr(0, 100), 9},
        {"a branch cut short", block({0, 1, 44}), 44},
        {"kind 7 deeper down", block({0, 1, 44, 7, 1, 3}), 44},
    };
    for(const damaged &c : cases)
    {
        // Cleared for each case, or the message of an earlier one would satisfy the check below.
        clearconsole();
        memorystream bad;
        bad.data = c.bytes;
        EXPECT_FALSE(readblendmap(&bad)) << c.what;
        EXPECT_EQ(blendtexel(0, 0), c.texel00) << c.what;
        EXPECT_EQ(blendtexel(1023, 1023), 255) << c.what;
        EXPECT_TRUE(consolehas("the map's blend map is damaged; its unread part is left unpainted")) << c.what;
        // the tree is whole: writing it reads back
        memorystream again;
        writeblendmap(&again);
        memorystream reread;
        reread.data = again.data;
        EXPECT_TRUE(readblendmap(&reread)) << c.what;
        EXPECT_EQ(blendtexel(0, 0), c.texel00) << c.what;
    }
}

// Finds the blend block at the end of a gunzipped map: the first start from
// which a well-formed tree ends exactly at the end of the file.
const char *const blockparser = R"PY(
import sys
data = open(sys.argv[1], 'rb').read()
level = int(sys.argv[2])
if int.from_bytes(data[28:32], 'little') != 1:
    print('noblock'); sys.exit(0)
def node(at, lv):
    k = data[at]
    if k == 1:
        return at + 2, ('s', data[at + 1])
    if k == 2 and lv == 6:
        return at + 4097, ('i', data[at + 1:at + 4097])
    if k == 0 and lv > 6:
        kids = []
        at += 1
        for i in range(4):
            at, c = node(at, lv - 1)
            kids.append(c)
        return at, ('b', kids)
    raise ValueError
def texel(n, lv, x, y):
    while n[0] == 'b':
        lv -= 1
        n = n[1][((x >> lv) & 1) + 2 * ((y >> lv) & 1)]
    return n[1] if n[0] == 's' else n[1][(x & 63) + 64 * (y & 63)]
for start in range(40, len(data) - 1):
    try:
        end, tree = node(start, level)
    except (ValueError, IndexError):
        continue
    if end == len(data):
        break
else:
    print('unparsed'); sys.exit(0)
side = 1 << level
print(' '.join(str(texel(tree, level, x, y)) for y in range(0, side, 5) for x in range(0, side, 3)))
)PY";

TEST_F(BlendMap, SavedMapsCarryTheBlockThatPythonReads)
{
    REQUIRE_TOOL("gunzip");
    REQUIRE_TOOL("python3");
    scratchdir home;
    ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
    const std::string parser = home.write("blendblock.py", blockparser);
    const std::string map = home.file("packages/base/blend.ogz"), raw = home.file("blend.raw");
    // The last argument is the root level: 2^10 = 1024 texels per side.
    const std::string parse = "python3 " + shellquote(parser) + " " + shellquote(raw) + " 10";
    std::string out;

    // Nothing is painted yet, so the header's flag is not 1 and the parser stops at once.
    ASSERT_TRUE(savemapfile("blend", false));
    ASSERT_TRUE(runsilently("gunzip -c " + shellquote(map) + " > " + shellquote(raw)));
    ASSERT_TRUE(runcommand(parse, out));
    EXPECT_EQ(out, "noblock\n");

    std::mt19937 rng(5);
    std::vector<uint8_t> img(size_t(90) * 70);
    for(uint8_t &v : img)
        v = uint8_t(rng());
    // This image crosses the tile edges at x 512 and 576 and at y 64, and x 512 is also the middle
    // of the map, so it is spread over several branches.
    paintblendregion(img.data(), 500, 40, 90, 70, 1);
    fillblendregion(0, 600, 1024, 64, 3);
    // Rows 900 to 1099 run off the map and are clipped at 1023.
    fillblendregion(830, 900, 7, 200, 200);
    std::string ours;
    // The order and steps must match the parser's last line, rows by 5 and columns by 3 with
    // single spaces between, because the two texts are compared whole.
    for(int y = 0; y < 1024; y += 5)
        for(int x = 0; x < 1024; x += 3)
            ours += (ours.empty() ? "" : " ") + std::to_string(blendtexel(x, y));
    ASSERT_TRUE(savemapfile("blend", false));
    ASSERT_TRUE(runsilently("gzip -t " + shellquote(map)));
    ASSERT_TRUE(runsilently("gunzip -c " + shellquote(map) + " > " + shellquote(raw)));
    ASSERT_TRUE(runcommand(parse, out));
    // The newline is the one Python's print adds. A plain comparison keeps a failure's output to
    // 200 characters instead of two lists of some 70000 numbers.
    EXPECT_TRUE(out == ours + "\n") << out.substr(0, 200);

    // and the map loads back to the same texels
    emptyblendmap();
    ASSERT_TRUE(loadmap("blend", nullptr));
    std::string loaded;
    for(int y = 0; y < 1024; y += 5)
        for(int x = 0; x < 1024; x += 3)
            loaded += (loaded.empty() ? "" : " ") + std::to_string(blendtexel(x, y));
    EXPECT_TRUE(loaded == ours);
    // The home directory is a global that still names the scratch directory, so it is cleared for
    // later tests.
    homedirectory[0] = '\0';
}

} // namespace
