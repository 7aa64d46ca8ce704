// The scoreboard through a recording GUI builder: groups and their order, bands, figures, spectators, team frags and the winners.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/shell/shell.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/scoreboard.h"
#include "tests/support/recordinggui.h"
#include "tests/support/scriptrun.h"

namespace
{

// Builds a small game state in process-wide variables, draws the scoreboard from it and compares
// what was recorded with expected values. add fills the player table and storeteamfrags the team
// scores. draw returns the texts of one drawing and leaves its calls in the fixture, so countcalls
// always speaks of the latest draw. groupnames asks scoreboardgroups instead and flattens the
// answer into one string per group. The local player "me" of team "good" starts every test alive
// with 0 frags and belongs in the expected lists.
struct scoreboardtest : testing::Test
{
    void SetUp() override
    {
        setupgameclient();
        gamemode = 0;
        player->clientnum = 0;
        player->lifestate = lifealive;
        copytext(player->name, "me");
        copytext(player->team, "good");
        player->frags = 0;
        // The display variables outlive a test and change which columns and rows appear, so all of
        // them are set here, whatever an earlier test switched on.
        runscripttext("showclientnum 0; showpj 0; showping 1; showspectators 1; highlightscore 1; showconnecting 0");
        resetteamscores();
    }
    void TearDown() override
    {
        // Players, client slots, mode and team scores are global; anything left here would show up
        // in the next test's groups.
        removeallplayers(false);
        clientslots.count = 0;
        simulatedremoteserver = false;
        player->privilege = 0;
        gamemode = MODE_NONE;
        resetteamscores();
    }
    // The returned record lets a test go on changing the player, for example into a spectator or a
    // bot.
    gameplayer *add(int cn, const char *name, const char *team, int frags)
    {
        gameplayer *p = ensureplayer(cn);
        p->lifestate = lifealive;
        copytext(p->name, name);
        copytext(p->team, team);
        p->frags = frags;
        return p;
    }
    std::vector<std::string> draw()
    {
        recordinggui g;
        drawscoreboard(g);
        // The recorder dies with this function, so its calls are copied out for countcalls.
        calls = g.calls;
        return g.texts();
    }
    std::vector<std::string> calls;
    int countcalls(const std::string &c) const { return int(std::count(calls.begin(), calls.end(), c)); }
    std::vector<std::string> groupnames()
    {
        // scoreboardgroups writes the number of groups into n, and only that many entries are
        // read. A group without a team gets "-" in place of a name, then the players follow in
        // their sorted order, as in "good b me".
        int n = 0;
        const dynarray<teamgroup *> &gs = scoreboardgroups(n);
        std::vector<std::string> v;
        for(int i = 0; i < n; i++)
        {
            std::string s = gs[i]->team ? gs[i]->team : "-";
            for(const gameplayer *p : gs[i]->players)
                s += " " + std::string(p->name);
            v.push_back(s);
        }
        return v;
    }
};

TEST_F(scoreboardtest, FreeForAllIsOneGroupSortedByFragsThenName)
{
    add(1, "bob", "", 3);
    add(2, "amy", "", 3);
    add(3, "cid", "", 7);
    add(4, "", "", 99); // no name yet: left out
    draw();
    // cid leads with 7, amy and bob tie at 3 and go by name, and me is last with 0. The nameless
    // player would lead with 99 if it were listed.
    EXPECT_EQ(groupnames(), (std::vector<std::string>{"- cid amy bob me"}));
    EXPECT_EQ(countcalls("bg 808080 5 0"), 1) << "the one group's highlight is 5 wide";
    EXPECT_EQ(countcalls("bg 3030C0 5 0") + countcalls("bg C03030 5 0"), 0) << "no band without teams";
    runscripttext("showconnecting 1");
    draw();
    // The nameless player now comes first with its 99 frags; its empty name is what leaves two
    // spaces after the dash.
    EXPECT_EQ(groupnames(), (std::vector<std::string>{"-  cid amy bob me"}));
}

TEST_F(scoreboardtest, TeamsTwoGroupsARowAndTheirBands)
{
    gamemode = 2;
    add(1, "a", "evil", 1);
    add(2, "b", "good", 2);
    add(3, "c", "third", 5);
    storeteamfrags("good", 10);
    storeteamfrags("evil", 10);
    storeteamfrags("third", 10000);
    const std::vector<std::string> t = draw();
    // higher score first; ties by more players, then by name
    EXPECT_EQ(groupnames(), (std::vector<std::string>{"third c", "good b me", "evil a"}));
    // A team score of 10000 is shown as WIN, while 10 is printed as a number.
    EXPECT_NE(std::find(t.begin(), t.end(), "third: WIN"), t.end());
    EXPECT_NE(std::find(t.begin(), t.end(), "good: 10"), t.end());
    // Blue marks the local player's team, here "good"; the other two groups, "third" and "evil",
    // get the red band.
    EXPECT_EQ(countcalls("bg 3030C0 3 0"), 1);
    EXPECT_EQ(countcalls("bg C03030 3 0"), 2);
    // only the first two groups share a row
    EXPECT_EQ(countcalls("space 2"), 1);
    int depth = 0;
    for(const std::string &c : calls)
        depth += c == "push" ? 1 : (c == "pop" ? -1 : 0);
    EXPECT_EQ(depth, 0) << "lists are balanced";
}

TEST_F(scoreboardtest, PingsOfBotsAndLaggedOwners)
{
    simulatedremoteserver = true;
    gameplayer *owner = add(1, "owner", "", 0);
    owner->ping = 42;
    gameplayer *bot = add(2, "bot", "", 0);
    bot->botkind = 1;
    bot->ownerclient = 1;
    // A value unlike the owner's, so that finding 42 twice proves where the bot's figure comes
    // from.
    bot->ping = 999;
    std::vector<std::string> t = draw();
    EXPECT_EQ(std::count(t.begin(), t.end(), "42"), 2) << "the bot shows its owner's ping";
    owner->lifestate = lifelagged;
    t = draw();
    EXPECT_EQ(std::count(t.begin(), t.end(), "LAG"), 2);
    runscripttext("showpj 1");
    t = draw();
    EXPECT_EQ(std::count(t.begin(), t.end(), "42"), 2) << "with the pj column the ping shows";
    EXPECT_EQ(std::count(t.begin(), t.end(), "LAG"), 1) << "the lagged owner's pj";
}

TEST_F(scoreboardtest, SpectatorLists)
{
    add(1, "s1", "", 0)->lifestate = lifespectator;
    std::vector<std::string> t = draw();
    EXPECT_NE(std::find(t.begin(), t.end(), "1 spectator"), t.end());
    for(int cn = 2; cn <= 4; cn++)
    {
        fixedtext name;
        formattext(name, "s%d", cn);
        add(cn, name, "", 0)->lifestate = lifespectator;
    }
    t = draw();
    EXPECT_NE(std::find(t.begin(), t.end(), "4 spectators"), t.end());
    // Four names make a row of three and a row of one, and the spectator icon is drawn once per
    // row.
    EXPECT_EQ(countcalls("text |FFFFDD|spectator"), 2) << "rows of three: two rows";
    // with client numbers the list has its own cn column
    runscripttext("showclientnum 1");
    t = draw();
    // One heading belongs to the players' columns and the other to the spectator list.
    EXPECT_EQ(std::count(t.begin(), t.end(), "cn"), 2);
    EXPECT_EQ(scoreboardspectators().count, 4);
}

TEST_F(scoreboardtest, LongNamesAndTeamsFromTheNetworkStayBounded)
{
    gamemode = 2;
    // 259 characters and the terminator fill 260 bytes. Form feeds at 0, 7, 14 and on to 252 put
    // colour escapes all through the name, the first of them inside the four characters that key
    // the team.
    std::string longname(259, 'x');
    for(size_t i = 0; i < longname.size(); i += 7)
        longname[i] = '\f';
    add(1, longname.c_str(), longname.c_str(), 3);
    storeteamfrags(longname.c_str(), 4);
    const std::vector<std::string> t = draw();
    for(const std::string &s : t)
        EXPECT_LT(s.size(), 260u);
    // team frags are keyed by the first four characters
    int frags = 0;
    ASSERT_TRUE(teamfrags(longname.c_str(), frags));
    EXPECT_EQ(frags, 4);
    // "abcdef" is stored under "abcd", which is why the shorter name finds the 5 below.
    EXPECT_EQ(storeteamfrags("abcdef", 5), 5);
    ASSERT_TRUE(teamfrags("abcd", frags));
    EXPECT_EQ(frags, 5);
    // a hostile server naming ever new teams is cut off
    for(int i = 0; i < 5000; i++)
    {
        fixedtext name;
        formattext(name, "%04d", i);
        storeteamfrags(name, i);
    }
    // The names "0000" to "4999" are four characters long, so each is a key of its own. The last
    // one finding no entry shows that the table stopped growing.
    EXPECT_FALSE(teamfrags("4999", frags));
}

TEST_F(scoreboardtest, Winners)
{
    // a and b tie at 5 and both win. The spectator's 50 frags must not count, or it would be the
    // only winner.
    gameplayer *a = add(1, "a", "good", 5), *b = add(2, "b", "evil", 5);
    add(3, "c", "evil", 1);
    add(4, "s", "evil", 50)->lifestate = lifespectator;
    dynarray<gameplayer *> players_;
    winningplayers(players_);
    ASSERT_EQ(players_.count, 2);
    EXPECT_EQ(players_[0], a);
    EXPECT_EQ(players_[1], b);
    // The array does not free itself; the caller releases it after use.
    dynarrayfree(players_);

    // no team has positive frags: a team without an entry wins beside the best
    storeteamfrags("evil", 0);
    dynarray<const char *> teams;
    winningteams(teams);
    std::vector<std::string> names;
    for(const char *t : teams)
        names.push_back(t);
    dynarrayfree(teams);
    EXPECT_EQ(names, (std::vector<std::string>{"good", "evil"}));

    storeteamfrags("good", 3);
    winningteams(teams);
    // With 3 against 0 the tie is gone, and "evil" drops out of the list.
    ASSERT_EQ(teams.count, 1);
    EXPECT_STREQ(teams[0], "good");
    dynarrayfree(teams);
}

TEST_F(scoreboardtest, ShowScoresCommandAndWindow)
{
    add(1, "bob", "", 3);
    // An arbitrary clock value that must reappear as the window's start time.
    realmillis = 4321;
    runscripttext("scoreboard 1");
    EXPECT_TRUE(scoreboardgui.shown);
    EXPECT_EQ(scoreboardgui.starttime, 4321);
    // the window holds the whole scoreboard, every call of it in order
    recordinggui g;
    scoreboardgui.build(g, true);
    recordinggui board;
    drawscoreboard(board);
    ASSERT_GT(board.calls.size(), 2u);
    // The window adds one call before and one after the scoreboard. Comparing whole lists also
    // catches a call that is missing, extra or out of order.
    std::vector<std::string> expected = {"start"};
    expected.insert(expected.end(), board.calls.begin(), board.calls.end());
    expected.push_back("finish");
    EXPECT_EQ(g.calls, expected);
    // the player's name, coloured
    const std::vector<std::string> t = g.texts();
    EXPECT_TRUE(std::any_of(t.begin(), t.end(), [](const std::string &s) { return s.find("bob") != std::string::npos; }));
    // shown again while shown: the window keeps its start
    realmillis = 5000;
    runscripttext("scoreboard 1");
    EXPECT_EQ(scoreboardgui.starttime, 4321);
    runscripttext("scoreboard 0");
    EXPECT_FALSE(scoreboardgui.shown);
}

} // namespace
