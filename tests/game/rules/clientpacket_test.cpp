// The parser of client packets over real ENet peers: the gate before and after joining, relaying, acting for bots, positions and fast moves, shots and teleports, and malformed packets.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "base/memory.h"
#include "base/wirecode.h"
#include "engine/hosting/clientslots.h"
#include "engine/hosting/rulesseam.h"
#include "engine/script/serverlog.h"
#include "game/rules/clientpacket.h"
#include "game/rules/clientrecord.h"
#include "game/rules/joining.h"
#include "game/rules/mapvotes.h"
#include "game/rules/moderules.h"
#include "game/rules/playeractions.h"
#include "game/rules/positioncode.h"
#include "tests/support/outsidetool.h"
#include "game/rules/protocol.h"
#include "game/rules/servergame.h"
#include "tests/support/enetpeers.h"
#include "tests/support/gamewire.h"

namespace
{

// Packs a position as a client would send it, at the fixed origin (100, 200, 30) that later checks
// look for. Speed and pitch set only the velocity: pitch 0 is level movement, 90 straight up.
std::vector<uint8_t> positionbytes(int clientnum, float speed, float pitch, int life = 0)
{
    positionsource s;
    s.clientnum = clientnum;
    s.lifesequence = life;
    s.origin[0] = 100;
    s.origin[1] = 200;
    s.origin[2] = 30;
    // the velocity's direction: along +y at the pitch
    s.velocity[1] = speed * cosf(pitch * float(M_PI) / 180);
    s.velocity[2] = speed * sinf(pitch * float(M_PI) / 180);
    dynarray<uint8_t> d;
    packposition(s, d);
    std::vector<uint8_t> bytes(d.begin(), d.end());
    // The packed array is freed by hand, so its bytes are copied into the vector first.
    dynarrayfree(d);
    return bytes;
}

// Runs a server with real ENet clients. Tests reach the parser in two ways: send() goes through
// the network and needs the server pumped, while feed() calls the parser directly, so its effects
// can be checked at once.
struct parserfixture : testing::Test
{
    testserver server;

    void SetUp() override
    {
        if(!server.open())
            FAIL() << "cannot open an ENet host on 127.0.0.1";
        startservergame();
        itemsunknown = false;
    }

    // The records and lists cleared here are globals that outlive a test, so a bot or a kept score
    // would show up in the next one. Clients are dropped while the host is still open.
    void TearDown() override
    {
        activemoderules = nullptr;
        dropremoteclients(DISC_NONE);
        server.close();
        removeallbots();
        botslots.count = 0;
        keptscores.count = 0;
        bannedips.count = 0;
        teamscoretable.count = 0;
    }

    // Returns only once the client has heard msg_joined, so the server's record is complete by
    // then. The result is null if connecting or joining fails, and callers must check it before
    // using the slot.
    testclient *join(const char *name)
    {
        testclient *c = server.connectandwait();
        if(!c)
            return nullptr;
        send(c, wire().connect(name));
        if(!server.pumpuntil([&] { return !c->withcode(msg_joined).empty(); }))
            return nullptr;
        return c;
    }

    void send(testclient *c, const wire &w, int channel = 1, uint32_t flags = ENET_PACKET_FLAG_RELIABLE)
    {
        // ENet takes over the packet when it is queued, so it is not destroyed here. The flush
        // sends it without waiting for the client's next service call.
        enet_peer_send(c->peer, uint8_t(channel), enet_packet_create(w.bytes.data(), w.bytes.size(), flags));
        enet_host_flush(c->host);
    }

    // The packet parsed as the server frame would, for slot n; whether the
    // sender is still there afterwards.
    bool feed(int n, const wire &w, int channel = 1, uint32_t flags = ENET_PACKET_FLAG_RELIABLE)
    {
        // Remembered only to be compared: after the call the record may be gone, so the pointer
        // must not be followed.
        clientrecord *before = clientgamedata(n);
        ENetPacket *packet = enet_packet_create(w.bytes.data(), w.bytes.size(), flags);
        handleclientpacket(packet, n, channel);
        // A relayed packet may still be queued for other clients, and then ENet holds references
        // and frees it itself. Destroying it here would leave those queues with freed memory.
        if(!packet->referenceCount)
            enet_packet_destroy(packet);
        return before && clientgamedata(n) == before;
    }

    // The reason a client was dropped with, once it hears of it.
    uint32_t dropreason(testclient *c)
    {
        // The drop reaches the client over the network, so the server is pumped until it arrives.
        // The number is the reason the server gave when disconnecting.
        EXPECT_TRUE(server.pumpuntil([&] { return c->disconnected; }));
        return c->disconnectdata;
    }

    clientrecord *addbot(clientrecord *owner) { return addserverbot(owner); }
};

} // namespace

TEST_F(parserfixture, beforejoiningonlypingsandtheconnectpass)
{
    testclient *c = server.connectandwait();
    ASSERT_NE(c, nullptr);
    const int n = server.slotof(c);
    // a ping is read, never answered, and the client stays
    EXPECT_TRUE(feed(n, wire().i(msg_ping).i(77)));
    // Gives a wrong answer time to arrive. Without the wait, the check for no pong would pass
    // simply because nothing had been delivered yet.
    server.settle();
    EXPECT_TRUE(c->withcode(msg_pong).empty());
    // positions before joining are ignored
    EXPECT_TRUE(feed(n, wire().i(msg_say).s("x"), 0));

    // In the last three cases the first message joins successfully, and it is the rest of the same
    // packet that gets the client dropped.
    struct
    {
        const char *what;
        wire packet;
        int channel;
    } cases[] = {
        {"another code", wire().i(msg_say).s("hi"), 1},
        {"a file", wire().i(1).i(2), 2},
        {"a second connect", wire().connect("a").connect("b"), 1},
        {"a position after joining", wire().connect("a").add(positionbytes(0, 0, 0)), 1},
        {"chat after joining", wire().connect("a").i(msg_say).s("x"), 1},
    };
    // Each case ends its client, so each needs a new connection.
    for(auto &k : cases)
    {
        testclient *d = server.connectandwait();
        ASSERT_NE(d, nullptr);
        EXPECT_FALSE(feed(server.slotof(d), k.packet, k.channel)) << k.what;
        EXPECT_EQ(dropreason(d), uint32_t(DISC_MSGERR)) << k.what;
    }
    // joining with a ping after it is fine
    testclient *e = server.connectandwait();
    ASSERT_NE(e, nullptr);
    // A ping is the one message shown to be accepted behind the connect in the same packet.
    EXPECT_TRUE(feed(server.slotof(e), wire().connect("eve").i(msg_ping).i(1)));
    EXPECT_TRUE(clientgamedata(server.slotof(e))->connected);
}

TEST_F(parserfixture, connectedclientsarecutoffforcodestheymaynotsend)
{
    // Stays connected through all the cases, to show that dropping one client leaves the others
    // alone.
    testclient *a = join("alice");
    ASSERT_NE(a, nullptr);
    // Two reasons are told apart. DISC_MSGERR answers a code the client may not send, and DISC_EOP
    // answers an accepted code whose fields end too early.
    struct
    {
        const char *what;
        wire packet;
        uint32_t reason;
    } cases[] = {
        {"msg_connect again", wire().connect("x"), DISC_MSGERR},
        {"a refused code", wire().i(msg_servertext).s("x"), DISC_MSGERR},
        {"an edit outside edit modes", wire().i(msg_editface).i(0).i(0).i(0).i(0).i(0).i(0).i(0).i(0).i(0).i(0).i(0).i(0),
         DISC_MSGERR},
        {"msg_requestauth", wire().i(msg_requestauth).s("d"), DISC_MSGERR},
        {"code 111", wire().i(msg_demopacket), DISC_MSGERR},
        {"code 112", wire().i(112), DISC_MSGERR},
        {"code -1", wire().i(-1), DISC_MSGERR},
        {"code 2^31-1", wire().i(0x7FFFFFFF), DISC_MSGERR},
        {"a cut message", wire().i(msg_weaponselect), DISC_EOP},
        {"a cut shot", wire().i(msg_shoot).i(1).i(2).i(3), DISC_EOP},
        {"a cut position", wire().i(msg_position).u(0).i(0), DISC_EOP},
    };
    for(auto &k : cases)
    {
        testclient *c = join("victim");
        ASSERT_NE(c, nullptr);
        EXPECT_FALSE(feed(server.slotof(c), k.packet)) << k.what;
        EXPECT_EQ(dropreason(c), k.reason) << k.what;
    }
    // the bystander plays on
    EXPECT_TRUE(feed(server.slotof(a), wire().i(msg_say).s("still here")));
    // unsequenced packets are ignored whole
    EXPECT_TRUE(feed(server.slotof(a), wire().i(-1), 1, ENET_PACKET_FLAG_UNSEQUENCED));
}

TEST_F(parserfixture, thetwohundredthcountedmessageoverflows)
{
    testclient *a = join("alice");
    testclient *b = join("bob");
    ASSERT_TRUE(a && b);
    clientrecord *alice = clientgamedata(server.slotof(a));
    // Joining may have counted messages already, and the test needs the exact edge.
    alice->overflowcount = 0;
    wire positions;
    // Three hundred positions are more than the limit, yet they add nothing: the count after the
    // chat is exactly 199.
    for(int i = 0; i < 300; i++)
        positions.add(positionbytes(alice->number, 0, 0));
    EXPECT_TRUE(feed(alice->number, positions, 0, 0));
    wire chat;
    for(int i = 0; i < 199; i++)
        chat.i(msg_clientping).i(i);
    EXPECT_TRUE(feed(alice->number, chat));
    EXPECT_EQ(alice->overflowcount, 199);
    // One more message makes 200, and the sender is dropped while it is being parsed.
    EXPECT_FALSE(feed(alice->number, wire().i(msg_clientping).i(1)));
    EXPECT_EQ(dropreason(a), uint32_t(DISC_OVERFLOW));
    // The count belongs to the client, so another one can go on sending.
    EXPECT_TRUE(feed(server.slotof(b), wire().i(msg_clientping).i(1)));

    // the local player is never counted, however much it sends between flushes
    const int local = addlocal();
    ASSERT_GE(local, 0);
    const wire connect = wire().connect("host");
    ENetPacket *packet = enet_packet_create(connect.bytes.data(), connect.bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    passlocalpacket(1, packet);
    // passlocalpacket leaves the packet with its caller, so each one is destroyed here after the
    // call.
    enet_packet_destroy(packet);
    clientrecord *host = clientgamedata(local);
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(host->connected);
    wire flood;
    for(int i = 0; i < 500; i++)
        flood.i(msg_clientping).i(i);
    // Three rounds of 500 make 1500 messages, far beyond what ends a remote client.
    for(int round = 0; round < 3; round++)
    {
        packet = enet_packet_create(flood.bytes.data(), flood.bytes.size(), ENET_PACKET_FLAG_RELIABLE);
        passlocalpacket(1, packet);
        enet_packet_destroy(packet);
    }
    EXPECT_EQ(clientgamedata(local), host);
    EXPECT_EQ(host->overflowcount, 0);
    // The last ping in the flood is 499, which proves that the packets were read to their end and
    // not just dropped.
    EXPECT_EQ(host->ping, 499);
    removelocalclient(true);
}

TEST_F(parserfixture, mapvotesoutsidethedatadirectoriesarereadandignored)
{
    testclient *a = join("alice");
    ASSERT_NE(a, nullptr);
    // a second voter keeps one vote from deciding, so it stays on the voter
    ASSERT_NE(join("bob"), nullptr);
    clientrecord *alice = clientgamedata(server.slotof(a));
    // an empty name votes for the rotation's map of the mode
    resetmaprotation();
    // The vote for mode 2 with an empty name has to find this entry, which is why "dust" is
    // expected for it below.
    ASSERT_TRUE(addrotationentry(modelistmask("teamplay"), "dust"));
    endrotationgroup();
    // A name is refused when a whole part of it is "..", with either kind of slash, or when it
    // starts with a slash. Two dots that merely begin a longer part, as in "a/..b/c", are allowed.
    const struct
    {
        const char *name;
        bool kept;
    } cases[] = {{"dust", true},          {"base/dust", true},       {"", true},           {"..", false},
                 {"../secret", false},    {"maps/../../x", false},   {"..\\x", false},     {"maps\\..\\x", false},
                 {"/etc/passwd", false},  {"\\share\\x", false},  {"a/..b/c", true}};
    for(const auto &k : cases)
    {
        // Values that no case sends, so an ignored vote shows as both fields left untouched.
        copytext(alice->mapvote, "none");
        alice->modevote = INT_MAX;
        // the vote and the ping after it: the parse stays in step either way
        alice->ping = 0;
        EXPECT_TRUE(feed(alice->number, wire().i(msg_mapvote).s(k.name).i(2).i(msg_clientping).i(7))) << k.name;
        EXPECT_EQ(alice->ping, 7) << k.name;
        EXPECT_STREQ(alice->mapvote, k.kept ? (k.name[0] ? k.name : "dust") : "none") << k.name;
        EXPECT_EQ(alice->modevote, k.kept ? 2 : INT_MAX) << k.name;
    }
    // The rotation is global and TearDown does not clear it, so it is emptied here for the tests
    // that follow.
    resetmaprotation();
}

TEST_F(parserfixture, chatisrelayedcleanedandotherscodesrelayedasread)
{
    testclient *a = join("alice");
    ASSERT_NE(a, nullptr);
    clientrecord *alice = clientgamedata(server.slotof(a));
    // Clears what joining left in the buffer, so that it can be compared byte for byte.
    alice->messagebuffer.count = 0;
    // colour codes go; line breaks become blanks, so the text cannot start a line of its own
    EXPECT_TRUE(feed(alice->number, wire().i(msg_say).s("hi\f2 there\n").i(msg_sound).i(4).i(msg_teamsay).s("x")));
    // The team message is missing on purpose: it does not go into the buffer that is relayed to
    // everybody.
    const std::vector<uint8_t> expected = wire().i(msg_say).s("hi there ").i(msg_sound).i(4).bytes;
    EXPECT_EQ(std::vector<uint8_t>(alice->messagebuffer.begin(), alice->messagebuffer.end()), expected);
    // a spectator's own sounds are not relayed
    alice->messagebuffer.count = 0;
    alice->state.lifestate = CS_SPECTATOR;
    EXPECT_TRUE(feed(alice->number, wire().i(msg_sound).i(4)));
    EXPECT_EQ(alice->messagebuffer.count, 0);
    // a ping is answered at once
    EXPECT_TRUE(feed(alice->number, wire().i(msg_ping).i(1234)));
    ASSERT_TRUE(server.pumpuntil([&] { return !a->withcode(msg_pong).empty(); }));
    EXPECT_EQ(a->withcode(msg_pong).front().bytes, wire().i(msg_pong).i(1234).bytes);
}

TEST_F(parserfixture, teamchatiscleanedandreachesonlytheteam)
{
    // The teams are set straight on the records below, so the test does not depend on how joining
    // players are distributed.
    servergamemode = 2; // a team mode
    testclient *a = join("alice");
    testclient *b = join("bob");
    testclient *c = join("carol");
    ASSERT_TRUE(a && b && c);
    clientrecord *alice = clientgamedata(server.slotof(a));
    copytext(alice->teamname, "good");
    copytext(clientgamedata(server.slotof(b))->teamname, "good");
    copytext(clientgamedata(server.slotof(c))->teamname, "evil");
    EXPECT_TRUE(feed(alice->number, wire().i(msg_teamsay).s("go\f2 \f3left")));
    ASSERT_TRUE(server.pumpuntil([&] { return !b->withcode(msg_teamsay).empty(); }));
    // The relayed message gains the sender's number, which the client did not send, and the colour
    // codes are gone from the text.
    EXPECT_EQ(b->withcode(msg_teamsay).front().bytes, wire().i(msg_teamsay).i(alice->number).s("go left").bytes);
    // Bob has his copy already. Settling gives wrong copies to the other team or back to the
    // sender time to show up.
    server.settle();
    EXPECT_TRUE(c->withcode(msg_teamsay).empty());
    EXPECT_TRUE(a->withcode(msg_teamsay).empty());
}

TEST_F(parserfixture, actingforabotworksonlyforthesendersownbots)
{
    testclient *a = join("alice");
    testclient *b = join("bob");
    ASSERT_TRUE(a && b);
    clientrecord *alice = clientgamedata(server.slotof(a));
    clientrecord *bob = clientgamedata(server.slotof(b));
    clientrecord *own = addbot(alice);
    clientrecord *others = addbot(bob);
    // Both bots are alive, so ownership is the only difference between them.
    own->state.lifestate = others->state.lifestate = CS_ALIVE;
    alice->messagebuffer.count = 0;
    // Every sound has its own number, so the buffers tell which switch took effect. Sounds 1, 2
    // and 5 vanish because their targets are another's bot, a real player and an unknown number.
    // Number -1 returns to the sender, who gets sound 4.
    EXPECT_TRUE(feed(alice->number, wire()
                                        .i(msg_actas).i(others->number).i(msg_sound).i(1)
                                        .i(msg_actas).i(bob->number).i(msg_sound).i(2)
                                        .i(msg_actas).i(own->number).i(msg_sound).i(3)
                                        .i(msg_actas).i(-1).i(msg_sound).i(4)
                                        .i(msg_actas).i(9999).i(msg_sound).i(5)));
    EXPECT_EQ(std::vector<uint8_t>(own->messagebuffer.begin(), own->messagebuffer.end()), wire().i(msg_sound).i(3).bytes);
    EXPECT_EQ(std::vector<uint8_t>(alice->messagebuffer.begin(), alice->messagebuffer.end()), wire().i(msg_sound).i(4).bytes);
    EXPECT_EQ(others->messagebuffer.count, 0);
    EXPECT_EQ(bob->messagebuffer.count, 0);
    // a position for another's bot is read whole and dropped
    others->positionbuffer.count = 0;
    // The foreign bot's position comes first. If it were skipped without being read in full, the
    // own bot's position behind it would not be found.
    EXPECT_TRUE(feed(alice->number, wire().add(positionbytes(others->number, 0, 0)).add(positionbytes(own->number, 0, 0)), 0, 0));
    EXPECT_EQ(others->positionbuffer.count, 0);
    EXPECT_GT(own->positionbuffer.count, 0);
    EXPECT_FLOAT_EQ(own->state.position[0], 100);
    EXPECT_FLOAT_EQ(own->state.position[2], 30);
}

// A message that removes the bot the packet acts for leaves the rest of the
// packet acting for nobody: what follows reaches no record.
TEST_F(parserfixture, messagesafterthebotactedforisremovedactfornobody)
{
    testclient *a = join("alice");
    ASSERT_NE(a, nullptr);
    clientrecord *alice = clientgamedata(server.slotof(a));
    // The bot can vanish in two ways in the middle of a packet: by a direct request, or as a side
    // effect of a map change.
    const struct
    {
        const char *what;
        wire removal;
    } cases[] = {{"deleted", wire().i(msg_delbot)}, {"a map change", wire().i(msg_mapvote).s("dust").i(0)}};
    for(const auto &k : cases)
    {
        alice->privilege = PRIV_MASTER;
        clientrecord *bot = addbot(alice);
        ASSERT_NE(bot, nullptr);
        bot->state.lifestate = CS_ALIVE;
        // Copied before the packet is fed, because the bot's record no longer exists afterwards
        // and its number could not be read from it.
        const int32_t number = bot->number;
        alice->messagebuffer.count = 0;
        EXPECT_TRUE(feed(alice->number, wire().i(msg_actas).i(number).add(k.removal.bytes).i(msg_sound).i(7).i(msg_suicide)))
            << k.what;
        EXPECT_EQ(findclient(number), nullptr) << k.what;
        // The sound and the suicide behind the removal must not fall back to the sender either:
        // her buffer and her queue of actions both stay empty.
        EXPECT_EQ(alice->messagebuffer.count, 0) << k.what;
        EXPECT_TRUE(alice->actions.empty()) << k.what;
    }
}

TEST_F(parserfixture, fastmovesaremarkedonlyforliveremoteplayersoutsideeditmodes)
{
    testclient *a = join("alice");
    ASSERT_NE(a, nullptr);
    clientrecord *alice = clientgamedata(server.slotof(a));
    // The level rows put the limit at exactly 180. The vertical rows only bracket it, with 179
    // passing and 250 marked. Mode 1 is an edit mode, where even 300 is accepted.
    struct
    {
        int mode;
        float speed;
        float pitch;
        bool marked;
    } cases[] = {{0, 180, 0, true}, {0, 179, 0, false}, {0, 250, 90, true}, {0, 179, 90, false}, {1, 300, 0, false}};
    for(const auto &k : cases)
    {
        servergamemode = k.mode;
        alice->state.lifestate = CS_ALIVE;
        alice->excesstime = 0;
        // Together with the clock at 100000 this puts the last push far in the past, so its
        // tolerance cannot excuse the speed.
        alice->pushtime = 0;
        mapmillis = 100000;
        EXPECT_TRUE(feed(alice->number, wire().add(positionbytes(alice->number, k.speed, k.pitch)), 0, 0));
        EXPECT_EQ(alice->excesstime != 0, k.marked) << k.mode << " " << k.speed << " " << k.pitch;
    }
    // within the tolerance of a shot nothing is marked
    servergamemode = 0;
    alice->excesstime = 0;
    // The push is now as recent as it can be, so even 400, more than twice the limit, leaves no
    // mark.
    alice->pushtime = mapmillis;
    EXPECT_TRUE(feed(alice->number, wire().add(positionbytes(alice->number, 400, 0)), 0, 0));
    EXPECT_EQ(alice->excesstime, 0);
}

TEST_F(parserfixture, positionsareheldonlyinthelayouttheclientsread)
{
    scratchdir logs;
    ASSERT_TRUE(setlogfile(logs.file("log.txt").c_str()));
    testclient *a = join("alice");
    ASSERT_NE(a, nullptr);
    clientrecord *alice = clientgamedata(server.slotof(a));
    alice->state.lifestate = CS_ALIVE;
    // the flags byte follows the code, the number and the state byte
    const size_t flagsat = 3;
    struct
    {
        int32_t fallflags; // with the falling speed and direction bytes
        bool held;
    } cases[] = {
        {0x10, true},
        {0x10 | 0x20, true},
        {0x10 | 0x40, true},
        {0x10 | 0x20 | 0x40, true},
        // the falling speed's high byte or the falling direction without the
        // falling part: clients read no falling bytes there
        {0x20, false},
        {0x40, false},
        {0x20 | 0x40, false},
    };
    for(const auto &c : cases)
    {
        std::vector<uint8_t> pos = positionbytes(alice->number, 10, 0);
        // The packed position must have no falling bits of its own, so that those added below are
        // the only ones.
        ASSERT_EQ(pos[flagsat] & 0x70, 0);
        pos[flagsat] = uint8_t(pos[flagsat] | c.fallflags);
        // The falling part ends the layout, so its bytes can simply be appended: the low byte of
        // the speed, then the high byte for 0x20, then two direction bytes for 0x40.
        if(c.fallflags & 0x10)
            pos.push_back(40);
        if(c.fallflags & 0x20)
            pos.push_back(1);
        if(c.fallflags & 0x40)
        {
            pos.push_back(0);
            pos.push_back(0);
        }
        // a second position after it, elsewhere
        positionsource later;
        later.clientnum = alice->number;
        later.origin[0] = 300;
        later.origin[1] = 300;
        dynarray<uint8_t> d;
        packposition(later, d);
        wire w = wire().add(pos).add(std::vector<uint8_t>(d.begin(), d.end()));
        dynarrayfree(d);
        alice->positionbuffer.count = 0;
        // The x coordinate tells the outcomes apart: 300 means both positions were read, 100 would
        // mean only the first, and 0 means neither was taken.
        alice->state.position[0] = 0;
        // The sender stays connected in every case: a broken layout costs the packet, not the
        // connection.
        EXPECT_TRUE(feed(alice->number, w, 0, 0)) << c.fallflags;
        if(c.held)
        {
            // a layout both read alike: read whole, so the next one is found
            EXPECT_FLOAT_EQ(alice->state.position[0], 300) << c.fallflags;
            EXPECT_GT(alice->positionbuffer.count, 0) << c.fallflags;
        }
        else
        {
            // dropped with the rest of the packet, which cannot be told apart
            EXPECT_FLOAT_EQ(alice->state.position[0], 0) << c.fallflags;
            EXPECT_EQ(alice->positionbuffer.count, 0) << c.fallflags;
        }
    }
    // Closed before reading, so that everything logged is in the file.
    closelogfile();
    const std::string log = readfilebytes(logs.file("log.txt"));
    EXPECT_NE(log.find("client (127.0.0.1) alice: dropped a position whose flags 0x20 break its layout\n"), std::string::npos)
        << log;
}

TEST_F(parserfixture, shotsreadwholeboundedanddroppedforspectators)
{
    testclient *a = join("alice");
    ASSERT_NE(a, nullptr);
    clientrecord *alice = clientgamedata(server.slotof(a));
    alice->state.lifestate = CS_ALIVE;
    // Builds a shot with client time 500, gun 1, a start, an end and any number of hits of seven
    // numbers each. Coordinates and distances are in sixteenths, so 16 reads back as 1, 480 as 30
    // and a distance of 32 as 2.
    auto shot = [](int hits) {
        wire w;
        w.i(msg_shoot).i(500).i(1).i(16).i(32).i(48).i(160).i(320).i(480).i(hits);
        for(int h = 0; h < hits; h++)
            w.i(h).i(0).i(32).i(1).i(100).i(0).i(0);
        return w;
    };
    alice->messagebuffer.count = 0;
    EXPECT_TRUE(feed(alice->number, shot(25).i(msg_sound).i(7)));
    ASSERT_EQ(alice->actions.count, 1);
    const shotaction *s = static_cast<const shotaction *>(alice->actions[0]);
    // Twenty-five hits were sent. Those beyond the limit are not stored but must still be read, or
    // the sound behind the shot would be taken from the middle of a hit.
    EXPECT_EQ(s->hitcount, MAXSHOTHITS);
    EXPECT_EQ(s->gun, 1);
    EXPECT_FLOAT_EQ(s->from[0], 1);
    EXPECT_FLOAT_EQ(s->to[2], 30);
    EXPECT_FLOAT_EQ(s->hits[19].distance, 2);
    // The first timed action sets the offset between the client's clock and the server's, so
    // client time 500 becomes the present.
    EXPECT_EQ(s->millis, mapmillis);
    // This stamp is what lets a fast move shortly after a shot pass unmarked.
    EXPECT_EQ(alice->pushtime, mapmillis);
    // the parse stayed in step: the sound after the shot was relayed
    EXPECT_EQ(std::vector<uint8_t>(alice->messagebuffer.begin(), alice->messagebuffer.end()), wire().i(msg_sound).i(7).bytes);

    wire blast;
    blast.i(msg_blast).i(600).i(3).i(9).i(300);
    for(int h = 0; h < 300; h++)
        blast.i(h).i(0).i(0).i(1).i(0).i(0).i(0);
    EXPECT_TRUE(feed(alice->number, blast));
    ASSERT_EQ(alice->actions.count, 2);
    EXPECT_EQ(static_cast<const explodeaction *>(alice->actions[1])->hitcount, MAXBLASTHITS);

    // Empties the queue, so that the spectator's count of 0 below speaks for the new shot alone.
    deleteactions(alice);
    alice->state.lifestate = CS_SPECTATOR;
    alice->messagebuffer.count = 0;
    // The shot is dropped but read in full, which the ping behind it proves.
    EXPECT_TRUE(feed(alice->number, shot(3).i(msg_clientping).i(5)));
    EXPECT_EQ(alice->actions.count, 0);
    EXPECT_EQ(alice->ping, 5);
    // a huge hit count ends at the packet's end
    alice->state.lifestate = CS_ALIVE;
    // The count promises over two billion hits and only one number follows. Reading has to stop at
    // the end of the packet instead of looping through the count, and the sender is dropped for
    // the cut message.
    EXPECT_FALSE(feed(alice->number, wire().i(msg_shoot).i(1).i(1).i(0).i(0).i(0).i(0).i(0).i(0).i(0x7FFFFFFF).i(1)));
    EXPECT_EQ(dropreason(a), uint32_t(DISC_EOP));
}

TEST_F(parserfixture, clienttimesanywhereintheirrangegiveactionsnearnow)
{
    testclient *a = join("alice");
    ASSERT_NE(a, nullptr);
    clientrecord *alice = clientgamedata(server.slotof(a));
    alice->state.lifestate = CS_ALIVE;
    mapmillis = 100000;
    // The ends of the 32-bit range and the values around 0. Pairing INT32_MIN with INT32_MAX gives
    // a difference that does not fit into 32 bits, which is the hard case for the offset.
    const int32_t times[] = {INT32_MIN, INT32_MAX, -1, 0, INT32_MIN + 1, INT32_MAX - 1};
    // each pair: the first takes the offset anew, the second, queued behind
    // it, is timed by that offset
    for(int32_t first : times)
        for(int32_t second : times)
            for(int code : {int(msg_shoot), int(msg_blast)})
            {
                deleteactions(alice);
                // Forgets the offset of the pair before, so the first action of this pair sets its
                // own.
                alice->timesynced = false;
                wire w;
                for(int32_t t : {first, second})
                {
                    if(code == msg_shoot)
                        w.i(msg_shoot).i(t).i(1).i(0).i(0).i(0).i(16).i(0).i(0).i(0);
                    else
                        w.i(msg_blast).i(t).i(3).i(1).i(0);
                }
                ASSERT_TRUE(feed(alice->number, w)) << first << " " << second;
                ASSERT_EQ(alice->actions.count, 2);
                for(int i = 0; i < 2; i++)
                {
                    const int32_t at = static_cast<const timedaction *>(alice->actions[i])->millis;
                    // Subtracted in 64 bits, so the check itself cannot overflow when a time is
                    // far off.
                    EXPECT_LE(std::abs(int64_t(at) - mapmillis), 60000) << first << " " << second << " " << i;
                }
                // Runs the queue up to the latest time the check above allows, so both actions are
                // due and also get executed with these times.
                flushactions(alice, mapmillis + 60000);
            }
    deleteactions(alice);
}

TEST_F(parserfixture, ateleportreachesothersafterthewaitingpositionbytes)
{
    testclient *a = join("alice");
    testclient *b = join("bob");
    ASSERT_TRUE(a && b);
    clientrecord *alice = clientgamedata(server.slotof(a));
    alice->state.lifestate = CS_ALIVE;
    server.settle();
    // Cleared after settling, so that the first two packets bob receives from here on are the ones
    // under test.
    b->packets.clear();
    a->packets.clear();
    const std::vector<uint8_t> pos = positionbytes(alice->number, 0, 0);
    send(a, wire().add(pos), 0, 0);
    // The position has to be waiting in the buffer before the teleport is sent, otherwise there
    // would be nothing to put ahead of it.
    ASSERT_TRUE(server.pumpuntil([&] { return alice->positionbuffer.count > 0; }));
    send(a, wire().i(msg_teleported).i(alice->number).i(2).i(3));
    ASSERT_TRUE(server.pumpuntil([&] { return !b->withcode(msg_teleported, 0).empty(); }));
    ASSERT_GE(b->packets.size(), 2u);
    // Both arrive on channel 0, the position first. The other way round, a client would apply the
    // teleport and then a place from before it.
    EXPECT_EQ(b->packets[0].channel, 0);
    EXPECT_EQ(b->packets[0].bytes, pos);
    EXPECT_EQ(b->packets[1].bytes, wire().i(msg_teleported).i(alice->number).i(2).i(3).bytes);
    EXPECT_TRUE(b->packets[1].flags & ENET_PACKET_FLAG_RELIABLE);
    // The waiting bytes went out with the teleport and must not be sent a second time.
    EXPECT_EQ(alice->positionbuffer.count, 0);
    server.settle();
    EXPECT_TRUE(a->withcode(msg_teleported, 0).empty());
}

TEST_F(parserfixture, playmessageschangetheplayersstate)
{
    servergamemode = 2;
    testclient *a = join("alice");
    ASSERT_NE(a, nullptr);
    clientrecord *alice = clientgamedata(server.slotof(a));
    alice->messagebuffer.count = 0;
    alice->state.lifestate = CS_ALIVE;
    copytext(alice->teamname, "good");
    EXPECT_TRUE(feed(alice->number, wire().i(msg_weaponselect).i(9).i(msg_name).s("\f3 A l\tice that is far too long").i(msg_model).i(5)));
    EXPECT_EQ(alice->state.gun, 0);
    // The colour code, the blanks and the tab are removed first, and what remains is cut to 15
    // characters. Cutting first would leave a shorter name.
    EXPECT_STREQ(alice->playername, "Alicethatisfart");
    EXPECT_EQ(alice->playermodel, 5);
    EXPECT_TRUE(feed(alice->number, wire().i(msg_name).s("")));
    EXPECT_STREQ(alice->playername, "unnamed");
    EXPECT_TRUE(feed(alice->number, wire().i(msg_team).s("evilteam")));
    // Team names are cut to four characters, so "evilteam" joins "evil". Changing teams also kills
    // a living player.
    EXPECT_STREQ(alice->teamname, "evil");
    EXPECT_EQ(alice->state.lifestate, CS_DEAD);
    ASSERT_TRUE(server.pumpuntil([&] { return !a->withcode(msg_setteam).empty(); }));
    // The last such message is compared, because earlier ones may have been sent while joining.
    EXPECT_EQ(a->withcode(msg_setteam).back().bytes, wire().i(msg_setteam).i(alice->number).s("evil").i(0).bytes);
    // items are taken only while unknown and for the server's map
    itemsunknown = true;
    serveritems.count = 0;
    copytext(alice->clientmap, "dust");
    // Pairs of index and type, ended by -1. Index 20000 is refused, though its type is still read,
    // and index 3 makes the list four long with the gap at 1 and 2 filled in.
    EXPECT_TRUE(feed(alice->number, wire().i(msg_items).i(0).i(8).i(3).i(14).i(20000).i(1).i(-1).i(msg_clientping).i(9)));
    EXPECT_FALSE(itemsunknown);
    ASSERT_EQ(serveritems.count, 4);
    EXPECT_EQ(serveritems[3].type, 14);
    EXPECT_EQ(alice->ping, 9);
}

TEST_F(parserfixture, amessagecutaftereveryfieldendsthesender)
{
    testclient *a = join("alice");
    ASSERT_NE(a, nullptr);
    clientrecord *alice = clientgamedata(server.slotof(a));
    alice->state.lifestate = CS_ALIVE;
    // each message as its fields; the code is the first
    const std::vector<std::vector<wire>> messages = {
        {wire().i(msg_weaponselect), wire().i(2)},
        {wire().i(msg_spawned), wire().i(0), wire().i(1)},
        {wire().i(msg_clientping), wire().i(30)},
        {wire().i(msg_model), wire().i(2)},
        {wire().i(msg_itempickup), wire().i(4)},
        {wire().i(msg_teleported), wire().i(alice->number), wire().i(1), wire().i(2)},
        {wire().i(msg_jumped), wire().i(alice->number), wire().i(1)},
        {wire().i(msg_actas), wire().i(-1)},
        {wire().i(msg_mapvote), wire().s("dust"), wire().i(0)},
        {wire().i(msg_shoot), wire().i(1), wire().i(1), wire().i(0), wire().i(0), wire().i(0), wire().i(0), wire().i(0),
         wire().i(0), wire().i(1), wire().i(5), wire().i(0), wire().i(16), wire().i(1), wire().i(0), wire().i(0), wire().i(0)},
        {wire().i(msg_blast), wire().i(1), wire().i(3), wire().i(7), wire().i(0)},
        {wire().i(msg_sound), wire().i(1)},
        {wire().i(msg_ping), wire().i(1)},
    };
    // Cuts after the code, then after each further field except the last. The shot has 17 fields
    // and so gives 16 cuts, some of them inside its single hit.
    for(const auto &fields : messages)
        for(size_t cut = 1; cut < fields.size(); cut++)
        {
            wire prefix;
            for(size_t f = 0; f < cut; f++)
                prefix.add(fields[f].bytes);
            // Every cut costs a client its connection, so each one gets a new victim.
            testclient *c = join("victim");
            ASSERT_NE(c, nullptr);
            clientrecord *victim = clientgamedata(server.slotof(c));
            victim->state.lifestate = CS_ALIVE;
            EXPECT_FALSE(feed(server.slotof(c), prefix)) << int(fields[0].bytes[0]) << " cut after " << cut;
            EXPECT_EQ(dropreason(c), uint32_t(DISC_EOP)) << int(fields[0].bytes[0]) << " cut after " << cut;
            // the whole message passes
            wire whole;
            for(const wire &f : fields)
                whole.add(f.bytes);
            // The same message in full is accepted from a client in the same state, so the drop
            // above was caused by the cut and not by the message.
            EXPECT_TRUE(feed(alice->number, whole)) << int(fields[0].bytes[0]);
            // Removes what the whole message queued and resets the count, so that the repeats do
            // not add up for the one client that stays.
            deleteactions(alice);
            alice->overflowcount = 0;
        }
}
