// A vote round from outside: python3-enet clients join the real server host on 127.0.0.1, the rotation comes from the server's own "server-init.cfg", and two votes of three change the map.
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "base/paths.h"
#include "engine/hosting/clientslots.h"
#include "engine/hosting/serverhost.h"
#include "engine/script/assign.h"
#include "game/rules/clientrecord.h"
#include "game/rules/mapvotes.h"
#include "game/rules/servergame.h"
#include "tests/support/freeports.h"
#include "tests/support/outsidetool.h"
#include "tests/support/pythonchild.h"

namespace
{

// Steps the server inside the test process with serverframe while a Python child plays the
// clients, and collects the child's output between steps. The host has to be up first, because its
// serverport is handed to the child as an argument. The outcome is then judged from both ends: the
// server's own map and mode, and the report the child wrote about each client. haveoutsidepeer
// decides beforehand whether the client end can run at all.
bool haveoutsidepeer()
{
    if(access(debianpython, X_OK) != 0)
        return false;
    // The import itself is the probe: an interpreter without the enet module fails it, and the
    // error text is discarded.
    return runsilently(std::string(debianpython) + " -c 'import enet' 2>/dev/null");
}

} // namespace

TEST(voteround, twovotesofthreeendonthevotedmap)
{
    if(!haveoutsidepeer())
        GTEST_SKIP() << "python3-enet is not installed for /usr/bin/python3 (tools/deps.sh installs it)";
    scratchdir home;
    ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
    ASSERT_EQ(enet_initialize(), 0);
    setsvarbyname("mastername", "", true);
    bool hosting = false;
    // freeportpair only names a port, so another process can take it before the server binds it.
    // Each attempt picks a new port and rewrites the configuration.
    for(int attempt = 0; attempt < 10 && !hosting; attempt++)
    {
        const int port = freeportpair();
        if(port < 0)
            continue;
        // the server's own configuration sets the address, the port and the rotation
        std::ofstream cfg(home.path / "server-init.cfg");
        cfg << "serverip \"127.0.0.1\"\nserverport " << port << "\n";
        cfg << "maprotationreset\nmaprotation ffa \"a b\"\nmaprotation ctf c\n";
        // Closing writes out the buffered text; otherwise startserver could read an empty or
        // partial file.
        cfg.close();
        startserver(true, false);
        hosting = serverhosting();
    }
    ASSERT_TRUE(hosting);
    // Three maps are listed but the table counts 5 entries, so the count is not the number of
    // maps.
    EXPECT_EQ(maprotation.count, 5);
    // Starting from mode 0 makes the 11 expected below a result of the vote.
    servergamemode = 0;

    const std::string script = std::string(TEST_SOURCE_DIR) + "/game/rules/voteround.py";
    pythonchild child;
    ASSERT_TRUE(startpythonchild(child, script, {std::to_string(serverport)}));
    // The bound turns a child that hangs into a failed assertion instead of an endless test.
    for(int round = 0; round < 30000 && !child.exited; round++)
    {
        serverframe(false, 1);
        readpythonchild(child);
        pythonchildexited(child);
    }
    endpythonchild(child);
    const std::string &report = child.report;
    ASSERT_TRUE(child.exited) << "the outside clients did not finish";
    // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is tested first.
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << report;

    EXPECT_STREQ(servermapname, "c");
    EXPECT_EQ(servergamemode, 11);
    // everybody heard the suggestion, the decision and the change
    for(const char *name : {"ann", "ben", "cat"})
    {
        const std::string who = std::string("{\"name\":\"") + name + "\",\"texts\":[";
        const size_t at = report.find(who);
        ASSERT_NE(at, std::string::npos) << report;
        // Cutting at the first closing brace keeps one client's texts from satisfying the checks
        // for another.
        const std::string entry = report.substr(at, report.find('}', at) - at);
        EXPECT_NE(entry.find("\"ann suggests ctf on map c (select map to vote)\""), std::string::npos) << entry;
        EXPECT_NE(entry.find("\"vote passed by majority\""), std::string::npos) << entry;
        // The list closes right after one triple, so a second map change would fail here too.
        EXPECT_NE(entry.find("\"mapchanges\":[[\"c\",11,1]]"), std::string::npos) << entry;
        EXPECT_NE(entry.find("\"disconnected\":null"), std::string::npos) << entry;
    }
    dropremoteclients(DISC_NONE);
    closeserverhost();
    enet_deinitialize();
}
