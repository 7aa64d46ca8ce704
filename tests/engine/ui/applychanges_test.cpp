// Tests of the apply-changes dialog: queuing changes, the dialog on the menu stack, and what "yes" and the resets do.
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/memory.h"
#include "engine/core/screen.h"
#include "engine/script/ident.h"
#include "engine/shell/shell.h"
#include "engine/ui/gui.h"
#include "engine/ui/menus.h"
#include "tests/support/menurecorder.h"
#include "tests/support/scriptrun.h"

namespace
{

static void testvideochange()
{
    queuechange("screen resolution", 1);
}
SCRIPTCOMMAND(testvideochange, "");

class ApplyChanges : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mainmenu = 0;
        applydialog = 1;
        popmenus(0);
    }
    void TearDown() override
    {
        popmenus(0);
        dropqueue();
    }
    // The queued actions' texts, then the queue emptied without running them.
    std::vector<std::string> dropqueue()
    {
        std::vector<std::string> texts;
        for(deferredupdate &u : deferredupdates)
            if(u.type == updateaction)
            {
                texts.push_back(u.value.s);
                memfree(u.value.s);
            }
        deferredupdates.count = 0;
        closeafterupdate = false;
        return texts;
    }
};

TEST_F(ApplyChanges, ChangesAreListedOnceAndYesQueuesTheResetsInOrder)
{
    applydialog = 0;
    queuechange("screen resolution", 1);
    EXPECT_EQ(changelist.count, 0);
    EXPECT_FALSE(changesdialogshown());
    applydialog = 1;

    queuechange("screen resolution", 1);
    queuechange("screen resolution", 1);
    queuechange("sound configuration", 2);
    ASSERT_EQ(changelist.count, 2);
    ASSERT_TRUE(changesdialogshown());
    ASSERT_EQ(menustack.count, 1);

    recorder g;
    g.hitlabel = "yes";
    menustack[0]->build(g, false);
    EXPECT_EQ(g.calls[1], "text the following settings have changed: DDFFDD info");
    EXPECT_EQ(g.calls[2], "text screen resolution DDFFDD info");
    EXPECT_EQ(g.calls[3], "text sound configuration DDFFDD info");
    EXPECT_TRUE(closeafterupdate);
    EXPECT_EQ(dropqueue(), (std::vector<std::string>{"resetgl", "resetsound"}));

    // what the resets do: each drops its kind; the dialog goes with the last
    dropchanges(1);
    EXPECT_TRUE(changesdialogshown());
    dropchanges(2);
    EXPECT_FALSE(changesdialogshown());
    EXPECT_EQ(changelist.count, 0);
}

// The question comes when the button is clicked: the dialog goes over the
// menu whose action changed the setting, which stays open below it.
TEST_F(ApplyChanges, AChangeFromAMenuActionSitsOverThatMenu)
{
    runscripttext("newgui video [guibutton \"640x480\" testvideochange]");
    runscripttext("showgui video");
    recorder g;
    g.hitlabel = "640x480";
    menustack[0]->build(g, false);
    menuupdate();
    ASSERT_EQ(menustack.count, 2);
    EXPECT_EQ(menustack[0], findmenu("video"));
    EXPECT_TRUE(changesdialogshown());
    EXPECT_NE(menustack[1], findmenu("video"));

    // a video-only dialog leaves when the GL reset drops its changes
    dropchanges(1);
    EXPECT_FALSE(changesdialogshown());
    EXPECT_EQ(menustack.count, 1);

    // closing the dialog otherwise forgets the changes
    queuechange("screen resolution", 1);
    popmenus(0);
    EXPECT_EQ(changelist.count, 0);
    EXPECT_FALSE(changesdialogshown());
}

} // namespace

namespace
{

TEST_F(ApplyChanges, SettingsThatNeedAResetQueueThemselvesOnceTheGameRuns)
{
    applydialog = 1;
    // while the start-up reads its settings nothing is asked
    startupphase = 2;
    runscripttext("scr_w 1024; soundfreq 44100; shaders 0");
    EXPECT_EQ(changelist.count, 0);

    startupphase = 0;
    runscripttext("scr_w 800; scr_h 600; soundfreq 22050; shaders 1");
    ASSERT_TRUE(changesdialogshown());
    recorder g;
    g.hitlabel = "yes";
    menustack[0]->build(g, false);
    // the two screen sizes are one change
    EXPECT_EQ(g.calls[2], "text screen resolution DDFFDD info");
    EXPECT_EQ(g.calls[3], "text sound configuration DDFFDD info");
    EXPECT_EQ(g.calls[4], "text shaders DDFFDD info");
    EXPECT_EQ(dropqueue(), (std::vector<std::string>{"resetgl", "resetsound"}));
    dropchanges(1);
    dropchanges(2);
    startupphase = 2;
}

} // namespace
