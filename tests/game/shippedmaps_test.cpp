// The shipped maps played in this process as the client plays them offline (its own server inside, both stepped by a test clock): bots added on each map play and score within a bound of frames, and the single-player levels' monsters, items, ends and the rotation from one to the next work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <enet/enet.h>

#include "base/geom.h"
#include "base/paths.h"
#include "base/random.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/hosting/clientslots.h"
#include "engine/hosting/serverhost.h"
#include "engine/physics/raycast.h"
#include "engine/script/console.h"
#include "engine/script/runscript.h"
#include "engine/script/sleep.h"
#include "engine/shell/frameclock.h"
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

// The single-player levels in the order the rotation plays them, with the
// level that follows each and where a walk into its end starts.
const struct levelcase
{
    const char *map, *next;
    float fromx, fromy, yaw;
} levels[] = {{"crypt", "catacomb", 400, 864, 90}, {"catacomb", "crypt", 928, 880, 0}};

const liveentity *firstentity(int type, int attr3 = -1)
{
    for(const liveentity *e : gameentities())
        if(e && e->type == type && (attr3 < 0 || e->attr3 == attr3))
            return e;
    return nullptr;
}

float distance3d(const float *a, const float *b)
{
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return sqrtf(dx * dx + dy * dy + dz * dz);
}

float distance2d(const float *a, const float *b)
{
    const float dx = a[0] - b[0], dy = a[1] - b[1];
    return sqrtf(dx * dx + dy * dy);
}

// The shortest way over the map's waypoint links from the point nearest to
// one place to the point nearest to another (empty when there is none).
std::vector<int> waypointroute(const float *from, const float *to)
{
    const int a = closestwaypoint(from, 64), b = closestwaypoint(to, 64);
    if(a <= 0 || b <= 0)
        return {};
    std::vector<float> cost(waypoints.count, 1e30f);
    std::vector<int> previous(waypoints.count, -1);
    std::vector<bool> done(waypoints.count, false);
    cost[a] = 0;
    for(;;)
    {
        int best = -1;
        for(int i = 1; i < waypoints.count; i++)
            if(!done[i] && cost[i] < 1e29f && (best < 0 || cost[i] < cost[best]))
                best = i;
        if(best < 0 || best == b)
            break;
        done[best] = true;
        for(uint16_t link : waypoints[best].links)
            if(link && link < waypoints.count)
            {
                const float c = cost[best] + distance3d(waypoints[best].position, waypoints[link].position);
                if(c < cost[link])
                {
                    cost[link] = c;
                    previous[link] = best;
                }
            }
    }
    std::vector<int> route;
    if(cost[b] > 1e29f)
        return route;
    for(int i = b; i >= 0; i = previous[i])
        route.insert(route.begin(), i);
    return route;
}

float routelength(const std::vector<int> &route)
{
    float length = 0;
    for(size_t k = 1; k < route.size(); k++)
        length += distance3d(waypoints[route[k - 1]].position, waypoints[route[k]].position);
    return length;
}

float fromroute(const std::vector<int> &route, const float *p)
{
    float nearest = 1e30f;
    for(int i : route)
        nearest = std::min(nearest, distance2d(waypoints[i].position, p));
    return nearest;
}

// Each level's end finishes it, and the rotation goes on to the next level
// in the same mode: the crypt leads to the catacomb, which leads back.
TEST_F(ShippedMaps, EachSinglePlayerLevelsEndFinishesItAndTheRotationGoesOnToTheNextLevel)
{
    for(const levelcase &c : levels)
    {
        SCOPED_TRACE(c.map);
        enter(c.map, -3);
        if(HasFatalFailure())
            return;
        ASSERT_TRUE(frameuntil([] { return monsters.count > 0; }, 100));
        int monsterentities = 0;
        for(const liveentity *e : gameentities())
            monsterentities += e && e->type == ENT_MONSTER;
        EXPECT_EQ(int(monsters.count), monsterentities);
        EXPECT_GE(monsterentities, 10);
        // the level's end: a map model whose trigger finishes the map
        const liveentity *end = firstentity(ENT_MAPMODEL, 29);
        ASSERT_NE(end, nullptr);
        // the spawn the server sends comes a few frames after the map
        ASSERT_TRUE(frameuntil([] { return player->lifestate == lifealive; }, 300));
        frameuntil([] { return false; }, 60);
        EXPECT_FALSE(consolecontains("you reached the exit!"));
        // walking into it finishes the map: from a few steps before it, straight at it
        player->origin[0] = player->stepposition[0] = c.fromx;
        player->origin[1] = player->stepposition[1] = c.fromy;
        player->origin[2] = player->stepposition[2] = end->o[2] + player->eyelevel;
        player->yaw = c.yaw;
        player->forwardmove = 1;
        EXPECT_TRUE(frameuntil([] { return consolecontains("you reached the exit!"); }, 300))
            << lastconsoleline() << "\nthe player stopped at " << player->origin[0] << " " << player->origin[1] << " " << player->origin[2];
        player->forwardmove = 0;
        // after the intermission (10 s) the next level, still single player, with its monsters
        const char *next = c.next;
        EXPECT_TRUE(frameuntil([next] { return !strcmp(curmapname(), next) && gamemode == -3 && !intermission && monsters.count > 0; },
                               20000 / FRAMEMS))
            << curmapname() << " in mode " << gamemode << "\n" << lastconsoleline();
        expectnotrouble();
        clearconsole();
    }
}

// No monster of a level is in sight of its start room: the player meets
// them along the way, on the route from the start to the end (a long one,
// with turns), with health, armour and ammunition to be found on it too.
TEST_F(ShippedMaps, TheSinglePlayerLevelsPutTheirMonstersAndItemsAlongALongRouteOutOfSightOfTheStart)
{
    for(const levelcase &c : levels)
    {
        SCOPED_TRACE(c.map);
        enter(c.map, -3);
        if(HasFatalFailure())
            return;
        ASSERT_TRUE(frameuntil([] { return monsters.count > 0; }, 100));
        const liveentity *start = firstentity(ENT_PLAYERSTART), *end = firstentity(ENT_MAPMODEL, 29);
        ASSERT_TRUE(start && end);
        // the map's own graph, as the bots read it
        readwaypointfile(true, nullptr);
        ASSERT_GT(waypoints.count, 100);
        const float eye = player->eyelevel;
        // where a player in the start room stands: the waypoints near the
        // start that it sees
        std::vector<vec3> startroom;
        const vec3 starteye = {start->o[0], start->o[1], start->o[2] + eye};
        for(int i = 1; i < waypoints.count; i++)
        {
            const float *p = waypoints[i].position;
            const vec3 at = {p[0], p[1], p[2] + eye};
            vec3 hit;
            if(distance2d(p, start->o) < 112 && worldlineofsight(starteye, at, hit))
                startroom.push_back(at);
        }
        EXPECT_GE(startroom.size(), 9u);
        const std::vector<int> route = waypointroute(start->o, end->o);
        ASSERT_FALSE(route.empty()) << "no way from the start to the end";
        // the straight way through the crypt's three rooms of old was 700 units
        EXPECT_GT(routelength(route), 1800);
        for(const gameplayer *m : monsters)
        {
            const vec3 to = {m->origin[0], m->origin[1], m->origin[2]};
            for(const vec3 &from : startroom)
            {
                vec3 hit;
                EXPECT_FALSE(worldlineofsight(from, to, hit)) << m->name << " at " << to.x << " " << to.y << " is in sight of " << from.x << " "
                                                              << from.y;
            }
            EXPECT_GT(distance2d(m->origin, start->o), 256) << m->name;
            EXPECT_LT(fromroute(route, m->origin), 256) << m->name << " at " << m->origin[0] << " " << m->origin[1] << " is off the way";
        }
        int health = 0, armour = 0;
        std::vector<int> ammunition;
        for(const liveentity *e : gameentities())
        {
            if(!e || fromroute(route, e->o) > 160)
                continue;
            health += e->type == ENT_HEALTH;
            armour += e->type == ENT_GREENARMOUR || e->type == ENT_YELLOWARMOUR;
            if(e->type >= ENT_SHELLS && e->type <= ENT_CARTRIDGES &&
               std::find(ammunition.begin(), ammunition.end(), e->type) == ammunition.end())
                ammunition.push_back(e->type);
        }
        EXPECT_GE(health, 5);
        EXPECT_GE(armour, 2);
        EXPECT_GE(ammunition.size(), 5u);
    }
}

// The player's own body walks each level's route from the start to the end,
// turned toward the next point of it every frame (in free for all, without
// the monsters): the way is open all along, and at a run it takes more than
// fifteen seconds, where the crypt of old was crossed in nine.
TEST_F(ShippedMaps, ThePlayerWalksEachSinglePlayerLevelsRouteFromTheStartToTheEnd)
{
    for(const levelcase &c : levels)
    {
        SCOPED_TRACE(c.map);
        enter(c.map, 0);
        if(HasFatalFailure())
            return;
        ASSERT_TRUE(frameuntil([] { return player->lifestate == lifealive; }, 300));
        frameuntil([] { return false; }, 30);
        readwaypointfile(true, nullptr);
        const liveentity *start = firstentity(ENT_PLAYERSTART), *end = firstentity(ENT_MAPMODEL, 29);
        ASSERT_TRUE(start && end);
        const std::vector<int> route = waypointroute(start->o, end->o);
        ASSERT_FALSE(route.empty());
        const int began = gamemillis;
        size_t next = 0;
        const auto arrived = [&]() {
            const float feet[2] = {player->origin[0], player->origin[1]};
            while(next < route.size() && distance2d(waypoints[route[next]].position, feet) < 12)
                next++;
            if(next >= route.size())
                return distance2d(end->o, feet) < 16;
            const float *to = next + 1 < route.size() ? waypoints[route[next]].position : end->o;
            player->yaw = float(atan2f(-(to[0] - feet[0]), to[1] - feet[1]) * 57.2957795);
            player->forwardmove = 1;
            return false;
        };
        EXPECT_TRUE(frameuntil(arrived, 120000 / FRAMEMS)) << "stopped at " << player->origin[0] << " " << player->origin[1] << " short of point "
                                                            << next << " of " << route.size();
        player->forwardmove = 0;
        EXPECT_GT(gamemillis - began, 15000);
        EXPECT_EQ(player->lifestate, lifealive);
    }
}

// The crypt's start room is closed: a player who runs at any of its four
// walls, clear of its way out, stays inside it rather than walking out onto
// the open ground around the map and off the world's edge.
TEST_F(ShippedMaps, TheCryptsWallsHoldThePlayerIn)
{
    enter("crypt", -3);
    if(HasFatalFailure())
        return;
    ASSERT_TRUE(frameuntil([] { return player->lifestate == lifealive; }, 300));
    // the start room, its way out in the north wall from x 112 to 176
    const float x0 = 64, x1 = 224, y0 = 64, y1 = 224;
    struct run
    {
        const char *wall;
        float x, y, yaw;
    };
    const run runs[] = {{"south", 144, 144, 180}, {"north", 96, 144, 0}, {"west", 144, 144, 90}, {"east", 144, 144, 270}};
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
