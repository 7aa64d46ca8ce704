// GL set-up: the default GL state, the render path and the release before a GL reset, and the least of the frame composition with the world view.
#include <SDL.h>
#include <GL/gl.h>

#include <cmath>

#include "engine/physics/physics.h"
#include "engine/render/glcaps.h"
#include "engine/render/hud.h"
#include "engine/render/occlusion.h"
#include "engine/render/projection.h"
#include "engine/render/vertexarray.h"
#include "engine/render/visibility.h"
#include "engine/render/worldpasses.h"
#include "engine/world/world.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/shell/shell.h"
#include "engine/texture/glupload.h"
#include "engine/texture/image.h"
#include "engine/texture/texture.h"
#include "engine/shader/postfx.h"
#include "engine/shader/shader.h"
#include "engine/shader/texunits.h"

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
    // the fallback shaders' set-up has counted the texture units
    consoleprinttype(CON_INIT, "Rendering using the OpenGL %s path.", renderpathnames[renderpath & 3]);
    texturecaps.fixedfunction = renderpath == 0;
    texturecaps.nomasks = nomasks != 0;
    texcompresshint();
}

void releaseviewgl()
{
    // counttexunits sets them again for the new context
    nowater = nolights = nomasks = 0;
    releasemotionblur();
}

void composemenuframe(int w, int h)
{
    glViewport(0, 0, w, h);
    resetdrawcounters();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    showloadingbackground(nullptr, nullptr, nullptr, nullptr, 1, true);
    drawhud(w, h);
}

static const float RAD = 0.017453292f;

// The least of the world view: the camera's projection, the visible arrays
// and the opaque world in linear fog.
static void drawworldview(int w, int h)
{
    if(!camerabody || !worldvertexarrays.count)
        return;
    view.curaspect = h > 0 ? float(w) / float(h) : 1.0f;
    view.fovy = 2 * atanf(tanf(curfov / 2 * RAD) / view.curaspect) / RAD;
    view.farplane = mapsize * 2;
    setperspective(view.fovy, view.curaspect, view.farplane, false, false, false, 1);
    setviewtransform();
    readmatrices();
    setenvmatrix();
    findvisiblevas(true);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, float((fog + 64) / 8));
    glFogf(GL_FOG_END, float(fog));
    const GLfloat fogrgba[4] = {fogcolor[0] / 255.0f, fogcolor[1] / 255.0f, fogcolor[2] / 255.0f, 1};
    glFogfv(GL_FOG_COLOR, fogrgba);
    glEnable(GL_FOG);
    glEnable(GL_DEPTH_TEST);
    drawworldgeometry(0, false);
    drawmapmodels();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_FOG);
}

void composeframe(int w, int h)
{
    glViewport(0, 0, w, h);
    glClearColor(fogcolor[0] / 255.0f, fogcolor[1] / 255.0f, fogcolor[2] / 255.0f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    resetdrawcounters();
    // the camera's vectors and the point it looks at, which new entities use
    setcameravectors();
    drawworldview(w, h);
    runpostfx();
    drawhud(w, h);
}
