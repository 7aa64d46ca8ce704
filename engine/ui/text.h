// Text measuring and drawing in the current font, and the GUI skin box.
#pragma once

// The current font's metrics. Until a font is loaded every character is one
// cell of defaultw x defaulth pixels.
struct fontinfo
{
    const char *name;
    int defaultw;
    int defaulth;
};

extern fontinfo *curfont;

// Size of a text wrapped at maxwidth pixels (maxwidth <= 0: no wrapping).
// Colour codes take no room.
void measuretextbox(const char *text, float &width, float &height, int maxwidth);
// Draws a text with colour codes at (x, y), a cursor before character
// `cursor` unless it is -1, wrapped at maxwidth.
void painttext(const char *text, int x, int y, int r, int g, int b, int a, int cursor, int maxwidth);
// Draws the GUI skin as a box; the background of the full console.
void drawskinbox(int x1, int y1, int x2, int y2);
