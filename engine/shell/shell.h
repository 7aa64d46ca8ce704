// What the application shell offers the rest of the client: clocks, the fatal-error exit, the server connection, loading screens and map sounds.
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

// ---- the connection to a game server ------------------------------------------

// Set by the server connection while the client is connected to a remote
// game server.
extern bool remoteconnected;
// True in a multiplayer game: connected to a remote server, or remote clients
// attached to the local server. With print set it then also prints
// "operation not available in multiplayer" as an error line.
bool inmultiplayer(bool print);
// True when connected to a server; with pending also while a connection
// attempt is under way, with local also when the local client is attached
// to the local server.
bool clientconnected(bool pending, bool local);
// Drops a pending connection attempt, without a message.
void cancelconnect();
// Ends the connection to the server; asynchronous leaves the end to the
// server's acknowledgement, cleanup also clears the game's map state.
void dropconnection(bool asynchronous, bool cleanup);
// The per-frame service of the client host; run from the game update.
void serviceclient();
// Lets ENet exchange packets once without taking events, during long work.
void pingclienthost();

// ---- loading screens -------------------------------------------------------------

struct texture;

// Draws the loading screen with a progress bar at fraction (0..1) and the
// caption, then swaps buffers; nothing while a frame or an offscreen view is
// being drawn. gltexture 0 draws no picture. Never fails.
void drawprogress(float fraction, const char *caption, uint32_t gltexture, bool redrawbackground);
// Draws the progress screen for drawprogress (fraction already within 0..1).
// Set by the video layer, which leaves it alone while a frame or an
// offscreen view is being drawn; null until then, and progress goes nowhere.
extern void (*progressdrawer)(float fraction, const char *caption, uint32_t gltexture, bool redrawbackground);
// Draws the loading background with the map picture, map name and mode
// title (each may be null) when no frame is being drawn or when forced.
void showloadingbackground(const char *caption, const texture *mapshot, const char *mapname, const char *modetitle, int flag, bool force);

// ---- map sounds ----------------------------------------------------------------------

// Stops every channel of a map entity and clears the map sound slots.
void dropmapsounds();
// Loads the samples the map's sound entities name.
void cachemapentitysounds();

// ---- input events -------------------------------------------------------------

// Switches SDL key repeat on (500 ms delay, 30 ms interval) or off.
void setkeyrepeat(bool on);
