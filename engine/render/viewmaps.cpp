// What the frame composition keeps across geometry rebuilds and GL resets: the world's GL objects, occlusion-query owners, skipped render targets and the view maps.
#include "engine/render/render.h"

#include <GL/gl.h>

#include "engine/texture/envmaps.h"
#include "engine/world/world.h"

void releaseworldgl()
{
    // the vertex buffers belong to the context about to go
    freeallvertexarrays(octreeroot);
}

void resetqueryowners()
{
    // no occlusion query is issued yet, so none has an owner
}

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
