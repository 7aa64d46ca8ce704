// Item pickups against the server program run as a child on a map of items in both homes: requests only when an item helps, effects on the server's confirmation, and bad item indexes from either side ignored.
#include <filesystem>
#include <string>
#include <vector>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "base/paths.h"
#include "base/wirecode.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/script/runscript.h"
#include "engine/world/entities.h"
#include "engine/world/mapfile.h"
#include "engine/world/worldlife.h"
#include "game/clientnet.h"
#include "game/entitytypes.h"
#include "game/gamemode.h"
#include "game/items.h"
#include "game/player.h"
#include "game/playerqueries.h"
#include "game/rules/gametables.h"
#include "game/rules/protocol.h"
#include "tests/support/consolecapture.h"
#include "tests/support/gamesounds.h"
#include "tests/support/liveserver.h"
#include "tests/support/mapbytes.h"
#include "tests/support/outqueue.h"

namespace
{

const float FLOOR = 512;
const char *const MAP = "pickupyard";

// The map's entities in index order, the same on the client and the server.
enum
{
    AT_START,
    AT_SHELLS,
    AT_GREEN,
    AT_BOOST,
    AT_QUAD,
    AT_LIGHT,
    AT_HEALTH,
    ENTITIES
};

class PickupsLive : public liveserverclient
{
protected:
    rawpeer *other = nullptr;

    void SetUp() override
    {
        startserver("a secret only the pickup test knows");
        if(HasFatalFailure())
            return;
        std::filesystem::create_directories(home.path / "packages" / "base");
        gamemode = nextmode = 0;
        joinserver();
        if(HasFatalFailure())
            return;
        runscript("dauth test.example");
        ASSERT_TRUE(polluntil([] { return player->privilege >= 3; })) << lastconsoleline() << "\n" << server.out();
        writemap();
        if(HasFatalFailure())
            return;
        play();
    }

    void TearDown() override
    {
        delete other;
        other = nullptr;
        liveserverclient::TearDown();
    }

    void servicepeers() override
    {
        if(other)
            other->service();
    }

    // The map, saved by the world model into the client's packages and
    // copied into the server's.
    void writemap()
    {
        resetmap(10);
        struct placed
        {
            int type;
            float x;
        };
        const placed ents[ENTITIES] = {{ENT_PLAYERSTART, 500}, {ENT_SHELLS, 200}, {ENT_GREENARMOUR, 300},
                                       {ENT_HEALTHBOOST, 400}, {ENT_QUADDAMAGE, 600}, {ENT_LIGHT, 700},
                                       {ENT_HEALTH, 800}};
        for(int i = 0; i < ENTITIES; i++)
        {
            const float o[3] = {ents[i].x, 500, FLOOR};
            int at = -1;
            liveentity *e = createentity(true, o, ents[i].type, 0, 0, 0, 0, 0, at);
            ASSERT_NE(e, nullptr);
            ASSERT_EQ(at, i);
            modifyentlink(LINK_ADD, at, e);
        }
        ASSERT_TRUE(savemapfile(MAP, true));
        const std::filesystem::path saved = home.path / "packages" / "base" / (std::string(MAP) + ".ogz");
        ASSERT_TRUE(std::filesystem::exists(saved));
        const std::filesystem::path theirs = std::filesystem::path(server.file("home")) / "packages" / "base";
        std::filesystem::create_directories(theirs);
        std::filesystem::copy_file(saved, theirs / saved.filename(), std::filesystem::copy_options::overwrite_existing);
    }

    // The admin's vote for the map in free for all, alive in it, with the
    // server's clock at ten times speed so the delayed items come soon.
    void play()
    {
        runscript((std::string("mode 0; map ") + MAP).c_str());
        ASSERT_TRUE(polluntil([] { return std::string(curmapname()) == MAP && gamemode == 0; })) << lastconsoleline() << "\n"
                                                                                                 << server.out();
        ASSERT_EQ(gameentities().count, ENTITIES);
        ASSERT_TRUE(polluntil(
            [] {
                if(player->lifestate == lifedead)
                {
                    gamemillis += 100;
                    tryrespawn();
                }
                return player->lifestate == lifealive;
            },
            4000))
            << lastconsoleline() << "\n"
            << server.out();
        runscript("gamespeed 1000");
        ASSERT_TRUE(polluntil([] { return gamespeed == 1000; })) << lastconsoleline() << "\n" << server.out();
    }

    static liveentity *entity(int i) { return gameentities()[i]; }

    // Frames until the server says the item is there (bounded by the
    // server's clock at ten times speed: 7 s for the quad).
    bool waitspawned(int i) { return polluntil([i] { return entity(i)->spawned != 0; }, 4000); }

    // The player's feet on entity i and one touch; true when that asked
    // the server for it.
    static bool touch(int i)
    {
        const liveentity *e = entity(i);
        player->origin[0] = e->o[0];
        player->origin[1] = e->o[1];
        player->origin[2] = e->o[2] + player->eyelevel;
        player->velocity[0] = player->velocity[1] = player->velocity[2] = 0;
        const size_t before = queuedwithcode(msg_itempickup).size();
        touchitems(player);
        return queuedwithcode(msg_itempickup).size() > before;
    }

    // The second player answers the server's last spawn state for it.
    bool otherspawns(int cn)
    {
        int life = -1;
        const bool found = polluntil([&] { return (life = other->lastspawnlife(cn)) >= 0; });
        if(!found)
            return false;
        dynarray<uint8_t> d;
        encint(d, msg_spawned);
        encint(d, life);
        encint(d, 1);
        other->send(1, d);
        dynarrayfree(d);
        return true;
    }

    // A few frames for an answer that must not come.
    void settle()
    {
        for(int i = 0; i < 40; i++)
            service();
    }
};

} // namespace

TEST_F(PickupsLive, AmmunitionAndArmourAreAskedForOnlyWhenTheyHelp)
{
    ASSERT_TRUE(entity(AT_SHELLS)->spawned) << "ammunition is there from the start";
    player->ammo[GUN_SHOTGUN] = 30;
    EXPECT_FALSE(touch(AT_SHELLS));
    settle();
    EXPECT_TRUE(entity(AT_SHELLS)->spawned);
    EXPECT_EQ(player->ammo[GUN_SHOTGUN], 30);

    player->ammo[GUN_SHOTGUN] = 25;
    EXPECT_TRUE(touch(AT_SHELLS));
    EXPECT_FALSE(entity(AT_SHELLS)->spawned);
    // nothing counts before the server agrees
    EXPECT_EQ(player->ammo[GUN_SHOTGUN], 25);
    ASSERT_TRUE(polluntil([] { return player->ammo[GUN_SHOTGUN] == 30; })) << server.out();
    settle();
    EXPECT_EQ(player->ammo[GUN_SHOTGUN], 30);

    // armour waits for the server in free for all
    ASSERT_TRUE(waitspawned(AT_GREEN)) << server.out();
    player->armourkind = 2;
    player->armour = 150;
    EXPECT_FALSE(touch(AT_GREEN));
    settle();
    EXPECT_TRUE(entity(AT_GREEN)->spawned);
    EXPECT_EQ(player->armourkind, 2);
    EXPECT_EQ(player->armour, 150);

    // the spawn armour is bettered even at 100 points
    player->armourkind = 0;
    player->armour = 100;
    EXPECT_TRUE(touch(AT_GREEN));
    ASSERT_TRUE(polluntil([] { return player->armourkind == 1; })) << server.out();
    EXPECT_EQ(player->armour, 100);
    EXPECT_TRUE(server.running());
}

TEST_F(PickupsLive, HealthBoostAndQuadCountFromTheServersConfirmation)
{
    ASSERT_TRUE(waitspawned(AT_BOOST)) << server.out();
    player->healthlimit = 995;
    player->health = 900;
    EXPECT_TRUE(touch(AT_BOOST));
    ASSERT_TRUE(polluntil([] { return player->healthlimit == 1000; })) << server.out();
    EXPECT_EQ(player->health, 910);
    EXPECT_TRUE(consolehas("\f2you have a permanent +10 health bonus! (1000)", 40));

    ASSERT_TRUE(waitspawned(AT_QUAD)) << server.out();
    player->quadtimeleft = 15000;
    EXPECT_TRUE(touch(AT_QUAD));
    ASSERT_TRUE(polluntil([] { return player->quadtimeleft == 30000; })) << server.out();
    EXPECT_TRUE(consolehas("\f2you got the quad!", 40));
    EXPECT_TRUE(server.running());
}

TEST_F(PickupsLive, ItemIndexesOutOfRangeOrOfOtherTypesAreIgnored)
{
    // a second player asks the server for what is no item, for health it
    // does not need (it spawned with all of it), then for shells
    other = new rawpeer;
    ASSERT_TRUE(other->start(port));
    ASSERT_TRUE(polluntil([this] { return other->peer->state == ENET_PEER_STATE_CONNECTED; }));
    other->join("other");
    ASSERT_TRUE(polluntil([] { return lookupplayer("other") >= 0; })) << server.out();
    const int them = lookupplayer("other");
    ASSERT_TRUE(otherspawns(them)) << server.out();
    settle();
    const int bad[] = {-1, ENTITIES, 100000, AT_START, AT_LIGHT, AT_HEALTH};
    dynarray<uint8_t> d;
    for(int i : bad)
    {
        encint(d, msg_itempickup);
        encint(d, i);
    }
    encint(d, msg_itempickup);
    encint(d, AT_SHELLS);
    other->send(1, d);
    dynarrayfree(d);
    ASSERT_TRUE(polluntil([] { return !entity(AT_SHELLS)->spawned; })) << server.out();
    EXPECT_TRUE(other->saw({msg_itemtaken, AT_SHELLS, them}));
    EXPECT_TRUE(entity(AT_HEALTH)->spawned);
    for(int i : bad)
        EXPECT_FALSE(other->saw({msg_itemtaken, i, them})) << i;
    EXPECT_TRUE(server.running());

    // notices about what is no item change nothing on the client, nor
    // sound; the player stands by them all
    const bool sounds = opengamesounds(home.path, 13);
    ASSERT_TRUE(sounds) << "the disk audio driver or sox is missing";
    player->origin[0] = 450;
    player->origin[1] = 500;
    player->origin[2] = FLOOR + player->eyelevel;
    auto parse = [](const std::vector<int> &ints) {
        dynarray<uint8_t> b;
        for(int v : ints)
            encint(b, v);
        bytebuffer p = makebufferview(b.buf, b.count);
        readmessages(-1, nullptr, p);
        dynarrayfree(b);
    };
    const int before[3] = {player->ammo[GUN_SHOTGUN], player->health, player->armour};
    for(int i : {-1, int(ENTITIES), 100000, int(AT_START), int(AT_LIGHT)})
    {
        SCOPED_TRACE(i);
        silencesounds();
        parse({msg_itemappears, i});
        parse({msg_itemtaken, i, player->clientnum});
        parse({msg_itemtaken, i, 5000});
        EXPECT_EQ(soundsplaying(13), 0);
    }
    for(int i = 0; i < ENTITIES; i++)
    {
        if(!itemname(i))
        {
            EXPECT_FALSE(entity(i)->spawned) << i;
        }
    }
    EXPECT_EQ(player->ammo[GUN_SHOTGUN], before[0]);
    EXPECT_EQ(player->health, before[1]);
    EXPECT_EQ(player->armour, before[2]);
    // a good notice still counts
    silencesounds();
    parse({msg_itemappears, AT_SHELLS});
    EXPECT_TRUE(entity(AT_SHELLS)->spawned);
    EXPECT_EQ(soundsplaying(13), 1);
    closegamesounds();

    // the item list of a map change marks only the items among its entries
    dynarray<uint8_t> b;
    encint(b, msg_mapchange);
    encstring(MAP, b);
    encint(b, 0);
    encint(b, 1);
    encint(b, msg_items);
    const int listed[][2] = {{AT_LIGHT, ENT_SHELLS}, {AT_START, ENT_QUADDAMAGE}, {100000, ENT_SHELLS}, {AT_GREEN, ENT_GREENARMOUR}};
    for(const auto &pair : listed)
    {
        encint(b, pair[0]);
        encint(b, pair[1]);
    }
    encint(b, -1);
    bytebuffer p = makebufferview(b.buf, b.count);
    readmessages(-1, nullptr, p);
    dynarrayfree(b);
    ASSERT_EQ(gameentities().count, ENTITIES);
    EXPECT_TRUE(entity(AT_GREEN)->spawned);
    EXPECT_FALSE(entity(AT_LIGHT)->spawned);
    EXPECT_FALSE(entity(AT_START)->spawned);
    EXPECT_FALSE(entity(AT_BOOST)->spawned) << "the boost waits for the server";
}

// In cooperative editing a second player sends entity edits the clients
// refuse (an attribute beyond 16 bits, a type without a name, a place far
// outside any world): the server's item stays what every client still
// has, and taking it counts.
TEST_F(PickupsLive, EditsTheClientsRefuseLeaveTheServersItemAsTheyHaveIt)
{
    runscript((std::string("mode 1; map ") + MAP).c_str());
    ASSERT_TRUE(polluntil([] { return std::string(curmapname()) == MAP && gamemode == MODE_COOPEDIT; })) << server.out();
    ASSERT_TRUE(polluntil([] { return player->lifestate == lifealive && entity(AT_SHELLS)->spawned; })) << server.out();
    other = new rawpeer;
    ASSERT_TRUE(other->start(port));
    ASSERT_TRUE(polluntil([this] { return other->peer->state == ENET_PEER_STATE_CONNECTED; }));
    other->join("other");
    ASSERT_TRUE(polluntil([] { return lookupplayer("other") >= 0; })) << server.out();
    ASSERT_TRUE(otherspawns(lookupplayer("other"))) << server.out();

    const struct
    {
        int x, type, attr1;
    } refused[] = {{200 * 16, ENT_LIGHT, 40000}, {200 * 16, 33, 0}, {0x7FFFFFFF, ENT_LIGHT, 0}};
    dynarray<uint8_t> d;
    for(const auto &r : refused)
        for(int v : {int(msg_editent), int(AT_SHELLS), r.x, 500 * 16, int(FLOOR) * 16, r.type, r.attr1, 0, 0, 0, 0})
            encint(d, v);
    // and one every client takes, after them on the same channel
    for(int v : {int(msg_editent), int(AT_LIGHT), 700 * 16, 500 * 16, int(FLOOR) * 16, int(ENT_LIGHT), 77, 0, 0, 0, 0})
        encint(d, v);
    other->send(1, d);
    dynarrayfree(d);
    ASSERT_TRUE(polluntil([] { return entity(AT_LIGHT)->attr1 == 77; })) << server.out();
    ASSERT_EQ(entity(AT_SHELLS)->type, ENT_SHELLS);
    ASSERT_TRUE(entity(AT_SHELLS)->spawned);

    player->ammo[GUN_SHOTGUN] = 5;
    ASSERT_TRUE(touch(AT_SHELLS));
    EXPECT_TRUE(polluntil([] { return player->ammo[GUN_SHOTGUN] == 15; })) << server.out();
    EXPECT_TRUE(server.running());
}
