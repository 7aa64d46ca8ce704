// The executor: runs of code words, command calls, alias calls, calls and lookups by name, and `local`.
#include "engine/script/exec.h"

#include <climits>
#include <cstring>

#include "engine/script/assign.h"
#include "engine/script/bytecode.h"
#include "engine/script/compile.h"
#include "engine/script/keymap.h"

// Sections: values, command calls, alias calls, local, calls and lookups by
// name, the run, entry points.

int rundepth = 0;

// ---- values -----------------------------------------------------------------------

static inline void setnone(scriptvalue &v)
{
    v.p.p = nullptr;
    v.type = VAL_NONE;
}

// The empty value of wanted bits: none, int 0, float 0.0 or "".
static void setdefault(scriptvalue &v, int wanted)
{
    setnone(v);
    coercetotype(v, wanted);
}

// A stored value converted for wanted bits; with none it is copied as it is
// stored.
static void fetchconverted(scriptvalue &v, int type, scriptpayload p, int wanted)
{
    switch(wanted)
    {
    case RET_INT:
        // texts, such as alias arguments, are read straight away
        v = makeintvalue(istexttype(type) ? parseinttext(p.cs) : peekvalueint(p, type));
        break;
    case RET_FLOAT:
        v = makefloatvalue(peekvaluefloat(p, type));
        break;
    case RET_TEXT:
        v = maketextvalue(dupstring(peekvaluetext(p, type)));
        break;
    default:
        copystoredvalue(type, p, v);
        break;
    }
}

// A text of one or two decimal digits, without a leading zero, as its int:
// what parseinttext gives for it. Alias arguments are mostly such texts.
static inline bool readshortdecimal(const char *text, int32_t &n)
{
    unsigned first = unsigned(text[0]) - '0';
    if(first > 9)
        return false;
    if(!text[1])
    {
        n = int32_t(first);
        return true;
    }
    unsigned second = unsigned(text[1]) - '0';
    if(first == 0 || second > 9 || text[2])
        return false;
    n = int32_t(first * 10 + second);
    return true;
}

// A stored value (a variable's or an alias's) fetched for wanted bits. A
// number wanted as what it is, the common case, is copied here, inline, and
// so is a short decimal text wanted as an int.
static inline void fetchstored(scriptvalue &v, int type, scriptpayload p, int wanted)
{
    int32_t n = 0;
    if((type == VAL_INT && wanted == RET_INT) || (type == VAL_FLOAT && wanted == RET_FLOAT))
    {
        v.p = p;
        v.type = type;
    }
    else if(wanted == RET_INT && istexttype(type) && readshortdecimal(p.cs, n))
        v = makeintvalue(n);
    else
        fetchconverted(v, type, p, wanted);
}

// The value of a variable or an alias; other kinds give the empty value.
static void fetchident(scriptvalue &v, const identifier *id, int wanted)
{
    scriptpayload p;
    p.p = nullptr;
    switch(id->kind)
    {
    case ID_INTVAR:
        p.i = *id->intstore;
        fetchstored(v, VAL_INT, p, wanted);
        break;
    case ID_FLOATVAR:
        p.f = *id->floatstore;
        fetchstored(v, VAL_FLOAT, p, wanted);
        break;
    case ID_STRINGVAR:
        p.s = *id->stringstore;
        fetchstored(v, VAL_TEXT, p, wanted);
        break;
    case ID_ALIAS:
        fetchstored(v, id->valuetype, id->value, wanted);
        break;
    default:
        setdefault(v, wanted);
        break;
    }
}

// An alias must not keep a pointer into code that may be freed before it.
static void ownvalue(scriptvalue &v)
{
    if(v.type == VAL_BORROWED)
    {
        v.p.s = dupstring(v.p.cs);
        v.type = VAL_TEXT;
    }
}

static void setcodevalue(scriptvalue &v, codebuffer &code)
{
    v.p.code = code.buf + 1;
    v.type = VAL_CODE;
}

// Replaces a value by a temporary code block that yields it (text is compiled).
static void compilevalue(scriptvalue &v)
{
    codebuffer code;
    switch(v.type)
    {
    case VAL_TEXT:
    case VAL_BORROWED:
        compilewrapped(code, v.p.cs);
        break;
    default:
        dynarrayadd(code, uint32_t(OP_BLOCKSTART));
        if(v.type == VAL_INT)
            emitintconst(code, v.p.i);
        else if(v.type == VAL_FLOAT)
            emitfloatconst(code, v.p.f);
        else
            emitnull(code);
        dynarrayadd(code, uint32_t(OP_RESULTFIRST));
        dynarrayadd(code, uint32_t(OP_EXIT));
        break;
    }
    freevalue(v);
    setcodevalue(v, code);
}

bool resultistrue(const scriptvalue &v)
{
    switch(v.type)
    {
    case VAL_INT:
        return v.p.i != 0;
    case VAL_FLOAT:
        return !(v.p.f == 0);
    case VAL_TEXT:
    case VAL_BORROWED:
        return textistrue(v.p.cs);
    default:
        return false;
    }
}

// ---- command calls ------------------------------------------------------------------

// One handler argument per slot: the payload itself for the letters that take
// it, the slot's address for the others. With a value for every parameter the
// slot caller reads them where they are.
static inline void callhandler(identifier *id, scriptvalue *values, int count)
{
    if(id->slotcaller && count >= id->numparams)
    {
        id->slotcaller(id->handler, values);
        return;
    }
    void *argv[MAXCOMMANDARGS] = {};
    for(int i = 0; i < count; i++)
        argv[i] = id->argmask & (1u << i) ? values[i].p.p : (void *)&values[i];
    id->caller(id->handler, argv);
}

static void callconcat(identifier *id, const scriptvalue *values, int count)
{
    char *text = joinvalues(values, count, true);
    void *argv[MAXCOMMANDARGS] = {text};
    id->caller(id->handler, argv);
    memfree(text);
}

static void callvariadic(identifier *id, scriptvalue *values, int count)
{
    void *argv[MAXCOMMANDARGS] = {values, (void *)(intptr_t)count};
    id->caller(id->handler, argv);
}

// The key-down flag: the command and its arguments queued as the release
// action of the key being handled, and whether that happened.
#ifndef DEDICATED_SERVER
static scriptvalue keydownflag(identifier *id, const scriptvalue *values, int count)
{
    char *action = joinvalueswithprefix(values, count, true, id->name);
    return makeintvalue(queuerelease(action) ? 1 : 0);
}
#endif

// The call words: the statement's values are the command's arguments.
// Consumes all the values (the caller sets its count to 0), so that the
// run's count can stay in a register.
static void callcommandword(uint32_t word, scriptvalue *args, int count, scriptvalue &result)
{
    identifier *id = identindex.buf[codeoperand(word)];
    clearvalue(result);
    switch(codeop(word))
    {
    case OP_CALLKEYDOWN:
#ifndef DEDICATED_SERVER
        if(count < MAXRUNSLOTS)
        {
            scriptvalue flag = keydownflag(id, args, count);
            args[count++] = flag;
        }
#endif
        // the server has no keys: the call pushes no key state there
        [[fallthrough]];
    case OP_CALL:
        if(count <= MAXCOMMANDARGS)
            callhandler(id, args, count);
        break;
    case OP_CALLCONCAT:
        callconcat(id, args, count);
        break;
    case OP_CALLVARIADIC:
        callvariadic(id, args, count);
        break;
    default:
        break;
    }
    freevaluerange(args, count, 0);
    coercetotype(result, int(codewanted(word)));
}

// Converts a given value in place for a signature letter.
static void convertforletter(scriptvalue &v, char letter)
{
    switch(letter)
    {
    case 'i':
    case 'b':
        if(v.type != VAL_INT)
            coerceint(v);
        break;
    case 'f':
        if(v.type != VAL_FLOAT)
            coercefloat(v);
        break;
    case 's':
        coercestring(v);
        break;
    case 'r':
        valuetoident(v);
        break;
    case 'e':
        if(v.type != VAL_CODE)
        {
            if(!istexttype(v.type))
                coercestring(v);
            compilevalue(v);
        }
        break;
    default:
        break;
    }
}

// Never freed: its start word holds a reference of its own.
static uint32_t emptycodeblock[2] = {OP_BLOCKSTART | OP_REFUNIT, OP_EXIT};

static scriptvalue letterdefault(char letter)
{
    scriptvalue v;
    setnone(v);
    switch(letter)
    {
    case 'i':
        return makeintvalue(0);
    case 'b':
        return makeintvalue(INT_MIN);
    case 'f':
        return makefloatvalue(0);
    case 's':
        return maketextvalue(dupstring(""));
    case 'r':
        v.p.id = dummyident;
        v.type = VAL_IDENT;
        return v;
    case 'e':
        v.p.code = emptycodeblock + 1;
        v.type = VAL_CODE;
        return v;
    default:
        return v;
    }
}

// Puts a value at slot n, moving later given values up (the last one is
// dropped when all MAXARGS slots are taken).
static void insertslot(scriptvalue *values, int &count, int n, scriptvalue v)
{
    if(n >= MAXARGS)
        return;
    if(n < count)
    {
        if(count >= MAXARGS)
            freevalue(values[--count]);
        memmove((void *)&values[n + 1], (const void *)&values[n], size_t(count - n) * sizeof(scriptvalue));
        count++;
    }
    values[n] = v;
}

void callbuiltin(identifier *id, scriptvalue *values, int count, bool lookup)
{
    const char *signature = id->signature;
    int n = 0, defaulted = 0;
    bool repeating = false;
    for(int i = 0; signature[i]; i++)
    {
        char letter = signature[i];
        switch(letter)
        {
        case 'i':
        case 'b':
        case 'f':
        case 't':
        case 'e':
        case 'r':
        case 's':
            if(n < count)
                convertforletter(values[n], letter);
            else
            {
                if(repeating || n >= MAXARGS)
                    break;
                values[n] = letterdefault(letter);
                defaulted++;
            }
            n++;
            break;
        case '$':
        {
            scriptvalue self;
            self.p.id = id;
            self.type = VAL_IDENT;
            insertslot(values, count, n++, self);
            break;
        }
        case 'N':
            insertslot(values, count, n, makeintvalue(lookup ? -1 : n - defaulted));
            n++;
            break;
#ifndef DEDICATED_SERVER
        case 'D':
            insertslot(values, count, n, keydownflag(id, values, n));
            n++;
            break;
#endif
        case 'C':
        case 'V':
        {
            int total = n > count ? n : count;
            if(letter == 'C')
                callconcat(id, values, total);
            else
                callvariadic(id, values, total);
            freevaluerange(values, total, 0);
            return;
        }
        case '1':
        case '2':
        case '3':
        case '4':
            if(n < count)
            {
                i -= letter - '0' + 1;
                repeating = true;
            }
            break;
        default:
            break;
        }
        if(n > MAXARGS)
            n = MAXARGS;
    }
    if(n <= MAXCOMMANDARGS)
        callhandler(id, values, n);
    // values beyond the letters are dropped unused
    int total = n > count ? n : count;
    freevaluerange(values, total, 0);
}

// ---- alias calls ------------------------------------------------------------------------

// The values become arg1..argN for the call and are consumed.
static void callalias(identifier *id, scriptvalue *values, int n, scriptvalue &result, int wanted)
{
    if(id->flags & IDF_UNKNOWN)
    {
        scripterror("unknown command: %s", id->name);
        freevaluerange(values, n, 0);
        return;
    }
    if(n > MAXARGS)
        freevaluerange(values, n, MAXARGS);
    valuestacknode saved[MAXARGS];
    // a text borrowed from the calling statement's code stays borrowed: that
    // code outlives the call, and a fetch of the argument copies it anyway
    for(int i = 0; i < n; i++)
        pushaliasvalue(identindex.buf[i], values[i], saved[i]);
    int32_t oldnumargs = numargs;
    numargs = n;
    int32_t oldflags = identflagword;
    identflagword |= id->flags & IDF_OVERRIDDEN;
    callframe frame = {id, currentframe, (1u << n) - 1, saved};
    currentframe = &frame;

    // our own reference keeps the code alive if the alias redefines itself
    uint32_t *code = id->code;
    if(!code)
    {
        code = compilescript(valueasstring(id));
        id->code = code;
    }
    keepbytecode(code);
    runbytecode(code + 1, result);
    dropbytecode(code);

    identflagword = oldflags;
    currentframe = frame.prev;
    for(int i = 0; i < n; i++)
    {
        identifier *arg = identindex.buf[i];
        if(arg->stack)
            popaliasvalue(arg);
    }
    // arguments beyond those given that the call assigned or referenced, in
    // ascending order: only the set bits are visited
    for(uint32_t extra = frame.usedargs & ~((1u << n) - 1); extra; extra &= extra - 1)
        popaliasvalue(identindex.buf[__builtin_ctz(extra)]);
    coercetotype(result, wanted);
    numargs = oldnumargs;
}

// ---- local ---------------------------------------------------------------------------------

// Gives the aliases among the values an empty value for the rest of the
// enclosing block, which runs from code; returns the position after its exit.
static const uint32_t *runlocal(const uint32_t *code, scriptvalue *values, int n, scriptvalue &result)
{
    clearvalue(result);
    valuestacknode saved[MAXARGS];
    identifier *locals[MAXARGS];
    int numlocals = 0;
    for(int i = 0; i < n; i++)
    {
        if(values[i].type != VAL_IDENT)
        {
            freevalue(values[i]);
            continue;
        }
        identifier *id = values[i].p.id;
        if(id->kind != ID_ALIAS || isargident(id) || numlocals >= MAXARGS)
            continue;
        pushaliasvalue(id, nonevalue, saved[numlocals]);
        id->flags &= ~IDF_UNKNOWN;
        locals[numlocals++] = id;
    }
    code = runbytecode(code, result);
    while(numlocals > 0)
        popaliasvalue(locals[--numlocals]);
    return code;
}

// ---- calls and lookups by name ------------------------------------------------------

// An int variable's value from one value, or from two or three as the bytes
// of a colour: (a << 16) | (b << 8) | c.
static int32_t composeint(const scriptvalue *values, int parts)
{
    if(parts <= 1)
        return parts == 1 ? tagvalueasint(values[0]) : 0;
    uint32_t value = 0;
    for(int i = 0; i < parts; i++)
        value |= uint32_t(tagvalueasint(values[i])) << (16 - 8 * i);
    return int32_t(value);
}

// Slot 0 becomes the result; the other values are freed (the caller sets its
// count to 0).
static void resultfirst(scriptvalue *args, int count, scriptvalue &result, int wanted)
{
    freevalue(result);
    if(count > 0)
    {
        result = args[0];
        setnone(args[0]);
    }
    else
        setnone(result);
    freevaluerange(args, count, 0);
    coercetotype(result, wanted);
}

// Slot 0 says what to call. Returns the position the run ends at when the name
// was `local` (which runs the rest of the block), else null. All values are
// consumed (the caller sets its count to 0).
static const uint32_t *callbyname(const uint32_t *code, int wanted, scriptvalue *args, int count, scriptvalue &result)
{
    if(args[0].type != VAL_TEXT)
    {
        resultfirst(args, count, result, wanted);
        return nullptr;
    }
    const char *name = args[0].p.s;
    identifier *id = findident(name);
    if(!id || (id->kind == ID_ALIAS && id->valuetype == VAL_NONE && !(isargident(id) && !isargbound(id))))
    {
        if(isnumbertext(name))
        {
            resultfirst(args, count, result, wanted);
            return nullptr;
        }
        scripterror("unknown command: %s", name);
        clearvalue(result);
        freevaluerange(args, count, 0);
        coercetotype(result, wanted);
        return nullptr;
    }
    clearvalue(result);
    switch(id->kind)
    {
    case ID_INTVAR:
        if(count <= 1)
            echovar(id);
        else
        {
            int parts = (id->flags & IDF_HEX) && count >= 3 ? (count >= 4 ? 3 : 2) : 1;
            setivarchecked(id, composeint(args + 1, parts));
        }
        break;
    case ID_FLOATVAR:
        if(count <= 1)
            echovar(id);
        else
            setfvarchecked(id, tagvalueasfloat(args[1]));
        break;
    case ID_STRINGVAR:
        if(count <= 1)
            echovar(id);
        else
            setsvarchecked(id, tagvalueasstring(args[1]));
        break;
    case ID_COMMAND:
        callbuiltin(id, args + 1, count - 1, false);
        count = 1;
        break;
    case ID_ALIAS:
        // an argument alias not bound in this call does nothing
        if(isargident(id) && !isargbound(id))
            break;
        callalias(id, args + 1, count - 1, result, wanted);
        count = 1;
        break;
    case ID_KEYWORD:
        for(int i = 1; i < count; i++)
            valuetoident(args[i]);
        freevalue(args[0]);
        code = runlocal(code, args + 1, count - 1, result);
        count = 0;
        return code;
    default:
        break;
    }
    freevaluerange(args, count, 0);
    coercetotype(result, wanted);
    return nullptr;
}

// Replaces a name on top of the stack by the value of the identifier so named.
static void lookupname(scriptvalue &slot, int wanted)
{
    if(!istexttype(slot.type))
        return;
    identifier *id = findident(slot.p.cs);
    bool unknown = !id || (id->kind == ID_ALIAS && (id->flags & IDF_UNKNOWN));
    if(unknown)
        scripterror("unknown alias lookup: %s", slot.p.cs);
    freevalue(slot);
    if(unknown)
    {
        setdefault(slot, wanted);
        return;
    }
    switch(id->kind)
    {
    case ID_COMMAND:
    {
        setnone(slot);
        scriptvalue *prevresult = commandresult;
        commandresult = &slot;
        scriptvalue values[MAXARGS];
        callbuiltin(id, values, 0, true);
        commandresult = prevresult;
        coercetotype(slot, wanted);
        break;
    }
    case ID_ALIAS:
        if(isargident(id) && !isargbound(id))
            setdefault(slot, wanted);
        else
            fetchident(slot, id, wanted);
        break;
    default:
        fetchident(slot, id, wanted);
        break;
    }
}

// ---- the run ----------------------------------------------------------------------------

// From code to the position after the exit word that closes its block.
static const uint32_t *skipcode(const uint32_t *code)
{
    int depth = 0;
    for(;;)
    {
        uint32_t word = *code++;
        switch(word & 0xFF)
        {
        case OP_PUSHBLOCK:
            code += codeoperand(word);
            break;
        case OP_BORROWEDTEXT:
        case OP_CONSTWORD | RET_TEXT:
            code += codeoperand(word) / 4 + 1;
            break;
        case OP_CONSTWORD | RET_INT:
        case OP_CONSTWORD | RET_FLOAT:
            code++;
            break;
        case OP_NESTED:
            depth++;
            break;
        case OP_EXIT:
        case OP_EXIT | RET_INT:
        case OP_EXIT | RET_FLOAT:
        case OP_EXIT | RET_TEXT:
            if(depth == 0)
                return code;
            depth--;
            break;
        default:
            break;
        }
    }
}

#define EVERYWANTED(op) \
    case op:            \
    case op | RET_INT:  \
    case op | RET_FLOAT: \
    case op | RET_TEXT

// Slot 0 moves into the alias; the statement's other values are freed (the
// caller sets its count to 0).
static void assignfirst(scriptvalue *args, int count, identifier *alias, void (*assign)(identifier *, scriptvalue))
{
    if(count <= 0)
        return;
    ownvalue(args[0]);
    assign(alias, args[0]);
    // slot 0 has moved; only the others are freed
    freevaluerange(args, count, 1);
}

// Read where a case needs them, not for every word: most words want nothing.
static inline int wantedbits(uint32_t word)
{
    return int(codewanted(word));
}

static inline identifier *operandident(uint32_t word)
{
    return identindex.buf[codeoperand(word)];
}

const uint32_t *runbytecode(const uint32_t *code, scriptvalue &result)
{
    setnone(result);
    // the depth is restored from this copy, not decremented, so that the
    // store at the end of a run does not wait for the load at its start
    int depth = rundepth;
    if(depth >= MAXRUNDEPTH)
    {
        scripterror("exceeded recursion limit");
        code = skipcode(code);
        coercetotype(result, int(codewanted(code[-1])));
        return code;
    }
    rundepth = depth + 1;
    scriptvalue *prevresult = commandresult;
    commandresult = &result;

    scriptvalue args[MAXRUNSLOTS];
    int count = 0;
    // the handler of every byte a word can start with: its code and wanted bits
    static const void *const handlers[256] = {
        &&do_blockstart, &&do_blockstart, &&do_drop, &&do_nested,
        &&do_exit, &&do_constword, &&do_constword, &&do_borrowedtext,
        &&do_unknown, &&do_pushblock, &&do_compiletop, &&do_converttop,
        &&do_resultfirst, &&do_identref, &&do_identfromtext, &&do_argidentref,
        &&do_call, &&do_callkeydown, &&do_callkeydown, &&do_callkeydown,
        &&do_joinspaced, &&do_joinspaced, &&do_joinresult, &&do_unknown,
        &&do_svarvalue, &&do_svarset, &&do_ivarvalue, &&do_ivarset1,
        &&do_ivarset1, &&do_ivarset1, &&do_fvarvalue, &&do_fvarset,
        &&do_aliasvalue, &&do_lookupname, &&do_argvalue, &&do_aliasset,
        &&do_setbyname, &&do_argset, &&do_aliascall, &&do_callbyname,
        &&do_argcall, &&do_echovar, &&do_local, &&do_unknown,
        &&do_unknown, &&do_unknown, &&do_unknown, &&do_unknown,
        &&do_unknown, &&do_unknown, &&do_unknown, &&do_unknown,
        &&do_unknown, &&do_unknown, &&do_unknown, &&do_unknown,
        &&do_unknown, &&do_unknown, &&do_unknown, &&do_unknown,
        &&do_unknown, &&do_unknown, &&do_unknown, &&do_unknown,
        &&do_blockstart, &&do_blockstart, &&do_unknown, &&do_unknown,
        &&do_exit, &&do_constword_int, &&do_immediate_int, &&do_borrowedtext,
        &&do_unknown, &&do_unknown, &&do_unknown, &&do_converttop,
        &&do_resultfirst, &&do_unknown, &&do_unknown, &&do_unknown,
        &&do_call, &&do_callkeydown, &&do_callkeydown, &&do_callkeydown,
        &&do_joinspaced, &&do_joinspaced, &&do_joinresult, &&do_unknown,
        &&do_svarvalue, &&do_unknown, &&do_ivarvalue, &&do_unknown,
        &&do_unknown, &&do_unknown, &&do_fvarvalue, &&do_unknown,
        &&do_aliasvalue, &&do_lookupname, &&do_argvalue, &&do_unknown,
        &&do_unknown, &&do_unknown, &&do_aliascall, &&do_callbyname,
        &&do_argcall, &&do_unknown, &&do_unknown, &&do_unknown,
        &&do_unknown, &&do_unknown, &&do_unknown, &&do_unknown,
        &&do_unknown, &&do_unknown, &&do_unknown, &&do_unknown,
        &&do_unknown, &&do_unknown, &&do_unknown, &&do_unknown,
        &&do_unknown, &&do_unknown, &&do_unknown, &&do_unknown,
        &&do_unknown, &&do_unknown, &&do_unknown, &&do_unknown,
        &&do_blockstart, &&do_blockstart, &&do_unknown, &&do_unknown,
        &&do_exit, &&do_constword_float, &&do_immediate_float, &&do_borrowedtext,
        &&do_unknown, &&do_unknown, &&do_unknown, &&do_converttop,
        &&do_resultfirst, &&do_unknown, &&do_unknown, &&do_unknown,
        &&do_call, &&do_callkeydown, &&do_callkeydown, &&do_callkeydown,
        &&do_joinspaced, &&do_joinspaced, &&do_joinresult, &&do_unknown,
        &&do_svarvalue, &&do_unknown, &&do_ivarvalue, &&do_unknown,
        &&do_unknown, &&do_unknown, &&do_fvarvalue, &&do_unknown,
        &&do_aliasvalue, &&do_lookupname, &&do_argvalue, &&do_unknown,
        &&do_unknown, &&do_unknown, &&do_aliascall, &&do_callbyname,
        &&do_argcall, &&do_unknown, &&do_unknown, &&do_unknown,
        &&do_unknown, &&do_unknown, &&do_unknown, &&do_unknown,
        &&do_unknown, &&do_unknown, &&do_unknown, &&do_unknown,
        &&do_unknown, &&do_unknown, &&do_unknown, &&do_unknown,
        &&do_unknown, &&do_unknown, &&do_unknown, &&do_unknown,
        &&do_unknown, &&do_unknown, &&do_unknown, &&do_unknown,
        &&do_blockstart, &&do_blockstart, &&do_unknown, &&do_unknown,
        &&do_exit, &&do_constword_text, &&do_immediate_text, &&do_borrowedtext,
        &&do_unknown, &&do_unknown, &&do_unknown, &&do_converttop,
        &&do_resultfirst, &&do_unknown, &&do_unknown, &&do_unknown,
        &&do_call, &&do_callkeydown, &&do_callkeydown, &&do_callkeydown,
        &&do_joinspaced, &&do_joinspaced, &&do_joinresult, &&do_unknown,
        &&do_svarvalue, &&do_unknown, &&do_ivarvalue, &&do_unknown,
        &&do_unknown, &&do_unknown, &&do_fvarvalue, &&do_unknown,
        &&do_aliasvalue, &&do_lookupname, &&do_argvalue, &&do_unknown,
        &&do_unknown, &&do_unknown, &&do_aliascall, &&do_callbyname,
        &&do_argcall, &&do_unknown, &&do_unknown, &&do_unknown,
        &&do_unknown, &&do_unknown, &&do_unknown, &&do_unknown,
        &&do_unknown, &&do_unknown, &&do_unknown, &&do_unknown,
        &&do_unknown, &&do_unknown, &&do_unknown, &&do_unknown,
        &&do_unknown, &&do_unknown, &&do_unknown, &&do_unknown,
        &&do_unknown, &&do_unknown, &&do_unknown, &&do_unknown,
    };

    for(;;)
    {
        uint32_t word = *code++;
        goto *handlers[word & 0xFF];

        do_blockstart:
            continue;

        do_drop:
            if(count > 0)
                freevalue(args[--count]);
            continue;

        do_nested:
            code = runbytecode(code, args[count]);
            count++;
            continue;

        do_exit:
            coercetotype(result, wantedbits(word));
            goto done;

        // ---- constants
        do_constword:
            setnone(args[count++]);
            continue;
        do_constword_int:
            args[count++] = makeintvalue(int32_t(*code++));
            continue;
        do_constword_float:
        {
            float f = 0;
            memcpy(&f, code++, sizeof(f));
            args[count++] = makefloatvalue(f);
            continue;
        }
        do_constword_text:
        {
            uint32_t length = codeoperand(word);
            args[count++] = maketextvalue(dupstringlen((const char *)code, int(length)));
            code += length / 4 + 1;
            continue;
        }
        do_immediate_int:
            args[count++] = makeintvalue(int32_t(word) >> 8);
            continue;
        do_immediate_float:
            args[count++] = makefloatvalue(float(int32_t(word) >> 8));
            continue;
        do_immediate_text:
        {
            // the operand's bytes with a terminator; unused bytes are already 0
            char *text = (char *)memalloc(4);
            text[0] = char(word >> 8);
            text[1] = char(word >> 16);
            text[2] = char(word >> 24);
            text[3] = 0;
            args[count++] = maketextvalue(text);
            continue;
        }
        do_borrowedtext:
        {
            scriptvalue &v = args[count++];
            v.p.cs = (const char *)code;
            v.type = VAL_BORROWED;
            code += codeoperand(word) / 4 + 1;
            continue;
        }
        do_pushblock:
        {
            scriptvalue &v = args[count++];
            v.p.code = code + 1;
            v.type = VAL_CODE;
            code += codeoperand(word);
            continue;
        }

        // ---- conversions in place
        do_compiletop:
            compilevalue(args[count - 1]);
            continue;
        do_converttop:
            coercetotype(args[count - 1], wantedbits(word));
            continue;
        do_resultfirst:
            resultfirst(args, count, result, wantedbits(word));
            count = 0;
            continue;
        do_identref:
        {
            scriptvalue &v = args[count++];
            v.p.id = operandident(word);
            v.type = VAL_IDENT;
            continue;
        }
        do_identfromtext:
            bindargnone(valuetoident(args[count - 1]));
            continue;
        do_argidentref:
        {
            identifier *id = operandident(word);
            bindargnone(id);
            scriptvalue &v = args[count++];
            v.p.id = id;
            v.type = VAL_IDENT;
            continue;
        }

        // ---- calls
        do_call:
        {
            identifier *id = operandident(word);
            // the compiler gives such a command a number or identifier for
            // each letter: the values go straight to the handler and own
            // nothing to free
            if(id->plainargs && count == id->numparams)
            {
                clearvalue(result);
                id->slotcaller(id->handler, args);
                coercetotype(result, wantedbits(word));
                count = 0;
                continue;
            }
            callcommandword(word, args, count, result);
            count = 0;
            continue;
        }
        do_callkeydown:
            callcommandword(word, args, count, result);
            count = 0;
            continue;
        do_aliascall:
            clearvalue(result);
            callalias(operandident(word), args, count, result, wantedbits(word));
            count = 0;
            continue;
        do_argcall:
        {
            identifier *id = operandident(word);
            clearvalue(result);
            if(isargbound(id))
                callalias(id, args, count, result, wantedbits(word));
            else
                freevaluerange(args, count, 0);
            count = 0;
            continue;
        }
        do_callbyname:
        {
            const uint32_t *end = callbyname(code, wantedbits(word), args, count, result);
            count = 0;
            if(end)
            {
                code = end;
                goto done;
            }
            continue;
        }
        do_local:
            code = runlocal(code, args, count, result);
            count = 0;
            goto done;

        // ---- joins
        do_joinspaced:
        {
            int n = int(codeoperand(word));
            char *text = joinvalues(args + count - n, n, codeop(word) == OP_JOINSPACED);
            freevaluerange(args, count, count - n);
            args[count] = maketextvalue(text);
            coercetotype(args[count++], wantedbits(word));
            continue;
        }
        do_joinresult:
        {
            int n = int(codeoperand(word));
            char *text = joinvalues(args + count - n, n, false);
            freevaluerange(args, count, count - n);
            freevalue(result);
            result = maketextvalue(text);
            coercetotype(result, wantedbits(word));
            continue;
        }

        // ---- variables and aliases
        do_svarvalue:
            fetchident(args[count++], operandident(word), wantedbits(word) ? wantedbits(word) : RET_TEXT);
            continue;
        do_ivarvalue:
            fetchident(args[count++], operandident(word), wantedbits(word) ? wantedbits(word) : RET_INT);
            continue;
        do_fvarvalue:
            fetchident(args[count++], operandident(word), wantedbits(word) ? wantedbits(word) : RET_FLOAT);
            continue;
        do_aliasvalue:
        {
            identifier *id = operandident(word);
            if(id->flags & IDF_UNKNOWN)
                scripterror("unknown alias lookup: %s", id->name);
            // the compiler emits these words for aliases only
            fetchstored(args[count++], id->valuetype, id->value, wantedbits(word));
            continue;
        }
        do_argvalue:
        {
            identifier *id = operandident(word);
            if(isargbound(id))
                fetchstored(args[count++], id->valuetype, id->value, wantedbits(word));
            else
                setdefault(args[count++], wantedbits(word));
            continue;
        }
        do_lookupname:
            lookupname(args[count - 1], wantedbits(word));
            continue;
        do_svarset:
            if(count > 0)
                setsvarchecked(operandident(word), tagvalueasstring(args[0]));
            freevaluerange(args, count, 0);
            continue;
        do_ivarset1:
        {
            int parts = int(codeop(word)) - OP_IVARSET1 + 1;
            setivarchecked(operandident(word), composeint(args, parts < count ? parts : count));
            freevaluerange(args, count, 0);
            continue;
        }
        do_fvarset:
            if(count > 0)
                setfvarchecked(operandident(word), tagvalueasfloat(args[0]));
            freevaluerange(args, count, 0);
            continue;
        do_aliasset:
            assignfirst(args, count, operandident(word), setaliasvalue);
            count = 0;
            continue;
        do_argset:
            assignfirst(args, count, operandident(word), bindargalias);
            count = 0;
            continue;
        do_setbyname:
            if(count >= 2)
            {
                coercestring(args[0]);
                ownvalue(args[1]);
                definealias(args[0].p.cs, args[1]);
                setnone(args[1]);
            }
            freevaluerange(args, count, 0);
            continue;
        do_echovar:
            echovar(operandident(word));
            continue;

        do_unknown:
            continue;
    }

done:
    freevaluerange(args, count, 0);
    commandresult = prevresult;
    rundepth = depth;
    return code;
}

// ---- entry points --------------------------------------------------------------------------

void runbytecodevalue(const uint32_t *code, scriptvalue &result)
{
    runbytecode(code, result);
}

bool takeresulttruth(scriptvalue &v)
{
    bool truth = resultistrue(v);
    freevalue(v);
    return truth;
}

int32_t takeresultint(scriptvalue &v)
{
    int32_t i = tagvalueasint(v);
    freevalue(v);
    return i;
}

char *takeresulttext(scriptvalue &v)
{
    if(v.type == VAL_NONE)
        return nullptr;
    coercestring(v);
    char *text = v.type == VAL_BORROWED ? dupstring(v.p.cs) : v.p.s;
    v = makenonevalue();
    return text;
}

bool runbytecodebool(const uint32_t *code)
{
    scriptvalue v;
    runbytecode(code, v);
    return takeresulttruth(v);
}

int32_t runbytecodeint(const uint32_t *code)
{
    scriptvalue v;
    runbytecode(code, v);
    return takeresultint(v);
}

char *runbytecodetext(const uint32_t *code)
{
    scriptvalue v;
    runbytecode(code, v);
    return takeresulttext(v);
}
