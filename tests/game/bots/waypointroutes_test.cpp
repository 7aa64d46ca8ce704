// Nearest-point queries against a brute-force scan, avoid sets and routes on random graphs against python3-networkx's Dijkstra.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/paths.h"
#include "engine/gameseam.h"
#include "engine/world/world.h"
#include "game/bots/botrecords.h"
#include "game/bots/waypoints.h"
#include "game/player.h"
#include "game/playertable.h"
#include "tests/support/mapbytes.h"
#include "tests/support/outsidetool.h"

namespace
{

// resetmap(12) makes a world 2^12 = 4096 units wide, and points placed at this height stand on its
// ground.
const float FLOOR = 2048;

float dist(const float *a, const float *b)
{
    return sqrtf((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

bool linked(int from, int to)
{
    // All slots are scanned, empty ones included, and an empty slot holds 0. Asking for a link to
    // 0 would therefore succeed on a point with a free slot, so callers pass indices from 1 up.
    for(uint16_t l : waypoints[from].links)
        if(l == to)
            return true;
    return false;
}

struct Routes : testing::Test
{
    // The fixed seed makes a failing run repeat exactly. gtest builds a new fixture for each test,
    // so a test's numbers don't depend on which tests ran before it.
    std::mt19937 rng{1234};

    void SetUp() override
    {
        resetmap(12);
        setupgameclient();
        resetwaypoints(true);
        // The first point added takes index 0. That index serves as a placeholder, because a link
        // value of 0 means an empty slot, so the points the tests add are numbered from 1.
        const float origin[3] = {0, 0, 0};
        addwaypoint(origin);
    }
    void TearDown() override
    {
        // The loop walks the player list, so it has to run before removeallplayers empties that
        // list.
        for(gameplayer *d : players)
            freebotinfo(d);
        removeallplayers(false);
        clientslots.count = 0;
        resetwaypoints(true);
        // The counter is global and the wrap test pushes it to 65530, so it is put back for the
        // next test.
        routegeneration = 1;
    }

    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }

    void randompoints(int n)
    {
        for(int i = 0; i < n; i++)
        {
            // A braced list is evaluated left to right, so x, y and z take their draws in a fixed
            // order and the seed gives the same points again.
            const float p[3] = {uniform(0, 4096), uniform(0, 4096), uniform(2048, 2300)};
            // The link goes to the point added just before. The w > 1 condition keeps the
            // placeholder from becoming a target and also covers -1, which addwaypoint returns
            // when the list is full.
            const int w = addwaypoint(p);
            // a third without links, for the links-only rule
            if(i % 3 && w > 1)
                linkwaypoint(w, w - 1);
        }
    }

    // A grid of side s on the floor, 20 apart, each point linked to a random
    // subset of its four neighbours (at least one).
    void floorgrid(int s, float keep)
    {
        // The index arithmetic below relies on the graph holding just the placeholder at this
        // point. Point (x, y) then gets index 1 + y * s + x; with s = 5, (2, 1) is point 8.
        for(int y = 0; y < s; y++)
            for(int x = 0; x < s; x++)
            {
                const float p[3] = {500 + 20.0f * float(x), 500 + 20.0f * float(y), FLOOR};
                addwaypoint(p);
            }
        for(int y = 0; y < s; y++)
            for(int x = 0; x < s; x++)
            {
                const int i = 1 + y * s + x;
                const int nb[4][2] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
                bool any = false;
                for(int k = 0; k < 4; k++)
                {
                    const int nx = nb[k][0], ny = nb[k][1];
                    if(nx < 0 || ny < 0 || nx >= s || ny >= s)
                        continue;
                    // The last neighbour is taken regardless of the draw when none was chosen yet.
                    // Links are one way here: the neighbour decides about its own link back when
                    // its turn comes.
                    if(uniform(0, 1) < keep || (k == 3 && !any))
                    {
                        linkwaypoint(i, 1 + ny * s + nx);
                        any = true;
                    }
                }
                // In the row y = 0 the fourth neighbour lies off the grid and is skipped, so a
                // point there can still be without a link. It gets its left neighbour, or the
                // right one at x = 0, which needs s to be at least 2.
                if(!any)
                    linkwaypoint(i, x > 0 ? i - 1 : i + 1);
            }
    }
};

int brutenearest(const float *p, float maxdist, bool linksonly)
{
    // The radius shrinks to the best distance so far. The comparison is strict, so a point at
    // exactly maxdist does not count, the lowest index wins among equals, and -1 means nothing was
    // in range.
    int best = -1;
    float r = maxdist;
    for(int i = 1; i < waypoints.count; i++)
    {
        // Links are packed to the front, so an empty first slot means the point has none.
        if(linksonly && !waypoints[i].links[0])
            continue;
        const float d = dist(waypoints[i].position, p);
        if(d < r)
        {
            r = d;
            best = i;
        }
    }
    return best;
}

TEST_F(Routes, QueriesEqualABruteForceScan)
{
    randompoints(3000);
    // The first round searches the trees alone. The second runs with 200 points the trees don't
    // hold, so it covers trees and the one-by-one search together.
    for(int round = 0; round < 2; round++)
    {
        for(int q = 0; q < 400; q++)
        {
            // Queries reach about 100 units past the box the points lie in, so searches starting
            // outside the trees' bounds are covered too.
            const float p[3] = {uniform(-100, 4200), uniform(-100, 4200), uniform(2000, 2400)};
            const float maxdist = uniform(1, 400);
            for(bool linksonly : {false, true})
            {
                const int got = nearestwaypoint(p, maxdist, linksonly), want = brutenearest(p, maxdist, linksonly);
                // A mismatch is accepted just for a tie. If one side found a point and the other
                // returned -1, the ASSERT_GE lines fail.
                if(got != want)
                {
                    // equal distances may pick either
                    ASSERT_GE(got, 1);
                    ASSERT_GE(want, 1);
                    EXPECT_FLOAT_EQ(dist(waypoints[got].position, p), dist(waypoints[want].position, p));
                }
            }
            EXPECT_EQ(closestwaypoint(p, maxdist), nearestwaypoint(p, maxdist, false));
            const float mindist = maxdist * 0.3f;
            dynarray<int32_t> found;
            findwaypointswithin(p, mindist, maxdist, found);
            // The result is copied out before its storage is freed. It is sorted further down
            // because the search promises no order, while the brute-force list is ascending.
            std::vector<int> got(found.begin(), found.end()), want;
            dynarrayfree(found);
            for(int i = 1; i < waypoints.count; i++)
            {
                const float d = dist(waypoints[i].position, p);
                // Both bounds are exclusive, so with maxdist 200 the shell runs from just over 60
                // to just under 200.
                if(d > mindist && d < maxdist)
                    want.push_back(i);
            }
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, want);
        }
        // points added after the trees were built are searched one by one
        ASSERT_EQ(waypointtreesdirty, 0);
        randompoints(200);
        ASSERT_LT(indexedwaypoints, waypoints.count);
    }
}

TEST_F(Routes, APointAtExactlyTheDistanceIsNotFound)
{
    // The two points are exactly 10 apart, a value floats hold without rounding, so the queries
    // below hit the boundary itself.
    const float a[3] = {1000, 1000, FLOOR}, b[3] = {1010, 1000, FLOOR};
    addwaypoint(a);
    // A link to itself is enough to make point 1 count as linked for the links-only query further
    // down.
    linkwaypoint(1, 1);
    EXPECT_EQ(closestwaypoint(b, 10), -1);
    EXPECT_EQ(closestwaypoint(b, 10.01f), 1);
    dynarray<int32_t> found;
    findwaypointswithin(b, 0, 10, found);
    EXPECT_EQ(found.count, 0);
    // The same point is now left out by the lower bound, having been left out by the upper one
    // before.
    findwaypointswithin(b, 10, 11, found);
    EXPECT_EQ(found.count, 0);
    dynarrayfree(found);
    // links only ignores the nearest point when it has none
    const float c[3] = {1005, 1000, FLOOR};
    // This point is 5 from b against 10 for point 1, but has no links.
    addwaypoint(c);
    EXPECT_EQ(nearestwaypoint(b, 100, false), 2);
    EXPECT_EQ(nearestwaypoint(b, 100, true), 1);
    resetwaypoints(false);
    EXPECT_EQ(closestwaypoint(b, 100), -1);
}

TEST_F(Routes, ATreeOverOnePointHasOneNodeWithAnEmptyLeftLeaf)
{
    const float a[3] = {1000, 1000, FLOOR};
    addwaypoint(a);
    buildwaypointindex();
    ASSERT_EQ(waypointtrees[0].nodes.count, 1);
    const waypointnode &n = waypointtrees[0].nodes[0];
    // The mask keeps the low 30 bits, which carry the index. They are all ones on the left, where
    // no point lies, and 1 on the right, the index of the single point.
    EXPECT_EQ(n.leftchild & 0x3fffffff, 0x3fffffffu);
    EXPECT_EQ(n.rightchild & 0x3fffffff, 1u);
    EXPECT_EQ(n.rightchild & 0xc0000000u, 0xc0000000u);
}

// Every route is a chain of real links from its last element to its first.
void expectchain(const dynarray<int32_t> &route)
{
    // Routes are stored goal first, so walking from the last element down follows the direction of
    // travel. An empty or one-element route passes without a check.
    for(int i = route.count - 1; i > 0; i--)
        EXPECT_TRUE(linked(route[i], route[i - 1])) << route[i] << " -> " << route[i - 1];
}

float routelength(const dynarray<int32_t> &route)
{
    float total = 0;
    for(int i = route.count - 1; i > 0; i--)
        total += dist(waypoints[route[i]].position, waypoints[route[i - 1]].position);
    return total;
}

const char *const networkxlengths = R"(
import sys, networkx
g = networkx.DiGraph()
lines = sys.stdin.read().splitlines()
edges, queries = int(lines[0].split()[0]), lines[1 + int(lines[0].split()[0]):]
for l in lines[1:1 + edges]:
    a, b, w = l.split()
    g.add_edge(int(a), int(b), weight=float(w))
for q in queries:
    a, b = q.split()
    try:
        print('%.4f' % networkx.dijkstra_path_length(g, int(a), int(b)))
    except networkx.NetworkXNoPath:
        print('none')
)";

TEST_F(Routes, FloorRoutesAreChainsOfLinksAsShortAsDijkstras)
{
    // The check uses the same interpreter path as the real run, so a module installed for another
    // python3 does not count.
    if(system("/usr/bin/python3 -c 'import networkx' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-networkx is not installed for /usr/bin/python3";
    const int s = 30;
    floorgrid(s, 0.6f);
    std::ostringstream in;
    int edges = 0;
    std::ostringstream edgetext;
    for(int i = 1; i < waypoints.count; i++)
        for(uint16_t l : waypoints[i].links)
            // a point without links of its own is never stepped on
            if(l && waypoints[l].links[0])
            {
                // Grid neighbours are 20 apart, so the edges weigh 20 and route lengths are
                // multiples of 20.
                edgetext << i << " " << l << " " << dist(waypoints[i].position, waypoints[l].position) << "\n";
                // The edge count comes first in the input but is known last, which is why the
                // edges are collected in a stream of their own.
                edges++;
            }
    in << edges << "\n" << edgetext.str();
    std::vector<std::pair<int, int>> queries;
    for(int q = 0; q < 150; q++)
    {
        const int a = 1 + int(rng() % uint32_t(s * s)), b = 1 + int(rng() % uint32_t(s * s));
        // findroute refuses equal ends, so such pairs are left out of both the list and the
        // script's input. Answers and queries then stay in step.
        if(a != b)
        {
            queries.push_back({a, b});
            in << a << " " << b << "\n";
        }
    }
    scratchdir dir;
    const std::string script = dir.write("lengths.py", networkxlengths), input = dir.write("graph.txt", in.str());
    std::string output;
    ASSERT_TRUE(runcommand("/usr/bin/python3 " + shellquote(script) + " < " + shellquote(input), output));
    std::istringstream answers(output);
    avoidset none = {};
    int reached = 0;
    for(const auto &q : queries)
    {
        std::string want;
        answers >> want;
        dynarray<int32_t> route;
        const bool ok = findroute(nullptr, q.first, q.second, route, none, 0);
        if(want == "none")
        {
            // then at most a route to a point near the goal
            if(ok)
            {
                // Dijkstra found no way along the links, so a route that claims to end at the goal
                // would contain a step that is no link.
                EXPECT_NE(route[0], q.second);
            }
        }
        else
        {
            ASSERT_TRUE(ok) << q.first << " " << q.second;
            ASSERT_GE(route.count, 2);
            EXPECT_EQ(route[0], q.second);
            EXPECT_EQ(route.last(), q.first);
            expectchain(route);
            // One extra link would add 20, far above this tolerance, which just absorbs rounding.
            EXPECT_NEAR(routelength(route), std::stof(want), 2.0f) << q.first << " " << q.second;
            reached++;
        }
        dynarrayfree(route);
    }
    // Without this the test could pass on a grid where nearly all pairs are unreachable and hardly
    // a route was compared.
    EXPECT_GT(reached, 50);
}

TEST_F(Routes, ADirectLinkGivesToAndFrom)
{
    floorgrid(5, 1.0f);
    avoidset none = {};
    dynarray<int32_t> route;
    ASSERT_TRUE(findroute(nullptr, 1, 2, route, none, 0));
    ASSERT_EQ(route.count, 2);
    EXPECT_EQ(route[0], 2);
    EXPECT_EQ(route[1], 1);
    // refused: equal ends, an end out of range, a start without links
    EXPECT_FALSE(findroute(nullptr, 3, 3, route, none, 0));
    EXPECT_FALSE(findroute(nullptr, 0, 3, route, none, 0));
    // The count is one past the last valid index.
    EXPECT_FALSE(findroute(nullptr, 3, waypoints.count, route, none, 0));
    const float p[3] = {100, 100, FLOOR};
    const int lone = addwaypoint(p);
    EXPECT_FALSE(findroute(nullptr, lone, 3, route, none, 0));
    // The refused calls left the earlier route as it was.
    EXPECT_EQ(route.count, 2);
    dynarrayfree(route);
}

TEST_F(Routes, TheAvoidSetNeverClosesTheEndsOrTheirNeighbours)
{
    // a chain 1 - 2 - 3 - 4 - 5, 20 apart, linked both ways
    for(int i = 0; i < 5; i++)
    {
        const float p[3] = {1000 + 20.0f * float(i), 1000, FLOOR};
        addwaypoint(p);
    }
    for(int i = 1; i < 5; i++)
    {
        linkwaypoint(i, i + 1);
        linkwaypoint(i + 1, i);
    }
    gameplayer other;
    avoidset set = {};
    const float centre[3] = {1040, 1000, FLOOR};
    // The farthest points are 40 from the centre, so the radius of 100 takes in all five.
    addavoidradius(set, &other, FLOOR + 100, centre, 100);
    ASSERT_EQ(set.entries.count, 1);
    ASSERT_EQ(set.indices.count, 5);
    dynarray<int32_t> route;
    // 1..4: every point is an end or a neighbour of one
    ASSERT_TRUE(findroute(player, 1, 4, route, set, 0));
    EXPECT_EQ(route.count, 4);
    // 1..5: 3 is closed; the search ends at 2, within 64 of 5
    ASSERT_TRUE(findroute(player, 1, 5, route, set, 0));
    ASSERT_EQ(route.count, 2);
    EXPECT_EQ(route[0], 2);
    // the body's own entries and mode 2 close nothing
    ASSERT_TRUE(findroute(&other, 1, 5, route, set, 0));
    EXPECT_EQ(route.count, 5);
    ASSERT_TRUE(findroute(player, 1, 5, route, set, 2));
    EXPECT_EQ(route.count, 5);
    // a bot's recent nodes close too, with mode 1
    gameplayer *bot = ensureplayer(9);
    newbotinfo(bot)->recentnodes[0] = 3;
    ASSERT_TRUE(findroute(bot, 1, 5, route, set, 1));
    EXPECT_EQ(route[0], 2);
    dynarrayfree(route);
    freeavoidset(set);
}

TEST_F(Routes, CheckAvoidedWaypointSendsABodyOntoLowObstacles)
{
    const float a[3] = {1000, 1000, FLOOR}, top[3] = {1000, 1005, FLOOR + 20};
    addwaypoint(a);
    addwaypoint(top);
    linkwaypoint(1, 2);
    linkwaypoint(2, 1);
    gameplayer *me = ensureplayer(4);
    me->origin[0] = 1000;
    me->origin[1] = 980;
    // The origin is at eye height, so this puts the feet on the floor.
    me->origin[2] = FLOOR + me->eyelevel;
    gameplayer box;
    avoidset set = {};
    // The radius of 8 takes in point 1 but not point 2, which is about 20.6 away (5 across, 20
    // up).
    addavoidradius(set, &box, FLOOR + 20, a, 8);
    ASSERT_EQ(set.indices.count, 1);
    float target[3] = {1000, 1000, FLOOR};
    // the point on top lies within 64 of the target raised to the top
    EXPECT_EQ(checkavoidedwaypoint(set, me, 1, target, false), 2);
    EXPECT_FLOAT_EQ(target[2], FLOOR + 20);
    // not blocked by itself
    float own[3] = {1000, 1000, FLOOR};
    EXPECT_EQ(checkavoidedwaypoint(set, &box, 1, own, false), 1);
    // an impassable obstacle blocks
    avoidset wall = {};
    // A top of -1 marks an obstacle that can't be stepped onto, so no other point is offered in
    // place of 1.
    addavoidradius(wall, &box, -1, a, 8);
    float t2[3] = {1000, 1000, FLOOR};
    EXPECT_EQ(checkavoidedwaypoint(wall, me, 1, t2, false), -1);
    // With the last argument true the blocked point is accepted after all.
    EXPECT_EQ(checkavoidedwaypoint(wall, me, 1, t2, true), 1);
    freeavoidset(set);
    freeavoidset(wall);
}

TEST_F(Routes, RoutesStayRightAcrossTheGenerationWrap)
{
    floorgrid(12, 0.7f);
    avoidset none = {};
    std::vector<std::vector<int>> first;
    std::vector<std::pair<int, int>> queries;
    // Some pairs may have equal ends. findroute refuses them and the route stays empty in both
    // runs, so the comparison still holds.
    for(int q = 0; q < 40; q++)
        queries.push_back({1 + int(rng() % 144u), 1 + int(rng() % 144u)});
    for(const auto &q : queries)
    {
        dynarray<int32_t> route;
        findroute(nullptr, q.first, q.second, route, none, 0);
        first.emplace_back(route.begin(), route.end());
        dynarrayfree(route);
    }
    // The counter is close to the end of a 16-bit range, so the 120 searches below carry it past
    // the wrap. Marks left by the first 40 searches bear small numbers and must not pass for
    // current ones afterwards.
    routegeneration = 65530;
    for(int pass = 0; pass < 3; pass++)
        for(size_t i = 0; i < queries.size(); i++)
        {
            dynarray<int32_t> route;
            findroute(nullptr, queries[i].first, queries[i].second, route, none, 0);
            EXPECT_EQ(std::vector<int>(route.begin(), route.end()), first[i]) << pass << " " << i;
            dynarrayfree(route);
        }
    // A small value proves that the wrap took place; otherwise the passes would have tested
    // nothing new.
    EXPECT_GT(routegeneration, 1);
    EXPECT_LT(routegeneration, 1000);
}

} // namespace
