// Screenshots of water through the client's real frame under a private display, read back with ImageMagick: the reflection of a red pillar, the refraction taking the water colour, and the edit view's material fills, on the shader path, the assembly path, the fixed-function path and without framebuffer objects.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <string>

#include "engine/core/clock.h"
#include "engine/core/glcaps.h"
#include "engine/edit/edit.h"
#include "engine/frame/renderframe.h"
#include "engine/lighting/lighting.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/script/runscript.h"
#include "engine/shader/shader.h"
#include "engine/water/water.h"
#include "engine/water/waterreflect.h"
#include "tests/support/imagetesting.h"
#include "tests/support/outsidetool.h"
#include "tests/support/shadercontext.h"
#include "tests/support/waterscene.h"

namespace
{

const int W = 320, H = 240;

struct rgb
{
    int r = -1, g = -1, b = -1;
};

// ImageMagick's mean colour of the box (x, y from the top left).
rgb magickmean(const std::string &path, int x, int y, int w, int h)
{
    const std::string crop = std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y);
    std::string out;
    rgb c;
    if(runcommand("convert " + shellquote(path) + " -crop " + crop + " +repage -scale '1x1!' -depth 8 RGB:-", out) && out.size() == 3)
    {
        c.r = (unsigned char)out[0];
        c.g = (unsigned char)out[1];
        c.b = (unsigned char)out[2];
    }
    return c;
}

// 0 the shader path, 1 the fixed-function path, 2 the shader path without framebuffer objects, 3 the assembly path.
class WaterScreens : public testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        if(!havecommand("convert"))
            GTEST_SKIP() << "ImageMagick's convert is not installed";
        static const int paths[] = {2, 0, 2, 1};
        const int path = paths[GetParam()];
        ASSERT_TRUE(context.open(path, W, H)) << context.failure;
        if(GetParam() == 2)
            glcaps.hasfbo = false;
        texturesready = true;
        workingdirectory here(PROJECT_SOURCE_DIR);
        ASSERT_TRUE(loadfallbacktexture());
        readshaderdefs();
        runscript("oqwater 0; waterreflect 1; waterrefract 1; waterfade 1; vertwater 0; fullbright 1; fullbrightlevel 255");
        buildscene();
        rebuildgeometry(true);
        realmillis = 1000;
    }
    void TearDown() override
    {
        editmodeon = false;
        releasereflections();
    }

    // A pool 64 units wide cut into the floor ahead, a red pillar behind it,
    // a white wall far behind with a water cell and a clip cell before it.
    void buildscene()
    {
        buildworldscene(scene.base);
        // only the floor stays of the shared scene
        resetworld(9);
        texturecells(octreeroot, scene.base.floor, scene.base.floor);
        for(int x = 256; x < 320; x += 16)
            for(int y = 128; y < 192; y += 16)
                fillmaterial(x, y, 240, 16, MAT_WATER);
        for(int z = 256; z < 320; z += 16)
        {
            cube *c = cellat(280, 200, z, 16);
            solidcube(c);
            for(int o = 0; o < 6; o++)
                c->texture[o] = uint16_t(scene.base.wall);
        }
        const uint8_t white[3] = {255, 255, 255};
        const int wall = addtestslot(nullptr, {{0, solidtexture("test/white", 16, 16, 3, white)}});
        for(int x = 192; x < 384; x += 32)
            for(int z = 256; z < 384; z += 32)
            {
                cube *c = cellat(x, 320, z, 32);
                solidcube(c);
                for(int o = 0; o < 6; o++)
                    c->texture[o] = uint16_t(wall);
            }
        scene.base.camera.origin[0] = 288;
        scene.base.camera.origin[1] = 100;
        scene.base.camera.origin[2] = 266;
        scene.base.camera.yaw = 0;
        scene.base.camera.pitch = -10;
    }
    // Draws frames (the passes of the first frames may be skipped) and saves the last.
    std::string frame(const std::string &name, int frames = 3)
    {
        for(int i = 0; i < frames; i++)
        {
            realmillis++;
            composeframe(W, H);
        }
        const std::string path = dir.file(name + ".ppm");
        EXPECT_TRUE(writescreenppm(path, W, H));
        return path;
    }

    shadercontext context;
    waterscene scene;
    scratchdir dir;
};

TEST_P(WaterScreens, ThePillarShowsMirroredBelowTheWaterLine)
{
    const std::string with = frame("reflected");
    runscript("waterreflect 0");
    const std::string without = frame("plain");
    // the pool's far half, just below the pillar's foot
    const rgb a = magickmean(with, 162, 122, 16, 16), b = magickmean(without, 162, 122, 16, 16);
    ASSERT_GE(a.r, 0);
    EXPECT_GT(a.r - a.g, b.r - b.g + 10) << "with " << a.r << "," << a.g << "," << a.b << " without " << b.r << "," << b.g << "," << b.b;
}

TEST_P(WaterScreens, AGreenWaterColourTurnsTheRefractedPoolGreen)
{
    runscript("waterreflect 0");
    const std::string before = frame("default");
    runscript("watercolour 0x00FF00");
    const std::string after = frame("green");
    const rgb a = magickmean(before, 110, 122, 30, 16), b = magickmean(after, 110, 122, 30, 16);
    ASSERT_GE(a.g, 0);
    EXPECT_GT(b.g - (b.r + b.b) / 2, a.g - (a.r + a.b) / 2 + 10) << "default " << a.r << "," << a.g << "," << a.b << " green " << b.r << "," << b.g << "," << b.b;
    runscript("watercolour 0x144650");
}

TEST_P(WaterScreens, TheEditViewFillsMultiplyWhatIsBehind)
{
    fillmaterial(224, 288, 288, 16, MAT_WATER);
    fillmaterial(336, 288, 288, 16, MAT_CLIP);
    rebuildgeometry(true);
    editmodeon = true;
    runscript("showmat 1");
    scene.base.camera.pitch = 0;
    scene.base.camera.origin[2] = 296;
    const std::string shot = frame("edit");
    // white times one minus the fill colour; the view mirrors x, so the clip cell is on the left
    struct
    {
        int x;
        rgb want;
        const char *what;
    } cases[] = {{196, {0, 127, 255}, "water"}, {117, {255, 0, 0}, "clip"}, {140, {255, 255, 255}, "the bare wall"}};
    for(const auto &c : cases)
    {
        const rgb got = magickmean(shot, c.x, c.x == 140 ? 100 : 117, 6, 6);
        EXPECT_NEAR(got.r, c.want.r, 8) << c.what;
        EXPECT_NEAR(got.g, c.want.g, 8) << c.what;
        EXPECT_NEAR(got.b, c.want.b, 8) << c.what;
    }
}

std::string pathname(const testing::TestParamInfo<int> &info)
{
    static const char *const names[] = {"shaders", "fixedfunction", "noframebuffers", "assembly"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Paths, WaterScreens, testing::Values(0, 1, 2, 3), pathname);

} // namespace
