// The bots' waypoint graph: the waypoint list and its spatial index, dropping and linking along players' paths, the waypoint file, the nearest-point queries, avoid sets and the route search.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "base/fixedtext.h"

// The graph of the current map is `waypoints`: index 0 is a placeholder at
// the origin that is never a link target (a link of 0 is an empty slot),
// never returned by a query, never deleted or stored; the real points are
// 1..count-1, at most 65533 of them, so every index fits a 16-bit link.
// Each point has up to six one-way links, used slots at the front.
//
// The graph grows while people play (tickwaypoints drops a point wherever a
// tracked player stands with no point within 16 units and links it to the
// player's last one), is stored per map in "packages/<map>.wpt" and is
// emptied when a map is entered (resetwaypoints). Two bounding-interval
// trees index the points for the queries; every invalidation marks both
// dirty and the next query rebuilds them, points added later are scanned
// one by one. Indices held elsewhere (lastwaypoint, routes) may outlive the
// points: every operation checks 1 <= index < count before use.
//
// Main thread only; the route search keeps its heap, its search number and
// the search fields of the points between calls, so searches never
// interleave.

struct dynent;
struct gameplayer;

struct waypoint
{
    float position[3];
    float cost;     // route search: cost from the start, -1 closed
    float estimate; // route search: weighted straight distance to the goal
    int32_t weight; // from the placement test; -2 outside the world
    uint16_t generation; // search that last wrote cost, estimate, previous
    uint16_t previous;
    uint16_t links[6];
};

enum
{
    MAXWAYPOINTS = 65534, // list entries, the placeholder included
    MAXWAYPOINTLINKS = 6,
    WAYPOINTRADIUS = 16 // half-size of a point's cube in the trees
};

// One node of a tree: see buildwaypointindex. Bits 30-31 of leftchild are
// the split axis; bit 31 of rightchild marks a leaf right child, bit 30 a
// leaf left child; the low 30 bits are a leaf's waypoint index (0x3fffffff
// empty) or the distance in nodes to the child.
struct waypointnode
{
    float leftmax;
    float rightmin;
    uint32_t leftchild;
    uint32_t rightchild;
};

struct waypointtree
{
    dynarray<waypointnode> nodes; // node 0 is the root
    int32_t first;                // first waypoint index covered, -1 none
    int32_t last;
    int32_t treedepth; // -1 not built
    float bboxmin[3];
    float bboxmax[3];
};

// A run of waypoint indices one body blocks, up to the height of its top
// (negative: impassable).
struct avoidentry
{
    const dynent *blocker; // null for the map's own set
    int32_t indexcount;
    float height;
};

struct avoidset
{
    dynarray<avoidentry> entries;
    dynarray<int32_t> indices; // each entry's indices follow one another
};

// ---- state ----------------------------------------------------------------------------------

extern dynarray<waypoint> waypoints;
extern int32_t dropwaypoints;
extern fixedtext loadedwaypointfile; // empty when the graph did not come from a file
extern waypointtree waypointtrees[2];
extern int32_t waypointtreesdirty; // bit 0 tree 0, bit 1 tree 1
extern int32_t indexedwaypoints;   // points below this index are in the trees
extern avoidset waypointavoid;     // the points near those outside the world
extern uint16_t routegeneration;

// ---- the list --------------------------------------------------------------------------------

// Appends a point weighted by waypointweight; -1 (nothing added) when the
// list already holds more than 65533 entries.
int addwaypoint(const float *point);
// Placement weight: height above the floor / 4, x2 in water, x10 in lava or
// death material; -2 outside the world.
int waypointweight(const float *point);
// Clip, death or lava material at the point.
bool waypointhazard(const float *point);
// A one-way link; a seventh distinct link overwrites a random slot.
void linkwaypoint(int from, int to);
// Starts an empty list: the placeholder and the map's spawn, item,
// teleport, jump pad, base and flag entities.
void seedwaypoints();
// Renumbers the points kept, dropping those marked deleted (links[0] 0 and
// links[1] 0xffff) and the links to them.
void compactwaypoints();
// Marks both trees dirty; the next query rebuilds them.
void invalidatewaypoints();
// Rebuilds what waypointtreesdirty marks and refills waypointavoid.
void buildwaypointindex();
// Empties the list; full also forgets the loaded file and clears
// dropwaypoints (a map was entered).
void resetwaypoints(bool full);
// Deletes the points in hazards; true when any went.
bool removehazardwaypoints();

// ---- tracking ---------------------------------------------------------------------------------

// One player's drop and link step of this frame.
void trackwaypoint(gameplayer *d);
// Once per frame from the game update: tracks every player while a bot is
// in the game or dropwaypoints is set.
void tickwaypoints();
// After the game teleported d from entrance to exit.
void linkteleportwaypoints(gameplayer *d, const float *entrance, const float *exit, float radius);

// ---- the file --------------------------------------------------------------------------------

// "packages/<path form of the map>.wpt" into path; false (path empty) when
// the name (or, when empty, the current map's) is empty or unsafe.
bool waypointfilename(const char *name, char *path);
// Reads the map's file when forced, or when the list is empty and that file
// was not the last read. A file that is missing or lacks the magic leaves
// the graph as it was.
void readwaypointfile(bool force, const char *name);
// Writes the map's file when forced or dropwaypoints is set and the list is
// not empty; nothing is printed when it cannot be opened.
void writewaypointfile(bool force, const char *name);

// ---- queries and routes ------------------------------------------------------------------------

// The point strictly within maxdist nearest to p; with linksonly, points
// without links are passed over. -1 when none.
int nearestwaypoint(const float *p, float maxdist, bool linksonly);
int closestwaypoint(const float *p, float maxdist);
// Appends every point whose distance d satisfies mindist < d < maxdist.
void findwaypointswithin(const float *p, float mindist, float maxdist, dynarray<int32_t> &out);
void clearavoidset(avoidset &set);
void freeavoidset(avoidset &set);
// Adds the points strictly within radius of p under owner and height; one
// call makes at most one entry, following calls for the same owner extend it.
void addavoidradius(avoidset &set, const dynent *owner, float height, const float *p, float radius);
// The waypoint owner may head for (target may move onto an obstacle or a
// point on top of it); blocked gives the waypoint itself with retry, else -1.
int checkavoidedwaypoint(const avoidset &set, dynent *owner, int node, float *target, bool retry);
// Route from waypoint from to to (route[0] the destination or the reached
// point nearest it within 64 weighted units, the last from). mode 0 honours
// the bot's recent nodes and the set, 1 only the recent nodes, 2 neither.
// False (route untouched) for bad ends, or with the route empty when
// nothing near the goal was reached.
bool findroute(const gameplayer *body, int from, int to, dynarray<int32_t> &route, const avoidset &set, int mode);
