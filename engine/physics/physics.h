// Physics services used by the world model and the editor: moving bodies, clip-hull point tests, turning boxes, body overlap and placing bodies and entities.
#pragma once

#include "engine/world/world.h"

struct liveentity;

// A moving body: the player, the camera, monsters and projectiles. Only the
// fields the world model and the editor touch exist yet. Its box reaches
// `radius` around the position in x and y, and from `eyelevel` below it to
// `headroom` above it in z. Main thread only.
struct dynent
{
    float o[3] = {0, 0, 0};            // position in world units: the eye point
    float interpoffset[3] = {0, 0, 0}; // where it is drawn minus stepposition
    float stepposition[3] = {0, 0, 0}; // position at the end of the last physics step
    float yaw = 0;                     // degrees; 0 looks along +y
    float pitch = 0;                   // degrees, positive up
    float roll = 0;                    // degrees
    float radius = 4.1f;
    float eyelevel = 14;
    float headroom = 1;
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

// ---- bodies -------------------------------------------------------------------------

// After a body was moved directly: it is drawn where it is, not between
// steps.
void resetinterp(dynent *d);
// The direction of a body looking at yaw and pitch (degrees) moving by the
// move and strafe factors; yaw 0 looks along +y, yaw 90 along -x. Not
// normalised when both factors are set.
void yawpitchdir(float yaw, float pitch, int move, int strafe, float *dir);

// What a body's box overlaps where it stands: the world's geometry and, with
// withbodies, the other moving bodies of the game. Touching is not
// overlapping. Outside the world nothing blocks.
enum
{
    OVERLAP_NONE = 0,
    OVERLAP_WORLD = 1,
    OVERLAP_BODY = 2
};
int bodyoverlap(const dynent *d, bool withbodies);

// ---- placing --------------------------------------------------------------------------

// Raises the body by its eye level (the position given is its feet) and
// looks for a free spot there, then at up to 99 jittered spots spreading
// wider. With failwhenoccupied it gives up at once, silently, at a spot
// where another body is the only obstacle. On failure the body is left at
// the raised start and, unless it gave up that way, "can't find entity
// spawn spot! (%.1f, %.1f, %.1f)" is printed. False on failure.
bool findspawnspot(dynent *d, bool failwhenoccupied);
// Drops a point straight down until a body of that radius standing height
// below it rests on the world: the point ends within one unit above that.
// A point above the world starts just below its top. False, the point
// unchanged, when it lies outside the world or nothing lies below it.
bool settletofloor(float *pos, float radius, float height);
// settletofloor for an entity's position, at the height its type rests at:
// 0 for mapmodels and particles, the game's entitydropheight for the game's
// kinds, 4 for the others. The entity is not relinked.
bool settleentity(liveentity *e);
