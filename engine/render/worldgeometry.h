// The world's render geometry as built from the octree: rebuilding it, and the face normals it groups by.
#pragma once

#include <cstdint>

// Discards every vertex array of the world (clearing the cells' pointers to
// them) so that the geometry is built again from the octree; shows the
// progress caption "clearing vertex arrays...". full also asks for the
// environment maps, texture preloads and particle emitters to be redone.
// Never fails. Main thread only.
void rebuildgeometry(bool full);
// Reduces an integer direction in place to its canonical form, so that
// coplanar faces get equal normals: when the smallest non-zero component
// divides the others all are divided by it, then common factors of 2 go.
// The zero vector stays zero.
void canonicalintnormal(int32_t *normal);
