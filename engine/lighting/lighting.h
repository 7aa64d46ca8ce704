// Lighting services the world model relies on: the per-face surface records of cells.
#pragma once

#include "engine/world/world.h"

// The surface of a face with no lightmap of its own yet: lightmap id 2, no
// vertices, top layer.
const facesurface DEFAULTSURFACE = {{2, 0}, 0, 0x20};

// Gives the cell an extension when it has none and sets its six surfaces to
// DEFAULTSURFACE. Main thread only.
void defaultsurfaces(cube *cell);
