// Lighting as a person runs it in the built client, on the fixed-function and the GLSL path: calclight on a small map, the lit picture after savemap and a reload, the saved file read by gzip, and a light sealed inside a solid cube lighting nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/paths.h"
#include "engine/world/mapfile.h"
#include "engine/world/world.h"
#include "tests/support/clientmap.h"
#include "tests/support/clientrun.h"
#include "tests/support/lightscene.h"
#include "tests/support/outsidetool.h"
#include "tests/support/virtualdisplay.h"
#include "tests/support/worldgen.h"
#include "tests/support/worldscene.h"

namespace
{

const int SHOTW = 320, SHOTH = 240;

// The world of 512 with its floor at 256; the player enters at (256, 256)
// looking along +y, so +x is on the left of the picture. A pillar stands
// ahead on the left, a red light glows ahead on the right, and a green
// light is sealed in a solid cube on the right.
void buildlightworld()
{
    resetworld(9);
    solidcube(cellat(288, 320, 256, 32));
    solidcube(cellat(160, 352, 256, 32));
    clearentitylist();
    ASSERT_TRUE(addlightentity(200, 380, 280, 128, 255, 0, 0));
    ASSERT_TRUE(addlightentity(176, 368, 272, 300, 0, 255, 0));
}

std::string run(const std::string &command)
{
    std::string out;
    EXPECT_TRUE(runcommand(command, out)) << command << "\n" << out;
    return out;
}

// The render path's option: fixed function or GLSL.
class LightClient : public testing::TestWithParam<const char *>
{
};

TEST_P(LightClient, LitPictureSurvivesSaveAndReloadAndSealedLightsStayDark)
{
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("compare");
    REQUIRE_TOOL("gzip");
    virtualdisplay display("640x480x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;

    clientrun client;
    // the client's clock follows its frames, so its sleeps are frame counts
    client.frameclock = 20;
    ASSERT_TRUE(savemapforclient(client, "lightroom", buildlightworld));

    clientresult r = client.run({"-t0", "-w" + std::to_string(SHOTW), "-h" + std::to_string(SHOTH), "-llightroom", GetParam(),
                                 "-xconsize 0; mainmenu 0; hudgun 0; hidehud 1; lightthreads 2; "
                                 "sleep 1000 [screenshot dark.png; calclight; sleep 1000 [screenshot lit.png; savemap lightroom; "
                                 "map lightroom; sleep 1000 [screenshot loaded.png; quit]]]"});
    ASSERT_TRUE(r.exited) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.logwith("Rendering using the OpenGL ").size(), 1u) << r.out;
    EXPECT_EQ(r.haslog("Rendering using the OpenGL fixed-function path."), std::string(GetParam()) == "-f0") << r.out;
    EXPECT_EQ(r.logwith("generated ").size(), 1u) << r.out;
    EXPECT_TRUE(r.haslog("wrote map file packages/base/lightroom.ogz")) << r.out;
    const std::string dark = client.homefile("dark.png"), lit = client.homefile("lit.png"), loaded = client.homefile("loaded.png");
    for(const std::string &shot : {dark, lit, loaded})
        ASSERT_TRUE(std::filesystem::exists(shot)) << shot << "\n" << r.out << r.err;

    // the saved map is a sound gzip stream
    std::string out;
    EXPECT_TRUE(runcommand("gzip -t " + shellquote(client.homefile("packages/base/lightroom.ogz")), out)) << out;

    // the floor in front of the red light turns red, and stays so after the reload
    int rgb[3] = {0, 0, 0};
    for(const std::string &shot : {lit, loaded})
    {
        ASSERT_TRUE(regionmean(shot, 190, 131, 24, 4, rgb)) << shot;
        EXPECT_GT(rgb[0], rgb[1] + 40) << shot << ": " << rgb[0] << "," << rgb[1] << "," << rgb[2];
        EXPECT_GT(rgb[0], rgb[2] + 40) << shot << ": " << rgb[0] << "," << rgb[1] << "," << rgb[2];
    }
    // the unlit map (no lightmaps yet) shows no red there
    ASSERT_TRUE(regionmean(dark, 190, 131, 24, 4, rgb));
    EXPECT_LT(rgb[0], rgb[2] + 20) << rgb[0] << "," << rgb[1] << "," << rgb[2];

    // nothing green anywhere: the sealed light reaches no face
    const std::string greenest = run("convert " + shellquote(lit) + " -fx 'max(0, g - max(r, b))' -format '%[fx:int(255*maxima+0.5)]' info:");
    EXPECT_LE(atoi(greenest.c_str()), 12) << "the light inside the solid cube shows: " << greenest;

    // the reloaded map looks as lit as before the save
    out.clear();
    runcommand("compare -metric AE -fuzz 2% " + shellquote(lit) + " " + shellquote(loaded) + " null: 2>&1", out);
    EXPECT_LE(atoi(out.c_str()), SHOTW * SHOTH / 200) << "pixels that differ after the reload: " << out;
}

INSTANTIATE_TEST_SUITE_P(Paths, LightClient, testing::Values("-f0", "-fg"));

} // namespace
