// The game client's side of the game protocol: its connection state, the outgoing message queue and the parser of the server's messages.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "base/fixedtext.h"
#include "base/wirecode.h"

struct gameplayer;
struct identifier;

// Every game message the client sends is encoded by queuemsg into the
// outqueue, which leaves on channel 1 with the frame's updates at most once
// every 33 ms of real time; positions go separately on channel 0. Everything
// the server sends arrives through readpacket. The state below lives for the
// program: onconnected starts a connection, ondisconnected resets it (its
// cleanup form also forgets the mode and the map). Main thread only.
struct clientnetstate
{
    bool connected = false;
    bool remote = false; // the server is another process
    int32_t sessionnumber = 0;
    fixedtext serverdesc = "";
    fixedtext serverauthdomain = "";
    fixedtext connectpass = ""; // at most 259 characters; wiped after use
    bool mapcheckpending = false;
    bool itemlistpending = false;
    int32_t lastping = 0;      // realmillis of the last msg_ping
    int32_t lastupdate = -1000; // realmillis of the last sendupdates
    dynarray<uint8_t> outqueue;
    bool outqueuereliable = false;
    int32_t outqueueactor = -1; // client number the queued messages act for; -1 the local player
    int32_t mastermode = 0;
    bool demoplayback = false;
    // players joined or maps uploaded since the local player's last copy
    // (-1: nothing to send)
    int32_t copybuffercounter = -1;
    // a demo download the player asked for with getdemo is pending
    bool demorequested = false;
};

extern clientnetstate clientnet;
// Send the matching key with the connect message and answer the server's
// requests for a key.
extern int32_t autoauth;

// ---- the outgoing message queue -----------------------------------------------

enum
{
    MAXMESSAGESIZE = 5000 // the encoded size of one queued message
};

// Encodes one message into the outqueue. Letters: r reliable; c a gameplayer
// pointer the message acts for (null or the local player: itself); i, iN
// ints; f, fN floats (passed as doubles); s a text; v an int count and an int
// pointer. Nothing while not connected. A size that disagrees with the
// message table is a fault of the caller and fatal. A message whose encoding
// passes MAXMESSAGESIZE bytes is dropped whole with an error line.
void queuemsg(int code, const char *letters, ...);
// Once a frame (force before a paste): positions, the outqueue and the host
// flush, at most once every 33 ms unless forced.
void sendupdates(bool force);
// The position packet of the local player and its bots; nothing when none is
// alive or editing.
void positionpacket();
// One body's position at once (after a teleport or a jump pad).
void sendbodyposition(gameplayer *who, bool reliable);
// Builds and sends the channel-1 update packet, also when it is empty.
void flushoutqueue();
// msg_connect in answer to the server's info message.
void sendconnect();
// After a map was entered: the map check and the item list go with the next
// flush.
void schedulemapreport();

// The password hash is the server rules' passwordhash (privileges.h).

// ---- the server's messages --------------------------------------------------------

// Tests watch each packet readpacket gets through this, before it is parsed;
// null by default.
extern void (*readpacketwatch)(int channel, packetbuffer &p);
// Parses game messages; cn is -1 at top level, the bundle's client number
// inside one, who its player (null when unknown).
void readmessages(int cn, gameplayer *who, bytebuffer &p);
// A file the server sent on channel 2 (a map in the edit modes or a demo the
// player asked for).
void savereceivedfile(bytebuffer &p);
// Read a player state block into the player, or into a scratch player when
// null, so that the bytes are consumed either way.
void readspawnstate(gameplayer *who, bytebuffer &p);
void readplayerstate(gameplayer *who, bytebuffer &p, bool resume);

// ---- the map and edit relay ---------------------------------------------------------

// The editor's copy buffer, sent before a paste others may lack it for.
void sendcopybuffer();
// Entering (on) or leaving edit mode, told to the server.
void sendedittoggle(bool on);
// Prints who changed which map variable to what.
void announcemapvar(const gameplayer *who, const identifier *id);
// Saves the current map and sends its file to the server.
void uploadmap();
// Sends a map file to the server on channel 2; false, after the error line,
// when it cannot be read, is empty or is larger than 4 MiB.
bool uploadmapfile(const char *file);
// The server changed the map and mode.
void servermapchange(const char *name, int mode);
// Forgets the current map's name (a disconnect's cleanup).
void clearcurmapname();
