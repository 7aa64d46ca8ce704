// What the application shell offers the rest of the client: clocks and the fatal-error exit.
#pragma once

#include <cstdint>

#include "base/fixedtext.h"

// Clocks, in milliseconds. realmillis is real time since start and never
// decreases; gamemillis is game time, advanced by the frame loop by each
// frame's step, so it stands still while the game is paused. Both are
// advanced on the main thread only.
extern int32_t realmillis;
extern int32_t gamemillis;
// Frames the frame loop has begun, counted at the start of each frame.
extern int32_t framecount;

// Logs the message (formatted into 260 characters), restores the display
// state on its first call and ends the program with status 1. Never returns.
[[noreturn]] void fatalerror(const char *format, ...) PRINTF_FORMAT(1, 2);

// Called once by fatalerror before it exits: restores cursor, input grab and
// gamma and shuts the display down. Null until the video layer sets it.
extern void (*restoredisplayhook)();

// ---- the loading screen ------------------------------------------------------------

struct textureentry;

// Shows the loading screen with a progress bar at fraction (0..1), the
// caption and an optional texture, redrawing the background when asked,
// and swaps buffers. Never fails; does nothing without a display. Main
// thread only.
void drawprogress(float fraction, const char *caption, textureentry *tex, bool redrawbackground);
// Draws the loading screen for drawprogress. Set by the video layer, which
// leaves it alone while a frame or an offscreen view is being drawn; null
// until then.
extern void (*progressdrawer)(float fraction, const char *caption, textureentry *tex, bool redrawbackground);

// ---- the connection to a game server ------------------------------------------

// Set by the server connection while the client is connected to a remote
// game server.
extern bool remoteconnected;
// True in a multiplayer game: connected to a remote server, or remote clients
// attached to the local server. With print set it then also prints
// "operation not available in multiplayer" as an error line.
bool inmultiplayer(bool print);

// ---- input events -------------------------------------------------------------

// Switches SDL key repeat on (500 ms delay, 30 ms interval) or off.
void setkeyrepeat(bool on);
