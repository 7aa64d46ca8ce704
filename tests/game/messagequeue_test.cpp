// The client's outgoing messages: the queue's bytes and size checks, bots' prefixes, the frame's updates, the connect message and the connection hooks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include <enet/enet.h>

#include "base/tiger.h"
#include "engine/gameseam.h"
#include "engine/hosting/clientslots.h"
#include "engine/script/console.h"
#include "engine/hosting/rulesseam.h"
#include "engine/physics/physics.h"
#include "engine/script/runscript.h"
#include "engine/script/serverlog.h"
#include "engine/world/worldlife.h"
#include "game/clientnet.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/rules/protocol.h"
#include "tests/support/gamewire.h"
#include "tests/support/consolecapture.h"
#include "tests/support/outqueue.h"
#include "tests/support/scriptrun.h"

// One test switches this off around a connect and sets it back to 1, because the value outlives
// the test.
extern int32_t autoauth;

namespace
{

// A packet as the watch saw it go out. The bytes are copied, so a test can compare them after the
// packet itself is gone.
struct sentpacket
{
    int channel;
    bool reliable;
    std::vector<uint8_t> bytes;
};
// Filled in sending order, so sent[0] is the first packet since the last clear and sent.back() the
// newest.
std::vector<sentpacket> sent;

void watchsent(int channel, const ENetPacket *packet)
{
    sent.push_back({channel, (packet->flags & ENET_PACKET_FLAG_RELIABLE) != 0, std::vector<uint8_t>(packet->data, packet->data + packet->dataLength)});
}

// A copy of what waits in the queue; looking does not empty it, so a test that starts over calls
// clearqueue first.
std::vector<uint8_t> queued()
{
    return std::vector<uint8_t>(clientnet.outqueue.buf, clientnet.outqueue.buf + clientnet.outqueue.count);
}

class MessageQueue : public testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_EQ(enet_initialize(), 0); }

    void SetUp() override
    {
        // the local player first in the players list, as at start-up
        setupgameclient();
        // With lastupdate at -1000 below, the first sendupdates is 11000 ms late and goes at once;
        // with lastping equal to realmillis no ping is due before 10251.
        realmillis = 10000;
        gamemillis = 10000;
        // the local server's slot takes what the client sends, as a remote one would
        addlocalclient();
        ASSERT_TRUE(clientnet.connected);
        // the map the join entered is reported by then; the tests start clean
        clientnet.mapcheckpending = clientnet.itemlistpending = false;
        // Set after the join, so the packets of joining are not recorded; clearing sent drops what
        // an earlier test left.
        localpacketwatch = watchsent;
        clearqueue();
        sent.clear();
        clientnet.lastupdate = -1000;
        clientnet.lastping = realmillis;
    }
    void TearDown() override
    {
        // Taken off before the client leaves, so nothing sent on the way out is recorded.
        localpacketwatch = nullptr;
        removelocalclient(true);
        clearqueue();
        removeallplayers(false);
    }
};

} // namespace

TEST_F(MessageQueue, EncodesExactlyTheLettersGiven)
{
    // The letter r adds no bytes and marks the queue reliable; each i adds an int, s a text and f
    // the float's four bytes as they lie in memory.
    queuemsg(msg_spawned, "ri2", 3, 300);
    queuemsg(msg_mapvar, "risf", 1, "fog", 0.5);
    // The bytes expected for this code are those of msg_mapvar.
    queuemsg(msg_copybuffer + 1, "riss", 2, "sky", "x");
    float half = 0.5f;
    uint8_t h[4];
    memcpy(h, &half, 4);
    wire expect = wire().i(msg_spawned).i(3).i(300).i(msg_mapvar).i(1).s("fog");
    expect.bytes.insert(expect.bytes.end(), h, h + 4);
    expect.i(msg_mapvar).i(2).s("sky").s("x");
    EXPECT_EQ(queued(), expect.bytes);
    EXPECT_TRUE(clientnet.outqueuereliable);

    // v takes a count and that many ints
    clearqueue();
    const int values[3] = {7, -1, 1000};
    queuemsg(msg_items, "v", 3, values);
    EXPECT_EQ(queued(), wire().i(msg_items).i(7).i(-1).i(1000).bytes);
    EXPECT_FALSE(clientnet.outqueuereliable);

    // not connected: dropped without a word
    clearqueue();
    clientnet.connected = false;
    queuemsg(msg_taunt, "");
    clientnet.connected = true;
    EXPECT_TRUE(queued().empty());
}

// The error gives the size counted from the letters, then the table's. The code itself counts as
// one: "ri" with one int makes 2 where msg_spawned needs 3. A text makes the size 0, and a code
// without a fixed size has -1 in the table.
TEST_F(MessageQueue, ASizeThatDisagreesWithTheTableIsFatal)
{
    struct
    {
        const char *what;
        void (*send)();
        const char *message;
    } cases[] = {
        {"one int short", [] { queuemsg(msg_spawned, "ri", 1); }, "inconsistent msg size for 18 \\(2 != 3\\)"},
        {"a text for a fixed size", [] { queuemsg(msg_sound, "s", "x"); }, "inconsistent msg size for 6 \\(0 != 2\\)"},
        {"a code without a size", [] { queuemsg(msg_teleported, "i", 1); }, "inconsistent msg size for 28 \\(2 != -1\\)"},
    };
    // EXPECT_EXIT runs the block in a child process and matches the pattern against its stderr, so
    // stdout is pointed there first. The test process itself lives on for the next case.
    for(const auto &c : cases)
        EXPECT_EXIT(
            {
                fflush(stdout);
                dup2(2, 1);
                initlog();
                c.send();
            },
            testing::ExitedWithCode(1), c.message)
            << c.what;
}

TEST_F(MessageQueue, AMessageTooLongIsDroppedWholeWithAnErrorLine)
{
    std::string text(6000, 'a');
    queuemsg(msg_servcmd, "s", text.c_str());
    EXPECT_TRUE(queued().empty());
    EXPECT_NE(lastconsoleline().find("too long"), std::string::npos) << lastconsoleline();
    // one that just fits goes
    std::string fits(4998, 'a');
    // One byte for the code, 4998 letters and the ending zero make exactly 5000 bytes.
    queuemsg(msg_servcmd, "s", fits.c_str());
    EXPECT_EQ(queued().size(), 5000u);
}

TEST_F(MessageQueue, BotsMessagesGoBehindTheirOwnActasPrefix)
{
    gameplayer *bot = ensureplayer(130);
    ASSERT_NE(bot, nullptr);
    // The bot's message gets its number 130 in front, the local player's after it gets -1 to end
    // the bot's turn, and a null player adds no prefix.
    queuemsg(msg_taunt, "rc", bot);
    queuemsg(msg_taunt, "rc", player);
    queuemsg(msg_taunt, "rc", nullptr);
    EXPECT_EQ(queued(), wire().i(msg_actas).i(130).i(msg_taunt).i(msg_actas).i(-1).i(msg_taunt).i(msg_taunt).bytes);

    // the flush forgets the actor, so the next bot message is prefixed again
    flushoutqueue();
    queuemsg(msg_taunt, "rc", bot);
    EXPECT_EQ(queued(), wire().i(msg_actas).i(130).i(msg_taunt).bytes);
}

TEST_F(MessageQueue, UpdatesLeaveAtMostEvery33MsAndCarryThePing)
{
    setplayerstate(player, lifedead);
    sendupdates(false);
    // nobody alive: no positions, but the update packet still goes, empty
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].channel, 1);
    EXPECT_TRUE(sent[0].bytes.empty());
    EXPECT_FALSE(sent[0].reliable);

    // 32 ms after the last update the message stays queued; one more makes 33 and it goes out,
    // reliable because of its r.
    realmillis += 32;
    queuemsg(msg_taunt, "r");
    sendupdates(false);
    EXPECT_EQ(sent.size(), 1u);
    realmillis += 1;
    sendupdates(false);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].bytes, wire().i(msg_taunt).bytes);
    EXPECT_TRUE(sent[1].reliable);

    // a ping once more than 250 ms passed
    realmillis = clientnet.lastping + 250;
    // Called directly, the flush sends a packet each time without waiting 33 ms. At 10250 exactly
    // 250 ms have passed since lastping, which is not yet enough; at 10251 the ping goes.
    flushoutqueue();
    EXPECT_TRUE(sent.back().bytes.empty());
    realmillis++;
    flushoutqueue();
    EXPECT_EQ(sent.back().bytes, wire().i(msg_ping).i(realmillis).bytes);

    // alive: the position goes first on channel 0
    setplayerstate(player, lifealive);
    sent.clear();
    sendupdates(true);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].channel, 0);
    EXPECT_EQ(sent[0].bytes[0], msg_position);
}

TEST_F(MessageQueue, ConnectSendsThePasswordHashOnceAndNoKeyWithoutAutoauth)
{
    // Number and session must be set before sendconnect, since both go into the hashed text: "4 77
    // secret".
    player->clientnum = 4;
    clientnet.sessionnumber = 77;
    copytext(player->name, "sam");
    setconnectpass("server", "secret", nullptr);
    sendconnect();
    // A Tiger hash has 192 bits, so its 48 hex digits and the ending zero fit.
    char hash[64];
    ASSERT_TRUE(hashtohex("4 77 secret", hash, sizeof(hash)));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].reliable);
    extern int32_t playermodel;
    EXPECT_EQ(sent[0].bytes, wire().i(msg_connect).s("sam").i(playermodel).s(hash).s("").s("").bytes);
    // The whole password buffer is zeroed once used, which is why the second connect below has an
    // empty hash.
    for(char c : clientnet.connectpass)
        EXPECT_EQ(c, 0);

    // the second carries no hash; with a domain but autoauth off, no key either
    copytext(clientnet.serverauthdomain, "example");
    autoauth = 0;
    sendconnect();
    autoauth = 1;
    EXPECT_EQ(sent[1].bytes, wire().i(msg_connect).s("sam").i(playermodel).s("").s("").s("").bytes);
    // The domain and the player's name are shared state, so both are put back for later tests.
    clientnet.serverauthdomain[0] = '\0';

    // hashpwd gives the same hash for the assigned number
    EXPECT_EQ(std::string(hash), runscripttext("hashpwd secret").text);
    // the longest password is hashed whole
    const std::string longest(259, 'p');
    char longhash[64];
    ASSERT_TRUE(hashtohex(("4 77 " + longest).c_str(), longhash, sizeof(longhash)));
    EXPECT_EQ(std::string(longhash), runscripttext(("hashpwd " + longest).c_str()).text);
    copytext(player->name, "unnamed");
}

TEST_F(MessageQueue, DisconnectKeepsOrForgetsTheModeAndMap)
{
    for(bool cleanup : {false, true})
    {
        // Every pass sets up its state anew. The connection flag comes first, because queuemsg
        // drops messages while not connected and the empty queue checked below would then prove
        // nothing.
        clientnet.connected = true;
        // Two different modes, so that mixing up gamemode and nextmode would show.
        gamemode = 1;
        nextmode = 2;
        mapentered("keep");
        ensureplayer(9);
        queuemsg(msg_taunt, "r");
        clientnet.mapcheckpending = true;
        ondisconnected(cleanup);
        EXPECT_FALSE(clientnet.connected);
        EXPECT_EQ(player->clientnum, -1);
        EXPECT_EQ(clientnet.outqueue.count, 0);
        EXPECT_FALSE(clientnet.mapcheckpending);
        // Other players are removed, while the local one stays with number -1.
        EXPECT_EQ(playerbynum(9), nullptr);
        EXPECT_EQ(gamemode, cleanup ? int(MODE_NONE) : 1) << cleanup;
        EXPECT_EQ(nextmode, cleanup ? int(MODE_NONE) : 2) << cleanup;
        EXPECT_STREQ(curmapname(), cleanup ? "" : "keep") << cleanup;
    }
    // The pass with cleanup leaves both at MODE_NONE, so they are set back to 0 for later tests.
    gamemode = 0;
    nextmode = 0;
}
