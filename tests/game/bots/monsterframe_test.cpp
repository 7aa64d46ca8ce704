// A sleeping monster in the client program's own frame under a virtual display: its model of the project's own stands where its entity is, and no such colour shows without it (ImageMagick boxes).
#include <gtest/gtest.h>

#include <cstdio>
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

// The hellpig's pink skin, whatever the light makes of its brightness.
const char *const HELLPIGPINK = "r > 0.15 && r > 1.4*g && b > 1.05*g && r > b";

struct box
{
    int w = 0, h = 0, x = 0, y = 0;
};

box maskbox(const std::string &shot, const char *condition)
{
    std::string out;
    box b;
    if(runcommand("convert " + shellquote(shot) + " -fx '" + condition + " ? 1 : 0' -format '%@' info:", out))
        sscanf(out.c_str(), "%dx%d+%d+%d", &b.w, &b.h, &b.x, &b.y);
    return b;
}

// A map of 1024 with its floor at 512: the player starts at its centre
// looking along +y; with a monster, a hellpig sleeps 60 ahead facing away.
void writemap(const char *name, bool monster)
{
    resetmap(10);
    struct placed
    {
        int type;
        float y;
        int attr1, attr2;
    } ents[] = {{ENT_PLAYERSTART, 512, 0, 0}, {ENT_MONSTER, 572, 0, 5}};
    for(int i = 0; i < (monster ? 2 : 1); i++)
    {
        const float o[3] = {512, ents[i].y, FLOOR};
        int at = -1;
        liveentity *e = createentity(true, o, ents[i].type, ents[i].attr1, ents[i].attr2, 0, 0, 0, at);
        ASSERT_NE(e, nullptr);
        e->attr1 = int16_t(ents[i].attr1);
        e->attr2 = int16_t(ents[i].attr2);
        modifyentlink(LINK_ADD, at, e);
    }
    ASSERT_TRUE(savemapfile(name, true));
}

// Plays the map in classic single player and takes one picture from the start.
std::string shoot(clientrun &client, const std::string &map, const std::string &shot)
{
    // no HUD: its painted icons hold reds of their own
    const std::string script = "consize 0; mainmenu 0; glare 0; shadowmap 0; hudgun 0; hidehud 1; mode -3; map " + map + "; sleep 2000 [screenshot " +
                               shot + "]; sleep 3500 [quit]";
    // the picture is taken after so many frames of game time, however long they take
    client.frameclock = 50;
    clientresult r = client.run({"-t0", "-w" + std::to_string(SHOTW), "-h" + std::to_string(SHOTH), "-x" + script});
    EXPECT_TRUE(r.exited) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(r.logwith("could not load").empty()) << r.out;
    const std::string file = client.homefile(shot);
    EXPECT_TRUE(std::filesystem::exists(file)) << r.out << r.err;
    return file;
}

} // namespace

TEST(MonsterFrame, ASleepingMonsterShowsItsModelAndNoneShowsWithoutIt)
{
    REQUIRE_TOOL("convert");
    virtualdisplay display("640x480x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;
    for(bool monster : {true, false})
    {
        SCOPED_TRACE(monster ? "with the monster" : "without");
        clientrun client;
        const std::string home = client.home.path.string();
        std::filesystem::create_directories(home + "/packages/base");
        ASSERT_NE(sethomedirectory(home.c_str()), nullptr);
        writemap("monsterscene", monster);
        const std::string shot = shoot(client, "monsterscene", "monster.png");
        if(HasFatalFailure() || !std::filesystem::exists(shot))
            return;
        const box pig = maskbox(shot, HELLPIGPINK);
        if(!monster)
        {
            EXPECT_EQ(pig.w, 0) << pig.w << "x" << pig.h << "+" << pig.x << "+" << pig.y;
            continue;
        }
        // straight ahead on the floor: about the middle column, standing up from below the horizon
        EXPECT_GT(pig.w, 6) << pig.w << "x" << pig.h;
        EXPECT_GT(pig.h, 6) << pig.w << "x" << pig.h;
        EXPECT_LT(std::abs(pig.x + pig.w / 2 - SHOTW / 2), 20) << pig.x << "+" << pig.w;
        EXPECT_GT(pig.y + pig.h, SHOTH / 2) << "its feet stand below the eyes";
    }
}
