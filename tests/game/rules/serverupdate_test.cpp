// The server update over real ENet peers: flushing positions and message bundles to the others, the handshake time-out, items, quad, pause and speed.
#include <cstring>
#include <string>
#include <vector>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "base/wirecode.h"
#include "engine/hosting/clientslots.h"
#include "engine/hosting/rulesseam.h"
#include "game/rules/clientpacket.h"
#include "game/rules/clientrecord.h"
#include "game/rules/gametables.h"
#include "game/rules/joining.h"
#include "game/rules/protocol.h"
#include "game/rules/servergame.h"
#include "game/rules/serverupdate.h"
#include "tests/support/enetpeers.h"
#include "tests/support/gamewire.h"

namespace
{

// Makes a run of equal bytes, so that each stretch of a merged packet shows whose buffer it came
// from. The tag is cut to 8 bits, so tags from 0 to 255 stay distinct.
std::vector<uint8_t> tagged(int tag, int length)
{
    return std::vector<uint8_t>(size_t(length), uint8_t(tag));
}

struct updatefixture : testing::Test
{
    testserver server;

    void SetUp() override
    {
        // FAIL returns from SetUp, and googletest then skips the test body but still runs
        // TearDown.
        if(!server.open())
            FAIL() << "cannot open an ENet host on 127.0.0.1";
        startservergame();
        // With a frame time of 0 a tick does not advance the game clock until a test sets its own
        // step.
        framemillis = 0;
        hadclients = true;
        serverispaused = false;
        servergamespeed = 100;
    }

    void TearDown() override
    {
        // The clients are dropped while the host is still open. The lists emptied afterwards are
        // globals and would otherwise carry over into the next test.
        dropremoteclients(DISC_NONE);
        server.close();
        removeallbots();
        botslots.count = 0;
        keptscores.count = 0;
        serveritems.count = 0;
    }

    // Connects a peer and completes the handshake: it sends the connect message reliably on
    // channel 1 and pumps until msg_joined comes back. The result is null if either step fails, so
    // callers check it before asking for the record.
    testclient *join(const char *name)
    {
        testclient *c = server.connectandwait();
        if(!c)
            return nullptr;
        wire w = wire().connect(name);
        // Without the no-allocate flag ENet copies the bytes, so the packet does not depend on w,
        // and a successful send hands the packet over to ENet.
        enet_peer_send(c->peer, 1, enet_packet_create(w.bytes.data(), w.bytes.size(), ENET_PACKET_FLAG_RELIABLE));
        if(!server.pumpuntil([&] { return !c->withcode(msg_joined).empty(); }))
            return nullptr;
        return c;
    }

    clientrecord *recordof(testclient *c) { return clientgamedata(server.slotof(c)); }

    // A flush now, whatever the slot clock says.
    bool flushnow()
    {
        lastflushtime = enet_time_get() - 33;
        return flushgamepackets(false);
    }

    static std::vector<receivedpacket> onchannel(const testclient *c, int channel)
    {
        std::vector<receivedpacket> found;
        for(const receivedpacket &p : c->packets)
            if(p.channel == channel)
                found.push_back(p);
        return found;
    }

    // Strings the packets together in order of arrival, so a test can compare the whole stream
    // without knowing where it was cut.
    static std::vector<uint8_t> joined(const std::vector<receivedpacket> &packets)
    {
        std::vector<uint8_t> all;
        for(const receivedpacket &p : packets)
            all.insert(all.end(), p.bytes.begin(), p.bytes.end());
        return all;
    }
};

} // namespace

TEST_F(updatefixture, eachclientgetstheothersbytesandneveritsown)
{
    testclient *a = join("alice");
    testclient *b = join("bob");
    testclient *c = join("carol");
    ASSERT_TRUE(a && b && c);
    // The traffic of joining has to arrive before the packet lists are cleared, or it would be
    // counted as part of the flush.
    server.settle();
    clientrecord *ra = recordof(a);
    clientrecord *rb = recordof(b);
    clientrecord *rc = recordof(c);
    // a bot run by alice
    clientrecord *bot = addserverbot(ra);
    for(testclient *t : {a, b, c})
        t->packets.clear();

    // The shared buffer holds alice 20, her bot 15, bob 20 and carol 20, 75 bytes in all, followed
    // by a copy of itself. Each client gets the stretch that starts after its own bytes, less its
    // own length: alice 40 bytes from 35, bob 55 from 55, carol 55 from 75.
    dynarrayput(ra->positionbuffer, tagged(1, 20).data(), 20);
    dynarrayput(bot->positionbuffer, tagged(4, 15).data(), 15);
    dynarrayput(rb->positionbuffer, tagged(2, 20).data(), 20);
    dynarrayput(rc->positionbuffer, tagged(3, 20).data(), 20);
    const std::vector<uint8_t> chat = wire().i(msg_say).s("hello").bytes;
    dynarrayput(rb->messagebuffer, chat.data(), int(chat.size()));
    dynarrayput(bot->messagebuffer, chat.data(), int(chat.size()));
    // This makes the next message bundles reliable and is cleared by the flush. Positions stay
    // unreliable all the same, as the flags checked below show.
    forwardreliably = true;
    ASSERT_TRUE(flushnow());
    // One chunk backs the packets to all three clients, so it has to live until the last of them
    // is done with it.
    EXPECT_EQ(flushchunks.count, 1);
    EXPECT_EQ(ra->positionbuffer.count + rb->positionbuffer.count + rb->messagebuffer.count + bot->positionbuffer.count, 0);
    EXPECT_FALSE(forwardreliably);
    ASSERT_TRUE(server.pumpuntil([&] {
        return onchannel(a, 0).size() == 1 && onchannel(b, 0).size() == 1 && onchannel(c, 0).size() == 1 &&
               onchannel(a, 1).size() == 1 && onchannel(c, 1).size() == 1 && onchannel(b, 1).size() == 1;
    }));
    // alice: bob's and carol's positions, not her bot's
    std::vector<uint8_t> expect = tagged(2, 20);
    wire w = wire().add(tagged(3, 20));
    expect.insert(expect.end(), w.bytes.begin(), w.bytes.end());
    EXPECT_EQ(onchannel(a, 0)[0].bytes, expect);
    // bob: carol's, then alice's and her bot's, which come round from the copy
    w = wire().add(tagged(3, 20)).add(tagged(1, 20)).add(tagged(4, 15));
    EXPECT_EQ(onchannel(b, 0)[0].bytes, w.bytes);
    w = wire().add(tagged(1, 20)).add(tagged(4, 15)).add(tagged(2, 20));
    EXPECT_EQ(onchannel(c, 0)[0].bytes, w.bytes);
    EXPECT_FALSE(onchannel(c, 0)[0].flags & ENET_PACKET_FLAG_RELIABLE);

    // Positions are forwarded as they are, but messages get a header with the sender's number and
    // the length of what follows, so a receiver can tell the senders apart.
    const std::vector<uint8_t> bobbundle = wire().i(msg_clientbundle).i(rb->number).u(int(chat.size())).add(chat).bytes;
    const std::vector<uint8_t> botbundle = wire().i(msg_clientbundle).i(bot->number).u(int(chat.size())).add(chat).bytes;
    EXPECT_EQ(onchannel(a, 1)[0].bytes, bobbundle);
    EXPECT_EQ(onchannel(b, 1)[0].bytes, botbundle);
    // The bot's bundle comes before bob's because a bot's bytes follow those of its host. Alice
    // queued no messages herself and adds nothing.
    EXPECT_EQ(onchannel(c, 1)[0].bytes, wire().add(botbundle).add(bobbundle).bytes);
    EXPECT_TRUE(onchannel(c, 1)[0].flags & ENET_PACKET_FLAG_RELIABLE);
    server.settle();
    // the chunk went with its last packet
    EXPECT_EQ(flushchunks.count, 0);

    // within the slot nothing goes, and with nothing queued no chunk is made
    dynarrayput(rc->positionbuffer, tagged(3, 5).data(), 5);
    lastflushtime = enet_time_get();
    EXPECT_FALSE(flushgamepackets(false));
    EXPECT_EQ(rc->positionbuffer.count, 5);
    // Passing true overrides the slot clock. The second call finds the buffers empty and returns
    // false, so the count stays at the one chunk whose packets are still under way.
    EXPECT_TRUE(flushgamepackets(true));
    EXPECT_FALSE(flushgamepackets(true));
    EXPECT_EQ(flushchunks.count, 1);
    server.settle();
    EXPECT_EQ(flushchunks.count, 0);
}

TEST_F(updatefixture, partsarecutbelowthemtu)
{
    testclient *a = join("alice");
    testclient *b = join("bob");
    ASSERT_TRUE(a && b);
    server.settle();
    b->packets.clear();
    clientrecord *ra = recordof(a);
    // many bots of alice, each with a position of 100 bytes
    for(int i = 0; i < 40; i++)
    {
        clientrecord *bot = addserverbot(ra);
        dynarrayput(bot->positionbuffer, tagged(i + 1, 100).data(), 100);
    }
    ASSERT_TRUE(flushnow());
    // Parts stay 100 bytes below the host's MTU. With a limit of 1300, for example, the 4000 bytes
    // need at least 4 parts; the whole-number division below asks for no fewer than 3.
    const int limit = hostmtu() - 100;
    ASSERT_TRUE(server.pumpuntil([&] { return joined(onchannel(b, 0)).size() == 4000; }));
    std::vector<receivedpacket> parts = onchannel(b, 0);
    EXPECT_GE(int(parts.size()), 4000 / limit);
    std::vector<uint8_t> expected;
    for(int i = 0; i < 40; i++)
    {
        std::vector<uint8_t> t = tagged(i + 1, 100);
        expected.insert(expected.end(), t.begin(), t.end());
    }
    for(const receivedpacket &p : parts)
        EXPECT_LE(int(p.bytes.size()), limit);
    EXPECT_EQ(joined(parts), expected);
    server.settle();
    // All 40 positions belong to alice's own bots, so nothing is left to send to her.
    EXPECT_TRUE(onchannel(a, 0).empty());
    EXPECT_EQ(flushchunks.count, 0);
}

TEST_F(updatefixture, ahandshakethatlastsover15secondsendswithatimeout)
{
    // The client connects but sends no connect message, which leaves its handshake open.
    testclient *c = server.connectandwait();
    ASSERT_NE(c, nullptr);
    // The time-out compares strictly: at exactly 15000 ms the client stays, and one more
    // millisecond ends it. Setting realmillis by hand spares the test the wait.
    realmillis = recordof(c)->connecttime + 15000;
    servertick();
    EXPECT_NE(recordof(c), nullptr);
    realmillis += 1;
    servertick();
    ASSERT_TRUE(server.pumpuntil([&] { return c->disconnected; }));
    EXPECT_EQ(c->disconnectdata, uint32_t(DISC_TIMEOUT));
}

TEST_F(updatefixture, quaditemsandtheclockstopwhilepaused)
{
    testclient *a = join("alice");
    ASSERT_NE(a, nullptr);
    clientrecord *ra = recordof(a);
    ra->state.quadtime = 5000;
    // Both items pass from 10500 to 9900 in the first tick, crossing 10000 ms before they appear.
    // Just the quad is announced as coming soon, and just once, as the count near the end shows.
    serveritem items[2] = {{ITEM_QUAD, 10500, false}, {ITEM_QUAD - 1, 10500, false}};
    dynarrayput(serveritems, items, 2);
    framemillis = 600;
    servertick();
    EXPECT_EQ(mapmillis, 10600);
    EXPECT_EQ(ra->state.quadtime, 4400);
    EXPECT_EQ(serveritems[0].spawntime, 9900);
    servertick();
    EXPECT_EQ(serveritems[0].spawntime, 9300);

    setserverpaused(true);
    // The repeated call changes nothing and sends nothing: the client hears one pause and one
    // resume in all.
    setserverpaused(true);
    // The frame time is still 600, but map time stays at 11200 and the quad at 3800 while the game
    // is paused.
    servertick();
    EXPECT_EQ(mapmillis, 11200);
    EXPECT_EQ(ra->state.quadtime, 3800);
    setserverpaused(false);
    // the game is over: the clock runs but the quad and the items stand still
    maptimelimit = 11200;
    servertick();
    EXPECT_EQ(ra->state.quadtime, 3800);
    EXPECT_EQ(serveritems[0].spawntime, 9300);
    EXPECT_EQ(intermissionend, 11800 + 10000);
    // Undoes the end of the game so that items count down again. A frame of 9300 then uses up
    // exactly the 9300 left, and the quad item appears.
    maptimelimit = 600000;
    intermissionend = 0;
    framemillis = 9300;
    servertick();
    EXPECT_TRUE(serveritems[0].spawned);
    EXPECT_EQ(serveritems[0].spawntime, 0);

    // Speeds are clamped to 10 to 1000, and asking for the speed already in force sends no
    // message. That is why three calls lead to two packets, the second of them naming the client
    // that asked.
    setservergamespeed(5);
    EXPECT_EQ(servergamespeed, 10);
    setservergamespeed(10);
    speedbyclient(5000, ra->number);
    EXPECT_EQ(servergamespeed, 1000);
    // The time is multiplied by the speed: 3 times 1000 is 3000. For 1 << 30 the product no longer
    // fits 32 bits and is held at INT32_MAX instead of wrapping.
    EXPECT_EQ(speedadjustedtime(3), 3000);
    EXPECT_EQ(speedadjustedtime(1 << 30), INT32_MAX);
    ASSERT_TRUE(server.pumpuntil([&] { return a->withcode(msg_gamespeed).size() == 2 && !a->withcode(msg_itemappears).empty(); }));
    server.settle();
    const std::vector<receivedpacket> soon = a->withcode(msg_itemsoon);
    ASSERT_EQ(soon.size(), 1u);
    EXPECT_EQ(soon[0].bytes, wire().i(msg_itemsoon).i(ITEM_QUAD).bytes);
    const std::vector<receivedpacket> pauses = a->withcode(msg_pausegame);
    ASSERT_EQ(pauses.size(), 2u);
    EXPECT_EQ(pauses[0].bytes, wire().i(msg_pausegame).i(1).i(-1).bytes);
    EXPECT_EQ(pauses[1].bytes, wire().i(msg_pausegame).i(0).i(-1).bytes);
    const std::vector<receivedpacket> speeds = a->withcode(msg_gamespeed);
    EXPECT_EQ(speeds[0].bytes, wire().i(msg_gamespeed).i(10).i(-1).bytes);
    EXPECT_EQ(speeds[1].bytes, wire().i(msg_gamespeed).i(1000).i(ra->number).bytes);
    // nobody may keep the game paused: a plain remote player
    setserverpaused(true);
    checkpauseallowed();
    EXPECT_FALSE(serverpaused());
    servergamespeed = 100;
}

TEST_F(updatefixture, anunexcusedfastmoveendsthemoveraftertolerance)
{
    testclient *a = join("alice");
    testclient *b = join("bob");
    ASSERT_TRUE(a && b);
    clientrecord *ra = recordof(a);
    ra->state.lifestate = CS_ALIVE;
    // A push at time 0 lies 100000 ms back, so it does not excuse the fast move, and markexcess
    // records the present map time.
    ra->pushtime = 0;
    mapmillis = 100000;
    markexcess(ra);
    ASSERT_EQ(ra->excesstime, 100000);
    ASSERT_GT(nextexcesscheck, mapmillis);
    // This step puts map time exactly on nextexcesscheck, where alice still stays. The next 1000
    // ms carry it beyond, and she alone is disconnected.
    framemillis = nextexcesscheck - mapmillis;
    servertick();
    EXPECT_NE(recordof(a), nullptr) << "at the tolerance it is still excused";
    framemillis = 1000;
    servertick();
    ASSERT_TRUE(server.pumpuntil([&] { return a->disconnected; }));
    EXPECT_EQ(a->disconnectdata, uint32_t(DISC_MSGERR));
    EXPECT_NE(recordof(b), nullptr);
}
