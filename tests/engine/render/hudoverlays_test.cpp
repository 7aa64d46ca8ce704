// Tests of the HUD overlays: damage compass sectors and fading, the damage flash's timing and opacity, the motion blur's blend, and the flash and crosshair as drawn in a GL window.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/core/clock.h"
#include "engine/frame/crosshair.h"
#include "engine/frame/hud.h"
#include "engine/physics/physics.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/texture/texture.h"
#include "engine/ui/menus.h"
#include "game/player.h"
#include "tests/support/glwindow.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"

extern int32_t fpshistory[];
void resetfpshistory();

namespace
{

void cleardirs()
{
    for(float &v : damagedirs)
        v = 0;
}

// The camera at the origin looking along yaw.
void lookalong(float yaw)
{
    for(int k = 0; k < 3; k++)
        camerabody->origin[k] = 0;
    camerabody->yaw = yaw;
    camerabody->pitch = 0;
}

TEST(DamageCompass, HitsFillTheSectorTheyCameFrom)
{
    ASSERT_NE(camerabody, nullptr);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        float camyaw;
        vec3 from;
        int damage;
        int sector;
        float value;
    } cases[] = {
        // 10 counts as damagecompassmin 25, of damagecompassmax 200
        {0, {0, 100, 0}, 10, 0, 0.125f},
        // the relative yaw 22.5 is the first of sector 1
        {-22.5f, {0, 100, 0}, 50, 1, 0.25f},
        {-22.4f, {0, 100, 0}, 50, 0, 0.25f},
        // closer than 4 units: straight ahead, whatever the camera's yaw
        {90, {0, 3, 0}, 50, 0, 0.25f},
        // yaw 90 looks along -x: a hit from +y comes from the right side
        {90, {0, 100, 0}, 50, 6, 0.25f},
        // any sign or size is clamped
        {0, {0, 100, 0}, -1000, 0, 0.125f},
        {0, {0, 100, 0}, 1000000, 0, 1},
        // a source that is no number counts as straight ahead
        {0, {nan, 100, 0}, 50, 0, 0.25f},
    };
    for(const auto &c : cases)
    {
        cleardirs();
        lookalong(c.camyaw);
        adddamagedir(c.damage, c.from);
        for(int i = 0; i < 8; i++)
            EXPECT_FLOAT_EQ(damagedirs[i], i == c.sector ? c.value : 0) << c.camyaw << " " << c.damage << " sector " << i;
    }
    // a sector never holds more than 1
    cleardirs();
    lookalong(0);
    for(int i = 0; i < 20; i++)
        adddamagedir(100, makevec3(0, 100, 0));
    EXPECT_FLOAT_EQ(damagedirs[0], 1);
    // with the compass off nothing is collected
    cleardirs();
    runscripttext("damagecompass 0");
    adddamagedir(100, makevec3(0, 100, 0));
    EXPECT_EQ(damagedirs[0], 0);
    runscripttext("damagecompass 1");
}

TEST(DamageFlash, TwoHitsExtendTheFlashFromItsEnd)
{
    runscripttext("damagescreen 1");
    enddamageflash();
    gamemillis = 1000;
    adddamageflash(30);
    EXPECT_EQ(damageflashend, 1210);
    gamemillis = 1100;
    adddamageflash(30);
    EXPECT_EQ(damageflashend, 1420);
    // clamped to damagescreenmin and damagescreenmax
    enddamageflash();
    adddamageflash(-5);
    EXPECT_EQ(damageflashend, 1100 + 10 * 7);
    enddamageflash();
    adddamageflash(5000);
    EXPECT_EQ(damageflashend, 1100 + 100 * 7);
    // many hits at once never wrap the end round
    for(int i = 0; i < 10000; i++)
        adddamageflash(1000);
    EXPECT_GT(damageflashend, gamemillis);
    // switching it off ends the flash
    runscripttext("damagescreen 0");
    EXPECT_EQ(damageflashend, 0);
    adddamageflash(30);
    EXPECT_EQ(damageflashend, 0);
    runscripttext("damagescreen 1");
}

TEST(DamageFlash, OpacityFadesAtTheEndUnlessTheFadeIsZero)
{
    enddamageflash();
    gamemillis = 1000;
    adddamageflash(100); // ends at 1700
    gamemillis = 1100;
    EXPECT_FLOAT_EQ(damageflashalpha(), 0.45f);
    gamemillis = 1700 - 125 / 2;
    EXPECT_NEAR(damageflashalpha(), 0.45f * 62 / 125, 1e-6f);
    runscripttext("damagescreenfade 0");
    gamemillis = 1699;
    EXPECT_FLOAT_EQ(damageflashalpha(), 0.45f);
    gamemillis = 1700;
    EXPECT_EQ(damageflashalpha(), 0);
    runscripttext("damagescreenfade 125");
    enddamageflash();
}

TEST(MotionBlur, BlendsByTheIntervalsSinceTheCapture)
{
    motionblurcapture = 0;
    gamemillis = 1010;
    EXPECT_EQ(motionbluralpha(), 0);
    motionblurcapture = 1000;
    // 0.5 per 5 ms interval: two intervals
    EXPECT_FLOAT_EQ(motionbluralpha(), 0.25f);
    // less than one interval still blends at the full factor
    gamemillis = 1002;
    EXPECT_FLOAT_EQ(motionbluralpha(), 0.5f);
    motionblurcapture = 0;
}

// ---- drawn ------------------------------------------------------------------------------------

const int W = 640, H = 480;

class DrawnOverlays : public ::testing::Test
{
protected:
    std::vector<unsigned char> pixels;

    static glwindow &window()
    {
        static glwindow w;
        static bool opened = w.open(W, H);
        (void)opened;
        return w;
    }
    void SetUp() override
    {
        if(!window().screen)
            FAIL() << window().failure;
        texturesready = true;
        ASSERT_TRUE(loadfallbacktexture());
        resetfpshistory();
        // the console's lines would be drawn over the screen too
        clearconsole();
        mainmenu = 0;
        runscripttext("hidehud 0; hidestats 1; crosshairsize 15");
        // an editing player gets no game HUD of icons and figures over these
        player->lifestate = lifeediting;
        glViewport(0, 0, W, H);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    void TearDown() override
    {
        runscripttext("hidestats 0");
        player->lifestate = lifealive;
        enddamageflash();
        cleardirs();
    }
    void readback()
    {
        glFinish();
        pixels.assign(size_t(W) * H * 3, 0);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    }
    // Pixel (x, y) counted from the top.
    const unsigned char *at(int x, int y) const { return &pixels[3 * (size_t(H - 1 - y) * W + x)]; }
    workingdirectory place{PROJECT_SOURCE_DIR};
};

TEST_F(DrawnOverlays, TheCrosshairIsCentredWithItsEdge)
{
    drawhud(W, H);
    readback();
    // the bounding box of what the crosshair lit
    int x0 = W, y0 = H, x1 = -1, y1 = -1;
    for(int y = 0; y < H; y++)
        for(int x = 0; x < W; x++)
            if(at(x, y)[0] > 60)
            {
                x0 = x < x0 ? x : x0;
                y0 = y < y0 ? y : y0;
                x1 = x > x1 ? x : x1;
                y1 = y > y1 ? y : y1;
            }
    ASSERT_GE(x1, 0) << "no crosshair drawn";
    // 640 x 480 is its own text resolution: the edge is 640 * 15 / 900
    const float edge = float(W * 15) / 900.0f;
    EXPECT_NEAR(x1 - x0 + 1, edge, 1.5f);
    EXPECT_NEAR(y1 - y0 + 1, edge, 1.5f);
    EXPECT_NEAR((x0 + x1 + 1) / 2.0f, W / 2.0f, 1.0f);
    EXPECT_NEAR((y0 + y1 + 1) / 2.0f, H / 2.0f, 1.0f);
}

TEST_F(DrawnOverlays, TheFlashTintsTheScreenRedAndTheCompassPointsAtTheHit)
{
    runscripttext("crosshairsize 0");
    framemillis = 0;
    gamemillis = 5000;
    adddamageflash(100);
    lookalong(0);
    // from behind: sector 4, drawn below the centre
    adddamagedir(200, makevec3(0, -100, 0));
    drawhud(W, H);
    readback();
    // the flash is red everywhere, stronger at the edges
    const unsigned char *corner = at(5, H - 5), *side = at(W / 2, H - 20);
    EXPECT_GT(side[0], 40);
    EXPECT_EQ(side[1], 0);
    EXPECT_EQ(side[2], 0);
    EXPECT_GE(corner[0], side[0]);
    // the compass triangle below the centre is redder than the flash above it
    const int m = H;
    const int below = H / 2 + m / 4 + 10, above = H / 2 - m / 4 - 10;
    EXPECT_GT(int(at(W / 2, below)[0]), int(at(W / 2, above)[0]) + 20);
    // drawing faded the sector by this frame's step
    framemillis = 500;
    const float before = damagedirs[4];
    drawdamagecompass(W, H);
    EXPECT_LT(damagedirs[4], before);
    EXPECT_NEAR(damagedirs[4], (std::pow(32.0f, 0.5f) - 1) / 31, 1e-4f);
    framemillis = 0;
    runscripttext("crosshairsize 15");
}

} // namespace
