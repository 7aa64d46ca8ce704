// The world lifecycle: the per-map reset, newmap, mapenlarge and shrinkmap with their limits, entity edits from other players, and rotation about an axis.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/edit/edit.h"
#include "engine/gameseam.h"
#include "engine/hosting/clientslots.h"
#include "engine/lighting/lighting.h"
#include "engine/script/assign.h"
#include "engine/script/ident.h"
#include "engine/script/sleep.h"
#include "engine/shell/shell.h"
#include "engine/texture/slots.h"
#include "engine/world/entities.h"
#include "engine/world/entlinks.h"
#include "engine/world/mapfile.h"
#include "engine/world/world.h"
#include "engine/world/worldlife.h"
#include "tests/support/outqueue.h"
#include "game/entitytypes.h"
#include "game/gamemode.h"
#include "tests/support/consolecapture.h"
#include "tests/support/mapbytes.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"
#include "tests/support/worldgen.h"

// What was still there when the reset put back an overridden setting.
struct resetprobe
{
    int entities = -1, vslots = -1, lightmaps = -1, sleeps = -1;
    uint32_t crc = 0;
    int calls = 0;
};
static resetprobe probe;

static void probehook()
{
    probe.calls++;
    probe.entities = gameentities().count;
    probe.vslots = vslotlist.count;
    probe.lightmaps = lightmappages.count;
    probe.sleeps = sleeplist.count;
    probe.crc = loadedmapcrc();
}
INTVARX(worldlifeprobe, IDF_MAPSETTING, 0, 0, 100, probehook);

class WorldLife : public ::testing::Test
{
protected:
    void SetUp() override
    {
        editmodeon = true;
        simulatedremoteserver = false;
        // the relayed edits are read back from the outqueue, which fills only while connected
        clientnet.connected = true;
        // new and enlarged maps are told to the others in the cooperative edit mode
        gamemode = MODE_COOPEDIT;
        resetmap(10);
        clearqueue();
        clearqueue();
    }
    void TearDown() override
    {
        editmodeon = false;
        simulatedremoteserver = false;
        resetmap(10);
    }
    static bool alllessorequal(int limit)
    {
        for(const leafref &l : worldleaves())
            if(l.size > limit)
                return false;
        return true;
    }
    static liveentity *place(int index, float x, float y, float z, int type = ENT_LIGHT)
    {
        const float o[3] = {x, y, z};
        int at = index;
        liveentity *e = createentity(false, o, type, 0, 0, 0, 0, 0, at);
        modifyentlink(LINK_ADD, at, e);
        return e;
    }
};

TEST_F(WorldLife, ResetRestoresSettingsFirstAndEmptiesEveryPerMapList)
{
    scratchdir dir;
    std::filesystem::create_directories(dir.path / "packages" / "base");
    workingdirectory inside(dir.path.string());
    place(0, 10, 10, 10);
    ASSERT_TRUE(savemapfile("probe", false));
    ASSERT_TRUE(loadmap("probe", nullptr));
    ASSERT_NE(loadedmapcrc(), 0u);
    place(0, 10, 10, 10);
    appendvslot();
    appendlightmappage();
    sleepentry overriding = {100, 0, IDF_OVERRIDDEN, dupstring("echo")};
    sleepentry ordinary = {100, 0, 0, dupstring("echo")};
    dynarrayadd(sleeplist, overriding);
    dynarrayadd(sleeplist, ordinary);
    place(1, 5000, 5, 5);
    ASSERT_EQ(entsoutside.count, 1);
    setivarbyname("worldlifeprobe", 42, true, false);
    probe = resetprobe();

    resetmapstate();
    // settings come back before anything else of the map is dropped
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(worldlifeprobe, 0);
    EXPECT_EQ(probe.entities, 2);
    EXPECT_EQ(probe.vslots, 1);
    EXPECT_EQ(probe.lightmaps, 1);
    EXPECT_EQ(probe.sleeps, 2);
    EXPECT_NE(probe.crc, 0u);
    EXPECT_EQ(gameentities().count, 0);
    EXPECT_EQ(vslotlist.count, 0);
    EXPECT_EQ(lightmappages.count, 0);
    EXPECT_EQ(loadedmapcrc(), 0u);
    EXPECT_EQ(entsoutside.count, 0);
    // only the sleeps of overriding code go
    ASSERT_EQ(sleeplist.count, 1);
    EXPECT_EQ(sleeplist[0].flags, 0);
    dropsleeps(false);
}

TEST_F(WorldLife, NewmapClampsTheScaleAndMakesTheLowerHalfSolid)
{
    struct scalecase
    {
        int asked, scale, sent;
    };
    const scalecase cases[] = {{5, 10, 5}, {12, 12, 12}, {20, 16, 20}, {-3, 10, 0}};
    for(const scalecase &c : cases)
    {
        clearqueue();
        runscripttext(("newmap " + std::to_string(c.asked)).c_str());
        EXPECT_EQ(mapscale, c.scale) << c.asked;
        EXPECT_EQ(mapsize, 1 << c.scale);
        ASSERT_EQ(int(queuednewmaps().size()), 1);
        EXPECT_EQ(queuednewmaps()[0], c.sent);
        for(int i = 0; i < 8; i++)
            EXPECT_EQ(cubeallempty(&octreeroot[i]), i >= 4) << c.asked << " cell " << i;
        // large worlds are split down so that no leaf exceeds 4096
        EXPECT_TRUE(alllessorequal(4096)) << c.asked;
        if(mapsize <= 8192)
        {
            EXPECT_EQ(octreeroot[0].children, nullptr);
        }
    }
}

TEST_F(WorldLife, NewmapOfflineMovesToCoopEditAndConnectedOutsideEditModeRefuses)
{
    editmodeon = false;
    gamemode = 0;
    // offline: the listen server goes to coop edit and the client joins it
    clientnet.connected = false;
    runscripttext("newmap 11");
    EXPECT_EQ(mapscale, 11);
    EXPECT_EQ(gamemode, MODE_COOPEDIT);
    EXPECT_TRUE(clientnet.connected);
    EXPECT_EQ(int(queuednewmaps().size()), 1);
    // leaving empties the queue
    removelocalclient(false);
    clientnet.connected = true;

    simulatedremoteserver = true;
    place(0, 10, 10, 10);
    runscripttext("newmap 12");
    EXPECT_EQ(lastconsoleline(), "newmap only allowed in edit mode");
    EXPECT_EQ(mapscale, 11);
    EXPECT_EQ(gameentities().count, 1);
    EXPECT_EQ(int(queuednewmaps().size()), 0);
}

TEST_F(WorldLife, MapenlargeKeepsTheOldWorldInTheLowCorner)
{
    cube *oldroot = octreeroot;
    runscripttext("mapenlarge");
    EXPECT_EQ(mapscale, 11);
    EXPECT_EQ(mapsize, 2048);
    EXPECT_EQ(octreeroot[0].children, oldroot);
    for(int i = 1; i < 8; i++)
    {
        EXPECT_EQ(octreeroot[i].children, nullptr);
        EXPECT_EQ(issolidcube(&octreeroot[i]), i < 4) << i;
        EXPECT_EQ(isemptycube(&octreeroot[i]), i >= 4) << i;
    }
    ASSERT_EQ(int(queuednewmaps().size()), 1);
    EXPECT_EQ(queuednewmaps()[0], -1);

    editmodeon = false;
    runscripttext("mapenlarge");
    EXPECT_EQ(lastconsoleline(), "mapenlarge only allowed in edit mode");
    EXPECT_EQ(mapsize, 2048);
    EXPECT_EQ(int(queuednewmaps().size()), 1);
}

TEST_F(WorldLife, MapenlargeStopsAt65536AndSplitsLargeWorlds)
{
    resetmap(15);
    runscripttext("mapenlarge");
    EXPECT_EQ(mapsize, 65536);
    EXPECT_TRUE(alllessorequal(4096));
    int lines = consolelines.count;
    EXPECT_FALSE(growmap(false));
    runscripttext("mapenlarge");
    EXPECT_EQ(mapsize, 65536);
    EXPECT_EQ(consolelines.count, lines);
    EXPECT_EQ(int(queuednewmaps().size()), 1);
}

TEST_F(WorldLife, EnlargingRelinksEntitiesThatWereOutside)
{
    liveentity *e = place(0, 1500, 10, 10);
    ASSERT_EQ(entsoutside.count, 1);
    ASSERT_TRUE(growmap(false));
    EXPECT_EQ(entsoutside.count, 0);
    EXPECT_EQ(e->linked, 1);
    EXPECT_TRUE(octreeroot[1].ext && octreeroot[1].ext->entities);
}

TEST_F(WorldLife, ShrinkmapKeepsTheOneUsedRootCellAndMovesEntities)
{
    resetmap(11);
    for(int i = 0; i < 8; i++)
        emptycube(&octreeroot[i]);
    // content only in root cell 5 (x and z high)
    solidcube(&octreeroot[5]);
    splitcube(&octreeroot[5], false, false);
    emptycube(&octreeroot[5].children[3]);
    octreeroot[5].children[1].texture[2] = 77;
    cube *kept = octreeroot[5].children;
    liveentity *e = place(0, 1100, 20, 1500);
    liveentity *out = place(1, 10, 10, 10);
    ASSERT_EQ(e->linked, 1);
    runscripttext("shrinkmap");
    EXPECT_EQ(mapsize, 1024);
    EXPECT_EQ(mapscale, 10);
    EXPECT_EQ(lastconsoleline(), "shrunk map to size 10");
    EXPECT_EQ(octreeroot, kept);
    EXPECT_EQ(octreeroot[1].texture[2], 77);
    EXPECT_TRUE(isemptycube(&octreeroot[3]));
    EXPECT_FLOAT_EQ(e->o[0], 76);
    EXPECT_FLOAT_EQ(e->o[1], 20);
    EXPECT_FLOAT_EQ(e->o[2], 476);
    EXPECT_FLOAT_EQ(out->o[0], -1014);
    // linked again where they now are
    EXPECT_EQ(e->linked, 1);
    EXPECT_EQ(entsoutside.count, 1);
    EXPECT_EQ(entsoutside[0], 1);
    // at the smallest size nothing more happens
    runscripttext("shrinkmap");
    EXPECT_EQ(mapsize, 1024);
}

TEST_F(WorldLife, ShrinkmapRefusesSeveralUsedRootCellsAndOutsideEditMode)
{
    resetmap(11);
    cube *root = octreeroot;
    int lines = consolelines.count;
    runscripttext("shrinkmap");
    EXPECT_EQ(mapsize, 2048);
    EXPECT_EQ(octreeroot, root);
    EXPECT_EQ(consolelines.count, lines);
    editmodeon = false;
    for(int i = 0; i < 8; i++)
        emptycube(&octreeroot[i]);
    solidcube(&octreeroot[2]);
    runscripttext("shrinkmap");
    EXPECT_EQ(lastconsoleline(), "operation only allowed in edit mode");
    EXPECT_EQ(mapsize, 2048);
}

TEST_F(WorldLife, EntityEditsCreateChangeAndIgnoreOutOfRange)
{
    place(0, 90, 100, 100);
    const float o[3] = {100, 100, 100};
    applyentedit(3, o, ENT_SPOTLIGHT, 30, 0, 0, 0, 0, false);
    ASSERT_EQ(gameentities().count, 4);
    liveentity *spot = gameentities()[3];
    EXPECT_EQ(spot->type, ENT_SPOTLIGHT);
    EXPECT_EQ(spot->linked, 1);
    EXPECT_EQ(spot->attached, gameentities()[0]);
    EXPECT_EQ(int(queuededitents().size()), 0);

    // a change of type breaks the attachment; the position moves the link
    const float moved[3] = {600, 600, 600};
    applyentedit(3, moved, ENT_SOUND, 1, 2, 3, 4, 5, true);
    EXPECT_EQ(spot->type, ENT_SOUND);
    EXPECT_EQ(spot->attached, nullptr);
    EXPECT_EQ(gameentities()[0]->attached, nullptr);
    EXPECT_EQ(spot->attr5, 5);
    EXPECT_TRUE(octreeroot[7].ext && octreeroot[7].ext->entities);
    ASSERT_EQ(int(queuededitents().size()), 1);
    EXPECT_EQ(queuededitents()[0].index, 3);
    EXPECT_EQ(queuededitents()[0].o[0], 600 * 16);
    EXPECT_EQ(queuededitents()[0].type, ENT_SOUND);

    // deleting leaves the slot, unlinked
    applyentedit(3, moved, ENT_EMPTY, 0, 0, 0, 0, 0, false);
    EXPECT_EQ(spot->linked, 0);
    EXPECT_EQ(gameentities().count, 4);

    applyentedit(MAXENTS, o, ENT_LIGHT, 0, 0, 0, 0, 0, false);
    applyentedit(-1, o, ENT_LIGHT, 0, 0, 0, 0, 0, false);
    EXPECT_EQ(gameentities().count, 4);
}

TEST_F(WorldLife, EntityEditsOutOfRangeAreRefusedBeforeTheyTouchTheWorld)
{
    liveentity *e = place(0, 100, 100, 600, ENT_SOUND);
    e->attr1 = 11;
    struct badedit
    {
        int index;
        float o[3];
        int type;
        int attrs[5];
    };
    const float inf = INFINITY, nan = NAN;
    const badedit bad[] = {
        {-1, {1, 1, 1}, ENT_LIGHT, {0, 0, 0, 0, 0}},
        {MAXENTS, {1, 1, 1}, ENT_LIGHT, {0, 0, 0, 0, 0}},
        {0, {1, 1, 1}, -1, {0, 0, 0, 0, 0}},
        {0, {1, 1, 1}, 31, {0, 0, 0, 0, 0}}, // the game names no type 31
        {0, {1, 1, 1}, 256 + ENT_LIGHT, {0, 0, 0, 0, 0}},
        {0, {1, 1, 1}, ENT_LIGHT, {32768, 0, 0, 0, 0}},
        {0, {1, 1, 1}, ENT_LIGHT, {0, 0, 0, 0, -32769}},
        {0, {nan, 1, 1}, ENT_LIGHT, {0, 0, 0, 0, 0}},
        {0, {1, inf, 1}, ENT_LIGHT, {0, 0, 0, 0, 0}},
        {0, {1, 1, -inf}, ENT_LIGHT, {0, 0, 0, 0, 0}},
        {0, {2e8f, 1, 1}, ENT_LIGHT, {0, 0, 0, 0, 0}}, // times 16 beyond an int
        {0, {1, 1, MAXENTITYCOORD + 1}, ENT_LIGHT, {0, 0, 0, 0, 0}}, // beyond any world
        {5, {nan, 1, 1}, ENT_LIGHT, {0, 0, 0, 0, 0}},  // nor does it grow the list
    };
    for(const badedit &b : bad)
    {
        EXPECT_FALSE(applyentedit(b.index, b.o, b.type, b.attrs[0], b.attrs[1], b.attrs[2], b.attrs[3], b.attrs[4], false))
            << b.index << " " << b.type;
        ASSERT_EQ(gameentities().count, 1);
        EXPECT_EQ(e->type, ENT_SOUND);
        EXPECT_EQ(e->attr1, 11);
        EXPECT_EQ(e->o[0], 100);
        EXPECT_EQ(e->linked, 1);
    }
    EXPECT_EQ(int(queuededitents().size()), 0);

    // the edges of every range are taken
    const float far[3] = {MAXENTITYCOORD, -MAXENTITYCOORD, 5};
    EXPECT_TRUE(applyentedit(0, far, ENT_FLAG, -32768, 32767, 0, 0, 0, false));
    EXPECT_EQ(e->type, ENT_FLAG);
    EXPECT_EQ(e->attr1, -32768);
    EXPECT_EQ(e->attr2, 32767);
    EXPECT_EQ(entsoutside.count, 1);
    const float o[3] = {1, 2, 3};
    EXPECT_TRUE(applyentedit(MAXENTS - 1, o, ENT_EMPTY, 0, 0, 0, 0, 0, false));
    EXPECT_EQ(gameentities().count, MAXENTS);
}

TEST_F(WorldLife, RotateAroundAxisIsRightHanded)
{
    float p[3] = {1, 0, 0};
    const float z[3] = {0, 0, 1};
    rotatearoundaxis(p, float(M_PI / 2), z);
    EXPECT_NEAR(p[0], 0, 1e-6);
    EXPECT_NEAR(p[1], 1, 1e-6);
    EXPECT_NEAR(p[2], 0, 1e-6);
    const float x[3] = {1, 0, 0};
    rotatearoundaxis(p, float(M_PI / 2), x);
    EXPECT_NEAR(p[1], 0, 1e-6);
    EXPECT_NEAR(p[2], 1, 1e-6);
    EXPECT_EQ(currentmapsize(), mapsize);
    EXPECT_EQ(currentmapversion(), mapversion);
}
