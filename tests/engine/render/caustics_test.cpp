// Tests of the caustics: the frame pair and blend of game time, the units' planes and parameters, lazy loading, and the moving pattern under water on the fixed-function, assembly and GLSL paths.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <cmath>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/glfuncs.h"
#include "engine/frame/renderframe.h"
#include "engine/render/batches.h"
#include "engine/render/caustics.h"
#include "engine/render/worldpasses.h"
#include "engine/script/runscript.h"
#include "engine/shader/shader.h"
#include "tests/support/outsidetool.h"
#include "tests/support/shadercontext.h"
#include "tests/support/worldscene.h"

namespace
{

const int SHOTW = 160, SHOTH = 120;

TEST(CausticFrames, FramePairAndBlendFollowGameTime)
{
    struct timecase
    {
        int32_t millis, period;
        int frame, next;
        float blend;
    };
    const timecase cases[] = {
        {1000, 75, 13, 14, 25.0f / 75.0f},
        {2400, 75, 0, 1, 0},
        {75 * 31 + 74, 75, 31, 0, 74.0f / 75.0f}, // the last frame runs into the first
        {5, 1, 5, 6, 0},
    };
    for(const timecase &c : cases)
    {
        int frame = -1, next = -1;
        float blend = -1;
        causticframeat(c.millis, c.period, frame, next, blend);
        EXPECT_EQ(frame, c.frame) << c.millis;
        EXPECT_EQ(next, c.next) << c.millis;
        EXPECT_NEAR(blend, c.blend, 1e-6f) << c.millis;
    }
}

// A context on the path with the shader definitions and the fallback
// texture, run from the source tree so the frames are found.
class CausticsOnPath : public testing::Test
{
protected:
    void opengl(int path)
    {
        ASSERT_TRUE(context.open(path, SHOTW, SHOTH)) << context.failure;
        texturesready = true;
        here = new workingdirectory(PROJECT_SOURCE_DIR);
        ASSERT_TRUE(loadfallbacktexture());
        readshaderdefs();
    }
    void TearDown() override { delete here; }

    static GLuint boundon(int unit)
    {
        selecttexunit(unit);
        GLint id = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &id);
        return GLuint(id);
    }

    shadercontext context;
    workingdirectory *here = nullptr;
};

TEST_F(CausticsOnPath, FixedFunctionUnitsCarryTheFramePairAndPlanes)
{
    opengl(0);
    if(HasFatalFailure())
        return;
    runscript("causticscale 100; causticmillis 75; caustics 1");
    gamemillis = 1000;
    bindcausticunits(0, 1, nullptr);
    for(int i = 0; i < NUMCAUSTICS; i++)
    {
        ASSERT_NE(causticframes[i], nullptr) << i;
        EXPECT_NE(causticframes[i], fallbacktexture) << "frame " << i << " did not load";
    }
    EXPECT_EQ(boundon(0), causticframes[13]->id);
    EXPECT_EQ(boundon(1), causticframes[14]->id);
    for(int unit = 0; unit < 2; unit++)
    {
        selecttexunit(unit);
        GLfloat s[4] = {}, t[4] = {};
        glGetTexGenfv(GL_S, GL_OBJECT_PLANE, s);
        glGetTexGenfv(GL_T, GL_OBJECT_PLANE, t);
        const float wants[4] = {0.011f, 0, 0.0066f, 0}, wantt[4] = {0, 0.011f, 0.0066f, 0};
        for(int k = 0; k < 4; k++)
        {
            EXPECT_NEAR(s[k], wants[k], 1e-6f) << "unit " << unit << " S " << k;
            EXPECT_NEAR(t[k], wantt[k], 1e-6f) << "unit " << unit << " T " << k;
        }
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_GEN_S));
    }
    GLfloat colour[4] = {};
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_NEAR(colour[3], 1.0f / 3.0f, 0.01f) << "the colour's alpha blends the two frames";

    // with a colour array the blend goes into its alpha and nothing is sent
    float record[4] = {1, 1, 1, 1};
    gamemillis = 2400;
    bindcausticunits(0, 1, record);
    EXPECT_EQ(record[3], 0);
    EXPECT_EQ(boundon(0), causticframes[0]->id);
    EXPECT_EQ(boundon(1), causticframes[1]->id);
    selecttexunit(0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(CausticsOnPath, ShaderPathSetsTheFrameOffsetOfTheDepthShare)
{
    opengl(2);
    if(HasFatalFailure())
        return;
    ASSERT_NE(findshader("caustic"), nullptr) << "the caustic shader did not compile";
    runscript("causticscale 100; causticmillis 75; caustics 1");
    gamemillis = 1000;
    bindcausticunits(0, 0.5f, nullptr);
    const float b = 1.0f / 3.0f;
    const float want[4] = {(1 - b) * 0.5f, b * 0.5f, 0.5f, 0};
    for(int k = 0; k < 4; k++)
        EXPECT_NEAR(pixelparamslots[0].val[k], want[k], 1e-5f) << "frameoffset " << k;
    const float wants[4] = {0.011f, 0, 0.0066f, 0};
    for(int k = 0; k < 4; k++)
        EXPECT_NEAR(vertexparamslots[0].val[k], wants[k], 1e-6f) << "texgenS " << k;
    EXPECT_EQ(boundon(0), causticframes[13]->id);
    EXPECT_EQ(boundon(1), causticframes[14]->id);
    selecttexunit(0);
}

TEST_F(CausticsOnPath, FramesLoadOnlyWhileCausticsAreOnAndNeeded)
{
    opengl(0);
    if(HasFatalFailure())
        return;
    runscript("caustics 0");
    preparecaustics(true);
    EXPECT_TRUE(causticsneeded);
    EXPECT_EQ(causticframes[0], nullptr) << "caustics are off";
    // the hook loads them once switched on for a map with water
    runscript("caustics 1");
    EXPECT_NE(causticframes[0], nullptr);
    // the reset forgets them; the next set-up fetches them again
    releaseworldgl();
    EXPECT_EQ(causticframes[0], nullptr);
    bindcausticunits(0, 1, nullptr);
    EXPECT_NE(causticframes[31], nullptr);
    selecttexunit(0);
}

TEST_F(CausticsOnPath, MissingFramesLoadAsTheFallback)
{
    opengl(0);
    if(HasFatalFailure())
        return;
    scratchdir empty;
    workingdirectory away(empty.path.string());
    runscript("caustics 1");
    preparecaustics(true);
    for(int i = 0; i < NUMCAUSTICS; i++)
        EXPECT_EQ(causticframes[i], fallbacktexture) << i;
    // still a complete set-up: every unit has a texture
    gamemillis = 777;
    bindcausticunits(0, 1, nullptr);
    EXPECT_EQ(boundon(0), fallbacktexture->id);
    selecttexunit(0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// ---- the moving pattern under water ---------------------------------------------------------

class CausticsUnderWater : public CausticsOnPath
{
protected:
    void scene(int path)
    {
        opengl(path);
        if(HasFatalFailure())
            return;
        runscript("fog 300; fogcolour 0x8099B3");
        buildworldscene(world);
        rebuildgeometry(true);
        // inside the pool, looking straight down at its floor
        world.camera.origin[0] = 328;
        world.camera.origin[1] = 104;
        world.camera.origin[2] = 252;
        world.camera.yaw = 0;
        world.camera.pitch = -90;
    }
    // The middle of the picture at that game time.
    std::vector<uint8_t> floorat(int32_t millis)
    {
        gamemillis = millis;
        composeframe(SHOTW, SHOTH);
        glFinish();
        std::vector<uint8_t> pixels(40 * 30 * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(SHOTW / 2 - 20, SHOTH / 2 - 15, 40, 30, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    static int differing(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
    {
        int n = 0;
        for(size_t i = 0; i < a.size(); i += 3)
            n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
        return n;
    }
    void expectmoving(int path)
    {
        scene(path);
        if(HasFatalFailure())
            return;
        runscript("caustics 1; causticscale 50; causticmillis 75");
        const std::vector<uint8_t> first = floorat(1000), later = floorat(1040);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_GT(differing(first, later), 100) << "the pattern did not move on path " << path;
        runscript("caustics 0");
        const std::vector<uint8_t> plain = floorat(1000), plainlater = floorat(1040);
        EXPECT_EQ(differing(plain, plainlater), 0) << "without caustics the floor stays still on path " << path;
        EXPECT_GT(differing(first, plain), 100) << "the caustics showed nothing on path " << path;
        // a scale or period of 0 from a map runs no pass at all
        runscript("caustics 1; causticmillis 0");
        EXPECT_EQ(differing(floorat(1000), plain), 0);
        runscript("causticmillis 75; causticscale 0");
        EXPECT_EQ(differing(floorat(1040), plain), 0);
    }

    worldscene world;
};

TEST_F(CausticsUnderWater, PatternMovesOnTheFixedFunctionPath)
{
    expectmoving(0);
}

TEST_F(CausticsUnderWater, PatternMovesOnTheGlslPath)
{
    expectmoving(2);
}

// the planes and frame weights reach the assembly programs through the environment slots
TEST_F(CausticsUnderWater, PatternMovesOnTheAssemblyPath)
{
    expectmoving(1);
}

} // namespace
