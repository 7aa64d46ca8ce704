// Sky faces of the visible vertex arrays and the list of arrays a water reflection sees.
#pragma once

#include <cstdint>

#include "base/dynarray.h"

struct vertexarray;

// The world's sky faces are kept per vertex array as sky indices: the world-
// border sky (borderskyindexcount) followed by the explicit sky-textured
// faces (skyindexcount) in the array's sky buffer. drawskyfaces walks the
// visible list (or, while reflecting, the arrays above the water plane),
// draws their sky indices with whatever colour and texture state the sky
// drawing set, and totals them; the totals describe the last walk until the
// next. reflectedva (worldpasses.h) heads the list of arrays one water
// reflection sees, nearest first, rebuilt for every reflection view. Both
// reflection walks write the class of an array of class 3 or more into the
// arrays below it. Main thread only, with the GL context current.

// Bits 0..5: the face directions of the sky totalled by the last walk.
extern uint32_t skyfacemask;
// The lowest sky clip height totalled, 0 when the camera sees the sky
// below it, 2147483647 when nothing was totalled.
extern int32_t skyclipheight;
extern int32_t skyindextotal, explicitskytotal;
// The array whose sky was drawn last in the current walk; null at its start.
extern vertexarray *lastskyva;

// Draws and totals the sky of the view's arrays; with explicitonly only the
// explicit sky faces are drawn (all are totalled). True when anything was
// totalled; false at once, without touching the client state, when the
// visible list is empty.
bool drawskyfaces(bool explicitonly);
// One array's sky indices (or only its explicit part), binding its buffers
// when they differ from the last array's.
void drawskyindices(vertexarray *va, bool explicitonly);
// The reflection's sky walk over arrays and their children.
void drawreflectedsky(const dynarray<vertexarray *> &arrays, int inheritclass);
// Adds the arrays (and their children) a water reflection at reflectz sees
// to the reflected list, nearest first, later ones before equal distances.
void collectreflectedvas(const dynarray<vertexarray *> &arrays, int inheritclass);
