// Damage on armour and health, deaths and frag lines, suicide requests, players leaving and their labels.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/clock.h"
#include "engine/frame/hud.h"
#include "engine/gameseam.h"
#include "engine/render/rendersettings.h"
#include "engine/script/console.h"
#include "game/clientnet.h"
#include "game/damage.h"
#include "game/gameeffects.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/projectiles.h"
#include "game/rules/protocol.h"
#include "game/spectate.h"
#include "tests/support/consolecapture.h"
#include "tests/support/outqueue.h"
#include "tests/support/scriptrun.h"

// Runs damage, death, leaving and label functions directly on a small hand-made player table and
// checks the resulting player fields, console lines, queued messages and returned texts. The
// fixture's setup gives each test the same start: the local player and Bob alive on one team, the
// clock at 5000, and an empty queue and console. The game state is global and outlives a test, so
// teardown puts back what the tests change. Time moves only when a test adds to gamemillis.
extern int32_t teamcolorfrags;

namespace
{

struct damage : testing::Test
{
    // Borrowed from the player table: removeallplayers or playerleft(1, ...) ends its use, and the
    // next SetUp fetches it again.
    gameplayer *bob = nullptr;
    void SetUp() override
    {
        setupgameclient();
        gamemode = 0;
        gamemillis = 5000;
        intermission = false;
        clientnet.connected = true;
        player->clientnum = 0;
        player->lifestate = lifealive;
        player->health = 100;
        player->armour = 0;
        copytext(player->name, "me");
        copytext(player->team, "good");
        bob = ensureplayer(1);
        copytext(bob->name, "Bob");
        copytext(bob->team, "good");
        bob->lifestate = lifealive;
        // Cleared last, so that nothing the setup itself queued or printed is counted by a test.
        clearqueue();
        clearconsole();
    }
    void TearDown() override
    {
        removeallplayers(false);
        clientslots.count = 0;
        gamemode = 0;
        gamemillis = 0;
        slowmosp = 0;
        // FragLinesAndTypes turns this off and the colour test switches teamcolortext; both go
        // back to 1 so the order of tests does not matter.
        teamcolorfrags = 1;
        runscripttext("teamcolortext 1");
        clearbounceobjects();
        followcn = -1;
        followdir = 0;
        player->lifestate = lifealive;
        clearqueue();
        clientnet.connected = false;
    }
};

TEST_F(damage, ArmourAbsorbsItsShare)
{
    // Each row starts from 100 health. Kind 1 has only 30 armour, so 70 of 100 damage gets through
    // and 30 health is left. Kind 2 takes three quarters of 40, so armour goes from 200 to 170 and
    // health to 90. Without armour all 25 is lost.
    struct
    {
        int kind, armour, amount, health, armourleft;
    } cases[] = {{1, 30, 100, 30, 0}, {2, 200, 40, 90, 170}, {0, 0, 25, 75, 0}};
    for(const auto &c : cases)
    {
        player->health = 100;
        player->armourkind = c.kind;
        player->armour = c.armour;
        bodydamaged(c.amount, player, bob, true);
        EXPECT_EQ(player->health, c.health) << c.kind;
        EXPECT_EQ(player->armour, c.armourleft) << c.kind;
    }
}

TEST_F(damage, TheViewedPlayersDamageFlashesAndPointsAtTheActor)
{
    enddamageflash();
    for(float &v : damagedirs)
        v = 0;
    // the camera is the local player looking along +y; Bob stands behind it
    player->origin[0] = player->origin[1] = player->origin[2] = 0;
    player->yaw = 0;
    bob->origin[0] = 0;
    bob->origin[1] = -100;
    bob->origin[2] = 0;
    // Bob is the victim here and is not the viewed player, so no flash may start. With the roles
    // swapped below, 20 damage flashes for 20 * 7 = 140 ms, until 5140.
    bodydamaged(20, bob, player, true);
    EXPECT_EQ(damageflashend, 0);
    bodydamaged(20, player, bob, true);
    EXPECT_EQ(damageflashend, gamemillis + 20 * 7);
    EXPECT_GT(damagedirs[4], 0);
    enddamageflash();
    for(float &v : damagedirs)
        v = 0;
}

TEST_F(damage, ServerDamageNeverKillsSlowMotionLeavesOne)
{
    // With local damage off, even a health already below zero must not kill, whoever the actor is:
    // the death is left to the server.
    bob->health = -20;
    bodydamaged(50, bob, player, false);
    bodydamaged(50, bob, bob, false);
    EXPECT_EQ(bob->lifestate, lifealive);

    gamemode = -2;
    // With slowmosp on, 500 damage stops at 1 health instead of killing; the same hit with it off
    // does kill.
    slowmosp = 1;
    bodydamaged(500, player, bob, true);
    EXPECT_EQ(player->health, 1);
    EXPECT_EQ(player->lifestate, lifealive);
    slowmosp = 0;
    bodydamaged(500, player, bob, true);
    EXPECT_EQ(player->lifestate, lifedead);
    EXPECT_EQ(lastconsoleline(), "\f2you got fragged by Bob");
}

TEST_F(damage, FragLinesAndTypes)
{
    // Keeps team colour codes out of the frag lines, so the names can be compared as plain text.
    teamcolorfrags = 0;
    gamemode = 2;
    bodykilled(player, bob);
    EXPECT_EQ(lastconsoleline(), "\f6you got fragged by a teammate (Bob)");
    EXPECT_EQ(consolelines[0].type, 10240);

    player->lifestate = lifealive;
    // Bob is his own teammate here, yet the suicide line must win over the teammate line.
    bodykilled(bob, bob);
    EXPECT_EQ(lastconsoleline(), "\f2Bob suicided");
    EXPECT_EQ(consolelines[0].type, 4096);
    // bodykilled leaves its victim dead, so Bob is revived by hand, then moved to the other team
    // to make the next kill an ordinary frag.
    bob->lifestate = lifealive;
    copytext(bob->team, "evil");
    bodykilled(bob, player);
    EXPECT_EQ(lastconsoleline(), "\f2you fragged Bob");
    EXPECT_EQ(consolelines[0].type, 2048);
    EXPECT_EQ(bob->lifestate, lifedead);
}

TEST_F(damage, KillSendsOneSuicidePerSecond)
{
    runscripttext("kill");
    // Sent in the same millisecond as the first, so it adds nothing to the queue; a gap of exactly
    // 1000 ms is enough for the next one.
    runscripttext("kill");
    EXPECT_EQ(queuedwithcode(msg_suicide).size(), 1u);
    gamemillis += 1000;
    runscripttext("kill");
    EXPECT_EQ(queuedwithcode(msg_suicide).size(), 2u);
    // Asking is not dying: the player stays alive after both requests.
    EXPECT_EQ(player->lifestate, lifealive);

    // a local game kills at once
    clearqueue();
    gamemode = -2;
    runscripttext("kill");
    EXPECT_TRUE(queuedwithcode(msg_suicide).empty());
    EXPECT_EQ(player->lifestate, lifedead);
    EXPECT_EQ(lastconsoleline(), "\f2you suicided!");
}

TEST_F(damage, LabelsNumberClashesAndBots)
{
    EXPECT_STREQ(playerlabelwith(player, nullptr, "", "", "you"), "you");
    copytext(bob->name, "you");
    // Nobody else is named "you" yet; the clash is with the alternative name passed for the local
    // player, so Bob gets his client number.
    EXPECT_STREQ(playerlabelwith(bob, nullptr, "", "", "you"), "you \fs\f5(1)\fr");
    EXPECT_STREQ(playerlabelwith(player, nullptr, "", "", nullptr), "me");
    gameplayer *twin = ensureplayer(2);
    copytext(twin->name, "you");
    // No alternative name is passed this time; the number comes from sharing the name with Bob.
    EXPECT_STREQ(playerlabelwith(twin, nullptr, "", "", nullptr), "you \fs\f5(2)\fr");
    gameplayer *bot = ensureplayer(3);
    copytext(bot->name, "robo");
    bot->botkind = 1;
    // A bot shows its number, in square brackets, even with a name no one shares, and the prefix
    // and suffix enclose the number too.
    EXPECT_STREQ(playerlabelwith(bot, nullptr, "<", ">", nullptr), "<robo \fs\f5[3]\fr>");
}

TEST_F(damage, LabelOutlivesPlayerThatLeft)
{
    // Fetched before Bob leaves and read after his slot is emptied, so the label must not point
    // into the player's own record.
    const char *label = playerlabelwith(bob, nullptr, "", "", nullptr);
    playerleft(1, true);
    EXPECT_EQ(clientslots[1], nullptr);
    EXPECT_STREQ(label, "Bob");
    EXPECT_EQ(lastconsoleline(), "\f4leave:\f7 Bob");
    // unknown and out-of-range numbers are ignored
    playerleft(1, true);
    playerleft(-5, true);
    playerleft(1000, true);
}

TEST_F(damage, LeavingFollowedPlayerMovesTheFollowOn)
{
    player->lifestate = lifespectator;
    player->clientnum = 9;
    gameplayer *c = ensureplayer(3);
    c->lifestate = lifealive;
    nextfollow(1);
    ASSERT_EQ(followcn, 1);
    playerleft(1, false);
    // Slot 2 was never filled, so the follow has to skip the gap from 1 to 3. Once 3 leaves too
    // there is nobody to follow and followcn falls back to -1.
    EXPECT_EQ(followcn, 3);
    playerleft(3, false);
    EXPECT_EQ(followcn, -1);
    EXPECT_EQ(lastconsoleline(), "follow off");
}

} // namespace

namespace
{

TEST_F(damage, TeamColoursOnlyInTeamModesWithTeamColourText)
{
    gameplayer *eve = ensureplayer(2);
    copytext(eve->name, "Eve");
    copytext(eve->team, "evil");
    // Only the first row has both a team mode and the setting on; each of the others lacks one,
    // and all colour codes must vanish. The alternative text "theirs" is still chosen for the
    // other team in every row.
    struct
    {
        int mode, colourtext;
        const char *bob, *eve, *code, *alt, *text;
    } cases[] = {
        {2, 1, "\fs\f1Bob\fr", "\fs\f3Eve\fr", "\fs\f1flag\fr", "\fs\f3theirs\fr", "\fs\f3base\fr"},
        {2, 0, "Bob", "Eve", "flag", "theirs", "base"},
        {0, 1, "Bob", "Eve", "flag", "theirs", "base"},
    };
    for(const auto &c : cases)
    {
        gamemode = c.mode;
        runscripttext(("teamcolortext " + std::to_string(c.colourtext)).c_str());
        EXPECT_STREQ(teamcolouredname(bob, nullptr), c.bob) << c.mode << c.colourtext;
        EXPECT_STREQ(teamcolouredname(eve, nullptr), c.eve) << c.mode << c.colourtext;
        EXPECT_STREQ(teamcolourcode("flag", true, "theirs"), c.code);
        EXPECT_STREQ(teamcolourcode("flag", false, "theirs"), c.alt);
        EXPECT_STREQ(teamcolourtext("base", "evil", nullptr), c.text);
    }
    gamemode = 2;
    runscripttext("teamcolortext 1");
    EXPECT_STREQ(teamcolourtext("ours", "good", "theirs"), "\fs\f1ours\fr");
    // A null team counts as not the player's own, so both the alternative text and the other
    // team's colour are used.
    EXPECT_STREQ(teamcolourtext("ours", nullptr, "theirs"), "\fs\f3theirs\fr");
    // the own player keeps its alternative name
    EXPECT_STREQ(teamcolouredname(player, "you"), "\fs\f1you\fr");
}

TEST_F(damage, DeathEndsTheZoomAndThrowsGibs)
{
    runscripttext("zoom 1; blood 1");
    player->health = -100;
    clearbounceobjects();
    setdeadstate(player, false);
    EXPECT_EQ(zoom, 0);
    // 100 points of overkill throw 5 gibs; a restored death none
    EXPECT_EQ(bounceobjects.count, 5);
    // Empties the five gibs so that the next count belongs to Bob's death alone.
    clearbounceobjects();
    setdeadstate(bob, true);
    EXPECT_EQ(bounceobjects.count, 0);
}

} // namespace
