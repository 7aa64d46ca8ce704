// The game client joining real servers: the game server's host over loopback, the listen server as its local client, a bare ENet host that ends the connection with shots in flight, and a python3-enet fake server that checks its replies and sends it random packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <enet/enet.h>

#include "base/paths.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/hosting/clientslots.h"
#include "engine/hosting/rulesseam.h"
#include "engine/physics/physics.h"
#include "engine/script/console.h"
#include "engine/shell/shell.h"
#include "game/clientnet.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/projectiles.h"
#include "game/rules/gametables.h"
#include "game/rules/serverupdate.h"
#include "tests/support/clientserver.h"
#include "tests/support/consolecapture.h"
#include "tests/support/freeports.h"
#include "tests/support/gamewire.h"
#include "tests/support/outsidetool.h"
#include "tests/support/pythonchild.h"

namespace
{

// Whether a packet's bytes hold the run of bytes anywhere.
bool holds(const std::vector<uint8_t> &bytes, const std::vector<uint8_t> &run)
{
    return std::search(bytes.begin(), bytes.end(), run.begin(), run.end()) != bytes.end();
}

class ClientJoin : public clientserverfixture
{
protected:
    void TearDown() override
    {
        dropconnection(false, true);
        cancelconnect();
        removelocalclient(true);
        clientserverfixture::TearDown();
        player->clientnum = -1;
        setplayerstate(player, lifealive);
    }


    // The client of this process, joined and spawned.
    bool joinandspawn(bool local)
    {
        // the local player first in the players list, as at start-up
        setupgameclient();
        if(local)
            addlocalclient();
        else
            connecttoserver("127.0.0.1", server.address.port, "");
        return frameuntil([] { return clientnet.connected && player->clientnum >= 0 && playerstate(player) == lifealive; });
    }

    // Chat and positions of the client reach another libenet client.
    void chatandpositionsreach(testclient *bob)
    {
        ASSERT_NE(bob, nullptr);
        const int mine = player->clientnum;
        ASSERT_TRUE(frameuntil([&] { return playerbynum(recordof(bob)->number) != nullptr; }));
        queuemsg(msg_say, "s", "hello from the client");
        localplayer->origin[0] = 100;
        const std::vector<uint8_t> said = wire().i(msg_say).s("hello from the client").bytes;
        ASSERT_TRUE(frameuntil([&] {
            for(const receivedpacket &p : bob->withcode(msg_clientbundle))
                if(holds(p.bytes, said))
                    return true;
            return false;
        }));
        ASSERT_TRUE(frameuntil([&] {
            for(const receivedpacket &p : bob->withcode(msg_position, 0))
                if(p.bytes.size() > 1 && p.bytes[1] == uint8_t(mine))
                    return true;
            return false;
        }));
        // bob's name reached the client with the server's introduction
        EXPECT_STREQ(playerbynum(recordof(bob)->number)->name, "bob");
    }
};

} // namespace

TEST_F(ClientJoin, JoinsTheServerHostOverLoopbackSpawnsAndIsSeen)
{
    ASSERT_TRUE(joinandspawn(false)) << lastconsoleline();
    EXPECT_TRUE(clientnet.remote);
    // the server has the client alive in the life it confirmed with msg_spawned
    // (looked up each time: a server that dropped the client freed its record)
    auto confirmed = [] {
        for(clientrecord *r : clientlist)
            if(r->number == player->clientnum)
                return r->state.lifestate == CS_ALIVE && r->state.lifesequence == player->lifenumber;
        return false;
    };
    ASSERT_TRUE(frameuntil(confirmed));
    EXPECT_STREQ(curmapname(), "dust");
    EXPECT_EQ(gamemode, 0);
    chatandpositionsreach(join("bob"));
}

TEST_F(ClientJoin, TheListenServerTakesItsOwnClientLocally)
{
    ASSERT_TRUE(joinandspawn(true)) << lastconsoleline();
    EXPECT_FALSE(clientnet.remote);
    chatandpositionsreach(join("bob"));
}

// ---- the end of a connection ------------------------------------------------------------

TEST_F(ClientJoin, AConnectionThatEndsWithShotsInFlightLeavesNoneOfThem)
{
    // a server of the test's own on a real ENet host: it welcomes the
    // client, shows another player's rocket and grenade and then ends the
    // connection while both still fly
    setupgameclient();
    const int port = freeportpair();
    ASSERT_GT(port, 0);
    ENetAddress address = {};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = uint16_t(port);
    // destroyed however the test ends
    std::unique_ptr<ENetHost, void (*)(ENetHost *)> fake(enet_host_create(&address, 2, 3, 0, 0), enet_host_destroy);
    ASSERT_NE(fake, nullptr);
    ENetPeer *client = nullptr;
    auto sendreliable = [&](const std::vector<uint8_t> &bytes) {
        enet_peer_send(client, 1, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
    };
    auto pumpuntil = [&](const std::function<bool()> &done) {
        for(int round = 0; round < 3000; round++)
        {
            if(done())
                return true;
            serviceclient();
            realmillis += 40;
            ENetEvent event;
            while(enet_host_service(fake.get(), &event, 1) > 0)
            {
                if(event.type == ENET_EVENT_TYPE_CONNECT)
                    client = event.peer;
                else if(event.type == ENET_EVENT_TYPE_RECEIVE)
                    enet_packet_destroy(event.packet);
            }
        }
        return done();
    };
    clearmissiles();
    clearbounceobjects();
    connecttoserver("127.0.0.1", port, "");
    ASSERT_TRUE(pumpuntil([&] { return client && serverpeer; }));
    sendreliable(wire().i(msg_serverinfo).i(3).i(PROTOCOL_VERSION).i(1).i(0).s("shots").s("").bytes);
    sendreliable(wire()
                     .i(msg_mapchange).s("").i(0).i(0)
                     .i(msg_playerinfo).i(7).s("shooter").s("good").i(0)
                     .i(msg_shoteffect).i(7).i(GUN_ROCKET).i(1).ints({16 * 100, 16 * 100, 16 * 600, 16 * 900, 16 * 900, 16 * 600})
                     .i(msg_shoteffect).i(7).i(GUN_GRENADE).i(2).ints({16 * 100, 16 * 900, 16 * 600, 16 * 900, 16 * 100, 16 * 600})
                     .bytes);
    ASSERT_TRUE(pumpuntil([] { return missiles.count == 1 && bounceobjects.count == 1; })) << lastconsoleline();
    enet_peer_disconnect(client, 0);
    ASSERT_TRUE(pumpuntil([] { return !serverpeer; }));
    EXPECT_EQ(playerbynum(7), nullptr);
    EXPECT_EQ(missiles.count, 0);
    EXPECT_EQ(bounceobjects.count, 0);
    // the frames after the end step the projectiles and touch nothing freed
    updatemissiles(20);
    stepbounceobjects(20);
    clearmissiles();
    clearbounceobjects();
}

// ---- a scripted fake server -------------------------------------------------------------

namespace
{


bool havepythonenet()
{
    return access(debianpython, X_OK) == 0 && runsilently(std::string(debianpython) + " -c 'import enet' 2>/dev/null");
}

} // namespace

TEST_F(ClientJoin, AFakeServerChecksTheRepliesAndItsRandomPacketsHarmNothing)
{
    if(!havepythonenet())
        GTEST_SKIP() << "python3-enet is not installed for /usr/bin/python3 (tools/deps.sh installs it)";
    setupgameclient();
    copytext(player->name, "tester");
    scratchdir home;
    ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
    const int port = freeportpair();
    ASSERT_GT(port, 0);
    const std::string portarg = std::to_string(port);
    const std::string script = std::string(TEST_SOURCE_DIR) + "/game/fakeserver.py";
    pythonchild child;
    ASSERT_TRUE(startpythonchild(child, script, {portarg, "29"}));
    const std::string &report = child.report;

    int connects = 0;
    for(int round = 0; round < 60000 && !child.exited; round++)
    {
        readpythonchild(child);
        // (re)connect whenever the last connection ended, a bounded number of
        // times, once the fake server is bound
        if(report.find("ready\n") != std::string::npos && !serverpeer && !pendingpeer && connects < 160)
        {
            connects++;
            connecttoserver("127.0.0.1", port, "secret");
        }
        serviceclient();
        realmillis += 40;
        sendupdates(false);
        if(clienthost)
            enet_host_service(clienthost, nullptr, 1);
        pythonchildexited(child);
    }
    endpythonchild(child);
    copytext(player->name, "unnamed");
    ASSERT_TRUE(child.exited) << "the fake server did not finish\n" << report;
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << report;
    // what the fake server checked of the replies
    EXPECT_NE(report.find("connect tester hash48 nokey"), std::string::npos) << report;
    EXPECT_NE(report.find("spawned 3 6"), std::string::npos) << report;
    EXPECT_NE(report.find("pingpong ok"), std::string::npos) << report;
    EXPECT_NE(report.find("illegal disconnects"), std::string::npos) << report;
    size_t done = report.find("fuzz done ");
    ASSERT_NE(done, std::string::npos) << report;
    // most random packets are dropped or disconnect the client; enough of
    // them must have been read for the run to mean something
    EXPECT_GE(atoi(report.c_str() + done + 10), 500) << report;
}
