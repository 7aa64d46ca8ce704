// A shot and suicides against the server program run as a child, with a second libenet client that sees the shot.
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include <algorithm>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "base/authkey.h"
#include "base/paths.h"
#include "base/wirecode.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/script/runscript.h"
#include "game/clientnet.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/playerqueries.h"
#include "game/playertable.h"
#include "game/rules/gametables.h"
#include "game/rules/protocol.h"
#include "game/weapons.h"
#include "tests/support/consolecapture.h"
#include "tests/support/freeports.h"
#include "tests/support/liveserver.h"
#include "tests/support/outsidetool.h"
#include "tests/support/serverrun.h"

namespace
{


// Puts two clients in one server run: the game's own client, driven through its globals, and a raw
// peer that keeps the messages it receives. Set-up goes in order: server, local join, second peer,
// then a wait until the local table knows "other" and the local player is alive. The tests then
// act as the local player and poll for what comes back.
class WeaponsLive : public liveserverclient
{
protected:
    rawpeer other;

    void SetUp() override
    {
        startserver();
        // A failed ASSERT inside a helper returns from that helper alone, so set-up must check for
        // it before going on.
        if(HasFatalFailure())
            return;
        gamemode = nextmode = 0;
        joinserver();
        if(HasFatalFailure())
            return;
        ASSERT_TRUE(other.start(port));
        ASSERT_TRUE(polluntil([this] { return other.peer->state == ENET_PEER_STATE_CONNECTED; }));
        other.join("other");
        ASSERT_TRUE(polluntil([] { return lookupplayer("other") >= 0 && playerstate(player) == lifealive; })) << server.out();
    }

    void servicepeers() override { other.service(); }
};

} // namespace

TEST_F(WeaponsLive, AShotReachesTheOtherClient)
{
    // The start lies 2000 ms back, and the other client must receive 2000 as the last number of
    // the shot effect.
    mapstarttime = gamemillis - 2000;
    player->activeweapon = GUN_PISTOL;
    player->ammo[GUN_PISTOL] = 10;
    player->attacking = true;
    player->lastshottime = 0;
    player->weapondelay = 0;
    fireweapon(player, makevec3(player->origin[0], player->origin[1] + 100, player->origin[2]));
    player->attacking = false;
    const int me = player->clientnum;
    ASSERT_TRUE(polluntil([this, me] { return other.saw({msg_shoteffect, me, GUN_PISTOL, 2000}); })) << server.out();
}

TEST_F(WeaponsLive, KillTwiceInOneSecondDiesOnce)
{
    const int deaths = player->deaths;
    runscript("kill");
    runscript("kill");
    ASSERT_TRUE(polluntil([] { return playerstate(player) == lifedead; })) << server.out();
    // The death may be seen before a second one could arrive; these further rounds give it time to
    // show in the count.
    for(int i = 0; i < 50; i++)
        service();
    EXPECT_EQ(player->deaths, deaths + 1);
    EXPECT_TRUE(consolehas("\f2you suicided!"));
}
