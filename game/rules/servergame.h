// The server-wide game state that joining, the welcome packet and leaving read: mode, map, clocks, items, master mode, team scores and bans.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "base/fixedtext.h"
#include "game/rules/bans.h"

// This is the least of that state: the map change, the per-frame update, the
// privilege rules, team balancing and bans set it; the join and the welcome
// packet only read it. Everything here is per map unless noted.

struct clientrecord;
struct packetbuffer;

// The program's clocks (kept by the client's shell or the server program).
extern int32_t realmillis;
extern int32_t gamemillis;
// Game milliseconds the current server frame advanced by (0 while paused).
extern int32_t framemillis;

// The mode being played (-3..22); the map's name, empty when none.
extern int32_t servergamemode;
extern fixedtext servermapname;
// Milliseconds of play on this map; when a timed game ends; 0 while
// playing, the end of the intermission during it, -1 after it.
extern int32_t mapmillis;
extern int32_t maptimelimit;
extern int32_t intermissionend;
// clientlist was not empty at the end of the last tick (lasts across maps).
extern bool hadclients;
extern bool serverispaused;
extern int32_t servergamespeed; // percent
// No item list yet: the server takes one from a client.
extern bool itemsunknown;

struct serveritem
{
    int32_t type;      // 0 for entities that are not items
    int32_t spawntime; // ms left until it spawns, 0 when not counting
    bool spawned;
};
// By map entity index.
extern dynarray<serveritem> serveritems;

// -1..4 ("auth" .. "password"); lasts across maps.
extern int32_t servermastermode;

struct teamscoreentry
{
    char name[5];
    int32_t frags;
};
extern dynarray<teamscoreentry> teamscoretable;

// The temporary bans (bannedips, clearbans) are in bans.h.

// ---- what the join asks of the rest of the rules ----------------------------------

// A team for a joining player in a team mode, null for none (then "good").
const char *chooseworstteam(clientrecord *record);
// Goes to the map rotation's current map (pick: choose the next entry).
void gotorotationmap(bool pick);
// After the local player left: whether the game may stay paused.
void checkpausegame();

// ---- what the packet parser asks of the rest of the rules --------------------------------

// Names the players whose map differs (requester -1: everybody hears it).
void comparemapcrcs(int32_t requester);
// An item of the map a client reported, while the server knew none.
void additem(int32_t index, int32_t type);
// A map a client sent on channel 2.
void receivemapupload(clientrecord *sender, packetbuffer &p);
// A participant picks up an item of the map; false when refused.
bool pickupitem(int32_t index, int32_t client);
// A vote for a map (empty for the current one) and a mode; kept as the
// voter's mapvote and modevote.
void vote(const char *map, int32_t mode, int32_t sender);
// The team's entry of teamscoretable, made when absent; null when full.
teamscoreentry *addteamscore(const char *team);
// Ends the game: the intermission starts.
void beginintermission();
// The vote check: with force the map changes to the vote's winner or the next map.
void checkvotes(bool force);
// Set when a team-kill count changed; the team-kill check clears it.
extern bool teamkillschanged;
