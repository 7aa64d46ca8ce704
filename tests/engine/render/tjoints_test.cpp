// T-joint detection: edges on shared lines, duplicates, touching ends, reversed edges, and the whole-world walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/render/geometrycollection.h"
#include "engine/render/render.h"
#include "engine/render/tjoints.h"
#include "engine/world/world.h"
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
