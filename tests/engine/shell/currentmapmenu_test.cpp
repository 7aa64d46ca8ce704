// The "current map" menu of cooperative editing, driven as a player drives it: xdotool moves the pointer and clicks in the real client under its own Xvfb.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/clientrun.h"
#include "tests/support/imagetesting.h"
#include "tests/support/pointerinput.h"
#include "tests/support/pointerclienttest.h"

namespace
{

class CurrentMapMenu : public pointerclienttest<>
{
protected:
    void SetUp() override { startclient("bind F4 [quit]; bind F3 [showgui currentmap]; consize 0; ", "sleep 120000 [quit]; "); }

    void TearDown() override { quitclient("F4", 5); }
};

// Where the menu's buttons lie at 800x600.
const int BUTTONX = 330, GETMAPY = 316, ASKY = 334, SENDMAPY = 352;

} // namespace

// Each button runs its command with one click and closes the menu: offline
// the commands answer with their own lines.
TEST_F(CurrentMapMenu, EachButtonRunsItsCommandWithAClick)
{
    const struct
    {
        int y;
        const char *ran; // a line only the button's command prints
        const char *ranelse; // the other line it may print
    } buttons[] = {
        {GETMAPY, "\"getmap\" only works in coop edit mode", "getting map..."},
        {ASKY, "please /sendmap: I have the map as it loaded", "please /sendmap: I have the map as it loaded"},
        {SENDMAPY, "\"sendmap\" only works in coop edit mode", "sending map..."},
    };
    for(const auto &b : buttons)
    {
        SCOPED_TRACE(b.ran);
        const size_t from = client.logsofar().size();
        ASSERT_TRUE(xdotool("key F3") && framesdrawn());
        ASSERT_TRUE(clickat(BUTTONX, b.y));
        const std::string log = client.logsofar().substr(from);
        EXPECT_TRUE(log.find(b.ran) != std::string::npos || log.find(b.ranelse) != std::string::npos) << log;
        // the menu closed: a click where it was runs nothing more
        const size_t after = client.logsofar().size();
        ASSERT_TRUE(clickat(BUTTONX, b.y));
        const std::string more = client.logsofar().substr(after);
        EXPECT_EQ(more.find(b.ran), std::string::npos) << more;
        EXPECT_EQ(more.find(b.ranelse), std::string::npos) << more;
    }
}
