// The game server's host: its network endpoints, one slice of server work per frame, and the dedicated loop.
#pragma once

#include <cstdint>

#include "base/fixedtext.h"

// The host is the ENet host for game traffic (serverhost), a UDP socket for
// server-info requests on the game port + 1 and one for LAN discovery on
// lanport(). They exist while hosting (a listen server between
// startlistenserver and stoplistenserver, or a dedicated server for good).
// Without a host the game rules still tick and flush every frame. The
// hosting variables are not persistent: "server-init.cfg" or the command
// line sets them. Main thread only.

// ---- settings -------------------------------------------------------------------------

extern int32_t maxclients;   // 1..128 players
extern int32_t serverport;   // the game port
extern char *serverip;       // an address to bind to, empty for any
extern int32_t serveruprate; // outgoing bytes per second, 0 unlimited
extern char *mastername;
extern int32_t masterport;
extern int32_t updatemaster; // whether to register with the master server

// ---- ports and constants -----------------------------------------------------------------

// The info port of a game port (the game port + 1, 28786 for a negative one).
int infoport(int gameport);
// The UDP port servers answer LAN broadcast pings on, 28784.
int lanport();
int defaultmasterport();
// The default of mastername.
const char *builtinmasterhost();
// The largest packet a client may send: a whole map plus a margin.
int maxclientpacketsize();
// How many peers of the host may hold client slots (maxclients and the extra
// peers, within the host's cap); the host has a few peers beyond them only to
// tell further clients "server FULL". 0 while createserverhost made no host.
int hostclientpeers();

// ---- starting and stopping ------------------------------------------------------------------

// Creates the host and both info sockets; false (a console error, the host
// and sockets closed) when the host or the info socket cannot be made. With
// fatal, and always in the server program, such a failure ends the program.
// A LAN socket that cannot be made only warns.
bool createserverhost(bool fatal);
// The failure report of createserverhost: fatal (always in the server
// program) ends in fatalerror, else an error line and the host closed.
void hostingerror(bool fatal, const char *text);
// Called once at start-up: runs "server-init.cfg", then with listen creates
// the host and resets the game; dedicated then serves forever.
void startserver(bool listen, bool dedicated);
// The client's listen-server commands; the server program has neither.
void startlistenserver(int list);
void stoplistenserver();
// Destroys the host and closes the sockets without a word (at quit).
void closeserverhost();
// Whether the host exists.
bool serverhosting();

// ---- the frame ----------------------------------------------------------------------------------

// One slice of server work; updateclocks advances realmillis, gamemillis and
// framemillis from ENet's clock (the client program keeps its own clocks and
// passes false). Waits up to waitms for a network event.
void serverframe(bool updateclocks, int waitms);
// serverframe(true, 5).
void dedicatedframe();
// Serves forever.
[[noreturn]] void dedicatedloop();
bool isdedicated();
// Sends the game's queued packets (force: also before their time), then
// flushes the host when something went.
void flushnetwork(bool force);
// Adds the whole seconds since the last mark to serverseconds.
void countseconds();
// Whole seconds since start, the server's uptime.
extern int32_t serverseconds;

// ---- the one fatal exit ---------------------------------------------------------------------

// The client's (engine/shell) or the server program's (server/): reports the
// message, closes what must be closed and exits with status 1.
[[noreturn]] void fatalerror(const char *format, ...) PRINTF_FORMAT(1, 2);

// ---- command-line options -------------------------------------------------------------------

// One option of the hosting layer ("-c8", "-j28785", ...; in the server
// program also "-g", "-k" and "-q"); false for another. The value is the rest
// of the same argument.
bool hostoption(const char *option);
// The game rules' option ("-n", "-o", "-p", "-y"); false for another.
bool gameoption(const char *option);
// gameoption over every argument, printing "unknown command-line option: %s"
// for each one it does not take.
void gameoptions(const char *const *arguments, int count);

// The host serverip resolved to when the host was made, else 0 (any
// address); the master connection binds to it.
uint32_t serverbindhost();

// ---- for tests ---------------------------------------------------------------------------------

// The info and LAN sockets (-1 when closed).
int infosockethandle();
int lansockethandle();
