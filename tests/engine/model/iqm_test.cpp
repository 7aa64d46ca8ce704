// The iqm reader: headers, vertex arrays, blend bytes, mesh-relative triangles, animations and counts against assimp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/paths.h"
#include "engine/model/animmodel.h"
#include "engine/model/model.h"
#include "engine/model/skelmodel.h"
#include "tests/support/consolecapture.h"
#include "tests/support/modelfiles.h"
#include "tests/support/outsidetool.h"

namespace
{

// A one-joint file: a mesh of three vertices starting at file vertex first,
// with blend arrays when blends is set, and one animation "run" of two frames.
struct iqmwriter
{
    uint32_t version = 2;
    // The overrides are 64 bits wide so that -1 stays apart from 0xFFFFFFFF, which a test below
    // puts into header fields.
    int64_t statedsize = -1; // -1: the real size
    uint32_t positionsize = 3;
    bool blends = true;
    // The first two of a vertex's four blend weights, 255 standing for 1. The other two are 0, and
    // all four blend indices name bone 0.
    uint8_t weights[2] = {255, 0};
    // Vertices before this one belong to no mesh; they make file vertex numbers differ from mesh
    // vertex numbers.
    uint32_t first = 100;
    // Bit c set means channel c has a 16-bit value in each frame. 0x7F turns on channels 0 to 6,
    // position and rotation, so a frame takes 14 bytes.
    uint32_t posemask = 0x7F;
    // the animation's first frame and frame count (the file holds two frames)
    uint32_t animfirst = 0, animframes = 2;
    // the header's channels per frame and frame offset; -1: the real ones
    int64_t framechannels = -1, frameofsfield = -1;

    // Builds the sections first and the header last, since the header needs their offsets and the
    // total size. The final concatenation must keep the order that the offsets assume.
    std::string bytes() const
    {
        // The length is passed because the text holds zero bytes. Records refer to names by
        // offset: run at 1, joint at 5, body at 11.
        std::string text("\0run\0joint\0body\0", 16);
        const uint32_t nverts = first + 3;
        std::string arrays, data, out;
        struct arr
        {
            uint32_t type, format, size;
            std::string values;
        };
        std::vector<arr> list;
        std::string pos, uv, idx, wt;
        for(uint32_t v = 0; v < nverts; v++)
        {
            // Positions repeat every three vertices: 100 is at (1, 0, 0), 101 at (0, 1, 0), 102 at
            // the origin. A reader that ignored first would find (1, 0, 0) at mesh vertex 1 and
            // fail the test.
            float p[4] = {float(v % 3 == 1), float(v % 3 == 2), 0, 1};
            pos.append(reinterpret_cast<const char *>(p), 4 * positionsize);
            float t[2] = {0.5f, 0.25f};
            uv.append(reinterpret_cast<const char *>(t), 8);
            const uint8_t b[4] = {0, 0, 0, 0}, w[4] = {weights[0], weights[1], 0, 0};
            idx.append(reinterpret_cast<const char *>(b), 4);
            wt.append(reinterpret_cast<const char *>(w), 4);
        }
        list.push_back({0, 7, positionsize, pos});
        list.push_back({1, 7, 2, uv});
        list.push_back({6, 7, 1, std::string(4 * nverts, '\0')});
        if(blends)
        {
            list.push_back({4, 1, 4, idx});
            list.push_back({5, 1, 4, wt});
        }
        // layout: header, text, vertex array records, their data, mesh, triangle, joint, pose, anim, frames
        uint32_t at = 124 + uint32_t(text.size()) + 20 * uint32_t(list.size());
        // With five arrays, at starts at 124 + 16 + 100 = 240, just past the records, and ends
        // where the mesh record begins.
        for(const arr &a : list)
        {
            appendbytes(arrays, a.type);
            appendbytes(arrays, uint32_t(0));
            appendbytes(arrays, a.format);
            appendbytes(arrays, a.size);
            appendbytes(arrays, at);
            data += a.values;
            at += uint32_t(a.values.size());
        }
        // Each offset adds the size of the record before it: mesh 24, triangle 12, joint 48, pose
        // 88, animation 20. A record that changes size below needs its number changed here.
        const uint32_t meshofs = at, triofs = meshofs + 24, jointofs = triofs + 12, poseofs = jointofs + 48, animofs = poseofs + 88,
                       frameofs = animofs + 20;
        std::string rest;
        for(uint32_t v : {11u, 0u, first, 3u, 0u, 1u})
            appendbytes(rest, v);
        for(uint32_t v : {first, first + 1, first + 2})
            appendbytes(rest, v);
        appendbytes(rest, uint32_t(5));
        appendbytes(rest, int32_t(-1));
        for(float f : {0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 1.f, 1.f, 1.f})
            appendbytes(rest, f);
        appendbytes(rest, int32_t(-1));
        appendbytes(rest, posemask);
        // Channel offsets, then channel scales: a channel's value is its offset plus its scale
        // times the frame's number. Channel 6, the rotation's w, has offset 1, so zeros in the
        // frames mean no turn.
        for(int c = 0; c < 10; c++)
            appendbytes(rest, c == 6 ? 1.f : 0.f);
        for(int c = 0; c < 10; c++)
            appendbytes(rest, 1.f);
        for(uint32_t v : {1u, animfirst, animframes})
            appendbytes(rest, v);
        appendbytes(rest, 10.f);
        appendbytes(rest, uint32_t(0));
        int channels = 0;
        for(int c = 0; c < 10; c++)
            channels += (posemask >> c) & 1;
        // Only channel 0, the x position, moves: 0 in frame 0 and 7 in frame 1.
        for(int f = 0; f < 2; f++)
            for(int c = 0; c < channels; c++)
                appendbytes(rest, uint16_t(c == 0 ? 7 * f : 0));
        const uint32_t total = frameofs + uint32_t(rest.size() - (frameofs - meshofs));
        out = std::string("INTERQUAKEMODEL\0", 16);
        // These 27 words and the 16 bytes of magic make up the 124 bytes that the offsets start
        // from.
        const uint32_t fields[27] = {version, statedsize < 0 ? total : uint32_t(statedsize), 0, uint32_t(text.size()), 124, 1, meshofs, uint32_t(list.size()),
                                     nverts, 124 + uint32_t(text.size()), 1, triofs, 0, 1, jointofs, 1, poseofs, 1, animofs, 2,
                                     framechannels < 0 ? uint32_t(channels) : uint32_t(framechannels),
                                     frameofsfield < 0 ? frameofs : uint32_t(frameofsfield), 0, 0, 0, 0, 0};
        for(uint32_t v : fields)
            appendbytes(out, v);
        return out + text + arrays + data + rest;
    }
};

TEST(IqmReader, MeshesBlendBytesAndAnimations)
{
    scratchdir dir;
    iqmwriter w;
    const std::string path = dir.write("a.iqm", w.bytes());
    skeletalmeshgroup *g = loadiqmmeshgroup(path.c_str(), nullptr);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->meshes.length(), 1);
    skeletalmesh *m = static_cast<skeletalmesh *>(g->meshes[0]);
    EXPECT_STREQ(m->name, "body");
    ASSERT_EQ(m->numtris, 1);
    EXPECT_EQ(m->tris[0].vert[0], 0);
    EXPECT_EQ(m->tris[0].vert[2], 2) << "relative to the mesh's first vertex";
    EXPECT_FLOAT_EQ(m->verts[1].pos[1], -1) << "file vertex 101, y mirrored";
    EXPECT_FLOAT_EQ(g->blendcombos[m->verts[0].blend].weights[0], 1);
    EXPECT_STREQ(g->skel->bones[0].name, "joint");
    animationrange *a = loadiqmanim(g, path.c_str());
    ASSERT_NE(a, nullptr) << "the file name alone finds its first animation";
    EXPECT_EQ(a->range, 2);
    EXPECT_EQ(loadiqmanim(g, (path + ":run").c_str()), a);
    EXPECT_EQ(g->skel->anims.length(), 1) << "a second read adds no ranges";
    // The skeleton has one bone, so index 1 is that joint in frame 1, where x is 7.
    EXPECT_NEAR(dualquattransform(g->skel->framebones[1], makevec3(0, 0, 0)).x, 7, 1e-4f);
    delete g;

    // 128 + 127 is 255, so the pair already sums to 1 and has to come back unscaled.
    w.weights[0] = 128;
    w.weights[1] = 127;
    g = loadiqmmeshgroup(dir.write("b.iqm", w.bytes()).c_str(), nullptr);
    ASSERT_NE(g, nullptr);
    const blendcombination &c = g->blendcombos[static_cast<skeletalmesh *>(g->meshes[0])->verts[0].blend];
    EXPECT_FLOAT_EQ(c.weights[0], 128.f / 255);
    EXPECT_FLOAT_EQ(c.weights[1], 127.f / 255);
    delete g;

    w = iqmwriter();
    w.blends = false;
    w.posemask = 0;
    g = loadiqmmeshgroup(dir.write("c.iqm", w.bytes()).c_str(), nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->blendcombos[0].bones[0], 0);
    EXPECT_FLOAT_EQ(g->blendcombos[0].weights[0], 0);
    ASSERT_NE(loadiqmanim(g, dir.file("c.iqm").c_str()), nullptr) << "a mask of 0 reads no frame data";
    delete g;
}

TEST(IqmReader, BadHeadersAndArraysAreRefused)
{
    scratchdir dir;
    // Each writer departs from the defaults in one field. A stated size of 100 is less than the
    // header's 124 bytes, and 16777217 is 2^24 + 1. With four, the array really holds four floats
    // per vertex, so its data and its record agree.
    iqmwriter v1, big, four, small;
    v1.version = 1;
    big.statedsize = 16777217;
    four.positionsize = 4;
    small.statedsize = 100;
    for(const iqmwriter *w : {&v1, &big, &four, &small})
        EXPECT_EQ(loadiqmmeshgroup(dir.write("bad.iqm", w->bytes()).c_str(), nullptr), nullptr);
    // every cut of the file, and every header field set to all ones, is read safely
    const std::string whole = iqmwriter().bytes();
    // The odd step puts cuts inside 32-bit words as well as between them. The result is not
    // compared, and deleting a null group does nothing.
    for(size_t cut = 0; cut < whole.size(); cut += 7)
        delete loadiqmmeshgroup(dir.write("cut.iqm", whole.substr(0, cut)).c_str(), nullptr);
    // Starts at 24 to leave the magic, the version and the stated size intact, so that the damage
    // reaches the counts and offsets behind them.
    for(size_t field = 24; field < 124; field += 4)
    {
        std::string b = whole;
        memset(&b[field], 0xFF, 4);
        skeletalmeshgroup *g = loadiqmmeshgroup(dir.write("f.iqm", b).c_str(), nullptr);
        if(g)
            loadiqmanim(g, dir.file("f.iqm").c_str());
        delete g;
    }
}

// The animation's frame data is checked against the file without sums that
// wrap: a model script's iqmanim of a file whose first frame times its
// channels per frame reaches past 2^64 refuses the animation and reads
// nothing outside the file; frames that end at the file's end still load.
TEST(IqmReader, AnimationsReachingPastTheFileAreRefusedByTheModelScript)
{
    scratchdir home;
    // Has to come before the loads, which look for packages/models under the home directory.
    ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
    // In "wrapping", frame 2^31 times 2^32 - 1 channels times 2 bytes is 2^64 - 2^32; the offset
    // brings it to 2^64 - 1, and the frames' own bytes carry it over. In "farframe", first plus
    // count is 0 in 32 bits. "pastend" asks for frames 1 and 2 of a file that has 0 and 1.
    const struct
    {
        const char *name;
        uint32_t first, frames;
        int64_t channels, frameofs;
        bool loads;
    } cases[] = {
        {"wrapping", 1u << 31, 2, 0xFFFFFFFF, 0xFFFFFFFF, false},
        {"widechannels", 1, 1, 0xFFFFFFFF, -1, false},
        {"farframe", 0xFFFFFFFF, 1, -1, -1, false},
        {"pastend", 1, 2, -1, -1, false},
        {"offsetpastend", 0, 1, -1, 0xFFFFFFF0, false},
        {"lastframe", 1, 1, -1, -1, true},
        {"whole", 0, 2, -1, -1, true},
    };
    for(const auto &c : cases)
    {
        iqmwriter w;
        w.animfirst = c.first;
        w.animframes = c.frames;
        w.framechannels = c.channels;
        w.frameofsfield = c.frameofs;
        // Each case has its own model name, so neither a model nor a console message from one case
        // can pass for another's.
        const std::string name = std::string("iqmframes") + c.name, dir = "packages/models/" + name;
        std::filesystem::create_directories(home.path / dir);
        home.write(dir + "/body.iqm", w.bytes());
        home.write(dir + "/iqm.cfg", "iqmload body.iqm\niqmanim idle body.iqm\n");
        model *m = loadmodelbyname(name.c_str(), false);
        // A refused animation does not fail the model: the mesh still loads, and the checks below
        // look at what was left out.
        ASSERT_NE(m, nullptr) << c.name;
        const modelpart *p = static_cast<animatedmodel *>(m)->parts[0];
        const skeleton *s = static_cast<skeletalmeshgroup *>(p->meshes)->skel;
        EXPECT_EQ(s->anims.length(), c.loads ? 1 : 0) << c.name;
        // The skeleton gains just the frames the animation names: "lastframe" adds one, though the
        // file holds two. A refusal must leave the count at 0.
        EXPECT_EQ(s->numframes, c.loads ? int(c.frames) : 0) << c.name;
        EXPECT_EQ(p->anims[0] != nullptr, c.loads) << c.name;
        EXPECT_EQ(consolehas("iqm: animation 0 of packages/models/" + name + "/body.iqm lies outside the file"), !c.loads) << c.name;
    }
}

TEST(IqmReader, FacesAgreeWithAssimp)
{
    REQUIRE_TOOL("assimp");
    scratchdir dir;
    std::vector<std::string> files = {dir.write("a.iqm", iqmwriter().bytes())};
    if(std::filesystem::exists("/usr/share/assimp/models/IQM/mrfixit.iqm"))
        files.push_back("/usr/share/assimp/models/IQM/mrfixit.iqm");
    for(const std::string &path : files)
    {
        assimpcounts a = assimpinfo(path);
        if(!a.ok)
            continue; // assimp's build may lack the format
        skeletalmeshgroup *g = loadiqmmeshgroup(path.c_str(), nullptr);
        ASSERT_NE(g, nullptr) << path;
        // The tool reports faces for the whole file, so the meshes' triangles are summed before
        // comparing.
        long tris = 0;
        for(mesh *x : g->meshes)
            tris += static_cast<skeletalmesh *>(x)->numtris;
        EXPECT_EQ(tris, a.faces) << path;
        delete g;
    }
}

} // namespace
