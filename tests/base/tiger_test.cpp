// Tiger digests against rhash, the padding boundaries and the password hex text.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/tiger.h"
#include "tests/support/outsidetool.h"

namespace
{

// Ordinary hex (high digit first) of the standard digest bytes, as rhash prints it.
std::string digesthex(const std::string &data)
{
    uint64_t result[3];
    // The length is passed as a 32-bit signed number, which limits the data to less than 2 GiB.
    tigerhash(data.data(), int32_t(data.size()), result);
    uint8_t bytes[TIGER_DIGESTSIZE];
    // The hash comes as three 64-bit words; turning them into bytes first makes the hex text
    // follow the digest's byte order.
    tigerdigestbytes(result, bytes);
    static const char hexdigits[] = "0123456789abcdef";
    std::string hex;
    for(uint8_t b : bytes)
    {
        hex += hexdigits[b >> 4];
        hex += hexdigits[b & 0xF];
    }
    return hex;
}

// Deterministic filler with every byte value, so no block is trivially regular.
std::string fillerbytes(size_t n, uint32_t seed)
{
    std::string s(n, '\0');
    for(size_t i = 0; i < n; i++)
    {
        seed = seed * 1103515245u + 12345u;
        // Bits 23 to 30 are used because the low bits of such a generator repeat after very few
        // steps.
        s[i] = char(seed >> 23);
    }
    return s;
}

} // namespace

TEST(Tiger, KnownDigestsOfEmptyAndAbc)
{
    EXPECT_EQ(digesthex(""), "3293ac630c13f0245f92bbb1766e16167a4e58492dde73f3");
    EXPECT_EQ(digesthex("abc"), "2aab1484e8c158f2bfb8c5ff41b57a525129131c957b5f93");
}

TEST(Tiger, DigestsMatchRhashAcrossPaddingBoundaries)
{
    if(!havecommand("rhash"))
        GTEST_SKIP() << "rhash is not installed (tools/deps.sh installs it)";
    scratchdir dir;
    ASSERT_FALSE(dir.path.empty());

    // The key serves as file name and as lookup key for the digest, so it must contain neither
    // blanks nor quotes.
    std::map<std::string, std::string> inputs;
    inputs["empty"] = "";
    inputs["abc"] = "abc";
    // every tail length across two blocks, including 55/56 (one or two padding
    // blocks) and 63/64/65 (around a whole block)
    for(int n = 1; n <= 130; n++)
        inputs["len" + std::to_string(n)] = fillerbytes(size_t(n), uint32_t(n));
    // 2^20 bytes are 16384 whole blocks, which tests the chaining from block to block far beyond
    // the short inputs.
    inputs["mebibyte"] = fillerbytes(1 << 20, 7);

    std::string files;
    for(const auto &input : inputs)
        files += " '" + dir.write(input.first, input.second) + "'";
    std::string output;
    // The format prints the digest and the bare file name on one line, which the loop below reads
    // as a pair of words. The doubled backslash leaves "\n" for rhash itself to interpret.
    ASSERT_TRUE(runcommand("rhash -p '%{tiger} %f\\n'" + files, output));

    std::map<std::string, std::string> theirs;
    std::istringstream lines(output);
    std::string digest, name;
    while(lines >> digest >> name)
        theirs[name] = digest;
    // The count is checked first because indexing the map with a missing name would quietly add an
    // empty digest.
    ASSERT_EQ(theirs.size(), inputs.size());
    for(const auto &input : inputs)
        EXPECT_EQ(digesthex(input.second), theirs[input.first]) << input.first << " (" << input.second.size() << " bytes)";
}

TEST(Tiger, HashDoesNotDependOnBufferAlignment)
{
    const std::string data = fillerbytes(200, 3);
    std::vector<char> shifted(data.size() + 1);
    // The copy starts one byte into the vector's storage, at an odd address. 200 bytes are three
    // whole blocks and a tail of 8, so both paths read from there.
    memcpy(shifted.data() + 1, data.data(), data.size());
    uint64_t aligned[3], unaligned[3];
    tigerhash(data.data(), int32_t(data.size()), aligned);
    tigerhash(shifted.data() + 1, int32_t(data.size()), unaligned);
    EXPECT_EQ(memcmp(aligned, unaligned, sizeof(aligned)), 0);
}

TEST(Tiger, HashtohexWritesEachByteLowDigitFirst)
{
    // 48 hex digits and the terminator.
    char out[49];
    ASSERT_TRUE(hashtohex("abc", out, sizeof(out)));
    // The first digest byte is 0x2a and appears as "a2", unlike the ordinary "2a" of the test
    // above.
    EXPECT_STREQ(out, "a2ba41488e1c852ffb8b5cff145ba725159231c159b7f539");
    ASSERT_TRUE(hashtohex("", out, sizeof(out)));
    EXPECT_STREQ(out, "2339ca36c0310f42f529bb1b67e66161a7e48594d2ed373f");

    // the same text is the ordinary hex with the two digits of every byte swapped
    const std::string ordinary = digesthex("password");
    ASSERT_TRUE(hashtohex("password", out, sizeof(out)));
    for(int i = 0; i < TIGER_HEXLENGTH; i += 2)
    {
        EXPECT_EQ(out[i], ordinary[i + 1]);
        EXPECT_EQ(out[i + 1], ordinary[i]);
    }
}

TEST(Tiger, HashtohexNeedsRoomForTheTerminator)
{
    char out[64];
    memset(out, 'x', sizeof(out));
    // One byte short is refused outright: the loop checks that nothing was written, not even a
    // shortened text.
    EXPECT_FALSE(hashtohex("abc", out, 48));
    for(char c : out)
        EXPECT_EQ(c, 'x');
    EXPECT_FALSE(hashtohex("abc", out, 0));

    EXPECT_TRUE(hashtohex("abc", out, 49));
    EXPECT_EQ(strlen(out), 48u);
    EXPECT_EQ(out[49], 'x'); // nothing past the 49 bytes
}

TEST(Tiger, HashTextComparison)
{
    char expected[49];
    ASSERT_TRUE(hashtohex("secret", expected, sizeof(expected)));
    // The copy has its own storage, so the match cannot come from comparing addresses.
    std::string same = expected;
    EXPECT_TRUE(hashtextmatches(same.c_str(), expected));

    std::string lastdiffers = same;
    // Choosing between '0' and '1' by the present digit guarantees that the replacement really
    // differs.
    lastdiffers.back() = lastdiffers.back() == '0' ? '1' : '0';
    std::string firstdiffers = same;
    firstdiffers[0] = firstdiffers[0] == '0' ? '1' : '0';
    // Besides a wrong digit at either end, the lengths 47, 49 and 0 must fail, and so must a
    // character that is not a hex digit.
    const std::string cases[] = {lastdiffers, firstdiffers, same.substr(0, 47), same + "0", "", "Z" + same.substr(1)};
    for(const std::string &c : cases)
        EXPECT_FALSE(hashtextmatches(c.c_str(), expected)) << c;
}
