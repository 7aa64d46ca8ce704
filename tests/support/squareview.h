// The view the model tests draw in, set up in the fixed-function GL state.
#pragma once

#include <GL/gl.h>

// The square -1..1 seen straight on, depth -10..10, with unit 0 texturing
// on as the renderer keeps it for the fixed-function path.
inline void squareview()
{
    glEnable(GL_TEXTURE_2D);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}
