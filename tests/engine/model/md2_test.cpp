// The md2 reader on files the test writes: triangles from strips and fans, shared corners, mirrored frames, refusals, cut files, the normal table, and assimp's view.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "engine/model/vertmodel.h"
#include "tests/support/consolecapture.h"
#include "tests/support/modelfiles.h"

namespace
{

struct tri
{
    int a, b, c;
    bool operator==(const tri &o) const { return a == o.a && b == o.b && c == o.c; }
};

std::vector<tri> trisof(const vertexmesh *m)
{
    std::vector<tri> out;
    for(int i = 0; i < m->numtris; i++)
        out.push_back({m->tris[i].vert[0], m->tris[i].vert[1], m->tris[i].vert[2]});
    return out;
}

// A file whose vertex i sits at (i, 2i, 3i) with normal index i in every frame.
md2file plainfile(int numvertices, int frames)
{
    md2file f;
    f.numvertices = numvertices;
    for(int k = 0; k < frames; k++)
    {
        md2file::frame fr;
        fr.translate[0] = float(k);
        for(int i = 0; i < numvertices; i++)
            fr.verts.push_back({uint8_t(i), uint8_t(2 * i), uint8_t(3 * i), uint8_t(i % 162)});
        f.frames.push_back(fr);
    }
    return f;
}

class Md2Reader : public testing::Test
{
protected:
    scratchdir dir;

    // The group read from the bytes, or null.
    vertexmeshgroup *read(const std::string &bytes)
    {
        std::string path = dir.write("tris.md2", bytes);
        return static_cast<vertexmeshgroup *>(loadmd2meshgroup(path.c_str()));
    }
};

TEST_F(Md2Reader, StripsAndFansMakeTheirTriangles)
{
    md2file f = plainfile(9, 1);
    // strip a..e, then fan a..d; distinct texture coordinates keep the drawn indices in order
    f.addlist({{0, 0, 0}, {0.1f, 0, 1}, {0.2f, 0, 2}, {0.3f, 0, 3}, {0.4f, 0, 4}}, false);
    f.addlist({{0.5f, 0, 5}, {0.6f, 0, 6}, {0.7f, 0, 7}, {0.8f, 0, 8}}, true);
    vertexmeshgroup *g = read(f.bytes());
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->meshes.count, 1);
    vertexmesh *m = static_cast<vertexmesh *>(g->meshes[0]);
    EXPECT_EQ(m->name, nullptr);
    std::vector<tri> want = {{0, 1, 2}, {1, 3, 2}, {2, 3, 4}, {5, 6, 7}, {5, 7, 8}};
    EXPECT_EQ(trisof(m), want);
    delete g;
}

TEST_F(Md2Reader, CornersShareByTextureCoordinateAndVertex)
{
    md2file f = plainfile(3, 1);
    f.addlist({{0, 0, 0}, {0, 0, 1}, {0, 0, 2}}, false);
    // vertex 0 again with another texture coordinate: a second drawn vertex
    f.addlist({{0.5f, 0, 0}, {0, 0, 1}, {0, 0, 2}}, false);
    vertexmeshgroup *g = read(f.bytes());
    ASSERT_NE(g, nullptr);
    vertexmesh *m = static_cast<vertexmesh *>(g->meshes[0]);
    EXPECT_EQ(m->numverts, 4);
    EXPECT_EQ(m->numtris, 2);
    EXPECT_EQ(m->tcverts[3].u, 0.5f);
    // both lists name the triples (0, 0, 1) and (0, 0, 2) alike
    EXPECT_EQ(m->tris[0].vert[1], m->tris[1].vert[1]);
    EXPECT_EQ(m->tris[0].vert[2], m->tris[1].vert[2]);
    EXPECT_NE(m->tris[0].vert[0], m->tris[1].vert[0]);
    // both drawn copies carry the one frame vertex
    EXPECT_EQ(m->verts[3].pos[0], m->verts[0].pos[0]);
    delete g;
}

TEST_F(Md2Reader, FramesAreScaledMirroredAndShareTheirTopology)
{
    md2file f = plainfile(3, 10);
    for(int k = 0; k < 10; k++)
    {
        f.frames[size_t(k)].scale[1] = 0.5f;
        f.frames[size_t(k)].translate[1] = 1;
    }
    f.addlist({{0, 0, 0}, {0, 1, 1}, {1, 1, 2}}, false);
    vertexmeshgroup *g = read(f.bytes());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->numframes, 10);
    EXPECT_EQ(g->totalframes(), 10);
    vertexmesh *m = static_cast<vertexmesh *>(g->meshes[0]);
    ASSERT_EQ(m->numverts, 3);
    // vertex 2 of frame 7: (7 + 2, -(1 + 0.5 * 4), 6), normal index 2 mirrored in y
    const framevertex &v = m->verts[7 * 3 + 2];
    EXPECT_FLOAT_EQ(v.pos[0], 9);
    EXPECT_FLOAT_EQ(v.pos[1], -3);
    EXPECT_FLOAT_EQ(v.pos[2], 6);
    EXPECT_FLOAT_EQ(v.norm[0], md2normaltable[2][0]);
    EXPECT_FLOAT_EQ(v.norm[1], -md2normaltable[2][1]);
    EXPECT_FLOAT_EQ(v.norm[2], md2normaltable[2][2]);
    EXPECT_EQ(m->tcverts[2].u, 1.0f);
    delete g;
}

TEST(Md2NormalTable, EndsAreTheFormatsOwn)
{
    EXPECT_FLOAT_EQ(md2normaltable[0][0], -0.525731f);
    EXPECT_FLOAT_EQ(md2normaltable[0][1], 0);
    EXPECT_FLOAT_EQ(md2normaltable[0][2], 0.850651f);
    EXPECT_FLOAT_EQ(md2normaltable[161][0], -0.688191f);
    EXPECT_FLOAT_EQ(md2normaltable[161][1], -0.587785f);
    EXPECT_FLOAT_EQ(md2normaltable[161][2], -0.425325f);
    for(const float *n : md2normaltable)
        EXPECT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1, 1e-5);
}

TEST(Md2NormalTable, EqualsWhatAssimpReadsBack)
{
    REQUIRE_TOOL("assimp");
    std::string out;
    ASSERT_TRUE(runcommand("/usr/bin/python3 " + shellquote(std::string(PROJECT_SOURCE_DIR) + "/tools/md2normals.py"), out)) << out;
    std::istringstream lines(out);
    for(int i = 0; i < 162; i++)
    {
        float x = 0, y = 0, z = 0;
        ASSERT_TRUE(lines >> x >> y >> z) << i;
        EXPECT_NEAR(md2normaltable[i][0], x, 1e-5) << i;
        EXPECT_NEAR(md2normaltable[i][1], y, 1e-5) << i;
        EXPECT_NEAR(md2normaltable[i][2], z, 1e-5) << i;
    }
}

// A small valid file to damage.
md2file fixture()
{
    md2file f = plainfile(4, 2);
    f.addlist({{0, 0, 0}, {0, 1, 1}, {1, 1, 2}, {1, 0, 3}}, true);
    f.addlist({{0, 0, 0}, {0, 1, 1}, {1, 1, 2}}, false);
    return f;
}

// Overwrites the int32 at a header offset.
std::string withheader(std::string bytes, int offset, int32_t value)
{
    memcpy(&bytes[size_t(offset)], &value, 4);
    return bytes;
}

TEST_F(Md2Reader, RefusesWhatItCannotReadSafely)
{
    const std::string good = fixture().bytes();
    vertexmeshgroup *whole = read(good);
    ASSERT_NE(whole, nullptr) << "the fixture itself";
    delete whole;
    md2file badindex = fixture();
    badindex.addlist({{0, 0, 0}, {0, 0, 1}, {0, 0, 4}}, false); // vertex 4 of 4
    md2file badnormal = fixture();
    badnormal.frames[1].verts[2][3] = 162;
    md2file pastcount = fixture();
    pastcount.commandcount = 10; // the first list needs 13 words
    std::string idp3 = good;
    idp3[3] = '3';
    struct
    {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"version 7", withheader(good, 4, 7)},
        {"md3 magic", idp3},
        {"empty", ""},
        {"header only", good.substr(0, 68)},
        {"frame size below its vertices", withheader(good, 16, 40)},
        {"negative vertex count", withheader(good, 24, -1)},
        {"negative frame count", withheader(good, 40, -3)},
        {"no frames", withheader(good, 40, 0)},
        {"huge frame count", withheader(good, 40, 0x7FFFFFFF)},
        {"frames past the end", withheader(good, 56, int32_t(good.size()) - 60)},
        {"negative frames offset", withheader(good, 56, -8)},
        {"negative commands offset", withheader(good, 60, -4)},
        {"vertex index past the frame", badindex.bytes()},
        {"normal index past the table", badnormal.bytes()},
        {"list past the command count", pastcount.bytes()},
    };
    for(const auto &c : cases)
    {
        vertexmeshgroup *g = read(c.bytes);
        EXPECT_EQ(g, nullptr) << c.what;
        delete g;
    }
    // a command count past the file pads with zeros, which end the lists
    vertexmeshgroup *g = read(withheader(good, 36, 0x40000000));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(static_cast<vertexmesh *>(g->meshes[0])->numtris, 3);
    delete g;
}

TEST_F(Md2Reader, DrawnVerticesPastSixteenBitsAreRefusedWithAMessage)
{
    md2file f = plainfile(3, 1);
    // every corner with its own texture coordinate: 65538 drawn vertices
    for(int i = 0; i < 65538 / 3; i++)
        f.addlist({{float(3 * i), 0, 0}, {float(3 * i + 1), 0, 1}, {float(3 * i + 2), 0, 2}}, false);
    EXPECT_EQ(read(f.bytes()), nullptr);
    EXPECT_EQ(lastconsoleline().rfind("md2: more than 65535 vertices in ", 0), 0u) << lastconsoleline();
}

TEST_F(Md2Reader, EveryCutOfTheFileIsRefusedOrWhole)
{
    const std::string good = fixture().bytes();
    for(size_t n = 0; n < good.size(); n++)
    {
        vertexmeshgroup *g = read(good.substr(0, n));
        // cut inside the commands, the lists that remain whole still read
        if(g)
        {
            EXPECT_TRUE(g->checklimits()) << n;
        }
        delete g;
    }
}

TEST_F(Md2Reader, CountsAndBoundsAgreeWithAssimp)
{
    REQUIRE_TOOL("assimp");
    // one triangle first, then a strip of four; one texture coordinate per vertex, so both share by vertex
    md2file one = plainfile(3, 1);
    one.frames[0].translate[0] = 0;
    one.addlist({{0, 0, 0}, {0, 0, 1}, {0, 0, 2}}, false);
    one.triangles = {{0, 1, 2}};
    md2file strip = plainfile(6, 1);
    strip.frames[0].translate[0] = 0;
    strip.frames[0].verts[5] = {40, 7, 90, 0};
    strip.addlist({{0, 0, 1}, {0, 0, 2}, {0, 0, 3}, {0, 0, 4}, {0, 0, 5}}, false);
    strip.triangles = {{1, 2, 3}, {2, 4, 3}, {3, 4, 5}};
    const md2file *files[] = {&one, &strip};
    for(const md2file *f : files)
    {
        std::string path = dir.write("check.md2", f->bytes());
        assimpcounts a = assimpinfo(path);
        ASSERT_TRUE(a.ok);
        vertexmeshgroup *g = static_cast<vertexmeshgroup *>(loadmd2meshgroup(path.c_str()));
        ASSERT_NE(g, nullptr);
        vertexmesh *m = static_cast<vertexmesh *>(g->meshes[0]);
        EXPECT_EQ(m->numtris, a.faces);
        EXPECT_EQ(m->numverts, a.vertices);
        vec3 lo = makevec3(1e9f, 1e9f, 1e9f), hi = makevec3(-1e9f, -1e9f, -1e9f);
        m->calcbb(0, lo, hi, affineidentity());
        // assimp turns (x, y, z) into (x, z, -y); the reader into (x, -y, z)
        EXPECT_NEAR(lo.x, a.minimum[0], 1e-4);
        EXPECT_NEAR(hi.x, a.maximum[0], 1e-4);
        EXPECT_NEAR(lo.y, a.minimum[2], 1e-4);
        EXPECT_NEAR(hi.y, a.maximum[2], 1e-4);
        EXPECT_NEAR(lo.z, a.minimum[1], 1e-4);
        EXPECT_NEAR(hi.z, a.maximum[1], 1e-4);
        delete g;
    }
}

} // namespace
