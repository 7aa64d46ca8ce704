// Map uploads and downloads of cooperative editing as players meet them: the server program as its own process, its players libenet peers on 127.0.0.1.
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "base/wirecode.h"
#include "engine/hosting/clientslots.h"
#include "game/rules/protocol.h"
#include "tests/support/freeports.h"
#include "tests/support/programpeer.h"
#include "tests/support/serverprogram.h"
#include "tests/support/serverrun.h"

namespace
{

const char *const started = "dedicated server started, waiting for clients...\n";

struct editor : programpeer
{
    // The texts of every msg_servertext received, in order.
    std::vector<std::string> texts() const
    {
        std::vector<std::string> found;
        for(const programpacket &p : received)
        {
            if(p.channel != 1)
                continue;
            std::vector<uint8_t> bytes = p.bytes;
            bytebuffer b = makebufferview(bytes.data(), int(bytes.size()));
            // a bundle of the server's own messages may hold several
            while(b.remaining() > 0)
            {
                if(decint(b) != msg_servertext)
                    break;
                char text[5000];
                decstring(text, sizeof(text), b);
                found.push_back(text);
            }
        }
        return found;
    }

    int count(const std::string &text) const
    {
        int n = 0;
        for(const std::string &t : texts())
            n += t == text;
        return n;
    }

    // The maps received: the bytes after msg_sendmap.
    std::vector<std::string> maps() const
    {
        std::vector<std::string> found;
        for(const programpacket &p : received)
            if(p.channel == 2 && !p.bytes.empty() && p.bytes[0] == msg_sendmap)
                found.emplace_back(p.bytes.begin() + 1, p.bytes.end());
        return found;
    }

    // Everything the server sent before it answered a ping sent now has
    // arrived: the answer leaves after it.
    bool caughtup()
    {
        static int next = 1000;
        const int value = next++;
        const std::vector<uint8_t> pong = wire().i(msg_pong).i(value).bytes;
        send(1, wire().i(msg_ping).i(value).bytes);
        return waituntil([&] { return holds(1, pong); });
    }

    // Sends the file as an upload and services the link until the server
    // has taken all of it.
    bool upload(const std::string &file)
    {
        send(2, std::vector<uint8_t>(file.begin(), file.end()));
        return waituntil([&] { return enet_list_empty(&peer->sentReliableCommands) && enet_list_empty(&peer->outgoingCommands); });
    }
    void getmap(int times = 1)
    {
        wire w;
        for(int i = 0; i < times; i++)
            w.i(msg_getmap);
        send(1, w.bytes);
    }
};

std::string filebytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct maptransfer : testing::Test
{
    serverrun server;
    int port = 0;

    void SetUp() override
    {
        ASSERT_EQ(enet_initialize(), 0);
        port = freeportpair();
        ASSERT_GT(port, 0);
        // no rotation: the server starts in cooperative editing
        server.writeconfig("publicserver 0\n");
        ASSERT_TRUE(server.start({"-q" + server.file("home"), "-i127.0.0.1", "-j" + std::to_string(port), "-m"}));
        ASSERT_TRUE(server.waitfor(started)) << server.out() << server.err();
    }
    void TearDown() override
    {
        server.stop();
        enet_deinitialize();
    }
};

} // namespace

// An upload that is not a map is refused with a line to its sender and
// announced to nobody; a map is announced and served as it came.
TEST_F(maptransfer, onlyamapuploadisstoredandannounced)
{
    editor alice, bob;
    ASSERT_TRUE(alice.join(port, "alice")) << server.out();
    ASSERT_TRUE(bob.join(port, "bob")) << server.out();

    std::string noise(4 * 1024, '\0');
    uint32_t seed = 7;
    for(char &c : noise)
    {
        seed = seed * 1103515245u + 12345u;
        c = char(seed >> 24);
    }
    ASSERT_TRUE(alice.upload(noise));
    ASSERT_TRUE(alice.waituntil([&] { return alice.count("map not accepted: not a map file") == 1; })) << server.out();
    bob.getmap();
    ASSERT_TRUE(bob.waituntil([&] { return bob.count("no map to send") == 1; })) << server.out();
    EXPECT_TRUE(bob.texts() == std::vector<std::string>({"no map to send"}));

    const std::string map = filebytes(PROJECT_SOURCE_DIR "/packages/base/crypt.ogz");
    ASSERT_GT(map.size(), 1000u);
    ASSERT_TRUE(alice.upload(map));
    const std::string announced = "[alice sent a map to server, \"/getmap\" to receive it]";
    ASSERT_TRUE(bob.waituntil([&] { return bob.count(announced) == 1; })) << server.out();
    // the noise sent after it leaves it the map served
    ASSERT_TRUE(alice.upload(noise));
    ASSERT_TRUE(alice.waituntil([&] { return alice.count("map not accepted: not a map file") == 2; })) << server.out();
    bob.getmap();
    ASSERT_TRUE(bob.waituntil([&] { return bob.maps().size() == 1; })) << server.out();
    EXPECT_TRUE(bob.maps().front() == map);
    ASSERT_TRUE(bob.caughtup());
    EXPECT_EQ(bob.count(announced), 1);
}

// A player asking for the map over and over gets it once: one download at a
// time, and the same map again only after a pause. The pause is the asker's
// own: another player's first download is not held up, and neither is the
// asker's first of a new upload.
TEST_F(maptransfer, repeatedgetmapsbringthemaponce)
{
    editor alice, bob;
    ASSERT_TRUE(alice.join(port, "alice")) << server.out();
    ASSERT_TRUE(bob.join(port, "bob")) << server.out();
    const std::string first = filebytes(PROJECT_SOURCE_DIR "/packages/base/crypt.ogz");
    ASSERT_TRUE(alice.upload(first));
    ASSERT_TRUE(bob.waituntil([&] { return bob.count("[alice sent a map to server, \"/getmap\" to receive it]") == 1; }))
        << server.out();

    // forty asks in one packet, then forty more once the map is there
    const auto asked = std::chrono::steady_clock::now();
    bob.getmap(40);
    ASSERT_TRUE(bob.waituntil([&] { return bob.maps().size() == 1; })) << server.out();
    ASSERT_TRUE(bob.caughtup());
    EXPECT_EQ(bob.count("already sending map"), 39);
    const size_t answered = bob.texts().size();
    bob.getmap(40);
    ASSERT_TRUE(bob.caughtup());
    // the pause is 30 seconds: only a machine that stalled longer than that
    // between the two asks may have sent it again
    const bool paused = std::chrono::steady_clock::now() - asked < std::chrono::seconds(30);
    if(paused)
    {
        EXPECT_EQ(bob.maps().size(), 1u);
        // (a download whose last acknowledgement the server still waits
        // for is one still under way)
        const std::vector<std::string> texts = bob.texts();
        ASSERT_EQ(texts.size(), answered + 40);
        for(size_t i = answered; i < texts.size(); i++)
            EXPECT_TRUE(texts[i].rfind("map already sent to you: \"/getmap\" again in ", 0) == 0 || texts[i] == "already sending map")
                << texts[i];
    }
    EXPECT_LE(bob.maps().size(), 2u);

    // her own first download comes at once
    alice.getmap();
    ASSERT_TRUE(alice.waituntil([&] { return alice.maps().size() == 1; })) << server.out();
    EXPECT_TRUE(alice.maps().front() == first);

    // a new upload: his first download of it is not delayed
    const std::string second = filebytes(PROJECT_SOURCE_DIR "/packages/base/courtyard.ogz");
    ASSERT_TRUE(alice.upload(second));
    ASSERT_TRUE(bob.waituntil([&] { return bob.count("[alice sent a map to server, \"/getmap\" to receive it]") == 2; }))
        << server.out();
    const size_t before = bob.maps().size();
    bob.getmap();
    ASSERT_TRUE(bob.waituntil([&] { return bob.maps().size() == before + 1; })) << server.out();
    EXPECT_TRUE(bob.maps().back() == second);
}

// A player whose link takes its data far slower than the game makes it (a
// window of one ENet minimum, acknowledged five times a second) is dropped
// once what waits for it passes the server's bound, before what it pins
// grows without end; the player who made the traffic stays.
TEST_F(maptransfer, apeertakingitsdatatooslowlyisdroppedbeforeitsbackloggrowswithoutbound)
{
    editor alice;
    ASSERT_TRUE(alice.join(port, "alice")) << server.out();
    editor slow;
    {
        // the least incoming bandwidth: the server's window to it is ENet's
        // smallest
        slow.host = enet_host_create(nullptr, 1, 3, 1, 0);
        ASSERT_NE(slow.host, nullptr);
        ENetAddress to = {};
        enet_address_set_host(&to, "127.0.0.1");
        to.port = enet_uint16(port);
        slow.peer = enet_host_connect(slow.host, &to, 3, 0);
        ASSERT_NE(slow.peer, nullptr);
        enet_peer_timeout(slow.peer, 0, 60000, 120000);
        ASSERT_TRUE(slow.waitforcode(msg_serverinfo)) << server.out();
        slow.send(1, wire().i(msg_connect).s("slow").i(1).s("").s("").s("").bytes);
        ASSERT_TRUE(slow.waitforcode(msg_joined)) << server.out();
    }


    // map settings changed, each of them relayed to the other player: far
    // more than the bound in all
    wire burst;
    const std::string value(250, 'v');
    for(int i = 0; i < 500; i++)
        burst.i(msg_mapvar).i(2).s("maptitle").s(value.c_str());
    auto lastslow = std::chrono::steady_clock::now();
    auto serviceslow = [&] {
        if(std::chrono::steady_clock::now() - lastslow < std::chrono::milliseconds(200))
            return;
        lastslow = std::chrono::steady_clock::now();
        slow.waituntil([] { return false; }, 1);
    };
    for(int round = 0; round < 120 && !slow.dropped; round++)
    {
        alice.send(1, burst.bytes);
        ASSERT_TRUE(alice.waituntil([&] {
            serviceslow();
            return slow.dropped || (enet_list_empty(&alice.peer->sentReliableCommands) && enet_list_empty(&alice.peer->outgoingCommands));
        })) << server.out();
    }
    // (its drop ends the wait)
    slow.waituntil([&] { return slow.dropped; });
    ASSERT_TRUE(slow.dropped) << server.out();
    EXPECT_EQ(slow.dropreason, uint32_t(DISC_OVERFLOW));
    EXPECT_NE(server.out().find(" bytes unacknowledged"), std::string::npos) << server.out();
    EXPECT_TRUE(alice.caughtup()) << server.out();
}
