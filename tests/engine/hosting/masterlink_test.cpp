// The master server link against a TCP listener playing the master: registration, line handling, authentication through the master, global bans and bad lines.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/wirecode.h"
#include "engine/hosting/masterlink.h"
#include "engine/script/console.h"
#include "game/rules/auth.h"
#include "game/rules/bans.h"
#include "game/rules/privileges.h"
#include "tests/support/consolecapture.h"
#include "tests/support/fakemaster.h"
#include "tests/support/hostedgame.h"

namespace
{

// Joins the hosted game to a listener in the same process that plays the master. Neither side runs
// by itself, so tests alternate server frames with master.pump().
struct masterfixture : hostedgamefixture
{
    fakemaster master;

    void SetUp() override
    {
        hostedgamefixture::SetUp();
        if(IsSkipped())
            return;
        ASSERT_TRUE(master.open());
        // The address is set before updatemaster turns registration on, so the first registration
        // already goes to the local listener.
        setivarbyname("masterport", master.port, true, true);
        setsvarbyname("mastername", "127.0.0.1", true);
        setivarbyname("updatemaster", 1, true, true);
        // Drops what startup printed, so that consolehas finds lines from the test itself.
        clearconsole();
    }

    void TearDown() override
    {
        hostedgamefixture::TearDown();
        // A ban sent by a test covers loopback addresses and would keep the players of later tests
        // out.
        clearglobalbans();
        servermastermode = 0;
    }

    // Frames until the master has received the text.
    bool masterhas(const std::string &text)
    {
        // received keeps growing, so text from an earlier exchange also matches. Clear it first
        // when waiting for the same line a second time.
        return frameuntil([&] {
            master.pump();
            return master.received.find(text) != std::string::npos;
        });
    }

    // Frames while the master sends nothing more, so the server has read what it sent.
    void exchange()
    {
        // Used mainly where nothing is expected to happen: there is no condition to wait for, so a
        // fixed number of rounds gives a wrong reaction time to show.
        for(int i = 0; i < 20; i++)
        {
            frame();
            master.pump();
        }
    }

    std::string regserv() const { return "regserv " + std::to_string(serverport) + "\n"; }
};

// Collects the text of each server message the client received, in order. The message code is
// decoded first to step over it.
std::vector<std::string> servertexts(const testclient *c)
{
    std::vector<std::string> texts;
    for(const receivedpacket &p : c->withcode(msg_servertext))
    {
        bytebuffer b = makebufferview((uint8_t *)p.bytes.data(), int(p.bytes.size()));
        decint(b);
        char text[FIXEDTEXT_SIZE];
        decstring(text, sizeof(text), b);
        texts.push_back(text);
    }
    return texts;
}

bool hastext(const testclient *c, const std::string &text)
{
    const std::vector<std::string> texts = servertexts(c);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

} // namespace

TEST_F(masterfixture, registersatfirstandagainafterthelinkcloses)
{
    ASSERT_TRUE(masterhas(regserv()));
    EXPECT_EQ(master.accepted, 1);
    // Without this the next wait would be satisfied by the first registration line.
    master.received.clear();
    master.hangup();
    ASSERT_TRUE(masterhas(regserv()));
    EXPECT_EQ(master.accepted, 2);
    // changing the port closes the link; the next frame registers at the new one
    fakemaster other;
    ASSERT_TRUE(other.open());
    setivarbyname("masterport", other.port, true, true);
    // Checked before another frame runs: setting the port closes the link by itself.
    EXPECT_EQ(mastersockethandle(), -1);
    ASSERT_TRUE(frameuntil([&] {
        other.pump();
        return other.received == regserv();
    }));
}

TEST_F(masterfixture, linesarehandledwholewhetherjoinedorsplit)
{
    ASSERT_TRUE(masterhas(regserv()));
    // Two lines in one send must be handled separately, and the double space in the reason must
    // survive.
    master.send("succreg\nfailreg no  room\n");
    exchange();
    EXPECT_TRUE(consolehas("master server registration succeeded"));
    EXPECT_TRUE(consolehas("master server registration failed: no  room"));
    clearconsole();
    // Half a line with no newline must do nothing until the rest arrives. The console was cleared
    // because the earlier success message would hide a mistake here.
    master.send("succ");
    exchange();
    EXPECT_FALSE(consolehas("master server registration succeeded"));
    master.send("reg\n");
    exchange();
    EXPECT_TRUE(consolehas("master server registration succeeded"));
    EXPECT_NE(mastersockethandle(), -1);
}

TEST_F(masterfixture, badlinesareignoredandanendlesslineclosesthelink)
{
    testclient *alice = join("alice");
    ASSERT_NE(alice, nullptr);
    ASSERT_TRUE(masterhas(regserv()));
    // None of the bad lines may cause a packet to a player, so the count must stay the same.
    const size_t before = alice->packets.size();
    // Covers an unknown command, missing or non-numeric ids, an id with no pending request, a
    // number too large for an id, over-long texts and an empty line. The link must stay up through
    // them all.
    master.send("hello\nchalauth\nchalauth x y\nchalauth 7 abc\nfailauth 99999999999999\nsuccauth -1\naddgban\n"
                "chalauth 1 " + std::string(400, 'a') + "\naddgban " + std::string(300, '9') + "\n\n");
    exchange();
    EXPECT_NE(mastersockethandle(), -1);
    EXPECT_EQ(alice->packets.size(), before);
    // the over-long ban text is cut at 100 characters and bans nobody here
    EXPECT_FALSE(alice->disconnected);
    clearglobalbans();
    master.received.clear();
    // There is no newline, so the text can never complete a line and grows past MAXMASTERLINE,
    // which closes the link.
    master.send(std::string(MAXMASTERLINE + 10, 'x'));
    ASSERT_TRUE(frameuntil([&] {
        master.pump();
        // The server may reconnect before the closed handle is seen, so a second accepted
        // connection counts as proof too.
        return mastersockethandle() == -1 || master.accepted > 1;
    }));
    // closed, so it registers again over a new connection
    ASSERT_TRUE(masterhas(regserv()));
    EXPECT_EQ(master.accepted, 2);
}

TEST_F(masterfixture, amasteruserisprovedthroughthemaster)
{
    testclient *bob = join("bob");
    testclient *other = join("other");
    ASSERT_NE(bob, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(masterhas(regserv()));
    send(bob, wire().i(msg_auth).s("").s("bob"));
    // Waits for the server to give bob's request an id. If none comes the result is 0, which the
    // assertion below catches.
    const uint32_t id = [&] {
        frameuntil([&] { return recordof(bob)->authrequest != 0; });
        return recordof(bob)->authrequest;
    }();
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(masterhas("reqauth " + std::to_string(id) + " bob\n"));
    // The master's challenge travels on to bob, his answer goes back as confauth, and succauth
    // then grants the privilege. The same id ties all the steps together.
    master.send("chalauth " + std::to_string(id) + " +1234abcd\n");
    ASSERT_TRUE(frameuntil([&] { return !bob->withcode(msg_authchallenge).empty(); }));
    wire expected = wire().i(msg_authchallenge).s("").i(int(id)).s("+1234abcd");
    EXPECT_EQ(bob->withcode(msg_authchallenge)[0].bytes, expected.bytes);
    send(bob, wire().i(msg_authanswer).s("").i(int(id)).s("00ff99"));
    ASSERT_TRUE(masterhas("confauth " + std::to_string(id) + " 00ff99\n"));
    master.send("succauth " + std::to_string(id) + "\n");
    ASSERT_TRUE(frameuntil([&] { return recordof(bob)->privilege == PRIV_AUTH; }));
    settle();
    EXPECT_TRUE(hastext(other, "bob claimed auth as '\fs\f5bob\fr'"));
    // Zero means that no request is pending, so bob could start another one.
    EXPECT_EQ(recordof(bob)->authrequest, 0u);
}

TEST_F(masterfixture, failauthdropsawaitingjoinerandunknownidsarenothing)
{
    ASSERT_TRUE(masterhas(regserv()));
    const int before = remoteslotcount;
    // connect, unlike join, stops before the client has entered the game, which leaves joe in the
    // state of a waiting joiner. The slot count tells when the server has a record for him.
    testclient *joe = server.connect();
    ASSERT_TRUE(frameuntil([&] { return joe->connected && remoteslotcount > before; }));
    clientrecord *r = recordof(joe);
    ASSERT_NE(r, nullptr);
    // a joiner refused for being banned, waiting for the master's verdict
    r->pendingauthreason = DISC_IPBAN;
    ASSERT_TRUE(startauth(r, "joe", ""));
    const uint32_t id = r->authrequest;
    ASSERT_TRUE(masterhas("reqauth " + std::to_string(id) + " joe\n"));
    // id + 7 belongs to no request, so neither the challenge nor the failure may reach joe.
    master.send("chalauth " + std::to_string(id + 7) + " abc\nfailauth " + std::to_string(id + 7) + "\n");
    exchange();
    EXPECT_TRUE(joe->withcode(msg_authchallenge).empty());
    EXPECT_FALSE(joe->disconnected);
    master.send("failauth " + std::to_string(id) + "\n");
    ASSERT_TRUE(frameuntil([&] { return joe->disconnected; }));
    // The failure ends the wait with the reason stored on the record before, not with one about
    // authentication.
    EXPECT_EQ(joe->disconnectdata, uint32_t(DISC_IPBAN));
}

TEST_F(masterfixture, withoutamastertheuseristold)
{
    setsvarbyname("mastername", "", true);
    testclient *bob = join("bob");
    ASSERT_NE(bob, nullptr);
    send(bob, wire().i(msg_auth).s("").s("bob"));
    settle();
    EXPECT_TRUE(hastext(bob, "not connected to authentication server"));
    // No id may stay behind, since no verdict could arrive to clear it.
    EXPECT_EQ(recordof(bob)->authrequest, 0u);
}

TEST_F(masterfixture, globalbanskickremotenonadminsuntilcleared)
{
    testclient *alice = join("alice");
    // The second loopback address also starts with 127, so the ban covers the admin too and
    // privilege alone spares him.
    testclient *admin = join("admin", "127.0.0.2");
    ASSERT_NE(alice, nullptr);
    ASSERT_NE(admin, nullptr);
    recordof(admin)->privilege = PRIV_ADMIN;
    addlocalclient();
    ASSERT_TRUE(masterhas(regserv()));
    master.send("addgban 127\n");
    ASSERT_TRUE(frameuntil([&] { return alice->disconnected; }));
    EXPECT_EQ(alice->disconnectdata, uint32_t(DISC_IPBAN));
    settle();
    EXPECT_FALSE(admin->disconnected);
    EXPECT_TRUE(anylocalclient());
    // The ban also stays in force for new connections, and join returns null for a refused client.
    EXPECT_EQ(join("late"), nullptr);
    master.send("cleargbans\n");
    exchange();
    EXPECT_NE(join("later"), nullptr);
}

TEST_F(masterfixture, amasterthatcannotbereachedistriedagainonlyafteradelay)
{
    // a port nobody listens on: the master's listener is closed
    const int port = master.port;
    ::close(master.listener);
    // The listener was closed by hand, so its stale descriptor must not be used again.
    master.listener = -1;
    realmillis = 10000;
    frame();
    EXPECT_EQ(mastersockethandle(), -1);
    // Without a link the line is refused, not kept for later.
    EXPECT_FALSE(masterline("reqauth 1 x\n"));
    // listening again: still not tried before the delay is over
    fakemaster again;
    // This listener is built by hand because it has to take over the very port the server already
    // failed to reach.
    again.listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    int yes = 1;
    // Allows binding the port again while the system may still hold traces of its earlier use.
    setsockopt(again.listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if(bind(again.listener, (sockaddr *)&a, sizeof(a)) < 0 || listen(again.listener, 4) < 0)
        FAIL() << "the master's port " << port << ", reserved for this test, was taken by a program outside the tests";
    // Resets the registration time so that the retry delay is what holds the server back in the
    // next frames.
    lastregistertime = 0;
    frame();
    frame();
    again.pump();
    EXPECT_EQ(again.accepted, 0);
    // Moves the clock past the delay without sleeping, after which the server must connect and
    // register.
    realmillis += MASTERRETRYDELAY;
    ASSERT_TRUE(frameuntil([&] {
        again.pump();
        return again.received == regserv();
    }));
}
