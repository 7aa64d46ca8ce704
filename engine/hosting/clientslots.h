// The game server's client slots: the table of network and local clients, sending packets to them and dropping them.
#pragma once

#include <cstdint>

#include "base/fixedtext.h"

// A client's number in the game protocol is the index of its slot. A slot is
// free, local (the player of a listen server, attached inside the process) or
// remote (an ENet peer). Slots are allocated once and never freed: a released
// slot stays in the table as free and the next connection takes the lowest
// free number. Numbers stay below 128, where the bots' numbers begin. While a
// slot is in use its game record (clientrecord, owned by the game rules)
// exists. Main thread only.

struct _ENetHost;
struct _ENetPeer;
struct _ENetPacket;
class bytestream;
struct clientrecord;

enum
{
    SLOT_FREE = 0,
    SLOT_LOCAL = 1,
    SLOT_REMOTE = 2
};

enum
{
    MAXCLIENTSLOTS = 128 // bot numbers start here
};

// Disconnect reasons, sent to the peer as the ENet disconnect data.
enum
{
    DISC_NONE = 0,
    DISC_EOP,
    DISC_LOCAL,
    DISC_KICK,
    DISC_MSGERR,
    DISC_IPBAN,
    DISC_PRIVATE,
    DISC_MAXCLIENTS,
    DISC_TIMEOUT,
    DISC_OVERFLOW,
    DISC_PASSWORD,
    DISC_NUM
};

struct clientslot
{
    int32_t kind;
    int32_t number;
    _ENetPeer *peer;       // remote slots only; its data field points back here while in use
    fixedtext hostname;    // "local", the peer's IPv4 address, or "unknown"
    clientrecord *record;  // made when the slot is taken, freed when it is released
};

// The game server's ENet host; null while no server host is open. Slots and
// sending only read it.
extern _ENetHost *serverhost;
extern int32_t remoteslotcount;
extern int32_t localslotcount;

// ---- the slot table -----------------------------------------------------------

// Takes the lowest free slot or appends one, makes its game record and counts
// it. Never null.
clientslot *newclientslot(int kind);
// Releases a slot in use: uncounts it, unlinks its peer and frees its record.
// A free slot is left alone. The hostname stays readable.
void freeclientslot(clientslot *slot);
// The table length, free slots included.
int clientslotcount();
// Slot n, or null outside the table.
clientslot *clientslotat(int n);
// The record of slot n in use, else null.
clientrecord *clientgamedata(int n);
// The peer of remote slot n, else null.
_ENetPeer *clientnetpeer(int n);
// The IPv4 address (network byte order) of remote slot n, else 0.
uint32_t clientipaddr(int n);
// The server host's MTU, -1 without a host.
int hostmtu();
bool anyremoteclient();
bool anylocalclient();
// Whether client n (a slot below 128, a bot from 128 on) has a record that
// finished the connect handshake. Only ready clients receive broadcasts.
bool clientready(int n);

// ---- network connections --------------------------------------------------------

// A peer connected to the server host: takes a remote slot for it and runs
// the game's join; a join refusal drops it with its reason. When every number
// below 128 is taken the peer is refused with DISC_MAXCLIENTS and no slot is
// made; so is a peer beyond the host's client peers (hostclientpeers), which
// the host keeps only to give that answer. Returns the slot number, or -1
// when the peer was refused.
int connectremoteclient(_ENetPeer *peer);
// The peer's connection ended without a drop: the game's leave, then the
// slot is released. Nothing for a peer without a slot.
void disconnectremoteclient(_ENetPeer *peer);
// A packet the peer sent: parsed when the peer has a slot (as
// handleclientpacket), then destroyed when nothing references it; a peer
// without a slot has its packet destroyed unread.
void receiveclientpacket(_ENetPeer *peer, int channel, _ENetPacket *packet);

// ---- the local player (the client program only) -------------------------------------

// Attaches the local player as a slot named "local" and runs the game's join,
// which answers with msg_serverinfo.
void addlocalclient();
// Detaches every local slot; when one was detached, the game's disconnection
// runs (cleanup also clears its map state) and the main menu comes up.
void removelocalclient(bool cleanup);
// The local client's packet to its own server: parsed as coming from the first
// local slot, dropped when there is none.
// The packet stays the caller's.
void passlocalpacket(int channel, _ENetPacket *packet);
// Tests watch the local client's packets through this; null by default.
extern void (*localpacketwatch)(int channel, const _ENetPacket *packet);
// The client's connection (shell/connection.cpp) sets these three at start-up:
// a packet of the local server for the local client, which the game parses
// (the packet stays the caller's); the local client left the local server,
// after the game's disconnection ran; and the question which remote server
// the client is connected to (its peer, null when none).
extern void (*localclientpackethook)(int channel, _ENetPacket *packet);
extern void (*localclientlefthook)();
extern _ENetPeer *(*connectedserverhook)();
// Parses a client's packet. A remote sender whose packet was read past its end
// is dropped with DISC_EOP; the local client never is.
void handleclientpacket(_ENetPacket *packet, int n, int channel);

// ---- sending ------------------------------------------------------------------------

// To slot n (below clientslotcount()), or with n < 0 to every ready client but
// exclude. A free slot gets nothing.
void sendpacketto(int n, int channel, _ENetPacket *packet, int exclude);
// Offers the packet to a recording demo, then sends it to every ready client
// but exclude.
void sendtoall(int channel, _ENetPacket *packet, int exclude);
// Builds a packet from format letters and sends it as sendpacketto. Letters:
// r (first only) reliable; x int client left out of a broadcast; i, iN (N 1..9)
// ints; f, fN floats (passed as doubles); s text; m int length and bytes,
// without length; v int count and int pointer (nothing for a count <= 0).
// Returns the packet while ENet still holds it, else null (it was destroyed).
_ENetPacket *sendmessage(int n, int channel, const char *format, ...);
// Sends the whole stream behind a header of format letters (l the stream's
// length, s text, i, iN ints), reliably. Null, with nothing sent, for an
// empty stream, one above 16 MB or n outside the table. With n < 0 the packet
// goes to the server this client is connected to (nowhere in the dedicated
// server). Returns the packet as sendmessage does.
_ENetPacket *sendstream(int n, int channel, bytestream *stream, const char *format, ...);

// ---- disconnecting -------------------------------------------------------------------

// The text of a disconnect reason 1..10, null for any other.
const char *reasontext(int reason);
// Disconnects remote slot n with the reason, runs the game's leave, releases
// the slot, logs and broadcasts "client (%s) disconnected because: %s".
void dropclient(int n, int reason);
// dropclient only for a remote slot in the table; nothing otherwise.
void dropremoteclient(int n, int reason);
void dropremoteclients(int reason);

// ---- ports and channels ------------------------------------------------------------------

// The game protocol's channel count, 3.
int channelcount();
// The game port of a server whose info port is given (info port - 1; 28785
// for a negative argument).
int defaultserverport(int infoport);
