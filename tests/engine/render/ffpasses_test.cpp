// Tests of the fixed-function extra passes: the falloff textures, dynamic lights with their reach, scissor and debug blend, and the separate glow pass.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <cmath>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/glcaps.h"
#include "engine/frame/renderframe.h"
#include "engine/lighting/lighting.h"
#include "engine/render/batches.h"
#include "engine/render/ffpasses.h"
#include "engine/render/worldpasses.h"
#include "engine/script/runscript.h"
#include "engine/shader/shader.h"
#include "engine/shader/texunits.h"
#include "engine/shell/shell.h"
#include "tests/support/outsidetool.h"
#include "tests/support/shadercontext.h"
#include "tests/support/worldscene.h"

namespace
{

const int SHOTW = 320, SHOTH = 240;

struct picture
{
    std::vector<uint8_t> rgb;
    // pixel (x, y) with y counted from the bottom, as GL reads
    const uint8_t *at(int x, int y) const { return &rgb[(size_t(y) * SHOTW + size_t(x)) * 3]; }
    void mean(int x, int y, int w, int h, int out[3]) const
    {
        long sum[3] = {0, 0, 0};
        for(int j = y; j < y + h; j++)
            for(int i = x; i < x + w; i++)
                for(int k = 0; k < 3; k++)
                    sum[k] += at(i, j)[k];
        for(int k = 0; k < 3; k++)
            out[k] = int(sum[k] / (w * h));
    }
};

class FixedFunctionPasses : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(context.open(0, SHOTW, SHOTH)) << context.failure;
        texturesready = true;
        workingdirectory here(PROJECT_SOURCE_DIR);
        ASSERT_TRUE(loadfallbacktexture());
        readshaderdefs();
        runscript("fog 300; fogcolour 0x8099B3");
        buildworldscene(scene);
        rebuildgeometry(true);
        gamemillis = 1000;
    }
    void TearDown() override { cleardynlights(); }

    picture shot()
    {
        composeframe(SHOTW, SHOTH);
        glFinish();
        picture p;
        p.rgb.resize(size_t(SHOTW) * SHOTH * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, SHOTW, SHOTH, GL_RGB, GL_UNSIGNED_BYTE, p.rgb.data());
        return p;
    }

    // Looking straight down at plain floor, away from the scene's objects.
    void overopenfloor()
    {
        scene.camera.origin[0] = 400;
        scene.camera.origin[1] = 400;
        scene.camera.origin[2] = 330;
        scene.camera.yaw = 0;
        scene.camera.pitch = -90;
    }
    // A light six units above the floor under the camera, radius 30.
    static void addlight()
    {
        const float at[3] = {400, 400, 262}, grey[3] = {0.5f, 0.5f, 0.5f};
        // a long fade and no ramp-up: the light is at its full radius from
        // the frame that ages it
        newdynlight(at, 30, grey, 1000000, 0, 0, 0, nullptr, nullptr);
        agedynlights();
    }
    static bool same(const uint8_t *a, const uint8_t *b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

    shadercontext context;
    worldscene scene;
};

TEST_F(FixedFunctionPasses, FalloffTexturesHoldTheFormulasAndComeBackAfterAReset)
{
    overopenfloor();
    addlight();
    ASSERT_EQ(falloffxytexture, 0u);
    shot();
    ASSERT_NE(falloffxytexture, 0u) << "the light pass did not run";
    ASSERT_NE(falloffztexture, 0u);
    for(int round = 0; round < 2; round++)
    {
        std::vector<uint8_t> xy(64 * 64), z(64);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glBindTexture(GL_TEXTURE_2D, falloffxytexture);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_ALPHA, GL_UNSIGNED_BYTE, xy.data());
        glBindTexture(GL_TEXTURE_1D, falloffztexture);
        glGetTexImage(GL_TEXTURE_1D, 0, GL_ALPHA, GL_UNSIGNED_BYTE, z.data());
        int largest = 0;
        for(int i = 0; i < 64; i++)
            for(int j = 0; j < 64; j++)
            {
                const double x = 2.0 * j / 63 - 1, y = 2.0 * i / 63 - 1, v = 1 - x * x - y * y;
                const int want = v > 0 ? int(255 * v) : 0;
                ASSERT_NEAR(xy[size_t(i) * 64 + size_t(j)], want, 1) << "xy texel " << i << "," << j;
                largest = xy[size_t(i) * 64 + size_t(j)] > largest ? xy[size_t(i) * 64 + size_t(j)] : largest;
            }
        EXPECT_EQ(largest, 254) << "no texel lies at the centre";
        for(int i = 0; i < 64; i++)
        {
            const double zz = 2.0 * i / 63 - 1;
            ASSERT_NEAR(z[size_t(i)], int(255 * zz * zz), 1) << "z texel " << i;
        }
        EXPECT_EQ(z[0], 255);
        if(round == 0)
        {
            releaseworldgl();
            EXPECT_EQ(falloffxytexture, 0u);
            EXPECT_EQ(falloffztexture, 0u);
            rebuildgeometry(true);
            shot();
            ASSERT_NE(falloffxytexture, 0u) << "not made again after the reset";
        }
    }
}

TEST_F(FixedFunctionPasses, ALightBrightensTheFloorWithinItsRadiusOnly)
{
    overopenfloor();
    const picture dark = shot();
    addlight();
    const picture lit = shot();
    int before[3], after[3];
    dark.mean(150, 110, 20, 20, before);
    lit.mean(150, 110, 20, 20, after);
    EXPECT_GT(after[1], before[1] + 40) << "the floor under the light";
    EXPECT_GT(after[0], before[0] + 10);
    // beyond the radius (about 65 pixels on this screen) nothing changes
    const int outside[][2] = {{5, 5}, {314, 234}, {160 + 90, 120}, {160 - 90, 120}, {160, 120 + 80}};
    for(const auto &p : outside)
        EXPECT_TRUE(same(dark.at(p[0], p[1]), lit.at(p[0], p[1]))) << p[0] << "," << p[1];
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(FixedFunctionPasses, DebugBlendReplacesReachedSurfacesInsideTheScissorOnly)
{
    overopenfloor();
    const picture plain = shot();
    addlight();
    runscript("dbgffdl 1; ffdlscissor 0");
    const picture unscissored = shot();
    // every reached array's faces take the light's colour times its
    // falloff: black outside the sphere
    const uint8_t black[3] = {0, 0, 0};
    EXPECT_TRUE(same(unscissored.at(5, 5), black));
    runscript("ffdlscissor 1");
    const picture scissored = shot();
    EXPECT_TRUE(same(scissored.at(5, 5), plain.at(5, 5))) << "the corner lies outside the light's rectangle";
    int centre[3];
    scissored.mean(155, 115, 10, 10, centre);
    EXPECT_GT(centre[1], 100) << "inside the sphere the light still shows";
    runscript("dbgffdl 0");
}

TEST_F(FixedFunctionPasses, NoLightPassWithoutLightsOrUnits)
{
    overopenfloor();
    const picture dark = shot();
    addlight();
    runscript("ffdynlights 0");
    EXPECT_EQ(shot().rgb, dark.rgb) << "ffdynlights 0";
    EXPECT_EQ(gatherdynlights(), 0);
    runscript("ffdynlights 5");
    // two units cannot hold the light's three
    const int32_t units = maxtmus;
    maxtmus = 2;
    const picture twounits = shot();
    cleardynlights();
    const picture twounitsdark = shot();
    maxtmus = units;
    EXPECT_EQ(twounits.rgb, twounitsdark.rgb) << "two texture units";
    EXPECT_EQ(falloffxytexture, 0u);
}

TEST_F(FixedFunctionPasses, SkippedGlowIsDrawnByTheGlowPassOnlyWithGlowpass)
{
    // a coloured glow cannot be combined without combine3 or combine4, so
    // the lightmap pass leaves it to the separate pass
    glcaps.hastexenvcombine3 = false;
    glcaps.hastexenvcombine4 = false;
    vslot *glowing = vslotlist[scene.glowwall];
    for(int k = 0; k < 3; k++)
        glowing->glowcolor[k] = 0.8f;
    int withpass[3], without[3];
    runscript("glowpass 1");
    shot().mean(132, 102, 24, 16, withpass);
    EXPECT_NE(glowing->skipped & SKIP_GLOW, 0u) << "the glow was not left to the separate pass";
    runscript("glowpass 0");
    shot().mean(132, 102, 24, 16, without);
    EXPECT_GT(withpass[2], without[2] + 40) << "the blue glow of the wall";
    EXPECT_NEAR(withpass[0], without[0], 8);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A slot whose reflection is coloured unevenly cannot reflect in the
// lightmap pass; the separate pass blends the cube map over the floor with
// the scale as the blend colour, and without `glowpass` it is missing.
TEST_F(FixedFunctionPasses, SkippedReflectionIsDrawnOverTheFloorByTheEnvironmentPass)
{
    ASSERT_TRUE(glcaps.hascubemap);
    runscript("shader 2 \"testenvworld\" [!!ARBvp1.0\nEND] [!!ARBfp1.0\nEND]");
    ASSERT_NE(lookupshader("testenvworld"), nullptr);
    // a blue cube map stands for the environment
    GLuint cubemap = 0;
    glGenTextures(1, &cubemap);
    glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, cubemap);
    std::vector<uint8_t> blue(4 * 4 * 3);
    for(size_t i = 0; i < blue.size(); i += 3)
    {
        blue[i] = blue[i + 1] = 0;
        blue[i + 2] = 255;
    }
    for(int face = 0; face < 6; face++)
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + face, 0, GL_RGB, 4, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, blue.data());
    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, 0);
    textureentry envtexture;
    envtexture.type = 1;
    envtexture.id = cubemap;
    const uint8_t grey[3] = {160, 160, 160};
    const int mirror = addtestslot("testenvworld", {{0, solidtexture("test/mirror", 16, 16, 3, grey)}, {7, &envtexture}});
    vslot *vs = vslotlist[mirror];
    vs->slot->ffenv = true;
    vs->envscale[0] = 0.3f;
    vs->envscale[1] = 0.5f;
    vs->envscale[2] = 0.3f;
    // the floor under the camera takes the slot
    for(int dx = 0; dx < 2; dx++)
        for(int dy = 0; dy < 2; dy++)
        {
            cube *c = cellat(368 + 32 * dx, 368 + 32 * dy, 224, 32);
            for(int o = 0; o < 6; o++)
                c->texture[o] = uint16_t(mirror);
        }
    rebuildgeometry(true);
    overopenfloor();
    int with[3], without[3];
    // unfogged, so that the blend alone decides the colours
    runscript("glowpass 1; envpass 1; fog 100000");
    shot();
    shot().mean(140, 100, 40, 40, with);
    EXPECT_NE(vs->skipped & SKIP_ENVMAP, 0u) << "the reflection was not left to the separate pass";
    runscript("glowpass 0");
    shot().mean(140, 100, 40, 40, without);
    ASSERT_GT(without[1], 60) << "the floor there is not lit";
    // blended by the constant colour (0.3, 0.5, 0.3): green halves, blue gains
    EXPECT_NEAR(with[1], without[1] * 0.5f, 6);
    EXPECT_NEAR(with[0], without[0] * 0.7f, 6);
    EXPECT_NEAR(with[2], without[2] * 0.7f + 0.3f * 255, 8);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_CUBE_MAP_ARB));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glDeleteTextures(1, &cubemap);
}

} // namespace
