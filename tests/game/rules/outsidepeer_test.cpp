// A python3-enet client outside the program joins a host on 127.0.0.1 and checks the server info and the welcome packet with its own decoder.
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "base/memory.h"
#include "engine/hosting/clientslots.h"
#include "game/rules/clientrecord.h"
#include "game/rules/joining.h"
#include "game/rules/protocol.h"
#include "game/rules/servergame.h"
#include "game/rules/serversettings.h"
#include "tests/support/enetpeers.h"
#include "tests/support/outsidetool.h"
#include "tests/support/pythonchild.h"

namespace
{

// Debian's python3-enet belongs to Debian's own interpreter, not to another
// python3 earlier on PATH.
bool haveoutsidepeer()
{
    if(access(debianpython, X_OK) != 0)
        return false;
    return runsilently(std::string(debianpython) + " -c 'import enet' 2>/dev/null");
}

void setsvar(char *&var, const char *value)
{
    memfree(var);
    var = dupstring(value);
}

} // namespace

TEST(outsidepeer, joinsanddecodesserverinfoandwelcome)
{
    if(!haveoutsidepeer())
        GTEST_SKIP() << "python3-enet is not installed for /usr/bin/python3 (tools/deps.sh installs it)";
    testserver server;
    ASSERT_TRUE(server.open());
    servergamemode = 2;
    copytext(servermapname, "dust");
    mapmillis = 30000;
    maptimelimit = 600000;
    itemsunknown = false;
    serveritem item = {8, 0, true};
    dynarrayadd(serveritems, item);
    setsvar(serverdesc, "outside check");
    setsvar(serverauth, "dom");

    // an in-process player first, so the welcome has states and introductions;
    // alone it goes to "evil", so the newcomer balances it as "good"
    testclient *alice = server.connectandwait();
    ASSERT_NE(alice, nullptr);
    finishhandshake(clientgamedata(0));
    copytext(clientgamedata(0)->playername, "alice");
    clientgamedata(0)->playermodel = 3;

    const std::string script = std::string(TEST_SOURCE_DIR) + "/game/rules/outsidepeer.py";
    pythonchild child;
    ASSERT_TRUE(startpythonchild(child, script, {std::to_string(server.address.port), "zed"}));

    // serve the child until it is done; its output is read as it comes
    uint32_t session = 0;
    for(int round = 0; round < 30000 && !child.exited; round++)
    {
        // event by event, so the newcomer's session is seen before it leaves
        ENetEvent event;
        for(int wait = 1; enet_host_service(serverhost, &event, wait) > 0; wait = 0)
        {
            testserver::serverevent(event);
            if(clientgamedata(1))
                session = clientgamedata(1)->sessionid;
        }
        server.pumpclients();
        enet_host_flush(serverhost);
        readpythonchild(child);
        pythonchildexited(child);
    }
    endpythonchild(child);
    const std::string &report = child.report;
    ASSERT_TRUE(child.exited) << "the outside peer did not finish";
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << report;

    const std::string info = "\"serverinfo\":{\"client\":1,\"protocol\":259,\"session\":" + std::to_string(session) +
                             ",\"password\":0,\"description\":\"outside check\",\"domain\":\"dom\",\"whole\":true}";
    EXPECT_NE(report.find(info), std::string::npos) << report;
    EXPECT_LE(session, 0xFFFFFFu);
    const std::string welcome =
        "\"welcome\":[[2,\"joined\",[]],[22,\"mapchange\",[\"dust\",2,0]],[33,\"timeleft\",[570]],"
        "[36,\"items\",[[0,8]]],[24,\"teamscores\",[]],[61,\"setteam\",[1,\"good\",-1]],"
        "[17,\"spawnloadout\",[1,1,100,100,25,0,6,0,0,0,0,1,40]],"
        "[37,\"playerstate\",[[0,1,0,0,0,1,100,100,25,0,6,0,0,0,0,1,40]]],"
        "[3,\"playerinfo\",[0,\"alice\",\"evil\",3]]]";
    EXPECT_NE(report.find(welcome), std::string::npos) << report;

    // the player already there heard of the newcomer
    server.settle();
    std::vector<receivedpacket> intro = alice->withcode(msg_playerinfo);
    ASSERT_FALSE(intro.empty());
    const std::vector<uint8_t> expected = {msg_playerinfo, 1, 'z', 'e', 'd', 0, 'g', 'o', 'o', 'd', 0, 2};
    EXPECT_EQ(intro.front().bytes, expected);

    dropremoteclients(DISC_NONE);
    server.close();
    dynarrayfree(serveritems);
}
