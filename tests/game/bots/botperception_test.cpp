// A bot's senses headless: foes and sight, enemy choice and pursuit, low health, routing without a waypoint, item scores, the aim error, hit reactions and respawned items.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/random.h"
#include "base/wirecode.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/physics/bodycollide.h"
#include "engine/physics/physics.h"
#include "engine/physics/raycast.h"
#include "engine/world/entities.h"
#include "game/bots/botai.h"
#include "game/bots/botrecords.h"
#include "game/bots/waypoints.h"
#include "game/clientnet.h"
#include "game/entitytypes.h"
#include "game/gameeffects.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/rules/gametables.h"
#include "game/rules/protocol.h"
#include "tests/support/botfloor.h"

namespace
{

const float FLOOR = botfloorz;

struct BotSenses : botfloortest
{
    void SetUp() override { setupfloor(7); }
    void pushgoal(int kind, int targetkind, int target)
    {
        const botgoal g = {kind, gamemillis - 500, targetkind, target, 0, false};
        dynarrayadd(record()->goalstack, g);
    }
    static int additem(int type, float x, float y, float z = FLOOR)
    {
        liveentity *e = allocentity();
        e->type = uint8_t(type);
        e->o[0] = x;
        e->o[1] = y;
        e->o[2] = z;
        e->spawned = 1;
        dynarrayadd(gameentities(), e);
        return gameentities().count - 1;
    }
};

} // namespace

// ---- sight -------------------------------------------------------------------------------

TEST_F(BotSenses, SightNeedsDistanceAnglesAndAClearLine)
{
    const float eye[3] = {500, 500, 526};
    float out[3];
    struct
    {
        float to[3];
        bool seen;
    } rows[] = {
        {{500, 600, 526}, true},  // straight ahead
        {{600, 600, 526}, true},  // 45 degrees to the side, inside the narrow 67.5
        {{600, 500, 526}, false}, // 90 degrees to the side
        {{500, 400, 526}, false}, // behind
        {{500, 1000, 526}, false}, // beyond the view distance of 300
        {{500, 600, 450}, false}, // ahead, but inside the solid half
    };
    for(const auto &r : rows)
        EXPECT_EQ(botcansee(eye, 0, 0, r.to, out, 300, 90, 67.5f), r.seen) << r.to[0] << " " << r.to[1] << " " << r.to[2];
    // the blocking point lies on the floor's surface
    const float below[3] = {500, 600, 450};
    botcansee(eye, 0, 0, below, out, 300, 90, 67.5f);
    EXPECT_NEAR(out[2], FLOOR, 1);
    // yaw wraps: a bot turned to 350 sees a point at yaw 10
    const float right[3] = {500 - 100 * sinf(10 * 0.0174533f), 500 + 100 * cosf(10 * 0.0174533f), 526};
    EXPECT_TRUE(botcansee(eye, 350, 0, right, out, 300, 90, 21));
    EXPECT_FALSE(botcansee(eye, 350, 0, right, out, 300, 90, 19));

    // the bot's own form: a wait goal sees nobody, any other goal looks
    const float ahead[3] = {500, 600, bot->origin[2]};
    EXPECT_FALSE(botcanseepoint(bot, ahead, out));
    pushgoal(BOTGOAL_INTEREST, BOTTARGET_NODE, 1);
    EXPECT_TRUE(botcanseepoint(bot, ahead, out));
    bot->lifestate = lifedead;
    EXPECT_FALSE(botcanseepoint(bot, ahead, out));
}

TEST_F(BotSenses, FoesAreLivingPlayersOfOtherTeams)
{
    gameplayer *other = makeplayer(5, 500, 600, "good");
    EXPECT_TRUE(botfoe(bot, other)) << "no teams in free for all";
    EXPECT_FALSE(botfoe(bot, bot));
    EXPECT_FALSE(botfoe(bot, nullptr));
    gamemode = 2;
    EXPECT_FALSE(botfoe(bot, other)) << "a team mate";
    copytext(other->team, "evil");
    EXPECT_TRUE(botfoe(bot, other));
    other->lifestate = lifedead;
    EXPECT_FALSE(botfoe(bot, other));
    other->lifestate = lifealive;
    intermission = true;
    EXPECT_FALSE(botfoe(bot, other));
    intermission = false;
    bot->lifestate = lifedead;
    EXPECT_FALSE(botfoe(bot, other));
}

TEST_F(BotSenses, LowHealthBySkill)
{
    struct
    {
        int skill, health;
        bool low;
    } rows[] = {{100, 2, true}, {100, 3, false}, {1, 27, true}, {1, 28, false}, {50, 15, true}, {50, 16, false}, {101, 1, false}, {101, -5, false}};
    for(const auto &r : rows)
    {
        bot->skill = r.skill;
        bot->health = r.health;
        EXPECT_EQ(botlowhealth(bot), r.low) << r.skill << " " << r.health;
    }
}

// ---- aim -------------------------------------------------------------------------------------

TEST_F(BotSenses, AimErrorBoundsAndTheirRedraw)
{
    gameplayer *target = makeplayer(5, 500, 700, "evil");
    target->radius = 4.1f;
    bot->activeweapon = GUN_CHAINGUN;
    const float middle = target->origin[2] + 0.5f * (target->headroom - target->eyelevel);
    struct
    {
        int skill;
        float bound;
        int redrawmin, redrawmax;
    } rows[] = {{50, 4.1f, 600, 1200}, {10, 20.5f, 200, 400}};
    for(const auto &r : rows)
    {
        bot->skill = r.skill;
        float largest = 0;
        for(int i = 0; i < 300; i++)
        {
            record()->nextaimshift = 0;
            float p[3];
            botaimpoint(bot, target, p);
            const float off[3] = {p[0] - target->origin[0], p[1] - target->origin[1], p[2] - middle};
            for(float o : off)
            {
                ASSERT_LE(fabsf(o), r.bound + 1e-3f) << r.skill;
                largest = fmaxf(largest, fabsf(o));
            }
            const int wait = record()->nextaimshift - gamemillis;
            ASSERT_GE(wait, r.redrawmin);
            ASSERT_LT(wait, r.redrawmax);
        }
        EXPECT_GT(largest, 0.9f * r.bound) << "the error uses its whole range";
        // until the redraw the bot misses by the same amount
        float a[3], b[3];
        botaimpoint(bot, target, a);
        gamemillis += 100;
        botaimpoint(bot, target, b);
        EXPECT_EQ(std::vector<float>(a, a + 3), std::vector<float>(b, b + 3));
        gamemillis -= 100;
    }

    // a flawless bot aims exactly, at the height its gun wants
    bot->skill = 101;
    record()->aimoffset[0] = 30;
    struct
    {
        int gun;
        float z;
    } heights[] = {{GUN_CHAINGUN, middle},
                   {GUN_GRENADE, target->origin[2]},
                   {GUN_ROCKET, target->origin[2] + 0.2f * target->headroom - 0.8f * bot->eyelevel}};
    for(const auto &h : heights)
    {
        bot->activeweapon = h.gun;
        float p[3];
        botaimpoint(bot, target, p);
        EXPECT_EQ(p[0], target->origin[0]) << h.gun;
        EXPECT_EQ(p[1], target->origin[1]);
        EXPECT_FLOAT_EQ(p[2], h.z) << h.gun;
    }
    // the gun bands
    EXPECT_FLOAT_EQ(weaponmindist(GUN_ROCKET), 40);
    EXPECT_FLOAT_EQ(weaponmaxdist(GUN_FIST), 18);
    EXPECT_TRUE(weaponreaches(GUN_FIST, 18 * 18));
    EXPECT_FALSE(weaponreaches(GUN_FIST, 18 * 18 + 1));
    EXPECT_FALSE(weaponreaches(GUN_ROCKET, 39 * 39));
    EXPECT_TRUE(weaponreaches(GUN_RIFLE, 2052.0f * 2052.0f));
    EXPECT_FALSE(weaponreaches(12, 100)) << "no gun past the table";
    EXPECT_FALSE(weaponreaches(-1, 100));
}

// ---- enemies ---------------------------------------------------------------------------------

TEST_F(BotSenses, TheNearestFoeWinsAndTheEarlierOfEqualOnes)
{
    bot->skill = 101;
    makeplayer(5, 500, 600, "evil");
    gameplayer *second = makeplayer(6, 600, 500, "evil");
    ASSERT_TRUE(botfindenemy(bot, current(), 0, true));
    EXPECT_EQ(record()->enemy, 5) << "equal distances keep the earlier in the players list";
    EXPECT_EQ(record()->enemysincemillis, gamemillis);
    record()->enemy = -1;
    standat(second, 599, 500);
    ASSERT_TRUE(botfindenemy(bot, current(), 0, true));
    EXPECT_EQ(record()->enemy, 6);
    // a wait goal sees nobody, but any still finds the nearest
    record()->enemy = -1;
    EXPECT_FALSE(botfindenemy(bot, current(), 0, false));
    pushgoal(BOTGOAL_INTEREST, BOTTARGET_NODE, 1);
    bot->yaw = 270; // looking along +x, at the second
    ASSERT_TRUE(botfindenemy(bot, current(), 0, false));
    EXPECT_EQ(record()->enemy, 6);
    // within: only inside the distance
    record()->enemy = -1;
    EXPECT_FALSE(botfindenemywithin(bot, current(), 0, true, 64));
    EXPECT_TRUE(botfindenemywithin(bot, current(), 0, true, 100));
    // team mates are no enemies
    gamemode = 2;
    copytext(second->team, "good");
    copytext(playerbynum(5)->team, "good");
    record()->enemy = -1;
    EXPECT_FALSE(botfindenemy(bot, current(), 0, true));
    EXPECT_FALSE(bottargetnearest(bot, current(), 1e6f, 0));
}

TEST_F(BotSenses, PursuitPassesAnUnreachableFoeOnlyWhenItMustRoute)
{
    bot->skill = 101;
    gameplayer *near = makeplayer(5, 500, 560, "evil");
    gameplayer *far = makeplayer(6, 900, 500, "evil");
    near->lastwaypoint = -1; // off the graph
    far->lastwaypoint = waypointat(900, 500, FLOOR);
    const int depth = record()->goalstack.count;
    ASSERT_TRUE(botfindenemy(bot, current(), 4, true));
    EXPECT_EQ(record()->enemy, 6);
    ASSERT_EQ(record()->goalstack.count, depth + 1);
    EXPECT_EQ(current()->kind, BOTGOAL_PURSUE);
    EXPECT_EQ(current()->targetkind, BOTTARGET_PLAYER);
    EXPECT_EQ(current()->target, 6);
    EXPECT_EQ(routedestinationx(bot), 900);

    // pursue 1 takes the nearest without a route and sets no goal
    record()->enemy = -1;
    record()->goalstack.count = 0;
    pushwaitgoal(record());
    ASSERT_TRUE(botfindenemy(bot, current(), 1, true));
    EXPECT_EQ(record()->enemy, 5);
    EXPECT_EQ(record()->goalstack.count, 1);
    // with nobody reachable pursue 4 finds nothing
    far->lastwaypoint = -1;
    record()->enemy = -1;
    EXPECT_FALSE(botfindenemy(bot, current(), 4, true));
    EXPECT_EQ(record()->enemy, -1);
    // an affinity goal with odd pursue does not route
    far->lastwaypoint = waypointat(900, 500, FLOOR);
    pushgoal(BOTGOAL_PURSUE, BOTTARGET_AFFINITY, 0);
    EXPECT_FALSE(bottargetenemy(bot, current(), far, 3));
    EXPECT_TRUE(bottargetenemy(bot, current(), far, 1));
    EXPECT_EQ(record()->enemy, 6);
    EXPECT_EQ(current()->targetkind, BOTTARGET_AFFINITY);
}

TEST_F(BotSenses, WithoutAValidWaypointEveryRoutingOperationFails)
{
    gameplayer *foe = makeplayer(5, 800, 500, "evil");
    foe->lastwaypoint = waypointat(800, 500, FLOOR);
    const int item = additem(ENT_HEALTH, 700, 500);
    const float spot[3] = {700, 500, FLOOR};
    bot->health = 10;
    for(int under : {-1, 0, waypoints.count, 70000})
    {
        bot->lastwaypoint = under;
        record()->route.count = 0;
        botgoal *g = current();
        EXPECT_FALSE(routebottopoint(bot, g, spot, true, 0)) << under;
        EXPECT_FALSE(botrouteretry(bot, g, waypointat(700, 500, FLOOR), false, 0)) << under;
        EXPECT_FALSE(botwander(bot, g, 0, 1e16f)) << under;
        EXPECT_FALSE(botwanderfrom(bot, g, spot, 0, 1e16f)) << under;
        for(int mode = 0; mode < 3; mode++)
            EXPECT_FALSE(botpatrol(bot, g, spot, 64, 512, mode, false)) << under << " " << mode;
        EXPECT_FALSE(botdefendspot(bot, g, spot, 64, 512, 1)) << under;
        EXPECT_FALSE(bottargetenemy(bot, g, foe, 4)) << under;
        EXPECT_FALSE(botfindinterests(bot, g, false)) << under;
        dynarray<botinterest> list;
        addentityinterest(bot, item, list);
        EXPECT_EQ(list.count, 1);
        EXPECT_FALSE(botpickinterest(bot, g, list, true)) << under;
        dynarrayfree(list);
        EXPECT_EQ(record()->route.count, 0);
        EXPECT_EQ(record()->goalstack.count, 1) << "no goal was set";
    }
    // with a waypoint under it the same calls route
    settlewaypoint(bot);
    EXPECT_TRUE(routebottopoint(bot, current(), spot, true, 0));
    EXPECT_EQ(routedestinationx(bot), 700);
    EXPECT_TRUE(botwander(bot, current(), 64, 1e16f));
}

TEST_F(BotSenses, HitsTurnTheVictimAndOneOfItsGuards)
{
    gamemode = 2;
    gameplayer *attacker = makeplayer(5, 500, 700, "evil");
    attacker->lastwaypoint = waypointat(500, 500, FLOOR) + 4;
    // the bot itself is hit (through the game's damage path), holding a pistol: enemy only
    bodydamaged(10, bot, attacker, true);
    EXPECT_EQ(record()->enemy, 5);
    EXPECT_EQ(record()->goalstack.count, 1);
    // a team mate shooting it is ignored
    gameplayer *mate = makeplayer(6, 400, 500, "good");
    record()->enemy = -1;
    botreacttohit(bot, mate);
    EXPECT_EQ(record()->enemy, -1);

    // two bots guard a human; only the first in the players list reacts
    gameplayer *guard1 = makebot(131, 300, 500, 50);
    gameplayer *guard2 = makebot(132, 350, 500, 50);
    settlewaypoint(guard1);
    for(gameplayer *g : {guard1, guard2})
    {
        const botgoal defend = {BOTGOAL_DEFEND, gamemillis, BOTTARGET_PLAYER, mate->clientnum, 0, false};
        dynarrayadd(g->botrecord->goalstack, defend);
    }
    mate->activeweapon = GUN_FIST;
    botreacttohit(mate, attacker);
    EXPECT_EQ(guard1->botrecord->enemy, 5);
    EXPECT_EQ(guard2->botrecord->enemy, -1);
    // the victim held the fist: the guard also chases the attacker
    botgoal &top = guard1->botrecord->goalstack[guard1->botrecord->goalstack.count - 1];
    EXPECT_EQ(top.kind, BOTGOAL_PURSUE);
    EXPECT_EQ(top.target, 5);
    EXPECT_EQ(waypoints[guard1->botrecord->route[0]].position[0], 700);

    // bad input: no attacker, a dead attacker, intermission
    botreacttohit(bot, nullptr);
    botreacttohit(nullptr, attacker);
    attacker->lifestate = lifedead;
    guard2->botrecord->enemy = -1;
    botreacttohit(guard2, attacker);
    EXPECT_EQ(guard2->botrecord->enemy, -1);
}

// ---- goals ---------------------------------------------------------------------------------

TEST_F(BotSenses, SettingAGoalRetargetsTakesAWandersPlaceOrPushes)
{
    botsetgoal(bot, BOTGOAL_PURSUE, BOTTARGET_PLAYER, 5);
    ASSERT_EQ(record()->goalstack.count, 2) << "a wait goal stays below";
    current()->idle = 2;
    current()->wandering = true;
    gamemillis += 10;
    botsetgoal(bot, BOTGOAL_PURSUE, BOTTARGET_PLAYER, 6);
    ASSERT_EQ(record()->goalstack.count, 2);
    EXPECT_EQ(current()->target, 6);
    EXPECT_EQ(current()->startmillis, gamemillis);
    EXPECT_EQ(current()->idle, 0);
    EXPECT_FALSE(current()->wandering);
    // a wander goal gives its entry to the new goal, kind and all
    pushgoal(BOTGOAL_INTEREST, BOTTARGET_NODE, 3);
    botsetgoal(bot, BOTGOAL_DEFEND, BOTTARGET_PLAYER, 7);
    ASSERT_EQ(record()->goalstack.count, 3);
    EXPECT_EQ(current()->kind, BOTGOAL_DEFEND);
    EXPECT_EQ(current()->targetkind, BOTTARGET_PLAYER);
    EXPECT_EQ(current()->target, 7);
    // any other goal gets one pushed above it
    botsetgoal(bot, BOTGOAL_INTEREST, BOTTARGET_ENTITY, 2);
    ASSERT_EQ(record()->goalstack.count, 4);
    EXPECT_EQ(current()->kind, BOTGOAL_INTEREST);
}

TEST_F(BotSenses, BotsWithAGoalAreCountedByTeam)
{
    gamemode = 2;
    gameplayer *a = makebot(131, 300, 500, 50);
    gameplayer *b = makebot(132, 350, 500, 50);
    makeplayer(6, 400, 500, "evil");
    copytext(b->team, "evil");
    for(gameplayer *d : {a, b})
    {
        const botgoal g = {BOTGOAL_DEFEND, gamemillis, BOTTARGET_AFFINITY, 2, 0, false};
        dynarrayadd(d->botrecord->goalstack, g);
    }
    dynarray<int> out;
    int count = 0;
    EXPECT_TRUE(botswithgoal(out, bot, BOTGOAL_DEFEND, BOTTARGET_AFFINITY, 2, true, &count));
    EXPECT_EQ(std::vector<int>(out.begin(), out.end()), std::vector<int>{131});
    EXPECT_EQ(count, 2) << "the bot and its team mate";
    EXPECT_TRUE(botswithgoal(out, bot, -1, -1, -1, false));
    EXPECT_EQ(std::vector<int>(out.begin(), out.end()), (std::vector<int>{131, 132}));
    EXPECT_FALSE(botswithgoal(out, bot, BOTGOAL_DEFEND, BOTTARGET_AFFINITY, 3, false));
    a->lifestate = lifedead;
    EXPECT_FALSE(botswithgoal(out, bot, BOTGOAL_DEFEND, -1, 2, true));
    dynarrayfree(out);
}

// ---- interests -------------------------------------------------------------------------------

TEST_F(BotSenses, ItemScores)
{
    // a shells box 100 from the bot's feet
    const int shells = additem(ENT_SHELLS, 600, 500);
    for(int &a : bot->ammo)
        a = 0;
    record()->favouritegun = 3;
    struct
    {
        int chaingunammo, favourite;
        float score;
    } rows[] = {{0, 3, 1}, {10, 3, 100}, {0, 1, 0.0001f}};
    for(const auto &r : rows)
    {
        bot->ammo[GUN_CHAINGUN] = r.chaingunammo;
        record()->favouritegun = r.favourite;
        dynarray<botinterest> list;
        addentityinterest(bot, shells, list);
        ASSERT_EQ(list.count, 1);
        EXPECT_FLOAT_EQ(list[0].score, r.score) << r.chaingunammo << " " << r.favourite;
        EXPECT_EQ(list[0].kind, BOTGOAL_INTEREST);
        EXPECT_EQ(list[0].targetkind, BOTTARGET_ENTITY);
        EXPECT_EQ(list[0].target, shells);
        EXPECT_EQ(list[0].routenode, waypointat(600, 500, FLOOR));
        dynarrayfree(list);
    }
    // unwanted: full shells, cartridges that are not the favourite's, health at full; bad indices
    dynarray<botinterest> list;
    bot->ammo[GUN_SHOTGUN] = 30;
    addentityinterest(bot, shells, list);
    addentityinterest(bot, additem(ENT_CARTRIDGES, 600, 500), list);
    addentityinterest(bot, additem(ENT_HEALTH, 600, 500), list);
    addentityinterest(bot, additem(ENT_TELEPORT, 600, 500), list);
    for(int bad : {-1, 9999, gameentities().count})
        addentityinterest(bot, bad, list);
    EXPECT_EQ(list.count, 0);
    // low health wants health, a yellow armour is better than green
    bot->health = 10;
    bot->armourkind = 1;
    bot->armour = 80;
    addentityinterest(bot, additem(ENT_HEALTH, 600, 500), list);
    addentityinterest(bot, additem(ENT_YELLOWARMOUR, 600, 500), list);
    addentityinterest(bot, additem(ENT_GREENARMOUR, 600, 500), list);
    ASSERT_EQ(list.count, 2);
    EXPECT_FLOAT_EQ(list[0].score, 10);
    EXPECT_FLOAT_EQ(list[1].score, 100);
    dynarrayfree(list);
}

TEST_F(BotSenses, InterestsArePickedByScoreAndRouted)
{
    bot->health = 10;
    additem(ENT_HEALTH, 900, 500);
    const int near = additem(ENT_HEALTH, 700, 500);
    // nearer still, but taken
    gameentities()[additem(ENT_HEALTH, 550, 500)]->spawned = 0;
    ASSERT_TRUE(botfindinterests(bot, current(), false));
    EXPECT_EQ(current()->kind, BOTGOAL_INTEREST);
    EXPECT_EQ(current()->targetkind, BOTTARGET_ENTITY);
    EXPECT_EQ(current()->target, near);
    EXPECT_EQ(routedestinationx(bot), 700);
    // without items in the mode only team mates are interests, and one alone is no cover
    gamemode = 4; // insta team
    record()->goalstack.count = 0;
    pushwaitgoal(record());
    EXPECT_FALSE(botfindinterests(bot, current(), false));
    gameplayer *mate = makeplayer(6, 800, 500, "good");
    mate->lastwaypoint = waypointat(800, 500, FLOOR);
    ASSERT_TRUE(botfindinterests(bot, current(), false));
    EXPECT_EQ(current()->kind, BOTGOAL_DEFEND);
    EXPECT_EQ(current()->targetkind, BOTTARGET_PLAYER);
    EXPECT_EQ(current()->target, 6);
    // another bot already defends the mate: the interest is passed unless forced
    gameplayer *other = makebot(131, 300, 500, 50);
    const botgoal g = {BOTGOAL_DEFEND, gamemillis, BOTTARGET_PLAYER, 6, 0, false};
    dynarrayadd(other->botrecord->goalstack, g);
    record()->goalstack.count = 1;
    EXPECT_FALSE(botfindinterests(bot, current(), false));
    dynarray<botinterest> list;
    botassistinterests(bot, current(), list, false, false);
    ASSERT_EQ(list.count, 1) << "humans only";
    EXPECT_FLOAT_EQ(list[0].score, 300.0f * 300.0f / 100);
    EXPECT_TRUE(botpickinterest(bot, current(), list, true));
    dynarrayfree(list);
}

TEST_F(BotSenses, ARespawnedItemBecomesTheGoalOfBotsThatNeedItNow)
{
    bot->health = 10; // low at skill 50
    const int near = additem(ENT_HEALTH, 600, 500);
    const int far = additem(ENT_HEALTH, 900, 500);
    // a wander goal gives its place
    pushgoal(BOTGOAL_INTEREST, BOTTARGET_NODE, 3);
    botitemspawned(far);
    ASSERT_EQ(record()->goalstack.count, 2);
    EXPECT_EQ(current()->kind, BOTGOAL_INTEREST);
    EXPECT_EQ(current()->targetkind, BOTTARGET_ENTITY);
    EXPECT_EQ(current()->target, far);
    // a nearer item retargets the interest goal, a farther one does not
    botitemspawned(near);
    EXPECT_EQ(current()->target, near);
    botitemspawned(far);
    EXPECT_EQ(current()->target, near);
    EXPECT_EQ(record()->route.count, 0) << "no route is made here";
    // a mode object goal is left alone
    pushgoal(BOTGOAL_PURSUE, BOTTARGET_AFFINITY, 0);
    botitemspawned(near);
    EXPECT_EQ(record()->goalstack.count, 3);
    // any other goal gets one pushed
    current()->targetkind = BOTTARGET_PLAYER;
    botitemspawned(near);
    ASSERT_EQ(record()->goalstack.count, 4);
    EXPECT_EQ(current()->target, near);
    // not urgent: healthy, or ammunition above the item's amount
    bot->health = 90;
    const int depth = record()->goalstack.count;
    botitemspawned(near);
    const int shells = additem(ENT_SHELLS, 600, 500);
    record()->favouritegun = 1;
    bot->ammo[GUN_SHOTGUN] = 11;
    botitemspawned(shells);
    EXPECT_EQ(record()->goalstack.count, depth);
    bot->ammo[GUN_SHOTGUN] = 10;
    record()->goalstack[depth - 1].kind = BOTGOAL_WAIT;
    botitemspawned(shells);
    EXPECT_EQ(record()->goalstack.count, depth + 1);

    // bad input: indices outside the list, a non-item, an interest goal whose item is gone
    const int before = record()->goalstack.count;
    additem(ENT_TELEPORT, 600, 500);
    for(int bad : {-1, -1000, gameentities().count, 1 << 30, gameentities().count - 1})
        botitemspawned(bad);
    EXPECT_EQ(record()->goalstack.count, before);
    current()->kind = BOTGOAL_INTEREST;
    current()->targetkind = BOTTARGET_ENTITY;
    current()->target = 5000;
    botitemspawned(shells);
    EXPECT_EQ(current()->target, 5000);

    // the message parser hands respawned items on after checking the index
    bot->ammo[GUN_SHOTGUN] = 0;
    record()->goalstack.count = 1;
    for(int index : {shells, 777, -3})
    {
        dynarray<uint8_t> d;
        encint(d, msg_itemappears);
        encint(d, index);
        bytebuffer m = makebufferview(d.buf, d.count);
        readmessages(-1, nullptr, m);
        dynarrayfree(d);
    }
    EXPECT_EQ(record()->goalstack.count, 2);
    EXPECT_EQ(current()->target, shells);
}
