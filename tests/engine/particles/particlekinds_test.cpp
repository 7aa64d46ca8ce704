// The particle kinds: the kind table, slot budgets, the array renderer's overflow, compaction, fading and motion, floor stains, owners and texts.
#include <gtest/gtest.h>

#include "engine/frame/renderframe.h"

#include <cmath>
#include <cstring>
#include <string>

#include "engine/core/clock.h"
#include "engine/core/glcaps.h"
#include "engine/particles/decals.h"
#include "engine/particles/particlerenderer.h"
#include "engine/particles/particles.h"
#include "engine/physics/physics.h"
#include "engine/render/geometrycollection.h"
#include "engine/render/render.h"
#include "engine/render/vertexbuffer.h"
#include "engine/shader/shader.h"
#include "game/player.h"
#include "tests/support/scriptrun.h"
#include "tests/support/worldgen.h"

namespace
{

// Runs each test on a fresh world with emptied particle kinds and decals, and with game time under
// the test's own control. A test adds particles, moves gamemillis by hand and calls update(),
// which rebuilds the quads and drops dead particles; it then reads parts for the state and verts
// for what would be drawn. Particle i owns the four vertices from verts[4 * i]. Kinds are plain
// indices into particlerenderers, in the order of the table in the first test.
class particlekinds : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // the floor at 512, its faces classified for the decals
        glcaps.hasvbo = false;
        renderpath = 2;
        resetworld(10);
        rebuildgeometry(true);
        // Every particle added before a test moves the clock is born at 1000, so the tests write
        // an age as 1000 + age.
        gamemillis = 1000;
        // no distance limit without a camera
        camerabody = nullptr;
        bodiesdrawn = false;
        seedingemitter = nullptr;
        replayoffset = 0;
        // Some tests change these two limits and script variables outlive a test, so they are set
        // back here before the kinds are set up.
        runscripttext("maxparticles 4000; fewparticles 100");
        setupparticles();
        resetparticles();
        setupdecals();
    }
    // Runs after the test body's locals are gone. Particles left over may still point at an owner
    // that lived there, so they are dropped first, before the world's geometry is freed.
    void TearDown() override
    {
        resetparticles();
        flushsharedbuffer(-1);
        freeallvertexarrays(octreeroot);
        freegeometrycollection();
    }

    // The cast is unchecked: only kinds whose usesclientarrays() is true may be asked for, which
    // by the table are 0 to 8 and 12 to 19. The others are list renderers.
    arrayparticlerenderer *arraykind(int kind) { return static_cast<arrayparticlerenderer *>(particlerenderers[kind]); }
};

TEST_F(particlekinds, thetableholdseverykindasdescribed)
{
    struct kindrow
    {
        bool list;
        int type;
        const char *texture;
        int clamp;
        int flags;
        int stain;
        const char *debugname;
    };
    // The row number is the kind. In each row the low four bits of flags repeat type, as in 0x1808
    // for type 8, so the two columns must be changed together.
    const kindrow rows[NUMPARTICLEKINDS] = {
        {false, 0, "<grey>packages/particles/blood.png", 3, 0x1C300, 1, "part"},
        {false, 2, "packages/particles/base.png", 3, 0x402, 0, "trail"},
        {false, 0, "<grey>packages/particles/smoke.png", 3, 0x1C400, 0, "part"},
        {false, 0, "<grey>packages/particles/steam.png", 3, 0x1C000, 0, "part"},
        {false, 0, "<grey>packages/particles/flames.png", 3, 0x5200, 0, "part"},
        {false, 0, "packages/particles/ball1.png", 3, 0x41000, 0, "part"},
        {false, 0, "packages/particles/ball2.png", 3, 0x41000, 0, "part"},
        {false, 0, "packages/particles/ball3.png", 3, 0x41000, 0, "part"},
        {false, 1, "packages/particles/flare.jpg", 3, 0x1001, 0, "tape"},
        {true, 8, "packages/particles/lightning.jpg", 2, 0x1808, 0, "lightning"},
        {true, 7, "packages/particles/explosion.png", 0, 0x1007, 0, "fireball"},
        {true, 7, "packages/particles/plasma.png", 0, 0x1007, 0, "fireball"},
        {false, 0, "packages/particles/spark.png", 3, 0x1D000, 0, "part"},
        {false, 0, "packages/particles/base.png", 3, 0x1D000, 0, "part"},
        {false, 0, "<grey>packages/particles/snow.png", 3, 0x1C200, -1, "part"},
        {false, 0, "packages/particles/muzzleflash1.jpg", 3, 0x5D800, 0, "part"},
        {false, 0, "packages/particles/muzzleflash2.jpg", 3, 0x5D800, 0, "part"},
        {false, 0, "packages/particles/muzzleflash3.jpg", 3, 0x5D800, 0, "part"},
        {false, 0, "packages/hud/items.png", 3, 0xC0000, 0, "part"},
        {false, 0, "<colorify:1/1/1>packages/hud/items.png", 3, 0xC0000, 0, "part"},
        {true, 3, nullptr, 0, 0x403, 0, "text"},
        {true, 5, nullptr, 0, 0x405, 0, "meter"},
        {true, 6, nullptr, 0, 0x406, 0, "metervs"},
        {true, 9, "<grey>packages/particles/lensflares.png", 3, 0x9, 0, "flare"},
    };
    for(int k = 0; k < NUMPARTICLEKINDS; k++)
    {
        const particlerenderer *r = particlerenderers[k];
        const kindrow &row = rows[k];
        EXPECT_EQ(r->usesclientarrays(), !row.list) << k;
        EXPECT_EQ(r->type(), row.type) << k;
        EXPECT_EQ(r->kindflags, row.flags) << k;
        EXPECT_EQ(r->texclamp, row.clamp) << k;
        EXPECT_EQ(r->stain, row.stain) << k;
        // The name is looked up through the renderer's type, so this also ties particletypenames
        // to the type numbers.
        EXPECT_STREQ(particletypenames[r->type()], row.debugname) << k;
        if(row.texture)
            EXPECT_STREQ(r->texturename, row.texture) << k;
        else
            EXPECT_EQ(r->texturename, nullptr) << k;
    }
}

TEST_F(particlekinds, fewkindsgetthesmallerbudget)
{
    struct budget
    {
        const char *script;
        int few, many;
    };
    // The smaller budget is capped by the general one: with maxparticles 50 and fewparticles 100,
    // kinds 5 and 18 get 50 slots, not 100.
    const budget cases[] = {{"maxparticles 4000; fewparticles 100", 100, 4000}, {"maxparticles 50; fewparticles 100", 50, 50}};
    for(const budget &c : cases)
    {
        // No setupparticles() follows: changing the variables must resize kinds that are already
        // set up.
        runscripttext(c.script);
        EXPECT_EQ(arraykind(5)->maxparts, c.few) << c.script;
        EXPECT_EQ(arraykind(18)->maxparts, c.few) << c.script;
        EXPECT_EQ(arraykind(2)->maxparts, c.many) << c.script;
    }
}

TEST_F(particlekinds, afullarrayoverwritesoneslot)
{
    runscripttext("maxparticles 4000; fewparticles 10");
    arrayparticlerenderer *r = arraykind(5);
    ASSERT_EQ(r->maxparts, 10);
    // The x coordinate serves as a serial number, 0 to 10, so the eleventh particle can be
    // recognised wherever it lands.
    for(int i = 0; i < 11; i++)
        r->addparticle(makevec3(float(i), 0, 0), makevec3(0, 0, 1), 1000, 0xFFFFFF, 1, 0);
    EXPECT_EQ(r->numparts, 10);
    // one of the first ten now holds the eleventh
    int eleventh = 0;
    for(int i = 0; i < r->numparts; i++)
        eleventh += r->parts[i].origin.x == 10.0f;
    // Which slot is overwritten is left open. A count of 0 would mean that the newcomer was
    // dropped.
    EXPECT_EQ(eleventh, 1);
}

TEST_F(particlekinds, deadslotsarefilledfromtheend)
{
    arrayparticlerenderer *r = arraykind(2);
    const char names[4] = {'A', 'B', 'C', 'D'};
    for(char n : names)
        r->addparticle(makevec3(float(n), 0, 0), makevec3(0, 0, 1), 1000, 0xFFFFFF, 1, 0);
    // A negative fade marks a slot dead. The last slot is dead too, so filling slot 1 blindly from
    // the end would bring in the dead D; the result has to be A, C.
    r->parts[1].fade = -1;
    r->parts[3].fade = -1;
    r->update();
    ASSERT_EQ(r->numparts, 2);
    EXPECT_EQ(r->parts[0].origin.x, float('A'));
    EXPECT_EQ(r->parts[1].origin.x, float('C'));
}

TEST_F(particlekinds, partsstayopaqueforthreequartersandtapesfadefrombirth)
{
    arrayparticlerenderer *part = arraykind(2), *tape = arraykind(8);
    part->addparticle(makevec3(0, 0, 600), makevec3(0, 0, 1), 1000, 0xFFFFFF, 1, 0);
    tape->addparticle(makevec3(0, 0, 600), makevec3(10, 0, 600), 1000, 0xFFFFFF, 1, 0);
    struct step
    {
        int age, partalpha, tapealpha;
        bool dead;
    };
    // The tape's alpha is 255 less age * 256 / 1000 rounded down: at 400 that is 255 - 102 = 153.
    // A part has four times this, capped at 255, so 64 still gives 255 and 63 gives 252. Ages must
    // rise, since a particle marked dead stays dead.
    const step steps[] = {{0, 255, 255, false}, {400, 255, 153, false}, {749, 255, 64, false}, {750, 252, 63, false}, {992, 8, 2, false}, {993, 4, 1, true}};
    for(const step &s : steps)
    {
        gamemillis = 1000 + s.age;
        part->update();
        tape->update();
        ASSERT_EQ(part->numparts, 1) << s.age;
        EXPECT_EQ(part->verts[0].a, s.partalpha) << s.age;
        EXPECT_EQ(tape->verts[0].a, s.tapealpha) << s.age;
        EXPECT_EQ(part->parts[0].fade < 0, s.dead) << s.age;
    }
    // At 993 the part was marked dead yet still drawn; the next update at a later time removes its
    // slot.
    gamemillis++;
    part->update();
    EXPECT_EQ(part->numparts, 0);
}

TEST_F(particlekinds, aoneframequadstaysforitsframeandwhilepaused)
{
    arrayparticlerenderer *r = arraykind(12);
    r->addparticle(makevec3(0, 0, 600), makevec3(0, 0, 1), 3, 0xFFFFFF, 1, 0);
    r->update();
    ASSERT_EQ(r->numparts, 1);
    EXPECT_EQ(r->verts[0].a, 255);
    // further passes of the same frame draw the same quad
    r->update();
    EXPECT_EQ(r->numparts, 1);
    EXPECT_EQ(r->verts[3].a, 255);
    // paused: game time stands still, and so does the quad
    for(int i = 0; i < 3; i++)
        r->update();
    EXPECT_EQ(r->numparts, 1);
    // The quad is now 1 ms old with a fade of 3, and still it goes: so short a fade means one
    // frame, not a time.
    gamemillis++;
    r->update();
    EXPECT_EQ(r->numparts, 0);
}

TEST_F(particlekinds, gravityzeronevermovesandgravitystopsattheend)
{
    // ball glows are not turned, so corner 0 is position + (up - right) x size
    arrayparticlerenderer *r = arraykind(5);
    // The same velocity twice, with gravity 0 and then 100. Only the second may move.
    r->addparticle(makevec3(10, 20, 600), makevec3(5000, 0, 0), 1000, 0xFFFFFF, 1, 0);
    r->addparticle(makevec3(10, 20, 600), makevec3(5000, 0, 0), 1000, 0xFFFFFF, 1, 100);
    camright[0] = 1, camright[1] = camright[2] = 0;
    camup[2] = 1, camup[0] = camup[1] = 0;
    gamemillis = 1500;
    r->update();
    EXPECT_FLOAT_EQ(r->verts[0].x, 9);
    EXPECT_FLOAT_EQ(r->verts[0].z, 601);
    // A velocity of 5000 covers 500 units in 500 ms. The fall is 500 * 500 / 1000000 = 0.25, so
    // this corner lies at x 509, z 600.75.
    EXPECT_FLOAT_EQ(r->verts[4].x, 10 + 500 - 1);
    EXPECT_FLOAT_EQ(r->verts[4].z, 600 - 500.0f * 500.0f / 1000000.0f + 1);
    // past its fade it stays at its last position (and is dead)
    particlemotion m;
    r->parts[1].fade = 1000;
    gamemillis = 5000;
    // The age is 4000, but motion is counted only up to the fade of 1000, which gives 1000 units
    // and not 4000.
    moveparticle(*r, r->parts[1], m);
    EXPECT_FLOAT_EQ(m.origin.x, 10 + 1000);
    EXPECT_EQ(m.blend, 0);
}

TEST_F(particlekinds, bloodstainsthefloorandsnowvanishes)
{
    // the floor of the world lies at 512
    struct fall
    {
        int kind;
        int decals;
    };
    // Kind 0 has stain 1 in the table and kind 14 has -1: both disappear on landing, but only the
    // first leaves a decal.
    const fall falls[] = {{0, 1}, {14, 0}};
    for(const fall &f : falls)
    {
        resetdecals();
        // The previous round has moved the clock on, so it goes back before the next particle is
        // born.
        gamemillis = 1000;
        splashparticles(f.kind, 1, 1000, makevec3(300, 300, 520), 0x404040, 1.5f, 1, 1);
        arrayparticlerenderer *r = arraykind(f.kind);
        ASSERT_EQ(r->numparts, 1) << f.kind;
        // straight down, living long enough to land
        r->parts[0].dir = makevec3(0, 0, 0);
        r->parts[0].fade = 1000;
        // Small steps let the particle meet the floor on its way down; the loop ends as soon as it
        // is gone.
        for(int t = 1; t <= 1000 && r->numparts; t += 5)
        {
            gamemillis = 1000 + t;
            r->update();
        }
        EXPECT_EQ(r->numparts, 0) << f.kind;
        EXPECT_EQ(decalcount(1), f.decals) << f.kind;
        if(!f.decals)
            continue;
        // the blood decal is twice the particle's size: a square of
        // half-width 3, turned about the normal
        const decalset &blood = decalsets[1];
        ASSERT_GT(blood.endvert, 0);
        float spread = 0;
        for(int i = blood.startvert; i < blood.endvert; i++)
        {
            spread = std::max(spread, std::fabs(blood.verts[i].x - 300.0f));
            EXPECT_NEAR(blood.verts[i].z, 512, 0.01f);
        }
        // Measured along x alone, a square of half-width 3 reaches 3 when unturned and 3 *
        // sqrt(2), about 4.24, when turned by 45 degrees. Any turn lies between.
        EXPECT_GE(spread, 3.0f - 1e-3f);
        EXPECT_LE(spread, 3.0f * std::sqrt(2.0f) + 1e-3f);
    }
}

TEST_F(particlekinds, forgetownerdropsonlytrackedkinds)
{
    // game bodies without a known muzzle: their particles stay put
    gameplayer a, b;
    // 15 is a tracked array kind, 9 a tracked list kind and 2 an untracked one.
    for(int kind : {15, 9, 2})
    {
        particleinstance *p = particlerenderers[kind]->addparticle(makevec3(0, 0, 600), makevec3(0, 0, 1), 1000, 0xFFFFFF, 1, 0);
        p->owner = &a;
        p = particlerenderers[kind]->addparticle(makevec3(0, 0, 600), makevec3(0, 0, 1), 1000, 0xFFFFFF, 1, 0);
        p->owner = &b;
    }
    forgetparticleowner(&a);
    // An array kind gives up its slots only in update(), while the list's count is right at once.
    arraykind(15)->update();
    EXPECT_EQ(arraykind(15)->numparts, 1);
    EXPECT_EQ(particlerenderers[9]->count(), 1);
    // Null stands for every owner, so b's particles go as well.
    forgetparticleowner(nullptr);
    arraykind(15)->update();
    EXPECT_EQ(arraykind(15)->numparts, 0);
    EXPECT_EQ(particlerenderers[9]->count(), 0);
    arraykind(2)->update();
    // Both remain, a's included, although their owner was forgotten.
    EXPECT_EQ(arraykind(2)->numparts, 2);
}

TEST_F(particlekinds, anownedtextgoeswithitsparticleastaticoneneverdoes)
{
    // The particle keeps this very pointer, so the text has to outlive it.
    static const char fixed[] = "fixed";
    camerabody = nullptr;
    textparticle(makevec3(0, 0, 600), "copied", 20, 100, 0xFFFFFF, 1, 0);
    statictextparticle(makevec3(0, 0, 600), fixed, 20, 100, 0xFFFFFF, 1, 0);
    listparticlerenderer *r = static_cast<listparticlerenderer *>(particlerenderers[20]);
    ASSERT_EQ(r->count(), 2);
    // newest first
    EXPECT_EQ(r->list->text, fixed);
    // Bit 1 of flags says that the particle owns its text and must free it; it must stay clear for
    // a text that belongs to the caller.
    EXPECT_EQ(r->list->flags & 1, 0);
    EXPECT_STREQ(r->list->next->text, "copied");
    EXPECT_EQ(r->list->next->flags & 1, 1);
    // the list pass retires them when their fade is up; the leak check and
    // the static text both tell whether the right one was freed
    gamemillis += 200;
    mainpass = true;
    r->render();
    EXPECT_EQ(r->count(), 0);
    EXPECT_STREQ(fixed, "fixed");
}

} // namespace
