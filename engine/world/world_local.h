// Internals shared by the world model's own files (other folders include world.h).
#pragma once

#include "engine/world/world.h"

// ---- face geometry ----------------------------------------------------------

// The triangles a face's corners span (0..3, bit 0 triangle q0 q1 q2, bit 1
// q0 q2 q3) and, in t, their quadconvexity.
int presenttriangles(const int q[4][3], int &t);

// ---- clip hulls ---------------------------------------------------------------

// Hull corners as 0/1 positions, and each face's corners as hull indices in
// face corner order.
extern const uint8_t hullcornercoords[8][3];
extern const uint8_t hullfacecorners[6][4];
// The plane through three points, its normal pointing out of a
// counter-clockwise triangle; collinear points give the zero plane (offset 0),
// which every point satisfies.
void planefrompoints(const float *p1, const float *p2, const float *p3, float *plane);

// ---- splitting ----------------------------------------------------------------

// Doubled position on axis along of the point where the segment between
// doubled corners a and b crosses the middle plane of axis across; clears
// exact when the children cannot hold it without rounding.
int splitheight(const int *a, const int *b, int across, int along, bool &exact);
// The plane of one face of the old shape format through three corner points
// sharing one coordinate; flat places it on the cell's side. A degenerate
// face gives the zero plane.
void oldfaceplane(const cube *copy, const int *a, const int *b, const int *c, bool flat, float *plane);
