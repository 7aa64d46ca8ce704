// Drawing the world's depth for the soft-particle depth texture.
#pragma once

#include "base/geom.h"

// Draws the visible world geometry reaching into the box (bbmin..bbmax)
// with the "depthfxworld" shader: each colour channel i holds the view
// depth scaled by 1 / scale, less ranges[i] / scale (count ranges, none for
// 0); with count -3 the "depthfxsplitworld" shader splits one depth over
// three channels weighted 256^i. Counts outside -4..4 are held to them.
// Main thread only, inside the target's viewport.
void drawworlddepthfx(const vec3 &bbmin, const vec3 &bbmax, float scale, const float *ranges, int count);
