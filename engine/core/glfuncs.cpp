// The GL entry points of the shader paths and of the extensions, fetched through SDL at GL set-up.
#include "engine/core/glfuncs.h"

#include <SDL.h>

// Keeps the driver's entry points in global pointers that stay null until a loader fills them.
// Names are looked up through one replaceable reader, which asks SDL by default. The ARB program
// set and the GLSL set each have a loader, a drop function and a loaded flag, while the other
// groups are fetched through tables passed in by the caller. Every set is all or nothing: if one
// name is missing, the whole set goes back to null. Callers should therefore check the result of a
// load before calling through its pointers.
PFNGLGENPROGRAMSARBPROC glGenProgramsARB_ = nullptr;
PFNGLBINDPROGRAMARBPROC glBindProgramARB_ = nullptr;
PFNGLPROGRAMSTRINGARBPROC glProgramStringARB_ = nullptr;
PFNGLGETPROGRAMIVARBPROC glGetProgramivARB_ = nullptr;
PFNGLDELETEPROGRAMSARBPROC glDeleteProgramsARB_ = nullptr;
PFNGLPROGRAMENVPARAMETER4FVARBPROC glProgramEnvParameter4fvARB_ = nullptr;

// The GLSL set: these 21 pointers are filled by loadglslfuncs and cleared by dropglslfuncs, so a
// pointer added here must be added to both.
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

// Turns each entry of the lists below into a null pointer definition, with an underscore appended
// to the entry's name.
#define GLFUNC_DEFINE(type, name) type name##_ = nullptr;
GLFUNCS_MULTITEXTURE(GLFUNC_DEFINE)
GLFUNCS_BUFFERS(GLFUNC_DEFINE)
GLFUNCS_DRAWRANGE(GLFUNC_DEFINE)
GLFUNCS_MULTIDRAW(GLFUNC_DEFINE)
GLFUNCS_FRAMEBUFFER(GLFUNC_DEFINE)
GLFUNCS_FRAMEBUFFERBLIT(GLFUNC_DEFINE)
GLFUNCS_OCCLUSIONQUERY(GLFUNC_DEFINE)
GLFUNCS_QUERYCOUNTER(GLFUNC_DEFINE)
GLFUNCS_PROGRAMPARAMS(GLFUNC_DEFINE)
GLFUNCS_MAPBUFFERRANGE(GLFUNC_DEFINE)
GLFUNCS_UNIFORMBUFFER(GLFUNC_DEFINE)
GLFUNCS_BINDABLEUNIFORM(GLFUNC_DEFINE)
GLFUNCS_BLENDMINMAX(GLFUNC_DEFINE)
GLFUNCS_BLENDCOLOR(GLFUNC_DEFINE)
GLFUNCS_FOGCOORD(GLFUNC_DEFINE)
GLFUNCS_TEXCOMPRESSION(GLFUNC_DEFINE)
#undef GLFUNC_DEFINE

static void *readglproc(const char *name);

// Returns null when every entry was found, otherwise the name of the first missing one, which the
// caller can report. An empty table counts as found.
const char *fetchglfuncs(const glfuncentry *entries, int count)
{
    for(int i = 0; i < count; i++)
    {
        *entries[i].pointer = readglproc(entries[i].name);
        if(!*entries[i].pointer)
        {
            // Clears the whole table, including entries already fetched: if the third of five is
            // missing, the first two are dropped too and the last two are never looked up.
            dropglfuncs(entries, count);
            return entries[i].name;
        }
    }
    return nullptr;
}

void dropglfuncs(const glfuncentry *entries, int count)
{
    for(int i = 0; i < count; i++)
        *entries[i].pointer = nullptr;
}

// Each flag changes together with its set of pointers, so it is true only after a complete load.
static bool arbloaded = false, glslloaded = false;

// Fetches one entry point into its pointer; clears ok when it is missing.
static void *lookupglproc(const char *name)
{
    return SDL_GL_GetProcAddress(name);
}

// Replacing this pointer redirects every lookup in both the tables and the two fixed sets; setting
// it to null makes each entry point count as missing.
void *(*glprocreader)(const char *name) = lookupglproc;

static void *readglproc(const char *name)
{
    return glprocreader ? glprocreader(name) : nullptr;
}

// F is deduced from the pointer passed in, so the untyped address is cast to exactly that function
// type. ok is only ever cleared, so one flag can run through a series of fetches and stays false
// after the first miss.
template<class F>
static void fetch(F &pointer, const char *name, bool &ok)
{
    pointer = (F)readglproc(name);
    if(!pointer)
        ok = false;
}

// Also clears the flag, so hasarbprogramfuncs never reports a set whose pointers are gone.
void droparbprogramfuncs()
{
    glGenProgramsARB_ = nullptr;
    glBindProgramARB_ = nullptr;
    glProgramStringARB_ = nullptr;
    glGetProgramivARB_ = nullptr;
    glDeleteProgramsARB_ = nullptr;
    glProgramEnvParameter4fvARB_ = nullptr;
    arbloaded = false;
}

void dropglslfuncs()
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
    // Starting from an empty set means a reload cannot leave pointers from an earlier load behind.
    droparbprogramfuncs();
    bool ok = true;
    fetch(glGenProgramsARB_, "glGenProgramsARB", ok);
    fetch(glBindProgramARB_, "glBindProgramARB", ok);
    fetch(glProgramStringARB_, "glProgramStringARB", ok);
    fetch(glGetProgramivARB_, "glGetProgramivARB", ok);
    fetch(glDeleteProgramsARB_, "glDeleteProgramsARB", ok);
    fetch(glProgramEnvParameter4fvARB_, "glProgramEnvParameter4fvARB", ok);
    // With five of the six found, the set is still unusable, so those five are cleared as well.
    if(!ok)
        droparbprogramfuncs();
    arbloaded = ok;
    return ok;
}

bool loadglslfuncs(int version)
{
    dropglslfuncs();
    // A version below 200, such as 150, fails before any lookup; the set and its flag were already
    // cleared above, so an earlier load does not survive the refusal.
    if(version < 200)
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
    // All names are tried before this test, so a single miss anywhere in the list drops the whole
    // set.
    if(!ok)
        dropglslfuncs();
    glslloaded = ok;
    return ok;
}

// Answers from the result of the last load or drop, without asking the driver again.
bool hasarbprogramfuncs()
{
    return arbloaded;
}

bool hasglslfuncs()
{
    return glslloaded;
}
