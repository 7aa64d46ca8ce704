// The server program under floods from one player or one address: half-open connects, votes, reconnects, and what its log keeps of them.
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "tests/support/freeports.h"
#include "tests/support/loopbackhost.h"
#include "tests/support/programpeer.h"
#include "tests/support/serverprogramparts.h"
#include "tests/support/serverrun.h"

namespace
{

const char *const started = "dedicated server started, waiting for clients...\n";

struct floodlimits : testing::Test
{
    serverrun server;
    int port = -1;

    void SetUp() override { ASSERT_EQ(enet_initialize(), 0); }
    void TearDown() override
    {
        server.stop();
        enet_deinitialize();
    }

    void startserver(const std::string &config = "")
    {
        port = freeportpair();
        ASSERT_GT(port, 0);
        server.writeconfig("publicserver 0\n" + config);
        ASSERT_TRUE(server.start({"-q" + server.file("home"), "-i127.0.0.1", "-j" + std::to_string(port), "-m"}));
        ASSERT_TRUE(server.waitfor(started)) << server.out() << server.err();
    }
};

// Hand-made ENet connect datagrams from one UDP socket on 127.0.0.1, a new
// connect id each, whose answers are never acknowledged: every one the
// server takes holds a half-open peer until it gives up on it.
struct connectflood
{
    int sock = -1;
    uint32_t nextid = 1;
    int sent = 0;
    sockaddr_in to = {};

    explicit connectflood(int port)
    {
        sock = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in own = {};
        own.sin_family = AF_INET;
        own.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if(sock >= 0 && bind(sock, (const sockaddr *)&own, sizeof(own)) < 0)
        {
            close(sock);
            sock = -1;
        }
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(uint16_t(port));
    }
    ~connectflood()
    {
        if(sock >= 0)
            close(sock);
    }

    void send(int count)
    {
        for(int i = 0; i < count; i++)
        {
            struct
            {
                ENetProtocolHeader header;
                ENetProtocolConnect connect;
            } __attribute__((packed)) d = {};
            static_assert(sizeof(d) == 52, "a connect datagram with its sent time");
            d.header.peerID = ENET_HOST_TO_NET_16(ENET_PROTOCOL_MAXIMUM_PEER_ID | ENET_PROTOCOL_HEADER_FLAG_SENT_TIME);
            d.header.sentTime = ENET_HOST_TO_NET_16(uint16_t(sent));
            d.connect.header.command = ENET_PROTOCOL_COMMAND_CONNECT | ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE;
            d.connect.header.channelID = 0xFF;
            d.connect.header.reliableSequenceNumber = ENET_HOST_TO_NET_16(1);
            d.connect.outgoingPeerID = ENET_HOST_TO_NET_16(0);
            d.connect.incomingSessionID = 0xFF;
            d.connect.outgoingSessionID = 0xFF;
            d.connect.mtu = ENET_HOST_TO_NET_32(1392);
            d.connect.windowSize = ENET_HOST_TO_NET_32(ENET_PROTOCOL_MAXIMUM_WINDOW_SIZE);
            d.connect.channelCount = ENET_HOST_TO_NET_32(3);
            d.connect.packetThrottleInterval = ENET_HOST_TO_NET_32(ENET_PEER_PACKET_THROTTLE_INTERVAL);
            d.connect.packetThrottleAcceleration = ENET_HOST_TO_NET_32(ENET_PEER_PACKET_THROTTLE_ACCELERATION);
            d.connect.packetThrottleDeceleration = ENET_HOST_TO_NET_32(ENET_PEER_PACKET_THROTTLE_DECELERATION);
            d.connect.connectID = nextid++;
            if(sendto(sock, &d, sizeof(d), 0, (const sockaddr *)&to, sizeof(to)) == ssize_t(sizeof(d)))
                sent++;
        }
    }
};

// Joins by name from the loopback address as programpeer::join does, calling
// each between its rounds of service; false when the server did not welcome
// it within the rounds (25 ms each at most).
bool joinwhile(programpeer &p, int port, const char *name, const char *from, int rounds, const std::function<void()> &each)
{
    p.peer = connectloopback(p.host, port, from);
    if(!p.peer)
        return false;
    enet_peer_timeout(p.peer, 0, 60000, 120000);
    bool asked = false;
    return p.waituntil(
        [&] {
            each();
            if(!asked && p.hascode(msg_serverinfo))
            {
                p.send(1, wire().i(msg_connect).s(name).i(1).s("").s("").s("").bytes);
                asked = true;
            }
            return p.hascode(msg_joined);
        },
        rounds);
}

} // namespace

TEST_F(floodlimits, ahalfopenfloodfromoneaddressleavesroomforplayersfromanother)
{
    startserver();
    if(HasFatalFailure())
        return;
    connectflood flood(port);
    ASSERT_GE(flood.sock, 0);
    // far more than the whole peer table, before anyone else comes
    flood.send(400);
    // the flood goes on, 20 connects a round, while the player joins; it
    // ends (a bound for a run that went wrong) after 2000 rounds, some
    // minute of it
    programpeer during;
    EXPECT_TRUE(joinwhile(during, port, "during", "127.0.0.2", 2000, [&] { flood.send(20); })) << server.out();
    EXPECT_GT(flood.sent, 400);
    // and once it stopped, with its half-open peers still held, the next one
    programpeer after;
    EXPECT_TRUE(after.join(port, "after", "127.0.0.2")) << server.out();
    EXPECT_FALSE(during.dropped);
    EXPECT_TRUE(server.running());
    // a half-open peer never reached the game, so nothing of it is logged
    EXPECT_EQ(server.out().find("client connected (127.0.0.1)"), std::string::npos) << server.out();
}

namespace
{

// The bytes of a server text up to the end of its start, without the
// terminator: they begin each line that starts so.
std::vector<uint8_t> textstart(const std::string &start)
{
    std::vector<uint8_t> bytes = wire().i(msg_servertext).s(start.c_str()).bytes;
    bytes.pop_back();
    return bytes;
}

std::vector<uint8_t> servertext(const std::string &text)
{
    return wire().i(msg_servertext).s(text.c_str()).bytes;
}

// How often the bytes stand in the packets the peer received.
int occurrences(const programpeer &p, const std::vector<uint8_t> &bytes)
{
    int n = 0;
    for(const programpacket &packet : p.received)
        for(auto at = std::search(packet.bytes.begin(), packet.bytes.end(), bytes.begin(), bytes.end());
            at != packet.bytes.end(); at = std::search(at + 1, packet.bytes.end(), bytes.begin(), bytes.end()))
            n++;
    return n;
}

size_t receivedbytes(const programpeer &p, int channel)
{
    size_t n = 0;
    for(const programpacket &packet : p.received)
        if(packet.channel == channel)
            n += packet.bytes.size();
    return n;
}

// Services the peer for one round (25 ms at most) without waiting for anything.
void serviceonce(programpeer &p)
{
    p.waituntil([] { return false; }, 1);
}

// Until the server acknowledged everything the peer sent.
bool acknowledged(programpeer &p)
{
    return p.waituntil([&p] { return enet_list_empty(&p.peer->sentReliableCommands) && enet_list_empty(&p.peer->outgoingCommands); });
}

} // namespace

TEST_F(floodlimits, votesrepeatedorfloodedreachtheotherplayeronceasecondandstillcount)
{
    startserver();
    if(HasFatalFailure())
        return;
    programpeer flooder, watcher;
    ASSERT_TRUE(flooder.join(port, "flooder"));
    ASSERT_TRUE(watcher.join(port, "watcher"));
    watcher.received.clear();

    // one packet: the same vote twenty times, then another one at once
    wire same;
    for(int i = 0; i < 20; i++)
        same.i(msg_mapvote).s("same").i(0);
    same.i(msg_mapvote).s("other").i(0);
    flooder.send(1, same.bytes);
    const std::vector<uint8_t> notice = servertext("your vote is counted; the others see at most one vote of yours a second");
    ASSERT_TRUE(flooder.waituntil([&] { return flooder.holds(1, notice); })) << server.out();
    // the held vote still counts: the watcher's vote for it makes a majority
    watcher.send(1, wire().i(msg_mapvote).s("other").i(0).bytes);
    ASSERT_TRUE(watcher.waitforcode(msg_mapchange)) << server.out();
    EXPECT_EQ(occurrences(watcher, servertext("flooder suggests ffa on map same (select map to vote)")), 1);
    EXPECT_EQ(occurrences(watcher, textstart("flooder suggests ffa on map other")), 0);
    EXPECT_TRUE(watcher.holds(1, servertext("vote passed by majority")));
    EXPECT_TRUE(watcher.holds(1, wire().i(msg_mapchange).s("other").i(0).bytes));
    EXPECT_TRUE(server.waitfor("map change: ffa on map other (vote passed by majority)\n")) << server.out();

    // a flood of changing votes and a chat line in every packet, paced by
    // the server's acknowledgements so the message gate lets it all in
    watcher.received.clear();
    flooder.received.clear();
    size_t sent = 0;
    const auto begin = std::chrono::steady_clock::now();
    for(int packet = 0; packet < 60; packet++)
    {
        wire w;
        for(int i = 0; i < 20; i++)
            w.i(msg_mapvote).s(i % 2 ? "east" : "west").i(0);
        w.i(msg_say).s("hi");
        flooder.send(1, w.bytes);
        sent += w.bytes.size();
        ASSERT_TRUE(acknowledged(flooder)) << server.out();
        serviceonce(watcher);
    }
    const std::vector<uint8_t> last = wire().i(msg_say).s("done").bytes;
    flooder.send(1, last);
    sent += last.size();
    ASSERT_TRUE(watcher.waituntil([&] { return watcher.holds(1, last); })) << server.out();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // the server's second is no shorter than the test's
    const int lines = occurrences(watcher, textstart("flooder suggests"));
    EXPECT_GE(lines, 1);
    EXPECT_LE(lines, int(seconds) + 1) << seconds << " s";
    EXPECT_EQ(occurrences(watcher, wire().i(msg_say).s("hi").bytes), 60);
    // everything the watcher got on the game channel, whoever caused it
    EXPECT_LE(receivedbytes(watcher, 1), 2 * sent) << sent << " sent";
    EXPECT_FALSE(flooder.dropped);
    EXPECT_FALSE(watcher.dropped);
}

TEST_F(floodlimits, reconnectsfromoneaddresswritesomelinesaminuteandsumuptherest)
{
    startserver();
    if(HasFatalFailure())
        return;
    // half leave by themselves, half are dropped for a message no client sends
    const int rounds = 16;
    for(int i = 0; i < rounds; i++)
    {
        programpeer p;
        ASSERT_TRUE(p.join(port, "again")) << i;
        if(i % 2)
        {
            p.send(1, wire().i(111).bytes);
            EXPECT_FALSE(p.waituntil([] { return false; })) << i;
            EXPECT_TRUE(p.dropped) << i;
        }
    }
    programpeer other;
    ASSERT_TRUE(other.join(port, "other", "127.0.0.2"));

    // the written lines of a kind and the counts of its summing-up lines add
    // up to every line it had; the summing up comes when the minute of the
    // first line ends (a minute is no shorter for the server than here)
    struct kind
    {
        std::string line, name;
        int count;
    };
    const std::vector<kind> kinds = {
        {"client connected (127.0.0.1)\n", "client connected", rounds},
        {"disconnected client (127.0.0.1)\n", "disconnected client", rounds / 2},
        {"client (127.0.0.1) disconnected because: message error\n", "disconnected because: message error", rounds / 2},
    };
    auto countof = [](const std::string &log, const std::string &text) {
        int n = 0;
        for(size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            n++;
        return n;
    };
    auto summed = [](const std::string &log, const std::string &name) {
        const std::string head = "client (127.0.0.1): ", tail = " more lines of \"" + name + "\" in the last minute were not logged\n";
        int n = 0;
        for(size_t at = log.find(tail); at != std::string::npos; at = log.find(tail, at + 1))
        {
            const size_t linestart = log.rfind('\n', at) + 1;
            if(log.compare(linestart, head.size(), head) == 0)
                n += atoi(log.c_str() + linestart + head.size());
        }
        return n;
    };
    auto complete = [&](const std::string &log) {
        for(const kind &k : kinds)
            if(countof(log, k.line) + summed(log, k.name) != k.count)
                return false;
        return true;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while(!complete(server.out()) && std::chrono::steady_clock::now() < until && server.running())
    {
        serviceonce(other);
    }
    const std::string log = server.out();
    EXPECT_TRUE(complete(log)) << log;
    for(const kind &k : kinds)
    {
        EXPECT_GT(summed(log, k.name), 0) << k.name << "\n" << log;
        EXPECT_LT(countof(log, k.line), k.count) << k.name;
    }
    // another address has lines of its own
    EXPECT_EQ(countof(log, "client connected (127.0.0.2)\n"), 1) << log;
}

TEST_F(floodlimits, chatfromplayerswhosenamesclashlogsplaintext)
{
    startserver();
    if(HasFatalFailure())
        return;
    programpeer first, second;
    ASSERT_TRUE(first.join(port, "bob"));
    ASSERT_TRUE(second.join(port, "bob"));
    second.send(1, wire().i(msg_say).s("\f3red words").bytes);
    ASSERT_TRUE(server.waitfor("red words\n")) << server.out();
    const std::string log = server.out();
    EXPECT_NE(log.find("bob (" + std::to_string(second.number) + "): red words\n"), std::string::npos) << log;
    EXPECT_EQ(log.find('\f'), std::string::npos) << log;
}
