// The game update's share in ragdolls: the dead (bots of this client included) are stepped once per frame, and a new life or leaving frees the ragdoll.
#include <gtest/gtest.h>

#include "engine/gameseam.h"
#include "engine/model/ragdoll.h"
#include "engine/model/skelmodel.h"
#include "engine/shell/shell.h"
#include "game/bots/botrecords.h"
#include "game/player.h"
#include "game/playerdraw.h"
#include "game/playertable.h"
#include "tests/support/worldgen.h"

namespace
{

// Players in a world whose floor lies at z 512, and a one-vertex ragdoll
// definition on a private skeleton.
struct gameupdate : testing::Test
{
    skeletalmeshgroup group;
    void SetUp() override
    {
        resetworld(10);
        classifyleaves(worldleaves());
        setupgameclient();
        gamemillis = 100000;
        mapstarttime = 1;
        shareskeleton(&group, nullptr);
        group.skel->bones = new bonerecord[1];
        group.skel->numbones = 1;
        group.skel->ragdoll = new ragdollskeleton;
        ragdollvertex v = {{0, 0, 0}, 1, 0};
        dynarrayadd(group.skel->ragdoll->verts, v);
        prepareskeleton(group.skel);
        for(int cn = 1; cn <= 2; cn++)
            ensureplayer(cn)->lifenumber = 1;
    }
    void TearDown() override
    {
        for(gameplayer *d : clientslots)
            if(d)
                freebotinfo(d);
        clearcorpses();
        removeallplayers(false);
        clientslots.count = 0;
        freeragdoll(player);
        player->lifestate = lifealive;
        gamemillis = 0;
        framemillis = 0;
    }
    ragdollstate *ragdollfor(gameplayer *d)
    {
        d->ragdoll = new ragdollstate;
        initragdoll(d->ragdoll, group.skel->ragdoll, 1);
        d->ragdoll->verts[0].pos = makevec3(500, 500, 700);
        startragdoll(d->ragdoll, d);
        return d->ragdoll;
    }
};

TEST_F(gameupdate, TheDeadAreSteppedOncePerFrame)
{
    gameplayer *dead = clientslots[1], *alive = clientslots[2];
    dead->lifestate = lifedead;
    player->lifestate = lifedead;
    alive->lifestate = lifealive;
    ragdollstate *a = ragdollfor(dead), *b = ragdollfor(player), *c = ragdollfor(alive);
    gamemillis += 40;
    framemillis = 40;
    updategame();
    EXPECT_EQ(a->lastmove, gamemillis);
    EXPECT_EQ(b->lastmove, gamemillis) << "the local player's body too";
    EXPECT_EQ(c->lastmove, gamemillis - 40) << "the living are not stepped";
    // in the air the body falls
    EXPECT_LT(b->verts[0].pos.z, 700);
}

// A dead bot this client runs is stepped by its own frame: its eye eases
// toward the ragdoll as far as a dead human's does in the same frame.
TEST_F(gameupdate, ADeadBotIsSteppedOnceToo)
{
    gameplayer *human = clientslots[1], *bot = clientslots[2];
    human->lifestate = bot->lifestate = lifedead;
    ASSERT_NE(newbotinfo(bot), nullptr);
    ragdollstate *a = ragdollfor(human), *b = ragdollfor(bot);
    for(int k = 0; k < 3; k++)
        human->origin[k] = bot->origin[k] = 480;
    gamemillis += 40;
    framemillis = 40;
    updategame();
    EXPECT_EQ(a->lastmove, gamemillis);
    EXPECT_EQ(b->lastmove, gamemillis);
    for(int k = 0; k < 3; k++)
        EXPECT_FLOAT_EQ(bot->origin[k], human->origin[k]) << "axis " << k;
    EXPECT_NE(bot->origin[2], 480.0f) << "the eye moved";
}

TEST_F(gameupdate, ANewLifeOrLeavingFreesTheRagdoll)
{
    gameplayer *d = clientslots[1];
    d->lifestate = lifedead;
    ragdollfor(d);
    resetplayerlife(d);
    EXPECT_EQ(d->ragdoll, nullptr);
    // a player leaving takes its ragdoll along (the leak check sees the rest)
    ragdollfor(d);
    removeplayer(1, false);
    EXPECT_EQ(clientslots[1], nullptr);
}

} // namespace
