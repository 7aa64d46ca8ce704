// Key map: naming and binding keys, searching and writing binds, refusals to overriding code, clearing the map.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/edit/edit.h"
#include "engine/script/cmdline.h"
#include "engine/script/ident.h"
#include "engine/script/keymap.h"
#include "engine/script/runscript.h"
#include "engine/ui/keyevent.h"
#include "engine/ui/menus.h"
#include "game/player.h"
#include "tests/support/consolecapture.h"
#include "tests/support/keymaptest.h"
#include "tests/support/streamtesting.h"

// Drives the key map through script commands and key events, then reads it back through the
// lookup, search and write functions. Keys A, B and MOUSE1 are used without being named first, so
// the tests rely on KeyMapTest to supply them. Plain, spec and edit binds are separate sets of
// actions on the same keys, and several tests check that a change to one does not show in another.
class KeyMap : public KeyMapTest
{
};

TEST_F(KeyMap, BindFindsKeysWithoutRegardToCaseAndTrimsActions)
{
    runscript("bind a \" \t kmnote x \t \"");
    EXPECT_EQ(bound("getbind", "A"), "kmnote x");
    EXPECT_EQ(bound("getbind", "mouse1"), "");
    runscript("bind MOUSE1 \"   \"");
    EXPECT_EQ(bound("getbind", "MOUSE1"), "");
    EXPECT_EQ(bound("getbind", "nosuch"), "");

    runscript("bind nosuch [kmnote y]");
    EXPECT_EQ(lastconsoleline(), "unknown key \"nosuch\"");
    EXPECT_EQ(consolelines[0].type, CON_ERROR);

    // naming a code again renames its entry instead of adding one
    runscript("keymap 97 LETTER_A");
    // The entry is found by its code, so the action bound under the old name must still be there
    // under LETTER_A.
    EXPECT_EQ(std::string(keynamebycode(CODE_A)), "LETTER_A");
    EXPECT_EQ(bound("getbind", "LETTER_A"), "kmnote x");
    EXPECT_EQ(keynamebycode(12345), nullptr);
}

TEST_F(KeyMap, SearchBindsListsKeysInTableOrder)
{
    runscript("bind A [kmnote same]; bind B [kmnote same]; specbind MOUSE1 [kmnote same]");
    EXPECT_EQ(bound("searchbinds", "[kmnote same]"), "A B");
    EXPECT_EQ(bound("searchspecbinds", "[kmnote same]"), "MOUSE1");
    EXPECT_EQ(bound("searcheditbinds", "[kmnote same]"), "");
    // Action text is compared with regard to case, unlike key names.
    EXPECT_EQ(bound("searchbinds", "[KMNOTE SAME]"), "");
}

TEST_F(KeyMap, OverridingCodeCannotChangeKeys)
{
    runscript("bind A [kmnote mine]");
    // Raised only after the first bind, so that bind is accepted and gives the refused ones
    // something they could damage.
    identflagword = IDF_OVERRIDDEN;
    struct refusal
    {
        const char *script, *message;
    } cases[] = {
        {"keymap 97 Z", "cannot override keymap 97"},
        {"bind A [kmnote map]", "cannot override bind \"A\""},
        {"specbind A [kmnote map]", "cannot override specbind \"A\""},
        {"editbind A [kmnote map]", "cannot override editbind \"A\""},
    };
    for(const refusal &c : cases)
    {
        runscript(c.script);
        EXPECT_EQ(lastconsoleline(), c.message);
    }
    identflagword = 0;
    // The message alone does not prove a refusal, so name and actions are read back: a command
    // that complained and still wrote would fail here.
    EXPECT_EQ(std::string(keynamebycode(CODE_A)), "A");
    EXPECT_EQ(bound("getbind", "A"), "kmnote mine");
    EXPECT_EQ(bound("getspecbind", "A"), "");
    EXPECT_EQ(bound("geteditbind", "A"), "");
}

TEST_F(KeyMap, WriteBindsSortsKeysAndQuotesWhatBracketsCannotHold)
{
    runscript("keymap 32 SPACE");
    setaliastext("kmaction", "kmnote \"a ] b\"");
    setaliastext("kmmacro", "kmnote @a");
    // Keys are bound out of order, yet each kind is written sorted by name, plain binds first,
    // then spec, then edit. The action with @ and the one with // come out in quotes. The ] of the
    // SPACE action sits inside a quoted string, which a group passes over whole, so brackets can
    // hold it.
    runscript("bind SPACE $kmaction; bind B [kmnote b]; editbind A [kmnote e]; specbind B \"kmnote x // y\"; bind A $kmmacro");
    memorystream out;
    writebinds(&out);
    EXPECT_EQ(out.data, "bind \"A\" \"kmnote @a\"\n"
                        "bind \"B\" [kmnote b]\n"
                        "bind \"SPACE\" [kmnote \"a ] b\"]\n"
                        "specbind \"B\" \"kmnote x // y\"\n"
                        "editbind \"A\" [kmnote e]\n");
}

TEST_F(KeyMap, ClearingTheKeyMapDropsKeysAndQueuedReleases)
{
    runscript("bind A [onrelease [kmnote up]]");
    keyevent(CODE_A, true, 0);
    EXPECT_EQ(releaseactions.count, 1);
    clearkeymap();
    EXPECT_EQ(releaseactions.count, 0);
    EXPECT_EQ(findkeybycode(CODE_A), nullptr);
    EXPECT_EQ(findkeybyname("A"), nullptr);
    // With key and queued release both gone, letting the key go must not run kmnote.
    keyevent(CODE_A, false, 0);
    EXPECT_TRUE(notes.empty());
    runscript("keymap 97 A");
    EXPECT_NE(findkeybyname("a"), nullptr);
}
