// md5, smd and iqm models loaded by name through the registry agree with what assimp reads in the same files: vertices, faces, bones, bounds and animation frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "base/paths.h"
#include "engine/model/animmodel.h"
#include "engine/model/model.h"
#include "engine/model/skelmodel.h"
#include "engine/physics/bih.h"
#include "tests/support/modelfiles.h"
#include "tests/support/outsidetool.h"

namespace
{

const char *const SAMPLES = "/usr/share/assimp/models";
const char *const WRITER = PROJECT_SOURCE_DIR "/tools/skelfiles.py";

// One joint, one triangle off every axis plane, and three frames sliding the joint.
const char *const ONEJOINT = R"({
 "joints": [{"name": "root", "parent": -1, "pos": [0, 0, 0], "rot": [0, 0, 0, 1]}],
 "meshes": [{"name": "body", "material": "skin", "verts": [
   {"pos": [1, 2, 3], "uv": [0, 0], "normal": [0, 0, 1], "weights": [[0, 1]]},
   {"pos": [5, 2, 3], "uv": [1, 0], "normal": [0, 0, 1], "weights": [[0, 1]]},
   {"pos": [1, 9, 4], "uv": [0, 1], "normal": [0, 0, 1], "weights": [[0, 1]]}],
  "tris": [[0, 1, 2]]}],
 "anims": [{"name": "idle", "frames": [
   [[[0, 0, 0], [0, 0, 0, 1]]], [[[1, 0, 0], [0, 0, 0, 1]]], [[[2, 0, 0], [0, 0, 0, 1]]]]}]
})";

// Three joints (the arm turned about z, the hand about x), a flat quad on
// the root and the arm with one vertex split between them, a triangle on the
// hand in another plane, and five frames bending the arm. Each joint carries
// weight in one mesh only, so assimp's per-mesh bone count is the skeleton's;
// the faces meeting at a vertex share its normal, so assimp joins no more
// corners than the files share.
const char *const LIMB = R"({
 "joints": [
  {"name": "root", "parent": -1, "pos": [0, 0, 0], "rot": [0, 0, 0, 1]},
  {"name": "upper arm", "parent": 0, "pos": [2, 0, 1], "rot": [0, 0, 0.38268343, 0.92387953]},
  {"name": "hand", "parent": 1, "pos": [0, 3, 0], "rot": [0.25881905, 0, 0, 0.96592583]}],
 "meshes": [
  {"name": "body", "material": "skin", "verts": [
    {"pos": [-1, -2, 0.5], "uv": [0, 0], "normal": [0, 0, 1], "weights": [[0, 1]]},
    {"pos": [3, -2, 0.5], "uv": [1, 0], "normal": [0, 0, 1], "weights": [[1, 1]]},
    {"pos": [3, 4, 0.5], "uv": [1, 1], "normal": [0, 0, 1], "weights": [[1, 0.75], [0, 0.25]]},
    {"pos": [-1, 4, 0.5], "uv": [0, 1], "normal": [0, 0, 1], "weights": [[0, 1]]}],
   "tris": [[0, 1, 2], [0, 2, 3]]},
  {"name": "hand", "material": "glove", "verts": [
    {"pos": [-2, 5, -3], "uv": [0, 0], "normal": [1, 0, 0], "weights": [[2, 1]]},
    {"pos": [-2, 7, -3], "uv": [1, 0], "normal": [1, 0, 0], "weights": [[2, 1]]},
    {"pos": [-2, 6, 2], "uv": [0, 1], "normal": [1, 0, 0], "weights": [[2, 1]]}],
   "tris": [[0, 1, 2]]}],
 "anims": [{"name": "wave", "frames": [
  [[[0, 0, 0], [0, 0, 0, 1]], [[2, 0, 1], [0, 0, 0.38268343, 0.92387953]], [[0, 3, 0], [0, 0, 0, 1]]],
  [[[0, 0, 0], [0, 0, 0, 1]], [[2, 0, 1], [0, 0, 0.5, 0.8660254]], [[0, 3, 0], [0.25881905, 0, 0, 0.96592583]]],
  [[[0, 0, 0], [0, 0, 0, 1]], [[2, 0, 1], [0, 0, 0.70710678, 0.70710678]], [[0, 3, 0], [0.5, 0, 0, 0.8660254]]],
  [[[1, 0, 0], [0, 0, 0, 1]], [[2, 0, 1], [0, 0, 0.5, 0.8660254]], [[0, 3, 0], [0.25881905, 0, 0, 0.96592583]]],
  [[[2, 0, 0], [0, 0, 0, 1]], [[2, 0, 1], [0, 0, 0.38268343, 0.92387953]], [[0, 3, 0], [0, 0, 0, 1]]]]}]
})";

// Which of assimp's axes (and with what sign) each of ours comes from.
struct axismap
{
    int from[3];
    float sign[3];
};
// md5 and iqm: assimp turns the file's z up into (x, z, -y); the readers give (x, -y, z)
const axismap ZUPAXES = {{0, 2, 1}, {1, 1, 1}};
// smd: assimp keeps the file's axes; the reader gives (x, -y, z)
const axismap SMDAXES = {{0, 1, 2}, {1, -1, 1}};

struct format
{
    const char *prefix, *file, *anim;
    axismap axes;
    bool assimpbones; // assimp's iqm reader leaves out the skeleton
};
const format MD5 = {"md5", "body.md5mesh", "body.md5anim", ZUPAXES, true};
const format SMD = {"smd", "body.smd", "body_%s.smd", SMDAXES, true};
const format IQM = {"iqm", "body.iqm", "body.iqm", ZUPAXES, false};

struct skelcounts
{
    long triangles = 0, vertices = 0, weightedbones = 0;
    int bones = 0;
    const skeleton *skel = nullptr;
};

skelcounts countsof(model *m)
{
    skelcounts c;
    for(modelpart *p : static_cast<animatedmodel *>(m)->parts)
    {
        skeletalmeshgroup *g = static_cast<skeletalmeshgroup *>(p->meshes);
        if(!g)
            continue;
        c.skel = g->skel;
        c.bones = g->skel ? g->skel->numbones : 0;
        for(mesh *x : g->meshes)
        {
            const skeletalmesh *s = static_cast<const skeletalmesh *>(x);
            c.triangles += s->numtris;
            c.vertices += s->numverts;
            // assimp counts, per mesh, the bones that carry weight in it
            std::set<int> bones;
            for(int i = 0; i < s->numverts; i++)
            {
                const blendcombination &b = g->blendcombos[s->verts[i].blend];
                for(int k = 0; k < 4; k++)
                    if(b.weights[k] != 0)
                        bones.insert(b.bones[k]);
            }
            c.weightedbones += long(bones.size());
        }
    }
    return c;
}

// Where frame (an index into the skeleton's frames) moves the bind-pose
// point p with the bone: a frame's bone is its move relative to its
// parent's, so the moves compose up the chain.
vec3 posedpoint(const skeleton *s, int frame, int bone, vec3 p)
{
    const dualquaternion *bones = s->framebones + frame * s->numbones;
    for(int b = bone; b >= 0; b = s->bones[b].parent)
        p = dualquattransform(bones[b], p);
    return p;
}

// The number after a label in assimp's text, -1 when it is missing.
long assimplabel(const std::string &text, const std::string &label)
{
    const size_t at = text.find(label);
    return at == std::string::npos ? -1 : atol(text.c_str() + at + label.size());
}

class RegistrySkeletal : public testing::Test
{
protected:
    scratchdir home;

    void SetUp() override { ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr); }

    std::filesystem::path modeldir(const std::string &name)
    {
        const std::filesystem::path dir = home.path / "packages" / "models" / name;
        std::filesystem::create_directories(dir);
        return dir;
    }

    // The shape written by the python writer as body.* into the model's
    // directory; a shape "worm:N" is the writer's own tube of N joints.
    std::filesystem::path writeshape(const std::string &name, const char *shape)
    {
        const std::filesystem::path dir = modeldir(name);
        const std::string json =
            strncmp(shape, "worm:", 5) == 0 ? std::string(shape) : home.write(std::filesystem::path(name).filename().string() + ".json", shape);
        std::string out;
        EXPECT_TRUE(runcommand("/usr/bin/python3 " + shellquote(WRITER) + " " + shellquote(json) + " " + shellquote(dir.string()) +
                                   " body 2>&1",
                               out))
            << out;
        return dir;
    }

    // The format's script: the mesh file and, when it has one, the animation.
    void writecfg(const std::filesystem::path &dir, const format &f, const char *anim)
    {
        std::ofstream cfg(dir / (std::string(f.prefix) + ".cfg"));
        cfg << f.prefix << "load " << f.file << "\n";
        if(anim)
        {
            char file[64];
            snprintf(file, sizeof(file), f.anim, anim);
            cfg << f.prefix << "anim idle \"" << file << "\"\n";
        }
    }

    // The model's counts are assimp's for the file, and its box is assimp's
    // mapped by the format's axes at the script's quarter scale.
    // With joinedonly the vertices are those of assimp's dump that only joins
    // equal corners: `assimp info` also makes normals and tangents, which split
    // corners of a curved surface that the files share.
    void expectsame(model *m, const std::string &path, const format &f, bool joinedonly = false)
    {
        assimpcounts a = assimpinfo(path);
        ASSERT_TRUE(a.ok) << path;
        std::string info;
        ASSERT_TRUE(runcommand("assimp info " + shellquote(path) + " 2>&1", info));
        const skelcounts c = countsof(m);
        EXPECT_EQ(c.triangles, a.faces) << path;
        if(joinedonly)
        {
            EXPECT_EQ(c.vertices, joinedvertices(path)) << path;
        }
        else
        {
            EXPECT_EQ(c.vertices, a.vertices) << path;
        }
        if(f.assimpbones)
        {
            EXPECT_EQ(c.weightedbones, assimplabel(info, "Bones:")) << path;
        }
        float centre[3], radius[3];
        m->boundbox(0, centre, radius);
        for(int k = 0; k < 3; k++)
        {
            const int from = f.axes.from[k];
            float lo = f.axes.sign[k] * a.minimum[from], hi = f.axes.sign[k] * a.maximum[from];
            if(lo > hi)
                std::swap(lo, hi);
            EXPECT_NEAR(centre[k], 0.25f * (lo + hi) / 2, 1e-3f) << path << " axis " << k;
            EXPECT_NEAR(radius[k], 0.25f * (hi - lo) / 2, 1e-3f) << path << " axis " << k;
        }
        // the collision triangles are the bind pose's, in the same box
        const bihtree *t = m->setbih();
        ASSERT_NE(t, nullptr) << path;
        EXPECT_EQ(long(t->numtris), c.triangles) << path;
        const float lo[3] = {t->bbmin.x, t->bbmin.y, t->bbmin.z}, hi[3] = {t->bbmax.x, t->bbmax.y, t->bbmax.z};
        for(int k = 0; k < 3; k++)
        {
            EXPECT_NEAR(lo[k], centre[k] - radius[k], 1e-3f) << path << " axis " << k;
            EXPECT_NEAR(hi[k], centre[k] + radius[k], 1e-3f) << path << " axis " << k;
        }
    }

    // The vertices of assimp's dump joining equal corners and nothing else, -1 when it fails.
    long joinedvertices(const std::string &path)
    {
        const std::string xml = home.file("joined.xml");
        std::filesystem::remove(xml);
        if(!runsilently("assimp dump " + shellquote(path) + " " + shellquote(xml) + " -x -jiv"))
            return -1;
        const std::string dump = readfilebytes(xml);
        long total = 0;
        for(size_t at = dump.find("<Positions num=\""); at != std::string::npos; at = dump.find("<Positions num=\"", at + 1))
            total += atol(dump.c_str() + at + strlen("<Positions num=\""));
        return total;
    }

    // The frames of the first animation assimp's dump of the file lists, -1 without one.
    long assimpframes(const std::string &path)
    {
        const std::string xml = home.file("dump.xml");
        std::filesystem::remove(xml);
        if(!runsilently("assimp dump " + shellquote(path) + " " + shellquote(xml) + " -x"))
            return -1;
        return assimplabel(readfilebytes(xml), "<PositionKeyList num=\"");
    }
};

// The one-joint file pins each format's axes; the jointed one then shows the
// weights, the joints' turns and the second mesh are read as assimp reads them.
TEST_F(RegistrySkeletal, CountsAndBoundsMatchAssimp)
{
    REQUIRE_TOOL("assimp");
    const struct
    {
        const char *shape, *stem;
    } shapes[] = {{ONEJOINT, "one"}, {LIMB, "limb"}};
    for(const auto &s : shapes)
        for(const format *f : {&MD5, &SMD, &IQM})
        {
            const std::string name = std::string(f->prefix) + "/" + s.stem;
            const std::filesystem::path dir = writeshape(name, s.shape);
            writecfg(dir, *f, nullptr);
            model *m = loadmodelbyname(name.c_str(), false);
            ASSERT_NE(m, nullptr) << name;
            expectsame(m, (dir / f->file).string(), *f);
            // every joint carries weight, so the skeleton has the bones assimp counts
            EXPECT_EQ(long(countsof(m).bones), countsof(m).weightedbones) << name;
        }
}

// The animation scripted by the format's command has the frames assimp's
// dump lists as keys; assimp's iqm reader reads no animation, so the iqm file
// is held to the frames assimp reads in the md5 animation of the same shape.
TEST_F(RegistrySkeletal, AnimationFramesMatchAssimp)
{
    REQUIRE_TOOL("assimp");
    const struct
    {
        const char *shape, *stem, *anim;
        bool smdshown; // an smd animation of one bone at the origin leaves assimp no mesh to show
    } shapes[] = {{ONEJOINT, "one", "idle", false}, {LIMB, "limb", "wave", true}};
    for(const auto &s : shapes)
    {
        // assimp reads the md5 animation beside a mesh of the same name
        const std::filesystem::path md5dir = writeshape(std::string("md5/") + s.stem, s.shape);
        char file[64];
        snprintf(file, sizeof(file), "body_%s.md5anim", s.anim);
        std::filesystem::copy_file(md5dir / file, md5dir / "body.md5anim");
        const long frames = assimpframes((md5dir / "body.md5mesh").string());
        ASSERT_GT(frames, 1) << s.stem;
        std::string info;
        ASSERT_TRUE(runcommand("assimp info " + shellquote((md5dir / "body.md5mesh").string()) + " 2>&1", info));
        const long animations = assimplabel(info, "Animations:");

        for(const format *f : {&MD5, &SMD, &IQM})
        {
            const std::string name = std::string(f->prefix) + "/" + s.stem;
            const std::filesystem::path dir = f == &MD5 ? md5dir : writeshape(name, s.shape);
            // the iqm file holds its animations: the script names the mesh file again
            writecfg(dir, *f, s.anim);
            long expected = frames, expectedanims = animations;
            if(f == &SMD && s.smdshown)
            {
                snprintf(file, sizeof(file), SMD.anim, s.anim);
                expected = assimpframes((dir / file).string());
                ASSERT_TRUE(runcommand("assimp info " + shellquote((dir / file).string()) + " 2>&1", info));
                expectedanims = assimplabel(info, "Animations:");
            }
            model *m = loadmodelbyname(name.c_str(), false);
            ASSERT_NE(m, nullptr) << name;
            const skelcounts c = countsof(m);
            ASSERT_NE(c.skel, nullptr) << name;
            ASSERT_EQ(c.skel->anims.length(), expectedanims) << name;
            ASSERT_GT(expectedanims, 0) << name;
            EXPECT_EQ(c.skel->anims[0].range, expected) << name;
        }
    }
}

// A tube of six joints whose vertices carry up to three weights, in each
// format, and its eight frames of bending.
TEST_F(RegistrySkeletal, AWeightedTubeMatchesAssimp)
{
    REQUIRE_TOOL("assimp");
    const std::filesystem::path md5dir = writeshape("md5/worm", "worm:6");
    std::filesystem::copy_file(md5dir / "body_bend.md5anim", md5dir / "body.md5anim");
    const long frames = assimpframes((md5dir / "body.md5mesh").string());
    ASSERT_EQ(frames, 8);
    for(const format *f : {&MD5, &SMD, &IQM})
    {
        const std::string name = std::string(f->prefix) + "/worm";
        const std::filesystem::path dir = f == &MD5 ? md5dir : writeshape(name, "worm:6");
        writecfg(dir, *f, "bend");
        model *m = loadmodelbyname(name.c_str(), false);
        ASSERT_NE(m, nullptr) << name;
        expectsame(m, (dir / f->file).string(), *f, true);
        const skelcounts c = countsof(m);
        ASSERT_NE(c.skel, nullptr) << name;
        EXPECT_EQ(long(c.bones), c.weightedbones) << name;
        ASSERT_EQ(c.skel->anims.length(), 1) << name;
        EXPECT_EQ(c.skel->anims[0].range, f == &SMD ? assimpframes((dir / "body_bend.smd").string()) : frames) << name;
    }
}

// Every joint of every frame lies where assimp's animation puts it, for the
// md5 and smd files, and for the iqm file where assimp puts the md5 file's
// of the same shape (it reads no iqm animation): its keys composed down
// its node tree by assimpposes.py, ours by the frame's bones from the joint
// up to the root on the joint's bind position, in the file's units.
TEST_F(RegistrySkeletal, AnimatedJointsLieWhereAssimpPutsThem)
{
    REQUIRE_TOOL("assimp");
    const struct
    {
        const char *shape, *stem, *anim;
    } shapes[] = {{LIMB, "limb", "wave"}, {"worm:6", "worm", "bend"}};
    for(const auto &s : shapes)
        for(const format *f : {&MD5, &SMD, &IQM})
        {
            const std::string name = std::string("poses/") + f->prefix + s.stem;
            const std::filesystem::path dir = writeshape(name, s.shape);
            char file[64];
            snprintf(file, sizeof(file), "body_%s.%s", s.anim, f == &SMD ? "smd" : "md5anim");
            // assimp reads an md5 animation beside its mesh, an smd one alone;
            // the iqm file is held to the md5 files of the same shape
            std::string dumped = (dir / file).string();
            if(f != &SMD)
            {
                std::filesystem::copy_file(dir / file, dir / "body.md5anim");
                dumped = (dir / "body.md5mesh").string();
            }
            const std::string xml = home.file("poses.xml");
            std::filesystem::remove(xml);
            ASSERT_TRUE(runsilently("assimp dump " + shellquote(dumped) + " " + shellquote(xml) + " -x")) << dumped;
            std::string out;
            ASSERT_TRUE(runcommand("/usr/bin/python3 " + shellquote(PROJECT_SOURCE_DIR "/tests/support/assimpposes.py") + " " + shellquote(xml),
                                   out))
                << out;

            writecfg(dir, *f, s.anim);
            model *m = loadmodelbyname(name.c_str(), false);
            ASSERT_NE(m, nullptr) << name;
            const skeleton *skel = countsof(m).skel;
            ASSERT_NE(skel, nullptr) << name;
            ASSERT_EQ(skel->anims.length(), 1) << name;
            const animationrange &range = skel->anims[0];
            std::istringstream lines(out);
            int checked = 0;
            for(std::string line; std::getline(lines, line);)
            {
                int key = -1;
                char joint[128] = "";
                float p[3] = {0, 0, 0};
                const size_t bar = line.find('|');
                ASSERT_NE(bar, std::string::npos) << line;
                ASSERT_EQ(sscanf(line.c_str(), "%d", &key), 1) << line;
                snprintf(joint, sizeof(joint), "%s", line.substr(line.find(' ') + 1, bar - line.find(' ') - 1).c_str());
                ASSERT_EQ(sscanf(line.c_str() + bar + 1, "%f %f %f", &p[0], &p[1], &p[2]), 3) << line;
                int bone = -1;
                for(int b = 0; b < skel->numbones; b++)
                    if(skel->bones[b].name && !strcmp(skel->bones[b].name, joint))
                        bone = b;
                ASSERT_GE(bone, 0) << joint;
                ASSERT_LT(key, range.range) << name;
                const vec3 bind = dualquattransform(skel->bones[bone].base, makevec3(0, 0, 0));
                const vec3 posed = posedpoint(skel, range.frame + key, bone, bind);
                const float ours[3] = {posed.x, posed.y, posed.z};
                // iqm channels are stored in 16 bits over their range
                for(int k = 0; k < 3; k++)
                    EXPECT_NEAR(ours[k], f->axes.sign[k] * p[f->axes.from[k]], f == &IQM ? 5e-3f : 2e-3f) << name << " frame " << key << " " << joint << " axis " << k;
                checked++;
            }
            EXPECT_EQ(checked, range.range * skel->numbones) << name;
        }
}

// Every vertex of every frame, moved by its blend of bones, lies where
// assimp's skinning of the same files puts it: the bones' weights and offsets
// and its keys, by assimpposes.py. assimp reads an smd animation together with
// the triangles of the same file, and no iqm skeleton, so the smd files are
// joined for it (the mesh's pose first) and the iqm file is held to the md5
// files of the same shape.
TEST_F(RegistrySkeletal, SkinnedVerticesLieWhereAssimpSkinsThem)
{
    REQUIRE_TOOL("assimp");
    const struct
    {
        const char *shape, *stem, *anim;
    } shapes[] = {{LIMB, "limb", "wave"}, {"worm:6", "worm", "bend"}};
    for(const auto &s : shapes)
        for(const format *f : {&MD5, &SMD, &IQM})
        {
            const std::string name = std::string("skinned/") + f->prefix + s.stem;
            const std::filesystem::path dir = writeshape(name, s.shape);
            const std::string anim = (dir / ("body_" + std::string(s.anim) + (f == &SMD ? ".smd" : ".md5anim"))).string();
            std::string dumped;
            // assimp's key of our frame 0
            int firstkey = 0;
            if(f == &SMD)
            {
                // assimp takes the first time of the file as the bind pose: the
                // mesh's own, then the animation's frames one time later
                const std::string mesh = readfilebytes((dir / "body.smd").string()), frames = readfilebytes(anim);
                const size_t end = mesh.find("end\ntriangles\n");
                ASSERT_NE(end, std::string::npos);
                std::string joined = mesh.substr(0, end);
                std::istringstream in(frames.substr(frames.find("skeleton\n") + 9));
                for(std::string line; std::getline(in, line);)
                {
                    int t = 0;
                    joined += sscanf(line.c_str(), "time %d", &t) == 1 ? "time " + std::to_string(t + 1) : line;
                    joined += "\n";
                }
                dumped = home.write("joined.smd", joined + mesh.substr(end + 4));
                firstkey = 1;
            }
            else
            {
                std::filesystem::copy_file(anim, dir / "body.md5anim");
                dumped = (dir / "body.md5mesh").string();
            }
            const std::string xml = home.file("skinned.xml");
            std::filesystem::remove(xml);
            ASSERT_TRUE(runsilently("assimp dump " + shellquote(dumped) + " " + shellquote(xml) + " -x")) << dumped;
            std::string out;
            ASSERT_TRUE(runcommand("/usr/bin/python3 " + shellquote(PROJECT_SOURCE_DIR "/tests/support/assimpposes.py") + " " + shellquote(xml) +
                                       " vertices",
                                   out))
                << out;

            writecfg(dir, *f, s.anim);
            model *m = loadmodelbyname(name.c_str(), false);
            ASSERT_NE(m, nullptr) << name;
            const skeleton *skel = countsof(m).skel;
            ASSERT_NE(skel, nullptr) << name;
            ASSERT_EQ(skel->anims.length(), 1) << name;
            const animationrange &range = skel->anims[0];
            skeletalmeshgroup *g = static_cast<skeletalmeshgroup *>(static_cast<animatedmodel *>(m)->parts[0]->meshes);
            std::istringstream lines(out);
            int checked = 0;
            for(std::string line; std::getline(lines, line);)
            {
                int key = -1;
                float b[3], p[3];
                ASSERT_EQ(sscanf(line.c_str(), "%d %f %f %f|%f %f %f", &key, &b[0], &b[1], &b[2], &p[0], &p[1], &p[2]), 7) << line;
                key -= firstkey;
                if(key < 0)
                    continue;
                ASSERT_LT(key, range.range) << name;
                float bind[3], want[3];
                for(int k = 0; k < 3; k++)
                {
                    bind[k] = f->axes.sign[k] * b[f->axes.from[k]];
                    want[k] = f->axes.sign[k] * p[f->axes.from[k]];
                }
                // our vertex at that bind position, moved by its blend of bones
                bool found = false;
                for(mesh *x : g->meshes)
                {
                    const skeletalmesh *sm = static_cast<const skeletalmesh *>(x);
                    for(int i = 0; i < sm->numverts && !found; i++)
                    {
                        const float *v = sm->verts[i].pos;
                        if(fabsf(v[0] - bind[0]) > 1e-3f || fabsf(v[1] - bind[1]) > 1e-3f || fabsf(v[2] - bind[2]) > 1e-3f)
                            continue;
                        found = true;
                        const blendcombination &c = g->blendcombos[sm->verts[i].blend];
                        vec3 posed = makevec3(0, 0, 0);
                        for(int k = 0; k < 4; k++)
                            if(c.weights[k] != 0)
                                posed = vecadd(posed, vecscale(posedpoint(skel, range.frame + key, c.bones[k], makevec3(v[0], v[1], v[2])), c.weights[k]));
                        const float ours[3] = {posed.x, posed.y, posed.z};
                        // iqm weights are stored in bytes
                        for(int k = 0; k < 3; k++)
                            EXPECT_NEAR(ours[k], want[k], f == &IQM ? 0.03f : 2e-3f) << name << " frame " << key << " vertex " << i << " axis " << k;
                    }
                }
                EXPECT_TRUE(found) << name << ": " << line;
                checked++;
            }
            EXPECT_GE(checked, range.range * 4) << name;
        }
}

#define REQUIRE_SAMPLES()                                                                                                  \
    do                                                                                                                     \
    {                                                                                                                      \
        REQUIRE_TOOL("assimp");                                                                                            \
        if(!std::filesystem::exists(SAMPLES))                                                                              \
            GTEST_SKIP() << "the assimp-testmodels package is not installed";                                              \
    } while(0)

// The md5 and smd samples, as a model directory's default file, load with
// assimp's counts and bounds (holy_grailref's corners split by `assimp info`'s
// tangents are compared joined); its empty md5mesh and smd are refused and
// leave nothing loading.
TEST_F(RegistrySkeletal, SamplesLoadWithAssimpsCountsAndEmptyOnesAreRefused)
{
    REQUIRE_SAMPLES();
    const struct
    {
        const char *sample, *ending;
        const format *f;
    } cases[] = {
        {"MD5/SimpleCube.md5mesh", "md5mesh", &MD5},
        {"SMD/triangle.smd", "smd", &SMD},
        {"SMD/holy_grailref.smd", "smd", &SMD},
        {"SMD/WusonSMD.smd", "smd", &SMD},
    };
    for(const auto &c : cases)
    {
        const std::string sample = std::string(SAMPLES) + "/" + c.sample;
        const std::string name = std::string("samples/") + std::filesystem::path(c.sample).stem().string();
        const std::filesystem::path file = modeldir(name) / (std::filesystem::path(c.sample).stem().string() + "." + c.ending);
        std::filesystem::copy_file(sample, file);
        model *m = loadmodelbyname(name.c_str(), false);
        ASSERT_NE(m, nullptr) << c.sample;
        expectsame(m, sample, *c.f, true);
    }
    for(const char *ending : {"md5mesh", "smd"})
    {
        // a model directory holding the sample as its default file
        const std::string stem = std::string("empty") + ending, name = "invalid/" + stem;
        std::filesystem::copy_file(std::string(SAMPLES) + "/invalid/empty." + ending, modeldir(name) / (stem + "." + ending));
        EXPECT_EQ(loadmodelbyname(name.c_str(), false), nullptr) << ending;
        EXPECT_EQ(loadingmodel, nullptr) << ending;
    }
}

} // namespace
