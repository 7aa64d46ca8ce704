// Single-player monsters headless: noticing and waking, delays, melee range, loyalty, corpses, kill counts, the invasion and the time score.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "base/random.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/physics/bodycollide.h"
#include "engine/physics/raycast.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/world/entities.h"
#include "game/bots/monsters.h"
#include "game/clientnet.h"
#include "game/entitytypes.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/rules/gametables.h"
#include "game/rules/protocol.h"
#include "game/weapons.h"
#include "tests/support/consolecapture.h"
#include "tests/support/outqueue.h"
#include "tests/support/placedentity.h"
#include "tests/support/scriptrun.h"
#include "tests/support/worldgen.h"

namespace
{

// Stands for any script path that restarts the game (a map load) from a hook.
void resetmonsterscmd()
{
    setupmonsters();
}
SCRIPTCOMMANDN(testresetmonsters, resetmonsterscmd, "");

// A world of 1024 whose lower half is solid: its floor lies at z = 512.
struct monsters_ : testing::Test
{
    void SetUp() override
    {
        resetworld(10);
        classifyleaves(worldleaves());
        resetclipcache();
        clearbodyhash();
        setupgameclient();
        player->origin[0] = player->origin[1] = 50;
        player->origin[2] = 600;
        player->lifestate = lifealive;
        gamemode = -3; // classic single player
        gamemillis = 5000;
        skill = 3;
        killsendsp = 1;
        // the queue takes messages only while connected
        clientnet.connected = true;
        clientnet.outqueue.count = 0;
        mtseed(1);
    }
    void TearDown() override
    {
        gamemode = 0;
        setupmonsters();
        clearentitylist();
        players.count = 0;
        gamemillis = 0;
        clientnet.outqueue.count = 0;
        clientnet.connected = false;
        resetworld(10);
    }
    static liveentity *add(int type, float x, float y, float z, int a1 = 0, int a2 = 0, int a3 = 0, int a4 = 0)
    {
        return gameentities()[placegameentity(type, x, y, z, a1, a2, a3, a4)];
    }
    // One monster of the kind, moved to the point afterwards (the spawn
    // search may shift it).
    static spmonster *one(int kind, float x, float y, float z, int tag = 0)
    {
        add(ENT_MONSTER, x, y, z, 0, kind, tag);
        setupmonsters();
        EXPECT_GT(monsters.count, 0);
        spmonster *m = monsters[monsters.count - 1];
        place(m, x, y, z);
        return m;
    }
    static void place(dynent *d, float x, float y, float z)
    {
        d->origin[0] = d->stepposition[0] = x;
        d->origin[1] = d->stepposition[1] = y;
        d->origin[2] = d->stepposition[2] = z;
    }
    static int endgames()
    {
        int n = 0;
        for(const queuedmessage &q : queuedmessages())
            n += q.code == msg_endgame;
        return n;
    }
};

} // namespace

// A monster facing +y (yaw 0) and the player at a distance and an angle off
// its facing: the rows of distance and view cone decide the waking.
TEST_F(monsters_, sleepingmonstersnoticebydistanceandviewcone)
{
    struct row
    {
        float dist, angle;
        bool wakes;
    } rows[] = {
        {30, 170, true},  {33, 170, false}, {60, 130, true}, {60, 140, false}, {120, 85, true},
        {120, 95, false}, {250, 40, true},  {250, 50, false}, {400, 8, true},  {400, 12, false},
    };
    for(const row &r : rows)
    {
        clearentitylist();
        spmonster *m = one(0, 500, 500, 600);
        const float a = r.angle * float(M_PI) / 180.0f;
        place(player, 500 - sinf(a) * r.dist, 500 + cosf(a) * r.dist, 600);
        tickmonsters(0);
        EXPECT_EQ(m->monsterstate, r.wakes ? MONSTER_CHASE : MONSTER_SLEEP) << r.dist << " at " << r.angle;
        if(r.wakes)
        {
            // 500 ms scaled by 130/100, plus up to 200
            EXPECT_GE(m->nextthink, gamemillis + 650);
            EXPECT_LE(m->nextthink, gamemillis + 850);
        }
    }
}

TEST_F(monsters_, noticingwakesonlywithlineofsight)
{
    spmonster *m = one(0, 500, 500, 600);
    // straight ahead but inside the solid half of the world
    place(player, 500, 520, 300);
    for(int i = 0; i < 5; i++)
        tickmonsters(10);
    EXPECT_EQ(m->monsterstate, MONSTER_SLEEP);
    place(player, 500, 520, 600);
    tickmonsters(10);
    EXPECT_EQ(m->monsterstate, MONSTER_CHASE);
}

// A player's hit raises a noise for one pass: sleepers within 128 of the hit
// monster wake, those farther do not, and the noise is gone afterwards.
TEST_F(monsters_, anoisewakessleeperswithin128)
{
    add(ENT_MONSTER, 500, 500, 600, 0, 0);
    add(ENT_MONSTER, 500, 600, 600, 0, 0);
    add(ENT_MONSTER, 500, 700, 600, 0, 0);
    setupmonsters();
    ASSERT_EQ(monsters.count, 3);
    // every one faces away (+y) from the player far behind
    for(int i = 0; i < 3; i++)
        place(monsters[i], 500, 500 + 100 * float(i), 600);
    place(player, 500, 100, 600);
    tickmonsters(0);
    for(spmonster *m : monsters)
        EXPECT_EQ(m->monsterstate, MONSTER_SLEEP);
    monsterpain(monsters[0], 1, player);
    EXPECT_TRUE(monsternoiseflag);
    EXPECT_EQ(monsters[0]->monsterstate, MONSTER_PAIN);
    tickmonsters(0);
    EXPECT_EQ(monsters[1]->monsterstate, MONSTER_CHASE);
    EXPECT_EQ(monsters[2]->monsterstate, MONSTER_SLEEP);
    EXPECT_FALSE(monsternoiseflag);
    tickmonsters(0);
    EXPECT_EQ(monsters[2]->monsterstate, MONSTER_SLEEP);
}

TEST_F(monsters_, paindelayisscaled)
{
    spmonster *m = one(0, 500, 500, 600);
    monsterpain(m, 10, player);
    EXPECT_EQ(m->health, 90);
    EXPECT_EQ(m->monsterstate, MONSTER_PAIN);
    EXPECT_EQ(m->forwardmove, 0);
    // 800 ms scaled by 130/100, plus up to 200
    EXPECT_GE(m->nextthink, gamemillis + 1040);
    EXPECT_LE(m->nextthink, gamemillis + 1240);
    EXPECT_EQ(m->foe, player);
}

// The hellpig bites: from 20 or more it only chases; close up it aims.
TEST_F(monsters_, meleeneveraimsfromtwentyormore)
{
    struct row
    {
        float dist;
        bool aims;
    } rows[] = {{20, false}, {25, false}, {200, false}, {10, true}};
    for(const row &r : rows)
    {
        clearentitylist();
        spmonster *m = one(5, 500, 500, 600);
        place(player, 500, 500 + r.dist, 600);
        m->monsterstate = MONSTER_CHASE;
        bool aimed = false;
        for(int i = 0; i < 200 && !aimed; i++)
        {
            gamemillis += 50;
            tickmonsters(50);
            place(m, 500, 500, 600);
            aimed = m->monsterstate == MONSTER_AIM;
        }
        EXPECT_EQ(aimed, r.aims) << r.dist;
    }
}

TEST_F(monsters_, twosamekindhitsatloyaltyoneturnit)
{
    add(ENT_MONSTER, 500, 500, 600, 0, 0);
    add(ENT_MONSTER, 600, 500, 600, 0, 0);
    add(ENT_MONSTER, 700, 500, 600, 0, 1);
    setupmonsters();
    ASSERT_EQ(monsters.count, 3);
    spmonster *m = monsters[0];
    monsterpain(m, 1, monsters[1]);
    EXPECT_EQ(m->foe, player);
    monsterpain(m, 1, monsters[1]);
    EXPECT_EQ(m->foe, monsters[1]);
    // another kind counts whole: one hit is enough at loyalty 1
    spmonster *n = monsters[1];
    monsterpain(n, 1, monsters[2]);
    EXPECT_EQ(n->foe, monsters[2]);
    // a player's hit takes the foe back and calms it
    monsterpain(n, 1, player);
    EXPECT_EQ(n->foe, player);
    EXPECT_EQ(n->anger, 0);
    // a foe that dies hands the monster back to the local player
    monsterpain(monsters[1], 1000, player);
    tickmonsters(0);
    EXPECT_EQ(m->foe, player);
    EXPECT_EQ(m->anger, 0);
}

// Monster entities with any attributes: an unknown kind warns and is a dava;
// sizes, health and loadout come from the kind.
TEST_F(monsters_, entitieswithanyattributesmakevalidmonsters)
{
    const int kinds[] = {9, -1, 32767, -32768, 4};
    for(int k : kinds)
        add(ENT_MONSTER, 300, 300, 600, k * 7, k, -k, k);
    add(ENT_MONSTER, -1e6f, 1e9f, NAN, 0, 3);
    add(ENT_TELEPORT, 400, 400, 600);
    add(ENT_LIGHT, 400, 400, 600);
    setupmonsters();
    ASSERT_EQ(monsters.count, 6);
    EXPECT_EQ(monstertotal, 6);
    EXPECT_TRUE(consolehas("warning: unknown monster in spawn: 9", 20));
    EXPECT_TRUE(consolehas("warning: unknown monster in spawn: -32768", 20));
    for(int i = 0; i < 4; i++)
        EXPECT_EQ(monsters[i]->kind, 0);
    EXPECT_EQ(monsters[4]->kind, 4);
    EXPECT_EQ(monsters[4]->health, 500);
    EXPECT_FLOAT_EQ(monsters[4]->radius, 4.1f * 2.4f);
    EXPECT_FLOAT_EQ(monsters[4]->topspeed, 48);
    EXPECT_EQ(monsters[4]->activeweapon, GUN_ROCKET);
    EXPECT_EQ(monsters[4]->bodytype, bodymonster);
    EXPECT_STREQ(monsters[4]->name, "bauul");
    EXPECT_EQ(monsters[4]->monsterstate, MONSTER_SLEEP);
    ASSERT_EQ(monsterteleports.count, 1);
    EXPECT_EQ(monsterteleports[0], 6);
    for(int i = 0; i < 50; i++)
    {
        gamemillis += 30;
        tickmonsters(30);
    }
    // outside the single-player modes nothing is made
    gamemode = 0;
    setupmonsters();
    EXPECT_EQ(monsters.count, 0);
    EXPECT_EQ(monsterteleports.count, 0);
    gamemode = 12345;
    setupmonsters();
    EXPECT_EQ(monsters.count, 0);
}

TEST_F(monsters_, corpsesfadebetweenninetandtenseconds)
{
    spmonster *m = one(0, 500, 500, 600);
    EXPECT_FLOAT_EQ(monsterfade(m), 1);
    const int died = gamemillis;
    monsterpain(m, 1000, player);
    ASSERT_EQ(m->lifestate, lifedead);
    struct row
    {
        int after;
        float fade;
    } rows[] = {{1000, 1}, {9000, 1}, {9500, 0.5f}, {9999, 0.001f}, {10000, -1}, {60000, -1}};
    for(const row &r : rows)
    {
        gamemillis = died + r.after;
        EXPECT_NEAR(monsterfade(m), r.fade, 1e-4f) << r.after;
    }
}

// Kills count down with a line at 5..1; the last kill with killsendsp ends
// the map once.
TEST_F(monsters_, remaininglinesandthemapcleared)
{
    for(int i = 0; i < 7; i++)
        add(ENT_MONSTER, 100 + 100 * float(i), 500, 600, 0, 0, 5);
    setupmonsters();
    ASSERT_EQ(monstertotal, 7);
    for(int i = 0; i < 7; i++)
    {
        monsterpain(monsters[i], 1000, player);
        const int left = 7 - i - 1;
        EXPECT_EQ(monstersremaining, left);
        EXPECT_EQ(player->frags, i + 1);
        char line[64];
        snprintf(line, sizeof(line), "\f2only %d monster(s) remaining", left);
        EXPECT_EQ(lastconsoleline() == line, left >= 1 && left <= 5) << left;
        if(i < 6)
        {
            tickmonsters(0);
            EXPECT_EQ(endgames(), 0);
        }
    }
    tickmonsters(0);
    EXPECT_TRUE(consolehas("\f2you have cleared the map!", 3));
    EXPECT_EQ(endgames(), 1);
    EXPECT_EQ(monstertotal, 0);
    tickmonsters(0);
    EXPECT_EQ(endgames(), 1);
}

TEST_F(monsters_, withoutkillsendspthemapstaysopen)
{
    killsendsp = 0;
    spmonster *m = one(0, 500, 500, 600);
    monsterpain(m, 1000, player);
    tickmonsters(0);
    EXPECT_EQ(endgames(), 0);
    runscripttext("endsp");
    EXPECT_EQ(lastconsoleline(), "\f2you reached the exit!");
    EXPECT_EQ(endgames(), 1);
}

// Death hooks and counts by tag, with tags and hooks of any value.
TEST_F(monsters_, deathhooksandcountsbytag)
{
    add(ENT_MONSTER, 300, 500, 600, 0, 0, 5);
    add(ENT_MONSTER, 400, 500, 600, 0, 1, 5);
    add(ENT_MONSTER, 500, 500, 600, 0, 2, -32768);
    add(ENT_MONSTER, 600, 500, 600, 0, 2, 32767);
    setupmonsters();
    ASSERT_EQ(monsters.count, 4);
    runscripttext("deaths = 0; monster_dead_5 = [deaths = (+ $deaths 1)]; monster_dead_-32768 = [deaths = (+ $deaths 10)]");
    // a hook that tears the monsters down from inside a kill
    runscripttext("monster_dead_32767 = [endsp]");
    EXPECT_EQ(runscripttext("nummonsters 5 2").text, "2");
    monsterpain(monsters[0], 1000, player);
    EXPECT_EQ(runscripttext("nummonsters 5 0").text, "1");
    EXPECT_EQ(runscripttext("nummonsters 5 1").text, "1");
    EXPECT_EQ(runscripttext("nummonsters 5 7").text, "2");
    EXPECT_EQ(runscripttext("nummonsters 99 2").text, "0");
    monsterpain(monsters[2], 1000, player);
    EXPECT_EQ(std::string(aliastext("deaths")), "11");
    monsterpain(monsters[3], 1000, player);
    EXPECT_EQ(endgames(), 1);
    tickmonsters(10);
    EXPECT_EQ(endgames(), 1);
    gamemode = 0;
    setupmonsters();
    EXPECT_EQ(runscripttext("nummonsters 5 2").text, "0");
}

// Skill 3: thirty monsters, the first just after 10 s, then one a second.
TEST_F(monsters_, invasionbringsskilltimestenmonsters)
{
    gamemode = -2;
    const int start = gamemillis;
    setupmonsters();
    EXPECT_EQ(monstertotal, 30);
    EXPECT_EQ(invasionremaining, 30);
    std::vector<int> arrivals;
    for(gamemillis = start; gamemillis <= start + 50000; gamemillis += 10)
    {
        const int before = monsters.count;
        tickmonsters(10);
        if(monsters.count > before)
        {
            arrivals.push_back(gamemillis - start);
            const spmonster *m = monsters[monsters.count - 1];
            EXPECT_GE(m->kind, 0);
            EXPECT_LT(m->kind, MONSTERKINDS);
            EXPECT_EQ(m->tag, 0);
            EXPECT_EQ(m->monsterstate, MONSTER_SEARCH);
            EXPECT_EQ(m->health, monsterkinds[m->kind].health);
            EXPECT_EQ(m->bodytype, bodymonster);
        }
        if(monsters.count == 1 && before == 0)
        {
            EXPECT_EQ(lastconsoleline(), "\f2The invasion has begun!");
        }
    }
    ASSERT_EQ(arrivals.size(), 30u);
    EXPECT_EQ(arrivals[0], 10010);
    for(size_t i = 1; i < arrivals.size(); i++)
        EXPECT_EQ(arrivals[i] - arrivals[i - 1], 1010);
    EXPECT_EQ(invasionremaining, 0);
    int begun = 0;
    for(int i = 0; i < consolelines.count; i++)
        begun += std::string(consolelines[i].text) == "\f2The invasion has begun!";
    EXPECT_EQ(begun, 1);
    // every kill by the player counts; all killed ends the map
    for(spmonster *m : monsters)
        monsterpain(m, 100000, player);
    tickmonsters(10);
    EXPECT_EQ(endgames(), 1);
}

// Kinds come by frequency/14: over many draws each kind shows up near its share.
TEST_F(monsters_, invasionkindsfollowfrequency)
{
    gamemode = -2;
    skill = 10;
    int counts[MONSTERKINDS] = {};
    int drawn = 0;
    for(int round = 0; round < 14; round++)
    {
        gamemillis = 5000;
        setupmonsters();
        for(gamemillis = 5000; invasionremaining > 0; gamemillis += 1001)
            tickmonsters(0);
        for(spmonster *m : monsters)
            counts[m->kind]++;
        drawn += monsters.count;
    }
    ASSERT_EQ(drawn, 1400);
    for(int k = 0; k < MONSTERKINDS; k++)
    {
        const double expected = 1400.0 * monsterkinds[k].frequency / 14.0;
        EXPECT_NEAR(counts[k], expected, 4 * sqrt(expected) + 5) << k;
    }
}

TEST_F(monsters_, timescorelinesandthebestscore)
{
    skill = 10;
    player->deaths = 0;
    mapstarttime = 1000;
    gamemillis = 61000;
    const std::string map = std::string("bestscore_") + curmapname();
    setaliastext(map.c_str(), "30");
    monstersremaining = 0;
    showsptimescore(100);
    EXPECT_EQ(lastconsoleline(), "\f2TOTAL SCORE (time + time penalties): 60 seconds (best so far: 30 seconds)");
    EXPECT_EQ(std::string(consolelines[1].text), "\f2time taken: 60 seconds (60 simulated seconds)");
    EXPECT_EQ(std::string(consolelines[2].text), "\f2--- single player time score: ---");
    EXPECT_EQ(std::string(aliastext(map.c_str())), "30");
    // every penalty: 2 deaths, 3 remaining, skill 3, 75 % accuracy
    skill = 3;
    player->deaths = 2;
    monstersremaining = 3;
    setaliastext(map.c_str(), "0x1000");
    showsptimescore(75);
    EXPECT_TRUE(consolehas("\f2time penalty for 2 deaths (1 minute each): 120 seconds", 8));
    EXPECT_TRUE(consolehas("\f2time penalty for 3 monsters remaining (10 seconds each): 30 seconds", 8));
    EXPECT_TRUE(consolehas("\f2time penalty for lower skill level (20 seconds each): 140 seconds", 8));
    EXPECT_TRUE(consolehas("\f2time penalty for missed shots (1 second each %): 25 seconds", 8));
    EXPECT_EQ(lastconsoleline(), "\f2TOTAL SCORE (time + time penalties): 375 seconds (best so far: 375 seconds)");
    EXPECT_EQ(std::string(aliastext(map.c_str())), "375");
    // seven hours on a map do not overflow the seconds
    monstersremaining = 0;
    player->deaths = 0;
    skill = 10;
    mapstarttime = 0;
    gamemillis = 7 * 3600 * 1000;
    showsptimescore(100);
    EXPECT_TRUE(consolehas("\f2time taken: 25200 seconds (25200 simulated seconds)", 4));
}

// A death hook that resets the monsters while the shooter's decision is
// still running: the pass stops and nothing freed is touched.
TEST_F(monsters_, adeathhookthatresetsthemonstersmidshot)
{
    add(ENT_MONSTER, 500, 500, 600, 0, 1);
    add(ENT_MONSTER, 500, 540, 600, 0, 5, 1);
    add(ENT_MONSTER, 600, 600, 600, 0, 0);
    setupmonsters();
    ASSERT_EQ(monsters.count, 3);
    spmonster *shooter = monsters[0], *target = monsters[1];
    place(shooter, 500, 500, 600);
    place(target, 500, 540, 600);
    place(player, 900, 900, 600);
    target->health = 1;
    runscripttext("monster_dead_1 = [testresetmonsters]");
    shooter->monsterstate = MONSTER_AIM;
    shooter->nextthink = gamemillis - 1;
    shooter->attacktarget[0] = 500;
    shooter->attacktarget[1] = 540;
    shooter->attacktarget[2] = 600;
    tickmonsters(10);
    // the hook ran: the map's monsters were made anew
    ASSERT_EQ(monsters.count, 3);
    EXPECT_NE(monsters[0], shooter);
    EXPECT_NE(monsters[1], target);
    EXPECT_EQ(monsterskilled, 0);
    gamemillis += 10;
    tickmonsters(10);
}

// The game's hit and kill paths reach the monsters: a player's hit counts
// toward its damage, a kill request is a 400 hit by the local player, and the
// physics' standing contact is noted.
TEST_F(monsters_, gamehitskillsandcontactsreachthemonsters)
{
    add(ENT_MONSTER, 500, 500, 600, 0, 0);
    add(ENT_MONSTER, 600, 500, 600, 0, 4);
    setupmonsters();
    ASSERT_EQ(monsters.count, 2);
    spmonster *m = monsters[0];
    player->totaldamage = 0;
    registerhit(30, m, player, makevec3(0, 1, 0), GUN_PISTOL, 10, 1);
    EXPECT_EQ(m->health, 70);
    EXPECT_EQ(player->totaldamage, 30);
    EXPECT_EQ(m->monsterstate, MONSTER_PAIN);
    killself(m);
    EXPECT_EQ(m->lifestate, lifedead);
    EXPECT_EQ(monsterskilled, 1);
    killself(m);
    EXPECT_EQ(monsterskilled, 1);
    // 400 does not kill a bauul
    killself(monsters[1]);
    EXPECT_EQ(monsters[1]->health, 100);
    EXPECT_EQ(monsters[1]->lifestate, lifealive);
    bodiescollided(monsters[1], player, makevec3(0, 0, 1));
    EXPECT_EQ(monsters[1]->standingon, player);
    EXPECT_FLOAT_EQ(monsters[1]->standingonpos[2], player->origin[2]);
    EXPECT_EQ(monsterofbody(player), nullptr);
}
