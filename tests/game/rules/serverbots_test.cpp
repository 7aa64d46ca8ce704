// Server bot management over real ENet peers: who may add and remove bots and how many, skills, spreading bots over hosts, bot team balance, the bot check and the limit and balance messages.
#include <cstring>
#include <vector>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "engine/hosting/clientslots.h"
#include "game/rules/clientrecord.h"
#include "game/rules/joining.h"
#include "game/rules/mapchange.h"
#include "game/rules/protocol.h"
#include "game/rules/serverbots.h"
#include "game/rules/servergame.h"
#include "tests/support/gamewire.h"
#include "tests/support/rulesparser.h"

namespace
{

struct botfixture : rulesparserfixture
{
    void SetUp() override
    {
        // The base set-up runs first, so the values below stand whatever it leaves behind. They
        // are globals that the tests change, and setting them here keeps one test's limit or
        // balance switch out of the next.
        rulesparserfixture::SetUp();
        serverbotlimit = 8;
        serverbotbalance = 1;
        botcheckpending = false;
    }

    static int hostedbots()
    {
        int n = 0;
        // A removed bot leaves a null entry in botslots, and a bot without a host has the owner
        // number -1; neither is counted.
        for(const clientrecord *bot : botslots)
            if(bot && bot->ownernumber >= 0)
                n++;
        return n;
    }

    // Unlike hostedbots, this also counts bots that have no host.
    static int botsonteam(const char *team)
    {
        int n = 0;
        for(const clientrecord *bot : botslots)
            if(bot && !strcmp(bot->teamname, team))
                n++;
        return n;
    }
};

} // namespace

TEST_F(botfixture, mastersaddbotsuptothelimitadminsupto32)
{
    testclient *a = join("alice");
    ASSERT_NE(a, nullptr);
    clientrecord *alice = recordof(a);

    // without a privilege the request is ignored without an answer
    EXPECT_TRUE(feedfrom(a, wire().i(msg_addbot).i(50)));
    EXPECT_EQ(botslots.count, 0);

    // With a limit of 2 the third of three requests fails. feedfrom still returns true for it, as
    // it does for the ignored request above, so the refusal shows in the bot count and in the chat
    // line.
    serverbotlimit = 2;
    alice->privilege = PRIV_MASTER;
    for(int i = 0; i < 3; i++)
        EXPECT_TRUE(feedfrom(a, wire().i(msg_addbot).i(50)));
    EXPECT_EQ(hostedbots(), 2);
    ASSERT_TRUE(server.pumpuntil([&] { return heard(a, "failed to create or assign bot") == 1; }));
    for(const clientrecord *bot : botslots)
    {
        EXPECT_EQ(bot->ownernumber, alice->number);
        EXPECT_STREQ(bot->playername, "bot");
        EXPECT_EQ(bot->state.lifestate, CS_DEAD);
        EXPECT_GE(bot->playermodel, 0);
        EXPECT_LT(bot->playermodel, 128);
    }
    // A bot's number is BOTNUMBERBASE plus its index in botslots.
    EXPECT_EQ(botslots[0]->number, BOTNUMBERBASE);
    EXPECT_EQ(botslots[1]->number, BOTNUMBERBASE + 1);

    // An admin is not held by serverbotlimit, which is still 2. Two bots exist already, so 30 of
    // these 40 requests succeed and the last 10 find the ceiling of 32 reached.
    alice->privilege = PRIV_ADMIN;
    for(int i = 0; i < 40; i++)
        feedfrom(a, wire().i(msg_addbot).i(50));
    EXPECT_EQ(hostedbots(), 32);

    // the check announces each new bot once
    EXPECT_TRUE(botcheckpending);
    checkbots();
    ASSERT_TRUE(server.pumpuntil([&] { return a->withcode(msg_botinfo).size() == 32; }));
    // from the highest slot down
    EXPECT_EQ(a->withcode(msg_botinfo).back().bytes,
              wire().i(msg_botinfo).i(BOTNUMBERBASE).i(alice->number).i(1).i(50).i(botslots[0]->playermodel).s("bot").s("").bytes);
}

TEST_F(botfixture, skillsoutsidetherangearemadeup)
{
    // a host, so that each bot is new rather than a hostless one woken again
    ASSERT_NE(join("alice"), nullptr);
    // A made-up skill varies from call to call, so a single try could land in 51 to 100 by luck;
    // twenty tries make a wrong range likely to show.
    for(int i = 0; i < 20; i++)
    {
        ASSERT_TRUE(createbot(0, -1));
        const int skill = botslots[botslots.count - 1]->state.skill;
        EXPECT_GE(skill, 51);
        EXPECT_LE(skill, 100);
        removeallbots();
        // Removing the bots leaves the list's length as it was. Emptying it too puts the next bot
        // in the last slot, where the test reads the skill.
        botslots.count = 0;
    }
    // Each pair is the skill asked for and the skill expected, with -1 standing for any value from
    // 51 to 100. So -7 is made up, 150 is cut to 101, and 100 and 1 are kept.
    const int cases[][2] = {{-7, -1}, {150, 101}, {100, 100}, {1, 1}};
    for(const auto &c : cases)
    {
        ASSERT_TRUE(createbot(c[0], 40));
        const int skill = botslots[botslots.count - 1]->state.skill;
        if(c[1] < 0)
            EXPECT_TRUE(skill >= 51 && skill <= 100) << skill;
        else
            EXPECT_EQ(skill, c[1]);
    }
}

TEST_F(botfixture, thecheckspreadsbotsoverthehosts)
{
    testclient *a = join("alice");
    testclient *b = join("bob");
    ASSERT_TRUE(a && b);
    clientrecord *alice = recordof(a);
    clientrecord *bob = recordof(b);
    for(int i = 0; i < 3; i++)
        addbot(alice);
    // Alice hosts 3 bots and bob none. Moving one gives 2 and 1, which is as even as three bots
    // can be, and the bot that moves is the last one, in slot 2.
    botcheckpending = true;
    checkbots();
    EXPECT_EQ(alice->bots.count, 2);
    EXPECT_EQ(bob->bots.count, 1);
    EXPECT_EQ(bob->bots[0], botslots[2]);
    EXPECT_EQ(botslots[2]->ownernumber, bob->number);
    // the moved bot is announced with its new host at the next check
    EXPECT_TRUE(botcheckpending);
    checkbots();
    ASSERT_TRUE(server.pumpuntil([&] { return !b->withcode(msg_botinfo).empty(); }));
    // This holds just the code, the bot's number and its new host. std::equal stops at the end of
    // it, so the rest of the packet is not compared.
    wire w = wire().i(msg_botinfo).i(botslots[2]->number).i(bob->number);
    EXPECT_TRUE(std::equal(w.bytes.begin(), w.bytes.end(), b->withcode(msg_botinfo).back().bytes.begin()));

    // an idle spectator hosts nothing
    bob->state.lifestate = CS_SPECTATOR;
    // All three bots go back to alice. With bob spectating, the check has to leave the count at 3
    // and 0 instead of evening it out again.
    for(clientrecord *bot : botslots)
        setbothost(bot, alice);
    checkbots();
    EXPECT_EQ(alice->bots.count, 3);
}

TEST_F(botfixture, hostlessbotsgoatthenextcheckandallbotswithoutahuman)
{
    testclient *a = join("alice");
    ASSERT_NE(a, nullptr);
    clientrecord *alice = recordof(a);
    clientrecord *kept = addbot(alice);
    clientrecord *orphan = addbot(alice);
    // Taking the host away works on both sides: the bot's owner number becomes -1 and the bot
    // leaves alice's list.
    setbothost(orphan, nullptr);
    EXPECT_EQ(orphan->ownernumber, -1);
    EXPECT_EQ(alice->bots.count, 1);
    checkbots();
    // The removed bot's slot becomes null and the others keep their places, so a bot's index, and
    // with it its number, stays valid.
    EXPECT_EQ(botslots[1], nullptr);
    EXPECT_EQ(botslots[0], kept);

    // a new bot takes the freed slot
    ASSERT_TRUE(createbot(50, -1));
    EXPECT_EQ(botslots[1]->number, BOTNUMBERBASE + 1);

    // in a local-only mode every bot goes
    servergamemode = -2;
    botcheckpending = true;
    checkbots();
    EXPECT_TRUE(botslots[0] == nullptr && botslots[1] == nullptr);

    // without a human a bot has no host and goes at the check
    servergamemode = 0;
    dropremoteclient(alice->number, DISC_NONE);
    // Creating a bot succeeds even with no human to host it. It takes the free slot 0 with the
    // owner number -1, and the next check removes it.
    ASSERT_TRUE(createbot(50, -1));
    EXPECT_EQ(botslots[0]->ownernumber, -1);
    checkbots();
    EXPECT_EQ(botslots[0], nullptr);
}

TEST_F(botfixture, botsbalancetheteams)
{
    servergamemode = 2;
    testclient *c[4];
    for(testclient *&t : c)
    {
        t = join("human");
        ASSERT_NE(t, nullptr);
    }
    struct balancecase
    {
        const char *humans[4];
        int goodbots, evilbots;
        // These count bots alone, while the totals in the notes below include the four humans.
        int goodafter, evilafter;
    };
    const balancecase cases[] = {
        {{"good", "good", "good", "evil"}, 0, 2, 0, 2}, // 3 and 3: nothing moves
        {{"good", "good", "good", "evil"}, 2, 0, 0, 2}, // 5 and 1, then 4 and 2, then 3 and 3
        {{"good", "good", "good", "good"}, 3, 0, 0, 3}, // 7 and 0 becomes 4 and 3
        {{"evil", "evil", "evil", "evil"}, 1, 1, 2, 0}, // 5 and 1: the evil bot moves
    };
    // Humans are never moved, so balancing ends when the teams differ by at most one or the larger
    // team has no bot left. The last case ends at 4 evil humans against 2 good bots for that
    // reason.
    for(const balancecase &k : cases)
    {
        removeallbots();
        botslots.count = 0;
        for(int i = 0; i < 4; i++)
            copytext(recordof(c[i])->teamname, k.humans[i]);
        // The team is written straight into the record, replacing whatever addbot chose, so that
        // the check starts from the uneven teams of the case.
        for(int i = 0; i < k.goodbots + k.evilbots; i++)
            copytext(addbot(recordof(c[0]))->teamname, i < k.goodbots ? "good" : "evil");
        botcheckpending = true;
        checkbots();
        EXPECT_EQ(botsonteam("good"), k.goodafter) << k.goodbots << " " << k.evilbots;
        EXPECT_EQ(botsonteam("evil"), k.evilafter) << k.goodbots << " " << k.evilbots;
    }
    // The second client hosts none of the bots, so this shows that a team change goes out to the
    // other players too.
    ASSERT_TRUE(server.pumpuntil([&] { return !c[1]->withcode(msg_setteam).empty(); }));
    EXPECT_TRUE(received(c[1], wire().i(msg_setteam).i(BOTNUMBERBASE).s("evil").i(0)));

    // with balancing off nothing moves
    serverbotbalance = 0;
    removeallbots();
    botslots.count = 0;
    for(int i = 0; i < 3; i++)
        copytext(addbot(recordof(c[0]))->teamname, "good");
    botcheckpending = true;
    checkbots();
    EXPECT_EQ(botsonteam("good"), 3);
}

TEST_F(botfixture, thesmallestteamfillsthelistwithgoodandevil)
{
    // With nobody playing, both teams count 0 and the tie goes to evil. One player on evil makes
    // it 0 against 1, so good is the answer.
    EXPECT_STREQ(smallestteam(), "evil");
    testclient *a = join("alice");
    ASSERT_NE(a, nullptr);
    copytext(recordof(a)->teamname, "evil");
    EXPECT_STREQ(smallestteam(), "good");
    copytext(recordof(a)->teamname, "good");
    EXPECT_STREQ(smallestteam(), "evil");
    recordof(a)->state.lifestate = CS_SPECTATOR;
    EXPECT_STREQ(smallestteam(), "evil");
}

TEST_F(botfixture, limitbalanceanddeletemessages)
{
    testclient *a = join("alice");
    ASSERT_NE(a, nullptr);
    clientrecord *alice = recordof(a);

    // a master may not set the limit
    alice->privilege = PRIV_MASTER;
    // feedfrom returns true although the master's request changes nothing; the unchanged limit of
    // 8 is the evidence.
    EXPECT_TRUE(feedfrom(a, wire().i(msg_botlimit).i(3)));
    EXPECT_EQ(serverbotlimit, 8);
    alice->privilege = PRIV_ADMIN;
    // The limit is clamped to 0 to 32: 40 becomes 32 and -5 becomes 0, and the chat line names the
    // clamped value.
    EXPECT_TRUE(feedfrom(a, wire().i(msg_botlimit).i(40)));
    EXPECT_EQ(serverbotlimit, 32);
    EXPECT_TRUE(feedfrom(a, wire().i(msg_botlimit).i(-5)));
    EXPECT_EQ(serverbotlimit, 0);
    ASSERT_TRUE(server.pumpuntil([&] { return heard(a, "bot limit is now 0") == 1; }));
    EXPECT_EQ(heard(a, "bot limit is now 32"), 1);

    alice->privilege = PRIV_NONE;
    EXPECT_TRUE(feedfrom(a, wire().i(msg_botbalance).i(0)));
    EXPECT_EQ(serverbotbalance, 1);
    // The balance switch asks for less than the limit does: a master may use it.
    alice->privilege = PRIV_MASTER;
    EXPECT_TRUE(feedfrom(a, wire().i(msg_botbalance).i(0)));
    EXPECT_EQ(serverbotbalance, 0);
    ASSERT_TRUE(server.pumpuntil([&] { return heard(a, "bot team balancing is now disabled") == 1; }));

    EXPECT_TRUE(feedfrom(a, wire().i(msg_delbot)));
    ASSERT_TRUE(server.pumpuntil([&] { return heard(a, "failed to remove any bots") == 1; }));
    // The limit is 0 by now, yet addbot called directly still makes both bots. The newer one then
    // loses its host, so the delete request has to pass over it and take slot 0.
    addbot(alice);
    clientrecord *newest = addbot(alice);
    setbothost(newest, nullptr);
    EXPECT_TRUE(feedfrom(a, wire().i(msg_delbot)));
    // the newest bot with a host goes
    EXPECT_EQ(botslots[0], nullptr);
    EXPECT_EQ(botslots[1], newest);

    // a map change with nobody privileged left switches balancing back on
    alice->privilege = PRIV_NONE;
    changeservermap("dust", 0);
    EXPECT_EQ(serverbotbalance, 1);
    ASSERT_TRUE(server.pumpuntil([&] { return heard(a, "bot team balancing is now enabled") == 1; }));
}

TEST_F(botfixture, thelocalplayerneedsnoprivilegeandhasnolimit)
{
    testclient *a = join("host");
    ASSERT_NE(a, nullptr);
    clientrecord *host = recordof(a);
    // the listen server's own player, as its record says
    host->local = true;
    // Neither the missing privilege nor the limit of 1 holds back the local player; just the
    // ceiling of 32 stops the 40 requests.
    serverbotlimit = 1;
    for(int i = 0; i < 40; i++)
        EXPECT_TRUE(feedfrom(a, wire().i(msg_addbot).i(-3)));
    EXPECT_EQ(hostedbots(), 32);
    // Setting the limit to 12 removes no bots: after one deletion there are still 31.
    EXPECT_TRUE(feedfrom(a, wire().i(msg_botlimit).i(12)));
    EXPECT_EQ(serverbotlimit, 12);
    EXPECT_TRUE(feedfrom(a, wire().i(msg_delbot)));
    EXPECT_EQ(hostedbots(), 31);
    // The record belongs to a real remote peer, so the mark comes off again before tear-down.
    host->local = false;
}
