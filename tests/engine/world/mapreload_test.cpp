// Maps the reader accepts save to files that load back the same: faces whose stored form disagrees with their cell, empty-shaped and branch cells with face data, at version 33 and through the version-29 upgrade.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/paths.h"
#include "engine/gameseam.h"
#include "engine/lighting/lighting.h"
#include "engine/render/facemerges.h"
#include "engine/world/mapfile.h"
#include "engine/world/world.h"
#include "engine/world/worldlife.h"
#include "tests/support/consolecapture.h"
#include "tests/support/mapbytes.h"
#include "tests/support/maproundtrip.h"
#include "tests/support/outsidetool.h"

namespace fs = std::filesystem;

class MapReload : public ::testing::Test
{
protected:
    scratchdir home;

    void SetUp() override
    {
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        fs::create_directories(home.path / "packages" / "base");
        savebak = 0;
        resetmap(10);
    }
    void TearDown() override
    {
        resetmap(10);
        mapentered(nullptr);
        homedirectory[0] = '\0';
        savebak = 2;
    }
    void writemap(const std::string &name, const mapfixture &fix)
    {
        ASSERT_TRUE(writegzipbytes(home.file("packages/base/" + name + ".ogz"), fix.bytes()));
    }
    std::string roundtrip(const std::string &name, bool &loaded)
    {
        return checkmaproundtrip(home.path.string(), name, &loaded);
    }
};

TEST_F(MapReload, FacesWhoseStoredFormDisagreesWithTheirCellSaveAndLoadTheSame)
{
    for(const facefixturecase &fc : facefixturecases())
    {
        SCOPED_TRACE(fc.what);
        mapfixture fix;
        fix.octree = fc.face.octree();
        writemap("face", fix);
        bool loaded = false;
        EXPECT_EQ(roundtrip("face", loaded), "");
        EXPECT_TRUE(loaded);
    }
}

TEST_F(MapReload, AMergedFaceFarOutsideItsCellLeavesNothingForTheNextLoad)
{
    facefixture far = {true, false, 0x04, 4, {100, 100, 100, 60000, 60000, 60000, 60000, 100}};
    mapfixture small;
    small.octree = far.octree();
    writemap("farmerged", small);
    // the next map is large enough for regions at every merge level
    mapfixture large;
    large.worldsize = 8192;
    writemap("large", large);
    ASSERT_TRUE(loadmap("farmerged", nullptr));
    ASSERT_TRUE(octreeroot[0].merged & (1 << 4));
    // a build leaves no merged face filed: each points into this map's cells
    for(int level = 0; level < MERGELEVELS; level++)
        EXPECT_EQ(mergelists[level].count, 0) << level;
    ASSERT_TRUE(loadmap("large", nullptr));
    EXPECT_EQ(mapsize, 8192);
}

TEST_F(MapReload, LoadedFacesKeepWhatTheFileGave)
{
    facefixture pentagon = {false, false, 0x04, 5, {100, 100, 100, 3000, 2000, 3900, 3900, 3000, 3900, 100}};
    mapfixture fix;
    fix.octree = pentagon.octree();
    writemap("pent", fix);
    ASSERT_TRUE(loadmap("pent", nullptr));
    const cubeextra *ext = octreeroot[0].ext;
    ASSERT_NE(ext, nullptr);
    const facesurface &s = ext->surfaces[4];
    ASSERT_EQ(s.numverts, 0x25);
    const facevertex *v = cubeextravertices(ext) + s.verts;
    // x is the face's r axis, y its c axis; the low z face lies at z 0
    EXPECT_EQ(v[2].y, 2000);
    EXPECT_EQ(v[2].x, 3900);
    EXPECT_EQ(v[2].z, 0);
    ASSERT_TRUE(savemapfile("pent2", false));
    ASSERT_TRUE(loadmap("pent2", nullptr));
    ASSERT_NE(octreeroot[0].ext, nullptr);
    EXPECT_EQ(octreeroot[0].ext->surfaces[4].numverts, 0x25);
    EXPECT_EQ((cubeextravertices(octreeroot[0].ext) + octreeroot[0].ext->surfaces[4].verts)[2].y, 2000);

    // the edge-on merged face keeps its merged bit and its corners
    facefixture edgeon = {true, true, 0x00, 4, {}};
    fix.octree = edgeon.octree();
    writemap("edge", fix);
    ASSERT_TRUE(loadmap("edge", nullptr));
    ASSERT_TRUE(savemapfile("edge2", false));
    ASSERT_TRUE(loadmap("edge2", nullptr));
    EXPECT_EQ(octreeroot[0].merged, 1 << 4);
    ASSERT_NE(octreeroot[0].ext, nullptr);
    EXPECT_EQ(octreeroot[0].ext->surfaces[4].numverts & 0x0F, 4);
}

TEST_F(MapReload, EmptyShapedAndBranchCellsSaveAsTheyLoad)
{
    mapfixture fix;
    fix.octree = oddcellrecords();
    writemap("cells", fix);
    bool loaded = false;
    EXPECT_EQ(roundtrip("cells", loaded), "");
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(isemptycube(&octreeroot[0]));
    EXPECT_EQ(octreeroot[0].faces[1], 0u);
    ASSERT_NE(octreeroot[1].children, nullptr);
    EXPECT_EQ(octreeroot[1].children[0].texture[0], 3);
}

TEST_F(MapReload, VersionTwentyNineMergedFaceCollapsedToALineSavesLoadably)
{
    mapfixture fix;
    fix.version = 29;
    fix.octree = oldcollapsedmergedrecords();
    writemap("old", fix);
    bool loaded = false;
    EXPECT_EQ(roundtrip("old", loaded), "");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(mapversion, 33);
    EXPECT_EQ(octreeroot[0].merged, 1 << 4);
    ASSERT_NE(octreeroot[0].ext, nullptr);
    // the line keeps its two ends
    EXPECT_EQ(octreeroot[0].ext->surfaces[4].numverts & 0x0F, 2);
}

TEST_F(MapReload, AFaceNoFormCanCarryIsLeftOutAndTheSaveLoads)
{
    // five vertices on an edge-on face: neither corners nor stored positions
    // can give them back
    bytewriter w;
    collapsedlowzface(w);
    cube *c = &octreeroot[0];
    memcpy(c->edges, w.data.data(), 12);
    facesurface surfaces[6];
    memset(surfaces, 0, sizeof(surfaces));
    surfaces[4] = {{7, 0}, 0, 0x25};
    surfaces[5] = {{8, 0}, 5, 0x24};
    facevertex v[9];
    memset((void *)v, 0, sizeof(v));
    for(int k = 0; k < 5; k++)
        v[k].x = uint16_t(100 * k);
    // the top face of the cell is whole: its corners are its vertices
    const int top[4][2] = {{0, 0}, {4096, 0}, {4096, 4096}, {0, 4096}};
    for(int k = 0; k < 4; k++)
    {
        v[5 + k].x = uint16_t(top[k][1]);
        v[5 + k].y = uint16_t(top[k][0]);
        v[5 + k].z = 4096;
    }
    putsurfaces(c, surfaces, v, 9);
    ASSERT_TRUE(savemapfile("dropped", false));
    ASSERT_TRUE(loadmap("dropped", nullptr));
    ASSERT_NE(octreeroot[0].ext, nullptr);
    EXPECT_EQ(octreeroot[0].ext->surfaces[4].numverts, 0);
    // the map holds no pages: the face shows the ambient light and keeps its vertices
    EXPECT_EQ(octreeroot[0].ext->surfaces[5].lmid[0], 0);
    EXPECT_EQ(octreeroot[0].ext->surfaces[5].numverts & 0x0F, 4);
    bool loaded = false;
    EXPECT_EQ(roundtrip("dropped", loaded), "");
    EXPECT_TRUE(loaded);
}
