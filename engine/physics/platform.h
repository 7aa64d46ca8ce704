// Platform push: moving a platform and the bodies standing on it.
#pragma once

#include "base/geom.h"
#include "engine/physics/physics.h"

// The game moves its platforms and elevators along their paths in slices
// of at most 20 ms. Bodies standing on a platform, and those standing on
// them to any depth, ride along; riders are moved by their origin and
// stepposition only (velocities, motion states and interpolation stay).
// Only bodies in the body-hash cells within platformborder of the platform
// whose bottom is at or above its top are looked at. Main thread only.

// Extra horizontal reach of the search for bodies above a platform.
const float platformborder = 10;
// A body whose bottom lies within this depth above another's top stands on it.
const float platformmargin = 0.2f;

// Moves the platform by displacement: true when it moved (origin and
// stepposition advanced, riders with it). False with nothing changed when
// its stepposition lies outside the world, its trial position is blocked
// (by other bodies too unless it moves up), or, moving up, a rider would be
// pushed into the world. Moving down or sideways, a rider that would be
// pushed into the world stays behind.
bool pushplatform(dynent *p, const vec3 &displacement);
