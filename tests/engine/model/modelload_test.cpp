// Loading md2, md3 and obj models from a scratch package tree: parent directories, shared mesh groups, scripts, default parts, skins and their messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/model/modelformats.h"
#include "engine/model/modelload.h"
#include "engine/model/modelskin.h"
#include "engine/model/vertmodel.h"
#include "engine/script/ident.h"
#include "engine/script/runscript.h"
#include "engine/texture/texture.h"
#include "tests/support/consolecapture.h"
#include "tests/support/modelfiles.h"
#include "tests/support/shadercontext.h"

namespace
{

// Reaches the model through md3::formatloading, which is set only during an md3 load, so a script
// can change the scale of the model it belongs to. Outside a load the pointer is null and the call
// does nothing.
void testmodelscale(float *scale)
{
    if(md3::formatloading)
        md3::formatloading->scale = *scale;
}
SCRIPTCOMMAND(testmodelscale, "f");

md2file onetriangle()
{
    md2file f;
    f.numvertices = 3;
    md2file::frame fr;
    fr.verts = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}};
    f.frames.push_back(fr);
    f.addlist({{0, 0, 0}, {1, 0, 1}, {0, 1, 2}}, false);
    return f;
}

// Both surfaces carry the same triangle and differ only in name, so a part made from this file
// needs two skins. Positions are in MD3's fixed point of 1/64, so 64 is one unit.
md3file twosurfaces()
{
    md3file f;
    for(const char *name : {"upper", "lower"})
    {
        md3file::surface s;
        s.name = name;
        s.tris = {{0, 1, 2}};
        s.tcs = {{0, 0}, {1, 0}, {0, 1}};
        s.verts = {{0, 0, 0, 0}, {64, 0, 0, 0}, {0, 64, 0, 0}};
        f.surfaces.push_back(s);
    }
    return f;
}

class ModelLoading : public testing::Test
{
protected:
    shadercontext context;
    scratchdir dir;
    // Declared after dir, so it is destroyed first if TearDown did not reset it: the process
    // leaves the scratch directory before that goes.
    std::unique_ptr<workingdirectory> here;

    void SetUp() override
    {
        REQUIRE_TOOL("convert");
        if(!context.open(0, 64, 64))
            FAIL() << context.failure;
        texturesready = true;
        // Every test names its files relative to the package root, so the working directory must
        // change before the first write or image.
        here = std::make_unique<workingdirectory>(dir.path.string());
    }
    void TearDown() override { here.reset(); }

    void write(const std::string &path, const std::string &bytes)
    {
        // An ofstream does not create directories and would fail without a word, so the parents
        // come first.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // A failed ASSERT_TRUE returns from this helper only; the calling test is marked as failed but
    // runs on.
    void image(const std::string &path, const char *colour)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_TRUE(runsilently(std::string("convert -size 4x4 xc:'") + colour + "' " + shellquote(path)));
    }
};

TEST_F(ModelLoading, AnMd2WithoutItsOwnFileSharesItsParentsGroup)
{
    write("packages/models/monster/tris.md2", onetriangle().bytes());
    image("packages/models/monster/skin.png", "#00ff00");
    image("packages/models/monster/red/skin.jpg", "#ff0000");
    // An empty directory: blue has neither a model nor a skin of its own, so both must come from
    // monster. Red has a skin, so only its model does.
    std::filesystem::create_directories("packages/models/monster/blue");
    md2 red("monster/red"), blue("monster/blue");
    // Set by hand in place of a script. Loading converts both: the scale 2 becomes 2 / 4 = 0.5 and
    // the y offset 5 becomes -5.
    red.translate[1] = 5;
    red.scale = 2;
    ASSERT_TRUE(red.load());
    ASSERT_TRUE(blue.load());
    ASSERT_EQ(red.parts.count, 1);
    meshgroup *g = red.parts[0]->meshes;
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(blue.parts[0]->meshes, g);
    EXPECT_STREQ(g->name, "packages/models/monster/tris.md2");
    // One reference for each of the two parts that hold the group. Repeating red's load below must
    // not add a third.
    EXPECT_EQ(g->shared, 2);
    ASSERT_EQ(red.parts[0]->skins.count, 1);
    ASSERT_NE(red.parts[0]->skins[0].tex, nullptr);
    EXPECT_STREQ(red.parts[0]->skins[0].tex->name, "packages/models/monster/red/skin.jpg");
    EXPECT_STREQ(blue.parts[0]->skins[0].tex->name, "packages/models/monster/skin.png");
    // the script's units: a quarter of the scale, y of the offset mirrored
    EXPECT_EQ(red.scale, 0.5f);
    EXPECT_EQ(red.translate[1], -5);
    EXPECT_EQ(red.parts[0]->translate[1], -5);
    // a second load is the first
    ASSERT_TRUE(red.load());
    EXPECT_EQ(g->shared, 2);

    md2 none("nothing/here");
    EXPECT_FALSE(none.load());
    EXPECT_FALSE(none.loaded);
}

TEST_F(ModelLoading, DefaultPartsWithSkinsOrTheirMessage)
{
    write("packages/models/crate/tris.md3", twosurfaces().bytes());
    write("packages/models/plain/tris.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    image("packages/models/crate/skin.png", "#0000ff");
    image("packages/models/crate/masks.png", "#000000");
    md3 crate("crate");
    ASSERT_TRUE(crate.load());
    ASSERT_EQ(crate.parts.count, 1);
    // One skin for each surface. The checks use index 1 to show that the default skin reaches the
    // last surface and not just the first.
    ASSERT_EQ(crate.parts[0]->skins.count, 2);
    EXPECT_STREQ(crate.parts[0]->skins[1].tex->name, "packages/models/crate/skin.png");
    EXPECT_NE(crate.parts[0]->skins[1].masks, fallbacktexture);

    obj plain("plain");
    ASSERT_TRUE(plain.load());
    // A missing skin is not a failed load: the model loads, the console names the file and the
    // fallback texture takes the place.
    EXPECT_TRUE(consolehas("could not load model skin for packages/models/plain/tris.obj"));
    EXPECT_EQ(plain.parts[0]->skins[0].tex, fallbacktexture);
    // no script, so no smoothing: the face's own normal, the file's z turned into x
    vertexmesh *m = static_cast<vertexmesh *>(plain.parts[0]->meshes->meshes[0]);
    // The edges (1, 0, 0) and (0, 1, 0) give the file normal (0, 0, 1); with z turned into x,
    // component 0 must be 1.
    EXPECT_NEAR(m->verts[0].norm[0], 1, 1e-6);
}

TEST_F(ModelLoading, ScriptsAddPartsThatShareGroupsOrFallBack)
{
    write("packages/models/shared/body.md3", twosurfaces().bytes());
    // The two scripts write the path with "..", yet the group's name is the resolved path. That
    // common name is what lets both models find the same group.
    write("packages/models/one/md3.cfg", "md3load ../shared/body.md3; testmodelscale 100\n");
    write("packages/models/two/md3.cfg", "md3load ../shared/body.md3\nmd3load ../shared/body.md3 45\n");
    write("packages/models/empty/md3.cfg", "emptyscriptran = 1\n");
    write("packages/models/empty/tris.md3", twosurfaces().bytes());
    write("packages/models/missing/md3.cfg", "md3load nowhere.md3\n");
    md3 one("one"), two("two"), empty("empty"), missing("missing");
    ASSERT_TRUE(one.load());
    // The script set 100 while the load was running, and the conversion to a quarter came after
    // it: 100 / 4 = 25.
    EXPECT_EQ(one.scale, 25);
    ASSERT_TRUE(two.load());
    ASSERT_EQ(two.parts.count, 2);
    meshgroup *g = one.parts[0]->meshes;
    EXPECT_STREQ(g->name, "packages/models/shared/body.md3");
    EXPECT_EQ(two.parts[0]->meshes, g);
    // One part in the first model and two in the second hold the group: 1 + 2 = 3.
    EXPECT_EQ(g->shared, 3);
    // only the first part answers to pitch
    EXPECT_EQ(two.parts[0]->pitchscale, 1);
    EXPECT_EQ(two.parts[1]->pitchscale, 0);
    EXPECT_EQ(two.parts[1]->index, 1);
    // Sharing the meshes does not mean going without skins: the second part has its own two, one
    // for each surface.
    EXPECT_EQ(two.parts[1]->skins.count, 2);

    // a script that made no part: the default file
    ASSERT_TRUE(empty.load());
    ASSERT_EQ(empty.parts.count, 1);
    EXPECT_STREQ(empty.parts[0]->meshes->name, "packages/models/empty/tris.md3");

    EXPECT_FALSE(missing.load());
    EXPECT_TRUE(consolehas("could not load packages/models/missing/nowhere.md3"));
    // The pointer must be cleared on the failing path too, or a later script command would act on
    // a model that is no longer loading.
    EXPECT_EQ(md3::formatloading, nullptr);
}

TEST_F(ModelLoading, LoadCommandsOutsideAScriptRefuse)
{
    // No load is in progress here, so the command has no model to add a part to and must say so
    // instead of reading a file.
    runscript("md3load body.md3 0");
    EXPECT_TRUE(consolehas("not loading an md3"));
    runscript("objload body.obj 0");
    EXPECT_TRUE(consolehas("not loading an obj"));
}

TEST_F(ModelLoading, AFailedReadStaysOutOfTheCacheAndAGoodOneIsKept)
{
    // The magic is right, but the 25 bytes are far fewer than the 108 of an MD3 header, so the
    // read gets past opening the file and fails on its contents.
    write("packages/models/bad/tris.md3", "IDP3 but nothing after it");
    md3 bad("bad");
    EXPECT_FALSE(bad.load());
    EXPECT_TRUE(consolehas("md3: corrupted header"));
    EXPECT_EQ(chainedtablefind(meshgroupcache, "packages/models/bad/tris.md3"), nullptr);
    write("packages/models/kept/tris.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    obj first("kept");
    ASSERT_TRUE(first.load());
    // the file going away changes nothing: the group stays cached
    std::filesystem::remove("packages/models/kept/tris.obj");
    // A separate model object, so its success cannot come from a loaded flag; the meshes must come
    // from the cache.
    obj second("kept");
    ASSERT_TRUE(second.load());
    EXPECT_EQ(second.parts[0]->meshes, first.parts[0]->meshes);
}

} // namespace
