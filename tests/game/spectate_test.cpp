// Following other players, the statistics commands, the taunt and the ammunition HUD's lists.
#include <gtest/gtest.h>

#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/render/render.h"
#include "game/clientnet.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/rules/protocol.h"
#include "game/spectate.h"
#include "tests/support/consolecapture.h"
#include "tests/support/outqueue.h"
#include "tests/support/scriptrun.h"

namespace
{

// Runs the commands as a spectator with client number 9 among three living players in slots 0, 2
// and 5. The slots between them stay empty, so a search has gaps to step over.
struct spectate : testing::Test
{
    void SetUp() override
    {
        setupgameclient();
        gamemillis = 5000;
        clientnet.connected = true;
        player->clientnum = 9;
        player->lifestate = lifespectator;
        for(int cn : {0, 2, 5})
        {
            gameplayer *p = ensureplayer(cn);
            p->lifestate = lifealive;
        }
        copytext(clientslots[2]->name, "\f3Bob");
        clearqueue();
        clearconsole();
    }
    void TearDown() override
    {
        removeallplayers(false);
        clientslots.count = 0;
        // The follow target and direction are globals, and without this the next test would begin
        // with a player already followed.
        followcn = -1;
        followdir = 0;
        player->lifestate = lifealive;
        player->lasttaunttime = 0;
        gamemillis = 0;
        clearqueue();
        clientnet.connected = false;
    }
};

TEST_F(spectate, NextFollowBothWaysFromNoTarget)
{
    ASSERT_EQ(clientslots.count, 6);
    // With no target the search first steps off the end it starts from. Forwards it passes 0 and
    // the empty 1 and stops at 2. Backwards it passes 5 and the empty 4 and 3, and stops at 2 as
    // well.
    runscripttext("nextfollow 1");
    EXPECT_EQ(followcn, 2);
    EXPECT_EQ(lastconsoleline(), "follow on");
    EXPECT_EQ(runscripttext("getfollow").text, "2");
    followcn = -1;
    runscripttext("nextfollow -1");
    EXPECT_EQ(followcn, 2);
    EXPECT_EQ(followdir, -1);
    EXPECT_EQ(viewedplayer(), clientslots[2]);
    // a player no longer spectating drops the follow
    player->lifestate = lifealive;
    runscripttext("nextfollow 1");
    EXPECT_EQ(followcn, -1);
    EXPECT_EQ(lastconsoleline(), "follow off");
}

TEST_F(spectate, FollowByNameAndOwnNumber)
{
    // a name with colour codes is matched as text
    runscripttext("follow \"\f3Bob\"");
    EXPECT_EQ(followcn, 2);
    // The player's own number is 9, and naming oneself ends the follow that the line before has
    // started.
    runscripttext("follow 9");
    EXPECT_EQ(followcn, -1);
    EXPECT_EQ(lastconsoleline(), "follow off");
    // not a spectator: nothing, not even a line
    player->lifestate = lifealive;
    // The console still holds the line from before, so it is cleared to make an empty last line
    // prove that nothing was printed.
    clearconsole();
    runscripttext("follow 2");
    EXPECT_EQ(followcn, -1);
    EXPECT_EQ(lastconsoleline(), "");
}

TEST_F(spectate, StatisticsAndAmmoLists)
{
    // With no shots fired there is nothing to divide by, and the answer has to be 0.
    player->totalshots = player->totaldamage = 0;
    EXPECT_EQ(runscripttext("getaccuracy").text, "0");
    // 100 of 300 is 33.3 percent, and the fraction is cut off.
    player->totalshots = 300;
    player->totaldamage = 100;
    EXPECT_EQ(runscripttext("getaccuracy").text, "33");
    // Names and numbers may be mixed. The x names no weapon and is stored as -1, the same value
    // that fills the unused places.
    runscripttext("ammohudup RL 4 x");
    EXPECT_EQ(ammohudup[0], 3);
    EXPECT_EQ(ammohudup[1], 4);
    EXPECT_EQ(ammohudup[2], -1);
    runscripttext("ammohudcycle 0x1 gl");
    EXPECT_EQ(ammohudcycle[0], 1);
    EXPECT_EQ(ammohudcycle[1], 5);
    EXPECT_EQ(ammohudcycle[6], -1);
    // Without arguments the list is emptied, so its first entry is already -1.
    runscripttext("ammohuddown");
    EXPECT_EQ(ammohuddown[0], -1);
}

TEST_F(spectate, TauntOnlyStandingAndFreezes)
{
    player->lifestate = lifealive;
    // In the air the command sends nothing and does not start the freeze.
    player->motionstate = motionfall;
    runscripttext("taunt");
    EXPECT_TRUE(queuedwithcode(msg_taunt).empty());
    player->motionstate = motionfloor;
    runscripttext("taunt");
    EXPECT_EQ(queuedwithcode(msg_taunt).size(), 1u);
    EXPECT_FALSE(maymove(player));
    // The taunt was made at 5000. At 5999 the player is still frozen and a second taunt is
    // refused, and at exactly 6000 moving is allowed again.
    gamemillis += 999;
    EXPECT_FALSE(maymove(player));
    runscripttext("taunt");
    EXPECT_EQ(queuedwithcode(msg_taunt).size(), 1u);
    gamemillis += 1;
    EXPECT_TRUE(maymove(player));
}

} // namespace

namespace
{

TEST_F(spectate, PlayerUnderCrosshairIsTheFirstInListOrder)
{
    // All bodies share the height of 500, so only x and y decide what the line from the player to
    // worldpos meets.
    auto place = [](gameplayer *d, float x, float y) {
        d->origin[0] = x;
        d->origin[1] = y;
        d->origin[2] = 500;
    };
    place(player, 0, 0);
    place(clientslots[0], 40, 200);
    place(clientslots[2], 80, 0);
    place(clientslots[5], 30, 0);
    worldpos[0] = 100, worldpos[1] = 0, worldpos[2] = 500;
    // slot 5 is nearer, slot 2 comes first in the list
    EXPECT_EQ(playerundercrosshair(), clientslots[2]);
    // The line now ends at 50, short of slot 2 at 80, and only slot 5 at 30 is left on it.
    worldpos[0] = 50;
    EXPECT_EQ(playerundercrosshair(), clientslots[5]);
    worldpos[0] = 0, worldpos[1] = -100;
    EXPECT_EQ(playerundercrosshair(), nullptr);
}

} // namespace
