// Fonts and text: defining fonts by script, measuring text, mapping between positions and characters, and drawing it.
#pragma once

#include <cstdint>

#include "base/dynarray.h"

struct textureentry;

// A font is a set of glyphs on one or more texture pages, defined by script
// ("data/font.cfg": `font`, `fontalias`, `fonttex`, `fontchar`, `fontskip`,
// `fontoffset`, `fontscale`). Records live in the font table for the
// program's life and never move; defining a font again rebuilds it in
// place, so `curfont` and the saved fonts stay valid. Pages belong to the
// texture table. Until start-up selects "default", `curfont` is a built-in
// font of equal cells that draws the fallback texture, so text can be
// measured before any font exists. Main thread only.
//
// Text coordinates are text pixels, y downwards. Every operation lays text
// out by one rule: tabs go to the next multiple of T = 4 * (S / 2), a space
// moves by the scaled default width, a newline starts a line S lower, a form
// feed and the character after it are a colour code and take no room, and
// with a maximum width words (at most 17 characters) that do not fit move to
// the next line. S is the line height (`scale`) of `curfont`.

// One character's image on its page and how it moves the pen, in font units.
struct fontglyph
{
    int16_t x, y;             // top-left texel of the image on its page
    int16_t w, h;             // image size in texels and font units
    int16_t offsetx, offsety; // where the image sits from the pen and the line top
    int16_t advance;          // how far the pen moves
    int16_t tex;              // index into the font's pages
};

struct fontinfo
{
    char *name = nullptr;             // owned; the table key
    dynarray<textureentry *> textures; // pages; page 0 is bound first
    dynarray<fontglyph> glyphs;       // glyph i draws character firstchar + i
    int32_t firstchar = 33;
    int32_t defaultw = 0; // also the width of a space
    int32_t defaulth = 0;
    int32_t scale = 0; // line height in text pixels
};

inline const char *chainedtablekey(const fontinfo &f)
{
    return f.name;
}

// The font every operation below uses; never null.
extern fontinfo *curfont;

// ---- fonts ---------------------------------------------------------------------------------

// Makes the named font current; false (and no change) when there is none.
bool selectfont(const char *name);
// Pushes curfont on the saved-font stack.
void savefont();
// Pops the saved-font stack into curfont; false when it is empty.
bool restorefont();
// The current font's line height S.
int fontheight();
// Turns a screen size into the virtual text resolution (at least 640 x 480,
// aspect kept).
void textresolution(int &w, int &h);
// After a GL reset: gives every font page its GL texture again. A page that
// cannot be restored draws the fallback texture from then on, with an error
// line; it does not end the program.
void reloadfonttextures();

// ---- measuring and positions -----------------------------------------------------------------

// Width of the widest line, unwrapped.
float measuretext(const char *text);
// Width of the widest line as laid out wrapping at maxwidth (-1 none), and
// height = top of the last line + S; an empty text gives 0 x S. Allocates
// nothing.
void measuretextbox(const char *text, float &width, float &height, int maxwidth);
// The index of the character at a text-pixel position: the first character
// of the line at y whose right edge reaches x, a line's newline right of its
// end, the text's length past the end.
int textindexat(const char *text, float x, float y, int maxwidth);
// The pen position where character `index` is laid out (for the first
// character of a wrapped word, the end of the line it leaves); the final pen
// position for an index at or past the end; (0, 0) for an index on a colour
// code.
void textcaretpos(const char *text, int index, float &x, float &y, int maxwidth);

// ---- drawing -------------------------------------------------------------------------------

// Draws a text with its top-left corner at (left, top), in (r, g, b) with
// colour codes applied, or with -alpha and codes ignored when alpha is
// negative; a blinking caret before character `cursor` unless it is -1;
// wrapped at maxwidth unless it is -1. Leaves blending on with the usual
// function and the client arrays disabled; draws nothing before the GL
// context exists.
void painttext(const char *text, int left, int top, int r, int g, int b, int alpha, int cursor, int maxwidth);
// Formats (259 characters kept) and draws in white with colour codes.
void painttextf(const char *format, int left, int top, ...) __attribute__((format(printf, 1, 4)));
// When set, called with every text painttext and painttextf are asked to
// draw and where, also before the GL context exists (for tests).
extern void (*painttexttrace)(const char *text, int left, int top);

// The colour stack of the colour codes: 's' saves (ten entries at most),
// 'r' restores, '0'..'7' pick a colour, any other code the base colour.
// Draws what was collected before a change of colour. Exposed for tests.
struct colourstack
{
    char codes[10];
    int32_t pos;
};
void applycolourcode(char code, colourstack &stack, const uint8_t *base, int alpha);
// The RGB of a colour code as applycolourcode would set it.
void colourcodergb(char code, const uint8_t *base, uint8_t *rgb);

// The line height's blink: the caret shows while (realmillis / 250) is odd.
bool caretshown();
