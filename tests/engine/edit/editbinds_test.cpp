// The editor's default bindings for brush files, textures, materials, the heightmap, texture variants and blend painting: each runs as script text and through its key in edit mode.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "base/paths.h"
#include "engine/core/clock.h"
#include "engine/edit/blendbrush.h"
#include "engine/edit/editops.h"
#include "engine/edit/entedit.h"
#include "engine/edit/texbrowser.h"
#include "engine/render/render.h"
#include "engine/script/console.h"
#include "engine/script/keymap.h"
#include "engine/script/runscript.h"
#include "engine/texture/slots.h"
#include "engine/texture/vslots.h"
#include "engine/ui/keyevent.h"
#include "engine/ui/menus.h"
#include "engine/world/blendmap.h"
#include "engine/world/world.h"
#include "tests/support/consolecapture.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"
#include "tests/support/worldgen.h"

namespace
{

// Looks the cell up at a grid of 64 and drops the origin and size that findcube reports, since the
// checks need only the cell itself.
cube *cellat(int x, int y, int z)
{
    int32_t o[3], s = 0;
    return findcube(x, y, z, 64, o, &s);
}

// The vslot on the top face of the first selected cell. The face's slot number is read afresh on
// each call, so a check sees whichever vslot the face carries after the command ran.
const vslot &face0()
{
    return *vslotlist[cellat(0, 0, 448)->texture[5]];
}

// One bind and the way to prove it ran. The test calls setup after the fixture's SetUp, triggers
// the bind, then calls effect before TearDown wipes the state.
struct bindcase
{
    // Name that geteditbind looks up. It must mean the same key as code, because one pass uses the
    // name and the other the code.
    const char *key;
    int code;
    std::function<void()> setup;
    std::function<bool()> effect;
    bool keyonly; // a held button: as script text it only sees the release
};

// The editor keeps its state in globals, so SetUp rebuilds slots, world, undo lists, blend map and
// selection from nothing. The test also calls SetUp and TearDown by hand for each pass, so both
// must bear being run twice in a row.
class EditBinds : public ::testing::Test
{
protected:
    // where brush files go
    static scratchdir *home;

    static void SetUpTestSuite()
    {
        // The key map goes first, as it ties key names to codes and the edit binds are made by
        // name.
        ASSERT_TRUE(runcfgfile(PROJECT_SOURCE_DIR "/data/keymap.cfg", true));
        ASSERT_TRUE(runcfgfile(PROJECT_SOURCE_DIR "/data/stdedit.cfg", true));
    }
    void SetUp() override
    {
        // Made on the first call only and shared by all later passes. The path is set again each
        // time because TearDown clears homedirectory.
        if(!home)
            home = new scratchdir();
        sethomedirectory(home->path.string().c_str());
        runscript("delbrush quick");
        emptyslots();
        resetworld(10);
        dynarrayshrink(recenttextures, 0);
        autocompactvslots = 0;
        editmodeon = true;
        mainmenu = 0;
        undomegs = 5;
        realmillis += 1000;
        trimundos(0);
        cancelsel();
        clearconsole();
        allfaces = 0;
        rememberedtex = -1;
        blendpaintmode = 0;
        stopblendpaint();
        // Texels of an emptied map read 255, which the 8 case relies on just outside the
        // selection.
        emptyblendmap();
        texguiinstance = texgui();
        // Four slots, numbered 0 to 3, so the 3 that the F2 and F3 cases apply exists.
        runscript("texture c a.png; texture c b.png; texture c c.png; texture c d.png");
        // Home is a scratch directory, so data/brush.cfg is found through the project directory,
        // registered only while this script runs.
        addpackagedirectory(PROJECT_SOURCE_DIR);
        runscript("clearblendbrushes; exec data/brush.cfg");
        freepackagedirectories();
        // A blend texel spans two world units, so this point lies on texel 150, 150, which the
        // MOUSE1 case reads.
        worldpos[0] = 300;
        worldpos[1] = 300;
        // two cells of the ground on the top face, both on vslot 1
        editsel = newselection();
        // Set after cancelsel, which would drop it. Two cells of 64 reach from x 0 to 128, so the
        // F4 case finds water at 0 and still air at 128.
        editsel.origin[2] = 448;
        editsel.size[0] = 2;
        editsel.size[1] = editsel.size[2] = 1;
        editsel.grid = 64;
        editsel.orient = 5;
    }
    void TearDown() override
    {
        trimundos(0);
        blendpaintmode = 0;
        stopblendpaint();
        runscript("clearblendbrushes");
        emptyblendmap();
        editmodeon = false;
        emptyslots();
        dynarrayshrink(recenttextures, 0);
        runscript("delbrush quick");
        // Without this the KP6 case would pass its second time on the file left by the first. A
        // missing file is no error here.
        std::filesystem::remove(home->file("packages/brush/quick.obr"));
        homedirectory[0] = '\0';
    }
    static void TearDownTestSuite()
    {
        delete home;
        // Null again, so that a repeated run of the suite makes a new directory instead of using
        // the deleted one.
        home = nullptr;
    }
};

scratchdir *EditBinds::home = nullptr;

TEST_F(EditBinds, EachBindRunsItsCommandAsTextAndThroughItsKey)
{
    // Some effects also check what must not change: F2 replaces a texture on a cell far from the
    // selection, while F3 must leave that cell at 1 and change only the selected one.
    const bindcase cases[] = {
        {"F1", 282, [] {}, [] { return texguiinstance.shown; }, false},
        {"F2", 283, [] { rememberedtex = 1; lasttexapplied = 3; }, [] { return cellat(700, 700, 320)->texture[0] == 3; }, false},
        {"F3", 284, [] { rememberedtex = 1; lasttexapplied = 3; },
         [] { return cellat(0, 0, 448)->texture[5] == 3 && cellat(700, 700, 320)->texture[0] == 1; }, false},
        {"F4", 285, [] {}, [] { return cellat(0, 0, 448)->material == MAT_WATER && cellat(128, 0, 448)->material == MAT_AIR; }, false},
        {"F5", 286, [] { runscript("hmapselect"); }, [] { return !hmapexcludes(1); }, false},
        {"F6", 287, [] { dynarrayadd(selectedents, 0); }, [] { return selectedents.count == 0; }, false},
        {"LEFT", 276, [] {}, [] { return face0().xoffset == 8; }, false},
        {"RIGHT", 275, [] {}, [] { return face0().yoffset == 8; }, false},
        {"KP1", 257, [] {}, [] { return face0().scrolls == 0.25f; }, false},
        {"KP2", 258, [] {}, [] { return face0().layer == 1; }, false},
        {"KP3", 259, [] {}, [] { return face0().alphafront == 0.5f; }, false},
        {"KP4", 260, [] {}, [] { return face0().colorscale[1] == 0.5f; }, false},
        {"KP5", 261, [] {}, [] { return face0().params.count == 1; }, false},
        {"5", '5', [] { blendpaintmode = 5; }, [] { return blendpaintmode == 0; }, false},
        {"6", '6', [] {}, [] { return blendbrushindex == 1; }, false},
        {"7", '7', [] { blendpaintmode = 1; runscript("setblendbrush gradient_64"); },
         [] { return blendbrushes[blendbrushindex]->data[63] < 32; }, false},
        {"8", '8', [] {}, [] { return blendtexel(5, 5) == 0 && blendtexel(63, 31) == 0 && blendtexel(64, 5) == 255; }, false},
        {"9", '9', [] { fillblendregion(0, 0, 100, 100, 0); }, [] { return blendtexel(5, 5) == 255 && blendtexel(70, 5) == 0; }, false},
        {"0", '0', [] {}, [] { return consolelines.count == 0; }, false},
        {"F7", 288, [] {}, [] { return blendtexel(500, 500) == 0; }, false},
        {"F8", 289, [] { fillblendregion(3, 3, 3, 3, 9); }, [] { return !blendmapused(); }, false},
        {"F9", 290, [] { fillblendregion(3, 3, 3, 3, 9); fillblendregion(3, 3, 3, 3, 255); }, [] { return !blendmapused(); }, false},
        {"F10", 291, [] { fillblendregion(0, 0, 1, 1, 7); }, [] { return blendtexel(64, 0) == 7 && blendtexel(0, 0) == 255; }, false},
        // with LSHIFT held (its bind sets the face mode) F10 moves the blend map along y; F11 is the console's
        {"F10",
         291,
         [] {
             fillblendregion(0, 0, 1, 1, 7);
             runscript("editfacemode = 1");
         },
         [] {
             // The result is taken before the mode is reset. Neither SetUp nor TearDown resets
             // editfacemode, so leaving it set would carry over into the following cases.
             const bool moved = blendtexel(0, 64) == 7 && blendtexel(0, 0) == 255;
             runscript("editfacemode = 0");
             return moved;
         },
         false},
        {"KP6", 262, [] {}, [] { return std::filesystem::exists(home->file("packages/brush/quick.obr")); }, false},
        {"KP7", 263, [] { runscript("savebrush quick; delbrush quick; delcube"); }, [] { return !isemptycube(cellat(0, 0, 448)); }, false},
        {"KP8", 264, [] { runscript("savebrush quick"); }, [] { return lastconsoleline() == "deleted brush quick"; }, false},
        {"MOUSE1", -1, [] { blendpaintmode = 1; runscript("setblendbrush square_16_hard"); }, [] { return blendtexel(150, 150) == 0; }, true},
    };
    for(const bindcase &c : cases)
        for(int viakey = 0; viakey < 2; viakey++)
        {
            // Run as text, the bind would see no press, so nothing would be painted.
            if(c.keyonly && !viakey)
                continue;
            SetUp();
            c.setup();
            // Drops what the setup printed, so that the 0 case can expect an empty console and KP8
            // its own last line.
            clearconsole();
            if(viakey)
            {
                keyevent(c.code, true, 0);
                keyevent(c.code, false, 0);
            }
            else
            {
                const std::string text = runscripttext((std::string("geteditbind ") + c.key).c_str()).text;
                // An unbound key would give empty text that runs as nothing. This ends the whole
                // test, while a failed effect below lets the other cases go on.
                ASSERT_FALSE(text.empty()) << c.key;
                runscripttext(text.c_str());
            }
            EXPECT_TRUE(c.effect()) << c.key << (viakey ? " through its key" : " as script text") << "; last line: " << lastconsoleline();
            TearDown();
        }
}

} // namespace
