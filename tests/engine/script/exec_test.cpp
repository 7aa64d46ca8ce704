// The executor: command calls by signature, alias calls and arguments, local, calls and lookups by name, limits and code lifetimes.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "engine/script/ident.h"
#include "tests/support/consolecapture.h"
#include "tests/support/scriptrun.h"

// ---- commands the tests call ---------------------------------------------------

static std::vector<std::string> calls;

static void xcat(const char *text)
{
    calls.push_back(text);
}
SCRIPTCOMMAND(xcat, "C");

static void xret(const char *s)
{
    returntextcopy(s);
}
SCRIPTCOMMAND(xret, "s");

static void xint(int32_t *i)
{
    returnint(*i);
}
SCRIPTCOMMAND(xint, "i");

static void xrun(const uint32_t *body)
{
    runbytecode(body, *commandresult);
}
SCRIPTCOMMAND(xrun, "e");

// Records what each letter of a mixed signature received.
static std::string seen;
static void xsig(int32_t *i, int32_t *b, float *f, const char *s, scriptvalue *t, identifier *r, int32_t *n)
{
    seen = std::to_string(*i) + "|" + std::to_string(*b) + "|" + floattext(*f) + "|" + s + "|" + std::to_string(t->type) + ":" +
           tagvalueasstring(*t) + "|" + r->name + "|" + std::to_string(*n);
}
SCRIPTCOMMAND(xsig, "ibfstrN");

static void xself(identifier *self, const char *s, int32_t *down)
{
    seen = std::string(self->name) + "|" + s + "|" + std::to_string(*down);
}
SCRIPTCOMMAND(xself, "$sD");

static int maxdepth = 0;
static void xdepth()
{
    if(rundepth > maxdepth)
        maxdepth = rundepth;
}
SCRIPTCOMMAND(xdepth, "");

static int32_t xivar = 0;
static int xivarid = registerintvar("xivar", 0, 0, 0xFFFFFF, &xivar, nullptr, IDF_HEX);

class Executor : public testing::Test
{
protected:
    void SetUp() override
    {
        calls.clear();
        seen.clear();
        clearconsole();
    }
    void TearDown() override
    {
        EXPECT_EQ(rundepth, 0);
        EXPECT_EQ(currentframe->alias, nullptr);
        EXPECT_EQ(numargs, 0);
    }
};

// ---- command calls -----------------------------------------------------------------------

TEST_F(Executor, CommandsReceiveArgumentsBySignature)
{
    runscripttext("xsig 3 4 1.5 txt 8 xsigalias");
    EXPECT_EQ(seen, "3|4|1.5|txt|3:8|xsigalias|6");
    // missing arguments take the letter's default; N counts those given
    runscripttext("xsig 1 2");
    EXPECT_EQ(seen, "1|2|0.0||0:|//dummy|2");
    runscripttext("xsig");
    EXPECT_EQ(seen, "0|" + std::to_string(INT_MIN) + "|0.0||0:|//dummy|0");
    // no key press is being handled: the key-down flag is 0; a text that is
    // not the last letter takes one word
    runscripttext("xself a b c");
    EXPECT_EQ(seen, "xself|a|0");
}

TEST_F(Executor, ResultsAndNesting)
{
    EXPECT_EQ(runscripttext("xint 5").type, VAL_INT);
    EXPECT_EQ(runscripttext("xret (xret inner)").text, "inner");
    // the last statement's result is the block's
    EXPECT_EQ(runscripttext("xret a; xret b").text, "b");
    // a nested command in the command position: an int becomes the result,
    // a text names the command to call
    EXPECT_EQ(runscripttext("(xint 5)").text, "5");
    runscripttext("(xret xcat) one two");
    EXPECT_EQ(calls, (std::vector<std::string>{"one two"}));
    EXPECT_EQ(runscripttext("(xret 12)").text, "12");
    // the built-in arithmetic through nested calls
    EXPECT_EQ(runscripttext("+ 2 (* 3 4)").text, "14");
}

TEST_F(Executor, CallsAndLookupsByName)
{
    runscripttext("xalias = [xcat called $arg1]");
    runscripttext("(xret xalias) first");
    EXPECT_EQ(calls, (std::vector<std::string>{"called first"}));
    // variables set and echoed by name; a hex colour in three parts
    runscripttext("(xret xivar) 1 2 3");
    EXPECT_EQ(xivar, 0x010203);
    runscripttext("(xret xivar)");
    EXPECT_EQ(lastconsoleline(), "xivar = 0x010203 (1, 2, 3)");
    // a command named at run time gets its arguments converted by signature
    runscripttext("(xret xsig) 9 8 2 s t xsigalias");
    EXPECT_EQ(seen, "9|8|2.0|s|3:t|xsigalias|6");
    runscripttext("(xret xsig) 9");
    EXPECT_EQ(seen, "9|" + std::to_string(INT_MIN) + "|0.0||0:|//dummy|1");
    // the command's own identifier is put in its place, the given values follow
    runscripttext("(xret xself) x y");
    EXPECT_EQ(seen, "xself|x|0");

    runscripttext("(xret xnosuchcommand) 1");
    EXPECT_TRUE(consolehas("unknown command: xnosuchcommand"));
    runscripttext("xnosuchcommand2");
    EXPECT_TRUE(consolehas("unknown command: xnosuchcommand2"));

    // lookups by a name computed at run time
    runscripttext("xname = xalias");
    EXPECT_EQ(runscripttext("xret $$xname").text, "xcat called $arg1");
    EXPECT_EQ(runscripttext("xret $[xivar]").text, std::to_string(0x010203));
    EXPECT_EQ(runscripttext("xret $(xret xname)").text, "xalias");
    runscripttext("xret $(xret xunknownname)");
    EXPECT_TRUE(consolehas("unknown alias lookup: xunknownname"));
    // $ of a command calls it with all defaults
    runscripttext("xret $[xsig]");
    EXPECT_EQ(seen, "0|" + std::to_string(INT_MIN) + "|0.0||0:|//dummy|-1");
}

// ---- alias calls ----------------------------------------------------------------------

TEST_F(Executor, AliasArgumentsAndNumargs)
{
    runscripttext("xargs = [xcat $numargs $arg1 $arg3 [<@arg4>]; arg5 = bound; xcat $arg5]");
    runscripttext("xargs a b c");
    EXPECT_EQ(calls, (std::vector<std::string>{"3 a c <>", "bound"}));
    // arg5 was bound for the call only: at top level it keeps its own value
    runscripttext("arg5 = top");
    calls.clear();
    runscripttext("xargs a");
    EXPECT_EQ(calls, (std::vector<std::string>{"1 a  <>", "bound"}));
    EXPECT_STREQ(aliastext("arg5"), "top");
    EXPECT_STREQ(aliastext("arg1"), "");

    // nested calls see their own arguments
    runscripttext("xinner = [xcat inner $arg1 $numargs]; xouter = [xinner x y; xcat outer $arg1 $numargs]");
    calls.clear();
    runscripttext("xouter o");
    EXPECT_EQ(calls, (std::vector<std::string>{"inner x 2", "outer o 1"}));

    // an alias's result is its last statement's
    runscripttext("xres = [xret $arg2]");
    EXPECT_EQ(runscripttext("xret (xres a b)").text, "b");
}

// Argument and alias texts wanted as ints take a short road for small
// decimals; every text must read as parseinttext reads it.
TEST_F(Executor, TextsWantedAsIntsReadAsParseinttextReadsThem)
{
    const char *texts[] = {"0", "7", "9", "10", "42", "99", "00", "05", "09", "0x", "0x1F", "100", "-1", "-05", "+3",
                           "1a", "9 ", " 1", "", ".5", "1.5", "x", "2147483648", "-2147483649"};
    runscripttext("xreadarg = [xint $arg1]");
    for(const char *text : texts)
    {
        std::string expected = std::to_string(parseinttext(text));
        std::string quoted = quotetext(text);
        EXPECT_EQ(runscripttext(("xreadarg " + quoted).c_str()).text, expected) << quoted;
        EXPECT_EQ(runscripttext(("xreadval = " + quoted + "; xint $xreadval").c_str()).text, expected) << quoted;
        // as a command argument the alias's text is read for the letter instead
        EXPECT_EQ(runscripttext(("xreadval = " + quoted + "; + $xreadval 0").c_str()).text, expected) << quoted;
    }
}

TEST_F(Executor, LocalLastsUntilTheEnclosingBlockEnds)
{
    runscripttext("xlocal = outer");
    runscripttext("xrun [local xlocal; xcat [<@xlocal>]; xlocal = inner; xcat $xlocal]; xcat $xlocal");
    EXPECT_EQ(calls, (std::vector<std::string>{"<>", "inner", "outer"}));
    // local by a computed name, and inside an alias call
    calls.clear();
    runscripttext("xlocals = [(xret local) xlocal; xlocal = changed; xcat $xlocal]; xlocals; xcat $xlocal");
    EXPECT_EQ(calls, (std::vector<std::string>{"changed", "outer"}));
}

TEST_F(Executor, AliasRedefinedWhileRunningFinishesItsOldCode)
{
    runscripttext("xself = 1"); // refused: a command
    EXPECT_TRUE(consolehas("cannot redefine builtin xself with an alias"));
    runscripttext("xredef = [xredef = [xcat new]; xcat old $arg1]");
    runscripttext("xredef 1; xredef 2");
    EXPECT_EQ(calls, (std::vector<std::string>{"old 1", "new"}));
    identifier *a = findident("xredef");
    ASSERT_NE(a->code, nullptr);
    // after the run only the alias holds its code
    EXPECT_EQ(a->code[0], 256u);
}

// Literal arguments of an alias call are left in the caller's code: they must
// stay readable while the callee redefines the caller, and whatever the callee
// keeps or returns must be its own copy.
TEST_F(Executor, AliasArgumentsLeftInTheCallersCodeOutliveItsRedefinition)
{
    runscripttext("xcaller = [xcallee \"a text longer than a word\" x; xcat after]");
    runscripttext("xcallee = [xcaller = [xcat gone]; xcat $arg1; xkept = $arg1; result $arg1]");
    EXPECT_EQ(runscripttext("xret (xcaller)").text, "");
    EXPECT_EQ(calls, (std::vector<std::string>{"a text longer than a word", "after"}));
    EXPECT_STREQ(aliastext("xkept"), "a text longer than a word");
    runscripttext("xouter2 = [xouter2 = []; xinner2 \"returned text\"]; xinner2 = [result $arg1]");
    EXPECT_EQ(runscripttext("xret (xouter2)").text, "returned text");
    // an argument run as code is compiled from the caller's text
    calls.clear();
    runscripttext("xrunarg = [arg1]; xrunarg \"xcat ran\"; xcaller");
    EXPECT_EQ(calls, (std::vector<std::string>{"ran", "gone"}));
}

static uint32_t runningstart = 0;
static void xpeek()
{
    runningstart = findident("xpeeker")->code[0];
}
SCRIPTCOMMAND(xpeek, "");

TEST_F(Executor, AliasCodeIsCompiledOnceAndReferencedWhileRunning)
{
    runscripttext("xpeeker = [xpeek]");
    identifier *a = findident("xpeeker");
    EXPECT_EQ(a->code, nullptr);
    runscripttext("xpeeker");
    const uint32_t *first = a->code;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(runningstart, 512u);
    runscripttext("xpeeker");
    EXPECT_EQ(a->code, first);
    // a new value drops the cached code
    runscripttext("xpeeker = [xpeek; xpeek]");
    EXPECT_EQ(a->code, nullptr);
}

TEST_F(Executor, UnknownAliasesAreNotCalled)
{
    runscripttext("xcat $xreferenced");
    EXPECT_TRUE(consolehas("unknown alias lookup: xreferenced"));
    runscripttext("xreferenced 1 2");
    EXPECT_TRUE(consolehas("unknown command: xreferenced"));
    EXPECT_TRUE(findident("xreferenced")->flags & IDF_UNKNOWN);
}

// ---- limits ------------------------------------------------------------------------------

TEST_F(Executor, RecursionLimit)
{
    maxdepth = 0;
    runscripttext("xdeep = [xdepth; xdeep]; xdeep; xcat after");
    EXPECT_EQ(maxdepth, 255);
    EXPECT_TRUE(consolehas("exceeded recursion limit", 300));
    // the callers went on
    EXPECT_EQ(calls, (std::vector<std::string>{"after"}));

    // a refused run yields the empty value of its exit's type
    runscripttext("xnest = [xint (xnest)]");
    EXPECT_EQ(runscripttext("xint (xnest)").text, "0");
}

TEST_F(Executor, CallChainFollowsErrors)
{
    runscripttext("xchain1 = [xchain2]; xchain2 = [xnosuch3]");
    runscripttext("xchain1");
    ASSERT_GE(consolelines.count, 3);
    EXPECT_STREQ(consolelines[2].text, "unknown command: xnosuch3");
    EXPECT_STREQ(consolelines[1].text, "  2) xchain2");
    EXPECT_STREQ(consolelines[0].text, "  1) xchain1");
}

// ---- entry points -------------------------------------------------------------------------

TEST_F(Executor, ResultConversions)
{
    struct
    {
        const char *text;
        bool truth;
        int32_t i;
    } cases[] = {
        {"xint 0", false, 0}, {"xint 7", true, 7}, {"xret 0x10", true, 16}, {"xret 0.0", false, 0},
        {"xret abc", true, 0}, {"xret \"\"", false, 0}, {"xcat none", false, 0},
    };
    for(auto &c : cases)
    {
        uint32_t *code = compilescript(c.text);
        EXPECT_EQ(runbytecodebool(code + 1), c.truth) << c.text;
        EXPECT_EQ(runbytecodeint(code + 1), c.i) << c.text;
        dropbytecode(code);
    }
    uint32_t *code = compilescript("xint 42");
    char *text = runbytecodetext(code + 1);
    EXPECT_STREQ(text, "42");
    memfree(text);
    dropbytecode(code);
    code = compilescript("xcat nothing");
    EXPECT_EQ(runbytecodetext(code + 1), nullptr);
    dropbytecode(code);
}

// ---- loop -------------------------------------------------------------------------------------

TEST_F(Executor, LoopBindsAndRestoresItsVariable)
{
    runscripttext("xi = keep; loop xi 3 [xcat $xi]");
    EXPECT_EQ(calls, (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_STREQ(aliastext("xi"), "keep");
    // also when the body assigns it
    runscripttext("loop xi 2 [xi = changed]");
    EXPECT_STREQ(aliastext("xi"), "keep");
    calls.clear();
    runscripttext("loop xi 0 [xcat never]; loop xi -1 [xcat never]; loop xivar 2 [xcat never]");
    EXPECT_TRUE(calls.empty());
}
