// Tests of the generated shader variants on Mesa's llvmpipe under a private Xvfb: the world shaders' rows on every shader path, with emulated fog and lowered limits, checked by the driver and by the reference compiler.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "engine/script/console.h"
#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "tests/support/outsidetool.h"
#include "tests/support/shadercontext.h"

// Loads the engine's shader definitions in a real GL context and inspects the variant rows hanging
// off a base shader. Each fixture opens a context for a render path and sets the globals that
// steer generation; the definitions are read only after that, because the rows and texts under
// test come out of that reading. The tests then check row sizes, names, program objects and
// console messages, and on the GLSL path pass each text to an outside compiler. A last case
// defines its own shader to see where a series stops when one light count fails.
extern int32_t emulatefog, reserveshadowmaptc, reservedynlighttc, smoothshadowmappeel;

namespace
{

bool consolecontains(const std::string &text)
{
    for(int i = 0; i < consolelines.count; i++)
        if(std::string(consolelines[i].text).find(text) != std::string::npos)
            return true;
    return false;
}

bool compiled(const shaderrecord *s)
{
    // A GLSL shader has one linked program, while an assembly shader needs both its vertex and its
    // fragment program, so one half alone does not count.
    return s->isglsl() ? s->program != 0 : s->vertexprogram && s->fragmentprogram;
}

// The rows of a world shader when every variant compiles.
void expectfullrows(const shaderrecord *s)
{
    const std::string name = s->name;
    // Row 0 holds lights only, so it has 5 entries; rows 1 to 3 start with an unlit variant and
    // have 6. The counts are fatal checks because the indexing below relies on them.
    ASSERT_EQ(s->variants[0].count, 5);
    ASSERT_EQ(s->variants[1].count, 6);
    ASSERT_EQ(s->variants[2].count, 6);
    ASSERT_EQ(s->variants[3].count, 6);
    EXPECT_EQ(s->variants[4].count, 0);
    EXPECT_EQ(s->variants[1][0]->name, "<shadowmap>" + name);
    EXPECT_EQ(s->variants[2][0]->name, "<water>" + name);
    EXPECT_EQ(s->variants[3][0]->name, "<water><shadowmap>" + name);
    for(int k = 1; k <= 5; k++)
    {
        const std::string light = "<dynlight " + std::to_string(k) + ">";
        // With no unlit entry in row 0, light k sits at k - 1 here but at k in the other rows:
        // "<dynlight 1>" is entry 0 here and entry 1 there.
        EXPECT_EQ(s->variants[0][k - 1]->name, light + name);
        EXPECT_EQ(s->variants[1][k]->name, light + "<shadowmap>" + name);
        EXPECT_EQ(s->variants[2][k]->name, "<water>" + light + name);
        EXPECT_EQ(s->variants[3][k]->name, "<water>" + light + "<shadowmap>" + name);
    }
}

// (render path, lowered limits with emulated fog)
class WorldVariants : public testing::TestWithParam<std::tuple<int, bool>>
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs without a
        // context.
        if(!context.open(std::get<0>(GetParam())))
            FAIL() << context.failure;
        // messages for variants too
        dbgshader = 1;
        if(std::get<1>(GetParam()))
        {
            emulatefog = 1;
            reserveshadowmaptc = reservedynlighttc = 2;
            maxtexcoords = 4;
            maxvaryings = 32;
        }
        workingdirectory here(PROJECT_SOURCE_DIR);
        readshaderdefs();
    }

    shadercontext context;
};

TEST_P(WorldVariants, EveryGeneratedVariantCompilesWithoutErrorLines)
{
    shaderrecord *world = findshader("stdworld");
    ASSERT_NE(world, nullptr);
    int variants = 0;
    for(const dynarray<shaderrecord *> &row : world->variants)
        for(shaderrecord *v : row)
        {
            EXPECT_TRUE(compiled(v)) << v->name;
            // Combined variants also point straight at the base shader, not at the simpler variant
            // they extend.
            EXPECT_EQ(v->variantof, world) << v->name;
            variants++;
        }
    // Under lowered limits the shadow map rows, 1 and 3, may be shorter, so their sizes are left
    // open.
    if(!std::get<1>(GetParam()))
        expectfullrows(world);
    else
    {
        // the lights still fit, sharing the fog set on the assembly path
        EXPECT_EQ(world->variants[0].count, 5);
        EXPECT_EQ(world->variants[2].count, 6);
        if(!world->isglsl())
        {
            EXPECT_NE(std::string(world->variants[0][0]->vertextext).find("result.texcoord[2].w"), std::string::npos);
        }
    }
    // 11 is the 5 lights of row 0 plus the 6 entries of row 2; a full set has 5 + 3 * 6 = 23.
    EXPECT_GE(variants, 11);
    for(const char *bad : {"COMPILE ERROR", "GLSL ERROR", "EXCEEDED NATIVE LIMITS"})
        EXPECT_FALSE(consolecontains(bad)) << bad;
}

std::string worldname(const testing::TestParamInfo<std::tuple<int, bool>> &info)
{
    // Gives names such as "path2lowered"; googletest accepts only letters, digits and underscores
    // here.
    return "path" + std::to_string(std::get<0>(info.param)) + (std::get<1>(info.param) ? "lowered" : "plain");
}
INSTANTIATE_TEST_SUITE_P(Paths, WorldVariants, testing::Combine(testing::Values(1, 2, 3), testing::Bool()), worldname);

// GLSL path; the parameter is the shadow map's smooth test.
class GlslVariants : public testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        if(!context.open(2))
            FAIL() << context.failure;
        // Must precede readshaderdefs in the test body, since the setting decides whether the
        // shadow map text contains "smdiff" or "smtest".
        smoothshadowmappeel = GetParam();
    }
    shadercontext context;
    scratchdir files;
};

TEST_P(GlslVariants, GeneratedTextsPassTheReferenceCompiler)
{
    REQUIRE_TOOL("glslangValidator");
    workingdirectory here(PROJECT_SOURCE_DIR);
    readshaderdefs();
    shaderrecord *world = findshader("stdworld");
    ASSERT_NE(world, nullptr);
    ASSERT_TRUE(world->isglsl());
    expectfullrows(world);
    EXPECT_NE(std::string(world->variants[1][0]->fragmenttext).find(GetParam() ? "smdiff" : "smtest"), std::string::npos);
    int n = 0;
    for(const dynarray<shaderrecord *> &row : world->variants)
        for(shaderrecord *v : row)
        {
            EXPECT_TRUE(compiled(v)) << v->name;
            const char *texts[2] = {v->vertextext, v->fragmenttext};
            const char *stages[2] = {"vert", "frag"};
            for(int i = 0; i < 2; i++)
            {
                ASSERT_NE(texts[i], nullptr) << v->name;
                // The validator picks the stage from the file extension, and the version directive
                // has to come before any other code. The counter advances per stage, giving
                // variant0.vert, then variant1.frag.
                const std::string file = files.write("variant" + std::to_string(n++) + "." + stages[i], "#version 110\n" + std::string(texts[i]));
                std::string out;
                EXPECT_TRUE(runcommand("glslangValidator " + shellquote(file), out)) << v->name << " " << stages[i] << "\n" << out;
            }
        }
}

TEST_P(GlslVariants, AFailingLightCountEndsItsSeries)
{
    // the third light's colour is declared by the text itself, so its
    // generated declaration collides
    runscript("shader 4 clashing [void main(void)\n{\n    gl_Position = ftransform();\n    #pragma VOSK2_dynlight\n"
              "    #pragma VOSK2_water\n}\n] [uniform vec4 dynlight2color;\nvoid main(void)\n{\n    vec4 c = dynlight2color;\n"
              "    #pragma VOSK2_dynlight c\n    gl_FragColor = c;\n    #pragma VOSK2_water\n}\n]");
    shaderrecord *s = findshader("clashing");
    ASSERT_NE(s, nullptr);
    // Light names count from 1 but the colour uniforms from 0, so dynlight2color clashes at the
    // third light and two variants remain.
    ASSERT_EQ(s->variants[0].count, 2);
    EXPECT_STREQ(s->variants[0][1]->name, "<dynlight 2>clashing");
    EXPECT_EQ(lookupshader("<dynlight 3>clashing"), nullptr);
    EXPECT_EQ(lookupshader("<dynlight 4>clashing"), nullptr);
    // the water variants of the lights that were made
    ASSERT_EQ(s->variants[2].count, 3);
    EXPECT_STREQ(s->variants[2][2]->name, "<water><dynlight 2>clashing");
}

INSTANTIATE_TEST_SUITE_P(ShadowTests, GlslVariants, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? std::string("smooth") : std::string("plain"); });

} // namespace
