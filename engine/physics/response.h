// Collision response: bending a body's velocities along walls and floors, re-aiming the rest of its move, landing, and leaving another body's box.
#pragma once

#include "base/geom.h"
#include "engine/physics/physics.h"

// The sub-step move calls these when a body touches a wall or a floor: they
// change the body's velocity and fallvelocity (whose sum is its total
// velocity) and the caller's move, the displacement still to be made in the
// current physics step. Main thread only.

// A floor normal of at least this z is flat floor.
const float floorlimit = 0.867f;

// Gives the move the direction of the new total velocity, keeping its length
// ratio to the old total velocity; left alone when the old speed is 1e-6 or
// less.
void rescalemove(dynent *d, const vec3 &oldvelocity, vec3 &move);
// Removes from both velocities their part along the wall's unit normal and
// re-aims the move. With flatten (or, when onfloor, for a wall facing up) the
// wall is taken upright, so sliding never pushes the body up or down.
void slidealongwall(dynent *d, vec3 &move, const vec3 &obstacle, bool onfloor, bool flatten);
// Makes the velocity follow the floor of that unit normal: a flat floor
// cancels the fall velocity; a move into the floor loses its part into it,
// a move along the floor the body stood on keeps its speed.
void followfloor(dynent *d, vec3 &move, const vec3 &floor);
// The landing sequence: followfloor, airtime 0, motionfloor or motionslope by
// the floor's slope (a step kept when collided during one), the floor normal.
void landbody(dynent *d, vec3 &move, const vec3 &floor, bool collided);
// When d's origin lies strictly inside the box around the obstacle's that
// both bodies' sizes and the margin make, moves d along direction to that
// box's side; nothing otherwise or for a zero direction.
void exitbodybox(dynent *d, const vec3 &direction, const dynent *obstacle, float space);
