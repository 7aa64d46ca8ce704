// Merged faces and the world-border sky: collection levels, absorbed faces, sky rectangles and quads, and a remipped room drawn with the same area.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/paths.h"
#include "engine/render/facemerges.h"
#include "engine/render/geometrycollection.h"
#include "engine/core/glcaps.h"
#include "engine/render/render.h"
#include "engine/render/vertexarray.h"
#include "engine/render/vertexbuffer.h"
#include "engine/water/water.h"
#include "engine/world/world.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"
#include "tests/support/worldgen.h"

namespace
{

class FaceMerges : public ::testing::Test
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
        walkmergeflags = 0;
        walkmergelevel = -1;
    }
    void TearDown() override
    {
        flushsharedbuffer(-1);
        freeallvertexarrays(octreeroot);
        while(worldvertexarrays.count)
            freevertexarray(worldvertexarrays.last(), false);
        for(dynarray<mergedfacerecord> &list : mergelists)
            dynarrayfree(list);
        freegeometrycollection();
        homedirectory[0] = 0;
    }
    // A leaf of that size at the point, emptied.
    cube *emptyleaf(int x, int y, int z, int size, int32_t *o)
    {
        int32_t got = 0;
        cube *c = findcube(x, y, z, size, o, &got);
        EXPECT_EQ(got, size);
        emptycube(c);
        return c;
    }
};

} // namespace

// ---- world-border sky -----------------------------------------------------------------------

TEST_F(FaceMerges, BorderSkyOfSolidAndEmptyCells)
{
    // the lower root cells are solid: no sky
    const int zero[3] = {0, 0, 0};
    collectborderskyrects(&octreeroot[0], zero, 512);
    emitborderskyrects(zero, 512);
    EXPECT_EQ(regioncollection.skyarea, 0);
    EXPECT_EQ(regioncollection.borderskyindices.count, 0);

    // an empty upper cell at the corner: its three boundary faces whole
    const int upper[3] = {0, 0, 512};
    collectborderskyrects(&octreeroot[4], upper, 512);
    EXPECT_EQ(regioncollection.skyarea, 3 * 512 * 512);
    emitborderskyrects(upper, 512);
    EXPECT_EQ(regioncollection.borderskyindices.count, 18);
    EXPECT_EQ(regioncollection.skyfacemask & 0x3F, 0x3F);

    // orientation 0 lies at origin x + size, in the corner order of orientation 1
    const uint16_t *q = regioncollection.borderskyindices.buf;
    bool found = false;
    for(int n = 0; n < 3 && !found; n++)
    {
        const worldvertex &v0 = regioncollection.vertices[q[6 * n]];
        if(v0.pos[0] != 512.0f)
            continue;
        found = true;
        const float expect[4][3] = {{512, 512, 1024}, {512, 0, 1024}, {512, 0, 512}, {512, 512, 512}};
        const int corner[4] = {q[6 * n], q[6 * n + 1], q[6 * n + 2], q[6 * n + 5]};
        for(int k = 0; k < 4; k++)
            for(int a = 0; a < 3; a++)
                EXPECT_EQ(regioncollection.vertices[corner[k]].pos[a], expect[k][a]) << k << " " << a;
        EXPECT_EQ(q[6 * n + 3], q[6 * n]);
        EXPECT_EQ(q[6 * n + 4], q[6 * n + 2]);
    }
    EXPECT_TRUE(found);
}

TEST_F(FaceMerges, SmallBorderRectanglesAndJoining)
{
    // a unit cell on one boundary side: 8 x 8 eighths is one unit of area
    int32_t a[3], b[3];
    cube *one = emptyleaf(0, 40, 600, 1, a);
    collectborderskyrects(one, a, 1);
    EXPECT_EQ(regioncollection.skyarea, 1);
    // its neighbour along y: the two rectangles join into one quad
    cube *two = emptyleaf(0, 41, 600, 1, b);
    collectborderskyrects(two, b, 1);
    EXPECT_EQ(regioncollection.skyarea, 2);
    const int region[3] = {0, 0, 512};
    emitborderskyrects(region, 512);
    EXPECT_EQ(regioncollection.borderskyindices.count, 6);
    // the lists were emptied
    emitborderskyrects(region, 512);
    EXPECT_EQ(regioncollection.borderskyindices.count, 6);
}

// A boundary cell whose shape covers part of its border face shows sky only
// over the open part.
TEST_F(FaceMerges, PartlyCoveredBorderFaceGivesTheOpenPart)
{
    int32_t o[3];
    cube *c = emptyleaf(0, 64, 600, 8, o);
    solidcube(c);
    // the y edges end half-way: the face at x = 0 is covered over y 64..68
    for(int i = 4; i < 8; i++)
        c->edges[i] = 0x40;
    collectborderskyrects(c, o, 8);
    // 64 x 32 eighths of the 64 x 64 face
    EXPECT_EQ(regioncollection.skyarea, 32);
    const int region[3] = {0, 0, 512};
    emitborderskyrects(region, 512);
    ASSERT_EQ(regioncollection.borderskyindices.count, 6);
    float ylo = 1e9f, yhi = -1e9f;
    for(int k = 0; k < 6; k++)
    {
        // (on x the quad stands where orientation 0's always does)
        const worldvertex &v = regioncollection.vertices[regioncollection.borderskyindices[k]];
        ylo = std::min(ylo, v.pos[1]);
        yhi = std::max(yhi, v.pos[1]);
    }
    EXPECT_EQ(ylo, 68.0f);
    EXPECT_EQ(yhi, 72.0f);
}

TEST_F(FaceMerges, MaterialBoxCoversLiquidAndGlassSurfacesOnly)
{
    int32_t lo[3], hi[3];
    materialsurfacebox(512, 0, 0, 512, lo, hi);
    // no surfaces: inverted over the region
    EXPECT_EQ(lo[0], 1024);
    EXPECT_EQ(hi[0], 512);
    materialquad water = {};
    water.origin[0] = 600;
    water.origin[1] = 40;
    water.origin[2] = 100; // a top: on z the plane
    water.orient = 5;
    water.rsize = 16; // along y
    water.csize = 32; // along x
    water.material = MAT_WATER;
    materialquad clip = water;
    clip.origin[2] = 5;
    clip.material = MAT_CLIP;
    materialquad glass = water;
    glass.origin[0] = 700;
    glass.origin[2] = 300;
    glass.orient = 0; // a side at x = 700: rsize along z, csize along y
    glass.material = MAT_GLASS;
    dynarrayadd(regioncollection.materialquads, water);
    dynarrayadd(regioncollection.materialquads, clip);
    dynarrayadd(regioncollection.materialquads, glass);
    materialsurfacebox(512, 0, 0, 512, lo, hi);
    EXPECT_EQ(lo[0], 600);
    EXPECT_EQ(hi[0], 700);
    EXPECT_EQ(lo[1], 40);
    EXPECT_EQ(hi[1], 72);
    EXPECT_EQ(lo[2], 100);
    EXPECT_EQ(hi[2], 316);
}

// ---- merged faces ------------------------------------------------------------------------------

TEST_F(FaceMerges, CollectionLevelsAndAbsorbedFaces)
{
    int32_t o[3], size = 0;
    cube *c = findcube(256, 256, 256, 8, o, &size);
    ASSERT_EQ(size, 8);
    solidcube(c);
    cubeextra *ext = growcubeextra(c, 4, false);
    // a top face polygon reaching over the next cell: it belongs to level 4
    const int block[3] = {o[0] & ~0xFFF, o[1] & ~0xFFF, o[2] & ~0xFFF};
    const int pts[4][2] = {{0, 0}, {16, 0}, {16, 8}, {0, 8}};
    for(int k = 0; k < 4; k++)
    {
        facevertex &v = cubeextravertices(ext)[k];
        v = {};
        v.x = uint16_t(8 * (o[0] - block[0] + pts[k][0]));
        v.y = uint16_t(8 * (o[1] - block[1] + pts[k][1]));
        v.z = uint16_t(8 * (o[2] - block[2] + 8));
    }
    ext->surfaces[5] = {{2, 0}, 0, uint8_t(4 | 0x20)};
    c->merged = 1 << 5;
    EXPECT_EQ(collectcellmerges(c, o, 8, 4), -1);
    EXPECT_EQ(mergelists[4].count, 0);
    EXPECT_EQ(collectcellmerges(c, o, 8, 3), 4);
    EXPECT_EQ(mergelists[4].count, 1);
    EXPECT_EQ(mergelists[4][0].orient, 5);
    EXPECT_TRUE(walkmergeflags & VA_MERGED);
    EXPECT_EQ(walkmergelevel, 4);

    // a merged face without its own run: another polygon covers it
    walkmergeflags = 0;
    ext->surfaces[5].numverts = 0;
    EXPECT_EQ(collectcellmerges(c, o, 8, -1), -1);
    EXPECT_EQ(walkmergeflags, VA_ABSORBED);
    walkmergeflags = 0;
    EXPECT_EQ(collectcellmerges(c, o, 8, 2), -1);
    EXPECT_EQ(walkmergeflags, 0);
}

TEST_F(FaceMerges, RemippedRoomKeepsItsAreaInFewerTriangles)
{
    if(!havecommand("/usr/bin/python3"))
        GTEST_SKIP() << "python3 is not installed";
    for(int i = 0; i < 8; i++)
        solidcube(&octreeroot[i]);
    // an unaligned hollow of 8-unit cells: remip and merging leave large
    // polygons across cells of several sizes
    int32_t o[3];
    for(int x = 264; x < 328; x += 8)
        for(int y = 264; y < 328; y += 8)
            for(int z = 264; z < 328; z += 8)
                emptyleaf(x, y, z, 8, o);
    rebuildgeometry(false);
    runscripttext("writeobj before");
    doremip(false);
    rebuildgeometry(false);
    runscripttext("writeobj after");
    const std::string script = "import sys, collections\n"
                               "def planes(path):\n"
                               "    verts, area, tris, mtl = [], collections.Counter(), 0, ''\n"
                               "    for line in open(path):\n"
                               "        w = line.split()\n"
                               "        if not w: continue\n"
                               "        if w[0] == 'v': verts.append(tuple(float(x) for x in w[1:4]))\n"
                               "        elif w[0] == 'usemtl': mtl = w[1]\n"
                               "        elif w[0] == 'f':\n"
                               "            a, b, c = [verts[int(p.split('/')[0]) - 1] for p in w[1:4]]\n"
                               "            u = [b[i] - a[i] for i in range(3)]; v = [c[i] - a[i] for i in range(3)]\n"
                               "            n = (u[1]*v[2]-u[2]*v[1], u[2]*v[0]-u[0]*v[2], u[0]*v[1]-u[1]*v[0])\n"
                               "            l = sum(x*x for x in n) ** 0.5\n"
                               "            if l == 0: continue\n"
                               "            k = tuple(round(x / l, 4) for x in n)\n"
                               "            d = round(sum(k[i] * a[i] for i in range(3)), 2)\n"
                               "            area[(k, d, mtl)] += l / 2\n"
                               "            tris += 1\n"
                               "    return area, tris\n"
                               "a, ta = planes(sys.argv[1])\n"
                               "b, tb = planes(sys.argv[2])\n"
                               "same = set(a) == set(b) and all(abs(a[k] - b[k]) < 0.01 for k in a)\n"
                               "print(len(a), 'same' if same else 'differ', 'fewer' if tb < ta else 'more', ta, tb)\n";
    const std::string py = home.write("planes.py", script);
    std::string out;
    ASSERT_TRUE(runcommand("/usr/bin/python3 " + shellquote(py) + " " + shellquote(home.file("before.obj")) + " " + shellquote(home.file("after.obj")), out))
        << out;
    EXPECT_EQ(out.substr(0, out.find(" more") == std::string::npos ? out.find(" fewer") : out.find(" more")), "6 same") << out;
    EXPECT_NE(out.find(" fewer "), std::string::npos) << out;
}
