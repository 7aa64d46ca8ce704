// The game client connected and alive on the floor of a half-solid world, for headless tests of the game's frames.
#pragma once

#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/physics/bodycollide.h"
#include "engine/physics/physics.h"
#include "engine/physics/raycast.h"
#include "game/clientnet.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "tests/support/worldgen.h"

// The floor of the world of 1024 whose lower half is solid.
const float floorgamez = 512;

// The body standing still on the floor at (x, y).
inline void standonfloor(gameplayer *d, float x, float y)
{
    d->origin[0] = d->stepposition[0] = x;
    d->origin[1] = d->stepposition[1] = y;
    d->origin[2] = d->stepposition[2] = floorgamez + d->eyelevel;
    for(int k = 0; k < 3; k++)
        d->velocity[k] = d->fallvelocity[k] = 0;
    d->motionstate = motionfloor;
}

// A fresh half-solid world and the local player, client 0, alive at
// (300, 500) on its floor in a multiplayer game (mode 0) that is connected,
// with an empty queue, at game and real time 100000; the physics clock
// starts at the same time.
inline void startfloorgame()
{
    resetworld(10);
    classifyleaves(worldleaves());
    resetclipcache();
    clearbodyhash();
    setupgameclient();
    gamemode = 0;
    intermission = false;
    gamemillis = realmillis = 100000;
    simulatedmillis = gamemillis;
    mapstarttime = 1;
    clientnet.connected = true;
    clientnet.outqueue.count = 0;
    player->clientnum = 0;
    player->lifestate = lifealive;
    standonfloor(player, 300, 500);
}
