// Moving a body through the world one sub-step at a time: floors, stairs, slopes and walls.
#pragma once

#include "base/geom.h"
#include "engine/physics/physics.h"

// A physics step moves a body in equal sub-steps; trymove makes one of them
// and settles how the body then stands (motionstate, floornormal, airtime)
// and how its velocities bend along walls and floors. Every probe moves the
// body, tests with collidebody (other bodies included) and puts it back, so
// bottommargin is 0 and, after a blocked sub-step that did not climb,
// origin is where it was whenever these return. Main thread only.

// A floor normal z of at least slopelimit is walkable; below walllimit it
// is a wall when deciding whether to slide.
const float slopelimit = 0.5f;
const float walllimit = 0.2f;
// The highest step a body climbs, and how far down a step may go.
const float stepheight = 4.1f;

// Moves the body by the sub-step move. True when it was taken (moved
// freely or climbed a step); false when blocked, the body then where it
// was. Sliding and new floors re-aim move in place; the caller goes on with
// the changed move.
bool trymove(dynent *d, vec3 &move);
// Lifts the body up a step of at most maxstep in front of it; floor is the
// floor normal it takes. False, the body where it was, when there is no
// room or nothing to step onto.
bool climbstep(dynent *d, vec3 &move, const vec3 &obstacle, float maxstep, const vec3 &floor);
// Whether a moving body without a floor under it may walk down a step or a
// slope instead of falling; with init it stays where it is and only takes
// the step-down state and floor, otherwise it is moved down the descent.
bool maystepdown(dynent *d, vec3 &move, bool init);
