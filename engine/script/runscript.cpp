// Running script text and configuration files: the entry points the rest of the program uses, and `exec`.
#include "engine/script/runscript.h"

#include "base/paths.h"
#include "base/stream.h"
#include "base/utf8stream.h"
#include "engine/script/bytecode.h"
#include "engine/script/compile.h"
#include "engine/script/console.h"
#include "engine/script/exec.h"
#include "engine/script/ident.h"

// Runs a compiled temporary buffer into result and frees it unless a
// reference to it was taken during the run (its start word then counts one).
// Either way the result owns what it holds: the holders may free the code
// whenever they like.
static void runtempcode(codebuffer &code, scriptvalue &result)
{
    runbytecode(code.buf + 1, result);
    const char *begin = (const char *)code.buf, *end = (const char *)(code.buf + code.count);
    if(result.type == VAL_BORROWED && result.p.cs >= begin && result.p.cs < end)
        result = maketextvalue(dupstring(result.p.cs));
    else if(result.type == VAL_CODE && (const char *)result.p.code >= begin && (const char *)result.p.code < end)
        result = makenonevalue();
    if(code.buf[0] < OP_REFUNIT)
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
    return takeresulttruth(v);
}

char *runscriptstring(const char *text)
{
    scriptvalue v;
    runscriptvalue(text, v);
    return takeresulttext(v);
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
    return takeresultint(v);
}

// The whole-file reader gives nothing for a file of no bytes; such a file is
// still a script, one that does nothing.
static bool emptyfile(const char *name)
{
    bytestream *f = openfileany(name, "rb");
    bool empty = f && f->totalsize() == 0;
    delete f;
    return empty;
}

bool runcfgfile(const char *path, bool complain)
{
    // the name as given is kept for the messages: the caller's text may not outlive the run
    fixedtext given, name;
    copytext(given, path);
    copytext(name, path);
    normalisepath(name);
    char *text = readwholefile(name, nullptr, true);
    if(!text && emptyfile(name))
        text = dupstring("");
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
