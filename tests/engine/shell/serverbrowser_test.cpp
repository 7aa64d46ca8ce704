// Tests of the server browser against python3 ping responders and a master server on 127.0.0.1.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <SDL.h>
#include <enet/enet.h>
#include <gtest/gtest.h>

#include "base/paths.h"
#include "engine/core/clock.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/runscript.h"
#include "engine/shell/frameclock.h"
#include "engine/shell/serverbrowser.h"
#include "engine/shell/shell.h"
#include "tests/support/consolecapture.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/outsidetool.h"
#include "tests/support/progresscapture.h"
#include "tests/support/scriptrun.h"

extern int32_t maxservpings, servpingrate, servpingdecay, autosortservers, searchlan;

namespace
{

// Ping responders: "responders.py DIR N" opens N UDP sockets on 127.0.0.1,
// prints "ports P1 .. PN" and then, for every datagram that socket i gets,
// "ping i" once it has answered (or not). The answer is the request echoed,
// then what DIR/reply.I holds as "players;attr,attr;map;description" (the
// request alone when the file says "short"); with DIR/silent.I present it
// does not answer, with DIR/stranger.I present it answers from another socket,
// with DIR/twice.I present it sends each answer twice (as a network may
// duplicate a datagram), with DIR/future.I present its answer carries a time
// stamp far ahead of any ping sent instead of the request's. With DIR/flood.I
// present it floods: an empty file, without end once it said "flooding I";
// a file holding a count, it says "counting I from PORT" (the pinging port),
// waits for DIR/go.I, then sends that many answers, the k-th with k as its
// second attribute, and says "counted I".
const char *responders = R"(
import os, select, socket, sys
d, n = sys.argv[1], int(sys.argv[2])
def encint(v):
    if -126 <= v <= 127: return bytes([v & 0xff])
    if -0x8000 <= v <= 0x7fff: return b'\x80' + (v & 0xffff).to_bytes(2, 'little')
    return b'\x81' + (v & 0xffffffff).to_bytes(4, 'little')
def encstring(t):
    return b''.join(encint(ord(c)) for c in t) + b'\0'
socks = []
for i in range(n):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(('127.0.0.1', 0))
    socks.append(s)
print('ports ' + ' '.join(str(s.getsockname()[1]) for s in socks), flush=True)
while True:
    ready, _, _ = select.select(socks, [], [])
    for s in ready:
        i = socks.index(s)
        data, sender = s.recvfrom(5000)
        if not os.path.exists('%s/silent.%d' % (d, i)):
            replytext = open('%s/reply.%d' % (d, i)).read() if os.path.exists('%s/reply.%d' % (d, i)) else '0;259;map;desc'
            if replytext == 'short':
                out = data
            else:
                players, attrs, mapname, desc = replytext.split(';')
                attrs = [int(a) for a in attrs.split(',') if a]
                out = data + encint(int(players)) + encint(len(attrs)) + b''.join(encint(a) for a in attrs) + encstring(mapname) + encstring(desc)
            if os.path.exists('%s/future.%d' % (d, i)):
                out = encint(0x7ffffff0) + out[len(data):]
            if os.path.exists('%s/flood.%d' % (d, i)) and open('%s/flood.%d' % (d, i)).read():
                count = int(open('%s/flood.%d' % (d, i)).read())
                print('counting %d from %d' % (i, sender[1]), flush=True)
                while not os.path.exists('%s/go.%d' % (d, i)):
                    select.select([], [], [], 0.01)
                for k in range(1, count + 1):
                    s.sendto(data + encint(0) + encint(2) + encint(259) + encint(k) + encstring('map') + encstring('desc'), sender)
                print('counted %d' % i, flush=True)
                continue
            if os.path.exists('%s/flood.%d' % (d, i)):
                # the first reply is queued before the test hears of the flood
                s.sendto(out, sender)
                print('flooding %d' % i, flush=True)
                while True:
                    s.sendto(out, sender)
            if os.path.exists('%s/stranger.%d' % (d, i)):
                other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                other.sendto(out, sender)
                other.close()
            else:
                s.sendto(out, sender)
                if os.path.exists('%s/twice.%d' % (d, i)):
                    s.sendto(out, sender)
        print('ping %d' % i, flush=True)
)";

// A master server: "master.py MODE" listens on 127.0.0.1, prints "port P",
// takes one connection, reads "list\n" and answers by MODE: "list" a few
// addserver lines and other lines, then closes; "silent" closes at once;
// "flood" sends addserver lines without end and never closes.
const char *masterserver = R"(
import socket, sys
mode = sys.argv[1]
l = socket.socket()
l.bind(('127.0.0.1', 0))
l.listen(1)
print('port %d' % l.getsockname()[1], flush=True)
c, _ = l.accept()
if mode == 'silent':
    c.close()
    sys.exit(0)
got = b''
while not got.endswith(b'\n'):
    got += c.recv(100)
print('got ' + got.decode().strip(), flush=True)
if mode == 'list':
    c.sendall(b'addserver alpha.example 28785\nsomething else\naddserver "quoted name" 1234 "pass word" extra words\n'
              b'addserver 10.0.0.1\n\naddserver\naddserver beta.example 0 secret\n')
    c.close()
elif mode == 'dense':
    # the most servers a reply holds: short names on one port, every third
    # line naming again the server two lines up with a password for it
    lines = []
    k = size = 0
    while size < 1000000:
        lines.append(b'addserver s%x\n' % k)
        if k % 3 == 2:
            lines[-1] += b'addserver s%x 28785 p%x\n' % (k - 2, k)
        size += len(lines[-1])
        k += 1
    c.sendall(b''.join(lines))
    c.close()
elif mode == 'flood':
    i = 0
    try:
        while True:
            c.sendall(b''.join(b'addserver 10.%d.%d.%d %d\n' % (100 + k // 10000 % 100, 100 + k // 100 % 100, 100 + k % 100, 1000 + k % 1000)
                               for k in range(i, i + 1000)))
            i += 1000
    except OSError:
        pass
)";

// A child process whose standard output is read line by line, with a time-out.
// The command is run with exec, so that the child can be stopped by its pid,
// through setpriv, so that it dies with the test.
class childlines
{
public:
    FILE *pipe = nullptr;
    pid_t pid = -1;

    bool start(const std::string &command)
    {
        pipe = popen(("echo $$; exec setpriv --pdeathsig KILL " + command).c_str(), "r");
        if(!pipe)
            return false;
        pid = pid_t(atoi(next().c_str()));
        return pid > 0;
    }
    ~childlines()
    {
        if(pid > 0)
            kill(pid, SIGTERM);
        if(pipe)
            pclose(pipe);
    }
    // The next line without its newline; "" after a minute without one, a
    // bound that only ends a run that went wrong (a script's first line
    // waits for python to start, which a busy machine stretches to seconds).
    std::string next()
    {
        std::string line;
        for(;;)
        {
            pollfd p = {fileno(pipe), POLLIN, 0};
            if(poll(&p, 1, 60000) <= 0)
                return line;
            char c = 0;
            if(read(fileno(pipe), &c, 1) != 1)
                return line;
            if(c == '\n')
                return line;
            line += c;
        }
    }
};

// The frame clock's tick source while resolveall runs.
uint32_t browserticks = 0;
uint32_t readbrowserticks()
{
    return browserticks;
}

class serverbrowsertest : public ::testing::Test
{
protected:
    scratchdir dir;
    childlines child;
    std::vector<int> ports;

    void SetUp() override
    {
        ASSERT_NE(sethomedirectory(dir.path.string().c_str()), nullptr);
        dir.write("responders.py", responders);
        dir.write("master.py", masterserver);
        autosortservers = 0;
    }
    void TearDown() override { clearserverlist(true); }

    void startresponders(int n)
    {
        ASSERT_TRUE(child.start("/usr/bin/python3 " + shellquote(dir.file("responders.py")) + " " + shellquote(dir.path.string()) + " " + std::to_string(n)));
        const std::string line = child.next();
        ASSERT_EQ(line.rfind("ports ", 0), 0u) << line;
        const char *p = line.c_str() + 6;
        for(int i = 0; i < n; i++)
        {
            char *end = nullptr;
            ports.push_back(int(strtol(p, &end, 10)));
            p = end;
        }
    }
    // Adds server i by address, its game port one below the responder's.
    void addresponder(int i) { addserverentry("127.0.0.1", ports[size_t(i)] - 1, nullptr, false); }
    serverentry *responder(int i)
    {
        for(serverentry *s : servers)
            if(s->port == ports[size_t(i)] - 1)
                return s;
        return nullptr;
    }
    // Refreshes with the frame loop's clock running on until every server
    // has an address: the resolver threads read that clock meanwhile.
    void resolveall()
    {
        const int32_t rate = servpingrate, fps = maxfps, mfps = menufps;
        servpingrate = 60000;
        maxfps = menufps = 0;
        uint32_t (*const ticks)() = clockticks;
        clockticks = readbrowserticks;
        resetclockcorrection();
        // the clock stays below the look-ups' limit; the deadline only ends
        // a run that went wrong
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        for(int tries = 0; std::chrono::steady_clock::now() < until; tries++)
        {
            if(tries < 2000)
                browserticks++;
            advanceclocks();
            refreshservers();
            bool all = true;
            for(serverentry *s : servers)
                if(s->lookup != 2)
                    all = false;
            if(all)
                break;
            usleep(2000);
        }
        clockticks = ticks;
        resetclockcorrection();
        servpingrate = rate;
        maxfps = fps;
        menufps = mfps;
        for(serverentry *s : servers)
            ASSERT_EQ(s->lookup, 2) << s->name;
    }
    // A refresh at that time after the responders have answered n pings.
    std::vector<int> refreshat(int32_t millis, int expected)
    {
        realmillis = millis;
        refreshservers();
        std::vector<int> pinged;
        for(int i = 0; i < expected; i++)
        {
            const std::string line = child.next();
            if(line.rfind("ping ", 0) != 0)
                break;
            pinged.push_back(atoi(line.c_str() + 5));
        }
        return pinged;
    }
    void setreply(int i, const std::string &replytext) { dir.write("reply." + std::to_string(i), replytext); }
};

TEST_F(serverbrowsertest, AddingKeepingAndClearing)
{
    addserverentry("one.example", 0, nullptr, false);
    ASSERT_EQ(servers.count, 1);
    EXPECT_EQ(servers[0]->port, 28785);
    EXPECT_EQ(servers[0]->infoport, 28786);
    EXPECT_EQ(servers[0]->ping, SERVER_WAITING);
    EXPECT_EQ(servers[0]->lastping, -1);

    runscripttext("addserver one.example 28785");
    EXPECT_EQ(servers.count, 1);
    runscripttext("addserver one.example -5 secret");
    EXPECT_EQ(servers.count, 1);
    EXPECT_STREQ(servers[0]->password, "secret");
    // no password leaves the stored one, a new one replaces it
    runscripttext("addserver one.example 28785");
    EXPECT_STREQ(servers[0]->password, "secret");
    runscripttext("addserver one.example 28785 other");
    EXPECT_STREQ(servers[0]->password, "other");
    runscripttext("keepserver one.example 28785");
    EXPECT_TRUE(servers[0]->keep);
    runscripttext("addserver one.example 28785");
    EXPECT_TRUE(servers[0]->keep);
    // another port is another server
    runscripttext("addserver one.example 28790; addserver two.example; keepserver three.example 1; addserver four.example");
    ASSERT_EQ(servers.count, 5);

    runscripttext("clearservers");
    ASSERT_EQ(servers.count, 2);
    EXPECT_STREQ(servers[0]->name, "one.example");
    EXPECT_STREQ(servers[1]->name, "three.example");
    runscripttext("clearservers 1");
    EXPECT_EQ(servers.count, 0);

    // a name longer than 259 characters is cut
    const std::string longname(300, 'n');
    addserverentry(longname.c_str(), 1, nullptr, false);
    ASSERT_EQ(servers.count, 1);
    EXPECT_EQ(strlen(servers[0]->name), 259u);
    // and names the same server when it comes again
    addserverentry(longname.c_str(), 1, "secret", false);
    ASSERT_EQ(servers.count, 1);
    EXPECT_STREQ(servers[0]->password, "secret");
}

TEST_F(serverbrowsertest, SortOrder)
{
    // typed with no server listed yet
    clearserverlist(true);
    runscripttext("sortservers");
    EXPECT_EQ(servers.count, 0);
    const struct
    {
        const char *name;
        int port, protocol, players, ping;
        bool keep;
    } entries[] = {
        {"many.other", 1, 258, 30, 10, false},
        {"kept", 1, 259, 0, 500, true},
        {"busy", 1, 259, 5, 200, false},
        {"quick", 1, 259, 2, 20, false},
        {"slow", 1, 259, 2, 90, false},
        {"waiting", 1, 259, 2, SERVER_WAITING, false},
        {"alike", 2, 259, 0, 50, false},
        {"alike", 1, 259, 0, 50, false},
        {"noattributes", 1, 0, 40, 5, false},
    };
    for(const auto &e : entries)
    {
        addserverentry(e.name, e.port, nullptr, e.keep);
        serverentry *s = servers.last();
        if(e.protocol)
            dynarrayadd(s->attributes, e.protocol);
        s->players = e.players;
        s->ping = e.ping;
    }
    sortserverlist();
    std::string order;
    for(serverentry *s : servers)
        order += std::string(s->name) + ":" + std::to_string(s->port) + " ";
    EXPECT_EQ(order, "kept:1 busy:1 quick:1 slow:1 waiting:1 alike:1 alike:2 noattributes:1 many.other:1 ");
}

TEST_F(serverbrowsertest, PingsAverageTheLastThreeDelays)
{
    startresponders(1);
    setreply(0, "3;259,1,2;\fs\f3dust\fr\t 2;a \f4description");
    addresponder(0);
    resolveall();
    serverentry *s = responder(0);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(serverstatustext(*s), "[waiting for response]");

    const struct
    {
        int delay, ping;
    } steps[] = {{40, 40}, {60, 50}, {80, 60}, {100, 80}};
    int32_t now = 10000;
    for(const auto &step : steps)
    {
        // the ping goes out at `now`; its answer is read `delay` later
        ASSERT_EQ(refreshat(now, 1), std::vector<int>{0});
        realmillis = now + step.delay;
        refreshservers();
        EXPECT_EQ(s->ping, step.ping) << step.delay;
        now += servpingrate;
    }
    EXPECT_EQ(serverstatustext(*s), nullptr);
    EXPECT_EQ(s->players, 3);
    ASSERT_EQ(s->attributes.count, 3);
    EXPECT_EQ(s->attributes[0], 259);
    EXPECT_EQ(s->attributes[2], 2);
    EXPECT_STREQ(s->map, "dust2");
    EXPECT_STREQ(s->description, "a description");
    EXPECT_EQ(s->lastping, -1);

    // a short reply: zeros and empty texts, the ping still counts
    setreply(0, "short");
    ASSERT_EQ(refreshat(now, 1), std::vector<int>{0});
    realmillis = now + 100;
    refreshservers();
    EXPECT_EQ(s->players, 0);
    EXPECT_EQ(s->attributes.count, 0);
    EXPECT_STREQ(s->map, "");
    EXPECT_STREQ(s->description, "");
    // its delay of 100 replaced the 60
    EXPECT_EQ(s->ping, (100 + 100 + 80) / 3);
}

// Each ping sent gives one delay to the average, whatever arrives for it.
TEST_F(serverbrowsertest, ADuplicatedOrFutureStampedReplyAddsNoDelay)
{
    startresponders(1);
    addresponder(0);
    resolveall();
    serverentry *s = responder(0);
    ASSERT_NE(s, nullptr);
    const struct
    {
        const char *mode; // the responder's file for this ping, "" none
        int delay, ping;
    } steps[] = {
        {"", 100, 100},
        {"twice.0", 40, (100 + 40) / 2},
        {"future.0", 10, (100 + 40) / 2},
        {"", 70, (100 + 40 + 70) / 3},
    };
    int32_t now = 10000;
    for(const auto &step : steps)
    {
        SCOPED_TRACE(step.mode);
        if(step.mode[0])
            dir.write(step.mode, "");
        ASSERT_EQ(refreshat(now, 1), std::vector<int>{0});
        realmillis = now + step.delay;
        refreshservers();
        EXPECT_EQ(s->ping, step.ping);
        if(step.mode[0])
            std::filesystem::remove(dir.file(step.mode));
        now += servpingrate;
    }
}

TEST_F(serverbrowsertest, SilentServersDecayAndHiddenBrowsersForgetOldPings)
{
    startresponders(1);
    servpingrate = 1000;
    servpingdecay = 3000;
    addresponder(0);
    resolveall();
    serverentry *s = responder(0);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(refreshat(10000, 1), std::vector<int>{0});
    realmillis = 10040;
    refreshservers();
    EXPECT_EQ(s->ping, 40);

    // it stops answering; the first ping after the decay time resets it
    dir.write("silent.0", "");
    int32_t now = 11000;
    for(; now < 11000 + 3000; now += 1000)
    {
        ASSERT_EQ(refreshat(now, 1), std::vector<int>{0});
        EXPECT_EQ(s->ping, 40) << now;
    }
    ASSERT_EQ(refreshat(now, 1), std::vector<int>{0});
    EXPECT_EQ(s->ping, SERVER_WAITING);
    EXPECT_STREQ(serverstatustext(*s), "[waiting for response]");

    // answering again; a ping sent before the browser was hidden for more
    // than a second updates the players and map, not the ping
    std::filesystem::remove(dir.file("silent.0"));
    setreply(0, "7;259;oldmap;old");
    now += 1000;
    ASSERT_EQ(refreshat(now, 1), std::vector<int>{0});
    realmillis = now + 5000;
    refreshservers();
    EXPECT_EQ(s->ping, SERVER_WAITING);
    EXPECT_EQ(s->players, 7);
    EXPECT_STREQ(s->map, "oldmap");
}

// A responder that answers a ping with replies as fast as it can send them,
// without end, holds no refresh: each returns, however long the list each
// reply is looked up in, and the replies count.
TEST_F(serverbrowsertest, AFloodOfRepliesEndsNoRefresh)
{
    startresponders(1);
    dir.write("flood.0", "");
    // each reply is looked for in the list, where the responder comes last
    for(int i = 0; i < 10000; i++)
        addserverentry(("127.1." + std::to_string(i / 256) + "." + std::to_string(i % 256)).c_str(), 1, nullptr, false);
    addresponder(0);
    resolveall();
    maxservpings = 0;
    realmillis = 100000;
    refreshservers();
    ASSERT_EQ(child.next(), "flooding 0");
    for(int i = 1; i <= 3; i++)
    {
        realmillis = 100000 + i;
        refreshservers();
    }
    EXPECT_NE(responder(0)->ping, SERVER_WAITING);
}

// The bound of a refresh, measured by the frame clock's refreshes: with
// more replies waiting than one refresh reads, each refresh (one a frame)
// reads MAXPINGREPLIES of them, in the order they came, and the next frame
// goes on where it stopped. The k-th reply carries k, so the attribute the
// server shows after a frame says how many replies that frame read.
TEST_F(serverbrowsertest, EachFrameReadsAtMostABoundedNumberOfReplies)
{
    startresponders(1);
    const int FLOOD = 2 * MAXPINGREPLIES + 500;
    dir.write("flood.0", std::to_string(FLOOD));
    for(int i = 0; i < 1000; i++)
        addserverentry(("127.1." + std::to_string(i / 256) + "." + std::to_string(i % 256)).c_str(), 1, nullptr, false);
    addresponder(0);
    resolveall();
    maxservpings = 0;
    realmillis = 100000;
    refreshservers();
    const std::string counting = child.next();
    ASSERT_EQ(counting.rfind("counting 0 from ", 0), 0u) << counting;
    const int port = atoi(counting.c_str() + 16);
    // every reply must wait in the browser's socket, none dropped: its
    // receive buffer is made to hold them all
    int socketfd = -1;
    for(const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
    {
        const int fd = atoi(entry.path().filename().c_str());
        sockaddr_in a = {};
        socklen_t len = sizeof(a);
        int type = 0;
        socklen_t typelen = sizeof(type);
        if(getsockname(fd, (sockaddr *)&a, &len) == 0 && a.sin_family == AF_INET && ntohs(a.sin_port) == port &&
           getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typelen) == 0 && type == SOCK_DGRAM)
            socketfd = fd;
    }
    ASSERT_GE(socketfd, 0) << "no datagram socket of this process on port " << port;
    const int wanted = 64 << 20;
    if(setsockopt(socketfd, SOL_SOCKET, SO_RCVBUFFORCE, &wanted, sizeof(wanted)) != 0)
        GTEST_SKIP() << "only root can give a socket a receive buffer beyond the system's limit";
    dir.write("go.0", "");
    ASSERT_EQ(child.next(), "counted 0");
    const int lastread[] = {MAXPINGREPLIES, 2 * MAXPINGREPLIES, FLOOD, FLOOD};
    for(int frame = 0; frame < 4; frame++)
    {
        realmillis = 100001 + frame;
        refreshservers();
        ASSERT_EQ(responder(0)->attributes.count, 2) << frame;
        EXPECT_EQ(responder(0)->attributes[1], lastread[frame]) << "after frame " << frame;
    }
    EXPECT_NE(responder(0)->ping, SERVER_WAITING);
}

TEST_F(serverbrowsertest, BatchesRotateThroughTheList)
{
    startresponders(25);
    for(int i = 0; i < 25; i++)
        addresponder(i);
    resolveall();
    maxservpings = 10;
    servpingrate = 3000;
    auto sorted = [](std::vector<int> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    std::vector<int> expected;
    for(int i = 0; i < 10; i++)
        expected.push_back(i);
    // every servpingrate / 3 ms, ten servers in turn
    EXPECT_EQ(sorted(refreshat(100000, 10)), expected);
    realmillis = 100999;
    refreshservers();
    expected = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    EXPECT_EQ(sorted(refreshat(101000, 10)), expected);
    expected = {0, 1, 2, 3, 4, 20, 21, 22, 23, 24};
    EXPECT_EQ(sorted(refreshat(102000, 10)), expected);
    // no limit: all at once every servpingrate
    maxservpings = 0;
    EXPECT_EQ(refreshat(105000, 25).size(), 25u);
}

TEST_F(serverbrowsertest, StrangersAreIgnoredWithoutSearchlan)
{
    startresponders(1);
    dir.write("stranger.0", "");
    addresponder(0);
    resolveall();
    ASSERT_EQ(refreshat(10000, 1), std::vector<int>{0});
    realmillis = 10040;
    refreshservers();
    EXPECT_EQ(servers.count, 1);
    EXPECT_EQ(servers[0]->ping, SERVER_WAITING);
}

TEST_F(serverbrowsertest, StrangersBecomeLanServersWithSearchlanInsideAPrivateNetwork)
{
    // searchlan broadcasts its pings: only where they cannot leave the machine
    if(!getenv("BROWSERTEST_NETNS"))
    {
        if(!havecommand("unshare") || !runsilently("unshare -n true"))
            GTEST_SKIP() << "cannot make a private network namespace";
        std::string output;
        const bool passed = runcommand("BROWSERTEST_NETNS=1 unshare -n sh -c 'ip link set lo up && exec /proc/" + std::to_string(getpid()) +
                                           "/exe --gtest_filter=serverbrowsertest.StrangersBecomeLanServersWithSearchlanInsideAPrivateNetwork' 2>&1",
                                       output);
        EXPECT_TRUE(passed) << output;
        return;
    }
    startresponders(1);
    dir.write("stranger.0", "");
    addresponder(0);
    resolveall();
    searchlan = 1;
    maxservpings = 0;
    for(int i = 0; i < MAXLANSERVERS + 5; i++)
    {
        ASSERT_EQ(refreshat(10000 + 5000 * i, 1), std::vector<int>{0}) << i;
        realmillis += 10;
        refreshservers();
    }
    EXPECT_EQ(servers.count, 1 + MAXLANSERVERS);
    serverentry *lan = servers[1];
    EXPECT_STREQ(lan->name, "127.0.0.1");
    EXPECT_EQ(lan->lookup, 2);
    EXPECT_EQ(lan->ping, 10);
}

TEST_F(serverbrowsertest, AListedBroadcastAddressGetsNoPingInsideAPrivateNetwork)
{
    // the ping would be broadcast if it went out: only where it cannot leave
    if(!getenv("BROWSERTEST_NETNS"))
    {
        if(!havecommand("unshare") || !runsilently("unshare -n true"))
            GTEST_SKIP() << "cannot make a private network namespace";
        std::string output;
        const bool passed = runcommand("BROWSERTEST_NETNS=1 unshare -n sh -c 'ip link set lo up && exec /proc/" + std::to_string(getpid()) +
                                           "/exe --gtest_filter=serverbrowsertest.AListedBroadcastAddressGetsNoPingInsideAPrivateNetwork' 2>&1",
                                       output);
        EXPECT_TRUE(passed) << output;
        return;
    }
    // one socket on every address of the port, which a broadcast to
    // 127.255.255.255 reaches, and one on 127.0.0.1 pinged after it: once
    // that one has its ping, the broadcast would already be queued
    dir.write("listeners.py", R"(
import select, socket
wide = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
wide.bind(('', 0))
plain = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
plain.bind(('127.0.0.1', 0))
print('ports %d %d' % (wide.getsockname()[1], plain.getsockname()[1]), flush=True)
while True:
    select.select([plain], [], [])
    plain.recvfrom(5000)
    wide.setblocking(False)
    try:
        wide.recvfrom(5000)
        print('broadcast arrived', flush=True)
    except BlockingIOError:
        print('no broadcast', flush=True)
)");
    ASSERT_TRUE(child.start("/usr/bin/python3 " + shellquote(dir.file("listeners.py"))));
    const std::string line = child.next();
    int wide = 0, plain = 0;
    ASSERT_EQ(sscanf(line.c_str(), "ports %d %d", &wide, &plain), 2) << line;
    addserverentry("127.255.255.255", wide - 1, nullptr, false);
    addserverentry("127.0.0.1", plain - 1, nullptr, false);
    resolveall();
    maxservpings = 0;
    realmillis = 10000;
    refreshservers();
    EXPECT_EQ(child.next(), "no broadcast");
}

TEST_F(serverbrowsertest, ServersCfgIsWrittenQuotedAndReadsBack)
{
    runscripttext("addserver plain.example 28785; keepserver kept.example 1000 \"pass word\"; addserver \"odd name;quit\" 5; keepserver 10.0.0.1 28785");
    runscripttext("addserver [$danger] 7 \"a^\"b\"");
    writeservers();
    const std::string written = readfilebytes(dir.file("servers.cfg"));
    EXPECT_EQ(written,
              "// servers that should never be cleared from the server list\n\n"
              "keepserver kept.example 1000 \"pass word\"\n"
              "keepserver 10.0.0.1 28785\n"
              "\n"
              "// servers connected to are added here automatically\n\n"
              "addserver plain.example 28785\n"
              "addserver \"odd name;quit\" 5\n"
              "addserver \"$danger\" 7 \"a^\"b\"\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("servers.cfg.new")));

    clearserverlist(true);
    ASSERT_TRUE(runcfgfile("servers.cfg", true));
    ASSERT_EQ(servers.count, 5);
    EXPECT_STREQ(servers[0]->name, "kept.example");
    EXPECT_TRUE(servers[0]->keep);
    EXPECT_STREQ(servers[0]->password, "pass word");
    EXPECT_STREQ(servers[2]->name, "plain.example");
    EXPECT_FALSE(servers[2]->keep);
    EXPECT_STREQ(servers[3]->name, "odd name;quit");
    EXPECT_STREQ(servers[4]->name, "$danger");
    EXPECT_STREQ(servers[4]->password, "a\"b");

    // no kept servers: the file starts with the automatic part
    clearserverlist(true);
    writeservers();
    EXPECT_EQ(readfilebytes(dir.file("servers.cfg")), "// servers connected to are added here automatically\n\n");
}

TEST_F(serverbrowsertest, AServersCfgThatCannotBeWrittenWholeLeavesTheOldOne)
{
    runscripttext("keepserver kept.example 1000; addserver plain.example 28785");
    writeservers();
    const std::string saved = readfilebytes(dir.file("servers.cfg"));
    ASSERT_FALSE(saved.empty());
    // more servers at the next quit, on a disk with no room or room for part
    for(int i = 0; i < 40; i++)
        addserverentry(("more" + std::to_string(i) + ".example").c_str(), 1000 + i, nullptr, false);
    for(rlim_t room : {rlim_t(0), rlim_t(saved.size())})
    {
        clearconsole();
        {
            filesizelimit full(room);
            writeservers();
        }
        EXPECT_EQ(lastconsoleline(), "could not write \"servers.cfg\"") << room;
        EXPECT_EQ(readfilebytes(dir.file("servers.cfg")), saved) << room;
        EXPECT_FALSE(std::filesystem::exists(dir.file("servers.cfg.new"))) << room;
    }
    // the next start reads the old list
    clearserverlist(true);
    ASSERT_TRUE(runcfgfile("servers.cfg", true));
    ASSERT_EQ(servers.count, 2);
    EXPECT_STREQ(servers[0]->name, "kept.example");
    EXPECT_STREQ(servers[1]->name, "plain.example");
}

// The master's settings, registered here when the hosting code does not.
char *testmastername = nullptr;
int32_t testmasterport = 28787;

void setmaster(const char *name, int port)
{
    if(!findident("mastername"))
        testmastername = registerstringvar("mastername", "", &testmastername, nullptr, 0);
    if(!findident("masterport"))
        testmasterport = registerintvar("masterport", 1, 28787, 65535, &testmasterport, nullptr, 0);
    runscripttext((std::string("mastername ") + name + "; masterport " + std::to_string(port)).c_str());
}

TEST_F(serverbrowsertest, MasterListAddsItsAddserverLinesOnly)
{
    runscripttext("keepserver kept.example 1; addserver dropped.example 1");
    ASSERT_TRUE(child.start("/usr/bin/python3 " + shellquote(dir.file("master.py")) + " list"));
    const std::string port = child.next();
    ASSERT_EQ(port.rfind("port ", 0), 0u) << port;
    setmaster("127.0.0.1", atoi(port.c_str() + 5));
    runscripttext("updatefrommaster");
    EXPECT_EQ(child.next(), "got list");
    std::string list;
    for(serverentry *s : servers)
        list += std::string(s->name) + ":" + std::to_string(s->port) + ":" + (s->password ? s->password : "") + " ";
    EXPECT_EQ(list, "kept.example:1: alpha.example:28785: quoted name:1234:pass word 10.0.0.1:28785: beta.example:28785:secret ");
}

TEST_F(serverbrowsertest, MasterThatSaysNothingLeavesTheList)
{
    runscripttext("addserver stays.example 1");
    ASSERT_TRUE(child.start("/usr/bin/python3 " + shellquote(dir.file("master.py")) + " silent"));
    const std::string port = child.next();
    setmaster("127.0.0.1", atoi(port.c_str() + 5));
    runscripttext("initservers");
    EXPECT_EQ(lastconsoleline(), "master server not replying");
    ASSERT_EQ(servers.count, 1);
    EXPECT_STREQ(servers[0]->name, "stays.example");

    // nobody listening at all
    consoleprint("next");
    setmaster("127.0.0.1", 1);
    runscripttext("updatefrommaster");
    EXPECT_EQ(lastconsoleline(), "master server not replying");
    EXPECT_EQ(servers.count, 1);
}

TEST_F(serverbrowsertest, AFloodingMasterIsCutAtItsLimitAndItsHalfLineDropped)
{
    ASSERT_TRUE(child.start("/usr/bin/python3 " + shellquote(dir.file("master.py")) + " flood"));
    const std::string port = child.next();
    setmaster("127.0.0.1", atoi(port.c_str() + 5));
    updatefrommaster();
    // every line is 30 bytes: all whole lines of the first megabyte
    ASSERT_EQ(servers.count, MAXMASTERREPLY / 30);
    EXPECT_STREQ(servers.last()->name, "10.103.149.151");
    EXPECT_EQ(servers.last()->port, 1951);
}

// Each listed server is looked up once by name and port: a list that is all
// short distinct names came back and read in again from "servers.cfg" at the
// next start takes no time that grows with the list squared.
TEST_F(serverbrowsertest, TheLongestListAMasterCanSendReadsBackThroughServersCfg)
{
    ASSERT_TRUE(child.start("/usr/bin/python3 " + shellquote(dir.file("master.py")) + " dense"));
    const std::string port = child.next();
    setmaster("127.0.0.1", atoi(port.c_str() + 5));
    updatefrommaster();
    const int listed = servers.count;
    ASSERT_GT(listed, 35000);
    auto check = [&]() {
        ASSERT_EQ(servers.count, listed);
        for(int k = 0; k < listed; k++)
        {
            char name[16], password[16];
            snprintf(name, sizeof(name), "s%x", k);
            snprintf(password, sizeof(password), "p%x", k + 2);
            ASSERT_STREQ(servers[k]->name, name);
            ASSERT_EQ(servers[k]->port, 28785);
            if(k % 3 == 0 && k + 2 < listed)
            {
                ASSERT_STREQ(servers[k]->password, password) << k;
            }
            else if(k % 3)
            {
                ASSERT_EQ(servers[k]->password, nullptr) << k;
            }
        }
    };
    check();

    writeservers();
    clearserverlist(true);
    ASSERT_TRUE(runcfgfile("servers.cfg", true));
    check();
    // and the list read back still finds its own entries
    runscripttext("addserver s0; keepserver s1 28785 new");
    EXPECT_EQ(servers.count, listed);
    EXPECT_TRUE(servers[1]->keep);
    EXPECT_STREQ(servers[1]->password, "new");
}

TEST_F(serverbrowsertest, ResolveAndWait)
{
    uint32_t host = 0;
    EXPECT_TRUE(resolveandwait("127.0.0.1", host));
    EXPECT_EQ(host, htonl(INADDR_LOOPBACK));
    host = 12345;
    EXPECT_FALSE(resolveandwait("no-such-host.invalid", host));
    EXPECT_EQ(host, 12345u);

    // Escape gives up at once
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER), 0) << SDL_GetError();
    ASSERT_NE(SDL_SetVideoMode(64, 64, 0, 0), nullptr) << SDL_GetError();
    SDL_Event escape = {};
    escape.type = SDL_KEYDOWN;
    escape.key.keysym.sym = SDLK_ESCAPE;
    SDL_PushEvent(&escape);
    captureprogress();
    char *name = strdup("still-no-such-host.invalid");
    EXPECT_FALSE(resolveandwait(name, host));
    // the name may go away while its look-up still runs
    memset(name, 'x', strlen(name));
    free(name);
    // the wait shows its bar at the start and after each of its quarter
    // seconds: one more at most, whatever the machine's speed, where a
    // wait for the look-up's limit shows a dozen
    EXPECT_LE(progresscalls().size(), 2u);
    releaseprogress();
    SDL_Quit();
}

// A listener on 127.0.0.1 whose accept queue is full, so that a connect hangs.
struct fulllistener
{
    int listener = -1;
    std::vector<int> waiting;
    ENetAddress address = {0, 0};

    bool open()
    {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if(bind(listener, (sockaddr *)&a, sizeof(a)) != 0 || listen(listener, 0) != 0)
            return false;
        socklen_t len = sizeof(a);
        getsockname(listener, (sockaddr *)&a, &len);
        address.host = htonl(INADDR_LOOPBACK);
        address.port = ntohs(a.sin_port);
        // connects that never get accepted fill the queue
        for(int i = 0; i < 8; i++)
        {
            const int s = socket(AF_INET, SOCK_STREAM, 0);
            fcntl(s, F_SETFL, O_NONBLOCK);
            connect(s, (sockaddr *)&a, sizeof(a));
            waiting.push_back(s);
        }
        // the first is taken into the queue, which is then full
        pollfd p = {waiting[0], POLLOUT, 0};
        return poll(&p, 1, 120000) == 1;
    }
    ~fulllistener()
    {
        for(int s : waiting)
            close(s);
        if(listener >= 0)
            close(listener);
    }
};

TEST_F(serverbrowsertest, TimedConnectSucceedsFailsAndGivesUp)
{
    // a listener that accepts
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, (sockaddr *)&a, sizeof(a)), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t len = sizeof(a);
    getsockname(listener, (sockaddr *)&a, &len);
    ENetAddress to = {htonl(INADDR_LOOPBACK), ntohs(a.sin_port)};
    ENetSocket sock = enet_socket_create(ENET_SOCKET_TYPE_STREAM);
    EXPECT_EQ(timedconnect(sock, "here", to), 0);
    enet_socket_destroy(sock);
    close(listener);

    // nobody there: refused, the socket closed for the caller
    sock = enet_socket_create(ENET_SOCKET_TYPE_STREAM);
    EXPECT_EQ(timedconnect(sock, "gone", to), -1);
    EXPECT_EQ(fcntl(sock, F_GETFD), -1);

    // a connect that hangs is given up after twenty seconds
    fulllistener full;
    ASSERT_TRUE(full.open());
    sock = enet_socket_create(ENET_SOCKET_TYPE_STREAM);
    captureprogress();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(timedconnect(sock, "stuck", full.address), -1);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(19500));
    // it ran to its limit: the bar full at the end
    ASSERT_FALSE(progresscalls().empty());
    EXPECT_EQ(progresscalls().back().fraction, 1.0f);
    releaseprogress();
}

} // namespace
