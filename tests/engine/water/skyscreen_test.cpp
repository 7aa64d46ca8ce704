// The sky and grass on Mesa under the test's own display: a box of six ImageMagick colours seen in each direction, turned by yawsky, cut by clipsky, the fog dome's horizon band, and grass that ends at grassdist.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/glcaps.h"
#include "engine/particles/grass.h"
#include "engine/particles/particles.h"
#include "engine/physics/physics.h"
#include "engine/render/geometrycollection.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/render/vertexarray.h"
#include "engine/render/visibility.h"
#include "engine/script/assign.h"
#include "engine/shader/texunits.h"
#include "engine/shell/shell.h"
#include "engine/texture/texture.h"
#include "engine/water/sky.h"
#include "engine/water/water.h"
#include "engine/world/world.h"
#include "tests/support/glwindow.h"
#include "tests/support/imagetesting.h"

namespace
{

const int W = 96, H = 96;

struct colour
{
    int r, g, b;
};

// The sides in slot order lf, rt, ft, bk, dn, up.
const colour sidecolours[SKYSIDES] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {255, 0, 255}, {0, 255, 255}};

class SkyScreen : public imagefiletest
{
protected:
    static glwindow *window;
    dynent camera;
    dynent *saved = nullptr;
    int32_t savedmapsize = 0;

    static void SetUpTestSuite()
    {
        // destroyed at exit, which stops the display server
        static glwindow thewindow;
        window = &thewindow;
        window->open(W, H);
    }

    void SetUp() override
    {
        if(!window || !window->screen)
            FAIL() << (window ? window->failure : std::string("no window"));
        REQUIRE_TOOL("convert");
        imagefiletest::SetUp();
        texturesready = true;
        renderpath = 0;
        saved = camerabody;
        camerabody = &camera;
        savedmapsize = mapsize;
        visibleva = nullptr;
        reflectz = 1e16f;
        gamemillis = 0;
        spinsky = 0;
        yawsky = 0;
        fogdomemax = 0;
        clipsky = 1;
        glViewport(0, 0, W, H);
    }
    void TearDown() override
    {
        if(saved)
            camerabody = saved;
        mapsize = savedmapsize;
        visibleva = nullptr;
        imagefiletest::TearDown();
    }

    void makesides(const char *name)
    {
        std::filesystem::create_directories("packages/sky");
        for(int i = 0; i < SKYSIDES; i++)
        {
            const colour &c = sidecolours[i];
            magick("-size 8x8 xc:'rgb(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")' " +
                   shellquote("packages/sky/" + std::string(name) + "_" + skysidenames[i] + ".png"));
        }
    }

    // The sky from the camera at (x, y, z) turned by yaw and pitch, over a
    // clear colour of grey 10; the pixels bottom row first.
    std::vector<uint8_t> drawview(float x, float y, float z, float yaw, float pitch)
    {
        camera.origin[0] = x;
        camera.origin[1] = y;
        camera.origin[2] = z;
        camera.yaw = yaw;
        camera.pitch = pitch;
        camera.roll = 0;
        glClearColor(10 / 255.0f, 10 / 255.0f, 10 / 255.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // as the frame leaves it
        glEnable(GL_DEPTH_TEST);
        glFrontFace(GL_CW);
        glCullFace(GL_BACK);
        glEnable(GL_CULL_FACE);
        glEnable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        setperspective(90, 1, 2048, false, false, false, 1);
        setviewtransform();
        drawsky(2048, false);
        glFinish();
        std::vector<uint8_t> rgba(size_t(W) * H * 4);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return rgba;
    }

    static colour pixel(const std::vector<uint8_t> &rgba, int x, int y)
    {
        const uint8_t *p = &rgba[(size_t(y) * W + x) * 4];
        return {p[0], p[1], p[2]};
    }
};
glwindow *SkyScreen::window = nullptr;

void expectcolour(const colour &got, const colour &want, int tolerance, const std::string &what)
{
    EXPECT_NEAR(got.r, want.r, tolerance) << what << ": " << got.r << " " << got.g << " " << got.b;
    EXPECT_NEAR(got.g, want.g, tolerance) << what << ": " << got.r << " " << got.g << " " << got.b;
    EXPECT_NEAR(got.b, want.b, tolerance) << what << ": " << got.r << " " << got.g << " " << got.b;
}

TEST_F(SkyScreen, EachDirectionShowsItsSideAndYawTurnsTheBox)
{
    makesides("box");
    setsvarbyname("skybox", "sky/box", true);
    for(int i = 0; i < SKYSIDES; i++)
        ASSERT_NE(skysides[i], fallbacktexture) << skysidenames[i];

    // outside the world every face is drawn
    mapsize = 1024;
    const struct
    {
        float yaw, pitch;
        int side;
    } views[] = {{90, 0, 0}, {270, 0, 1}, {180, 0, 2}, {0, 0, 3}, {0, -89, 4}, {0, 89, 5}};
    for(const auto &v : views)
        expectcolour(pixel(drawview(-100, -100, -100, v.yaw, v.pitch), W / 2, H / 2), sidecolours[v.side], 2,
                     std::string("looking at ") + skysidenames[v.side]);

    // the box turned a quarter: the camera's yaw and the box's add up, so
    // looking along +y shows what looking along -x showed
    yawsky = 90;
    expectcolour(pixel(drawview(-100, -100, -100, 0, 0), W / 2, H / 2), sidecolours[0], 2, "yawsky 90 looking along +y");
    expectcolour(pixel(drawview(-100, -100, -100, 270, 0), W / 2, H / 2), sidecolours[3], 2, "yawsky 90 looking along +x");
    yawsky = 0;
}

TEST_F(SkyScreen, ALowSkyFaceCutsTheBoxBelowIt)
{
    makesides("cut");
    setsvarbyname("skybox", "sky/cut", true);
    mapsize = 1024;
    // one array inside the world whose only sky is a lf face from height 600
    vertexarray *va = new vertexarray();
    va->skyfacemask = 0x01;
    va->lowestskyz = 600;
    visibleva = va;
    // looking along -x from height 500: the box starts 99 units above the
    // eye, so the middle of the view shows no sky and the top does
    const std::vector<uint8_t> cut = drawview(512, 512, 500, 90, 0);
    expectcolour(pixel(cut, W / 2, H / 2), {10, 10, 10}, 2, "below the clip height");
    expectcolour(pixel(cut, W / 2, H - 4), sidecolours[0], 2, "above the clip height");
    clipsky = 0;
    expectcolour(pixel(drawview(512, 512, 500, 90, 0), W / 2, H / 2), sidecolours[0], 2, "without clipsky");
    clipsky = 1;
    // no sky in the view: nothing is drawn
    va->skyfacemask = 0;
    expectcolour(pixel(drawview(512, 512, 500, 90, 0), W / 2, H - 4), {10, 10, 10}, 2, "no sky faces");
    visibleva = nullptr;
    delete va;
}

TEST_F(SkyScreen, TheFogDomeGivesTheHorizonBandTheFogColour)
{
    makesides("dome");
    setsvarbyname("skybox", "sky/dome", true);
    setivarbyname("fogcolour", 0x8099B3, true, false);
    setivarbyname("fogdomecolour", 0, true, false);
    mapsize = 1024;
    fogdomemax = 1;
    fogdomemin = 0;
    fogdomecap = 1;
    fogdomeheight = -0.5f;
    fogdomeclip = 1;
    // below the dome's base the cap is wholly fog; straight up the top lets the sky through
    expectcolour(pixel(drawview(-100, -100, -100, 90, -40), W / 2, H / 2), {0x80, 0x99, 0xB3}, 3, "horizon band");
    expectcolour(pixel(drawview(-100, -100, -100, 0, 89), W / 2, H / 2), sidecolours[5], 6, "the dome's top");
    fogdomemax = 0;
    expectcolour(pixel(drawview(-100, -100, -100, 90, -40), W / 2, H / 2), sidecolours[0], 2, "without the dome");
}

TEST_F(SkyScreen, AGrassyFloorShowsGrassNearTheCameraAndNoneBeyondItsDistance)
{
    magick("-size 16x16 xc:white blade.png");
    magick("-size 4x4 xc:'rgb(128,128,128)' light.png");
    textureentry *blade = findtexture("blade.png", 2, true, true), *light = findtexture("light.png", 0, false, true);
    ASSERT_NE(blade, fallbacktexture);
    ASSERT_NE(light, fallbacktexture);

    grasstriangle g;
    memset((void *)&g, 0, sizeof(g));
    const float corners[4][2] = {{-300, -300}, {300, -300}, {300, 300}, {-300, 300}};
    for(int i = 0; i < 4; i++)
    {
        g.corners[i][0] = corners[i][0];
        g.corners[i][1] = corners[i][1];
    }
    g.cornercount = 4;
    g.normal[2] = 1;
    g.radius = 425;
    g.highz = 0;

    grass = 1;
    grassdist = 64;
    grassheight = 4;
    setivarbyname("grasscolour", 0x20E040, true, false);
    grassverts.count = 0;
    grassgroups.count = 0;
    const float cam[3] = {0, 0, 20};
    preparegrassframe(cam);
    buildgrasstriangle(g, cam, blade->id, blade->xs, blade->ys, light->id);
    ASSERT_GT(grassgroups.count, 0);

    camera.origin[0] = cam[0];
    camera.origin[1] = cam[1];
    camera.origin[2] = cam[2];
    camera.yaw = 0;
    camera.pitch = -30;
    glClearColor(10 / 255.0f, 10 / 255.0f, 10 / 255.0f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    // the sky pass leaves GL fog on for the world; no fog is set up here
    glDisable(GL_FOG);
    // the lightmap unit as on the fixed-function path of the frame
    counttexunits();
    ASSERT_GT(maxtmus, 1);
    setperspective(90, 1, 2048, false, false, false, 1);
    setviewtransform();
    drawgrass();
    glFinish();
    std::vector<uint8_t> rgba(size_t(W) * H * 4);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    grass = 0;
    grassdist = 256;

    // rows of the view by the angle below the horizon: the view spans -75
    // to +15 degrees, so row y looks (y + 0.5) / H x 90 - 75 degrees
    auto rowat = [](float degrees) { return int((degrees + 75) / 90 * H); };
    // 45 degrees down meets the ground 20 away, well inside the grass
    expectcolour(pixel(rgba, W / 2, rowat(-45)), {0x20, 0xE0, 0x40}, 24, "near the camera");
    // 8 degrees down meets it about 140 away, beyond the grass and its blades
    expectcolour(pixel(rgba, W / 2, rowat(-8)), {10, 10, 10}, 2, "beyond grassdist");
}

} // namespace
