// Models built by their configuration scripts load through the registry: parts, links, animations, tags and pitch, with `assimp info`'s faces for their files.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include <GL/gl.h>
#include <fstream>
#include <vector>

#include "base/paths.h"
#include "engine/core/clock.h"
#include "engine/model/animmodel.h"
#include "engine/model/model.h"
#include "engine/model/modeldraw.h"
#include "engine/model/modelformats.h"
#include "engine/model/modelskin.h"
#include "engine/model/skelmodel.h"
#include "engine/model/vertmodel.h"
#include "engine/physics/physics.h"
#include "engine/render/occlusion.h"
#include "engine/shader/shader.h"
#include "engine/texture/texture.h"
#include "tests/support/boxmodel.h"
#include "tests/support/consolecapture.h"
#include "tests/support/imagetesting.h"
#include "tests/support/modelfiles.h"
#include "tests/support/outsidetool.h"
#include "tests/support/shadercontext.h"
#include "tests/support/squareview.h"

namespace
{

// The vertices are md3's 16-bit fixed-point numbers at 64 to the unit, so the quad is 256 / 64 = 4
// units wide and its far edge leans up by 64 / 64 = 1 unit. The casts bring x + 256 and z + 64
// back from int, which a braced list of int16_t would otherwise refuse to narrow; x may be at most
// 32511.
md3file::surface md3quad(const std::string &name, int16_t x, int16_t z)
{
    md3file::surface s;
    s.name = name;
    s.tris = {{0, 1, 2}, {0, 2, 3}};
    s.tcs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    s.verts = {{x, 0, z, 0}, {int16_t(x + 256), 0, z, 0}, {int16_t(x + 256), 256, z, 0}, {x, 256, int16_t(z + 64), 0}};
    return s;
}

// A legs file of two surfaces with the tag the torso hangs at.
std::string md3legs()
{
    md3file f;
    f.surfaces = {md3quad("legs", 0, 0), md3quad("belt", 0, 128)};
    f.numtags = 1;
    md3file::tag t;
    t.name = "tag_torso";
    // A tag's origin is in whole units, not in 64ths like the vertices, so this puts the torso 24
    // units up.
    t.origin[2] = 24;
    f.tags = {t};
    return f.bytes();
}

// A torso of one surface over two frames.
std::string md3torso()
{
    md3file f;
    f.numframes = 2;
    md3file::surface s = md3quad("torso", -128, 0);
    md3file::surface second = md3quad("torso", -128, 32);
    // An md3 surface holds its vertices frame after frame, here 4 + 4, while the triangles and
    // texture coordinates are shared by both frames. The second frame is lifted by 32 / 64, half a
    // unit.
    s.verts.insert(s.verts.end(), second.verts.begin(), second.verts.end());
    f.surfaces = {s};
    return f.bytes();
}

// An md5 mesh of two quads, each on its own joint.
std::string md5body()
{
    std::ostringstream o;
    o << "MD5Version 10\ncommandline \"\"\n\nnumJoints 2\nnumMeshes 2\n\njoints {\n\"root\" -1 ( 0 0 0 ) ( 0 0 0 )\n"
         "\"spine\" 0 ( 0 0 4 ) ( 0 0 0 )\n}\n\n";
    const char *const names[2] = {"body", "head"};
    for(int m = 0; m < 2; m++)
    {
        // The mesh's name stands in the comment line, since the shader is "skin" for both meshes.
        o << "mesh {\n// meshes: " << names[m] << "\nshader \"skin\"\n\nnumverts 4\n";
        for(int v = 0; v < 4; v++)
            o << "vert " << v << " ( " << (v & 1) << " " << (v >> 1) << " ) " << v << " 1\n";
        // The vertices run row by row instead of round the quad, so the second triangle is 1 3 2
        // to keep the winding of 0 1 2. Vertex v uses the single weight v, and weight v names
        // joint m: body hangs on root, head on spine.
        o << "\nnumtris 2\ntri 0 0 1 2\ntri 1 1 3 2\n\nnumweights 4\n";
        for(int v = 0; v < 4; v++)
            o << "weight " << v << " " << m << " 1 ( " << 4 * (v & 1) << " " << 4 * (v >> 1) << " " << m << " )\n";
        o << "}\n\n";
    }
    return o.str();
}

// Three frames that move the spine up.
std::string md5walk()
{
    std::ostringstream o;
    // In the hierarchy line of spine, 0 is the parent, 4 is the flag bit for an animated z
    // position and the last 0 is where its values start in a frame. That makes one animated
    // component, so a frame block holds one number: 4, 5 and 6 over the three frames.
    o << "MD5Version 10\ncommandline \"\"\n\nnumFrames 3\nnumJoints 2\nframeRate 24\nnumAnimatedComponents 1\n\n"
         "hierarchy {\n\"root\" -1 0 0\n\"spine\" 0 4 0\n}\n\nbounds {\n";
    for(int i = 0; i < 3; i++)
        o << "( 0 0 0 ) ( 4 4 8 )\n";
    o << "}\n\nbaseframe {\n( 0 0 0 ) ( 0 0 0 )\n( 0 0 4 ) ( 0 0 0 )\n}\n\n";
    for(int i = 0; i < 3; i++)
        o << "frame " << i << " {\n" << 4 + i << "\n}\n\n";
    return o.str();
}

// Counts over the parts and meshes, for comparison with assimp's face count. The model must be an
// animatedmodel, because the cast is unchecked; skeletal() then decides which mesh type the second
// cast may use. A part without meshes adds nothing.
long triangles(model *m)
{
    long n = 0;
    for(modelpart *p : static_cast<animatedmodel *>(m)->parts)
        if(p->meshes)
            for(const mesh *x : p->meshes->meshes)
                n += m->skeletal() ? static_cast<const skeletalmesh *>(x)->numtris : static_cast<const vertexmesh *>(x)->numtris;
    return n;
}

class ConfiguredModels : public testing::Test
{
protected:
    scratchdir home;
    // The registry looks for packages/models under the home directory, so a test has to write its
    // files through write() before it loads a model by name.
    void SetUp() override { ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr); }
    std::string write(const std::string &name, const std::string &bytes)
    {
        std::filesystem::create_directories((home.path / name).parent_path());
        return home.write(name, bytes);
    }
};

TEST_F(ConfiguredModels, TwoMd3PartsLinkedAtATag)
{
    REQUIRE_TOOL("assimp");
    const std::string legs = write("packages/models/walker/legs.md3", md3legs());
    const std::string torso = write("packages/models/walker/torso.md3", md3torso());
    // The order of the script is part of the test. The first md3pitch finds no part and is refused
    // without ending the script, md3link needs both parts loaded, and md3anim and md3skin act on
    // the torso because it was loaded last.
    write("packages/models/walker/md3.cfg", "md3pitch 1 0 0 0\nmd3load legs.md3\nmd3load torso.md3\nmd3link 0 1 tag_torso 0 0 2\n"
                                            "md3anim idle 1 1 10\nmd3skin * skin.png masks.png 0.8 0.1\nmdlscale 200\n");
    assimpcounts a = assimpinfo(legs), b = assimpinfo(torso);
    ASSERT_TRUE(a.ok && b.ok);
    model *m = loadmodelbyname("walker", false);
    ASSERT_NE(m, nullptr);
    // The type is asserted before the unchecked cast below: 1 is an md3 here, and 2 an md5 in the
    // next test.
    ASSERT_EQ(m->type(), 1);
    animatedmodel *am = static_cast<animatedmodel *>(m);
    ASSERT_EQ(am->parts.length(), 2);
    EXPECT_EQ(triangles(m), a.faces + b.faces);
    ASSERT_EQ(am->parts[0]->links.length(), 1);
    EXPECT_EQ(am->parts[0]->links[0].part, am->parts[1]);
    EXPECT_FLOAT_EQ(am->parts[0]->links[0].translate[2], 2);
    // The first index is the animation part and the second the animation, with idle in slot 2. The
    // list pointer is null when nothing was added for that animation part, so it has to be
    // asserted before it is indexed.
    ASSERT_NE(am->parts[1]->anims[0], nullptr);
    EXPECT_EQ(am->parts[1]->anims[0][2].length(), 1);
    EXPECT_EQ(am->parts[0]->anims[0], nullptr) << "the animation belongs to the part loaded last";
    EXPECT_FLOAT_EQ(am->parts[1]->skins[0].envmapmax, 0.8f);
    EXPECT_EQ(am->parts[0]->skins[0].envmapmax, 0);
    // Models of this format come out at a quarter of their size, so 200 percent gives 2 * 0.25 =
    // 0.5.
    EXPECT_FLOAT_EQ(m->scale, 0.5f);
    EXPECT_TRUE(consolehas("not loading an md3")) << "the pitch before the first part";
    // Both pointers must be null again after a load; if they were left set, a command run later
    // would still act on this model.
    EXPECT_EQ(md3::formatloading, nullptr);
    EXPECT_EQ(loadingmodel, nullptr);
}

TEST_F(ConfiguredModels, AnMd5WithAnimationTagAndPitch)
{
    REQUIRE_TOOL("assimp");
    const std::string body = write("packages/models/runner/body.md5mesh", md5body());
    write("packages/models/runner/walk.md5anim", md5walk());
    // The md5animpart line opens a second animation part, and the md5anim after it goes there,
    // which is why idle is looked up in anims[1] below. Its range of 3 comes from the frame count
    // of walk.md5anim, as the script gives none.
    write("packages/models/runner/md5.cfg", "md5load body.md5mesh\nmd5tag spine tag_weapon 1 0 0 0 0 0\nmd5animpart \"!spine\"\n"
                                            "md5anim idle walk.md5anim 20\nmd5pitch spine 0.5 0 -30 30\nmd5spec * 0\n");
    assimpcounts a = assimpinfo(body);
    ASSERT_TRUE(a.ok);
    model *m = loadmodelbyname("runner", false);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->type(), 2);
    animatedmodel *am = static_cast<animatedmodel *>(m);
    ASSERT_EQ(am->parts.length(), 1);
    EXPECT_EQ(triangles(m), a.faces);
    skeletalmeshgroup *g = static_cast<skeletalmeshgroup *>(am->parts[0]->meshes);
    skeleton *s = g->skel;
    EXPECT_GE(findskeletontag(s, "tag_weapon"), 0);
    const bonerecord &spine = s->bones[findbone(s, "spine")];
    EXPECT_FLOAT_EQ(spine.pitchscale, 0.5f);
    EXPECT_FLOAT_EQ(spine.pitchmin, -30);
    EXPECT_EQ(am->parts[0]->numanimparts, 2);
    ASSERT_NE(am->parts[0]->anims[1], nullptr);
    ASSERT_EQ(am->parts[0]->anims[1][2].length(), 1);
    EXPECT_EQ(am->parts[0]->anims[1][2][0].range, 3);
    // A specular percentage of 0 stands for the default of 1.0 and not for no specular at all.
    EXPECT_FLOAT_EQ(am->parts[0]->skins[1].specular, 1.0f);
    EXPECT_EQ(md5::formatloading, nullptr);
}

// ---- seen -----------------------------------------------------------------------------------------

// A flat square of md3 units x0..x1 by -64..64 at height 0.
md3file::surface md3flat(const std::string &name, int16_t x0, int16_t x1)
{
    md3file::surface s;
    s.name = name;
    s.tris = {{0, 1, 2}, {0, 2, 3}};
    s.tcs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // The corners go round the square, so triangles 0 1 2 and 0 2 3 share a winding. In units it
    // reaches from y -1 to 1, and x0 and x1 are divided by 64 as well.
    s.verts = {{x0, -64, 0, 0}, {x1, -64, 0, 0}, {x1, 64, 0, 0}, {x0, 64, 0, 0}};
    return s;
}

// The view spans -1 to 1, so one unit of it covers 32 pixels. The wanted picture below is written
// out for 64 pixels and has to change with this number.
const int SIZE = 64;

class ConfiguredModelSeen : public testing::TestWithParam<int>
{
protected:
    shadercontext context;
    scratchdir home;
    void SetUp() override
    {
        REQUIRE_TOOL("convert");
        if(!context.open(GetParam(), SIZE, SIZE))
            FAIL() << context.failure;
        {
            // The directory guard lives just for this block, so the shader definitions are read
            // from the source tree and the change does not reach into the test body.
            workingdirectory here(PROJECT_SOURCE_DIR);
            readshaderdefs();
        }
        texturesready = true;
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
    }
    // TearDown runs before the fixture's members are destroyed, so the models are released while
    // the GL context still exists.
    void TearDown() override { destroymodels(); }
};

// The torso hangs at the legs' tag two units to the right: drawn from
// above, the legs' red square and the torso's green one sit side by side
// with a gap, where without the tag they would touch.
TEST_P(ConfiguredModelSeen, TheLinkedPartIsDrawnAtItsTag)
{
    const std::filesystem::path dir = home.path / "packages" / "models" / "hanger";
    std::filesystem::create_directories(dir);
    md3file legs, torso;
    legs.surfaces = {md3flat("legs", -128, 0)};
    legs.numtags = 1;
    md3file::tag t;
    t.name = "tag_torso";
    t.origin[0] = 2;
    legs.tags = {t};
    torso.surfaces = {md3flat("torso", 0, 128)};
    writefilebytes((dir / "legs.md3").string(), legs.bytes());
    writefilebytes((dir / "torso.md3").string(), torso.bytes());
    // The textures are a single flat colour, so neither filtering nor texture coordinates can
    // alter a pixel of the squares.
    ASSERT_TRUE(runsilently("convert -size 4x4 xc:'#ff0000' " + shellquote((dir / "red.png").string())));
    ASSERT_TRUE(runsilently("convert -size 4x4 xc:'#00ff00' " + shellquote((dir / "green.png").string())));
    writefilebytes((dir / "md3.cfg").string(), "md3load legs.md3\nmd3skin * red.png\nmd3load torso.md3\nmd3skin * green.png\n"
                                               "md3link 0 1 tag_torso\nmdlfullbright 1\nmdlcullface 0\n");
    model *m = loadmodelbyname("hanger", false);
    ASSERT_NE(m, nullptr);
    m->preloadshaders();

    gamemillis = 1000;
    glViewport(0, 0, SIZE, SIZE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Both squares lie at height 0 and do not overlap, so the picture does not depend on a depth
    // test.
    glDisable(GL_DEPTH_TEST);
    squareview();
    dynent camera;
    camera.origin[2] = 5;
    // This points at a local variable and is cleared again after the drawing. Nothing in between
    // may leave the test early, or the global would dangle.
    camerabody = &camera;
    bodylight light;
    light.time = gamemillis;
    beginmodelbatches();
    drawmodel(&light, "hanger", 0, makevec3(0, 0, 0), 0, 0, 0, nullptr, nullptr, 0, 0, 1);
    flushmodelbatches();
    unbindshader();
    camerabody = nullptr;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    std::vector<unsigned char> pixels(SIZE * SIZE * 3);
    // Rows are read without padding, as the buffer and the writing loop assume SIZE * 3 bytes a
    // row. At 64 pixels a row is 192 bytes and the default alignment of 4 would fit too, but at 65
    // pixels it would pad 195 to 196.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, SIZE, SIZE, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    const std::string got = home.file("seen.ppm");
    {
        // The stream is closed at the end of this block, so the file is complete before the
        // comparison reads it. OpenGL gives the bottom row first and a ppm starts with the top
        // one, hence the loop from SIZE - 1 down.
        std::ofstream out(got, std::ios::binary);
        out << "P6\n" << SIZE << " " << SIZE << "\n255\n";
        for(int y = SIZE - 1; y >= 0; y--)
            out.write(reinterpret_cast<const char *>(&pixels[size_t(y) * SIZE * 3]), SIZE * 3);
    }
    // a quarter of the md3 size: legs x -0.5..0, torso 0.5..1, both y -0.25..0.25
    const std::string want = home.file("want.png");
    // A coordinate c falls on pixel (c + 1) * 32: the legs' -0.5 to 0 become columns 16 to 31, the
    // torso's 0.5 to 1 columns 48 to 63, and -0.25 to 0.25 rows 24 to 39. The rectangles include
    // their last pixel.
    ASSERT_TRUE(runsilently("convert -size 64x64 xc:black -fill '#ff0000' -draw 'rectangle 16,24 31,39' -fill '#00ff00' "
                            "-draw 'rectangle 48,24 63,39' " +
                            shellquote(want)));
    const long wrong = magickdifference(got, want);
    ASSERT_GE(wrong, 0) << "compare did not run";
    // The allowance covers rounding at the edges: a square of 16 by 16 that is one pixel off costs
    // 32. With the tag ignored, green would fill columns 32 to 47 instead, which is 512 wrong
    // pixels.
    EXPECT_LE(wrong, 64) << "pixels off the two squares (" << got << ")";
}

INSTANTIATE_TEST_SUITE_P(Paths, ConfiguredModelSeen, testing::Values(0, 2));

} // namespace
