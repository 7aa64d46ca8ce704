// The GL capabilities of the texture units and the post-processing chain, read at GL set-up.
#include "engine/shader/fxcaps.h"

#include <SDL.h>

#include "engine/render/render.h"

// Records which optional GL features can be used and holds their entry points. A flag that guards
// entry points ends up true only if the extension is listed and its functions were all found.
bool hasfbo = false;
bool hasmultitexture = false;
bool hastexenvcombine = false;
PFNGLACTIVETEXTUREARBPROC glActiveTextureARB_ = nullptr;
PFNGLGENFRAMEBUFFERSEXTPROC glGenFramebuffersEXT_ = nullptr;
PFNGLBINDFRAMEBUFFEREXTPROC glBindFramebufferEXT_ = nullptr;
PFNGLFRAMEBUFFERTEXTURE2DEXTPROC glFramebufferTexture2DEXT_ = nullptr;
PFNGLDELETEFRAMEBUFFERSEXTPROC glDeleteFramebuffersEXT_ = nullptr;

template<class F>
static bool fetch(F &pointer, const char *name)
{
    pointer = (F)SDL_GL_GetProcAddress(name);
    return pointer != nullptr;
}

// Needs a current GL context. Can run again for a new one, since each flag and pointer is set
// afresh.
void detectfxcaps()
{
    hasmultitexture = hasglextension("GL_ARB_multitexture") && fetch(glActiveTextureARB_, "glActiveTextureARB");
    // Without the extension fetch is skipped, so a pointer from an earlier context would survive
    // here.
    if(!hasmultitexture)
        glActiveTextureARB_ = nullptr;
    hastexenvcombine = hasglextension("GL_EXT_texture_env_combine") || hasglextension("GL_ARB_texture_env_combine");
    hasfbo = hasglextension("GL_EXT_framebuffer_object");
    if(hasfbo)
    {
        bool ok = fetch(glGenFramebuffersEXT_, "glGenFramebuffersEXT");
        ok = fetch(glBindFramebufferEXT_, "glBindFramebufferEXT") && ok;
        ok = fetch(glFramebufferTexture2DEXT_, "glFramebufferTexture2DEXT") && ok;
        ok = fetch(glDeleteFramebuffersEXT_, "glDeleteFramebuffersEXT") && ok;
        hasfbo = ok;
    }
    // All or nothing: if one of the four is missing, the three found are cleared too.
    if(!hasfbo)
    {
        glGenFramebuffersEXT_ = nullptr;
        glBindFramebufferEXT_ = nullptr;
        glFramebufferTexture2DEXT_ = nullptr;
        glDeleteFramebuffersEXT_ = nullptr;
    }
}
