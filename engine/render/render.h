// What the renderer offers the world model: the view state, geometry rebuilds, bounding boxes and the visibility sets of map files.
#pragma once

#include <cstdint>

class bytestream;
struct dynent;
struct vertexarray;

// The point the view ray hit this frame. The view follows the bodies
// camerabody and localplayer of the physics: the camera's yaw orients new
// mapmodels and player starts; new entities are made at the player's
// position. Main thread only.
struct viewstate
{
    float worldpos[3];
};

extern viewstate view;

// ---- geometry ---------------------------------------------------------------

// Discards every vertex array of the world (clearing the cells' pointers to
// them) and builds them again from the octree, showing the progress caption
// "clearing vertex arrays..."; with full also the environment maps and
// texture preloads. Never fails. Main thread only.
void rebuildgeometry(bool full);
// Recomputes a vertex array's combined box from its children and mapmodel
// records; without force only when the box is marked stale (bbmin[0] -1).
void recomputevaboxes(vertexarray *va, bool force);
// Reduces an integer direction in place to its canonical form, so that
// coplanar faces get equal normals: when the smallest non-zero component
// divides the others all are divided by it, then common factors of 2 go.
// The zero vector stays zero.
void canonicalintnormal(int32_t *normal);

// ---- visibility sets stored in map files --------------------------------------

// Discards all visibility data.
void clearpvs();
// View cells holding visibility data; 0 when there is none.
int viewcellcount();
// The visibility block of a map file for the current data.
void writepvsdata(bytestream *stream);
// Reads the visibility block of numviewcells view cells from a map file.
void readpvsdata(bytestream *stream, int numviewcells);
