// The client's commands against the server program run as a child: authenticating with a key from "auth.cfg", a map vote and kicking a second libenet client.
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "base/authkey.h"
#include "base/paths.h"
#include "base/wirecode.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/script/runscript.h"
#include "game/clientnet.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/playerqueries.h"
#include "game/playertable.h"
#include "game/rules/protocol.h"
#include "tests/support/consolecapture.h"
#include "tests/support/freeports.h"
#include "tests/support/liveserver.h"
#include "tests/support/outsidetool.h"
#include "tests/support/serverrun.h"

namespace
{


// Three tests run client console commands against a server child process and wait for each answer
// to show in the client's own state. The fixture starts that server and joins it before every
// test, so a test begins connected but without privilege. Commands only send a request, so each
// step polls for its result before the next one relies on it. The second client is a raw peer
// which the servicepeers override keeps serviced next to the real client.
class SendersLive : public liveserverclient
{
protected:
    rawpeer *other = nullptr;

    void SetUp() override
    {
        startserver("a secret only the test knows");
        // A fatal assertion inside startserver returns only from that function, so without this
        // check the join would go on with no server.
        if(HasFatalFailure())
            return;
        // These are globals that outlive a test, so a mode left by an earlier one in the same
        // process is cleared before joining.
        gamemode = nextmode = 0;
        joinserver();
    }

    void TearDown() override
    {
        delete other;
        // Cleared so that servicepeers, should it run during the base teardown, does not touch the
        // deleted peer.
        other = nullptr;
        liveserverclient::TearDown();
    }

    void servicepeers() override
    {
        if(other)
            other->service();
    }
};

} // namespace

TEST_F(SendersLive, AKeyFromAuthCfgClaimsAdminWhoseMapVoteChangesTheMap)
{
    ASSERT_EQ(runscript("hasauthkey me test.example"), 1);
    runscript("dauth test.example");
    ASSERT_TRUE(polluntil([] { return player->privilege >= 3; })) << lastconsoleline() << "\n" << server.out();

    runscript("mode 0; map votedmap");
    ASSERT_TRUE(polluntil([] { return std::string(curmapname()) == "votedmap"; })) << lastconsoleline() << "\n" << server.out();
    EXPECT_EQ(gamemode, 0);
    EXPECT_TRUE(server.running());
}

TEST_F(SendersLive, AnAdminKicksASecondClientByName)
{
    other = new rawpeer;
    ASSERT_TRUE(other->start(port));
    ASSERT_TRUE(polluntil([this] { return other->peer->state == ENET_PEER_STATE_CONNECTED; }));
    other->join("victim");
    // The kick looks its target up by name, so this client must first have heard of the newcomer.
    ASSERT_TRUE(polluntil([] { return lookupplayer("victim") >= 0; })) << server.out();

    // without a privilege the server refuses the kick
    runscript("kick victim");
    // A refusal leaves no state to poll for, so a fixed number of rounds gives a wrongly granted
    // kick time to arrive.
    for(int i = 0; i < 20; i++)
        service();
    EXPECT_FALSE(other->dropped);

    runscript("dauth test.example");
    ASSERT_TRUE(polluntil([] { return player->privilege >= 3; })) << server.out();
    runscript("kick victim");
    ASSERT_TRUE(polluntil([this] { return other->dropped; })) << server.out();
    EXPECT_EQ(other->dropreason, 3u); // kicked/banned
    // The victim sees its own drop first; this client learns of it separately, hence another wait.
    EXPECT_TRUE(polluntil([] { return lookupplayer("victim") < 0; }));
    EXPECT_TRUE(clientnet.connected);
}

// Spectating and back, then a demo recorded and fetched from the program.
TEST_F(SendersLive, AnAdminGoesSpectatorAndBackThenRecordsAndFetchesADemo)
{
    runscript("dauth test.example");
    ASSERT_TRUE(polluntil([] { return player->privilege >= 3; })) << server.out();

    runscript("spectator 1");
    ASSERT_TRUE(polluntil([] { return playerstate(player) == lifespectator; })) << lastconsoleline() << "\n" << server.out();
    runscript("spectator 0");
    // Any state but spectator will do, so the test does not depend on whether the player has
    // spawned yet.
    ASSERT_TRUE(polluntil([] { return playerstate(player) != lifespectator; })) << lastconsoleline() << "\n" << server.out();

    // a timed mode records; the next map change stores the recording
    runscript("recorddemo 1; mode 0; map demomap");
    ASSERT_TRUE(polluntil([] { return std::string(curmapname()) == "demomap"; })) << server.out();
    runscript("map aftermap");
    ASSERT_TRUE(polluntil([] { return std::string(curmapname()) == "aftermap"; })) << server.out();
    runscript("getdemo 1");
    // With gamemillis at 5230 the awaited line is: received demo "5230.dmo".
    const std::string received = "received demo \"" + std::to_string(gamemillis) + ".dmo\"";
    ASSERT_TRUE(polluntil([&received] { return consolehas(received); })) << lastconsoleline() << "\n" << server.out();
    const std::string file = home.file(std::to_string(gamemillis) + ".dmo");
    // gzip -t unpacks the whole file and checks its checksum, so a truncated or damaged transfer
    // fails here.
    EXPECT_TRUE(runsilently("gzip -t " + shellquote(file)));
    // one request, one file
    EXPECT_FALSE(clientnet.demorequested);
}
