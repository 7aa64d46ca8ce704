// The game's server-browser columns: titles, cells from info replies of every shape, master-mode prefixes and icons.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "base/paths.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/shell/serverbrowser.h"
#include "game/browsercolumns.h"
#include "tests/support/outsidetool.h"
#include "tests/support/recordinggui.h"

extern int32_t autosortservers, servpingrate;

namespace
{

// The button line of one cell.
std::string cellof(int column, const std::vector<int> &attrs, int ping = 30, int players = 3, const char *map = "complex",
                   const char *desc = "a server", bool *clicked = nullptr, const std::string &click = "")
{
    recordinggui g;
    g.click = click;
    const bool hit = browsercell(&g, column, "example.org", 28785, desc, map, ping, attrs.empty() ? nullptr : attrs.data(), int(attrs.size()), players);
    if(clicked)
        *clicked = hit;
    return g.calls.empty() ? "" : g.calls[0];
}

TEST(browsercolumns, HeadersWidthsAndTheEnd)
{
    const char *titles[] = {"ping ", "players ", "mode ", "map ", "time ", "master ", "host ", "port ", "description "};
    const char *widths[] = {"7", "7", "12.5", "14", "7", "8", "14", "7", "24.5"};
    for(int c = 0; c < 9; c++)
    {
        recordinggui g;
        ASSERT_TRUE(browserheader(&g, c));
        browsercolumnend(&g, c);
        const std::vector<std::string> want = {"push", std::string("text ") + titles[c] + "|FFFF80|" + (c ? "-" : " "), std::string("strut ") + widths[c],
                                               "merge 1", "merge 0", "column " + std::to_string(c), "pop"};
        EXPECT_EQ(g.calls, want) << c;
    }
    recordinggui g;
    EXPECT_FALSE(browserheader(&g, 9));
    EXPECT_FALSE(browserheader(&g, 1000));
    EXPECT_FALSE(browsercell(&g, 9, "h", 1, "", "", 1, nullptr, 0, 0));
    EXPECT_TRUE(g.calls.empty());
}

TEST(browsercolumns, CellsOfAUsableReply)
{
    // protocol 259, mode 0 (ffa), 600 s, limit 8, master mode 2
    const std::vector<int> a = {259, 0, 600, 8, 2};
    const struct
    {
        int column;
        std::string line;
    } cases[] = {
        {0, "button 30 |FFFFDD|serverlock"}, {1, "button 3/8 |FFFFDD|-"},          {2, "button ffa |FFFFDD|-"},
        {3, "button complex |FFFFDD|-"},     {4, "button 10:00 |FFFFDD|-"},        {5, "button \f2locked |FFFFDD|-"},
        {6, "button example.org |FFFFDD|-"}, {7, "button 28785 |FFFFDD|-"},        {8, "button a server|FFFFDD|-"},
    };
    for(const auto &c : cases)
        EXPECT_EQ(cellof(c.column, a), c.line) << c.column;
    bool clicked = false;
    cellof(6, a, 30, 3, "complex", "a server", &clicked, "example");
    EXPECT_TRUE(clicked);
    cellof(6, a, 30, 3, "complex", "a server", &clicked, "nothing");
    EXPECT_FALSE(clicked);
}

TEST(browsercolumns, EdgesOfTheReply)
{
    const struct
    {
        std::vector<int> attrs;
        int column, ping, players;
        std::string line;
    } cases[] = {
        // a full server is full whatever its master mode, its count in red
        {{259, 0, 600, 8, 3}, 0, 30, 8, "button 30 |FFFFDD|serverfull"},
        {{259, 0, 600, 8, 3}, 1, 30, 8, "button \f38/8 |FFFFDD|-"},
        {{259, 0, 600, 8, 4}, 0, 30, 1, "button 30 |FFFFDD|serverpriv"},
        {{259, 0, 600, 8, 0}, 0, 30, 1, "button 30 |FFFFDD|server"},
        {{259, 0, 600, 8, -1}, 5, 30, 1, "button auth |FFFFDD|-"},
        // modes and master modes out of range: fallbacks
        {{259, 0, 600, 8, 77}, 0, 30, 1, "button 30 |FFFFDD|serverunk"},
        {{259, 0, 600, 8, 77}, 5, 30, 1, "button  |FFFFDD|-"},
        {{259, 999}, 2, 30, 1, "button  |FFFFDD|-"},
        {{259, -99}, 2, 30, 1, "button  |FFFFDD|-"},
        // few attributes
        {{259}, 0, 30, 1, "button 30 |FFFFDD|serverunk"},
        {{259}, 1, 30, 5, "button 5 |FFFFDD|-"},
        {{259}, 2, 30, 1, "button  |FFFFDD|-"},
        {{259, 0, 600}, 5, 30, 1, "button  |FFFFDD|-"},
        // time: an hour or more is 59:59, none or negative a blank
        {{259, 0, 3600}, 4, 30, 1, "button 59:59 |FFFFDD|-"},
        {{259, 0, 3599}, 4, 30, 1, "button 59:59 |FFFFDD|-"},
        {{259, 0, 3598}, 4, 30, 1, "button 59:58 |FFFFDD|-"},
        {{259, 0, 0}, 4, 30, 1, "button  |FFFFDD|-"},
        {{259, 0, -5}, 4, 30, 1, "button  |FFFFDD|-"},
        {{259, 0}, 4, 30, 1, "button  |FFFFDD|-"},
        // another protocol: blanks but host and port, and the reason
        {{260, 0, 600, 8, 0}, 0, 30, 1, "button  |FFFFDD|serverunk"},
        {{260, 0, 600, 8, 0}, 1, 30, 1, "button  |FFFFDD|-"},
        {{260, 0, 600, 8, 0}, 3, 30, 1, "button  |FFFFDD|-"},
        {{260, 0, 600, 8, 0}, 4, 30, 1, "button  |FFFFDD|-"},
        {{260, 0, 600, 8, 0}, 6, 30, 1, "button example.org |FFFFDD|-"},
        {{260, 0, 600, 8, 0}, 7, 30, 1, "button 28785 |FFFFDD|-"},
        {{260, 0, 600, 8, 0}, 8, 30, 1, "button [newer protocol] |FFFFDD|-"},
        {{258}, 8, 30, 1, "button [older protocol] |FFFFDD|-"},
        {{}, 8, 30, 1, "button [unknown protocol] |FFFFDD|-"},
        {{}, 0, 30, 1, "button  |FFFFDD|serverunk"},
        // no reply yet: the browser's status text stands in the description
        {{259, 0, 600, 8, 0}, 8, -1, 1, "button a server|FFFFDD|-"},
        {{259, 0, 600, 8, 0}, 0, -1, 1, "button  |FFFFDD|serverunk"},
    };
    for(const auto &c : cases)
        EXPECT_EQ(cellof(c.column, c.attrs, c.ping, c.players), c.line) << c.column << " " << c.line;
}

TEST(browsercolumns, LongAndCodedTextsAreCut)
{
    const std::vector<int> a = {259, 0, 600, 8, 0};
    std::string map = "\f3" + std::string(300, 'm');
    std::string desc = "\xff\xfe" + std::string(300, 'd');
    EXPECT_EQ(cellof(3, a, 30, 1, map.c_str()), "button " + map.substr(0, 25) + " |FFFFDD|-");
    EXPECT_EQ(cellof(8, a, 30, 1, "m", desc.c_str()), "button " + desc.substr(0, 25) + "|FFFFDD|-");
    // the status text is not cut but stays within the cell's buffer
    const std::string line = cellof(8, a, -1, 1, "m", desc.c_str());
    EXPECT_LT(line.size(), 260u + 20);
}

TEST(browsercolumns, MasterModeTable)
{
    const struct
    {
        int mode;
        const char *prefix, *image;
    } cases[] = {{-1, "", "server"}, {0, "\f0", "server"}, {1, "\f2", "serverlock"}, {2, "\f2", "serverlock"},
                 {3, "\f3", "serverpriv"}, {4, "\f3", "serverpriv"}, {5, "fb", "fb"}, {-2, "fb", "fb"}};
    for(const auto &c : cases)
    {
        EXPECT_STREQ(mastermodeprefix(c.mode, "fb"), c.prefix) << c.mode;
        EXPECT_STREQ(mastermodeimage(c.mode, "fb"), c.image) << c.mode;
    }
}

// Info responders on 127.0.0.1, one UDP socket per reply given on the
// command line ("players;attr,attr;map;description", "short" for the
// request echoed alone, "empty" for nothing but a garbage byte); prints the
// ports, then answers every ping for ever.
const char *responders = R"(
import select, socket, sys
def encint(v):
    if -126 <= v <= 127: return bytes([v & 0xff])
    if -0x8000 <= v <= 0x7fff: return b'\x80' + (v & 0xffff).to_bytes(2, 'little')
    return b'\x81' + (v & 0xffffffff).to_bytes(4, 'little')
def encstring(t):
    return b''.join(encint(b if b < 128 else b - 256) for b in t.encode('utf-8', 'surrogateescape')) + b'\0'
replies = sys.argv[1:]
socks = []
for r in replies:
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(('127.0.0.1', 0))
    socks.append(s)
print(' '.join(str(s.getsockname()[1]) for s in socks), flush=True)
while True:
    ready, _, _ = select.select(socks, [], [])
    for s in ready:
        r = replies[socks.index(s)]
        data, sender = s.recvfrom(5000)
        if r == 'short':
            out = data
        elif r == 'empty':
            out = b'\xff'
        else:
            players, attrs, mapname, desc = r.split(';')
            attrs = [int(a) for a in attrs.split(',') if a]
            out = data + encint(int(players)) + encint(len(attrs)) + b''.join(encint(a) for a in attrs) + encstring(mapname) + encstring(desc)
        s.sendto(out, sender)
)";

TEST(browsercolumnslive, CellsOfRealRepliesFromPythonResponders)
{
    REQUIRE_TOOL("python3");
    scratchdir dir;
    ASSERT_NE(sethomedirectory(dir.path.string().c_str()), nullptr);
    dir.write("responders.py", responders);
    const std::vector<std::string> replies = {
        "2;260,0,600,8,0;newmap;future",             // a newer protocol
        "1;259,0,3600,8,0;long;an hour",              // an hour left
        "8;259,2,-30,8,3;full;\xe9t\xe9 \f3coded",    // full, negative seconds
        "1;259,99,100,8,9,1,2,3,4,5,6,7,8,9,10;x;y",  // mode and master mode out of range, many attributes
        "short", "empty",
    };
    // setpriv ties the script's life to the test's
    std::string command = "exec setpriv --pdeathsig KILL /usr/bin/python3 " + shellquote(dir.file("responders.py"));
    for(const std::string &r : replies)
        command += " " + shellquote(r);
    FILE *child = popen(("echo $$; " + command).c_str(), "r");
    ASSERT_NE(child, nullptr);
    char line[512] = "";
    ASSERT_NE(fgets(line, sizeof(line), child), nullptr);
    const pid_t pid = pid_t(atoi(line));
    ASSERT_NE(fgets(line, sizeof(line), child), nullptr);
    std::vector<int> ports;
    for(char *p = line, *end = nullptr;; p = end)
    {
        const long port = strtol(p, &end, 10);
        if(end == p)
            break;
        ports.push_back(int(port));
    }
    ASSERT_EQ(ports.size(), replies.size());

    autosortservers = 0;
    // the info port is one above the game port
    for(int port : ports)
        addserverentry("127.0.0.1", port - 1, nullptr, false);
    servpingrate = 1000;
    bool answered = false;
    // until the responders answered: the deadline only ends a run that went wrong
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while(!answered && std::chrono::steady_clock::now() < until)
    {
        realmillis += 50;
        refreshservers();
        // a reply that does not echo the ping is never matched to it
        answered = true;
        for(const serverentry *s : servers)
            if(s->ping == SERVER_WAITING && s->port != ports.back() - 1)
                answered = false;
        usleep(2000);
    }
    kill(pid, SIGTERM);
    pclose(child);
    ASSERT_TRUE(answered);

    recordinggui g;
    serverlistgui(&g, nullptr, 0, 0);
    // column c's cells follow its "column c - 1" marker (column 0: the first push)
    std::vector<std::vector<std::string>> cells(9);
    int c = 0;
    for(const std::string &call : g.calls)
    {
        if(!call.compare(0, 7, "column "))
            c = atoi(call.c_str() + 7) + 1;
        else if(c < 9 && !call.compare(0, 7, "button "))
            cells[size_t(c)].push_back(call.substr(7, call.find('|') - 7));
    }
    for(const auto &col : cells)
        ASSERT_EQ(col.size(), replies.size());
    const std::string port0 = std::to_string(ports[0] - 1) + " ";
    // the newer protocol: blanks but host and port, and the reason
    for(int k : {0, 1, 2, 3, 4, 5})
        EXPECT_EQ(cells[size_t(k)][0], " ") << k;
    EXPECT_EQ(cells[6][0], "127.0.0.1 ");
    EXPECT_EQ(cells[7][0], port0);
    EXPECT_EQ(cells[8][0], "[newer protocol] ");
    EXPECT_EQ(cells[4][1], "59:59 ");
    EXPECT_EQ(cells[1][2], "\f38/8 ");
    EXPECT_EQ(cells[4][2], " ");
    EXPECT_EQ(cells[5][2], "\f3private ");
    EXPECT_EQ(cells[2][3], " ");
    EXPECT_EQ(cells[5][3], " ");
    EXPECT_EQ(cells[8][4], "[unknown protocol] ");
    EXPECT_EQ(cells[0][5], " ");
    EXPECT_EQ(cells[8][5], "[waiting for response]");
    int icons = 0;
    for(const std::string &call : g.calls)
        icons += call.find("|serverfull") != std::string::npos;
    EXPECT_EQ(icons, 1);
    clearserverlist(true);
}

} // namespace
