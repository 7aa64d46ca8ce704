// The compiler: code-word encodings, grammar, bracket blocks with substitution, lookups and its error messages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/script/ident.h"
#include "tests/support/consolecapture.h"
#include "tests/support/scriptrun.h"

// ---- commands the tests call ---------------------------------------------------

static std::vector<std::string> calls;

// Records every argument joined by spaces.
static void tcat(const char *text)
{
    calls.push_back(text);
}
SCRIPTCOMMAND(tcat, "C");

static void tret(const char *s)
{
    // The argument may point into the compiled code, so the result needs its own copy.
    returntextcopy(s);
}
SCRIPTCOMMAND(tret, "s");

static void tsum(int32_t *a, int32_t *b)
{
    returnint(*a + *b);
}
SCRIPTCOMMAND(tsum, "ii");

static void tfloat(float *f)
{
    returnfloat(*f);
}
SCRIPTCOMMAND(tfloat, "f");

static void tany(scriptvalue *v)
{
    // Moving the value keeps its type as well as its content, so tests can see exactly what the
    // compiler passed for an argument of any type.
    returnmove(*v);
}
SCRIPTCOMMAND(tany, "t");

static void trun(const uint32_t *body)
{
    // The block writes straight into the result of the running command, so trun returns whatever
    // its body returned.
    runbytecode(body, *commandresult);
}
SCRIPTCOMMAND(trun, "e");

// -1 is a count no call can give, so a tcount that never ran would show.
static int lastcount = -1;
static void tcount(scriptvalue *, int count)
{
    lastcount = count;
}
SCRIPTCOMMAND(tcount, "t1V");

INTVAR(cint, 0, 0, 100);
INTVAR(czero, 0, 0, 100); // never assigned
STRINGVAR(cstr, "");
INTVARX(chex, IDF_HEX, 0, 0, 0xFFFFFF, nullptr);

static uint32_t indexof(const char *name)
{
    // The name must belong to a registered identifier, since the result is used unchecked. Indices
    // are looked up because they depend on what else is registered.
    return uint32_t(findident(name)->index);
}

static uint32_t textword(const char *four)
{
    // Copying the bytes gives the word in the machine's own byte order, just as text lies in the
    // code. The argument must have at least four readable bytes.
    uint32_t w = 0;
    memcpy(&w, four, 4);
    return w;
}

class Compiler : public testing::Test
{
protected:
    void SetUp() override
    {
        // Only the recorded calls and the console are reset. Aliases and variables keep their
        // values from test to test, so tests that rely on cone being 1 assign it themselves.
        calls.clear();
        clearconsole();
    }
};

// ---- encodings ----------------------------------------------------------------------

TEST_F(Compiler, IntConstantsFitOneWordWithin24Bits)
{
    // A code word holds the operation in its low byte and its operand in the 24 bits above, here
    // the index of the command.
    const uint32_t call = OP_CALL | indexof("tsum") << 8;
    EXPECT_EQ(compiledwords("tsum 1 2"), (std::vector<uint32_t>{0, 0x146, 0x246, call, OP_EXIT}));
    // These are the ends of the signed 24-bit range, the last values that fit above the low byte
    // 0x46. In the line above, 1 becomes 0x146.
    EXPECT_EQ(compiledwords("tsum -8388608 8388607"),
              (std::vector<uint32_t>{0, uint32_t(-8388608) << 8 | 0x46, 8388607u << 8 | 0x46, call, OP_EXIT}));
    // One step beyond either end, the low byte changes to 0x45 and the whole value follows in a
    // word of its own.
    EXPECT_EQ(compiledwords("tsum 8388608 -8388609"),
              (std::vector<uint32_t>{0, 0x45, 8388608u, 0x45, uint32_t(-8388609), call, OP_EXIT}));
    // a missing int is a default 0
    EXPECT_EQ(compiledwords("tsum 0x10"), (std::vector<uint32_t>{0, 0x1046, 0x46, call, OP_EXIT}));
    // The sum shows that the long form is read back with its sign: 8388608 - 8388609 = -1.
    EXPECT_EQ(runscripttext("tsum 8388608 -8388609").text, "-1");
}

TEST_F(Compiler, FloatConstants)
{
    const uint32_t call = OP_CALL | indexof("tfloat") << 8;
    // A whole number stays an integer in the operand even for a float argument, which saves a
    // word.
    EXPECT_EQ(compiledwords("tfloat 2"), (std::vector<uint32_t>{0, 2u << 8 | 0x86, call, OP_EXIT}));
    float half = 2.5f;
    uint32_t bits = 0;
    // The code stores the bit pattern of the float. A plain conversion to an integer would give 2
    // and lose the fraction.
    memcpy(&bits, &half, 4);
    EXPECT_EQ(compiledwords("tfloat 2.5"), (std::vector<uint32_t>{0, 0x85, bits, call, OP_EXIT}));
    EXPECT_EQ(runscripttext("tfloat 2.5").text, "2.5");
    // A whole float turned into text keeps one decimal, which tells it apart from an int.
    EXPECT_EQ(runscripttext("tfloat -3").text, "-3.0");
}

TEST_F(Compiler, TextConstants)
{
    const uint32_t anycall = OP_CALL | indexof("tany") << 8;
    const uint32_t textcall = OP_CALL | indexof("tret") << 8;
    // owned texts of at most three bytes are one immediate word
    EXPECT_EQ(compiledwords("tany abc"), (std::vector<uint32_t>{0, 0xC6 | 'a' << 8 | 'b' << 16 | uint32_t('c') << 24, anycall, OP_EXIT}));
    // The length, 4, sits above the operation and the characters follow with a closing zero byte.
    // Four characters and the zero need five bytes, so a second word is used.
    EXPECT_EQ(compiledwords("tany abcd"), (std::vector<uint32_t>{0, 0xC5 | 4 << 8, textword("abcd"), 0, anycall, OP_EXIT}));
    EXPECT_EQ(compiledwords("tany \"\""), (std::vector<uint32_t>{0, 0xC6, anycall, OP_EXIT}));
    // a text argument borrows its characters from the code
    EXPECT_EQ(compiledwords("tret abcde"), (std::vector<uint32_t>{0, 0x07 | 5 << 8, textword("abcd"), 'e', textcall, OP_EXIT}));
    // A missing text is still a real empty text: length 0 and one word that holds its terminator.
    EXPECT_EQ(compiledwords("tret"), (std::vector<uint32_t>{0, 0x07, 0, textcall, OP_EXIT}));
    EXPECT_EQ(runscripttext("tany abcd").text, "abcd");
    EXPECT_EQ(runscripttext("tany ab").text, "ab");
}

TEST_F(Compiler, BlocksCountReferencesInTheirStartWord)
{
    uint32_t *block = compilescript("trun [tcat inner]");
    // The count sits above the low byte, so one reference is 256 and each keep adds 256. The
    // caller starts with one reference, and the code itself begins at index 1.
    EXPECT_EQ(block[0], 256u);
    keepbytecode(block + 1);
    EXPECT_EQ(block[0], 512u);
    // an inline block leads back to the start word of the whole array
    ASSERT_EQ(codeop(block[1]), uint32_t(OP_PUSHBLOCK));
    EXPECT_EQ(codeop(block[2]), uint32_t(OP_BLOCKOFFSET));
    // Index 3 is the first word of the inline body. The offset word before it leads back to the
    // start, so keeping the body keeps the whole array alive.
    EXPECT_EQ(codeblockstart(block + 3), block);
    keepbytecode(block + 3);
    EXPECT_EQ(block[0], 768u);
    // Each keep needs one matching drop, through either pointer. The drop after the next check
    // gives up the last reference, and the array must not be read afterwards.
    dropbytecode(block + 3);
    dropbytecode(block + 1);
    EXPECT_EQ(block[0], 256u);
    dropbytecode(block);

    // a block built for one use has a start word of 0
    std::vector<uint32_t> temp = compiledwords("tcat x");
    EXPECT_EQ(temp[0], 0u);
}

TEST_F(Compiler, EmptyCodeArgumentIsAnEmptyInlineBlock)
{
    const uint32_t call = OP_CALL | indexof("trun") << 8;
    // The push word skips the 2 words of the block, its offset word and its exit. The offset is 3
    // because the body begins at index 3 and the start word is at 0.
    std::vector<uint32_t> expected = {0, OP_PUSHBLOCK | 2 << 8, OP_BLOCKOFFSET | 3 << 8, OP_EXIT, call, OP_EXIT};
    EXPECT_EQ(compiledwords("trun"), expected);
    EXPECT_EQ(compiledwords("trun []"), expected);
    EXPECT_EQ(compiledwords("trun $"), expected);
}

// ---- words, strings and comments ---------------------------------------------------

TEST_F(Compiler, QuotedStringsAndEscapes)
{
    // A caret escapes the next character: quote, n, t, f and the caret itself have meanings, while
    // an unknown one such as x stands for itself.
    runscripttext("tcat \"a^\"b^n^t^f^^c^x\"");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], "a\"b\n\t\f^cx");

    // an unterminated string ends at its line
    calls.clear();
    runscripttext("tcat \"abc\ntcat def");
    EXPECT_EQ(calls, (std::vector<std::string>{"abc", "def"}));

    // a quoted command name
    calls.clear();
    runscripttext("\"tcat\" x y");
    EXPECT_EQ(calls, (std::vector<std::string>{"x y"}));
}

TEST_F(Compiler, WordsStatementsAndComments)
{
    // Round brackets inside a word belong to it, but a block ends at its bracket, so [x]y is two
    // arguments. The comment swallows the semicolon and the statement after it, up to the end of
    // the line.
    runscripttext("tcat a(b)c [x]y; tcat two // a comment ; tcat no\n  tcat three\t//\ntcat four");
    EXPECT_EQ(calls, (std::vector<std::string>{"a(b)c x y", "two", "three", "four"}));

    // a closer that matches nothing ends the word and the statement
    calls.clear();
    runscripttext("tcat x)");
    EXPECT_EQ(calls, (std::vector<std::string>{"x"}));
    EXPECT_TRUE(consolehas("unexpected \")\""));
}

TEST_F(Compiler, NumbersAsStatements)
{
    struct
    {
        const char *text;
        int type;
        const char *result;
    } cases[] = {
        {"5", VAL_INT, "5"}, {"0x10", VAL_INT, "16"}, {"010", VAL_INT, "8"}, {"-7", VAL_INT, "-7"},
        {"5x", VAL_TEXT, "5x"}, {"1.5", VAL_TEXT, "1.5"},
    };
    for(auto &c : cases)
    {
        scriptresult r = runscripttext(c.text);
        EXPECT_EQ(r.type, c.type) << c.text;
        EXPECT_EQ(r.text, c.result) << c.text;
    }
    // Words such as 5x and 1.5 start like numbers but are no whole ints. They come back as text,
    // and must not be reported as unknown commands.
    EXPECT_EQ(consolelines.count, 0);
}

// ---- assignments --------------------------------------------------------------------

TEST_F(Compiler, Assignments)
{
    runscripttext("casgn = hello; tcat $casgn");
    EXPECT_EQ(calls.back(), "hello");
    // nothing after '=' assigns the empty text
    runscripttext("casgn =");
    // The pointer is used again after the next assignment: a new value changes the identifier in
    // place and does not replace it.
    identifier *a = findident("casgn");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(istexttype(a->valuetype));
    EXPECT_STREQ(valueasstring(a), "");
    runscripttext("casgn = [a b] // comment");
    EXPECT_STREQ(valueasstring(a), "a b");

    // without a blank the word is a command name
    runscripttext("casgnx=1");
    EXPECT_TRUE(consolehas("unknown command: casgnx=1"));

    // a name computed at run time
    runscripttext("(tret casgn2) = 42");
    EXPECT_STREQ(aliastext("casgn2"), "42");
    // a variable is no alias
    runscripttext("czero = 3");
    EXPECT_TRUE(consolehas("cannot redefine builtin czero with an alias"));
    // The refused assignment must leave the variable as it was, not merely print the message.
    EXPECT_EQ(czero, 0);
}

// ---- typed arguments by signature and variable ----------------------------------------

TEST_F(Compiler, VariablesTakeTheirArguments)
{
    // A text variable joins all its arguments with blanks, so the value needs no quotes.
    runscripttext("cstr one two three");
    EXPECT_STREQ(cstr, "one two three");
    // A hex variable given several numbers takes them as bytes from the top: 255, 128 and 0 make
    // 0xFF8000. With only two given, the last byte is 0.
    runscripttext("chex 255 128 0");
    EXPECT_EQ(chex, 0xFF8000);
    runscripttext("chex 1 2");
    EXPECT_EQ(chex, 0x010200);
    // a plain int variable takes the first; the second still runs and is dropped
    runscripttext("cint 7 (tcat ran)");
    EXPECT_EQ(cint, 7);
    EXPECT_EQ(calls, (std::vector<std::string>{"ran"}));
}

TEST_F(Compiler, ArgumentLimits)
{
    std::string text = "tcount";
    // Forty numbers and one command are passed, but a call takes at most 25 arguments. The command
    // comes last, well past the limit, to show that surplus arguments are still evaluated.
    for(int i = 0; i < 40; i++)
        text += " " + std::to_string(i) + (i == 39 ? " (tcat surplus)" : "");
    runscripttext(text.c_str());
    EXPECT_EQ(lastcount, 25);
    // surplus arguments are compiled and their commands run
    EXPECT_EQ(calls, (std::vector<std::string>{"surplus"}));

    runscripttext("cargs = [tcat $numargs $arg25]");
    std::string call = "cargs";
    // The same limit holds for aliases: of the 27 arguments, a26 and a27 are dropped and $numargs
    // says 25.
    for(int i = 1; i <= 27; i++)
        call += " a" + std::to_string(i);
    calls.clear();
    runscripttext(call.c_str());
    EXPECT_EQ(calls, (std::vector<std::string>{"25 a25"}));
}

// ---- bracket blocks -------------------------------------------------------------------

TEST_F(Compiler, BracketSubstitution)
{
    runscripttext("cone = 1");
    // The number of @ signs must equal the bracket depth for a substitution to happen. At depth
    // two, a single @ is left for the inner block to handle later, while @@ is replaced now.
    // Quoted strings keep their @, a lone @ gives nothing, and comments and carriage returns are
    // dropped.
    struct
    {
        const char *text;
        const char *joined;
    } cases[] = {
        {"tcat [a @cone b]", "a 1 b"},
        {"tcat [a@cone@cone]", "a11"},
        {"tcat [x [@cone] y]", "x [@cone] y"},
        {"tcat [x [@@cone] y]", "x [1] y"},
        {"tcat [a @ b]", "a  b"},
        {"tcat [<@(tret mid)>]", "<mid>"},
        {"tcat [<@[cone]>]", "<1>"},
        {"tcat [@\"cone\"!]", "1!"},
        {"tcat [@czero=]", "0="},
        {"tcat [\"@cone\" @cone]", "\"@cone\" 1"},
        {"tcat [a // gone\nb]", "a \nb"},
        {"tcat [a\r\nb]", "a\nb"},
    };
    for(auto &c : cases)
    {
        calls.clear();
        runscripttext(c.text);
        ASSERT_EQ(calls.size(), 1u) << c.text;
        EXPECT_EQ(calls[0], c.joined) << c.text;
    }
    EXPECT_EQ(consolelines.count, 0);

    calls.clear();
    runscripttext("tcat [a @@cone]");
    // One @ too many is reported, but the name is still replaced and the command still runs.
    EXPECT_EQ(calls, (std::vector<std::string>{"a 1"}));
    EXPECT_TRUE(consolehas("too many @s"));
}

TEST_F(Compiler, ManySubstitutionsInOneBlock)
{
    runscripttext("cone = 1");
    std::string text = "tcat [";
    std::string expected;
    // Sixty lookups with text between them are far more pieces than the 25 arguments a call can
    // take, so joining a block must not be bound by that limit.
    for(int i = 0; i < 60; i++)
    {
        text += "x@cone-";
        expected += "x1-";
    }
    text += "]";
    runscripttext(text.c_str());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], expected);
}

TEST_F(Compiler, BracketBlocksByWantedType)
{
    // Where a number is wanted, the content of a block is read as that number and not run as code.
    // An empty block gives 0, or an empty text where any type will do.
    EXPECT_EQ(runscripttext("tsum [3] [4]").text, "7");
    EXPECT_EQ(runscripttext("tfloat [1.5]").text, "1.5");
    EXPECT_EQ(runscripttext("tsum [] []").text, "0");
    EXPECT_EQ(runscripttext("tany []").type, VAL_TEXT);
    EXPECT_EQ(runscripttext("trun [tsum 2 3]").text, "5");
    // a code argument written as a word gives its result as text
    scriptresult r = runscripttext("trun \"tsum 2 3\"");
    // The same code in brackets is run by trun itself. Written as a quoted word it is run while
    // the argument is worked out, so only the text "5" comes back.
    EXPECT_EQ(r.type, VAL_TEXT);
    EXPECT_EQ(r.text, "5");
    // substitution in a code block: compiled at run time from the joined text
    runscripttext("cwhat = tcat");
    calls.clear();
    runscripttext("trun [@cwhat done]");
    EXPECT_EQ(calls, (std::vector<std::string>{"done"}));
}

// ---- lookups ---------------------------------------------------------------------------

static void tnargs(int32_t *n)
{
    returnint(*n);
}
SCRIPTCOMMAND(tnargs, "N");

TEST_F(Compiler, Lookups)
{
    runscripttext("cone = 1; cname = cone");
    // The second form looks up twice: cname gives "cone", and cone gives 1. The bracket and
    // parenthesis forms compute the name first and then look it up.
    runscripttext("tcat $cone $$cname $[cone] $(tret cone) $czero");
    EXPECT_EQ(calls.back(), "1 1 1 1 0");
    // a command looked up is called with every argument defaulted
    EXPECT_EQ(runscripttext("tany $tnargs").text, "-1");
    // A direct call without arguments counts 0, so a command can tell it from a lookup, which
    // gives -1.
    EXPECT_EQ(runscripttext("tnargs").text, "0");
    EXPECT_EQ(runscripttext("tany $tsum").text, "0");
    // a lone '$' gives the empty value of the wanted type
    EXPECT_EQ(runscripttext("tret $").text, "");
    // The wanted type here is an int, so the lone '$' counts as 0 and the sum is 2.
    EXPECT_EQ(runscripttext("tsum $ 2").text, "2");

    runscripttext("tcat $cnosuch");
    EXPECT_TRUE(consolehas("unknown alias lookup: cnosuch"));
    runscripttext("tcat $5");
    EXPECT_TRUE(consolehas("number 5 is not a valid identifier name"));
}

// ---- error messages ---------------------------------------------------------------------

TEST_F(Compiler, ErrorMessages)
{
    struct
    {
        const char *text;
        const char *message;
    } cases[] = {
        {"tcat a )", "unexpected \")\""},
        {"tcat a ]", "unexpected \"]\""},
        {"tcat (tret a", "missing \")\""},
        {"tcat [abc", "missing \"]\""},
        {"trun [tcat a", "missing \"]\""},
        {"tcat [@@cone]", "too many @s"},
    };
    for(auto &c : cases)
    {
        clearconsole();
        // The text is only compiled, never run, so the message must come from the compiler. Even
        // faulty text gives back code that has to be dropped.
        uint32_t *code = compilescript(c.text);
        EXPECT_TRUE(consolehas(c.message)) << c.text << ": " << lastconsoleline();
        dropbytecode(code);
    }

    // inside the file being run, errors name the file and the line
    const char *file = "tcat a\ntcat b )\n";
    sourcefile = "test.cfg";
    sourcetext = file;
    clearconsole();
    dropbytecode(compilescript(file));
    // The globals are reset before the check, so that errors in later tests do not carry this file
    // name.
    sourcefile = nullptr;
    sourcetext = nullptr;
    EXPECT_TRUE(consolehas("test.cfg:2: unexpected \")\"")) << lastconsoleline();
}

TEST_F(Compiler, HostileNestingIsCutOff)
{
    // nesting no run could reach is not compiled: one error, no crash
    std::string blocks;
    for(int i = 0; i < 2000; i++)
        blocks += "trun [";
    // Each input nests by another route: parentheses, lookups and code blocks. None of the
    // brackets is closed.
    for(std::string text : {std::string(5000, '('), std::string(5000, '$') + "x", blocks})
    {
        clearconsole();
        uint32_t *code = compilescript(text.c_str());
        int errors = 0;
        // Only the recursion message is counted, since the unclosed brackets may add messages of
        // their own. Exactly one is wanted, not one for each level left behind.
        for(int i = 0; i < consolelines.count; i++)
            errors += std::string(consolelines[i].text) == "exceeded recursion limit";
        EXPECT_EQ(errors, 1) << text.substr(0, 8);
        scriptvalue v;
        // The cut-off code must still be runnable. Running starts at index 1, after the start
        // word, and the result is freed before the code is dropped.
        runbytecode(code + 1, v);
        freevalue(v);
        dropbytecode(code);
    }
    // ordinary nesting compiles and runs
    EXPECT_EQ(runscripttext("tany (tany (tany (tany [deep])))").text, "deep");
}
