// The geometry rebuild: its steps in order, the regions of the octree walk, gathering a region, and the settings that rebuild.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/render/facemerges.h"
#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/render/render.h"
#include "engine/render/tjoints.h"
#include "engine/render/vertexbuffer.h"
#include "engine/texture/slots.h"
#include "tests/support/scriptrun.h"
#include "tests/support/vertexarrays.h"
#include "tests/support/worldgen.h"

static std::vector<std::string> steps;

static void recordstep(const char *step)
{
    steps.push_back(step);
}

class Geometry : public ::testing::Test
{
protected:
    void SetUp() override
    {
        glcaps.hasvbo = false;
        renderpath = 2;
        resetworld(10);
        steps.clear();
        rebuildsteptrace = recordstep;
    }
    // Merged terrain cut into small regions, so that arrays nest and every
    // thread count meets several of them.
    static void smallregionterrain()
    {
        generateterrain(10, 8, 7);
        mergeworldfaces();
        vafacemax = 64;
        vafacemin = 16;
        vacubesize = 32;
    }
    void TearDown() override
    {
        rebuildsteptrace = nullptr;
        vafacemax = 384;
        vafacemin = 96;
        vacubesize = 128;
        vertexarraythreads = 1;
        filltjoints = 1;
        // arrays built region by region still wait for their upload
        flushsharedbuffer(-1);
        freeallvertexarrays(octreeroot);
        for(dynarray<mergedfacerecord> &list : mergelists)
            dynarrayfree(list);
        freegeometrycollection();
    }

    static std::vector<int> arraysizes()
    {
        std::vector<int> out;
        for(const vertexarray *va : worldvertexarrays)
            out.push_back(va->size);
        return out;
    }
};

TEST_F(Geometry, RebuildRunsItsStepsInOrder)
{
    rebuildgeometry(true);
    const std::vector<std::string> full = {"drawprogress",   "freeallvertexarrays",        "clearqueryowners",        "resetclipcache",
                                           "collectenvmaps", "guessshadowdir",             "linkallents",             "collecttjoints",
                                           "buildvertexarrays", "preloadvertexarraytextures", "preparematerialsurfaces", "skiprendertargetsonce",
                                           "recomputevaboxes", "staleblobs",                 "shadeentities",           "seedallemitters",
                                           "regenerateviewmaps"};
    EXPECT_EQ(steps, full);
    steps.clear();
    rebuildgeometry(false);
    std::vector<std::string> plain;
    for(const std::string &s : full)
        if(s != "collectenvmaps" && s != "preloadvertexarraytextures" && s != "seedallemitters" && s != "regenerateviewmaps")
            plain.push_back(s);
    EXPECT_EQ(steps, plain);
}

TEST_F(Geometry, SettingsRebuildAndRecalcRebuildsFully)
{
    struct hookcase
    {
        const char *script;
        bool full;
    };
    const hookcase cases[] = {
        {"filltjoints 0", false}, {"vafacemax 500", false}, {"vafacemin 10", false},
        {"vacubesize 256", false}, {"vbosize 1000", false},  {"recalc", true},
    };
    for(const hookcase &c : cases)
    {
        steps.clear();
        runscripttext(c.script);
        ASSERT_FALSE(steps.empty()) << c.script;
        bool sawenvmaps = false, sawbuild = false;
        for(const std::string &s : steps)
        {
            sawenvmaps = sawenvmaps || s == "collectenvmaps";
            sawbuild = sawbuild || s == "buildvertexarrays";
        }
        EXPECT_TRUE(sawbuild) << c.script;
        EXPECT_EQ(sawenvmaps, c.full) << c.script;
    }
    vbosize = 16384;
    // filltjoints 0: the list stays empty
    dynarrayaddzero(tjoints);
    rebuildgeometry(false);
    EXPECT_EQ(tjoints.count, 0);
    dynarrayfree(tjoints);
}

TEST_F(Geometry, NewWorldGetsOneArrayPerRootCell)
{
    rebuildgeometry(true);
    EXPECT_EQ(arraysizes(), std::vector<int>(8, mapsize / 2));
    EXPECT_EQ(toplevelvas.count, 8);
    for(int i = 0; i < 8; i++)
    {
        ASSERT_NE(octreeroot[i].ext, nullptr);
        vertexarray *va = octreeroot[i].ext->vertexarray;
        ASSERT_NE(va, nullptr);
        EXPECT_EQ(va->parent, nullptr);
        EXPECT_GE(va->bbmin[0], 0) << i;
        // the lower four show their top faces, the upper four only the
        // sky of the world's border
        EXPECT_EQ(va->trianglecount > 0, i < 4) << i;
        EXPECT_EQ(va->borderskyindexcount > 0, i >= 4) << i;
    }
    // the four top faces of the ground: two triangles each
    EXPECT_EQ(alltrianglecount, 8);
    // a rebuild frees what the last one made
    rebuildgeometry(false);
    EXPECT_EQ(worldvertexarrays.count, 8);
}

TEST_F(Geometry, ManyFacesMakeASmallCellARegion)
{
    vafacemax = 64;
    for(int cubes : {12, 13})
    {
        resetworld(10);
        // cubes of 8 standing apart on the ground, away from the world's
        // border: five faces each
        int32_t o[3], size;
        for(int i = 0; i < cubes; i++)
        {
            cube *c = findcube(640 + 16 * (i % 4), 640 + 16 * (i / 4), 512, 8, o, &size);
            ASSERT_EQ(size, 8);
            solidcube(c);
        }
        rebuildgeometry(false);
        int32_t co[3], csize;
        cube *region = findcube(640, 640, 512, -64, co, &csize);
        ASSERT_EQ(csize, 64);
        vertexarray *va = region->ext ? region->ext->vertexarray : nullptr;
        if(cubes == 13)
        {
            // 65 faces: a region of its own inside the root cell's
            ASSERT_NE(va, nullptr);
            EXPECT_EQ(va->size, 64);
            ASSERT_NE(va->parent, nullptr);
            EXPECT_EQ(va->parent->size, mapsize / 2);
            EXPECT_EQ(va->trianglecount, 13 * 5 * 2);
            EXPECT_EQ(worldvertexarrays.count, 9);
        }
        else
        {
            EXPECT_EQ(va, nullptr);
            EXPECT_EQ(worldvertexarrays.count, 8) << ::testing::PrintToString(arraysizes());
        }
    }
}

TEST_F(Geometry, EmptyRegionMakesNoArrayAndKeepsItsMergeLists)
{
    int32_t o[3], size;
    cube *c = findcube(256, 256, 768, 64, o, &size);
    ASSERT_EQ(size, 64);
    mergedfacerecord r = {};
    for(int i = 0; i < 3; i++)
        dynarrayadd(mergelists[6], r);
    dynarrayadd(mergelists[7], r);
    buildregionarray(c, o[0], o[1], o[2], size, 6);
    EXPECT_TRUE(c->ext == nullptr || c->ext->vertexarray == nullptr);
    EXPECT_EQ(worldvertexarrays.count, 0);
    EXPECT_EQ(mergelists[6].count, 3);
    EXPECT_EQ(mergelists[7].count, 1);
    EXPECT_EQ(regioncollection.vertices.count, 0);
    // the forced size always makes one
    cube *root = &octreeroot[7];
    buildregionarray(root, 512, 512, 512, mapsize / 2, 9);
    ASSERT_NE(root->ext, nullptr);
    ASSERT_NE(root->ext->vertexarray, nullptr);
    EXPECT_EQ(root->ext->vertexarray->trianglecount, 0);
}

TEST_F(Geometry, RegionsCollectEveryLeafOnce)
{
    generateterrain(10, 8, 7);
    rebuildgeometry(true);
    ASSERT_GT(worldvertexarrays.count, 8);
    // a plain walk over every leaf with the visibility bytes the build wrote
    int plain = 0;
    for(const leafref &l : worldleaves())
    {
        if(isemptycube(l.cell))
            continue;
        resetgeometrycollection();
        emitcellfaces(l.cell, l.origin[0], l.origin[1], l.origin[2], l.size);
        plain += regioncollection.pendingworldindices / 3;
    }
    resetgeometrycollection();
    EXPECT_EQ(alltrianglecount, plain);
    // every array's geometry lies in its cell; nested arrays in smaller cells
    int vertices = 0;
    for(const vertexarray *va : worldvertexarrays)
    {
        vertices += va->vertexcount;
        if(va->parent)
        {
            EXPECT_LT(va->size, va->parent->size);
        }
        uint16_t *ind = nullptr;
        uint8_t *verts = nullptr;
        if(!fetchvageometry(va, ind, verts))
        {
            // at most the world border's sky, which has no triangles here
            EXPECT_EQ(va->trianglecount, 0);
            continue;
        }
        const worldvertex *wv = (const worldvertex *)verts;
        for(int i = 0; i < va->vertexcount; i++)
            for(int k = 0; k < 3; k++)
            {
                ASSERT_GE(wv[i].pos[k], va->origin[k]);
                ASSERT_LE(wv[i].pos[k], va->origin[k] + va->size);
            }
        for(int i = 0; i < va->trianglecount * 3; i++)
        {
            ASSERT_GE(ind[i], va->minvertex);
            ASSERT_LE(ind[i], va->maxvertex);
        }
        memfree(ind);
        memfree(verts);
    }
    EXPECT_EQ(vertices, allvertexcount);
    // the top-level arrays' boxes hold their children's
    for(const vertexarray *va : toplevelvas)
        for(const vertexarray *child : va->children)
            if(child->bbmin[0] <= child->bbmax[0])
                for(int k = 0; k < 3; k++)
                {
                    EXPECT_LE(va->bbmin[k], child->bbmin[k]);
                    EXPECT_GE(va->bbmax[k], child->bbmax[k]);
                }
}

TEST_F(Geometry, VisibilityBytesOfTheWalk)
{
    int32_t o[3], size;
    cube *c = findcube(640, 640, 640, 16, o, &size);
    solidcube(c);
    struct classcase
    {
        uint16_t material;
        uint16_t texture;
        uint8_t vismask;
    };
    // collidable faces with area in bits 0-5; 0x40 when they are the drawn
    // ones; else 0xC0 while a textured face has no vertices, 0x80 otherwise
    const classcase cases[] = {
        {MAT_AIR, 1, 0x40 | 0x3F},
        {MAT_NOCLIP, 1, 0xC0},
        {MAT_NOCLIP, 0, 0x80},
    };
    for(const classcase &k : cases)
    {
        c->material = k.material;
        for(int i = 0; i < 6; i++)
            c->texture[i] = k.texture;
        rebuildgeometry(false);
        EXPECT_EQ(int(c->vismask), int(k.vismask)) << k.material << " " << k.texture;
    }
}

// A lightmap run builds the arrays on its threads: whatever the count, the
// same arrays in the same order, with the same buffers, vertices, indices,
// tree and cell links as the serial build. The cases: regions of every
// size, many small ones, and only the largest (every merged face then
// passes up out of the workers' subtrees to the main thread's regions).
TEST_F(Geometry, ThreadsBuildTheArraysOneThreadBuilds)
{
    const struct
    {
        int facemax, facemin, cubesize;
    } cases[] = {{384, 96, 128}, {64, 16, 32}, {65536, 65536, 4096}};
    for(uint32_t seed : {7u, 31u})
    {
        generateterrain(10, 8, seed);
        mergeworldfaces();
        int merged = 0;
        for(const leafref &l : worldleaves())
            merged += l.cell->merged != 0;
        ASSERT_GT(merged, 100);
        for(const auto &c : cases)
        {
            vafacemax = c.facemax;
            vafacemin = c.facemin;
            vacubesize = c.cubesize;
            vertexarraythreads = 1;
            rebuildgeometry(false);
            const std::string first = vertexarraystate();
            const int arrays = worldvertexarrays.count;
            ASSERT_GE(arrays, 8);
            for(int threads : {2, 5, 16})
            {
                vertexarraythreads = threads;
                rebuildgeometry(false);
                vertexarraythreads = 1;
                EXPECT_EQ(walkdepth, -1);
                EXPECT_EQ(worldvertexarrays.count, arrays) << seed << " " << c.facemax << " threads " << threads;
                EXPECT_TRUE(vertexarraystate() == first) << seed << " " << c.facemax << " threads " << threads;
            }
        }
    }
}

// The cells of the arrays of that size that hold smaller ones.
static void nestingcells(cube *block, int size, std::vector<cube *> &out)
{
    for(int i = 0; i < 8; i++)
    {
        cube *c = &block[i];
        const vertexarray *va = c->ext ? c->ext->vertexarray : nullptr;
        if(va && va->size == size && va->children.count)
            out.push_back(c);
        if(c->children)
            nestingcells(c->children, size, out);
    }
}

// Freeing some regions and building them again on threads gives what one
// thread gives: the tasks then meet arrays from before and take them in
// (as children of the arrays they make, with their merge records), and the
// arrays the first threaded build placed keep nothing of the workers' own
// storage, which the second one takes up again. The regions: the largest,
// which the main thread gathers, and those of the tasks' cells.
TEST_F(Geometry, ThreadsBuildFreedRegionsAgainAsOneThreadDoes)
{
    smallregionterrain();
    std::vector<std::string> states;
    for(int threads : {1, 4})
    {
        vertexarraythreads = threads;
        rebuildgeometry(false);
        std::vector<cube *> cells;
        nestingcells(octreeroot, 64, cells);
        ASSERT_GE(cells.size(), 4u);
        nestingcells(octreeroot, mapsize / 2, cells);
        for(cube *c : cells)
        {
            freevertexarray(c->ext->vertexarray, true);
            c->ext->vertexarray = nullptr;
        }
        buildvertexarrays();
        vertexarraythreads = 1;
        EXPECT_EQ(walkdepth, -1);
        states.push_back(vertexarraystate());
    }
    EXPECT_TRUE(states[0] == states[1]);
}

// The t-joint runs of the cells, walk order.
static std::vector<int32_t> cellruns()
{
    std::vector<int32_t> out;
    for(const leafref &l : worldleaves())
        out.push_back(l.cell->ext ? l.cell->ext->tjointindex : -2);
    return out;
}

// A rebuild that puts the last collection's t-joints back frees the arrays
// from their own cells rather than walking every cell: nested arrays (the
// parents go first), on one thread and on several, and an array no longer
// found on its cell, which leaves the freeing to the walk. Each gives the
// arrays and runs of a rebuild that collects anew.
TEST_F(Geometry, ARebuildReusingTheTjointsFreesEveryArray)
{
    smallregionterrain();
    rebuildgeometry(false);
    std::vector<cube *> nesting;
    nestingcells(octreeroot, 64, nesting);
    ASSERT_GE(nesting.size(), 4u);
    ASSERT_GT(tjoints.count, 100);
    const std::string arrays = vertexarraystate();
    const std::vector<int32_t> runs = cellruns();
    for(int threads : {1, 4})
        for(bool moved : {false, true})
        {
            SCOPED_TRACE(std::to_string(threads) + (moved ? " moved" : ""));
            if(moved)
                // its cell no longer at its origin
                worldvertexarrays.last()->origin[0] ^= worldvertexarrays.last()->size;
            vertexarraythreads = threads;
            reusetjoints = true;
            rebuildgeometry(false);
            reusetjoints = false;
            vertexarraythreads = 1;
            EXPECT_TRUE(vertexarraystate() == arrays);
            EXPECT_TRUE(cellruns() == runs);
        }
}

// A worker may not load a slot (GL is the main thread's), nor may the main
// thread while workers read the slots: a task that meets a slot not loaded
// yet is walked again by the main thread once the workers have ended, with
// every later one, and a region the main thread gathers beside the workers
// starts again then. Both give the serial build's arrays and load the slot.
// The cases: regions inside the tasks (the first with geometry is walked
// again), and only the largest regions, above the tasks (the main thread
// gathers them all, merged faces passing up to it).
TEST_F(Geometry, AThreadedBuildMeetingAnUnloadedSlotBuildsOnTheMainThread)
{
    const struct
    {
        int facemax, facemin, cubesize;
    } cases[] = {{384, 96, 128}, {65536, 65536, 128}};
    generateterrain(10, 8, 7);
    mergeworldfaces();
    for(const auto &c : cases)
    {
        vafacemax = c.facemax;
        vafacemin = c.facemin;
        vacubesize = c.cubesize;
        rebuildgeometry(false);
        const std::string first = vertexarraystate();
        std::vector<vslot *> used;
        for(const leafref &l : worldleaves())
            for(int i = 0; i < 6; i++)
            {
                vslot *vs = getvslot(l.cell->texture[i], false);
                if(vs->linked && std::find(used.begin(), used.end(), vs) == used.end())
                    used.push_back(vs);
            }
        ASSERT_FALSE(used.empty());
        for(vslot *vs : used)
            vs->linked = false;
        vertexarraythreads = 4;
        rebuildgeometry(false);
        vertexarraythreads = 1;
        EXPECT_EQ(walkdepth, -1);
        EXPECT_TRUE(vertexarraystate() == first) << c.facemax;
        for(const vslot *vs : used)
            EXPECT_TRUE(vs->linked) << c.facemax;
    }
}
