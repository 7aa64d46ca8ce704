// The game update: the dead (bots of this client included) are stepped once per frame and a new life or leaving frees the ragdoll; the frame's order; remote players glide over their smoothing.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/model/ragdoll.h"
#include "engine/model/skelmodel.h"
#include "engine/physics/bodycollide.h"
#include "engine/physics/physics.h"
#include "engine/physics/raycast.h"
#include "engine/world/entities.h"
#include "game/bots/botrecords.h"
#include "game/bots/waypoints.h"
#include "game/clientnet.h"
#include "game/entitytypes.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/playerdraw.h"
#include "game/playertable.h"
#include "game/positions.h"
#include "game/rules/protocol.h"
#include "tests/support/floorgame.h"
#include "tests/support/outqueue.h"
#include "tests/support/placedentity.h"
#include "tests/support/worldgen.h"

namespace
{

// Players in a world whose floor lies at z 512, and a one-vertex ragdoll
// definition on a private skeleton.
struct gameupdate : testing::Test
{
    skeletalmeshgroup group;
    void SetUp() override
    {
        resetworld(10);
        classifyleaves(worldleaves());
        setupgameclient();
        gamemillis = 100000;
        mapstarttime = 1;
        shareskeleton(&group, nullptr);
        group.skel->bones = new bonerecord[1];
        group.skel->numbones = 1;
        group.skel->ragdoll = new ragdollskeleton;
        ragdollvertex v = {{0, 0, 0}, 1, 0};
        dynarrayadd(group.skel->ragdoll->verts, v);
        prepareskeleton(group.skel);
        for(int cn = 1; cn <= 2; cn++)
            ensureplayer(cn)->lifenumber = 1;
    }
    void TearDown() override
    {
        for(gameplayer *d : clientslots)
            if(d)
                freebotinfo(d);
        clearcorpses();
        removeallplayers(false);
        clientslots.count = 0;
        freeragdoll(player);
        player->lifestate = lifealive;
        gamemillis = 0;
        framemillis = 0;
    }
    ragdollstate *ragdollfor(gameplayer *d)
    {
        d->ragdoll = new ragdollstate;
        initragdoll(d->ragdoll, group.skel->ragdoll, 1);
        d->ragdoll->verts[0].pos = makevec3(500, 500, 700);
        startragdoll(d->ragdoll, d);
        return d->ragdoll;
    }
};

TEST_F(gameupdate, TheDeadAreSteppedOncePerFrame)
{
    gameplayer *dead = clientslots[1], *alive = clientslots[2];
    dead->lifestate = lifedead;
    player->lifestate = lifedead;
    alive->lifestate = lifealive;
    ragdollstate *a = ragdollfor(dead), *b = ragdollfor(player), *c = ragdollfor(alive);
    gamemillis += 40;
    framemillis = 40;
    updategame();
    EXPECT_EQ(a->lastmove, gamemillis);
    EXPECT_EQ(b->lastmove, gamemillis) << "the local player's body too";
    EXPECT_EQ(c->lastmove, gamemillis - 40) << "the living are not stepped";
    // in the air the body falls
    EXPECT_LT(b->verts[0].pos.z, 700);
}

// A dead bot this client runs is stepped by its own frame: its eye eases
// toward the ragdoll as far as a dead human's does in the same frame.
TEST_F(gameupdate, ADeadBotIsSteppedOnceToo)
{
    gameplayer *human = clientslots[1], *bot = clientslots[2];
    human->lifestate = bot->lifestate = lifedead;
    ASSERT_NE(newbotinfo(bot), nullptr);
    ragdollstate *a = ragdollfor(human), *b = ragdollfor(bot);
    for(int k = 0; k < 3; k++)
        human->origin[k] = bot->origin[k] = 480;
    gamemillis += 40;
    framemillis = 40;
    updategame();
    EXPECT_EQ(a->lastmove, gamemillis);
    EXPECT_EQ(b->lastmove, gamemillis);
    for(int k = 0; k < 3; k++)
        EXPECT_FLOAT_EQ(bot->origin[k], human->origin[k]) << "axis " << k;
    EXPECT_NE(bot->origin[2], 480.0f) << "the eye moved";
}

TEST_F(gameupdate, ANewLifeOrLeavingFreesTheRagdoll)
{
    gameplayer *d = clientslots[1];
    d->lifestate = lifedead;
    ragdollfor(d);
    resetplayerlife(d);
    EXPECT_EQ(d->ragdoll, nullptr);
    // a player leaving takes its ragdoll along (the leak check sees the rest)
    ragdollfor(d);
    removeplayer(1, false);
    EXPECT_EQ(clientslots[1], nullptr);
}

// ---- the frame's order and the remote players ------------------------------------------------

const float FLOOR = 512;

// The local player on the floor of the half-solid world in a multiplayer
// game, connected as client 0; the physics clock starts at the test's.
struct gameframe : testing::Test
{
    void SetUp() override
    {
        startfloorgame();
        // nothing leaves the queue during the test's frames
        clientnet.lastupdate = realmillis + 1000000;
        resetwaypoints(true);
    }
    void TearDown() override
    {
        for(gameplayer *d : players)
            freebotinfo(d);
        removeallplayers(false);
        clientslots.count = 0;
        clearentitylist();
        resetwaypoints(true);
        dropwaypoints = 0;
        player->clientnum = -1;
        player->lastwaypoint = -1;
        clientnet.outqueue.count = 0;
        clientnet.connected = false;
        clientnet.lastupdate = 0;
        gamemillis = realmillis = framemillis = simulatedmillis = 0;
    }
    static void frame(int ms)
    {
        gamemillis += ms;
        realmillis += ms;
        framemillis = ms;
        updategame();
    }
};

// Everything but the local player acts on the state the frame began with:
// the waypoints are dropped where the walking player stood, and of a bot
// and the local player reaching one item in the same frame the bot asks
// for it first.
TEST_F(gameframe, TheWaypointsAndTheBotsGoBeforeTheLocalPlayerMoves)
{
    dropwaypoints = 1;
    player->lastwaypoint = -1;
    player->velocity[0] = 200;
    frame(16);
    ASSERT_GT(player->origin[0], 301.0f) << "it walked";
    ASSERT_GE(player->lastwaypoint, 1);
    EXPECT_FLOAT_EQ(waypoints[player->lastwaypoint].position[0], 300) << "dropped at the frame's start";
    dropwaypoints = 0;

    const int item = placegameentity(ENT_SHELLS, 500, 500, FLOOR);
    gameentities()[item]->spawned = 1;
    standonfloor(player, 495, 500);
    gameplayer *bot = ensureplayer(2);
    bot->botkind = 1;
    bot->skill = 50;
    bot->ownerclient = 0;
    bot->lifenumber = 1;
    bot->lifestate = lifealive;
    standonfloor(bot, 505, 500);
    ASSERT_NE(newbotinfo(bot), nullptr);
    clientnet.outqueue.count = 0;
    frame(16);
    std::vector<int> askers;
    int actas = -1;
    for(const queuedmessage &m : queuedmessages())
    {
        if(m.code == msg_actas)
            actas = m.ints[0];
        else if(m.code == msg_itempickup && m.ints[0] == item)
            askers.push_back(actas);
    }
    EXPECT_EQ(askers, std::vector<int>{bot->clientnum});
    EXPECT_FALSE(gameentities()[item]->spawned);
}

// A remote player's short jump, read from the server's position packets,
// glides over smoothmove (75) ms in the frames that follow: position and
// view move from the old toward the received values and arrive there; the
// view turns the short way across north.
TEST_F(gameframe, ARemotePlayerGlidesOverItsSmoothingInTheFrames)
{
    smoothmove = 75;
    smoothdist = 32;
    gameplayer *other = ensureplayer(1);
    other->lifenumber = 1;
    other->lifestate = lifealive;
    auto feed = [](float x, float yaw) {
        positionsource s;
        s.clientnum = 1;
        s.lifesequence = 1;
        s.origin[0] = x;
        s.origin[1] = 500;
        s.origin[2] = FLOOR + 14;
        s.eyelevel = 14;
        s.yaw = yaw;
        s.motionstate = motionfloor;
        dynarray<uint8_t> d;
        packposition(s, d);
        bytebuffer b = makebufferview(d.buf, d.count);
        readpositions(b);
        dynarrayfree(d);
    };
    feed(200, 350);
    ASSERT_FLOAT_EQ(other->origin[0], 200) << "the first position is taken as it is";
    feed(220, 10);
    const int32_t start = other->blendstart;
    ASSERT_EQ(start, gamemillis);
    ASSERT_FLOAT_EQ(other->origin[0], 200);
    struct
    {
        int at;
        float x, yaw;
    } rows[] = {{15, 204, 354}, {30, 208, 358}, {45, 212, 2}, {60, 216, 6}, {75, 220, 10}, {90, 220, 10}};
    for(const auto &r : rows)
    {
        frame(start + r.at - gamemillis);
        EXPECT_NEAR(other->origin[0], r.x, 0.01f) << r.at << " ms";
        EXPECT_NEAR(other->origin[1], 500, 0.01f) << r.at << " ms";
        EXPECT_NEAR(other->yaw, r.yaw, 0.01f) << r.at << " ms";
        EXPECT_EQ(other->lifestate, lifealive);
    }
}

} // namespace
