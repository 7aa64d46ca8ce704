// Visibility sets: view-cell selection, box and water queries against a brute-force reference, locking, and the map-file block.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/paths.h"
#include "base/random.h"
#include "engine/edit/edit.h"
#include "engine/physics/physics.h"
#include "engine/render/pvs.h"
#include "engine/script/console.h"
#include "engine/world/blendmap.h"
#include "engine/world/mapfile.h"
#include "engine/world/world.h"
#include "tests/support/consolecapture.h"
#include "tests/support/mapbytes.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"
#include "tests/support/streamtesting.h"
#include "tests/support/worldgen.h"

namespace
{

// Whether any of the newest n console lines contains the text.
bool consolecontains(const std::string &text, int n = 20)
{
    for(int i = 0; i < consolelines.count && i < n; i++)
        if(std::string(consolelines[i].text).find(text) != std::string::npos)
            return true;
    return false;
}

// A random node stream for a world of 2^scale and the unit cells it hides.
struct randomstream
{
    // Nodes of PVSNODESIZE bytes: byte 0 has a bit set for each child that is a leaf, bytes 1 to 8
    // hold a leaf's hidden sub-octants or the distance, in nodes, to a child's own node.
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> hidden; // mapsize^3, x fastest
    int size = 0;
    uint32_t state = 1;

    // The low 8 bits are dropped because in a generator modulo 2^32 they repeat after very few
    // steps, and the callers take small remainders of the result.
    uint32_t next()
    {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    }
    // Marks a cube of side s; a side of 0 marks nothing, which node() relies on at level 0.
    void markbox(const int *o, int s)
    {
        for(int z = o[2]; z < o[2] + s; z++)
            for(int y = o[1]; y < o[1] + s; y++)
                for(int x = o[0]; x < o[0] + s; x++)
                    hidden[size_t((z * size + y) * size + x)] = 1;
    }
    // Appends the node of a cell whose children have size 2^level; false
    // when a distance would not fit.
    bool node(const int *co, int level)
    {
        // Kept as an index, not a pointer, because the recursion below resizes bytes and may move
        // them.
        size_t at = bytes.size() / PVSNODESIZE;
        bytes.resize(bytes.size() + PVSNODESIZE, 0);
        int half = 1 << level;
        uint8_t mask = 0;
        std::vector<int> deeper;
        for(int i = 0; i < 8; i++)
        {
            int cc[3];
            childorigin(i, co[0], co[1], co[2], half, cc);
            // One draw of 0 to 9 picks the child's kind: 0 and 1 go a level deeper, 2 to 4 are
            // fully visible, 5 and 6 fully hidden, 7 to 9 get a random mask. At level 0 nothing
            // can go deeper, so 0 and 1 end as leaves too.
            uint32_t r = next() % 10;
            if(level > 0 && r < 2)
            {
                deeper.push_back(i);
                continue;
            }
            mask |= uint8_t(1 << i);
            uint8_t b = r < 5 ? 0 : (r < 7 ? 0xFF : uint8_t(next()));
            // A unit cell has no sub-octants, so a partial mask must count as visible there. 0xFE
            // is stored on purpose for odd draws: half / 2 is 0 below, so the reference marks
            // nothing, and the query has to agree.
            if(level == 0 && b != 0xFF)
                b = uint8_t(r & 1 ? 0xFE : 0);
            bytes[at * PVSNODESIZE + 1 + i] = b;
            if(b == 0xFF)
                markbox(cc, half);
            else if(b)
                for(int j = 0; j < 8; j++)
                    if(b & (1 << j))
                    {
                        int sc[3];
                        childorigin(j, cc[0], cc[1], cc[2], half / 2, sc);
                        markbox(sc, half / 2);
                    }
        }
        bytes[at * PVSNODESIZE] = mask;
        // Deeper children are appended after this node is filled, one whole subtree after another.
        // A later child can therefore lie far from its parent, as all descendants of its earlier
        // siblings come between.
        for(int i : deeper)
        {
            size_t child = bytes.size() / PVSNODESIZE;
            // The distance has one byte, so 255 nodes is the furthest a child can be. On failure
            // the stream is left half built and must not be used.
            if(child - at > 255)
                return false;
            bytes[at * PVSNODESIZE + 1 + i] = uint8_t(child - at);
            int cc[3];
            childorigin(i, co[0], co[1], co[2], half, cc);
            if(!node(cc, level - 1))
                return false;
        }
        return true;
    }
    // Resets the whole state, so one object can serve many seeds and a seed gives the same stream
    // each time. The root's children have half the world's size: for scale 5, level 4 and a side
    // of 16.
    bool make(int scale, uint32_t seed)
    {
        size = 1 << scale;
        state = seed;
        bytes.clear();
        hidden.assign(size_t(size) * size * size, 0);
        const int world[3] = {0, 0, 0};
        return node(world, scale - 1);
    }
    // A box reaching the world's far side is never hidden.
    bool boxhidden(const int *o, const int *s) const
    {
        // Touching the edge is enough: in a world of 32, a box at 24 with size 8 reaches 32 and
        // counts as visible even if its units are all marked.
        for(int k = 0; k < 3; k++)
            if(o[k] + s[k] >= size)
                return false;
        for(int z = o[2]; z < o[2] + s[2]; z++)
            for(int y = o[1]; y < o[1] + s[1]; y++)
                for(int x = o[0]; x < o[0] + s[0]; x++)
                    if(!hidden[size_t((z * size + y) * size + x)])
                        return false;
        return true;
    }
};

// Installs one view cell (water bytes, then nodes) named by every slot of a
// root node.
void installviewcell(const std::vector<uint8_t> &water, const std::vector<uint8_t> &nodes)
{
    // The pool has to be empty first, since the new view cell is entered at offset 0.
    clearpvs();
    dynarrayput(pvsdata.pool, water.data(), int(water.size()));
    dynarrayput(pvsdata.pool, nodes.data(), int(nodes.size()));
    viewcell vc = {0, int32_t(water.size() + nodes.size())};
    dynarrayadd(pvsdata.viewcells, vc);
    pvsdata.tree = newviewcellbranch();
    for(int i = 0; i < 8; i++)
        pvsdata.tree->slots[i].index = 0;
}

std::vector<uint8_t> allnode(uint8_t b)
{
    // The mask 0xFF makes all eight children leaves, so this single node of nine bytes is a
    // complete record without distances.
    return {0xFF, b, b, b, b, b, b, b, b};
}

dynent camera;

class Pvs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A world of 2^6 = 64 units, which the edge coordinates in the tests depend on. The
        // switches are set again here because tests turn them off and do not always restore them
        // through a failed assertion.
        resetworld(6);
        pvs = 1;
        waterpvs = 1;
        camerabody = &camera;
    }
    void TearDown() override
    {
        clearpvs();
        camerabody = nullptr;
    }
};

} // namespace

// ---- queries --------------------------------------------------------------------------------

TEST_F(Pvs, BoxQueriesMatchAPerUnitCellReference)
{
    randomstream rs;
    int checked = 0;
    resetworld(5);
    for(uint32_t seed = 1; seed <= 12; seed++)
    {
        // A seed whose tree needs a distance above 255 is skipped; the count at the end guards
        // against skipping too many.
        if(!rs.make(5, seed))
            continue;
        installviewcell({}, rs.bytes);
        const float point[3] = {10.5f, 20.5f, 30.5f};
        ASSERT_EQ(selectviewcell(point), 1);
        uint32_t r = seed * 7919u;
        for(int n = 0; n < 3000; n++)
        {
            int o[3], s[3];
            for(int k = 0; k < 3; k++)
            {
                r = r * 1664525u + 1013904223u;
                // The top four bits modulo 6 give a shift of 0 to 5, so the upper limit of a side
                // varies from 1 to 32 and small boxes, which are more often hidden, come up
                // regularly.
                int shift = int((r >> 28) % 6);
                o[k] = int((r >> 8) % 32u);
                s[k] = 1 + int((r >> 16) % uint32_t(1 << shift));
                // Clipped boxes end exactly at 32 and so exercise the far-side rule: origin 30
                // with size 8 becomes size 2, and 30 + 2 reaches the edge.
                if(o[k] + s[k] > 32)
                    s[k] = 32 - o[k];
            }
            ASSERT_EQ(pvsboxoccluded(o, s), rs.boxhidden(o, s))
                << "seed " << seed << " box " << o[0] << "," << o[1] << "," << o[2] << " size " << s[0] << "," << s[1] << "," << s[2];
            checked++;
        }
    }
    // With 3000 boxes per seed, at least four of the twelve seeds must have produced a usable
    // stream.
    EXPECT_GT(checked, 10000);
}

TEST_F(Pvs, EdgeCasesOfSelectionAndBoxes)
{
    installviewcell({}, allnode(0xFF));
    const float inside[3] = {1, 1, 1};
    const int32_t o[3] = {8, 8, 8}, s[3] = {4, 4, 4};
    selectviewcell(inside);
    EXPECT_TRUE(pvsboxoccluded(o, s));

    // far corner at the world's edge
    const int32_t fo[3] = {40, 40, 40}, fs[3] = {24, 8, 8};
    // Only x reaches the edge, 40 + 24 = 64, while y and z end at 48; one axis is enough to make
    // the box visible.
    EXPECT_FALSE(pvsboxoccluded(fo, fs));

    // pvs 0 selects nothing
    pvs = 0;
    EXPECT_EQ(selectviewcell(inside), 0);
    EXPECT_FALSE(pvsboxoccluded(o, s));
    pvs = 1;

    // (-1, -1, -1) and points outside select none
    const float minus[3] = {-1, -1, -1}, beyond[3] = {64, 1, 1};
    // The valid coordinates run from 0 to 63, so 64 on a single axis is already outside.
    selectviewcell(minus);
    EXPECT_FALSE(pvsboxoccluded(o, s));
    selectviewcell(beyond);
    EXPECT_FALSE(pvsboxoccluded(o, s));

    // byte 0xFE: sub-octant 0 of each child is visible
    installviewcell({}, allnode(0xFE));
    selectviewcell(inside);
    // The root's children are 32 wide and their sub-octants 16. The box at 0 lies in sub-octant 0,
    // whose bit is clear in 0xFE; the one at x = 16 lies in sub-octant 1, whose bit is set.
    const int32_t sub0[3] = {0, 0, 0}, sub1[3] = {16, 0, 0}, unit[3] = {4, 4, 4};
    EXPECT_FALSE(pvsboxoccluded(sub0, unit));
    EXPECT_TRUE(pvsboxoccluded(sub1, unit));
}

TEST_F(Pvs, WaterPlanesAndLocking)
{
    // One water byte before the nodes, bit i standing for plane i: 0x02 hides plane 1, the slot of
    // height -1, and leaves plane 0 at height 30 visible.
    installviewcell({0x02}, allnode(0xFF));
    pvsdata.numwaterplanes = 2;
    pvsdata.waterplanes[0].height = 30;
    pvsdata.waterplanes[1].height = -1;
    const float p[3] = {5, 5, 5};
    selectviewcell(p);
    EXPECT_FALSE(pvswateroccluded(30));
    EXPECT_TRUE(pvswateroccluded(-1));
    EXPECT_FALSE(pvswateroccluded(12)); // no such plane
    waterpvs = 0;
    selectviewcell(p);
    EXPECT_FALSE(pvswateroccluded(-1));
    waterpvs = 1;

    // a locked cell answers wherever the camera goes
    camera.origin[0] = camera.origin[1] = camera.origin[2] = 5;
    runscripttext("lockpvs 1");
    EXPECT_TRUE(consolehas("locked view cell at 5.0, 5.0, 5.0"));
    // A point outside the world would select no cell by itself, so a hidden answer from here can
    // come only from the lock.
    const float away[3] = {-100, -100, -100};
    const int32_t o[3] = {8, 8, 8}, s[3] = {4, 4, 4};
    selectviewcell(away);
    EXPECT_TRUE(pvsboxoccluded(o, s));
    EXPECT_TRUE(pvswateroccluded(-1));
    runscripttext("lockpvs 0");
    selectviewcell(away);
    EXPECT_FALSE(pvsboxoccluded(o, s));

    // The camera still stands at 5, 5, 5, so this locks the cell again; clearpvs has to release
    // that lock as well as empty the store, or the old cell would go on answering.
    runscripttext("lockpvs 1");
    runscripttext("clearpvs");
    EXPECT_EQ(lockpvs, 0);
    selectviewcell(away);
    EXPECT_FALSE(pvsboxoccluded(o, s));
    EXPECT_EQ(viewcellcount(), 0);
}

// ---- the map-file block ---------------------------------------------------------------------

namespace
{

// A store of three view cells, two slots naming one cell, water planes.
void buildsamplestore(int waterplanes, bool sidewater)
{
    // The three records take 9, 9 and 10 bytes, so they start at offsets 0, 9 and 18 and the pool
    // holds 28 bytes. The damaged-block test computes its positions from these sizes.
    clearpvs();
    std::vector<uint8_t> a = allnode(0xFF), b = allnode(0x0F);
    // a one-byte head before b's bytes, made at its size: growing a
    // one-element vector by insert trips a false -Warray-bounds in g++ 12
    std::vector<uint8_t> c(1 + b.size());
    c[0] = 0x01;
    std::copy(b.begin(), b.end(), c.begin() + 1);
    int offset = 0;
    for(std::vector<uint8_t> *d : std::vector<std::vector<uint8_t> *>{&a, &b, &c})
    {
        dynarrayput(pvsdata.pool, d->data(), int(d->size()));
        viewcell vc = {offset, int32_t(d->size())};
        dynarrayadd(pvsdata.viewcells, vc);
        offset += int(d->size());
    }
    pvsdata.tree = newviewcellbranch();
    viewcellbranch *child = newviewcellbranch();
    // Gives 0xF7: slot 3 leads to a nested node, the other seven name view cells directly.
    pvsdata.tree->leafmask = 0xFF & ~(1 << 3);
    pvsdata.tree->slots[3].child = child;
    pvsdata.tree->slots[0].index = 1;
    pvsdata.tree->slots[1].index = 1;
    pvsdata.tree->slots[5].index = 0;
    child->slots[2].index = 2;
    for(int i = 0; i < waterplanes; i++)
        pvsdata.waterplanes[i].height = 10 * (i + 1);
    pvsdata.numwaterplanes = waterplanes;
    // The slot for side water follows the ordinary planes, with -1 in place of a height.
    if(sidewater)
    {
        pvsdata.waterplanes[waterplanes].height = -1;
        pvsdata.numwaterplanes++;
    }
}

std::string treetext(const viewcellbranch *n)
{
    // The mask decides whether a slot is read as an index or as a child pointer, so it is printed
    // too: the sample root starts with 247, which is 0xF7.
    std::string t = std::to_string(n->leafmask) + "(";
    for(int i = 0; i < 8; i++)
        t += (n->leafmask & (1 << i)) ? std::to_string(n->slots[i].index) + " " : treetext(n->slots[i].child);
    return t + ")";
}

// Puts the whole store into one string, so two stores can be compared by content even though their
// tree nodes lie at different addresses. The pool goes in by length, since its bytes may include
// zeros.
std::string storetext()
{
    std::string t = pvsdata.tree ? treetext(pvsdata.tree) : "none";
    for(const viewcell &vc : pvsdata.viewcells)
        t += " [" + std::to_string(vc.offset) + "+" + std::to_string(vc.length) + "]";
    t += " pool " + std::string((const char *)pvsdata.pool.buf, size_t(pvsdata.pool.count));
    t += " water";
    for(int i = 0; i < pvsdata.numwaterplanes; i++)
        t += " " + std::to_string(pvsdata.waterplanes[i].height);
    return t;
}

uint32_t word32(const std::string &d, size_t at)
{
    // Each char passes through uint8_t first; where char is signed, a byte such as 0x80 would
    // otherwise extend its sign over the higher bytes.
    return uint32_t(uint8_t(d[at])) | uint32_t(uint8_t(d[at + 1])) << 8 | uint32_t(uint8_t(d[at + 2])) << 16 | uint32_t(uint8_t(d[at + 3])) << 24;
}

std::string le32(int32_t v)
{
    std::string s(4, '\0');
    // Lowest byte first, shifting the unsigned value so that negative numbers work: 3 gives 03 00
    // 00 00 and -1 gives four FF bytes.
    for(int i = 0; i < 4; i++)
        s[size_t(i)] = char(uint32_t(v) >> (8 * i));
    return s;
}

} // namespace

TEST_F(Pvs, BlockRoundTripAndWaterWords)
{
    // The top bit of the first word tells that water heights follow. One slot of height -1 is
    // enough to set it; without planes the bit stays clear.
    struct
    {
        int planes;
        bool side;
        uint32_t flag;
    } cases[] = {{0, false, 0}, {0, true, 0x80000000u}, {3, true, 0x80000000u}, {2, false, 0x80000000u}};
    for(const auto &c : cases)
    {
        buildsamplestore(c.planes, c.side);
        std::string before = storetext();
        memorystream out;
        writepvsdata(&out);
        EXPECT_EQ(word32(out.data, 0), uint32_t(pvsdata.pool.count) | c.flag);
        if(c.planes == 0 && c.side)
        {
            EXPECT_EQ(word32(out.data, 4), 1u);
            EXPECT_EQ(int32_t(word32(out.data, 8)), -1);
        }
        memorystream in;
        in.data = out.data;
        // The number of view cells is not part of the block, so the caller passes the 3 that the
        // sample store holds.
        ASSERT_EQ(readpvsdata(&in, 3, "test"), PVS_READ);
        EXPECT_EQ(storetext(), before);
        EXPECT_TRUE(in.atend());
    }
}

// A whole stored tree that is a chain of levels nodes, each with its last
// slot a child (written after the seven others) and the others the view
// cell -1.
std::string chaintree(int levels)
{
    // Slot 7 is stored last, so a child's bytes directly follow its parent's and the chain is
    // plain concatenation. The result has levels + 1 nodes, the final one with eight leaves.
    std::string t;
    for(int i = 0; i < levels; i++)
    {
        t += char(0x7F);
        for(int k = 0; k < 7; k++)
            t += le32(-1);
    }
    t += char(0xFF);
    for(int k = 0; k < 8; k++)
        t += le32(-1);
    return t;
}

TEST_F(Pvs, DamagedBlocksAreRefusedAndReadPastWhenWhole)
{
    buildsamplestore(1, false);
    memorystream good;
    writepvsdata(&good);
    const std::string &g = good.data;
    // layout: word, count, 1 height, 3 lengths, pool 28 bytes, tree
    const size_t lengths = 12, pool = lengths + 6, tree = pool + 28;
    // what a map stores after the block; a block read past leaves it next
    const std::string after = "BLEND";
    // PVS_LOST is expected where the block's end cannot be found, PVS_REFUSED where the block is
    // complete but its contents are wrong. Among the latter, a first length of 255 exceeds the 28
    // pool bytes, index 3 is one past the last cell, and a first pool byte of 0x7F turns child 7
    // into a distance of 255 nodes inside a record of one node.
    struct
    {
        const char *name;
        std::string bytes;
        int numpvs;
        int result;
    } cases[] = {
        {"truncated tree", g.substr(0, g.size() - 3), 3, PVS_LOST},
        {"truncated pool", g.substr(0, pool + 5), 3, PVS_LOST},
        {"more view cells than the stream holds", g, 100000, PVS_LOST},
        {"pool length beyond the stream", le32(0x7FFFFFF0) + g.substr(4), 3, PVS_LOST},
        {"tree ending inside its depth", g.substr(0, tree) + std::string(8, '\0'), 3, PVS_LOST},
        {"tree far deeper than any world", g.substr(0, tree) + chaintree(40), 3, PVS_LOST},
        {"lengths beyond the pool", g.substr(0, lengths) + std::string("\xff\x00", 2) + g.substr(lengths + 2) + after, 3, PVS_REFUSED},
        // slot 0 of the root is a leaf
        {"index at the count", g.substr(0, tree + 1) + le32(3) + g.substr(tree + 5) + after, 3, PVS_REFUSED},
        {"distance out of its cell", g.substr(0, pool) + std::string(1, '\x7f') + g.substr(pool + 1) + after, 3, PVS_REFUSED},
        {"tree deeper than the world", g.substr(0, tree) + chaintree(mapscale) + after, 3, PVS_REFUSED},
    };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        // A filled store beforehand makes the empty one checked below the reader's doing: a
        // damaged block must not leave the old sets in place.
        buildsamplestore(1, false);
        memorystream in;
        in.data = c.bytes;
        EXPECT_EQ(readpvsdata(&in, c.numpvs, "packages/base/damaged.ogz"), c.result);
        EXPECT_TRUE(consolecontains("map packages/base/damaged.ogz: damaged PVS block", 1));
        EXPECT_EQ(viewcellcount(), 0);
        EXPECT_EQ(pvsdata.tree, nullptr);
        if(c.result == PVS_REFUSED)
        {
            // Larger than the trailing text, so a reader that stopped too early shows up as
            // surplus bytes and one that went too far as missing ones.
            char rest[16] = {};
            EXPECT_EQ(in.readbytes(rest, sizeof(rest)), int(after.size()));
            EXPECT_EQ(std::string(rest, after.size()), after);
        }
    }
    // the deepest tree the world holds is taken
    buildsamplestore(1, false);
    memorystream deepest;
    // With mapscale 6 this is six nodes, whose slots go from 32 units down to 1. The refused chain
    // has a seventh, which would have to split unit cells.
    deepest.data = g.substr(0, tree) + chaintree(mapscale - 1);
    EXPECT_EQ(readpvsdata(&deepest, 3, "deep"), PVS_READ);
    EXPECT_TRUE(deepest.atend());

    // 40 water heights: 32 kept, the rest read past
    std::string many = le32(int32_t(0x80000000u | 28u)) + le32(40);
    for(int i = 0; i < 40; i++)
        many += le32(100 + i);
    // Continues with the sample's lengths, six bytes before its pool. They are read correctly only
    // if the eight surplus heights were consumed.
    many += g.substr(pool - 6);
    memorystream in;
    in.data = many;
    ASSERT_EQ(readpvsdata(&in, 3, "test"), PVS_READ);
    EXPECT_EQ(pvsdata.numwaterplanes, 32);
    // The last plane kept is number 31, so its height is 100 + 31.
    EXPECT_EQ(pvsdata.waterplanes[31].height, 131);
    EXPECT_EQ(viewcellcount(), 3);
}

// ---- in map files ----------------------------------------------------------------------------

class PvsMap : public Pvs
{
protected:
    scratchdir home;

    void SetUp() override
    {
        // Comes first so that the maps saved by the tests land in the scratch directory.
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        resetmap(10);
        Pvs::SetUp();
    }
    void TearDown() override
    {
        Pvs::TearDown();
        resetmap(10);
        // The scratch directory belongs to this fixture, so later tests must not keep pointing at
        // it.
        homedirectory[0] = '\0';
    }
    std::string gunzip(const std::string &name)
    {
        std::string out;
        EXPECT_TRUE(runcommand("gunzip -c " + shellquote(home.file("packages/base/" + name + ".ogz")), out));
        return out;
    }
};

TEST_F(PvsMap, AMapWithVisibilitySetsSavesTheSameBytes)
{
    if(!havecommand("gunzip"))
        GTEST_SKIP() << "gunzip is not installed";
    resetmap(6);
    buildsamplestore(2, true);
    std::string before = storetext();
    ASSERT_TRUE(savemapfile("pvsone", false));
    ASSERT_TRUE(loadmap("pvsone", nullptr));
    EXPECT_EQ(storetext(), before);
    ASSERT_TRUE(savemapfile("pvstwo", false));
    std::string one = gunzip("pvsone"), two = gunzip("pvstwo");
    // Two failed extractions would both give empty strings and compare equal.
    EXPECT_FALSE(one.empty());
    EXPECT_EQ(one, two);
}

TEST_F(PvsMap, ADamagedBlockLoadsTheMapWithoutSets)
{
    resetmap(6);
    buildsamplestore(0, false);
    // a slot naming a view cell that does not exist
    pvsdata.tree->slots[6].index = 7;
    ASSERT_TRUE(savemapfile("pvsbad", false));
    clearpvs();
    EXPECT_TRUE(loadmap("pvsbad", nullptr));
    // the game's model preloads report after the map's own lines
    EXPECT_TRUE(consolecontains("damaged PVS block", 100));
    EXPECT_EQ(viewcellcount(), 0);
    EXPECT_EQ(octreeroot != nullptr, true);
}

TEST_F(PvsMap, TheBlendMapAfterARefusedBlockLoadsAndSavesAgain)
{
    resetmap(6);
    // Texel (3, 4) lies inside the filled region and (8, 4) beyond it, where 255 is expected.
    fillblendregion(2, 3, 5, 4, 77);
    ASSERT_TRUE(blendmapused());
    buildsamplestore(1, false);
    // a slot naming a view cell that does not exist
    pvsdata.tree->slots[6].index = 7;
    ASSERT_TRUE(savemapfile("pvsblend", false));
    // Sets and blend map are both emptied, so what is found after loading must come from the file.
    clearpvs();
    emptyblendmap();
    ASSERT_TRUE(loadmap("pvsblend", nullptr));
    EXPECT_TRUE(consolecontains("damaged PVS block", 100));
    EXPECT_EQ(viewcellcount(), 0);
    // The blend map is stored behind the refused block, so the value survives only if the reader
    // went on exactly at the block's end.
    EXPECT_EQ(blendtexel(3, 4), 77);
    EXPECT_EQ(blendtexel(8, 4), 255);
    // the next save keeps it
    ASSERT_TRUE(savemapfile("pvsblend2", false));
    emptyblendmap();
    ASSERT_TRUE(loadmap("pvsblend2", nullptr));
    EXPECT_EQ(blendtexel(3, 4), 77);
}
