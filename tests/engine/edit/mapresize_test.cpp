// The editing commands that make a new map or change the world's size: newmap, mapenlarge and shrinkmap with their limits.
#include <gtest/gtest.h>

#include <string>

#include "engine/edit/edit.h"
#include "engine/gameseam.h"
#include "engine/hosting/clientslots.h"
#include "engine/script/console.h"
#include "engine/shell/shell.h"
#include "engine/world/entities.h"
#include "engine/world/entlinks.h"
#include "engine/world/world.h"
#include "engine/world/worldlife.h"
#include "game/entitytypes.h"
#include "game/gamemode.h"
#include "tests/support/consolecapture.h"
#include "tests/support/coopeditworld.h"
#include "tests/support/mapbytes.h"
#include "tests/support/outqueue.h"
#include "tests/support/scriptrun.h"
#include "tests/support/worldgen.h"

// Runs the resizing commands as console script and checks the octree, the map size, the entities
// and the new-map messages left in the outgoing queue. The fixture adds nothing to CoopEditWorld,
// so tests that don't call resetmap depend on the world it sets up; the enlarge test needs it to
// be 1024 units wide and in edit mode. Root cells are numbered by bits, 1 for high x, 2 for high y
// and 4 for high z, so cells 0 to 3 are the lower half.
class MapResize : public CoopEditWorld
{
};

TEST_F(MapResize, NewmapClampsTheScaleAndMakesTheLowerHalfSolid)
{
    struct scalecase
    {
        // The scale is held to 10..16, but the message carries the number asked for, with only
        // negatives raised to 0: 20 builds scale 16 and sends 20, -3 builds scale 10 and sends 0.
        int asked, scale, sent;
    };
    const scalecase cases[] = {{5, 10, 5}, {12, 12, 12}, {20, 16, 20}, {-3, 10, 0}};
    for(const scalecase &c : cases)
    {
        // Emptied each round, so that the count of one below belongs to this command alone.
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
        // A root cell is half the world wide, so up to 8192 it is at most 4096 and needs no split.
        if(mapsize <= 8192)
        {
            EXPECT_EQ(octreeroot[0].children, nullptr);
        }
    }
}

TEST_F(MapResize, NewmapOfflineMovesToCoopEditAndConnectedOutsideEditModeRefuses)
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
    // A witness: if the refused command had rebuilt the map, this entity would be gone.
    place(0, 10, 10, 10);
    runscripttext("newmap 12");
    EXPECT_EQ(lastconsoleline(), "newmap only allowed in edit mode");
    EXPECT_EQ(mapscale, 11);
    EXPECT_EQ(gameentities().count, 1);
    EXPECT_EQ(int(queuednewmaps().size()), 0);
}

TEST_F(MapResize, MapenlargeKeepsTheOldWorldInTheLowCorner)
{
    cube *oldroot = octreeroot;
    runscripttext("mapenlarge");
    EXPECT_EQ(mapscale, 11);
    EXPECT_EQ(mapsize, 2048);
    // Pointer equality shows that the old root array itself was hung under cell 0, not copied.
    EXPECT_EQ(octreeroot[0].children, oldroot);
    for(int i = 1; i < 8; i++)
    {
        EXPECT_EQ(octreeroot[i].children, nullptr);
        EXPECT_EQ(issolidcube(&octreeroot[i]), i < 4) << i;
        EXPECT_EQ(isemptycube(&octreeroot[i]), i >= 4) << i;
    }
    ASSERT_EQ(int(queuednewmaps().size()), 1);
    // An enlargement is sent as -1, which can't be mistaken for a newmap, whose negative scales go
    // out as 0.
    EXPECT_EQ(queuednewmaps()[0], -1);

    editmodeon = false;
    runscripttext("mapenlarge");
    EXPECT_EQ(lastconsoleline(), "mapenlarge only allowed in edit mode");
    EXPECT_EQ(mapsize, 2048);
    EXPECT_EQ(int(queuednewmaps().size()), 1);
}

TEST_F(MapResize, MapenlargeStopsAt65536AndSplitsLargeWorlds)
{
    resetmap(15);
    runscripttext("mapenlarge");
    EXPECT_EQ(mapsize, 65536);
    EXPECT_TRUE(alllessorequal(4096));
    // At the limit the command fails silently: no new console line and no second message.
    int lines = consolelines.count;
    EXPECT_FALSE(growmap(false));
    runscripttext("mapenlarge");
    EXPECT_EQ(mapsize, 65536);
    EXPECT_EQ(consolelines.count, lines);
    EXPECT_EQ(int(queuednewmaps().size()), 1);
}

TEST_F(MapResize, ShrinkmapKeepsTheOneUsedRootCellAndMovesEntities)
{
    // Scale 11 gives root cells of 1024, the smallest world size, so exactly one shrink is
    // possible.
    resetmap(11);
    for(int i = 0; i < 8; i++)
        emptycube(&octreeroot[i]);
    // content only in root cell 5 (x and z high)
    solidcube(&octreeroot[5]);
    splitcube(&octreeroot[5], false, false);
    emptycube(&octreeroot[5].children[3]);
    octreeroot[5].children[1].texture[2] = 77;
    // The children of the used cell become the new root array, so the marks on children 1 and 3
    // must turn up at root cells 1 and 3.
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
    // Cell 5 starts at (1024, 0, 1024), and that corner is subtracted from every entity: 1100
    // becomes 76, 1500 becomes 476 and y stays 20. The entity outside the kept cell isn't deleted;
    // its x goes from 10 to -1014.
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

TEST_F(MapResize, ShrinkmapRefusesSeveralUsedRootCellsAndOutsideEditMode)
{
    resetmap(11);
    cube *root = octreeroot;
    // This refusal prints nothing, unlike the one for edit mode below.
    int lines = consolelines.count;
    runscripttext("shrinkmap");
    EXPECT_EQ(mapsize, 2048);
    EXPECT_EQ(octreeroot, root);
    EXPECT_EQ(consolelines.count, lines);
    editmodeon = false;
    // With a single used cell left the shrink would be possible, so only edit mode being off can
    // stop it.
    for(int i = 0; i < 8; i++)
        emptycube(&octreeroot[i]);
    solidcube(&octreeroot[2]);
    runscripttext("shrinkmap");
    EXPECT_EQ(lastconsoleline(), "operation only allowed in edit mode");
    EXPECT_EQ(mapsize, 2048);
}
