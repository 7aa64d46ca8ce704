// Bouncing bodies: grenades, gibs and debris flying under gravity and bouncing off the world.
#pragma once

#include "engine/physics/physics.h"

// A bouncer is a dynent of type bodybouncer that the game owns. It flies
// under gravity (straight into velocity; fallvelocity is unused), is slowed
// in plain water and lava, and bounces off the world keeping the elasticity
// share of its speed into the surface. Its motionstate becomes motionbounce
// with its first step that moves it; before that a body stuck in the world
// is reported as collided. Bouncers are not in the body hash and take no
// part in the movement step. Main thread only.

// One step of secs seconds. liquidfriction in seconds: a step in liquid
// keeps max(1 - secs / liquidfriction, 0) of the velocity; gravity
// multiplies the 200 units/s^2 of the world. True when the body is
// collided: stuck in the world before it first moved, or blocked by a body
// (then it stays where it moved to, overlapping that body).
bool bouncebody(dynent *d, float secs, float elasticity, float liquidfriction, float gravity);
// The movement part of bouncebody, without the test for starting stuck.
bool bouncestep(dynent *d, float secs, float elasticity, float liquidfriction, float gravity);
// Runs this frame's planned steps and draws the body between its last two
// step positions; true when any step reported a collision.
bool movebouncer(dynent *d, float elasticity, float liquidfriction, float gravity);
