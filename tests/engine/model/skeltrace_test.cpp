// GPU-skinned models traced by apitrace: a clean pose sends its bones and blended bones once, a skeleton whose vertices no bone weighs sends bone 0 alone.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/clock.h"
#include "engine/model/modelformats.h"
#include "engine/model/modelskin.h"
#include "engine/model/skelmodel.h"
#include "engine/shader/shader.h"
#include "engine/texture/texture.h"
#include "tests/support/outsidetool.h"
#include "tests/support/shadercontext.h"

extern int32_t matskel, gpuskel;

namespace
{

// A bar of two bones whose middle blends both (two combinations of two
// weights, so the GPU gets pre-blended bones too); bone 1 bends at frame 1.
const char *const barmesh = "version 1\nnodes\n0 \"root\" -1\n1 \"arm\" 0\nend\nskeleton\ntime 0\n"
                            "0 0 0 0 0 0 0\n1 0.1 0 0 0 0 0\nend\ntriangles\n"
                            "m\n0 -0.6 -0.1 0 0 0 1 0 0\n0 0.1 -0.1 0 0 0 1 1 0 2 0 0.7 1 0.3\n0 0.1 0.1 0 0 0 1 1 1 2 0 0.7 1 0.3\n"
                            "m\n0 0.1 -0.1 0 0 0 1 0 0 2 0 0.7 1 0.3\n0 0.4 -0.1 0 0 0 1 1 0 2 0 0.2 1 0.8\n0 0.4 0.1 0 0 0 1 1 1 2 0 0.2 1 0.8\n"
                            "m\n1 0.4 -0.1 0 0 0 1 0 0\n1 0.8 -0.1 0 0 0 1 1 0\n1 0.8 0.1 0 0 0 1 1 1\nend\n";
const char *const bendanim = "version 1\nnodes\n0 \"root\" -1\n1 \"arm\" 0\nend\nskeleton\ntime 0\n"
                             "0 0 0 0 0 0 0\n1 0.1 0 0 0 0 0\ntime 1\n0 0 0 0 0 0 0\n1 0.1 0 0 0 0 0.5\nend\n";
const int BARBONES = 2, BARBLENDS = 2;

const int SECTIONS = 5;

// The traced child: each section of GL calls starts at glClearIndex(section),
// a call nothing else makes. Per skinning form: a pose drawn twice in one
// batch (1, 3), then twice in the next batch, same pose (2, 4); then (5) a
// skeleton whose vertices carry no bone weights, drawn twice: they follow
// bone 0, which is posed and sent like a weighted bone.
void drawtracedsections(int path, const std::string &dir)
{
    shadercontext context;
    if(!context.open(path, 32, 32))
        FAIL() << context.failure;
    {
        workingdirectory here(PROJECT_SOURCE_DIR);
        readshaderdefs();
    }
    texturesready = true;
    gpuskel = 1;
    auto loadbar = [&](smd &model, bool weighted) {
        skeletalmeshgroup *g = loadsmdmeshgroup((dir + "/bar.smd").c_str(), nullptr);
        ASSERT_NE(g, nullptr);
        ASSERT_NE(loadsmdanim(g, (dir + "/bend.smd").c_str()), nullptr);
        // as a reader leaves a file without blend arrays: weight 0 on bone 0
        if(!weighted)
            for(blendcombination &c : g->blendcombos)
                for(int k = 0; k < 4; k++)
                {
                    c.weights[k] = 0;
                    c.bones[k] = 0;
                }
        skeletalpart *p = static_cast<skeletalpart *>(model.addpart());
        p->meshes = g;
        p->initanimparts();
        initskins(p, fallbacktexture, fallbacktexture, 0);
        prepareskeletalparts(&model);
        model.loaded = true;
        model.setfullbright(1);
        model.preloadshaders();
    };
    static smd bar("tracedbar"), bare("tracedbare");
    loadbar(bar, true);
    loadbar(bare, false);
    auto frame = [](smd &model, int section, int draws) {
        gamemillis = 50;
        glClearIndex(float(section));
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1, 1, -1, 1, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        model.startrender();
        for(int i = 0; i < draws; i++)
            model.render(animall | animloop, 0, 0, makevec3(0, 0, 0), 0, 0, nullptr, nullptr, makevec3(1, 1, 1), makevec3(0, 0, 1), 1);
        model.endrender();
        unbindshader();
        glFinish();
    };
    int section = 1;
    for(int mat : {1, 0})
    {
        matskel = mat;
        frame(bar, section++, 2);
        EXPECT_TRUE(bar.parts[0]->meshes && static_cast<skeletalmeshgroup *>(bar.parts[0]->meshes)->skel->usegpuskin);
        frame(bar, section++, 2);
    }
    matskel = 1;
    frame(bare, section++, 2);
    const skeletalmeshgroup *g = static_cast<skeletalmeshgroup *>(bare.parts[0]->meshes);
    EXPECT_EQ(g->skel->skinbonecount, 1);
    EXPECT_TRUE(g->skel->usegpuskin);
    glClearIndex(float(section));
}

// What one section sends to the bone slots, in vec4 rows.
struct sentrows
{
    int bones = 0, blended = 0, calls = 0;
};

// The number after "name = " in a dumped call, or fallback when it is missing.
long dumpedvalue(const std::string &line, const std::string &name, long fallback)
{
    size_t at = line.find(name + " = ");
    return at == std::string::npos ? fallback : strtol(line.c_str() + at + name.size() + 3, nullptr, 10);
}

// Splits the dump into the child's sections and sums the rows sent to the
// bones (environment parameters or the bone uniform array) and to the
// blended part after them. perbone is 3 for matrices, 2 for dual quaternions.
std::vector<sentrows> countsections(const std::string &dump, const int *perbone)
{
    std::vector<sentrows> out(SECTIONS + 1);
    // the bone uniforms of each program, by location: 0 the array, 1 its blended part
    std::map<std::pair<long, long>, int> uniforms;
    long program = 0;
    int section = 0;
    std::istringstream lines(dump);
    std::string line;
    while(std::getline(lines, line))
    {
        if(line.find("glClearIndex(") != std::string::npos)
        {
            section = int(dumpedvalue(line, "c", 0));
            continue;
        }
        if(line.find("glUseProgram(") != std::string::npos || line.find("glUseProgramObjectARB(") != std::string::npos)
            program = dumpedvalue(line, line.find("programObj") != std::string::npos ? "programObj" : "program", 0);
        if(line.find("glGetUniformLocation") != std::string::npos && line.find("\"animdata") != std::string::npos)
        {
            size_t ret = line.rfind(") = ");
            long p = dumpedvalue(line, line.find("programObj") != std::string::npos ? "programObj" : "program", 0);
            if(ret != std::string::npos)
                uniforms[{p, strtol(line.c_str() + ret + 4, nullptr, 10)}] = line.find("\"animdata[") != std::string::npos ? 1 : 0;
            continue;
        }
        if(section < 1 || section > SECTIONS)
            continue;
        sentrows &s = out[size_t(section)];
        const int per = perbone[section];
        if(line.find("glProgramEnvParameter") != std::string::npos && line.find("GL_VERTEX_PROGRAM_ARB") != std::string::npos)
        {
            long index = dumpedvalue(line, "index", -1);
            long rows = line.find("Parameters4fv") != std::string::npos ? dumpedvalue(line, "count", 0) : 1;
            if(index < 10)
                continue;
            s.calls++;
            // bones fill the first BARBONES slots from parameter 10, blended bones follow
            for(long r = index; r < index + rows; r++)
                (r < 10 + per * BARBONES ? s.bones : s.blended)++;
        }
        else if(line.find("glUniform4fv") != std::string::npos)
        {
            auto found = uniforms.find({program, dumpedvalue(line, "location", -1)});
            if(found == uniforms.end())
                continue;
            s.calls++;
            (found->second ? s.blended : s.bones) += int(dumpedvalue(line, "count", 0));
        }
    }
    return out;
}

// A render path, and whether the GL keeps its multi-parameter upload.
struct tracecase
{
    int path;
    bool multiparameter;
};

class SkeletalTrace : public testing::TestWithParam<tracecase>
{
};

TEST_P(SkeletalTrace, ACleanPoseSendsItsBonesOnceAndNoWeightedBonesSendNothing)
{
    if(const char *child = getenv("SKELTRACE_CHILD"))
    {
        drawtracedsections(GetParam().path, child);
        return;
    }
    REQUIRE_TOOL("apitrace");
    scratchdir dir;
    dir.write("bar.smd", barmesh);
    dir.write("bend.smd", bendanim);
    const std::string trace = dir.file("skinned.trace");
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
    // the sanitizer runtime must tolerate the tracer's preloaded library, whose
    // allocations outlive the child; the child's output goes to a file so its
    // display server cannot hold our pipe
    const std::string log = dir.file("child.log");
    const std::string tracedir = dir.path.string();
    // Mesa hides an extension named with a minus
    const std::string hidden = GetParam().multiparameter ? "" : "MESA_EXTENSION_OVERRIDE=-GL_EXT_gpu_program_parameters ";
    bool traced = runsilently(hidden + "SKELTRACE_CHILD=" + shellquote(tracedir) +
                              " ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 apitrace trace --api gl -o " + shellquote(trace) +
                              " " + shellquote(self) + " --gtest_filter=" + shellquote(filter) + " > " + shellquote(log) + " 2>&1");
    const std::string childlog = readfilebytes(log);
    // the tracer's wrapper library missing or refused before the child ran
    ASSERT_NE(childlog.find("[ RUN      ]"), std::string::npos) << "apitrace could not trace this program: " << childlog.substr(0, 600);
    ASSERT_TRUE(traced) << childlog;
    ASSERT_NE(childlog.find("[  PASSED  ] 1 test"), std::string::npos) << childlog;
    std::string dump;
    ASSERT_TRUE(runcommand("apitrace dump --color=never " + shellquote(trace), dump));
    ASSERT_NE(dump.find("glClearIndex("), std::string::npos) << dump.substr(0, 2000);
    // rows per bone of each section's skinning form
    const int perbone[SECTIONS + 1] = {0, 3, 3, 2, 2, 3};
    std::vector<sentrows> sent = countsections(dump, perbone);
    const bool glsl = GetParam().path == 2;
    for(int section : {1, 3})
    {
        const int per = perbone[section];
        // drawn twice, sent once: the second draw finds the entries clean and last sent
        EXPECT_EQ(sent[size_t(section)].bones, per * BARBONES) << "section " << section;
        EXPECT_EQ(sent[size_t(section)].blended, per * BARBLENDS) << "section " << section;
        // the same pose in the next batch: environment parameters are
        // shared by every program, so a batch sends them once again; a GLSL
        // program keeps its uniforms, so nothing goes
        const sentrows &next = sent[size_t(section) + 1];
        EXPECT_EQ(next.bones, glsl ? 0 : per * BARBONES) << "section " << section + 1;
        EXPECT_EQ(next.blended, glsl ? 0 : per * BARBLENDS) << "section " << section + 1;
        // one call per kind (a uniform array, or the multi-parameter upload), else one per row
        const int calls = glsl || GetParam().multiparameter ? 2 : per * (BARBONES + BARBLENDS);
        EXPECT_EQ(sent[size_t(section)].calls, calls) << "section " << section;
    }
    EXPECT_EQ(sent[5].blended, 0) << "no weighted bones: no blended data";
    EXPECT_EQ(sent[5].bones, perbone[5]) << "bone 0 alone, once";
}

// 1 and 3 run the assembly programs (1 below GL 2.0, 3 with GLSL there but
// not asked for), 2 the GLSL shaders
INSTANTIATE_TEST_SUITE_P(ShaderPaths, SkeletalTrace,
                         testing::Values(tracecase{1, true}, tracecase{2, true}, tracecase{3, true}, tracecase{3, false}),
                         [](const testing::TestParamInfo<tracecase> &info) {
                             return "path" + std::to_string(info.param.path) + (info.param.multiparameter ? "" : "rowbyrow");
                         });

} // namespace
