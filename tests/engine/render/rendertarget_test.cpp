// Off-screen render targets: sizing against screen and hardware, format probing, re-creation, the content's bounds, the copy without framebuffer objects and the blur.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <string>
#include <vector>

#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/core/screen.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/render/rendertarget.h"
#include "engine/script/console.h"
#include "engine/shader/shader.h"
#include "engine/texture/glupload.h"
#include "engine/texture/texture.h"
#include "tests/support/consolecapture.h"
#include "tests/support/outsidetool.h"
#include "tests/support/shadercontext.h"

namespace
{

// A target whose choices the test sets; its content is a clear to one
// colour, or a bright block in the middle of the view.
struct probetarget : offscreentarget
{
    // In order of preference and ended by 0, as `colourformatlist` hands out the bare pointer. A
    // test may replace the list between updates, but the old pointer is then stale.
    std::vector<GLenum> formats = {GL_RGB, GL_RGB8, 0};
    // `content` stands for having something to draw, `block` picks the bright square over the
    // plain colour, and the other flags are passed straight on through the overrides below.
    bool content = true, fit = false, rectangle = false, linear = true, swapping = false, block = false;
    float colour[3] = {1, 0, 0};
    int draws = 0;

    const GLenum *colourformatlist() const override { return formats.data(); }
    bool hascontent() override { return content; }
    bool screenfit() const override { return fit; }
    bool userectangle() const override { return rectangle; }
    bool linearfilter() const override { return linear; }
    bool swaptextures() const override { return swapping; }
    // Counts its calls in `draws`, which is how the tests tell an update that drew from one that
    // merely created or kept the texture.
    bool rendercontent() override
    {
        draws++;
        glClearColor(block ? 0 : colour[0], block ? 0 : colour[1], block ? 0 : colour[2], 1);
        glClear(GL_COLOR_BUFFER_BIT);
        if(block)
        {
            // glClear obeys the scissor, so the second clear touches a square of 4 by 4 texels
            // alone. In a view of 64 it starts at 64 / 2 - 2 = 30 and covers columns and rows 30
            // to 33.
            glScissor(viewwidth / 2 - 2, viewheight / 2 - 2, 4, 4);
            glEnable(GL_SCISSOR_TEST);
            glClearColor(1, 1, 1, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            glDisable(GL_SCISSOR_TEST);
        }
        return true;
    }
};

// The texels of the target's texture, RGBA.
std::vector<uint8_t> texels(const offscreentarget &t)
{
    // glGetTexImage writes the whole of level 0, so the buffer is sized from the texture and not
    // from the view, which may be smaller. The texture stays bound afterwards.
    std::vector<uint8_t> out(size_t(t.texwidth) * size_t(t.texheight) * 4);
    glBindTexture(t.texturetarget, t.rendertexture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(t.texturetarget, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
}

// No context is opened here: the fitting is tested through the globals set below, with a screen of
// 800 by 600.
TEST(rendertargetsize, requestsfittohardwareandscreen)
{
    screensurface = nullptr;
    scr_w = 800;
    scr_h = 600;
    struct sizecase
    {
        bool fbo, fit, rectangle;
        int hw, w, h, texw, texh, vieww, viewh;
    };
    // The first two cases differ in `fbo` alone: without it 1024 drops to 512 to stay inside the
    // screen, with it 1024 stays. With `fit` a 1024 wide texture holds an 800 wide view, so
    // texture and view sizes differ. A rectangle takes 800 by 600 exactly, no power of two needed.
    // The last two cases show the hardware limit of 256 or 512 winning over the request.
    const sizecase cases[] = {
        {false, false, false, 4096, 1024, 1024, 512, 512, 512, 512},
        {true, false, false, 4096, 1024, 1024, 1024, 1024, 1024, 1024},
        {true, true, false, 4096, 1024, 1024, 1024, 512, 800, 512},
        {false, true, false, 4096, 1024, 1024, 1024, 512, 800, 512},
        {true, false, true, 4096, 1024, 1024, 800, 600, 800, 600},
        {false, false, false, 4096, 1 << 10, 1 << 10, 512, 512, 512, 512},
        {true, false, false, 256, 1024, 1024, 256, 256, 256, 256},
        {true, false, true, 512, 1024, 1024, 512, 512, 512, 512},
    };
    // The limit is a global which the loop overwrites for each case, so it is kept here and put
    // back after the loop.
    const int savedhw = hwtexsize;
    for(const sizecase &c : cases)
    {
        glcaps.hasfbo = c.fbo;
        hwtexsize = c.hw;
        probetarget t;
        t.fit = c.fit;
        t.rectangle = c.rectangle;
        int w = c.w, h = c.h, vw = 0, vh = 0;
        // The requested size goes in through `w` and `h` and is replaced there by the texture
        // size; `vw` and `vh` receive the view size.
        fitoffscreensize(t, w, h, vw, vh);
        const std::string what = std::to_string(c.fbo) + std::to_string(c.fit) + std::to_string(c.rectangle) + " " + std::to_string(c.hw);
        EXPECT_EQ(w, c.texw) << what;
        EXPECT_EQ(h, c.texh) << what;
        EXPECT_EQ(vw, c.vieww) << what;
        EXPECT_EQ(vh, c.viewh) << what;
    }
    hwtexsize = savedhw;
}

class rendertargets : public testing::Test
{
protected:
    shadercontext context;

    // A fatal failure in here makes GoogleTest skip the test body, so the tests below can rely on
    // a context with framebuffer objects and loaded shader definitions.
    void SetUp() override
    {
        if(!context.open(2, 320, 240))
            FAIL() << context.failure;
        ASSERT_TRUE(glcaps.hasfbo) << "the driver offers no framebuffer objects";
        texturesready = true;
        workingdirectory here(PROJECT_SOURCE_DIR);
        ASSERT_TRUE(loadfallbacktexture());
        readshaderdefs();
        // One test switches `rtsharefb` while it runs, so these settings start from 1 for every
        // test of the fixture.
        rtscissor = blurtile = rtsharefb = 1;
    }
};

TEST_F(rendertargets, formatsareprobedbycompletenessandforgottenbyrelease)
{
    probetarget t;
    // a depth format is no colour attachment: the next entry is taken
    t.formats = {GL_DEPTH_COMPONENT24, GL_RGBA8, 0};
    // The fourth argument is the blur radius, which comes back in `blurradius`; 0 asks for no
    // blur.
    updateoffscreen(t, 64, 64, 0, 0);
    EXPECT_EQ(t.colourformat, GLenum(GL_RGBA8));
    EXPECT_NE(t.depthformat, 0u);
    EXPECT_NE(t.rendertexture, 0u);
    EXPECT_NE(t.renderframebuffer, 0u);
    EXPECT_EQ(t.texwidth, 64);
    EXPECT_EQ(t.draws, 1);
    EXPECT_TRUE(t.rendered);
    // The default colour is red, so the first texel must read 255, 0. This shows that the content
    // reached the texture and not the window.
    const std::vector<uint8_t> px = texels(t);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 0);
    // a resize keeps the formats found
    updateoffscreen(t, 32, 32, 0, 0);
    EXPECT_EQ(t.texwidth, 32);
    EXPECT_EQ(t.colourformat, GLenum(GL_RGBA8));
    // Freeing forgets the formats along with the names and the size, so the next update probes the
    // list afresh. The resize above must not do so.
    freeresources(t);
    EXPECT_EQ(t.rendertexture, 0u);
    EXPECT_EQ(t.renderframebuffer, 0u);
    EXPECT_EQ(t.renderdepthbuffer, 0u);
    EXPECT_EQ(t.texwidth, 0);
    EXPECT_EQ(t.colourformat, 0u);
    EXPECT_EQ(t.depthformat, 0u);
    // Starts at -1, so a query that writes nothing cannot pass for the window's framebuffer, which
    // is 0.
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(rendertargets, noformatcompletewarnsonceanddrawsnothinguntilremade)
{
    probetarget t;
    // Both entries are depth formats, so probing runs into the closing 0 without finding a colour
    // attachment.
    t.formats = {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT16, 0};
    // Earlier messages may already be counted, so the difference is compared. Two failing updates
    // must add one line between them, as `incomplete` stays set after the first.
    const int before = consolelines.count;
    updateoffscreen(t, 64, 64, 2, 1);
    updateoffscreen(t, 64, 64, 2, 1);
    EXPECT_EQ(t.draws, 0);
    EXPECT_TRUE(t.incomplete);
    EXPECT_EQ(t.colourformat, 0u);
    EXPECT_EQ(consolelines.count - before, 1);
    EXPECT_NE(lastconsoleline().find("no complete framebuffer"), std::string::npos) << lastconsoleline();
    // made again with a usable list it draws
    freeresources(t);
    t.formats = {GL_RGB, 0};
    updateoffscreen(t, 64, 64, 0, 0);
    EXPECT_FALSE(t.incomplete);
    EXPECT_EQ(t.draws, 1);
}

TEST_F(rendertargets, anupdatewithoutcontentresetsboundsandcreatesbutdrawsnothing)
{
    probetarget t;
    t.content = false;
    // Leftovers of an earlier frame, planted so that the reset below can be seen.
    t.scissorminx = t.scissorminy = -0.5f;
    t.scissormaxx = t.scissormaxy = 0.5f;
    t.tilemask[3] = 0xFF;
    // Odd numbers that no target of 64 by 64 would set itself, so a viewport left behind by the
    // update shows up in the checks at the end.
    glViewport(1, 2, 30, 40);
    updateoffscreen(t, 64, 64, 2, 1);
    // Empty bounds are inside out, minimum 1 and maximum -1. Taking the minimum and maximum with
    // the first box then gives exactly that box.
    EXPECT_EQ(t.scissorminx, 1);
    EXPECT_EQ(t.scissorminy, 1);
    EXPECT_EQ(t.scissormaxx, -1);
    EXPECT_EQ(t.scissormaxy, -1);
    for(uint32_t row : t.tilemask)
        EXPECT_EQ(row, 0u);
    EXPECT_NE(t.rendertexture, 0u);
    EXPECT_EQ(t.draws, 0);
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 1);
    EXPECT_EQ(viewport[3], 40);
    freeresources(t);
}

TEST_F(rendertargets, blurspreadsthecontentunlessfilteringisnearest)
{
    probetarget t;
    t.block = true;
    updateoffscreen(t, 64, 64, 0, 0);
    // Byte offsets of texels (32, 32) and (36, 32) at 4 bytes each. The block ends at column 33,
    // so column 36 is dark at first and lies just 3 columns away, within reach of the radius used
    // below.
    const int centre = (32 * 64 + 32) * 4, beside = (32 * 64 + 36) * 4;
    std::vector<uint8_t> px = texels(t);
    EXPECT_EQ(px[centre], 255);
    EXPECT_EQ(px[beside], 0);
    updateoffscreen(t, 64, 64, 3, 1);
    EXPECT_EQ(t.blurradius, 3);
    EXPECT_NE(t.blurtexture, 0u);
    px = texels(t);
    EXPECT_GT(px[beside], 0) << "the blur did not reach beside the block";
    // Three texels either way from column 32 span columns 29 to 35, and 29, 34 and 35 are dark, so
    // the middle must lose some brightness.
    EXPECT_LT(px[centre], 255);
    // nearest filtering forbids the blur and drops its texture
    t.linear = false;
    updateoffscreen(t, 64, 64, 3, 1);
    EXPECT_EQ(t.blurtexture, 0u);
    EXPECT_EQ(t.blurradius, 0);
    px = texels(t);
    EXPECT_EQ(px[beside], 0);
    freeresources(t);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The update itself has to notice that `rtsharefb` changed: the test never frees the target
// between the switches.
TEST_F(rendertargets, sharingframebufferschangesrecreateswappingtargets)
{
    probetarget t;
    t.swapping = true;
    updateoffscreen(t, 64, 64, 2, 1);
    ASSERT_NE(t.blurtexture, 0u);
    // With sharing on, a target that swaps its textures blurs through the render framebuffer and
    // has none of its own for the blur.
    EXPECT_EQ(t.blurframebuffer, 0u);
    const GLuint shared = t.renderframebuffer;
    rtsharefb = 0;
    updateoffscreen(t, 64, 64, 2, 1);
    EXPECT_NE(t.blurframebuffer, 0u);
    EXPECT_NE(t.blurdepthbuffer, 0u);
    rtsharefb = 1;
    updateoffscreen(t, 64, 64, 2, 1);
    EXPECT_EQ(t.blurframebuffer, 0u);
    EXPECT_NE(t.renderframebuffer, 0u);
    (void)shared;
    // without blur a swapping target is left alone
    const GLuint texture = t.rendertexture;
    updateoffscreen(t, 64, 64, 0, 0);
    EXPECT_EQ(t.rendertexture, texture);
    freeresources(t);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(rendertargets, withoutframebufferobjectsthebackbuffercornerisdrawnandcopied)
{
    // The driver still has framebuffer objects; clearing the flag is enough to send the update
    // down the copying path.
    glcaps.hasfbo = false;
    probetarget t;
    // Green instead of the default red, so the expected texels differ from what the other tests
    // draw.
    t.colour[0] = 0;
    t.colour[1] = 1;
    // 256 fits 320 across but not 240 up, which halves
    updateoffscreen(t, 256, 256, 0, 0);
    EXPECT_EQ(t.texwidth, 256);
    EXPECT_EQ(t.texheight, 128);
    EXPECT_EQ(t.renderframebuffer, 0u);
    EXPECT_EQ(t.renderdepthbuffer, 0u);
    const std::vector<uint8_t> px = texels(t);
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[1], 255);
    // The green byte of the last texel: the buffer holds 256 * 128 * 4 = 131072 bytes, and 131069
    // is one past the start of the final group of four. With the first texel it shows that the
    // copy reaches from corner to corner.
    EXPECT_EQ(px[px.size() - 3], 255);
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 320);
    EXPECT_EQ(viewport[3], 240);
    freeresources(t);
    // The flag is global and `SetUp` asserts it, so it must not stay cleared.
    glcaps.hasfbo = true;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(rendertargets, boundsandtileslimittheblurscissor)
{
    probetarget t;
    updateoffscreen(t, 64, 64, 0, 0);
    // empty bounds: no scissor when the view fills the texture
    int x = 0, y = 0, w = 0, h = 0;
    EXPECT_FALSE(t.renderscissor(x, y, w, h));
    t.scissorminx = -0.5f;
    t.scissorminy = -1;
    t.scissormaxx = 0;
    t.scissormaxy = 0.25f;
    // Set by hand, as this test wants the margin that goes with a radius and no blurred texture.
    t.blurradius = 2;
    ASSERT_TRUE(t.renderscissor(x, y, w, h));
    // Bounds of -1 to 1 map onto 0 to 64: -0.5 gives 16, 0 gives 32 and 0.25 gives 40. The scissor
    // for drawing adds a margin of 4 texels for the radius of 2, so x runs from 12 to 36. At the
    // bottom the margin would start at -4 and is cut off at 0.
    EXPECT_EQ(x, 16 - 4);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(w, 32 + 4 - 12);
    EXPECT_EQ(h, 40 + 4);
    // The blur's own scissor takes the bounds without the margin, so x goes back to 16 and the
    // width to 32 - 16 = 16.
    ASSERT_TRUE(t.blurscissor(x, y, w, h));
    EXPECT_EQ(x, 16);
    EXPECT_EQ(w, 16);
    freeresources(t);
}

} // namespace
