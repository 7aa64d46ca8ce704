// The dedicated server on the shipped data: run as `sh tools/server.sh` runs it, with the shipped server-init.cfg, it starts its rotation on a shipped map and takes every shipped map in its modes with no error line.
#include <algorithm>
#include <string>
#include <vector>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "base/dynarray.h"
#include "base/wirecode.h"
#include "game/rules/protocol.h"
#include "tests/support/freeports.h"
#include "tests/support/serverprogram.h"
#include "tests/support/serverrun.h"

namespace
{

// A bare ENet player: joins by name, keeps every packet that arrives.
struct player
{
    ENetHost *host = nullptr;
    ENetPeer *peer = nullptr;
    std::vector<std::vector<uint8_t>> received;

    ~player()
    {
        if(peer)
        {
            // leaves at once, so the server counts one player fewer for votes
            enet_peer_disconnect_now(peer, 0);
            enet_host_flush(host);
        }
        if(host)
            enet_host_destroy(host);
    }

    // Connects to the server on the port and joins by name once it answers.
    bool join(int port, const char *name)
    {
        host = enet_host_create(nullptr, 1, 3, 0, 0);
        if(!host)
            return false;
        ENetAddress to = {};
        enet_address_set_host(&to, "127.0.0.1");
        to.port = enet_uint16(port);
        peer = enet_host_connect(host, &to, 3, 0);
        if(!peer || !serviceuntil([this] { return !received.empty(); }))
            return false;
        dynarray<uint8_t> d;
        encint(d, msg_connect);
        encstring(name, d);
        encint(d, 1);
        encstring("", d);
        encstring("", d);
        encstring("", d);
        send(d);
        dynarrayfree(d);
        return serviceuntil([this] { return saw({msg_joined}); });
    }

    void send(const dynarray<uint8_t> &d)
    {
        enet_peer_send(peer, 1, enet_packet_create(d.buf, size_t(d.count), ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(host);
    }

    // Services the connection for a bounded number of 25 ms rounds until done.
    template<class F> bool serviceuntil(F done, int rounds = 400)
    {
        for(int round = 0; round < rounds; round++)
        {
            if(done())
                return true;
            ENetEvent event;
            if(enet_host_service(host, &event, 25) > 0 && event.type == ENET_EVENT_TYPE_RECEIVE)
            {
                received.emplace_back(event.packet->data, event.packet->data + event.packet->dataLength);
                enet_packet_destroy(event.packet);
            }
        }
        return done();
    }

    // Whether a packet holds these ints in a row as the wire codes them.
    bool saw(const std::vector<int> &ints) const
    {
        dynarray<uint8_t> d;
        for(int v : ints)
            encint(d, v);
        const std::vector<uint8_t> want(d.buf, d.buf + d.count);
        dynarrayfree(d);
        for(const std::vector<uint8_t> &p : received)
            if(std::search(p.begin(), p.end(), want.begin(), want.end()) != p.end())
                return true;
        return false;
    }

    // Whether a packet holds the map change to the map in the mode.
    bool sawmapchange(const char *map, int mode) const
    {
        dynarray<uint8_t> d;
        encint(d, msg_mapchange);
        encstring(map, d);
        encint(d, mode);
        const std::vector<uint8_t> want(d.buf, d.buf + d.count);
        dynarrayfree(d);
        for(const std::vector<uint8_t> &p : received)
            if(std::search(p.begin(), p.end(), want.begin(), want.end()) != p.end())
                return true;
        return false;
    }
};

// How many times the server logged a player leaving.
size_t leavings(const std::string &log)
{
    size_t n = 0;
    for(size_t at = log.find("disconnected client"); at != std::string::npos; at = log.find("disconnected client", at + 1))
        n++;
    return n;
}

} // namespace

TEST(ShippedMaps, TheServerRunsTheShippedRotationAndTakesEveryShippedMap)
{
    ASSERT_EQ(enet_initialize(), 0);
    serverrun server;
    // the shipped configuration as it is, with no master server
    server.writeconfig(readfilebytes(PROJECT_SOURCE_DIR "/server-init.cfg") + "publicserver 0\n");
    const int port = freeportpair();
    ASSERT_GT(port, 0);
    ASSERT_TRUE(server.start({"-q" + server.file("home"), "-k" PROJECT_SOURCE_DIR, "-i127.0.0.1", "-j" + std::to_string(port), "-m"}));
    ASSERT_TRUE(server.waitfor("dedicated server started, waiting for clients...\n")) << server.out() << server.err();

    player p;
    ASSERT_TRUE(p.join(port, "voter")) << server.out();
    // the first game runs the rotation's first map in free for all
    EXPECT_TRUE(p.serviceuntil([&p] { return p.sawmapchange("courtyard", 0); })) << server.out();

    // what the server tells a player who joins of the map's objects, which
    // it read from the map file itself: the fortress's two flags (no score
    // yet), its three bases
    struct mapcase
    {
        const char *map;
        int mode;
        std::vector<int> objects;
    };
    const mapcase cases[] = {
        {"fortress", 11, {msg_flagsetup, 0, 0, 2}},
        {"fortress", 9, {msg_basesetup, 3}},
        {"courtyard", 2, {}},
        {"fortress", 20, {}},
        {"courtyard", 0, {}},
    };
    for(const mapcase &c : cases)
    {
        SCOPED_TRACE(std::string(c.map) + " in mode " + std::to_string(c.mode));
        dynarray<uint8_t> d;
        encint(d, msg_mapvote);
        encstring(c.map, d);
        encint(d, c.mode);
        p.send(d);
        dynarrayfree(d);
        // the only player's vote decides at once
        EXPECT_TRUE(p.serviceuntil([&p, &c] { return p.sawmapchange(c.map, c.mode); })) << server.out();
        if(!c.objects.empty())
        {
            size_t left = 0;
            {
                player late;
                ASSERT_TRUE(late.join(port, "late")) << server.out();
                EXPECT_TRUE(late.serviceuntil([&late, &c] { return late.saw(c.objects); })) << "the server did not set up the map's objects";
                left = leavings(server.out()) + 1;
            }
            // the voter alone again before the next vote
            EXPECT_TRUE(p.serviceuntil([&server, left] { return leavings(server.out()) >= left; })) << server.out();
        }
        p.received.clear();
    }
    server.stop();
    enet_deinitialize();
    const std::string log = server.out() + server.err();
    for(const char *word : {"could not", "cannot", "failed", "error", "damaged", "unknown", "warning", "malformatted", "Sanitizer"})
        EXPECT_EQ(log.find(word), std::string::npos) << word << "\n" << log;
}
