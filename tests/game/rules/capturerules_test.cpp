// The capture rules: conversion times, neutralising and falling back, base points and ammo packs, refills, regeneration, the end by owning every base, spawning, the bases' ammo kinds and bases sent by a client.
#include <gtest/gtest.h>

#include "game/entitytypes.h"
#include "game/rules/capturerules.h"
#include "game/rules/gametables.h"
#include "game/rules/protocol.h"
#include "game/rules/serverupdate.h"
#include "tests/support/rulesgame.h"

namespace
{

// The numbers handed to activate. The tests below tell the two modes apart by stored packs, which
// are given out in the first only, and by the wait after a death, which the second does not have.
enum
{
    MODE_CAPTURE = 9,
    MODE_REGENCAPTURE = 10
};

// Drives the rules through the shared fixture's players and clock. Moving a player updates the
// counts of owners and enemies of a base at once, while conversion, points and packs advance only
// with tick().
struct capture : rulesgamefixture
{
    capturerules &rules = capturemoderules;

    // One base of shotgun ammo at (100, 100, 0), and a second far away when asked.
    void bases(int mode, bool second = false)
    {
        std::vector<mapentity> ents = {entity(ENT_BASE, 100, 100, 0, 1)};
        if(second)
            ents.push_back(entity(ENT_BASE, 1000, 1000, 0, 2));
        // The map has to be in place before the mode is activated, because activation builds the
        // list of bases from the map's entities.
        mapwith(ents);
        activate(rules, mode);
    }

    // Seconds until the base's owner is the team (-1 within the limit).
    int secondsuntilowned(int base, const char *team, int limit = 60)
    {
        // Ticks before it looks, so the result is at least 1 even for a base the team owns
        // already, and the clock has moved by exactly the returned number of seconds.
        for(int s = 1; s <= limit; s++)
        {
            tick();
            if(!strcmp(rules.bases[base].owner, team))
                return s;
        }
        return -1;
    }
};

} // namespace

// Taking a neutral base needs a count above 12. One enemy adds 2 a second and stands at 12 after
// six seconds, 14 after seven. Two add 3 a second and stand at 12 after four seconds, 15 after
// five.
TEST_F(capture, conversiontimesdependonthenumberofenemies)
{
    struct row
    {
        int enemies, seconds, perseconds;
    } rows[] = {{1, 7, 2}, {2, 5, 3}};
    for(const row &r : rows)
    {
        bases(MODE_CAPTURE);
        for(int k = 0; k < r.enemies; k++)
            player("good", 100 + k, 100, 0);
        // Checked before the first tick: entering the base is enough to be counted.
        ASSERT_EQ(rules.bases[0].enemies, r.enemies);
        tick();
        EXPECT_EQ(rules.bases[0].converted, r.perseconds) << r.enemies;
        // The one added is the tick spent above on reading the first second's conversion.
        EXPECT_EQ(secondsuntilowned(0, "good") + 1, r.seconds) << r.enemies;
        EXPECT_EQ(rules.bases[0].owners, r.enemies);
        EXPECT_EQ(rules.bases[0].capturetime, 0);
        // Takes this row's players out, so that the next row's enemies are only those it adds. The
        // entry at index 0 stays.
        removeallbots();
        dynarrayremovemany(clientlist, 1, clientlist.count - 1);
    }
}

TEST_F(capture, ownedbaseisneutralisedandanenemywholeavesletsthecountfall)
{
    bases(MODE_CAPTURE, true); // one base alone would end the game once taken
    clientrecord *evil = player("evil", 100, 100, 0);
    ASSERT_EQ(secondsuntilowned(0, "evil"), 7);
    moveto(evil, 500, 500, 0);
    EXPECT_EQ(rules.bases[0].owners, 0);
    // The player is created far from both bases and the messages are cleared before the move, so
    // the single state message expected below can only come from entering the base.
    clientrecord *good = player("good", 2000, 2000, 0);
    forget();
    moveto(good, 90, 100, 10);
    EXPECT_STREQ(rules.bases[0].enemy, "good");
    std::vector<messagereader> news = heard(msg_basestate);
    // Entering sends the state at once, without a tick. Its fields are the base's index, owner,
    // enemy, conversion count and stored packs.
    ASSERT_EQ(news.size(), 1u);
    messagereader &m = news[0];
    EXPECT_EQ(m.i(), 0);
    EXPECT_EQ(m.s(), "evil");
    EXPECT_EQ(m.s(), "good");
    EXPECT_EQ(m.i(), 0); // converted
    EXPECT_EQ(m.i(), 0); // nothing stored yet
    // 2 per second: past 27 after 14 seconds the base turns neutral
    seconds(13);
    EXPECT_STREQ(rules.bases[0].owner, "evil");
    // Thirteen seconds gave 26 and this one gives 28. The owner's name goes and the count restarts
    // at 0, but the enemy stays, so taking the now neutral base begins without a new entry.
    tick();
    EXPECT_STREQ(rules.bases[0].owner, "");
    EXPECT_STREQ(rules.bases[0].enemy, "good");
    EXPECT_EQ(rules.bases[0].converted, 0);
    seconds(3);
    EXPECT_EQ(rules.bases[0].converted, 6);
    // the enemy leaves: the count falls by the owners inside plus 2 a second
    moveto(good, 3000, 3000, 0);
    // No owner is inside, so the fall is 0 + 2 and 6 becomes 4.
    tick();
    EXPECT_EQ(rules.bases[0].converted, 4);
    // Two more seconds bring 4 to 2 and then to 0. Reaching 0 also clears the enemy's name, which
    // leaves the base neutral with nobody converting it.
    seconds(2);
    EXPECT_STREQ(rules.bases[0].enemy, "");
    EXPECT_EQ(rules.bases[0].converted, 0);
}

TEST_F(capture, acontestedbaseonlyresendsitsstate)
{
    bases(MODE_CAPTURE, true);
    player("evil", 100, 100, 0);
    ASSERT_EQ(secondsuntilowned(0, "evil"), 7);
    player("good", 3000, 3000, 0);
    moveto(clientlist.last(), 100, 110, 0);
    // Drops the message caused by the entry itself, so that the three counted below are one for
    // each second of the standoff.
    forget();
    seconds(3);
    EXPECT_EQ(rules.bases[0].converted, 0);
    EXPECT_EQ(heard(msg_basestate).size(), 3u);
}

TEST_F(capture, pointseverytensecondsandapackeveryfifteenuptofive)
{
    bases(MODE_CAPTURE, true);
    clientrecord *good = player("good", 100, 100, 0);
    player("evil", 1000, 1000, 0);
    // Both players began in the same state, so this one wait also gives the second base to its
    // team, which the next assertion confirms.
    secondsuntilowned(0, "good");
    ASSERT_STREQ(rules.bases[1].owner, "evil");
    forget();
    seconds(9);
    EXPECT_EQ(rules.teamscoreof("good"), 0);
    tick();
    EXPECT_EQ(rules.teamscoreof("good"), 1);
    std::vector<messagereader> points = heard(msg_basepoints);
    // Each message carries the base's index, the owning team and that team's new total.
    ASSERT_EQ(points.size(), 2u); // one per team's base
    EXPECT_EQ(points[0].i(), 0);
    EXPECT_EQ(points[0].s(), "good");
    EXPECT_EQ(points[0].i(), 1);
    seconds(5);
    EXPECT_EQ(rules.bases[0].storedammo, 1);
    // With the 15 seconds before, the base has been owned for 105 seconds. That would be seven
    // packs, but the store stops at 5, and it makes ten points at one every ten seconds.
    seconds(15 * 6);
    EXPECT_EQ(rules.bases[0].storedammo, 5);
    EXPECT_EQ(rules.teamscoreof("good"), 10);
    dynarray<teamscorepair> scores;
    rules.listteamscores(scores);
    EXPECT_EQ(scores.count, 2);
    dynarrayfree(scores);

    // a refill only inside an own base with packs, and only below the maximum
    const itemspec &shells = itemtable[0];
    good->state.ammo[GUN_SHOTGUN] = shells.max;
    rules.takebaseammo(good);
    EXPECT_EQ(rules.bases[0].storedammo, 5);
    // One round short is enough to spend a whole pack: the store drops to 4 while the ammo is held
    // at the maximum, so the rest of the pack is lost.
    good->state.ammo[GUN_SHOTGUN] = shells.max - 1;
    forget();
    rules.takebaseammo(good);
    EXPECT_EQ(rules.bases[0].storedammo, 4);
    EXPECT_EQ(good->state.ammo[GUN_SHOTGUN], shells.max);
    std::vector<messagereader> refill = heard(msg_ammorefill);
    ASSERT_EQ(refill.size(), 1u);
    EXPECT_EQ(refill[0].i(), good->number);
    EXPECT_EQ(refill[0].i(), GUN_SHOTGUN);
    good->state.ammo[GUN_SHOTGUN] = 0;
    moveto(good, 1000, 1000, 0); // the enemy base
    rules.takebaseammo(good);
    EXPECT_EQ(good->state.ammo[GUN_SHOTGUN], 0);
    moveto(good, 100, 100, 0);
    // Back in the own base with packs in store, only the death is left to refuse the refill.
    good->state.lifestate = CS_DEAD;
    rules.takebaseammo(good);
    EXPECT_EQ(good->state.ammo[GUN_SHOTGUN], 0);
}

TEST_F(capture, regencapturehealsarmoursandrearmstheowners)
{
    bases(MODE_REGENCAPTURE, true);
    clientrecord *good = player("good", 100, 100, 0);
    player("evil", 1000, 1000, 0);
    secondsuntilowned(0, "good");
    good->state.health = 50;
    good->state.armourtype = 0;
    // Eighty points of the lower armour type are given on purpose. The base raises the type to 1
    // and starts the points over, so the result is 10 and not 90.
    good->state.armour = 80;
    good->state.ammo[GUN_SHOTGUN] = 0;
    forget();
    tick();
    EXPECT_EQ(good->state.health, 60);
    EXPECT_EQ(good->state.armourtype, 1);
    EXPECT_EQ(good->state.armour, 10);
    // A fifth of what the item normally adds, rounded down by the integer division.
    const int shells = itemtable[0].add * 20 / 100;
    EXPECT_EQ(good->state.ammo[GUN_SHOTGUN], shells);
    std::vector<messagereader> heal = heard(msg_baseheal);
    ASSERT_GE(heal.size(), 1u);
    // After the player's number come the new totals for health and armour, then the ammo kind and
    // its count, so a client can set them without adding.
    EXPECT_EQ(heal[0].i(), good->number);
    EXPECT_EQ(heal[0].i(), 60);
    EXPECT_EQ(heal[0].i(), 10);
    EXPECT_EQ(heal[0].i(), GUN_SHOTGUN);
    EXPECT_EQ(heal[0].i(), shells);
    EXPECT_EQ(rules.bases[0].storedammo, 0);
    // regen modes have no items: no refills
    rules.bases[0].storedammo = 3;
    rules.takebaseammo(good);
    EXPECT_EQ(rules.bases[0].storedammo, 3);
}

TEST_F(capture, owningeveryvalidbaseendsthegame)
{
    mapwith({entity(ENT_BASE, 100, 100, 0, 1), entity(ENT_BASE, 400, 100, 0, 3), entity(ENT_BASE, 800, 0, 0, 9)});
    activate(rules, MODE_CAPTURE);
    ASSERT_EQ(rules.bases.count, 3);
    EXPECT_EQ(rules.bases[2].ammotype, 9); // invalid: ignored by every rule
    player("good", 100, 100, 0);
    player("good", 400, 100, 0);
    secondsuntilowned(0, "good");
    EXPECT_STREQ(rules.bases[1].owner, "good");
    // Both bases changed hands in the update just run, and that same update does not end the game.
    EXPECT_EQ(intermissionend, 0);
    // the next update sees every base owned
    tick();
    EXPECT_NE(intermissionend, 0);
    EXPECT_EQ(rules.teamscoreof("good"), 10000);
    EXPECT_EQ(maptimelimit, mapmillis);
    std::vector<messagereader> points = heard(msg_basepoints);
    ASSERT_FALSE(points.empty());
    // An index of -1 stands where a base's index would, and marks a total that belongs to no
    // single base.
    EXPECT_EQ(points.back().i(), -1);
    EXPECT_EQ(points.back().s(), "good");
    EXPECT_EQ(points.back().i(), 10000);
    // the game is over: the bases stand still
    const int converted = rules.bases[0].converted;
    tick();
    EXPECT_EQ(rules.bases[0].converted, converted);
}

TEST_F(capture, adeadplayerwaitsfivesecondsonlyincapture)
{
    for(int mode : {MODE_CAPTURE, MODE_REGENCAPTURE})
    {
        bases(mode);
        clientrecord *p = player("good", 0, 0, 0);
        p->state.lifestate = CS_DEAD;
        p->state.deathtime = mapmillis - 4900;
        // With a frame length of zero only mapmillis and the time of death decide, so 4900 ms is
        // too early in capture and 5000 ms is just enough.
        framemillis = 0;
        EXPECT_EQ(rules.mayspawn(p, false), mode == MODE_REGENCAPTURE);
        // The second argument lifts the wait, even in capture.
        EXPECT_TRUE(rules.mayspawn(p, true));
        p->state.deathtime = mapmillis - 5000;
        EXPECT_TRUE(rules.mayspawn(p, false));
    }
}

TEST_F(capture, baseammokindsfollowthemapattributes)
{
    // Kinds are drawn at random, so one round proves little: three independent draws from five
    // kinds differ by luck in 12 of 25 cases. Twenty rounds in a row make such luck negligible.
    for(int round = 0; round < 20; round++)
    {
        // fixed, random, two groups of two and a third group
        mapwith({entity(ENT_BASE, 0, 0, 0, 4), entity(ENT_BASE, 0, 0, 0, 0), entity(ENT_BASE, 0, 0, 0, -1),
                 entity(ENT_BASE, 0, 0, 0, -2), entity(ENT_BASE, 0, 0, 0, -1), entity(ENT_BASE, 0, 0, 0, -2),
                 entity(ENT_BASE, 0, 0, 0, -3)});
        activate(rules, MODE_CAPTURE);
        ASSERT_EQ(rules.bases.count, 7);
        EXPECT_EQ(rules.bases[0].ammotype, 4);
        EXPECT_GE(rules.bases[1].ammotype, 1);
        EXPECT_LE(rules.bases[1].ammotype, 5);
        EXPECT_EQ(rules.bases[4].ammotype, rules.bases[2].ammotype);
        EXPECT_EQ(rules.bases[5].ammotype, rules.bases[3].ammotype);
        // each new group takes a kind no earlier group uses
        EXPECT_NE(rules.bases[3].ammotype, rules.bases[2].ammotype);
        EXPECT_NE(rules.bases[6].ammotype, rules.bases[2].ammotype);
        EXPECT_NE(rules.bases[6].ammotype, rules.bases[3].ammotype);
    }
    // at most 100 bases
    std::vector<mapentity> many(150, entity(ENT_BASE, 1, 2, 3, 1));
    mapwith(many);
    activate(rules, MODE_CAPTURE);
    EXPECT_EQ(rules.bases.count, 100);
    // no item list yet: the bases wait for a client
    itemsunknown = true;
    rules.setupmode();
    EXPECT_TRUE(rules.basesunknown);
    EXPECT_EQ(rules.bases.count, 0);
}

TEST_F(capture, aclientsbaselististakenonceandboundedandthewelcomelistsit)
{
    // Without map entities activation cannot build the bases and leaves basesunknown set, which is
    // the state in which a client's list is accepted.
    dynarrayfree(servermapentities);
    activate(rules, MODE_CAPTURE);
    ASSERT_TRUE(rules.basesunknown);
    struct row
    {
        const char *what;
        wire w;
        int bases;
    } rows[] = {
        {"negative count", wire().i(-1), 0},
        {"zero count", wire().i(0), 0},
        {"huge count, nothing behind", wire().i(1000000000), 0},
        {"cut in the second base", wire().i(2).i(1).i(16).i(32).i(48).i(2).i(16), 1},
        {"more than 100", [] {
             wire w;
             w.i(130);
             for(int k = 0; k < 130; k++)
                 w.i(1).i(16).i(16).i(16);
             return w;
         }(), 100},
    };
    for(row &r : rows)
    {
        // Puts basesunknown back, so that each row's list is again the first one and gets parsed.
        rules.cleanupmode();
        bytebuffer b = makebufferview(r.w.bytes.data(), int(r.w.bytes.size()));
        rules.parsebases(b, true);
        // A list that ends early keeps the bases read whole, here one of two. Even an empty or
        // negative list settles the question, so no later client is asked.
        EXPECT_EQ(rules.bases.count, r.bases) << r.what;
        EXPECT_FALSE(rules.basesunknown) << r.what;
    }
    // negative coordinates are raised to 0, 7 gives a random kind; without commit nothing is taken
    rules.cleanupmode();
    // Coordinates are sent in sixteenths, so 320 becomes 20. The second base's kind of -5 is no
    // ammo kind but names a group.
    wire w = wire().i(2).i(7).i(-160).i(320).i(-16).i(-5).i(16).i(16).i(16);
    bytebuffer uncommitted = makebufferview(w.bytes.data(), int(w.bytes.size()));
    rules.parsebases(uncommitted, false);
    EXPECT_TRUE(rules.basesunknown);
    EXPECT_EQ(rules.bases.count, 0);
    player("good", 0, 20, 0);
    forget();
    bytebuffer committed = makebufferview(w.bytes.data(), int(w.bytes.size()));
    rules.parsebases(committed, true);
    ASSERT_EQ(rules.bases.count, 2);
    EXPECT_EQ(rules.bases[0].baseposition[0], 0);
    EXPECT_EQ(rules.bases[0].baseposition[1], 20);
    EXPECT_EQ(rules.bases[0].baseposition[2], 0);
    EXPECT_GE(rules.bases[0].ammotype, 1);
    EXPECT_LE(rules.bases[0].ammotype, 5);
    EXPECT_EQ(rules.bases[1].ammogroup, -5);
    EXPECT_EQ(rules.bases[0].enemies, 1); // the live player standing there counts
    // a second list changes nothing
    bytebuffer again = makebufferview(w.bytes.data(), int(w.bytes.size()));
    rules.parsebases(again, true);
    EXPECT_EQ(rules.bases.count, 2);

    // everybody heard the list; a connecting player also hears the totals
    std::vector<messagereader> setup = heard(msg_basesetup);
    // One message, so the refused second list was not passed on. The enemy's name in it is still
    // empty: the list went out before the player standing there was counted.
    ASSERT_EQ(setup.size(), 1u);
    EXPECT_EQ(setup[0].i(), 2);
    EXPECT_EQ(setup[0].i(), rules.bases[0].ammotype);
    EXPECT_EQ(setup[0].s(), "");
    EXPECT_EQ(setup[0].s(), "");
    rules.bases.count = 1;
    copytext(rules.bases[0].owner, "evil");
    rules.bases[0].storedammo = 3;
    dynarrayadd(rules.basescores, teambasepoints{"evil", 7});
    packetbuffer p;
    uint8_t bytes[256];
    // Only the buffer part of the packet is replaced. It now writes into the local array, where
    // the bytes can be read back up to p.len.
    static_cast<bytebuffer &>(p) = makebufferview(bytes, int(sizeof(bytes)));
    rules.writemodewelcome(nullptr, p, true);
    messagereader m(std::vector<uint8_t>(bytes, bytes + p.len));
    // The team totals come before the bases, each as a points message with index -1. The check for
    // the end further down proves that nothing else follows.
    EXPECT_EQ(m.i(), msg_basepoints);
    EXPECT_EQ(m.i(), -1);
    EXPECT_EQ(m.s(), "evil");
    EXPECT_EQ(m.i(), 7);
    EXPECT_EQ(m.i(), msg_basesetup);
    EXPECT_EQ(m.i(), 1);
    EXPECT_EQ(m.i(), rules.bases[0].ammotype);
    EXPECT_EQ(m.s(), "evil");
    EXPECT_EQ(m.s(), "good");
    EXPECT_EQ(m.i(), rules.bases[0].converted);
    EXPECT_EQ(m.i(), 3);
    EXPECT_TRUE(m.atend());
    // the server info: indices of the team's bases
    static_cast<bytebuffer &>(p) = makebufferview(bytes, int(sizeof(bytes)));
    EXPECT_TRUE(rules.writeteaminfo("evil", p));
    messagereader info(std::vector<uint8_t>(bytes, bytes + p.len));
    // The number of bases the team owns comes first, then their indices.
    EXPECT_EQ(info.i(), 1);
    EXPECT_EQ(info.i(), 0);
    EXPECT_TRUE(rules.hidesfrags());
}
