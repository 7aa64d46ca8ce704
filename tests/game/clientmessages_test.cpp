// The client's parser of the server's messages: illegal codes and bundles, each message's effect, received files, and bad or random input.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <enet/enet.h>

#include "base/paths.h"
#include "base/wirecode.h"
#include "engine/edit/editops.h"
#include "engine/gameseam.h"
#include "engine/hosting/rulesseam.h"
#include "engine/physics/physics.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/world/entities.h"
#include "engine/world/mapfile.h"
#include "engine/world/world.h"
#include "game/clientnet.h"
#include "game/gameeffects.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/projectiles.h"
#include "game/rules/gametables.h"
#include "game/rules/protocol.h"
#include "tests/support/consolecapture.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/mapbytes.h"
#include "tests/support/outqueue.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"

// The wire builder of the tests, without the server's fixture.
struct bytes
{
    std::vector<uint8_t> b;
    bytes &i(int v)
    {
        dynarray<uint8_t> d;
        encint(d, v);
        return take(d);
    }
    bytes &u(int v)
    {
        dynarray<uint8_t> d;
        encuint(d, v);
        return take(d);
    }
    bytes &s(const char *t)
    {
        dynarray<uint8_t> d;
        encstring(t, d);
        return take(d);
    }
    bytes &f(float v)
    {
        dynarray<uint8_t> d;
        encfloat(d, v);
        return take(d);
    }
    bytes &raw(const std::vector<uint8_t> &more)
    {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
    // a bundle of another client's messages
    bytes &bundle(int cn, const bytes &inner) { return i(msg_clientbundle).i(cn).u(int(inner.b.size())).raw(inner.b); }
    bytes &state(int lifenumber = 1) { return i(lifenumber).i(100).i(100).i(25).i(0).i(6).i(0).i(0).i(0).i(0).i(1).i(40); }

private:
    bytes &take(dynarray<uint8_t> &d)
    {
        b.insert(b.end(), d.begin(), d.end());
        dynarrayfree(d);
        return *this;
    }
};

// What the edit operations were asked to do (the cell operations are the
// editor's; these stand in for them).
struct editcall
{
    int code;
    selection s;
};
static std::vector<editcall> editcalls;
void doeditface(int, int, selection &s, bool) { editcalls.push_back({msg_editface, s}); }
void doflip(const selection &s, bool) { editcalls.push_back({msg_editflip, s}); }
void dodelcube(const selection &s, bool) { editcalls.push_back({msg_editdelcube, s}); }
void dopaste(editcopy *, selection &s, bool) { editcalls.push_back({msg_editpaste, s}); }


namespace
{

std::vector<std::string> consolelinetexts()
{
    std::vector<std::string> lines;
    for(int i = consolelines.count - 1; i >= 0; i--)
        lines.push_back(consolelines[i].text);
    return lines;
}

class Parser : public testing::Test
{
protected:
    scratchdir home;

    void SetUp() override
    {
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        // the local player first in the players list, as at start-up
        setupgameclient();
        realmillis = 5000;
        gamemillis = 5000;
        clientnet.connected = true;
        clientnet.remote = true;
        player->clientnum = 0;
        gamemode = 0;
        gamespeed = 100;
        paused = 0;
        editmodeon = false;
        resetmap(10);
        editcalls.clear();
        clearqueue();
        clearconsole();
    }
    void TearDown() override
    {
        removeallplayers(false);
        clearentitylist();
        clearqueue();
        clientnet.connected = false;
        clientnet.remote = false;
        clientnet.demorequested = false;
        player->clientnum = -1;
        gamemode = 0;
        gamespeed = 100;
        paused = 0;
        intermission = false;
    }

    // One packet on channel 1, read at top level.
    static void parse(const bytes &packet)
    {
        std::vector<uint8_t> copy = packet.b;
        bytebuffer b = makebufferview(copy.data(), int(copy.size()));
        readmessages(-1, nullptr, b);
    }
    static void parsefile(const bytes &packet)
    {
        std::vector<uint8_t> copy = packet.b;
        bytebuffer b = makebufferview(copy.data(), int(copy.size()));
        savereceivedfile(b);
    }
    static int illegallines(const char *what)
    {
        int n = 0;
        for(const std::string &line : consolelinetexts())
            if(line == std::string("\f3illegal network message (") + what + ")")
                n++;
        return n;
    }
    bool homeempty() const { return std::filesystem::is_empty(home.path); }
    bool inhome(const std::string &name) const { return std::filesystem::exists(home.file(name)); }
    static void additem(int type)
    {
        liveentity *e = allocentity();
        e->type = uint8_t(type);
        e->o[0] = e->o[1] = e->o[2] = 512;
        dynarrayadd(gameentities(), e);
    }
};

} // namespace

// ---- codes and bundles --------------------------------------------------------------

TEST_F(Parser, AnIllegalCodeEndsTheBufferAndInsideABundleOnlyTheBundle)
{
    ensureplayer(3);
    // top level: the line, and the message after it is never read
    parse(bytes().i(msg_servertext).s("first").i(msg_connect).i(msg_servertext).s("never"));
    EXPECT_EQ(illegallines("type"), 1);
    EXPECT_TRUE(consolehas("first"));
    EXPECT_FALSE(consolehas("never"));

    for(int code : {-1, 112, 1000, int(msg_position), int(msg_actas), int(msg_demofile), int(msg_sendmap)})
    {
        clearconsole();
        parse(bytes().i(code).i(msg_servertext).s("after"));
        EXPECT_EQ(illegallines("type"), 1) << code;
        EXPECT_FALSE(consolehas("after")) << code;
    }

    // in a bundle: the bundle's rest goes, the packet goes on
    clearconsole();
    parse(bytes().bundle(3, bytes().i(msg_sound).i(1).i(msg_ping).i(5).i(msg_taunt)).i(msg_servertext).s("packet goes on"));
    EXPECT_EQ(illegallines("type"), 1);
    EXPECT_TRUE(consolehas("packet goes on"));
    EXPECT_EQ(playerbynum(3)->lasttaunttime, 0);

    // a bundle inside a bundle is forged
    clearconsole();
    parse(bytes().bundle(3, bytes().bundle(3, bytes().i(msg_taunt))).i(msg_servertext).s("outer goes on"));
    EXPECT_EQ(illegallines("type"), 1);
    EXPECT_TRUE(consolehas("outer goes on"));
    EXPECT_EQ(playerbynum(3)->lasttaunttime, 0);
}

TEST_F(Parser, AMessageThatNeedsAPlayerWithoutOneEndsItsBuffer)
{
    ensureplayer(3);
    // a bundle from a client the receiver does not know: dropped whole, the
    // next bundle is read
    parse(bytes().bundle(9, bytes().i(msg_say).s("lost").i(msg_taunt)).bundle(3, bytes().i(msg_say).s("hello")));
    EXPECT_FALSE(consolehas("lost"));
    EXPECT_EQ(lastconsoleline(), " \fs\f5(3)\fr:\f0 hello");
    // at top level there is never a sender
    clearconsole();
    parse(bytes().i(msg_taunt).i(msg_servertext).s("dropped"));
    EXPECT_FALSE(consolehas("dropped"));
}

TEST_F(Parser, ABundleLongerThanItsPacketReadsWhatIsThere)
{
    gameplayer *who = ensureplayer(3);
    bytes inner = bytes().i(msg_taunt).i(msg_clientping).i(42);
    // the length claims more than the packet holds
    parse(bytes().i(msg_clientbundle).i(3).u(1000).raw(inner.b));
    EXPECT_EQ(who->lasttaunttime, gamemillis);
    EXPECT_EQ(who->ping, 42);
    // a negative length counts as 0: the bytes after it are top-level messages
    parse(bytes().i(msg_clientbundle).i(3).u(-5).i(msg_servertext).s("top level"));
    EXPECT_TRUE(consolehas("top level"));
}

TEST_F(Parser, AServerOnlyCodeInsideABundleIsRefused)
{
    // a player's bundle holds only what players send; the server's own codes
    // there were smuggled in (a forged leave, text, map change, privileges...)
    struct
    {
        bytes forged;
        const char *what;
    } cases[] = {
        {bytes().i(msg_clientleft).i(3), "leave"},
        {bytes().i(msg_servertext).s("server: you were kicked"), "server text"},
        {bytes().i(msg_mapchange).s("elsewhere").i(0).i(0), "map change"},
        {bytes().i(msg_privileges).i(0).i(3).i(3).i(-1), "privileges"},
        {bytes().i(msg_spawnloadout).i(0).state(), "spawn state"},
        {bytes().i(msg_timeleft).i(0), "time left"},
        {bytes().i(msg_demoplayback).i(1).i(-1), "demo playback"},
        {bytes().i(msg_requestauth).s("domain"), "auth request"},
    };
    for(const auto &c : cases)
    {
        gameplayer *who = ensureplayer(3);
        who->ping = 0;
        who->privilege = 0;
        clearconsole();
        const std::string map = curmapname();
        const int life = player->lifenumber;
        parse(bytes().bundle(3, bytes().raw(c.forged.b).i(msg_clientping).i(5)).i(msg_servertext).s("packet goes on"));
        EXPECT_EQ(illegallines("type"), 1) << c.what;
        EXPECT_TRUE(consolehas("packet goes on")) << c.what;
        ASSERT_EQ(playerbynum(3), who) << c.what;
        // nothing of it, nor of what followed in the bundle, took effect
        EXPECT_EQ(who->ping, 0) << c.what;
        EXPECT_EQ(who->privilege, 0) << c.what;
        EXPECT_FALSE(consolehas("server: you were kicked")) << c.what;
        EXPECT_EQ(curmapname(), map) << c.what;
        EXPECT_EQ(player->lifenumber, life) << c.what;
        EXPECT_FALSE(intermission) << c.what;
        EXPECT_FALSE(clientnet.demoplayback) << c.what;
    }
}

// ---- messages ----------------------------------------------------------------------------

TEST_F(Parser, ItemsCountOnlyAfterAMapChangeInTheSamePacket)
{
    // a map with three items, written by the world model; the quad in the
    // middle waits for the server, whatever the mode spawns at the start
    const int types[] = {FIRSTITEM, ITEM_QUAD, FIRSTITEM + 2};
    for(int type : types)
        additem(type);
    ASSERT_TRUE(savemapfile("items", false));
    parse(bytes().i(msg_mapchange).s("base/items").i(0).i(1).i(msg_items).i(0).i(8).i(2).i(10).i(-1));
    ASSERT_EQ(gameentities().count, 3);
    EXPECT_EQ(gameentities()[0]->spawned, 1);
    EXPECT_EQ(gameentities()[1]->spawned, 0);
    EXPECT_EQ(gameentities()[2]->spawned, 1);
    // the same list in a later packet is read and ignored
    parse(bytes().i(msg_items).i(1).i(ITEM_QUAD).i(-1).i(msg_servertext).s("read on"));
    EXPECT_EQ(gameentities()[1]->spawned, 0);
    EXPECT_TRUE(consolehas("read on"));
    // a map change without items clears the pending item list
    clientnet.itemlistpending = true;
    parse(bytes().i(msg_mapchange).s("base/items").i(0).i(0));
    EXPECT_FALSE(clientnet.itemlistpending);
}

TEST_F(Parser, GameSpeedIsClampedAndNotAppliedInsideADemoPacket)
{
    parse(bytes().i(msg_gamespeed).i(5000).i(-1));
    EXPECT_EQ(gamespeed, 1000);
    EXPECT_EQ(lastconsoleline(), "gamespeed is 1000");
    parse(bytes().i(msg_gamespeed).i(3).i(-1));
    EXPECT_EQ(gamespeed, 10);
    parse(bytes().i(msg_demopacket).i(msg_gamespeed).i(200).i(-1));
    EXPECT_EQ(gamespeed, 10);
    EXPECT_EQ(lastconsoleline(), "gamespeed is 200");
    // the flag lasts for its own packet only
    parse(bytes().i(msg_pausegame).i(1).i(-1));
    EXPECT_EQ(paused, 1);
    parse(bytes().i(msg_demopacket).i(msg_pausegame).i(0).i(-1));
    EXPECT_EQ(paused, 1);
}

TEST_F(Parser, TheEndOfADemoTakesThePlayersShotsInFlightAlong)
{
    clearmissiles();
    clearbounceobjects();
    // another player's rocket and grenade, far from anyone, still flying
    // when the demo ends and every player it showed is freed
    parse(bytes()
              .i(msg_playerinfo).i(7).s("shooter").s("good").i(0)
              .i(msg_shoteffect).i(7).i(GUN_ROCKET).i(1).i(16 * 100).i(16 * 100).i(16 * 600).i(16 * 900).i(16 * 900).i(16 * 600)
              .i(msg_shoteffect).i(7).i(GUN_GRENADE).i(2).i(16 * 100).i(16 * 900).i(16 * 600).i(16 * 900).i(16 * 100).i(16 * 600));
    ASSERT_NE(playerbynum(7), nullptr);
    ASSERT_EQ(missiles.count, 1);
    ASSERT_EQ(bounceobjects.count, 1);
    parse(bytes().i(msg_demoplayback).i(0).i(0));
    EXPECT_EQ(playerbynum(7), nullptr);
    EXPECT_EQ(missiles.count, 0);
    EXPECT_EQ(bounceobjects.count, 0);
    // the next frames' projectile steps touch nothing freed
    updatemissiles(20);
    stepbounceobjects(20);
    clearmissiles();
    clearbounceobjects();
}

TEST_F(Parser, AnyLifeNumberOfTheServersLoadoutStillAsksOncePerSecond)
{
    // the number of the life the player's requests are marked with is the
    // server's to choose
    for(int life : {-1, INT_MIN, 0x7FFF, 0x8000, 0x10000, INT_MAX})
    {
        clearqueue();
        parse(bytes().i(msg_spawnloadout).i(0).state(life));
        ASSERT_EQ(player->lifenumber, life);
        runscripttext("kill");
        runscripttext("kill");
        EXPECT_EQ(queuedwithcode(msg_suicide).size(), 1u) << life;
        parse(bytes().i(msg_markdead).i(0));
        ASSERT_EQ(playerstate(player), lifedead);
        requestrespawn();
        requestrespawn();
        EXPECT_EQ(queuedwithcode(msg_spawnrequest).size(), 1u) << life;
        gamemillis += 1000;
    }
    clearqueue();
    setplayerstate(player, lifealive);
}

TEST_F(Parser, SpawnLoadoutForAnAbsentNumberConsumesItsState)
{
    parse(bytes().i(msg_spawnloadout).i(77).state().i(msg_servertext).s("after the state"));
    EXPECT_TRUE(consolehas("after the state"));
    EXPECT_EQ(playerbynum(77), nullptr);

    // for the local player: alive with the state, and msg_spawned answers
    setplayerstate(player, lifedead);
    parse(bytes().i(msg_spawnloadout).i(0).state(4));
    EXPECT_EQ(playerstate(player), lifealive);
    EXPECT_EQ(player->lifenumber, 4);
    EXPECT_EQ(player->armour, 25);
    EXPECT_EQ(player->ammo[GUN_PISTOL], 40);
    std::vector<queuedmessage> spawned = queuedwithcode(msg_spawned);
    ASSERT_EQ(spawned.size(), 1u);
    EXPECT_EQ(spawned[0].ints, (std::vector<int>{4, GUN_PISTOL}));
}

TEST_F(Parser, TimeLeftSetsTheEndOrStartsTheIntermission)
{
    parse(bytes().i(msg_timeleft).i(30));
    EXPECT_EQ(mapendtime, gamemillis + 30000);
    EXPECT_FALSE(intermission);
    parse(bytes().i(msg_timeleft).i(0));
    EXPECT_TRUE(intermission);
}

TEST_F(Parser, ReceivedEditsAreFittedIntoTheWorldAndNeedAnEditMode)
{
    ensureplayer(3);
    auto op = [](int code, int ox, int oy, int oz, int sx, int grid) {
        bytes m;
        m.i(code).i(ox).i(oy).i(oz).i(sx).i(1).i(1).i(grid).i(0).i(0).i(0).i(0).i(0).i(0);
        if(code == msg_editface)
            m.i(1).i(0);
        return m;
    };
    // outside an edit mode nothing happens
    parse(bytes().bundle(3, op(msg_editflip, 0, 0, 0, 2, 16)));
    EXPECT_TRUE(editcalls.empty());

    gamemode = MODE_COOPEDIT;
    struct
    {
        int ox, grid, size;
        bool applied;
        int neworigin, newsize;
    } cases[] = {
        {0, 16, 2, true, 0, 2},     {-8, 4, 10, true, 0, 8},  {0, 0, 2, false, 0, 0},    {1024, 16, 2, false, 0, 0},
        {0, 3, 2, false, 0, 0},     {0, 16, 0, false, 0, 0},  {1000, 16, 99, true, 1000, 1}, {0, 1024, 1, false, 0, 0},
        {-64, 16, 4, false, 0, 0},  {0, 16, 2000000000, true, 0, 64},
    };
    for(const auto &c : cases)
    {
        editcalls.clear();
        parse(bytes().bundle(3, op(msg_editface, c.ox, 0, 0, c.size, c.grid)));
        ASSERT_EQ(editcalls.size(), c.applied ? 1u : 0u) << c.ox << " " << c.grid << " " << c.size;
        if(c.applied)
        {
            EXPECT_EQ(editcalls[0].s.origin[0], c.neworigin) << c.ox;
            EXPECT_EQ(editcalls[0].s.size[0], c.newsize) << c.ox;
        }
    }
    // a paste lands where the sender's box starts, wherever that is; the
    // paste leaves out its cells outside the world, as the sender's does
    for(const auto &c : cases)
    {
        editcalls.clear();
        parse(bytes().bundle(3, op(msg_editpaste, c.ox, 0, 0, c.size, c.grid)));
        const bool usable = c.grid > 0 && c.grid < 1024 && !(c.grid & (c.grid - 1));
        ASSERT_EQ(editcalls.size(), usable ? 1u : 0u) << c.ox << " " << c.grid << " " << c.size;
        if(usable)
        {
            EXPECT_EQ(editcalls[0].s.origin[0], c.ox);
        }
    }
}

TEST_F(Parser, ReceivedEntitiesFarOutsideAnyWorldAreRefused)
{
    ensureplayer(3);
    gamemode = MODE_COOPEDIT;
    const int bound = int(MAXENTITYCOORD);
    struct
    {
        int x, y; // in sixteenths, as they travel
        bool made;
    } cases[] = {
        {100 * 16, 200 * 16, true},
        {200000 * 16, 200 * 16, false},
        {100 * 16, -200000 * 16, false},
        {bound * 16, -bound * 16, true},
        {bound * 16 + 16, 0, false},
        {0x7FFFFFFF, 0, false},
    };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(c.x);
        clearentitylist();
        parse(bytes().bundle(3, bytes().i(msg_editent).i(0).i(c.x).i(c.y).i(16 * 500).i(ENT_LIGHT).i(64).i(0).i(0).i(0).i(0)));
        const dynarray<liveentity *> &ents = gameentities();
        ASSERT_EQ(ents.count, c.made ? 1 : 0);
        if(c.made)
        {
            EXPECT_EQ(ents[0]->type, ENT_LIGHT);
            EXPECT_EQ(ents[0]->o[0], c.x / 16.0f);
            EXPECT_EQ(ents[0]->o[1], c.y / 16.0f);
        }
    }
}

TEST_F(Parser, MapVariablesChangeOnlyWhenTheyAreMapSettings)
{
    runscripttext("amapvar = 1");
    gamemode = MODE_COOPEDIT;
    ensureplayer(3);
    copytext(playerbynum(3)->name, "ann");
    // a player's own setting and a read-only one keep their values
    extern int32_t hitcrosshair;
    parse(bytes().bundle(3, bytes().i(msg_mapvar).i(0).s("hitcrosshair").i(5)));
    EXPECT_EQ(hitcrosshair, 425);
    EXPECT_EQ(lastconsoleline(), "ann set map var \"hitcrosshair\" to 425");
    parse(bytes().bundle(3, bytes().i(msg_mapvar).i(0).s("mapscale").i(12)));
    EXPECT_EQ(mapscale, 10);
    // an undefined name prints nothing
    clearconsole();
    parse(bytes().bundle(3, bytes().i(msg_mapvar).i(0).s("nosuchvariable").i(5)));
    EXPECT_TRUE(consolelinetexts().empty());
    // an unknown kind has no value to read: the bundle ends there
    parse(bytes().bundle(3, bytes().i(msg_mapvar).i(7).s("x").i(msg_taunt)));
    EXPECT_EQ(playerbynum(3)->lasttaunttime, 0);
}

TEST_F(Parser, PlayerInfoJoinsAndRenamesAndBadNumbersAreReported)
{
    clientnet.copybuffercounter = 0;
    parse(bytes().i(msg_playerinfo).i(5).s("a b\tc").s("goodteam").i(2));
    gameplayer *who = playerbynum(5);
    ASSERT_NE(who, nullptr);
    EXPECT_STREQ(who->name, "abc");
    EXPECT_STREQ(who->team, "good");
    EXPECT_EQ(lastconsoleline(), "\f0join:\f7 abc");
    EXPECT_EQ(clientnet.copybuffercounter, 1);
    parse(bytes().i(msg_playerinfo).i(5).s("").s("evil").i(2));
    EXPECT_STREQ(who->name, "unnamed");
    EXPECT_EQ(lastconsoleline(), "abc is now known as unnamed \fs\f5(5)\fr");
    clientnet.copybuffercounter = -1;

    for(int cn : {256, -2, 100000})
    {
        clearconsole();
        parse(bytes().i(msg_playerinfo).i(cn).s("x").s("").i(0).i(msg_servertext).s("still read"));
        EXPECT_EQ(illegallines("clientnum"), 1) << cn;
        EXPECT_TRUE(consolehas("still read")) << cn;
    }
}

// Bots are run by one client each; the others know them only from the
// server's bot message. A client list without bots leaves them all out,
// whoever runs them, and through a change of owner in either direction.
TEST_F(Parser, ClientListWithoutBotsLeavesOutBotsOfEveryOwner)
{
    parse(bytes().i(msg_playerinfo).i(3).s("human").s("good").i(0));
    const auto botinfo = [](int cn, int owner) { return bytes().i(msg_botinfo).i(cn).i(owner).i(1).i(50).i(0).s("bot").s("good"); };
    struct ownercase
    {
        int owner128, owner129;
        bool localruns128;
    } cases[] = {
        {3, 0, false}, // one run by the other human, one by the local player
        {0, 3, true},  // both change hands
        {3, 3, false},
    };
    for(const ownercase &c : cases)
    {
        parse(botinfo(128, c.owner128));
        parse(botinfo(129, c.owner129));
        ASSERT_NE(playerbynum(128), nullptr);
        EXPECT_EQ(playerbynum(128)->botrecord != nullptr, c.localruns128) << c.owner128;
        EXPECT_EQ(runscripttext("listclients 0 0").text, "3") << c.owner128 << " " << c.owner129;
        EXPECT_EQ(runscripttext("listclients 1 0").text, "0 3") << c.owner128 << " " << c.owner129;
        EXPECT_EQ(runscripttext("listclients 0 1").text, "3 128 129") << c.owner128 << " " << c.owner129;
    }
}

TEST_F(Parser, KnockbackUsesTheGunsPushAndIgnoresGunsOutsideTheTable)
{
    dynent *d = localplayer;
    d->velocity[0] = d->velocity[1] = d->velocity[2] = 0;
    parse(bytes().i(msg_knockback).i(0).i(GUN_ROCKET).i(100).i(100).i(0).i(0));
    const float once = d->velocity[0];
    EXPECT_FLOAT_EQ(once, 100.0f * weapontable[GUN_ROCKET].hitknockback / 100.0f);
    for(int gun : {-1, 12, 1 << 20})
        parse(bytes().i(msg_knockback).i(0).i(gun).i(100).i(100).i(0).i(0));
    EXPECT_FLOAT_EQ(d->velocity[0], once);
    // a dead target is pushed deadpush times as far
    player->health = 0;
    parse(bytes().i(msg_knockback).i(0).i(GUN_ROCKET).i(100).i(100).i(0).i(0));
    EXPECT_FLOAT_EQ(d->velocity[0], once * 3);
    player->health = 100;
    d->velocity[0] = 0;
}

TEST_F(Parser, AForgedKnockbackPushesNoFurtherThanTheGunsStrongestHit)
{
    // a push past any hit's would fling the player out of the world, where
    // the frame's positions no longer fit its ints
    dynent *d = localplayer;
    const struct
    {
        int gun, damage, x, y, z;
    } forged[] = {{GUN_ROCKET, INT_MAX, 100, 0, 0},
                  {GUN_ROCKET, 120 * 4, INT_MAX, INT_MIN, INT_MAX},
                  {GUN_SHOTGUN, INT_MAX, INT_MIN, 0, 0},
                  {GUN_GRENADE, INT_MIN, 0, 0, 100},
                  {GUN_FIST, 1 << 20, 0, 70, 70}};
    for(const auto &f : forged)
    {
        d->velocity[0] = d->velocity[1] = d->velocity[2] = 0;
        parse(bytes().i(msg_knockback).i(0).i(f.gun).i(f.damage).i(f.x).i(f.y).i(f.z));
        const weaponspec &w = weapontable[f.gun];
        const float strongest = float(w.rays * w.damage * 4) * float(w.hitknockback) / float(player->weight);
        const float speed = sqrtf(d->velocity[0] * d->velocity[0] + d->velocity[1] * d->velocity[1] + d->velocity[2] * d->velocity[2]);
        EXPECT_LE(speed, strongest * 1.001f) << f.gun << " " << f.damage;
    }
    // the strongest real hit still pushes in full
    d->velocity[0] = d->velocity[1] = d->velocity[2] = 0;
    parse(bytes().i(msg_knockback).i(0).i(GUN_ROCKET).i(120 * 4).i(0).i(100).i(0));
    EXPECT_FLOAT_EQ(d->velocity[1], 120.0f * 4 * weapontable[GUN_ROCKET].hitknockback / float(player->weight));
    d->velocity[0] = d->velocity[1] = d->velocity[2] = 0;
}

TEST_F(Parser, ProtocolMismatchIsReportedAndInfoAnsweredWithConnect)
{
    parse(bytes().i(msg_serverinfo).i(2).i(258).i(1).i(0).s("d").s(""));
    EXPECT_TRUE(consolehas("you are using a different game protocol (you: 259, server: 258)"));
    EXPECT_EQ(player->clientnum, 0);
    parse(bytes().i(msg_serverinfo).i(2).i(259).i(99).i(1).s("a server").s("dom"));
    EXPECT_EQ(player->clientnum, 2);
    EXPECT_EQ(clientnet.sessionnumber, 99);
    EXPECT_STREQ(clientnet.serverdesc, "a server");
    EXPECT_TRUE(consolehas("this server is password protected"));
    clientnet.serverauthdomain[0] = '\0';
}

// ---- files on channel 2 ----------------------------------------------------------------

TEST_F(Parser, FilesAreSavedOnlyWhenAskedForAndInTheirMode)
{
    // a demo packet replays; nothing of it is saved
    clientnet.demorequested = true;
    parsefile(bytes().i(msg_demopacket).i(msg_demofile).raw({1, 2, 3}));
    EXPECT_TRUE(homeempty());
    // a demo nobody asked for
    clientnet.demorequested = false;
    parsefile(bytes().i(msg_demofile).raw({1, 2, 3}));
    EXPECT_TRUE(homeempty());
    // asked for: saved once, never over an existing file
    writefilebytes(home.file("5000.dmo"), "older");
    clientnet.demorequested = true;
    parsefile(bytes().i(msg_demofile).raw({1, 2, 3}));
    EXPECT_EQ(readfilebytes(home.file("5000.dmo")), "older");
    EXPECT_EQ(readfilebytes(home.file("5000_1.dmo")), std::string("\1\2\3"));
    EXPECT_EQ(lastconsoleline(), "received demo \"5000_1.dmo\"");
    parsefile(bytes().i(msg_demofile).raw({4}));
    EXPECT_FALSE(inhome("5000_2.dmo"));

    // a map outside an edit mode is dropped
    parsefile(bytes().i(msg_sendmap).raw({1, 2, 3}));
    EXPECT_FALSE(consolehas("received map"));
}

TEST_F(Parser, AReceivedMapLoadsUnderTheOldNameAndItsFileGoes)
{
    // a real map file from the world model's writer
    resetmap(11);
    ASSERT_TRUE(savemapfile("sent", false));
    const std::string mapbytes = readfilebytes(home.file("packages/base/sent.ogz"));
    ASSERT_FALSE(mapbytes.empty());
    resetmap(10);
    mapentered("ourmap");
    gamemode = MODE_COOPEDIT;
    gamemillis = 6000;
    bytes packet;
    packet.i(msg_sendmap).raw(std::vector<uint8_t>(mapbytes.begin(), mapbytes.end()));
    parsefile(packet);
    EXPECT_TRUE(consolehas("received map", 100));
    EXPECT_EQ(mapscale, 11);
    EXPECT_STREQ(curmapname(), "ourmap");
    EXPECT_FALSE(inhome("packages/base/getmap_6000.ogz"));
}

TEST_F(Parser, AReceivedFileThatCannotBeWrittenWholeIsReportedAndLeavesNothing)
{
    // a demo and a map small enough to sit in the C library's buffer until
    // the close, and large enough to fail in the middle
    resetmap(11);
    ASSERT_TRUE(savemapfile("sent", false));
    const std::string map = readfilebytes(home.file("packages/base/sent.ogz"));
    ASSERT_FALSE(map.empty());
    std::filesystem::remove(home.file("packages/base/sent.ogz"));
    resetmap(10);
    mapentered("ourmap");
    const struct
    {
        int code;
        std::string body;
        rlim_t room;
        const char *file, *error;
    } cases[] = {
        {msg_demofile, "abc", 0, "5000.dmo", "could not write demo \"5000.dmo\""},
        {msg_demofile, std::string(100000, 'd'), 50000, "5000.dmo", "could not write demo \"5000.dmo\""},
        {msg_sendmap, map, 0, "packages/base/getmap_5000.ogz", "could not write the received map"},
        {msg_sendmap, map, rlim_t(map.size() / 2), "packages/base/getmap_5000.ogz", "could not write the received map"},
    };
    for(const auto &c : cases)
    {
        clearconsole();
        clientnet.demorequested = true;
        gamemode = c.code == msg_sendmap ? MODE_COOPEDIT : 0;
        bytes packet;
        packet.i(c.code).raw(std::vector<uint8_t>(c.body.begin(), c.body.end()));
        {
            filesizelimit full(c.room);
            parsefile(packet);
        }
        EXPECT_EQ(lastconsoleline(), c.error) << c.file << " " << c.room;
        EXPECT_FALSE(consolehas("received demo \"5000.dmo\"") || consolehas("received map")) << c.file << " " << c.room;
        EXPECT_FALSE(inhome(c.file)) << c.file << " " << c.room;
    }
    EXPECT_EQ(mapscale, 10);
    EXPECT_STREQ(curmapname(), "ourmap");
    // with room again the download is saved
    clientnet.demorequested = true;
    gamemode = 0;
    parsefile(bytes().i(msg_demofile).raw({1, 2, 3}));
    EXPECT_EQ(lastconsoleline(), "received demo \"5000.dmo\"");
    EXPECT_EQ(readfilebytes(home.file("5000.dmo")), std::string("\1\2\3"));
}

// ---- bad and random input --------------------------------------------------------------------

namespace
{

// A well-formed message of every code the client reads, with the numbers
// chosen to reach the handlers: player 3 exists, 0 is the local player.
std::map<int, bytes> samplemessages()
{
    std::map<int, bytes> m;
    bytes sel;
    sel.i(0).i(0).i(0).i(2).i(2).i(2).i(16).i(0).i(0).i(0).i(0).i(0).i(0);
    m[msg_serverinfo] = bytes().i(0).i(259).i(1).i(0).s("desc").s("");
    m[msg_joined] = bytes();
    m[msg_playerinfo] = bytes().i(3).s("bob").s("good").i(1);
    m[msg_say] = bytes().s("hi");
    m[msg_sound] = bytes().i(4);
    m[msg_clientleft] = bytes().i(4);
    m[msg_death] = bytes().i(3).i(0).i(1).i(2);
    m[msg_damage] = bytes().i(3).i(0).i(10).i(0).i(90);
    m[msg_knockback] = bytes().i(0).i(1).i(10).i(100).i(0).i(0);
    m[msg_shoteffect] = bytes().i(3).i(2).i(1).i(16).i(16).i(16).i(32).i(32).i(32);
    m[msg_blasteffect] = bytes().i(3).i(3).i(1);
    m[msg_spawnloadout] = bytes().i(0).state();
    m[msg_spawned] = bytes().state();
    m[msg_markdead] = bytes().i(3);
    m[msg_weaponselect] = bytes().i(3);
    m[msg_taunt] = bytes();
    m[msg_mapchange] = bytes().s("").i(1).i(1);
    m[msg_teamscores] = bytes().s("good").i(3).s("evil").i(1).s("");
    m[msg_itemappears] = bytes().i(0);
    m[msg_itemtaken] = bytes().i(0).i(3);
    m[msg_pong] = bytes().i(100);
    m[msg_clientping] = bytes().i(30);
    m[msg_timeleft] = bytes().i(100);
    m[msg_servertext] = bytes().s("text");
    m[msg_items] = bytes().i(0).i(8).i(-1);
    m[msg_playerstate] = bytes().i(3).i(0).i(1).i(0).i(0).state().i(-1);
    m[msg_edittoggle] = bytes().i(1);
    m[msg_editent] = bytes().i(0).i(16).i(16).i(16).i(1).i(0).i(0).i(0).i(0).i(0);
    for(int c = msg_editface; c <= msg_editdelcube; c++)
    {
        bytes b = sel;
        int extra = c == msg_editface || c == msg_edittex || c == msg_editmat ? 2 : c == msg_editrotate ? 1 : c == msg_editreplace ? 3 : 0;
        for(int k = 0; k < extra; k++)
            b.i(1);
        m[c] = b;
    }
    m[msg_remip] = bytes();
    m[msg_newmap] = bytes().i(10);
    m[msg_copybuffer] = bytes().i(3).i(10).i(3).raw({1, 2, 3});
    m[msg_mapvar] = bytes().i(0).s("watercolour").i(5);
    m[msg_mastermode] = bytes().i(1);
    m[msg_privileges] = bytes().i(1).i(3).i(1).i(-1);
    m[msg_spectator] = bytes().i(3).i(1);
    m[msg_setteam] = bytes().i(3).s("evil").i(0);
    m[msg_basesetup] = bytes().i(1).i(1).s("good").s("").i(0).i(0);
    m[msg_basestate] = bytes().i(0).s("good").s("").i(0).i(0);
    m[msg_basepoints] = bytes().i(0).s("good").i(1);
    m[msg_ammorefill] = bytes().i(3).i(2);
    m[msg_baseheal] = bytes().i(3).i(100).i(50).i(2).i(20);
    m[msg_itemsoon] = bytes().i(18);
    m[msg_demolist] = bytes().i(2).s("one").s("two");
    m[msg_demoplayback] = bytes().i(1).i(-1);
    m[msg_flagtaken] = bytes().i(3).i(0).i(1);
    m[msg_flagreturned] = bytes().i(3).i(0).i(1);
    m[msg_flagreset] = bytes().i(0).i(1).i(0).i(1).i(0);
    m[msg_flaghidden] = bytes().i(0).i(1);
    m[msg_flagdropped] = bytes().i(3).i(0).i(1).i(16).i(16).i(16);
    m[msg_flagscored] = bytes().i(3).i(-1).i(0).i(0).i(1).i(0).i(1).i(1).i(1);
    m[msg_flagsetup] = bytes().i(0).i(0).i(1).i(1).i(0).i(-1).i(0).i(1).i(16).i(16).i(16);
    m[msg_teamsay] = bytes().i(3).s("team");
    m[msg_clientbundle] = bytes().i(3).u(2).i(msg_taunt).i(msg_taunt);
    m[msg_authchallenge] = bytes().s("dom").i(1).s("abcd");
    m[msg_requestauth] = bytes().s("dom");
    m[msg_pausegame] = bytes().i(1).i(3);
    m[msg_gamespeed] = bytes().i(150).i(3);
    m[msg_botinfo] = bytes().i(130).i(0).i(1).i(50).i(0).s("bot").s("good");
    m[msg_name] = bytes().s("newname");
    m[msg_model] = bytes().i(2);
    m[msg_skullsetup] = bytes().i(0).i(0).i(1).i(1).i(1).i(0).i(16).i(16).i(16).i(3).i(1).i(-1);
    m[msg_skulltaken] = bytes().i(3).i(1).i(1);
    m[msg_skullsexpired] = bytes().i(1).i(2).i(-1);
    m[msg_skullsdropped] = bytes().i(3).i(16).i(16).i(16).i(1).i(1).i(0).i(-1);
    m[msg_skullsbanked] = bytes().i(3).i(0).i(1).i(1).i(1).i(1);
    m[msg_skullsstolen] = bytes().i(3).i(1).i(0).i(2).i(0).i(16).i(16).i(16).i(1).i(0).i(-1);
    m[msg_servcmd] = bytes().s("cmd");
    m[msg_demopacket] = bytes();
    return m;
}

// Values that break real parsers put in place of every int of a message.
const int hostile[] = {-1, 0, 256, -129, 1 << 20, 0x7FFFFFFF, int(0x80000000u), 12, 7, 10000};

} // namespace

TEST_F(Parser, EveryServerCodeSurvivesCutsAndHostileValues)
{
    std::map<int, bytes> samples = samplemessages();
    // every code the client receives has a sample
    int receives = 0;
    for(int code = 0; code < NUMMESSAGES; code++)
        if(samples.count(code))
            receives++;
    EXPECT_EQ(receives, NUMMESSAGES - 35);

    for(int mode : {0, int(MODE_COOPEDIT), 12, 17, 23})
        for(const auto &entry : samples)
        {
            const std::vector<uint8_t> &body = entry.second.b;
            // cut after each byte, at top level and inside a bundle
            for(size_t cut = 0; cut <= body.size(); cut++)
            {
                gamemode = mode;
                ensureplayer(3);
                additem(8);
                bytes packet;
                packet.i(entry.first).raw(std::vector<uint8_t>(body.begin(), body.begin() + cut));
                parse(packet);
                gamemode = mode;
                ensureplayer(3);
                parse(bytes().bundle(3, packet));
            }
            // each int of the message by turn replaced with a hostile value:
            // rebuild from the int stream as far as it decodes
            std::vector<uint8_t> copy = body;
            bytebuffer b = makebufferview(copy.data(), int(copy.size()));
            std::vector<int> positions;
            while(b.remaining() > 0)
            {
                positions.push_back(b.len);
                decint(b);
            }
            for(size_t k = 0; k < positions.size(); k++)
                for(int v : hostile)
                {
                    gamemode = mode;
                    ensureplayer(3);
                    size_t end = k + 1 < positions.size() ? size_t(positions[k + 1]) : body.size();
                    bytes packet;
                    packet.i(entry.first)
                        .raw(std::vector<uint8_t>(body.begin(), body.begin() + positions[k]))
                        .i(v)
                        .raw(std::vector<uint8_t>(body.begin() + end, body.end()));
                    parse(packet);
                    parse(bytes().bundle(3, packet));
                }
            removeallplayers(false);
            clearentitylist();
            resetmap(10);
            player->clientnum = 0;
            clientnet.connected = true;
            editmodeon = false;
        }
    // what the local player took on from all this does not matter; that it
    // is still there and in one piece does
    EXPECT_EQ(player, playerat(0));
}

TEST_F(Parser, RandomAndMutatedPacketsNeverCrashOrGrowWithoutBound)
{
    std::map<int, bytes> samples = samplemessages();
    std::vector<std::vector<uint8_t>> pool;
    for(const auto &entry : samples)
        pool.push_back(bytes().i(entry.first).raw(entry.second.b).b);
    std::mt19937 rng(29);
    for(int round = 0; round < 4000; round++)
    {
        gamemode = round % 3 ? MODE_COOPEDIT : 0;
        ensureplayer(3);
        std::vector<uint8_t> packet;
        if(round % 4 == 0)
        {
            // plain random bytes
            size_t n = rng() % 64;
            for(size_t i = 0; i < n; i++)
                packet.push_back(uint8_t(rng()));
        }
        else
        {
            // a few well-formed messages with some bytes flipped, cut or added
            int count = 1 + int(rng() % 4);
            for(int k = 0; k < count; k++)
            {
                const std::vector<uint8_t> &m = pool[rng() % pool.size()];
                packet.insert(packet.end(), m.begin(), m.end());
            }
            int flips = int(rng() % 4);
            for(int k = 0; k < flips && !packet.empty(); k++)
                packet[rng() % packet.size()] = uint8_t(rng());
            if(rng() % 3 == 0 && !packet.empty())
                packet.resize(rng() % packet.size());
        }
        bytes b;
        b.raw(packet);
        if(round % 2)
            parse(bytes().bundle(3, b));
        else
            parse(b);
        if(round % 7 == 0)
            parsefile(b);
        // players come only from numbers 0..255
        EXPECT_LE(playercount(), 257);
        if(round % 50 == 0)
        {
            removeallplayers(false);
            clearentitylist();
            resetmap(10);
            player->clientnum = 0;
            clientnet.connected = true;
            editmodeon = false;
            clearqueue();
        }
    }
}
