// Value conversions, text truth, quoting, joining, code references and script errors.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <random>
#include <string>

#include "engine/script/bytecode.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/value.h"
#include "tests/support/consolecapture.h"

// Checks the value layer beneath the script commands, mostly by calling its functions directly:
// number and text conversion, truth, quoting, joining, reference counts of compiled code, and
// error reports. Ownership runs through many of the tests: texts that a value or a join allocates
// are freed by the test. Several tests redirect engine globals, such as the result pointer, the
// current call frame or the source text, and put them back afterwards so that later tests do not
// see them.
TEST(Values, NumbersBecomeText)
{
    // Whole numbers keep ".0" so that they still read as floats, but a text with an exponent does
    // not get it: 3e9 gives "3e+09". A third is cut to seven digits.
    struct
    {
        float f;
        const char *text;
    } floats[] = {{3, "3.0"}, {1, "1.0"}, {5, "5.0"}, {0.25f, "0.25"}, {-1.5f, "-1.5"}, {0.1f, "0.1"}, {1e-10f, "1e-10"}, {0, "0.0"}, {3e9f, "3e+09"}, {1.0f / 3, "0.3333333"}};
    for(auto &c : floats)
        EXPECT_STREQ(floattext(c.f), c.text) << c.text;
    EXPECT_STREQ(inttext(-42), "-42");
    EXPECT_STREQ(inttext(2147483647), "2147483647");

    // the ring holds three results at once
    const char *a = inttext(1), *b = inttext(2), *c = floattext(3);
    // Compared only after the three calls, so a result overwritten by a later call would show.
    EXPECT_STREQ(a, "1");
    EXPECT_STREQ(b, "2");
    EXPECT_STREQ(c, "3.0");
}

// Short decimal texts are read without strtol; the result and the end must
// be strtol's (base 0, saturated to 32 bits) for every text.
TEST(Values, ParseIntTextMatchesStrtol)
{
    // Where long has 64 bits, strtol itself does not stop at the 32-bit limits, so its result is
    // clamped here: 2147483648 becomes INT32_MAX. The last call covers the form without an end
    // pointer.
    auto expect = [](const char *text) {
        char *strtolend = nullptr;
        long wide = strtol(text, &strtolend, 0);
        int32_t want = wide > INT32_MAX ? INT32_MAX : (wide < INT32_MIN ? INT32_MIN : int32_t(wide));
        char *end = nullptr;
        EXPECT_EQ(parseinttext(text, &end), want) << text;
        EXPECT_EQ(end, strtolend) << text;
        EXPECT_EQ(parseinttext(text), want) << text;
    };
    // Base 0 makes a leading zero octal: "012" is 10, while "08" gives 0 and ends at the 8. The
    // nine and ten digit numbers lie around the 32-bit limits.
    const char *fixed[] = {"", "0", "-0", "+0", "1", "-1", "+7", "-", "+", "08", "012", "0x1F", "0X1f", "-0x10", " 5", "5 ", "12abc",
                           "999999999", "1000000000", "2147483647", "2147483648", "-2147483648", "-2147483649", "99999999999999999999",
                           "1.5", "1e3", "--1", "+-1", "0b1", "	-3"};
    for(const char *text : fixed)
        expect(text);
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 rng(68);
    const char alphabet[] = "0123456789+-xX .a";
    for(int i = 0; i < 20000; i++)
    {
        std::string text;
        // Lengths run from 0 to 13, which takes in the empty text and numbers too long for 32
        // bits.
        int length = int(rng() % 14);
        for(int j = 0; j < length; j++)
            text += alphabet[rng() % (sizeof(alphabet) - 1)];
        expect(text.c_str());
    }
}

TEST(Values, ParseFloatText)
{
    EXPECT_FLOAT_EQ(parsefloattext("0x10"), 16);
    EXPECT_FLOAT_EQ(parsefloattext("1e3"), 1000);
    EXPECT_FLOAT_EQ(parsefloattext("abc"), 0);
    EXPECT_FLOAT_EQ(parsefloattext("-2.5"), -2.5f);
    EXPECT_FLOAT_EQ(parsefloattext("0X1F"), 31);
}

TEST(Values, TextTruth)
{
    // A text is false when it is empty or reads as a number equal to zero. A leading space or a
    // lone sign makes it an ordinary text, which is true, so " 0" and "-" are in the other list.
    const char *falses[] = {"", "0", "00", "0.0", "0x0", "-0", "+0", "-0.0", "0e5", "-.0"};
    const char *trues[] = {"0.5", "0x10", "-5", "abc", ".5", ".x", " 0", "-", "-x", "+.", "1", "0.0001", "\xE9", "-.5", "nan"};
    for(const char *t : falses)
        EXPECT_FALSE(textistrue(t)) << "'" << t << "'";
    for(const char *t : trues)
        EXPECT_TRUE(textistrue(t)) << "'" << t << "'";
}

TEST(Values, NumberLikeNames)
{
    // Only the start decides: "5x" counts as a number, while a sign or point needs a digit after
    // it, so "+." does not.
    const char *numbers[] = {"5x", "-.5", "+3", ".7", "0"};
    const char *names[] = {"-a", ".x", "a5", "+", "-", "", "+."};
    for(const char *t : numbers)
        EXPECT_TRUE(isnumbertext(t)) << t;
    for(const char *t : names)
        EXPECT_FALSE(isnumbertext(t)) << t;
}

TEST(Values, CoercionsInPlace)
{
    // One value goes through the types in turn: "0x20" becomes 32, then 32.0, then the text
    // "32.0". It ends as an owned text and so has to be freed.
    scriptvalue v = maketextvalue(dupstring("0x20"));
    coerceint(v);
    EXPECT_EQ(v.type, VAL_INT);
    EXPECT_EQ(v.p.i, 32);
    coercefloat(v);
    EXPECT_EQ(v.type, VAL_FLOAT);
    EXPECT_FLOAT_EQ(v.p.f, 32);
    coercestring(v);
    EXPECT_EQ(v.type, VAL_TEXT);
    EXPECT_STREQ(v.p.s, "32.0");
    freevalue(v);

    scriptvalue f = makefloatvalue(-2.7f);
    // Conversion cuts towards zero, so -2.7 gives -2 and not -3.
    coerceint(f);
    EXPECT_EQ(f.p.i, -2);

    // out-of-range and NaN floats convert to a defined value
    scriptvalue big = makefloatvalue(1e20f);
    coerceint(big);
    // A float too large gives INT32_MIN even when it is positive, whereas a text too large,
    // further down, gives INT32_MAX.
    EXPECT_EQ(big.p.i, INT32_MIN);

    scriptvalue n = makenonevalue();
    coercestring(n);
    EXPECT_EQ(n.type, VAL_TEXT);
    EXPECT_STREQ(n.p.s, "");
    freevalue(n);

    // big texts saturate like a 32-bit strtol
    scriptvalue t = maketextvalue(dupstring("99999999999"));
    coerceint(t);
    EXPECT_EQ(t.p.i, INT32_MAX);

    scriptvalue w = makeintvalue(7);
    coercetotype(w, RET_TEXT);
    EXPECT_STREQ(w.p.s, "7");
    // RET_NONE asks for no particular type and leaves the value as it was, so the text is still
    // there for clearvalue.
    coercetotype(w, RET_NONE);
    EXPECT_EQ(w.type, VAL_TEXT);
    clearvalue(w);
    EXPECT_EQ(w.type, VAL_NONE);

    scriptvalue copy;
    scriptpayload p;
    p.cs = "stored";
    // Copying a borrowed text must give an owned one at another address, because the copy is freed
    // separately from the stored text.
    copystoredvalue(VAL_BORROWED, p, copy);
    EXPECT_EQ(copy.type, VAL_TEXT);
    EXPECT_STREQ(copy.p.s, "stored");
    EXPECT_NE(copy.p.cs, p.cs);
    freevalue(copy);
}

TEST(Values, QuotingAndUnescaping)
{
    const char *q = quotetext("\"^\n");
    EXPECT_STREQ(q, "\"^\"^^^n\"");
    // Three characters become three caret pairs, and with the two outer quotes that makes 8.
    EXPECT_EQ(strlen(q), 8u);
    char back[16];
    // Starting past the opening quote with a length of 6 leaves both outer quotes out; the three
    // pairs turn back into three characters.
    EXPECT_EQ(unescapetext(back, q + 1, 6), 3);
    EXPECT_STREQ(back, "\"^\n");
    EXPECT_STREQ(quotetext("a\tb\fc"), "\"a^tb^fc\"");
    // a carriage return is protected so that it does not end the string
    EXPECT_STREQ(quotetext("a\rb"), "\"a^\rb\"");
    EXPECT_EQ(unescapetext(back, "a^\rb", 4), 3);
    EXPECT_STREQ(back, "a\rb");

    // An empty text stays unquoted here, unlike with quotetext; a space or a semicolon, which
    // would split the text in a script, brings the quotes.
    EXPECT_STREQ(quoteifneeded("plain"), "plain");
    EXPECT_STREQ(quoteifneeded(""), "");
    EXPECT_STREQ(quoteifneeded("two words"), "\"two words\"");
    EXPECT_STREQ(quoteifneeded("a;b"), "\"a;b\"");

    // a caret at the very end is dropped; ^x gives x
    char out[8];
    EXPECT_EQ(unescapetext(out, "ab^", 3), 2);
    EXPECT_STREQ(out, "ab");
    unescapetext(out, "^x^^", 4);
    EXPECT_STREQ(out, "x^");

    // a long text grows the ring buffer
    std::string longtext(5000, '^');
    // Each caret is doubled: 5000 become 10000, plus the two quotes.
    EXPECT_EQ(strlen(quotetext(longtext.c_str())), 10002u);
}

TEST(Values, FitsInBrackets)
{
    // Tells whether a text can stand between square brackets and be read back unchanged. Brackets
    // and slashes inside quotes do not count, but an @ is refused even there, as are line breaks
    // and form feeds.
    struct
    {
        const char *text;
        bool fits;
    } cases[] = {
        {"echo [a (b) [c]]", true}, {"a]", false}, {"(a]", false}, {"a@b", false}, {"a // b", false},
        {"\"a ] // b\"", true}, {"\"@\"", false}, {"\"lone ] here\"", true}, {"\"open", false}, {"\"^\"\"", true}, {"a\fb", false},
        {"[", false}, {"", true}, {"\"a\nb\"", false}, {"a\rb", false},
    };
    for(auto &c : cases)
        EXPECT_EQ(fitsinbrackets(c.text), c.fits) << c.text;
    // A nesting depth of 100 is the deepest accepted; one level more is refused even though the
    // brackets balance.
    std::string deep(100, '[');
    deep += std::string(100, ']');
    EXPECT_TRUE(fitsinbrackets(deep.c_str()));
    std::string deeper(101, '[');
    deeper += std::string(101, ']');
    EXPECT_FALSE(fitsinbrackets(deeper.c_str()));
}

TEST(Values, Joining)
{
    scriptvalue vals[3] = {makeintvalue(1), makefloatvalue(2.5f), maketextvalue(dupstring("x"))};
    // Joining leaves the values as they are, so the same array serves for the calls below. Each
    // result is a new block that the test frees at the end.
    char *spaced = joinvalues(vals, 3, true);
    EXPECT_STREQ(spaced, "1 2.5 x");
    char *plain = joinvalues(vals, 3, false);
    EXPECT_STREQ(plain, "12.5x");
    char *prefixed = joinvalueswithprefix(vals, 3, true, "cmd");
    EXPECT_STREQ(prefixed, "cmd 1 2.5 x");
    char *none = joinvalues(vals, 0, true);
    EXPECT_STREQ(none, "");
    char *onlyprefix = joinvalueswithprefix(vals, 0, true, "cmd");
    EXPECT_STREQ(onlyprefix, "cmd");

    // borrowed texts take their length from the code word before them
    uint32_t code[3] = {(3u << 8) | OP_BORROWEDTEXT, 0, 0};
    // Four bytes take the terminator along. The word before holds the length 3 above its low eight
    // bits, which hold the opcode, so the text must directly follow that word.
    memcpy(&code[1], "abc", 4);
    scriptvalue texts[2];
    texts[0].type = VAL_BORROWED;
    texts[0].p.cs = (const char *)&code[1];
    texts[1] = vals[2];
    char *borrowed = joinvalues(texts, 2, true);
    EXPECT_STREQ(borrowed, "abc x");

    dynarray<char> buf;
    appendvalues(buf, vals, 2, false);
    EXPECT_EQ(buf.count, 5); // "12.5" and its terminator
    EXPECT_STREQ(buf.buf, "12.5");
    dynarrayfree(buf);

    for(char *s : {spaced, plain, prefixed, none, onlyprefix, borrowed})
        memfree(s);
    freevalue(vals[2]);
}

TEST(Values, CodeReferences)
{
    // a block: start word, one statement word, exit
    uint32_t *block = (uint32_t *)memalloc(4 * sizeof(uint32_t));
    // The start word counts references in steps of 256, leaving the low eight bits alone. A count
    // of zero marks a temporary block.
    block[0] = 0;
    block[1] = (2u << 8) | OP_BLOCKOFFSET; // stands before the word two after the start
    block[2] = OP_IMMEDIATE;
    block[3] = OP_EXIT;
    // Three pointers into one block must all find the same start word. For block + 2 the offset
    // word just before it says to go back two words.
    keepbytecode(block);      // the start word itself
    keepbytecode(block + 1);  // the word after the start word
    keepbytecode(block + 2);  // after an offset word
    EXPECT_EQ(block[0], 3u * 256);
    dropbytecode(block + 2);
    dropbytecode(block + 1);
    EXPECT_EQ(block[0], 256u);
    // One reference is left, so this call must leave the block alone; otherwise the drop after it
    // would touch freed memory.
    releasetempcode(block + 1); // referenced: not temporary
    dropbytecode(block);        // the last reference frees the block (the sanitizer checks)

    uint32_t *temp = (uint32_t *)memalloc(3 * sizeof(uint32_t));
    temp[0] = 0;
    temp[1] = OP_IMMEDIATE;
    temp[2] = OP_EXIT;
    scriptvalue code;
    code.type = VAL_CODE;
    // The value points at the first statement, not at the allocation, so freeing it has to step
    // back to the start word.
    code.p.code = temp + 1;
    freevalue(code); // a temporary block belongs to its value
}

TEST(Values, Results)
{
    scriptvalue result = makenonevalue();
    scriptvalue *saved = commandresult;
    // Results are written through this global pointer. It has to be restored before the test ends,
    // since it points at a local variable.
    commandresult = &result;
    returnint(5);
    EXPECT_EQ(result.type, VAL_INT);
    returnfloat(1.5f);
    EXPECT_EQ(result.type, VAL_FLOAT);
    returntextcopy("copy");
    EXPECT_STREQ(result.p.s, "copy");
    freevalue(result);
    scriptvalue moved = maketextvalue(dupstring("moved"));
    returnmove(moved);
    // The moved value is left empty, so the text has one owner and is freed once, through result.
    EXPECT_EQ(moved.type, VAL_NONE);
    EXPECT_STREQ(result.p.s, "moved");
    freevalue(result);
    commandresult = saved;
}

// Builds a chain of call frames by hand, without running a script. The frames live in the fixture,
// so TearDown has to take the engine's pointer off them before they go.
class CallChain : public testing::Test
{
protected:
    valuestacknode nodes[MAXARGS];
    callframe frames[8];
    callframe *saved = nullptr;
    void SetUp() override { saved = currentframe; }
    void TearDown() override { currentframe = saved; }
    // Links n frames, at most 8, with the last as the innermost. Each alias is set before it is
    // looked up so that findident has something to find.
    void nest(int n)
    {
        static const char *names[8] = {"outer", "f2", "f3", "f4", "f5", "f6", "f7", "f8"};
        callframe *prev = currentframe;
        for(int i = 0; i < n; i++)
        {
            setaliastext(names[i], "");
            frames[i] = {findident(names[i]), prev, 0, nodes};
            prev = &frames[i];
        }
        currentframe = prev;
    }
};

TEST_F(CallChain, PrintsInnermostFramesAndTheOutermost)
{
    nest(6);
    clearconsole();
    // With six frames and a limit of 4, the three innermost are printed and the last line goes to
    // the outermost. The two dots before its number stand for the skipped frames 2 and 3.
    printcallchain(4);
    ASSERT_EQ(consolelines.count, 4);
    // newest first: the last printed line is index 0
    EXPECT_STREQ(consolelines[3].text, "  6) f6");
    EXPECT_STREQ(consolelines[2].text, "  5) f5");
    EXPECT_STREQ(consolelines[1].text, "  4) f4");
    EXPECT_STREQ(consolelines[0].text, "  ..1) outer");
    EXPECT_EQ(consolelines[0].type, CON_ERROR);
}

TEST_F(CallChain, ExactlyLimitFrames)
{
    nest(4);
    clearconsole();
    printcallchain(4);
    ASSERT_EQ(consolelines.count, 4);
    EXPECT_STREQ(consolelines[3].text, "  4) f4");
    // Nothing is skipped when the depth equals the limit, so the outermost line has no dots.
    EXPECT_STREQ(consolelines[0].text, "  1) outer");
}

TEST_F(CallChain, ErrorsAreFollowedByTheChainAndSuppressedByNodebug)
{
    nest(2);
    clearconsole();
    scripterror("bad %d", 7);
    ASSERT_EQ(consolelines.count, 3);
    EXPECT_STREQ(consolelines[2].text, "bad 7");
    EXPECT_STREQ(consolelines[1].text, "  2) f2");
    EXPECT_STREQ(consolelines[0].text, "  1) outer");

    clearconsole();
    // A counter rather than a switch, raised and lowered around the call. While it is above zero,
    // the message itself is dropped along with the chain.
    nodebugdepth++;
    scripterror("hidden");
    nodebugdepth--;
    EXPECT_EQ(consolelines.count, 0);
}

TEST(ScriptErrors, PositionsInASourceFileGiveFileAndLine)
{
    const char *text = "first\nsecond\nthird line";
    sourcetext = text;
    sourcefile = "data/100%s.cfg";
    scripterrorat(text + 14, "missing %s", "thing");
    EXPECT_EQ(lastconsoleline(), "data/100%s.cfg:3: missing thing");
    sourcefile = nullptr;
    // Without a file name, the line number alone is the prefix.
    scripterrorat(text + 2, "x");
    EXPECT_EQ(lastconsoleline(), "1: x");
    // a position outside the text gets no prefix
    scripterrorat("elsewhere", "plain %d", 1);
    EXPECT_EQ(lastconsoleline(), "plain 1");
    sourcetext = nullptr;
}
