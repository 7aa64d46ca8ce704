// The game client's side of start-up: the game-speed scale and the pause test.
#include <cstdint>

#include "base/stream.h"
#include "engine/gameseam.h"
#include "engine/physics/physics.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/runscript.h"
#include "engine/world/mapfile.h"
#include "game/gamemode.h"

int gamespeedscale(int ms)
{
    // an hour's stall at the highest speed would not fit in an int
    int64_t scaled = int64_t(ms) * gamespeed;
    return scaled > INT32_MAX ? INT32_MAX : (scaled < INT32_MIN ? INT32_MIN : int32_t(scaled));
}

bool gameispaused()
{
    return paused != 0;
}
