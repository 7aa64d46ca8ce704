// Mode lists: name patterns and the words that set and clear modes in a mask.
#include <gtest/gtest.h>

#include <string>

#include "game/rules/gametables.h"
#include "game/rules/mapvotes.h"

namespace
{

// The bit a mode holds in a mode mask, counted from FIRSTMODE so that a negative mode such as -1
// gets one too. A mode below FIRSTMODE would give a negative shift, which C++ leaves undefined.
uint32_t bit(int mode)
{
    return 1u << (mode - FIRSTMODE);
}

uint32_t maskof(std::initializer_list<const char *> words)
{
    std::string list;
    for(const char *word : words)
        list += std::string(list.empty() ? "" : " ") + word;
    return modelistmask(list.c_str());
}

} // namespace

TEST(modelist, patternsmatchmodenames)
{
    // A dot before the pattern ties it to the start of the name and a dot after it to the end;
    // without dots it may match anywhere. Spaces in the name don't count, so "cctf" is found
    // across the gap in "effic ctf".
    const struct
    {
        const char *name, *pattern;
        bool matches;
    } cases[] = {
        {"insta ctf", "instactf", true}, {"insta ctf", "ctf.", true}, {"ctf", "ctf.", true},
        {"ctf", ".ctf", true},           {"insta ctf", ".ctf", false}, {"insta ctf", ".insta", true},
        {"effic ctf", "cctf", true},     {"protect", "ctf", false},    {"ffa", "", true},
        {"ctf", "CTF", false},           {"hold", "hold.", true},      {"insta hold", "old", true},
    };
    for(const auto &c : cases)
        EXPECT_EQ(modenamematches(c.name, c.pattern), c.matches) << c.name << " / " << c.pattern;
}

TEST(modelist, wordssetandclearmodes)
{
    EXPECT_EQ(maskof({"ctf"}), bit(11));
    EXPECT_EQ(maskof({"?ctf."}), bit(11) | bit(12) | bit(17));
    EXPECT_EQ(maskof({"?.insta"}), bit(3) | bit(4) | bit(12) | bit(14) | bit(16) | bit(21));
    // The clearing word takes mode 12 out of the 11, 12 and 17 that the pattern set.
    EXPECT_EQ(maskof({"?ctf.", "!12"}), bit(11) | bit(17));
    EXPECT_EQ(maskof({"?ctf.", "!?.effic"}), bit(11) | bit(12));
    EXPECT_EQ(maskof({"0", "1", "-1", "23", "nothing"}), bit(0) | bit(1));
    const uint32_t star = maskof({"*"});
    EXPECT_TRUE(star & ROTATION_STAR);
    EXPECT_TRUE(star & bit(0));
    EXPECT_FALSE(star & bit(1));
    EXPECT_FALSE(star & bit(-1));
    // a ctf mask is a proper subset of the star's
    EXPECT_EQ(maskof({"ctf"}) & ~star, 0u);
}
