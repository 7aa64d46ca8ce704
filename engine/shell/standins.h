// The least of the window, frame-loop, menu, game and hosting services that sound and the server browser use, until those exist.
#pragma once

// Each is defined weakly in standins.cpp, so the real definition, wherever
// it is made, takes its place without further change.

// True while the window is iconified.
extern bool appminimized;
// Queues a setting's change for the apply-changes dialog while the start-up
// phase is below level; false when nothing was queued.
bool deferchange(const char *label, int level, int kind);
// Drops the queued changes of those kinds (1 video, 2 sound).
void dropchanges(int kinds);
// True when a key-down of that SDL key is pending; the event is taken.
bool pollkeydown(int key);

// "servers.cfg", the browser's saved list.
const char *serversfilename();
// 28784, the UDP port on which servers answer LAN broadcast pings.
int lanport();
// True when the attribute list is not empty and its first value is the
// protocol version 259.
bool protocolmatches(const char *name, const char *description, const char *map, int ping, const int *attributes, int numattributes);
// A connected non-blocking TCP socket to the master server (`mastername`,
// `masterport`), or -1 when there is no name, the look-up or the connect
// fails.
int openmastersocket();

class guibuilder;

// The game's server-browser columns: for columns 0..8 starts the column's
// list with its title and returns true, false for larger numbers.
bool browserheader(guibuilder *g, int column);
// Ends the column's list.
void browsercolumnend(guibuilder *g, int column);
// One server's cell of a column; text stands instead of the description (and
// of the ping when ping is negative). True when the cell was clicked.
bool browsercell(guibuilder *g, int column, const char *name, int port, const char *text, const char *map, int ping,
                 const int *attributes, int numattributes, int players);
