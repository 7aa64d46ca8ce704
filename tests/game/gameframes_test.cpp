// The game update frame by frame with clocks the test sets, over the client's real connection to the server program run as a child.
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "base/paths.h"
#include "base/wirecode.h"
#include "engine/gameseam.h"
#include "engine/shell/shell.h"
#include "game/clientnet.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/positions.h"
#include "game/rules/protocol.h"
#include "tests/support/consolecapture.h"
#include "tests/support/freeports.h"
#include "tests/support/outqueue.h"
#include "tests/support/serverrun.h"

namespace
{

const char *const serverstarted = "dedicated server started, waiting for clients...\n";

int queuedcount(int code)
{
    int n = 0;
    for(const queuedmessage &m : queuedmessages())
        n += m.code == code;
    return n;
}

class GameFrames : public testing::Test
{
protected:
    serverrun server;
    scratchdir home;
    int port = -1;

    void SetUp() override
    {
        ASSERT_EQ(enet_initialize(), 0);
        port = freeportpair();
        ASSERT_GT(port, 0);
        ASSERT_TRUE(server.start({"-q" + server.file("home"), "-i127.0.0.1", "-j" + std::to_string(port), "-m"}));
        ASSERT_TRUE(server.waitfor(serverstarted)) << server.out() << server.err();
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        // the fresh server without a map plays coop edit; a mode the client
        // cannot have had before shows its map change arrived
        gamemode = 0;
        spawnwait = 0;
        smoothmove = 75;
        gamemillis = realmillis = 10000;
        framemillis = 0;
        setupgameclient();
        connecttoserver("127.0.0.1", port, "");
        ASSERT_TRUE(polluntil([] { return clientnet.connected && player->clientnum >= 0 && gamemode == 1 && player->lifestate == lifealive; }))
            << lastconsoleline() << "\n" << server.out();
    }

    void TearDown() override
    {
        dropconnection(false, true);
        cancelconnect();
        player->clientnum = -1;
        setplayerstate(player, lifealive);
        server.stop();
        enet_deinitialize();
    }

    // The connection's share of a frame: what arrived, then the updates.
    // Game time stays where the test put it; real time moves so the updates
    // go out.
    void service()
    {
        serviceclient();
        realmillis += 40;
        sendupdates(false);
    }

    // Frames until done, at most ~10 s of wall time; the server answers at
    // its own pace, so the wait is bounded rather than timed.
    bool polluntil(const std::function<bool()> &done, int rounds = 2000)
    {
        for(int round = 0; round < rounds; round++)
        {
            if(done())
                return true;
            service();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    // The server kills the local player, which the client hears as a death.
    void diebyserver()
    {
        queuemsg(msg_suicide, "rc", player);
        ASSERT_TRUE(polluntil([] { return player->lifestate == lifedead; })) << lastconsoleline() << "\n" << server.out();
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
