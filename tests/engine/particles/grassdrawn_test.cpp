// Grass grown from a floor slot with autograss and drawn by the frame under the test's own Xvfb: the grass colour near the camera, the bare floor beyond grassdist (ImageMagick region means).
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "base/fixedtext.h"
#include "engine/frame/renderframe.h"
#include "engine/gameseam.h"
#include "engine/lighting/lighting.h"
#include "engine/particles/grass.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/script/runscript.h"
#include "engine/texture/texture.h"
#include "tests/support/consolecapture.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"
#include "tests/support/shadercontext.h"
#include "tests/support/worldscene.h"

namespace
{

const int SHOTW = 240, SHOTH = 240;

void project(const vec3 &p, int &x, int &y)
{
    pictureposition(p, SHOTW, SHOTH, x, y);
}

// The mean colour of a small square of the picture around a world point.
bool meanat(const std::string &file, const vec3 &p, int rgb[3])
{
    int x = 0, y = 0;
    project(p, x, y);
    const int size = 6;
    return regionmean(file, x - size / 2, y - size / 2, size, size, rgb);
}

class GrassDrawn : public testing::TestWithParam<int>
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
        runscript("fog 4000; fogcolour 0x000000; glare 0; shadowmap 0");
    }
    void TearDown() override
    {
        camerabody = nullptr;
        droplightmaps(true);
        runscripttext("grassdist 256; grassheight 4; grasscolour 0xFFFFFF");
    }
};

// A white floor at z 256 whose slot grows blue grass; the camera stands just
// above the blades looking along +y, so the near floor is hidden by them and the
// floor past grassdist is bare.
TEST_P(GrassDrawn, GrassColourNearTheCameraNoneBeyondTheDistance)
{
    emptyslots();
    const uint8_t black[3] = {0, 0, 0}, white[3] = {255, 255, 255}, blue[4] = {0, 0, 255, 255};
    addtestslot(nullptr, {{0, solidtexture("test/black", 8, 8, 3, black)}});
    const int floor = addtestslot(nullptr, {{0, solidtexture("test/white", 16, 16, 3, white)}});
    solidtexture("test/grassblue", 16, 16, 4, blue);
    slot *s = getvslot(floor, false)->slot;
    s->autograss = dupstring("test/grassblue");
    resetworld(9);
    texturecells(octreeroot, floor, floor);
    runscripttext("grass 1; grassdist 64; grassheight 8; grasscolour 0xFFFFFF; grassalpha 1; grassstep 1");
    rebuildgeometry(false);

    camera.origin[0] = 256, camera.origin[1] = 8, camera.origin[2] = 280;
    camera.yaw = 0;
    camera.pitch = -25;
    camerabody = &camera;
    composeframe(SHOTW, SHOTH);
    glFinish();
    const std::string shot = scratch.file("grass.ppm");
    ASSERT_TRUE(writescreenppm(shot, SHOTW, SHOTH));
    setperspective(view.fovy, view.curaspect, view.farplane, false, false, false, 1);
    setviewtransform();
    readmatrices();

    int nearby[3], far[3];
    ASSERT_TRUE(meanat(shot, makevec3(256, 30, 256), nearby));
    ASSERT_TRUE(meanat(shot, makevec3(256, 200, 256), far));
    EXPECT_GT(nearby[2], nearby[0] + 60) << "blue blades near the camera";
    EXPECT_GT(nearby[2], nearby[1] + 60) << "blue blades near the camera";
    EXPECT_NEAR(far[0], far[2], 12) << "a bare white floor beyond grassdist";
    EXPECT_GT(far[0] + far[1] + far[2], 3 * 40) << "lit, not black";
}

// the fixed-function and the GLSL path
INSTANTIATE_TEST_SUITE_P(Paths, GrassDrawn, testing::Values(0, 2));

} // namespace
