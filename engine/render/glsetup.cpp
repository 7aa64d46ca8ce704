// GL set-up: the GL version and extensions, the default GL state and the render path, and the least of the frame composition.
#include <SDL.h>
#include <GL/gl.h>
#include <cstdio>
#include <cstring>

#include "base/fixedtext.h"
#include "base/memory.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/shell/shell.h"
#include "engine/texture/texture.h"
#include "engine/render/glfuncs.h"
#include "engine/shader/shader.h"
#include "engine/shader/shadercaps.h"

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

// The extension string of the context, kept from detectglcaps on.
static char *glextensions = nullptr;

void detectglcaps()
{
    const char *version = (const char *)glGetString(GL_VERSION);
    const char *exts = (const char *)glGetString(GL_EXTENSIONS);
    int major = 0, minor = 0;
    if(version)
        sscanf(version, "%d.%d", &major, &minor);
    glversion = major * 100 + minor * 10;
    memfree(glextensions);
    glextensions = dupstring(exts ? exts : "");
    if(dbgexts)
        consoleprinttype(CON_INIT, "GL extensions: %s", glextensions);
    GLint texsize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texsize);
    hwtexsize = texsize;
}

bool hasglextension(const char *name)
{
    if(!name || !name[0] || !glextensions)
        return false;
    size_t len = strlen(name);
    for(const char *at = strstr(glextensions, name); at; at = strstr(at + 1, name))
        if((at == glextensions || at[-1] == ' ') && (at[len] == ' ' || at[len] == 0))
            return true;
    return false;
}

// ---- render path and shader entry points --------------------------------------------

extern int32_t hasglsl, usetexrect;

// Fetches the shader entry points of this context and chooses the path:
// `shaders` 0 keeps fixed function; `forceglsl` 0 keeps assembly programs
// first (with GLSL beside them when it works), otherwise GLSL alone is
// preferred when it works.
static void chooserenderpath()
{
    shadercaps.cubemaps = glversion >= 130 || hasglextension("GL_ARB_texture_cube_map");
    shadercaps.texrect = hasglextension("GL_ARB_texture_rectangle") || hasglextension("GL_EXT_texture_rectangle") ||
                         hasglextension("GL_NV_texture_rectangle");
    usetexrect = shadercaps.texrect ? 1 : 0;
    bool arb = loadarbprogramfuncs();
    bool glsl = loadglslfuncs() && probeglsl();
    hasglsl = glsl ? 1 : 0;
    glslversion = 0;
    if(glsl)
    {
        const char *version = (const char *)glGetString(GL_SHADING_LANGUAGE_VERSION);
        int major = 0, minor = 0;
        if(version && sscanf(version, "%d.%d", &major, &minor) == 2)
            glslversion = major * 100 + minor;
    }
    if(!shaders || (!arb && !glsl))
        renderpath = 0;
    else if(!glsl)
        renderpath = 1;
    else if(arb && forceglsl == 0)
        renderpath = 3;
    else
        renderpath = 2;
}

static const char *renderpathname()
{
    switch(renderpath)
    {
    case 1:
        return "assembly shader";
    case 2:
        return "GLSL shader";
    case 3:
        return "assembly and GLSL shader";
    default:
        return "fixed-function";
    }
}

void initglstate(int w, int h, int, int, int)
{
    chooserenderpath();
    glViewport(0, 0, w, h);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1);
    glDepthFunc(GL_LESS);
    glDisable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glDisable(GL_CULL_FACE);
    consoleprint("Rendering using the OpenGL %s path.", renderpathname());
    makefallbackshaders();
}

void composemenuframe(int w, int h)
{
    glViewport(0, 0, w, h);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    showloadingbackground(nullptr, nullptr, nullptr, nullptr, 1, true);
}

void composeframe(int w, int h)
{
    // the world is not drawn yet: the view is the fog
    glViewport(0, 0, w, h);
    glClearColor(fogcolor[0] / 255.0f, fogcolor[1] / 255.0f, fogcolor[2] / 255.0f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}
