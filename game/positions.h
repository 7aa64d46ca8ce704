// Position updates on the client: sending its bodies' positions and placing the remote players from the server's.
#pragma once

#include "game/rules/positioncode.h"

struct gameplayer;

// Remote players are placed from the server's channel-0 packets and their
// jumps smoothed over smoothmove milliseconds when shorter than smoothdist
// units. Main thread only.

extern int32_t smoothmove;
extern int32_t smoothdist;

// What the player's body reports of itself (the feet's material included).
void bodyposition(const gameplayer &who, positionsource &source);
// Appends one msg_position for the player.
void packplayerposition(const gameplayer &who, packetbuffer &p);
// Parses a channel-0 packet from the server. Another code is an illegal
// message, which ends the connection.
void readpositions(bytebuffer &p);
// After a remote player was placed: pushes it out of the local player and
// updates its packet jump.
void settleremoteplayer(gameplayer &who);
