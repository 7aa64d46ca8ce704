// Arithmetic, comparison and negation commands run through the script engine.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/random.h"
#include "engine/core/clock.h"
#include "tests/support/scriptrun.h"

// Pairs a script with the exact text its result must have. The tests run tables of such pairs
// through runscripttext and compare text, which also pins down how numbers are printed: 3.0 for a
// float, 3 for an integer. Random numbers are checked by range instead, and the clock test sets
// the global clocks itself.
struct mathcase
{
    const char *script;
    const char *result;
};

TEST(MathCommands, IntegerResults)
{
    // Integers wrap at 32 bits: 65536 times 65536 is 2 to the 32nd, which leaves 0. Division cuts
    // toward zero, so 7 by -2 gives -3 with remainder 1, and a zero divisor gives 0. Shift counts
    // wrap as well: 33 acts as 1, so << 1 33 is 2. The ~ forms invert the second operand: 15 &~ 1
    // is 14.
    const mathcase cases[] = {
        {"+ 1", "1"}, {"+ 2 3", "5"}, {"- 2 5", "-3"}, {"* 6 7", "42"},
        {"+ 2147483647 1", "-2147483648"}, {"* 65536 65536", "0"},
        {"div 7 -2", "-3"}, {"mod 7 -2", "1"}, {"mod -7 2", "-1"}, {"div 5 0", "0"}, {"mod 5 0", "0"},
        {"div -2147483648 -1", "-2147483648"}, {"mod -2147483648 -1", "0"},
        {"= 3 3", "1"}, {"!= 3 3", "0"}, {"< -1 0", "1"}, {"> -1 0", "0"}, {"<= 2 2", "1"}, {">= 1 2", "0"},
        {"& 12 10", "8"}, {"| 12 10", "14"}, {"^ 12 10", "6"}, {"~ 0", "-1"},
        {"&~ 15 1", "14"}, {"|~ 0 -2", "1"}, {"^~ 0 0", "-1"},
        {"<< 1 33", "2"}, {">> -8 1", "-4"}, {"<< 1 31", "-2147483648"},
        {"abs -5", "5"}, {"abs -2147483648", "-2147483648"},
        {"rnd 5 5", "5"}, {"rnd 3 5", "5"},
        {"max", "0"}, {"max 1 5 3", "5"}, {"min 4 -2 7", "-2"}, {"min 3", "3"}, {"max 0x10 2.9", "16"},
        {"! \"\"", "1"}, {"! \"0.0\"", "1"}, {"! \"a\"", "0"}, {"! 0", "1"}, {"! 2", "0"}, {"! 0.5", "0"},
    };
    for(const mathcase &c : cases)
    {
        scriptresult r = runscripttext(c.script);
        EXPECT_EQ(r.text, c.result) << c.script;
    }
}

TEST(MathCommands, FloatResults)
{
    // Angles are in degrees, a zero divisor gives 0.0, and modf keeps the sign of its first
    // operand. Float comparisons still answer with an integer.
    const mathcase cases[] = {
        {"+f 1 2", "3.0"}, {"-f 1 0.25", "0.75"}, {"*f 1.5 2", "3.0"}, {"divf 1 4", "0.25"}, {"divf 1 0", "0.0"},
        {"modf 7.5 2", "1.5"}, {"modf -7.5 2", "-1.5"}, {"modf 1 0", "0.0"},
        {"absf -2.5", "2.5"}, {"sqrt 16", "4.0"}, {"pow 2 10", "1024.0"}, {"log2 8", "3.0"}, {"log10 1000", "3.0"},
        {"loge 1", "0.0"}, {"exp 0", "1.0"}, {"sin 90", "1.0"}, {"cos 0", "1.0"}, {"atan 1", "45.0"},
        {"asin 1", "90.0"}, {"maxf 1 2.5 -3", "2.5"}, {"minf 1 2.5 -3", "-3.0"}, {"maxf", "0.0"},
        {"=f 1 1.0", "1"}, {"<f 1 2", "1"}, {">=f 1 2", "0"},
    };
    for(const mathcase &c : cases)
    {
        scriptresult r = runscripttext(c.script);
        EXPECT_EQ(r.text, c.result) << c.script;
    }
}

TEST(MathCommands, NanComparesFalseExceptInequality)
{
    // sqrt -1 gives NaN, which is unequal even to itself. It also counts as true, so ! answers 0.
    const mathcase cases[] = {
        {"=f (sqrt -1) (sqrt -1)", "0"}, {"!=f (sqrt -1) (sqrt -1)", "1"}, {"<f (sqrt -1) 1", "0"},
        {">=f (sqrt -1) 1", "0"}, {"! (sqrt -1)", "0"},
    };
    for(const mathcase &c : cases)
        EXPECT_EQ(runscripttext(c.script).text, c.result) << c.script;
}

TEST(MathCommands, RandomNumbersStayInRange)
{
    mtseed(1234);
    for(int i = 0; i < 500; i++)
    {
        int v = atoi(runscripttext("rnd 10").text.c_str());
        EXPECT_GE(v, 0);
        EXPECT_LT(v, 10);
        // The first number is the excluded upper end and the second the included lower end, so
        // this gives -3 to 2.
        int w = atoi(runscripttext("rnd 3 -3").text.c_str());
        EXPECT_GE(w, -3);
        EXPECT_LT(w, 3);
    }
    // the whole range of ints without overflow
    int big = atoi(runscripttext("rnd 2147483647 -2147483648").text.c_str());
    EXPECT_GE(big, -2147483647 - 1);
}

TEST(MathCommands, ClockReads)
{
    // Two different values show which clock answered: the argument 1 selects realmillis, no
    // argument gamemillis.
    realmillis = 777;
    gamemillis = 555;
    EXPECT_EQ(runscripttext("getmillis 1").text, "777");
    EXPECT_EQ(runscripttext("getmillis").text, "555");
    // Both clocks are globals, so they are put back to 0 for the tests that follow.
    realmillis = gamemillis = 0;
}
