// Small waypoint graphs for bot tests: a straight line of points linked both ways, and finding the point at a place.
#pragma once

#include <cmath>

#include "game/bots/botrecords.h"
#include "game/bots/waypoints.h"
#include "game/player.h"

// Starts a fresh graph (the placeholder at 0) with points every step from
// x0 to x1 at (y, z), each linked to its neighbours both ways. Returns the
// index of the first point; the others follow in order.
inline int waypointline(float x0, float x1, float step, float y, float z)
{
    resetwaypoints(true);
    const float origin[3] = {0, 0, 0};
    addwaypoint(origin);
    const int first = waypoints.count;
    for(float x = x0; x <= x1 + 0.001f; x += step)
    {
        const float p[3] = {x, y, z};
        const int w = addwaypoint(p);
        if(w > first)
        {
            linkwaypoint(w, w - 1);
            linkwaypoint(w - 1, w);
        }
    }
    return first;
}

// The point of the graph exactly at (x, y, z) within a unit, -1 for none.
inline int waypointat(float x, float y, float z)
{
    for(int i = 1; i < waypoints.count; i++)
        if(fabsf(waypoints[i].position[0] - x) < 1 && fabsf(waypoints[i].position[1] - y) < 1 && fabsf(waypoints[i].position[2] - z) < 1)
            return i;
    return -1;
}

// Puts d's lastwaypoint on the point nearest its feet (any distance).
inline void settlewaypoint(gameplayer *d)
{
    const float feet[3] = {d->origin[0], d->origin[1], d->origin[2] - d->eyelevel};
    d->lastwaypoint = closestwaypoint(feet, 1e16f);
}

// The x of the destination of d's route, -1 without a route.
inline float routedestinationx(const gameplayer *d)
{
    const dynarray<int32_t> &route = d->botrecord->route;
    return route.count > 0 && route[0] >= 1 && route[0] < waypoints.count ? waypoints[route[0]].position[0] : -1;
}
