// The fixed-function texture units: counting them and resetting their environments.
#include "engine/shader/texunits.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "engine/render/glcaps.h"
#include "engine/render/glfuncs.h"
#include "engine/render/render.h"
#include "engine/script/ident.h"

INTVARX(maxtmus, 0, 1, 0, 0, nullptr);
INTVARX(nowater, 0, 1, 0, 0, nullptr);
INTVARX(nolights, 0, 1, 0, 0, nullptr);
INTVARX(nomasks, 0, 1, 0, 0, nullptr);

void counttexunits()
{
    GLint units = 1;
    if(glcaps.hasmultitexture)
        glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
    maxtmus = units < 1 ? 1 : (units > 8 ? 8 : units);
    if(renderpath)
        return;
    for(int i = 0; i < maxtmus; i++)
    {
        if(glActiveTextureARB_)
            glActiveTextureARB_(GL_TEXTURE0_ARB + i);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
    if(glActiveTextureARB_)
        glActiveTextureARB_(GL_TEXTURE0_ARB);
    // one unit cannot hold both a texture and its lightmap
    if(maxtmus < 2)
        nowater = nolights = nomasks = 1;
}
