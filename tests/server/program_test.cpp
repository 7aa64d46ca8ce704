// The server program as its own process: its ports, options in order, "server-init.cfg", the log, fatal errors and a libenet client joining.
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "tests/support/filesizelimit.h"
#include "tests/support/freeports.h"
#include "tests/support/gamewire.h"
#include "tests/support/outsidetool.h"
#include "tests/support/programpeer.h"
#include "tests/support/pythonchild.h"
#include "tests/support/serverprogramparts.h"
#include "tests/support/serverrun.h"

namespace
{

struct enetlibrary : testing::Test
{
    void SetUp() override { ASSERT_EQ(enet_initialize(), 0); }
    void TearDown() override { enet_deinitialize(); }
};

// The UDP sockets bound on this machine, as `ss -uln` lists them.
std::string boundudp()
{
    std::string out;
    runcommand("ss -uln", out);
    return out;
}

bool udpbound(const std::string &listing, const std::string &address, int port)
{
    return listing.find(address + ":" + std::to_string(port) + " ") != std::string::npos;
}

std::string portoption(int port)
{
    return "-j" + std::to_string(port);
}

const char *const started = "dedicated server started, waiting for clients...\n";

// What every fake master script starts with: a listener on 127.0.0.1 at the
// port of its first argument, "ready" once it listens, and the lines of a
// link one by one.
const char *const masterprelude = R"(
import socket, sys
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", int(sys.argv[1])))
listener.listen(8)
print("ready", flush=True)
listener.settimeout(120)
def lines(conn):
    conn.settimeout(120)
    got = b""
    while True:
        chunk = conn.recv(4096)
        if not chunk:
            return
        got += chunk
        while b"\n" in got:
            line, got = got.split(b"\n", 1)
            yield line
)";

// Waits until the fake master printed the text; the deadline only ends a
// test that went wrong.
bool waitformaster(pythonchild &master, const std::string &text)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while(master.report.find(text) == std::string::npos && std::chrono::steady_clock::now() < until)
    {
        readpythonchild(master);
        usleep(20000);
    }
    return master.report.find(text) != std::string::npos;
}

// Starts the fake master (the prelude, then the body) and, once it listens,
// points the server's configuration at it.
bool startfakemaster(serverrun &server, pythonchild &master, int masterport, const std::string &body)
{
    const std::string script = server.dir.write("master.py", std::string(masterprelude) + body);
    if(!startpythonchild(master, script, {std::to_string(masterport)}) || !waitformaster(master, "ready\n"))
        return false;
    server.writeconfig("mastername 127.0.0.1\nmasterport " + std::to_string(masterport) + "\n");
    return true;
}

} // namespace

using serverprogram = enetlibrary;

TEST_F(serverprogram, listensonthegameinfoandlanportsandletsalibenetclientjoin)
{
    const int port = freeportpair();
    ASSERT_GT(port, 0);
    serverrun server;
    ASSERT_TRUE(server.start({"-q" + server.file("home"), "-i127.0.0.1", portoption(port), "-m"}));
    ASSERT_TRUE(server.waitfor(started)) << server.out() << server.err();

    const std::string listing = boundudp();
    EXPECT_TRUE(udpbound(listing, "127.0.0.1", port)) << listing;
    EXPECT_TRUE(udpbound(listing, "127.0.0.1", port + 1)) << listing;
    EXPECT_TRUE(udpbound(listing, "127.0.0.1", 28784)) << listing;

    programpeer client;
    ASSERT_TRUE(client.join(port, "tester"));
    EXPECT_EQ(client.peer->channelCount, 3u);
    EXPECT_TRUE(server.waitfor("client connected (127.0.0.1)\n")) << server.out();
    EXPECT_TRUE(server.running());
}

TEST_F(serverprogram, chatwithlinebreakscolourcodesand8bitbytesgivesonevalidutf8logline)
{
    const int port = freeportpair();
    ASSERT_GT(port, 0);
    serverrun server;
    ASSERT_TRUE(server.start({"-i127.0.0.1", portoption(port), "-m"}));
    ASSERT_TRUE(server.waitfor(started)) << server.out() << server.err();
    programpeer client;
    ASSERT_TRUE(client.join(port, "na\nme\f3\xe9"));
    client.send(1, wire().i(msg_say).s("first\nsecond\r\f2third \xfc\xe4nd").bytes);
    ASSERT_TRUE(server.waitfor("third")) << server.out();

    const std::string log = server.out();
    const size_t at = log.find("first");
    ASSERT_NE(at, std::string::npos);
    const size_t begin = log.rfind('\n', at) + 1, end = log.find('\n', at);
    const std::string line = log.substr(begin, end - begin);
    EXPECT_NE(line.find("second"), std::string::npos) << line;
    EXPECT_NE(line.find("third"), std::string::npos) << line;
    EXPECT_EQ(line.find('\f'), std::string::npos) << line;
    REQUIRE_TOOL("iconv");
    const std::string logpath = server.file("stdout.txt");
    EXPECT_TRUE(runsilently("iconv -f UTF-8 -t UTF-8 " + shellquote(logpath) + " > /dev/null")) << log;
}

// Each row: the arguments after a scratch home and a free port, what
// "server-init.cfg" echoes, and lines the log must hold.
struct optioncase
{
    std::vector<std::string> args;
    std::string echoed;
    std::vector<std::string> loglines;
};

TEST_F(serverprogram, optionsapplyinorderwiththeirvalueinthesameargument)
{
    const std::vector<optioncase> cases = {
        {{"-c0"}, "echo clients $maxclients", {"clients 8"}},
        {{"-c500"}, "echo clients $maxclients", {"clients 128"}},
        {{"-c-3"}, "echo clients $maxclients", {"clients 8"}},
        {{"-c5", "-u1000"}, "echo clients $maxclients rate $serveruprate", {"clients 5 rate 1000"}},
        // the number in the next argument is not the option's value
        {{"-j", "4321"}, "echo port $serverport", {"port 28785", "unknown command-line option: 4321"}},
        {{"-", "-d", "-x", "-nname"},
         "echo desc $serverdesc",
         {"unknown command-line option: -", "unknown command-line option: -d", "unknown command-line option: -x",
          "desc name"}},
        {{"-mmaster.invalid", "-m"}, "echo master (strlen $mastername) $updatemaster", {"master 0 0"}},
        {{"-kextra/packages/base"}, "", {"Adding package directory: -kextra/packages/base"}},
    };
    for(const optioncase &c : cases)
    {
        const int port = freeportpair();
        ASSERT_GT(port, 0);
        serverrun server;
        // the configuration runs after the options and moves the server to
        // a free port, whatever -j said
        server.writeconfig(c.echoed + "\nserverport " + std::to_string(port) + "\n");
        std::vector<std::string> args = {"-i127.0.0.1", "-m"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ASSERT_TRUE(server.start(args));
        ASSERT_TRUE(server.waitfor(started)) << server.out() << server.err();
        const std::string log = server.out();
        for(const std::string &line : c.loglines)
            EXPECT_NE(log.find(line + "\n"), std::string::npos) << c.args[0] << ": " << line << "\n" << log;
    }
}

TEST_F(serverprogram, logfileisresolvedunderthehomeonlywhenthehomecomesfirst)
{
    const int port = freeportpair();
    ASSERT_GT(port, 0);
    {
        serverrun server;
        const std::string home = server.file("home");
        ASSERT_TRUE(server.start({"-q" + home, "-glogs/server.log", "-i127.0.0.1", portoption(port), "-m"}));
        ASSERT_TRUE(server.waitfor(started, 300, home + "/logs/server.log")) << server.out() << server.err();
        const std::string out = server.out();
        // the directory the server uses, not the option as given
        EXPECT_NE(out.find("Using home directory: " + home + "/\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("Using home directory: -q"), std::string::npos) << out;
        // the line about the log file goes to the log in use before it
        EXPECT_NE(out.find("Setting log file: -glogs/server.log\n"), std::string::npos) << out;
        EXPECT_EQ(out.find(started), std::string::npos) << out;
    }
    {
        serverrun server;
        ASSERT_TRUE(server.start({"-gserver.log", "-q" + server.file("home"), "-i127.0.0.1", portoption(port), "-m"}));
        ASSERT_TRUE(server.waitfor(started, 300, server.file("server.log"))) << server.out() << server.err();
        // the home came after the log: its line is in the log file
        EXPECT_NE(readfilebytes(server.file("server.log")).find("Using home directory: "), std::string::npos);
    }
    {
        // a home under the user's is named as it is used, expanded
        serverrun server;
        const std::string user = server.file("user");
        ASSERT_TRUE(server.startargs({SERVER_PROGRAM, "-q~/games/../kelvo", "-i127.0.0.1", portoption(port), "-m"}, {"HOME=" + user}));
        ASSERT_TRUE(server.waitfor(started)) << server.out() << server.err();
        EXPECT_NE(server.out().find("Using home directory: " + user + "/kelvo/\n"), std::string::npos) << server.out();
    }
}

TEST_F(serverprogram, anabsolutelogfileisusedasgivenwhateverthehome)
{
    const int port = freeportpair();
    ASSERT_GT(port, 0);
    serverrun server;
    const std::string home = server.file("home"), logs = server.file("logs");
    std::filesystem::create_directories(logs);
    const std::string log = logs + "/server.log";
    ASSERT_TRUE(server.start({"-q" + home, "-g" + log, "-i127.0.0.1", portoption(port), "-m"}));
    ASSERT_TRUE(server.waitfor(started, 300, log)) << server.out() << server.err();
    EXPECT_EQ(server.out().find(started), std::string::npos) << server.out();
    // nothing made of the path inside the home
    EXPECT_FALSE(std::filesystem::exists(home + logs)) << home + logs;
}

TEST_F(serverprogram, alogfilethatcannotgrowissaidonceonstandarderror)
{
    const int port = freeportpair();
    ASSERT_GT(port, 0);
    serverrun server;
    const std::string home = server.file("home");
    // more log lines at the start than the log has room for
    std::string config;
    for(int i = 0; i < 80; i++)
        config += "echo filling the log, line " + std::to_string(i) + "\n";
    server.writeconfig(config);
    {
        // the server's files cannot grow past 1000 bytes, as on a full disk
        filesizelimit full(1000);
        ASSERT_TRUE(server.start({"-q" + home, "-gserver.log", "-i127.0.0.1", portoption(port), "-m"}));
    }
    // a player that got in saw the server past every line of its start, and
    // its own arrival was one more line that could not be written
    programpeer client;
    ASSERT_TRUE(client.join(port, "tester")) << server.err();
    const std::string err = server.err(), message = "could not write log file \"server.log\": ";
    const size_t first = err.find(message);
    ASSERT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find(message, first + 1), std::string::npos) << err;
    const std::string log = readfilebytes(home + "/server.log");
    EXPECT_LE(log.size(), 1000u);
    EXPECT_NE(log.find("filling the log, line 0\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("filling the log, line 79\n"), std::string::npos) << log;
}

TEST_F(serverprogram, theportoftheconfigurationwinsoverthecommandline)
{
    const int port = freeportpair(), other = freeportpair();
    ASSERT_GT(port, 0);
    ASSERT_GT(other, 0);
    ASSERT_NE(port, other);
    serverrun server;
    server.writeconfig("serverport " + std::to_string(other) + "\n");
    ASSERT_TRUE(server.start({"-i127.0.0.1", portoption(port), "-m"}));
    ASSERT_TRUE(server.waitfor(started)) << server.out() << server.err();
    const std::string listing = boundudp();
    EXPECT_TRUE(udpbound(listing, "127.0.0.1", other)) << listing;
    EXPECT_TRUE(udpbound(listing, "127.0.0.1", other + 1)) << listing;
    EXPECT_FALSE(udpbound(listing, "127.0.0.1", port)) << listing;
}

TEST_F(serverprogram, asecondserveronthesameportendswiththefatalmessage)
{
    const int port = freeportpair();
    ASSERT_GT(port, 0);
    serverrun first;
    ASSERT_TRUE(first.start({"-i127.0.0.1", portoption(port), "-m"}));
    ASSERT_TRUE(first.waitfor(started)) << first.out() << first.err();

    // with the log on standard output only standard error has the message
    serverrun second;
    ASSERT_TRUE(second.start({"-i127.0.0.1", portoption(port), "-m"}));
    EXPECT_EQ(second.exitstatus(), 1);
    EXPECT_EQ(second.err().find("server error: could not create server host\n"), 0u) << second.err();
    EXPECT_EQ(second.out().find("could not create server host"), std::string::npos) << second.out();

    // with a log file the message is also its last line
    serverrun third;
    ASSERT_TRUE(third.start({"-gserver.log", "-i127.0.0.1", portoption(port), "-m"}));
    EXPECT_EQ(third.exitstatus(), 1);
    EXPECT_NE(third.err().find("server error: could not create server host\n"), std::string::npos) << third.err();
    const std::string log = readfilebytes(third.file("server.log"));
    const std::string last = "could not create server host\n";
    ASSERT_GE(log.size(), last.size()) << log;
    EXPECT_EQ(log.substr(log.size() - last.size()), last) << log;
    EXPECT_TRUE(first.running());
}

TEST_F(serverprogram, thelastgameportleavesnoinfoportandendswiththefatalmessage)
{
    // the info port would be 65536: no port at all, not one the system picks
    ASSERT_TRUE(reserveportpair(65535));
    ENetAddress last = {};
    enet_address_set_host(&last, "127.0.0.1");
    last.port = 65535;
    ENetSocket probe = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    const bool free = enet_socket_bind(probe, &last) == 0;
    enet_socket_destroy(probe);
    if(!free)
        FAIL() << "port 65535 is held by a program outside the tests";
    serverrun server;
    ASSERT_TRUE(server.start({"-i127.0.0.1", "-j65535", "-m"}));
    EXPECT_EQ(server.exitstatus(), 1);
    EXPECT_EQ(server.err().find("server error: could not create server info socket\n"), 0u) << server.err();
    EXPECT_EQ(server.out().find(started), std::string::npos) << server.out();
}

TEST_F(serverprogram, alogpipewhosereaderwentawayleavestheserverserving)
{
    const int port = freeportpair();
    ASSERT_GT(port, 0);
    int pipeends[2];
    ASSERT_EQ(pipe2(pipeends, O_CLOEXEC), 0);
    serverrun server;
    server.outputfd = pipeends[1];
    ASSERT_TRUE(server.start({"-i127.0.0.1", portoption(port), "-m"}));
    close(pipeends[1]);
    // the reader takes the start line, then goes away
    std::string seen;
    while(seen.find(started) == std::string::npos)
    {
        pollfd ready = {pipeends[0], POLLIN, 0};
        char chunk[512];
        ssize_t n = poll(&ready, 1, 30000) == 1 ? read(pipeends[0], chunk, sizeof(chunk)) : 0;
        if(n <= 0)
            break;
        seen.append(chunk, size_t(n));
    }
    close(pipeends[0]);
    ASSERT_NE(seen.find(started), std::string::npos) << seen << server.err();
    // the player's arrival is the first line nobody reads
    programpeer client;
    EXPECT_TRUE(client.join(port, "tester")) << server.err();
    programpeer second;
    EXPECT_TRUE(second.join(port, "second")) << server.err();
    EXPECT_TRUE(server.running());
}

TEST_F(serverprogram, passwordsdonotstayintheprocesslist)
{
    const int port = freeportpair();
    ASSERT_GT(port, 0);
    serverrun server;
    ASSERT_TRUE(server.start({"-i127.0.0.1", portoption(port), "-m", "-psecretadmin", "-ysecretplayers"}));
    ASSERT_TRUE(server.waitfor(started)) << server.out() << server.err();
    const std::string cmdline = readfilebytes("/proc/" + std::to_string(server.processid()) + "/cmdline");
    EXPECT_NE(cmdline.find("-i127.0.0.1"), std::string::npos);
    EXPECT_EQ(cmdline.find("secret"), std::string::npos);
    EXPECT_EQ(server.out().find("secret"), std::string::npos) << server.out();
}

TEST_F(serverprogram, buildlinksnowindowsoundorx11library)
{
    REQUIRE_TOOL("readelf");
    std::string dynamic;
    ASSERT_TRUE(runcommand(std::string("readelf -d ") + shellquote(SERVER_PROGRAM), dynamic));
    EXPECT_NE(dynamic.find("libenet"), std::string::npos) << dynamic;
    EXPECT_NE(dynamic.find("libz"), std::string::npos) << dynamic;
    for(const char *library : {"libSDL", "libGL", "libX11", "libOpenGL", "libGLX"})
        EXPECT_EQ(dynamic.find(library), std::string::npos) << library << "\n" << dynamic;
}

TEST_F(serverprogram, scriptsinitsconfigurationlackclientcommandsandkeepranges)
{
    const int port = freeportpair();
    ASSERT_GT(port, 0);
    serverrun server;
    writefilebytes(server.file("plain.cfg"), "\n");
    server.writeconfig("sleep 10 [echo late]\ngetmillis\nwritecfg\nclearsleep\naddzip x.zip\nbind A [echo a]\n"
                       "numargs 3\nmaxclients 500\necho clients $maxclients\n"
                       "loopfiles f \"\" cfg [echo listed $f]\nserverport " +
                       std::to_string(port) + "\n");
    ASSERT_TRUE(server.start({"-i127.0.0.1", "-m"}));
    ASSERT_TRUE(server.waitfor(started)) << server.out() << server.err();
    const std::string log = server.out();
    for(const char *line : {"unknown command: sleep", "unknown command: getmillis", "unknown command: writecfg",
                            "unknown command: clearsleep", "unknown command: addzip", "unknown command: bind",
                            "variable numargs is read-only", "valid range for maxclients is 0..128", "clients 128",
                            "listed plain", "listed server-init"})
        EXPECT_NE(log.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(log.find("late"), std::string::npos) << log;
}

TEST_F(serverprogram, randomandtruncatedpacketsleavetheserverservingothers)
{
    const int port = freeportpair();
    ASSERT_GT(port, 0);
    serverrun server;
    ASSERT_TRUE(server.start({"-i127.0.0.1", portoption(port), "-m"}));
    ASSERT_TRUE(server.waitfor(started)) << server.out() << server.err();
    {
        programpeer noisy;
        ASSERT_TRUE(noisy.join(port, "noisy"));
        uint32_t seed = 12345;
        for(int i = 0; i < 200; i++)
        {
            std::vector<uint8_t> bytes(1 + (seed >> 8) % 64);
            for(uint8_t &b : bytes)
            {
                seed = seed * 1103515245u + 12345u;
                b = uint8_t(seed >> 16);
            }
            noisy.send(int(seed % 3), bytes);
        }
        // a chat line cut off inside its text, and a lone multi-byte int
        noisy.send(1, {uint8_t(msg_say), 'h', 'i'});
        noisy.send(1, {0x81, 0x01});
        // until the server has acknowledged all of it, or dropped the peer
        // over it: the checks below then follow its reading of every packet
        EXPECT_TRUE(noisy.waituntil([&noisy] {
            return enet_list_empty(&noisy.peer->sentReliableCommands) && enet_list_empty(&noisy.peer->outgoingCommands);
        }) || noisy.dropped);
    }
    programpeer later;
    EXPECT_TRUE(later.join(port, "later"));
    EXPECT_TRUE(server.running());
}

TEST_F(serverprogram, readmecommandbuildsandstartstheserver)
{
    const std::string readme = readfilebytes(std::string(PROJECT_SOURCE_DIR) + "/README.md");
    size_t at = 0;
    std::string heading;
    for(int line = 0; line < 3; line++)
    {
        const size_t end = readme.find('\n', at);
        heading += readme.substr(at, end - at) + "\n";
        at = end + 1;
    }
    EXPECT_NE(heading.find("`sh tools/server.sh [options]`"), std::string::npos) << heading;

    const int port = freeportpair();
    ASSERT_GT(port, 0);
    serverrun server;
    ASSERT_TRUE(server.startargs({"/bin/sh", std::string(PROJECT_SOURCE_DIR) + "/tools/server.sh", "-q" + server.file("home"),
                                  "-i127.0.0.1", portoption(port), "-m"},
                                 {std::string("KELVORANDIX_BUILD=") + SERVER_BUILD_DIR}));
    ASSERT_TRUE(server.waitfor(started, 240)) << server.out() << server.err();
    EXPECT_TRUE(udpbound(boundudp(), "127.0.0.1", port));
}

// Info requests from python3's socket module to the game port + 1, and the
// registration a fake master on 127.0.0.1 receives.
TEST_F(serverprogram, answersinforequestsandregisterswiththemasteritisgiven)
{
    const int port = freeportpair(), masterport = freeportpair();
    ASSERT_GT(port, 0);
    ASSERT_GT(masterport, 0);
    serverrun server;
    // the fake master: accepts one connection and writes what it receives
    const std::string script = server.dir.write("master.py", R"(
import socket, sys
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", int(sys.argv[1])))
listener.listen(1)
open(sys.argv[2] + ".ready", "w").close()
listener.settimeout(60)
conn, _ = listener.accept()
conn.settimeout(60)
got = b""
while b"\n" not in got:
    chunk = conn.recv(100)
    if not chunk:
        break
    got += chunk
open(sys.argv[2], "wb").write(got)
)");
    const std::string received = server.file("master.txt");
    pythonchild master;
    ASSERT_TRUE(startpythonchild(master, script, {std::to_string(masterport), received}));
    // the deadlines only end a test that went wrong
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while(!std::filesystem::exists(received + ".ready") && std::chrono::steady_clock::now() < until)
        usleep(50000);
    server.writeconfig("mastername 127.0.0.1\nmasterport " + std::to_string(masterport) + "\n");
    ASSERT_TRUE(server.start({"-q" + server.file("home"), "-i127.0.0.1", portoption(port)}));
    ASSERT_TRUE(server.waitfor(started)) << server.out() << server.err();
    until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while(readfilebytes(received).empty() && std::chrono::steady_clock::now() < until)
        usleep(50000);
    EXPECT_EQ(readfilebytes(received), "regserv " + std::to_string(port) + "\n");
    endpythonchild(master);

    // the basic reply to the byte 1, and uptime for 0, 0
    const std::string ask = server.dir.write("ask.py", R"(
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(10)
for request in (b"\x01", b"\x00\x00"):
    s.sendto(request, ("127.0.0.1", int(sys.argv[1])))
    print(s.recvfrom(5000)[0].hex())
)");
    std::string output;
    ASSERT_TRUE(runcommand("/usr/bin/python3 " + shellquote(ask) + " " + std::to_string(port + 1), output)) << output;
    std::istringstream lines(output);
    std::string basic, uptime;
    std::getline(lines, basic);
    std::getline(lines, uptime);
    // echo 1, 0 players, 5 attributes, protocol 259 as 80 03 01
    EXPECT_EQ(basic.substr(0, 10), "0100058003") << basic;
    EXPECT_EQ(basic.substr(10, 2), "01") << basic;
    // echo 0 0, then -1, 105 and the uptime
    EXPECT_EQ(uptime.substr(0, 8), "0000ff69") << uptime;
    EXPECT_GT(uptime.size(), 8u) << uptime;
    EXPECT_TRUE(server.running());
}

// A libenet client asks the master to prove it with answers of every length
// the wire carries: each confauth reaches a fake master on 127.0.0.1 as a
// line of its own, never run into the request that follows it.
TEST_F(serverprogram, everyauthanswerreachesthemasterasalineofitsown)
{
    const int port = freeportpair(), masterport = freeportpair();
    ASSERT_GT(port, 0);
    ASSERT_GT(masterport, 0);
    serverrun server;
    // prints each line it receives and challenges each reqauth
    pythonchild master;
    ASSERT_TRUE(startfakemaster(server, master, masterport, R"(
conn, _ = listener.accept()
for line in lines(conn):
    print(line.decode("latin-1"), flush=True)
    words = line.split(b" ")
    if words[0] == b"reqauth":
        conn.sendall(b"chalauth " + words[1] + b" 0123abcd\n")
)"));
    ASSERT_TRUE(server.start({"-q" + server.file("home"), "-i127.0.0.1", portoption(port)}));
    ASSERT_TRUE(server.waitfor(started)) << server.out() << server.err();
    ASSERT_TRUE(waitformaster(master, "regserv " + std::to_string(port) + "\n")) << master.report;

    programpeer client;
    ASSERT_TRUE(client.join(port, "prover"));
    // 48 digits is a true answer's length; 259 is all a wire string holds
    const int lengths[] = {48, 200, 238, 259};
    for(int i = 0; i < 4; i++)
    {
        const std::string user = "user" + std::to_string(i);
        client.send(1, wire().i(msg_auth).s("").s(user.c_str()).bytes);
        ASSERT_TRUE(client.waitforcode(msg_authchallenge)) << master.report;
        // the request number the challenge carries, after its empty domain
        const std::vector<uint8_t> &challenge = client.received.back().bytes;
        ASSERT_GE(challenge.size(), 3u);
        const int id = challenge[2];
        client.received.clear();
        client.send(1, wire().i(msg_authanswer).s("").i(id).s(std::string(size_t(lengths[i]), 'a').c_str()).bytes);
    }
    client.send(1, wire().i(msg_auth).s("").s("last").bytes);
    ASSERT_TRUE(waitformaster(master, "last")) << master.report;
    endpythonchild(master);

    std::istringstream lines(master.report);
    std::string line;
    int answers = 0;
    while(std::getline(lines, line))
    {
        if(line.rfind("confauth ", 0) != 0)
            continue;
        answers++;
        // the number, one space and hex digits alone up to the newline
        const size_t digits = line.find(' ', 9);
        ASSERT_NE(digits, std::string::npos) << line;
        EXPECT_EQ(line.find_first_not_of("a", digits + 1), std::string::npos) << line;
        EXPECT_LE(line.size() - digits - 1, 200u) << line;
    }
    EXPECT_EQ(answers, 4) << master.report;
    EXPECT_NE(master.report.find("\nreqauth 5 last\n"), std::string::npos) << master.report;
    EXPECT_TRUE(server.running());
}

// Global bans from a fake master on 127.0.0.1: texts that name no address
// ban nobody, and a true one drops the libenet client it matches.
TEST_F(serverprogram, globalbansthatnamenoaddressbannobody)
{
    const int port = freeportpair(), masterport = freeportpair();
    ASSERT_GT(port, 0);
    ASSERT_GT(masterport, 0);
    serverrun server;
    // the odd bans and succreg after the registration, a true ban after a reqauth
    pythonchild master;
    ASSERT_TRUE(startfakemaster(server, master, masterport, R"(
conn, _ = listener.accept()
for line in lines(conn):
    if line.startswith(b"regserv"):
        conn.sendall(b"addgban abc\naddgban -1.-1.-1.-1\naddgban ....\naddgban +1.+2\naddgban \xff\nsuccreg\n")
    elif line.startswith(b"reqauth"):
        conn.sendall(b"addgban 127.0\n")
)"));
    ASSERT_TRUE(server.start({"-q" + server.file("home"), "-i127.0.0.1", portoption(port)}));
    ASSERT_TRUE(server.waitfor(started)) << server.out() << server.err();
    // the bans came before it on the link, so they were read
    ASSERT_TRUE(server.waitfor("master server registration succeeded\n")) << server.out();

    programpeer client;
    ASSERT_TRUE(client.join(port, "player")) << server.out();
    client.send(1, wire().i(msg_auth).s("").s("player").bytes);
    EXPECT_FALSE(client.waituntil([] { return false; }));
    EXPECT_TRUE(client.dropped);
    EXPECT_TRUE(server.waitfor("client (127.0.0.1) disconnected because: ip is banned\n")) << server.out();
    endpythonchild(master);
    EXPECT_TRUE(server.running());
}

// A fake master on 127.0.0.1 that answers each registration and hangs up:
// after two such links the server waits before it connects again, so a
// libenet client's auth request finds no link, rather than the server
// registering anew on every frame.
TEST_F(serverprogram, amasterthatkeepshangingupisnotreconnectedtoateveryframe)
{
    const int port = freeportpair(), masterport = freeportpair();
    ASSERT_GT(port, 0);
    ASSERT_GT(masterport, 0);
    serverrun server;
    // hangs up on the first two links, each after its first line; a third
    // stays open and challenges
    pythonchild master;
    ASSERT_TRUE(startfakemaster(server, master, masterport, R"(
for n in (1, 2):
    conn, _ = listener.accept()
    next(lines(conn))
    conn.sendall(b"succreg\n")
    conn.close()
    print("hung up %d" % n, flush=True)
conn, _ = listener.accept()
print("third link", flush=True)
for line in lines(conn):
    words = line.split(b" ")
    if words[0] == b"reqauth":
        conn.sendall(b"chalauth " + words[1] + b" 0123abcd\n")
)"));
    ASSERT_TRUE(server.start({"-q" + server.file("home"), "-i127.0.0.1", portoption(port)}));
    ASSERT_TRUE(waitformaster(master, "hung up 2\n")) << master.report << server.out() << server.err();

    programpeer client;
    ASSERT_TRUE(client.join(port, "asker"));
    // the first request may still go out on the link the master just ended:
    // asked again once the server has read the last one (its pong to the
    // ping sent after it came), however long a busy machine takes for that
    bool told = false;
    for(int round = 0; round < 100 && !told && !client.hascode(msg_authchallenge); round++)
    {
        client.send(1, wire().i(msg_auth).s("").s("asker").bytes);
        const std::vector<uint8_t> pong = wire().i(msg_pong).i(7000 + round).bytes;
        client.send(1, wire().i(msg_ping).i(7000 + round).bytes);
        ASSERT_TRUE(client.waituntil([&] { return client.holds(1, pong); })) << server.out();
        told = client.holds(1, wire().s("not connected to authentication server").bytes);
    }
    EXPECT_TRUE(told);
    EXPECT_FALSE(client.hascode(msg_authchallenge));
    readpythonchild(master);
    EXPECT_EQ(master.report.find("third link"), std::string::npos) << master.report;
    endpythonchild(master);
    EXPECT_TRUE(server.running());
}

// A libenet client of the server program claims master (a plain claim
// passes on a server that is not public) and its map vote changes the map
// to a play mode.
TEST_F(serverprogram, aclientclaimsmasterandvotesamapchange)
{
    const int port = freeportpair();
    ASSERT_GT(port, 0);
    serverrun server;
    server.writeconfig("publicserver 0\n");
    ASSERT_TRUE(server.start({"-q" + server.file("home"), "-i127.0.0.1", portoption(port), "-m"}));
    ASSERT_TRUE(server.waitfor(started)) << server.out() << server.err();
    programpeer client;
    ASSERT_TRUE(client.join(port, "voter"));
    int cn = -1;
    for(const programpacket &p : client.received)
        if(p.bytes.size() > 1 && p.bytes[0] == msg_serverinfo)
            cn = p.bytes[1];
    ASSERT_GE(cn, 0);
    ASSERT_LT(cn, 128);

    client.received.clear();
    client.send(1, wire().i(msg_setmaster).i(cn).i(1).s("").bytes);
    ASSERT_TRUE(client.waitforcode(msg_servertext));
    bool announced = false;
    for(const programpacket &p : client.received)
        announced = announced || std::string(p.bytes.begin(), p.bytes.end()).find("claimed master") != std::string::npos;
    EXPECT_TRUE(announced);

    client.received.clear();
    client.send(1, wire().i(msg_mapvote).s("votedmap").i(0).bytes);
    ASSERT_TRUE(client.waitforcode(msg_mapchange)) << server.out();
    for(const programpacket &p : client.received)
        if(!p.bytes.empty() && p.bytes[0] == msg_mapchange)
        {
            const std::string bytes(p.bytes.begin(), p.bytes.end());
            EXPECT_NE(bytes.find("votedmap"), std::string::npos);
        }
    EXPECT_TRUE(server.running());
}
