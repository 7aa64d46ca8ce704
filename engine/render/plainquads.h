// Plain 2D quads in immediate mode, textured or flat, for the menus and the text editor.
#pragma once

// Both draw in the current projection and colour and count their four
// vertices in immediatevertcount. Main thread only, with the context current.

// A textured quad with texture coordinates (0,0) top-left to (1,1); turned
// maps the texture a quarter turn.
void drawtexquad(float x, float y, float w, float h, bool turned);
// An untextured filled quad.
void drawflatquad(float x, float y, float w, float h);
