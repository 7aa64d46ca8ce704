// Skeletal models whose vertices no bone weighs (an iqm without blend arrays or with zero weights, an md5mesh weight count of 0) load by name, draw skinned on the CPU, and follow bone 0.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/paths.h"
#include "engine/core/clock.h"
#include "engine/model/animmodel.h"
#include "engine/model/modelanim.h"
#include "engine/model/skelmodel.h"
#include "engine/render/render.h"
#include "tests/support/modelfiles.h"
#include "tests/support/outsidetool.h"

namespace
{

const char *const WRITER = PROJECT_SOURCE_DIR "/tools/skelfiles.py";

// One joint under one triangle, and an animation that moves the joint by
// 7 along x from its first frame to its second.
const char *const SLIDE = R"({
 "joints": [{"name": "root", "parent": -1, "pos": [0, 0, 0], "rot": [0, 0, 0, 1]}],
 "meshes": [{"name": "body", "material": "skin", "verts": [
   {"pos": [1, 2, 3], "uv": [0, 0], "normal": [0, 0, 1], "weights": [[0, 1]]},
   {"pos": [5, 2, 3], "uv": [1, 0], "normal": [0, 0, 1], "weights": [[0, 1]]},
   {"pos": [1, 9, 4], "uv": [0, 1], "normal": [0, 0, 1], "weights": [[0, 1]]}],
  "tris": [[0, 1, 2]]}],
 "anims": [{"name": "slide", "frames": [[[[0, 0, 0], [0, 0, 0, 1]]], [[[7, 0, 0], [0, 0, 0, 1]]]]}]
})";

class UnweightedVertices : public testing::Test
{
protected:
    scratchdir home;
    std::filesystem::path shape;

    void SetUp() override
    {
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        std::string out;
        ASSERT_TRUE(runcommand("/usr/bin/python3 " + shellquote(WRITER) + " " + shellquote(home.write("slide.json", SLIDE)) + " " +
                                   shellquote(home.path.string()) + " slide 2>&1",
                               out))
            << out;
    }

    std::filesystem::path modeldir(const std::string &name)
    {
        const std::filesystem::path dir = home.path / "packages" / "models" / name;
        std::filesystem::create_directories(dir);
        return dir;
    }
};

// The skinned position of every vertex of the model's first group, read
// from the vertex cache entry the last draw used.
std::vector<vec3> skinnedpositions(model *m)
{
    std::vector<vec3> out;
    skeletalmeshgroup *g = static_cast<skeletalmeshgroup *>(static_cast<animatedmodel *>(m)->parts[0]->meshes);
    const skinnedcacheentry *used = nullptr;
    for(const skinnedcacheentry &e : g->skincache)
        if(e.vertexdata && e.owner >= 0 && e.lastuse == gamemillis)
            used = &e;
    if(!used)
        return out;
    for(mesh *x : g->meshes)
    {
        const skeletalmesh *sm = static_cast<const skeletalmesh *>(x);
        for(int i = 0; i < sm->numverts; i++)
        {
            float p[3];
            memcpy(p, used->vertexdata + size_t(sm->voffset + i) * g->vertsize, sizeof(p));
            out.push_back(makevec3(p[0], p[1], p[2]));
        }
    }
    return out;
}

TEST_F(UnweightedVertices, FollowTheFirstBoneWhenSkinnedOnTheCpu)
{
    const std::string iqm = readfilebytes(home.file("slide.iqm"));
    // the iqm files keep their positions (y mirrored); md5 places a vertex by
    // its weights, so one without any sits at the origin
    const std::vector<vec3> iqmbind = {makevec3(1, -2, 3), makevec3(5, -2, 3), makevec3(1, -9, 4)};
    const std::vector<vec3> atorigin(3, makevec3(0, 0, 0));
    const struct
    {
        const char *name, *file, *cfg;
        std::string bytes;
        std::vector<vec3> bind;
    } cases[] = {
        {"noblends", "slide.iqm", "iqmload slide.iqm\niqmanim idle slide.iqm\n", iqmwithoutblendarrays(iqm), iqmbind},
        {"zeroweights", "slide.iqm", "iqmload slide.iqm\niqmanim idle slide.iqm\n", iqmwithzeroweights(iqm), iqmbind},
        {"md5counts", "slide.md5mesh", "md5load slide.md5mesh\nmd5anim idle slide.md5anim\n",
         md5meshwithoutweights(readfilebytes(home.file("slide.md5mesh"))), atorigin},
    };
    // the fixed-function path without buffer objects skins into client memory
    ASSERT_EQ(renderpath, 0);
    const int32_t savedmatskel = matskel;
    for(const auto &c : cases)
    {
        const std::filesystem::path dir = modeldir(c.name);
        writefilebytes((dir / c.file).string(), c.bytes);
        std::filesystem::copy_file(home.file("slide_slide.md5anim"), dir / "slide.md5anim");
        const std::string format = std::string(c.file).substr(std::string(c.file).rfind('.') + 1, 3);
        writefilebytes((dir / (format + ".cfg")).string(), c.cfg);
        model *m = loadmodelbyname(c.name, false);
        ASSERT_NE(m, nullptr) << c.name;
        for(int mat : {1, 0})
        {
            matskel = mat;
            // frame 0, then frame 1 where bone 0 has moved 7 along x (at 10 ms a frame, 10 ms in is frame 1 exactly)
            for(int frame : {0, 1})
            {
                gamemillis++;
                m->startrender();
                m->render(animall | animsettime | animsetspeed, 10 * frame, 10, makevec3(0, 0, 0), 0, 0, nullptr, nullptr,
                          makevec3(1, 1, 1), makevec3(0, 0, 1), 1);
                m->endrender();
                const std::vector<vec3> skinned = skinnedpositions(m);
                ASSERT_EQ(skinned.size(), c.bind.size()) << c.name << " matskel " << mat << " frame " << frame;
                for(size_t i = 0; i < skinned.size(); i++)
                {
                    EXPECT_NEAR(skinned[i].x, c.bind[i].x + 7 * frame, 1e-4f) << c.name << " vertex " << i << " frame " << frame;
                    EXPECT_NEAR(skinned[i].y, c.bind[i].y, 1e-4f) << c.name << " vertex " << i;
                    EXPECT_NEAR(skinned[i].z, c.bind[i].z, 1e-4f) << c.name << " vertex " << i;
                }
            }
        }
    }
    matskel = savedmatskel;
}

} // namespace
