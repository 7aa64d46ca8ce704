// The shader set brought up and back: the built-in fallbacks, the definitions file, release before a GL reset and the rebuild after it.
#include <cstring>

#include "base/fixedtext.h"
#include "engine/core/fatal.h"
#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/core/loading.h"
#include "engine/script/ident.h"
#include "engine/script/runscript.h"
#include "engine/shader/shader.h"
#include "engine/shader/shadercaps.h"
#include "engine/shader/texunits.h"


// ---- the built-in fallbacks -------------------------------------------------------------

static const char *const glsldefaultvs = "void main(void) {\n    gl_Position = ftransform();\n    gl_TexCoord[0] = gl_MultiTexCoord0;\n"
                                         "    gl_FrontColor = gl_Color;\n}\n";
static const char *const glsldefaultps = "uniform sampler2D tex0;\nvoid main(void) {\n"
                                         "    gl_FragColor = gl_Color * texture2D(tex0, gl_TexCoord[0].xy);\n}\n";
static const char *const glslnotexturevs = "void main(void) {\n    gl_Position = ftransform();\n    gl_FrontColor = gl_Color;\n}\n";
static const char *const glslnotextureps = "void main(void) {\n    gl_FragColor = gl_Color;\n}\n";
// With ARB_position_invariant the vertex position is computed exactly as the fixed pipeline does
// it, so the program must not write result.position itself.
static const char *const arbdefaultvs = "!!ARBvp1.0\nOPTION ARB_position_invariant;\nMOV result.texcoord[0], vertex.texcoord[0];\n"
                                        "MOV result.color, vertex.color;\nEND\n";
static const char *const arbdefaultps = "!!ARBfp1.0\nTEMP color;\nTEX color, fragment.texcoord[0], texture[0], 2D;\n"
                                        "MUL result.color, fragment.color, color;\nEND\n";
static const char *const arbnotexturevs = "!!ARBvp1.0\nOPTION ARB_position_invariant;\nMOV result.color, vertex.color;\nEND\n";
static const char *const arbnotextureps = "!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n";

// Yields 0 when GL rejects the name, because glGetIntegerv then leaves the variable untouched.
static int readlimit(GLenum name)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// Vertex and fragment programs have separate limits, hence the target argument; a rejected query
// yields 0 here too.
static int readprogramlimit(GLenum target, GLenum name)
{
    GLint value = 0;
    glGetProgramivARB_(target, name, &value);
    return value;
}

// Reads the limits of the active path, then builds two programs from the strings above, so drawing
// is possible before any definitions file has run. renderpath must already be decided.
void makefallbackshaders()
{
    // Path 1 is assembly only, 2 is GLSL only and 3 has both, so on path 3 both sets of limits are
    // read.
    bool arb = (renderpath == 1 || renderpath == 3) && hasarbprogramfuncs();
    bool glsl = (renderpath == 2 || renderpath == 3) && hasglslfuncs();
    if(arb)
    {
        maxvpenvparams = readprogramlimit(GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_ENV_PARAMETERS_ARB);
        maxvplocalparams = readprogramlimit(GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB);
        maxfpenvparams = readprogramlimit(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_ENV_PARAMETERS_ARB);
        maxfplocalparams = readprogramlimit(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB);
    }
    if(glsl)
    {
        // GL counts single floats here while the variable counts four-float vectors: 1024
        // components become 256.
        maxvsuniforms = readlimit(GL_MAX_VERTEX_UNIFORM_COMPONENTS) / 4;
        maxfsuniforms = readlimit(GL_MAX_FRAGMENT_UNIFORM_COMPONENTS) / 4;
        maxvaryings = readlimit(GL_MAX_VARYING_FLOATS);
    }
    if(renderpath)
        maxtexcoords = readlimit(GL_MAX_TEXTURE_COORDS);
    // the texture units and the post-processing chain read these with the path
    counttexunits();

    standardshaders = true;
    shaderrecord *fallbackdefault = nullptr, *fallbacknotexture = nullptr;
    if(renderpath == 2)
    {
        fallbackdefault = newshader(SHADER_GLSL, "<init>default", glsldefaultvs, glsldefaultps, nullptr, 0);
        fallbacknotexture = newshader(SHADER_GLSL, "<init>notexture", glslnotexturevs, glslnotextureps, nullptr, 0);
    }
    else
    {
        if(arb)
        {
            glEnable(GL_VERTEX_PROGRAM_ARB);
            glEnable(GL_FRAGMENT_PROGRAM_ARB);
        }
        // Path 3 also lands here, so its fallbacks are assembly programs even though GLSL is
        // available.
        fallbackdefault = newshader(0, "<init>default", arbdefaultvs, arbdefaultps, nullptr, 0);
        fallbacknotexture = newshader(0, "<init>notexture", arbnotexturevs, arbnotextureps, nullptr, 0);
    }
    defaultshader = fallbackdefault;
    notextureshader = fallbacknotexture;
    standardshaders = false;
    if(!defaultshader || !notextureshader)
        fatalerror("failed to setup shaders");
    // with the program targets on, drawing before the file ran needs a program
    applyshader(defaultshader);
}

// ---- the definitions file -------------------------------------------------------------------

const char *shaderdefsfile()
{
    return renderpath == 2 ? "data/glsl.cfg" : "data/stdshader.cfg";
}

// Replaces the fallback pointers with the records the file defined. The lookups must follow the
// run, since findshader returns only records whose detailshader is already chosen.
void readshaderdefs()
{
    standardshaders = true;
    runcfgfile(shaderdefsfile(), true);
    standardshaders = false;
    defaultshader = findshader("default");
    stdworldshader = findshader("stdworld");
    // Only these two are mandatory. Any other lookup may leave a null pointer, which applyshader
    // ignores.
    if(!defaultshader || !stdworldshader)
        fatalerror("cannot find shader definitions");
    rectshader = findshader("rect");
    cubemapshader = findshader("cubemap");
    notextureshader = findshader("notexture");
    nocolorshader = findshader("nocolor");
    nocolorglslshader = findshader("nocolorglsl");
    foggedshader = findshader("fogged");
    foggednotextureshader = findshader("foggednotexture");
    // On path 3 with the line bug flagged, lines use the GLSL versions, such as "notextureglsl";
    // on paths 1 and 2 the plain names are kept whatever the flag says.
    bool glsllines = ati_line_bug && renderpath == 3;
    lineshader = findshader(glsllines ? "notextureglsl" : "notexture");
    foggedlineshader = findshader(glsllines ? "foggednotextureglsl" : "foggednotexture");
    applyshader(defaultshader);
}

// ---- release and rebuild ----------------------------------------------------------------------

void (*shadersreleasedhook)() = nullptr;

// Needs the old GL context still current, because it unbinds programs and switches targets off.
// The records stay in the table for rebuildshaders to walk.
void releaseshaders()
{
    defaultshader = notextureshader = nocolorshader = foggedshader = foggednotextureshader = nullptr;
    forallshaders([](shaderrecord *s) { cleanupshader(s, false); });
    // Without this, bindshader could take a later request for the same record as already bound and
    // skip it.
    curshader = nullptr;
    if((renderpath == 1 || renderpath == 3) && hasarbprogramfuncs())
    {
        glBindProgramARB_(GL_VERTEX_PROGRAM_ARB, 0);
        glBindProgramARB_(GL_FRAGMENT_PROGRAM_ARB, 0);
        glDisable(GL_VERTEX_PROGRAM_ARB);
        glDisable(GL_FRAGMENT_PROGRAM_ARB);
    }
    if((renderpath == 2 || renderpath == 3) && hasglslfuncs())
        glUseProgram_(0);
    // The GPU's parameter values go with the context, so each slot is marked unknown and the next
    // store is sent even if its value is unchanged.
    resetparamslots();
    resettexunits();
    // Called last, so the hook finds the shaders, slots and texture units already reset.
    if(shadersreleasedhook)
        shadersreleasedhook();
}

// Recompiles one base record and then its variants. Variants met directly in the table walk are
// skipped, as they are handled through their base.
static void rebuildone(shaderrecord *s)
{
    if(s->standard || !s->valid() || s->variantof)
        return;
    fixedtext caption;
    formattext(caption, "shader %s", s->name);
    drawprogress(0, caption, 0, false);
    // A failed base does not end the function; its variants are still tried.
    if(!compileshader(s))
        cleanupshader(s, true);
    for(dynarray<shaderrecord *> &row : s->variants)
        for(shaderrecord *v : row)
        {
            // A variant that borrows a stage from an invalid record is not compiled at all. The
            // base comes first and rows run in order, so a borrowed stage from an earlier entry
            // has its new state by now.
            bool sharesinvalid = (v->reusevertex && v->reusevertex->invalid()) || (v->reusefragment && v->reusefragment->invalid());
            if(sharesinvalid || !compileshader(v))
                cleanupshader(v, true);
        }
}

void rebuildshaders()
{
    // The persist bit is off only while the definitions file runs, and is set afterwards whatever
    // it was before.
    identflagword &= ~IDF_PERSIST;
    readshaderdefs();
    identflagword |= IDF_PERSIST;
    // With no shader path the file has still been read, but nothing is compiled.
    if(!renderpath)
        return;
    if(detailshaderschangedhook)
        detailshaderschangedhook();
    forallshaders(rebuildone);
    // A separate pass, so each record has been through rebuildone before a forced one without a
    // detail shader gets its choice.
    forallshaders([](shaderrecord *s) {
        if(s->forced && !s->detailshader)
            fixdetailshader(s, true, true);
    });
}
