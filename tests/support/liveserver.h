// The game client connected to the server program run as a child on 127.0.0.1, and bare ENet peers that join the same server by name.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "base/authkey.h"
#include "base/dynarray.h"
#include "base/fixedtext.h"
#include "base/paths.h"
#include "base/wirecode.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/script/runscript.h"
#include "engine/shell/shell.h"
#include "game/clientnet.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/rules/protocol.h"
#include "tests/support/consolecapture.h"
#include "tests/support/freeports.h"
#include "tests/support/loopbackhost.h"
#include "tests/support/outsidetool.h"
#include "tests/support/serverrun.h"
#include "tests/support/wirebytes.h"

// A second player: a libenet client that joins by name, keeps what arrives
// packet by packet and notes when the server drops it.
struct rawpeer
{
    ENetHost *host = nullptr;
    ENetPeer *peer = nullptr;
    std::vector<std::vector<uint8_t>> received;
    bool dropped = false;
    uint32_t dropreason = 0;

    rawpeer() = default;
    rawpeer(const rawpeer &) = delete;
    rawpeer &operator=(const rawpeer &) = delete;
    ~rawpeer()
    {
        if(host)
            enet_host_destroy(host);
    }

    // from: the loopback address to send from (127.0.0.x), or null for any
    bool start(int port, const char *from = nullptr)
    {
        peer = connectloopback(host, port, from);
        return peer != nullptr;
    }

    void send(int channel, const dynarray<uint8_t> &bytes)
    {
        enet_peer_send(peer, uint8_t(channel), enet_packet_create(bytes.buf, size_t(bytes.count), ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(host);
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
        send(1, d);
        dynarrayfree(d);
    }

    // Whatever arrived by now, without waiting.
    void service()
    {
        ENetEvent event;
        while(host && enet_host_service(host, &event, 0) > 0)
        {
            if(event.type == ENET_EVENT_TYPE_RECEIVE)
            {
                received.emplace_back(event.packet->data, event.packet->data + event.packet->dataLength);
                enet_packet_destroy(event.packet);
            }
            else if(event.type == ENET_EVENT_TYPE_DISCONNECT)
            {
                dropped = true;
                dropreason = event.data;
            }
        }
    }

    // The life number of the last spawn state the server sent for client cn,
    // read after the message's code and number in any packet; -1 while none came.
    int lastspawnlife(int cn) const
    {
        dynarray<uint8_t> d;
        encint(d, msg_spawnloadout);
        encint(d, cn);
        const std::vector<uint8_t> head(d.buf, d.buf + d.count);
        dynarrayfree(d);
        int life = -1;
        for(const std::vector<uint8_t> &packet : received)
            for(auto at = std::search(packet.begin(), packet.end(), head.begin(), head.end()); at != packet.end();
                at = std::search(at + 1, packet.end(), head.begin(), head.end()))
            {
                std::vector<uint8_t> rest(at + head.size(), packet.end());
                bytebuffer b = makebufferview(rest.data(), int(rest.size()));
                life = decint(b);
            }
        return life;
    }

    // Whether a packet holds the bytes in a row.
    bool holds(const std::vector<uint8_t> &bytes) const
    {
        for(const std::vector<uint8_t> &packet : received)
            if(std::search(packet.begin(), packet.end(), bytes.begin(), bytes.end()) != packet.end())
                return true;
        return false;
    }

    // Whether a packet holds these ints in a row as the wire codes them.
    bool saw(std::initializer_list<int> ints) const { return holds(wire().ints(ints).bytes); }
};

// The server program on a free port pair and the game client joined to it
// as "me". Tests call startserver and joinserver from their own SetUp, with
// whatever settings they need in between.
class liveserverclient : public testing::Test
{
protected:
    serverrun server;
    scratchdir home;
    int port = -1;
    bool authkeyset = false;

    // With an admin secret the server lists "me" as an admin by that key and
    // the client's "auth.cfg" holds the private half.
    // More lines of "server-init.cfg" may follow the test's own.
    void startserver(const char *adminsecret = nullptr, const std::string &moreconfig = "")
    {
        ASSERT_EQ(enet_initialize(), 0);
        std::string config = "publicserver 0\n" + moreconfig;
        if(adminsecret)
        {
            dynarray<char> priv, pub;
            derivekeys(adminsecret, priv, pub);
            config += std::string("adduser me test.example ") + pub.buf + " admin\n";
            home.write("auth.cfg", std::string("authkey \"me\" \"") + priv.buf + "\" \"test.example\"\n");
            dynarrayfree(priv);
            dynarrayfree(pub);
            authkeyset = true;
        }
        server.writeconfig(config);
        port = freeportpair();
        ASSERT_GT(port, 0);
        ASSERT_TRUE(server.start({"-q" + server.file("home"), "-i127.0.0.1", "-j" + std::to_string(port), "-m"}));
        ASSERT_TRUE(server.waitfor("dedicated server started, waiting for clients...\n")) << server.out() << server.err();
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
    }

    // Sets up the game client at game time 10000, connects and waits until
    // joined holds (by default: connected with a client number).
    void joinserver(const std::function<bool()> &joined = {}, const char *password = "")
    {
        gamemillis = realmillis = 10000;
        // the clock starts again for every test: so do the update times that follow it
        clientnet.lastupdate = -1000;
        clientnet.lastping = 0;
        framemillis = 0;
        setupgameclient();
        copytext(player->name, "me");
        if(authkeyset)
            execauthfile();
        connecttoserver("127.0.0.1", port, password);
        ASSERT_TRUE(polluntil(joined ? joined : [] { return clientnet.connected && player->clientnum >= 0; }))
            << lastconsoleline() << "\n"
            << server.out();
    }

    void TearDown() override
    {
        dropconnection(false, true);
        cancelconnect();
        player->clientnum = -1;
        player->privilege = 0;
        setplayerstate(player, lifealive);
        if(authkeyset)
            runscript("authkey me \"\" test.example");
        server.stop();
        enet_deinitialize();
    }

    // The test's own peers, serviced with every client frame.
    virtual void servicepeers() {}

    // The connection's share of a frame; game time stays, so a key's minute
    // does not run out while the server answers; real time moves so the
    // updates go out.
    void service()
    {
        serviceclient();
        realmillis += 40;
        sendupdates(false);
        servicepeers();
    }

    // Frames until done, bounded rather than timed: the bound (a minute of
    // wall time and more) only ends a test that went wrong, also on a machine
    // so busy that the server's answers take seconds.
    bool polluntil(const std::function<bool()> &done, int rounds = 12000)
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
