// The bot commands against the server program run as a child: bots it creates for this client get their records, and the limit and balance commands reach it.
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "base/authkey.h"
#include "base/paths.h"
#include "engine/gameseam.h"
#include "engine/script/runscript.h"
#include "engine/shell/shell.h"
#include "game/bots/botrecords.h"
#include "game/clientnet.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/playertable.h"
#include "tests/support/consolecapture.h"
#include "tests/support/freeports.h"
#include "tests/support/outsidetool.h"
#include "tests/support/serverrun.h"

extern int32_t fog;

namespace
{

const char *const serverstarted = "dedicated server started, waiting for clients...\n";

// The bots the client knows, in client-number order.
std::vector<gameplayer *> knownbots()
{
    std::vector<gameplayer *> bots;
    for(gameplayer *d : clientslots)
        if(d && d->botkind)
            bots.push_back(d);
    return bots;
}

class BotsLive : public testing::Test
{
protected:
    serverrun server;
    scratchdir home;
    int port = -1;

    void SetUp() override
    {
        ASSERT_EQ(enet_initialize(), 0);
        // admin by a key: the bot limit is for admins only
        dynarray<char> priv, pub;
        derivekeys("a secret only the bot test knows", priv, pub);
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
        runscript("dauth test.example");
        ASSERT_TRUE(polluntil([] { return player->privilege >= 3; })) << lastconsoleline() << "\n" << server.out();
    }

    void TearDown() override
    {
        dropconnection(false, true);
        cancelconnect();
        player->clientnum = -1;
        player->privilege = 0;
        runscript("authkey me \"\" test.example");
        server.stop();
        enet_deinitialize();
    }

    void service()
    {
        serviceclient();
        realmillis += 40;
        sendupdates(false);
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

TEST_F(BotsLive, BotsTheServerMakesForThisClientGetRecords)
{
    struct
    {
        const char *command;
        int skill;
    } cases[] = {{"addbot 500", 101}, {"addbot 0x20", 32}, {"addbot -5", 1}, {"addbot 0", 1}, {"addbot", -1}};
    size_t count = 0;
    for(const auto &c : cases)
    {
        runscript(c.command);
        ASSERT_TRUE(polluntil([&] { return knownbots().size() == count + 1; })) << c.command << "\n" << server.out();
        count++;
        gameplayer *bot = knownbots().back();
        ASSERT_NE(bot->botrecord, nullptr) << c.command;
        EXPECT_EQ(bot->ownerclient, player->clientnum);
        if(c.skill > 0)
            EXPECT_EQ(bot->skill, c.skill) << c.command;
        else
        {
            EXPECT_GE(bot->skill, 1);
            EXPECT_LE(bot->skill, 101);
        }
        float view[3];
        skillviewfield(bot->skill, float(fog), view);
        EXPECT_FLOAT_EQ(bot->botrecord->viewfield[2], view[2]) << c.command;
    }
    runscript("delbot");
    ASSERT_TRUE(polluntil([&] { return knownbots().size() == count - 1; })) << server.out();
    runscript("botlimit 3");
    ASSERT_TRUE(polluntil([] { return consolehas("bot limit is now 3"); })) << lastconsoleline() << "\n" << server.out();
    runscript("botbalance 1");
    ASSERT_TRUE(polluntil([] { return consolehas("bot team balancing is now enabled"); })) << lastconsoleline();
}
