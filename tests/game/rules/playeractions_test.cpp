// Queued player actions over real ENet peers: time-stamp order, the grace after death, shot checks, armour, blasts, knock-back, frags and team kills.
#include <gtest/gtest.h>

#include <cstdint>

#include "game/rules/gametables.h"
#include "game/rules/playeractions.h"
#include "game/rules/serverupdate.h"
#include "tests/support/gamewire.h"

namespace
{

// Three clients join before a test, and their server records start from the same state, so
// expected values follow from 100 health, no armour and ten rounds. a, b and c are the client
// ends, which hold received packets; ra, rb and rc are the matching server records. Most tests
// queue actions on ra and run them with flushactions.
struct actionfixture : gameserverfixture
{
    testclient *a = nullptr;
    testclient *b = nullptr;
    testclient *c = nullptr;
    clientrecord *ra = nullptr;
    clientrecord *rb = nullptr;
    clientrecord *rc = nullptr;

    void SetUp() override
    {
        gameserverfixture::SetUp();
        // A skip inside the base SetUp returns from that function alone, so without this check the
        // joins below would still run.
        if(IsSkipped())
            return;
        a = join("alice");
        b = join("bob");
        c = join("carol");
        // A fatal failure in SetUp keeps the test body from running, which is why the tests use
        // these pointers without checking them.
        ASSERT_TRUE(a && b && c);
        ra = recordof(a);
        rb = recordof(b);
        rc = recordof(c);
        for(clientrecord *r : {ra, rb, rc})
        {
            r->state.lifestate = CS_ALIVE;
            r->state.health = 100;
            r->state.armour = 0;
            r->state.ammo[GUN_SHOTGUN] = 10;
            r->state.ammo[GUN_ROCKET] = 10;
            // With both times at zero, no earlier shot holds back the first one a test queues.
            r->state.lastshottime = 0;
            r->state.gunwait = 0;
        }
        // Emptied here and again in TearDown, so that entry 0 in a test is the one that test made.
        teamkillcounts.count = 0;
        // The traffic of joining is delivered first and then thrown away. Packet counts in the
        // tests therefore cover just what the test itself caused.
        server.settle();
        for(testclient *t : {a, b, c})
            t->packets.clear();
    }

    void TearDown() override
    {
        teamkillcounts.count = 0;
        teamkillschanged = false;
        gameserverfixture::TearDown();
    }

    // Builds a shot on the heap for queue(). The length of the shot is set through one coordinate,
    // so distance is its whole length while the other coordinates are zero. The hit list has to
    // fit the action's own array, because the copy does not check it.
    shotaction *shot(int gun, int32_t millis, std::vector<hitrecord> hits, float distance = 10)
    {
        shotaction *s = new shotaction;
        s->gun = gun;
        s->millis = millis;
        s->id = millis;
        s->to[1] = distance;
        s->hitcount = int32_t(hits.size());
        for(size_t i = 0; i < hits.size(); i++)
            s->hits[i] = hits[i];
        return s;
    }

    hitrecord hit(const clientrecord *target, int rays = 1, float distance = 5)
    {
        hitrecord h = {};
        h.target = target->number;
        // The life sequence is read when the hit is built, so the hit names the life the target
        // has at that moment.
        h.lifesequence = target->state.lifesequence;
        h.rays = rays;
        h.distance = distance;
        h.direction[0] = 1;
        return h;
    }

    // Appends in arrival order and runs nothing; the action waits until flushactions is called
    // with a time that has reached its stamp.
    void queue(clientrecord *r, gameaction *action) { dynarrayadd(r->actions, action); }
};

} // namespace

TEST_F(actionfixture, timedactionsrunintimestamporderandoldonesaredropped)
{
    const int damage = weapontable[GUN_SHOTGUN].damage;
    queue(ra, shot(GUN_SHOTGUN, 10100, {hit(rb)}));
    queue(ra, shot(GUN_SHOTGUN, 10050, {hit(rb)})); // older than the one before it
    // The shot for 10050 is already due, but it stands behind the one for 10100. The queue is
    // worked from the front, so both stay.
    flushactions(ra, 10099);
    EXPECT_EQ(ra->actions.count, 2) << "the first waits for its time";
    EXPECT_EQ(rb->state.health, 100);
    flushactions(ra, 10100);
    EXPECT_EQ(ra->actions.count, 0);
    EXPECT_EQ(rb->state.health, 100 - damage);
    // Nine rounds, not eight: the older shot was discarded without being fired, rather than fired
    // and missed.
    EXPECT_EQ(ra->state.ammo[GUN_SHOTGUN], 9);
    EXPECT_EQ(ra->state.lastshottime, 10100);
    EXPECT_EQ(ra->state.gunwait, weapontable[GUN_SHOTGUN].shotdelay);
    // within the gun's wait, without ammunition, beyond range or with an unknown gun nothing happens
    const int health = rb->state.health;
    // The flush time is far past the stamp. What refuses this shot is its own stamp, 10101, which
    // is 1 ms after the last shot at 10100.
    queue(ra, shot(GUN_SHOTGUN, 10101, {hit(rb)}));
    flushactions(ra, 20000);
    ra->state.ammo[GUN_CHAINGUN] = 0;
    // The stamps from here on keep rising, so none of these shots is dropped for its age and each
    // is refused for its own reason.
    queue(ra, shot(GUN_CHAINGUN, 15000, {hit(rb)}));
    queue(ra, shot(GUN_SHOTGUN, 16000, {hit(rb)}, float(weapontable[GUN_SHOTGUN].range + 2)));
    // Neither 9 nor -1 is a known gun, so the number has to be checked before it is used as an
    // index into weapontable.
    queue(ra, shot(9, 17000, {hit(rb)}));
    queue(ra, shot(-1, 18000, {hit(rb)}));
    flushactions(ra, 20000);
    EXPECT_EQ(rb->state.health, health);
    // exactly range + 1 still hits
    queue(ra, shot(GUN_SHOTGUN, 19000, {hit(rb)}, float(weapontable[GUN_SHOTGUN].range + 1)));
    flushactions(ra, 20000);
    EXPECT_EQ(rb->state.health, health - damage);
}

TEST_F(actionfixture, shotsmadeupto300msafterdeathstillcount)
{
    // Death is at 10000, so a shot stamped 10300 still hits and one stamped 10301 does not.
    for(int late : {300, 301})
    {
        rb->state.health = 100;
        ra->state.lifestate = CS_DEAD;
        ra->state.deathtime = 10000;
        ra->lastactiontime = 0;
        // The first pass fires at 10300. Without this reset the shot at 10301 would be refused by
        // the gun's wait, and the test would pass without reaching the grace limit.
        ra->state.lastshottime = 0;
        mapmillis = 10000 + late;
        queue(ra, shot(GUN_SHOTGUN, mapmillis, {hit(rb)}));
        flushactions(ra, mapmillis);
        EXPECT_EQ(rb->state.health < 100, late == 300) << late;
    }
}

TEST_F(actionfixture, rayspastthegunscountarenotdealt)
{
    const weaponspec &w = weapontable[GUN_SHOTGUN];
    // the second hit fills the weapon's rays; the third goes past them
    queue(ra, shot(GUN_SHOTGUN, 10000, {hit(rb, w.rays - 1), hit(rc, 1), hit(rc, 1)}));
    flushactions(ra, 10000);
    // The first two hits use (rays - 1) + 1 rays, which is exactly the weapon's count. Had the
    // third been dealt, carol would have lost twice the damage.
    EXPECT_EQ(rb->state.health, 100 - (w.rays - 1) * w.damage);
    EXPECT_EQ(rc->state.health, 100 - w.damage);
    EXPECT_EQ(ra->state.shotdamage, w.damage * w.rays);
    // a shot's effect goes to everybody but the shooter
    ASSERT_TRUE(server.pumpuntil([&] { return !b->withcode(msg_shoteffect).empty(); }));
    // That alice received nothing can be judged only once packets still on their way have arrived.
    server.settle();
    EXPECT_TRUE(a->withcode(msg_shoteffect).empty());
    // the count goes past the int range and stays past the gun's rays (bob
    // is dead by now and not counted)
    const int32_t later = 10000 + w.shotdelay;
    // INT32_MAX rays exceed the limit at once. Adding 1 in 32 bits would wrap to a negative count
    // that looks like room for more, and the hits on alice and carol would then be dealt.
    queue(ra, shot(GUN_SHOTGUN, later, {hit(rc, INT32_MAX), hit(ra, 1), hit(rc, 1)}));
    flushactions(ra, later);
    // This shows that the shot was fired, so the unchanged health below comes from the ray count
    // and not from a refused shot.
    EXPECT_EQ(ra->state.lastshottime, later);
    EXPECT_EQ(ra->state.health, 100);
    EXPECT_EQ(rc->state.health, 100 - w.damage);
}

TEST_F(actionfixture, armourabsorbsitsshareandknockbackgoestotheowner)
{
    struct
    {
        // Armour type 0 takes a quarter, rounded down, and no more than is left. From 25 armour
        // and 100 health, 40 damage splits into 10 and 30, and 10 into 2 and 8. For 200 the share
        // would be 50, but 25 is all there is, so 175 goes to health and leaves -75.
        int damage, armour, health;
    } cases[] = {{40, 15, 70}, {10, 23, 92}, {200, 0, -75}};
    for(const auto &k : cases)
    {
        rb->state.health = 100;
        rb->state.armour = 25;
        rb->state.armourtype = 0;
        rb->state.lifestate = CS_ALIVE;
        const float dir[3] = {0, 3, 4};
        dealdamage(rb, ra, k.damage, GUN_ROCKET, dir);
        EXPECT_EQ(rb->state.armour, k.armour) << k.damage;
        EXPECT_EQ(rb->state.health, k.health) << k.damage;
    }
    EXPECT_EQ(rb->state.lifestate, CS_DEAD);
    EXPECT_EQ(rb->state.deadflushtime, mapmillis + 300);
    EXPECT_EQ(ra->state.frags, 1);
    // 40 + 10 + 200: the full damage is credited, including what armour absorbed and what went
    // beyond the target's last health.
    EXPECT_EQ(ra->state.damagedealt, 250);
    ASSERT_TRUE(server.pumpuntil([&] { return c->withcode(msg_death).size() == 1 && b->withcode(msg_knockback).size() == 3; }));
    server.settle();
    // the two knock-backs of the living target went to it alone, the last to everybody
    EXPECT_EQ(c->withcode(msg_knockback).size(), 1u);
    // The direction 0, 3, 4 has length 5. Scaled to length 1 it is 0, 0.6, 0.8, and it travels as
    // hundredths: 0, 60, 80.
    EXPECT_EQ(b->withcode(msg_knockback)[0].bytes, wire().i(msg_knockback).i(rb->number).i(GUN_ROCKET).i(40).i(0).i(60).i(80).bytes);
    EXPECT_EQ(c->withcode(msg_death)[0].bytes, wire().i(msg_death).i(rb->number).i(ra->number).i(1).i(0).bytes);
}

TEST_F(actionfixture, ablastonitsthrowerdoeshalfandneedsitsprojectile)
{
    const weaponspec &w = weapontable[GUN_ROCKET];
    explodeaction *blast = new explodeaction;
    blast->gun = GUN_ROCKET;
    blast->projectile = 77;
    blast->millis = 10000;
    blast->hitcount = 3;
    blast->hits[0] = hit(ra, 1, 0);
    blast->hits[1] = hit(rb, 1, float(w.blastradius) / 2);
    blast->hits[2] = hit(rb, 1, 0); // the same target again
    queue(ra, blast);
    flushactions(ra, 10000);
    EXPECT_EQ(ra->state.health, 100) << "no rocket with that id was fired";

    addprojectile(ra->state.rockets, 77);
    // A new action is needed because the first one was handed to the queue. Its stamp is 1 ms
    // later, so it is not dropped as old.
    blast = new explodeaction;
    *blast = explodeaction();
    blast->gun = GUN_ROCKET;
    blast->projectile = 77;
    blast->millis = 10001;
    blast->hitcount = 3;
    blast->hits[0] = hit(ra, 1, 0);
    // three quarters of the radius: half the damage
    blast->hits[1] = hit(rb, 1, float(w.blastradius) * 0.75f);
    // This hit at distance 0 would do full damage. Bob loses just the half from the hit before it,
    // so the first hit on a target counts and later ones are ignored.
    blast->hits[2] = hit(rb, 1, 0);
    queue(ra, blast);
    flushactions(ra, 10001);
    EXPECT_EQ(ra->state.health, 100 - w.damage / 2);
    const int expected = w.damage / 2;
    EXPECT_EQ(rb->state.health, 100 - expected);
    // The explosion uses up the projectile's id, so the same rocket cannot explode twice.
    EXPECT_EQ(ra->state.rockets.count, 0);
}

TEST_F(actionfixture, ateamkillcostsafragandcountsforthekillersaddress)
{
    servergamemode = 2; // team deathmatch
    for(clientrecord *r : {ra, rb, rc})
        copytext(r->teamname, "good");
    teamscoreentry entry = {"good", 5};
    dynarrayadd(teamscoretable, entry);
    const float none[3] = {0, 0, 0};
    dealdamage(rb, ra, 500, GUN_RIFLE, none);
    EXPECT_EQ(ra->state.frags, -1);
    EXPECT_EQ(ra->state.teamkills, 1);
    // Damage to a team mate is not credited, although the 500 did kill him.
    EXPECT_EQ(ra->state.damagedealt, 0);
    EXPECT_EQ(teamscoretable[0].frags, 4);
    ASSERT_EQ(teamkillcounts.count, 1);
    EXPECT_EQ(teamkillcounts[0].address, clientipaddr(ra->number));
    EXPECT_TRUE(teamkillschanged);

    // not for a privileged or local killer, a bot victim or in an untimed mode
    struct
    {
        const char *what;
        int mode;
        int privilege;
        bool botvictim;
        bool localkiller;
    } cases[] = {{"privileged", 2, PRIV_MASTER, false, false},   {"bot victim", 2, PRIV_NONE, true, false},
                 {"local killer", 2, PRIV_NONE, false, true},    {"edit mode", 1, PRIV_NONE, false, false},
                 {"demo playback", -1, PRIV_NONE, false, false}, {"local deathmatch", -2, PRIV_NONE, false, false},
                 {"single player", -3, PRIV_NONE, false, false}};
    // Each row changes one condition of the counted kill above. That kill left the count at 1, so
    // a row that was counted would show as 2 or more.
    for(const auto &k : cases)
    {
        servergamemode = k.mode;
        ra->privilege = k.privilege;
        ra->local = k.localkiller;
        clientrecord *victim = k.botvictim ? addbot(rb) : rc;
        copytext(victim->teamname, "good");
        // Carol is the victim in several rows and was killed by the row before, so she is brought
        // back to life first.
        victim->state.lifestate = CS_ALIVE;
        victim->state.health = 100;
        dealdamage(victim, ra, 500, GUN_RIFLE, none);
        // no untimed mode has teams, so the count itself must refuse there
        countteamkill(ra, victim, 1);
        EXPECT_EQ(teamkillcounts[0].count, 1) << k.what;
    }
    ra->privilege = PRIV_NONE;
    ra->local = false;

    // a suicide costs a frag too
    servergamemode = 2;
    // The kills in the loop moved the frags, so they start from zero here and the -1 comes from
    // the suicide alone.
    ra->state.frags = 0;
    suicide(ra);
    EXPECT_EQ(ra->state.frags, -1);
    EXPECT_EQ(ra->state.lifestate, CS_DEAD);
}

TEST_F(actionfixture, respawningkeepsonlymissilesinflight)
{
    queue(ra, shot(GUN_SHOTGUN, 20000, {}));
    explodeaction *blast = new explodeaction;
    blast->millis = 20000;
    queue(ra, blast);
    queue(ra, new suicideaction);
    ra->timesynced = true;
    cleartimedactions(ra);
    ASSERT_EQ(ra->actions.count, 1);
    // The same object is kept, not a copy: the shot before it and the suicide after it were taken
    // out around it.
    EXPECT_EQ(ra->actions[0], blast);
    EXPECT_FALSE(ra->timesynced);
    dropoldestaction(ra);
    EXPECT_EQ(ra->actions.count, 0);
}
