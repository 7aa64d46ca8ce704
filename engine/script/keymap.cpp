// The key map: naming keys, binding them, and the release actions.
#include "engine/script/keymap.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "base/charset.h"
#include "base/memory.h"
#include "base/stream.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/value.h"

// Holds the keys that scripts can name and the action text each one has for normal, spectator and
// edit mode. `keymap` has to create a key's entry first; the bind commands then find it by name
// and store a trimmed heap copy, which the get and search commands read back. While an action
// runs, runningkey lets onrelease attach texts to that key, and runningaction keeps bindkey from
// freeing the text in use. writebinds turns the table back into script lines, and clearkeymap
// frees it.
chainedtable<keyentry> keytable;
dynarray<releaseaction> releaseactions;
keyentry *runningkey = nullptr;
char *runningaction = nullptr;

static bool createkeytable()
{
    chainedtableinit(keytable, KEYTABLESIZE);
    return true;
}
// Exists only for its initializer, which sets up the buckets during static initialization. It must
// stay below keytable, because objects in one source file are initialized in order of definition.
static bool keytablecreated = createkeytable();

static const char *const bindcommands[KEYSTATES] = {"bind", "specbind", "editbind"};

// ---- look-up --------------------------------------------------------------------

keyentry *findkeybycode(int32_t code)
{
    return chainedtablefind(keytable, code);
}

keyentry *findkeybyname(const char *name)
{
    // The table is hashed by code, so a name look-up has to walk every bucket. Nothing stops two
    // codes from sharing a name; the entry met first then gets the binds.
    for(int i = 0; i < keytable.size; i++)
        for(chainedtable<keyentry>::node *n = keytable.buckets[i]; n; n = n->next)
            if(n->element.name && !strcasecmp(n->element.name, name))
                return &n->element;
    return nullptr;
}

const char *keynamebycode(int32_t code)
{
    keyentry *k = findkeybycode(code);
    return k ? k->name : nullptr;
}

void getkeyaction(const char *name, int state)
{
    keyentry *k = findkeybyname(name);
    // The state is used as an index unchecked, so callers must pass one of the KEYSTATE values
    // below KEYSTATES.
    returntextcopy(k ? k->actions[state] : "");
}

char *searchbindlist(const char *text, int state)
{
    dynarray<char> names;
    chainedtableeach(keytable, [&](keyentry &k) {
        // Bound texts are stored trimmed, so a search text with blanks at its ends matches none of
        // them. An empty text lists the named keys that have no action in this state.
        if(!k.name || strcmp(k.actions[state], text))
            return;
        if(names.count)
            dynarrayadd(names, ' ');
        dynarrayput(names, k.name, int(strlen(k.name)));
    });
    // The collected names have no terminator, so the length is passed along; the literal stands in
    // when nothing matched and the buffer was never filled.
    char *result = dupstringlen(names.count ? names.buf : "", names.count);
    dynarrayfree(names);
    return result;
}

// ---- binding --------------------------------------------------------------------

static bool overridingcode()
{
    return (identflagword & IDF_OVERRIDDEN) != 0;
}

// A copy without the white space (of the internal character set) at both ends.
static char *trimmedcopy(const char *text)
{
    const char *begin = text;
    // The cast matters where char is signed: codes above 127 would otherwise reach ischarspace as
    // negative numbers.
    while(*begin && ischarspace(uint8_t(*begin)))
        begin++;
    const char *end = begin + strlen(begin);
    // The bound on begin stops the scan for a text of blanks only, which becomes "", the same as
    // unbound; "  jump " becomes "jump".
    while(end > begin && ischarspace(uint8_t(end[-1])))
        end--;
    return dupstringlen(begin, int(end - begin));
}

void bindkey(const char *name, const char *action, int state)
{
    keyentry *k = findkeybyname(name);
    if(!k)
    {
        consoleprinttype(CON_ERROR, "unknown key \"%s\"", name);
        return;
    }
    // the text being run stays alive until its run ends; runbind frees it then
    if(k->actions[state] != runningaction)
        memfree(k->actions[state]);
    k->actions[state] = trimmedcopy(action);
}

void bindkeychecked(const char *name, const char *action, int state, const char *command)
{
    if(overridingcode())
    {
        consoleprinttype(CON_ERROR, "cannot override %s \"%s\"", command, name);
        return;
    }
    // The command word serves only the refusal message; the state alone decides which action is
    // replaced.
    bindkey(name, action, state);
}

// ---- key events -------------------------------------------------------------------

bool queuerelease(char *action)
{
    if(!runningkey)
    {
        memfree(action);
        return false;
    }
    // Stores the entry's address, which stays valid because entries are not removed one by one,
    // only all together in clearkeymap.
    releaseaction r = {runningkey, action};
    dynarrayadd(releaseactions, r);
    return true;
}

// ---- saving and clearing ---------------------------------------------------------

void writebinds(bytestream *f)
{
    dynarray<keyentry *> keys;
    chainedtableeach(keytable, [&](keyentry &k) {
        if(k.name)
            dynarrayadd(keys, &k);
    });
    // Sorting makes the output independent of bucket order. strcmp is case-sensitive, unlike the
    // look-up, so "Z" comes before "a".
    std::sort(keys.begin(), keys.end(), [](const keyentry *a, const keyentry *b) { return strcmp(a->name, b->name) < 0; });
    for(int state = 0; state < KEYSTATES; state++)
        for(keyentry *k : keys)
        {
            const char *action = k->actions[state];
            if(!action[0])
                continue;
            // Brackets keep the script readable, but only suit a text that fitsinbrackets accepts;
            // others are written as a quoted string.
            if(fitsinbrackets(action))
                f->writeformatted("%s %s [%s]\n", bindcommands[state], quotetext(k->name), action);
            else
                f->writeformatted("%s %s %s\n", bindcommands[state], quotetext(k->name), quotetext(action));
        }
    dynarrayfree(keys);
}

void clearkeymap()
{
    // Queued releases point into the table, so they go before the entries do.
    for(releaseaction &r : releaseactions)
        memfree(r.action);
    dynarrayfree(releaseactions);
    // The texts are freed while the entries can still be reached, before the table itself is
    // destroyed.
    chainedtableeach(keytable, [](keyentry &k) {
        memfree(k.name);
        for(char *&action : k.actions)
            memfree(action);
    });
    chainedtabledestroy(keytable);
    chainedtableinit(keytable, KEYTABLESIZE);
}

// ---- commands ---------------------------------------------------------------------

static void keymap(int32_t *code, const char *name)
{
    if(overridingcode())
    {
        consoleprinttype(CON_ERROR, "cannot override keymap %d", *code);
        return;
    }
    keyentry *k = findkeybycode(*code);
    if(!k)
    {
        // The bucket is chosen from the code before the entry holds it; k->code must then be set
        // to the same value, or later look-ups would miss the entry.
        k = &chainedtablelink(keytable, chainedtablebucket(keytable, *code))->element;
        *k = keyentry();
        k->code = *code;
        // Every state gets a heap "" because searching and saving read the actions without a null
        // check, and bindkey frees the old text.
        for(char *&action : k->actions)
            action = dupstring("");
    }
    memfree(k->name);
    // Naming a known code again changes only its name; its three actions stay.
    k->name = dupstring(name);
}
SCRIPTCOMMAND(keymap, "is");

static void bind(const char *name, const char *action)
{
    bindkeychecked(name, action, KEYSTATE_NORMAL, "bind");
}
SCRIPTCOMMAND(bind, "ss");

static void specbind(const char *name, const char *action)
{
    bindkeychecked(name, action, KEYSTATE_SPECTATOR, "specbind");
}
SCRIPTCOMMAND(specbind, "ss");

static void editbind(const char *name, const char *action)
{
    bindkeychecked(name, action, KEYSTATE_EDIT, "editbind");
}
SCRIPTCOMMAND(editbind, "ss");

static void getbind(const char *name)
{
    getkeyaction(name, KEYSTATE_NORMAL);
}
SCRIPTCOMMAND(getbind, "s");

static void getspecbind(const char *name)
{
    getkeyaction(name, KEYSTATE_SPECTATOR);
}
SCRIPTCOMMAND(getspecbind, "s");

static void geteditbind(const char *name)
{
    getkeyaction(name, KEYSTATE_EDIT);
}
SCRIPTCOMMAND(geteditbind, "s");

static void searchbinds(const char *text)
{
    // searchbindlist already returns a heap text, so it is passed on without the copy that
    // getkeyaction makes.
    returntext(searchbindlist(text, KEYSTATE_NORMAL));
}
SCRIPTCOMMAND(searchbinds, "s");

static void searchspecbinds(const char *text)
{
    returntext(searchbindlist(text, KEYSTATE_SPECTATOR));
}
SCRIPTCOMMAND(searchspecbinds, "s");

static void searcheditbinds(const char *text)
{
    returntext(searchbindlist(text, KEYSTATE_EDIT));
}
SCRIPTCOMMAND(searcheditbinds, "s");

static void onrelease(const char *text)
{
    // queuerelease takes the copy in either case, so its result needs no handling here.
    queuerelease(dupstring(text));
}
SCRIPTCOMMAND(onrelease, "s");
