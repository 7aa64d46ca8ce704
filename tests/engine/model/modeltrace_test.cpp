// Model drawing traced by apitrace: a batch of models sharing a skin sends each GL state change once.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/model/modelformats.h"
#include "engine/model/modelskin.h"
#include "engine/shader/shader.h"
#include "engine/shell/shell.h"
#include "engine/texture/texture.h"
#include "tests/support/outsidetool.h"
#include "tests/support/shadercontext.h"
#include "tests/support/testmeshes.h"

namespace
{

// What the traced child draws: on the GLSL path, two models of two meshes
// each, all four skins alike with an alpha texture, drawn twice in one batch.
void drawtracedbatch()
{
    shadercontext context;
    ASSERT_TRUE(context.open(2, 32, 32)) << context.failure;
    {
        workingdirectory here(PROJECT_SOURCE_DIR);
        readshaderdefs();
    }
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    unsigned char texel[4] = {255, 0, 0, 200};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    glBindTexture(GL_TEXTURE_2D, 0);
    static textureentry skin;
    skin.type = TEX_ALPHA;
    skin.id = id;
    static testmeshgroup group;
    addsquare(&group, 0.5f);
    addsquare(&group, 0.25f);
    static md3 a("a"), b("b");
    md3 *models[2] = {&a, &b};
    for(md3 *m : models)
    {
        initskins(addtestpart(m, &group), &skin, fallbacktexture, 0);
        m->loaded = true;
        m->preloadshaders();
    }
    glFinish();
    // the marker the parent counts from
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    a.startrender();
    for(int round = 0; round < 2; round++)
        for(md3 *m : models)
            m->render(0, 0, 0, makevec3(0, 0, 0), 0, 0, nullptr, nullptr, makevec3(1, 1, 1), makevec3(0, 0, 1), 1);
    a.endrender();
    glFinish();
}

TEST(ModelTrace, ABatchSendsRepeatedStatesOnce)
{
    if(getenv("MODELTRACE_CHILD"))
    {
        drawtracedbatch();
        return;
    }
    REQUIRE_TOOL("apitrace");
    scratchdir dir;
    const std::string trace = (dir.path / "models.trace").string();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // the sanitizer runtime must tolerate the tracer's preloaded library
    // the child's output goes to a file: its display server must not hold our pipe
    const std::string log = (dir.path / "child.log").string();
    bool traced = runsilently("MODELTRACE_CHILD=1 ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 apitrace trace -o " +
                              shellquote(trace) + " " + shellquote(self) + " --gtest_filter=ModelTrace.* > " + shellquote(log) + " 2>&1");
    ASSERT_TRUE(traced) << readfilebytes(log);
    std::string dump;
    ASSERT_TRUE(runcommand("apitrace dump --color=never " + shellquote(trace), dump));
    // the calls after the marker clear
    size_t start = dump.find("glClear(");
    ASSERT_NE(start, std::string::npos) << dump.substr(0, 2000);
    std::istringstream lines(dump.substr(start));
    int alphafuncs = 0, blends = 0, alphatests = 0, binds = 0, draws = 0;
    std::string line;
    while(std::getline(lines, line))
    {
        alphafuncs += line.find("glAlphaFunc(") != std::string::npos;
        blends += line.find("glEnable(cap = GL_BLEND)") != std::string::npos;
        alphatests += line.find("glEnable(cap = GL_ALPHA_TEST)") != std::string::npos;
        binds += line.find("glBindTexture(target = GL_TEXTURE_2D, texture = ") != std::string::npos;
        draws += line.find("glEnd(") != std::string::npos;
    }
    EXPECT_EQ(draws, 8);
    EXPECT_EQ(alphafuncs, 1);
    EXPECT_EQ(blends, 1);
    EXPECT_EQ(alphatests, 1);
    EXPECT_EQ(binds, 1);
}

} // namespace
