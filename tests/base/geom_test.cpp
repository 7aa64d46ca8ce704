// Geometry helpers against independent computations made by python3.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "base/geom.h"
#include "base/random.h"
#include "tests/support/outsidetool.h"

// Counts the float steps between a and b. Bit patterns of positive floats are ordered like
// integers, while those of negative floats run the other way, so these are mirrored. -0.0 has the
// pattern INT32_MIN and becomes 0, the same as +0.0, and the next float below it becomes -1.
static int ulpdistance(float a, float b)
{
    int32_t ia, ib;
    memcpy(&ia, &a, 4);
    memcpy(&ib, &b, 4);
    if(ia < 0)
        ia = INT32_MIN - ia;
    if(ib < 0)
        ib = INT32_MIN - ib;
    return abs(ia - ib);
}

TEST(SinCosTable, WithinOneUlpOfTheExactValues)
{
    scratchdir dir;
    std::vector<std::string> lines;
    // exact values through python's decimal-free route: math in double, then rounded to float
    const std::string script = "import math, struct\n"
                               "def f(x): return struct.unpack('f', struct.pack('f', x))[0]\n"
                               "for i in range(721):\n"
                               "    q = i % 360\n"
                               "    c, s = {0: (1, 0), 90: (0, 1), 180: (-1, 0), 270: (0, -1)}.get(q, (math.cos(math.radians(i)), math.sin(math.radians(i))))\n"
                               "    print(repr(f(c)), repr(f(s)))\n";
    REQUIRE_TOOL("python3");
    // The script takes multiples of 90 degrees from a small table, since
    // math.cos(math.radians(90)) is about 6e-17 and not 0. Packing as 'f' rounds each double to
    // the nearest float before it is printed.
    ASSERT_TRUE(runpython(dir, script, "", lines));
    // One line per degree from 0 to 720, both ends included, which makes two full turns.
    ASSERT_EQ(lines.size(), 721u);
    for(int i = 0; i <= 720; i++)
    {
        float c = 0, s = 0;
        ASSERT_EQ(sscanf(lines[i].c_str(), "%f %f", &c, &s), 2);
        EXPECT_LE(ulpdistance(sincostable[i].c, c), 1) << i;
        EXPECT_LE(ulpdistance(sincostable[i].s, s), 1) << i;
    }
    // One step of tolerance is not enough at the axes, so these values must be exact.
    EXPECT_EQ(sincostable[90].c, 0.0f);
    EXPECT_EQ(sincostable[90].s, 1.0f);
    // A full turn must repeat the first entry exactly, so that an angle of 360 behaves like 0.
    EXPECT_EQ(sincostable[360].c, sincostable[0].c);
    EXPECT_EQ(sincostable[360].s, sincostable[0].s);
}

TEST(Matrices, DeterminantAndInverseMatchExactArithmetic)
{
    REQUIRE_TOOL("python3");
    mtseed(99);
    std::ostringstream input;
    std::vector<std::vector<float>> matrices;
    for(int n = 0; n < 12; n++)
    {
        std::vector<float> m(16);
        for(float &e : m)
        {
            // Gives whole numbers from -9 to 9. The conversion to int comes before the
            // subtraction, so small remainders can go negative. Whole numbers also reach python
            // without rounding.
            e = float(int(mtnext() % 19) - 9);
            input << int(e) << " ";
        }
        input << "\n";
        matrices.push_back(m);
    }
    // exact determinant and inverse with fractions; elements 0, 4, 8, 12 form the first row
    const std::string script = "import sys\nfrom fractions import Fraction as F\n"
                               "def det(a):\n"
                               "    n = len(a)\n"
                               "    if n == 1: return a[0][0]\n"
                               "    return sum((-1)**j * a[0][j] * det([r[:j] + r[j+1:] for r in a[1:]]) for j in range(n))\n"
                               "for line in sys.stdin:\n"
                               "    e = [F(int(x)) for x in line.split()]\n"
                               "    a = [[e[c*4+r] for c in range(4)] for r in range(4)]\n"
                               "    d = det(a)\n"
                               "    out = [float(d)]\n"
                               "    for i in range(16):\n"
                               "        r, c = i % 4, i // 4\n"
                               "        minor = [row[:r] + row[r+1:] for k, row in enumerate(a) if k != c]\n"
                               "        cof = (-1)**(r+c) * det(minor)\n"
                               "        out.append(float(cof / d) if d else 0.0)\n"
                               "    print(' '.join(repr(x) for x in out))\n";
    scratchdir dir;
    std::vector<std::string> lines;
    // The script works in fractions, so its determinants have no rounding error. Element i of the
    // inverse has row i % 4 and column i // 4, and it is the cofactor with those two swapped,
    // divided by the determinant. That is why the minor leaves out row c and column r.
    ASSERT_TRUE(runpython(dir, script, input.str(), lines));
    ASSERT_EQ(lines.size(), matrices.size());
    for(size_t n = 0; n < matrices.size(); n++)
    {
        std::istringstream in(lines[n]);
        double det = 0;
        in >> det;
        // The tolerance grows with the size of the determinant but never falls below 1e-3, so it
        // works for large values and for 0 alike.
        EXPECT_NEAR(matrixdeterminant(matrices[n].data()), det, 1e-3 * (1 + fabs(det))) << n;
        float inv[16];
        bool ok = invertmatrix(inv, matrices[n].data(), 1e-6f);
        // With whole-number entries a determinant that is not 0 is at least 1 in size, far above
        // the 1e-6 limit, so only truly singular matrices may be refused.
        EXPECT_EQ(ok, det != 0) << n;
        for(int i = 0; i < 16; i++)
        {
            double expected = 0;
            in >> expected;
            // For a singular matrix the script prints zeros, which are not an inverse and are not
            // compared.
            if(ok)
            {
                EXPECT_NEAR(inv[i], expected, 1e-4 * (1 + fabs(expected))) << n << " " << i;
            }
        }
    }
}

TEST(Matrices, IdentityAndNearlySingular)
{
    float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, out[16];
    EXPECT_TRUE(invertmatrix(out, id, 1e-6f));
    for(int i = 0; i < 16; i++)
        EXPECT_EQ(out[i], id[i]);
    // A diagonal matrix has the product of its diagonal as determinant, here 1e-7. That is not
    // zero but lies below the limit of 1e-6, so the inversion must be refused.
    float small[16] = {1e-7f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_NEAR(matrixdeterminant(small), 1e-7f, 1e-12f);
    EXPECT_FALSE(invertmatrix(out, small, 1e-6f));
    // the destination holds the adjugate
    EXPECT_EQ(out[0], 1.0f);
    // Entry 0 is the product of the other three diagonal values, which is 1. Entry 5 has the 1e-7
    // among its factors. A division by the determinant would have made them 1e7 and 1.
    EXPECT_NEAR(out[5], 1e-7f, 1e-12f);
}

struct raycase
{
    // For the box test a is the corner and b the size. The sphere test uses the same numbers with
    // a as the centre and b.x as the radius.
    vec3 a, b, origin, direction;
};

TEST(Rays, BoxAndSphereAgainstAnIndependentSlabAndQuadraticSolution)
{
    REQUIRE_TOOL("python3");
    mtseed(7);
    // Splits the range into 100000 steps. C++ leaves the order of evaluating function arguments
    // open, so compilers may deal the numbers out differently; the expected results are computed
    // from the cases actually made.
    auto rnd = [](float lo, float hi) { return lo + (hi - lo) * float(mtnext() % 100000) / 100000.0f; };
    std::vector<raycase> cases;
    std::ostringstream input;
    for(int n = 0; n < 300; n++)
    {
        raycase c;
        c.a = makevec3(rnd(-2, 2), rnd(-2, 2), rnd(-2, 2));
        c.b = makevec3(rnd(0.5f, 3), rnd(0.5f, 3), rnd(0.5f, 3));
        c.origin = makevec3(rnd(-8, 8), rnd(-8, 8), rnd(-8, 8));
        // aim near the box so that most rays hit, some miss
        vec3 target = makevec3(c.a.x + rnd(-1, 4), c.a.y + rnd(-1, 4), c.a.z + rnd(-1, 4));
        c.direction = vecsub(target, c.origin);
        // Every seventh ray runs parallel to the y faces, where a slab test would otherwise divide
        // by zero.
        if(n % 7 == 0)
            c.direction.y = 0;
        // With a direction of length 1 the ray parameter is the distance, and the sphere's
        // quadratic in the script needs no leading factor.
        vecnormalize(c.direction);
        cases.push_back(c);
        char line[512];
        // Nine significant digits are enough to give back a float exactly, so python works on the
        // same values as the code under test.
        snprintf(line, sizeof(line), "%.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g\n", c.a.x, c.a.y, c.a.z, c.b.x, c.b.y, c.b.z,
                 c.origin.x, c.origin.y, c.origin.z, c.direction.x, c.direction.y, c.direction.z);
        input << line;
    }
    // slab entry point of the box for rays from outside, and the nearer root of
    // |o + t d - centre| = radius with radius = the box size's x
    const std::string script = "import sys, math\n"
                               "for line in sys.stdin:\n"
                               "    v = [float(x) for x in line.split()]\n"
                               "    o, s, p, d = v[0:3], v[3:6], v[6:9], v[9:12]\n"
                               "    inside = all(o[i] <= p[i] <= o[i] + s[i] for i in range(3))\n"
                               "    tmin, face, tmax = -1e30, -1, 1e30\n"
                               "    for i in range(3):\n"
                               "        if d[i] == 0:\n"
                               "            if not (o[i] <= p[i] <= o[i] + s[i]): tmin, tmax = 1, 0\n"
                               "            continue\n"
                               "        t1, t2 = (o[i] - p[i]) / d[i], (o[i] + s[i] - p[i]) / d[i]\n"
                               "        near, side = (t1, 0) if t1 < t2 else (t2, 1)\n"
                               "        if near > tmin: tmin, face = near, i * 2 + side\n"
                               "        tmax = min(tmax, max(t1, t2))\n"
                               "    box = 'miss' if inside or tmin > tmax or tmax < 0 else '%r %d' % (tmin, face)\n"
                               "    w = [o[i] - p[i] for i in range(3)]\n"
                               "    b = sum(w[i] * d[i] for i in range(3))\n"
                               "    disc = b * b - (sum(x * x for x in w) - s[0] * s[0])\n"
                               "    sphere = 'miss' if disc < 0 or b + math.sqrt(disc) < 0 else repr(b - math.sqrt(disc))\n"
                               "    print(box + ' | ' + sphere)\n";
    scratchdir dir;
    std::vector<std::string> lines;
    // For each axis the script finds where the ray crosses the two planes. The largest of the
    // nearer crossings is the entry point, and it counts only if it does not lie beyond the
    // smallest of the farther ones. A face number is axis * 2, plus 1 for the far side, so the top
    // z face is 5.
    ASSERT_TRUE(runpython(dir, script, input.str(), lines));
    ASSERT_EQ(lines.size(), cases.size());
    int boxhits = 0, spherehits = 0;
    for(size_t n = 0; n < cases.size(); n++)
    {
        const raycase &c = cases[n];
        std::string boxpart = lines[n].substr(0, lines[n].find(" | "));
        std::string spherepart = lines[n].substr(lines[n].find(" | ") + 3);
        float dist = 0;
        int face = -1;
        bool hit = raybox(c.a, c.b, c.origin, c.direction, dist, face);
        // Nothing is asked of raybox when the script says miss. That covers rays starting inside
        // the box and boxes behind the origin, for which raybox may still report a hit with a
        // negative distance.
        if(boxpart != "miss")
        {
            double t = 0;
            int f = 0;
            sscanf(boxpart.c_str(), "%lf %d", &t, &f);
            // a ray that enters the box always finds the face it enters through
            if(t >= 0)
            {
                boxhits++;
                EXPECT_TRUE(hit) << n;
                EXPECT_NEAR(dist, t, 1e-3) << n;
                EXPECT_EQ(face, f) << n;
            }
        }
        float sd = 0;
        bool shit = raysphere(c.a, c.b.x, c.origin, c.direction, sd);
        if(spherepart == "miss")
            EXPECT_FALSE(shit) << n;
        else
        {
            spherehits++;
            EXPECT_TRUE(shit) << n;
            // For an origin inside the sphere the nearer root lies behind it, so the expected
            // distance is negative.
            EXPECT_NEAR(sd, atof(spherepart.c_str()), 1e-3) << n;
        }
    }
    // The loop would also pass if nearly every ray missed, so enough real hits are required.
    EXPECT_GT(boxhits, 50);
    EXPECT_GT(spherehits, 50);
}

TEST(Rays, BoxFacesAndAxes)
{
    vec3 corner = makevec3(0, 0, 0), size = makevec3(1, 1, 1);
    float d = 0;
    int face = -1;
    EXPECT_TRUE(raybox(corner, size, makevec3(-1, 0.5f, 0.5f), makevec3(1, 0, 0), d, face));
    EXPECT_FLOAT_EQ(d, 1);
    // The ray starts at x = -1 and enters through the plane x = 0, which is face 0. From the other
    // side it enters through x = 1, which is face 1.
    EXPECT_EQ(face, 0);
    EXPECT_TRUE(raybox(corner, size, makevec3(2, 0.5f, 0.5f), makevec3(-1, 0, 0), d, face));
    EXPECT_FLOAT_EQ(d, 1);
    EXPECT_EQ(face, 1);
    // along z only the z faces are tried
    EXPECT_TRUE(raybox(corner, size, makevec3(0.5f, 0.5f, 3), makevec3(0, 0, -1), d, face));
    EXPECT_EQ(face, 5);
    EXPECT_FLOAT_EQ(d, 2);
    // x = 1.5 lies outside the box and does not change along this ray, so it can never enter.
    EXPECT_FALSE(raybox(corner, size, makevec3(1.5f, 0.5f, 3), makevec3(0, 0, -1), d, face));
    // a box behind the origin reports a negative distance
    EXPECT_TRUE(raybox(corner, size, makevec3(3, 0.5f, 0.5f), makevec3(1, 0, 0), d, face));
    // Starting at x = 3 and moving away, the ray's line enters the box at x = 0, three units back.
    // Callers that want only boxes ahead must check the sign.
    EXPECT_FLOAT_EQ(d, -3);
}

TEST(Segments, CylinderAgainstSampling)
{
    REQUIRE_TOOL("python3");
    vec3 from = makevec3(-2, 0, 0), to = makevec3(2, 0, 0), p = makevec3(0, 0, -1), q = makevec3(0, 0, 1);
    float t = -1;
    EXPECT_TRUE(segmentcylinder(from, to, p, q, 1, t));
    // t is a fraction of the segment, not a length. The segment runs from x = -2 to 2 and meets
    // the radius at x = -1, which is 1 of 4 units.
    EXPECT_FLOAT_EQ(t, 0.25f);
    // parallel to the axis, inside the radius, starting between the caps
    EXPECT_TRUE(segmentcylinder(makevec3(0.5f, 0, 0), makevec3(0.5f, 0, 0.5f), p, q, 1, t));
    // A segment that starts inside the cylinder hits at once, at fraction 0.
    EXPECT_EQ(t, 0);
    // This segment is on the axis, within the radius, but lies wholly above the cap at z = 1.
    EXPECT_FALSE(segmentcylinder(makevec3(0, 0, 2), makevec3(0, 0, 3), p, q, 1, t));

    // the first point of the segment inside the finite cylinder, found by
    // fine sampling and bisection
    mtseed(21);
    auto rnd = [](float lo, float hi) { return lo + (hi - lo) * float(mtnext() % 100000) / 100000.0f; };
    struct cyl
    {
        vec3 from, to, p, q;
        float r;
    };
    std::vector<cyl> cases;
    std::ostringstream input;
    for(int n = 0; n < 200; n++)
    {
        // p has z between -2 and -1 and q between 1 and 2, so the axis is at least about 2 long,
        // and the script can divide by its squared length.
        cyl c = {makevec3(rnd(-4, 4), rnd(-4, 4), rnd(-4, 4)), makevec3(rnd(-4, 4), rnd(-4, 4), rnd(-4, 4)),
                 makevec3(rnd(-1, 1), rnd(-1, 1), rnd(-2, -1)), makevec3(rnd(-1, 1), rnd(-1, 1), rnd(1, 2)), rnd(0.5f, 2)};
        cases.push_back(c);
        char line[512];
        snprintf(line, sizeof(line), "%.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g\n", c.from.x, c.from.y, c.from.z, c.to.x,
                 c.to.y, c.to.z, c.p.x, c.p.y, c.p.z, c.q.x, c.q.y, c.q.z, c.r);
        input << line;
    }
    // A point is inside if its projection falls between the caps and its squared distance from the
    // axis, |m|^2 - md^2 / dd, is at most r^2. The first of 5001 samples found inside brackets the
    // entry together with the sample before it, and 50 halvings narrow that down. A cylinder is
    // convex, so the segment enters it only once. A start inside prints 0.0, as segmentcylinder
    // reports.
    const std::string script = "import sys\n"
                               "def inside(pt, p, q, r):\n"
                               "    d = [q[i] - p[i] for i in range(3)]; m = [pt[i] - p[i] for i in range(3)]\n"
                               "    dd = sum(x * x for x in d); md = sum(m[i] * d[i] for i in range(3))\n"
                               "    if md < 0 or md > dd: return False\n"
                               "    return sum(x * x for x in m) - md * md / dd <= r * r\n"
                               "for line in sys.stdin:\n"
                               "    v = [float(x) for x in line.split()]\n"
                               "    a, b, p, q, r = v[0:3], v[3:6], v[6:9], v[9:12], v[12]\n"
                               "    at = lambda t: [a[i] + t * (b[i] - a[i]) for i in range(3)]\n"
                               "    hit = None\n"
                               "    for k in range(5001):\n"
                               "        if inside(at(k / 5000), p, q, r): hit = k; break\n"
                               "    if hit is None: print('miss'); continue\n"
                               "    lo, hi = max(0, hit - 1) / 5000, hit / 5000\n"
                               "    if hit == 0: print(0.0); continue\n"
                               "    for _ in range(50):\n"
                               "        mid = (lo + hi) / 2\n"
                               "        if inside(at(mid), p, q, r): hi = mid\n"
                               "        else: lo = mid\n"
                               "    print(repr(hi))\n";
    scratchdir dir;
    std::vector<std::string> lines;
    ASSERT_TRUE(runpython(dir, script, input.str(), lines));
    ASSERT_EQ(lines.size(), cases.size());
    int hits = 0;
    for(size_t n = 0; n < cases.size(); n++)
    {
        const cyl &c = cases[n];
        float ct = -1;
        bool hit = segmentcylinder(c.from, c.to, c.p, c.q, c.r, ct);
        if(lines[n] == "miss")
            EXPECT_FALSE(hit) << n;
        else
        {
            hits++;
            EXPECT_TRUE(hit) << n;
            // The tolerance is a fraction of the segment too, ten sampling steps wide.
            EXPECT_NEAR(ct, atof(lines[n].c_str()), 2e-3) << n;
        }
    }
    // Guards against cases that nearly all miss, which would leave the fraction unchecked.
    EXPECT_GT(hits, 20);
}

TEST(Vectors, NormalizeDistanceRotate)
{
    vec3 v = makevec3(3, 0, 4);
    vecnormalize(v);
    // A 3-4-5 triangle, so the length is 5 and the results are 3/5 and 4/5.
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);
    vec3 diff;
    EXPECT_FLOAT_EQ(vecdistance(makevec3(4, 6, 0), makevec3(1, 2, 0), diff), 5);
    // diff is the first point minus the second, 4 - 1 = 3; swapped operands would give -3.
    EXPECT_FLOAT_EQ(diff.x, 3);
    vec3 r = makevec3(1, 0, 5);
    // A quarter turn takes the x axis to the y axis. The angle is rounded to float, so x and y are
    // only near their exact values, while z is not touched and must stay equal.
    rotatevecz(r, float(M_PI / 2));
    EXPECT_NEAR(r.x, 0, 1e-6);
    EXPECT_NEAR(r.y, 1, 1e-6);
    EXPECT_EQ(r.z, 5);
}
