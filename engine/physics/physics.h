// Physics services: the moving body record, the hit state of collision tests, angles, the movement step, the collision driver and placing bodies and entities.
#pragma once

#include <cstdint>

#include "base/geom.h"
#include "engine/physics/animstate.h"
#include "engine/world/world.h"

struct liveentity;

// ---- moving bodies ------------------------------------------------------------------
//
// Every thing that moves under physics is a dynent: players, bots, monsters,
// movables, bouncing objects, the third-person camera and the probes the
// physics drops onto floors. The fields up to and including `obstructed` are
// the physics part; copying them copies a body's whole physical state. The
// game puts its own records behind the physics part. A body's box for the
// world reaches `radius` around `origin` in x and y, and from `eyelevel`
// below it to `headroom` above it in z. Owners in the game create and free
// bodies; the physics keeps pointers to them only in the body hash (one
// generation at a time) and in localplayer and camerabody. Main thread only.

// Contact state; values from motionslope up stand on the ground, values up
// to motionslide are in the air.
enum
{
    motionfloat = 0,  // flying without collision (editing, spectating)
    motionfall = 1,   // in the air
    motionslide = 2,  // on a surface too steep to stand on
    motionslope = 3,  // on a walkable slope
    motionfloor = 4,  // on a floor
    motionstepup = 5, // climbing a step
    motionstepdown = 6,
    motionbounce = 7 // a bouncing body that has started to move
};

enum
{
    bodyplayer = 0, // players and bots
    bodymonster = 1,
    bodymovable = 2,
    bodycamera = 3,  // the third-person camera copy and floor probes
    bodybouncer = 4  // bouncing objects and ragdoll probes
};

// Set by the game.
enum
{
    lifealive = 0,
    lifedead = 1,
    lifespawning = 2,
    lifelagged = 3,
    lifeediting = 4,
    lifespectator = 5
};

// The shape a body has against other bodies and models.
enum
{
    shapebox = 0,         // upright box of xextent, yextent, not turned
    shapeorientedbox = 1, // that box turned by yaw
    shapeellipse = 2      // upright cylinder
};

// Light reaching a body, for the lighting code; time -1 before its first
// update.
struct bodylight
{
    float colour[3] = {1, 1, 1};
    float direction[3] = {0, 0, 1};
    int32_t time = -1;
};


struct ragdollstate;
struct occlusionquery;

struct dynent
{
    float origin[3] = {0, 0, 0};       // the eye point
    float velocity[3] = {0, 0, 0};     // from movement input and jumps, units per second
    float fallvelocity[3] = {0, 0, 0}; // from gravity, also along slopes
    float interpoffset[3] = {0, 0, 0}; // position before the last step minus stepposition
    float stepposition[3] = {0, 0, 0}; // origin at the end of the last whole step
    float yaw = 0;                     // degrees; 0 looks along +y, positive turns towards -x
    float pitch = 0;                   // degrees, positive up
    float roll = 0;                    // degrees, strafing tilt
    float topspeed = 100;              // units per second at full input
    int32_t airtime = 0;               // ms in motionfall since the last ground contact
    float radius = 4.1f;
    float eyelevel = 14;
    float headroom = 1;
    float xextent = 4.1f;
    float yextent = 4.1f;
    float bottommargin = 0; // negative only while a step probe has lowered the body
    float floornormal[3] = {0, 0, 1};
    int32_t liquid = 0; // volume kind of the material around the body (4 water, 8 lava)
    bool jumprequest = false;
    // A jump key let go before a movement step saw its press: the request
    // stays for that step, so a tap within one frame still jumps.
    bool jumpseen = false;
    bool jumpreleased = false;
    int8_t forwardmove = 0; // 1 forward, -1 backward
    int8_t sidemove = 0;    // 1 left, -1 right
    uint8_t motionstate = motionfall;
    uint8_t lifestate = lifealive;
    uint8_t savedlifestate = lifealive; // kept while the body is in lifeediting
    uint8_t bodytype = bodyplayer;
    uint8_t collisionkind = shapeellipse;
    bool obstructed = false; // the last step slid along an obstacle
    bool leftkey = false;
    bool rightkey = false;
    bool forwardkey = false;
    bool backwardkey = false;
    bodylight light;
    animtransition animtransitions[3]; // the model code's blends of its parts
    int32_t lastrender = 0;            // gamemillis of its last model draw
    ragdollstate *ragdoll = nullptr;
    occlusionquery *query = nullptr;
    int32_t occlusionstate = 0;
};

// The local player's body and the body the view is placed from. Both start
// at one body of the physics until the game points them at its player; never
// null.
extern dynent *localplayer;
extern dynent *camerabody;

// Clears liquid, airtime, forwardmove, sidemove, both velocities, sets
// motionfall and a floor normal of (0, 0, 1).
void resetmotion(dynent *d);
// resetmotion, then clears the jump request, the four key flags and the
// switch times of the animation transitions; when a body spawns.
void resetbody(dynent *d);
// The name phystest prints for a motion state ("fall", "step up"...); "" for
// a value out of range.
const char *motionstatename(int state);

// Settings of the movement step.
extern int32_t maxroll;   // largest strafing roll, degrees; 0 turns it off
extern float straferoll;  // roll gained per strafing millisecond
extern float faderoll;    // roll kept per 5 ms when not strafing
extern int32_t floatspeed; // percent speed of the floating local player
extern int32_t physinterp; // draw bodies between physics steps

// ---- hit state -------------------------------------------------------------------------
//
// Filled by the collision tests: after a test that reported a block, hitwall
// is the outward normal of the blocking surface and hitbody the blocking
// body (null when it was no body); hitinside tells that something overlapped
// without offering a usable surface (such an overlap does not block; within
// one test it only ever becomes true). collidebody and every sub-step of
// sweepbody reset them; callers of the lower tests reset them first.
extern vec3 hitwall;
extern dynent *hitbody;
extern bool hitinside;
// Sets hitwall to (0, 0, 0), hitbody to null and hitinside to false.
void resethitstate();

// ---- angles ---------------------------------------------------------------------------

// The direction of a body looking at yaw and pitch (degrees) moving by the
// move and strafe factors; yaw 0 looks along +y, yaw 90 along -x, positive
// pitch up. Not normalised when both factors are set.
void yawpitchdir(float yaw, float pitch, int move, int strafe, float *dir);
// The yaw and pitch in degrees that look along the direction; the zero
// vector gives yaw 0 and pitch 0.
void dirtoyawpitch(const vec3 &dir, float &yaw, float &pitch);

// ---- the movement step -----------------------------------------------------------------
//
// Bodies move in physics steps of stepmillis (1..5) ms of game time. Once a
// frame, before any body moves, the game plans the frame's steps; every body
// it then moves with movebody takes the same stepcount steps, each applying
// gravity and the movement input and moving the body in collision-tested
// sub-steps. simulatedmillis is the game time the steps reach: a plan that
// takes steps leaves it at or less than one step ahead of gamemillis, and
// local bodies are drawn that share of the last step back from where it
// ended. The clock starts at 0 and moves only with gamemillis. Main thread
// only.

extern int32_t stepmillis;
extern int32_t stepcount;
extern int32_t simulatedmillis;

// Plans this frame's steps for a step length of scaledstep ms, the 5 ms of a
// step scaled by the game speed percentage (5 x speed / 100, truncated):
// above 4 it is 5, 0 or below it is 1. Enough steps to reach gamemillis;
// none when it did not advance. Starts a new body-hash generation.
void planphysicsstepsfor(int32_t scaledstep);
// The same at the game's present speed; the game's update runs it once a
// frame before it moves any body.
void planphysicssteps();
// Runs this frame's steps for the body with substeps collision sub-steps
// each (10 for bodies this client runs closely, 1 for the others). local:
// the body is drawn between its last two step positions (stepposition,
// interpoffset); otherwise origin is stepped directly.
void movebody(dynent *d, int substeps, bool local);
// One physics step of millis ms; always true.
bool stepbody(dynent *d, int substeps, bool local, int millis);
// The drawn origin: stepposition, moved back along interpoffset by the share
// of the last step that simulatedmillis is ahead of gamemillis (not with
// physinterp 0).
void interpolatebody(dynent *d);
// The velocity parts of a step: jumps, liquid entry and air time, the
// movement input's wanted velocity with friction, and gravity.
void acceleratebody(dynent *d, bool local, bool inliquid, bool floating, int millis);
void applygravity(dynent *d, bool inliquid, int millis);

// ---- collision driver ------------------------------------------------------------------
//
// A test takes a body where it stands (callers move it first and undo a
// blocked move themselves) and answers true when nothing blocks it; after a
// false answer the hit state names the contact. The world part walks every
// octree cell that the body's integer search box reaches and tests the map
// models linked into each cell it enters before that cell's children or
// geometry; the first block ends the walk. direction is the motion that
// brought the body here, (0, 0, 0) for none: it only steers which surface
// counts as the contact; cutoff k lets a surface count only when the motion
// runs into it by more than k of its length (0: any motion into it). A body
// whose search box cannot be built (non-finite or huge position or size)
// meets no world. Main thread only; tests do not nest.

// Resets the hit state, then the world and models and, when they are free
// and withbodies is set, the other bodies (collidebodies).
bool collidebody(dynent *d, const vec3 &direction, float cutoff, bool withbodies);
// The world walk for a search box the caller built: corner and size per axis
// covering [corner, corner + size). Does not reset the hit state.
bool collideworld(dynent *d, const vec3 &direction, const int *corner, float cutoff, const int *size);
// The walk over one block of eight cells of childsize at the parent origin.
bool collidecellblock(dynent *d, const vec3 &direction, const int *corner, float cutoff, const int *size, const cube *cells,
                      const int *origin, int childsize);
// Moves origin by direction x distance in equal sub-steps no longer than
// stepsize, testing world and models (not bodies) after each. True when the
// whole distance was covered; false when a sub-step collided, the body then
// back at the last free position. A distance of 0 or below, a stepsize of 0
// or below and a non-finite distance move nothing and answer true.
bool sweepbody(dynent *d, const vec3 &direction, float distance, float stepsize);

// ---- placing --------------------------------------------------------------------------

// Raises the body by its eye level (the position given is its feet) and
// looks for a spot free of the world and of other bodies there, then at up
// to 99 jittered spots spreading wider; avoidbodies tells what the caller
// places and does not change the search. On failure the body is left at the
// raised start and "can't find entity spawn spot! (%.1f, %.1f, %.1f)" is
// printed; a start far outside the world is not searched, and a coordinate
// that is not finite becomes the world's middle. Either way the body is
// drawn where it ends (interpoffset 0, stepposition at its origin). False on
// failure.
bool findspawnspot(dynent *d, bool avoidbodies);
// The player start the last spawn took; successive spawns cycle through the
// starts from here with a random stride of 1 to 10. -1 at first.
extern int32_t lastspawnpick;
// Places a body at a player start (forced, or the next carrying the tag; -1
// for any): the body is moved clear of the world and other bodies near the
// start, and a start with no free spot near it is passed over for the next;
// without a start of that tag the body goes over the world's centre. The
// body is always placed; false when no free spot was found there.
bool pickplayerspawn(dynent *d, int forced, int tag);
// Drops a point straight down until a body of that radius standing height
// below it rests on the world: the point ends within one unit above that.
// A point above the world starts just below its top. False, the point
// unchanged, when it lies outside the world or nothing lies below it.
bool settletofloor(float *pos, float radius, float height);
// settletofloor for an entity's position, at the height its type rests at:
// 0 for mapmodels and particles, the game's entitydropheight for the game's
// kinds, 4 for the others. The entity is not relinked. Also the world's
// settleimportedentity (engine/world/worldlife.h).
bool settleentity(liveentity *e);
// The floor normal of a body whose origin and motion state were set from
// outside (the network): a body on the ground takes the surface just below
// it, keeping its old normal when none is found unless that points down or
// sideways, which becomes (0, 0, 1); airtime becomes 0. A falling body is
// left alone. The origin is restored.
void refreshfloor(dynent *d);
