// Tests of the frame composition: the liquid around the camera, the order of a frame's passes, the projections and the conditions of the render-target, wireframe and weapon steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/glcaps.h"
#include "engine/edit/edit.h"
#include "engine/frame/renderframe.h"
#include "engine/lighting/lighting.h"
#include "engine/model/mapmodelpass.h"
#include "engine/physics/physics.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/script/runscript.h"
#include "engine/shell/shell.h"
#include "engine/water/sky.h"
#include "engine/water/water.h"
#include "tests/support/outsidetool.h"
#include "tests/support/shadercontext.h"
#include "tests/support/worldscene.h"

// Checks how the engine puts a frame together, in two stages. The first needs no window: it places
// the camera at chosen depths in small pools and compares what decidecameraliquid answers. The
// second draws real frames with a hook in frametrace, which records the name of each step the
// engine reports, so that order and conditions can be compared as lists of strings. Settings and
// engine state are globals here, so tests set what they depend on and put back what the fixture's
// TearDown does not.
extern int32_t caustics, outline;

namespace
{

// ---- the liquid decision, without a window ------------------------------------------------

// A world of 512 with water in the column x, y 64..96 from z 256 up to 288,
// and lava above it up to 320 when lavaabove is set.
void buildpool(bool lavaabove)
{
    resetworld(9);
    // The cell's corner and its edge of 32 give the column 64..96 and the surface at 288 that the
    // cases below count from.
    cube *water = cellat(64, 64, 256, 32);
    emptycube(water);
    water->material = MAT_WATER;
    if(lavaabove)
    {
        cube *lava = cellat(64, 64, 288, 32);
        emptycube(lava);
        lava->material = MAT_LAVA;
    }
}

// One camera height in the pool with the answer expected for it. The materials are those of the
// fog around the camera and of what lies above the liquid's surface.
struct liquidcase
{
    const char *name;
    bool lavaabove;
    float z;
    int fogmaterial, abovematerial;
    float blend, caustics;
    bool overlay;
};

TEST(CameraLiquid, BlendCausticsAndOverlayFollowTheDepthBelowTheSurface)
{
    // Two ramps follow from the depth d below the surface: blend is d - 0.1 and caustics is d -
    // 1.1, both held to 0..1. At 0.6 that makes a blend of 0.5 and no caustics; at 1.6 the blend
    // is full and caustics are 0.5. Nearer than 0.1 the camera counts as being in the material
    // above, which is air in an open pool and lava in the last case.
    const float surface = 288, t = surface - 1.1f;
    const liquidcase cases[] = {
        {"deep under water", false, 270, MAT_WATER, MAT_AIR, 1, 1, true},
        {"exactly 1.1 below the surface", false, t, MAT_WATER, MAT_AIR, 1, 0, true},
        {"half a unit below 1.1 under", false, t - 0.5f, MAT_WATER, MAT_AIR, 1, 0.5f, true},
        {"0.6 below the surface", false, surface - 0.6f, MAT_WATER, MAT_AIR, 0.5f, 0, true},
        {"within 0.1 of an open surface", false, surface - 0.05f, MAT_AIR, MAT_AIR, 1, 0, false},
        {"in the air above", false, surface + 10, MAT_AIR, MAT_AIR, 1, 0, false},
        {"top of water under lava", true, surface - 0.05f, MAT_LAVA, MAT_LAVA, 1, 0, true},
    };
    // The caustics ramp belongs to the shader path; path 0 would answer with whole caustics, as
    // the next test shows.
    renderpath = 2;
    caustics = 1;
    for(const liquidcase &c : cases)
    {
        buildpool(c.lavaabove);
        // x and y are the middle of the column, so that the height alone decides the answer.
        const float p[3] = {80, 80, c.z};
        const cameraliquid l = decidecameraliquid(p);
        EXPECT_EQ(l.fogmaterial, c.fogmaterial) << c.name;
        EXPECT_EQ(l.abovematerial, c.abovematerial) << c.name;
        EXPECT_NEAR(l.blend, c.blend, 1e-3f) << c.name;
        EXPECT_NEAR(l.caustics, c.caustics, 1e-3f) << c.name;
        EXPECT_EQ(l.overlay, c.overlay) << c.name;
    }
    renderpath = 0;
}

TEST(CameraLiquid, TheFixedFunctionPathTakesWholeCausticsAndNoneWhenSwitchedOff)
{
    buildpool(false);
    // The depth is 1.5, where the shader path would give caustics of 0.4. An answer of exactly 1
    // therefore shows that the ramp was not applied.
    const float p[3] = {80, 80, 286.5f};
    renderpath = 0;
    caustics = 1;
    EXPECT_EQ(decidecameraliquid(p).caustics, 1.0f);
    caustics = 0;
    EXPECT_EQ(decidecameraliquid(p).caustics, 0.0f);
    caustics = 1;
}

TEST(CameraLiquid, LiquidUpToTheWorldTopHasItsSurfaceThereAndAirAbove)
{
    resetworld(9);
    // the upper half of the world, in cells of several sizes, all water
    for(int i = 4; i < 8; i++)
        octreeroot[i].material = MAT_WATER;
    // Cuts one corner of the upper half into smaller cells, so the liquid at x, y 10 is made of
    // cells of different size and the search for the surface must cross them.
    cube *deep = cellat(0, 0, 256, 64);
    deep->material = MAT_WATER;
    // The surface is the world's top at 512. The first point is 0.05 below it and counts as air,
    // the second is 12 below and is fully fogged.
    const float nearsurface[3] = {10, 10, 511.95f}, below[3] = {10, 10, 500};
    cameraliquid l = decidecameraliquid(nearsurface);
    EXPECT_EQ(l.fogmaterial, MAT_AIR);
    EXPECT_FALSE(l.overlay);
    l = decidecameraliquid(below);
    EXPECT_EQ(l.fogmaterial, MAT_WATER);
    EXPECT_EQ(l.abovematerial, MAT_AIR);
    EXPECT_EQ(l.blend, 1.0f);
    // a point on the top face itself probes no cell at all
    const float top[3] = {10, 10, 512};
    l = decidecameraliquid(top);
    EXPECT_EQ(l.fogmaterial, MAT_AIR);
}

// ---- frames drawn in a window ----------------------------------------------------------------

std::vector<std::string> steps;

// The GL projection as the HUD found it: the world's, after the views.
float projectionbeforehud[16];

// Installed as frametrace. It also reads the projection at the moment the HUD step is reported,
// because the HUD may replace the matrix and it could not be read after the frame.
void recordstep(const char *step)
{
    steps.push_back(step);
    if(!strcmp(step, "drawhud"))
        glGetFloatv(GL_PROJECTION_MATRIX, projectionbeforehud);
}

class FrameComposition : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(context.open(0)) << context.failure;
        texturesready = true;
        workingdirectory here(PROJECT_SOURCE_DIR);
        ASSERT_TRUE(loadfallbacktexture());
        runscript("fog 300; fogcolour 0x8099B3");
        buildworldscene(scene);
        // The render targets are left out of the first frame after a rebuild when there are no
        // framebuffer objects, so each test begins in that state.
        rebuildgeometry(true);
        // Hooked up once the scene is ready, so that nothing done during setup reaches the
        // recorder.
        frametrace = recordstep;
    }
    // Takes the hook out and resets the modes that tests switch on, also after a test that ended
    // early.
    void TearDown() override
    {
        frametrace = nullptr;
        editmodeon = false;
        wireframe = 0;
        detachedcamera = false;
    }
    // The frame's steps, without those of the passes inside it.
    std::vector<std::string> frame(int w = 320, int h = 240)
    {
        // Emptied for each frame, so the list returned never holds steps of an earlier one. The
        // filter drops names that begin with "alpha"; drawalphageometry is a step of the frame
        // itself and stays.
        steps.clear();
        composeframe(w, h);
        std::vector<std::string> own;
        for(const std::string &s : steps)
            if(s.rfind("alpha", 0) != 0)
                own.push_back(s);
        return own;
    }
    static bool has(const std::vector<std::string> &log, const char *step)
    {
        // Tells just whether the step occurred, not where or how often; tests of order compare
        // joined lists instead.
        for(const std::string &s : log)
            if(s == step)
                return true;
        return false;
    }
    // Puts the local player where the scene's camera is and views from it.
    void viewfromplayer()
    {
        // Copies position and angles, so switching camerabody to the player keeps the same view
        // and changes only whose view it is.
        for(int k = 0; k < 3; k++)
            localplayer->origin[k] = scene.camera.origin[k];
        localplayer->yaw = scene.camera.yaw;
        localplayer->pitch = scene.camera.pitch;
        camerabody = localplayer;
    }

    shadercontext context;
    worldscene scene;
};

std::string joined(const std::vector<std::string> &log)
{
    // A single string lets a failed comparison print both sequences whole. Each step is followed
    // by a space, the last one too, which literals compared with it must repeat.
    std::string s;
    for(const std::string &step : log)
        s += step + " ";
    return s;
}

TEST_F(FrameComposition, AFrameCallsItsPassesInOrder)
{
    // With framebuffer objects the glare, depth and water targets are drawn in the middle of the
    // frame, after the world, and also in the first frame after a rebuild.
    glcaps.hasfbo = true;
    viewfromplayer();
    // under water, with the map textures due
    scene.camera.origin[0] = localplayer->origin[0] = 328;
    scene.camera.origin[1] = localplayer->origin[1] = 104;
    localplayer->origin[2] = 250;
    maptexturesdue = true;
    // Switched off so that no makeshadowmap step appears in the expected list.
    shadowmap = 0;
    const std::vector<std::string> want = {
        "makeenvmaps", "updateminimap", "applyshader", "agedynlights", "fog", "projection", "resetcounters",
        "findvisiblevas", "clear", "drawsky", "drawworldgeometry", "gatherwaterplanes", "buildgrass", "drawdecals",
        "drawmapmodels", "drawgameworld", "drawviewweapon", "makeglare", "renderdepthfxtarget", "renderwatertextures",
        "drawwatersurfaces", "drawgrass", "drawmaterialsurfaces", "drawalphageometry", "drawparticles", "drawmotionblur",
        "blendglare", "drawfogoverlay", "runpostfx", "rendergui", "drawhud"};
    // explicit sky faces put the sky before the world
    skyfacetotal = 1;
    skytexture = 1;
    EXPECT_EQ(joined(frame()), joined(want));
    EXPECT_FALSE(maptexturesdue);
    EXPECT_FALSE(bodiesdrawn) << "cleared at the end of the frame";

    // without them a named sky box comes after the world and the grass
    skyfacetotal = 0;
    loadboxsides("sky/none", skysides);
    std::vector<std::string> after = want;
    after.erase(std::find(after.begin(), after.end(), "drawsky"));
    after.insert(std::find(after.begin(), after.end(), "buildgrass") + 1, "drawsky");
    // The first two entries are the map textures. The first frame made them and cleared
    // maptexturesdue, so they are not expected again. The positions above are looked up afresh for
    // each change, because erase and insert invalidate iterators into the vector.
    after.erase(after.begin(), after.begin() + 2);
    EXPECT_EQ(joined(frame()), joined(after));
    // The sides are global; left filled, later tests would draw this sky box too.
    for(textureentry *&side : skysides)
        side = nullptr;
}

TEST_F(FrameComposition, WithoutFramebufferObjectsTheTargetsComeFirstAndAreSkippedOnceAfterEachRebuild)
{
    // Now the targets have to be drawn before the frame's own clear, and the shadow map between
    // the search for visible geometry and that clear.
    glcaps.hasfbo = false;
    shadowmap = 1;
    const std::vector<std::string> first = frame();
    EXPECT_FALSE(has(first, "makeglare")) << "the first frame skips the targets: " << joined(first);
    EXPECT_FALSE(has(first, "renderdepthfxtarget"));
    EXPECT_FALSE(has(first, "renderwatertextures"));
    const std::vector<std::string> second = frame();
    const std::vector<std::string> want = {"resetcounters", "makeglare", "renderdepthfxtarget", "renderwatertextures", "findvisiblevas", "makeshadowmap", "clear"};
    // Keeps the frame's order and drops every step not in the list. A step that ran twice would
    // appear twice and fail the comparison.
    std::string got;
    for(const std::string &s : second)
        for(const std::string &w : want)
            if(s == w)
                got += s + " ";
    EXPECT_EQ(got, joined(want));
    skiprendertargetsonce();
    // The request holds for one frame: this one lacks the targets, the next has them again.
    EXPECT_FALSE(has(frame(), "makeglare"));
    EXPECT_TRUE(has(frame(), "makeglare"));
    shadowmap = 0;
    glcaps.hasfbo = true;
}

TEST_F(FrameComposition, TheMenuFrameHasItsSixSteps)
{
    // The list is emptied by hand because this test calls composemenuframe and not the frame
    // helper.
    steps.clear();
    composemenuframe(320, 240);
    EXPECT_EQ(joined(steps), "resetcounters showloadingbackground runpostfx identity rendergui drawhud ");
}

TEST_F(FrameComposition, AspectAndFieldOfViewFollowTheWindow)
{
    aspect = 0;
    curfov = 100;
    frame(1280, 1024);
    // An aspect of 0 takes the window's, 1280 / 1024 = 1.25. The field of view of 100 degrees is
    // horizontal, so the vertical one is 2 * atan(tan(50) / 1.25), about 87.27 degrees.
    EXPECT_FLOAT_EQ(view.curaspect, 1.25f);
    EXPECT_NEAR(view.fovy, 87.27f, 0.01f);
    EXPECT_EQ(view.farplane, 2 * mapsize);
    aspect = 2;
    frame(1280, 1024);
    EXPECT_FLOAT_EQ(view.curaspect, 2.0f);
    aspect = 0;
    // a window of no height divides nothing
    frame(640, 0);
    EXPECT_TRUE(std::isfinite(view.curaspect) && std::isfinite(view.fovy));
    EXPECT_TRUE(std::isfinite(view.projmatrix[0]));
}

TEST_F(FrameComposition, TheWobbleUnderLavaWidensTheViewByTwoDegreesAtItsPeak)
{
    // water below the lava at the camera: fogged by the lava with full wobble
    cube *water = cellat(320, 96, 256, 16);
    emptycube(water);
    water->material = MAT_WATER;
    cube *lava = cellat(320, 96, 272, 16);
    emptycube(lava);
    lava->material = MAT_LAVA;
    scene.camera.origin[0] = 328;
    scene.camera.origin[1] = 104;
    scene.camera.origin[2] = 271.95f;
    aspect = 0;
    curfov = 100;
    // sin(t) = 1
    gamemillis = 1571;
    const std::vector<std::string> log = frame(1280, 1024);
    EXPECT_NEAR(view.fovy, 87.27f + 2, 0.02f);
    // The aspect shrinks by 0.1 while the field of view grows by 2. The latter still starts from
    // the 87.27 that belongs to 1.25; worked out from 1.15 it would be about 92.
    EXPECT_NEAR(view.curaspect, 1.25f - 0.1f, 1e-3f);
    EXPECT_TRUE(has(log, "drawfogoverlay"));
    gamemillis = 0;
}

TEST_F(FrameComposition, WireframeChangesNothingOutsideEditMode)
{
    const std::vector<std::string> plain = frame();
    wireframe = 1;
    EXPECT_EQ(joined(frame()), joined(plain));
    // The query returns two values, for front and back faces, so it needs room for both.
    GLint mode[2] = {0, 0};
    glGetIntegerv(GL_POLYGON_MODE, mode);
    EXPECT_EQ(mode[0], GL_FILL);

    editmodeon = true;
    // Both settings are on at once, to see which one wins in edit mode.
    outline = 1;
    const std::vector<std::string> lines = frame();
    EXPECT_TRUE(has(lines, "polygonlines"));
    EXPECT_FALSE(has(lines, "drawoutline")) << "wireframe replaces the outline";
    glGetIntegerv(GL_POLYGON_MODE, mode);
    EXPECT_EQ(mode[0], GL_FILL) << "the frame ends in fill mode";
    wireframe = 0;
    EXPECT_TRUE(has(frame(), "drawoutline"));
    outline = 0;
}

TEST_F(FrameComposition, TheWeaponIsDrawnOnlyFromThePlayersOwnAttachedView)
{
    viewfromplayer();
    EXPECT_TRUE(has(frame(), "drawviewweapon"));
    detachedcamera = true;
    EXPECT_FALSE(has(frame(), "drawviewweapon")) << "detached";
    detachedcamera = false;
    // The view now belongs to a body other than the local player, with the same placement, so only
    // the owner of the view can make the difference.
    camerabody = &scene.camera;
    EXPECT_FALSE(has(frame(), "drawviewweapon")) << "third person";
    // the world's projection is back after the weapon, when the HUD starts
    viewfromplayer();
    frame();
    // The recorder took the matrix at the drawhud step, after the weapon. Had the weapon's own
    // projection been left in GL, it would differ from the view's here.
    for(int i = 0; i < 16; i++)
        EXPECT_FLOAT_EQ(projectionbeforehud[i], view.projmatrix[i]) << i;
}

} // namespace
