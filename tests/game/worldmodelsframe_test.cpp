// The game's own models in the built client: a generated map with items loads every model it asks for, and the items and the first-person weapon show in a screenshot read back with ImageMagick.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/paths.h"
#include "engine/gameseam.h"
#include "engine/world/entities.h"
#include "engine/world/mapfile.h"
#include "engine/world/world.h"
#include "game/entitytypes.h"
#include "tests/support/clientrun.h"
#include "tests/support/outsidetool.h"
#include "tests/support/virtualdisplay.h"
#include "tests/support/worldgen.h"

namespace
{

const int SHOTW = 320, SHOTH = 240;

void additem(int type, float x, float y, float z)
{
    liveentity *e = allocentity();
    e->type = uint8_t(type);
    e->o[0] = x;
    e->o[1] = y;
    e->o[2] = z;
    dynarrayadd(gameentities(), e);
}

// The bounding box of the pixels an ImageMagick fx condition picks in the
// right half of the picture, where the HUD's icons and numbers are not.
struct box
{
    int w = 0, h = 0, x = 0, y = 0;
};

box maskbox(const std::string &shot, const std::string &condition)
{
    std::string out;
    box b;
    const std::string crop = " -crop " + std::to_string(SHOTW / 2) + "x" + std::to_string(SHOTH) + "+" + std::to_string(SHOTW / 2) + "+0 +repage";
    if(runcommand("convert " + shellquote(shot) + crop + " -fx '" + condition + " ? 1 : 0' -format '%@' info:", out))
        sscanf(out.c_str(), "%dx%d+%d+%d", &b.w, &b.h, &b.x, &b.y);
    b.x += SHOTW / 2;
    return b;
}

// Hues of the models' flat skins, whatever the light makes of their brightness.
const char *const TELEPORTERPAD = "r > 2*g && b > 2*g && r > 0.2";
const char *const PISTOLGOLD = "r > 2.5*b && g > 2*b && r > g && r > 0.2";

TEST(WorldModelsFrame, AMapWithItemsLoadsEveryModelAndShowsThemWithTheHudGun)
{
    REQUIRE_TOOL("convert");
    virtualdisplay display("640x480x24");
    if(!display.running())
        GTEST_SKIP() << "no virtual display: " << display.failure;

    for(int hudgun = 1; hudgun >= 0; hudgun--)
    {
        SCOPED_TRACE("hudgun " + std::to_string(hudgun));
        clientrun client;
        const std::string home = client.home.path.string();
        std::filesystem::create_directories(home + "/packages/base");
        ASSERT_NE(sethomedirectory(home.c_str()), nullptr);
        // the player enters at the centre of the floor looking along +y, +x to its left
        resetworld(9);
        additem(ENT_HEALTH, 256, 280, 262);
        additem(ENT_TELEPORT, 246, 290, 257);
        ASSERT_TRUE(savemapfile("itemtest", true));
        clearentitylist();

        const std::string shot = client.homefile("items.png");
        clientresult r = client.run({"-t0", "-w" + std::to_string(SHOTW), "-h" + std::to_string(SHOTH),
                                     "-xconsize 0; mainmenu 0; glare 0; shadowmap 0; hudgun " + std::to_string(hudgun) +
                                         "; mode 1; map itemtest; sleep 1500 [screenshot items.png]; sleep 2000 [quit]"});
        ASSERT_TRUE(r.exited) << r.out << r.err;
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_FALSE(r.logwith("read map packages/base/itemtest.ogz").empty()) << r.out;
        EXPECT_TRUE(r.logwith("could not load model").empty()) << r.out;
        EXPECT_TRUE(r.logwith("could not load").empty()) << r.out;
        ASSERT_TRUE(std::filesystem::exists(shot)) << r.out << r.err;

        // the teleporter's pad lies on the floor right of the view's centre
        const box pad = maskbox(shot, TELEPORTERPAD);
        EXPECT_GT(pad.w, 20) << pad.w << "x" << pad.h;
        EXPECT_GT(pad.x + pad.w / 2, SHOTW / 2);
        EXPECT_GT(pad.y, SHOTH / 2);
        // the first-person pistol reaches from the lower right edge toward the centre
        const box gun = maskbox(shot, PISTOLGOLD);
        if(hudgun)
        {
            EXPECT_GT(gun.w, 30) << gun.w << "x" << gun.h;
            EXPECT_EQ(gun.y + gun.h, SHOTH);
        }
        else
            EXPECT_EQ(gun.w, 0) << gun.w << "x" << gun.h << "+" << gun.x << "+" << gun.y;
    }
}

} // namespace
