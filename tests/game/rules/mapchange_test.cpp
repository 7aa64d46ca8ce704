// The map change over real ENet peers: its messages in order, items by mode and player count, pickups, map checksum reports, uploads and map files the server cannot read.
#include <climits>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "engine/world/entities.h"
#include "engine/world/mapfile.h"
#include "engine/world/worldlife.h"
#include "game/rules/clientrecord.h"
#include "game/rules/gametables.h"
#include "game/rules/mapchange.h"
#include "game/rules/moderules.h"
#include "game/rules/protocol.h"
#include "game/rules/servergame.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/mapgame.h"
#include "tests/support/outsidetool.h"

namespace
{

// Counts the hooks the map change calls.
class recordingrules : public moderules
{
public:
    int cleanups = 0, setups = 0;
    void cleanupmode() override { cleanups++; }
    void setupmode() override { setups++; }
};

// Items at entity indices 0.. in this order, with a player start between.
std::vector<mapentity> itemmap()
{
    return {makemapentity(ITEM_HEALTH, 10, 10, 10), makemapentity(ENT_PLAYERSTART, 20, 20, 20),
            makemapentity(FIRSTITEM, 30, 30, 30),   makemapentity(ITEM_QUAD, 40, 40, 40),
            makemapentity(ITEM_GREENARMOUR, 50, 50, 50)};
}

// Position of the first packet with the code, -1 when none.
int firstindex(const testclient *c, int code)
{
    for(size_t i = 0; i < c->packets.size(); i++)
        if(c->packets[i].channel == 1 && !c->packets[i].bytes.empty() && c->packets[i].bytes[0] == uint8_t(code))
            return int(i);
    return -1;
}

using mapchange = mapgamefixture;

// The bytes as one gzip member, as zlib writes them.
std::string gzipped(const std::string &raw)
{
    z_stream z = {};
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, uLong(raw.size())) + 32, '\0');
    z.next_in = (Bytef *)raw.data();
    z.avail_in = uInt(raw.size());
    z.next_out = (Bytef *)&out[0];
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// An upload as a client sends it: a small map file, padded to the length
// with bytes after its end when asked.
wire mapupload(size_t length = 0)
{
    wire w;
    const std::string file = gzipped(mapfixture().bytes());
    w.bytes.assign(file.begin(), file.end());
    if(w.bytes.size() < length)
        w.bytes.resize(length, 7);
    return w;
}

} // namespace

// ---- the change itself ------------------------------------------------------------------------

TEST_F(mapchange, tellseverybodyinorderthenrespawnstheplayers)
{
    ASSERT_TRUE(writemapwith("arena", itemmap()));
    testclient *a = join("alice");
    testclient *b = join("bob");
    ASSERT_TRUE(a && b);
    recordof(b)->state.lifestate = CS_SPECTATOR;
    recordof(a)->modevote = 3;
    copytext(recordof(a)->mapvote, "old");
    a->packets.clear();
    b->packets.clear();
    mapmillis = 12345;

    changeservermap("arena", 0);
    deliver();
    EXPECT_STREQ(servermapname, "arena");
    EXPECT_EQ(servergamemode, 0);
    EXPECT_EQ(mapmillis, 0);
    EXPECT_EQ(maptimelimit, 600000);
    EXPECT_NE(servermapcrc, 0u);
    EXPECT_FALSE(itemsunknown);
    EXPECT_EQ(recordof(a)->modevote, INT_MAX);
    EXPECT_STREQ(recordof(a)->mapvote, "");

    const int change = firstindex(a, msg_mapchange), left = firstindex(a, msg_timeleft),
              loadout = firstindex(a, msg_spawnloadout);
    ASSERT_GE(change, 0);
    EXPECT_LT(change, left);
    EXPECT_LT(left, loadout);
    EXPECT_EQ(a->packets[size_t(change)].bytes, wire().i(msg_mapchange).s("arena").i(0).i(1).bytes);
    EXPECT_EQ(a->packets[size_t(left)].bytes, wire().i(msg_timeleft).i(600).bytes);
    EXPECT_EQ(a->packets[size_t(loadout)].bytes[1], uint8_t(recordof(a)->number));
    // the spectator is told but not spawned, and hears nobody else's loadout
    EXPECT_GE(firstindex(b, msg_mapchange), 0);
    EXPECT_EQ(firstindex(b, msg_spawnloadout), -1);

    // the items as the file has them: health and ammo at once, quad and armour later
    ASSERT_EQ(serveritems.count, 5);
    const struct
    {
        int type, spawntime;
        bool spawned;
    } items[] = {{ITEM_HEALTH, 0, true}, {0, 0, false}, {FIRSTITEM, 0, true}, {ITEM_QUAD, 70000, false}, {ITEM_GREENARMOUR, 20000, false}};
    for(int i = 0; i < 5; i++)
    {
        EXPECT_EQ(serveritems[i].type, items[i].type) << i;
        EXPECT_EQ(serveritems[i].spawntime, items[i].spawntime) << i;
        EXPECT_EQ(serveritems[i].spawned, items[i].spawned) << i;
    }
    EXPECT_EQ(servermapentities.count, 5);
}

TEST_F(mapchange, aninvalidorlocalmodedropseveryremoteclientandleavesnorules)
{
    for(int mode : {99, -3})
    {
        servergamemode = 0;
        testclient *a = join("alice");
        ASSERT_NE(a, nullptr);
        recordingrules rules;
        activemoderules = &rules;
        changeservermap("arena", mode);
        EXPECT_EQ(rules.cleanups, 1) << mode;
        EXPECT_EQ(rules.setups, 0) << mode;
        EXPECT_EQ(activemoderules, nullptr) << mode;
        ASSERT_TRUE(server.pumpuntil([&] { return a->disconnected; })) << mode;
        EXPECT_EQ(a->disconnectdata, uint32_t(DISC_LOCAL)) << mode;
        EXPECT_TRUE(clientlist.empty()) << mode;
        // no time left is announced in a game without a limit
        EXPECT_EQ(maptimelimit, 600000);
    }
}

TEST_F(mapchange, ateamgamestartswithafreshtableandbothsidesfilled)
{
    testclient *a = join("alice");
    testclient *b = join("bob");
    ASSERT_TRUE(a && b);
    teamscoreentry old = {"red", 7};
    dynarrayadd(teamscoretable, old);
    recordof(a)->state.effectiveness = 50;
    recordof(a)->state.timeplayed = 100;
    changeservermap("arena", 2);
    ASSERT_EQ(teamscoretable.count, 2);
    EXPECT_STREQ(teamscoretable[0].name, "good");
    EXPECT_EQ(teamscoretable[0].frags, 0);
    EXPECT_STREQ(recordof(a)->teamname, "good");
    EXPECT_STREQ(recordof(b)->teamname, "evil");
    // the split's marks are gone with the reset
    EXPECT_EQ(recordof(a)->state.timeplayed, 0);
}

TEST_F(mapchange, itemsfollowthemodebits)
{
    const struct
    {
        int mode, type;
        bool allowed;
    } cases[] = {
        {0, FIRSTITEM, true},  {0, ITEM_QUAD, true},   {0, 7, false},          {0, 19, false},
        {3, ITEM_HEALTH, false}, // instagib: no items
        {9, FIRSTITEM, false},   {9, ITEM_HEALTH, true}, // capture: no ammo items
        {99, 13, true},          {-3, ITEM_QUAD, true},
    };
    for(const auto &c : cases)
    {
        servergamemode = c.mode;
        EXPECT_EQ(itemallowed(c.type), c.allowed) << c.mode << " " << c.type;
    }
    servergamemode = -3;
    EXPECT_FALSE(itemspawnsdelayed(ITEM_GREENARMOUR));
    EXPECT_TRUE(itemspawnsdelayed(ITEM_QUAD));
    servergamemode = 0;
    EXPECT_TRUE(itemspawnsdelayed(ITEM_YELLOWARMOUR));
    EXPECT_FALSE(itemspawnsdelayed(ITEM_HEALTH));
}

TEST_F(mapchange, respawntimesshortenwithmoreplayersbutnotspectators)
{
    testclient *a = join("alice");
    ASSERT_NE(a, nullptr);
    clientrecord *alice = recordof(a);
    // players (bots count, spectators do not) -> health respawn time
    const int expected[] = {20000, 20000, 15000, 15000, 10000, 10000};
    for(int players = 1; players <= 6; players++)
    {
        EXPECT_EQ(itemrespawntime(ITEM_HEALTH), expected[players - 1]) << players;
        EXPECT_EQ(itemrespawntime(FIRSTITEM), expected[players - 1] * 4 / 5) << players;
        clientrecord *spectator = addbot(alice);
        spectator->state.lifestate = CS_SPECTATOR;
        EXPECT_EQ(itemrespawntime(ITEM_HEALTH), expected[players - 1]) << players;
        addbot(alice);
    }
    EXPECT_EQ(itemrespawntime(ITEM_HEALTHBOOST), 60000);
    EXPECT_EQ(itemrespawntime(ITEM_GREENARMOUR), 20000);
    EXPECT_EQ(itemrespawntime(ITEM_YELLOWARMOUR), 30000);
    EXPECT_EQ(itemrespawntime(ITEM_QUAD), 70000);
    servergamemode = -3;
    EXPECT_EQ(itemrespawntime(ITEM_QUAD), INT_MAX);
    EXPECT_EQ(itemrespawntime(ITEM_HEALTH), INT_MAX);
}

// ---- pickups --------------------------------------------------------------------------------------

TEST_F(mapchange, pickupsgivetheshippedamountsonlytoplayerswhogainsomething)
{
    testclient *a = join("alice");
    ASSERT_NE(a, nullptr);
    clientrecord *alice = recordof(a);
    playergamestate &s = alice->state;
    struct pickupcase
    {
        const char *what;
        int type;
        int before;    // the field the item raises (health for the boost)
        int armourtype; // for armour
        bool local;
        bool taken;
        int after;
    };
    auto field = [&](int type) -> int32_t & {
        if(type < ITEM_HEALTH)
            return s.ammo[itemspecof(type)->info];
        if(type == ITEM_HEALTH || type == ITEM_HEALTHBOOST)
            return s.health;
        if(type == ITEM_QUAD)
            return s.quadtime;
        return s.armour;
    };
    const pickupcase cases[] = {
        {"shells from empty", FIRSTITEM, 0, 0, false, true, 10},
        {"shells up to the maximum", FIRSTITEM, 25, 0, false, true, 30},
        {"shells at the maximum", FIRSTITEM, 30, 0, false, false, 30},
        {"cartridges", 13, 100, 0, false, true, 120},
        {"health", ITEM_HEALTH, 90, 0, false, true, 100},
        {"health when full", ITEM_HEALTH, 100, 0, false, false, 100},
        {"health when full, local", ITEM_HEALTH, 100, 0, true, true, 100},
        {"boost", ITEM_HEALTHBOOST, 50, 0, false, true, 60},
        {"green over blue", ITEM_GREENARMOUR, 25, 0, false, true, 100},
        {"green over full green", ITEM_GREENARMOUR, 100, 1, false, false, 100},
        {"green over strong yellow", ITEM_GREENARMOUR, 150, 2, false, false, 150},
        {"green over weak yellow", ITEM_GREENARMOUR, 90, 2, false, true, 100},
        {"green over strong yellow, local", ITEM_GREENARMOUR, 150, 2, true, true, 100},
        {"yellow over green", ITEM_YELLOWARMOUR, 100, 1, false, true, 200},
        {"yellow over full yellow", ITEM_YELLOWARMOUR, 200, 2, false, false, 200},
        {"quad", ITEM_QUAD, 0, 0, false, true, 20000},
        {"quad up to the maximum", ITEM_QUAD, 25000, 0, false, true, 30000},
        {"quad at the maximum", ITEM_QUAD, 30000, 0, false, false, 30000},
    };
    for(const pickupcase &c : cases)
    {
        serveritems.count = 0;
        additem(3, c.type);
        serveritems[3].spawned = true;
        respawnreset(s);
        s.maxhealth = 100;
        field(c.type) = c.before;
        s.armourtype = c.armourtype;
        alice->local = c.local;
        a->packets.clear();
        EXPECT_EQ(pickupitem(3, alice->number), c.taken) << c.what;
        alice->local = false;
        EXPECT_EQ(field(c.type), c.after) << c.what;
        EXPECT_EQ(serveritems[3].spawned, !c.taken) << c.what;
        deliver();
        const std::vector<receivedpacket> taken = a->withcode(msg_itemtaken);
        ASSERT_EQ(taken.size(), c.taken ? 1u : 0u) << c.what;
        if(!c.taken)
            continue;
        EXPECT_EQ(taken[0].bytes, wire().i(msg_itemtaken).i(3).i(alice->number).bytes) << c.what;
        EXPECT_EQ(serveritems[3].spawntime, itemrespawntime(c.type)) << c.what;
        if(c.type == ITEM_HEALTHBOOST)
        {
            EXPECT_EQ(s.maxhealth, 110);
        }
        else if(c.type == ITEM_GREENARMOUR || c.type == ITEM_YELLOWARMOUR)
        {
            EXPECT_EQ(s.armourtype, c.type == ITEM_GREENARMOUR ? 1 : 2) << c.what;
        }
    }
    // a boost at the top of its range
    respawnreset(s);
    s.maxhealth = 1000;
    serveritems.count = 0;
    additem(0, ITEM_HEALTHBOOST);
    serveritems[0].spawned = true;
    EXPECT_FALSE(pickupitem(0, alice->number));

    // nothing to take: out of range, not spawned, nobody, the game over
    serveritems.count = 0;
    additem(0, ITEM_HEALTH);
    s.health = 50;
    EXPECT_FALSE(pickupitem(-1, alice->number));
    EXPECT_FALSE(pickupitem(1, alice->number));
    EXPECT_FALSE(pickupitem(0, 77));
    mapmillis = maptimelimit;
    EXPECT_FALSE(pickupitem(0, alice->number));
    mapmillis = 10000;
    serveritems[0].spawned = false;
    EXPECT_FALSE(pickupitem(0, alice->number));
    EXPECT_EQ(s.health, 50);
}

// ---- map checks --------------------------------------------------------------------------------

TEST_F(mapchange, mapchecksnameonlytheplayerswhosemapdiffers)
{
    std::vector<testclient *> clients;
    const char *names[] = {"ann", "ben", "cat", "dan"};
    for(const char *name : names)
    {
        clients.push_back(join(name));
        ASSERT_NE(clients.back(), nullptr);
    }
    const struct
    {
        int crcs[4];
        bool named[4];
    } cases[] = {
        {{5, 5, 5, 9}, {false, false, false, true}},
        {{5, 5, 9, 9}, {true, true, true, true}},
    };
    for(const auto &k : cases)
    {
        for(int i = 0; i < 4; i++)
        {
            clientrecord *r = recordof(clients[size_t(i)]);
            r->clientmap[0] = 0;
            r->clientmapcrc = 0;
            r->mapwarned = false;
            clients[size_t(i)]->packets.clear();
        }
        // the reports arrive as messages; the last one makes the count
        for(int i = 0; i < 4; i++)
            ASSERT_TRUE(feed(recordof(clients[size_t(i)])->number, wire().i(msg_mapcheck).s("dust").i(k.crcs[i])));
        deliver();
        for(int i = 0; i < 4; i++)
        {
            const std::string line = std::string(names[i]) + " has modified map \"dust\"";
            EXPECT_EQ(countof(servertexts(clients[0]), line), k.named[i] ? 1 : 0) << names[i];
        }
    }
    // asked again, everybody was told already; a requester hears it each time
    clients[0]->packets.clear();
    clients[1]->packets.clear();
    comparemapcrcs(-1);
    ASSERT_TRUE(feed(recordof(clients[1])->number, wire().i(msg_checkmaps)));
    deliver();
    EXPECT_TRUE(servertexts(clients[0]).empty());
    EXPECT_EQ(servertexts(clients[1]).size(), 4u);
    // the server's own checksum outvotes any number of players
    servermapcrc = 9;
    for(testclient *c : clients)
        recordof(c)->mapwarned = false;
    clients[0]->packets.clear();
    comparemapcrcs(-1);
    deliver();
    EXPECT_EQ(countof(servertexts(clients[0]), "ann has modified map \"dust\""), 1);
    EXPECT_EQ(countof(servertexts(clients[0]), "cat has modified map \"dust\""), 0);
}

TEST_F(mapchange, aspawnbeforeanymapreportnamesthatplayer)
{
    testclient *a = join("alice");
    ASSERT_NE(a, nullptr);
    clientrecord *alice = recordof(a);
    alice->state.lifestate = CS_DEAD;
    alice->state.spawntime = -1;
    a->packets.clear();
    ASSERT_TRUE(feed(alice->number, wire().i(msg_spawnrequest)));
    deliver();
    EXPECT_EQ(countof(servertexts(a), "alice has modified map \"dust\""), 1);
    EXPECT_EQ(alice->clientmapcrc, -1);
}

TEST_F(mapchange, mapreportsforanothermaporwithhugenamesarekeptsafe)
{
    testclient *a = join("alice");
    ASSERT_NE(a, nullptr);
    clientrecord *alice = recordof(a);
    // the longest name the parser reads whole
    const std::string huge(4999, 'x');
    ASSERT_TRUE(feed(alice->number, wire().i(msg_mapcheck).s(huge.c_str()).i(-7).i(msg_clientping).i(4)));
    EXPECT_EQ(alice->ping, 4);
    EXPECT_STREQ(alice->clientmap, "");
    ASSERT_TRUE(feed(alice->number, wire().i(msg_mapcheck).s("dust").i(77)));
    EXPECT_STREQ(alice->clientmap, "dust");
    EXPECT_EQ(alice->clientmapcrc, 77);
    // another map forgets the report
    ASSERT_TRUE(feed(alice->number, wire().i(msg_mapcheck).s("other").i(77)));
    EXPECT_STREQ(alice->clientmap, "");
    EXPECT_EQ(alice->clientmapcrc, 0);
    // a report for an empty server map counts as made
    servermapname[0] = 0;
    ASSERT_TRUE(feed(alice->number, wire().i(msg_mapcheck).s("").i(0)));
    EXPECT_EQ(alice->clientmapcrc, 1);
    // a longer one leaves the parse out of step: the sender goes, the server stays
    const std::string longer(5000, 'x');
    EXPECT_FALSE(feed(alice->number, wire().i(msg_mapcheck).s(longer.c_str()).i(3)));
    ASSERT_TRUE(server.pumpuntil([&] { return a->disconnected; }));
    EXPECT_EQ(a->disconnectdata, uint32_t(DISC_MSGERR));
}

// ---- uploads ------------------------------------------------------------------------------------

TEST_F(mapchange, uploadsinaneditmodearestoredandservedfromatemporaryfile)
{
    testclient *a = join("alice");
    testclient *b = join("bob");
    ASSERT_TRUE(a && b);
    const int an = recordof(a)->number, bn = recordof(b)->number;
    // outside an edit mode an upload is not taken
    const wire small = mapupload();
    EXPECT_TRUE(feed(an, small, 2));
    EXPECT_EQ(mapuploadfile, nullptr);

    // nothing to fetch yet
    servergamemode = 1;
    ASSERT_TRUE(feed(bn, wire().i(msg_getmap)));
    deliver();
    EXPECT_EQ(countof(servertexts(b), "no map to send"), 1);

    EXPECT_TRUE(feed(an, small, 2));
    ASSERT_NE(mapuploadfile, nullptr);
    EXPECT_EQ(mapuploadfile->totalsize(), int64_t(small.bytes.size()));
    deliver();
    EXPECT_EQ(countof(servertexts(b), "[alice sent a map to server, \"/getmap\" to receive it]"), 1);

    ASSERT_TRUE(feed(bn, wire().i(msg_getmap)));
    ASSERT_TRUE(server.pumpuntil([&] { return !b->withcode(msg_sendmap, 2).empty(); }));
    wire expected = wire().i(msg_sendmap);
    expected.add(small.bytes);
    EXPECT_EQ(b->withcode(msg_sendmap, 2).front().bytes, expected.bytes);
    EXPECT_EQ(countof(servertexts(a), "[bob is getting the map]"), 1);

    // the largest upload is stored; one byte more is dropped, and only its
    // sender is told why
    const wire largest = mapupload(MAXMAPUPLOAD);
    EXPECT_TRUE(feed(an, largest, 2));
    ASSERT_NE(mapuploadfile, nullptr);
    EXPECT_EQ(mapuploadfile->totalsize(), MAXMAPUPLOAD);
    deliver();
    a->packets.clear();
    b->packets.clear();
    const wire toolarge = mapupload(MAXMAPUPLOAD + 1);
    EXPECT_TRUE(feed(an, toolarge, 2));
    ASSERT_NE(mapuploadfile, nullptr);
    EXPECT_EQ(mapuploadfile->totalsize(), MAXMAPUPLOAD);
    deliver();
    EXPECT_EQ(servertexts(a), std::vector<std::string>({"map not accepted: 4194305 bytes, the largest is 4194304"}));
    EXPECT_TRUE(servertexts(b).empty());

    // an unprivileged spectator cannot replace it; an empty upload clears it
    recordof(b)->state.lifestate = CS_SPECTATOR;
    EXPECT_TRUE(feed(bn, small, 2));
    EXPECT_EQ(mapuploadfile->totalsize(), MAXMAPUPLOAD);
    EXPECT_TRUE(feed(an, wire(), 2));
    EXPECT_EQ(mapuploadfile, nullptr);
}

// Only what begins as a map file does is stored and announced: anything
// else is refused with a line to its sender alone, and the map stored before
// stays the one served.
TEST_F(mapchange, anuploadthatisnotamapisrefusedandkeepsthestoredone)
{
    testclient *a = join("alice");
    testclient *b = join("bob");
    ASSERT_TRUE(a && b);
    servergamemode = 1;
    const wire good = mapupload();
    ASSERT_TRUE(feed(recordof(a)->number, good, 2));
    ASSERT_NE(mapuploadfile, nullptr);
    deliver();

    const std::string header = mapfixture().bytes();
    mapfixture newer;
    newer.version = MAPVERSION + 1;
    mapfixture oddworld;
    oddworld.worldsize = 1000;
    std::string random(4096, '\0');
    uint32_t seed = 12345;
    for(char &c : random)
    {
        seed = seed * 1103515245u + 12345u;
        c = char(seed >> 24);
    }
    const struct
    {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"random bytes", random},
        {"random bytes behind a gzip magic", std::string("\x1f\x8b\x08\0", 4) + random},
        {"a map not compressed", header},
        {"a gzip member of other data", gzipped(random)},
        {"a header of another magic", gzipped("OCTB" + header.substr(4))},
        {"a newer version", gzipped(newer.bytes())},
        {"a world size no map has", gzipped(oddworld.bytes())},
        {"a header cut short", gzipped(header.substr(0, 30))},
        {"the first bytes of a compressed map", gzipped(header).substr(0, 12)},
    };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        a->packets.clear();
        b->packets.clear();
        wire w;
        w.bytes.assign(c.bytes.begin(), c.bytes.end());
        EXPECT_TRUE(feed(recordof(a)->number, w, 2));
        deliver();
        EXPECT_EQ(servertexts(a), std::vector<std::string>({"map not accepted: not a map file"}));
        EXPECT_TRUE(servertexts(b).empty());
        ASSERT_NE(mapuploadfile, nullptr);
        EXPECT_EQ(mapuploadfile->totalsize(), int64_t(good.bytes.size()));
    }
    // the one stored is still the one served
    b->packets.clear();
    ASSERT_TRUE(feed(recordof(b)->number, wire().i(msg_getmap)));
    ASSERT_TRUE(server.pumpuntil([&] { return !b->withcode(msg_sendmap, 2).empty(); }));
    wire expected = wire().i(msg_sendmap);
    expected.add(good.bytes);
    EXPECT_EQ(b->withcode(msg_sendmap, 2).front().bytes, expected.bytes);
}

// One download at a time per player, and the same upload again only after
// a pause on the server's clock; a new upload comes at once, and every
// download of an upload shares one packet.
TEST_F(mapchange, downloadsofanuploadareoneatatimewithapausebetweenrepeats)
{
    testclient *a = join("alice");
    testclient *b = join("bob");
    ASSERT_TRUE(a && b);
    clientrecord *alice = recordof(a), *bob = recordof(b);
    servergamemode = 1;
    realmillis = 100000;
    ASSERT_TRUE(feed(alice->number, mapupload(200000), 2));

    // asked twice before the first arrived: the second is refused
    ASSERT_TRUE(feed(bob->number, wire().i(msg_getmap)));
    ASSERT_TRUE(feed(bob->number, wire().i(msg_getmap)));
    ASSERT_TRUE(feed(alice->number, wire().i(msg_getmap)));
    EXPECT_EQ(bob->mappacket, alice->mappacket) << "one packet for both";
    ASSERT_TRUE(server.pumpuntil([&] { return b->withcode(msg_sendmap, 2).size() == 1; }));
    ASSERT_TRUE(server.pumpuntil([&] { return a->withcode(msg_sendmap, 2).size() == 1; }));
    deliver();
    EXPECT_EQ(countof(servertexts(b), "already sending map"), 1);
    EXPECT_EQ(b->withcode(msg_sendmap, 2).front().bytes, a->withcode(msg_sendmap, 2).front().bytes);

    // arrived: a repeat waits out the pause, to the millisecond
    const struct
    {
        int after;
        const char *answer; // "" when the map comes
    } repeats[] = {
        {0, "map already sent to you: \"/getmap\" again in 30 seconds"},
        {MAPREFETCHPAUSE - 1001, "map already sent to you: \"/getmap\" again in 2 seconds"},
        {MAPREFETCHPAUSE - 1, "map already sent to you: \"/getmap\" again in 1 seconds"},
        {MAPREFETCHPAUSE, ""},
    };
    for(const auto &r : repeats)
    {
        SCOPED_TRACE(r.after);
        realmillis = 100000 + r.after;
        b->packets.clear();
        ASSERT_TRUE(feed(bob->number, wire().i(msg_getmap)));
        if(r.answer[0])
        {
            deliver();
            EXPECT_EQ(servertexts(b), std::vector<std::string>({r.answer}));
            EXPECT_TRUE(b->withcode(msg_sendmap, 2).empty());
        }
        else
            EXPECT_TRUE(server.pumpuntil([&] { return b->withcode(msg_sendmap, 2).size() == 1; }));
    }

    // a new upload, once the last download is acknowledged: the first fetch
    // of it is not delayed
    deliver();
    ASSERT_TRUE(feed(alice->number, mapupload(1000), 2));
    b->packets.clear();
    ASSERT_TRUE(feed(bob->number, wire().i(msg_getmap)));
    ASSERT_TRUE(server.pumpuntil([&] { return b->withcode(msg_sendmap, 2).size() == 1; })) << ::testing::PrintToString(servertexts(b));
    EXPECT_EQ(b->withcode(msg_sendmap, 2).front().bytes.size(), 1001u);
}

TEST_F(mapchange, anuploadwithouttemporaryfilestellsonlythesender)
{
    testclient *a = join("alice");
    testclient *b = join("bob");
    ASSERT_TRUE(a && b);
    servergamemode = 1;
    wire data;
    data.bytes.assign(100, 1);
    // no descriptor left for a temporary file
    rlimit old = {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    const int lowest = dup(0);
    ASSERT_GE(lowest, 0);
    close(lowest);
    rlimit tight = old;
    tight.rlim_cur = rlim_t(lowest);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    const bool kept = feed(recordof(a)->number, data, 2);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
    EXPECT_TRUE(kept);
    EXPECT_EQ(mapuploadfile, nullptr);
    deliver();
    EXPECT_EQ(countof(servertexts(a), "failed to open temporary file for map"), 1);
    EXPECT_TRUE(servertexts(b).empty());
}

TEST_F(mapchange, anuploadthetemporaryfilecannottakewholeisnotservedcut)
{
    testclient *a = join("alice");
    testclient *b = join("bob");
    ASSERT_TRUE(a && b);
    servergamemode = 1;
    // a full disk at the first byte or part of the way
    const struct
    {
        int bytes;
        rlim_t room;
    } cases[] = {{100, 0}, {20000, 5000}};
    for(const auto &c : cases)
    {
        wire data;
        data.bytes.assign(size_t(c.bytes), 3);
        bool kept = false;
        {
            filesizelimit full(c.room);
            kept = feed(recordof(a)->number, data, 2);
        }
        EXPECT_TRUE(kept) << c.bytes;
        EXPECT_EQ(mapuploadfile, nullptr) << c.bytes;
    }
    deliver();
    EXPECT_EQ(countof(servertexts(a), "failed to write temporary file for map"), 2);
    EXPECT_TRUE(servertexts(b).empty());
    ASSERT_TRUE(feed(recordof(b)->number, wire().i(msg_getmap)));
    deliver();
    EXPECT_EQ(countof(servertexts(b), "no map to send"), 1);
}

// ---- map files the server reads --------------------------------------------------------------

TEST_F(mapchange, anunreadablemapleavestheitemstothefirstclientslist)
{
    mapfixture good;
    good.ents = itemmap();
    const std::string bytes = good.bytes();
    std::string wrongmagic = bytes;
    wrongmagic[0] = 'X';
    // the header and two of the five entities
    const std::string truncated = bytes.substr(0, bytes.size() - newmapcells(33).size() - 3 * 24);
    const std::string garbage = std::string("\x1f\x8b\x08", 3) + std::string(1, '\0') + "garbage";
    const struct
    {
        const char *name;
        std::string raw; // written without gzip when gz is false
        bool gz;
    } cases[] = {
        {"nothere", "", false}, {"magic", wrongmagic, true}, {"truncated", truncated, true}, {"damaged", garbage, false},
    };
    testclient *a = join("alice");
    ASSERT_NE(a, nullptr);
    clientrecord *alice = recordof(a);
    for(const auto &c : cases)
    {
        const std::string path = (home.path / "packages" / "base" / (std::string(c.name) + ".ogz")).string();
        if(c.gz)
            ASSERT_TRUE(writemapbytes(c.name, c.raw));
        else if(!c.raw.empty())
        {
            FILE *f = fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            fwrite(c.raw.data(), 1, c.raw.size(), f);
            fclose(f);
        }
        changeservermap(c.name, 0);
        EXPECT_TRUE(itemsunknown) << c.name;
        EXPECT_EQ(servermapcrc, 0u) << c.name;
        EXPECT_EQ(serveritems.count, 0) << c.name;
        EXPECT_EQ(servermapentities.count, 0) << c.name;
        // play goes on: the welcome of a newcomer says the items are unknown
        a->packets.clear();

        // lists for another map, from a spectator, and the first good one
        copytext(alice->clientmap, "elsewhere");
        ASSERT_TRUE(feed(alice->number, wire().i(msg_items).i(0).i(ITEM_HEALTH).i(-1)));
        EXPECT_TRUE(itemsunknown) << c.name;
        copytext(alice->clientmap, c.name);
        alice->state.lifestate = CS_SPECTATOR;
        ASSERT_TRUE(feed(alice->number, wire().i(msg_items).i(0).i(ITEM_HEALTH).i(-1)));
        EXPECT_TRUE(itemsunknown) << c.name;
        alice->state.lifestate = CS_DEAD;
        // indices beyond the limit and types that are no items are dropped
        ASSERT_TRUE(feed(alice->number, wire().i(msg_items).i(2).i(ITEM_HEALTH).i(10000).i(FIRSTITEM).i(1).i(3).i(5).i(ITEM_QUAD).i(-1)));
        EXPECT_FALSE(itemsunknown) << c.name;
        ASSERT_EQ(serveritems.count, 6) << c.name;
        EXPECT_TRUE(serveritems[2].spawned) << c.name;
        EXPECT_EQ(serveritems[1].type, 0) << c.name;
        EXPECT_EQ(serveritems[5].spawntime, 70000) << c.name;
        // a second list changes nothing
        ASSERT_TRUE(feed(alice->number, wire().i(msg_items).i(7).i(ITEM_HEALTH).i(-1)));
        EXPECT_EQ(serveritems.count, 6) << c.name;
    }
    // a list without its end is read to the end of the packet
    changeservermap("nothere", 0);
    copytext(alice->clientmap, "nothere");
    ASSERT_TRUE(feed(alice->number, wire().i(msg_items).i(0).i(ITEM_HEALTH).i(1).i(FIRSTITEM)));
    EXPECT_EQ(serveritems.count, 2);
}

TEST_F(mapchange, mapsthewritersavespassgzipandgivetheiritems)
{
    REQUIRE_TOOL("gzip");
    resetmap(10);
    const float spots[3][3] = {{100, 100, 100}, {200, 200, 200}, {300, 300, 300}};
    const int types[3] = {ITEM_YELLOWARMOUR, ENT_PLAYERSTART, 12};
    for(int i = 0; i < 3; i++)
    {
        int index = i;
        ASSERT_NE(createentity(false, spots[i], types[i], 0, 0, 0, 0, 0, index), nullptr);
    }
    ASSERT_TRUE(savemapfile("written", true));
    const std::string path = (home.path / "packages" / "base" / "written.ogz").string();
    std::string out;
    EXPECT_TRUE(runcommand("gzip -t " + shellquote(path), out)) << out;
    changeservermap("written", 0);
    EXPECT_FALSE(itemsunknown);
    ASSERT_EQ(serveritems.count, 3);
    EXPECT_EQ(serveritems[0].type, ITEM_YELLOWARMOUR);
    EXPECT_EQ(serveritems[0].spawntime, 30000);
    EXPECT_EQ(serveritems[1].type, 0);
    EXPECT_TRUE(serveritems[2].spawned);
    ASSERT_TRUE(loadmap("written", nullptr));
    EXPECT_EQ(servermapcrc, loadedmapcrc());
    resetmap(10);
}

// ---- joining an edited map ------------------------------------------------------------------------

// Whoever joins a cooperative editing game is told, with the others, when
// the map was edited or replaced since it loaded: getmap while the map sent
// last is the current one, else sendmap first. A copy changes nothing; a
// map change starts over.
TEST_F(mapchange, ajoinertoanmapeditedsinceitloadedistoldwiththeothers)
{
    changeservermap("", 1);
    const std::string ask = "this map was edited since it loaded: ask the others to \"/sendmap\", then \"/getmap\" (or \"/showgui currentmap\")";
    const std::string fetch = "this map was edited since it loaded: \"/getmap\" (or \"/showgui currentmap\") brings it as the others have it";
    testclient *a = join("alice");
    ASSERT_NE(a, nullptr);
    const int an = recordof(a)->number;
    const int here[3] = {512, 512, 480}, one[3] = {1, 1, 1};
    auto edit = [&](int code, std::vector<int> values) {
        wire w;
        w.i(code);
        for(int k = 0; k < 3; k++)
            w.i(here[k]);
        for(int k = 0; k < 3; k++)
            w.i(one[k]);
        w.i(32).i(5).i(0).i(0).i(0).i(0).i(0);
        for(int v : values)
            w.i(v);
        return w;
    };
    const struct
    {
        const char *what;
        wire message; // what alice sends before the next one joins
        int channel;
        const char *joiner; // the text the joiner gets, "" none
        const char *others; // the text alice gets about the joiner
    } steps[] = {
        {"nothing edited", wire(), 1, "", ""},
        {"a face pushed", edit(msg_editface, {-1, 1}), 1, ask.c_str(), "%s has the map as it loaded, not as edited: \"/sendmap\" sends them the current one"},
        {"the map sent", mapupload(), 2, fetch.c_str(), "%s has the map as it loaded, not as edited: \"/getmap\" brings them the one sent"},
        {"a copy", edit(msg_editcopy, {}), 1, fetch.c_str(), "%s has the map as it loaded, not as edited: \"/getmap\" brings them the one sent"},
        {"a map setting", wire().i(msg_mapvar).i(0).s("skylight").i(7), 1, ask.c_str(), "%s has the map as it loaded, not as edited: \"/sendmap\" sends them the current one"},
    };
    int joined = 0;
    for(const auto &s : steps)
    {
        SCOPED_TRACE(s.what);
        if(!s.message.bytes.empty())
        {
            ASSERT_TRUE(feed(an, s.message, s.channel));
        }
        deliver();
        a->packets.clear();
        const std::string name = "joiner" + std::to_string(joined++);
        testclient *j = join(name.c_str());
        ASSERT_NE(j, nullptr);
        deliver();
        const std::vector<std::string> told = servertexts(j);
        EXPECT_EQ(countof(told, ask) + countof(told, fetch), s.joiner[0] ? 1 : 0);
        if(s.joiner[0])
        {
            EXPECT_EQ(countof(told, s.joiner), 1);
        }
        fixedtext about;
        formattext(about, s.others, name.c_str());
        EXPECT_EQ(countof(servertexts(a), about), s.others[0] ? 1 : 0);
        EXPECT_EQ(countof(servertexts(j), about), 0) << "not about itself to itself";
    }
    // a new map: nothing to tell
    changeservermap("", 1);
    deliver();
    testclient *late = join("late");
    ASSERT_NE(late, nullptr);
    deliver();
    for(const std::string &t : servertexts(late))
        EXPECT_EQ(t.find("edited since it loaded"), std::string::npos) << t;
}
