// The guiservers menu element against python3 info responders on 127.0.0.1: a script menu lists the real servers in the game's browser columns, sorted, with its header code per page and pages of the rows asked for.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/paths.h"
#include "engine/core/clock.h"
#include "engine/shell/serverbrowser.h"
#include "engine/ui/gui.h"
#include "engine/ui/menus.h"
#include "tests/support/menurecorder.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"

extern int32_t servpingrate;

namespace
{

// One UDP info responder per reply ("players;attr,attr;map;description") on
// 127.0.0.1; prints the ports, then echoes every ping with its reply.
const char *responders = R"(
import select, socket, sys
def encint(v):
    if -126 <= v <= 127: return bytes([v & 0xff])
    if -0x8000 <= v <= 0x7fff: return b'\x80' + (v & 0xffff).to_bytes(2, 'little')
    return b'\x81' + (v & 0xffffffff).to_bytes(4, 'little')
def encstring(t):
    return b''.join(encint(b) for b in t.encode('ascii')) + b'\0'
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
        players, attrs, mapname, desc = replies[socks.index(s)].split(';')
        attrs = [int(a) for a in attrs.split(',') if a]
        data, sender = s.recvfrom(5000)
        s.sendto(data + encint(int(players)) + encint(len(attrs)) + b''.join(encint(a) for a in attrs) + encstring(mapname) + encstring(desc), sender)
)";

class GuiServers : public testing::Test
{
protected:
    scratchdir dir;
    FILE *child = nullptr;
    pid_t pid = -1;
    std::vector<int> ports;

    void SetUp() override
    {
        REQUIRE_TOOL("python3");
        ASSERT_NE(sethomedirectory(dir.path.string().c_str()), nullptr);
        dir.write("responders.py", responders);
        const std::vector<std::string> replies = {
            "1;259,1,300,4,2;beta;second",  // locked
            "3;259,0,600,8,0;alpha;first",  // open, more players
            "2;259,0,900,8,4;gamma;third",  // private
        };
        // setpriv ties the script's life to the test's
    std::string command = "exec setpriv --pdeathsig KILL /usr/bin/python3 " + shellquote(dir.file("responders.py"));
        for(const std::string &r : replies)
            command += " " + shellquote(r);
        child = popen(("echo $$; " + command).c_str(), "r");
        ASSERT_NE(child, nullptr);
        char line[512] = "";
        ASSERT_NE(fgets(line, sizeof(line), child), nullptr);
        pid = pid_t(atoi(line));
        ASSERT_NE(fgets(line, sizeof(line), child), nullptr);
        for(char *p = line, *end = nullptr;; p = end)
        {
            const long port = strtol(p, &end, 10);
            if(end == p)
                break;
            ports.push_back(int(port));
        }
        ASSERT_EQ(ports.size(), replies.size());
        mainmenu = 0;
        popmenus(0);
        servpingrate = 1000;
        // the info port is one above the game port
        for(int port : ports)
            runscripttext(("addserver 127.0.0.1 " + std::to_string(port - 1)).c_str());
    }
    void TearDown() override
    {
        if(pid > 0)
            kill(pid, SIGTERM);
        if(child)
            pclose(child);
        popmenus(0);
        menuupdate();
        clearserverlist(true);
    }
    // The calls of one pass of the top menu.
    std::vector<std::string> build()
    {
        recorder g;
        menustack[menustack.count - 1]->build(g, false);
        return g.calls;
    }
};

} // namespace

TEST_F(GuiServers, AScriptMenuListsTheRespondingServersInPagesWithItsHeader)
{
    runscripttext("newgui servertest [guiservers [guitext header] 0 $rows]; rows = 0; showgui servertest");
    ASSERT_EQ(menustack.count, 1);
    std::vector<std::string> calls;
    bool answered = false;
    // until the responders answered: the deadline only ends a run that went wrong
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while(!answered && std::chrono::steady_clock::now() < until)
    {
        realmillis += 50;
        calls = build();
        answered = true;
        for(const serverentry *s : servers)
            answered = answered && s->ping != SERVER_WAITING;
        usleep(2000);
    }
    ASSERT_TRUE(answered);
    calls = build();
    std::string all;
    for(const std::string &c : calls)
        all += c + "\n";

    // one page: the header once, the columns in one list, sorted by players
    int headers = 0, tabs = 0;
    for(const std::string &c : calls)
    {
        headers += c == "text header DDFFDD info";
        tabs += c == "tab -";
    }
    EXPECT_EQ(headers, 1) << all;
    EXPECT_EQ(tabs, 0);
    // the map column lists by the order of the rows: alpha (3), gamma (2), beta (1)
    std::vector<std::string> rows;
    for(const std::string &c : calls)
        for(const char *name : {"alpha ", "beta ", "gamma "})
            if(!c.compare(0, 7 + strlen(name), std::string("button ") + name))
                rows.push_back(name);
    EXPECT_EQ(rows, (std::vector<std::string>{"alpha ", "gamma ", "beta "})) << all;
    // the first column's icons by master mode: open, private, locked
    std::vector<std::string> icons;
    for(const std::string &c : calls)
        if(!c.compare(0, 7, "button ") && c.size() > 7)
        {
            const std::string icon = c.substr(c.rfind(' ') + 1);
            if(icon.compare(0, 6, "server") == 0)
                icons.push_back(icon);
        }
    EXPECT_EQ(icons, (std::vector<std::string>{"server", "serverpriv", "serverlock"})) << all;

    // at most rows - 1 servers a page: three pages of one, each with its header
    runscripttext("rows = 2");
    calls = build();
    headers = tabs = 0;
    for(const std::string &c : calls)
    {
        headers += c == "text header DDFFDD info";
        tabs += c == "tab -";
    }
    EXPECT_EQ(headers, 3);
    EXPECT_EQ(tabs, 2);
}
