// The bots this client runs: their records and goal stacks, the bot commands, set-up from the server's bot message and the resets at spawn and death.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "game/bots/waypoints.h"

// The server creates the bots and names a client to run each (its owner).
// On the owner, the bot's gameplayer holds a botinfo (`botrecord`): created
// by the msg_botinfo that names the local player as owner, freed by one
// naming another owner, or with the player record (freebotinfo). A dead bot
// keeps its record; the spawn resets it. Skills run 1..101; above 100 is a
// flawless bot. Main thread only.

struct gameplayer;

enum
{
    BOTGOAL_WAIT = 0,
    BOTGOAL_DEFEND,
    BOTGOAL_PURSUE,
    BOTGOAL_INTEREST
};

enum
{
    BOTTARGET_NONE = -1,
    BOTTARGET_NODE = 0,
    BOTTARGET_PLAYER,
    BOTTARGET_AFFINITY,
    BOTTARGET_ENTITY
};

struct botgoal
{
    int32_t kind;
    int32_t startmillis; // gamemillis the goal was set or renewed
    int32_t targetkind;
    int32_t target;
    int32_t idle; // 0 moving, 1 holding a guarded spot, 2 holding and just took an enemy
    bool wandering;
};

// A candidate goal while a bot chooses; lower scores are better.
struct botinterest
{
    int32_t kind;
    int32_t routenode;
    int32_t target;
    int32_t targetkind;
    float score;
};

struct botinfo
{
    dynarray<botgoal> goalstack; // the last is current; never empty
    dynarray<int32_t> route;     // [0] the destination, last the start node
    float firepoint[3];
    float movepoint[3]; // (0,0,0) none
    int32_t enemy;
    int32_t enemyseenmillis;
    int32_t enemysincemillis;
    int32_t favouritegun;
    int32_t recentnodes[6]; // newest first, -1 empty
    int32_t nextnode;
    int32_t watchednode;
    int32_t nodewaittime;
    int32_t nodestrikes;
    int32_t lastthink;
    int32_t lastmoved;
    int32_t lastrepair;
    int32_t nextjump;
    int32_t nextrandomjump;
    int32_t blockedtime;
    int32_t idlestrikes;
    int32_t blockedstrikes;
    int32_t nextaimshift;
    float desiredyaw;
    float desiredpitch;
    float viewfield[3]; // wide angle, narrow angle (degrees), view distance
    float aimoffset[3];
    bool standstill;
    bool padlaunched;
    bool pendingwipe;
};

// ---- state ---------------------------------------------------------------------------------

extern int32_t aidebug;
extern int32_t aiforcegun;
extern int32_t showwaypoints;
extern int32_t showwaypointsradius;
// The bots' own avoid set, rebuilt from bodies and missiles.
extern avoidset botavoid;
// The gun every bot prefers, -1 none; follows aiforcegun outside
// multiplayer, refreshed once a second while bots run.
extern int32_t effectiveforcegun;

// ---- records -------------------------------------------------------------------------------

// Makes d's record with its first wait goal (nothing when it has one).
botinfo *newbotinfo(gameplayer *d);
// Frees d's record with its goal stack and route; null after.
void freebotinfo(gameplayer *d);
// Pushes a fresh wait goal.
void pushwaitgoal(botinfo *b);
// Empties the route and the goal stack, pushes a fresh wait goal, clears
// pendingwipe and picks a random yaw to move toward (at death, at spawn and
// when a stuck bot starts over).
void clearplans(botinfo *b);
// The view field a skill gives; fogdist is the map's fog.
void skillviewfield(int skill, float fogdist, float *out);

// ---- set-up and life -------------------------------------------------------------------------

// From msg_botinfo: the bot's fields, and its record when this client owns it.
void botsetup(gameplayer *bot, int aitype, int owner, int skill, int clientnum, int model, const char *name, const char *team);
// A bot's spawn state arrived.
void botspawned(gameplayer *d);
// The player was killed.
void botdied(gameplayer *d);
// The new life's reset of a bot.
void botresetlife(gameplayer *d);
// firepoint along the bot's view.
void botupdatefirepoint(gameplayer *d);

// ---- the per-frame update ------------------------------------------------------------------

// Called by the game update every frame (see game/bots/botai.h): once a
// second of real time it sets effectiveforcegun (-1 in multiplayer, else
// aiforcegun) and rebuilds botavoid; one bot a frame thinks, every bot acts.
void botupdate();
