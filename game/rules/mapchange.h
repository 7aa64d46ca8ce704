// Map change, the server's item list, map checks and map uploads.
#pragma once

#include <cstdint>

#include "base/dynarray.h"

// changeservermap switches map and mode: it ends the old game, resets every
// player, reads the items (and the entities the mode rules need) with the
// entities-only map reader, tells every client, picks the mode rules and
// respawns the players. The item list (serveritems, servergame.h) is indexed
// by map entity; it is known after a successful read of the map file or after
// the first client supplied it (itemsunknown). Clients report the CRC of the
// map they loaded and the server names those whose map differs. In an edit
// mode a client may upload a map, kept in an anonymous temporary file until
// the next upload. Main thread only.

struct clientrecord;
struct mapentity;
struct packetbuffer;
class bytestream;

// ---- per-map state (reset by the map change) ---------------------------------------

// CRC of the map file as the server read it, 0 when unknown.
extern uint32_t servermapcrc;
// The map file's entities, for the mode rules' bases and flags.
extern dynarray<mapentity> servermapentities;

// ---- state that lasts across maps ----------------------------------------------------

// The last uploaded map, null when none. Owned here.
extern bytestream *mapuploadfile;
// Counts the uploads accepted, so a download names the upload it brought.
extern int32_t mapuploadserial;

// ---- map change ---------------------------------------------------------------------------

enum
{
    MAXMAPUPLOAD = 4194304,
    // ms before a player may fetch the same upload again
    MAPREFETCHPAUSE = 30000,
    STANDARDTIMELIMIT = 600000,
    LONGTIMELIMIT = 900000
};

// Empties the map name, the CRC, the entities and the items (server start).
void initservergame();
// The same, keeping the map name.
void clearserveritems();
// why: the reason the log line of the change gives
void changeservermap(const char *name, int32_t mode, const char *why = "map change");
// The listen server's own player sets map and mode; an empty name in a mode
// without the edit bit takes the rotation's map, and nothing happens when the
// rotation has none.
void imposemapmode(const char *name, int32_t mode);
// The seconds a timed game has left, as the clients are told (at least 1
// while it runs, 0 once over).
int32_t secondsleft();

// ---- items --------------------------------------------------------------------------------

// Reads the items of servermapname; leaves itemsunknown set when the map
// file cannot be read (or in an edit mode).
void loadserveritems();
// Whether the current mode has items of this entity type.
bool itemallowed(int32_t type);
// Milliseconds until a taken item of the type comes back.
int32_t itemrespawntime(int32_t type);
// Whether the type appears only after its first respawn time.
bool itemspawnsdelayed(int32_t type);
// One item, from the map file or a client's list, entering the item list.
void additem(int32_t index, int32_t type);
// Whether the participant took the item (then it is broadcast).
bool pickupitem(int32_t index, int32_t client);

// ---- map checks and uploads -------------------------------------------------------------

// Names the players whose map differs: to the requester when it is 0 or
// above, else to everybody once per player.
void comparemapcrcs(int32_t requester);
// msg_mapcheck: the sender's map name and checksum.
void reportclientmap(clientrecord *sender, const char *name, int32_t crc);
// A map sent on channel 2 (the bare file); taken only when it begins as a
// map file does, else the sender is told and the stored map stays.
void receivemapupload(clientrecord *sender, packetbuffer &p);
// An edit of the map was relayed (cell, entity and setting edits, a new map).
void notemapedited();
// A player joined: when the map was edited or replaced since it loaded, it
// and the others are told, with the command that brings the current map.
void tellstalemap(clientrecord *record);
// msg_getmap: the uploaded map goes to the sender on channel 2, one download
// at a time, and the same upload again only MAPREFETCHPAUSE after the last.
// Every download shares one packet of the map.
void sendmapupload(clientrecord *sender);
