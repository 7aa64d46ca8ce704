// The mode rules interface: what the base rules answer, that a game without rules skips every hook, lets players spawn and charges a team kill, and which rules each mode family gets.
#include <gtest/gtest.h>

#include "base/wirecode.h"
#include "game/rules/capturerules.h"
#include "game/rules/clientrecord.h"
#include "game/rules/collectrules.h"
#include "game/rules/ctfrules.h"
#include "game/rules/gametables.h"
#include "game/rules/mapchange.h"
#include "game/rules/moderules.h"
#include "game/rules/playeractions.h"
#include "game/rules/protocol.h"
#include "game/rules/servergame.h"
#include "game/rules/serverupdate.h"
#include "tests/support/mapgame.h"

namespace
{

using moderulestest = mapgamefixture;

} // namespace

TEST_F(moderulestest, thebaseruleschangenothing)
{
    moderules base;
    clientrecord *a = newclientrecord();
    clientrecord *b = newclientrecord();
    // killvalue looks at the mode as well as the team names: in mode 2 equal names make two
    // players team mates, while in mode 0, further down, the same equal names don't count.
    servergamemode = 2;
    copytext(a->teamname, "good");
    copytext(b->teamname, "good");
    EXPECT_TRUE(base.mayspawn(a, true));
    EXPECT_TRUE(base.maychangeteam(a, "good", "evil"));
    EXPECT_FALSE(base.hidesfrags());
    EXPECT_EQ(base.teamscoreof("good"), 0);
    dynarray<teamscorepair> scores;
    base.listteamscores(scores);
    EXPECT_TRUE(scores.empty());
    packetbuffer p;
    EXPECT_FALSE(base.writeteaminfo("good", p));
    // oneself and a team mate cost a frag, anybody else gives one
    EXPECT_EQ(base.killvalue(a, a), -1);
    EXPECT_EQ(base.killvalue(a, b), -1);
    copytext(b->teamname, "evil");
    EXPECT_EQ(base.killvalue(a, b), 1);
    servergamemode = 0;
    copytext(b->teamname, "good");
    EXPECT_EQ(base.killvalue(a, b), 1);
    freeclientrecord(a);
    freeclientrecord(b);
}

TEST_F(moderulestest, withoutrulesplayersspawnandateamkillcostsafrag)
{
    // The premise of the whole test: with rules active, the kills, spawns and ticks below would go
    // through their hooks and not through the paths that do without them.
    ASSERT_EQ(activemoderules, nullptr);
    testclient *ca = join("alice");
    testclient *cb = join("bob");
    ASSERT_TRUE(ca && cb);
    clientrecord *alice = recordof(ca), *bob = recordof(cb);
    servergamemode = 2;
    copytext(alice->teamname, "good");
    copytext(bob->teamname, "good");
    for(clientrecord *r : {alice, bob})
    {
        r->state.lifestate = CS_ALIVE;
        r->state.health = 100;
    }
    const float direction[3] = {0, 0, 0};
    // 500 damage against 100 health kills at once. This first kill hits a team mate and takes
    // alice from 0 to -1; once bob is revived on the other team, the second kill brings her back
    // to 0.
    dealdamage(bob, alice, 500, GUN_RIFLE, direction);
    EXPECT_EQ(bob->state.lifestate, CS_DEAD);
    EXPECT_EQ(alice->state.frags, -1);
    copytext(bob->teamname, "evil");
    bob->state.lifestate = CS_ALIVE;
    bob->state.health = 100;
    dealdamage(bob, alice, 500, GUN_RIFLE, direction);
    EXPECT_EQ(alice->state.frags, 0);

    // a dead player asks to spawn and gets its loadout
    clientrecord *dead = bob;
    dead->state.spawntime = -1;
    copytext(dead->clientmap, "dust");
    dead->clientmapcrc = 5;
    // A loadout kept from before the request would end the wait below at once, so the list is
    // emptied to let only the answer to this request count.
    cb->packets.clear();
    ASSERT_TRUE(feed(dead->number, wire().i(msg_spawnrequest)));
    ASSERT_TRUE(server.pumpuntil([&] { return !cb->withcode(msg_spawnloadout).empty(); }));

    // positions, spawns, team changes and the tick go on without rules
    dead->state.lifestate = CS_DEAD;
    // The report names the life it is for, so the sequence is read from the record here, after the
    // loadout has been handed out.
    ASSERT_TRUE(feed(dead->number, wire().i(msg_spawned).i(dead->state.lifesequence).i(GUN_PISTOL)));
    EXPECT_EQ(dead->state.lifestate, CS_ALIVE);
    ASSERT_TRUE(feed(dead->number, wire().i(msg_team).s("good")));
    EXPECT_STREQ(dead->teamname, "good");
    servertick();
    beginintermission();
    EXPECT_NE(intermissionend, 0);
}

TEST_F(moderulestest, themapchangemakestherulesofthemodefamilyactive)
{
    // The rows run one after the other on the same server, so each change also has to replace what
    // the row before it left active. The last row goes from mode 20 to mode 1 and shows that
    // leaving a family puts the pointer back to null.
    struct row
    {
        int mode;
        moderules *rules;
    } rows[] = {{0, nullptr},  {2, nullptr},         {9, &capturemoderules}, {10, &capturemoderules},
                {11, &ctfmoderules}, {13, &ctfmoderules}, {15, &ctfmoderules},     {20, &collectmoderules},
                {1, nullptr}};
    for(const row &r : rows)
    {
        changeservermap("nowhere", r.mode);
        EXPECT_EQ(activemoderules, r.rules) << r.mode;
    }
}
