// The portal overlap test: both forms against qhull's hull of the shapes' difference on seeded random pairs of every shape pair, and the exact cases of touching, stacked, coincident and distant shapes.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>

#include "engine/physics/portal.h"
#include "tests/support/outsidetool.h"
#include "tests/support/portalpairs.h"

// The hull of every b - a, by qconvex; the largest facet offset, which is
// the origin's signed distance outside the hull's facets (negative inside).
static bool originoffset(const scratchdir &dir, const pointset &a, const pointset &b, double &offset)
{
    std::ostringstream text;
    text.precision(10);
    text << "3\n" << a.count() * b.count() << "\n";
    for(size_t j = 0; j < b.count(); j++)
        for(size_t i = 0; i < a.count(); i++)
            text << b.xyz[3 * j] - a.xyz[3 * i] << ' ' << b.xyz[3 * j + 1] - a.xyz[3 * i + 1] << ' '
                 << b.xyz[3 * j + 2] - a.xyz[3 * i + 2] << '\n';
    const std::string points = dir.write("points.txt", text.str());
    std::string output;
    if(!runcommand("qconvex n < " + shellquote(points) + " 2>/dev/null", output))
        return false;
    std::istringstream in(output);
    int dimension = 0, facets = 0;
    in >> dimension >> facets;
    if(dimension != 4 || facets < 4)
        return false;
    offset = -1e30;
    for(int f = 0; f < facets; f++)
    {
        double nx = 0, ny = 0, nz = 0, d = 0;
        if(!(in >> nx >> ny >> nz >> d))
            return false;
        offset = fmax(offset, d);
    }
    return true;
}

TEST(PortalCollide, AgreesWithTheHullOfTheDifferenceOnRandomPairs)
{
    REQUIRE_TOOL("qconvex");
    scratchdir dir;
    ASSERT_FALSE(dir.path.empty());
    std::mt19937 rng(20261226);
    const int pairsperkind = 32;
    for(int kind = 1; kind <= PAIRKINDS; kind++)
    {
        int overlapping = 0, apart = 0, skipped = 0;
        for(int i = 0; i < pairsperkind; i++)
        {
            const portalpair p = randompair(rng, kind);
            pointset a, b;
            pairpoints(p, a, b);
            double offset = 0;
            ASSERT_TRUE(originoffset(dir, a, b, offset)) << pairkindname(kind) << " pair " << i;
            double margin = 0.01 + a.samplingerror + b.samplingerror;
            if(kind == PAIR_BOXMODELELLIPSE)
                margin += ellipsesupportshortfall(p.modelhalf.x, p.modelhalf.y);
            if(fabs(offset) <= margin)
            {
                skipped++;
                continue;
            }
            const bool overlap = offset < 0;
            (overlap ? overlapping : apart)++;
            withpairshapes(p, [&](const auto &sa, const auto &sb) {
                portalcounts full, quick;
                vec3 normal = {0, 0, 0}, contacta = {0, 0, 0}, contactb = {0, 0, 0};
                const bool fullresult = portalcollidecounted(sa, sb, &normal, &contacta, &contactb, full);
                const bool quickresult = portalcollidecounted(sa, sb, quick);
                EXPECT_EQ(fullresult, overlap) << pairkindname(kind) << " pair " << i << " offset " << offset;
                EXPECT_EQ(quickresult, overlap) << pairkindname(kind) << " pair " << i << " offset " << offset;
                EXPECT_EQ(portalcollide(sa, sb, nullptr, nullptr, nullptr), fullresult) << pairkindname(kind) << " pair " << i;
                EXPECT_EQ(portalcollide(sa, sb), quickresult) << pairkindname(kind) << " pair " << i;
                for(const portalcounts &c : {full, quick})
                {
                    EXPECT_LE(c.discovery, PORTALDISCOVERYLIMIT) << pairkindname(kind);
                    EXPECT_LE(c.refinement, PORTALREFINELIMIT) << pairkindname(kind);
                }
                if(fullresult)
                {
                    EXPECT_TRUE(std::isfinite(contactb.x) && std::isfinite(contactb.y) && std::isfinite(contactb.z));
                    EXPECT_NEAR(veclength(normal), 1, 1e-4f) << pairkindname(kind);
                }
            });
        }
        // the pairs must exercise both answers
        EXPECT_GE(overlapping, 5) << pairkindname(kind);
        EXPECT_GE(apart, 5) << pairkindname(kind);
        EXPECT_LE(skipped, pairsperkind / 4) << pairkindname(kind);
    }
}

// Two bodies of one size and yaw, the second's eye at height z above the
// first's.
struct stackedboxes
{
    dynent lower, upper;

    stackedboxes(float z, float yaw)
    {
        for(dynent *d : {&lower, &upper})
        {
            d->origin[0] = 100;
            d->origin[1] = 200;
            d->origin[2] = 300;
            d->yaw = yaw;
            d->xextent = 3;
            d->yextent = 5;
        }
        upper.origin[2] += z;
    }
};

static void expectnear(const vec3 &got, const vec3 &want, const char *what)
{
    EXPECT_NEAR(got.x, want.x, 1e-3f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-3f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-3f) << what;
}

TEST(PortalCollide, StackedBoxesTouchingAreApartAndOverlappingHitVertically)
{
    // eyelevel 14 + headroom 1: touching at exactly one height apart
    const stackedboxes touching(15, 30);
    const bodyorientedbox a(&touching.lower, 0), b(&touching.upper, 0);
    EXPECT_FALSE(portalcollide(a, b));
    EXPECT_FALSE(portalcollide(a, b, nullptr, nullptr, nullptr));

    const stackedboxes overlapping(10, 30);
    const bodyorientedbox lower(&overlapping.lower, 0), upper(&overlapping.upper, 0);
    vec3 normal = {0, 0, 0}, contacta = {0, 0, 0}, contactb = {0, 0, 0};
    portalcounts counts;
    EXPECT_TRUE(portalcollidecounted(lower, upper, &normal, &contacta, &contactb, counts));
    // decided at the second direction, before any portal was found
    EXPECT_EQ(counts.discovery, 0);
    EXPECT_EQ(counts.refinement, 0);
    // from B (the upper box) toward A
    expectnear(normal, makevec3(0, 0, -1), "normal");
    // both contacts at the turned (-x, -y) corner: B's bottom and A's top
    const float c = cosf(30 * 0.017453292f), s = sinf(30 * 0.017453292f);
    const float cx = 100 + (-3 * c + 5 * s), cy = 200 + (-3 * s - 5 * c);
    expectnear(contactb, makevec3(cx, cy, 310 - 14), "contact on B");
    expectnear(contacta, makevec3(cx, cy, 300 + 1), "contact on A");
    EXPECT_TRUE(portalcollide(lower, upper));
}

TEST(PortalCollide, SameCentreAndFarApart)
{
    const stackedboxes same(0, 0);
    const bodyorientedbox a(&same.lower, 0), b(&same.upper, 0);
    portalcounts counts;
    EXPECT_TRUE(portalcollidecounted(a, b, counts));
    EXPECT_EQ(counts.discovery + counts.refinement, 0);
    // the full form looks straight down from its substitute point
    vec3 normal = {0, 0, 0};
    EXPECT_TRUE(portalcollide(a, b, &normal, nullptr, nullptr));
    expectnear(normal, makevec3(0, 0, -1), "same centre");

    stackedboxes far(0, 0);
    far.upper.origin[0] += 100;
    const bodyorientedbox c(&far.lower, 0), d(&far.upper, 0);
    EXPECT_FALSE(portalcollide(c, d, &normal, nullptr, nullptr));
    // the raw first direction -p0, not unit length
    expectnear(normal, makevec3(-100, 0, 0), "far apart");
    EXPECT_FALSE(portalcollide(c, d));
}

TEST(PortalCollide, TurnedBoxMeetsACubeAtItsCorner)
{
    // turned by 45 degrees, a box of half extents 4 shows the cube's corner a
    // face 4 units from its centre while its axis-aligned bounds reach 5.66
    dynent body;
    body.xextent = body.yextent = 4;
    body.yaw = 45;
    body.origin[2] = 8;
    const cellbox cube(makevec3(0, 0, 0), 16);
    struct cornercase
    {
        float away;
        bool hit;
    } cases[] = {{2.5f, true}, {3.0f, false}, {3.9f, false}};
    for(const cornercase &c : cases)
    {
        body.origin[0] = body.origin[1] = 16 + c.away;
        EXPECT_EQ(portalcollide(cube, bodyorientedbox(&body, 0)), c.hit) << c.away;
    }
}

// A point at the origin.
struct pointshape
{
    vec3 centre() const { return makevec3(0, 0, 0); }
    vec3 supportpoint(const vec3 &) const { return makevec3(0, 0, 0); }
};

// Not convex: after the first two points every support point is made to
// pass the search plane and replace the portal's second vertex again, so
// discovery never settles.
struct restlessshape
{
    mutable int calls = 0;
    vec3 centre() const { return makevec3(0, 0, 1); }
    vec3 supportpoint(const vec3 &n) const
    {
        calls++;
        if(calls == 1)
            return makevec3(1, 0, -1);
        if(calls == 2)
            return makevec3(-1, -1, -1);
        // p.n = 1 and p.y = -1
        const float a = (1 + n.y) / (n.x * n.x + n.z * n.z), b = -1 - a * n.y;
        return makevec3(a * n.x, a * n.y + b, a * n.z);
    }
};

TEST(PortalCollide, DiscoveryStopsAtItsLimit)
{
    portalcounts counts;
    vec3 normal = makevec3(7, 7, 7);
    EXPECT_FALSE(portalcollidecounted(pointshape(), restlessshape(), &normal, nullptr, nullptr, counts));
    EXPECT_EQ(counts.discovery, PORTALDISCOVERYLIMIT);
    EXPECT_EQ(counts.refinement, 0);
    // the normal is left unwritten
    expectnear(normal, makevec3(7, 7, 7), "normal");
    // the yes/no form that cells use counts it as overlap
    EXPECT_TRUE(portalcollidecounted(pointshape(), restlessshape(), counts));
    EXPECT_EQ(counts.discovery, PORTALDISCOVERYLIMIT);
}
