// The world lifecycle: the per-map reset, growing the world, entity edits from other players, and rotation about an axis.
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
#include "tests/support/coopeditworld.h"
#include "tests/support/mapbytes.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"
#include "tests/support/worldgen.h"

// What was still there when the reset put back an overridden setting.
struct resetprobe
{
    // The counts start at -1, a value no list can have, so a hook that never runs can't be taken
    // for one that found empty lists.
    int entities = -1, vslots = -1, lightmaps = -1, sleeps = -1;
    uint32_t crc = 0;
    int calls = 0;
};
static resetprobe probe;

// Runs as the callback of worldlifeprobe, so it samples the global lists in the middle of a reset,
// at the moment the setting is put back.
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

class WorldLife : public CoopEditWorld
{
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
    // Loading replaced the world that was saved, so slot 0 is filled again. With slot 1 placed
    // below, the hook should count 2 entities.
    place(0, 10, 10, 10);
    appendvslot();
    appendlightmappage();
    // The two sleeps differ only in IDF_OVERRIDDEN, so that flag alone decides which one the reset
    // drops.
    sleepentry overriding = {100, 0, IDF_OVERRIDDEN, dupstring("echo")};
    sleepentry ordinary = {100, 0, 0, dupstring("echo")};
    dynarrayadd(sleeplist, overriding);
    dynarrayadd(sleeplist, ordinary);
    place(1, 5000, 5, 5);
    ASSERT_EQ(entsoutside.count, 1);
    setivarbyname("worldlifeprobe", 42, true, false);
    // Clears whatever the hook recorded while 42 was being set, so that calls == 1 counts the
    // reset alone.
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
    // The ordinary sleep outlives the reset in the global list, so the test has to clear it
    // itself.
    dropsleeps(false);
}

TEST_F(WorldLife, EnlargingRelinksEntitiesThatWereOutside)
{
    // x = 1500 lies past the edge of the starting world but inside the grown one, so the entity
    // waits in entsoutside until growmap links it.
    liveentity *e = place(0, 1500, 10, 10);
    ASSERT_EQ(entsoutside.count, 1);
    ASSERT_TRUE(growmap(false));
    EXPECT_EQ(entsoutside.count, 0);
    EXPECT_EQ(e->linked, 1);
    // A child's index has bit 0 set for the upper half in x. After growing, 1500 is in the upper
    // half while y and z of 10 are in the lower, which gives child 1.
    EXPECT_TRUE(octreeroot[1].ext && octreeroot[1].ext->entities);
}

TEST_F(WorldLife, EntityEditsCreateChangeAndIgnoreOutOfRange)
{
    place(0, 90, 100, 100);
    const float o[3] = {100, 100, 100};
    // Index 3 is past the end of a list of one, so slots 1 and 2 are filled on the way and the
    // count becomes 4. The new spotlight attaches to the entity 10 units away in slot 0.
    applyentedit(3, o, ENT_SPOTLIGHT, 30, 0, 0, 0, 0, false);
    ASSERT_EQ(gameentities().count, 4);
    liveentity *spot = gameentities()[3];
    EXPECT_EQ(spot->type, ENT_SPOTLIGHT);
    EXPECT_EQ(spot->linked, 1);
    EXPECT_EQ(spot->attached, gameentities()[0]);
    EXPECT_EQ(int(queuededitents().size()), 0);

    // a change of type breaks the attachment; the position moves the link
    const float moved[3] = {600, 600, 600};
    // The last argument is what queues the edit for sending: true here leaves one queued, where
    // false above left none.
    applyentedit(3, moved, ENT_SOUND, 1, 2, 3, 4, 5, true);
    EXPECT_EQ(spot->type, ENT_SOUND);
    EXPECT_EQ(spot->attached, nullptr);
    // The link is held at both ends, so both must be cleared or slot 0 would still point at
    // something that is no longer a spotlight.
    EXPECT_EQ(gameentities()[0]->attached, nullptr);
    EXPECT_EQ(spot->attr5, 5);
    // 600 is in the upper half on all three axes, so the link moves to child 1 + 2 + 4 = 7.
    EXPECT_TRUE(octreeroot[7].ext && octreeroot[7].ext->entities);
    ASSERT_EQ(int(queuededitents().size()), 1);
    EXPECT_EQ(queuededitents()[0].index, 3);
    // Queued positions are whole sixteenths of a unit: 600 becomes 9600.
    EXPECT_EQ(queuededitents()[0].o[0], 600 * 16);
    EXPECT_EQ(queuededitents()[0].type, ENT_SOUND);

    // deleting leaves the slot, unlinked
    applyentedit(3, moved, ENT_EMPTY, 0, 0, 0, 0, 0, false);
    EXPECT_EQ(spot->linked, 0);
    // Keeping the slot means the indexes of other entities don't shift, and those indexes are how
    // edits name them.
    EXPECT_EQ(gameentities().count, 4);

    applyentedit(MAXENTS, o, ENT_LIGHT, 0, 0, 0, 0, 0, false);
    applyentedit(-1, o, ENT_LIGHT, 0, 0, 0, 0, 0, false);
    EXPECT_EQ(gameentities().count, 4);
}

TEST_F(WorldLife, EntityEditsOutOfRangeAreRefusedBeforeTheyTouchTheWorld)
{
    liveentity *e = place(0, 100, 100, 600, ENT_SOUND);
    // 11 appears in no row below, so even a partly applied edit would show.
    e->attr1 = 11;
    struct badedit
    {
        int index;
        float o[3];
        int type;
        int attrs[5];
    };
    const float inf = INFINITY, nan = NAN;
    // Each row has one bad value and is otherwise acceptable, so a failure points to one check.
    // 256 + ENT_LIGHT would pass as ENT_LIGHT if cut to a byte, 32768 is one past a signed 16-bit
    // attribute, and 2e8 * 16 = 3.2e9 exceeds 2147483647.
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
    // The highest valid index grows the list to exactly MAXENTS entries.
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
    // p carries over from the first turn: x went to y about z, and now y goes to z about x. The
    // tolerance is there because a float can't hold pi / 2 exactly.
    rotatearoundaxis(p, float(M_PI / 2), x);
    EXPECT_NEAR(p[1], 0, 1e-6);
    EXPECT_NEAR(p[2], 1, 1e-6);
    EXPECT_EQ(currentmapsize(), mapsize);
    EXPECT_EQ(currentmapversion(), mapversion);
}
