// The water and lava settings: colour records, the per-variant look-ups and the choice of water shaders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/glcaps.h"
#include "engine/shader/shader.h"
#include "engine/water/water.h"
#include "tests/support/scriptrun.h"

namespace
{

// Holds the shader names in the order they were claimed. recordclaim appends to it whenever the
// water code asks for a shader through materialshaderclaim, and the tests compare or probe the
// list afterwards. It outlives a single test, so it has to be emptied before each stretch that is
// to be checked.
std::vector<std::string> claimed;

// Stands in for claimshader. The null result means that no shader object exists behind a claim, so
// the tests can judge only the names and their order.
shaderrecord *recordclaim(const char *name)
{
    claimed.push_back(name);
    return nullptr;
}

// Copies the three components into a vector, so that EXPECT_EQ compares values instead of
// addresses and prints them when they differ.
std::vector<int> bytes3(const uint8_t *c)
{
    return {c[0], c[1], c[2]};
}

class WaterSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        claimed.clear();
        materialshaderclaim = recordclaim;
    }
    // The hook is global: left in place, it would hand null shaders to whatever claims one next.
    void TearDown() override { materialshaderclaim = claimshader; }
};

} // namespace

TEST_F(WaterSettings, ColourZeroRestoresTheDefaultButWaterfallsKeepIt)
{
    // Read before any script runs, so these are the built-in values: 0x144650 is 20, 70, 80 and
    // 0xFF4000 is 255, 64, 0. Both 4 and 8 have zero low bits and so pick the first record.
    EXPECT_EQ(bytes3(watercolourof(4)), (std::vector<int>{20, 70, 80}));
    EXPECT_EQ(bytes3(lavacolourof(8)), (std::vector<int>{255, 64, 0}));
    runscripttext("watercolour 0x010203; lavacolour 0x040506; waterfallcolour 0x070809");
    EXPECT_EQ(bytes3(watercolourof(4)), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(bytes3(lavacolourof(8)), (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(bytes3(waterfallcolourof(4)), (std::vector<int>{7, 8, 9}));
    runscripttext("watercolour 0; lavacolour 0; waterfallcolour 0");
    EXPECT_EQ(watercolour, 0x144650);
    EXPECT_EQ(bytes3(watercolourof(4)), (std::vector<int>{20, 70, 80}));
    EXPECT_EQ(lavacolour, 0xFF4000);
    EXPECT_EQ(bytes3(lavacolourof(8)), (std::vector<int>{255, 64, 0}));
    // For a waterfall zero is a value to keep, where water and lava replace it with their default
    // colour.
    EXPECT_EQ(waterfallcolour, 0);
    EXPECT_EQ(bytes3(waterfallcolourof(4)), (std::vector<int>{0, 0, 0}));
}

// The variant is the low two bits of the material: 6 is binary 110, which gives 2, the record that
// the water3 and lava3 settings fill. The value -2 also ends in binary 10, so masking gives 2,
// whereas a signed remainder by 4 would give -2 and index before the array.
TEST_F(WaterSettings, LookupsIndexByTheVariantAlone)
{
    runscripttext("water3colour 0x0A0B0C; water3fog 33; water3spec 44; lava3colour 0x0D0E0F; lava3fog 55; water3fallcolour 0x111213");
    // water3 and every value with the same low two bits, any other bits set
    for(int material : {6, 6 | 0x40, 10, 0xFFFE, 0x7FFFFFFE, -2})
    {
        EXPECT_EQ(bytes3(watercolourof(material)), (std::vector<int>{10, 11, 12})) << material;
        EXPECT_EQ(waterfogof(material), 33) << material;
        EXPECT_EQ(waterspecof(material), 44) << material;
        EXPECT_EQ(bytes3(lavacolourof(material)), (std::vector<int>{13, 14, 15})) << material;
        EXPECT_EQ(lavafogof(material), 55) << material;
        EXPECT_EQ(bytes3(waterfallcolourof(material)), (std::vector<int>{17, 18, 19})) << material;
    }
    // water and water1 read the first record
    EXPECT_EQ(watercolourof(materialbyname("water")), watercolourof(materialbyname("water1")));
    // The first records still have their own fog, so setting variant 2 did not spill over into
    // variant 0.
    EXPECT_EQ(waterfogof(4), 150);
    EXPECT_EQ(lavafogof(8), 50);
    // map settings out of range are clamped where they are registered
    runscripttext("water2fog 20000; water2spec -5");
    EXPECT_EQ(water2fog, 10000);
    EXPECT_EQ(water2spec, 0);
}

TEST_F(WaterSettings, ShaderChoiceOverSettingsAndCapabilities)
{
    struct choicecase
    {
        int reflect, refract, envmap, fade, fallenv, fallrefract;
        bool cubemaps, fbo;
        // The expected claims in order: glare, surface, underwater, then any waterfall shaders.
        std::vector<std::string> names;
    };
    // The first two rows differ only in fbo: with it, refraction and fade give waterenvfade,
    // without it fade drops out and waterenvrefract is left. The underwater name depends on
    // refraction, fade and fbo, not on reflection or the environment map.
    const choicecase cases[] = {
        {0, 1, 1, 1, 0, 0, true, true, {"waterglare", "waterenvfade", "underwaterfade"}},
        {0, 1, 1, 1, 0, 0, true, false, {"waterglare", "waterenvrefract", "underwaterrefract"}},
        {0, 0, 1, 1, 0, 0, true, true, {"waterglare", "waterenv", "underwater"}},
        // without cube maps the environment variants are out of reach
        {0, 1, 1, 1, 0, 0, false, true, {"waterglare", "waterfade", "underwaterfade"}},
        {0, 1, 1, 0, 0, 0, false, true, {"waterglare", "waterrefract", "underwaterrefract"}},
        // reflection never picks an environment variant
        {1, 1, 1, 1, 0, 0, true, true, {"waterglare", "waterfade", "underwaterfade"}},
        {1, 0, 1, 1, 0, 0, true, true, {"waterglare", "waterreflect", "underwater"}},
        {1, 1, 0, 1, 0, 0, true, false, {"waterglare", "waterrefract", "underwaterrefract"}},
        {0, 0, 0, 0, 0, 0, true, true, {"waterglare", "water", "underwater"}},
        {0, 0, 1, 0, 0, 0, false, false, {"waterglare", "water", "underwater"}},
        // waterfalls
        {1, 0, 0, 0, 1, 0, true, true, {"waterglare", "waterreflect", "underwater", "waterfallenv"}},
        {1, 0, 0, 0, 1, 0, false, true, {"waterglare", "waterreflect", "underwater"}},
        {1, 0, 0, 0, 1, 1, true, true, {"waterglare", "waterreflect", "underwater", "waterfallenv", "waterfallenvrefract"}},
        {1, 0, 0, 0, 1, 1, false, true, {"waterglare", "waterreflect", "underwater", "waterfallrefract"}},
        {1, 0, 0, 0, 0, 1, true, true, {"waterglare", "waterreflect", "underwater", "waterfallrefract"}},
    };
    // Copies the whole record, because the loop overwrites capabilities that other code in the
    // process reads.
    const glcapabilities saved = glcaps;
    for(const choicecase &c : cases)
    {
        glcaps.hascubemap = c.cubemaps;
        glcaps.hasfbo = c.fbo;
        waterreflect = c.reflect;
        waterrefract = c.refract;
        waterenvmap = c.envmap;
        waterfade = c.fade;
        waterfallenv = c.fallenv;
        waterfallrefract = c.fallrefract;
        claimed.clear();
        claimwatershaders();
        // Comparing vectors checks order and length too, so a surplus claim fails as well as a
        // wrong name.
        EXPECT_EQ(claimed, c.names) << c.reflect << c.refract << c.envmap << c.fade << c.fallenv << c.fallrefract << c.cubemaps << c.fbo;
    }
    glcaps = saved;
}

TEST_F(WaterSettings, ShadersAreClaimedOnlyOnceWaterWasPrepared)
{
    // order matters: watershadersused goes from false to true once per run
    ASSERT_FALSE(watershadersused);
    for(const char *script : {"waterrefract 0", "waterreflect 0", "waterfade 0", "waterfallenv 0", "reflectsize 9"})
    {
        runscripttext(script);
        EXPECT_TRUE(claimed.empty()) << script;
    }
    // With false the call claims only if water was already in use; the same call at the end of the
    // test, after true has been passed, does claim.
    requirewatershaders(false);
    EXPECT_TRUE(claimed.empty());
    requirewatershaders(true);
    EXPECT_TRUE(watershadersused);
    EXPECT_FALSE(claimed.empty());
    for(const char *script : {"waterrefract 1", "waterreflect 1", "waterenvmap 0", "waterfallrefract 1", "waterfade 1", "waterfallenv 1"})
    {
        // Emptied for each command, so a claim can only come from the setting just changed.
        claimed.clear();
        runscripttext(script);
        // Must stop the test here, since claimed[0] on an empty vector is undefined.
        ASSERT_FALSE(claimed.empty()) << script;
        EXPECT_EQ(claimed[0], "waterglare") << script;
    }
    // the texture size only releases the reflections
    claimed.clear();
    runscripttext("reflectsize 10");
    EXPECT_TRUE(claimed.empty());
    requirewatershaders(false);
    EXPECT_FALSE(claimed.empty());
}
