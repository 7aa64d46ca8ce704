// Drawing the console: the normal console with its mini console, the full console, and the command line.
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
// Draws the prompt and the line with its cursor so that the text ends at y;
// returns the height used (0 while the line is closed).
int drawcommandline(int x, int y, int wrapwidth);
