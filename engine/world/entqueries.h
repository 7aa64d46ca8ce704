// Entity queries: the boxes entities occupy, entities near a point, searching by type, player spawns and the texts that describe an entity.
#pragma once

#include <cstdint>

#include "base/dynarray.h"

struct dynent;
struct liveentity;

// None of these changes an entity; pickplayerspawn moves a body. Main
// thread only.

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

// The player start the last spawn took; successive spawns cycle through the
// starts from here with a random stride of 1 to 10. -1 at first.
extern int32_t lastspawnpick;
// Places a body at a player start (forced, or the next carrying the tag; -1
// for any): the body is moved clear of the world and other bodies near the
// start, and a start with no free spot near it is passed over for the next;
// without a start of that tag the body goes over the world's centre. The
// body is always placed; false when no free spot was found there.
bool pickplayerspawn(dynent *d, int forced, int tag);

// The type name and the game's suffix of an entity, in one buffer that the
// next call overwrites.
const char *entlabel(const liveentity *e);
