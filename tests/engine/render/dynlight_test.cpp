// Dynamic lights: order of the live list, ageing over a light's life, the frame's gathering, per-array masks, shader parameters and the light at a point.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/glcaps.h"
#include "engine/physics/physics.h"
#include "engine/render/dynlight.h"
#include "engine/render/lightmaps.h"
#include "engine/render/render.h"
#include "engine/render/vertexarray.h"
#include "engine/shader/shader.h"
#include "engine/shader/texunits.h"
#include "engine/world/world.h"
#include "tests/support/scriptrun.h"
#include "tests/support/worldgen.h"

namespace
{

// A world of 1024 whose lower half is solid (the floor at z 512), the
// camera above its middle on a shader path.
struct dynlights : testing::Test
{
    // Its address is lent to the global camerabody, so TearDown must null that pointer before the
    // fixture and this member go away.
    dynent camera;

    void SetUp() override
    {
        renderpath = 2;
        maxtmus = 8;
        resetworld(10);
        classifyleaves(worldleaves());
        // The tests move this clock by hand, so ages are exact: a light made now with a fade of
        // 300 expires at 1300.
        gamemillis = 1000;
        camera.origin[0] = camera.origin[1] = 512;
        camera.origin[2] = 600;
        camerabody = &camera;
        // Set afresh for each test, because several tests overwrite maxdynlights and ffdynlights
        // directly and TearDown does not put them back.
        runscripttext("maxdynlights 3; ffdynlights 5; dynlightdist 1024");
        cleardynlights();
    }
    void TearDown() override
    {
        cleardynlights();
        camerabody = nullptr;
    }

    // A light on the floor, touching it.
    static void floorlight(float x, float y, float radius, int fade = 1000, int peak = 0, int flags = 0)
    {
        // Two units above the floor at 512, so a radius above 2 reaches solid ground and the light
        // survives gathering.
        const float p[3] = {x, y, 514}, c[3] = {1, 0.5f, 0.25f};
        newdynlight(p, radius, c, fade, peak, flags, 0, nullptr, nullptr);
    }
};

TEST_F(dynlights, equalexpiriesstayincreationorderandearlieronesgoinfront)
{
    floorlight(100, 100, 10, 300);
    floorlight(100, 100, 11, 300);
    floorlight(100, 100, 12, 100);
    floorlight(100, 100, 13, 300);
    ASSERT_EQ(dynlightcount(), 4);
    // Radius 12 expires at 1100 and goes ahead of the three that expire at 1300; those keep the
    // order they were made in, although 13 came after 12.
    const float want[4] = {12, 10, 11, 13};
    for(int i = 0; i < 4; i++)
        EXPECT_FLOAT_EQ(dynlightentry(i)->peakradius, want[i]) << i;
}

TEST_F(dynlights, refusesbadradiifarlightsandlightsthatareoff)
{
    floorlight(100, 100, 0);
    floorlight(100, 100, -5);
    // Comparisons with NaN are false, so a plain test for radius <= 0 would let this one through.
    floorlight(100, 100, NAN);
    floorlight(100, 100, INFINITY);
    floorlight(NAN, 100, 10);
    EXPECT_EQ(dynlightcount(), 0);
    // 1100 from the camera
    const float far[3] = {512, 512, 600 + 1100}, c[3] = {1, 1, 1};
    // Even less its radius the light is 1090 away, past the dynlightdist of 1024.
    newdynlight(far, 10, c, 100, 0, 0, 0, nullptr, nullptr);
    EXPECT_EQ(dynlightcount(), 0);

    struct offcase
    {
        int path, maxlights, fflights, tmus;
        bool on;
    };
    // On path 2 maxdynlights decides and ffdynlights is ignored. On path 0 it is the reverse, and
    // at least three texture units are needed: the last two rows differ only in having 2 or 3.
    const offcase cases[] = {{2, 0, 5, 8, false}, {2, 3, 0, 8, true}, {0, 3, 0, 8, false},
                             {0, 0, 5, 2, false}, {0, 0, 5, 3, true}};
    for(const offcase &k : cases)
    {
        cleardynlights();
        renderpath = k.path;
        maxdynlights = k.maxlights;
        ffdynlights = k.fflights;
        maxtmus = k.tmus;
        floorlight(100, 100, 10);
        EXPECT_EQ(dynlightcount(), k.on ? 1 : 0) << k.path << " " << k.maxlights << " " << k.fflights << " " << k.tmus;
    }
}

TEST_F(dynlights, lightsmadebeforeswitchingoffstillageandreachpoints)
{
    // Has to come before the switch-off, since newdynlight refuses lights while maxdynlights is 0.
    floorlight(512, 512, 20);
    maxdynlights = 0;
    agedynlights();
    EXPECT_EQ(gatherdynlights(), 0);
    // The -1 is a marker: a failed visibledynlight must leave the caller's radius untouched.
    float pos[3], radius = -1, colour[3];
    EXPECT_FALSE(visibledynlight(0, pos, &radius, colour));
    EXPECT_FLOAT_EQ(radius, -1);
    ASSERT_EQ(dynlightcount(), 1);
    EXPECT_FLOAT_EQ(dynlightentry(0)->radiusnow, 20);
    float at[3] = {0, 0, 0};
    // Samples the light's own centre, where nothing is lost to distance. It works although
    // gathering just returned 0, so it depends on the live list. The tolerance covers the 0.001
    // nudge on the red channel.
    dynlightat(makevec3(512, 512, 514), at, nullptr, false);
    EXPECT_NEAR(at[0], 1, 0.002f);
}

TEST_F(dynlights, muzzlelightisfullthenfadeslinearly)
{
    floorlight(512, 512, 30, 100, 100, dynlightflash);
    struct step
    {
        int millis;
        float radius, red;
    };
    // red 1 at the peak stays a step above 1/256 boundaries: +0.001
    const step steps[] = {{0, 30, 1.001f}, {50, 30, 1.001f}, {100, 30, 1.001f}, {150, 30, 0.5f + 0.001f}, {175, 30, 0.25f + 0.001f}};
    const int start = gamemillis;
    for(const step &s : steps)
    {
        gamemillis = start + s.millis;
        agedynlights();
        ASSERT_EQ(dynlightcount(), 1) << s.millis;
        EXPECT_FLOAT_EQ(dynlightentry(0)->radiusnow, s.radius) << s.millis;
        EXPECT_NEAR(dynlightentry(0)->colournow[0], s.red, 1e-5f) << s.millis;
    }
    // Age 200 is exactly the end of life, and the light is already gone then, not one ageing
    // later.
    gamemillis = start + 200;
    agedynlights();
    EXPECT_EQ(dynlightcount(), 0);
}

TEST_F(dynlights, rampupshrinkexpandandchannelnudges)
{
    // ramp-up from the start radius and colour over the peak time
    const float p[3] = {512, 512, 514}, peak[3] = {0.5f, 0, 1}, start[3] = {0, 0, 0};
    newdynlight(p, 40, peak, 100, 100, 0, 10, start, nullptr);
    agedynlights();
    EXPECT_FLOAT_EQ(dynlightentry(0)->radiusnow, 10);
    // 0 becomes 0.001
    EXPECT_FLOAT_EQ(dynlightentry(0)->colournow[0], 0.001f);
    gamemillis += 50;
    agedynlights();
    // Halfway through the peak time: 10 + (40 - 10) * 50 / 100 = 25.
    EXPECT_FLOAT_EQ(dynlightentry(0)->radiusnow, 25);
    gamemillis += 50;
    agedynlights();
    EXPECT_FLOAT_EQ(dynlightentry(0)->radiusnow, 40);
    // 0.5 becomes 0.501
    EXPECT_FLOAT_EQ(dynlightentry(0)->colournow[0], 0.501f);
    EXPECT_FLOAT_EQ(dynlightentry(0)->colournow[2], 1.001f);

    // flash and shrink with a peak time: more than the fade left, so above the peak
    cleardynlights();
    newdynlight(p, 40, peak, 100, 100, dynlightflash | dynlightshrink, 0, nullptr, nullptr);
    agedynlights();
    // Shrinking scales by life left over fade time: 40 * 200 / 100 = 80 at age 0.
    EXPECT_FLOAT_EQ(dynlightentry(0)->radiusnow, 80);
    // without a fade time there is nothing to shrink over: the peak radius
    cleardynlights();
    newdynlight(p, 40, peak, 0, 100, dynlightflash | dynlightshrink, 0, nullptr, nullptr);
    agedynlights();
    EXPECT_FLOAT_EQ(dynlightentry(0)->radiusnow, 40);
    EXPECT_TRUE(std::isfinite(dynlightentry(0)->colournow[0]));
    // expand grows over the whole life
    cleardynlights();
    newdynlight(p, 40, peak, 100, 100, dynlightexpand | dynlightshrink, 0, nullptr, nullptr);
    gamemillis += 150;
    agedynlights();
    // At age 150 of 200, 40 * 150 / 200 = 30. Shrink is set as well but expand wins; shrinking
    // would have given 40 * 50 / 100 = 20.
    EXPECT_FLOAT_EQ(dynlightentry(0)->radiusnow, 30);
}

TEST_F(dynlights, oneframelightsgoatthenextageingalsowhilepaused)
{
    // With neither fade nor peak the light expires at the moment it is made, so ageing drops it
    // without the clock moving.
    floorlight(512, 512, 10, 0, 0);
    agedynlights();
    EXPECT_EQ(dynlightcount(), 0);
    floorlight(512, 512, 10, 0, 0);
    floorlight(512, 512, 12, 50, 0);
    // paused: the clock stands, the one-frame light still goes
    agedynlights();
    agedynlights();
    ASSERT_EQ(dynlightcount(), 1);
    EXPECT_FLOAT_EQ(dynlightentry(0)->peakradius, 12);
}

TEST_F(dynlights, gatheringkeepsthenearestsixtythreethattouchtheworld)
{
    // 70 lights at growing distance from the camera, all on the floor
    for(int i = 0; i < 70; i++)
        floorlight(512 + float(i) * 4, 512, 8);
    // one in open air, right at the camera
    const float air[3] = {512, 512, 700}, c[3] = {1, 1, 1};
    // Its sphere ends at z 680, well clear of the floor. At 100 - 20 = 80 from the camera it would
    // sort among the first six, so only the world test can keep it out.
    newdynlight(air, 20, c, 1000, 0, 0, 0, nullptr, nullptr);
    agedynlights();
    // Masks store a light's position plus one in six bits, with 0 for none, so 63 is the highest
    // number that fits.
    ASSERT_EQ(gatherdynlights(), 63);
    float last = -1e9f;
    for(int i = 0; i < 63; i++)
    {
        float pos[3], radius, colour[3];
        ASSERT_TRUE(visibledynlight(i, pos, &radius, colour));
        EXPECT_NE(pos[2], 700) << "the light in open air is gathered";
        // Lights are ordered by distance to the edge of their sphere, not to its centre. The y
        // term is left out because camera and lights share y 512.
        const float d = sqrtf((pos[0] - 512) * (pos[0] - 512) + (pos[2] - 600) * (pos[2] - 600)) - radius;
        EXPECT_GE(d, last);
        last = d;
        // The 63 nearest are numbers 0 to 62, the last at x 512 + 62 * 4 = 760.
        EXPECT_LT(pos[0], 512 + 63 * 4) << "the 64th light is gathered";
    }
    float pos[3], radius, colour[3];
    EXPECT_FALSE(visibledynlight(63, pos, &radius, colour));

    // fixed function keeps the ffdynlights nearest
    cleardynlights();
    renderpath = 0;
    ffdynlights = 2;
    // Made farthest first. Their expiries are equal, so the live list keeps that order and the
    // result below can only come from sorting by distance.
    for(int i = 4; i >= 0; i--)
        floorlight(512 + float(i) * 20, 512, 8);
    agedynlights();
    ASSERT_EQ(gatherdynlights(), 2);
    ASSERT_TRUE(visibledynlight(0, pos, &radius, colour));
    EXPECT_FLOAT_EQ(pos[0], 512);
    ASSERT_TRUE(visibledynlight(1, pos, &radius, colour));
    EXPECT_FLOAT_EQ(pos[0], 532);
}

TEST_F(dynlights, masksholdthenearesttouchinglightsandreachtheparameters)
{
    for(int i = 0; i < 6; i++)
        floorlight(500 + float(i), 500, 16);
    floorlight(900, 900, 16);
    agedynlights();
    // All seven are gathered although maxdynlights is 3: on the shader path that setting limits
    // the lights per vertex array, not per frame.
    ASSERT_EQ(gatherdynlights(), 7);
    vertexarray va;
    memset((void *)&va, 0, sizeof(va));
    for(int k = 0; k < 3; k++)
    {
        va.geometrymin[k] = 480;
        va.geometrymax[k] = 512;
    }
    for(int lights = 0; lights <= 5; lights++)
    {
        // The gathered list is not rebuilt in this loop; the setting is read again when the mask
        // is made. Five lights use 30 of the mask's 32 bits.
        maxdynlights = lights;
        dynlightmaskforva(&va);
        int groups = 0;
        // Takes one six-bit group at a time from the low end, nearest light first. The numbers are
        // places in the gathered list, so group 1 is the light at x 505, which was made last of
        // the six.
        for(uint32_t m = va.dynlightmask; m; m >>= 6)
        {
            EXPECT_EQ(int(m & 63), groups + 1);
            groups++;
        }
        EXPECT_EQ(groups, lights);
    }
    // the far light alone touches a box around it
    for(int k = 0; k < 3; k++)
    {
        va.geometrymin[k] = k == 2 ? 500 : 910;
        va.geometrymax[k] = k == 2 ? 520 : 920;
    }
    dynlightmaskforva(&va);
    // The light at (900, 900) is about 14.1 from the box corner at (910, 910), inside its radius
    // of 16. As the farthest it is seventh in the gathered list.
    EXPECT_EQ(va.dynlightmask, 7u);
    va.dynlightmask = 0;
    EXPECT_EQ(dynlightuniforms(&va), 0);
}

TEST_F(dynlights, shaderparametersgointheirslots)
{
    const float colours[3][3] = {{1, 0, 0}, {0, 0.5f, 0}, {0, 0, 0.25f}};
    // The larger radii also lie nearer the camera, so gathering reverses creation order: x 508,
    // then 504, then 500.
    const float xs[3] = {500, 504, 508}, radii[3] = {16, 20, 32};
    for(int i = 0; i < 3; i++)
    {
        const float p[3] = {xs[i], 500, 514};
        newdynlight(p, radii[i], colours[i], 1000, 0, 0, 0, nullptr, nullptr);
    }
    agedynlights();
    ASSERT_EQ(gatherdynlights(), 3);
    vertexarray va;
    memset((void *)&va, 0, sizeof(va));
    // lights 3, 1 and 2 of the gathered list, in that order
    va.dynlightmask = 3 | 1 << 6 | 2 << 12;
    ASSERT_EQ(dynlightuniforms(&va), 3);
    float pos[3][4];
    // The mask's groups less one, as visibledynlight counts from 0. Shader light 0 is therefore
    // the one at x 500 with radius 16.
    const int order[3] = {2, 0, 1};
    for(int g = 0; g < 3; g++)
    {
        const int l = order[g];
        float lp[3], r, c[3];
        ASSERT_TRUE(visibledynlight(l, lp, &r, c));
        const float s = 1 / r;
        const shaderparamslot &v = vertexparamslots[10 + g];
        EXPECT_EQ(std::string(v.name), "dynlight" + std::to_string(g) + "pos");
        // For a vertex p, p * s plus the first three values is (p - lp) / r, a vector whose length
        // is 1 at the light's radius.
        const float want[4] = {-s * lp[0], -s * lp[1], -s * lp[2], s};
        for(int k = 0; k < 4; k++)
        {
            EXPECT_FLOAT_EQ(v.val[k], want[k]) << g << " " << k;
            pos[g][k] = want[k];
        }
        const shaderparamslot &cs = pixelparamslots[10 + g];
        EXPECT_EQ(std::string(cs.name), "dynlight" + std::to_string(g) + "color");
        for(int k = 0; k < 3; k++)
            EXPECT_FLOAT_EQ(cs.val[k], c[k]);
        EXPECT_FLOAT_EQ(cs.val[3], 0);
    }
    // Starts at 1 because light 0 is the base the others are derived from and has no offset slot.
    for(int g = 1; g < 3; g++)
    {
        const shaderparamslot &o = pixelparamslots[g - 1];
        EXPECT_EQ(std::string(o.name), "dynlight" + std::to_string(g) + "offset");
        // The ratio of radii r0 / rg. For g = 1 it is 16 / 32 = 0.5, and the x offset is -508 / 32
        // + 0.5 * 500 / 16 = -0.25.
        const float k = pos[g][3] / pos[0][3];
        // light g's scaled vector follows from light 0's
        for(int a = 0; a < 3; a++)
            EXPECT_NEAR(o.val[a], pos[g][a] - k * pos[0][a], 1e-5f);
        EXPECT_FLOAT_EQ(o.val[3], k);
    }
}

} // namespace
