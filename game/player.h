// The local player as the rest of the game client sees it.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "base/fixedtext.h"

struct dynent;

enum
{
    CS_SPECTATOR = 5 // state while spectating
};

// The local player's body and identity; lives for the whole program and is
// changed on the main thread only.
struct gameplayer
{
    int32_t state;
    fixedtext name;
    bool attacking; // the attack key is held
};

extern gameplayer *player;

// The bodies of the other players, bots and monsters, which the game adds as
// they appear; the local player's body (localplayer) comes first in
// iterdynents.
extern dynarray<dynent *> otherbodies;
