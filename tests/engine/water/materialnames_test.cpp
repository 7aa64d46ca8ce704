// Material names, the text naming a cell's materials, the glass colours and the settings that rebuild geometry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/render.h"
#include "engine/water/water.h"
#include "engine/world/world.h"
#include "tests/support/scriptrun.h"
#include "tests/support/worldgen.h"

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

TEST(MaterialNames, GlassColoursUnpackAndZeroMeansFullBlue)
{
    EXPECT_EQ(glasscolour, 0x2080C0);
    EXPECT_EQ(glassrgb[1][2], 192);
    runscripttext("glass2colour 0");
    EXPECT_EQ(glass2colour, 0x2080FF);
    EXPECT_EQ(std::vector<int>(glassrgb[1], glassrgb[1] + 3), (std::vector<int>{32, 128, 255}));
    runscripttext("glass2colour 1");
    EXPECT_EQ(glass2colour, 1);
    EXPECT_EQ(std::vector<int>(glassrgb[1], glassrgb[1] + 3), (std::vector<int>{0, 0, 1}));
    // each variant reads its own record, whatever the other bits say
    runscripttext("glass4colour 0x102030");
    const uint8_t *c = glasscolourof(0x0F | 0x40);
    EXPECT_EQ(std::vector<int>(c, c + 3), (std::vector<int>{16, 32, 48}));
    EXPECT_EQ(glasscolourof(0x0C), glassrgb[0]);
    // out of range values are clamped by the registration
    runscripttext("glass3colour 0x7FFFFFFF");
    EXPECT_EQ(glass3colour, 0xFFFFFF);
}

static int rebuilds = 0;

static void countrebuild(const char *step)
{
    if(std::string(step) == "freeallvertexarrays")
        rebuilds++;
}

TEST(MaterialNames, OptmatsAndVertwaterRebuildOnce)
{
    renderpath = 2;
    resetworld(8);
    rebuildsteptrace = countrebuild;
    for(const char *script : {"optmats 1", "optmats 0", "optmats 0", "vertwater 0", "vertwater 1", "optmats 1"})
    {
        rebuilds = 0;
        runscripttext(script);
        EXPECT_EQ(rebuilds, 1) << script;
    }
    // settings that only steer drawing rebuild nothing
    for(const char *script : {"showmat 0", "glassenv 0", "watersubdiv 3", "waterlod 2"})
    {
        rebuilds = 0;
        runscripttext(script);
        EXPECT_EQ(rebuilds, 0) << script;
    }
    rebuildsteptrace = nullptr;
}
