// Lighting services the world model relies on: the per-face surface records of cells.
#pragma once

#include "engine/world/world.h"

// The surface of a face with no lightmap of its own yet: lightmap id 2, no
// vertices, top layer.
const facesurface DEFAULTSURFACE = {{2, 0}, 0, 0x20};

// Gives the cell an extension when it has none and sets its six surfaces to
// DEFAULTSURFACE. Main thread only.
void defaultsurfaces(cube *cell);
// The vertex records a face's surface owns: the low 4 bits of its count
// byte, doubled when the bottom layer has vertices of its own (0x80).
int surfacevertexcount(const facesurface &surface);
// Installs one face's surface and its count vertex records, repacking the
// other faces' vertex runs and growing the extension as needed; sets the
// surface's first-vertex byte itself. Main thread only.
void putsurface(cube *cell, int orient, const facesurface &surface, const facevertex *verts, int count);
