// Model skins: the model shader choice, the shader parameters and colours, the fixed-function units and light, and GL calls kept to the changes.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <cmath>

#include "engine/core/clock.h"
#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/model/modelanim.h"
#include "engine/model/modelskin.h"
#include "engine/shader/shader.h"
#include "engine/shader/texunits.h"
#include "engine/shell/shell.h"
#include "engine/texture/texture.h"
#include "tests/support/shadercontext.h"
#include "tests/support/testmeshes.h"

namespace
{

// The common starting point of the test skins: no owner and the fallback texture in both slots.
// The other fields stay as modelskin itself sets them, so a case states only what it is about.
modelskin defaultskin()
{
    modelskin s;
    s.owner = nullptr;
    s.tex = fallbacktexture;
    s.masks = fallbacktexture;
    return s;
}

TEST(SkinShaders, TheFirstMatchingRowNamesTheShader)
{
    // Only the address counts here: a non-null pointer is what gives a skin its normal map.
    textureentry normals;
    // One combination of settings and skin with the shader name it must give. Neighbouring rows
    // often differ in a single input: the second and third differ only in masks, and the same
    // specular of 0.005 gives the "nospec" name without masks but the full one with them.
    struct row
    {
        int path, light, glow, bump;
        bool normalmap, env, masks;
        float specular, fullbright;
        const char *shader;
    } rows[] = {
        {2, 1, 1, 1, true, true, false, 1, 0, "bumpenvmapmodel"},
        {2, 1, 1, 1, true, true, false, 0.005f, 0, "bumpenvmapnospecmodel"},
        {2, 1, 1, 1, true, true, true, 0.005f, 0, "bumpenvmapmodel"},
        {2, 1, 1, 1, true, false, true, 1, 0, "bumpmasksmodel"},
        {2, 0, 1, 1, true, false, true, 1, 0, "bumpmasksnospecmodel"},
        {2, 1, 1, 1, true, false, false, 1, 0, "bumpmodel"},
        {2, 1, 1, 1, true, false, false, 1, 0.5f, "bumpnospecmodel"},
        {2, 1, 1, 0, true, false, false, 1, 0, "stdmodel"},   // bumpmodels off
        {0, 1, 1, 1, true, false, false, 1, 0, "stdmodel"},   // no shaders, no bump
        {2, 1, 1, 1, false, true, false, 1, 0, "envmapmodel"},
        {2, 1, 1, 1, false, true, false, 1, 0.5f, "envmapnospecmodel"},
        {2, 1, 1, 1, false, false, true, 0.005f, 0, "masksmodel"},
        {2, 0, 1, 1, false, false, true, 1, 0, "masksnospecmodel"},
        {2, 0, 0, 1, false, false, true, 1, 0, "nospecmodel"},
        {2, 1, 1, 1, false, false, false, 1, 0, "stdmodel"},
        {2, 1, 1, 1, false, false, false, 0.005f, 0, "nospecmodel"},
        {2, 0, 1, 1, false, false, false, 1, 0, "nospecmodel"},
    };
    for(const row &r : rows)
    {
        // The render path and the three model settings are globals, so they hold one row's values
        // until the next row overwrites them.
        renderpath = r.path;
        lightmodels = r.light;
        glowmodels = r.glow;
        bumpmodels = r.bump;
        modelskin s = defaultskin();
        s.normalmap = r.normalmap ? &normals : nullptr;
        s.specular = r.specular;
        s.fullbright = r.fullbright;
        EXPECT_STREQ(skinshadername(s, r.env, r.masks), r.shader) << r.shader << " specular " << r.specular;
    }
    // A skin with a shader of its own skips the table: the name is null, and the chooser hands
    // back the very pointer the skin holds.
    modelskin s = defaultskin();
    shaderrecord own;
    s.shader = &own;
    EXPECT_EQ(skinshadername(s, false, false), nullptr);
    EXPECT_EQ(chooseskinshader(s, false, false), &own);
    // Without this the tests that follow in the same process would inherit the last row: path 2
    // with lightmodels off.
    renderpath = 0;
    lightmodels = glowmodels = bumpmodels = 1;
}

// ---- on a GL context, each render path ----

int alphafuncs = 0;
// Counts and still forwards, so that the real GL threshold stays in step with what the skin code
// believes it has sent. APIENTRY gives it the calling convention of the GL entry point it
// replaces.
void APIENTRY countalphafunc(GLenum func, GLclampf ref)
{
    alphafuncs++;
    glAlphaFunc(func, ref);
}

// Opens a GL context for the render path given as the parameter and prepares three textures, a
// one-square mesh and neutral animation frames. The context is declared first and so is destroyed
// after the other members.
class SkinState : public testing::TestWithParam<int>
{
protected:
    shadercontext context;
    textureentry alphatex, plaintex, maskstex;
    testmeshgroup group;
    testmesh *mesh = nullptr;
    partanimframes frames;

    void SetUp() override
    {
        // FAIL returns from SetUp, so no GL call is made without a context, and gtest then leaves
        // out the test body.
        if(!context.open(GetParam(), 64, 64))
            FAIL() << context.failure;
        GLuint ids[3];
        glGenTextures(3, ids);
        unsigned char texel[4] = {255, 255, 255, 128};
        for(GLuint id : ids)
        {
            // All three textures hold the same half-transparent texel. What separates alphatex
            // from plaintex is its type alone, so the alpha tests show that the type decides and
            // not the pixels.
            glBindTexture(GL_TEXTURE_2D, id);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        }
        alphatex.type = TEX_ALPHA;
        alphatex.id = ids[0];
        plaintex.id = ids[1];
        maskstex.id = ids[2];
        mesh = addsquare(&group, 1);
        // Zeroed so that no animation bit is set; the fullbright draw below sets its bit itself.
        memset(&frames, 0, sizeof(frames));
        frames.interp = 1;
        gamemillis = 0;
        modelalphafunc = countalphafunc;
        alphafuncs = 0;
    }
    // The hook is a global and would otherwise keep counting for tests outside this fixture.
    void TearDown() override { modelalphafunc = glAlphaFunc; }

    modelskin skin(textureentry *tex)
    {
        modelskin s = defaultskin();
        s.tex = tex;
        return s;
    }
    // These point at the live parameter slots, so the values read are those of the latest
    // setskinshaderparams call.
    static const float *vertexparam(int slot) { return vertexparamslots[slot].val; }
    static const float *pixelparam(int slot) { return pixelparamslots[slot].val; }
    static void currentcolor(float *c) { glGetFloatv(GL_CURRENT_COLOR, c); }
};

// Shader parameters exist on the shader paths only, the texture combiners
// on the fixed-function path only: each case is registered where it applies.
class SkinShaderParams : public SkinState
{
};
class SkinCombiners : public SkinState
{
};

TEST_P(SkinShaderParams, FullbrightSkinsAndFullbrightDraws)
{
    startmodelbatch();
    modelskin s = skin(&plaintex);
    s.fullbright = 0.5f;
    modelgl.transparency = 0.75f;
    setskinshaderparams(s, &frames, false);
    float c[4];
    currentcolor(c);
    // Fullbright 0.5 arrives as colour 0.25, while the alpha is the transparency of modelgl,
    // untouched by the fullbright.
    EXPECT_FLOAT_EQ(c[0], 0.25f);
    EXPECT_FLOAT_EQ(c[3], 0.75f);
    const float bright[4] = {0, 0, 2, 0};
    for(int k = 0; k < 4; k++)
    {
        EXPECT_EQ(vertexparam(2)[k], bright[k]);
        EXPECT_EQ(pixelparam(2)[k], bright[k]);
    }

    // a draw with the fullbright bit at fullbrightmodels 200, whatever the ambient
    fullbrightmodels = 200;
    frames.cur.anim = animfullbright;
    s.fullbright = 0;
    s.ambient = 0.9f;
    setskinshaderparams(s, &frames, false);
    const float raised[4] = {0, 0, 1, 0};
    for(int k = 0; k < 4; k++)
        EXPECT_NEAR(vertexparam(2)[k], raised[k], 1e-6);
    // The frames keep their fullbright bit for the rest of the test, so it is this reset that ends
    // the raised light.
    fullbrightmodels = 0;

    // glowpulse 0.001 and glowdelta 1: glow 3 at the pulse's middle, 4 at its ends
    s.glowpulse = 0.001f;
    s.glowdelta = 1;
    // With f as the fraction of millis x 0.001, the expected glow is 3 + |2f - 1|: f = 0.5 gives
    // 3, f = 0 gives 4, f = 0.25 gives 3.5. The pixel parameter carries half of it: 1.5, 2 and
    // 1.75.
    const int millis[3] = {500, 1000, 1250};
    const float glow[3] = {3, 4, 3.5f};
    for(int i = 0; i < 3; i++)
    {
        gamemillis = millis[i];
        setskinshaderparams(s, &frames, false);
        EXPECT_NEAR(pixelparam(4)[1], glow[i] * 0.5f, 1e-4) << millis[i];
        EXPECT_NEAR(vertexparam(5)[1], 0, 1e-6);
    }
    endmodelbatch();
}

TEST_P(SkinCombiners, FixedFunctionGlowAndLight)
{
    startmodelbatch();
    EXPECT_TRUE(modelgl.light0setup);
    modelskin s = skin(&plaintex);
    s.masks = &maskstex;
    s.glow = 2.5f;
    setupfixedtexunits(s, &frames, true);
    ASSERT_NE(texunitstate(1), nullptr);
    // GL accepts only 1, 2 and 4 as a combiner scale, so a glow of 2.5 needs the 4. The material's
    // ambient of 0.25 below is the reciprocal of that scale.
    EXPECT_EQ(texunitstate(1)->rgb.scale, 4);
    EXPECT_TRUE(modelgl.glowunit);
    GLfloat material[4];
    glGetMaterialfv(GL_FRONT, GL_AMBIENT, material);
    EXPECT_FLOAT_EQ(material[0], 0.25f);

    // the boost of the light colours stops at 1.5
    modelgl.lightcolor[0] = modelgl.lightcolor[1] = modelgl.lightcolor[2] = 0.2f;
    s.glow = 3;
    setupfixedtexunits(s, &frames, false);
    EXPECT_FALSE(modelgl.glowunit);
    GLfloat ambient[4], diffuse[4];
    glGetLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glGetLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    // The shares 0.225 and 0.775 add up to 1: ambient 0.0675 and diffuse 0.2325 together make 0.3,
    // which is the light colour 0.2 times the boost of 1.5.
    EXPECT_NEAR(ambient[0], 0.2f * 0.225f * 1.5f, 1e-5);
    EXPECT_NEAR(diffuse[1], 0.2f * 0.775f * 1.5f, 1e-5);
    EXPECT_EQ(ambient[3], 1);
    // modelgl outlives the test, so the light colour goes back to white by hand.
    modelgl.lightcolor[0] = modelgl.lightcolor[1] = modelgl.lightcolor[2] = 1;
    endmodelbatch();
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(modelgl.glowunit);
}

TEST_P(SkinState, RepeatedStatesCostNoCalls)
{
    startmodelbatch();
    // Two separate skin objects with equal settings: the second bind must compare states and not
    // skin addresses to save its calls.
    modelskin a = skin(&alphatex), b = skin(&alphatex);
    bindskin(a, mesh, &frames);
    bindskin(b, mesh, &frames);
    EXPECT_EQ(alphafuncs, 1);
    EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    // a skin without alpha switches both off; the threshold is still known
    modelskin c = skin(&plaintex);
    bindskin(c, mesh, &frames);
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    bindskin(a, mesh, &frames);
    EXPECT_EQ(alphafuncs, 1);
    a.cullface = false;
    bindskin(a, mesh, &frames);
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    endmodelbatch();
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    // a new batch sends the threshold again
    startmodelbatch();
    // The remembered threshold is valid within one batch only, since other code may call
    // glAlphaFunc between batches. Hence the count goes from 1 to 2 although b asks for the same
    // value as before.
    bindskin(b, mesh, &frames);
    EXPECT_EQ(alphafuncs, 2);
    endmodelbatch();
}

TEST_P(SkinState, NoEnvironmentMapWithoutItsAmount)
{
    GLuint cube = 0;
    glGenTextures(1, &cube);
    textureentry env;
    env.type = TEX_CUBEMAP;
    env.id = cube;
    startmodelbatch();
    // Chosen by hand, and it has to match the unit GL_TEXTURE2_ARB that is inspected at the end.
    modelgl.envmapunitindex = 2;
    modelskin s = skin(&plaintex);
    s.masks = &maskstex;
    s.envmap = &env;
    // The skin has an environment map and masks but no envmapmax yet, so neither value of
    // envmapmodels may bind the cube map.
    for(int on = 0; on < 2; on++)
    {
        envmapmodels = on;
        bindskin(s, mesh, &frames);
        EXPECT_FALSE(modelgl.envmapunit);
        EXPECT_EQ(modelgl.lastenvmap, 0u);
    }
    envmapmodels = 1;
    // Unit index 2 exists only with at least three texture units, hence the test of maxtmus beside
    // the one for cube maps.
    if(glcaps.hascubemap && maxtmus > 2)
    {
        s.envmapmax = 1;
        bindskin(s, mesh, &frames);
        EXPECT_TRUE(modelgl.envmapunit);
        EXPECT_EQ(modelgl.lastenvmap, cube);
    }
    endmodelbatch();
    EXPECT_FALSE(modelgl.envmapunit);
    // glIsEnabled answers for the active unit, so unit 2 is selected for the question and unit 0
    // put back afterwards.
    glActiveTextureARB_(GL_TEXTURE2_ARB);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_CUBE_MAP_ARB));
    glActiveTextureARB_(GL_TEXTURE0_ARB);
    // GL holds an error until it is read, so this one check covers the calls made before it too.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Path 0 is the fixed-function one and 1 to 3 use shaders. Tests written on SkinState run on all
// four, so they may expect only what holds on each of them.
INSTANTIATE_TEST_SUITE_P(Paths, SkinState, testing::Values(0, 1, 2, 3));
INSTANTIATE_TEST_SUITE_P(ShaderPaths, SkinShaderParams, testing::Values(1, 2, 3));
INSTANTIATE_TEST_SUITE_P(FixedFunctionPath, SkinCombiners, testing::Values(0));

} // namespace
