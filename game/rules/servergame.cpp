// The least of the server-wide game state and of the rules the join calls on: mode, map, clocks, items, master mode, team scores, bans.
#include "game/rules/servergame.h"

#include <cstdint>
#include <cstring>

#include "engine/hosting/rulesseam.h"

#include "game/rules/clientrecord.h"
#include "game/rules/joining.h"
#include "game/rules/moderules.h"
#include "game/rules/serverupdate.h"

// ---- per-map state (reset by the map change) ------------------------------------------

int32_t servergamemode = 0;
fixedtext servermapname = "";
int32_t mapmillis = 0;
int32_t maptimelimit = 0;
int32_t intermissionend = 0;
bool itemsunknown = true;
dynarray<serveritem> serveritems;
dynarray<teamscoreentry> teamscoretable;

// ---- state that lasts across maps --------------------------------------------------------

bool hadclients = true;
bool serverispaused = false;
int32_t servergamespeed = 100;
int32_t servermastermode = 0;
moderules *activemoderules = nullptr;

// ---- what the join asks of the other rules ------------------------------------------------
// No team balancer, privilege rules, map rotation, demo playback or pause
// rules exist yet: these answer as a server without them would.

const char *chooseworstteam(clientrecord *)
{
    return nullptr;
}

void gotorotationmap(bool)
{
}

void enddemoplayback()
{
}

void setupdemoplayback()
{
}

void checkpausegame()
{
    checkpauseallowed();
}

// ---- the frame's update ------------------------------------------------------------------------

#ifdef DEDICATED_SERVER
// the client's frame loop keeps its own
int32_t framemillis = 0;
#endif





// ---- what the packet parser asks of the other rules ------------------------------------------
// No map checks, map uploads, votes or intermission exist yet.

void comparemapcrcs()
{
}

void additem(int32_t index, int32_t type)
{
    while(serveritems.count <= index)
        dynarrayaddzero(serveritems);
    serveritem &item = serveritems[index];
    item.type = type;
    item.spawntime = 0;
    item.spawned = true;
}

void receivemapupload(clientrecord *, packetbuffer &)
{
}

// Until the vote count exists, a vote is only remembered on its voter.
void vote(const char *map, int32_t mode, int32_t sender)
{
    clientrecord *record = findclient(sender);
    if(!record)
        return;
    copytext(record->mapvote, map);
    record->modevote = mode;
}

void pickupitem(int32_t, int32_t)
{
}

bool addteamscore(const char *team)
{
    for(teamscoreentry &entry : teamscoretable)
        if(!strcmp(entry.name, team))
            return true;
    if(teamscoretable.count >= 128)
        return false;
    teamscoreentry *entry = dynarrayaddzero(teamscoretable);
    copytextsize(entry->name, team, sizeof(entry->name));
    return true;
}

void initservergame()
{
}

void checkvotes(bool)
{
}
