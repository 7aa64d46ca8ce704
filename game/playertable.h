// The other players the server tells of: made on their first message, found by client number, freed when they leave.
#pragma once

#include "game/player.h"

// The players live from their first message (ensureplayer) to removeplayer
// or the end of the connection; the local player for the whole program.
// Main thread only.

// The local player first, then the others in the order they appeared; null
// past the end.
int playercount();
gameplayer *playerat(int i);
// A client left: its leave line when notify and it had a name, then its loop
// sounds, projectiles, particles and lights go and it is freed.
void removeplayer(int cn, bool notify);
void removeallplayers(bool notify);
// The player's life state (lifealive .. lifespectator), kept on its body too.
int playerstate(const gameplayer *who);
void setplayerstate(gameplayer *who, int state);
// Resets the player for a new life: velocities, movement, weapon 6 and the
// ammunition of a fresh player.
void resetplayerlife(gameplayer *who);
// The player's display name (playerlabelwith without prefix, suffix or
// replacement): its name, numbered when empty, shared or a bot's.
const char *playerlabel(const gameplayer *who);
