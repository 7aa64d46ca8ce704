// Thirty-two bots against the server program run as a child: the game client hosts them on a generated arena with a waypoint file of its own, and a second ENet client watches what the server passes on.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "base/wirecode.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/script/runscript.h"
#include "engine/shell/shell.h"
#include "engine/world/entities.h"
#include "engine/world/mapfile.h"
#include "game/bots/botrecords.h"
#include "game/bots/waypoints.h"
#include "game/clientnet.h"
#include "game/entitytypes.h"
#include "game/gamemode.h"
#include "game/modeview.h"
#include "game/player.h"
#include "game/playerqueries.h"
#include "game/playertable.h"
#include "game/rules/positioncode.h"
#include "game/rules/protocol.h"
#include "game/weapons.h"
#include "tests/support/botarena.h"
#include "tests/support/consolecapture.h"
#include "tests/support/liveserver.h"

namespace
{

const float FLOOR = botarenafloor;
const int BOTS = 32;
const int ARENALOW = botarenalow, GRID = botarenagrid;

// A spectator that keeps the positions and shot effects the server passes on, per client number.
struct watcher : rawpeer
{
    std::map<int, std::set<std::vector<int>>> feetseen; // client number -> distinct feet points (1/16 units)
    std::map<int, int> shotsseen;                        // shooter -> shot effects

    void take(const std::vector<uint8_t> &packet, int channel)
    {
        bytebuffer b = makebufferview(const_cast<uint8_t *>(packet.data()), int(packet.size()));
        if(channel == 0)
        {
            while(b.remaining() > 0)
            {
                if(decint(b) != msg_position)
                    return;
                positionupdate u;
                readposition(b, u);
                if(b.overread())
                    return;
                feetseen[u.clientnum].insert({u.feet16[0], u.feet16[1], u.feet16[2]});
            }
            return;
        }
        // shot effects arrive at top level: find them by their code and a bot's number
        for(size_t at = 0; at + 2 < packet.size(); at++)
            if(packet[at] == msg_shoteffect)
            {
                bytebuffer s = makebufferview(const_cast<uint8_t *>(packet.data() + at + 1), int(packet.size() - at - 1));
                const int shooter = decint(s);
                const int gun = decint(s);
                if(!s.overread() && shooter >= 128 && shooter < 128 + BOTS && gun >= 0 && gun <= 11)
                    shotsseen[shooter]++;
            }
    }

    void poll()
    {
        ENetEvent event;
        while(host && enet_host_service(host, &event, 0) > 0)
        {
            if(event.type == ENET_EVENT_TYPE_RECEIVE)
            {
                std::vector<uint8_t> packet(event.packet->data, event.packet->data + event.packet->dataLength);
                take(packet, event.channelID);
                received.push_back(std::move(packet));
                enet_packet_destroy(event.packet);
            }
            else if(event.type == ENET_EVENT_TYPE_DISCONNECT)
                dropped = true;
        }
    }

    // Whether chat with this text came.
    bool heard(const char *text) const { return holds(wire().i(msg_say).s(text).bytes); }

    bool moved(int cn) const
    {
        auto it = feetseen.find(cn);
        return it != feetseen.end() && it->second.size() >= 2;
    }
};

std::vector<gameplayer *> hostedbots()
{
    std::vector<gameplayer *> bots;
    for(gameplayer *d : clientslots)
        if(d && d->botkind && d->botrecord)
            bots.push_back(d);
    return bots;
}

class BotPlay : public liveserverclient
{
protected:
    watcher *watch = nullptr;
    int watchcn = -1;
    std::chrono::steady_clock::time_point clockstart;

    void SetUp() override
    {
        startserver("a secret only the bot play test knows");
        if(HasFatalFailure())
            return;
        std::filesystem::create_directories(home.path / "packages" / "base");
        for(const auto &[map, objects] : {std::pair<const char *, int>{"botarena", ARENA_PLAIN}, {"botflags", ARENA_FLAGS}, {"botbases", ARENA_BASES}})
        {
            ASSERT_TRUE(writebotarena(map, objects)) << map;
            ASSERT_TRUE(writebotarenawaypoints(home.file(std::string("packages/base/") + map + ".wpt"))) << map;
        }
        gamemode = nextmode = 0;
        joinserver();
        if(HasFatalFailure())
            return;
        runscript("dauth test.example");
        ASSERT_TRUE(polluntil([] { return player->privilege >= 3; })) << lastconsoleline() << "\n" << server.out();
        // the watcher spectates, so the server never gives it a bot to run
        watch = new watcher;
        ASSERT_TRUE(watch->start(port));
        ASSERT_TRUE(polluntil([this] { return watch->peer->state == ENET_PEER_STATE_CONNECTED; }));
        watch->join("watcher");
        ASSERT_TRUE(polluntil([] { return lookupplayer("watcher") >= 0; })) << server.out();
        watchcn = lookupplayer("watcher");
        watchersend({msg_spectator, watchcn, 1});
        ASSERT_TRUE(polluntil([this] { return isspectating(watchcn); })) << server.out();
    }

    void TearDown() override
    {
        delete watch;
        watch = nullptr;
        liveserverclient::TearDown();
    }

    void servicepeers() override
    {
        if(watch)
            watch->poll();
    }

    static bool isspectating(int cn)
    {
        gameplayer *d = playerbynum(cn);
        return d && d->lifestate == lifespectator;
    }

    void watchersend(std::initializer_list<int> ints)
    {
        dynarray<uint8_t> d;
        for(int v : ints)
            encint(d, v);
        watch->send(1, d);
        dynarrayfree(d);
    }

    void watchersay(const char *text)
    {
        dynarray<uint8_t> d;
        encint(d, msg_say);
        encstring(text, d);
        watch->send(1, d);
        dynarrayfree(d);
    }

    // The admin's vote for the map in the mode; the local player watches too.
    void enter(const char *map, int mode)
    {
        runscript(("mode " + std::to_string(mode) + "; map " + map).c_str());
        ASSERT_TRUE(polluntil([map, mode] { return std::string(curmapname()) == map && gamemode == mode; }))
            << lastconsoleline() << "\n"
            << server.out();
        runscript("spectator 1");
        ASSERT_TRUE(polluntil([] { return player->lifestate == lifespectator; })) << lastconsoleline() << "\n" << server.out();
    }

    // The map in the mode with count bots hosted here; a fatal failure when
    // either step fails.
    void enterwithbots(const char *map, int mode, int count)
    {
        enter(map, mode);
        if(!HasFatalFailure())
            addbots(count);
    }

    void addbots(int count)
    {
        runscript("botlimit 32");
        ASSERT_TRUE(polluntil([] { return consolehas("bot limit is now 32"); })) << lastconsoleline() << "\n" << server.out();
        for(int i = 0; i < count; i++)
            runscript("addbot 60");
        ASSERT_TRUE(polluntil([count] { return int(hostedbots().size()) == count; }))
            << hostedbots().size() << " bots\n"
            << server.out();
    }

    // Game and real time follow the wall clock from the first call, so the
    // server's clock and the client's agree on shot spacing.
    void tick()
    {
        const auto now = std::chrono::steady_clock::now();
        if(clockstart == std::chrono::steady_clock::time_point())
            clockstart = now;
        const int elapsed = int(std::chrono::duration_cast<std::chrono::milliseconds>(now - clockstart).count());
        const int target = 20000 + elapsed;
        framemillis = target - gamemillis > 0 ? target - gamemillis : 1;
        gamemillis += framemillis;
        realmillis += framemillis;
    }

    // Client frames without the game update: only what the test does for the
    // bots reaches the server. The bound only ends a test that went wrong.
    bool frameuntil(const std::function<bool()> &done, int rounds = 12000)
    {
        for(int round = 0; round < rounds; round++)
        {
            if(done())
                return true;
            tick();
            serviceclient();
            sendupdates(false);
            servicepeers();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    // Whether the server's error output shows a sanitizer's report.
    bool serverreported()
    {
        const std::string err = server.err();
        return err.find("Sanitizer") != std::string::npos || err.find("runtime error") != std::string::npos;
    }

    static void placebot(gameplayer *d, float x, float y, float yaw)
    {
        d->origin[0] = x;
        d->origin[1] = y;
        d->origin[2] = FLOOR + d->eyelevel;
        d->velocity[0] = d->velocity[1] = d->velocity[2] = 0;
        d->yaw = yaw;
        d->pitch = 0;
    }
};

} // namespace

TEST_F(BotPlay, TheServerHostsThirtyTwoBotsHereAndTakesTheirMessagesBehindActas)
{
    enterwithbots("botarena", 0, BOTS);
    if(HasFatalFailure())
        return;
    std::vector<gameplayer *> bots = hostedbots();
    for(gameplayer *b : bots)
    {
        EXPECT_EQ(b->ownerclient, player->clientnum);
        EXPECT_EQ(b->skill, 60);
        EXPECT_EQ(b->lifestate, lifedead) << b->clientnum;
    }
    // the set-up of the first bot read the test's waypoint file
    EXPECT_STREQ(loadedwaypointfile, "packages/base/botarena.wpt");
    EXPECT_EQ(waypoints.count, 1 + botarenawaypointcount());
    // the limit holds for an admin too
    runscript("addbot");
    ASSERT_TRUE(polluntil([] { return consolehas("failed to create or assign bot"); })) << lastconsoleline();
    EXPECT_EQ(int(hostedbots().size()), BOTS);

    // spawn requests sent for the bots come back as their spawn states
    for(gameplayer *b : bots)
        queuemsg(msg_spawnrequest, "rc", b);
    ASSERT_TRUE(frameuntil([&] {
        for(gameplayer *b : bots)
            if(b->lifestate != lifealive)
                return false;
        return true;
    })) << server.out();

    // each bot stands at two points of the grid in turn; the watcher sees both
    for(int step = 0; step < 2; step++)
    {
        for(size_t i = 0; i < bots.size(); i++)
            placebot(bots[i], float(ARENALOW + GRID * (i % 8) + 32 * step), float(ARENALOW + GRID * (i / 8)), 0);
        ASSERT_TRUE(frameuntil([&] {
            for(gameplayer *b : bots)
                if(watch->feetseen[b->clientnum].size() < size_t(step + 1))
                    return false;
            return true;
        })) << server.out();
    }
    for(gameplayer *b : bots)
        EXPECT_TRUE(watch->moved(b->clientnum)) << b->clientnum;

    // a watcher speaking for a bot it does not run is ignored. Chat goes out
    // only when a server frame ends, and a frame runs the queued actions
    // before it reads: the server reads the forged suicide before the
    // watcher's first line, runs what it queued before it reads the client's
    // answer, and so sends a death before the watcher's second line
    gameplayer *victim = bots[1];
    watchersend({msg_actas, victim->clientnum, msg_suicide});
    watchersay("after the forged suicide");
    ASSERT_TRUE(frameuntil([] { return consolehas("watcher:\f0 after the forged suicide"); })) << lastconsoleline();
    runscript("say an answer");
    ASSERT_TRUE(frameuntil([this] { return watch->heard("an answer"); })) << server.out();
    watchersay("after the answer");
    ASSERT_TRUE(frameuntil([] { return consolehas("watcher:\f0 after the answer"); })) << lastconsoleline();
    EXPECT_EQ(victim->lifestate, lifealive);

    // one bot shoots another until the server scores the frag for it
    gameplayer *shooter = bots[0];
    placebot(victim, 512, 560, 180);
    placebot(shooter, 512, 520, 0);
    const int fragsbefore = shooter->frags;
    ASSERT_TRUE(frameuntil([&] {
        if(victim->lifestate != lifealive)
            return true;
        placebot(victim, 512, 560, 180);
        placebot(shooter, 512, 520, 0);
        shooter->attacking = true;
        fireweapon(shooter, makevec3(victim->origin[0], victim->origin[1], victim->origin[2] - 2));
        return false;
    }, 6000)) << server.out();
    shooter->attacking = false;
    ASSERT_TRUE(frameuntil([&] { return shooter->frags == fragsbefore + 1; })) << server.out();
    EXPECT_GT(watch->shotsseen[shooter->clientnum], 0);
    // the dead bot comes back when it asks again
    int asked = 0;
    ASSERT_TRUE(frameuntil([&] {
        if(victim->lifestate == lifealive)
            return true;
        if(asked++ % 50 == 0)
            queuemsg(msg_spawnrequest, "rc", victim);
        return false;
    })) << server.out();
    EXPECT_TRUE(server.running());
    EXPECT_FALSE(serverreported()) << server.err();
}

TEST_F(BotPlay, HalfTheBotsMoveToAPlayerWhoJoinsAndComeBackWhenItLeaves)
{
    enterwithbots("botarena", 0, BOTS);
    if(HasFatalFailure())
        return;
    // the watcher plays: the server evens out the hosts
    watchersend({msg_spectator, watchcn, 0});
    ASSERT_TRUE(frameuntil([] { return int(hostedbots().size()) == BOTS / 2; })) << hostedbots().size() << "\n" << server.out();
    int theirs = 0;
    for(gameplayer *d : clientslots)
        if(d && d->botkind)
        {
            EXPECT_EQ(d->botrecord != nullptr, d->ownerclient == player->clientnum) << d->clientnum;
            theirs += d->ownerclient == watchcn;
        }
    EXPECT_EQ(theirs, BOTS / 2);
    // it leaves: every bot runs here again, none is lost
    enet_peer_disconnect(watch->peer, 0);
    enet_host_flush(watch->host);
    ASSERT_TRUE(frameuntil([] { return int(hostedbots().size()) == BOTS; })) << hostedbots().size() << "\n" << server.out();
    int known = 0;
    for(gameplayer *d : clientslots)
        known += d && d->botkind;
    EXPECT_EQ(known, BOTS);
    EXPECT_TRUE(server.running());
    EXPECT_FALSE(serverreported()) << server.err();
}

TEST_F(BotPlay, BotsAreDealtIntoTwoEvenTeamsAndLeaveWithTheMap)
{
    enterwithbots("botflags", 11, BOTS);
    if(HasFatalFailure())
        return;
    ASSERT_TRUE(frameuntil([] {
        int good = 0, evil = 0;
        for(gameplayer *b : hostedbots())
        {
            good += !strcmp(b->team, "good");
            evil += !strcmp(b->team, "evil");
        }
        return good == BOTS / 2 && evil == BOTS / 2;
    })) << server.out();
    // the server makes no bot outlive its map
    enter("botbases", 9);
    if(HasFatalFailure())
        return;
    ASSERT_TRUE(frameuntil([] {
        for(gameplayer *d : clientslots)
            if(d && d->botkind)
                return false;
        return true;
    })) << server.out();
    EXPECT_FALSE(serverreported()) << server.err();
}

TEST_F(BotPlay, ThirtyTwoBotsTheTestDrivesFightUntilEachShotAndHalfDied)
{
    enterwithbots("botarena", 0, BOTS);
    if(HasFatalFailure())
        return;
    std::vector<gameplayer *> bots = hostedbots();
    std::map<int, int> askedat;
    std::set<int> died;
    std::map<int, int> laststate;
    for(gameplayer *b : bots)
        laststate[b->clientnum] = b->lifestate;
    int deaths = 0;
    auto countdeaths = [&] {
        for(gameplayer *b : bots)
        {
            if(laststate[b->clientnum] == lifealive && b->lifestate == lifedead)
                deaths++;
            laststate[b->clientnum] = b->lifestate;
        }
    };
    auto fought = [&] {
        int scored = 0;
        for(gameplayer *b : bots)
        {
            if(watch->shotsseen[b->clientnum] == 0)
                return false;
            scored += b->frags;
        }
        return scored > BOTS / 2;
    };
    // round a ring they walk; each shoots the next one alive, the dead ask to
    // come back; the bound only ends a test that went wrong
    for(int round = 0; round < 20000 && !fought(); round++)
    {
        tick();
        countdeaths();
        for(size_t i = 0; i < bots.size(); i++)
        {
            gameplayer *b = bots[i];
            if(b->lifestate != lifealive)
            {
                died.insert(b->clientnum);
                if(gamemillis - askedat[b->clientnum] >= 500)
                {
                    queuemsg(msg_spawnrequest, "rc", b);
                    askedat[b->clientnum] = gamemillis;
                }
                continue;
            }
            const float a = float(i) * 6.2831853f / float(bots.size()) + float(gamemillis % 60000) * 0.0001f;
            placebot(b, 512 + 320 * cosf(a), 512 + 320 * sinf(a), 0);
        }
        for(size_t i = 0; i < bots.size(); i++)
        {
            gameplayer *b = bots[i];
            gameplayer *target = bots[(i + 1) % bots.size()];
            if(b->lifestate != lifealive || target->lifestate != lifealive)
                continue;
            b->attacking = true;
            fireweapon(b, makevec3(target->origin[0], target->origin[1], target->origin[2] - 2));
        }
        serviceclient();
        sendupdates(false);
        servicepeers();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for(gameplayer *b : bots)
        b->attacking = false;
    frameuntil([&] {
        countdeaths();
        return false;
    }, 200);
    int frags = 0, shooting = 0;
    for(gameplayer *b : bots)
    {
        frags += b->frags;
        shooting += watch->shotsseen[b->clientnum] > 0;
    }
    EXPECT_EQ(shooting, BOTS);
    EXPECT_GE(int(died.size()), BOTS / 2);
    // nobody killed itself: every death is a frag the server scored
    EXPECT_GT(frags, BOTS / 2);
    EXPECT_EQ(frags, deaths);
    EXPECT_TRUE(server.running());
    EXPECT_FALSE(serverreported()) << server.err();
}

// A player who runs no bot leaves the game, by watching or by going: the
// bots even the teams out again. Here the local player and a bot play for
// one team, the watcher for the other.
TEST_F(BotPlay, BotsEvenTheTeamsOutWhenAPlayerWithoutBotsWatchesOrLeaves)
{
    runscript("mode 11; map botflags");
    ASSERT_TRUE(frameuntil([] { return std::string(curmapname()) == "botflags" && gamemode == 11; })) << server.out();
    const std::string ours = player->team;
    // the watcher plays for the other team
    auto watcherteam = [this] {
        gameplayer *w = playerbynum(watchcn);
        return w ? std::string(w->team) : std::string();
    };
    auto botjoinsus = [&] {
        runscript("addbot 60");
        ASSERT_TRUE(frameuntil([] { return hostedbots().size() == 1; })) << server.out();
        ASSERT_EQ(std::string(hostedbots()[0]->team), ours);
    };
    struct
    {
        const char *how;
        std::function<void()> act;
    } cases[] = {
        {"watches", [&] { watchersend({msg_spectator, watchcn, 1}); }},
        {"leaves", [&] {
             enet_peer_disconnect(watch->peer, 0);
             enet_host_flush(watch->host);
         }},
    };
    for(auto &c : cases)
    {
        watchersend({msg_spectator, watchcn, 0});
        ASSERT_TRUE(frameuntil([this] { return !isspectating(watchcn); })) << server.out();
        ASSERT_NE(watcherteam(), ours);
        botjoinsus();
        if(HasFatalFailure())
            return;
        c.act();
        EXPECT_TRUE(frameuntil([&] { return std::string(hostedbots()[0]->team) != ours; })) << c.how << "\n" << server.out();
        runscript("delbot");
        ASSERT_TRUE(frameuntil([] { return hostedbots().empty(); })) << server.out();
    }
    EXPECT_FALSE(serverreported()) << server.err();
}
