// Tests of the shader pragmas without a GL context: the generated fog, uniform, attribute and fog-emulation code and the texts of the generated variants, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/render/render.h"
#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/shader/shader.h"
#include "engine/shader/shadervariants.h"

// Declared here so that tests can store to the variables directly. A script could not do this for
// emulatefog or smoothshadowmappeel, which are read-only.
extern int32_t emulatefog, ati_dph_bug, smoothshadowmappeel;
extern int32_t reserveshadowmaptc, reservedynlighttc, minimizedynlighttcusage;

namespace
{

// The leading line break ends the #define that is written before it. The brackets round FOG_COORD
// keep an expression such as a + b together inside dot.
const std::string FOGCOORDLINE = "\ngl_FogFragCoord = -dot((FOG_COORD), gl_ModelViewMatrixTranspose[2]);\n";
// The factor falls from 1 to 0 as the coordinate nears gl_Fog.end. With an end of 30, a scale of
// 0.05 and a coordinate of 25 it is 0.25, a quarter shader colour and three quarters fog. Alpha is
// left alone.
const std::string FOGRGBLINE = "\ngl_FragColor.rgb = mix((FOG_COLOR).rgb, gl_FragColor.rgb, clamp((gl_Fog.end - gl_FogFragCoord) * "
                               "gl_Fog.scale, 0.0, 1.0));\n";
const std::string FOGRGBALINE = "\ngl_FragColor = mix((FOG_COLOR), gl_FragColor, clamp((gl_Fog.end - gl_FogFragCoord) * "
                                "gl_Fog.scale, 0.0, 1.0));\n";

// Generators called directly on the fixed-function path record their
// variants without compiling, so the texts can be read back.
class Generators : public testing::Test
{
protected:
    // Tests change these globals freely and mostly do not put them back, so each one is set again
    // here. The pending parameters are not among them: a test that adds some must empty the list
    // itself.
    void SetUp() override
    {
        renderpath = 0;
        maxtexcoords = 8;
        maxvaryings = 64;
        reserveshadowmaptc = reservedynlighttc = minimizedynlighttcusage = 0;
        emulatefog = ati_dph_bug = smoothshadowmappeel = 0;
        glcaps.hasfbo = true;
    }
    // Makes a bare record without going through a definition, so it has no texts of its own. The
    // generators take the texts as arguments and use the record for its type and variant rows.
    static shaderrecord *base(const char *name, uint32_t type)
    {
        shaderrecord *s = makeshaderrecord(name);
        s->type = type;
        return s;
    }
    // Covers both an unknown name and a record that reuses another's text. Building a std::string
    // from null would be undefined, while this marker gives a readable mismatch.
    static std::string vstext(const char *name)
    {
        shaderrecord *s = lookupshader(name);
        return s && s->vertextext ? s->vertextext : "<none>";
    }
    static std::string pstext(const char *name)
    {
        shaderrecord *s = lookupshader(name);
        return s && s->fragmenttext ? s->fragmenttext : "<none>";
    }
};

struct twotexts
{
    std::string vs, ps;
};

twotexts runfog(const std::string &vs, const std::string &ps)
{
    gentext v, p;
    gentextset(v, vs.c_str());
    gentextset(p, ps.c_str());
    addfogcode(v, p);
    // Copies both texts out before the buffers are freed, so the result does not point into them.
    twotexts out = {gentextstr(v), gentextstr(p)};
    gentextfree(v);
    gentextfree(p);
    return out;
}

TEST(FogCode, ExpressionsMixFormsAndTextsWithoutABrace)
{
    struct fogcase
    {
        // The inserted code goes just ahead of the last closing brace, which is why the wanted
        // texts keep everything from that brace on.
        std::string vs, ps, wantvs, wantps;
    } cases[] = {
        // no expressions: the vertex position and the fog colour, RGB only
        {"#pragma VOSK2_fog\nvoid main(void)\n{\n    gl_Position = ftransform();\n}\n",
         "#pragma VOSK2_fog\nvoid main(void)\n{\n    gl_FragColor = gl_Color;\n}\n",
         "#pragma VOSK2_fog\nvoid main(void)\n{\n    gl_Position = ftransform();\n\n#define FOG_COORD gl_Vertex" + FOGCOORDLINE + "}\n",
         "#pragma VOSK2_fog\nvoid main(void)\n{\n    gl_FragColor = gl_Color;\n\n#define FOG_COLOR gl_Fog.color" + FOGRGBLINE + "}\n"},
        // expressions after blanks, up to the line end; "rgba" mixes alpha too
        {"#pragma VOSK2_fog \t vec4(pos, 1.0)\r\nvoid main(void) { }", "#pragma VOSK2_fogrgba fogtint*2.0\nvoid main(void) { }",
         "#pragma VOSK2_fog \t vec4(pos, 1.0)\r\nvoid main(void) { \n#define FOG_COORD vec4(pos, 1.0)" + FOGCOORDLINE + "}",
         "#pragma VOSK2_fogrgba fogtint*2.0\nvoid main(void) { \n#define FOG_COLOR fogtint*2.0" + FOGRGBALINE + "}"},
        // only the fragment text asks; the vertex text still gets the default
        {"void main(void) { }", "#pragma VOSK2_fog\nvoid main(void) { }",
         "void main(void) { \n#define FOG_COORD gl_Vertex" + FOGCOORDLINE + "}",
         "#pragma VOSK2_fog\nvoid main(void) { \n#define FOG_COLOR gl_Fog.color" + FOGRGBLINE + "}"},
        // a text without a closing brace stays as it was
        {"#pragma VOSK2_fog\n", "uniform vec4 x;", "#pragma VOSK2_fog\n", "uniform vec4 x;"},
    };
    for(const fogcase &c : cases)
    {
        twotexts got = runfog(c.vs, c.ps);
        EXPECT_EQ(got.vs, c.wantvs);
        EXPECT_EQ(got.ps, c.wantps);
    }
}

TEST_F(Generators, ParameterUniformsGoAheadOfMainForOwnerOrPendingParameters)
{
    // With an owner given, the uniforms come from its paramdefs; with null they come from the
    // pending list. The test goes through both.
    shaderrecord *owner = base("paramowner", SHADER_GLSL);
    shaderparamdef glow = {}, specular = {}, nameless = {};
    glow.name = internparamname("glowcolor");
    specular.name = internparamname("specscale");
    dynarrayadd(owner->paramdefs, glow);
    // The entry without a name sits between two named ones, to show that it is skipped and does
    // not end the list.
    dynarrayadd(owner->paramdefs, nameless);
    dynarrayadd(owner->paramdefs, specular);
    gentext v, p;
    // The place is found by going back from main to the nearest line break or semicolon. This text
    // has a line break there and the next a semicolon on the same line, hence the blank left
    // before void in its result.
    gentextset(v, "uniform sampler2D tex0;\nvoid main(void)\n{\n}\n");
    gentextset(p, "varying vec2 tc; void main(void) {}");
    declareparamuniforms(v, p, owner);
    EXPECT_STREQ(gentextstr(v), "uniform sampler2D tex0;\n\nuniform vec4 glowcolor;\n\nuniform vec4 specscale;\nvoid main(void)\n{\n}\n");
    EXPECT_STREQ(gentextstr(p), "varying vec2 tc;\nuniform vec4 glowcolor;\n\nuniform vec4 specscale;\n void main(void) {}");

    slotparam pending = {internparamname("pendingtint"), SHPARAM_UNIFORM, -1, -1, {0, 0, 0, 0}};
    dynarrayadd(pendingparams, pending);
    gentextset(v, "void main(void) {}");
    gentextset(p, "void main(void) {}");
    declareparamuniforms(v, p, nullptr);
    EXPECT_STREQ(gentextstr(v), "\nuniform vec4 pendingtint;\nvoid main(void) {}");
    // one text without "main": neither changes
    gentextset(v, "uniform vec4 a;");
    // The fragment text still has the one declaration from the call before. A second copy there
    // would mean that it was edited before the vertex text was found to lack main.
    declareparamuniforms(v, p, nullptr);
    EXPECT_STREQ(gentextstr(v), "uniform vec4 a;");
    EXPECT_STREQ(gentextstr(p), "\nuniform vec4 pendingtint;\nvoid main(void) {}");
    // The list is global, and an entry left in it would be taken over by the next shader that gets
    // defined.
    dynarrayshrink(pendingparams, 0);
    gentextfree(v);
    gentextfree(p);
}

TEST_F(Generators, UniformAndAttribPragmasFillTheRecordsLists)
{
    shaderrecord *s = base("pragmalists", SHADER_GLSL);
    // Covers the short forms as well: a uniform with no block, one with no arguments, and an
    // attribute without a location.
    const char *vs = "#pragma VOSK2_uniform animdata animbuf 3\n"
                     "#pragma VOSK2_uniform bones bonebuf 2 48\n"
                     "#pragma VOSK2_uniform plainone\n"
                     "#pragma VOSK2_uniform\n"
                     "#pragma VOSK2_attrib vweights 6\n"
                     "#pragma VOSK2_attrib vbones\n"
                     "void main(void) {}\n";
    readuniformpragmas(s, vs);
    readattribpragmas(s, vs);
    // a pragma without arguments does not read the next line's words
    ASSERT_EQ(s->uniformblocks.count, 3);
    const uniformblockentry &a = s->uniformblocks[0], &b = s->uniformblocks[1], &c = s->uniformblocks[2];
    EXPECT_EQ(a.name, internparamname("animdata"));
    EXPECT_EQ(a.block, internparamname("animbuf"));
    EXPECT_EQ(a.binding, 3);
    // With a block and binding but no stride the stride is 0, whereas a plain uniform has -1 in
    // every number. The two values keep the cases apart.
    EXPECT_EQ(a.stride, 0);
    EXPECT_EQ(b.block, internparamname("bonebuf"));
    EXPECT_EQ(b.binding, 2);
    EXPECT_EQ(b.stride, 48);
    EXPECT_EQ(c.name, internparamname("plainone"));
    EXPECT_EQ(c.block, nullptr);
    EXPECT_EQ(c.binding, -1);
    EXPECT_EQ(c.stride, -1);
    EXPECT_EQ(c.location, -1);
    EXPECT_EQ(c.offset, -1);
    EXPECT_EQ(c.size, -1);
    // vbones gives no location and adds no entry, so the list holds vweights alone.
    ASSERT_EQ(s->attribs.count, 1);
    EXPECT_EQ(s->attribs[0].name, internparamname("vweights"));
    EXPECT_EQ(s->attribs[0].location, 6);
}

TEST(TexcoordBookkeeping, UsedSetsAndTheFreeComponent)
{
    // Bit i of used stands for texcoord[i], so sets 0 and 1 give 1 + 2 = 3. A free component is
    // sought in a set that is already written: one write without a mask takes the whole set, and
    // separate masks add up, so .xw and .y leave z. In the last row 16 is out of range and x is no
    // number, and both are ignored.
    struct tccase
    {
        const char *vs;
        int used, texcoord;
        char component;
    } cases[] = {
        {"MOV result.texcoord[0], a;\nMOV result.texcoord[1].xy, b;\n", 0x3, 1, 'z'},
        {"MOV result.texcoord[0], a;\n", 0x1, -1, 0},
        {"MOV result.texcoord[2].xw, a;\nMOV result.texcoord[2].y, b;\n", 0x4, 2, 'z'},
        {"MOV result.texcoord[3].rgb, a;\n", 0x8, 3, 'w'},
        {"MOV result.texcoord[16], a;\nMOV result.texcoord[x], a;\n", 0, -1, 0},
    };
    for(const tccase &c : cases)
    {
        EXPECT_EQ(usedtexcoords(c.vs), c.used) << c.vs;
        // The starting values are read only if the search succeeds; a row with texcoord -1 expects
        // it to fail.
        int texcoord = -1;
        char component = 0;
        bool found = freetexcoordcomponent(c.vs, texcoord, component);
        EXPECT_EQ(found, c.texcoord >= 0) << c.vs;
        if(found)
        {
            EXPECT_EQ(texcoord, c.texcoord) << c.vs;
            EXPECT_EQ(component, c.component) << c.vs;
        }
    }
}

TEST(FogEmulation, MovefogcoordRewritesBothProgramsOrStopsEarly)
{
    // The vertex program writes just x and y of set 0, which leaves z free to carry the fog
    // coordinate in the first call.
    const char *vs = "!!ARBvp1.0\nMOV result.texcoord[0].xy, vertex.texcoord[0];\nMOV result.fogcoord.x, eye.z;\nEND\n";
    const char *ps = "!!ARBfp1.0\nOPTION ARB_fog_linear;\nTEMP c;\nMUL result.color, c, fragment.color;\n"
                     "MOV result.color.a, fragment.fogcoord.x;\nEND\n";
    gentext v, p;
    gentextset(v, vs);
    gentextset(p, ps);
    movefogcoord(v, p, 0, 'z');
    EXPECT_STREQ(gentextstr(v), "!!ARBvp1.0\nMOV result.texcoord[0].xy, vertex.texcoord[0];\nMOV result.texcoord[0].z, eye.z;\nEND\n");
    // The edits keep the text length: five blanks fill up the replaced OPTION line, and one blank
    // stands before emufogcolor, a letter shorter than result.color. The write to result.color.a
    // stays, since fog is mixed into RGB alone. The factor is (end - coordinate) times the scale
    // in params.w, held to 0..1, and LRP uses it to weigh the shader colour against the fog
    // colour.
    EXPECT_STREQ(gentextstr(p), "!!ARBfp1.0\nTEMP emufogcolor;     \nTEMP c;\nMUL  emufogcolor, c, fragment.color;\n"
                                "MOV result.color.a, fragment.texcoord[0].z;\n"
                                "TEMP emufog;\nSUB emufog.x, state.fog.params.z, fragment.texcoord[0].z;\n"
                                "MUL_SAT emufog.x, emufog.x, state.fog.params.w;\n"
                                "LRP result.color.rgb, emufog.x, emufogcolor, state.fog.color;\nEND\n");
    // no fog coordinate written: nothing changes
    gentextset(v, "!!ARBvp1.0\nEND\n");
    // This fragment program does ask for fog. It must stay as it is all the same, because the
    // component it would read has not been written by the vertex program.
    gentextset(p, ps);
    movefogcoord(v, p, 0, 'z');
    EXPECT_STREQ(gentextstr(v), "!!ARBvp1.0\nEND\n");
    EXPECT_STREQ(gentextstr(p), ps);
    // no fog option: only the vertex program changes
    gentextset(v, "MOV result.fogcoord, a;\n");
    gentextset(p, "!!ARBfp1.0\nMOV result.color, a;\nEND\n");
    // The write without the .x mask is recognised too, and the set and component come straight
    // from the arguments 3 and w.
    movefogcoord(v, p, 3, 'w');
    EXPECT_STREQ(gentextstr(v), "MOV result.texcoord[3].w, a;\n");
    EXPECT_STREQ(gentextstr(p), "!!ARBfp1.0\nMOV result.color, a;\nEND\n");
    gentextfree(v);
    gentextfree(p);
}

TEST_F(Generators, WaterVariantInGlslAndAssemblyForms)
{
    // The last argument is the row that receives the variant, here 2.
    shaderrecord *g = base("wglsl", SHADER_GLSL);
    ASSERT_TRUE(makewatervariant(g, "wglsl", "void main(void)\n{\n    gl_Position = ftransform();\n    #pragma VOSK2_water\n}\n",
                                 "void main(void)\n{\n    gl_FragColor = vec4(1.0);\n    #pragma VOSK2_water\n}\n", 2));
    ASSERT_EQ(g->variants[2].count, 1);
    EXPECT_STREQ(g->variants[2][0]->name, "<water>wglsl");
    EXPECT_EQ(g->variants[2][0]->variantof, g);
    EXPECT_EQ(vstext("<water>wglsl"), "uniform vec4 waterfadeparams; varying float waterfade;\nvoid main(void)\n{\n"
                                      "    gl_Position = ftransform();\n    #pragma VOSK2_water\n"
                                      "waterfade = gl_Vertex.z*waterfadeparams.x + waterfadeparams.y;\n}\n");
    EXPECT_EQ(pstext("<water>wglsl"), "uniform vec4 waterfadeparams; varying float waterfade;\nvoid main(void)\n{\n"
                                      "    gl_FragColor = vec4(1.0);\n    #pragma VOSK2_water\ngl_FragColor.a = waterfade;\n}\n");

    const char *ps = "!!ARBfp1.0\nMOV result.color, fragment.color;\n#pragma VOSK2_water\nEND\n";
    // The texture coordinate limit steers each row to another way of carrying the fade. In the
    // first, set 2 is unused as well, but the free z of set 1 is preferred. In the second, set 0
    // is fully written and set 1 is within the limit of 4. In the third, the limit of 1 leaves no
    // set.
    struct asmcase
    {
        const char *name;
        int texcoords;
        const char *vs, *wantvs, *wantpsline;
    } cases[] = {
        // a free component of a written set carries the fade
        {"wcarrier", 8, "!!ARBvp1.0\nMOV result.texcoord[0], a;\nMOV result.texcoord[1].xy, a;\n#pragma VOSK2_water\nEND\n",
         "!!ARBvp1.0\nMOV result.texcoord[0], a;\nMOV result.texcoord[1].xy, a;\n#pragma VOSK2_water\n"
         "MAD result.texcoord[1].z, vertex.position.z, program.env[8].x, program.env[8].y;\nEND\n",
         "MOV result.color.a, fragment.texcoord[1].z;\n"},
        // else component w of the first unwritten set
        {"wunused", 4, "!!ARBvp1.0\nMOV result.texcoord[0], a;\n#pragma VOSK2_water\nEND\n",
         "!!ARBvp1.0\nMOV result.texcoord[0], a;\n#pragma VOSK2_water\n"
         "MAD result.texcoord[1].w, vertex.position.z, program.env[8].x, program.env[8].y;\nEND\n",
         "MOV result.color.a, fragment.texcoord[1].w;\n"},
        // else the fog coordinate
        {"wfog", 1, "!!ARBvp1.0\nMOV result.texcoord[0], a;\n#pragma VOSK2_water\nEND\n",
         "!!ARBvp1.0\nMOV result.texcoord[0], a;\n#pragma VOSK2_water\nEND\n",
         "MAD result.color.a, fragment.fogcoord.x, program.env[8].z, program.env[8].w;\n"},
    };
    for(const asmcase &c : cases)
    {
        // Has to be set before the generator runs, because it decides there which set is still
        // free.
        maxtexcoords = c.texcoords;
        shaderrecord *s = base(c.name, 0);
        ASSERT_TRUE(makewatervariant(s, c.name, c.vs, ps, 2)) << c.name;
        std::string variant = std::string("<water>") + c.name;
        EXPECT_EQ(vstext(variant.c_str()), c.wantvs) << c.name;
        // With the fog coordinate the vertex program is unchanged and the scaling moves into the
        // fragment program, using z and w of the same parameter in place of x and y.
        EXPECT_EQ(pstext(variant.c_str()), std::string("!!ARBfp1.0\nMOV result.color, fragment.color;\n#pragma VOSK2_water\n") +
                                               c.wantpsline + "END\n")
            << c.name;
    }

    // refused: a row past the last one, a pragma in one text only
    shaderrecord *r = base("wrefused", 0);
    EXPECT_FALSE(makewatervariant(r, "wrefused", cases[0].vs, ps, 5));
    EXPECT_FALSE(makewatervariant(r, "wrefused", cases[0].vs, "!!ARBfp1.0\nEND\n", 2));
    // The refusal comes before a record is made, so neither the name nor an entry in a row is left
    // behind.
    EXPECT_EQ(lookupshader("<water>wrefused"), nullptr);
    for(const dynarray<shaderrecord *> &row : r->variants)
        EXPECT_EQ(row.count, 0);
}

const char *const SMVS = "void main(void)\n{\n    gl_Position = ftransform();\n    #pragma VOSK2_shadowmap\n}\n";
const char *const SMPS = "uniform sampler2D tex0;\nvoid main(void)\n{\n    vec4 light = vec4(1.0);\n    #pragma VOSK2_shadowmap light\n"
                         "    gl_FragColor = light;\n}\n";

TEST_F(Generators, ShadowmapVariantSmoothPlainAndWithoutFramebufferObjects)
{
    // Selects the form with a gradual edge; the second half of the test turns it off.
    smoothshadowmappeel = 1;
    shaderrecord *smooth = base("smsmooth", SHADER_GLSL);
    makeshadowmapvariant(smooth, SMVS, SMPS);
    ASSERT_EQ(smooth->variants[1].count, 1);
    EXPECT_STREQ(smooth->variants[1][0]->name, "<shadowmap>smsmooth");
    EXPECT_EQ(vstext("<shadowmap>smsmooth"), "varying vec3 shadowmaptc;\nvoid main(void)\n{\n    gl_Position = ftransform();\n"
                                             "    #pragma VOSK2_shadowmap\nshadowmaptc = vec3(gl_TextureMatrix[2] * gl_Vertex);\n}\n");
    // Head and tail are shared by the smooth and the plain form, so a mismatch in one form alone
    // points at the shadow test between them.
    const std::string head = "uniform sampler2D tex0;\nvarying vec3 shadowmaptc;\nuniform sampler2D shadowmap;\nuniform vec4 "
                             "shadowmapambient;\nvoid main(void)\n{\n    vec4 light = vec4(1.0);\n    #pragma VOSK2_shadowmap light\n";
    // Shadow takes away just the light above the ambient level. Light 0.8 with ambient 0.3 in full
    // shadow becomes 0.3, while light 0.2 is already below it and stays 0.2.
    const std::string tail = "light.rgb -= shadowed*clamp(light.rgb - shadowmapambient.rgb, 0.0, 1.0);\n    gl_FragColor = light;\n}\n";
    // Take smvals = (0.5, 1, 0.35, 1). At depth 0.3 smdiff is (0.2, 0.05), so shadowed is 1 - 8 *
    // 0.05 = 0.6. At depth 0.6 both differences are clamped to 0 and shadowed is 0.
    EXPECT_EQ(pstext("<shadowmap>smsmooth"),
              head + "vec4 smvals = texture2D(shadowmap, shadowmaptc.xy);\nvec2 smdiff = clamp(smvals.xz - shadowmaptc.zz*smvals.y, "
                     "0.0, 1.0);\nfloat shadowed = clamp((smdiff.x > 0.0 ? smvals.w : 0.0) - 8.0*smdiff.y, 0.0, 1.0);\n" +
                  tail);

    smoothshadowmappeel = 0;
    // Here the test is a hard one: depth times smvals.y has to lie between smvals.z and smvals.x.
    // With 0.1 and 0.5 as limits and smvals.y 1, a depth of 0.3 gives 1 and a depth of 0.6 gives
    // 0.
    glcaps.hasfbo = false;
    shaderrecord *plain = base("smplain", SHADER_GLSL);
    makeshadowmapvariant(plain, SMVS, SMPS);
    EXPECT_EQ(pstext("<shadowmap>smplain"), head + "vec4 smvals = texture2D(shadowmap, shadowmaptc.xy);\nfloat smtest = "
                                                   "shadowmaptc.z*smvals.y;\nfloat shadowed = smtest < smvals.x && smtest > "
                                                   "smvals.z ? smvals.y : 0.0;\n" +
                                                tail);

    // assembly: the first unwritten set carries the shadow-map coordinates
    glcaps.hasfbo = true;
    shaderrecord *arb = base("smarb", 0);
    makeshadowmapvariant(arb, "!!ARBvp1.0\nMOV result.texcoord[0], a;\n#pragma VOSK2_shadowmap\nEND\n",
                         "!!ARBfp1.0\nTEMP light;\n#pragma VOSK2_shadowmap light\nMOV result.color, light;\nEND\n");
    // Set 0 is written in full, so set 1 is taken. Three rows of the matrix are enough, because
    // the fragment program reads x and y for the lookup and z as the depth.
    EXPECT_EQ(vstext("<shadowmap>smarb"), "!!ARBvp1.0\nMOV result.texcoord[0], a;\n#pragma VOSK2_shadowmap\n"
                                          "DP4 result.texcoord[1].x, state.matrix.texture[2].row[0], vertex.position;\n"
                                          "DP4 result.texcoord[1].y, state.matrix.texture[2].row[1], vertex.position;\n"
                                          "DP4 result.texcoord[1].z, state.matrix.texture[2].row[2], vertex.position;\nEND\n");
    // SLT reads smtest.y before it writes smtest.xy. Afterwards x is 1 if the depth is below
    // smvals.x, and y is 1 if it is below smvals.z. The saturated w * x - y is the shadow, and the
    // last two generated lines darken down to the ambient level as the GLSL form does.
    EXPECT_EQ(pstext("<shadowmap>smarb"), "!!ARBfp1.0\nTEMP light;\n#pragma VOSK2_shadowmap light\n"
                                          "TEMP smvals, smtest, smambient;\nTEX smvals, fragment.texcoord[1], texture[7], 2D;\n"
                                          "MUL smtest.y, fragment.texcoord[1].z, smvals.y;\nSLT smtest.xy, smtest.y, smvals.xzzz;\n"
                                          "MAD_SAT smvals.w, smvals.w, smtest.x, -smtest.y;\n"
                                          "SUB_SAT smambient.rgb, light, program.env[7];\nMAD light.rgb, smvals.w, -smambient, light;\n"
                                          "MOV result.color, light;\nEND\n");

    // no colour name, or every set taken without fog sharing: nothing
    shaderrecord *none = base("smnone", SHADER_GLSL);
    makeshadowmapvariant(none, SMVS, "void main(void)\n{\n    #pragma VOSK2_shadowmap\n}\n");
    // Set 0 is written, so a limit of 1 leaves nothing to carry the shadow coordinates.
    maxtexcoords = 1;
    makeshadowmapvariant(arb, "!!ARBvp1.0\nMOV result.texcoord[0], a;\n#pragma VOSK2_shadowmap\nEND\n",
                         "!!ARBfp1.0\nTEMP light;\n#pragma VOSK2_shadowmap light\nEND\n");
    EXPECT_EQ(none->variants[1].count, 0);
    // The one entry is the variant made above; the refused call has added nothing.
    EXPECT_EQ(arb->variants[1].count, 1);
}

TEST_F(Generators, ShadowmapVariantBringsItsWaterAndDynamicLightVariants)
{
    shaderrecord *s = base("smfamily", SHADER_GLSL);
    makeshadowmapvariant(s, "void main(void)\n{\n    #pragma VOSK2_shadowmap\n    #pragma VOSK2_dynlight\n    #pragma VOSK2_water\n}\n",
                         "void main(void)\n{\n    vec4 c = vec4(1.0);\n    #pragma VOSK2_shadowmap c\n    #pragma VOSK2_dynlight c\n"
                         "    gl_FragColor = c;\n    #pragma VOSK2_water\n}\n");
    // Row 1 holds the shadow variant and its five light variants. The water form of each goes two
    // rows further on, which gives six in row 3.
    ASSERT_EQ(s->variants[1].count, 6);
    ASSERT_EQ(s->variants[3].count, 6);
    EXPECT_STREQ(s->variants[1][0]->name, "<shadowmap>smfamily");
    EXPECT_STREQ(s->variants[3][0]->name, "<water><shadowmap>smfamily");
    for(int k = 1; k <= 5; k++)
    {
        const std::string light = "<dynlight " + std::to_string(k) + "><shadowmap>smfamily";
        // The prefixes show the order of generation, the last one applied standing first. Index 0
        // is the shadow variant, so light variant k is at index k here and not at k - 1.
        EXPECT_EQ(s->variants[1][k]->name, light);
        EXPECT_EQ(s->variants[3][k]->name, "<water>" + light);
    }
}

TEST_F(Generators, LongColourNamesGiveCompleteCode)
{
    // The name is used twice in one generated line, which makes that line longer than 200
    // characters. The searches below want it whole, so a shortened line is caught.
    const std::string colour(100, 'c');
    shaderrecord *s = base("longcolour", SHADER_GLSL);
    makeshadowmapvariant(s, SMVS, ("void main(void)\n{\n    #pragma VOSK2_shadowmap " + colour + "\n}\n").c_str());
    makedynlightvariants(s, "longcolour", "void main(void)\n{\n    #pragma VOSK2_dynlight\n}\n",
                         ("void main(void)\n{\n    #pragma VOSK2_dynlight " + colour + "\n}\n").c_str(), 0);
    EXPECT_NE(pstext("<shadowmap>longcolour").find(colour + ".rgb -= shadowed*clamp(" + colour +
                                                   ".rgb - shadowmapambient.rgb, 0.0, 1.0);\n}\n"),
              std::string::npos);
    // Lights are counted from 0, so variant 5 ends with dynlight4. The closing brace in the wanted
    // text proves that nothing after the long line was lost.
    EXPECT_NE(pstext("<dynlight 5>longcolour")
                  .find(colour + ".rgb += dynlight4color.rgb * (1.0 - clamp(dot(dynlight4dir, dynlight4dir), 0.0, 1.0));\n}\n"),
              std::string::npos);
}

const char *const DLVS = "void main(void)\n{\n    gl_Position = ftransform();\n    #pragma VOSK2_dynlight\n}\n";
const char *const DLPS = "void main(void)\n{\n    vec4 light = vec4(0.0);\n    #pragma VOSK2_dynlight light\n    gl_FragColor = light;\n}\n";

TEST_F(Generators, GlslDynamicLightsWithFewVaryingsDeriveTheFurtherLights)
{
    // With 32 varyings just light 0 gets a direction of its own. The limit of 64 further down is
    // enough for one per light.
    maxvaryings = 32;
    shaderrecord *s = base("dlfew", SHADER_GLSL);
    makedynlightvariants(s, "dlfew", DLVS, DLPS, 0);
    // Variant k lights with lights 0 to k - 1 and is stored at index k - 1.
    ASSERT_EQ(s->variants[0].count, 5);
    for(int k = 1; k <= 5; k++)
        EXPECT_EQ(s->variants[0][k - 1]->name, "<dynlight " + std::to_string(k) + ">dlfew");
    EXPECT_EQ(vstext("<dynlight 2>dlfew"), "uniform vec4 dynlight0pos;\nvarying vec3 dynlight0dir;\nvoid main(void)\n{\n"
                                           "    gl_Position = ftransform();\n    #pragma VOSK2_dynlight\n"
                                           "dynlight0dir = gl_Vertex.xyz*dynlight0pos.w + dynlight0pos.xyz;\n}\n");
    // The second direction is worked out from the first: dir1 = dir0 * offset.w + offset.xyz. On
    // one axis, dir0 = 3 with an offset of 1.5 and a w of 0.5 gives 3. The light falls off with
    // the squared length: at 0.25 it adds 0.75 of its colour, and from 1 on nothing.
    EXPECT_EQ(pstext("<dynlight 2>dlfew"),
              "uniform vec4 dynlight1offset;\nuniform vec4 dynlight0color, dynlight1color;\nvarying vec3 dynlight0dir;\n"
              "void main(void)\n{\n    vec4 light = vec4(0.0);\n    #pragma VOSK2_dynlight light\n"
              "light.rgb += dynlight0color.rgb * (1.0 - clamp(dot(dynlight0dir, dynlight0dir), 0.0, 1.0));\n"
              "vec3 dynlight1dir = dynlight0dir*dynlight1offset.w + dynlight1offset.xyz;\n"
              "light.rgb += dynlight1color.rgb * (1.0 - clamp(dot(dynlight1dir, dynlight1dir), 0.0, 1.0));\n"
              "    gl_FragColor = light;\n}\n");

    maxvaryings = 64;
    shaderrecord *many = base("dlmany", SHADER_GLSL);
    makedynlightvariants(many, "dlmany", DLVS, DLPS, 0);
    // A search with rfind limited to position 0 tests for a prefix, so the declarations must be
    // the very first text.
    EXPECT_EQ(vstext("<dynlight 3>dlmany").rfind("uniform vec4 dynlight0pos, dynlight1pos, dynlight2pos;\n"
                                                 "varying vec3 dynlight0dir, dynlight1dir, dynlight2dir;\nvoid main",
                                                 0),
              0u);
    // Every light has its own varying here, so no offset uniform may be declared.
    EXPECT_EQ(pstext("<dynlight 3>dlmany").find("offset"), std::string::npos);
}

const char *const ARBDLPS = "!!ARBfp1.0\nTEMP light;\nMOV light, fragment.color;\n#pragma VOSK2_dynlight light\nMOV result.color, "
                            "light;\nEND\n";

// Writes sets 0 to sets - 1 without a mask, so no single component stays free and the first unused
// set is number sets. The text ends with the four characters of END and its line break, and tests
// cut those off to add lines.
std::string arbvertex(int sets)
{
    std::string vs = "!!ARBvp1.0\n";
    for(int i = 0; i < sets; i++)
        vs += "MOV result.texcoord[" + std::to_string(i) + "], vertex.texcoord[0];\n";
    return vs + "#pragma VOSK2_dynlight\nEND\n";
}

// The flag w tells whether the fourth component is set to 1. It is false when that component
// carries the fog coordinate instead.
std::string directlight(int texcoord, int env, bool w)
{
    std::string t = std::to_string(texcoord), e = std::to_string(env);
    return "MAD result.texcoord[" + t + "].xyz, vertex.position, program.env[" + e + "].w, program.env[" + e + "];\n" +
           (w ? "MOV result.texcoord[" + t + "].w, 1;\n" : "");
}

TEST_F(Generators, AssemblyDynamicLightsTakeTheFreeSetsInOrder)
{
    // sets 0..2 written: lights 1..5 get sets 3..7
    shaderrecord *s = base("dlsets", 0);
    makedynlightvariants(s, "dlsets", arbvertex(3).c_str(), ARBDLPS, 0);
    ASSERT_EQ(s->variants[0].count, 5);
    std::string want = arbvertex(3);
    want.resize(want.size() - 4);
    for(int i = 0; i < 5; i++)
        want += directlight(3 + i, 10 + i, true);
    EXPECT_EQ(vstext("<dynlight 5>dlsets"), want + "END\n");
    // DPH adds the w of its second operand to the dot product of x, y and z. With w = 1 and the
    // first operand negated it gives 1 - d * d in one instruction, for example 0.75 when the
    // squared length is 0.25.
    EXPECT_NE(pstext("<dynlight 5>dlsets")
                  .find("#pragma VOSK2_dynlight light\nTEMP dynlight;\nDPH_SAT dynlight.x, -fragment.texcoord[3], fragment.texcoord[3];\n"
                        "MAD light.rgb, program.env[10], dynlight.x, light;\nDPH_SAT dynlight.x, -fragment.texcoord[4], "
                        "fragment.texcoord[4];\nMAD light.rgb, program.env[11], dynlight.x, light;\n"),
              std::string::npos);

    // only set 7 free: light 0 gets it, the others follow from its offsets
    shaderrecord *one = base("dlone", 0);
    // Sets 0 to 6 are written. One free set is enough for all five variants, because just light 0
    // needs to come from the vertex program.
    makedynlightvariants(one, "dlone", arbvertex(7).c_str(), ARBDLPS, 0);
    ASSERT_EQ(one->variants[0].count, 5);
    want = arbvertex(7);
    want.resize(want.size() - 4);
    EXPECT_EQ(vstext("<dynlight 2>dlone"), want + directlight(7, 10, true) + "END\n");
    // Light 0 can use DPH since its set has w = 1. The derived direction is written in x, y and z
    // alone, so the second light needs DP3 and a separate subtraction from 1.
    EXPECT_EQ(pstext("<dynlight 2>dlone"), "!!ARBfp1.0\nTEMP light;\nMOV light, fragment.color;\n#pragma VOSK2_dynlight light\n"
                                           "TEMP dynlight;\nDPH_SAT dynlight.x, -fragment.texcoord[7], fragment.texcoord[7];\n"
                                           "MAD light.rgb, program.env[10], dynlight.x, light;\n"
                                           "TEMP dynlightdir;\nMAD dynlightdir.xyz, fragment.texcoord[7], program.env[0].w, "
                                           "program.env[0];\nDP3_SAT dynlight.x, dynlightdir, dynlightdir;\nSUB dynlight.x, 1, "
                                           "dynlight.x;\nMAD light.rgb, program.env[11], dynlight.x, light;\n"
                                           "MOV result.color, light;\nEND\n");

    // the DPH work-around
    ati_dph_bug = 1;
    shaderrecord *dph = base("dldph", 0);
    // Under this flag light 0 too is computed with DP3 and SUB. Nothing reads w then, so the
    // vertex program must not write it.
    makedynlightvariants(dph, "dldph", arbvertex(1).c_str(), ARBDLPS, 0);
    EXPECT_EQ(vstext("<dynlight 1>dldph").find("MOV result.texcoord[1].w"), std::string::npos);
    EXPECT_NE(pstext("<dynlight 1>dldph")
                  .find("TEMP dynlight;\nDP3_SAT dynlight.x, fragment.texcoord[1], fragment.texcoord[1];\nSUB dynlight.x, 1, "
                        "dynlight.x;\nMAD light.rgb, program.env[10], dynlight.x, light;\n"),
              std::string::npos);
    ati_dph_bug = 0;

    // every set written: no variants
    shaderrecord *full = base("dlfull", 0);
    // Even one light needs a set for its direction, and the derived lights hang on light 0, so no
    // variant can be made at all.
    makedynlightvariants(full, "dlfull", arbvertex(8).c_str(), ARBDLPS, 0);
    EXPECT_EQ(full->variants[0].count, 0);
    // row 3's water variants would land in row 5: not made
    shaderrecord *late = base("dllate", 0);
    makedynlightvariants(late, "dllate", (arbvertex(1) + "#pragma VOSK2_water\n").c_str(),
                         "!!ARBfp1.0\nTEMP light;\n#pragma VOSK2_dynlight light\n#pragma VOSK2_water\nEND\n", 3);
    // The light variants themselves fit into row 3 and are still made; only the water step after
    // them is left out.
    EXPECT_EQ(late->variants[3].count, 5);
    EXPECT_EQ(lookupshader("<water><dynlight 1>dllate"), nullptr);
}

TEST_F(Generators, AssemblyDynamicLightsShareTheFogSetWhenFogIsEmulated)
{
    // Emulation applies to this pair because the vertex program writes the fog coordinate and the
    // fragment program has the linear fog option.
    emulatefog = 1;
    reservedynlighttc = 2;
    maxtexcoords = 4;
    const char *vs = "!!ARBvp1.0\nMOV result.texcoord[0], a;\nMOV result.texcoord[1], a;\nMOV result.fogcoord.x, b;\n"
                     "#pragma VOSK2_dynlight\nEND\n";
    const char *ps = "!!ARBfp1.0\nOPTION ARB_fog_linear;\nTEMP light;\n#pragma VOSK2_dynlight light\nMOV result.color, light;\nEND\n";
    shaderrecord *s = base("dlfog", 0);
    makedynlightvariants(s, "dlfog", vs, ps, 0);
    ASSERT_EQ(s->variants[0].count, 5);
    for(int k = 1; k <= 5; k++)
    {
        const std::string name = "<dynlight " + std::to_string(k) + ">dlfog";
        const std::string v = vstext(name.c_str()), p = pstext(name.c_str());
        // set 2 carries light 0 in x, y, z and the fog coordinate in w
        EXPECT_NE(v.find(directlight(2, 10, false)), std::string::npos) << name;
        // The original write to fogcoord.x is redirected into the free w of the light's set. No
        // fogcoord may remain in the vertex text, as the next check makes sure.
        EXPECT_NE(v.find("MOV result.texcoord[2].w, b;\n"), std::string::npos) << name;
        EXPECT_EQ(v.find("fogcoord"), std::string::npos) << name;
        // DPH would add w, which is now the fog coordinate and not 1, so the light has to use DP3.
        EXPECT_NE(p.find("DP3_SAT dynlight.x, fragment.texcoord[2], fragment.texcoord[2];\n"), std::string::npos) << name;
        EXPECT_NE(p.find("SUB emufog.x, state.fog.params.z, fragment.texcoord[2].w;\n"), std::string::npos) << name;
    }
}

TEST_F(Generators, OverrideVariantSharesTheUnchangedPartThroughTheRowReference)
{
    shaderrecord *b = base("obase", 0);
    // Made directly in row 1, where it becomes entry 0. The override variants below refer back to
    // this entry and not to the base.
    shaderrecord *first = newshader(0, "<variant:0,1>obase", "!!ARBvp1.0\nEND\n", "!!ARBfp1.0\nEND\n", b, 1);
    ASSERT_NE(first, nullptr);
    const char *ps = "!!ARBfp1.0\n#pragma VOSK2_variantoverride MOV result.color, 1; #\nMOV result.color, fragment.color;\nEND\n";
    makeoverridevariant(b, first->name, 1, "!!ARBvp1.0\nEND\n", ps);
    ASSERT_EQ(b->variants[1].count, 2);
    shaderrecord *second = b->variants[1][1];
    EXPECT_STREQ(second->name, "<variant:1,1><variant:0,1>obase");
    EXPECT_EQ(second->vertextext, nullptr);
    EXPECT_EQ(second->reusevertex, first);
    EXPECT_STREQ(second->fragmenttext, ("!!ARBfp1.0\n" + std::string(29, ' ') +
                                        " MOV result.color, 1; # MOV result.color, fragment.color;\nEND\n")
                                           .c_str());
    // without "override" directly after it the line break stays
    makeoverridevariant(b, first->name, 1, "!!ARBvp1.0\n#pragma VOSK2_variant\nEND\n", "!!ARBfp1.0\nEND\n");
    ASSERT_EQ(b->variants[1].count, 3);
    EXPECT_STREQ(b->variants[1][2]->vertextext, ("!!ARBvp1.0\n" + std::string(21, ' ') + "\nEND\n").c_str());
    EXPECT_EQ(b->variants[1][2]->reusefragment, first);
}

} // namespace
