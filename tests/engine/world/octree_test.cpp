// Octree cells: layout, blocks and their count, extensions, look-ups, corners, shape tests, validation and printcube.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <random>

#include "base/memory.h"
#include "tests/support/vertexarrays.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/world/entlinks.h"
#include "engine/world/world.h"
#include "tests/support/consolecapture.h"
#include "tests/support/worldgen.h"

class Octree : public ::testing::Test
{
protected:
    void SetUp() override { resetworld(10); }
};

TEST_F(Octree, CellLayoutAndFaceWords)
{
    cube c = {};
    // edges 4d..4d+3 are face word d, edge 4d in its low byte
    c.edges[0] = 0x80;
    c.edges[3] = 0x12;
    c.edges[4] = 0x34;
    c.edges[11] = 0x88;
    EXPECT_EQ(c.faces[0], 0x12000080u);
    EXPECT_EQ(c.faces[1], 0x00000034u);
    EXPECT_EQ(c.faces[2], 0x88000000u);
    EXPECT_EQ(sizeof(facesurface), 4u);
    EXPECT_EQ(sizeof(facevertex), 12u);
    EXPECT_EQ(offsetof(facevertex, u), 6u);
    EXPECT_EQ(offsetof(facevertex, norm), 10u);
}

TEST_F(Octree, FreshRootAndBlockCount)
{
    freecubes(octreeroot);
    int before = allocatedblocks;
    cube *block = alloccubes(FACE_SOLID, MAT_WATER);
    EXPECT_EQ(allocatedblocks, before + 1);
    for(int i = 0; i < 8; i++)
    {
        const cube &c = block[i];
        EXPECT_EQ(c.children, nullptr);
        EXPECT_EQ(c.ext, nullptr);
        for(int d = 0; d < 3; d++)
            EXPECT_EQ(c.faces[d], FACE_SOLID);
        for(int o = 0; o < 6; o++)
            EXPECT_EQ(c.texture[o], 1);
        EXPECT_EQ(c.material, MAT_WATER);
        EXPECT_EQ(c.merged, 0);
        EXPECT_EQ(c.vismask, 0);
    }
    octreeroot = block;
    EXPECT_EQ(allocatedblocks, 1);

    // a tree in which n cells have children holds n + 1 blocks
    int32_t origin[3], size;
    findcube(100, 200, 300, 1, origin, &size);
    EXPECT_EQ(size, 1);
    EXPECT_EQ(allocatedblocks, 1 + (mapscale - 1));
    int withchildren = 0;
    for(int i = 0; i < 8; i++)
        withchildren += countcubes(&octreeroot[i]);
    // every split turned one cell into 8 more
    EXPECT_EQ(withchildren, 8 + 8 * (mapscale - 1));
    freecubes(octreeroot);
    EXPECT_EQ(allocatedblocks, 0);
    freecubes(nullptr);
    EXPECT_EQ(allocatedblocks, 0);
    octreeroot = alloccubes(FACE_SOLID, MAT_AIR);
}

TEST_F(Octree, FindcubeSizes)
{
    int32_t origin[3], size;
    // size 0 on a solid root cell gives that cell without splitting
    cube *c = findcube(10, 20, 30, 0, origin, &size);
    EXPECT_EQ(c, &octreeroot[0]);
    EXPECT_EQ(size, mapsize / 2);
    EXPECT_EQ(allocatedblocks, 1);
    // a negative size never splits
    c = findcube(600, 20, 30, -4, origin, &size);
    EXPECT_EQ(c, &octreeroot[1]);
    EXPECT_EQ(allocatedblocks, 1);
    // a positive size takes the largest power of two not above it
    c = findcube(600, 700, 30, 100, origin, &size);
    EXPECT_EQ(size, 64);
    EXPECT_EQ(origin[0], 576);
    EXPECT_EQ(origin[1], 640);
    EXPECT_EQ(origin[2], 0);
    EXPECT_EQ(allocatedblocks, 1 + 3);
    EXPECT_TRUE(issolidcube(c));
    // the split cells of a solid parent stay solid with default surfaces
    ASSERT_NE(c->ext, nullptr);
    EXPECT_EQ(c->ext->surfaces[0].lmid[0], 2);
    EXPECT_EQ(c->ext->surfaces[0].numverts, 0x20);
    // now size 0 finds that leaf, a negative size stops at a larger cell
    int32_t o2[3], s2;
    EXPECT_EQ(findcube(600, 700, 30, 0, o2, &s2), c);
    cube *big = findcube(600, 700, 30, -256, o2, &s2);
    EXPECT_EQ(s2, 256);
    EXPECT_NE(big->children, nullptr);
    // out-of-range points are clamped into the world
    c = findcube(-50, 5000, 1 << 30, 0, origin, &size);
    EXPECT_EQ(origin[0], 0);
    EXPECT_EQ(origin[1], mapsize / 2);
    EXPECT_EQ(origin[2], mapsize / 2);
    EXPECT_EQ(c, &octreeroot[6]);
    // sizes beyond the root cells stop at them
    c = findcube(1, 1, 1, 1 << 20, origin, &size);
    EXPECT_EQ(size, mapsize / 2);
    c = findcube(1, 1, 1, INT32_MIN, origin, &size);
    EXPECT_EQ(size, mapsize / 2);
}

TEST_F(Octree, AdjacentcubeBorderAndSizes)
{
    int32_t origin[3], size;
    cube *c = findcube(0, 40, 40, 8, origin, &size);
    // across face 0 at x = 0 lies outside: the cell itself, origin moved
    int32_t no[3], ns;
    const cube *n = adjacentcube(c, 0, origin[0], origin[1], origin[2], size, no, &ns);
    EXPECT_EQ(n, c);
    EXPECT_EQ(no[0], -8);
    EXPECT_EQ(no[1], origin[1]);
    EXPECT_EQ(ns, 8);
    // across the top face of the world too
    cube *top = findcube(0, 0, mapsize - 1, 8, origin, &size);
    n = adjacentcube(top, 5, origin[0], origin[1], origin[2], size, no, &ns);
    EXPECT_EQ(n, top);
    EXPECT_EQ(no[2], mapsize);
    // inside: the neighbour at the same size, or a larger leaf
    findcube(0, 40, 40, 8, origin, &size);
    n = adjacentcube(c, 1, origin[0], origin[1], origin[2], size, no, &ns);
    EXPECT_EQ(ns, 8);
    EXPECT_EQ(no[0], 8);
    int32_t fo[3], fs;
    EXPECT_EQ(n, findcube(8, 40, 40, 0, fo, &fs));
    // the root cell beside the split one is a big leaf
    cube *edge = findcube(mapsize / 2 - 1, 40, 40, 8, origin, &size);
    n = adjacentcube(edge, 1, origin[0], origin[1], origin[2], size, no, &ns);
    EXPECT_EQ(n, &octreeroot[1]);
    EXPECT_EQ(ns, mapsize / 2);
    EXPECT_EQ(no[0], mapsize / 2);
    EXPECT_EQ(no[1], 0);
}

// Descends to the leaf holding a point, pushing every block on walkstack.
static const cube *walkto(int x, int y, int z, int32_t *origin, int32_t *size)
{
    cube *block = octreeroot;
    int level = mapscale - 1;
    walkdepth = -1;
    for(;;)
    {
        walkstack[++walkdepth] = block;
        cube *c = &block[childat(x, y, z, level)];
        if(!c->children)
        {
            int mask = ~((1 << level) - 1);
            origin[0] = x & mask;
            origin[1] = y & mask;
            origin[2] = z & mask;
            *size = 1 << level;
            return c;
        }
        block = c->children;
        level--;
    }
}

TEST_F(Octree, AdjacentcubeFromWalkstackMatchesRootSearch)
{
    generateterrain(10, 8, 77);
    std::mt19937 rng(5);
    for(int i = 0; i < 3000; i++)
    {
        int x = int(rng() % uint32_t(mapsize)), y = int(rng() % uint32_t(mapsize)), z = int(rng() % uint32_t(mapsize));
        int32_t origin[3], size;
        const cube *c = walkto(x, y, z, origin, &size);
        int o = int(rng() % 6);
        int32_t wo[3], ws, ro[3], rs;
        const cube *walked = adjacentcube(c, o, origin[0], origin[1], origin[2], size, wo, &ws);
        int depth = walkdepth;
        walkdepth = -1;
        const cube *rooted = adjacentcube(c, o, origin[0], origin[1], origin[2], size, ro, &rs);
        ASSERT_EQ(walked, rooted) << x << " " << y << " " << z << " face " << o << " depth " << depth;
        EXPECT_EQ(ws, rs);
        for(int k = 0; k < 3; k++)
            EXPECT_EQ(wo[k], ro[k]);
    }
    walkdepth = -1;
}

TEST_F(Octree, MaterialatBoundsAndTruncation)
{
    int32_t origin[3], size;
    cube *c = findcube(0, 0, 0, 1, origin, &size);
    c->material = MAT_LAVA;
    findcube(mapsize - 1, 3, 3, 1, origin, &size)->material = MAT_GLASS;
    struct
    {
        float p[3];
        uint16_t want;
    } cases[] = {
        {{0.0f, 0.0f, 0.0f}, MAT_LAVA},
        {{-0.5f, 0.9f, -0.99f}, MAT_LAVA}, // (-1, 0) truncates to 0
        {{-1.0f, 0.0f, 0.0f}, MAT_AIR},
        {{1.0f, 0.0f, 0.0f}, MAT_AIR},
        {{float(mapsize) - 0.5f, 3.5f, 3.0f}, MAT_GLASS},
        {{float(mapsize), 3.0f, 3.0f}, MAT_AIR},
        {{0.0f, 1e20f, 0.0f}, MAT_AIR},
        {{0.0f, 0.0f, NAN}, MAT_AIR},
        {{-INFINITY, 0.0f, 0.0f}, MAT_AIR},
    };
    for(const auto &t : cases)
        EXPECT_EQ(materialat(t.p), t.want) << t.p[0] << " " << t.p[1] << " " << t.p[2];
}

TEST_F(Octree, CornerRuleReadsAndWritesNibbles)
{
    cube c = {};
    solidcube(&c);
    for(int k = 0; k < 8; k++)
    {
        int pos[3];
        cornerposition(&c, k & 1, (k >> 1) & 1, (k >> 2) & 1, pos);
        EXPECT_EQ(pos[0], 8 * (k & 1));
        EXPECT_EQ(pos[1], 8 * ((k >> 1) & 1));
        EXPECT_EQ(pos[2], 8 * ((k >> 2) & 1));
    }
    // corner (1,1,1) lives in the high nibbles of x edge 3, y edge 7, z edge 11
    const int in[3] = {5, 6, 3};
    setcornerposition(&c, 1, 1, 1, in);
    EXPECT_EQ(c.edges[3], 0x50);
    EXPECT_EQ(c.edges[7], 0x60);
    EXPECT_EQ(c.edges[11], 0x30);
    // corner (1,0,1): x edge 2cz + cy = 2, y edge 2cx + cz = 3, z edge 2cy + cx = 1
    const int in2[3] = {7, 2, 1};
    setcornerposition(&c, 1, 0, 1, in2);
    EXPECT_EQ(c.edges[2], 0x70);
    EXPECT_EQ(c.edges[4 + 3], 0x62); // low nibble written, high kept
    EXPECT_EQ(c.edges[8 + 1], 0x10);
    // cornerpoint names the corner by r, c on the cross axes and k on d
    for(int d = 0; d < 3; d++)
    {
        int bits[3];
        bits[crossr(d)] = 1;
        bits[crossc(d)] = 0;
        bits[d] = 1;
        int a[3], b[3];
        cornerpoint(&c, d, 1, 0, 1, a);
        cornerposition(&c, bits[0], bits[1], bits[2], b);
        for(int k = 0; k < 3; k++)
            EXPECT_EQ(a[k], b[k]) << d;
        const int w[3] = {1, 2, 3};
        cube copy = c;
        setcornerpoint(&copy, d, 1, 0, 1, w);
        cornerposition(&copy, bits[0], bits[1], bits[2], b);
        EXPECT_EQ(b[0], 1);
        EXPECT_EQ(b[1], 2);
        EXPECT_EQ(b[2], 3);
    }
}

TEST_F(Octree, EdgesvalidAndThinShapes)
{
    struct
    {
        uint32_t word;
        bool valid;
    } cases[] = {
        {0x80808080u, true},
        {0x80808090u, false}, // an end at 9
        {0x80808048u, false}, // ends before it starts
        {0x00000000u, false}, // every edge of zero length
        {0x88888888u, false},
        {0x80808000u, true},  // one collapsed edge is fine
        {0x84218040u, true},
        {0xF0808080u, false},
    };
    for(const auto &t : cases)
    {
        cube c = {};
        solidcube(&c);
        c.faces[1] = t.word;
        EXPECT_EQ(edgesvalid(&c), t.valid) << std::hex << t.word;
    }
    cube c = {};
    solidcube(&c);
    emptyifthin(0x80808080u, &c);
    EXPECT_TRUE(issolidcube(&c));
    emptyifthin(0x44444444u, &c);
    EXPECT_TRUE(isemptycube(&c));
    EXPECT_EQ(c.faces[1], 0u);
    EXPECT_EQ(c.faces[2], 0u);
    EXPECT_TRUE(collapsededge(0x00, true));
    EXPECT_FALSE(collapsededge(0x00, false));
    EXPECT_TRUE(collapsededge(0x88, false));
    EXPECT_FALSE(collapsededge(0x80, true));
}

TEST_F(Octree, ApparentFace)
{
    cube c = {};
    solidcube(&c);
    for(int o = 0; o < 6; o++)
        EXPECT_EQ(apparentface(&c, o), o);
    // face +x flush; its two perimeter edges along y (edges 6, 7) collapsed
    // onto the high side of y: it shows as face 2 (-y)
    cube y = c;
    y.edges[6] = y.edges[7] = 0x88;
    EXPECT_EQ(apparentface(&y, 1), 2);
    y.edges[6] = y.edges[7] = 0x00;
    EXPECT_EQ(apparentface(&y, 1), 3);
    // the pair along z (edges 9, 11)
    cube z = c;
    z.edges[9] = z.edges[11] = 0x88;
    EXPECT_EQ(apparentface(&z, 1), 4);
    // a face that is not flush is itself
    cube pushed = y;
    pushed.edges[0] = 0x70;
    EXPECT_EQ(apparentface(&pushed, 1), 1);
}

TEST_F(Octree, MipfacetextureChoosesFromChildren)
{
    cube parent = {};
    parent.children = alloccubes(FACE_SOLID, MAT_AIR);
    cube *ch = parent.children;
    // face +x (o 1): children 1, 5, 3, 7 in visiting order (R = y, C = z)
    auto set = [&](int t1, int t5, int t3, int t7) {
        ch[1].texture[1] = uint16_t(t1);
        ch[5].texture[1] = uint16_t(t5);
        ch[3].texture[1] = uint16_t(t3);
        ch[7].texture[1] = uint16_t(t7);
    };
    set(5, 7, 5, 9);
    EXPECT_EQ(mipfacetexture(&parent, 1), 5);
    set(5, 7, 9, 0);
    EXPECT_EQ(mipfacetexture(&parent, 1), 9);
    set(0, 0, 0, 0);
    EXPECT_EQ(mipfacetexture(&parent, 1), 0);
    set(4, 0, 0, 0);
    EXPECT_EQ(mipfacetexture(&parent, 1), 4);
    // an empty face child is replaced by the one behind it
    set(5, 7, 8, 9);
    emptycube(&ch[7]);
    ch[6].texture[1] = 7;
    EXPECT_EQ(mipfacetexture(&parent, 1), 7);
    // all empty: 1
    for(int i = 0; i < 8; i++)
        emptycube(&ch[i]);
    EXPECT_EQ(mipfacetexture(&parent, 1), 1);
    freecubes(parent.children);
}

TEST_F(Octree, DropchildrenFreesSubtreeExtensionsAndLinks)
{
    int32_t origin[3], size;
    cube *root = &octreeroot[0];
    findcube(3, 3, 3, 4, origin, &size);
    cube *leaf = findcube(3, 3, 3, 0, origin, &size);
    ASSERT_NE(leaf->ext, nullptr);
    // a vertex array and a link record hang from the leaf
    leaf->ext->vertexarray = nestedvertexarray(nullptr);
    entlinkrecord *record = (entlinkrecord *)memalloc(sizeof(entlinkrecord));
    memset((void *)record, 0, sizeof(*record));
    dynarrayadd(record->others, 3);
    leaf->ext->entities = record;
    EXPECT_EQ(worldvertexarrays.count, 1);
    root->material = MAT_GLASS;
    root->vismask = 0x3F;
    root->merged = 3;
    uint32_t words[3] = {root->faces[0], root->faces[1], root->faces[2]};
    dropchildren(root, true, 0);
    EXPECT_EQ(root->children, nullptr);
    EXPECT_EQ(root->material, MAT_AIR);
    EXPECT_EQ(root->vismask, 0);
    EXPECT_EQ(root->merged, 0);
    for(int d = 0; d < 3; d++)
        EXPECT_EQ(root->faces[d], words[d]);
    EXPECT_EQ(allocatedblocks, 1);
    EXPECT_EQ(worldvertexarrays.count, 0);
    // the leak checker tells whether the record and its list went too

    // a cell's own extension is dropped with its vertex array
    cube *cell = &octreeroot[1];
    growcubeextra(cell, 4, false);
    cell->ext->vertexarray = nestedvertexarray(nullptr);
    dropchildren(cell, false, 0);
    EXPECT_EQ(cell->ext, nullptr);
    EXPECT_EQ(worldvertexarrays.count, 0);
}

TEST_F(Octree, DropchildrenDerivesTexturesFromDeepChildren)
{
    cube *root = &octreeroot[0];
    int32_t origin[3], size;
    // only a deep cell at the +x side carries texture 9; its parent counts as
    // non-empty for the texture choice although every other cell is empty
    findcube(mapsize / 2 - 1, 0, 0, 64, origin, &size);
    std::vector<leafref> leaves;
    collectleaves(root->children, 0, 0, 0, mapsize / 4, leaves);
    for(const leafref &l : leaves)
        emptycube(l.cell);
    cube *deep = findcube(mapsize / 2 - 1, 0, 0, 0, origin, &size);
    solidcube(deep);
    deep->texture[1] = 9;
    dropchildren(root, true, 0);
    EXPECT_EQ(root->texture[1], 9);
    EXPECT_EQ(allocatedblocks, 1);
}

TEST_F(Octree, ExtensionsGrowAndTakeOver)
{
    cube c = {};
    solidcube(&c);
    cubeextra *e = growcubeextra(&c, 2, true);
    EXPECT_EQ(c.ext, e);
    EXPECT_EQ(e->vertexcapacity, 2);
    EXPECT_EQ(e->tjointindex, -1);
    EXPECT_EQ(e->vertexarray, nullptr);
    EXPECT_EQ(e->surfaces[3].lmid[0], 0);
    e->tjointindex = 17;
    e->surfaces[2].lmid[0] = 42;
    cubeextravertices(e)[1].z = 1234;
    // enough room: unchanged
    EXPECT_EQ(growcubeextra(&c, 1, true), e);
    // more: a new record taking over everything with copy
    cubeextra *g = growcubeextra(&c, 6, true);
    EXPECT_EQ(c.ext, g);
    EXPECT_EQ(g->vertexcapacity, 6);
    EXPECT_EQ(g->tjointindex, 17);
    EXPECT_EQ(g->surfaces[2].lmid[0], 42);
    EXPECT_EQ(cubeextravertices(g)[1].z, 1234);
    EXPECT_EQ(cubeextravertices(g)[5].z, 0);
    // without copy the surfaces and vertices start cleared
    cubeextra *h = growcubeextra(&c, 8, false);
    EXPECT_EQ(h->tjointindex, 17);
    EXPECT_EQ(h->surfaces[2].lmid[0], 0);
    EXPECT_EQ(cubeextravertices(h)[1].z, 0);
    // the count is bounded by its byte
    cubeextra *n = newcubeextra(h, 300);
    EXPECT_EQ(n->vertexcapacity, 255);
    setcubeextra(&c, n);
    setcubeextra(&c, n);
    EXPECT_EQ(c.ext, n);
    dropchildren(&c, false, 0);
    EXPECT_EQ(c.ext, nullptr);
}

TEST_F(Octree, ValidatecellsRepairsLoadedTrees)
{
    resetworld(14);
    // a size-1 cell with children becomes a solid leaf with derived textures
    int32_t origin[3], size;
    cube *one = findcube(5, 5, 5, 1, origin, &size);
    one->children = alloccubes(FACE_SOLID, MAT_AIR);
    for(int i = 1; i < 8; i += 2)
        one->children[i].texture[1] = 6;
    one->material = MAT_WATER;
    one->faces[0] = 0;
    // a leaf with an impossible edge
    cube *bad = findcube(100, 100, 100, 2, origin, &size);
    bad->edges[5] = 0x90;
    // root leaves of 8192 are split down to 4096
    int before = allocatedblocks;
    validatecells(octreeroot, mapsize / 2);
    EXPECT_EQ(one->children, nullptr);
    EXPECT_TRUE(issolidcube(one));
    EXPECT_EQ(one->material, MAT_AIR);
    EXPECT_EQ(one->texture[1], 6);
    EXPECT_TRUE(isemptycube(bad));
    // 7 untouched root cells each split once; the used one already was
    EXPECT_EQ(allocatedblocks, before - 1 + 7);
    for(const leafref &l : worldleaves())
    {
        EXPECT_LE(l.size, MAXLEAFSIZE);
        EXPECT_TRUE(isemptycube(l.cell) || edgesvalid(l.cell));
    }
}

TEST_F(Octree, PrintcubeReportsTheLookedUpCell)
{
    int32_t origin[3], size;
    cube *c = findcube(40, 50, 60, 16, origin, &size);
    c->edges[0] = 0x71;
    lookuporigin[0] = 41;
    lookuporigin[1] = 52;
    lookuporigin[2] = 63;
    identifier *cmd = findident("printcube");
    ASSERT_NE(cmd, nullptr);
    ASSERT_EQ(cmd->kind, ID_COMMAND);
    ((void (*)())cmd->handler)();
    EXPECT_EQ(lookuporigin[0], 32);
    EXPECT_EQ(lookuporigin[1], 48);
    EXPECT_EQ(lookuporigin[2], 48);
    EXPECT_EQ(lookupsize, 16);
    char first[128];
    snprintf(first, sizeof(first), "= %p = (32, 48, 48) @ 16", (const void *)c);
    ASSERT_GE(consolelines.count, 4);
    EXPECT_EQ(std::string(consolelines[3].text), first);
    EXPECT_EQ(consolelines[3].type, CON_DEBUG);
    EXPECT_EQ(std::string(consolelines[2].text), " x  80808071");
    EXPECT_EQ(std::string(consolelines[1].text), " y  80808080");
    EXPECT_EQ(lastconsoleline(), " z  80808080");
    // the world variables are read-only script variables
    identifier *scale = findident("mapscale");
    ASSERT_NE(scale, nullptr);
    EXPECT_TRUE(scale->flags & IDF_READONLY);
    EXPECT_NE(findident("mapsize"), nullptr);
}

TEST_F(Octree, VertexArraysRelinkOnFree)
{
    vertexarray *top = nestedvertexarray(nullptr);
    vertexarray *mid = nestedvertexarray(top);
    vertexarray *low = nestedvertexarray(mid);
    entlinkrecord *fake = (entlinkrecord *)(uintptr_t)0x1000;
    dynarrayadd(mid->mapmodels, fake);
    top->bbmin[0] = 5;
    freevertexarray(mid, true);
    EXPECT_EQ(worldvertexarrays.count, 2);
    EXPECT_EQ(low->parent, top);
    ASSERT_EQ(top->children.count, 1);
    EXPECT_EQ(top->children[0], low);
    ASSERT_EQ(top->mapmodels.count, 1);
    EXPECT_EQ(top->mapmodels[0], fake);
    EXPECT_EQ(top->bbmin[0], -1);
    dynarrayfree(top->mapmodels);
    freevertexarray(low, true);
    freevertexarray(top, true);
    freevertexarray(nullptr, true);
    EXPECT_EQ(worldvertexarrays.count, 0);
}
