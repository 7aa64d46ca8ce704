// A shot and suicides against the server program run as a child, with a second libenet client that sees the shot.
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include <algorithm>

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
#include "game/rules/gametables.h"
#include "game/weapons.h"
#include "game/rules/protocol.h"
#include "tests/support/consolecapture.h"
#include "tests/support/freeports.h"
#include "tests/support/outsidetool.h"
#include "tests/support/serverrun.h"

namespace
{

const char *const serverstarted = "dedicated server started, waiting for clients...\n";

// The other player: a libenet client that keeps every byte the server sends.
struct otherclient
{
    ENetHost *host = nullptr;
    ENetPeer *peer = nullptr;
    std::vector<uint8_t> received;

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
            if(event.type == ENET_EVENT_TYPE_RECEIVE)
            {
                received.insert(received.end(), event.packet->data, event.packet->data + event.packet->dataLength);
                enet_packet_destroy(event.packet);
            }
    }

    // Whether the bytes hold these ints in a row as the wire codes them.
    bool saw(std::initializer_list<int> ints) const
    {
        dynarray<uint8_t> d;
        for(int v : ints)
            encint(d, v);
        const std::vector<uint8_t> want(d.buf, d.buf + d.count);
        dynarrayfree(d);
        return std::search(received.begin(), received.end(), want.begin(), want.end()) != received.end();
    }
};

class WeaponsLive : public testing::Test
{
protected:
    serverrun server;
    scratchdir home;
    int port = -1;
    otherclient other;

    void SetUp() override
    {
        ASSERT_EQ(enet_initialize(), 0);
        server.writeconfig("publicserver 0\n");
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
        connecttoserver("127.0.0.1", port, "");
        ASSERT_TRUE(polluntil([] { return clientnet.connected && player->clientnum >= 0; })) << lastconsoleline() << "\n" << server.out();
        ASSERT_TRUE(other.start(port));
        ASSERT_TRUE(polluntil([this] { return other.peer->state == ENET_PEER_STATE_CONNECTED; }));
        other.join("other");
        ASSERT_TRUE(polluntil([] { return lookupplayer("other") >= 0 && playerstate(player) == lifealive; })) << server.out();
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

    void service()
    {
        serviceclient();
        realmillis += 40;
        sendupdates(false);
        other.service();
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

TEST_F(WeaponsLive, AShotReachesTheOtherClient)
{
    mapstarttime = gamemillis - 2000;
    player->activeweapon = GUN_PISTOL;
    player->ammo[GUN_PISTOL] = 10;
    player->attacking = true;
    player->lastshottime = 0;
    player->weapondelay = 0;
    fireweapon(player, makevec3(player->origin[0], player->origin[1] + 100, player->origin[2]));
    player->attacking = false;
    const int me = player->clientnum;
    ASSERT_TRUE(polluntil([this, me] { return other.saw({msg_shoteffect, me, GUN_PISTOL, 2000}); })) << server.out();
}

TEST_F(WeaponsLive, KillTwiceInOneSecondDiesOnce)
{
    const int deaths = player->deaths;
    runscript("kill");
    runscript("kill");
    ASSERT_TRUE(polluntil([] { return playerstate(player) == lifedead; })) << server.out();
    for(int i = 0; i < 50; i++)
        service();
    EXPECT_EQ(player->deaths, deaths + 1);
    EXPECT_TRUE(consolehas("\f2you suicided!"));
}
