// What the message parser asks of the rest of the game client: deaths, damage, shots, items, the scoreboard and the game's end.
#pragma once

#include <cstdint>

#include "base/wirecode.h"

struct gameplayer;

// The least of each: the bookkeeping the server's messages change is kept,
// and the effects drawn or heard for it (particles, ragdolls, hit sounds)
// come with the game's effects. Main thread only.

// gamemillis at which the game ends (-1 unknown), and when the local player
// last hit someone (0 none).
extern int32_t lasthittime;
// A death reported by the server.
void playerkilled(gameplayer *victim, gameplayer *actor);
// Damage done by actor to target (already applied to health and armour).
void bodydamaged(int damage, gameplayer *target, gameplayer *actor, bool local);
// Another player's shot from one point to another.
void firingeffects(int gun, const float *from, const float *to, gameplayer *shooter, bool local, int id, int previousattacktime);
// A dead player's body is kept as a corpse before it respawns
// (game/playerdraw.h).
void keepcorpse(gameplayer *who);
// Puts the player into the dead state now.
void markplayerdead(gameplayer *who, bool quiet);
// Spectator follow view off.
void stopfollowing();
// Shows or hides the scoreboard.
void showscoreboard(bool shown);
// A team's frags in the scoreboard's table.
void setteamscore(const char *team, int score);

// ---- items (game/items.cpp) ------------------------------------------------------------------------

// Marks an entity's item present or taken; indices outside the list are
// ignored.
void setitemspawned(int index, bool spawned);
// Every item entity present (force) or as the mode starts them.
void resetitemspawns(bool force);
void clearitemspawns();
// A player picked up the item of that entity (null: someone unknown).
void itempickedup(int index, gameplayer *who);
// Gives the player an item's amount (item types 8..18).
void giveitem(gameplayer *who, int itemtype, bool local);
// msg_items with the index and type of each item entity, ended by -1.
void writeitemlist(packetbuffer &p);
