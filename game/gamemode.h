// The game client's current game mode and the server's game state the client mirrors.
#pragma once

#include <climits>
#include <cstdint>

// The message parser sets these from the server's messages; a disconnect
// resets them (its cleanup form also forgets the modes). The modes' flag
// bits are those of modetable (rules/gametables.h); every test counts an
// invalid mode, MODE_NONE included, as having no flags. Main thread only.

enum
{
    MODE_COOPEDIT = 1,     // cooperative editing
    MODE_NONE = INT32_MAX  // no game yet
};

// The mode of the game being played (numbers -3..22), and the next one.
extern int32_t gamemode;
extern int32_t nextmode;
// The server's game speed in percent and whether it paused the game; they
// change only when the server says so (the paused and gamespeed commands
// ask it).
extern int32_t gamespeed;
extern int32_t paused;

// Whether the players of a mode may edit the map together.
bool modeallowsedit(int32_t mode);
// Makes the mode the next one; false, after the error line, when the client
// is in multiplayer and the mode is invalid or local only.
bool setnextmode(int32_t mode);
// mouselookok (engine/gameseam.h) is false only while a remote server
// pauses a game that is not an edit mode.
// Whole seconds until the game's time limit, 0 without one.
int32_t secondsremaining();

// ---- the ignore list ------------------------------------------------------------------

// Whether the player of that client number is ignored.
bool isignored(int32_t cn);
// Adds the player (prints "ignoring %s" even when already listed); nothing
// for an unknown player or the local one.
void addignore(int32_t cn);
// Drops every entry of the number, printing "stopped ignoring %s" when it
// was listed and the player is known; when a player leaves, too.
void removeignore(int32_t cn);
// Forgets every ignored player; at disconnect.
void clearignores();
