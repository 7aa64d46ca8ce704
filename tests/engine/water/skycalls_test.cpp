// The sky's GL calls as apitrace records them: which box faces are drawn with which side, their height range in each kind of view, the clouds' gating, and the fog dome's one upload and one indexed draw.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <SDL.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/edit/edit.h"
#include "engine/physics/physics.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/render/vertexarray.h"
#include "engine/render/visibility.h"
#include "engine/render/worldpasses.h"
#include "engine/script/assign.h"
#include "engine/texture/texture.h"
#include "engine/water/sky.h"
#include "engine/water/water.h"
#include "engine/world/world.h"
#include "tests/support/outsidetool.h"
#include "tests/support/virtualdisplay.h"

namespace
{

const char *const caseflag = "SKYCALLS_CASE";

// ---- the child: one view drawn under the tracer ---------------------------------------------------

struct viewcase
{
    const char *name;
    bool inside;       // the camera inside the world, else outside it
    int32_t mask;      // sky faces of the one visible array (inside only)
    int32_t lowestsky; // its lowest sky height
};

void runchild(const std::string &which)
{
    SDL_Init(SDL_INIT_VIDEO);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    if(!SDL_SetVideoMode(64, 64, 0, SDL_OPENGL))
        return;
    detectglcaps();
    texturesready = true;
    renderpath = 0;
    setsvarbyname("skybox", "sky/box", true);
    for(int i = 0; i < SKYSIDES; i++)
        printf("side %s %u\n", skysidenames[i], skysides[i]->id);
    static dynent camera;
    camerabody = &camera;
    mapsize = 1024;
    camera.origin[0] = camera.origin[1] = camera.origin[2] = 512;
    reflectz = 1e16f;
    static vertexarray va;
    va.skyfacemask = 0x01;
    va.lowestskyz = 0;
    visibleva = &va;

    if(which == "outside")
        camera.origin[0] = -50;
    else if(which == "editing")
        editmodeon = true;
    else if(which == "yaw90")
        yawsky = 90;
    else if(which == "yaw270")
        yawsky = 270;
    else if(which == "spin")
        spinsky = 10;
    else if(which == "refractabove")
    {
        va.skyfacemask = 0x3F;
        refracting = -1;
        reflectz = 400;
    }
    else if(which == "reflect")
    {
        reflecting = true;
        reflectz = 400;
    }
    else if(which == "clipped")
    {
        va.skyfacemask = 0x01;
        va.lowestskyz = 700;
        setsvarbyname("cloudbox", "sky/box", true);
    }
    else if(which == "cloudbox")
        setsvarbyname("cloudbox", "sky/box", true);
    else if(which == "layerzero" || which == "layerup" || which == "layerdown" || which == "layer")
    {
        setsvarbyname("cloudlayer", "sky/box_up.png", true);
        cloudheight = which == "layerzero" ? 0 : (which == "layer" ? 0.2f : -0.5f);
        va.skyfacemask = which == "layerup" ? 0x20 : (which == "layerdown" ? 0x10 : 0x01);
    }
    else if(which == "glare")
    {
        drawingglare = true;
        fogdomemax = 0.5f;
        setsvarbyname("cloudbox", "sky/box", true);
    }
    else if(which == "firstfree")
        camera.origin[0] = -50;
    else if(which == "extremes" || which == "extremestop")
    {
        camera.origin[0] = -50;
        setsvarbyname("cloudlayer", "sky/box_up.png", true);
        cloudscale = 0.001f;
        cloudsubdiv = 64;
        fogdomemax = 1;
        fogdomeheight = which == "extremes" ? -1.0f : 1.0f;
    }
    else if(which == "dome" || which == "domenocap")
    {
        camera.origin[0] = -50;
        fogdomemax = 0.5f;
        fogdomecap = which == "dome" ? 1 : 0;
    }
    setperspective(90, 1, 2048, false, false, false, 1);
    setviewtransform();
    printf("drawing\n");
    fflush(stdout);
    glFinish();
    // the "first" cases draw before the world, with its depth pass
    drawsky(2048, which.rfind("first", 0) == 0);
    glFinish();
}

// ---- reading the trace ------------------------------------------------------------------------------

struct drawnface
{
    unsigned texture = 0;
    std::vector<float> z; // of its four corners
};

struct tracedcalls
{
    std::vector<drawnface> faces; // the box's strips, in order
    int fans = 0;                 // cloud-layer discs
    int fanvertices = 0;
    bool nonfinite = false; // a coordinate or transform that is not a number
    bool depthtestoff = false;
    std::vector<std::string> drawranges, bufferdatas;
    std::map<std::string, unsigned> sides; // side name to texture
};

float argumentvalue(const std::string &line, const std::string &name)
{
    const size_t at = line.find(name + " = ");
    return at == std::string::npos ? 0.0f : float(atof(line.c_str() + at + name.size() + 3));
}

tracedcalls readcalls(const std::string &dump, const std::string &childout)
{
    tracedcalls t;
    std::istringstream out(childout);
    std::string line;
    while(std::getline(out, line))
        if(line.rfind("side ", 0) == 0)
            t.sides[line.substr(5, 2)] = unsigned(atoi(line.c_str() + 8));
    std::istringstream in(dump);
    unsigned bound = 0;
    bool strip = false, fan = false, started = false;
    while(std::getline(in, line))
    {
        // the drawing starts after the child's first glFinish
        if(line.find("glFinish(") != std::string::npos)
        {
            started = !started ? true : started;
            continue;
        }
        if(!started)
            continue;
        for(const char *call : {"glVertex3f(", "glTexCoord2f(", "glScalef(", "glTranslatef(", "glRotatef(", "glColor4f("})
            if(line.find(call) != std::string::npos && (line.find("nan") != std::string::npos || line.find("inf") != std::string::npos))
                t.nonfinite = true;
        if(line.find("glDisable(cap = GL_DEPTH_TEST)") != std::string::npos)
            t.depthtestoff = true;
        if(line.find("glBindTexture(") != std::string::npos)
            bound = unsigned(argumentvalue(line, "texture"));
        else if(line.find("glBegin(mode = GL_TRIANGLE_STRIP)") != std::string::npos)
        {
            strip = true;
            t.faces.push_back(drawnface());
            t.faces.back().texture = bound;
        }
        else if(line.find("glBegin(mode = GL_TRIANGLE_FAN)") != std::string::npos)
        {
            t.fans++;
            fan = true;
        }
        else if(line.find("glEnd(") != std::string::npos)
            strip = fan = false;
        else if(fan && line.find("glVertex3f(") != std::string::npos)
            t.fanvertices++;
        else if(strip && line.find("glVertex3f(") != std::string::npos)
            t.faces.back().z.push_back(argumentvalue(line, "z"));
        else if(line.find("glDrawRangeElements") != std::string::npos)
            t.drawranges.push_back(line.substr(line.find("glDrawRangeElements")));
        else if(line.find("glBufferData") != std::string::npos)
            t.bufferdatas.push_back(line.substr(line.find("glBufferData")));
    }
    return t;
}

class SkyCalls : public ::testing::Test
{
protected:
    static scratchdir *dir;
    static std::unique_ptr<virtualdisplay> display;

    static void SetUpTestSuite()
    {
        if(getenv(caseflag))
            return;
        dir = new scratchdir;
        std::filesystem::create_directories(dir->path / "packages/sky");
        const char *colours[SKYSIDES] = {"red", "lime", "blue", "yellow", "magenta", "cyan"};
        for(int i = 0; i < SKYSIDES; i++)
            runsilently("convert -size 8x8 xc:" + std::string(colours[i]) + " " +
                        shellquote(dir->file("packages/sky/box_" + std::string(skysidenames[i]) + ".png")));
        display = std::make_unique<virtualdisplay>("640x480x24");
    }
    static void TearDownTestSuite()
    {
        display.reset();
        delete dir;
        dir = nullptr;
    }

    void SetUp() override
    {
        if(getenv(caseflag))
            return;
        REQUIRE_TOOL("apitrace");
        REQUIRE_TOOL("convert");
        if(!display->running())
            FAIL() << "no virtual display: " << display->failure;
    }

    // Traces the child drawing that case and reads its calls.
    tracedcalls trace(const std::string &which)
    {
        const std::string file = dir->file(which + ".trace");
        std::string childout, dump;
        // the tracer preloads itself before the sanitizer, whose leak check cannot run under it
        const std::string command = "cd " + shellquote(dir->path.string()) + " && " + caseflag + "=" + which +
                                    " ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 apitrace trace --api gl --output=" + shellquote(file) + " /proc/" +
                                    std::to_string(getpid()) + "/exe --gtest_also_run_disabled_tests --gtest_filter=SkyCalls.DISABLED_Child 2>/dev/null";
        EXPECT_TRUE(runcommand(command, childout)) << command << childout;
        EXPECT_TRUE(runcommand("apitrace dump --color=never " + shellquote(file) + " 2>/dev/null", dump)) << which;
        return readcalls(dump, childout);
    }

    static std::vector<std::string> facesides(const tracedcalls &t)
    {
        std::vector<std::string> names;
        for(const drawnface &f : t.faces)
        {
            std::string name = "?";
            for(const auto &[side, id] : t.sides)
                if(id == f.texture)
                    name = side;
            names.push_back(name);
        }
        return names;
    }
};
scratchdir *SkyCalls::dir = nullptr;
std::unique_ptr<virtualdisplay> SkyCalls::display;

using names = std::vector<std::string>;

// Disabled: only the tests below run it, under the tracer.
TEST_F(SkyCalls, DISABLED_Child)
{
    const char *which = getenv(caseflag);
    ASSERT_NE(which, nullptr) << "the tracing test names the case";
    runchild(which);
}

TEST_F(SkyCalls, FreeViewsDrawTheWholeBoxAndTurnedBoxesTheirPermutedSides)
{
    for(const char *which : {"outside", "editing"})
    {
        const tracedcalls t = trace(which);
        EXPECT_EQ(facesides(t), (names{"lf", "rt", "ft", "bk", "dn", "up"})) << which;
        // from the bottom face to the top face
        for(const drawnface &f : t.faces)
            for(float z : f.z)
                EXPECT_TRUE(z == -1024 || z == 1024) << which << " " << z;
    }
    EXPECT_EQ(facesides(trace("yaw90")), names{"ft"});
    EXPECT_EQ(facesides(trace("yaw270")), names{"bk"});
    EXPECT_EQ(facesides(trace("spin")), (names{"lf", "rt", "ft", "bk"}));
}

TEST_F(SkyCalls, WaterViewsDrawTheirPartOfTheBox)
{
    // from above the plane at 400, 112 below the eye: only what lies below it
    tracedcalls t = trace("refractabove");
    EXPECT_EQ(facesides(t), (names{"lf", "rt", "ft", "bk", "dn"}));
    for(size_t i = 0; i < 4 && i < t.faces.size(); i++)
        for(float z : t.faces[i].z)
            EXPECT_TRUE(z == -1024 || z == -112) << z;
    // a reflection starts at the plane and goes up to the top face
    t = trace("reflect");
    EXPECT_EQ(facesides(t), (names{"lf", "rt", "ft", "bk", "up"}));
    for(size_t i = 0; i < 4 && i < t.faces.size(); i++)
        for(float z : t.faces[i].z)
            EXPECT_TRUE(z == -112 || z == 1024) << z;
}

TEST_F(SkyCalls, CloudsFollowTheirGates)
{
    // the cloud box starts at cloudclip while the box is not cut
    tracedcalls t = trace("cloudbox");
    ASSERT_EQ(facesides(t), (names{"lf", "lf"}));
    for(float z : t.faces[1].z)
        EXPECT_TRUE(z == 0 || z == 1024) << z;
    // once the sky box is cut, the cut holds for the clouds too: 699 is 187 above the eye
    t = trace("clipped");
    ASSERT_EQ(facesides(t), (names{"lf", "lf"}));
    for(const drawnface &f : t.faces)
        for(float z : f.z)
            EXPECT_TRUE(z == 187 || z == 1024) << z;

    EXPECT_EQ(trace("layer").fans, 1);
    EXPECT_EQ(trace("layerzero").fans, 0);
    // below the box's middle the layer needs a side or bottom face
    EXPECT_EQ(trace("layerup").fans, 0);
    EXPECT_EQ(trace("layerdown").fans, 1);

    // the glare scene: the box alone
    t = trace("glare");
    EXPECT_EQ(facesides(t), names{"lf"});
    EXPECT_TRUE(t.drawranges.empty());
}

TEST_F(SkyCalls, DrawnFirstTheDepthPassDecides)
{
    // no sky face in view: nothing more is drawn
    tracedcalls t = trace("firstnone");
    EXPECT_TRUE(t.faces.empty());
    // outside the world the whole box, without the depth test
    t = trace("firstfree");
    EXPECT_EQ(facesides(t), (names{"lf", "rt", "ft", "bk", "dn", "up"}));
    EXPECT_TRUE(t.depthtestoff);
}

TEST_F(SkyCalls, SettingsAtTheirEndsStayFinite)
{
    tracedcalls t = trace("extremes");
    EXPECT_FALSE(t.nonfinite);
    EXPECT_EQ(t.fans, 1);
    EXPECT_EQ(t.fanvertices, 65);
    EXPECT_EQ(t.drawranges.size(), 1u);
    // a dome whose base is its top has no cap
    t = trace("extremestop");
    EXPECT_FALSE(t.nonfinite);
    ASSERT_EQ(t.drawranges.size(), 1u);
    EXPECT_NE(t.drawranges[0].find("count = 768"), std::string::npos) << t.drawranges[0];
}

TEST_F(SkyCalls, TheFogDomeIsOneUploadAndOneIndexedDraw)
{
    tracedcalls t = trace("dome");
    ASSERT_EQ(t.drawranges.size(), 1u);
    EXPECT_NE(t.drawranges[0].find("count = 960"), std::string::npos) << t.drawranges[0];
    EXPECT_NE(t.drawranges[0].find("end = 257"), std::string::npos) << t.drawranges[0];
    ASSERT_EQ(t.bufferdatas.size(), 2u);
    EXPECT_NE(t.bufferdatas[0].find("size = 4128"), std::string::npos) << t.bufferdatas[0];
    EXPECT_NE(t.bufferdatas[1].find("size = 1920"), std::string::npos) << t.bufferdatas[1];

    t = trace("domenocap");
    ASSERT_EQ(t.drawranges.size(), 1u);
    EXPECT_NE(t.drawranges[0].find("count = 768"), std::string::npos) << t.drawranges[0];
    EXPECT_NE(t.drawranges[0].find("end = 256"), std::string::npos) << t.drawranges[0];
    ASSERT_EQ(t.bufferdatas.size(), 2u);
    EXPECT_NE(t.bufferdatas[0].find("size = 4112"), std::string::npos) << t.bufferdatas[0];
}

} // namespace
