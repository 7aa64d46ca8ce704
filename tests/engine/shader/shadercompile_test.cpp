// Tests of shader compilation on Mesa's llvmpipe under a private Xvfb, on each render path the GL set-up gives: the standard files, error reports, samplers, uniforms, refusals, variants and the rebuild after a release.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <cstring>
#include <string>

#include "engine/core/glfuncs.h"
#include "engine/render/rendersettings.h"
#include "engine/script/console.h"
#include "engine/script/serverlog.h"
#include "engine/shader/shadercaps.h"
#include "engine/ui/menus.h"
#include "tests/support/consolecapture.h"
#include "tests/support/outsidetool.h"
#include "tests/support/shadercontext.h"

namespace
{

// These names must be defined on every path the fixture runs. The name does not settle whether a
// record is GLSL or assembly; the tests ask isglsl() instead.
const char *const STANDARDNAMES[] = {"default", "stdworld", "rect", "cubemap", "notexture", "nocolor", "nocolorglsl", "fogged",
                                     "foggednotexture", "notextureglsl", "foggednotextureglsl"};

// Whether any console line since the test began holds the text.
bool consolecontains(const std::string &text)
{
    for(int i = 0; i < consolelines.count; i++)
        if(std::string(consolelines[i].text).find(text) != std::string::npos)
            return true;
    return false;
}

// Each test runs once per render path, with its own GL context and a log in its own scratch
// directory. If SetUp fails, gtest skips the test body but still calls TearDown.
class ShaderPath : public testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        if(!context.open(GetParam()))
            FAIL() << context.failure;
        ASSERT_TRUE(setlogfile(logs.file("log.txt").c_str()));
    }
    // TearDown runs before the members are destroyed, so the log is closed while its scratch
    // directory object still exists.
    void TearDown() override { closelogfile(); }
    std::string logtext()
    {
        // Without the flush the file could lack the newest lines, which are the ones a test has
        // just provoked.
        fflush(logstream());
        return readfilebytes(logs.file("log.txt"));
    }
    // Path 1 runs assembly only, path 2 GLSL only and path 3 both, so this is also true on a path
    // where assembly shaders compile.
    bool glsl() const { return renderpath == 2 || renderpath == 3; }

    shadercontext context;
    scratchdir logs;
};

TEST_P(ShaderPath, FallbacksAndStandardFilesCompileWithoutErrors)
{
    // Both fallbacks are looked up before readshaderdefs, so they cannot depend on the standard
    // files.
    shaderrecord *fallback = lookupshader("<init>default"), *plain = lookupshader("<init>notexture");
    ASSERT_NE(fallback, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(fallback->detailshader, nullptr);
    EXPECT_NE(plain->detailshader, nullptr);
    // Path 3 runs GLSL too, yet its fallback is an assembly shader; only path 2 has a GLSL one.
    EXPECT_EQ(fallback->isglsl(), renderpath == 2);
    EXPECT_GT(maxtexcoords, 0);

    workingdirectory here(PROJECT_SOURCE_DIR);
    readshaderdefs();
    for(const char *name : STANDARDNAMES)
    {
        EXPECT_EQ(runscript((std::string("isshaderdefined ") + name).c_str()), 1) << name;
        shaderrecord *s = findshader(name);
        ASSERT_NE(s, nullptr) << name;
        // A GLSL record holds one linked program, an assembly record two separate ones, so the
        // proof of a successful build differs by kind.
        if(s->isglsl())
            EXPECT_NE(s->program, 0u) << name;
        else
            EXPECT_TRUE(s->vertexprogram && s->fragmentprogram) << name;
    }
    for(const char *bad : {"COMPILE ERROR", "GLSL ERROR", "EXCEEDED NATIVE LIMITS"})
        EXPECT_FALSE(consolecontains(bad)) << bad << "\n" << logtext();
    EXPECT_STREQ(shaderdefsfile(), renderpath == 2 ? "data/glsl.cfg" : "data/stdshader.cfg");
    // readshaderdefs ends with the default shader bound
    EXPECT_EQ(curshader, defaultshader->detailshader);
}

TEST_P(ShaderPath, RecordsKeepTheirPlaceAcrossReleaseAndRebuild)
{
    workingdirectory here(PROJECT_SOURCE_DIR);
    readshaderdefs();
    // This shader comes from no file, so finding it again after the rebuild shows that it was
    // built from the text its record keeps. Path 3 could take either form and gets the GLSL one.
    const char *own = glsl() ? "shader 4 mapshader [void main(void) { gl_Position = ftransform(); }] [void main(void) { gl_FragColor = vec4(1.0); }]"
                             : "shader 0 mapshader [!!ARBvp1.0\nOPTION ARB_position_invariant;\nEND\n] [!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n]";
    runscript(own);
    shaderrecord *mine = findshader("mapshader"), *world = findshader("stdworld");
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(world, nullptr);
    // A release drops the GL programs but not the records: findshader no longer returns them,
    // while the old pointers can still be read and the vertex text is still there.
    releaseshaders();
    EXPECT_EQ(curshader, nullptr);
    EXPECT_EQ(findshader("mapshader"), nullptr);
    EXPECT_TRUE(world->invalid());
    EXPECT_NE(mine->vertextext, nullptr);
    initglstate(scr_w, scr_h, 0, 0, 0);
    rebuildshaders();
    // The same addresses must come back, because code that holds a shaderrecord pointer across the
    // release goes on using it.
    EXPECT_EQ(findshader("mapshader"), mine);
    EXPECT_EQ(findshader("stdworld"), world);
    EXPECT_TRUE(mine->isglsl() ? mine->program != 0 : mine->vertexprogram != 0);
    EXPECT_TRUE(world->valid());
}

TEST_P(ShaderPath, ChangingTheShadersSettingOnlyQueuesAChange)
{
    // startupphase is a global, so it is set to 0 just for this change and to 2 at the end. The
    // command must leave renderpath alone and only add an entry to changelist.
    startupphase = 0;
    int before = renderpath;
    runscript("shaders 0");
    EXPECT_EQ(renderpath, before);
    bool queued = false;
    for(const settingchange &c : changelist)
        queued |= !strcmp(c.description, "shaders");
    EXPECT_TRUE(queued);
    startupphase = 2;
}

// Paths with assembly programs, and paths with GLSL.
class AssemblyPath : public ShaderPath
{
};
// Separate fixture classes let each group of tests have its own list of paths. The tests written
// for ShaderPath are not repeated for a derived class.
class GlslPath : public ShaderPath
{
};

TEST_P(AssemblyPath, ErrorsAreReportedWithTheirPosition)
{
    // The vertex program is valid and only the third line here is wrong, so the report must name
    // the PS stage.
    const std::string ps = "!!ARBfp1.0\nTEMP c;\nBOGUS result.color, c;\nEND\n";
    runscript(("shader 0 badassembly [!!ARBvp1.0\nOPTION ARB_position_invariant;\nEND\n] [" + ps + "]").c_str());
    EXPECT_TRUE(consolecontains("COMPILE ERROR (PS:badassembly) - "));
    // lookupshader still returns the record of a failed compile, marked invalid, whereas
    // findshader gives null for it.
    shaderrecord *s = lookupshader("badassembly");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->invalid());
    EXPECT_EQ(findshader("badassembly"), nullptr);
    const std::string log = logtext();
    size_t here = log.find(" <<HERE>> \n");
    ASSERT_NE(here, std::string::npos) << log;
    // the text before the mark and the rest after it make the whole program
    size_t start = log.rfind("!!ARBfp1.0", here);
    ASSERT_NE(start, std::string::npos) << log;
    // The mark is 11 characters long with its spaces and line break, and the program is 46. If the
    // mark came 19 characters in, before BOGUS, the first piece would be those 19 and the second
    // the 27 that follow the mark; joined, they must equal the source exactly.
    std::string rebuilt = log.substr(start, here - start) + log.substr(here + 11, ps.size() - (here - start));
    EXPECT_EQ(rebuilt, ps) << log;
}

TEST_P(GlslPath, ErrorsLogTheNumberedSourceUpTo1000Lines)
{
    std::string ps = "void main(void) { gl_FragColor = undefinedthing; }\n";
    for(int i = 0; i < 1200; i++)
        ps += "#define FILLER 1\n";
    runscript(("shader 4 badglsl [void main(void) { gl_Position = ftransform(); }] [" + ps + "]").c_str());
    EXPECT_TRUE(consolecontains("GLSL ERROR (FS:badglsl)"));
    EXPECT_EQ(findshader("badglsl"), nullptr);
    const std::string log = logtext();
    // Numbering starts at 1. The line break in front of each number keeps a search for "1: " from
    // matching the end of a larger number such as 11.
    EXPECT_NE(log.find("\n1: void main(void) { gl_FragColor = undefinedthing; }\n"), std::string::npos);
    EXPECT_NE(log.find("\n1000: #define FILLER 1\n"), std::string::npos);
    EXPECT_EQ(log.find("\n1001: "), std::string::npos);

    // both parts compile, but without a vertex main the link fails
    runscript("shader 4 badlink [float halved(float x) { return x * 0.5; }] [void main(void) { gl_FragColor = vec4(1.0); }]");
    // A link failure is reported under PROG instead of a stage name, and the shader is as
    // unavailable as after a compile error.
    EXPECT_TRUE(consolecontains("GLSL ERROR (PROG:badlink)")) << lastconsoleline();
    EXPECT_EQ(findshader("badlink"), nullptr);
}

TEST_P(GlslPath, SamplersAreSetAndTheProbeLeavesNoProgramInUse)
{
    std::string ps = "uniform sampler2D tex0, tex1, tex2, tex3, tex4, tex5, tex6, tex7;\nvoid main(void) {\n    gl_FragColor = ";
    // Eight lookups are summed into one statement: the first seven end in a plus sign, and the
    // last closes both the statement and main. Every sampler has to affect the output, or the
    // linker may drop it and it would have no location.
    for(int i = 0; i < 8; i++)
        ps += "texture2D(tex" + std::to_string(i) + ", gl_TexCoord[0].xy)" + (i < 7 ? " + " : ";\n}\n");
    runscript(("shader 4 eightsamplers [void main(void) { gl_Position = ftransform(); gl_TexCoord[0] = gl_MultiTexCoord0; }] [" + ps + "]").c_str());
    shaderrecord *s = findshader("eightsamplers");
    ASSERT_NE(s, nullptr);
    auto getuniformiv = (PFNGLGETUNIFORMIVPROC)SDL_GL_GetProcAddress("glGetUniformiv");
    ASSERT_NE(getuniformiv, nullptr);
    for(int i = 0; i < 8; i++)
    {
        // A sampler that was never set reads as unit 0, so tex1 to tex7 are the ones that prove
        // the assignment. Starting from -1 shows up a query that wrote nothing.
        GLint unit = -1;
        getuniformiv(s->program, glGetUniformLocation_(s->program, ("tex" + std::to_string(i)).c_str()), &unit);
        EXPECT_EQ(unit, i);
    }
    // Setting samplers needs the program in use, and the state must then go back to 0. A program
    // left bound would replace fixed-function drawing and assembly programs.
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
    EXPECT_TRUE(probeglsl());
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
}

TEST_P(GlslPath, UniformsInNamedBlocksGoToTheirBindingPoints)
{
    ASSERT_EQ(useubo, 1) << "Mesa offers uniform buffer objects";
    // std140 fixes the offsets: bones sits after one vec4, the array's
    // elements are 16 bytes apart
    const std::string vs = "#version 120\n"
                           "#extension GL_ARB_uniform_buffer_object : require\n"
                           "#pragma VOSK2_uniform bones bonebuf 2 16\n"
                           "#pragma VOSK2_uniform tint tintbuf 5\n"
                           "#pragma VOSK2_uniform wide widebuf 4 8\n"
                           "#pragma VOSK2_uniform absent nobuf 3\n"
                           "#pragma VOSK2_uniform plain\n"
                           "layout(std140) uniform bonebuf { vec4 pad; vec4 bones[4]; };\n"
                           "layout(std140) uniform tintbuf { vec4 tint; };\n"
                           "layout(std140) uniform widebuf { vec4 wide[2]; };\n"
                           "uniform vec4 plain;\n"
                           "void main(void) { gl_Position = ftransform() + pad + bones[3] + tint + wide[1] + plain; }\n";
    const std::string ps = "void main(void) { gl_FragColor = vec4(1.0); }";
    struct blockcase
    {
        const char *name, *block;
        int binding, offset, size; // offset and size -1: not bound
        int stride;                // as the debug line shows it: measured only when the entry sets a limit
    };
    // The size is that of the whole block, not of the uniform: bonebuf is 16 bytes of pad plus 4
    // elements of 16, which makes 80. widebuf is refused for its stride, so its binding stays at
    // 0, the value GL gives a block that was never assigned.
    const blockcase cases[] = {
        {"bones", "bonebuf", 2, 16, 80, 16},
        {"tint", "tintbuf", 5, 0, 16, 0},
        // its elements lie 16 bytes apart, more than the 8 it accepts
        {"wide", "widebuf", 0, -1, -1, 0},
        {"absent", "nobuf", -1, -1, -1, 0},
        {"plain", nullptr, -1, -1, -1, 0},
    };
    // The shader is defined once with the debug output off and once with it on. Each round uses a
    // new name and an emptied console, so neither the record nor the lines of the first round can
    // satisfy the second.
    for(int debug = 0; debug < 2; debug++)
    {
        dbgubo = debug;
        clearconsole();
        const std::string name = "blocks" + std::to_string(debug);
        runscript(("shader 4 " + name + " [" + vs + "] [" + ps + "]").c_str());
        shaderrecord *s = findshader(name.c_str());
        ASSERT_NE(s, nullptr) << lastconsoleline();
        // Entries that could not be bound are kept too, so the count is five and not two.
        ASSERT_EQ(s->uniformblocks.count, int(sizeof(cases) / sizeof(cases[0])));
        for(int i = 0; i < s->uniformblocks.count; i++)
        {
            const blockcase &c = cases[i];
            const uniformblockentry &u = s->uniformblocks[i];
            EXPECT_STREQ(u.name, c.name);
            EXPECT_EQ(u.offset, c.offset) << c.name;
            EXPECT_EQ(u.size, c.size) << c.name;
            // "nobuf" is left out because the program has no such block and there would be no
            // index to query.
            if(c.block && strcmp(c.block, "nobuf"))
            {
                // what the program itself says of the block's binding point
                GLuint index = glGetUniformBlockIndex_(s->program, c.block);
                ASSERT_NE(index, GL_INVALID_INDEX) << c.block;
                GLint binding = -1;
                glGetActiveUniformBlockiv_(s->program, index, GL_UNIFORM_BLOCK_BINDING, &binding);
                EXPECT_EQ(binding, c.binding) << c.block;
            }
            // For the first row this builds "UBO: bones:bonebuf:2, offset: 16, size: 80, stride:
            // 16".
            const std::string line = std::string("UBO: ") + c.name + ":" + (c.block ? c.block : "") + ":" + std::to_string(c.binding) +
                                     ", offset: " + std::to_string(c.offset) + ", size: " + std::to_string(c.size) +
                                     ", stride: " + std::to_string(c.stride);
            // Only bones and tint have an offset of 0 or more, so only they are printed, and only
            // in the debug round.
            EXPECT_EQ(consolecontains(line), debug && c.offset >= 0) << line;
        }
        EXPECT_EQ(consolecontains("UBO: "), debug == 1);
        EXPECT_GE(s->uniformblocks[4].location, 0) << "a plain uniform keeps its location";
    }
    // The setting is global and would otherwise go on printing in later tests.
    dbgubo = 0;
}

// Each case switches off one texture kind and defines a shader whose text mentions it. In the
// assembly cases the mention is only a comment line, so it is the text that is matched and not
// what the program samples.
TEST_P(ShaderPath, MissingTextureKindsAndWrongKindsAreRefused)
{
    const std::string glslvs = "void main(void) { gl_Position = ftransform(); }";
    const std::string arbvs = "!!ARBvp1.0\nOPTION ARB_position_invariant;\nEND\n";
    struct refusal
    {
        bool glsltype;
        const char *name, *ps;
        bool cubemaps, texrect;
    } cases[] = {
        {true, "refusedcube", "uniform samplerCube t; #define LOOKUP textureCube\nvoid main(void) { gl_FragColor = vec4(1.0); }", false, true},
        {true, "refusedrect", "#define LOOKUP texture2DRect\nvoid main(void) { gl_FragColor = vec4(1.0); }", true, false},
        {false, "refusedarbcube", "!!ARBfp1.0\n# CUBE;\nMOV result.color, fragment.color;\nEND\n", false, true},
        {false, "refusedarbrect", "!!ARBfp1.0\n# RECT;\nMOV result.color, fragment.color;\nEND\n", true, false},
    };
    for(const refusal &c : cases)
    {
        shadercaps.cubemaps = c.cubemaps;
        shadercaps.texrect = c.texrect;
        // A parameter is left pending on purpose. A refused definition must still use it up, or it
        // would attach to the next shader defined.
        runscript("setshader default; setpixelparam 0 1 1 1 1");
        // Type 4 marks GLSL and 0 assembly. On paths 1 and 2 one of the two kinds does not run at
        // all, so there those cases end in the same null lookup for that reason.
        runscript((std::string("shader ") + (c.glsltype ? "4 " : "0 ") + c.name + " [" + (c.glsltype ? glslvs : arbvs) + "] [" + c.ps + "]").c_str());
        EXPECT_EQ(lookupshader(c.name), nullptr) << c.name;
        EXPECT_EQ(pendingparams.count, 0) << c.name;
    }
    // With both kinds allowed again, only the shader's language can be the reason for what
    // follows.
    shadercaps.cubemaps = shadercaps.texrect = true;
    // the kind the path does not run is dropped without a word
    int lines = consolelines.count;
    // Path 3 runs both languages, so neither script is run there and the checks below hold without
    // any work.
    if(renderpath == 1)
        runscript(("shader 4 glslonassembly [" + glslvs + "] [void main(void) { gl_FragColor = vec4(1.0); }]").c_str());
    if(renderpath == 2)
        runscript(("shader 0 assemblyonglsl [" + arbvs + "] [!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n]").c_str());
    EXPECT_EQ(lookupshader("glslonassembly"), nullptr);
    EXPECT_EQ(lookupshader("assemblyonglsl"), nullptr);
    EXPECT_EQ(consolelines.count, lines);
}

TEST_P(ShaderPath, ApplyvariantUsesTheLastValidEntryOfTheRow)
{
    // Only path 2 uses GLSL text here; path 3 is tested with assembly.
    const bool g = renderpath == 2;
    const std::string vs = g ? "void main(void) { gl_Position = ftransform(); }" : "!!ARBvp1.0\nOPTION ARB_position_invariant;\nEND\n";
    const std::string ps = g ? "void main(void) { gl_FragColor = vec4(1.0); }" : "!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n";
    const std::string type = g ? "4" : "0";
    runscript(("shader " + type + " varbase [" + vs + "] [" + ps + "]").c_str());
    // The same definition given twice is not merged: row 2 ends up with two separate records,
    // which lets the test tell the last entry from the one before it.
    runscript(("variantshader " + type + " varbase 2 [] [" + ps + "]").c_str());
    runscript(("variantshader " + type + " varbase 2 [] [" + ps + "]").c_str());
    shaderrecord *base = findshader("varbase");
    ASSERT_NE(base, nullptr);
    ASSERT_EQ(base->variants[2].count, 2);
    shaderrecord *first = base->variants[2][0], *second = base->variants[2][1];
    // Column 9 lies past the end of a row of two, so the choice falls to the last entry, index 1.
    applyvariant(base, 9, 2, nullptr);
    EXPECT_EQ(curshader, second);
    // Marking an entry invalid by hand imitates a failed compile. The search then steps back to
    // index 0, and once that is invalid too it ends at the base shader.
    second->type |= SHADER_INVALID;
    applyvariant(base, 9, 2, nullptr);
    EXPECT_EQ(curshader, first);
    first->type |= SHADER_INVALID;
    applyvariant(base, 1, 2, nullptr);
    EXPECT_EQ(curshader, base);
    // A negative column and a row without entries, such as row 4, also give the base shader
    // instead of reading outside the row.
    applyvariant(base, -1, 2, nullptr);
    EXPECT_EQ(curshader, base);
    applyvariant(base, 0, 4, nullptr);
    EXPECT_EQ(curshader, base);
}

// gtest accepts only letters, digits and underscores in these suffixes, and each must be unique
// within its suite; path 2 gives "path2".
std::string pathname(const testing::TestParamInfo<int> &info)
{
    return "path" + std::to_string(info.param);
}
// Path 0 is left out because it draws without shader programs, so there would be nothing to
// compile.
INSTANTIATE_TEST_SUITE_P(Paths, ShaderPath, testing::Values(1, 2, 3), pathname);
INSTANTIATE_TEST_SUITE_P(Paths, AssemblyPath, testing::Values(1, 3), pathname);
INSTANTIATE_TEST_SUITE_P(Paths, GlslPath, testing::Values(2, 3), pathname);

// A TEST_P may follow its instantiation, since gtest combines the two only when it is initialised.
TEST_P(GlslPath, StandardGlslTextsPassTheReferenceCompiler)
{
    REQUIRE_TOOL("glslangValidator");
    workingdirectory here(PROJECT_SOURCE_DIR);
    readshaderdefs();
    int checked = 0;
    for(const char *name : STANDARDNAMES)
    {
        shaderrecord *s = findshader(name);
        ASSERT_NE(s, nullptr) << name;
        // Path 3 also has assembly records among these names, and the validator reads only GLSL.
        if(!s->isglsl())
            continue;
        const char *texts[2] = {s->vertextext, s->fragmenttext};
        const char *stages[2] = {"vert", "frag"};
        for(int i = 0; i < 2; i++)
        {
            std::string text = texts[i];
            // GLSL without a version line counts as 1.10, so adding that line changes no meaning.
            // It goes in front because the directive must precede the code.
            if(text.find("#version") == std::string::npos)
                text = "#version 110\n" + text;
            // The validator picks the shader stage from the file extension, so "vert" and "frag"
            // have to be spelled this way.
            const std::string file = logs.write(std::string(name) + "." + stages[i], text);
            std::string out;
            EXPECT_TRUE(runcommand("glslangValidator " + shellquote(file), out)) << name << "." << stages[i] << "\n" << out;
            checked++;
        }
    }
    // Six texts are three shaders with two stages each; the minimum keeps the test from passing
    // when every record was skipped.
    EXPECT_GE(checked, 6);
}

// ---- GLSL slot uniforms, counted at the entry point ----

int uniform4calls = 0;
GLint lastlocation = -1;
PFNGLUNIFORM4FVPROC realuniform4fv = nullptr;

// It replaces a GL entry point, so the signature and calling convention must match. The call is
// passed on because the test later reads the value back from GL.
void APIENTRY countuniform4fv(GLint location, GLsizei count, const GLfloat *v)
{
    uniform4calls++;
    lastlocation = location;
    realuniform4fv(location, count, v);
}

TEST(GlslParams, LocalStoreReachesTheNamedUniformElseTheFallbackName)
{
    shadercontext context;
    if(!context.open(2))
        FAIL() << context.failure;
    // The two shaders differ only in the uniform's name. The second lacks "lightpos", so a vertex
    // parameter at index 2 has to reach "v2", made of the kind's letter and the index.
    runscript("shader 4 namedlight [uniform vec4 lightpos; void main(void) { gl_Position = ftransform() + lightpos; }] "
              "[void main(void) { gl_FragColor = vec4(1.0); }]");
    runscript("shader 4 fallbacklight [uniform vec4 v2; void main(void) { gl_Position = ftransform() + v2; }] "
              "[void main(void) { gl_FragColor = vec4(1.0); }]");
    shaderrecord *named = findshader("namedlight"), *fallback = findshader("fallbacklight");
    ASSERT_NE(named, nullptr);
    ASSERT_NE(fallback, nullptr);
    realuniform4fv = glUniform4fv_;
    glUniform4fv_ = countuniform4fv;

    struct lightcase
    {
        shaderrecord *shader;
        const char *uniform;
    } cases[] = {{named, "lightpos"}, {fallback, "v2"}};
    for(const lightcase &c : cases)
    {
        bindshader(c.shader);
        // Whatever the bind left to send goes out before the counter is zeroed, so the single call
        // counted next belongs to putlocalparam.
        flushshaderparams(c.shader, nullptr);
        uniform4calls = 0;
        putlocalparam("lightpos", SHPARAM_VERTEX, 2, 1, 2, 3, 4);
        EXPECT_EQ(uniform4calls, 1) << c.uniform;
        EXPECT_EQ(lastlocation, glGetUniformLocation_(c.shader->program, c.uniform)) << c.uniform;
        GLfloat got[4] = {};
        auto getuniformfv = (PFNGLGETUNIFORMFVPROC)SDL_GL_GetProcAddress("glGetUniformfv");
        getuniformfv(c.shader->program, lastlocation, got);
        // Component 2 of the stored 1, 2, 3, 4 is 3, read from the program itself and not from the
        // engine's own copy.
        EXPECT_EQ(got[2], 3.0f);
        // the same value again sends nothing, and no flush sends a local slot
        putlocalparam("lightpos", SHPARAM_VERTEX, 2, 1, 2, 3, 4);
        flushshaderparams(c.shader, nullptr);
        EXPECT_EQ(uniform4calls, 1) << c.uniform;
    }
    // The pointer is global, so later tests would go on counting through the wrapper.
    glUniform4fv_ = realuniform4fv;
}

// ---- the default shader drawn over a test texture ----

class DefaultQuad : public testing::TestWithParam<int>
{
};

TEST_P(DefaultQuad, ShowsTheTextureColours)
{
    shadercontext context;
    if(!context.open(GetParam(), 64, 64))
        FAIL() << context.failure;
    workingdirectory here(PROJECT_SOURCE_DIR);
    readshaderdefs();
    // 2x2: red, green / blue, white
    const uint8_t pixels[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    // The default minifying filter needs mipmaps, and with only level 0 loaded the texture would
    // be incomplete. Nearest filtering also keeps the colours exact, with no blending between
    // texels.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    // Fixed-function drawing samples a texture only when this is enabled; shader programs ignore
    // the switch.
    if(renderpath == 0)
        glEnable(GL_TEXTURE_2D);
    glViewport(0, 0, 64, 64);
    glMatrixMode(GL_PROJECTION);
    // With both matrices at identity, the corners at -1 and 1 cover the 64x64 viewport exactly.
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    applyshader(defaultshader);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, -1);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, 1);
    glEnd();
    uint8_t read[64 * 64 * 3] = {};
    // A row is 64 * 3 = 192 bytes, a multiple of 4, so GL's default pack alignment adds no padding
    // and the buffer can be indexed directly.
    glReadPixels(0, 0, 64, 64, GL_RGB, GL_UNSIGNED_BYTE, read);
    // one point inside each quarter; rows are read from the bottom
    struct point
    {
        int x, y;
        uint8_t r, g, b;
    } points[] = {{16, 16, 255, 0, 0}, {48, 16, 0, 255, 0}, {16, 48, 0, 0, 255}, {48, 48, 255, 255, 255}};
    for(const point &p : points)
    {
        // The point 48,16 lies at (16 * 64 + 48) * 3 = 3216. Its texture coordinates are about
        // 0.76 and 0.26, which is the second texel of the first row, green.
        const uint8_t *at = read + (p.y * 64 + p.x) * 3;
        EXPECT_EQ(at[0], p.r) << p.x << "," << p.y;
        EXPECT_EQ(at[1], p.g) << p.x << "," << p.y;
        EXPECT_EQ(at[2], p.b) << p.x << "," << p.y;
    }
    glDeleteTextures(1, &tex);
}

INSTANTIATE_TEST_SUITE_P(Paths, DefaultQuad, testing::Values(0, 1, 2, 3), pathname);

} // namespace
