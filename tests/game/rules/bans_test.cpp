// Kicks and bans over real ENet peers: who may kick whom, the texts, the ban of the address and its list order, and team-kill rules.
#include <cstring>
#include <string>
#include <vector>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "base/wirecode.h"
#include "engine/hosting/clientslots.h"
#include "game/rules/bans.h"
#include "game/rules/clientrecord.h"
#include "game/rules/gametables.h"
#include "game/rules/playeractions.h"
#include "game/rules/privileges.h"
#include "game/rules/protocol.h"
#include "game/rules/servergame.h"
#include "tests/support/gamewire.h"
#include "tests/support/scriptrun.h"

namespace
{

// Decodes the server texts the client has received so far, in order of arrival. Tests search the
// list for one line, as other announcements may stand before or after it.
std::vector<std::string> servertexts(const testclient *c)
{
    std::vector<std::string> texts;
    for(const receivedpacket &p : c->withcode(msg_servertext))
    {
        bytebuffer b = makebufferview((uint8_t *)p.bytes.data(), int(p.bytes.size()));
        // Skips the message code, so that the string starts at the read position.
        decint(b);
        char text[FIXEDTEXT_SIZE];
        decstring(text, sizeof(text), b);
        texts.push_back(text);
    }
    return texts;
}

// Clients join from different loopback addresses, because kicks, bans and team-kill counts go by
// address and clients sharing one would be hit together.
struct banfixture : gameserverfixture
{
    void TearDown() override
    {
        gameserverfixture::TearDown();
        // Bans, rules and counts are globals; a ban left behind would keep the clients of the next
        // test out.
        clearbans();
        teamkillrules.count = 0;
        teamkillcounts.count = 0;
        servermastermode = 0;
    }

    // Null means that the client did not get in, which the tests also use to show that a banned
    // address is refused.
    testclient *joinfrom(const char *from, const char *name)
    {
        testclient *c = server.connectandwait(from);
        if(!c)
            return nullptr;
        wire w = wire().connect(name);
        enet_peer_send(c->peer, 1, enet_packet_create(w.bytes.data(), w.bytes.size(), ENET_PACKET_FLAG_RELIABLE));
        server.pumpuntil([&] { return !c->withcode(msg_joined).empty() || c->disconnected; });
        return c->withcode(msg_joined).empty() ? nullptr : c;
    }

    // Returns once the traffic has settled, so a test can check right away that a refused kick had
    // no effect.
    void kick(testclient *kicker, int victim, const char *reason)
    {
        wire w = wire().i(msg_kick).i(victim).s(reason);
        enet_peer_send(kicker->peer, 1, enet_packet_create(w.bytes.data(), w.bytes.size(), ENET_PACKET_FLAG_RELIABLE));
        server.settle();
    }
};

} // namespace

// The same request is made twice, first without privilege and then as master, so the privilege is
// the only difference between no effect and a kick with ban.
TEST_F(banfixture, akickbanstheaddressandtellseverybody)
{
    testclient *alice = join("alice");
    testclient *bob = joinfrom("127.0.0.2", "bob");
    testclient *carol = joinfrom("127.0.0.3", "carol");
    ASSERT_NE(alice, nullptr);
    ASSERT_NE(bob, nullptr);
    ASSERT_NE(carol, nullptr);
    const int bobnumber = server.slotof(bob);
    // without privilege nothing happens
    kick(alice, bobnumber, "spam");
    EXPECT_FALSE(bob->disconnected);
    EXPECT_TRUE(bannedips.empty());

    recordof(alice)->privilege = PRIV_MASTER;
    kick(alice, bobnumber, "spam");
    ASSERT_TRUE(server.pumpuntil([&] { return bob->disconnected; }));
    EXPECT_EQ(bob->disconnectdata, uint32_t(DISC_KICK));
    const std::vector<std::string> texts = servertexts(carol);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "alice kicked bob because: spam"), texts.end());
    ASSERT_EQ(bannedips.length(), 1);
    // The length is taken as expiry minus start, which does not depend on when in the run the ban
    // was made.
    EXPECT_EQ(bannedips[0].expiry - bannedips[0].time, int32_t(KICKBANTIME));
    // the address stays out
    EXPECT_EQ(joinfrom("127.0.0.2", "bob"), nullptr);

    // With an empty reason the announcement must leave out the "because" part altogether.
    kick(alice, server.slotof(carol), "");
    ASSERT_TRUE(server.pumpuntil([&] { return carol->disconnected; }));
    const std::vector<std::string> after = servertexts(alice);
    EXPECT_NE(std::find(after.begin(), after.end(), "alice kicked carol"), after.end());
}

// Covers victims the kicker may not act on, itself included, and numbers that belong to no client.
// None may lead to a drop, a ban or an announcement.
TEST_F(banfixture, amastercannotkickanadminthelocalplayeroritself)
{
    testclient *alice = join("alice");
    testclient *admin = joinfrom("127.0.0.2", "admin");
    ASSERT_NE(alice, nullptr);
    ASSERT_NE(admin, nullptr);
    recordof(alice)->privilege = PRIV_MASTER;
    recordof(admin)->privilege = PRIV_ADMIN;
    // the local client answers the server's info itself and is joined by now
    const int localnumber = joinlocal();
    ASSERT_GE(localnumber, 0);
    // The admin's texts are counted before the attempts, so that join messages are not mistaken
    // for news of a kick.
    const size_t before = servertexts(admin).size();
    for(int victim : {server.slotof(admin), localnumber, server.slotof(alice), 99, -5, 100000})
        kick(alice, victim, "no");
    EXPECT_FALSE(admin->disconnected);
    EXPECT_FALSE(alice->disconnected);
    EXPECT_NE(clientgamedata(localnumber), nullptr);
    EXPECT_TRUE(bannedips.empty());
    EXPECT_EQ(servertexts(admin).size(), before);
    // not even an admin kicks an admin
    recordof(alice)->privilege = PRIV_ADMIN;
    kick(alice, server.slotof(admin), "no");
    EXPECT_FALSE(admin->disconnected);
    // The local client was added by this test and is taken out again before the fixture is torn
    // down.
    removelocalclient(false);
}

// Three clients share the victim's address. The second goes down with the named one, while the
// admin is spared because a master may not act on an admin, even through a shared address.
TEST_F(banfixture, akickdropseveryclientoftheaddressthekickermayacton)
{
    testclient *kicker = join("kicker");
    testclient *one = joinfrom("127.0.0.2", "one");
    testclient *two = joinfrom("127.0.0.2", "two");
    testclient *admin = joinfrom("127.0.0.2", "admin");
    ASSERT_TRUE(kicker && one && two && admin);
    recordof(kicker)->privilege = PRIV_MASTER;
    recordof(admin)->privilege = PRIV_ADMIN;
    kick(kicker, server.slotof(one), "");
    ASSERT_TRUE(server.pumpuntil([&] { return one->disconnected && two->disconnected; }));
    EXPECT_EQ(two->disconnectdata, uint32_t(DISC_KICK));
    EXPECT_FALSE(admin->disconnected);
    EXPECT_FALSE(kicker->disconnected);
}

// Bans are kept sorted by expiry, soonest first, and one with an equal expiry goes behind those
// already there.
TEST_F(banfixture, thebanlistkeepsexpiryorderandmakingorderonties)
{
    realmillis = 1000;
    // With T for TEAMKILLBANTIME, the first and third bans expire at 1000 + T. The fourth is made
    // at 2000 for T - 1000 and so ends at the same moment. The longer kick ban is the last to
    // expire, which gives the order 1, 3, 4, 2.
    addban(0x01, TEAMKILLBANTIME);
    addban(0x02, KICKBANTIME);
    addban(0x03, TEAMKILLBANTIME);
    realmillis = 2000;
    addban(0x04, TEAMKILLBANTIME - 1000);
    ASSERT_EQ(bannedips.length(), 4);
    const uint32_t order[] = {0x01, 0x03, 0x04, 0x02};
    for(int i = 0; i < 4; i++)
        EXPECT_EQ(bannedips[i].ip, order[i]) << i;
    EXPECT_TRUE(isbanned(0x04));
    EXPECT_FALSE(isbanned(0x05));
    // This is exactly the moment the three tied bans expire, so a ban counts as over when its
    // expiry is reached and not one millisecond later.
    realmillis = 1000 + TEAMKILLBANTIME;
    purgeexpiredbans();
    ASSERT_EQ(bannedips.length(), 1);
    EXPECT_EQ(bannedips[0].ip, 0x02u);
}

// Both rules match mode 11, and the one naming ctf must win whichever was added first. Running
// both orders shows that position in the list does not decide.
TEST_F(banfixture, themostspecificteamkillruledecides)
{
    for(bool ctffirst : {true, false})
    {
        teamkillrules.count = 0;
        if(ctffirst)
            runscripttext("teamkillkick ctf 5 10; teamkillkick \"*\" 3 0");
        else
            runscripttext("teamkillkick \"*\" 3 0; teamkillkick ctf 5 10");
        ASSERT_EQ(teamkillrules.length(), 2);
        const teamkillrule *inctf = findteamkillrule(11);
        ASSERT_NE(inctf, nullptr);
        EXPECT_EQ(inctf->limit, 5) << ctffirst;
        // The script gives minutes and the rule stores milliseconds: 10 minutes become 600000. The
        // 0 of the star rule stands for the default ban time.
        EXPECT_EQ(inctf->bantime, 10 * 60000);
        const teamkillrule *inteam = findteamkillrule(2);
        ASSERT_NE(inteam, nullptr);
        EXPECT_EQ(inteam->limit, 3) << ctffirst;
        EXPECT_EQ(inteam->bantime, int32_t(TEAMKILLBANTIME));
        // the star names no edit mode
        EXPECT_EQ(findteamkillrule(1), nullptr);
    }
    // Negative minutes are stored as a ban time of 0, which means a kick without a ban.
    runscripttext("teamkillkickreset; teamkillkick ffa 2 -1");
    ASSERT_EQ(teamkillrules.length(), 1);
    EXPECT_EQ(teamkillrules[0].bantime, 0);
}

// The widest minutes give the longest ban the clock can hold, and a ban
// made late in the clock's range still ends after it began.
TEST_F(banfixture, thelongestteamkillbanfitstheclock)
{
    const int32_t savedmillis = realmillis;
    servergamemode = 2;
    runscripttext("teamkillkick teamplay 3 2147483647");
    ASSERT_EQ(teamkillrules.length(), 1);
    // INT32_MAX / 60000 is 35791 whole minutes, and times 60000 that gives 2147460000
    // milliseconds, the longest whole-minute ban that fits an int32_t.
    const int32_t longest = INT32_MAX / 60000 * 60000;
    EXPECT_EQ(teamkillrules[0].bantime, longest);
    // From here the expiry of 2000000000 + 2147460000 lies beyond INT32_MAX and wraps to a
    // negative number, so comparing clock values directly would end the ban at once.
    realmillis = 2000000000;
    dynarrayadd(teamkillcounts, teamkillcount{0x0a000001, 3});
    teamkillschanged = true;
    checkteamkills();
    EXPECT_TRUE(isbanned(0x0a000001));
    // Moves the clock to one millisecond before the end. The sum is made in unsigned arithmetic,
    // where wrapping is defined; signed overflow would not be.
    realmillis = int32_t(uint32_t(realmillis) + uint32_t(longest) - 1);
    purgeexpiredbans();
    EXPECT_TRUE(isbanned(0x0a000001));
    realmillis = int32_t(uint32_t(realmillis) + 1);
    purgeexpiredbans();
    EXPECT_FALSE(isbanned(0x0a000001));
    // The clock is a global that TearDown does not reset, so the test puts it back itself.
    realmillis = savedmillis;
}

// With a limit of 3, the killer's 3 reaches it and leads to a kick, the admin's 7 is past it but
// the admin stays, and the master's 2 is still below it.
TEST_F(banfixture, reachingtheteamkilllimitkicksallbutadmins)
{
    servergamemode = 2;
    testclient *master = join("master");
    testclient *killer = joinfrom("127.0.0.2", "killer");
    testclient *admin = joinfrom("127.0.0.3", "admin");
    ASSERT_TRUE(master && killer && admin);
    recordof(master)->privilege = PRIV_MASTER;
    recordof(admin)->privilege = PRIV_ADMIN;
    runscripttext("teamkillkick teamplay 3 -1");
    teamkillcount counts[] = {{clientipaddr(server.slotof(killer)), 3}, {clientipaddr(server.slotof(admin)), 7},
                              {clientipaddr(server.slotof(master)), 2}};
    for(const teamkillcount &c : counts)
        dynarrayadd(teamkillcounts, c);
    // Counts added directly do not announce themselves; the flag tells checkteamkills that there
    // is something to look at, and the check clears it again.
    teamkillschanged = true;
    checkteamkills();
    EXPECT_FALSE(teamkillschanged);
    ASSERT_TRUE(server.pumpuntil([&] { return killer->disconnected; }));
    EXPECT_EQ(killer->disconnectdata, uint32_t(DISC_KICK));
    server.settle();
    EXPECT_FALSE(admin->disconnected);
    EXPECT_FALSE(master->disconnected);
    // only kicked: no ban with minutes -1
    EXPECT_TRUE(bannedips.empty());
    // Two of the three counts had reached the limit, and a single one is left after the check.
    EXPECT_EQ(teamkillcounts.length(), 1);
}

// The same message is sent before and after alice gets her privilege. The wire can be used twice
// because ENet copies its bytes into each packet.
TEST_F(banfixture, clearingbansneedsaprivilege)
{
    testclient *alice = join("alice");
    ASSERT_NE(alice, nullptr);
    // The ban is added directly and for an address that no client here uses, so it does not
    // disturb alice's connection.
    addban(0x05060708, KICKBANTIME);
    wire w = wire().i(msg_clearbans);
    enet_peer_send(alice->peer, 1, enet_packet_create(w.bytes.data(), w.bytes.size(), ENET_PACKET_FLAG_RELIABLE));
    server.settle();
    EXPECT_EQ(bannedips.length(), 1);
    recordof(alice)->privilege = PRIV_MASTER;
    enet_peer_send(alice->peer, 1, enet_packet_create(w.bytes.data(), w.bytes.size(), ENET_PACKET_FLAG_RELIABLE));
    server.settle();
    EXPECT_TRUE(bannedips.empty());
    const std::vector<std::string> texts = servertexts(alice);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "cleared all bans"), texts.end());
}
