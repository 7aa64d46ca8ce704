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
