// Tests of the crosshair slots: loading, falling back, naming, saving and restoring them, and which slot and colour the crosshair takes.
#include <gtest/gtest.h>

#include <string>

#include "base/memory.h"
#include "base/stream.h"
#include "engine/core/clock.h"
#include "engine/frame/crosshair.h"
#include "engine/frame/hud.h"
#include "engine/script/runscript.h"
#include "engine/shell/shell.h"
#include "engine/texture/texture.h"
#include "engine/ui/menus.h"
#include "game/gameeffects.h"
#include "game/player.h"
#include "tests/support/glwindow.h"
#include "tests/support/outsidetool.h"

namespace
{

// Drives the crosshair slots through script commands and direct calls, then checks the slot
// pointers, the reported names, the saved bytes and the drawing plan. The fixture empties the
// global slot array before a test and works from the source directory, so relative image names
// resolve. Slots, player fields and script variables are process-wide state, which is why values
// are reset between steps. The final test uses no fixture: it regenerates the HUD images in a
// scratch directory and compares them with the committed ones.
std::string result(const char *script)
{
    char *text = runscriptstring(script);
    std::string s = text ? text : "";
    // The text is ours to release, so it is copied first. A null result and an empty one both come
    // back as "".
    memfree(text);
    return s;
}

class Crosshairs : public ::testing::Test
{
protected:
    scratchdir dir;
    void SetUp() override
    {
        REQUIRE_GLWINDOW();
        texturesready = true;
        ASSERT_TRUE(loadfallbacktexture());
        // Only the pointers are dropped. Slots left by an earlier test would otherwise defeat the
        // null checks below.
        for(textureentry *&t : crosshairs)
            t = nullptr;
    }
    workingdirectory place{PROJECT_SOURCE_DIR};
};

TEST_F(Crosshairs, LoadingFallsBackToTheSlotsDefault)
{
    // slots outside 0..3 do nothing
    runscript("loadcrosshair data/hit.png 4");
    runscript("loadcrosshair data/hit.png -1");
    // 4 is the first index past the end and -1 the last before the start; neither load may touch a
    // real slot.
    for(textureentry *t : crosshairs)
        EXPECT_EQ(t, nullptr);
    EXPECT_EQ(result("getcrosshair 4"), "");
    // Slot 1 is still null here, so this name is the slot's default and not that of a loaded
    // texture.
    EXPECT_EQ(result("getcrosshair 1"), "data/teammate.png");
    // an image goes in; a missing or unreadable file gives the default
    runscript("loadcrosshair data/hit.png 0");
    EXPECT_EQ(result("getcrosshair 0"), "data/hit.png");
    // The file exists and has an image's extension, so it fails at decoding, unlike the missing
    // file in the first case.
    const std::string junk = dir.file("notanimage.png");
    writefilebytes(junk, "this is no image");
    const struct
    {
        std::string name;
        int slot;
        const char *expected;
    } cases[] = {{"data/nosuchcrosshair.png", 1, "data/teammate.png"}, {junk, 2, "data/hit.png"}, {"", 3, "data/crosshair.png"}};
    for(const auto &c : cases)
    {
        loadcrosshairslot(c.name.c_str(), c.slot);
        ASSERT_NE(crosshairs[c.slot], nullptr) << c.name;
        // The default must be a real image: a slot holding the fallback texture would also pass
        // the null check.
        EXPECT_NE(crosshairs[c.slot], fallbacktexture) << c.name;
        EXPECT_STREQ(crosshairslotname(c.slot), c.expected) << c.name;
    }
}

TEST_F(Crosshairs, SavedLinesRestoreTheLoadedSlots)
{
    runscript("loadcrosshair data/hit.png 0");
    runscript("loadcrosshair data/crosshair.png 3");
    const std::string path = dir.file("crosshairs.cfg");
    {
        stdiostream f;
        ASSERT_TRUE(f.openfile(path.c_str(), "wb"));
        dumpcrosshairs(&f);
        f.closestream();
    }
    // only the loaded slots, quoted, then an empty line
    EXPECT_EQ(readfilebytes(path), "loadcrosshair \"data/hit.png\" 0\nloadcrosshair \"data/crosshair.png\" 3\n\n");
    // With the slots emptied, whatever is found after the run can only come from the saved file.
    for(textureentry *&t : crosshairs)
        t = nullptr;
    ASSERT_TRUE(runcfgfile(path.c_str(), true));
    EXPECT_EQ(result("getcrosshair 0"), "data/hit.png");
    EXPECT_EQ(result("getcrosshair 3"), "data/crosshair.png");
    EXPECT_EQ(crosshairs[1], nullptr);
    // a slot holding the fallback image is not written
    for(textureentry *&t : crosshairs)
        t = nullptr;
    // The fallback is a non-null pointer, so a writer that tested only for null would save this
    // slot.
    crosshairs[2] = fallbacktexture;
    {
        stdiostream f;
        // Opening with "wb" discards the two lines saved earlier.
        ASSERT_TRUE(f.openfile(path.c_str(), "wb"));
        dumpcrosshairs(&f);
        f.closestream();
    }
    EXPECT_EQ(readfilebytes(path), "\n");
}

TEST_F(Crosshairs, TheGamesChoiceOfSlotAndColourAndCrosshairfx)
{
    mainmenu = 0;
    runscript("hidehud 0; crosshairfx 1; crosshaircolors 1");
    player->lifestate = lifealive;
    player->health = 20;
    player->weapondelay = 0;
    gamemillis = 10000;
    // The hit lies 100 ms before gamemillis. The clock stays put for the whole test, so the hit
    // remains equally recent in the later plans.
    lasthittime = 9900;
    crosshairplan plan;
    ASSERT_TRUE(plancrosshair(640, 480, plan));
    // just hit someone, at low health: the hit crosshair in red
    EXPECT_EQ(plan.tex, crosshairtexture(2));
    EXPECT_FLOAT_EQ(plan.colour[0], 1);
    EXPECT_FLOAT_EQ(plan.colour[1], 0);
    // crosshaircolors 0: the hit crosshair, white
    runscript("crosshaircolors 0");
    ASSERT_TRUE(plancrosshair(640, 480, plan));
    EXPECT_EQ(plan.tex, crosshairtexture(2));
    EXPECT_FLOAT_EQ(plan.colour[1], 1);
    // crosshairfx 0: always slot 0 in white
    runscript("crosshaircolors 1; crosshairfx 0");
    ASSERT_TRUE(plancrosshair(640, 480, plan));
    EXPECT_EQ(plan.tex, crosshairtexture(0));
    for(float c : plan.colour)
        EXPECT_FLOAT_EQ(c, 1);
    // centred, edge w * size / 900
    EXPECT_FLOAT_EQ(plan.size, 640 * 15 / 900.0f);
    // The edge is 640 * 15 / 900 = 10.67, so x is about 314.67 and y about 234.67. The width alone
    // sets the size.
    EXPECT_FLOAT_EQ(plan.x + plan.size / 2, 320);
    EXPECT_FLOAT_EQ(plan.y + plan.size / 2, 240);
    // nothing for the dead, with the HUD hidden or in the main menu
    runscript("crosshairfx 1");
    // Each condition is undone before the next is set, so each refusal has a single cause.
    player->lifestate = lifedead;
    EXPECT_FALSE(plancrosshair(640, 480, plan));
    player->lifestate = lifealive;
    runscript("hidehud 1");
    EXPECT_FALSE(plancrosshair(640, 480, plan));
    runscript("hidehud 0");
    mainmenu = 1;
    EXPECT_FALSE(plancrosshair(640, 480, plan));
    mainmenu = 0;
    player->health = 100;
    lasthittime = 0;
}

} // namespace

namespace
{

TEST(HudImages, TheScriptMakesTheCommittedRgbaImages)
{
    REQUIRE_TOOL("identify");
    scratchdir out;
    ASSERT_TRUE(runsilently("/usr/bin/python3 " + shellquote(std::string(PROJECT_SOURCE_DIR) + "/tools/makehuddata.py") + " " +
                            shellquote(out.path.string())));
    for(const char *name : {"data/crosshair.png", "data/teammate.png", "data/hit.png", "data/guicursor.png", "packages/hud/damage.png", "packages/hud/items.png"})
    {
        const std::string committed = std::string(PROJECT_SOURCE_DIR) + "/" + name;
        // The comparison is byte for byte, so a different PNG encoding fails even when the pixels
        // agree.
        EXPECT_EQ(readfilebytes(out.file(name)), readfilebytes(committed)) << name << " differs from what the script makes";
        std::string info;
        ASSERT_TRUE(runcommand("identify -format '%m %[channels]' " + shellquote(committed), info)) << name;
        EXPECT_EQ(info, "PNG srgba") << name;
    }
}

} // namespace
