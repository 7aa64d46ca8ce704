// Model maths against scipy's rotations on random inputs, and the exact cases the model code relies on.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "engine/model/modelmath.h"
#include "tests/support/outsidetool.h"

namespace
{

const float PI = 3.14159265f;

// Compares component by component, so q and -q count as different although they are the same
// rotation. Tests that use it therefore fix the sign as well.
void expectquat(const quaternion &q, float x, float y, float z, float w, float tolerance = 1e-5f)
{
    EXPECT_NEAR(q.x, x, tolerance);
    EXPECT_NEAR(q.y, y, tolerance);
    EXPECT_NEAR(q.z, z, tolerance);
    EXPECT_NEAR(q.w, w, tolerance);
}

// A row holds a line of the linear part in x, y, z and that line's translation in w.
void expectrow(const affinerow &r, float x, float y, float z, float w, float tolerance = 1e-5f)
{
    EXPECT_NEAR(r.x, x, tolerance);
    EXPECT_NEAR(r.y, y, tolerance);
    EXPECT_NEAR(r.z, z, tolerance);
    EXPECT_NEAR(r.w, w, tolerance);
}

// Applies the matrix to a column vector, with w added as the translation. It is written out here
// so that the functions under test are checked against plain arithmetic.
vec3 affinepoint(const affinematrix &m, const vec3 &p)
{
    return makevec3(m.a.x * p.x + m.a.y * p.y + m.a.z * p.z + m.a.w, m.b.x * p.x + m.b.y * p.y + m.b.z * p.z + m.b.w,
                    m.c.x * p.x + m.c.y * p.y + m.c.z * p.z + m.c.w);
}

// Four normal draws, once normalised, point in every direction of 4-space with equal chance, which
// gives uniformly spread rotations. The order in which the arguments are drawn is up to the
// compiler, so a seed does not fix the values across compilers.
quaternion randomunitquat(std::mt19937 &rng)
{
    std::normal_distribution<float> n;
    quaternion q = makequaternion(n(rng), n(rng), n(rng), n(rng));
    quatnormalize(q);
    return q;
}

vec3 randomvec(std::mt19937 &rng, float scale)
{
    std::uniform_real_distribution<float> u(-scale, scale);
    return makevec3(u(rng), u(rng), u(rng));
}

} // namespace

// Every conversion and product agrees with scipy's Rotation (which stores
// quaternions scalar-last, as we do) on random inputs.
TEST(ModelMath, AgreesWithScipyRotations)
{
    // Asks the same interpreter that runs the check further down; another python3 on the path
    // might have scipy where this one does not.
    if(system("/usr/bin/python3 -c 'import scipy.spatial.transform' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-scipy is not installed for /usr/bin/python3 (tools/deps.sh installs it)";
    std::mt19937 rng(1234);
    std::ostringstream lines;
    // Nine significant digits are enough to identify any float, so the trip through text loses
    // nothing.
    lines.precision(9);
    for(int i = 0; i < 200; i++)
    {
        vec3 axis = randomvec(rng, 1);
        // The script passes axis * angle as a rotation vector, whose length is the angle. That
        // holds only for an axis of length 1.
        vecnormalize(axis);
        // Covers more than one turn in both directions. Past half a turn the quaternion may be the
        // negative of scipy's, which is why the script compares matrices and not quaternions.
        float angle = std::uniform_real_distribution<float>(-2 * PI, 2 * PI)(rng);
        quaternion fromaxis;
        quatfromaxisangle(fromaxis, axis, angle);
        quaternion a = randomunitquat(rng), b = randomunitquat(rng), ab;
        quatmultiply(ab, a, b);
        rotationmatrix r;
        rotationfromquat(r, a);
        vec3 v = randomvec(rng, 10), turned = quatrotate(a, v);
        // a blended, unnormalised dual quaternion: its linear part is a's rotation
        dualquaternion d;
        dualquatfromrotation(d, a, randomvec(rng, 10));
        float s = std::uniform_real_distribution<float>(0.2f, 5)(rng);
        // Walks all eight floats from real.x on, which relies on dualquaternion being laid out as
        // real then dual with no gaps. Scaling both parts by the same factor leaves the transform
        // as it was.
        float *f = &d.real.x;
        for(int k = 0; k < 8; k++)
            f[k] *= s;
        affinematrix m;
        affinefromdualquat(m, d);
        // The order is a contract with the slices in the script: axis 0-2, angle 3, fromaxis 4-7,
        // a 8-11, b 12-15, ab 16-19, r 20-28, v 29-31, turned 32-34, m 35-43. A value added here
        // shifts every later slice.
        lines << axis.x << ' ' << axis.y << ' ' << axis.z << ' ' << angle << ' ' << fromaxis.x << ' ' << fromaxis.y << ' ' << fromaxis.z << ' '
              << fromaxis.w << ' ' << a.x << ' ' << a.y << ' ' << a.z << ' ' << a.w << ' ' << b.x << ' ' << b.y << ' ' << b.z << ' ' << b.w << ' '
              << ab.x << ' ' << ab.y << ' ' << ab.z << ' ' << ab.w << ' ' << r.a.x << ' ' << r.a.y << ' ' << r.a.z << ' ' << r.b.x << ' ' << r.b.y
              << ' ' << r.b.z << ' ' << r.c.x << ' ' << r.c.y << ' ' << r.c.z << ' ' << v.x << ' ' << v.y << ' ' << v.z << ' ' << turned.x << ' '
              << turned.y << ' ' << turned.z << ' ' << m.a.x << ' ' << m.a.y << ' ' << m.a.z << ' ' << m.b.x << ' ' << m.b.y << ' ' << m.b.z
              << ' ' << m.c.x << ' ' << m.c.y << ' ' << m.c.z << '\n';
    }
    // Reads one sample per line, prints each check that differs and ends with the total. The
    // rotated vector gets a tolerance of 1e-4, ten times the others, because its components run up
    // to about 17 and not to 1.
    const char *script = R"(
import sys
import numpy as np
from scipy.spatial.transform import Rotation as R
bad = 0
for n, line in enumerate(sys.stdin):
    f = [float(x) for x in line.split()]
    axis, angle, fromaxis = np.array(f[0:3]), f[3], np.array(f[4:8])
    a, b, ab = np.array(f[8:12]), np.array(f[12:16]), np.array(f[16:20])
    rot, v, turned, lin = np.array(f[20:29]).reshape(3, 3), np.array(f[29:32]), np.array(f[32:35]), np.array(f[35:44]).reshape(3, 3)
    checks = {
        "axisangle": np.allclose(R.from_quat(fromaxis).as_matrix(), R.from_rotvec(axis * angle).as_matrix(), atol=1e-5),
        "product": np.allclose(R.from_quat(ab).as_matrix(), (R.from_quat(a) * R.from_quat(b)).as_matrix(), atol=1e-5),
        "matrix": np.allclose(rot, R.from_quat(a).as_matrix(), atol=1e-5),
        "rotate": np.allclose(turned, R.from_quat(a).apply(v), atol=1e-4),
        "affine": np.allclose(lin, R.from_quat(a).as_matrix(), atol=1e-5),
    }
    for name, ok in checks.items():
        if not ok:
            bad += 1
            print("line %d: %s differs" % (n, name))
print("bad", bad)
)";
    scratchdir dir;
    const std::string scriptpath = dir.write("check.py", script);
    const std::string inputpath = dir.write("input.txt", lines.str());
    std::string output;
    ASSERT_TRUE(runcommand("/usr/bin/python3 " + shellquote(scriptpath) + " < " + shellquote(inputpath), output)) << output;
    // The total is printed without leading zeros, so "bad 0" matches a count of zero and not 10 or
    // 20.
    EXPECT_NE(output.find("bad 0"), std::string::npos) << output;
}

// For a unit quaternion w is -sqrt(1 - x² - y² - z²): with x = 0.6 that is -sqrt(0.64) = -0.8. In
// the first case the squares add up to 1.01, and the result must be 0 and not the NaN of a
// negative root. The 5 passed as w is there to be overwritten.
TEST(ModelMath, RestoredScalarPartTakesTheNegativeRoot)
{
    struct
    {
        quaternion in;
        float w;
    } cases[] = {
        {makequaternion(0.6f, 0.8f, 0.1f, 5), 0},  // the squares exceed 1
        {makequaternion(0, 0, 0, 5), -1},
        {makequaternion(0.6f, 0, 0, 5), -0.8f},
    };
    for(auto &c : cases)
    {
        quaternion q = c.in;
        quatrestorew(q);
        EXPECT_NEAR(q.w, c.w, 1e-6f) << c.in.x << ' ' << c.in.y << ' ' << c.in.z;
    }
}

// The blend takes the shortest path and is never normalised: q then -q sums
// to 2q; a dot of exactly 0 adds with the given sign.
TEST(ModelMath, AccumulationKeepsOneHemisphere)
{
    dualquaternion q = {makequaternion(0.5f, 0.5f, 0.5f, 0.5f), makequaternion(1, 2, 3, 4)};
    dualquaternion negq = {makequaternion(-0.5f, -0.5f, -0.5f, -0.5f), makequaternion(-1, -2, -3, -4)};
    // The sum starts at zero, so the first dot is 0 and q is added as it is. The second dot is 4 *
    // 0.5 * -0.5 = -1, so negq is flipped before it is added; without the flip the two would
    // cancel to nothing.
    dualquaternion sum = {};
    dualquataccumulate(sum, q, 1);
    dualquataccumulate(sum, negq, 1);
    expectquat(sum.real, 1, 1, 1, 1);
    expectquat(sum.dual, 2, 4, 6, 8);

    dualquaternion d = {makequaternion(1, 0, 0, 0), {}};
    dualquaternion orthogonal = {makequaternion(0, 1, 0, 0), makequaternion(0, 0, 1, 0)};
    // The real parts are at right angles, so the weight 0.5 is used unflipped and gives (1, 0.5,
    // 0, 0). Its length is about 1.118 and stays that way, as the blend leaves the division to the
    // conversion to a matrix.
    dualquataccumulate(d, orthogonal, 0.5f);
    expectquat(d.real, 1, 0.5f, 0, 0);
    expectquat(d.dual, 0, 0, 0.5f, 0);

    // The dot with q is -1, so aligning must negate it.
    dualquaternion aligned = negq;
    dualquatalign(aligned, q);
    expectquat(aligned.real, 0.5f, 0.5f, 0.5f, 0.5f);
    dualquaternion kept = orthogonal;
    dualquatalign(kept, dualquaternion{makequaternion(0, 0, 1, 0), {}});
    expectquat(kept.real, 0, 1, 0, 0); // a dot of 0 leaves it as it was
}

// The identity turn with a translation, scaled by any non-zero factor,
// converts to the same matrix.
TEST(ModelMath, TranslationSurvivesTheLengthDivision)
{
    dualquaternion d;
    dualquatfromrotation(d, makequaternion(0, 0, 0, 1), makevec3(2, 4, 6));
    // The dual part is half the translation times the rotation. With the identity turn that is
    // just (2, 4, 6) / 2, with w at 0.
    expectquat(d.dual, 1, 2, 3, 0);
    // The translation is twice dual times conj(real), divided by the squared length. At scale 3
    // the x part is 2 * 3 * 3 / 9 = 2; without the division it would be 18. The negative factor
    // shows that the sign cancels as well.
    for(float scale : {1.0f, 3.0f, -0.5f})
    {
        dualquaternion scaled = d;
        float *f = &scaled.real.x;
        for(int k = 0; k < 8; k++)
            f[k] *= scale;
        affinematrix m;
        affinefromdualquat(m, scaled);
        expectrow(m.a, 1, 0, 0, 2);
        expectrow(m.b, 0, 1, 0, 4);
        expectrow(m.c, 0, 0, 1, 6);
    }
}

TEST(ModelMath, InverseAndTransformAreConsistent)
{
    std::mt19937 rng(99);
    for(int i = 0; i < 50; i++)
    {
        dualquaternion d, inverse, product;
        dualquatfromrotation(d, randomunitquat(rng), randomvec(rng, 20));
        inverse = d;
        dualquatinvert(inverse);
        dualquatmultiply(product, d, inverse);
        // A transform times its inverse must be the identity with w = +1. The dual part gets the
        // wider tolerance because it carries products of translations up to 20 along each axis.
        expectquat(product.real, 0, 0, 0, 1, 1e-5f);
        expectquat(product.dual, 0, 0, 0, 0, 1e-4f);

        // the transform of a point is the affine matrix's image of it
        vec3 p = randomvec(rng, 10);
        affinematrix m;
        affinefromdualquat(m, d);
        vec3 a = dualquattransform(d, p), b = affinepoint(m, p);
        EXPECT_NEAR(a.x, b.x, 1e-3f);
        EXPECT_NEAR(a.y, b.y, 1e-3f);
        EXPECT_NEAR(a.z, b.z, 1e-3f);

        // composition applies the right-hand transform first
        dualquaternion e, de;
        dualquatfromrotation(e, randomunitquat(rng), randomvec(rng, 20));
        dualquatmultiply(de, d, e);
        // In d * e the point goes through e and then d. Random transforms do not commute, so
        // swapped factors would fail here.
        vec3 composed = dualquattransform(de, p), stepwise = dualquattransform(d, dualquattransform(e, p));
        EXPECT_NEAR(composed.x, stepwise.x, 1e-3f);
        EXPECT_NEAR(composed.y, stepwise.y, 1e-3f);
        EXPECT_NEAR(composed.z, stepwise.z, 1e-3f);
        // The in-place product must keep the same order as the three-argument one: by becomes by *
        // e, not e * by.
        dualquaternion by = d;
        dualquatmultiplyby(by, e);
        expectquat(by.real, de.real.x, de.real.y, de.real.z, de.real.w);
        expectquat(by.dual, de.dual.x, de.dual.y, de.dual.z, de.dual.w);

        // translating afterwards moves the image in the outer frame
        vec3 t = randomvec(rng, 5);
        dualquaternion moved = d;
        dualquattranslate(moved, t);
        vec3 c = dualquattransform(moved, p);
        // The image moves by t itself. Were the translation applied before d's rotation, it would
        // move by the rotated t instead.
        EXPECT_NEAR(c.x, a.x + t.x, 1e-3f);
        EXPECT_NEAR(c.y, a.y + t.y, 1e-3f);
        EXPECT_NEAR(c.z, a.z + t.z, 1e-3f);
    }
}

// Without a translation orienting is a product with (q, 0); with one the
// dual part goes by conj(q).
TEST(ModelMath, OrientMultipliesTheDualPartByTheConjugate)
{
    std::mt19937 rng(7);
    quaternion q = randomunitquat(rng);
    // The zero dual part means no translation, which is the case where orienting and multiplying
    // by (q, 0) from the left must agree.
    dualquaternion still = {randomunitquat(rng), {}}, byproduct, oriented = still;
    dualquaternion qonly = {q, {}};
    dualquatmultiply(byproduct, qonly, still);
    dualquatorient(oriented, q);
    expectquat(oriented.real, byproduct.real.x, byproduct.real.y, byproduct.real.z, byproduct.real.w);
    expectquat(oriented.dual, 0, 0, 0, 0);

    dualquaternion moving;
    dualquatfromrotation(moving, still.real, makevec3(1, 2, 3));
    dualquaternion turned = moving;
    dualquatorient(turned, q);
    quaternion expected;
    // For a unit q the conjugate is the inverse: x, y and z change sign and w stays. The factor
    // goes on the left of the old dual part, and the order matters.
    quatmultiply(expected, makequaternion(-q.x, -q.y, -q.z, q.w), moving.dual);
    expectquat(turned.dual, expected.x, expected.y, expected.z, expected.w);
}

TEST(ModelMath, AxisTurnsOfMatrices)
{
    affinematrix m = affineidentity();
    affinerotatez(m, PI / 2);
    // The quarter turn takes x to y: the image of (1, 0, 0) is the first column, (0, 1, 0), which
    // the point below confirms.
    expectrow(m.a, 0, -1, 0, 0);
    expectrow(m.b, 1, 0, 0, 0);
    expectrow(m.c, 0, 0, 1, 0);
    vec3 p = affinepoint(m, makevec3(1, 0, 0));
    EXPECT_NEAR(p.x, 0, 1e-6f);
    EXPECT_NEAR(p.y, 1, 1e-6f);

    affinematrix y = affineidentity();
    affinerotatey(y, PI / 2);
    expectrow(y.a, 0, 0, 1, 0); // Ry = ((c, 0, s), (0, 1, 0), (-s, 0, c))
    expectrow(y.c, -1, 0, 0, 0);

    std::mt19937 rng(5);
    for(float angle : {0.3f, -1.2f, 2.5f})
    {
        matrix4x4 a = matrixidentity(), b;
        // Arbitrary entries and not a rotation, so a mistake in any element shows up instead of
        // being hidden by zeros or symmetry.
        for(int i = 0; i < 16; i++)
            a.v[i] = std::uniform_real_distribution<float>(-2, 2)(rng);
        b = a;
        matrixrotatez(a, angle);
        // The general turn about the axis (0, 0, 1) serves as the reference for the z-only
        // function.
        matrixrotate(b, angle, makevec3(0, 0, 1));
        for(int i = 0; i < 16; i++)
            EXPECT_NEAR(a.v[i], b.v[i], 1e-5f) << i;
        // translation and fourth row untouched
        EXPECT_EQ(a.v[12], b.v[12]);
        EXPECT_EQ(a.v[3], b.v[3]);
    }
    // a turn about z by a positive angle takes x to y in the drawing matrix too
    matrix4x4 g = matrixidentity();
    matrixrotate(g, PI / 2, makevec3(0, 0, 1));
    EXPECT_NEAR(g.v[1], 1, 1e-6f); // column 0 = image of x = (0, 1, 0)
}

TEST(ModelMath, RotateAboutKeepsTheImageOfItsPoint)
{
    std::mt19937 rng(11);
    for(int i = 0; i < 20; i++)
    {
        dualquaternion base, pivot;
        dualquatfromrotation(base, randomunitquat(rng), randomvec(rng, 10));
        // The pivot's translation is kept in t because that is the point to turn about. Its random
        // rotation must have no effect on where the point lands.
        vec3 t = randomvec(rng, 10);
        dualquatfromrotation(pivot, randomunitquat(rng), t);
        affinematrix m;
        affinefromdualquat(m, base);
        vec3 before = affinepoint(m, t);
        rotationmatrix r;
        rotationfromquat(r, randomunitquat(rng));
        affinematrix turned = m;
        affinerotateabout(turned, r, pivot);
        // A turn about t leaves t in place, so the base transform sends it to the same point
        // before and after, whatever r is.
        vec3 after = affinepoint(turned, t);
        EXPECT_NEAR(after.x, before.x, 1e-3f);
        EXPECT_NEAR(after.y, before.y, 1e-3f);
        EXPECT_NEAR(after.z, before.z, 1e-3f);
    }
}

TEST(ModelMath, LerpAndProductOfAffineMatrices)
{
    affinematrix a = affineidentity(), b;
    // Turns about different axes, each with a translation, so that swapped factors or a lost
    // offset change the result.
    affinerotatez(a, 0.7f);
    a.a.w = 1;
    a.b.w = -2;
    a.c.w = 3;
    b = affineidentity();
    affinerotatey(b, -0.4f);
    b.c.w = 5;
    affinematrix ab;
    affinemultiply(ab, a, b);
    vec3 p = makevec3(0.5f, -1, 2);
    vec3 composed = affinepoint(ab, p), stepwise = affinepoint(a, affinepoint(b, p));
    EXPECT_NEAR(composed.x, stepwise.x, 1e-5f);
    EXPECT_NEAR(composed.y, stepwise.y, 1e-5f);
    EXPECT_NEAR(composed.z, stepwise.z, 1e-5f);

    affinematrix half;
    affinelerp(half, a, b, 0.5f);
    // Each element is blended on its own: halfway between the z offsets 3 and 5 is 4.
    EXPECT_NEAR(half.c.w, 4, 1e-6f);
    // With weight 1 the result is b. Output and first input are the same matrix here, so each
    // element has to be read before it is overwritten.
    affinelerp(a, a, b, 1); // may write over an input
    EXPECT_NEAR(a.c.w, 5, 1e-6f);
    EXPECT_NEAR(a.a.x, b.a.x, 1e-6f);
}

// A zero length comes from empty blends and bad model data: the identity,
// never NaNs that would reach a drawn matrix.
TEST(ModelMath, ZeroLengthGivesTheIdentity)
{
    quaternion q = makequaternion(0, 0, 0, 0);
    quatnormalize(q);
    expectquat(q, 0, 0, 0, 1);
    // Every ordered comparison with NaN is false, and so is equality with zero. The length must
    // therefore be tested for being greater than zero, with all else taken as the identity.
    quaternion nan = makequaternion(NAN, 0, 0, 1);
    quatnormalize(nan);
    expectquat(nan, 0, 0, 0, 1);
    // What a blend with no contributions leaves behind; dividing by its squared length would be 0
    // / 0.
    dualquaternion zero = {};
    affinematrix m;
    affinefromdualquat(m, zero);
    expectrow(m.a, 1, 0, 0, 0);
    expectrow(m.b, 0, 1, 0, 0);
    expectrow(m.c, 0, 0, 1, 0);
    // 9 + 16 + 144 = 169, the square of 13.
    EXPECT_NEAR(veclength(makevec3(3, 4, 12)), 13, 1e-6f);
}
