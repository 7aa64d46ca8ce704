// The shipped menus used by hand: xdotool moves the pointer, clicks and types into the real client under its own Xvfb, at a low and at an unlimited frame rate; screenshots, script queries and the saved configuration tell what happened.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include <zlib.h>

#include "tests/support/clientrun.h"
#include "tests/support/freeports.h"
#include "tests/support/imagetesting.h"
#include "tests/support/pointerinput.h"
#include "tests/support/pointerclienttest.h"
#include "tests/support/shortdemo.h"
#include "tests/support/virtualdisplay.h"

namespace
{

// The client's frame limits a person plays at: a slow machine's few frames
// and as many as it can draw.
class MenusByHand : public pointerclienttest<testing::TestWithParam<int>>
{
protected:
    void SetUp() override
    {
        startclient("maxfps " + std::to_string(GetParam()) + "; menufps " + std::to_string(GetParam()) +
                        "; bind F4 [quit]; editbind F4 [quit]; consize 0; ",
                    startscript());
    }

    // a test that ended the client itself leaves nothing to quit
    void TearDown() override
    {
        if(client.running())
            quitclient("F4", 60);
    }

    virtual std::string startscript() { return ""; }
};

// Where data/menus.cfg's elements lie at 800x600: the main menu's
// buttons, the options menu's sensitivity slider row and resolution button,
// the notes menu's body.
const int MAINX = 350, OPTIONSY = 325, NOTESY = 343;
const int SENSROWY = 262, SLIDERLEFT = 190, SLIDERRIGHT = 600;
const int RESX = 355, RESY = 442;
const int BODYX = 50, BODYY = 190, BODYW = 700, BODYH = 260;

// Frames enough for a click to be handled, its menu update applied and the
// result drawn and shown.
bool settled()
{
    return framesdrawn(3);
}

// The slider label colour 0xFFDD88.
bool labelcolour(const unsigned char *p)
{
    return p[0] > 200 && p[1] > 180 && p[1] < 240 && p[2] > 90 && p[2] < 180;
}

// The mean x of the slider label's pixels in the row, -1 without any.
double labelx(const std::string &shot, int rowy)
{
    const std::string rgb = magickdecode(shot, "RGB");
    if(rgb.size() < size_t(pointerscreenw) * pointerscreenh * 3)
        return -1;
    double sum = 0;
    int n = 0;
    for(int y = rowy - 7; y <= rowy + 7; y++)
        for(int x = SLIDERLEFT; x < SLIDERRIGHT; x++)
            if(labelcolour((const unsigned char *)rgb.data() + (size_t(y) * pointerscreenw + x) * 3))
            {
                sum += x;
                n++;
            }
    return n ? sum / n : -1;
}

// The row where the drawn pointer's tip is in column x (its corner pixel is
// black, white below and right of it), -1 when it is not found.
int tiprow(const std::string &shot, int x, int from, int to)
{
    const std::string rgb = magickdecode(shot, "RGB");
    if(rgb.size() < size_t(pointerscreenw) * pointerscreenh * 3)
        return -1;
    auto at = [&rgb](int px, int py) { return (const unsigned char *)rgb.data() + (size_t(py) * pointerscreenw + px) * 3; };
    auto dark = [](const unsigned char *p) { return p[0] < 30 && p[1] < 30 && p[2] < 30; };
    auto bright = [](const unsigned char *p) { return p[0] > 240 && p[1] > 240 && p[2] > 240; };
    for(int y = from; y < to; y++)
        if(dark(at(x, y)) && !dark(at(x, y - 1)) && bright(at(x + 2, y + 4)))
            return y;
    return -1;
}

// The first row of the hover colour in the band, -1 without any.
int firsthoverrow(const std::string &shot, int x0, int w, int from, int to)
{
    for(int y = from; y < to; y++)
        if(hoverpixels(shot, x0, y, w, 1) > 0)
            return y;
    return -1;
}

// What a click hits is where the drawn pointer's tip is: the tip is drawn
// where the pointer stands, and the hover (the element a click would hit)
// moves from "options.." to "notes and controls.." as the tip crosses the
// top edge of the notes row.
TEST_P(MenusByHand, TheHitPointIsTheTipOfTheDrawnPointer)
{
    // the tip's texel is drawn filtered: its row may be the next one
    ASSERT_TRUE(pointat(MAINX, NOTESY) && settled());
    const std::string on = shot("on.png");
    EXPECT_NEAR(tiprow(on, MAINX, NOTESY - 20, NOTESY + 20), NOTESY, 1);
    // the notes row's highlighted top edge (its icon and letters)
    const int top = firsthoverrow(on, 280, 240, NOTESY - 8, NOTESY + 8);
    ASSERT_GT(top, 0);
    ASSERT_TRUE(pointat(MAINX, top) && settled());
    const std::string edge = shot("edge.png");
    EXPECT_NEAR(tiprow(edge, MAINX, top - 20, top + 20), top, 1);
    EXPECT_EQ(firsthoverrow(edge, 280, 240, top - 2, top + 12), top) << "the tip on the row's top edge does not hit it";
    ASSERT_TRUE(pointat(MAINX, top - 2) && settled());
    const std::string above = shot("above.png");
    EXPECT_EQ(hoverpixels(above, 280, top, 240, 12), 0) << "the tip above the row hits it";
    EXPECT_GT(hoverpixels(above, 280, OPTIONSY - 8, 240, 14), 20) << "the tip above the notes row is not on options..";
}

// F2 tells the sensitivity, F3 sets it to 1 and F5 back to 3.
class SliderByHand : public MenusByHand
{
protected:
    std::string startscript() override
    {
        return "sensitivity 3; bind F2 [echo SENS $sensitivity]; bind F3 [sensitivity 1]; bind F5 [sensitivity 3]; ";
    }
};

// One click (press and release, at whatever frame rate) moves the slider
// to the notch under the pointer: a notch to the right of the value, one
// step up the list.
TEST_P(SliderByHand, OneClickMovesTheSliderOneNotch)
{
    ASSERT_TRUE(clickat(MAINX, OPTIONSY) && settled());
    // the label's places at the list's first entry and at its third (3)
    xdotool("key F3");
    ASSERT_TRUE(settled());
    const double first = labelx(shot("first.png"), SENSROWY);
    xdotool("key F5");
    ASSERT_TRUE(settled());
    const double third = labelx(shot("third.png"), SENSROWY);
    ASSERT_GT(first, 0);
    ASSERT_GT(third, first + 20);
    const double notch = (third - first) / 2;
    // the pointer's path to the slider crosses no other slider
    ASSERT_TRUE(clickat(int(third + notch), SENSROWY) && settled());
    xdotool("key F2");
    EXPECT_TRUE(client.waitforlog("SENS 4.0")) << client.logsofar();
    ASSERT_TRUE(clickat(int(third + 2 * notch), SENSROWY) && settled());
    xdotool("key F2");
    EXPECT_TRUE(client.waitforlog("SENS 5.0")) << client.logsofar();
}

// F2 tells the screen size setting.
class ResolutionByHand : public MenusByHand
{
protected:
    std::string startscript() override { return "bind F2 [echo RES $scr_w $scr_h]; "; }
};

// The resolution buttons ask at once: the apply-changes dialog covers the
// options menu in the frame after the click; ESCAPE closes the dialog and
// the options menu is back as it was, the setting kept for the next reset.
TEST_P(ResolutionByHand, AResolutionButtonAsksToApplyAtOnce)
{
    ASSERT_TRUE(clickat(MAINX, OPTIONSY) && settled());
    ASSERT_TRUE(pointat(RESX, RESY) && settled());
    const std::string before = shot("before.png");
    ASSERT_TRUE(xdotool("click 1") && settled());
    const std::string asked = shot("asked.png");
    xdotool("key F2");
    EXPECT_TRUE(client.waitforlog("RES 640 480")) << client.logsofar();
    // the options menu's rows give way to the dialog's few lines
    EXPECT_GT(changedpixels(before, asked, 180, 180, 440, 280), 4000);
    xdotool("key Escape");
    ASSERT_TRUE(settled());
    EXPECT_LT(changedpixels(before, shot("closed.png"), 180, 180, 440, 280), 200);
}

// "notes and controls.." opens on the controls of play: the body holds
// rows of the pale green control text, where the notes' editor would show
// its white frame and buttons.
TEST_P(MenusByHand, TheNotesMenuOpensOnTheControls)
{
    ASSERT_TRUE(clickat(MAINX, NOTESY) && settled());
    const std::string notes = shot("notes.png");
    const int pale = pixelsof(notes, BODYX, BODYY, BODYW, BODYH, [](const unsigned char *p) { return p[0] > 190 && p[0] < 240 && p[1] > 240 && p[2] > 190 && p[2] < 240; });
    EXPECT_GT(pale, 1500) << "no controls in the body";
}

// A new map in edit mode; F12 tells what is open: the texture browser, the
// menus (closing them) and the full console.
class EditKeysByHand : public MenusByHand
{
protected:
    std::string startscript() override
    {
        const std::string probe = "[echo (concat OPEN browser (texguishown) console $fullconsole menus (cleargui 0))]";
        return "bind F12 " + probe + "; editbind F12 " + probe + "; newmap; sleep 1 [edittoggle]; ";
    }
};

// ESCAPE over the texture browser closes it and opens no menu; a second
// ESCAPE then opens the menu.
TEST_P(EditKeysByHand, EscapeClosesTheTextureBrowserFirst)
{
    xdotool("key F1");
    ASSERT_TRUE(settled());
    xdotool("key Escape");
    ASSERT_TRUE(settled());
    xdotool("key F12");
    EXPECT_TRUE(client.waitforlog("OPEN browser 0 console 0 menus 0")) << client.logsofar();
    xdotool("key Escape");
    ASSERT_TRUE(settled());
    xdotool("key F12");
    EXPECT_TRUE(client.waitforlog("OPEN browser 0 console 0 menus 1")) << client.logsofar();
}

// F11 opens the console in edit mode as in play, and leaves the blend map
// where it is.
TEST_P(EditKeysByHand, F11OpensTheConsoleInEditMode)
{
    xdotool("key F11");
    ASSERT_TRUE(settled());
    xdotool("key F12");
    EXPECT_TRUE(client.waitforlog("OPEN browser 0 console 1 menus 0")) << client.logsofar();
}

// The main menu's multiplayer and load a map buttons; the multiplayer
// menu's fields (their left parts) and buttons.
const int MULTIPLAYERY = 307, LOADMAPY = 289;
const int NAMEX = 300, NAMEY = 172, TEAMX = 400, TEAMY = 190;
const int PORTX = 290, PORTY = 298, PASSWORDX = 320, PASSWORDY = 316, CONNECTX = 258, CONNECTY = 334;
const int DEMOSX = 255, DEMOSY = 370;

// Replaces what a field holds: a click puts the cursor in it, End and
// BackSpace empty it, the text is typed and RETURN commits it.
bool typeintofield(int x, int y, const std::string &text)
{
    if(!clickat(x, y) || !xdotool("key End"))
        return false;
    for(int i = 0; i < 12; i++)
        xdotool("key BackSpace");
    return xdotool("type --delay 40 " + shellquote(text)) && xdotool("key Return") && settled();
}

// The rows of the button icons (the light triangle left of a button's
// label, reddish under the pointer; the pale green of plain text has more
// green than blue) in column band x0..x0+w, top down: the middle row of each.
std::vector<int> iconrows(const std::string &shot, int x0, int w, int from, int to)
{
    std::vector<int> rows;
    const std::string rgb = magickdecode(shot, "RGB");
    if(rgb.size() < size_t(pointerscreenw) * pointerscreenh * 3)
        return rows;
    int runstart = -1;
    for(int y = from; y <= to; y++)
    {
        bool bright = false;
        for(int x = x0; x < x0 + w && !bright; x++)
        {
            const unsigned char *p = (const unsigned char *)rgb.data() + (size_t(y) * pointerscreenw + x) * 3;
            bright = p[0] > 200 && p[2] >= p[1];
        }
        if(bright && runstart < 0)
            runstart = y;
        else if(!bright && runstart >= 0)
        {
            if(y - runstart >= 8) // a bar (guibar) is thinner
                rows.push_back((runstart + y - 1) / 2);
            runstart = -1;
        }
    }
    return rows;
}

// F2 tells the player's name and team.
class PlayerByHand : public MenusByHand
{
protected:
    std::string startscript() override { return "bind F2 [echo (concat PLAYER (getname) (getteam))]; "; }
};

// The multiplayer menu's name and team fields set them; the name is in the
// configuration saved at quit, and the next start plays under it.
TEST_P(PlayerByHand, TheNameAndTeamFieldsSetThemAndTheNameIsSaved)
{
    ASSERT_TRUE(clickat(MAINX, MULTIPLAYERY) && settled());
    ASSERT_TRUE(typeintofield(NAMEX, NAMEY, "tester"));
    ASSERT_TRUE(typeintofield(TEAMX, TEAMY, "red"));
    xdotool("key F2");
    EXPECT_TRUE(client.waitforlog("PLAYER tester red")) << client.logsofar();
    xdotool("key F4");
    const clientresult r = client.finish(120);
    EXPECT_EQ(r.status, 0);
    const std::string config = readfilebytes(client.homefile("config.cfg"));
    EXPECT_NE(config.find("name \"tester\"\n"), std::string::npos) << config;
    const clientresult again = client.run({"-t0", "-w800", "-h600", "-xecho (concat AGAIN (getname)); quit"});
    EXPECT_TRUE(again.haslog("AGAIN tester")) << again.out;
}

// F2 tells the map.
class LoadMapByHand : public MenusByHand
{
protected:
    std::string startscript() override
    {
        // a map of the player's own in the home's packages/base
        std::filesystem::create_directories(client.home.path / "packages" / "base");
        std::filesystem::copy_file(std::string(PROJECT_SOURCE_DIR) + "/packages/base/courtyard.ogz", client.homefile("packages/base/mine.ogz"));
        return "bind F2 [echo (concat MAP (mapname) MODE (getmode))]; ";
    }
};

// "load a map.." lists the shipped maps and the home's, by name; one click
// on one plays it in the mode of start a game (free for all).
TEST_P(LoadMapByHand, LoadAMapListsTheMapsAndOneClickLoadsOne)
{
    ASSERT_TRUE(clickat(MAINX, LOADMAPY) && settled());
    const std::string menu = shot("loadmap.png");
    // catacomb, courtyard, crypt, fortress, mine, then the play and edit buttons
    const std::vector<int> rows = iconrows(menu, 138, 12, 200, 500);
    ASSERT_EQ(rows.size(), 7u) << "the maps are not listed";
    ASSERT_TRUE(clickat(200, rows[4]) && settled());
    ASSERT_TRUE(settled());
    xdotool("key F2");
    EXPECT_TRUE(client.waitforlog("MAP mine MODE 0")) << client.logsofar();
}

// A dedicated server (the client's -d) on a port of its own that asks for a
// password.
class PasswordByHand : public MenusByHand
{
protected:
    std::string startscript() override
    {
        static bool netready = enet_initialize() == 0;
        port = netready ? freeportpair() : -1;
        server.start({"-d", "-j" + std::to_string(port), "-ysecret"});
        return "bind F2 [echo (concat NET (isconnected))]; ";
    }
    void TearDown() override
    {
        MenusByHand::TearDown();
        server.finish(0);
    }
    int port = -1;
    clientrun server;
};

// The multiplayer menu's connect takes a password: typed into its field,
// it lets the client in; the saved configuration does not hold it.
TEST_P(PasswordByHand, ConnectSendsThePasswordTypedIntoItsField)
{
    ASSERT_GT(port, 0);
    ASSERT_TRUE(server.waitforlog("dedicated server started, waiting for clients...")) << server.logsofar();
    ASSERT_TRUE(clickat(MAINX, MULTIPLAYERY) && settled());
    ASSERT_TRUE(typeintofield(PORTX, PORTY, std::to_string(port)));
    ASSERT_TRUE(typeintofield(PASSWORDX, PASSWORDY, "secret"));
    ASSERT_TRUE(clickat(CONNECTX, CONNECTY));
    ASSERT_TRUE(client.waitforlog("connected to server")) << client.logsofar();
    // in: the game's first message comes, and the server let the client stay
    ASSERT_TRUE(client.waitforlog("game mode is ffa")) << client.logsofar();
    ASSERT_TRUE(framesdrawn(20));
    xdotool("key F2");
    EXPECT_TRUE(client.waitforlog("NET 1")) << client.logsofar();
    EXPECT_EQ(server.logsofar().find("invalid password"), std::string::npos) << server.logsofar();
    xdotool("key F4");
    client.finish(120);
    EXPECT_EQ(readfilebytes(client.homefile("config.cfg")).find("secret"), std::string::npos);
}

class DemosByHand : public MenusByHand
{
protected:
    std::string startscript() override
    {
        const std::string path = client.homefile("short.dmo");
        const std::string demo = shortdemo();
        gzFile f = gzopen(path.c_str(), "wb9");
        if(f)
        {
            gzwrite(f, demo.data(), unsigned(demo.size()));
            gzclose(f);
        }
        return "";
    }
};

// multiplayer.. has a demos menu that lists the home's demos; one click on
// one plays it.
TEST_P(DemosByHand, TheDemosMenuPlaysADemoOfTheHome)
{
    ASSERT_TRUE(clickat(MAINX, MULTIPLAYERY) && settled());
    ASSERT_TRUE(clickat(DEMOSX, DEMOSY) && settled());
    const std::string menu = shot("demos.png");
    // ask, record, then the home's one demo
    // below the tab header
    const std::vector<int> rows = iconrows(menu, 181, 12, 250, 500);
    ASSERT_EQ(rows.size(), 3u) << "the demos menu does not list the home's demo" << testing::PrintToString(rows);
    ASSERT_TRUE(clickat(200, rows[2]) && settled());
    EXPECT_TRUE(client.waitforlog("still watching")) << client.logsofar();
    EXPECT_TRUE(client.waitforlog("demo playback finished")) << client.logsofar();
}

// A dedicated server (the client's -d) with an admin password, which the
// client joins at start; F6 claims admin, F7 and F8 change the map.
class ServerDemosByHand : public MenusByHand
{
protected:
    std::string startscript() override
    {
        static bool netready = enet_initialize() == 0;
        port = netready ? freeportpair() : -1;
        server.start({"-d", "-j" + std::to_string(port), "-padmin"});
        return "bind F6 [setmaster admin]; bind F7 [map courtyard]; bind F8 [map fortress]; sleep 500 [connect 127.0.0.1 " +
               std::to_string(port) + "]; ";
    }
    void TearDown() override
    {
        MenusByHand::TearDown();
        server.finish(0);
    }

    // Opens multiplayer.. and its demos.. from the game, which asks the
    // server for its list; once the answer (a line that begins with the
    // text given) is in and drawn, the row of the menu's first button ("ask
    // the server"; the menu's rows are a line, 18 pixels, apart), or -1.
    int opendemos(const std::string &name, const std::string &answer)
    {
        const size_t before = client.logsofar().size();
        xdotool("key Escape");
        if(!settled() || !clickat(MAINX, MULTIPLAYERY) || !settled() || !clickat(DEMOSX, DEMOSY))
            return -1;
        for(int i = 0; i < 6000 && client.logsofar().find("\n" + answer, before) == std::string::npos; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if(!settled())
            return -1;
        // the menu is as wide as the longest demo name: the band takes in
        // the buttons' icons and labels, not the pale green texts
        const std::vector<int> rows = iconrows(shot(name), 100, 200, 250, 320);
        return rows.empty() ? -1 : rows[0];
    }
    // ESCAPE three times: the demos, multiplayer and main menus close.
    bool closemenus()
    {
        for(int i = 0; i < 3; i++)
            if(!xdotool("key Escape") || !settled())
                return false;
        return true;
    }
    int port = -1;
    clientrun server;
};

// The demos menu's record button records the next match for an admin; the
// menu then lists the server's demo, and a click downloads it into the home.
TEST_P(ServerDemosByHand, TheDemosMenuRecordsListsAndDownloadsTheServersDemos)
{
    ASSERT_GT(port, 0);
    ASSERT_TRUE(client.waitforlog("connected to server")) << client.logsofar() << server.logsofar();
    ASSERT_TRUE(framesdrawn(10));
    xdotool("key F6");
    ASSERT_TRUE(framesdrawn(10));
    // ask, a text, record: the server has no demos yet
    const int empty = opendemos("empty.png", "no demos available");
    ASSERT_GT(empty, 0);
    ASSERT_TRUE(pointat(200, empty + 36) && settled());
    EXPECT_GT(hoverpixels(shot("record.png"), 100, empty + 36 - 8, 300, 14), 20) << "record is not a button there";
    ASSERT_TRUE(xdotool("click 1") && settled());
    ASSERT_TRUE(closemenus());
    // the next match is recorded, and kept when it ends
    xdotool("key F7");
    ASSERT_TRUE(framesdrawn(30));
    xdotool("key F8");
    for(int i = 0; i < 6000 && client.logsofar().find("\" recorded\n") == std::string::npos; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_NE(client.logsofar().find("\" recorded\n"), std::string::npos) << client.logsofar() << server.logsofar();
    // ask, a text, the server's demo, record
    const int listed = opendemos("listed.png", "1. ");
    ASSERT_GT(listed, 0);
    ASSERT_TRUE(pointat(200, listed + 36) && settled());
    EXPECT_GT(hoverpixels(shot("demo.png"), 100, listed + 36 - 8, 300, 14), 20) << "the server's demo is not listed";
    ASSERT_TRUE(xdotool("click 1") && settled());
    for(int i = 0; i < 6000 && client.logsofar().find("received demo \"") == std::string::npos; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string after = client.logsofar();
    const size_t at = after.find("received demo \"");
    ASSERT_NE(at, std::string::npos) << after;
    const size_t from = at + std::string("received demo \"").size();
    const std::string file = after.substr(from, after.find('"', from) - from);
    EXPECT_TRUE(runsilently("gzip -t " + shellquote(client.homefile(file)))) << file;
}

std::string ratename(const testing::TestParamInfo<int> &p)
{
    return p.param ? "maxfps" + std::to_string(p.param) : std::string("unlimited");
}

INSTANTIATE_TEST_SUITE_P(FrameRates, MenusByHand, testing::Values(5, 0), ratename);
INSTANTIATE_TEST_SUITE_P(FrameRates, SliderByHand, testing::Values(5, 0), ratename);
INSTANTIATE_TEST_SUITE_P(FrameRates, ResolutionByHand, testing::Values(5, 0), ratename);
INSTANTIATE_TEST_SUITE_P(FrameRates, EditKeysByHand, testing::Values(5, 0), ratename);
INSTANTIATE_TEST_SUITE_P(FrameRates, PlayerByHand, testing::Values(5, 0), ratename);
INSTANTIATE_TEST_SUITE_P(FrameRates, LoadMapByHand, testing::Values(5, 0), ratename);
INSTANTIATE_TEST_SUITE_P(FrameRates, PasswordByHand, testing::Values(5, 0), ratename);
INSTANTIATE_TEST_SUITE_P(FrameRates, DemosByHand, testing::Values(5, 0), ratename);
INSTANTIATE_TEST_SUITE_P(FrameRates, ServerDemosByHand, testing::Values(5, 0), ratename);

} // namespace

namespace
{

// The key names a cell of the README's key column stands for.
std::vector<std::string> keysofcell(const std::string &cell)
{
    static const struct
    {
        const char *words, *keys;
    } named[] = {{"arrow keys", "UP DOWN LEFT RIGHT"}, {"mouse", ""},          {"left button", "MOUSE1"},
                 {"middle button", "MOUSE2"},          {"right button", "MOUSE3"}, {"wheel", "MOUSE4 MOUSE5"},
                 {"TAB (held)", "TAB"},                {"` (left of 1)", "BACKQUOTE"}};
    std::vector<std::string> keys;
    auto words = [&keys](const std::string &text) {
        size_t at = 0;
        while(at < text.size())
        {
            size_t end = text.find(' ', at);
            if(end == std::string::npos)
                end = text.size();
            if(end > at)
                keys.push_back(text.substr(at, end - at));
            at = end + 1;
        }
    };
    size_t at = 0;
    while(at <= cell.size())
    {
        size_t end = cell.find(", ", at);
        if(end == std::string::npos)
            end = cell.size();
        const std::string piece = cell.substr(at, end - at);
        bool done = false;
        for(const auto &n : named)
            if(piece == n.words)
            {
                words(n.keys);
                done = true;
            }
        const size_t range = piece.find(" .. ");
        if(!done && range != std::string::npos)
        {
            for(int k = std::stoi(piece.substr(0, range)); k <= std::stoi(piece.substr(range + 4)); k++)
                keys.push_back(std::to_string(k));
            done = true;
        }
        if(!done)
            words(piece); // "W A S D", "F11"
        at = end + 2;
    }
    return keys;
}

// The key column and the whole text of the README's table under the header line.
void readmetable(const std::string &readme, const std::string &header, std::vector<std::string> &keys, std::string &text)
{
    size_t at = readme.find(header + "\n");
    ASSERT_NE(at, std::string::npos) << header;
    at = readme.find('\n', at) + 1;
    at = readme.find('\n', at) + 1; // the | --- | line
    while(at < readme.size() && readme[at] == '|')
    {
        const size_t end = readme.find('\n', at);
        const std::string line = readme.substr(at, end - at);
        text += line + "\n";
        const size_t bar = line.find(" | ");
        for(const std::string &k : keysofcell(line.substr(2, bar - 2)))
            keys.push_back(k);
        at = end + 1;
    }
}

// The keys of the saved configuration's lines beginning with the command
// word, with the rest of their lines (the actions).
std::map<std::string, std::string> boundkeys(const std::string &config, const std::string &word)
{
    std::map<std::string, std::string> keys;
    const std::string lead = word + " \"";
    for(size_t at = 0; at < config.size();)
    {
        size_t end = config.find('\n', at);
        if(end == std::string::npos)
            end = config.size();
        const std::string line = config.substr(at, end - at);
        if(line.compare(0, lead.size(), lead) == 0)
        {
            const size_t close = line.find('"', lead.size());
            keys[line.substr(lead.size(), close - lead.size())] = line.substr(close + 1);
        }
        at = end + 1;
    }
    return keys;
}

bool namedin(const std::string &text, const std::string &key)
{
    for(size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1))
    {
        const bool before = at == 0 || (!isalnum((unsigned char)text[at - 1]) && text[at - 1] != '_');
        const size_t after = at + key.size();
        if(before && (after >= text.size() || (!isalnum((unsigned char)text[after]) && text[after] != '_')))
            return true;
    }
    return false;
}

} // namespace

// The README's two key tables and the binds a new player's configuration
// saves agree: every key of the play table has a bind and every key of the
// edit table an edit bind; every bound key is in its table (the mouse
// buttons and the wheel by their names there), and a key that edit mode
// takes from play is named in the edit table.
TEST(ReadmeKeys, TheKeyTablesAgreeWithTheSavedBinds)
{
    virtualdisplay display("640x480x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;
    clientrun client;
    const clientresult r = client.run({"-t0", "-w640", "-h480", "-xsleep 1 [quit]"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string config = readfilebytes(client.homefile("config.cfg"));
    const std::map<std::string, std::string> play = boundkeys(config, "bind"), edit = boundkeys(config, "editbind");
    ASSERT_FALSE(play.empty()) << config;
    ASSERT_FALSE(edit.empty()) << config;

    const std::string readme = readfilebytes(PROJECT_SOURCE_DIR "/README.md");
    std::vector<std::string> playkeys, editkeys;
    std::string playtext, edittext;
    readmetable(readme, "| key | playing |", playkeys, playtext);
    readmetable(readme, "| key | editing (edit mode) |", editkeys, edittext);
    ASSERT_FALSE(playkeys.empty());
    ASSERT_FALSE(editkeys.empty());
    for(const std::string &k : playkeys)
        EXPECT_TRUE(play.count(k)) << "the play table names " << k << ", which has no bind";
    // so each key that edit mode takes from play is named in the edit table
    for(const std::string &k : editkeys)
        EXPECT_TRUE(edit.count(k)) << "the edit table names " << k << ", which has no edit bind";
    const std::set<std::string> playnamed(playkeys.begin(), playkeys.end()), editnamed(editkeys.begin(), editkeys.end());
    for(const auto &[k, action] : play)
        EXPECT_TRUE(playnamed.count(k)) << k << " is bound in play but not in the play table";
    // an edit bind that does what the key does in play (E) is the play
    // table's; modifiers held for another key are named in that key's row
    for(const auto &[k, action] : edit)
    {
        const auto same = play.find(k);
        if(same == play.end() || same->second != action)
        {
            EXPECT_TRUE(editnamed.count(k) || namedin(edittext, k)) << k << " has an edit bind the edit table does not name";
        }
    }
}

// tools/client.sh gives its default home only when the player names none:
// the log then names one home, the player's own, or the default one.
TEST(ClientScript, TheDefaultHomeComesOnlyWithoutThePlayersOwn)
{
    virtualdisplay display("640x480x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;
    const std::string script = std::string(PROJECT_SOURCE_DIR) + "/tools/client.sh";
    for(const bool own : {true, false})
    {
        SCOPED_TRACE(own ? "the player's -q" : "no -q");
        clientrun client;
        client.environment = {std::string("KELVORANDIX_BUILD=") + CLIENT_BUILD_DIR, "HOME=" + client.home.path.string()};
        const std::string home = own ? client.home.path.string() : client.home.path.string() + "/.vosk2";
        std::vector<std::string> args = {"/bin/sh", script, "-t0", "-w640", "-h480", "-xsleep 1 [quit]"};
        if(own)
            args.insert(args.begin() + 2, "-q" + client.home.path.string());
        ASSERT_TRUE(client.startargs(args));
        const clientresult r = client.finish(300);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        const std::vector<std::string> homes = r.logwith("Using home directory:");
        ASSERT_EQ(homes.size(), 1u) << r.out;
        EXPECT_NE(homes[0].find(home), std::string::npos) << homes[0];
        EXPECT_TRUE(std::filesystem::exists(home + "/init.cfg"));
    }
}

// Debug lines (printcube's, as the soft particles' depth format at a game's
// start) go to the log; with the default filters the console over the game
// does not show them: letting them through adds their lines there.
TEST(ConsoleLines, DebugLinesStayOffAPlayersScreen)
{
    virtualdisplay display("800x600x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;
    if(!havecommand("convert"))
        GTEST_SKIP() << "ImageMagick is needed";
    clientrun client;
    // the program's clock follows its frames, so no line fades between the shots
    client.frameclock = 20;
    const clientresult r = client.run({"-t0", "-w800", "-h600",
                                       "-xnewmap; sleep 1000 [printcube; sleep 200 [screenshot plain.png; confilter 0x7FFFFFF; "
                                       "sleep 200 [screenshot debug.png; sleep 200 [quit]]]]"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_FALSE(r.logwith("= ").empty()) << "no debug line to hide\n" << r.out;
    const std::string plain = client.homefile("plain.png"), debug = client.homefile("debug.png");
    // the console's lines at the top left
    const int changed = changedpixels(plain, debug, 0, 0, 400, 120);
    EXPECT_GT(changed, 300) << "the debug lines show with the default filter too";
}
