// The mode views' models in the client program's own frame under a virtual display: the skull view's bases on a local game, checked with ImageMagick.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/paths.h"
#include "engine/gameseam.h"
#include "engine/world/entities.h"
#include "engine/world/mapfile.h"
#include "engine/world/worldlife.h"
#include "game/entitytypes.h"
#include "tests/support/clientrun.h"
#include "tests/support/mapbytes.h"
#include "tests/support/outsidetool.h"
#include "tests/support/virtualdisplay.h"

namespace
{

const int SHOTW = 320, SHOTH = 240;
const float FLOOR = 512;

struct placed
{
    int type;
    float x, y, z;
    int attr1, attr2;
};

void writemap(const char *name, const std::vector<placed> &ents)
{
    resetmap(10);
    for(const placed &p : ents)
    {
        const float o[3] = {p.x, p.y, p.z};
        int at = -1;
        liveentity *e = createentity(true, o, p.type, p.attr1, p.attr2, 0, 0, 0, at);
        ASSERT_NE(e, nullptr);
        e->attr1 = int16_t(p.attr1);
        e->attr2 = int16_t(p.attr2);
        modifyentlink(LINK_ADD, at, e);
    }
    ASSERT_TRUE(savemapfile(name, true));
}

// The mean colour of a region of the picture.
struct rgb
{
    int r = 0, g = 0, b = 0;
};

rgb mean(const std::string &file, int x, int y, int w, int h)
{
    rgb c;
    EXPECT_TRUE(regioncolour(file, x, y, w, h, c.r, c.g, c.b)) << x << "," << y;
    return c;
}

// Plays the map in the mode on a local game and takes one picture from the player start.
std::string shoot(clientrun &client, const std::string &map, int mode, const std::string &shot)
{
    const std::string script = "consize 0; mainmenu 0; glare 0; shadowmap 0; hudgun 0; mode " + std::to_string(mode) + "; map " + map +
                               "; sleep 2000 [screenshot " + shot + "]; sleep 3500 [quit]";
    // the picture is taken after so many frames of game time, however long they take
    client.frameclock = 50;
    clientresult r = client.run({"-t0", "-w" + std::to_string(SHOTW), "-h" + std::to_string(SHOTH), "-x" + script});
    EXPECT_TRUE(r.exited) << r.out << r.err;
    const std::string file = client.homefile(shot);
    EXPECT_TRUE(std::filesystem::exists(file)) << r.out << r.err;
    return file;
}

} // namespace

TEST(ModeViewScene, BasesAndSkullsStandWhereTheViewPutsThem)
{
    REQUIRE_TOOL("convert");
    virtualdisplay display("640x480x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;
    clientrun client;
    const std::string home = client.home.path.string();
    std::filesystem::create_directories(home + "/packages/base");
    ASSERT_NE(sethomedirectory(home.c_str()), nullptr);
    // each team's start looks along +y at a good base on the left and an evil one on the right
    writemap("skullscene", {{ENT_PLAYERSTART, 512, 512, FLOOR, 0, 1}, {ENT_PLAYERSTART, 512, 512, FLOOR, 0, 2}, {ENT_FLAG, 500, 552, FLOOR, 0, 1},
                            {ENT_FLAG, 524, 552, FLOOR, 0, 2}});
    const std::string shot = shoot(client, "skullscene", 20, "skulls.png");
    if(HasFatalFailure() || !std::filesystem::exists(shot))
        return;
    // the bases fill the lower middle: one half blue, the other red, whichever team the player got
    const rgb left = mean(shot, SHOTW / 2 - 60, SHOTH / 2 + 10, 40, 40), right = mean(shot, SHOTW / 2 + 20, SHOTH / 2 + 10, 40, 40);
    const bool leftblue = left.b > left.r;
    const rgb &blue = leftblue ? left : right, &red = leftblue ? right : left;
    EXPECT_GT(blue.b, blue.r + 20) << blue.r << " " << blue.g << " " << blue.b;
    EXPECT_GT(red.r, red.b + 20) << red.r << " " << red.g << " " << red.b;
    // between and beyond them the floor and the sky keep their grey
    const rgb between = mean(shot, SHOTW / 2 - 4, SHOTH / 2 + 50, 8, 8);
    EXPECT_LT(std::abs(between.r - between.b), 12) << between.r << " " << between.g << " " << between.b;
}
