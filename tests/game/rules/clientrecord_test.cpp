// Tests of participants' records: defaults, resets, projectile lists, loadouts, names, look-up, fast moves and packet notifications.
#include <climits>
#include <cstring>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "base/random.h"
#include "game/rules/clientrecord.h"
#include "game/rules/gametables.h"
#include "game/rules/servergame.h"

namespace
{

// Records made by a test, in clientlist unless asked otherwise; all freed and
// the server lists emptied at the end.
struct recordfixture : testing::Test
{
    // Holds the records TearDown frees, listed or not. A test that frees one itself must first
    // take it out of here, or it would be freed twice.
    dynarray<clientrecord *> made;

    // The number doubles as the owner's number, so the record counts as a client of its own. With
    // listed false it stays out of clientlist and unconnected, for tests that look at one record
    // alone.
    clientrecord *addrecord(int number, const char *name, bool listed = true)
    {
        clientrecord *r = newclientrecord();
        r->number = r->ownernumber = number;
        copytext(r->playername, name);
        r->connected = listed;
        dynarrayadd(made, r);
        if(listed)
            dynarrayadd(clientlist, r);
        return r;
    }

    // A bot's number is BOTNUMBERBASE plus its slot, so slot 0 is number 128 and slot 3 is 131.
    // The record goes into clientlist through addrecord and into botslots by index, since counting
    // walks the one and look-up by number uses the other.
    clientrecord *addbot(int slot, const char *name)
    {
        clientrecord *r = addrecord(BOTNUMBERBASE + slot, name);
        r->state.aitype = 1;
        // Grows the list until the index exists: slot 3 on an empty list adds four nulls, of which
        // the last is then overwritten. Slots 0 to 2 stay null, which is how a bot number without
        // a bot looks.
        while(botslots.length() <= slot)
            dynarrayadd(botslots, (clientrecord *)nullptr);
        botslots[slot] = r;
        return r;
    }

    void TearDown() override
    {
        // The lists let go of their pointers before the records are freed, so none of them holds a
        // dangling one.
        clientlist.count = 0;
        connectinglist.count = 0;
        botslots.count = 0;
        for(clientrecord *r : made)
            freeclientrecord(r);
        dynarrayfree(made);
        // The clock and check time are globals that outlive the fixture; left set, they would
        // shift the windows of the next test.
        mapmillis = 0;
        maptimelimit = 0;
        nextexcesscheck = 0;
    }
};

// A plain copy of what spawnloadout sets. Both loadoutof and the table of cases fill it by
// position, so the order of the members matters.
struct loadout
{
    int armourtype, armour, health, gun;
    int ammo[7];
};

// Uses a fresh record for each call, so nothing from an earlier mode carries over, and copies the
// values out before the record is freed. Modes with a random draw also depend on the generator's
// state, so seed it first.
loadout loadoutof(int mode)
{
    clientrecord *r = newclientrecord();
    spawnloadout(r->state, mode);
    loadout l = {r->state.armourtype, r->state.armour, r->state.health, r->state.gun, {}};
    for(int i = 0; i < 7; i++)
        l.ammo[i] = r->state.ammo[i];
    freeclientrecord(r);
    return l;
}

} // namespace

TEST_F(recordfixture, newrecordisdeadwithpistolandfistammoonly)
{
    clientrecord *r = addrecord(0, "a", false);
    const playergamestate &s = r->state;
    EXPECT_EQ(s.lifestate, CS_DEAD);
    EXPECT_EQ(s.stateatedit, CS_DEAD);
    EXPECT_EQ(s.health, 100);
    EXPECT_EQ(s.maxhealth, 100);
    EXPECT_EQ(s.armour, 0);
    EXPECT_EQ(s.gun, GUN_PISTOL);
    EXPECT_EQ(s.ammo[GUN_FIST], 1);
    // The pistol is in hand yet has no ammo: a new record can't shoot until spawnloadout has
    // supplied it.
    for(int gun = 1; gun < 12; gun++)
        EXPECT_EQ(s.ammo[gun], 0) << gun;
    EXPECT_EQ(s.spawntime, -1);
    EXPECT_FLOAT_EQ(s.position[2], -1e10f);
    EXPECT_EQ(r->playermodel, -1);
    // Modes may be negative (the loadout table has -1, -2 and -3), so -1 could not mark a missing
    // vote; INT_MAX does.
    EXPECT_EQ(r->modevote, INT_MAX);
    EXPECT_EQ(r->authkickvictim, -1);
    EXPECT_FALSE(r->connected);

    // a reused record comes back the same, its queue and buffers emptied
    r->state.frags = 9;
    r->state.lifestate = CS_ALIVE;
    r->privilege = PRIV_ADMIN;
    dynarrayadd(r->messagebuffer, uint8_t(7));
    // Held by pointer, so the reset has to put the pointer itself back to null, unlike the names,
    // which are copied into the record.
    r->authkickreason = dupstring("spam");
    resetclientrecord(r);
    EXPECT_EQ(r->state.frags, 0);
    EXPECT_EQ(r->state.lifestate, CS_DEAD);
    EXPECT_EQ(r->privilege, PRIV_NONE);
    EXPECT_EQ(r->messagebuffer.length(), 0);
    EXPECT_EQ(r->authkickreason, nullptr);
}

// Both records get the same leftovers and differ only in life state, so the one difference allowed
// afterwards is dead against spectator. An alive player comes out dead and has to spawn again.
TEST_F(recordfixture, mapchangeresetkeepsspectatorsandclearsscores)
{
    // Not zero, so that a playstarttime taken from the clock can be told from one merely cleared.
    gamemillis = 4321;
    clientrecord *player = addrecord(0, "p");
    clientrecord *watcher = addrecord(1, "w");
    for(clientrecord *r : {player, watcher})
    {
        r->state.frags = 5;
        r->state.deaths = 2;
        // Health must follow the lowered maximum: 150 goes back to 100 and health is filled to the
        // same 100.
        r->state.maxhealth = 150;
        r->state.timeplayed = 9000;
        r->state.effectiveness = 3.5f;
        addprojectile(r->state.rockets, 4);
        copytext(r->mapvote, "dust");
        r->modevote = 3;
        r->clientmapcrc = 77;
        r->excesstime = 50;
        r->timesynced = true;
        r->overflowcount = 150;
    }
    player->state.lifestate = CS_ALIVE;
    watcher->state.lifestate = CS_SPECTATOR;
    for(clientrecord *r : clientlist)
        mapchangereset(r);
    EXPECT_EQ(player->state.lifestate, CS_DEAD);
    EXPECT_EQ(watcher->state.lifestate, CS_SPECTATOR);
    for(clientrecord *r : {player, watcher})
    {
        EXPECT_EQ(r->state.frags, 0);
        EXPECT_EQ(r->state.deaths, 0);
        EXPECT_EQ(r->state.maxhealth, 100);
        EXPECT_EQ(r->state.health, 100);
        EXPECT_EQ(r->state.timeplayed, 0);
        EXPECT_EQ(r->state.effectiveness, 0.0f);
        EXPECT_EQ(r->state.rockets.count, 0);
        EXPECT_EQ(r->state.playstarttime, 4321);
        EXPECT_STREQ(r->mapvote, "");
        EXPECT_EQ(r->modevote, INT_MAX);
        EXPECT_EQ(r->clientmapcrc, 0);
        EXPECT_EQ(r->excesstime, 0);
        EXPECT_FALSE(r->timesynced);
        EXPECT_EQ(r->overflowcount, 0);
    }
    // TearDown leaves gamemillis alone, so it is put back here.
    gamemillis = 0;
}

// The list holds eight ids. A ninth doesn't push out the oldest but drops all eight, leaving a
// count of 1 with the new id in front.
TEST(projectiles, ninthidrestartsthelistandremovalmovesthelastin)
{
    projectilelist list = {};
    for(int id = 1; id <= 8; id++)
        addprojectile(list, id);
    EXPECT_EQ(list.count, 8);
    addprojectile(list, 9);
    EXPECT_EQ(list.count, 1);
    EXPECT_EQ(list.ids[0], 9);

    // Removing 10 from 10, 20, 30 moves the last id into the gap and gives 30, 20. The order is
    // not kept, so an index is no longer valid after a removal.
    projectilelist small = {};
    for(int id : {10, 20, 30})
        addprojectile(small, id);
    EXPECT_TRUE(removeprojectile(small, 10));
    EXPECT_EQ(small.count, 2);
    EXPECT_EQ(small.ids[0], 30);
    // A second removal of the same id reports false and leaves the count alone, so one projectile
    // can't be used up twice.
    EXPECT_FALSE(removeprojectile(small, 10));
    EXPECT_EQ(small.count, 2);
}

// Where a mode belongs to two families the row shows which wins: 12 is both instagib and ctf, and
// gets 1 health and no armour rather than ctf's 50. An unknown mode such as 99 gets the same as
// ffa.
TEST(loadouts, everymodefamily)
{
    const struct
    {
        int mode;
        loadout expected;
    } cases[] = {
        // armour type, armour, health, gun, ammo 0..6
        {99, {0, 25, 100, 6, {1, 0, 0, 0, 0, 1, 40}}},     // not a mode
        {-1, {0, 0, 100, 0, {1, 0, 0, 0, 0, 0, 0}}},       // demo
        {3, {0, 0, 1, 4, {1, 0, 0, 0, 100, 0, 0}}},        // instagib
        {12, {0, 0, 1, 4, {1, 0, 0, 0, 100, 0, 0}}},       // insta ctf: instagib first
        {10, {0, 25, 100, 6, {1, 0, 0, 0, 0, 1, 40}}},     // regen capture
        {5, {1, 100, 100, 2, {1, 20, 20, 10, 10, 20, 0}}}, // efficiency
        {17, {1, 100, 100, 2, {1, 20, 20, 10, 10, 20, 0}}},// effic ctf: efficiency first
        {11, {0, 50, 100, 6, {1, 0, 0, 0, 0, 1, 40}}},     // ctf
        {15, {0, 50, 100, 6, {1, 0, 0, 0, 0, 1, 40}}},     // hold
        {20, {0, 50, 100, 6, {1, 0, 0, 0, 0, 1, 40}}},     // collect
        {-2, {0, 25, 100, 6, {1, 0, 0, 0, 0, 1, 80}}},     // deathmatch single player
        {-3, {0, 0, 100, 6, {1, 0, 0, 0, 0, 1, 80}}},      // classic single player keeps its armour
        {0, {0, 25, 100, 6, {1, 0, 0, 0, 0, 1, 40}}},      // ffa
        {1, {0, 25, 100, 6, {1, 0, 0, 0, 0, 1, 40}}},      // coop edit
    };
    for(const auto &c : cases)
    {
        // The mode is printed with each failure, because the source position is the same for every
        // row.
        const loadout got = loadoutof(c.mode);
        EXPECT_EQ(got.armourtype, c.expected.armourtype) << "mode " << c.mode;
        EXPECT_EQ(got.armour, c.expected.armour) << "mode " << c.mode;
        EXPECT_EQ(got.health, c.expected.health) << "mode " << c.mode;
        EXPECT_EQ(got.gun, c.expected.gun) << "mode " << c.mode;
        for(int gun = 0; gun < 7; gun++)
            EXPECT_EQ(got.ammo[gun], c.expected.ammo[gun]) << "mode " << c.mode << " gun " << gun;
    }
}

// The draw is random, so the test checks what must hold for any draw, over 200 seeds in each of
// three modes, instead of fixed loadouts.
TEST(loadouts, tacticsgivestwodifferentweapons)
{
    // Indexed by gun; entry 0 only fills the place of the fist. Without items to pick up the
    // amounts double, so gun 1 gives 10 or 20.
    const int amounts[6] = {0, 10, 20, 5, 5, 10};
    for(int mode : {7, 8, 9})
    {
        const bool noitems = (modeflags(mode) & M_NOITEMS) != 0;
        const int factor = noitems ? 2 : 1;
        for(uint32_t seed = 1; seed <= 200; seed++)
        {
            // Seeding right before the call makes a failure repeatable from the seed in its
            // message.
            mtseed(seed);
            const loadout l = loadoutof(mode);
            EXPECT_EQ(l.armourtype, 1);
            EXPECT_EQ(l.armour, 100);
            EXPECT_EQ(l.ammo[6], 40);
            // These two are ASSERT because the gun indexes the ammo array further down.
            ASSERT_GE(l.gun, 1);
            ASSERT_LE(l.gun, 5);
            // no-items tactics adds one grenade on top of whatever was drawn
            const int grenadebonus = noitems ? 1 : 0;
            int weapons = 0;
            for(int gun = 1; gun <= 5; gun++)
            {
                // Taking the bonus off tells a drawn grenade launcher from the bare extra: without
                // items, 21 becomes 20 and counts as a weapon, while 1 becomes 0 and is skipped.
                const int ammo = l.ammo[gun] - (gun == 5 ? grenadebonus : 0);
                if(ammo == 0)
                    continue;
                EXPECT_EQ(ammo, amounts[gun] * factor) << "mode " << mode << " seed " << seed << " gun " << gun;
                weapons++;
            }
            // Drawing the same gun twice would leave one weapon with ammo, so a count of two
            // proves the draws differ.
            EXPECT_EQ(weapons, 2) << "mode " << mode << " seed " << seed;
            EXPECT_GT(l.ammo[l.gun], 0);
        }
    }
}

// A name gets its owner's number when it is empty, shared or a bot's: round brackets for players,
// square ones for bots. A unique player name comes back as it is.
TEST_F(recordfixture, displaynamesmarkemptysharedandbotnames)
{
    clientrecord *alice = addrecord(0, "alice");
    clientrecord *twin1 = addrecord(1, "twin");
    clientrecord *twin2 = addrecord(2, "twin");
    clientrecord *nameless = addrecord(3, "");
    clientrecord *bot = addbot(0, "bert");
    EXPECT_STREQ(displayname(alice, nullptr), "alice");
    EXPECT_STREQ(displayname(twin1, nullptr), "twin \fs\f5(1)\fr");
    EXPECT_STREQ(displayname(twin2, nullptr), "twin \fs\f5(2)\fr");
    EXPECT_STREQ(displayname(nameless, nullptr), " \fs\f5(3)\fr");
    EXPECT_STREQ(displayname(bot, nullptr), "bert \fs\f5[128]\fr");
    // a proposed name is judged against the others
    EXPECT_STREQ(displayname(alice, "twin"), "twin \fs\f5(0)\fr");
    // Only the proposed name counts: twin1's stored name is shared, but zed is not, so no number
    // is added.
    EXPECT_STREQ(displayname(twin1, "zed"), "zed");
    // three results stay alive at once
    const char *a = displayname(twin1, nullptr), *b = displayname(twin2, nullptr), *c = displayname(bot, nullptr);
    // The returned pointers are not the caller's to free. Had the calls one buffer between them,
    // all three would read as the bot's name here.
    EXPECT_STREQ(a, "twin \fs\f5(1)\fr");
    EXPECT_STREQ(b, "twin \fs\f5(2)\fr");
    EXPECT_STREQ(c, "bert \fs\f5[128]\fr");

    EXPECT_TRUE(nameinuse(twin1, nullptr));
    // With null the record's own name is looked for among the others; alice is not matched against
    // herself, or every name would be in use.
    EXPECT_FALSE(nameinuse(alice, nullptr));
    copytext(alice->teamname, "evil");
    EXPECT_TRUE(teamhasplayers("evil"));
    EXPECT_FALSE(teamhasplayers("good"));
}

// The arguments are a number to leave out (-1 for none), skip spectators, skip bots, and count
// privileged spectators after all. The three records are a player, a spectator and a bot, so each
// flag changes the count by one.
TEST_F(recordfixture, countingskipsspectatorsandbotsasasked)
{
    addrecord(0, "a");
    clientrecord *watcher = addrecord(1, "w");
    watcher->state.lifestate = CS_SPECTATOR;
    addbot(0, "b");
    EXPECT_EQ(countclients(-1, false, false, false), 3);
    EXPECT_EQ(countclients(0, false, false, false), 2);
    EXPECT_EQ(countclients(-1, true, false, false), 2);
    EXPECT_EQ(countclients(-1, false, true, false), 2);
    EXPECT_EQ(countclients(-1, true, true, true), 1);
    // With a privilege the spectator passes the spectator filter, but only while the last argument
    // is true: 2 against 1.
    watcher->privilege = PRIV_MASTER;
    EXPECT_EQ(countclients(-1, true, true, true), 2);
    EXPECT_EQ(countclients(-1, true, true, false), 1);
}

// Numbers from 128 up are turned into an index into botslots, so the bounds of that list decide
// the result. Number 200 is asked for with an empty list, one entry short, and present.
TEST_F(recordfixture, findclientlooksupbotsbytheirslot)
{
    EXPECT_EQ(findclient(200), nullptr);
    clientrecord *bot = addbot(3, "b");
    EXPECT_EQ(findclient(131), bot);
    EXPECT_EQ(findclient(130), nullptr);
    // 200 is slot 72: with 72 slots there is none
    while(botslots.length() < 72)
        dynarrayadd(botslots, (clientrecord *)nullptr);
    // The last valid index is 71 here, so a bounds check that is off by one would read past the
    // end.
    EXPECT_EQ(findclient(200), nullptr);
    clientrecord *far = addbot(72, "far");
    EXPECT_EQ(findclient(200), far);
    // Numbers outside both ranges must give null and not be used as an index.
    EXPECT_EQ(findclient(-1), nullptr);
    EXPECT_EQ(findclient(INT_MAX), nullptr);
}

TEST_F(recordfixture, fastmovesnearapushareexcused)
{
    // without a peer the push window is 3000 ms either side
    clientrecord *r = addrecord(0, "runner");
    r->state.lifestate = CS_ALIVE;
    // An excesstime of 0 means not marked, so the clock starts away from 0.
    mapmillis = 10000;
    markexcess(r);
    EXPECT_EQ(r->excesstime, 10000);
    // No check was due yet, so marking schedules one at the end of the window: 10000 + 3000.
    EXPECT_EQ(nextexcesscheck, 13000);
    mapmillis = 11000;
    notepush(r);
    EXPECT_EQ(r->pushtime, 11000);
    // The push excuses the fast move that came just before it by wiping the mark.
    EXPECT_EQ(r->excesstime, 0);

    // within the window of the last push nothing is marked
    mapmillis = 13500;
    // 13500 is 2500 ms after the push at 11000, inside the window; at 20000 it is 9000 ms, and the
    // mark sticks.
    markexcess(r);
    EXPECT_EQ(r->excesstime, 0);
    mapmillis = 20000;
    markexcess(r);
    EXPECT_EQ(r->excesstime, 20000);
    // the earlier due check stays the next one
    EXPECT_EQ(nextexcesscheck, 13000);

    // a dead player is never marked
    clientrecord *corpse = addrecord(1, "corpse");
    markexcess(corpse);
    EXPECT_EQ(corpse->excesstime, 0);

    // the check reschedules for a fast move still within its window, but
    // not once the game is over
    mapmillis = 21000;
    maptimelimit = 20000;
    checkexcess();
    // 21000 is past the limit of 20000, so the check returns without touching the schedule.
    EXPECT_EQ(nextexcesscheck, 13000);
    maptimelimit = 600000;
    checkexcess();
    // The mark at 20000 has its window open until 23000, so the check is put off to then and the
    // mark stays.
    EXPECT_EQ(nextexcesscheck, 23000);
    EXPECT_EQ(r->excesstime, 20000);
}

// ENet calls a packet's freeCallback when the packet is destroyed. The callback has to clear each
// pointer to that packet held by a listed record, and must not reach a record that is already
// freed.
TEST_F(recordfixture, freednotificationsclearonlylivingrecords)
{
    ASSERT_EQ(enet_initialize(), 0);
    // With a null source ENet allocates the 16 bytes without filling them; that is enough, as only
    // the packet's address matters here.
    ENetPacket *demo = enet_packet_create(nullptr, 16, ENET_PACKET_FLAG_RELIABLE);
    demo->freeCallback = recordpacketfreed;
    clientrecord *a = addrecord(0, "a");
    clientrecord *b = addrecord(1, "b");
    a->demopacket = demo;
    b->demopacket = demo;
    // One packet in two fields of the same record: clearing must not stop at the first match.
    b->mappacket = demo;

    // a client that left while its map packet was still queued
    ENetPacket *map = enet_packet_create(nullptr, 16, ENET_PACKET_FLAG_RELIABLE);
    map->freeCallback = recordpacketfreed;
    clientrecord *gone = addrecord(2, "gone");
    gone->mappacket = map;
    // The leaver was added last, so cutting the count to 2 drops just that one; index 2 in made is
    // the same record, taken out because it is freed here.
    clientlist.count = 2;
    dynarrayremove(made, 2);
    freeclientrecord(gone);
    // Runs the callback for a packet whose only holder no longer exists.
    enet_packet_destroy(map);

    enet_packet_destroy(demo);
    EXPECT_EQ(a->demopacket, nullptr);
    EXPECT_EQ(b->demopacket, nullptr);
    EXPECT_EQ(b->mappacket, nullptr);
    enet_deinitialize();
}

TEST(servertexts, mastermodesandprivileges)
{
    const char *modes[] = {"auth", "open", "veto", "locked", "private", "password"};
    // Master modes start at -1, hence the shift by one: -1 reads entry 0, auth, and 4 reads entry
    // 5, password. Anything outside -1 to 4 gives the caller's fallback.
    for(int mode = -1; mode <= 4; mode++)
        EXPECT_STREQ(mastermodetext(mode, "?"), modes[mode + 1]);
    EXPECT_STREQ(mastermodetext(5, "?"), "?");
    EXPECT_STREQ(mastermodetext(-2, "?"), "?");
    EXPECT_STREQ(privilegetext(PRIV_MASTER), "master");
    EXPECT_STREQ(privilegetext(PRIV_AUTH), "auth");
    EXPECT_STREQ(privilegetext(PRIV_ADMIN), "admin");
    // Having no privilege has no text of its own and reads the same as a value out of range.
    EXPECT_STREQ(privilegetext(PRIV_NONE), "unknown");
    EXPECT_STREQ(privilegetext(4), "unknown");
}
