// The game client's current game mode and the server's game state the client mirrors.
#pragma once

#include <climits>
#include <cstdint>

// The message parser sets these from the server's messages; a disconnect
// resets them (its cleanup form also forgets the modes). Main thread only.

enum
{
    MODE_COOPEDIT = 1,     // cooperative editing
    MODE_NONE = INT32_MAX  // no game yet
};

// The mode of the game being played (numbers -3..22), and the next one.
extern int32_t gamemode;
extern int32_t nextmode;
// The server's game speed in percent and whether it paused the game; script
// variables of the game client.
extern int32_t gamespeed;
extern int32_t paused;

// Whether the players of a mode may edit the map together.
bool modeallowsedit(int32_t mode);

// ---- the ignore list ------------------------------------------------------------------

// Whether the player of that client number is ignored; nobody is until the
// ignore commands exist.
bool isignored(int32_t cn);
// Forgets every ignored player; at disconnect.
void clearignores();
