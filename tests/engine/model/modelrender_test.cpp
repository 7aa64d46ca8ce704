// Models drawn on every render path under the test's own Xvfb with the model shaders: a flat-coloured model covers its screen region, an animated one moves with its frames.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <cmath>
#include <fstream>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/glfuncs.h"
#include "engine/model/modelformats.h"
#include "engine/model/modelrender.h"
#include "engine/model/modelskin.h"
#include "engine/model/ragdoll.h"
#include "engine/physics/physics.h"
#include "engine/shader/shader.h"
#include "engine/shell/shell.h"
#include "engine/texture/texture.h"
#include "tests/support/imagetesting.h"
#include "tests/support/outsidetool.h"
#include "tests/support/shadercontext.h"
#include "tests/support/squareview.h"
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
    std::string drawat(int millis, const char *name, int anim) { return drawwith(millis, name, anim, makevec3(0, 0, 0), nullptr); }

    // The same at a position, for a body.
    std::string drawwith(int millis, const char *name, int anim, const vec3 &o, dynent *d)
    {
        gamemillis = millis;
        glViewport(0, 0, SIZE, SIZE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        squareview();
        m.startrender();
        m.render(anim, 0, 0, o, 0, 0, d, nullptr, makevec3(1, 1, 1), makevec3(0, 0, 1), 1);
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

TEST_P(ModelDraws, ARunningRagdollIsDrawnInWorldSpaceUnlessTheDrawIsTheRagdolls)
{
    ragdollstate running;
    dynent still, fallen;
    fallen.ragdoll = &running;
    struct placecase
    {
        const char *what;
        dynent *body;
        int anim;
        bool placed; // moved to the draw's position, else drawn where the model's own coordinates say
    } cases[] = {
        {"no body", nullptr, 0, true},
        {"a body without ragdoll", &still, 0, true},
        {"a ragdoll drawn without the ragdoll flag", &fallen, 0, false},
        {"a ragdoll drawn with the ragdoll flag", &fallen, animragdoll, true},
    };
    for(const placecase &c : cases)
    {
        // half a unit to the right: the square's columns 8..23 become 24..39
        const std::string shot = drawwith(0, "placed.ppm", c.anim, makevec3(0.5f, 0, 0), c.body);
        const long wrong = magickdifference(shot, c.placed ? reference("movedref.png", 24, 24, 39, 39) : reference("leftref.png", 8, 24, 23, 39));
        ASSERT_GE(wrong, 0) << "compare did not run";
        EXPECT_LE(wrong, 2 * 16) << c.what;
    }
    fallen.ragdoll = nullptr;
}

TEST_P(ModelDraws, AnEnvironmentMappedAttachmentGetsTheEnvironmentMapUnit)
{
    // a cube map of the test's own, to see it bound on the unit
    GLuint cube = 0;
    glGenTextures(1, &cube);
    glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, cube);
    const uint8_t blue[3] = {0, 0, 255};
    for(int f = 0; f < 6; f++)
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + f, 0, GL_RGB, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, blue);
    glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, 0);
    textureentry envtex;
    envtex.id = cube;

    // the attachment: a square right of the centre, hung at the parent's tag,
    // with a masks texture (the fixed-function path binds an environment
    // map only with one)
    md3 shiny{"shiny"};
    testmeshgroup shinygroup;
    testmesh *square = shinygroup.addmesh();
    square->frames.push_back({makevec3(0.25f, -0.25f, 0), makevec3(0.75f, -0.25f, 0), makevec3(0.75f, 0.25f, 0), makevec3(0.25f, -0.25f, 0),
                              makevec3(0.75f, 0.25f, 0), makevec3(0.25f, 0.25f, 0)});
    modelpart *sp = addtestpart(&shiny, &shinygroup);
    initskins(sp, m.parts[0]->skins[0].tex, m.parts[0]->skins[0].tex, 0);
    shiny.loaded = true;
    shiny.setfullbright(1);
    shiny.setcullface(false);
    group.addtag("tag_shiny", affineidentity());

    struct envcase
    {
        const char *what;
        float envmapmax;
        bool bound;
    } cases[] = {{"a plain attachment", 0, false}, {"an environment-mapped attachment", 1, true}};
    for(const envcase &c : cases)
    {
        sp->skins[0].envmapmax = c.envmapmax;
        sp->skins[0].envmap = &envtex;
        shiny.preloadshaders();
        ASSERT_FALSE(m.envmapped());
        ASSERT_EQ(shiny.envmapped(), c.bound) << c.what;
        tagattachment att[2] = {{"tag_shiny", "shiny", 0, 0, nullptr, &shiny}, {nullptr, nullptr, 0, 0, nullptr, nullptr}};
        gamemillis = 0;
        glViewport(0, 0, SIZE, SIZE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        squareview();
        m.startrender();
        m.render(0, 0, 0, makevec3(0, 0, 0), 0, 0, nullptr, att, makevec3(1, 1, 1), makevec3(0, 0, 1), 1);
        EXPECT_GT(shinygroup.renders, 0) << c.what;
        GLint active = 0, onunit = -1;
        glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
        glActiveTextureARB_(GL_TEXTURE2_ARB);
        glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP_ARB, &onunit);
        glActiveTextureARB_(GLenum(active));
        m.endrender();
        unbindshader();
        EXPECT_EQ(onunit, c.bound ? GLint(cube) : 0) << c.what;
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << c.what;
    }
    glDeleteTextures(1, &cube);
}

INSTANTIATE_TEST_SUITE_P(Paths, ModelDraws, testing::Values(0, 1, 2, 3));

} // namespace
