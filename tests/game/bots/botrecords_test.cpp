// The bot commands as queued, bot records made and freed by the server's bot message, the view field of a skill and the favourite gun at spawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/paths.h"
#include "base/wirecode.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/shell/shell.h"
#include "game/bots/botrecords.h"
#include "game/clientnet.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/rules/gametables.h"
#include "game/rules/protocol.h"
#include "tests/support/consolecapture.h"
#include "tests/support/mapbytes.h"
#include "tests/support/outqueue.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"

// Runs the client's bot code in one process with no server behind it: the fixture marks the client
// as connected, and the tests look at both ends of that link. Script commands are checked by the
// messages they leave in the outgoing queue, while bots come to life through hand-encoded server
// messages given to the real parser. The record made that way is then driven directly through
// update, death and spawn. Much of this state is global, so set-up and tear-down reset it around
// each test.
extern int32_t fog;

namespace
{

struct Bots : testing::Test
{
    scratchdir home;

    void SetUp() override
    {
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        resetmap(12);
        setupgameclient();
        gamemode = 0;
        gamemillis = realmillis = 5000;
        clientnet.connected = true;
        // The tests' bots mostly name client 0 as owner, so this number makes them hosted here and
        // gives them a record.
        player->clientnum = 0;
        aidebug = 0;
        // Both the script variable and the value in effect are reset, or a gun forced in one test
        // would carry over into the next.
        aiforcegun = -1;
        effectiveforcegun = -1;
        clearqueue();
    }
    void TearDown() override
    {
        removeallplayers(false);
        clientslots.count = 0;
        clearqueue();
        clientnet.connected = false;
        // Reset here rather than in the test that sets it, so a failed assertion there can't leave
        // it on.
        simulatedremoteserver = false;
        gamemode = 0;
    }

    // Feeds one msg_botinfo to the client's parser.
    void botinfomessage(int cn, int owner, int skill, const char *name = "bot", const char *team = "good")
    {
        // The order of the fields is the wire format the parser reads: bot number, owner, kind,
        // skill, one more integer, then name and team.
        dynarray<uint8_t> d;
        encint(d, msg_botinfo);
        encint(d, cn);
        encint(d, owner);
        encint(d, 1);
        encint(d, skill);
        encint(d, 0);
        encstring(name, d);
        encstring(team, d);
        // The view reads d's own bytes, so d may be freed only after the parser is done.
        bytebuffer b = makebufferview(d.buf, d.count);
        readmessages(-1, nullptr, b);
        dynarrayfree(d);
    }
};

TEST_F(Bots, AddbotSendsTheSkillBounded)
{
    struct
    {
        const char *command;
        // A missing skill is sent as -1, while a given one is held to 1..101: 0 and -5 become 1,
        // 500 becomes 101. Numbers follow C notation, so 0x20 is 32 and 010 is 8, and one too
        // large for 32 bits still ends at the upper bound.
        int skill;
    } cases[] = {{"addbot", -1}, {"addbot 0", 1}, {"addbot -5", 1}, {"addbot 500", 101}, {"addbot 0x20", 32},
                 {"addbot 010", 8}, {"addbot 100", 100}, {"addbot 99999999999999", 101}};
    for(const auto &c : cases)
    {
        clearqueue();
        runscripttext(c.command);
        const std::vector<queuedmessage> q = queuedmessages();
        ASSERT_EQ(q.size(), 1u) << c.command;
        EXPECT_EQ(q[0].code, msg_addbot);
        EXPECT_EQ(q[0].ints, std::vector<int>{c.skill}) << c.command;
    }
    clearqueue();
    runscripttext("delbot; botlimit 7; botbalance 0");
    const std::vector<queuedmessage> q = queuedmessages();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].code, msg_delbot);
    EXPECT_TRUE(q[0].ints.empty());
    EXPECT_EQ(q[1].code, msg_botlimit);
    EXPECT_EQ(q[1].ints, std::vector<int>{7});
    EXPECT_EQ(q[2].code, msg_botbalance);
    EXPECT_EQ(q[2].ints, std::vector<int>{0});
}

TEST_F(Bots, TheBotMessageMakesARecordWithTheSkillsViewField)
{
    botinfomessage(5, 0, 1);
    gameplayer *bot = playerbynum(5);
    ASSERT_NE(bot, nullptr);
    ASSERT_NE(bot->botrecord, nullptr);
    EXPECT_EQ(lastconsoleline(), std::string("\f0join:\f7 ") + playerlabel(bot));
    EXPECT_STREQ(bot->name, "bot");
    EXPECT_STREQ(bot->team, "good");
    EXPECT_EQ(bot->botkind, 1);
    botinfo *b = bot->botrecord;
    EXPECT_FLOAT_EQ(b->viewfield[0], 90);
    EXPECT_FLOAT_EQ(b->viewfield[1], 67.5f);
    EXPECT_FLOAT_EQ(b->viewfield[2], 64);
    // A fresh record already holds one wait goal, so the goal pushed further down makes two.
    EXPECT_EQ(b->goalstack.count, 1);
    EXPECT_EQ(b->goalstack[0].kind, BOTGOAL_WAIT);
    for(int n : b->recentnodes)
        EXPECT_EQ(n, -1);
    EXPECT_EQ(b->favouritegun, 6);

    // a new skill changes the view field only, with the same record and goals
    pushwaitgoal(b);
    // The enemy and the extra goal are marks: they would be lost if the next message rebuilt the
    // record instead of updating it.
    b->enemy = 3;
    const int lines = consolelines.count;
    botinfomessage(5, 0, 50);
    ASSERT_EQ(bot->botrecord, b);
    EXPECT_EQ(consolelines.count, lines);
    EXPECT_FLOAT_EQ(b->viewfield[0], 90);
    EXPECT_FLOAT_EQ(b->viewfield[1], 67.5f);
    EXPECT_FLOAT_EQ(b->viewfield[2], 512);
    EXPECT_EQ(b->goalstack.count, 2);
    EXPECT_EQ(b->enemy, 3);
    botinfomessage(5, 0, 101);
    EXPECT_FLOAT_EQ(b->viewfield[0], 180);
    EXPECT_FLOAT_EQ(b->viewfield[1], 135);
    // Skill 101 sees as far as the fog, so the expected value is read from the variable.
    EXPECT_FLOAT_EQ(b->viewfield[2], float(fog));
    // out of range skills are held to 1..101 by the parser
    botinfomessage(5, 0, 5000);
    EXPECT_EQ(bot->skill, 101);
    botinfomessage(5, 0, -7);
    EXPECT_EQ(bot->skill, 1);

    // another owner frees the record
    aidebug = 1;
    // The player stays and only its record goes, so b must not be used from here on.
    botinfomessage(5, 3, 1);
    EXPECT_EQ(bot->botrecord, nullptr);
    EXPECT_EQ(bot->ownerclient, 3);
    EXPECT_EQ(lastconsoleline(), std::string(playerlabel(bot)) + " reassigned to " + playerlabel(playerbynum(3)));
}

TEST_F(Bots, HostileOwnersAndNamesMakeNoRecord)
{
    // All rounds reuse number 6: the first creates the player, the later ones update it, and it
    // stays without a record throughout.
    for(int owner : {-1, 256, 1 << 20, -100000})
    {
        botinfomessage(6, owner, 20);
        gameplayer *bot = playerbynum(6);
        ASSERT_NE(bot, nullptr) << owner;
        EXPECT_EQ(bot->botrecord, nullptr) << owner;
    }
    const std::string longname(200, 'x');
    botinfomessage(7, 0, 20, longname.c_str(), "averylongteam");
    gameplayer *bot = playerbynum(7);
    ASSERT_NE(bot, nullptr);
    EXPECT_EQ(std::string(bot->name), std::string(15, 'x'));
    EXPECT_EQ(std::string(bot->team), "aver");
    // the local player is never made a bot
    botinfomessage(0, 0, 20);
    EXPECT_EQ(player->botrecord, nullptr);
}

TEST_F(Bots, ViewFieldsByTable)
{
    struct
    {
        int skill;
        float fog, wide, narrow, distance;
    } cases[] = {{1, 4000, 90, 67.5f, 64}, {10, 4000, 90, 67.5f, 102.4f}, {50, 4000, 90, 67.5f, 512},
                 {75, 4000, 135, 101.25f, 768}, {100, 4000, 180, 135, 1024}, {100, 300, 180, 135, 300},
                 {101, 4000, 180, 135, 4000}, {20, 10, 90, 67.5f, 64}};
    for(const auto &c : cases)
    {
        float v[3];
        skillviewfield(c.skill, c.fog, v);
        EXPECT_FLOAT_EQ(v[0], c.wide) << c.skill;
        EXPECT_FLOAT_EQ(v[1], c.narrow) << c.skill;
        EXPECT_NEAR(v[2], c.distance, 0.01f) << c.skill;
    }
}

// Returns the first valid mode in -3..22 that has every flag in want and none in without, or
// MODE_NONE; a want of 0 demands nothing.
int modewith(int want, int without)
{
    for(int m = -3; m <= 22; m++)
        if(modevalid(m) && (modeflags(m) & want) == want && !(modeflags(m) & without))
            return m;
    return MODE_NONE;
}

TEST_F(Bots, AiforcegunPicksTheFavouriteGunOutsideMultiplayer)
{
    botinfomessage(5, 0, 50);
    gameplayer *bot = playerbynum(5);
    ASSERT_NE(bot, nullptr);
    ASSERT_NE(bot->botrecord, nullptr);
    const int plain = modewith(0, M_INSTA | M_NOITEMS | M_NOAMMO), insta = modewith(M_INSTA, 0);
    ASSERT_NE(plain, MODE_NONE);
    ASSERT_NE(insta, MODE_NONE);
    runscripttext("aiforcegun 3");
    realmillis += 2000;
    botupdate();
    gamemode = plain;
    botspawned(bot);
    EXPECT_EQ(bot->botrecord->favouritegun, 3);
    gamemode = insta;
    botspawned(bot);
    // An insta mode overrides the forced gun: aiforcegun is still 3 here.
    EXPECT_EQ(bot->botrecord->favouritegun, 4);

    // in multiplayer the variable has no effect: one of the five guns
    simulatedremoteserver = true;
    realmillis += 2000;
    botupdate();
    gamemode = plain;
    // One spawn could land in the range by luck, so the check is repeated.
    for(int i = 0; i < 20; i++)
    {
        botspawned(bot);
        EXPECT_GE(bot->botrecord->favouritegun, 1);
        EXPECT_LE(bot->botrecord->favouritegun, 5);
    }
}

TEST_F(Bots, ADeadBotKeepsItsEnemyUntilItSpawns)
{
    botinfomessage(5, 0, 50);
    gameplayer *bot = playerbynum(5);
    ASSERT_NE(bot->botrecord, nullptr);
    botinfo *b = bot->botrecord;
    b->enemy = 2;
    pushwaitgoal(b);
    dynarrayadd(b->route, int32_t(4));
    dynarrayadd(b->route, int32_t(3));
    b->pendingwipe = true;
    botdied(bot);
    EXPECT_EQ(b->enemy, 2);
    // Death takes the goals from two back to one and empties the two-node route, but leaves the
    // enemy for the spawn to clear.
    EXPECT_EQ(b->goalstack.count, 1);
    EXPECT_EQ(b->route.count, 0);
    EXPECT_FALSE(b->pendingwipe);
    botspawned(bot);
    EXPECT_EQ(b->enemy, -1);
}

} // namespace
