// Maps the reader accepts save to files that load back the same: faces whose stored form disagrees with their cell, empty-shaped and branch cells with face data, at version 33 and through the version-29 upgrade.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/paths.h"
#include "engine/gameseam.h"
#include "engine/lighting/lighting.h"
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

// Edge bytes of a cell whose low z face lies in the plane y = 4: the y edges
// at z = 0 have both ends at 4, so the face is the line from x = 0 to 8.
static void collapsedlowzface(bytewriter &w)
{
    for(int e = 0; e < 12; e++)
        w.u8(e == 4 || e == 6 ? 0x44 : 0x80);
}

// A current-form record of root cell 0 with one face surface on face 4
// (low z), followed by the seven other root cells plain.
struct facefixture
{
    bool merged = false;
    bool collapsed = false; // collapsedlowzface instead of a solid cell
    int mask = 0;           // vertex mask as stored
    int count = 4;          // vertices of the layer
    std::vector<int> payload; // the uint16s after the four surface bytes

    std::string octree() const
    {
        bytewriter w;
        int flags = 0x20 | (merged ? 0x80 : 0);
        w.u8((collapsed ? 3 : 2) | flags);
        if(collapsed)
            collapsedlowzface(w);
        for(int j = 0; j < 6; j++)
            w.u16(1);
        if(merged)
            w.u8(1 << 4);
        w.u8(1 << 4).u8(count);
        w.u8(7).u8(0).u8(mask).u8(0x20 | count);
        for(int v : payload)
            w.u16(v);
        for(int i = 1; i < 8; i++)
            plaincell(w, 33, i < 4 ? 2 : 1);
        return w.data;
    }
};

TEST_F(MapReload, FacesWhoseStoredFormDisagreesWithTheirCellSaveAndLoadTheSame)
{
    // face 4 of a cell at the origin: c is y, r is x, positions in eighths
    struct facecase
    {
        const char *what;
        facefixture face;
    };
    const facecase cases[] = {
        // positions of a face that is not merged, more than its four corners
        {"pentagon", {false, false, 0x04, 5, {100, 100, 100, 3000, 2000, 3900, 3900, 3000, 3900, 100}}},
        // the same with four positions that are not the corners
        {"quad", {false, false, 0x04, 4, {100, 100, 100, 3000, 3000, 3000, 3000, 100}}},
        // a merged face on an edge-on plane: its positions come from the corners
        {"edge-on merged", {true, true, 0x00, 4, {}}},
        {"edge-on merged triangle", {true, true, 0x02, 3, {}}},
        // normals of which one is zero: no shared normal may stand for them
        {"zero normal", {false, false, 0x80, 4, {9, 0, 9, 9}}},
    };
    for(const facecase &fc : cases)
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
    bytewriter w;
    // a shaped record whose first face word is empty while the others are not
    w.u8(3);
    for(int e = 0; e < 12; e++)
        w.u8(e < 4 ? 0 : 0x80);
    for(int j = 0; j < 6; j++)
        w.u16(5);
    // a branch with face data of its own: slots, a material, a surface
    w.u8(4 | 0x40 | 0x20);
    for(int j = 0; j < 6; j++)
        w.u16(9);
    w.u16(4);
    w.u8(1).u8(0).u8(7).u8(0).u8(0).u8(0x20);
    for(int i = 0; i < 8; i++)
        plaincell(w, 33, 2, 3);
    for(int i = 2; i < 8; i++)
        plaincell(w, 33, 1);
    mapfixture fix;
    fix.octree = w.data;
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
    bytewriter w;
    // kind 3 with the merged byte; old mask: a surface record for face 4
    w.u8(3 | 0x80);
    collapsedlowzface(w);
    for(int j = 0; j < 6; j++)
        w.u16(1);
    w.u8(1 << 4);
    const uint8_t texcoords[8] = {0, 0, 255, 0, 255, 255, 0, 255};
    w.bytes(texcoords, 8).u8(4).u8(4).u16(8).u16(16).u8(LM_FIRSTPAGEID).u8(0);
    // merged byte: face 4, no merge records
    w.u8(1 << 4);
    for(int i = 1; i < 8; i++)
        plaincell(w, 29, i < 4 ? 2 : 1);
    mapfixture fix;
    fix.version = 29;
    fix.octree = w.data;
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
