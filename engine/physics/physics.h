// Physics services used by the world model: moving bodies, clip-hull point tests and turning boxes.
#pragma once

#include "engine/world/world.h"

// A moving body: the player, the camera, monsters and projectiles. Only the
// fields the world model touches exist yet. Main thread only.
struct dynent
{
    float o[3];  // position in world units
    float yaw;   // degrees
    float pitch; // degrees
    float roll;  // degrees
};

// Slack allowed outside a plane, in world units.
const float CLIPPLANE_EPSILON = 0.001f;

// True when the point lies in the hull's box (bounds included) and on the
// inner side of every plane in use, up to CLIPPLANE_EPSILON. Reads only the
// hull; safe from any thread.
bool pointinclipplanes(const cubehull &hull, const float *point);

// Turns a box centre about the z axis by yaw degrees (taken modulo 360) and
// widens the half extents so that the turned box stays axis-aligned; both
// are updated in place.
void rotateboxyaw(float *centre, float *radius, int yaw);
