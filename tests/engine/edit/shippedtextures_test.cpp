// The shipped texture slots: a new map gets them from data/default_map_settings.cfg, every face of it shows one, edittex steps through all of them, and a saved map keeps the textures of its faces.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/paths.h"
#include "engine/edit/edit.h"
#include "engine/script/console.h"
#include "engine/script/runscript.h"
#include "engine/texture/slots.h"
#include "engine/world/mapfile.h"
#include "engine/world/world.h"
#include "engine/world/worldlife.h"
#include "tests/support/editworld.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"

namespace
{

// The world textures of tools/maketexturedata.py, in slot order after the sky.
const char *const worldtextures[] = {"tiles", "bricks", "planks", "metal", "stone", "rock", "grass", "sand", "hazard", "lightpanel"};
const int WORLDSLOTS = sizeof(worldtextures) / sizeof(worldtextures[0]);

std::string slotname(int i)
{
    return i < slotlist.count && slotlist[i]->layers.count ? std::string(slotlist[i]->layers[0].name) : std::string();
}

TEST(ShippedTextures, NewMapsHaveTheSlotsEdittexStepsThroughThemAndASaveKeepsThem)
{
    scratchdir home;
    ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
    ASSERT_NE(addpackagedirectory(PROJECT_SOURCE_DIR), nullptr);
    ASSERT_TRUE(makeemptymap(10, true, nullptr, true));
    // the sky first, then the world's textures
    ASSERT_EQ(slotlist.count, 1 + WORLDSLOTS);
    EXPECT_EQ(slotname(0), "textures/sky.png");
    for(int i = 0; i < WORLDSLOTS; i++)
        EXPECT_EQ(slotname(1 + i), std::string("textures/") + worldtextures[i] + ".png") << i;
    // every face of the new map shows slot 1, the tiles
    for(int i = 0; i < 4; i++)
        for(int o = 0; o < 6; o++)
            EXPECT_EQ(octreeroot[i].texture[o], 1) << "root cell " << i << " face " << o;

    // edittex (J) on a face of the floor steps through every world texture
    editmodeon = true;
    undomegs = 5;
    trimundos(0);
    editsel = editbox(0, 0, 448, 1, 1, 1, 64, 5);
    std::set<int> shown;
    for(int i = 0; i < 2 * (1 + WORLDSLOTS); i++)
    {
        runscripttext("edittex 1");
        shown.insert(cellat(0, 0, 448, 64)->texture[5]);
    }
    for(int i = 1; i <= WORLDSLOTS; i++)
        EXPECT_TRUE(shown.count(i)) << worldtextures[i - 1] << " never shown";
    // the last one stays on the face through a save and a load
    runscripttext("edittex -3");
    const int kept = cellat(0, 0, 448, 64)->texture[5];
    EXPECT_GT(kept, 1);
    ASSERT_TRUE(savemapfile("texturekept", true));
    editmodeon = false;
    ASSERT_TRUE(loadmap("texturekept", nullptr));
    EXPECT_EQ(cellat(0, 0, 448, 64)->texture[5], kept);
    EXPECT_EQ(cellat(64, 0, 448, 64)->texture[5], 1);
    ASSERT_EQ(slotlist.count, 1 + WORLDSLOTS);
    EXPECT_EQ(slotname(kept), std::string("textures/") + worldtextures[kept - 1] + ".png");
}

} // namespace
