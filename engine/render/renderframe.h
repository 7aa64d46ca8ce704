// The frame composition's own state: the liquid the camera is in, the render-target and body flags, and the trace of the frame's steps.
#pragma once

#include <cstdint>

// composeframe (render.h) draws one game frame in a fixed order of passes;
// the flags below are its own. bodiesdrawn is set once the main view's
// bodies are drawn (and by the auxiliary views after theirs) and cleared at
// the end of the frame; while it is set, drawing bodies spawns no particles.
// allowrendertargets starts false and is cleared by skiprendertargetsonce:
// the next frame without framebuffer objects skips its render-target passes
// and sets it again. Main thread only.

extern bool bodiesdrawn;
extern bool allowrendertargets;
// The environment maps and minimap wait for the window to be shown again.
extern bool maptexturesdue;

// When set, the frame composition and the auxiliary views report each step
// they take, by the name of the call or state change (for tests).
extern void (*frametrace)(const char *step);

inline void noteframestep(const char *step)
{
    if(frametrace)
        frametrace(step);
}

// ---- the liquid around the camera ----

struct cameraliquid
{
    int fogmaterial = 0;   // volume and variant bits, 0 air
    int abovematerial = 0; // the whole material above the surface, 0 air
    float blend = 1;       // weight of fogmaterial's fog, 0..1
    float caustics = 0;    // share of caustics handed to the opaque pass
    bool overlay = false;  // the screen is tinted by the liquid
};

// Which liquid fogs the view from point p, and how it blends at the surface;
// probes upwards through the octree, always ending at the world's top.
cameraliquid decidecameraliquid(const float *p);
// GL fog and clear colour from the liquid decision.
void applycameraliquidfog(const cameraliquid &liquid);

// ---- projections of the first-person weapon ----

// The weapon's frustum: half height nearplane x tan(curavatarfov / 2), the
// view's aspect, near and far plane, into m (column-major), depth scaled by
// avatardepth when depthscale is set.
void weaponprojection(float *m, bool depthscale);
// The view's projection with the near plane replaced by the plane (a, b, c,
// d: points with a x + b y + c z + d >= 0 are kept), given in world space.
void obliqueprojection(float *out, const float *projection, const float *plane);

// ---- the HUD and the overlays over the finished scene (hud.cpp, hudoverlays.cpp) ----

// The HUD of the frame (w x h pixels).
void drawhud(int w, int h);
// The motion blur over the finished scene.
void drawmotionblur();
