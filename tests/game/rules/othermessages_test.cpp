// The parser's editing, copy-buffer, map-variable and team-mode messages over real ENet peers: who may edit, the item list, copies and pastes, new maps, set-up lists and the edit backlog.
#include <cstring>
#include <random>
#include <vector>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "engine/hosting/clientslots.h"
#include "game/rules/clientrecord.h"
#include "game/rules/demorecord.h"
#include "game/rules/gametables.h"
#include "game/rules/mapchange.h"
#include "game/rules/protocol.h"
#include "game/rules/servergame.h"
#include "tests/support/gamewire.h"
#include "tests/support/rulesparser.h"

namespace
{

enum
{
    COOPEDIT = 1
};

// Starts each test in the editing mode with an empty item list. Both are globals of the server, so
// a test that needs another mode sets it after this has run.
struct editfixture : rulesparserfixture
{
    void SetUp() override
    {
        rulesparserfixture::SetUp();
        servergamemode = COOPEDIT;
        serveritems.count = 0;
    }

    // An entity edit as a client sends it: the index, three coordinates, the type and five
    // attributes. The values other than index and type are fixed, since the tests look only at
    // what those two do to the item list.
    wire editent(int index, int type)
    {
        return wire().i(msg_editent).i(index).i(512).i(512).i(512).i(type).i(0).i(0).i(0).i(0).i(0);
    }

    // Copies the bytes out of the stored packet, so the result stays valid when a later message
    // replaces or frees it. No packet gives an empty vector.
    std::vector<uint8_t> copyof(const clientrecord *r)
    {
        if(!r->copypacket)
            return {};
        return std::vector<uint8_t>(r->copypacket->data, r->copypacket->data + r->copypacket->dataLength);
    }
};

} // namespace

TEST_F(editfixture, edittogglefollowsthemodeandthelifestate)
{
    testclient *a = join("alice");
    testclient *b = join("bob");
    ASSERT_TRUE(a && b);
    clientrecord *alice = recordof(a);

    // Outside the editing mode the toggle is still read and the sender stays connected, but the
    // state doesn't change and nothing is queued for the other clients.
    servergamemode = 0;
    alice->state.lifestate = CS_ALIVE;
    EXPECT_TRUE(feedfrom(a, wire().i(msg_edittoggle).i(1)));
    EXPECT_EQ(alice->state.lifestate, CS_ALIVE);
    EXPECT_EQ(alice->messagebuffer.count, 0);

    servergamemode = COOPEDIT;
    EXPECT_TRUE(feedfrom(a, wire().i(msg_edittoggle).i(1)));
    EXPECT_EQ(alice->state.lifestate, CS_EDITING);
    // The state held before editing is remembered, because leaving has to restore it: the toggle
    // with 0 below brings back CS_ALIVE from here.
    EXPECT_EQ(alice->state.stateatedit, CS_ALIVE);
    EXPECT_EQ(std::vector<uint8_t>(alice->messagebuffer.begin(), alice->messagebuffer.end()), wire().i(msg_edittoggle).i(1).bytes);
    // already editing: entering again changes nothing
    alice->messagebuffer.count = 0;
    EXPECT_TRUE(feedfrom(a, wire().i(msg_edittoggle).i(1)));
    EXPECT_EQ(alice->messagebuffer.count, 0);
    EXPECT_TRUE(feedfrom(a, wire().i(msg_edittoggle).i(0)));
    EXPECT_EQ(alice->state.lifestate, CS_ALIVE);
    EXPECT_GT(alice->messagebuffer.count, 0);

    // a spectator neither enters nor leaves
    clientrecord *bob = recordof(b);
    bob->state.lifestate = CS_SPECTATOR;
    EXPECT_TRUE(feedfrom(b, wire().i(msg_edittoggle).i(1)));
    EXPECT_TRUE(feedfrom(b, wire().i(msg_edittoggle).i(0)));
    EXPECT_EQ(bob->state.lifestate, CS_SPECTATOR);
    EXPECT_EQ(bob->messagebuffer.count, 0);
}

TEST_F(editfixture, entityeditsupdatetheitemlist)
{
    testclient *a = join("alice");
    ASSERT_NE(a, nullptr);
    clientrecord *alice = recordof(a);
    struct entitycase
    {
        int lifestate;
        int index, type;
        bool relayed;
        int count; // the item list's length afterwards
        int spawntime;
    };
    // Relaying and the item list are decided separately: apart from the spectator's, each edit is
    // relayed, even when its index or type keeps it out of the list. Index 3 on an empty list
    // makes it 4 long, and 9999 makes it 10000 long, the longest it gets here.
    const entitycase cases[] = {
        {CS_SPECTATOR, 0, ITEM_HEALTH, false, 0, 0}, // a spectator changes nothing
        {CS_ALIVE, 3, ITEM_HEALTH, true, 4, 1},      // a spawnable item grows the list
        {CS_ALIVE, 3, 5, true, 0, 0},                // an unspawnable type beyond the list
        {CS_ALIVE, 10000, ITEM_HEALTH, true, 0, 0},  // beyond the indices kept
        {CS_ALIVE, 9999, ITEM_QUAD, true, 10000, 1}, // the last kept index
        {CS_ALIVE, -1, ITEM_HEALTH, true, 0, 0},
        {CS_EDITING, 0, FIRSTITEM, true, 1, 1},
    };
    for(const entitycase &c : cases)
    {
        // The list is emptied for each row, so that the expected count comes from this edit alone
        // and not from the growth caused by an earlier one.
        serveritems.count = 0;
        alice->messagebuffer.count = 0;
        alice->state.lifestate = c.lifestate;
        EXPECT_TRUE(feedfrom(a, editent(c.index, c.type)));
        EXPECT_EQ(alice->messagebuffer.count > 0, c.relayed) << c.index << " " << c.type;
        ASSERT_EQ(serveritems.count, c.count) << c.index << " " << c.type;
        // With a count of 0 there is no entry to look at, and indices such as -1 or 10000 must not
        // be used on the list.
        if(c.count)
        {
            EXPECT_EQ(serveritems[c.index].type, c.type);
            EXPECT_FALSE(serveritems[c.index].spawned);
            EXPECT_EQ(serveritems[c.index].spawntime, c.spawntime);
            // Growing the list to reach an index fills the entries before it with type 0, so entry
            // 0 has the edited type only when it was the one edited.
            EXPECT_EQ(serveritems[0].type, c.index ? 0 : c.type);
        }
    }

    // a spawned item edited into something unspawnable stops counting
    serveritems.count = 0;
    // The fields are the type, the spawn time and whether the item is spawned. Unlike the
    // unspawnable row in the table, this entry already exists, so the edit overwrites its type and
    // takes back the spawned mark.
    const serveritem spawned = {ITEM_HEALTH, 0, true};
    dynarrayadd(serveritems, spawned);
    alice->state.lifestate = CS_ALIVE;
    EXPECT_TRUE(feedfrom(a, editent(0, 3)));
    EXPECT_EQ(serveritems[0].type, 3);
    EXPECT_FALSE(serveritems[0].spawned);
    EXPECT_EQ(serveritems[0].spawntime, 0);
}

TEST_F(editfixture, copybuffersarestoredboundedandpastedtolaterclients)
{
    testclient *a = join("alice");
    testclient *b = join("bob");
    testclient *c = join("carol");
    ASSERT_TRUE(a && b && c);
    clientrecord *alice = recordof(a);
    const int n = alice->number;

    // too long: skipped, an empty copy is kept
    std::vector<uint8_t> big(70000, 0x5A);
    // The 70000 bytes must be stepped over exactly, or the parser would take some of them for
    // message codes. The ping behind them is only answered if reading goes on at the right place.
    // The kept copy has both lengths set to 0, including the claimed 100000.
    EXPECT_TRUE(feedfrom(a, wire().i(msg_copybuffer).i(100000).i(70000).add(big).i(msg_ping).i(7)));
    EXPECT_EQ(copyof(alice), wire().i(msg_copybuffer).i(n).i(0).i(0).bytes);
    ASSERT_TRUE(server.pumpuntil([&] { return !a->withcode(msg_pong).empty(); }));

    // A packed length of zero or less counts as no data, and the claimed unpacked length of 10 is
    // dropped with it.
    for(int packed : {0, -5})
    {
        EXPECT_TRUE(feedfrom(a, wire().i(msg_copybuffer).i(10).i(packed)));
        EXPECT_EQ(copyof(alice), wire().i(msg_copybuffer).i(n).i(0).i(0).bytes) << packed;
    }
    // missing bytes at the end shorten the copy
    EXPECT_TRUE(feedfrom(a, wire().i(msg_copybuffer).i(40).i(10).add({1, 2, 3, 4})));
    EXPECT_EQ(copyof(alice), wire().i(msg_copybuffer).i(n).i(40).i(4).add({1, 2, 3, 4}).bytes);

    // a spectator's copy is skipped and nothing is stored
    clientrecord *bob = recordof(b);
    bob->state.lifestate = CS_SPECTATOR;
    EXPECT_TRUE(feedfrom(b, wire().i(msg_copybuffer).i(3).i(2).add({9, 9}).i(msg_ping).i(1)));
    EXPECT_EQ(bob->copypacket, nullptr);
    bob->state.lifestate = CS_DEAD;

    // the copy goes only to those who came or fetched the map after it
    realmillis = 6000;
    const wire selection = wire().i(0).i(0).i(0).i(1).i(1).i(1).i(16).i(0).i(0).i(0).i(0).i(0).i(0);
    // Copying a selection frees the stored packet and stamps the time. The copy buffer message
    // that follows then supplies the new data, which waits on the server until a paste needs it.
    EXPECT_TRUE(feedfrom(a, wire().i(msg_editcopy).add(selection.bytes)));
    EXPECT_EQ(alice->copypacket, nullptr);
    EXPECT_EQ(alice->copytime, 6000);
    EXPECT_TRUE(feedfrom(a, wire().i(msg_copybuffer).i(3).i(2).add({0xAB, 0xCD})));
    // 7000 is later than the copy's time of 6000, which marks carol as a client that lacks the
    // copy. The paste therefore sends it to her before she has to act on it.
    recordof(c)->copypending = 7000;
    alice->state.lifestate = CS_ALIVE;
    EXPECT_TRUE(feedfrom(a, wire().i(msg_editpaste).add(selection.bytes)));
    const std::vector<uint8_t> expected = wire().i(msg_copybuffer).i(n).i(3).i(2).add({0xAB, 0xCD}).bytes;
    ASSERT_TRUE(server.pumpuntil([&] { return !c->withcode(msg_copybuffer).empty(); }));
    EXPECT_EQ(c->withcode(msg_copybuffer).front().bytes, expected);
    // That something doesn't arrive can only be checked once the traffic has come to rest; a
    // packet still under way would be missed.
    server.settle();
    EXPECT_TRUE(b->withcode(msg_copybuffer).empty());
    EXPECT_TRUE(a->withcode(msg_copybuffer).empty());
}

TEST_F(editfixture, anewmapresetsthemapstateforplayers)
{
    testclient *a = join("alice");
    testclient *b = join("bob");
    ASSERT_TRUE(a && b);
    clientrecord *alice = recordof(a);
    clientrecord *bob = recordof(b);
    // Gives each piece of map state a value that differs from its reset value, bob's record
    // included. Without it the checks after the new map would also pass on state that was never
    // touched.
    auto fill = [&] {
        copytext(servermapname, "dust");
        itemsunknown = true;
        servermapcrc = 1234;
        const serveritem item = {ITEM_HEALTH, 0, true};
        serveritems.count = 0;
        dynarrayadd(serveritems, item);
        copytext(bob->clientmap, "dust");
        bob->clientmapcrc = 99;
    };

    fill();
    bob->state.lifestate = CS_SPECTATOR;
    EXPECT_TRUE(feedfrom(b, wire().i(msg_newmap).i(0)));
    EXPECT_STREQ(servermapname, "dust");
    EXPECT_EQ(bob->messagebuffer.count, 0);

    // a negative size is only relayed
    alice->state.lifestate = CS_ALIVE;
    EXPECT_TRUE(feedfrom(a, wire().i(msg_newmap).i(-1)));
    EXPECT_STREQ(servermapname, "dust");
    EXPECT_EQ(std::vector<uint8_t>(alice->messagebuffer.begin(), alice->messagebuffer.end()), wire().i(msg_newmap).i(-1).bytes);

    // A size of zero or more from a player starts a new map: the name, the items and the checksum
    // of the server go, and so do the map name and checksum recorded for bob, who sent nothing.
    EXPECT_TRUE(feedfrom(a, wire().i(msg_newmap).i(10)));
    EXPECT_STREQ(servermapname, "");
    EXPECT_EQ(serveritems.count, 0);
    EXPECT_FALSE(itemsunknown);
    EXPECT_EQ(servermapcrc, 0u);
    EXPECT_STREQ(bob->clientmap, "");
    EXPECT_EQ(bob->clientmapcrc, 0);
}

TEST_F(editfixture, mapvariablesarerelayedonlywhenclientsreadthemwhole)
{
    testclient *a = join("alice");
    ASSERT_NE(a, nullptr);
    clientrecord *alice = recordof(a);
    alice->state.lifestate = CS_ALIVE;
    uint8_t floatbytes[4];
    const float value = 0.5f;
    // A float travels as its four raw bytes, not in the packed form of the integers, so the
    // message is put together from the bytes in memory.
    memcpy(floatbytes, &value, 4);
    // The two sides of the length limit: a text of 259 characters is the longest that is relayed,
    // and one of 260 is refused. The limit holds for the variable's name as well as for a text
    // value.
    const std::string longest(259, 'n'), toolong(260, 'n');
    struct
    {
        wire message;
        bool relayed;
    } cases[] = {
        {wire().i(msg_mapvar).i(0).s("fog").i(3000), true},
        {wire().i(msg_mapvar).i(1).s("shadowmapangle").add({floatbytes[0], floatbytes[1], floatbytes[2], floatbytes[3]}), true},
        {wire().i(msg_mapvar).i(2).s("skybox").s("sky/day"), true},
        {wire().i(msg_mapvar).i(0).s(longest.c_str()).i(1), true},
        {wire().i(msg_mapvar).i(2).s("maptitle").s(longest.c_str()), true},
        // what a client would read differently: a kind it does not know, a
        // text longer than it reads (the rest would become messages)
        {wire().i(msg_mapvar).i(7).s("odd"), false},
        {wire().i(msg_mapvar).i(-1).s(""), false},
        {wire().i(msg_mapvar).i(0).s(toolong.c_str()).i(1), false},
        {wire().i(msg_mapvar).i(2).s("maptitle").s(toolong.c_str()), false},
    };
    int pongs = 0;
    for(const auto &c : cases)
    {
        alice->messagebuffer.count = 0;
        // The ping goes onto a copy, so that the row's own message remains the exact bytes
        // expected in the relay buffer. Its answer shows that a refused message was still read to
        // its end and the sender kept its place in the packet.
        wire w = c.message;
        w.i(msg_ping).i(5);
        EXPECT_TRUE(feedfrom(a, w));
        pongs++;
        const std::vector<uint8_t> relayed(alice->messagebuffer.begin(), alice->messagebuffer.end());
        EXPECT_EQ(relayed, c.relayed ? c.message.bytes : std::vector<uint8_t>()) << c.message.bytes.size();
    }
    // a text that runs to the end of the packet has no terminator to end it
    for(const wire &cut : {wire().i(msg_mapvar).i(2).s("maptitle").add({'a', 'b'}), wire().i(msg_mapvar).i(2).add({'a', 'b'})})
    {
        alice->messagebuffer.count = 0;
        EXPECT_TRUE(feedfrom(a, cut));
        EXPECT_EQ(alice->messagebuffer.count, 0);
    }
    // Waits for one answer per row, nine in all; the cut packets and the spectator's message carry
    // no ping and are not counted.
    ASSERT_TRUE(server.pumpuntil([&] { return int(a->withcode(msg_pong).size()) == pongs; }));
    alice->state.lifestate = CS_SPECTATOR;
    alice->messagebuffer.count = 0;
    EXPECT_TRUE(feedfrom(a, cases[0].message));
    EXPECT_EQ(alice->messagebuffer.count, 0);
}

TEST_F(editfixture, setuplistsandmodemessageswithoutrulesarereadanddropped)
{
    servergamemode = 2;
    testclient *a = join("alice");
    ASSERT_NE(a, nullptr);
    clientrecord *alice = recordof(a);
    alice->state.lifestate = CS_ALIVE;
    wire w;
    // A set-up list is a count followed by that many groups: two bases of four values here, one
    // flag of four in the next line, no skulls after that. Even without rules to use them the
    // values have to be consumed, or the first one left over would be taken for a message code.
    w.i(msg_basesetup).i(2).i(1).i(2).i(3).i(4).i(5).i(6).i(7).i(8);
    w.i(msg_flagsetup).i(1).i(1).i(2).i(3).i(4);
    w.i(msg_skullsetup).i(0);
    w.i(msg_ammorefill).i(msg_flagtaken).i(0).i(1).i(msg_flagdropask).i(msg_skulltaken).i(3).i(msg_skullsbanked).i(0);
    w.i(msg_ping).i(9);
    EXPECT_TRUE(feedfrom(a, w));
    EXPECT_EQ(alice->messagebuffer.count, 0);
    ASSERT_TRUE(server.pumpuntil([&] { return !a->withcode(msg_pong).empty(); }));
    // The answer has to carry the 9 from the end of the packet, which the parser only reaches if
    // each message before it was read at its full length.
    EXPECT_EQ(a->withcode(msg_pong).front().bytes, wire().i(msg_pong).i(9).bytes);
}

TEST_F(editfixture, editmessagespiledpastamebibytedropthesender)
{
    testclient *a = join("alice");
    testclient *b = join("bob");
    ASSERT_TRUE(a && b);
    clientrecord *alice = recordof(a);
    alice->state.lifestate = CS_EDITING;
    wire face;
    face.i(msg_editface);
    for(int i = 0; i < 15; i++)
        face.i(1);
    // real editing between two flushes stays far below the bound
    wire some;
    for(int i = 0; i < 1000; i++)
        some.add(face.bytes);
    EXPECT_TRUE(feedfrom(a, some));
    wire flood;
    // The division rounds down and loses less than one message, so the 10 extra carry the total
    // past 1 << 20 bytes whatever the size of one message. At 16 bytes each it would be 65536 + 10
    // = 65546 messages.
    for(int i = 0; i < (1 << 20) / int(face.bytes.size()) + 10; i++)
        flood.add(face.bytes);
    EXPECT_FALSE(feedfrom(a, flood));
    EXPECT_EQ(dropreason(a), uint32_t(DISC_OVERFLOW));
    EXPECT_FALSE(b->disconnected);
}

TEST_F(editfixture, amessagecutaftereveryfieldendsthesender)
{
    // Each inner list is one complete message split into its fields, with the code first, so that
    // a prefix of the list is a message cut at a field boundary.
    const std::vector<std::vector<wire>> messages = {
        {wire().i(msg_edittoggle), wire().i(1)},
        {wire().i(msg_editent), wire().i(1), wire().i(2), wire().i(3), wire().i(4), wire().i(14), wire().i(0), wire().i(0), wire().i(0),
         wire().i(0), wire().i(0)},
        {wire().i(msg_newmap), wire().i(0)},
        {wire().i(msg_copybuffer), wire().i(3), wire().i(0)},
        {wire().i(msg_mapvar), wire().i(0), wire().s("fog"), wire().i(1)},
        {wire().i(msg_addbot), wire().i(50)},
        {wire().i(msg_botlimit), wire().i(5)},
        {wire().i(msg_botbalance), wire().i(1)},
        {wire().i(msg_spectator), wire().i(0), wire().i(1)},
        {wire().i(msg_pausegame), wire().i(1)},
        {wire().i(msg_gamespeed), wire().i(50)},
        {wire().i(msg_getdemo), wire().i(0)},
        {wire().i(msg_recorddemo), wire().i(1)},
        {wire().i(msg_cleardemos), wire().i(1)},
        {wire().i(msg_basesetup), wire().i(1), wire().i(1), wire().i(2), wire().i(3), wire().i(4)},
    };
    // The cut runs from the code alone up to one field short of the whole, so a complete message
    // is never sent. The entity edit with its 11 parts gives 10 cuts, and the table as a whole
    // gives 32.
    for(const auto &fields : messages)
        for(size_t cut = 1; cut < fields.size(); cut++)
        {
            wire prefix;
            for(size_t f = 0; f < cut; f++)
                prefix.add(fields[f].bytes);
            // Each cut costs its sender the connection, so each one needs a new client. It is set
            // alive so that the message isn't judged as a spectator's.
            testclient *c = join("victim");
            ASSERT_NE(c, nullptr);
            recordof(c)->state.lifestate = CS_ALIVE;
            EXPECT_FALSE(feedfrom(c, prefix)) << int(fields[0].bytes[0]) << " cut after " << cut;
            EXPECT_EQ(dropreason(c), uint32_t(DISC_EOP)) << int(fields[0].bytes[0]) << " cut after " << cut;
        }
}

TEST_F(editfixture, mutatedmessagesdroponlytheirsender)
{
    testclient *bystander = join("bystander");
    ASSERT_NE(bystander, nullptr);
    // With a fixed seed the generator gives the same numbers on each run, so a failing round can
    // be repeated.
    std::mt19937 random(20261227);
    const std::vector<std::vector<uint8_t>> seeds = {
        wire().i(msg_edittoggle).i(1).i(msg_editent).i(3).i(1).i(2).i(3).i(14).i(0).i(0).i(0).i(0).i(0).bytes,
        wire().i(msg_copybuffer).i(10).i(3).add({1, 2, 3}).i(msg_editpaste).i(0).i(0).i(0).i(1).i(1).i(1).i(16).i(0).i(0).i(0).i(0).i(0).i(0).bytes,
        wire().i(msg_mapvar).i(2).s("sky").s("day").i(msg_newmap).i(5).bytes,
        wire().i(msg_spectator).i(0).i(1).i(msg_setteam).i(0).s("evil").bytes,
        wire().i(msg_addbot).i(50).i(msg_delbot).i(msg_botlimit).i(3).i(msg_botbalance).i(0).bytes,
        wire().i(msg_listdemos).i(msg_getdemo).i(0).i(msg_recorddemo).i(1).i(msg_cleardemos).i(0).i(msg_stopdemo).bytes,
        wire().i(msg_basesetup).i(2).i(1).i(2).i(3).i(4).i(5).i(6).i(7).i(8).i(msg_pausegame).i(0).i(msg_gamespeed).i(100).bytes,
    };
    int senders = 0;
    testclient *c = nullptr;
    for(int round = 0; round < 2000; round++)
    {
        if(!c)
        {
            c = join("fuzzer");
            ASSERT_NE(c, nullptr);
            senders++;
        }
        clientrecord *r = recordof(c);
        // Two out of three draws make the sender alive and the rest a spectator, and the privilege
        // runs from 0 to 3, so that the mutated messages reach both the refusing and the accepting
        // branches.
        r->state.lifestate = random() % 3 ? CS_ALIVE : CS_SPECTATOR;
        r->privilege = int(random() % 4);
        std::vector<uint8_t> bytes = seeds[random() % seeds.size()];
        mutatebytes(random, bytes);
        wire w;
        w.bytes = bytes;
        // False means the sender has been dropped, so its pointer is given up and the next round
        // joins a new client. While a sender lasts, each fiftieth round flushes what has been
        // queued for relaying.
        if(!feedfrom(c, w))
            c = nullptr;
        else if(round % 50 == 0)
            flushgamepackets(true);
        // Set back each round, so that whatever the bystander's record has counted can't add up
        // over 2000 rounds and get it dropped for traffic it didn't send.
        recordof(bystander)->overflowcount = 0;
    }
    flushgamepackets(true);
    server.settle();
    // More than one sender means that at least one was dropped; otherwise the bystander's survival
    // would prove nothing.
    EXPECT_GT(senders, 1);
    EXPECT_FALSE(bystander->disconnected);
    // The mutated messages include pausing, game speed and demo recording, sent with random
    // privileges. What they changed is global and outlasts the clients, so it is put back for the
    // tests that run afterwards.
    servermastermode = 0;
    serverispaused = false;
    servergamespeed = 100;
    demonextmatch = false;
}
