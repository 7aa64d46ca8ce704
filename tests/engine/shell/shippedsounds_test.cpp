// The shipped sounds on SDL_mixer's dummy driver: data/sounds.cfg registers every game sound number the game plays, each sample loads and each number plays; a menu button clicks and a chat line blips as it goes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <SDL.h>
#include <SDL_mixer.h>

#include "base/paths.h"
#include "engine/gameseam.h"
#include "engine/script/cmdline.h"
#include "engine/script/console.h"
#include "engine/script/runscript.h"
#include "engine/shell/sound.h"
#include "engine/ui/menus.h"
#include "tests/support/consolecapture.h"
#include "tests/support/menurecorder.h"
#include "tests/support/outsidetool.h"

extern int32_t maxsoundsatonce;

namespace
{

// The highest game sound number the game plays (the enemy team scored).
const int LASTGAMESOUND = 69;

TEST(ShippedSounds, EveryGameSoundNumberLoadsAndPlays)
{
    scratchdir home;
    ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
    ASSERT_NE(addpackagedirectory(PROJECT_SOURCE_DIR), nullptr);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    mainmenu = 0;
    // every start of the test happens within one real millisecond
    maxsoundsatonce = 0;
    opensounddevice();
    ASSERT_FALSE(audiounavailable) << lastconsoleline();
    clearconsole();
    ASSERT_TRUE(runcfgfile("data/sounds.cfg", true));
    EXPECT_GT(soundtablecount(0), LASTGAMESOUND);
    for(int n = 0; n <= LASTGAMESOUND; n++)
    {
        cachegamesound(n);
        EXPECT_GE(emitsound(n, nullptr, nullptr, 0, 0, 0, -1, 0, -1), 0) << "sound " << n;
        haltallchannels();
    }
    for(int i = 0; i < consolelines.count; i++)
        ADD_FAILURE() << consolelines[i].text;
    closesounddevice();
    SDL_Quit();
}

// The menus and the game's script as the client runs them around
// data/sounds.cfg; a button of the main menu pressed through the menu
// pass, and a line typed on T's command line and sent, each start a sound;
// a command typed there does not.
TEST(ShippedSounds, AMenuButtonClicksAndAChatLineBlips)
{
    scratchdir home;
    ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
    ASSERT_NE(addpackagedirectory(PROJECT_SOURCE_DIR), nullptr);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setupgameclient();
    mainmenu = 0;
    maxsoundsatonce = 0;
    opensounddevice();
    ASSERT_FALSE(audiounavailable) << lastconsoleline();
    // the mixer stands still, so a click of a few milliseconds is still
    // playing when it is looked at, however late this thread gets there
    SDL_PauseAudio(1);
    clearconsole();
    for(const char *file : {"data/menus.cfg", "data/sounds.cfg", "data/game_fps.cfg"})
        ASSERT_TRUE(runcfgfile(file, true)) << file;
    ASSERT_EQ(Mix_Playing(-1), 0);

    runscript("showgui main");
    recorder g;
    g.hitlabel = "options..";
    menustack[menustack.count - 1]->build(g, false);
    menuupdate();
    ASSERT_NE(findmenu("options"), nullptr);
    EXPECT_EQ(menustack[menustack.count - 1], findmenu("options")) << "the button did what it says";
    EXPECT_EQ(Mix_Playing(-1), 1) << "no click";
    haltallchannels();
    popmenus(0);

    auto typeline = [](const char *text) {
        runscript("chatcommand");
        EXPECT_TRUE(commandlineopen());
        for(const char *c = text; *c; c++)
            consolekey(*c, true, *c);
        consolekey(KEY_RETURN, true, 0);
        consolekey(KEY_RETURN, false, 0);
    };
    typeline("/echo typed");
    EXPECT_EQ(Mix_Playing(-1), 0) << "a command is no chat";
    EXPECT_NE(lastconsoleline().find("typed"), std::string::npos) << "the command ran";
    typeline("hello");
    EXPECT_NE(lastconsoleline().find("hello"), std::string::npos) << lastconsoleline();
    EXPECT_EQ(Mix_Playing(-1), 1) << "no blip";
    haltallchannels();

    clearconsole();
    closesounddevice();
    SDL_Quit();
}

} // namespace
