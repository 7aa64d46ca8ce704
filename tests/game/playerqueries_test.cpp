// The client's player queries: the lookup of a player argument, the per-player queries, the client list, the ignore list and the goto commands.
#include <gtest/gtest.h>

#include <string>

#include "engine/edit/edit.h"
#include "engine/edit/entedit.h"
#include "engine/gameseam.h"
#include "engine/script/console.h"
#include "game/clientnet.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/playerqueries.h"
#include "game/playertable.h"
#include "tests/support/consolecapture.h"
#include "tests/support/scriptrun.h"

namespace
{

// Players 1 "Bob", 2 "bob" and 4 "Zed" beside the local player; slots 0 and
// 3 are empty, so the table holds five numbers.
class PlayerQueries : public testing::Test
{
protected:
    void SetUp() override
    {
        setupgameclient();
        clearconsole();
        copytext(player->name, "me");
        copytext(player->team, "good");
        gamemode = 0;
        addplayer(1, "Bob", "good");
        addplayer(2, "bob", "evil");
        addplayer(4, "Zed", "evil");
    }
    void TearDown() override
    {
        clearignores();
        removeallplayers(false);
        clientslots.count = 0;
        clientnet.connected = false;
        player->clientnum = -1;
        setplayerstate(player, lifealive);
    }

    static gameplayer *addplayer(int cn, const char *name, const char *team)
    {
        gameplayer *who = ensureplayer(cn);
        copytext(who->name, name);
        copytext(who->team, team);
        return who;
    }
};

TEST_F(PlayerQueries, LookupTakesNumbersInsideTheTableThenExactThenCaseInsensitiveNames)
{
    const std::string longtext(5000, '7');
    const std::string longname(5000, 'b');
    struct lookupcase
    {
        std::string text;
        int expected;
    } cases[] = {
        {"3", 3},   // inside the table though nobody holds it
        {"03", 3},  // a number all the same
        {"4", 4},
        {"5", -1},  // past the table
        {"99", -1},
        {"-2", -1},
        {"99999999999999999999", -1},
        {longtext, -1},
        {"bob", 2}, // the exact name wins over an earlier one in other letters
        {"BOB", 1}, // else the first ignoring case
        {"zed", 4},
        {"3x", -1},
        {" 3", -1},
        {"", -1},
        {longname, -1},
    };
    for(const lookupcase &c : cases)
        EXPECT_EQ(lookupplayer(c.text.c_str()), c.expected) << c.text.substr(0, 30);

    // the local player's own number counts although it is not in the table
    player->clientnum = 9;
    EXPECT_EQ(lookupplayer("9"), 9);
    EXPECT_EQ(lookupplayer("me"), 9);
    EXPECT_EQ(runscripttext("getclientnum \"\"").text, "9");
    EXPECT_EQ(runscripttext("getclientnum Zed").text, "4");
    EXPECT_EQ(runscripttext("getclientnum nobody").text, "-1");
}

TEST_F(PlayerQueries, QueriesAnswerForPresentAndAbsentPlayers)
{
    gameplayer *bob = playerbynum(1);
    bob->privilege = 2;
    bob->playermodel = 3;
    gameplayer *zed = playerbynum(4);
    setplayerstate(zed, lifespectator);
    zed->botkind = 1;
    expectresulttexts({{"getname", "me"},
                       {"getteam", "good"},
                       {"getclientname 1", "Bob"},
                       {"getclientname 3", ""},
                       {"getclientname 300", ""},
                       {"getclientteam 2", "evil"},
                       {"getclientteam -5", ""},
                       {"getclientmodel 1", "3"},
                       {"getclientmodel 3", "-1"},
                       {"ismaster 1", "1"},
                       {"isauth 1", "1"},
                       {"isadmin 1", "0"},
                       {"ismaster 3", "0"},
                       {"isspectator 4", "1"},
                       {"isspectator 1", "0"},
                       {"isai 4 0", "1"},
                       {"isai 1 0", "0"},
                       {"getclienticon 4", "spectator"},
                       {"getclienticon 3", "spectator"},
                       // outside team modes the plain icon of the player's model
                       {"getclienticon 1", "zore"}});
    gamemode = 2;
    // in team modes blue for the local player's team, red for the other
    expectresulttexts({{"getclienticon 1", "zore_blue"}, {"getclienticon 2", "varodiv_red"}});
}

TEST_F(PlayerQueries, ListClientsPutsTheLocalPlayerFirstOnlyWhenConnected)
{
    EXPECT_EQ(runscripttext("listclients 1 0").text, "1 2 4");
    clientnet.connected = true;
    player->clientnum = 0;
    EXPECT_EQ(runscripttext("listclients 1 0").text, "0 1 2 4");
    EXPECT_EQ(runscripttext("listclients 0 1").text, "1 2 4");
    removeallplayers(false);
    EXPECT_EQ(runscripttext("listclients 0 0").text, "");
}

TEST_F(PlayerQueries, IgnoreTwicePrintsTwiceAndUnignoreOrLeavingEndsIt)
{
    runscripttext("ignore Bob");
    runscripttext("ignore 1");
    EXPECT_EQ(consolelines.count, 2);
    EXPECT_TRUE(consolehas("ignoring Bob", 2));
    EXPECT_EQ(consolelines[1].text, std::string("ignoring Bob"));
    EXPECT_EQ(runscripttext("isignored BOB").text, "1");
    EXPECT_EQ(runscripttext("isignored 2").text, "0");

    // one removal drops it: the list held it once
    runscripttext("unignore 1");
    EXPECT_EQ(lastconsoleline(), "stopped ignoring Bob");
    EXPECT_EQ(runscripttext("isignored 1").text, "0");
    clearconsole();
    runscripttext("unignore 1");
    EXPECT_EQ(consolelines.count, 0);

    // nobody, an empty slot and the local player are not ignored
    runscripttext("ignore nobody; ignore 3; ignore me; ignore \"\"");
    EXPECT_EQ(consolelines.count, 0);

    runscripttext("ignore zed");
    removeplayer(4, false);
    EXPECT_EQ(lastconsoleline(), "stopped ignoring Zed");
    EXPECT_FALSE(isignored(4));
}

TEST_F(PlayerQueries, GotoLandsBehindTheTargetAlongTheLocalPlayersOwnView)
{
    gameplayer *bob = playerbynum(1);
    bob->origin[0] = 100;
    bob->origin[1] = 200;
    bob->origin[2] = 50;
    player->velocity[0] = 30;

    // only editors and spectators move so
    runscripttext("goto Bob");
    EXPECT_FLOAT_EQ(player->origin[0], 0);

    struct gotocase
    {
        float yaw, pitch;
        float expected[3];
    } cases[] = {
        {0, 0, {100, 168, 50}},  // looking along +y
        {90, 0, {132, 200, 50}}, // along -x
        {0, 90, {100, 200, 18}}, // straight up
    };
    for(const gotocase &c : cases)
    {
        setplayerstate(player, lifeediting);
        player->yaw = c.yaw;
        player->pitch = c.pitch;
        runscripttext("goto 1");
        for(int k = 0; k < 3; k++)
            EXPECT_NEAR(player->origin[k], c.expected[k], 1e-3f) << c.yaw << " " << c.pitch << " " << k;
        EXPECT_EQ(player->velocity[0], 0);
    }

    // the edit focus: the selection's origin while nothing is selected
    player->yaw = 0;
    player->pitch = 0;
    selectedents.count = 0;
    hoverent = -1;
    editsel.origin[0] = 64;
    editsel.origin[1] = 96;
    editsel.origin[2] = 32;
    runscripttext("gotosel");
    EXPECT_NEAR(player->origin[0], 64, 1e-3f);
    EXPECT_NEAR(player->origin[1], 64, 1e-3f);
    EXPECT_NEAR(player->origin[2], 32, 1e-3f);

    // a spectator may goto a player, but not to the edit focus
    setplayerstate(player, lifespectator);
    runscripttext("gotosel");
    EXPECT_NEAR(player->origin[1], 64, 1e-3f);
    runscripttext("goto Bob");
    EXPECT_NEAR(player->origin[1], 168, 1e-3f);
}

} // namespace
