// Tests of the water plane slots and their texture passes on a real GL under a private display: slot keys and limits, query verdicts, texture sizes and formats, a framebuffer no format completes, and the round robin of the passes.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/glcaps.h"
#include "engine/core/screen.h"
#include "engine/frame/renderframe.h"
#include "engine/render/occlusion.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/render/visibility.h"
#include "engine/script/console.h"
#include "engine/script/runscript.h"
#include "engine/shader/shader.h"
#include "engine/water/water.h"
#include "engine/water/waterreflect.h"
#include "tests/support/outsidetool.h"
#include "tests/support/shadercontext.h"
#include "tests/support/waterscene.h"

namespace
{

// Counts slots filled in the current frame; one that merely kept its textures from an earlier
// frame is left out.
int slotsinuse()
{
    int n = 0;
    for(const waterplaneslot &s : waterplaneslots)
        n += waterslotinuse(s) ? 1 : 0;
    return n;
}

// Finds a slot by its key of height and material whether or not it is in use, so a test can look
// at what an idle slot kept. Null when no slot has the key.
waterplaneslot *slotof(int height, int material)
{
    for(waterplaneslot &s : waterplaneslots)
        if(s.planeheight == height && s.planematerial == material)
            return &s;
    return nullptr;
}

// Asks GL for the size of level 0 instead of trusting the engine's own record. It leaves the
// texture bound.
GLint texturewidth(uint32_t texture)
{
    GLint w = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    return w;
}

int consolecount(const std::string &text)
{
    int n = 0;
    for(int i = 0; i < consolelines.count; i++)
        n += std::string(consolelines[i].text).find(text) != std::string::npos ? 1 : 0;
    return n;
}

// Taken at program start, before a test puts its own function in place, so that resetwaterstate
// can restore it.
GLenum (*const defaultstatus)(GLenum) = waterframebufferstatus;

// Every slot freed and the format caches forgotten, so each test starts alike.
void resetwaterstate()
{
    releasereflections();
    reflectformat = refractformat = waterdepthformat = waterstencilformat = 0;
    refractalpha = false;
    waterframebufferfailed = false;
    watertexsize = 0;
    waterframebufferstatus = defaultstatus;
}

// Opens a GL context for each test and sets the water settings the expectations are computed from.
// The engine's slots are globals, so they are reset both before and after a test.
class WaterSlots : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(context.open(2)) << context.failure;
        ASSERT_TRUE(glcaps.hasfbo) << "Mesa offers framebuffer objects";
        texturesready = true;
        // Lasts to the end of SetUp, so the loads that follow run from the project's directory.
        workingdirectory here(PROJECT_SOURCE_DIR);
        ASSERT_TRUE(loadfallbacktexture());
        readshaderdefs();
        // With reflectsize 8 textures are 1 << 8 = 256 wide, and with maxreflect 1 a frame renders
        // one plane.
        runscript("oqwater 0; waterreflect 1; waterrefract 1; waterfade 1; reflectsize 8; maxreflect 1");
        resetwaterstate();
        realmillis = 1000;
    }
    // The context is a member and is destroyed after this, so the textures are released while it
    // is still open.
    void TearDown() override { resetwaterstate(); }

    void buildscene()
    {
        buildwaterscene(scene);
        rebuildgeometry(false);
    }
    // One gather of everything, a new realmillis each time.
    void gather()
    {
        // Slots are judged in use or rendered by comparing times with realmillis; without the step
        // two gathers would pass for one frame.
        realmillis++;
        // Gathering walks the list of visible arrays, so the list has to be made first.
        listallarrays();
        gatherwaterplanes();
    }

    shadercontext context;
    waterscene scene;
};

TEST_F(WaterSlots, WaterAndWater2AtOneHeightTakeTwoSlotsWithTheirTextures)
{
    buildscene();
    gather();
    // The low bits of the material tell water variants apart, so two planes at height 256 have
    // different keys.
    waterplaneslot *water = slotof(256, MAT_WATER), *water2 = slotof(256, MAT_WATER | 1), *low = slotof(240, MAT_WATER);
    ASSERT_NE(water, nullptr);
    ASSERT_NE(water2, nullptr);
    ASSERT_NE(low, nullptr);
    EXPECT_NE(water, water2);
    EXPECT_GT(gatheredslots, 0);
    // the three named planes and the small pool on top at 264
    EXPECT_EQ(waterreflectionsused, 4);
    for(const waterplaneslot *s : {water, water2, low})
    {
        EXPECT_NE(s->reflecttexture, 0u);
        EXPECT_NE(s->refracttexture, 0u);
        EXPECT_EQ(texturewidth(s->reflecttexture), 256);
    }
    // with framebuffer objects and fading, refraction textures carry alpha
    EXPECT_EQ(refractformat, GLenum(GL_RGBA));
    EXPECT_EQ(reflectformat, GLenum(GL_RGB));
    EXPECT_NE(waterframebuffer, 0u);
    EXPECT_NE(waterdepthformat, 0u);

    runscript("waterfade 0");
    // The old pointer is still good to read: slots live in a fixed array and the setting frees
    // textures, not slots. The next gather makes them again in the format without alpha.
    EXPECT_EQ(water->refracttexture, 0u) << "the setting released every texture";
    gather();
    EXPECT_EQ(refractformat, GLenum(GL_RGB));
}

TEST_F(WaterSlots, ASeventeenthPlaneInOneFrameGetsNoSlot)
{
    // 17 pools cut into the solid lower half: four variants at each of five heights
    resetworld(9);
    for(int i = 0; i < 17; i++)
    {
        // The surface lies at z + 8. Pool 5 is at level 1, x 80 and z 240, so its plane is at 248,
        // which is 256 - 8 * 1 in the search below.
        const int level = i / 4, x = 16 * i, z = 248 - 8 * level;
        // Opens the shaft above a sunken pool up to the floor at 256. Level 0 needs none; level 4,
        // at z 216, clears four cubes from 224 to 248.
        for(int above = z + 8; above < 256; above += 8)
            fillmaterial(x, 64, above, 8, MAT_AIR);
        fillmaterial(x, 64, z, 8, uint16_t(MAT_WATER | (i % 4)));
    }
    rebuildgeometry(false);
    gather();
    // All the slots are taken; the pool left over must not push out a plane gathered in the same
    // frame.
    EXPECT_EQ(slotsinuse(), 16);
    int heights = 0;
    for(int i = 0; i < 17; i++)
        heights += slotof(256 - 8 * (i / 4), MAT_WATER | (i % 4)) ? 1 : 0;
    EXPECT_EQ(heights, 16) << "one plane went without a slot";
    // the next frame the oldest slot is taken over for it
    gather();
    EXPECT_EQ(slotsinuse(), 16);
}

TEST_F(WaterSlots, AQueryVerdictOfLastFrameKeepsAPlaneVisibleWithOqwater2)
{
    ASSERT_TRUE(glcaps.hasocclusionquery);
    waterplaneslot &s = waterplaneslots[0];
    // The first field is the owner and the last the count of fragments seen: none this frame, 1000
    // the frame before.
    occlusionquery now = {&s, 0, 0}, before = {&s, 0, 1000};
    s.planequery = &now;
    s.prevplanequery = nullptr;
    runscript("oqwater 2; oqfrags 8");
    // No fragments against a limit of 8, and no earlier query to say otherwise.
    EXPECT_TRUE(waterslothidden(s));
    s.prevplanequery = &before;
    EXPECT_FALSE(waterslothidden(s)) << "last frame saw it";
    // a query of another owner counts for nothing
    now.owner = nullptr;
    before.result = 0;
    // Both counts are now 0, but the current query no longer belongs to the slot, so there is no
    // verdict to hide it by.
    EXPECT_FALSE(waterslothidden(s));
    runscript("oqwater 0");
    now.owner = &s;
    // The slot owns its query again, and the count of 0 is ignored because the setting is off.
    EXPECT_FALSE(waterslothidden(s));
    // The queries are locals of this test, so the global slot must drop its pointers to them
    // before they go.
    s.planequery = s.prevplanequery = nullptr;
}

TEST_F(WaterSlots, ASizeChangeRemakesTexturesAndAnUnfilledSlotKeepsThem)
{
    buildscene();
    gather();
    waterplaneslot *water = slotof(256, MAT_WATER);
    ASSERT_NE(water, nullptr);
    // A marker value: it survives the next gather unless the slot is rewritten.
    water->texturematrix[0] = 42;
    const uint32_t texture = water->reflecttexture;

    // a frame that does not see the plane: the slot keeps all, but is not in use
    realmillis++;
    // An empty list stands for a view without water. The gather helper is not used here because it
    // would list the arrays again.
    visibleva = nullptr;
    gatherwaterplanes();
    EXPECT_FALSE(waterslotinuse(*water));
    EXPECT_EQ(waterreflectionsused, 0);
    EXPECT_EQ(water->reflecttexture, texture);
    EXPECT_EQ(water->texturematrix[0], 42);
    EXPECT_EQ(slotof(256, MAT_WATER), water);

    runscript("reflectsize 7");
    gather();
    water = slotof(256, MAT_WATER);
    ASSERT_NE(water, nullptr);
    // 1 << 7 is 128.
    EXPECT_EQ(texturewidth(water->reflecttexture), 128);
    EXPECT_EQ(texturewidth(water->refracttexture), 128);

    // without framebuffer objects the window limits the size too
    glcaps.hasfbo = false;
    resetwaterstate();
    // The largest power of two that fits a window 100 wide is 64, below the 128 the setting asks
    // for.
    scr_w = 100;
    gather();
    water = slotof(256, MAT_WATER);
    ASSERT_NE(water, nullptr);
    EXPECT_EQ(texturewidth(water->reflecttexture), 64);
    // These are globals that resetwaterstate does not touch.
    glcaps.hasfbo = true;
    scr_w = 320;
}

TEST_F(WaterSlots, AFramebufferNoFormatCompletesWarnsOnceAndLeavesWaterWithoutTextures)
{
    // Reports failure for whatever format is tried, without needing a driver that refuses them.
    // resetwaterstate puts the real function back.
    waterframebufferstatus = [](GLenum) { return GLenum(GL_FRAMEBUFFER_UNSUPPORTED_EXT); };
    buildscene();
    gather();
    // The second gather is there to show that the warning is not repeated.
    gather();
    EXPECT_TRUE(waterframebufferfailed);
    EXPECT_EQ(consolecount("no framebuffer format works for water textures"), 1);
    for(const waterplaneslot &s : waterplaneslots)
    {
        EXPECT_EQ(s.reflecttexture, 0u);
        EXPECT_EQ(s.refracttexture, 0u);
    }
    EXPECT_GT(slotsinuse(), 0) << "the planes are still gathered and drawn";
    // no pass renders into the incomplete framebuffer
    GLint bound = -1;
    // Starting from -1 tells an answer of 0, the window, from a query that wrote nothing.
    renderwatertextures();
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
    EXPECT_EQ(bound, 0);
    for(const waterplaneslot &s : waterplaneslots)
        EXPECT_NE(s.renderedmillis, realmillis);
}

// Adds a drawn scene to the slots' fixture, so that passes can be called by hand outside
// composeframe.
class WaterPasses : public WaterSlots
{
protected:
    void SetUp() override
    {
        WaterSlots::SetUp();
        buildscene();
        rebuildgeometry(true);
        // Composing a frame fills in the view's matrices. They are loaded into GL afterwards, so
        // the passes start from matrices that agree with the view.
        composeframe(320, 240);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(view.projmatrix);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(view.mvmatrix);
    }
};

TEST_F(WaterPasses, MaxreflectOneRendersOnePlanePerFrameInSlotOrder)
{
    gather();
    std::vector<int> used;
    // Slots with no surfaces are left out, as the round robin is expected to go through those that
    // have something to draw.
    for(int i = 0; i < MAXWATERPLANES; i++)
        if(waterslotinuse(waterplaneslots[i]) && waterplaneslots[i].planesurfaces.count)
            used.push_back(i);
    ASSERT_GE(used.size(), 3u);
    std::vector<int> order;
    // Two full rounds, so that the step from the last plane back to the first is seen as well.
    for(size_t frame = 0; frame < used.size() * 2; frame++)
    {
        gather();
        renderwatertextures();
        // A slot rendered in this frame carries the current realmillis, which gather has just
        // moved on, so older renders are not counted.
        int rendered = -1, count = 0;
        for(int i = 0; i < MAXWATERPLANES; i++)
            if(waterplaneslots[i].renderedmillis == realmillis)
            {
                rendered = i;
                count++;
            }
        EXPECT_EQ(count, 1) << "frame " << frame;
        order.push_back(rendered);
    }
    // each pass takes the next plane of the slot order, wrapping round
    for(size_t i = 1; i < order.size(); i++)
    {
        // Finds the previous pass's place among the used slots and expects the one after it. With
        // slots 0, 1, 2 and 3 in use, 3 is followed by 0. The first pass is not checked against a
        // fixed slot, and a frame that rendered none gives -1, which is not found and fails.
        size_t at = 0;
        while(at < used.size() && used[at] != order[i - 1])
            at++;
        ASSERT_LT(at, used.size());
        EXPECT_EQ(order[i], used[(at + 1) % used.size()]) << "pass " << i;
    }
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The steps the frame's water views report while a pass renders them.
std::vector<std::string> viewsteps;
// The hook is a plain function pointer and carries no state, so the steps go to a vector at file
// scope.
void recordviewstep(const char *step)
{
    viewsteps.push_back(step);
}

TEST_F(WaterPasses, EachPassDrawsItsSceneThroughTheFramesWaterView)
{
    gather();
    viewsteps.clear();
    // Set around this one call, so the recorded steps come from the water passes and not from the
    // frame composed in SetUp.
    frametrace = recordviewstep;
    renderwatertextures();
    frametrace = nullptr;
    int views = 0;
    for(const std::string &s : viewsteps)
        if(s.rfind("drawwaterviewworld", 0) == 0)
            views++;
    EXPECT_GT(views, 0) << "a rendered plane's texture holds the world seen in the water";
}

TEST_F(WaterPasses, ARefractionWithoutFogOrFadeIsOnlyTheWaterColour)
{
    // Raising maxreflect to 8 lets one call render all four planes of the scene, so the plane at
    // 256 is certain to have its turn.
    runscript("waterfog 0; waterfade 0; watercolour 0x00FF00; maxreflect 8");
    gather();
    renderwatertextures();
    waterplaneslot *water = slotof(256, MAT_WATER);
    ASSERT_NE(water, nullptr);
    ASSERT_EQ(water->renderedmillis, realmillis);
    // Four bytes for each texel of a 256 by 256 texture, the size reflectsize 8 gives;
    // glGetTexImage fills it without a bound of its own.
    std::vector<uint8_t> pixels(256 * 256 * 4);
    glBindTexture(GL_TEXTURE_2D, water->refracttexture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // wherever the pass touched the texture it is the water colour
    int green = 0, other = 0;
    // Pure green is the water colour 0x00FF00. Black counts as neither, since the pass need not
    // cover the whole texture.
    for(size_t i = 0; i < pixels.size(); i += 4)
    {
        if(pixels[i] == 0 && pixels[i + 1] == 255 && pixels[i + 2] == 0)
            green++;
        else if(pixels[i] || pixels[i + 1] || pixels[i + 2])
            other++;
    }
    EXPECT_GT(green, 0);
    EXPECT_EQ(other, 0);
    // The fog and the colour would carry over into later tests, as SetUp does not set them.
    runscript("waterfog 150; watercolour 0x144650");
}

// Map settings arrive from map files and editing peers: every range end must
// draw without a GL error.
TEST_F(WaterPasses, SettingsAtTheirRangeEndsDrawCleanly)
{
    // Settings stay in force from one entry to the next, so later entries also run on top of what
    // earlier ones left.
    const char *settings[] = {
        "watercolour 0xFFFFFF; waterfog 10000; waterspec 1000; refractclear 1; waterfallcolour 0xFFFFFF; maskreflect 16",
        "watercolour 1; waterfog 0; waterspec 0; refractclear 0; waterfallcolour 0; maskreflect 0; reflectsize 10",
        "water2colour 0xFFFFFF; water2fog 10000; water2spec 1000; lavafog 0; lavacolour 1; reflectsize 6; maxreflect 8",
        "waterreflect 0; waterrefract 0; waterenvmap 1; waterfallrefract 1; oqwater 2",
    };
    for(const char *line : settings)
    {
        runscript(line);
        for(int frame = 0; frame < 2; frame++)
        {
            // In the order of a frame: the planes are gathered, their textures rendered, and then
            // the surfaces that sample them drawn.
            gather();
            renderwatertextures();
            drawwatersurfaces();
            drawmaterialsurfaces();
        }
        // Asked after each entry, so a failure names the settings that caused it.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << line;
        GLint bound = -1;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
        EXPECT_EQ(bound, 0) << line;
    }
}

TEST_F(WaterPasses, APlaneCoveringTheViewOrBehindTheCameraGetsNoScissor)
{
    gather();
    waterplaneslot *water = slotof(256, MAT_WATER);
    ASSERT_NE(water, nullptr);
    // Goes in as the whole view. The true result says the plane covers a part of it, which pixels
    // then gives in texture coordinates.
    float ndc[4] = {-1, -1, 1, 1};
    int pixels[4] = {0, 0, 0, 0};
    EXPECT_TRUE(waterscreenrect(*water, 256, ndc, pixels)) << "the pool ahead is a part of the view";
    EXPECT_GE(pixels[2], 0);
    EXPECT_LE(pixels[2], 256);

    // The test edits the shared view matrix in place, so the original is kept to put back.
    float mvp[16];
    memcpy(mvp, view.mvpmatrix, sizeof(mvp));
    // behind the camera: depth and w flip, so all that was ahead lies behind
    for(int j = 0; j < 4; j++)
        for(int row : {2, 3})
            view.mvpmatrix[4 * j + row] = -mvp[4 * j + row];
    float behind[4] = {-1, -1, 1, 1};
    EXPECT_FALSE(waterscreenrect(*water, 256, behind, pixels));

    // so close that the plane's corners lie far out on every side
    const materialquad &q = *water->planesurfaces[0];
    // Half a unit in from the corner of the plane's first surface, so the surface reaches to both
    // sides of the point on both axes.
    const float cx = q.origin[0] + 0.5f, cy = q.origin[1] + 0.5f;
    memcpy(view.mvpmatrix, mvp, sizeof(mvp));
    // Clears the rows for x and y but keeps depth and w, so the points still count as ahead of the
    // camera.
    for(int j = 0; j < 4; j++)
        view.mvpmatrix[4 * j] = view.mvpmatrix[4 * j + 1] = 0;
    // Clip x becomes 1000 * (x - cx). The surface's first corner gives -500 and its opposite one
    // at least 500, far outside the view on both sides, and y likewise.
    view.mvpmatrix[0] = view.mvpmatrix[5] = 1000;
    view.mvpmatrix[12] = -1000 * cx;
    view.mvpmatrix[13] = -1000 * cy;
    float covering[4] = {-1, -1, 1, 1};
    EXPECT_FALSE(waterscreenrect(*water, 256, covering, pixels));
    memcpy(view.mvpmatrix, mvp, sizeof(mvp));
}

} // namespace
