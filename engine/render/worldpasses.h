// World passes: the opaque world of one view with its occlusion queries, blend geometry and fogged arrays, the per-array drawing the other passes reuse, and the release of the world's GL objects.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
// the caustic units and preparation, which the water and the unit set-ups call
#include "engine/render/caustics.h"

struct cube;
struct vertexarray;
struct worldrenderstate;
struct occlusionquery;

// drawworldgeometry draws the opaque world once per view over the visible
// list of visibility.h (or, while `reflecting`, the reflected list). Only
// the main view uses occlusion queries: it switches the query pools and
// zeroes the frame's world counters; the water, glare, environment-map and
// minimap views neither take nor read queries. Each vertex array keeps its
// occlusion state and query across frames (0 visible; 1 hidden this frame
// but not the last, or hidden by the visibility sets; 2 hidden again by its
// query, or below a parent at 2; 3 its parent is at 2 or more). Every pass
// builds its own worldrenderstate and restores the GL state it changed.
// Main thread only, with the GL context current.

// ---- view flags: set by the auxiliary views while they draw, clear outside them ----
// True only while a water reflection view is drawn; the player's own body
// is drawn then.
extern bool reflecting;
// 0 outside refraction views, -1 while one is drawn with the camera at or
// above the water (and during the glare scene), 1 with it below: only
// geometry reaching above the water plane (-1) or below it (+1) is drawn.
extern int32_t refracting;
// While set, colour writes switched back on leave alpha writes off.
extern bool alphamasking;
// The refraction is fogged by depth, with this distance and colour.
extern bool refractfog;
extern int32_t waterfogdist;
extern uint8_t waterfogcolour[3];
extern bool waterfading;
// An environment-map face, model preview or minimap is rendered.
extern bool auxview;
// Arrays beyond the fog (or under the water fog), drawn as flat fog colour.
extern dynarray<vertexarray *> foggedvalist;
// The head of the reflected list of a water reflection, linked through
// reflectednext; empty outside reflections.
extern vertexarray *reflectedva;
// Vertices drawn with glBegin/glEnd, for the statistics.
extern int32_t immediatevertcount;

// ---- the passes ----
// The whole opaque pass of a view; causticspass (0..1) is the share of the
// view under water that gets caustics, fogged the view's refraction fog.
void drawworldgeometry(float causticspass, bool fogged);
// For the water views: the reflected list first while reflecting.
void drawwaterviewworld(bool caustics, bool fogged);
// One array for a pass kind (batches.h); queued kinds flush at once with
// `batchgeom` 0.
void drawvapass(worldrenderstate &state, vertexarray *va, int kind, bool fogged);
// As drawvapass, wrapping kinds 0, 1, 2 and 9 in the array's query when
// usequery is set.
void drawvaqueried(worldrenderstate &state, vertexarray *va, int kind, bool fogged, bool usequery);
// One pass kind over the visible (or reflected) arrays, then the flush.
void drawvisiblepass(worldrenderstate &state, int kind, bool fogged);
// An array's opaque (or, while alphaing, alpha) triangles into depth only.
void drawvadepth(worldrenderstate &state, vertexarray *va);
// Issues the query over the array's geometry box, or with bounds over its
// whole box grown by 1.
void drawvaquerybox(worldrenderstate &state, occlusionquery *q, vertexarray *va, bool bounds);
// Draws the arrays of foggedvalist as flat fog colour and empties it.
void fillfoggedvas(worldrenderstate &state, bool withqueries);
// Whether every cell of the eight at cubeorigin (child edge cubesize) that
// the box overlaps hides it, descending into cells that do not.
bool boxhiddenbyvas(const int32_t *origin, const int32_t *size, const cube *cubes, const int32_t *cubeorigin, int cubesize);
// Whether the array counts as fogged for the pass (drawn as fog instead).
bool vafogged(const vertexarray *va, bool fogged);

// ---- textures and release ----
// The grey one-texel lightmap drawn where a lightmap entry has no texture.
uint32_t brightlightmaptexture();
// The GL reset's release: every vertex array with its buffers, every query
// of both pools, and the world passes' own textures.
void releaseworldgl();
