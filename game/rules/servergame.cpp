// The least of the server-wide game state and of the rules the join calls on: mode, map, clocks, items, master mode, team scores, bans.
#include "game/rules/servergame.h"

#include <cstdint>

#include "engine/hosting/rulesseam.h"

#include "game/rules/clientrecord.h"
#include "game/rules/joining.h"
#include "game/rules/moderules.h"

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
dynarray<banrecord> bannedips;
moderules *activemoderules = nullptr;

void clearbans()
{
    bannedips.count = 0;
}

// ---- what the join asks of the other rules ------------------------------------------------
// No team balancer, privilege rules, map rotation, demo playback or pause
// rules exist yet: these answer as a server without them would.

const char *chooseworstteam(clientrecord *)
{
    return nullptr;
}

void relinquishprivilege(clientrecord *record)
{
    revokeprivilege(record);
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
}

int connectrefusal(clientrecord *, const char *, const char *, const char *)
{
    return 0;
}

// ---- the frame's update ------------------------------------------------------------------------

int32_t framemillis = 0;

void initservergame()
{
}

void servertick()
{
}

bool flushgamepackets(bool)
{
    // nothing is queued yet: messages go out as they are built
    return false;
}

int32_t speedadjustedtime(int32_t t)
{
    // a long stall at a high speed must not overflow the frame's time
    int64_t scaled = int64_t(t) * servergamespeed;
    if(scaled > INT32_MAX)
        return INT32_MAX;
    if(scaled < INT32_MIN)
        return INT32_MIN;
    return int32_t(scaled);
}

bool serverpaused()
{
    return serverispaused;
}
