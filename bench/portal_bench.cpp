// The portal overlap test on seeded shape pairs of each of its eight uses, half of them overlapping, beside a plain separating-axis test of the turned-box pairs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "engine/physics/portal.h"
#include "tests/support/portalpairs.h"

enum
{
    // Must stay even: benchpairs fills two halves of BENCHPAIRS / 2 each and loops until their sum
    // reaches BENCHPAIRS. With 2047 each half would stop at 1023, the sum at 2046, and the loop
    // would never end.
    BENCHPAIRS = 2048
};

// The form the physics uses for the pair: full with the contact on B for
// the body and model pairs, yes/no for the cells.
template<class A, class B>
static bool portalasused(int kind, const A &a, const B &b, portalcounts *counts)
{
    vec3 contact = {0, 0, 0};
    // A null counts picks the uncounted calls, which the timed loop uses; iterationspread passes a
    // real one.
    if(counts)
        return pairusesfullform(kind) ? portalcollidecounted(a, b, nullptr, nullptr, &contact, *counts)
                                      : portalcollidecounted(a, b, *counts);
    return pairusesfullform(kind) ? portalcollide(a, b, nullptr, nullptr, &contact) : portalcollide(a, b);
}

// Sorts pairs with the same form of the test that is later timed. The lambda's result is carried
// out through the captured hit.
static bool pairoverlaps(const portalpair &p)
{
    bool hit = false;
    withpairshapes(p, [&](const auto &a, const auto &b) { hit = portalasused(p.kind, a, b, nullptr); });
    return hit;
}

// Seeded pairs of the kind, half overlapping, in shuffled order.
static const std::vector<portalpair> &benchpairs(int kind)
{
    // Built on first use and kept for the whole run, so later callers get the same pairs in the
    // same order. Kinds start at 1, hence the extra slot; slot 0 stays empty.
    static std::vector<portalpair> pairs[PAIRKINDS + 1];
    std::vector<portalpair> &list = pairs[kind];
    if(list.empty())
    {
        // A seed per kind makes a kind's pairs independent of which other kinds ran before it.
        std::mt19937 rng(1000u + uint32_t(kind));
        int hits = 0, misses = 0;
        while(hits + misses < BENCHPAIRS)
        {
            const portalpair p = randompair(rng, kind);
            const bool hit = pairoverlaps(p);
            int &count = hit ? hits : misses;
            // Once one half is full, further pairs of that outcome are dropped while the other
            // half fills up.
            if(count < BENCHPAIRS / 2)
            {
                count++;
                list.push_back(p);
            }
        }
        // Without this the list would end in a run of the outcome that filled more slowly, which
        // branch prediction could exploit.
        std::shuffle(list.begin(), list.end(), rng);
    }
    return list;
}

// Minimum, mean and maximum of the iterations over the pairs.
static void iterationspread(benchmark::State &state, const std::vector<portalpair> &pairs)
{
    int dmin = 1 << 30, dmax = 0, rmin = 1 << 30, rmax = 0;
    double dsum = 0, rsum = 0;
    for(const portalpair &p : pairs)
        withpairshapes(p, [&](const auto &a, const auto &b) {
            portalcounts c;
            portalasused(p.kind, a, b, &c);
            dmin = std::min(dmin, c.discovery);
            dmax = std::max(dmax, c.discovery);
            rmin = std::min(rmin, c.refinement);
            rmax = std::max(rmax, c.refinement);
            dsum += c.discovery;
            rsum += c.refinement;
        });
    const double n = double(pairs.size());
    state.counters["discovery_min"] = dmin;
    state.counters["discovery_mean"] = dsum / n;
    state.counters["discovery_max"] = dmax;
    state.counters["refine_min"] = rmin;
    state.counters["refine_mean"] = rsum / n;
    state.counters["refine_max"] = rmax;
}

static void portalcollidepairs(benchmark::State &state)
{
    const int kind = int(state.range(0));
    const std::vector<portalpair> &pairs = benchpairs(kind);
    size_t i = 0;
    for(auto _ : state)
    {
        const portalpair &p = pairs[i];
        withpairshapes(p, [&](const auto &a, const auto &b) { benchmark::DoNotOptimize(portalasused(p.kind, a, b, nullptr)); });
        i = (i + 1) % pairs.size();
    }
    state.SetLabel(pairkindname(kind));
    state.SetItemsProcessed(state.iterations());
    // Runs the counted form after the timed loop, so counting adds nothing to the measured time.
    iterationspread(state, pairs);
}
BENCHMARK(portalcollidepairs)->DenseRange(1, PAIRKINDS);

// ---- the separating-axis baseline ------------------------------------------------------

struct satbox
{
    vec3 centre, axis[3];
    float half[3];
};

// Turns about the vertical axis only, with yaw in degrees: at 90, axis[0] is about (0, 1, 0) and
// axis[1] about (-1, 0, 0). The margin enters the height here, and the centre comes from the
// portal test's own shape for the same margin.
static satbox bodysatbox(const dynent &d, float margin)
{
    satbox b;
    const bodyorientedbox shape(&d, margin);
    b.centre = shape.centre();
    const float a = d.yaw * 0.017453292f, c = cosf(a), s = sinf(a);
    b.axis[0] = makevec3(c, s, 0);
    b.axis[1] = makevec3(-s, c, 0);
    b.axis[2] = makevec3(0, 0, 1);
    b.half[0] = d.xextent;
    b.half[1] = d.yextent;
    b.half[2] = (d.headroom + d.eyelevel + margin) / 2;
    return b;
}

// Half the length of the box's shadow on the axis, scaled by the axis's length. Axes need not be
// normalised, since satoverlap's centre distance scales alike.
static float projectedradius(const satbox &b, const vec3 &axis)
{
    return b.half[0] * fabsf(vecdot(b.axis[0], axis)) + b.half[1] * fabsf(vecdot(b.axis[1], axis)) +
           b.half[2] * fabsf(vecdot(b.axis[2], axis));
}

// The fifteen axes of two boxes: their faces and the crosses of their edges.
// Touching counts as apart, as in the portal test.
static bool satoverlap(const satbox &a, const satbox &b)
{
    const vec3 t = vecsub(b.centre, a.centre);
    vec3 axes[15];
    int n = 0;
    for(int i = 0; i < 3; i++)
    {
        axes[n++] = a.axis[i];
        axes[n++] = b.axis[i];
    }
    for(int i = 0; i < 3; i++)
        for(int j = 0; j < 3; j++)
        {
            const vec3 c = veccross(a.axis[i], b.axis[j]);
            // Parallel edges have a cross product near zero. A zero axis would compare 0 >= 0 and
            // report every such pair as apart; two upright boxes always share the vertical
            // direction, so the check is needed.
            if(vecdot(c, c) > 1e-10f)
                axes[n++] = c;
        }
    for(int k = 0; k < n; k++)
        if(fabsf(vecdot(t, axes[k])) >= projectedradius(a, axes[k]) + projectedradius(b, axes[k]))
            return false;
    return true;
}

static void separatingaxisboxes(benchmark::State &state)
{
    const std::vector<portalpair> &pairs = benchpairs(PAIR_BOXBOX);
    int disagree = 0;
    for(const portalpair &p : pairs)
        disagree += satoverlap(bodysatbox(p.mover, 0), bodysatbox(p.other, p.margin)) != pairoverlaps(p);
    size_t i = 0;
    for(auto _ : state)
    {
        const portalpair &p = pairs[i];
        // Both boxes are rebuilt in each iteration, so their sine and cosine are part of the
        // measured time.
        benchmark::DoNotOptimize(satoverlap(bodysatbox(p.mover, 0), bodysatbox(p.other, p.margin)));
        i = (i + 1) % pairs.size();
    }
    state.SetLabel("box-box, separating axes");
    state.SetItemsProcessed(state.iterations());
    state.counters["disagree_with_portal"] = disagree;
}
BENCHMARK(separatingaxisboxes);
