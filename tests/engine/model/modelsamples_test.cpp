// Third-party md2 and obj samples of Debian's assimp-testmodels: they load with assimp's triangle counts, and its invalid samples are refused or read with the fallbacks.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/model/vertmodel.h"
#include "tests/support/modelfiles.h"

namespace
{

// Where Debian's package installs the samples; tests that need them are skipped when it does not
// exist.
const char *const SAMPLES = "/usr/share/assimp/models";

// Adds up the triangles over all meshes, since one file can give several. The cast is unchecked,
// so the group must come from a loader that makes vertexmesh objects, as the md2 and obj loaders
// used here do.
long trianglesof(const meshgroup *g)
{
    long n = 0;
    for(const mesh *m : g->meshes)
        n += static_cast<const vertexmesh *>(m)->numtris;
    return n;
}

// A macro and not a function, because GTEST_SKIP returns from the function it is written in;
// inside a helper the test would carry on. The do and while(0) make it a single statement that
// takes a semicolon.
#define REQUIRE_SAMPLES()                                                                                                  \
    do                                                                                                                     \
    {                                                                                                                      \
        REQUIRE_TOOL("assimp");                                                                                            \
        if(!std::filesystem::exists(SAMPLES))                                                                              \
            GTEST_SKIP() << "the assimp-testmodels package is not installed";                                              \
    } while(0)

TEST(ModelSamples, Md2SamplesLoadWithAssimpsTriangles)
{
    REQUIRE_SAMPLES();
    for(const char *name : {"MD2/faerie.md2", "MD2/sydney.md2"})
    {
        std::string path = std::string(SAMPLES) + "/" + name;
        assimpcounts a = assimpinfo(path);
        ASSERT_TRUE(a.ok) << name;
        meshgroup *g = loadmd2meshgroup(path.c_str());
        ASSERT_NE(g, nullptr) << name;
        EXPECT_EQ(trianglesof(g), a.faces) << name;
        // Checked separately because a reader that kept only the first frame would still have the
        // right number of triangles.
        EXPECT_GT(g->totalframes(), 1) << name;
        // The loader hands the group over to the caller, so each test deletes what it loaded.
        delete g;
    }
}

TEST(ModelSamples, ObjSamplesLoadWithAssimpsTriangles)
{
    REQUIRE_SAMPLES();
    for(const char *name : {"OBJ/box.obj", "OBJ/WusonOBJ.obj", "OBJ/multiple_spaces.obj", "OBJ/box_without_lineending.obj",
                            "OBJ/number_formats.obj"})
    {
        std::string path = std::string(SAMPLES) + "/" + name;
        assimpcounts a = assimpinfo(path);
        ASSERT_TRUE(a.ok) << name;
        meshgroup *g = loadobjmeshgroup(path.c_str(), 2);
        ASSERT_NE(g, nullptr) << name;
        EXPECT_EQ(trianglesof(g), a.faces) << name;
        delete g;
    }
}

TEST(ModelSamples, ObjSamplesAssimpReadsOtherwiseStillLoad)
{
    REQUIRE_SAMPLES();
    // assimp drops spider's 28 degenerate triangles, which are the file's;
    // box_longline has a line past 512 bytes, which arrives in pieces here
    const struct
    {
        const char *name;
        // Written down here because assimp's own count cannot serve: for spider it would be 28
        // lower, 1340 and not 1368.
        long triangles;
    } samples[] = {{"OBJ/spider.obj", 1368}, {"OBJ/box_longline.obj", 263}};
    for(const auto &c : samples)
    {
        std::string path = std::string(SAMPLES) + "/" + c.name;
        meshgroup *g = loadobjmeshgroup(path.c_str(), 0.5f);
        ASSERT_NE(g, nullptr) << c.name;
        EXPECT_EQ(trianglesof(g), c.triangles) << c.name;
        // The right number of triangles says nothing about the indices in them, so the group's own
        // limit check is run as well.
        EXPECT_TRUE(static_cast<vertexmeshgroup *>(g)->checklimits()) << c.name;
        delete g;
    }
}

TEST(ModelSamples, InvalidSamplesAreRefusedOrReadWithTheFallbacks)
{
    REQUIRE_SAMPLES();
    for(const auto &entry : std::filesystem::directory_iterator(std::string(SAMPLES) + "/invalid"))
    {
        std::string path = entry.path().string();
        // every reader meets every invalid sample: none may read past what it read
        meshgroup *groups[3] = {loadmd2meshgroup(path.c_str()), loadmd3meshgroup(path.c_str()), loadobjmeshgroup(path.c_str(), 0.5f)};
        for(meshgroup *g : groups)
        {
            // Null is a proper answer for an invalid file. A reader that does return a group must
            // return one that passes its limit check.
            if(g)
            {
                EXPECT_TRUE(static_cast<vertexmeshgroup *>(g)->checklimits()) << path;
            }
            // Deleting null does nothing, so refused files need no branch of their own.
            delete g;
        }
    }
}

} // namespace
