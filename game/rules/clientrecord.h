// The game server's record of every participant, human or bot: identity, rights, connection bookkeeping and game state.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "base/fixedtext.h"

// One clientrecord per participant. Network and local clients' records belong
// to their client slot (made when the slot is taken, freed when it is
// released); bots' records are made by the bot manager and freed when the bot
// is removed. A record is in connectinglist from the accepted connection to
// the end of the handshake, then in clientlist (with `connected` set) until
// it leaves. Bots are in clientlist and botslots (by number - 128) from
// creation to removal; a removed bot leaves a null in botslots. Every walk
// over all participants walks clientlist. Main thread only.

struct _ENetPacket;
struct packetbuffer;
class gameaction;
struct bignum;

enum
{
    BOTNUMBERBASE = 128,
    MAXPROJECTILES = 8,
    DEFAULTHEALTH = 100
};

enum
{
    CS_ALIVE = 0,
    CS_DEAD = 1,
    CS_SPAWNING = 2,
    CS_LAGGED = 3,
    CS_EDITING = 4,
    CS_SPECTATOR = 5
};

enum
{
    PRIV_NONE = 0,
    PRIV_MASTER,
    PRIV_AUTH,
    PRIV_ADMIN
};

// Ids of a player's rockets or grenades in flight. A ninth id starts the list
// over at index 0.
struct projectilelist
{
    int32_t ids[MAXPROJECTILES];
    int32_t count;
};
void addprojectile(projectilelist &list, int32_t id);
// Removes an id that is there (the last one takes its place); false when absent.
bool removeprojectile(projectilelist &list, int32_t id);

struct playergamestate
{
    int32_t health, maxhealth;
    int32_t armour, armourtype; // 0 blue, 1 green, 2 yellow
    int32_t quadtime;           // ms of quad damage left
    int32_t gun, gunwait;
    int32_t ammo[12];
    int32_t aitype, skill;      // aitype 0 for humans
    float position[3];          // far away until the first position arrives
    int32_t lifestate;          // CS_*
    int32_t stateatedit;
    int32_t deathtime;          // mapmillis of the last death
    int32_t deadflushtime;      // mapmillis + 300 at a death; 0 after a respawn reset
    int32_t spawntime;          // mapmillis of the last spawn; -1 after a respawn reset
    int32_t lifesequence;       // 0..127
    int32_t lastshottime;
    projectilelist rockets, grenades;
    int32_t frags, flags, deaths, teamkills, shotdamage, damagedealt, skulls;
    int32_t playstarttime; // gamemillis when play time counting last started
    int32_t timeplayed;
    float effectiveness;
};

struct clientrecord
{
    int32_t number;      // 0..127 a slot, 128 and up a bot
    int32_t ownernumber; // who sends its updates; -1 for a bot without host
    int32_t connecttime; // realmillis of the accepted connection
    uint32_t sessionid;  // 24 bits
    int32_t overflowcount;
    fixedtext playername;
    fixedtext teamname; // at most 4 characters
    fixedtext mapvote;
    int32_t playermodel; // -1 until sent
    int32_t modevote;    // INT_MAX for none
    int32_t privilege;   // PRIV_*
    bool connected, local, timesynced;
    int32_t timeoffset;
    int32_t lastactiontime;
    int32_t pushtime;   // mapmillis of the last event that may move it fast, 0 none
    int32_t excesstime; // mapmillis of an unexcused fast move, 0 none
    playergamestate state;
    dynarray<gameaction *> actions; // owned, oldest first
    dynarray<uint8_t> positionbuffer;
    dynarray<uint8_t> messagebuffer;
    uint8_t *bundlestart;
    int32_t bundlelength;
    dynarray<clientrecord *> bots; // not owned
    int32_t ping;
    int32_t botrefresh; // 0 none, 1 resend the bot's info, 2 and reset its state
    fixedtext clientmap;
    int32_t clientmapcrc;
    bool mapwarned;
    bool gameclip;
    _ENetPacket *demopacket; // cleared by the packet's free notification
    _ENetPacket *mappacket;  // likewise; shared by every download of an upload
    int32_t mapfetchserial;  // the upload (mapuploadserial) last sent to it, 0 none
    int32_t mapfetchtime;    // realmillis when it was sent
    _ENetPacket *copypacket; // one reference held
    int32_t copytime;
    int32_t copypending;
    int32_t pendingauthreason;
    uint32_t authrequest;
    fixedtext authname;
    fixedtext authdomain;
    bignum *authchallenge; // expected answer of the pending challenge, owned
    int32_t authkickvictim;
    char *authkickreason; // owned, may be null
    // the log of its dropped input: realmillis of the present second's first
    // line, lines written in it, and lines left out since
    int32_t droplogtime;
    int32_t droplogcount;
    int32_t droplogskipped;
    // realmillis when its last vote was shown to everyone (0 never), and
    // whether it was told since that its further votes are not shown; both
    // outlive map changes
    int32_t voteshowntime;
    bool votenoticesent;
};

// ---- server lists --------------------------------------------------------------------

extern dynarray<clientrecord *> connectinglist;
extern dynarray<clientrecord *> clientlist;
extern dynarray<clientrecord *> botslots;
// mapmillis at which the next speed-excess check is due, 0 none.
extern int32_t nextexcesscheck;

// ---- lifecycle ---------------------------------------------------------------------------

clientrecord *newclientrecord();
// Deletes its actions, releases its copy packet, frees its owned parts and the
// record; null is ignored.
void freeclientrecord(clientrecord *record);
// The initialisation of a new record on one being reused (a bot's).
void resetclientrecord(clientrecord *record);
// What every record of clientlist goes through at a map change.
void mapchangereset(clientrecord *record);
// Back to a fresh life's state: full health, no armour, pistol, fist ammo only.
void respawnreset(playergamestate &state);
void deleteactions(clientrecord *record);
// The free notification of packets held in demopacket or mappacket.
void recordpacketfreed(_ENetPacket *packet);

// ---- look-up and counting ------------------------------------------------------------

// Below 128 the record of that slot, else the bot's; null when there is none.
clientrecord *findclient(int n);
bool clientrecordconnected(const clientrecord *record);
// clientlist entries other than the excluded number; skipping spectators
// (unless privileged or local ones count) and bots when asked.
int countclients(int excluded, bool skipspectators, bool skipbots, bool privilegedcount);
// Another record of clientlist has the name (the record's own when null).
bool nameinuse(const clientrecord *record, const char *name);
// The name, with the number added as "(%d)" when it is empty or taken, and
// always as "[%d]" for bots. One of three rotating buffers.
const char *displayname(const clientrecord *record, const char *name);
bool teamhasplayers(const char *team);

// ---- spawning ------------------------------------------------------------------------------

// Gives a state the loadout of a mode on top of what it has.
void spawnloadout(playergamestate &state, int32_t mode);
// The loadout of the current mode, the next life, and msg_spawnloadout to
// the record's owner.
void sendspawnstate(clientrecord *record);
// lifesequence, health, maxhealth, armour, armourtype, gun, ammo 1..6.
void writeloadout(const playergamestate &state, packetbuffer &p);

// ---- fast moves -------------------------------------------------------------------------------

// A hit push, a shot or a jump pad: a fast move now is excused.
void notepush(clientrecord *record);
// The position parser saw a move longer than allowed.
void markexcess(clientrecord *record);
// Drops humans whose fast move stayed unexcused; from the server update.
void checkexcess();

// ---- edit copies ------------------------------------------------------------------------

// A player pastes: its last copy-buffer packet goes on channel 1 to every
// other client that connected at or after the copy was made, after the game's
// queued packets were flushed. Nothing without a copy.
void sendcopybuffer(clientrecord *record);

// ---- bots ----------------------------------------------------------------------------------------

// A bot's pending refresh: removed without host, else its info resent and,
// for 2, its state reset.
void refreshbot(clientrecord *bot);

// ---- server texts ----------------------------------------------------------------------------

// Master mode names for -1..4 ("auth" .. "password"), else the fallback.
const char *mastermodetext(int32_t mode, const char *fallback);
// "master", "auth", "admin" for 1..3, else "unknown".
const char *privilegetext(int32_t privilege);
void broadcasttext(const char *text);
void broadcastformatted(const char *format, ...) PRINTF_FORMAT(1, 2);
