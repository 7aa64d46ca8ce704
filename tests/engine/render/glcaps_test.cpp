// Tests of the GL capability detection and the render path: Mesa llvmpipe as it is and with its override variables, injected driver strings, the extension search and the initial GL state.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/memory.h"
#include "engine/lighting/lighting.h"
#include "engine/model/model.h"
#include "engine/particles/particles.h"
#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/render/caustics.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/render/vertexarray.h"
#include "engine/script/ident.h"
#include "engine/script/runscript.h"
#include "engine/shader/shadercaps.h"
#include "engine/shader/texunits.h"
#include "engine/texture/glupload.h"
#include "engine/texture/texture.h"
#include "engine/water/water.h"
#include "tests/support/clientrun.h"
#include "tests/support/consolecapture.h"
#include "tests/support/glwindow.h"
#include "tests/support/outsidetool.h"
#include "tests/support/virtualdisplay.h"

// The types here have to match the definitions, since the linker does not compare the types of
// variables.
extern int32_t shaders, forceglsl, reservevpparams, reservedynlighttc, reserveshadowmaptc;

namespace
{

// The driver overrides the shared window was opened with; a test that needs
// others runs in its own process (as ctest runs every test).
std::string &openedoverrides()
{
    // The start value differs from the empty string, because an empty set of overrides is a valid
    // request of its own.
    static std::string overrides = "unopened";
    return overrides;
}

const char *const OVERRIDES[] = {"MESA_GL_VERSION_OVERRIDE", "MESA_GLSL_VERSION_OVERRIDE", "MESA_EXTENSION_OVERRIDE"};

// Opens the shared window under exactly these overrides ("NAME=value" lines
// joined by blanks); false when another set came first.
bool openwindowwith(const std::string &overrides)
{
    // The first caller decides for the whole process. Later calls only compare the text, so the
    // same pairs in another order count as a different set.
    if(openedoverrides() == "unopened")
    {
        // Clears values inherited from the shell, so that the window sees the requested overrides
        // and no others. This has to come before the window opens, as Mesa reads the variables
        // when the context is made.
        for(const char *name : OVERRIDES)
            unsetenv(name);
        size_t at = 0;
        // For "MESA_GL_VERSION_OVERRIDE=1.5 MESA_GLSL_VERSION_OVERRIDE=120" the first blank is at
        // 28, so the first pair is characters 0 to 27 and the next starts at 29. The last pair
        // ends at the end of the text, and an empty text skips the loop.
        while(at < overrides.size())
        {
            size_t end = overrides.find(' ', at);
            if(end == std::string::npos)
                end = overrides.size();
            const std::string pair = overrides.substr(at, end - at);
            // Splits at the first equals sign, which each pair must have; the value may begin with
            // a minus, as in the extension override.
            const size_t eq = pair.find('=');
            setenv(pair.substr(0, eq).c_str(), pair.substr(eq + 1).c_str(), 1);
            at = end + 1;
        }
        // Recorded before the window is opened, so the environment is set up at most once even if
        // opening fails.
        openedoverrides() = overrides;
        sharedglwindow();
    }
    return openedoverrides() == overrides;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and has to
// leave the test body itself. The overrides are compared before the window is required, so a test
// with a different set skips without looking at a window opened for another.
#define OPEN_WINDOW_WITH(overrides)                                                              \
    do                                                                                           \
    {                                                                                            \
        if(!openwindowwith(overrides))                                                           \
            GTEST_SKIP() << "needs a process of its own with " << (overrides) << " (ctest runs it so)"; \
        REQUIRE_GLWINDOW();                                                                      \
    } while(0)

int scriptint(const char *text)
{
    char *result = runscriptstring(text);
    // A null result becomes -12345, which cannot be mistaken for the 0 or 1 that glext answers.
    // The number is read before the string is freed, and freeing it is this function's job.
    const int value = result ? atoi(result) : -12345;
    memfree(result);
    return value;
}

// The value glxinfo prints after "label: " for the current display.
std::string glxinfovalue(const std::string &output, const std::string &label)
{
    const size_t at = output.find(label + ": ");
    if(at == std::string::npos)
        return "";
    // Skips the label and the two characters of ": ". If no newline follows, the length becomes
    // huge and substr stops at the end of the output.
    const size_t start = at + label.size() + 2;
    return output.substr(start, output.find('\n', start) - start);
}

// Chooses the path again with these settings, counting the warning lines
// it printed (the lines newer than a marker: a full console keeps its count).
int choosepath(int shadersvalue, int forceglslvalue, int &warnings)
{
    // Both settings stay as given after the call, so callers put them back to -1 when they are
    // done.
    shaders = shadersvalue;
    forceglsl = forceglslvalue;
    consoleprint("-- choosing the path --");
    initglstate(64, 64, 0, 0, 0);
    warnings = 0;
    // Index 0 is the newest line, so the walk goes back in time and stops at the marker printed
    // before initglstate. Warnings from earlier calls lie behind the marker and are not counted.
    for(int i = 0; i < consolelines.count && strcmp(consolelines[i].text, "-- choosing the path --") != 0; i++)
        if(strncmp(consolelines[i].text, "WARNING", 7) == 0)
            warnings++;
    return renderpath;
}

// ---- Mesa llvmpipe as it is ----

TEST(GLCapsMesa, StringsVersionsPathAndTuningMatchTheDriver)
{
    OPEN_WINDOW_WITH("");
    REQUIRE_TOOL("glxinfo");
    std::string info;
    ASSERT_TRUE(runcommand("glxinfo -B 2>/dev/null", info)) << info;
    const std::string renderer = glxinfovalue(info, "OpenGL renderer string");
    const std::string vendor = glxinfovalue(info, "OpenGL vendor string");
    const std::string version = glxinfovalue(info, "OpenGL version string");
    ASSERT_FALSE(renderer.empty()) << info;
    EXPECT_TRUE(consolehas("Renderer: " + renderer + " (" + vendor + ")", 200)) << renderer;
    EXPECT_TRUE(consolehas("Driver: " + version, 200)) << version;

    // Versions are kept as whole numbers, 4.5 as 450.
    EXPECT_EQ(glversion, 450);
    EXPECT_EQ(glslversion, 450);
    EXPECT_EQ(hasglsl, 1);
    EXPECT_EQ(preferglsl, 1);
    EXPECT_EQ(avoidshaders, 0);
    EXPECT_TRUE(glcaps.hasmultitexture && glcaps.hasvbo && glcaps.hasfbo && glcaps.hasocclusionquery);
    EXPECT_TRUE(glcaps.hasvertexprogram && glcaps.hasfragmentprogram && glcaps.hastexrect);
    EXPECT_NE(glBindFramebufferEXT_, nullptr);
    EXPECT_NE(glGenQueriesARB_, nullptr);
    EXPECT_EQ(matskel, 0);
    EXPECT_EQ(grass, 1);
    EXPECT_EQ(glare, 1);
    EXPECT_EQ(maxdynlights, 5);
    EXPECT_EQ(depthfxsize, 10);
    EXPECT_EQ(reservevpparams, 20);
    EXPECT_EQ(vacubesize, 128);

    int warnings = 0;
    // With -1 for both, the path follows what detection found: GLSL is there and preferred, which
    // gives 2. Setting shaders to 0 gives the fixed path without a warning, since it was asked
    // for, and forceglsl 0 gives 3 although preferglsl is 1.
    EXPECT_EQ(choosepath(-1, -1, warnings), 2);
    EXPECT_TRUE(consolehas("Rendering using the OpenGL GLSL shader path.", 5));
    EXPECT_EQ(choosepath(0, -1, warnings), 0);
    EXPECT_EQ(warnings, 0);
    EXPECT_EQ(choosepath(-1, 0, warnings), 3);
    EXPECT_TRUE(consolehas("Rendering using the OpenGL assembly/GLSL shader path.", 5));
    EXPECT_EQ(choosepath(1, 1, warnings), 2);

    // The second and third names must fail: one is empty, and the other is only the beginning of
    // names in the list.
    EXPECT_EQ(scriptint("glext GL_ARB_occlusion_query"), 1);
    EXPECT_EQ(scriptint("glext \"\""), 0);
    EXPECT_EQ(scriptint("glext GL_ARB_occlusion"), 0);
    shaders = forceglsl = -1;
}

TEST(GLCapsMesa, InitialStateReadsBack)
{
    OPEN_WINDOW_WITH("");
    // These three are set to the opposite of what is expected below, so the checks pass only if
    // initglstate really changes them.
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    // Width and height differ, so a swap of the two would show in the viewport.
    initglstate(48, 40, 0, 0, 0);
    GLint viewport[4] = {}, value = 0;
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 48);
    EXPECT_EQ(viewport[3], 40);
    // Each variable starts with a value other than the expected one, so a query that writes
    // nothing fails the check.
    GLfloat clear[4] = {1, 1, 1, 1}, fogcolour[4] = {1, 1, 1, 1}, depth = 0;
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    glGetFloatv(GL_FOG_COLOR, fogcolour);
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depth);
    for(int i = 0; i < 4; i++)
    {
        EXPECT_EQ(clear[i], 0.0f);
        EXPECT_EQ(fogcolour[i], 0.0f);
    }
    EXPECT_EQ(depth, 1.0f);
    const struct
    {
        GLenum name;
        GLint expected;
    } states[] = {{GL_DEPTH_FUNC, GL_LESS}, {GL_SHADE_MODEL, GL_SMOOTH}, {GL_FOG_MODE, GL_LINEAR}, {GL_FRONT_FACE, GL_CW},
                  {GL_CULL_FACE_MODE, GL_BACK}};
    for(const auto &s : states)
    {
        glGetIntegerv(s.name, &value);
        EXPECT_EQ(value, s.expected) << std::hex << s.name;
    }
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(glIsEnabled(GL_LINE_SMOOTH));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// ---- Mesa with its override variables ----

TEST(GLCapsMesaOverride, VersionOneFiveAvoidsShaders)
{
    OPEN_WINDOW_WITH("MESA_GL_VERSION_OVERRIDE=1.5 MESA_GLSL_VERSION_OVERRIDE=120");
    // Version 1.5 is kept as 150, and hasglsl stays 0 even though the override offers shading
    // language 1.20.
    EXPECT_EQ(glversion, 150);
    EXPECT_EQ(hasglsl, 0);
    EXPECT_EQ(avoidshaders, 1);
    // shaders are avoided, so the skeletal models keep their own skinning
    EXPECT_EQ(matskel, 1);
    int warnings = 0;
    // Left to itself the set-up avoids shaders and says so. An explicit shaders 1 overrules that
    // without a warning, and as there is no GLSL the result is the assembly path, 1.
    EXPECT_EQ(choosepath(-1, -1, warnings), 0);
    EXPECT_TRUE(consolehas("WARNING: Disabling shaders for extra performance. (use \"/shaders 1\" to enable shaders if desired)", 5));
    EXPECT_EQ(choosepath(1, -1, warnings), 1);
    EXPECT_EQ(warnings, 0);
    EXPECT_TRUE(consolehas("Rendering using the OpenGL assembly shader path.", 5));
    shaders = -1;
}

TEST(GLCapsMesaOverride, OcclusionQueryRemovedIsFoundOnlyAsAWholeWord)
{
    // A leading minus makes Mesa take the extension off its list.
    OPEN_WINDOW_WITH("MESA_EXTENSION_OVERRIDE=-GL_ARB_occlusion_query");
    const char *exts = (const char *)glGetString(GL_EXTENSIONS);
    ASSERT_NE(exts, nullptr);
    // The test means something only while this longer name is listed: it begins with the removed
    // name, so a plain substring search would still report the removed one as present.
    ASSERT_NE(strstr(exts, "GL_ARB_occlusion_query2"), nullptr) << "the driver no longer lists the longer name";
    EXPECT_FALSE(glcaps.hasocclusionquery);
    EXPECT_TRUE(consolehas("WARNING: No occlusion query support! (large maps may be SLOW)", 200));
    // Without occlusion queries the cube size drops from its default of 128 to 64, and both water
    // effects are switched off.
    EXPECT_EQ(vacubesize, 64);
    EXPECT_EQ(waterreflect, 0);
    EXPECT_EQ(waterrefract, 0);
    EXPECT_EQ(scriptint("glext GL_ARB_occlusion_query"), 0);
    EXPECT_EQ(scriptint("glext GL_ARB_occlusion_query2"), 1);
    // llvmpipe drops to GL 1.4 without the extension, and with it GLSL
    EXPECT_LT(glversion, 200);
    int warnings = 0;
    EXPECT_EQ(choosepath(-1, -1, warnings), 0);
}

// ---- injected driver strings ----

struct driverstrings
{
    // The order matters, as the tests fill this by position: vendor, renderer, version,
    // extensions, language version. A null stands for a string the driver does not return.
    const char *vendor, *renderer, *version, *extensions, *glsl;
};

// Kept at file scope because glstringreader is a plain function pointer, and injectedstring has no
// other way to get at the strings.
driverstrings injected = {};

const char *injectedstring(GLenum name)
{
    switch(name)
    {
    case GL_VENDOR:
        return injected.vendor;
    case GL_RENDERER:
        return injected.renderer;
    case GL_VERSION:
        return injected.version;
    case GL_EXTENSIONS:
        return injected.extensions;
    case GL_SHADING_LANGUAGE_VERSION:
        return injected.glsl;
    default:
        return nullptr;
    }
}

// The settings detectglcaps tunes, back at their defaults.
void resettuning()
{
    // Detection changes many of these only under some condition, so without the reset a value from
    // one row would show up in the next. maxtexsize and batchlightmaps are not reset here; the
    // texture size test sets them itself.
    fpdepthfx = 0;
    reservevpparams = 16;
    reservedynlighttc = reserveshadowmaptc = 0;
    minimizetcusage = emulatefog = avoidshaders = preferglsl = hasglsl = 0;
    rtsharefb = filltjoints = 1;
    nvidia_scissor_bug = ati_line_bug = ati_dph_bug = ati_cubemap_bug = ati_minmax_bug = ati_ubo_bug = 0;
    usetexcompress = useubo = usebue = usevp2 = usevp3 = usetexrect = 0;
    matskel = 1;
    ffdynlights = 5;
    shadowmap = smoothshadowmappeel = 0;
    vacubesize = 128;
    waterreflect = waterrefract = 1;
}

void detectwith(const driverstrings &strings)
{
    resettuning();
    injected = strings;
    // Only the strings are replaced: entry points and integer limits still come from the real
    // driver unless a test swaps those readers too. The reader goes back right after detection, so
    // script commands run later see the real strings.
    const char *(*real)(GLenum) = glstringreader;
    glstringreader = injectedstring;
    detectglcaps();
    glstringreader = real;
}

class GLCapsInjected : public testing::Test
{
protected:
    void SetUp() override
    {
        if(!openwindowwith(""))
            GTEST_SKIP() << "needs a process without driver overrides";
        REQUIRE_GLWINDOW();
        // Set last, so that TearDown can tell from a null that SetUp was skipped before there was
        // a window to detect on.
        saved = glstringreader;
    }
    void TearDown() override
    {
        if(saved)
        {
            // Detects again with the real reader, so that glcaps describes the actual driver once
            // more and not the last injected strings.
            glstringreader = saved;
            detectglcaps();
        }
    }
    const char *(*saved)(GLenum) = nullptr;
};

const char *const FLOATS = "GL_ARB_texture_float GL_EXT_framebuffer_object GL_ARB_shadow";

// One driver and the settings expected for it. The numbers after the strings follow the order of
// the fields below, so a new column has to be added to each row as well.
struct vendorrow
{
    const char *label;
    driverstrings strings;
    int fpdepthfx, reservevpparams, rtsharefb, filltjoints, scissorbug, minimizetcusage, avoidshaders;
};

TEST_F(GLCapsInjected, VendorClassesTuneTheirSettings)
{
    // The GeForce rows close in on one exception: 6200 loses fpdepthfx while 5999 and 6600 keep
    // it. "Quadro 6200" keeps it too, so the number alone is not enough, and neither is the name,
    // as "GeForce GTX" shows.
    const vendorrow rows[] = {
        {"ati float pair", {"ATI Technologies Inc.", "Radeon X1900", "2.1.0", "GL_ARB_texture_float GL_NV_float_buffer", nullptr}, 1, 16, 1, 1, 0, 1, 0},
        {"ati float alone", {"ATI Technologies Inc.", "Radeon X1900", "2.1.0", "GL_ARB_texture_float", nullptr}, 0, 16, 1, 1, 0, 1, 0},
        {"amd", {"Advanced Micro Devices, Inc.", "Radeon", "2.1", "", nullptr}, 0, 16, 1, 1, 0, 1, 0},
        {"geforce 6200", {"NVIDIA Corporation", "GeForce 6200/AGP/SSE2", "2.1.2", FLOATS, nullptr}, 0, 10, 0, 0, 0, 0, 0},
        {"geforce 6600", {"NVIDIA Corporation", "GeForce 6600 GT", "2.1.2", FLOATS, nullptr}, 1, 10, 0, 0, 0, 0, 0},
        {"geforce 5999", {"NVIDIA Corporation", "GeForce 5999", "2.1.2", FLOATS, nullptr}, 1, 10, 0, 0, 0, 0, 0},
        {"quadro 6200", {"NVIDIA Corporation", "Quadro 6200", "2.1.2", FLOATS, nullptr}, 1, 10, 0, 0, 0, 0, 0},
        {"geforce no digit", {"NVIDIA Corporation", "GeForce GTX", "2.1.2", FLOATS, nullptr}, 1, 10, 0, 0, 0, 0, 0},
        {"nvidia shader4", {"NVIDIA Corporation", "GeForce", "2.1.2", "GL_EXT_gpu_shader4", nullptr}, 0, 10, 0, 1, 0, 0, 0},
        {"nvidia no float", {"NVIDIA Corporation", "GeForce 8800", "2.1.2", "GL_EXT_framebuffer_object", nullptr}, 0, 10, 0, 0, 1, 0, 0},
        // Mesa is tested first, whoever the vendor says it is
        {"mesa", {"NVIDIA Corporation", "Mesa DRI", "2.1", FLOATS, nullptr}, 0, 20, 1, 1, 0, 0, 1},
        {"other", {"Intel", "GMA", "2.1", "", nullptr}, 0, 20, 1, 1, 0, 0, 1},
    };
    for(const vendorrow &r : rows)
    {
        SCOPED_TRACE(r.label);
        detectwith(r.strings);
        EXPECT_EQ(fpdepthfx, r.fpdepthfx);
        EXPECT_EQ(reservevpparams, r.reservevpparams);
        EXPECT_EQ(rtsharefb, r.rtsharefb);
        EXPECT_EQ(filltjoints, r.filltjoints);
        EXPECT_EQ(nvidia_scissor_bug, r.scissorbug);
        EXPECT_EQ(minimizetcusage, r.minimizetcusage);
        EXPECT_EQ(emulatefog, r.minimizetcusage);
        // Where texture coordinates are to be saved, which here means the ATI and AMD rows, two
        // are set aside for dynamic lights; in the other rows the value stays at 0.
        EXPECT_EQ(reservedynlighttc, r.minimizetcusage ? 2 : 0);
        EXPECT_EQ(avoidshaders, r.avoidshaders);
        // the other classes keep dynamic lights only with float textures,
        // and refraction only with occlusion queries
        const bool otherclass = r.reservevpparams == 20;
        EXPECT_EQ(ffdynlights, otherclass && !glcaps.hasfloattex ? 0 : 5);
        EXPECT_EQ(waterrefract, otherclass ? 0 : 1);
    }
}

GLint injectedtexsize = 0;

// Fakes the texture size alone and passes other queries to GL, so the rest of detection works with
// real limits.
void texsizeof(GLenum name, GLint *value)
{
    if(name == GL_MAX_TEXTURE_SIZE)
        *value = injectedtexsize;
    else
        glGetIntegerv(name, value);
}

TEST_F(GLCapsInjected, SmallTexturesLimitTheOtherClasses)
{
    // The values sit on the edges: 4096 sets no limit, 2048 gives 512, and 2047 gives 256. The
    // NVIDIA row has the smallest nonzero size and still keeps its settings, so the limit depends
    // on the vendor class.
    const struct
    {
        const char *vendor;
        GLint texsize;
        int maxtexsize, batchlightmaps;
    } rows[] = {{"Intel", 4096, 0, 4}, {"Intel", 2048, 512, 0}, {"Intel", 2047, 256, 0}, {"Intel", 0, 256, 0}, {"NVIDIA", 1024, 0, 4}};
    void (*real)(GLenum, GLint *) = glintegerreader;
    glintegerreader = texsizeof;
    for(const auto &r : rows)
    {
        SCOPED_TRACE(r.texsize);
        injectedtexsize = r.texsize;
        // Starts each row from no limit and a nonzero batch setting, as resettuning leaves these
        // two alone and the row before may have changed them.
        maxtexsize = 0;
        batchlightmaps = 4;
        detectwith({r.vendor, "GMA", "2.1", "", nullptr});
        EXPECT_EQ(hwtexsize, r.texsize);
        EXPECT_EQ(maxtexsize, r.maxtexsize);
        EXPECT_EQ(batchlightmaps, r.batchlightmaps);
    }
    // TearDown puts back only the string reader, so this one has to be restored before its
    // detection runs.
    glintegerreader = real;
    maxtexsize = 0;
    batchlightmaps = 4;
}

TEST_F(GLCapsInjected, AtiBugsFollowTheirExtensions)
{
    detectwith({"ATI Technologies Inc.", "Radeon HD 4850", "1.5",
                "GL_ARB_vertex_program GL_ARB_fragment_program GL_ARB_texture_cube_map GL_EXT_blend_minmax GL_ARB_shadow "
                "GL_ARB_uniform_buffer_object",
                nullptr});
    EXPECT_EQ(ati_line_bug, 1);
    EXPECT_EQ(ati_dph_bug, 1);
    EXPECT_EQ(ati_cubemap_bug, 1);
    EXPECT_EQ(ati_minmax_bug, 1);
    EXPECT_EQ(ati_ubo_bug, 1);
    EXPECT_EQ(useubo, 1);
    EXPECT_TRUE(glcaps.hasshadowfilter);
    // The reset inside detectwith clears the flags of the first run, so ati_line_bug at 0 shows
    // that this shorter list does not raise it. ati_ubo_bug comes up again, this time through
    // bindable uniforms instead of uniform buffers.
    detectwith({"ATI Technologies Inc.", "Radeon X800", "1.5", "GL_ARB_shadow GL_EXT_bindable_uniform", nullptr});
    EXPECT_FALSE(glcaps.hasshadowfilter);
    EXPECT_EQ(ati_line_bug, 0);
    EXPECT_EQ(usebue, 1);
    EXPECT_EQ(ati_ubo_bug, 1);
}

TEST_F(GLCapsInjected, VersionStringsScanOrCountAsOnePointZero)
{
    // A version counts only if the text begins, after blanks, with a major and a minor number: "
    // 3.3.0 NVIDIA 1.2" gives 330 from its first two numbers. A leading word, a lone major, a
    // minus sign, a number too large, an empty text and a null all fall back to 100.
    const struct
    {
        const char *version;
        int glversion;
    } rows[] = {{"2.1", 210}, {"  3.3.0 NVIDIA 1.2", 330}, {"1.5 Mesa 22", 150}, {"OpenGL ES 3.0", 100}, {"4", 100},
                {"-1.5", 100}, {"99999999999.5", 100}, {"", 100}, {nullptr, 100}};
    for(const auto &r : rows)
    {
        SCOPED_TRACE(r.version ? r.version : "(null)");
        detectwith({"Vendor", "Renderer", r.version, "", nullptr});
        EXPECT_EQ(glversion, r.glversion);
    }
    // a working GLSL probe with a missing or odd language version counts as 1.00
    detectwith({"Vendor", "Renderer", "2.0", "", nullptr});
    EXPECT_EQ(hasglsl, 1);
    EXPECT_EQ(glslversion, 100);
    // Text after the number is ignored, and 1.30 also turns on preferglsl, which resettuning had
    // cleared.
    detectwith({"Vendor", "Renderer", "2.0", "", "1.30 extra"});
    EXPECT_EQ(glslversion, 130);
    EXPECT_EQ(preferglsl, 1);
}

TEST_F(GLCapsInjected, NullStringsDetectNothingAndDoNotCrash)
{
    detectwith({nullptr, nullptr, nullptr, nullptr, nullptr});
    EXPECT_TRUE(consolehas("Renderer:  ()", 60));
    EXPECT_TRUE(consolehas("Driver: ", 60));
    EXPECT_EQ(glversion, 100);
    // The flags still describe the null strings, because detectwith restores the reader but does
    // not detect again.
    EXPECT_FALSE(glcaps.hasmultitexture);
    EXPECT_FALSE(glcaps.hasocclusionquery);
    EXPECT_TRUE(consolehas("WARNING: No texture_env_combine extension! (your video card is WAY too old)", 60));
    EXPECT_EQ(scriptint("glext GL_ARB_multitexture"), 1) << "glext asks the real driver again";
}

// Has to be set before procwithoutone is used, since strcmp may not be given a null.
const char *missingname = nullptr;
void *(*realprocreader)(const char *) = nullptr;

void *procwithoutone(const char *name)
{
    return strcmp(name, missingname) == 0 ? nullptr : realprocreader(name);
}

TEST_F(GLCapsInjected, AMissingEntryPointClearsItsFlagWithAWarning)
{
    // Saved before the swap; read afterwards it would hold procwithoutone, which would then call
    // itself without end.
    realprocreader = glprocreader;
    glprocreader = procwithoutone;
    missingname = "glCheckFramebufferStatusEXT";
    detectwith({"Vendor", "Renderer", "1.5",
                "GL_EXT_framebuffer_object GL_EXT_framebuffer_blit GL_ARB_multitexture GL_ARB_occlusion_query", nullptr});
    // One missing name is enough to drop the whole extension: the bind pointer is null although
    // its own name was not withheld, and the blit extension goes with it. Multitexture and
    // occlusion queries are not affected.
    EXPECT_FALSE(glcaps.hasfbo);
    EXPECT_FALSE(glcaps.hasfboblit);
    EXPECT_EQ(glBindFramebufferEXT_, nullptr);
    EXPECT_TRUE(consolehas("WARNING: GL_EXT_framebuffer_object is advertised but its entry point glCheckFramebufferStatusEXT is missing", 60));
    EXPECT_TRUE(glcaps.hasmultitexture);
    EXPECT_TRUE(glcaps.hasocclusionquery);
    // A missing query function has the same effect as an extension that is not listed, down to the
    // cube size of 64.
    missingname = "glGetQueryivARB";
    detectwith({"Vendor", "Renderer", "1.5", "GL_ARB_occlusion_query", nullptr});
    EXPECT_FALSE(glcaps.hasocclusionquery);
    EXPECT_EQ(vacubesize, 64);
    missingname = "glLinkProgram";
    detectwith({"Vendor", "Renderer", "2.0", "", nullptr});
    EXPECT_EQ(hasglsl, 0);
    // Restored here because TearDown runs detection again and would otherwise look up its entry
    // points through the fake.
    glprocreader = realprocreader;
}

TEST_F(GLCapsInjected, ExtensionsSetTheirFlagsAndLinesWithDbgexts)
{
    // Switched on just for this one detection, which then prints a line for the extensions it
    // uses.
    dbgexts = 1;
    detectwith({"Vendor", "Renderer", "1.5",
                "GL_ARB_texture_env_combine GL_ARB_texture_env_crossbar GL_ARB_texture_rectangle GL_SGIX_depth_texture "
                "GL_SGIX_shadow GL_EXT_texture_compression_dxt1 GL_ANGLE_texture_compression_dxt3 "
                "GL_ANGLE_texture_compression_dxt5 GL_ARB_texture_compression",
                nullptr});
    dbgexts = 0;
    EXPECT_TRUE(glcaps.hastexenvcombine && glcaps.hastexenvcrossbar && glcaps.hastexrect);
    // The SGIX names set the wider flags only; the narrower hasdepthtexture and hasshadowcompare
    // stay false.
    EXPECT_TRUE(glcaps.hasanydepthtexture && !glcaps.hasdepthtexture);
    EXPECT_TRUE(glcaps.hasanyshadowcompare && !glcaps.hasshadowcompare);
    EXPECT_TRUE(glcaps.hass3tc);
    EXPECT_EQ(usetexcompress, 2);
    EXPECT_EQ(shadowmap, 0);
    for(const char *line : {"Using GL_ARB_texture_env_combine extension.", "Using GL_ARB_texture_rectangle extension.",
                            "Using GL_SGIX_depth_texture extension.", "Using GL_SGIX_shadow extension.",
                            "Using GL_ARB_texture_compression.", "Using GL_EXT_texture_compression_dxt1 extension."})
        EXPECT_TRUE(consolehas(line, 60)) << line;
    // the crossbar is only looked for beside a combiner
    detectwith({"Vendor", "Renderer", "1.5", "GL_ARB_texture_env_crossbar GL_ARB_texture_float", nullptr});
    EXPECT_FALSE(glcaps.hastexenvcrossbar);
    EXPECT_EQ(shadowmap, 0) << "float textures turn it on, no depth texture turns it off";
    EXPECT_EQ(smoothshadowmappeel, 1);
}

// The path table over capabilities set by hand on the real context, whose
// programs and GLSL all work.
struct pathrow
{
    // programs stands for vertex and fragment programs together. In shaders and forceglsl, -1
    // leaves the choice to the set-up, while 0 and 1 are explicit.
    bool multitexture, programs, glsl, preferglsl, avoid;
    int shaders, forceglsl;
    int path, warnings;
};

TEST_F(GLCapsInjected, RenderPathTable)
{
    // SCOPED_TRACE prints the row number counted from 0. Row 1 warns about missing multitexture
    // even with shaders set to 0, and row 3 has several reasons to fall back but warns once. Row
    // 12 has GLSL and no programs, so forbidding GLSL leaves the fixed path, and row 13 shows
    // shaders 1 winning over avoidshaders.
    const pathrow rows[] = {
        {true, true, true, true, false, 0, -1, 0, 0},
        {false, true, true, true, false, 0, -1, 0, 1},
        {true, true, true, true, true, -1, -1, 0, 1},
        {false, false, false, false, true, -1, -1, 0, 1},
        {true, false, false, false, false, 1, -1, 0, 1},
        {true, true, false, false, false, 1, -1, 1, 0},
        {true, true, true, false, false, 1, -1, 3, 0},
        {true, true, true, true, false, 1, -1, 2, 0},
        {true, true, true, false, false, 1, 1, 2, 0},
        {true, true, true, true, false, 1, 0, 3, 0},
        {true, false, true, false, false, 1, -1, 2, 0},
        {true, false, true, false, false, 1, 1, 2, 0},
        {true, false, true, false, false, 1, 0, 0, 0},
        {true, true, true, true, true, 1, -1, 2, 0},
    };
    // Copies of what the loop overwrites. The flags are set by hand without a new detection, so
    // they have to be put back the same way.
    const glcapabilities real = glcaps;
    const int realglsl = hasglsl, realprefer = preferglsl, realavoid = avoidshaders;
    for(size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); i++)
    {
        const pathrow &r = rows[i];
        SCOPED_TRACE(i);
        glcaps.hasmultitexture = r.multitexture;
        glcaps.hasvertexprogram = glcaps.hasfragmentprogram = r.programs;
        hasglsl = r.glsl;
        preferglsl = r.preferglsl;
        avoidshaders = r.avoid;
        int warnings = 0;
        EXPECT_EQ(choosepath(r.shaders, r.forceglsl, warnings), r.path);
        EXPECT_EQ(warnings, r.warnings);
    }
    glcaps = real;
    hasglsl = realglsl;
    preferglsl = realprefer;
    avoidshaders = realavoid;
    shaders = forceglsl = -1;
    // Runs the set-up once more so that renderpath and the GL state fit the restored flags.
    initglstate(64, 64, 0, 0, 0);
}

// ---- the extension search, headless ----

// The set-up's count of texture units, as a driver with this many reports it.
GLint reportedunits = 0;
// Needs APIENTRY to have the calling convention of the GL function it replaces.
void APIENTRY fakeunits(GLenum name, GLint *value)
{
    if(name == GL_MAX_TEXTURE_UNITS)
        *value = reportedunits;
    else
        glGetIntegerv(name, value);
}

TEST_F(GLCapsInjected, FewUnitsOnTheFixedPathTurnCausticsOff)
{
    // Four units are enough on the fixed path and three are not. The last row also has three, but
    // shaders at -1 lead to a shader path on this driver, and caustics stay on.
    const struct
    {
        int shaders;
        GLint units;
        int caustics;
    } rows[] = {
        {0, 4, 1},
        {0, 3, 0},
        {0, 1, 0},
        {-1, 3, 1},
    };
    glGetIntegerv_ = fakeunits;
    for(const auto &r : rows)
    {
        // Set before each row, since the set-up can turn caustics off and a 0 left over would hide
        // the result of the next row.
        caustics = 1;
        reportedunits = r.units;
        int warnings = 0;
        choosepath(r.shaders, -1, warnings);
        EXPECT_EQ(caustics, r.caustics) << "shaders " << r.shaders << ", " << r.units << " units";
    }
    glGetIntegerv_ = glGetIntegerv;
    caustics = 1;
    shaders = forceglsl = -1;
    initglstate(64, 64, 0, 0, 0);
}

TEST(GLCapsSearch, WholeWordsOnly)
{
    // GL_ARB_texture_float turns up first inside two longer words and stands alone only as the
    // fourth, so the search has to go on after a false hit. GL_B is the last word, with no blank
    // after it.
    const char *list = "GL_ARB_texture_float_x GL_ARB_texture_floats GL_A GL_ARB_texture_float GL_B";
    const struct
    {
        const char *list, *name;
        bool found;
    } rows[] = {
        {list, "GL_ARB_texture_float", true},
        {"GL_ARB_texture_floatx GL_ARB_texture_float_y", "GL_ARB_texture_float", false},
        {list, "GL_A", true},
        {list, "GL_B", true},
        {"GL_X", "GL_X", true},
        {"XGL_X GL_XY", "GL_X", false},
        {list, "", false},
        {list, nullptr, false},
        {nullptr, "GL_A", false},
        {"", "GL_A", false},
        {"GL_A  GL_B", "GL_B", true},
    };
    for(const auto &r : rows)
        EXPECT_EQ(hasglextension(r.list, r.name), r.found) << (r.list ? r.list : "(null)") << " / " << (r.name ? r.name : "(null)");
}

TEST(GLCapsSearch, FirstNumberInText)
{
    // Reading stops at the first character that is not a digit, here the slash. Text without a
    // digit and a null give -1, and a number too long is held at 999999999, which still fits an
    // int.
    EXPECT_EQ(firstnumberin("GeForce 6200/AGP"), 6200);
    EXPECT_EQ(firstnumberin("GeForce GTX 280"), 280);
    EXPECT_EQ(firstnumberin("GeForce"), -1);
    EXPECT_EQ(firstnumberin(nullptr), -1);
    EXPECT_EQ(firstnumberin("x99999999999999"), 999999999);
}

// ---- the client program ----

TEST(GLCapsClient, ResetChoosesThePathAgain)
{
    virtualdisplay display("1024x768x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;
    clientrun client;
    // The bracketed commands are put off by sleep, so the client first starts on its own choice of
    // path, then switches shaders off and resets GL. That is why the log must hold both path
    // lines. The quit ends the program, and without it run would have no normal exit to report.
    clientresult r = client.run({"-t0", "-w320", "-h240", "-xsleep 1 [shaders 0; resetgl; echo PATH $renderpath; quit]"});
    ASSERT_TRUE(r.exited) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(r.haslog("Rendering using the OpenGL GLSL shader path.")) << r.out;
    EXPECT_TRUE(r.haslog("Rendering using the OpenGL fixed-function path.")) << r.out;
    EXPECT_TRUE(r.haslog("PATH 0")) << r.out;
}

} // namespace
