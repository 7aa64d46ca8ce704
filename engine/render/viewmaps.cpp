// What the frame composition keeps across geometry rebuilds: skipped render targets and the view maps.
#include "engine/render/render.h"

#include <GL/gl.h>

#include "engine/texture/envmaps.h"

void skiprendertargetsonce()
{
    // no render-target pass runs yet
}

void regenerateviewmaps()
{
    // the minimap is not made yet
    makeenvmaps();
}

void drawenvmapface(int rendersize, const float *, float yaw, float pitch, int side)
{
    glViewport(0, 0, rendersize, rendersize);
    glClearColor((20.0f + 40.0f * float(side)) / 255.0f, yaw / 360.0f, (pitch + 90.0f) / 180.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}
