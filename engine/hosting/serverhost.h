// The in-process game server as the client's start-up and frame loop drive it: the log, start-up, per-frame slices and the host's options.
#pragma once

// The server side starts once at client start-up (startserver) and gets one
// slice of work per frame (serverframe). Until remote clients can join,
// there is no ENet host: a slice only runs the game server's own update.
// Main thread only.

// Closes an open log file; with a non-empty name logs to that file (in the
// home directory), line-buffered; otherwise, or when it cannot be opened,
// to standard output.
void startlogfile(const char *name);
// Closes the log file when one is open.
void stoplogfile();
// Runs "server-init.cfg"; with listen sets up the host. With dedicated it
// then logs "dedicated server started, waiting for clients..." and serves
// forever; with listen alone it prints "listen server started".
void startserver(bool listen, bool dedicated);
// One slice of the server's work, waiting up to wait ms for network events.
void serverframe(bool dedicated, int wait);
// Adds the whole seconds passed since the last mark to `totalsecs`.
void countseconds();
// Seconds the server has been running.
extern int totalsecs;
// Takes the host's command-line options (-c, -i, -j, -m, -u); false for
// any other argument.
bool hostoption(const char *arg);
// Destroys the server's host and closes its sockets.
void closeserverhost();
