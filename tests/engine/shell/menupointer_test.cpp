// Tests of the shipped menus driven as a user drives them: xdotool moves the pointer, clicks and types into the real client under its own Xvfb.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/clientrun.h"
#include "tests/support/freeports.h"
#include "tests/support/imagetesting.h"
#include "tests/support/pointerinput.h"
#include "tests/support/pointerclienttest.h"

namespace
{

class MenuPointer : public pointerclienttest<>
{
protected:
    // no console lines over the menus: the frame ticks are for the log
    void SetUp() override
    {
        startclient("bind F4 [quit]; editbind F4 [quit]; bind F1 [echo SHOWFPS $showfps]; bind F3 [showgui main]; consize 0; ",
                    startscript() + "sleep 120000 [quit]; ");
    }

    void TearDown() override { quitclient("F4", 5); }

    // What the client runs before its first frame, after the fixture's binds.
    virtual std::string startscript() { return ""; }
};

// Where data/menus.cfg's elements lie at 800x600: the main menu's new map,
// options and notes buttons, and the options menu's "show fps" check box.
const int MAINX = 350, NEWMAPY = 271, OPTIONSY = 325, NOTESY = 343;
const int SHOWFPSX = 260, SHOWFPSY = 298, BOXX = 200;
// the notes menu's "notes" tab (it opens on the controls), its editor and
// its save button
const int NOTESTABX = 328, NOTESTABY = 147;
const int EDITORX = 300, EDITORY = 300, SAVEX = 128, SAVEY = 380;
const int TYPEDX = 62, TYPEDY = 193;
// the options menu's keys tab and its "move forward" key field
const int KEYSTABX = 436, TABY = 138, FORWARDX = 360, FORWARDY = 209;
// the new map menu's 2048 radio button and its "make it and edit"
const int SIZE2048X = 342, SIZE2048Y = 298, MAKEX = 400, MAKEY = 370;
// the new entity menu's "sound" button
const int SOUNDX = 430, SOUNDY = 271;
// the main menu's multiplayer button, and that menu's public listen server
const int MULTIPLAYERY = 307, PUBLICX = 370, PUBLICY = 442;

int logcount(const std::string &log, const std::string &line)
{
    int n = 0;
    for(size_t at = log.find(line + "\n"); at != std::string::npos; at = log.find(line + "\n", at + 1))
        n++;
    return n;
}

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
    EXPECT_TRUE(client.waitforlog("SHOWFPS 0")) << client.logsofar();
    // the box has lost its cross in the next frame
    const std::string cleared = shot("cleared.png");
    EXPECT_GT(changedpixels(crossed, cleared, BOXX, SHOWFPSY - 8, 16, 16), 8);
    // and a second click turns it back on
    ASSERT_TRUE(clickat(SHOWFPSX, SHOWFPSY));
    xdotool("key F1");
    EXPECT_TRUE(client.waitforlog("SHOWFPS 1")) << client.logsofar();
    EXPECT_EQ(changedpixels(crossed, shot("again.png"), BOXX, SHOWFPSY - 8, 16, 16), 0);
}

TEST_F(MenuPointer, TextTypedIntoTheNotesEditorIsSavedByItsButton)
{
    ASSERT_TRUE(clickat(MAINX, NOTESY));
    // to the notes tab, into the editor, type, then press its save button
    ASSERT_TRUE(clickat(NOTESTABX, NOTESTABY));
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

// End puts the cursor past every line until the next frame clamps it; a
// step right, a page down or a wheel step in the same frame stays at the
// end of the last line, where the next typed character lands.
TEST_F(MenuPointer, AStepRightAPageDownOrAWheelStepJustAfterEndStaysAtTheEndOfTheNotes)
{
    ASSERT_TRUE(clickat(MAINX, NOTESY));
    ASSERT_TRUE(clickat(NOTESTABX, NOTESTABY));
    ASSERT_TRUE(clickat(EDITORX, EDITORY));
    xdotool("type --delay 40 ab");
    xdotool("key Return");
    xdotool("type --delay 40 cd");
    ASSERT_TRUE(framesdrawn());
    // without a delay both keys come in one frame, before its draw clamps the cursor
    const char *const steps[] = {"key --delay 0 End Right", "key --delay 0 End Next", "key --delay 0 End click 5"};
    for(int i = 0; i < 3; i++)
    {
        ASSERT_TRUE(xdotool(steps[i])) << steps[i];
        ASSERT_TRUE(framesdrawn()) << steps[i] << "\n" << readfilebytes(client.homefile("stderr.txt"));
        xdotool("type " + std::to_string(i + 1));
        ASSERT_TRUE(framesdrawn()) << steps[i] << "\n" << readfilebytes(client.homefile("stderr.txt"));
    }
    ASSERT_TRUE(clickat(SAVEX, SAVEY));
    const std::string notes = client.homefile("notes.txt");
    for(int i = 0; i < 1200 && readfilebytes(notes).empty(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(readfilebytes(notes), "ab\ncd123\n");
}

// The key the keys tab's instruction names ("click a field, press the
// keys, then ..."), read from the shipped menus, as xdotool names it.
std::string keyfieldendkey()
{
    const std::string menus = readfilebytes(PROJECT_SOURCE_DIR "/data/menus.cfg");
    const std::string lead = "click a field, press the keys, then ";
    const size_t at = menus.find(lead);
    if(at == std::string::npos)
        return "";
    const size_t from = at + lead.size();
    const std::string named = menus.substr(from, menus.find('"', from) - from);
    const struct
    {
        const char *menu, *xdotool;
    } names[] = {{"ESCAPE", "Escape"}, {"RETURN", "Return"}, {"TAB", "Tab"}};
    for(const auto &n : names)
        if(named == n.menu)
            return n.xdotool;
    return "";
}

// F2 tells what the keys of "move forward" are bound to.
class MenuPointerKeys : public MenuPointer
{
protected:
    std::string startscript() override
    {
        return "bind F2 [echo (format \"BINDS I=[%1] W=[%2] UP=[%3] RETURN=[%4]\" (getbind I) (getbind W) (getbind UP) (getbind RETURN))]; ";
    }
};

TEST_F(MenuPointerKeys, AKeyFieldEndsOnTheKeyItsInstructionNamesAndRebindsTheAction)
{
    const std::string endkey = keyfieldendkey();
    ASSERT_FALSE(endkey.empty()) << "the keys tab names no key that ends a field";
    ASSERT_TRUE(clickat(MAINX, OPTIONSY));
    ASSERT_TRUE(clickat(KEYSTABX, TABY));
    // "move forward": I, then the key the instruction names
    ASSERT_TRUE(clickat(FORWARDX, FORWARDY));
    xdotool("key i");
    ASSERT_TRUE(framesdrawn());
    xdotool("key " + endkey);
    ASSERT_TRUE(framesdrawn(4));
    xdotool("key F2");
    EXPECT_TRUE(client.waitforlog("BINDS I=[forward] W=[] UP=[] RETURN=[]")) << client.logsofar();
}

// A game runs before the main menu is opened over it.
class MenuPointerInGame : public MenuPointer
{
protected:
    // F2 is an edit key too: the probe answers in both modes
    std::string startscript() override
    {
        const std::string probe = "[echo (format \"STATE editing=%1 mode=%2 size=%3 map=[%4]\" $editing (getmode) $mapsize (mapname))]";
        return "bind F2 " + probe + "; editbind F2 " + probe + "; mode 0; map courtyard; ";
    }
};

TEST_F(MenuPointerInGame, ANewMapMadeFromAGameIsEditedInCoopEdit)
{
    xdotool("key Escape");
    ASSERT_TRUE(framesdrawn());
    ASSERT_TRUE(clickat(MAINX, NEWMAPY));
    ASSERT_TRUE(clickat(SIZE2048X, SIZE2048Y));
    ASSERT_TRUE(clickat(MAKEX, MAKEY));
    ASSERT_TRUE(framesdrawn(4));
    xdotool("key F2");
    EXPECT_TRUE(client.waitforlog("STATE editing=1 mode=1 size=2048 map=[]")) << client.logsofar();
    const std::string log = client.logsofar();
    EXPECT_EQ(log.find("only allowed in edit mode"), std::string::npos) << log;
}

// The shipped maps register no map sounds: the sound entity the menu
// places names a slot that is not there, which is said once, not in every
// frame the camera is in its radius.
TEST_F(MenuPointerInGame, ASoundEntityOfAnUnregisteredSlotIsReportedOnce)
{
    xdotool("key e");
    ASSERT_TRUE(framesdrawn());
    // looking straight down, wherever the player spawned: the entity goes
    // to the floor at the player's feet, well inside its radius
    ASSERT_TRUE(pointerstep(0, 250) && pointerstep(0, 250) && framesdrawn());
    xdotool("key Insert");
    ASSERT_TRUE(framesdrawn());
    ASSERT_TRUE(clickat(SOUNDX, SOUNDY));
    ASSERT_TRUE(framesdrawn(30));
    EXPECT_EQ(logcount(client.logsofar(), "unregistered sound: 0"), 1) << client.logsofar();
}

// The listen server takes a port of its own; no master server is set, as
// none is built in.
class MenuPointerListen : public MenuPointer
{
protected:
    std::string startscript() override
    {
        static bool netready = enet_initialize() == 0;
        const int port = netready ? freeportpair() : -1;
        return "serverport " + std::to_string(port > 0 ? port : 0) + "; ";
    }
};

TEST_F(MenuPointerListen, APublicListenServerWithoutAMasterDoesNotClaimToBeListed)
{
    ASSERT_TRUE(clickat(MAINX, MULTIPLAYERY));
    ASSERT_TRUE(clickat(PUBLICX, PUBLICY));
    EXPECT_TRUE(client.waitforlog("listen server started for 8 clients, not listed: no master server is set")) << client.logsofar();
    EXPECT_EQ(client.logsofar().find("listed with master server"), std::string::npos);
}

} // namespace
