// The local player as the rest of the game client sees it.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "base/fixedtext.h"

struct botinfo;
struct dynent;
struct editcopybuffer;

// The player states (CS_ALIVE .. CS_SPECTATOR) are the server's numbers.
#include "game/rules/clientrecord.h"

// The local player's body and identity; lives for the whole program and is
// changed on the main thread only.
struct gameplayer
{
    int32_t state;
    fixedtext name;
    bool attacking; // the attack key is held

    // What position updates read and write. The body is the player's moving
    // body (localplayer for the local player).
    dynent *body = nullptr;
    int32_t clientnum = -1;
    int32_t lifesequence = -1; // negative until the player has spawned once
    int32_t lastupdate = 0;    // realmillis of the last position received
    int32_t packetjump = 0;    // smoothed milliseconds between updates
    int32_t lasttaunt = -1000; // gamemillis of the last taunt
    // The smoothing record: 0 not smoothing, negative never smooth.
    int32_t smoothstart = 0;
    float smoothtarget[3] = {0, 0, 0};
    float smoothoffset[3] = {0, 0, 0};
    float targetyaw = 0;
    float targetpitch = 0;
    float targetroll = 0;
    float yawoffset = 0;
    float pitchoffset = 0;
    float rolloffset = 0;

    // What the server tells of the player; the message parser keeps them.
    int32_t health = 100;
    int32_t healthlimit = 100;
    int32_t armour = 0;
    int32_t armourkind = 0;
    int32_t quadtimeleft = 0;
    int32_t activeweapon = 6;
    int32_t weapondelay = 0;
    int32_t ammo[12] = {1};
    int32_t botkind = 0;
    int32_t skill = 0;
    int32_t weight = 100;
    int32_t privilege = 0;
    int32_t ping = 0;
    int32_t lastdamagetime = 0; // gamemillis of the last pain
    int32_t lastshottime = 0;
    int32_t lastshotweapon = 6;
    int32_t frags = 0;
    int32_t flags = 0;
    int32_t deaths = 0;
    int32_t spawnrequest = -1;
    int32_t suiciderequest = -1;
    int32_t playermodel = -1;
    int32_t ownerclient = -1;
    fixedtext team = "";
    botinfo *botrecord = nullptr; // set for the bots this client runs
    editcopybuffer *editcopy = nullptr; // owned
};

extern gameplayer *player;
// The other players the client knows, by client number; null when unknown.
gameplayer *playerbynum(int n);
// Tests and the message parser register the players they create here.
extern dynarray<gameplayer *> knownplayers;

// The bodies of the other players, bots and monsters, which the game adds as
// they appear; the local player's body (localplayer) comes first in
// iterdynents.
extern dynarray<dynent *> otherbodies;
