// The shipped sounds on SDL_mixer's dummy driver: data/sounds.cfg registers every game sound number the game plays, each sample loads and each number plays.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <SDL.h>

#include "base/paths.h"
#include "engine/script/console.h"
#include "engine/script/runscript.h"
#include "engine/shell/sound.h"
#include "engine/ui/menus.h"
#include "tests/support/consolecapture.h"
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

} // namespace
