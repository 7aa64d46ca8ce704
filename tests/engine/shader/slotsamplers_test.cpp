// Samplers named by the texture slot's layers: the units a GLSL program gets at its first use with a slot, read back from GL, and a map whose shader shows each layer, drawn by the built client.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/paths.h"
#include "engine/core/glfuncs.h"
#include "engine/script/console.h"
#include "engine/shader/shader.h"
#include "engine/texture/slots.h"
#include "engine/world/mapfile.h"
#include "engine/world/world.h"
#include "tests/support/clientmap.h"
#include "tests/support/clientrun.h"
#include "tests/support/consolecapture.h"
#include "tests/support/outsidetool.h"
#include "tests/support/shadercontext.h"
#include "tests/support/virtualdisplay.h"
#include "tests/support/worldgen.h"

namespace
{

// The samplers a map's shader may name for its slot's layers, in the order
// of the expected units below.
const char *const LAYERSAMPLERS[] = {"diffusemap", "stex0", "stex1", "decal", "normalmap", "glowmap", "specmap", "depthmap"};
const int NUMLAYERSAMPLERS = int(sizeof(LAYERSAMPLERS) / sizeof(LAYERSAMPLERS[0]));

// A fragment part that samples each named sampler, so that every one of them
// stays active in the linked program.
std::string samplingfragment(const std::vector<std::string> &names)
{
    std::string text;
    for(const std::string &n : names)
        text += "uniform sampler2D " + n + ";\n";
    text += "void main(void) {\n    gl_FragColor = vec4(0.0)";
    for(const std::string &n : names)
        text += " + texture2D(" + n + ", gl_TexCoord[0].xy)";
    return text + ";\n}\n";
}

class SlotSamplers : public testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        if(!context.open(GetParam()))
            FAIL() << context.failure;
        texturesready = true;
        emptyslots();
    }
    void TearDown() override { emptyslots(); }

    shadercontext context;
};

TEST_P(SlotSamplers, EachLayerTakesTheNextUnitUnlessItWasMerged)
{
    struct unitcase
    {
        const char *what;
        int type;
        const char *layers; // `texture` types, one letter per layer
        bool withdecal;     // the program samples "decal"
        int units[NUMLAYERSAMPLERS]; // 0 also stands for a sampler left alone
    };
    const unitcase cases[] = {
        {"diffuse only", 4, "c", true, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"every own layer", 4, "cuudng", true, {0, 2, 3, 4, 5, 6, 0, 0}},
        // the specular map goes into the diffuse alpha, the depth map into
        // the normal map's alpha: neither keeps a unit of its own
        {"specular and depth merged", 4, "cnszg", true, {0, 0, 0, 0, 2, 3, 0, 0}},
        // only the first of each merges; the second has its own texture
        {"second specular and depth", 4, "csnszz", true, {0, 0, 0, 0, 2, 0, 3, 4}},
        {"after lightmap directions", 4 | 1, "cun", true, {0, 3, 0, 0, 4, 0, 0, 0}},
        // the environment map's unit comes first; its layer takes none
        {"environment mapped", 4 | 2, "cneg", true, {0, 0, 0, 0, 3, 4, 0, 0}},
        // a layer the program does not sample still takes its unit
        {"decal not sampled", 4, "cdng", false, {0, 0, 0, 0, 3, 4, 0, 0}},
    };
    auto getuniformiv = (PFNGLGETUNIFORMIVPROC)SDL_GL_GetProcAddress("glGetUniformiv");
    ASSERT_NE(getuniformiv, nullptr);
    const std::string vs = "void main(void) { gl_Position = ftransform(); gl_TexCoord[0] = gl_MultiTexCoord0; }";
    for(int c = 0; c < int(sizeof(cases) / sizeof(cases[0])); c++)
    {
        const unitcase &u = cases[c];
        SCOPED_TRACE(u.what);
        std::vector<std::string> names;
        for(const char *n : LAYERSAMPLERS)
            if(u.withdecal || strcmp(n, "decal"))
                names.push_back(n);
        // a name per path: a defined shader is not defined again
        const std::string name = "slotunits" + std::to_string(GetParam()) + "x" + std::to_string(c);
        runscript(("shader " + std::to_string(u.type) + " " + name + " [" + vs + "] [" + samplingfragment(names) + "]").c_str());
        shaderrecord *s = findshader(name.c_str());
        ASSERT_NE(s, nullptr) << lastconsoleline();
        // the slot as a map's configuration declares it, loaded as the
        // renderer loads it (which decides the merges)
        runscript(("setshader " + name).c_str());
        for(const char *k = u.layers; *k; k++)
            runscript((std::string("texture ") + *k + " slotunits/" + *k + std::to_string(k - u.layers) + ".png").c_str());
        slot &sl = *slotlist[slotlist.count - 1];
        ASSERT_EQ(sl.layers.count, int(strlen(u.layers)));
        loadslot(sl, false);
        ASSERT_EQ(sl.shader, s);
        bindshader(s);
        flushshaderparams(s, &sl);
        unbindshader();
        for(int i = 0; i < NUMLAYERSAMPLERS; i++)
        {
            const GLint location = glGetUniformLocation_(s->program, LAYERSAMPLERS[i]);
            if(!u.withdecal && !strcmp(LAYERSAMPLERS[i], "decal"))
            {
                EXPECT_LT(location, 0);
                continue;
            }
            ASSERT_GE(location, 0) << LAYERSAMPLERS[i];
            GLint unit = -1;
            getuniformiv(s->program, location, &unit);
            EXPECT_EQ(unit, u.units[i]) << LAYERSAMPLERS[i];
        }
    }
}

std::string pathname(const testing::TestParamInfo<int> &info)
{
    return "path" + std::to_string(info.param);
}

INSTANTIATE_TEST_SUITE_P(Paths, SlotSamplers, testing::Values(2, 3), pathname);

// ---- a map drawn with a shader that shows its slot's layers -----------------------------------

const int SHOTW = 350, SHOTH = 200;

// The floor's slot: one solid colour per layer, and the grey levels that the
// specular and depth maps leave in the alpha they are merged into.
struct layerband
{
    const char *kind, *file;
    const char *colour; // ImageMagick's colour of the layer's picture
    const char *shows;  // what the band of the shader draws
    int rgb[3];
};
const layerband BANDS[] = {
    {"c", "diffuse", "rgb(200,40,40)", "diffusemap.rgb", {200, 40, 40}},
    {"s", "specular", "rgb(64,64,64)", "vec3(diffusemap.a)", {64, 64, 64}},
    {"u", "extra", "rgb(40,200,40)", "stex0.rgb", {40, 200, 40}},
    {"d", "decal", "rgb(40,40,200)", "decal.rgb", {40, 40, 200}},
    {"n", "normal", "rgb(200,200,40)", "normalmap.rgb", {200, 200, 40}},
    {"z", "depth", "rgb(160,160,160)", "vec3(normalmap.a)", {160, 160, 160}},
    {"g", "glow", "rgb(40,200,200)", "glowmap.rgb", {40, 200, 200}},
};
const int NUMBANDS = int(sizeof(BANDS) / sizeof(BANDS[0]));

std::string run(const std::string &command)
{
    std::string out;
    EXPECT_TRUE(runcommand(command, out)) << command << "\n" << out;
    return out;
}

// The fragment part: the screen in upright bands of equal width, the band
// of layer i showing what BANDS[i] names.
std::string bandfragment()
{
    std::string text = "uniform sampler2D diffusemap, stex0, decal, normalmap, glowmap;\n"
                       "void main(void) {\n"
                       "    vec2 tc = gl_TexCoord[0].xy;\n"
                       "    vec4 diffuse = texture2D(diffusemap, tc), normal = texture2D(normalmap, tc);\n"
                       "    vec4 extra = texture2D(stex0, tc), decalled = texture2D(decal, tc), glowing = texture2D(glowmap, tc);\n"
                       "    int band = int(gl_FragCoord.x / " +
                       std::to_string(SHOTW / NUMBANDS) + ".0);\n    vec3 c = ";
    std::string shows[NUMBANDS];
    for(int i = 0; i < NUMBANDS; i++)
    {
        std::string s = BANDS[i].shows;
        for(const auto &r : {std::pair<std::string, std::string>{"diffusemap", "diffuse"}, {"normalmap", "normal"}, {"stex0", "extra"},
                             {"decal", "decalled"}, {"glowmap", "glowing"}})
        {
            const size_t at = s.find(r.first);
            if(at != std::string::npos)
                s.replace(at, r.first.size(), r.second);
        }
        shows[i] = s;
    }
    for(int i = 0; i < NUMBANDS - 1; i++)
        text += "band == " + std::to_string(i) + " ? " + shows[i] + " : (";
    text += shows[NUMBANDS - 1];
    for(int i = 0; i < NUMBANDS - 1; i++)
        text += ")";
    return text + ";\n    gl_FragColor = vec4(c, 1.0);\n}\n";
}

TEST(SlotSamplersDrawn, EveryLayerShowsInItsBandOfTheFloor)
{
    REQUIRE_TOOL("convert");
    virtualdisplay display("640x480x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;

    clientrun client;
    // the client's clock follows its frames, so its sleeps are frame counts
    client.frameclock = 20;
    const std::string home = client.home.path.string();
    std::filesystem::create_directories(home + "/packages/layered");
    // every face of the world of 512 (its floor at 256) shows slot 1
    ASSERT_TRUE(savemapforclient(client, "layered", [] { resetworld(9); }));
    run("convert -size 16x16 xc:'#8099B3' " + shellquote(home + "/packages/layered/sky.png"));
    for(const layerband &b : BANDS)
        run("convert -size 16x16 xc:'" + std::string(b.colour) + "' -type TrueColor " + shellquote(home + "/packages/layered/" + b.file + ".png"));
    std::ofstream cfg(home + "/packages/base/layered.cfg");
    cfg << "texturereset\n"
        << "shader 4 layered [void main(void) { gl_Position = ftransform(); gl_TexCoord[0] = gl_MultiTexCoord0; }] [" << bandfragment() << "]\n"
        << "texture 0 \"layered/sky.png\"\n"
        << "setshader layered\n";
    for(const layerband &b : BANDS)
        cfg << "texture " << b.kind << " \"layered/" << b.file << ".png\"\n";
    cfg.close();

    clientresult r = client.run({"-t0", "-fg", "-w" + std::to_string(SHOTW), "-h" + std::to_string(SHOTH), "-llayered",
                                 "-xconsize 0; mainmenu 0; hudgun 0; hidehud 1; sleep 1000 [screenshot layered.png; quit]"});
    ASSERT_TRUE(r.exited) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.logwith("GLSL ERROR").size(), 0u) << r.out;
    const std::string shot = client.homefile("layered.png");
    ASSERT_TRUE(std::filesystem::exists(shot)) << r.out << r.err;

    // the middle of each band on the floor near the player
    const int bandw = SHOTW / NUMBANDS;
    for(int i = 0; i < NUMBANDS; i++)
    {
        int rgb[3] = {0, 0, 0};
        ASSERT_TRUE(regionmean(shot, i * bandw + bandw / 4, SHOTH - 40, bandw / 2, 20, rgb)) << BANDS[i].file;
        for(int k = 0; k < 3; k++)
            EXPECT_NEAR(rgb[k], BANDS[i].rgb[k], 8) << BANDS[i].file << " channel " << k << " (" << rgb[0] << "," << rgb[1] << "," << rgb[2] << ")";
    }
}

} // namespace
