// Particle emitters: emission timing, culling and replay, seeding, the effect types and their attributes, edit-mode markers and hostile attributes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/random.h"
#include "engine/core/clock.h"
#include "engine/edit/edit.h"
#include "engine/frame/renderframe.h"
#include "engine/gameseam.h"
#include "engine/particles/particlerenderer.h"
#include "engine/particles/particles.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/render/visibility.h"
#include "engine/world/entities.h"
#include "tests/support/consolecapture.h"
#include "tests/support/mapbytes.h"
#include "tests/support/progresscapture.h"
#include "tests/support/scriptrun.h"

namespace
{

// A world of 1024 with its floor at z = 512, the camera above its middle
// and a frustum that sees everything until a test narrows it.
class emitters : public ::testing::Test
{
protected:
    dynent camera;

    void SetUp() override
    {
        resetmap(10);
        mtseed(5);
        camera.origin[0] = camera.origin[1] = 512;
        camera.origin[2] = 600;
        camerabody = &camera;
        bodiesdrawn = false;
        editmodeon = false;
        seeall();
        runscripttext("emitmillis 17; seedparticles 3000; maxparticledistance 1024; cullparticles 1; replayparticles 1; showparticles 1; "
                      "particletext 1; maxparticletextdistance 128; dbgpseed 0; dbgpcull 0; flarecutoff 1000");
        setupparticles();
        resetparticles();
        gamemillis = 1000;
        lastemissiontime = 0;
    }
    void TearDown() override
    {
        editmodeon = false;
        releaseprogress();
        resetparticles();
        resetmap(10);
        camerabody = nullptr;
    }
    static void seeall()
    {
        frustum = viewfrustum();
        for(frustumplane &p : frustum.planes)
            p.d = 1e6f;
        frustum.fogdist = 1e7f;
    }
    // Only x above `x` is in view.
    static void seeabove(float x)
    {
        frustum.planes[0].n[0] = 1;
        frustum.planes[0].d = -x;
    }
    liveentity *put(float x, float y, float z, int type, int a1 = 0, int a2 = 0, int a3 = 0, int a4 = 0, int a5 = 0)
    {
        const float o[3] = {x, y, z};
        int at = -1;
        liveentity *e = createentity(true, o, type, a1, a2, a3, a4, a5, at);
        e->attr1 = int16_t(a1);
        e->attr2 = int16_t(a2);
        e->attr3 = int16_t(a3);
        e->attr4 = int16_t(a4);
        e->attr5 = int16_t(a5);
        return e;
    }
    static int count(int kind) { return particlerenderers[kind]->count(); }
    static arrayparticlerenderer *arraykind(int kind) { return static_cast<arrayparticlerenderer *>(particlerenderers[kind]); }
    static listparticlerenderer *listkind(int kind) { return static_cast<listparticlerenderer *>(particlerenderers[kind]); }
    // Runs the tick over frames from..to (inclusive) in steps.
    static void ticks(int from, int to, int step)
    {
        for(int t = from; t <= to; t += step)
        {
            gamemillis = t;
            tickparticles();
        }
    }
};

TEST_F(emitters, emissionframesfallonmultiplesofemitmillis)
{
    lastemissiontime = 0;
    const struct
    {
        int millis;
        bool emits;
        int last;
    } frames[] = {{0, false, 0}, {10, false, 0}, {20, true, 17}, {40, true, 34}, {50, false, 34},
                  // exactly emitmillis after the last emission emits
                  {51, true, 51}, {67, false, 51}, {68, true, 68}};
    for(const auto &f : frames)
    {
        gamemillis = f.millis;
        tickparticles();
        EXPECT_EQ(emissionframe, f.emits) << f.millis;
        EXPECT_EQ(lastemissiontime, f.last) << f.millis;
    }
}

TEST_F(emitters, twelvebitcoloursfillthelownibble)
{
    EXPECT_EQ(colourfromattr(0xFFF), 0xFFFFFF);
    EXPECT_EQ(colourfromattr(0), 0x0F0F0F);
    EXPECT_EQ(colourfromattr(0x903), 0x9F0F3F);
    // a negative int16 is its unsigned value
    EXPECT_EQ(colourfromattr(-1), 0xFFFFFF);
}

// Sun flares (type 34) are made on every run of the emitter whatever the
// gate, so the flare count of a frame counts its emissions.
TEST_F(emitters, culledemittersreplaywhatthemissedandnothingelse)
{
    const struct
    {
        const char *what;
        int maxfade;
        bool seeded;
        bool outofrange; // moved out of range instead of culled
        int flares;      // on the frame it is seen again
    } cases[] = {
        {"culled 2 s, maxfade 1000", 1000, true, false, 60},
        {"out of range", 1000, true, true, 1},
        {"maxfade 5", 5, true, false, 1},
        {"never seeded: never culled", -1, false, false, 1},
    };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        resetmap(10);
        seeall();
        put(100, 512, 600, ENT_PARTICLES, 34, 255, 255, 255);
        invalidateemitters();
        if(c.seeded)
            seedallemitters();
        gamemillis = 983;
        tickparticles();
        ASSERT_EQ(particleemitters.length(), 1);
        particleemitter &pe = particleemitters[0];
        pe.maxfade = c.maxfade;
        gamemillis = 1000;
        tickparticles();
        EXPECT_EQ(flarekind.numflares, 1);
        if(c.outofrange)
            camera.origin[0] = 100 + 2000;
        else
            seeabove(300);
        ticks(1017, 3000, 17);
        // out of view there is no flare; only a seeded emitter counts as culled
        EXPECT_EQ(flarekind.numflares, 0);
        EXPECT_EQ(pe.lastculled, c.maxfade >= 0 && !c.outofrange ? 2989 : 0);
        seeall();
        camera.origin[0] = 512;
        gamemillis = 3017;
        tickparticles();
        EXPECT_EQ(flarekind.numflares, c.flares);
    }
}

TEST_F(emitters, seedingshowsitsprogressandmeasurestheemitters)
{
    captureprogress();
    runscripttext("dbgpseed 1");
    put(512, 512, 600, ENT_PARTICLES, 0);
    seedallemitters();
    ASSERT_FALSE(progresscalls().empty());
    EXPECT_EQ(progresscalls()[0].caption, "seeding particles");
    EXPECT_EQ(progresscalls()[0].fraction, 0);
    ASSERT_EQ(particleemitters.length(), 1);
    const particleemitter &pe = particleemitters[0];
    EXPECT_GT(pe.maxfade, 600);
    EXPECT_GT(pe.radius, 1.5f);
    EXPECT_EQ(pe.lastemission, -3000);
    char want[64];
    snprintf(want, sizeof(want), "radius: %f, maxfade: %d", pe.radius, pe.maxfade);
    EXPECT_TRUE(consolehas(want));
    // seeding makes no particle at all
    EXPECT_EQ(count(4) + count(2), 0);
    // with no seeding time the emitter stays a point that is never culled
    runscripttext("seedparticles 0");
    seedallemitters();
    EXPECT_EQ(particleemitters[0].maxfade, -1);
    EXPECT_EQ(particleemitters[0].radius, 0);
}

TEST_F(emitters, effecttypesmaketheirparticleswheretheattributessay)
{
    emissionframe = true;
    // fire with no attributes: radius 1.5, height 0.5, smoke 2 above
    liveentity *fire = put(512, 512, 600, ENT_PARTICLES, 0);
    for(int i = 0; i < 20; i++)
        emitentityparticles(fire);
    arrayparticlerenderer *flames = arraykind(4), *smoke = arraykind(2);
    ASSERT_EQ(flames->numparts, 60);
    ASSERT_EQ(smoke->numparts, 20);
    for(int i = 0; i < flames->numparts; i++)
    {
        EXPECT_LE(fabsf(flames->parts[i].origin.x - 512), 1.5f);
        EXPECT_FLOAT_EQ(flames->parts[i].origin.z, 600);
        EXPECT_EQ(flames->parts[i].colour[0], 0x90);
    }
    for(int i = 0; i < smoke->numparts; i++)
        EXPECT_FLOAT_EQ(smoke->parts[i].origin.z, 602);
    resetparticles();

    // streaks: 10 units along the axis of the direction, with its sign
    const struct
    {
        int dir;
        float dx, dy, dz;
    } streaks[] = {{1, 10, 0, 0}, {4, -10, 0, 0}, {0, 0, 0, 10}, {2, 0, 10, 0}, {5, 0, -10, 0}, {7, -10, 0, 0}};
    for(const auto &s : streaks)
    {
        resetparticles();
        liveentity *e = put(500, 500, 600, ENT_PARTICLES, 4, s.dir, 9, 0xFFF);
        emitentityparticles(e);
        arrayparticlerenderer *tapes = arraykind(8);
        ASSERT_EQ(tapes->numparts, 1) << s.dir;
        const particleinstance &p = tapes->parts[0];
        EXPECT_FLOAT_EQ(p.dir.x - p.origin.x, s.dx) << s.dir;
        EXPECT_FLOAT_EQ(p.dir.y - p.origin.y, s.dy) << s.dir;
        EXPECT_FLOAT_EQ(p.dir.z - p.origin.z, s.dz) << s.dir;
        EXPECT_EQ(p.fade, 1);
    }
    resetparticles();

    // snow over a plane (shape 12) with the default fade 200
    liveentity *snow = put(512, 512, 700, ENT_PARTICLES, 13, 256 + 12, 19, 0xFFF, 0);
    for(int i = 0; i < 10; i++)
        emitentityparticles(snow);
    arrayparticlerenderer *flakes = arraykind(14);
    ASSERT_EQ(flakes->numparts, 50);
    for(int i = 0; i < flakes->numparts; i++)
    {
        const particleinstance &p = flakes->parts[i];
        EXPECT_FLOAT_EQ(p.origin.z, 700 - 20);
        EXPECT_LE(fabsf(p.origin.x - 512), 20.0f);
        EXPECT_GE(p.fade, 1);
        EXPECT_LE(p.fade, 600);
        EXPECT_GT(p.dir.z, 0);
    }
    resetparticles();

    // meters: progress limited to 0..100, the fill colour from attr4
    liveentity *meter = put(512, 512, 600, ENT_PARTICLES, 6, 150, 0xF00, 0x00F);
    emitentityparticles(meter);
    ASSERT_EQ(count(22), 1);
    const listparticle *m = listkind(22)->list;
    EXPECT_EQ(m->meter.progress, 100);
    EXPECT_EQ(m->colour[0], 0xFF);
    EXPECT_EQ(m->meter.fillcolour[2], 0xFF);
    EXPECT_EQ(m->meter.fillcolour[0], 0x0F);

    // a fireball grows by attr2 + 1
    liveentity *ball = put(512, 512, 600, ENT_PARTICLES, 3, 9, 0xFFF);
    emitentityparticles(ball);
    ASSERT_EQ(count(10), 1);
    EXPECT_FLOAT_EQ(listkind(10)->list->growth, 10);
    EXPECT_FLOAT_EQ(listkind(10)->list->size, 4);
}

TEST_F(emitters, lensflaresignoretheemissiongate)
{
    emissionframe = false;
    for(int type = 32; type <= 35; type++)
    {
        flarekind.numflares = 0;
        liveentity *e = put(512, 700, 600, ENT_PARTICLES, type, 300, 128, 64);
        camdir[0] = 0;
        camdir[1] = 1;
        camdir[2] = 0;
        emitentityparticles(e);
        ASSERT_EQ(flarekind.numflares, 1) << type;
        const flare &f = flarekind.flares[0];
        // the colour bytes are the low bytes of the attributes
        EXPECT_EQ(f.colour[0], 300 & 255) << type;
        EXPECT_EQ(f.sparkle, type & 1) << type;
    }
}

TEST_F(emitters, unknowntypesnamethemselvesoutsideeditmodeonly)
{
    liveentity *e = put(512, 512, 600, ENT_PARTICLES, 14);
    emitentityparticles(e);
    ASSERT_EQ(count(20), 1);
    EXPECT_STREQ(listkind(20)->list->text, "particles 14?");
    EXPECT_EQ(listkind(20)->list->colour[2], 0xFF);
    resetparticles();
    editmodeon = true;
    emitentityparticles(e);
    EXPECT_EQ(count(20), 0);
    editmodeon = false;
    // beyond the text distance: nothing either
    liveentity *far = put(512, 512, 900, ENT_PARTICLES, 8);
    emitentityparticles(far);
    EXPECT_EQ(count(20), 0);
}

TEST_F(emitters, editmodewithoutshowparticlesrunsnoemitterbutkeepsthemarkers)
{
    put(512, 512, 600, ENT_PARTICLES, 11, 100, 100, 0xF00);
    put(520, 512, 600, ENT_LIGHT, 64, 255, 255, 255);
    editmodeon = true;
    runscripttext("showparticles 0");
    gamemillis = 1020;
    tickparticles();
    EXPECT_TRUE(emissionframe);
    // no flames, but both entities labelled and marked
    EXPECT_EQ(count(4), 0);
    EXPECT_EQ(count(20), 2);
    EXPECT_EQ(count(13), 4);
    resetparticles();
    runscripttext("showparticles 1");
    gamemillis = 1040;
    tickparticles();
    EXPECT_EQ(count(4), 3);
}

// Attributes come from map files and other editors: any int16 at all.
TEST_F(emitters, hostileattributesstaywithinboundedwork)
{
    const int values[] = {-32768, -300, -1, 0, 1, 5, 6, 255, 256, 256 + 31, 256 + 32 + 64 + 30, 9999, 10000, 32767};
    emissionframe = true;
    for(int type = -3; type <= 40; type++)
        for(int a : values)
            for(int b : values)
            {
                liveentity *e = put(512, 512, 600, ENT_PARTICLES, type, a, b, a ^ b, b);
                frameparticlecount = 0;
                emitentityparticles(e);
                EXPECT_LE(frameparticlecount, 5) << type << " " << a << " " << b;
                e->type = ENT_EMPTY;
                resetparticles();
            }
    // seeding extreme entities ends and yields finite bounds
    resetmap(10);
    put(512, 512, 600, ENT_PARTICLES, 13, 256 + 21, 32767, 0, 32767);
    put(512, 512, 600, ENT_PARTICLES, 0, -32768, 32767);
    runscripttext("seedparticles 200");
    seedallemitters();
    for(int i = 0; i < particleemitters.length(); i++)
    {
        EXPECT_TRUE(std::isfinite(particleemitters[i].radius));
        EXPECT_GE(particleemitters[i].radius, 0);
    }
}

} // namespace
