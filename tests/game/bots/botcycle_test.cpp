// The bots' frame cycle headless: one think pass a frame, the watchdogs' escalation, intermission, spawn requests, dropped goals and the debug drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/frame/renderframe.h"
#include "engine/gameseam.h"
#include "engine/lighting/lighting.h"
#include "engine/particles/particlerenderer.h"
#include "engine/particles/particles.h"
#include "engine/physics/bodycollide.h"
#include "engine/physics/physics.h"
#include "engine/render/shadowmap.h"
#include "engine/world/entities.h"
#include "game/bots/botai.h"
#include "game/bots/waypoints.h"
#include "game/clientnet.h"
#include "game/entitytypes.h"
#include "game/gamemode.h"
#include "game/modeview.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/projectiles.h"
#include "game/rules/gametables.h"
#include "game/rules/protocol.h"
#include "tests/support/botgraph.h"
#include "tests/support/editworld.h"
#include "tests/support/outqueue.h"
#include "tests/support/placedentity.h"
#include "tests/support/scriptrun.h"
#include "tests/support/worldgen.h"

namespace
{

// A mode view whose answers the test sets.
struct testview : modeview
{
    // Handed back for every player, so a test can hold or release spawning without a real mode's
    // rules. A negative value must count as no delay.
    int delay = 0;
    bool pursues = false;
    // Counts calls to checkplayer, so a test can tell how many bot frames reached the mode's
    // per-player check.
    int checked = 0;
    int spawndelay(const gameplayer *) override { return delay; }
    bool botpursue(gameplayer *, botgoal *) override { return pursues; }
    void checkplayer(gameplayer *) override { checked++; }
};

// Returns the first valid mode whose flags share no bit with the given mask, or MODE_NONE. SetUp
// asserts on the result, so a change to the mode table that leaves no match fails there and not
// deep inside a test.
int modewithout(int without)
{
    for(int m = -3; m <= 22; m++)
        if(modevalid(m) && !(modeflags(m) & without))
            return m;
    return MODE_NONE;
}

// Sets the global game state by hand before each test and puts it back afterwards. The clocks,
// players, waypoints, message queue and current mode are all globals, so a value a test changes
// beyond what TearDown covers must be restored by that test.
struct botcycle : testing::Test
{
    // Takes part only when a test points currentmodeview at it. Until then the pointer is null and
    // the bots run without a mode view.
    testview view;
    dynent camera;

    void SetUp() override
    {
        resetworld(10);
        setupgameclient();
        gamemode = modewithout(M_LOCAL | M_TEAM);
        ASSERT_NE(gamemode, MODE_NONE);
        // every test starts a fresh cycle: the cycle's clock lies a while back
        realmillis += 10000;
        // Large enough that the backdated times the tests use stay positive: goals start 5000 ms
        // ago and one death lies 10000 ms back.
        gamemillis = 20000;
        thinkturn = 0;
        intermission = false;
        stepcount = 0;
        clientnet.connected = true;
        // Matches the ownerclient of 0 that addbot gives its bots, so they belong to this client.
        player->clientnum = 0;
        aidebug = 0;
        showwaypoints = 0;
        clearqueue();
        resetwaypoints(true);
        seedwaypoints();
        currentmodeview = nullptr;
        // Directly at addbot's default spot and height. The debug drawing tests measure their
        // waypoint radius from here.
        camera.origin[0] = camera.origin[1] = 100;
        camera.origin[2] = 600;
        camerabody = &camera;
    }
    void TearDown() override
    {
        currentmodeview = nullptr;
        // The pointer must leave the fixture's own camera before the fixture is destroyed, or it
        // would dangle into the next test.
        camerabody = localplayer;
        intermission = false;
        aidebug = 0;
        showwaypoints = 0;
        removeallplayers(false);
        clientslots.count = 0;
        clearqueue();
        clientnet.connected = false;
        resetwaypoints(true);
        clearavoidset(botavoid);
        clearentitylist();
        gamemode = 0;
    }

    // Makes a living bot with its own bot record at eye height 600, so its feet are at 600 minus
    // eyelevel. It hangs in the air, but stays there as long as no physics steps are planned.
    static gameplayer *addbot(int cn, float x = 100, float y = 100)
    {
        gameplayer *d = ensureplayer(cn);
        snprintf(d->name, 16, "bot%d", cn);
        d->botkind = 1;
        d->skill = 50;
        d->ownerclient = 0;
        d->lifestate = lifealive;
        d->lifenumber = 1;
        // Equal to lifenumber, which means this life has already been asked for. A test that wants
        // a spawn request raises lifenumber so that the two differ.
        d->spawnrequest = 1;
        d->origin[0] = d->stepposition[0] = x;
        d->origin[1] = d->stepposition[1] = y;
        d->origin[2] = d->stepposition[2] = 600;
        newbotinfo(d);
        return d;
    }
    // Moves the real and the game clock together and runs one bot update. It plans no physics
    // steps, so tests that need bodies to move run their own loop.
    static void frame(int ms = 16)
    {
        realmillis += ms;
        gamemillis += ms;
        botupdate();
    }
    // Starts the goal 5000 ms in the past, so a renewed goal, whose startmillis equals gamemillis,
    // can be told from an untouched one.
    static botgoal goal(int kind, int targetkind, int target)
    {
        return botgoal{kind, gamemillis - 5000, targetkind, target, 0, false};
    }
    // Replaces the whole stack. The last goal given ends on top and is the one the bot acts on;
    // the wait goal belongs at index 0.
    static void stack(gameplayer *d, std::vector<botgoal> goals)
    {
        d->botrecord->goalstack.count = 0;
        for(const botgoal &g : goals)
            dynarrayadd(d->botrecord->goalstack, g);
    }
    // Flattens the queue to each message's code followed by its integers: an actas for bot 4 and a
    // spawn request become {msg_actas, 4, msg_spawnrequest}. Reading leaves the queue as it is, so
    // a second call sees the same messages.
    static std::vector<int> codes()
    {
        std::vector<int> out;
        for(const queuedmessage &m : queuedmessages())
        {
            out.push_back(m.code);
            out.insert(out.end(), m.ints.begin(), m.ints.end());
        }
        return out;
    }
};

// ---- the cycle ------------------------------------------------------------------------------

TEST_F(botcycle, OneBotThinksAFrameInListOrderThenOneFrameWithout)
{
    gameplayer *bots[3] = {addbot(1), addbot(2), addbot(3)};
    // only a think pass runs the wait goal, which forgets the recent nodes
    std::vector<int> thinker;
    // Nine frames cover two full cycles of four, three bots and one empty frame, and the start of
    // a third.
    for(int f = 0; f < 9; f++)
    {
        // The 7 is a marker: a think pass replaces it with -1, so the bot whose marker is gone is
        // the one that thought.
        for(gameplayer *b : bots)
            b->botrecord->recentnodes[0] = 7;
        frame();
        int who = 0, passes = 0;
        for(int k = 0; k < 3; k++)
            if(bots[k]->botrecord->recentnodes[0] == -1)
            {
                who = k + 1;
                passes++;
            }
        EXPECT_LE(passes, 1) << "frame " << f;
        thinker.push_back(who);
        // The time stamp moves for every bot in every frame, also for those without a think pass.
        // The watchdogs measure their time from it.
        for(gameplayer *b : bots)
            EXPECT_EQ(b->botrecord->lastthink, gamemillis);
    }
    EXPECT_EQ(thinker, (std::vector<int>{1, 2, 3, 0, 1, 2, 3, 0, 1}));

    // a human in the list takes no turn
    ensureplayer(9)->lifestate = lifealive;
    // Turn and real clock are both moved on by hand, as in SetUp, so that the next frame begins a
    // new cycle with the first bot.
    thinkturn = 0;
    realmillis += 2000;
    thinker.clear();
    for(int f = 0; f < 4; f++)
    {
        for(gameplayer *b : bots)
            b->botrecord->recentnodes[0] = 7;
        frame();
        int who = 0;
        for(int k = 0; k < 3; k++)
            if(bots[k]->botrecord->recentnodes[0] == -1)
                who = k + 1;
        thinker.push_back(who);
    }
    EXPECT_EQ(thinker, (std::vector<int>{1, 2, 3, 0}));

    // without a bot the turn stays 0
    for(gameplayer *b : bots)
        freebotinfo(b);
    for(int f = 0; f < 3; f++)
    {
        frame(700);
        EXPECT_EQ(thinkturn, 0);
    }
}

TEST_F(botcycle, IntermissionOnlyClearsTheInputs)
{
    gameplayer *a = addbot(1), *b = addbot(2);
    frame();
    // Taken after one normal frame, so the check below compares against a cycle that is already
    // running.
    const int turn = thinkturn;
    for(gameplayer *d : {a, b})
    {
        // Every input gets a value other than its rest value, and the 7 and 123 below are markers
        // that a think pass or a normal bot frame would overwrite.
        d->forwardmove = 1;
        d->sidemove = -1;
        d->jumprequest = d->leftkey = d->rightkey = d->forwardkey = d->backwardkey = true;
        d->attacking = true;
        d->botrecord->recentnodes[0] = 7;
        d->botrecord->lastthink = 123;
    }
    // Outside intermission this bot would be due: life 5 against a request for life 1, and a death
    // 10 seconds ago, far beyond the 500 ms wait.
    a->lifestate = lifedead;
    a->lifenumber = 5;
    a->lastdamagetime = gamemillis - 10000;
    intermission = true;
    for(int f = 0; f < 5; f++)
        frame(400);
    EXPECT_EQ(thinkturn, turn);
    for(gameplayer *d : {a, b})
    {
        EXPECT_EQ(d->forwardmove, 0);
        EXPECT_EQ(d->sidemove, 0);
        EXPECT_FALSE(d->jumprequest || d->leftkey || d->rightkey || d->forwardkey || d->backwardkey);
        EXPECT_EQ(d->botrecord->recentnodes[0], 7);
        EXPECT_EQ(d->botrecord->lastthink, 123);
    }
    // not even the dead one asks to spawn
    EXPECT_TRUE(queuedmessages().empty());
}

TEST_F(botcycle, ADeadBotAsksToSpawnOncePerLifeAfterTheDelays)
{
    gameplayer *d = addbot(4);
    currentmodeview = &view;
    d->lifestate = lifedead;
    d->lifenumber = 2;
    d->lastdamagetime = gamemillis;
    // the mode's delay holds it, then the 500 ms after its death
    view.delay = 3;
    // One second in all, longer than the 500 ms after the death, so only the mode's delay can be
    // what holds the request back.
    for(int f = 0; f < 10; f++)
        frame(100);
    EXPECT_TRUE(queuedmessages().empty());
    view.delay = 0;
    // Death at 300 ms ago plus a frame of 100 gives 400 ms, still too early; the next frame of 150
    // reaches 550 and the request goes out.
    d->lastdamagetime = gamemillis - 300;
    frame(100);
    EXPECT_TRUE(queuedmessages().empty());
    frame(150);
    EXPECT_EQ(codes(), (std::vector<int>{msg_actas, 4, msg_spawnrequest}));
    for(int f = 0; f < 20; f++)
        frame(100);
    EXPECT_EQ(codes(), (std::vector<int>{msg_actas, 4, msg_spawnrequest}));

    // the next life asks again, once; a negative delay does not hold it
    clearqueue();
    // A new life number makes the bot due again, since its last request was for life 2.
    d->lifenumber = 3;
    d->lastdamagetime = gamemillis;
    view.delay = -1;
    frame(400);
    EXPECT_TRUE(queuedmessages().empty());
    for(int f = 0; f < 5; f++)
        frame(200);
    EXPECT_EQ(codes(), (std::vector<int>{msg_actas, 4, msg_spawnrequest}));
    // a dead bot neither runs the mode's check nor keeps its inputs
    EXPECT_EQ(view.checked, 0);
}

TEST_F(botcycle, TheAvoidSetHoldsBodiesTheMapsOwnPointsAndMissilesRebuiltOnceASecond)
{
    gameplayer *d = addbot(1);
    gameplayer *dead = addbot(2, 300, 100);
    dead->lifestate = lifedead;
    const float feet = 600 - d->eyelevel;
    // Two points at the living bot, one at the dead bot, one outside the world at x -50, and one
    // where the missile flies.
    const float p[5][3] = {{100, 100, feet}, {104, 100, feet}, {300, 100, feet}, {-50, 500, feet}, {700, 700, feet}};
    int n[5];
    for(int k = 0; k < 5; k++)
        n[k] = addwaypoint(p[k]);
    missile m;
    m.o = makevec3(700, 700, feet);
    m.gun = GUN_ROCKET;
    dynarrayadd(missiles, m);
    frame();
    // The set was built during the frame, so the missile can go now. Its point stays in the set
    // until the next rebuild.
    missiles.count = 0;
    // One entry for the living bot and one without owner. The dead bot gets none, so its point
    // n[2] is missing from the four indices.
    ASSERT_EQ(botavoid.entries.count, 2);
    EXPECT_EQ(botavoid.entries[0].blocker, d);
    EXPECT_EQ(botavoid.entries[0].indexcount, 2);
    // The origin is at the eyes, so the top of the body is headroom above 600, and one unit is
    // added.
    EXPECT_FLOAT_EQ(botavoid.entries[0].height, 600 + d->headroom + 1);
    // the point outside the world and the missile share the ownerless entry
    EXPECT_EQ(botavoid.entries[1].blocker, nullptr);
    EXPECT_EQ(botavoid.entries[1].indexcount, 2);
    EXPECT_FLOAT_EQ(botavoid.entries[1].height, feet + WAYPOINTRADIUS);
    ASSERT_EQ(botavoid.indices.count, 4);
    // Sorted first because the order of the points within one entry does not matter.
    std::vector<int> mine(botavoid.indices.buf, botavoid.indices.buf + 2);
    std::sort(mine.begin(), mine.end());
    EXPECT_EQ(mine, (std::vector<int>{n[0], n[1]}));
    EXPECT_EQ(botavoid.indices[2], n[3]);
    EXPECT_EQ(botavoid.indices[3], n[4]);

    // within the second nothing changes; after it the moved bot is gone
    d->origin[0] = d->stepposition[0] = 900;
    frame(500);
    EXPECT_EQ(botavoid.entries.count, 2);
    frame(501);
    ASSERT_EQ(botavoid.entries.count, 1);
    EXPECT_EQ(botavoid.entries[0].blocker, nullptr);
    // Only the point outside the world is left: the missile list was emptied earlier and no
    // waypoint lies near x 900.
    EXPECT_EQ(botavoid.indices.count, 1);
}

TEST_F(botcycle, ABotOnAWaypointLineFindsSomewhereToGoAndWalksThere)
{
    classifyleaves(worldleaves());
    resetclipcache();
    clearbodyhash();
    // the physics clock catches up with the test's game time first
    planphysicssteps();
    // With the local player spectating, the bot is the only living player in the run. The player
    // object outlives the test, so it is set alive again at the end.
    player->lifestate = lifespectator;
    const int first = waypointline(50, 950, 50, 500, 512);
    gameplayer *d = addbot(3, 500, 500);
    // Puts the feet, not the eyes, at 512, the height the waypoint line was given.
    d->origin[2] = d->stepposition[2] = 512 + d->eyelevel;
    d->yaw = 0;
    settlewaypoint(d);
    ASSERT_GE(first, 1);
    ASSERT_TRUE(d->lastwaypoint >= 1);
    // ten seconds of game frames, as the game's update runs them
    float farthest = 0;
    bool routed = false, wentsomewhere = false;
    for(int f = 0; f < 625; f++)
    {
        gamemillis += 16;
        realmillis += 16;
        // The steps must be planned before the bots run, because a bot's body moves by the steps
        // planned for the frame. The waypoints are ticked last, after the bodies have moved.
        planphysicssteps();
        botupdate();
        tickwaypoints();
        const float dx = d->origin[0] - 500;
        // Keeps the greatest distance in either direction, so a bot that walks away and comes back
        // still counts as having walked.
        farthest = std::max(farthest, dx < 0 ? -dx : dx);
        routed = routed || d->botrecord->route.count > 1;
        wentsomewhere = wentsomewhere || d->botrecord->goalstack.last().kind != BOTGOAL_WAIT;
        ASSERT_EQ(d->lifestate, lifealive) << "frame " << f;
    }
    EXPECT_TRUE(wentsomewhere);
    EXPECT_TRUE(routed);
    EXPECT_GT(farthest, 64);
    // The watchdogs' last resort is asking for the bot's death; a bot that walks its routes must
    // never get that far.
    EXPECT_TRUE(queuedwithcode(msg_suicide).empty());
    player->lifestate = lifealive;
}

// A jump pad dropped under a walking bot launches it along its way; in the
// air the bot lets the launch carry it instead of walking on.
TEST_F(botcycle, ABotLaunchedByAJumpPadFliesTheLaunchWithoutSteering)
{
    classifyleaves(worldleaves());
    resetclipcache();
    clearbodyhash();
    planphysicssteps();
    player->lifestate = lifespectator;
    waypointline(50, 950, 50, 500, 512);
    gameplayer *d = addbot(3, 500, 500);
    d->origin[2] = d->stepposition[2] = 512 + d->eyelevel;
    settlewaypoint(d);
    const auto step = [&] {
        gamemillis += 16;
        realmillis += 16;
        planphysicssteps();
        botupdate();
        tickwaypoints();
    };
    int f = 0;
    // Waits at most ten seconds for a moment when the bot walks on the ground with a route.
    // Placing the pad earlier would leave no walking to be suspended by the launch.
    while(f < 625 && !(d->forwardmove && d->airtime == 0 && d->botrecord->route.count > 1))
        step(), f++;
    ASSERT_LT(f, 625) << "the bot never walked a route";
    // the pad pushes along the bot's heading (yaw 90, towards -x), a little
    // upwards: the launch's own yaw, -180..180, then matches the bot's
    d->yaw = d->botrecord->desiredyaw = 90;
    // Placed at the height of the feet, directly under the bot, so that the next steps touch it.
    placegameentity(ENT_JUMPPAD, d->origin[0], d->origin[1], d->origin[2] - d->eyelevel, 8, 0, -100);
    for(f = 0; f < 10 && d->lastpickuptype != ENT_JUMPPAD; f++)
        step();
    ASSERT_EQ(d->lastpickuptype, ENT_JUMPPAD);
    for(int k = 0; k < 5; k++)
    {
        step();
        // The zero inputs below prove something only while the bot is really in the air, so
        // landing early ends the test.
        ASSERT_EQ(d->motionstate, motionfall) << "frame " << k;
        EXPECT_EQ(d->forwardmove, 0) << "frame " << k;
        EXPECT_EQ(d->sidemove, 0) << "frame " << k;
    }
    player->lifestate = lifealive;
}

// ---- the watchdogs ----------------------------------------------------------------------------

TEST_F(botcycle, ABlockedBotAvoidsItsNextNodesThenStartsOverThenKillsItself)
{
    // The watchdog is called directly, without movement, so the blocked time is exactly what the
    // loop adds. A strike falls each time it passes another full second: strikes 1 to 3 avoid the
    // next node, 4 and 5 start over, and 6 asks for the bot's death.
    gameplayer *d = addbot(5);
    botinfo *b = d->botrecord;
    const float p[3][3] = {{100, 100, 520}, {200, 100, 520}, {300, 100, 520}};
    int nodes[3];
    for(int k = 0; k < 3; k++)
        nodes[k] = addwaypoint(p[k]);
    stack(d, {goal(BOTGOAL_WAIT, BOTTARGET_NONE, -1), goal(BOTGOAL_DEFEND, BOTTARGET_NODE, nodes[0])});
    d->obstructed = true;
    b->lastmoved = 0;
    struct
    {
        // Blocked time at the end of the row and the index into nodes of the next node. The limit
        // must be passed, not reached: the row at 2000 still shows one strike, the one at 2100
        // shows two.
        int untilms, nextnode;
        // The expected front of the recent nodes, newest first; -1 marks an unused place.
        std::vector<int> recent;
        int goals;
    } steps[] = {{900, 0, {-1}, 2},
                 {1100, 0, {nodes[0], -1}, 2},
                 {2000, 1, {nodes[0], -1}, 2},
                 {2100, 1, {nodes[1], nodes[0], -1}, 2},
                 {3100, 2, {nodes[2], nodes[1], nodes[0], -1}, 2},
                 {4000, 2, {nodes[2], nodes[1], nodes[0], -1}, 2},
                 {4100, 2, {nodes[2], nodes[1], nodes[0], -1}, 1},
                 {5000, 2, {nodes[2], nodes[1], nodes[0], -1}, 2},
                 {5100, 2, {nodes[2], nodes[1], nodes[0], -1}, 1}};
    int elapsed = 0;
    for(const auto &s : steps)
    {
        // Both are set alike, so that going to another node between rows is not taken for a change
        // of node.
        b->nextnode = b->watchednode = nodes[s.nextnode];
        // a new goal and route each step shows when the plans are reset
        if(b->goalstack.count == 1)
            dynarrayadd(b->goalstack, goal(BOTGOAL_DEFEND, BOTTARGET_NODE, nodes[0]));
        dynarrayadd(b->route, int32_t(nodes[0]));
        // Set again in each row, so that the row in which a reset clears them stands out.
        b->standstill = b->padlaunched = true;
        b->pendingwipe = true;
        while(elapsed < s.untilms)
        {
            // The watchdogs count the time since lastthink. Stamping it before the clock moves
            // makes each call worth exactly 100 ms.
            b->lastthink = gamemillis;
            gamemillis += 100;
            elapsed += 100;
            botcheckstuck(d);
        }
        for(size_t k = 0; k < s.recent.size(); k++)
            EXPECT_EQ(b->recentnodes[k], s.recent[k]) << s.untilms << " ms, entry " << k;
        EXPECT_EQ(b->goalstack.count, s.goals) << s.untilms;
        EXPECT_EQ(b->goalstack.last().kind, s.goals == 1 ? BOTGOAL_WAIT : BOTGOAL_DEFEND) << s.untilms;
        const bool reset = s.goals == 1;
        // The first three strikes drop the route as well, since it leads through the node now
        // avoided, but they leave the goals and the pending wipe alone.
        EXPECT_EQ(b->route.empty(), reset || s.untilms == 1100 || s.untilms == 2100 || s.untilms == 3100) << s.untilms;
        EXPECT_EQ(b->pendingwipe, !reset) << s.untilms;
        // only the second reset frees a launched or standing bot
        EXPECT_EQ(b->standstill, s.untilms != 5100) << s.untilms;
        EXPECT_TRUE(queuedwithcode(msg_suicide).empty()) << s.untilms;
    }
    while(elapsed < 6100)
    {
        b->lastthink = gamemillis;
        gamemillis += 100;
        elapsed += 100;
        botcheckstuck(d);
    }
    EXPECT_EQ(codes(), (std::vector<int>{msg_actas, 5, msg_suicide}));
    // a free body resets the blocked watchdog
    d->obstructed = false;
    botcheckstuck(d);
    EXPECT_EQ(b->blockedtime, 0);
    EXPECT_EQ(b->blockedstrikes, 0);
}

TEST_F(botcycle, ANodeThatDoesNotChangeAndAMissingRouteEscalateToo)
{
    gameplayer *d = addbot(6);
    botinfo *b = d->botrecord;
    const float p[3] = {100, 100, 520};
    const int node = addwaypoint(p);
    // the node watchdog: the same next node for just over a second
    b->nextnode = node;
    b->watchednode = -1;
    // Twelve calls leave room for the first, in which the node changes from -1, and still pass one
    // second but not two, so exactly one strike falls.
    for(int f = 0; f < 12; f++)
    {
        b->lastthink = gamemillis;
        gamemillis += 100;
        botcheckstuck(d);
    }
    EXPECT_EQ(b->nodestrikes, 1);
    EXPECT_EQ(b->recentnodes[0], node);
    // With no next node there is nothing to wait for, so strikes, time and the watched node all go
    // back to their start values.
    b->nextnode = -1;
    botcheckstuck(d);
    EXPECT_EQ(b->nodestrikes, 0);
    EXPECT_EQ(b->nodewaittime, 0);
    EXPECT_EQ(b->watchednode, -1);

    // the route watchdog counts from the last time the bot had a route
    struct
    {
        // The age of lastmoved, then what must follow. This watchdog has no stage of avoided
        // nodes: passing 1000 and 2000 ms drops the goals, passing 3000 asks for the bot's death.
        // The row at 1500 shows that a strike acts only once.
        int since, strikes, goals;
        bool killed;
    } rows[] = {{500, 0, 2, false}, {1001, 1, 1, false}, {1500, 1, 2, false}, {2001, 2, 1, false}, {3001, 3, 2, true}};
    for(const auto &r : rows)
    {
        // a changing next node keeps the node watchdog quiet
        b->nextnode = b->nextnode == node ? -1 : node;
        if(b->goalstack.count == 1)
            dynarrayadd(b->goalstack, goal(BOTGOAL_PURSUE, BOTTARGET_PLAYER, 1));
        b->lastmoved = gamemillis - r.since;
        // No time has passed for the other two watchdogs, so only the age of lastmoved can cause a
        // strike.
        b->lastthink = gamemillis;
        botcheckstuck(d);
        EXPECT_EQ(b->idlestrikes, r.strikes) << r.since;
        EXPECT_EQ(b->goalstack.count, r.goals) << r.since;
        EXPECT_EQ(!queuedwithcode(msg_suicide).empty(), r.killed) << r.since;
    }
}

TEST_F(botcycle, AGuardingBotRunsNoWatchdogAWaitingOneOnlyTheNodeWatchdog)
{
    gameplayer *d = addbot(7);
    botinfo *b = d->botrecord;
    stack(d, {goal(BOTGOAL_WAIT, BOTTARGET_NONE, -1), goal(BOTGOAL_DEFEND, BOTTARGET_NODE, 1)});
    currentmodeview = &view;
    // Both nonzero idle values count as guarding. The zero comes last and shows that the same 500
    // ms are counted once the bot is free to move.
    for(int idle : {1, 2, 0})
    {
        b->goalstack.last().idle = idle;
        b->blockedtime = 0;
        d->obstructed = true;
        b->lastthink = gamemillis - 500;
        botmoveframe(d, &b->goalstack.last());
        EXPECT_EQ(b->blockedtime, idle ? 0 : 500) << idle;
    }
    // One check for each of the three calls, so a guarding bot still runs the mode's check.
    EXPECT_EQ(view.checked, 3);
    // a wait goal on top stands still: no fight, no inputs, and only the
    // node watchdog counts the standing
    stack(d, {goal(BOTGOAL_WAIT, BOTTARGET_NONE, -1)});
    d->forwardmove = 1;
    d->attacking = true;
    b->blockedtime = 0;
    b->nodewaittime = 0;
    // The node must already be the watched one; a change of node would start the count over and
    // not add the 500 ms.
    b->watchednode = b->nextnode;
    b->lastthink = gamemillis - 500;
    botmoveframe(d, &b->goalstack.last());
    EXPECT_EQ(b->blockedtime, 0);
    EXPECT_EQ(b->nodewaittime, 500);
    EXPECT_EQ(d->forwardmove, 0);
    EXPECT_FALSE(d->attacking);
    // one that falls while it waits is not standing still
    simulatedmillis = gamemillis - 100;
    // The simulation lies 100 ms behind the game time, so this plans steps for the bot to fall in.
    // Before, no steps were planned and it hung still.
    planphysicssteps();
    b->lastthink = gamemillis - 500;
    botmoveframe(d, &b->goalstack.last());
    EXPECT_LT(d->origin[2], 600.0f);
    EXPECT_EQ(b->nodewaittime, 0);
    // The planned steps are global, so they are dropped for whatever runs next.
    stepcount = 0;
}

// ---- goals whose target is gone ---------------------------------------------------------------

TEST_F(botcycle, AGoalWhoseTargetIsGoneIsDroppedAndTheOneBelowRenewed)
{
    gameplayer *d = addbot(8);
    gameplayer *gone = addbot(9);
    // Client 9 exists but is dead, while 77 was never added. Goals on either must be dropped.
    gone->lifestate = lifedead;
    botinfo *b = d->botrecord;
    const float p[3] = {100, 100, 520};
    const int node = addwaypoint(p);
    liveentity *item = allocentity();
    item->o[0] = item->o[1] = 150;
    item->o[2] = 520;
    item->type = FIRSTITEM;
    // The item is in the list but not there to pick up, so a valid entity index alone does not
    // keep a goal.
    item->spawned = 0;
    dynarrayadd(gameentities(), item);
    const int itemindex = gameentities().count - 1;
    struct
    {
        // Every row must be dropped in a single think pass. The rows mix indices out of range,
        // players dead or unknown, the bot itself, pairs of kind and target that do not go
        // together, and kinds that do not exist. The affinity rows fail because no mode view is
        // set here.
        int kind, targetkind, target;
    } cases[] = {{BOTGOAL_DEFEND, BOTTARGET_NODE, 0},
                 {BOTGOAL_DEFEND, BOTTARGET_NODE, node + 1000},
                 {BOTGOAL_DEFEND, BOTTARGET_PLAYER, 77},
                 {BOTGOAL_DEFEND, BOTTARGET_PLAYER, 9},
                 {BOTGOAL_DEFEND, BOTTARGET_PLAYER, -1},
                 {BOTGOAL_DEFEND, BOTTARGET_ENTITY, -1},
                 {BOTGOAL_DEFEND, BOTTARGET_ENTITY, 5000},
                 {BOTGOAL_DEFEND, BOTTARGET_AFFINITY, 0},
                 {BOTGOAL_PURSUE, BOTTARGET_PLAYER, 77},
                 {BOTGOAL_PURSUE, BOTTARGET_PLAYER, 9},
                 {BOTGOAL_PURSUE, BOTTARGET_NODE, -5},
                 {BOTGOAL_PURSUE, BOTTARGET_ENTITY, itemindex},
                 {BOTGOAL_PURSUE, BOTTARGET_AFFINITY, 0},
                 {BOTGOAL_INTEREST, BOTTARGET_NODE, 70000},
                 {BOTGOAL_INTEREST, BOTTARGET_NODE, node},
                 {BOTGOAL_INTEREST, BOTTARGET_ENTITY, itemindex},
                 {BOTGOAL_INTEREST, BOTTARGET_ENTITY, itemindex + 1},
                 {BOTGOAL_INTEREST, BOTTARGET_PLAYER, 8},
                 {9, BOTTARGET_NODE, node},
                 {-3, BOTTARGET_NONE, 0}};
    // the interest node lies under the bot: it was reached
    d->origin[0] = 100;
    d->origin[1] = 100;
    d->origin[2] = d->stepposition[2] = 520 + d->eyelevel;
    for(const auto &c : cases)
    {
        stack(d, {goal(BOTGOAL_WAIT, BOTTARGET_NONE, -1), goal(c.kind, c.targetkind, c.target)});
        // Set so that the renewal shows: the goal below must come out with a new start time and
        // without this flag.
        b->goalstack[0].wandering = true;
        botthink(d, true);
        ASSERT_EQ(b->goalstack.count, 1) << c.kind << " " << c.targetkind << " " << c.target;
        EXPECT_EQ(b->goalstack[0].kind, BOTGOAL_WAIT);
        EXPECT_EQ(b->goalstack[0].startmillis, gamemillis) << c.kind << " " << c.targetkind << " " << c.target;
        EXPECT_FALSE(b->goalstack[0].wandering);
    }

    // the entry below is renewed and runs at once; a goal the mode follows stays
    currentmodeview = &view;
    // The mode now follows affinity goals, so the same kind of goal that was dropped above stays
    // and only the one for player 77 goes.
    view.pursues = true;
    stack(d, {goal(BOTGOAL_WAIT, BOTTARGET_NONE, -1), goal(BOTGOAL_PURSUE, BOTTARGET_AFFINITY, 0),
              goal(BOTGOAL_PURSUE, BOTTARGET_PLAYER, 77)});
    b->goalstack[1].wandering = true;
    b->goalstack[1].idle = 1;
    botthink(d, true);
    ASSERT_EQ(b->goalstack.count, 2);
    EXPECT_EQ(b->goalstack[1].targetkind, BOTTARGET_AFFINITY);
    EXPECT_EQ(b->goalstack[1].startmillis, gamemillis);
    EXPECT_FALSE(b->goalstack[1].wandering);
    EXPECT_EQ(b->goalstack[1].idle, 0);
    // Only the goal that comes to the top is renewed; the wait goal further down keeps its old
    // start.
    EXPECT_EQ(b->goalstack[0].startmillis, gamemillis - 5000);

    // a stack without a wait goal at the bottom gets a fresh one
    stack(d, {goal(BOTGOAL_DEFEND, BOTTARGET_PLAYER, 77)});
    botthink(d, true);
    ASSERT_EQ(b->goalstack.count, 1);
    EXPECT_EQ(b->goalstack[0].kind, BOTGOAL_WAIT);
    EXPECT_EQ(b->goalstack[0].startmillis, gamemillis);

    // the base wait goal is never dropped, and goals only change on a think pass
    stack(d, {goal(BOTGOAL_WAIT, BOTTARGET_NONE, -1)});
    for(int f = 0; f < 3; f++)
        botthink(d, true);
    ASSERT_EQ(b->goalstack.count, 1);
    // The old start time shows that the goal was kept, and not dropped and replaced by an equal
    // one.
    EXPECT_EQ(b->goalstack[0].startmillis, gamemillis - 5000);
    stack(d, {goal(BOTGOAL_WAIT, BOTTARGET_NONE, -1), goal(BOTGOAL_DEFEND, BOTTARGET_PLAYER, 77)});
    botthink(d, false);
    EXPECT_EQ(b->goalstack.count, 2);
    // a wipe the mode asked for happens at the end of the bot's update
    b->pendingwipe = true;
    dynarrayadd(b->route, int32_t(node));
    // Not a think pass, so the wipe depends on the flag alone. It empties the route, leaves one
    // goal and clears the flag.
    botthink(d, false);
    EXPECT_EQ(b->goalstack.count, 1);
    EXPECT_TRUE(b->route.empty());
    EXPECT_FALSE(b->pendingwipe);
}

// ---- debug drawing ----------------------------------------------------------------------------

struct botdebug : botcycle
{
    void SetUp() override
    {
        // The base comes first, since it builds the world, the players' state and the camera that
        // the drawing needs.
        botcycle::SetUp();
        bodiesdrawn = false;
        shadowmapping = false;
        emissionframe = true;
        runscripttext("maxparticles 4000; fewparticles 100; particletext 1; maxparticletextdistance 1000");
        setupparticles();
        resetparticles();
    }
    void TearDown() override
    {
        resetparticles();
        emissionframe = false;
        // The tests change this setting and the base fixture does not know of it, so it is put
        // back here.
        showwaypointsradius = 200;
        botcycle::TearDown();
    }
    // Counts by index in the renderer list. The tests use 20 for texts, 8 for route and link
    // tapes, 9 for point tapes and 13 for splashes.
    static int count(int kind) { return particlerenderers[kind]->count(); }
    static std::vector<std::string> texts()
    {
        std::vector<std::string> out;
        // The cast holds only while entry 20 is a list renderer; reordering the renderers breaks
        // this along with the counts.
        for(listparticle *p = static_cast<listparticlerenderer *>(particlerenderers[20])->list; p; p = p->next)
            out.push_back(p->text);
        return out;
    }
};

TEST_F(botdebug, EachLevelSpawnsItsTextsAndTapes)
{
    const float p[4][3] = {{100, 100, 520}, {140, 100, 520}, {180, 100, 520}, {220, 100, 520}};
    int n[4];
    for(int k = 0; k < 4; k++)
        n[k] = addwaypoint(p[k]);
    // Three links in a ring. The fourth point stays without one and appears only as a recent node.
    linkwaypoint(n[0], n[1]);
    linkwaypoint(n[1], n[2]);
    linkwaypoint(n[2], n[0]);
    gameplayer *a = addbot(1), *b = addbot(2, 140, 100);
    // a dead bot counts among the bots but draws nothing
    addbot(3)->lifestate = lifedead;
    for(gameplayer *d : {a, b})
    {
        botinfo *r = d->botrecord;
        stack(d, {goal(BOTGOAL_WAIT, BOTTARGET_NONE, -1), goal(BOTGOAL_DEFEND, BOTTARGET_NODE, n[1])});
        // Routes are stored backwards: the destination n[2] comes first and the node the bot is at
        // comes last. Three nodes make two segments.
        for(int k : {n[2], n[1], n[0]})
            dynarrayadd(r->route, int32_t(k));
        r->favouritegun = 3;
        r->movepoint[0] = 120;
        r->movepoint[1] = 100;
        r->movepoint[2] = 520;
        r->nextnode = n[1];
        d->lastwaypoint = n[0];
        r->recentnodes[0] = n[2];
        r->recentnodes[1] = n[3];
    }
    // Only bot 1 has an enemy, so the texts are uneven: four lines for each bot plus one for the
    // enemy make nine.
    a->botrecord->enemy = 2;
    b->botrecord->enemy = -1;
    clearavoidset(botavoid);
    // A radius of 50 around the first point takes in the second, 40 away, but not the third, 80
    // away, hence two indices.
    addavoidradius(botavoid, nullptr, 600, p[0], 50);
    ASSERT_EQ(botavoid.indices.count, 2);

    struct
    {
        int aidebug, showwaypoints, radius;
        // Totals over both living bots. At level 5 each bot has five marked points, which gives
        // 10; at level 6 the four route segments and three links share one renderer and give 7.
        int texts, routetapes, pointtapes, splashes;
    } levels[] = {{0, 0, 0, 0, 0, 0, 0},
                  {1, 0, 0, 0, 0, 0, 0},
                  {2, 0, 0, 2, 0, 0, 0},
                  // node line, two goals, gun, enemy (bot a only)
                  {3, 0, 0, 9, 0, 0, 0},
                  // two route segments a bot, two particles per avoided point
                  {4, 0, 0, 9, 4, 0, 4},
                  // move point, next node, last waypoint and two recent nodes
                  {5, 0, 0, 9, 4, 10, 4},
                  // and the three links
                  {6, 0, 0, 9, 7, 10, 4},
                  {0, 1, 0, 0, 3, 0, 0},
                  // near the camera only: the links of the first two points
                  {0, 1, 100, 0, 2, 0, 0},
                  {0, 1, 50, 0, 0, 0, 0}};
    for(const auto &l : levels)
    {
        // Without this the particles of one row would be added to the counts of the next.
        resetparticles();
        aidebug = l.aidebug;
        showwaypoints = l.showwaypoints;
        // The radius is measured from the camera, 80 above the points: the first is 80 away, the
        // second about 89 and the third about 113. So 100 draws two links and 50 none, while 0
        // sets no limit.
        showwaypointsradius = l.radius;
        botdebugdraw();
        EXPECT_EQ(count(20), l.texts) << l.aidebug << " " << l.showwaypoints << " " << l.radius;
        EXPECT_EQ(count(8), l.routetapes) << l.aidebug << " " << l.showwaypoints << " " << l.radius;
        EXPECT_EQ(count(9), l.pointtapes) << l.aidebug << " " << l.showwaypoints << " " << l.radius;
        EXPECT_EQ(count(13), l.splashes) << l.aidebug << " " << l.showwaypoints << " " << l.radius;
    }

    // the lines' words
    resetparticles();
    aidebug = 2;
    botdebugdraw();
    // The 5000 ms come from goal(), which backdates the start; no frame runs here, so the age
    // stays exact.
    const std::string top = "\fgdefend (5000 ms) node:" + std::to_string(n[1]);
    EXPECT_EQ(texts(), (std::vector<std::string>{top, top}));
    resetparticles();
    aidebug = 3;
    botdebugdraw();
    std::vector<std::string> words = texts();
    // The bot's own waypoint, then the route's destination, which is its first entry, and the
    // number of nodes in it.
    const std::string route = "node: " + std::to_string(n[0]) + " route: " + std::to_string(n[2]) + " (3)";
    for(const std::string &w : {route, top, std::string("\fywait (5000 ms) none:-1"), std::string(weapontable[3].name), std::string(playerlabel(b))})
        EXPECT_NE(std::find(words.begin(), words.end(), w), words.end()) << w;

    // indices past the list draw nothing
    for(gameplayer *d : {a, b})
    {
        // Goes to the end of the route, so it would add a third segment if its index were not
        // checked.
        dynarrayadd(d->botrecord->route, int32_t(60000));
        d->botrecord->nextnode = 60000;
        d->lastwaypoint = -7;
        d->botrecord->favouritegun = 12;
        d->botrecord->goalstack.last().kind = 40;
    }
    dynarrayadd(botavoid.indices, int32_t(60000));
    resetparticles();
    aidebug = 6;
    showwaypointsradius = 0;
    botdebugdraw();
    // The same as at level 6 above: four valid segments and three links, with nothing for the bad
    // node.
    EXPECT_EQ(count(8), 7);
    // Next node and last waypoint drop out, which leaves the move point and two recent nodes for
    // each bot.
    EXPECT_EQ(count(9), 6);
    // Nine lines less the two gun names. A goal of unknown kind still gets its line.
    EXPECT_EQ(count(20), 7);
}

} // namespace

// Three bots of one team stand in a pit carved into a map without waypoints:
// they find nowhere to go and stand on their wait goals. Standing still,
// each starts over after 4 and 5 seconds and asks the server to end its
// life after 6 (375 frames of 16 ms), so the server spawns it anew.
TEST_F(botcycle, IdleBotsInAPitAskToStartAgainWithinABoundOfFrames)
{
    // Empties four cells of 64, a pit 128 wide with its floor at 448 and its rim at 512.
    for(int x = 384; x < 512; x += 64)
        for(int y = 384; y < 512; y += 64)
            emptycube(cellat(x, y, 448, 64));
    classifyleaves(worldleaves());
    resetclipcache();
    clearbodyhash();
    // The simulation starts level with the game time, so the first frame has no backlog of steps
    // to run.
    simulatedmillis = gamemillis;
    mapstarttime = 1;
    // A mode with teams, unlike the one SetUp picks, so that bots sharing a team do not fight each
    // other.
    gamemode = 2;
    // Not seeded again afterwards, so the bots have no node to go to.
    resetwaypoints(true);
    player->lifestate = lifespectator;
    const float spots[3][2] = {{410, 410}, {470, 470}, {410, 480}};
    std::vector<gameplayer *> bots;
    for(int k = 0; k < 3; k++)
    {
        gameplayer *d = addbot(10 + k, spots[k][0], spots[k][1]);
        d->origin[2] = d->stepposition[2] = 448 + d->eyelevel;
        // A waiting bot that falls is not counted as standing still, so the bots start on the
        // floor.
        d->motionstate = motionfloor;
        copytext(d->team, "good");
        bots.push_back(d);
    }
    // the frames' sending would take the queue away before it is read
    clientnet.lastupdate = realmillis + 1000000;
    // The first frame in which each bot asked; -1 means not yet, and fails the lower bound at the
    // end.
    std::vector<int> askedat(bots.size(), -1);
    int resets = 0;
    for(int f = 0; f < 400; f++)
    {
        gamemillis += 16;
        realmillis += 16;
        framemillis = 16;
        // Runs the game's whole update and not only the bots' part, so the steps and the order of
        // the frame are the real ones.
        updategame();
        // Adds one for each frame a bot spends at strike 4 or 5, the stage in which it starts
        // over, so the sum is not the number of resets.
        for(gameplayer *d : bots)
            resets += d->botrecord->nodestrikes == 4 || d->botrecord->nodestrikes == 5;
        // The death request does not name its bot. It belongs to the bot in the last actas before
        // it, so the queue has to be read in order.
        int actas = -1;
        for(const queuedmessage &m : queuedmessages())
        {
            if(m.code == msg_actas)
                actas = m.ints[0];
            for(size_t k = 0; k < bots.size(); k++)
                if(m.code == msg_suicide && actas == bots[k]->clientnum && askedat[k] < 0)
                    askedat[k] = f;
        }
        // Cleared in every frame, so a request counts for the frame in which it was sent.
        clearqueue();
    }
    for(size_t k = 0; k < bots.size(); k++)
    {
        SCOPED_TRACE(k);
        // 6000 ms are 375 frames of 16 ms; five frames of slack make the earliest allowed frame
        // 370.
        EXPECT_GE(askedat[k], 6000 / 16 - 5);
        EXPECT_LT(askedat[k], 400);
        EXPECT_LT(bots[k]->origin[2], 512.0f) << "still in the pit";
    }
    EXPECT_GT(resets, 0) << "they started over first";
    player->lifestate = lifealive;
    clientnet.lastupdate = 0;
}
