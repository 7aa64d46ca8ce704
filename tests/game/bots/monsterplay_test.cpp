// The single-player modes played in the client program under its own virtual display, with real X input (xdotool): what a death and the press that follows it bring, the crypt's start and the crypt's end leading on to the catacomb.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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

// What the client's script prints every 50 ms of its clock: the camera,
// the game time and the player's deaths.
struct playstate
{
    float x, y, z;
    int millis, deaths;
};

std::vector<playstate> playstates(const std::string &log)
{
    std::vector<playstate> states;
    for(size_t at = log.find("STATE "); at != std::string::npos; at = log.find("STATE ", at + 1))
    {
        playstate s;
        if((at == 0 || log[at - 1] == '\n') && log.find('\n', at) != std::string::npos &&
           sscanf(log.c_str() + at, "STATE %f %f %f %d %d", &s.x, &s.y, &s.z, &s.millis, &s.deaths) == 5)
            states.push_back(s);
    }
    return states;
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

    // Waits for a state printed after the first `after` that satisfies
    // done. The deadline only ends a run that went wrong.
    bool waitstate(size_t after, const std::function<bool(const playstate &)> &done, playstate *found = nullptr)
    {
        for(const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300); std::chrono::steady_clock::now() < until;)
        {
            const std::vector<playstate> states = playstates(client.logsofar());
            for(size_t k = after; k < states.size(); k++)
                if(done(states[k]))
                {
                    if(found)
                        *found = states[k];
                    return true;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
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

// A player who holds W from the crypt's start for 15 s of game time walks
// into the start room's wall: the exit is far off, and no monster is there
// to wake and kill the player, nor sees the player from afar.
TEST_F(MonsterPlay, HoldingWFromTheCryptsStartForFifteenSecondsNeitherReachesTheExitNorMeetsAMonster)
{
    const std::string script = "mainmenu 0; consize 0; glare 0; shadowmap 0; bind PAUSE [quit]; mode -3; map crypt; " +
                               std::string(pointerframetick) +
                               "statereport = [echo STATE (getcampos) (getmillis) (getdeaths); sleep 50 [statereport]]; statereport; "
                               "sleep 600000 [quit]";
    ASSERT_TRUE(client.start({"-t0", "-w800", "-h600", "-x" + script}) && client.waitforlog("game mode is SP", 120)) << client.logsofar();
    // the spawn the server sends comes a few frames after the map
    ASSERT_TRUE(framesdrawn(10)) << client.logsofar();
    const playstate start = playstates(client.logsofar()).back();
    const size_t pressed = playstates(client.logsofar()).size();
    const int from = playstates(client.logsofar()).back().millis;
    ASSERT_TRUE(xdotool("keydown w"));
    playstate last;
    const bool held = waitstate(pressed, [from](const playstate &s) { return s.millis >= from + 15000; }, &last);
    xdotool("keyup w");
    ASSERT_TRUE(held) << client.logsofar();
    const std::string log = client.logsofar();
    EXPECT_EQ(log.find("you reached the exit!"), std::string::npos) << log;
    for(const playstate &s : playstates(log))
        EXPECT_EQ(s.deaths, 0) << "killed at " << s.x << " " << s.y << " after " << s.millis << " ms";
    // W walked the player up to the start room's wall, and it held the
    // player there, in the room (160 units a side)
    const float walked = std::hypot(last.x - start.x, last.y - start.y);
    EXPECT_GT(walked, 64) << "W did not move the player";
    EXPECT_LT(walked, 160) << "left the start room to " << last.x << " " << last.y;
    EXPECT_EQ(log.find("monster(s) remaining"), std::string::npos) << log;
}

// The crypt's end (the script's endsp, as a level's own script ends it)
// brings the intermission and its time score, then the rotation's next
// level, the catacomb, in single player again with its own monsters.
TEST_F(MonsterPlay, EndingTheCryptGoesOnToTheCatacombInSinglePlayer)
{
    const std::string script = "mainmenu 0; consize 0; glare 0; shadowmap 0; bind PAUSE [quit]; mode -3; map crypt; " +
                               std::string(pointerframetick) +
                               "montick = [echo MONSTERS (mapname) (nummonsters 0 2); sleep 500 [montick]]; montick; "
                               "sleep 2000 [endsp]; sleep 600000 [quit]";
    ASSERT_TRUE(client.start({"-t0", "-w800", "-h600", "-x" + script}) && client.waitforlog("you reached the exit!", 120))
        << client.logsofar();
    const size_t ended = client.logsofar().find("you reached the exit!\n");
    // the catacomb's title, from its own settings
    ASSERT_TRUE(client.waitforlog("Catacomb: the way down to the carrot", 300)) << client.logsofar();
    ASSERT_TRUE(client.waitforlog("MONSTERS catacomb 12", 120)) << client.logsofar();
    const std::string log = client.logsofar();
    const size_t next = log.find("read map packages/base/catacomb.ogz", ended);
    ASSERT_NE(next, std::string::npos) << log.substr(ended);
    EXPECT_NE(log.find("single player time score", ended), std::string::npos) << log.substr(ended);
    EXPECT_LT(log.find("intermission:", ended), next) << log.substr(ended);
    EXPECT_EQ(occurrences(log, "game mode is SP", next), 1) << log.substr(next);
    EXPECT_EQ(log.find("read map packages/base/courtyard.ogz"), std::string::npos) << log;
    EXPECT_NE(log.find("MONSTERS crypt 13\n"), std::string::npos) << log;
}
