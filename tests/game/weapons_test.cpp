// Weapon selection by the script commands, the shot message with its hit records, spread draws and the bot's pistol wait.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "base/random.h"
#include "base/wirecode.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "game/clientnet.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/rules/gametables.h"
#include "game/rules/protocol.h"
#include "game/weapons.h"
#include "tests/support/mapbytes.h"
#include "tests/support/outqueue.h"
#include "tests/support/scriptrun.h"

namespace
{

// Above the solid lower half of an empty world of 4096 units.
const float Z = 2348;

// Every int of the outqueue in order, codes included.
std::vector<int> queuedints()
{
    std::vector<int> out;
    // Reads through a view of the queued bytes, so the tests can look at the outqueue without
    // sending it.
    bytebuffer b = makebufferview(clientnet.outqueue.buf, clientnet.outqueue.count);
    while(b.remaining() > 0)
    {
        int v = decint(b);
        // Whether a value was complete is known only after decoding it, so the check comes before
        // the value is kept.
        if(b.overread())
            break;
        out.push_back(v);
    }
    return out;
}

void place(gameplayer *d, float x, float y, float z, float radius)
{
    d->origin[0] = x;
    d->origin[1] = y;
    d->origin[2] = z;
    d->radius = radius;
    // The body is also made alive, so a player fresh from ensureplayer can serve as a target right
    // away.
    d->lifestate = lifealive;
}

// The player starts with a pistol, ten rounds and the fist in a world without other bodies. Each
// test adds the ammunition and targets it needs and then reads the result from the player and the
// outqueue.
struct weapons : testing::Test
{
    void SetUp() override
    {
        // 2 to the power of 12 is the 4096 units that Z is meant for. The floor is at 2048, and Z
        // lies 300 above it.
        resetmap(12);
        setupgameclient();
        gamemode = 0;
        gamemillis = 5000;
        // Shots are stamped with the time since the map started, here 5000 - 1000 = 4000.
        mapstarttime = 1000;
        clientnet.connected = true;
        player->clientnum = 0;
        player->lifestate = lifealive;
        // With everything else at zero, only the fist and the pistol can be selected unless a test
        // adds more.
        for(int &a : player->ammo)
            a = 0;
        player->ammo[GUN_FIST] = 1;
        player->ammo[GUN_PISTOL] = 10;
        player->activeweapon = GUN_PISTOL;
        player->quadtimeleft = 0;
        player->lastshottime = 0;
        player->weapondelay = 0;
        player->totalshots = player->totaldamage = 0;
        place(player, 100, 100, Z, 4.1f);
        for(float &v : player->velocity)
            v = 0;
        clearqueue();
    }
    void TearDown() override
    {
        // The bot test sets a record that is not a real one, so the pointers are cleared before
        // the players are removed.
        for(gameplayer *p : players)
            p->botrecord = nullptr;
        removeallplayers(false);
        clientslots.count = 0;
        gamemode = 0;
        gamemillis = 0;
        mapstarttime = 0;
        clearqueue();
        clientnet.connected = false;
    }
    // The weapons announced to the server, in the order they were sent.
    std::vector<int> selections() const
    {
        std::vector<int> out;
        for(const queuedmessage &m : queuedwithcode(msg_weaponselect))
            out.push_back(m.ints.at(0));
        return out;
    }
};

TEST_F(weapons, ParseWeaponReadsNamesAndNumbers)
{
    // Names are matched in either case, and numbers may be hexadecimal or octal, so 010 is 8. A
    // number is not checked against the weapon table, so 99 comes back as it is. Empty text,
    // unknown names and numbers too large for an int give -1.
    struct
    {
        const char *text;
        int gun;
    } cases[] = {{"", -1}, {"-1", -1}, {"0x7fffffff", 0x7fffffff}, {"99", 99}, {"rl", 3}, {"Pi", 6},
                 {"0x3", 3}, {"010", 8}, {"99999999999", -1}, {"XX", -1}};
    for(const auto &c : cases)
        EXPECT_EQ(parseweapon(c.text), c.gun) << c.text;
}

TEST_F(weapons, WeaponNamingTheCurrentAutoSwitches)
{
    // holding the rocket launcher, naming only it switches to the best other
    player->ammo[GUN_ROCKET] = 5;
    player->ammo[GUN_CHAINGUN] = 10;
    player->activeweapon = GUN_ROCKET;
    runscripttext("weapon RL");
    EXPECT_EQ(player->activeweapon, GUN_CHAINGUN);
    EXPECT_EQ(selections(), std::vector<int>{GUN_CHAINGUN});
}

TEST_F(weapons, SevenUnusableKeepSixAutoSwitch)
{
    player->ammo[GUN_ROCKET] = 5;
    player->ammo[GUN_CHAINGUN] = 10;
    player->activeweapon = GUN_CHAINGUN;
    // None of the seven entries can be selected: CG is already held, SG, RI and GL have no
    // ammunition, and the rest name no weapon. A list this long does not fall back on the
    // automatic choice, while the one with six entries below does.
    runscripttext("weapon CG SG 99 -1 xx RI GL");
    EXPECT_EQ(player->activeweapon, GUN_CHAINGUN);
    EXPECT_TRUE(selections().empty());
    runscripttext("weapon CG SG 99 -1 xx RI");
    EXPECT_EQ(player->activeweapon, GUN_ROCKET);
    EXPECT_EQ(selections(), std::vector<int>{GUN_ROCKET});
}

TEST_F(weapons, NextAndCycle)
{
    // The second argument forces the step, so weapon 7 is selected although it has no ammunition.
    runscripttext("nextweapon 1 1");
    EXPECT_EQ(player->activeweapon, 7);
    // Set directly and not by command, so no selection message is queued for it.
    player->activeweapon = GUN_PISTOL;
    player->ammo[GUN_PISTOL] = 0;
    // Without force the search skips weapons that have no ammunition. It passes 7 and wraps round
    // to the fist.
    runscripttext("nextweapon 1 0");
    EXPECT_EQ(player->activeweapon, GUN_FIST);
    EXPECT_EQ(selections(), (std::vector<int>{7, GUN_FIST}));

    // the current weapon as the only usable entry sends nothing
    clearqueue();
    player->ammo[GUN_PISTOL] = 3;
    player->activeweapon = GUN_PISTOL;
    runscripttext("cycleweapon PI SG RL");
    EXPECT_EQ(player->activeweapon, GUN_PISTOL);
    EXPECT_TRUE(selections().empty());
    // a dead player selects nothing
    player->lifestate = lifedead;
    runscripttext("nextweapon 1 1");
    EXPECT_EQ(player->activeweapon, GUN_PISTOL);
}

TEST_F(weapons, AutoSwitchOrder)
{
    // The fist is the only usable weapon and is already held, so nothing changes and no message
    // goes out.
    player->activeweapon = GUN_FIST;
    player->ammo[GUN_PISTOL] = 0;
    autoswitchweapon(player);
    EXPECT_EQ(player->activeweapon, GUN_FIST);
    EXPECT_TRUE(selections().empty());

    player->activeweapon = GUN_CHAINGUN;
    // All three have ammunition. The rocket launcher is chosen before the shotgun, and the
    // chaingun in hand does not keep its place.
    player->ammo[GUN_CHAINGUN] = player->ammo[GUN_ROCKET] = player->ammo[GUN_SHOTGUN] = 4;
    autoswitchweapon(player);
    EXPECT_EQ(player->activeweapon, GUN_ROCKET);
    EXPECT_EQ(selections(), std::vector<int>{GUN_ROCKET});
}

TEST_F(weapons, ShotgunBlastReportsHitsPerPlayer)
{
    gameplayer *a = ensureplayer(1);
    gameplayer *b = ensureplayer(2);
    // a narrow body on the axis and a wide one behind it take every ray
    place(a, 100, 130, Z, 3);
    place(b, 100, 160, Z, 30);
    a->headroom = b->headroom = 20;
    a->lifenumber = 4;
    b->lifenumber = 9;
    player->ammo[GUN_SHOTGUN] = 5;
    player->activeweapon = GUN_SHOTGUN;
    player->attacking = true;
    // The first round is fired without quad damage and the second with it.
    for(int quad = 0; quad < 2; quad++)
    {
        SCOPED_TRACE(quad);
        clearqueue();
        // The same seed gives both rounds the same spread, so they differ only by the quad.
        mtseed(7);
        player->quadtimeleft = quad ? 1000 : 0;
        // The first shot has started a wait, which would block the second round if it were not
        // cleared.
        player->lastshottime = 0;
        player->weapondelay = 0;
        fireweapon(player, makevec3(100, 200, Z));
        std::vector<int> v = queuedints();
        ASSERT_GE(v.size(), 11u);
        EXPECT_EQ(v[0], msg_shoot);
        EXPECT_EQ(v[1], 4000);
        EXPECT_EQ(v[2], GUN_SHOTGUN);
        // Start and end of the shot are sent in sixteenths of a unit, so 100 becomes 1600 and 200
        // becomes 3200.
        EXPECT_EQ(std::vector<int>(v.begin() + 3, v.begin() + 9), (std::vector<int>{1600, 1600, int(Z * 16), 1600, 3200, int(Z * 16)}));
        ASSERT_EQ(v[9], 2);
        // Ten ints come before the hits, the last of them being the number of records. Each record
        // has seven: client number, life number, distance, rays and three for the direction.
        ASSERT_EQ(v.size(), 10u + 14u);
        const int *ha = &v[10], *hb = &v[17];
        EXPECT_EQ(ha[0], 1);
        EXPECT_EQ(ha[1], 4);
        EXPECT_EQ(hb[0], 2);
        EXPECT_EQ(hb[1], 9);
        EXPECT_GT(ha[3], 0);
        EXPECT_GT(hb[3], 0);
        // Each of the 20 rays counts once, for the body it meets first. Those that miss the narrow
        // one go on to the wide one.
        EXPECT_EQ(ha[3] + hb[3], 20);
        // the whole shot's distance and direction
        for(const int *h : {ha, hb})
        {
            EXPECT_EQ(h[2], 100 * 16);
            EXPECT_EQ(h[4], 0);
            EXPECT_EQ(h[5], 100);
            EXPECT_EQ(h[6], 0);
        }
        // the server decides the damage: no one is hurt here
        EXPECT_EQ(a->health, 100);
        // 10 per ray, 40 under quad, for all 20 rays
        EXPECT_EQ(player->totaldamage, 200 * (quad ? 4 : 1));
        EXPECT_EQ(player->totalshots, 200 * (quad ? 4 : 1));
        // Both totals keep adding up over shots, so they are cleared for the next round.
        player->totalshots = player->totaldamage = 0;
    }
}

TEST_F(weapons, LocalModeHitsDamageAtOnce)
{
    // In this mode no server decides the damage, and the target loses health within the call
    // itself.
    gamemode = -2;
    gameplayer *a = ensureplayer(1);
    place(a, 100, 110, Z, 4);
    a->health = 100;
    player->attacking = true;
    fireweapon(player, makevec3(100, 110, Z));
    EXPECT_EQ(a->health, 100 - weapontable[GUN_PISTOL].damage);
    EXPECT_EQ(player->ammo[GUN_PISTOL], 9);
    // the wait blocks the next shot
    gamemillis += 100;
    fireweapon(player, makevec3(100, 110, Z));
    EXPECT_EQ(player->ammo[GUN_PISTOL], 9);
}

TEST_F(weapons, ChaingunStopsAtItsRange)
{
    player->ammo[GUN_CHAINGUN] = 5;
    player->activeweapon = GUN_CHAINGUN;
    player->attacking = true;
    // The aimed point is 2900 units away, far beyond the range of 1024.
    fireweapon(player, makevec3(100, 3000, Z));
    std::vector<int> v = queuedints();
    ASSERT_GE(v.size(), 10u);
    ASSERT_EQ(v[0], msg_shoot);
    // Ints 6 to 8 are the end of the shot in sixteenths. That rounding is part of the reason for
    // the tolerance of one unit.
    const float dx = v[6] / 16.0f - 100, dy = v[7] / 16.0f - 100, dz = v[8] / 16.0f - Z;
    // the end is moved by the spread and cast again, no further than the range
    EXPECT_NEAR(sqrtf(dx * dx + dy * dy + dz * dz), 1024, 1.0f);
    // At the full range the spread stays below 50 units sideways and below half of that in height.
    EXPECT_LT(fabsf(dx), 1024 * 50 / 1024.0f);
    EXPECT_LT(fabsf(dz), 1024 * 25 / 1024.0f);
    EXPECT_EQ(v[9], 0);
    // the kick pushes the shooter back
    EXPECT_LT(player->velocity[1], 0);
}

TEST_F(weapons, SelfHitByExplosionPushesAtOnceAndReportsNoDirection)
{
    const vec3 up = makevec3(0, 0, 1);
    // The hits are kept in a global list, so leftovers from an earlier shot have to go before
    // counting.
    pendinghits.count = 0;
    registerhit(100, player, player, up, GUN_ROCKET, 5, 1);
    ASSERT_EQ(pendinghits.count, 1);
    // The push has already been applied here, so the direction is sent as zero and the player is
    // not pushed a second time.
    EXPECT_EQ(pendinghits[0].dir[0], 0);
    EXPECT_EQ(pendinghits[0].dir[2], 0);
    // The distance of 5 is stored in sixteenths, which makes 80.
    EXPECT_EQ(pendinghits[0].distance, 80);
    const float pushed = player->velocity[2];
    // A self hit is pushed 2.5 times as hard as the knockback, damage and weight alone would give.
    EXPECT_FLOAT_EQ(pushed, 2.5f * weapontable[GUN_ROCKET].hitknockback * 100 / player->weight);
    // another player is pushed by the server, not here
    gameplayer *a = ensureplayer(1);
    place(a, 100, 110, Z, 4);
    registerhit(100, a, player, up, GUN_ROCKET, 5, 1);
    EXPECT_EQ(a->velocity[2], 0);
    ASSERT_EQ(pendinghits.count, 2);
    EXPECT_EQ(pendinghits[1].dir[2], 100);
}

TEST_F(weapons, DryClickWaitsAndSwitches)
{
    player->ammo[GUN_PISTOL] = 0;
    player->attacking = true;
    fireweapon(player, makevec3(100, 200, Z));
    // An empty weapon still starts a wait, so holding the trigger does not click on every call.
    // The switch to the fist follows in the same call.
    EXPECT_EQ(player->weapondelay, 600);
    EXPECT_EQ(player->lastshotweapon, -1);
    EXPECT_EQ(player->activeweapon, GUN_FIST);
    EXPECT_TRUE(queuedwithcode(msg_shoot).empty());
}

TEST_F(weapons, SpreadDrawsFollowTheReferenceGenerator)
{
    const uint32_t seed = 12345;
    mtseed(seed);
    // The standard generator started with the same seed has to give the same sequence of numbers
    // as the game's own.
    std::mt19937 ref(seed);
    const vec3 from = makevec3(100, 100, Z), to = makevec3(100, 612, Z);
    vec3 out;
    spreadray(from, to, 100, 1024, out);
    float a, b, c;
    do
    {
        // The order of the draws matters: height first, then y, then x. Each takes 24 bits and
        // maps them to the range from -0.5 to 0.5.
        c = float((ref() & 0xFFFFFF) / 16777215.0 - 0.5);
        b = float((ref() & 0xFFFFFF) / 16777215.0 - 0.5);
        a = float((ref() & 0xFFFFFF) / 16777215.0 - 0.5);
    } while(a * a + b * b + c * c > 0.25f);
    // no world: the ray runs the whole range towards the spread point
    const float k = 512.0f / 1024 * 100;
    vec3 p = makevec3(a * k, 512 + b * k, c * k * 0.5f);
    float len = sqrtf(p.x * p.x + p.y * p.y + p.z * p.z);
    EXPECT_NEAR(out.x, 100 + p.x / len * 1024, 0.05f);
    EXPECT_NEAR(out.y, 100 + p.y / len * 1024, 0.05f);
    EXPECT_NEAR(out.z, Z + p.z / len * 1024, 0.05f);
    // An equal next number shows that spreadray used as many draws as the reference, with those
    // for rejected points included.
    EXPECT_EQ(mtnext(), ref());
}

TEST_F(weapons, TacticsLoadoutFollowsTheReferenceGenerator)
{
    gamemode = 7;
    for(uint32_t seed : {1u, 5489u, 0xdeadbeefu})
    {
        mtseed(seed);
        std::mt19937 ref(seed);
        // Both weapons are drawn from 1 to 5. The second is drawn again until it differs from the
        // first, so the number of draws depends on the seed.
        const int first = int((ref() & 0xFFFFFF) % 5) + 1;
        int second = int((ref() & 0xFFFFFF) % 5) + 1;
        while(second == first)
            second = int((ref() & 0xFFFFFF) % 5) + 1;
        loadout(player);
        // The first weapon drawn is the one in hand, and the second only has to come with
        // ammunition.
        EXPECT_EQ(player->activeweapon, first) << seed;
        EXPECT_GT(player->ammo[second], 0) << seed;
        EXPECT_EQ(mtnext(), ref()) << seed;
    }
}

TEST_F(weapons, BotPistolWaitBySkill)
{
    gameplayer *bot = ensureplayer(3);
    // any non-null record marks a bot this client runs
    static int fake;
    bot->botrecord = reinterpret_cast<botinfo *>(&fake);
    place(bot, 50, 50, Z, 4);
    // Two skills with 400 shots each use 800 rounds, so the pistol does not run dry and start the
    // wait of an empty weapon instead.
    bot->ammo[GUN_PISTOL] = 1000;
    bot->activeweapon = GUN_PISTOL;
    bot->attacking = true;
    struct
    {
        int skill, low, high;
    } cases[] = {{100, 505, 555}, {1, 1000, 1545}};
    for(const auto &c : cases)
    {
        bot->skill = c.skill;
        // The start values lie outside the possible waits, so the first shot replaces both.
        int lo = 1 << 30, hi = -1;
        for(int i = 0; i < 400; i++)
        {
            // Clearing the last wait lets every call fire, although the clock stands still.
            bot->lastshottime = 0;
            bot->weapondelay = 0;
            fireweapon(bot, makevec3(50, 150, Z));
            lo = std::min(lo, bot->weapondelay);
            hi = std::max(hi, bot->weapondelay);
        }
        // The limits are outer bounds and need not be reached. The last check only asks that the
        // waits vary from shot to shot.
        EXPECT_GE(lo, c.low) << c.skill;
        EXPECT_LE(hi, c.high) << c.skill;
        EXPECT_GT(hi, lo);
    }
    bot->botrecord = nullptr;
}

} // namespace
