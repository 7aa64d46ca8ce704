// The shipped maps played in this process as the client plays them offline (its own server inside, both stepped by a test clock): bots added on each map play and score within a bound of frames, and the single-player map's monsters and level end work.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <enet/enet.h>

#include "base/paths.h"
#include "base/random.h"
#include "engine/gameseam.h"
#include "engine/hosting/clientslots.h"
#include "engine/hosting/serverhost.h"
#include "engine/script/console.h"
#include "engine/script/runscript.h"
#include "engine/script/sleep.h"
#include "engine/shell/frameclock.h"
#include "engine/shell/shell.h"
#include "engine/world/entities.h"
#include "game/bots/botrecords.h"
#include "game/bots/monsters.h"
#include "game/bots/waypoints.h"
#include "game/clientnet.h"
#include "game/entitytypes.h"
#include "game/gamemode.h"
#include "game/modeview.h"
#include "game/player.h"
#include "game/playertable.h"
#include "tests/support/consolecapture.h"
#include "tests/support/outsidetool.h"

namespace
{

// The test clock: every frame is FRAMEMS of real and game time.
const int FRAMEMS = 33;
uint32_t testticks = 0;
uint32_t readtestticks()
{
    return testticks;
}
void nosleep(uint32_t)
{
}

std::vector<gameplayer *> hostedbots()
{
    std::vector<gameplayer *> bots;
    for(gameplayer *d : clientslots)
        if(d && d->botkind && d->botrecord)
            bots.push_back(d);
    return bots;
}

int botfrags()
{
    int n = 0;
    for(gameplayer *b : hostedbots())
        n += b->frags;
    return n;
}

// Whether a console line holds the text (colour codes and all).
bool consolecontains(const char *text)
{
    for(int i = 0; i < consolelines.count; i++)
        if(strstr(consolelines[i].text, text))
            return true;
    return false;
}

int teamscores()
{
    if(!currentmodeview)
        return 0;
    dynarray<teamscorepair> list;
    currentmodeview->teamscorelist(list);
    int n = 0;
    for(const teamscorepair &t : list)
        n += t.score;
    dynarrayfree(list);
    return n;
}

class ShippedMaps : public testing::Test
{
protected:
    scratchdir home;

    void SetUp() override
    {
        ASSERT_EQ(enet_initialize(), 0);
        // the client's own files go to the scratch home; the shipped data is
        // found in the repository as from the client's working directory
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        ASSERT_NE(addpackagedirectory(PROJECT_SOURCE_DIR), nullptr);
        clockticks = readtestticks;
        clocksleep = nosleep;
        testticks = 1000;
        // the monsters and bots draw from the program's generator: seeded
        // here as well as at the program's start, each test plays the same
        // game also when several run in one process
        mtseed(1);
        resetclockcorrection();
        setupgameclient();
        // the server side as start-up starts it, with the shipped server-init.cfg
        startserver(false, false);
        clearconsole();
    }

    void TearDown() override
    {
        removelocalclient(true);
        clockticks = nullptr;
        enet_deinitialize();
    }

    // One frame of the client as its frame loop runs it, without drawing.
    void frame()
    {
        testticks += FRAMEMS;
        advanceclocks();
        if(gamemillis)
            updategame();
        runsleeps(gamemillis);
        serverframe(false, 0);
    }

    bool frameuntil(const std::function<bool()> &done, int frames)
    {
        for(int i = 0; i < frames; i++)
        {
            if(done())
                return true;
            frame();
        }
        return done();
    }

    // Offline into the map in the mode, as the main menu's start does; the
    // local player watches.
    void enter(const char *map, int mode)
    {
        runscript(("mode " + std::to_string(mode) + "; map " + map).c_str());
        ASSERT_TRUE(frameuntil([map, mode] { return !strcmp(curmapname(), map) && gamemode == mode && clientnet.connected; }, 300))
            << lastconsoleline();
    }

    void addbots(int count, int skill)
    {
        runscript(("botlimit " + std::to_string(count)).c_str());
        for(int i = 0; i < count; i++)
            runscript(("addbot " + std::to_string(skill)).c_str());
        ASSERT_TRUE(frameuntil([count] { return int(hostedbots().size()) == count; }, 300)) << lastconsoleline();
        runscript("spectator 1");
    }

    // No error or warning line since the console was cleared. Without a GL
    // context no model skin and no side of a sky box loads, which they
    // report; the client's own loads of the maps are checked in
    // tests/engine/shell/shippeddata_test.cpp.
    void expectnotrouble()
    {
        for(int i = 0; i < consolelines.count; i++)
        {
            const std::string line = consolelines[i].text;
            if(line.find("could not load model skin") != std::string::npos || line.find("of sky texture") != std::string::npos)
                continue;
            for(const char *word : {"could not", "failed", "error", "damaged", "unknown", "warning", "malformatted"})
                EXPECT_EQ(line.find(word), std::string::npos) << line;
        }
    }
};

} // namespace

// Ten minutes of game time bound every wait for a score: far more than the
// bots need, and no more than a game lasts.
const int GAMEFRAMES = 10 * 60 * 1000 / FRAMEMS;

TEST_F(ShippedMaps, BotsFragEachOtherOnTheCourtyard)
{
    enter("courtyard", 0);
    if(HasFatalFailure())
        return;
    addbots(4, 80);
    if(HasFatalFailure())
        return;
    // the graph came with the map
    EXPECT_STREQ(loadedwaypointfile, "packages/base/courtyard.wpt");
    EXPECT_GT(waypoints.count, 400);
    ASSERT_TRUE(frameuntil([] { return botfrags() > 0; }, GAMEFRAMES)) << lastconsoleline();
    int shooting = 0;
    for(gameplayer *b : hostedbots())
        shooting += b->totalshots > 0;
    EXPECT_GT(shooting, 1);
    expectnotrouble();
}

TEST_F(ShippedMaps, BotsTakeFlagsAndScoreOnTheFortress)
{
    enter("fortress", 11);
    if(HasFatalFailure())
        return;
    addbots(6, 90);
    if(HasFatalFailure())
        return;
    EXPECT_STREQ(loadedwaypointfile, "packages/base/fortress.wpt");
    ASSERT_TRUE(frameuntil([] { return consolecontains("stole") || consolecontains("picked up"); }, GAMEFRAMES)) << lastconsoleline();
    EXPECT_TRUE(frameuntil([] { return teamscores() > 0; }, GAMEFRAMES)) << lastconsoleline();
    expectnotrouble();
}

TEST_F(ShippedMaps, BotsHoldBasesAndScoreOnTheFortressInCapture)
{
    enter("fortress", 9);
    if(HasFatalFailure())
        return;
    addbots(4, 80);
    if(HasFatalFailure())
        return;
    ASSERT_TRUE(frameuntil([] { return teamscores() > 0; }, GAMEFRAMES)) << lastconsoleline();
    expectnotrouble();
}

TEST_F(ShippedMaps, TheCryptHasItsMonstersAndItsEndFinishesTheMap)
{
    enter("crypt", -3);
    if(HasFatalFailure())
        return;
    // the monsters of the map stand in the crypt
    ASSERT_TRUE(frameuntil([] { return monsters.count > 0; }, 100));
    EXPECT_EQ(int(monsters.count), 7);
    // the level's end: a map model whose trigger finishes the map
    const liveentity *end = nullptr;
    for(const liveentity *e : gameentities())
        if(e && e->type == ENT_MAPMODEL && e->attr3 == 29)
            end = e;
    ASSERT_NE(end, nullptr);
    // walking into it finishes the map: from the end room's door, straight
    // at it (the spawn the server sends comes a few frames after the map)
    ASSERT_TRUE(frameuntil([] { return player->lifestate == lifealive; }, 300));
    frameuntil([] { return false; }, 60);
    EXPECT_FALSE(consolecontains("you reached the exit!"));
    player->origin[0] = 784;
    player->origin[1] = end->o[1];
    player->origin[2] = end->o[2] + player->eyelevel;
    player->yaw = 270;
    player->forwardmove = 1;
    EXPECT_TRUE(frameuntil([] { return consolecontains("you reached the exit!"); }, 300))
        << lastconsoleline() << "\nthe player stopped at " << player->origin[0] << " " << player->origin[1] << " " << player->origin[2];
    player->forwardmove = 0;
    expectnotrouble();
}

// The crypt is a closed room: a player who runs at any of its four walls
// stays inside it, where the monsters are, rather than walking out onto the
// open ground around the map and off the world's edge.
TEST_F(ShippedMaps, TheCryptsWallsHoldThePlayerIn)
{
    enter("crypt", -3);
    if(HasFatalFailure())
        return;
    ASSERT_TRUE(frameuntil([] { return player->lifestate == lifealive; }, 300));
    // the crypt room and where a run at each wall starts, clear of its
    // pillars, monsters and corridors
    const float x0 = 384, x1 = 704, y0 = 320, y1 = 704;
    struct run
    {
        const char *wall;
        float x, y, yaw;
    };
    const run runs[] = {{"south", 520, 448, 180}, {"north", 520, 576, 0}, {"west", 500, 448, 90}, {"east", 580, 448, 270}};
    for(const run &r : runs)
    {
        player->origin[0] = player->stepposition[0] = r.x;
        player->origin[1] = player->stepposition[1] = r.y;
        player->origin[2] = player->stepposition[2] = 512 + player->eyelevel;
        for(int k = 0; k < 3; k++)
            player->velocity[k] = player->fallvelocity[k] = player->interpoffset[k] = 0;
        player->yaw = float(r.yaw);
        player->forwardmove = 1;
        // long enough to reach the wall, and to walk on out were it open
        frameuntil([] { return false; }, 1600 / FRAMEMS);
        player->forwardmove = 0;
        ASSERT_EQ(player->lifestate, lifealive) << r.wall;
        const float *o = player->origin;
        EXPECT_TRUE(o[0] - player->radius >= x0 - 0.01f && o[0] + player->radius <= x1 + 0.01f && o[1] - player->radius >= y0 - 0.01f &&
                    o[1] + player->radius <= y1 + 0.01f)
            << "ran through the " << r.wall << " wall to " << o[0] << " " << o[1] << " " << o[2];
    }
}
