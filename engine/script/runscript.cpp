// Running script text and configuration files: the entry points the rest of the program uses, and `exec`.
#include "engine/script/runscript.h"

#include "base/paths.h"
#include "base/utf8stream.h"
#include "engine/script/bytecode.h"
#include "engine/script/compile.h"
#include "engine/script/console.h"
#include "engine/script/exec.h"
#include "engine/script/ident.h"

// Runs a compiled temporary buffer into result and frees it unless a
// reference to it was taken during the run (its start word then counts one).
static void runtempcode(codebuffer &code, scriptvalue &result)
{
    runbytecode(code.buf + 1, result);
    if(code.buf[0] >= OP_REFUNIT)
        return; // the reference holders free the block
    const char *begin = (const char *)code.buf, *end = (const char *)(code.buf + code.count);
    if(result.type == VAL_BORROWED && result.p.cs >= begin && result.p.cs < end)
    {
        result.p.s = dupstring(result.p.cs);
        result.type = VAL_TEXT;
    }
    else if(result.type == VAL_CODE && (const char *)result.p.code >= begin && (const char *)result.p.code < end)
        result = makenonevalue();
    dynarrayfree(code);
}

void runscriptvalue(const char *text, scriptvalue &result)
{
    codebuffer code;
    dynarraygrow(code, 64);
    compilewrapped(code, text);
    runtempcode(code, result);
}

bool runscriptbool(const char *text)
{
    scriptvalue v;
    runscriptvalue(text, v);
    bool truth = resultistrue(v);
    freevalue(v);
    return truth;
}

char *runscriptstring(const char *text)
{
    scriptvalue v;
    runscriptvalue(text, v);
    if(v.type == VAL_NONE)
        return nullptr;
    coercestring(v);
    return v.type == VAL_BORROWED ? dupstring(v.p.cs) : v.p.s;
}

int32_t runscript(const char *text)
{
    codebuffer code;
    dynarraygrow(code, 64);
    dynarrayadd(code, uint32_t(OP_BLOCKSTART));
    compilebody(code, text, '\0');
    dynarrayadd(code, uint32_t(OP_EXIT | RET_INT));
    scriptvalue v;
    runtempcode(code, v);
    int32_t i = tagvalueasint(v);
    freevalue(v);
    return i;
}

bool runcfgfile(const char *path, bool complain)
{
    // the name as given is kept for the messages: the caller's text may not outlive the run
    fixedtext given, name;
    copytext(given, path);
    copytext(name, path);
    normalisepath(name);
    char *text = readwholefile(name, nullptr, true);
    if(!text)
    {
        if(complain)
            consoleprinttype(CON_ERROR, "could not read \"%s\"", given);
        return false;
    }
    // a file run from inside another one reports its own lines, then the outer file's again
    const char *oldfile = sourcefile, *oldtext = sourcetext;
    sourcefile = given;
    sourcetext = text;
    runscript(text);
    sourcefile = oldfile;
    sourcetext = oldtext;
    memfree(text);
    return true;
}

static void exec(const char *path)
{
    runcfgfile(path, true);
}
SCRIPTCOMMAND(exec, "s");
