// The game client's players: the player object, the lists of players, spawning with the mode's loadout and the per-frame game update.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "base/fixedtext.h"
#include "engine/physics/physics.h"

// A gameplayer is a physics body followed by the game's state of one player:
// the local player, a remote player the server told about, or a bot this
// client runs. `players` holds every one of them, the local player first;
// `clientslots` indexes the others by client number (null where none). The
// local player (`player`, which the physics' localplayer points at) lives
// for the whole program; the others from their first message to the
// player-leave operation, which frees them. Each life runs from a spawn to a
// death; a game from gamestarted through its first frame (which sets
// mapstarttime) to startintermission. Main thread only.

struct botinfo;
struct editcopy;

enum
{
    PLAYERAMMOSLOTS = 12
};

struct gameplayer : dynent
{
    // Smoothing state the position reader sets: where a remote player was
    // put and how far off it was shown before.
    float smoothoffset[3] = {0, 0, 0};
    float targetpos[3] = {0, 0, 0};

    int32_t health = 100;
    int32_t healthlimit = 100;
    int32_t armour = 0;
    int32_t armourkind = 0; // 0 spawn armour, 1 green, 2 yellow
    int32_t quadtimeleft = 0; // ms
    int32_t activeweapon = 6; // the pistol
    int32_t weapondelay = 0;  // ms after lastshottime before the next shot
    int32_t ammo[PLAYERAMMOSLOTS] = {1};
    int32_t botkind = 0; // 0 for a human
    int32_t skill = 0;
    int32_t weight = 100; // divides hit pushes
    int32_t clientnum = -1; // -1 for the local player until welcomed
    int32_t privilege = 0;
    int32_t lastpositiontime = 0; // realmillis of the last position received
    int32_t updateinterval = 0;   // running average ms between position updates
    int32_t ping = 0;
    int32_t lifenumber = 0;     // -1 from every game start until the first spawn
    int32_t spawnrequest = -1;  // marker of the last spawn request sent
    int32_t suiciderequest = -1; // marker of the last suicide request sent
    int32_t lastdamagetime = 0; // gamemillis of the last damage or of death
    int32_t lastshottime = 0;
    int32_t lastshotweapon = 6;
    bool attacking = false; // the attack key is held
    int32_t attackloopsound = -1;
    int32_t attackloopchannel = -1;
    int32_t idleloopsound = -1;
    int32_t idleloopchannel = -1;
    int32_t lasttaunttime = 0; // 0 for never
    int32_t lastpickuptype = -1; // entity type of the last teleport or jump pad
    int32_t lastpickuptime = 0;
    int32_t lasttouchedbase = -1;
    int32_t lastrefillbase = -1;
    int32_t modetether = -1; // base or flag the mode view tethers the player to, -1 none
    int32_t flagstouched = 0; // one bit per flag
    int32_t skullscarried = 0;
    float lastskullpos[3] = {-1e10f, -1e10f, -1e10f};
    int32_t frags = 0;
    int32_t flags = 0; // flags scored, skulls in the skull modes
    int32_t deaths = 0;
    int32_t totaldamage = 0; // damage dealt this game
    int32_t totalshots = 0;  // damage all shots of this game could have dealt
    struct editcopy *editcopy = nullptr; // owned
    float blendyaw = 0;
    float blendpitch = 0;
    float blendroll = 0;
    float targetyaw = 0;
    float targetpitch = 0;
    float targetroll = 0;
    // gamemillis the current blend began at; 0 none, -1 until the first
    // position update arrives (which never blends)
    int32_t blendstart = -1;
    fixedtext name = "";
    fixedtext team = "";
    fixedtext info = "";
    fixedtext label = ""; // the name shown above its head, written by each drawing
    int32_t playermodel = -1;
    botinfo *botrecord = nullptr; // owned; null for humans
    int32_t ownerclient = -1;     // the client that runs this bot
    int32_t lastwaypoint = -1;
    float muzzle[3] = {-1, -1, -1};
};

// ---- the players ---------------------------------------------------------------------------

// Every player the client knows, the local player first.
extern dynarray<gameplayer *> players;
// Players by client number; only grows, a missing number holds null. The
// local player is not in it.
extern dynarray<gameplayer *> clientslots;
// The local player; never null.
extern gameplayer *player;

// The player of client number cn: the local player when cn is its number,
// else the slot's player, made with the defaults when missing. Null, after
// reporting the illegal message "clientnum" (the connection is kept), for a
// number outside 0..255.
gameplayer *ensureplayer(int cn);
// The same without making one: null for a negative or unknown number.
gameplayer *playerbynum(int cn);
// The player a body belongs to (one of players, or the local player), or
// null for other bodies (monsters, movables) and null.
gameplayer *playerofbody(dynent *d);

// ---- the game's state --------------------------------------------------------------------------
// Reset by gamestarted; mapstarttime is set by the first frame after it.

extern bool intermission;
extern int32_t mapstarttime;     // 0 until the first frame of the game
extern int32_t mapendtime;       // -1 until the server sent the time left
extern int32_t lastregen;        // gamemillis of the last regeneration step
extern int32_t lastrefusedspawn; // gamemillis of the last respawn the mode's wait refused
extern int32_t respawnpoint;     // respawn-point entity last touched, -1 none
extern int32_t savedammo[PLAYERAMMOSLOTS]; // the local player's ammunition at its last death

extern int32_t slowmosp;
extern int32_t spawnwait;
extern int32_t showmodeinfo;

// ---- spawning ------------------------------------------------------------------------------

// The reset and starting equipment of a new life for the current mode,
// without placing the body or changing its state.
void loadout(gameplayer *d);
// Places the body at a spawn and applies the loadout; it becomes alive (the
// local player: editing in edit mode, or stays a spectator).
void spawnbody(gameplayer *d);
// (gamemillis / 1000 in 16 bits) with the life number in the bits above:
// what marks a spawn or suicide request, so that there is one per second of
// game time and life.
int32_t requestmarker(const gameplayer *d);
// A local game respawns at once; a server game is asked, at most once per
// second of game time and life.
void requestrespawn();
// requestrespawn with the single-player penalties.
void respawnwithpenalty();
// For a dead local player: respawns when the mode's wait and spawnwait allow.
void tryrespawn();
// The weapon update has looked at the local player's attacking flag: an
// attack key let go since its press, before that look, takes effect now.
void attackseen();

// ---- the frame ------------------------------------------------------------------------------

// The game's update of one frame.
void updategame();
// The single-player slow motion and health regeneration step.
void spslowmo();
// Moves and lags the remote players (not bots) by this frame.
void updateremoteplayers(int ms);
// Puts a smoothed remote player at its target, with move also moved by this
// frame's physics, then back along what is left of its blend.
void extrapolateplayer(gameplayer *d, bool move);
// With secs above 0 sets the game's end time; else ends the game.
void startintermission(int secs);
// A new map and mode began: statistics and the game's state are reset.
void gamestarted();
// Edit mode was entered or left.
void edittogglereset();
// Plays game sound n for a body (null: the local player), telling the
// server when the body is this client's.
void bodysound(int n, gameplayer *d);
// The game's command-line options: none.
bool gamecmdlineoption(const char *text);

// ---- neighbours --------------------------------------------------------------------------------

// Appends one message to the client's outgoing queue (format letters: r
// reliable, c the acting body, i ints, s text, v an int array). The queue of
// the client protocol owns it.
void queuemsg(int code, const char *format, ...);

// The monsters and movables physics keeps apart from each other and the
// players; dynentat gives them after the players.
extern dynarray<dynent *> otherbodies;
