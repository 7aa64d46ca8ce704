// The per-format model commands: the registration of all six sets, the skin family's mesh selection, dir, pitch, vertex animations and links, and their refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/paths.h"
#include "engine/model/animmodel.h"
#include "engine/model/modelformats.h"
#include "engine/model/modelskin.h"
#include "engine/model/skelmodel.h"
#include "engine/model/vertmodel.h"
#include "engine/core/glcaps.h"
#include "engine/script/ident.h"
#include "tests/support/consolecapture.h"
#include "tests/support/modelfiles.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"

namespace
{

// ---- registration ----------------------------------------------------------------------------------

TEST(FormatCommandsRegistration, AllSixSetsInOrderWithTheirSignatures)
{
    // word, the formats that have it (md2 md3 md5 obj smd iqm), and the
    // signature: one for all, or the vertex formats' then the bone formats'
    const struct
    {
        // The position in formats is the index into prefixes, with a dot where the format lacks
        // the command. The first 16 rows, dir to link, must stay on top and in this order, because
        // the loop below takes them as the common beginning of the five formats after md2.
        const char *word, *formats, *signature, *bonesignature;
    } words[] = {
        {"dir", "xxxxxx", "s", nullptr},
        {"skin", ".xxxxx", "sssff", nullptr},
        {"spec", ".xxxxx", "si", nullptr},
        {"ambient", ".xxxxx", "si", nullptr},
        {"glow", ".xxxxx", "siif", nullptr},
        {"glare", ".xxxxx", "sff", nullptr},
        {"alphatest", ".xxxxx", "sf", nullptr},
        {"alphablend", ".xxxxx", "si", nullptr},
        {"cullface", ".xxxxx", "si", nullptr},
        {"envmap", ".xxxxx", "ss", nullptr},
        {"bumpmap", ".xxxxx", "sss", nullptr},
        {"fullbright", ".xxxxx", "sf", nullptr},
        {"shader", ".xxxxx", "ss", nullptr},
        {"scroll", ".xxxxx", "sff", nullptr},
        {"noclip", ".xxxxx", "si", nullptr},
        {"link", ".xxxxx", "iisfff", nullptr},
        {"load", ".xxxxx", "sf", "ssf"},
        {"tag", "..x.xx", "ssffffff", nullptr},
        {"pitch", "xxxxxx", "ffff", "sffff"},
        {"pitchtarget", "..x.xx", "ssiff", nullptr},
        {"pitchcorrect", "..x.xx", "ssfff", nullptr},
        {"anim", "xxx.xx", "siiff", "ssfiii"},
        {"animpart", "..x.xx", "s", nullptr},
        {"adjust", "..x.xx", "sffffff", nullptr},
    };
    const char *const prefixes[6] = {"md2", "md3", "md5", "obj", "smd", "iqm"};
    // md2 and md3 take their animation after the pitch, the bone formats after the pitch corrections
    const char *const md2order[] = {"dir", "pitch", "anim"};
    // The load command opens the list here because it follows the 16 shared words; md2 has no load
    // command and does not take the shared words at all.
    const char *const md3order[] = {"load", "pitch", "anim"};
    const char *const objorder[] = {"load", "pitch"};
    const char *const boneorder[] = {"load", "tag", "pitch", "pitchtarget", "pitchcorrect", "anim", "animpart", "adjust"};
    std::vector<std::string> expected;
    for(int f = 0; f < 6; f++)
    {
        std::vector<const char *> order;
        if(f == 0)
            order.assign(std::begin(md2order), std::end(md2order));
        else
        {
            for(int w = 0; w < 16; w++)
                order.push_back(words[w].word);
            if(f == 1)
                order.insert(order.end(), std::begin(md3order), std::end(md3order));
            else if(f == 3)
                order.insert(order.end(), std::begin(objorder), std::end(objorder));
            else
                order.insert(order.end(), std::begin(boneorder), std::end(boneorder));
        }
        for(const char *w : order)
            expected.push_back(std::string(prefixes[f]) + w);
    }
    // The sum is 3 for md2, 16 + 3 for md3, 16 + 2 for obj and 16 + 8 for each of md5, smd and
    // iqm: 3 + 19 + 18 + 72 = 112. A new command changes it, along with the table and the order
    // lists.
    ASSERT_EQ(expected.size(), 112u);

    int last = -1;
    for(const std::string &name : expected)
    {
        identifier *id = findident(name.c_str());
        ASSERT_NE(id, nullptr) << name;
        EXPECT_EQ(id->kind, ID_COMMAND) << name;
        if(last >= 0)
        {
            // The indices must follow each other without a gap, across the border between two
            // formats too, so a command registered in the middle of the sets fails here even
            // though its own name is not in the list.
            EXPECT_EQ(id->index, last + 1) << name << " is not registered right after the command before it";
        }
        last = id->index;
    }
    // every word of the table, for each format that has it, with its signature
    for(const auto &w : words)
        for(int f = 0; f < 6; f++)
        {
            const std::string name = std::string(prefixes[f]) + w.word;
            identifier *id = findident(name.c_str());
            if(w.formats[f] != 'x')
            {
                // The name may still belong to another kind of identifier; it just may not be a
                // command.
                EXPECT_TRUE(!id || id->kind != ID_COMMAND) << name << " should not exist";
                continue;
            }
            ASSERT_NE(id, nullptr) << name;
            // These are md5, smd and iqm. They use the second signature where a row has one, as
            // with load, which is "ssf" for md5 and "sf" for md3; with a null there the first
            // signature holds for them as well.
            const bool bones = f == 2 || f == 4 || f == 5;
            EXPECT_STREQ(id->signature, bones && w.bonesignature ? w.bonesignature : w.signature) << name;
        }
}

// ---- small files -------------------------------------------------------------------------------------

md3file::surface md3triangle(const std::string &name, int16_t lift)
{
    md3file::surface s;
    s.name = name;
    s.tris = {{0, 1, 2}};
    s.tcs = {{0, 0}, {1, 0}, {0, 1}};
    // The legs of the triangle are 256 / 64 = 4 units long, and lift is in the same 64ths, so the
    // belt's 64 below is 1 unit.
    s.verts = {{0, 0, lift, 0}, {256, 0, lift, 0}, {0, 256, lift, 0}};
    return s;
}

// An md3 of two named triangles, with one tag, over the given frames.
std::string md3pair(int frames = 1)
{
    md3file f;
    f.numframes = frames;
    md3file::surface a = md3triangle("body", 0), b = md3triangle("belt", 64);
    // The copies keep the name, triangles and texture coordinates, and just the vertices are laid
    // out again, once per frame. With 4 frames a surface has 12 vertices and 1 triangle. The
    // frames are all alike, since the tests look at frame numbers and not at movement.
    md3file::surface fa = a, fb = b;
    fa.verts.clear();
    fb.verts.clear();
    for(int i = 0; i < frames; i++)
    {
        fa.verts.insert(fa.verts.end(), a.verts.begin(), a.verts.end());
        fb.verts.insert(fb.verts.end(), b.verts.begin(), b.verts.end());
    }
    f.surfaces = {fa, fb};
    f.numtags = 1;
    // Tags are stored per frame, so the list grows with the frames while numtags stays the count
    // within one frame.
    for(int i = 0; i < frames; i++)
    {
        md3file::tag t;
        t.name = "tag_head";
        t.origin[2] = 16;
        f.tags.push_back(t);
    }
    return f.bytes();
}

// An md5 mesh of two named triangles on the second of two joints.
std::string md5pair()
{
    std::ostringstream o;
    o << "MD5Version 10\ncommandline \"\"\n\nnumJoints 2\nnumMeshes 2\n\njoints {\n\"root\" -1 ( 0 0 0 ) ( 0 0 0 )\n"
         "\"spine\" 0 ( 0 0 4 ) ( 0 0 0 )\n}\n\n";
    const char *const names[2] = {"body", "eyes"};
    // The two meshes differ in name and in height, m being the z of their weights. The weights all
    // name joint 1, the spine.
    for(int m = 0; m < 2; m++)
        o << "mesh {\n// meshes: " << names[m] << "\nshader \"skin\"\n\nnumverts 3\nvert 0 ( 0 0 ) 0 1\nvert 1 ( 1 0 ) 1 1\n"
          << "vert 2 ( 0 1 ) 2 1\n\nnumtris 1\ntri 0 0 1 2\n\nnumweights 3\nweight 0 1 1 ( 0 0 " << m << " )\n"
          << "weight 1 1 1 ( 4 0 " << m << " )\nweight 2 1 1 ( 0 4 " << m << " )\n}\n\n";
    return o.str();
}

// A model of one format made the model being loaded, in a directory of the scratch home.
class FormatCommands : public testing::Test
{
protected:
    scratchdir home;
    // Owned by the fixture and deleted in stoploading. The member hides the type of the same name
    // inside the tests, so a test that needs the type has to write ::model.
    animatedmodel *model = nullptr;
    // The address of the format's own static pointer, kept so that stoploading can clear it
    // without knowing which format was started.
    animatedmodel **formatloading = nullptr;

    void SetUp() override { ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr); }
    void TearDown() override { stoploading(); }

    std::string write(const std::string &name, const std::string &bytes)
    {
        std::filesystem::create_directories((home.path / name).parent_path());
        return home.write(name, bytes);
    }
    // Sets up by hand what the commands look at during a load: the format's pointer, the general
    // loadingmodel and the directory for file names. A test that starts a second model must call
    // stoploading first, or the earlier model would leak and its format would still count as
    // loading.
    template<class M>
    M *startloading(const char *name)
    {
        M *m = new M(name);
        model = m;
        formatloading = &M::formatloading;
        M::formatloading = m;
        loadingmodel = m;
        formattext(M::formatdir, "packages/models/%s", name);
        return m;
    }
    void stoploading()
    {
        // The globals are cleared before the model is deleted, so they never point at a dead one.
        // A second call does no harm, as deleting null does nothing; TearDown relies on that when
        // the test has already stopped the load.
        if(formatloading)
            *formatloading = nullptr;
        loadingmodel = nullptr;
        delete model;
        model = nullptr;
        formatloading = nullptr;
    }
    // Neither index is checked here, so tests assert the number of parts or skins before they use
    // it.
    modelskin &skin(int part, int mesh) { return model->parts[part]->skins[mesh]; }
};

// ---- the skin family -----------------------------------------------------------------------------

TEST_F(FormatCommands, MeshNamesSelectMeshesOfTheLastPartOnly)
{
    write("packages/models/pair/body.md3", md3pair());
    startloading<md3>("pair");
    // The same file loaded twice gives two parts with skins of their own, so a change that reached
    // the wrong part would show in skin(0, m).
    runscripttext("md3load body.md3; md3load body.md3");
    ASSERT_EQ(model->parts.length(), 2);
    runscripttext("md3skin * skin.png masks.png 0.7 0.2");
    for(int m = 0; m < 2; m++)
    {
        EXPECT_FLOAT_EQ(skin(1, m).envmapmax, 0.7f);
        EXPECT_FLOAT_EQ(skin(1, m).envmapmin, 0.2f);
        EXPECT_EQ(skin(0, m).envmapmax, 0) << "the first part is not the one being loaded";
    }
    // A marker line: if the commands print nothing, it is still the last line of the console
    // afterwards.
    consoleprint("-");
    runscripttext("md3spec belt 50; md3ambient belt 0; md3spec nosuch 20; md3spec \"\" 20");
    EXPECT_EQ(lastconsoleline(), "-") << "a name that selects nothing prints nothing";
    // The percentage 50 becomes 0.5 for the belt, mesh 1. The body keeps its default of 1.0, which
    // also shows that neither the unknown name nor the empty one selected it. The ambient value of
    // 0 stands for the default 0.3.
    EXPECT_FLOAT_EQ(skin(1, 1).specular, 0.5f);
    EXPECT_FLOAT_EQ(skin(1, 0).specular, 1.0f);
    EXPECT_FLOAT_EQ(skin(1, 1).ambient, 0.3f);
    runscripttext("md3alphatest * 1.5; md3alphablend body 0; md3cullface body 0; md3fullbright belt 0.5; md3glare * 2 3; "
                  "md3scroll belt 0.25 -1; md3noclip belt 1; md3shader * nosuchshader");
    // An alpha test of 1.5 is held to 1. The first part still has the default 0.9, checked at the
    // end.
    EXPECT_FLOAT_EQ(skin(1, 0).alphatest, 1);
    EXPECT_FLOAT_EQ(skin(1, 1).alphatest, 1);
    EXPECT_FALSE(skin(1, 0).alphablend);
    EXPECT_TRUE(skin(1, 1).alphablend);
    EXPECT_FALSE(skin(1, 0).cullface);
    EXPECT_FLOAT_EQ(skin(1, 1).fullbright, 0.5f);
    EXPECT_FLOAT_EQ(skin(1, 0).specglare, 2);
    EXPECT_FLOAT_EQ(skin(1, 1).glowglare, 3);
    EXPECT_FLOAT_EQ(skin(1, 1).scrollv, -1);
    // This flag is kept on the mesh, unlike the settings above, which are on the skin.
    EXPECT_TRUE(model->parts[1]->meshes->meshes[1]->noclip);
    EXPECT_FALSE(model->parts[1]->meshes->meshes[0]->noclip);
    EXPECT_EQ(skin(1, 0).shader, nullptr);
    EXPECT_FLOAT_EQ(skin(0, 0).alphatest, 0.9f);
}

TEST_F(FormatCommands, PercentagesOfTheBoneAndObjFormats)
{
    write("packages/models/eyes/body.md5mesh", md5pair());
    startloading<md5>("eyes");
    runscripttext("md5load body.md5mesh");
    ASSERT_EQ(model->parts.length(), 1);
    ASSERT_NE(model->parts[0]->meshes, nullptr);
    ASSERT_EQ(model->parts[0]->skins.length(), 2);
    const struct
    {
        const char *script;
        // A percentage of 0 means the default, 1.0 for specular and 0.3 for ambient; a negative
        // one means none, so -3 gives 0; a positive one is divided by 100, so 40 gives 0.4. The
        // cases run in turn on the same model, the second replacing the first.
        float specular, ambient;
    } cases[] = {{"md5spec * 0; md5ambient * 0", 1.0f, 0.3f}, {"md5spec * -3; md5ambient * 40", 0, 0.4f}};
    for(const auto &c : cases)
    {
        runscripttext(c.script);
        for(int m = 0; m < 2; m++)
        {
            EXPECT_FLOAT_EQ(skin(0, m).specular, c.specular) << c.script;
            EXPECT_FLOAT_EQ(skin(0, m).ambient, c.ambient) << c.script;
        }
    }
    stoploading();

    write("packages/models/crate/box.obj", "o crate\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n");
    startloading<obj>("crate");
    runscripttext("objload box.obj; objglow * 0 0 0");
    ASSERT_EQ(model->parts.length(), 1);
    ASSERT_GE(model->parts[0]->skins.length(), 1);
    EXPECT_FLOAT_EQ(skin(0, 0).glow, 3.0f);
    // The delta is the second glow value minus the first. A first value of 0 means the default
    // 3.0, while a second value of 0 stays 0, so the delta is 0 - 3 = -3.
    EXPECT_FLOAT_EQ(skin(0, 0).glowdelta, -3.0f);
    EXPECT_FLOAT_EQ(skin(0, 0).glowpulse, 0);
    runscripttext("objglow * 50 150 500");
    // 50 and 150 percent are 0.5 and 1.5, which leaves a delta of 1.0, and the pulse is divided by
    // 1000, so 500 gives 0.5.
    EXPECT_FLOAT_EQ(skin(0, 0).glow, 0.5f);
    EXPECT_FLOAT_EQ(skin(0, 0).glowdelta, 1.0f);
    EXPECT_FLOAT_EQ(skin(0, 0).glowpulse, 0.5f);
}

TEST_F(FormatCommands, SkinMasksSetTheRangeAndBumpMapsMakeTangents)
{
    write("packages/models/masked/body.md5mesh", md5pair());
    startloading<md5>("masked");
    runscripttext("md5load body.md5mesh; md5skin eyes skin.png masks.png 0.9 0.1");
    ASSERT_EQ(model->parts[0]->skins.length(), 2);
    textureentry *masks = skin(0, 1).masks;
    // With an empty masks name the two numbers are ignored: the masks texture and the range of 0.9
    // and 0.1 from the first command stay, instead of becoming 0.3.
    runscripttext("md5skin eyes other.png \"\" 0.3 0.3");
    EXPECT_EQ(skin(0, 1).masks, masks);
    EXPECT_FLOAT_EQ(skin(0, 1).envmapmax, 0.9f);
    EXPECT_FLOAT_EQ(skin(0, 1).envmapmin, 0.1f);
    EXPECT_EQ(skin(0, 0).envmapmax, 0);

    skeletalmeshgroup *g = static_cast<skeletalmeshgroup *>(model->parts[0]->meshes);
    runscripttext("md5bumpmap body normals.png");
    skeletalmesh *body = static_cast<skeletalmesh *>(g->meshes[0]), *eyes = static_cast<skeletalmesh *>(g->meshes[1]);
    // Tangents are made for the mesh that was named and not for its neighbour in the same group.
    // The array has to exist before the loop below may read it.
    ASSERT_NE(body->bumpverts, nullptr);
    EXPECT_EQ(eyes->bumpverts, nullptr);
    EXPECT_NE(skin(0, 0).normalmap, nullptr);
    EXPECT_EQ(skin(0, 0).unlittex, nullptr) << "no texture for bump mapping was named";
    for(int i = 0; i < body->numverts; i++)
        EXPECT_TRUE(std::isfinite(body->bumpverts[i].tangent[0]));
}

TEST_F(FormatCommands, EnvironmentMapsAreLookedUpBeforeTheLoadingTest)
{
    const bool cubemaps = glcaps.hascubemap;
    // Forced on so that the lookup takes place whatever the machine reports, and put back right
    // after the command, before an assertion could end the test.
    glcaps.hascubemap = true;
    runscripttext("md5envmap * nosuchmap");
    glcaps.hascubemap = cubemaps;
    ASSERT_GE(consolelines.length(), 2);
    EXPECT_STREQ(consolelines[1].text, "could not load envmap nosuchmap");
    EXPECT_STREQ(consolelines[0].text, "not loading an md5");
    EXPECT_NE(consolelines[0].type, CON_ERROR) << "an information line";
}

// ---- dir and pitch -----------------------------------------------------------------------------------

TEST_F(FormatCommands, DirectoriesStayInsideTheModelTree)
{
    startloading<md5>("hero");
    runscripttext("md5dir hero/skins");
    EXPECT_STREQ(md5::formatdir, "packages/models/hero/skins");
    // A path with a .. in it is refused as a whole, even a/../b, which would end up inside the
    // tree again. After a refusal the directory must still be the last accepted one.
    const char *const refused[] = {"md5dir ..", "md5dir hero/../../..", "md5dir a/../b", "md5dir ../"};
    for(const char *script : refused)
    {
        runscripttext(script);
        EXPECT_STREQ(md5::formatdir, "packages/models/hero/skins") << script;
    }
    runscripttext(("md5dir " + std::string(400, 'd')).c_str());
    // The name is cut to fit and does not overrun the buffer: 16 characters of packages/models/
    // and 243 of the 400 letters make 259.
    EXPECT_EQ(strlen(md5::formatdir), 259u);
    stoploading();
    runscripttext("md5dir elsewhere");
    EXPECT_EQ(lastconsoleline(), "not loading an md5");
    EXPECT_EQ(strlen(md5::formatdir), 259u);
}

TEST_F(FormatCommands, PitchOfAPartAndOfABone)
{
    write("packages/models/nod/body.md3", md3pair());
    startloading<md3>("nod");
    runscripttext("md3pitch 1 0 0 0");
    // Having a model is not enough for a pitch: the values belong to a part, so before the first
    // md3load the command answers as if nothing were loading.
    EXPECT_EQ(lastconsoleline(), "not loading an md3") << "no part yet";
    runscripttext("md3load body.md3; md3pitch 2 10 0 0");
    modelpart *p = model->parts[0];
    EXPECT_FLOAT_EQ(p->pitchscale, 2);
    EXPECT_FLOAT_EQ(p->pitchoffset, 10);
    // When both limits are given as 0 they are worked out from a full turn either way: -360 * 2 +
    // 10 = -710 and 360 * 2 + 10 = 730. The bone below follows the same rule: 360 * 0.5 = 180
    // around an offset of 5 gives -175 and 185.
    EXPECT_FLOAT_EQ(p->pitchmin, -710);
    EXPECT_FLOAT_EQ(p->pitchmax, 730);
    runscripttext("md3pitch -0.5 0 -20 30; md3pitch nan inf 1 2");
    EXPECT_FLOAT_EQ(p->pitchmin, 1);
    EXPECT_FLOAT_EQ(p->pitchmax, 2);
    EXPECT_EQ(p->pitchscale, 0) << "a float that is not finite counts as 0";
    EXPECT_EQ(p->pitchoffset, 0);
    stoploading();

    write("packages/models/bones/body.md5mesh", md5pair());
    startloading<md5>("bones");
    runscripttext("md5load body.md5mesh; md5pitch spine 0.5 5 0 0");
    skeleton *s = static_cast<skeletalmeshgroup *>(model->parts[0]->meshes)->skel;
    const bonerecord &spine = s->bones[findbone(s, "spine")];
    EXPECT_FLOAT_EQ(spine.pitchscale, 0.5f);
    EXPECT_FLOAT_EQ(spine.pitchmin, -175);
    EXPECT_FLOAT_EQ(spine.pitchmax, 185);
    EXPECT_EQ(model->parts[0]->pitchscale, 0) << "a bone's pitch leaves the part's";
    stoploading();

    // a part whose file does not load still takes the part's values
    startloading<iqm>("missing");
    // The failed load still leaves a part behind, and the empty bone name addresses that part
    // instead of a bone. A bone that is named has to exist, so arm is reported.
    runscripttext("iqmload nosuch.iqm; iqmpitch \"\" 1 4 -8 8");
    ASSERT_EQ(model->parts.length(), 1);
    EXPECT_FLOAT_EQ(model->parts[0]->pitchscale, 1);
    EXPECT_FLOAT_EQ(model->parts[0]->pitchmax, 8);
    runscripttext("iqmpitch arm 1 0 0 0");
    EXPECT_EQ(lastconsoleline(), "could not find bone arm to pitch");
}

TEST_F(FormatCommands, Md2PitchActsInsideItsScript)
{
    md2file f;
    f.numvertices = 3;
    md2file::frame fr;
    fr.verts = {{{0, 0, 0, 0}}, {{40, 0, 0, 0}}, {{0, 40, 0, 0}}};
    f.frames = {fr};
    f.addlist({{0, 0, 0}, {1, 0, 1}, {0, 1, 2}}, false);
    f.triangles = {{0, 1, 2}};
    write("packages/models/quake/tris.md2", f.bytes());
    // The model file is read before this script runs, so the pitch finds a part and the animations
    // are checked against its single frame: idle uses frame 0 with a range of 1 and fits, while
    // forward with a range of 5 is refused. The new directory comes too late to affect the loading
    // of tris.md2.
    write("packages/models/quake/md2.cfg", "md2pitch 2 10 0 0; md2dir elsewhere; md2anim idle 0 1 10 0; md2anim forward 0 5 10 0\n");
    ::model *m = loadmodelbyname("quake", false);
    // This model comes from the registry and not from startloading, so the fixture's own member
    // stays null and TearDown does not delete it.
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->type(), 0);
    modelpart *p = static_cast<animatedmodel *>(m)->parts[0];
    EXPECT_FLOAT_EQ(p->pitchmin, -710);
    EXPECT_FLOAT_EQ(p->pitchmax, 730);
    ASSERT_NE(p->anims[0], nullptr);
    EXPECT_EQ(p->anims[0][2].length(), 1) << "idle";
    EXPECT_TRUE(consolehas("invalid frame 0, range 5 in model quake"));
    runscripttext("md2pitch 1 0 0 0");
    EXPECT_EQ(lastconsoleline(), "not loading an md2");
}

// ---- anim and link ---------------------------------------------------------------------------------

TEST_F(FormatCommands, VertexAnimationsAndLinksRefuseWhatIsOutOfRange)
{
    write("packages/models/anims/body.md3", md3pair(4));
    startloading<md3>("anims");
    // The pattern matches two animations, so one command fills slots 2 and 3. Frame 1 with a range
    // of 3 covers frames 1 to 3 and just fits into the file's 4.
    runscripttext("md3load body.md3; md3load body.md3; md3anim \"idle|forward\" 1 3 20 2");
    modelpart *p = model->parts[1];
    ASSERT_NE(p->anims[0], nullptr);
    ASSERT_EQ(p->anims[0][2].length(), 1);
    EXPECT_EQ(p->anims[0][3].length(), 1);
    EXPECT_EQ(p->anims[0][2][0].frame, 1);
    EXPECT_EQ(p->anims[0][2][0].range, 3);
    EXPECT_FLOAT_EQ(p->anims[0][2][0].speed, 20);
    EXPECT_EQ(p->anims[0][2][0].priority, 2);
    const struct
    {
        // Start plus range may not pass 4, so 2 and 3 are refused. The cases near 2147483647 would
        // overflow an int if the numbers were simply added and could then slip through. Links fail
        // in two ways: a part number outside 0 and 1 gives the first message, an unknown tag or a
        // part linked to itself the second.
        const char *script, *message;
    } cases[] = {
        {"md3anim idle 2 3", "invalid frame 2, range 3 in model anims"},
        {"md3anim idle 2147483647 2147483647", "invalid frame 2147483647, range 2147483647 in model anims"},
        {"md3anim idle -2147483647 4", "invalid frame -2147483647, range 4 in model anims"},
        {"md3anim idle 0 0", "invalid frame 0, range 0 in model anims"},
        {"md3anim nosuch 0 1", "could not find animation nosuch"},
        {"md3link 0 2 tag_head", "no models loaded to link"},
        {"md3link -1 1 tag_head", "no models loaded to link"},
        {"md3link 2147483647 -2147483647 tag_head", "no models loaded to link"},
        {"md3link 0 1 nosuchtag", "could not link model anims"},
        {"md3link 1 1 tag_head", "could not link model anims"},
    };
    for(const auto &c : cases)
    {
        runscripttext(c.script);
        EXPECT_EQ(lastconsoleline(), c.message) << c.script;
    }
    // The refused animations must not have left an entry behind; the next command then adds the
    // second one, read with last().
    EXPECT_EQ(p->anims[0][2].length(), 1);
    runscripttext("md3anim idle 0 1 10 1e30");
    EXPECT_EQ(p->anims[0][2].last().priority, 2147483647) << "a priority beyond int's range is its limit";
    runscripttext("md3link 0 1 tag_head 1 2 nan");
    // Exactly one link also shows that the refused ones above were not stored. The nan offset is
    // taken as 0.
    ASSERT_EQ(model->parts[0]->links.length(), 1);
    EXPECT_EQ(model->parts[0]->links[0].part, p);
    EXPECT_FLOAT_EQ(model->parts[0]->links[0].translate[1], 2);
    EXPECT_EQ(model->parts[0]->links[0].translate[2], 0);
    stoploading();
    runscripttext("md3link 0 1 tag_head");
    EXPECT_EQ(lastconsoleline(), "not loading an md3");
}

TEST_F(FormatCommands, OutsideALoadEveryFormatSaysSo)
{
    const struct
    {
        // The comparison is exact, so the control prefix of the iqmpitchcorrect message counts;
        // the other messages have none.
        const char *script, *message;
    } cases[] = {
        {"md2dir x", "not loading an md2"},          {"md2anim idle 0 1", "not loading an md2"},
        {"md3skin * a.png", "not loading an md3"},   {"md3load a.md3", "not loading an md3"},
        {"md5spec * 10", "not loading an md5"},      {"md5load a.md5mesh", "not loading an md5"},
        {"objnoclip * 1", "not loading an obj"},     {"objpitch 1 0 0 0", "not loading an obj"},
        {"smdbumpmap * n.png", "not loading an smd"}, {"smdlink 0 0 tag", "not loading an smd"},
        {"iqmscroll * 1 1", "not loading an iqm"},   {"iqmpitch \"\" 1 0 0 0", "not loading an iqm"},
        {"iqmpitchcorrect a b 1 0 0", "\frnot loading an iqm"},
    };
    for(const auto &c : cases)
    {
        runscripttext(c.script);
        EXPECT_EQ(lastconsoleline(), c.message) << c.script;
    }
    // another format's load does not count
    startloading<md3>("other");
    runscripttext("objdir x");
    EXPECT_EQ(lastconsoleline(), "not loading an obj");
}

TEST_F(FormatCommands, ManyRepeatsStayBounded)
{
    write("packages/models/repeat/body.md3", md3pair());
    startloading<md3>("repeat");
    runscripttext("md3load body.md3");
    // Repeating the commands has to overwrite the settings instead of adding to them: after 10000
    // rounds there is still one part with two skins, and specular is 0.5 as after a single round.
    runscripttext("loop i 10000 [md3skin * skin.png masks.png 1 0.5; md3spec * 50; md3pitch 1 0 0 0; md3dir repeat]");
    EXPECT_EQ(model->parts.length(), 1);
    EXPECT_EQ(model->parts[0]->skins.length(), 2);
    EXPECT_FLOAT_EQ(skin(0, 1).specular, 0.5f);
}

} // namespace
