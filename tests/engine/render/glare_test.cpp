// Glare: the target's size and release, the blur switch, the strength handed to the shader, and a frame with glare against one without.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <string>
#include <vector>

#include "engine/core/glcaps.h"
#include "engine/core/screen.h"
#include "engine/frame/renderframe.h"
#include "engine/lighting/lighting.h"
#include "engine/physics/physics.h"
#include "engine/render/glare.h"
#include "engine/render/render.h"
#include "engine/render/worldpasses.h"
#include "engine/shader/shader.h"
#include "engine/texture/texture.h"
#include "engine/water/sky.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"
#include "tests/support/shadercontext.h"
#include "tests/support/worldscene.h"

namespace
{

// The crops handed to compare below (320x30+0+210 and 320x40+0+0) are written for this shot size,
// so a change here has to change them too.
const int SHOTW = 320, SHOTH = 240;

TEST(glaresize, withoutframebufferobjectsthetargethalvesuntilitfits)
{
    screensurface = nullptr;
    scr_w = 800;
    scr_h = 600;
    glcaps.hasfbo = false;
    runscripttext("glaresize 10");
    // glaresize 10 asks for 1 << 10 = 1024, larger than both 800 and 600; one halving gives 512,
    // which fits both sides.
    int w = 1 << glaresize, h = w, vw = 0, vh = 0;
    fitoffscreensize(glarebuffer, w, h, vw, vh);
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 512);
    EXPECT_EQ(vw, 512);
    EXPECT_EQ(vh, 512);
    // The flag is global, so it goes back to true for tests that run later in the same process.
    glcaps.hasfbo = true;
}

class glarescene : public testing::Test
{
protected:
    shadercontext context;
    worldscene scene;

    // Virtual so that glaresceneassembly can run the same set-up on path 3.
    virtual int path() const { return 2; }
    void SetUp() override
    {
        // The context has to be open before textures, shaders and geometry are loaded. A failure
        // here ends SetUp, and gtest then leaves out the test body but still runs TearDown.
        if(!context.open(path(), SHOTW, SHOTH))
            FAIL() << context.failure;
        texturesready = true;
        workingdirectory here(PROJECT_SOURCE_DIR);
        ASSERT_TRUE(loadfallbacktexture());
        readshaderdefs();
        runscript("fog 3000");
        buildworldscene(scene);
        rebuildgeometry(true);
        // the first frame sets up the view; later ones draw the targets
        composeframe(SHOTW, SHOTH);
    }
    void TearDown() override { runscripttext("glare 0"); }
};

TEST_F(glarescene, sizeblurandreleasefollowthesettings)
{
    runscripttext("glare 1; glaresize 6; blurglare 4");
    makeglare();
    EXPECT_EQ(glarebuffer.texwidth, 64);
    EXPECT_EQ(glarebuffer.texheight, 64);
    EXPECT_EQ(glarebuffer.viewwidth, 64);
    EXPECT_EQ(glarebuffer.blurradius, 4);
    EXPECT_NE(glarebuffer.blurtexture, 0u);
    EXPECT_EQ(glarebuffer.colourformat, GLenum(GL_RGB));
    // a size change releases the target, the next frame makes it again
    runscripttext("glaresize 7");
    // Nothing calls freeglare here, so the release has to come from setting glaresize itself; the
    // next makeglare then builds 1 << 7 = 128.
    EXPECT_EQ(glarebuffer.rendertexture, 0u);
    EXPECT_EQ(glarebuffer.texwidth, 0);
    makeglare();
    EXPECT_EQ(glarebuffer.texwidth, 128);
    // no blur: the kernel and the second texture stay unused
    freeglare();
    runscripttext("blurglare 0");
    makeglare();
    EXPECT_EQ(glarebuffer.blurradius, 0);
    EXPECT_EQ(glarebuffer.blurtexture, 0u);
    // off on the fixed-function path, and with glare off
    runscripttext("glare 0");
    // Freed first, so that a nonzero rendertexture afterwards could come only from the makeglare
    // call below.
    freeglare();
    makeglare();
    EXPECT_EQ(glarebuffer.rendertexture, 0u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(glarescene, thestrengthreachestheshader)
{
    runscripttext("glare 1; glaresize 6; glarescale 2.5");
    makeglare();
    ASSERT_NE(findshader("glare"), nullptr);
    blendglare();
    // The first pixel slot still holds what blendglare set: the strength in the three colour
    // components and 0 in the fourth.
    const shaderparamslot &p = pixelparamslots[0];
    EXPECT_STREQ(p.name, "glarescale");
    EXPECT_FLOAT_EQ(p.val[0], 2.5f);
    EXPECT_FLOAT_EQ(p.val[1], 2.5f);
    EXPECT_FLOAT_EQ(p.val[2], 2.5f);
    EXPECT_FLOAT_EQ(p.val[3], 0);
    // Starts as true so that a query that writes nothing cannot pass the check.
    GLboolean blending = GL_TRUE;
    glGetBooleanv(GL_BLEND, &blending);
    EXPECT_FALSE(blending);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(glarescene, glarebrightensonlyaroundtheglowingwall)
{
    REQUIRE_TOOL("compare");
    scratchdir dir;
    const std::string off = dir.file("off.ppm"), on = dir.file("on.ppm");
    runscripttext("glare 0");
    composeframe(SHOTW, SHOTH);
    glFinish();
    ASSERT_TRUE(writescreenppm(off, SHOTW, SHOTH));
    runscripttext("glare 1; glaresize 8; blurglare 4; glarescale 2");
    // Two frames, so that the shot does not depend on anything the first frame after the settings
    // change still had to set up.
    composeframe(SHOTW, SHOTH);
    composeframe(SHOTW, SHOTH);
    glFinish();
    ASSERT_TRUE(writescreenppm(on, SHOTW, SHOTH));
    auto differing = [&](const std::string &crop) {
        std::string out;
        // The AE metric is the count of differing pixels, which compare prints to stderr, hence
        // the 2>&1. It exits with 1 when the images differ, hence the "|| true". The crop is part
        // of the quoted file name, and null: drops the difference image.
        runcommand("compare -metric AE -fuzz 1% " + shellquote(off + crop) + " " + shellquote(on + crop) + " null: 2>&1 || true", out);
        return atoi(out.c_str());
    };
    const int whole = differing("");
    EXPECT_GT(whole, 50) << "glare changed nothing";
    // the bottom rows show only floor, far from the glow
    EXPECT_EQ(differing("[320x30+0+210]"), 0);
    EXPECT_LT(whole, SHOTW * SHOTH / 3) << "glare spread over the whole frame";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The sky glares only where it is brighter than three quarters: a sky box
// of the usual greyish blue adds nothing, a white one fills the glare.
void expectonlybrightskyglares()
{
    REQUIRE_TOOL("compare");
    scratchdir dir;
    auto skybox = [](const char *name, uint8_t r, uint8_t g, uint8_t b) {
        const uint8_t rgb[3] = {r, g, b};
        textureentry *t = solidtexture(name, 8, 8, 3, rgb);
        for(int i = 0; i < SKYSIDES; i++)
            skysides[i] = t;
    };
    // the mean of the glare texture's top quarter, which sees only sky
    auto skyglare = []() {
        const int w = glarebuffer.texwidth, h = glarebuffer.texheight;
        std::vector<uint8_t> px(size_t(w) * size_t(h) * 3);
        glBindTexture(GL_TEXTURE_2D, glarebuffer.rendertexture);
        // Rows come without padding, to match the buffer of w * h * 3 bytes and the index used in
        // the sum.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
        double sum = 0;
        // GL stores the bottom row first, so the top quarter is the last rows: 192 to 255 for a
        // 256 high texture.
        for(int y = h - h / 4; y < h; y++)
            for(int x = 0; x < w * 3; x++)
                sum += px[size_t(y) * size_t(w) * 3 + size_t(x)];
        return sum / (double(w) * 3 * (h / 4));
    };
    runscripttext("skyboxglare 1; skyboxcolour 0xFFFFFF; glaresize 8; blurglare 4; glarescale 1");
    // These are 128, 153 and 179 of 255, about 0.50, 0.60 and 0.70, so each channel stays below
    // three quarters.
    skybox("test/skymid", 0x80, 0x99, 0xB3);
    const std::string off = dir.file("off.ppm"), on = dir.file("on.ppm");
    runscripttext("glare 0");
    composeframe(SHOTW, SHOTH);
    glFinish();
    ASSERT_TRUE(writescreenppm(off, SHOTW, SHOTH));
    runscripttext("glare 1");
    composeframe(SHOTW, SHOTH);
    composeframe(SHOTW, SHOTH);
    glFinish();
    ASSERT_TRUE(writescreenppm(on, SHOTW, SHOTH));
    EXPECT_LT(skyglare(), 1.0) << "the dim sky glares";
    std::string out;
    // the top rows show only sky
    runcommand("compare -metric AE -fuzz 1% " + shellquote(off + "[320x40+0+0]") + " " + shellquote(on + "[320x40+0+0]") + " null: 2>&1 || true", out);
    EXPECT_EQ(atoi(out.c_str()), 0) << "the dim sky bloomed on screen";

    // The sky sides are all that changes; glare is still on with the same size, blur and strength
    // as for the dim sky.
    skybox("test/skywhite", 0xFF, 0xFF, 0xFF);
    composeframe(SHOTW, SHOTH);
    composeframe(SHOTW, SHOTH);
    EXPECT_GT(skyglare(), 200.0) << "the white sky does not glare";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(glarescene, onlyabrightskyglares)
{
    expectonlybrightskyglares();
}

// Runs the sky check a second time with the context opened on path 3 instead of 2.
struct glaresceneassembly : glarescene
{
    int path() const override { return 3; }
};

TEST_F(glaresceneassembly, onlyabrightskyglares)
{
    expectonlybrightskyglares();
}

} // namespace
