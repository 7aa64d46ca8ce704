// The bounding interval hierarchy over a model's triangles, and rays against map models through it.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "base/geom.h"

struct alphatexture;
struct liveentity;

// A model builds its tree once, in model space, from the triangles its
// meshes hand over in a bihtrilists (the lists stay the caller's); the model
// keeps the tree and frees it when it is destroyed (freebihtree).
//
// Every node holds two children and, for its axis, the highest integer
// coordinate of child 0's triangles (split[0], rounded up) and the lowest of
// child 1's (split[1], rounded down), so a ray skips a child whose interval
// it does not cross. A leaf is exactly one triangle. Node indices and
// triangle indices have 14 bits: a tree holds at most BIH_MAXTRIS triangles
// and every coordinate lies within -32768..32767; lists beyond that get no
// tree. Nodes are stored in pre-order (every node before its subtrees, each
// left subtree before the right one), the root first.
//
// Threads: building belongs to the main thread. The walk and the triangle
// test only read the tree and may run on several threads at once; while
// more than one lightmap worker is set up (activelightworkers) the ray tests
// neither build trees nor load models or alpha masks.

enum
{
    BIH_MAXTRIS = 1 << 14,
    BIH_INDEXMASK = 0x3FFF,
    BIH_LEAF0 = 0x4000, // in child[1]: child 0 is a triangle
    BIH_LEAF1 = 0x8000  // in child[1]: child 1 is a triangle
};

// ---- records --------------------------------------------------------------------

// One triangle: corner a and, as handed to the build, corners b and c in
// edge1 and edge2; the build replaces them by b - a and c - a. Texture
// coordinates of a, b and c; the texture whose alpha mask decides where the
// triangle is solid, or null for solid everywhere.
struct bihtri
{
    vec3 a;
    vec3 edge1;
    vec3 edge2;
    float tc[6];
    alphatexture *texture;
};

// What a model hands to the build: the triangles rays hit, then the ones
// that only cast shadows.
struct bihtrilists
{
    dynarray<bihtri> collide;
    dynarray<bihtri> shadowonly;
};

// child[0]: bits 0-13 child 0's index, bits 14-15 the axis (0 x, 1 y, 2 z).
// child[1]: bits 0-13 child 1's index, BIH_LEAF0 and BIH_LEAF1.
struct bihnode
{
    int16_t split[2];
    uint16_t child[2];
};
static_assert(sizeof(bihnode) == 8, "a tree node is four 16-bit fields");

struct bihtree
{
    int32_t numnodes;
    bihnode *nodes; // root at 0
    int32_t numtris;
    bihtri *tris;   // the colliding triangles in the order given, then the shadow-only ones
    const bihtri *firstshadowonly;
    vec3 bbmin, bbmax; // around every corner
    float radius;      // squared distance of the box corner farthest from the origin
};

// ---- building ---------------------------------------------------------------------

// Fills the tree from the two lists (copying the triangles). An empty pair
// of lists gives an empty tree, which no ray hits. False, with an empty
// tree, when the lists hold more than BIH_MAXTRIS triangles or a corner
// coordinate that is not finite or lies outside -32768..32767. Out of
// memory aborts.
bool buildbihtree(bihtree &tree, const bihtrilists &lists);
// A new tree built from the lists; null, after one warning naming the owner,
// when they do not fit (see buildbihtree).
bihtree *newbihtree(const bihtrilists &lists, const char *owner);
// Frees a tree from newbihtree with its arrays; null is ignored.
void freebihtree(bihtree *tree);
// Frees the triangles of a pair of lists.
void freebihtrilists(bihtrilists &lists);

// ---- rays ----------------------------------------------------------------------------

// Asks the model code for the tree of a mapmodel entity's model that a ray
// of that mode tests: null when the entity's slot is out of range, its model
// does not load, the model or the entity's flags keep such rays off (no
// shadow for rayshadow; no collision unless the ray picks entity boxes) or
// the model has no tree (built on the main thread only, never while more
// than one lightmap worker is set up). Set by the model code
// (engine/model/models.cpp) at start-up; unset, no mapmodel is hit.
extern const bihtree *(*mapmodelraytree)(const liveentity *e, int mode);
// Called right before rays run on several threads at once (activelightworkers
// above 1), when nothing may load or build from them: the models of the
// map's mapmodel entities load and build their trees then. Set by the model
// code (engine/model/models.cpp) at start-up; unset, nothing is loaded.
extern void (*threadedraysstarting)();

// A world ray (unit direction) against one mapmodel entity: its slot's model
// (loaded when needed), filtered by the ray mode (raymodels, rayentityboxes,
// rayshadow, rayalphatest), the ray moved into model space and turned by
// the entity's yaw. maxdist 0 or less means 1e16. True with the distance
// when a triangle is hit at 0..maxdist. An out-of-range slot, a model that
// cannot load, a model without a tree or an empty tree is no hit.
bool raymapmodel(const liveentity *e, const vec3 &origin, const vec3 &direction, float maxdist, int mode, float &distance);
// The walk from a node over the ray interval [tmin, tmax], in model space;
// returns at the first triangle that passes raybihtriangle, which need not
// be the nearest.
bool raycastbih(const bihtree &tree, const vec3 &origin, const vec3 &direction, const vec3 &inverse, float maxdist, float &distance, int mode, int node, float tmin, float tmax);
// One built triangle (corner and edges) against a ray: a hit at 0..maxdist
// that the mode lets count (shadow-only triangles only for rayshadow,
// alpha-masked texels passed only with all of rayentities, raymodels and
// rayalphatest) writes the distance.
bool raybihtriangle(const bihtri &tri, const vec3 &origin, const vec3 &direction, float maxdist, float &distance, int mode, const bihtri *firstshadowonly);
