// The skull collector's view: bases from the map, touches, the server's skull messages with their texts and sounds, bad lists, the radar layer and the bots' goals.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include <enet/enet.h>

#include "base/paths.h"
#include "base/wirecode.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/script/console.h"
#include "engine/world/entities.h"
#include "game/bots/botai.h"
#include "game/bots/botrecords.h"
#include "game/clientnet.h"
#include "game/collectview.h"
#include "game/gamemode.h"
#include "game/modeview.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/radar.h"
#include "game/rules/gametables.h"
#include "game/rules/protocol.h"
#include "tests/support/botgraph.h"
#include "tests/support/consolecapture.h"
#include "tests/support/gamesounds.h"
#include "tests/support/mapbytes.h"
#include "tests/support/modeviewclient.h"
#include "tests/support/outqueue.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"

extern int32_t teamcolortext, radarteammates;

namespace
{

const int COLLECT = 20;
const float FLOOR = 512;

class CollectView : public modeviewclientfixture
{
protected:
    gameplayer *other = nullptr;

    void SetUp() override
    {
        modeviewclientfixture::SetUp();
        if(HasFatalFailure())
            return;
        other = ensureplayer(3);
        copytext(other->name, "bob");
        copytext(other->team, "evil");
        other->lifestate = lifealive;
        teamcolortext = 0;
        radarteammates = 1;
        gamemode = COLLECT;
        resetmap(10);
        clearqueue();
        clearconsole();
    }
    void TearDown() override
    {
        for(gameplayer *d : players)
            freebotinfo(d);
        resetwaypoints(true);
        modeviewclientfixture::TearDown();
    }
    // A good base at x 300 and an evil one at x 700, on the floor.
    void twobases()
    {
        addgameentity(30, 300, 500, FLOOR, 0, 1);
        addgameentity(30, 700, 500, FLOOR, 0, 2);
        gamestarted();
        ASSERT_EQ(currentmodeview, &collectmodeview);
        clearconsole();
    }
    static void standat(gameplayer *d, float x, float y = 500, float floor = FLOOR)
    {
        d->origin[0] = x;
        d->origin[1] = y;
        d->origin[2] = floor + d->eyelevel;
    }
    // A skull from the server's set-up list lying near (x, y).
    static void serverskull(int id, int team, float x, float y)
    {
        wire m;
        m.ints({msg_skullsetup, 0, 0, 1, id, team, 0, int(x * 16), int(y * 16), int((FLOOR + 8) * 16), -1});
        const int scores0 = collectmodeview.scores[0], scores1 = collectmodeview.scores[1];
        readservermessages(m);
        collectmodeview.scores[0] = scores0;
        collectmodeview.scores[1] = scores1;
    }
};

} // namespace

TEST_F(CollectView, SetUpTakesTeamFlagsUpToTwentyAndWritesThem)
{
    addgameentity(30, 50, 60, FLOOR, 0, 0);
    addgameentity(30, 50, 60, FLOOR, 0, 3);
    for(int i = 0; i < 21; i++)
        addgameentity(30, 100 + 10 * i, 500.5f, FLOOR, 0, 1 + i % 2);
    gamestarted();
    ASSERT_EQ(currentmodeview, &collectmodeview);
    ASSERT_EQ(collectmodeview.bases.count, 20) << "a 21st base entity is ignored";
    EXPECT_EQ(collectmodeview.bases[0].team, 1);
    EXPECT_EQ(collectmodeview.bases[1].team, 2);
    EXPECT_EQ(collectmodeview.bases[19].index, 19);
    EXPECT_GE(collectmodeview.bases[0].skullpos[2], FLOOR + 3) << "the skull floats above the base model";
    std::vector<int> ints = writtenints(collectmodeview);
    ASSERT_EQ(ints.size(), size_t(2 + 20 * 4));
    EXPECT_EQ(ints[0], msg_skullsetup);
    EXPECT_EQ(ints[1], 20);
    EXPECT_EQ((std::vector<int>(ints.begin() + 2, ints.begin() + 6)), (std::vector<int>{1, 1600, 8008, int(FLOOR * 16)}));
    EXPECT_EQ(collectmodeview.consolecut(1200, 800), 800 * 12 / 40);
    EXPECT_TRUE(collectmodeview.fragshidden());
}

TEST_F(CollectView, ABaseIsEnteredOnceAndACarrierBanksAtOnce)
{
    twobases();
    // an empty-handed thief walking into the enemy base
    standat(player, 760);
    collectmodeview.checkplayer(player);
    standat(player, 705);
    collectmodeview.checkplayer(player);
    ASSERT_EQ(queuedwithcode(msg_skullsbanked).size(), 1u);
    EXPECT_EQ(queuedwithcode(msg_skullsbanked)[0].ints, std::vector<int>{1});
    standat(player, 702);
    collectmodeview.checkplayer(player);
    collectmodeview.checkplayer(player);
    EXPECT_EQ(queuedwithcode(msg_skullsbanked).size(), 1u) << "not again while inside";
    // its own base is no target
    clearqueue();
    standat(player, 300);
    collectmodeview.checkplayer(player);
    EXPECT_TRUE(queuedwithcode(msg_skullsbanked).empty());

    // a carrier deposits on its first frame inside and holds nothing at once
    player->skullscarried = 3;
    standat(player, 700);
    collectmodeview.checkplayer(player);
    EXPECT_EQ(queuedwithcode(msg_skullsbanked).size(), 1u);
    EXPECT_EQ(player->skullscarried, 0);
    // a dead player touches nothing
    clearqueue();
    standat(player, 300);
    collectmodeview.checkplayer(player);
    player->lifestate = lifedead;
    player->skullscarried = 2;
    standat(player, 700);
    collectmodeview.checkplayer(player);
    EXPECT_TRUE(queuedmessages().empty());
}

TEST_F(CollectView, PickupsNeedThePreviousCheckSixteenAway)
{
    twobases();
    serverskull(7, 2, 500, 500);
    ASSERT_EQ(collectmodeview.skulls.count, 1);
    const float *at = collectmodeview.skulls[0].position;
    EXPECT_LT(at[2], FLOOR + 8) << "settled onto the floor";
    EXPECT_GE(at[2], FLOOR);
    standat(player, at[0] - 40, at[1]);
    collectmodeview.checkplayer(player);
    standat(player, at[0] - 5, at[1]);
    collectmodeview.checkplayer(player);
    ASSERT_EQ(queuedwithcode(msg_skulltaken).size(), 1u);
    EXPECT_EQ(queuedwithcode(msg_skulltaken)[0].ints, std::vector<int>{7});
    // still near: the previous check was near too
    standat(player, at[0] - 3, at[1]);
    collectmodeview.checkplayer(player);
    EXPECT_EQ(queuedwithcode(msg_skulltaken).size(), 1u);
    // a player carrying five picks up nothing more
    clearqueue();
    player->skullscarried = 5;
    standat(player, at[0] - 40, at[1]);
    collectmodeview.checkplayer(player);
    standat(player, at[0] - 5, at[1]);
    collectmodeview.checkplayer(player);
    EXPECT_TRUE(queuedwithcode(msg_skulltaken).empty());
}

TEST_F(CollectView, ServerSetUpPlacesSkullsWhereAFloorHoldsThem)
{
    twobases();
    wire m;
    // scores, three skulls (the second far outside the world), then carried counts
    m.ints({msg_skullsetup, 4, 9, 3, 11, 1, 90, 400 * 16, 400 * 16, 530 * 16, 12, 2, 0, 90000 * 16, 400 * 16, 530 * 16, 13, -1, 0, 420 * 16,
            400 * 16, 530 * 16, 3, 2, 0, 1, -1});
    readservermessages(m);
    EXPECT_EQ(collectmodeview.scores[0], 4);
    EXPECT_EQ(collectmodeview.scores[1], 9);
    ASSERT_EQ(collectmodeview.skulls.count, 2) << "no floor, no skull";
    EXPECT_EQ(collectmodeview.skulls[0].id, 11);
    EXPECT_EQ(collectmodeview.skulls[1].id, 13);
    EXPECT_EQ(collectmodeview.skulls[1].team, -1);
    // yaw 90 looks along -x: swept from 4 units off by up to 12 more
    EXPECT_LT(collectmodeview.skulls[0].position[0], 400 - 4 + 0.01f);
    EXPECT_GE(collectmodeview.skulls[0].position[0], 400 - 16 - 0.01f);
    EXPECT_EQ(other->skullscarried, 2);
    EXPECT_EQ(player->skullscarried, 1);
    EXPECT_EQ(collectmodeview.scoreofteam("good"), 4);
    EXPECT_EQ(collectmodeview.scoreofteam("Good"), 0) << "names are compared exactly";
    EXPECT_EQ(collectmodeview.scoreofteam("blue"), 0);
    dynarray<teamscorepair> list;
    collectmodeview.teamscorelist(list);
    ASSERT_EQ(list.count, 2);
    EXPECT_STREQ(list[1].team, "evil");
    EXPECT_EQ(list[1].score, 9);
    dynarrayfree(list);

    // cut inside a skull and without the -1 end: what was whole stays, nothing more
    wire cut;
    cut.ints({msg_skullsetup, 1, 1, 5, 21, 1, 0, 450 * 16, 450 * 16, 530 * 16, 22, 1, 0});
    readservermessages(cut);
    EXPECT_EQ(collectmodeview.skulls.count, 3);
    // outside a collect mode the scores are read but not taken
    gamemode = 2;
    wire outside;
    outside.ints({msg_skullsetup, 40, 40, 0, -1});
    readservermessages(outside);
    EXPECT_EQ(collectmodeview.scores[0], 1);
}

TEST_F(CollectView, DepositsPrintScoreAndSound)
{
    twobases();
    player->skullscarried = 2;
    wire m;
    m.ints({msg_skullsbanked, 0, 1, 2, 1, 12, 7});
    readservermessages(m);
    EXPECT_EQ(player->skullscarried, 0);
    EXPECT_EQ(player->flags, 7);
    EXPECT_EQ(collectmodeview.scores[0], 12);
    EXPECT_EQ(collectmodeview.bases[1].stealtime, gamemillis);
    EXPECT_EQ(lastconsoleline(), "you collected 2 skulls for your team");
    if(sounds)
    {
        EXPECT_EQ(soundsplaying(63), 1);
    }

    // one skull for the enemy reaching 50: both lines, the enemy's sound
    other->skullscarried = 1;
    wire fifty;
    fifty.ints({msg_skullsbanked, 3, 0, 1, 2, 50, 3});
    readservermessages(fifty);
    EXPECT_EQ(other->skullscarried, 0);
    EXPECT_EQ(collectmodeview.scores[1], 50);
    EXPECT_TRUE(consolehas("bob collected 1 skull for the enemy team"));
    EXPECT_EQ(lastconsoleline(), "the enemy team collected 50 skulls");
    if(sounds)
    {
        EXPECT_EQ(soundsplaying(69), 1);
    }

    // a base index past the list: no base effect, the rest still happens
    clearconsole();
    const int before = collectmodeview.bases[0].stealtime;
    gamemillis += 100;
    wire far;
    far.ints({msg_skullsbanked, 0, 25, 1, 1, 13, 8, msg_skullsbanked, 0, -1, 1, 3, 99, 9});
    readservermessages(far);
    EXPECT_EQ(collectmodeview.scores[0], 13);
    EXPECT_EQ(collectmodeview.scores[1], 50) << "team 3 has no score";
    EXPECT_EQ(player->flags, 9);
    EXPECT_EQ(collectmodeview.bases[0].stealtime, before);
}

TEST_F(CollectView, TheftsAndTakesFollowTheServer)
{
    twobases();
    if(sounds)
        silencesounds();
    wire m;
    // bob steals from the good base: one skull of team 2 near it, the good team down to 4
    m.ints({msg_skullsstolen, 3, 2, 0, 1, 4, 300 * 16, 500 * 16, int(FLOOR * 16), 31, 0, -1});
    readservermessages(m);
    EXPECT_EQ(lastconsoleline(), "bob stole a skull from your team");
    EXPECT_EQ(collectmodeview.scores[0], 4);
    EXPECT_EQ(collectmodeview.bases[0].stealtime, gamemillis);
    ASSERT_EQ(collectmodeview.skulls.count, 1);
    EXPECT_EQ(collectmodeview.skulls[0].team, 2);
    if(sounds)
    {
        EXPECT_EQ(soundsplaying(61), 1);
        EXPECT_EQ(soundsplaying(13), 1);
    }

    // a base past the list and a robbed team 3: skull placed, no line, no score
    clearconsole();
    wire far;
    far.ints({msg_skullsstolen, 3, 2, 20, 3, 77, 300 * 16, 520 * 16, int(FLOOR * 16), 32, 180, -1});
    readservermessages(far);
    EXPECT_TRUE(consolelines.count == 0);
    EXPECT_EQ(collectmodeview.skulls.count, 2);
    EXPECT_EQ(collectmodeview.scores[0], 4);
    EXPECT_EQ(collectmodeview.scores[1], 0);
    // a thief nobody knows: the pairs are read and dropped
    wire nobody;
    nobody.ints({msg_skullsstolen, 90, 2, 0, 1, 2, 300 * 16, 500 * 16, int(FLOOR * 16), 33, 0, -1, msg_skulltaken, 0, 31, 1});
    readservermessages(nobody);
    EXPECT_EQ(collectmodeview.scores[0], 4);
    EXPECT_EQ(collectmodeview.skulls.count, 1) << "the take after it still applies";
    EXPECT_EQ(collectmodeview.findskull(31), -1);
    EXPECT_EQ(player->skullscarried, 1);

    // an unknown id changes only the carried count; expiry of unknown ids nothing
    wire unknown;
    unknown.ints({msg_skulltaken, 3, 999, 4, msg_skullsexpired, 998, 32, -1});
    readservermessages(unknown);
    EXPECT_EQ(other->skullscarried, 4);
    EXPECT_EQ(collectmodeview.skulls.count, 0);

    // drops: one sound for the message, a skull per id
    standat(other, 500);
    if(sounds)
        silencesounds();
    wire drop;
    drop.ints({msg_skullsdropped, 3, 500 * 16, 500 * 16, int(FLOOR + 10) * 16, 41, 2, 0, 42, 2, 120, -1});
    readservermessages(drop);
    EXPECT_EQ(collectmodeview.skulls.count, 2);
    if(sounds)
    {
        EXPECT_EQ(soundsplaying(13), 1);
    }
    // a list cut before its end keeps the whole skulls
    wire cut;
    cut.ints({msg_skullsdropped, 3, 500 * 16, 520 * 16, int(FLOOR + 10) * 16, 43, 2});
    readservermessages(cut);
    EXPECT_EQ(collectmodeview.skulls.count, 2);
}

TEST_F(CollectView, TheServersCarriedCountsAreHeldToWhatAPlayerCanCarry)
{
    // every carried skull is drawn over its carrier each frame: a count past
    // the limit would never finish drawing
    twobases();
    const struct
    {
        int carried, held;
    } cases[] = {{0, 0}, {5, 5}, {6, 5}, {1000, 5}, {INT_MAX, 5}, {-1, 0}, {INT_MIN, 0}};
    for(const auto &c : cases)
    {
        other->skullscarried = player->skullscarried = 2;
        wire taken;
        taken.ints({msg_skulltaken, 3, 999, c.carried});
        readservermessages(taken);
        EXPECT_EQ(other->skullscarried, c.held) << c.carried;
        wire setup;
        setup.ints({msg_skullsetup, 0, 0, 0, 0, c.carried, -1});
        readservermessages(setup);
        EXPECT_EQ(player->skullscarried, c.held) << c.carried;
    }
}

TEST_F(CollectView, RadarShowsBasesEnemyCarriersAndTeamMatesOnlyWhenAsked)
{
    twobases();
    standat(player, 500);
    gameplayer *mate = ensureplayer(4);
    copytext(mate->team, "good");
    mate->lifestate = lifealive;
    standat(mate, 520);
    other->skullscarried = 2;
    standat(other, 560);
    camerabody = player;
    dynarray<radaritem> items;
    collectlayer(collectmodeview, player, 2700, items);
    ASSERT_EQ(items.count, 3);
    EXPECT_STREQ(items[0].image, "packages/hud/blip_blue.png");
    EXPECT_STREQ(items[1].image, "packages/hud/blip_red.png");
    EXPECT_STREQ(items[2].image, "packages/hud/blip_red_skull.png");
    EXPECT_FLOAT_EQ(items[2].x[1] - items[2].x[0], 31.5f);
    items.count = 0;
    teammatelayer(player, 2700, items);
    EXPECT_EQ(items.count, 1);
    radarteammates = 0;
    items.count = 0;
    teammatelayer(player, 2700, items);
    EXPECT_EQ(items.count, 0);
    dynarrayfree(items);
    camerabody = localplayer;
}

// ---- the bots' goals ----------------------------------------------------------------------

TEST_F(CollectView, BotInterestsFollowTheCarriedCount)
{
    twobases();
    gameplayer *bot = ensureplayer(130);
    copytext(bot->team, "good");
    newbotinfo(bot);
    standat(bot, 500);
    serverskull(51, 1, 520, 500);  // own
    serverskull(52, -1, 540, 500); // -B: not own
    serverskull(53, 0, 560, 500);  // team 0: own
    struct row
    {
        int carried;
        int interests;
        float basedivisor; // 0: no base interest
    } rows[] = {{0, 3, 0}, {2, 4, 100}, {3, 4, 1000}, {5, 1, 1000}};
    for(const row &r : rows)
    {
        bot->skullscarried = r.carried;
        dynarray<botinterest> list;
        collectmodeview.botfindtargets(bot, bot->botrecord->goalstack.buf, list);
        ASSERT_EQ(list.count, r.interests) << r.carried;
        int at = 0;
        if(r.basedivisor > 0)
        {
            const float dx = 700 - bot->origin[0];
            EXPECT_EQ(list[0].target, -2) << "the evil base";
            EXPECT_EQ(list[0].kind, BOTGOAL_PURSUE);
            EXPECT_EQ(list[0].targetkind, BOTTARGET_AFFINITY);
            EXPECT_NEAR(list[0].score, dx * dx / r.basedivisor, 0.5f);
            at = 1;
        }
        if(list.count > at)
        {
            const float *feet = bot->origin;
            for(int k = 0; k < 3; k++)
            {
                const looseskull &s = collectmodeview.skulls[k];
                const float dx = s.position[0] - feet[0], dy = s.position[1] - feet[1], dz = s.position[2] - (feet[2] - bot->eyelevel);
                const float divisor = s.team == -1 ? 10 : 1;
                EXPECT_EQ(list[at + k].target, s.id);
                EXPECT_NEAR(list[at + k].score, (dx * dx + dy * dy + dz * dz) / divisor, 0.5f) << s.id;
            }
        }
        dynarrayfree(list);
    }
}

TEST_F(CollectView, BotGoalChecksRetargetAndPursuitsRefuseOwnBases)
{
    twobases();
    gameplayer *bot = ensureplayer(130);
    copytext(bot->team, "good");
    newbotinfo(bot);
    bot->health = 100;
    standat(bot, 500);
    // waypoints every 50 units from 25 along the line, the bot on the one at 475
    waypointline(25, 975, 50, 500, FLOOR);
    bot->lastwaypoint = waypointat(475, 500, FLOOR);
    // the own skull 20 away beats the other 400 away (40 weighted)
    serverskull(61, 1, 520, 500);
    serverskull(62, 2, 100, 500);
    // a pursue goal of a mode object is reused, retargeted
    botinfo *b = bot->botrecord;
    botgoal *g = &b->goalstack[b->goalstack.count - 1];
    g->kind = BOTGOAL_PURSUE;
    g->targetkind = BOTTARGET_AFFINITY;
    g->target = 999;
    g->idle = 1;
    g->wandering = true;
    const int depth = b->goalstack.count;
    ASSERT_TRUE(collectmodeview.botcheckgoal(bot, g));
    EXPECT_EQ(b->goalstack.count, depth);
    EXPECT_EQ(g->target, 61);
    EXPECT_EQ(g->idle, 0);
    EXPECT_FALSE(g->wandering);
    EXPECT_EQ(routedestinationx(bot), 525) << "routed to the skull's waypoint";

    // equal weighted distances (10 and 100 / 10): the first in the array
    for(looseskull &sk : collectmodeview.skulls)
    {
        sk.position[1] = bot->origin[1];
        sk.position[2] = bot->origin[2];
    }
    collectmodeview.skulls[0].position[0] = 510;
    collectmodeview.skulls[1].position[0] = 400;
    g->target = 0;
    ASSERT_TRUE(collectmodeview.botcheckgoal(bot, g));
    EXPECT_EQ(g->target, 61);

    // carrying: the nearest enemy base, and a wait goal gets a new pursue goal pushed
    bot->skullscarried = 2;
    g->kind = BOTGOAL_WAIT;
    ASSERT_TRUE(collectmodeview.botcheckgoal(bot, g));
    ASSERT_EQ(b->goalstack.count, depth + 1);
    g = &b->goalstack[b->goalstack.count - 1];
    EXPECT_EQ(g->kind, BOTGOAL_PURSUE);
    EXPECT_EQ(g->target, -2);
    EXPECT_NEAR(routedestinationx(bot), 700, 25);
    // a failed route (no waypoint under the bot) is no goal; low health is no goal
    const int under = bot->lastwaypoint;
    bot->lastwaypoint = -1;
    EXPECT_FALSE(collectmodeview.botcheckgoal(bot, g));
    bot->lastwaypoint = under;
    bot->health = 10;
    EXPECT_FALSE(collectmodeview.botcheckgoal(bot, g));

    // pursuits by target
    struct row
    {
        int target;
        int carried;
        bool result;
    } rows[] = {{-2, 2, true}, {-1, 2, false}, {-2, 0, false}, {-3, 2, false}, {0, 2, false}, {61, 0, true}, {999, 0, false}};
    for(const row &r : rows)
    {
        g->target = r.target;
        bot->skullscarried = r.carried;
        EXPECT_EQ(collectmodeview.botpursue(bot, g), r.result) << r.target;
    }
}
