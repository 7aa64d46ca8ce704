// What the key map and key routing tests start from: keys A, B and MOUSE1 named and nothing bound, the command line closed, the game out of the main menu and its player alive; a command that notes its argument.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/editmode.h"
#include "engine/script/cmdline.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/keymap.h"
#include "engine/script/runscript.h"
#include "engine/ui/menus.h"
#include "game/player.h"

// What kmnote was given, in order.
inline std::vector<std::string> notes;

static void kmnote(const char *text)
{
    notes.push_back(text);
}
SCRIPTCOMMAND(kmnote, "C");

enum
{
    CODE_A = 97,
    CODE_B = 98,
    CODE_MOUSE1 = -1
};

class KeyMapTest : public testing::Test
{
protected:
    void SetUp() override
    {
        notes.clear();
        clearconsole();
        clearkeymap();
        if(commandlineopen())
            closecommandline();
        mainmenu = 0;
        editmodeon = false;
        player->lifestate = lifealive;
        identflagword = 0;
        runscript("keymap 97 A; keymap 98 B; keymap -1 MOUSE1");
    }
    void TearDown() override
    {
        if(commandlineopen())
            closecommandline();
        clearkeymap();
        mainmenu = 1;
        editmodeon = false;
        player->lifestate = lifealive;
        identflagword = 0;
    }
    // What the script command gives for the key ("bind A" and the like).
    static std::string bound(const char *command, const char *key)
    {
        scriptvalue v;
        runscriptvalue((std::string(command) + " " + key).c_str(), v);
        std::string text = tagvalueasstring(v);
        freevalue(v);
        return text;
    }
};
