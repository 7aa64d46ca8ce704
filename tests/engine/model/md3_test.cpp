// The md3 reader on files the test writes: packed normals, mirrored vertices and tags, tag names of the first frame, surfaces as meshes, refusals, cut files and assimp's view.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "base/paths.h"
#include "engine/model/model.h"
#include "engine/model/vertmodel.h"
#include "tests/support/consolecapture.h"
#include "tests/support/modelfiles.h"

namespace
{

// One surface of a triangle, its vertices given per frame.
md3file::surface trianglesurface(const std::string &name, int frames)
{
    md3file::surface s;
    s.name = name;
    s.tris = {{0, 1, 2}};
    s.tcs = {{0, 0}, {1, 0}, {0, 1}};
    // Vertices are stored frame after frame, so vertex i of frame f is at index 3 * f + i. Each
    // frame moves the triangle 64 file units along x, which the reader turns into 1. The 16-bit
    // coordinates hold this up to frame 510.
    for(int f = 0; f < frames; f++)
    {
        int16_t d = int16_t(64 * f);
        s.verts.push_back({int16_t(0 + d), 0, 0, 0});
        s.verts.push_back({int16_t(64 + d), 0, 0, 0});
        s.verts.push_back({int16_t(0 + d), 64, 0, 0});
    }
    return s;
}

// Gives each test a scratch directory and a way to read a file from bytes. Reads reuse one file
// name, so each overwrites the last, and the test deletes the group it gets back.
class Md3Reader : public testing::Test
{
protected:
    scratchdir dir;

    vertexmeshgroup *read(const std::string &bytes)
    {
        std::string path = dir.write("tris.md3", bytes);
        return static_cast<vertexmeshgroup *>(loadmd3meshgroup(path.c_str()));
    }
};

TEST_F(Md3Reader, VerticesAndPackedNormalsDecode)
{
    md3file f;
    md3file::surface s;
    s.name = "body";
    s.tris = {{0, 1, 2}};
    s.tcs = {{0.25f, 0.5f}, {1, 0}, {0, 1}};
    // The first three numbers are the position in 64ths, so (64, 64, -128) reads as (1, -1, -2)
    // once y is mirrored. The fourth packs the normal's two angles, one per byte.
    s.verts = {{64, 64, -128, 0}, {0, 0, 0, 64}, {0, 0, 0, int16_t(64 | (64 << 8))}};
    f.surfaces.push_back(s);
    vertexmeshgroup *g = read(f.bytes());
    ASSERT_NE(g, nullptr);
    vertexmesh *m = static_cast<vertexmesh *>(g->meshes[0]);
    ASSERT_EQ(m->numverts, 3);
    EXPECT_STREQ(m->name, "body");
    EXPECT_FLOAT_EQ(m->verts[0].pos[0], 1);
    EXPECT_FLOAT_EQ(m->verts[0].pos[1], -1);
    EXPECT_FLOAT_EQ(m->verts[0].pos[2], -2);
    // packed normal 0 points up; low byte 64 about along x
    EXPECT_NEAR(m->verts[0].norm[0], 0, 1e-6);
    EXPECT_NEAR(m->verts[0].norm[1], 0, 1e-6);
    EXPECT_NEAR(m->verts[0].norm[2], 1, 1e-6);
    EXPECT_NEAR(m->verts[1].norm[0], 1, 1e-3);
    EXPECT_NEAR(m->verts[1].norm[1], 0, 1e-3);
    // The looser tolerance leaves room for the angle step: 64 steps of 360 / 255 degrees are 90.35
    // degrees, whose cosine is about -0.006.
    EXPECT_NEAR(m->verts[1].norm[2], 0, 1e-2);
    // high byte 64 turns it a quarter about z, and y is mirrored
    EXPECT_NEAR(m->verts[2].norm[1], -1, 1e-2);
    EXPECT_EQ(m->tcverts[0].u, 0.25f);
    EXPECT_EQ(m->tcverts[0].v, 0.5f);
    delete g;
}

TEST_F(Md3Reader, SurfacesBecomeNamedMeshesWithEveryFrame)
{
    md3file f;
    f.numframes = 3;
    f.surfaces = {trianglesurface("head", 3), trianglesurface("legs", 3)};
    vertexmeshgroup *g = read(f.bytes());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->numframes, 3);
    ASSERT_EQ(g->meshes.count, 2);
    EXPECT_STREQ(g->meshes[0]->name, "head");
    EXPECT_STREQ(g->meshes[1]->name, "legs");
    // The second mesh is checked because its data lies behind the whole of the first surface, so a
    // wrong step between surfaces would show here.
    vertexmesh *legs = static_cast<vertexmesh *>(g->meshes[1]);
    // frame 2 of vertex 1: (64 + 128) / 64
    EXPECT_FLOAT_EQ(legs->verts[2 * 3 + 1].pos[0], 3);
    delete g;
}

TEST_F(Md3Reader, TagsAreMirroredAndNamedByTheFirstFrame)
{
    md3file f;
    f.numframes = 2;
    f.surfaces = {trianglesurface("body", 2)};
    f.numtags = 2;
    md3file::tag weapon, head, weapon2, other;
    weapon.name = "tag_weapon";
    weapon.origin[0] = 1;
    weapon.origin[1] = 2;
    weapon.origin[2] = 3;
    head.name = "tag_head";
    // a turn a quarter about z: the mirror keeps it a turn, the other way
    const float turn[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    memcpy(head.axis, turn, sizeof(turn));
    // The second frame's copy of the tag, moved to x = 5 to tell the two frames apart.
    weapon2 = weapon;
    weapon2.origin[0] = 5;
    other = head;
    // A name that appears only in the second frame, which the lookup must not find.
    other.name = "tag_later";
    // Tags are laid out frame by frame, both tags of frame 0 and then both of frame 1, so tag i of
    // frame f is at f * 2 + i.
    f.tags = {weapon, head, weapon2, other};
    vertexmeshgroup *g = read(f.bytes());
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->numtags, 2);
    EXPECT_EQ(g->findtag("tag_weapon"), 0);
    EXPECT_EQ(g->findtag("tag_head"), 1);
    EXPECT_EQ(g->findtag("tag_later"), -1);
    // The rows are a, b and c with the translation in w, so the origin (1, 2, 3) shows up as 1,
    // -2, 3.
    const affinematrix &w = g->tags[0].matrix;
    EXPECT_EQ(w.a.w, 1);
    EXPECT_EQ(w.b.w, -2);
    EXPECT_EQ(w.c.w, 3);
    EXPECT_EQ(w.a.x, 1);
    // Still 1: the y axis is mirrored to (0, -1, 0) and its column negated as well, so an unturned
    // tag stays unturned.
    EXPECT_EQ(w.b.y, 1);
    EXPECT_EQ(w.c.z, 1);
    EXPECT_EQ(w.a.y, 0);
    const affinematrix &h = g->tags[1].matrix;
    // columns are the axes: axis 0 (0, 1, 0) mirrored to (0, -1, 0)
    EXPECT_EQ(h.a.x, 0);
    EXPECT_EQ(h.b.x, -1);
    // Axis 1 is (-1, 0, 0). Mirroring y leaves it alone, but the negated column makes it (1, 0,
    // 0).
    EXPECT_EQ(h.a.y, 1);
    EXPECT_EQ(g->tags[2].matrix.a.w, 5);
    // Later frames carry matrices only; names are kept for the first frame's tags.
    EXPECT_EQ(g->tags[2].name, nullptr);
    delete g;
}

// Overwrites the 32-bit integer at a byte offset. The bytes come in by value, so the caller's good
// file stays whole for the next case; offset + 4 must lie within them.
std::string withint(std::string bytes, size_t offset, int32_t value)
{
    memcpy(&bytes[offset], &value, 4);
    return bytes;
}

// A small valid file with two surfaces, two frames and one tag per frame, for the tests below to
// damage or cut.
md3file fixture()
{
    md3file f;
    f.numframes = 2;
    f.surfaces = {trianglesurface("a", 2), trianglesurface("b", 2)};
    f.numtags = 1;
    md3file::tag t;
    t.name = "tag_x";
    f.tags = {t, t};
    return f;
}

TEST_F(Md3Reader, RefusesWhatItCannotReadSafely)
{
    const std::string good = fixture().bytes();
    vertexmeshgroup *whole = read(good);
    ASSERT_NE(whole, nullptr) << "the fixture itself";
    delete whole;
    // Start of the first surface: the 108-byte header, then one 112-byte tag for each of the two
    // frames, which makes 332. The surface cases add their field offsets to this.
    const size_t surface = 108 + 2 * 112;
    md3file badindex = fixture();
    // Index 3 with only vertices 0 to 2. It sits in the second surface, so the refusal comes after
    // the first one was good.
    badindex.surfaces[1].tris.push_back({0, 1, 3});
    md3file longname = fixture();
    // Fills the name field completely, leaving no room for a terminating zero.
    longname.surfaces[0].name = std::string(64, 'n');
    std::string v14 = withint(good, 4, 14);
    // Several values are picked to overflow once multiplied: 0x01000000 tags of 112 bytes over two
    // frames are 0xE0000000 bytes, and 0x10000000 triangles of 12 bytes are 0xC0000000, both
    // negative as signed 32-bit numbers. A surface whose step is 0 would be read again and again
    // in the same place.
    struct
    {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"version 14", v14},
        {"empty", ""},
        {"header cut", good.substr(0, 100)},
        {"negative frame count", withint(good, 76, -1)},
        {"no frames", withint(good, 76, 0)},
        {"huge frame count", withint(good, 76, 0x7FFFFFFF)},
        {"negative tag count", withint(good, 80, -2)},
        {"huge tag count", withint(good, 80, 0x01000000)},
        {"negative surface count", withint(good, 84, -1)},
        {"huge surface count", withint(good, 84, 0x7FFFFFFF)},
        {"tags past the end", withint(good, 96, int32_t(good.size()) - 50)},
        {"surfaces past the end", withint(good, 100, int32_t(good.size()))},
        {"negative surfaces offset", withint(good, 100, -108)},
        {"negative vertex count", withint(good, surface + 80, -1)},
        {"huge triangle count", withint(good, surface + 84, 0x10000000)},
        {"triangles past the end", withint(good, surface + 88, 0x7FFFFF00)},
        {"texture coordinates before the file", withint(good, surface + 96, -0x7FFFFF00)},
        {"vertices past the end", withint(good, surface + 100, int32_t(good.size()))},
        {"surface that does not move on", withint(good, surface + 104, 0)},
        {"triangle past the surface's vertices", badindex.bytes()},
    };
    for(const auto &c : cases)
    {
        vertexmeshgroup *g = read(c.bytes);
        EXPECT_EQ(g, nullptr) << c.what;
        // Does nothing for the expected null, and frees the group if a case loads after all.
        delete g;
    }
    EXPECT_TRUE(consolehas("md3: corrupted header"));
    // a name filling its 64 bytes is cut there, not read past
    vertexmeshgroup *g = read(longname.bytes());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(std::string(g->meshes[0]->name), std::string(64, 'n'));
    delete g;
}

// A file holds its frames as vertices and tags: a frame count past one
// with neither is refused by name, before the frame loops after a load
// (tangents for a normal map, animation) would walk every frame.
TEST_F(Md3Reader, FramesNeedVerticesOrTagsToHoldThem)
{
    // The models are loaded by name here, so the scratch directory has to be the home directory
    // before the first load.
    ASSERT_NE(sethomedirectory(dir.path.string().c_str()), nullptr);
    // Has no vertices or triangles, so only tags can give a file its frames.
    md3file::surface empty;
    empty.name = "nothing";
    const struct
    {
        const char *name;
        int32_t frames;
        bool tagged, loads;
    } cases[] = {
        {"endless", 0x7FFFFFFF, false, false},
        {"two", 2, false, false},
        {"one", 1, false, true},
        {"tagged", 3, true, true},
    };
    for(const auto &c : cases)
    {
        md3file f;
        f.numframes = c.frames;
        f.surfaces.push_back(empty);
        if(c.tagged)
        {
            f.numtags = 1;
            // Runs over the frames only when there are tags to write, so the "endless" case with
            // its 0x7FFFFFFF frames never enters it.
            for(int i = 0; i < c.frames; i++)
            {
                md3file::tag t;
                t.name = "tag_weapon";
                t.origin[0] = float(i);
                f.tags.push_back(t);
            }
        }
        const std::string model = std::string("packages/models/") + c.name;
        std::filesystem::create_directories(dir.path / model);
        dir.write(model + "/tris.md3", f.bytes());
        // The bump map asks for tangents, so a file that slipped through would reach one of the
        // long frame loops.
        dir.write(model + "/md3.cfg", "md3load tris.md3\nmd3bumpmap * normal.png\n");
        EXPECT_EQ(loadmodelbyname(c.name, false) != nullptr, c.loads) << c.name;
        // Spelled out with path and count, so a message left by another case cannot match.
        const std::string refusal = "md3: " + model + "/tris.md3 has " + std::to_string(c.frames) + " frames but no vertices or tags in them";
        EXPECT_EQ(consolehas(refusal), !c.loads) << c.name;
    }
}

TEST_F(Md3Reader, EveryCutOfTheFileIsRefused)
{
    const std::string good = fixture().bytes();
    // Stops one byte short of the whole file, so even losing the last byte must lead to a refusal.
    for(size_t n = 0; n < good.size(); n++)
    {
        vertexmeshgroup *g = read(good.substr(0, n));
        EXPECT_EQ(g, nullptr) << n;
        delete g;
    }
}

TEST_F(Md3Reader, CountsAndBoundsAgreeWithAssimp)
{
    REQUIRE_TOOL("assimp");
    md3file one;
    one.surfaces = {trianglesurface("one", 1)};
    md3file two;
    md3file::surface quad;
    quad.name = "quad";
    quad.tris = {{0, 1, 2}, {0, 2, 3}};
    quad.tcs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // In world units x runs from -1 to 2, mirrored y from -1.5 to 0.5 and z from 0.25 to 1.25. The
    // uneven ranges make a swapped axis or a missing mirror show up in the bounds.
    quad.verts = {{-64, -32, 16, 0}, {128, -32, 16, 0}, {128, 96, 16, 0}, {-64, 96, 80, 0}};
    two.surfaces = {quad, trianglesurface("tri", 1)};
    const md3file *files[] = {&one, &two};
    for(const md3file *f : files)
    {
        std::string path = dir.write("check.md3", f->bytes());
        assimpcounts a = assimpinfo(path);
        ASSERT_TRUE(a.ok);
        vertexmeshgroup *g = static_cast<vertexmeshgroup *>(loadmd3meshgroup(path.c_str()));
        ASSERT_NE(g, nullptr);
        long tris = 0, verts = 0;
        // The bounds start inside out, so the first vertex sets both ends; calcbb then widens the
        // same pair for each mesh. With the second file the triangle lowers the smallest z to 0.
        vec3 lo = makevec3(1e9f, 1e9f, 1e9f), hi = makevec3(-1e9f, -1e9f, -1e9f);
        for(mesh *x : g->meshes)
        {
            vertexmesh *m = static_cast<vertexmesh *>(x);
            tris += m->numtris;
            verts += m->numverts;
            m->calcbb(0, lo, hi, affineidentity());
        }
        EXPECT_EQ(tris, a.faces);
        // Surfaces share no vertices, so the second file counts 4 + 3 = 7.
        EXPECT_EQ(verts, a.vertices);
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
