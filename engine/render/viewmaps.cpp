// The view maps made again after a full geometry rebuild, and the minimap's texture as the renderer keeps it.
#include "engine/render/render.h"

#include <GL/gl.h>

void (*viewmapsdue)() = nullptr;

void regenerateviewmaps()
{
    if(viewmapsdue)
        viewmapsdue();
}

void releaseminimap()
{
    if(minimaptex)
    {
        GLuint id = minimaptex;
        glDeleteTextures(1, &id);
        minimaptex = 0;
    }
}

void bindminimaptexture()
{
    glBindTexture(GL_TEXTURE_2D, minimaptex);
}
