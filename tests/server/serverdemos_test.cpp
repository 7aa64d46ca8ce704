// The server program as its own process recording a demo that a libenet client asks for, fetches and checks with gzip and python3, and refusing bots past its limit.
#include <string>
#include <vector>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "tests/support/freeports.h"
#include "tests/support/gamewire.h"
#include "tests/support/outsidetool.h"
#include "tests/support/serverrun.h"

// The server program's own parts that the shared code calls; this test runs
// the real program as a child instead.
int32_t realmillis = 0;
int32_t gamemillis = 0;

[[noreturn]] void fatalerror(const char *, ...)
{
    abort();
}

namespace
{

const char *const started = "dedicated server started, waiting for clients...\n";

// A libenet client of the server program that keeps what it received by channel.
struct programclient
{
    ENetHost *host = nullptr;
    ENetPeer *peer = nullptr;
    std::vector<std::pair<int, std::vector<uint8_t>>> received;
    int number = -1;

    ~programclient()
    {
        if(host)
            enet_host_destroy(host);
    }

    void send(const wire &w)
    {
        enet_peer_send(peer, 1, enet_packet_create(w.bytes.data(), w.bytes.size(), ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(host);
    }

    bool has(int channel, const std::string &bytes) const
    {
        for(const auto &p : received)
            if(p.first == channel && std::string(p.second.begin(), p.second.end()).find(bytes) != std::string::npos)
                return true;
        return false;
    }

    bool heard(const std::string &text) const
    {
        wire w = wire().i(msg_servertext).s(text.c_str());
        return has(1, std::string(w.bytes.begin(), w.bytes.end()));
    }

    // Services the connection until done holds, at most rounds x 25 ms; the
    // bound only ends a test whose server went silent.
    template<class F>
    bool waituntil(F done, int rounds = 400)
    {
        for(int round = 0; round < rounds && !done(); round++)
        {
            ENetEvent event;
            if(enet_host_service(host, &event, 25) <= 0)
                continue;
            if(event.type == ENET_EVENT_TYPE_RECEIVE)
            {
                received.emplace_back(event.channelID, std::vector<uint8_t>(event.packet->data, event.packet->data + event.packet->dataLength));
                enet_packet_destroy(event.packet);
            }
            else if(event.type == ENET_EVENT_TYPE_DISCONNECT)
                return false;
        }
        return done();
    }

    bool waitfortext(const std::string &text) { return waituntil([&] { return heard(text); }); }

    bool join(int port, const char *name)
    {
        host = enet_host_create(nullptr, 1, 3, 0, 0);
        if(!host)
            return false;
        ENetAddress to = {};
        enet_address_set_host(&to, "127.0.0.1");
        to.port = enet_uint16(port);
        peer = enet_host_connect(host, &to, 3, 0);
        if(!peer || !waituntil([&] { return !received.empty() && received[0].second[0] == msg_serverinfo; }))
            return false;
        number = received[0].second[1];
        send(wire().i(msg_connect).s(name).i(1).s("").s("").s(""));
        return waituntil([&] {
            for(const auto &p : received)
                if(p.first == 1 && p.second[0] == msg_joined)
                    return true;
            return false;
        });
    }
};

struct serverdemos : testing::Test
{
    void SetUp() override { ASSERT_EQ(enet_initialize(), 0); }
    void TearDown() override { enet_deinitialize(); }
};

} // namespace

TEST_F(serverdemos, amastersrecordingisfetchedwhole)
{
    const int port = freeportpair();
    ASSERT_GT(port, 0);
    serverrun server;
    server.writeconfig("publicserver 0\nrestrictdemos 0\nserverbotlimit 2\n");
    ASSERT_TRUE(server.start({"-q" + server.file("home"), "-i127.0.0.1", "-j" + std::to_string(port), "-m"}));
    ASSERT_TRUE(server.waitfor(started)) << server.out() << server.err();
    programclient client;
    ASSERT_TRUE(client.join(port, "recorder"));
    client.send(wire().i(msg_setmaster).i(client.number).i(1).s(""));
    ASSERT_TRUE(client.waituntil([&] { return client.has(1, "claimed master"); })) << server.out();

    client.send(wire().i(msg_recorddemo).i(1));
    ASSERT_TRUE(client.waitfortext("demo recording is enabled for next match"));
    client.send(wire().i(msg_mapvote).s("firstmap").i(0));
    ASSERT_TRUE(client.waitfortext("recording demo")) << server.out();
    // the bot check announces a new bot to everybody, so the demo holds it
    client.send(wire().i(msg_addbot).i(60));
    ASSERT_TRUE(client.waituntil([&] {
        for(const auto &p : client.received)
            if(p.first == 1 && p.second[0] == msg_botinfo)
                return true;
        return false;
    })) << server.out();
    client.send(wire().i(msg_mapvote).s("secondmap").i(0));
    ASSERT_TRUE(client.waituntil([&] { return client.has(1, "\" recorded"); })) << server.out();

    client.send(wire().i(msg_getdemo).i(1));
    const std::vector<uint8_t> *file = nullptr;
    ASSERT_TRUE(client.waituntil([&] {
        for(const auto &p : client.received)
            if(p.first == 2 && !p.second.empty() && p.second[0] == msg_demofile)
                file = &p.second;
        return file != nullptr;
    }));
    const std::string path = server.dir.write("fetched.dmo", std::string(file->begin() + 1, file->end()));
    EXPECT_TRUE(runsilently("gzip -t " + shellquote(path)));
    std::string out;
    ASSERT_TRUE(runcommand("python3 " TEST_SOURCE_DIR "/game/rules/demofiles.py check " + shellquote(path), out));
    EXPECT_EQ(out.find("version 1 protocol 259 chunks "), 0u) << out;
    EXPECT_NE(out.find("\nfirst 0 1 2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("no announcement"), std::string::npos) << out;
    EXPECT_NE(out.find("botinfo 1"), std::string::npos) << out;

    // a master adds bots up to the server's limit (the map change took the first)
    for(int i = 0; i < 3; i++)
        client.send(wire().i(msg_addbot).i(60));
    ASSERT_TRUE(client.waitfortext("failed to create or assign bot")) << server.out();
    EXPECT_TRUE(server.running());
}
