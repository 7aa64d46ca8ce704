// The info protocol against raw datagrams from python3's socket module: the basic reply, extended uptime, player statistics and team scores, bad requests and the per-sender limit.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/memory.h"
#include "base/wirecode.h"
#include "engine/hosting/infoprotocol.h"
#include "engine/hosting/mastersocket.h"
#include "engine/hosting/serverhost.h"
#include "engine/script/assign.h"
#include "game/rules/moderules.h"
#include "game/rules/privileges.h"
#include "game/rules/serversettings.h"
#include "tests/support/hostedgame.h"
#include "tests/support/infoclient.h"

namespace
{

// The old string is freed before the new one is copied, so value must not point into var.
void setsvar(char *&var, const char *value)
{
    memfree(var);
    var = dupstring(value);
}

// A reply read value by value after the echo of the request.
struct replyreader
{
    // The reader keeps its own copy of the reply because b is a view into this vector. A copied
    // reader would still read from the vector of the first one.
    std::vector<uint8_t> bytes;
    bytebuffer b;

    replyreader(const inforeply &r, size_t echo) : bytes(r.bytes)
    {
        b = makebufferview(bytes.data(), int(bytes.size()));
        // len is the read position, so setting it to the length of the request skips the echo.
        // With a three-byte request the first i() decodes the fourth byte.
        b.len = int(echo);
    }
    int i() { return decint(b); }
    std::string s()
    {
        char text[5000];
        decstring(text, sizeof(text), b);
        return text;
    }
    // A surplus value leaves len short of maxlen, and a missing one sets the overread flag when a
    // test reads it. Both conditions together prove that the reply held exactly the values read.
    bool atend() const { return b.len == b.maxlen && !b.overread(); }
};

// Builds a request in the wire's integer encoding. Small numbers take one byte each, so {0, 1, -1}
// becomes three bytes and its echo is three bytes long.
std::vector<uint8_t> values(std::initializer_list<int> list)
{
    dynarray<uint8_t> d;
    for(int v : list)
        encint(d, v);
    // The bytes must be copied out before the array that owns them is freed.
    std::vector<uint8_t> out(d.buf, d.buf + d.count);
    dynarrayfree(d);
    return out;
}

struct infofixture : hostedgamefixture
{
    void SetUp() override
    {
        hostedgamefixture::SetUp();
        // A skip in the base SetUp returns from that function alone, so without this check the
        // rest would run with no hosted game behind it.
        if(IsSkipped())
            return;
        if(!havecommand("/usr/bin/python3"))
            GTEST_SKIP() << "python3 is not installed";
        // Zero turns the per-sender limit off. The tests send many requests from one address
        // within a second, and replies would otherwise go missing.
        setinforatelimit(0);
    }

    // GoogleTest calls TearDown after a skipped SetUp too, so each line here has to work when
    // SetUp ended early. The settings outlive a test, and putting them back keeps one test's
    // password or master mode out of the next one's replies.
    void TearDown() override
    {
        hostedgamefixture::TearDown();
        setinforatelimit(DEFAULTINFORATELIMIT);
        setsvar(serverpass, "");
        setsvar(serverdesc, "");
        setivarbyname("publicserver", 0, true, true);
        servermastermode = 0;
    }

    // Sends all the requests together and runs server frames while waiting. A failed exchange is
    // recorded without ending the test, and whatever arrived is returned, so callers check the
    // size before they index.
    std::vector<inforeply> ask(const std::vector<std::vector<uint8_t>> &requests, double firstwait = 3.0)
    {
        std::vector<inforeply> replies;
        EXPECT_TRUE(askinfo(infoport(serverport), requests, [this] { frame(); }, replies, 0.3, firstwait));
        return replies;
    }

    // Picks the replies to one request by its index in the list given to ask, in the order they
    // arrived. It is needed where a single request is answered with several datagrams.
    std::vector<inforeply> of(const std::vector<inforeply> &all, int request)
    {
        std::vector<inforeply> mine;
        for(const inforeply &r : all)
            if(r.request == request)
                mine.push_back(r);
        return mine;
    }
};

} // namespace

TEST_F(infofixture, thebasicreplyechoestherequestanddescribestheserver)
{
    testclient *alice = join("alice");
    ASSERT_NE(alice, nullptr);
    addbot(recordof(alice));
    setsvar(serverdesc, "test server");
    struct
    {
        bool paused;
        int speed;
        const char *password;
        int publicvalue;
        int mastermode;
        // The master mode value expected in the reply. A password wins over the mode, so "pw" with
        // mode 1 gives 4. publicserver 1 turns mode 0 into -1 but leaves mode 3 as 3.
        int announced;
    } cases[] = {
        {false, 100, "", 0, 0, 0}, {true, 100, "", 0, 0, 0}, {false, 150, "", 0, 2, 2},
        {false, 100, "pw", 0, 1, 4}, {false, 100, "", 1, 0, -1}, {false, 100, "", 1, 3, 3},
    };
    for(const auto &c : cases)
    {
        serverispaused = c.paused;
        servergamespeed = c.speed;
        setsvar(serverpass, c.password);
        setivarbyname("publicserver", c.publicvalue, true, true);
        servermastermode = c.mastermode;
        // The two bytes after the 1 show that the whole request is echoed, not just its first
        // value.
        const std::vector<uint8_t> request = {1, 0x42, 0x43};
        const std::vector<inforeply> replies = ask({request});
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].port, infoport(serverport));
        ASSERT_GE(replies[0].bytes.size(), request.size());
        EXPECT_EQ(std::vector<uint8_t>(replies[0].bytes.begin(), replies[0].bytes.begin() + 3), request);
        replyreader r(replies[0], request.size());
        EXPECT_EQ(r.i(), 1); // the bot is no player
        const bool extra = c.paused || c.speed != 100;
        // The number of attributes that follow: protocol, game mode, seconds left, client limit
        // and master mode make 5. A paused server or a speed other than 100 adds the pause flag
        // and the speed, which makes 7.
        EXPECT_EQ(r.i(), extra ? 7 : 5);
        EXPECT_EQ(r.i(), 259);
        EXPECT_EQ(r.i(), 0);
        EXPECT_EQ(r.i(), (maptimelimit - mapmillis) / 1000);
        EXPECT_EQ(r.i(), 8);
        EXPECT_EQ(r.i(), c.announced) << c.password << " " << c.publicvalue << " " << c.mastermode;
        if(extra)
        {
            EXPECT_EQ(r.i(), c.paused ? 1 : 0);
            EXPECT_EQ(r.i(), c.speed);
        }
        EXPECT_EQ(r.s(), "dust");
        EXPECT_EQ(r.s(), "test server");
        EXPECT_TRUE(r.atend());
    }
    // The last case leaves master mode 3, which would show up in the value expected to be 0 for
    // mode 1 below.
    serverispaused = false;
    servergamespeed = 100;
    servermastermode = 0;
    // an edit mode has no time left; a local-only one is announced private
    for(int mode : {1, -3})
    {
        servergamemode = mode;
        setsvar(serverpass, "");
        setivarbyname("publicserver", 0, true, true);
        const std::vector<inforeply> replies = ask({{1}});
        ASSERT_EQ(replies.size(), 1u);
        replyreader r(replies[0], 1);
        // Skips the player count, the attribute count and the protocol to reach the game mode.
        r.i();
        r.i();
        r.i();
        EXPECT_EQ(r.i(), mode);
        EXPECT_EQ(r.i(), 0);
        r.i();
        EXPECT_EQ(r.i(), mode == -3 ? 3 : 0);
    }
}

TEST_F(infofixture, extendedrepliesgiveuptimeandteamscores)
{
    serverseconds = 4321;
    // An empty datagram and a lone 0x80 are answered with the uptime, just like 0, 0. The last
    // request asks for a kind the server does not know.
    const std::vector<inforeply> replies = ask({values({0, 0}), {}, {0x80}, values({0, 2}), values({0, 77})});
    ASSERT_EQ(replies.size(), 5u);
    // The lengths of the first three requests, so each reader starts right after its own echo.
    const size_t echoes[] = {2, 0, 1};
    for(int i = 0; i < 3; i++)
    {
        replyreader r(replies[size_t(i)], echoes[i]);
        EXPECT_EQ(r.i(), -1) << i;
        EXPECT_EQ(r.i(), 105) << i;
        EXPECT_EQ(r.i(), 4321) << i;
        EXPECT_TRUE(r.atend()) << i;
    }
    replyreader teams(replies[3], 2);
    EXPECT_EQ(teams.i(), -1);
    EXPECT_EQ(teams.i(), 105);
    // A mode without teams answers 1 here where a team mode answers 0. The mode and the seconds
    // still follow, but no team list.
    EXPECT_EQ(teams.i(), 1);
    EXPECT_EQ(teams.i(), 0);
    EXPECT_EQ(teams.i(), (maptimelimit - mapmillis) / 1000);
    EXPECT_TRUE(teams.atend());
    replyreader unknown(replies[4], 2);
    EXPECT_EQ(unknown.i(), -1);
    EXPECT_EQ(unknown.i(), 105);
    EXPECT_EQ(unknown.i(), 1);
    // An unknown kind gets the error value 1 and nothing after it.
    EXPECT_TRUE(unknown.atend());
    // in edit mode the team scores still count the seconds from the time limit
    servergamemode = 1;
    const std::vector<inforeply> edit = ask({values({0, 2})});
    ASSERT_EQ(edit.size(), 1u);
    replyreader e(edit[0], 2);
    EXPECT_EQ(e.i(), -1);
    EXPECT_EQ(e.i(), 105);
    EXPECT_EQ(e.i(), 1);
    EXPECT_EQ(e.i(), 1);
    EXPECT_EQ(e.i(), (maptimelimit - mapmillis) / 1000);
}

TEST_F(infofixture, teamscoresinateammodelisteachteamonce)
{
    servergamemode = 2;
    testclient *a = join("a");
    testclient *b = join("b");
    testclient *c = join("c");
    ASSERT_TRUE(a && b && c);
    copytext(recordof(a)->teamname, "red");
    copytext(recordof(b)->teamname, "blue");
    copytext(recordof(c)->teamname, "red");
    addteamscore("red");
    // Index 0 is red because addteamscore has just added it to an empty table.
    teamscoretable[0].frags = 12;
    const std::vector<inforeply> replies = ask({values({0, 2})});
    ASSERT_EQ(replies.size(), 1u);
    replyreader r(replies[0], 2);
    EXPECT_EQ(r.i(), -1);
    EXPECT_EQ(r.i(), 105);
    EXPECT_EQ(r.i(), 0);
    // Three players but two teams: a and c share red, which must be listed once.
    EXPECT_EQ(r.i(), 2);
    EXPECT_EQ(r.i(), 590);
    EXPECT_EQ(r.s(), "red");
    EXPECT_EQ(r.i(), 12);
    // -1 stands where the mode's rules would put data of their own for the team.
    EXPECT_EQ(r.i(), -1);
    EXPECT_EQ(r.s(), "blue");
    // blue has no entry in the score table and is known just from b's record, so its score is 0.
    EXPECT_EQ(r.i(), 0);
    EXPECT_EQ(r.i(), -1);
    EXPECT_TRUE(r.atend());
}

// Rules that do not score by frags list their teams first; the players'
// other teams then show 0, and each team carries the rules' own data.
TEST_F(infofixture, teamscoresofrulesthathidefrags)
{
    struct flagrules : moderules
    {
        teamscorepair pairs[1] = {{"good", 3}};
        bool hidesfrags() override { return true; }
        void listteamscores(dynarray<teamscorepair> &list) override { dynarrayadd(list, pairs[0]); }
        // Writes a count and that many values for "good". Returning false for another team makes
        // the reply carry -1 in their place, as blue shows below.
        bool writeteaminfo(const char *team, packetbuffer &p) override
        {
            if(strcmp(team, "good"))
                return false;
            encint(p, 1); // one base
            encint(p, 7);
            return true;
        }
    } rules;
    servergamemode = 2;
    testclient *a = join("a");
    testclient *b = join("b");
    ASSERT_TRUE(a && b);
    copytext(recordof(a)->teamname, "good");
    copytext(recordof(b)->teamname, "blue");
    // blue gets real frags so that the 0 expected below proves they are hidden, not that they are
    // missing.
    addteamscore("blue")->frags = 12;
    activemoderules = &rules;
    const std::vector<inforeply> replies = ask({values({0, 2})});
    // rules lives on this test's stack, so the pointer is cleared before the first assertion that
    // could leave the function.
    activemoderules = nullptr;
    ASSERT_EQ(replies.size(), 1u);
    replyreader r(replies[0], 2);
    EXPECT_EQ(r.i(), -1);
    EXPECT_EQ(r.i(), 105);
    EXPECT_EQ(r.i(), 0);
    EXPECT_EQ(r.i(), 2);
    r.i(); // seconds left
    EXPECT_EQ(r.s(), "good");
    EXPECT_EQ(r.i(), 3);
    EXPECT_EQ(r.i(), 1);
    EXPECT_EQ(r.i(), 7);
    EXPECT_EQ(r.s(), "blue");
    EXPECT_EQ(r.i(), 0); // frags hidden
    EXPECT_EQ(r.i(), -1);
    EXPECT_TRUE(r.atend());
}

TEST_F(infofixture, playerstatisticscomeonedatagramperrecord)
{
    testclient *alice = join("alice");
    ASSERT_NE(alice, nullptr);
    clientrecord *bot = addbot(recordof(alice));
    copytext(bot->playername, "robot");
    clientrecord *ra = recordof(alice);
    ra->state.frags = 7;
    ra->state.shotdamage = 300;
    ra->state.damagedealt = 150;
    ra->privilege = PRIV_MASTER;
    const int an = ra->number;
    // Asks for all records with -1, for alice alone, and for two numbers that belong to nobody,
    // the second of them spelled out in raw bytes.
    const std::vector<inforeply> all = ask({values({0, 1, -1}), values({0, 1, an}), values({0, 1, 50}),
                                            {0, 1, 0x81, 0xff, 0xff, 0xff, 0x7f}});
    const std::vector<inforeply> every = of(all, 0);
    // Two leading datagrams, one with the bare success value and one with the list of client
    // numbers, then one for each of the two records.
    ASSERT_EQ(every.size(), 4u);
    const size_t echo = 3;
    {
        replyreader r(every[0], echo);
        EXPECT_EQ(r.i(), -1);
        EXPECT_EQ(r.i(), 105);
        EXPECT_EQ(r.i(), 0);
        EXPECT_TRUE(r.atend());
        replyreader n(every[1], echo);
        EXPECT_EQ(n.i(), -1);
        EXPECT_EQ(n.i(), 105);
        EXPECT_EQ(n.i(), 0);
        // -10 marks the list of client numbers, and -11 below marks the statistics of one player.
        EXPECT_EQ(n.i(), -10);
        EXPECT_EQ(n.i(), an);
        EXPECT_EQ(n.i(), bot->number);
        EXPECT_TRUE(n.atend());
    }
    replyreader p(every[2], echo);
    EXPECT_EQ(p.i(), -1);
    EXPECT_EQ(p.i(), 105);
    EXPECT_EQ(p.i(), 0);
    EXPECT_EQ(p.i(), -11);
    EXPECT_EQ(p.i(), an);
    p.i(); // ping
    EXPECT_EQ(p.s(), "alice");
    EXPECT_EQ(p.s(), "good");
    EXPECT_EQ(p.i(), 7);
    p.i();
    p.i();
    p.i();
    // Accuracy in percent: 150 damage dealt out of 300 shot is 150 * 100 / 300 = 50.
    EXPECT_EQ(p.i(), 50);
    p.i();
    p.i();
    p.i();
    EXPECT_EQ(p.i(), PRIV_MASTER);
    p.i();
    // the address bytes keep their place, as zeros unless the owner shows them
    ASSERT_EQ(p.b.maxlen - p.b.len, 3);
    EXPECT_EQ(std::vector<uint8_t>(every[2].bytes.end() - 3, every[2].bytes.end()), std::vector<uint8_t>({0, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(every[3].bytes.end() - 3, every[3].bytes.end()), std::vector<uint8_t>({0, 0, 0}));
    setivarbyname("infoaddresses", 1, true, true);
    const std::vector<inforeply> shown = of(ask({values({0, 1, -1})}), 0);
    // The setting is put back before the next assertion can end the test, so a failure here does
    // not show addresses in later tests.
    setivarbyname("infoaddresses", 0, true, true);
    ASSERT_EQ(shown.size(), 4u);
    // The first three bytes of the loopback address; the fourth is not sent.
    EXPECT_EQ(std::vector<uint8_t>(shown[2].bytes.end() - 3, shown[2].bytes.end()), std::vector<uint8_t>({127, 0, 0}));
    // a bot has no address to show
    EXPECT_EQ(std::vector<uint8_t>(shown[3].bytes.end() - 3, shown[3].bytes.end()), std::vector<uint8_t>({0, 0, 0}));

    // The same two leading datagrams, then alice's record alone.
    EXPECT_EQ(of(all, 1).size(), 3u);
    for(int request : {2, 3})
    {
        // An unknown client number is answered with a single datagram that ends in the error value
        // 1.
        const std::vector<inforeply> none = of(all, request);
        ASSERT_EQ(none.size(), 1u) << request;
        EXPECT_EQ(none[0].bytes.back(), 1) << request;
    }
}

TEST_F(infofixture, oversizedrequestsarecutandtheirreplyisbounded)
{
    // The request of 6000 bytes is cut to 5000. The echo then fills the whole reply and leaves no
    // room for server data, so both long requests get back exactly 5000 ones. The short third
    // request shows that the server still answers normally afterwards.
    const std::vector<uint8_t> huge(6000, 1);
    const std::vector<uint8_t> full(5000, 1);
    const std::vector<inforeply> replies = ask({huge, full, {5, 0, 0}});
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0].bytes, full);
    EXPECT_EQ(replies[1].bytes, full);
    EXPECT_GT(replies[2].bytes.size(), 3u);
}

TEST_F(infofixture, asendergetsalimitednumberofrepliesasecond)
{
    setinforatelimit(DEFAULTINFORATELIMIT);
    // Three requests more than the limit, so exactly three must stay unanswered.
    std::vector<std::vector<uint8_t>> requests(DEFAULTINFORATELIMIT + 3, std::vector<uint8_t>{1});
    const std::vector<inforeply> replies = ask(requests, 0.5);
    EXPECT_EQ(int(replies.size()), int(DEFAULTINFORATELIMIT));
    // Moving the server's clock on by one second lets the same sender be answered again without a
    // real wait.
    realmillis += 1000;
    EXPECT_EQ(ask({{1}}).size(), 1u);
}

TEST(protocolmatches, wantsattributesandprotocol259first)
{
    const int good[] = {259, 0, 0};
    // 259 is present but not first, so this list must not match. In the last check below the array
    // starts with 259 but the count is 0, which must not match either.
    const int old[] = {258, 259};
    EXPECT_TRUE(protocolmatches("s", "", "", 0, good, 3));
    EXPECT_TRUE(protocolmatches("s", "", "", 0, good, 1));
    EXPECT_FALSE(protocolmatches("s", "", "", 0, old, 2));
    EXPECT_FALSE(protocolmatches("s", "", "", 0, good, 0));
}
