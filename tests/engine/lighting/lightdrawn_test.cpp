// Lightmaps computed by calclight and drawn under the test's own Xvfb: a white floor is reddish beside a red light, keeps the ambient grey in a pillar's shadow, and is brighter where the sun reaches it (ImageMagick region means).
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "engine/edit/edit.h"
#include "engine/frame/renderframe.h"
#include "engine/gameseam.h"
#include "engine/lighting/lighting.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/script/runscript.h"
#include "engine/texture/texture.h"
#include "tests/support/consolecapture.h"
#include "tests/support/lightscene.h"
#include "tests/support/outsidetool.h"
#include "tests/support/shadercontext.h"
#include "tests/support/worldscene.h"

namespace
{

const int SHOTW = 240, SHOTH = 240;

// Where a world point lands on the picture (rows top first).
void project(const vec3 &p, int &x, int &y)
{
    pictureposition(p, SHOTW, SHOTH, x, y);
}

// The mean colour of a square of the picture around a floor point.
bool floormean(const std::string &file, float wx, float wy, int rgb[3])
{
    int x = 0, y = 0;
    project(makevec3(wx, wy, 256), x, y);
    const int size = 8;
    return regionmean(file, x - size / 2, y - size / 2, size, size, rgb);
}

int brightness(const int *rgb)
{
    return rgb[0] + rgb[1] + rgb[2];
}

class LightDrawn : public testing::TestWithParam<int>
{
protected:
    shadercontext context;
    std::unique_ptr<workingdirectory> here;
    dynent camera;
    scratchdir scratch;

    void SetUp() override
    {
        REQUIRE_TOOL("convert");
        if(!context.open(GetParam(), SHOTW, SHOTH))
            FAIL() << context.failure;
        texturesready = true;
        here = std::make_unique<workingdirectory>(PROJECT_SOURCE_DIR);
        ASSERT_TRUE(loadfallbacktexture());
        readshaderdefs();
        runscript("fog 4000; fogcolour 0x000000");
    }
    void TearDown() override
    {
        camerabody = nullptr;
        editmodeon = false;
        droplightmaps(true);
        clearentitylist();
        runscripttext("ambient 0x191919; sunlight 0; sunlightpitch 90; sunlightyaw 0; lightprecision 32; lightthreads 0");
    }
};

// A white floor at z 256 open to the sky, a pillar 96 high on it, a red
// light in one corner and the sun at 45 degrees from +y, so the pillar's
// shadow falls toward -y.
TEST_P(LightDrawn, RedLightPillarShadowAndSunShowOnTheFloor)
{
    emptyslots();
    const uint8_t black[3] = {0, 0, 0}, white[3] = {255, 255, 255};
    addtestslot(nullptr, {{0, solidtexture("test/black", 8, 8, 3, black)}});
    const int floor = addtestslot(nullptr, {{0, solidtexture("test/white", 16, 16, 3, white)}});
    resetworld(9);
    for(int z = 256; z < 352; z += 32)
        solidcube(cellat(224, 288, z, 32));
    texturecells(octreeroot, floor, floor);
    clearentitylist();
    ASSERT_TRUE(addlightentity(100, 420, 270, 96, 255, 0, 0));
    runscripttext("ambient 0x282828; skylight 0; sunlight 0x909090; sunlightpitch 45; sunlightyaw 0; lightprecision 8; lightthreads 1");
    editmodeon = true;
    runscripttext("calclight 0");
    ASSERT_EQ(lastconsoleline().rfind("generated ", 0), 0u) << lastconsoleline();
    editmodeon = false;

    camera.origin[0] = 256, camera.origin[1] = 256, camera.origin[2] = 700;
    camera.yaw = 0;
    camera.pitch = -90;
    camerabody = &camera;
    composeframe(SHOTW, SHOTH);
    glFinish();
    const std::string shot = scratch.file("lit.ppm");
    ASSERT_TRUE(writescreenppm(shot, SHOTW, SHOTH));
    // the frame's matrices for projecting floor points
    setperspective(view.fovy, view.curaspect, view.farplane, false, false, false, 1);
    setviewtransform();
    readmatrices();

    int red[3], shadow[3], sunlit[3];
    ASSERT_TRUE(floormean(shot, 100, 420, red));
    ASSERT_TRUE(floormean(shot, 240, 240, shadow));
    ASSERT_TRUE(floormean(shot, 400, 150, sunlit));
    EXPECT_GT(red[0], red[1] + 40) << "reddish beside the red light";
    EXPECT_GT(red[0], red[2] + 40) << "reddish beside the red light";
    // the shadow keeps the ambient grey
    EXPECT_NEAR(shadow[0], shadow[1], 6);
    EXPECT_NEAR(shadow[1], shadow[2], 6);
    EXPECT_GT(brightness(shadow), 3 * 20) << "ambient, not black";
    EXPECT_GT(brightness(sunlit), brightness(shadow) + 90) << "the sun brightens what it reaches";
    EXPECT_NEAR(sunlit[0], sunlit[2], 8) << "the sun is grey";
}

// the fixed-function and the GLSL path
INSTANTIATE_TEST_SUITE_P(Paths, LightDrawn, testing::Values(0, 2));

} // namespace
