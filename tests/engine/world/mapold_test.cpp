// Maps of older versions: header forms, settings from the old header, renumbered entity types and yaws, old cells and slots, and lightmap pages by version.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/paths.h"
#include "engine/edit/edit.h"
#include "engine/gameseam.h"
#include "engine/lighting/lighting.h"
#include "engine/script/ident.h"
#include "engine/world/entities.h"
#include "engine/world/mapfile.h"
#include "engine/world/world.h"
#include "engine/world/worldlife.h"
#include "tests/support/consolecapture.h"
#include "tests/support/mapbytes.h"
#include "tests/support/outsidetool.h"

namespace fs = std::filesystem;

class OldMaps : public ::testing::Test
{
protected:
    scratchdir home;

    void SetUp() override
    {
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        fs::create_directories(home.path / "packages" / "base");
        resetmap(10);
    }
    void TearDown() override
    {
        resetmap(10);
        homedirectory[0] = '\0';
    }
    bool load(const mapfixture &fix)
    {
        EXPECT_TRUE(writegzipbytes(home.file("packages/base/old.ogz"), fix.bytes()));
        return loadmap("old", nullptr);
    }
};

TEST_F(OldMaps, VersionTwentyNineHasAShortHeaderTailAndNoVslots)
{
    mapfixture fix;
    fix.version = 29;
    bytewriter vars;
    vars.u8(0).u16(8).text("lightlod").i32(4);
    fix.numvars = 1;
    fix.vars = vars.data;
    fix.ents = {makemapentity(ENT_LIGHT, 1, 2, 3, 50)};
    ASSERT_TRUE(load(fix));
    EXPECT_EQ(mapversion, 29);
    EXPECT_EQ(getivarbyname("lightlod"), 4);
    EXPECT_EQ(gameentities().count, 1);
    EXPECT_TRUE(issolidcube(&octreeroot[0]));
}

TEST_F(OldMaps, VersionTwentyEightTakesItsSettingsFromTheOldHeader)
{
    mapfixture fix;
    fix.version = 28;
    bytewriter old;
    old.i32(50).i32(5).i32(2);             // precision, error, lod
    old.u8(10).u8(1).u8(2).u8(3);          // ambient, water colour
    old.u8(0).u8(30).u8(3).u8(8).u8(4);    // blend map, lerp angle, subdiv, subdiv size, bump error
    old.u8(4).u8(5).u8(6);                 // sky light
    old.u8(7).u8(8).u8(9);                 // lava
    old.u8(10).u8(11).u8(12);              // waterfall
    old.zeros(10);
    // a title that fills its field has no terminator
    old.text(std::string(128, 'T'));
    fix.oldheader = old.data;
    ASSERT_TRUE(load(fix));
    EXPECT_EQ(getivarbyname("lightprecision"), 50);
    EXPECT_EQ(getivarbyname("lighterror"), 5);
    EXPECT_EQ(getivarbyname("lightlod"), 2);
    // a grey level stands for that grey
    EXPECT_EQ(getivarbyname("ambient"), 0x0A0A0A);
    EXPECT_EQ(getivarbyname("bumperror"), 4);
    EXPECT_EQ(getivarbyname("watercolour"), 0x010203);
    EXPECT_EQ(getivarbyname("skylight"), 0x040506);
    EXPECT_EQ(getivarbyname("lavacolour"), 0x070809);
    EXPECT_EQ(getivarbyname("waterfallcolour"), 0x0A0B0C);
    EXPECT_EQ(getivarbyname("lerpangle"), 30);
    EXPECT_EQ(getivarbyname("lerpsubdiv"), 3);
    EXPECT_EQ(getivarbyname("lerpsubdivsize"), 8);
    EXPECT_STREQ(maptitle, std::string(128, 'T').c_str());
    // they belong to the map: the next one starts from the defaults
    resetmap(10);
    EXPECT_EQ(getivarbyname("lightprecision"), 32);
    EXPECT_STREQ(maptitle, "Untitled Map by Unknown");
}

TEST_F(OldMaps, EntityTypesAndYawsOfEveryVersionBecomeCurrent)
{
    struct typecase
    {
        int version, stored, current;
    };
    // engine types were renumbered as new kinds were added, each step on
    // the result of the ones before
    const typecase types[] = {
        {10, 7, 14}, {10, 6, 11}, {12, 8, 14}, {12, 3, 8}, {14, 16, 2}, {14, 2, 3}, {14, 1, 1},
        {20, 4, 8},  {21, 5, 8},  {22, 6, 8},  {23, 7, 8}, {24, 7, 7},  {33, 30, 30}, {23, 255, 0},
    };
    for(const typecase &t : types)
    {
        mapentity e = makemapentity(t.stored, 0, 0, 0);
        fixoldentity(&e, t.version);
        EXPECT_EQ(e.type, t.current) << "version " << t.version << " type " << t.stored;
    }
    struct yawcase
    {
        int version, type, stored, current;
    };
    const yawcase yaws[] = {
        {30, ENT_PLAYERSTART, 10, 190}, {30, ENT_MAPMODEL, 10, 195}, {31, ENT_MAPMODEL, 7, 0},  {31, ENT_MAPMODEL, 8, 15},
        {31, ENT_MAPMODEL, 353, 360},   {31, ENT_MAPMODEL, -20, 345}, {31, ENT_PLAYERSTART, 7, 7}, {32, ENT_MAPMODEL, 8, 8},
    };
    for(const yawcase &y : yaws)
    {
        mapentity e = makemapentity(y.type, 0, 0, 0, y.stored);
        fixoldentity(&e, y.version);
        EXPECT_EQ(e.attr1, y.current) << "version " << y.version << " yaw " << y.stored;
    }
    // the game's kinds turn through the game's hook
    const yawcase game[] = {{30, 20, 10, 190}, {30, 30, 400, 220}, {31, 26, 37, 30}, {31, 20, 37, 37}, {32, 26, 37, 37}};
    for(const yawcase &y : game)
    {
        mapentity e = makemapentity(y.type, 0, 0, 0, y.stored);
        upgradeentity(&e, nullptr, y.version);
        EXPECT_EQ(e.attr1, y.current) << "version " << y.version << " type " << y.type;
    }
}

TEST_F(OldMaps, OldMapmodelsAreRaisedAndLoseTheirTextureSlot)
{
    mapfixture fix;
    fix.version = 14;
    // stored type 16 is the mapmodel of version 14
    fix.ents = {makemapentity(16, 100, 100, 50, 0, 3, 16, 5)};
    ASSERT_TRUE(load(fix));
    ASSERT_EQ(gameentities().count, 1);
    const liveentity *e = gameentities()[0];
    EXPECT_EQ(e->type, ENT_MAPMODEL);
    EXPECT_FLOAT_EQ(e->o[2], 66);
    EXPECT_EQ(e->attr3, 0);
    EXPECT_EQ(e->attr4, 0);
    EXPECT_TRUE(consolehas("warning: mapmodel ent (index 0) uses texture slot 5", 100));
    // the yaw was turned for version 30 and rounded for version 31
    EXPECT_EQ(e->attr1, 180);
}

TEST_F(OldMaps, AnotherGamesMapOfVersionSixteenKeepsTheEngineEntities)
{
    mapfixture fix;
    fix.version = 16;
    fix.gameident = "other";
    // stored 6 was a game kind then: it becomes 10 through the later steps
    fix.ents = {makemapentity(ENT_LIGHT, 1, 1, 1), makemapentity(9, 2, 2, 2), makemapentity(6, 3, 3, 3), makemapentity(ENT_MAPMODEL, 4, 4, 4)};
    ASSERT_TRUE(load(fix));
    ASSERT_EQ(gameentities().count, 2);
    EXPECT_EQ(gameentities()[0]->type, ENT_LIGHT);
    EXPECT_EQ(gameentities()[1]->type, ENT_MAPMODEL);
}

TEST_F(OldMaps, VersionThirteenStoresSlotsAndRecentTexturesInBytes)
{
    mapfixture fix;
    fix.version = 13;
    fix.oldrecent = std::string(256, '\0');
    fix.oldrecent[0] = 5;
    fix.oldrecent[1] = 9;
    bytewriter cells;
    for(int i = 0; i < 8; i++)
        plaincell(cells, 13, i < 4 ? 2 : 1, 40 + i);
    fix.octree = cells.data;
    ASSERT_TRUE(load(fix));
    ASSERT_EQ(recenttextures.count, 256);
    EXPECT_EQ(recenttextures[0], 5);
    EXPECT_EQ(recenttextures[1], 9);
    EXPECT_EQ(recenttextures[2], 0);
    // (slot 2 is not among those exchanged with the axes before version 12)
    for(int i = 0; i < 8; i++)
        EXPECT_EQ(octreeroot[i].texture[2], 40 + i) << i;
    EXPECT_TRUE(issolidcube(&octreeroot[3]));
    EXPECT_TRUE(isemptycube(&octreeroot[4]));
}

TEST_F(OldMaps, TheEarliestVersionsSkipThreeBytesPerCell)
{
    mapfixture fix;
    fix.version = 5;
    bytewriter cells;
    // a branch whose eight children are all solid, then seven empty cells
    cells.u8(0);
    for(int i = 0; i < 8; i++)
        plaincell(cells, 5, 2, 3);
    for(int i = 1; i < 8; i++)
        plaincell(cells, 5, 1);
    fix.octree = cells.data;
    fix.tail = "anything after the octree of version 5 is left alone";
    ASSERT_TRUE(load(fix));
    ASSERT_NE(octreeroot[0].children, nullptr);
    EXPECT_EQ(octreeroot[0].children[7].texture[5], 3);
    EXPECT_TRUE(isemptycube(&octreeroot[7]));
    EXPECT_EQ(lightmappages.count, 0);
}

TEST_F(OldMaps, VersionEightShapesAreConverted)
{
    mapfixture fix;
    fix.version = 8;
    bytewriter cells;
    cube shaped = {};
    solidcube(&shaped);
    shaped.edges[8] = 0x40;
    cells.u8(3).bytes(shaped.edges, 12);
    for(int j = 0; j < 6; j++)
        cells.u8(1);
    cells.u8(0);
    for(int i = 1; i < 8; i++)
        plaincell(cells, 8, 1);
    fix.octree = cells.data;
    ASSERT_TRUE(load(fix));
    // versions 7..11 store x and z the other way round, and shapes before
    // version 9 in the old form
    cube expected = shaped;
    convertoldshape(&expected);
    uint32_t x = expected.faces[0];
    expected.faces[0] = expected.faces[2];
    expected.faces[2] = x;
    for(int d = 0; d < 3; d++)
        EXPECT_EQ(octreeroot[0].faces[d], expected.faces[d]) << d;
}

TEST_F(OldMaps, LightmapPagesFollowTheirVersionsForm)
{
    struct pagecase
    {
        int version, kindbyte;
        bool unlit;
        int kind, bpp, unlitx;
    };
    // a page without a stored unlit texel gets its first black texel, (0, 0)
    // of these black pages, when lighting is set up
    const pagecase cases[] = {
        {16, -1, false, 0, 3, 0},    // no kind byte before version 17
        {17, 0x90, false, 0x10, 4, 0}, // no unlit texel before version 20
        {20, 0x90, true, 0x10, 4, 7},
        // bump directions have no alpha bytes; one alone keeps its kind and,
        // as no colour page leads it, gets no unlit texel
        {33, 0x12, false, 0x12, 3, -1},
        {33, 0x80, true, 0, 3, 7},
    };
    for(const pagecase &c : cases)
    {
        mapfixture fix;
        fix.version = c.version;
        fix.lightmaps = 1;
        bytewriter page;
        if(c.kindbyte >= 0)
            page.u8(c.kindbyte);
        if(c.unlit)
            page.u16(7).u16(9);
        page.zeros(size_t(512 * 512 * c.bpp - 1));
        page.u8(0xAB);
        fix.tail = page.data;
        ASSERT_TRUE(load(fix)) << c.version;
        ASSERT_EQ(lightmappages.count, 1);
        const lightmappage &p = lightmappages[0];
        EXPECT_EQ(p.kind, c.kind) << c.version;
        EXPECT_EQ(p.bpp, c.bpp) << c.version;
        EXPECT_EQ(p.unlitx, c.unlitx) << c.version;
        EXPECT_EQ(p.pixels[512 * 512 * c.bpp - 1], 0xAB) << c.version;
        EXPECT_EQ(p.packing.available, 0);
    }
}
