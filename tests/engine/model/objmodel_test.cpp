// The obj reader on files the test writes: fans, negative and empty indices, groups, shared corners, texture flips, smoothing limits, malformed lines and assimp's view.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/model/meshstats.h"
#include "engine/model/vertmodel.h"
#include "tests/support/consolecapture.h"
#include "tests/support/modelfiles.h"

namespace
{

class ObjReader : public testing::Test
{
protected:
    scratchdir dir;

    vertexmeshgroup *read(const std::string &text, float limit = 2, const char *name = "tris.obj")
    {
        std::string path = dir.write(name, text);
        return static_cast<vertexmeshgroup *>(loadobjmeshgroup(path.c_str(), limit));
    }
    static vertexmesh *meshof(vertexmeshgroup *g, int i = 0) { return static_cast<vertexmesh *>(g->meshes[i]); }
    static vec3 posof(const vertexmesh *m, int i) { return makevec3(m->verts[i].pos[0], m->verts[i].pos[1], m->verts[i].pos[2]); }
    static vec3 normof(const vertexmesh *m, int i) { return makevec3(m->verts[i].norm[0], m->verts[i].norm[1], m->verts[i].norm[2]); }
};

const char *const square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

TEST_F(ObjReader, PolygonsBecomeFansOfTheirCorners)
{
    vertexmeshgroup *g = read(std::string(square) + "f 1 2 3 4\n");
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->meshes.count, 1);
    vertexmesh *m = meshof(g);
    EXPECT_EQ(m->name, nullptr);
    ASSERT_EQ(m->numverts, 4);
    ASSERT_EQ(m->numtris, 2);
    // vertex i is corner i + 1
    const int want[2][3] = {{2, 1, 0}, {3, 2, 0}};
    for(int t = 0; t < 2; t++)
        for(int k = 0; k < 3; k++)
            EXPECT_EQ(m->tris[t].vert[k], want[t][k]);
    // (x, y, z) of the file is (z, -x, y)
    vec3 p = posof(m, 2);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, -1);
    EXPECT_EQ(p.z, 1);
    delete g;
}

TEST_F(ObjReader, IndicesCountBackAndMayBeAbsent)
{
    vertexmeshgroup *g = read("v 1 0 0\nv 0 1 0\nv 0 0 1\nvn 1 0 0\nvn 0 1 0\nvn 0 0 1\nf -3 -2 -1\nf 1//1 2//2 3//3\n");
    ASSERT_NE(g, nullptr);
    vertexmesh *m = meshof(g);
    ASSERT_EQ(m->numtris, 2);
    // -3 -2 -1 after three positions are positions 1, 2, 3
    EXPECT_EQ(posof(m, m->tris[0].vert[2]).z, 0);
    EXPECT_EQ(posof(m, m->tris[0].vert[2]).y, -1);
    // the empty texture index leaves (0, 0); the file's normals are taken, turned
    for(int k = 0; k < 3; k++)
    {
        int v = m->tris[1].vert[k];
        EXPECT_EQ(m->tcverts[v].u, 0);
        EXPECT_EQ(m->tcverts[v].v, 0);
    }
    vec3 n = normof(m, m->tris[1].vert[2]); // corner 1//1: the file's (1, 0, 0)
    EXPECT_EQ(n.x, 0);
    EXPECT_EQ(n.y, -1);
    EXPECT_EQ(n.z, 0);
    delete g;
}

TEST_F(ObjReader, GroupsNameMeshesAndCornersShareWithinThem)
{
    const char *text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvt 0.25 0.75\nvt 0.5 0.5\n"
                       "g body\nf 1/1 2/1 3/1\nf 2/1 4/1 3/1\nf 1/2 2/1 3/1\n"
                       "g  head  \nf 1/1 2/1 3/1\n";
    vertexmeshgroup *g = read(text);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->meshes.count, 2);
    EXPECT_STREQ(g->meshes[0]->name, "body");
    EXPECT_STREQ(g->meshes[1]->name, "head");
    vertexmesh *body = meshof(g, 0), *head = meshof(g, 1);
    // corners 2/1 and 3/1 repeat; 1/2 is position 1 again with another texture coordinate
    EXPECT_EQ(body->numverts, 5);
    EXPECT_EQ(body->numtris, 3);
    EXPECT_EQ(head->numverts, 3);
    // "vt 0.25 0.75" is (0.25, 0.25)
    EXPECT_FLOAT_EQ(body->tcverts[0].u, 0.25f);
    EXPECT_FLOAT_EQ(body->tcverts[0].v, 0.25f);
    EXPECT_EQ(g->numframes, 1);
    delete g;
}

// Two triangles folded along the shared edge by the given angle in degrees,
// corners unshared so that the smoothing decides.
std::string fold(float degrees)
{
    float a = degrees * float(M_PI) / 180;
    char text[512];
    snprintf(text, sizeof(text), "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 0\nv 1 0 0\nv 0 %f %f\nf 1 2 3\nf 4 6 5\n", -std::cos(a), std::sin(a));
    return text;
}

TEST_F(ObjReader, SmoothingMergesNormalsWithinTheLimit)
{
    struct
    {
        float limit, folddegrees;
        bool merged;
    } cases[] = {
        {2, 50, false},  // angle 0 given: no smoothing at all
        {0.5f, 50, true}, // the faces' normals 50 degrees apart: within 60
        {0.5f, 80, false},
        {-1, 170, true}, // -1 merges whatever the angle
        {1, 1, false},   // 1 merges only equal directions
    };
    for(const auto &c : cases)
    {
        vertexmeshgroup *g = read(fold(c.folddegrees), c.limit);
        ASSERT_NE(g, nullptr);
        vertexmesh *m = meshof(g);
        ASSERT_EQ(m->numverts, 6);
        vec3 a = normof(m, 0), b = normof(m, 3);
        bool same = std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f && std::fabs(a.z - b.z) < 1e-5f;
        EXPECT_EQ(same, c.merged) << c.limit << " " << c.folddegrees;
        EXPECT_NEAR(veclength(a), 1, 1e-5);
        delete g;
    }
}

// A crafted spot where 62,500 faces meet, each apex a vertex of its own
// (its own texture coordinate) with a face normal of its own, spread over
// some 80 degrees about the axis, smoothed under 5 degrees: the work stays
// close to linear (testing every pair would be 2e9), and a sample of the
// apexes ends within a small angle of the sum over every normal that
// agrees with theirs.
TEST_F(ObjReader, ManyDistinctNormalsAtOneSpotSmoothInCloseToLinearWork)
{
    const int side = 250, apexes = side * side;
    // corners (1, 0, s) and (0, 1, t): the face of a pair has normal (-s, -t, 1)
    std::string text = "v 0 0 0\nvt 0 0\n";
    for(int k = 0; k < 2 * side; k++)
    {
        char line[64];
        const float s = -4 + 8 * float(k % side) / float(side - 1);
        snprintf(line, sizeof(line), k < side ? "v 1 0 %g\n" : "v 0 1 %g\n", double(s));
        text += line;
    }
    for(int j = 0; j < apexes; j++)
        text += "vt " + std::to_string(j) + " 1\nf 1/" + std::to_string(j + 2) + " " + std::to_string(2 + j / side) + "/1 " +
                std::to_string(2 + side + j % side) + "/1\n";
    const float limit = cosf(5 * float(M_PI) / 180);
    const int64_t before = coincidentnormalcomparisons;
    vertexmeshgroup *g = read(text, limit);
    ASSERT_NE(g, nullptr);
    const int64_t comparisons = coincidentnormalcomparisons - before;
    // a window of direction cells per apex and some normals tested one by one: some hundreds of steps
    EXPECT_LE(comparisons, 512 * int64_t(apexes));
    const vertexmesh *m = meshof(g);
    ASSERT_EQ(m->numtris, apexes);
    // each apex's face normal, found from the read corners
    std::vector<vec3> faces;
    std::vector<int> apexof;
    for(int t = 0; t < m->numtris; t++)
    {
        const uint16_t *c = m->tris[t].vert;
        const vec3 e1 = vecsub(posof(m, c[1]), posof(m, c[0])), e2 = vecsub(posof(m, c[2]), posof(m, c[0]));
        faces.push_back(makevec3(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x));
        for(int k = 0; k < 3; k++)
            if(veclength(posof(m, c[k])) == 0)
                apexof.push_back(c[k]);
        ASSERT_EQ(apexof.size(), faces.size());
    }
    // a sample's smoothed apexes against the exact sums, from which their
    // unsmoothed face normals are up to 1.9 degrees off
    double worst = 0;
    for(int t = 0; t < apexes; t += 307)
    {
        vec3 want = makevec3(0, 0, 0);
        for(const vec3 &f : faces)
            if(vecdot(faces[t], f) >= limit * veclength(faces[t]) * veclength(f))
                want = vecadd(want, f);
        const vec3 got = normof(m, apexof[t]);
        worst = std::max(worst, acos(std::min(1.0, double(vecdot(got, want)) / veclength(want))) * 180 / M_PI);
    }
    EXPECT_LT(worst, 0.75);
    delete g;
}

TEST_F(ObjReader, AreaWeightingCountsTheLargerFaceMore)
{
    // a large and a small face meet at position 1; the normal leans to the large one
    vertexmeshgroup *g = read("v 0 0 0\nv 10 0 0\nv 0 10 0\nv 0 0 1\nf 1 2 3\nf 1 4 2\n");
    ASSERT_NE(g, nullptr);
    vertexmesh *m = meshof(g);
    vec3 n = normof(m, 0);
    // faces: file normals (0, 0, 1) area 50 and (0, 1, 0) area 5, turned into (1, 0, 0) and (0, 0, 1)
    EXPECT_GT(n.x, 5 * n.z);
    delete g;
}

TEST_F(ObjReader, MalformedInputReadsWithTheFallbacks)
{
    struct
    {
        const char *what;
        std::string text;
        int verts, tris;
    } cases[] = {
        {"empty", "", 0, 0},
        {"a corner that is no number ends the line", std::string(square) + "f 1 2 x 3 4\nf 1 2 3\n", 3, 1},
        {"indices out of range are absent", std::string(square) + "f 1 9 -9 0\n", 2, 2},
        {"texture and normal indices out of range", std::string(square) + "f 1/7/7 2/-5/0 3/1/1\n", 3, 1},
        {"stray slashes", std::string(square) + "f 1/ 2// 3///\n", 3, 1},
        {"a long line in pieces", std::string(square) + "f 1 2 3 " + std::string(100000, '4') + "\n", 4, 2},
        {"v without white space is no position", "vx 1 2 3\nv 1 2 3\nf 1 2 1\n", 2, 1},
        {"a position with missing numbers", "v 1\nv\nv 1 2 x\nf 1 2 3\n", 3, 1},
    };
    for(const auto &c : cases)
    {
        vertexmeshgroup *g = read(c.text);
        ASSERT_NE(g, nullptr) << c.what;
        int verts = 0, tris = 0;
        for(mesh *x : g->meshes)
        {
            verts += static_cast<vertexmesh *>(x)->numverts;
            tris += static_cast<vertexmesh *>(x)->numtris;
        }
        EXPECT_EQ(verts, c.verts) << c.what;
        EXPECT_EQ(tris, c.tris) << c.what;
        EXPECT_TRUE(g->checklimits()) << c.what;
        delete g;
    }
    // out-of-range corners are the zero position
    vertexmeshgroup *g = read(std::string(square) + "f 1 9 3\n");
    ASSERT_NE(g, nullptr);
    vec3 p = posof(meshof(g), 1);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(p.z, 0);
    delete g;
    EXPECT_EQ(read(square, 2, "tris.txt"), nullptr);
    EXPECT_EQ(loadobjmeshgroup("no/such/file.obj", 2), nullptr);
    vertexmeshgroup *upper = read(std::string(square) + "f 1 2 3\n", 2, "TRIS.OBJ");
    EXPECT_NE(upper, nullptr);
    delete upper;
}

TEST_F(ObjReader, AMeshPastSixteenBitIndicesIsRefused)
{
    // every corner names another texture coordinate, so none is shared
    std::string withcoords = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    for(int i = 0; i < 70002; i++)
        withcoords += "vt " + std::to_string(i) + " 0\n";
    for(int i = 0; i < 70000 / 3 + 1; i++)
        withcoords += "f 1/" + std::to_string(3 * i + 1) + " 2/" + std::to_string(3 * i + 2) + " 3/" + std::to_string(3 * i + 3) + "\n";
    EXPECT_EQ(read(withcoords), nullptr);

    // two groups of 40000 vertices each fit their meshes but not one group's elements
    std::string twogroups = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    for(int i = 0; i < 80010; i++)
        twogroups += "vt " + std::to_string(i) + " 0\n";
    for(int g = 0; g < 2; g++)
    {
        twogroups += g ? "g second\n" : "g first\n";
        for(int i = 0; i < 40000 / 3 + 1; i++)
        {
            int t = g * 40002 + 3 * i + 1;
            twogroups += "f 1/" + std::to_string(t) + " 2/" + std::to_string(t + 1) + " 3/" + std::to_string(t + 2) + "\n";
        }
    }
    EXPECT_EQ(read(twogroups), nullptr);
    EXPECT_NE(lastconsoleline().find("more than 65535 vertices in one group"), std::string::npos) << lastconsoleline();
}

TEST_F(ObjReader, EveryCutOfAFileReads)
{
    const std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.5 0.5\nvn 0 0 1\ng part\nf 1/1/1 2//1 3/1\nf -1 -2 -3\n";
    for(size_t n = 0; n <= text.size(); n++)
    {
        vertexmeshgroup *g = read(text.substr(0, n));
        ASSERT_NE(g, nullptr) << n;
        EXPECT_TRUE(g->checklimits()) << n;
        delete g;
    }
}

TEST_F(ObjReader, CountsAndBoundsAgreeWithAssimp)
{
    REQUIRE_TOOL("assimp");
    // one triangle pins the axes; then a shape through assimp's own export
    std::string one = dir.write("one.obj", "v 1 2 3\nv 4 2 3\nv 1 6 5\nf 1 2 3\n");
    std::string shape = dir.write("shape.obj", "v 0 0 0\nv 2 0 0\nv 2 3 0\nv 0 3 1\nv 5 5 5\nv 6 5 5\nv 5 7 4\n"
                                               "vt 0 0\nvt 1 0\nvt 1 1\nf 1/1 2/2 3/3 4/1\nf 5/2 6/3 7/1\n");
    std::string exported = dir.file("exported.obj");
    ASSERT_TRUE(runsilently("assimp export " + shellquote(shape) + " " + shellquote(exported) + " -fobj"));
    const std::string files[] = {one, exported};
    for(const std::string &path : files)
    {
        assimpcounts a = assimpinfo(path);
        ASSERT_TRUE(a.ok) << path;
        vertexmeshgroup *g = static_cast<vertexmeshgroup *>(loadobjmeshgroup(path.c_str(), 2));
        ASSERT_NE(g, nullptr) << path;
        long tris = 0, verts = 0;
        vec3 lo = makevec3(1e9f, 1e9f, 1e9f), hi = makevec3(-1e9f, -1e9f, -1e9f);
        for(mesh *x : g->meshes)
        {
            vertexmesh *m = static_cast<vertexmesh *>(x);
            tris += m->numtris;
            verts += m->numverts;
            m->calcbb(0, lo, hi, affineidentity());
        }
        EXPECT_EQ(tris, a.faces) << path;
        // no corner repeats in these files, so sharing cannot differ
        EXPECT_EQ(verts, a.vertices) << path;
        // assimp keeps the file's axes; the reader turns (x, y, z) into (z, -x, y)
        EXPECT_NEAR(lo.x, a.minimum[2], 1e-4) << path;
        EXPECT_NEAR(hi.x, a.maximum[2], 1e-4) << path;
        EXPECT_NEAR(lo.y, -a.maximum[0], 1e-4) << path;
        EXPECT_NEAR(hi.y, -a.minimum[0], 1e-4) << path;
        EXPECT_NEAR(lo.z, a.minimum[1], 1e-4) << path;
        EXPECT_NEAR(hi.z, a.maximum[1], 1e-4) << path;
        delete g;
    }
}

} // namespace
