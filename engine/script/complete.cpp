// Tab completion: the sources of candidates, the commands that set them up, one completion step, and their saved lines.
#include "engine/script/complete.h"

#include <algorithm>
#include <cstring>

#include "base/paths.h"
#include "base/stream.h"
#include "engine/core/clock.h"
#include "engine/script/cmdline.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/list.h"
#include "engine/script/value.h"

// Ties command names to shared sources of candidates and steps the command line through the
// matches, one Tab at a time. addcomplete finds or makes a source in completionsources and points
// the command's entry in commandcompletions at it. completeline takes the source of the typed
// command, or the identifier table when there is none, and puts in the next match in strcmp order.
// completelength and lastcompletion carry the step from one Tab to the next, so resetcomplete must
// run before a newly typed text is completed. writecompletions turns the entries back into script
// lines that lead to addcomplete again.
chainedtable<completionsource> completionsources;
chainedtable<keyedentry<completionsource *>> commandcompletions;
int32_t completelength = 0;
fixedtext lastcompletion = "";

static bool createcompletiontables()
{
    chainedtableinit(completionsources, COMPLETETABLESIZE);
    chainedtableinit(commandcompletions, COMPLETETABLESIZE);
    return true;
}
// Stands after both tables because initialisers in one source file run in order of definition, and
// the tables must be constructed before they are set up.
static bool completiontablescreated = createcompletiontables();

void resetcomplete()
{
    // Zero alone is enough: completeline clears lastcompletion itself when it measures the text
    // anew.
    completelength = 0;
}

// ---- sources ----------------------------------------------------------------------

static bool sameextension(const char *a, const char *b)
{
    // Two nulls are equal and a null never equals a text; strcmp must not be given a null.
    if(!a || !b)
        return a == b;
    return !strcmp(a, b);
}

static completionsource *findsource(int kind, const char *text, const char *extension)
{
    // The bucket depends on the text alone, so sources that differ only in kind or extension share
    // a chain and all three must be compared.
    int b = chainedtablebucket(completionsources, text);
    for(chainedtable<completionsource>::node *n = completionsources.buckets[b]; n; n = n->next)
    {
        completionsource &s = n->element;
        if(s.kind == kind && !strcmp(s.text, text) && sameextension(s.extension, extension))
            return &s;
    }
    return nullptr;
}

static completionsource *obtainsource(int kind, const char *text, const char *extension)
{
    if(completionsource *s = findsource(kind, text, extension))
        return s;
    completionsource *s = &chainedtablelink(completionsources, chainedtablebucket(completionsources, text))->element;
    *s = completionsource();
    s->kind = kind;
    s->text = dupstring(text);
    s->extension = extension ? dupstring(extension) : nullptr;
    // A list is split once, here, and its candidates then stay fixed; a file source starts empty
    // and is listed by completeline when first used.
    if(kind == COMPLETE_LIST)
        splitlist(text, s->candidates);
    return s;
}

void addcomplete(const char *command, int kind, const char *text, const char *extension)
{
    if(identflagword & IDF_OVERRIDDEN)
    {
        consoleprinttype(CON_ERROR, "cannot override complete %s", command);
        return;
    }
    keyedentry<completionsource *> *entry = chainedtablefind(commandcompletions, command);
    // The entry stays, with a null source, so that a later call can reuse it and its key.
    if(!text[0])
    {
        if(entry)
            entry->value = nullptr;
        return;
    }
    // Declared outside the branch because text points into it until obtainsource has copied it.
    fixedtext dir;
    if(kind == COMPLETE_FILES)
    {
        // Trailing separators are cut so that "demo/" and "demo" share one source.
        copytext(dir, text);
        size_t len = strlen(dir);
        while(len > 0 && (dir[len - 1] == '/' || dir[len - 1] == '\\'))
            dir[--len] = 0;
        text = dir;
        if(extension && (!extension[0] || strchr(extension, '*')))
            extension = nullptr;
    }
    else
        extension = nullptr;
    completionsource *source = obtainsource(kind, text, extension);
    if(!entry)
    {
        entry = &chainedtablelink(commandcompletions, chainedtablebucket(commandcompletions, command))->element;
        entry->key = dupstring(command);
    }
    entry->value = source;
}

static bool textbefore(const char *a, const char *b)
{
    return strcmp(a, b) < 0;
}

// The entries a listing without an extension includes that name no file.
static bool isdirectorylink(const char *name)
{
    return !strcmp(name, ".") || !strcmp(name, "..");
}

// Lists the directory again, sorted and without repeated names.
static void rescansource(completionsource &s)
{
    dynarrayfreetexts(s.candidates);
    listallfiles(s.text, s.extension, s.candidates);
    // Sorting puts equal names side by side, so comparing with the last kept name finds every
    // repeat: ".", "a", "a", "b" becomes "a", "b".
    std::sort(s.candidates.begin(), s.candidates.end(), textbefore);
    int kept = 0;
    for(int i = 0; i < s.candidates.count; i++)
    {
        if(isdirectorylink(s.candidates.buf[i]) || (kept && !strcmp(s.candidates.buf[kept - 1], s.candidates.buf[i])))
            memfree(s.candidates.buf[i]);
        else
            s.candidates.buf[kept++] = s.candidates.buf[i];
    }
    s.candidates.count = kept;
    s.scantime = realmillis;
}

// ---- one completion step -----------------------------------------------------------

// Keeps the smallest candidate above lastcompletion whose first n characters
// are those of typed.
static void considercandidate(const char *candidate, const char *typed, size_t n, const char *&chosen)
{
    // The second test is strict, so the candidate shown last is not chosen again; with n 0 the
    // first test passes every candidate.
    if(strncmp(candidate, typed, n) || strcmp(candidate, lastcompletion) <= 0)
        return;
    if(!chosen || strcmp(candidate, chosen) < 0)
        chosen = candidate;
}

// The command's source when the typed text has an argument and completion
// for that command is on; null otherwise.
static completionsource *argumentsource(const char *typed)
{
    const char *space = strchr(typed, ' ');
    // Without a space the command name itself is being completed, which the caller does from the
    // identifier table.
    if(!space)
        return nullptr;
    fixedtext command;
    copytext(command, typed);
    if(size_t(space - typed) < sizeof(command))
        command[space - typed] = 0;
    keyedentry<completionsource *> *entry = chainedtablefind(commandcompletions, command);
    return entry ? entry->value : nullptr;
}

void completeline(char *s, const char *prefix)
{
    size_t prefixlen = prefix ? strlen(prefix) : 0;
    if(prefix && strncmp(s, prefix, prefixlen))
    {
        fixedtext joined;
        formattext(joined, "%s%s", prefix, s);
        copytext(s, joined);
    }
    const char *typed = s + prefixlen;
    if(!typed[0])
        return;
    // Measured once and then kept, so later Tabs match what was typed and not the candidate put in
    // its place. With "con" typed and only confade and conskip matching, the length stays 3: the
    // first Tab gives confade, the second conskip.
    if(!completelength)
    {
        completelength = int32_t(strlen(typed));
        lastcompletion[0] = 0;
    }

    const char *chosen = nullptr;
    size_t headlen = prefixlen;
    if(completionsource *source = argumentsource(typed))
    {
        headlen = size_t(strchr(typed, ' ') - s) + 1;
        // The initial scantime of -1 is below any opening time from 0 up, so a source never listed
        // is read on first use.
        if(source->kind == COMPLETE_FILES && source->scantime < commandopenedat)
            rescansource(*source);
        if(!source->candidates.count)
        {
            lastcompletion[0] = 0;
            return;
        }
        // a length measured on a shorter line (one recalled from the history)
        // matches every candidate rather than reading before the argument
        long n = long(prefixlen) + completelength - long(headlen);
        // For "/map ba" with prefix "/", completelength is 6 and headlen 5, so n is 1 + 6 - 5 = 2
        // and only names starting with "ba" pass.
        for(char *candidate : source->candidates)
            considercandidate(candidate, s + headlen, n > 0 ? size_t(n) : 0, chosen);
    }
    else
        chainedtableeach(identtable, [&](identifier &id) { considercandidate(id.name, typed, size_t(completelength), chosen); });

    // Past the last match the line stays as it is, and the cleared lastcompletion lets the next
    // Tab start again from the smallest candidate.
    if(!chosen)
    {
        lastcompletion[0] = 0;
        return;
    }
    copytext(lastcompletion, chosen);
    s[headlen] = 0;
    appendtext(s, lastcompletion);
}

// ---- saving and commands -----------------------------------------------------------

void writecompletions(bytestream *f)
{
    dynarray<keyedentry<completionsource *> *> entries;
    chainedtableeach(commandcompletions, [&](keyedentry<completionsource *> &e) {
        if(e.value)
            dynarrayadd(entries, &e);
    });
    // Sorted so that the saved order does not depend on how the table's buckets are laid out.
    std::sort(entries.begin(), entries.end(), [](const keyedentry<completionsource *> *a, const keyedentry<completionsource *> *b) { return strcmp(a->key, b->key) < 0; });
    for(keyedentry<completionsource *> *e : entries)
    {
        const completionsource &s = *e->value;
        // A null extension is written as "*", which addcomplete turns back into null when the line
        // is run.
        if(s.kind == COMPLETE_LIST)
        {
            if(fitsinbrackets(s.text))
                f->writeformatted("listcomplete %s [%s]\n", quoteifneeded(e->key), s.text);
            else
                f->writeformatted("listcomplete %s %s\n", quoteifneeded(e->key), quotetext(s.text));
        }
        else
            f->writeformatted("complete %s %s %s\n", quoteifneeded(e->key), quotetext(s.text), quotetext(s.extension ? s.extension : "*"));
    }
    dynarrayfree(entries);
}

static void complete(const char *command, const char *dir, const char *extension)
{
    addcomplete(command, COMPLETE_FILES, dir, extension);
}
SCRIPTCOMMAND(complete, "sss");

static void listcomplete(const char *command, const char *list)
{
    addcomplete(command, COMPLETE_LIST, list, nullptr);
}
SCRIPTCOMMAND(listcomplete, "ss");
