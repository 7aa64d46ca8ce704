// The HUD's crosshair: drawing it from its image slots (crosshairslots.h), or the GUI cursor.
#pragma once

#include "engine/render/crosshairslots.h"

struct textureentry;

// The GUI cursor image ("data/guicursor.png") is loaded on first use. Main
// thread only.

// ---- drawing ------------------------------------------------------------------------------

// What drawcrosshair draws this frame, as plain data: a square of `size`
// with its top-left corner at (x, y), the texture, colour and blend.
struct crosshairplan
{
    textureentry *tex = nullptr;
    float x = 0, y = 0, size = 0;
    float colour[3] = {1, 1, 1};
    bool alphablend = true; // else additive
    bool cursor = false;    // the GUI cursor rather than a crosshair
};

// Chooses the crosshair (or, while a GUI takes the mouse, the GUI cursor)
// for a HUD of w x h; false when nothing is drawn (hidden HUD, main menu,
// no crosshair for the viewed player).
bool plancrosshair(int w, int h, crosshairplan &plan);
// Draws it in the HUD's orthographic projection (0, 0 top left). Leaves
// blending on with the function it chose and the texture bound.
void drawcrosshair(int w, int h);
