// The shader table: records, lookups, drawing with a record or its variants, the query commands and the shared parameter names.
#include <cstring>

#include "base/chainedtable.h"
#include "base/fixedtext.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/value.h"
#include "engine/shader/shader.h"

// Owns the shader records and the shared parameter names, and picks which record is bound for a
// draw. Records are created by name, found again through lookupshader, and carry a detailshader
// pointer to the record that really draws. claimshader fills that pointer when it is missing and
// marks the record forced, which makes it survive a change of the detail settings; findshader sees
// only records that have it. applyshader and applyvariant bind the chosen record and then flush
// its parameters.
static void detailchanged();
static void setshader(const char *name);
static void forceshader(const char *name);
static void isshaderdefined(const char *name);
static void isshadernative(const char *name);

// read-only (range 1..0): results of the GL set-up, which sets them
INTVARX(renderpath, 0, 1, 0, 0, nullptr);
INTVARX(useubo, 0, 1, 0, 0, nullptr);
INTVARX(usebue, 0, 1, 0, 0, nullptr);
INTVARR(reservevpparams, 16);
INTVARR(maxvpenvparams, 0);
INTVARR(maxvplocalparams, 0);
INTVARR(maxfpenvparams, 0);
INTVARR(maxfplocalparams, 0);
INTVARR(maxtexcoords, 0);
INTVARR(maxvsuniforms, 0);
INTVARR(maxfsuniforms, 0);
INTVARR(maxvaryings, 0);
INTVAR(dbgshader, 0, 0, 2);
INTVAR(dbgubo, 0, 0, 1);
INTVARR(reserveshadowmaptc, 0);
INTVARR(reservedynlighttc, 0);
INTVARR(minimizedynlighttcusage, 0);
INTVAR(defershaders, 0, 1, 1);
// This setting and shaderdetail both name detailchanged as their handler, as each affects which
// detail shader is chosen.
INTVARF(nativeshaders, 0, 1, 1, detailchanged);
INTVARFP(shaderdetail, 0, 3, 3, detailchanged);
SCRIPTCOMMAND(setshader, "s");
SCRIPTCOMMAND(forceshader, "s");
SCRIPTCOMMAND(isshaderdefined, "s");
SCRIPTCOMMAND(isshadernative, "s");

// ---- the table ----------------------------------------------------------------------

static inline const char *chainedtablekey(const shaderrecord &s)
{
    return s.name;
}

// Both tables live until exit; records are never freed singly.
static chainedtable<shaderrecord> shadertable;

// One entry per distinct parameter name; the string is owned here and freed at exit.
struct paramname
{
    char *name = nullptr;
};

static inline const char *chainedtablekey(const paramname &p)
{
    return p.name;
}

static chainedtable<paramname> paramnametable;

// The record bindshader last accepted, or null after a release.
shaderrecord *curshader = nullptr;
shaderrecord *defaultshader = nullptr, *stdworldshader = nullptr, *rectshader = nullptr, *cubemapshader = nullptr,
             *notextureshader = nullptr, *nocolorshader = nullptr, *nocolorglslshader = nullptr, *foggedshader = nullptr,
             *foggednotextureshader = nullptr, *lineshader = nullptr, *foggedlineshader = nullptr;
// standardshaders is on only while the fallbacks are built or the definitions file runs.
bool standardshaders = false, forceshaders = true;

shaderrecord *lookupshader(const char *name)
{
    if(!name)
        return nullptr;
    return chainedtablefind(shadertable, name);
}

// Overwrites the record without freeing anything, so whatever it owns must be released first. The
// fast entries are pointed back at the record itself, so they are not null after a reset.
static void resetrecord(shaderrecord *s)
{
    char *name = s->name;
    *s = shaderrecord();
    s->name = name;
    for(shaderrecord *&fast : s->fastshader)
        fast = s;
}

// Returns an existing record as it stands, with its old contents; only a new name gives a blank
// one.
shaderrecord *makeshaderrecord(const char *name)
{
    if(!shadertable.buckets)
        chainedtableinit(shadertable, 1024);
    if(shaderrecord *s = chainedtablefind(shadertable, name))
        return s;
    shaderrecord fresh;
    fresh.name = dupstring(name);
    shaderrecord *s = chainedtableaccess(shadertable, (const char *)fresh.name, fresh);
    // The reset must be done on the stored record, because the fast pointers have to hold its
    // final address.
    resetrecord(s);
    return s;
}

// Frees what a record owns; the name stays.
static void freerecordcontents(shaderrecord *s)
{
    memfree(s->vertextext);
    memfree(s->fragmenttext);
    memfree(s->defertext);
    dynarrayfree(s->paramdefs);
    for(dynarray<shaderrecord *> &row : s->variants)
        dynarrayfree(row);
    memfree(s->slotuniforms);
    memfree(s->slotuniformmap);
    dynarrayfree(s->uniformblocks);
    dynarrayfree(s->attribs);
}

// Other records and globals that point at s are not updated, so they must be cleared by the
// caller. The record is matched by address, and one that is not in its bucket is left alone.
void removeshaderrecord(shaderrecord *s)
{
    typedef chainedtable<shaderrecord>::node node;
    if(!shadertable.buckets)
        return;
    // Computed while the name still exists, since the name is the hash key.
    int bucket = chainedtablebucket(shadertable, (const char *)s->name);
    for(node **link = &shadertable.buckets[bucket]; *link; link = &(*link)->next)
    {
        if(&(*link)->element != s)
            continue;
        node *n = *link;
        *link = n->next;
        freerecordcontents(s);
        memfree(s->name);
        s->name = nullptr;
        resetrecord(s);
        // The node is already out of its bucket chain here; reusing next any earlier would lead
        // the chain into the free list. The node's memory may be handed to a later record.
        n->next = shadertable.freelist;
        shadertable.freelist = n;
        shadertable.count--;
        return;
    }
}

void forallshaders(void (*fn)(shaderrecord *))
{
    if(!shadertable.buckets)
        return;
    chainedtableeach(shadertable, [&](shaderrecord &s) { fn(&s); });
}

// Its destructor frees both tables at exit. Being defined after them in this file, it is destroyed
// before they are.
static struct shadertablefree
{
    ~shadertablefree()
    {
        if(shadertable.buckets)
        {
            chainedtableeach(shadertable, [](shaderrecord &s) {
                freerecordcontents(&s);
                memfree(s.name);
            });
            chainedtabledestroy(shadertable);
        }
        if(paramnametable.buckets)
        {
            chainedtableeach(paramnametable, [](paramname &p) { memfree(p.name); });
            chainedtabledestroy(paramnametable);
        }
        dynarrayfree(pendingparams);
    }
} freeatexit;

// Equal spellings yield the same pointer, which lets parameter names be compared without strcmp.
// Null is treated as the empty name, and the result stays valid until exit.
const char *internparamname(const char *name)
{
    if(!paramnametable.buckets)
        chainedtableinit(paramnametable, 256);
    if(!name)
        name = "";
    if(paramname *p = chainedtablefind(paramnametable, name))
        return p->name;
    paramname fresh;
    fresh.name = dupstring(name);
    return chainedtableaccess(paramnametable, (const char *)fresh.name, fresh)->name;
}

// ---- lookups ----------------------------------------------------------------------

shaderrecord *findshader(const char *name)
{
    shaderrecord *s = lookupshader(name);
    return s && s->detailshader ? s : nullptr;
}

// Returns null only for an unknown name.
shaderrecord *claimshader(const char *name)
{
    shaderrecord *s = lookupshader(name);
    if(!s)
        return nullptr;
    if(!s->detailshader)
        fixdetailshader(s, true, true);
    s->forced = 1;
    return s;
}

// ---- drawing with a record ------------------------------------------------------------

void applyshader(shaderrecord *s)
{
    // Without a render path, or before a detail shader is chosen, the call does nothing and the
    // earlier program stays bound.
    if(!s || !s->detailshader || !renderpath)
        return;
    if(s->detailshader != curshader)
        bindshader(s->detailshader);
    // Flushes what is really bound: bindshader may have refused the new record, and uniforms go to
    // the program in use.
    flushshaderparams(curshader, nullptr);
}

// Draws with the variant at row and column, falling back towards column 0 and then to the base
// record.
void applyvariant(shaderrecord *s, int column, int row, slot *texslot)
{
    if(!s || !s->detailshader || !renderpath)
        return;
    shaderrecord *chosen = s->detailshader;
    if(row >= 0 && row < MAXVARIANTROWS)
    {
        dynarray<shaderrecord *> &entries = chosen->variants[row];
        // Clamps to the last entry. Column 5 in a row of three tries 2, 1 and 0 and takes the
        // first valid one; an empty row starts at -1, so the base is used.
        int start = column < entries.count - 1 ? column : entries.count - 1;
        for(int i = start; i >= 0; i--)
            if(!entries[i]->invalid())
            {
                chosen = entries[i];
                break;
            }
    }
    if(chosen != curshader)
        bindshader(chosen);
    flushshaderparams(curshader, texslot);
}

// ---- the detail settings --------------------------------------------------------------

void (*detailshaderschangedhook)() = nullptr;

// Unforced records lose their choice and wait to be claimed again, while forced ones are chosen
// anew at once. The hook comes last, when the new choices are in place.
static void detailchanged()
{
    forallshaders([](shaderrecord *s) {
        if(!s->forced)
            s->detailshader = nullptr;
    });
    forallshaders([](shaderrecord *s) {
        if(s->forced)
            fixdetailshader(s, true, true);
    });
    if(detailshaderschangedhook)
        detailshaderschangedhook();
}

// ---- commands -------------------------------------------------------------------------

static void setshader(const char *name)
{
    // The pending list is emptied even if the name turns out to be unknown, in which case
    // slotshader keeps its earlier value.
    dynarrayshrink(pendingparams, 0);
    shaderrecord *s = lookupshader(name);
    if(s)
        slotshader = s;
    else if(renderpath)
        consoleprinttype(CON_ERROR, "no such shader: %s", name);
}

static void forceshader(const char *name)
{
    claimshader(name);
}

// A record that exists but has no detail shader yet counts as undefined.
static void isshaderdefined(const char *name)
{
    returnint(findshader(name) ? 1 : 0);
}

static void isshadernative(const char *name)
{
    shaderrecord *s = findshader(name);
    returnint(s && s->native ? 1 : 0);
}
