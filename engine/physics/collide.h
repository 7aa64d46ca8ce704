// The collision driver's own tests: one leaf cell and the map models of one cell against a body.
#pragma once

#include "base/geom.h"
#include "engine/physics/physics.h"

struct entlinkrecord;

// Both answer true when the cell or models do not block the body at its
// origin and, on false, leave the outward contact normal in hitwall. An
// overlap without a usable surface raises hitinside and does not block.
// Neither touches hitbody nor resets the hit state. Main thread only.

// One leaf of integer origin co and edge size; forcedsolid makes it a whole
// solid cube whatever its geometry (clip materials). cutoff k: a surface
// counts only when the motion runs into it by more than k of its length.
bool collidecell(dynent *d, const vec3 &direction, const cube *cell, float cutoff, const int *co, int size, bool forcedsolid);
// The mapmodel entities of one link record, in order; entity indices out
// of the list, models that do not load or do not collide are skipped.
bool collidemapmodels(dynent *d, const vec3 &direction, const entlinkrecord *links);
// Asks the model code for the collision volume of the model in a mapmodel
// slot, relative to the entity and before its yaw: the centre and half size
// of its box (computed once) and whether it collides as an upright ellipse.
// False when the model does not load or does not collide. Set by the model
// code (engine/model/models.cpp) at start-up; unset, no mapmodel collides.
extern bool (*mapmodelcollisionvolume)(int slot, vec3 &centre, vec3 &half, bool &ellipse);
