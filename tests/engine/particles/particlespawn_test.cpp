// Particle spawning: the gates, burst fades, trails, meters, fireballs, icons, distance limits, seeding and bad input from other players.
#include <gtest/gtest.h>

#include "engine/frame/renderframe.h"

#include <cmath>
#include <vector>

#include "engine/core/clock.h"
#include "engine/lighting/lighting.h"
#include "engine/particles/particlerenderer.h"
#include "engine/particles/particles.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/render/shadowmap.h"
#include "tests/support/scriptrun.h"
#include "tests/support/worldgen.h"

namespace
{

// Calls the spawn functions and then reads the renderers' own storage to see what was kept: how
// many particles, with which fade, place and flags. The fixture sets the shared globals these
// functions consult (gates, clock, camera, script variables) to known values before a test and
// empties the renderers on both sides of it. A test that spawns twice into one kind either resets
// that renderer between or counts the sum.
class particlespawn : public ::testing::Test
{
protected:
    dynent camera;

    void SetUp() override
    {
        resetworld(10);
        gamemillis = 1000;
        bodiesdrawn = false;
        shadowmapping = false;
        seedingemitter = nullptr;
        replayoffset = 0;
        camera.origin[0] = camera.origin[1] = 0;
        camera.origin[2] = 600;
        camerabody = &camera;
        // The expected counts rest on these values: trails stop at 500 particles, and 4000 leaves
        // room for the 546 that the last test gathers in one kind.
        runscripttext("maxparticles 4000; fewparticles 100; maxtrail 500; particletext 1");
        setupparticles();
        resetparticles();
    }
    void TearDown() override
    {
        // The pointer leads into the fixture, which is destroyed after the test, so it must not
        // outlive it.
        camerabody = nullptr;
        resetparticles();
    }

    // The cast is unchecked, so the kind must really be an array one, such as 2, 8 or 18; 10 and
    // 21 go through newestlisted instead.
    static arrayparticlerenderer *arraykind(int kind) { return static_cast<arrayparticlerenderer *>(particlerenderers[kind]); }
    // The head of the list is the latest particle added, or null when the list is empty.
    static listparticle *newestlisted(int kind) { return static_cast<listparticlerenderer *>(particlerenderers[kind])->list; }
    static int total()
    {
        int n = 0;
        for(const particlerenderer *r : particlerenderers)
            n += r->count();
        return n;
    }
};

TEST_F(particlespawn, nothingismadeoncethegamewasdrawnorwhileshadowmapping)
{
    const vec3 at = makevec3(0, 0, 600);
    for(int gate = 0; gate < 2; gate++)
    {
        // One gate is raised per round, so either must be enough by itself to stop spawning.
        bodiesdrawn = gate == 0;
        shadowmapping = gate == 1;
        EXPECT_FALSE(canspawnparticles());
        splashparticles(2, 5, 100, at, 0xFFFFFF, 1, 4, 0);
        trailparticles(2, 100, at, makevec3(10, 0, 600), 0xFFFFFF, 1, 0);
        textparticle(at, "hit", 20, 100, 0xFFFFFF, 1, 0);
        meterparticle(at, 0.5f, 21, 100, 0xFFFFFF, 0xFF0000, 1);
        fireballparticle(at, 6, 10, 100, 0xFFFFFF, 4);
        EXPECT_EQ(total(), 0) << gate;
    }
    bodiesdrawn = shadowmapping = false;
    EXPECT_TRUE(canspawnparticles());
}

TEST_F(particlespawn, alargeburstspreadsitsfadesevenly)
{
    splashparticles(2, 10, 100, makevec3(0, 0, 600), 0xFFFFFF, 1, 4, 0);
    arrayparticlerenderer *r = arraykind(2);
    ASSERT_EQ(r->numparts, 10);
    std::vector<int> fades;
    for(int i = 0; i < r->numparts; i++)
        fades.push_back(r->parts[i].fade);
    // From three times the fade of 100 down to 1 in even steps: 300 - i * 299 / 9 in whole
    // numbers, so i = 3 gives 300 - 99 = 201.
    EXPECT_EQ(fades, (std::vector<int>{300, 267, 234, 201, 168, 134, 101, 68, 35, 1}));
    for(int i = 0; i < r->numparts; i++)
    {
        const vec3 &d = r->parts[i].dir;
        // 16 is the radius 4 squared: no particle may start faster than the radius.
        EXPECT_LE(d.x * d.x + d.y * d.y + d.z * d.z, 16.0f);
    }
    r->reset();
    // One fewer than the burst above; here just the range 1 to 300 is required, not exact fades.
    splashparticles(2, 9, 100, makevec3(0, 0, 600), 0xFFFFFF, 1, 4, 0);
    ASSERT_EQ(r->numparts, 9);
    for(int i = 0; i < r->numparts; i++)
    {
        EXPECT_GE(r->parts[i].fade, 1);
        EXPECT_LE(r->parts[i].fade, 300);
    }
}

TEST_F(particlespawn, trailsstepfromthestarttotheend)
{
    arrayparticlerenderer *r = arraykind(2);
    const vec3 to = makevec3(5, 6, 600);
    // A trail of no length has no direction to step along, yet must still leave one particle at
    // its end.
    trailparticles(2, 100, to, to, 0xFFFFFF, 1, 0);
    ASSERT_EQ(r->numparts, 1);
    EXPECT_FLOAT_EQ(r->parts[0].origin.x, 5);
    EXPECT_FLOAT_EQ(r->parts[0].origin.y, 6);
    EXPECT_GE(r->parts[0].fade, 100);
    EXPECT_LT(r->parts[0].fade, 200);
    r->reset();
    trailparticles(2, 100, makevec3(0, 0, 600), makevec3(1000, 0, 600), 0xFFFFFF, 1, 0);
    ASSERT_EQ(r->numparts, 500);
    // 1000 units shared by the 500 allowed particles make steps of 2. The first particle stands
    // one step past the start, and the last lands on the end.
    EXPECT_FLOAT_EQ(r->parts[0].origin.x, 2);
    EXPECT_FLOAT_EQ(r->parts[499].origin.x, 1000);
}

TEST_F(particlespawn, theextrawordandflagsfollowtheoperation)
{
    const vec3 at = makevec3(0, 0, 600);
    struct metercase
    {
        float fraction;
        int progress;
    };
    // Progress is a whole percentage held within 0 to 100 and cut, not rounded: 0.999 gives 99.
    // NaN must end as 0.
    const metercase meters[] = {{1.5f, 100}, {-0.2f, 0}, {0.999f, 99}, {std::nanf(""), 0}};
    for(const metercase &m : meters)
    {
        meterparticle(at, m.fraction, 21, 100, 0xFFFFFF, 0x102030, 1);
        const listparticle *p = newestlisted(21);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->meter.progress, m.progress) << m.fraction;
        EXPECT_EQ(p->meter.fillcolour[0], 0x10);
        EXPECT_EQ(p->meter.fillcolour[2], 0x30);
    }
    // A negative fade leaves the duration to the function, which gives 40 here; growth is the
    // final size less the starting one, 6 - 4 = 2.
    fireballparticle(at, 6, 10, -1, 0xFFFFFF, 4);
    const listparticle *fb = newestlisted(10);
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(fb->fade, 40);
    EXPECT_FLOAT_EQ(fb->growth, 2);
    EXPECT_FLOAT_EQ(fb->dir.z, 1);
    iconparticle(at, 2, 3, 18, 100, 0xFFFFFF, 1, 0);
    ASSERT_EQ(arraykind(18)->numparts, 1);
    // Icon column 2, row 3 on a sheet four wide is 2 + 3 * 4 = 14, kept in the low seven bits.
    EXPECT_EQ(arraykind(18)->parts[0].flags & 0x7F, 14);
    int owner = 0;
    tapeparticle(at, makevec3(10, 0, 600), 100, 8, 0xFFFFFF, 1, &owner);
    EXPECT_EQ(arraykind(8)->parts[0].owner, &owner);
    EXPECT_FLOAT_EQ(arraykind(8)->parts[0].dir.x, 10);
}

TEST_F(particlespawn, distantspawnsarerefusedexceptwhileseeding)
{
    // the camera at (0, 0, 600)
    textparticle(makevec3(128, 0, 600), "near", 20, 100, 0xFFFFFF, 1, 0);
    // The limit for text is inclusive: 128 units from the camera passes, 129 does not. Bursts are
    // checked the same way at 1024 and 1025 below.
    textparticle(makevec3(129, 0, 600), "far", 20, 100, 0xFFFFFF, 1, 0);
    EXPECT_EQ(particlerenderers[20]->count(), 1);
    runscripttext("particletext 0");
    // At distance 1 the range cannot be the reason for refusal, so this isolates the particletext
    // switch.
    textparticle(makevec3(1, 0, 600), "off", 20, 100, 0xFFFFFF, 1, 0);
    EXPECT_EQ(particlerenderers[20]->count(), 1);
    splashparticles(2, 1, 100, makevec3(1024, 0, 600), 0xFFFFFF, 1, 4, 0);
    splashparticles(2, 1, 100, makevec3(1025, 0, 600), 0xFFFFFF, 1, 4, 0);
    EXPECT_EQ(arraykind(2)->numparts, 1);

    particleemitter pe = {};
    // The box starts as a single point beyond the burst limit, so any growth comes from the two
    // calls below.
    pe.boundsmin[0] = pe.boundsmax[0] = 1025;
    pe.boundsmin[2] = pe.boundsmax[2] = 600;
    // Lower than any real fade, so the first spawn must raise it.
    pe.maxfade = -1;
    seedingemitter = &pe;
    frameparticlecount = 0;
    splashparticles(2, 3, 100, makevec3(1025, 0, 600), 0xFFFFFF, 2, 4, 0);
    trailparticles(2, 100, makevec3(1025, 0, 600), makevec3(1035, 0, 600), 0xFFFFFF, 1, 0);
    // pe is a local, so the global must let go of it before the test returns.
    seedingemitter = nullptr;
    // nothing made or counted; the box only grew
    EXPECT_EQ(arraykind(2)->numparts, 1);
    EXPECT_EQ(frameparticlecount, 0);
    // A particle of size 2 can reach 2 * sqrt(2), about 2.83, along an axis when its square is
    // turned; the 1e-3 allows for float rounding.
    EXPECT_LE(pe.boundsmin[0], 1025 - 2 * std::sqrt(2.0f) + 1e-3f);
    EXPECT_GE(pe.boundsmax[0], 1035);
    EXPECT_GE(pe.maxfade, 100);
}

TEST_F(particlespawn, badeffectsfromotherplayersmakenothingoraboundedresult)
{
    const float nan = std::nanf(""), inf = INFINITY;
    const vec3 at = makevec3(0, 0, 600), bad = makevec3(nan, 0, 600), huge = makevec3(inf, 0, 600);
    // Just below the first kind, just past the last (kinds run 0 to 23), and far outside.
    for(int kind : {-1, 24, 1000})
    {
        splashparticles(kind, 5, 100, at, 0, 1, 4, 0);
        trailparticles(kind, 100, at, at, 0, 1, 0);
        tapeparticle(at, at, 100, kind, 0, 1, nullptr);
        fireballparticle(at, 6, kind, 100, 0, 4);
        textparticle(at, "x", kind, 100, 0, 1, 0);
        iconparticle(at, 1, 1, kind, 100, 0, 1, 0);
        meterparticle(at, 0.5f, kind, 100, 0, 0, 1);
    }
    EXPECT_EQ(total(), 0);
    for(const vec3 &p : {bad, huge})
    {
        splashparticles(2, 5, 100, p, 0, 1, 4, 0);
        trailparticles(2, 100, at, p, 0, 1, 0);
        tapeparticle(p, at, 100, 8, 0, 1, nullptr);
        textparticle(p, "x", 20, 100, 0, 1, 0);
    }
    EXPECT_EQ(total(), 0);
    // radius and fade below 1 count as 1
    splashparticles(2, 20, 0, at, 0, 1, 0, 0);
    splashparticles(2, 20, -50, at, 0, 1, -3, 0);
    trailparticles(2, 0, at, makevec3(3, 0, 600), 0, 1, 0);
    arrayparticlerenderer *r = arraykind(2);
    // 20 + 20 from the bursts, plus 6 from the trail: 3 units at two particles per unit.
    ASSERT_EQ(r->numparts, 46);
    for(int i = 0; i < r->numparts; i++)
    {
        EXPECT_GE(r->parts[i].fade, 1);
        EXPECT_LE(r->parts[i].fade, 3);
    }
    // a huge trail stays within maxtrail
    trailparticles(2, 100, at, makevec3(1e30f, 0, 600), 0, 1, 0);
    EXPECT_EQ(r->numparts, 46 + 500);
}

} // namespace
