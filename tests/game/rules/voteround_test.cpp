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

namespace
{

const char *const debianpython = "/usr/bin/python3";

bool haveoutsidepeer()
{
    if(access(debianpython, X_OK) != 0)
        return false;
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
    for(int attempt = 0; attempt < 10 && !hosting; attempt++)
    {
        const int port = freeportpair();
        if(port < 0)
            continue;
        // the server's own configuration sets the address, the port and the rotation
        std::ofstream cfg(home.path / "server-init.cfg");
        cfg << "serverip \"127.0.0.1\"\nserverport " << port << "\n";
        cfg << "maprotationreset\nmaprotation ffa \"a b\"\nmaprotation ctf c\n";
        cfg.close();
        startserver(true, false);
        hosting = serverhosting();
    }
    ASSERT_TRUE(hosting);
    EXPECT_EQ(maprotation.count, 5);
    servergamemode = 0;

    int output[2];
    ASSERT_EQ(pipe(output), 0);
    const std::string script = std::string(TEST_SOURCE_DIR) + "/game/rules/voteround.py";
    const std::string port = std::to_string(serverport);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if(child == 0)
    {
        dup2(output[1], 1);
        ::close(output[0]);
        ::close(output[1]);
        execl(debianpython, debianpython, script.c_str(), port.c_str(), (char *)nullptr);
        _exit(127);
    }
    ::close(output[1]);
    fcntl(output[0], F_SETFL, O_NONBLOCK);
    std::string report;
    int status = 0;
    bool exited = false;
    for(int round = 0; round < 30000 && !exited; round++)
    {
        serverframe(false, 1);
        char chunk[4096];
        ssize_t got = 0;
        while((got = read(output[0], chunk, sizeof(chunk))) > 0)
            report.append(chunk, size_t(got));
        exited = waitpid(child, &status, WNOHANG) == child;
    }
    if(!exited)
    {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    char chunk[4096];
    ssize_t got = 0;
    while((got = read(output[0], chunk, sizeof(chunk))) > 0)
        report.append(chunk, size_t(got));
    ::close(output[0]);
    ASSERT_TRUE(exited) << "the outside clients did not finish";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;

    EXPECT_STREQ(servermapname, "c");
    EXPECT_EQ(servergamemode, 11);
    // everybody heard the suggestion, the decision and the change
    for(const char *name : {"ann", "ben", "cat"})
    {
        const std::string who = std::string("{\"name\":\"") + name + "\",\"texts\":[";
        const size_t at = report.find(who);
        ASSERT_NE(at, std::string::npos) << report;
        const std::string entry = report.substr(at, report.find('}', at) - at);
        EXPECT_NE(entry.find("\"ann suggests ctf on map c (select map to vote)\""), std::string::npos) << entry;
        EXPECT_NE(entry.find("\"vote passed by majority\""), std::string::npos) << entry;
        EXPECT_NE(entry.find("\"mapchanges\":[[\"c\",11,1]]"), std::string::npos) << entry;
        EXPECT_NE(entry.find("\"disconnected\":null"), std::string::npos) << entry;
    }
    dropremoteclients(DISC_NONE);
    closeserverhost();
    enet_deinitialize();
}
