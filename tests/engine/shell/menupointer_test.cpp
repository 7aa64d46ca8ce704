// Tests of the shipped menus driven as a user drives them: xdotool moves the pointer, clicks and types into the real client under its own Xvfb.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/clientrun.h"
#include "tests/support/imagetesting.h"
#include "tests/support/virtualdisplay.h"

namespace
{

// The screen is the window's size, so the pointer never leaves the window
// (and the window never loses the focus it follows).
const int W = 800, H = 600;

bool xdotool(const std::string &args)
{
    return runsilently("xdotool " + args);
}

// The client of the running test; its script logs a line in every frame.
clientrun *runningclient = nullptr;

// Waits until the client has begun n more frames (the bound only ends a
// test that went wrong): what happened before the wait has been handled
// and drawn by then, however slow its frames are.
bool framesdrawn(int n = 2)
{
    const std::string tick = "FRAME-TICK\n";
    auto count = [&tick] {
        const std::string log = runningclient->logsofar();
        int c = 0;
        for(size_t at = log.find(tick); at != std::string::npos; at = log.find(tick, at + 1))
            c++;
        return c;
    };
    const int start = count();
    for(int i = 0; i < 6000; i++)
    {
        if(count() >= start + n)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The client warps the pointer back to the window's centre after each move
// it has read; waiting for that keeps one move per read.
bool pointercentred()
{
    for(int i = 0; i < 2400; i++)
    {
        std::string out;
        if(runcommand("xdotool getmouselocation", out) && out.compare(0, 11, "x:400 y:300") == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

bool step(int dx, int dy)
{
    return xdotool("mousemove_relative -- " + std::to_string(dx) + " " + std::to_string(dy)) && pointercentred();
}

// Puts the menu pointer on window pixel (x, y). With guisens 5/6 one pixel
// of motion moves the menu pointer one pixel, so pushing it into the top
// left corner and walking from there lands it exactly. The pointer moves at
// most half the window from the centre, so the push takes two moves.
bool pointat(int x, int y)
{
    if(!step(-W / 2, -H / 2) || !step(-W / 2, -H / 2))
        return false;
    while(x > 0 || y > 0)
    {
        const int dx = x > 100 ? 100 : x, dy = y > 100 ? 100 : y;
        if(!step(dx, dy))
            return false;
        x -= dx;
        y -= dy;
    }
    // a frame to lay the menus out under the new position
    return framesdrawn();
}

bool clickat(int x, int y)
{
    return pointat(x, y) && xdotool("click 1") && framesdrawn();
}

// Pixels of the region that are the hover colour (pure red text).
int hoverpixels(const std::string &shot, int x, int y, int w, int h)
{
    const std::string rgb = magickdecode(shot, "RGB");
    if(rgb.size() < size_t(W) * H * 3)
        return -1;
    int n = 0;
    for(int py = y; py < y + h; py++)
        for(int px = x; px < x + w; px++)
        {
            const unsigned char *p = (const unsigned char *)rgb.data() + (size_t(py) * W + px) * 3;
            n += p[0] > 200 && p[1] < 60 && p[2] < 60;
        }
    return n;
}

// Pixels of the region that differ between two screenshots.
int changedpixels(const std::string &before, const std::string &after, int x, int y, int w, int h)
{
    const std::string a = magickdecode(before, "RGB"), b = magickdecode(after, "RGB");
    if(a.size() < size_t(W) * H * 3 || b.size() != a.size())
        return -1;
    int n = 0;
    for(int py = y; py < y + h; py++)
        for(int px = x; px < x + w; px++)
        {
            const size_t at = (size_t(py) * W + px) * 3;
            int d = 0;
            for(int c = 0; c < 3; c++)
                d += abs(int((unsigned char)a[at + c]) - int((unsigned char)b[at + c]));
            n += d > 60;
        }
    return n;
}

class MenuPointer : public testing::Test
{
protected:
    void SetUp() override
    {
        if(!havecommand("xdotool") || !havecommand("import") || !havecommand("convert"))
            GTEST_SKIP() << "xdotool and ImageMagick are needed";
        display = std::make_unique<virtualdisplay>("800x600x24");
        if(!display->running())
            GTEST_SKIP() << "no virtual display: " << display->failure;
        runningclient = &client;
        // no console lines over the menus: the frame ticks are for the log
        ASSERT_TRUE(client.start({"-t0", "-w800", "-h600",
                                  "-xguifadein 0; guisens 0.8333333; bind F1 [echo SHOWFPS $showfps]; bind F3 [showgui main]; "
                                  "consize 0; frametick = [echo FRAME-TICK; sleep 1 [frametick]]; frametick; "
                                  "sleep 120000 [quit]; sleep 1 [sleep 1 [echo FRAMES-DRAWN]]"}) &&
                    client.waitforlog("FRAMES-DRAWN"))
            << client.logsofar();
    }

    void TearDown() override
    {
        if(display && display->running())
        {
            xdotool("key Escape");
            client.finish(5);
        }
    }

    std::string shot(const char *name)
    {
        const std::string path = client.homefile(name);
        EXPECT_TRUE(runsilently("import -window root " + shellquote(path)));
        return path;
    }

    std::unique_ptr<virtualdisplay> display;
    clientrun client;
};

// Where data/menus.cfg's elements lie at 800x600: the main menu's options
// and notes buttons, and the options menu's "show fps" check box.
const int MAINX = 350, OPTIONSY = 298, NOTESY = 316;
const int SHOWFPSX = 260, SHOWFPSY = 298, BOXX = 200;
// the notes menu's editor and its save button
const int EDITORX = 300, EDITORY = 300, SAVEX = 262, SAVEY = 407;
const int TYPEDX = 212, TYPEDY = 220;

TEST_F(MenuPointer, HoverMarksTheButtonUnderThePointerAndAClickOpensItsMenu)
{
    ASSERT_TRUE(pointat(MAINX, NOTESY));
    const std::string hovered = shot("hover.png");
    EXPECT_GT(hoverpixels(hovered, 320, NOTESY - 8, 100, 14), 20) << "notes.. is not marked";
    EXPECT_EQ(hoverpixels(hovered, 320, OPTIONSY - 8, 100, 14), 0) << "options.. is still marked";

    // options.. opens the options menu, where the check box turns show fps off
    ASSERT_TRUE(clickat(MAINX, OPTIONSY));
    ASSERT_TRUE(pointat(SHOWFPSX, SHOWFPSY));
    const std::string crossed = shot("crossed.png");
    ASSERT_TRUE(clickat(SHOWFPSX, SHOWFPSY));
    xdotool("key F1");
    EXPECT_TRUE(client.waitforlog("SHOWFPS 0", 20)) << client.logsofar();
    // the box has lost its cross in the next frame
    const std::string cleared = shot("cleared.png");
    EXPECT_GT(changedpixels(crossed, cleared, BOXX, SHOWFPSY - 8, 16, 16), 8);
    // and a second click turns it back on
    ASSERT_TRUE(clickat(SHOWFPSX, SHOWFPSY));
    xdotool("key F1");
    EXPECT_TRUE(client.waitforlog("SHOWFPS 1", 20)) << client.logsofar();
    EXPECT_EQ(changedpixels(crossed, shot("again.png"), BOXX, SHOWFPSY - 8, 16, 16), 0);
}

TEST_F(MenuPointer, TextTypedIntoTheNotesEditorIsSavedByItsButton)
{
    ASSERT_TRUE(clickat(MAINX, NOTESY));
    // into the editor, type, then press its save button
    ASSERT_TRUE(clickat(EDITORX, EDITORY));
    const std::string empty = shot("empty.png");
    xdotool("type --delay 40 'hello there'");
    ASSERT_TRUE(framesdrawn());
    // the typed line shows in the editor's first row
    EXPECT_GT(changedpixels(empty, shot("typed.png"), TYPEDX, TYPEDY, 120, 14), 60);
    ASSERT_TRUE(clickat(SAVEX, SAVEY));
    const std::string notes = client.homefile("notes.txt");
    for(int i = 0; i < 1200 && readfilebytes(notes).empty(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(readfilebytes(notes), "hello there\n");
}

} // namespace
