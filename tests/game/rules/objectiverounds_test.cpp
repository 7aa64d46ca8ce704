// Scripted rounds of the capture, flag and collect modes over the network: ENet clients join a hosted server on 127.0.0.1, spawn, move and send their objective messages while the test turns the game clock, and read what the server says field by field.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/paths.h"
#include "engine/world/entities.h"
#include "engine/world/mapfile.h"
#include "game/entitytypes.h"
#include "game/rules/capturerules.h"
#include "game/rules/collectrules.h"
#include "game/rules/ctfrules.h"
#include "game/rules/mapchange.h"
#include "game/rules/positioncode.h"
#include "game/rules/protocol.h"
#include "tests/support/hostedgame.h"
#include "tests/support/mapbytes.h"
#include "tests/support/outsidetool.h"

namespace
{

enum
{
    MODE_CAPTURE = 9,
    MODE_CTF = 11,
    MODE_COLLECT = 20
};

struct placed
{
    int type;
    float x, y, z;
    int attr1, attr2;
};

// The values of one received message, read in order after its code.
struct heardmessage
{
    std::vector<uint8_t> bytes;
    bytebuffer b;
    explicit heardmessage(const std::vector<uint8_t> &from) : bytes(from)
    {
        b = makebufferview(bytes.data(), int(bytes.size()));
        decint(b);
    }
    int i() { return decint(b); }
    std::string s()
    {
        char text[300];
        decstring(text, sizeof(text), b);
        return text;
    }
};

struct rounds : hostedgamefixture
{
    scratchdir home;
    testclient *alice = nullptr, *bob = nullptr;

    void SetUp() override
    {
        hostedgamefixture::SetUp();
        if(IsSkipped())
            return;
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        std::filesystem::create_directories(home.path / "packages" / "base");
    }

    void TearDown() override
    {
        if(activemoderules)
            activemoderules->cleanupmode();
        activemoderules = nullptr;
        dynarrayfree(servermapentities);
        hostedgamefixture::TearDown();
        resetmap(10);
    }

    // Builds a world with the entities and saves it with the map writer.
    void writemap(const char *name, const std::vector<placed> &ents)
    {
        resetmap(10);
        for(const placed &p : ents)
        {
            const float o[3] = {p.x, p.y, p.z};
            int at = -1;
            liveentity *e = createentity(true, o, p.type, p.attr1, p.attr2, 0, 0, 0, at);
            ASSERT_NE(e, nullptr);
            // an editor's new entity faces the player: the attributes are set afterwards
            e->attr1 = int16_t(p.attr1);
            e->attr2 = int16_t(p.attr2);
            modifyentlink(LINK_ADD, at, e);
        }
        ASSERT_TRUE(savemapfile(name, true));
        ASSERT_TRUE(std::filesystem::exists(home.path / "packages" / "base" / (std::string(name) + ".ogz")));
    }

    // Both players join, the map changes to the mode, and each spawns with
    // the life the server handed out.
    void start(const char *map, int mode)
    {
        alice = join("alice");
        bob = join("bob");
        ASSERT_TRUE(alice && bob);
        changeservermap(map, mode);
        ASSERT_EQ(std::string(servermapname), map);
        for(testclient *c : {alice, bob})
        {
            clientrecord *r = recordof(c);
            copytext(r->clientmap, map);
            ASSERT_TRUE(frameuntil([&] { return !c->withcode(msg_spawnloadout).empty(); }));
            heardmessage loadout(c->withcode(msg_spawnloadout).back().bytes);
            loadout.i();
            send(c, wire().i(msg_spawned).i(loadout.i()).i(1));
        }
        ASSERT_TRUE(frameuntil([&] {
            return recordof(alice)->state.lifestate == CS_ALIVE && recordof(bob)->state.lifestate == CS_ALIVE;
        }));
        ASSERT_NE(std::string(recordof(alice)->teamname), std::string(recordof(bob)->teamname));
    }

    // A position message of the client standing at (x, y, z).
    void moveto(testclient *c, float x, float y, float z)
    {
        positionsource s;
        s.clientnum = recordof(c)->number;
        s.lifesequence = recordof(c)->state.lifesequence;
        s.origin[0] = x;
        s.origin[1] = y;
        s.origin[2] = z;
        dynarray<uint8_t> d;
        packposition(s, d);
        enet_peer_send(c->peer, 0, enet_packet_create(d.buf, size_t(d.count), ENET_PACKET_FLAG_RELIABLE));
        dynarrayfree(d);
        const float at[3] = {x, y, z};
        frameuntil([&] {
            const float *p = recordof(c)->state.position;
            return p[0] == at[0] && p[1] == at[1];
        });
    }

    // One second of game time in one server frame, then the traffic settles.
    void second()
    {
        framemillis = 1000;
        gamemillis += 1000;
        frame();
        framemillis = 0;
        settle();
    }

    void sendandsettle(testclient *c, const wire &w)
    {
        send(c, w);
        settle();
    }

    std::vector<heardmessage> heard(testclient *c, int code)
    {
        std::vector<heardmessage> found;
        for(const receivedpacket &p : c->withcode(code))
            found.emplace_back(p.bytes);
        return found;
    }

    int teamindexof(testclient *c) { return ruleteamindex(recordof(c)->teamname); }
};

} // namespace

TEST_F(rounds, aneutralbaseiscapturedbyoneplayerinsevenseconds)
{
    writemap("bases", {{ENT_BASE, 100, 100, 40, 1, 0}, {ENT_BASE, 900, 900, 40, 2, 0}, {ENT_PLAYERSTART, 500, 500, 40, 0, 0}});
    start("bases", MODE_CAPTURE);
    ASSERT_EQ(capturemoderules.bases.count, 2);
    moveto(alice, 100, 100, 40);
    const std::string team = recordof(alice)->teamname;
    // not before the seventh second, and in it
    for(int s = 0; s < 6; s++)
        second();
    EXPECT_EQ(std::string(capturemoderules.bases[0].owner), "") << "captured before seven seconds";
    second();
    EXPECT_EQ(std::string(capturemoderules.bases[0].owner), team);
    std::vector<heardmessage> states = heard(bob, msg_basestate);
    ASSERT_GE(states.size(), 8u); // the enemy arriving, then one per second
    heardmessage first = states.front();
    EXPECT_EQ(first.i(), 0);
    EXPECT_EQ(first.s(), "");
    EXPECT_EQ(first.s(), team);
    EXPECT_EQ(first.i(), 0);
    EXPECT_EQ(first.i(), 0);
    heardmessage taken = states.back();
    EXPECT_EQ(taken.i(), 0);
    EXPECT_EQ(taken.s(), team);
    EXPECT_EQ(taken.s(), "");
    EXPECT_EQ(taken.i(), 0);
    EXPECT_EQ(taken.i(), 0);
    // a refill at a base with nothing stored is refused quietly
    sendandsettle(alice, wire().i(msg_ammorefill));
    EXPECT_TRUE(heard(bob, msg_ammorefill).empty());
}

TEST_F(rounds, aflagistakenandscored)
{
    writemap("flags", {{ENT_FLAG, 100, 100, 40, 0, 1}, {ENT_FLAG, 900, 900, 40, 0, 2}, {ENT_PLAYERSTART, 500, 500, 40, 0, 0}});
    start("flags", MODE_CTF);
    ASSERT_EQ(ctfmoderules.flaglist.count, 2);
    const int own = teamindexof(alice) - 1, enemy = 1 - own;
    const float *home = ctfmoderules.flaglist[own].spawnlocation, *there = ctfmoderules.flaglist[enemy].spawnlocation;
    moveto(alice, there[0], there[1], there[2]);
    sendandsettle(alice, wire().i(msg_flagtaken).i(enemy).i(0));
    std::vector<heardmessage> taken = heard(bob, msg_flagtaken);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].i(), recordof(alice)->number);
    EXPECT_EQ(taken[0].i(), enemy);
    EXPECT_EQ(taken[0].i(), 1);
    // a stale version from bob changes nothing
    sendandsettle(bob, wire().i(msg_flagtaken).i(enemy).i(0));
    EXPECT_EQ(ctfmoderules.flaglist[enemy].carrier, recordof(alice)->number);

    moveto(alice, home[0], home[1], home[2]);
    sendandsettle(alice, wire().i(msg_flagtaken).i(own).i(0));
    std::vector<heardmessage> scored = heard(bob, msg_flagscored);
    ASSERT_EQ(scored.size(), 1u);
    const int expected[] = {recordof(alice)->number, enemy, 2, own, 1, -1, own + 1, 1, 1};
    for(int v : expected)
        EXPECT_EQ(scored[0].i(), v);
    EXPECT_EQ(ctfmoderules.teamscoreof(recordof(alice)->teamname), 1);
}

TEST_F(rounds, skullsaredroppedtakenandbanked)
{
    writemap("skulls", {{ENT_FLAG, 100, 100, 40, 0, 1}, {ENT_FLAG, 900, 900, 40, 0, 2}, {ENT_PLAYERSTART, 500, 500, 40, 0, 0}});
    start("skulls", MODE_COLLECT);
    ASSERT_EQ(collectmoderules.bases.count, 2);
    moveto(bob, 300, 300, 40);
    sendandsettle(bob, wire().i(msg_suicide));
    second();
    std::vector<heardmessage> dropped = heard(alice, msg_skullsdropped);
    ASSERT_EQ(dropped.size(), 1u);
    heardmessage &d = dropped[0];
    EXPECT_EQ(d.i(), recordof(bob)->number);
    EXPECT_EQ(d.i(), 300 * 16);
    EXPECT_EQ(d.i(), 300 * 16);
    d.i();
    const int id = d.i();
    EXPECT_EQ(d.i(), teamindexof(bob));
    d.i(); // its yaw
    EXPECT_EQ(d.i(), -1);

    sendandsettle(alice, wire().i(msg_skulltaken).i(id));
    std::vector<heardmessage> taken = heard(bob, msg_skulltaken);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].i(), recordof(alice)->number);
    EXPECT_EQ(taken[0].i(), id);
    EXPECT_EQ(taken[0].i(), 1);
    // taken once: a second report of the same skull takes nothing
    sendandsettle(alice, wire().i(msg_skulltaken).i(id));
    EXPECT_EQ(heard(bob, msg_skulltaken).size(), 1u);

    // banked at the enemy team's base
    const int base = teamindexof(alice) == 1 ? 1 : 0;
    sendandsettle(alice, wire().i(msg_skullsbanked).i(base));
    std::vector<heardmessage> banked = heard(bob, msg_skullsbanked);
    ASSERT_EQ(banked.size(), 1u);
    const int expected[] = {recordof(alice)->number, base, 1, teamindexof(alice), 1, 1};
    for(int v : expected)
        EXPECT_EQ(banked[0].i(), v);
}
