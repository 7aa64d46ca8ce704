// Movables: barrel chains, pushes by weight, blocked elevators, the platform command and boxes resting under a player.
#include <cmath>

#include <gtest/gtest.h>

#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/physics/bodycollide.h"
#include "engine/physics/raycast.h"
#include "engine/world/entities.h"
#include "game/entitytypes.h"
#include "game/gamemode.h"
#include "game/movables.h"
#include "game/player.h"
#include "game/rules/gametables.h"
#include "tests/support/placedentity.h"
#include "tests/support/scriptrun.h"
#include "tests/support/worldgen.h"

namespace
{

// A world of 1024 whose lower half is solid: its floor lies at z = 512.
struct movables_ : testing::Test
{
    // Parks the player at 50, 50, 900, well away from the entities the tests place around x 300 to
    // 500, so it blocks none of them. Mode -2 is one in which setupmovables makes movables.
    void SetUp() override
    {
        resetworld(10);
        classifyleaves(worldleaves());
        resetclipcache();
        clearbodyhash();
        setupgameclient();
        player->origin[0] = player->origin[1] = 50;
        player->origin[2] = 900;
        gamemode = -2; // DMSP
        gamemillis = 5000;
    }
    void TearDown() override
    {
        // Mode 0 has to come before setupmovables: the call starts its list over and makes nothing
        // in this mode, so no movable outlives its test.
        gamemode = 0;
        setupmovables();
        clearmissiles();
        clearbounceobjects();
        clearentitylist();
        players.count = 0;
        gamemillis = 0;
        resetworld(10);
    }
};

} // namespace

TEST_F(movables_, onlythesingleplayermodesmakemovables)
{
    placegameentity(ENT_BOX, 300, 300, 540);
    // The light lies between the two in entity order but makes no movable, so the barrel becomes
    // movables[1], not movables[2].
    placegameentity(ENT_LIGHT, 300, 300, 540);
    placegameentity(ENT_BARREL, 400, 300, 540, 0, 0, 0, 0);
    gamemode = 0;
    setupmovables();
    EXPECT_EQ(movables.count, 0);
    gamemode = 1000;
    setupmovables();
    EXPECT_EQ(movables.count, 0);
    gamemode = -3;
    setupmovables();
    ASSERT_EQ(movables.count, 2);
    // Neither entity was given a value, so 25 and 50 are the defaults.
    EXPECT_EQ(movables[0]->weight, 25);
    EXPECT_EQ(movables[1]->health, 50);
    EXPECT_EQ(dynentat(dynentcount() - 1), movables[1]);
    gamemode = -2;
    setupmovables();
    // A second setup replaces the list: still 2, not 4.
    EXPECT_EQ(movables.count, 2);
    EXPECT_EQ(otherbodies.count, 2);
}

TEST_F(movables_, pushesfollowtheweightandonlymoveboxesandbarrels)
{
    // The third value after the position is a box's weight, but a platform's tag; the fourth is
    // the platform's speed.
    placegameentity(ENT_BOX, 300, 300, 540, 0, 0, 25);
    placegameentity(ENT_BOX, 400, 300, 540, 0, 0, 100);
    placegameentity(ENT_PLATFORM, 500, 300, 540, 0, 0, 3, 5);
    setupmovables();
    ASSERT_EQ(movables.count, 3);
    const vec3 dir = makevec3(1, 0, 0);
    for(movable *m : movables)
        damagemovable(50, m, player, dir, GUN_ROCKET);
    // Speed times weight is 4000 for both boxes (160 x 25, 40 x 100): four times the weight takes
    // a quarter of the push.
    EXPECT_FLOAT_EQ(movables[0]->velocity[0], 160);
    EXPECT_FLOAT_EQ(movables[1]->velocity[0], 40);
    EXPECT_FLOAT_EQ(movables[2]->velocity[0], 0);
}

TEST_F(movables_, abarrelchainexplodes200msapart)
{
    placegameentity(ENT_BARREL, 300, 300, 540);
    placegameentity(ENT_BARREL, 330, 300, 540);
    placegameentity(ENT_BARREL, 360, 300, 540);
    setupmovables();
    ASSERT_EQ(movables.count, 3);
    // Levels the barrels, so the distances between them are 30 and 60 along x alone.
    for(int k = 0; k < 3; k++)
        movables[k]->origin[2] = movables[0]->origin[2];
    damagemovable(100, movables[0], player, makevec3(0, 0, 1), GUN_ROCKET);
    EXPECT_EQ(movables[0]->lifestate, lifedead);
    // explodeat is a time on the gamemillis clock, 0 while nothing is due. The blast reaches the
    // barrel at 30 but not the one at 60, which has to wait for its neighbour.
    EXPECT_EQ(movables[1]->explodeat, gamemillis + 200);
    EXPECT_EQ(movables[2]->explodeat, 0);
    // The clock is moved by hand before each step. At 5199 the second barrel, due at 5200, still
    // stands; one millisecond later it goes and sets the third for 5400.
    gamemillis += 199;
    stepmovables(199);
    EXPECT_EQ(movables[1]->lifestate, lifealive);
    gamemillis += 1;
    stepmovables(1);
    EXPECT_EQ(movables[1]->lifestate, lifedead);
    EXPECT_EQ(movables[2]->explodeat, gamemillis + 200);
    gamemillis += 200;
    stepmovables(200);
    EXPECT_EQ(movables[2]->lifestate, lifedead);
}

TEST_F(movables_, blockedelevatorsreverseuntaggedandstoptagged)
{
    // both start 2 units above the floor, moving down at 8 units/s
    placegameentity(ENT_ELEVATOR, 300, 300, 528, 0, 0, 0, -8);
    placegameentity(ENT_ELEVATOR, 400, 300, 528, 0, 0, 3, -8);
    setupmovables();
    ASSERT_EQ(movables.count, 2);
    movable *untagged = movables[0], *tagged = movables[1];
    for(movable *m : movables)
    {
        // Half a unit above the floor at 512: 200 ms at 8 units/s would cover 1.6 units, so both
        // are blocked within one step.
        m->origin[2] = m->stepposition[2] = 512 + m->eyelevel + 0.5f;
    }
    EXPECT_FLOAT_EQ(untagged->velocity[2], -8);
    // A tagged elevator waits for the platform command; an untagged one moves from setup on.
    EXPECT_FLOAT_EQ(tagged->velocity[2], 0);
    runscripttext("platform 3 1");
    EXPECT_FLOAT_EQ(tagged->velocity[2], -8);
    stepmovables(200);
    EXPECT_FLOAT_EQ(untagged->velocity[2], 8);
    EXPECT_FLOAT_EQ(tagged->velocity[2], 0);
    // The direction multiplies the placed speed: -1 x -8 is 8, upwards.
    runscripttext("platform 3 -1");
    EXPECT_FLOAT_EQ(tagged->velocity[2], 8);
    runscripttext("platform 3 0");
    EXPECT_FLOAT_EQ(tagged->velocity[2], 0);
    // Tag 0 reaches the untagged ones, and direction 0 doesn't stop them: this one returns to its
    // placed -8.
    runscripttext("platform 0 0");
    EXPECT_FLOAT_EQ(untagged->velocity[2], -8);
}

TEST_F(movables_, platformsfollowtheiryawandthecommandsdirection)
{
    placegameentity(ENT_PLATFORM, 300, 300, 540, 0, 0, 3, 5);
    placegameentity(ENT_PLATFORM, 400, 300, 540, 90, 0, 0, 0);
    setupmovables();
    ASSERT_EQ(movables.count, 2);
    // A speed of 0 stands for 8, and yaw 90 turns the path from +y to -x.
    EXPECT_FLOAT_EQ(movables[1]->velocity[0], -8);
    runscripttext("platform 3 -1");
    EXPECT_NEAR(movables[0]->velocity[1], -5, 1e-4f);
    // Only the direction's sign counts: 7 gives 5, not 35.
    runscripttext("platform 3 7");
    EXPECT_NEAR(movables[0]->velocity[1], 5, 1e-4f);
    runscripttext("platform 3 0");
    EXPECT_FLOAT_EQ(movables[0]->velocity[1], 0);
}

TEST_F(movables_, aboxunderastillplayerwaitsuntilitjumpsoff)
{
    placegameentity(ENT_BOX, 300, 300, 530);
    setupmovables();
    ASSERT_EQ(movables.count, 1);
    movable *box = movables[0];
    box->motionstate = motionfloor;
    box->airtime = 0;
    for(int k = 0; k < 3; k++)
        box->velocity[k] = box->interpoffset[k] = 0;
    // Pairs the two by hand. The player is still far from the box, so what holds the pairing is
    // that it hasn't moved, not contact.
    movablestandson(box, player);
    planphysicsstepsfor(5);
    gamemillis += 10;
    planphysicsstepsfor(5);
    // Without a planned step, stepmovables could leave the pairing untouched and the next check
    // would prove nothing.
    ASSERT_GT(stepcount, 0);
    stepmovables(10);
    EXPECT_EQ(box->restingon, player);
    player->origin[2] += 1;
    gamemillis += 10;
    planphysicsstepsfor(5);
    stepmovables(10);
    EXPECT_EQ(box->restingon, nullptr);
}
