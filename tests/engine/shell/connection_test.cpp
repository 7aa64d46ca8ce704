// Tests of the client's connection to a game server, against real ENet peers in a child process.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "base/wirecode.h"
#include "engine/core/clock.h"
#include "engine/hosting/clientslots.h"
#include "engine/script/assign.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/shell/shell.h"
#include "engine/ui/menus.h"
#include "game/clientnet.h"
#include "tests/support/childlife.h"
#include "tests/support/consolecapture.h"
#include "tests/support/scriptrun.h"

// Runs the client's connection code through its script commands and checks the console lines,
// globals and peers that result. The server side is a forked child with its own ENet host, steered
// by order lines on one pipe and observed through report lines on another. pumpuntil is the engine
// of the tests: it services the client, collects the reports and repeats until a condition holds.
// The client's waits are measured on realmillis, which the tests set by hand, while ENet runs on
// real time. Hooks on the parser and on the local server record the packets that arrive there.
extern char *connectname;
extern int32_t connectport;

namespace
{

// ---- a game server stand-in in a child process -----------------------------------------
// The child runs an ENet host on 127.0.0.1 at a port of the system's choice
// and takes one-line orders on a pipe: "send CHANNEL BYTES" (hex), "kick
// REASON", "forget 0" (drops the client's peer without a word, as a server
// does once it has a disconnection request). It reports "connect", "receive
// CHANNEL BYTES", "disconnect" and "forgot" on another pipe. Closing the
// order pipe ends it.

std::string tohex(const uint8_t *bytes, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for(size_t i = 0; i < n; i++)
    {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// Takes the digits in pairs, so "0102037f" gives four bytes. An odd digit at the end is dropped,
// and empty text gives no bytes.
std::vector<uint8_t> fromhex(const std::string &text)
{
    std::vector<uint8_t> bytes;
    for(size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(uint8_t(strtol(text.substr(i, 2).c_str(), nullptr, 16)));
    return bytes;
}

// A pipe may take just part of the text, so the loop goes on from what was written and retries
// after a signal. Another error drops the rest without notice; the caller then finds out through a
// report that does not come.
void writeline(int fd, const std::string &line)
{
    const std::string text = line + "\n";
    size_t done = 0;
    while(done < text.size())
    {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if(n < 0 && errno == EINTR)
            continue;
        if(n <= 0)
            return;
        done += size_t(n);
    }
}

// Splits complete lines off a buffer of bytes read so far.
void takelines(std::string &pending, std::vector<std::string> &lines)
{
    size_t end = 0;
    while((end = pending.find('\n')) != std::string::npos)
    {
        lines.push_back(pending.substr(0, end));
        // Takes the newline away with the line. A piece without one stays in pending until later
        // reads complete it.
        pending.erase(0, end + 1);
    }
}

// Reads what is there without blocking; false at end of file.
bool readavailable(int fd, std::string &pending)
{
    char chunk[4096];
    for(;;)
    {
        // The descriptor must be non-blocking, otherwise this read would wait once the pipe is
        // empty instead of ending the loop.
        ssize_t n = read(fd, chunk, sizeof(chunk));
        if(n > 0)
        {
            pending.append(chunk, size_t(n));
            continue;
        }
        if(n == 0)
            return false;
        // An empty pipe or an interrupted read means the other side may still write. Any other
        // error is treated like the end of the file.
        return errno == EAGAIN || errno == EINTR;
    }
}

// The child's main loop alternates between network events and orders and leaves through _exit, so
// neither the parent's remaining tests nor its exit handlers run in the child.
[[noreturn]] void runserverchild(int orders, int reports)
{
    ENetAddress address = {0, 0};
    enet_address_set_host_ip(&address, "127.0.0.1");
    // Port 0 in the address lets the system pick a free one. The host takes up to four peers and
    // has three channels, numbered 0 to 2.
    ENetHost *host = enet_host_create(&address, 4, 3, 0, 0);
    if(!host)
    {
        writeline(reports, "port 0");
        _exit(1);
    }
    // This has to be the first report, because the parent's constructor blocks until it has read
    // one line and takes the port from it.
    writeline(reports, "port " + std::to_string(host->address.port));
    fcntl(orders, F_SETFL, O_NONBLOCK);
    ENetPeer *client = nullptr;
    std::string pending;
    for(;;)
    {
        ENetEvent event;
        // The wait of up to 2 ms paces the loop: it keeps the child from spinning while orders are
        // still picked up quickly.
        while(enet_host_service(host, &event, 2) > 0)
        {
            switch(event.type)
            {
            case ENET_EVENT_TYPE_CONNECT:
                client = event.peer;
                writeline(reports, "connect");
                break;
            case ENET_EVENT_TYPE_RECEIVE:
                writeline(reports, "receive " + std::to_string(event.channelID) + " " + tohex(event.packet->data, event.packet->dataLength));
                enet_packet_destroy(event.packet);
                break;
            case ENET_EVENT_TYPE_DISCONNECT:
                // A peer other than the current client may end late, and that must not clear the
                // newer connection.
                if(event.peer == client)
                    client = nullptr;
                writeline(reports, "disconnect");
                break;
            default:
                break;
            }
        }
        // The result is kept until the lines have been carried out, so orders written just before
        // the pipe was closed are still obeyed.
        bool open = readavailable(orders, pending);
        std::vector<std::string> lines;
        takelines(pending, lines);
        for(const std::string &line : lines)
        {
            char word[16] = "";
            int number = 0;
            char bytes[1024] = "";
            // An order needs a word and a number, which is why "forget 0" carries a number it does
            // not use. Orders that arrive before a client has connected are dropped, so a test
            // must wait for the "connect" report first.
            if(sscanf(line.c_str(), "%15s %d %1023s", word, &number, bytes) < 2 || !client)
                continue;
            if(!strcmp(word, "send"))
            {
                std::vector<uint8_t> data = fromhex(bytes);
                // ENet copies the bytes here, as the flags do not ask it to use the caller's
                // memory, so the vector may go out of scope afterwards.
                ENetPacket *packet = enet_packet_create(data.data(), data.size(), ENET_PACKET_FLAG_RELIABLE);
                enet_peer_send(client, uint8_t(number), packet);
            }
            else if(!strcmp(word, "kick"))
                enet_peer_disconnect(client, uint32_t(number));
            else if(!strcmp(word, "forget"))
            {
                // A reset sends nothing to the other side and raises no disconnect event here, so
                // the pointer has to be cleared and the report written by hand.
                enet_peer_reset(client);
                client = nullptr;
                writeline(reports, "forgot");
            }
            // Sends the queued packet or disconnection now instead of at the next service call.
            enet_host_flush(host);
        }
        if(!open)
        {
            enet_host_destroy(host);
            _exit(0);
        }
    }
}

// Owns the child process and the parent's ends of the two pipes. After construction, port is the
// child's port, or 0 when something failed, which the tests check before going on. Reports pile up
// in a list and are not consumed by looking at them.
class fakeserver
{
public:
    int port = 0;
    std::vector<std::string> reports;

    fakeserver()
    {
        int orderpipe[2], reportpipe[2];
        if(pipe(orderpipe) || pipe(reportpipe))
            return;
        // Taken before the fork, since getpid in the child would give the child's own number.
        const pid_t parent = getpid();
        child = fork();
        if(child == 0)
        {
            diewithparent(parent);
            // The child must give up its copy of the order pipe's write end. While it held one,
            // closing the parent's end would not give it an end of file, and it would run on.
            close(orderpipe[1]);
            close(reportpipe[0]);
            runserverchild(orderpipe[0], reportpipe[1]);
        }
        close(orderpipe[0]);
        // With the parent's write end closed, the child's death ends the read below instead of
        // leaving it waiting for good.
        close(reportpipe[1]);
        // Both descriptors are stored before the fork's result is checked, so the destructor
        // closes them even when no child was made.
        orders = orderpipe[1];
        input = reportpipe[0];
        if(child < 0)
            return;
        // the child's first line is its port
        std::string first;
        char c = 0;
        // Reads one byte at a time and blocks, so nothing after the newline is swallowed from
        // later reports.
        while(read(input, &c, 1) == 1 && c != '\n')
            first += c;
        // If the child died without a word, nothing matches and port keeps its 0.
        sscanf(first.c_str(), "port %d", &port);
        // Switched after the port line has arrived, because that read relied on blocking while
        // collect must not wait.
        fcntl(input, F_SETFL, O_NONBLOCK);
    }
    ~fakeserver()
    {
        // Closing the order pipe has to come before the wait, as it is the child's signal to end;
        // the other way round both processes would wait for each other.
        if(orders >= 0)
            close(orders);
        if(child > 0)
        {
            int status = 0;
            // the child ends when its order pipe closes; wait for it
            waitpid(child, &status, 0);
        }
        if(input >= 0)
            close(input);
    }
    // A copy would close the same descriptors and wait for the same child twice.
    fakeserver(const fakeserver &) = delete;
    fakeserver &operator=(const fakeserver &) = delete;

    void order(const std::string &line) { writeline(orders, line); }
    // Moves finished lines to reports. Half a line stays in pending for the next call.
    void collect()
    {
        readavailable(input, pending);
        takelines(pending, reports);
    }
    // Looks for the whole line among all reports since the last clear, so an old "connect" still
    // matches. Tests that repeat an exchange clear the list or count the matches.
    bool reported(const std::string &line) const
    {
        for(const std::string &r : reports)
            if(r == line)
                return true;
        return false;
    }

private:
    pid_t child = -1;
    int orders = -1;
    int input = -1;
    std::string pending;
};

// ---- client-side helpers ------------------------------------------------------------------

// Console lines oldest first.
std::vector<std::string> consoletexts()
{
    std::vector<std::string> lines;
    // Index 0 is the newest line, so walking down from the last index gives the order in which
    // they were printed.
    for(int i = consolelines.count - 1; i >= 0; i--)
        lines.push_back(consolelines[i].text);
    return lines;
}

// What the game's parser was given.
struct parsedpacket
{
    int channel;
    std::vector<uint8_t> bytes;
    // Values from before any read: len is the read position, expected to be 0, and maxlen is the
    // size of the view. overreadafter is filled in once the watcher has read past the end.
    int32_t len, maxlen, growth;
    bool overreadafter;
};
std::vector<parsedpacket> parsed;
// When set, the watcher drops the connection from inside the parser call, to test that the
// receiving code survives it.
bool dropinparser = false;

// Stands in the parser's place during the tests. It copies the view first, then makes maxlen + 1
// reads, so a view of four bytes gets five and must report an overread.
void watchparser(int channel, packetbuffer &p)
{
    parsedpacket seen = {channel, std::vector<uint8_t>(p.buf, p.buf + p.maxlen), p.len, p.maxlen, p.growth, false};
    // reading past the end must stay inside the view
    for(int i = 0; i <= p.maxlen; i++)
        decint(p);
    seen.overreadafter = p.overread();
    // Recorded before the optional drop below, so the entry is there even when that call takes the
    // connection down.
    parsed.push_back(seen);
    if(dropinparser)
        illegalmessage("test", true);
}

int localpackets = 0;
int localchannel = -1;
// Kept for comparing addresses; the tests do not look inside it, so it need not point to a live
// packet later.
const ENetPacket *localpacket = nullptr;

void watchlocal(int channel, const ENetPacket *packet)
{
    localpackets++;
    localchannel = channel;
    localpacket = packet;
}

// Runs a command and reads its result as a number. Text without a number gives 0, so an expected 0
// does not tell an empty result from a real zero.
int scriptint(const char *text)
{
    return atoi(runscripttext(text).text.c_str());
}

// The UDP port the client host sends from.
int clienthostport()
{
    sockaddr_in address = {};
    socklen_t size = sizeof(address);
    // The system chose this port, so it has to be asked for. The result is 0 without a host or
    // when the query fails, which the stranger test rejects.
    if(!clienthost || getsockname(clienthost->socket, (sockaddr *)&address, &size))
        return 0;
    return ntohs(address.sin_port);
}

// Starts each test offline, with an empty console, no stored server and the recording hooks in
// place, and takes down whatever connection the test left. The final check that clienthost is null
// catches a teardown that leaves the host behind.
class Connection : public testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_EQ(enet_initialize(), 0); }

    void SetUp() override
    {
        // The clock must not start at 0: a time of 0 in disconnectmillis means that no
        // disconnection was asked, and some tests copy realmillis into it.
        realmillis = 1000;
        // Clears the stored server, so reconnect cannot pick up one that an earlier test left.
        setsvarbyname("connectname", "", false);
        setivarbyname("connectport", 0, false, false);
        parsed.clear();
        dropinparser = false;
        readpacketwatch = watchparser;
        localpacketwatch = watchlocal;
        localpackets = 0;
        localchannel = -1;
        localpacket = nullptr;
        // Starts at 0 so that a test can see the end of a connection set it to 1.
        mainmenu = 0;
        clearconsole();
    }
    void TearDown() override
    {
        // A pending attempt, a server connection and a local client can exist side by side, so all
        // three are ended, while the hooks are still set.
        cancelconnect();
        dropconnection(false, false);
        removelocalclient(false);
        readpacketwatch = nullptr;
        localpacketwatch = nullptr;
        EXPECT_EQ(clienthost, nullptr);
    }

    // Services the client (and the servers and extra hosts) until done says
    // so; false after 10 s of real time, which only a broken exchange takes.
    static bool pumpuntil(const std::function<bool()> &done, std::vector<fakeserver *> servers, ENetHost *extra = nullptr)
    {
        for(int i = 0; i < 10000; i++)
        {
            serviceclient();
            if(extra)
            {
                // The extra host lives in this process and makes no progress by itself; its
                // handshakes need these calls. Received packets belong to the receiver and are
                // destroyed here.
                ENetEvent event;
                while(enet_host_service(extra, &event, 0) > 0)
                    if(event.type == ENET_EVENT_TYPE_RECEIVE)
                        enet_packet_destroy(event.packet);
            }
            for(fakeserver *s : servers)
                s->collect();
            // Checked after servicing and collecting, so at least one round takes place even if
            // the condition held before the call.
            if(done())
                return true;
            usleep(1000);
        }
        return false;
    }

    // Waits for both ends: the client must have its serverpeer, and the server must have reported
    // the connection, since it ignores orders until it knows its client.
    static bool connectto(fakeserver &server)
    {
        const std::string command = "connect 127.0.0.1 " + std::to_string(server.port);
        runscripttext(command.c_str());
        return pumpuntil([&] { return serverpeer && server.reported("connect"); }, {&server});
    }
};

// ---- connecting, queries and the end of a connection ----------------------------------------------

TEST_F(Connection, ConnectsQueriesAndDisconnectsGracefully)
{
    fakeserver server;
    ASSERT_GT(server.port, 0);
    // With no server the port reads as -1 and the address as empty text.
    EXPECT_EQ(scriptint("connectedport"), -1);
    EXPECT_EQ(runscripttext("connectedip").text, "");

    runscripttext(("connect 127.0.0.1 " + std::to_string(server.port) + " secret").c_str());
    EXPECT_EQ(lastconsoleline(), "attempting to connect to 127.0.0.1:" + std::to_string(server.port));
    EXPECT_NE(pendingpeer, nullptr);
    EXPECT_STREQ(clientnet.connectpass, "secret");
    // With the argument 1 a pending attempt counts as connected; without it the client is not
    // connected until the server has answered.
    EXPECT_EQ(scriptint("isconnected 1"), 1);
    EXPECT_EQ(scriptint("isconnected"), 0);
    ASSERT_TRUE(pumpuntil([&] { return serverpeer && server.reported("connect"); }, {&server}));

    EXPECT_TRUE(consolehas("connected to server"));
    EXPECT_EQ(pendingpeer, nullptr);
    EXPECT_TRUE(clientnet.connected);
    EXPECT_TRUE(clientnet.remote);
    EXPECT_EQ(scriptint("isconnected"), 1);
    EXPECT_EQ(scriptint("isconnected 0 0"), 1);
    EXPECT_EQ(runscripttext("connectedip").text, "127.0.0.1");
    EXPECT_EQ(scriptint("connectedport"), server.port);
    EXPECT_STREQ(connectname, "127.0.0.1");
    EXPECT_EQ(connectport, server.port);
    // kept in the configuration, so reconnect works in a later run
    EXPECT_TRUE(findident("connectname")->flags & IDF_PERSIST);
    EXPECT_TRUE(findident("connectport")->flags & IDF_PERSIST);
    EXPECT_TRUE(inmultiplayer(false));
    // The argument true asks for the console message as well; the call with false just above
    // answers silently.
    EXPECT_TRUE(inmultiplayer(true));
    EXPECT_EQ(lastconsoleline(), "operation not available in multiplayer");
    EXPECT_EQ(consolelines[0].type, CON_ERROR);

    // throttle and rate apply to the live connection
    EXPECT_EQ(serverpeer->packetThrottleInterval, 5000u);
    runscripttext("throttle_interval 7; throttle_accel 3; throttle_decel 4; rate 10");
    // The interval is given in seconds and stored in milliseconds, so 7 becomes 7000. The rate is
    // in units of 1024 bytes, so 10 becomes 10240 in both directions.
    EXPECT_EQ(serverpeer->packetThrottleInterval, 7000u);
    EXPECT_EQ(serverpeer->packetThrottleAcceleration, 3u);
    EXPECT_EQ(serverpeer->packetThrottleDeceleration, 4u);
    EXPECT_EQ(clienthost->incomingBandwidth, 10240u);
    EXPECT_EQ(clienthost->outgoingBandwidth, 10240u);
    // Puts the settings back, as they are script variables that would outlive this connection and
    // reach later tests.
    runscripttext("throttle_interval 5; throttle_accel 2; throttle_decel 2; rate 0");

    clearconsole();
    runscripttext("disconnect");
    EXPECT_EQ(lastconsoleline(), "attempting to disconnect...");
    // The request has been noted but the connection still stands; it ends when the server's answer
    // arrives during the pump below.
    EXPECT_NE(disconnectmillis, 0);
    ASSERT_TRUE(pumpuntil([&] { return !serverpeer && server.reported("disconnect"); }, {&server}));
    EXPECT_EQ(consoletexts(), (std::vector<std::string>{"attempting to disconnect...", "disconnected"}));
    EXPECT_EQ(clienthost, nullptr);
    EXPECT_EQ(disconnectmillis, 0);
    EXPECT_EQ(mainmenu, 1);
    EXPECT_FALSE(clientnet.connected);
    EXPECT_EQ(scriptint("isconnected"), 0);
    EXPECT_EQ(scriptint("connectedport"), -1);
    EXPECT_FALSE(inmultiplayer(false));

    // the stored name and port bring it back
    runscripttext("reconnect");
    ASSERT_TRUE(pumpuntil([&] { return serverpeer != nullptr; }, {&server}));
    EXPECT_EQ(scriptint("connectedport"), server.port);
}

// On a lossy link the server may take the disconnection request and forget
// the peer while its acknowledgement is lost: nothing answers the client's
// repeats, and the client ends the connection itself three seconds on.
TEST_F(Connection, AnUnacknowledgedDisconnectionEndsAfterThreeSeconds)
{
    fakeserver server;
    ASSERT_GT(server.port, 0);
    ASSERT_TRUE(connectto(server));
    server.order("forget 0");
    // Waits until the server has really dropped the peer. Otherwise it could still answer the
    // disconnection and the time limit would not be tested.
    ASSERT_TRUE(pumpuntil([&] { return server.reported("forgot"); }, {&server}));

    realmillis = 20000;
    clearconsole();
    runscripttext("disconnect");
    ASSERT_EQ(disconnectmillis, 20000);
    // Asked at 20000, the wait lasts 3000 ms: at 22999 the peer is still there and at 23000 it is
    // gone. The clock is moved by hand, so the test does not wait for real seconds.
    for(int32_t millis : {20000, 21000, 22999})
    {
        realmillis = millis;
        serviceclient();
        EXPECT_NE(serverpeer, nullptr) << millis;
        EXPECT_EQ(scriptint("isconnected"), 1) << millis;
    }
    realmillis = 23000;
    serviceclient();
    EXPECT_EQ(serverpeer, nullptr);
    EXPECT_EQ(clienthost, nullptr);
    EXPECT_EQ(disconnectmillis, 0);
    EXPECT_EQ(mainmenu, 1);
    EXPECT_FALSE(clientnet.connected);
    EXPECT_EQ(scriptint("isconnected"), 0);
    EXPECT_EQ(consoletexts(), (std::vector<std::string>{"attempting to disconnect...", "disconnected"}));

    // a new attempt made while waiting survives the end of the old connection
    ASSERT_TRUE(connectto(server));
    server.order("forget 0");
    // The first "forgot" is still in the list, so the second one is recognised by the count.
    ASSERT_TRUE(pumpuntil([&] { return std::count(server.reports.begin(), server.reports.end(), "forgot") == 2; }, {&server}));
    realmillis = 30000;
    runscripttext("disconnect");
    runscripttext(("connect 127.0.0.1 " + std::to_string(server.port)).c_str());
    ASSERT_NE(pendingpeer, nullptr);
    realmillis = 33000;
    // At 33000 the old connection reaches its limit while the new attempt is pending. The host
    // must remain, because the new peer lives in it.
    serviceclient();
    EXPECT_EQ(disconnectmillis, 0);
    EXPECT_NE(clienthost, nullptr);
    ASSERT_TRUE(pumpuntil([&] { return serverpeer != nullptr && !pendingpeer; }, {&server}));
}

// Checks the console text for the reasons a server can give. Numbers 1 to 10 have a text; 0, 11
// and the largest value give the bare line. When the user asked for the disconnection, those
// without a text print no error at all.
TEST_F(Connection, ServerDisconnectReasons)
{
    struct
    {
        uint32_t reason;
        bool requested;
        const char *line; // the error line, or null for none
    } cases[] = {
        {1, false, "\f3server network error, disconnecting (end of packet) ..."},
        {2, false, "\f3server network error, disconnecting (server is in local mode) ..."},
        {3, false, "\f3server network error, disconnecting (kicked/banned) ..."},
        {4, false, "\f3server network error, disconnecting (message error) ..."},
        {5, false, "\f3server network error, disconnecting (ip is banned) ..."},
        {6, false, "\f3server network error, disconnecting (server is in private mode) ..."},
        {7, false, "\f3server network error, disconnecting (server FULL) ..."},
        {8, false, "\f3server network error, disconnecting (connection timed out) ..."},
        {9, false, "\f3server network error, disconnecting (overflow) ..."},
        {10, false, "\f3server network error, disconnecting (invalid password) ..."},
        {0, false, "\f3server network error, disconnecting..."},
        {11, false, "\f3server network error, disconnecting..."},
        {0xFFFFFFFFu, false, "\f3server network error, disconnecting..."},
        // after a disconnection was asked, only a real reason is worth a line
        {11, true, nullptr},
        {0, true, nullptr},
        {3, true, "\f3server network error, disconnecting (kicked/banned) ..."},
    };
    fakeserver server;
    ASSERT_GT(server.port, 0);
    for(const auto &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "reason " << c.reason << (c.requested ? " requested" : ""));
        // One server takes all the rows in turn, so a "connect" or "disconnect" from the row
        // before must not satisfy this row's waits.
        server.reports.clear();
        ASSERT_TRUE(connectto(server));
        clearconsole();
        mainmenu = 0;
        // as if a disconnection had been asked and the server answered first
        if(c.requested)
            disconnectmillis = realmillis;
        // Orders carry a signed number, so a reason above INT32_MAX is written as -1, which the
        // child turns back into 0xFFFFFFFF.
        server.order("kick " + std::to_string(int64_t(c.reason) > INT32_MAX ? -1 : int(c.reason)));
        ASSERT_TRUE(pumpuntil([] { return !serverpeer; }, {&server}));
        std::vector<std::string> expected;
        if(c.line)
            expected.push_back(c.line);
        expected.push_back("disconnected");
        EXPECT_EQ(consoletexts(), expected);
        EXPECT_EQ(clienthost, nullptr);
        EXPECT_EQ(mainmenu, 1);
        // Lets the server see the end of this connection before the next row clears the reports,
        // so that a late line cannot land in that row.
        ASSERT_TRUE(pumpuntil([&] { return server.reported("disconnect"); }, {&server}));
    }
}

// ---- received packets --------------------------------------------------------------------------------

TEST_F(Connection, ReceivedPacketsReachTheParserAsBoundedViews)
{
    fakeserver server;
    ASSERT_GT(server.port, 0);
    ASSERT_TRUE(connectto(server));
    server.order("send 1 0102037f");
    server.order("send 2 ff");
    // Both packets have to arrive before the entries are looked at. They travel on different
    // channels, and the checks expect channel 1 first.
    ASSERT_TRUE(pumpuntil([] { return parsed.size() == 2; }, {&server}));
    EXPECT_EQ(parsed[0].channel, 1);
    EXPECT_EQ(parsed[0].bytes, (std::vector<uint8_t>{1, 2, 3, 0x7f}));
    EXPECT_EQ(parsed[0].len, 0);
    EXPECT_EQ(parsed[0].maxlen, 4);
    // A growth of zero or less marks the view as one that cannot be enlarged, as expected of
    // memory that belongs to a received packet.
    EXPECT_LE(parsed[0].growth, 0);
    EXPECT_TRUE(parsed[0].overreadafter);
    EXPECT_EQ(parsed[1].channel, 2);
    EXPECT_EQ(parsed[1].maxlen, 1);
    EXPECT_TRUE(parsed[1].overreadafter);

    // once a disconnection was asked, packets are dropped unread
    clearconsole();
    // Sets the mark by hand without sending a request, so the server stays connected and can still
    // send the packet that must be ignored.
    disconnectmillis = realmillis;
    server.order("send 1 05");
    // The console line proves that the packet came in; without this wait, the unchanged count
    // below could just mean it had not arrived yet.
    ASSERT_TRUE(pumpuntil([] { return consolehas("attempting to disconnect..."); }, {&server}));
    EXPECT_EQ(parsed.size(), 2u);
    disconnectmillis = 0;

    // a malformed message may drop the connection from inside the parser
    clearconsole();
    dropinparser = true;
    server.order("send 1 06");
    ASSERT_TRUE(pumpuntil([&] { return !serverpeer && server.reported("disconnect"); }, {&server}));
    EXPECT_EQ(consoletexts(), (std::vector<std::string>{"\f3illegal network message (test)", "disconnected"}));
    // The error was printed before "disconnected", so it is the second newest line, index 1.
    EXPECT_EQ(consolelines[1].type, CON_ERROR);
    EXPECT_EQ(clienthost, nullptr);
}

TEST_F(Connection, SentPacketsGoToTheServerOrTheLocalClient)
{
    // offline without a local client the packet goes nowhere and is freed
    ENetPacket *lost = enet_packet_create("x", 1, ENET_PACKET_FLAG_RELIABLE);
    // sendtoserver takes the packet over even when it has nowhere to send it, so the test does not
    // destroy it.
    sendtoserver(lost, 1);
    EXPECT_EQ(localpackets, 0);

    // offline with the local client it reaches the in-process server
    runscripttext("localconnect");
    ASSERT_TRUE(anylocalclient());
    ENetPacket *local = enet_packet_create("ab", 2, ENET_PACKET_FLAG_RELIABLE);
    sendtoserver(local, 2);
    EXPECT_EQ(localpackets, 1);
    EXPECT_EQ(localchannel, 2);
    EXPECT_EQ(localpacket, local);
    // The local client needs no network, so no ENet host may have been made for it.
    EXPECT_EQ(clienthost, nullptr);

    // connected, it goes over the network; the connection detached the local client
    fakeserver server;
    ASSERT_GT(server.port, 0);
    ASSERT_TRUE(connectto(server));
    EXPECT_FALSE(anylocalclient());
    sendtoserver(enet_packet_create("\x01\x02", 2, ENET_PACKET_FLAG_RELIABLE), 1);
    // a channel the connection does not have is refused, and the packet freed
    sendtoserver(enet_packet_create("\x03", 1, ENET_PACKET_FLAG_RELIABLE), 3);
    sendtoserver(enet_packet_create("\x04", 1, ENET_PACKET_FLAG_RELIABLE), 0);
    flushclienthost();
    // The refused packet was sent before the one on channel 0. Once the reports for channels 0 and
    // 1 are in, a packet let through on channel 3 would have had its chance to show.
    ASSERT_TRUE(pumpuntil([&] { return server.reported("receive 0 04") && server.reported("receive 1 0102"); }, {&server}));
    // rfind with position 0 matches at the start of the line alone, so a 3 among the data bytes
    // does not count.
    for(const std::string &r : server.reports)
        EXPECT_NE(r.rfind("receive 3", 0), 0u) << r;
    EXPECT_EQ(localpackets, 1);
}

TEST_F(Connection, LocalPacketsReachTheParserUnowned)
{
    uint8_t bytes[3] = {7, 8, 9};
    ENetPacket *packet = enet_packet_create(bytes, sizeof(bytes), 0);
    // Unlike sendtoserver, this call leaves the packet with the caller, who reads it afterwards
    // and destroys it.
    deliverlocalpacket(1, packet);
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0].channel, 1);
    EXPECT_EQ(parsed[0].maxlen, 3);
    EXPECT_EQ(parsed[0].bytes, (std::vector<uint8_t>{7, 8, 9}));
    EXPECT_TRUE(parsed[0].overreadafter);
    // still the caller's
    EXPECT_EQ(packet->dataLength, 3u);
    enet_packet_destroy(packet);
}

// ---- attempts that do not succeed ---------------------------------------------------------------------

// A UDP port on 127.0.0.1 that takes datagrams and never answers.
struct silentport
{
    ENetSocket socket = ENET_SOCKET_NULL;
    int port = 0;
    silentport()
    {
        socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
        ENetAddress address = {0, 0};
        enet_address_set_host_ip(&address, "127.0.0.1");
        // Binding to port 0 lets the system choose, and the address query then writes the chosen
        // port back. If any step fails, port stays 0 and the tests stop on it.
        if(socket != ENET_SOCKET_NULL && !enet_socket_bind(socket, &address) && !enet_socket_get_address(socket, &address))
            port = address.port;
    }
    ~silentport()
    {
        if(socket != ENET_SOCKET_NULL)
            enet_socket_destroy(socket);
    }
};

// The boundaries are multiples of 3000 ms on the clock, not spans from the start of the attempt.
// Started at 1000, the first one falls at 3000, after two seconds, and the fourth at 12000 ends
// the attempt.
TEST_F(Connection, AnUnansweredAttemptGivesUpAtTheFourthBoundary)
{
    silentport silent;
    ASSERT_GT(silent.port, 0);
    realmillis = 1000;
    runscripttext(("connect 127.0.0.1 " + std::to_string(silent.port) + " pw").c_str());
    ASSERT_NE(pendingpeer, nullptr);
    EXPECT_STREQ(clientnet.connectpass, "pw");
    clearconsole();
    const struct
    {
        int32_t millis;
        int attempts;
        // Integer division by 3000 explains the rows: 2999 gives 0, 3000 gives 1, 8000 still gives
        // 2, and 9001 gives 3 although 9000 itself was skipped. A line is printed when that number
        // changes.
        bool line;
    } steps[] = {{2999, 0, false}, {3000, 1, true}, {5999, 1, false}, {6000, 2, true}, {8000, 2, false}, {9001, 3, true}, {11999, 3, false}};
    for(const auto &s : steps)
    {
        SCOPED_TRACE(s.millis);
        realmillis = s.millis;
        clearconsole();
        serviceclient();
        EXPECT_EQ(connectattempts, s.attempts);
        EXPECT_EQ(consolehas("attempting to connect..."), s.line);
        EXPECT_NE(pendingpeer, nullptr);
    }
    clearconsole();
    realmillis = 12000;
    serviceclient();
    // The fourth boundary still prints its attempt line before the failure.
    EXPECT_EQ(consoletexts(), (std::vector<std::string>{"attempting to connect...", "\f3could not connect to server"}));
    EXPECT_EQ(pendingpeer, nullptr);
    EXPECT_EQ(clienthost, nullptr);
    EXPECT_EQ(scriptint("isconnected 1"), 0);
    // The password goes with the failed attempt, so it cannot be sent to a server tried later.
    EXPECT_STREQ(clientnet.connectpass, "");
}

TEST_F(Connection, AttemptCommandsAndTheirMessages)
{
    // port 0 is the default game port, stored for reconnect; a rate set
    // while offline takes effect when the host is made
    runscripttext("rate 5");
    runscripttext("connect 127.0.0.1 0");
    runscripttext("rate 0");
    EXPECT_EQ(lastconsoleline(), "attempting to connect to 127.0.0.1:28785");
    EXPECT_EQ(connectport, 28785);
    ASSERT_NE(pendingpeer, nullptr);
    EXPECT_EQ(pendingpeer->address.port, 28785);
    // 5 times 1024 gives 5120. The "rate 0" given while the attempt was pending has not altered
    // the host.
    EXPECT_EQ(clienthost->incomingBandwidth, 5120u);
    EXPECT_EQ(clienthost->outgoingBandwidth, 5120u);

    // aborting an attempt says so and nothing else
    clearconsole();
    runscripttext("disconnect");
    EXPECT_EQ(consoletexts(), std::vector<std::string>{"aborting connection attempt"});
    EXPECT_EQ(pendingpeer, nullptr);
    EXPECT_EQ(clienthost, nullptr);

    // a new attempt aborts the pending one first
    runscripttext("connect 127.0.0.1 0");
    clearconsole();
    runscripttext("lanconnect 4000");
    EXPECT_EQ(consoletexts(), (std::vector<std::string>{"aborting connection attempt", "attempting to connect over LAN"}));
    ASSERT_NE(pendingpeer, nullptr);
    EXPECT_EQ(pendingpeer->address.host, ENET_HOST_BROADCAST);
    EXPECT_EQ(pendingpeer->address.port, 4000);
    // A LAN attempt has no single server to return to, so the stored name and port are cleared.
    // The first refusal below builds on that.
    EXPECT_STREQ(connectname, "");
    EXPECT_EQ(connectport, 0);
    runscripttext("disconnect");

    struct
    {
        const char *script;
        const char *line;
        int type;
    } refusals[] = {
        {"reconnect", "no previous connection", CON_ERROR},
        {"disconnect", "not connected", CON_INFO},
        {"connect \"\" 5", "\f3could not resolve server ", CON_INFO},
        // a port ENet cannot hold is refused rather than cut to another
        {"connect 127.0.0.1 70000", "\f3invalid server port 70000", CON_ERROR},
    };
    for(const auto &r : refusals)
    {
        clearconsole();
        runscripttext(r.script);
        EXPECT_EQ(lastconsoleline(), r.line) << r.script;
        EXPECT_EQ(consolelines[0].type, r.type) << r.script;
        EXPECT_EQ(clienthost, nullptr) << r.script;
    }
    // the failed look-up still stored the name and port
    EXPECT_STREQ(connectname, "");
    // Still 5, so the refused port 70000 of the last row was not stored. An ENet port has 16 bits,
    // and cutting it would have given 70000 - 65536 = 4464.
    EXPECT_EQ(connectport, 5);
    setsvarbyname("connectname", "127.0.0.1", false);
    // A name without a port is not enough for reconnect.
    setivarbyname("connectport", 0, false, false);
    clearconsole();
    runscripttext("reconnect");
    EXPECT_EQ(lastconsoleline(), "no previous connection");
}

TEST_F(Connection, AnAttemptEnetGivesUpOnIsReported)
{
    silentport silent;
    ASSERT_GT(silent.port, 0);
    runscripttext(("connect 127.0.0.1 " + std::to_string(silent.port)).c_str());
    ASSERT_NE(pendingpeer, nullptr);
    // ENet's own time-out, made short, ends the attempt as a refusal would
    enet_peer_timeout(pendingpeer, 1, 50, 100);
    clearconsole();
    // realmillis stands still here, so no three-second boundary is crossed. The end can come from
    // ENet alone, and the console shows the failure without any attempt line.
    ASSERT_TRUE(pumpuntil([] { return !clienthost; }, {}));
    EXPECT_EQ(consoletexts(), std::vector<std::string>{"\f3could not connect to server"});
    EXPECT_EQ(pendingpeer, nullptr);
    EXPECT_EQ(serverpeer, nullptr);
}

// ---- the local connection -------------------------------------------------------------------------------

TEST_F(Connection, LocalClientCommands)
{
    EXPECT_EQ(scriptint("isconnected"), 0);
    runscripttext("localconnect");
    EXPECT_TRUE(anylocalclient());
    EXPECT_EQ(scriptint("isconnected"), 1);
    // The second argument 0 leaves the local client out, so just a real server would count, and
    // there is none.
    EXPECT_EQ(scriptint("isconnected 0 0"), 0);
    EXPECT_EQ(scriptint("isconnected 1 0"), 0);
    EXPECT_TRUE(clientconnected(false, true));
    EXPECT_FALSE(clientconnected(true, false));
    EXPECT_FALSE(inmultiplayer(false));

    clearconsole();
    // With the argument 0 the command does not touch the local client, and as no server is
    // connected it finds nothing to end.
    runscripttext("disconnect 0");
    EXPECT_EQ(lastconsoleline(), "not connected");
    EXPECT_TRUE(anylocalclient());

    // Set by hand so that the check after disconnect can show that removing the local client
    // clears it.
    clientnet.connected = true;
    mainmenu = 0;
    runscripttext("disconnect");
    EXPECT_FALSE(anylocalclient());
    EXPECT_FALSE(clientnet.connected);
    EXPECT_EQ(mainmenu, 1);

    runscripttext("localconnect");
    mainmenu = 0;
    runscripttext("localdisconnect");
    EXPECT_FALSE(anylocalclient());
    EXPECT_EQ(mainmenu, 1);
    // nothing attached: nothing happens
    mainmenu = 0;
    runscripttext("localdisconnect");
    EXPECT_EQ(mainmenu, 0);
}

// ---- two servers and strangers ----------------------------------------------------------------------------

TEST_F(Connection, ASecondServerReplacesTheFirstOnlyWhenItAccepts)
{
    // The second child inherits a copy of the first server's order pipe. As locals are destroyed
    // newest first, the second child is gone before the first one's pipe is closed, and the first
    // then sees its end of file.
    fakeserver first, second;
    ASSERT_GT(first.port, 0);
    ASSERT_GT(second.port, 0);
    ASSERT_TRUE(connectto(first));
    ENetPeer *old = serverpeer;
    runscripttext(("connect 127.0.0.1 " + std::to_string(second.port)).c_str());
    // Starting the new attempt leaves the old connection in use; the port query still answers for
    // the first server.
    EXPECT_EQ(serverpeer, old);
    EXPECT_NE(pendingpeer, nullptr);
    EXPECT_EQ(scriptint("connectedport"), first.port);

    clearconsole();
    mainmenu = 0;
    ASSERT_TRUE(pumpuntil([&] { return !pendingpeer && first.reported("disconnect"); }, {&first, &second}));
    // The old connection is ended first and the new one announced after it, so the state set for
    // the new server is not wiped by the end of the old one.
    EXPECT_EQ(consoletexts(), (std::vector<std::string>{"disconnected", "connected to server"}));
    EXPECT_EQ(scriptint("connectedport"), second.port);
    EXPECT_TRUE(clientnet.connected);
}

TEST_F(Connection, StrangersConnectingToTheClientHostAreTurnedAway)
{
    fakeserver server;
    ASSERT_GT(server.port, 0);
    ASSERT_TRUE(connectto(server));
    ENetPeer *real = serverpeer;

    // A plain ENet host without an address of its own, with room for one peer. It plays a third
    // party that connects to the client's port.
    ENetHost *stranger = enet_host_create(nullptr, 1, 3, 0, 0);
    ASSERT_NE(stranger, nullptr);
    ENetAddress target = {0, uint16_t(clienthostport())};
    ASSERT_GT(target.port, 0);
    enet_address_set_host_ip(&target, "127.0.0.1");
    ENetPeer *intruder = enet_host_connect(stranger, &target, 3, 0);
    ASSERT_NE(intruder, nullptr);
    clearconsole();
    // the client host completes the stranger's handshake, then drops it
    ASSERT_TRUE(pumpuntil([&] {
        // The host could vanish if the stranger did upset the connection. Returning here keeps the
        // loop below from using a null pointer, and the checks after the pump then fail.
        if(!clienthost)
            return true;
        for(size_t i = 0; i < clienthost->peerCount; i++)
        {
            ENetPeer *p = &clienthost->peers[i];
            if(p != serverpeer && p->state != ENET_PEER_STATE_DISCONNECTED)
                return false;
        }
        // The stranger must have completed its handshake by its own view, and by now no peer but
        // the server may be in use on the client's host. Before the handshake the second half
        // alone would already be true.
        return intruder->state == ENET_PEER_STATE_CONNECTED;
    }, {&server}, stranger));
    ASSERT_EQ(serverpeer, real);
    EXPECT_FALSE(consolehas("connected to server"));
    EXPECT_EQ(scriptint("connectedport"), server.port);

    // the real server is still heard
    server.order("send 1 2a");
    ASSERT_TRUE(pumpuntil([] { return parsed.size() == 1; }, {&server}, stranger));
    EXPECT_EQ(parsed[0].bytes, std::vector<uint8_t>{0x2a});

    // while an attempt is pending, a stranger is not taken for the server
    runscripttext("disconnect");
    ASSERT_TRUE(pumpuntil([] { return !clienthost; }, {&server}, stranger));
    silentport silent;
    runscripttext(("connect 127.0.0.1 " + std::to_string(silent.port)).c_str());
    ENetPeer *attempt = pendingpeer;
    ASSERT_NE(attempt, nullptr);
    // The stranger has a single peer slot, so the old connection must be dropped before it can
    // connect again.
    enet_peer_reset(intruder);
    // The client made a new host for this attempt, so its port has to be looked up again.
    target.port = uint16_t(clienthostport());
    intruder = enet_host_connect(stranger, &target, 3, 0);
    ASSERT_NE(intruder, nullptr);
    ASSERT_TRUE(pumpuntil([&] { return intruder->state == ENET_PEER_STATE_CONNECTED; }, {}, stranger));
    // one more round for the client host to see the handshake finished
    ASSERT_TRUE(pumpuntil([&] {
        if(!clienthost)
            return true;
        // The pending peer is left out because its attempt to the silent port is still running;
        // any other peer in use would be the stranger not yet dropped.
        for(size_t i = 0; i < clienthost->peerCount; i++)
            if(&clienthost->peers[i] != pendingpeer && clienthost->peers[i].state != ENET_PEER_STATE_DISCONNECTED)
                return false;
        return true;
    }, {}, stranger));
    EXPECT_EQ(serverpeer, nullptr);
    // The same pointer as before shows that the attempt was neither replaced nor given up because
    // of the stranger.
    EXPECT_EQ(pendingpeer, attempt);
    EXPECT_FALSE(consolehas("connected to server"));
    enet_host_destroy(stranger);
}

} // namespace
