// GL set-up: the default GL state, the render path and the release before a GL reset.
#include <SDL.h>
#include <GL/gl.h>

#include <cmath>

#include "engine/core/glcaps.h"
#include "engine/core/startup.h"
#include "engine/physics/physics.h"
#include "engine/render/caustics.h"
#include "engine/render/glare.h"
#include "engine/render/hudoverlays.h"
#include "engine/render/occlusion.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/render/shadowmap.h"
#include "engine/render/vertexarray.h"
#include "engine/render/visibility.h"
#include "engine/render/worldpasses.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/shader/shader.h"
#include "engine/shader/texunits.h"
#include "engine/texture/glupload.h"
#include "engine/texture/image.h"
#include "engine/texture/texture.h"
#include "engine/world/world.h"

static void shaderschanged();
static void shaderprecisionchanged();

// read by the render-path choice; the shaders themselves come later
INTVARF(shaders, -1, -1, 1, shaderschanged);
INTVARF(shaderprecision, 0, 0, 2, shaderprecisionchanged);
INTVARF(forceglsl, -1, -1, 1, shaderschanged);

static void shaderschanged()
{
    deferchange("shaders", 2, 1);
}

static void shaderprecisionchanged()
{
    deferchange("shader quality", 2, 1);
}

int32_t stencilbitsavailable = 0;
bool offscreenview = false;

// ---- render path ------------------------------------------------------------------------

static const char *const renderpathnames[4] = {"fixed-function", "assembly shader", "GLSL shader", "assembly/GLSL shader"};

// Chooses renderpath from `shaders`, `forceglsl` and the capabilities,
// printing the warning of a fixed-function fallback.
static void chooserenderpath()
{
    const bool programs = glcaps.hasvertexprogram && glcaps.hasfragmentprogram;
    const bool usable = glcaps.hasmultitexture && (programs || hasglsl);
    const char *const noshaders = "WARNING: No shader support! Using fixed-function fallback. (no fancy visuals for you)";
    renderpath = 0;
    if(shaders == 0 || (shaders < 0 && avoidshaders))
    {
        if(!usable)
            consoleprinttype(CON_WARN, "%s", noshaders);
        else if(shaders < 0)
            consoleprinttype(CON_WARN, "WARNING: Disabling shaders for extra performance. (use \"/shaders 1\" to enable shaders if desired)");
        return;
    }
    if(!usable)
        consoleprinttype(CON_WARN, "%s", noshaders);
    else if(!hasglsl)
        renderpath = 1;
    else if(forceglsl > 0 || (forceglsl < 0 && preferglsl))
        renderpath = 2;
    else if(programs)
        renderpath = 3;
    else if(forceglsl < 0)
        renderpath = 2;
    // forceglsl 0 without assembly programs stays on fixed function, silently
}

void initglstate(int w, int h, int, int, int)
{
    glViewport(0, 0, w, h);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1);
    glDepthFunc(GL_LESS);
    glDisable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    glDisable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    const GLfloat nofog[4] = {0, 0, 0, 0};
    glFogfv(GL_FOG_COLOR, nofog);
    glEnable(GL_LINE_SMOOTH);
    glFrontFace(GL_CW);
    glCullFace(GL_BACK);
    glDisable(GL_CULL_FACE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);

    chooserenderpath();
    makefallbackshaders();
    // the fallback shaders' set-up has counted the texture units; the fixed
    // path cannot lay caustics over a world pass with fewer than four
    if(!renderpath && maxtmus <= 3)
        caustics = 0;
    consoleprinttype(CON_INIT, "Rendering using the OpenGL %s path.", renderpathnames[renderpath & 3]);
    texturecaps.fixedfunction = renderpath == 0;
    texturecaps.nomasks = nomasks != 0;
    texcompresshint();
}

void (*viewglreleased)() = nullptr;

void releaseviewgl()
{
    // counttexunits sets them again for the new context
    nowater = nolights = nomasks = 0;
    releasemotionblur();
    releaseminimap();
    freeglare();
    freeshadowmap();
    if(viewglreleased)
        viewglreleased();
}
