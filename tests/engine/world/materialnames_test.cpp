// Material names and the text naming a cell's materials.
#include <gtest/gtest.h>

#include <string>

#include "engine/world/materialnames.h"

TEST(MaterialNames, NamesMapToValuesExactly)
{
    const struct
    {
        const char *name;
        int value;
    } cases[] = {
        {"water1", 4}, {"water", 4},   {"Water", -1},     {"air", 0},       {"water4", 7},  {"glass2", 13}, {"lava", 8},
        {"lava4", 11}, {"clip", 0x40}, {"noclip", 0x20},  {"gameclip", 0x60}, {"death", 0x100}, {"alpha", 0x400}, {"", -1},
        {"water ", -1}, {"waterx", -1},
    };
    for(const auto &c : cases)
        EXPECT_EQ(materialbyname(c.name), c.value) << c.name;
    EXPECT_EQ(materialbyname(nullptr), -1);
    // by value the first name of a shared value
    EXPECT_STREQ(findmaterialname(4), "water");
    EXPECT_STREQ(findmaterialname(12), "glass");
    EXPECT_STREQ(findmaterialname(8), "lava");
    EXPECT_EQ(findmaterialname(3), nullptr);
    EXPECT_EQ(findmaterialname(0x500), nullptr);
}

TEST(MaterialNames, DescriptionNamesEachGroupOnce)
{
    const struct
    {
        int material;
        const char *prefix;
        const char *text;
    } cases[] = {
        {0x44, ": ", ": water, clip"},
        {0x400, ": ", ": alpha"},
        {0, ": ", ""},
        // volumes without a name are left out, and so is the prefix with them
        {1, ": ", ""},
        {3, ": ", ""},
        {0x11, ": ", ""},
        {0x1F, ": ", ""},
        {0x1F | 0x100, "> ", "> death"},
        {0x0D | 0x60 | 0x100 | 0x400, "", "glass2, gameclip, death, alpha"},
        // bits outside every group name nothing
        {0x200, ": ", ""},
        {0xFFFF, "[", "[death, alpha"},
        {0xFF, "[", ""},
    };
    for(const auto &c : cases)
        EXPECT_EQ(std::string(describematerial(c.material, c.prefix)), c.text) << std::hex << c.material;
}

TEST(MaterialNames, LongPrefixIsCutAtTheBufferEnd)
{
    std::string prefix(300, 'p');
    std::string text = describematerial(0x44, prefix.c_str());
    EXPECT_EQ(text, std::string(259, 'p'));
    // the buffer is cleared for the next call
    EXPECT_EQ(std::string(describematerial(8, "")), "lava");
}
