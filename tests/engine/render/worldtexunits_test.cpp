// Tests of the world passes' texture units on the fixed-function path: the assignment for 1 to 8 units, glow and environment-map set-ups and the texture scroll matrix.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <cstring>

#include "base/memory.h"
#include "engine/core/clock.h"
#include "engine/core/glcaps.h"
#include "engine/render/batches.h"
#include "engine/shader/shader.h"
#include "engine/shader/texunits.h"
#include "engine/texture/slots.h"
#include "tests/support/glwindow.h"

namespace
{

// The fixed-function path with a unit count and combiner flags of the test's.
class WorldUnits : public testing::Test
{
protected:
    void SetUp() override
    {
        // FAIL returns from SetUp before saved is filled. TearDown still runs after that, so it
        // repeats this check rather than copy an unfilled saved into glcaps.
        if(!sharedglwindow().screen)
            FAIL() << sharedglwindow().failure;
        saved = glcaps;
        savedunits = maxtmus;
        renderpath = 0;
        nolights = 0;
        glowpass = 1;
        envpass = 1;
        // Zeroed slots start with no layers, no scroll, no environment scale and no skipped bits,
        // so a test sets just the values it is about.
        memset((void *)&sl, 0, sizeof(sl));
        memset((void *)&vs, 0, sizeof(vs));
        vs.slot = &sl;
        // White is the neutral case for both colour scale and glow. A test that changes one
        // component therefore leaves neutral on purpose.
        vs.colorscale[0] = vs.colorscale[1] = vs.colorscale[2] = 1;
        vs.glowcolor[0] = vs.glowcolor[1] = vs.glowcolor[2] = 1;
    }
    void TearDown() override
    {
        if(!sharedglwindow().screen)
            return;
        glcaps = saved;
        maxtmus = savedunits;
        nolights = 0;
        dynarrayfree(sl.layers);
        glDisable(GL_BLEND);
    }
    glcapabilities saved;
    int32_t savedunits = 0;
    slot sl;
    vslot vs;
};

// One row: the first four fields are the input, the last four the expected units, where -1 means
// that the feature gets no unit.
struct unitcase
{
    int units;
    bool crossbar;
    float caustics;
    int alphaing;
    int diffuse, lightmap, glow, causticsunit;
};

TEST_F(WorldUnits, AssignmentByUnitCountCombinersAndCaustics)
{
    // Full caustics with the crossbar start at unit 0 and push diffuse to 2 and lightmap to 3.
    // Four units then leave none for glow, and a fifth gives it unit 4. Without the crossbar, or
    // at caustics 0.5, the order falls back to diffuse 0, lightmap 1, glow 2. The two rows with
    // alphaing set get no glow unit even with eight units.
    const unitcase cases[] = {
        {1, true, 1, 0, 0, -1, -1, -1}, {2, true, 1, 0, 0, 1, -1, -1}, {3, true, 1, 0, 0, 1, 2, -1}, {4, true, 1, 0, 2, 3, -1, 0},
        {5, true, 1, 0, 2, 3, 4, 0},    {6, true, 1, 0, 2, 3, 4, 0},   {7, true, 1, 0, 2, 3, 4, 0},  {8, true, 1, 0, 2, 3, 4, 0},
        {4, false, 1, 0, 0, 1, 2, -1},  {8, true, 0.5f, 0, 0, 1, 2, -1}, {8, true, 0, 1, 0, 1, -1, -1}, {8, true, 1, 2, 2, 3, -1, 0},
    };
    for(const unitcase &c : cases)
    {
        maxtmus = c.units;
        nolights = c.units == 1;
        glcaps.hastexenvcrossbar = c.crossbar;
        // Held off in every row, so the crossbar flag alone separates the two four-unit rows.
        glcaps.hastexenvcombine4 = false;
        worldrenderstate state;
        state.alphaing = c.alphaing;
        beginworldgeometry(state, c.caustics, false);
        EXPECT_EQ(state.diffuseunit, c.diffuse) << c.units << " units";
        EXPECT_EQ(state.lightmapunit, c.lightmap) << c.units << " units";
        EXPECT_EQ(state.glowunit, c.glow) << c.units << " units";
        EXPECT_EQ(state.causticsunit, c.causticsunit) << c.units << " units";
        // Takes the same caustics value as the begin call. The error check after it covers both
        // set-up and teardown of the row.
        endworldgeometry(state, c.caustics, false);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << c.units << " units";
    }
}

TEST_F(WorldUnits, ColouredGlowNeedsACombinerAndWhiteGlowNever)
{
    maxtmus = 3;
    glcaps.hastexenvcombine3 = glcaps.hastexenvcombine4 = false;
    worldrenderstate state;
    beginworldgeometry(state, 0, false);
    ASSERT_EQ(state.glowunit, 2);
    // The glow is now pure red (1, 0, 0), which needs a combiner to tint it.
    vs.glowcolor[1] = vs.glowcolor[2] = 0;
    setglowunit(state, WPASS_LIGHTMAP, &sl, &vs);
    EXPECT_EQ(vs.skipped, uint32_t(SKIP_GLOW));
    EXPECT_EQ(state.skipped, uint32_t(SKIP_GLOW));
    EXPECT_FALSE(state.glowunitenabled);
    EXPECT_EQ(state.glowcolor[1], 1.0f) << "nothing was set up";
    // Cleared by hand so that the 0 expected below shows the white set-up adds no skip bit.
    vs.skipped = 0;
    vs.glowcolor[1] = vs.glowcolor[2] = 1;
    setglowunit(state, WPASS_LIGHTMAP, &sl, &vs);
    EXPECT_EQ(vs.skipped, 0u);
    EXPECT_TRUE(state.glowunitenabled);
    // a non-white colour scale turns that glow off and forces the next set-up
    vslot tinted = vs;
    tinted.colorscale[0] = 0.5f;
    state.glowcolor[1] = 0.25f;
    setcolorscaleunit(state, WPASS_LIGHTMAP, &tinted);
    EXPECT_FALSE(state.glowunitenabled);
    // No ordinary glow colour has a component of -1, so a later comparison with the cached colour
    // cannot match.
    EXPECT_EQ(state.glowcolor[0], -1.0f);
    EXPECT_EQ(state.colorscale[0], 0.5f);
    endworldgeometry(state, 0, false);
}

TEST_F(WorldUnits, EnvironmentScaleReflectsOnlyWhenUniform)
{
    maxtmus = 3;
    glcaps.hascubemap = true;
    worldrenderstate state;
    beginworldgeometry(state, 0, false);
    ASSERT_EQ(state.glowunit, 2);
    // Three equal scales fit in one number, which travels as the alpha of the current colour. The
    // uneven 0.3, 0.5, 0.3 further down does not fit and is skipped.
    vs.envscale[0] = vs.envscale[1] = vs.envscale[2] = 0.3f;
    setenvmapunit(state, WPASS_LIGHTMAP, &sl, &vs, nullptr);
    EXPECT_EQ(vs.skipped, 0u);
    EXPECT_FLOAT_EQ(state.envscale[0], 0.3f);
    EXPECT_FLOAT_EQ(state.color[3], 0.3f);
    EXPECT_TRUE(state.glowunitenabled);
    vslot uneven = vs;
    uneven.envscale[1] = 0.5f;
    setenvmapunit(state, WPASS_LIGHTMAP, &sl, &uneven, nullptr);
    EXPECT_EQ(uneven.skipped, uint32_t(SKIP_ENVMAP));
    // Masked because the state gathers skip bits across calls and may hold others.
    EXPECT_EQ(state.skipped & SKIP_ENVMAP, uint32_t(SKIP_ENVMAP));
    endworldgeometry(state, 0, false);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(WorldUnits, TheSeparatePassBlendsUnevenScalesByColourOrByTheirMean)
{
    maxtmus = 2;
    vs.envscale[0] = 0.3f;
    vs.envscale[1] = 0.5f;
    vs.envscale[2] = 0.3f;
    for(bool blendcolor : {true, false})
    {
        // Where the driver lacks blend colour, both rounds take the alpha branch.
        glcaps.hasblendcolor = blendcolor && saved.hasblendcolor;
        worldrenderstate state;
        glEnable(GL_BLEND);
        setupenvpass(state);
        setenvmapunit(state, WPASS_ENVMAP, &sl, &vs, nullptr);
        if(glcaps.hasblendcolor)
        {
            GLfloat c[4] = {0, 0, 0, 0};
            glGetFloatv(GL_BLEND_COLOR, c);
            EXPECT_FLOAT_EQ(c[1], 0.5f);
            EXPECT_FLOAT_EQ(state.envscale[1], 0.5f);
        }
        else
        {
            GLfloat c[4] = {0, 0, 0, 0};
            glGetFloatv(GL_CURRENT_COLOR, c);
            // 0.4 is halfway between the smallest and largest scale, (0.3 + 0.5) / 2. Averaging
            // all three components would give about 0.367.
            EXPECT_FLOAT_EQ(c[3], 0.4f);
            EXPECT_FLOAT_EQ(state.envscale[1], 0.4f);
        }
        // No endworldgeometry call follows setupenvpass here, so the test itself turns off the
        // cube map and its generated coordinates before the next round.
        glDisable(GL_TEXTURE_CUBE_MAP_ARB);
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
        glDisable(GL_TEXTURE_GEN_R);
    }
}

TEST_F(WorldUnits, ScrollClassThreeNeverTranslates)
{
    maxtmus = 2;
    // 1000 ms times a scroll of 0.01 gives the translation of 10 expected for class 0.
    gamemillis = 1000;
    vs.scrolls = 0.01f;
    for(int dim : {3, 0})
    {
        worldrenderstate state;
        updatetexgen(state, dim, &sl, &vs);
        GLfloat m[16];
        glMatrixMode(GL_TEXTURE);
        glGetFloatv(GL_TEXTURE_MATRIX, m);
        // The matrix has been read by now. Resetting it keeps one class's scroll out of the next
        // round and out of later tests.
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        // OpenGL stores matrices by column, so elements 12 and 13 are the s and t translation.
        EXPECT_FLOAT_EQ(m[12], dim == 3 ? 0.0f : 10.0f) << "class " << dim;
        EXPECT_FLOAT_EQ(m[13], 0.0f);
    }
    // The fixture does not restore the clock, so the test does.
    gamemillis = 0;
}

} // namespace
