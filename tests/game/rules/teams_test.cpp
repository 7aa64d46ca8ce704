// Team balancing: the split at a map start by rank, the team for a joining player, and the limit of the team frag table.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "game/rules/clientrecord.h"
#include "game/rules/moderules.h"
#include "game/rules/protocol.h"
#include "game/rules/servergame.h"
#include "game/rules/teams.h"
#include "tests/support/mapgame.h"

namespace
{

class fragshidingrules : public moderules
{
public:
    bool hidesfrags() override { return true; }
};

struct teams : mapgamefixture
{
    clientrecord *host = nullptr;
    testclient *hostclient = nullptr;

    // A human host and bots with the given ranks (kill credit per millisecond).
    void players(std::initializer_list<float> ranks)
    {
        hostclient = join("host");
        ASSERT_NE(hostclient, nullptr);
        host = recordof(hostclient);
        host->state.lifestate = CS_SPECTATOR;
        for(float rank : ranks)
        {
            clientrecord *bot = addbot(host);
            bot->state.effectiveness = rank * 1000;
            bot->state.timeplayed = 1000;
        }
    }

    std::string teamof(int bot) const { return clientlist[bot + 1]->teamname; }
};

} // namespace

TEST_F(teams, ranksfourthreetwoonesplitfiveandfive)
{
    players({4, 3, 2, 1});
    servergamemode = 2;
    autoteam();
    EXPECT_EQ(teamof(0), "good");
    EXPECT_EQ(teamof(1), "evil");
    EXPECT_EQ(teamof(2), "evil");
    EXPECT_EQ(teamof(3), "good");
    ASSERT_EQ(teamscoretable.count, 2);
    EXPECT_STREQ(teamscoretable[0].name, "good");
    EXPECT_STREQ(teamscoretable[1].name, "evil");
    // everybody told of every change with reason -1
    ASSERT_TRUE(server.pumpuntil([&] { return hostclient->withcode(msg_setteam).size() >= 4; }));
    EXPECT_EQ(hostclient->withcode(msg_setteam).front().bytes,
              wire().i(msg_setteam).i(clientlist[1]->number).s("good").i(-1).bytes);
    for(const clientrecord *r : clientlist)
        EXPECT_EQ(r->state.timeplayed, -1);
}

TEST_F(teams, hiddenfragscounteveryplayeralikeandplayerswithoutscoretakeonepass)
{
    fragshidingrules rules;
    activemoderules = &rules;
    // with the host, five players
    players({9, 0, 5, 7});
    autoteam();
    int good = 0;
    for(const clientrecord *r : clientlist)
        good += !strcmp(r->teamname, "good");
    EXPECT_EQ(good, 3);
    EXPECT_STREQ(host->teamname, "good");
    activemoderules = nullptr;

    // without rules a pass takes one player without a score at most; who is
    // left when the leading side has nothing to take keeps the old team
    const std::string before[4] = {teamof(0), teamof(1), teamof(2), teamof(3)};
    for(clientrecord *r : clientlist)
    {
        r->state.timeplayed = 1000;
        r->state.effectiveness = 0;
    }
    clientlist[1]->state.effectiveness = 5000;
    autoteam();
    EXPECT_EQ(teamof(0), "good");
    EXPECT_EQ(teamof(1), "evil");
    EXPECT_EQ(teamof(2), before[2]);
    EXPECT_EQ(teamof(3), before[3]);
    EXPECT_EQ(clientlist[3]->state.timeplayed, 1000);
}

TEST_F(teams, ajoiningplayergoestotheweakerside)
{
    servergamemode = 2;
    EXPECT_STREQ(chooseworstteam(nullptr), "evil");
    testclient *a = join("alice");
    testclient *b = join("bob");
    ASSERT_TRUE(a && b);
    clientrecord *alice = recordof(a), *bob = recordof(b);
    copytext(alice->teamname, "good");
    copytext(bob->teamname, "good");
    EXPECT_STREQ(chooseworstteam(nullptr), "evil");
    // a strong "evil" player draws newcomers to "good"
    copytext(bob->teamname, "evil");
    bob->state.effectiveness = 100;
    gamemillis = bob->state.playstarttime + 1000;
    EXPECT_STREQ(chooseworstteam(nullptr), "good");
    EXPECT_EQ(bob->state.playstarttime, gamemillis);
    // the excluded record, spectators and other team names do not count
    EXPECT_STREQ(chooseworstteam(bob), "evil");
    bob->state.lifestate = CS_SPECTATOR;
    EXPECT_STREQ(chooseworstteam(nullptr), "evil");
    bob->state.lifestate = CS_DEAD;
    copytext(bob->teamname, "red");
    EXPECT_STREQ(chooseworstteam(nullptr), "evil");
    // with hidden frags the count decides
    fragshidingrules rules;
    activemoderules = &rules;
    copytext(bob->teamname, "evil");
    copytext(alice->teamname, "evil");
    EXPECT_STREQ(chooseworstteam(nullptr), "good");
}

TEST_F(teams, the129thteamnameisrefusedwithitsteamchange)
{
    servergamemode = 2;
    for(int i = 0; i < MAXTEAMSCORES; i++)
    {
        teamscoreentry *entry = addteamscore(std::to_string(i).c_str());
        ASSERT_NE(entry, nullptr);
        entry->frags = 1;
    }
    EXPECT_EQ(addteamscore("toolong"), nullptr);
    EXPECT_NE(addteamscore("12"), nullptr);
    testclient *a = join("alice");
    ASSERT_NE(a, nullptr);
    clientrecord *alice = recordof(a);
    const std::string before = alice->teamname;
    ASSERT_TRUE(feed(alice->number, wire().i(msg_team).s("new")));
    EXPECT_EQ(std::string(alice->teamname), before);
    // teams without frags and players make room
    teamscoretable[5].frags = 0;
    teamscoretable[6].frags = 0;
    copytext(alice->teamname, "6");
    ASSERT_TRUE(feed(alice->number, wire().i(msg_team).s("new")));
    EXPECT_STREQ(alice->teamname, "new");
    EXPECT_EQ(teamscoretable.count, MAXTEAMSCORES);
    // names are cut to four characters
    EXPECT_EQ(addteamscore("newer"), addteamscore("newe"));
}
