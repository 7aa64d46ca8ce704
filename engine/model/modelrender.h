// Drawing a model's part tree: the model matrix stack, part pitch, the shader's light and camera in part space, links and tag attachments.
#pragma once

#include <cstdint>

#include "engine/model/animmodel.h"

// The matrix stack holds the model's placement at the root; every pitch
// and every link pushes one entry, and the top entry is multiplied onto
// the GL modelview (which holds the camera) for each part. A part that
// would need more than the 64 entries is not drawn, nor anything below
// it. The stack is back at the root whenever renderpart returns. Main
// thread only.
enum
{
    MODELMATRIXSTACK = 64
};

struct modelmatrixstack
{
    matrix4x4 matrices[MODELMATRIXSTACK];
    int32_t top;
};

extern modelmatrixstack modelmatrices;

// Draws part and the parts linked below it; list receives the frames of
// the part's animation parts (with animreuse it holds them already).
void renderpart(modelpart *part, int anim, int basetime, int basetime2, float pitch, const vec3 &axis, const vec3 &forward, dynent *d,
                partanimframes *list);
// Draws the model's part tree with its attachments linked in for this draw.
void renderwithattachments(animatedmodel *m, int anim, int basetime, int basetime2, float pitch, const vec3 &axis, const vec3 &forward,
                           dynent *d, tagattachment *a);
// The camera position the "camera" parameter is made from; the renderer's
// camera body by default.
extern vec3 (*modelcamerapos)();
