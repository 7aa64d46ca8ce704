// The single-player modes played in the client program under its own virtual display, with real X input (xdotool): what a death and the press that follows it bring.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/clientrun.h"
#include "tests/support/pointerinput.h"
#include "tests/support/virtualdisplay.h"

namespace
{

// Lines of the log from byte `from` on that begin with the text.
int occurrences(const std::string &log, const std::string &begin, size_t from = 0)
{
    int n = 0;
    for(size_t at = log.find(begin, from); at != std::string::npos; at = log.find(begin, at + 1))
        n += at == 0 || log[at - 1] == '\n';
    return n;
}

class MonsterPlay : public testing::Test
{
protected:
    void SetUp() override
    {
        if(!havecommand("xdotool"))
            GTEST_SKIP() << "xdotool is needed";
        display = std::make_unique<virtualdisplay>("800x600x24");
        if(!display->running())
            FAIL() << "no virtual display: " << display->failure;
        // the game's time follows the frames: the invasion (10 s of game
        // time after the start) is far off while the test plays
        client.frameclock = 20;
        pointerclient = &client;
    }

    void TearDown() override
    {
        if(display && display->running() && client.processid() > 0)
        {
            xdotool("key Pause");
            const clientresult r = client.finish(20);
            EXPECT_TRUE(r.exited) << "the client did not quit";
            EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        }
        pointerclient = nullptr;
    }

    // Starts the mode on the shipped crypt; the player is killed once the
    // game runs (PAUSE quits at the end).
    bool play(int mode)
    {
        // every frame tells whether the scoreboard is up
        const std::string script = "mainmenu 0; consize 0; glare 0; shadowmap 0; bind PAUSE [quit]; mode " + std::to_string(mode) +
                                   "; map crypt; " + pointerframetick +
                                   "scoretick = [echo SCOREBOARD $scoreboard; sleep 1 [scoretick]]; scoretick; sleep 300 [kill]; sleep 600000 [quit]";
        return client.start({"-t0", "-w800", "-h600", "-x" + script}) && client.waitforlog("you suicided!", 120);
    }

    std::unique_ptr<virtualdisplay> display;
    clientrun client;
};

} // namespace

TEST_F(MonsterPlay, AClickAfterADeathStartsTheInvasionMapAgainOrBringsBackTheClassicPlayerAloneWithTheScoreboardPutAway)
{
    const struct
    {
        int mode;
        const char *name;
        bool mapagain;
    } cases[] = {{-2, "DMSP", true}, {-3, "SP", false}};
    for(const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(play(c.mode)) << client.logsofar();
        const std::string started = client.logsofar();
        EXPECT_EQ(occurrences(started, "read map packages/base/crypt.ogz"), 1) << started;
        ASSERT_EQ(occurrences(started, std::string("game mode is ") + c.name), 1) << started;
        // the death brings up the scoreboard
        ASSERT_TRUE(framesdrawn(3)) << client.logsofar();
        const std::string dead = client.logsofar();
        EXPECT_NE(dead.find("SCOREBOARD 1\n", dead.find("you suicided!")), std::string::npos) << dead;
        const size_t mark = dead.size();
        // a person presses fire to come back
        ASSERT_TRUE(xdotool("click 1") && framesdrawn(10)) << client.logsofar();
        const std::string log = client.logsofar();
        EXPECT_EQ(occurrences(log, "read map packages/base/crypt.ogz", mark), c.mapagain ? 1 : 0) << log.substr(mark);
        EXPECT_EQ(occurrences(log, std::string("game mode is ") + c.name, mark), c.mapagain ? 1 : 0) << log.substr(mark);
        EXPECT_EQ(occurrences(log, "You wasted another life! The monsters stole your armour and some ammo...", mark), c.mapagain ? 0 : 1)
            << log.substr(mark);
        // and the new life puts it away
        EXPECT_EQ(log.compare(log.rfind("SCOREBOARD "), 13, "SCOREBOARD 0\n"), 0) << log.substr(mark);
        xdotool("key Pause");
        const clientresult r = client.finish(60);
        EXPECT_TRUE(r.exited) << "the client did not quit";
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    }
}

// A level's door whose level-trigger alias loads the next map, as a single
// player map ends: the player walks into it, the map changes under the
// frame's trigger pass, and the game goes on in the new map.
TEST_F(MonsterPlay, ADoorWhoseLevelTriggerLoadsAMapTakesThePlayerThereAndTheGameGoesOn)
{
    // F5 puts a kind-1 door with tag 5 under the editing player, and a light
    // after it in the entity list
    const std::string script = "mainmenu 0; consize 0; glare 0; shadowmap 0; bind PAUSE [quit]; mode -3; map crypt; " +
                               std::string(pointerframetick) +
                               "level_trigger_5 = [echo LEVEL-TRIGGER $triggerstate; map crypt]; "
                               "editbind F5 [entdrop 1; newent mapmodel 0 1 5; newent light 0; echo PLACED]; sleep 600000 [quit]";
    ASSERT_TRUE(client.start({"-t0", "-w800", "-h600", "-x" + script}) && client.waitforlog("game mode is SP", 120)) << client.logsofar();
    ASSERT_TRUE(framesdrawn(3)) << client.logsofar();
    ASSERT_TRUE(xdotool("key e") && framesdrawn(3)) << client.logsofar();
    ASSERT_TRUE(xdotool("key F5") && client.waitforlog("PLACED", 60)) << client.logsofar();
    const size_t mark = client.logsofar().size();
    // leaving edit mode the player drops onto the door
    ASSERT_TRUE(xdotool("key e") && client.waitforlog("LEVEL-TRIGGER 1", 60)) << client.logsofar();
    ASSERT_TRUE(framesdrawn(10)) << client.logsofar();
    const std::string log = client.logsofar();
    EXPECT_EQ(occurrences(log, "read map packages/base/crypt.ogz", mark), 1) << log.substr(mark);
    EXPECT_EQ(occurrences(log, "game mode is SP", mark), 1) << log.substr(mark);
    xdotool("key Pause");
    const clientresult r = client.finish(60);
    EXPECT_TRUE(r.exited) << "the client did not quit";
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
}
