// The game client's questions about players for scripts, menus and the scoreboard, and the lookup of a player argument.
#pragma once

#include <cstdint>

struct gameplayer;

// Each query takes a client number and answers for absent players with an
// empty text, -1, 0 or "spectator"; nothing is printed. Main thread only.

// The client number a command's player argument names: a decimal number
// (the whole text) that is the local player's number or lies inside the
// client table, even where its slot is empty; else the first player whose
// name equals the text, then the first equal ignoring case; -1 for none.
int32_t lookupplayer(const char *text);
// lookupplayer followed by the player object; null for none.
gameplayer *lookupplayerobject(const char *text);

// ---- queries by client number --------------------------------------------------------

const char *clientname(int32_t cn);
const char *clientteam(int32_t cn);
int32_t clientmodel(int32_t cn);
// "spectator" for an absent player or a spectator, else the icon of its
// model row for its team.
const char *clienticon(int32_t cn);
bool clientismaster(int32_t cn);
bool clientisauth(int32_t cn);
bool clientisadmin(int32_t cn);
bool clientisspectator(int32_t cn);
bool clientisai(int32_t cn);

// ---- moving editors and spectators ------------------------------------------------------

// Puts the local player 32 units back from a point along its own view
// direction, standing still.
void placebehind(const float *at);
