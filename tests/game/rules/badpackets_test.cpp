// Malformed and random packets from real clients: every code alone, floods and mutations; only the sender is dropped and the others play on.
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "game/rules/clientpacket.h"
#include "game/rules/gametables.h"
#include "game/rules/playeractions.h"
#include "game/rules/positioncode.h"
#include "game/rules/serverupdate.h"
#include "tests/support/gamewire.h"
#include "tests/support/outsidetool.h"
#include "tests/support/pythonchild.h"

namespace
{

// Keeps one well-behaved client beside the hostile ones. Tests either hand bytes straight to the
// packet handler with feed(), which is fast and exact, or send them through ENet with sendbytes()
// and serveonce(), which also covers delivery and relaying.
struct badfixture : gameserverfixture
{
    testclient *bystander = nullptr;

    void SetUp() override
    {
        gameserverfixture::SetUp();
        if(IsSkipped())
            return;
        bystander = join("bystander");
        ASSERT_NE(bystander, nullptr);
    }

    // Feeds the bytes as client n's packet; whether it is still there.
    bool feed(int n, const std::vector<uint8_t> &bytes, int channel = 1)
    {
        // The record pointer is the client's identity: if the handler drops client n, the slot no
        // longer gives the same record. A slot that was empty from the start also counts as not
        // there.
        clientrecord *before = clientgamedata(n);
        ENetPacket *packet = enet_packet_create(bytes.empty() ? nullptr : bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
        handleclientpacket(packet, n, channel);
        // A reference count of zero means that no peer has queued the packet, so it is still ours
        // to free. Otherwise ENet frees it after sending, and destroying it here would leave a
        // dangling pointer in a queue.
        if(!packet->referenceCount)
            enet_packet_destroy(packet);
        return before && clientgamedata(n) == before;
    }

    // The bystander still plays: its chat is relayed.
    void bystanderplays()
    {
        clientrecord *r = recordof(bystander);
        ASSERT_NE(r, nullptr);
        // Emptied first so that a count above zero afterwards can only come from the probe packet
        // below, and not from earlier relayed messages.
        r->messagebuffer.count = 0;
        r->overflowcount = 0;
        EXPECT_TRUE(feed(r->number, wire().i(msg_clientping).i(3).bytes));
        EXPECT_GT(r->messagebuffer.count, 0);
        // The probe's own bytes are thrown away so that they do not leak into whatever the test
        // does next.
        r->messagebuffer.count = 0;
    }

    // Flushes at once, so the packet is on its way before the server's next round. Channel and
    // flags are free because hostile clients need not keep to the usual pairing.
    static void sendbytes(testclient *c, const std::vector<uint8_t> &bytes, int channel, uint32_t flags)
    {
        enet_peer_send(c->peer, uint8_t(channel), enet_packet_create(bytes.empty() ? nullptr : bytes.data(), bytes.size(), flags));
        enet_host_flush(c->host);
    }

    // One round of the server frame's network side: events, then a flush.
    void serveonce()
    {
        ENetEvent event;
        // The first call may wait up to one millisecond and the following ones do not wait at all,
        // so a round takes in everything that has arrived without stalling when nothing has.
        for(int wait = 1; serverhost && enet_host_service(serverhost, &event, wait) > 0; wait = 0)
            testserver::serverevent(event);
        // The order matters: the first flush turns buffered game messages into ENet packets, the
        // second puts them on the sockets, and only then can the clients receive them in the same
        // round.
        flushgamepackets(true);
        enet_host_flush(serverhost);
        server.pumpclients();
    }

    // The speaker moves and says the text over the wire; true once the
    // listener got both from the server, the chat inside a bundle.
    bool playsover(testclient *speaker, testclient *listener, const std::string &text)
    {
        // Looks the record up anew on each call, since either client may have been dropped by what
        // the hostile sender did in between.
        clientrecord *r = recordof(speaker);
        if(!r || speaker->disconnected || listener->disconnected)
            return false;
        positionsource s;
        s.clientnum = r->number;
        s.lifesequence = r->state.lifesequence;
        dynarray<uint8_t> d;
        packposition(s, d);
        // The position goes unreliably on channel 0 and the chat reliably on channel 1. The bytes
        // are copied into a vector, so the dynarray can be freed by hand right after.
        sendbytes(speaker, std::vector<uint8_t>(d.begin(), d.end()), 0, 0);
        dynarrayfree(d);
        sendbytes(speaker, wire().i(msg_say).s(text.c_str()).bytes, 1, ENET_PACKET_FLAG_RELIABLE);
        // The server has not run since the two sends, so packets from this index on include the
        // relayed ones, while older traffic cannot be mistaken for them.
        const size_t before = listener->packets.size();
        // The limit turns a lost relay into a failed check instead of an endless loop.
        for(int round = 0; round < 2000; round++)
        {
            serveonce();
            bool heard = false, moved = false;
            for(size_t k = before; k < listener->packets.size(); k++)
            {
                const receivedpacket &p = listener->packets[k];
                const std::string bytes(p.bytes.begin(), p.bytes.end());
                // The text is searched for in the raw bytes, which works while each of its
                // characters is encoded as one byte, as with the plain ASCII used here. Texts
                // should differ between calls so that an older line is not taken for the new one.
                if(p.channel == 1 && !p.bytes.empty() && p.bytes[0] == msg_clientbundle && bytes.find(text) != std::string::npos)
                    heard = true;
                if(p.channel == 0)
                    moved = true;
            }
            if(heard && moved)
            {
                // Long tests call this many times; emptying the list keeps it from growing and
                // keeps the scan short.
                listener->packets.clear();
                return true;
            }
        }
        return false;
    }

    // Sets the life state directly on the server's record, which spares the tests the spawn
    // exchange before the client can act as a living player.
    testclient *playerjoin(const char *name)
    {
        testclient *c = join(name);
        if(c)
            recordof(c)->state.lifestate = CS_ALIVE;
        return c;
    }
};

// Seeded random bytes, or one of the seeds with bytes changed, added or cut.
std::vector<uint8_t> hostilepacket(std::mt19937 &random, const std::vector<std::vector<uint8_t>> &seeds)
{
    std::vector<uint8_t> bytes;
    // One packet in four is pure noise of 0 to 63 bytes. The others start from a valid message,
    // because noise alone rarely gets past the message code into the deeper parsing.
    if(random() % 4 == 0)
    {
        bytes.resize(random() % 64);
        for(uint8_t &b : bytes)
            b = uint8_t(random());
        return bytes;
    }
    bytes = seeds[random() % seeds.size()];
    mutatebytes(random, bytes);
    return bytes;
}

// Well-formed packets to mutate, built once on first use. Several hold more than one message, so a
// damaged field can also shift where the next message is thought to begin.
const std::vector<std::vector<uint8_t>> &hostileseeds()
{
    static const std::vector<std::vector<uint8_t>> seeds = {
        wire().i(msg_say).s("hello").bytes,
        wire().i(msg_shoot).i(100).i(1).i(0).i(0).i(0).i(16).i(16).i(16).i(2).i(0).i(0).i(16).i(3).i(0).i(0).i(100).i(1).i(0).i(0).i(16).i(3).i(0).i(100).i(0).bytes,
        wire().i(msg_blast).i(100).i(3).i(5).i(1).i(0).i(0).i(16).i(1).i(0).i(0).i(0).bytes,
        wire().i(msg_team).s("evil").i(msg_name).s("x").i(msg_spawned).i(0).i(1).bytes,
        wire().i(msg_items).i(0).i(8).i(1).i(9).i(-1).bytes,
        wire().i(msg_actas).i(128).i(msg_sound).i(3).i(msg_teamsay).s("t").bytes,
        wire().i(msg_mapvote).s("dust").i(0).bytes,
    };
    return seeds;
}

// Debian's python3-enet belongs to Debian's own interpreter.

bool haveoutsidepeer()
{
    // Checks that the interpreter can be run before asking it to import the module, so a missing
    // one simply counts as no outside peer.
    if(access(debianpython, X_OK) != 0)
        return false;
    return runsilently(std::string(debianpython) + " -c 'import enet' 2>/dev/null");
}

} // namespace

// Each code gets its own client, because a drop would otherwise hide what the following codes do.
// Only refused codes and edit messages must lead to a drop; for the rest either outcome is
// accepted, as long as the bystander can go on.
TEST_F(badfixture, everycodealonewithzerosafterit)
{
    int dropped = 0;
    for(int code = 0; code < NUMMESSAGES; code++)
    {
        testclient *c = join("sender");
        ASSERT_NE(c, nullptr);
        clientrecord *r = recordof(c);
        // Odd codes are sent by a living player and even ones by a spectator, so both states are
        // met over the run.
        r->state.lifestate = code % 2 ? CS_ALIVE : CS_SPECTATOR;
        std::vector<uint8_t> bytes = wire().i(code).bytes;
        // The 64 zero bytes give the handler arguments to read, so a code is tried with zero
        // values and not merely as a truncated message.
        bytes.resize(bytes.size() + 64, 0);
        const int n = r->number;
        const bool stayed = feed(n, bytes);
        if(clientmaynotsend(code) || iseditmessage(code))
        {
            EXPECT_FALSE(stayed) << code;
        }
        if(!stayed)
        {
            dropped++;
            // feed() only sees the server's side; the client learns the reason for its drop once
            // the network has been pumped.
            ASSERT_TRUE(server.pumpuntil([&] { return c->disconnected; }));
            EXPECT_TRUE(c->disconnectdata == DISC_MSGERR || c->disconnectdata == DISC_EOP) << code << " " << c->disconnectdata;
        }
        else
            dropremoteclient(n, DISC_NONE);
        deleteactions(recordof(bystander));
        bystanderplays();
    }
    // Every refused code must have cost its sender the connection, so the drops can never be fewer
    // than those codes.
    EXPECT_GE(dropped, NUMREFUSEDMESSAGES);
    // counts and lengths of -1, 0 and huge
    for(int count : {-1, 0, 0x7FFFFFFF, int(0x80000000)})
    {
        testclient *c = join("counter");
        ASSERT_NE(c, nullptr);
        clientrecord *r = recordof(c);
        r->state.lifestate = CS_ALIVE;
        // Four messages share one packet, each with the extreme value where a count or number is
        // read. int(0x80000000) is the smallest int, whose negation would overflow.
        wire w;
        w.i(msg_shoot).i(1).i(1).i(0).i(0).i(0).i(0).i(0).i(0).i(count);
        w.i(msg_blast).i(1).i(3).i(1).i(count);
        w.i(msg_items).i(count).i(count);
        w.i(msg_actas).i(count).i(msg_sound).i(1);
        const int n = r->number;
        // The result is ignored on purpose: dropping and ignoring are both acceptable here, and
        // the check is that the bystander still plays.
        feed(n, w.bytes);
        dropremoteclient(n, DISC_NONE);
        bystanderplays();
    }
}

// In contrast to a malformed packet, a well-formed one with an impossible number must be ignored
// without a drop, so the same client survives the whole test.
TEST_F(badfixture, outofrangenumbersinpositionsactasandhits)
{
    testclient *c = join("sender");
    ASSERT_NE(c, nullptr);
    clientrecord *r = recordof(c);
    r->state.lifestate = CS_ALIVE;
    // The values cover a negative number, the edges of signed and unsigned bytes (127, 128, 255),
    // and numbers far beyond any client slot.
    for(int number : {-1, 127, 128, 255, 100000, 0x7FFFFFFF})
    {
        positionsource s;
        s.clientnum = number;
        dynarray<uint8_t> d;
        packposition(s, d);
        std::vector<uint8_t> bytes(d.begin(), d.end());
        dynarrayfree(d);
        EXPECT_TRUE(feed(r->number, bytes, 0)) << number;
        EXPECT_TRUE(feed(r->number, wire().i(msg_actas).i(number).i(msg_sound).i(1).bytes)) << number;
        wire shot;
        // One hit follows the count of 1, and its first field is the number under test, so the
        // shot names a target that may not exist.
        shot.i(msg_shoot).i(1).i(1).i(0).i(0).i(0).i(0).i(0).i(0).i(1).i(number).i(0).i(0).i(1).i(0).i(0).i(0);
        EXPECT_TRUE(feed(r->number, shot.bytes)) << number;
        // A shot can wait in the action queue after the feed. The huge limit of 1 << 30 has it
        // worked off here, so a bad target shows up in the round that sent it.
        flushactions(r, 1 << 30);
        EXPECT_TRUE(feed(r->number, wire().i(msg_teleported).i(number).i(0).i(0).i(msg_jumped).i(number).i(0).bytes));
    }
    // The numbers lie just below and at several distances above the valid range of 0 to 6. Each is
    // used both for a shot and for a weapon change, and the stored gun must stay in range.
    for(int gun : {-1, 7, 12, 1000})
    {
        wire shot;
        shot.i(msg_shoot).i(1).i(gun).i(0).i(0).i(0).i(0).i(0).i(0).i(0).i(msg_weaponselect).i(gun);
        EXPECT_TRUE(feed(r->number, shot.bytes)) << gun;
        flushactions(r, 1 << 30);
        EXPECT_GE(r->state.gun, 0);
        EXPECT_LE(r->state.gun, 6);
    }
    bystanderplays();
}

TEST_F(badfixture, randomandmutatedpacketsdroponlytheirsender)
{
    // The fixed seed repeats the same sequence of random numbers on each run, so a failing round
    // can be reproduced.
    std::mt19937 random(20240601);
    const std::vector<std::vector<uint8_t>> seeds = {
        wire().i(msg_say).s("hello").bytes,
        wire().i(msg_shoot).i(100).i(1).i(0).i(0).i(0).i(16).i(16).i(16).i(2).i(0).i(0).i(16).i(3).i(0).i(0).i(100).i(1).i(0).i(0).i(16).i(3).i(0).i(100).i(0).bytes,
        wire().i(msg_blast).i(100).i(3).i(5).i(1).i(0).i(0).i(16).i(1).i(0).i(0).i(0).bytes,
        wire().i(msg_team).s("evil").i(msg_name).s("x").i(msg_spawned).i(0).i(1).bytes,
        wire().i(msg_items).i(0).i(8).i(1).i(9).i(-1).bytes,
        wire().i(msg_actas).i(128).i(msg_sound).i(3).i(msg_teamsay).s("t").bytes,
    };
    int senders = 0;
    testclient *c = nullptr;
    for(int round = 0; round < 3000; round++)
    {
        // A sender is used until one of its packets gets it dropped, then a new one joins, so
        // later packets also meet the state that earlier ones left behind.
        if(!c)
        {
            c = join("fuzzer");
            ASSERT_NE(c, nullptr);
            senders++;
            recordof(c)->state.lifestate = CS_ALIVE;
        }
        std::vector<uint8_t> bytes;
        if(random() % 4 == 0)
        {
            bytes.resize(random() % 64);
            for(uint8_t &b : bytes)
                b = uint8_t(random());
        }
        else
        {
            bytes = seeds[random() % seeds.size()];
            mutatebytes(random, bytes);
        }
        const int n = server.slotof(c);
        if(!feed(n, bytes, int(random() % 3)))
            c = nullptr;
        else if(round % 50 == 0)
        {
            // Now and then the queued actions and buffered messages are worked off, so that their
            // handling is exercised with hostile content as well as the parsing.
            flushactions(recordof(c), 1 << 30);
            flushgamepackets(true);
        }
        // Packets are fed much faster than a real server would relay them; the reset keeps that
        // backlog from being held against the bystander.
        recordof(bystander)->overflowcount = 0;
    }
    flushgamepackets(true);
    server.settle();
    // More than one sender means that at least one was dropped; otherwise the run would have shown
    // nothing about who is dropped.
    EXPECT_GT(senders, 1);
    EXPECT_FALSE(bystander->disconnected);
    bystanderplays();
}

// The same idea through real sockets, where packets may also be lost or reordered. Two
// well-behaved players are needed, since each must see the other's moves and chat relayed.
TEST_F(badfixture, randomandmutatedpacketsoverthewiredroponlytheirsender)
{
    testclient *player = playerjoin("player");
    ASSERT_NE(player, nullptr);
    recordof(bystander)->state.lifestate = CS_ALIVE;
    std::mt19937 random(20240602);
    int senders = 0, sent = 0;
    testclient *c = nullptr;
    // bounded by the packets sent, not by time: a busy machine takes longer
    for(int round = 0; round < 2000; round++)
    {
        if(!c)
        {
            c = playerjoin("fuzzer");
            ASSERT_NE(c, nullptr);
            senders++;
        }
        // About three packets in four are reliable; the others are unsequenced and may overtake
        // earlier ones.
        const uint32_t flags = random() % 4 ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED;
        sendbytes(c, hostilepacket(random, hostileseeds()), int(random() % 3), flags);
        sent++;
        serveonce();
        // Either side may notice first: the server's slot can be gone before the disconnect has
        // reached the client.
        if(c->disconnected || server.slotof(c) < 0)
        {
            // gone from the server: its own host goes too, so sockets do not pile up
            enet_host_destroy(c->host);
            // Marks the host as already destroyed, so that it is not used or destroyed again
            // later.
            c->host = nullptr;
            c = nullptr;
        }
        else if(round % 50 == 0)
            flushactions(recordof(c), 1 << 30);
        // The pair is tested during the flood and not just after it, 20 times in 2000 rounds and
        // in both directions, so a passing disturbance is caught near its cause.
        if(round % 100 == 0)
        {
            ASSERT_TRUE(playsover(bystander, player, "round " + std::to_string(round))) << round;
            ASSERT_TRUE(playsover(player, bystander, "answer " + std::to_string(round))) << round;
        }
    }
    EXPECT_GT(sent, 100);
    EXPECT_GT(senders, 1);
    EXPECT_FALSE(bystander->disconnected);
    EXPECT_FALSE(player->disconnected);
    EXPECT_TRUE(playsover(bystander, player, "still here"));
    EXPECT_TRUE(playsover(player, bystander, "me too"));
}

// The hostile side runs in separate processes on another ENet binding, so it does not depend on
// this program's client code. The server still runs in this thread and must be served while they
// work.
TEST_F(badfixture, outsidepeerssendingrandompacketsdroponlythemselves)
{
    if(!haveoutsidepeer())
        GTEST_SKIP() << "python3-enet is not installed for /usr/bin/python3 (tools/deps.sh installs it)";
    testclient *player = playerjoin("player");
    ASSERT_NE(player, nullptr);
    recordof(bystander)->state.lifestate = CS_ALIVE;
    const std::string script = std::string(TEST_SOURCE_DIR) + "/game/rules/fuzzpeer.py";
    const std::string port = std::to_string(server.address.port);

    std::vector<pythonchild> outsiders;
    // Each peer gets its own seed, so the two send different streams at the same time.
    for(const char *seed : {"11", "12"})
    {
        pythonchild o;
        // the peer's own time bound (seconds) only ends a test that went wrong
        ASSERT_TRUE(startpythonchild(o, script, {port, "1500", "240", seed}));
        outsiders.push_back(o);
    }

    // serve until both are done; the well-behaved pair plays all along
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    int plays = 0;
    // The 300 seconds of the deadline exceed the 240 given to the peers, so a stuck peer ends by
    // its own bound first and can still report.
    for(int round = 0; std::chrono::steady_clock::now() < deadline; round++)
    {
        serveonce();
        bool alldone = true;
        for(pythonchild &o : outsiders)
        {
            readpythonchild(o);
            // The exit check stands on the left of && so that it runs for each child in each
            // round, even when an earlier one is still busy.
            alldone = pythonchildexited(o) && alldone;
        }
        if(alldone)
            break;
        if(round % 200 == 0)
        {
            ASSERT_TRUE(playsover(bystander, player, "round " + std::to_string(round))) << round;
            ASSERT_TRUE(playsover(player, bystander, "answer " + std::to_string(round))) << round;
            plays++;
        }
    }
    for(pythonchild &o : outsiders)
    {
        // Ends the child before its status is read, so no process is left behind when one of the
        // following checks fails.
        endpythonchild(o);
        EXPECT_TRUE(o.exited) << "an outside peer did not finish: " << o.report;
        EXPECT_TRUE(WIFEXITED(o.status) && WEXITSTATUS(o.status) == 0) << o.report;
        // it joined and was dropped at least once, and sent its whole count
        EXPECT_NE(o.report.find("\"sent\":1500"), std::string::npos) << o.report;
        EXPECT_EQ(o.report.find("\"joins\":0,"), std::string::npos) << o.report;
        EXPECT_EQ(o.report.find("\"drops\":0}"), std::string::npos) << o.report;
    }
    // Guards against a run in which the peers finished before the well-behaved pair was ever
    // tested.
    EXPECT_GT(plays, 0);
    EXPECT_FALSE(bystander->disconnected);
    EXPECT_FALSE(player->disconnected);
    EXPECT_TRUE(playsover(bystander, player, "still here"));
    EXPECT_TRUE(playsover(player, bystander, "me too"));
}
