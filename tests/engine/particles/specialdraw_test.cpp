// The special renderers and the soft-particle target drawn under the test's own Xvfb: bolts, meters and texts at their places, explosions soft at the floor, the target's release, the pass's GL state, its debug listing, and the shaders checked by glslangValidator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/glcaps.h"
#include "engine/frame/renderframe.h"
#include "engine/particles/particlerenderer.h"
#include "engine/particles/particles.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/render/text.h"
#include "engine/render/worldpasses.h"
#include "engine/script/console.h"
#include "engine/script/runscript.h"
#include "engine/shader/shader.h"
#include "engine/texture/texture.h"
#include "engine/water/water.h"
#include "tests/support/outsidetool.h"
#include "tests/support/shadercontext.h"
#include "tests/support/worldscene.h"

namespace
{

const int SHOTW = 160, SHOTH = 160;

// A dark grey floor at z 256 seen straight from above.
class specialdraw : public testing::Test
{
protected:
    shadercontext context;
    std::unique_ptr<workingdirectory> here;
    dynent camera;
    scratchdir scratch;

    void SetUp() override
    {
        if(!context.open(2, SHOTW, SHOTH))
            FAIL() << context.failure;
        texturesready = true;
        here = std::make_unique<workingdirectory>(PROJECT_SOURCE_DIR);
        ASSERT_TRUE(loadfallbacktexture());
        readshaderdefs();
        runscript("exec data/font.cfg");
        selectfont("default");
        runscript("fog 4000; fogcolour 0x000000; depthfx 1; depthfxscissor 2; debugparticles 0");
        emptyslots();
        const uint8_t grey[3] = {60, 60, 60};
        addtestslot(nullptr, {{0, solidtexture("test/grey0", 8, 8, 3, grey)}});
        const int floor = addtestslot(nullptr, {{0, solidtexture("test/grey", 16, 16, 3, grey)}});
        resetworld(9);
        texturecells(octreeroot, floor, floor);
        rebuildgeometry(true);
        camera.origin[0] = 256, camera.origin[1] = 256, camera.origin[2] = 356;
        camera.yaw = 0;
        camera.pitch = -90;
        camerabody = &camera;
        gamemillis = 1000;
        setupparticles();
        resetparticles();
    }
    void TearDown() override
    {
        resetparticles();
        camerabody = nullptr;
    }

    // One whole frame (its particle pass included), written as a picture.
    std::string shoot(const char *name)
    {
        composeframe(SHOTW, SHOTH);
        glFinish();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        const std::string file = scratch.file(name);
        EXPECT_TRUE(writescreenppm(file, SHOTW, SHOTH));
        return file;
    }
    static void project(const vec3 &p, int &x, int &y) { pictureposition(p, SHOTW, SHOTH, x, y); }
    static bool mean(const std::string &file, const vec3 &p, int size, int rgb[3])
    {
        int x = 0, y = 0;
        project(p, x, y);
        return regionmean(file, x - size / 2, y - size / 2, size, size, rgb);
    }
    // The point d text units of a billboard of size `size` along its right
    // and down axes from origin.
    static vec3 onbillboard(const vec3 &origin, float size, float right, float down)
    {
        const float s = size / 80.0f;
        return makevec3(origin.x + (camright[0] * right - camup[0] * down) * s, origin.y + (camright[1] * right - camup[1] * down) * s,
                        origin.z + (camright[2] * right - camup[2] * down) * s);
    }
};

TEST_F(specialdraw, boltsmetersandtextsshowwheretheystand)
{
    const vec3 bolt = makevec3(256, 296, 260), meter = makevec3(256, 256, 260), text = makevec3(256, 216, 260);
    tapeparticle(makevec3(206, 296, 260), makevec3(306, 296, 260), 5000, 9, 0xFF0000, 3, nullptr);
    meterparticle(meter, 0, 22, 5000, 0x00FF00, 0x0000FF, 10);
    textparticle(text, "WWWW", 20, 5000, 0xFFFF00, 10, 0);
    ASSERT_EQ(particlerenderers[9]->count(), 1);
    ASSERT_EQ(particlerenderers[22]->count(), 1);
    ASSERT_EQ(particlerenderers[20]->count(), 1);
    const std::string shot = shoot("special.ppm");
    int floor[3], on[3];
    ASSERT_TRUE(mean(shot, makevec3(256, 176, 256), 4, floor));
    // the bolt: red along its line (the jitter moves it by a few units)
    int bx = 0, by = 0;
    project(bolt, bx, by);
    std::string out;
    ASSERT_TRUE(runcommand("convert " + shellquote(shot) + " -crop 60x12+" + std::to_string(bx - 30) + "+" + std::to_string(by - 6) +
                               " +repage -scale 1x1! -depth 8 -format '%[fx:int(255*r+0.5)] %[fx:int(255*b+0.5)]' info:",
                           out));
    std::istringstream strip(out);
    ASSERT_TRUE(bool(strip >> on[0] >> on[2]));
    EXPECT_GT(on[0], on[2] + 8) << out;
    // the meter at 0: its empty part in the fill colour, the cap in its own
    const float h = float(curfont->scale);
    ASSERT_TRUE(mean(shot, onbillboard(meter, 10, 2 * h, 0.5f * h), 2, on));
    EXPECT_GT(on[2], on[1] + 40) << "empty part";
    ASSERT_TRUE(mean(shot, onbillboard(meter, 10, -4 * h + 0.15f * h, 0.5f * h), 1, on));
    EXPECT_GT(on[1], on[2]) << "cap of the fill";
    // the text, centred on its origin and hanging below it
    ASSERT_TRUE(mean(shot, onbillboard(text, 10, 0, 0.5f * h), 4, on));
    EXPECT_GT(on[0] + on[1], floor[0] + floor[1] + 20);
    EXPECT_LT(on[2] + 10, on[0]);
}

TEST_F(specialdraw, anexplosionatthefloorissoftonlywithdepthfx)
{
    // seen from the side and a little above, the floor cuts the ball in half
    camera.origin[0] = 256, camera.origin[1] = 176, camera.origin[2] = 276;
    camera.pitch = -14;
    const vec3 at = makevec3(256, 256, 256);
    fireballparticle(at, 40, 10, 100000, 0xFFFFFF, 20);
    std::string shots[2];
    for(int soft = 0; soft < 2; soft++)
    {
        runscript(soft ? "depthfx 1" : "depthfx 0");
        shots[soft] = shoot(soft ? "soft.ppm" : "hard.ppm");
        if(soft)
        {
            EXPECT_GT(numdepthfxranges, 0);
            EXPECT_TRUE(depthfxtextureready());
        }
    }
    // just above the floor line in front of the ball the soft one fades out
    int hard[3], soft[3];
    const vec3 line = makevec3(256, 233, 257);
    ASSERT_TRUE(mean(shots[0], line, 2, hard));
    ASSERT_TRUE(mean(shots[1], line, 2, soft));
    EXPECT_LT(soft[0] + soft[1] + soft[2] + 30, hard[0] + hard[1] + hard[2]);
    // the two frames differ in more than a handful of pixels around it
    std::string out;
    int x = 0, y = 0;
    project(line, x, y);
    const std::string box = "40x20+" + std::to_string(x - 20) + "+" + std::to_string(y - 14);
    runcommand("compare -metric AE " + shellquote(shots[0] + "[" + box + "]") + " " + shellquote(shots[1] + "[" + box + "]") + " null: 2>&1", out);
    EXPECT_GT(atoi(out.c_str()), 20) << out;
}

TEST_F(specialdraw, targetsettingsfreethetextureandthenextframemakesit)
{
    fireballparticle(makevec3(256, 256, 262), 40, 10, 100000, 0xFFFFFF, 20);
    shoot("first.ppm");
    ASSERT_TRUE(depthfxtextureready());
    for(const char *change : {"depthfxsize 8", "depthfxrect 1", "depthfxfilter 0", "fpdepthfx 1"})
    {
        runscript(change);
        EXPECT_FALSE(depthfxtextureready()) << change;
        shoot("again.ppm");
        EXPECT_TRUE(depthfxtextureready()) << change;
    }
    // with nothing at the world there is no pass
    resetparticles();
    releasedepthfx();
    shoot("none.ppm");
    EXPECT_EQ(numdepthfxranges, 0);
}

TEST_F(specialdraw, thepassrestoresblendingandfog)
{
    const GLfloat fog[4] = {0.25f, 0.5f, 0.75f, 1};
    setperspective(view.fovy, view.curaspect, view.farplane, false, false, false, 1);
    setviewtransform();
    readmatrices();
    particlerenderers[0]->addparticle(makevec3(256, 256, 257), makevec3(0, 0, 1), 1000, 0xFFFFFF, 4, 0);
    textparticle(makevec3(256, 256, 260), "x", 20, 1000, 0xFFFFFF, 4, 0);
    glFogfv(GL_FOG_COLOR, fog);
    glEnable(GL_DEPTH_TEST);
    while(glGetError() != GL_NO_ERROR)
        ;
    drawparticles(true);
    GLint src = 0, dst = 0;
    glGetIntegerv(GL_BLEND_SRC, &src);
    glGetIntegerv(GL_BLEND_DST, &dst);
    EXPECT_EQ(src, GL_SRC_ALPHA);
    EXPECT_EQ(dst, GL_ONE);
    GLfloat now[4];
    glGetFloatv(GL_FOG_COLOR, now);
    for(int k = 0; k < 4; k++)
        EXPECT_FLOAT_EQ(now[k], fog[k]);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    GLboolean mask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_TRUE(mask);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

std::vector<std::string> *listing = nullptr;
void keeplisting(const char *text, int, int)
{
    if(listing)
        listing->push_back(text);
}

TEST_F(specialdraw, debuglistingnameseverykindbutnotinreflections)
{
    std::vector<std::string> lines;
    listing = &lines;
    painttexttrace = keeplisting;
    for(int i = 0; i < 3; i++)
        particlerenderers[0]->addparticle(makevec3(256, 256, 257), makevec3(0, 0, 1), 1000, 0xFFFFFF, 4, 0);
    runscript("debugparticles 1");
    drawparticles(true);
    ASSERT_EQ(lines.size(), 24u);
    EXPECT_EQ(lines[0], "3\tpart(m,r,f,c) blood.png");
    EXPECT_EQ(lines[20], "0\ttext(l) ");
    lines.clear();
    reflecting = true;
    drawparticles(false);
    reflecting = false;
    EXPECT_TRUE(lines.empty());
    painttexttrace = nullptr;
    listing = nullptr;
    runscript("debugparticles 0");
}

TEST_F(specialdraw, theparticleexplosionanddepthshadersareaccepted)
{
    std::vector<std::string> names = {"particle", "particlenotexture", "particlesoft", "particlesoft8", "particlesoftrect", "particlesoft8rect",
                                      "depthfxworld", "depthfxsplitworld"};
    for(const char *dim : {"2d", "3d"})
        for(const char *kind : {"", "glare", "soft", "soft8", "softrect", "soft8rect"})
            names.push_back(std::string("explosion") + dim + kind);
    const bool validator = havecommand("glslangValidator");
    for(const std::string &name : names)
    {
        shaderrecord *s = lookupshader(name.c_str());
        ASSERT_NE(s, nullptr) << name;
        EXPECT_TRUE(s->detailshader && s->detailshader->valid()) << name;
        if(!validator || !s->vertextext || !s->fragmenttext)
            continue;
        const std::string vs = scratch.file(name + ".vert"), fs = scratch.file(name + ".frag");
        std::ofstream(vs) << "#version 120\n" << s->vertextext;
        // the extension line must come first after the version
        std::ofstream(fs) << "#version 120\n" << s->fragmenttext;
        std::string out;
        EXPECT_TRUE(runcommand("glslangValidator " + shellquote(vs) + " " + shellquote(fs) + " 2>&1", out)) << name << "\n" << out;
    }
}

} // namespace

// ---- the depth target's formats on a GL with parts hidden -------------------------------------

// Each test is its own process, so the extension override reaches the
// driver before its context exists.
class depthformats : public specialdraw
{
protected:
    void SetUp() override {}
    bool start(const char *hidden)
    {
        if(hidden)
            setenv("MESA_EXTENSION_OVERRIDE", hidden, 1);
        specialdraw::SetUp();
        unsetenv("MESA_EXTENSION_OVERRIDE");
        return !IsSkipped() && !HasFatalFailure();
    }
    // The format and encoding the target settles on for one soft explosion.
    std::string settle(const char *settings)
    {
        runscript(settings);
        releasedepthfx();
        resetparticles();
        fireballparticle(makevec3(256, 256, 262), 40, 10, 100000, 0xFFFFFF, 20);
        // without framebuffers the target is drawn at the start of the next frame
        shoot("format.ppm");
        shoot("format.ppm");
        EXPECT_GT(particlerenderers[10]->count(), 0);
        return lastconsoleformat();
    }
    static std::string lastconsoleformat()
    {
        for(int i = 0; i < consolelines.count; i++)
            if(!strncmp(consolelines[i].text, "depthfx: format", 15))
                return consolelines[i].text;
        return "";
    }
};

TEST_F(depthformats, floattexturesgivefloatdepthwhenasked)
{
    if(!start(nullptr))
        return;
    REQUIRE_DRIVER_FEATURE(glcaps.hasfloattex, "GL_ARB_texture_float");
    REQUIRE_DRIVER_FEATURE(glcaps.hasfbo, "GL_EXT_framebuffer_object");
    EXPECT_EQ(settle("fpdepthfx 1; depthfxrect 0; depthfxfilter 1"), "depthfx: format 0x881B, float depth");
    EXPECT_TRUE(depthfxfloatformat());
    EXPECT_EQ(settle("fpdepthfx 0; depthfxfilter 1"), "depthfx: format 0x1908, depth ranges");
    EXPECT_EQ(settle("fpdepthfx 0; depthfxfilter 0; depthfxemuprecision 1"), "depthfx: format 0x1908, split depth");
    // a rectangle texture when the driver has them
    settle("fpdepthfx 0; depthfxfilter 1; depthfxrect 1");
    EXPECT_EQ(depthfxrectangle(), glcaps.hastexrect);
}

// Mesa falls back to its fixed-function path when float textures are
// hidden from it, so these take the capability flags away instead.
TEST_F(depthformats, withoutfloattexturestheeightbitlistserves)
{
    if(!start(nullptr))
        return;
    glcaps.hasfloattex = false;
    EXPECT_EQ(settle("fpdepthfx 1; depthfxrect 0; depthfxfilter 1"), "depthfx: format 0x1908, depth ranges");
    EXPECT_FALSE(depthfxfloatformat());
}

TEST_F(depthformats, withoutrectangletexturesthetargetstays2d)
{
    if(!start("-GL_ARB_texture_rectangle -GL_EXT_texture_rectangle -GL_NV_texture_rectangle"))
        return;
    // the override hides the extensions from the driver's own list; one
    // that Mesa left there is Mesa's, one the engine took anyway is ours
    if(glcaps.hastexrect)
    {
        if(!driverhasextension("GL_ARB_texture_rectangle") && !driverhasextension("GL_EXT_texture_rectangle") &&
           !driverhasextension("GL_NV_texture_rectangle"))
            FAIL() << "the engine took up a rectangle texture extension the driver does not offer";
        GTEST_SKIP() << "the driver ignores the extension override";
    }
    settle("fpdepthfx 0; depthfxrect 1; depthfxfilter 1");
    EXPECT_FALSE(depthfxrectangle());
    EXPECT_TRUE(depthfxtextureready());
}

TEST_F(depthformats, withoutframebuffersthebackbufferserves)
{
    if(!start(nullptr))
        return;
    glcaps.hasfbo = false;
    EXPECT_EQ(settle("fpdepthfx 1; depthfxrect 0; depthfxfilter 1"), "depthfx: format 0x1908, depth ranges");
    EXPECT_TRUE(depthfxtextureready());
}

// ---- the pass under apitrace and in the glare view ------------------------------------------------

TEST_F(specialdraw, theglareviewdrawsonlyglaringkindsscaled)
{
    particlerenderers[0]->addparticle(makevec3(256, 256, 257), makevec3(0, 0, 1), 1000, 0xFFFFFF, 4, 0);
    particlerenderers[12]->addparticle(makevec3(256, 256, 257), makevec3(0, 0, 1), 1000, 0xFFFFFF, 4, 0);
    arrayparticlerenderer *blood = static_cast<arrayparticlerenderer *>(particlerenderers[0]);
    arrayparticlerenderer *spark = static_cast<arrayparticlerenderer *>(particlerenderers[12]);
    blood->lastupdate = spark->lastupdate = -1;
    gamemillis = 1010;
    drawingglare = true;
    runscript("particleglare 0");
    drawparticles(false);
    EXPECT_EQ(spark->lastupdate, -1) << "nothing is updated with particleglare 0";
    runscript("particleglare 2");
    drawparticles(false);
    drawingglare = false;
    EXPECT_EQ(spark->lastupdate, 1010);
    EXPECT_EQ(blood->lastupdate, -1);
    const float *scale = vertexparamslots[4].val;
    EXPECT_EQ(std::vector<float>(scale, scale + 4), (std::vector<float>{2, 2, 2, 1}));
}

// The child of nothingliveissuesnoglcall: markers around passes that must
// not touch GL.
TEST_F(specialdraw, DISABLED_childdrawsnothing)
{
    glFinish();
    glClearColor(0.25f, 0.5f, 0.75f, 1);
    drawparticles(true);
    particlerenderers[0]->addparticle(makevec3(256, 256, 257), makevec3(0, 0, 1), 1000, 0xFFFFFF, 4, 0);
    runscript("particleglare 0");
    drawingglare = true;
    drawparticles(false);
    drawingglare = false;
    glClearColor(0.125f, 0.5f, 0.75f, 1);
    glFinish();
}

TEST(specialdrawtrace, nothingliveissuesnoglcall)
{
    if(!havecommand("apitrace"))
        GTEST_SKIP() << "apitrace is not installed";
    scratchdir dir;
    const std::string trace = dir.file("pass.trace");
    char own[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", own, sizeof(own) - 1), 0);
    std::string out;
    // the tracer's library comes before the sanitiser's
    ASSERT_TRUE(runcommand("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 apitrace trace -o " + shellquote(trace) + " " +
                               shellquote(own) + " --gtest_also_run_disabled_tests --gtest_filter=specialdraw.DISABLED_childdrawsnothing 2>&1",
                           out))
        << out;
    ASSERT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    std::string dump;
    ASSERT_TRUE(runcommand("apitrace dump --color=never " + shellquote(trace), dump));
    const size_t from = dump.find("glClearColor(red = 0.25"), to = dump.find("glClearColor(red = 0.125");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    const std::string between = dump.substr(from, to - from);
    // one line: the first marker itself
    EXPECT_EQ(std::count(between.begin(), between.end(), '\n'), 1) << between;
}

// The child of explosionsdrawtheirpasses: one explosion drawn from outside,
// from inside, inside in a reflection, and as a dome, between markers.
TEST_F(specialdraw, DISABLED_childdrawsexplosions)
{
    runscript("depthfx 0; explosion2d 0");
    setperspective(view.fovy, view.curaspect, view.farplane, false, false, false, 1);
    setviewtransform();
    readmatrices();
    glEnable(GL_DEPTH_TEST);
    fireballparticle(makevec3(256, 256, 300), 40, 10, 100000, 0xFFFFFF, 20);
    const struct
    {
        float camz;
        bool reflect;
        int flat;
    } stages[] = {{356, false, 0}, {300, false, 0}, {300, true, 0}, {300, false, 1}};
    for(const auto &s : stages)
    {
        camera.origin[2] = s.camz;
        reflecting = s.reflect;
        runscript(s.flat ? "explosion2d 1" : "explosion2d 0");
        glClearColor(0.25f, 0.5f, 0.75f, 1);
        drawparticles(!s.reflect);
        glClearColor(0.125f, 0.5f, 0.75f, 1);
    }
    reflecting = false;
    glFinish();
}

TEST(specialdrawtrace, explosionsdrawtheirpasses)
{
    if(!havecommand("apitrace"))
        GTEST_SKIP() << "apitrace is not installed";
    scratchdir dir;
    const std::string trace = dir.file("explosions.trace");
    char own[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", own, sizeof(own) - 1), 0);
    std::string out;
    ASSERT_TRUE(runcommand("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 apitrace trace -o " + shellquote(trace) + " " +
                               shellquote(own) + " --gtest_also_run_disabled_tests --gtest_filter=specialdraw.DISABLED_childdrawsexplosions 2>&1",
                           out))
        << out;
    ASSERT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    std::string dump;
    ASSERT_TRUE(runcommand("apitrace dump --color=never " + shellquote(trace), dump));
    // outside: one sphere; inside: two; inside a reflection: one; the dome inside: four
    const struct
    {
        const char *what;
        int draws, count;
    } want[] = {{"outside", 1, 432}, {"inside", 2, 432}, {"reflection", 1, 432}, {"dome", 4, 240}};
    size_t at = 0;
    for(const auto &w : want)
    {
        const size_t from = dump.find("glClearColor(red = 0.25", at), to = dump.find("glClearColor(red = 0.125", from);
        ASSERT_NE(to, std::string::npos) << w.what;
        const std::string stage = dump.substr(from, to - from);
        int draws = 0;
        for(size_t d = stage.find("glDrawRangeElements"); d != std::string::npos; d = stage.find("glDrawRangeElements", d + 1))
        {
            draws++;
            EXPECT_NE(stage.find("count = " + std::to_string(w.count), d), std::string::npos) << w.what;
        }
        EXPECT_EQ(draws, w.draws) << w.what << "\n" << stage.substr(0, 3000);
        at = to;
    }
}
