// The GL entry points of the shader paths, fetched through SDL at GL set-up.
#include "engine/render/glfuncs.h"

#include <SDL.h>

#include "engine/render/render.h"
#include "engine/render/rendersettings.h"

// Calling through one of these while it is null would crash, so callers first need a true answer
// from loadarbprogramfuncs or hasarbprogramfuncs.
PFNGLGENPROGRAMSARBPROC glGenProgramsARB_ = nullptr;
PFNGLBINDPROGRAMARBPROC glBindProgramARB_ = nullptr;
PFNGLPROGRAMSTRINGARBPROC glProgramStringARB_ = nullptr;
PFNGLGETPROGRAMIVARBPROC glGetProgramivARB_ = nullptr;
PFNGLDELETEPROGRAMSARBPROC glDeleteProgramsARB_ = nullptr;
PFNGLPROGRAMENVPARAMETER4FVARBPROC glProgramEnvParameter4fvARB_ = nullptr;

// These are the core GL 2.0 names. The set has its own drop function and flag, so it can be
// missing while the assembly set is loaded, and the other way round.
PFNGLCREATESHADERPROC glCreateShader_ = nullptr;
PFNGLSHADERSOURCEPROC glShaderSource_ = nullptr;
PFNGLCOMPILESHADERPROC glCompileShader_ = nullptr;
PFNGLGETSHADERIVPROC glGetShaderiv_ = nullptr;
PFNGLGETSHADERINFOLOGPROC glGetShaderInfoLog_ = nullptr;
PFNGLDELETESHADERPROC glDeleteShader_ = nullptr;
PFNGLCREATEPROGRAMPROC glCreateProgram_ = nullptr;
PFNGLATTACHSHADERPROC glAttachShader_ = nullptr;
PFNGLBINDATTRIBLOCATIONPROC glBindAttribLocation_ = nullptr;
PFNGLLINKPROGRAMPROC glLinkProgram_ = nullptr;
PFNGLGETPROGRAMIVPROC glGetProgramiv_ = nullptr;
PFNGLGETPROGRAMINFOLOGPROC glGetProgramInfoLog_ = nullptr;
PFNGLDELETEPROGRAMPROC glDeleteProgram_ = nullptr;
PFNGLUSEPROGRAMPROC glUseProgram_ = nullptr;
PFNGLGETUNIFORMLOCATIONPROC glGetUniformLocation_ = nullptr;
PFNGLUNIFORM1IPROC glUniform1i_ = nullptr;
PFNGLUNIFORM1FVPROC glUniform1fv_ = nullptr;
PFNGLUNIFORM2FVPROC glUniform2fv_ = nullptr;
PFNGLUNIFORM3FVPROC glUniform3fv_ = nullptr;
PFNGLUNIFORM4FVPROC glUniform4fv_ = nullptr;
PFNGLGETACTIVEUNIFORMPROC glGetActiveUniform_ = nullptr;

PFNGLGENBUFFERSARBPROC glGenBuffersARB_ = nullptr;
PFNGLBINDBUFFERARBPROC glBindBufferARB_ = nullptr;
PFNGLBUFFERDATAARBPROC glBufferDataARB_ = nullptr;
PFNGLDELETEBUFFERSARBPROC glDeleteBuffersARB_ = nullptr;
PFNGLGETBUFFERSUBDATAARBPROC glGetBufferSubDataARB_ = nullptr;
bool hasvbo = false;

// Each is true only while every pointer of its set is filled, because the drop functions clear
// pointers and flag together.
static bool arbloaded = false, glslloaded = false;

// Fetches one entry point into its pointer; clears ok when it is missing.
template<class F>
static void fetch(F &pointer, const char *name, bool &ok)
{
    // SDL returns an untyped address, which is cast to the type deduced from the pointer. ok is
    // only ever cleared, so one variable passed through a whole run of fetches ends false if any
    // of them failed.
    pointer = (F)SDL_GL_GetProcAddress(name);
    if(!pointer)
        ok = false;
}

// Used both before a fetch and after a failed one. A pointer added to the set needs a line here as
// well as in the loader, or a stale address could survive.
static void droparbprogramfuncs()
{
    glGenProgramsARB_ = nullptr;
    glBindProgramARB_ = nullptr;
    glProgramStringARB_ = nullptr;
    glGetProgramivARB_ = nullptr;
    glDeleteProgramsARB_ = nullptr;
    glProgramEnvParameter4fvARB_ = nullptr;
    arbloaded = false;
}

static void dropglslfuncs()
{
    glCreateShader_ = nullptr;
    glShaderSource_ = nullptr;
    glCompileShader_ = nullptr;
    glGetShaderiv_ = nullptr;
    glGetShaderInfoLog_ = nullptr;
    glDeleteShader_ = nullptr;
    glCreateProgram_ = nullptr;
    glAttachShader_ = nullptr;
    glBindAttribLocation_ = nullptr;
    glLinkProgram_ = nullptr;
    glGetProgramiv_ = nullptr;
    glGetProgramInfoLog_ = nullptr;
    glDeleteProgram_ = nullptr;
    glUseProgram_ = nullptr;
    glGetUniformLocation_ = nullptr;
    glUniform1i_ = nullptr;
    glUniform1fv_ = nullptr;
    glUniform2fv_ = nullptr;
    glUniform3fv_ = nullptr;
    glUniform4fv_ = nullptr;
    glGetActiveUniform_ = nullptr;
    glslloaded = false;
}

bool loadarbprogramfuncs()
{
    // Dropping first means that the early return below leaves nulls, not addresses from an earlier
    // context.
    droparbprogramfuncs();
    // Both extensions are required because the one set of functions serves vertex and fragment
    // programs alike.
    if(!hasglextension("GL_ARB_vertex_program") || !hasglextension("GL_ARB_fragment_program"))
        return false;
    bool ok = true;
    fetch(glGenProgramsARB_, "glGenProgramsARB", ok);
    fetch(glBindProgramARB_, "glBindProgramARB", ok);
    fetch(glProgramStringARB_, "glProgramStringARB", ok);
    fetch(glGetProgramivARB_, "glGetProgramivARB", ok);
    fetch(glDeleteProgramsARB_, "glDeleteProgramsARB", ok);
    fetch(glProgramEnvParameter4fvARB_, "glProgramEnvParameter4fvARB", ok);
    // All or nothing: a single missing name discards the entry points that were found, so no
    // caller meets a half-filled set.
    if(!ok)
        droparbprogramfuncs();
    arbloaded = ok;
    return ok;
}

bool loadglslfuncs()
{
    dropglslfuncs();
    // glversion has to be set for the current context before this call. A value of 150 stops here
    // with all pointers null, while 210 goes on. No extension is checked, as these functions
    // belong to the core from 2.0 on.
    if(glversion < 200)
        return false;
    bool ok = true;
    fetch(glCreateShader_, "glCreateShader", ok);
    fetch(glShaderSource_, "glShaderSource", ok);
    fetch(glCompileShader_, "glCompileShader", ok);
    fetch(glGetShaderiv_, "glGetShaderiv", ok);
    fetch(glGetShaderInfoLog_, "glGetShaderInfoLog", ok);
    fetch(glDeleteShader_, "glDeleteShader", ok);
    fetch(glCreateProgram_, "glCreateProgram", ok);
    fetch(glAttachShader_, "glAttachShader", ok);
    fetch(glBindAttribLocation_, "glBindAttribLocation", ok);
    fetch(glLinkProgram_, "glLinkProgram", ok);
    fetch(glGetProgramiv_, "glGetProgramiv", ok);
    fetch(glGetProgramInfoLog_, "glGetProgramInfoLog", ok);
    fetch(glDeleteProgram_, "glDeleteProgram", ok);
    fetch(glUseProgram_, "glUseProgram", ok);
    fetch(glGetUniformLocation_, "glGetUniformLocation", ok);
    fetch(glUniform1i_, "glUniform1i", ok);
    fetch(glUniform1fv_, "glUniform1fv", ok);
    fetch(glUniform2fv_, "glUniform2fv", ok);
    fetch(glUniform3fv_, "glUniform3fv", ok);
    fetch(glUniform4fv_, "glUniform4fv", ok);
    fetch(glGetActiveUniform_, "glGetActiveUniform", ok);
    if(!ok)
        dropglslfuncs();
    // When ok is false, the drop has already cleared the flag and this keeps it so.
    glslloaded = ok;
    return ok;
}

// ---- buffer objects ----

static void dropvbofuncs()
{
    glGenBuffersARB_ = nullptr;
    glBindBufferARB_ = nullptr;
    glBufferDataARB_ = nullptr;
    glDeleteBuffersARB_ = nullptr;
    glGetBufferSubDataARB_ = nullptr;
    // hasvbo doubles as the loaded flag of this set, so it falls together with the pointers.
    hasvbo = false;
}

// Follows the same steps as the other loaders: drop, check, fetch all, and drop again if one is
// missing.
bool loadvbofuncs()
{
    dropvbofuncs();
    if(!hasglextension("GL_ARB_vertex_buffer_object"))
        return false;
    bool ok = true;
    fetch(glGenBuffersARB_, "glGenBuffersARB", ok);
    fetch(glBindBufferARB_, "glBindBufferARB", ok);
    fetch(glBufferDataARB_, "glBufferDataARB", ok);
    fetch(glDeleteBuffersARB_, "glDeleteBuffersARB", ok);
    fetch(glGetBufferSubDataARB_, "glGetBufferSubDataARB", ok);
    if(!ok)
        dropvbofuncs();
    hasvbo = ok;
    return ok;
}

bool hasarbprogramfuncs()
{
    // Reports the outcome of the last load without asking GL, so after a context change it is out
    // of date until the loader has run again.
    return arbloaded;
}

bool hasglslfuncs()
{
    // False until loadglslfuncs has succeeded, and false again as soon as a new load begins.
    return glslloaded;
}
