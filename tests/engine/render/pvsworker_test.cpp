// Visibility records of one view cell (their format, the water mask, pruning and encoding) and their computation on worker threads.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/memory.h"
#include "engine/core/worktasks.h"
#include "engine/physics/physics.h"
#include "engine/render/matsurfaces.h"
#include "engine/render/pvs.h"
#include "engine/render/vertexarray.h"
#include "engine/script/console.h"
#include "engine/world/world.h"
#include "tests/support/consolecapture.h"
#include "tests/support/outsidetool.h"
#include "tests/support/progresscapture.h"
#include "tests/support/pvsworlds.h"
#include "tests/support/scriptrun.h"
#include "tests/support/vertexarrays.h"

namespace
{

// The tests drive one pvsthreadstate by hand, either through computeviewcellpvs or by filling
// state.nodes themselves. The leaf size, the blocker limit, the abort flag and the water groups
// are globals, so SetUp gives them known values and TearDown clears what a test left in them.
class PvsRecord : public ::testing::Test
{
protected:
    pvsthreadstate state;

    void SetUp() override
    {
        pvsleafsize = 64;
        maxpvsblocker = 512;
        pvsabort = false;
        pvsdata.numwaterplanes = 0;
    }
    void TearDown() override
    {
        // The loop runs over the whole array and not just the first numwaterplanes entries, so a
        // group stays clean for later tests even if a test lowered the count after filling it.
        for(waterplane &w : pvsdata.waterplanes)
        {
            w.height = -1;
            dynarrayfree(w.quads);
        }
        dynarrayfree(pvsdata.otherwater);
        pvsdata.numwaterplanes = 0;
        pvsleafsize = 64;
        dynarrayfree(state.nodes);
        dynarrayfree(state.output);
        dynarrayfree(pvsworktemplate);
    }

    // Needs a work template built for the present world and leaf size, so a test calls
    // buildpvsworktemplate after each change to either and before coming here.
    std::string record(const int *origin, int size)
    {
        computeviewcellpvs(state, origin, size);
        return staterecord(state);
    }

    // Eight leaves appended as children of the node; the index of the first.
    int addleaves(int parent)
    {
        int first = state.nodes.count;
        for(int i = 0; i < 8; i++)
        {
            // Zero in children marks a leaf. Index 0 is the root, which is no node's child, so the
            // value is free for this.
            pvsworknode leaf = {{0xFF, 0xFF, 0xFF}, 0, 0};
            dynarrayadd(state.nodes, leaf);
        }
        // The parent is reached by index, after the appends, because adding nodes may move the
        // buffer and would leave an earlier reference dangling.
        state.nodes[parent].children = first;
        return first;
    }

    // A full tree of that depth below the node, every other leaf hidden.
    void fulltree(int node, int depth)
    {
        if(!depth)
        {
            // Eight siblings have consecutive indices, so the parity test hides exactly four of
            // them. No group of siblings is uniform.
            state.nodes[node].flags = node & 1 ? PVSNODE_HIDDEN : 0;
            return;
        }
        int first = addleaves(node);
        for(int i = 0; i < 8; i++)
            fulltree(first + i, depth - 1);
    }

    // Setting the count to zero drops the previous tree but keeps its buffer. The root must be
    // added first, since the other helpers and the encoder's callers take node 0 as the root.
    void newtree()
    {
        state.nodes.count = 0;
        pvsworknode root = {{0xFF, 0xFF, 0xFF}, 0, 0};
        dynarrayadd(state.nodes, root);
    }

    // Encodes the tree as it stands. Pruning is a separate step, which a test runs beforehand when
    // it wants equal children merged.
    std::string encoded()
    {
        encodepvsrecord(state);
        return staterecord(state);
    }
};

std::string bytes(std::initializer_list<int> list)
{
    std::string out;
    // The values come in as int so that 0xFF can be written plainly, and pass through uint8_t to
    // become one byte each. Appending char by char keeps zero bytes, which a C string would end
    // at.
    for(int b : list)
        out += char(uint8_t(b));
    return out;
}

} // namespace

// A record node is a mask byte followed by one byte per child. A set mask bit means the child is a
// leaf, whose byte is 0 for visible or 0xFF for hidden. When the root itself is a leaf there is
// still one node, with the same byte written eight times.
TEST_F(PvsRecord, OneNodeRecords)
{
    pvsregion nearroom, farroom;
    const int cell[3] = {32, 96, 32};
    struct
    {
        const char *name;
        int leafsize;
        int world; // 0 empty, 1 solid, 2 two rooms
    } cases[] = {
        {"empty world", 64, 0},
        {"solid world", 64, 1},
        {"leaf size of the world", 256, 2},
        {"leaf size above the world", 1024, 2},
    };
    for(const auto &c : cases)
    {
        resetworld(8, false);
        if(c.world == 0)
            for(int i = 0; i < 8; i++)
                emptycube(&octreeroot[i]);
        if(c.world == 2)
            maketworooms(nearroom, farroom);
        // The leaf size has to be set before the template is built. At 256, the size of this
        // world, or at 1024, even the two rooms cannot be split below the root.
        pvsleafsize = c.leafsize;
        buildpvsworktemplate();
        if(c.world < 2)
        {
            EXPECT_EQ(pvsworktemplate[0].children, 0) << c.name << ": the root is one leaf";
        }
        std::string r = record(cell, 32);
        // no water groups: no mask bytes
        ASSERT_EQ(r.size(), size_t(PVSNODESIZE)) << c.name;
        EXPECT_EQ(uint8_t(r[0]), 0xFF) << c.name;
        // Only the equality of the eight bytes is checked here, because the cases need not agree
        // on whether the root is visible or hidden.
        EXPECT_EQ(r.substr(1), std::string(8, r[1])) << c.name;
    }
    // an empty world hides nothing at all
    resetworld(8, false);
    for(int i = 0; i < 8; i++)
        emptycube(&octreeroot[i]);
    buildpvsworktemplate();
    EXPECT_EQ(record(cell, 32), bytes({0xFF, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// Bit g of the water mask stands for group g and is set when that group is hidden from the cell.
// The mask bytes come ahead of the nodes, so the remainder of the record size divided by
// PVSNODESIZE tells how many there are.
TEST_F(PvsRecord, WaterMaskBytes)
{
    pvsregion nearroom, farroom;
    maketworooms(nearroom, farroom);
    buildpvsworktemplate();
    const materialquad nearpool = pvswatertop(32, 32, 96, 224, 48);
    const materialquad farpool = pvswatertop(128, 32, 224, 224, 56);
    materialquad fall = {};
    fall.origin[0] = 200;
    fall.origin[1] = 64;
    fall.origin[2] = 40;
    fall.material = MAT_WATER;
    fall.orient = 0;
    fall.rsize = 16;
    fall.csize = 32;
    const int cell[3] = {32, 96, 32};

    // a group without surfaces, the near pool, the far pool, the far fall
    pvsdata.waterplanes[0].height = 20;
    pvsdata.waterplanes[1].height = 48;
    dynarrayadd(pvsdata.waterplanes[1].quads, &nearpool);
    pvsdata.waterplanes[2].height = 56;
    dynarrayadd(pvsdata.waterplanes[2].quads, &farpool);
    // A height of -1 marks the group whose surfaces are in otherwater and not in its own quads, as
    // with the fall, which is no level surface.
    pvsdata.waterplanes[3].height = -1;
    dynarrayadd(pvsdata.otherwater, (const materialquad *)&fall);
    pvsdata.numwaterplanes = 4;
    std::string r = record(cell, 32);
    // Group 0 has no surfaces and group 1 is in the cell's own room, so their bits stay clear.
    // Groups 2 and 3 are hidden: 4 + 8 = 0xC.
    EXPECT_EQ(state.watermask, 0xC);
    ASSERT_EQ(r.size() % PVSNODESIZE, 1u);
    EXPECT_EQ(uint8_t(r[0]), 0xC);

    // only group 8 hidden: the mask 0x100 takes two bytes, low first
    for(int g = 0; g < 9; g++)
    {
        pvsdata.waterplanes[g].height = 40 + g;
        // Clearing the count removes the quads of the first half of the test. Otherwise group 2,
        // for instance, would hold both the far and the near pool.
        pvsdata.waterplanes[g].quads.count = 0;
        dynarrayadd(pvsdata.waterplanes[g].quads, g < 8 ? &nearpool : &farpool);
    }
    pvsdata.numwaterplanes = 9;
    r = record(cell, 32);
    ASSERT_EQ(r.size() % PVSNODESIZE, 2u);
    EXPECT_EQ(r.substr(0, 2), bytes({0x00, 0x01}));

    // a root leaf hides no water, whatever lies in it
    resetworld(8, false);
    buildpvsworktemplate();
    r = record(cell, 32);
    // All nine groups are still registered, yet the record is a bare node, so a mask of zero adds
    // no bytes.
    EXPECT_EQ(r.size(), size_t(PVSNODESIZE));
}

// Each tree is built in state.nodes without looking at world geometry. The return value of
// prunepvstree tells whether everything below the given node came out alike, so that the node
// itself became a leaf.
TEST_F(PvsRecord, EncodingOfHandMadeTrees)
{
    resetworld(8, false);
    // a leaf whose solid box alone is hidden stays visible
    newtree();
    int first = addleaves(0);
    // The extents shrink the box of leaf 3 to less than the full leaf. PVSNODE_CONTENTSHIDDEN
    // speaks for that box only, so the space around it may still be seen and the leaf byte must be
    // 0.
    state.nodes[first + 3].extents[0] = state.nodes[first + 3].extents[1] = state.nodes[first + 3].extents[2] = 0x80;
    state.nodes[first + 3].flags = PVSNODE_CONTENTSHIDDEN;
    EXPECT_TRUE(prunepvstree(state, state.nodes.buf, mapsize, pvsleafsize));
    EXPECT_EQ(encoded(), bytes({0xFF, 0, 0, 0, 0, 0, 0, 0, 0}));
    // a hidden one is written hidden
    newtree();
    first = addleaves(0);
    state.nodes[first + 3].flags = PVSNODE_HIDDEN;
    EXPECT_FALSE(prunepvstree(state, state.nodes.buf, mapsize, pvsleafsize));
    // The mask byte comes first, so child 3 is at offset 1 + 3 = 4. One differing child is enough
    // to keep the root from collapsing.
    EXPECT_EQ(encoded(), bytes({0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0}));
    // uniform children collapse into their parent
    newtree();
    first = addleaves(0);
    for(int i = 0; i < 8; i++)
        state.nodes[first + i].flags = PVSNODE_HIDDEN;
    EXPECT_TRUE(prunepvstree(state, state.nodes.buf, mapsize, pvsleafsize));
    EXPECT_EQ(encoded(), bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));

    // child 0 writes hundreds of nodes, so child 1 would start more than
    // 255 nodes after the root: it becomes a visible leaf
    newtree();
    first = addleaves(0);
    // This tree goes to the encoder unpruned. Child 0 has five levels below it and child 1 two,
    // and both would be inner nodes if distances were unlimited.
    fulltree(first, 5);
    fulltree(first + 1, 2);
    std::string r = encoded();
    EXPECT_GT(r.size(), size_t(256 * PVSNODESIZE));
    // The low two mask bits are 10 in binary: bit 0 is clear, so child 0 is an inner node, and bit
    // 1 is set, so child 1 is a leaf. For an inner node the byte is a distance counted in nodes,
    // here 1, as child 0 directly follows the root.
    EXPECT_EQ(uint8_t(r[0]) & 3, 2);
    EXPECT_EQ(uint8_t(r[1]), 1);
    // Falling back to visible errs on the side of drawing too much. A hidden leaf here would
    // remove the visible parts of child 1.
    EXPECT_EQ(uint8_t(r[2]), 0);
    // every distance written stays inside the record
    std::vector<pvsbox> hidden = recordhiddenboxes((const uint8_t *)r.data(), int(r.size()));
    EXPECT_FALSE(hidden.empty());
    for(const pvsbox &b : hidden)
        EXPECT_LT(b.origin[0], mapsize / 2) << "only child 0 holds hidden parts";
}

// ---- worker threads -------------------------------------------------------------------

namespace
{

// Per tree slot, the bytes of its view cell ("-" for none), depth first.
std::string slotrecords(const viewcellbranch *n)
{
    std::string t = "(";
    for(int i = 0; i < 8; i++)
    {
        // A clear bit in leafmask means the slot holds a child branch, a set bit that it holds an
        // index. The bit must be tested before either member of the slot is read.
        if(!(n->leafmask & (1 << i)))
            t += slotrecords(n->slots[i].child);
        else if(n->slots[i].index < 0)
            t += "-";
        else
        {
            const viewcell &vc = pvsdata.viewcells[n->slots[i].index];
            // Records contain zero bytes, so the string is built from offset and length and not
            // from a terminated pointer.
            t += "[" + std::string((const char *)pvsdata.pool.buf + vc.offset, size_t(vc.length)) + "]";
        }
    }
    return t + ")";
}

// Counts the slots that have a view cell. Slots sharing one stored record count separately, so the
// result can exceed the number of stored cells.
int countslots(const viewcellbranch *n)
{
    int count = 0;
    for(int i = 0; i < 8; i++)
        count += !(n->leafmask & (1 << i)) ? countslots(n->slots[i].child) : n->slots[i].index >= 0;
    return count;
}

// Runs the genpvs command on a city of blocks. The one vertex array has bounds spanning the entire
// map, so no part of the world lies outside it.
class PvsThreads : public ::testing::Test
{
protected:
    vertexarray *va = nullptr;
    int32_t keptcpus = 1;

    void SetUp() override
    {
        makecityblocks(9);
        va = nestedvertexarray(nullptr);
        for(int k = 0; k < 3; k++)
        {
            va->geometrymin[k] = 0;
            va->geometrymax[k] = mapsize;
        }
        pvsleafsize = 16;
        maxpvsblocker = 512;
        keptcpus = numcpus;
    }
    void TearDown() override
    {
        clearpvs();
        freevertexarray(va, false);
        numcpus = keptcpus;
        pvsthreads = 0;
        pvsleafsize = 64;
    }

    // Writes every stored record to its own file and lists their sha256 sums, sorted.
    std::string recordsums(const scratchdir &dir, const std::string &run)
    {
        std::filesystem::create_directory(dir.file(run));
        for(int i = 0; i < pvsdata.viewcells.count; i++)
        {
            const viewcell &vc = pvsdata.viewcells[i];
            dir.write(run + "/" + std::to_string(i), std::string((const char *)pvsdata.pool.buf + vc.offset, size_t(vc.length)));
        }
        std::string out;
        EXPECT_TRUE(runcommand("cd " + shellquote(dir.file(run)) + " && sha256sum * | cut -d' ' -f1 | sort > ../" + run + ".sums", out));
        return dir.file(run + ".sums");
    }
};

} // namespace

TEST_F(PvsThreads, AnyThreadCountGivesTheSameRecords)
{
    REQUIRE_TOOL("sha256sum");
    scratchdir dir;
    unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the number is unknown, which becomes 1 here. A
    // machine with 32 cores is held to 16.
    numcpus = int32_t(cores < 1 ? 1 : (cores > 16 ? 16 : cores));
    // The single-threaded run comes first and becomes the reference for the two others.
    const int counts[] = {1, 2, 0};
    std::string firstsums, firstslots;
    for(int threads : counts)
    {
        pvsthreads = threads;
        captureprogress();
        runscripttext("genpvs 32");
        releaseprogress();
        SCOPED_TRACE("pvsthreads " + std::to_string(threads));
        ASSERT_NE(pvsdata.tree, nullptr);
        {
            std::string last = lastconsoleline();
            int unique = -1, average = -1;
            float kb = -1, seconds = -1;
            ASSERT_EQ(sscanf(last.c_str(), "generated %d unique view cells totaling %f kB and averaging %d B (%f seconds)", &unique, &kb, &average, &seconds), 4) << last;
            EXPECT_EQ(unique, viewcellcount());
            // The average is an integer division, so it is compared with the same truncated
            // quotient.
            EXPECT_EQ(average, pvsdata.pool.count / viewcellcount());
        }
        // byte-identical records are stored once, so the pool holds each once
        std::set<std::string> unique;
        int total = 0;
        for(const viewcell &vc : pvsdata.viewcells)
        {
            unique.insert(std::string((const char *)pvsdata.pool.buf + vc.offset, size_t(vc.length)));
            total += vc.length;
        }
        // Equal counts mean that no two stored cells have the same bytes. Together with the
        // lengths adding up to the pool size, this rules out both duplicates and unused gaps.
        EXPECT_EQ(int(unique.size()), viewcellcount());
        EXPECT_EQ(total, pvsdata.pool.count);
        EXPECT_LT(viewcellcount(), countslots(pvsdata.tree)) << "street cells share records";
        EXPECT_EQ(pvscellsdone, pvscellstotal);
        if(threads != 1)
        {
            ASSERT_FALSE(progresscalls().empty());
            const std::string &caption = progresscalls().back().caption;
            int percent = -1, done = -1, total = -1, unique = -1;
            ASSERT_EQ(sscanf(caption.c_str(), "%d%% - %d of %d view cells (%d unique)", &percent, &done, &total, &unique), 4) << caption;
            EXPECT_EQ(total, pvscellstotal.load());
            // The percentage is truncated: 3 of 8 cells gives 37.
            EXPECT_EQ(percent, done * 100 / total);
            // The last caption may be drawn before the last cells are stored, so its unique count
            // may lag behind the final one.
            EXPECT_LE(unique, viewcellcount());
        }
        std::string sums = recordsums(dir, "run" + std::to_string(threads));
        std::string slots = slotrecords(pvsdata.tree);
        if(firstsums.empty())
        {
            firstsums = sums;
            firstslots = slots;
            continue;
        }
        // only the numbering may differ
        EXPECT_TRUE(runsilently("cmp -s " + shellquote(firstsums) + " " + shellquote(sums)));
        EXPECT_EQ(slots, firstslots);
    }
}

TEST_F(PvsThreads, AnEmptyQueueEndsAWorkerAtOnce)
{
    // a threaded run makes the locks, and leaves the queue empty
    pvsthreads = 2;
    runscripttext("genpvs 32");
    int done = pvscellsdone;
    pvsthreadstate idle;
    // The worker function is called directly on the test's own thread. It must return by itself
    // when there is no work, leaving the shared counter and its own output alone.
    EXPECT_EQ(pvsthreadmain(&idle), 0);
    EXPECT_EQ(pvscellsdone, done);
    EXPECT_EQ(idle.output.count, 0);

    // one thread afterwards stores through the lock and gives the same store
    std::string threaded = slotrecords(pvsdata.tree);
    pvsthreads = 1;
    runscripttext("genpvs 32");
    EXPECT_EQ(slotrecords(pvsdata.tree), threaded);
}
