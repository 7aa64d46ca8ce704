// Control-flow commands through the engine: blocks, conditions, cases, and/or, loops and their variables, push, nodebug.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/paths.h"
#include "engine/script/ident.h"
#include "tests/support/consolecapture.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"

// The tests run script text through the engine and check two things: the type and text of the
// result, and which blocks actually ran. Blocks report by calling ctnote, which appends to this
// list. Most tests push a table of scripts through expectresults and then compare the whole list,
// so the order of the rows matters as well as the order of calls within one script. The fixture
// empties the list and the console before each test, and afterwards checks that the engine's
// nesting counters are back at zero.
static std::vector<std::string> calls;

// The push makes a std::string copy, so an entry does not depend on the script's text staying
// alive. Several words arrive joined by spaces: "ctnote w $i" with i at 0 records "w 0".
static void ctnote(const char *text)
{
    calls.push_back(text);
}
SCRIPTCOMMAND(ctnote, "C");

class ControlFlow : public testing::Test
{
protected:
    void SetUp() override
    {
        calls.clear();
        clearconsole();
    }
    void TearDown() override
    {
        // Both counters are global, so a command that raised one and left without lowering it
        // would affect every later test. Checking here pins the imbalance on the test that caused
        // it.
        EXPECT_EQ(rundepth, 0);
        EXPECT_EQ(nodebugdepth, 0);
    }
};

// The type is kept beside the text because the text alone cannot tell results apart: "do [result
// 3]" and "do [+ 1 2]" both read "3", but the first is a text and the second an int.
struct resultcase
{
    const char *script;
    int type;
    const char *text;
};

// Taking the array by reference lets N be deduced, so a table needs no count. Rows share one
// engine and run in order, so aliases set by one row are still there for the next. The checks do
// not abort, and each failure prints its script.
template<size_t N>
static void expectresults(const resultcase (&cases)[N])
{
    for(const resultcase &c : cases)
    {
        scriptresult r = runscripttext(c.script);
        EXPECT_EQ(r.type, c.type) << c.script;
        EXPECT_EQ(r.text, c.text) << c.script;
    }
}

// ---- blocks and conditions --------------------------------------------------------

TEST_F(ControlFlow, BlocksAndConditions)
{
    // Truth depends on the value: the texts "0.0" and "" are false, the text x is true, and so is
    // the NaN from (sqrt -1). The chosen value of ? passes through with its type, so (+ 2 3) stays
    // an int and (+f 1 1) stays a float.
    const resultcase cases[] = {
        {"do [result 3]", VAL_TEXT, "3"},
        {"do [+ 1 2]", VAL_INT, "3"},
        {"if 1 [result a] [result b]", VAL_TEXT, "a"},
        {"if 0 [result a] [result b]", VAL_TEXT, "b"},
        {"if \"0.0\" [result a] [result b]", VAL_TEXT, "b"},
        {"if \"\" [result a] [result b]", VAL_TEXT, "b"},
        {"if (sqrt -1) [result nan] [result b]", VAL_TEXT, "nan"},
        {"if 0 [result a]", VAL_NONE, ""},
        {"? 1 yes no", VAL_TEXT, "yes"},
        {"? 0 yes no", VAL_TEXT, "no"},
        {"? (sqrt -1) yes no", VAL_TEXT, "yes"},
        {"? x (+ 2 3) (+f 1 1)", VAL_INT, "5"},
        {"? [] 5 (+f 1 1)", VAL_FLOAT, "2.0"},
        {"result 5", VAL_TEXT, "5"},
        {"result (+f 1 2)", VAL_FLOAT, "3.0"},
        // cond: only whole pairs are tested, an odd last block is the else
        {"cond [0] [result a] [0] [result b]", VAL_NONE, ""},
        {"cond [0] [result a] [0] [result b] [result else]", VAL_TEXT, "else"},
        {"cond [0] [result a] [1] [result b] [result else]", VAL_TEXT, "b"},
        // a single block is a condition whose body is the default empty block
        {"cond", VAL_NONE, ""},
        {"cond [ctnote tested; result 1]", VAL_NONE, ""},
    };
    expectresults(cases);
    // Only the last row calls ctnote. Its single entry shows that a lone condition block is run
    // once, even though there is no body to follow it.
    EXPECT_EQ(calls, (std::vector<std::string>{"tested"}));
}

TEST_F(ControlFlow, Cases)
{
    // The command decides how both sides are compared, and () is the test that catches what is
    // left. For case both become ints, so "0x10" matches 16 and 2.7 matches 2. For casef a NaN
    // does not equal another NaN, so that row falls through to ().
    const resultcase cases[] = {
        {"case 2 1 [result one] 2 [result two] () [result other]", VAL_TEXT, "two"},
        {"case 5 1 [result one] 2 [result two] () [result other]", VAL_TEXT, "other"},
        {"case 5 1 [result one] 2 [result two]", VAL_NONE, ""},
        {"case 16 \"0x10\" [result hex]", VAL_TEXT, "hex"},
        {"case 2 (+f 2.7 0) [result truncated]", VAL_TEXT, "truncated"},
        // a final test without a body is ignored; too few arguments do nothing
        {"case 1 2 [result two] 1", VAL_NONE, ""},
        {"case 1 1", VAL_NONE, ""},
        {"casef 1.5 (+f 1 0.5) [result yes] () [result no]", VAL_TEXT, "yes"},
        {"casef 2 \"2.0\" [result text]", VAL_TEXT, "text"},
        {"casef (sqrt -1) (sqrt -1) [result nan] () [result no]", VAL_TEXT, "no"},
        // a float test compares as the text "%.1f" makes of it
        {"cases \"1.0\" (+f 0 1) [result float]", VAL_TEXT, "float"},
        {"cases 1 (+f 0 1) [result float] () [result no]", VAL_TEXT, "no"},
        {"cases abc ABC [result upper] abc [result lower]", VAL_TEXT, "lower"},
        {"cases \"\" () [result empty]", VAL_TEXT, "empty"},
    };
    expectresults(cases);
}

TEST_F(ControlFlow, LogicalAndOr)
{
    const resultcase cases[] = {
        // written without blocks they get the default empty block, which gives nothing
        {"&&", VAL_NONE, ""},
        {"||", VAL_NONE, ""},
        {"&& [ctnote a; result 1] [ctnote b; result 0] [ctnote c; result 1]", VAL_TEXT, "0"},
        {"&& [result x] [result y]", VAL_TEXT, "y"},
        {"|| [ctnote d; result \"\"] [ctnote e; + 1 1] [ctnote f; result 3]", VAL_INT, "2"},
        {"|| [result 0] [result \"0.0\"]", VAL_TEXT, "0.0"},
        // a block without a result stops && and lets || go on
        {"&& [] [ctnote never]", VAL_NONE, ""},
        {"|| [] [result last]", VAL_TEXT, "last"},
    };
    expectresults(cases);
    // The missing c and f are the point: b gave 0, which settles &&, and e gave 2, which settles
    // ||, so the third block of each was not run.
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "d", "e"}));

    // called with no values at all, as code outside the compiler may
    for(const char *name : {"&&", "||"})
    {
        identifier *id = findident(name);
        ASSERT_NE(id, nullptr);
        // The handler is called directly, so its result is caught by pointing commandresult at a
        // local value. The old pointer has to go back right after the call, before that local goes
        // out of scope.
        scriptvalue result = makenonevalue(), *outer = commandresult;
        commandresult = &result;
        // The first slot is the array of blocks, null here, and the second is their count, passed
        // as a number cast to a pointer. With a count of 0 the null must not be followed.
        void *argv[MAXCOMMANDARGS] = {nullptr, (void *)0};
        id->caller(id->handler, argv);
        commandresult = outer;
        // With nothing to test, && gives 1 and || gives 0, as ints. The same commands written in a
        // script give no value, as the first two rows above show.
        EXPECT_EQ(result.type, VAL_INT) << name;
        EXPECT_EQ(result.p.i, name[0] == '&' ? 1 : 0) << name;
    }
}

// ---- loops --------------------------------------------------------------------------

TEST_F(ControlFlow, CountedLoops)
{
    // A count of zero or less runs no body and gives no result, not an empty text. In the
    // loopwhile row the condition fails at i = 3, so the body runs three times, not ten. Three
    // empty results joined by loopconcat leave just the two separating spaces.
    const resultcase cases[] = {
        {"loop i 3 [ctnote $i]", VAL_NONE, ""},
        {"loop i 0 [ctnote never]; loop i -2 [ctnote never]", VAL_NONE, ""},
        {"loopwhile i 10 [< $i 3] [ctnote w $i]", VAL_NONE, ""},
        {"loopconcat i 3 [result $i]", VAL_TEXT, "0 1 2"},
        {"loopconcatword i 3 [result $i]", VAL_TEXT, "012"},
        {"loopconcat i 3 [+f $i 0.5]", VAL_TEXT, "0.5 1.5 2.5"},
        // a space also before an empty text
        {"loopconcat i 3 []", VAL_TEXT, "  "},
        {"loopconcat i 0 [result $i]", VAL_NONE, ""},
        {"loopconcatword i -1 [result $i]", VAL_NONE, ""},
        {"ctw = 0; while [< $ctw 4] [ctw = (+ $ctw 1)]; result $ctw", VAL_TEXT, "4"},
        // a loop variable that is no alias runs nothing
        {"loop numargs 3 [ctnote never]; loopconcat numargs 3 [result x]", VAL_NONE, ""},
    };
    expectresults(cases);
    EXPECT_EQ(calls, (std::vector<std::string>{"0", "1", "2", "w 0", "w 1", "w 2"}));
}

TEST_F(ControlFlow, ListLoops)
{
    // Splitting a list removes one layer of quotes or brackets from an element, so [d [e]] arrives
    // as "d [e]". listfind gives a position counted from 0, and -1 when nothing matches or the
    // variable cannot be bound.
    const resultcase cases[] = {
        {"looplist x [a \"b c\" [d [e]] f] [ctnote $x]", VAL_NONE, ""},
        {"looplist x \"\" [ctnote never]", VAL_NONE, ""},
        {"listfind x [a b c] [=s $x b]", VAL_INT, "1"},
        {"listfind x [a b c] [=s $x z]", VAL_INT, "-1"},
        {"listfind x \"\" [1]", VAL_INT, "-1"},
        {"listfind numargs [a b] [1]", VAL_INT, "-1"},
        // the search stops at the first match
        {"listfind x [p q q r] [ctnote at $x; =s $x q]", VAL_INT, "1"},
    };
    expectresults(cases);
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b c", "d [e]", "f", "at p", "at q"}));
}

TEST_F(ControlFlow, LoopVariablesGetTheirOldValueBack)
{
    // Each body assigns to the bound variable itself, so restoring must throw away the assigned
    // value too. listfind appears twice because it can leave by running out of elements or by
    // stopping at a match.
    const char *loops[] = {
        "loop ctv 3 [ctv = changed]",
        "loopwhile ctv 3 [1] [ctv = changed]",
        "loopconcat ctv 3 [ctv = changed]",
        "loopconcatword ctv 2 [ctv = changed]",
        "looplist ctv [a b] [ctv = changed]",
        "listfind ctv [a b] [ctv = changed; 0]",
        "listfind ctv [a b] [ctv = changed; 1]",
        "push ctv new [ctv = changed]",
        "sortlist [3 1 2] ctv ctw [ctv = changed; < $ctv $ctw]",
    };
    for(const char *l : loops)
    {
        // Setting the alias afresh for each entry keeps one failing loop from spoiling the check
        // of the next.
        runscripttext("ctv = old");
        runscripttext(l);
        EXPECT_EQ(runscripttext("result $ctv").text, "old") << l;
    }
    // a loop that binds nothing leaves the alias alone
    runscripttext("ctv = kept; loop ctv 0 [ctv = changed]; looplist ctv [] [ctv = changed]");
    EXPECT_EQ(runscripttext("result $ctv").text, "kept");
    // a loop over an argument alias inside a call restores it too
    runscripttext("ctargs = [loop arg1 2 [ctnote in $arg1]; ctnote out $arg1]; ctargs given");
    EXPECT_EQ(calls, (std::vector<std::string>{"in 0", "in 1", "out given"}));
}

TEST_F(ControlFlow, LoopFilesVisitEachNameOnce)
{
    scratchdir tmp;
    std::filesystem::create_directories(tmp.path / "home/data/ctdir");
    // b.cfg exists in both trees, so a walk that simply listed each directory in turn would visit
    // it twice.
    std::filesystem::create_directories(tmp.path / "pkg/data/ctdir");
    tmp.write("home/data/ctdir/a.cfg", "");
    tmp.write("home/data/ctdir/b.cfg", "");
    tmp.write("pkg/data/ctdir/b.cfg", "");
    tmp.write("pkg/data/ctdir/c.txt", "");
    ASSERT_NE(sethomedirectory(tmp.file("home").c_str()), nullptr);
    ASSERT_NE(addpackagedirectory(tmp.file("pkg").c_str()), nullptr);

    runscripttext("ctv = old; loopfiles ctv data/ctdir cfg [ctnote $ctv]");
    // Sorting keeps the comparison independent of the order in which the directories are read.
    // c.txt must be absent, and the visited names have lost their extension.
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(runscripttext("result $ctv").text, "old");

    // without an extension every name, each once
    calls.clear();
    runscripttext("loopfiles ctv data/ctdir \"\" [ctnote $ctv]");
    std::map<std::string, int> seen;
    for(const std::string &c : calls)
        seen[c]++;
    // Looking up a missing name inserts it with a count of 0, so it fails here and again in the
    // loop below. That second loop also holds any further names to a single visit.
    for(const char *name : {"a.cfg", "b.cfg", "c.txt"})
        EXPECT_EQ(seen[name], 1) << name;
    for(const auto &s : seen)
        EXPECT_EQ(s.second, 1) << s.first;

    calls.clear();
    runscripttext("loopfiles ctv data/nosuchdir cfg [ctnote never]");
    EXPECT_TRUE(calls.empty());

    // Both settings are global and would otherwise still point at this test's scratch directories
    // when later tests run.
    homedirectory[0] = 0;
    freepackagedirectories();
}

// ---- push, nodebug --------------------------------------------------------------------

TEST_F(ControlFlow, Push)
{
    runscripttext("ctp = before");
    // The value is worked out before the body runs, so $ctp reads 5 inside, and the body's result
    // becomes the result of push.
    scriptresult r = runscripttext("push ctp (+ 2 3) [ctnote $ctp; result inside]");
    EXPECT_EQ(r.text, "inside");
    EXPECT_EQ(runscripttext("result $ctp").text, "before");
    // not on argument aliases: the body does not run
    runscripttext("push arg1 5 [ctnote argument]; ctpargs = [push arg2 5 [ctnote argument]]; ctpargs a b");
    EXPECT_EQ(calls, (std::vector<std::string>{"5"}));
}

TEST_F(ControlFlow, NodebugSilencesErrorsInsideOnly)
{
    EXPECT_EQ(runscripttext("nodebug [ctnosuchcommand; do [ctnosuchcommand2]; result done]").text, "done");
    // Neither the unknown command in the block nor the one inside the nested do left a line, yet
    // the block's result still came through. The next command shows that reporting is back on once
    // the block has ended.
    EXPECT_EQ(consolelines.count, 0);
    runscripttext("ctnosuchcommand3");
    EXPECT_EQ(lastconsoleline(), "unknown command: ctnosuchcommand3");
}
