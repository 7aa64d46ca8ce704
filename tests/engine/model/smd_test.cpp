// The smd reader: nodes, materials, vertices and weights, bind poses, animation frames and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/paths.h"
#include "engine/model/animmodel.h"
#include "engine/model/meshstats.h"
#include "engine/model/model.h"
#include "engine/model/modelformats.h"
#include "engine/model/skelmodel.h"
#include "tests/support/consolecapture.h"
#include "tests/support/modelfiles.h"
#include "tests/support/outsidetool.h"

namespace
{

// Writes smd text into a scratch directory, loads it through the real file path and checks the
// mesh group that comes back. A mesh group has to be loaded before an animation, because
// loadsmdanim takes the group and the frames end up in its skeleton. Most expectations rest on two
// conversions the reader makes: y changes sign and the v coordinate becomes 1 - v. Tests that load
// a group directly delete it themselves, while the last one goes through loadmodelbyname and
// measures work with a global comparison counter.
class SmdReader : public testing::Test
{
protected:
    scratchdir dir;
    // Returns null when the reader refuses the text; otherwise the caller deletes the group.
    // Writing the same name again replaces the input, which lets loops reuse one file name.
    skeletalmeshgroup *load(const std::string &name, const std::string &text, const char *skel = nullptr)
    {
        return loadsmdmeshgroup(dir.write(name, text).c_str(), skel);
    }
    static std::string nodes()
    {
        // Mixes quoted and bare names, a name with a space and a parent other than the root. Ids 0
        // to 3 are kept, so tests using this block get four bones.
        return "nodes\n0 \"root\" -1\n1 spine 0\n2 \"arm\" 0\n3 \"left arm\" 1\n256 \"toomany\" 0\nend\n";
    }
};

TEST_F(SmdReader, NodesMaterialsVerticesAndWeights)
{
    const std::string text = nodes() +
                             "triangles\n"
                             "skin.bmp\n"
                             "0 1 2 3 0 1 0 0.5 0.25\n"
                             "// a comment between corners\n"
                             "0 4 5 6 0 0 1 0 0 2 1 0.3 2 0.3\n"
                             "0 7 8 9 0 0 1 1 1\n"
                             "skin.tga\n"
                             "0 1 2 3 0 1 0 0.5 0.25\n"
                             "0 7 8 9 0 0 1 1 1\n"
                             "0 4 5 6 0 0 1 0 0 2 1 0.3 2 0.3\n"
                             "other\n"
                             "0 1 2 3 0 1 0 0.5 0.25\n"
                             "0 1 2 3 0 1 0 0.5 0.25\n"
                             "0 1 2 3 0 1 0 0.5 0.25\n"
                             // the keyword is known by its first letters: this ends the block,
                             // and the lines after it lie outside any block
                             "endless\n"
                             "0 1 2 3 0 1 0 0.5 0.25\n"
                             "0 1 2 3 0 1 0 0.5 0.25\n"
                             "0 1 2 3 0 1 0 0.5 0.25\n"
                             "end\n";
    skeletalmeshgroup *g = load("a.smd", text);
    ASSERT_NE(g, nullptr) << "no version line is needed";
    skeleton *s = g->skel;
    ASSERT_EQ(s->numbones, 4) << "node 256 is left out";
    EXPECT_STREQ(s->bones[3].name, "left arm");
    EXPECT_EQ(s->bones[3].parent, 1);
    ASSERT_EQ(g->meshes.length(), 2) << "no material after the block's end";
    EXPECT_STREQ(g->meshes[0]->name, "skin");
    EXPECT_STREQ(g->meshes[1]->name, "other");
    // The three corners under this material are identical, and the triangle is still kept although
    // it has no area.
    EXPECT_EQ(static_cast<skeletalmesh *>(g->meshes[1])->numtris, 1);
    skeletalmesh *m = static_cast<skeletalmesh *>(g->meshes[0]);
    // skin.bmp and skin.tga differ only in extension, which the mesh name drops. The second
    // triangle lists the same three corners in another order, so it adds a triangle but no
    // vertices.
    ASSERT_EQ(m->numtris, 2) << "both materials in one mesh";
    EXPECT_EQ(m->numverts, 3) << "equal vertices stored once";
    // stored in reverse: the first corner is the last index
    const skeletalvertex &v = m->verts[m->tris[0].vert[2]];
    EXPECT_FLOAT_EQ(v.pos[0], 1);
    // The file has y = 2; the reader mirrors y for positions and normals alike.
    EXPECT_FLOAT_EQ(v.pos[1], -2);
    EXPECT_FLOAT_EQ(v.pos[2], 3);
    EXPECT_FLOAT_EQ(v.norm[1], -1);
    EXPECT_FLOAT_EQ(v.u, 0.5f);
    // The file's v of 0.25 is flipped: 1 - 0.25 = 0.75.
    EXPECT_FLOAT_EQ(v.v, 0.75f);
    // A vertex holds only an index into the group's table of blend combinations. This corner has
    // no link list, so its leading bone 0 gets the full weight.
    const blendcombination &one = g->blendcombos[v.blend];
    EXPECT_FLOAT_EQ(one.weights[0], 1);
    EXPECT_EQ(one.bones[0], 0);
    // Reversing the corners leaves the middle one in place, so vert[1] is the file's second
    // corner, the one with two links.
    const blendcombination &three = g->blendcombos[m->verts[m->tris[0].vert[1]].blend];
    // The links give 0.3 to bone 1 and 0.3 to bone 2; the remaining 1 - 0.6 = 0.4 goes to bone 0,
    // the number that starts the line.
    EXPECT_NEAR(three.weights[0], 0.4f, 1e-6f);
    EXPECT_EQ(three.bones[0], 0);
    EXPECT_NEAR(three.weights[1], 0.3f, 1e-6f);
    EXPECT_EQ(three.bones[1], 1);
    EXPECT_EQ(three.bones[2], 2);
    delete g;
}

TEST_F(SmdReader, BindPoseIsComposedDownTheParents)
{
    const std::string text = "version 1\n" + nodes() +
                             "skeleton\ntime 0\n0 1 0 0 0 0 0\n1 0 2 0 0 0 1.5707963\nend\n"
                             "triangles\nm\n0 0 0 0 0 0 1 0 0\n0 1 0 0 0 0 1 0 0\n0 0 1 0 0 0 1 0 0\nend\n";
    skeletalmeshgroup *g = load("b.smd", text);
    ASSERT_NE(g, nullptr);
    skeleton *s = g->skel;
    vec3 p = dualquattransform(s->bones[1].base, makevec3(1, 0, 0));
    // (1,0,0) turned a quarter about z (mirrored: the other way), moved by (0,-2,0), then by bone 0's (1,0,0)
    EXPECT_NEAR(p.x, 1, 1e-4f);
    // The mirrored quarter turn takes (1,0,0) to (0,-1,0), bone 1's offset makes it (0,-3,0) and
    // bone 0's makes it (1,-3,0). Without the parent's pose x would be 0.
    EXPECT_NEAR(p.y, -3, 1e-4f);
    dualquaternion back;
    // A pose multiplied by its inverse is the identity, whose real quaternion has w = 1.
    dualquatmultiply(back, s->bones[1].base, s->bones[1].invbase);
    EXPECT_NEAR(back.real.w, 1, 1e-5f);
    delete g;
}

TEST_F(SmdReader, AnimationFramesFillGapsFromTheFirstFrame)
{
    const std::string mesh = "version 1\nnodes\n0 a -1\n1 b 0\n2 c 1\nend\n"
                             "triangles\nm\n0 0 0 0 0 0 1 0 0\n1 1 0 0 0 0 1 0 0\n2 0 1 0 0 0 1 0 0\nend\n";
    skeletalmeshgroup *g = load("c.smd", mesh);
    ASSERT_NE(g, nullptr);
    // Time 1 is absent, and time 2 gives only bone 0 plus a bone 7 the skeleton does not have. The
    // frames must still come out complete for all three bones.
    const std::string anim = "version 1\nnodes\n0 a -1\n1 b 0\n2 c 1\nend\nskeleton\n"
                             "0 9 9 9 0 0 0\n" // before any time: nowhere to go
                             "time 0\n0 1 0 0 0 0 0\n1 2 0 0 0 0 0\n2 3 0 0 0 0 0\n"
                             "time 2\n0 5 0 0 0 0 0\n7 1 1 1 0 0 0\nend\n";
    const std::string path = dir.write("walk.smd", anim);
    animationrange *a = loadsmdanim(g, path.c_str());
    ASSERT_NE(a, nullptr);
    // Times start at 0, so a last time of 2 makes three frames, the skipped one included.
    EXPECT_EQ(a->range, 3);
    EXPECT_EQ(loadsmdanim(g, path.c_str()), a) << "read once";
    // Still three after the second call, so the repeated load appended no frames.
    EXPECT_EQ(g->skel->numframes, 3);
    // Poses lie frame after frame with three bones each: bone b of frame n is at 3 * n + b.
    const dualquaternion *f = g->skel->framebones;
    for(int b = 0; b < 3; b++)
    {
        EXPECT_EQ(memcmp(&f[3 + b], &f[b], sizeof(dualquaternion)), 0) << "frame 1 is a copy of frame 0";
        // Bone 0 is left out because time 2 gives it a pose of its own, checked after the loop.
        if(b)
        {
            EXPECT_EQ(memcmp(&f[6 + b], &f[b], sizeof(dualquaternion)), 0) << "bone " << b << " of frame 2 from frame 0";
        }
    }
    // f[6] is bone 0 of frame 2. Transforming the origin leaves just the translation, x = 5.
    EXPECT_NEAR(dualquattransform(f[6], makevec3(0, 0, 0)).x, 5, 1e-4f);
    delete g;
}

TEST_F(SmdReader, BadInputIsRefusedOrDropped)
{
    // The version line and its newline take ten characters, so good.substr(10) is all that follows
    // and a case can put another version in front.
    const std::string good = "version 1\nnodes\n0 a -1\nend\ntriangles\nm\n0 0 0 0 0 0 1 0 0\n0 1 0 0 0 0 1 0 0\n0 0 1 0 0 0 1 0 0\nend\n";
    struct badcase
    {
        const char *what;
        std::string text;
    } cases[] = {
        {"version 2", "version 2\n" + good.substr(10)},
        {"vertex bone past the nodes", "nodes\n0 a -1\nend\ntriangles\nm\n3 0 0 0 0 0 1 0 0\n0 1 0 0 0 0 1 0 0\n0 0 1 0 0 0 1 0 0\nend\n"},
        {"link bone past the nodes", "nodes\n0 a -1\nend\ntriangles\nm\n0 0 0 0 0 0 1 0 0 1 9 1\n0 1 0 0 0 0 1 0 0\n0 0 1 0 0 0 1 0 0\nend\n"},
        {"parent after its child", "nodes\n0 a 1\n1 b -1\nend\n" + good.substr(good.find("triangles"))},
        {"nothing", "not a model\n"},
        {"triangles without nodes", "triangles\nm\n0 0 0 0 0 0 1 0 0\n0 1 0 0 0 0 1 0 0\n0 0 1 0 0 0 1 0 0\nend\n"},
    };
    for(const badcase &c : cases)
        EXPECT_EQ(load("bad.smd", c.text), nullptr) << c.what;
    // a short vertex line ends the block and drops its triangle
    skeletalmeshgroup *g = load("short.smd", good.substr(0, good.find("0 0 1 0")) + "0 0\nend\n");
    ASSERT_NE(g, nullptr);
    // The search already matches inside the first vertex line, after four numbers, so that line
    // becomes six numbers instead of nine. The mesh for material m exists by then and stays,
    // without triangles.
    EXPECT_EQ(static_cast<skeletalmesh *>(g->meshes[0])->numtris, 0);
    delete g;
    // every cut and an overlong line are read safely
    const std::string longline = good + std::string(2000, '7') + "\n";
    // Starts with an empty file and grows by three characters a step. A cut may give a group or
    // null, and deleting null does nothing.
    for(size_t cut = 0; cut <= longline.size(); cut += 3)
        delete load("cut.smd", longline.substr(0, cut));
}

TEST_F(SmdReader, FacesAndBoundsAgreeWithAssimp)
{
    REQUIRE_TOOL("assimp");
    // Two triangles form a sloped quad with extents 4, 4 and 8.
    const std::string text = "version 1\nnodes\n0 \"root\" -1\n1 \"tip\" 0\nend\nskeleton\ntime 0\n0 0 0 0 0 0 0\n1 0 0 4 0 0 0\nend\n"
                             "triangles\nskin\n0 0 0 0 0 0 1 0 0\n0 4 0 0 0 0 1 1 0\n1 0 4 8 0 0 1 0 1\n"
                             "skin\n0 4 0 0 0 0 1 1 0\n1 4 4 8 0 0 1 1 1\n1 0 4 8 0 0 1 0 1\nend\n";
    std::vector<std::string> files = {dir.write("quad.smd", text)};
    for(const char *sample : {"/usr/share/assimp/models/SMD/triangle.smd", "/usr/share/assimp/models/SMD/holy_grailref.smd"})
        if(std::filesystem::exists(sample))
            files.push_back(sample);
    for(const std::string &path : files)
    {
        assimpcounts a = assimpinfo(path);
        ASSERT_TRUE(a.ok) << path;
        skeletalmeshgroup *g = loadsmdmeshgroup(path.c_str(), nullptr);
        ASSERT_NE(g, nullptr) << path;
        long tris = 0;
        // The limits start inside out so that the first vertex replaces both.
        float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
        for(mesh *x : g->meshes)
        {
            skeletalmesh *m = static_cast<skeletalmesh *>(x);
            tris += m->numtris;
            for(int i = 0; i < m->numverts; i++)
                for(int k = 0; k < 3; k++)
                {
                    // back into the file's axes
                    float v = k == 1 ? -m->verts[i].pos[k] : m->verts[i].pos[k];
                    lo[k] = fminf(lo[k], v);
                    hi[k] = fmaxf(hi[k], v);
                }
        }
        EXPECT_EQ(tris, a.faces) << path;
        // Adds up the differences of the three extents, so a swap of axes cancels out: 4 + 4 + 8
        // is 16 in any order.
        float span = 0;
        for(int k = 0; k < 3; k++)
            span += (hi[k] - lo[k]) - (a.maximum[k] - a.minimum[k]);
        EXPECT_NEAR(span, 0, 1e-2f) << path << " (extents, whatever axes assimp picks)";
        delete g;
    }
    if(std::filesystem::exists("/usr/share/assimp/models/invalid/empty.smd"))
    {
        EXPECT_EQ(loadsmdmeshgroup("/usr/share/assimp/models/invalid/empty.smd", nullptr), nullptr);
    }
}

// Vertices are merged by everything the merge compares, so 65,532 vertices
// at one spot that differ only in u load in a number of comparisons close
// to linear, each its own vertex.
TEST_F(SmdReader, DistinctVerticesAtOneSpotMergeInCloseToLinearWork)
{
    // The model is found by name under the home directory, so this must point at the scratch
    // directory before the load.
    ASSERT_NE(sethomedirectory(dir.path.string().c_str()), nullptr);
    const int n = 65532;
    std::string text = "version 1\nnodes\n0 \"root\" -1\nend\nskeleton\ntime 0\n0 0 0 0 0 0 0\nend\ntriangles\n";
    for(int t = 0; t < n / 3; t++)
    {
        text += "skin\n";
        // u runs from 0 to 65,531, and a float holds each of these whole numbers exactly, so no
        // two vertices become equal by rounding.
        for(int k = 0; k < 3; k++)
            text += "0 0 0 0 0 0 1 " + std::to_string(3 * t + k) + " 0\n";
    }
    text += "end\n";
    std::filesystem::create_directories(dir.path / "packages/models/spotsmd");
    dir.write("packages/models/spotsmd/spotsmd.smd", text);
    // The counter keeps running across loads, so only the difference around this one counts.
    const int64_t before = vertexsharecomparisons;
    model *m = loadmodelbyname("spotsmd", false);
    ASSERT_NE(m, nullptr);
    const int64_t comparisons = vertexsharecomparisons - before;
    const skeletalmeshgroup *g = static_cast<const skeletalmeshgroup *>(static_cast<animatedmodel *>(m)->parts[0]->meshes);
    ASSERT_EQ(g->meshes.length(), 1);
    EXPECT_EQ(static_cast<const skeletalmesh *>(g->meshes[0])->numverts, n);
    // a chain per key; one chain for the spot would be 2e9
    EXPECT_LE(comparisons, 64 * int64_t(n));
}

} // namespace

