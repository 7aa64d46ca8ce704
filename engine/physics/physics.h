// Physics services used by the world model: testing points against a cell's clip hull.
#pragma once

#include "engine/world/world.h"

// Slack allowed outside a plane, in world units.
const float CLIPPLANE_EPSILON = 0.001f;

// True when the point lies in the hull's box (bounds included) and on the
// inner side of every plane in use, up to CLIPPLANE_EPSILON. Reads only the
// hull; safe from any thread.
bool pointinclipplanes(const cubehull &hull, const float *point);
