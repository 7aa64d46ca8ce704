// Models loaded by name through the registry from a model directory agree with what `assimp info` reads in the same files: triangles, vertices and the bounds after the load's scale.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "base/paths.h"
#include "engine/model/animmodel.h"
#include "engine/model/model.h"
#include "engine/model/modelregistry.h"
#include "engine/model/skelmodel.h"
#include "engine/model/vertmodel.h"
#include "tests/support/modelfiles.h"
#include "tests/support/outsidetool.h"

namespace
{

const char *const SAMPLES = "/usr/share/assimp/models";

struct meshcounts
{
    long triangles = 0, vertices = 0;
};

meshcounts countsof(model *m)
{
    meshcounts c;
    for(modelpart *p : static_cast<animatedmodel *>(m)->parts)
        if(p->meshes)
            for(const mesh *x : p->meshes->meshes)
            {
                const vertexmesh *v = static_cast<const vertexmesh *>(x);
                c.triangles += v->numtris;
                c.vertices += v->numverts;
            }
    return c;
}

// Which of assimp's axes (and with what sign) each of ours comes from, as the
// readers map them.
struct axismap
{
    int from[3];
    float sign[3];
};
// md2 and md3: assimp gives (x, z, -y), the readers (x, -y, z)
const axismap QUAKEAXES = {{0, 2, 1}, {1, 1, 1}};
// obj: assimp keeps the file's axes, the reader gives (z, -x, y)
const axismap OBJAXES = {{2, 0, 1}, {1, -1, 1}};

class RegistryAssimp : public testing::Test
{
protected:
    scratchdir home;

    void SetUp() override { ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr); }

    // Where a model named name keeps its default file of this ending.
    std::filesystem::path modelfile(const std::string &name, const std::string &ending)
    {
        const std::filesystem::path dir = home.path / "packages" / "models" / name;
        std::filesystem::create_directories(dir);
        return dir / ("tris." + ending);
    }

    // The model loaded by name has assimp's counts for the file, and its
    // bounding box is assimp's, mapped by the axes, at a quarter of the size.
    void expectsame(const std::string &name, const std::string &path, const axismap &axes)
    {
        assimpcounts a = assimpinfo(path);
        ASSERT_TRUE(a.ok) << path;
        model *m = loadmodelbyname(name.c_str(), false);
        ASSERT_NE(m, nullptr) << name;
        meshcounts c = countsof(m);
        EXPECT_EQ(c.triangles, a.faces) << name;
        EXPECT_EQ(c.vertices, a.vertices) << name;
        float centre[3], radius[3];
        m->boundbox(0, centre, radius);
        for(int k = 0; k < 3; k++)
        {
            const int from = axes.from[k];
            float lo = axes.sign[k] * a.minimum[from], hi = axes.sign[k] * a.maximum[from];
            if(lo > hi)
                std::swap(lo, hi);
            EXPECT_NEAR(centre[k], 0.25f * (lo + hi) / 2, 1e-4) << name << " axis " << k;
            EXPECT_NEAR(radius[k], 0.25f * (hi - lo) / 2, 1e-4) << name << " axis " << k;
        }
    }
};

// A frame whose vertex i sits at the given bytes, with one texture corner per
// vertex so both sharing rules agree.
md2file md2shape(const std::vector<std::array<uint8_t, 3>> &points, const std::vector<std::array<int, 3>> &triangles)
{
    md2file f;
    f.numvertices = int(points.size());
    md2file::frame fr;
    for(const auto &p : points)
        fr.verts.push_back({p[0], p[1], p[2], 0});
    f.frames.push_back(fr);
    std::vector<md2corner> corners;
    for(const auto &t : triangles)
        for(int v : t)
            corners.push_back({0, 0, v});
    for(size_t i = 0; i + 2 < corners.size(); i += 3)
        f.addlist({corners[i], corners[i + 1], corners[i + 2]}, false);
    for(const auto &t : triangles)
        f.triangles.push_back({int16_t(t[0]), int16_t(t[1]), int16_t(t[2])});
    return f;
}

TEST_F(RegistryAssimp, Md2ModelsMatchAssimp)
{
    REQUIRE_TOOL("assimp");
    // one triangle pins the axes and the scale; then two that share an edge
    const struct
    {
        const char *name;
        md2file file;
    } cases[] = {
        {"md2/one", md2shape({{0, 0, 0}, {40, 8, 0}, {0, 20, 60}}, {{0, 1, 2}})},
        {"md2/two", md2shape({{0, 0, 0}, {200, 8, 0}, {0, 120, 60}, {90, 90, 255}}, {{0, 1, 2}, {1, 3, 2}})},
    };
    for(const auto &c : cases)
    {
        const std::string path = modelfile(c.name, "md2").string();
        writefilebytes(path, c.file.bytes());
        expectsame(c.name, path, QUAKEAXES);
    }
}

TEST_F(RegistryAssimp, Md3ModelsMatchAssimp)
{
    REQUIRE_TOOL("assimp");
    md3file::surface tri;
    tri.name = "tri";
    tri.tris = {{0, 1, 2}};
    tri.tcs = {{0, 0}, {1, 0}, {0, 1}};
    tri.verts = {{0, 0, 0, 0}, {256, 64, 0, 0}, {0, 128, 320, 0}};
    md3file::surface quad;
    quad.name = "quad";
    quad.tris = {{0, 1, 2}, {0, 2, 3}};
    quad.tcs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    quad.verts = {{-64, -32, 16, 0}, {128, -32, 16, 0}, {128, 96, 16, 0}, {-64, 96, 80, 0}};
    md3file one, two;
    one.surfaces = {tri};
    two.surfaces = {quad, tri};
    const struct
    {
        const char *name;
        const md3file *file;
    } cases[] = {{"md3/one", &one}, {"md3/two", &two}};
    for(const auto &c : cases)
    {
        const std::string path = modelfile(c.name, "md3").string();
        writefilebytes(path, c.file->bytes());
        expectsame(c.name, path, QUAKEAXES);
    }
}

TEST_F(RegistryAssimp, ObjModelsFromAssimpsExportMatchAssimp)
{
    REQUIRE_TOOL("assimp");
    // the shapes are written as OFF files and turned into obj by assimp itself
    const struct
    {
        const char *name;
        const char *off;
    } cases[] = {
        {"obj/one", "OFF\n3 1 0\n0 0 0\n4 0 0\n0 8 2\n3 0 1 2\n"},
        {"obj/fan", "OFF\n5 2 0\n0 0 0\n4 0 0\n4 8 0\n0 8 2\n2 -3 6\n3 0 1 2\n4 0 2 3 4\n"},
    };
    for(const auto &c : cases)
    {
        const std::string source = home.write(std::string(c.name).substr(4) + ".off", c.off);
        const std::string path = modelfile(c.name, "obj").string();
        std::string out;
        ASSERT_TRUE(runcommand("assimp export " + shellquote(source) + " " + shellquote(path) + " 2>&1", out)) << out;
        expectsame(c.name, path, OBJAXES);
    }
}

#define REQUIRE_SAMPLES()                                                                                                  \
    do                                                                                                                     \
    {                                                                                                                      \
        REQUIRE_TOOL("assimp");                                                                                            \
        if(!std::filesystem::exists(SAMPLES))                                                                              \
            GTEST_SKIP() << "the assimp-testmodels package is not installed";                                              \
    } while(0)

TEST_F(RegistryAssimp, SamplesInAModelDirectoryLoadWithAssimpsFaces)
{
    REQUIRE_SAMPLES();
    const struct
    {
        const char *sample, *name, *ending;
    } cases[] = {
        {"MD2/faerie.md2", "samples/faerie", "md2"},
        {"MD2/sydney.md2", "samples/sydney", "md2"},
        {"OBJ/box.obj", "samples/box", "obj"},
        {"OBJ/WusonOBJ.obj", "samples/wuson", "obj"},
    };
    for(const auto &c : cases)
    {
        const std::string sample = std::string(SAMPLES) + "/" + c.sample;
        std::filesystem::copy_file(sample, modelfile(c.name, c.ending));
        assimpcounts a = assimpinfo(sample);
        ASSERT_TRUE(a.ok) << c.sample;
        model *m = loadmodelbyname(c.name, false);
        ASSERT_NE(m, nullptr) << c.sample;
        EXPECT_EQ(countsof(m).triangles, a.faces) << c.sample;
    }
}

// The obj reader takes what it can: an empty file is a model without
// triangles, and out-of-range corners become absent attributes, so the six
// quads of the malformed sample still make twelve triangles.
TEST_F(RegistryAssimp, InvalidObjSamplesLoadWithTheReadersFallbacks)
{
    REQUIRE_SAMPLES();
    const struct
    {
        const char *sample;
        long triangles;
    } cases[] = {{"empty.obj", 0}, {"malformed.obj", 12}};
    for(const auto &c : cases)
    {
        const std::string name = std::string("invalid/") + c.sample;
        std::filesystem::copy_file(std::string(SAMPLES) + "/invalid/" + c.sample, modelfile(name, "obj"));
        model *m = loadmodelbyname(name.c_str(), false);
        ASSERT_NE(m, nullptr) << c.sample;
        EXPECT_EQ(countsof(m).triangles, c.triangles) << c.sample;
        EXPECT_EQ(loadingmodel, nullptr);
    }
}

// An smd model with an smd animation, configured by its smd.cfg and loaded
// by name: the skeleton has the bones `assimp info` counts in the animation
// file, and the animation as many frames as `assimp dump` lists keys.
TEST_F(RegistryAssimp, SmdAnimationBonesAndFramesMatchAssimp)
{
    REQUIRE_TOOL("assimp");
    const std::filesystem::path dir = home.path / "packages" / "models" / "smdanim";
    std::filesystem::create_directories(dir);
    const char *nodes = "version 1\nnodes\n0 \"root\" -1\n1 \"arm\" 0\n2 \"hand\" 1\nend\n";
    std::ofstream(dir / "body.smd") << nodes
                                     << "skeleton\ntime 0\n0 0 0 0 0 0 0\n1 1 0 0 0 0 0\n2 1 0 0 0 0 0\nend\ntriangles\nskin.png\n"
                                        "0 0 0 0 0 0 1 0 0\n1 1 0 0 0 0 1 1 0\n2 1 1 0 0 0 1 0 1\nend\n";
    std::ofstream anim(dir / "wave.smd");
    anim << nodes << "skeleton\n";
    for(int t = 0; t < 4; t++)
        anim << "time " << t << "\n0 0 0 " << t << " 0 0 0\n1 1 0 0 0 0 " << 0.25f * t << "\n2 1 0 0 0 0 0\n";
    anim << "end\n";
    anim.close();
    std::ofstream(dir / "smd.cfg") << "smdload body.smd\nsmdanim idle wave.smd\n";

    model *m = loadmodelbyname("smdanim", false);
    ASSERT_NE(m, nullptr);
    modelpart *p = static_cast<animatedmodel *>(m)->parts[0];
    ASSERT_NE(p->meshes, nullptr);
    const skeleton *s = static_cast<skeletalmeshgroup *>(p->meshes)->skel;
    ASSERT_NE(s, nullptr);
    ASSERT_GT(s->anims.length(), 0);

    const std::string wave = (dir / "wave.smd").string();
    std::string info, dump;
    ASSERT_TRUE(runcommand("assimp info '" + wave + "'", info));
    const size_t bones = info.find("Bones:");
    ASSERT_NE(bones, std::string::npos) << info;
    EXPECT_EQ(s->numbones, atoi(info.c_str() + bones + 6));
    const std::string xml = (home.path / "wave.xml").string();
    ASSERT_TRUE(runcommand("assimp dump '" + wave + "' '" + xml + "' -x > /dev/null && cat '" + xml + "'", dump));
    const std::string keylist = "<PositionKeyList num=\"";
    const size_t keys = dump.find(keylist);
    ASSERT_NE(keys, std::string::npos) << dump.substr(0, 400);
    EXPECT_EQ(s->anims[s->anims.length() - 1].range, atoi(dump.c_str() + keys + keylist.size()));
}

} // namespace
