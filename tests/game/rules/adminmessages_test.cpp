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
#include "game/rules/serverbots.h"
#include "game/rules/serversettings.h"
#include "tests/support/gamewire.h"
#include "tests/support/rulesparser.h"

namespace
{

// Feeds hand-built messages to the server's parser as coming from a joined client, then checks the
// server's records and settings and, in several cases, the broadcast that reaches a client.
// feedfrom is expected to return true for refused messages too, so a refusal shows as unchanged
// state, not as a failed call. Rights are given by writing a record's privilege field directly.
// The settings are globals shared by the tests, which is why the fixture resets those it lists in
// TearDown.
struct adminfixture : rulesparserfixture
{
    void TearDown() override
    {
        // Other tests rely on these values at their start: the last one expects master mode 0, and
        // the pause test expects both restrictions in force.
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
    // The record changes as soon as the message is fed, but the broadcast travels over the
    // network, so the server is pumped until the client has it.
    ASSERT_TRUE(server.pumpuntil([&] { return received(b, wire().i(msg_spectator).i(alice->number).i(1)); }));

    // a locked game keeps a spectator spectating, unless a privileged player frees it
    servermastermode = MM_LOCKED;
    EXPECT_TRUE(feedfrom(a, wire().i(msg_spectator).i(alice->number).i(0)));
    EXPECT_EQ(alice->state.lifestate, CS_SPECTATOR);
    bob->privilege = PRIV_MASTER;
    // A time that can be recognised below: leaving the spectators makes the player dead, not
    // alive, and stamps playstarttime with the current gamemillis.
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
    // Mode 2 has teams and mode 0, set at the end, does not; setteam has an effect only in the
    // former.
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
    // The name is cleaned before it is stored: the spaces go and nothing from \f3 onward survives,
    // so this becomes evil. The broadcast carries the stored name, not the one that was sent.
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
    // With restrictpausegame at 1 a master is refused; at 0 the same privilege is enough, and the
    // broadcast names who paused.
    restrictpausegame = 0;
    EXPECT_TRUE(feedfrom(a, wire().i(msg_pausegame).i(1)));
    EXPECT_TRUE(serverispaused);
    ASSERT_TRUE(server.pumpuntil([&] { return received(a, wire().i(msg_pausegame).i(1).i(alice->number)); }));
    EXPECT_TRUE(feedfrom(a, wire().i(msg_pausegame).i(0)));
    EXPECT_FALSE(serverispaused);

    // Speeds are held between 10 and 1000: 5 becomes 10, 5000 becomes 1000 and 999 stays. The
    // lowest 32-bit integer also ends at 10, so a negative speed is clamped like a small one.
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

TEST_F(adminfixture, oddnumbersfromsenderswithoutrightschangenothing)
{
    testclient *b = join("bystander");
    ASSERT_NE(b, nullptr);
    const int values[] = {-1, 0, 1, 3, 4, 127, 128, 0x7FFFFFFF, int(0x80000000)};
    const int codes[] = {msg_mastermode, msg_clearbans, msg_spectator, msg_setmaster, msg_setteam, msg_listdemos,
                         msg_getdemo,    msg_recorddemo, msg_stopdemo, msg_cleardemos, msg_pausegame, msg_gamespeed,
                         msg_addbot,     msg_delbot,     msg_botlimit, msg_botbalance, msg_kick,     msg_authkick};
    // Two life states, 18 codes and 9 values make 324 cases, each with a newly joined sender, so
    // that no case starts from what an earlier one did to its sender.
    for(int life : {CS_SPECTATOR, CS_ALIVE})
        for(int code : codes)
            for(int v : values)
            {
                testclient *c = join("sender");
                ASSERT_NE(c, nullptr);
                clientrecord *r = recordof(c);
                r->state.lifestate = life;
                wire w;
                w.i(code);
                // Messages with strings need their fields written one by one. The codes that reach
                // the last branch take integers up to messagesizeof, a size that counts the code
                // itself, hence the loop from 1.
                if(code == msg_authkick)
                    w.s("").s("").i(v).s("reason");
                else if(code == msg_setmaster)
                    w.i(v).i(v).s("");
                else if(code == msg_setteam || code == msg_kick)
                    w.i(v).s("evil");
                else if(code == msg_pausegame || code == msg_gamespeed)
                    w.i(v);
                else
                    for(int i = 1; i < messagesizeof(code); i++)
                        w.i(v);
                // The ping behind the message would be misread if the parser took a wrong number
                // of fields from the one before it.
                w.i(msg_ping).i(1);
                EXPECT_TRUE(feedfrom(c, w)) << code << " " << v;
                EXPECT_EQ(servermastermode, 0) << code << " " << v;
                EXPECT_EQ(servergamespeed, 100) << code << " " << v;
                EXPECT_FALSE(serverispaused) << code << " " << v;
                EXPECT_EQ(serverbotlimit, 8) << code << " " << v;
                EXPECT_EQ(botslots.count, 0) << code << " " << v;
                // The bystander is watched as well because a small value can be the number of a
                // connected client.
                EXPECT_EQ(recordof(b)->state.lifestate, CS_DEAD) << code << " " << v;
                EXPECT_EQ(recordof(b)->privilege, PRIV_NONE) << code << " " << v;
                dropremoteclient(r->number, DISC_NONE);
            }
    server.settle();
    // None of the kick, authkick or other messages sent above may have removed the bystander.
    EXPECT_FALSE(b->disconnected);
}
