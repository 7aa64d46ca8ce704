// Tests of the client's main menu under a virtual display: the project's menus come up at start-up.
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/clientrun.h"
#include "tests/support/pictureprobe.h"
#include "tests/support/virtualdisplay.h"

namespace
{

TEST(MainMenu, ShowsAtStartUpWithItsTitleColour)
{
    REQUIRE_TOOL("import");
    REQUIRE_TOOL("convert");
    virtualdisplay display("1024x768x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;
    clientrun client;
    ASSERT_TRUE(client.start({"-t0", "-w800", "-h600", "-xguifadein 0; bind ESCAPE [quit]; sleep 60000 [quit]; sleep 1 [sleep 1 [echo FRAMES-DRAWN]]"}) &&
                client.waitforlog("FRAMES-DRAWN"))
        << client.logsofar();
    const std::string shot = client.homefile("main.png");
    ASSERT_TRUE(runsilently("import -window root " + shellquote(shot)));
    // the menu's tab header bears the title colour (drawn at full size: no
    // fade-in); the bare frame has none of it
    EXPECT_GT(colourshare(shot, "#FFDD88"), 0.00002);
    runsilently("xdotool mousemove 10 10 key Escape");
    clientresult r = client.finish();
    EXPECT_EQ(r.out.find("unknown command"), std::string::npos) << r.out;
}

} // namespace
