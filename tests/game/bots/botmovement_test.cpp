// A bot's frame headless: the gun choice, pauses and turning by skill, keeping an unseen enemy, a friend in the fire line, guarding, the shot decision, following routes and jumping.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/random.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/physics/bodycollide.h"
#include "engine/physics/physics.h"
#include "engine/physics/raycast.h"
#include "engine/world/entities.h"
#include "game/bots/botai.h"
#include "game/bots/botrecords.h"
#include "game/bots/waypoints.h"
#include "game/entitytypes.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/rules/gametables.h"
#include "tests/support/botfloor.h"

namespace
{

const float FLOOR = botfloorz;

// An angle in degrees as -180..180.
float wrapdegrees(float a)
{
    a = fmodf(a, 360.0f);
    return a > 180 ? a - 360 : (a < -180 ? a + 360 : a);
}

struct BotFrame : botfloortest
{
    void SetUp() override
    {
        setupfloor(11);
        // a goal that acts (a wait goal only stands)
        const botgoal g = {BOTGOAL_INTEREST, gamemillis, BOTTARGET_NODE, 1, 0, false};
        dynarrayadd(record()->goalstack, g);
        record()->lastthink = gamemillis - 10;
        botupdatefirepoint(bot);
    }
    void setskill(int skill)
    {
        bot->skill = skill;
        skillviewfield(skill, float(fog), record()->viewfield);
    }
    // One frame: the game time moves on by ms and the bot aims and moves.
    int frame(int ms = 10)
    {
        record()->lastthink = gamemillis;
        gamemillis += ms;
        return botaimandmove(bot, current());
    }
    void emptyammo()
    {
        for(int &a : bot->ammo)
            a = 0;
    }
};

} // namespace

// ---- guns ------------------------------------------------------------------------------------

TEST_F(BotFrame, TheGunChoiceOrder)
{
    struct
    {
        int current, favourite;
        std::vector<int> withammo;
        int chosen;
    } rows[] = {
        {6, 3, {3, 6}, 3},          // the favourite with ammunition
        {1, 3, {1, 6}, 1},          // a gun of 1..5 stays while the favourite has none
        {6, 3, {1, 6}, 1},          // else the order: shotgun before pistol
        {6, -1, {1, 2, 4, 6}, 2},   // chaingun first
        {0, -1, {0, 3, 5}, 3},      // rocket launcher before grenades and fist
        {6, 12, {4, 6}, 4},         // a favourite past the guns is none
        {6, -1, {}, 6},             // nothing with ammunition: the gun stays
        {5, 6, {5, 6}, 6},          // a usable current gun gives way to the favourite
    };
    for(const auto &r : rows)
    {
        emptyammo();
        for(int gun : r.withammo)
            bot->ammo[gun] = 10;
        bot->activeweapon = r.current;
        record()->favouritegun = r.favourite;
        botfight(bot, current());
        EXPECT_EQ(bot->activeweapon, r.chosen) << r.current << " " << r.favourite;
    }
    // with an enemy 30 away the rocket launcher (40..1028) does not reach, nor the fist
    gameplayer *foe = makeplayer(5, 500, 530, "evil");
    record()->enemy = 5;
    setskill(101);
    emptyammo();
    bot->ammo[GUN_ROCKET] = bot->ammo[GUN_SHOTGUN] = bot->ammo[GUN_FIST] = 5;
    bot->activeweapon = GUN_PISTOL;
    record()->favouritegun = GUN_ROCKET;
    botfight(bot, current());
    EXPECT_EQ(bot->activeweapon, GUN_SHOTGUN);
    EXPECT_FALSE(botgunreaches(bot, foe, GUN_ROCKET));
    EXPECT_FALSE(botgunreaches(bot, foe, GUN_FIST));
    EXPECT_TRUE(botgunreaches(bot, nullptr, GUN_ROCKET));
    // an enemy that is no foe: no gun reaches, the gun stays
    gamemode = 2;
    copytext(foe->team, "good");
    record()->enemy = 5;
    bot->activeweapon = GUN_PISTOL;
    botfight(bot, current());
    EXPECT_EQ(bot->activeweapon, GUN_PISTOL);
}

// ---- skill -----------------------------------------------------------------------------------

TEST_F(BotFrame, PausesAndTurningBySkill)
{
    // a flawless bot never pauses
    setskill(101);
    for(int i = 0; i < 500; i++)
    {
        frame();
        ASSERT_FALSE(record()->standstill) << i;
    }
    // a low skill now and then stands for a frame
    setskill(1);
    int still = 0;
    for(int i = 0; i < 1000; i++)
    {
        frame();
        still += record()->standstill;
        if(record()->standstill)
        {
            EXPECT_EQ(bot->forwardmove, 0);
            EXPECT_EQ(bot->sidemove, 0);
        }
    }
    EXPECT_GT(still, 30);
    EXPECT_LT(still, 200);
    // skill 50 never pauses
    setskill(50);
    for(int i = 0; i < 200; i++)
    {
        frame();
        ASSERT_FALSE(record()->standstill) << i;
    }

    // an enemy in view off to the side: a flawless bot faces it at once, skill 50 only partly
    makeplayer(5, 600, 500, "evil");
    for(int skill : {101, 50})
    {
        setskill(skill);
        bot->yaw = bot->pitch = 0;
        botupdatefirepoint(bot);
        record()->enemy = 5;
        record()->enemyseenmillis = record()->enemysincemillis = gamemillis;
        frame();
        if(skill > 100)
            EXPECT_NEAR(bot->yaw, 270, 1e-3f);
        else
        {
            EXPECT_LT(bot->yaw, 359.9f);
            EXPECT_GT(bot->yaw, 300);
        }
    }
}

TEST_F(BotFrame, TurnsCloseTheirShareWithoutPassing)
{
    struct
    {
        float yaw, pitch, ty, tp, f, k;
        float wantyaw, wantpitch;
    } rows[] = {
        {10, 0, 50, 20, 0.5f, 1, 30, 10},
        {350, 0, 10, 0, 0.5f, 1, 0, 0},       // across north, the short way
        {10, 0, 350, 0, 0.25f, 1, 5, 0},
        {0, 0, 90, 40, 2, 1, 90, 40},         // more than all is all
        {0, 0, 0, 40, 0.5f, 1.5f, 0, 30},     // the pitch factor
        {0, 0, 0, 100, 1, 1, 0, 89.9f},       // pitch held to 89.9
        {-30, 0, -30, 0, 1, 1, 330, 0},       // yaw into 0..360
    };
    for(const auto &r : rows)
    {
        float y = r.yaw, p = r.pitch;
        botturn(y, p, r.ty, r.tp, r.f, r.k);
        EXPECT_NEAR(y, r.wantyaw, 1e-3f) << r.yaw << " -> " << r.ty;
        EXPECT_NEAR(p, r.wantpitch, 1e-3f) << r.pitch << " -> " << r.tp;
    }
}

// ---- enemies ---------------------------------------------------------------------------------

TEST_F(BotFrame, AnUnseenEnemyIsTurnedToThenKeptThenDropped)
{
    // the enemy is behind the bot and inside the solid half: never seen
    gameplayer *foe = makeplayer(5, 500, 300, "evil");
    standat(foe, 500, 300, FLOOR - 100);
    const int skill = 50;
    struct
    {
        int sinceseen;
        int result;
        bool kept;
    } rows[] = {
        {10 * skill + 2990, BOTAIM_TURN, true},
        {10 * skill + 3010, BOTAIM_NONE, true},
        {50 * skill + 2990, BOTAIM_NONE, true},
        {50 * skill + 3010, BOTAIM_NONE, false},
    };
    for(const auto &r : rows)
    {
        record()->enemy = 5;
        record()->enemysincemillis = gamemillis - 100000;
        // frame() adds 10 ms
        record()->enemyseenmillis = gamemillis + 10 - r.sinceseen;
        const float yawbefore = bot->yaw = 0;
        record()->desiredyaw = 0;
        EXPECT_EQ(frame(), r.result) << r.sinceseen;
        EXPECT_EQ(record()->enemy, r.kept ? 5 : -1) << r.sinceseen;
        if(r.result == BOTAIM_TURN)
        {
            EXPECT_NE(bot->yaw, yawbefore) << "turned toward the enemy";
        }
    }
    // never seen: dropped at once while moving
    record()->enemy = 5;
    record()->enemyseenmillis = 0;
    EXPECT_EQ(frame(), BOTAIM_NONE);
    EXPECT_EQ(record()->enemy, -1);
    // but turned to while the bot stands
    record()->enemy = 5;
    current()->idle = 1;
    EXPECT_EQ(frame(), BOTAIM_TURN);
    EXPECT_EQ(record()->enemy, 5);
    (void)foe;
}

TEST_F(BotFrame, ATeamMateInTheFireLineDropsTheEnemyOfACarefulBot)
{
    gamemode = 2;
    makeplayer(5, 500, 700, "evil");
    makeplayer(6, 500, 600, "good"); // between them
    for(int skill : {50, 40})
    {
        setskill(skill);
        bot->yaw = bot->pitch = 0;
        botupdatefirepoint(bot);
        record()->enemy = 5;
        record()->enemyseenmillis = record()->enemysincemillis = gamemillis;
        const int result = frame();
        if(skill >= 50)
        {
            EXPECT_EQ(result, BOTAIM_NONE);
            EXPECT_EQ(record()->enemy, -1);
            EXPECT_EQ(record()->enemyseenmillis, 0);
        }
        else
        {
            EXPECT_GE(result, BOTAIM_AIM) << "a careless bot aims through its friend";
            EXPECT_EQ(record()->enemy, 5);
        }
    }
    // no enemy: a foe in the fire line becomes it
    setskill(50);
    playerbynum(6)->lifestate = lifedead;
    bot->yaw = bot->pitch = 0;
    botupdatefirepoint(bot);
    record()->enemy = -1;
    EXPECT_GE(frame(), BOTAIM_AIM);
    EXPECT_EQ(record()->enemy, 5);
}

TEST_F(BotFrame, ANewEnemyIsShotOnceTheViewHadTimeToTurn)
{
    setskill(101);
    gameplayer *foe = makeplayer(5, 500, 700, "evil");
    bot->activeweapon = GUN_CHAINGUN;
    bot->ammo[GUN_CHAINGUN] = 50;
    bot->lastshottime = 0;
    bot->weapondelay = 100;
    bot->yaw = 20; // 20 degrees off
    record()->enemy = 5;
    record()->enemyseenmillis = record()->enemysincemillis = gamemillis;
    float aim[3];
    botaimpoint(bot, foe, aim);
    const float d2 = (aim[1] - bot->origin[1]) * (aim[1] - bot->origin[1]) + (aim[2] - bot->origin[2]) * (aim[2] - bot->origin[2]);
    EXPECT_FALSE(botaimready(bot, current(), foe, 0, 0, d2)) << "just chosen: no error allowed";
    gamemillis += 101 * 100 / 200 * 20 / 180 + 20;
    EXPECT_TRUE(botaimready(bot, current(), foe, 0, 0, d2));
    EXPECT_FALSE(botaimready(bot, current(), foe, 0, 0, 2000.0f * 2000.0f)) << "out of the band a flawless bot holds fire";
    bot->activeweapon = GUN_FIST;
    EXPECT_TRUE(botaimready(bot, current(), foe, 0, 0, 100)) << "the fist is always ready";
    bot->activeweapon = GUN_CHAINGUN;
    EXPECT_TRUE(botcanfire(bot, foe));
    bot->lastshottime = gamemillis - 50;
    EXPECT_FALSE(botcanfire(bot, foe)) << "the gun's wait";
    bot->lastshottime = 0;
    bot->ammo[GUN_CHAINGUN] = 0;
    EXPECT_FALSE(botcanfire(bot, foe));
    bot->ammo[GUN_CHAINGUN] = 50;

    // a flawless bot looking at it turns at once and shoots
    bot->yaw = 0;
    bot->attacking = false;
    EXPECT_EQ(frame(), BOTAIM_SHOOT);
    EXPECT_TRUE(bot->attacking);
    EXPECT_NEAR(bot->yaw, 0, 1e-3f);
}

// ---- movement ------------------------------------------------------------------------------

TEST_F(BotFrame, AGuardedSpotHoldsTheBotStill)
{
    const int there = waypointat(800, 500, FLOOR);
    findroute(bot, bot->lastwaypoint, there, record()->route, botavoid, 2);
    const int routelength = record()->route.count;
    ASSERT_GT(routelength, 1);
    current()->idle = 1;
    bot->forwardmove = 1;
    EXPECT_EQ(frame(), BOTAIM_NONE);
    EXPECT_TRUE(record()->standstill);
    EXPECT_EQ(bot->forwardmove, 0);
    EXPECT_EQ(bot->sidemove, 0);
    EXPECT_EQ(record()->lastmoved, gamemillis);
    EXPECT_EQ(std::vector<float>(record()->movepoint, record()->movepoint + 3), std::vector<float>(3, 0.0f));
    EXPECT_EQ(record()->route.count, routelength);
    EXPECT_FALSE(bot->jumprequest);
    // moving again it heads along its route: east is to its right (yaw 270)
    current()->idle = 0;
    frame();
    EXPECT_FALSE(record()->standstill);
    EXPECT_EQ(record()->nextnode, waypointat(550, 500, FLOOR));
    EXPECT_NEAR(record()->desiredyaw, 270, 1);
    // the keys take it east though it looks north
    float dir[3];
    yawpitchdir(bot->yaw, 0, bot->forwardmove, bot->sidemove, dir);
    EXPECT_GT(dir[0], 0.9f);
    EXPECT_NEAR(dir[1], 0, 0.1f);
}

TEST_F(BotFrame, RoutesAreFollowedToTheirEnd)
{
    const int start = bot->lastwaypoint, there = waypointat(650, 500, FLOOR);
    ASSERT_TRUE(findroute(bot, start, there, record()->route, botavoid, 2));
    ASSERT_EQ(record()->route.count, 4);
    EXPECT_TRUE(botfollowroute(bot, current()));
    EXPECT_EQ(record()->nextnode, waypointat(550, 500, FLOOR));
    // a step on: what lies behind is dropped
    standat(bot, 600, 500);
    EXPECT_TRUE(botfollowroute(bot, current()));
    EXPECT_EQ(record()->route.count, 2);
    EXPECT_EQ(record()->nextnode, there);
    // at the destination the route ends
    standat(bot, 650, 500);
    EXPECT_TRUE(botfollowroute(bot, current()));
    EXPECT_EQ(record()->route.count, 0);
    EXPECT_EQ(botclosestroutenode(bot), -1);

    // without a route it walks at random from its waypoint, away from recent nodes
    standat(bot, 500, 500);
    settlewaypoint(bot);
    record()->recentnodes[0] = waypointat(450, 500, FLOOR);
    current()->wandering = true;
    EXPECT_TRUE(botfollowroute(bot, current()));
    EXPECT_FALSE(current()->wandering);
    const dynarray<int32_t> &route = record()->route;
    ASSERT_GE(route.count, 2);
    EXPECT_EQ(route[route.count - 1], bot->lastwaypoint);
    EXPECT_EQ(route[route.count - 2], waypointat(550, 500, FLOOR));
    EXPECT_EQ(route.count, 8) << "six more steps along the line";
    // hemmed in by recent nodes it forgets them and tries again
    record()->recentnodes[1] = waypointat(550, 500, FLOOR);
    EXPECT_TRUE(botrandomwalk(bot, current(), 2));
    for(int32_t n : record()->recentnodes)
        EXPECT_EQ(n, -1);
    EXPECT_EQ(botrandomneighbour(bot, -4), -1);
    EXPECT_EQ(botrandomneighbour(bot, 1 << 20), -1);
    // no waypoint under it: no walk
    bot->lastwaypoint = -1;
    record()->route.count = 0;
    EXPECT_FALSE(botfollowroute(bot, current()));
    // a route of stale indices is no route
    dynarrayadd(record()->route, 70000);
    dynarrayadd(record()->route, -2);
    EXPECT_EQ(botclosestroutenode(bot), -1);
    EXPECT_EQ(botsetmovepoint(bot, 70000, true), 0);
}

TEST_F(BotFrame, JumpsWaitTheirTimeAndAvoidJumpPads)
{
    const float ahead[3] = {500, 540, FLOOR};
    const float up[3] = {500, 540, FLOOR + 10};
    record()->nextjump = gamemillis + 1;
    botjump(bot, current(), up);
    EXPECT_FALSE(bot->jumprequest) << "before nextjump";
    record()->nextjump = gamemillis;
    record()->nextrandomjump = gamemillis + 1000;
    botjump(bot, current(), ahead);
    EXPECT_FALSE(bot->jumprequest) << "no reason and no random jump yet";
    botjump(bot, current(), up);
    ASSERT_TRUE(bot->jumprequest) << "a point above the feet";
    const int t = (111 - bot->skill) * 5;
    EXPECT_GE(record()->nextjump - gamemillis, t);
    EXPECT_LT(record()->nextjump - gamemillis, 2 * t);
    EXPECT_GE(record()->nextrandomjump - gamemillis, 25 * t);
    EXPECT_LT(record()->nextrandomjump - gamemillis, 50 * t);
    // in the air no jump; a jump pad near the point launches it anyway
    bot->jumprequest = false;
    record()->nextjump = gamemillis;
    bot->airtime = 50;
    botjump(bot, current(), up);
    EXPECT_FALSE(bot->jumprequest);
    bot->airtime = 0;
    liveentity *pad = allocentity();
    pad->type = ENT_JUMPPAD;
    pad->o[0] = 500;
    pad->o[1] = 550;
    pad->o[2] = FLOOR + 10;
    dynarrayadd(gameentities(), pad);
    botjump(bot, current(), up);
    EXPECT_FALSE(bot->jumprequest);
    // a body hanging over the point leaves no room to land
    pad->type = ENT_EMPTY;
    gameplayer *above = makeplayer(7, 500, 540, "good");
    // its feet a little below the top of a body standing at the point
    above->origin[2] = up[2] + 12 + above->eyelevel;
    clearbodyhash();
    record()->blockedstrikes = 1;
    botjump(bot, current(), up);
    EXPECT_FALSE(bot->jumprequest);
    above->lifestate = lifedead;
    clearbodyhash();
    botjump(bot, current(), ahead);
    EXPECT_TRUE(bot->jumprequest) << "a stuck bot jumps without waiting for a random jump";
}

TEST_F(BotFrame, WithTheFistItChargesAFoeCloseBy)
{
    // its route leads east; a foe stands just ahead (north)
    const int there = waypointat(800, 500, FLOOR);
    findroute(bot, bot->lastwaypoint, there, record()->route, botavoid, 2);
    gameplayer *foe = makeplayer(5, 500, 510, "evil");
    emptyammo();
    bot->ammo[GUN_FIST] = 1;
    bot->activeweapon = GUN_FIST;
    record()->favouritegun = GUN_FIST;
    struct
    {
        float distance;
        bool charges;
    } rows[] = {{10, true}, {30, false}};
    for(const auto &r : rows)
    {
        standat(foe, 500, 500 + r.distance);
        bot->yaw = bot->pitch = 0;
        botupdatefirepoint(bot);
        record()->enemy = 5;
        record()->enemyseenmillis = record()->enemysincemillis = gamemillis;
        record()->padlaunched = true;
        botfight(bot, current());
        EXPECT_EQ(bot->activeweapon, GUN_FIST);
        if(r.charges)
        {
            EXPECT_NEAR(wrapdegrees(record()->desiredyaw), 0, 3) << "straight at the foe";
            EXPECT_EQ(bot->forwardmove, 1);
            EXPECT_EQ(bot->sidemove, 0);
            EXPECT_FALSE(record()->padlaunched);
        }
        else
            EXPECT_NEAR(record()->desiredyaw, 270, 1) << "along its route";
    }
}

TEST_F(BotFrame, AnEnemyThatLeftIsDropped)
{
    for(int gone : {77, 255, 100000})
    {
        record()->enemy = gone;
        record()->enemyseenmillis = gamemillis;
        EXPECT_EQ(frame(), BOTAIM_NONE) << gone;
        EXPECT_EQ(record()->enemy, -1) << gone;
    }
    // a gun outside the twelve is never chosen, whatever the favourite says
    emptyammo();
    bot->ammo[GUN_PISTOL] = 5;
    for(int bad : {12, 13, -7, 1 << 20})
    {
        record()->favouritegun = bad;
        bot->activeweapon = GUN_PISTOL;
        botfight(bot, current());
        EXPECT_EQ(bot->activeweapon, GUN_PISTOL) << bad;
    }
}
