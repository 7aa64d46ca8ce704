// The mode views against the server program run as a child: a flag capture, a base capture and a skull collector round played by the game client, its views showing the server's events.
#include <filesystem>
#include <string>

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
#include "game/captureview.h"
#include "game/clientnet.h"
#include "game/collectview.h"
#include "game/entitytypes.h"
#include "game/flagview.h"
#include "game/gamemode.h"
#include "game/modeview.h"
#include "game/player.h"
#include "game/playerqueries.h"
#include "game/rules/protocol.h"
#include "tests/support/consolecapture.h"
#include "tests/support/liveserver.h"
#include "tests/support/mapbytes.h"

extern int32_t teamcolortext;

namespace
{

const float FLOOR = 512;

struct placed
{
    int type;
    float x, y, z;
    int attr1, attr2;
};

class ModeViewsLive : public liveserverclient
{
protected:
    rawpeer *other = nullptr;

    void SetUp() override
    {
        startserver("a secret only the mode test knows");
        if(HasFatalFailure())
            return;
        std::filesystem::create_directories(home.path / "packages" / "base");
        gamemode = nextmode = 0;
        joinserver();
        if(HasFatalFailure())
            return;
        teamcolortext = 0;
        runscript("dauth test.example");
        ASSERT_TRUE(polluntil([] { return player->privilege >= 3; })) << lastconsoleline() << "\n" << server.out();
    }

    void TearDown() override
    {
        delete other;
        other = nullptr;
        liveserverclient::TearDown();
        teamcolortext = 1;
    }

    void servicepeers() override
    {
        if(other)
            other->service();
    }

    // The second player joins as "other"; its client number on the client.
    int addother()
    {
        other = new rawpeer;
        if(!other->start(port) || !polluntil([this] { return other->peer->state == ENET_PEER_STATE_CONNECTED; }))
            return -1;
        other->join("other");
        if(!polluntil([] { return lookupplayer("other") >= 0; }))
            return -1;
        return lookupplayer("other");
    }

    // The other player answers the server's last spawn state for it.
    bool otherspawns(int cn)
    {
        int life = -1;
        const bool found = polluntil([&] { return (life = other->lastspawnlife(cn)) >= 0; });
        if(!found)
            return false;
        sendother({msg_spawned, life, 1});
        return true;
    }

    void sendother(std::initializer_list<int> ints)
    {
        dynarray<uint8_t> d;
        for(int v : ints)
            encint(d, v);
        other->send(1, d);
        dynarrayfree(d);
    }

    // Saves a map of the entities into the client's packages.
    void writemap(const char *name, const std::vector<placed> &ents)
    {
        resetmap(10);
        for(const placed &p : ents)
        {
            const float o[3] = {p.x, p.y, p.z};
            int at = -1;
            liveentity *e = createentity(true, o, p.type, p.attr1, p.attr2, 0, 0, 0, at);
            ASSERT_NE(e, nullptr);
            e->attr1 = int16_t(p.attr1);
            e->attr2 = int16_t(p.attr2);
            modifyentlink(LINK_ADD, at, e);
        }
        ASSERT_TRUE(savemapfile(name, true));
    }

    // The admin's vote for the map in the mode, then alive in it.
    void play(const char *map, int mode)
    {
        runscript(("mode " + std::to_string(mode) + "; map " + map).c_str());
        // the other player, when there is one, agrees
        if(other)
        {
            dynarray<uint8_t> d;
            encint(d, msg_mapvote);
            encstring(map, d);
            encint(d, mode);
            other->send(1, d);
            dynarrayfree(d);
        }
        ASSERT_TRUE(polluntil([map, mode] { return std::string(curmapname()) == map && gamemode == mode; }))
            << lastconsoleline() << "\n"
            << server.out();
        ASSERT_NE(currentmodeview, nullptr);
        // a dead player asks to spawn once its delay has run out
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
    }

    // Puts the player's feet at the point and lets the view and the connection see it.
    void walkto(float x, float y, float z = FLOOR)
    {
        player->origin[0] = x;
        player->origin[1] = y;
        player->origin[2] = z + player->eyelevel;
        player->velocity[0] = player->velocity[1] = player->velocity[2] = 0;
        currentmodeview->checkplayer(player);
        service();
    }

    // Frames of walking on the spot until done.
    bool standuntil(const std::function<bool()> &done, int rounds = 4000)
    {
        const float feet[3] = {player->origin[0], player->origin[1], player->origin[2] - player->eyelevel};
        return polluntil(
            [&] {
                walkto(feet[0], feet[1], feet[2]);
                return done();
            },
            rounds);
    }
};

} // namespace

TEST_F(ModeViewsLive, AFlagCaptureShowsTheServersEvents)
{
    writemap("flagyard", {{ENT_FLAG, 200, 500, FLOOR, 0, 1}, {ENT_FLAG, 800, 500, FLOOR, 0, 2}, {ENT_PLAYERSTART, 500, 500, FLOOR, 0, 0}});
    play("flagyard", 11);
    if(HasFatalFailure())
        return;
    ASSERT_EQ(flagmodeview.flags.count, 2);
    const int own = teamindex(player->team);
    ASSERT_TRUE(own == 1 || own == 2) << player->team;
    const ctfflag &enemy = flagmodeview.flags[own == 1 ? 1 : 0];
    const ctfflag &home = flagmodeview.flags[own == 1 ? 0 : 1];
    // away from both flags, then onto the enemy's
    walkto(500, 500);
    walkto(enemy.spawnlocation[0], enemy.spawnlocation[1]);
    ASSERT_TRUE(standuntil([&] { return enemy.carrier == player; })) << lastconsoleline() << "\n" << server.out();
    EXPECT_TRUE(consolehas("you stole the enemy flag", 40));
    // home with it: the server scores
    walkto(500, 500);
    walkto(home.spawnlocation[0], home.spawnlocation[1]);
    ASSERT_TRUE(standuntil([&] { return flagmodeview.scoreofteam(player->team) == 1; })) << lastconsoleline() << "\n" << server.out();
    EXPECT_TRUE(consolehas("you scored for your team", 40));
    EXPECT_EQ(enemy.carrier, nullptr);
    EXPECT_EQ(player->flags, 1);
    EXPECT_TRUE(server.running());
}

TEST_F(ModeViewsLive, ABaseCaptureShowsTheServersEvents)
{
    writemap("baseyard", {{ENT_BASE, 200, 500, FLOOR, 1, 0}, {ENT_BASE, 800, 500, FLOOR, 2, 0}, {ENT_PLAYERSTART, 500, 500, FLOOR, 0, 0}});
    play("baseyard", 9);
    if(HasFatalFailure())
        return;
    ASSERT_EQ(capturemodeview.bases.count, 2);
    const capturebase &b = capturemodeview.bases[0];
    walkto(b.position[0], b.position[1]);
    // the server converts a neutral base in seconds of its own clock
    ASSERT_TRUE(standuntil([&] { return !strcmp(b.owner, player->team); }, 6000)) << lastconsoleline() << "\n" << server.out();
    EXPECT_TRUE(consolehas(std::string(player->team) + " captured base 1", 40));
    EXPECT_TRUE(standuntil([&] { return capturemodeview.scoreofteam(player->team) > 0; }, 6000)) << server.out();
    EXPECT_TRUE(server.running());
}

TEST_F(ModeViewsLive, ASkullRoundBanksStealsAndExpires)
{
    writemap("skullyard", {{ENT_FLAG, 200, 500, FLOOR, 0, 1}, {ENT_FLAG, 800, 500, FLOOR, 0, 2}, {ENT_PLAYERSTART, 500, 500, FLOOR, 0, 0}});
    const int them = addother();
    ASSERT_GE(them, 0) << server.out();
    play("skullyard", 20);
    if(HasFatalFailure())
        return;
    ASSERT_TRUE(otherspawns(them)) << server.out();
    ASSERT_EQ(collectmodeview.bases.count, 2);
    const int own = teamindex(player->team);
    ASSERT_TRUE(own == 1 || own == 2) << player->team;
    gameplayer *rival = ensureplayer(them);
    ASSERT_TRUE(polluntil([rival] { return rival->team[0] != 0; }));
    ASSERT_NE(std::string(rival->team), player->team);
    const int mybase = own == 1 ? 0 : 1, theirbase = 1 - mybase;

    // dying drops a skull where the player fell
    walkto(500, 500);
    runscript("kill");
    ASSERT_TRUE(polluntil([] { return collectmodeview.skulls.count > 0; })) << lastconsoleline() << "\n" << server.out();
    const int dropped = collectmodeview.skulls[0].id;
    // the rival takes it and banks it at the player's base
    sendother({msg_skulltaken, dropped});
    ASSERT_TRUE(polluntil([&] { return rival->skullscarried == 1 && collectmodeview.findskull(dropped) < 0; })) << server.out();
    sendother({msg_skullsbanked, mybase});
    ASSERT_TRUE(polluntil([&] { return collectmodeview.scoreofteam(rival->team) == 1; })) << server.out();
    EXPECT_TRUE(consolehas("other collected 1 skull for the enemy team", 40));
    EXPECT_EQ(rival->skullscarried, 0);

    // back alive, the empty-handed player robs the rival's base
    ASSERT_TRUE(polluntil(
        [] {
            gamemillis += 100;
            tryrespawn();
            return player->lifestate == lifealive;
        },
        4000))
        << server.out();
    const skullbase &enemybase = collectmodeview.bases[theirbase];
    walkto(500, 500);
    walkto(enemybase.position[0], enemybase.position[1]);
    ASSERT_TRUE(standuntil([&] { return collectmodeview.scoreofteam(rival->team) == 0; })) << lastconsoleline() << "\n" << server.out();
    EXPECT_TRUE(consolehas("you stole a skull from the enemy team", 40));
    ASSERT_EQ(collectmodeview.skulls.count, 1);
    EXPECT_EQ(collectmodeview.skulls[0].team, own);
    const int stolen = collectmodeview.skulls[0].id;
    // the stolen skull lies there until it expires ten seconds later
    walkto(500, 500);
    ASSERT_TRUE(standuntil([stolen] { return collectmodeview.findskull(stolen) < 0; }, 8000)) << server.out();
    EXPECT_TRUE(server.running());
}
