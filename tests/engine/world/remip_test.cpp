// Remip: which groups of eight children merge back into their parent, what the merged cell looks like, and that the world's faces stay the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/edit/edit.h"
#include "engine/lighting/lighting.h"
#include "engine/script/ident.h"
#include "engine/world/mapfile.h"
#include "engine/world/world.h"
#include "engine/world/world_local.h"
#include "tests/support/outqueue.h"
#include "game/gamemode.h"
#include "base/paths.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"
#include "tests/support/worldfaces.h"
#include "tests/support/progresscapture.h"
#include "tests/support/worldgen.h"

class Remip : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetworld(10);
        // the relayed edits are read back from the outqueue, which fills only while connected
        clientnet.connected = true;
        for(int i = 0; i < 8; i++)
            emptycube(&octreeroot[i]);
        mipvis = 0;
        captureprogress();
    }
    void TearDown() override
    {
        mipvis = 0;
        gamemode = 0;
        releaseprogress();
        clearqueue();
    }
    // the cell of the given size at a point, split out of the world
    static cube *cellat(int x, int y, int z, int size)
    {
        int32_t o[3], s;
        cube *c = findcube(x, y, z, size, o, &s);
        EXPECT_EQ(s, size);
        return c;
    }
    // a cell of 16 units at (256, 256, 256) with eight children of 8
    static cube *group()
    {
        cellat(256, 256, 256, 8);
        cube *p = cellat(256, 256, 256, 16);
        EXPECT_NE(p->children, nullptr);
        return p;
    }
    static bool merged(const cube *p) { return p->children == nullptr; }
};

TEST_F(Remip, SolidChildrenMergeWithTheLastChildsMaterial)
{
    cube *p = group();
    for(int i = 0; i < 8; i++)
    {
        solidcube(&p->children[i]);
        p->children[i].material = i == 7 ? MAT_GLASS : (i == 3 ? MAT_WATER : MAT_AIR);
    }
    int blocks = allocatedblocks;
    EXPECT_TRUE(remipcube(p, 256, 256, 256, 16));
    EXPECT_TRUE(merged(p));
    EXPECT_TRUE(issolidcube(p));
    EXPECT_EQ(p->material, MAT_GLASS);
    EXPECT_EQ(allocatedblocks, blocks - 1);
    // the merged cell has fresh default surfaces and a vismask of its exposed faces
    ASSERT_NE(p->ext, nullptr);
    for(int o = 0; o < 6; o++)
        EXPECT_EQ(p->ext->surfaces[o].lmid[0], 2);
    EXPECT_EQ(p->vismask, 0x40 | 0x3F);
}

TEST_F(Remip, TexturesOfExposedFacesMustSurvive)
{
    cube *p = group();
    for(int i = 0; i < 8; i++)
        solidcube(&p->children[i]);
    // the +x side of child 1 differs from the texture chosen for the side
    p->children[1].texture[1] = 7;
    EXPECT_FALSE(remipcube(p, 256, 256, 256, 16));
    EXPECT_FALSE(merged(p));
    // every cell that keeps its children still gets the solid mip shape
    EXPECT_TRUE(issolidcube(p));
    EXPECT_EQ(p->texture[1], 1);

    // hidden by a solid neighbour, the differing face does not count
    solidcube(cellat(272, 256, 256, 8));
    EXPECT_TRUE(remipcube(p, 256, 256, 256, 16));
    EXPECT_TRUE(merged(p));
    EXPECT_EQ(p->texture[1], 1);
}

TEST_F(Remip, MaterialRules)
{
    struct materialcase
    {
        const char *name;
        bool solid[8];
        uint16_t material[8];
        bool merges;
        uint16_t result;
    };
    const bool allempty[8] = {false, false, false, false, false, false, false, false};
    const bool uppersolid[8] = {false, false, false, false, true, true, true, true};
    const materialcase cases[] = {
        {"water beside air", {}, {MAT_WATER, 0, 0, 0, 0, 0, 0, 0}, false, 0},
        {"all water", {}, {4, 4, 4, 4, 4, 4, 4, 4}, true, MAT_WATER},
        {"alpha empty", {}, {0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404}, true, 0x404},
        {"alpha beside plain alpha", {}, {0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, MAT_ALPHA}, false, 0},
        {"noclip everywhere", {}, {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20}, true, 0x20},
        {"noclip in a later child", {}, {0, 0, 0, 0, 0, 0, 0, 0x20}, false, 0},
        {"clip above air", {}, {0, 0, 0, 0, 0x40, 0x40, 0x40, 0x40}, true, 0},
        {"clip above water", {}, {4, 4, 4, 4, 0x40, 0x40, 0x40, 0x40}, true, MAT_WATER},
        {"solid alpha above air", {}, {0, 0, 0, 0, MAT_ALPHA, MAT_ALPHA, MAT_ALPHA, MAT_ALPHA}, false, 0},
    };
    for(const materialcase &c : cases)
    {
        SetUp();
        cube *p = group();
        const bool *solid = strstr(c.name, "above") ? uppersolid : allempty;
        for(int i = 0; i < 8; i++)
        {
            if(solid[i])
                solidcube(&p->children[i]);
            else
                emptycube(&p->children[i]);
            p->children[i].material = c.material[i];
        }
        EXPECT_EQ(remipcube(p, 256, 256, 256, 16), c.merges) << c.name;
        EXPECT_EQ(merged(p), c.merges) << c.name;
        if(!c.merges)
            continue;
        EXPECT_EQ(p->material, c.result) << c.name;
        if(solid == uppersolid)
        {
            // the lower half empty: the z edges run from 4 to 8
            EXPECT_EQ(p->faces[0], FACE_SOLID) << c.name;
            EXPECT_EQ(p->faces[1], FACE_SOLID) << c.name;
            EXPECT_EQ(p->faces[2], 0x84848484u) << c.name;
        }
        else
        {
            EXPECT_TRUE(isemptycube(p)) << c.name;
            for(int o = 0; o < 6; o++)
                EXPECT_EQ(p->texture[o], 1) << c.name;
            EXPECT_EQ(p->vismask, 0) << c.name;
        }
    }
}

TEST_F(Remip, RootCellAtTheOriginShowsOnlyItsHighSides)
{
    solidcube(&octreeroot[0]);
    splitcube(&octreeroot[0], false, false);
    EXPECT_TRUE(remipcube(&octreeroot[0], 0, 0, 0, mapsize / 2));
    EXPECT_TRUE(merged(&octreeroot[0]));
    EXPECT_EQ(octreeroot[0].vismask, 0x6A);
}

// Deformed cells split into eight non-empty children: an exact split
// merges back into the very same shape; whatever merges keeps the shape of
// its children.
TEST_F(Remip, SplitShapesMergeBackExactlyOrStay)
{
    std::mt19937 rng(17);
    int exactmerged = 0, inexactstayed = 0;
    for(int round = 0; round < 400; round++)
    {
        SetUp();
        cube *d = cellat(256, 256, 256, 16);
        solidcube(d);
        // push a few corners in
        for(int k = 0; k < 8; k++)
        {
            if(rng() % 3)
                continue;
            int pos[3];
            cornerposition(d, k & 1, (k >> 1) & 1, (k >> 2) & 1, pos);
            int axis = int(rng() % 3);
            int depth = 1 + int(rng() % 3);
            pos[axis] = (k >> axis) & 1 ? pos[axis] - depth : pos[axis] + depth;
            setcornerposition(d, k & 1, (k >> 1) & 1, (k >> 2) & 1, pos);
        }
        if(!edgesvalid(d))
            continue;
        cube shape = *d;
        bool exact = splitcube(d, false, false);
        bool allfull = true;
        uint32_t children[8][3];
        for(int i = 0; i < 8; i++)
        {
            allfull = allfull && !isemptycube(&d->children[i]);
            memcpy(children[i], d->children[i].faces, sizeof(children[i]));
        }
        if(!allfull)
            continue;
        bool didmerge = remipcube(d, 256, 256, 256, 16);
        EXPECT_EQ(didmerge, merged(d));
        if(exact)
        {
            EXPECT_TRUE(didmerge) << round;
            EXPECT_EQ(memcmp(d->faces, shape.faces, sizeof(shape.faces)), 0) << round;
            exactmerged++;
        }
        else if(!didmerge)
            inexactstayed++;
        if(didmerge)
        {
            // the merged shape splits back into the same children
            ASSERT_TRUE(splitcube(d, false, false)) << round;
            for(int i = 0; i < 8; i++)
                EXPECT_EQ(memcmp(d->children[i].faces, children[i], sizeof(children[i])), 0) << round;
        }
    }
    EXPECT_GT(exactmerged, 10);
    EXPECT_GT(inexactstayed, 0);
}

TEST_F(Remip, LeavesAboveTheLargestLeafAreSplitAndNeverMergedBack)
{
    resetworld(14);
    EXPECT_EQ(allocatedblocks, 1);
    doremip(false);
    // each 8192 root cell holds eight leaves of 4096
    EXPECT_EQ(allocatedblocks, 9);
    for(int i = 0; i < 8; i++)
    {
        ASSERT_NE(octreeroot[i].children, nullptr);
        for(int j = 0; j < 8; j++)
            EXPECT_EQ(octreeroot[i].children[j].children, nullptr);
    }
}

TEST_F(Remip, MipvisKeepsPartlyShownSides)
{
    for(int setting : {0, 1})
    {
        SetUp();
        mipvis = setting;
        cube *p = group();
        for(int i = 0; i < 8; i++)
            solidcube(&p->children[i]);
        // a solid cell hides the +x side of child 1 only
        solidcube(cellat(272, 256, 256, 8));
        EXPECT_EQ(remipcube(p, 256, 256, 256, 16), setting == 0) << setting;
    }
}

TEST_F(Remip, WholeWorldPassReportsProgressAndRelaysLocalRemips)
{
    generateterrain(8, 1, 11);
    int total = allocatedblocks;
    int withchildren = allocatedblocks - 1;
    ASSERT_GT(withchildren, 4097);
    gamemode = MODE_COOPEDIT;
    doremip(true);
    ASSERT_EQ(int(queuedwithcode(msg_remip).size()), 1);
    EXPECT_TRUE(queuedwithcode(msg_remip)[0].ints.empty());
    std::vector<progresscall> remipping;
    for(const progresscall &c : progresscalls())
        if(c.caption == "remipping...")
            remipping.push_back(c);
    // every 4096th cell with children, counting from 1
    ASSERT_EQ(int(remipping.size()), (withchildren + 4094) / 4096);
    for(size_t i = 0; i < remipping.size(); i++)
        EXPECT_FLOAT_EQ(remipping[i].fraction, float(4096 * i + 2) / float(total));
    // the merge pass follows
    EXPECT_EQ(progresscalls().back().caption, "merging faces...");

    // outside a cooperative edit nothing is relayed
    gamemode = 0;
    doremip(true);
    EXPECT_EQ(int(queuedwithcode(msg_remip).size()), 1);
}

TEST_F(Remip, CommandRegisteredInOrderAndRunsARemip)
{
    const char *names[] = {"printcube", "mipvis", "remip", "maxmerge", "minface"};
    int last = -1;
    for(const char *name : names)
    {
        identifier *id = findident(name);
        ASSERT_NE(id, nullptr) << name;
        EXPECT_GT(id->index, last) << name;
        last = id->index;
    }
    EXPECT_EQ(findident("remip")->kind, ID_COMMAND);
    EXPECT_EQ(getivarbyname("maxmerge"), 6);
    EXPECT_EQ(ivarmaxbyname("maxmerge"), 12);
    EXPECT_EQ(getivarbyname("minface"), 4);
    EXPECT_EQ(ivarmaxbyname("mipvis"), 1);

    cube *p = group();
    for(int i = 0; i < 8; i++)
        solidcube(&p->children[i]);
    int blocks = allocatedblocks;
    runscripttext("remip");
    // the group and maybe more around it went: the leaf there is larger now
    EXPECT_LT(allocatedblocks, blocks);
    int32_t o[3], size;
    findcube(256, 256, 256, 0, o, &size);
    EXPECT_GE(size, 16);
}

// ---- the world's faces before and after --------------------------------------------------------

// Remips the world and checks that the tree shrank and that, split back to
// the old leaves, every leaf has the same shape and every exposed face the
// same texture.
static void expectremipkeepsfaces(const char *what)
{
    std::vector<leafface> before = worldfaces();
    int blocks = allocatedblocks;
    doremip(false);
    EXPECT_LE(allocatedblocks, blocks) << what;
    EXPECT_EQ(walkdepth, -1) << what;
    splitworldto(before);
    EXPECT_EQ(firstfacedifference(before, worldfaces()), "") << what;
}

// Gives a quarter of the leaves one face of another texture, hidden or not.
static void scattertextures(uint32_t seed)
{
    terrainrandom rnd = {seed};
    for(const leafref &l : worldleaves())
        if(rnd.below(4) == 0)
            l.cell->texture[rnd.below(6)] = uint16_t(2 + rnd.below(2));
}

TEST_F(Remip, GeneratedWorldShrinksAndKeepsEveryExposedFace)
{
    for(uint32_t seed : {3u, 8u})
    {
        generateterrain(8, 1, seed);
        scattertextures(seed);
        std::vector<leafface> before = worldfaces();
        int blocks = allocatedblocks;
        doremip(false);
        EXPECT_LT(allocatedblocks, blocks * 9 / 10) << seed;
        splitworldto(before);
        EXPECT_EQ(firstfacedifference(before, worldfaces()), "") << seed;
    }
}

// Every cell of the tree in walk order: shape, textures, material and masks.
static void treestate(const cube *block, std::string &out)
{
    for(int i = 0; i < 8; i++)
    {
        const cube &c = block[i];
        out += c.children ? 'c' : 'l';
        out.append((const char *)c.faces, sizeof(c.faces));
        out.append((const char *)c.texture, sizeof(c.texture));
        out.append((const char *)&c.material, sizeof(c.material));
        out += char(c.merged);
        out += char(c.vismask);
        if(c.children)
            treestate(c.children, out);
    }
}

// The fractions the pass showed with "remipping...".
static std::vector<float> remipfractions()
{
    std::vector<float> fractions;
    for(const progresscall &c : progresscalls())
        if(c.caption == "remipping...")
            fractions.push_back(c.fraction);
    return fractions;
}

// With merge threads the groups of leaves are tested on them before the
// walk, at a level that depends on the thread count; the walk must still
// leave the tree one thread leaves, nested merges and exposure tests
// included. A second pass, over leaves given other textures since, finds
// few groups that fit: the walk passes by the subtrees without one, whose
// cells the workers gave their mip textures, and shows the same progress.
TEST_F(Remip, ThreadsRemipAsOneThreadDoes)
{
    const struct
    {
        int scale, minsize;
        uint32_t seed;
        int mipvis;
    } worlds[] = {{7, 1, 3, 0}, {7, 1, 8, 1}, {9, 4, 5, 0}, {8, 1, 11, 0}};
    for(const auto &w : worlds)
    {
        std::string first, second;
        std::vector<float> secondprogress;
        for(int threads : {1, 2, 3, 12})
        {
            generateterrain(w.scale, w.minsize, w.seed);
            scattertextures(w.seed);
            mipvis = w.mipvis;
            int blocks = allocatedblocks;
            mergethreads = threads;
            doremip(false);
            EXPECT_LT(allocatedblocks, blocks * 9 / 10) << w.seed;
            std::string state = std::to_string(allocatedblocks);
            treestate(octreeroot, state);
            scattertextures(w.seed + 1);
            captureprogress();
            doremip(false);
            mergethreads = 1;
            std::string again = std::to_string(allocatedblocks);
            treestate(octreeroot, again);
            if(threads == 1)
            {
                first = state;
                second = again;
                secondprogress = remipfractions();
            }
            else
            {
                EXPECT_TRUE(state == first) << "seed " << w.seed << " threads " << threads;
                EXPECT_TRUE(again == second) << "second pass, seed " << w.seed << " threads " << threads;
                EXPECT_EQ(remipfractions(), secondprogress) << "seed " << w.seed << " threads " << threads;
            }
        }
    }
}

// The leaves' merged-face masks, in leaf order.
static std::vector<int> mergedmasks()
{
    std::vector<std::pair<std::vector<int>, int>> leaves;
    for(const leafref &l : worldleaves())
        leaves.push_back({{l.origin[2], l.origin[1], l.origin[0], l.size}, l.cell->merged});
    std::sort(leaves.begin(), leaves.end());
    std::vector<int> masks;
    for(const auto &l : leaves)
        masks.push_back(l.second);
    return masks;
}

TEST_F(Remip, SavedAndLoadedRemippedWorldKeepsEveryExposedFace)
{
    scratchdir home;
    ASSERT_FALSE(home.path.empty());
    ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
    generateterrain(10, 8, 5);
    scattertextures(77);
    std::vector<leafface> before = worldfaces();
    int blocks = allocatedblocks;
    doremip(false);
    int remipped = allocatedblocks;
    EXPECT_LT(remipped, blocks * 9 / 10);
    std::vector<int> masks = mergedmasks();

    ASSERT_TRUE(savemapfile("remipped", false));
    ASSERT_TRUE(loadmap("remipped", nullptr));
    EXPECT_EQ(mapsize, 1024);
    EXPECT_EQ(allocatedblocks, remipped);
    // the merged faces travel with the map
    EXPECT_EQ(mergedmasks(), masks);
    splitworldto(before);
    EXPECT_EQ(firstfacedifference(before, worldfaces()), "");
}

// Cells of size 2 with every corner moved to every position, packed next to
// each other, and cells with all corners random: remip and merging end and
// keep the faces, under several merge settings.
TEST_F(Remip, WorldsEditedToEveryCornerValue)
{
    resetworld(8, false);
    for(int i = 0; i < 8; i++)
        emptycube(&octreeroot[i]);
    int n = 0;
    for(int k = 0; k < 8; k++)
        for(int v = 0; v < 9 * 9 * 9; v++, n++)
        {
            int x = 2 * (n % 18), y = 2 * ((n / 18) % 18), z = 2 * (n / 324);
            cube *c = cellat(64 + x, 64 + y, 64 + z, 2);
            solidcube(c);
            const int pos[3] = {v % 9, (v / 9) % 9, v / 81};
            setcornerposition(c, k & 1, (k >> 1) & 1, (k >> 2) & 1, pos);
            ASSERT_TRUE(edgesvalid(c));
            c->texture[n % 6] = uint16_t(1 + n % 3);
        }
    std::mt19937 rng(23);
    for(int i = 0; i < 3000; i++)
    {
        cube *c = cellat(160 + 4 * int(rng() % 16), 64 + 4 * int(rng() % 16), 64 + 4 * int(rng() % 8), 4);
        for(int e = 0; e < 12; e++)
        {
            int a = int(rng() % 9), b = int(rng() % 9);
            c->edges[e] = uint8_t(std::min(a, b) | (std::max(a, b) << 4));
        }
        if(!edgesvalid(c))
            emptycube(c);
        c->material = rng() % 5 == 0 ? MAT_WATER : MAT_AIR;
    }
    expectremipkeepsfaces("every corner value");
    for(int setting : {1, 3, 12})
    {
        maxmerge = setting;
        minface = 12 - setting;
        mergeworldfaces();
    }
    maxmerge = 6;
    minface = 4;
    // every stored polygon has 3 to 15 points
    for(const leafref &l : worldleaves())
        for(int o = 0; o < 6; o++)
            if((l.cell->merged & (1 << o)) && l.cell->ext && l.cell->ext->surfaces[o].lmid[0])
            {
                int count = l.cell->ext->surfaces[o].numverts & 0x0F;
                EXPECT_GE(count, 3);
                EXPECT_LE(count, 15);
            }
}

TEST_F(Remip, LargestWorld)
{
    resetworld(16);
    // leaves of 32768 units have no place in the 16-bit positions of merged
    // faces: merging leaves them alone
    mergeworldfaces();
    for(int i = 0; i < 8; i++)
        EXPECT_EQ(octreeroot[i].merged, 0);
    // some edits at both ends of the world, down to unit cells
    const int points[][3] = {{0, 0, 32767}, {65535, 65535, 32767}, {32768, 4095, 32767}, {40000, 40000, 32768}};
    for(const auto &p : points)
        for(int size : {1, 2, 4})
        {
            cube *c = cellat(p[0] & ~(size - 1), p[1] & ~(size - 1), p[2] & ~(size - 1), size);
            if(isemptycube(c))
                solidcube(c);
            else
                c->edges[8] = 0x40;
        }
    // leaves above 4096 units are split by the remip itself; do it first so
    // the old leaves can be compared
    doremip(false);
    expectremipkeepsfaces("largest world");
    maxmerge = 12;
    mergeworldfaces();
    maxmerge = 6;
}
