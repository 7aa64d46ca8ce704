// The fixture of the tests that drive the client with real X input in their own Xvfb (pointerinput.h): the screen-sized display, the client started with the pointer instrumentation, its screenshots and its quit. Each fixture keeps its own script, quit key and checks.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "tests/support/clientrun.h"
#include "tests/support/pointerinput.h"
#include "tests/support/virtualdisplay.h"

// Base is testing::Test, or testing::TestWithParam<...> for a fixture run
// at several settings.
template<typename Base = testing::Test> class pointerclienttest : public Base
{
protected:
    ~pointerclienttest() override { pointerclient = nullptr; }

    // Opens the display that the client's window fills. Without xdotool
    // (and ImageMagick, for a test that looks at screenshots) the test is
    // skipped; a display that does not start is a failure.
    void opendisplay(bool screenshots = true)
    {
        if(!screenshots && !havecommand("xdotool"))
            GTEST_SKIP() << "xdotool is needed";
        if(screenshots && (!havecommand("xdotool") || !havecommand("import") || !havecommand("convert")))
            GTEST_SKIP() << "xdotool and ImageMagick are needed";
        display = std::make_unique<virtualdisplay>(std::to_string(pointerscreenw) + "x" + std::to_string(pointerscreenh) + "x24");
        if(!display->running())
            FAIL() << "no virtual display: " << display->failure;
    }

    // Opens the display and starts the client in it for the pointer's
    // waits: the menus appear at once, one pixel of motion moves the menu
    // pointer one pixel (pointat) and each frame logs its tick. The
    // fixture's setup (its binds and settings) runs before the ticks
    // start, then after them; returns once frames are drawn, waiting up to
    // seconds for them.
    void startclient(const std::string &setup, const std::string &then = "", int seconds = 300)
    {
        opendisplay();
        if(testing::Test::IsSkipped() || testing::Test::HasFatalFailure())
            return;
        pointerclient = &client;
        ASSERT_TRUE(client.start({"-t0", "-w" + std::to_string(pointerscreenw), "-h" + std::to_string(pointerscreenh),
                                  "-xguifadein 0; guisens 0.8333333; " + setup + pointerframetick + then +
                                      "sleep 1 [sleep 1 [echo FRAMES-DRAWN]]"}) &&
                    client.waitforlog("FRAMES-DRAWN", seconds))
            << startfailure();
    }

    // What a client that did not start shows.
    virtual std::string startfailure() { return client.logsofar(); }

    // Presses the fixture's quit key (xdotool's name) where the display
    // runs, as only there the key reaches the client, and waits up to
    // seconds for the client to end; its result, none without a display.
    std::optional<clientresult> quitclient(const std::string &key, int seconds)
    {
        if(!display || !display->running())
            return std::nullopt;
        xdotool("key " + key);
        return client.finish(seconds);
    }

    // The same, and the client must have quit of itself, without a
    // sanitizer's report.
    void quitclientclean(const std::string &key, int seconds)
    {
        if(const std::optional<clientresult> r = quitclient(key, seconds))
        {
            EXPECT_TRUE(r->exited) << "the client did not quit";
            EXPECT_EQ(r->err.find("Sanitizer"), std::string::npos) << r->err;
        }
    }

    // A screenshot of the whole screen in the client's home.
    std::string shot(const std::string &name)
    {
        const std::string path = client.homefile(name);
        EXPECT_TRUE(runsilently("import -window root " + shellquote(path)));
        return path;
    }

    std::unique_ptr<virtualdisplay> display;
    clientrun client;
};
