// The frame composition: the game and main-menu frames, the liquid the camera is in and the projections of the weapon.
#pragma once

#include <cstdint>

#include "engine/render/framestate.h"

// The environment maps and minimap wait for the window to be shown again.
extern bool maptexturesdue;

// ---- the frame ----

// The main-menu frame (background once, then the GUI), without a swap.
void composemenuframe(int w, int h);
// One game frame, without a swap.
void composeframe(int w, int h);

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
