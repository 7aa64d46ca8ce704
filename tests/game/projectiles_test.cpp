// Missiles, bouncing objects and explosions: rocket flight and arrival, direct hits and splash damage, grenades, debris and gib counts, blood decals, remote projectiles and removal during explosions.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "base/wirecode.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/physics/bodycollide.h"
#include "engine/physics/raycast.h"
#include "game/clientnet.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/projectiles.h"
#include "game/rules/gametables.h"
#include "game/rules/protocol.h"
#include "game/weapons.h"
#include "tests/support/outqueue.h"
#include "tests/support/worldgen.h"

namespace
{

// The arguments of one registerhit call that the tests compare. distance is kept just as the game
// passes it: 0 for a direct hit, otherwise how far the body was from the explosion.
struct seenhit
{
    int damage;
    dynent *target;
    int gun;
    float distance;
};
// The normal is copied by value because spawndecal receives a pointer, which need not stay valid
// after the call.
struct seendecal
{
    int set;
    float radius;
    float normal[3];
};

// Both lists grow in call order and the tests rely on it: hits.back() is the last body hurt and
// decals.back() the latest mark. SetUp empties them, so nothing carries over from the test before.
std::vector<seenhit> hits;
std::vector<seendecal> decals;
// When set, the first hit drops that body's shots, as a departure in the
// middle of an explosion would.
gameplayer *dropOnHit = nullptr;

} // namespace

// Stands in for the game's hit handling. It lies outside the unnamed namespace so that calls from
// the projectile code link to it. No health changes here, so a body can be hit again in the same
// test.
void registerhit(int damage, dynent *target, gameplayer *, const vec3 &, int gun, float distance, int)
{
    hits.push_back({damage, target, gun, distance});
    if(dropOnHit)
    {
        gameplayer *d = dropOnHit;
        // Cleared before the drop, so the shots are dropped once even if further hits arrive
        // during or after the call.
        dropOnHit = nullptr;
        dropplayershots(d);
    }
}

void spawndecal(int set, const float *, const float *normal, float radius, const uint8_t *, int)
{
    decals.push_back({set, radius, {normal[0], normal[1], normal[2]}});
}

namespace
{

// The msg_blast messages in the outqueue, each as its ints after the code.
std::vector<std::vector<int>> queuedblasts()
{
    std::vector<std::vector<int>> out;
    bytebuffer b = makebufferview(clientnet.outqueue.buf, clientnet.outqueue.count);
    while(b.remaining() > 0 && !b.overread())
    {
        const int code = decint(b);
        // The length of another kind of message is not known here, so reading stops at the first
        // one. Blasts queued behind it would not be returned.
        if(code != msg_blast)
            break;
        std::vector<int> ints;
        for(int k = 0; k < 4; k++)
            ints.push_back(decint(b));
        // The fourth int is the number of hits and each hit takes seven more ints, so a blast with
        // two hits gives 4 + 14 = 18. Reading too few would leave the next decint in the middle of
        // this message.
        for(int k = 0; k < ints[3] * 7; k++)
            ints.push_back(decint(b));
        out.push_back(ints);
    }
    return out;
}

// A world of 1024 whose lower half is solid: its floor lies at z = 512.
struct projectiles : testing::Test
{
    // The world comes first, then its leaves are classified and the clip cache and body hash
    // emptied, so that no collision data from an earlier test's world is used.
    void SetUp() override
    {
        resetworld(10);
        classifyleaves(worldleaves());
        resetclipcache();
        clearbodyhash();
        gamemode = 0;
        setupgameclient();
        player->origin[0] = player->origin[1] = 100;
        // 388 above the floor, out of reach of blasts down there, so the shooter takes no splash
        // unless a test moves the player closer.
        player->origin[2] = 900;
        clientnet.connected = true;
        clearqueue();
        gamemillis = 5000;
        // Times in blast messages count from the map start, so a shot fired at once carries 5000 -
        // 1000 = 4000.
        mapstarttime = 1000;
        maxdebris = 25;
        maxbarreldebris = 10;
        blood = 1;
        hits.clear();
        decals.clear();
        dropOnHit = nullptr;
    }
    void TearDown() override
    {
        // Missiles and bouncing objects point to their owners, so they go before the players are
        // deleted. Slots that were never filled hold null, which delete accepts. Both player lists
        // are then emptied so that no deleted player stays reachable.
        clearmissiles();
        clearbounceobjects();
        for(gameplayer *p : clientslots)
            delete p;
        clientslots.count = 0;
        players.count = 0;
        clearqueue();
        clientnet.connected = false;
        gamemillis = 0;
        mapstarttime = 0;
        resetworld(10);
    }
    // The player belongs to clientslots and is deleted in TearDown, so tests must not delete it.
    static gameplayer *bodyat(int cn, float x, float y, float z)
    {
        gameplayer *d = ensureplayer(cn);
        d->origin[0] = x;
        d->origin[1] = y;
        d->origin[2] = z;
        d->lifestate = lifealive;
        return d;
    }
    static void frames(int n, int ms)
    {
        for(int i = 0; i < n; i++)
        {
            // The clock moves before the update, so a blast in this frame is stamped with the
            // frame's end. Bouncing objects are not stepped here; tests that need them moving do
            // it themselves.
            gamemillis += ms;
            updatemissiles(ms);
        }
    }
    // Gives the first hit on d, or null if there was none. The pointer goes into the hits vector,
    // so it is invalid after another hit is recorded or the list is cleared.
    static const seenhit *hiton(const dynent *d)
    {
        for(const seenhit &h : hits)
            if(h.target == d)
                return &h;
        return nullptr;
    }
};

} // namespace

TEST_F(projectiles, arocketreachesthefloorin312msandreportsitsshot)
{
    newmissile(makevec3(100, 100, 612), makevec3(100, 100, 512), 320, true, 0, player, GUN_ROCKET);
    // Taken before any frame runs, because the message names the shot by its firing time. Here
    // that is 4000, while the blast itself is stamped 4320, after 20 frames of 16 ms.
    const int shot = gamemillis - mapstarttime;
    // 19 frames of 16 ms (304 ms) leave 2.72 units; the next frame, which
    // starts below 4, ends it
    frames(19, 16);
    ASSERT_EQ(missiles.count, 1);
    EXPECT_TRUE(queuedblasts().empty());
    frames(1, 16);
    EXPECT_EQ(missiles.count, 0);
    std::vector<std::vector<int>> blasts = queuedblasts();
    ASSERT_EQ(blasts.size(), 1u);
    EXPECT_EQ(blasts[0][0], gamemillis - mapstarttime);
    EXPECT_EQ(blasts[0][1], GUN_ROCKET);
    EXPECT_EQ(blasts[0][2], shot);
    ASSERT_FALSE(decals.empty());
    EXPECT_EQ(decals.back().set, 0);
    EXPECT_FLOAT_EQ(decals.back().radius, 20);
    EXPECT_FLOAT_EQ(decals.back().normal[2], 1);
    // the shooter high above took nothing; debris flies
    EXPECT_TRUE(hits.empty());
    // The number of pieces is random but starts at 5, so just the lower bound can be checked.
    EXPECT_GE(bounceobjects.count, 5);
}

TEST_F(projectiles, arocketwhosewallisgoneaimsatthenextoneandfliesonward)
{
    // Nothing solid lies at z 650. In 200 ms at 320 units a second the rocket covers 64 units and
    // passes that point at about z 664, so it must have picked a new end near the top of the world
    // at 1024.
    newmissile(makevec3(100, 100, 600), makevec3(100, 100, 650), 320, true, 0, player, GUN_ROCKET);
    frames(20, 10);
    ASSERT_EQ(missiles.count, 1);
    EXPECT_GT(missiles[0].to.z, 1000);
    EXPECT_GT(missiles[0].o.z, 650);
    EXPECT_TRUE(queuedblasts().empty());
}

TEST_F(projectiles, adirecthitgetsthewholedamageandtheothersasplashbydistance)
{
    gameplayer *target = bodyat(1, 100, 100, 560);
    gameplayer *near = bodyat(2, 120, 100, 556 + 6.5f);
    gameplayer *far = bodyat(3, 150, 100, 556 + 6.5f);
    // the shooter 20 from the blast takes half of its share
    player->origin[0] = 100;
    player->origin[1] = 80;
    player->origin[2] = 556 + 6.5f;
    newmissile(makevec3(100, 100, 700), makevec3(100, 100, 512), 320, true, 0, player, GUN_ROCKET);
    // At 3.2 units a frame even the whole way to the floor takes about 59 frames. The limit of 100
    // ends the test if the rocket never explodes.
    for(int i = 0; i < 100 && missiles.count; i++)
        frames(1, 10);
    ASSERT_EQ(missiles.count, 0);
    const seenhit *direct = hiton(target);
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(direct->damage, 120);
    EXPECT_FLOAT_EQ(direct->distance, 0);
    int targethits = 0;
    for(const seenhit &h : hits)
        targethits += h.target == target;
    // The body struck directly is left out of the splash, and its hit is recorded after the splash
    // hits.
    EXPECT_EQ(targethits, 1);
    EXPECT_EQ(hits.back().target, target);
    ASSERT_NE(hiton(near), nullptr);
    ASSERT_NE(hiton(player), nullptr);
    // At 50 units the falloff formula would still give 120 * (1 - 50 / 60) = 20, so the splash
    // ends at a radius before the formula reaches zero.
    EXPECT_EQ(hiton(far), nullptr);
    // both 20 from the explosion point, wherever along z the rocket met the target
    const float dnear = hiton(near)->distance, dme = hiton(player)->distance;
    EXPECT_EQ(hiton(near)->damage, int(120 * (1 - dnear / 60)));
    // The shooter's damage is cut to an int first and halved afterwards. At a distance of 20 that
    // is 80 for the other body and 40 for the shooter.
    EXPECT_EQ(hiton(player)->damage, int(120 * (1 - dme / 60)) / 2);
    std::vector<std::vector<int>> blasts = queuedblasts();
    ASSERT_EQ(blasts.size(), 1u);

    hits.clear();
    player->quadtimeleft = 1000;
    newmissile(makevec3(100, 100, 700), makevec3(100, 100, 512), 320, true, 0, player, GUN_ROCKET);
    for(int i = 0; i < 100 && missiles.count; i++)
        frames(1, 10);
    ASSERT_NE(hiton(target), nullptr);
    // Quad damage multiplies by four: 4 * 120 = 480.
    EXPECT_EQ(hiton(target)->damage, 480);
}

TEST_F(projectiles, grenadesplashfallsfrom90towards30andstopsat45)
{
    // Distance is measured to a point 6.5 below a body's origin. Placing the blast at that height
    // makes the sideways offsets the exact distances.
    const float centre = 600 - 6.5f;
    gameplayer *at0 = bodyat(1, 300, 300, 600);
    gameplayer *at33 = bodyat(2, 333.75f, 300, 600);
    gameplayer *at44 = bodyat(3, 300, 344, 600);
    gameplayer *at45 = bodyat(4, 255, 300, 600);
    grenadeexplosion(true, player, makevec3(300, 300, centre), 90);
    ASSERT_NE(hiton(at0), nullptr);
    EXPECT_EQ(hiton(at0)->damage, 90);
    ASSERT_NE(hiton(at33), nullptr);
    // 90 * (1 - 33.75 / 67.5) = 45. At 45 units the same formula would give 30, but that body is
    // already outside the radius and gets no hit at all.
    EXPECT_EQ(hiton(at33)->damage, 45);
    ASSERT_NE(hiton(at44), nullptr);
    EXPECT_EQ(hiton(at44)->damage, int(90 * (1 - 44 / 67.5f)));
    EXPECT_EQ(hiton(at45), nullptr);
}

TEST_F(projectiles, agrenadeexplodesafteritslifetimeorontouch)
{
    bounceobject *g = addbounceobject(makevec3(300, 300, 520), makevec3(300, 300, 519), true, 0, player, BOUNCE_GRENADE, 1500, 0,
                                      nullptr);
    (void)g;
    for(int t = 0; t < 1500; t += 10)
    {
        gamemillis += 10;
        // The steps for this frame are planned before the objects move, with the same milliseconds
        // given to both calls.
        planphysicsstepsfor(10);
        stepbounceobjects(10);
    }
    // exactly 1500 ms used: below 0 only after the next frame
    int grenades = 0;
    // Counted by kind, because debris shares this list and would hide whether the grenade is gone.
    for(bounceobject *b : bounceobjects)
        grenades += b->bouncekind == BOUNCE_GRENADE;
    EXPECT_EQ(grenades, 1);
    gamemillis += 10;
    planphysicsstepsfor(10);
    stepbounceobjects(10);
    grenades = 0;
    for(bounceobject *b : bounceobjects)
        grenades += b->bouncekind == BOUNCE_GRENADE;
    EXPECT_EQ(grenades, 0);
    std::vector<std::vector<int>> blasts = queuedblasts();
    ASSERT_EQ(blasts.size(), 1u);
    EXPECT_EQ(blasts[0][1], GUN_GRENADE);
    EXPECT_FLOAT_EQ(decals.back().radius, 22);
}

TEST_F(projectiles, debrisandgibcountsfollowtheirsettings)
{
    struct countcase
    {
        int gun, maxdebrisvalue, maxbarrelvalue, low, high;
    } cases[] = {{GUN_ROCKET, 10, 10, 5, 9}, {GUN_BARREL, 25, 5, 5, 5}, {GUN_BARREL, 25, 6, 5, 5}};
    for(const countcase &c : cases)
    {
        maxdebris = c.maxdebrisvalue;
        maxbarreldebris = c.maxbarrelvalue;
        int low = 1000, high = 0;
        // Enough repeats for the random count to show both its lowest and its highest value.
        for(int i = 0; i < 200; i++)
        {
            clearbounceobjects();
            detonate(false, player, makevec3(300, 300, 600), nullptr, 0, c.gun);
            low = bounceobjects.count < low ? bounceobjects.count : low;
            high = bounceobjects.count > high ? bounceobjects.count : high;
        }
        EXPECT_EQ(low, c.low) << "gun " << c.gun;
        EXPECT_EQ(high, c.high) << "gun " << c.gun;
    }
    struct gibcase
    {
        // Gibs do not grow in step with damage: 100 gives 5, but twenty times as much gives 41.
        // Without blood or without damage there are none.
        int damage, bloodvalue, gibs;
    } gibs[] = {{100, 1, 5}, {2000, 1, 41}, {100, 0, 0}, {0, 1, 0}};
    for(const gibcase &g : gibs)
    {
        clearbounceobjects();
        blood = g.bloodvalue;
        gibspray(g.damage, makevec3(0, 0, 0), player);
        EXPECT_EQ(bounceobjects.count, g.gibs) << "damage " << g.damage;
    }
}

TEST_F(projectiles, agibmarkstheworldtwiceandlaterdebrisfades)
{
    bounceobject *gib = addbounceobject(makevec3(300, 300, 600), makevec3(300, 300, 599), true, 0, player, BOUNCE_GIB, 1000, 0, nullptr);
    const vec3 up = makevec3(0, 0, 1);
    // Four bounces leave two marks, the second with half the radius of the first.
    for(int i = 0; i < 4; i++)
        gibbounced(gib, up);
    ASSERT_EQ(decals.size(), 2u);
    EXPECT_EQ(decals[0].set, 1);
    EXPECT_FLOAT_EQ(decals[0].radius, 2.96f);
    EXPECT_FLOAT_EQ(decals[1].radius, 1.48f);
    bounceobject *debris = addbounceobject(makevec3(300, 300, 600), makevec3(300, 300, 599), true, 0, player, BOUNCE_DEBRIS, 1100, 0,
                                           nullptr);
    debris->lifetime = 100;
    // 100 ms left gives 0.4, which fits lifetime / 250 with a ceiling of 1, as the 900 ms case
    // shows.
    EXPECT_FLOAT_EQ(bounceopacity(debris), 0.4f);
    debris->lifetime = 900;
    EXPECT_FLOAT_EQ(bounceopacity(debris), 1);
}

TEST_F(projectiles, remoteprojectilesexplodewithoutdamageandunknownblastsareignored)
{
    gameplayer *shooter = bodyat(1, 100, 120, 700);
    gameplayer *victim = bodyat(2, 100, 100, 560);
    newmissile(makevec3(100, 100, 700), makevec3(100, 100, 512), 320, false, 777, shooter, GUN_ROCKET);
    addbounceobject(makevec3(300, 300, 600), makevec3(300, 300, 599), false, 778, shooter, BOUNCE_GRENADE, 1500, 0, nullptr);
    // 100 ms moves the rocket 32 units, to z 668, so it is still in flight above the victim when
    // the messages arrive.
    frames(10, 10);
    EXPECT_EQ(missiles.count, 1);
    // Id, gun and the local flag must all match. These four calls fail in turn on an unknown id,
    // the grenade gun with the rocket's id, a gun without a projectile, and the local flag.
    blastfeedback(GUN_ROCKET, shooter, false, 999);
    blastfeedback(GUN_GRENADE, shooter, false, 777);
    blastfeedback(GUN_PISTOL, shooter, false, 777);
    blastfeedback(GUN_ROCKET, shooter, true, 777);
    EXPECT_EQ(missiles.count, 1);
    blastfeedback(GUN_ROCKET, shooter, false, 777);
    EXPECT_EQ(missiles.count, 0);
    int grenades = 0;
    for(bounceobject *b : bounceobjects)
        grenades += b->bouncekind == BOUNCE_GRENADE;
    EXPECT_EQ(grenades, 1);
    blastfeedback(GUN_GRENADE, shooter, false, 778);
    grenades = 0;
    for(bounceobject *b : bounceobjects)
        grenades += b->bouncekind == BOUNCE_GRENADE;
    EXPECT_EQ(grenades, 0);
    // A projectile that is not local explodes without registering hits or queueing a blast of its
    // own.
    EXPECT_TRUE(hits.empty());
    EXPECT_TRUE(queuedblasts().empty());
    (void)victim;
}

TEST_F(projectiles, anexplosionthatdropstheownersshotsleavesthelistssound)
{
    gameplayer *shooter = bodyat(1, 100, 80, 560);
    bodyat(2, 100, 100, 560);
    for(int i = 0; i < 3; i++)
        newmissile(makevec3(100, 100, 700), makevec3(100, 100, 512), 320, true, 0, shooter, GUN_ROCKET);
    // This grenade is never stepped, so it can leave the list just through the drop.
    addbounceobject(makevec3(300, 300, 520), makevec3(300, 300, 519), true, 0, shooter, BOUNCE_GRENADE, 0, 0, nullptr);
    dropOnHit = shooter;
    // The first hit removes the shooter's remaining rockets while updatemissiles is still going
    // through the list, so that loop must cope with the list shrinking under it.
    for(int i = 0; i < 100 && missiles.count; i++)
        frames(1, 10);
    EXPECT_EQ(missiles.count, 0);
    for(bounceobject *b : bounceobjects)
        EXPECT_NE(b->owner, shooter);
    dropplayershots(player);
}
