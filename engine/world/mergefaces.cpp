// Merged faces: coplanar faces of neighbouring leaves joined into larger convex polygons, trimming to the uncovered part, and throwing merges away.
//
// Sections: plane groups, polygons of one face, trimming, joining one plane
// group, storing, the walk, clearing, rectangles and grid levels.
#include <algorithm>
#include <cstring>

#include "base/chainedtable.h"
#include "engine/core/clock.h"
#include "engine/core/loading.h"
#include "engine/core/worktasks.h"
#include "engine/world/world_local.h"

// ---- plane groups ---------------------------------------------------------------

// Faces merge only within one group: same orientation, alpha bit, texture,
// canonical normal and plane offset.
struct planegroup
{
    uint8_t orient = 0;
    uint16_t alpha = 0;
    uint16_t texture = 0;
    int32_t normal[3] = {0, 0, 0};
    int32_t offset = 0;
    dynarray<mergepoly> polys;
};

enum
{
    PLANEGROUPBUCKETS = 1024
};

// Holds the faces of one merge cell at a time; emptied after each.
struct planegrouptable
{
    chainedtable<planegroup> table;

    planegrouptable() { chainedtableinit(table, PLANEGROUPBUCKETS); }
    ~planegrouptable()
    {
        empty();
        chainedtabledestroy(table);
    }

    void empty()
    {
        if(!table.count)
            return;
        for(int b = 0; b < table.size; b++)
        {
            for(chainedtable<planegroup>::node *n = table.buckets[b]; n; n = n->next)
                dynarrayfree(n->element.polys);
            table.buckets[b] = nullptr;
        }
        // the next merge cell starts with fresh chunks and elements
        while(table.chunks)
        {
            chainedtable<planegroup>::chunk *next = table.chunks->next;
            memfree(table.chunks);
            table.chunks = next;
        }
        table.count = 0;
        table.freelist = nullptr;
    }

    planegroup &access(int orient, uint16_t alpha, uint16_t texture, const int32_t *normal, int32_t offset)
    {
        uint32_t key = uint32_t(normal[0] ^ normal[1] ^ normal[2] ^ offset) ^ alpha ^ uint32_t(orient) ^ texture;
        int bucket = int(key & (PLANEGROUPBUCKETS - 1));
        for(chainedtable<planegroup>::node *n = table.buckets[bucket]; n; n = n->next)
        {
            planegroup &g = n->element;
            if(g.orient == orient && g.alpha == alpha && g.texture == texture && g.offset == offset &&
               g.normal[0] == normal[0] && g.normal[1] == normal[1] && g.normal[2] == normal[2])
                return g;
        }
        planegroup &g = chainedtablelink(table, bucket)->element;
        g.orient = uint8_t(orient);
        g.alpha = alpha;
        g.texture = texture;
        memcpy(g.normal, normal, sizeof(g.normal));
        g.offset = offset;
        return g;
    }
};

static planegrouptable planegroups;

// ---- polygons of one face -----------------------------------------------------------

static const facesurface ABSORBEDSURFACE = {{0, 0}, 0, 0x20};

static int64_t turnvalue(int64_t eu, int64_t ev, int64_t nu, int64_t nv)
{
    return eu * nv - ev * nu;
}

static bool samepoint(mergepoint a, mergepoint b)
{
    return a.u == b.u && a.v == b.v;
}

// The face stops being merged: its bit goes and it gets the default surface.
static void unmergeface(cube *cell, int orient)
{
    if(!(cell->merged & (1 << orient)))
        return;
    cell->merged &= ~(1 << orient);
    if(cell->ext)
        cell->ext->surfaces[orient] = DEFAULTSURFACE;
}

// Turn tests at the corners around the polygon's start, where the points
// left out of a partly visible face meet: straight corners go, a corner
// turning the other way makes the polygon unusable. Vectors are kept from
// test to test, not recomputed after a removal.
static bool makeconvex(mergepoly &poly)
{
    mergepoint *p = poly.points;
    int n = poly.count;
    auto du = [&](int from, int to) { return int64_t(p[to].u) - int64_t(p[from].u); };
    auto dv = [&](int from, int to) { return int64_t(p[to].v) - int64_t(p[from].v); };
    int64_t eu = du(n - 3, n - 2), ev = dv(n - 3, n - 2);
    for(int test = 0; test < 4; test++)
    {
        int at = test == 0 ? n - 2 : (test == 1 ? n - 1 : test - 2);
        int next = at + 1 < n ? at + 1 : 0;
        int64_t nu = du(at, next), nv = dv(at, next);
        int64_t turn = turnvalue(eu, ev, nu, nv);
        if(turn > 0)
            return false;
        if(!turn)
        {
            if(n < 4)
                return false;
            if(test == 0)
                p[n - 2] = p[n - 1];
            else if(test == 2)
                p[0] = p[n - 1];
            else if(test == 3)
            {
                p[1] = p[2];
                p[2] = p[3];
            }
            n--;
        }
        eu = nu;
        ev = nv;
    }
    poly.count = n;
    return true;
}

bool buildmergepoly(cube *cell, int orient, const int *origin, int size, int mask, int32_t *normal, int32_t &offset, mergepoly &poly)
{
    int d = orient >> 1, side = orient & 1, r = crossr(d), c = crossc(d);
    int k[4][3];
    facecorners(cell, orient, k);
    if(faceisflat(cell, orient))
    {
        normal[0] = normal[1] = normal[2] = 0;
        normal[d] = side ? 1 : -1;
    }
    else
    {
        int a[3], b[3], e[3];
        for(int i = 0; i < 3; i++)
        {
            a[i] = k[1][i] - k[0][i];
            b[i] = k[2][i] - k[0][i];
            e[i] = k[0][i] - k[3][i];
        }
        int32_t n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        if(n[0] * e[0] + n[1] * e[1] + n[2] * e[2])
            return false;
        if(!n[0] && !n[1] && !n[2])
        {
            int f[3];
            for(int i = 0; i < 3; i++)
                f[i] = k[3][i] - k[0][i];
            n[0] = b[1] * f[2] - b[2] * f[1];
            n[1] = b[2] * f[0] - b[0] * f[2];
            n[2] = b[0] * f[1] - b[1] * f[0];
        }
        canonicalintnormal(n);
        memcpy(normal, n, sizeof(n));
    }
    // a plane containing the face's own axis has no area on it, and its
    // vertices could not be placed on the plane
    if(!normal[d])
        return false;
    for(int i = 0; i < 4; i++)
        for(int a = 0; a < 3; a++)
            k[i][a] = size * k[i][a] + (origin[a] & 0xFFF) * 8;
    offset = -(normal[0] * k[3][0] + normal[1] * k[3][1] + normal[2] * k[3][2]);

    int first = (mask >> 2) & 1;
    int order[4], n = 0;
    order[n++] = first;
    if(mask & 1)
        order[n++] = first + 1;
    order[n++] = first + 2;
    if(mask & 2)
        order[n++] = (first + 3) & 3;
    poly.cell = cell;
    poly.changed = 0;
    poly.count = n;
    for(int i = 0; i < n; i++)
    {
        const int *q = k[order[side ? i : n - 1 - i]];
        poly.points[i] = {uint16_t(q[c]), uint16_t(q[r])};
    }
    if(packfaceedges(cell, orient) != FACE_SOLID && !makeconvex(poly))
        return false;

    if(minface && size >= (1 << minface) && faceonboundary(cell, orient))
    {
        mergebounds rect = {0xFFFF, 0, 0xFFFF, 0};
        for(int i = 0; i < poly.count; i++)
        {
            rect.ulo = std::min<int32_t>(rect.ulo, poly.points[i].u);
            rect.uhi = std::max<int32_t>(rect.uhi, poly.points[i].u);
            rect.vlo = std::min<int32_t>(rect.vlo, poly.points[i].v);
            rect.vhi = std::max<int32_t>(rect.vhi, poly.points[i].v);
        }
        if(trimtouncovered(cell, orient, origin, size, rect) && clippolytorect(poly, rect))
            poly.changed = 1;
    }
    return true;
}

// ---- trimming ---------------------------------------------------------------------------

bool trimtouncovered(const cube *cell, int orient, const int *origin, int size, mergebounds &rect)
{
    int32_t no[3], nsize = 0;
    const cube *across = adjacentcube(cell, orient, origin[0], origin[1], origin[2], size, no, &nsize);
    if(across == cell)
        return false;
    // starts inverted: nothing uncovered found yet
    mergebounds out = {rect.uhi, rect.ulo, rect.vhi, rect.vlo};
    // seen from a cell without the alpha bit, alpha cells cover nothing
    uint16_t value = (cell->material & MAT_ALPHA) ? 0 : MAT_ALPHA;
    uncoveredfacebounds(across, orient ^ 1, no, nsize, rect, out, value, MAT_ALPHA);
    // each side moves in to the bounds where they lie inside the rectangle
    bool moved = false;
    auto shrink = [&moved](int32_t &side, int32_t bound, bool inward) {
        if(inward)
        {
            side = bound;
            moved = true;
        }
    };
    shrink(rect.ulo, out.ulo, out.ulo > rect.ulo);
    shrink(rect.uhi, out.uhi, out.uhi < rect.uhi);
    shrink(rect.vlo, out.vlo, out.vlo > rect.vlo);
    shrink(rect.vhi, out.vhi, out.vhi < rect.vhi);
    return moved;
}

void uncoveredfacebounds(const cube *cell, int orient, const int *origin, int size, const mergebounds &rect, mergebounds &out, uint16_t value, uint16_t mask)
{
    int d = orient >> 1, r = crossr(d), c = crossc(d);
    if(cell->children)
    {
        eachfacechild(cell, orient, origin, size, [&](const cube *child, const int *co, int half) {
            uncoveredfacebounds(child, orient, co, half, rect, out, value, mask);
            return true;
        });
        return;
    }
    int u0 = (origin[c] & 0xFFF) * 8, v0 = (origin[r] & 0xFFF) * 8, len = 8 * size;
    int a1 = std::max(u0, rect.ulo), a2 = std::min(u0 + len, rect.uhi);
    int b1 = std::max(v0, rect.vlo), b2 = std::min(v0 + len, rect.vhi);
    if(!isemptycube(cell) && faceonboundary(cell, orient) && (!value || (cell->material & mask) != value))
    {
        const uint8_t *p = faceedgetable[orient];
        const uint8_t *e = cell->edges;
        int c1 = u0 + size * std::max(edgelow(e[p[2]]), edgelow(e[p[3]]));
        int c2 = u0 + size * std::min(edgehigh(e[p[2]]), edgehigh(e[p[3]]));
        int r1 = v0 + size * std::max(edgelow(e[p[0]]), edgelow(e[p[1]]));
        int r2 = v0 + size * std::min(edgehigh(e[p[0]]), edgehigh(e[p[1]]));
        c1 = std::max(c1, rect.ulo);
        r1 = std::max(r1, rect.vlo);
        c2 = std::min(c2, rect.uhi);
        r2 = std::min(r2, rect.vhi);
        bool spansu = c2 - c1 == a2 - a1, spansv = r2 - r1 == b2 - b1;
        if(spansu && spansv)
            return;
        if(spansv)
        {
            if(a1 == c1)
                a1 = c2;
            if(a2 == c2)
                a2 = c1;
        }
        else if(spansu)
        {
            if(b1 == r1)
                b1 = r2;
            if(b2 == r2)
                b2 = r1;
        }
    }
    // equality only: a square beyond the rectangle on an axis widens the
    // bounds too, which just trims less
    if(a1 != a2 && b1 != b2)
    {
        out.ulo = std::min(out.ulo, a1);
        out.uhi = std::max(out.uhi, a2);
        out.vlo = std::min(out.vlo, b1);
        out.vhi = std::max(out.vhi, b2);
    }
}

// One clipping pass against [lo, hi] on u (axis 0) or v (axis 1); returns
// the points written.
static int clippass(const mergepoint *in, int n, int axis, int32_t lo, int32_t hi, mergepoint *out)
{
    auto along = [axis](mergepoint p) { return int64_t(axis ? p.v : p.u); };
    auto other = [axis](mergepoint p) { return int64_t(axis ? p.u : p.v); };
    auto make = [axis](int64_t a, int64_t o) {
        return axis ? mergepoint{uint16_t(o), uint16_t(a)} : mergepoint{uint16_t(a), uint16_t(o)};
    };
    int count = 0;
    for(int i = 0, j = n - 1; i < n; j = i++)
    {
        mergepoint cur = in[i], prev = in[j];
        int64_t ca = along(cur), pa = along(prev), co = other(cur), po = other(prev);
        auto cross = [&](int64_t x) { return make(x, co + (co - po) * (x - ca) / (ca - pa)); };
        if(ca < lo)
        {
            if(pa > hi)
                out[count++] = cross(hi);
            if(pa > lo)
                out[count++] = cross(lo);
        }
        else if(ca > hi)
        {
            if(pa < lo)
                out[count++] = cross(lo);
            if(pa < hi)
                out[count++] = cross(hi);
        }
        else
        {
            if(pa < lo && ca > lo)
                out[count++] = cross(lo);
            else if(pa > hi && ca < hi)
                out[count++] = cross(hi);
            out[count++] = cur;
        }
    }
    return count;
}

bool clippolytorect(mergepoly &poly, const mergebounds &rect)
{
    // a trim that found nothing uncovered leaves an empty or inverted
    // rectangle, which would clip to a sliver
    if(rect.ulo >= rect.uhi || rect.vlo >= rect.vhi)
        return false;
    // each point adds at most itself and two crossings per pass
    mergepoint first[3 * MAXMERGEPOINTS], second[9 * MAXMERGEPOINTS];
    int n = clippass(poly.points, poly.count, 0, rect.ulo, rect.uhi, first);
    if(n < 3)
        return false;
    n = clippass(first, n, 1, rect.vlo, rect.vhi, second);
    if(n < 3 || n > MAXMERGEPOINTS)
        return false;
    memcpy(poly.points, second, size_t(n) * sizeof(mergepoint));
    poly.count = n;
    return true;
}

// ---- joining one plane group ------------------------------------------------------------

// An edge of the group's polygons, keyed by its endpoints, smaller first;
// owner[0] runs it from the smaller to the larger endpoint, owner[1] back.
struct mergeedge
{
    mergepoint from = {0, 0}, to = {0, 0};
    int32_t owner[2] = {-1, -1};
};

static bool pointbefore(mergepoint a, mergepoint b)
{
    return a.u < b.u || (a.u == b.u && a.v < b.v);
}

// Enters the edge from p to q as run by polygon index. joining: queue it
// when its slot in this direction was unset and the other is set; else
// queue it when both slots are set now.
static void enteredge(chainedtable<mergeedge> &edges, dynarray<mergeedge *> &queue, mergepoint p, mergepoint q, int index, bool joining)
{
    bool forward = pointbefore(p, q);
    mergepoint a = forward ? p : q, b = forward ? q : p;
    // the points are mostly multiples of the leaf size: their low bits, zero,
    // would leave most buckets empty, so the bucket comes from the product's
    // middle bits
    uint32_t key = (uint32_t(a.u) | uint32_t(a.v) << 16) * 0x9E3779B1u;
    int bucket = int((key >> 16) & uint32_t(edges.size - 1));
    mergeedge *e = nullptr;
    for(chainedtable<mergeedge>::node *n = edges.buckets[bucket]; n; n = n->next)
        if(samepoint(n->element.from, a) && samepoint(n->element.to, b))
        {
            e = &n->element;
            break;
        }
    if(!e)
    {
        e = &chainedtablelink(edges, bucket)->element;
        e->from = a;
        e->to = b;
    }
    int slot = forward ? 0 : 1;
    bool wasunset = e->owner[slot] < 0;
    e->owner[slot] = index;
    bool queue_it = joining ? wasunset && e->owner[slot ^ 1] >= 0 : e->owner[0] >= 0 && e->owner[1] >= 0;
    if(queue_it)
        dynarrayadd(queue, e);
}

static void enterpolyedges(chainedtable<mergeedge> &edges, dynarray<mergeedge *> &queue, const mergepoly &poly, int index, bool joining)
{
    for(int i = 0, j = poly.count - 1; i < poly.count; j = i++)
        enteredge(edges, queue, poly.points[j], poly.points[i], index, joining);
}

// Index of the point p in the polygon when the next point is q, else -1.
static int findpolyedge(const mergepoly &poly, mergepoint p, mergepoint q)
{
    for(int i = 0; i < poly.count; i++)
        if(samepoint(poly.points[i], p) && samepoint(poly.points[(i + 1) % poly.count], q))
            return i;
    return -1;
}

// Joins B into A across the edge (A runs it forward, B back) when the
// result stays convex and within 15 points.
static bool joinmergepolys(chainedtable<mergeedge> &edges, dynarray<mergeedge *> &queue, int aindex, mergepoly &a, mergepoly &b, const mergeedge &edge)
{
    if(&a == &b || !a.count || !b.count)
        return false;
    int ia = findpolyedge(a, edge.from, edge.to), ib = findpolyedge(b, edge.to, edge.from);
    if(ia < 0 || ib < 0)
        return false;
    mergepoint joined[2 * MAXMERGEPOINTS];
    int n = 0;
    // A from after E2 around to E1, which ends the list
    for(int k = 0; k < a.count - 1; k++)
        joined[n++] = a.points[(ia + 2 + k) % a.count];
    mergepoint before = a.points[(ia + a.count - 1) % a.count];
    int64_t eu = int64_t(edge.from.u) - before.u, ev = int64_t(edge.from.v) - before.v;
    // B from after E1 around to E2, each point tested at the corner it makes
    for(int k = 0; k < b.count - 1; k++)
    {
        mergepoint p = b.points[(ib + 2 + k) % b.count];
        mergepoint last = joined[n - 1];
        int64_t nu = int64_t(p.u) - last.u, nv = int64_t(p.v) - last.v;
        int64_t turn = turnvalue(eu, ev, nu, nv);
        if(turn > 0)
            return false;
        if(!turn)
            joined[n - 1] = p;
        else
            joined[n++] = p;
        eu = nu;
        ev = nv;
    }
    mergepoint last = joined[n - 1];
    int64_t turn = turnvalue(eu, ev, int64_t(joined[0].u) - last.u, int64_t(joined[0].v) - last.v);
    if(turn > 0)
        return false;
    if(!turn)
        n--;
    if(n > MAXMERGEPOINTS)
        return false;
    memcpy(a.points, joined, size_t(n) * sizeof(mergepoint));
    a.count = n;
    b.count = 0;
    a.changed = b.changed = 1;
    enterpolyedges(edges, queue, a, aindex, true);
    return true;
}

void mergeplanegroup(int orient, const int32_t *normal, int32_t offset, dynarray<mergepoly> &polys)
{
    if(polys.count == 1)
    {
        mergepoly &p = polys[0];
        if(p.changed)
            storemergepoly(p.cell, orient, normal, offset, p);
        else
            unmergeface(p.cell, orient);
        return;
    }
    chainedtable<mergeedge> edges;
    chainedtableinit(edges, polys.count <= 32 ? 128 : 1024);
    dynarray<mergeedge *> lists[2];
    for(int k = 0; k < polys.count; k++)
        enterpolyedges(edges, lists[0], polys[k], k, false);
    for(int cur = 0; lists[cur].count; cur ^= 1)
    {
        dynarray<mergeedge *> &work = lists[cur];
        for(int i = 0; i < work.count; i++)
        {
            const mergeedge &e = *work[i];
            if(e.owner[0] >= 0 && e.owner[1] >= 0)
                joinmergepolys(edges, lists[cur ^ 1], e.owner[0], polys[e.owner[0]], polys[e.owner[1]], e);
        }
        work.count = 0;
    }
    for(int k = 0; k < polys.count; k++)
    {
        mergepoly &p = polys[k];
        if(p.changed)
            storemergepoly(p.cell, orient, normal, offset, p);
        else
            unmergeface(p.cell, orient);
    }
    dynarrayfree(lists[0]);
    dynarrayfree(lists[1]);
    chainedtabledestroy(edges);
}

// ---- storing --------------------------------------------------------------------------------

// Whether the surface's vertex run holds the positions, starting anywhere
// in it and going on in order.
static bool samevertexrun(const cubeextra *ext, const facesurface &s, const facevertex *verts, int count)
{
    if((s.numverts & 0x0F) != count || s.verts + count > ext->vertexcapacity)
        return false;
    const facevertex *run = cubeextravertices(ext) + s.verts;
    for(int start = 0; start < count; start++)
    {
        int k = 0;
        for(; k < count; k++)
        {
            const facevertex &a = run[(start + k) % count], &b = verts[k];
            if(a.x != b.x || a.y != b.y || a.z != b.z)
                break;
        }
        if(k == count)
            return true;
    }
    return false;
}

void storemergepoly(cube *cell, int orient, const int32_t *normal, int32_t offset, const mergepoly &poly)
{
    cell->merged |= 1 << orient;
    if(!poly.count)
    {
        if(cell->ext)
            cell->ext->surfaces[orient] = ABSORBEDSURFACE;
        return;
    }
    int d = orient >> 1, r = crossr(d), c = crossc(d), side = orient & 1;
    facevertex verts[MAXMERGEPOINTS];
    for(int k = 0; k < poly.count; k++)
    {
        const mergepoint &p = poly.points[side ? k : poly.count - 1 - k];
        int64_t pos[3];
        pos[c] = p.u;
        pos[r] = p.v;
        pos[d] = (-int64_t(offset) - int64_t(normal[r]) * p.v - int64_t(normal[c]) * p.u) / normal[d];
        verts[k] = {uint16_t(pos[0]), uint16_t(pos[1]), uint16_t(pos[2]), 0, 0, 0};
    }
    // an unchanged polygon keeps its surface and so its lightmap
    if(cell->ext && samevertexrun(cell->ext, cell->ext->surfaces[orient], verts, poly.count))
        return;
    facesurface s = {{2, 0}, 0, uint8_t(poly.count | 0x20)};
    putsurface(cell, orient, s, verts, poly.count);
}

// ---- the walk ----------------------------------------------------------------------------------

// Blocks the walk has visited, for the progress bar.
static int32_t mergedblocks = 0;

int32_t mergethreads = 1;

static void mergeplanegroups(planegrouptable &groups)
{
    chainedtable<planegroup> &t = groups.table;
    for(int b = 0; b < t.size; b++)
        for(chainedtable<planegroup>::node *n = t.buckets[b]; n; n = n->next)
        {
            planegroup &g = n->element;
            mergeplanegroup(g.orient, g.normal, g.offset, g.polys);
        }
    groups.empty();
}

static void mergeleafface(planegrouptable &groups, cube *cell, int orient, const int *origin, int size, bool trimonly)
{
    int mask = exposedtris(cell, orient, origin[0], origin[1], origin[2], size, MAT_ALPHA, MAT_ALPHA);
    if(!mask)
        return;
    // local positions are 16 bits: leaves above 4096 units (split away on
    // load and by remip) cannot be placed in them
    if(size > MAXLEAFSIZE)
    {
        unmergeface(cell, orient);
        return;
    }
    int32_t normal[3], offset = 0;
    mergepoly poly;
    if(trimonly)
    {
        if(minface && size >= (1 << minface) && faceonboundary(cell, orient) &&
           buildmergepoly(cell, orient, origin, size, mask, normal, offset, poly) && poly.changed)
            storemergepoly(cell, orient, normal, offset, poly);
        else
            unmergeface(cell, orient);
        return;
    }
    if(buildmergepoly(cell, orient, origin, size, mask, normal, offset, poly))
        dynarrayadd(groups.access(orient, cell->material & MAT_ALPHA, cell->texture[orient], normal, offset).polys, poly);
    else
        unmergeface(cell, orient);
}

// A cell whose subtree merges as one: its faces are gathered into plane
// groups and joined once the subtree is walked. Such subtrees write only
// their own cells and read only the shapes, materials and textures of their
// neighbours, which no merge changes, so any thread may merge each of them
// in any order and get what the walk in order gets.
struct mergeunit
{
    cube *cell;
    int origin[3];
    int size;
    // the walk's blocks down to the one holding the cell
    int depth;
    cube *blocks[32];
};

// One walk: the groups it gathers into, whether it shows the progress (the
// main thread's walk), and, when set, where the top walk leaves the merge
// cells for the workers instead of entering them.
struct mergewalk
{
    planegrouptable &groups;
    bool progress;
    dynarray<mergeunit> *units;
};

static void mergeblock(cube *block, const int *origin, int size, mergewalk &walk)
{
    if(walk.progress)
    {
        if(mergedblocks % 4096 == 0)
            drawprogress(float(mergedblocks + 1) / float(allocatedblocks), "merging faces...", 0, false);
        mergedblocks++;
    }
    walkstack[++walkdepth] = block;
    bool atroot = block == octreeroot;
    bool mergecell = atroot || size == (1 << maxmerge);
    bool trimonly = atroot || size >= (1 << maxmerge);
    for(int i = 0; i < 8; i++)
    {
        cube *c = &block[i];
        int co[3];
        childorigin(i, origin[0], origin[1], origin[2], size, co);
        if(c->children)
        {
            // below this cell every face goes into the groups, joined after it
            if(walk.units && mergecell && size / 2 < (1 << maxmerge))
            {
                mergeunit &u = *dynarrayaddzero(*walk.units);
                u.cell = c;
                memcpy(u.origin, co, sizeof(co));
                u.size = size;
                u.depth = walkdepth;
                memcpy(u.blocks, walkstack, size_t(walkdepth + 1) * sizeof(cube *));
                continue;
            }
            mergeblock(c->children, co, size / 2, walk);
        }
        else if(!isemptycube(c))
            for(int o = 0; o < 6; o++)
                mergeleafface(walk.groups, c, o, co, size, trimonly);
        if(mergecell && walk.groups.table.count)
            mergeplanegroups(walk.groups);
    }
    walkdepth--;
}

void mergefaces(cube *block, const int *origin, int size)
{
    mergewalk walk = {planegroups, true, nullptr};
    mergeblock(block, origin, size, walk);
}

struct mergerun
{
    dynarray<mergeunit> units;
    planegrouptable *groups = nullptr; // one table per worker
    int done = 0;                      // atomic access only
};

static void mergeunittask(int index, int worker, void *data)
{
    mergerun &run = *(mergerun *)data;
    const mergeunit &u = run.units[index];
    // the main thread runs the tasks itself with one thread: its walk
    // stack comes back as it was
    cube *saved[32];
    const int saveddepth = walkdepth;
    memcpy(saved, walkstack, sizeof(saved));
    memcpy(walkstack, u.blocks, size_t(u.depth + 1) * sizeof(cube *));
    walkdepth = u.depth;
    mergewalk walk = {run.groups[worker], false, nullptr};
    mergeblock(u.cell->children, u.origin, u.size / 2, walk);
    if(walk.groups.table.count)
        mergeplanegroups(walk.groups);
    memcpy(walkstack, saved, sizeof(saved));
    walkdepth = saveddepth;
    __atomic_add_fetch(&run.done, 1, __ATOMIC_RELAXED);
}

static bool mergeprogress(void *data)
{
    const mergerun &run = *(const mergerun *)data;
    const int done = __atomic_load_n(&run.done, __ATOMIC_RELAXED);
    drawprogress(run.units.count ? float(done) / float(run.units.count) : 1.0f, "merging faces...", 0, false);
    return true;
}

void mergeworldfaces()
{
    mergedblocks = 0;
    const int origin[3] = {0, 0, 0};
    if(mergethreads < 2)
    {
        mergefaces(octreeroot, origin, mapsize / 2);
        return;
    }
    // the levels above the merge cells in order, then the cells on the workers
    mergerun run;
    mergewalk top = {planegroups, true, &run.units};
    mergeblock(octreeroot, origin, mapsize / 2, top);
    run.groups = new planegrouptable[mergethreads];
    runworktasks(mergethreads, run.units.count, mergeunittask, mergeprogress, &run, 100);
    delete[] run.groups;
    dynarrayfree(run.units);
}

// ---- clearing ---------------------------------------------------------------------------------

void clearmerges(cube *cell)
{
    if(cell->merged)
    {
        defaultsurfaces(cell);
        cell->merged = 0;
    }
    if(cell->ext)
    {
        vertexarray *va = cell->ext->vertexarray;
        if(va)
        {
            // a region without merged faces has none below it either
            if(!vertexarrayhasmerges || !vertexarrayhasmerges(va))
                return;
            if(vertexarraydropped)
                vertexarraydropped(va);
            cell->ext->vertexarray = nullptr;
        }
        cell->ext->tjointindex = -1;
    }
    if(cell->children)
        for(int i = 0; i < 8; i++)
            clearmerges(&cell->children[i]);
}

// The frame of the last announcement, so a burst of edits shows it once.
static int32_t announcedframe = -1;

void dropmerges(cube *cell, const int *origin, int size, bool announce)
{
    (void)origin;
    (void)size;
    if(announce && announcedframe != framecount)
    {
        drawprogress(0, "invalidating merged surfaces...", 0, false);
        announcedframe = framecount;
    }
    clearmerges(cell);
}

// ---- rectangles and grid levels ---------------------------------------------------------------

int vertsgridlevel(const int *origin, int size, const facevertex *verts, int count)
{
    int lo[3] = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}, hi[3] = {-1, -1, -1};
    for(int k = 0; k < count; k++)
    {
        const int p[3] = {verts[k].x, verts[k].y, verts[k].z};
        for(int a = 0; a < 3; a++)
        {
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
    }
    int i = 3;
    if(size > 1)
    {
        int n = 1;
        while(n < 31 && (1 << n) < size)
            n++;
        i = n + 3;
    }
    if(i > 14)
        return i - 3;
    for(; i <= 14; i++)
    {
        bool holds = true;
        for(int a = 0; a < 3 && holds; a++)
        {
            int base = ((origin[a] & 0xFFF) * 8) & ~((1 << i) - 1);
            // no vertices: any cell holds them
            if(count > 0 && (lo[a] < base || hi[a] > base + (1 << i)))
                holds = false;
        }
        if(holds)
            break;
    }
    return i - 3;
}

int mergefacerects(mergerect *rects, int count)
{
    if(count <= 1)
        return count < 0 ? 0 : count;
    std::sort(rects, rects + count, [](const mergerect &a, const mergerect &b) {
        return a.w2 < b.w2 || (a.w2 == b.w2 && a.u1 < b.u1);
    });
    // the output grows over the front of the input, never past the rectangle
    // being taken
    int out = 0;
    for(int i = 0; i < count; i++)
    {
        mergerect n = rects[i];
        bool alongw = true, firststep = true;
        while(out > 0)
        {
            bool joined = false;
            if(alongw)
            {
                for(int k = out - 1; k >= 0 && rects[k].w2 >= n.w1; k--)
                    if(rects[k].w2 == n.w1 && rects[k].u1 == n.u1 && rects[k].u2 == n.u2)
                    {
                        n.w1 = rects[k].w1;
                        memmove(&rects[k], &rects[k + 1], size_t(out - k - 1) * sizeof(mergerect));
                        out--;
                        joined = true;
                        break;
                    }
            }
            else
            {
                const mergerect &last = rects[out - 1];
                if(last.w1 == n.w1 && last.w2 == n.w2 && last.u2 == n.u1)
                {
                    n.u1 = last.u1;
                    out--;
                    joined = true;
                }
            }
            if(!joined && !(alongw && firststep))
                break;
            firststep = false;
            alongw = !alongw;
        }
        rects[out++] = n;
    }
    return out;
}
