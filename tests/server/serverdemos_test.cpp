// The server program as its own process recording a demo that a libenet client asks for, fetches and checks with gzip and python3, also one past the size a client may send in a packet, and refusing bots past its limit.
#include <random>
#include <string>
#include <vector>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "tests/support/freeports.h"
#include "tests/support/gamewire.h"
#include "tests/support/outsidetool.h"
#include "tests/support/programpeer.h"
#include "tests/support/serverprogramparts.h"
#include "tests/support/serverrun.h"

namespace
{

const char *const started = "dedicated server started, waiting for clients...\n";

// A client of the server program that looks for texts in what arrived.
struct programclient : programpeer
{
    bool has(int channel, const std::string &bytes) const { return holds(channel, std::vector<uint8_t>(bytes.begin(), bytes.end())); }

    bool heard(const std::string &text) const { return holds(1, wire().i(msg_servertext).s(text.c_str()).bytes); }

    bool waitfortext(const std::string &text) { return waituntil([&] { return heard(text); }); }

    // The demo file sent last, or null before one came.
    const std::vector<uint8_t> *demofile() const
    {
        const std::vector<uint8_t> *file = nullptr;
        for(const programpacket &p : received)
            if(p.channel == 2 && !p.bytes.empty() && p.bytes[0] == msg_demofile)
                file = &p.bytes;
        return file;
    }
};

struct serverdemos : testing::Test
{
    void SetUp() override { ASSERT_EQ(enet_initialize(), 0); }
    void TearDown() override { enet_deinitialize(); }

    // The server program with that configuration, and the client its master,
    // recording from the first map's match on.
    // room: when above 0, no file of the server grows past that many
    // 512-byte blocks, as on a disk that fills up there.
    void startrecording(serverrun &server, programclient &client, const std::string &config, const char *name, int room = 0)
    {
        const int port = freeportpair();
        ASSERT_GT(port, 0);
        server.writeconfig(config);
        const std::vector<std::string> args = {"-q" + server.file("home"), "-i127.0.0.1", "-j" + std::to_string(port), "-m"};
        if(room > 0)
        {
            // a full disk fails the write: the signal of the limit must not end the program
            std::vector<std::string> argv = {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f " + std::to_string(room) + "; exec \"$0\" \"$@\"", SERVER_PROGRAM};
            argv.insert(argv.end(), args.begin(), args.end());
            ASSERT_TRUE(server.startargs(argv));
        }
        else
            ASSERT_TRUE(server.start(args));
        ASSERT_TRUE(server.waitfor(started)) << server.out() << server.err();
        ASSERT_TRUE(client.join(port, name));
        client.send(1, wire().i(msg_setmaster).i(client.number).i(1).s("").bytes);
        ASSERT_TRUE(client.waituntil([&] { return client.has(1, "claimed master"); })) << server.out();
        client.send(1, wire().i(msg_recorddemo).i(1).bytes);
        ASSERT_TRUE(client.waitfortext("demo recording is enabled for next match"));
        client.send(1, wire().i(msg_mapvote).s("firstmap").i(0).bytes);
        ASSERT_TRUE(client.waitfortext("recording demo")) << server.out();
    }

    // Rounds of 50 chat lines of random characters, which barely compress.
    static void sendnoisechat(programclient &client, unsigned seed, int rounds)
    {
        std::mt19937 random(seed);
        for(int k = 0; k < rounds; k++)
        {
            wire w;
            for(int m = 0; m < 50; m++)
            {
                std::string text(259, ' ');
                for(char &c : text)
                    c = char(33 + random() % 94);
                w.i(msg_say).s(text.c_str());
            }
            client.send(1, w.bytes);
            client.waituntil([] { return false; }, 1);
        }
    }
};

} // namespace

TEST_F(serverdemos, amastersrecordingisfetchedwhole)
{
    serverrun server;
    programclient client;
    startrecording(server, client, "publicserver 0\nrestrictdemos 0\nserverbotlimit 2\n", "recorder");
    if(HasFatalFailure())
        return;
    // the bot check announces a new bot to everybody, so the demo holds it
    client.send(1, wire().i(msg_addbot).i(60).bytes);
    ASSERT_TRUE(client.waituntil([&] {
        for(const programpacket &p : client.received)
            if(p.channel == 1 && p.bytes[0] == msg_botinfo)
                return true;
        return false;
    })) << server.out();
    client.send(1, wire().i(msg_mapvote).s("secondmap").i(0).bytes);
    ASSERT_TRUE(client.waituntil([&] { return client.has(1, "\" recorded"); })) << server.out();
    // the host's log tells each map change and the recording's life, in order
    const std::vector<std::string> logged = {"map change: ffa on map firstmap (vote passed by majority)\n",
                                             "demo recording started: ffa on map firstmap\n",
                                             "demo recording finished\n",
                                             "demo kept as number 1: ",
                                             "map change: ffa on map secondmap (vote passed by majority)\n"};
    ASSERT_TRUE(server.waitfor(logged.back())) << server.out();
    size_t at = 0;
    for(const std::string &line : logged)
    {
        const size_t found = server.out().find(line, at);
        EXPECT_NE(found, std::string::npos) << line << "\n" << server.out();
        if(found != std::string::npos)
            at = found;
    }

    client.send(1, wire().i(msg_getdemo).i(1).bytes);
    const std::vector<uint8_t> *file = nullptr;
    ASSERT_TRUE(client.waituntil([&] { return (file = client.demofile()) != nullptr; }));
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
        client.send(1, wire().i(msg_addbot).i(60).bytes);
    ASSERT_TRUE(client.waitfortext("failed to create or assign bot")) << server.out();
    EXPECT_TRUE(server.running());
}

TEST_F(serverdemos, arecordinglargerthanaclientpacketisfetchedwhole)
{
    serverrun server;
    programclient client;
    startrecording(server, client, "publicserver 0\nrestrictdemos 0\n", "talker");
    if(HasFatalFailure())
        return;

    // some 6 MB of it makes a recording well past the 4 MiB and 64 kB a
    // client may send at once
    sendnoisechat(client, 7, 450);
    client.send(1, wire().i(msg_stopdemo).bytes);
    ASSERT_TRUE(client.waituntil([&] { return client.has(1, "MB\" recorded"); }, 2400)) << server.out();

    client.send(1, wire().i(msg_getdemo).i(1).bytes);
    const std::vector<uint8_t> *file = nullptr;
    // the bound only ends a run whose file never comes
    ASSERT_TRUE(client.waituntil([&] { return (file = client.demofile()) != nullptr; }, 4800)) << "the demo was listed but never sent";
    EXPECT_GT(file->size(), size_t(4 * 1024 * 1024 + 64 * 1024));
    const std::string path = server.dir.write("fetched.dmo", std::string(file->begin() + 1, file->end()));
    EXPECT_TRUE(runsilently("gzip -t " + shellquote(path)));
    std::string out;
    ASSERT_TRUE(runcommand("python3 " TEST_SOURCE_DIR "/game/rules/demofiles.py check " + shellquote(path), out));
    EXPECT_EQ(out.find("version 1 protocol 259 chunks "), 0u) << out;
    EXPECT_TRUE(server.running());
}

TEST_F(serverdemos, arecordingthatfillsthediskisnotlistedandtheservergoeson)
{
    serverrun server;
    programclient client;
    // room for the log and 256 kB of the temporary file under the recording
    startrecording(server, client, "publicserver 0\nrestrictdemos 0\n", "talker", 512);
    if(HasFatalFailure())
        return;
    sendnoisechat(client, 11, 40);
    client.send(1, wire().i(msg_stopdemo).bytes);
    const bool refused = client.waitfortext("could not write the recorded demo");
    // the log holds the chat: only its end is of use
    const std::string out = server.out();
    ASSERT_TRUE(refused) << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
    EXPECT_FALSE(client.has(1, "\" recorded"));
    client.send(1, wire().i(msg_getdemo).i(1).bytes);
    client.send(1, wire().i(msg_ping).i(1).bytes);
    ASSERT_TRUE(client.waituntil([&] { return client.holds(1, wire().i(msg_pong).i(1).bytes); })) << server.out();
    EXPECT_EQ(client.demofile(), nullptr);
    EXPECT_TRUE(server.running());
}
