// Text commands through the engine: joining, format, substr, strreplace, escaping, comparing and printing.
#include <gtest/gtest.h>

#include <string>

#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/value.h"
#include "tests/support/consolecapture.h"
#include "tests/support/scriptrun.h"

// Runs one-line scripts through the engine and checks the text each gives back, so argument
// parsing, number formatting and the command are tested together. Most tests are tables of script
// and expected text handed to a shared checker; the string comparisons instead build their scripts
// from operand pairs and command names. The printing commands give no result, so they are checked
// through the captured console, which has to be cleared before its lines are counted.
TEST(TextCommands, JoiningAndFormat)
{
    // An empty argument still gets its separators, hence the two spaces in "a  b". In format, a
    // number without an argument gives nothing, so "%1 %3|" with a and b becomes "a |".
    const scripttextcase cases[] = {
        {"concat a 1 (+f 1 1) (+f 0.5 0)", "a 1 2.0 0.5"},
        {"concatword a 1 (+f 1 1)", "a12.0"},
        {"concat", ""},
        {"concat a [] b", "a  b"},
        {"format %1-%2 a b", "a-b"},
        {"format \"%1 %3|\" a b", "a |"},
        {"format %1%1 (+f 2 0)", "2.02.0"},
        {"format 100%%", "100%"},
        {"format 100%", "100"},
        {"format %x%9", "x"},
        {"format (+ 1 2)", "3"},
        {"format", ""},
    };
    expectresulttexts(cases);
}

TEST(TextCommands, CuttingAndReplacing)
{
    // A negative start is moved to 0 without shortening the count, so -2 with 2 gives "he".
    // Replacement goes left to right without overlap: "aaa" loses its first two letters to b and
    // keeps the last.
    const scripttextcase cases[] = {
        {"substr hello 1 3", "ell"},
        {"substr hello -2 2", "he"},
        {"substr hello 9", ""},
        {"substr hello 2", "llo"},
        {"substr hello 2 -1", ""},
        {"substr hello 3 99", "lo"},
        {"substr hello 5 1", ""},
        {"strreplace aaa aa b", "ba"},
        {"strreplace abc \"\" x", "abc"},
        {"strreplace a.b.c . --", "a--b--c"},
        {"strreplace abc abc \"\"", ""},
        {"strreplace abc x y", "abc"},
    };
    expectresulttexts(cases);
}

TEST(TextCommands, EscapingAndColours)
{
    // Set directly, so the carets reach unescape undecoded; a quoted script string would already
    // have turned them into characters.
    setaliastext("tcraw", "a^nb^\"c^q");
    // ^f in a quoted script string is a form feed: a colour code
    const scripttextcase cases[] = {
        {"stripcolors \"^f3red^f1 and^tplain^f\"", "red and\tplain"},
        {"escape \"a^\"b^nc^^\"", "\"a^\"b^nc^^\""},
        {"escape \"\"", "\"\""},
        {"unescape $tcraw", "a\nb\"cq"},
        {"unescape [\"x\"]", "\"x\""},
    };
    expectresulttexts(cases);
}

TEST(TextCommands, MeasuringAndComparing)
{
    const scripttextcase cases[] = {
        {"strlen abc", "3"},
        {"strlen \"\"", "0"},
        {"strstr abcabc c", "2"},
        {"strstr abc x", "-1"},
        {"strstr abc \"\"", "0"},
        {"strstr abc abc", "0"},
    };
    expectresulttexts(cases);

    struct
    {
        const char *a, *b;
        // One digit per command, in the order of the commands array. For a and b, "0011010" means
        // !=s, <s and <=s hold. Here strcmp gives 1 for equal texts, unlike the C function.
        const char *expected; // strcmp =s !=s <s >s <=s >=s
    } comparisons[] = {
        {"a", "b", "0011010"},
        {"b", "a", "0010101"},
        {"a", "a", "1100011"},
        {"a", "ab", "0011010"},
        // bytes compare unsigned: a letter above 0x7F sorts after ASCII
        {"\xE0", "a", "0010101"},
    };
    const char *commands[] = {"strcmp", "=s", "!=s", "<s", ">s", "<=s", ">=s"};
    for(const auto &c : comparisons)
        for(int i = 0; i < 7; i++)
        {
            std::string script = std::string(commands[i]) + " \"" + c.a + "\" \"" + c.b + "\"";
            EXPECT_EQ(runscripttext(script.c_str()).text, std::string(1, c.expected[i])) << script;
        }
}

TEST(TextCommands, EchoAndError)
{
    clearconsole();
    EXPECT_EQ(runscripttext("echo hello (+ 1 2) world").type, VAL_NONE);
    ASSERT_EQ(consolelines.count, 1);
    EXPECT_EQ(lastconsoleline(), "\f1hello 3 world");
    EXPECT_EQ(consolelines[0].type, CON_INFO);
    // a percent sign in the text is printed as it is
    runscripttext("error bad 100% %s");
    // Unlike echo, error puts no colour code before its text.
    EXPECT_EQ(lastconsoleline(), "bad 100% %s");
    EXPECT_EQ(consolelines[0].type, CON_ERROR);
}
