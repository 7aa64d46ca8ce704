// The saved configuration: its sections in their order, and writing it safely over the previous one.
#include "engine/script/writecfg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "base/paths.h"
#include "base/stream.h"
#include "base/utf8stream.h"
#include "engine/gameseam.h"
#include "engine/script/assign.h"
#include "engine/script/complete.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/keymap.h"
#include "engine/script/value.h"

// Writes the settings out as a script that recreates them when run. The command handler passes a
// file name to writecfg, which checks it, opens a temporary file beside the target and lets
// writeconfiguration send the sections through a text stream. Variables and aliases are picked
// from one sorted list of identifiers in two passes. The result replaces the old file only after
// the stream is closed and the data has reached the disk.
void (*writingconfigurationhook)(bytestream *f) = nullptr;

static void writepersistentvars(bytestream *f, const dynarray<identifier *> &sorted)
{
    for(const identifier *id : sorted)
    {
        if(!(id->flags & IDF_PERSIST))
            continue;
        switch(id->kind)
        {
        case ID_INTVAR:
            f->writeformatted("%s %d\n", quoteifneeded(id->name), *id->intstore);
            break;
        case ID_FLOATVAR:
            // floattext keeps a decimal point on integral values within the int range: 2 is
            // written as 2.0, while 0.25 stays 0.25.
            f->writeformatted("%s %s\n", quoteifneeded(id->name), floattext(*id->floatstore));
            break;
        case ID_STRINGVAR:
            // Quoted even when nothing needs escaping, so an empty string still gives the line an
            // argument, "".
            f->writeformatted("%s %s\n", quoteifneeded(id->name), quotetext(*id->stringstore));
            break;
        default:
            break;
        }
    }
}

// Aliases made while overriding code ran belong to the map and are not kept.
static void writepersistentaliases(bytestream *f, const dynarray<identifier *> &sorted)
{
    for(const identifier *id : sorted)
    {
        // One comparison tests two bits: IDF_PERSIST must be set and IDF_OVERRIDDEN clear. An
        // alias with both set yields both bits and is skipped.
        if(id->kind != ID_ALIAS || (id->flags & (IDF_PERSIST | IDF_OVERRIDDEN)) != IDF_PERSIST)
            continue;
        switch(id->valuetype)
        {
        case VAL_INT:
        case VAL_FLOAT:
            f->writeformatted("%s = [%s]\n", quoteifneeded(id->name), valueasstring(id));
            break;
        case VAL_TEXT:
        {
            const char *text = id->value.s;
            // An alias holding empty text gets no line at all.
            if(!text[0])
                break;
            // Brackets take the text raw; a text they would not give back unchanged goes out
            // quoted, with escapes.
            if(fitsinbrackets(text))
                f->writeformatted("%s = [%s]\n", quoteifneeded(id->name), text);
            else
                f->writeformatted("%s = %s\n", quoteifneeded(id->name), quotetext(text));
            break;
        }
        default:
            break;
        }
    }
}

static void writeconfiguration(bytestream *f)
{
    f->writeformatted("// automatically written on exit, DO NOT MODIFY\n// delete this file to have %s overwrite these settings\n// modify settings in game, or put settings in %s to override anything\n\n",
                      defaultsfilename(), autoexecfilename());
    writenamecfg(f);
    f->writetext("\n");
    if(writingconfigurationhook)
        writingconfigurationhook(f);

    dynarray<identifier *> sorted;
    dynarrayput(sorted, identindex.buf, identindex.count);
    // Sorts the copied pointers, leaving identindex in its own order. strcmp compares bytes, so
    // "Zoom" comes before "aim".
    std::sort(sorted.begin(), sorted.end(), [](const identifier *a, const identifier *b) { return strcmp(a->name, b->name) < 0; });
    writepersistentvars(f, sorted);
    f->writetext("\n");
    writebinds(f);
    f->writetext("\n");
    writepersistentaliases(f, sorted);
    f->writetext("\n");
    writecompletions(f);
    dynarrayfree(sorted);
}

// Flushes the file to the disk and closes it; false when any of it failed.
static bool finishfile(stdiostream &file)
{
    // Takes the handle away from the stream, so that the fclose below is the only close.
    FILE *fp = file.file;
    file.file = nullptr;
    // fflush must precede fsync, which only covers data already handed to the system; ferror
    // catches errors left by earlier writes.
    bool ok = fflush(fp) == 0 && !ferror(fp) && fsync(fileno(fp)) == 0;
    // fclose stands first so the file is closed even when ok is already false.
    return fclose(fp) == 0 && ok;
}

static bool writefailed(const char *name)
{
    consoleprinttype(CON_ERROR, "could not write \"%s\"", name);
    return false;
}

bool writecfg(const char *name)
{
    if(!name[0])
        name = configfilename();
    // no name reaches outside the home directory, as with every other file a
    // command writes: neither a map's scripts nor a typed "../x"
    if(!safedataname(name))
    {
        consoleprinttype(CON_ERROR, "cannot write \"%s\" outside the home directory", name);
        return false;
    }
    fixedtext target, temp;
    // a name cut to fit the path buffers would name another file
    bool fits = strlen(name) < FIXEDTEXT_SIZE;
    if(fits)
    {
        const char *path = normalisepathcopy(name);
        fits = strlen(homedirectory) + strlen(path) < FIXEDTEXT_SIZE;
        if(fits)
            copytext(target, resolvepath(path, "w"));
    }
    // fits is tested first because target is unset when it is false. The suffix needs its own
    // length check, as it can overflow a path that fitted.
    if(!fits || formattext(temp, "%s.tmp", target) >= FIXEDTEXT_SIZE)
        return writefailed(name);

    stdiostream file;
    if(!file.openfile(temp, "w"))
        return writefailed(name);
    utf8textstream text;
    text.open(&file, false, true);
    writeconfiguration(&text);
    // a failed write ends the text stream
    bool written = !text.atend();
    // The text stream is closed before the file beneath it, and its state is read before that.
    text.closestream();
    // finishfile is the left operand so that it also runs, and closes the file, after a failed
    // write.
    written = finishfile(file) && written;
    if(!written || rename(temp, target) != 0)
    {
        remove(temp);
        return writefailed(name);
    }
    return true;
}

// Drops the result of writecfg, which has already printed any failure.
static void writecfgcommand(const char *name)
{
    if(overridingwriterefused("writecfg"))
        return;
    writecfg(name);
}
SCRIPTCOMMANDN(writecfg, writecfgcommand, "s");
