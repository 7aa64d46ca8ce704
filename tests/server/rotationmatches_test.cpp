// The server program as its own process playing a match to its end at the highest game speed, and the map and mode its rotation picks next for the libenet client that stayed.
#include <string>
#include <vector>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "tests/support/freeports.h"
#include "tests/support/gamewire.h"
#include "tests/support/programpeer.h"
#include "tests/support/serverprogramparts.h"
#include "tests/support/serverrun.h"

namespace
{

const char *const started = "dedicated server started, waiting for clients...\n";

struct rotationmatches : testing::Test
{
    void SetUp() override { ASSERT_EQ(enet_initialize(), 0); }
    void TearDown() override { enet_deinitialize(); }
};

// Whether a packet of the client holds the map change to the map and mode.
bool sawmapchange(const programpeer &client, const char *map, int mode)
{
    return client.holds(1, wire().i(msg_mapchange).s(map).i(mode).i(1).bytes);
}

} // namespace

// The rotation goes on from a finished match past entries of offline modes
// only, and an entry that also has online modes gives one of those: landing
// on an offline mode would drop everybody and lock the server.
TEST_F(rotationmatches, afinishedmatchgoesontoanonlinemodeandkeepsitsplayers)
{
    struct row
    {
        const char *rotation; // the rotation after the first map's entry
        const char *map;      // the map the match after it is on
        int mode;
    };
    const row rows[] = {
        {"\"SP DMSP\" offline teamplay second", "second", 2},
        {"\"SP instagib\" mixed", "mixed", 3},
    };
    for(const row &r : rows)
    {
        SCOPED_TRACE(r.rotation);
        serverrun server;
        programpeer client;
        const int port = freeportpair();
        ASSERT_GT(port, 0);
        server.writeconfig("publicserver 0\nrestrictgamespeed 0\nmaprotationreset\nmaprotation ffa first " +
                           std::string(r.rotation) + "\n");
        ASSERT_TRUE(server.start({"-q" + server.file("home"), "-i127.0.0.1", "-j" + std::to_string(port), "-m"}));
        ASSERT_TRUE(server.waitfor(started)) << server.out() << server.err();
        ASSERT_TRUE(client.join(port, "stayer"));
        ASSERT_TRUE(sawmapchange(client, "first", 0));

        // a master sets the speed: ten minutes of game time in one minute,
        // then an intermission as fast
        client.send(1, wire().i(msg_setmaster).i(client.number).i(1).s("").bytes);
        const std::string claimed = "stayer claimed master";
        ASSERT_TRUE(client.waituntil([&] { return client.holds(1, std::vector<uint8_t>(claimed.begin(), claimed.end())); }))
            << server.out();
        client.send(1, wire().i(msg_gamespeed).i(1000).bytes);
        ASSERT_TRUE(client.waituntil([&] { return client.holds(1, wire().i(msg_timeleft).i(0).bytes); }, 4000))
            << server.out();
        client.send(1, wire().i(msg_gamespeed).i(1000).bytes);
        const bool changed = client.waituntil([&] { return sawmapchange(client, r.map, r.mode); }, 800);
        EXPECT_FALSE(client.dropped);
        ASSERT_TRUE(changed) << server.out();
        EXPECT_EQ(server.out().find("server is in local mode"), std::string::npos) << server.out();

        // a newcomer gets in as well
        programpeer later;
        EXPECT_TRUE(later.join(port, "newcomer")) << server.out();
        EXPECT_TRUE(server.running());
    }
}
