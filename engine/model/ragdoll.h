// Ragdolls: checking a skeleton's ragdoll definition, and the simulation of a dead body's ragdoll that the game steps each frame.
#pragma once

#include <cstdint>

#include "base/geom.h"
#include "engine/model/modelmath.h"

// A skeleton's `ragdollskeleton` (skelmodel.h) is built by the rd* commands
// while its model loads, checked here and prepared with the skeleton, then
// fixed; the skeleton owns it. A `ragdollstate` is one body's simulation of a
// definition: the skeletal draw of a dying body makes it (initragdoll, the
// pose, startragdoll) and stores it in the body's `ragdoll`, which owns it;
// the game steps it once per frame while the body lies dead and frees it
// when the body respawns, leaves or is reset. Positions are in world space.
//
// Every live state is listed here, so that clearing a model can first cut
// the states that point into its skeletons: such a state loses its
// definition and arrays, and the next stepragdoll frees it (freemodelragdolls
// frees those of the game's bodies at once). Main thread only.

struct dynent;
struct ragdollskeleton;
class model;
struct skeleton;

// ---- settings ---------------------------------------------------------------------------------

extern int32_t ragdolltimestepmin;      // ms: least time before a first step; scale of the friction powers
extern int32_t ragdolltimestepmax;      // ms: longest step
extern float ragdollrotfric;            // rotation kept per ragdolltimestepmin
extern float ragdollrotfricstop;        // below 2 pi x this x step seconds a relative turn stops at once
extern int32_t ragdollconstrain;        // constraint rounds per step
extern float ragdollbodyfric;           // friction when many vertices collide
extern float ragdollbodyfricscale;      // how fast collisions shift friction from air to body
extern float ragdollwaterfric;          // extra friction in water or lava
extern float ragdollgroundfric;         // friction of a vertex that collided in the last step
extern float ragdollairfric;            // friction in the air
extern float ragdollunstick;            // units per second stuck vertices are pulled free; 0 never
extern int32_t ragdollexpireoffset;     // ms from the first collision to freezing
extern int32_t ragdollwaterexpireoffset; // the same in water or lava
extern float ragdolleyesmooth;          // share of the body's offset from the eye kept per ragdolleyesmoothmillis
extern int32_t ragdolleyesmoothmillis;

// ---- states -----------------------------------------------------------------------------------

struct ragdollvert
{
    vec3 oldpos, pos;
    vec3 newpos;  // corrections of one pass, zero between passes
    float weight; // how many corrections newpos holds
    bool collided, stuck;
};

struct ragdollstate
{
    const ragdollskeleton *definition = nullptr; // not owned; null once its model was cleared
    int32_t created = 0;    // gamemillis at creation
    int32_t expiry = 0;     // frozen after this time; 0 unset
    int32_t collisions = 0; // vertex collisions of the last step
    int32_t floating = 0;   // steps in a row without a collision
    int32_t lastmove = 0;   // game time the simulation has reached
    int32_t unsticks = 0;   // vertices the last unstick pass moved
    vec3 offset = {0, 0, 0}; // body position minus eye, fixed at the start
    vec3 centre = {0, 0, 0};
    float radius = 0;
    float timestep = 0; // s, length of the last step
    float scale = 1;    // the model's scale: limits compare in model units
    uint32_t phaseid = 0; // seeds the water bobbing; initragdoll takes the state's address
    int32_t numverts = 0, numtris = 0, numrotfrictions = 0;
    ragdollvert *verts = nullptr;       // numverts, owned
    rotationmatrix *tris = nullptr;     // numtris current frames (rows u, b, n), owned
    rotationmatrix *rotfrictions = nullptr; // per triangle pair: the turn between them at the step's start, owned
    affinematrix *animjointmatrices = nullptr; // per joint with rdanimjoints, else null; owned
    affinematrix *reljointmatrices = nullptr;  // per relative joint, or null; owned
};

// Fills a new state for the definition: every position, accumulator and flag
// 0 but stuck, created = lastmove = gamemillis. Out of memory aborts.
void initragdoll(ragdollstate *r, const ragdollskeleton *definition, float scale);
// After the vertex positions were posed: old positions from the body's
// velocities over ragdolltimestepmin, frames, bounds and the body's offset
// from the eye.
void startragdoll(ragdollstate *r, dynent *d);
// Advances the body's ragdoll to gamemillis in steps and eases the body's
// position toward its eye; nothing without a ragdoll or in a frame of 0 ms.
// A state cut from its definition is freed instead.
void stepragdoll(dynent *d);
// One step of t seconds (nothing when frozen).
void moveragdoll(ragdollstate *r, dynent *d, float t);
// Frees the body's ragdoll and clears its pointer; nothing without one.
void freeragdoll(dynent *d);
// Frees a state's arrays and unlists it (not the record).
void cleanupragdoll(ragdollstate *r);
// The triangle frames from the current positions; a triangle without
// direction (coinciding or collinear corners) gets the identity.
void calcragdolltris(ragdollstate *r);
// Centre = average position, radius = farthest vertex; (0, 0, 0) and 0
// without vertices.
void calcragdollbounds(ragdollstate *r);

// World tests the ragdolls have made since the program started (for
// measurements).
extern uint64_t ragdollprobecount;

// ---- definitions ------------------------------------------------------------------------------

// Before a skeleton's preparation: true when its ragdoll definition (if any)
// only names vertices, triangles and bones it has and holds finite values.
// Otherwise prints why, frees the definition and clears the skeleton's
// pointer, and answers false; states of it must not exist yet.
bool checkragdollskeleton(skeleton *s);
// Frees every list of a definition, not the record.
void freeragdollskeleton(ragdollskeleton *r);
// Cuts every live state of the model's skeletons from its definition and
// frees the ragdolls of the game's bodies that held one; before the model
// is destroyed.
void freemodelragdolls(model *m);
