// Drawing the console: the normal console with its mini console, and the full console.
#pragma once

#include "base/dynarray.h"

// Layout produces plain data (which line goes where); the drawing at the edge
// paints it, so the layout is testable without a window.
struct conlineplace
{
    int line; // index into consolelines
    int x, y;
    int width;
};

// Places the lines a console box shows: from scroll position `scroll`, lines
// younger than `fade` seconds (0: no fading) whose type passes `filter`,
// fitted into width x height, drawn downwards from y or upwards from y.
// Returns the y reached plus the x offset, as drawconlines does.
int layoutconlines(dynarray<conlineplace> &out, int scroll, int fade, int width, int height, int x, int filter, int y, int dir);
// Lays out and paints; returns the y reached plus the x offset.
int drawconlines(int scroll, int fade, int width, int height, int x, int filter, int y, int dir);
// Draws the console for a w x h screen; `abovehud` is the y above the HUD.
// Returns the height used at the top of the screen.
int drawconsole(int w, int h, int abovehud);
