// The game client's players: the lists by order and client number, spawning and respawning, the bodies physics keeps apart and the physics' hooks.
#include "game/player.h"

#include <cstring>

#include "base/random.h"
#include "engine/core/clock.h"
#include "engine/edit/edit.h"
#include "engine/gameseam.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/shell/shell.h"
#include "engine/shell/sound.h"
#include "engine/world/entqueries.h"
#include "game/bots/monsters.h"
#include "game/gameeffects.h"
#include "game/gamemode.h"
#include "game/modeview.h"
#include "game/movables.h"
#include "game/rules/gametables.h"
#include "game/rules/protocol.h"
#include "game/senders.h"

// ---- the players (the local one for the whole run, the others until they leave) -----------

static gameplayer localgameplayer;
gameplayer *player = &localgameplayer;
static bool localnamed = (copytext(localgameplayer.name, "unnamed"), true);
// The physics moves, and the camera follows, the local player from the start.
static bool localbodyset = (localplayer = &localgameplayer, camerabody = &localgameplayer, true);

dynarray<gameplayer *> players;
dynarray<gameplayer *> clientslots;
dynarray<dynent *> otherbodies;

// ---- the game's state (reset by gamestarted) ------------------------------------------------

bool intermission = false;
int32_t mapstarttime = 0;
int32_t mapendtime = -1;
int32_t lastregen = 0;
int32_t lastrefusedspawn = 0;
int32_t respawnpoint = -1;
int32_t savedammo[PLAYERAMMOSLOTS] = {0};

enum
{
    MAXCLIENTNUM = 255,
    TAUNTHOLDMS = 1000
};

gameplayer *playerbynum(int cn)
{
    if(cn == player->clientnum)
        return player;
    if(cn < 0 || cn >= clientslots.count)
        return nullptr;
    return clientslots[cn];
}

gameplayer *playerofbody(dynent *d)
{
    if(!d || d->bodytype != bodyplayer)
        return nullptr;
    for(gameplayer *p : players)
        if(p == d)
            return p;
    return d == player ? player : nullptr;
}

gameplayer *ensureplayer(int cn)
{
    if(cn == player->clientnum)
        return player;
    if(cn < 0 || cn > MAXCLIENTNUM)
    {
        illegalmessage("clientnum", false);
        return nullptr;
    }
    while(clientslots.count <= cn)
    {
        gameplayer *none = nullptr;
        dynarrayadd(clientslots, none);
    }
    if(!clientslots[cn])
    {
        gameplayer *d = new gameplayer;
        d->clientnum = cn;
        clientslots[cn] = d;
        dynarrayadd(players, d);
    }
    return clientslots[cn];
}

void setupgameclient()
{
    *player = gameplayer();
    player->clientnum = -1;
    // until the configuration names the player
    copytext(player->name, "unnamed");
    loadout(player);
    players.count = 0;
    dynarrayadd(players, player);
    localplayer = camerabody = player;
}

// ---- the bodies physics keeps apart --------------------------------------------------------------

// The local player's place is the physics' localplayer, which tests may
// point at a body of their own.
int dynentcount()
{
    return (players.count > 0 ? players.count : 1) + otherbodies.count;
}

dynent *dynentat(int i)
{
    if(i < 0)
        return nullptr;
    if(i == 0)
        return localplayer;
    const int others = players.count > 0 ? players.count : 1;
    if(i < others)
        return players[i];
    i -= others;
    return i < otherbodies.count ? otherbodies[i] : nullptr;
}

// ---- loadouts and spawning ------------------------------------------------------------------------

static int32_t currentflags()
{
    return modeflags(gamemode);
}

static bool modeis(int32_t bits)
{
    return (currentflags() & bits) != 0;
}

// The amount an ammunition item of the weapon adds.
static int32_t ammoitemamount(int weapon)
{
    const itemspec *item = itemspecof(FIRSTITEM + weapon - GUN_SHOTGUN);
    return item ? item->add : 0;
}

static int32_t randomweapon()
{
    return int32_t((mtnext() & 0xFFFFFF) % 5) + 1;
}

static void startingequipment(gameplayer *d)
{
    const int32_t f = currentflags();
    if(!modevalid(gamemode))
    {
        d->armour = 25;
        d->ammo[GUN_PISTOL] = 40;
        d->ammo[GUN_GRENADE] = 1;
    }
    else if(f & M_DEMO)
        d->activeweapon = GUN_FIST;
    else if(f & M_INSTA)
    {
        d->health = 1;
        d->activeweapon = GUN_RIFLE;
        d->ammo[GUN_RIFLE] = 100;
    }
    else if((f & (M_CAPTURE | M_REGEN)) == (M_CAPTURE | M_REGEN))
    {
        d->armour = 25;
        d->ammo[GUN_PISTOL] = 40;
        d->ammo[GUN_GRENADE] = 1;
    }
    else if(f & M_TACTICS)
    {
        d->armourkind = 1;
        d->armour = 100;
        d->ammo[GUN_PISTOL] = 40;
        const int32_t first = randomweapon();
        int32_t second = randomweapon();
        while(second == first)
            second = randomweapon();
        d->activeweapon = first;
        const int32_t times = (f & M_NOITEMS) ? 2 : 1;
        d->ammo[first] += ammoitemamount(first) * times;
        d->ammo[second] += ammoitemamount(second) * times;
        if(f & M_NOITEMS)
            d->ammo[GUN_GRENADE] += 1;
    }
    else if(f & M_EFFICIENCY)
    {
        d->armourkind = 1;
        d->armour = 100;
        d->ammo[GUN_SHOTGUN] = 20;
        d->ammo[GUN_CHAINGUN] = 20;
        d->ammo[GUN_ROCKET] = 10;
        d->ammo[GUN_RIFLE] = 10;
        d->ammo[GUN_GRENADE] = 20;
        d->activeweapon = GUN_CHAINGUN;
        d->ammo[GUN_PISTOL] = 0;
    }
    else if(f & (M_CTF | M_COLLECT))
    {
        d->armour = 50;
        d->ammo[GUN_PISTOL] = 40;
        d->ammo[GUN_GRENADE] = 1;
    }
    else if(f & (M_DMSP | M_CLASSICSP))
    {
        if(f & M_DMSP)
            d->armour = 25;
        d->ammo[GUN_PISTOL] = 80;
        d->ammo[GUN_GRENADE] = 1;
    }
    else
    {
        d->armour = 25;
        d->ammo[GUN_PISTOL] = 40;
        d->ammo[GUN_GRENADE] = 1;
    }
}

void loadout(gameplayer *d)
{
    d->health = d->healthlimit;
    resetbody(d);
    d->armour = 0;
    d->armourkind = 0;
    d->quadtimeleft = 0;
    d->activeweapon = GUN_PISTOL;
    d->weapondelay = 0;
    for(int32_t &a : d->ammo)
        a = 0;
    d->ammo[GUN_FIST] = 1;
    d->suiciderequest = d->spawnrequest = -1;
    d->lastshottime = 0;
    d->lastshotweapon = GUN_PISTOL;
    d->attacking = false;
    d->lasttaunttime = 0;
    d->lastpickuptype = -1;
    d->lastpickuptime = 0;
    d->lasttouchedbase = d->lastrefillbase = -1;
    d->flagstouched = 0;
    d->skullscarried = 0;
    for(float &p : d->lastskullpos)
        p = -1e10f;
    if(d->attackloopchannel >= 0)
        haltsound(d->attackloopsound, d->attackloopchannel, 250);
    d->attackloopsound = d->attackloopchannel = -1;
    d->lastwaypoint = -1;
    startingequipment(d);
}

// The state a spawned body takes.
static void setspawnstate(gameplayer *d)
{
    if(d != player)
        d->lifestate = lifealive;
    else if(editmodeon)
        d->lifestate = lifeediting;
    else if(d->lifestate != lifespectator)
        d->lifestate = lifealive;
}

void spawnbody(gameplayer *d)
{
    if(currentmodeview)
        currentmodeview->choosespawn(d);
    else
        pickplayerspawn(d, d == player && respawnpoint >= 0 ? respawnpoint : -1, 0);
    loadout(d);
    setspawnstate(d);
    if(currentmodeview)
        currentmodeview->playerspawned(d);
}

int32_t requestmarker(const gameplayer *d)
{
    // the server chooses the life number, negative ones too: shifted unsigned
    return int32_t(uint32_t((gamemillis / 1000) & 0xFFFF) | (uint32_t(d->lifenumber) << 16));
}

void requestrespawn()
{
    if(gameispaused())
        return;
    if(!modevalid(gamemode) || modeis(M_LOCAL))
    {
        // no spawn message comes back here to put the death's scoreboard away
        spawnbody(player);
        showscoreboard(false);
        lasthittime = 0;
        return;
    }
    const int32_t marker = requestmarker(player);
    if(marker != player->spawnrequest)
    {
        queuemsg(msg_spawnrequest, "rc", player);
        player->spawnrequest = marker;
    }
}

void respawnwithpenalty()
{
    // a death in the invasion mode starts the whole map again, invasion and all
    if(modeis(M_DMSP))
    {
        gotomapmode(curmapname(), gamemode);
        return;
    }
    requestrespawn();
    if(modeis(M_CLASSICSP))
    {
        consoleprinttype(CON_GAMEINFO, "\f2You wasted another life! The monsters stole your armour and some ammo...");
        for(int i = 0; i < PLAYERAMMOSLOTS; i++)
            if(i != GUN_PISTOL)
            {
                const int32_t saved = savedammo[i];
                player->ammo[i] = saved > 5 ? (saved / 3 > 5 ? saved / 3 : 5) : saved;
            }
    }
}

// A dead local player asked to come back.
static void respawnifallowed()
{
    player->attacking = false;
    if(currentmodeview && currentmodeview->spawndelay(player) > 0)
    {
        lastrefusedspawn = gamemillis;
        return;
    }
    if(gamemillis >= player->lastdamagetime + spawnwait)
        respawnwithpenalty();
}

void tryrespawn()
{
    if(player->lifestate == lifedead)
        respawnifallowed();
}

// A click shorter than a frame brings its press and release in one event
// pump: the release waits for the weapon update, so the press still fires.
static bool attackunseen = false, attackreleased = false;

void attackorrespawn(bool on)
{
    if(intermission)
        return;
    if(!on && attackunseen)
    {
        attackreleased = true;
        return;
    }
    player->attacking = on;
    attackunseen = on;
    attackreleased = false;
    if(on && player->lifestate == lifedead)
        respawnifallowed();
}

void attackseen()
{
    attackunseen = false;
    if(attackreleased)
        player->attacking = false;
    attackreleased = false;
}

bool jumporrespawn()
{
    if(intermission)
        return false;
    if(player->lifestate != lifedead)
        return true;
    respawnifallowed();
    return player->lifestate != lifedead;
}

bool localplayerspectating()
{
    return player->lifestate == lifespectator;
}

// ---- the physics' hooks --------------------------------------------------------------------------

// The player a body belongs to, or null for a body that is no player's.
static gameplayer *asplayer(const dynent *d)
{
    if(d == player)
        return player;
    for(gameplayer *p : players)
        if(p == d)
            return p;
    return nullptr;
}

bool maymove(const dynent *d)
{
    if(d->bodytype != bodyplayer)
        return true;
    const gameplayer *p = asplayer(d);
    return !p || !p->lasttaunttime || gamemillis - p->lasttaunttime >= TAUNTHOLDMS;
}

// A body resting on a movable wakes it when it leaves, and a monster keeps
// watch on what it stands on. Weak, so that tests can watch the physics call it.
__attribute__((weak)) void bodiescollided(dynent *d, dynent *o, const vec3 &normal)
{
    if(normal.z > 0)
        if(spmonster *m = monsterofbody(d))
            monsterstandson(m, o);
    if(o->bodytype != bodymovable || normal.z <= 0)
        return;
    // only the game's own movables keep track of what rests on them
    for(movable *m : movables)
        if(m == o)
        {
            movablestandson(m, d);
            return;
        }
}

static void playsoundat(int n, gameplayer *d)
{
    if(d == player)
        emitsound(n, nullptr, nullptr, 0, 0, 0, -1, 0, -1);
    else
        emitsound(n, d->origin, nullptr, 0, 0, 0, -1, 0, -1);
}

// Weak, so that tests can watch the physics call it.
__attribute__((weak)) void motionsound(dynent *d, bool, int floorevent, int liquidevent, int liquidkind)
{
    if(d->bodytype == bodymovable)
        return;
    gameplayer *p = asplayer(d);
    const float *at = p == player ? nullptr : d->origin;
    // the physics reports -1 on entering a liquid and 1 on leaving it
    if(liquidevent < 0)
        emitsound(liquidkind == 8 ? 65 : 28, at, nullptr, 0, 0, 0, -1, 0, -1);
    else if(liquidevent > 0 && liquidkind != 8)
        emitsound(27, at, nullptr, 0, 0, 0, -1, 0, -1);
    if(!floorevent)
        return;
    const int n = floorevent > 0 ? 0 : 1;
    if(p == player)
    {
        queuemsg(msg_sound, "ci", player, n);
        emitsound(n, nullptr, nullptr, 0, 0, 0, -1, 0, -1);
    }
    else if(p && p->botrecord)
    {
        queuemsg(msg_sound, "ci", p, n);
        emitsound(n, d->origin, nullptr, 0, 0, 0, -1, 0, -1);
    }
    else if(!p && d->bodytype == bodymonster)
        emitsound(n, d->origin, nullptr, 0, 0, 0, -1, 0, -1);
}

void bodysound(int n, gameplayer *d)
{
    if(!d || d == player)
    {
        queuemsg(msg_sound, "ci", d, n);
        playsoundat(n, player);
        return;
    }
    if(d->botrecord)
        queuemsg(msg_sound, "ci", d, n);
    playsoundat(n, d);
}

bool gamecmdlineoption(const char *)
{
    return false;
}
