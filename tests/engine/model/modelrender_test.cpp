// Models drawn on every render path under the test's own Xvfb with the model shaders: a flat-coloured model covers its screen region, an animated one moves with its frames.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <cmath>
#include <fstream>
#include <vector>

#include "engine/model/modelformats.h"
#include "engine/model/modelrender.h"
#include "engine/model/modelskin.h"
#include "engine/shader/shader.h"
#include "engine/shell/shell.h"
#include "engine/texture/texture.h"
#include "tests/support/imagetesting.h"
#include "tests/support/outsidetool.h"
#include "tests/support/shadercontext.h"
#include "tests/support/testmeshes.h"

namespace
{

const int SIZE = 64;

class ModelDraws : public testing::TestWithParam<int>
{
protected:
    shadercontext context;
    scratchdir dir;
    md3 m{"flat"};
    testmeshgroup group;
    testmesh *mesh = nullptr;

    void SetUp() override
    {
        REQUIRE_TOOL("convert");
        if(!context.open(GetParam(), SIZE, SIZE))
            FAIL() << context.failure;
        {
            workingdirectory here(PROJECT_SOURCE_DIR);
            readshaderdefs();
        }
        texturesready = true;
        std::string skin = (dir.path / "red.png").string();
        ASSERT_TRUE(runsilently("convert -size 4x4 xc:'#ff0000' " + shellquote(skin)));
        textureentry *tex = findtexture(skin.c_str(), 0, true, true);
        ASSERT_NE(tex, fallbacktexture);

        // two frames: a square left of the centre, then right of it
        group.numframes = 2;
        mesh = group.addmesh();
        const float x0[2] = {-0.75f, 0.25f};
        for(float x : x0)
        {
            float x1 = x + 0.5f;
            mesh->frames.push_back({makevec3(x, -0.25f, 0), makevec3(x1, -0.25f, 0), makevec3(x1, 0.25f, 0), makevec3(x, -0.25f, 0),
                                    makevec3(x1, 0.25f, 0), makevec3(x, 0.25f, 0)});
        }
        modelpart *p = addtestpart(&m, &group);
        initskins(p, tex, fallbacktexture, 0);
        m.loaded = true;
        m.setfullbright(1);
        m.setcullface(false);
        m.preloadshaders();
    }

    // Draws the model at gamemillis and writes the frame to a PPM file.
    std::string drawat(int millis, const char *name, int anim)
    {
        gamemillis = millis;
        glViewport(0, 0, SIZE, SIZE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        // the renderer keeps unit 0 texturing on for the fixed-function path
        glEnable(GL_TEXTURE_2D);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1, 1, -1, 1, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        m.startrender();
        m.render(anim, 0, 0, makevec3(0, 0, 0), 0, 0, nullptr, nullptr, makevec3(1, 1, 1), makevec3(0, 0, 1), 1);
        m.endrender();
        unbindshader();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        std::vector<unsigned char> pixels(SIZE * SIZE * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, SIZE, SIZE, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        std::string path = (dir.path / name).string();
        std::ofstream out(path, std::ios::binary);
        out << "P6\n" << SIZE << " " << SIZE << "\n255\n";
        // GL rows run bottom up
        for(int y = SIZE - 1; y >= 0; y--)
            out.write(reinterpret_cast<const char *>(&pixels[size_t(y) * SIZE * 3]), SIZE * 3);
        return path;
    }

    // A black frame with a red rectangle, made by ImageMagick.
    std::string reference(const char *name, int x0, int y0, int x1, int y1)
    {
        std::string path = (dir.path / name).string();
        EXPECT_TRUE(runsilently("convert -size " + std::to_string(SIZE) + "x" + std::to_string(SIZE) + " xc:black -fill '#ff0000' -draw 'rectangle " +
                                std::to_string(x0) + "," + std::to_string(y0) + " " + std::to_string(x1) + "," + std::to_string(y1) + "' " +
                                shellquote(path)));
        return path;
    }
};

TEST_P(ModelDraws, AFlatModelCoversItsRegion)
{
    const std::string left = drawat(0, "left.ppm", 0);
    // square x -0.75..-0.25, y -0.25..0.25 of the -1..1 view: columns 8..23, rows 24..39
    long wrong = magickdifference(left, reference("leftref.png", 8, 24, 23, 39));
    ASSERT_GE(wrong, 0) << "compare did not run";
    EXPECT_LE(wrong, 2 * 16) << "pixels off the square";
}

TEST_P(ModelDraws, AnAnimatedModelMovesWithItsFrames)
{
    const int code = animall | animloop;
    // at 100 ms per frame: frame 0 at 0 ms, frame 1 at 100 ms, halfway at 150 ms
    const std::string first = drawat(0, "first.ppm", code);
    const std::string second = drawat(100, "second.ppm", code);
    const std::string between = drawat(150, "between.ppm", code);
    long a = magickdifference(first, reference("firstref.png", 8, 24, 23, 39));
    long b = magickdifference(second, reference("secondref.png", 40, 24, 55, 39));
    long c = magickdifference(between, reference("betweenref.png", 24, 24, 39, 39));
    ASSERT_GE(a, 0);
    EXPECT_LE(a, 32);
    EXPECT_LE(b, 32);
    EXPECT_LE(c, 32);
    EXPECT_GT(magickdifference(first, second), 200);
}

INSTANTIATE_TEST_SUITE_P(Paths, ModelDraws, testing::Values(0, 1, 2, 3));

} // namespace
