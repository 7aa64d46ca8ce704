// GUI input as a person gives it to the built client under its own Xvfb: the right button over a menu, Tab in a text field, and the apply-changes dialog's "no", pressed with xdotool and checked by screenshots and the log.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/clientrun.h"
#include "tests/support/imagetesting.h"
#include "tests/support/pointerinput.h"
#include "tests/support/pointerclienttest.h"

namespace
{

// Two menus of the test's own, so that nothing here hangs on the shipped
// menus' layout: the bottom one, and the top one with a text field whose
// commit is logged. F5 opens the bottom menu, F6 the top one, F7 changes a
// setting that waits for a GL reset, F8 tells the field's text.
const char *const TESTMENUS = "newgui guibottom [guitext \"the bottom menu\"; guitext \"under the top one\"; guitext \"and a third line\"]; "
                              "newgui guitop [guitext \"the top menu\"; guifield guitesttext 16 [echo COMMITTED $guitesttext]; "
                              "guitext \"a line below the field\"]; "
                              "bind F5 [showgui guibottom]; bind F6 [showgui guitop]; bind F7 [vsync (- 1 $vsync)]; "
                              "guitesttext = \"\"; bind F8 [echo (format \"FIELD [%1]\" $guitesttext)]; ";

class GuiClicks : public pointerclienttest<>
{
protected:
    void SetUp() override { startclient("bind F4 [quit]; consize 0; mainmenu 0; " + std::string(TESTMENUS)); }

    void TearDown() override { quitclient("F4", 5); }

    // Presses F8 and returns the field's text from the line it logs.
    std::string fieldtext()
    {
        const std::string lead = "FIELD [";
        const size_t before = client.logsofar().rfind(lead);
        xdotool("key F8");
        for(int i = 0; i < 200; i++)
        {
            const std::string log = client.logsofar();
            const size_t at = log.rfind(lead);
            const size_t end = at == std::string::npos ? std::string::npos : log.find("]\n", at);
            if(at != std::string::npos && at != before && end != std::string::npos)
                return log.substr(at + lead.size(), end - at - lead.size());
            if(!framesdrawn(1))
                break;
        }
        return "(no answer)";
    }
};

// The menus lie in the middle of the 800 x 600 window, away from the HUD
// and the frame counter; the pointer is parked right of this region while
// the white pixels in it are looked for.
const int MENUX = 0, MENUY = 100, MENUW = 700, MENUH = 350;
const int PARKX = 760, PARKY = 300;

// The box of the pure white pixels of the menu region: the frame of a text
// field, the labels of buttons.
picturebox whitebox(const std::string &shot)
{
    return conditionbox(shot, "r > 0.97 && g > 0.97 && b > 0.97", MENUX, MENUY, MENUW, MENUH);
}

int logcount(const std::string &log, const std::string &line)
{
    int n = 0;
    for(size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
        n++;
    return n;
}

TEST_F(GuiClicks, ARightButtonReleaseOverAGuiClosesTheTopMenu)
{
    ASSERT_TRUE(pointat(400, 300));
    xdotool("key F5");
    ASSERT_TRUE(framesdrawn());
    const std::string bottom = shot("bottom.png");
    xdotool("key F6");
    ASSERT_TRUE(framesdrawn());
    const std::string top = shot("top.png");
    ASSERT_GT(changedpixels(bottom, top, MENUX, MENUY, MENUW, MENUH), 200) << "the top menu does not show";

    // released away from every GUI, the top menu stays
    ASSERT_TRUE(pointat(100, 470));
    const std::string away = shot("away.png");
    ASSERT_TRUE(xdotool("click 3") && framesdrawn());
    EXPECT_LE(changedpixels(away, shot("stillaway.png"), MENUX, MENUY, MENUW, MENUH), 4);

    // over the menus: the press alone changes nothing, the release closes
    // the top menu and shows the one below
    ASSERT_TRUE(pointat(400, 300));
    ASSERT_TRUE(xdotool("mousedown 3") && framesdrawn());
    EXPECT_LE(changedpixels(top, shot("pressed.png"), MENUX, MENUY, MENUW, MENUH), 4);
    ASSERT_TRUE(xdotool("mouseup 3") && framesdrawn());
    const std::string released = shot("released.png");
    EXPECT_LE(changedpixels(bottom, released, MENUX, MENUY, MENUW, MENUH), 4);
    EXPECT_GT(changedpixels(top, released, MENUX, MENUY, MENUW, MENUH), 200);
}

TEST_F(GuiClicks, TabCommitsTheTextOfAField)
{
    xdotool("key F6");
    ASSERT_TRUE(pointat(PARKX, PARKY));
    const picturebox field = whitebox(shot("field.png"));
    ASSERT_GT(field.w, 40) << "no field frame in the menu";
    ASSERT_GT(field.h, 8) << "no field frame in the menu";
    // into the field, type, and keep the pointer there: moving away would commit too
    ASSERT_TRUE(clickat(field.x + field.w / 2, field.y + field.h / 2));
    xdotool("type --delay 40 abc");
    ASSERT_TRUE(framesdrawn(4));
    ASSERT_EQ(fieldtext(), "");
    EXPECT_EQ(logcount(client.logsofar(), "COMMITTED"), 0) << "committed before Tab";

    xdotool("key Tab");
    ASSERT_TRUE(framesdrawn(4));
    EXPECT_EQ(fieldtext(), "abc");
    EXPECT_EQ(logcount(client.logsofar(), "COMMITTED abc\n"), 1) << client.logsofar();
}

TEST_F(GuiClicks, NoInTheApplyChangesDialogClosesItWithoutAReset)
{
    const char *const renderline = "Rendering using the OpenGL ";
    ASSERT_EQ(logcount(client.logsofar(), renderline), 1) << client.logsofar();
    struct answer
    {
        const char *button;
        int renderlines; // the GL set-up's line, again after a reset
    } answers[] = {{"no", 1}, {"yes", 2}};
    for(const answer &a : answers)
    {
        SCOPED_TRACE(a.button);
        // a video setting changed while the game runs waits for the dialog
        xdotool("key F7");
        ASSERT_TRUE(pointat(PARKX, PARKY));
        const std::string dialog = shot("dialog.png");
        // the white labels of "yes" and, below it, "no"
        const picturebox labels = whitebox(dialog);
        ASSERT_GT(labels.h, 20) << "no buttons in the dialog";
        const int x = labels.x + labels.w / 4, y = labels.y + (strcmp(a.button, "no") ? labels.h / 4 : labels.h * 3 / 4);
        ASSERT_TRUE(pointat(x, y));
        ASSERT_GT(hoverpixels(shot("hover.png"), labels.x, y - 6, labels.w, 12), 4) << "the pointer is not on " << a.button;
        ASSERT_TRUE(xdotool("click 1") && framesdrawn(4));
        ASSERT_TRUE(pointat(PARKX, PARKY));
        const std::string after = shot("after.png");
        EXPECT_EQ(whitebox(after).w, 0) << "the dialog is still there";
        EXPECT_GT(changedpixels(dialog, after, MENUX, MENUY, MENUW, MENUH), 200);
        EXPECT_EQ(logcount(client.logsofar(), renderline), a.renderlines) << client.logsofar();
    }
}

} // namespace
