// T-joint detection: edges on shared lines, duplicates, touching ends, reversed edges, and the whole-world walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/paths.h"
#include "engine/render/geometrycollection.h"
#include "engine/render/glcaps.h"
#include "engine/render/render.h"
#include "engine/render/tjoints.h"
#include "engine/render/vertexbuffer.h"
#include "engine/render/vertexarray.h"
#include "engine/world/world.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"
#include "tests/support/worldgen.h"

namespace
{

struct edgecase
{
    int cell; // 0..3, cells of the root block
    int from, to; // along x at y = z = 0, eighths
};

class TJoints : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetworld(6);
        tjoints.count = 0;
    }
    void TearDown() override
    {
        discardedgelines();
        dynarrayfree(tjoints);
    }
    cube *cell(int i) { return &octreeroot[i]; }
    void run(const std::vector<edgecase> &edges)
    {
        tjoints.count = 0;
        for(int i = 0; i < 4; i++)
            if(cell(i)->ext)
                cell(i)->ext->tjointindex = -1;
        for(const edgecase &e : edges)
        {
            const int32_t a[3] = {e.from, 0, 0}, b[3] = {e.to, 0, 0};
            addfaceedge(cell(e.cell), 5 * 16 + 1, a, b);
        }
        sweepedgelines();
        discardedgelines();
    }
    // The offsets of a cell's t-joints in its run order.
    std::vector<int> offsets(int i)
    {
        std::vector<int> out;
        if(!cell(i)->ext)
            return out;
        for(int t = cell(i)->ext->tjointindex; t >= 0; t = tjoints[t].next)
        {
            EXPECT_EQ(tjoints[t].edge, 5 * 16 + 1);
            out.push_back(tjoints[t].offset);
        }
        return out;
    }
};

} // namespace

TEST_F(TJoints, TwoHalfEdgesMakeOneMidpointJointInAnyOrder)
{
    std::vector<edgecase> edges = {{0, 0, 128}, {1, 0, 64}, {2, 64, 128}};
    std::sort(edges.begin(), edges.end(), [](const edgecase &a, const edgecase &b) { return a.cell < b.cell; });
    int orders = 0;
    do
    {
        run(edges);
        EXPECT_EQ(tjoints.count, 1);
        EXPECT_EQ(offsets(0), std::vector<int>{64});
        EXPECT_TRUE(offsets(1).empty());
        EXPECT_TRUE(offsets(2).empty());
        orders++;
    } while(std::next_permutation(edges.begin(), edges.end(), [](const edgecase &a, const edgecase &b) { return a.cell < b.cell; }));
    EXPECT_EQ(orders, 6);
}

TEST_F(TJoints, SharedTouchingAndReversedEdges)
{
    // an exactly shared edge is a duplicate: no joint, and an edge inside it is dropped
    run({{0, 0, 128}, {1, 0, 128}, {2, 32, 96}});
    EXPECT_EQ(tjoints.count, 0);

    // ends that only touch
    run({{0, 0, 64}, {1, 64, 128}});
    EXPECT_EQ(tjoints.count, 0);

    // two edges ending at one point inside a third split it there once
    run({{0, 0, 128}, {1, 0, 64}, {2, 32, 64}});
    EXPECT_EQ(offsets(0), (std::vector<int>{32, 64}));
    EXPECT_EQ(offsets(1), std::vector<int>{32});

    // a reversed edge keeps its joints from its first corner on: descending
    run({{0, 128, 0}, {1, 0, 32}, {2, 32, 64}, {3, 64, 128}});
    EXPECT_EQ(offsets(0), (std::vector<int>{64, 32}));
    run({{0, 0, 128}, {1, 0, 32}, {2, 32, 64}, {3, 64, 128}});
    EXPECT_EQ(offsets(0), (std::vector<int>{32, 64}));
}

TEST_F(TJoints, TheWorldWalkFindsSmallFacesOnLargeEdges)
{
    // lower half solid 32-unit cells; the one beside cell 0 split into
    // solid 16-unit cells, whose top corners halve cell 0's top edge
    octreeroot[1].children = alloccubes(FACE_SOLID, MAT_AIR);
    collecttjoints();
    ASSERT_TRUE(octreeroot[0].ext);
    std::vector<int> found;
    for(int t = octreeroot[0].ext->tjointindex; t >= 0; t = tjoints[t].next)
        if(tjoints[t].edge >> 4 == 5)
            found.push_back(tjoints[t].offset);
    EXPECT_EQ(found, std::vector<int>{128});
    int records = tjoints.count;

    // the same faces merged without runs of their own contribute nothing
    for(int i = 0; i < 4; i++)
        octreeroot[i].merged = 0x3F;
    for(int i = 0; i < 8; i++)
        octreeroot[1].children[i].merged = 0x3F;
    collecttjoints();
    EXPECT_EQ(tjoints.count, 0);
    EXPECT_GT(records, 0);

    // an empty world has no edges at all
    resetworld(6, false);
    for(int i = 0; i < 8; i++)
        emptycube(&octreeroot[i]);
    collecttjoints();
    EXPECT_EQ(tjoints.count, 0);
}

// ---- the drawn world --------------------------------------------------------------------------

namespace
{

class TJointWorld : public ::testing::Test
{
protected:
    scratchdir home;

    void SetUp() override
    {
        ASSERT_FALSE(home.path.empty());
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        glcaps.hasvbo = false;
        renderpath = 2;
        resetworld(10);
        freeallvertexarrays(octreeroot);
        resetgeometrycollection();
    }
    void TearDown() override
    {
        filltjoints = 1;
        freeallvertexarrays(octreeroot);
        while(worldvertexarrays.count)
            freevertexarray(worldvertexarrays.last(), false);
        freegeometrycollection();
        dynarrayfree(tjoints);
        homedirectory[0] = 0;
    }
    // Edges of the export found in an odd number of triangles, and triangles
    // with a repeated position ("edges odd degenerate").
    std::string exportededges(const std::string &name)
    {
        runscripttext(("writeobj " + name).c_str());
        const std::string script = "import sys, collections\n"
                                   "edges = collections.Counter()\n"
                                   "degenerate = 0\n"
                                   "for line in open(sys.argv[1]):\n"
                                   "    if line.startswith('f '):\n"
                                   "        c = [int(p.split('/')[0]) for p in line.split()[1:]]\n"
                                   "        degenerate += len(set(c)) < 3\n"
                                   "        for i in range(3):\n"
                                   "            edges[tuple(sorted((c[i], c[(i + 1) % 3])))] += 1\n"
                                   "odd = [e for e, n in edges.items() if n % 2]\n"
                                   "print(len(edges), len(odd), degenerate)\n";
        const std::string py = home.write("edges.py", script);
        std::string out;
        EXPECT_TRUE(runcommand("/usr/bin/python3 " + shellquote(py) + " " + shellquote(home.file(name + ".obj")), out)) << out;
        return out;
    }
};

} // namespace

TEST_F(TJointWorld, MixedCellSizesExportClosed)
{
    if(!havecommand("/usr/bin/python3"))
        GTEST_SKIP() << "python3 is not installed";
    for(int i = 0; i < 8; i++)
        solidcube(&octreeroot[i]);
    // a hollow of 64 units whose walls are solid cells of 32, 16 and 8
    uint32_t rnd = 5;
    int32_t o[3], size;
    for(int x = 224; x < 352; x += 32)
        for(int y = 224; y < 352; y += 32)
            for(int z = 224; z < 352; z += 32)
            {
                bool inside = x >= 256 && x < 320 && y >= 256 && y < 320 && z >= 256 && z < 320;
                rnd = rnd * 1103515245u + 12345u;
                int split = inside ? 32 : (8 << ((rnd >> 16) % 3));
                for(int sx = x; sx < x + 32; sx += split)
                    for(int sy = y; sy < y + 32; sy += split)
                        for(int sz = z; sz < z + 32; sz += split)
                        {
                            cube *c = findcube(sx, sy, sz, split, o, &size);
                            if(inside)
                                emptycube(c);
                            else
                                solidcube(c);
                        }
            }
    rebuildgeometry(false);
    ASSERT_GT(tjoints.count, 0);
    std::string filled = exportededges("filled");
    EXPECT_NE(filled.find(" 0 0\n"), std::string::npos) << filled;

    runscripttext("filltjoints 0");
    EXPECT_EQ(tjoints.count, 0);
    std::string cracked = exportededges("cracked");
    EXPECT_EQ(cracked.find(" 0 0\n"), std::string::npos) << cracked;
}
