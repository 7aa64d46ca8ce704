// The refraction textures' formats as apitrace records a real frame of water: with framebuffer objects and fading they carry alpha, without fading they do not, and without framebuffer objects the frame is copied into them.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

#include "engine/core/clock.h"
#include "engine/core/glcaps.h"
#include "engine/frame/renderframe.h"
#include "engine/script/runscript.h"
#include "engine/shader/shader.h"
#include "engine/water/water.h"
#include "engine/water/waterreflect.h"
#include "tests/support/outsidetool.h"
#include "tests/support/shadercontext.h"
#include "tests/support/waterscene.h"

namespace
{

const char *const caseflag = "WATERFORMATS_FADE", *const nofboflag = "WATERFORMATS_NOFBO";

// The child: the water scene drawn for a few frames with the fade setting
// given (and framebuffer objects turned off when asked), then the
// refraction textures named for the parent. Disabled: only the test below
// runs it, under the tracer.
TEST(WaterFormats, DISABLED_Child)
{
    const char *fade = getenv(caseflag);
    ASSERT_NE(fade, nullptr) << "the tracing test gives the fade setting";
    shadercontext context;
    ASSERT_TRUE(context.open(2)) << context.failure;
    ASSERT_TRUE(glcaps.hasfbo);
    if(getenv(nofboflag))
        glcaps.hasfbo = false;
    texturesready = true;
    {
        workingdirectory here(PROJECT_SOURCE_DIR);
        ASSERT_TRUE(loadfallbacktexture());
        readshaderdefs();
    }
    runscript("oqwater 0; waterreflect 1; waterrefract 1; vertwater 0; glare 0; shadowmap 0");
    runscript((std::string("waterfade ") + fade).c_str());
    waterscene scene;
    buildwaterscene(scene);
    rebuildgeometry(true);
    realmillis = 1000;
    for(int i = 0; i < 3; i++)
    {
        realmillis++;
        composeframe(320, 240);
    }
    glFinish();
    for(const waterplaneslot &s : waterplaneslots)
        if(s.refracttexture)
            printf("refract %u\n", s.refracttexture);
    fflush(stdout);
}

// The internal formats given to glTexImage2D for the textures the child named.
struct tracedformats
{
    std::set<std::string> formats;
    int attachments = 0; // colour attachments of those textures to the framebuffer
    int copies = 0;      // frame copies into them
};

unsigned argument(const std::string &line, const std::string &name)
{
    const size_t at = line.find(name + " = ");
    return at == std::string::npos ? 0u : unsigned(strtoul(line.c_str() + at + name.size() + 3, nullptr, 10));
}

std::string wordargument(const std::string &line, const std::string &name)
{
    const size_t at = line.find(name + " = ");
    if(at == std::string::npos)
        return "";
    const size_t from = at + name.size() + 3;
    return line.substr(from, line.find_first_of(",)", from) - from);
}

tracedformats readformats(const std::string &dump, const std::string &childout)
{
    std::set<unsigned> refract;
    std::istringstream out(childout);
    std::string line;
    while(std::getline(out, line))
        if(line.rfind("refract ", 0) == 0)
            refract.insert(unsigned(atoi(line.c_str() + 8)));
    tracedformats t;
    std::istringstream in(dump);
    unsigned bound[32] = {};
    int unit = 0;
    while(std::getline(in, line))
    {
        if(line.find("glActiveTexture") != std::string::npos)
        {
            const std::string u = wordargument(line, "texture");
            if(u.rfind("GL_TEXTURE", 0) == 0)
                unit = atoi(u.c_str() + 10) & 31;
        }
        else if(line.find("glBindTexture(target = GL_TEXTURE_2D") != std::string::npos)
            bound[unit] = argument(line, "texture");
        else if(line.find("glTexImage2D(target = GL_TEXTURE_2D,") != std::string::npos && refract.count(bound[unit]))
            t.formats.insert(wordargument(line, "internalformat"));
        else if(line.find("glFramebufferTexture2D") != std::string::npos && refract.count(argument(line, "texture")))
            t.attachments++;
        else if(line.find("glCopyTexSubImage2D(target = GL_TEXTURE_2D,") != std::string::npos && refract.count(bound[unit]))
            t.copies++;
    }
    if(refract.empty())
        t.formats.insert("no refraction texture named");
    return t;
}

class WaterFormatsTrace : public testing::Test
{
protected:
    void SetUp() override { REQUIRE_TOOL("apitrace"); }

    tracedformats trace(const char *fade, bool fbo = true)
    {
        const std::string file = dir.file(std::string("fade") + fade + (fbo ? "" : "nofbo") + ".trace");
        std::string childout, dump;
        // the tracer preloads itself before the sanitizer, whose leak check cannot run under it
        const std::string command = std::string(caseflag) + "=" + fade + (fbo ? "" : std::string(" ") + nofboflag + "=1") +
                                    " ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 apitrace trace --api gl --output=" + shellquote(file) +
                                    " /proc/" + std::to_string(getpid()) + "/exe --gtest_also_run_disabled_tests --gtest_filter=WaterFormats.DISABLED_Child 2>/dev/null";
        EXPECT_TRUE(runcommand(command, childout)) << command << childout;
        EXPECT_NE(childout.find("[  PASSED  ] 1 test"), std::string::npos) << childout;
        EXPECT_TRUE(runcommand("apitrace dump --color=never " + shellquote(file) + " 2>/dev/null", dump)) << fade;
        return readformats(dump, childout);
    }

    scratchdir dir;
};

TEST_F(WaterFormatsTrace, RefractionTexturesStartWithAlphaOnlyWhileWaterFades)
{
    const tracedformats fading = trace("1");
    EXPECT_EQ(fading.formats, std::set<std::string>{"GL_RGBA"});
    EXPECT_GT(fading.attachments, 0) << "the passes render into the textures through the framebuffer";
    const tracedformats plain = trace("0");
    EXPECT_EQ(plain.formats, std::set<std::string>{"GL_RGB"});
    EXPECT_GT(plain.attachments, 0);
}

TEST_F(WaterFormatsTrace, WithoutFramebufferObjectsTheFrameIsCopiedIntoPlainTextures)
{
    const tracedformats copied = trace("1", false);
    EXPECT_EQ(copied.formats, std::set<std::string>{"GL_RGB"}) << "fading needs framebuffer objects";
    EXPECT_EQ(copied.attachments, 0);
    EXPECT_GT(copied.copies, 0);
}

} // namespace
