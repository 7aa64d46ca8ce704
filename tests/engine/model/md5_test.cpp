// The md5 reader: meshes, joints and weights, animations, bad input, and counts against assimp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <sstream>

#include "base/paths.h"
#include "engine/model/animmodel.h"
#include "engine/model/coincidentnormals.h"
#include "engine/model/model.h"
#include "engine/model/modelformats.h"
#include "engine/model/skelmodel.h"
#include "tests/support/consolecapture.h"
#include "tests/support/modelfiles.h"

namespace
{

// One weight line of a mesh: the joint it hangs on, its share of the vertex, and its position in
// that joint's own frame, not in model space.
struct md5w
{
    int joint;
    float bias;
    float x, y, z;
};

// Builds the text of an md5mesh file piece by piece. Nothing here checks that the pieces agree, so
// a test can write counts, indices or ranges that contradict each other and see what the reader
// does with them.
struct md5meshtext
{
    // The default joint sits at the origin without a turn, so a full weight on it gives the vertex
    // the weight's own position, with only y mirrored by the reader.
    std::string joints = "\"origin\" -1 ( 0 0 0 ) ( 0 0 0 )\n";
    // Written to the header as it stands and not derived from the joints text. A test that appends
    // a joint line must raise it too, unless the mismatch is the point.
    int numjoints = 1;
    std::vector<std::string> meshes;

    // A mesh of triangles over vertices with weights (first, count) into weights.
    static std::string mesh(const std::vector<std::array<float, 2>> &uv, const std::vector<std::array<int, 2>> &ranges,
                            const std::vector<std::array<int, 3>> &tris, const std::vector<md5w> &weights, bool withtris = true)
    {
        // Ranges are indexed by vertex, so there must be at least as many of them as texture
        // coordinates. The other counts are taken from the arrays themselves.
        std::ostringstream o;
        // The reader takes the mesh name from the "meshes:" comment, which is why a comment line
        // is part of the generated text. The name test expects "part".
        o << "mesh {\n// meshes: part\nshader \"skin\"\n\nnumverts " << uv.size() << "\n";
        for(size_t i = 0; i < uv.size(); i++)
            o << "vert " << i << " ( " << uv[i][0] << " " << uv[i][1] << " ) " << ranges[i][0] << " " << ranges[i][1] << "\n";
        // Without triangles the whole section is left out, numtris line included, rather than
        // written with a count of zero.
        if(withtris)
        {
            o << "\nnumtris " << tris.size() << "\n";
            for(size_t i = 0; i < tris.size(); i++)
                o << "tri " << i << " " << tris[i][0] << " " << tris[i][1] << " " << tris[i][2] << "\n";
        }
        o << "\nnumweights " << weights.size() << "\n";
        for(size_t i = 0; i < weights.size(); i++)
            o << "weight " << i << " " << weights[i].joint << " " << weights[i].bias << " ( " << weights[i].x << " " << weights[i].y << " "
              << weights[i].z << " )\n";
        o << "}\n\n";
        return o.str();
    }

    // One triangle, one full weight per corner on the joint.
    static std::string triangle(int joint, const float p[3][3])
    {
        // Corner i uses the range (i, 1), so weight i alone places it and the points in p can be
        // followed straight through to the vertices.
        return mesh({{0, 0}, {1, 0}, {0, 1}}, {{0, 1}, {1, 1}, {2, 1}}, {{0, 1, 2}},
                    {{joint, 1, p[0][0], p[0][1], p[0][2]}, {joint, 1, p[1][0], p[1][1], p[1][2]}, {joint, 1, p[2][0], p[2][1], p[2][2]}});
    }

    std::string text(int version = 10) const
    {
        // The joint count comes from numjoints and the mesh count from the vector, so only the
        // joint count can disagree with what follows it.
        std::ostringstream o;
        o << "MD5Version " << version << "\ncommandline \"\"\n\nnumJoints " << numjoints << "\nnumMeshes " << meshes.size()
          << "\n\njoints {\n"
          << joints << "}\n\n";
        for(const std::string &m : meshes)
            o << m;
        return o.str();
    }
};

// The corners differ enough to be told apart after loading: the third one alone has z = 5, and no
// coordinate is zero, so a lost weight would show.
const float unittri[3][3] = {{1, 2, 3}, {4, 2, 3}, {1, 6, 5}};

class Md5Reader : public testing::Test
{
protected:
    scratchdir dir;

    // Writes the text and loads it in one step. The result is null when the reader refuses the
    // file; otherwise the test deletes the group. The default limit of 2 keeps smoothing to
    // triangles that share a vertex index.
    skeletalmeshgroup *load(const std::string &name, const std::string &text, const char *skel = nullptr, double smooth = 2)
    {
        std::string path = dir.write(name, text);
        return loadmd5meshgroup(path.c_str(), skel, smooth);
    }
    // The cast and the index are both unchecked, so a test must know that mesh i exists, as the
    // empty mesh test does by asserting the length first.
    static skeletalmesh *meshof(skeletalmeshgroup *g, int i = 0) { return static_cast<skeletalmesh *>(g->meshes[i]); }
    // A one-joint anim moving the joint by its components; frames in the given order.
    static std::string anim(int frames, int flags, int components, const std::vector<std::pair<int, std::string>> &blocks)
    {
        // The frame blocks are written exactly as given, without comparing their numbers or value
        // counts with the header. This lets tests shuffle frames, number them out of range or
        // supply too few components.
        std::ostringstream o;
        o << "MD5Version 10\ncommandline \"\"\n\nnumFrames " << frames << "\nnumJoints 1\nframeRate 24\nnumAnimatedComponents "
          << components << "\n\nhierarchy {\n\"origin\" -1 " << flags << " 0\n}\n\nbounds {\n";
        for(int i = 0; i < frames; i++)
            o << "( 0 0 0 ) ( 1 1 1 )\n";
        // The base frame is far from zero on each axis, so a component that falls back to it is
        // easy to tell from one that a frame block has set.
        o << "}\n\nbaseframe {\n( 10 20 30 ) ( 0 0 0 )\n}\n\n";
        for(auto &b : blocks)
            o << "frame " << b.first << " {\n" << b.second << "\n}\n\n";
        return o.str();
    }
    // The frame index counts through all animations of the skeleton, not within one range: frame 1
    // of an animation that starts at 3 is framepos(s, 4). Transforming the origin leaves just the
    // bone's translation.
    static vec3 framepos(skeleton *s, int frame) { return dualquattransform(s->framebones[frame], makevec3(0, 0, 0)); }
};

TEST_F(Md5Reader, ReadsJointsWeightsAndTheMirroredModelSpace)
{
    md5meshtext t;
    t.numjoints = 2;
    // joint 1 at (1, 2, 3), turned 90 degrees about z in the file
    t.joints += "\"left arm\" 0 ( 1 2 3 ) ( 0 0 0.70710678 )\n";
    // Vertex 0 hangs on the turned joint and the other two on the origin joint. The file's turn
    // takes (x, y) to (y, -x), so the weight (5, 7, 11) becomes (7, -5, 11) before the joint
    // position is added.
    t.meshes.push_back(md5meshtext::mesh({{0, 0}, {1, 0}, {0, 1}}, {{0, 1}, {1, 1}, {2, 1}}, {{0, 1, 2}},
                                         {{1, 1, 5, 7, 11}, {0, 1, 1, 0, 0}, {0, 1, 0, 1, 0}}));
    skeletalmeshgroup *g = load("a.md5mesh", t.text());
    ASSERT_NE(g, nullptr);
    EXPECT_STREQ(g->skel->bones[1].name, "left arm");
    EXPECT_EQ(g->skel->bones[1].parent, 0);
    EXPECT_EQ(g->skel->bones[0].children, 1);
    skeletalmesh *m = meshof(g);
    EXPECT_STREQ(m->name, "part");
    // file point J + R(w) = (1 + 7, 2 - 5, 3 + 11), then y mirrored
    EXPECT_NEAR(m->verts[0].pos[0], 8, 1e-5f);
    EXPECT_NEAR(m->verts[0].pos[1], 3, 1e-5f);
    EXPECT_NEAR(m->verts[0].pos[2], 14, 1e-5f);
    // The control case: weight (0, 1, 0) on the unturned origin joint, so the -1 can only come
    // from the mirroring of y.
    EXPECT_NEAR(m->verts[2].pos[1], -1, 1e-5f);
    // the bind pose takes the vertex back to the joint's frame and out again
    vec3 back = dualquattransform(g->skel->bones[1].invbase, makevec3(m->verts[0].pos[0], m->verts[0].pos[1], m->verts[0].pos[2]));
    vec3 again = dualquattransform(g->skel->bones[1].base, back);
    EXPECT_NEAR(again.x, 8, 1e-4f);
    EXPECT_NEAR(again.z, 14, 1e-4f);
    delete g;
}

// Each bad text is a copy of one good file with a single thing changed, or a short text of its
// own. The good file is loaded first, so that a refusal of the copies can be put down to the
// change.
TEST_F(Md5Reader, RefusesBadHeadersAndBrokenReferences)
{
    md5meshtext ok;
    ok.meshes.push_back(md5meshtext::triangle(0, unittri));
    md5meshtext badjoint = ok;
    badjoint.meshes[0] = md5meshtext::triangle(3, unittri);
    md5meshtext badparent = ok;
    badparent.numjoints = 2;
    // Joint 0 names joint 1 as its parent. Parents must come earlier in the list, so that a parent
    // has already been read when its child needs it.
    badparent.joints = "\"a\" 1 ( 0 0 0 ) ( 0 0 0 )\n\"b\" -1 ( 0 0 0 ) ( 0 0 0 )\n";
    md5meshtext badweights = ok;
    // The last vertex asks for two weights from index 2, which means weights 2 and 3, while the
    // array ends at 2.
    badweights.meshes[0] = md5meshtext::mesh({{0, 0}, {1, 0}, {0, 1}}, {{0, 1}, {1, 1}, {2, 2}}, {{0, 1, 2}},
                                             {{0, 1, 0, 0, 0}, {0, 1, 1, 0, 0}, {0, 1, 0, 1, 0}});
    md5meshtext badtri = ok;
    // Index 3 is the first one past the three vertices, the smallest overstep a bounds check has
    // to catch.
    badtri.meshes[0] = md5meshtext::mesh({{0, 0}, {1, 0}, {0, 1}}, {{0, 1}, {1, 1}, {2, 1}}, {{0, 1, 3}},
                                         {{0, 1, 0, 0, 0}, {0, 1, 1, 0, 0}, {0, 1, 0, 1, 0}});
    md5meshtext shortjoints = ok;
    shortjoints.numjoints = 2;
    // The label is printed with a failed expectation, since all cases are loaded under the same
    // file name.
    const struct
    {
        const char *what;
        std::string text;
    } cases[] = {
        {"version 11", ok.text(11)},
        {"weight on a joint past the skeleton", badjoint.text()},
        {"parent after its child", badparent.text()},
        {"weights past the weight array", badweights.text()},
        {"triangle past the vertices", badtri.text()},
        {"fewer joints than counted", shortjoints.text()},
        {"no joints", "MD5Version 10\nnumJoints 0\nnumMeshes 1\n"},
        {"NaN joint", "MD5Version 10\nnumJoints 1\nnumMeshes 1\njoints {\n\"o\" -1 ( nan 0 0 ) ( 0 0 0 )\n}\n"},
    };
    skeletalmeshgroup *g = load("ok.md5mesh", ok.text());
    ASSERT_NE(g, nullptr);
    delete g;
    for(const auto &c : cases)
        EXPECT_EQ(load("bad.md5mesh", c.text), nullptr) << c.what;
}

TEST_F(Md5Reader, EmptyMeshesAreDroppedAndWeightIndicesPastTheCountIgnored)
{
    md5meshtext t;
    // One vertex and no triangle section: this mesh is dropped with a console message, while the
    // group itself still loads with what remains.
    t.meshes.push_back(md5meshtext::mesh({{0, 0}}, {{0, 1}}, {}, {{0, 1, 0, 0, 0}}, false));
    // The last closing brace ends the mesh block, so the extra line goes in after weights 0 to 2.
    // Its index 3 is the first past the count.
    std::string second = md5meshtext::triangle(0, unittri);
    // a weight line numbered past the count must not land anywhere
    second.insert(second.rfind("}"), "weight 3 0 1 ( 99 99 99 )\n");
    t.meshes.push_back(second);
    skeletalmeshgroup *g = load("e.md5mesh", t.text());
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(consolehas("empty mesh in " + dir.file("e.md5mesh")));
    // This has to be fatal, because the next check reads mesh 0 through an unchecked index.
    ASSERT_EQ(g->meshes.length(), 1);
    EXPECT_NEAR(meshof(g)->verts[2].pos[2], 5, 1e-5f);
    delete g;
}

// Both files are loaded under one skeleton name, with different joint names and positions, so it
// is visible which file each result came from. The first file settles the shared bones; the second
// one's joints serve only to place its own vertices.
TEST_F(Md5Reader, ASecondGroupOnANamedSkeletonKeepsItsBonesAndBindPose)
{
    md5meshtext first;
    first.joints = "\"origin\" -1 ( 1 2 3 ) ( 0 0 0 )\n";
    first.meshes.push_back(md5meshtext::triangle(0, unittri));
    md5meshtext second = first;
    second.joints = "\"other\" -1 ( 7 7 7 ) ( 0 0 0 )\n";
    skeletalmeshgroup *a = load("body.md5mesh", first.text(), "md5sharing");
    skeletalmeshgroup *b = load("head.md5mesh", second.text(), "md5sharing");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(a->skel, b->skel);
    EXPECT_EQ(a->skel->shared, 2);
    EXPECT_STREQ(a->skel->bones[0].name, "origin");
    EXPECT_NEAR(dualquattransform(a->skel->bones[0].base, makevec3(0, 0, 0)).x, 1, 1e-5f);
    // its own vertices still come from its own joints
    EXPECT_NEAR(meshof(b)->verts[0].pos[0], 8, 1e-5f);
    // Both groups point at the same skeleton, so at the first delete it still has a second user.
    delete a;
    delete b;
}

TEST_F(Md5Reader, SmoothingLimitTwoAveragesOverSharedIndicesOnly)
{
    // two triangles folded along a shared edge; a third at the same place as the fold but with its own indices
    md5meshtext t;
    // Weights 4 and 5 repeat the positions of 0 and 1. Vertices 4 and 5 therefore lie on the
    // fold's edge without sharing its indices, which separates smoothing by index from smoothing
    // by place.
    std::vector<md5w> weights = {{0, 1, 0, 0, 0}, {0, 1, 1, 0, 0}, {0, 1, 0, 1, 0}, {0, 1, 0, 0, 1}, {0, 1, 0, 0, 0}, {0, 1, 1, 0, 0}};
    t.meshes.push_back(md5meshtext::mesh({{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}},
                                         {{0, 1, 2}, {1, 0, 3}, {4, 5, 3}}, weights));
    // In file space vertex 0 averages the normals (0, 0, 1) and (0, 1, 0), while vertex 4 has (0,
    // -1, 0). Their dot product is about -0.71: above -0.9, so the second limit joins them, but
    // far below 2, so the first keeps them apart.
    for(double limit : {2.0, -0.9})
    {
        skeletalmeshgroup *g = load("s.md5mesh", t.text(), nullptr, limit);
        ASSERT_NE(g, nullptr);
        skeletalmesh *m = meshof(g);
        float *n0 = m->verts[0].norm, *n4 = m->verts[4].norm;
        bool same = fabsf(n0[0] - n4[0]) < 1e-5f && fabsf(n0[1] - n4[1]) < 1e-5f && fabsf(n0[2] - n4[2]) < 1e-5f;
        EXPECT_EQ(same, limit <= 1) << limit;
        delete g;
    }
}

// Reading an animation appends its frames to the skeleton and returns the range they occupy, so
// the checks follow both the contents of the frames and where each range starts.
TEST_F(Md5Reader, AnimationsComposeFramesInAnyOrderOnce)
{
    md5meshtext t;
    t.meshes.push_back(md5meshtext::triangle(0, unittri));
    skeletalmeshgroup *g = load("w.md5mesh", t.text());
    ASSERT_NE(g, nullptr);
    // flags 63: six components per joint; frames out of order
    std::string path = dir.write("w.md5anim", anim(3, 63, 6, {{2, "3 4 5 0 0 0"}, {0, "1 1 1 0 0 0"}, {1, "2 0 0\n0 0 0"}}));
    // Frame 1 has its six values split over two lines, so the values of a block must be gathered
    // across line ends.
    animationrange *r = readmd5anim(g, path.c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->frame, 0);
    EXPECT_EQ(r->range, 3);
    EXPECT_EQ(g->skel->numframes, 3);
    EXPECT_NEAR(framepos(g->skel, 2).x, 3, 1e-5f);
    EXPECT_NEAR(framepos(g->skel, 2).y, -4, 1e-5f);
    EXPECT_NEAR(framepos(g->skel, 1).x, 2, 1e-5f);
    // The same path gives back the same range and adds no frames. Tests that want a file read
    // afresh need a new name or a new group.
    EXPECT_EQ(readmd5anim(g, path.c_str()), r);
    EXPECT_EQ(g->skel->numframes, 3);
    // flags 0: the base frame in every frame
    std::string still = dir.write("still.md5anim", anim(2, 0, 1, {{0, "9"}, {1, "9"}}));
    // With flags 0 no component is taken from the frame, so the 9 in each block must have no
    // effect.
    animationrange *s = readmd5anim(g, still.c_str());
    ASSERT_NE(s, nullptr);
    // The three frames read before come first, so this range starts at 3 and its second frame is
    // number 4, checked below.
    EXPECT_EQ(s->frame, 3);
    EXPECT_NEAR(framepos(g->skel, 4).x, 10, 1e-5f);
    EXPECT_NEAR(framepos(g->skel, 4).y, -20, 1e-5f);
    delete g;
}

TEST_F(Md5Reader, AdjustmentsMoveTheAnimationsReadAfterThem)
{
    md5meshtext t;
    t.meshes.push_back(md5meshtext::triangle(0, unittri));
    skeletalmeshgroup *g = load("adj.md5mesh", t.text());
    ASSERT_NE(g, nullptr);
    boneadjustment a;
    // Clears the rest of the struct too, leaving the translation as the only adjustment.
    memset(&a, 0, sizeof(a));
    a.translate = makevec3(1, 2, 3);
    // The list is global and is consulted when an animation is read, so the entry has to be in
    // place before the call below.
    dynarrayadd(md5::adjustments, a);
    animationrange *r = readmd5anim(g, dir.write("adj.md5anim", anim(1, 0, 1, {{0, "9"}})).c_str());
    // Emptied before the assertion that follows: a failed ASSERT returns from the test, and a
    // leftover entry would shift the animations of later tests.
    dynarrayshrink(md5::adjustments, 0);
    ASSERT_NE(r, nullptr);
    // The base position (10, 20, 30) is first mirrored to (10, -20, 30) and then moved by (1, 2,
    // 3), giving (11, -18, 33). Moving before mirroring would give y = -22.
    const vec3 p = framepos(g->skel, r->frame);
    EXPECT_NEAR(p.x, 11, 1e-5f);
    EXPECT_NEAR(p.y, -18, 1e-5f);
    EXPECT_NEAR(p.z, 33, 1e-5f);
    // an empty list leaves the next file alone
    r = readmd5anim(g, dir.write("plain.md5anim", anim(1, 0, 1, {{0, "9"}})).c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_NEAR(framepos(g->skel, r->frame).x, 10, 1e-5f);
    delete g;
}

// The cases fall into two kinds: a broken structure gives null and must leave the skeleton as it
// was, while odd frame numbers or values still load but must yield finite positions.
TEST_F(Md5Reader, BadAnimationsAreRefusedAndLeaveNoRange)
{
    md5meshtext t;
    t.meshes.push_back(md5meshtext::triangle(0, unittri));
    skeletalmeshgroup *g = load("x.md5mesh", t.text());
    ASSERT_NE(g, nullptr);
    // Flags 7 animate the position only, three components per frame. The cases replace pieces of
    // this text by length: 11 characters for a header count, 8 for the quoted name, 16 for the
    // whole hierarchy line with its line end.
    std::string good = anim(2, 7, 3, {{0, "1 2 3"}, {1, "4 5 6"}});
    const struct
    {
        const char *what;
        std::string text;
        // True means a range comes back, not that each value in the file was used.
        bool loads;
    } cases[] = {
        {"wrong joint count", std::string(good).replace(good.find("numJoints 1"), 11, "numJoints 2"), false},
        {"no frames", std::string(good).replace(good.find("numFrames 2"), 11, "numFrames 0"), false},
        {"short hierarchy", std::string(good).replace(good.find("\"origin\""), 16, ""), false},
        {"frame numbers outside the range", anim(2, 7, 3, {{-1, "1 2 3"}, {5, "4 5 6"}}), true},
        {"flags past the components", anim(2, 63, 2, {{0, "1 2 3 4 5 6"}}), true},
        {"frame before the base frame", "MD5Version 10\nnumFrames 1\nnumJoints 1\nframe 0 {\n1 2 3\n}\n", false},
        {"huge numbers", anim(1, 7, 3, {{0, "1e39 -1e39 nan"}}), true},
        {"quoted hierarchy name with a blank", std::string(good).replace(good.find("\"origin\""), 8, "\"left hip\""), true},
        {"hierarchy name over 100 characters", std::string(good).replace(good.find("\"origin\""), 8, std::string(150, 'h')), false},
    };
    int n = 0;
    for(const auto &c : cases)
    {
        // Each case gets a file name of its own, because a path that has already been read returns
        // its earlier range without looking at the new text.
        std::string path = dir.write("bad" + std::to_string(n++) + ".md5anim", c.text);
        // Taken anew for each case, since the ones that load add frames and ranges to the same
        // skeleton.
        int frames = g->skel->numframes, ranges = g->skel->anims.length();
        animationrange *r = readmd5anim(g, path.c_str());
        EXPECT_EQ(r != nullptr, c.loads) << c.what;
        if(!r)
        {
            EXPECT_EQ(g->skel->numframes, frames) << c.what;
            EXPECT_EQ(g->skel->anims.length(), ranges) << c.what;
        }
        // Goes over all frames so far, including those that no block filled in. The value 1e39 is
        // beyond the range of a float, so stored unguarded it would show up here as infinity.
        for(int f = 0; f < g->skel->numframes; f++)
            EXPECT_TRUE(std::isfinite(framepos(g->skel, f).x)) << c.what;
    }
    delete g;
}

TEST_F(Md5Reader, EveryCutAndOverlongLineIsSafe)
{
    md5meshtext t;
    t.numjoints = 2;
    // One joint has a name of 300 characters and the next is preceded by 700 blanks, so both the
    // name and the line length go past ordinary sizes in one file.
    t.joints = "\"" + std::string(300, 'n') + "\" -1 ( 0 0 0 ) ( 0 0 0 )\n" + std::string(700, ' ') + "\"b\" 0 ( 1 0 0 ) ( 0 0 0 )\n";
    // Vertex 0 takes half its position from each joint, so the cuts below also fall within a
    // blended vertex's weights.
    t.meshes.push_back(md5meshtext::mesh({{0, 0}, {1, 0}, {0, 1}}, {{0, 2}, {2, 1}, {3, 1}}, {{0, 1, 2}},
                                         {{0, 0.5f, 1, 0, 0}, {1, 0.5f, 0, 0, 0}, {1, 1, 1, 0, 0}, {0, 1, 0, 1, 0}}));
    std::string text = t.text();
    skeletalmeshgroup *whole = load("cut.md5mesh", text);
    ASSERT_NE(whole, nullptr);
    // The long name is cut to 259 characters and the file still loads, so an overlong name is no
    // ground for refusal.
    EXPECT_EQ(strlen(whole->skel->bones[0].name), 259u);
    delete whole;
    // Starts with an empty file and then cuts before each line end in turn. After the last one,
    // find returns npos, which is not below the size and ends the loop.
    for(size_t n = 0; n < text.size(); n = text.find('\n', n + 1))
    {
        // A cut file may be refused or may load in part; either outcome is accepted, and deleting
        // a null group does nothing.
        skeletalmeshgroup *g = load("cut.md5mesh", text.substr(0, n));
        delete g;
    }
    std::string a = anim(2, 63, 6, {{0, "1 2 3 4 5 6"}, {1, "1 2 3 0 0 0"}});
    for(size_t n = 0; n < a.size(); n = a.find('\n', n + 1))
    {
        // A fresh group for each cut, since the animation path stays the same and a skeleton that
        // had read it before would simply return the old range.
        skeletalmeshgroup *g = load("cut.md5mesh", text);
        ASSERT_NE(g, nullptr);
        std::string path = dir.write("cut.md5anim", a.substr(0, n));
        readmd5anim(g, path.c_str());
        delete g;
    }
}

// ---- against assimp ----------------------------------------------------------------------------

// Bones with a weight in each mesh, summed over the meshes, as assimp counts them.
long weightedbones(skeletalmeshgroup *g)
{
    long total = 0;
    for(mesh *x : g->meshes)
    {
        skeletalmesh *m = static_cast<skeletalmesh *>(x);
        // A new set per mesh, so a bone used by two meshes counts twice. In the three-joint shape
        // below, the first mesh uses one bone and the second all three, which gives 4.
        std::set<int> bones;
        for(int i = 0; i < m->numverts; i++)
        {
            const blendcombination &c = g->blendcombos[m->verts[i].blend];
            // A vertex blends at most four bones; a slot with zero weight is unused, and its bone
            // index must not be counted.
            for(int k = 0; k < 4; k++)
                if(c.weights[k] != 0)
                    bones.insert(c.bones[k]);
        }
        total += long(bones.size());
    }
    return total;
}

// assimp gives every corner its face's normal and then joins equal corners:
// count the distinct (position, texture coordinates, face normal) corners per mesh.
long flatcorners(skeletalmeshgroup *g)
{
    long total = 0;
    for(mesh *x : g->meshes)
    {
        skeletalmesh *m = static_cast<skeletalmesh *>(x);
        // Again a set per mesh, so equal corners in different meshes stay separate. Within a mesh,
        // a vertex shared by two triangles with different normals counts twice.
        std::set<std::vector<long>> corners;
        for(int t = 0; t < m->numtris; t++)
        {
            const float *p0 = m->verts[m->tris[t].vert[0]].pos, *p1 = m->verts[m->tris[t].vert[1]].pos, *p2 = m->verts[m->tris[t].vert[2]].pos;
            float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]}, e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
            float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
            float len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            for(int k = 0; k < 3; k++)
            {
                const skeletalvertex &v = m->verts[m->tris[t].vert[k]];
                const float q[8] = {v.pos[0], v.pos[1], v.pos[2], v.u, v.v, n[0] / len, n[1] / len, n[2] / len};
                std::vector<long> key;
                // Rounding to thousandths makes the keys comparable: 0.70710678 and 0.70710690
                // both become 707, so float noise does not split corners that belong together.
                for(float f : q)
                    key.push_back(lroundf(f * 1000));
                corners.insert(key);
            }
        }
        total += long(corners.size());
    }
    return total;
}

TEST_F(Md5Reader, CountsAndBoundsAgreeWithAssimp)
{
    REQUIRE_TOOL("assimp");
    md5meshtext one;
    one.meshes.push_back(md5meshtext::triangle(0, unittri));
    md5meshtext shape;
    shape.numjoints = 3;
    // The quaternion parts are sines of half the angle: 0.38268343 is a 45 degree turn about z and
    // 0.25881905 a 30 degree turn about x. The knee hangs on the hip, so the joints form a chain.
    shape.joints += "\"hip\" 0 ( 0 0 4 ) ( 0 0 0.38268343 )\n\"knee\" 1 ( 1 -2 1 ) ( 0.25881905 0 0 )\n";
    const float other[3][3] = {{-1, 0, 2}, {3, 1, -2}, {0, -4, 1}};
    shape.meshes.push_back(md5meshtext::triangle(1, other));
    // Vertices 0 and 2 blend two joints, by 0.75 and 0.25 and by halves, and the two triangles
    // share an edge. The bounds then depend on turns, bias and mirroring all at once.
    shape.meshes.push_back(md5meshtext::mesh({{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {{0, 2}, {2, 1}, {3, 2}, {5, 1}}, {{0, 1, 2}, {2, 1, 3}},
                                             {{1, 0.75f, 1, 1, 1}, {2, 0.25f, 0, 2, 0}, {2, 1, 3, 0, 0}, {0, 0.5f, 0, 0, 5}, {2, 0.5f, -2, 1, 0},
                                              {1, 1, 0, 0, -3}}));
    std::string sample = "/usr/share/assimp/models/MD5/SimpleCube.md5mesh";
    std::vector<std::string> files = {dir.write("one.md5mesh", one.text()), dir.write("shape.md5mesh", shape.text())};
    // The installed sample is an extra: where it is absent, the two generated files are still
    // compared.
    if(std::filesystem::exists(sample))
        files.push_back(sample);
    for(const std::string &path : files)
    {
        assimpcounts a = assimpinfo(path);
        ASSERT_TRUE(a.ok) << path;
        skeletalmeshgroup *g = loadmd5meshgroup(path.c_str(), nullptr, 2);
        ASSERT_NE(g, nullptr) << path;
        long tris = 0;
        // Starts inside out, so the first vertex replaces all six values.
        vec3 lo = makevec3(1e9f, 1e9f, 1e9f), hi = makevec3(-1e9f, -1e9f, -1e9f);
        for(mesh *x : g->meshes)
        {
            skeletalmesh *m = static_cast<skeletalmesh *>(x);
            tris += m->numtris;
            for(int i = 0; i < m->numverts; i++)
            {
                const float *p = m->verts[i].pos;
                lo = makevec3(fminf(lo.x, p[0]), fminf(lo.y, p[1]), fminf(lo.z, p[2]));
                hi = makevec3(fmaxf(hi.x, p[0]), fmaxf(hi.y, p[1]), fmaxf(hi.z, p[2]));
            }
        }
        EXPECT_EQ(tris, a.faces) << path;
        EXPECT_EQ(flatcorners(g), a.vertices) << path;
        std::string out;
        ASSERT_TRUE(runcommand("assimp info " + shellquote(path) + " 2>&1", out));
        float bones = 0;
        ASSERT_TRUE(assimpnumbers(out, "Bones:", &bones, 1));
        EXPECT_EQ(weightedbones(g), long(bones)) << path;
        // assimp shows file (x, y, z) as (x, z, -y); ours is (x, -y, z)
        const float tolerance = 2e-3f;
        // Our y is assimp's third axis and our z its second. Both sides negate the file's y, so
        // minimum is compared with minimum and nothing has to be swapped.
        EXPECT_NEAR(lo.x, a.minimum[0], tolerance) << path;
        EXPECT_NEAR(hi.x, a.maximum[0], tolerance) << path;
        EXPECT_NEAR(lo.y, a.minimum[2], tolerance) << path;
        EXPECT_NEAR(hi.y, a.maximum[2], tolerance) << path;
        EXPECT_NEAR(lo.z, a.minimum[1], tolerance) << path;
        EXPECT_NEAR(hi.z, a.maximum[1], tolerance) << path;
        delete g;
    }
    // assimp's own broken sample is refused
    std::string empty = "/usr/share/assimp/models/invalid/empty.md5mesh";
    if(std::filesystem::exists(empty))
    {
        EXPECT_EQ(loadmd5meshgroup(empty.c_str(), nullptr, 2), nullptr);
    }
}

TEST_F(Md5Reader, FrameCountsAgreeWithAssimp)
{
    REQUIRE_TOOL("assimp");
    md5meshtext one;
    one.meshes.push_back(md5meshtext::triangle(0, unittri));
    // Assimp is given the mesh path only and finds the animation by its name, so the two files
    // must both be called walk and lie in the same directory.
    std::string mesh = dir.write("walk.md5mesh", one.text());
    std::string animpath = dir.write("walk.md5anim", anim(4, 7, 3, {{0, "0 0 0"}, {1, "1 0 0"}, {2, "2 0 0"}, {3, "3 0 0"}}));
    std::string xml = dir.file("walk.xml");
    ASSERT_TRUE(runsilently("assimp dump " + shellquote(mesh) + " " + shellquote(xml) + " -x"));
    std::string dump = readfilebytes(xml);
    size_t at = dump.find("<PositionKeyList num=\"");
    ASSERT_NE(at, std::string::npos);
    // The search stops at the first key list, which is enough with a single joint. atoi ends at
    // the closing quote after the number.
    int keys = atoi(dump.c_str() + at + strlen("<PositionKeyList num=\""));
    skeletalmeshgroup *g = loadmd5meshgroup(mesh.c_str(), nullptr, 2);
    ASSERT_NE(g, nullptr);
    animationrange *r = readmd5anim(g, animpath.c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->range, keys);
    delete g;
}

// Smoothing many vertices at one spot costs a sort and a test between their
// distinct normals, not one between every pair: through a model script's
// md5load with a smoothing angle, a mesh line of 65,535 vertices and no
// vertex lines (all at the origin), and 60,000 vertices at the origin in
// triangles of three directions, the two outer ones 90 degrees apart and
// the middle one 45 degrees from each, so that under 60 degrees each outer
// class merges with the middle one only.
TEST_F(Md5Reader, SmoothingManyVerticesAtOneSpotIsCloseToLinear)
{
    // The models below are loaded by name rather than by path, so the scratch directory has to be
    // the home directory before packages/models is searched.
    ASSERT_NE(sethomedirectory(dir.path.string().c_str()), nullptr);
    const std::string bare = "MD5Version 10\nnumJoints 1\nnumMeshes 1\njoints {\n\"a\" -1 ( 0 0 0 ) ( 0 0 0 )\n}\n"
                             "mesh {\nnumverts 65535\nnumtris 1\ntri 0 0 1 2\n}\n";
    const int perclass = 20000;
    // Vertices 0 to 5 are the outer corners and the 60,000 at the origin follow. The ranges are
    // pushed in the same order, and the checks rely on the offset of 6.
    std::vector<std::array<float, 2>> uv(6 + 3 * perclass, {0, 0});
    std::vector<std::array<int, 2>> ranges;
    // Weight 0 is the origin and serves all the vertices at the spot; the corners take weights 1
    // to 6, hence the k + 1 below.
    std::vector<md5w> weights = {{0, 1, 0, 0, 0}};
    // the two outer corners of each direction's triangles (edge products of length 1)
    const float r = 0.70710678f;
    // The cross products of the pairs are (0, 0, 1), (1, 0, 0) and (r, 0, r): two directions at a
    // right angle and the third halfway between them.
    const float corners[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 0}, {-r, 0, r}};
    for(int k = 0; k < 6; k++)
    {
        ranges.push_back({k + 1, 1});
        weights.push_back({0, 1, corners[k][0], corners[k][1], corners[k][2]});
    }
    std::vector<std::array<int, 3>> tris;
    // The directions alternate. For j = 4 the direction is 1, so the triangle is vertex 10 with
    // corners 2 and 3.
    for(int j = 0; j < 3 * perclass; j++)
    {
        ranges.push_back({0, 1});
        tris.push_back({6 + j, 2 * (j % 3), 2 * (j % 3) + 1});
    }
    md5meshtext spread;
    spread.meshes.push_back(md5meshtext::mesh(uv, ranges, tris, weights));
    const struct
    {
        const char *name;
        std::string text;
        // How many vertices lie at the origin. It scales the allowed work and also tells the two
        // files apart further down.
        int spot;
    } files[] = {{"spotbare", bare, 65535}, {"spotspread", spread.text(), 3 * perclass}};
    for(const auto &f : files)
    {
        const std::string modeldir = std::string("packages/models/") + f.name;
        std::filesystem::create_directories(dir.path / modeldir);
        dir.write(modeldir + "/body.md5mesh", f.text);
        dir.write(modeldir + "/md5.cfg", "md5load body.md5mesh \"\" 60\n");
        // The counter keeps running across loads, so only the difference belongs to this model.
        const int64_t before = coincidentnormalcomparisons;
        model *m = loadmodelbyname(f.name, false);
        ASSERT_NE(m, nullptr) << f.name;
        const int64_t comparisons = coincidentnormalcomparisons - before;
        // Without this the upper bound would also hold if the smoothing had never run. That bound
        // is 64 tests per vertex, about 4.2 million for the bare file.
        EXPECT_GT(comparisons, 0) << f.name;
        // a sort's n log n; testing every pair at the spot would be 2e9
        EXPECT_LE(comparisons, 64 * int64_t(f.spot)) << f.name;
        const skeletalmesh *mesh = meshof(static_cast<skeletalmeshgroup *>(static_cast<animatedmodel *>(m)->parts[0]->meshes));
        if(f.spot != 3 * perclass)
            continue;
        // each direction's vertices end alike, the outer ones drawn 22.5 degrees in
        const float *outer[2] = {mesh->verts[6].norm, mesh->verts[7].norm}, *middle = mesh->verts[8].norm;
        // Vertices 6, 7 and 8 stand for the three directions. The comparison is byte for byte, so
        // all vertices of a direction must carry the very same normal, not just a close one.
        for(int j = 0; j < 3 * perclass; j++)
            EXPECT_EQ(memcmp(mesh->verts[6 + j].norm, mesh->verts[6 + j % 3].norm, sizeof(float) * 3), 0) << j;
        // Rounding can push the dot product of two equal unit vectors just above 1, where acosf
        // returns NaN, hence the cap.
        auto degrees = [](const float *a, const float *b) {
            return acosf(std::min(1.0f, a[0] * b[0] + a[1] * b[1] + a[2] * b[2])) * 180 / float(M_PI);
        };
        // With the outer directions at 0 and 90 degrees and the middle at 45, averaging each outer
        // one with the middle puts them at 22.5 and 67.5. The middle merges with both and stays at
        // 45.
        EXPECT_NEAR(degrees(outer[0], outer[1]), 45, 0.01f);
        EXPECT_NEAR(degrees(outer[0], middle), 22.5f, 0.01f);
        EXPECT_NEAR(degrees(outer[1], middle), 22.5f, 0.01f);
    }
}

// A crafted spot where every vertex has a normal of its own: 65,025
// triangles meet at the origin, each with its own apex vertex and a
// different pair of outer corners, so each apex holds a distinct face
// normal. Half are wound up, half down, on a checkerboard of the corner
// pairs; within each half the normals lie within 20 degrees of the axis,
// so under 60 degrees each apex smooths with its whole half and never with
// the other. The work must stay close to linear all the same, where a test
// between every pair of distinct normals would be 4e9.
TEST_F(Md5Reader, SmoothingManyDistinctNormalsAtOneSpotIsCloseToLinear)
{
    ASSERT_NE(sethomedirectory(dir.path.string().c_str()), nullptr);
    // 65,025 apexes and 510 corners make 65,535 vertices, as many as the bare mesh in the test
    // above.
    const int side = 255, apexes = side * side;
    std::vector<std::array<float, 2>> uv(2 * side + apexes, {0, 0});
    std::vector<std::array<int, 2>> ranges;
    std::vector<md5w> weights = {{0, 1, 0, 0, 0}};
    // corners (1, 0, s) and (0, 1, t): the face of a pair has normal (-s, -t, 1)
    for(int k = 0; k < 2 * side; k++)
    {
        // Runs evenly from -0.25 to 0.25 in each half of the loop. The steepest normal, (0.25,
        // 0.25, 1), leans about 19.5 degrees, so two of one half are at most 39 apart and two of
        // opposite halves at least 141.
        const float s = -0.25f + 0.5f * float(k % side) / float(side - 1);
        ranges.push_back({k + 1, 1});
        weights.push_back(k < side ? md5w{0, 1, 1, 0, s} : md5w{0, 1, 0, 1, s});
    }
    std::vector<std::array<int, 3>> tris;
    for(int i = 0; i < side; i++)
        for(int k = 0; k < side; k++)
        {
            // Apexes are numbered row by row after the corners: i = 1, k = 2 gives 510 + 255 + 2 =
            // 767. The checks at the end recover i and k from this order.
            const int apex = 2 * side + i * side + k;
            ranges.push_back({0, 1});
            // Swapping the two corners reverses the winding, so an odd cell gets the normal (s, t,
            // -1) where an even one has (-s, -t, 1).
            if((i + k) % 2)
                tris.push_back({apex, side + k, i});
            else
                tris.push_back({apex, i, side + k});
        }
    md5meshtext fan;
    fan.meshes.push_back(md5meshtext::mesh(uv, ranges, tris, weights));
    std::filesystem::create_directories(dir.path / "packages/models/spotfan");
    dir.write("packages/models/spotfan/body.md5mesh", fan.text());
    dir.write("packages/models/spotfan/md5.cfg", "md5load body.md5mesh \"\" 60\n");
    const int64_t before = coincidentnormalcomparisons;
    model *m = loadmodelbyname("spotfan", false);
    ASSERT_NE(m, nullptr);
    const int64_t comparisons = coincidentnormalcomparisons - before;
    EXPECT_GT(comparisons, 0);
    EXPECT_LE(comparisons, 64 * int64_t(apexes));
    const skeletalmesh *mesh = meshof(static_cast<skeletalmeshgroup *>(static_cast<animatedmodel *>(m)->parts[0]->meshes));
    // The checks below index apexes from 2 * side, which holds only if the loader has kept all the
    // vertices.
    ASSERT_EQ(mesh->numverts, 2 * side + apexes);
    // each half ends on its summed normal: along the axis (the corners are
    // symmetric about it), one half opposite the other
    const float *up = mesh->verts[2 * side].norm, *down = mesh->verts[2 * side + 1].norm;
    // Only the size of z is checked here, so either half may be the one that points up; the next
    // check makes the other its opposite.
    EXPECT_NEAR(fabsf(up[2]), 1, 1e-5f);
    EXPECT_NEAR(up[0] * down[0] + up[1] * down[1] + up[2] * down[2], -1, 1e-5f);
    // Counted rather than expected one by one, so a failure gives a single number instead of up to
    // 65,025 messages.
    int strays = 0;
    for(int j = 0; j < apexes; j++)
    {
        // j / side and j % side are the i and k of the apex, so this is the same parity that chose
        // its winding: apex 0 belongs to the first half and apex 1 to the second.
        const float *want = (j / side + j % side) % 2 ? down : up, *got = mesh->verts[2 * side + j].norm;
        if(fabsf(got[0] - want[0]) > 1e-5f || fabsf(got[1] - want[1]) > 1e-5f || fabsf(got[2] - want[2]) > 1e-5f)
            strays++;
    }
    EXPECT_EQ(strays, 0);
}

} // namespace

