// The map's boxes, barrels, platforms and elevators as moving bodies in the single-player modes.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "base/geom.h"
#include "engine/physics/physics.h"
#include "game/projectiles.h"

struct gameplayer;

// Movables are made from the entities of types 26..29 by setupmovables at
// every game start and edit toggle, only in DMSP and classic single player,
// and owned by `movables` until the next call. Dead movables are neither
// moved nor drawn. Main thread only.

struct movable : dynent
{
    int32_t entitytype = 0; // 26 box, 27 barrel, 28 platform, 29 elevator
    int32_t modelslot = 0;
    int32_t health = 0;     // barrels
    int32_t weight = 25;
    int32_t explodeat = 0;  // gamemillis of a delayed barrel explosion, 0 none
    int32_t tag = 0;        // platforms and elevators; 0 untagged
    int32_t dir = 0;        // platforms and elevators: 1 or -1
    dynent *restingon = nullptr;
    float restingpos[3] = {0, 0, 0};
    movable()
    {
        bodytype = bodymovable;
        collisionkind = shapebox;
    }
};

// A plain body the physics tests push as a platform.
struct movableobject : dynent
{
    bool platform = false;
    movableobject()
    {
        bodytype = bodymovable;
        collisionkind = shapebox;
    }
};

extern dynarray<movable *> movables;

void setupmovables();
void stepmovables(int ms);
void movablestandson(movable *m, dynent *body);
void damagemovable(int damage, movable *m, gameplayer *actor, const vec3 &dir, int gun);
void movabledies(movable *m);
void platformcmd(int tag, int direction);
