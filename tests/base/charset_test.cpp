// The internal character set: UTF-8 both ways, folds, dropped input, classes and cleaning.
#include <gtest/gtest.h>

#include <string>

#include "base/charset.h"

static std::string decode(const std::string &utf8, int *consumed = nullptr)
{
    uint8_t out[256];
    int n = utf8tointernal(out, sizeof(out), (const uint8_t *)utf8.data(), int(utf8.size()), consumed);
    return std::string((const char *)out, size_t(n));
}

static std::string encode(const std::string &internal)
{
    uint8_t out[512];
    int n = internaltoutf8(out, sizeof(out), (const uint8_t *)internal.data(), int(internal.size()), nullptr);
    return std::string((const char *)out, size_t(n));
}

TEST(Charset, DecodingTable)
{
    struct
    {
        std::string utf8, internal;
    } cases[] = {
        {"\xC3\xA9", "\x8B"},         // é
        {"\xD0\x90", "A"},            // Cyrillic A folds onto Latin A
        {"\xD1\x91", "\x8D"},         // ё folds onto ë
        {"\xE2\x82\xAC", ""},         // above U+07FF: dropped
        {"\xC1\x81", "A"},            // overlong, still U+0041
        {"\x80", ""},                 // a lone continuation byte
        {"\xC3" "A", "A"},            // a broken sequence drops its lead byte
        {"\x01", "\x01"},             // raw control bytes stay
        {"\xFE\xFF" "b", "b"},
        {"\xC2\x80", ""},             // U+0080 has no byte
        {"a\xD0\x84z", "a\xCEz"},     // Є
        {"\xE0\x83\xA9", "\x8B"},      // overlong forms of any length still map
        {"\xF0\x80\x83\xA9", "\x8B"},
        {"\xF8\x80\x80\x83\xA9", "\x8B"},
        {"\xFC\x80\x80\x80\x83\xA9", "\x8B"},
        {"\xF0\x9F\x98\x80!", "!"},    // four bytes, above U+07FF
        {"\xC4\x80", ""},             // U+0100 has no byte
        {"\xC0\x80x", "x"},           // U+0000 is dropped
        {"\xE2\x82" "A!", "A!"},       // a bad continuation byte starts over
    };
    for(auto &c : cases)
        EXPECT_EQ(decode(c.utf8), c.internal) << c.utf8;
}

// The UTF-8 of a code point up to U+07FF.
static std::string utf8of(uint32_t cp)
{
    if(cp < 0x80)
        return std::string(1, char(cp));
    return std::string{char(0xC0 | (cp >> 6)), char(0x80 | (cp & 0x3F))};
}

TEST(Charset, CyrillicLettersFoldOntoLookAlikes)
{
    const struct
    {
        uint32_t cp;
        uint8_t byte;
    } folds[] = {
        {0x401, 0x11}, {0x405, 'S'}, {0x406, 'I'}, {0x407, 0x15}, {0x408, 'J'}, {0x410, 'A'}, {0x412, 'B'},
        {0x415, 'E'}, {0x41A, 'K'}, {0x41C, 'M'}, {0x41D, 'H'}, {0x41E, 'O'}, {0x420, 'P'}, {0x421, 'C'},
        {0x422, 'T'}, {0x425, 'X'}, {0x430, 'a'}, {0x435, 'e'}, {0x43E, 'o'}, {0x440, 'p'}, {0x441, 'c'},
        {0x443, 'y'}, {0x445, 'x'}, {0x451, 0x8D}, {0x455, 's'}, {0x456, 'i'}, {0x457, 0x91}, {0x458, 'j'},
    };
    for(const auto &f : folds)
    {
        EXPECT_EQ(codepointtointernal(f.cp), f.byte) << std::hex << f.cp;
        EXPECT_EQ(decode(utf8of(f.cp)), std::string(1, char(f.byte))) << std::hex << f.cp;
        // one way only: the byte encodes as its own letter
        EXPECT_NE(charsetcodepoints[f.byte], f.cp);
    }
    EXPECT_EQ(decode("\xD0\x9C\xD0\xB0\xD1\x80"), "Map");
}

TEST(Charset, EncodingIsTheInverseOfTheTable)
{
    EXPECT_EQ(encode("\x8B"), "\xC3\xA9");
    EXPECT_EQ(encode("A"), "A");
    EXPECT_EQ(encode("\x01"), "\xC3\x80");
    EXPECT_EQ(encode(std::string(1, '\0')), std::string(1, '\0'));
    for(int b = 1; b < 256; b++)
    {
        std::string one(1, char(b));
        EXPECT_EQ(decode(encode(one)), one) << b;
    }
}

TEST(Charset, IncompleteSequencesStayUnconsumed)
{
    int consumed = 0;
    EXPECT_EQ(decode("ab\xC3", &consumed), "ab");
    EXPECT_EQ(consumed, 2);
    consumed = 0;
    EXPECT_EQ(decode("\xE2\x82", &consumed), "");
    EXPECT_EQ(consumed, 0);
}

TEST(Charset, EncodingStopsBeforeACharacterThatDoesNotFit)
{
    uint8_t out[3];
    int consumed = 0;
    int n = internaltoutf8(out, 3, (const uint8_t *)"\x8B\x8B", 2, &consumed);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(consumed, 1);
}

TEST(Charset, DecodingInPlace)
{
    uint8_t buf[] = "x\xC3\xA9y\xD0\x90";
    int n = utf8tointernal(buf, sizeof(buf), buf, 6, nullptr);
    EXPECT_EQ(std::string((char *)buf, size_t(n)), "x\x8By" "A");
}

TEST(Charset, ClassFlags)
{
    EXPECT_EQ(charsetflags[0x8B], 0x59); // é, lower case
    EXPECT_EQ(charsetflags[0x01], 0x69); // À, upper case
    EXPECT_EQ(charsetflags[int('a')], CHAR_PRINT | CHAR_ALPHA | CHAR_LOWER);
    EXPECT_EQ(charsetflags[int('5')], CHAR_PRINT | CHAR_DIGIT);
    EXPECT_EQ(charsetflags[int(' ')], CHAR_SPACE);
    EXPECT_EQ(charsetflags[0x09], CHAR_SPACE);
    EXPECT_EQ(charsetflags[0], 0);
    EXPECT_EQ(charsetflags[int('_')], CHAR_PRINT);
}

TEST(Charset, CleanText)
{
    char out[16];
    cleantext(out, "\f3abc\t", false, 15);
    EXPECT_STREQ(out, "abc");
    cleantext(out, "\f3abc\t", true, 15);
    EXPECT_STREQ(out, "abc\t");
    cleantext(out, "ab\f", false, 15);
    EXPECT_STREQ(out, "ab");
    cleantext(out, "abcdefghijklmnopqrstuvwxyz", false, 15);
    EXPECT_STREQ(out, "abcdefghijklmno");
    char inplace[] = "\f1x\fsy\frz";
    cleantext(inplace, inplace, false, 15);
    EXPECT_STREQ(inplace, "xyz");
}
