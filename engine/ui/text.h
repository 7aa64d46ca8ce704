// Fonts and text: defining fonts by script, measuring and drawing text in the current font, and the GUI skin box.
#pragma once

#include <cstdint>

#include "base/dynarray.h"

struct textureentry;

// One character's image on the font texture and how it moves the pen, in
// font units.
struct fontglyph
{
    int16_t x, y, w, h, offsetx, offsety, advance;
};

// A font as "data/font.cfg" defines it (`font`, `fontchar`, `fontskip`,
// `fontoffset`, `fontscale`); records live for the program's life. Until a
// font is selected every character is one cell of defaultw x defaulth.
struct fontinfo
{
    const char *name;
    int defaultw;
    int defaulth;
    textureentry *tex = nullptr;
    dynarray<fontglyph> glyphs;
    int firstchar = 33;
    int scale = 0; // line height; defaulth when 0
};

extern fontinfo *curfont;

// Makes the named font current; false (and no change) when there is none.
bool selectfont(const char *name);
// The current font's line height.
int fontheight();
// Turns a screen size into the virtual text resolution (at least 640 x 480,
// aspect kept).
void textresolution(int &w, int &h);
// Reloads every font texture after a GL reset; fatal "failed to reload font
// texture" when one cannot be loaded.
void reloadfonttextures();

// Size of a text wrapped at maxwidth pixels (maxwidth <= 0: no wrapping).
// Colour codes take no room.
void measuretextbox(const char *text, float &width, float &height, int maxwidth);
// Width of the widest line, unwrapped.
float measuretext(const char *text);
// Draws a text with colour codes at (x, y), a cursor before character
// `cursor` unless it is -1, wrapped at maxwidth. Leaves blending on and the
// font texture bound.
void painttext(const char *text, int x, int y, int r, int g, int b, int a, int cursor, int maxwidth);
// Draws the GUI skin as a box; the background of the full console.
void drawskinbox(int x1, int y1, int x2, int y2);
