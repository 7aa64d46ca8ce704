// Lava and a waterfall as a player meets them in the built client, with the shipped default map settings, on the fixed-function and the GLSL path: a lava floor ahead shows its glowing texture and a wall of falling water behind it its bands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/paths.h"
#include "engine/gameseam.h"
#include "engine/world/entities.h"
#include "engine/world/mapfile.h"
#include "engine/world/world.h"
#include "tests/support/clientrun.h"
#include "tests/support/materialworld.h"
#include "tests/support/outsidetool.h"
#include "tests/support/virtualdisplay.h"
#include "tests/support/worldscene.h"

namespace
{

const int SHOTW = 320, SHOTH = 240;

// The world of 512 with its floor at 256; the player enters at (256, 256)
// looking along +y. Ahead, the floor from y 288 to 416 is a pool of lava
// (its top at the floor's height); behind it, from y 448, stands a wall of
// water cells three high hanging in the air: their near sides fall.
void buildliquidworld()
{
    resetworld(9);
    clearentitylist();
    for(int x = 96; x < 416; x += 32)
    {
        for(int y = 288; y < 416; y += 32)
            setmaterialcell(x, y, 224, 32, false, MAT_LAVA);
        for(int z = 256; z < 352; z += 32)
            setmaterialcell(x, 448, z, 32, false, MAT_WATER);
    }
}

// The standard deviation (0..1) of the region's grey levels, as ImageMagick
// reads them; -1 when it cannot.
double regiondeviation(const std::string &image, int x, int y, int w, int h)
{
    std::string out;
    const std::string crop = std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y);
    if(!runcommand("convert " + shellquote(image) + " -crop " + crop + " +repage -colorspace Gray -format '%[fx:standard_deviation]' info:", out))
        return -1;
    return atof(out.c_str());
}

class LiquidsClient : public testing::TestWithParam<const char *>
{
};

TEST_P(LiquidsClient, LavaAndAWaterfallAreDrawnWithTheirShippedTextures)
{
    REQUIRE_TOOL("convert");
    virtualdisplay display("640x480x24");
    ASSERT_TRUE(display.running()) << "no virtual display: " << display.failure;

    clientrun client;
    client.frameclock = 20;
    const std::string home = client.home.path.string();
    std::filesystem::create_directories(home + "/packages/base");
    ASSERT_NE(sethomedirectory(home.c_str()), nullptr);
    buildliquidworld();
    ASSERT_TRUE(savemapfile("liquids", true));
    homedirectory[0] = '\0';

    clientresult r = client.run({"-t0", "-w" + std::to_string(SHOTW), "-h" + std::to_string(SHOTH), "-lliquids", GetParam(),
                                 "-xconsize 0; mainmenu 0; hudgun 0; hidehud 1; fullbright 1; "
                                 "sleep 1000 [screenshot liquids.png; quit]"});
    ASSERT_TRUE(r.exited) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string shot = client.homefile("liquids.png");
    ASSERT_TRUE(std::filesystem::exists(shot)) << r.out << r.err;
    // no texture of the liquids' slots went missing
    EXPECT_EQ(r.out.find("could not load texture"), std::string::npos) << r.out;

    // the lava just below the horizon: glowing orange, and textured
    int rgb[3] = {0, 0, 0};
    ASSERT_TRUE(regionmean(shot, 100, 145, 120, 25, rgb));
    EXPECT_GT(rgb[0], 150) << rgb[0] << "," << rgb[1] << "," << rgb[2];
    EXPECT_GT(rgb[0], rgb[2] + 80) << rgb[0] << "," << rgb[1] << "," << rgb[2];
    EXPECT_GT(rgb[1], rgb[2]) << rgb[0] << "," << rgb[1] << "," << rgb[2];
    EXPECT_GT(regiondeviation(shot, 100, 145, 120, 25), 0.03) << "a flat colour, not the lava's texture";

    // the falls above it: bluish and banded where, beside the wall, the
    // empty view behind shows one flat colour
    int behind[3] = {0, 0, 0};
    ASSERT_TRUE(regionmean(shot, 5, 95, 30, 20, behind));
    ASSERT_TRUE(regionmean(shot, 100, 95, 120, 20, rgb));
    EXPECT_GT(abs(rgb[0] - behind[0]) + abs(rgb[1] - behind[1]) + abs(rgb[2] - behind[2]), 40)
        << "the falls look like the view behind them: " << rgb[0] << "," << rgb[1] << "," << rgb[2];
    EXPECT_GT(rgb[2], rgb[0] + 8) << rgb[0] << "," << rgb[1] << "," << rgb[2];
    EXPECT_GT(regiondeviation(shot, 100, 95, 120, 20), 0.003) << "a flat colour, not the falls' bands";
}

INSTANTIATE_TEST_SUITE_P(Paths, LiquidsClient, testing::Values("-f0", "-fg"));

} // namespace
