// Tests of the frame loop's clock arithmetic on a fake tick source: the limiter, game speed, stalls, pause, the clock correction and the frame-time history.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/clock.h"
#include "engine/core/screen.h"
#include "engine/script/runscript.h"
#include "engine/shell/frameclock.h"
#include "engine/shell/shell.h"
#include "engine/ui/menus.h"
#include "game/gamemode.h"

namespace
{

// The fake clock: ticks advance only by sleeping or by the test.
uint32_t faketicks = 0;
std::vector<uint32_t> sleeps;

uint32_t readfaketicks()
{
    return faketicks;
}

void fakesleep(uint32_t ms)
{
    sleeps.push_back(ms);
    faketicks += ms;
}

class FrameClock : public testing::Test
{
protected:
    void SetUp() override
    {
        clockticks = readfaketicks;
        clocksleep = fakesleep;
        faketicks = 100000;
        sleeps.clear();
        realmillis = 1;
        gamemillis = 1;
        framemillis = 0;
        speedcarry = 0;
        fpscarry = 0;
        framecount = 0;
        simulatedremoteserver = false;
        runscript("clockfix 0; clockerror 1000000; maxfps 200; menufps 60");
        // the server's speed and pause as the client last heard them
        gamespeed = 100;
        paused = 0;
        mainmenu = 0;
        // the correction restarts at the present corrected clock
        resetclockcorrection();
        resetfpshistory();
    }
    void TearDown() override
    {
        simulatedremoteserver = false;
        mainmenu = 1;
    }

    // Frames whose work takes `work` ms each; the real time between them.
    std::vector<int> periods(int frames, int work)
    {
        std::vector<int> result;
        for(int i = 0; i < frames; i++)
        {
            int before = realmillis;
            faketicks += uint32_t(work);
            advanceclocks();
            result.push_back(realmillis - before);
        }
        return result;
    }
};

TEST_F(FrameClock, LimiterSpreadsTheRemainderOverTheFrames)
{
    runscript("maxfps 60");
    std::vector<int> p = periods(60, 0);
    EXPECT_EQ(p[0], 16);
    EXPECT_EQ(p[1], 17);
    EXPECT_EQ(p[2], 17);
    int total = 0;
    for(int ms : p)
        total += ms;
    EXPECT_EQ(total, 1000);

    runscript("maxfps 200");
    p = periods(4, 2);
    for(int ms : p)
        EXPECT_EQ(ms, 5);
}

TEST_F(FrameClock, SlowFrameResetsTheCarryAndSleepsNot)
{
    runscript("maxfps 60");
    periods(1, 0);
    EXPECT_NE(fpscarry, 0);
    sleeps.clear();
    periods(1, 30);
    EXPECT_TRUE(sleeps.empty());
    EXPECT_EQ(fpscarry, 0);
}

TEST_F(FrameClock, MenuRateFollowsTheMenuAndMaxfps)
{
    struct ratecase
    {
        int maxfps, menufps, menu, period; // menu 1 in the menu, 2 iconified; period 0: no sleeping
    } cases[] = {
        {0, 0, 1, 0},    // no limit at all
        {0, 60, 1, 16},  // 60 in the menu
        {0, 60, 0, 0},   // unlimited in game
        {50, 100, 1, 20}, // the menu is lowered to maxfps
        {200, 60, 0, 5},
        {200, 50, 2, 20}, // 2: not in the menu, but iconified
    };
    for(const ratecase &c : cases)
    {
        SetUp();
        runscript(("maxfps " + std::to_string(c.maxfps) + "; menufps " + std::to_string(c.menufps)).c_str());
        mainmenu = c.menu == 1;
        appminimized = c.menu == 2;
        std::vector<int> p = periods(1, 0);
        appminimized = false;
        EXPECT_EQ(p[0], c.period) << c.maxfps << " " << c.menufps << " " << c.menu;
    }
}

TEST_F(FrameClock, GameSpeedCarriesTheRemainder)
{
    runscript("maxfps 0");
    gamespeed = 50;
    std::vector<int> steps;
    for(int i = 0; i < 4; i++)
    {
        faketicks += 5;
        advanceclocks();
        steps.push_back(framemillis);
    }
    EXPECT_EQ(steps, (std::vector<int>{2, 3, 2, 3}));

    gamespeed = 100;
    faketicks += 7;
    advanceclocks();
    EXPECT_EQ(framemillis, 7);
}

TEST_F(FrameClock, StallIsCappedOnlyOutsideMultiplayerAndStopsWhilePaused)
{
    runscript("maxfps 0");
    struct stallcase
    {
        bool multiplayer, paused;
        int gameadvance;
    } cases[] = {{false, false, 200}, {true, false, 5000}, {false, true, 0}};
    for(const stallcase &c : cases)
    {
        SetUp();
        runscript("maxfps 0");
        simulatedremoteserver = c.multiplayer;
        paused = c.paused ? 1 : 0;
        int game = gamemillis, real = realmillis;
        faketicks += 5000;
        advanceclocks();
        EXPECT_EQ(gamemillis - game, c.gameadvance) << c.multiplayer << c.paused;
        EXPECT_EQ(realmillis - real, 5000);
        paused = 0;
    }
}

TEST_F(FrameClock, HourLongStallInMultiplayerAtTopSpeedDoesNotOverflow)
{
    runscript("maxfps 0");
    gamespeed = 1000;
    simulatedremoteserver = true;
    int game = gamemillis;
    faketicks += 3600000;
    advanceclocks();
    EXPECT_EQ(framemillis, INT32_MAX / 100);
    EXPECT_EQ(gamemillis - game, framemillis);
}

TEST_F(FrameClock, ClockCorrectionRunsFastWithoutAJump)
{
    runscript("maxfps 0");
    faketicks += 1000;
    advanceclocks();
    int before = readclock();
    runscript("clockerror 1010000; clockfix 1");
    EXPECT_EQ(readclock(), before);
    faketicks += 1000;
    EXPECT_EQ(readclock(), before + 1010);
    faketicks += 100000;
    EXPECT_EQ(readclock(), before + 102010);
}

TEST_F(FrameClock, ClockNeverGoesBackAndSurvivesTheTickWrap)
{
    runscript("maxfps 0");
    faketicks = 0xFFFFFF00u;
    resetclockcorrection();
    int before = readclock();
    faketicks += 0x200; // past the 32-bit wrap
    EXPECT_EQ(readclock(), before + 0x200);
    // a clock that would go back is held
    runscript("clockerror 990000; clockfix 1");
    realmillis = readclock() + 50;
    EXPECT_EQ(readclock(), realmillis);
    advanceclocks();
    EXPECT_EQ(framemillis, 0);
}

TEST_F(FrameClock, HistorySkipsTheFirstFrameAndClampsEntries)
{
    runscript("maxfps 0");
    EXPECT_EQ(runscript("getfps 1"), 1000);
    EXPECT_EQ(runscript("getfps"), 1000);
    recordframetime(3000); // the first frame
    EXPECT_EQ(fpshistoryindex, 0);
    recordframetime(0);
    EXPECT_EQ(fpshistory[0], 1);
    recordframetime(3000);
    EXPECT_EQ(fpshistory[1], 1000);
    EXPECT_EQ(runscript("getfps 1"), 1);
    for(int i = 0; i < 58; i++)
        recordframetime(10);
    EXPECT_EQ(fpshistoryindex, 0);
    recordframetime(20);
    EXPECT_EQ(fpshistory[0], 20);
    EXPECT_EQ(fpshistoryindex, 1);
    EXPECT_EQ(framecount, 62);
    // 20 + 1000 + 58 x 10 = 1600 ms over 60 frames
    int fps = 0, best = 0, worst = 0;
    fpsfromhistory(fps, best, worst);
    EXPECT_EQ(fps, 37);
    EXPECT_EQ(best, 100 - 37);
    EXPECT_EQ(worst, 37 - 1);
}

} // namespace
