// The hits a shot or an explosion reports to the server, and what one hit does on this client.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "base/geom.h"

struct gameplayer;
struct dynent;

// One hit as msg_shoot and msg_blast carry it: seven ints.
struct hitrecord
{
    int32_t target;     // client number of the body hit
    int32_t lifenumber; // its life when it was hit
    int32_t distance;   // from the shot's start or the explosion, times 16
    int32_t rays;       // rays that hit it, 1 for explosions
    int32_t dir[3];     // push direction times 100; 0 when it hit itself
};
static_assert(sizeof(hitrecord) == 28, "seven ints on the wire");

// Cleared before each shot and explosion is resolved, filled by registerhit.
extern dynarray<hitrecord> pendinghits;

// One hit of damage on target by actor along direction: a movable takes it
// through damagemovable, a local game applies it, a server game records it.
void registerhit(int damage, dynent *target, gameplayer *actor, const vec3 &direction, int gun, float distance, int rays);
