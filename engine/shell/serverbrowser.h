// The server browser: the list of known servers, their pings, the master list, "servers.cfg", and blocking look-up and connect.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "base/fixedtext.h"

// The browser keeps one serverentry per known server, in display order.
// Names are looked up on two resolver threads; servers are pinged over UDP on
// their info port (game port + 1) in batches spread over `servpingrate`, and
// their replies give the ping (average of the last three delays), players,
// attributes, map and description. All list work runs on the main thread,
// driven by the GUI pass (`refreshservers`); the resolver threads only look
// names up and publish results under their mutex, so that a result is
// matched to the entry whose name text it points at.
//
// resolveandwait and timedconnect block the main thread behind a loading
// screen, in 250 ms steps, until done, Escape or their time limit. A look-up
// or connect they give up on goes on in its thread, which drops its late
// result (and closes only its own duplicate of the socket).

struct _ENetAddress;

enum
{
    SERVER_WAITING = 0x7FFFFFFF, // ping (and delays) of a server without an answer
    SERVER_PINGSLOTS = 3,
};

struct serverentry
{
    fixedtext name;        // as entered; for a LAN server its address as text
    fixedtext map;         // cleaned, no whitespace
    fixedtext description; // cleaned, whitespace kept
    int32_t port;          // game port
    int32_t players;
    int32_t lookup;        // 0 not looked up, 1 queued or running, 2 looked up
    int32_t ping;          // SERVER_WAITING until answered
    int32_t lastping;      // realmillis of the oldest unanswered ping, -1 none
    int32_t lastanswered;  // realmillis of the newest ping whose reply counted, -1 none
    int32_t nextslot;
    int32_t delays[SERVER_PINGSLOTS];
    dynarray<int32_t> attributes; // the first is the server's protocol version
    uint32_t host;         // info address host, network byte order; 0 none
    uint16_t infoport;     // port + 1
    bool keep;             // survives a plain clearservers; written as keepserver
    char *password;        // heap text or null
};

// In display order; entries are owned by the list.
extern dynarray<serverentry *> servers;
extern serverentry *selectedserver;

// ---- look-up and connect (blocking, with a loading screen) ------------------------------

// Looks a server name up on the resolver threads (the system resolver, else a
// dotted IPv4 address), showing "resolving %s... (esc to abort)". True with
// the IPv4 host in network byte order; false, host untouched, when no address
// was found, on Escape, or after 3000 ms. The name must stay valid during
// the call only.
bool resolveandwait(const char *name, uint32_t &host);
// Connects a TCP socket to the address on a thread, showing "connecting to
// %s... (esc to abort)" with hostname. 0 when connected; -1 on failure,
// Escape or after 20000 ms, and then the socket has been closed: the caller
// must neither use nor close it.
int timedconnect(int socket, const char *hostname, const _ENetAddress &address);

// ---- the list ------------------------------------------------------------------------

// Adds a server (port <= 0 is the default game port) or updates the entry of
// the same name and port: a given password replaces the stored one, keep is
// raised but never lowered. password may be null or empty for none.
void addserverentry(const char *name, int port, const char *password, bool keep);
// Full: frees every entry; else removes every entry that is not kept, the
// others keeping their order. Cancels pending look-ups either way.
void clearserverlist(bool full);
void sortserverlist();
// Resolves, reads replies, pings the due batch and sorts; at most once per
// realmillis value.
void refreshservers();
// Fetches the master server's list: a plain clearservers, then its addserver
// lines. "master server not replying" when nothing arrived.
void updatefrommaster();
// Writes "servers.cfg" (kept servers, then the others) through a temporary
// file renamed when complete. Called once at quit.
void writeservers();

class guibuilder;

// Refreshes and draws the list in pages through the GUI (a page ends before
// row r when r >= minrows and r >= maxrows or the tab is full; maxrows below
// 1 means no limit), running the header code at the start of each page.
// "connectselected" when a server was clicked in this pass and no earlier
// choice waits, else null. Main thread, inside a GUI pass.
const char *serverlistgui(guibuilder *g, const uint32_t *header, int minrows, int maxrows);

// The text a browser row shows instead of a description: "[unknown host]",
// "[waiting for response]", or null when the server has answered.
const char *serverstatustext(const serverentry &s);

// ---- limits ------------------------------------------------------------------------

// Servers that LAN replies may add, so that a flood of strangers cannot grow
// the list without end.
const int MAXLANSERVERS = 256;
// Ping replies read in one refresh: one that answers a ping with replies as
// fast as it can send them would otherwise hold the frame for as long as it
// sends. What is left waits in the socket for the next frame.
const int MAXPINGREPLIES = 1024;
// Bytes of the master server's reply kept at most.
const int MAXMASTERREPLY = 1 << 20;
