// T-joint detection: edges on shared lines, duplicates, touching ends, reversed edges, the whole-world walk, and calclight's rebuild taking the records again.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/paths.h"
#include "engine/edit/edit.h"
#include "engine/lighting/lighting.h"
#include "engine/render/geometrycollection.h"
#include "engine/core/glcaps.h"
#include "engine/render/render.h"
#include "engine/render/tjoints.h"
#include "engine/render/vertexbuffer.h"
#include "engine/render/vertexarray.h"
#include "engine/render/worldvertex.h"
#include "engine/shader/shader.h"
#include "engine/texture/slots.h"
#include "engine/world/blendmap.h"
#include "engine/world/world.h"
#include "tests/support/consolecapture.h"
#include "tests/support/glwindow.h"
#include "tests/support/lightscene.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"
#include "tests/support/vertexarrays.h"
#include "tests/support/worldgen.h"

namespace
{

// All edges lie on one line and differ only in their span, and a from greater than to makes a
// reversed edge. {1, 0, 64} gives cell 1 an edge over the first 8 units.
struct edgecase
{
    int cell; // 0..3, cells of the root block
    int from, to; // along x at y = z = 0, eighths
};

// Feeds hand-placed edges to the detection and reads the result back from the cells. Records live
// in the global tjoints; a cell's ext holds the index of its first record, each record that of the
// next, and a negative index ends the run.
class TJoints : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetworld(6);
        tjoints.count = 0;
    }
    void TearDown() override
    {
        discardedgelines();
        dynarrayfree(tjoints);
    }
    cube *cell(int i) { return &octreeroot[i]; }
    void run(const std::vector<edgecase> &edges)
    {
        // Emptying the array leaves the old indices in the cells, where they would point at
        // records of the previous run, so both are reset together.
        tjoints.count = 0;
        for(int i = 0; i < 4; i++)
            if(cell(i)->ext)
                cell(i)->ext->tjointindex = -1;
        for(const edgecase &e : edges)
        {
            const int32_t a[3] = {e.from, 0, 0}, b[3] = {e.to, 0, 0};
            // The id is face * 16 + edge. All edges here share one id, so each cell may be given
            // only one edge per run, or their joints would mix.
            addfaceedge(cell(e.cell), 5 * 16 + 1, a, b);
        }
        // Joints are made by the sweep, once all edges are on their lines. Discarding the lines
        // afterwards keeps these edges from meeting those of the next run.
        sweepedgelines();
        discardedgelines();
    }
    // The offsets of a cell's t-joints in its run order.
    std::vector<int> offsets(int i)
    {
        std::vector<int> out;
        if(!cell(i)->ext)
            return out;
        for(int t = cell(i)->ext->tjointindex; t >= 0; t = tjoints[t].next)
        {
            EXPECT_EQ(tjoints[t].edge, 5 * 16 + 1);
            out.push_back(tjoints[t].offset);
        }
        return out;
    }
};

} // namespace

// Cell 0's edge runs from 0 to 128 and the halves meet at 64, strictly inside it, so it gets one
// record. For the halves 64 is an end, so they get none.
TEST_F(TJoints, TwoHalfEdgesMakeOneMidpointJointInAnyOrder)
{
    std::vector<edgecase> edges = {{0, 0, 128}, {1, 0, 64}, {2, 64, 128}};
    // next_permutation stops once it wraps round to the sorted order, so only a sorted start
    // visits all 3! = 6 orders.
    std::sort(edges.begin(), edges.end(), [](const edgecase &a, const edgecase &b) { return a.cell < b.cell; });
    int orders = 0;
    do
    {
        run(edges);
        EXPECT_EQ(tjoints.count, 1);
        EXPECT_EQ(offsets(0), std::vector<int>{64});
        EXPECT_TRUE(offsets(1).empty());
        EXPECT_TRUE(offsets(2).empty());
        orders++;
    } while(std::next_permutation(edges.begin(), edges.end(), [](const edgecase &a, const edgecase &b) { return a.cell < b.cell; }));
    EXPECT_EQ(orders, 6);
}

TEST_F(TJoints, SharedTouchingAndReversedEdges)
{
    // an exactly shared edge is a duplicate: no joint, and an edge inside it is dropped
    run({{0, 0, 128}, {1, 0, 128}, {2, 32, 96}});
    EXPECT_EQ(tjoints.count, 0);

    // ends that only touch
    run({{0, 0, 64}, {1, 64, 128}});
    EXPECT_EQ(tjoints.count, 0);

    // two edges ending at one point inside a third split it there once
    run({{0, 0, 128}, {1, 0, 64}, {2, 32, 64}});
    // Both shorter edges end at 64, yet cell 0 records it once. Cell 1 ends at 64 itself, so only
    // 32 lies inside its edge.
    EXPECT_EQ(offsets(0), (std::vector<int>{32, 64}));
    EXPECT_EQ(offsets(1), std::vector<int>{32});

    // a reversed edge keeps its joints from its first corner on: descending
    run({{0, 128, 0}, {1, 0, 32}, {2, 32, 64}, {3, 64, 128}});
    // Offsets are positions on the line, not distances from the first corner, which would give 64
    // and 96 here. Only their order follows the edge's direction.
    EXPECT_EQ(offsets(0), (std::vector<int>{64, 32}));
    run({{0, 0, 128}, {1, 0, 32}, {2, 32, 64}, {3, 64, 128}});
    EXPECT_EQ(offsets(0), (std::vector<int>{32, 64}));
}

TEST_F(TJoints, TheWorldWalkFindsSmallFacesOnLargeEdges)
{
    // lower half solid 32-unit cells; the one beside cell 0 split into
    // solid 16-unit cells, whose top corners halve cell 0's top edge
    octreeroot[1].children = alloccubes(FACE_SOLID, MAT_AIR);
    // Cell 0's edge is 256 eighths long, so the corner between two 16-unit cells beside it sits at
    // 128.
    collecttjoints();
    ASSERT_TRUE(octreeroot[0].ext);
    std::vector<int> found;
    for(int t = octreeroot[0].ext->tjointindex; t >= 0; t = tjoints[t].next)
        if(tjoints[t].edge >> 4 == 5)
            found.push_back(tjoints[t].offset);
    EXPECT_EQ(found, std::vector<int>{128});
    // Kept to show that the zero further down comes from the merged bits and not from a world
    // without joints.
    int records = tjoints.count;

    // the same faces merged without runs of their own contribute nothing
    for(int i = 0; i < 4; i++)
        octreeroot[i].merged = 0x3F;
    // 0x3F sets one bit for each of the six faces. The children need it too, as they are the
    // leaves that carry the split cell's faces.
    for(int i = 0; i < 8; i++)
        octreeroot[1].children[i].merged = 0x3F;
    // tjoints is not emptied before this call, so a count of 0 also shows that the pass drops the
    // records of the one before.
    collecttjoints();
    EXPECT_EQ(tjoints.count, 0);
    EXPECT_GT(records, 0);

    // an empty world has no edges at all
    resetworld(6, false);
    for(int i = 0; i < 8; i++)
        emptycube(&octreeroot[i]);
    collecttjoints();
    EXPECT_EQ(tjoints.count, 0);
}

namespace
{

// Every cell's t-joints, as (edge, offset) in run order, cells in walk order.
void gathertjoints(cube *block, std::vector<std::vector<std::pair<int, int>>> &out)
{
    for(int i = 0; i < 8; i++)
    {
        cube *c = &block[i];
        std::vector<std::pair<int, int>> run;
        if(c->ext)
            for(int t = c->ext->tjointindex; t >= 0; t = tjoints[t].next)
                run.push_back({tjoints[t].edge, tjoints[t].offset});
        // A cell without joints still adds an empty run, so entry n stands for the same cell in
        // any two lists made from one tree.
        out.push_back(run);
        if(c->children)
            gathertjoints(c->children, out);
    }
}

// The plain walk: every leaf's edges put on their lines one after another.
void plainwalk(cube *block, int x, int y, int z, int size)
{
    for(int i = 0; i < 8; i++)
    {
        cube *c = &block[i];
        int co[3];
        childorigin(i, x, y, z, size, co);
        if(c->ext)
            c->ext->tjointindex = -1;
        if(c->children)
            plainwalk(c->children, co[0], co[1], co[2], size / 2);
        else if(!isemptycube(c))
            collectfaceedges(c, co[0], co[1], co[2], size);
    }
}

} // namespace

// The plain walk gives the reference runs. collecttjoints then works on the same tree with each
// thread count and must give those runs again, and the same record bytes every time.
TEST_F(TJoints, TheWorldPassFindsTheSameOnEveryThreadCount)
{
    for(uint32_t seed : {3u, 47u})
    {
        SCOPED_TRACE(seed);
        generateterrain(8, 4, seed);
        tjoints.count = 0;
        // octreeroot holds the eight top cells, so the walk starts with half the map's size as
        // theirs.
        plainwalk(octreeroot, 0, 0, 0, mapsize / 2);
        sweepedgelines();
        discardedgelines();
        std::vector<std::vector<std::pair<int, int>>> plain;
        gathertjoints(octreeroot, plain);
        const int records = tjoints.count;
        // Beyond making the comparison worthwhile, this keeps the byte string below from being
        // empty, which first.empty() relies on to take the one-thread result as the reference.
        ASSERT_GT(records, 100);
        // the records' order in tjoints, which the runs' links and the
        // vertex arrays built from them depend on, is the same too
        std::string first;
        for(int threads : {1, 2, 5, 16})
        {
            tjointthreads = threads;
            collecttjoints();
            std::vector<std::vector<std::pair<int, int>>> got;
            gathertjoints(octreeroot, got);
            EXPECT_EQ(tjoints.count, records) << threads << " threads";
            EXPECT_TRUE(got == plain) << threads << " threads";
            const std::string bytes((const char *)tjoints.buf, size_t(tjoints.count) * sizeof(tjointrecord));
            if(first.empty())
                first = bytes;
            EXPECT_TRUE(bytes == first) << threads << " threads";
        }
        tjointthreads = 1;
    }
}

// ---- against inserting edge by edge --------------------------------------------------------

namespace
{

// The plain form of the detection: every edge inserted into its line's
// list by walking the list from its start, as the walk meets them; then
// each line swept and each t-joint stored in order on its cell and edge.
struct plainedge
{
    int cell, edge;
    // Counted in steps of the line's reduced direction from its origin, as is the length.
    int32_t start;
    uint16_t length;
    // An open end is one that offers its point as a split to other edges. Edges begin with both
    // ends open (3) and lose a bit where a neighbour already offers the point.
    int flags; // 1 open start, 2 open end, 4 reversed, 8 duplicate
    int next;
};

// Two edges share a line exactly when d and origin are equal, so both must come out the same from
// any edge on it. axis is where d is largest, and first heads a list sorted by start.
struct plainline
{
    int32_t d[3], origin[3];
    int axis, first;
};

// Call add for each edge and then sweep once, after which joints holds the result. The lists link
// by index because edges may move its elements as it grows.
struct plaindetection
{
    std::vector<plainline> lines;
    std::vector<plainedge> edges;
    // offsets by (cell, edge id), in run order
    std::map<std::pair<int, int>, std::vector<int>> joints;

    // Turns an edge into a line and a span on it. From (32, 8, 0) to (96, 8, 0) the reduced
    // direction is (1, 0, 0), so t0 is 32, the length 64 and the origin (0, 8, 0). Given from its
    // other corner, the edge yields the same values with flag 4 set.
    void add(int cell, int edge, const int32_t *from, const int32_t *to)
    {
        int32_t d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
        // Equal components must give the same axis for every edge of a line: a tie of x and y goes
        // to y, and a tie with z for the largest goes to z.
        int a = 2;
        if(abs(d[0]) > abs(d[1]) && abs(d[0]) > abs(d[2]))
            a = 0;
        else if(abs(d[1]) >= abs(d[0]) && abs(d[1]) > abs(d[2]))
            a = 1;
        bool reversed = d[a] < 0;
        // The corner with the smaller coordinate on the axis becomes the start, so that d[a] is
        // positive and the length is too.
        const int32_t *start = reversed ? to : from, *end = reversed ? from : to;
        for(int k = 0; k < 3; k++)
            d[k] = reversed ? -d[k] : d[k];
        // Without the reduction, edges of different lengths would have different directions and
        // not find their common line.
        canonicalintnormal(d);
        int32_t t0 = start[a] / d[a];
        // Going back t0 whole steps leads every edge of the line to one point. With d = (2, 1, 0)
        // a start at x = 405 has t0 = 202 and one at 409 has t0 = 204, and both give x = 1.
        int32_t origin[3] = {start[0] - t0 * d[0], start[1] - t0 * d[1], start[2] - t0 * d[2]};
        plainedge e = {cell, edge, t0, uint16_t(end[a] / d[a] - t0), 3 | (reversed ? 4 : 0), -1};
        for(plainline &line : lines)
            if(std::equal(d, d + 3, line.d) && std::equal(origin, origin + 3, line.origin))
            {
                insert(line, e);
                return;
            }
        // The line's first index is the place the edge gets from the push_back that follows, so
        // these two statements must stay in this order.
        lines.push_back({{d[0], d[1], d[2]}, {origin[0], origin[1], origin[2]}, a, int(edges.size())});
        edges.push_back(e);
    }

    // Keeps the list sorted by start, with later arrivals behind equal starts. An edge equal to a
    // stored one only marks that one as a duplicate, and an edge within a duplicate is dropped:
    // with 0 to 128 stored twice, 32 to 96 adds nothing. One that came before the duplicate was
    // marked stays in the list.
    void insert(plainline &line, plainedge e)
    {
        int prev = -1, cur = line.first;
        for(; cur >= 0; prev = cur, cur = edges[size_t(cur)].next)
        {
            plainedge &s = edges[size_t(cur)];
            if(s.flags & 8)
            {
                if(e.start < s.start)
                    break;
                // e does not start before s at this point, so comparing the ends alone decides
                // whether it lies within s.
                if(e.start + e.length <= s.start + s.length)
                    return;
            }
            else
            {
                if(e.start == s.start && e.length == s.length)
                {
                    s.flags |= 8;
                    return;
                }
                if(e.start < s.start)
                    break;
            }
            // A stored edge already offers the point where s ends, so e need not offer it again as
            // its start.
            if(s.start + s.length == e.start)
                e.flags &= ~1;
        }
        // Edges from cur on all start after e does, so any edge that begins where e ends is among
        // them.
        for(int j = cur; j >= 0; j = edges[size_t(j)].next)
            if(edges[size_t(j)].start == e.start + e.length)
                e.flags &= ~2;
        e.next = cur;
        // This may move every stored edge, so they are reached by index and not by a kept
        // reference.
        edges.push_back(e);
        if(prev < 0)
            line.first = int(edges.size()) - 1;
        else
            edges[size_t(prev)].next = int(edges.size()) - 1;
    }

    void joint(const plainline &line, const plainedge &e, int32_t parameter)
    {
        // The parameter becomes a coordinate on the axis, is wrapped to 15 bits and is divided
        // into steps again. With d = 2, origin 1 and parameter 202 that is 405, and 405 / 2 = 202.
        // A coordinate of 32768 wraps to 0.
        int offset = ((line.origin[line.axis] + line.d[line.axis] * parameter) & 0x7FFF) / line.d[line.axis];
        std::vector<int> &run = joints[{e.cell, e.edge}];
        // Several edges may end at one inner point, which must split this edge only once.
        if(std::find(run.begin(), run.end(), offset) != run.end())
            return;
        auto at = run.begin();
        // Ascending for a forward edge and descending for a reversed one, so the run leads from
        // the edge's own first corner to its second.
        while(at != run.end() && ((e.flags & 4) ? *at > offset : *at < offset))
            ++at;
        run.insert(at, offset);
    }

    // Takes each line's edges in order of start and keeps in active those that reach past the
    // current start. A new edge is compared with these alone, which is enough because edges that
    // do not overlap cannot split each other.
    void sweep()
    {
        // Strict on both sides, so a shared or touching end never counts as a split.
        auto inside = [](const plainedge &e, int32_t p) { return p > e.start && p < e.start + e.length; };
        for(const plainline &line : lines)
        {
            std::vector<int> active;
            for(int pi = line.first; pi >= 0; pi = edges[size_t(pi)].next)
            {
                const plainedge &p = edges[size_t(pi)];
                for(size_t j = 0; j < active.size();)
                {
                    const plainedge &s = edges[size_t(active[j])];
                    if(s.start + s.length <= p.start)
                    {
                        // j stays where it is, since the next active edge has moved into this
                        // place.
                        active.erase(active.begin() + long(j));
                        continue;
                    }
                    // A duplicate takes no joints but still offers its ends to others, so the flag
                    // is checked on the receiving edge only.
                    if(!(s.flags & 8))
                    {
                        if((p.flags & 1) && inside(s, p.start))
                            joint(line, s, p.start);
                        if((p.flags & 2) && inside(s, p.start + p.length))
                            joint(line, s, p.start + p.length);
                    }
                    if(!(p.flags & 8))
                    {
                        if((s.flags & 1) && inside(p, s.start))
                            joint(line, p, s.start);
                        if((s.flags & 2) && inside(p, s.start + s.length))
                            joint(line, p, s.start + s.length);
                    }
                    j++;
                }
                active.push_back(pi);
            }
        }
    }
};

} // namespace

// The same random edges go in the same order to the detection and to the plain form, and the
// joints of both are then compared by cell and edge.
TEST_F(TJoints, SweepAgreesWithInsertingEdgeByEdge)
{
    // few lines, short spans and many repeats: duplicates, edges within
    // duplicates, touching and overlapping ends in every order
    const int32_t directions[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {2, 1, 0}, {1, -2, 3}};
    for(uint32_t seed = 1; seed <= 200; seed++)
    {
        SCOPED_TRACE(seed);
        uint32_t rnd = seed;
        auto below = [&rnd](int n) {
            // The sequence depends on the seed alone, so the traced seed is enough to repeat a
            // failing case. The low bits of such a generator repeat after a few steps, which is
            // why the upper half is used.
            rnd = rnd * 1103515245u + 12345u;
            return int((rnd >> 16) % uint32_t(n));
        };
        struct line
        {
            int32_t base[3], d[3];
        };
        std::vector<line> lines;
        for(int n = 1 + below(3); n > 0; n--)
        {
            line l = {};
            const int32_t *dir = directions[below(6)];
            // steps of one or four times the reduced direction: the same line
            for(int k = 0; k < 3; k++)
            {
                l.d[k] = dir[k] * (1 + below(2) * 3);
                l.base[k] = below(40);
            }
            lines.push_back(l);
        }
        tjoints.count = 0;
        for(int i = 0; i < 8; i++)
            if(cell(i)->ext)
                cell(i)->ext->tjointindex = -1;
        plaindetection plain;
        std::vector<std::pair<int, int>> ids;
        for(int c = 0; c < 8; c++)
            for(int id = 0; id < 6 * 16; id++)
                ids.push_back({c, id});
        // Shuffles the 8 * 96 = 768 pairs of cell and id. At most 4 + 59 = 63 of them are used,
        // each once; two edges with the same pair would have their joints mixed in the maps.
        for(size_t i = ids.size() - 1; i > 0; i--)
            std::swap(ids[i], ids[size_t(below(int(i) + 1))]);
        const int count = 4 + below(60);
        std::vector<std::array<int32_t, 3>> made; // line, from and to steps, for repeats
        for(int n = 0; n < count; n++)
        {
            int which = below(int(lines.size()));
            int from = below(12), to = from + 1 + below(6);
            if(!made.empty() && below(3) == 0)
            {
                const std::array<int32_t, 3> &again = made[size_t(below(int(made.size())))];
                which = again[0];
                from = again[1];
                to = again[2];
            }
            // Stored before the swap below, so a repeat covers the same span but may run the other
            // way round.
            made.push_back({which, from, to});
            if(below(3) == 0)
                std::swap(from, to);
            const line &l = lines[size_t(which)];
            int32_t a[3], b[3];
            for(int k = 0; k < 3; k++)
            {
                // The 400 keeps every coordinate positive: along (1, -2, 3) with fourfold steps, y
                // falls by up to 8 * 17 = 136.
                a[k] = l.base[k] + from * l.d[k] + 400;
                b[k] = l.base[k] + to * l.d[k] + 400;
            }
            const std::pair<int, int> id = ids[size_t(n)];
            addfaceedge(cell(id.first), id.second, a, b);
            plain.add(id.first, id.second, a, b);
        }
        sweepedgelines();
        discardedgelines();
        plain.sweep();

        std::map<std::pair<int, int>, std::vector<int>> got;
        int records = 0;
        for(int i = 0; i < 8; i++)
            if(cell(i)->ext)
                for(int t = cell(i)->ext->tjointindex; t >= 0; t = tjoints[t].next, records++)
                    got[{i, tjoints[t].edge}].push_back(tjoints[t].offset);
        // Equality of the maps covers their keys as well, so a joint on an edge that should have
        // none also fails.
        EXPECT_EQ(got, plain.joints);
        // A record that no cell's run reaches would leave the counted number short.
        EXPECT_EQ(records, tjoints.count);
    }
}

// Each loop value codes two end points in base 5: 13 is the edge from point 2 to point 3. Without
// the edges of no length, 20 * 20 = 400 pairs remain.
TEST_F(TJoints, EveryPairOfEdgesOnALineAgreesWithInsertingEdgeByEdge)
{
    // most lines of a world hold two edges: every placement of two on a
    // grid of five points, either way round, and in either walk order
    int joined = 0;
    for(int a = 0; a < 25; a++)
        for(int b = 0; b < 25; b++)
        {
            const int a0 = a / 5, a1 = a % 5, b0 = b / 5, b1 = b % 5;
            // An edge of no length has no direction, so it belongs to no line and would leave
            // plaindetection::add a zero to divide by.
            if(a0 == a1 || b0 == b1)
                continue;
            SCOPED_TRACE(testing::Message() << a0 << "-" << a1 << " then " << b0 << "-" << b1);
            tjoints.count = 0;
            for(int i = 0; i < 2; i++)
                if(cell(i)->ext)
                    cell(i)->ext->tjointindex = -1;
            plaindetection plain;
            const int32_t from[2][3] = {{32 * a0, 8, 0}, {32 * b0, 8, 0}}, to[2][3] = {{32 * a1, 8, 0}, {32 * b1, 8, 0}};
            for(int i = 0; i < 2; i++)
            {
                addfaceedge(cell(i), 5 * 16 + i, from[i], to[i]);
                plain.add(i, 5 * 16 + i, from[i], to[i]);
            }
            sweepedgelines();
            discardedgelines();
            plain.sweep();
            std::map<std::pair<int, int>, std::vector<int>> got;
            for(int i = 0; i < 2; i++)
                if(cell(i)->ext)
                    for(int t = cell(i)->ext->tjointindex; t >= 0; t = tjoints[t].next)
                        got[{i, tjoints[t].edge}].push_back(tjoints[t].offset);
            EXPECT_EQ(got, plain.joints);
            joined += !got.empty();
        }
    // Guards against the two sides agreeing merely because neither finds anything.
    EXPECT_GT(joined, 100);
}

// ---- the drawn world --------------------------------------------------------------------------

namespace
{

// Builds the world's vertex arrays and checks them through their export, which is written to a
// scratch home directory.
class TJointWorld : public ::testing::Test
{
protected:
    scratchdir home;

    void SetUp() override
    {
        ASSERT_FALSE(home.path.empty());
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        glcaps.hasvbo = false;
        renderpath = 2;
        resetworld(10);
        freeallvertexarrays(octreeroot);
        resetgeometrycollection();
    }
    void TearDown() override
    {
        filltjoints = 1;
        freeallvertexarrays(octreeroot);
        // Takes the arrays that the tree no longer reaches. The loop ends only because each call
        // shortens the list.
        while(worldvertexarrays.count)
            freevertexarray(worldvertexarrays.last(), false);
        freegeometrycollection();
        dynarrayfree(tjoints);
        // The scratch directory belongs to the fixture, so the global path must not go on naming
        // it.
        homedirectory[0] = 0;
    }
    // Edges of the export found in an odd number of triangles, and triangles
    // with a repeated position ("edges odd degenerate").
    std::string exportededges(const std::string &name)
    {
        runscripttext(("writeobj " + name).c_str());
        // In a closed surface two triangles share each edge, so its count is even. A corner M on
        // edge AB that the larger triangle ignores leaves AB, AM and MB with one triangle each,
        // all odd. Sorting the index pair makes both directions count as one edge.
        const std::string script = "import sys, collections\n"
                                   "edges = collections.Counter()\n"
                                   "degenerate = 0\n"
                                   "for line in open(sys.argv[1]):\n"
                                   "    if line.startswith('f '):\n"
                                   "        c = [int(p.split('/')[0]) for p in line.split()[1:]]\n"
                                   "        degenerate += len(set(c)) < 3\n"
                                   "        for i in range(3):\n"
                                   "            edges[tuple(sorted((c[i], c[(i + 1) % 3])))] += 1\n"
                                   "odd = [e for e, n in edges.items() if n % 2]\n"
                                   "print(len(edges), len(odd), degenerate)\n";
        const std::string py = home.write("edges.py", script);
        std::string out;
        EXPECT_TRUE(runcommand("/usr/bin/python3 " + shellquote(py) + " " + shellquote(home.file(name + ".obj")), out)) << out;
        return out;
    }
};

} // namespace

// Exports one world twice, with t-joints filled and then without. The second export must show
// cracks, which proves that the first had something to close.
TEST_F(TJointWorld, MixedCellSizesExportClosed)
{
    if(!havecommand("/usr/bin/python3"))
        GTEST_SKIP() << "python3 is not installed";
    for(int i = 0; i < 8; i++)
        solidcube(&octreeroot[i]);
    // a hollow of 64 units whose walls are solid cells of 32, 16 and 8
    uint32_t rnd = 5;
    int32_t o[3], size;
    for(int x = 224; x < 352; x += 32)
        for(int y = 224; y < 352; y += 32)
            for(int z = 224; z < 352; z += 32)
            {
                bool inside = x >= 256 && x < 320 && y >= 256 && y < 320 && z >= 256 && z < 320;
                rnd = rnd * 1103515245u + 12345u;
                // The shift by 0, 1 or 2 gives wall cells of 8, 16 or 32 units, while the hollow's
                // cells stay at 32.
                int split = inside ? 32 : (8 << ((rnd >> 16) % 3));
                for(int sx = x; sx < x + 32; sx += split)
                    for(int sy = y; sy < y + 32; sy += split)
                        for(int sz = z; sz < z + 32; sz += split)
                        {
                            cube *c = findcube(sx, sy, sz, split, o, &size);
                            if(inside)
                                emptycube(c);
                            else
                                solidcube(c);
                        }
            }
    rebuildgeometry(false);
    ASSERT_GT(tjoints.count, 0);
    std::string filled = exportededges("filled");
    // Matches only if the last two numbers are both exactly 0: in an output ending in "10 0" no
    // space stands before the first 0.
    EXPECT_NE(filled.find(" 0 0\n"), std::string::npos) << filled;

    // Setting the variable takes effect by itself: the records are gone without a rebuild being
    // asked for here.
    runscripttext("filltjoints 0");
    EXPECT_EQ(tjoints.count, 0);
    std::string cracked = exportededges("cracked");
    EXPECT_EQ(cracked.find(" 0 0\n"), std::string::npos) << cracked;
}

// ---- calclight's geometry rebuild ------------------------------------------------------------

namespace
{

// Adds each cell's first index in walk order. The -2 for a cell without an ext differs from the -1
// of an ext without joints, so a cell that merely gained an ext shows up too.
void gatherruns(const cube *block, std::string &out)
{
    for(int i = 0; i < 8; i++)
    {
        const cube *c = &block[i];
        const int32_t first = c->ext ? c->ext->tjointindex : -2;
        out.append((const char *)&first, sizeof(first));
        if(c->children)
            gatherruns(c->children, out);
    }
}

// The records and every cell's run, byte for byte.
std::string tjointstate()
{
    // The links between records are part of these bytes, so together with the first indices they
    // fix every run.
    std::string out((const char *)tjoints.buf, size_t(tjoints.count) * sizeof(tjointrecord));
    gatherruns(octreeroot, out);
    return out;
}

// Whether the traced rebuild collected t-joints.
uint32_t collectionsbefore = 0;
bool rebuildcollected = false;

// Notes the collection counter at the rebuild's collecting step and compares it when the arrays
// are about to be built. What the normals collected before the rebuild lies outside this span and
// does not count.
void tracecollection(const char *step)
{
    if(!strcmp(step, "collecttjoints"))
        collectionsbefore = tjointcollections;
    else if(!strcmp(step, "buildvertexarrays"))
        rebuildcollected = tjointcollections != collectionsbefore;
}

class TJointRelight : public ::testing::Test
{
protected:
    // A slot points at this member during the test, so TearDown must clear that pointer before the
    // fixture goes away.
    shaderrecord bumpshader;

    void TearDown() override
    {
        // Cleared ahead of the rest, so that a rebuild set off by the lines below is not traced.
        rebuildsteptrace = nullptr;
        editmodeon = false;
        // A test that stopped early may not have made slot 3.
        if(slotlist.count > 3)
            slotlist[3]->shader = nullptr;
        runscripttext("lerptjoints 1; lerpangle 44; filltjoints 1; patchnormals 0; lightthreads 0");
        emptyblendmap();
        droplightmaps(true);
        emptyslots();
        droplightscene();
        clearentitylist();
        resetmap(10);
    }
};

} // namespace

// Runs calclight under several settings, checks whether its rebuild collected t-joints itself, and
// then rebuilds the unchanged world with a fresh collection. Records, runs and vertex arrays must
// come out the same both ways.
TEST_F(TJointRelight, TheRebuildTakesTheNormalsTjointsAndBuildsWhatAFreshCollectionBuilds)
{
    REQUIRE_GLWINDOW();
    ASSERT_TRUE(makelightscene());
    // plain, layered (partly painted away) and bump faces among the terrain's
    // water, glass and alpha: lit, dark, two-layer and bottom-only surfaces
    emptyslots();
    runscripttext("texture c s.png; texture c bottom.png; texture c top.png; texlayer 1 \"\" 0 0; texture c bump.png");
    bumpshader.type = SHADER_LMDIR;
    slotlist[3]->shader = &bumpshader;
    int n = 0;
    // Two faces in every five get another texture. n has already moved on when the slot is chosen,
    // so face 0 gets 2 + 1 % 2 = 3, the bump slot, and face 1 gets 2, the layered one.
    for(const leafref &l : worldleaves())
        for(int f = 0; f < 6; f++)
            if(n++ % 5 < 2)
                l.cell->texture[f] = uint16_t(2 + n % 2);
    fillblendregion(0, 0, 40, 90, 0);
    // the first run merges faces by their lightmaps, which the next lights
    // as merged polygons
    runscripttext("lightthreads 1; calclight 0");
    struct setting
    {
        const char *script;
        bool reused;
    };
    // reused is true where the rebuild takes over the normals' records. It is false in the last
    // row as well, although nothing is collected there, so the check below also asks for
    // filltjoints.
    const setting settings[] = {
        {"lightthreads 1; lerptjoints 1; lerpangle 44; filltjoints 1", true},
        {"lightthreads 3; lerptjoints 1; lerpangle 44; filltjoints 1", true},
        // the normals collect none: the rebuild does
        {"lightthreads 3; lerptjoints 0; lerpangle 44; filltjoints 1", false},
        {"lightthreads 3; lerptjoints 1; lerpangle 0; filltjoints 1", false},
        // the normals collect, and the rebuild keeps no t-joints
        {"lightthreads 3; lerptjoints 1; lerpangle 44; filltjoints 0", false},
    };
    for(const setting &s : settings)
    {
        SCOPED_TRACE(s.script);
        runscripttext(s.script);
        rebuildsteptrace = tracecollection;
        rebuildcollected = false;
        runscripttext("calclight 0");
        // rfind from position 0 tests for a prefix. Without this check, a calclight that stopped
        // early could leave an old world that still passes the comparisons.
        ASSERT_EQ(lastconsoleline().rfind("generated ", 0), 0u) << lastconsoleline();
        EXPECT_EQ(rebuildcollected, !s.reused && filltjoints);
        if(filltjoints)
            EXPECT_GT(tjoints.count, 100);
        else
            EXPECT_EQ(tjoints.count, 0);
        // Copies, because the rebuild below replaces both the records and the arrays.
        const std::string arrays = vertexarraystate(), joints = tjointstate();
        ASSERT_GT(worldvertexarrays.count, 8);
        // the same world rebuilt from a collection of its own
        rebuildgeometry(false);
        // The hook is still set, so the flag now tells of the second rebuild, which has no records
        // to take over and collects whenever filltjoints is on.
        EXPECT_EQ(rebuildcollected, filltjoints != 0);
        rebuildsteptrace = nullptr;
        EXPECT_TRUE(tjointstate() == joints);
        EXPECT_TRUE(vertexarraystate() == arrays);
    }
    // a patch collects for its rebuild whatever its normals collected
    runscripttext("lightthreads 3; lerptjoints 1; lerpangle 44; filltjoints 1; patchnormals 1");
    editmodeon = true;
    rebuildsteptrace = tracecollection;
    rebuildcollected = false;
    runscripttext("patchlight 0");
    editmodeon = false;
    rebuildsteptrace = nullptr;
    ASSERT_EQ(lastconsoleline().rfind("patched ", 0), 0u) << lastconsoleline();
    // Apart from patchnormals these are the settings of the second row, where calclight's rebuild
    // took the records over instead of collecting.
    EXPECT_TRUE(rebuildcollected);
}
