// A listen server in the client program, its own player in the game: what the host's log says about a remote player.
#include <gtest/gtest.h>

#include <string>

#include <enet/enet.h>

#include "game/rules/protocol.h"
#include "tests/support/clientrun.h"
#include "tests/support/freeports.h"
#include "tests/support/programpeer.h"
#include "tests/support/virtualdisplay.h"

namespace
{

int countof(const std::string &text, const std::string &what)
{
    int n = 0;
    for(size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        n++;
    return n;
}

struct enetlibrary : testing::Test
{
    void SetUp() override { ASSERT_EQ(enet_initialize(), 0); }
    void TearDown() override { enet_deinitialize(); }
};

// The host's player gets the line as every player does and its console logs
// it: the server's own log line would be a second copy.
TEST_F(enetlibrary, ARefusedPlayerIsLoggedOnceOnTheHost)
{
    virtualdisplay display("640x480x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;
    const int port = freeportpair();
    ASSERT_GT(port, 0);
    clientrun host;
    host.environment.push_back("DISPLAY=" + display.name);
    // the host looks for its next step in a file the test writes
    host.home.write("next.cfg", "// nothing yet\n");
    ASSERT_TRUE(host.start({"-d1", "-j" + std::to_string(port), "-t0", "-w640", "-h480",
                            "-xserverpass secret; mode 0; map courtyard; sleep 1 [echo HOSTING]; "
                            "poll = [sleep 100 [exec next.cfg; poll]]; poll"}));
    ASSERT_TRUE(host.waitforlog("HOSTING")) << host.logsofar();

    programpeer guest;
    guest.peer = connectloopback(guest.host, port);
    ASSERT_NE(guest.peer, nullptr);
    ASSERT_TRUE(guest.waitforcode(msg_serverinfo));
    guest.send(1, wire().i(msg_connect).s("guest").i(1).s("").s("").s("").bytes);
    guest.waituntil([&] { return guest.dropped; });
    ASSERT_TRUE(guest.dropped);
    guest.peer = nullptr;

    host.home.write("next.cfg", "echo AFTER-DROP; quit\n");
    clientresult r = host.finish();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string line = "client (127.0.0.1) disconnected because: invalid password\n";
    const size_t end = r.out.find("AFTER-DROP\n");
    ASSERT_NE(end, std::string::npos) << r.out;
    EXPECT_EQ(countof(r.out.substr(0, end), line), 1) << r.out;
}

} // namespace
