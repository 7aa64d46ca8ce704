// T-joint detection: the lines that face edges lie on, and the points where one face's corner splits another face's edge.
#pragma once

#include <cstdint>

struct cube;

// Every polygon edge of every exposed face is put on the 3D line it lies
// on (lines are shared world-wide through a canonical direction and the
// line's point at parameter 0); then each line is swept in order and a
// t-joint record (geometrycollection.h) is stored with the cell whose edge
// holds another edge's open end strictly inside. Lines and edges exist only
// during one detection. Main thread only.

// Puts the polygon edge from point `from` to point `to` (absolute eighths)
// of face edge id (orientation * 16 + k) of cell on its line; an edge of no
// length is ignored.
void addfaceedge(cube *cell, int edgeid, const int32_t *from, const int32_t *to);
// Puts the edges of one non-empty leaf on their lines.
void collectfaceedges(cube *cell, int x, int y, int z, int size);
// Makes the t-joints of every line.
void sweepedgelines();
// Forgets all lines and edges.
void discardedgelines();

// The records of a collecttjoints stay right while the polygons it took the
// edges from stay. calclight collects for its smooth normals after the
// remip; its lighting writes the faces' vertex runs with the corners the
// detection took, in the same order, and keeps the merged polygons' ones;
// so its geometry rebuild puts those records' runs back on their cells
// (freeallvertexarrays cleared them) instead of collecting anew.

// Counts the collections, so that a caller can tell whether one ran.
extern uint32_t tjointcollections;
// Set by a caller that knows no face has changed since the last collection:
// rebuildgeometry then restores its runs rather than collecting.
extern bool reusetjoints;
// Puts the last collection's runs back on their cells.
void restoretjoints();
