// The special renderers without a display: lightning steps and jitter, the explosion meshes, fireball bounds and the lens-flare list.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "base/dynarray.h"
#include "base/random.h"
#include "engine/core/clock.h"
#include "engine/frame/renderframe.h"
#include "engine/particles/particlerenderer.h"
#include "engine/particles/particles.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/render/visibility.h"
#include "engine/world/entities.h"
#include "tests/support/mapbytes.h"
#include "tests/support/scriptrun.h"

namespace
{

// Calls the particle renderers and their helper functions directly and reads results back from the
// globals they write, such as jittertable, jitterbank and flarekind. The jitter and fireball tests
// take their renderer from particlerenderers by index. The flare tests share a fixture that builds
// an empty map, points the global camera at its own body and opens the view wide before each test.
// Variables set through runscripttext outlive a test, so the jitter test sets its two again at the
// end and the fixture sets the flare ones at the start.
TEST(lightning, boltstepsstaywithintwoandsixtyfour)
{
    const struct
    {
        float length;
        int steps, divisor;
    } cases[] = {{0, 2, 3}, {8, 2, 3}, {16, 2, 3}, {24, 3, 4}, {504, 63, 64}, {505, 64, 65}, {1e9f, 64, 65}, {NAN, 64, 65}};
    // Each divisor is one more than its step count. A begun stretch of 8 units counts as a step:
    // 504 / 8 is 63, while 505 / 8 is 63.1 and gives 64. NAN must land on the upper limit.
    for(const auto &c : cases)
    {
        int steps = 0, divisor = 0;
        lightningsteps(c.length, steps, divisor);
        EXPECT_EQ(steps, c.steps) << c.length;
        EXPECT_EQ(divisor, c.divisor) << c.length;
    }
}

TEST(lightning, endswiththesametruncatedsumsharejitter)
{
    // The sums are 6.9 and 6.5, both cut to 6; the next pair, -1.5 and -1.9, both become -1.
    EXPECT_EQ(lightningjitterindex(makevec3(1.2f, 2.3f, 3.4f)), lightningjitterindex(makevec3(6.5f, 0, 0)));
    EXPECT_EQ(lightningjitterindex(makevec3(-1.5f, 0, 0)), lightningjitterindex(makevec3(0, -1.9f, 0)));
    std::set<int> seen;
    for(int s = 0; s < 256; s++)
        seen.insert(lightningjitterindex(makevec3(float(s), 0, 0)));
    // The 256 different sums must reach more than half of the 64 entries, so neighbouring bolts do
    // not all look alike.
    EXPECT_GT(seen.size(), 32u);
    // These sums do not fit an int or are not numbers, yet the result still has to be an index
    // into a table of 64.
    for(float v : {1e30f, -1e30f, NAN, INFINITY})
    {
        const int i = lightningjitterindex(makevec3(v, v, v));
        EXPECT_GE(i, 0);
        EXPECT_LT(i, 64);
    }
}

TEST(lightning, jitterrefreshesbyperiodandstayswithintheradius)
{
    // The cast is unchecked and depends on entry 9 being the lightning renderer.
    lightningparticlerenderer *bolt = static_cast<lightningparticlerenderer *>(particlerenderers[9]);
    mtseed(3);
    runscripttext("lnjittermillis 100; lnjitterradius 4");
    jittertime = 0;
    gamemillis = 1000;
    bolt->update();
    EXPECT_EQ(jittertime, 1000);
    const int bank = jitterbank;
    gamemillis = 1050;
    bolt->update();
    EXPECT_EQ(jitterbank, bank);
    gamemillis = 1101;
    bolt->update();
    // The stored time is the start of the period, not the current time: 1101 is taken down to
    // 1100, the last multiple of 100.
    EXPECT_EQ(jittertime, 1100);
    EXPECT_NE(jitterbank, bank);
    for(int b = 0; b < 2; b++)
        for(int i = 0; i < 64; i++)
            for(int k = 0; k < 2; k++)
            {
                EXPECT_GE(jittertable[b][i][k], -4);
                EXPECT_LE(jittertable[b][i][k], 4);
            }
    // a period of 0 refreshes every time; a radius of 0 means no jitter
    runscripttext("lnjittermillis 0; lnjitterradius 0");
    // There are two banks, so one refresh moves to the other and a second one comes back.
    const int before = jitterbank;
    bolt->update();
    EXPECT_NE(jitterbank, before);
    bolt->update();
    EXPECT_EQ(jitterbank, before);
    for(int i = 0; i < 64; i++)
        EXPECT_EQ(jittertable[jitterbank][i][0], 0);
    runscripttext("lnjittermillis 100; lnjitterradius 4");
}

TEST(explosionmeshes, sphereanddomehavetheirsizes)
{
    // Five floats a vertex: the position, then two texture coordinates. The 91 vertices are 7
    // rings of 13, which is why ring 6 starts at vertex 78.
    float verts[91 * 5];
    uint16_t indices[432];
    buildexplosionsphere(verts, indices);
    std::set<int> used;
    for(uint16_t i : indices)
    {
        ASSERT_LT(i, 91);
        used.insert(i);
    }
    // The set counts a shared vertex once, so this fails if a vertex is never indexed.
    EXPECT_EQ(used.size(), 91u);
    for(int i = 0; i < 91; i++)
    {
        const float *v = &verts[5 * i];
        EXPECT_NEAR(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 1, 1e-5) << i;
    }
    // the poles: ring 0 at +z with t = 1, ring 6 at -z with t = 0
    EXPECT_NEAR(verts[2], 1, 1e-6);
    EXPECT_NEAR(verts[4], 1, 1e-6);
    EXPECT_NEAR(verts[5 * 78 + 2], -1, 1e-6);
    EXPECT_NEAR(verts[5 * 78 + 4], 0, 1e-6);

    dynarray<float> dverts;
    dynarray<uint16_t> dindices;
    buildexplosiondome(dverts, dindices);
    EXPECT_EQ(dverts.length(), 81 * 3);
    EXPECT_EQ(dindices.length(), 240);
    for(int i = 0; i < dindices.length(); i++)
        ASSERT_LT(dindices[i], 81);
    for(int i = 0; i < 81; i++)
    {
        const float *v = &dverts[3 * i];
        EXPECT_NEAR(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 1, 1e-5) << i;
        // The dome is the upper half only; the tolerance allows for rounding at its rim.
        EXPECT_GE(v[2], -1e-6) << i;
    }
    dynarrayfree(dverts);
    dynarrayfree(dindices);
}

TEST(fireballs, seedingcoverstheexplosionatfullsize)
{
    liveentity e = liveentity();
    e.attr2 = 9;
    particleemitter pe = {};
    pe.entity = &e;
    pe.maxfade = -1;
    const vec3 at = makevec3(100, 200, 300);
    // The bounds start as the single point at, so growth measured below comes from seedbounds
    // alone.
    for(int k = 0; k < 3; k++)
        pe.boundsmin[k] = pe.boundsmax[k] = (&at.x)[k];
    particlerenderers[10]->seedbounds(&pe, at, makevec3(0, 0, 1), 1, 4, 0);
    // (size 4 + 1 + attr2 9) x 1.25
    EXPECT_FLOAT_EQ(pe.boundsmax[0], 100 + 17.5f);
    EXPECT_FLOAT_EQ(pe.boundsmin[2], 300 - 17.5f);
    EXPECT_EQ(pe.maxfade, 1);
}

// The camera above the middle of an empty upper half, looking along +y.
class flares : public ::testing::Test
{
protected:
    dynent camera;
    void SetUp() override
    {
        resetmap(10);
        camera.origin[0] = camera.origin[1] = 512;
        camera.origin[2] = 600;
        // The global points into the fixture, so TearDown has to clear it before the fixture is
        // destroyed.
        camerabody = &camera;
        camdir[0] = 0;
        camdir[1] = 1;
        camdir[2] = 0;
        frustum = viewfrustum();
        // With such large distances no plane rejects a test light, until a test changes a plane
        // itself.
        for(frustumplane &p : frustum.planes)
            p.d = 1e6f;
        frustum.fogdist = 1e7f;
        runscripttext("flarecutoff 900; flaresize 100");
        flarekind.numflares = 0;
    }
    void TearDown() override { camerabody = nullptr; }
};

TEST_F(flares, strengthfallsoffwiththesquareddistancefromtheaxis)
{
    const struct
    {
        float offaxis;
        bool made;
        int red;
    } cases[] = {{0, true, 200}, {15, true, 150}, {30, true, 0}, {31, false, 0}};
    // The cutoff of 900 is the square of 30 units. At 15 units off the axis the strength is 1 -
    // 225 / 900 = 0.75, so red 200 becomes 150. At exactly 30 a black flare is still added; at 31
    // none is.
    for(const auto &c : cases)
    {
        flarekind.numflares = 0;
        flarekind.addflare(makevec3(512 + c.offaxis, 700, 600), 200, 100, 50, false, false);
        ASSERT_EQ(flarekind.numflares, c.made ? 1 : 0) << c.offaxis;
        if(c.made)
        {
            EXPECT_EQ(flarekind.flares[0].colour[0], c.red) << c.offaxis;
            EXPECT_FLOAT_EQ(flarekind.flares[0].size, 20);
            EXPECT_FLOAT_EQ(flarekind.flares[0].centre.y, 700);
            // The centre lies on the view axis at the light's depth, not at the light.
            EXPECT_FLOAT_EQ(flarekind.flares[0].centre.x, 512);
        }
    }
    // the sun ignores the cutoff and grows with its distance
    flarekind.numflares = 0;
    // The light is 100 units off the axis, far past the cutoff, and keeps its full colour.
    flarekind.addflare(makevec3(512 + 100, 712, 600), 255, 255, 255, true, true);
    ASSERT_EQ(flarekind.numflares, 1);
    EXPECT_EQ(flarekind.flares[0].colour[0], 255);
    EXPECT_NEAR(flarekind.flares[0].size, sqrtf(100 * 100 + 200 * 200), 1e-3);
    EXPECT_EQ(flarekind.flares[0].sparkle, 1);
}

TEST_F(flares, fullliststopcutoffzeroandwallsdropflares)
{
    // Alternates ordinary lights and suns, as the limit of 64 holds for both.
    for(int i = 0; i < 70; i++)
        flarekind.addflare(makevec3(512, 700 + float(i), 600), 255, 255, 255, i & 1, false);
    EXPECT_EQ(flarekind.numflares, 64);
    EXPECT_EQ(flarekind.count(), 64);
    flarekind.reset();
    EXPECT_EQ(flarekind.numflares, 0);

    runscripttext("flarecutoff 0");
    flarekind.addflare(makevec3(512, 700, 600), 255, 255, 255, false, false);
    EXPECT_EQ(flarekind.numflares, 0);
    flarekind.addflare(makevec3(512, 700, 600), 255, 255, 255, true, false);
    EXPECT_EQ(flarekind.numflares, 1);
    // a light inside the solid floor is hidden from the camera
    runscripttext("flarecutoff 900");
    // Added as a sun, so the cutoff cannot be what drops it. The count stays at the 1 left from
    // above.
    flarekind.addflare(makevec3(512, 700, 300), 255, 255, 255, true, false);
    EXPECT_EQ(flarekind.numflares, 1);
    // and one outside the view makes none
    frustum.planes[0].n[0] = 1;
    // The plane now gives 512 - 600 = -88 for this light, which is outside.
    frustum.planes[0].d = -600;
    flarekind.addflare(makevec3(512, 700, 600), 255, 255, 255, false, false);
    EXPECT_EQ(flarekind.numflares, 1);
}

} // namespace
