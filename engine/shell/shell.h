// What the application shell offers the rest of the client: the frame loop, quitting, the server connection, loading screens, map sounds and input events.
#pragma once

#include <cstdint>

#include "base/fixedtext.h"
// What the shell provides every room through core: the start-up phase, the
// loading screens, the connection's questions and key input.
#include "engine/core/input.h"
#include "engine/core/loading.h"
#include "engine/core/multiplayer.h"
#include "engine/core/startup.h"

// How many times fatalerror was entered.
extern int32_t fatalcount;

// Runs the frame loop; never returns.
[[noreturn]] void runframeloop();
// Writes "init.cfg" in the home directory; false after reporting when it
// could not be written.
bool saveinitcfg();
// The quit command: saves, disconnects, releases everything, exits 0.
[[noreturn]] void quit();
// Releases everything in order, ending with SDL shut down.
void shutdownclient();
// Set at start-up when "config.cfg" exists but could not be read: quit then
// leaves it alone instead of overwriting the user's settings.
extern bool keepconfigfile;

// Called once by fatalerror (core/fatal.h) before it exits: restores cursor, input grab and
// gamma and shuts the display down. Null until the video layer sets it.
extern void (*restoredisplayhook)();

// ---- the connection to a game server ------------------------------------------
// One client host with one server peer and at most one pending attempt. The
// host exists only while connected or connecting; it and the peers are made
// and destroyed by connection.cpp alone. States: offline (all null),
// connecting (pendingpeer), connected (serverpeer), both at once while a new
// attempt runs beside a connection, and disconnecting (serverpeer with
// disconnectmillis set). Main thread only.

struct _ENetAddress;
struct _ENetHost;
struct _ENetPacket;
struct _ENetPeer;

extern _ENetHost *clienthost;
extern _ENetPeer *serverpeer;
extern _ENetPeer *pendingpeer;
// realmillis when the attempt started, then when "attempting to connect..."
// was last printed; and how many of those lines the attempt printed.
extern int32_t connectmillis;
extern int32_t connectattempts;
// realmillis when a graceful disconnection was asked of the server; 0 when
// none. serviceclient ends the connection itself when no acknowledgement came
// within 3 seconds.
extern int32_t disconnectmillis;

// For tests of code that behaves differently in a multiplayer game: while
// set, inmultiplayer and clientconnected answer as if a remote server were
// connected. The program itself never sets it.
extern bool simulatedremoteserver;

// The connected server's address, or null when not connected.
const _ENetAddress *connectedaddress();
// Starts an attempt to connect to a server by name, or over LAN with a null
// name; port 0 or less is the default game port. Failures print a line and
// leave no attempt.
void connecttoserver(const char *name, int port, const char *password);
// Drops a pending connection attempt, without a message.
void cancelconnect();
// Ends the connection to the server; asynchronous leaves the end to the
// server's acknowledgement (or to serviceclient once it is 3 seconds late),
// cleanup also clears the game's map state.
void dropconnection(bool asynchronous, bool cleanup);
// Sends a packet to the server, or, when not connected, hands it to the
// in-process server as the local client's. The packet is the connection's
// from then on: when ENet did not take it and nothing else holds a reference,
// it is destroyed here.
void sendtoserver(_ENetPacket *packet, int channel);
// Sends the client host's queued packets now; nothing without a host.
void flushclienthost();
// A malformed message from the server: prints "\f3illegal network message
// (%s)" and, with drop, ends the connection at once with clean-up.
void illegalmessage(const char *text, bool drop);
// The in-process server hands the local client a packet: the game parses it
// through a bounded view that does not grow. The packet stays the caller's.
void deliverlocalpacket(int channel, _ENetPacket *packet);
// The per-frame service of the client host; run from the game update.
void serviceclient();

// ---- loading screens -------------------------------------------------------------

// The virtual screen the loading screens draw on for a window size: at
// least 1024 x 768 (scaled up, aspect kept; `aspect` forces the width),
// then adjusted for text.
void loadingscreensize(int windoww, int windowh, int &w, int &h);
// The background screen; with once drawn a single time without a swap, else
// three times with swaps and remembered for the progress screen.
void drawbackground(const char *caption, bool once);
// The background screen with the map's section (each argument may be null).
void drawloadingbackground(const char *caption, const textureentry *mapshot, const char *mapname, const char *mapinfo, bool once);

// ---- map sounds ----------------------------------------------------------------------

// Stops every channel of a map entity and clears the map sound slots.
void dropmapsounds();
// Loads the samples the map's sound entities name.
void cachemapentitysounds();

// ---- input events -------------------------------------------------------------

// Handles every pending input and window event; once per frame.
void pumpevents();
// Grabs the input in fullscreen (released in a window) and hides the cursor
// when on; releases it and shows the cursor when off.
void setinputgrab(bool on);
// The window has the focus and takes the mouse.
extern bool mousegrabbed;
