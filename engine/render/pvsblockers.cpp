// The occluder search of one view cell: the walk outward from the cell, solid-box queries, blocker growth and the shadows blockers cast.
#include <cstdlib>

#include "engine/render/pvs.h"
#include "engine/world/world.h"

// Sections: solid-box queries, shadows, blocker growth, the walk.

// ---- solid-box queries -----------------------------------------------------------------------

static void resetquerypath(pvsthreadstate &state)
{
    // The cached path starts again at the root. solidboxat reads path slots without checking them,
    // so this has to run before the first query on a state's nodes.
    state.pathlevel = mapscale;
    for(int k = 0; k < 3; k++)
        state.pathorigin[k] = 0;
    state.path[mapscale] = state.nodes.buf;
}

// Neighbouring queries share most of their way down the tree, so the descent starts at the
// smallest cached node that holds both the last cell and p. The box arguments may be partly
// written even when the result is false.
bool solidboxat(pvsthreadstate &state, const int32_t *p, int32_t *boxmin, int32_t *boxend)
{
    for(int k = 0; k < 3; k++)
        if(p[k] < 0 || p[k] >= mapsize)
            return false;
    // The highest bit in which p differs from the last origin gives the size of a common ancestor.
    // With a last origin x of 64, p x of 70 and the other axes equal, diff is 6 and bits is 3: the
    // node of size 8 holds both, and a larger last node is kept as the start.
    uint32_t diff = uint32_t((p[0] ^ state.pathorigin[0]) | (p[1] ^ state.pathorigin[1]) | (p[2] ^ state.pathorigin[2]));
    int level = state.pathlevel, bits = 0;
    while(diff >> bits)
        bits++;
    if(bits > level)
        level = bits;
    pvsworknode *node = state.path[level];
    while(node->children && !(node->flags & PVSNODE_HIDDEN))
    {
        level--;
        int i = ((p[0] >> level) & 1) | (((p[1] >> level) & 1) << 1) | (((p[2] >> level) & 1) << 2);
        node = state.nodes.buf + node->children + i;
        state.path[level] = node;
    }
    state.pathlevel = level;
    int size = 1 << level;
    for(int k = 0; k < 3; k++)
        state.pathorigin[k] = p[k] & ~(size - 1);
    // A hidden cell counts as solid throughout, whatever its extents say, so blockers can grow
    // through space that earlier shadows have hidden. This has to come before the test for empty
    // leaves, or hidden air would stop the growth.
    if((node->flags & PVSNODE_HIDDEN) || (node->extents[0] == 0x80 && node->extents[1] == 0x80 && node->extents[2] == 0x80))
    {
        for(int k = 0; k < 3; k++)
        {
            boxmin[k] = state.pathorigin[k];
            boxend[k] = state.pathorigin[k] + size;
        }
        return true;
    }
    if(node->extents[0] == 0xFF)
        return false;
    for(int k = 0; k < 3; k++)
    {
        // Extents are eighths of the cell: at size 64 the byte 0x62 gives a box from 16 up to, but
        // not including, 48 past the origin. The box may fill only part of the leaf, so p is still
        // tested against it.
        boxmin[k] = state.pathorigin[k] + size * (node->extents[k] & 0xF) / 8;
        boxend[k] = state.pathorigin[k] + size * (node->extents[k] >> 4) / 8;
        if(p[k] < boxmin[k] || p[k] >= boxend[k])
            return false;
    }
    return true;
}

// ---- shadows -----------------------------------------------------------------------------------

// The region no point of the view cell sees past the blocker [bmin, bend).
static void makeblockershadow(const pvsthreadstate &state, const int32_t *bmin, const int32_t *bend, blockershadow &shadow)
{
    // Indices 0 to 2 are the min faces and 3 to 5 the max faces, here and in both bit masks.
    // Products of two 16-bit coordinates can exceed 32 bits, hence the 64-bit values.
    int64_t b[6], v[6];
    int side = 0, coplanar = 0;
    for(int k = 0; k < 3; k++)
    {
        b[k] = bmin[k];
        b[k + 3] = bend[k];
        v[k] = state.cellmin[k];
        v[k + 3] = state.cellmax[k];
        // A side bit is set for a blocker face that reaches past the view cell's face of the same
        // direction.
        if(bmin[k] < state.cellmin[k])
            side |= 1 << k;
        if(bend[k] > state.cellmax[k])
            side |= 1 << (k + 3);
        if(bmin[k] == state.cellmin[k])
            coplanar |= 1 << k;
        if(bend[k] == state.cellmax[k])
            coplanar |= 1 << (k + 3);
        // Where the blocker reaches past the cell, this axis sets no bound and the slanted planes
        // limit the shadow. Where it falls short, the shadow starts one unit behind the face, so
        // the layer the cell looks at is not hidden by its own blocker.
        shadow.min[k] = uint16_t(bmin[k] < state.cellmin[k] ? 0 : (bmin[k] > state.cellmin[k] ? bmin[k] + 1 : bmin[k]));
        shadow.max[k] = uint16_t(bend[k] > state.cellmax[k] ? 0xFFFF : (bend[k] < state.cellmax[k] ? bend[k] - 1 : bend[k]));
    }
    shadow.planecount = 0;
    for(int i = 0; i < 5; i++)
        for(int j = i + 1; j < 6; j++)
        {
            // A plane belongs to an edge between two faces of which just one reaches past the
            // cell. Opposite faces share no edge, and a face level with the cell's is already
            // bounded by min or max.
            if((coplanar & (1 << i)) || (coplanar & (1 << j)) || j == i + 3 || ((side >> i) & 1) == ((side >> j) & 1))
                continue;
            // The plane runs through the blocker's edge and the matching edge of the view cell.
            // With cell min x 0 and y 32 and blocker min x 64 and y 16, a is 16 and bb 64, negated
            // below to -16 and -64, and c is 2048; the points (64, 16) and (0, 32) both give 0.
            int64_t a = v[j] - b[j], bb = b[i] - v[i];
            // The sign is chosen so that values rise towards the outside: below a min face, above
            // a max face.
            if((i < 3 && a >= 0) || (i >= 3 && a < 0))
            {
                a = -a;
                bb = -bb;
            }
            int64_t c = -(a * v[i] + bb * v[j]);
            // The pairs let through number at most eight, reached for example when the blocker
            // passes the cell on both sides in x and y but lies within it in z.
            if(shadow.planecount >= 8)
                continue;
            blockerplane &p = shadow.planes[shadow.planecount++];
            p.a = double(a);
            p.b = double(bb);
            p.c = double(c);
            // A negative factor has its least value at the box's greatest coordinate, so the low
            // corner then takes the max index.
            p.low1 = uint8_t(a < 0 ? i % 3 + 3 : i % 3);
            p.low2 = uint8_t(bb < 0 ? j % 3 + 3 : j % 3);
            p.high1 = uint8_t(a < 0 ? i % 3 : i % 3 + 3);
            p.high2 = uint8_t(bb < 0 ? j % 3 : j % 3 + 3);
        }
}

// Casts the blocker unless one of the recent ones already holds it.
static void castblocker(pvsthreadstate &state, const int32_t *bmin, const int32_t *bend)
{
    for(int j = 0; j < state.recentcount; j++)
    {
        // The newest entry is compared first. Adding the ring size keeps the index from going
        // negative: with recentnext 0 and j 0 it is 31.
        const blockerbox &r = state.recentblockers[(state.recentnext - 1 - j + PVSRECENTBLOCKERS) % PVSRECENTBLOCKERS];
        bool holds = true;
        for(int k = 0; k < 3 && holds; k++)
            holds = r.min[k] <= bmin[k] && r.end[k] >= bend[k];
        if(holds)
            return;
    }
    blockershadow shadow;
    makeblockershadow(state, bmin, bend, shadow);
    const int32_t zero[3] = {0, 0, 0};
    cullnodebyshadow(state, shadow, state.nodes.buf, zero, mapsize);
    blockerbox &slot = state.recentblockers[state.recentnext];
    for(int k = 0; k < 3; k++)
    {
        slot.min[k] = uint16_t(bmin[k]);
        slot.end[k] = uint16_t(bend[k]);
    }
    state.recentnext = (state.recentnext + 1) % PVSRECENTBLOCKERS;
    if(state.recentcount < PVSRECENTBLOCKERS)
        state.recentcount++;
}

// ---- blocker growth ------------------------------------------------------------------------------

// The frame of one pass: the layer axis n and the two axes c and r.
struct blockerframe
{
    pvsthreadstate &state;
    int n, c, r;
};

static bool solidframeat(blockerframe &f, int at, int vn, int va, int vw, int32_t *bmin, int32_t *bend)
{
    // at names the axis of va; the remaining one gets vw
    int32_t p[3];
    p[f.n] = vn;
    p[at] = va;
    // The axis numbers add up to 3, so this is the axis that is neither n nor at.
    p[3 - f.n - at] = vw;
    return solidboxat(f.state, p, bmin, bend);
}

// Scans the run [from, to] along axis w at coordinate va along axis a in
// layer vn, by whole boxes; false at the first point that is not solid.
// extreme collects the largest box min (lower) or smallest box end along
// axis e over the scan.
static bool scanrun(blockerframe &f, int vn, int a, int va, int w, int from, int to, int e, bool lower, int &extreme)
{
    resetquerypath(f.state);
    extreme = lower ? -1 : 0x7FFFFFFF;
    for(int x = from; x <= to;)
    {
        int32_t bmin[3], bend[3];
        if(!solidframeat(f, a, vn, va, x, bmin, bend))
            return false;
        // The extreme bounds how far every box of the run reaches along e, so the caller can skip
        // lines already known to be solid. If row 47 is covered by boxes with mins 40 and 44, rows
        // 44 to 47 are solid over the whole run and row 43 is the next to scan.
        if(lower ? bmin[e] > extreme : bend[e] < extreme)
            extreme = lower ? bmin[e] : bend[e];
        x = bend[w];
    }
    return true;
}

// Grows one blocker in layer t from row m of the seed; bmin/bend receive it.
static void growblocker(blockerframe &f, const int32_t *slo, const int32_t *shi, int t, int m, int32_t *bmin, int32_t *bend)
{
    pvsthreadstate &state = f.state;
    const int n = f.n, c = f.c, r = f.r;
    int32_t qmin[3], qend[3];

    // stage 1: along c on row m
    resetquerypath(state);
    // lo and hi are the next points to probe, not the last solid ones. After a failed probe they
    // rest on the point that was not solid.
    int lo = slo[c], hi = shi[c] - 1;
    if(hi - lo < maxpvsblocker)
    {
        bool lower = true, upper = true;
        do
        {
            if(lower)
            {
                if(solidframeat(f, c, t, lo, m, qmin, qend))
                    lo = qmin[c] - 1;
                else
                    lower = false;
            }
            if(upper)
            {
                if(solidframeat(f, c, t, hi, m, qmin, qend))
                    hi = qend[c];
                else
                    upper = false;
            }
        } while((lower || upper) && hi - lo < maxpvsblocker);
    }

    // halving: keep the part on either side of the seed's middle that is known solid
    int mid = (slo[c] + shi[c] - 1) / 2;
    // Division truncates towards mid, so a half end does not land on a probe point that lies away
    // from mid. For a seed from 32 to 39, mid is 35; probes at -1 and 128 give 17 and 81.
    int halflo = mid + (lo - mid) / 2, halfhi = mid + (hi - mid) / 2;
    int clo, chi, rlo, rhi;
    // If a half reaches outside the seed, the blocker starts as that longer run on row m alone.
    // Otherwise it starts as the seed's full rectangle, which is known to be solid.
    if(halflo < slo[c] || halfhi >= shi[c])
    {
        clo = halflo;
        chi = halfhi;
        rlo = rhi = m;
    }
    else
    {
        clo = slo[c];
        chi = shi[c] - 1;
        rlo = slo[r];
        rhi = shi[r] - 1;
    }

    // stage 2: whole rows along r
    {
        int nextlo = rlo - 1, nexthi = rhi + 1;
        bool lower = true, upper = true;
        while((lower || upper) && rhi - rlo < maxpvsblocker)
        {
            int extreme = 0;
            if(lower)
            {
                bool solid = scanrun(f, t, r, nextlo, c, clo, chi, r, true, extreme);
                // The row is taken over even if its scan failed; the correction after the loop
                // steps back from it. A row that ended the loop by size alone was solid and stays.
                rlo = nextlo;
                if(solid)
                    nextlo = extreme - 1;
                else
                    lower = false;
            }
            if(upper)
            {
                bool solid = scanrun(f, t, r, nexthi, c, clo, chi, r, false, extreme);
                rhi = nexthi;
                // Box ends are exclusive, so the smallest end is itself the next row; the lower
                // side needs the minus 1.
                if(solid)
                    nexthi = extreme;
                else
                    upper = false;
            }
        }
        if(!lower)
            rlo++;
        if(!upper)
            rhi--;
    }
    // Rows that all lie within the seed are solid over the seed's whole width, so a halved run can
    // be widened to it without a scan.
    if(rlo >= slo[r] && rhi < shi[r])
    {
        clo = clo < slo[c] ? clo : slo[c];
        chi = chi > shi[c] - 1 ? chi : shi[c] - 1;
    }

    // stage 3: single columns along c
    {
        bool lower = true, upper = true;
        while((lower || upper) && chi - clo < maxpvsblocker)
        {
            int extreme = 0;
            if(lower)
            {
                // The extreme is not used here: each round moves one column, and a failed column
                // is given back after the loop.
                if(!scanrun(f, t, c, clo - 1, r, rlo, rhi, r, true, extreme))
                    lower = false;
                clo--;
            }
            if(upper)
            {
                if(!scanrun(f, t, c, chi + 1, r, rlo, rhi, r, true, extreme))
                    upper = false;
                chi++;
            }
        }
        if(!lower)
            clo++;
        if(!upper)
            chi--;
    }

    bmin[n] = t;
    bend[n] = t + 1;
    bmin[c] = clo;
    bend[c] = chi + 1;
    bmin[r] = rlo;
    bend[r] = rhi + 1;

    // stage 4: thickness away from the view cell, checked along the edges the cell can see
    int dir = 0, far = 0;
    // Thickness grows only when the layer lies wholly beyond the cell along n; otherwise the
    // blocker stays one unit thick. The start value 0xFFFE leaves room for the exclusive end in 16
    // bits.
    if(bmin[n] >= state.cellmax[n])
    {
        dir = 1;
        far = 0xFFFE;
    }
    else if(bend[n] <= state.cellmin[n])
    {
        dir = -1;
        far = 0;
    }
    if(!dir)
        return;
    // A line of sight from the cell can enter the thicker box only through layer t or through a
    // side the cell extends past. So just the edges of those sides are scanned, and the inside of
    // the box need not be solid.
    int budget = maxpvsblocker, edges = 0;
    for(int k = 0; k < 4; k++)
    {
        int a = k < 2 ? r : c, w = k < 2 ? c : r;
        int edge = 0;
        if(k & 1)
        {
            if(bend[a] >= state.cellmax[a])
                continue;
            edge = bend[a] - 1;
        }
        else
        {
            if(bmin[a] <= state.cellmin[a])
                continue;
            edge = bmin[a];
        }
        edges++;
        int l = t + dir, last = t;
        for(;;)
        {
            int extreme = 0;
            if(!scanrun(f, l, a, edge, w, bmin[w], bend[w] - 1, n, dir < 0, extreme))
            {
                last = l - dir;
                int reached = (l - t) * dir;
                // Later edges need not be followed further than this one got, since the thickness
                // is the least that the edges allow.
                budget = reached < budget ? reached : budget;
                break;
            }
            if((l - t) * dir >= budget)
            {
                last = l;
                break;
            }
            l = dir > 0 ? extreme : extreme - 1;
        }
        if(dir > 0)
            far = last < far ? last : far;
        else
            far = last > far ? last : far;
    }
    // With no edge to check, far still holds its start value and must not be used.
    if(edges)
    {
        if(dir > 0)
            bend[n] = far + 1;
        else
            bmin[n] = far;
    }
}

// The six passes of a seed; true when a blocker covered the whole seed.
static bool blockerpasses(pvsthreadstate &state, const int32_t *slo, const int32_t *shi)
{
    int order[3] = {0, 1, 2}, dist[3];
    // The axis with the largest distance becomes the first layer axis, so its blockers are cast
    // before the others.
    for(int k = 0; k < 3; k++)
        dist[k] = abs(shi[k] - state.cellmin[k]);
    // descending, ties keep x, y, z order
    for(int i = 1; i < 3; i++)
        for(int j = i; j > 0 && dist[order[j]] > dist[order[j - 1]]; j--)
        {
            int t = order[j];
            order[j] = order[j - 1];
            order[j - 1] = t;
        }
    for(int p = 0; p < 6; p++)
    {
        int n = order[p % 3], c = (n + 1) % 3, r = (n + 2) % 3;
        if(slo[c] == shi[c] || slo[r] >= shi[r])
            continue;
        // The first three passes use the seed's layer nearest the cell when the seed lies wholly
        // to one side of it; the last three use the opposite layer. For a seed below the cell,
        // pass 0 therefore takes shi - 1.
        bool side = (p >= 3) != (shi[n] <= state.cellmin[n]);
        int t = side ? shi[n] - 1 : slo[n];
        blockerframe f = {state, n, c, r};
        for(int m = slo[r];;)
        {
            int32_t bmin[3], bend[3];
            growblocker(f, slo, shi, t, m, bmin, bend);
            castblocker(state, bmin, bend);
            bool covers = true;
            for(int k = 0; k < 3 && covers; k++)
                covers = bmin[k] <= slo[k] && bend[k] >= shi[k];
            if(covers)
                return true;
            // The grown blocker contains row m, so its end is past m and the loop advances over
            // the rows already covered.
            m = bend[r];
            if(m >= shi[r])
                break;
        }
    }
    return false;
}

// ---- the walk ---------------------------------------------------------------------------------------

// The children of a node nearest the view cell's centre first.
static void visitingorder(const pvsthreadstate &state, const int32_t *o, int size, int *out)
{
    int64_t penalty[3];
    int flip = 0;
    for(int a = 0; a < 3; a++)
    {
        int64_t q = (int64_t(state.cellmin[a]) + state.cellmax[a]) / 2;
        int64_t d = o[a] + size / 4 - q, h = size / 2;
        // This is how much farther, in squared distance, the upper child's centre is than the
        // lower one's. With origin 0, size 64 and a cell centre at 100, d is -84 and h 32, so e is
        // 2704 - 7056 = -4352: the upper child is nearer and the axis is flipped.
        int64_t e = (d + h) * (d + h) - d * d;
        if(e < 0)
            flip |= 1 << a;
        penalty[a] = e < 0 ? -e : e;
    }
    int axes[3] = {0, 1, 2};
    for(int i = 1; i < 3; i++)
        for(int j = i; j > 0 && penalty[axes[j]] < penalty[axes[j - 1]]; j--)
        {
            int t = axes[j];
            axes[j] = axes[j - 1];
            axes[j - 1] = t;
        }
    const int f = 1 << axes[0], s = 1 << axes[1], t = 1 << axes[2];
    // Offsets name the axes on which a child differs from the nearest one; their penalties add up
    // to the child's extra distance.
    int offsets[8] = {0, f, s, t, f | s, f | t, s | t, f | s | t};
    int64_t weight[8];
    for(int i = 0; i < 8; i++)
    {
        weight[i] = 0;
        for(int a = 0; a < 3; a++)
            if(offsets[i] & (1 << a))
                weight[i] += penalty[a];
    }
    for(int i = 1; i < 8; i++)
        for(int j = i; j > 0 && weight[j] < weight[j - 1]; j--)
        {
            int64_t w = weight[j];
            weight[j] = weight[j - 1];
            weight[j - 1] = w;
            int o2 = offsets[j];
            offsets[j] = offsets[j - 1];
            offsets[j - 1] = o2;
        }
    for(int i = 0; i < 8; i++)
        out[i] = offsets[i] ^ flip;
}

// Near children come first so that their shadows can hide farther ones before the walk reaches
// them; those then return at once.
void walkforblockers(pvsthreadstate &state, pvsworknode *node, const int32_t *origin, int size)
{
    if((node->flags & (PVSNODE_CONTENTSHIDDEN | PVSNODE_HIDDEN)) || pvsabort)
        return;
    int32_t slo[3], shi[3];
    if(node->children)
    {
        int order[8];
        visitingorder(state, origin, size, order);
        int half = size / 2;
        for(int i = 0; i < 8; i++)
        {
            int k = order[i];
            int32_t co[3] = {origin[0] + (k & 1) * half, origin[1] + ((k >> 1) & 1) * half, origin[2] + ((k >> 2) & 1) * half};
            walkforblockers(state, state.nodes.buf + node->children + k, co, half);
        }
        // a node hidden meanwhile seeds blockers with its whole cell
        if(!(node->flags & PVSNODE_HIDDEN))
            return;
        // Only a node hidden while its children were walked gets here, as one hidden earlier
        // returned at the top. Hidden space counts as solid in the queries, so the whole cell can
        // serve as a seed.
        for(int k = 0; k < 3; k++)
        {
            slo[k] = origin[k];
            shi[k] = origin[k] + size;
        }
    }
    else
    {
        if(node->extents[0] == 0xFF)
            return;
        for(int k = 0; k < 3; k++)
        {
            slo[k] = origin[k] + size * (node->extents[k] & 0xF) / 8;
            shi[k] = origin[k] + size * (node->extents[k] >> 4) / 8;
        }
    }
    blockerpasses(state, slo, shi);
}
