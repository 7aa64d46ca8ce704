// The glass colours and the material settings that rebuild geometry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/render.h"
#include "engine/water/water.h"
#include "engine/world/world.h"
#include "tests/support/scriptrun.h"
#include "tests/support/worldgen.h"

TEST(MaterialSettings, GlassColoursUnpackAndZeroMeansFullBlue)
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

TEST(MaterialSettings, OptmatsAndVertwaterRebuildOnce)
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
