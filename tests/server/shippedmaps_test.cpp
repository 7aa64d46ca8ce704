// The dedicated server on the shipped data: run as `sh tools/server.sh` runs it, with the shipped server-init.cfg, it starts its rotation on a shipped map and takes every shipped map in its modes with no error line.
#include <string>
#include <vector>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "game/rules/protocol.h"
#include "tests/support/freeports.h"
#include "tests/support/programpeer.h"
#include "tests/support/serverprogram.h"
#include "tests/support/serverrun.h"

namespace
{

// A player of the server program that looks for messages in what arrived.
struct player : programpeer
{
    // Whether a packet holds these ints in a row as the wire codes them.
    bool saw(const std::vector<int> &ints) const
    {
        wire w;
        for(int v : ints)
            w.i(v);
        return holds(-1, w.bytes);
    }

    // Whether a packet holds the map change to the map in the mode.
    bool sawmapchange(const char *map, int mode) const { return holds(-1, wire().i(msg_mapchange).s(map).i(mode).bytes); }
};

// How many times the server logged a player leaving.
size_t leavings(const std::string &log)
{
    size_t n = 0;
    for(size_t at = log.find("disconnected client"); at != std::string::npos; at = log.find("disconnected client", at + 1))
        n++;
    return n;
}

} // namespace

TEST(ShippedMaps, TheServerRunsTheShippedRotationAndTakesEveryShippedMap)
{
    ASSERT_EQ(enet_initialize(), 0);
    serverrun server;
    // the shipped configuration as it is, with no master server
    server.writeconfig(readfilebytes(PROJECT_SOURCE_DIR "/server-init.cfg") + "publicserver 0\n");
    const int port = freeportpair();
    ASSERT_GT(port, 0);
    ASSERT_TRUE(server.start({"-q" + server.file("home"), "-k" PROJECT_SOURCE_DIR, "-i127.0.0.1", "-j" + std::to_string(port), "-m"}));
    ASSERT_TRUE(server.waitfor("dedicated server started, waiting for clients...\n")) << server.out() << server.err();

    player p;
    ASSERT_TRUE(p.join(port, "voter")) << server.out();
    // the first game runs the rotation's first map in free for all
    EXPECT_TRUE(p.waituntil([&p] { return p.sawmapchange("courtyard", 0); })) << server.out();

    // what the server tells a player who joins of the map's objects, which
    // it read from the map file itself: the fortress's two flags (no score
    // yet), its three bases
    struct mapcase
    {
        const char *map;
        int mode;
        std::vector<int> objects;
    };
    const mapcase cases[] = {
        {"fortress", 11, {msg_flagsetup, 0, 0, 2}},
        {"fortress", 9, {msg_basesetup, 3}},
        {"courtyard", 2, {}},
        {"fortress", 20, {}},
        {"courtyard", 0, {}},
    };
    for(const mapcase &c : cases)
    {
        SCOPED_TRACE(std::string(c.map) + " in mode " + std::to_string(c.mode));
        p.send(1, wire().i(msg_mapvote).s(c.map).i(c.mode).bytes);
        // the only player's vote decides at once
        EXPECT_TRUE(p.waituntil([&p, &c] { return p.sawmapchange(c.map, c.mode); })) << server.out();
        if(!c.objects.empty())
        {
            size_t left = 0;
            {
                player late;
                ASSERT_TRUE(late.join(port, "late")) << server.out();
                EXPECT_TRUE(late.waituntil([&late, &c] { return late.saw(c.objects); })) << "the server did not set up the map's objects";
                left = leavings(server.out()) + 1;
            }
            // the voter alone again before the next vote
            EXPECT_TRUE(p.waituntil([&server, left] { return leavings(server.out()) >= left; })) << server.out();
        }
        p.received.clear();
    }
    server.stop();
    enet_deinitialize();
    const std::string log = server.out() + server.err();
    for(const char *word : {"could not", "cannot", "failed", "error", "damaged", "unknown", "warning", "malformatted", "Sanitizer"})
        EXPECT_EQ(log.find(word), std::string::npos) << word << "\n" << log;
}
