// Tests of the special world passes: the edit outline through walls and over hidden arrays, the blend-brush preview's rectangle, the shadow receivers' GL state and the depth parameters of the soft particles.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <cmath>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/glcaps.h"
#include "engine/frame/renderframe.h"
#include "engine/render/batches.h"
#include "engine/render/projection.h"
#include "engine/render/specialpasses.h"
#include "engine/render/vertexarray.h"
#include "engine/render/visibility.h"
#include "engine/render/worldpasses.h"
#include "engine/script/runscript.h"
#include "engine/shader/shader.h"
#include "tests/support/outsidetool.h"
#include "tests/support/shadercontext.h"
#include "tests/support/worldscene.h"

namespace
{

const int SHOTW = 320, SHOTH = 240;

// A test picks its render path through opengl(), which builds the same small world each time, then
// calls frame() to set the view, the visible list and the depth buffer. The special passes are
// drawn on top of that state and judged by pixels read back, by GL state or by the vertex counter.
class SpecialPasses : public testing::Test
{
protected:
    void opengl(int path)
    {
        ASSERT_TRUE(context.open(path, SHOTW, SHOTH)) << context.failure;
        texturesready = true;
        workingdirectory here(PROJECT_SOURCE_DIR);
        ASSERT_TRUE(loadfallbacktexture());
        readshaderdefs();
        // glare and the shadow map, which the GL set-up may turn on, are
        // their own tests' concern
        runscript("fog 300; fogcolour 0x8099B3; glare 0; shadowmap 0");
        // The scene has to exist before the rebuild, which makes the vertex arrays that the passes
        // walk.
        buildworldscene(scene);
        rebuildgeometry(true);
        gamemillis = 1000;
    }
    // A frame for the view and the visible list, then the opaque world
    // alone again in the world's projection, its depth left in place.
    std::vector<uint8_t> frame()
    {
        composeframe(SHOTW, SHOTH);
        // The fixed-function matrices are loaded by hand because the world is drawn here outside
        // composeframe; the mode is left on GL_MODELVIEW.
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(view.projmatrix);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(view.mvmatrix);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glEnable(GL_TEXTURE_2D);
        drawworldgeometry(0, false);
        // Only the test is switched off. The depth values stay, and outlineonly(false) and the
        // brush preview are later tested against them.
        glDisable(GL_DEPTH_TEST);
        return pixels();
    }
    static std::vector<uint8_t> pixels()
    {
        glFinish();
        std::vector<uint8_t> p(size_t(SHOTW) * SHOTH * 3);
        // Rows must follow each other without padding for the offset (y * SHOTW + x) * 3 to hold.
        // At 320 pixels a row is 960 bytes either way, but 321 would be padded from 963 to 964 by
        // the default alignment of 4.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, SHOTW, SHOTH, GL_RGB, GL_UNSIGNED_BYTE, p.data());
        return p;
    }
    // The outline alone, in magenta, with the depth test as asked.
    std::vector<uint8_t> outlineonly(bool cleardepth)
    {
        glClearColor(0, 0, 0, 1);
        // Keeping the depth lets the world hide lines behind it; clearing it leaves nothing in
        // front, so the count depends on which faces are outlined and not on what covers them.
        glClear(GL_COLOR_BUFFER_BIT | (cleardepth ? GL_DEPTH_BUFFER_BIT : 0));
        glEnable(GL_DEPTH_TEST);
        drawoutline();
        glDisable(GL_DEPTH_TEST);
        return pixels();
    }
    static bool magenta(const uint8_t *p) { return p[0] > 200 && p[1] < 60 && p[2] > 200; }
    // The rectangle is half open: column x1 and row y1 are not counted. Rows run from the bottom,
    // as glReadPixels delivers them.
    static int countmagenta(const std::vector<uint8_t> &p, int x0, int y0, int x1, int y1)
    {
        int n = 0;
        for(int y = y0; y < y1; y++)
            for(int x = x0; x < x1; x++)
                n += magenta(&p[(size_t(y) * SHOTW + size_t(x)) * 3]);
        return n;
    }
    void overopenfloor()
    {
        // Looking straight down from here puts floor point (400, 400) in the middle of the
        // picture, the centre of the brush rectangle that runs from 370 to 430.
        scene.camera.origin[0] = 400;
        scene.camera.origin[1] = 400;
        scene.camera.origin[2] = 330;
        scene.camera.yaw = 0;
        scene.camera.pitch = -90;
    }

    shadercontext context;
    worldscene scene;
};

TEST_F(SpecialPasses, OutlineShowsThroughWallsOnlyWithoutDepthTest)
{
    opengl(0);
    // A failed ASSERT inside opengl() returns from opengl() alone, so the test has to stop itself
    // before it draws without a context or a world.
    if(HasFatalFailure())
        return;
    runscript("outlinecolour 0xFF00FF; dtoutline 1");
    // the wall ahead, rows counted from the bottom
    const int wx0 = 130, wy0 = 95, wx1 = 190, wy1 = 130;
    frame();
    const int tested = countmagenta(outlineonly(false), wx0, wy0, wx1, wy1);
    runscript("dtoutline 0");
    frame();
    // Done by hand instead of through outlineonly, which would switch the depth test off before
    // its state could be checked.
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    drawoutline();
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST)) << "the depth test comes back";
    glDisable(GL_DEPTH_TEST);
    const int through = countmagenta(pixels(), wx0, wy0, wx1, wy1);
    EXPECT_GT(through, tested + 20) << "faces behind the wall";
    // Two values come back, for front and back faces, so a single integer would be overrun. Line
    // mode left on would turn later drawing into wireframe.
    GLint mode[2] = {0, 0};
    glGetIntegerv(GL_POLYGON_MODE, mode);
    EXPECT_EQ(mode[0], GL_FILL);
    EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_LINE));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(SpecialPasses, OutlineOfHiddenArraysKeepsOnlyTheirAlphaFaces)
{
    opengl(0);
    if(HasFatalFailure())
        return;
    runscript("outlinecolour 0xFF00FF; dtoutline 0");
    frame();
    // where the glass cell (192, 128, 256), edge 16, lands on the screen
    int gx0 = SHOTW, gy0 = SHOTH, gx1 = 0, gy1 = 0;
    for(int i = 0; i < 8; i++)
    {
        // The three bits of i choose the corner: 5 is binary 101, which gives (208, 128, 272).
        const float p[4] = {192.0f + (i & 1) * 16, 128.0f + ((i >> 1) & 1) * 16, 256.0f + ((i >> 2) & 1) * 16, 1};
        float c[4] = {0, 0, 0, 0};
        // The matrix is stored by columns, so element k * 4 + r is row r, column k.
        for(int r = 0; r < 4; r++)
            for(int k = 0; k < 4; k++)
                c[r] += view.mvpmatrix[k * 4 + r] * p[k];
        // A corner behind the camera has w at or below zero, and the division by it would put the
        // point at a false place on the screen.
        ASSERT_GT(c[3], 0);
        // Clip coordinates from -1 to 1 become pixels: 0 lands on column 160 and 0.5 on (0.5 + 1)
        // * 0.5 * 320 = 240.
        const int x = int((c[0] / c[3] + 1) * 0.5f * SHOTW), y = int((c[1] / c[3] + 1) * 0.5f * SHOTH);
        gx0 = x < gx0 ? x : gx0;
        gy0 = y < gy0 ? y : gy0;
        gx1 = x > gx1 ? x : gx1;
        gy1 = y > gy1 ? y : gy1;
    }
    ASSERT_LT(gx0, gx1) << "the glass is not in view";
    const int all = countmagenta(outlineonly(true), 0, 0, SHOTW, SHOTH);
    // The state is overwritten after frame(), because outlineonly draws from the visible list as
    // it stands. State 1 keeps the alpha faces; state 2, further down, drops these too.
    for(vertexarray *va = visibleva; va; va = va->next)
        va->occlusionstate = 1;
    const std::vector<uint8_t> hidden = outlineonly(true);
    const int alpha = countmagenta(hidden, 0, 0, SHOTW, SHOTH);
    EXPECT_GT(alpha, 0) << "the alpha faces of hidden arrays";
    EXPECT_LT(alpha * 4, all) << "opaque faces of hidden arrays were outlined";
    // Equal counts mean that no outline pixel lies outside the glass. The box is widened by 3
    // pixels for the width of the lines, the 4 on the far side making up for the excluded end, and
    // cut to the picture.
    EXPECT_EQ(alpha, countmagenta(hidden, gx0 - 3 < 0 ? 0 : gx0 - 3, gy0 - 3 < 0 ? 0 : gy0 - 3, gx1 + 4 > SHOTW ? SHOTW : gx1 + 4,
                                  gy1 + 4 > SHOTH ? SHOTH : gy1 + 4))
        << "outline outside the glass cell";
    for(vertexarray *va = visibleva; va; va = va->next)
        va->occlusionstate = 2;
    EXPECT_EQ(countmagenta(outlineonly(true), 0, 0, SHOTW, SHOTH), 0);
}

// A white brush with a transparent rim, clamped, so nothing shows outside it.
static GLuint brushtexture()
{
    uint8_t texels[16 * 16 * 4];
    for(int y = 0; y < 16; y++)
        for(int x = 0; x < 16; x++)
        {
            // Clamping repeats the outermost texel beyond the rectangle, so a transparent rim
            // keeps the brush from smearing across the rest of the floor.
            const bool rim = x == 0 || y == 0 || x == 15 || y == 15;
            for(int k = 0; k < 4; k++)
                texels[(y * 16 + x) * 4 + k] = rim ? 0 : 255;
        }
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    // The default minifying filter needs mipmaps, and with only level 0 uploaded the texture would
    // be incomplete. GL_NEAREST also keeps rim and inside from mixing.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    return id;
}

// The grabbing function is handed in because pixels() is protected: the test bodies, being derived
// from the fixture, may name it, but a free function may not. The caller must have drawn the floor
// view with frame() first.
static void expectbrushpreview(SpecialPasses &t, std::vector<uint8_t> (*grab)(), int path)
{
    // Only blue is set, so at the centre blue has to rise while green falls where the brush covers
    // the floor.
    runscript("blendbrushcolor 0xC0");
    const GLuint brush = brushtexture();
    const std::vector<uint8_t> before = grab();
    glEnable(GL_DEPTH_TEST);
    drawblendbrushpreview(brush, 370, 370, 60, 60);
    glDisable(GL_DEPTH_TEST);
    const std::vector<uint8_t> after = grab();
    // Both pointers address the middle pixel, row 120 and column 160, at byte (120 * 320 + 160) *
    // 3 = 115680.
    const uint8_t *b = &before[(size_t(SHOTH / 2) * SHOTW + SHOTW / 2) * 3], *a = &after[(size_t(SHOTH / 2) * SHOTW + SHOTW / 2) * 3];
    EXPECT_GT(int(a[2]), int(b[2]) + 30) << "the brush's blue on path " << path;
    EXPECT_LT(int(a[1]), int(b[1])) << "the floor darkened under the brush's alpha on path " << path;
    EXPECT_EQ(0, memcmp(&before[0], &after[0], 3)) << "the corner lies outside the brush on path " << path;
    GLint func = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &func);
    EXPECT_EQ(func, GL_LESS);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glDeleteTextures(1, &brush);
    (void)t;
}

TEST_F(SpecialPasses, BlendBrushPreviewPaintsItsRectangleOnTheFixedFunctionPath)
{
    opengl(0);
    if(HasFatalFailure())
        return;
    // The camera has to move before frame(), which takes the view and its matrices from it.
    overopenfloor();
    frame();
    expectbrushpreview(*this, pixels, 0);
}

TEST_F(SpecialPasses, BlendBrushPreviewPaintsItsRectangleOnTheGlslPath)
{
    opengl(2);
    if(HasFatalFailure())
        return;
    ASSERT_NE(findshader("blendbrush"), nullptr);
    overopenfloor();
    frame();
    expectbrushpreview(*this, pixels, 2);
}

TEST_F(SpecialPasses, BlendBrushSkipsArraysItOnlyTouches)
{
    opengl(0);
    if(HasFatalFailure())
        return;
    frame();
    // an array with something to its right edge's left, to touch from there
    vertexarray *target = nullptr;
    // The array must have something to draw and not be hidden, or it would add no vertices in
    // either case. An origin of at least 16 keeps the brush, which starts 8 to its left, inside
    // the world.
    for(vertexarray *va = visibleva; va && !target; va = va->next)
        if(va->opaquebatches > 0 && va->trianglecount > 0 && va->occlusionstate == 0 && va->origin[0] >= 16)
            target = va;
    ASSERT_NE(target, nullptr);
    const GLuint brush = brushtexture();
    // With width 8 the brush ends exactly on the array's edge; with width 9 it reaches one unit
    // in. In y it runs from 1 to 5 above the origin, so only x decides.
    const float x = float(target->origin[0]) - 8, y = float(target->origin[1]) + 1, h = 4;
    extravertcount = 0;
    drawblendbrushpreview(brush, x, y, 8, h);
    const int32_t touching = extravertcount;
    extravertcount = 0;
    drawblendbrushpreview(brush, x, y, 9, h);
    const int32_t overlapping = extravertcount;
    // At least, not exactly: the extra unit of width may bring in other arrays besides the target.
    EXPECT_GE(overlapping - touching, target->vertexcount) << "the array drawn although the brush only touched its edge";
    // an empty rectangle paints nothing
    extravertcount = 0;
    drawblendbrushpreview(brush, x, y, 0, h);
    EXPECT_EQ(extravertcount, 0);
    glDeleteTextures(1, &brush);
}

TEST_F(SpecialPasses, ShadowReceiversNeedBlendMinMaxAndRestoreTheirState)
{
    opengl(2);
    if(HasFatalFailure())
        return;
    frame();
    const bool had = glcaps.hasblendminmax;
    glcaps.hasblendminmax = false;
    // GL_LEQUAL serves as a marker. The full pass ends with GL_LESS, so finding the marker again
    // proves an early return.
    glDepthFunc(GL_LEQUAL);
    drawshadowreceivers();
    GLint func = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &func);
    EXPECT_EQ(func, GL_LEQUAL) << "nothing is touched without blend min/max";
    // The capability is global, so its true value is put back before the line that depends on the
    // driver.
    glcaps.hasblendminmax = had;
    REQUIRE_DRIVER_FEATURE(had, "GL_EXT_blend_minmax");
    drawshadowreceivers();
    glGetIntegerv(GL_DEPTH_FUNC, &func);
    // The pass does not put back the GL_LEQUAL it found but ends on GL_LESS, which callers have to
    // expect.
    EXPECT_EQ(func, GL_LESS);
    GLint cull = 0, equation = 0;
    glGetIntegerv(GL_CULL_FACE_MODE, &cull);
    glGetIntegerv(GL_BLEND_EQUATION, &equation);
    EXPECT_EQ(cull, GL_BACK);
    EXPECT_EQ(equation, GL_FUNC_ADD);
    GLboolean mask[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE}, depthmask = GL_FALSE;
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthmask);
    // Both masks matter beyond this pass, since glClear obeys them too: a mask left off would keep
    // old colour or depth in the next frame.
    EXPECT_TRUE(mask[0] && mask[1] && mask[2] && mask[3]);
    EXPECT_TRUE(depthmask);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(SpecialPasses, WorldDepthParametersFollowTheEncoding)
{
    opengl(2);
    if(HasFatalFailure())
        return;
    for(const char *name : {"depthfxworld", "depthfxsplitworld", "shadowmapreceiver", "caustic"})
        EXPECT_NE(findshader(name), nullptr) << name;
    frame();
    const float s = 4;
    const float offsets[4] = {8, 16, 24, 32};
    struct depthcase
    {
        int n;
        float scale[4], offset[4];
    };
    // A negative n gives that many scales, each 256 times the one before: -3 yields 0.25, 64 and
    // 16384 for s = 4. Zero gives four plain scales of 1 / s. A positive n pairs as many plain
    // scales with negated offsets over s, so 2 yields -2 and -4, the rest being 0.
    const depthcase cases[] = {
        {-3, {1 / s, 256 / s, 65536 / s, 0}, {0, 0, 0, 0}},
        {-9, {1 / s, 256 / s, 65536 / s, 16777216 / s}, {0, 0, 0, 0}}, // clamped to -4
        {0, {1 / s, 1 / s, 1 / s, 1 / s}, {0, 0, 0, 0}},
        {2, {1 / s, 1 / s, 0, 0}, {-8 / s, -16 / s, 0, 0}},
        {7, {1 / s, 1 / s, 1 / s, 1 / s}, {-8 / s, -16 / s, -24 / s, -32 / s}}, // clamped to 4
    };
    const float lo[3] = {0, 0, 0}, hi[3] = {512, 512, 512};
    for(const depthcase &c : cases)
    {
        extravertcount = 0;
        drawworlddepthfx(lo, hi, s, offsets, c.n);
        for(int k = 0; k < 4; k++)
        {
            EXPECT_FLOAT_EQ(vertexparamslots[0].val[k], c.scale[k]) << "n " << c.n << " depthscale " << k;
            EXPECT_FLOAT_EQ(vertexparamslots[1].val[k], c.offset[k]) << "n " << c.n << " depthoffsets " << k;
        }
        EXPECT_GT(extravertcount, 0) << "the box holds the whole world";
    }
    // a box away from every array draws nothing
    const float farlo[3] = {-100, -100, -100}, farhi[3] = {-50, -50, -50};
    // The last case left the counter above zero, so it must be cleared for this check to mean
    // anything.
    extravertcount = 0;
    drawworlddepthfx(farlo, farhi, s, offsets, 1);
    EXPECT_EQ(extravertcount, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(SpecialPasses, ExtraPassShadersCompileOnTheAssemblyPath)
{
    opengl(3);
    if(HasFatalFailure())
        return;
    for(const char *name : {"caustic", "blendbrush", "shadowmapreceiver", "depthfxworld", "depthfxsplitworld"})
    {
        shaderrecord *s = findshader(name);
        // Fatal, because the next check reads through the pointer.
        ASSERT_NE(s, nullptr) << name;
        EXPECT_TRUE(s->detailshader && s->detailshader->valid()) << name;
    }
}

} // namespace
