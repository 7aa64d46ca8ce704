// The game update frame by frame with clocks the test sets, over the client's real connection to the server program run as a child.
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "base/paths.h"
#include "base/wirecode.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "game/clientnet.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/playerqueries.h"
#include "game/playertable.h"
#include "game/positions.h"
#include "game/rules/protocol.h"
#include "tests/support/consolecapture.h"
#include "tests/support/freeports.h"
#include "tests/support/liveserver.h"
#include "tests/support/outqueue.h"
#include "tests/support/serverrun.h"

namespace
{


int queuedcount(int code)
{
    int n = 0;
    for(const queuedmessage &m : queuedmessages())
        n += m.code == code;
    return n;
}

// The second player, with the steps of a spawn and a position of its own.
struct otherclient : rawpeer
{
    // The life and weapon of the spawn the server gave client cn, read from
    // the message's place in any packet; false while none came.
    bool spawnof(int cn, int &life, int &gun) const
    {
        for(const std::vector<uint8_t> &packet : received)
            for(size_t at = 0; at + 2 < packet.size(); at++)
                if(packet[at] == msg_spawnloadout && packet[at + 1] == cn)
                {
                    bytebuffer b = makebufferview(const_cast<uint8_t *>(packet.data() + at + 2), int(packet.size() - at - 2));
                    life = decint(b);
                    for(int skip = 0; skip < 4; skip++)
                        decint(b);
                    gun = decint(b);
                    return !b.overread();
                }
        return false;
    }

    void confirmspawn(int life, int gun)
    {
        dynarray<uint8_t> d;
        encint(d, msg_spawned);
        encint(d, life);
        encint(d, gun);
        send(1, d);
        dynarrayfree(d);
    }

    void position(int cn, int life, float x)
    {
        positionsource body;
        body.clientnum = cn;
        body.lifesequence = life;
        body.origin[0] = x;
        body.origin[1] = 512;
        body.origin[2] = 530;
        body.eyelevel = 14;
        dynarray<uint8_t> d;
        packposition(body, d);
        send(0, d);
        dynarrayfree(d);
    }
};

class GameFrames : public liveserverclient
{
protected:
    void SetUp() override
    {
        startserver();
        if(HasFatalFailure())
            return;
        // the fresh server without a map plays coop edit; a mode the client
        // cannot have had before shows its map change arrived
        gamemode = 0;
        spawnwait = 0;
        smoothmove = 75;
        joinserver([] { return clientnet.connected && player->clientnum >= 0 && gamemode == 1 && player->lifestate == lifealive; });
    }

    // The server kills the local player, which the client hears as a death.
    void diebyserver()
    {
        queuemsg(msg_suicide, "rc", player);
        ASSERT_TRUE(polluntil([] { return player->lifestate == lifedead; })) << lastconsoleline() << "\n" << server.out();
    }

    // Bob joins as "bob" and takes the life the server gives it, until the
    // client knows of that life; cn is bob's number on the client.
    void joinbob(otherclient &bob, int &cn, int &life, int &gun)
    {
        ASSERT_TRUE(bob.start(port));
        bool joined = false;
        ASSERT_TRUE(polluntil([&] {
            bob.service();
            if(!joined && bob.peer->state == ENET_PEER_STATE_CONNECTED)
            {
                bob.join("bob");
                joined = true;
            }
            return lookupplayer("bob") >= 0;
        })) << server.out();
        cn = lookupplayer("bob");
        ASSERT_TRUE(polluntil([&] {
            bob.service();
            return bob.spawnof(cn, life, gun);
        })) << "the server spawns a joining player\n" << server.out();
        bob.confirmspawn(life, gun);
        // positions of a life the client has not heard of yet are dropped
        ASSERT_TRUE(polluntil([&] {
            bob.service();
            const gameplayer *p = playerbynum(cn);
            return p && p->lifenumber == life && p->lifestate == lifespawning;
        })) << server.out();
    }
};

} // namespace

TEST_F(GameFrames, TheFirstUpdateAfterTheGameStartsOnlyMarksItsStart)
{
    gamestarted();
    EXPECT_EQ(mapstarttime, 0);
    player->velocity[0] = 200;
    const float x = player->origin[0];
    const int queuedbefore = int(clientnet.outqueue.count);
    framemillis = 30;
    gamemillis += 30;
    updategame();
    EXPECT_EQ(mapstarttime, gamemillis);
    EXPECT_FLOAT_EQ(player->origin[0], x);
    EXPECT_EQ(int(clientnet.outqueue.count), queuedbefore);
    // the next frame runs the game and still talks to the server
    gamemillis += 30;
    updategame();
    EXPECT_EQ(mapstarttime, gamemillis - 30);
    EXPECT_TRUE(polluntil([] { return clientnet.connected && player->lifestate == lifealive; }));
}

TEST_F(GameFrames, TwoPressesInOneGameSecondAskOnceAndTheServersSpawnBringsThePlayerBack)
{
    const int life = player->lifenumber;
    diebyserver();
    gamemillis = (gamemillis / 1000 + 1) * 1000 + 100;
    player->lastdamagetime = gamemillis - 3000;
    attackorrespawn(true);
    attackorrespawn(false);
    gamemillis += 800;
    attackorrespawn(true);
    EXPECT_EQ(queuedcount(msg_spawnrequest), 1);
    EXPECT_EQ(player->lifestate, lifedead) << "only the server's spawn brings the player back";
    ASSERT_TRUE(polluntil([] { return player->lifestate == lifealive; })) << lastconsoleline() << "\n" << server.out();
    EXPECT_GT(player->lifenumber, life);
}

TEST_F(GameFrames, SpawnWaitHoldsTheDeadPlayerUntilItPasses)
{
    diebyserver();
    spawnwait = 1000;
    player->lastdamagetime = gamemillis;
    const int32_t died = gamemillis;
    gamemillis = died + 100;
    attackorrespawn(true);
    EXPECT_EQ(queuedcount(msg_spawnrequest), 0);
    // a spawn would have come back within a few rounds, as above
    ASSERT_FALSE(polluntil([] { return player->lifestate != lifedead; }, 100)) << "nothing was asked";
    gamemillis = died + 1000;
    attackorrespawn(true);
    EXPECT_EQ(queuedcount(msg_spawnrequest), 1);
    EXPECT_TRUE(polluntil([] { return player->lifestate == lifealive; })) << lastconsoleline() << "\n" << server.out();
    spawnwait = 0;
}

TEST_F(GameFrames, ASecondPlayerAppearsGlidesOverTheBlendAndIsLaggedWithoutUpdates)
{
    otherclient bob;
    int cn = -1, life = 0, gun = 0;
    joinbob(bob, cn, life, gun);
    if(HasFatalFailure())
        return;

    // looked up each time: a server that dropped bob freed the player
    auto placedat = [&](float x) {
        bob.service();
        const gameplayer *p = playerbynum(cn);
        return p && p->lastpositiontime != 0 && fabsf(p->origin[0] - x) < 0.1f;
    };
    // the first position places bob, the next one a short step away blends
    bob.position(cn, life, 100);
    ASSERT_TRUE(polluntil([&] { return placedat(100); })) << server.out();
    bob.position(cn, life, 104);
    ASSERT_TRUE(polluntil([&] {
        bob.service();
        const gameplayer *p = playerbynum(cn);
        return p && p->blendstart > 0;
    })) << server.out();
    gameplayer *other = playerbynum(cn);
    EXPECT_EQ(other->lifestate, lifealive);
    const int32_t start = other->blendstart;
    EXPECT_NEAR(other->targetpos[0], 104, 0.1f);
    EXPECT_NEAR(other->smoothoffset[0], -4, 0.1f);
    // the midpoint of the 75 ms blend lies between the frames at 37 and 38 ms
    gamemillis = start + 37;
    extrapolateplayer(other, false);
    const float at37 = other->origin[0];
    gamemillis = start + 38;
    extrapolateplayer(other, false);
    const float at38 = other->origin[0];
    const float target = other->targetpos[0], offset = other->smoothoffset[0];
    EXPECT_NEAR(at37, target + offset * (1 - 37.0f / 75), 0.001f);
    EXPECT_NEAR(at38, target + offset * (1 - 38.0f / 75), 0.001f);
    EXPECT_LT(at37, target + offset / 2);
    EXPECT_GT(at38, target + offset / 2);
    gamemillis = start + 75;
    extrapolateplayer(other, false);
    EXPECT_FLOAT_EQ(other->origin[0], target);

    // no more updates: a second later bob still stands, just after it lags
    realmillis = other->lastpositiontime + 1000;
    updateremoteplayers(16);
    EXPECT_EQ(other->lifestate, lifealive);
    realmillis++;
    updateremoteplayers(16);
    EXPECT_EQ(other->lifestate, lifelagged);
    // a new update brings bob back
    bob.position(cn, life, 106);
    EXPECT_TRUE(polluntil([&] {
        bob.service();
        const gameplayer *p = playerbynum(cn);
        return p && p->lifestate == lifealive;
    })) << server.out();
}

TEST_F(GameFrames, APlayerWhoLeavesWhileItsBodyIsHashedLeavesNoneBehind)
{
    // bob steps on its own (no blend) and so fills the body hash cells it
    // stands in early in the frame, before the server's news is read
    smoothmove = 0;
    otherclient bob;
    int cn = -1, life = 0, gun = 0;
    joinbob(bob, cn, life, gun);
    if(HasFatalFailure())
        return;
    bob.position(cn, life, 100);
    ASSERT_TRUE(polluntil([&] {
        bob.service();
        const gameplayer *p = playerbynum(cn);
        return p && p->lifestate == lifealive && fabsf(p->origin[0] - 100) < 0.1f;
    })) << server.out();
    // the local player stands in bob's cell, at bob's side
    const float beside[3] = {100, 520, 530};
    for(int k = 0; k < 3; k++)
        player->origin[k] = player->stepposition[k] = beside[k];
    ASSERT_EQ(player->lifestate, lifealive);

    // bob leaves; frames run until the client hears of it. Real time stays
    // just past bob's last position, so bob moves in every one of them.
    enet_peer_disconnect(bob.peer, 0);
    enet_host_flush(bob.host);
    realmillis = playerbynum(cn)->lastpositiontime + 10;
    framemillis = 10;
    bool gone = false;
    for(int round = 0; round < 12000 && !gone; round++)
    {
        gamemillis += 10;
        updategame();
        bob.service();
        gone = playerbynum(cn) == nullptr;
        if(!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(gone) << server.out();
    // the frames after it move the local player among the bodies still there
    for(int round = 0; round < 3; round++)
    {
        gamemillis += 10;
        updategame();
    }
    framemillis = 0;
    EXPECT_EQ(player->lifestate, lifealive);
}
