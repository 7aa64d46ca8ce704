// The identifier table, registration from static initialisers, look-up and alias values.
#include "engine/script/ident.h"

#include <cstdio>
#include <cstring>

#include "engine/core/fatal.h"
#include "engine/script/bytecode.h"

// Keeps the names of the script language in one table plus an index array, and lets static
// initialisers register names before that table exists. Registration functions fill a zeroed
// record and hand it to insertident, which queues it until setupidentifiers has started to give
// the argument aliases and the dummy their fixed indices. Look-ups go through findident, and
// obtainident adds creation of missing names. Changes to an alias depend on whether it is an
// argument: arguments are bound through currentframe, others change in the record itself. The
// commands at the end offer part of this to scripts.
chainedtable<identifier> identtable;
dynarray<identifier *> identindex;
// Constant initialised, so it already reads false when static initialisers of other files run
// first.
bool identtableready = false;
identifier *dummyident = nullptr;
int32_t identflagword = 0;

// Registrations made before the table exists, oldest first.
static dynarray<identifier> pendingidents;

// At top level every argument alias counts as bound.
static callframe topframe = {nullptr, nullptr, 0x1FFFFFF, nullptr};
callframe *currentframe = &topframe;

// Zeroing leaves hook, cached code, saved-value stack and slot caller null. A kind of 0 means
// ID_INTVAR, so other registrations must set kind themselves.
static identifier blankident()
{
    identifier id;
    memset((void *)&id, 0, sizeof(id));
    return id;
}

// ---- table ----------------------------------------------------------------

identifier *insertident(const identifier &record)
{
    // Callers get null while the record is only queued; its index is not known until it is
    // inserted.
    if(!identtableready)
    {
        dynarrayadd(pendingidents, record);
        return nullptr;
    }
    identifier *id = chainedtableaccess(identtable, record.name, record);
    // Taken before the append, so identindex.buf[id->index] is the record itself.
    id->index = identindex.count;
    dynarrayadd(identindex, id);
    return id;
}

int setupidentifiers()
{
    // Must come first: with the flag still false, the insertions below would go back into the
    // pending list.
    identtableready = true;
    // The arguments go in before anything else because isargident tests only index < 25: arg1 gets
    // index 0 and arg25 index 24.
    for(int n = 1; n <= MAXARGS; n++)
    {
        char name[16];
        snprintf(name, sizeof(name), "arg%d", n);
        if(findident(name))
            continue;
        identifier id = blankident();
        id.kind = ID_ALIAS;
        id.name = dupstring(name);
        id.valuetype = VAL_NONE;
        id.flags = IDF_ARGUMENT;
        insertident(id);
    }
    dummyident = obtainident("//dummy", IDF_UNKNOWN);
    for(int i = 0; i < pendingidents.count; i++)
        insertident(pendingidents.buf[i]);
    dynarrayfree(pendingidents);
    return 1;
}

identifier *findident(const char *name)
{
    return chainedtablefind(identtable, name);
}

bool hasident(const char *name)
{
    return findident(name) != nullptr;
}

identifier *findvisibleident(const char *name)
{
    identifier *id = findident(name);
    // isargident has to precede isargbound, which shifts by the index and is meaningful only for
    // argument indices. At top level all 25 bits are set, so no argument is hidden there.
    if(id && id->kind == ID_ALIAS && isargident(id) && !isargbound(id))
        return nullptr;
    return id;
}

identifier *obtainident(const char *name, int32_t flags)
{
    identifier *id = findident(name);
    if(id)
        return id;
    // Checked only for names not yet in the table. Returning the dummy gives the caller a real
    // record to work with after the error.
    if(isnumbertext(name))
    {
        scripterror("number %s is not a valid identifier name", name);
        return dummyident;
    }
    identifier record = blankident();
    record.kind = ID_ALIAS;
    // The record keeps its own copy, so the caller may free its text afterwards, as valuetoident
    // does.
    record.name = dupstring(name);
    record.valuetype = VAL_NONE;
    record.flags = flags;
    return insertident(record);
}

identifier *valuetoident(scriptvalue &v)
{
    identifier *id;
    switch(v.type)
    {
    case VAL_IDENT:
        return v.p.id;
    case VAL_BORROWED:
        id = obtainident(v.p.cs, IDF_UNKNOWN);
        break;
    case VAL_TEXT:
        id = obtainident(v.p.s, IDF_UNKNOWN);
        // Freed only after the look-up, which reads the text and may copy it into a new record.
        // Borrowed text above is left to its owner.
        memfree(v.p.s);
        break;
    default:
        freevalue(v);
        id = dummyident;
        break;
    }
    v.type = VAL_IDENT;
    v.p.id = id;
    return id;
}

identifier *identforassign(const char *name, int32_t flags)
{
    // The flags matter only when the name is new; an existing record keeps its own.
    identifier *id = obtainident(name, flags);
    if(id->kind == ID_ALIAS)
        bindargnone(id);
    return id;
}

// ---- registration ---------------------------------------------------------

int32_t registerintvar(const char *name, int32_t minval, int32_t defval, int32_t maxval, int32_t *storage, identhook hook, int32_t flags)
{
    identifier id = blankident();
    id.kind = ID_INTVAR;
    id.name = name;
    id.minint = minval;
    id.maxint = maxval;
    id.intstore = storage;
    id.hook = hook;
    // An inverted range marks the variable read-only. The default is not written to storage here:
    // the registration macro stores the returned value.
    id.flags = flags | (maxval < minval ? IDF_READONLY : 0);
    insertident(id);
    return defval;
}

float registerfloatvar(const char *name, float minval, float defval, float maxval, float *storage, identhook hook, int32_t flags)
{
    identifier id = blankident();
    id.kind = ID_FLOATVAR;
    id.name = name;
    id.minfloat = minval;
    id.maxfloat = maxval;
    id.floatstore = storage;
    id.hook = hook;
    id.flags = flags | (minval > maxval ? IDF_READONLY : 0);
    insertident(id);
    return defval;
}

char *registerstringvar(const char *name, const char *defval, char **storage, identhook hook, int32_t flags)
{
    identifier id = blankident();
    id.kind = ID_STRINGVAR;
    id.name = name;
    id.stringstore = storage;
    id.hook = hook;
    id.flags = flags;
    insertident(id);
    return dupstring(defval);
}

// Walks the signature letters; returns the argument count (at most 25) and
// the mask of letters passed as their payload. Fatal on a bad letter or on
// more than 8 arguments without C or V.
static uint32_t checksignature(const char *name, const char *signature, int *count, bool *joined)
{
    uint32_t mask = 0;
    int n = 0;
    bool limitless = false;
    for(int i = 0; signature[i]; i++)
    {
        switch(signature[i])
        {
        case '$':
        case 'e':
        case 'r':
        case 's':
            if(n <= MAXARGS - 1)
            {
                // Marks this position as passed by payload; letters in the next group count an
                // argument but leave their bit clear.
                mask |= 1u << n;
                n++;
            }
            break;
        case 'D':
        case 'N':
        case 'b':
        case 'f':
        case 'i':
        case 't':
            if(n <= MAXARGS - 1)
                n++;
            break;
        case '1':
        case '2':
        case '3':
        case '4':
            // the previous letters repeat until 25 arguments are counted
            if(n <= MAXARGS - 1)
            {
                // Steps back over the given number of letters, and the loop's i++ then lands on
                // the first of them. In "si2V" the digit is at 2, so i becomes -1 and reading
                // resumes at 's'; s and i alternate until n is 25, then the digit is passed over
                // and V is read. In "i2" i becomes -2, before the start, which is fatal.
                i -= signature[i] - '0' + 1;
                if(i < -1)
                    fatalerror("builtin %s declared with illegal type: %s", name, signature);
            }
            break;
        case 'C':
        case 'V':
            limitless = true;
            break;
        default:
            fatalerror("builtin %s declared with illegal type: %s", name, signature);
        }
    }
    // With C or V the count may reach 25, since the handler then takes one or two parameters
    // however many arguments there are.
    if(!limitless && n > MAXCOMMANDARGS)
        fatalerror("builtin %s declared with too many args: %d", name, n);
    *count = n;
    *joined = limitless;
    return mask;
}

int signatureparams(const char *signature)
{
    if(strchr(signature, 'C'))
        return 1;
    if(strchr(signature, 'V'))
        return 2;
    int n = 0;
    bool joined = false;
    checksignature("", signature, &n, &joined);
    return n;
}

int registercommandraw(const char *name, commandhandler handler, commandcaller caller, int nparams, const char *signature)
{
    // No slot caller is given, so the command is called through caller and plainargs stays false.
    return registercommandslots(name, handler, caller, nullptr, 0, nparams, signature);
}

int registercommandslots(const char *name, commandhandler handler, commandcaller caller, commandslotcaller slotcaller, uint32_t payloadmask, int nparams,
                         const char *signature)
{
    int count = 0;
    bool joined = false;
    // Runs before signatureparams, which checks the signature again with a blank name, so a fatal
    // error here can name the command.
    uint32_t mask = checksignature(name, signature, &count, &joined);
    // a handler whose parameters disagree with its signature would be called
    // with the wrong arguments
    if(nparams != signatureparams(signature))
        fatalerror("builtin %s declared with %d parameters for signature %s", name, nparams, signature);
    identifier id = blankident();
    id.kind = ID_COMMAND;
    id.name = name;
    id.signature = signature;
    id.argmask = mask;
    id.handler = handler;
    id.caller = caller;
    id.numparams = nparams;
    // joined arguments come as one text or as the values and their count
    if(!joined && !strpbrk(signature, "CV") && payloadmask == mask)
        id.slotcaller = slotcaller;
    // The whole signature must consist of these letters; "st" fails at its first letter, while a
    // signature without letters passes.
    id.plainargs = id.slotcaller && strspn(signature, "ibfNDr$") == strlen(signature);
    insertident(id);
    return 0;
}

int registerkeyword(int kind, const char *name)
{
    identifier id = blankident();
    id.kind = kind;
    id.name = name;
    id.signature = "";
    insertident(id);
    return 1;
}

// ---- alias values -----------------------------------------------------------

// Binds an argument alias in the current frame through the frame's node.
static void pushargbinding(identifier *alias, scriptvalue value)
{
    pushaliasvalue(alias, value, currentframe->argstack[alias->index]);
    // Records that this frame holds the binding, so later assignments replace the value instead of
    // saving it again. With only arg1 bound the mask is 1; binding arg3, index 2, makes it 5.
    currentframe->usedargs |= 1u << alias->index;
}

void bindargalias(identifier *alias, scriptvalue value)
{
    if(isargbound(alias))
        replacealiasvalue(alias, value);
    else
        pushargbinding(alias, value);
}

void bindargnone(identifier *alias)
{
    if(isargident(alias) && !isargbound(alias))
        pushargbinding(alias, nonevalue);
}

// The value is consumed on every path: stored in the alias or freed on refusal, so the caller must
// not free it again.
void definealias(const char *name, scriptvalue value)
{
    identifier *id = findident(name);
    if(!id)
    {
        if(isnumbertext(name))
        {
            scripterror("cannot alias number %s", name);
            freevalue(value);
            return;
        }
        identifier record = blankident();
        record.kind = ID_ALIAS;
        record.name = dupstring(name);
        record.valuetype = value.type;
        record.value = value.p;
        record.flags = identflagword;
        insertident(record);
    }
    else if(id->kind == ID_ALIAS)
    {
        // Arguments keep their flags, including IDF_ARGUMENT. Other aliases get identflagword,
        // which also clears IDF_UNKNOWN from one that had only been referenced.
        if(isargident(id))
            bindargalias(id, value);
        else
            setaliasvalue(id, value);
    }
    else
    {
        scripterror("cannot redefine builtin %s with an alias", id->name);
        freevalue(value);
    }
}

void setaliastext(const char *name, const char *text)
{
    // Copied because definealias takes ownership, while the caller keeps its text.
    definealias(name, maketextvalue(dupstring(text)));
}

const char *aliastext(const char *name)
{
    identifier *id = findident(name);
    if(!id || id->kind != ID_ALIAS)
        return "";
    if(isargident(id) && !isargbound(id))
        return "";
    return valueasstring(id);
}

void freealiases()
{
    chainedtableeach(identtable, [](identifier &id) {
        // Other kinds must be skipped: their names are static text, and the storage of code holds
        // a range limit for variables.
        if(id.kind != ID_ALIAS)
            return;
        memfree((void *)id.name);
        // The records stay in the table, so the name is pointed at static text instead of freed
        // memory.
        id.name = "";
        // Must precede the change of valuetype, which tells freealiastext whether there is text to
        // free.
        freealiastext(&id);
        id.valuetype = VAL_NONE;
        if(id.code)
        {
            freebytecode(id.code);
            id.code = nullptr;
        }
    });
}

// ---- accessors by name --------------------------------------------------------

static identifier *findkind(const char *name, int kind)
{
    identifier *id = findident(name);
    return id && id->kind == kind ? id : nullptr;
}

int32_t getivarbyname(const char *name)
{
    identifier *id = findkind(name, ID_INTVAR);
    return id ? *id->intstore : 0;
}

int32_t ivarminbyname(const char *name)
{
    identifier *id = findkind(name, ID_INTVAR);
    return id ? id->minint : 0;
}

int32_t ivarmaxbyname(const char *name)
{
    identifier *id = findkind(name, ID_INTVAR);
    return id ? id->maxint : 0;
}

float fvarminbyname(const char *name)
{
    identifier *id = findkind(name, ID_FLOATVAR);
    return id ? id->minfloat : 0;
}

float fvarmaxbyname(const char *name)
{
    identifier *id = findkind(name, ID_FLOATVAR);
    return id ? id->maxfloat : 0;
}

// ---- the script engine's initialiser ------------------------------------------

// numargs is registered before the table is set up and so queues behind the
// argument aliases and the dummy identifier; dbgalias comes right after.
static bool setupscriptengine()
{
    // Leaves identtableready false, which is what makes numargs below queue.
    chainedtableinit(identtable, IDENTTABLESIZE);
    return true;
}
static bool identtablecreated = setupscriptengine();
// The minimum of 25 lies above the maximum of 0, so registerintvar marks it read-only for scripts.
INTVARX(numargs, 0, MAXARGS, 0, 0, nullptr);
// From here on registrations enter the table directly, in this file and in those initialised
// later.
static int identsready = setupidentifiers();
INTVAR(dbgalias, 0, 4, 1000);
static int localregistered = registerkeyword(ID_KEYWORD, "local");

// ---- commands ---------------------------------------------------------------

static void aliascommand(const char *name, scriptvalue *value)
{
    definealias(name, *value);
    // Ownership has passed to definealias, and the executor frees a command's values after the
    // call; clearing the type keeps it from freeing this one twice.
    value->type = VAL_NONE;
}
SCRIPTCOMMANDN(alias, aliascommand, "st");

static void getalias(const char *name)
{
    returntextcopy(aliastext(name));
}
SCRIPTCOMMAND(getalias, "s");

// Reads integer variables only; the name of a float variable gives 0.
static void getvarmin(const char *name)
{
    returnint(ivarminbyname(name));
}
SCRIPTCOMMAND(getvarmin, "s");

static void getvarmax(const char *name)
{
    returnint(ivarmaxbyname(name));
}
SCRIPTCOMMAND(getvarmax, "s");

static void getfvarmin(const char *name)
{
    returnfloat(fvarminbyname(name));
}
SCRIPTCOMMAND(getfvarmin, "s");

static void getfvarmax(const char *name)
{
    returnfloat(fvarmaxbyname(name));
}
SCRIPTCOMMAND(getfvarmax, "s");
