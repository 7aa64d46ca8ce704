// Tests of the client slots over real ENet peers on 127.0.0.1: numbering, sending and its format letters, streams, drops and bad packets.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "engine/hosting/clientslots.h"
#include "engine/hosting/rulesseam.h"
#include "engine/script/serverlog.h"
#include "game/rules/clientrecord.h"
#include "game/rules/demorecord.h"
#include "game/rules/protocol.h"
#include "tests/support/enetpeers.h"
#include "tests/support/streamtesting.h"

namespace
{

// Runs a server and its clients in one process over loopback ENet and checks what arrives at the
// far end byte by byte. Each test connects clients through testserver, sends with sendmessage or
// sendstream, and pumps both ends until the expected packet or disconnect turns up. A client that
// has merely connected is still in its handshake; readyclient marks its record as connected and
// lists it, which broadcasts require. TearDown removes local slots, then remote ones, then closes
// the host and empties the global client lists, so slot numbers start from 0 in the next test.
struct slotfixture : testing::Test
{
    testserver server;

    void SetUp() override
    {
        if(!server.open())
            FAIL() << "cannot open an ENet host on 127.0.0.1";
    }

    void TearDown() override
    {
        // Local slots have no peer and are not reached by dropremoteclients, so they are taken out
        // one by one. The client leaves the game before its slot is freed.
        for(int i = 0; i < clientslotcount(); i++)
        {
            clientslot *slot = clientslotat(i);
            if(slot->kind == SLOT_LOCAL)
            {
                leavelocalclient(i);
                freeclientslot(slot);
            }
        }
        dropremoteclients(DISC_NONE);
        server.close();
        // The lists hold pointers to records of clients that are gone by now, so they are emptied
        // by their counts.
        clientlist.count = 0;
        connectinglist.count = 0;
    }

    // A connected client whose record finished the handshake.
    testclient *readyclient()
    {
        // The pointer may be null if the connection fails; tests check it before they use the
        // client.
        testclient *c = server.connectandwait();
        EXPECT_NE(c, nullptr);
        if(!c)
            return nullptr;
        clientrecord *record = clientgamedata(server.slotof(c));
        record->connected = true;
        dynarrayadd(clientlist, record);
        return c;
    }

    // The nth packet (from 1) on the channel whose first byte is the code,
    // waiting for it.
    receivedpacket awaitcode(testclient *c, int code, int channel = 1, size_t nth = 1)
    {
        // If the packet does not come in time, the failure is noted and an empty packet is
        // returned, so that comparisons in the caller fail without indexing past the end of the
        // list.
        EXPECT_TRUE(server.pumpuntil([&] { return c->withcode(code, channel).size() >= nth; }));
        std::vector<receivedpacket> found = c->withcode(code, channel);
        return found.size() < nth ? receivedpacket{-1, 0, {}} : found[nth - 1];
    }
};

std::vector<uint8_t> bytesof(std::initializer_list<int> values)
{
    // Each value is cut to its low byte, so codes and characters can be written as plain ints.
    std::vector<uint8_t> out;
    for(int v : values)
        out.push_back(uint8_t(v));
    return out;
}

std::string readfile(const std::string &path)
{
    // A file that cannot be opened gives an empty string, which makes the searches in the caller
    // fail.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST_F(slotfixture, releasednumbersarereusedlowestfirst)
{
    testclient *a = server.connectandwait();
    testclient *b = server.connectandwait();
    testclient *c = server.connectandwait();
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(server.slotof(a), 0);
    EXPECT_EQ(server.slotof(b), 1);
    EXPECT_EQ(server.slotof(c), 2);
    EXPECT_EQ(remoteslotcount, 3);
    EXPECT_TRUE(anyremoteclient());

    // The client's end starts the disconnect, so the server has to be pumped before it learns of
    // it and frees the slot.
    enet_peer_disconnect(b->peer, 0);
    ASSERT_TRUE(server.pumpuntil([&] { return remoteslotcount == 2; }));
    EXPECT_EQ(clientslotat(1)->kind, SLOT_FREE);
    EXPECT_EQ(clientgamedata(1), nullptr);

    testclient *d = server.connectandwait();
    ASSERT_NE(d, nullptr);
    // The gap at 1 is filled before number 3 is used.
    EXPECT_EQ(server.slotof(d), 1);
    EXPECT_STREQ(clientslotat(1)->hostname, "127.0.0.1");
    EXPECT_EQ(clientipaddr(1), clientnetpeer(1)->address.host);
    EXPECT_NE(clientipaddr(1), 0u);
    EXPECT_GT(hostmtu(), 0);
}

TEST_F(slotfixture, broadcastskipstheexcludedandclientsinthehandshake)
{
    testclient *sender = readyclient();
    testclient *other = readyclient();
    testclient *joining = server.connectandwait();
    ASSERT_TRUE(sender && other && joining);
    const int from = server.slotof(sender);

    // a teleport relay: four ints, reliable, channel 0, to all but the sender
    ENetPacket *kept = sendmessage(-1, 0, "ri4x", msg_teleported, from, 3, 200, from);
    EXPECT_NE(kept, nullptr);
    // The excluded client is the last argument, taken by the x in the format. Small ints take one
    // byte; 200 does not fit a signed byte and goes out as the mark 0x80 followed by its two
    // bytes, low one first.
    receivedpacket got = awaitcode(other, msg_teleported, 0);
    EXPECT_EQ(got.bytes, bytesof({msg_teleported, from, 3, 0x80, 200, 0}));
    EXPECT_TRUE(got.flags & ENET_PACKET_FLAG_RELIABLE);
    // Gives a wrongly sent packet time to arrive; without it, the empty lists below would prove
    // nothing.
    server.settle();
    EXPECT_TRUE(sender->withcode(msg_teleported, 0).empty());
    EXPECT_TRUE(joining->withcode(msg_teleported, 0).empty());

    // the builder keeps a packet ENet queued, and none sent nowhere
    EXPECT_NE(sendmessage(-1, 1, "ri2x", msg_clientleft, 5, from), nullptr);
    // The count is one past the last slot, so the message has no receiver and no packet is kept.
    EXPECT_EQ(sendmessage(clientslotcount(), 1, "ri", msg_ping), nullptr);
}

TEST_F(slotfixture, formatletterswritewhattheirtablesays)
{
    testclient *c = readyclient();
    ASSERT_NE(c, nullptr);
    const int n = server.slotof(c);
    const int values[3] = {1, 300, -2};
    const uint8_t raw[3] = {0xAA, 0xBB, 0xCC};
    float one = 1.0f;
    uint8_t onebytes[4];
    memcpy(onebytes, &one, 4);

    // each message starts with its own marker code, so the test can find it
    sendmessage(n, 1, "ii3", 101, 4, 5, 6);
    // A count of 0 writes nothing and takes no argument, so the 7 goes to the i that follows. The
    // f0 in the next message works the same way.
    sendmessage(n, 1, "ii0i", 102, 7);
    sendmessage(n, 1, "if0ff", 103, 1.0, 1.0);
    sendmessage(n, 1, "imi", 104, 3, raw, 9);
    // Zero and negative lengths write nothing, but each v still takes its length and its pointer;
    // otherwise the final 8 would be read from the wrong place.
    sendmessage(n, 1, "ivvi", 105, 0, values, -1, values, 8);
    sendmessage(n, 1, "ivs", 106, 3, values, "hi");
    sendmessage(n, 1, "irqzi", 107, 5);

    EXPECT_EQ(awaitcode(c, 101).bytes, bytesof({101, 4, 5, 6}));
    EXPECT_EQ(awaitcode(c, 102).bytes, bytesof({102, 7}));
    std::vector<uint8_t> floats = bytesof({103});
    floats.insert(floats.end(), onebytes, onebytes + 4);
    floats.insert(floats.end(), onebytes, onebytes + 4);
    EXPECT_EQ(awaitcode(c, 103).bytes, floats);
    EXPECT_EQ(awaitcode(c, 104).bytes, bytesof({104, 0xAA, 0xBB, 0xCC, 9}));
    EXPECT_EQ(awaitcode(c, 105).bytes, bytesof({105, 8}));
    // The v writes just the values, without their count: 1 as one byte, 300 = 0x012C as 0x80 0x2C
    // 0x01, and -2 as 0xFE. The string ends in a zero byte.
    EXPECT_EQ(awaitcode(c, 106).bytes, bytesof({106, 1, 0x80, 0x2C, 0x01, 0xFE, 'h', 'i', 0}));
    // an r after the first letter asks for nothing, unknown letters write nothing
    receivedpacket unreliable = awaitcode(c, 107);
    EXPECT_EQ(unreliable.bytes, bytesof({107, 5}));
    EXPECT_FALSE(unreliable.flags & ENET_PACKET_FLAG_RELIABLE);

    // a message far past the first 5000 bytes grows and arrives whole
    std::vector<uint8_t> big(12345);
    for(size_t i = 0; i < big.size(); i++)
        big[i] = uint8_t(i * 7);
    // The size is cast because a variable argument list is read as int and size_t may be wider.
    // The pattern of multiples of 7 changes from byte to byte, so shifted content shows up.
    sendmessage(n, 1, "rim", 108, int(big.size()), big.data());
    receivedpacket grown = awaitcode(c, 108);
    ASSERT_EQ(grown.bytes.size(), big.size() + 1);
    EXPECT_TRUE(std::equal(big.begin(), big.end(), grown.bytes.begin() + 1));
}

namespace
{

// A stream that only claims a size.
class sizedstream : public memorystream
{
public:
    // Returned in place of the real size, so the limits can be tried without holding that much
    // data.
    int64_t claimed = 0;
    int64_t totalsize() override { return claimed; }
};

} // namespace

TEST_F(slotfixture, streamsgowholebehindtheirheaderandrefuseemptyorhuge)
{
    testclient *c = readyclient();
    ASSERT_NE(c, nullptr);
    const int n = server.slotof(c);

    memorystream file;
    file.data = std::string(6000, 'x') + "end";
    // Left at the end on purpose: the content must arrive whole, so sendstream has to go back to
    // the start itself.
    file.pos = file.data.size();
    // The l writes the stream's length and takes no argument, so "m" belongs to the s. The packet
    // is reliable although the format has no r.
    EXPECT_NE(sendstream(n, 2, &file, "ils", msg_sendmap, "m"), nullptr);
    receivedpacket got = awaitcode(c, msg_sendmap, 2);
    EXPECT_TRUE(got.flags & ENET_PACKET_FLAG_RELIABLE);
    // code, the length 6003 in three bytes, "m", then the content
    std::vector<uint8_t> head = bytesof({msg_sendmap, 0x80, 0x73, 0x17, 'm', 0});
    ASSERT_EQ(got.bytes.size(), head.size() + file.data.size());
    EXPECT_TRUE(std::equal(head.begin(), head.end(), got.bytes.begin()));
    EXPECT_EQ(std::string(got.bytes.begin() + head.size(), got.bytes.end()), file.data);

    memorystream empty;
    EXPECT_EQ(sendstream(n, 2, &empty, "i", msg_sendmap), nullptr);
    sizedstream huge;
    huge.data = "x";
    // One byte more than 16 MiB, which is 16777216.
    huge.claimed = 16777217;
    EXPECT_EQ(sendstream(n, 2, &huge, "i", msg_sendmap), nullptr);
    huge.claimed = -1;
    EXPECT_EQ(sendstream(n, 2, &huge, "i", msg_sendmap), nullptr);
    EXPECT_EQ(sendstream(clientslotcount(), 2, &file, "i", msg_sendmap), nullptr);
}

TEST_F(slotfixture, dropslogandbroadcasttheirreason)
{
    testclient *watcher = readyclient();
    testclient *victim = readyclient();
    testclient *quiet = readyclient();
    ASSERT_TRUE(watcher && victim && quiet);
    // A writable array, because mkstemp puts the name it chose in place of the X's. The descriptor
    // is closed again since the log is opened by its path.
    char logpath[] = "/tmp/clientslots_logXXXXXX";
    int fd = mkstemp(logpath);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ASSERT_TRUE(setlogfile(logpath));

    dropremoteclient(server.slotof(victim), DISC_MAXCLIENTS);
    ASSERT_TRUE(server.pumpuntil([&] { return victim->disconnected; }));
    // The reason travels to the client as the data of the ENet disconnect, while the others are
    // told in a text message.
    EXPECT_EQ(victim->disconnectdata, uint32_t(DISC_MAXCLIENTS));
    receivedpacket text = awaitcode(watcher, msg_servertext);
    std::vector<uint8_t> expected = bytesof({msg_servertext});
    for(const char *c = "client (127.0.0.1) disconnected because: server FULL"; *c; c++)
        expected.push_back(uint8_t(*c));
    expected.push_back(0);
    EXPECT_EQ(text.bytes, expected);

    // DISC_NONE has no text, so the "because" part is left out of both message and log.
    dropremoteclient(server.slotof(quiet), DISC_NONE);
    // The victim's message was the first of this code, so the second is awaited here. The code at
    // the front and the zero at the end are cut off before comparing.
    receivedpacket plain = awaitcode(watcher, msg_servertext, 1, 2);
    EXPECT_EQ(std::string(plain.bytes.begin() + 1, plain.bytes.end() - 1), "client (127.0.0.1) disconnected");
    // Closed before reading, so that everything written has reached the file.
    closelogfile();
    const std::string log = readfile(logpath);
    unlink(logpath);
    EXPECT_NE(log.find("client (127.0.0.1) disconnected because: server FULL\n"), std::string::npos);
    EXPECT_NE(log.find("client (127.0.0.1) disconnected\n"), std::string::npos);
    EXPECT_EQ(remoteslotcount, 1);
}

TEST_F(slotfixture, droppingthelocalclientoranumberoutsidedoesnothing)
{
    testclient *c = readyclient();
    ASSERT_NE(c, nullptr);
    addlocalclient();
    ASSERT_TRUE(anylocalclient());
    int local = -1;
    for(int i = 0; i < clientslotcount(); i++)
        if(clientslotat(i)->kind == SLOT_LOCAL)
            local = i;
    ASSERT_GE(local, 0);
    EXPECT_STREQ(clientslotat(local)->hostname, "local");
    EXPECT_EQ(clientipaddr(local), 0u);
    EXPECT_EQ(clientnetpeer(local), nullptr);

    // Covers the local slot, a negative number, the first number past the end and one far beyond
    // it; the connected client must survive them all.
    for(int n : {local, -1, clientslotcount(), 1000})
        dropremoteclient(n, DISC_KICK);
    EXPECT_EQ(clientslotat(local)->kind, SLOT_LOCAL);
    EXPECT_EQ(remoteslotcount, 1);

    removelocalclient(true);
    EXPECT_FALSE(anylocalclient());
    EXPECT_EQ(clientslotat(local)->kind, SLOT_FREE);
}

TEST_F(slotfixture, abroadcastreachesthedemoevenwithnobodyready)
{
    memorystream demo;
    demorecord = &demo;
    // With no client ready the packet reaches nobody and null is returned, yet the recording still
    // gets it.
    EXPECT_EQ(sendmessage(-1, 1, "ris", msg_servertext, "ab"), nullptr);
    demorecord = nullptr;
    // Three little-endian 32-bit numbers come first, the last two being the channel 1 and the
    // length 4, then the message itself. The literal is split because a hex escape would take the
    // following a and b as further digits, and its length is given because it contains zero bytes.
    const std::string expected("\0\0\0\0\1\0\0\0\4\0\0\0\x23" "ab\0", 16);
    EXPECT_EQ(demo.data, expected);
}

TEST_F(slotfixture, apacketreadpastitsenddropsaremotesenderbutnotthelocalclient)
{
    testclient *c = readyclient();
    ASSERT_NE(c, nullptr);
    // msg_sound is two ints; this one stops after its code
    const uint8_t truncated[] = {msg_sound};
    // ENet owns the packet once it is sent, so it is not destroyed here.
    enet_peer_send(c->peer, 1, enet_packet_create(truncated, 1, ENET_PACKET_FLAG_RELIABLE));
    ASSERT_TRUE(server.pumpuntil([&] { return c->disconnected; }));
    EXPECT_EQ(c->disconnectdata, uint32_t(DISC_EOP));
    EXPECT_EQ(remoteslotcount, 0);

    addlocalclient();
    int local = -1;
    for(int i = 0; i < clientslotcount(); i++)
        if(clientslotat(i)->kind == SLOT_LOCAL)
            local = i;
    // Marks the handshake as finished, so that the packet is read as one from a client in the
    // game, like the remote one above.
    clientgamedata(local)->connected = true;
    ENetPacket *packet = enet_packet_create(truncated, 1, ENET_PACKET_FLAG_RELIABLE);
    passlocalpacket(1, packet);
    // passlocalpacket leaves the packet with its caller, unlike a send to a peer.
    enet_packet_destroy(packet);
    EXPECT_TRUE(anylocalclient());
}

namespace
{
bool destroyedunread = false;
// ENet calls this as it destroys the packet, the one sign left to the test that it happened.
void notedestroyed(ENetPacket *)
{
    destroyedunread = true;
}
} // namespace

TEST_F(slotfixture, apacketfromapeerwithoutaslotisdestroyedunread)
{
    testclient *c = readyclient();
    ASSERT_NE(c, nullptr);
    // Fetched before the drop, since the slot no longer leads to the peer afterwards.
    ENetPeer *peer = clientnetpeer(server.slotof(c));
    dropremoteclient(server.slotof(c), DISC_KICK);
    ASSERT_EQ(peer->data, nullptr);
    // a late packet that would cost its sender the connection if it were read
    const uint8_t refused[] = {msg_serverinfo, 1};
    ENetPacket *packet = enet_packet_create(refused, sizeof(refused), 0);
    packet->freeCallback = notedestroyed;
    // Takes over the packet, so the test does not destroy it itself.
    receiveclientpacket(peer, 1, packet);
    EXPECT_TRUE(destroyedunread);
}

TEST_F(slotfixture, noremoteclientgetsanumberbots)
{
    // every number below 128 taken, then one more peer connects
    for(int i = 0; i < MAXCLIENTSLOTS; i++)
        newclientslot(SLOT_LOCAL);
    // Plain connect is used because this peer never gets a slot to wait for; it is turned away
    // with the reason for a full server.
    testclient *late = server.connect();
    ASSERT_TRUE(server.pumpuntil([&] { return late->disconnected; }));
    EXPECT_EQ(late->disconnectdata, uint32_t(DISC_MAXCLIENTS));
    EXPECT_EQ(clientslotcount(), MAXCLIENTSLOTS);
    EXPECT_EQ(remoteslotcount, 0);

    // a released number is given out again
    freeclientslot(clientslotat(77));
    testclient *next = server.connectandwait();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(server.slotof(next), 77);
    // These slots were taken with newclientslot alone and never joined as local clients, so they
    // are freed directly. TearDown then finds none on which it would call leavelocalclient.
    for(int i = 0; i < MAXCLIENTSLOTS; i++)
        if(clientslotat(i)->kind == SLOT_LOCAL)
            freeclientslot(clientslotat(i));
}

TEST(slottexts, reasonsportsandchannels)
{
    // The index is the reason's number. Reason 0 has no text, and numbers outside the table give
    // null as well.
    const char *texts[] = {nullptr, "end of packet", "server is in local mode", "kicked/banned", "message error",
                           "ip is banned", "server is in private mode", "server FULL", "connection timed out",
                           "overflow", "invalid password"};
    for(int reason = 0; reason <= 10; reason++)
    {
        if(texts[reason])
            EXPECT_STREQ(reasontext(reason), texts[reason]);
        else
            EXPECT_EQ(reasontext(reason), nullptr);
    }
    EXPECT_EQ(reasontext(11), nullptr);
    EXPECT_EQ(reasontext(-1), nullptr);
    EXPECT_EQ(channelcount(), 3);
    EXPECT_EQ(defaultserverport(28786), 28785);
    EXPECT_EQ(defaultserverport(-1), 28785);
    // No host is open in this test, which uses no fixture, and -1 stands for that.
    EXPECT_EQ(hostmtu(), -1);
}
