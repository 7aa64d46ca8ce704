// The game's HUD: the status icons and weapon strips, the spectator banner and the icon atlas the mode views share.
#pragma once

#include "base/dynarray.h"

struct gameplayer;

// The HUD is drawn on a canvas 1800 units high (y downwards) and
// w * 1800 / h units wide. Its icons come from a 4 x 4 atlas: cells 0..2
// armour by kind, 3 health, 4 + w weapon w (0..6), 11 quad damage, 12..15
// the mode views'. Main thread only.

#define HUDATLAS "packages/hud/items.png"

// One atlas cell drawn as a square of the canvas.
struct hudicon
{
    int cell;
    float x0, y0, x1, y1;
};

// Draws atlas cell `cell` from (x, y) to (x + size, y + size).
void drawitemicon(int cell, float x, float y, float size);
// The body whose figures the HUD shows: the local player, or while it
// spectates in first person the player it follows.
gameplayer *hudbody();
// The status icons of a body in canvas units, in drawing order: health,
// then unless dead armour, weapon, quad and the weapon strips.
void planstatusicons(const gameplayer *d, dynarray<hudicon> &out);
