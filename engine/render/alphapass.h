// The alpha geometry pass: the faces of the alpha material blended over the finished scene, back sides first.
#pragma once

#include "base/dynarray.h"

struct vertexarray;

// The arrays with alpha triangles that the last pass collected, in list
// order; emptied at the start of every pass, storage kept. Main thread only,
// with the GL context current.
extern dynarray<vertexarray *> alphavalist;

// Draws the alpha geometry of the view's arrays (the reflected list while
// reflecting); fogged is the view's refraction fog, false for the main view,
// environment maps and the minimap. Leaves culling on the back faces, depth
// writes on and blending off.
void drawalphageometry(bool fogged);
