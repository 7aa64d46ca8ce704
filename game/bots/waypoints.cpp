// The waypoint list: placement weights, dropping and linking along players' paths and teleports, the index trees, deleting and moving, and the waypoint file.
#include "game/bots/waypoints.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/gzipstream.h"
#include "base/paths.h"
#include "base/random.h"
#include "base/stream.h"
#include "engine/edit/edit.h"
#include "engine/gameseam.h"
#include "engine/physics/raycast.h"
#include "engine/script/assign.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/world/entities.h"
#include "engine/world/mapfile.h"
#include "engine/world/world.h"
#include "game/bots/botrecords.h"
#include "game/entitytypes.h"
#include "game/player.h"

// Grows a graph of map points from the paths players walk and the teleports they use, and loads,
// edits and saves it. Points are known by their index in one shared list, where index 0 is a
// filler, so a link of 0 means none. Two trees over that list serve the nearest-point searches;
// points appended later are scanned one by one until the next rebuild. Code that moves or
// renumbers points must call invalidatewaypoints, and renumbering also makes remembered
// lastwaypoint values stale. The trees are rebuilt by the next search that finds them dirty.
static void dropwaypointschanged();
static void clearwpcache();
static void clearwaypoints();
static void loadwaypoints(const char *name);
static void savewaypoints(const char *name);
static void delselwaypoints();
static void movewaypoints(int32_t *x, int32_t *y, int32_t *z);

INTVARF(dropwaypoints, 0, 0, 1, dropwaypointschanged);
SCRIPTCOMMAND(clearwpcache, "");
SCRIPTCOMMAND(clearwaypoints, "");
SCRIPTCOMMAND(loadwaypoints, "s");
SCRIPTCOMMAND(savewaypoints, "s");
SCRIPTCOMMAND(delselwaypoints, "");
SCRIPTCOMMAND(movewaypoints, "iii");

// ---- state: the current map's graph, emptied by resetwaypoints ----------------------------

dynarray<waypoint> waypoints;
// Path of the file the graph came from, empty for none. It also steers tracking: with no file
// loaded, human players drop points even while dropwaypoints is off.
fixedtext loadedwaypointfile = "";
// The boxes start inside out, so the first point added to one sets all its sides. A treedepth of
// -1 marks a tree that has to be built.
waypointtree waypointtrees[2] = {{{}, -1, -1, -1, {1e16f, 1e16f, 1e16f}, {-1e16f, -1e16f, -1e16f}},
                                 {{}, -1, -1, -1, {1e16f, 1e16f, 1e16f}, {-1e16f, -1e16f, -1e16f}}};
// One bit per tree; 3 means both are out of date.
int32_t waypointtreesdirty = 3;
int32_t indexedwaypoints = 0;
// The points around those with a negative weight, refilled at each index build.
avoidset waypointavoid;

static bool validwaypoint(int i)
{
    return i >= 1 && i < waypoints.count;
}

static float distsquared(const float *a, const float *b)
{
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

static void dropwaypointschanged()
{
    // With -1 the next tracked step has no previous point, so no link is made from wherever the
    // player was before the switch.
    player->lastwaypoint = -1;
}

// ---- placement -------------------------------------------------------------------------------

// The largest weight of a point's height alone; ten times it is an int.
static const int MAXHEIGHTWEIGHT = INT_MAX / 10;

// Cost factor of a point, used by findroute: a quarter of the drop below it, doubled over water
// and ten times as much over lava or death material. Outside the map it is -2. For a drop of 36
// the result is 9, 18 over water and 90 over lava.
int waypointweight(const float *point)
{
    const float size = float(mapsize);
    float v[3] = {point[0], point[1], point[2] + 4};
    // Only the upper height limit is relaxed: in a map of size 1024 a point at height 1022 is
    // probed at 1026, tested as 1023.999 and accepted. A probe height below 0 is still refused.
    const float z = v[2] < size - 0.001f ? v[2] : size - 0.001f;
    // written so that a NaN fails every test
    if(!(v[0] >= 0 && v[0] < size && v[1] >= 0 && v[1] < size && z >= 0 && z < size))
        return -2;
    const float d = raycastworld(makevec3(v[0], v[1], v[2]), makevec3(0, 0, -1), 0, raystopglass, 0, nullptr);
    // No distance came back from the downward ray, so the material at the probe itself decides.
    if(d < 0)
    {
        const int volume = materialat(v) & MATF_VOLUME;
        return volume == MAT_WATER || volume == MAT_LAVA ? 5 : 1;
    }
    // a point far above the map (a file may hold one) is a long way up:
    // its weight stays where ten times it still fits
    const float quarter = d * 0.25f;
    const int w = quarter < float(MAXHEIGHTWEIGHT) ? int(quarter) : MAXHEIGHTWEIGHT;
    // Lowers the probe to 8 above what the ray hit, but not below height 0, to read the material
    // there. For a drop under 8 it stays where it is.
    const float drop = d - 8 < v[2] ? d - 8 : v[2];
    v[2] -= drop > 0 ? drop : 0;
    const uint16_t mat = materialat(v);
    if((mat & MAT_DEATH) || (mat & MATF_VOLUME) == MAT_LAVA)
        return w * 10;
    if((mat & MATF_VOLUME) == MAT_WATER)
        return w * 2;
    return w;
}

// Tells whether a point lies in clip, death or lava material. It tests the exact position, unlike
// waypointweight, which looks down from above it. Tracking uses it to refuse a drop,
// removehazardwaypoints to delete.
bool waypointhazard(const float *point)
{
    const uint16_t mat = materialat(point);
    return (mat & MATF_CLIP) == MAT_CLIP || (mat & MAT_DEATH) || (mat & MATF_VOLUME) == MAT_LAVA;
}

// Appends a point without links and returns its index, or -1 when the list is full. The trees need
// no rebuild: the new index is past indexedwaypoints, where searches scan the list directly. On an
// empty list the point would become index 0, which counts as invalid, so the filler has to be
// there first.
int addwaypoint(const float *point)
{
    if(waypoints.count >= MAXWAYPOINTS)
        return -1;
    waypoint w;
    // Clears the links and the search stamp, so the point belongs to no route search yet.
    memset(&w, 0, sizeof(w));
    for(int k = 0; k < 3; k++)
        w.position[k] = point[k];
    w.weight = waypointweight(point);
    dynarrayadd(waypoints, w);
    return waypoints.count - 1;
}

// Adds a one-way link; callers that want both directions call it twice. Slots fill from the front
// without gaps, which lets other code stop at the first 0. An existing link is left alone. Linking
// a point to itself is not checked here, so callers compare the indices first.
void linkwaypoint(int from, int to)
{
    if(!validwaypoint(from) || !validwaypoint(to))
        return;
    uint16_t *links = waypoints[from].links;
    for(int i = 0; i < MAXWAYPOINTLINKS; i++)
    {
        if(links[i] == to)
            return;
        if(!links[i])
        {
            links[i] = uint16_t(to);
            return;
        }
    }
    // All slots are taken, so a random one is overwritten. The mask keeps the number small and
    // non-negative for the remainder.
    links[(mtnext() & 0xffffff) % MAXWAYPOINTLINKS] = uint16_t(to);
}

// Gives an empty list its filler at index 0, then puts a point at each entity of the wanted types.
// These points start without links and get them as players pass.
void seedwaypoints()
{
    if(waypoints.empty())
    {
        const float origin[3] = {0, 0, 0};
        addwaypoint(origin);
    }
    for(const liveentity *e : gameentities())
    {
        if(!e)
            continue;
        const int t = e->type;
        // The middle test takes every entity type numbered from ENT_SHELLS to ENT_QUADDAMAGE, so
        // it depends on the order of those constants.
        const bool wanted = t == ENT_PLAYERSTART || (t >= ENT_SHELLS && t <= ENT_QUADDAMAGE) || t == ENT_TELEPORT || t == ENT_JUMPPAD ||
                            t == ENT_BASE || t == ENT_FLAG;
        if(wanted && addwaypoint(e->o) < 0)
            break;
    }
}

// ---- tracking ---------------------------------------------------------------------------------

static bool botsingame()
{
    for(const gameplayer *d : players)
        if(d->botkind)
            return true;
    return false;
}

// Finds the waypoint at a player's feet and, for a human who is dropping, adds one where none is
// near and links it with the previous one. lastwaypoint carries the path from call to call.
void trackwaypoint(gameplayer *d)
{
    const float feet[3] = {d->origin[0], d->origin[1], d->origin[2] - d->eyelevel};
    if(d->lifestate != lifealive)
    {
        // Forgetting the point at death keeps the next life from being linked to the place of
        // death.
        d->lastwaypoint = -1;
        return;
    }
    bool dropping = !d->botrecord && (dropwaypoints || !loadedwaypointfile[0]);
    if(dropping && waypointhazard(feet))
        dropping = false;
    // While dropping, a new point is made only if none lies within 16, which sets the spacing of
    // the trail. Others only need to know roughly where they are, so 64 will do, except for bots.
    const float radius = dropping || d->botrecord ? 16 : 64;
    int n = closestwaypoint(feet, radius);
    if(!validwaypoint(n))
    {
        if(dropping)
        {
            if(waypoints.empty())
                seedwaypoints();
            n = addwaypoint(feet);
        }
        // No point here and none added, because the player is not dropping or the list is full.
        // The last point stays while it is within 64 of the feet (4096 is 64 squared); beyond that
        // the nearest within 1024 takes over, or -1.
        if(!validwaypoint(n))
        {
            const int last = d->lastwaypoint;
            if(!validwaypoint(last) || distsquared(waypoints[last].position, feet) > 4096)
                d->lastwaypoint = closestwaypoint(feet, 1024);
            return;
        }
    }
    const int previous = d->lastwaypoint;
    if(dropping && validwaypoint(previous) && previous != n)
    {
        linkwaypoint(previous, n);
        // jumps and falls link one way only
        if(!d->airtime)
            linkwaypoint(n, previous);
    }
    d->lastwaypoint = n;
    botinfo *b = d->botrecord;
    // Puts the point just left at the front of the bot's recent nodes and shifts the others back.
    // findroute closes these, which keeps a bot from turning straight back. The last comparison
    // avoids storing the same point twice in a row.
    if(b && validwaypoint(previous) && previous != n && previous != b->recentnodes[0])
    {
        memmove(&b->recentnodes[1], &b->recentnodes[0], 5 * sizeof(b->recentnodes[0]));
        b->recentnodes[0] = previous;
    }
}

// Without bots and without dropping nobody needs the graph, so the searches for each player are
// skipped.
void tickwaypoints()
{
    if(!dropwaypoints && !botsingame())
        return;
    for(gameplayer *d : players)
        trackwaypoint(d);
}

// Records a teleport as a one-way link from entrance to exit. With dropwaypoints on this is done
// for humans; with it off, only for humans while bots play and no file is loaded. Otherwise the
// player's last point is at most moved to the exit.
void linkteleportwaypoints(gameplayer *d, const float *entrance, const float *exit, float radius)
{
    if(!d)
        return;
    if(!dropwaypoints)
    {
        if(!botsingame())
            return;
        if(d->botrecord || loadedwaypointfile[0])
        {
            d->lastwaypoint = closestwaypoint(exit, 32);
            return;
        }
    }
    else if(d->botrecord)
    {
        d->lastwaypoint = closestwaypoint(exit, 32);
        return;
    }
    if(waypoints.empty())
        seedwaypoints();
    int a = closestwaypoint(entrance, radius);
    if(!validwaypoint(a))
        a = addwaypoint(entrance);
    // The entrance point just added can be found here when the exit is within radius of it, hence
    // the a != b test before linking.
    int b = closestwaypoint(exit, radius);
    if(!validwaypoint(b))
        b = addwaypoint(exit);
    // Joins the path walked so far to the entrance.
    if(validwaypoint(d->lastwaypoint) && d->lastwaypoint != a && validwaypoint(a))
        linkwaypoint(d->lastwaypoint, a);
    if(!validwaypoint(b))
        return;
    if(validwaypoint(a) && a != b)
        linkwaypoint(a, b);
    // Continues the path from the exit. Keeping the old point would let the next tracked step link
    // straight across the map.
    d->lastwaypoint = b;
}

// ---- the index --------------------------------------------------------------------------------

static void resettree(int t)
{
    waypointtree &tree = waypointtrees[t];
    tree.nodes.count = 0;
    // treedepth is what buildwaypointindex checks; the dirty bit set below is what makes a search
    // call it.
    tree.first = tree.last = tree.treedepth = -1;
    for(int k = 0; k < 3; k++)
    {
        tree.bboxmin[k] = 1e16f;
        tree.bboxmax[k] = -1e16f;
    }
    waypointtreesdirty |= 1 << t;
}

// Needed after points are renumbered, moved or replaced, since the nodes store indices and
// extents. Plain appending does not need it.
void invalidatewaypoints()
{
    resettree(0);
    resettree(1);
    indexedwaypoints = 0;
}

static void growbox(float *bmin, float *bmax, const float *p)
{
    for(int k = 0; k < 3; k++)
    {
        if(p[k] - WAYPOINTRADIUS < bmin[k])
            bmin[k] = p[k] - WAYPOINTRADIUS;
        if(p[k] + WAYPOINTRADIUS > bmax[k])
            bmax[k] = p[k] + WAYPOINTRADIUS;
    }
}

static void emptybox(float *bmin, float *bmax)
{
    for(int k = 0; k < 3; k++)
    {
        bmin[k] = 1e16f;
        bmax[k] = -1e16f;
    }
}

// Builds the subtree for list[0] to list[n - 1], reordering the list in place so that each half is
// a contiguous part for its recursive call. n must be at least 1.
static void buildwaypointtree(waypointtree &tree, int32_t *list, int n, const float *bmin, const float *bmax, int depth)
{
    int axis = 0;
    float extent = bmax[0] - bmin[0];
    // Picks the longest axis. Height wins a tie with either of the others, and axis 1 has to be
    // strictly longer than the best so far.
    if(bmax[2] - bmin[2] >= extent)
    {
        axis = 2;
        extent = bmax[2] - bmin[2];
    }
    if(bmax[1] - bmin[1] > extent)
        axis = 1;
    const float split = (bmin[axis] + bmax[axis]) * 0.5f;
    float leftmax = -1e16f, rightmin = 1e16f;
    float lmin[3], lmax[3], rmin[3], rmax[3];
    emptybox(lmin, lmax);
    emptybox(rmin, rmax);
    int left = 0, right = n;
    // Partitions from both ends: a point at or beyond the split swaps with the last unsorted one,
    // which is then examined in the same place.
    while(left < right)
    {
        const float *p = waypoints[list[left]].position;
        if(p[axis] < split)
        {
            growbox(lmin, lmax, p);
            if(p[axis] + WAYPOINTRADIUS > leftmax)
                leftmax = p[axis] + WAYPOINTRADIUS;
            left++;
        }
        else
        {
            growbox(rmin, rmax, p);
            if(p[axis] - WAYPOINTRADIUS < rightmin)
                rightmin = p[axis] - WAYPOINTRADIUS;
            const int32_t swap = list[left];
            list[left] = list[--right];
            list[right] = swap;
        }
    }
    // One side is empty, so the split did not divide anything. Halving by count always shortens
    // lists of two or more, which ends the recursion. A single point also comes here: n / 2 is 0,
    // so it becomes the right leaf and leftmax stays at -1e16, which prunes the empty left side.
    if(left == 0 || left == n)
    {
        // coincident points (or non-finite ones) split by count
        left = n / 2;
        leftmax = -1e16f;
        rightmin = 1e16f;
        emptybox(lmin, lmax);
        emptybox(rmin, rmax);
        for(int i = 0; i < n; i++)
        {
            const float *p = waypoints[list[i]].position;
            if(i < left)
            {
                growbox(lmin, lmax, p);
                if(p[axis] + WAYPOINTRADIUS > leftmax)
                    leftmax = p[axis] + WAYPOINTRADIUS;
            }
            else
            {
                growbox(rmin, rmax, p);
                if(p[axis] - WAYPOINTRADIUS < rightmin)
                    rightmin = p[axis] - WAYPOINTRADIUS;
            }
        }
    }
    // The index is kept, not a reference: the recursive calls add nodes and can move the array.
    // The slot is taken now so the parent comes before its children, and filled in at the end.
    const int here = tree.nodes.count;
    dynarrayaddzero(tree.nodes);
    if(depth > tree.treedepth)
        tree.treedepth = depth;
    const int nright = n - left;
    // Value for an empty side; as an index it fails validwaypoint.
    uint32_t leftfield = 0x3fffffff, rightfield = 0x3fffffff;
    if(left == 1)
        leftfield = uint32_t(list[0]);
    else if(left > 1)
    {
        leftfield = uint32_t(tree.nodes.count - here);
        buildwaypointtree(tree, list, left, lmin, lmax, depth + 1);
    }
    if(nright == 1)
        rightfield = uint32_t(list[left]);
    else if(nright > 1)
    {
        // Distance from this node to the slot the child is about to take. If the left subtree used
        // 3 nodes, the right child is 4 further on.
        rightfield = uint32_t(tree.nodes.count - here);
        buildwaypointtree(tree, list + left, nright, rmin, rmax, depth + 1);
    }
    waypointnode &node = tree.nodes[here];
    node.leftmax = leftmax;
    node.rightmin = rightmin;
    // Same packing as walkwaypoints reads: axis in the top bits of leftchild, both leaf flags in
    // rightchild. An empty side counts as a leaf.
    node.leftchild = (uint32_t(axis) << 30) | leftfield;
    node.rightchild = (nright <= 1 ? 0x80000000u : 0) | (left <= 1 ? 0x40000000u : 0) | rightfield;
}

// Builds the trees that are marked unbuilt and leaves the others. After a full invalidation the
// first takes every point and the second gets none: with indices 1 to 100, its range starts at
// 101.
void buildwaypointindex()
{
    static dynarray<int32_t> list;
    for(int t = 0; t < 2; t++)
    {
        waypointtree &tree = waypointtrees[t];
        if(tree.treedepth >= 0)
            continue;
        int lo = 1, hi = waypoints.count - 1;
        if(t == 1)
            lo = waypointtrees[0].last + 1;
        else if(waypointtrees[1].treedepth >= 0 && waypointtrees[1].first >= 0)
            hi = waypointtrees[1].first - 1;
        // If the first tree is empty its last is -1, so the second would start at the filler.
        if(lo < 1)
            lo = 1;
        list.count = 0;
        for(int i = lo; i <= hi; i++)
            dynarrayadd(list, int32_t(i));
        tree.nodes.count = 0;
        if(list.empty())
        {
            // A single node with extents that no search radius reaches, so an empty tree still
            // counts as built and is not tried again on every call.
            waypointnode *node = dynarrayaddzero(tree.nodes);
            node->leftmax = -1e16f;
            node->rightmin = 1e16f;
            node->leftchild = 0x3fffffff;
            node->rightchild = 0xffffffff;
            tree.treedepth = 1;
            continue;
        }
        // Read before buildwaypointtree reorders the list.
        if(tree.first < 0)
            tree.first = list[0];
        for(int i = 0; i < list.count; i++)
            growbox(tree.bboxmin, tree.bboxmax, waypoints[list[i]].position);
        if(waypoints.count - 1 > tree.last)
            tree.last = waypoints.count - 1;
        buildwaypointtree(tree, list.buf, list.count, tree.bboxmin, tree.bboxmax, 1);
    }
    // Must be cleared before the loop below: addavoidradius calls ensureindex, which would
    // otherwise come straight back here.
    waypointtreesdirty = 0;
    clearavoidset(waypointavoid);
    // Also set before the loop, or its searches would visit points both through the trees and in
    // the scan of later points.
    indexedwaypoints = waypoints.count;
    for(int i = 1; i < waypoints.count; i++)
    {
        const waypoint &w = waypoints[i];
        // waypointweight gives negative weights to points outside the map. The null owner makes
        // these entries apply to every body.
        if(w.weight < 0)
            addavoidradius(waypointavoid, nullptr, w.position[2] + WAYPOINTRADIUS, w.position, WAYPOINTRADIUS);
    }
}

// ---- deleting, moving, resetting --------------------------------------------------------------

static void markdeleted(waypoint &w)
{
    // A 0 followed by a non-zero slot cannot occur in a normal link list, so the pair marks the
    // point without an extra field. Code that stops at the first 0 sees no links.
    w.links[0] = 0;
    w.links[1] = 0xffff;
}

static bool isdeleted(const waypoint &w)
{
    return w.links[0] == 0 && w.links[1] == 0xffff;
}

// Removes marked points and renumbers the rest. If point 2 of 0 to 4 is deleted, the new numbers
// are 0, 1, -1, 2, 3: a link to 4 becomes 3 and a link to 2 is dropped, with the gap closed.
// Indices held elsewhere are stale afterwards, so callers reset lastwaypoint and invalidate the
// trees.
void compactwaypoints()
{
    static dynarray<int32_t> renumber;
    renumber.count = 0;
    int kept = 0;
    for(int i = 0; i < waypoints.count; i++)
        dynarrayadd(renumber, int32_t(isdeleted(waypoints[i]) ? -1 : kept++));
    kept = 0;
    for(int i = 0; i < waypoints.count; i++)
    {
        if(renumber[i] < 0)
            continue;
        waypoint w = waypoints[i];
        uint16_t links[MAXWAYPOINTLINKS] = {0};
        int n = 0;
        for(int k = 0; k < MAXWAYPOINTLINKS && w.links[k]; k++)
        {
            const int to = w.links[k];
            // links to points that never existed go with the deleted ones
            if(to < renumber.count && renumber[to] > 0)
                links[n++] = uint16_t(renumber[to]);
        }
        memcpy(w.links, links, sizeof(links));
        waypoints[kept++] = w;
    }
    waypoints.count = kept;
}

// Returns true when points were removed, in which case the trees are already invalidated.
bool removehazardwaypoints()
{
    bool any = false;
    for(int i = 1; i < waypoints.count; i++)
        if(waypointhazard(waypoints[i].position))
        {
            markdeleted(waypoints[i]);
            any = true;
        }
    if(!any)
        return false;
    player->lastwaypoint = -1;
    // The numbers shift for everyone, so no player may keep an old index.
    for(gameplayer *d : players)
        d->lastwaypoint = -1;
    compactwaypoints();
    invalidatewaypoints();
    return true;
}

// The short form empties the graph but keeps the file name, so tracking still regards a file as
// loaded. The full form forgets that too and switches dropping off.
void resetwaypoints(bool full)
{
    waypoints.count = 0;
    invalidatewaypoints();
    if(full)
    {
        loadedwaypointfile[0] = '\0';
        dropwaypoints = 0;
    }
}

static void clearwpcache()
{
    // The points stay; only the trees are rebuilt, by the next search.
    invalidatewaypoints();
}

static void clearwaypoints()
{
    resetwaypoints(false);
}

static void delselwaypoints()
{
    if(editrefused(true, true))
        return;
    bool any = false;
    for(int i = 1; i < waypoints.count; i++)
    {
        const float *p = waypoints[i].position;
        bool inside = true;
        for(int k = 0; k < 3 && inside; k++)
        {
            // The box is inclusive, with a margin of 0.1 at the low side: origin 64, size 2 and
            // grid 16 give 63.9 to 96.
            const float lo = float(editsel.origin[k]) - 0.1f;
            const float hi = float(editsel.origin[k]) + float(editsel.size[k]) * float(editsel.grid);
            inside = p[k] >= lo && p[k] <= hi;
        }
        if(inside)
        {
            markdeleted(waypoints[i]);
            any = true;
        }
    }
    if(!any)
        return;
    player->lastwaypoint = -1;
    compactwaypoints();
    invalidatewaypoints();
}

static void movewaypoints(int32_t *x, int32_t *y, int32_t *z)
{
    if(editrefused(true, true))
        return;
    const int32_t offset[3] = {*x, *y, *z};
    bool toofar = false;
    for(int32_t o : offset)
        toofar = toofar || o < -mapsize || o > mapsize;
    // An offset larger than the map would carry every point inside it out, so the whole list is
    // emptied, filler included.
    if(toofar)
        waypoints.count = 0;
    else
    {
        bool any = false;
        const float size = float(mapsize);
        for(int i = 1; i < waypoints.count; i++)
        {
            waypoint &w = waypoints[i];
            bool inside = true;
            for(int k = 0; k < 3; k++)
            {
                w.position[k] += float(offset[k]);
                inside = inside && w.position[k] >= 0 && w.position[k] < size;
            }
            // In a map of size 1024, an offset of -100 takes a point at 60 to -40, and it is
            // deleted.
            if(!inside)
            {
                markdeleted(w);
                any = true;
            }
        }
        if(any)
        {
            player->lastwaypoint = -1;
            compactwaypoints();
        }
    }
    // Even with nothing deleted, the extents in the trees no longer match the moved positions.
    invalidatewaypoints();
}

// ---- the file --------------------------------------------------------------------------------

bool waypointfilename(const char *name, char *path)
{
    // Stays empty on every false return. A missing name falls back to the current map's.
    path[0] = '\0';
    if(!name || !name[0])
        name = curmapname();
    // the name may come from a server: it must stay among the data files
    if(!name || !name[0] || !safedataname(name))
        return false;
    fixedtext package, mappath, cfgbase;
    splitmapname(name, nullptr, package, mappath, cfgbase);
    formattext(path, "packages/%s.wpt", mappath);
    normalisepath(path);
    return true;
}

// Low byte first, whatever the machine's order: 0x34, 0x12 gives 0x1234. A short read yields 0 and
// false.
static bool readuint16(bytestream *f, uint16_t &out)
{
    uint8_t b[2] = {0, 0};
    const bool whole = f->readbytes(b, 2) == 2;
    out = whole ? uint16_t(b[0] | (b[1] << 8)) : 0;
    return whole;
}

static float readfloat32(bytestream *f)
{
    uint8_t b[4] = {0, 0, 0, 0};
    if(f->readbytes(b, 4) != 4)
        return 0;
    float v = 0;
    memcpy(&v, b, 4);
    return v;
}

// One point as the file stores it, before it joins the list.
struct filewaypoint
{
    float position[3];
    uint16_t links[MAXWAYPOINTLINKS];
};

// Replaces the graph with the one in a file. Without force it does nothing when points exist or
// this path was the last one loaded. Weights are not in the file but computed as points are added,
// so the map must be in place first.
void readwaypointfile(bool force, const char *name)
{
    fixedtext path;
    if(!waypointfilename(name, path))
        return;
    if(!force && (!waypoints.empty() || !strcmp(loadedwaypointfile, path)))
        return;
    gzipstream *f = opengzipfile(path, "rb", nullptr, 9);
    if(!f)
        return;
    char magic[4] = {0, 0, 0, 0};
    if(f->readbytes(magic, 4) != 4 || memcmp(magic, "OWPT", 4))
    {
        consoleprinttype(CON_ERROR, "waypoint file %s has no waypoint header", path);
        f->closestream();
        delete f;
        return;
    }
    // the whole file is read and checked before the graph it replaces goes
    dynarray<filewaypoint> read;
    uint16_t n = 0;
    readuint16(f, n);
    int refused = 0;
    // One place is left for the filler, so addwaypoint cannot run out of room when the points are
    // copied over below.
    for(int i = 0; i < n && read.count < MAXWAYPOINTS - 1; i++)
    {
        if(f->atend())
            break;
        filewaypoint w;
        memset(&w, 0, sizeof(w));
        for(float &c : w.position)
            c = readfloat32(f);
        if(!std::isfinite(w.position[0]) || !std::isfinite(w.position[1]) || !std::isfinite(w.position[2]))
        {
            refused = i + 1;
            break;
        }
        const int k = f->readbyte();
        int stored = 0;
        // every link value is read so the next record starts where it should;
        // those beyond six are dropped
        for(int j = 0; j < k; j++)
        {
            uint16_t link = 0;
            if(!readuint16(f, link))
                break;
            // Zeros are skipped, which keeps the stored links free of gaps.
            if(link && stored < MAXWAYPOINTLINKS)
                w.links[stored++] = link;
        }
        dynarrayadd(read, w);
    }
    f->closestream();
    delete f;
    // Holds the point's number counted from 1, so 0 means nothing was refused. The old graph and
    // file name are still untouched here.
    if(refused)
    {
        consoleprinttype(CON_ERROR, "waypoint file %s: point %d is not at a finite position", path, refused);
        dynarrayfree(read);
        return;
    }

    copytext(loadedwaypointfile, path);
    waypoints.count = 0;
    const float origin[3] = {0, 0, 0};
    waypoint *zero = dynarrayaddzero(waypoints);
    memcpy(zero->position, origin, sizeof(origin));
    for(const filewaypoint &w : read)
    {
        const int index = addwaypoint(w.position);
        memcpy(waypoints[index].links, w.links, sizeof(w.links));
    }
    dynarrayfree(read);
    // links to points the file did not deliver go, so every stored link is a real point
    for(int i = 1; i < waypoints.count; i++)
    {
        // Runs after all points are in, because a link may name a later point. With a count of
        // 101, a link to 100 stays and one to 150 goes; the others close up.
        uint16_t *links = waypoints[i].links;
        int kept = 0;
        for(int k = 0; k < MAXWAYPOINTLINKS && links[k]; k++)
            if(links[k] < waypoints.count)
                links[kept++] = links[k];
        for(int k = kept; k < MAXWAYPOINTLINKS; k++)
            links[k] = 0;
    }
    consoleprint("loaded %d waypoints from %s", waypoints.count - 1, path);
    // When hazards were removed the trees have been invalidated there already.
    if(!removehazardwaypoints())
        invalidatewaypoints();
}

static bool writeuint16(bytestream *f, int v)
{
    const uint8_t b[2] = {uint8_t(v & 0xff), uint8_t((v >> 8) & 0xff)};
    return f->writebytes(b, 2) == 2;
}

// Saves the graph in the form readwaypointfile expects. Without force it writes only while
// dropwaypoints is on; an empty list is never written.
void writewaypointfile(bool force, const char *name)
{
    if((!dropwaypoints && !force) || waypoints.empty())
        return;
    fixedtext path;
    if(!waypointfilename(name, path))
        return;
    // written beside the old file and renamed over it once complete, so a
    // failed write keeps the old waypoints
    safeoutfile file;
    gzipstream *f = opensafeoutfile(file, path) ? opengzipfile(nullptr, "wb", &file.stream, 9) : nullptr;
    if(!f)
    {
        closesafeoutfile(file, false);
        consoleprinttype(CON_ERROR, "could not write waypoints to %s", path);
        return;
    }
    f->writebytes("OWPT", 4);
    // The filler is not stored: a list of 101 writes 100, and reading adds the filler again.
    writeuint16(f, waypoints.count - 1);
    for(int i = 1; i < waypoints.count; i++)
    {
        const waypoint &w = waypoints[i];
        f->writebytes(w.position, sizeof(w.position));
        int k = 0;
        // Counts up to the first 0, so the reader knows how many link values follow.
        while(k < MAXWAYPOINTLINKS && w.links[k])
            k++;
        f->writebyte(k);
        for(int j = 0; j < k; j++)
            writeuint16(f, w.links[j]);
    }
    // a failed write ends the gzip stream; the trailer's shows in the file
    bool written = !f->atend();
    // The gzip stream writes through file.stream, so it has to be closed before closesafeoutfile
    // finishes the file.
    f->closestream();
    delete f;
    if(!closesafeoutfile(file, written))
    {
        consoleprinttype(CON_ERROR, "could not write waypoints to %s", path);
        return;
    }
    consoleprint("saved %d waypoints to %s", waypoints.count - 1, path);
}

static void loadwaypoints(const char *name)
{
    readwaypointfile(true, name);
}

static void savewaypoints(const char *name)
{
    if(overridingwriterefused("savewaypoints"))
        return;
    writewaypointfile(true, name);
}
