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
#include "engine/render/gltexcaps.h"
#include "engine/texture/glupload.h"
#include "engine/texture/image.h"
#include "engine/texture/texture.h"
#include "engine/render/glfuncs.h"
#include "engine/shader/postfx.h"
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
    detecttexturecaps();
    loadvbofuncs();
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
    // the camera's vectors and the point it looks at, which new entities use
    setcameravectors();
    runpostfx();
}

// ---- texture capabilities ---------------------------------------------------------------------

bool hastexcompression = false;
bool hass3tc = false;
bool hasfxt1 = false;
bool hasnp2 = false;
bool hasanisotropy = false;
bool hasgenmipmap = false;
bool hascubemaps = false;
PFNGLCOMPRESSEDTEXIMAGE1DARBPROC glCompressedTexImage1DARB_ = nullptr;
PFNGLCOMPRESSEDTEXIMAGE2DARBPROC glCompressedTexImage2DARB_ = nullptr;
PFNGLGETCOMPRESSEDTEXIMAGEARBPROC glGetCompressedTexImageARB_ = nullptr;

void detecttexturecaps()
{
    const char *version = (const char *)glGetString(GL_VERSION);
    bool mesa = version && strstr(version, "Mesa");
    GLint value = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
    hwtexsize = value;
    hascubemaps = hasglextension("GL_ARB_texture_cube_map");
    hwcubetexsize = 0;
    if(hascubemaps)
    {
        value = 0;
        glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE_ARB, &value);
        hwcubetexsize = value;
    }
    hasnp2 = hasglextension("GL_ARB_texture_non_power_of_two");
    if(!hasnp2 && usenp2)
        consoleprinttype(CON_WARN, "WARNING: Non-power-of-two textures not supported!");
    hastexcompression = hasglextension("GL_ARB_texture_compression");
    hass3tc = hasfxt1 = false;
    usetexcompress = 0;
    glCompressedTexImage1DARB_ = nullptr;
    glCompressedTexImage2DARB_ = nullptr;
    glGetCompressedTexImageARB_ = nullptr;
    if(hastexcompression)
    {
        glCompressedTexImage1DARB_ = (PFNGLCOMPRESSEDTEXIMAGE1DARBPROC)SDL_GL_GetProcAddress("glCompressedTexImage1DARB");
        glCompressedTexImage2DARB_ = (PFNGLCOMPRESSEDTEXIMAGE2DARBPROC)SDL_GL_GetProcAddress("glCompressedTexImage2DARB");
        glGetCompressedTexImageARB_ = (PFNGLGETCOMPRESSEDTEXIMAGEARBPROC)SDL_GL_GetProcAddress("glGetCompressedTexImageARB");
        hass3tc = hasglextension("GL_EXT_texture_compression_s3tc") ||
                  (hasglextension("GL_EXT_texture_compression_dxt1") && hasglextension("GL_ANGLE_texture_compression_dxt3") &&
                   hasglextension("GL_ANGLE_texture_compression_dxt5"));
        // Mesa decodes S3TC but compresses it poorly, so it gets the generic formats
        if(hass3tc && !mesa)
            usetexcompress = 2;
        hasfxt1 = hasglextension("GL_3DFX_texture_compression_FXT1");
        if(hasfxt1 && mesa && usetexcompress < 1)
            usetexcompress = 1;
    }
    hasanisotropy = hasglextension("GL_EXT_texture_filter_anisotropic");
    hwmaxaniso = 0;
    if(hasanisotropy)
    {
        value = 0;
        glGetIntegerv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &value);
        hwmaxaniso = value;
    }
    hasgenmipmap = hasglextension("GL_SGIS_generate_mipmap");
    texturecaps.s3tc = hass3tc;
    texturecaps.texenvcombine = hasglextension("GL_ARB_texture_env_combine") || hasglextension("GL_EXT_texture_env_combine");
    texcompresshint();
}
