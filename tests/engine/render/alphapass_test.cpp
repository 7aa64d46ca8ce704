// Tests of the alpha geometry pass: its iterations, which arrays it takes in the main view and in reflections, and the blended colour on each path.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <string>
#include <vector>

#include "engine/frame/renderframe.h"
#include "engine/render/alphapass.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/render/vertexarray.h"
#include "engine/render/visibility.h"
#include "engine/render/worldpasses.h"
#include "engine/script/runscript.h"
#include "engine/shader/shader.h"
#include "engine/water/water.h"
#include "tests/support/outsidetool.h"
#include "tests/support/shadercontext.h"
#include "tests/support/worldscene.h"

namespace
{

const int SHOTW = 320, SHOTH = 240;

std::vector<std::string> steps;

void recordstep(const char *step)
{
    steps.push_back(step);
}

bool collected(const vertexarray *va)
{
    for(const vertexarray *a : alphavalist)
        if(a == va)
            return true;
    return false;
}

class AlphaPass : public testing::TestWithParam<int>
{
protected:
    void opengl(int path)
    {
        ASSERT_TRUE(context.open(path, SHOTW, SHOTH)) << context.failure;
        texturesready = true;
        workingdirectory here(PROJECT_SOURCE_DIR);
        ASSERT_TRUE(loadfallbacktexture());
        readshaderdefs();
        // glare (on by default where the driver allows it) draws the alpha
        // geometry once more into its own target
        runscript("fog 3000; fogcolour 0x8099B3; glare 0");
        buildworldscene(scene);
        rebuildgeometry(true);
        frame();
    }
    void SetUp() override
    {
        opengl(GetParam());
        frametrace = recordstep;
    }
    void TearDown() override
    {
        frametrace = nullptr;
        reflecting = false;
        reflectedva = nullptr;
        reflectz = 1e16f;
    }
    void frame()
    {
        steps.clear();
        composeframe(SHOTW, SHOTH);
        glFinish();
    }
    // The visible array holding the glass pane.
    static vertexarray *glassarray()
    {
        for(vertexarray *va = visibleva; va; va = va->next)
            if(va->alphafronttriangles + va->alphabacktriangles > 0)
                return va;
        return nullptr;
    }
    // Rebuilds after the glass cell changed and draws a frame; the colour at
    // the pane's centre.
    void panecolour(int rgb[3])
    {
        rebuildgeometry(true);
        frame();
        // the centre of the pane's face towards the camera, y = 128
        const float p[4] = {200, 128, 264, 1};
        float c[4] = {0, 0, 0, 0};
        for(int row = 0; row < 4; row++)
            for(int k = 0; k < 4; k++)
                c[row] += view.mvpmatrix[k * 4 + row] * p[k];
        const int x = int((c[0] / c[3] * 0.5f + 0.5f) * SHOTW), y = int((c[1] / c[3] * 0.5f + 0.5f) * SHOTH);
        uint8_t px[3] = {0, 0, 0};
        glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, px);
        for(int k = 0; k < 3; k++)
            rgb[k] = px[k];
    }

    shadercontext context;
    worldscene scene;
};

TEST_P(AlphaPass, FrontListsAloneMakeOneIterationAndBackListsTwo)
{
    frame();
    EXPECT_NE(glassarray(), nullptr);
    std::vector<std::string> alpha;
    for(const std::string &s : steps)
        if(s.rfind("alpha", 0) == 0)
            alpha.push_back(s);
    ASSERT_EQ(alpha.size(), 1u);
    EXPECT_EQ(alpha[0], "alphafrontsides");
    GLint cull = 0;
    glGetIntegerv(GL_CULL_FACE_MODE, &cull);
    EXPECT_EQ(cull, GL_BACK);

    vslotlist[scene.glass]->alphaback = 0.5f;
    rebuildgeometry(true);
    frame();
    alpha.clear();
    for(const std::string &s : steps)
        if(s.rfind("alpha", 0) == 0)
            alpha.push_back(s);
    ASSERT_EQ(alpha.size(), 2u);
    EXPECT_EQ(alpha[0], "alphabacksides");
    EXPECT_EQ(alpha[1], "alphafrontsides");
    glGetIntegerv(GL_CULL_FACE_MODE, &cull);
    EXPECT_EQ(cull, GL_BACK) << "back faces are culled again after the back sides";
    GLboolean depthwrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthwrites);
    EXPECT_TRUE(depthwrites);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_P(AlphaPass, OcclusionStatesAndTheReflectionPlaneChooseTheArrays)
{
    vertexarray *glass = glassarray();
    ASSERT_NE(glass, nullptr);
    const int states[] = {0, 1, 2, 3};
    const bool drawn[] = {true, true, false, false};
    glEnable(GL_DEPTH_TEST);
    for(int i = 0; i < 4; i++)
    {
        glass->occlusionstate = uint8_t(states[i]);
        drawalphageometry(false);
        EXPECT_EQ(collected(glass), drawn[i]) << "occlusion state " << states[i];
    }
    glass->occlusionstate = 0;

    // a reflection walks the reflected list and skips what lies below the plane
    reflecting = true;
    reflectedva = glass;
    glass->reflectednext = nullptr;
    reflectz = float(glass->geometrymax[2]);
    drawalphageometry(false);
    EXPECT_FALSE(collected(glass)) << "the pane's top at the plane";
    reflectz = float(glass->geometrymax[2]) - 1;
    drawalphageometry(false);
    EXPECT_TRUE(collected(glass));
    reflecting = false;
    reflectedva = nullptr;
    reflectz = 1e16f;
    glDisable(GL_DEPTH_TEST);
}

// The pane's colour is half its own (drawn opaque) and half what lies behind
// it (no pane): on the shader paths that needs the premultiplied source.
TEST_P(AlphaPass, AHalfTransparentPaneBlendsHalfOfItselfOverTheBackground)
{
    // an opaque texture: the pane's transparency is its slot's alone
    const uint8_t blue[3] = {40, 40, 220};
    const int paneslot = addtestslot(nullptr, {{0, solidtexture("test/opaqueblue", 16, 16, 3, blue)}});
    vslotlist[paneslot]->alphafront = 0.5f;
    cube *glass = cellat(192, 128, 256, 16);
    for(int o = 0; o < 6; o++)
        glass->texture[o] = uint16_t(paneslot);
    int pane[3], opaque[3], behind[3];
    panecolour(pane);
    glass->material = MAT_AIR;
    panecolour(opaque);
    emptycube(glass);
    panecolour(behind);
    for(int k = 0; k < 3; k++)
        EXPECT_NEAR(pane[k], (opaque[k] + behind[k]) / 2, 12)
            << "channel " << k << ": pane " << pane[0] << " " << pane[1] << " " << pane[2] << ", opaque " << opaque[0] << " "
            << opaque[1] << " " << opaque[2] << ", behind " << behind[0] << " " << behind[1] << " " << behind[2];
    EXPECT_GT(abs(opaque[2] - behind[2]) + abs(opaque[0] - behind[0]), 40) << "the pane is seen at that pixel";
}

INSTANTIATE_TEST_SUITE_P(Paths, AlphaPass, testing::Values(0, 2, 3), [](const testing::TestParamInfo<int> &i) {
    return "path" + std::to_string(i.param);
});

} // namespace
