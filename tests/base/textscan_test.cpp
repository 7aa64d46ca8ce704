// Reading numbers out of text lines: scantext against sscanf on the model readers' formats, edge cases and seeded random lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/textscan.h"

namespace
{

// The formats the model readers scan with.
const char *const FORMATS[] = {
    " %d %f %f %f %f %f %f %f %f%n", " %d%n", " %d %f%n", " %d %f %f %f %f %f %f", " vert %d ( %f %f ) %hu %hu", " vert %d",
    " tri %d %hu %hu %hu", " weight %d %d %f ( %f %f %f ) ", " %d ( %f %f %f ) ( %f %f %f )", " numverts %d", " ( %f %f %f ) ( %f %f %f )",
    " %d %d %d"};

struct outcome
{
    int result = 0;
    // Twelve slots are enough for the longest format, which stores ten values: one %d, eight %f
    // and the %n.
    uint32_t slots[12];
};

// Both scans of text with format, every output slot starting from the
// same bytes; the slot pointers follow the format's directives.
void scanboth(const char *text, const char *format, outcome &ours, outcome &theirs)
{
    // Both sides start from the same nonzero filler, so a slot that neither scan writes compares
    // equal, while one written by a single side stands out. %hu must change just two bytes of its
    // slot, and the other two keep the filler.
    memset(ours.slots, 0xA5, sizeof(ours.slots));
    memset(theirs.slots, 0xA5, sizeof(theirs.slots));
    void *a[12], *b[12];
    for(int i = 0; i < 12; i++)
    {
        a[i] = &ours.slots[i];
        b[i] = &theirs.slots[i];
    }
    // All twelve pointers are passed whatever the format is. Conversions take them in order, and
    // surplus arguments are ignored.
    ours.result = scantext(text, format, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11]);
    theirs.result = sscanf(text, format, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11]);
}

void expectsame(const std::string &text, const char *format)
{
    outcome ours, theirs;
    scanboth(text.c_str(), format, ours, theirs);
    // The results must agree too, which separates input that ended before the first conversion
    // from input that failed to match.
    EXPECT_EQ(ours.result, theirs.result) << "\"" << text << "\" with \"" << format << "\"";
    // Comparing bytes instead of float values also tells -0 from 0 and catches a difference in the
    // last bit of a rounded number.
    EXPECT_EQ(memcmp(ours.slots, theirs.slots, sizeof(ours.slots)), 0) << "\"" << text << "\" with \"" << format << "\"";
}

} // namespace

TEST(TextScan, AgreesWithSscanfOnEdgeCases)
{
    // No results are written down: whatever the C library's sscanf gives is the expectation, also
    // for numbers out of range. Texts that do not fit a format are wanted as well, because a scan
    // must stop at the same place and leave the same slots untouched. 16777217 is 2^24 + 1, the
    // first whole number a float cannot hold.
    const char *const texts[] = {
        "", "   ", "\t\r\n", "5", "-7 ", "+3", "-", "+", "x", "vert", "vert 5", "\tvert 12 ( 0.5 0.25 ) 3 4",
        "vert 12 (0.5 0.25) 3 4", "vert 12 ( 0.5 0.25 ) 65536 -1", "vert 12 ( 0.5 0.25 )", "vert12(.5 1.)7 8", "vert 1 ( 1e ) 2 3",
        "vert 1 ( 1e+ 2 ) 3 4", "vert 1 ( 0x1p3 2 ) 3 4", "vert 1 ( nan inf ) 3 4", "vert 1 ( -.5e-3 +2.5E+2 ) 3 4",
        "tri 0 1 2 3", "tri 0 1 2", "tri 4294967297 1 2 3", "weight 3 1 0.75 ( 1 2 3 ) ", "weight 3 1 0.75 ( 1 2 3 )x",
        "weight 3 1 0.75 (1,2,3)", "0 1 2 3 0 0 1 0.5 0.25", "0 1 2 3 0 0 1 0.5 0.25 2 1 0.5 2 0.5", "0 1 2 3 0 0 1 0.5",
        "0 1 2 3 0 0 1 0.5 0.25abc", "12abc", "1,5", "3.4028236e38 1 2 3 4 5 6 7 8", "1e-45 1e-46 2e-38 1 1 1 1 1 1",
        "0.1000000000000000055511151231257827 16777217 16777216 1.6777217e7 1 1 1 1 1", "99999999999999999999 1", "0.00154083 0.996078",
        "-0 -0.0 0e0 1e10 1e11 1e-10 1e-11 123456.7 1", "1 ( 2 3 4 ) ( 5 6 7 )", "1 (2 3 4) (5 6 7)", "1 ( 2 3 4 ) 5 6 7", " numverts 65000",
        "numverts", "numvertsx", " ( 1 2 3 ) ( 4 5 6 )", "( 1 2 3 ) ( 4 5 6", "1\v2\f3", "1 2 3 4 5 6 7 8 9 10 11 12 13", "1e5e5 2",
        "1.2.3 4", "--1 2", "0x10 2", "infinity 1", "1e308 1", ".e1 2", "00012 0.000", "7 ", "-2147483649 2147483648",
        // digits past 2^24, which a float holds only rounded
        "1677721.7 3355443.3 16777219e-10 33554431e3 6710886.3 1 1 1 1"};
    for(const char *text : texts)
        for(const char *format : FORMATS)
            expectsame(text, format);
}

TEST(TextScan, AgreesWithSscanfOnSeededRandomLines)
{
    // The order matters: the first 23 words, "0" to "1e11", are well-formed numbers, and the loop
    // below picks from them alone in about three draws out of four. A new odd word belongs behind
    // them.
    const char *const words[] = {"0", "1", "-1", "+2", "17", "65535", "65536", "-65537", "0.5", "-0.25", ".5", "5.", "1e3", "1E-3",
                                 "2.5e+2", "-0", "0.00154083", "0.996078", "3.14159265358979", "16777216", "16777217", "1e10", "1e11",
                                 "1e-10", "1e-11", "1e", "1e+", "0x1A", "nan", "inf", "-inf", "(", ")", "vert", "tri", "weight",
                                 "numverts", "abc", "1a", "2.5.1", "-", "+", ".", "e5", "1,2", "123456789012", "7e-46"};
    // The first gap is the single blank that the loop prefers. The empty gap joins neighbours, so
    // "1" and "e5" can become "1e5".
    const char *const gaps[] = {" ", "  ", "\t", "", " ( ", ") ", " )", "(", ")"};
    // A fixed start makes each run produce the same lines. It must not be 0, since the shifts and
    // xors below would then yield 0 for ever.
    uint32_t rnd = 20240601;
    auto below = [&rnd](int n) {
        rnd ^= rnd << 13;
        rnd ^= rnd >> 17;
        rnd ^= rnd << 5;
        // The remainder lies between 0 and n - 1, so it can be used directly as an index.
        return int(rnd % uint32_t(n));
    };
    const int nwords = int(sizeof(words) / sizeof(words[0])), ngaps = int(sizeof(gaps) / sizeof(gaps[0]));
    const int nformats = int(sizeof(FORMATS) / sizeof(FORMATS[0]));
    for(int n = 0; n < 20000; n++)
    {
        std::string text = below(3) ? "" : " ";
        for(int w = below(16); w > 0; w--)
        {
            // mostly numbers with blanks, as real lines are
            text += words[below(4) ? below(23) : below(nwords)];
            text += gaps[below(3) ? 0 : below(ngaps)];
        }
        expectsame(text, FORMATS[below(nformats)]);
        // One mismatch is enough to examine; stopping keeps thousands of similar messages out of
        // the output.
        if(HasFailure())
            break;
    }
}
