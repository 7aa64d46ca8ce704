// Key events: the bind each situation runs, release actions, binds that rebind their own key, the way past the command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/editmode.h"
#include "engine/script/cmdline.h"
#include "engine/script/ident.h"
#include "engine/script/keymap.h"
#include "engine/script/runscript.h"
#include "engine/ui/keyevent.h"
#include "engine/ui/menus.h"
#include "game/player.h"
#include "tests/support/consolecapture.h"
#include "tests/support/keymaptest.h"

// Notes its argument and the key-down flag it was called with.
static void kmhold(const char *text, int32_t *down)
{
    notes.push_back(std::string("hold ") + text + " " + std::to_string(*down));
}
SCRIPTCOMMAND(kmhold, "sD");

class KeyEvents : public KeyMapTest
{
protected:
    static void tap(int32_t code)
    {
        keyevent(code, true, 0);
        keyevent(code, false, 0);
    }
};

TEST_F(KeyEvents, PressRunsTheBindOfThePlayersSituation)
{
    runscript("bind A [kmnote normal]; specbind A [kmnote spectator]; editbind A [kmnote edit]; bind B [kmnote plainB]");
    struct situation
    {
        int menu;
        bool edit;
        int state;
        const char *a, *b;
    } cases[] = {
        {0, false, 0, "normal", "plainB"},
        {0, false, lifespectator, "spectator", "plainB"},
        {0, true, 0, "edit", "plainB"},
        {0, true, lifespectator, "edit", "plainB"},
        {1, true, lifespectator, "normal", "plainB"},
    };
    for(const situation &c : cases)
    {
        mainmenu = c.menu;
        editmodeon = c.edit;
        player->lifestate = uint8_t(c.state);
        notes.clear();
        tap(CODE_A);
        tap(CODE_B);
        EXPECT_EQ(notes, (std::vector<std::string>{c.a, c.b})) << c.menu << c.edit << c.state;
    }
}

TEST_F(KeyEvents, ReleaseActionsRunWhenTheKeyGoesUp)
{
    runscript("bind A [kmnote down; onrelease [kmnote up]]");
    keyevent(CODE_A, true, 0);
    EXPECT_EQ(notes, (std::vector<std::string>{"down"}));
    keyevent(CODE_A, false, 0);
    EXPECT_EQ(notes, (std::vector<std::string>{"down", "up"}));
    EXPECT_EQ(releaseactions.count, 0);

    // a repeated press drops what the first one queued
    notes.clear();
    keyevent(CODE_A, true, 0);
    keyevent(CODE_A, true, 0);
    EXPECT_EQ(releaseactions.count, 1);
    keyevent(CODE_A, false, 0);
    EXPECT_EQ(notes, (std::vector<std::string>{"down", "down", "up"}));

    // outside a key's action there is nothing to attach to
    runscript("onrelease [kmnote never]");
    EXPECT_EQ(releaseactions.count, 0);
    tap(CODE_B);
    EXPECT_EQ(notes.size(), 3u);
}

TEST_F(KeyEvents, KeyDownCommandsQueueThemselvesForTheRelease)
{
    runscript("bind A [kmhold fire]");
    keyevent(CODE_A, true, 0);
    EXPECT_EQ(notes, (std::vector<std::string>{"hold fire 1"}));
    keyevent(CODE_A, false, 0);
    EXPECT_EQ(notes, (std::vector<std::string>{"hold fire 1", "hold fire 0"}));
    // the release run queued nothing more
    EXPECT_EQ(releaseactions.count, 0);
    runscript("kmhold console");
    EXPECT_EQ(notes.back(), "hold console 0");
}

TEST_F(KeyEvents, BindThatRebindsItsOwnKeyRunsToTheEnd)
{
    runscript("bind A [kmnote first; bind A [kmnote second]; kmnote after]");
    tap(CODE_A);
    EXPECT_EQ(notes, (std::vector<std::string>{"first", "after"}));
    EXPECT_EQ(bound("getbind", "A"), "kmnote second");
    tap(CODE_A);
    EXPECT_EQ(notes.back(), "second");

    // twice in one run, and through the fallback from an empty edit bind
    editmodeon = true;
    notes.clear();
    runscript("bind A [bind A [kmnote x]; bind A [kmnote twice]; kmnote done]");
    tap(CODE_A);
    tap(CODE_A);
    EXPECT_EQ(notes, (std::vector<std::string>{"done", "twice"}));

    // an edit bind that replaces itself with nothing falls back afterwards
    notes.clear();
    runscript("editbind B [editbind B []; kmnote once]; bind B [kmnote plain]");
    tap(CODE_B);
    tap(CODE_B);
    EXPECT_EQ(notes, (std::vector<std::string>{"once", "plain"}));
}

TEST_F(KeyEvents, HeldKeyDeliversItsReleaseToTheBindEvenWithTheCommandLineOpen)
{
    runscript("bind A [saycommand; onrelease [kmnote released]]; bind B [kmnote bindB]");
    keyevent(CODE_A, true, 0);
    ASSERT_TRUE(commandlineopen());
    // keys that were not held go to the line while it is open
    keyevent(CODE_B, true, 'b');
    keyevent(CODE_B, false, 0);
    EXPECT_EQ(std::string(commandtext), "b");
    EXPECT_TRUE(notes.empty());
    keyevent(CODE_A, false, 0);
    EXPECT_EQ(notes, (std::vector<std::string>{"released"}));
    EXPECT_TRUE(commandlineopen());
    // keys without an entry reach the line too
    keyevent(120, true, 'x');
    EXPECT_EQ(std::string(commandtext), "bx");
}
