// The map rotation and votes: groups written by maprotation, mode words and name patterns, the next map, votes by majority and at the end of the intermission, forced votes and the rotation lock.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/rules/clientrecord.h"
#include "game/rules/gametables.h"
#include "game/rules/mapchange.h"
#include "game/rules/mapvotes.h"
#include "game/rules/protocol.h"
#include "game/rules/servergame.h"
#include "game/rules/serverupdate.h"
#include "tests/support/mapgame.h"
#include "tests/support/scriptrun.h"

namespace
{

uint32_t bitsof(std::initializer_list<int> modes)
{
    uint32_t bits = 0;
    for(int m : modes)
        bits |= 1u << (m + 3);
    return bits;
}

// The rotation as (mask, map) pairs.
std::vector<std::pair<uint32_t, std::string>> rotationnow()
{
    std::vector<std::pair<uint32_t, std::string>> out;
    for(const rotationentry &e : maprotation)
        out.emplace_back(e.modemask, e.map);
    return out;
}

using rotation = mapgamefixture;

struct votes : mapgamefixture
{
    std::vector<testclient *> clients;

    // n humans joined, on map "dust" in ffa, with the rotation of ffa a b and ctf c
    void voters(int n)
    {
        runscripttext("maprotation ffa \"a b\" ctf c");
        for(int i = 0; i < n; i++)
        {
            clients.push_back(join(("p" + std::to_string(i)).c_str()));
            ASSERT_NE(clients.back(), nullptr);
        }
    }

    void castvote(int voter, const char *map, int mode)
    {
        ASSERT_TRUE(feed(recordof(clients[size_t(voter)])->number, wire().i(msg_mapvote).s(map).i(mode)));
    }

    std::vector<std::string> heard(int client)
    {
        deliver();
        return servertexts(clients[size_t(client)]);
    }
};

} // namespace

// ---- building the rotation --------------------------------------------------------------------------

TEST_F(rotation, groupsendwithaterminatorandthenextmapwrapswithinthegroup)
{
    runscripttext("maprotation ffa \"a b\"");
    runscripttext("maprotation ctf c");
    const std::vector<std::pair<uint32_t, std::string>> expected = {
        {bitsof({0}), "a"}, {bitsof({0}), "b"}, {0, ""}, {bitsof({11}), "c"}, {0, ""}};
    EXPECT_EQ(rotationnow(), expected);

    servergamemode = 0;
    copytext(servermapname, "b");
    rotationpos = 1;
    gotorotationmap(true);
    EXPECT_STREQ(servermapname, "a");
    EXPECT_EQ(servergamemode, 0);
    EXPECT_EQ(rotationpos, 0);
    gotorotationmap(true);
    EXPECT_STREQ(servermapname, "b");
    // from a map the rotation does not have, the entry for the mode
    copytext(servermapname, "elsewhere");
    servergamemode = 11;
    gotorotationmap(true);
    EXPECT_STREQ(servermapname, "c");
    EXPECT_EQ(servergamemode, 11);
    // a mode the entry lacks becomes the entry's lowest
    servergamemode = 5;
    rotationpos = 0;
    gotorotationmap(false);
    EXPECT_STREQ(servermapname, "a");
    EXPECT_EQ(servergamemode, 0);

    runscripttext("maprotationreset");
    EXPECT_TRUE(maprotation.empty());
    gotorotationmap(true);
    EXPECT_STREQ(servermapname, "");
    EXPECT_EQ(servergamemode, 1);
}

// After a match the rotation goes on in an online mode unless the host's own
// player is there alone: an offline mode drops every remote player, and a
// dedicated server would refuse everyone after it.
TEST_F(rotation, afinishedmatchgoesonlineunlessthehostsplayerisalone)
{
    runscripttext("maprotation ffa a \"SP DMSP\" b teamplay c \"SP instagib\" d");
    auto next = [](const char *map, int mode) {
        copytext(servermapname, map);
        servergamemode = mode;
        rotationpos = 0;
        gotorotationmap(true);
        return std::make_pair(std::string(servermapname), int(servergamemode));
    };
    using result = std::pair<std::string, int>;
    // nobody there, as on a dedicated server after everyone left
    EXPECT_EQ(next("a", 0), result("c", 2)) << "past the offline entry";
    EXPECT_EQ(next("c", 2), result("d", 3)) << "the online mode of a mixed entry";
    ASSERT_GE(joinlocal(), 0);
    EXPECT_EQ(next("a", 0), result("b", -3)) << "the host's player alone";
    EXPECT_EQ(next("c", 2), result("d", -3));
    changeservermap("a", 0);
    ASSERT_NE(join("guest"), nullptr);
    EXPECT_EQ(next("a", 0), result("c", 2)) << "with a guest";
    EXPECT_EQ(next("c", 2), result("d", 3));
    removelocalclient(false);
    EXPECT_EQ(next("a", 0), result("c", 2)) << "the guest alone";
}

TEST_F(rotation, emptymaplistsandmodesthatmatchnothing)
{
    runscripttext("maprotation ffa \"\"");
    runscripttext("maprotation nomode a");
    runscripttext("maprotation \"\" b");
    EXPECT_TRUE(maprotation.empty());
    runscripttext("maprotation 1 \"\" ffa a");
    const std::vector<std::pair<uint32_t, std::string>> expected = {{bitsof({1}), ""}, {bitsof({0}), "a"}, {0, ""}};
    EXPECT_EQ(rotationnow(), expected);
    // an unpaired last argument is ignored
    runscripttext("maprotation ctf c teamplay");
    EXPECT_EQ(maprotation.count, 5);
    // the edit entry serves any map
    EXPECT_EQ(findrotationentry(1, "anything"), 0);
    EXPECT_EQ(findrotationentry(2, "c"), -1);
    EXPECT_EQ(findrotationentry(99, ""), -1);
}

TEST_F(rotation, modewordsandnamepatterns)
{
    const struct
    {
        const char *words;
        uint32_t mask;
    } cases[] = {
        {"ctf", bitsof({11})},
        {"?ctf.", bitsof({11, 12, 17})},
        {"?.insta", bitsof({3, 4, 12, 14, 16, 21})},
        {"instactf", bitsof({12})},
        {"effic", bitsof({5})},
        {"?effic", bitsof({5, 6, 17, 18, 19, 22})},
        {"5 7", bitsof({5, 7})},
        {"-3", 0},
        {"23", 0},
        {"99999999999999999999", 0},
        {"?", (1u << 26) - 1},
        {"? !?insta !0", ((1u << 26) - 1) & ~bitsof({3, 4, 12, 14, 16, 21, 0})},
        {"ffa 1 !1", bitsof({0})},
        {"teamplay !teamplay", 0},
        {"? !?", 0},
        {"nomode", 0},
        {"CTF", 0},
        {"coopedit", bitsof({1})},
        {"edit.", bitsof({1})},
        {"?team.", bitsof({4, 6, 8})},
    };
    for(const auto &c : cases)
        EXPECT_EQ(modelistmask(c.words), c.mask) << c.words;
    // the star takes every mode with a time limit and marks the entry
    uint32_t timed = ROTATION_STAR;
    for(int m = FIRSTMODE; m <= LASTMODE; m++)
        if(modetimed(m))
            timed |= bitsof({m});
    EXPECT_EQ(modelistmask("*"), timed);
    EXPECT_EQ(modelistmask("*anything !ffa"), timed & ~bitsof({0}));
    EXPECT_TRUE(modenamematches("insta ctf", "instactf"));
    EXPECT_TRUE(modenamematches("ctf", ""));
    EXPECT_FALSE(modenamematches("insta ctf", ".ctf"));
    EXPECT_TRUE(modenamematches("effic ctf", "c ctf."));
}

TEST_F(rotation, astargroupneverservesamodeanothergroupnames)
{
    runscripttext("maprotation * \"x y\"");
    runscripttext("maprotation ctf c");
    EXPECT_EQ(namedmodes, bitsof({11}));
    for(int pos : {0, 1, 3})
    {
        rotationpos = pos;
        EXPECT_EQ(findrotationentry(11, ""), 3) << pos;
        EXPECT_EQ(findrotationentry(11, "x"), -1) << pos;
    }
    rotationpos = 3;
    EXPECT_EQ(findrotationentry(0, "y"), 1);
    servergamemode = 11;
    copytext(servermapname, "x");
    gotorotationmap(true);
    EXPECT_STREQ(servermapname, "c");
    EXPECT_EQ(servergamemode, 11);
    // the more specific of two fitting entries elsewhere wins
    resetmaprotation();
    runscripttext("maprotation \"ffa teamplay\" m");
    runscripttext("maprotation ffa m");
    runscripttext("maprotation ctf z");
    rotationpos = 4;
    EXPECT_EQ(findrotationentry(0, "m"), 2);
    EXPECT_EQ(findrotationentry(2, ""), 0);
    // within the group of the position, the entry there comes first
    rotationpos = 0;
    EXPECT_EQ(findrotationentry(0, "m"), 0);
}

// ---- votes -------------------------------------------------------------------------------------------

TEST_F(votes, amajoritypassesatonceandtheintermissionsettlestherest)
{
    voters(5);
    castvote(0, "c", 11);
    castvote(1, "c", 11);
    EXPECT_STREQ(servermapname, "dust");
    EXPECT_EQ(countof(heard(4), "p1 suggests ctf on map c (select map to vote)"), 1);
    castvote(2, "c", 11);
    EXPECT_STREQ(servermapname, "c");
    EXPECT_EQ(servergamemode, 11);
    EXPECT_EQ(countof(heard(4), "vote passed by majority"), 1);

    // at the end of the intermission two votes pass by default
    castvote(0, "b", 0);
    castvote(1, "b", 0);
    EXPECT_STREQ(servermapname, "c");
    checkvotes(true);
    EXPECT_STREQ(servermapname, "b");
    EXPECT_EQ(servergamemode, 0);
    EXPECT_EQ(countof(heard(4), "vote passed by default"), 1);

    // the server frame ends the intermission by the game clock alone
    castvote(0, "a", 0);
    castvote(1, "a", 0);
    intermissionend = mapmillis + 50;
    framemillis = 100;
    servertick();
    framemillis = 0;
    EXPECT_STREQ(servermapname, "a");
    EXPECT_EQ(intermissionend, 0);
    castvote(0, "b", 0);
    castvote(1, "b", 0);
    checkvotes(true);
    EXPECT_STREQ(servermapname, "b");

    // one vote leaves it to the rotation: after b comes c, and its mode
    castvote(3, "a", 0);
    checkvotes(true);
    EXPECT_STREQ(servermapname, "c");
    EXPECT_EQ(servergamemode, 11);
    // spectators without privilege and bots have no say
    for(int i = 0; i < 4; i++)
        recordof(clients[size_t(i)])->state.lifestate = CS_SPECTATOR;
    addbot(recordof(clients[4]));
    castvote(4, "b", 0);
    EXPECT_STREQ(servermapname, "b");
}

TEST_F(votes, amastersvoteforcesthemaponlyinamastermode)
{
    voters(3);
    clientrecord *master = recordof(clients[0]);
    master->privilege = PRIV_MASTER;
    castvote(0, "c", 11);
    EXPECT_STREQ(servermapname, "dust");
    EXPECT_EQ(countof(heard(1), "p0 suggests ctf on map c (select map to vote)"), 1);
    servermastermode = 1;
    castvote(0, "b", 0);
    EXPECT_STREQ(servermapname, "b");
    EXPECT_EQ(countof(heard(1), "p0 forced ffa on map b"), 1);
    // in the edit mode an empty name is a new map
    castvote(0, "", 1);
    EXPECT_STREQ(servermapname, "");
    EXPECT_EQ(servergamemode, 1);
    EXPECT_EQ(countof(heard(1), "p0 forced coop edit on map [new map]"), 1);
    // the listen server's player sets map and mode directly
    imposemapmode("", 11);
    EXPECT_STREQ(servermapname, "c");
    EXPECT_EQ(countof(heard(1), "local player forced ctf on map c"), 1);
}

TEST_F(votes, thelockedrotationrefusesmapsitdoesnothave)
{
    voters(3);
    clientrecord *player = recordof(clients[1]);
    const struct
    {
        int lock, privilege;
        bool refused;
    } cases[] = {{1, PRIV_NONE, true}, {1, PRIV_MASTER, false}, {2, PRIV_MASTER, true}, {2, PRIV_ADMIN, false}, {0, PRIV_NONE, false}};
    for(const auto &c : cases)
    {
        lockmaprotation = c.lock;
        player->privilege = c.privilege;
        player->modevote = INT_MAX;
        clients[1]->packets.clear();
        castvote(1, "zzz", 0);
        EXPECT_EQ(countof(heard(1), "This server has locked the map rotation."), c.refused ? 1 : 0) << c.lock << " " << c.privilege;
        EXPECT_EQ(player->modevote, c.refused ? INT_MAX : 0) << c.lock << " " << c.privilege;
        // what the rotation has is always open
        castvote(1, "a", 0);
        EXPECT_EQ(player->modevote, 0);
        player->modevote = INT_MAX;
    }
}

TEST_F(votes, votesforbadmodesandemptynamesdonothing)
{
    voters(3);
    clientrecord *player = recordof(clients[1]);
    copytext(player->mapvote, "kept");
    const struct
    {
        const char *map;
        int mode;
    } cases[] = {{"a", 99}, {"a", -4}, {"a", -3}, {"a", -1}, {"", 2}, {"", 5}};
    for(const auto &c : cases)
    {
        castvote(1, c.map, c.mode);
        EXPECT_STREQ(player->mapvote, "kept") << c.map << " " << c.mode;
        EXPECT_EQ(player->modevote, INT_MAX) << c.map << " " << c.mode;
    }
    // an empty name in a mode the rotation has takes its map
    castvote(1, "", 11);
    EXPECT_STREQ(player->mapvote, "c");
    // a spectator without privilege has no vote at all
    player->state.lifestate = CS_SPECTATOR;
    castvote(1, "b", 0);
    EXPECT_STREQ(player->mapvote, "c");
    EXPECT_STREQ(servermapname, "dust");
}
