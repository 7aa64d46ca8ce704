// The view frustum and the list of the vertex arrays the view can see, sorted roughly front to back.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "base/geom.h"

struct vertexarray;

// The frustum is five planes (left, right, bottom, top, near) taken from
// view.mvpmatrix (projection.h), each with its unit normal pointing into the
// visible side, plus the fog distance: plane-5 distances beyond it count as
// fogged. Spheres and cubes get a class: 0 wholly inside and nearer than the
// fog, 1 crossing a plane or the fog distance, 2 wholly beyond the fog, 3
// wholly outside a plane. A vertex array keeps its class from frame to
// frame (its frustumclass), plus 4 when the PVS hides it.
//
// findvisiblevas rebuilds the visible list each frame: the tree of
// toplevelvas is walked, whole subtrees outside the frustum or hidden by the
// PVS are pruned, and the visible arrays are sorted into 64 distance
// buckets, then joined. The list and buckets stay valid until the next
// findvisiblevas; rebuilding the vertex arrays invalidates them. The water
// views save the frustum, compute their own and restore it. Main thread
// only.

enum
{
    VFC_INSIDE = 0,
    VFC_CROSSING = 1,
    VFC_FOGGED = 2,
    VFC_OUTSIDE = 3,
    // added to a class 0..2 hidden by the PVS
    VFC_PVSHIDDEN = 4
};

enum
{
    VISIBLEBUCKETS = 64
};

struct frustumplane
{
    float n[3];
    float d;
};

struct viewfrustum
{
    frustumplane planes[5];
    // the sums of each plane's positive and of its negative normal components
    float pos[5], neg[5];
    float fogdist;
    frustumplane saved[5];
};

extern viewfrustum frustum;
// The head of the visible list, linked through each array's next.
extern vertexarray *visibleva;
// The PVS test of the walk: pvsboxoccluded (render.h) unless a test or a
// benchmark points it elsewhere.
extern bool (*vapvstest)(const int32_t *origin, const int32_t *size);

// ---- classes ----

// True when the sphere lies wholly outside a plane or wholly beyond the fog.
bool sphereculled(float radius, const vec3 &centre);
int spherevisibility(float radius, const vec3 &centre);
// The class of the cube [origin, origin + size] on every axis.
int cubevisibility(const int32_t *origin, int size);

// ---- the frustum ----

// The planes for the screen rectangle lo..hi (normalised device
// coordinates, x and y only), mirrored in the plane z = reflectz when
// reflectz >= 0; then the fog distance and the offsets.
void computeviewfrustum(float reflectz, const vec3 &lo, const vec3 &hi);
void calcfrustumoffsets();
// Keep the five planes; put them back (with their offsets).
void savefrustum();
void restorefrustum();

// ---- the visible list ----

// Distance from the point to the array's combined box, 0 inside.
float vaboxdistance(const vertexarray *va, const vec3 &point);
// Sets the array's distance from the camera and sorts it into its bucket.
void addvisibleva(vertexarray *va);
// Joins the buckets into the visible list; the address of its last link.
vertexarray **linkvisiblevas();
// Empties the list and buckets: an array is freed. An edit made while a
// frame is drawn (the texture browser applies a click in its menu) frees
// arrays the rest of that frame would draw; the next findvisiblevas lists
// what is there again.
void dropvisiblevas();
// Classifies sibling arrays and, below the visible ones, their children,
// filling the buckets.
void classifyvas(const dynarray<vertexarray *> &list, bool parentoutside);
// This frame's visible list; without cull every array is listed (in reverse
// order of the list of all arrays) and every later test passes.
void findvisiblevas(bool cull);
