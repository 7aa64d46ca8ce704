// Bots playing rounds on their own in a local game (the client's own server side in the test's process), on a generated arena with a waypoint file, driven by game frames of a clock the test sets and a seeded random generator.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/paths.h"
#include "base/random.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/hosting/serverhost.h"
#include "engine/script/runscript.h"
#include "engine/script/sleep.h"
#include "engine/world/mapfile.h"
#include "game/bots/botrecords.h"
#include "game/clientnet.h"
#include "game/gamemode.h"
#include "game/modeview.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/rules/clientrecord.h"
#include "game/rules/joining.h"
#include "game/rules/servergame.h"
#include "tests/support/botarena.h"
#include "tests/support/consolecapture.h"
#include "tests/support/outsidetool.h"

namespace
{

// One game frame of the test's clock: what the frame loop does without
// events, menus and drawing, in its order.
const int STEPMILLIS = 33;

std::vector<gameplayer *> hostedbots()
{
    std::vector<gameplayer *> bots;
    for(gameplayer *d : clientslots)
        if(d && d->botkind && d->botrecord)
            bots.push_back(d);
    return bots;
}

// What the bots did while they played on their own.
struct playrecord
{
    std::set<int> spawned, fired;
    std::map<int, std::set<std::vector<int>>> placesseen; // client number -> distinct whole-unit feet points
    int longestblocked = 0;
    int blockedbot = -1;
    int frames = 0;

    bool moved(int cn) const
    {
        auto it = placesseen.find(cn);
        return it != placesseen.end() && it->second.size() >= 2;
    }
};

class BotRounds : public testing::Test
{
protected:
    scratchdir home;

    void SetUp() override
    {
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        std::filesystem::create_directories(home.path / "packages" / "base");
        for(const auto &[map, objects] : {std::pair<const char *, int>{"botarena", ARENA_PLAIN}, {"botflags", ARENA_FLAGS}, {"botbases", ARENA_BASES}})
        {
            ASSERT_TRUE(writebotarena(map, objects)) << map;
            ASSERT_TRUE(writebotarenawaypoints(home.file(std::string("packages/base/") + map + ".wpt"))) << map;
        }
        // the clocks only go forward, also from one test of the program to
        // the next: what the client last sent is timed by them
        if(realmillis < 10000)
            gamemillis = realmillis = 10000;
        framemillis = 0;
        // the same bots decide the same way in every run
        mtseed(82);
        setupgameclient();
        copytext(player->name, "me");
        startserver(false, false);
    }

    // The local game ends and the server side forgets it, so the next test
    // of the program starts as a program's first does.
    void TearDown() override
    {
        runscript("localdisconnect");
        frames(10);
        removeallbots();
        botslots.count = 0;
        keptscores.count = 0;
        teamscoretable.count = 0;
        intermissionend = 0;
    }

    void frame()
    {
        realmillis += STEPMILLIS;
        framemillis = STEPMILLIS;
        gamemillis += framemillis;
        countseconds();
        updategame();
        runsleeps(gamemillis);
        serverframe(false, 0);
    }

    void frames(int n)
    {
        for(int i = 0; i < n; i++)
            frame();
    }

    // Frames until done holds; the bound only ends a test that went wrong.
    bool frameuntil(const std::function<bool()> &done, int bound = 3000)
    {
        for(int i = 0; i < bound; i++)
        {
            if(done())
                return true;
            frame();
        }
        return done();
    }

    // The map in the mode, the local player watching, with count bots.
    void enterwithbots(const char *map, int mode, int count)
    {
        runscript(("mode " + std::to_string(mode) + "; map " + map).c_str());
        ASSERT_TRUE(frameuntil([map, mode] { return std::string(curmapname()) == map && gamemode == mode && player->clientnum >= 0; }))
            << lastconsoleline();
        runscript("spectator 1");
        ASSERT_TRUE(frameuntil([] { return player->lifestate == lifespectator; })) << lastconsoleline();
        runscript("botlimit 32");
        ASSERT_TRUE(frameuntil([] { return consolehas("bot limit is now 32"); })) << lastconsoleline();
        for(int i = 0; i < count; i++)
            runscript("addbot 60");
        ASSERT_TRUE(frameuntil([count] { return int(hostedbots().size()) == count; })) << hostedbots().size() << " bots";
    }

    // Game frames until enough holds, at most bound frames.
    void playuntil(int bound, playrecord &r, const std::function<bool()> &enough)
    {
        for(r.frames = 0; r.frames < bound; r.frames++)
        {
            frame();
            for(gameplayer *b : hostedbots())
            {
                if(b->lifestate == lifealive)
                {
                    r.spawned.insert(b->clientnum);
                    r.placesseen[b->clientnum].insert({int(b->origin[0]), int(b->origin[1]), int(b->origin[2])});
                }
                if(b->totalshots > 0)
                    r.fired.insert(b->clientnum);
                if(b->botrecord->blockedtime > r.longestblocked)
                {
                    r.longestblocked = b->botrecord->blockedtime;
                    r.blockedbot = b->clientnum;
                }
            }
            if(enough())
                return;
        }
    }

    static int botfrags()
    {
        int n = 0;
        for(gameplayer *b : hostedbots())
            n += b->frags;
        return n;
    }
};

} // namespace

TEST_F(BotRounds, ThirtyTwoBotsPlayAFreeForAllOnTheirOwn)
{
    const int bots = 32;
    enterwithbots("botarena", 0, bots);
    if(HasFatalFailure())
        return;
    playrecord r;
    auto alldid = [&r, bots] {
        if(int(r.spawned.size()) < bots || int(r.fired.size()) < bots || botfrags() == 0)
            return false;
        for(gameplayer *b : hostedbots())
            if(!r.moved(b->clientnum))
                return false;
        return true;
    };
    // a minute of game time is plenty
    playuntil(60000 / STEPMILLIS, r, alldid);
    EXPECT_EQ(int(r.spawned.size()), bots);
    int moved = 0;
    for(gameplayer *b : hostedbots())
        moved += r.moved(b->clientnum);
    EXPECT_EQ(moved, bots);
    EXPECT_EQ(int(r.fired.size()), bots);
    EXPECT_GT(botfrags(), 0);
    // the blocked watchdog ends a bot's life at 6 s; a frame may pass it
    EXPECT_LE(r.longestblocked, 6000 + STEPMILLIS) << "bot " << r.blockedbot;
}

// Rifle shots in instagib hit the first body on the line and kill it: the
// bots, all careful at their skill, fight the other team a minute and a
// half and the server counts no frag of a team mate.
TEST_F(BotRounds, CarefulBotsShootNoTeamMateInInstagibTeams)
{
    const int bots = 12;
    enterwithbots("botarena", 4, bots);
    if(HasFatalFailure())
        return;
    playrecord r;
    playuntil(90000 / STEPMILLIS, r, [] { return false; });
    int teamkills = 0;
    for(const clientrecord *bot : botslots)
        if(bot)
            teamkills += bot->state.teamkills;
    EXPECT_GT(botfrags(), 20);
    EXPECT_EQ(teamkills, 0);
}

// A round of a team mode on its arena: bots of both teams play until each
// team scored, bounded by game time.
struct teamround
{
    const char *name;
    const char *map;
    int mode;
    int bots;
    int gameseconds;
};

void PrintTo(const teamround &round, std::ostream *out)
{
    *out << round.map << " in mode " << round.mode << " with " << round.bots << " bots";
}

class BotTeamRounds : public BotRounds, public testing::WithParamInterface<teamround>
{
};

TEST_P(BotTeamRounds, BotsOfBothTeamsScore)
{
    const teamround &round = GetParam();
    enterwithbots(round.map, round.mode, round.bots);
    if(HasFatalFailure())
        return;
    ASSERT_NE(currentmodeview, nullptr);
    playrecord r;
    // a team holding every base wins at once: the game ends and its view goes
    // with the map, so the best score each team reached is what counts
    int good = 0, evil = 0;
    playuntil(round.gameseconds * 1000 / STEPMILLIS, r, [&good, &evil] {
        if(!currentmodeview)
            return true;
        good = std::max(good, currentmodeview->scoreofteam("good"));
        evil = std::max(evil, currentmodeview->scoreofteam("evil"));
        return good > 0 && evil > 0;
    });
    EXPECT_GT(good, 0) << r.frames << " frames";
    EXPECT_GT(evil, 0) << r.frames << " frames";
    EXPECT_EQ(int(r.spawned.size()), round.bots);
    EXPECT_LE(r.longestblocked, 6000 + STEPMILLIS) << "bot " << r.blockedbot;
}

INSTANTIATE_TEST_SUITE_P(Rounds, BotTeamRounds,
                         testing::Values(teamround{"collect", "botflags", 20, 8, 600}, teamround{"capture", "botbases", 9, 8, 600},
                                         teamround{"flags", "botflags", 11, 12, 900}),
                         [](const testing::TestParamInfo<teamround> &info) { return std::string(info.param.name); });
