// Tests of the water drawing on a real GL under a private display: what is skipped, the light and depth parameters the shaders get, and the textures bound for a short material slot.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include "engine/core/clock.h"
#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/edit/edit.h"
#include "engine/frame/renderframe.h"
#include "engine/lighting/lighting.h"
#include "engine/physics/physics.h"
#include "engine/render/glare.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/script/runscript.h"
#include "engine/shader/shader.h"
#include "engine/shell/shell.h"
#include "engine/water/water.h"
#include "engine/water/waterreflect.h"
#include "tests/support/outsidetool.h"
#include "tests/support/shadercontext.h"
#include "tests/support/waterscene.h"

namespace
{

// Draws a small water scene outside the normal frame loop. SetUp opens the GL context, loads
// textures and shader definitions, builds the geometry and composes a 320 by 240 view. A test then
// gathers the visible planes, alters them or the settings if it needs to, draws, and reads back GL
// state or the shader parameter slots. Changes to gathered surfaces have to come after gather()
// and before the draw.
class WaterDrawing : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here ends SetUp and skips the test body; the steps that follow need a
        // live context.
        ASSERT_TRUE(context.open(2)) << context.failure;
        texturesready = true;
        workingdirectory here(PROJECT_SOURCE_DIR);
        ASSERT_TRUE(loadfallbacktexture());
        readshaderdefs();
        // Fixes the settings that the expected numbers rest on; ambient 0x191919 is 25 in each
        // component.
        runscript("oqwater 0; waterreflect 1; waterrefract 0; waterfade 1; waterenvmap 0; ambient 0x191919; skylight 0");
        buildwaterscene(scene);
        rebuildgeometry(true);
        realmillis = 1000;
        composeframe(320, 240);
        // The draw is called directly, so the matrices that composeframe worked out are loaded by
        // hand.
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(view.projmatrix);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(view.mvmatrix);
    }
    void TearDown() override
    {
        // One test leaves this global on when it ends.
        glareview = false;
        releasereflections();
    }
    // Moves the clock on a millisecond so that each gathering has its own time, then finds the
    // visible arrays first, because the planes are collected from that list.
    void gather()
    {
        realmillis++;
        findvisiblevas(false);
        gatherwaterplanes();
    }
    // Draws with face culling off beforehand: the drawing turns it on at its end.
    bool drew()
    {
        // A draw that returns early leaves culling off, so a false result means that nothing was
        // drawn.
        glDisable(GL_CULL_FACE);
        drawwatersurfaces();
        return glIsEnabled(GL_CULL_FACE) == GL_TRUE;
    }
    // Fills a slot with a value the draw would not write, so a slot that still reads -7 was left
    // untouched.
    static void mark(shaderparamslot &p)
    {
        p.val[0] = p.val[1] = p.val[2] = p.val[3] = -7;
    }

    // Declared before the scene, so it is destroyed after it.
    shadercontext context;
    waterscene scene;
};

TEST_F(WaterDrawing, TheWaterShadersCompile)
{
    for(const char *name : {"water", "waterreflect", "waterrefract", "waterfade", "waterenv", "waterenvrefract", "waterenvfade", "underwater",
                            "underwaterrefract", "underwaterfade", "waterglare", "waterfallenv", "waterfallrefract", "waterfallenvrefract",
                            "lava", "lavaglare", "glass"})
    {
        shaderrecord *s = claimshader(name);
        ASSERT_NE(s, nullptr) << name;
        EXPECT_TRUE(s->isglsl() && s->program) << name;
    }
}

TEST_F(WaterDrawing, AFrameWithoutPlanesOrInTheEditViewDrawsNoWater)
{
    gather();
    ASSERT_GT(gatheredslots, 0);
    EXPECT_TRUE(drew());
    // Steps the clock by hand instead of calling gather(), which would search for visible arrays
    // again and refill the list emptied on the next line.
    realmillis++;
    visibleva = nullptr;
    gatherwaterplanes();
    EXPECT_FALSE(drew());
    // the edit view shows the volumes instead
    gather();
    // Planes have just been gathered again, so only the edit view can be the reason for not
    // drawing.
    editmodeon = true;
    showmat = 1;
    EXPECT_FALSE(drew());
    editmodeon = false;
}

TEST_F(WaterDrawing, WithoutALightEntityTheLightIsAboveTheMiddleInTheAmbientColour)
{
    gather();
    for(waterplaneslot &s : waterplaneslots)
        for(int i = 0; i < s.planesurfaces.count; i++)
            s.planesurfaces[i]->light = nullptr;
    drawwatersurfaces();
    // With a mapsize of 1024 the light would sit at 512, 512, 1024 with a radius of 8192.
    const float half = float(mapsize / 2);
    EXPECT_FLOAT_EQ(vertexparamslots[2].val[0], half);
    EXPECT_FLOAT_EQ(vertexparamslots[2].val[1], half);
    EXPECT_FLOAT_EQ(vertexparamslots[2].val[2], float(mapsize));
    EXPECT_FLOAT_EQ(pixelparamslots[4].val[0], float(mapsize * 8));
    // waterspec 150: 25 / 255 x 1.5
    for(int k = 0; k < 3; k++)
        EXPECT_NEAR(pixelparamslots[3].val[k], 25.0f / 255.0f * 1.5f, 1e-5f) << k;
    // the scene has water and water2 planes: whichever is drawn last sets it
    runscript("waterspec 0; water2spec 0");
    drawwatersurfaces();
    for(int k = 0; k < 3; k++)
        EXPECT_EQ(pixelparamslots[3].val[k], 0.0f) << k;
    runscript("waterspec 150; water2spec 150");
}

TEST_F(WaterDrawing, ShallowSurfacesGetTheOpacityFloorAndNoFogGivesFullOpacity)
{
    // At depth 0 the opacity falls to its floor, 0.3 with reflection and 0.6 without; zero fog
    // gives 1. The second component is the remainder, such as 0.7 for the first case.
    struct
    {
        int reflect, fog;
        float v;
    } cases[] = {{1, 150, 0.3f}, {0, 150, 0.6f}, {1, 0, 1.0f}};
    for(const auto &c : cases)
    {
        runscript(("waterreflect " + std::to_string(c.reflect) + "; waterfog " + std::to_string(c.fog)).c_str());
        gather();
        for(waterplaneslot &s : waterplaneslots)
            for(int i = 0; i < s.planesurfaces.count; i++)
                s.planesurfaces[i]->depth = 0;
        // Marked in each round, so a value left by the previous case cannot pass.
        mark(pixelparamslots[5]);
        drawwatersurfaces();
        EXPECT_FLOAT_EQ(pixelparamslots[5].val[0], c.v) << "waterreflect " << c.reflect << ", waterfog " << c.fog;
        EXPECT_FLOAT_EQ(pixelparamslots[5].val[1], 1 - c.v);
    }
    runscript("waterreflect 1; waterfog 150");
}

TEST_F(WaterDrawing, APlaneSeenFromBelowWithoutAnUnderwaterShaderIsSkipped)
{
    gather();
    // The camera moves after gathering, so both halves of the test draw the same planes and differ
    // only in the height of the eye.
    scene.base.camera.origin[2] = 100;
    glareview = true;
    mark(pixelparamslots[3]);
    drawwatersurfaces();
    EXPECT_EQ(pixelparamslots[3].val[0], -7) << "no plane was drawn";
    // from above the glare scene draws them
    scene.base.camera.origin[2] = 330;
    drawwatersurfaces();
    EXPECT_NE(pixelparamslots[3].val[0], -7);
}

TEST_F(WaterDrawing, AShortMaterialSlotBindsTheFallbackToUnitsOneAndTwo)
{
    const uint8_t white[3] = {255, 255, 255};
    textureentry *w = solidtexture("test/onlytwo", 4, 4, 3, white);
    // Both variants in the scene get two textures, so whichever plane is drawn last has a short
    // slot.
    setmaterialslottextures(MAT_WATER, {w, w});
    setmaterialslottextures(MAT_WATER | 1, {w, w});
    gather();
    drawwatersurfaces();
    for(int unit : {1, 2})
    {
        // GL reports the 2D binding of the active unit only, so each unit is selected before the
        // query.
        glActiveTextureARB_(GLenum(GL_TEXTURE0_ARB + unit));
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(GLuint(bound), fallbacktexture->id) << "unit " << unit;
    }
    glActiveTextureARB_(GL_TEXTURE0_ARB);
}

} // namespace
