// Tests of the client's window under a virtual display: its size from the command line and screenres, keys and clicks reaching binds, the GL reset and the menu frame.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "tests/support/clientrun.h"
#include "tests/support/virtualdisplay.h"

namespace
{

class Window : public testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_TOOL("xwininfo");
        REQUIRE_TOOL("xdotool");
        REQUIRE_TOOL("import");
        display = std::make_unique<virtualdisplay>("1024x768x24");
        if(!display->running())
            FAIL() << "no virtual display: " << display->failure;
    }

    // Starts the client; it runs until Escape is pressed (or a minute passes).
    bool startclient(const std::vector<std::string> &args, const std::string &script = "")
    {
        // these tests look at the bare frame: the main menu would cover it
        // and take the mouse, so the client runs on data without menus
        if(client.data == PROJECT_SOURCE_DIR)
        {
            client.copydata();
            FILE *menus = fopen((client.data + "/data/menus.cfg").c_str(), "w");
            if(!menus)
                return false;
            fputs("// no menus\n", menus);
            fclose(menus);
            // and on a flat logo (red, the large one orange) over a flat
            // blue background, whose places the tests find by colour
            const char *const images[][3] = {{"background.png", "64x64", "rgb(0,0,160)"}, {"background_detail.png", "64x64", "none"},
                                             {"background_decal.png", "64x64", "none"}, {"logo.png", "64x32", "rgb(255,0,0)"},
                                             {"logo_1024.png", "64x32", "rgb(255,128,0)"}};
            for(const auto &i : images)
                if(!runsilently(std::string("convert -size ") + i[1] + " xc:" + shellquote(i[2]) + " PNG32:" + shellquote(client.data + "/data/" + i[0])))
                    return false;
        }
        std::vector<std::string> all = {"-t0"};
        all.insert(all.end(), args.begin(), args.end());
        // a sleep queued by a sleep runs a frame later than its own, so once
        // "FRAMES-DRAWN" is logged at least one frame has been drawn
        all.push_back("-xbind ESCAPE [quit]; sleep 60000 [quit]; sleep 1 [sleep 1 [echo FRAMES-DRAWN]]; " + script);
        return client.start(all) && client.waitforlog("FRAMES-DRAWN");
    }
    // Presses Escape and waits for the client to end.
    clientresult stopclient()
    {
        runsilently("xdotool mousemove 10 10 key Escape");
        return client.finish();
    }
    bool windowsize(int &w, int &h)
    {
        std::string out;
        if(!runcommand("xwininfo -name 'Vosk 2: Kelvorandix'", out))
            return false;
        size_t wat = out.find("Width: "), hat = out.find("Height: ");
        if(wat == std::string::npos || hat == std::string::npos)
            return false;
        w = atoi(out.c_str() + wat + 7);
        h = atoi(out.c_str() + hat + 8);
        return true;
    }

    std::unique_ptr<virtualdisplay> display;
    clientrun client;
};

TEST_F(Window, SmallestWidthGivesA320By240Window)
{
    ASSERT_TRUE(startclient({"-w100"})) << client.logsofar();
    int w = 0, h = 0;
    EXPECT_TRUE(windowsize(w, h));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    clientresult r = stopclient();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST_F(Window, ScreenresChangesTheWindowAtOnce)
{
    ASSERT_TRUE(startclient({"-w640", "-h480"}, "screenres 800 600")) << client.logsofar();
    int w = 0, h = 0;
    EXPECT_TRUE(windowsize(w, h));
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    clientresult r = stopclient();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(readfilebytes(client.homefile("init.cfg")).find("scr_w 800\nscr_h 600\n"), std::string::npos);
}

TEST_F(Window, ResolutionFromInitCfgOpensTheWindowFromConfigCfgWaits)
{
    writefilebytes(client.homefile("init.cfg"), "scr_w 900\nscr_h 700\nfullscreen 0\n");
    writefilebytes(client.homefile("config.cfg"), "scr_w 1000\nscr_h 720\n");
    ASSERT_TRUE(startclient({})) << client.logsofar();
    int w = 0, h = 0;
    EXPECT_TRUE(windowsize(w, h));
    // "config.cfg" runs once the window is open: its size waits for resetgl
    EXPECT_EQ(w, 900);
    EXPECT_EQ(h, 700);
    clientresult r = stopclient();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST_F(Window, ResizedByTheWindowSystemTheSizeGoesToInitCfg)
{
    ASSERT_TRUE(startclient({"-w640", "-h480"}, "bind A [echo KEY-A]")) << client.logsofar();
    EXPECT_TRUE(runsilently("xdotool search --name 'Vosk 2: Kelvorandix' windowsize 700 500"));
    // the client follows with a new mode of that size; wait until it has
    // (the deadline only ends a run that went wrong)
    int w = 0, h = 0;
    for(const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        !(windowsize(w, h) && w == 700 && h == 500) && std::chrono::steady_clock::now() < until;)
        usleep(50000);
    std::string tree;
    runcommand("xwininfo -root -tree", tree);
    EXPECT_EQ(w, 700) << tree;
    EXPECT_EQ(h, 500);
    // events come in order: once a key pressed after it is handled, so is
    // the resize (a key sent while the mode changed may be lost: send again)
    bool seen = false;
    for(int i = 0; i < 20 && !seen; i++)
    {
        runsilently("xdotool mousemove 100 100 key a");
        seen = client.waitforlog("KEY-A", 2);
    }
    EXPECT_TRUE(seen) << client.logsofar();
    clientresult r = stopclient();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(readfilebytes(client.homefile("init.cfg")).find("scr_w 700\nscr_h 500\n"), std::string::npos)
        << readfilebytes(client.homefile("init.cfg"));
}

TEST_F(Window, KeysAndClicksReachTheirBinds)
{
    ASSERT_TRUE(startclient({"-w640", "-h480"}, "bind A [echo KEY-A]; bind B [echo KEY-B]; bind MOUSE1 [echo CLICK-1]; bind MOUSE3 [echo CLICK-3]"))
        << client.logsofar();
    // the pointer in the window gives it the keyboard (no window manager)
    EXPECT_TRUE(runsilently("xdotool mousemove 100 100 key a key b click 1 click 3"));
    clientresult r = stopclient();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    size_t a = r.out.find("KEY-A\n"), b = r.out.find("KEY-B\n");
    EXPECT_NE(a, std::string::npos) << r.out;
    EXPECT_NE(b, std::string::npos) << r.out;
    EXPECT_LT(a, b);
    EXPECT_NE(r.out.find("CLICK-1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("CLICK-3\n"), std::string::npos) << r.out;
}

TEST_F(Window, MenuFrameShowsBackgroundAndLogoAlsoAfterResetgl)
{
    // no console lines: they would cover the top-left corner
    for(const char *script : {"consize 0", "consize 0; resetgl"})
    {
        ASSERT_TRUE(startclient({"-w800", "-h600"}, script)) << client.logsofar();
        const std::string shot = client.homefile("menu.png");
        ASSERT_TRUE(runsilently("import -window root " + shellquote(shot)));
        // an 800 x 600 window draws the 1024 x 768 virtual screen: the logo
        // (768 x 384 at 128, 0) covers 100..700 x 0..300
        EXPECT_TRUE(regionis(shot, 110, 10, 580, 280, 255, 0, 0)) << script;
        EXPECT_TRUE(regionis(shot, 0, 310, 800, 280, 0, 0, 160)) << script;
        // no caption in the menu: the background shows where start-up wrote "initializing..."
        EXPECT_TRUE(regionis(shot, 300, 490, 200, 50, 0, 0, 160)) << script;
        EXPECT_TRUE(regionis(shot, 0, 0, 90, 300, 0, 0, 160)) << script;
        // outside the window
        EXPECT_TRUE(regionis(shot, 810, 0, 200, 700, 0, 0, 0)) << script;
        clientresult r = stopclient();
        EXPECT_EQ(r.status, 0) << script << r.out << r.err;
        EXPECT_EQ(r.out.find("failed to reload"), std::string::npos) << r.out;
    }
}

TEST_F(Window, LargeWindowsShowTheLargeLogo)
{
    // this one needs a screen larger than the fixture's
    display.reset();
    display = std::make_unique<virtualdisplay>("1600x1200x24");
    if(!display->running())
        FAIL() << "no virtual display: " << display->failure;
    ASSERT_TRUE(startclient({"-w1400", "-h900"})) << client.logsofar();
    const std::string shot = client.homefile("large.png");
    ASSERT_TRUE(runsilently("import -window root " + shellquote(shot)));
    // no scaling at 1400 x 900: the logo is 900 x 450 at (250, 0)
    EXPECT_TRUE(regionis(shot, 260, 10, 880, 430, 255, 128, 0));
    EXPECT_TRUE(regionis(shot, 0, 0, 240, 900, 0, 0, 160));
    clientresult r = stopclient();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST_F(Window, GameFrameShowsTheSkyBoxAboveTheGround)
{
    // out of the main menu the game frame is drawn: the sky box (a red one
    // from the home) above the new map's ground
    std::filesystem::create_directories(client.home.path / "packages" / "sky");
    for(const char *side : {"lf", "rt", "ft", "bk", "dn", "up"})
        ASSERT_TRUE(runsilently("convert -size 16x16 xc:red " + shellquote(client.homefile(std::string("packages/sky/red_") + side + ".png"))));
    ASSERT_TRUE(startclient({"-w640", "-h480"}, "mainmenu 0; skybox sky/red")) << client.logsofar();
    const std::string shot = client.homefile("game.png");
    ASSERT_TRUE(runsilently("import -window root " + shellquote(shot)));
    EXPECT_TRUE(regionis(shot, 0, 0, 640, 160, 255, 0, 0));
    // the new map's ground is drawn below the horizon
    EXPECT_FALSE(regionis(shot, 0, 400, 640, 80, 255, 0, 0));
    clientresult r = stopclient();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

} // namespace
