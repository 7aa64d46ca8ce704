// CPU skinning and the skeletal dual-quaternion maths against a numpy reference.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "base/memory.h"
#include "engine/model/skelmodel.h"
#include "tests/support/outsidetool.h"

namespace
{

// Asks the same interpreter that runnumpy starts, so a numpy installed only for another Python
// does not count. The import's exit status is the answer, and both tests skip when it is not zero.
bool havenumpy()
{
    return system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") == 0;
}

quaternion randomunit(std::mt19937 &rng)
{
    // Four normal deviates scaled to unit length give rotations with no preferred axis. C++ leaves
    // the order of argument evaluation open, so one seed may give other quaternions under another
    // compiler; the tests don't mind, as numpy reads the printed values.
    std::normal_distribution<float> n(0, 1);
    quaternion q = makequaternion(n(rng), n(rng), n(rng), n(rng));
    quatnormalize(q);
    return q;
}

vec3 randomvec(std::mt19937 &rng, float scale)
{
    std::uniform_real_distribution<float> u(-scale, scale);
    return makevec3(u(rng), u(rng), u(rng));
}

// Reads n floats in a row from f. Callers pass the first member of a struct, so a dual quaternion
// has to be eight adjacent floats and a matrix twelve. The trailing space is harmless because the
// scripts use split().
void put(std::ostream &o, const float *f, int n)
{
    for(int i = 0; i < n; i++)
        o << f[i] << ' ';
}

std::string runnumpy(const std::string &script, const std::string &input)
{
    scratchdir dir;
    std::string out;
    const std::string s = dir.write("check.py", script), in = dir.write("input.txt", input);
    // stderr joins the output, so a Python traceback appears in the failure message. A failed run
    // does not stop the caller, but its later search for "bad 0" then fails too.
    EXPECT_TRUE(runcommand("/usr/bin/python3 " + shellquote(s) + " < " + shellquote(in) + " 2>&1", out)) << out;
    return out;
}

// Quaternions are ordered x, y, z, w. rigid() divides both halves by the real part's length, so it
// also accepts an unnormalised blend. For example, real (0, 0, 0, 1) with dual (0.5, 0, 0, 0)
// gives no rotation and the translation (1, 0, 0).
const char *quaternionpython = R"(
import sys
import numpy as np
def qmul(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return np.array([aw*bx + ax*bw + ay*bz - az*by, aw*by - ax*bz + ay*bw + az*bx, aw*bz + ax*by - ay*bx + az*bw, aw*bw - ax*bx - ay*by - az*bz])
def qmat(q):
    x, y, z, w = q / np.linalg.norm(q)
    return np.array([[1-2*(y*y+z*z), 2*(x*y-z*w), 2*(x*z+y*w)], [2*(x*y+z*w), 1-2*(x*x+z*z), 2*(y*z-x*w)], [2*(x*z-y*w), 2*(y*z+x*w), 1-2*(x*x+y*y)]])
def conj(q):
    return np.array([-q[0], -q[1], -q[2], q[3]])
# a unit dual quaternion as rotation matrix and translation
def rigid(d):
    r, e = d[0:4], d[4:8]
    n = np.linalg.norm(r)
    r, e = r / n, e / n
    t = 2 * qmul(e, conj(r))[0:3]
    return qmat(r), t
)";

TEST(SkeletalMaths, DualQuaternionsAndMatrixQuaternionsAgreeWithNumpy)
{
    if(!havenumpy())
        GTEST_SKIP() << "python3-numpy is not installed for /usr/bin/python3 (tools/deps.sh installs it)";
    std::mt19937 rng(77);
    std::ostringstream o;
    // Nine significant digits are enough to carry a float through text unchanged.
    o.precision(9);
    for(int i = 0; i < 100; i++)
    {
        dualquaternion a, b, ab, inv, fixed;
        dualquatfromrotation(a, randomunit(rng), randomvec(rng, 10));
        dualquatfromrotation(b, randomunit(rng), randomvec(rng, 10));
        dualquatmultiply(ab, a, b);
        // Inverting and aligning work in place, so each gets a copy and a and b are still printed
        // as they were made.
        inv = a;
        dualquatinvert(inv);
        fixed = b;
        // Aligning may flip the sign of fixed but must not change its motion. The script therefore
        // wants a real part whose dot product with a's is not negative, and the same rotation and
        // translation as b.
        dualquatalign(fixed, a);
        o << "dq ";
        put(o, &a.real.x, 8);
        put(o, &b.real.x, 8);
        put(o, &ab.real.x, 8);
        put(o, &inv.real.x, 8);
        put(o, &fixed.real.x, 8);
        o << '\n';
    }
    // every branch of the matrix conversion: small turns, and half turns about x, y and z
    std::vector<quaternion> turns;
    for(int i = 0; i < 20; i++)
        turns.push_back(randomunit(rng));
    const float s = sqrtf(0.5f);
    // The trace of a rotation matrix is 4w² - 1, so these three, with w = 0, give -1. The next
    // three have a small w and a dominant x, y or z: the first has w² = 0.04 / 1.05 after
    // normalising, a trace of about -0.85.
    turns.push_back(makequaternion(1, 0, 0, 0));
    turns.push_back(makequaternion(0, 1, 0, 0));
    turns.push_back(makequaternion(0, 0, 1, 0));
    turns.push_back(makequaternion(s, s * 0.1f, 0, s * 0.2f));
    turns.push_back(makequaternion(0.1f, s, 0.2f, 0.1f));
    turns.push_back(makequaternion(0.1f, 0.2f, s, 0.1f));
    for(quaternion q : turns)
    {
        quatnormalize(q);
        dualquaternion d;
        dualquatfromrotation(d, q, randomvec(rng, 5));
        affinematrix m;
        affinefromdualquat(m, d);
        quaternion back = quaternionfrommatrix(m);
        o << "mq ";
        // Three rows of four floats, the translation in the last column. The script compares only
        // the 3x3 part with the returned quaternion, whose sign does not matter because q and -q
        // build the same matrix.
        put(o, &m.a.x, 12);
        put(o, &back.x, 4);
        o << '\n';
    }
    std::string script = std::string(quaternionpython) + R"(
bad = 0
for n, line in enumerate(sys.stdin):
    k, *f = line.split()
    f = np.array([float(x) for x in f])
    if k == "dq":
        a, b, ab, inv, fixed = f[0:8], f[8:16], f[16:24], f[24:32], f[32:40]
        ra, ta = rigid(a)
        rb, tb = rigid(b)
        rab, tab = rigid(ab)
        ri, ti = rigid(inv)
        ok = np.allclose(rab, ra @ rb, atol=1e-4) and np.allclose(tab, ra @ tb + ta, atol=1e-3)
        ok = ok and np.allclose(ri, ra.T, atol=1e-4) and np.allclose(ti, -ra.T @ ta, atol=1e-3)
        rf, tf = rigid(fixed)
        ok = ok and np.dot(fixed[0:4], a[0:4]) >= 0 and np.allclose(rf, rb, atol=1e-4) and np.allclose(tf, tb, atol=1e-3)
    else:
        m, q = f[0:12].reshape(3, 4), f[12:16]
        ok = abs(np.linalg.norm(q) - 1) < 1e-4 and np.allclose(qmat(q), m[:, 0:3], atol=1e-4)
    if not ok:
        bad += 1
        print("line %d (%s) differs" % (n, k))
print("bad", bad)
)";
    std::string out = runnumpy(script, o.str());
    // Counts have no leading zeros, so "bad 10" cannot match. A script that dies early never
    // prints the line and fails here as well.
    EXPECT_NE(out.find("bad 0"), std::string::npos) << out;
}

// Skins random vertices of 1, 2 and 4 weights over random bones with both
// kinds of bone and compares with blending done in numpy: linear blending of
// the matrices, and the normalised blend of dual quaternions each turned onto the running sum's hemisphere.
TEST(Skinning, MatricesAndDualQuaternionsAgreeWithNumpy)
{
    if(!havenumpy())
        GTEST_SKIP() << "python3-numpy is not installed for /usr/bin/python3 (tools/deps.sh installs it)";
    std::mt19937 rng(5);
    const int numbones = 5, numverts = 60;
    skeletalmeshgroup g;
    shareskeleton(&g, nullptr);
    skeleton *s = g.skel;
    s->bones = new bonerecord[numbones];
    s->numbones = numbones;
    s->numframes = 1;
    s->framebones = static_cast<dualquaternion *>(memalloc(sizeof(dualquaternion) * numbones));
    skeletalmesh *m = new skeletalmesh;
    m->group = &g;
    m->numverts = numverts;
    m->verts = meshalloc<skeletalvertex>(numverts);
    dynarrayadd(g.meshes, static_cast<mesh *>(m));
    std::uniform_real_distribution<float> weight(0.05f, 1);
    for(int i = 0; i < numverts; i++)
    {
        skeletalvertex &v = m->verts[i];
        vec3 p = randomvec(rng, 10), n = randomvec(rng, 1);
        float len = sqrtf(n.x * n.x + n.y * n.y + n.z * n.z);
        const float pn[6] = {p.x, p.y, p.z, n.x / len, n.y / len, n.z / len};
        // One copy fills position and normal, so norm has to follow pos without a gap; the normal
        // is read back through v.norm below.
        memcpy(v.pos, pn, sizeof(pn));
        const int counts[3] = {1, 2, 4};
        int count = counts[i % 3];
        int bones[4];
        float weights[4];
        for(int k = 0; k < count; k++)
        {
            // Four consecutive indices modulo five never repeat within a vertex: vertex 2 has four
            // weights and gets bones 2, 3, 4 and 0.
            bones[k] = (i + k) % numbones;
            // The lower bound keeps drawn weights away from zero, which the script takes to mean
            // an unused slot.
            weights[k] = weight(rng);
        }
        int size = 0;
        v.blend = addblendcombination(&g, bones, weights, count, size);
    }
    sortblendcombinations(&g);
    prepareskeleton(s);
    s->usegpuskin = false;
    s->usematrixskin = true;
    ASSERT_TRUE(buildskeletalbuffers(&g, true, false, g.skincache[0]));
    bonecacheentry pose;
    pose.bdata = static_cast<dualquaternion *>(memalloc(sizeof(dualquaternion) * numbones));
    pose.mdata = static_cast<affinematrix *>(memalloc(sizeof(affinematrix) * numbones));
    for(int b = 0; b < numbones; b++)
    {
        dualquatfromrotation(pose.bdata[b], randomunit(rng), randomvec(rng, 5));
        // Matrices are derived from the same dual quaternions, so both skinning calls see one
        // pose.
        affinefromdualquat(pose.mdata[b], pose.bdata[b]);
    }
    blendcacheentry blended;
    blendbones(&g, pose, blended);
    // Eight floats per vertex: the position is at 0 to 2 and the normal at 5 to 7. The two between
    // are not compared.
    std::vector<float> withdq(8 * numverts), withmatrices(8 * numverts);
    skinwithdualquaternions(m, pose.bdata, blended.bdata, s->skinbonecount, true, false, reinterpret_cast<uint8_t *>(withdq.data()));
    skinwithmatrices(m, pose.mdata, blended.mdata, s->skinbonecount, true, false, reinterpret_cast<uint8_t *>(withmatrices.data()));

    std::ostringstream o;
    o.precision(9);
    // the pose holds bones at their posed indices; numpy reads them by bone
    for(int b = 0; b < numbones; b++)
    {
        o << "bone ";
        ASSERT_GE(s->bones[b].interpindex, 0);
        put(o, &pose.bdata[s->bones[b].interpindex].real.x, 8);
        o << '\n';
    }
    for(int i = 0; i < numverts; i++)
    {
        const skeletalvertex &v = m->verts[i];
        // Weights and bones come from the stored combination, not from the arrays drawn above, so
        // numpy blends the same values in the same order. The order matters, since each sign is
        // chosen against the sum so far.
        const blendcombination &c = g.blendcombos[v.blend];
        o << "vert ";
        put(o, v.pos, 3);
        put(o, v.norm, 3);
        put(o, c.weights, 4);
        for(int k = 0; k < 4; k++)
            o << int(c.bones[k]) << ' ';
        put(o, &withdq[8 * i], 3);
        put(o, &withdq[8 * i + 5], 3);
        put(o, &withmatrices[8 * i], 3);
        put(o, &withmatrices[8 * i + 5], 3);
        o << '\n';
    }
    // Bone lines must come first, as vertices look them up by index. The matrix normal is compared
    // without renormalising, so a blend of differing rotations is expected to shorten it, while
    // the dual quaternion normal keeps its length.
    std::string script = std::string(quaternionpython) + R"(
bones = []
bad = 0
for n, line in enumerate(sys.stdin):
    k, *f = line.split()
    f = np.array([float(x) for x in f])
    if k == "bone":
        bones.append(f)
        continue
    p, nrm, w, b = f[0:3], f[3:6], f[6:10], [int(x) for x in f[10:14]]
    dqp, dqn, mp, mn = f[14:17], f[17:20], f[20:23], f[23:26]
    used = [i for i in range(4) if w[i] != 0]
    # each bone on the running sum's hemisphere
    s = np.zeros(8)
    for i in used:
        d = bones[b[i]]
        s += w[i] * (d if i == used[0] or np.dot(d[0:4], s[0:4]) >= 0 else -d)
    r, t = rigid(s)
    lin, tr = np.zeros((3, 3)), np.zeros(3)
    for i in used:
        ri, ti = rigid(bones[b[i]])
        lin += w[i] * ri
        tr += w[i] * ti
    ok = np.allclose(dqp, r @ p + t, atol=2e-3) and np.allclose(dqn, r @ nrm, atol=1e-4)
    ok = ok and np.allclose(mp, lin @ p + tr, atol=2e-3) and np.allclose(mn, lin @ nrm, atol=1e-4)
    if not ok:
        bad += 1
        print("vertex %d with %d weights differs" % (n - len(bones), len(used)))
print("bad", bad)
)";
    std::string out = runnumpy(script, o.str());
    EXPECT_NE(out.find("bad 0"), std::string::npos) << out;
    memfree(pose.bdata);
    memfree(pose.mdata);
    memfree(blended.bdata);
    memfree(blended.mdata);
}

} // namespace
