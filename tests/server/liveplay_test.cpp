// Rules of play as players see them on the wire: the server program as its own process, its players libenet peers on 127.0.0.1.
#include <algorithm>
#include <string>
#include <vector>

#include <unistd.h>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "base/wirecode.h"
#include "engine/hosting/clientslots.h"
#include "game/rules/positioncode.h"
#include "game/rules/privileges.h"
#include "game/rules/protocol.h"
#include "tests/support/freeports.h"
#include "tests/support/programpeer.h"
#include "tests/support/serverprogram.h"
#include "tests/support/serverrun.h"

namespace
{

const char *const started = "dedicated server started, waiting for clients...\n";

struct player : programpeer
{
    int life = 0; // of the last spawn playmap took

    // The connection's msg_serverinfo carries a random session id, whose
    // bytes can stand for any short run of ints: the searches pass it by.
    static bool handshake(const programpacket &p)
    {
        return !p.bytes.empty() && p.bytes[0] == msg_serverinfo;
    }

    // Whether a packet holds these ints in a row as the wire codes them.
    bool saw(const std::vector<int> &ints) const
    {
        wire w;
        for(int v : ints)
            w.i(v);
        for(const programpacket &p : received)
            if(!handshake(p) && std::search(p.bytes.begin(), p.bytes.end(), w.bytes.begin(), w.bytes.end()) != p.bytes.end())
                return true;
        return false;
    }

    bool sawtext(const std::string &text) const
    {
        for(const programpacket &p : received)
            if(std::string(p.bytes.begin(), p.bytes.end()).find(text) != std::string::npos)
                return true;
        return false;
    }

    // The session id of the server's msg_serverinfo, which password hashes take.
    uint32_t sessionid() const
    {
        for(const programpacket &p : received)
            if(!p.bytes.empty() && p.bytes[0] == msg_serverinfo)
            {
                std::vector<uint8_t> bytes = p.bytes;
                bytebuffer b = makebufferview(bytes.data(), int(bytes.size()));
                decint(b); // code
                decint(b); // client number
                decint(b); // protocol
                return uint32_t(decint(b));
            }
        return 0;
    }

    // The ints that follow the first place where these ints stand in a row,
    // as many as asked; empty when they never came.
    std::vector<int> after(const std::vector<int> &head, int count) const
    {
        wire w;
        for(int v : head)
            w.i(v);
        for(const programpacket &p : received)
        {
            if(handshake(p))
                continue;
            auto at = std::search(p.bytes.begin(), p.bytes.end(), w.bytes.begin(), w.bytes.end());
            if(at == p.bytes.end())
                continue;
            std::vector<uint8_t> rest(at + w.bytes.size(), p.bytes.end());
            bytebuffer b = makebufferview(rest.data(), int(rest.size()));
            std::vector<int> values;
            for(int i = 0; i < count; i++)
                values.push_back(decint(b));
            return values;
        }
        return {};
    }

    // Plays on the map in the mode: as the only player its vote decides;
    // then it takes the life the map change gave it.
    bool playmap(const char *map, int mode)
    {
        received.clear();
        send(1, wire().i(msg_mapvote).s(map).i(mode).bytes);
        const std::vector<uint8_t> change = wire().i(msg_mapchange).s(map).i(mode).bytes;
        const std::vector<int> spawn = {msg_spawnloadout, number};
        if(!waituntil([&] { return holds(-1, change) && saw(spawn); }))
            return false;
        life = after(spawn, 1)[0];
        send(1, wire().i(msg_spawned).i(life).i(6).bytes);
        return caughtup();
    }

    // Takes the enemy flag of the two flags of a fresh game: the one a touch
    // takes (touching one's own flag at its base without carrying the other
    // does nothing). Its index, or -1.
    int takeenemyflag()
    {
        for(int f = 0; f < 2; f++)
        {
            send(1, wire().i(msg_flagtaken).i(f).i(0).bytes);
            if(!caughtup())
                return -1;
            if(saw({msg_flagtaken, number, f, 1}))
                return f;
        }
        return -1;
    }

    // Stands at the point (its feet there).
    void standat(float x, float y, float z, int life)
    {
        positionsource body;
        body.clientnum = number;
        body.lifesequence = life;
        body.origin[0] = x;
        body.origin[1] = y;
        body.origin[2] = z;
        dynarray<uint8_t> d;
        packposition(body, d);
        send(0, std::vector<uint8_t>(d.begin(), d.end()));
        dynarrayfree(d);
    }

    void claimmaster() { send(1, wire().i(msg_setmaster).i(number).i(1).s("").bytes); }

    void claimadmin(const char *password)
    {
        char hash[64];
        passwordhash(number, sessionid(), password, hash, sizeof(hash));
        send(1, wire().i(msg_setmaster).i(number).i(1).s(hash).bytes);
    }

    // Everything the server sent this player before it answered a ping
    // sent now has arrived: the answer leaves after it.
    bool caughtup()
    {
        static int next = 1000;
        const int value = next++;
        send(1, wire().i(msg_ping).i(value).bytes);
        return waituntil([&] { return saw({msg_pong, value}); });
    }
};

struct liveplay : testing::Test
{
    void SetUp() override { ASSERT_EQ(enet_initialize(), 0); }
    void TearDown() override { enet_deinitialize(); }
};

// Starts the server program with these settings after the ones every test
// needs; the port it serves, or 0 when it did not start.
int startserver(serverrun &server, const std::string &config)
{
    const int port = freeportpair();
    if(port <= 0)
        return 0;
    server.writeconfig("publicserver 0\n" + config);
    // the shipped maps, but not the shipped configuration beside them
    if(symlink(PROJECT_SOURCE_DIR "/packages", server.file("packages").c_str()) != 0)
        return 0;
    if(!server.start({"-q" + server.file("home"), "-i127.0.0.1", "-j" + std::to_string(port), "-m"}) ||
       !server.waitfor(started))
        return 0;
    return port;
}

} // namespace

// With pausing kept for admins, a pause ends when the last admin goes, by
// giving it up or by leaving: a master who stays could not end it. When
// masters may pause, the master who stays keeps it.
TEST_F(liveplay, apauseendswhennobodyleftmayendit)
{
    struct pausecase
    {
        int restrict;
        bool leaves; // the admin leaves the server rather than giving up admin
        bool ends;
    };
    const pausecase cases[] = {
        {1, false, true},
        {1, true, true},
        {0, false, false},
        {0, true, false},
    };
    for(const pausecase &c : cases)
    {
        SCOPED_TRACE("restrictpausegame " + std::to_string(c.restrict) + (c.leaves ? ", the admin leaves" : ", the admin gives up admin"));
        serverrun server;
        const int port = startserver(server, "adminpass secret\nrestrictpausegame " + std::to_string(c.restrict) + "\n");
        ASSERT_GT(port, 0) << server.out() << server.err();
        player master;
        ASSERT_TRUE(master.join(port, "master")) << server.out();
        master.claimmaster();
        ASSERT_TRUE(master.waituntil([&] { return master.sawtext("claimed master"); })) << server.out();
        {
            player admin;
            ASSERT_TRUE(admin.join(port, "admin")) << server.out();
            admin.claimadmin("secret");
            ASSERT_TRUE(admin.waituntil([&] { return admin.sawtext("claimed admin"); })) << server.out();
            admin.send(1, wire().i(msg_pausegame).i(1).bytes);
            ASSERT_TRUE(master.waituntil([&] { return master.saw({msg_pausegame, 1, admin.number}); })) << server.out();
            if(!c.leaves)
            {
                admin.send(1, wire().i(msg_setmaster).i(admin.number).i(0).s("").bytes);
                ASSERT_TRUE(master.waituntil([&] { return master.sawtext("relinquished admin"); })) << server.out();
            }
        }
        if(c.leaves)
        {
            ASSERT_TRUE(server.waitfor("disconnected client")) << server.out();
        }
        ASSERT_TRUE(master.caughtup());
        EXPECT_EQ(master.saw({msg_pausegame, 0, -1}), c.ends);
    }
}

// Once a team's tenth flag ends the game, the flags stay where they are:
// nobody takes or scores one in the intermission, which would change the
// result after the end.
TEST_F(liveplay, noflagistakenorscoredafterthegameended)
{
    serverrun server;
    const int port = startserver(server, "");
    ASSERT_GT(port, 0) << server.out() << server.err();
    player p;
    ASSERT_TRUE(p.join(port, "runner")) << server.out();
    ASSERT_TRUE(p.playmap("fortress", 11)) << server.out();

    const int enemy = p.takeenemyflag();
    ASSERT_GE(enemy, 0) << server.out();
    const int own = 1 - enemy;
    // each round: the enemy flag taken and scored, both versions go up
    for(int round = 0; round < 10; round++)
    {
        if(round > 0)
        {
            p.send(1, wire().i(msg_flagtaken).i(enemy).i(2 * round).bytes);
            ASSERT_TRUE(p.caughtup());
            ASSERT_TRUE(p.saw({msg_flagtaken, p.number, enemy, 2 * round + 1})) << "round " << round;
        }
        p.send(1, wire().i(msg_flagtaken).i(own).i(round).bytes);
        ASSERT_TRUE(p.caughtup());
        const std::vector<int> scored = p.after({msg_flagscored, p.number, enemy, 2 * round + 2, own, round + 1}, 3);
        ASSERT_EQ(scored.size(), 3u) << "round " << round;
        EXPECT_EQ(scored[2], round + 1) << "the team's score";
    }
    ASSERT_TRUE(p.saw({msg_timeleft, 0})) << "the tenth flag ends the game";

    p.send(1, wire().i(msg_flagtaken).i(enemy).i(20).bytes);
    p.send(1, wire().i(msg_flagtaken).i(own).i(10).bytes);
    ASSERT_TRUE(p.caughtup());
    EXPECT_FALSE(p.saw({msg_flagtaken, p.number, enemy, 21}));
    EXPECT_FALSE(p.saw({msg_flagscored, p.number, enemy, 22}));
}

// A dropped flag nobody touches goes home after ten seconds of play (the
// game runs ten times as fast here). Its dropper may take it back once;
// after a second drop only somebody else, or the return, frees it.
TEST_F(liveplay, adroppedflagreturnsandisdeniedtoadropperwhotookitbackonce)
{
    serverrun server;
    const int port = startserver(server, "restrictgamespeed 0\n");
    ASSERT_GT(port, 0) << server.out() << server.err();
    player p;
    ASSERT_TRUE(p.join(port, "dropper")) << server.out();
    ASSERT_TRUE(p.playmap("fortress", 11)) << server.out();
    const int enemy = p.takeenemyflag();
    ASSERT_GE(enemy, 0) << server.out();

    p.send(1, wire().i(msg_flagdropask).bytes);
    ASSERT_TRUE(p.caughtup());
    ASSERT_TRUE(p.saw({msg_flagdropped, p.number, enemy, 2}));
    p.send(1, wire().i(msg_flagtaken).i(enemy).i(2).bytes);
    ASSERT_TRUE(p.caughtup());
    ASSERT_TRUE(p.saw({msg_flagtaken, p.number, enemy, 3})) << "taken back once";
    p.send(1, wire().i(msg_flagdropask).bytes);
    ASSERT_TRUE(p.caughtup());
    ASSERT_TRUE(p.saw({msg_flagdropped, p.number, enemy, 4}));

    p.claimmaster();
    p.send(1, wire().i(msg_gamespeed).i(1000).bytes);
    p.send(1, wire().i(msg_flagtaken).i(enemy).i(4).bytes);
    ASSERT_TRUE(p.caughtup());
    ASSERT_TRUE(p.saw({msg_gamespeed, 1000, p.number})) << server.out();
    EXPECT_FALSE(p.saw({msg_flagtaken, p.number, enemy, 5})) << "not a second time";

    // home again: the flag's version 5, its spawn index -1
    ASSERT_TRUE(p.waituntil([&] { return p.saw({msg_flagreset, enemy, 5, -1}); })) << server.out();
    p.send(1, wire().i(msg_flagtaken).i(enemy).i(5).bytes);
    ASSERT_TRUE(p.caughtup());
    EXPECT_TRUE(p.saw({msg_flagtaken, p.number, enemy, 6})) << "the return frees it";
}

// An ammo item taken comes back as the game runs (after sixteen seconds of
// play with two players): a pause holds its clock, however long it lasts.
TEST_F(liveplay, atakenitemreturnsonlyasthegameruns)
{
    serverrun server;
    const int port = startserver(server, "restrictpausegame 0\nrestrictgamespeed 0\n");
    ASSERT_GT(port, 0) << server.out() << server.err();
    player p;
    ASSERT_TRUE(p.join(port, "taker")) << server.out();
    ASSERT_TRUE(p.playmap("courtyard", 0)) << server.out();
    // a player who joins now hears which items stand: an ammo item, which a
    // fresh player can always use
    player watcher;
    ASSERT_TRUE(watcher.join(port, "watcher")) << server.out();
    const std::vector<int> items = watcher.after({msg_items}, 64);
    int item = -1;
    for(size_t i = 0; i + 1 < items.size() && items[i] >= 0 && item < 0; i += 2)
        if(items[i + 1] >= 8 && items[i + 1] <= 13)
            item = items[i];
    ASSERT_GE(item, 0) << "no ammo item on the map";

    p.claimmaster();
    p.send(1, wire().i(msg_itempickup).i(item).bytes);
    ASSERT_TRUE(p.waituntil([&] { return p.saw({msg_itemtaken, item, p.number}); })) << server.out();
    p.send(1, wire().i(msg_pausegame).i(1).bytes);
    p.send(1, wire().i(msg_gamespeed).i(1000).bytes);
    ASSERT_TRUE(p.waituntil([&] { return p.saw({msg_gamespeed, 1000, p.number}); })) << server.out();
    // paused for longer than the item's sixteen seconds at this speed
    p.waituntil([] { return false; }, 100);
    ASSERT_TRUE(p.caughtup());
    EXPECT_FALSE(p.saw({msg_itemappears, item})) << "the item came back in the pause";
    p.send(1, wire().i(msg_pausegame).i(0).bytes);
    EXPECT_TRUE(p.waituntil([&] { return p.saw({msg_itemappears, item}); })) << server.out();
}

// Locked: a newcomer watches and cannot join the play by itself. Private:
// only the addresses present when it was set come in. When the master
// goes, the server is open again.
TEST_F(liveplay, lockedandprivatemodeskeepnewcomersout)
{
    serverrun server;
    const int port = startserver(server, "");
    ASSERT_GT(port, 0) << server.out() << server.err();
    player master;
    ASSERT_TRUE(master.join(port, "master")) << server.out();
    ASSERT_TRUE(master.playmap("courtyard", 0)) << server.out();
    master.claimmaster();
    master.send(1, wire().i(msg_mastermode).i(2).bytes);
    ASSERT_TRUE(master.waituntil([&] { return master.saw({msg_mastermode, 2}); })) << server.out();

    player watcher;
    ASSERT_TRUE(watcher.join(port, "watcher")) << server.out();
    EXPECT_TRUE(watcher.saw({msg_spectator, watcher.number, 1}));
    watcher.send(1, wire().i(msg_spectator).i(watcher.number).i(0).bytes);
    watcher.send(1, wire().i(msg_spawnrequest).bytes);
    ASSERT_TRUE(watcher.caughtup());
    EXPECT_FALSE(watcher.saw({msg_spectator, watcher.number, 0}));
    EXPECT_FALSE(watcher.saw({msg_spawnloadout, watcher.number}));

    master.send(1, wire().i(msg_mastermode).i(3).bytes);
    ASSERT_TRUE(master.waituntil([&] { return master.saw({msg_mastermode, 3}); })) << server.out();
    {
        player stranger;
        EXPECT_FALSE(stranger.join(port, "stranger", "127.0.0.2"));
        EXPECT_TRUE(stranger.dropped);
        EXPECT_EQ(stranger.dropreason, uint32_t(DISC_PRIVATE));
    }
    {
        player known;
        EXPECT_TRUE(known.join(port, "known", "127.0.0.1")) << "an address present when the mode was set";
    }

    master.send(1, wire().i(msg_setmaster).i(master.number).i(0).s("").bytes);
    ASSERT_TRUE(master.waituntil([&] { return master.saw({msg_privileges, 0, -1}); })) << server.out();
    player late;
    ASSERT_TRUE(late.join(port, "late", "127.0.0.2")) << server.out();
    EXPECT_FALSE(late.saw({msg_spectator, late.number, 1}));
    EXPECT_TRUE(late.saw({msg_spawnloadout, late.number}));
}

// Capture on a map the server cannot read: the player's client tells the
// bases. Standing at a base takes it, an owned base earns a point every ten
// seconds, and owning every base ends the game with 10000 points.
TEST_F(liveplay, capturingbasestoldbyaclientscoresandowningallends)
{
    serverrun server;
    const int port = startserver(server, "restrictgamespeed 0\n");
    ASSERT_GT(port, 0) << server.out() << server.err();
    player p;
    ASSERT_TRUE(p.join(port, "capturer")) << server.out();
    ASSERT_TRUE(p.playmap("unknownmap", 9)) << server.out();
    p.send(1, wire().i(msg_mapcheck).s("unknownmap").i(0).bytes);
    // two bases with shotgun and chaingun ammo, at (100, 100, 50) and (1000, 100, 50)
    p.send(1, wire().i(msg_basesetup).i(2).ints({1, 1600, 1600, 800}).ints({2, 16000, 1600, 800}).bytes);
    ASSERT_TRUE(p.waituntil([&] { return p.holds(1, wire().i(msg_basesetup).i(2).i(1).s("").s("").i(0).i(0).bytes); }))
        << server.out();
    p.claimmaster();
    p.send(1, wire().i(msg_gamespeed).i(1000).bytes);
    ASSERT_TRUE(p.waituntil([&] { return p.saw({msg_gamespeed, 1000, p.number}); })) << server.out();

    p.standat(100, 100, 50, p.life);
    ASSERT_TRUE(p.waituntil([&] { return p.holds(1, wire().i(msg_basestate).i(0).s("").s("good").bytes); })) << server.out();
    ASSERT_TRUE(p.waituntil([&] { return p.holds(1, wire().i(msg_basestate).i(0).s("good").s("").i(0).bytes); }))
        << server.out();
    ASSERT_TRUE(p.waituntil([&] { return p.holds(1, wire().i(msg_basepoints).i(0).s("good").i(1).bytes); }))
        << server.out();
    EXPECT_FALSE(p.saw({msg_timeleft, 0})) << "one base of two";

    p.standat(1000, 100, 50, p.life);
    ASSERT_TRUE(p.waituntil([&] { return p.holds(1, wire().i(msg_basepoints).i(-1).s("good").i(10000).bytes); }))
        << server.out();
    EXPECT_TRUE(p.waituntil([&] { return p.saw({msg_timeleft, 0}); }));
}

// Hold on a map the server cannot read: the client tells the flag's spots,
// the flag appears at one of them, and holding it for twenty seconds of play
// scores a point for the holder's team.
TEST_F(liveplay, holdingtheflagtwentysecondsscores)
{
    serverrun server;
    const int port = startserver(server, "restrictgamespeed 0\n");
    ASSERT_GT(port, 0) << server.out() << server.err();
    player p;
    ASSERT_TRUE(p.join(port, "holder")) << server.out();
    ASSERT_TRUE(p.playmap("unknownmap", 15)) << server.out();
    p.send(1, wire().i(msg_mapcheck).s("unknownmap").i(0).bytes);
    p.send(1, wire().i(msg_flagsetup).i(2).ints({0, 1600, 1600, 800}).ints({0, 16000, 1600, 800}).bytes);
    ASSERT_TRUE(p.waituntil([&] { return p.saw({msg_flagreset, 0, 1}); })) << server.out();
    const int spot = p.after({msg_flagreset, 0, 1}, 1)[0];
    EXPECT_TRUE(spot == 0 || spot == 1) << spot;

    p.send(1, wire().i(msg_flagtaken).i(0).i(1).bytes);
    ASSERT_TRUE(p.caughtup());
    ASSERT_TRUE(p.saw({msg_flagtaken, p.number, 0, 2})) << server.out();
    p.claimmaster();
    p.send(1, wire().i(msg_gamespeed).i(1000).bytes);
    const std::vector<int> scored = {msg_flagscored, p.number, -1, -1, 0, 3};
    ASSERT_TRUE(p.waituntil([&] { return p.saw(scored); })) << server.out();
    const std::vector<int> rest = p.after(scored, 4);
    ASSERT_EQ(rest.size(), 4u);
    EXPECT_TRUE(rest[0] == 0 || rest[0] == 1) << "the flag's next spot";
    EXPECT_EQ(rest[1], 1) << "the holder's team, good";
    EXPECT_EQ(rest[2], 1) << "its score";
    EXPECT_EQ(rest[3], 1) << "the holder's flags";
}

// Protect on a map the server cannot read, with the flags a client told:
// the enemy flag stands hidden for twenty seconds of play, then a touch
// scores, and the flag is hidden again at once.
TEST_F(liveplay, aprotectedflagcanbetouchedonlyonceithasshown)
{
    serverrun server;
    const int port = startserver(server, "restrictgamespeed 0\n");
    ASSERT_GT(port, 0) << server.out() << server.err();
    player p;
    ASSERT_TRUE(p.join(port, "toucher")) << server.out();
    ASSERT_TRUE(p.playmap("unknownmap", 13)) << server.out();
    p.send(1, wire().i(msg_mapcheck).s("unknownmap").i(0).bytes);
    // good's flag, then evil's
    p.send(1, wire().i(msg_flagsetup).i(2).ints({1, 1600, 1600, 800}).ints({2, 16000, 1600, 800}).bytes);
    ASSERT_TRUE(p.caughtup());
    const std::vector<int> scored = {msg_flagscored, p.number, -1, -1, 1};
    p.send(1, wire().i(msg_flagtaken).i(1).i(0).bytes);
    ASSERT_TRUE(p.caughtup());
    EXPECT_FALSE(p.saw(scored)) << "hidden at the start";

    p.claimmaster();
    p.send(1, wire().i(msg_gamespeed).i(1000).bytes);
    ASSERT_TRUE(p.waituntil([&] { return p.saw({msg_flaghidden, 1, 0}); })) << server.out();
    p.send(1, wire().i(msg_flagtaken).i(1).i(0).bytes);
    ASSERT_TRUE(p.caughtup());
    // version 1, no spot, team good with 1 point, the player's first flag
    EXPECT_TRUE(p.saw({msg_flagscored, p.number, -1, -1, 1, 1, -1, 1, 1, 1})) << server.out();
    p.send(1, wire().i(msg_flagtaken).i(1).i(1).bytes);
    ASSERT_TRUE(p.caughtup());
    EXPECT_FALSE(p.saw({msg_flagscored, p.number, -1, -1, 1, 2})) << "hidden again after the point";
}

// Teamplay: a suicide costs the player's team the frag it costs the player,
// and a player who joins later hears the team's score as its players made it.
TEST_F(liveplay, teamfragsfollowtheirplayersfrags)
{
    serverrun server;
    const int port = startserver(server, "");
    ASSERT_GT(port, 0) << server.out() << server.err();
    player good;
    ASSERT_TRUE(good.join(port, "good")) << server.out();
    ASSERT_TRUE(good.playmap("courtyard", 2)) << server.out();
    player evil;
    ASSERT_TRUE(evil.join(port, "evil")) << server.out();
    ASSERT_TRUE(evil.holds(1, wire().i(msg_setteam).i(evil.number).s("evil").bytes)) << "the weaker side";

    for(int death = 1; death <= 2; death++)
    {
        good.received.clear();
        good.send(1, wire().i(msg_suicide).bytes);
        ASSERT_TRUE(good.waituntil([&] { return good.saw({msg_death, good.number, good.number, -death, -death}); }))
            << server.out();
        good.send(1, wire().i(msg_spawnrequest).bytes);
        ASSERT_TRUE(good.waituntil([&] { return good.saw({msg_spawnloadout, good.number}); })) << server.out();
        good.send(1, wire().i(msg_spawned).i(good.after({msg_spawnloadout, good.number}, 1)[0]).i(6).bytes);
        ASSERT_TRUE(good.caughtup());
    }
    player late;
    ASSERT_TRUE(late.join(port, "late")) << server.out();
    EXPECT_TRUE(late.holds(1, wire().i(msg_teamscores).s("good").i(-2).s("").bytes));
    // its player's frags in the state of the others: number, life state, frags
    const std::vector<int> state = late.after({msg_playerstate, good.number}, 2);
    ASSERT_EQ(state.size(), 2u);
    EXPECT_EQ(state[1], -2);
}
