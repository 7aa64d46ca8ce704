// The bots' goals in the capture and flag modes: the interests, radii, modes and scores the views hand to the bots' machinery.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/paths.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/world/entities.h"
#include "engine/world/entqueries.h"
#include "game/bots/botai.h"
#include "game/bots/botrecords.h"
#include "game/captureview.h"
#include "game/clientnet.h"
#include "game/flagview.h"
#include "game/gamemode.h"
#include "game/modeview.h"
#include "game/player.h"
#include "game/playertable.h"
#include "tests/support/botgraph.h"
#include "tests/support/mapbytes.h"
#include "tests/support/modeviewclient.h"
#include "tests/support/outsidetool.h"

extern int32_t teamcolortext;

namespace
{

const float FLOOR = 512;

void standat(gameplayer *d, float x, float y = 500)
{
    d->origin[0] = x;
    d->origin[1] = y;
    d->origin[2] = FLOOR + d->eyelevel;
}

float squared(float x, float y, float z)
{
    return x * x + y * y + z * z;
}

class ModeBots : public testing::Test
{
protected:
    scratchdir home;
    gameplayer *bot = nullptr;

    void SetUp() override
    {
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        setupgameclient();
        gamemillis = 100000;
        player->clientnum = 0;
        copytext(player->team, "good");
        player->lifestate = lifealive;
        teamcolortext = 0;
        resetmap(10);
        // the local player stays out of every test's way
        standat(player, 10, 10);
        bot = ensureplayer(130);
        copytext(bot->team, "good");
        bot->lifestate = lifealive;
        bot->skill = 50;
        newbotinfo(bot);
        standat(bot, 500);
        // waypoints every 50 units along the bots' line
        waypointline(50, 950, 50, 500, FLOOR);
        settlewaypoint(bot);
    }
    void TearDown() override
    {
        for(gameplayer *d : players)
            freebotinfo(d);
        removeallplayers(false);
        clearentitylist();
        gamemode = 0;
        currentmodeview = nullptr;
        teamcolortext = 1;
        resetwaypoints(true);
    }
    botgoal *currentgoal() { return &bot->botrecord->goalstack[bot->botrecord->goalstack.count - 1]; }
    void setgoal(int kind, int targetkind, int target, int start)
    {
        botgoal *g = currentgoal();
        g->kind = kind;
        g->targetkind = targetkind;
        g->target = target;
        g->startmillis = start;
    }
    dynarray<int32_t> &route() { return bot->botrecord->route; }
    // The distance of the route's destination from x on the line.
    float destinationfrom(float x) { return fabsf(routedestinationx(bot) - x); }
    gameplayer *human(int cn, const char *team, float x)
    {
        gameplayer *d = ensureplayer(cn);
        copytext(d->team, team);
        d->lifestate = lifealive;
        standat(d, x);
        return d;
    }
};

} // namespace

// ---- capture ------------------------------------------------------------------------------

TEST_F(ModeBots, CaptureInterestsByNeedAndCover)
{
    gamemode = 9;
    // 0: neutral at 600, 1: good at 700 holding shells, 2: evil at 300, 3: inert
    addgameentity(24, 600, 500, FLOOR, 1, 0);
    addgameentity(24, 700, 500, FLOOR, 1, 0);
    addgameentity(24, 300, 500, FLOOR, 2, 0);
    addgameentity(24, 800, 500, FLOOR, 0, 0);
    gamestarted();
    copytext(capturemodeview.bases[1].owner, "good");
    capturemodeview.bases[1].storedammo = 3;
    copytext(capturemodeview.bases[2].owner, "evil");
    const float feetz = bot->origin[2] - bot->eyelevel;
    dynarray<botinterest> list;
    capturemodeview.botfindtargets(bot, currentgoal(), list);
    ASSERT_EQ(list.count, 2) << "the own settled base gives nothing in capture";
    EXPECT_EQ(list[0].target, 0);
    EXPECT_EQ(list[0].kind, BOTGOAL_DEFEND);
    EXPECT_EQ(list[0].targetkind, BOTTARGET_AFFINITY);
    EXPECT_FLOAT_EQ(list[0].score, squared(100, 0, FLOOR - feetz));
    EXPECT_EQ(list[1].target, 2);
    // a team mate standing at the neutral base covers it
    human(4, "good", 610);
    list.count = 0;
    capturemodeview.botfindtargets(bot, currentgoal(), list);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list[0].target, 2);

    // regen capture with 60 health: every own base, covered or not; lacking ammo halves again
    gamemode = 10;
    bot->health = 60;
    copytext(capturemodeview.bases[0].owner, "good");
    bot->ammo[1] = 100;
    list.count = 0;
    capturemodeview.botfindtargets(bot, currentgoal(), list);
    ASSERT_EQ(list.count, 3);
    EXPECT_FLOAT_EQ(list[0].score, squared(100, 0, FLOOR - feetz) / 100);
    EXPECT_FLOAT_EQ(list[1].score, squared(200, 0, FLOOR - feetz) / 100);
    bot->ammo[1] = 0;
    list.count = 0;
    capturemodeview.botfindtargets(bot, currentgoal(), list);
    ASSERT_EQ(list.count, 3);
    EXPECT_FLOAT_EQ(list[1].score, squared(200, 0, FLOOR - feetz) / 200);
    dynarrayfree(list);
}

TEST_F(ModeBots, CaptureGuardsByOwnerAndCover)
{
    gamemode = 9;
    addgameentity(24, 600, 500, FLOOR, 1, 0);
    addgameentity(24, 300, 500, FLOOR, 2, 0);
    addgameentity(24, 800, 500, FLOOR, 0, 0);
    gamestarted();
    copytext(capturemodeview.bases[0].owner, "good");
    copytext(capturemodeview.bases[1].owner, "evil");
    const int guard = 6632 - 33 * bot->skill;

    // alone at an own settled base 100 away: walks to it
    setgoal(BOTGOAL_DEFEND, BOTTARGET_AFFINITY, 0, gamemillis - guard - 1);
    ASSERT_TRUE(capturemodeview.botdefend(bot, currentgoal()));
    EXPECT_EQ(routedestinationx(bot), 600);
    EXPECT_FALSE(currentgoal()->wandering);
    EXPECT_EQ(currentgoal()->startmillis, gamemillis);
    // covered: it wanders around the base within the wide walk of 384
    human(4, "good", 650);
    ASSERT_TRUE(capturemodeview.botdefend(bot, currentgoal()));
    EXPECT_TRUE(currentgoal()->wandering);
    EXPECT_GT(destinationfrom(600), 64);
    EXPECT_LT(destinationfrom(600), 384);
    // given up after the guard time, without new routing
    route().count = 0;
    currentgoal()->startmillis = gamemillis - guard - 1;
    EXPECT_TRUE(capturemodeview.botdefend(bot, currentgoal()));
    EXPECT_TRUE(bot->botrecord->pendingwipe);
    EXPECT_EQ(route().count, 0);
    // an enemy base: guarded on the spot once there, walked to from afar
    bot->botrecord->pendingwipe = false;
    setgoal(BOTGOAL_PURSUE, BOTTARGET_AFFINITY, 1, gamemillis);
    ASSERT_TRUE(capturemodeview.botpursue(bot, currentgoal()));
    EXPECT_EQ(currentgoal()->kind, BOTGOAL_DEFEND);
    EXPECT_EQ(routedestinationx(bot), 300);
    route().count = 0;
    standat(bot, 310);
    settlewaypoint(bot);
    ASSERT_TRUE(capturemodeview.botdefend(bot, currentgoal()));
    EXPECT_EQ(currentgoal()->idle, 1);
    EXPECT_EQ(route().count, 0);
    // gone or inert bases are no goal
    for(int target : {2, 3, -1})
    {
        setgoal(BOTGOAL_DEFEND, BOTTARGET_AFFINITY, target, gamemillis);
        EXPECT_FALSE(capturemodeview.botdefend(bot, currentgoal())) << target;
    }
}

// ---- flags ----------------------------------------------------------------------------------

class ModeBotsFlags : public ModeBots
{
protected:
    gameplayer *enemy = nullptr;
    void SetUp() override
    {
        ModeBots::SetUp();
        gamemode = 11;
        // own flag (good) at x 300, enemy flag (evil) at x 700
        addgameentity(30, 300, 500, FLOOR, 0, 1);
        addgameentity(30, 700, 500, FLOOR, 0, 2);
        gamestarted();
        enemy = human(5, "evil", 900);
    }
};

TEST_F(ModeBotsFlags, ACarrierHeadsHomeThenForItsFlagThenWanders)
{
    flagmodeview.flags[1].carrier = bot;
    setgoal(BOTGOAL_DEFEND, BOTTARGET_AFFINITY, 1, gamemillis);
    ASSERT_TRUE(flagmodeview.botcheckgoal(bot, currentgoal()));
    EXPECT_EQ(routedestinationx(bot), 300);
    // the defend goal was not reusable: a pursue goal of the own flag is pushed
    EXPECT_EQ(currentgoal()->kind, BOTGOAL_PURSUE);
    EXPECT_EQ(currentgoal()->target, 0);

    // the own flag is away: the second pass finds it where it lies
    flagmodeview.flags[0].dropped = 1;
    flagmodeview.flags[0].droplocation[0] = 200;
    flagmodeview.flags[0].droplocation[1] = 450;
    flagmodeview.flags[0].droplocation[2] = FLOOR;
    ASSERT_TRUE(flagmodeview.botdefend(bot, currentgoal()));
    EXPECT_EQ(routedestinationx(bot), 200);

    // lying where no waypoint leads: it wanders and goes to the wander's first waypoint
    flagmodeview.flags[0].droplocation[1] = 100;
    setgoal(BOTGOAL_PURSUE, BOTTARGET_AFFINITY, 1, gamemillis);
    currentgoal()->kind = BOTGOAL_WAIT;
    route().count = 0;
    ASSERT_TRUE(flagmodeview.botpursue(bot, currentgoal()));
    EXPECT_EQ(currentgoal()->kind, BOTGOAL_INTEREST);
    EXPECT_EQ(currentgoal()->targetkind, BOTTARGET_NODE);
    ASSERT_GT(route().count, 1);
    EXPECT_EQ(currentgoal()->target, route()[0]);
    EXPECT_GT(destinationfrom(500), 64);
    // a pursue goal of a mode object taken by the wander is a waypoint goal from then on
    setgoal(BOTGOAL_PURSUE, BOTTARGET_AFFINITY, 1, gamemillis);
    ASSERT_TRUE(flagmodeview.flaggohome(bot, currentgoal()));
    EXPECT_EQ(currentgoal()->kind, BOTGOAL_INTEREST);
    EXPECT_EQ(currentgoal()->targetkind, BOTTARGET_NODE);
    // no waypoint under the bot: nothing to wander to
    bot->lastwaypoint = -1;
    setgoal(BOTGOAL_WAIT, BOTTARGET_NONE, -1, gamemillis);
    EXPECT_FALSE(flagmodeview.flaggohome(bot, currentgoal()));
}

TEST_F(ModeBotsFlags, AGuardStaysAloneAndLeavesWhenCovered)
{
    const int guard = 6632 - 33 * bot->skill;
    standat(bot, 320);
    settlewaypoint(bot);
    setgoal(BOTGOAL_DEFEND, BOTTARGET_AFFINITY, 0, gamemillis);
    ASSERT_TRUE(flagmodeview.botdefend(bot, currentgoal()));
    EXPECT_EQ(currentgoal()->idle, 1) << "within 32 of its flag it holds the spot";
    EXPECT_EQ(route().count, 0);
    // alone after the guard time: guarding on, wandering within 96
    currentgoal()->startmillis = gamemillis - guard - 1;
    ASSERT_TRUE(flagmodeview.botdefend(bot, currentgoal()));
    EXPECT_TRUE(currentgoal()->wandering);
    EXPECT_GT(destinationfrom(300), 32);
    EXPECT_LT(destinationfrom(300), 96);
    EXPECT_EQ(currentgoal()->startmillis, gamemillis);
    // a team mate within 32 of the flag: the goal is dropped
    human(4, "good", 320);
    currentgoal()->startmillis = gamemillis - guard - 1;
    route().count = 0;
    EXPECT_TRUE(flagmodeview.botdefend(bot, currentgoal()));
    EXPECT_TRUE(bot->botrecord->pendingwipe);
    EXPECT_EQ(route().count, 0);

    // the own flag taken: hunt the carrier
    flagmodeview.flags[0].carrier = enemy;
    enemy->lastwaypoint = waypointat(900, 500, FLOOR);
    EXPECT_TRUE(flagmodeview.botdefend(bot, currentgoal()));
    EXPECT_EQ(bot->botrecord->enemy, enemy->clientnum);
    EXPECT_EQ(currentgoal()->kind, BOTGOAL_PURSUE);
    EXPECT_EQ(currentgoal()->targetkind, BOTTARGET_PLAYER);
    EXPECT_EQ(routedestinationx(bot), 900);
    currentgoal()->target = 20;
    currentgoal()->kind = BOTGOAL_DEFEND;
    currentgoal()->targetkind = BOTTARGET_AFFINITY;
    EXPECT_FALSE(flagmodeview.botdefend(bot, currentgoal())) << "a flag index past the list";
}

TEST_F(ModeBotsFlags, InterestsForHomeAndEnemyFlags)
{
    const float feetz = bot->origin[2] - bot->eyelevel;
    dynarray<botinterest> list;
    flagmodeview.botfindtargets(bot, currentgoal(), list);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list[0].kind, BOTGOAL_DEFEND);
    EXPECT_FLOAT_EQ(list[0].score, squared(200, 0, FLOOR - feetz) / 100);
    EXPECT_EQ(list[1].kind, BOTGOAL_PURSUE);
    EXPECT_FLOAT_EQ(list[1].score, squared(200, 0, FLOOR - feetz));
    // a well-armed team mate at the home flag covers it; a human carrying the enemy flag is escorted
    gameplayer *mate = human(4, "good", 310);
    mate->activeweapon = 1;
    gameplayer *runner = human(6, "good", 100);
    flagmodeview.flags[1].carrier = runner;
    list.count = 0;
    flagmodeview.botfindtargets(bot, currentgoal(), list);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list[0].kind, BOTGOAL_DEFEND);
    EXPECT_EQ(list[0].targetkind, BOTTARGET_PLAYER);
    EXPECT_EQ(list[0].target, 6);
    EXPECT_FLOAT_EQ(list[0].score, squared(400, 0, 0));
    // a badly armed mate does not cover it for a bot that is armed
    mate->activeweapon = 6;
    bot->botrecord->favouritegun = 1;
    bot->ammo[1] = 10;
    list.count = 0;
    flagmodeview.botfindtargets(bot, currentgoal(), list);
    EXPECT_EQ(list.count, 2);
    dynarrayfree(list);

    // retaking the own flag: a dropped own flag becomes the pursue goal
    flagmodeview.flags[0].dropped = 1;
    setgoal(BOTGOAL_PURSUE, BOTTARGET_AFFINITY, 1, 0);
    ASSERT_TRUE(flagmodeview.botcheckgoal(bot, currentgoal()));
    EXPECT_EQ(currentgoal()->target, 0);
    EXPECT_EQ(currentgoal()->startmillis, gamemillis);
    bot->health = 10;
    EXPECT_FALSE(flagmodeview.botcheckgoal(bot, currentgoal())) << "low on health";
}
