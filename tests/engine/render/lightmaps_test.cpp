// The light the renderer reads: the settings it stores that the lighting registers, their hooks, the light colours and the sun's direction, and the order map files list the light settings in.
#include <gtest/gtest.h>

#include "engine/lighting/lighting.h"
#include "engine/render/lightmaps.h"
#include "engine/script/ident.h"
#include "tests/support/scriptrun.h"

namespace
{

struct registered
{
    const char *name;
    int32_t *storage;
    int32_t flags, minval, maxval;
};

} // namespace

TEST(RendererLight, SettingsTheLightingRegistersAreTheRenderersGlobals)
{
    const registered cases[] = {
        {"fullbright", &fullbright, 0, 0, 1},
        {"sunlight", &sunlight, IDF_MAPSETTING | IDF_HEX, 0, 0xFFFFFF},
    };
    for(const registered &c : cases)
    {
        SCOPED_TRACE(c.name);
        const identifier *id = findident(c.name);
        ASSERT_NE(id, nullptr);
        EXPECT_EQ(id->kind, ID_INTVAR);
        EXPECT_EQ(id->intstore, c.storage);
        EXPECT_EQ(id->flags & (IDF_MAPSETTING | IDF_HEX | IDF_PERSIST | IDF_READONLY), c.flags);
        EXPECT_EQ(id->minint, c.minval);
        EXPECT_EQ(id->maxint, c.maxval);
        EXPECT_EQ(*c.storage, 0);
    }
    runscripttext("fullbright 3");
    EXPECT_EQ(fullbright, 1);
    runscripttext("fullbright 0");
    EXPECT_EQ(fullbright, 0);
}

TEST(RendererLight, TheLightingsHooksKeepTheColoursAndTheSunTheRendererReads)
{
    EXPECT_EQ(ambientrgb[0], 0x19);
    EXPECT_EQ(sunlightdir.z, 1.0f);

    // a grey level stands for that level on every channel
    runscripttext("sunlight 128; ambient 0x102030; skylight 7");
    EXPECT_EQ(sunlight, 0x808080);
    EXPECT_EQ(sunlightrgb[0], 128);
    EXPECT_EQ(sunlightrgb[2], 128);
    const uint8_t amb[3] = {0x10, 0x20, 0x30}, sky[3] = {7, 7, 7};
    for(int k = 0; k < 3; k++)
    {
        EXPECT_EQ(ambientrgb[k], amb[k]) << k;
        EXPECT_EQ(skylightrgb[k], sky[k]) << k;
    }

    runscripttext("sunlightyaw 0; sunlightpitch 0");
    EXPECT_EQ(sunlightdir.x, 0.0f);
    EXPECT_EQ(sunlightdir.y, 1.0f);
    EXPECT_EQ(sunlightdir.z, 0.0f);

    runscripttext("sunlight 0; ambient 0x191919; skylight 0; sunlightpitch 90");
    EXPECT_EQ(sunlight, 0);
    EXPECT_EQ(sunlightdir.z, 1.0f);
}

// Map files write the overridden map settings in the order they were
// registered, so moving a registration changes the files' bytes.
TEST(RendererLight, MapFilesListTheLightSettingsInTheirOrder)
{
    const char *order[] = {"sunlight", "sunlightscale", "sunlightyaw", "sunlightpitch", "skytexturelight", "blurlms",
                           "blurskylight", "lightprecision", "lighterror", "bumperror", "lightlod", "ambient",
                           "skylight", "lerpangle", "lerpsubdiv", "lerpsubdivsize", "shadowmapambient", "shadowmapangle"};
    int last = -1;
    for(const char *name : order)
    {
        const identifier *id = findident(name);
        ASSERT_NE(id, nullptr) << name;
        EXPECT_TRUE(id->flags & IDF_MAPSETTING) << name;
        EXPECT_GT(id->index, last) << name;
        last = id->index;
    }
}
