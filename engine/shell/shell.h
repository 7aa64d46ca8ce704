// What the application shell offers the rest of the client: the frame loop, quitting, the server connection, loading screens, map sounds and input events.
#pragma once

#include <cstdint>

#include "base/fixedtext.h"

// 2 until the command line and "init.cfg" are read, 1 while "config.cfg" and
// "autoexec.cfg" run, 0 otherwise. Settings that need a restart queue an
// apply-changes entry only while the phase is below their threshold.
extern int32_t startupphase;
// True while no frame is being drawn; loading screens draw only then.
extern bool outsideframe;
// How many times fatalerror was entered.
extern int32_t fatalcount;

// The corrected clock now, never below realmillis. Safe from the audio
// thread: it reads single aligned words only.
int32_t readclock();
// Frame-rate statistics over the last 60 frames.
void fpsfromhistory(int &fps, int &bestdiff, int &worstdiff);
// Runs the frame loop; never returns.
[[noreturn]] void runframeloop();
// When startupphase is below level: queues the label (kind 1 video, 2 sound)
// for the apply-changes dialog and returns true; else false.
bool deferchange(const char *label, int level, int kind);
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

// True in a multiplayer game: connected to a remote server, or remote clients
// attached to the local server. With message set it then also prints
// "operation not available in multiplayer" as an error line.
bool inmultiplayer(bool message);
// True when connected to a server; with attempt also while a connection
// attempt is under way, with local also when the local client is attached
// to the local server.
bool clientconnected(bool attempt, bool local);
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
// Lets ENet exchange packets once without taking events, during long work.
void pingclienthost();

// ---- loading screens -------------------------------------------------------------

struct textureentry;

// Draws the loading screen with a progress bar at fraction (0..1) and the
// caption, then swaps buffers; nothing while a frame or an offscreen view is
// being drawn. gltexture 0 draws no picture. Never fails.
void drawprogress(float fraction, const char *caption, uint32_t gltexture, bool redrawbackground);
// When set, drawprogress hands its call (fraction already within 0..1)
// here instead of drawing; tests record progress this way.
extern void (*progressdrawer)(float fraction, const char *caption, uint32_t gltexture, bool redrawbackground);
// Draws the loading background with the map picture, map name and map
// info (each may be null) when no frame is being drawn or when forced; with
// once non-zero a single time without a swap (the caller draws over it).
void showloadingbackground(const char *caption, const textureentry *mapshot, const char *mapname, const char *mapinfo, int once, bool force);
// The virtual screen the loading screens draw on for a window size: at
// least 1024 x 768 (scaled up, aspect kept; `aspect` forces the width),
// then adjusted for text.
void loadingscreensize(int windoww, int windowh, int &w, int &h);
// A game frame has been shown since the last full background screen.
extern bool frameshown;
// The shared fraction (0..1) long loads report.
extern float loadingprogress;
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

// Switches SDL key repeat on (500 ms delay, 30 ms interval) or off.
void setkeyrepeat(bool on);
// Handles every pending input and window event; once per frame.
void pumpevents();
// True when a key-down of that SDL key is pending, which is then removed;
// other events wait for pumpevents in order. Key 0 only gathers events.
bool pollkeydown(int32_t key);
// Grabs the input in fullscreen (released in a window) and hides the cursor
// when on; releases it and shows the cursor when off.
void setinputgrab(bool on);
// The window is iconified: frames are not drawn.
extern bool appminimized;
// The window has the focus and takes the mouse.
extern bool mousegrabbed;
