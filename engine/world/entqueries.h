// Entity queries: the boxes entities occupy, entities near a point, searching by type and the texts that describe an entity.
#pragma once

#include <cstdint>

#include "base/dynarray.h"

struct liveentity;

// None of these changes an entity. Main thread only.

// The box used for picking, editing, dragging and collision with entity
// boxes: the model's box for entities drawn with a model (reaching from
// entselradius below the position to a unit above the model), the turned
// box of a mapmodel's slot model, else a cube of entselradius around the
// position.
void entbounds(const liveentity *e, float *corner, float *size);

// Appends the indices of entities of types low..high whose positions lie in
// the ellipsoid of radii r around p, found through the octree links
// (mapmodels drawn with their model are not searched); unspawned ones only
// with all. An entity linked into several visited cells is listed for each.
void entsinbox(int low, int high, bool all, const float *p, const float *r, dynarray<int32_t> &out);

// The first entity from start on, wrapping round, of that type whose attr1
// and attr2 equal a1 and a2 (a negative one matches anything); -1 for none.
int searchent(int type, int start, int a1, int a2);

// The type name and the game's suffix of an entity, in one buffer that the
// next call overwrites.
const char *entlabel(const liveentity *e);
