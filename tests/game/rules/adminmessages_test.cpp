// The parser's spectator, team, pause and game-speed messages over real ENet peers: who may act, locked games, refused team changes and clamped speeds.
#include <cstring>
#include <vector>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "engine/hosting/clientslots.h"
#include "game/rules/clientrecord.h"
#include "game/rules/moderules.h"
#include "game/rules/privileges.h"
#include "game/rules/protocol.h"
#include "game/rules/servergame.h"
#include "game/rules/serversettings.h"
#include "tests/support/gamewire.h"
#include "tests/support/rulesparser.h"

namespace
{

struct adminfixture : rulesparserfixture
{
    void TearDown() override
    {
        servermastermode = 0;
        restrictpausegame = 1;
        restrictgamespeed = 1;
        rulesparserfixture::TearDown();
    }
};

// Rules that refuse every team change.
class stayingrules : public moderules
{
public:
    bool maychangeteam(clientrecord *, const char *, const char *) override { return false; }
};

} // namespace

TEST_F(adminfixture, spectatorsfollowrightsandlockedgames)
{
    testclient *a = join("alice");
    testclient *b = join("bob");
    ASSERT_TRUE(a && b);
    clientrecord *alice = recordof(a);
    clientrecord *bob = recordof(b);
    alice->state.lifestate = CS_ALIVE;

    // without a privilege only oneself
    EXPECT_TRUE(feedfrom(b, wire().i(msg_spectator).i(alice->number).i(1)));
    EXPECT_EQ(alice->state.lifestate, CS_ALIVE);
    EXPECT_TRUE(feedfrom(a, wire().i(msg_spectator).i(alice->number).i(1)));
    EXPECT_EQ(alice->state.lifestate, CS_SPECTATOR);
    ASSERT_TRUE(server.pumpuntil([&] { return received(b, wire().i(msg_spectator).i(alice->number).i(1)); }));

    // a locked game keeps a spectator spectating, unless a privileged player frees it
    servermastermode = MM_LOCKED;
    EXPECT_TRUE(feedfrom(a, wire().i(msg_spectator).i(alice->number).i(0)));
    EXPECT_EQ(alice->state.lifestate, CS_SPECTATOR);
    bob->privilege = PRIV_MASTER;
    gamemillis = 7000;
    EXPECT_TRUE(feedfrom(b, wire().i(msg_spectator).i(alice->number).i(0)));
    EXPECT_EQ(alice->state.lifestate, CS_DEAD);
    EXPECT_EQ(alice->state.playstarttime, 7000);
    ASSERT_TRUE(server.pumpuntil([&] { return received(a, wire().i(msg_spectator).i(alice->number).i(0)); }));

    // bots and numbers without a client are no targets; repeated flags change nothing
    clientrecord *bot = addbot(bob);
    for(int target : {bot->number, -1, 127, 100000})
        EXPECT_TRUE(feedfrom(b, wire().i(msg_spectator).i(target).i(1))) << target;
    EXPECT_NE(bot->state.lifestate, CS_SPECTATOR);
    EXPECT_TRUE(feedfrom(b, wire().i(msg_spectator).i(alice->number).i(0)));
    EXPECT_EQ(alice->state.lifestate, CS_DEAD);
}

TEST_F(adminfixture, setteamisbroadcastalsowhenrefused)
{
    servergamemode = 2;
    testclient *a = join("alice");
    testclient *b = join("bob");
    ASSERT_TRUE(a && b);
    clientrecord *alice = recordof(a);
    clientrecord *bob = recordof(b);
    copytext(bob->teamname, "good");

    // without a privilege nothing
    EXPECT_TRUE(feedfrom(a, wire().i(msg_setteam).i(bob->number).s("evil")));
    EXPECT_STREQ(bob->teamname, "good");

    alice->privilege = PRIV_MASTER;
    bob->state.lifestate = CS_ALIVE;
    EXPECT_TRUE(feedfrom(a, wire().i(msg_setteam).i(bob->number).s(" ev il\f3xyz")));
    EXPECT_STREQ(bob->teamname, "evil");
    EXPECT_EQ(bob->state.lifestate, CS_DEAD);
    ASSERT_TRUE(server.pumpuntil([&] { return received(b, wire().i(msg_setteam).i(bob->number).s("evil").i(1)); }));

    stayingrules rules;
    activemoderules = &rules;
    EXPECT_TRUE(feedfrom(a, wire().i(msg_setteam).i(bob->number).s("good")));
    EXPECT_STREQ(bob->teamname, "evil");
    ASSERT_TRUE(server.pumpuntil([&] { return received(a, wire().i(msg_setteam).i(bob->number).s("evil").i(1)); }));
    activemoderules = nullptr;

    // outside team modes nothing
    servergamemode = 0;
    EXPECT_TRUE(feedfrom(a, wire().i(msg_setteam).i(bob->number).s("good")));
    EXPECT_STREQ(bob->teamname, "evil");
}

TEST_F(adminfixture, pauseandspeedfollowtherestrictsettings)
{
    testclient *a = join("alice");
    ASSERT_NE(a, nullptr);
    clientrecord *alice = recordof(a);
    alice->privilege = PRIV_MASTER;

    EXPECT_TRUE(feedfrom(a, wire().i(msg_pausegame).i(1)));
    EXPECT_FALSE(serverispaused);
    restrictpausegame = 0;
    EXPECT_TRUE(feedfrom(a, wire().i(msg_pausegame).i(1)));
    EXPECT_TRUE(serverispaused);
    ASSERT_TRUE(server.pumpuntil([&] { return received(a, wire().i(msg_pausegame).i(1).i(alice->number)); }));
    EXPECT_TRUE(feedfrom(a, wire().i(msg_pausegame).i(0)));
    EXPECT_FALSE(serverispaused);

    const int speeds[][2] = {{5, 10}, {5000, 1000}, {999, 999}, {1000, 1000}, {10, 10}, {int(0x80000000), 10}};
    EXPECT_TRUE(feedfrom(a, wire().i(msg_gamespeed).i(50)));
    EXPECT_EQ(servergamespeed, 100);
    alice->privilege = PRIV_ADMIN;
    for(const auto &s : speeds)
    {
        EXPECT_TRUE(feedfrom(a, wire().i(msg_gamespeed).i(s[0])));
        EXPECT_EQ(servergamespeed, s[1]) << s[0];
    }
    ASSERT_TRUE(server.pumpuntil([&] { return received(a, wire().i(msg_gamespeed).i(1000).i(alice->number)); }));
    restrictgamespeed = 0;
    alice->privilege = PRIV_MASTER;
    EXPECT_TRUE(feedfrom(a, wire().i(msg_gamespeed).i(200)));
    EXPECT_EQ(servergamespeed, 200);
}
