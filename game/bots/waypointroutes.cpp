// Questions asked of the waypoint graph: nearest points and points within a band, avoid sets and the weighted route search.
#include <climits>
#include <cmath>
#include <cstdint>

#include "engine/physics/physics.h"
#include "game/bots/botrecords.h"
#include "game/bots/waypoints.h"
#include "game/player.h"

// Kept for the whole run; they only grow.
static dynarray<int32_t> traversalstack;
// Binary min-heap of waypoint indices, ordered by heapkey, which reads cost and estimate from the
// waypoint itself. Lowering the cost of a queued point therefore breaks the order until heapup has
// run for it. Each search that gets past its checks empties it first.
static dynarray<uint16_t> routeheap;
// Stamp of the current search. A waypoint whose generation equals it already has a cost from this
// search; any other value means its cost is left over. 0 is kept for "never searched", which is
// what addwaypoint gives new points.
uint16_t routegeneration = 1;

// Index 0 is a filler, because a link value of 0 means no link. The check also rejects -1 and the
// 0x3fffffff that the trees store for an empty side.
static bool validwaypoint(int i)
{
    return i >= 1 && i < waypoints.count;
}

static float distsquared(const float *a, const float *b)
{
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

// Has to run before walkwaypoints: the nodes hold indices and extents that go stale when points
// are renumbered or moved.
static void ensureindex()
{
    if(waypointtreesdirty)
        buildwaypointindex();
}

// Walks both trees with the pruning radius r (which visit may shrink), then
// the points added since the trees were built.
template<class F>
static void walkwaypoints(const float *p, float &r, F visit)
{
    // The traversal stack is shared, so a visit function must not start another walk.
    for(const waypointtree &tree : waypointtrees)
    {
        if(tree.nodes.empty())
            continue;
        traversalstack.count = 0;
        int cur = 0;
        for(;;)
        {
            const waypointnode &node = tree.nodes[cur];
            // The top two bits of leftchild hold the split axis. The low 30 bits of each child are
            // a waypoint index for a leaf, otherwise the distance from this node to the child
            // node. Both leaf flags sit in rightchild: bit 30 for the left side, bit 31 for the
            // right.
            const int axis = int(node.leftchild >> 30);
            const float c = p[axis];
            const bool leftleaf = (node.rightchild & 0x40000000u) != 0, rightleaf = (node.rightchild & 0x80000000u) != 0;
            // leftmax and rightmin already include WAYPOINTRADIUS, so a side is skipped only when
            // all of it is at least r away along the axis. With c = 100, leftmax = 80 and r = 16
            // the left side is 20 away and is skipped; with r = 24 it is walked.
            const bool leftwanted = c - node.leftmax < r, rightwanted = node.rightmin - c < r;
            if(leftwanted && leftleaf)
                visit(int(node.leftchild & 0x3fffffff));
            if(rightwanted && rightleaf)
                visit(int(node.rightchild & 0x3fffffff));
            const int leftnode = leftwanted && !leftleaf ? cur + int(node.leftchild & 0x3fffffff) : -1;
            const int rightnode = rightwanted && !rightleaf ? cur + int(node.rightchild & 0x3fffffff) : -1;
            if(leftnode >= 0 && rightnode >= 0)
            {
                // The left child is walked first and the right one waits. It is not tested again
                // when popped, but its own children are tested against the r of that moment.
                dynarrayadd(traversalstack, int32_t(rightnode));
                cur = leftnode;
            }
            else if(leftnode >= 0)
                cur = leftnode;
            else if(rightnode >= 0)
                cur = rightnode;
            else if(traversalstack.empty())
                break;
            else
                cur = dynarraypop(traversalstack);
            if(cur >= tree.nodes.count)
                break;
        }
    }
    // indexedwaypoints is the list's length at the last build, so later points are in neither
    // tree. Starting at 1 or above leaves out the filler.
    for(int i = indexedwaypoints > 1 ? indexedwaypoints : 1; i < waypoints.count; i++)
        visit(i);
}

// ---- nearest points ---------------------------------------------------------------------------

int nearestwaypoint(const float *p, float maxdist, bool linksonly)
{
    if(waypoints.empty())
        return -1;
    ensureindex();
    // Starts as the limit and shrinks to the best distance so far, which lets the walk skip more
    // of the tree. The test is strict: a point exactly maxdist away is not found, and of two
    // equally near points the first one visited stays.
    float r = maxdist;
    int best = -1;
    walkwaypoints(p, r, [&](int i) {
        if(!validwaypoint(i))
            return;
        const waypoint &w = waypoints[i];
        // A point without a first link has none at all, since links fill from the front.
        if(linksonly && !w.links[0])
            return;
        const float d2 = distsquared(w.position, p);
        if(d2 < r * r)
        {
            best = i;
            r = sqrtf(d2);
        }
    });
    return best;
}

int closestwaypoint(const float *p, float maxdist)
{
    return nearestwaypoint(p, maxdist, false);
}

// Appends to out without clearing it. Both ends of the band are open: with 32 and 64 the squares
// are 1024 and 4096, so a point exactly 64 away is left out, and with mindist 0 so is a point
// exactly at p. The radius does not shrink here, as every match is wanted.
void findwaypointswithin(const float *p, float mindist, float maxdist, dynarray<int32_t> &out)
{
    if(waypoints.empty())
        return;
    ensureindex();
    float r = maxdist;
    const float lo = mindist * mindist, hi = maxdist * maxdist;
    walkwaypoints(p, r, [&](int i) {
        if(!validwaypoint(i))
            return;
        const float d2 = distsquared(waypoints[i].position, p);
        if(d2 > lo && d2 < hi)
            dynarrayadd(out, int32_t(i));
    });
}

// ---- avoid sets --------------------------------------------------------------------------------

void clearavoidset(avoidset &set)
{
    // Only the counts are reset, so the buffers are reused; freeavoidset gives them back.
    set.entries.count = 0;
    set.indices.count = 0;
}

void freeavoidset(avoidset &set)
{
    dynarrayfree(set.entries);
    dynarrayfree(set.indices);
}

// Entries hold no indices themselves: each owns a run of indexcount values in set.indices, in
// entry order. Consecutive calls for the same owner extend the last entry, which keeps the height
// it was created with.
void addavoidradius(avoidset &set, const dynent *owner, float height, const float *p, float radius)
{
    if(waypoints.empty())
        return;
    ensureindex();
    float r = radius;
    const float r2 = radius * radius;
    walkwaypoints(p, r, [&](int i) {
        if(!validwaypoint(i) || !(distsquared(waypoints[i].position, p) < r2))
            return;
        if(set.entries.empty() || set.entries.last().blocker != owner)
            dynarrayadd(set.entries, avoidentry{owner, 0, height});
        set.entries.last().indexcount++;
        dynarrayadd(set.indices, int32_t(i));
    });
}

// The height of the first entry of another body that holds node; false when none does.
static bool avoidedby(const avoidset &set, const dynent *owner, int node, float &height)
{
    // Start of the current entry's run. It advances past the owner's own entries too, or later
    // runs would be read from the wrong place: with counts 2 and 3 the second run is indices 2 to
    // 4.
    int at = 0;
    for(const avoidentry &e : set.entries)
    {
        if(e.blocker != owner)
            for(int k = 0; k < e.indexcount && at + k < set.indices.count; k++)
                if(set.indices[at + k] == node)
                {
                    height = e.height;
                    return true;
                }
        at += e.indexcount;
    }
    return false;
}

// Returns node when no other body holds it. Otherwise it looks for a way over the obstacle: a
// linked waypoint near its top, or room to stand on it, and changes target to match. When neither
// works the result is -1, or node itself on a retry. Entries with a null blocker count as another
// body for every owner.
int checkavoidedwaypoint(const avoidset &set, dynent *owner, int node, float *target, bool retry)
{
    float h = 0;
    if(!avoidedby(set, owner, node, h))
        return node;
    const int blocked = retry ? node : -1;
    // The obstacle's top must be less than 32 above the owner's origin: at origin height 100 a top
    // of 131 is considered and one of 132 is blocked.
    if(h < 0 || h - owner->origin[2] >= 32)
        return blocked;
    const float top[3] = {target[0], target[1], h};
    const int n = nearestwaypoint(top, 64, true);
    if(!validwaypoint(n) || n == node)
    {
        // does the body fit standing on the obstacle?
        float saved[3] = {owner->origin[0], owner->origin[1], owner->origin[2]};
        // The body is moved for the test because collidebody works on its own position. The origin
        // has to be put back before either return below.
        owner->origin[0] = target[0];
        owner->origin[1] = target[1];
        owner->origin[2] = h + owner->eyelevel;
        const bool fits = collidebody(owner, makevec3(0, 0, 1), 0, true);
        for(int k = 0; k < 3; k++)
            owner->origin[k] = saved[k];
        if(!fits)
            return blocked;
        target[2] = h;
        return node;
    }
    float ignored = 0;
    if(avoidedby(set, owner, n, ignored))
        return blocked;
    for(int k = 0; k < 3; k++)
        target[k] = waypoints[n].position[k];
    return n;
}

// ---- the route search ---------------------------------------------------------------------------

// A cost's whole part; the costs of points far outside the world run past
// any int (or to infinity) and stay at its ends.
static int64_t wholepart(float v)
{
    // The negated tests also catch a NaN, which fails the first comparison and comes out as
    // INT_MIN, so the cast below sees only values that fit.
    if(!(v > float(INT_MIN)))
        return INT_MIN;
    if(!(v < float(INT_MAX)))
        return INT_MAX;
    return int64_t(v);
}

// Each part is cut to a whole number before adding: 10.9 and 5.9 give 15, not 16. The sum is 64
// bits wide because two parts at INT_MAX would overflow an int.
static int64_t heapkey(int i)
{
    const waypoint &w = waypoints[i];
    return wholepart(w.cost) + wholepart(w.estimate);
}

// Moves an item towards the root by shifting larger parents down and writing the item once at the
// end. The key is read at the start, so the waypoint's cost must be final before the call.
static void heapup(int pos)
{
    const uint16_t item = routeheap[pos];
    const int64_t key = heapkey(item);
    while(pos > 0)
    {
        const int parent = (pos - 1) / 2;
        if(heapkey(routeheap[parent]) <= key)
            break;
        routeheap[pos] = routeheap[parent];
        pos = parent;
    }
    routeheap[pos] = item;
}

static void heappush(int i)
{
    if(routeheap.capacity == 0)
        dynarraygrow(routeheap, 8);
    dynarrayadd(routeheap, uint16_t(i));
    heapup(routeheap.count - 1);
}

// Takes the smallest key; the heap must not be empty. The last item fills the gap at the root and
// sinks below smaller children. If it was the only one, it is the result itself.
static int heappop()
{
    const int top = routeheap[0];
    const uint16_t item = dynarraypop(routeheap);
    const int n = routeheap.count;
    if(n > 0)
    {
        const int64_t key = heapkey(item);
        int pos = 0;
        for(;;)
        {
            int child = 2 * pos + 1;
            if(child >= n)
                break;
            if(child + 1 < n && heapkey(routeheap[child + 1]) < heapkey(routeheap[child]))
                child++;
            if(heapkey(routeheap[child]) >= key)
                break;
            routeheap[pos] = routeheap[child];
            pos = child;
        }
        routeheap[pos] = item;
    }
    return top;
}

// One direction only: whether the point `of` links to node.
static bool islinkof(int node, int of)
{
    for(uint16_t l : waypoints[of].links)
        if(l == node)
            return true;
    return false;
}

// A cost of -1 under the current stamp makes the search treat the point as finished: path costs
// are never negative, so none is below -1.
static void closeinadvance(int i, uint16_t g)
{
    waypoint &w = waypoints[i];
    w.cost = -1;
    w.estimate = 0;
    w.generation = g;
}

// A* search from one waypoint to another. On success route runs backwards, from the end reached to
// from. That end may be a point near the goal instead of the goal itself. A call refused by the
// first check leaves route untouched; a failed search leaves it empty. With a body, mode 1 or
// lower closes its recent nodes, and any such mode but 1 also closes the avoid set's points;
// higher modes, or no body, close nothing.
bool findroute(const gameplayer *body, int from, int to, dynarray<int32_t> &route, const avoidset &set, int mode)
{
    if(waypoints.empty() || !validwaypoint(from) || !validwaypoint(to) || from == to || !waypoints[from].links[0])
        return false;
    // The 16-bit stamp goes from 65535 back to 0. Old stamps are then wiped, or points from
    // long-past searches would look visited in this one.
    if(!routegeneration)
    {
        for(waypoint &w : waypoints)
            w.generation = 0;
        routegeneration = 1;
    }
    const uint16_t g = routegeneration;
    if(body && mode <= 1)
    {
        if(const botinfo *b = body->botrecord)
            for(int n : b->recentnodes)
                if(n != from && validwaypoint(n))
                    closeinadvance(n, g);
        if(mode != 1)
        {
            int at = 0;
            for(const avoidentry &e : set.entries)
            {
                for(int k = 0; k < e.indexcount && at + k < set.indices.count; k++)
                {
                    const int n = set.indices[at + k];
                    // the ends and their neighbours stay open, so a body next to one is not trapped
                    if(e.blocker == body || !validwaypoint(n) || n == from || n == to || islinkof(n, from) || islinkof(n, to))
                        continue;
                    closeinadvance(n, g);
                }
                at += e.indexcount;
            }
        }
    }
    // previous = 0 ends the chain that is followed back at the end.
    waypoint &start = waypoints[from];
    start.cost = 0;
    start.estimate = 0;
    start.generation = g;
    start.previous = 0;
    routeheap.count = 0;
    heappush(from);
    route.count = 0;
    int best = -1;
    const float *goal = waypoints[to].position;
    while(!routeheap.empty())
    {
        const int m = heappop();
        const float c = waypoints[m].cost;
        // Marks the point finished, so no later path can reopen it; its cost has to be read first.
        waypoints[m].cost = -1;
        bool reached = false;
        for(int k = 0; k < MAXWAYPOINTLINKS; k++)
        {
            const int n = waypoints[m].links[k];
            if(!n)
                break;
            if(n >= waypoints.count)
                continue;
            waypoint &w = waypoints[n];
            // A point with no way on is useful only as an end of the route.
            if(n != to && n != from && !w.links[0])
                continue;
            // The weight of the point being entered scales the step: 20 units into a point of
            // weight 5 cost 100. Negative weights, given to points outside the map, count as 1.
            const float weight = w.weight < 1 ? 1.0f : float(w.weight);
            const float newcost = c + sqrtf(distsquared(w.position, waypoints[m].position)) * weight;
            if(w.generation == g)
            {
                // False for every finished or closed point, whose cost is -1.
                if(newcost < w.cost)
                {
                    w.cost = newcost;
                    w.previous = uint16_t(m);
                    // Position 0 has no parent to pass, so the scan can start at 1.
                    for(int h = 1; h < routeheap.count; h++)
                        if(routeheap[h] == n)
                        {
                            heapup(h);
                            break;
                        }
                }
                continue;
            }
            w.cost = newcost;
            w.previous = uint16_t(m);
            w.estimate = sqrtf(distsquared(w.position, goal)) * weight;
            // Remembers the closest end so far, in case the goal cannot be reached. The estimate
            // includes the weight, so 64 means 64 units at weight 1 but only 16 at weight 4. The
            // goal has estimate 0 and replaces any other candidate.
            if(w.estimate <= 64 && (best < 0 || w.estimate <= waypoints[best].estimate))
                best = n;
            w.generation = g;
            // Stops when the goal is first touched, not when it leaves the heap, so the route is
            // not necessarily the cheapest.
            if(n == to)
            {
                reached = true;
                break;
            }
            heappush(n);
        }
        if(reached)
            break;
    }
    // One increment makes every stamp of this search stale without visiting the points.
    routegeneration = uint16_t(g + 1);
    if(best < 0)
        return false;
    // a chain back to the start; bounded by the count against a broken chain
    for(int i = best, steps = 0; i && steps < waypoints.count; i = waypoints[i].previous, steps++)
        dynarrayadd(route, int32_t(i));
    return true;
}
