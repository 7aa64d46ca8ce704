// What shots, explosions, hits and pickups leave in the world: their particles, decals and dynamic lights, read back from the live lists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/random.h"
#include "engine/core/clock.h"
#include "engine/core/glcaps.h"
#include "engine/frame/renderframe.h"
#include "engine/gameseam.h"
#include "engine/lighting/lighting.h"
#include "engine/particles/decals.h"
#include "engine/particles/particlerenderer.h"
#include "engine/particles/particles.h"
#include "engine/physics/bodycollide.h"
#include "engine/physics/physics.h"
#include "engine/render/geometrycollection.h"
#include "engine/render/render.h"
#include "engine/render/shadowmap.h"
#include "engine/render/vertexarray.h"
#include "engine/render/vertexbuffer.h"
#include "engine/world/entities.h"
#include "game/damage.h"
#include "game/entitytypes.h"
#include "game/gameeffects.h"
#include "game/items.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/projectiles.h"
#include "game/rules/gametables.h"
#include "game/shoteffects.h"
#include "game/weapons.h"
#include "tests/support/scriptrun.h"
#include "tests/support/worldgen.h"
#include "tests/support/worldscene.h"

namespace
{

// A world of 1024 whose lower half is solid: the floor lies at z 512. The
// camera hangs above the middle, so every effect here is near it.
struct shotvisuals : testing::Test
{
    // This body lives inside the fixture object, and camerabody points at it for the length of one
    // test.
    dynent camera;
    gameplayer *other = nullptr;

    void SetUp() override
    {
        // the shotgun's spread is random: the same rays on every run
        mtseed(1);
        glcaps.hasvbo = false;
        renderpath = 2;
        resetworld(10);
        classifyleaves(worldleaves());
        rebuildgeometry(true);
        resetclipcache();
        clearbodyhash();
        // Light expiry times are checked against this clock, so it is set before any effect is
        // made. A light made now with a life of 200 ms expires at 1200.
        gamemillis = 1000;
        bodiesdrawn = false;
        shadowmapping = false;
        camera.origin[0] = camera.origin[1] = 512;
        // The floor at 512 is 88 below the camera, well inside the decal distance of 512 set in
        // the script line that follows.
        camera.origin[2] = 600;
        // The exact counts in the tests hold only while no limit is reached. The largest, 20
        // sparks for each of MAXSHOTRAYS rays, has to stay below the particle limit.
        runscripttext("maxparticles 4000; fewparticles 100; particletext 1; decals 1; maxdecaltris 1024; maxdecaldistance 512");
        setupparticles();
        resetparticles();
        setupdecals();
        cleardynlights();
        setupgameclient();
        camerabody = &camera;
        // One test turns blood off, so it is switched on again here for whichever test runs next.
        blood = 1;
        muzzleflash = muzzlelight = 1;
        // The own player stands 212 units from the other one on both axes, so the traces of their
        // shots do not meet.
        player->origin[0] = player->origin[1] = 300;
        player->origin[2] = 600;
        // Client number 1 is the number that playerleft is given later on.
        other = ensureplayer(1);
        other->lifestate = lifealive;
        other->origin[0] = other->origin[1] = 512;
        other->origin[2] = 600;
    }
    void TearDown() override
    {
        clearentitylist();
        clearmissiles();
        clearbounceobjects();
        removeallplayers(false);
        // The lists are emptied as well, so that ensureplayer in the next test does not start from
        // entries of this one.
        clientslots.count = 0;
        players.count = 0;
        resetparticles();
        resetdecals();
        cleardynlights();
        // The camera is destroyed together with the fixture, and the global pointer would dangle
        // if it stayed set.
        camerabody = nullptr;
        flushsharedbuffer(-1);
        freeallvertexarrays(octreeroot);
        freegeometrycollection();
        gamemillis = 0;
    }

    // The kind is an index into particlerenderers, the same numbering that following uses.
    static int particles(int kind) { return particlerenderers[kind]->count(); }
    // Live particles of an array kind that follow the body.
    static int following(int kind, const void *owner)
    {
        // The cast is unchecked. A kind whose renderer is not an arrayparticlerenderer would be
        // read as the wrong type, so callers may pass array kinds only.
        const arrayparticlerenderer *r = static_cast<const arrayparticlerenderer *>(particlerenderers[kind]);
        int n = 0;
        // A slot below numparts may still hold a particle with a negative fade, and such a slot is
        // not counted. The owner is compared by address only, so it may be a body that is already
        // gone.
        for(int i = 0; i < r->numparts; i++)
            n += r->parts[i].fade >= 0 && r->parts[i].owner == owner;
        return n;
    }
    // Passes a shot to firingeffects with the fixed shot id 77, which the tests look for again in
    // the missile and the grenade. The local flag chooses between the own shot and one reported by
    // another client.
    static void fire(int gun, gameplayer *d, vec3 from, vec3 to, bool local)
    {
        const float f[3] = {from.x, from.y, from.z}, t[3] = {to.x, to.y, to.z};
        firingeffects(gun, f, t, d, local, 77, d->lastshottime);
    }
};

TEST_F(shotvisuals, aremoteshotgunshotdrawsnewrayswithholesandtheownshotnoholes)
{
    // A muzzle position stands in for a gun that has been drawn. With it the shooter gets a flash
    // of kind 17, and the own player, who has none set, gets no flash further down.
    other->muzzle[0] = 512, other->muzzle[1] = 512, other->muzzle[2] = 598;
    other->activeweapon = other->lastshotweapon = GUN_SHOTGUN;
    vec3 before[MAXSHOTRAYS];
    // The rays are kept in a global array, so a copy is needed to tell whether a shot drew new
    // ones.
    memcpy(before, shotgunrays, sizeof(before));
    // The shot goes straight down from 600 to the floor at 512. The rays spread sideways, but each
    // has to end at a height of 512.
    fire(GUN_SHOTGUN, other, makevec3(512, 512, 600), makevec3(512, 512, 512), false);
    int moved = 0;
    for(int i = 0; i < MAXSHOTRAYS; i++)
    {
        moved += memcmp(&before[i], &shotgunrays[i], sizeof(vec3)) != 0;
        // every ray ends on the floor below
        EXPECT_NEAR(shotgunrays[i].z, 512, 0.5f);
    }
    EXPECT_EQ(moved, MAXSHOTRAYS);
    // Each ray leaves 20 sparks, one streak and one hole, while the flash and the light come once
    // for the whole shot.
    EXPECT_EQ(particles(12), 20 * MAXSHOTRAYS);
    EXPECT_EQ(particles(8), MAXSHOTRAYS);
    EXPECT_EQ(particles(17), 1);
    EXPECT_EQ(decalcount(2), MAXSHOTRAYS);
    ASSERT_EQ(dynlightcount(), 1);
    const dynamiclight *l = dynlightentry(0);
    EXPECT_EQ(l->owner, other);
    EXPECT_EQ(l->lightflags, dynlightflash);
    EXPECT_FLOAT_EQ(l->peakradius, 30);
    EXPECT_EQ(l->expiremillis, gamemillis + 200);
    EXPECT_FLOAT_EQ(l->peakcolour[1], 0.375f);

    // the own shot: the rays fireweapon resolved, their holes already placed
    memcpy(before, shotgunrays, sizeof(before));
    fire(GUN_SHOTGUN, player, makevec3(300, 300, 600), makevec3(300, 300, 512), true);
    // A local shot must leave shotgunrays alone, since drawing again would show other rays than
    // the ones that were resolved.
    EXPECT_EQ(memcmp(before, shotgunrays, sizeof(before)), 0);
    // Nothing was reset between the two shots, so the streaks of both add up while the number of
    // holes stays the same.
    EXPECT_EQ(particles(8), 2 * MAXSHOTRAYS);
    EXPECT_EQ(decalcount(2), MAXSHOTRAYS);
    // the player's gun was never drawn, so no flash for it
    EXPECT_EQ(particles(17), 1);
}

TEST_F(shotvisuals, eachgunleavesitsowntraces)
{
    // One row holds what a single shot is expected to leave. The flashkind is the particle kind of
    // the muzzle flash, with -1 for none, and smoke only says whether there is some.
    struct gunrow
    {
        int gun;
        bool local;
        int sparks, streaks, smoke, flashkind, holes, lights;
        float lightradius;
    };
    // The pistol is fired as an own shot and so expects no hole, while the chaingun and the rifle
    // are fired as remote shots and expect one each.
    const gunrow rows[] = {
        {GUN_CHAINGUN, false, 200, 1, 0, 15, 1, 1, 30},
        {GUN_PISTOL, true, 200, 1, 0, 15, 0, 1, 15},
        {GUN_RIFLE, false, 200, 0, 1, 17, 1, 1, 25},
        {GUN_ROCKET, false, 0, 0, 0, 16, 0, 0, 0},
        {GUN_FIST, true, 0, 0, 0, -1, 0, 0, 0},
    };
    other->muzzle[0] = 512, other->muzzle[1] = 512, other->muzzle[2] = 598;
    for(const gunrow &r : rows)
    {
        SCOPED_TRACE(r.gun);
        // All the live lists are emptied before each shot, so the counts belong to one gun.
        // Without clearmissiles the fist, which follows the rocket, would still find a missile.
        resetparticles();
        resetdecals();
        cleardynlights();
        clearmissiles();
        fire(r.gun, other, makevec3(512, 512, 600), makevec3(540, 512, 512), r.local);
        EXPECT_EQ(particles(12), r.sparks);
        EXPECT_EQ(particles(8), r.streaks);
        EXPECT_EQ(particles(2) > 0, r.smoke > 0);
        // All three flash kinds are read for every gun, so a flash of the wrong kind fails as well
        // as a missing one.
        for(int kind : {15, 16, 17})
            EXPECT_EQ(particles(kind), kind == r.flashkind ? 1 : 0) << kind;
        EXPECT_EQ(decalcount(2), r.holes);
        // This has to stop the test on a mismatch, because dynlightentry returns null past the end
        // and the radius is read through it next.
        ASSERT_EQ(dynlightcount(), r.lights);
        if(r.lights)
        {
            EXPECT_FLOAT_EQ(dynlightentry(0)->peakradius, r.lightradius);
        }
        EXPECT_EQ(missiles.count, r.gun == GUN_ROCKET ? 1 : 0);
    }
    // the rocket flies from the shot's start toward the aimed point, with
    // the shot id the server gave it
    fire(GUN_ROCKET, other, makevec3(512, 512, 600), makevec3(540, 512, 512), false);
    EXPECT_EQ(missiles.last().id, 77);
    EXPECT_FLOAT_EQ(missiles.last().speed, float(weapontable[GUN_ROCKET].missilespeed));
}

TEST_F(shotvisuals, agrenaderisesbyaneighthofthedistanceandalightatthegun)
{
    // The aimed point is 100 away at the same height. An eighth of that raises it by 12.5, and
    // 12.5 / 100 is the slope of 0.125 checked below.
    fire(GUN_GRENADE, other, makevec3(512, 512, 600), makevec3(612, 512, 600), false);
    ASSERT_EQ(bounceobjects.count, 1);
    const bounceobject *g = bounceobjects[0];
    EXPECT_EQ(g->bouncekind, BOUNCE_GRENADE);
    EXPECT_EQ(g->lifetime, 1500);
    EXPECT_EQ(g->id, 77);
    EXPECT_NEAR(g->velocity[2] / g->velocity[0], 0.125f, 1e-4f);
    // The shot runs along x, so y can be left out. A speed of 200 with that slope splits into
    // about 198.5 along x and 24.8 upwards.
    EXPECT_NEAR(sqrtf(g->velocity[0] * g->velocity[0] + g->velocity[2] * g->velocity[2]), 200, 0.01f);
    ASSERT_EQ(dynlightcount(), 1);
    EXPECT_FLOAT_EQ(dynlightentry(0)->peakradius, 20);
    // a flying grenade and rocket each light their spot for one frame
    fire(GUN_ROCKET, other, makevec3(512, 512, 600), makevec3(612, 512, 600), false);
    // The light made by firing the grenade has to go first, or it would be counted with those that
    // missilelights adds.
    cleardynlights();
    missilelights();
    ASSERT_EQ(dynlightcount(), 2);
    EXPECT_EQ(dynlightentry(0)->expiremillis, gamemillis);
    // Both lights expire at the same moment. Checking the sum of their radii keeps the test
    // independent of which of them is listed first.
    EXPECT_FLOAT_EQ(dynlightentry(0)->peakradius + dynlightentry(1)->peakradius, 28);
}

TEST_F(shotvisuals, explosionsmakesparksfireandalight)
{
    // The blast is set off directly at 520, just above the floor, without a missile having flown.
    detonate(false, other, makevec3(512, 512, 520), nullptr, 0, GUN_ROCKET);
    EXPECT_EQ(particles(12), 200);
    EXPECT_EQ(particles(10), 1);
    ASSERT_EQ(dynlightcount(), 1);
    const dynamiclight *l = dynlightentry(0);
    EXPECT_FLOAT_EQ(l->peakradius, 1.15f * weapontable[GUN_ROCKET].blastradius);
    EXPECT_FLOAT_EQ(l->startradius, float(weapontable[GUN_ROCKET].blastradius / 2));
    EXPECT_FLOAT_EQ(l->startcolour[0], 1);
    EXPECT_EQ(l->expiremillis, gamemillis + 800);
    // The light has no owner, so a shooter who leaves does not take the explosion's light along.
    EXPECT_EQ(l->owner, nullptr);

    resetparticles();
    cleardynlights();
    grenadeexplosion(false, other, makevec3(512, 512, 520), 0);
    EXPECT_EQ(particles(12), 200);
    // The grenade's fire is of kind 11 and the rocket's of kind 10. The zero for kind 10 shows
    // that the two are not mixed up.
    EXPECT_EQ(particles(11), 1);
    EXPECT_EQ(particles(10), 0);
    ASSERT_EQ(dynlightcount(), 1);
    EXPECT_FLOAT_EQ(dynlightentry(0)->peakradius, 51.75f);
    EXPECT_FLOAT_EQ(dynlightentry(0)->startradius, 8);
}

TEST_F(shotvisuals, hitsbleedbythedamageandshowthenumber)
{
    // A damage of 95 gives nine blood particles, a tenth without the remainder. The true at the
    // end asks for the number, which is the one particle of kind 20.
    hitfeedback(95, other, true);
    EXPECT_EQ(particles(0), 9);
    EXPECT_EQ(particles(20), 1);
    resetparticles();
    // The second call changes two things at once: blood is off and no number is asked for, so
    // neither kind may appear.
    blood = 0;
    hitfeedback(95, other, false);
    EXPECT_EQ(particles(0), 0);
    EXPECT_EQ(particles(20), 0);
}

TEST_F(shotvisuals, amissleavesabulletholeexceptforthefist)
{
    player->lifestate = lifealive;
    // The decals are not cleared between the two rounds, so the total of 1 is the pistol's hole
    // and none for the fist. The hole of an own shot is made on this path, which is why firing
    // with local set adds none.
    for(int gun : {GUN_PISTOL, GUN_FIST})
    {
        player->activeweapon = gun;
        vec3 to = makevec3(300, 300, 512);
        applyraydamage(makevec3(300, 300, 600), to, player);
    }
    EXPECT_EQ(decalcount(2), 1);
}

TEST_F(shotvisuals, aleavingplayertakesitsshotslightsandtrackedparticleswithit)
{
    other->muzzle[0] = 512, other->muzzle[1] = 512, other->muzzle[2] = 598;
    fire(GUN_CHAINGUN, other, makevec3(512, 512, 600), makevec3(540, 512, 512), false);
    fire(GUN_ROCKET, other, makevec3(512, 512, 600), makevec3(540, 512, 512), false);
    fire(GUN_GRENADE, other, makevec3(512, 512, 600), makevec3(540, 512, 600), false);
    fire(GUN_PISTOL, player, makevec3(300, 300, 600), makevec3(300, 300, 512), true);
    // The chaingun, the grenade and the own pistol give one light each, and the rocket gives none
    // when fired, which makes three.
    ASSERT_EQ(dynlightcount(), 3);
    ASSERT_EQ(following(15, other), 1);
    playerleft(1, false);
    EXPECT_EQ(missiles.count, 0);
    EXPECT_EQ(bounceobjects.count, 0);
    // After playerleft the pointer serves only as an address to compare with. It must not be
    // dereferenced any more.
    EXPECT_EQ(following(15, other), 0);
    // the own player's muzzle light stays
    ASSERT_EQ(dynlightcount(), 1);
    EXPECT_EQ(dynlightentry(0)->owner, player);
    // the particle renderer and the frame no longer meet the freed body
    updatemissiles(10);
    stepbounceobjects(10);
}

TEST_F(shotvisuals, lightsstayinexpiryorderandexpiredonesleave)
{
    const float p[3] = {512, 512, 600}, c[3] = {1, 1, 1};
    // The first number after the colour is the life in ms. With the clock at 1000 these lights
    // expire at 1300, 1100 and 1300, so the second call goes to the front and the two equal ones
    // keep the order they were made in.
    newdynlight(p, 10, c, 300, 0, 0, 0, nullptr, nullptr);
    newdynlight(p, 11, c, 100, 0, 0, 0, nullptr, other);
    newdynlight(p, 12, c, 300, 0, 0, 0, nullptr, nullptr);
    // A light with a radius of zero is not added, hence three lights after four calls.
    newdynlight(p, 0, c, 300, 0, 0, 0, nullptr, nullptr);
    ASSERT_EQ(dynlightcount(), 3);
    EXPECT_FLOAT_EQ(dynlightentry(0)->peakradius, 11);
    EXPECT_FLOAT_EQ(dynlightentry(1)->peakradius, 10);
    EXPECT_FLOAT_EQ(dynlightentry(2)->peakradius, 12);
    EXPECT_EQ(dynlightentry(3), nullptr);
    // Given null, the call drops the lights that have an owner, here the one of radius 11. The two
    // without an owner stay.
    dropownedlights(nullptr);
    EXPECT_EQ(dynlightcount(), 2);
    // ageing drops the lights whose time has come, and only those
    gamemillis += 299;
    agedynlights();
    EXPECT_EQ(dynlightcount(), 2);
    // This one is made at 1299 and expires at 1309, so it outlives the two that go at exactly
    // 1300.
    newdynlight(p, 13, c, 10, 0, 0, 0, nullptr, nullptr);
    gamemillis += 1;
    agedynlights();
    ASSERT_EQ(dynlightcount(), 1);
    EXPECT_FLOAT_EQ(dynlightentry(0)->peakradius, 13);
}

TEST_F(shotvisuals, anotherplayerspickupraisesitsicon)
{
    liveentity *e = allocentity();
    e->o[0] = e->o[1] = 512;
    e->o[2] = 520;
    e->type = ENT_SHELLS;
    dynarrayadd(gameentities(), e);
    // The effects find the item by its place in the entity list, so the index is taken after the
    // entity has been added.
    const int index = gameentities().count - 1;
    itempickupeffects(index, other);
    EXPECT_EQ(particles(19), 1);
    // with a bad index nothing at all
    itempickupeffects(index + 5, other);
    itempickupeffects(-1, other);
    EXPECT_EQ(particles(19), 1);
}

} // namespace

namespace
{

TEST_F(shotvisuals, shotsfromfaroutsidetheworldleavenothingbroken)
{
    // About 524288 units, which is 512 times the width of this world.
    const float far = 8388607.0f / 16;
    // The range starts at -1, which names no weapon, so the effects also have to cope with a
    // number that has no gun.
    for(int gun = -1; gun <= 12; gun++)
    {
        // The first shot both starts and ends outside the world. The second starts inside and
        // leaves it, so rays and missiles have to cross the border.
        fire(gun, other, makevec3(far, -far, far), makevec3(-far, far, -far), false);
        fire(gun, other, makevec3(512, 512, 600), makevec3(far, far, far), false);
    }
    // 50 steps of 30 ms make 1500 ms, the whole lifetime of a grenade, so the flight is followed
    // up to its end. The clock moves by the same amount as each update.
    for(int i = 0; i < 50; i++)
    {
        gamemillis += 30;
        updatemissiles(30);
        stepbounceobjects(30);
    }
    missilelights();
    // A direction or distance that overflowed on the way would show up here as a position that is
    // infinite or not a number.
    for(int i = 0; i < dynlightcount(); i++)
        EXPECT_TRUE(std::isfinite(dynlightentry(i)->position[0]));
}

} // namespace
