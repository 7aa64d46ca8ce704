// Waypoint queries and routes: the index build over 65533 points, nearestwaypoint beside a linear scan, and findroute on grid graphs beside a std::priority_queue Dijkstra.
#include <benchmark/benchmark.h>

#include <cmath>
#include <queue>
#include <random>
#include <vector>

#include "engine/world/world.h"
#include "game/bots/waypoints.h"
#include "tests/support/worldgen.h"

// ---- graphs ----------------------------------------------------------------------------------

static float distance(const waypoint &a, const waypoint &b)
{
    const float dx = a.position[0] - b.position[0], dy = a.position[1] - b.position[1], dz = a.position[2] - b.position[2];
    return sqrtf(dx * dx + dy * dy + dz * dz);
}

// Random points over the floor of an empty world of 4096 units.
static void randomgraph(int n)
{
    // The argument 12 matches the 4096 units of the world, as 2^12 = 4096; the ranges and heights
    // below rely on that size.
    resetworld(12);
    resetwaypoints(true);
    // The fixed seed gives the same points on each run, so the indexed search and the linear scan
    // look through identical sets of the same size.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0, 4096);
    const float origin[3] = {0, 0, 0};
    // The origin takes index 0 as a placeholder, and the random points follow from index 1.
    addwaypoint(origin);
    for(int i = 0; i < n; i++)
    {
        const float p[3] = {u(rng), u(rng), 2048};
        addwaypoint(p);
    }
}

// A side x side grid over the floor, linked both ways to its four neighbours.
static int gridgraph(int side)
{
    resetworld(12);
    resetwaypoints(true);
    const float origin[3] = {0, 0, 0};
    addwaypoint(origin);
    // Dividing 4000 by the side keeps the last row and column inside the world: a side of 100
    // gives a spacing of 40 and a largest coordinate of 40 + 40 * 99 = 4000.
    const float spacing = 4000.0f / float(side);
    for(int y = 0; y < side; y++)
        for(int x = 0; x < side; x++)
        {
            const float p[3] = {40 + spacing * float(x), 40 + spacing * float(y), 2048};
            addwaypoint(p);
        }
    for(int y = 0; y < side; y++)
        for(int x = 0; x < side; x++)
        {
            // Must match the order in which the points were added, row by row after the
            // placeholder: with side 100, x = 3 and y = 2 give 204, whose right neighbour is 205
            // and whose neighbour in the next row is 304.
            const int i = 1 + y * side + x;
            // Linking only towards larger x and y visits each neighbouring pair once, and both
            // directions are added there; the test keeps the last column from linking to the start
            // of the next row.
            if(x + 1 < side)
            {
                linkwaypoint(i, i + 1);
                linkwaypoint(i + 1, i);
            }
            if(y + 1 < side)
            {
                linkwaypoint(i, i + side);
                linkwaypoint(i + side, i);
            }
        }
    // The placeholder is not counted, so the valid grid indices are 1 to the returned value
    // inclusive.
    return side * side;
}

// ---- the index and nearest points --------------------------------------------------------------

static void BM_IndexBuild(benchmark::State &state)
{
    randomgraph(65533);
    for(auto _ : state)
    {
        // Runs inside the timed loop, so its cost is part of the reported build time.
        invalidatewaypoints();
        buildwaypointindex();
        benchmark::DoNotOptimize(waypointtrees[0].nodes.count);
    }
}
BENCHMARK(BM_IndexBuild)->Unit(benchmark::kMillisecond);

static void BM_NearestWaypoint(benchmark::State &state)
{
    randomgraph(int(state.range(0)));
    // The same seed as in the linear scan, so both benchmarks ask for the same sequence of
    // positions.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0, 4096);
    // Built before the loop, so that the queries are timed without the build.
    buildwaypointindex();
    for(auto _ : state)
    {
        // The query lies 12 units above the points, so a radius of 64 reaches about 62.9 units
        // sideways.
        const float p[3] = {u(rng), u(rng), 2060};
        benchmark::DoNotOptimize(nearestwaypoint(p, 64, false));
    }
}
BENCHMARK(BM_NearestWaypoint)->Arg(10000)->Arg(65533);

static void BM_NearestLinearScan(benchmark::State &state)
{
    randomgraph(int(state.range(0)));
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0, 4096);
    for(auto _ : state)
    {
        const float p[3] = {u(rng), u(rng), 2060};
        int best = -1;
        // The radius is kept squared, so no square root is needed. It shrinks to the best distance
        // so far, and with the strict comparison below the lower index wins a tie.
        float r2 = 64 * 64;
        for(int i = 1; i < waypoints.count; i++)
        {
            const float *q = waypoints[i].position;
            const float d2 = (q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]) + (q[2] - p[2]) * (q[2] - p[2]);
            if(d2 < r2)
            {
                r2 = d2;
                best = i;
            }
        }
        benchmark::DoNotOptimize(best);
    }
}
BENCHMARK(BM_NearestLinearScan)->Arg(10000)->Arg(65533);

// ---- routes ---------------------------------------------------------------------------------

static void BM_FindRoute(benchmark::State &state)
{
    const int n = gridgraph(int(state.range(0)));
    std::mt19937 rng(5);
    avoidset none = {};
    // One route array serves all iterations, so its storage is released once after the loop.
    dynarray<int32_t> route;
    for(auto _ : state)
    {
        // The remainder plus 1 skips the placeholder and gives 1 to n. The two ends may coincide.
        // The Dijkstra benchmark uses the same seed and draws, so it solves the same pairs.
        const int a = 1 + int(rng() % uint32_t(n)), b = 1 + int(rng() % uint32_t(n));
        benchmark::DoNotOptimize(findroute(nullptr, a, b, route, none, 2));
    }
    dynarrayfree(route);
}
BENCHMARK(BM_FindRoute)->Arg(100)->Arg(255);

static void BM_PriorityQueueDijkstra(benchmark::State &state)
{
    const int n = gridgraph(int(state.range(0)));
    std::mt19937 rng(5);
    // Sized by the waypoint count, which includes the placeholder, so that waypoint indices can be
    // used directly.
    std::vector<float> cost(size_t(waypoints.count));
    std::vector<int> previous(size_t(waypoints.count));
    for(auto _ : state)
    {
        const int a = 1 + int(rng() % uint32_t(n)), b = 1 + int(rng() % uint32_t(n));
        // Each search starts with every point unreached; this clearing is part of the measured
        // time.
        std::fill(cost.begin(), cost.end(), 1e30f);
        using entry = std::pair<float, int>;
        // std::greater turns the queue into a min-heap: pairs compare by cost first, then by
        // index.
        std::priority_queue<entry, std::vector<entry>, std::greater<entry>> open;
        cost[size_t(a)] = 0;
        open.push({0, a});
        while(!open.empty())
        {
            const entry top = open.top();
            open.pop();
            // Lengths are never negative, so the goal's cost is final once it is popped, and the
            // search can stop.
            if(top.second == b)
                break;
            // The queue cannot lower an entry's cost, so an improved point is pushed again. A
            // point queued at 10 and then at 7 is expanded at 7, and the entry of 10 is skipped
            // here.
            if(top.first > cost[size_t(top.second)])
                continue;
            for(uint16_t l : waypoints[top.second].links)
            {
                // A zero ends the list of links, which works because index 0 is the placeholder
                // and no grid point links to it.
                if(!l)
                    break;
                const float c = top.first + distance(waypoints[top.second], waypoints[l]);
                if(c < cost[size_t(l)])
                {
                    cost[size_t(l)] = c;
                    previous[size_t(l)] = top.second;
                    open.push({c, l});
                }
            }
        }
        benchmark::DoNotOptimize(cost[size_t(b)]);
    }
}
BENCHMARK(BM_PriorityQueueDijkstra)->Arg(100)->Arg(255);
