// The geometry queries on one frozen world: the same answers from many threads, and none from unwritten memory.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/world/world.h"
#include "tests/support/worldgen.h"

// FNV-1a over the answers of every query for one leaf.
struct answerhash
{
    uint64_t h = 1469598103934665603ull;
    // Each value goes in as eight bytes, lowest first, whatever the machine's byte order. A
    // narrower negative is sign-extended, so -1 adds eight bytes of 0xFF.
    void add(int64_t v)
    {
        for(int i = 0; i < 8; i++)
        {
            h ^= uint64_t(v >> (8 * i)) & 0xFF;
            h *= 1099511628211ull;
        }
    }
    void addbytes(const void *p, size_t n)
    {
        const uint8_t *b = (const uint8_t *)p;
        for(size_t i = 0; i < n; i++)
        {
            h ^= b[i];
            h *= 1099511628211ull;
        }
    }
};

// The hash folds in order, so reordering the queries changes every result. It also takes in a
// cell's address, so hashes compare only within one run and one generated world.
static uint64_t leafanswers(const leafref &l)
{
    answerhash a;
    const cube *c = l.cell;
    const int *o = l.origin;
    for(int f = 0; f < 6; f++)
    {
        // This and the other output buffers start uninitialised, so an element a query fails to
        // write brings stale stack into the hash.
        int q[4][3];
        facecorners(c, f, q);
        for(int i = 0; i < 4; i++)
            for(int k = 0; k < 3; k++)
                a.add(q[i][k]);
        facepoint pts[4];
        int n = facepolygon(c, f, o, l.size, nullptr, pts);
        // The count is hashed too, and only the first n points are read, as the rest of pts need
        // not be written.
        a.add(n);
        for(int i = 0; i < n; i++)
        {
            a.add(pts[i].u);
            a.add(pts[i].v);
        }
        a.add(faceisflat(c, f) | faceonboundary(c, f) << 1 | facemissesboundary(c, f) << 2 | facehasarea(c, f) << 3 | facedegenerate(c, f) << 4);
        a.add(packfaceedges(c, f));
        a.add(facetwist(c, f));
        a.add(faceexposed(c, f, o[0], o[1], o[2], l.size, 0, MAT_ALPHA, MAT_ALPHA));
        a.add(faceexposed(c, f, o[0], o[1], o[2], l.size, MAT_WATER, 0, MATF_VOLUME));
        a.add(faceexposure(c, f, o[0], o[1], o[2], l.size));
        a.add(exposedtris(c, f, o[0], o[1], o[2], l.size, MAT_ALPHA, MAT_ALPHA));
        a.add(exposedtris(c, f, o[0], o[1], o[2], l.size, MAT_NOCLIP, MATF_CLIP));
        int32_t no[3], ns;
        const cube *n2 = adjacentcube(c, f, o[0], o[1], o[2], l.size, no, &ns);
        a.add(int64_t(intptr_t(n2)));
        a.add(no[0]);
        a.add(no[1]);
        a.add(no[2]);
        a.add(ns);
    }
    for(int collide = 0; collide < 2; collide++)
    {
        cubehull h;
        cubeplanes(c, o[0], o[1], o[2], l.size, h, collide != 0);
        // All of h is hashed, padding and unused entries included, so equal answers need
        // cubeplanes to leave every byte the same.
        a.addbytes(&h, sizeof(h));
    }
    a.add(cubeshapevalid(c));
    return a.h;
}

class FrozenWorld : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The order matters: the leaves point into the generated cells, and the reference must
        // come after the last step that may change them.
        generateterrain(10, 16, 1234);
        leaves = worldleaves();
        classifyleaves(leaves);
        reference.resize(leaves.size());
        for(size_t i = 0; i < leaves.size(); i++)
            reference[i] = leafanswers(leaves[i]);
    }
    std::vector<leafref> leaves;
    // reference[i] belongs to leaves[i]. Worker threads only read both lists.
    std::vector<uint64_t> reference;
};

TEST_F(FrozenWorld, QueriesFromManyThreadsMatchOneThread)
{
    ASSERT_GT(leaves.size(), 1000u);
    // the world must hold every kind of case the queries tell apart
    int classes[4] = {}, partial = 0, split = 0;
    for(const leafref &l : leaves)
    {
        // The bits from 6 up pick the class, so a vismask of 0x80 counts in classes[2].
        classes[l.cell->vismask >> 6]++;
        for(int f = 0; f < 6; f++)
        {
            int t = exposedtris(l.cell, f, l.origin[0], l.origin[1], l.origin[2], l.size, MAT_ALPHA, MAT_ALPHA);
            partial += t == 1 || t == 2 || t >= 5;
            int32_t no[3], ns;
            const cube *n = adjacentcube(l.cell, f, l.origin[0], l.origin[1], l.origin[2], l.size, no, &ns);
            // A neighbour with children is divided more finely than this leaf. n is read
            // unchecked, so adjacentcube has to return a cell for boundary faces too.
            split += n->children != nullptr;
        }
    }
    EXPECT_GT(classes[0], 0);
    EXPECT_GT(classes[1], 0);
    EXPECT_GT(classes[2], 0);
    EXPECT_GT(partial, 0);
    EXPECT_GT(split, 0);

    const int nthreads = 8;
    std::atomic<int> mismatches(0);
    std::vector<std::thread> threads;
    // t is captured by value because the loop goes on changing it; the locals captured by
    // reference outlive the threads through the joins below.
    for(int t = 0; t < nthreads; t++)
        threads.emplace_back([&, t] {
            // each thread walks the whole list from its own starting point,
            // so the same cells are read by several threads at once
            size_t n = leaves.size();
            for(size_t k = 0; k < n; k++)
            {
                // With 1600 leaves, thread 3 starts at 600, and its step k = 1200 wraps to 1800 %
                // 1600 = 200.
                size_t i = (k + size_t(t) * n / nthreads) % n;
                if(leafanswers(leaves[i]) != reference[i])
                    mismatches++;
            }
        });
    for(std::thread &th : threads)
        th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// Leaves a pattern in the stack below the caller, where the next call's
// locals will live.
__attribute__((noinline)) static void scribblestack(uint8_t pattern)
{
    // volatile keeps the writes, which nothing reads back, from being optimised away.
    volatile uint8_t buf[32768];
    for(size_t i = 0; i < sizeof(buf); i++)
        buf[i] = pattern;
}

__attribute__((noinline)) static uint64_t answersafter(uint8_t pattern, const leafref &l)
{
    scribblestack(pattern);
    return leafanswers(l);
}

TEST_F(FrozenWorld, AnswersDoNotDependOnStaleStack)
{
    const uint8_t patterns[3] = {0x00, 0xFF, 0xA5};
    // A stale byte cannot equal all three patterns, so an answer that uses one should differ from
    // the reference for at least one of them.
    for(size_t i = 0; i < leaves.size(); i += 7)
        for(uint8_t p : patterns)
            ASSERT_EQ(answersafter(p, leaves[i]), reference[i]) << i << " " << int(p);
}

TEST_F(FrozenWorld, ExposurePassLeavesTheWorldUnchanged)
{
    // The block count shows an allocation or release that leaves the compared cell bytes alone.
    int blocks = allocatedblocks;
    std::vector<uint8_t> before;
    for(const leafref &l : leaves)
    {
        const uint8_t *b = (const uint8_t *)l.cell;
        // This copies the cube itself with its pointers, but not what they point to.
        before.insert(before.end(), b, b + sizeof(cube));
    }
    for(const leafref &l : leaves)
        leafanswers(l);
    std::vector<uint8_t> after;
    for(const leafref &l : leaves)
    {
        const uint8_t *b = (const uint8_t *)l.cell;
        after.insert(after.end(), b, b + sizeof(cube));
    }
    EXPECT_EQ(allocatedblocks, blocks);
    EXPECT_TRUE(before == after);
}
