// Shader definitions and their compilation: the definition commands, ARB programs and GLSL objects, detail selection, first-use uniforms and the GLSL probe.
#include <cstdio>
#include <cstring>

#include "base/fixedtext.h"
#include "engine/core/glfuncs.h"
#include "engine/core/loading.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/runscript.h"
#include "engine/script/serverlog.h"
#include "engine/shader/shader.h"
#include "engine/shader/shadercaps.h"
#include "engine/shader/shadervariants.h"

// The argument strings below mirror these parameter lists: "i" arrives as an int32_t pointer and
// "s" as a C string, so "isiss" is type, name, row, vertex text and fragment text. A changed
// parameter list needs its string changed with it.
static void shader(int32_t *type, const char *name, const char *vs, const char *ps);
static void variantshader(int32_t *type, const char *name, int32_t *row, const char *vs, const char *ps);
static void defershader(int32_t *type, const char *name, const char *script);
static void altshader(const char *name, const char *altname);
static void fastshader(const char *name, const char *fastname, int32_t *detail);
SCRIPTCOMMAND(shader, "isss");
SCRIPTCOMMAND(variantshader, "isiss");
SCRIPTCOMMAND(defershader, "iss");
SCRIPTCOMMAND(altshader, "ss");
SCRIPTCOMMAND(fastshader, "ssi");

// Both kinds count as present until the GL set-up stores its findings, so shaderfits refuses
// nothing for its textures before then.
shadercapabilities shadercaps = {true, true};

// Longest GLSL source logged, in lines.
static const int MAXLOGGEDLINES = 1000;

// The result points into the given text, so it lives no longer than that text. Blank text yields a
// pointer to the terminating zero, which sharedpart tests for.
static const char *skipleadingspace(const char *text)
{
    while(*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n')
        text++;
    return text;
}

// Releases whatever curshader has bound and forgets it. With no current shader it makes no GL call
// at all.
void unbindshader()
{
    if(!curshader)
        return;
    // Path 3 can have either kind bound, so it passes both this test and the next one; paths 1 and
    // 2 pass one each.
    if((renderpath == 1 || renderpath == 3) && hasarbprogramfuncs())
    {
        glBindProgramARB_(GL_VERTEX_PROGRAM_ARB, 0);
        glBindProgramARB_(GL_FRAGMENT_PROGRAM_ARB, 0);
    }
    if((renderpath == 2 || renderpath == 3) && hasglslfuncs())
        glUseProgram_(0);
    curshader = nullptr;
}

// ---- assembly programs ------------------------------------------------------------------

// Compiles one ARB program into *id; the result is its native flag.
static bool compilearbprogram(GLenum target, uint32_t *id, const char *text, const char *letters, const char *name, bool messages,
                              bool deletenonnative)
{
    // An ARB program string has to open with its "!!ARB" header at the very first byte, so blanks
    // left over from script formatting would make it fail to load.
    text = skipleadingspace(text);
    GLuint program = 0;
    glGenProgramsARB_(1, &program);
    glBindProgramARB_(target, program);
    size_t len = strlen(text);
    glProgramStringARB_(target, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(len), text);
    // GL reports -1 here for a program that loaded, and otherwise the byte offset of the error, so
    // any value from 0 up means failure.
    GLint errorpos = -1;
    glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &errorpos);
    // Starts as native because the query is skipped for vertex programs under apple_vp_bug; those
    // then pass without being measured.
    GLint native = 1;
    if(!(target == GL_VERTEX_PROGRAM_ARB && apple_vp_bug))
        glGetProgramivARB_(target, GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB, &native);
    if(messages)
    {
        if(errorpos >= 0)
        {
            const char *error = (const char *)glGetString(GL_PROGRAM_ERROR_STRING_ARB);
            consoleprinttype(CON_ERROR, "COMPILE ERROR (%s:%s) - %s", letters, name, error ? error : "");
            FILE *log = logstream();
            // The offset may equal the length when the error is at the end of the text; the marker
            // is then written last and the second write has zero bytes.
            if(log && size_t(errorpos) <= len)
            {
                fwrite(text, 1, size_t(errorpos), log);
                fputs(" <<HERE>> \n", log);
                fwrite(text + errorpos, 1, len - size_t(errorpos), log);
                fflush(log);
            }
        }
        else if(!native)
            consoleprinttype(CON_ERROR, "%s:%s EXCEEDED NATIVE LIMITS", letters, name);
    }
    glBindProgramARB_(target, 0);
    // A failed load stores 0 in *id. A program over the native limits is dropped only when the
    // caller asks; otherwise it is kept and just the false result tells of it. Callers therefore
    // need both the id and the result.
    if(errorpos >= 0 || (!native && deletenonnative))
    {
        glDeleteProgramsARB_(1, &program);
        program = 0;
    }
    *id = program;
    return native != 0;
}

// ---- GLSL objects and programs ------------------------------------------------------------

// Writes the source numbered "%d: " per line, at most MAXLOGGEDLINES lines.
static void lognumberedsource(FILE *log, const char *source)
{
    int line = 1;
    for(const char *at = source; *at && line <= MAXLOGGEDLINES; line++)
    {
        const char *end = strchr(at, '\n');
        // The last line may lack a newline; it then runs to the end of the text. "a\nb" is logged
        // as "1: a" and "2: b".
        size_t n = end ? size_t(end - at) : strlen(at);
        fprintf(log, "%d: ", line);
        fwrite(at, 1, n, log);
        fputc('\n', log);
        at += n + (end ? 1 : 0);
    }
}

// Prints one console line and sends the driver's log, followed by the numbered source if there is
// one, to the log stream. Program objects pass a null source, since they are linked from two
// texts.
static void reportglsl(GLuint object, bool isprogram, const char *letters, const char *name, const char *source)
{
    GLint length = 0;
    if(isprogram)
        glGetProgramiv_(object, GL_INFO_LOG_LENGTH, &length);
    else
        glGetShaderiv_(object, GL_INFO_LOG_LENGTH, &length);
    // The reported length counts the terminating zero, so 1 is an empty log and leaves nothing to
    // print, not even the console line.
    if(length <= 1)
        return;
    consoleprinttype(CON_ERROR, "GLSL ERROR (%s:%s)", letters, name);
    FILE *log = logstream();
    if(!log)
        return;
    // the driver's log is bounded by what it reports, which we allocate
    char *text = (char *)memalloc(size_t(length) + 1);
    GLsizei got = 0;
    if(isprogram)
        glGetProgramInfoLog_(object, length, &got, text);
    else
        glGetShaderInfoLog_(object, length, &got, text);
    // Terminates the text at the count the driver returned; a count outside 0..length turns the
    // log into an empty string. The extra byte allocated above makes index length valid.
    text[got >= 0 && got <= length ? got : 0] = 0;
    fputs(text, log);
    fputc('\n', log);
    if(source)
        lognumberedsource(log, source);
    fflush(log);
    memfree(text);
}

// Stores the compiled object, or 0 when creation or compilation fails, which is what
// linkglslprogram tests. With dbgshader at 2 or more a successful compile has its driver log
// reported as well, which shows warnings.
static void compileglslobject(GLenum kind, uint32_t *object, const char *text, const char *name, bool messages)
{
    text = skipleadingspace(text);
    const char *letters = kind == GL_VERTEX_SHADER ? "VS" : "FS";
    GLuint id = glCreateShader_(kind);
    if(!id)
    {
        *object = 0;
        return;
    }
    // The null length array tells GL that the text is zero-terminated.
    glShaderSource_(id, 1, &text, nullptr);
    glCompileShader_(id);
    GLint status = 0;
    glGetShaderiv_(id, GL_COMPILE_STATUS, &status);
    if(!status)
    {
        if(messages)
            reportglsl(id, false, letters, name, text);
        glDeleteShader_(id);
        id = 0;
    }
    else if(dbgshader > 1 && messages)
        reportglsl(id, false, letters, name, text);
    *object = id;
}

// Binds a uniform that lives in a named block: with uniform buffer objects
// the block goes to the entry's binding point, with bindable uniforms the
// buffer's size is measured. An entry the program cannot serve as asked (no
// such block or uniform, an empty block, an array stride above what the
// caller accepts) keeps offset and size -1.
static void bindblockuniform(GLuint program, uniformblockentry &u)
{
    if(useubo && glGetUniformBlockIndex_)
    {
        GLuint block = glGetUniformBlockIndex_(program, u.block);
        GLuint index = GL_INVALID_INDEX;
        const GLchar *names[1] = {u.name};
        glGetUniformIndices_(program, 1, names, &index);
        // Returning before anything is stored leaves the -1 values that linkglslprogram set just
        // before the call. The same holds for the other early returns here.
        if(block == GL_INVALID_INDEX || index == GL_INVALID_INDEX)
            return;
        GLint size = 0, offset = 0, stride = 0;
        glGetActiveUniformBlockiv_(program, block, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
        if(size < 1)
            return;
        glGetActiveUniformsiv_(program, 1, &index, GL_UNIFORM_OFFSET, &offset);
        // A positive stride in the entry marks an array and gives the largest spacing the caller
        // can fill. With 16 asked for, a program laid out at 32 is turned down and its block stays
        // unbound.
        if(u.stride > 0)
        {
            glGetActiveUniformsiv_(program, 1, &index, GL_UNIFORM_ARRAY_STRIDE, &stride);
            if(stride > u.stride)
                return;
        }
        u.offset = offset;
        u.size = size;
        // The binding point is assigned only after size and stride have been accepted. Block
        // bindings are program state, and linking resets them, so this is repeated for every link.
        glUniformBlockBinding_(program, block, GLuint(u.binding));
        if(dbgubo)
            consoleprinttype(CON_DEBUG, "UBO: %s:%s:%d, offset: %d, size: %d, stride: %d", u.name, u.block, u.binding, offset, size, stride);
    }
    else if(usebue && glGetUniformBufferSizeEXT_)
    {
        // Bindable uniforms are addressed by location, so linkglslprogram has to look the location
        // up before this call.
        if(u.location < 0)
            return;
        GLint size = glGetUniformBufferSizeEXT_(program, u.location);
        if(size < 1)
            return;
        GLint stride = 0;
        if(u.stride > 0)
        {
            // This path has no stride query, so the stride is measured as the distance between
            // element 1 and element 0: offsets 0 and 16 give 16. If the program has no element 1
            // the entry stays unserved.
            fixedtext second;
            formattext(second, "%s[1]", u.name);
            GLint next = glGetUniformLocation_(program, second);
            if(next < 0)
                return;
            stride = GLint(glGetUniformOffsetEXT_(program, next) - glGetUniformOffsetEXT_(program, u.location));
            if(stride > u.stride)
                return;
        }
        // A bindable uniform is backed by a buffer of its own, so its data begins at 0.
        u.offset = 0;
        u.size = size;
        if(dbgubo)
            consoleprinttype(CON_DEBUG, "BUE: %s:%s:%d, offset: %d, size: %d, stride: %d", u.name, u.block, u.binding, 0, size, stride);
    }
}

// Links the two objects into s->program and resolves the locations of samplers, parameters and
// block uniforms. Attributes, parameters and blocks must already be in the record, because this is
// where they are read.
static void linkglslprogram(shaderrecord *s, bool messages)
{
    // Cleared first, so each early return below leaves 0, which compileshader reads as failure.
    s->program = 0;
    if(!s->vertexobject || !s->fragmentobject)
        return;
    GLuint program = glCreateProgram_();
    if(!program)
        return;
    glAttachShader_(program, s->vertexobject);
    glAttachShader_(program, s->fragmentobject);
    // Attribute locations take effect at the next link, so they have to be bound before
    // glLinkProgram_ runs.
    for(const shaderattrib &a : s->attribs)
        glBindAttribLocation_(program, GLuint(a.location), a.name);
    glLinkProgram_(program);
    GLint status = 0;
    glGetProgramiv_(program, GL_LINK_STATUS, &status);
    if(!status)
    {
        if(messages)
            reportglsl(program, true, "PROG", s->name, nullptr);
        glDeleteProgram_(program);
        return;
    }
    s->program = program;
    // glUniform1i writes to the program in use, so the program must be current before the sampler
    // units are set.
    glUseProgram_(program);
    // The samplers tex0 to tex7 are tied to the units of the same number. Names the program does
    // not use have no location and are skipped.
    for(int unit = 0; unit < 8; unit++)
    {
        fixedtext sampler;
        formattext(sampler, "tex%d", unit);
        GLint location = glGetUniformLocation_(program, sampler);
        if(location >= 0)
            glUniform1i_(location, unit);
    }
    // Uniform parameters are found by their own name, the others by kind and index: a vertex
    // parameter with index 3 is "v3", a pixel parameter with index 3 is "p3". A parameter the
    // program does not use ends up with location -1.
    for(shaderparamdef &p : s->paramdefs)
    {
        if(p.kind == SHPARAM_UNIFORM)
            p.location = glGetUniformLocation_(program, p.name);
        else
        {
            fixedtext fallback;
            formattext(fallback, "%s%d", p.kind == SHPARAM_VERTEX ? "v" : "p", p.index);
            p.location = glGetUniformLocation_(program, fallback);
        }
    }
    for(uniformblockentry &u : s->uniformblocks)
    {
        u.location = glGetUniformLocation_(program, u.name);
        // nothing measured at an earlier link survives this one
        u.offset = u.size = -1;
        if(u.block)
            bindblockuniform(program, u);
    }
    glUseProgram_(0);
}

// ---- records --------------------------------------------------------------------------

// The shared part a reuse reference names, or null.
static shaderrecord *sharedpart(shaderrecord *owner, const char *text, bool &isreference)
{
    // Stays false for real shader source, which does not begin with a number; a null result then
    // just means the text has to be compiled.
    isreference = false;
    const char *at = skipleadingspace(text);
    // Blank text shares the part of the owner itself.
    if(!*at)
    {
        isreference = true;
        return owner;
    }
    int row = 0, column = 0;
    // The form is "row" or "row , column", and the column defaults to 0: "2" names the first entry
    // of row 2, and "2,1" the second.
    if(sscanf(at, "%d , %d", &row, &column) < 1)
        return nullptr;
    // From here the text counts as a reference even if nothing is found. newshader then drops the
    // text and keeps a null part, so compileshader gets 0 for it and the definition fails.
    isreference = true;
    if(row < 0 || row >= MAXVARIANTROWS)
    {
        consoleprinttype(CON_ERROR, "variant row must be 0..%d: %d", MAXVARIANTROWS - 1, row);
        return nullptr;
    }
    dynarray<shaderrecord *> &entries = owner->variants[row];
    if(column < 0 || column >= entries.count)
        return nullptr;
    return entries[column];
}

// Assembly programs need both a path that uses them and the entry points fetched from the driver;
// path 3 can satisfy this and glslpath at once.
static bool arbpath()
{
    return (renderpath == 1 || renderpath == 3) && hasarbprogramfuncs();
}

static bool glslpath()
{
    return (renderpath == 2 || renderpath == 3) && hasglslfuncs();
}

// Compiles the record's own texts, borrows the parts it has no text for, and reports whether the
// result can be used. What it stores on failure is left for the caller to remove with
// cleanupshader.
bool compileshader(shaderrecord *s)
{
    // A failing base shader is reported regardless, a failing variant only with dbgshader set,
    // since a variant that fails is simply left out.
    bool messages = dbgshader != 0 || !s->variantof;
    if(s->isglsl())
    {
        if(!glslpath())
            return false;
        // A part with its own text is compiled. Otherwise the object name is copied from the
        // shared record, or is 0 if that record is null or invalid. A copied name is still owned
        // by the other record.
        if(s->vertextext)
            compileglslobject(GL_VERTEX_SHADER, &s->vertexobject, s->vertextext, s->name, messages);
        else
            s->vertexobject = s->reusevertex && !s->reusevertex->invalid() ? s->reusevertex->vertexobject : 0;
        if(s->fragmenttext)
            compileglslobject(GL_FRAGMENT_SHADER, &s->fragmentobject, s->fragmenttext, s->name, messages);
        else
            s->fragmentobject = s->reusefragment && !s->reusefragment->invalid() ? s->reusefragment->fragmentobject : 0;
        // Link errors of variants stay quiet even when dbgshader is set; only their compile errors
        // follow the messages flag.
        linkglslprogram(s, !s->variantof);
        return s->program != 0;
    }
    if(!arbpath())
        return false;
    // Variants over the native limits are deleted at once, while a base shader keeps its program
    // and is only marked as not native.
    bool deletenonnative = s->variantof != nullptr;
    if(s->vertextext)
    {
        if(!compilearbprogram(GL_VERTEX_PROGRAM_ARB, &s->vertexprogram, s->vertextext, "VS", s->name, messages, deletenonnative))
            s->native = 0;
    }
    else
        s->vertexprogram = s->reusevertex && !s->reusevertex->invalid() ? s->reusevertex->vertexprogram : 0;
    if(s->fragmenttext)
    {
        if(!compilearbprogram(GL_FRAGMENT_PROGRAM_ARB, &s->fragmentprogram, s->fragmenttext, "PS", s->name, messages, deletenonnative))
            s->native = 0;
    }
    else
        s->fragmentprogram = s->reusefragment && !s->reusefragment->invalid() ? s->reusefragment->fragmentprogram : 0;
    // Both parts must exist. A base shader over the native limits still succeeds, with native at
    // 0, so that walkdetail can look for a native alternative and fall back to this one.
    return s->vertexprogram && s->fragmentprogram && (!s->variantof || s->native);
}

// Releases the record's GL objects and the uniform state derived from them. Without invalidate, a
// record that is not standard keeps its texts, parameters and variants, so it can be compiled
// again; standard records are always emptied.
void cleanupshader(shaderrecord *s, bool invalidate)
{
    s->detailshader = nullptr;
    s->uniformssetup = 0;
    s->native = 1;
    if(hasarbprogramfuncs())
    {
        // A part taken from another record is deleted by that record, so deleting it here would
        // destroy it for everyone sharing it.
        if(s->vertexprogram && !s->reusevertex)
            glDeleteProgramsARB_(1, &s->vertexprogram);
        if(s->fragmentprogram && !s->reusefragment)
            glDeleteProgramsARB_(1, &s->fragmentprogram);
    }
    if(hasglslfuncs())
    {
        if(s->vertexobject && !s->reusevertex)
            glDeleteShader_(s->vertexobject);
        if(s->fragmentobject && !s->reusefragment)
            glDeleteShader_(s->fragmentobject);
        // The linked program is never shared, even when both objects are, so it is always this
        // record's to delete.
        if(s->program)
            glDeleteProgram_(s->program);
    }
    s->vertexprogram = s->fragmentprogram = 0;
    s->vertexobject = s->fragmentobject = s->program = 0;
    memfree(s->slotuniforms);
    s->slotuniforms = nullptr;
    s->numslotuniforms = s->maxslotuniforms = 0;
    memfree(s->slotuniformmap);
    s->slotuniformmap = nullptr;
    // Forgets the values last sent, using the same all-0xFF fill that new entries start with.
    for(shaderparamdef &p : s->paramdefs)
        memset(p.sent, 0xFF, sizeof(p.sent));
    if(invalidate || s->standard)
    {
        s->type = SHADER_INVALID;
        // This only empties the lists; the variant records themselves are not released here.
        for(dynarray<shaderrecord *> &row : s->variants)
            dynarrayshrink(row, 0);
        memfree(s->vertextext);
        memfree(s->fragmenttext);
        memfree(s->defertext);
        s->vertextext = s->fragmenttext = s->defertext = nullptr;
        dynarrayshrink(s->paramdefs, 0);
        dynarrayshrink(s->attribs, 0);
        dynarrayshrink(s->uniformblocks, 0);
        s->altshader = nullptr;
        // The record becomes its own fast version at every detail level, so detailcandidate finds
        // no null entry.
        for(shaderrecord *&fast : s->fastshader)
            fast = s;
        // Cleared last, because the deletions above rely on these pointers to know which parts are
        // borrowed.
        s->reusevertex = s->reusefragment = nullptr;
    }
}

// Runs a definition script with the flags a deferred definition has.
static void rundeferredscript(shaderrecord *s)
{
    // The script is taken off the record before it runs. It normally defines this same record, and
    // newshader frees the record's defertext, which would otherwise pull the running text away. It
    // also stops loaddeferred from starting the script a second time from within itself.
    char *script = s->defertext;
    s->defertext = nullptr;
    // The caller's flags are saved, because a script can be triggered in the middle of unrelated
    // work. The definition gets the standard flag recorded when it was deferred and is not marked
    // as forced.
    bool wasstandard = standardshaders, wasforce = forceshaders;
    int32_t oldflags = identflagword;
    standardshaders = s->standard != 0;
    forceshaders = false;
    identflagword &= ~IDF_PERSIST;
    // Parameters still pending belong to some other definition and must not be picked up by this
    // one.
    dynarrayshrink(pendingparams, 0);
    runscript(script);
    standardshaders = wasstandard;
    forceshaders = wasforce;
    identflagword = oldflags;
    memfree(script);
    // A script that did not define this record leaves it deferred with no way to load. It becomes
    // invalid, so walks pass over it and defershader may define it again.
    if(s->deferred())
    {
        memfree(s->defertext);
        s->defertext = nullptr;
        s->type = SHADER_INVALID;
    }
}

// A record whose script is running is still marked deferred but has no text, hence the second
// test.
void loaddeferred(shaderrecord *s)
{
    if(!s->deferred() || !s->defertext)
        return;
    rundeferredscript(s);
}

// Detail 3 and above uses the shader itself, while 0 to 2 index its fast versions. After a
// fastshader command with detail 1, levels 0 and 1 give the fast version and level 2 still gives
// the shader itself.
static shaderrecord *detailcandidate(shaderrecord *c)
{
    return shaderdetail > 2 ? c : c->fastshader[shaderdetail];
}

// The walk of the alternative chain from start; records visited are
// remembered so that a chain cycling past its start ends.
static shaderrecord *walkdetail(shaderrecord *start, bool force, bool variantwalk)
{
    shaderrecord *found = nullptr;
    dynarray<shaderrecord *> seen;
    for(shaderrecord *c = start; c;)
    {
        dynarrayadd(seen, c);
        shaderrecord *candidate = detailcandidate(c);
        // With force, a deferred candidate is loaded on the spot and then judged like any other.
        // Without it, the walk stops at that candidate and returns what it has found so far.
        if(candidate->deferred())
        {
            if(force)
            {
                if(variantwalk)
                {
                    if(candidate->defertext)
                        rundeferredscript(candidate);
                    else
                        candidate->type = SHADER_INVALID;
                }
                else
                    loaddeferred(candidate);
            }
            else if(variantwalk)
                break;
        }
        if(!candidate->invalid())
        {
            if(candidate->deferred())
                break;
            // A valid but not native candidate is remembered while the walk goes on for a native
            // one. If there is none, the last valid candidate wins. With nativeshaders off the
            // first valid one ends the walk.
            found = candidate;
            if(candidate->native || !nativeshaders)
                break;
        }
        // The chain continues from the record itself, not from the fast version that was tried for
        // it.
        c = c->altshader;
        if(c == start || dynarrayfind(seen, c) >= 0)
            break;
    }
    dynarrayfree(seen);
    return found;
}

// Chooses the record that is actually used for s at the current detail; null means that nothing
// usable was found. With recurse the same choice is made for the variants of the chosen record.
void fixdetailshader(shaderrecord *s, bool force, bool recurse)
{
    // This has to be null during the walk: a deferred script run from there ends in shader(),
    // which ignores a name whose detailshader is already set.
    s->detailshader = nullptr;
    s->detailshader = walkdetail(s, force, false);
    if(!recurse || !s->detailshader)
        return;
    // Variants are taken from the chosen record, which may be a fast or alternative shader with
    // rows of its own.
    shaderrecord *detail = s->detailshader;
    for(int row = 0; row < MAXVARIANTROWS; row++)
        for(int i = 0; i < detail->variants[row].count; i++)
        {
            shaderrecord *v = detail->variants[row][i];
            v->detailshader = walkdetail(v, force, true);
        }
}

// ---- definitions ------------------------------------------------------------------------

shaderrecord *newshader(uint32_t type, const char *name, const char *vs, const char *ps, shaderrecord *owner, int row)
{
    // The record may be the current one and is about to be rewritten, so it is unbound first.
    unbindshader();
    shaderrecord *s = makeshaderrecord(name);
    // The old texts are freed before the new ones are copied, so vs and ps must not point into
    // this record's own texts.
    memfree(s->vertextext);
    memfree(s->fragmenttext);
    memfree(s->defertext);
    s->vertextext = dupstring(vs);
    s->fragmenttext = dupstring(ps);
    s->defertext = nullptr;
    s->variantof = owner;
    s->type = type;
    s->standard = standardshaders;
    if(forceshaders)
        s->forced = 1;
    s->reusevertex = s->reusefragment = nullptr;
    if(owner)
    {
        // For a variant either text may be a reference to a shared part. The copied text is then
        // dropped, and the missing text is what makes compileshader use the reuse pointer.
        bool reference = false;
        shaderrecord *shared = sharedpart(owner, vs, reference);
        if(reference)
        {
            memfree(s->vertextext);
            s->vertextext = nullptr;
            s->reusevertex = shared;
        }
        shared = sharedpart(owner, ps, reference);
        if(reference)
        {
            memfree(s->fragmenttext);
            s->fragmenttext = nullptr;
            s->reusefragment = shared;
        }
        dynarrayshrink(s->paramdefs, 0);
        // A variant takes the parameter list of its base; the pending parameters are read only for
        // base shaders.
        dynarrayput(s->paramdefs, owner->paramdefs.buf, owner->paramdefs.count);
    }
    else
    {
        for(const slotparam &p : pendingparams)
        {
            if(s->paramdefs.count >= MAXSHADERPARAMDEFS)
            {
                consoleprinttype(CON_ERROR, "shader %s declares more than %d parameters", name, MAXSHADERPARAMDEFS);
                break;
            }
            shaderparamdef d = {};
            d.name = p.name;
            d.kind = p.kind;
            d.index = p.index;
            // No location is known until linkglslprogram resolves it.
            d.location = -1;
            memcpy(d.val, p.val, sizeof(d.val));
            memset(d.sent, 0xFF, sizeof(d.sent));
            d.type = GL_FLOAT_VEC4;
            dynarrayadd(s->paramdefs, d);
        }
    }
    dynarrayshrink(s->attribs, 0);
    dynarrayshrink(s->uniformblocks, 0);
    if(type & SHADER_GLSL)
    {
        readattribpragmas(s, vs);
        readuniformpragmas(s, vs);
    }
    // Without a render path nothing is compiled and the record is just registered. On failure a
    // base record stays in the table as invalid, while a variant's record is removed.
    if(renderpath && !compileshader(s))
    {
        cleanupshader(s, true);
        if(owner)
            removeshaderrecord(s);
        return nullptr;
    }
    // Only variants that compiled are added, so a failed one takes no column and later
    // "row,column" references count the working ones.
    if(owner)
        dynarrayadd(owner->variants[row], s);
    fixdetailshader(s, true, true);
    return s;
}

// Whether the definition's kind and textures fit the path and hardware.
static bool shaderfits(uint32_t type, const char *ps)
{
    // The textures are judged by searching the fragment text for the GLSL sampling functions, or
    // for the target names that end an assembly texture instruction. With render path 0 an
    // assembly definition passes and a GLSL one is refused.
    if(type & SHADER_GLSL)
    {
        if(renderpath != 2 && renderpath != 3)
            return false;
        if(!shadercaps.cubemaps && strstr(ps, "textureCube"))
            return false;
        if(!shadercaps.texrect && strstr(ps, "texture2DRect"))
            return false;
        return true;
    }
    if(renderpath == 2)
        return false;
    if(!shadercaps.cubemaps && strstr(ps, "CUBE;"))
        return false;
    if(!shadercaps.texrect && strstr(ps, "RECT;"))
        return false;
    return true;
}

// Defines a base shader from the script, with the parameters pending at that moment, and then
// generates its variants. The pending list is emptied after use, so the next definition starts
// clean.
static void shader(int32_t *type, const char *name, const char *vs, const char *ps)
{
    shaderrecord *existing = lookupshader(name);
    // The first usable definition of a name stands, and later ones are ignored. A record that is
    // invalid or still deferred has no detailshader and is defined anew.
    if(existing && existing->detailshader)
        return;
    if(!shaderfits(uint32_t(*type), ps))
    {
        // The parameters were meant for the refused definition and would otherwise end up on the
        // next one.
        dynarrayshrink(pendingparams, 0);
        return;
    }
    if(renderpath)
    {
        fixedtext caption;
        formattext(caption, "shader %s", name);
        drawprogress(loadingprogress, caption, 0, false);
    }
    gentext vstext, pstext;
    // Expansion works on copies. The expanded texts are then used twice, for the shader itself and
    // as the source of its variants.
    gentextset(vstext, vs);
    gentextset(pstext, ps);
    if(renderpath && (*type & SHADER_GLSL))
        expandglsltexts(vstext, pstext, nullptr, pendingparams.count > 0);
    shaderrecord *s = newshader(uint32_t(*type), name, gentextstr(vstext), gentextstr(pstext), nullptr, 0);
    if(s && renderpath)
        generatebasevariants(s, gentextstr(vstext), gentextstr(pstext));
    gentextfree(vstext);
    gentextfree(pstext);
    dynarrayshrink(pendingparams, 0);
}

static void variantshader(int32_t *type, const char *name, int32_t *row, const char *vs, const char *ps)
{
    // A negative row means a base shader, so one script command can define either.
    if(*row < 0)
    {
        shader(type, name, vs, ps);
        return;
    }
    if(!renderpath && standardshaders)
        return;
    shaderrecord *base = lookupshader(name);
    // Variants are accepted only for a base that is usable now; for a deferred or failed base the
    // command does nothing.
    if(!base || !base->detailshader)
        return;
    if(*row >= MAXVARIANTROWS)
    {
        consoleprinttype(CON_ERROR, "variant row must be 0..%d: %d", MAXVARIANTROWS - 1, *row);
        return;
    }
    // a GLSL variant needs GLSL entry points, which only paths 2 and 3 fetch
    if((*type & SHADER_GLSL) && renderpath && !glslpath())
    {
        consoleprinttype(CON_ERROR, "GLSL variant of %s needs a GLSL render path", name);
        return;
    }
    fixedtext variantname;
    // The name holds the column first and then the row, the reverse of a reuse reference: the
    // third variant in row 1 of "world" is "<variant:2,1>world". The count is the column the new
    // variant takes if it compiles.
    formattext(variantname, "<variant:%d,%d>%s", base->variants[*row].count, *row, name);
    gentext vstext, pstext;
    gentextset(vstext, vs);
    gentextset(pstext, ps);
    // The parameters of the base decide here, because newshader gives the variant that list and
    // not the pending one.
    if(renderpath && (*type & SHADER_GLSL))
        expandglsltexts(vstext, pstext, base, base->paramdefs.count > 0);
    shaderrecord *v = newshader(uint32_t(*type), variantname, gentextstr(vstext), gentextstr(pstext), base, *row);
    if(v && renderpath)
        generatevariantvariants(base, v, *row, gentextstr(vstext), gentextstr(pstext));
    gentextfree(vstext);
    gentextfree(pstext);
}

static void defershader(int32_t *type, const char *name, const char *script)
{
    shaderrecord *existing = lookupshader(name);
    // Any definition that is not invalid is kept, including one that is still deferred, so the
    // first script registered for a name wins.
    if(existing && !existing->invalid())
        return;
    // With deferring switched off the script runs at once and defines the shader directly.
    if(!defershaders)
    {
        runscript(script);
        return;
    }
    shaderrecord *s = makeshaderrecord(name);
    memfree(s->defertext);
    s->defertext = dupstring(script);
    // The stored type carries the deferred flag until the script runs and newshader writes the
    // real type.
    s->type = uint32_t(*type) | SHADER_DEFERRED;
    s->standard = standardshaders;
}

static void altshader(const char *name, const char *altname)
{
    shaderrecord *s = lookupshader(name), *alt = lookupshader(altname);
    if(!s || !alt)
        return;
    s->altshader = alt;
    // The choice is redone without force, so linking an alternative does not run deferred scripts.
    fixdetailshader(s, false, true);
}

static void fastshader(const char *name, const char *fastname, int32_t *detail)
{
    shaderrecord *s = lookupshader(name), *fast = lookupshader(fastname);
    if(!s || !fast)
        return;
    // The fast version serves the given detail and all lower ones: detail 1 fills entries 0 and 1.
    // Values above 2 fill all three, and negative values fill none.
    for(int i = 0; i <= *detail && i < 3; i++)
        s->fastshader[i] = fast;
    fixdetailshader(s, false, true);
}

// ---- first use ---------------------------------------------------------------------------

static void setsampler(GLuint program, const char *name, int unit)
{
    GLint location = glGetUniformLocation_(program, name);
    if(location >= 0)
        glUniform1i_(location, unit);
}

// Index of the slot-uniform entry at location, appended when new.
static int slotuniformat(shaderrecord *s, GLint location, const char *name, int kind, int index)
{
    for(int i = 0; i < s->numslotuniforms; i++)
        if(s->slotuniforms[i].location == location)
        {
            shaderparamdef &e = s->slotuniforms[i];
            // An entry made by the scan of active uniforms is only a placeholder, and the first
            // slot that resolves to its location takes it over. An entry already owned by a slot
            // keeps its owner.
            if(e.kind == SHPARAM_LOOKUP)
            {
                e.name = name;
                e.kind = kind;
                e.index = index;
            }
            return i;
        }
    if(s->numslotuniforms >= s->maxslotuniforms)
    {
        // The array grows by four entries at a time and moves when it does, so references into
        // slotuniforms do not survive this call.
        int grown = s->maxslotuniforms + 4;
        shaderparamdef *bigger = (shaderparamdef *)memalloc(size_t(grown) * sizeof(shaderparamdef));
        if(s->numslotuniforms)
            memcpy(bigger, s->slotuniforms, size_t(s->numslotuniforms) * sizeof(shaderparamdef));
        memfree(s->slotuniforms);
        s->slotuniforms = bigger;
        s->maxslotuniforms = grown;
    }
    shaderparamdef &e = s->slotuniforms[s->numslotuniforms];
    e = shaderparamdef();
    e.name = name;
    e.kind = kind;
    e.index = index;
    e.location = location;
    memset(e.sent, 0xFF, sizeof(e.sent));
    e.type = GL_FLOAT_VEC4;
    return s->numslotuniforms++;
}

// Needs the map that setupuniforms allocates, and an index within the reserved slots. Besides
// returning the result it stores it in the map, where later lookups find it.
int resolveslotuniform(shaderrecord *s, int kind, int index, bool local)
{
    shaderparamslot &p = (kind == SHPARAM_VERTEX ? vertexparamslots : pixelparamslots)[index];
    // The map has 32 bytes, vertex slots in 0..15 and pixel slots in 16..31, so pixel slot 3 is
    // byte 19.
    uint8_t &map = s->slotuniformmap[(kind == SHPARAM_VERTEX ? 0 : 16) + index];
    GLint location = p.name ? glGetUniformLocation_(s->program, p.name) : -1;
    if(location < 0)
    {
        fixedtext fallback;
        formattext(fallback, "%s%d", kind == SHPARAM_VERTEX ? "v" : "p", index);
        location = glGetUniformLocation_(s->program, fallback);
    }
    if(location < 0)
    {
        // The two values keep a miss for a local slot apart from a miss for a global one. 0xFF is
        // also what setupuniforms fills the map with.
        map = local ? 0xFE : 0xFF;
        return map;
    }
    // A local slot stores index -1 in its entry in place of the slot number.
    map = uint8_t(slotuniformat(s, location, p.name, kind, local ? -1 : index));
    return map;
}

void (*slotsamplershook)(const slot *texslot, int unit, void (*bind)(const char *name, int unit)) = nullptr;

// The program whose slot samplers slotsamplershook names.
static GLuint samplerprogram = 0;

// The hook's callback has no room for a program, so it reads the one setupuniforms stored just
// before calling the hook.
static void bindslotsampler(const char *name, int unit)
{
    setsampler(samplerprogram, name, unit);
}

// Sets the sampler units and builds the slot-uniform map of a linked program. The program must be
// in use, since the samplers are written to it. Assembly shaders have no program and return at
// once.
void setupuniforms(shaderrecord *s, slot *texslot)
{
    if(!s->program)
        return;
    if(texslot)
    {
        // The unit counts up as samplers are placed. With neither flag the hook starts at unit 2;
        // with both, lmcolor has 1, lmdir 2 and envmap 3, and the hook starts at 4. The shadow map
        // stays at 7.
        int unit = 2;
        if(s->type & SHADER_LMDIR)
        {
            setsampler(s->program, "lmcolor", 1);
            setsampler(s->program, "lmdir", 2);
            unit = 3;
        }
        else
            setsampler(s->program, "lightmap", 1);
        if(s->type & SHADER_ENVMAP)
            setsampler(s->program, "envmap", unit++);
        setsampler(s->program, "shadowmap", 7);
        if(slotsamplershook)
        {
            samplerprogram = s->program;
            slotsamplershook(texslot, unit, bindslotsampler);
        }
    }
    if(!s->slotuniformmap)
        s->slotuniformmap = (uint8_t *)memalloc(32);
    memset(s->slotuniformmap, 0xFF, 32);
    for(int kind = SHPARAM_VERTEX; kind <= SHPARAM_PIXEL; kind++)
        for(int i = 0; i < RESERVEDSHADERPARAMS; i++)
        {
            shaderparamslot &p = (kind == SHPARAM_VERTEX ? vertexparamslots : pixelparamslots)[i];
            // Local slots are left at the 0xFF fill here and are resolved only through
            // resolveslotuniform with local set.
            if(p.local)
                continue;
            if(p.name)
            {
                // the newest store of a name stands for it
                bool newer = false;
                for(int k = SHPARAM_VERTEX; k <= SHPARAM_PIXEL && !newer; k++)
                    for(int j = 0; j < RESERVEDSHADERPARAMS; j++)
                    {
                        shaderparamslot &o = (k == SHPARAM_VERTEX ? vertexparamslots : pixelparamslots)[j];
                        // Names are compared across both kinds, so a pixel slot can displace an
                        // older vertex slot of the same name. Slots with equal stamps do not
                        // displace each other.
                        if(&o != &p && !o.local && o.name && !strcmp(o.name, p.name) && o.stamp > p.stamp)
                        {
                            newer = true;
                            break;
                        }
                    }
                if(newer)
                    continue;
            }
            resolveslotuniform(s, kind, i, false);
        }
    GLint count = 0;
    // The second pass walks the uniforms the linker kept, to record their real types and to add
    // placeholders for those no slot has claimed yet.
    glGetProgramiv_(s->program, GL_ACTIVE_UNIFORMS, &count);
    for(GLint i = 0; i < count; i++)
    {
        char name[259] = "";
        GLsizei namelen = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform_(s->program, GLuint(i), sizeof(name), &namelen, &size, &type, name);
        // Arrays and the built-in gl_ uniforms are not slot parameters.
        if(!name[0] || size > 1 || !strncmp(name, "gl_", 3))
            continue;
        // Entries start out as GL_FLOAT_VEC4, so only the smaller float types need correcting.
        if(type != GL_FLOAT && type != GL_FLOAT_VEC2 && type != GL_FLOAT_VEC3)
            continue;
        GLint location = glGetUniformLocation_(s->program, name);
        if(location < 0)
            continue;
        bool stored = false;
        for(shaderparamdef &p : s->paramdefs)
            if(p.location == location)
            {
                // The shader declares this uniform as one of its own parameters, so just the type
                // is noted and no slot entry is made.
                p.type = type;
                stored = true;
                break;
            }
        if(stored)
            continue;
        // If a slot already resolved to this location, its entry comes back unchanged and only
        // receives the type. Otherwise a placeholder with kind SHPARAM_LOOKUP is appended.
        int at = slotuniformat(s, location, nullptr, SHPARAM_LOOKUP, -1);
        s->slotuniforms[at].type = type;
    }
}

// ---- the GLSL probe -----------------------------------------------------------------------

bool probeglsl()
{
    if(!hasglslfuncs())
        return false;
    GLuint vs = glCreateShader_(GL_VERTEX_SHADER), ps = glCreateShader_(GL_FRAGMENT_SHADER), program = glCreateProgram_();
    // One status runs through all stages: each stage goes ahead only if the one before succeeded,
    // so the value left at the end is the link result, or 0 from the first failure.
    GLint status = 0;
    if(vs && ps && program)
    {
        const char *vstext = "void main(void) {\n    gl_Position = ftransform();\n}\n";
        const char *pstext = "void main(void) {\n   gl_FragColor = vec4(0.0);\n}\n";
        glShaderSource_(vs, 1, &vstext, nullptr);
        glCompileShader_(vs);
        glGetShaderiv_(vs, GL_COMPILE_STATUS, &status);
        if(status)
        {
            glShaderSource_(ps, 1, &pstext, nullptr);
            glCompileShader_(ps);
            glGetShaderiv_(ps, GL_COMPILE_STATUS, &status);
            if(status)
            {
                glAttachShader_(program, vs);
                glAttachShader_(program, ps);
                glLinkProgram_(program);
                glGetProgramiv_(program, GL_LINK_STATUS, &status);
            }
        }
    }
    // The objects are released on success and failure alike. A shader still attached is only
    // flagged by GL and goes away with the program deleted below.
    if(vs)
        glDeleteShader_(vs);
    if(ps)
        glDeleteShader_(ps);
    if(program)
        glDeleteProgram_(program);
    return status != 0;
}
