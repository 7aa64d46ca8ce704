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
#include "engine/gameseam.h"
#include "engine/script/runscript.h"
#include "engine/shell/shell.h"
#include "game/clientnet.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/playerqueries.h"
#include "game/playertable.h"
#include "game/rules/protocol.h"
#include "tests/support/consolecapture.h"
#include "tests/support/freeports.h"
#include "tests/support/outsidetool.h"
#include "tests/support/serverrun.h"

namespace
{

const char *const serverstarted = "dedicated server started, waiting for clients...\n";

// A second player: a libenet client that joins by name and notes when the
// server drops it.
struct otherclient
{
    ENetHost *host = nullptr;
    ENetPeer *peer = nullptr;
    bool dropped = false;
    uint32_t dropreason = 0;

    ~otherclient()
    {
        if(host)
            enet_host_destroy(host);
    }

    bool start(int port)
    {
        host = enet_host_create(nullptr, 1, 3, 0, 0);
        if(!host)
            return false;
        ENetAddress to = {};
        enet_address_set_host(&to, "127.0.0.1");
        to.port = enet_uint16(port);
        peer = enet_host_connect(host, &to, 3, 0);
        return peer != nullptr;
    }

    void join(const char *name)
    {
        dynarray<uint8_t> d;
        encint(d, msg_connect);
        encstring(name, d);
        encint(d, 1);
        encstring("", d);
        encstring("", d);
        encstring("", d);
        enet_peer_send(peer, 1, enet_packet_create(d.buf, size_t(d.count), ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(host);
        dynarrayfree(d);
    }

    void service()
    {
        ENetEvent event;
        while(host && enet_host_service(host, &event, 0) > 0)
        {
            if(event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
            else if(event.type == ENET_EVENT_TYPE_DISCONNECT)
            {
                dropped = true;
                dropreason = event.data;
            }
        }
    }
};

class SendersLive : public testing::Test
{
protected:
    serverrun server;
    scratchdir home;
    int port = -1;
    otherclient *other = nullptr;

    void SetUp() override
    {
        ASSERT_EQ(enet_initialize(), 0);
        // the server knows the public key, the client's "auth.cfg" the private one
        dynarray<char> priv, pub;
        derivekeys("a secret only the test knows", priv, pub);
        server.writeconfig(std::string("publicserver 0\nadduser me test.example ") + pub.buf + " admin\n");
        home.write("auth.cfg", std::string("authkey \"me\" \"") + priv.buf + "\" \"test.example\"\n");
        dynarrayfree(priv);
        dynarrayfree(pub);

        port = freeportpair();
        ASSERT_GT(port, 0);
        ASSERT_TRUE(server.start({"-q" + server.file("home"), "-i127.0.0.1", "-j" + std::to_string(port), "-m"}));
        ASSERT_TRUE(server.waitfor(serverstarted)) << server.out() << server.err();
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        gamemode = nextmode = 0;
        gamemillis = realmillis = 10000;
        framemillis = 0;
        setupgameclient();
        copytext(player->name, "me");
        execauthfile();
        connecttoserver("127.0.0.1", port, "");
        ASSERT_TRUE(polluntil([] { return clientnet.connected && player->clientnum >= 0; })) << lastconsoleline() << "\n" << server.out();
    }

    void TearDown() override
    {
        delete other;
        dropconnection(false, true);
        cancelconnect();
        player->clientnum = -1;
        player->privilege = 0;
        setplayerstate(player, lifealive);
        runscript("authkey me \"\" test.example");
        server.stop();
        enet_deinitialize();
    }

    // The connection's share of a frame; game time stays, so a key's minute
    // does not run out while the server answers.
    void service()
    {
        serviceclient();
        realmillis += 40;
        sendupdates(false);
        if(other)
            other->service();
    }

    // Frames until done, bounded (~10 s of wall time) rather than timed.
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
    other = new otherclient;
    ASSERT_TRUE(other->start(port));
    ASSERT_TRUE(polluntil([this] { return other->peer->state == ENET_PEER_STATE_CONNECTED; }));
    other->join("victim");
    ASSERT_TRUE(polluntil([] { return lookupplayer("victim") >= 0; })) << server.out();

    // without a privilege the server refuses the kick
    runscript("kick victim");
    for(int i = 0; i < 20; i++)
        service();
    EXPECT_FALSE(other->dropped);

    runscript("dauth test.example");
    ASSERT_TRUE(polluntil([] { return player->privilege >= 3; })) << server.out();
    runscript("kick victim");
    ASSERT_TRUE(polluntil([this] { return other->dropped; })) << server.out();
    EXPECT_EQ(other->dropreason, 3u); // kicked/banned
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
    ASSERT_TRUE(polluntil([] { return playerstate(player) != lifespectator; })) << lastconsoleline() << "\n" << server.out();

    // a timed mode records; the next map change stores the recording
    runscript("recorddemo 1; mode 0; map demomap");
    ASSERT_TRUE(polluntil([] { return std::string(curmapname()) == "demomap"; })) << server.out();
    runscript("map aftermap");
    ASSERT_TRUE(polluntil([] { return std::string(curmapname()) == "aftermap"; })) << server.out();
    runscript("getdemo 1");
    const std::string received = "received demo \"" + std::to_string(gamemillis) + ".dmo\"";
    ASSERT_TRUE(polluntil([&received] { return consolehas(received); })) << lastconsoleline() << "\n" << server.out();
    const std::string file = home.file(std::to_string(gamemillis) + ".dmo");
    EXPECT_TRUE(runsilently("gzip -t " + shellquote(file)));
    // one request, one file
    EXPECT_FALSE(clientnet.demorequested);
}
