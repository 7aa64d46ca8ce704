// The collect rules: skulls dropped at kills, suicides and team kills, the carry limit, banking, stealing back, expiry, leavers' skulls, the end at 50 points and bases sent by a client.
#include <climits>
#include <set>

#include <gtest/gtest.h>

#include "game/entitytypes.h"
#include "game/rules/collectrules.h"
#include "game/rules/protocol.h"
#include "tests/support/rulesgame.h"

namespace
{

enum
{
    MODE_COLLECT = 20
};

// The rules are one global object shared by all tests, so each test begins by activating the mode
// and relies on that leaving no skulls and no scores behind.
struct skulls : rulesgamefixture
{
    collectrules &rules = collectmoderules;

    // The good base at (0, 0, 0), the evil base at (1000, 0, 0).
    void twobases()
    {
        // The third flag has 0 where the others have a team, 1 or 2, so it must not become a base.
        // Base 0 is then good's and base 1 evil's, the indexes bankskulls is called with.
        mapwith({entity(ENT_FLAG, 0, 0, 0, 0, 1), entity(ENT_FLAG, 1000, 0, 0, 0, 2), entity(ENT_FLAG, 3, 3, 3, 0, 0)});
        activate(rules, MODE_COLLECT);
    }

    // The skulls of one msg_skullsdropped: (id, team, yaw) after the header.
    struct drop
    {
        // Positions travel in sixteenths of a unit: a victim at 16, 32, 48 is sent as 256, 512,
        // 768.
        int client, x, y, z;
        std::vector<std::array<int, 3>> skulls;
    };
    // Reads on from the reader's place, up to the id -1 that closes the list. The overread test
    // ends the loop on a message cut short, where that -1 would not come.
    drop readdrop(messagereader &m)
    {
        drop d;
        d.client = m.i();
        d.x = m.i();
        d.y = m.i();
        d.z = m.i();
        for(int id = m.i(); id != -1 && !m.overread(); id = m.i())
        {
            const int team = m.i();
            d.skulls.push_back({id, team, m.i()});
        }
        return d;
    }
};

} // namespace

// A kill by an enemy drops one skull more than the victim carried: 3 carried and its own make 4.
// The own one comes first with team 1, the carried ones have -1 for the team.
TEST_F(skulls, akilldropstheownskullandthecarriedonesevenlyspaced)
{
    twobases();
    ASSERT_EQ(rules.bases.count, 2);
    clientrecord *victim = player("good", 16, 32, 48);
    clientrecord *killer = player("evil", 0, 0, 0);
    victim->state.skulls = 3;
    // Clears what was heard so far, so that the drop is the only message counted.
    forget();
    rules.ondeath(victim, killer);
    EXPECT_EQ(victim->state.skulls, 0);
    std::vector<messagereader> drops = heard(msg_skullsdropped);
    ASSERT_EQ(drops.size(), 1u);
    drop d = readdrop(drops[0]);
    EXPECT_EQ(d.client, victim->number);
    EXPECT_EQ(d.x, 256);
    EXPECT_EQ(d.y, 512);
    EXPECT_EQ(d.z, 768);
    ASSERT_EQ(d.skulls.size(), 4u);
    // The first yaw is not fixed, so the others are measured from it. Four skulls stand 360 / 4 =
    // 90 degrees apart: starting from 10 they are at 10, 100, 190 and 280.
    const int start = d.skulls[0][2];
    for(int k = 0; k < 4; k++)
    {
        EXPECT_EQ(d.skulls[k][0], k + 1);
        EXPECT_EQ(d.skulls[k][1], k ? -1 : 1);
        EXPECT_EQ(d.skulls[k][2], start + k * 90);
    }
    EXPECT_EQ(rules.skulllist.count, 4);

    // a suicide or a team kill drops the own skull alone
    for(clientrecord *actor : {(clientrecord *)nullptr, player("good", 0, 0, 0)})
    {
        victim->state.skulls = 4;
        forget();
        rules.ondeath(victim, actor);
        std::vector<messagereader> again = heard(msg_skullsdropped);
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(readdrop(again[0]).skulls.size(), 1u);
        EXPECT_EQ(victim->state.skulls, 0);
    }
}

TEST_F(skulls, nobodycarriesmorethanfiveandonlytheenemysskullscount)
{
    twobases();
    clientrecord *evil = player("evil", 0, 0, 0);
    clientrecord *good = player("good", 0, 0, 0);
    // The victim carries nothing, so each death adds just its own skull: seven deaths, five skulls
    // left.
    for(int k = 0; k < 7; k++)
        rules.ondeath(good, evil);
    // the good player's own skulls beyond five give way, oldest first
    EXPECT_EQ(rules.skulllist.count, 5);
    // a team's own skull is not taken; an unknown id is ignored
    forget();
    rules.takeskull(good, rules.skulllist[0].skullid);
    rules.takeskull(evil, 123456);
    EXPECT_TRUE(heard(msg_skulltaken).empty());
    EXPECT_EQ(good->state.skulls, 0);
    EXPECT_EQ(rules.skulllist.count, 5);

    // Copied first because taking a skull removes it from the list, which must not happen while
    // the list is being walked.
    std::vector<int32_t> ids;
    for(const skullstate &s : rules.skulllist)
        ids.push_back(s.skullid);
    // Starting with one makes the fifth skull one too many: the count goes 2, 3, 4, 5, 5.
    evil->state.skulls = 1;
    forget();
    for(int32_t id : ids)
        rules.takeskull(evil, id);
    EXPECT_EQ(evil->state.skulls, 5);
    // one past five is still heard taken, with five
    std::vector<messagereader> taken = heard(msg_skulltaken);
    ASSERT_EQ(taken.size(), 5u);
    // Two values come before the carrier's count and are skipped.
    taken.back().i();
    taken.back().i();
    EXPECT_EQ(taken.back().i(), 5);
    // a taken skull is gone: a second report of it takes nothing
    EXPECT_EQ(rules.skulllist.count, 0);
    // Back to 0 so that a skull wrongly taken again would show as 1, and not be hidden by the
    // limit of five.
    evil->state.skulls = 0;
    forget();
    rules.takeskull(evil, ids[0]);
    EXPECT_TRUE(heard(msg_skulltaken).empty());
    EXPECT_EQ(evil->state.skulls, 0);
}

// Skulls are banked at the enemy's base, index 0 for an evil player. Each adds a point to the team
// and to the player's flags, and the carrier is left with none.
TEST_F(skulls, bankingscoresandthefiftiethpointendsthegame)
{
    twobases();
    clientrecord *evil = player("evil", 0, 0, 0);
    evil->state.skulls = 3;
    rules.bankskulls(evil, 1); // its own base: nothing
    EXPECT_EQ(evil->state.skulls, 3);
    forget();
    rules.bankskulls(evil, 0);
    EXPECT_EQ(evil->state.skulls, 0);
    EXPECT_EQ(rules.teamscoreof("evil"), 3);
    EXPECT_EQ(evil->state.flags, 3);
    std::vector<messagereader> banked = heard(msg_skullsbanked);
    ASSERT_EQ(banked.size(), 1u);
    // In order: player, base, skulls banked, team, and then two totals, both 3 because this is the
    // first bank.
    const int expected[] = {evil->number, 0, 3, 2, 3, 3};
    for(int v : expected)
        EXPECT_EQ(banked[0].i(), v);
    // Scores are indexed by team number less one, so this is evil's. From 48, one skull makes 49
    // and the game goes on; the next makes 50 and sets intermissionend.
    rules.teamskullscores[1] = 48;
    evil->state.skulls = 1;
    rules.bankskulls(evil, 0);
    EXPECT_EQ(intermissionend, 0);
    evil->state.skulls = 1;
    rules.bankskulls(evil, 0);
    EXPECT_NE(intermissionend, 0);
    // outside the list
    rules.bankskulls(evil, 2);
    rules.bankskulls(evil, -1);
    // the result stands: after the end neither a bank nor a steal counts
    forget();
    evil->state.skulls = 2;
    rules.bankskulls(evil, 0);
    clientrecord *good = player("good", 1000, 0, 0);
    // Goes past the five seconds between robberies, so only the end of the game can be what stops
    // this steal.
    mapmillis += 6000;
    rules.bankskulls(good, 1);
    EXPECT_EQ(rules.teamscoreof("evil"), 50);
    EXPECT_EQ(evil->state.skulls, 2);
    EXPECT_TRUE(heard(msg_skullsbanked).empty());
    EXPECT_TRUE(heard(msg_skullsstolen).empty());
}

// A player who reaches the enemy's base without skulls steals instead of banking: the base's team
// loses a point and a skull appears at the base.
TEST_F(skulls, abasecanberobbedoncepersecondsfiveandnotpastfivestolenskulls)
{
    twobases();
    clientrecord *good = player("good", 1000, 0, 0);
    rules.teamskullscores[1] = 20;
    forget();
    rules.bankskulls(good, 1);
    EXPECT_EQ(rules.teamscoreof("evil"), 19);
    std::vector<messagereader> stolen = heard(msg_skullsstolen);
    ASSERT_EQ(stolen.size(), 1u);
    // The team's new score is 19, the base's x is 1000 * 16 = 16000, and the skull's id and yaw
    // follow before the closing -1.
    const int head[] = {good->number, 1, 1, 2, 19, 16000, 0, 0, rules.skulllist[0].skullid, rules.skulllist[0].yaw, -1};
    for(int v : head)
        EXPECT_EQ(stolen[0].i(), v);
    // A skull from a base stores the complement of the base's index as its dropper: ~1 is -2.
    // These values are negative, so they can't be mistaken for client numbers.
    EXPECT_EQ(rules.skulllist[0].skulldropper, ~1);
    // One millisecond short of five seconds. The refused try must not restart the wait, as the
    // next one succeeds 1 ms later.
    mapmillis += 4999;
    rules.bankskulls(good, 1);
    EXPECT_EQ(rules.teamscoreof("evil"), 19);
    mapmillis += 1;
    rules.bankskulls(good, 1);
    EXPECT_EQ(rules.teamscoreof("evil"), 18);
    // Three of the five tries succeed, 18 down to 15, and the last two are refused. Only mapmillis
    // is moved and no tick runs, so no skull expires in the meantime to make room.
    for(int k = 0; k < 5; k++)
    {
        mapmillis += 5000;
        rules.bankskulls(good, 1);
    }
    // five stolen skulls lie around: no sixth
    EXPECT_EQ(rules.teamscoreof("evil"), 15);
    EXPECT_EQ(rules.skulllist.count, 5);
}

TEST_F(skulls, skullsexpireaftertensecondswithonemessageperupdate)
{
    twobases();
    clientrecord *evil = player("evil", 0, 0, 0);
    clientrecord *good = player("good", 0, 0, 0);
    good->state.skulls = 2;
    rules.ondeath(good, evil);
    ASSERT_EQ(rules.skulllist.count, 3);
    std::set<int> ids;
    // Kept before the list empties. A set is used as the order of ids in the message is not part
    // of the rule.
    for(const skullstate &s : rules.skulllist)
        ids.insert(s.skullid);
    forget();
    // Nine seconds and 999 ms make 9999, still too early; the next millisecond completes the ten
    // seconds.
    seconds(9);
    tick(999);
    EXPECT_EQ(rules.skulllist.count, 3);
    tick(1);
    EXPECT_EQ(rules.skulllist.count, 0);
    std::vector<messagereader> expired = heard(msg_skullsexpired);
    // All three skulls share one message, which lists their ids up to -1.
    ASSERT_EQ(expired.size(), 1u);
    std::set<int> got;
    for(int id = expired[0].i(); id != -1 && !expired[0].overread(); id = expired[0].i())
        got.insert(id);
    EXPECT_EQ(got, ids);
}

TEST_F(skulls, aleaversskullsexpirepastfifteen)
{
    twobases();
    clientrecord *evil = player("evil", 0, 0, 0);
    clientrecord *good = player("good", 0, 0, 0);
    // 14 good skulls of earlier leavers lie around
    for(int k = 0; k < 14; k++)
    {
        skullstate *s = dynarrayaddzero(rules.skulllist);
        s->skullid = 1000 + k;
        s->skullteam = 1;
        // Dropped just now, so that age plays no part in which skulls go.
        s->droptime = gamemillis;
        // INT_MIN marks a skull whose dropper has left; it belongs to no client and no base.
        s->skulldropper = INT_MIN;
    }
    good->state.skulls = 5;
    // Brings the list to 20: 15 good skulls and the five carried ones.
    rules.ondeath(good, evil); // its own skull and five others
    good->state.skulls = 2;
    forget();
    rules.onleavegame(good, false); // starting to spectate loses the carried skulls only
    EXPECT_EQ(good->state.skulls, 0);
    EXPECT_EQ(rules.skulllist.count, 20);
    // A drop may exceed fifteen: there are now 16 good skulls and 21 in all. The limit is applied
    // when the player leaves, which expires one and brings the list back to 20.
    rules.ondeath(good, nullptr); // a sixteenth good skull
    rules.onleavegame(good, true);
    EXPECT_EQ(rules.skulllist.count, 20);
    int goodskulls = 0;
    for(const skullstate &s : rules.skulllist)
    {
        // The leaver's own skulls and the ones it had carried are all handed over to INT_MIN, so a
        // later client given the same number doesn't inherit them.
        EXPECT_EQ(s.skulldropper, INT_MIN);
        goodskulls += s.skullteam == 1;
    }
    EXPECT_EQ(goodskulls, 15);
    std::vector<messagereader> expired = heard(msg_skullsexpired);
    ASSERT_EQ(expired.size(), 1u);
    // One id and then the end: a single skull expired.
    expired[0].i();
    EXPECT_EQ(expired[0].i(), -1);
}

TEST_F(skulls, aclientsbaselististakenonceandthewelcomelistsskullsandcarriers)
{
    // Without map entities activate can't find bases and sets basesunknown, which keeps deaths
    // from dropping skulls until a client has sent its list.
    dynarrayfree(servermapentities);
    activate(rules, MODE_COLLECT);
    ASSERT_TRUE(rules.basesunknown);
    clientrecord *good = player("good", 0, 0, 0);
    clientrecord *evil = player("evil", 0, 0, 0);
    rules.ondeath(good, evil); // unknown bases: nothing drops
    EXPECT_EQ(rules.skulllist.count, 0);
    wire w;
    // The count comes first, then team, x, y and z for each base. Of the 25 sent, 20 are kept.
    w.i(25);
    for(int k = 0; k < 25; k++)
        w.i(1 + k % 2).i(16 * k).i(-32).i(0);
    bytebuffer b = makebufferview(w.bytes.data(), int(w.bytes.size()));
    rules.parseskullbases(b, true);
    EXPECT_FALSE(rules.basesunknown);
    ASSERT_EQ(rules.bases.count, 20);
    // Base 3 was sent with x 16 * 3 = 48, which is 3 units; the y of -32 is below the range and is
    // raised to 0.
    EXPECT_EQ(rules.bases[3].baseposition[0], 3);
    EXPECT_EQ(rules.bases[3].baseposition[1], 0);
    rules.ondeath(good, evil);
    evil->state.skulls = 2;
    rules.teamskullscores[0] = 7;
    uint8_t bytes[256];
    packetbuffer p;
    // Points the buffer part of the packet at a local array, so the welcome can be read back
    // without sending anything; p.len then tells how much was written.
    static_cast<bytebuffer &>(p) = makebufferview(bytes, int(sizeof(bytes)));
    rules.writemodewelcome(nullptr, p, true);
    messagereader m(std::vector<uint8_t>(bytes, bytes + p.len));
    const skullstate &s = rules.skulllist[0];
    // Scores 7 and 0, then one skull with id, team, yaw and position, then the carriers up to -1.
    // Only evil is listed there, since good carries nothing.
    const int expected[] = {msg_skullsetup, 7, 0, 1, s.skullid, 1, s.yaw, 0, 0, 0, evil->number, 2, -1};
    for(int v : expected)
        EXPECT_EQ(m.i(), v);
    EXPECT_TRUE(m.atend());
    // The change is refused because red is neither good nor evil, the two teams the mode keeps
    // scores for.
    EXPECT_FALSE(rules.maychangeteam(good, "good", "red"));
}
