// Plain 2D quads in immediate mode, textured or flat.
#include "engine/render/plainquads.h"

#include <GL/gl.h>

#include "engine/render/worldpasses.h"

// Each helper sends one quad with its corners running round from (x, y), and leaves all other GL
// state to the caller.
void drawtexquad(float x, float y, float w, float h, bool turned)
{
    // corners top-left, top-right, bottom-right, bottom-left
    static const float straight[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    // Each corner takes the coordinates the next corner has in straight.
    static const float quarter[8] = {1, 0, 1, 1, 0, 1, 0, 0};
    const float *t = turned ? quarter : straight;
    const float px[4] = {x, x + w, x + w, x}, py[4] = {y, y, y + h, y + h};
    glBegin(GL_QUADS);
    for(int i = 0; i < 4; i++)
    {
        glTexCoord2f(t[2 * i], t[2 * i + 1]);
        glVertex2f(px[i], py[i]);
    }
    glEnd();
    immediatevertcount += 4;
}

// No texture coordinates are sent, so texturing must be off for a plain colour.
void drawflatquad(float x, float y, float w, float h)
{
    glBegin(GL_QUADS);
    glVertex2f(x, y);
    glVertex2f(x + w, y);
    glVertex2f(x + w, y + h);
    glVertex2f(x, y + h);
    glEnd();
    immediatevertcount += 4;
}
