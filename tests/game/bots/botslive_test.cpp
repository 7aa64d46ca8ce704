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
#include "engine/script/console.h"
#include "engine/script/runscript.h"
#include "game/bots/botrecords.h"
#include "game/clientnet.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/playertable.h"
#include "tests/support/consolecapture.h"
#include "tests/support/freeports.h"
#include "tests/support/liveserver.h"
#include "tests/support/outsidetool.h"
#include "tests/support/serverrun.h"

extern int32_t fog;

namespace
{


// The bots the client knows, in client-number order.
std::vector<gameplayer *> knownbots()
{
    std::vector<gameplayer *> bots;
    for(gameplayer *d : clientslots)
        if(d && d->botkind)
            bots.push_back(d);
    return bots;
}

class BotsLive : public liveserverclient
{
protected:
    void SetUp() override
    {
        // admin by a key: the bot limit is for admins only
        startserver("a secret only the bot test knows");
        if(HasFatalFailure())
            return;
        gamemode = nextmode = 0;
        joinserver();
        if(HasFatalFailure())
            return;
        runscript("dauth test.example");
        ASSERT_TRUE(polluntil([] { return player->privilege >= 3; })) << lastconsoleline() << "\n" << server.out();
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

    // the limit holds for a master (an admin is above it): the admin gives
    // way to a master, who gets bots up to the limit and no more
    runscript("setmaster 0");
    ASSERT_TRUE(polluntil([] { return player->privilege == 0; })) << lastconsoleline();
    runscript("setmaster 1");
    ASSERT_TRUE(polluntil([] { return player->privilege == 1; })) << lastconsoleline();
    count--;
    while(count > 2)
    {
        runscript("delbot");
        ASSERT_TRUE(polluntil([&] { return knownbots().size() == count - 1; })) << server.out();
        count--;
    }
    runscript("addbot 50");
    ASSERT_TRUE(polluntil([] { return knownbots().size() == 3; })) << "below the limit a bot is added\n" << server.out();
    clearconsole();
    runscript("addbot 50");
    ASSERT_TRUE(polluntil([] { return consolehas("failed to create or assign bot"); })) << lastconsoleline() << "\n" << server.out();
    EXPECT_EQ(knownbots().size(), 3u) << "at the limit no bot is added";
}
