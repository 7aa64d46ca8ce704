// Playing together through the server program: client programs, each under its own virtual display and driven by real keys and mouse motion, in one game; what each shows of the others is read through their own scripts.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <enet/enet.h>

#include "tests/support/freeports.h"
#include "tests/support/outsidetool.h"
#include "tests/support/playerclient.h"
#include "tests/support/serverrun.h"

namespace
{

class NetPlay : public testing::Test
{
protected:
    serverrun server;
    int port = -1;
    playerclient bob, charlie;
    bool enetstarted = false;

    // rotation: the server's game, in its modes and maps
    void startserver(const std::string &rotation)
    {
        if(!havecommand("xdotool"))
            GTEST_SKIP() << "xdotool is needed";
        ASSERT_EQ(enet_initialize(), 0);
        enetstarted = true;
        server.writeconfig("publicserver 0\nmaprotationreset\nmaprotation " + rotation + "\n");
        port = freeportpair();
        ASSERT_GT(port, 0);
        ASSERT_TRUE(server.start({"-q" + server.file("home"), "-k" PROJECT_SOURCE_DIR, "-i127.0.0.1", "-j" + std::to_string(port), "-m"}));
        ASSERT_TRUE(server.waitfor("dedicated server started, waiting for clients...\n")) << server.out() << server.err();
    }

    void TearDown() override
    {
        for(playerclient *p : {&charlie, &bob})
            if(p->display && p->run.running())
            {
                p->run.home.write("step.cfg", "quit\n");
                p->xdotool("key F12");
                p->run.finish(10);
            }
        server.stop();
        if(enetstarted)
            enet_deinitialize();
    }

    // Starts the player and waits until it has its client number.
    void join(playerclient &p, const char *who)
    {
        if(!p.start(who, port))
        {
            if(!p.display->running())
                FAIL() << "no virtual display: " << p.display->failure;
            FAIL() << who << " did not start: " << p.run.logsofar();
        }
        ASSERT_TRUE(p.stepuntil("(>= (getclientnum) 0)", "1")) << p.run.logsofar() << server.out();
    }

    // bob plays, charlie joins and spectates; he follows bob when follow is set
    void bobandspectator(bool follow)
    {
        startserver("ffa courtyard");
        if(HasFatalFailure() || IsSkipped())
            return;
        join(bob, "bob");
        if(HasFatalFailure() || IsSkipped())
            return;
        join(charlie, "charlie");
        if(HasFatalFailure() || IsSkipped())
            return;
        const std::vector<std::string> bobnumber = bob.values("(getclientnum)");
        ASSERT_EQ(bobnumber.size(), 1u);
        ASSERT_TRUE(charlie.stepuntil("(getclientnum bob)", bobnumber[0]));
        ASSERT_FALSE(charlie.step("spectator 1").empty());
        ASSERT_TRUE(charlie.stepuntil("(isspectator (getclientnum))", "1")) << charlie.run.logsofar();
        if(follow)
            startfollowing();
    }

    void startfollowing()
    {
        ASSERT_FALSE(charlie.step("follow bob").empty());
        ASSERT_TRUE(charlie.stepuntil("(>= (getfollow) 0)", "1")) << charlie.run.logsofar();
    }

    // Holds the key until the player stands at least distance away from
    // where it started, then waits until it stands still; where it stopped.
    std::vector<float> walk(playerclient &p, const char *key, float distance)
    {
        const std::vector<float> from = p.position();
        p.xdotool(std::string("keydown ") + key);
        std::vector<float> at = from;
        for(int i = 0; i < 2000 && flatdistance(at, from) < distance && !at.empty(); i++)
            at = p.position();
        p.xdotool(std::string("keyup ") + key);
        for(std::vector<float> last; !at.empty() && at != last;)
        {
            last = at;
            at = p.position();
        }
        EXPECT_GE(flatdistance(at, from), distance) << p.name << " did not walk " << key;
        return at;
    }

    // The spectator's view takes the followed player's place: steps until it
    // stands where the player stands (the wire keeps sixteenths).
    bool showsat(playerclient &p, const std::vector<float> &at)
    {
        for(int i = 0; i < 2000; i++)
        {
            const std::vector<float> seen = p.position();
            if(seen.empty())
                return false;
            if(flatdistance(seen, at) < 1)
                return true;
        }
        return false;
    }
};

} // namespace

// Following ends by the command or because the followed player leaves;
// either way the spectator goes on from the followed player's last place,
// not from where it stood before it followed.
TEST_F(NetPlay, ASpectatorStaysWhereTheFollowedPlayerWasWhenFollowingEnds)
{
    bobandspectator(false);
    if(HasFatalFailure() || IsSkipped())
        return;
    const std::vector<float> before = charlie.position();

    // bob walks on each time, away from the start where the spectator may
    // have stood too (both may spawn at one start before they know of each
    // other)
    struct ending
    {
        const char *ends; // run by the spectator, else by the followed player
        bool byspectator;
    };
    const ending endings[] = {
        {"follow \"\"", true},
        {"disconnect", false},
    };
    for(const ending &e : endings)
    {
        SCOPED_TRACE(e.ends);
        startfollowing();
        if(HasFatalFailure())
            return;
        const std::vector<float> stopped = walk(bob, "w", 48);
        ASSERT_FALSE(stopped.empty());
        ASSERT_GT(flatdistance(stopped, before), 16) << "bob stopped where the spectator stood before";
        ASSERT_TRUE(showsat(charlie, stopped)) << charlie.run.logsofar();

        const size_t from = charlie.run.logsofar().size();
        ASSERT_FALSE((e.byspectator ? charlie : bob).step(e.ends).empty());
        ASSERT_TRUE(charlie.waitfornew("follow off", from)) << charlie.run.logsofar();
        // frames after following ended, the spectator has not moved
        for(int frame = 0; frame < 3; frame++)
        {
            const std::vector<float> now = charlie.position();
            ASSERT_LT(flatdistance(now, stopped), 1) << "the spectator stands at " << (now.empty() ? -1 : now[0]) << " "
                                                     << (now.size() > 1 ? now[1] : -1) << ", bob stopped at " << stopped[0] << " "
                                                     << stopped[1];
        }
    }
}

// A player who dies lies where he fell on the other screens: a spectator
// following him keeps looking at the body while it slides to rest (the
// dead view backs off a little), instead of the body jumping elsewhere.
TEST_F(NetPlay, ADeadPlayerStaysWhereHeFellOnTheOthersScreens)
{
    bobandspectator(true);
    if(HasFatalFailure() || IsSkipped())
        return;
    const std::vector<float> stood = bob.position();
    ASSERT_TRUE(showsat(charlie, stood)) << charlie.run.logsofar();

    const size_t from = charlie.run.logsofar().size();
    ASSERT_FALSE(bob.step("kill").empty());
    ASSERT_TRUE(charlie.waitfornew("bob suicided", from)) << charlie.run.logsofar();
    // the body slides for two seconds of game time after the death
    const std::vector<std::string> start = charlie.values("(getmillis)");
    ASSERT_EQ(start.size(), 1u);
    for(;;)
    {
        const std::vector<std::string> seen = charlie.values("(getmillis) (getcampos)");
        ASSERT_EQ(seen.size(), 4u);
        const std::vector<float> at = {strtof(seen[1].c_str(), nullptr), strtof(seen[2].c_str(), nullptr), strtof(seen[3].c_str(), nullptr)};
        ASSERT_LT(flatdistance(at, stood), 40) << "the view of the dead bob stands at " << at[0] << " " << at[1] << " " << at[2]
                                                << ", bob fell at " << stood[0] << " " << stood[1] << " " << stood[2];
        ASSERT_LT(fabsf(at[2] - stood[2]), 24) << "the view of the dead bob is at height " << at[2] << ", bob fell at " << stood[2];
        if(atoi(seen[0].c_str()) - atoi(start[0].c_str()) > 2500)
            break;
    }
}
