// Sleeps: firing once game time has passed, sleeps queued and cleared while sleeps run, identifier flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/script/ident.h"
#include "engine/script/runscript.h"
#include "engine/script/sleep.h"
#include "tests/support/consolecapture.h"

static std::vector<std::string> calls;

// Notes its text and the identifier flags it ran under.
static void slnote(const char *text)
{
    calls.push_back(std::string(text) + (identflagword & IDF_OVERRIDDEN ? "!" : ""));
}
SCRIPTCOMMAND(slnote, "C");

class Sleeps : public testing::Test
{
protected:
    void SetUp() override
    {
        calls.clear();
        clearconsole();
        dropsleeps(false);
        gamemillis = 1000;
        identflagword = 0;
    }
    void TearDown() override
    {
        dropsleeps(false);
        dynarrayfree(sleeplist);
        gamemillis = 0;
        identflagword = 0;
    }
    // One frame at game time now.
    static void frame(int32_t now)
    {
        gamemillis = now;
        runsleeps(now);
    }
};

TEST_F(Sleeps, RunOnceTheirTimeHasPassed)
{
    runscript("sleep 10 [slnote ten]; sleep 5 [slnote five]; sleep 0 [slnote zero]; sleep -3 [slnote negative]");
    ASSERT_EQ(sleeplist.count, 4);
    EXPECT_EQ(sleeplist[3].delay, 1);

    // the same game time again, as while paused: nothing is due
    frame(1000);
    frame(1000);
    EXPECT_TRUE(calls.empty());
    frame(1001);
    EXPECT_EQ(calls, (std::vector<std::string>{"zero", "negative"}));
    frame(1009);
    EXPECT_EQ(calls.size(), 3u);
    frame(1010);
    EXPECT_EQ(calls, (std::vector<std::string>{"zero", "negative", "five", "ten"}));
    EXPECT_EQ(sleeplist.count, 0);
    frame(5000);
    EXPECT_EQ(calls.size(), 4u);
}

TEST_F(Sleeps, FiresAcrossTheClockWrapping)
{
    gamemillis = 2147483640;
    runscript("sleep 20 [slnote wrapped]");
    frame(2147483647);
    EXPECT_TRUE(calls.empty());
    frame(int32_t(uint32_t(2147483640) + 20u));
    EXPECT_EQ(calls, (std::vector<std::string>{"wrapped"}));
}

TEST_F(Sleeps, SleepQueuedBySleepWaitsForALaterPass)
{
    runscript("sleep 1 [slnote outer; sleep 0 [slnote inner]]");
    frame(1001);
    EXPECT_EQ(calls, (std::vector<std::string>{"outer"}));
    ASSERT_EQ(sleeplist.count, 1);
    frame(1002);
    EXPECT_EQ(calls, (std::vector<std::string>{"outer", "inner"}));
    EXPECT_EQ(sleeplist.count, 0);
}

TEST_F(Sleeps, ClearingFromInsideASleep)
{
    // every sleep goes, the later ones never run, the pass ends cleanly
    runscript("sleep 1 [slnote first]; sleep 1 [slnote clearing; clearsleep]; sleep 1 [slnote later]; sleep 50 [slnote much later]");
    frame(1001);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "clearing"}));
    EXPECT_EQ(sleeplist.count, 0);
    frame(2000);
    EXPECT_EQ(calls.size(), 2u);

    // removing earlier entries while one runs leaves nothing half-run: the
    // entries after it still run, in this pass or the next (so their order
    // may change), and only once
    calls.clear();
    identflagword = IDF_OVERRIDDEN;
    runscript("sleep 100 [slnote map]");
    identflagword = 0;
    runscript("sleep 1 [slnote dropping; clearsleep 1]; sleep 1 [slnote after]; sleep 1 [slnote last]");
    frame(2001);
    frame(2002);
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"after", "dropping", "last"}));
    EXPECT_EQ(sleeplist.count, 0);
    frame(3000);
    EXPECT_EQ(calls.size(), 3u);
}

TEST_F(Sleeps, RunUnderTheFlagsOfTheirCreator)
{
    identflagword = IDF_OVERRIDDEN;
    runscript("sleep 5 [slnote map]");
    identflagword = IDF_PERSIST;
    runscript("sleep 5 [slnote user]");
    frame(1005);
    EXPECT_EQ(calls, (std::vector<std::string>{"map!", "user"}));
    EXPECT_EQ(identflagword, IDF_PERSIST);
}

TEST_F(Sleeps, MapResetDropsOnlyTheMapsOwn)
{
    identflagword = IDF_OVERRIDDEN;
    runscript("sleep 5 [slnote map1]; sleep 6 [slnote map2]");
    identflagword = 0;
    runscript("sleep 5 [slnote user1]; sleep 6 [slnote user2]");
    dropsleeps(true);
    ASSERT_EQ(sleeplist.count, 2);
    EXPECT_STREQ(sleeplist[0].command, "slnote user1");
    EXPECT_STREQ(sleeplist[1].command, "slnote user2");
}

TEST_F(Sleeps, FailingSleepIsRemovedAllTheSame)
{
    runscript("sleep 1 [slnosuchcommand]; sleep 1 [slnote fine]");
    frame(1001);
    EXPECT_TRUE(consolehas("unknown command: slnosuchcommand"));
    EXPECT_EQ(calls, (std::vector<std::string>{"fine"}));
    EXPECT_EQ(sleeplist.count, 0);
}
