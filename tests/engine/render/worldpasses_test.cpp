// Tests of the world passes: a small world drawn on three render paths, read back and measured with ImageMagick, and the occlusion states the opaque pass gives its arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <unistd.h>

#include "engine/frame/renderframe.h"
#include "engine/render/batches.h"
#include "engine/lighting/lighting.h"
#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/render/glare.h"
#include "engine/render/projection.h"
#include "engine/water/sky.h"
#include "engine/water/water.h"
#include "engine/render/occlusion.h"
#include "engine/render/rendersettings.h"
#include "engine/render/vertexarray.h"
#include "engine/render/visibility.h"
#include "engine/render/worldpasses.h"
#include "engine/script/runscript.h"
#include "engine/shell/shell.h"
#include "tests/support/imagetesting.h"
#include "tests/support/outsidetool.h"
#include "tests/support/shadercontext.h"
#include "tests/support/worldscene.h"

namespace
{

const int SHOTW = 320, SHOTH = 240;

// ---- the drawn scene, in a child process per render path ----------------------------------------

class WorldPassScene : public testing::Test
{
protected:
    void opengl(int path)
    {
        ASSERT_TRUE(context.open(path, SHOTW, SHOTH)) << context.failure;
        texturesready = true;
        workingdirectory here(PROJECT_SOURCE_DIR);
        ASSERT_TRUE(loadfallbacktexture());
        readshaderdefs();
        runscript("fog 300; fogcolour 0x8099B3");
        buildworldscene(scene);
        // a sky box of the fog colour, so the far ground meets a sky of its colour
        const uint8_t fogsky[3] = {0x80, 0x99, 0xB3};
        textureentry *side = solidtexture("test/fogsky", 8, 8, 3, fogsky);
        for(textureentry *&t : skysides)
            t = side;
        rebuildgeometry(true);
        ASSERT_GT(worldvertexarrays.count, 0);
    }

    shadercontext context;
    worldscene scene;
};

// Renders the scene on the path and writes the picture: the child of
// WorldPassPaths.RegionsMatchOnEveryPath, disabled: only that test runs it.
TEST_F(WorldPassScene, DISABLED_ChildRendersOnePath)
{
    const char *path = getenv("WORLDPASS_CHILD_PATH"), *out = getenv("WORLDPASS_CHILD_OUT");
    ASSERT_TRUE(path && out) << "WorldPassPaths.RegionsMatchOnEveryPath gives the path and the picture's file";
    opengl(atoi(path));
    // glare, on by default where the driver allows it, is an effect of its
    // own over the world passes (tests/engine/render/glare_test.cpp)
    runscript("glare 0");
    if(getenv("WORLDPASS_CHILD_SCRIPT"))
        runscript(getenv("WORLDPASS_CHILD_SCRIPT"));
    while(glGetError() != GL_NO_ERROR)
        ;
    composeframe(SHOTW, SHOTH);
    glFinish();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "the frame left a GL error";
    ASSERT_TRUE(writescreenppm(out, SHOTW, SHOTH));
    // a reset releases and rebuilds everything: the same picture again
    if(getenv("WORLDPASS_CHILD_RESET"))
    {
        releaseworldgl();
        rebuildgeometry(true);
        composeframe(SHOTW, SHOTH);
        glFinish();
        ASSERT_TRUE(writescreenppm(getenv("WORLDPASS_CHILD_RESET"), SHOTW, SHOTH));
    }
}

// ---- occlusion states of the opaque pass, on the fixed-function path ----

class WorldPassQueries : public WorldPassScene
{
protected:
    void SetUp() override
    {
        opengl(0);
        if(HasFatalFailure())
            return;
        ASSERT_TRUE(glcaps.hasocclusionquery);
        // the first frame sets up the view and the visible list
        composeframe(SHOTW, SHOTH);
        ASSERT_NE(visibleva, nullptr);
    }
    void TearDown() override
    {
        reflecting = false;
        glareview = false;
        auxview = false;
        refracting = 0;
        refractfog = false;
        waterfogdist = 0;
        reflectz = 1e16f;
    }
    // The world pass alone, in the view composeframe set up.
    void drawpass(float caustics = 0, bool fogged = false)
    {
        glEnable(GL_DEPTH_TEST);
        drawworldgeometry(caustics, fogged);
        glDisable(GL_DEPTH_TEST);
    }
    static int visiblecount()
    {
        int n = 0;
        for(vertexarray *va = visibleva; va; va = va->next)
            n += va->opaquebatches > 0;
        return n;
    }
};

TEST_F(WorldPassQueries, TheArrayAroundTheCameraIsNeverQueried)
{
    vertexarray *around = nullptr;
    for(vertexarray *va = visibleva; va; va = va->next)
        if(va->opaquebatches > 0 && !va->parent)
            around = va;
    ASSERT_NE(around, nullptr);
    // the camera just outside the cube, within the two units of grace
    for(int k = 0; k < 3; k++)
        scene.camera.origin[k] = float(around->origin[k] - 1);
    drawpass();
    EXPECT_EQ(around->query, nullptr);
    EXPECT_EQ(around->occlusionstate, 0);
    int queried = 0;
    for(vertexarray *va = visibleva; va; va = va->next)
        queried += va->query != nullptr;
    EXPECT_GT(queried, 0) << "the other arrays take queries";
}

TEST_F(WorldPassQueries, AChildOfAHiddenParentIsSkippedWithoutReadingItsQuery)
{
    // the child lies away from the camera, so the pass would query it
    vertexarray *child = nullptr, *parent = nullptr;
    const float *c = scene.camera.origin;
    for(vertexarray *va = visibleva; va; va = va->next)
    {
        if(va->opaquebatches <= 0)
            continue;
        bool around = true;
        for(int k = 0; k < 3; k++)
            around = around && c[k] >= va->origin[k] - 2 && c[k] <= va->origin[k] + va->size + 2;
        // the parent comes later, so the pass has not judged it again yet
        if(!child && !around)
            child = va;
        else if(child && !parent)
            parent = va;
    }
    ASSERT_NE(parent, nullptr);
    vertexarray *savedparent = child->parent;
    child->parent = parent;
    parent->occlusionstate = 2;
    occlusionquery unread = {child, 0, -1};
    child->query = &unread;
    // without the depth pre-pass its later loops do not judge the child again
    zpass = 0;
    oqdist = 0;
    drawpass();
    zpass = 1;
    oqdist = 256;
    EXPECT_EQ(child->occlusionstate, 3);
    EXPECT_EQ(child->query, nullptr);
    EXPECT_EQ(unread.result, -1) << "its own query was read";
    child->parent = savedparent;
}

TEST_F(WorldPassQueries, WithoutQueriesLeftArraysAreDrawnByTheVisibilitySets)
{
    deletequeries();
    auto savedgen = glGenQueriesARB_;
    // no name can be made: every request fails as a full pool's does
    glGenQueriesARB_ = nullptr;
    worldvertcount = 0;
    drawpass();
    glGenQueriesARB_ = savedgen;
    int drawn = 0;
    for(vertexarray *va = visibleva; va; va = va->next)
        if(va->opaquebatches > 0)
        {
            EXPECT_EQ(va->query, nullptr);
            EXPECT_EQ(va->occlusionstate, 0);
            drawn++;
        }
    EXPECT_EQ(drawn, visiblecount());
    EXPECT_GT(worldvertcount, 0);
}

TEST_F(WorldPassQueries, AuxiliaryViewsIssueNoQuery)
{
    bool *const flags[] = {&reflecting, &glareview, &auxview};
    for(bool *flag : flags)
    {
        flipquerypools();
        *flag = true;
        drawpass();
        *flag = false;
        EXPECT_EQ(queriesused(), 0);
    }
    flipquerypools();
    refracting = -1;
    reflectz = 1000;
    drawpass(1, false);
    EXPECT_EQ(queriesused(), 0);
}

TEST_F(WorldPassQueries, AFoggedRefractionWithoutFogDistanceFillsEveryArray)
{
    refracting = -1;
    refractfog = true;
    reflectz = 1000;
    waterfogdist = 0;
    for(vertexarray *va = visibleva; va; va = va->next)
        va->occlusionstate = 0;
    int triangles = 0;
    for(vertexarray *va = visibleva; va; va = va->next)
        if(va->opaquebatches > 0 && cubevisibility(va->origin, va->size) != VFC_OUTSIDE)
            triangles += va->trianglecount;
    worldtricount = 0;
    const int32_t groups = batchdrawcount;
    drawpass(0, true);
    EXPECT_EQ(batchdrawcount, groups) << "no array was drawn with its textures";
    EXPECT_EQ(worldtricount, triangles);
    EXPECT_EQ(foggedvalist.count, 0);
}

} // namespace

static double rmse(const std::string &a, const std::string &b)
{
    std::string out;
    runcommand("compare -metric RMSE " + shellquote(a) + " " + shellquote(b) + " null: 2>&1", out);
    // "<absolute> (<normalised>)"
    const size_t open = out.find('(');
    return open == std::string::npos ? -1 : atof(out.c_str() + open + 1);
}

// Renders the scene in a child process on the path, after the script; with
// resetfile also the picture after a release of the world's GL objects.
static bool renderonpath(int path, const std::string &file, const std::string &script = "", const std::string &resetfile = "")
{
    std::string output;
    std::string command = "WORLDPASS_CHILD_PATH=" + std::to_string(path) + " WORLDPASS_CHILD_OUT=" + shellquote(file);
    if(!script.empty())
        command += " WORLDPASS_CHILD_SCRIPT=" + shellquote(script);
    if(!resetfile.empty())
        command += " WORLDPASS_CHILD_RESET=" + shellquote(resetfile);
    command += " /proc/" + std::to_string(getpid()) + "/exe --gtest_also_run_disabled_tests --gtest_filter=WorldPassScene.DISABLED_ChildRendersOnePath 2>&1";
    const bool ok = runcommand(command, output);
    EXPECT_TRUE(ok && output.find("[  PASSED  ] 1 test") != std::string::npos) << output;
    return ok;
}

static void expectnear(const int *got, const int *want, int tolerance, const std::string &what)
{
    for(int k = 0; k < 3; k++)
        EXPECT_NEAR(got[k], want[k], tolerance) << what << " channel " << k << ": " << got[0] << " " << got[1] << " " << got[2];
}

// A named screen region and the colour expected there.
struct screenregion
{
    const char *name;
    int x, y, w, h;
    int rgb[3];
};

// The floor near the camera shows its texture, the blended patch its top
// layer; the wall ahead its texture a third into the fog (128, 153, 179),
// its glowing half (the world's x runs leftwards) grey plus the glow; the
// far ground the fog itself.
const screenregion REGIONS[] = {
    {"lit floor", 240, 205, 70, 30, {40, 200, 40}},
    {"blended floor", 135, 205, 50, 30, {220, 200, 40}},
    {"wall", 164, 122, 24, 16, {178, 74, 82}},
    {"glowing wall", 132, 122, 24, 16, {69, 77, 193}},
    {"far fogged ground", 10, 110, 60, 3, {128, 153, 179}},
};

TEST(WorldPassPaths, RegionsMatchOnEveryPath)
{
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("compare");
    scratchdir dir;
    const int paths[3] = {0, 2, 3};
    std::string files[3];
    for(int i = 0; i < 3; i++)
    {
        files[i] = dir.file("path" + std::to_string(paths[i]) + ".ppm");
        ASSERT_TRUE(renderonpath(paths[i], files[i], "", i == 1 ? dir.file("reset.ppm") : ""));
        for(const screenregion &r : REGIONS)
        {
            int got[3];
            ASSERT_TRUE(regionmean(files[i], r.x, r.y, r.w, r.h, got));
            expectnear(got, r.rgb, 20, std::string(r.name) + " on path " + std::to_string(paths[i]));
        }
    }
    EXPECT_LT(rmse(files[0], files[1]), 0.02);
    EXPECT_LT(rmse(files[1], files[2]), 0.02);
    EXPECT_EQ(magickdifference(files[1], dir.file("reset.ppm")), 0) << "the picture changed over a release and rebuild";
}

TEST(WorldPassPaths, DrawingEachArrayAtOnceGivesTheSamePicture)
{
    REQUIRE_TOOL("compare");
    scratchdir dir;
    for(int path : {0, 2})
    {
        const std::string batched = dir.file("batched.ppm"), single = dir.file("single.ppm");
        ASSERT_TRUE(renderonpath(path, batched));
        ASSERT_TRUE(renderonpath(path, single, "batchgeom 0"));
        std::string out;
        runcommand("compare -fuzz 2% -metric AE " + shellquote(batched) + " " + shellquote(single) + " null: 2>&1", out);
        EXPECT_EQ(atol(out.c_str()), 0) << "path " << path << ": " << out;
    }
}
