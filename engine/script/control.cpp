// Built-in commands of control flow: blocks, conditions, cases, logical and/or, loops, push, nodebug and result.
#include <cstring>

#include "base/paths.h"
#include "engine/script/exec.h"
#include "engine/script/list.h"

// Blocks arrive as code ('e'); a command said to run a block "into the
// result" runs it into commandresult, so the block's result becomes its own.
// Loop bodies run into a local value freed after each iteration. Conditions
// are tested with resultistrue.

// Sections: blocks, conditions and cases, logical and/or, loop variables,
// counted loops, list and file loops, push, nodebug and result.

// ---- blocks -----------------------------------------------------------------------

// A block among the values of a 'V' command; anything but code runs as nothing.
static void runblock(const scriptvalue &block, scriptvalue &result)
{
    if(block.type == VAL_CODE)
        runbytecode(block.p.code, result);
    else
        result = makenonevalue();
}

static bool blockistrue(const scriptvalue &block)
{
    scriptvalue v;
    runblock(block, v);
    return takeresulttruth(v);
}

static void runbody(const uint32_t *body)
{
    scriptvalue v;
    runbytecode(body, v);
    freevalue(v);
}

static void docommand(const uint32_t *body)
{
    runbytecode(body, *commandresult);
}
SCRIPTCOMMANDN(do, docommand, "e");

// ---- conditions and cases ----------------------------------------------------------

static void ifcommand(scriptvalue *cond, const uint32_t *thenblock, const uint32_t *elseblock)
{
    runbytecode(resultistrue(*cond) ? thenblock : elseblock, *commandresult);
}
SCRIPTCOMMANDN(if, ifcommand, "tee");

static void choose(scriptvalue *cond, scriptvalue *a, scriptvalue *b)
{
    returnmove(resultistrue(*cond) ? *a : *b);
}
SCRIPTCOMMANDTEXT("?", choose, "ttt");

// Pairs of condition and body; a final unpaired block is the else.
static void cond(scriptvalue *args, int count)
{
    for(int i = 0; i < count; i += 2)
    {
        if(i + 1 >= count)
            runblock(args[i], *commandresult);
        else if(blockistrue(args[i]))
            runblock(args[i + 1], *commandresult);
        else
            continue;
        return;
    }
}
SCRIPTCOMMAND(cond, "ee2V");

typedef bool (*casematch)(const scriptvalue &value, const scriptvalue &test);

// The value, then pairs of test and body. A test of type none (from an empty
// nested command "()") matches anything; a final test without a body is ignored.
static void runcase(scriptvalue *args, int count, casematch matches)
{
    for(int i = 1; i + 1 < count; i += 2)
        if(args[i].type == VAL_NONE || matches(args[0], args[i]))
        {
            runblock(args[i + 1], *commandresult);
            return;
        }
}

static bool caseintmatch(const scriptvalue &value, const scriptvalue &test)
{
    return tagvalueasint(test) == tagvalueasint(value);
}
static bool casefloatmatch(const scriptvalue &value, const scriptvalue &test)
{
    return tagvalueasfloat(test) == tagvalueasfloat(value);
}
static bool casetextmatch(const scriptvalue &value, const scriptvalue &test)
{
    return !strcmp(tagvalueasstring(test), tagvalueasstring(value));
}

static void caseint(scriptvalue *args, int count) { runcase(args, count, caseintmatch); }
SCRIPTCOMMANDN(case, caseint, "ite2V");
static void casef(scriptvalue *args, int count) { runcase(args, count, casefloatmatch); }
SCRIPTCOMMAND(casef, "fte2V");
static void cases(scriptvalue *args, int count) { runcase(args, count, casetextmatch); }
SCRIPTCOMMAND(cases, "ste2V");

// ---- logical and/or --------------------------------------------------------------------

// Runs the blocks into the result while each one's truth is goon (true for
// `&&`, false for `||`); the last result run stays. Without blocks `&&`
// gives 1 and `||` gives 0.
static void runwhiletruth(scriptvalue *args, int count, bool goon)
{
    if(!count)
    {
        returnint(goon ? 1 : 0);
        return;
    }
    for(int i = 0; i < count; i++)
    {
        if(i)
            freevalue(*commandresult);
        runblock(args[i], *commandresult);
        if(resultistrue(*commandresult) != goon)
            return;
    }
}

static void logicaland(scriptvalue *args, int count) { runwhiletruth(args, count, true); }
SCRIPTCOMMANDTEXT("&&", logicaland, "e1V");
static void logicalor(scriptvalue *args, int count) { runwhiletruth(args, count, false); }
SCRIPTCOMMANDTEXT("||", logicalor, "e1V");

// ---- loop variables ------------------------------------------------------------------

// Binds a loop variable for one iteration; the first saves the alias's value
// in node for restoring after the loop.
static void setloopvalue(identifier *id, scriptvalue v, valuestacknode &node, bool first)
{
    if(first)
    {
        pushaliasvalue(id, v, node);
        id->flags &= ~IDF_UNKNOWN;
    }
    else
        replacealiasvalue(id, v);
}

// ---- counted loops ---------------------------------------------------------------------

// i = 0 .. n - 1 with var bound to i. A cond, when given, runs before each
// body and a false one ends the loop. With collect, the text of each body
// result is gathered, after a single space when spaced (also before an empty
// one) except for the first.
static void countedloop(identifier *id, int32_t n, const uint32_t *cond, const uint32_t *body, dynarray<char> *collect, bool spaced)
{
    if(n <= 0 || id->kind != ID_ALIAS)
        return;
    valuestacknode node;
    for(int32_t i = 0; i < n; i++)
    {
        setloopvalue(id, makeintvalue(i), node, i == 0);
        if(cond && !runbytecodebool(cond))
            break;
        scriptvalue v;
        runbytecode(body, v);
        if(collect)
        {
            if(spaced && i)
                dynarrayadd(*collect, ' ');
            const char *text = tagvalueasstring(v);
            dynarrayput(*collect, text, int(strlen(text)));
        }
        freevalue(v);
    }
    popaliasvalue(id);
}

static void loop(identifier *id, int32_t *n, const uint32_t *body)
{
    countedloop(id, *n, nullptr, body, nullptr, false);
}
SCRIPTCOMMAND(loop, "rie");

static void loopwhile(identifier *id, int32_t *n, const uint32_t *cond, const uint32_t *body)
{
    countedloop(id, *n, cond, body, nullptr, false);
}
SCRIPTCOMMAND(loopwhile, "riee");

// The joined texts become the result after var is restored; no iteration, no result.
static void loopconcatby(identifier *id, int32_t n, const uint32_t *body, bool spaced)
{
    if(n <= 0 || id->kind != ID_ALIAS)
        return;
    dynarray<char> collect;
    countedloop(id, n, nullptr, body, &collect, spaced);
    dynarrayadd(collect, '\0');
    returntext(collect.buf);
}

static void loopconcat(identifier *id, int32_t *n, const uint32_t *body)
{
    loopconcatby(id, *n, body, true);
}
SCRIPTCOMMAND(loopconcat, "rie");

static void loopconcatword(identifier *id, int32_t *n, const uint32_t *body)
{
    loopconcatby(id, *n, body, false);
}
SCRIPTCOMMAND(loopconcatword, "rie");

// No iteration limit: a condition that stays true runs forever.
static void whilecommand(const uint32_t *cond, const uint32_t *body)
{
    while(runbytecodebool(cond))
        runbody(body);
}
SCRIPTCOMMANDN(while, whilecommand, "ee");

// ---- list and file loops --------------------------------------------------------------

// One iteration per element with var = a copy of its content. With find, the
// body is a condition: the index of the first element that makes it true, or -1.
static int32_t listloop(identifier *id, const char *list, const uint32_t *body, bool find)
{
    if(id->kind != ID_ALIAS)
        return -1;
    valuestacknode node;
    listelement e;
    int32_t n = 0, found = -1;
    for(const char *p = list; found < 0 && parselistelement(p, e); n++)
    {
        setloopvalue(id, maketextvalue(dupstringlen(e.start, int(e.end - e.start))), node, n == 0);
        if(!find)
            runbody(body);
        else if(runbytecodebool(body))
            found = n;
    }
    if(n)
        popaliasvalue(id);
    return found;
}

static void looplist(identifier *id, const char *list, const uint32_t *body)
{
    listloop(id, list, body, false);
}
SCRIPTCOMMAND(looplist, "rse");

static void listfind(identifier *id, const char *list, const uint32_t *body)
{
    returnint(listloop(id, list, body, true));
}
SCRIPTCOMMAND(listfind, "rse");

// Frees the names equal to an earlier one; the others keep their order.
static void dropduplicatenames(dynarray<char *> &names)
{
    int kept = 0;
    for(int i = 0; i < names.count; i++)
    {
        bool seen = false;
        for(int j = 0; j < kept && !seen; j++)
            seen = !strcmp(names.buf[j], names.buf[i]);
        if(seen)
            memfree(names.buf[i]);
        else
            names.buf[kept++] = names.buf[i];
    }
    names.count = kept;
}

// The same directory may exist in the home and in package directories: each
// name is visited once. An empty ext means any file.
static void loopfiles(identifier *id, const char *dir, const char *ext, const uint32_t *body)
{
    if(id->kind != ID_ALIAS)
        return;
    dynarray<char *> names;
    listallfiles(dir, *ext ? ext : nullptr, names);
    dropduplicatenames(names);
    valuestacknode node;
    // var owns each name in turn; binding the next frees the one before
    for(int i = 0; i < names.count; i++)
    {
        setloopvalue(id, maketextvalue(names.buf[i]), node, i == 0);
        runbody(body);
    }
    if(names.count)
        popaliasvalue(id);
    dynarrayfree(names);
}
SCRIPTCOMMAND(loopfiles, "rsse");

// ---- push, nodebug and result -------------------------------------------------------

// The value moves into var for the body (not into an argument alias).
static void push(identifier *id, scriptvalue *value, const uint32_t *body)
{
    if(id->kind != ID_ALIAS || isargident(id))
        return;
    scriptvalue v = *value;
    *value = makenonevalue();
    // an alias keeps neither a text inside code nor a code block of its own
    if(v.type == VAL_BORROWED)
        v = maketextvalue(dupstring(v.p.cs));
    else if(v.type == VAL_CODE)
    {
        freevalue(v);
        v = makenonevalue();
    }
    valuestacknode node;
    pushaliasvalue(id, v, node);
    id->flags &= ~IDF_UNKNOWN;
    runbytecode(body, *commandresult);
    popaliasvalue(id);
}
SCRIPTCOMMAND(push, "rte");

static void nodebug(const uint32_t *body)
{
    nodebugdepth++;
    runbytecode(body, *commandresult);
    nodebugdepth--;
}
SCRIPTCOMMAND(nodebug, "e");

static void result(scriptvalue *value)
{
    returnmove(*value);
}
SCRIPTCOMMAND(result, "t");
