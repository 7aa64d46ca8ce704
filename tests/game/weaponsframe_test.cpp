// Shots through the game's frames: a rocket flies, explodes on the floor and hurts who stands there, gibs fall and come to rest, and a monster that is hit is pushed and shows its pain.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "base/random.h"
#include "base/wirecode.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/physics/bodycollide.h"
#include "engine/physics/physics.h"
#include "engine/physics/raycast.h"
#include "engine/render/render.h"
#include "engine/world/entities.h"
#include "game/bots/monsters.h"
#include "game/clientnet.h"
#include "game/entitytypes.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/projectiles.h"
#include "game/rules/gametables.h"
#include "game/rules/protocol.h"
#include "game/weapons.h"
#include "tests/support/floorgame.h"
#include "tests/support/placedentity.h"
#include "tests/support/worldgen.h"

namespace
{

const float FLOOR = 512;
const int FRAMEMS = 16;

// The world of 1024 whose lower half is solid; the local player stands on
// its floor and shoots where worldpos points, as the crosshair would.
struct weaponsframe_ : testing::Test
{
    void SetUp() override
    {
        startfloorgame();
        mtseed(7);
    }
    void TearDown() override
    {
        clearmissiles();
        clearbounceobjects();
        gamemode = 0;
        setupmonsters();
        clearentitylist();
        removeallplayers(false);
        clientslots.count = 0;
        player->attacking = false;
        player->clientnum = -1;
        clientnet.outqueue.count = 0;
        clientnet.connected = false;
        gamemillis = realmillis = framemillis = simulatedmillis = 0;
    }
    static void aimat(float x, float y, float z)
    {
        worldpos[0] = x;
        worldpos[1] = y;
        worldpos[2] = z;
    }
    // One frame of the game as the shell runs it.
    static void frame()
    {
        gamemillis += FRAMEMS;
        framemillis = FRAMEMS;
        updategame();
    }
    // The local player pulls the trigger for one frame.
    static void shoot(int gun)
    {
        player->activeweapon = gun;
        player->ammo[gun] = 10;
        player->weapondelay = 0;
        player->attacking = true;
        frame();
        player->attacking = false;
    }
    // Another player standing on the floor; its position reports keep it
    // from lagging.
    static gameplayer *standing(int cn, float x, float y, int health)
    {
        gameplayer *d = ensureplayer(cn);
        d->lifenumber = 1;
        d->lifestate = lifealive;
        d->health = health;
        d->lastpositiontime = realmillis;
        standonfloor(d, x, y);
        return d;
    }
    // The msg_blast messages queued, each as its ints after the code; the
    // shots before them are stepped over.
    static std::vector<std::vector<int>> blasts()
    {
        std::vector<std::vector<int>> out;
        bytebuffer b = makebufferview(clientnet.outqueue.buf, clientnet.outqueue.count);
        while(b.remaining() > 0 && !b.overread())
        {
            const int code = decint(b);
            // time, gun, id, hits; a shot has id, gun, two points, hits
            const int head = code == msg_blast ? 4 : code == msg_shoot ? 9 : -1;
            if(head < 0)
                break;
            std::vector<int> ints;
            for(int k = 0; k < head; k++)
                ints.push_back(decint(b));
            for(int k = 0; k < ints[head - 1] * 7; k++)
                ints.push_back(decint(b));
            if(code == msg_blast)
                out.push_back(ints);
        }
        return out;
    }
};

} // namespace

// Fired from 100 units away at the floor 30 units short of the other player:
// the rocket lands at the aimed point and the splash takes 120 x (1 - d/60)
// from the player, whose centre lies d = 30.92 units from it. In a local
// game the health goes at once; in a multiplayer game the hit goes to the
// server in the rocket's msg_blast.
TEST_F(weaponsframe_, ARocketFlysExplodesOnTheFloorAndHurtsWhoStandsThere)
{
    struct
    {
        int mode;
        int healthafter;
        bool reported;
    } cases[] = {{-3, 100 - 58, false}, {0, 100, true}};
    for(const auto &c : cases)
    {
        SCOPED_TRACE(c.mode);
        gamemode = c.mode;
        clientnet.outqueue.count = 0;
        gameplayer *target = standing(1, 430, 500, 100);
        aimat(400, 500, FLOOR);
        shoot(GUN_ROCKET);
        ASSERT_EQ(missiles.count, 1);
        EXPECT_EQ(player->ammo[GUN_ROCKET], 9);
        const float launched = missiles[0].o.x;
        frame();
        ASSERT_EQ(missiles.count, 1);
        EXPECT_GT(missiles[0].o.x, launched) << "it flies";
        // 100.98 units at 320 per second: 316 ms of flight
        int frames = 1;
        while(missiles.count && frames < 40)
        {
            frame();
            frames++;
        }
        EXPECT_EQ(missiles.count, 0) << "exploded";
        EXPECT_GE(frames * FRAMEMS, 300);
        EXPECT_EQ(target->health, c.healthafter);
        EXPECT_EQ(target->lastdamagetime, gamemillis) << "hit in the frame the rocket ended";
        // the rocket's end goes to the server in both; only a multiplayer
        // game's carries the hit: client 1 in its life 1 at 30.92 units
        const std::vector<std::vector<int>> b = blasts();
        ASSERT_EQ(b.size(), 1u);
        EXPECT_EQ(b[0][1], GUN_ROCKET);
        ASSERT_EQ(b[0][3], c.reported ? 1 : 0);
        if(c.reported)
        {
            ASSERT_EQ(b[0].size(), 4u + 7u);
            EXPECT_EQ(b[0][4], 1);
            EXPECT_EQ(b[0][5], 1);
            EXPECT_EQ(b[0][6], int(sqrtf(30 * 30 + 7.5f * 7.5f) * 16));
        }
        removeallplayers(false);
        clientslots.count = 0;
        clearbounceobjects();
    }
}

// A player the blast kills is thrown about in gibs; they fall to the floor,
// come to rest there and vanish when their time is up.
TEST_F(weaponsframe_, TheGibsOfAKilledPlayerFallAndComeToRest)
{
    gamemode = -3;
    gameplayer *target = standing(1, 410, 500, 20);
    aimat(400, 500, FLOOR);
    shoot(GUN_ROCKET);
    for(int f = 0; f < 40 && missiles.count; f++)
        frame();
    ASSERT_EQ(target->lifestate, lifedead);
    // 95 damage, 75 past death: four gibs beside the explosion's debris
    std::vector<bounceobject *> gibs;
    for(bounceobject *b : bounceobjects)
        if(b->bouncekind == BOUNCE_GIB)
            gibs.push_back(b);
    ASSERT_EQ(gibs.size(), 4u);
    // their own lives (1 to 2 s) may end in mid-bounce: these live 4 s
    for(bounceobject *g : gibs)
        g->lifetime = 4000;
    for(int f = 0; f < 3000 / FRAMEMS; f++)
        frame();
    for(size_t i = 0; i < gibs.size(); i++)
    {
        SCOPED_TRACE(i);
        const bounceobject *g = gibs[i];
        // a gib's box reaches 1.5 below its position; on the floor gravity
        // and the bounce leave it a hop of a fifth of a unit
        EXPECT_NEAR(g->origin[2], FLOOR + 1.5f, 0.25f) << "lies on the floor";
        EXPECT_LT(sqrtf(g->velocity[0] * g->velocity[0] + g->velocity[1] * g->velocity[1]), 0.05f) << "no longer slides";
    }
    for(int f = 0; f < 1100 / FRAMEMS; f++)
        frame();
    EXPECT_EQ(bounceobjects.count, 0) << "every gib and piece of debris has vanished";
}

// A rifle shot at a monster: it loses the shot's damage, shows its pain from
// that frame on, and is pushed away from the shooter by 80 x 100 / its
// weight (145 for the slith) units per second.
TEST_F(weaponsframe_, AHitMonsterIsPushedAwayAndMarkedHurt)
{
    gamemode = -3;
    placegameentity(ENT_MONSTER, 400, 500, FLOOR, 0, 3, 0);
    setupmonsters();
    ASSERT_EQ(monsters.count, 1);
    spmonster *m = monsters[0];
    standonfloor(m, 400, 500);
    m->yaw = 270;
    const int health = m->health;
    const float x = m->origin[0];
    aimat(m->origin[0], m->origin[1], m->origin[2] - 5);
    shoot(GUN_RIFLE);
    const int hitat = gamemillis;
    EXPECT_EQ(m->health, health - 100);
    EXPECT_EQ(m->lastdamagetime, hitat);
    EXPECT_GT(m->velocity[0], 20.0f) << "pushed along the shot";
    // the pain holds it for its pain delay: what it moves then is the push
    for(int f = 0; f < 10; f++)
        frame();
    EXPECT_GT(m->origin[0] - x, 2.0f);
    EXPECT_NEAR(m->origin[1], 500, 0.5f);
    EXPECT_EQ(m->lastdamagetime, hitat);
}
