// The least of the sky drawing that the frame and the water views call: the sky as the clear colour.
#include <GL/gl.h>

#include "engine/water/water.h"

bool skyfirst()
{
    // with no skybox to draw, the sky is the clear colour laid down first
    return true;
}

void drawsky(int, bool first)
{
    // the depth was cleared just before: only the colour is filled
    if(first)
        glClear(GL_COLOR_BUFFER_BIT);
}
