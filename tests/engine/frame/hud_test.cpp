// Tests of the HUD pass: the texts it lays out (seen through painttext), the refresh gate, the clock, the statistics lines, what hidehud keeps, and the edit cursor in the running client.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/edit/edit.h"
#include "engine/frame/hud.h"
#include "engine/render/batches.h"
#include "engine/render/render.h"
#include "engine/render/text.h"
#include "engine/render/worldpasses.h"
#include "engine/script/cmdline.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/shell/shell.h"
#include "engine/texture/texture.h"
#include "engine/ui/menus.h"
#include "tests/support/clientrun.h"
#include "tests/support/glwindow.h"
#include "tests/support/scriptrun.h"
#include "tests/support/virtualdisplay.h"
#include "tests/support/worldgen.h"

extern int32_t fpshistory[];
void resetfpshistory();

namespace
{

struct paintcall
{
    std::string text;
    int x, y;
};
std::vector<paintcall> painted;

void capture(const char *text, int x, int y)
{
    painted.push_back({text, x, y});
}

// The first painted text that begins with prefix, or null.
const paintcall *paintedwith(const std::string &prefix)
{
    for(const paintcall &p : painted)
        if(p.text.compare(0, prefix.size(), prefix) == 0)
            return &p;
    return nullptr;
}

class Hud : public ::testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_GLWINDOW();
        // the edit cursor of edit mode looks into a world
        resetworld(10);
        resetfpshistory();
        painttexttrace = capture;
        painted.clear();
        runscripttext("hidehud 0; hidestats 0; showfps 1; showfpsrange 0; wallclock 0; showeditstats 0; aspect 0; fullconsole 0");
        editmodeon = false;
        mainmenu = 0;
    }
    void TearDown() override
    {
        painttexttrace = nullptr;
        editmodeon = false;
        closecommandline();
    }
    void frame(int w = 640, int h = 480)
    {
        painted.clear();
        drawhud(w, h);
    }
};

TEST_F(Hud, AForcedAspectWidensTheScreenBeforeTheTextResolution)
{
    const int fh = fontheight();
    // 1280 x 1024 is its own text resolution; at aspect 1.6 it is 1639 wide
    const struct
    {
        float aspect;
        int w, h;
    } cases[] = {{0, 1280, 1024}, {1.6f, 1639, 1024}};
    for(const auto &c : cases)
    {
        aspect = c.aspect;
        frame(1280, 1024);
        const paintcall *fps = paintedwith("fps ");
        ASSERT_NE(fps, nullptr) << c.aspect;
        EXPECT_EQ(fps->x, int(float(c.w) / conscale) - 5 * fh) << c.aspect;
        EXPECT_EQ(fps->y, int(float(c.h) / conscale) - 3 * fh / 2) << c.aspect;
    }
    aspect = 0;
}

TEST(HudGate, ANumberChangesAtMostOncePerTick)
{
    statgate gate;
    int changes = 0, shown = 0;
    // a value that changes every 10 ms frame, over two seconds of 200 ms ticks
    for(int now = 1000; now < 3000; now += 10)
    {
        const int32_t current = now;
        gatestats(gate, &current, 1, now);
        if(gate.shown[0] != shown)
        {
            changes++;
            shown = gate.shown[0];
            // the shown number is the value of the first frame of its tick
            EXPECT_EQ(now % 200, 0) << now;
        }
    }
    EXPECT_EQ(changes, 10);
    // a steady value is followed at once
    statgate steady;
    const int32_t seven = 7;
    gatestats(steady, &seven, 1, 5);
    EXPECT_EQ(steady.shown[0], 7);
}

TEST(HudClock, TwelveAndTwentyFourHourFormsMatchDate)
{
    REQUIRE_TOOL("date");
    const struct
    {
        int h24, secs;
        const char *format;
    } cases[] = {{0, 0, "+%-I:%M%P"}, {1, 0, "+%H:%M"}, {1, 1, "+%H:%M:%S"}};
    for(const auto &c : cases)
    {
        wallclock24 = c.h24;
        wallclocksecs = c.secs;
        // date formats the same second, told which
        const time_t now = time(nullptr);
        std::string expected;
        ASSERT_TRUE(runcommand("date -d @" + std::to_string(int64_t(now)) + " " + shellquote(c.format), expected));
        while(!expected.empty() && expected.back() == '\n')
            expected.pop_back();
        fixedtext text;
        ASSERT_TRUE(formatwallclock(now, text));
        EXPECT_EQ(std::string(text), expected) << c.format;
    }
    // 9:05 in the morning: the leading zero goes, the letters are small
    struct tm morning = {};
    morning.tm_year = 126;
    morning.tm_mon = 11;
    morning.tm_mday = 27;
    morning.tm_hour = 9;
    morning.tm_min = 5;
    morning.tm_isdst = -1;
    const time_t t = mktime(&morning);
    fixedtext text;
    wallclock24 = 0;
    wallclocksecs = 0;
    ASSERT_TRUE(formatwallclock(t, text));
    EXPECT_STREQ(text, "9:05am");
    wallclock24 = 1;
    ASSERT_TRUE(formatwallclock(t, text));
    EXPECT_STREQ(text, "09:05");
    wallclock24 = 0;
}

TEST_F(Hud, TheClockStandsAboveTheFrameRate)
{
    const int fh = fontheight();
    wallclock = 1;
    frame();
    wallclock = 0;
    const paintcall *fps = paintedwith("fps ");
    ASSERT_NE(fps, nullptr);
    ASSERT_GE(painted.size(), 2u);
    // the clock is the text right after the frame rate, one line higher
    const paintcall &clock = painted[1];
    EXPECT_EQ(clock.y, fps->y - fh);
    EXPECT_NE(clock.text.find(':'), std::string::npos) << clock.text;
}

TEST_F(Hud, StatisticsLinesHaveTheirFormsAndZeroPercentWithoutArrays)
{
    showeditstats = 1;
    // nothing of the world drawn, and no arrays to divide by
    worldtricount = 0;
    worldvertcount = 0;
    drawcallcount = 12;
    batchdrawcount = 3;
    frame();
    showeditstats = 0;
    const paintcall *first = paintedwith("wtr:"), *second = paintedwith("ond:");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // no vertex arrays: totals 0, percentages over max(total, 1)
    int wtr = -1, wtrp = -1, wvt = -1, wvtp = -1, evt = -1, eva = -1;
    ASSERT_EQ(sscanf(first->text.c_str(), "wtr:%dk(%d%%) wvt:%dk(%d%%) evt:%dk eva:%dk", &wtr, &wtrp, &wvt, &wvtp, &evt, &eva), 6)
        << first->text;
    EXPECT_EQ(wtr, 0);
    EXPECT_EQ(wtrp, 0);
    EXPECT_EQ(wvtp, 0);
    int ond = -1, va = -1, gl = -1, batches = -1, oq = -1, lm = -1, rp = -1, pvs = -1;
    ASSERT_EQ(sscanf(second->text.c_str(), "ond:%d va:%d gl:%d(%d) oq:%d lm:%d rp:%d pvs:%d", &ond, &va, &gl, &batches, &oq, &lm, &rp, &pvs),
              8)
        << second->text;
    EXPECT_EQ(va, 0);
    EXPECT_EQ(gl, 12);
    EXPECT_EQ(batches, 3);
    EXPECT_EQ(second->y, first->y + fontheight());
}

TEST_F(Hud, EdithudTextTakesWholeLinesAndAnEmptyOneNone)
{
    const int fh = fontheight();
    editmodeon = true;
    runscripttext("edithud = [result \"\"]");
    frame();
    const paintcall *cube = paintedwith("cube ");
    ASSERT_NE(cube, nullptr);
    const int base = cube->y;
    // nothing more is drawn for an empty text
    for(const paintcall &p : painted)
        EXPECT_FALSE(p.y < base && p.x == fh / 2 && p.text != "cube") << p.text;
    const struct
    {
        const char *script;
        int lines;
    } cases[] = {{"edithud = [result \"one line\"]", 1}, {"edithud = [result \"two^nlines\"]", 2}};
    for(const auto &c : cases)
    {
        runscripttext(c.script);
        frame();
        const paintcall *text = paintedwith(c.lines == 1 ? "one" : "two");
        ASSERT_NE(text, nullptr) << c.script;
        EXPECT_EQ(text->y, base - c.lines * fh) << c.script;
    }
    runscripttext("edithud = \"\"");
    editmodeon = false;
}

TEST(HudText, BlocksTakeWholeLinesAndAtLeastOne)
{
    const int fh = 40;
    const struct
    {
        float height;
        int taken;
    } cases[] = {{1.2f * fh, 2 * fh}, {float(fh), fh}, {0, fh}, {2.0f * fh, 2 * fh}, {2.01f * fh, 3 * fh}};
    for(const auto &c : cases)
        EXPECT_EQ(hudtextheight(c.height, fh), c.taken) << c.height;
}

TEST_F(Hud, AMissingEdithudAliasLogsNothing)
{
    editmodeon = true;
    clearconsole();
    frame();
    frame();
    editmodeon = false;
    for(int i = 0; i < consolelines.count; i++)
        EXPECT_EQ(std::string(consolelines[i].text).find("edithud"), std::string::npos) << consolelines[i].text;
}

TEST_F(Hud, HidehudKeepsTheCommandLineAndTheConsoleOnlyInFull)
{
    consoleprint("HUD-CONSOLE-LINE");
    opencommandline("typed", nullptr, nullptr, 0);
    const struct
    {
        int hide, full;
        bool fps, console;
    } cases[] = {{0, 0, true, true}, {1, 0, false, false}, {1, 1, false, true}};
    for(const auto &c : cases)
    {
        hidehud = c.hide;
        fullconsole = c.full;
        frame();
        EXPECT_EQ(paintedwith("fps ") != nullptr, c.fps) << c.hide << c.full;
        EXPECT_NE(paintedwith("> typed"), nullptr) << c.hide << c.full;
        EXPECT_EQ(paintedwith("HUD-CONSOLE-LINE") != nullptr, c.console) << c.hide << c.full;
    }
    hidehud = 0;
    fullconsole = 0;
}

TEST_F(Hud, HidehudKeepsTheDamageFlash)
{
    workingdirectory place(PROJECT_SOURCE_DIR);
    texturesready = true;
    ASSERT_TRUE(loadfallbacktexture());
    hidehud = 1;
    gamemillis = 1000;
    damageflashend = 0;
    adddamageflash(100);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    frame(64, 64);
    hidehud = 0;
    unsigned char pixel[3] = {0, 0, 0};
    glFinish();
    glReadPixels(32, 32, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, pixel);
    // the red flash over black, no crosshair
    EXPECT_GT(pixel[0], 40);
    EXPECT_EQ(pixel[1], 0);
    EXPECT_EQ(pixel[2], 0);
    enddamageflash();
    texturesready = false;
}

// ---- the running client ---------------------------------------------------------------------

TEST(HudClient, TheEditCursorIsDrawnInEditModeOnly)
{
    REQUIRE_TOOL("import");
    REQUIRE_TOOL("convert");
    virtualdisplay display("1024x768x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;
    clientrun client;
    // no crosshair: the cursor is the only bright thing at the centre
    ASSERT_TRUE(client.start({"-t0", "-w800", "-h600",
                              "-xbind ESCAPE [quit]; mainmenu 0; crosshairsize 0; mode 1; newmap 10; sleep 300 [echo PLAYING]; "
                              "sleep 1500 [edittoggle; sleep 300 [echo EDITING]]; sleep 60000 [quit]"}) &&
                client.waitforlog("PLAYING"))
        << client.logsofar();
    const std::string before = client.homefile("playing.png");
    ASSERT_TRUE(runsilently("import -window root " + shellquote(before)));
    ASSERT_TRUE(client.waitforlog("EDITING")) << client.logsofar();
    const std::string after = client.homefile("editing.png");
    ASSERT_TRUE(runsilently("import -window root " + shellquote(after)));
    // the view meets the ground at the horizon: the cursor's face is a small
    // bright outline at the centre, over sky and ground that are both darker
    int r = 0, g = 0, b = 0;
    ASSERT_TRUE(regionbrightest(before, 370, 280, 60, 40, r, g, b));
    EXPECT_LT(r, 200);
    ASSERT_TRUE(regionbrightest(after, 370, 280, 60, 40, r, g, b));
    EXPECT_GT(r, 220);
    EXPECT_GT(g, 220);
    EXPECT_GT(b, 220);
    runsilently("xdotool mousemove 10 10 key Escape");
    client.finish();
}

} // namespace
