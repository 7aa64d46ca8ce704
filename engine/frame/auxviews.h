// Auxiliary scene views the frame composes: the water reflections and refractions, the glare scene and environment-map faces.
#pragma once

#include "engine/render/auxviewstate.h"

// What the views share, the model preview and the shadow-map casters are
// the renderer's (auxviewstate.h, where the views' contract is written).
// Main thread only, with the GL context current.

// The bright parts of the scene, into the bound glare target; the glare's
// scene pass (glarescenepass, glare.h).
void drawglarescene();
// The reflection (refract false) or refraction of the water plane at height
// z, fogged with fogdist and colour (three bytes); z below 0: no plane. The
// water's view pass (waterviewpass, waterreflect.h).
void drawwaterplaneview(float z, bool refract, int fogdist, const unsigned char *colour);
// Draws the world from point into the current viewport (render size
// square, not used) as the cube side of that index sees it, for the
// environment maps (envmaprender.cpp).
void drawenvmapface(int rendersize, const float *point, float yaw, float pitch, int side);
