// The camera: third person in the open and against a wall, offsets, the detached view, the zoom, mouse turns, the view vectors and the point under the view.
#include <gtest/gtest.h>

#include <cmath>

#include "base/memory.h"
#include "engine/core/clock.h"
#include "engine/physics/physics.h"
#include "engine/physics/raycast.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/render/worldpasses.h"
#include "engine/script/runscript.h"
#include "engine/water/water.h"
#include "tests/support/coursemap.h"

// A world of 1024 whose lower half is solid, a wall block over x 256..768,
// y 0..256 and z 512..768, and the player in the open looking along +y.
class Camera : public ::testing::Test
{
protected:
    dynent *savedplayer = nullptr;
    dynent player;
    void SetUp() override
    {
        resetworld(10);
        courseblock(256, 768, 0, 256, 512, 256, 8, 8);
        classifyleaves(worldleaves());
        resetclipcache();
        savedplayer = localplayer;
        localplayer = camerabody = &player;
        setplayer(500, 600, 700, 30, 20);
        runscript("thirdperson 0; thirdpersondistance 20; thirdpersonup 0; thirdpersonside 0; zoom 0");
        updatecamera();
    }
    void TearDown() override
    {
        runscript("thirdperson 0; zoom 0");
        updatecamera();
        localplayer = camerabody = savedplayer;
        resetworld(10);
    }
    void setplayer(float x, float y, float z, float yaw, float pitch)
    {
        player.origin[0] = x;
        player.origin[1] = y;
        player.origin[2] = z;
        player.yaw = yaw;
        player.pitch = pitch;
    }
    static void expectcameraat(const float *want, float tolerance)
    {
        for(int k = 0; k < 3; k++)
            EXPECT_NEAR(camerabody->origin[k], want[k], tolerance) << k;
    }
};

TEST_F(Camera, ThirdPersonSitsBehindAlongTheViewWithItsOffsets)
{
    struct offsetcase
    {
        float up, side;
    };
    const offsetcase cases[] = {{0, 0}, {-10, 0}, {0, 7}, {12, -5}};
    float back[3], up[3], side[3];
    yawpitchdir(30, 20, -1, 0, back);
    yawpitchdir(30, 110, 1, 0, up);
    yawpitchdir(30, 0, 0, -1, side);
    for(const offsetcase &c : cases)
    {
        thirdpersonup = c.up;
        thirdpersonside = c.side;
        runscript("thirdperson 1");
        updatecamera();
        ASSERT_NE(camerabody, localplayer);
        EXPECT_TRUE(playerbodyshown());
        float want[3];
        for(int k = 0; k < 3; k++)
            want[k] = player.origin[k] + back[k] * 20 + up[k] * c.up + side[k] * c.side;
        expectcameraat(want, 0.01f);
        // turning with the player, as a small box
        EXPECT_EQ(camerabody->yaw, 30);
        EXPECT_EQ(camerabody->radius, 2);
        EXPECT_EQ(camerabody->bodytype, bodycamera);
    }
    runscript("thirdperson 0");
    updatecamera();
    EXPECT_EQ(camerabody, localplayer);
    EXPECT_FALSE(playerbodyshown());
    reflecting = true;
    EXPECT_TRUE(playerbodyshown());
    reflecting = false;
}

TEST_F(Camera, AWallBehindStopsTheCameraAtTheLastFreeStepThenItCreepsOn)
{
    // 5 units in front of the wall's face at y = 256, looking away from it
    setplayer(512, 261, 600, 0, 0);
    runscript("thirdperson 1");
    updatecamera();
    // the 2-unit box stops short of the face, within one creeping step
    const float gap = camerabody->origin[1] - 2 - 256;
    EXPECT_GE(gap, -0.001f);
    EXPECT_LT(gap, 0.1f + 0.001f);
    const float moved = 261 - camerabody->origin[1];
    EXPECT_GT(moved, 2.9f);
    EXPECT_LT(moved, 3.01f);
    EXPECT_EQ(camerabody->origin[0], 512);
    EXPECT_FLOAT_EQ(camerabody->origin[2], 600);

    // one free whole step, then creeping up to the face (touching blocks)
    setplayer(512, 259.5f, 600, 0, 0);
    updatecamera();
    EXPECT_NEAR(camerabody->origin[1], 258.1f, 0.001f);
    // with the wall right behind it stays at the eye
    setplayer(512, 258.05f, 600, 0, 0);
    updatecamera();
    EXPECT_FLOAT_EQ(camerabody->origin[1], 258.05f);
}

TEST_F(Camera, ADetachedCameraTurnsAloneAndRestartsFromThePlayer)
{
    runscript("thirdperson 2");
    updatecamera();
    EXPECT_TRUE(detachedcamera);
    // sensitivity 3: 33 pixels turn 3 degrees
    applymousemove(33, 0);
    EXPECT_FLOAT_EQ(camerabody->yaw, 33);
    EXPECT_EQ(player.yaw, 30);
    // it keeps its own angles, following only the player's position
    player.origin[0] = 520;
    updatecamera();
    EXPECT_FLOAT_EQ(camerabody->yaw, 33);
    EXPECT_GT(camerabody->origin[0], 510);
    runscript("thirdperson 0");
    updatecamera();
    EXPECT_FALSE(detachedcamera);
    runscript("thirdperson 2");
    updatecamera();
    EXPECT_EQ(camerabody->yaw, 30);

    // behind the player in mode 1 a turn turns the player too
    runscript("thirdperson 1");
    updatecamera();
    applymousemove(-33, 0);
    EXPECT_FLOAT_EQ(player.yaw, 27);
    EXPECT_FLOAT_EQ(camerabody->yaw, 27);

    // a dead player is watched from a detached camera
    runscript("thirdperson 0");
    player.lifestate = lifedead;
    updatecamera();
    EXPECT_TRUE(detachedcamera);
    EXPECT_NE(camerabody, localplayer);
    player.lifestate = lifealive;
}

TEST_F(Camera, MouseTurnsWrapTheYawAndHoldThePitch)
{
    struct turncase
    {
        float yaw, pitch;
        int dx, dy;
        float wantyaw, wantpitch;
    };
    const turncase cases[] = {
        {725, 95, 0, 0, 5, 90}, {-30, -100, 0, 0, 330, -90}, {359, 0, 11, 0, 0, 0}, {10, 0, 0, 11, 10, -1}, {10, 89.5f, 0, -33, 10, 90},
    };
    for(const turncase &c : cases)
    {
        player.yaw = c.yaw;
        player.pitch = c.pitch;
        applymousemove(c.dx, c.dy);
        EXPECT_NEAR(player.yaw, c.wantyaw, 1e-4f) << c.yaw << " " << c.dx;
        EXPECT_NEAR(player.pitch, c.wantpitch, 1e-4f) << c.pitch << " " << c.dy;
    }
    // inverted, and while zoomed scaled by zoomfov / fov
    runscript("invmouse 1");
    player.pitch = 0;
    applymousemove(0, 11);
    EXPECT_NEAR(player.pitch, 1, 1e-4f);
    runscript("invmouse 0; zoom 1");
    player.yaw = 0;
    applymousemove(100, 0);
    EXPECT_NEAR(player.yaw, 100 * 3.0f * 35 / 100 / 33, 1e-4f);
    runscript("zoomautosens 0; zoomsens 2");
    player.yaw = 0;
    applymousemove(33, 0);
    EXPECT_NEAR(player.yaw, 2, 1e-4f);
    runscript("zoomautosens 1; zoom 0");
}

TEST_F(Camera, ZoomEasesInAndOutOverItsTimes)
{
    realmillis = 10000;
    runscript("zoom 1");
    updatecamera();
    EXPECT_FLOAT_EQ(curfov, 100);
    realmillis = 10125;
    updatecamera();
    EXPECT_FLOAT_EQ(curfov, 67.5f);
    EXPECT_FLOAT_EQ(curavatarfov, 45);
    realmillis = 10250;
    updatecamera();
    EXPECT_EQ(curfov, 35);
    EXPECT_EQ(curavatarfov, 25);
    EXPECT_EQ(zoom, 1);
    realmillis = 20000;
    updatecamera();
    EXPECT_EQ(curfov, 35);

    // out over zoomoutvel, from the zoomed view, then done
    runscript("zoom -1");
    realmillis = 20050;
    updatecamera();
    EXPECT_FLOAT_EQ(curfov, 67.5f);
    realmillis = 20100;
    updatecamera();
    EXPECT_EQ(curfov, 100);
    EXPECT_EQ(zoom, 0);
    // out when not zoomed ends at once
    runscript("zoom -1");
    updatecamera();
    EXPECT_EQ(zoom, 0);

    runscript("zoominvel 0; zoom 1");
    updatecamera();
    EXPECT_EQ(curfov, 35);
    EXPECT_EQ(zoom, 1);
    resetzoomstate();
    EXPECT_EQ(zoom, 0);
    EXPECT_EQ(zoomstart, realmillis);
    updatecamera();
    EXPECT_EQ(curfov, 100);
    runscript("zoominvel 250");
}

TEST_F(Camera, ViewVectorsAndThePointUnderTheView)
{
    setplayer(512, 512.5f, 600, 0, -90);
    updatecamera();
    char *pos = runscriptstring("getcampos");
    EXPECT_STREQ(pos, "512.0 512.5 600.0");
    memfree(pos);
    setcameravectors();
    EXPECT_NEAR(camdir[2], -1, 1e-5f);
    // right is horizontal and across the view, up across both
    EXPECT_NEAR(fabsf(camright[0]), 1, 1e-5f);
    EXPECT_NEAR(camright[2], 0, 1e-5f);
    EXPECT_NEAR(camup[1], 1, 1e-5f);
    // straight down onto the floor at 512, within the ray's last step
    EXPECT_NEAR(worldpos[2], 512, 0.2f);
    EXPECT_NEAR(worldpos[0], 512, 0.01f);

    // looking along +y from the open the view ray hits nothing and leaves the world
    setplayer(900, 600, 900, 0, 0);
    updatecamera();
    setcameravectors();
    EXPECT_NEAR(worldpos[1], 1024, 0.2f);
    EXPECT_NEAR(worldpos[2], 900, 0.01f);

    // from outside, looking away from the world
    setplayer(-100, -100, 600, 180, 0);
    updatecamera();
    setcameravectors();
    EXPECT_NEAR(worldpos[0], -100, 0.01f);
    EXPECT_NEAR(worldpos[1], -100 - 2048, 0.01f);
    EXPECT_NEAR(worldpos[2], 600, 0.01f);
}

TEST_F(Camera, SettingsAreHeldToTheirRanges)
{
    struct rangecase
    {
        const char *script;
        const float *storefloat;
        const int32_t *storeint;
        float value;
    };
    const rangecase cases[] = {
        {"thirdperson 7", nullptr, &thirdperson, 2},
        {"thirdpersondistance 80", &thirdpersondistance, nullptr, 50},
        {"thirdpersonup -40", &thirdpersonup, nullptr, -25},
        {"fov 500", nullptr, &fov, 150},
        {"zoom -3", nullptr, &zoom, -1},
    };
    for(const rangecase &c : cases)
    {
        runscript(c.script);
        EXPECT_FLOAT_EQ(c.storefloat ? *c.storefloat : float(*c.storeint), c.value) << c.script;
    }
    runscript("thirdperson 0; thirdpersondistance 20; thirdpersonup 0; fov 100; zoom 0");
}
