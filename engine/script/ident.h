// Identifiers of the script language: the record, the table, registration, look-up and alias values.
#pragma once

#include <cstdint>
#include <utility>

#include "base/chainedtable.h"
#include "base/dynarray.h"
#include "base/memory.h"
#include "engine/script/bytecode.h"
#include "engine/script/value.h"

// Every name of the script language is an identifier: an int, float or string
// variable, a built-in command, an alias or the keyword `local`. All live in
// `identtable` keyed by name and, in insertion order, in `identindex`;
// compiled code refers to an identifier by its index. Indices 0..24 are
// arg1..arg25, 25 is "//dummy". Records never move and are never removed, so
// identifier pointers stay valid for the program's life.
//
// Registrations made by static initialisers before the script engine's own
// initialiser has run wait in a pending list and are inserted, in order, by
// setupidentifiers. Main thread only.

enum
{
    ID_INTVAR = 0,
    ID_FLOATVAR = 1,
    ID_STRINGVAR = 2,
    ID_COMMAND = 3,
    ID_ALIAS = 4,
    ID_KEYWORD = 5
};

enum
{
    IDF_PERSIST = 1,    // written to the configuration, never overridden
    IDF_MAPSETTING = 2, // saved in map files, sent to other editors
    IDF_HEX = 4,        // shown and range-reported in hexadecimal
    IDF_READONLY = 8,
    IDF_OVERRIDDEN = 0x10, // the saved field holds the value to restore
    IDF_UNKNOWN = 0x20,    // an alias created only because it was referenced
    IDF_ARGUMENT = 0x40    // arg1..arg25
};

enum
{
    MAXARGS = 25,          // arguments of an alias call
    MAXCOMMANDARGS = 8,    // handler parameters
    IDENTTABLESIZE = 1024
};

// An alias value saved by pushaliasvalue; the node belongs to the caller.
struct valuestacknode
{
    scriptpayload p;
    int32_t type;
    valuestacknode *next;
};

typedef void (*identhook)();
// A command handler as registered, and the trampoline that calls it with
// arguments laid out by its signature (at most 8, each pointer-sized).
typedef void (*commandhandler)();
typedef void (*commandcaller)(commandhandler handler, void **args);
// The same call straight from the statement's values, one per parameter: the
// address of a value for pointers to numbers and values, its payload for the
// others. Null when that would not give what the signature asks for.
typedef void (*commandslotcaller)(commandhandler handler, scriptvalue *values);

struct identifier
{
    int32_t kind;
    const char *name; // static text; a heap copy for aliases
    union
    {
        int32_t minint;
        float minfloat;
        int32_t valuetype; // alias: the value's type
    };
    union
    {
        int32_t maxint;
        float maxfloat;
        uint32_t *code; // alias: cached compiled value, one reference, or null
    };
    union
    {
        int32_t *intstore;
        float *floatstore;
        char **stringstore;
        const char *signature; // command
        scriptpayload value;   // alias
    };
    union
    {
        int32_t savedint;
        float savedfloat;
        char *savedtext;
        uint32_t argmask;       // command: bit i when letter i takes the payload
        valuestacknode *stack;  // alias: newest saved value
    };
    union
    {
        identhook hook;
        commandhandler handler;
    };
    commandcaller caller; // command only
    commandslotcaller slotcaller; // command: null when only caller will do
    int32_t numparams;            // command: handler parameters
    bool plainargs;               // command: has a slot caller, and its letters take numbers and identifiers only, which own nothing
    int32_t flags;
    int32_t index;
};

inline const char *chainedtablekey(const identifier &id)
{
    return id.name;
}

// One alias call in progress (owned by the executor). Bit i of usedargs is set
// while arg(i+1) is bound in this frame.
struct callframe
{
    identifier *alias;
    callframe *prev;
    uint32_t usedargs;
    valuestacknode *argstack; // MAXARGS nodes
};

extern chainedtable<identifier> identtable;
extern dynarray<identifier *> identindex;
extern bool identtableready;
extern identifier *dummyident;
extern callframe *currentframe;
// The identifier-flags word: bit 1 makes new aliases persistent, bit 0x10
// marks overriding code. Copied into an alias's flags whenever it gets a value.
extern int32_t identflagword;
// Read-only script variable: the argument count of the alias call in progress.
extern int32_t numargs;
extern int32_t dbgalias;

// ---- registration (from static initialisers) --------------------------------

// Returns the default for the caller to store; read-only when max < min.
int32_t registerintvar(const char *name, int32_t minval, int32_t defval, int32_t maxval, int32_t *storage, identhook hook, int32_t flags);
float registerfloatvar(const char *name, float minval, float defval, float maxval, float *storage, identhook hook, int32_t flags);
// Returns a new heap copy of the default.
char *registerstringvar(const char *name, const char *defval, char **storage, identhook hook, int32_t flags);
// A malformed signature is a fatal error. Returns 0.
int registercommandraw(const char *name, commandhandler handler, commandcaller caller, int nparams, const char *signature);
int registerkeyword(int kind, const char *name);

// Number of handler parameters the signature asks for: 1 with 'C', 2 with 'V',
// else its counted arguments.
int signatureparams(const char *signature);

// Calls fn with the argument slots converted to its parameter types.
template<class... A, size_t... I>
void callcommandwith(void (*fn)(A...), void **args, std::index_sequence<I...>)
{
    (void)args;
    fn(((A)(intptr_t)args[I])...);
}
template<class... A>
void callcommand(commandhandler handler, void **args)
{
    callcommandwith((void (*)(A...))handler, args, std::index_sequence_for<A...>());
}

// How a slot caller passes a parameter of type T: the value's address for
// pointers to numbers and values, else its payload.
template<class T>
struct commandslot
{
    static constexpr bool payload = true;
    static T get(scriptvalue &v) { return (T)(intptr_t)v.p.p; }
};
template<>
struct commandslot<int32_t *>
{
    static constexpr bool payload = false;
    static int32_t *get(scriptvalue &v) { return &v.p.i; }
};
template<>
struct commandslot<float *>
{
    static constexpr bool payload = false;
    static float *get(scriptvalue &v) { return &v.p.f; }
};
template<>
struct commandslot<scriptvalue *>
{
    static constexpr bool payload = false;
    static scriptvalue *get(scriptvalue &v) { return &v; }
};

template<class... A, size_t... I>
void callcommandslotswith(void (*fn)(A...), scriptvalue *values, std::index_sequence<I...>)
{
    (void)values;
    fn(commandslot<A>::get(values[I])...);
}
template<class... A>
void callcommandslots(commandhandler handler, scriptvalue *values)
{
    callcommandslotswith((void (*)(A...))handler, values, std::index_sequence_for<A...>());
}
// Bit i when parameter i takes the payload.
template<class... A, size_t... I>
uint32_t commandpayloadmask(std::index_sequence<I...>)
{
    return (0u | ... | (commandslot<A>::payload ? 1u << I : 0u));
}

// registercommandraw with a slot caller, kept only when payloadmask (bit i
// when the slot caller gives parameter i its payload) agrees with the
// signature.
int registercommandslots(const char *name, commandhandler handler, commandcaller caller, commandslotcaller slotcaller, uint32_t payloadmask, int nparams,
                         const char *signature);

template<class... A>
int registercommand(const char *name, void (*handler)(A...), const char *signature)
{
    return registercommandslots(name, (commandhandler)handler, &callcommand<A...>, &callcommandslots<A...>,
                                commandpayloadmask<A...>(std::index_sequence_for<A...>()), int(sizeof...(A)), signature);
}

// ---- table ----------------------------------------------------------------

identifier *insertident(const identifier &record);
int setupidentifiers();
identifier *findident(const char *name);
bool hasident(const char *name);
// An argument alias not bound in the current frame counts as absent.
identifier *findvisibleident(const char *name);
// The existing identifier, or a new alias with the given flags; a number-like
// name reports an error and gives dummyident.
identifier *obtainident(const char *name, int32_t flags);
// Makes the value an identifier value (type VAL_IDENT) and returns it.
identifier *valuetoident(scriptvalue &v);
// obtainident, and an unbound argument alias is bound to none in the frame.
identifier *identforassign(const char *name, int32_t flags);
inline bool isargident(const identifier *id) { return id->index < MAXARGS; }
inline bool isargbound(const identifier *id) { return (currentframe->usedargs & (1u << id->index)) != 0; }

// ---- alias values -----------------------------------------------------------

// The alias takes ownership of the value; refuses builtins and number names.
void definealias(const char *name, scriptvalue value);
void setaliastext(const char *name, const char *text);
// The four value changes below are inline: every loop iteration, alias call
// and assignment makes them. Each drops the alias's cached code.
inline void freealiastext(identifier *alias)
{
    if(alias->valuetype == VAL_TEXT)
        memfree(alias->value.s);
}
inline void dropaliascode(identifier *alias)
{
    if(alias->code)
    {
        dropbytecode(alias->code);
        alias->code = nullptr;
    }
}
// Replaces the value as setaliasvalue does but keeps the alias's flags.
inline void replacealiasvalue(identifier *alias, scriptvalue value)
{
    freealiastext(alias);
    alias->valuetype = value.type;
    alias->value = value.p;
    dropaliascode(alias);
}
inline void setaliasvalue(identifier *alias, scriptvalue value)
{
    replacealiasvalue(alias, value);
    alias->flags = identflagword;
}
inline void pushaliasvalue(identifier *alias, scriptvalue value, valuestacknode &node)
{
    node.p = alias->value;
    node.type = alias->valuetype;
    node.next = alias->stack;
    alias->stack = &node;
    alias->valuetype = value.type;
    alias->value = value.p;
    dropaliascode(alias);
}
// An empty stack changes nothing.
inline void popaliasvalue(identifier *alias)
{
    valuestacknode *node = alias->stack;
    if(!node)
        return;
    freealiastext(alias);
    alias->value = node->p;
    alias->valuetype = node->type;
    dropaliascode(alias);
    alias->stack = node->next;
}
void bindargalias(identifier *alias, scriptvalue value);
// Binds an argument alias not yet bound in the current frame to none, so that
// what the call assigns to it stays local to the call; others are left alone.
void bindargnone(identifier *alias);
// "" when absent, not an alias, or an unbound argument alias.
const char *aliastext(const char *name);
void freealiases();

// ---- accessors by name (0 for absent names and other kinds) ----------------

int32_t getivarbyname(const char *name);
int32_t ivarminbyname(const char *name);
int32_t ivarmaxbyname(const char *name);
float fvarminbyname(const char *name);
float fvarmaxbyname(const char *name);

// ---- registration macros ----------------------------------------------------
// One registration per line at the top of the file that uses the variable;
// the variable is a plain global holding the default from the start.

#define INTVARX(name, flags, minval, defval, maxval, hook) int32_t name = registerintvar(#name, minval, defval, maxval, &name, hook, flags)
#define INTVAR(name, minval, defval, maxval) INTVARX(name, 0, minval, defval, maxval, nullptr)
#define INTVARP(name, minval, defval, maxval) INTVARX(name, IDF_PERSIST, minval, defval, maxval, nullptr)
#define INTVARM(name, minval, defval, maxval) INTVARX(name, IDF_MAPSETTING, minval, defval, maxval, nullptr)
#define INTVARF(name, minval, defval, maxval, hook) INTVARX(name, 0, minval, defval, maxval, hook)
#define INTVARFP(name, minval, defval, maxval, hook) INTVARX(name, IDF_PERSIST, minval, defval, maxval, hook)
#define INTVARR(name, defval) INTVARX(name, IDF_READONLY, defval, defval, defval, nullptr)
#define HEXVARP(name, minval, defval, maxval) INTVARX(name, IDF_PERSIST | IDF_HEX, minval, defval, maxval, nullptr)

#define FLOATVARX(name, flags, minval, defval, maxval, hook) float name = registerfloatvar(#name, minval, defval, maxval, &name, hook, flags)
#define FLOATVAR(name, minval, defval, maxval) FLOATVARX(name, 0, minval, defval, maxval, nullptr)
#define FLOATVARP(name, minval, defval, maxval) FLOATVARX(name, IDF_PERSIST, minval, defval, maxval, nullptr)
#define FLOATVARF(name, minval, defval, maxval, hook) FLOATVARX(name, 0, minval, defval, maxval, hook)

#define STRINGVARX(name, flags, defval, hook) char *name = registerstringvar(#name, defval, &name, hook, flags)
#define STRINGVAR(name, defval) STRINGVARX(name, 0, defval, nullptr)
#define STRINGVARP(name, defval) STRINGVARX(name, IDF_PERSIST, defval, nullptr)
#define STRINGVARF(name, defval, hook) STRINGVARX(name, 0, defval, hook)

// Registers the function `fn` as the command `fn` (or as `name`).
#define SCRIPTCOMMAND(fn, signature) static int fn##_registered = registercommand(#fn, fn, signature)
#define SCRIPTCOMMANDN(name, fn, signature) static int name##_registered = registercommand(#name, fn, signature)
// Registers `fn` under a name that is not a C++ identifier, such as "+".
#define SCRIPTCOMMANDTEXT(text, fn, signature) static int fn##_registered = registercommand(text, fn, signature)
