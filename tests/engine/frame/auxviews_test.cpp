// Tests of the auxiliary views: the water views' plane modes, fog, clip planes, sky and weapon, the state every view gives back, and the model preview's background.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/glcaps.h"
#include "engine/frame/auxviews.h"
#include "engine/frame/renderframe.h"
#include "engine/physics/physics.h"
#include "engine/render/glare.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/render/worldpasses.h"
#include "engine/script/runscript.h"
#include "engine/shader/shader.h"
#include "engine/water/water.h"
#include "tests/support/outsidetool.h"
#include "tests/support/shadercontext.h"
#include "tests/support/worldscene.h"

extern int32_t refractsky, caustics;

namespace
{

// What a water view looked like while its world was drawn.
struct viewsnapshot
{
    int refracting = 0;
    bool reflecting = false, refractfog = false, fading = false;
    float fogstart = 0, fogend = 0, fogcolour[4] = {0, 0, 0, 0};
};

std::vector<std::string> steps;
viewsnapshot during;

// Frame trace hook. It samples the state at the moment the world is drawn, because the view has
// put everything back by the time it returns.
void recordstep(const char *step)
{
    steps.push_back(step);
    // rfind with position 0 matches only at the start of the text, so "drawwaterviewworld
    // caustics" is sampled as well.
    if(std::string(step).rfind("drawwaterviewworld", 0) == 0)
    {
        during.refracting = refracting;
        during.reflecting = reflecting;
        during.refractfog = refractfog;
        during.fading = waterfading;
        glGetFloatv(GL_FOG_START, &during.fogstart);
        glGetFloatv(GL_FOG_END, &during.fogend);
        glGetFloatv(GL_FOG_COLOR, during.fogcolour);
    }
}

// The GL and view state every view must give back.
struct viewstatesnapshot
{
    // Start, end, then the four colour values. GL writes the colour from index 2 on, which fills
    // the array exactly.
    float fog[6] = {0, 0, 0, 0, 0, 0};
    float modelview[16] = {}, projection[16] = {};
    GLint frontface = 0;
    GLboolean colourmask[4] = {0, 0, 0, 0};
    int projectiondepth = 0;
    dynent *camera = nullptr;

    static viewstatesnapshot take()
    {
        viewstatesnapshot s;
        glGetFloatv(GL_FOG_START, &s.fog[0]);
        glGetFloatv(GL_FOG_END, &s.fog[1]);
        glGetFloatv(GL_FOG_COLOR, &s.fog[2]);
        glGetFloatv(GL_MODELVIEW_MATRIX, s.modelview);
        glGetFloatv(GL_PROJECTION_MATRIX, s.projection);
        glGetIntegerv(GL_FRONT_FACE, &s.frontface);
        glGetBooleanv(GL_COLOR_WRITEMASK, s.colourmask);
        s.projectiondepth = view.projectiondepth;
        s.camera = camerabody;
        return s;
    }
};

// Compares two snapshots, then checks the view globals against their idle values and not against a
// snapshot, so a flag that was already stuck before the view is caught as well. The text in what
// names the failing case.
void expectsamestate(const viewstatesnapshot &a, const viewstatesnapshot &b, const std::string &what)
{
    for(int i = 0; i < 6; i++)
        EXPECT_FLOAT_EQ(a.fog[i], b.fog[i]) << what << ": fog " << i;
    for(int i = 0; i < 16; i++)
    {
        EXPECT_NEAR(a.modelview[i], b.modelview[i], 1e-4f) << what << ": modelview " << i;
        EXPECT_NEAR(a.projection[i], b.projection[i], 1e-4f) << what << ": projection " << i;
    }
    EXPECT_EQ(a.frontface, b.frontface) << what;
    for(int i = 0; i < 4; i++)
        EXPECT_EQ(a.colourmask[i], b.colourmask[i]) << what << ": colour mask " << i;
    EXPECT_EQ(a.projectiondepth, b.projectiondepth) << what;
    EXPECT_EQ(a.camera, b.camera) << what;
    EXPECT_EQ(reflectz, 1e16f) << what;
    EXPECT_EQ(refracting, 0) << what;
    EXPECT_FALSE(reflecting || refractfog || waterfading) << what;
}

// The height at which the oblique near plane of view.clipmatrix cuts the
// world, for a horizontal plane; NAN when it is not horizontal.
float clipheight()
{
    // Matrices are column-major, so indices 2, 6, 10 and 14 form the third row and 3, 7, 11 and 15
    // the fourth.
    const float *c = view.clipmatrix;
    // the near plane in eye space is the sum of the third and fourth rows
    const float q[4] = {c[2] + c[3], c[6] + c[7], c[10] + c[11], c[14] + c[15]};
    // Brings the plane from eye space to world space by multiplying with the transposed modelview
    // matrix; no inverse is needed, because the matrix already maps world points to eye space.
    float w[4];
    for(int j = 0; j < 4; j++)
        w[j] = view.mvmatrix[j * 4 + 0] * q[0] + view.mvmatrix[j * 4 + 1] * q[1] + view.mvmatrix[j * 4 + 2] * q[2] + view.mvmatrix[j * 4 + 3] * q[3];
    // The first test also keeps the divisions after it from dividing by zero. A NAN result fails
    // EXPECT_NEAR, so a tilted plane can not pass as a height.
    if(fabsf(w[2]) < 1e-6f || fabsf(w[0] / w[2]) > 1e-3f || fabsf(w[1] / w[2]) > 1e-3f)
        return NAN;
    // Solves w[2] * z + w[3] = 0 for z: with w[2] = 2 and w[3] = -560 the plane lies at 280.
    return -w[3] / w[2];
}

class WaterViews : public testing::Test
{
protected:
    // The GL context has to be open before textures, shaders and geometry are made, and the scene
    // has to be built before its geometry and the frame.
    void SetUp() override
    {
        ASSERT_TRUE(context.open(2)) << context.failure;
        texturesready = true;
        workingdirectory here(PROJECT_SOURCE_DIR);
        ASSERT_TRUE(loadfallbacktexture());
        readshaderdefs();
        runscript("fog 300; fogcolour 0x8099B3");
        buildworldscene(scene);
        rebuildgeometry(true);
        // the frame sets up the view, its matrices and the visible list;
        // the views run before the HUD, in the world's matrices
        composeframe(320, 240);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(view.projmatrix);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(view.mvmatrix);
        glEnable(GL_FOG);
        glEnable(GL_DEPTH_TEST);
        // Hooked last, so the steps of the frame composed above are not logged.
        frametrace = recordstep;
    }
    void TearDown() override
    {
        frametrace = nullptr;
    }
    // One view with the camera at height camz; the steps it took.
    std::vector<std::string> waterview(float z, bool refract, float camz, int fogdist = 40)
    {
        // camerabody may be the player and not the scene's camera, as in the weapon test, so both
        // are moved to the height.
        scene.camera.origin[2] = camz;
        camerabody->origin[2] = camz;
        steps.clear();
        // Cleared for each view. If the world is not drawn, the test sees zeros and not the values
        // of the view before.
        during = viewsnapshot();
        const unsigned char colour[3] = {20, 60, 100};
        drawwaterplaneview(z, refract, fogdist, colour);
        return steps;
    }
    // Matches the whole step name, so a plain "drawwaterviewworld" is not found when the view drew
    // with caustics. The tests use this to tell the two apart.
    static bool has(const std::vector<std::string> &log, const std::string &step)
    {
        for(const std::string &s : log)
            if(s == step)
                return true;
        return false;
    }

    // Members are destroyed in reverse order, so the scene goes while the context still exists.
    // Keep this order.
    shadercontext context;
    worldscene scene;
};

TEST_F(WaterViews, PlaneModesFogAndSkyFollowWhereThePlaneLies)
{
    caustics = 1;
    refractsky = 0;
    // a plane above the camera: seen from below, no depth fog, sky drawn
    std::vector<std::string> log = waterview(300, true, 290);
    EXPECT_EQ(during.refracting, 1);
    EXPECT_FALSE(during.refractfog);
    EXPECT_TRUE(has(log, "drawsky"));
    // caustics is 1 here, yet the plain step is logged: a view from below gets no caustics.
    EXPECT_TRUE(has(log, "drawwaterviewworld"));
    // seen from above: fogged by the depth under the surface, with caustics
    log = waterview(280, true, 290);
    EXPECT_EQ(during.refracting, -1);
    EXPECT_TRUE(during.refractfog);
    EXPECT_TRUE(during.fading);
    // Fog starts at the camera's height above the plane, 290 - 280 = 10, and ends fogdist further
    // on, at 10 + 40 = 50.
    EXPECT_FLOAT_EQ(during.fogstart, 10);
    EXPECT_FLOAT_EQ(during.fogend, 50);
    EXPECT_NEAR(during.fogcolour[2], 100 / 255.0f, 1e-3f);
    EXPECT_TRUE(has(log, "drawwaterviewworld caustics"));
    EXPECT_FALSE(has(log, "drawsky")) << "refractsky 0";
    refractsky = 1;
    EXPECT_TRUE(has(waterview(280, true, 290), "drawsky"));
    refractsky = 0;
    // without a plane: the map's fog and the sky
    log = waterview(-1, true, 290);
    EXPECT_EQ(during.refracting, -1);
    EXPECT_FALSE(during.refractfog);
    EXPECT_FALSE(during.fading);
    // Integer division: (300 + 64) / 8 is 45, not 45.5.
    EXPECT_FLOAT_EQ(during.fogstart, float((300 + 64) / 8));
    EXPECT_FLOAT_EQ(during.fogend, 300);
    EXPECT_NEAR(during.fogcolour[0], 0x80 / 255.0f, 1e-3f);
    EXPECT_TRUE(has(log, "drawsky"));
    EXPECT_TRUE(has(log, "drawwaterviewworld"));
    // a reflection mirrors and draws the sky
    log = waterview(280, false, 290);
    EXPECT_EQ(during.refracting, 0);
    EXPECT_TRUE(during.reflecting);
    EXPECT_TRUE(has(log, "drawsky"));
}

TEST_F(WaterViews, TheClipPlaneSitsAtTheSurfaceOrItsOffset)
{
    struct clipcase
    {
        const char *name;
        bool refract;
        float camz, want;
    };
    // reflectclip 6 is an offset of 1.5 units
    const float z = 280;
    // In a refraction the offset lies on the camera's side: 281.5 seen from above, 278.5 from
    // below. Close to the surface it is dropped and the plane stays at 280. A reflection drops it
    // at 3 above and 1 below, but has it again at 2 below.
    const clipcase cases[] = {
        {"reflection, camera 1 below", false, z - 1, z},
        {"reflection, camera 2 below", false, z - 2, z + 1.5f},
        {"reflection, camera far above", false, z + 20, z + 1.5f},
        {"reflection, camera 3 above", false, z + 3, z},
        {"refraction from above", true, z + 20, z + 1.5f},
        {"refraction from just above", true, z + 1, z},
        {"refraction from below", true, z - 20, z - 1.5f},
    };
    reflectclip = 6;
    for(const clipcase &c : cases)
    {
        const std::vector<std::string> log = waterview(z, c.refract, c.camz);
        EXPECT_TRUE(has(log, "pushclip")) << c.name;
        // Reads view.clipmatrix after the view has returned, so it relies on the last clip matrix
        // still being there. The tolerance of 0.01 is far below the offset of 1.5, so the two
        // outcomes can not be confused.
        EXPECT_NEAR(clipheight(), c.want, 1e-2f) << c.name;
    }
    // With 0 no clip plane is pushed at all, whatever the camera height.
    reflectclip = 0;
    EXPECT_FALSE(has(waterview(z, false, z - 2), "pushclip"));
    EXPECT_FALSE(has(waterview(z, true, z + 20), "pushclip"));
    // SetUp does not set reflectclip, so the value has to be put back for the tests that follow.
    reflectclip = 6;
}

TEST_F(WaterViews, TheWeaponShowsInARefractionOnlyNearThePlane)
{
    // The weapon belongs to the player's own view, so the player is put where the camera was and
    // becomes the camera.
    for(int k = 0; k < 3; k++)
        localplayer->origin[k] = scene.camera.origin[k];
    camerabody = localplayer;
    // Half the player's full height is the limit on both sides of the plane. The checks lie 0.5
    // inside it above and below, and 1 outside it above.
    const float half = (localplayer->eyelevel + localplayer->headroom) / 2;
    EXPECT_TRUE(has(waterview(280, true, 280 + half - 0.5f), "drawviewweapon"));
    EXPECT_TRUE(has(waterview(280, true, 280 - half + 0.5f), "drawviewweapon"));
    EXPECT_FALSE(has(waterview(280, true, 280 + half + 1), "drawviewweapon"));
    EXPECT_FALSE(has(waterview(280, false, 281), "drawviewweapon")) << "never in a reflection";
    reflectclip = 0;
    // The weapon does not depend on the clip plane: it shows with reflectclip 0 too.
    EXPECT_TRUE(has(waterview(280, true, 281), "drawviewweapon"));
    reflectclip = 6;
    camerabody = &scene.camera;
}

TEST_F(WaterViews, EveryViewGivesBackTheStateItFound)
{
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // All cases are compared with this one snapshot, so a small change left by one view would also
    // show in the views after it.
    const viewstatesnapshot before = viewstatesnapshot::take();
    struct viewcase
    {
        const char *name;
        float z;
        bool refract;
        float camz;
    };
    const viewcase cases[] = {
        {"reflection", 280, false, 290},
        {"refraction from above", 280, true, 290},
        {"refraction from below", 300, true, 290},
        {"refraction without a plane", -1, true, 290},
    };
    for(const viewcase &c : cases)
    {
        waterview(c.z, c.refract, c.camz);
        scene.camera.origin[2] = before.camera->origin[2];
        expectsamestate(before, viewstatesnapshot::take(), c.name);
    }
    // the glare scene, seen from the player so the weapon is drawn too
    for(int k = 0; k < 3; k++)
        localplayer->origin[k] = scene.camera.origin[k];
    camerabody = localplayer;
    // Taken anew because the camera is now the player; the first snapshot would fail on the camera
    // pointer alone.
    const viewstatesnapshot player = viewstatesnapshot::take();
    steps.clear();
    drawglarescene();
    EXPECT_TRUE(has(steps, "drawviewweapon"));
    EXPECT_FALSE(glareview);
    expectsamestate(player, viewstatesnapshot::take(), "glare scene");
    camerabody = &scene.camera;
    // GL keeps an error flag until it is read, so this single check stands for all the views
    // above.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(WaterViews, TheGlareTargetsContentIsTheGlareScene)
{
    steps.clear();
    // Runs the glare target's own content callback directly; the steps show that it draws the
    // scene, and the flags must be down again afterwards.
    EXPECT_TRUE(glarebuffer.rendercontent());
    for(const char *step : {"drawworldgeometry", "drawreflectedmapmodels", "drawgameworld", "drawparticles"})
        EXPECT_TRUE(has(steps, step)) << step;
    EXPECT_FALSE(glareview || drawingglare);
}

TEST_F(WaterViews, AModelPreviewKeepsTheBackgroundUnlessAskedToClear)
{
    const viewstatesnapshot before = viewstatesnapshot::take();
    glViewport(0, 0, 320, 240);
    // Chosen so that each channel reads back as a value of its own: 0.2 * 255 = 51 for red and 0.6
    // * 255 = 153 for blue. The checks allow 2 either way for rounding.
    glClearColor(0.2f, 0.4f, 0.6f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    openmodelpreview(false);
    EXPECT_TRUE(modelpreviewing && auxview);
    // The preview looks through a camera of its own; the state check below shows that the old one
    // comes back.
    EXPECT_NE(camerabody, before.camera);
    closemodelpreview();
    EXPECT_FALSE(modelpreviewing || auxview);
    uint8_t pixel[3] = {0, 0, 0};
    glReadPixels(160, 120, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, pixel);
    EXPECT_NEAR(pixel[0], 51, 2);
    EXPECT_NEAR(pixel[2], 153, 2);
    expectsamestate(before, viewstatesnapshot::take(), "preview");
    // The coloured background is still there from the first preview, so a black pixel can only
    // come from the clear asked for here.
    openmodelpreview(true);
    closemodelpreview();
    glReadPixels(160, 120, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0] + pixel[1] + pixel[2], 0) << "cleared to black";
}

} // namespace
