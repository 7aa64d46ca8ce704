// Glare: the glare target, its settings, the glare scene and its release and debug calls.
#pragma once

#include <cstdint>

#include "engine/render/rendertarget.h"

// glarebuffer is the one square target the glare scene is drawn into once a
// frame on the shader paths (makeglare) and added over the finished frame
// (blendglare). Its GL objects live from the first makeglare with glare on
// until freeglare (GL reset, `glaresize`) or a size change. Main thread only.

struct glaretarget : offscreentarget
{
    ~glaretarget() override {}
    // draws the glare scene (glarescenepass) and answers true
    bool rendercontent() override;
};

// The scene drawing of the glare target: drawglarescene (set by
// engine/frame/auxviews.cpp); null draws nothing.
extern void (*glarescenepass)();

extern glaretarget glarebuffer;
extern int32_t glaresize, blurglare, blurglaresigma, debugglare;
extern float glarescale;
// True while the glare scene is drawn.
extern bool glareview;

// Renders the glare texture (glare on, shaders in use); adds it over the screen.
void makeglare();
void blendglare();

// ---- release and debug ----

// Releases the glare target's GL objects.
void freeglare();
// The glare texture in the HUD's corner, while glare is on and it exists.
void showglaredebug();
