// Tests of the shipped menus driven as a user drives them: xdotool moves the pointer, clicks and types into the real client under its own Xvfb.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/clientrun.h"
#include "tests/support/imagetesting.h"
#include "tests/support/pointerinput.h"
#include "tests/support/virtualdisplay.h"

namespace
{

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
        pointerclient = &client;
        // no console lines over the menus: the frame ticks are for the log
        ASSERT_TRUE(client.start({"-t0", "-w800", "-h600",
                                  "-xguifadein 0; guisens 0.8333333; bind ESCAPE [quit]; bind F1 [echo SHOWFPS $showfps]; bind F3 [showgui main]; "
                                  "consize 0; " + std::string(pointerframetick) +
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
        pointerclient = nullptr;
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
const int MAINX = 350, OPTIONSY = 325, NOTESY = 343;
const int SHOWFPSX = 260, SHOWFPSY = 298, BOXX = 200;
// the notes menu's editor and its save button
const int EDITORX = 300, EDITORY = 300, SAVEX = 128, SAVEY = 380;
const int TYPEDX = 62, TYPEDY = 193;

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
