// Fuzz target: waypoint files through loadwaypoints; a refused file keeps the graph loaded before, a loaded one saves to a file that reads back the same, and routes over it follow its links.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/gameseam.h"
#include "engine/world/world.h"
#include "game/bots/waypoints.h"
#include "game/player.h"
#include "tests/fuzz/fuzzcheck.h"
#include "tests/fuzz/fuzzfiles.h"
#include "tests/support/mapbytes.h"
#include "tests/support/scriptrun.h"

// The points and links of the graph, the placeholder left out.
static std::vector<std::string> graph()
{
    std::vector<std::string> out;
    for(int i = 1; i < waypoints.count; i++)
    {
        const waypoint &w = waypoints[i];
        std::string line((const char *)w.position, sizeof(w.position));
        line.append((const char *)w.links, sizeof(w.links));
        out.push_back(line);
    }
    return out;
}

// What every graph holds to: links packed to the front and naming real
// points, positions finite.
static std::string graphproblem()
{
    if(waypoints.count > MAXWAYPOINTS)
        return "more points than a link can name";
    for(int i = 1; i < waypoints.count; i++)
    {
        const waypoint &w = waypoints[i];
        for(float c : w.position)
            if(!std::isfinite(c))
                return "point " + std::to_string(i) + " is not at a finite position";
        bool ended = false;
        for(uint16_t l : w.links)
        {
            if(!l)
                ended = true;
            else if(ended)
                return "point " + std::to_string(i) + " has a link after an empty slot";
            else if(l >= waypoints.count)
                return "point " + std::to_string(i) + " links to " + std::to_string(l) + " of " + std::to_string(waypoints.count);
        }
    }
    return "";
}

static bool linked(int from, int to)
{
    for(uint16_t l : waypoints[from].links)
        if(l == to)
            return true;
    return false;
}

// A route found over the graph runs from its start to its end along links.
static std::string routeproblem(int from, int to)
{
    dynarray<int32_t> route;
    std::string problem;
    if(findroute(nullptr, from, to, route, waypointavoid, 2) && route.count)
    {
        if(route.last() != from)
            problem = "the route does not start at its start";
        for(int i = 0; problem.empty() && i < route.count; i++)
        {
            if(route[i] < 1 || route[i] >= waypoints.count)
                problem = "the route names point " + std::to_string(route[i]);
            else if(i + 1 < route.count && !linked(route[i + 1], route[i]))
                problem = "the route steps from " + std::to_string(route[i + 1]) + " to " + std::to_string(route[i]) + " without a link";
        }
    }
    dynarrayfree(route);
    return problem;
}

// A world whose floor holds lava, clip and death material, so reading
// drops hazard points and weights differ.
static void setupworld()
{
    fuzzhome();
    std::filesystem::create_directories(fuzzhome() + "/packages/base");
    resetmap(12);
    setupgameclient();
    player->clientnum = 0;
    const struct
    {
        int x, y, z, size;
        uint16_t material;
    } regions[] = {{256, 256, 2048, 256, MAT_LAVA}, {768, 256, 2048, 256, MAT_CLIP}, {1280, 256, 2048, 256, MAT_DEATH},
                   {1792, 256, 2048, 256, MAT_WATER}};
    for(const auto &r : regions)
    {
        int32_t origin[3], found = 0;
        if(cube *c = findcube(r.x, r.y, r.z, r.size, origin, &found))
            c->material = r.material;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = (setupworld(), true);
    (void)ready;
    writefuzzgzip(data, size, "packages/base/fuzzwp.wpt");

    // a graph of the map before the file is read
    resetwaypoints(true);
    const float before[][3] = {{100, 100, 2048}, {130, 100, 2048}, {160, 100, 2100}};
    for(const float *p : before)
        addwaypoint(p);
    linkwaypoint(1, 2);
    linkwaypoint(2, 3);
    const std::vector<std::string> kept = graph();

    runscripttext("loadwaypoints fuzzwp");
    if(!loadedwaypointfile[0])
    {
        FUZZCHECK(graph() == kept);
        return 0;
    }
    FUZZCHECKTEXT(graphproblem());
    if(waypoints.count > 1)
    {
        FUZZCHECKTEXT(routeproblem(1, waypoints.count - 1));
        FUZZCHECKTEXT(routeproblem(waypoints.count - 1, 1));
        FUZZCHECKTEXT(routeproblem(1 + waypoints.count / 2, 1 + waypoints.count / 3));
        const int near = closestwaypoint(waypoints[waypoints.count - 1].position, 1e30f);
        FUZZCHECK(near >= 1 && near < waypoints.count);
    }

    // what was read saves to a file that reads back the same and saves the same bytes
    const std::vector<std::string> first = graph();
    if(first.empty())
        return 0;
    runscripttext("savewaypoints fuzzwp1");
    runscripttext("loadwaypoints fuzzwp1");
    FUZZCHECK(graph() == first);
    runscripttext("savewaypoints fuzzwp2");
    const std::string dir = fuzzhome() + "/packages/base/";
    FUZZCHECK(readgzipbytes(dir + "fuzzwp1.wpt") == readgzipbytes(dir + "fuzzwp2.wpt"));
    return 0;
}
