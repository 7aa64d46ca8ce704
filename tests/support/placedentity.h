// Game entities placed by hand in the entity list, for tests of items, movables and entity messages.
#pragma once

#include "engine/gameseam.h"
#include "engine/world/entities.h"

// Adds an entity of the type at (x, y, z) with its first four attributes;
// its index in gameentities.
inline int placegameentity(int type, float x, float y, float z, int a1 = 0, int a2 = 0, int a3 = 0, int a4 = 0)
{
    liveentity *e = allocentity();
    e->o[0] = x;
    e->o[1] = y;
    e->o[2] = z;
    e->type = uint8_t(type);
    e->attr1 = int16_t(a1);
    e->attr2 = int16_t(a2);
    e->attr3 = int16_t(a3);
    e->attr4 = int16_t(a4);
    dynarrayadd(gameentities(), e);
    return gameentities().count - 1;
}
