// The players' skeletal models: every body the player table names loads from the repository's packages as an iqm with the animations the draw asks for on legs and upper body, the tags it hangs things on, the upper body's pitch and a ragdoll; the run swings the legs where standing keeps them still; assimp reads each row's mesh as the game does; tools/makeplayermodels.py remakes the files byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/paths.h"
#include "engine/model/animmodel.h"
#include "engine/model/model.h"
#include "engine/model/modelanim.h"
#include "engine/model/skelmodel.h"
#include "game/playermodels.h"
#include "tests/support/consolecapture.h"
#include "tests/support/modelfiles.h"
#include "tests/support/outsidetool.h"

namespace
{

// The body names of every row: plain, blue and red.
std::vector<std::string> bodies()
{
    std::vector<std::string> all;
    for(const playermodelspec &row : playermodeltable)
        for(const char *name : {row.model, row.bluemodel, row.redmodel})
            all.push_back(name);
    return all;
}

skeletalmeshgroup *groupof(model *m)
{
    animatedmodel *a = static_cast<animatedmodel *>(m);
    return a->parts.empty() ? nullptr : static_cast<skeletalmeshgroup *>(a->parts[0]->meshes);
}

// Where a bone's origin lies in a frame of the skeleton (model space): its
// bind place moved by the frame's bones, each a move relative to its
// parent's, composed up the chain.
vec3 boneat(const skeleton *s, int frame, int bone)
{
    vec3 p = dualquattransform(s->bones[bone].base, makevec3(0, 0, 0));
    const dualquaternion *frames = s->framebones + size_t(frame) * s->numbones;
    for(int k = bone; k >= 0; k = s->bones[k].parent)
        p = dualquattransform(frames[k], p);
    return p;
}

// The farthest a bone's origin moves from its place in an animation's first frame.
float travel(const skeleton *s, const animspec &a, int bone)
{
    const vec3 first = boneat(s, a.frame, bone);
    float most = 0;
    for(int f = a.frame; f < a.frame + a.range; f++)
    {
        const vec3 d = vecsub(boneat(s, f, bone), first);
        most = fmaxf(most, sqrtf(vecdot(d, d)));
    }
    return most;
}

TEST(PlayerModelData, EveryBodyLoadsWithItsAnimationsTagsPitchAndRagdoll)
{
    scratchdir home;
    ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
    workingdirectory here(PROJECT_SOURCE_DIR);
    for(const std::string &name : bodies())
    {
        SCOPED_TRACE(name);
        consolelines.count = 0;
        model *m = loadmodelbyname(name.c_str(), false);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->type(), 5) << "an iqm model";
        ASSERT_TRUE(m->skeletal());
        // nothing the script names is missing: meshes, skins, bones, animations
        for(int i = 0; i < consolelines.count; i++)
        {
            EXPECT_EQ(strstr(consolelines[i].text, "could not"), nullptr) << consolelines[i].text;
            EXPECT_EQ(strstr(consolelines[i].text, "invalid"), nullptr) << consolelines[i].text;
        }
        skeletalmeshgroup *g = groupof(m);
        ASSERT_NE(g, nullptr);
        ASSERT_NE(g->skel, nullptr);
        long tris = 0;
        for(mesh *x : g->meshes)
            tris += static_cast<const skeletalmesh *>(x)->numtris;
        EXPECT_GT(tris, 1000) << "a shaped body, not boxes";
        for(const char *bone : {"hips", "spine", "chest", "neck", "head", "upperarm_l", "lowerarm_l", "hand_l", "upperarm_r", "lowerarm_r",
                                "hand_r", "upperleg_l", "lowerleg_l", "foot_l", "upperleg_r", "lowerleg_r", "foot_r"})
            EXPECT_GE(findbone(g->skel, bone), 0) << bone;
        for(const char *tag : {"tag_weapon", "tag_powerup", "tag_shield", "tag_muzzle"})
            EXPECT_GE(g->findtag(tag), 0) << tag;
        EXPECT_EQ(g->skel->bones[findbone(g->skel, "hand_r")].name, std::string("hand_r"));
        EXPECT_EQ(g->skel->tags[findskeletontag(g->skel, "tag_weapon")].bone, findbone(g->skel, "hand_r")) << "the weapon in the right hand";

        // the legs (hips down) and the upper body (spine up) each know every
        // animation the draw names, "dead" .. "lose"
        modelpart *p = static_cast<animatedmodel *>(m)->parts[0];
        ASSERT_EQ(p->numanimparts, 2);
        for(int part = 0; part < 2; part++)
        {
            ASSERT_NE(p->anims[part], nullptr);
            for(int n = 0; n <= 29; n++)
                EXPECT_FALSE(p->anims[part][n].empty()) << "part " << part << " has no " << animnames[n];
        }
        // running outranks a hold on the legs only, so the upper body keeps the gun
        EXPECT_GT(p->anims[0][3][0].priority, p->anims[0][7][0].priority);
        EXPECT_EQ(p->anims[1][3][0].priority, p->anims[1][7][0].priority);
        // the upper body bends with the aim
        EXPECT_GT(g->skel->bones[findbone(g->skel, "spine")].pitchscale, 0);
        EXPECT_GT(g->skel->bones[findbone(g->skel, "chest")].pitchscale, 0);
        EXPECT_EQ(p->pitchscale, 0) << "the legs stay on the floor";

        // the ragdoll: spheres, triangles and joints on the skeleton, the eye on the head
        const ragdollskeleton *r = g->skel->ragdoll;
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(r->loaded);
        EXPECT_GE(r->verts.length(), 14);
        EXPECT_GE(r->joints.length(), 11);
        EXPECT_GE(r->distlimits.length(), r->tris.length());
        EXPECT_EQ(r->eye, 0);
        std::set<int> carried;
        for(const ragdolljoint &j : r->joints)
            for(int v : j.vert)
                if(v >= 0)
                    carried.insert(v);
        EXPECT_EQ(int(carried.size()), r->verts.length()) << "a sphere no joint carries would start at the model's origin";

        // the run swings the feet and the hands; standing keeps the feet in place
        const skeleton *s = g->skel;
        const animspec run = p->anims[0][3][0], idle = p->anims[0][2][0], dying = p->anims[0][1][0];
        ASSERT_GE(run.range, 4);
        for(const char *foot : {"foot_l", "foot_r"})
        {
            EXPECT_GT(travel(s, run, findbone(s, foot)), 4.0f) << foot << " in the run (file units)";
            EXPECT_LT(travel(s, idle, findbone(s, foot)), 1.0f) << foot << " standing";
        }
        // dying brings the head down to the floor
        const vec3 up = boneat(s, dying.frame, findbone(s, "head")), down = boneat(s, dying.frame + dying.range - 1, findbone(s, "head"));
        EXPECT_LT(down.z, up.z / 3) << up.z << " -> " << down.z;
    }
}

// assimp reads each row's mesh with the faces and the bounds the game loads
// (its axes are x, z, -y of the game's, at the file's size).
TEST(PlayerModelData, AssimpReadsEveryRowsMeshAsTheGameDoes)
{
    REQUIRE_TOOL("assimp");
    scratchdir home;
    ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
    workingdirectory here(PROJECT_SOURCE_DIR);
    for(const playermodelspec &row : playermodeltable)
    {
        SCOPED_TRACE(row.model);
        const assimpcounts a = assimpinfo(std::string(PROJECT_SOURCE_DIR) + "/packages/models/" + row.model + "/body.iqm");
        ASSERT_TRUE(a.ok);
        model *m = loadmodelbyname(row.model, false);
        ASSERT_NE(m, nullptr);
        skeletalmeshgroup *g = groupof(m);
        ASSERT_NE(g, nullptr);
        long faces = 0;
        float low[3] = {1e9f, 1e9f, 1e9f}, high[3] = {-1e9f, -1e9f, -1e9f};
        for(mesh *x : g->meshes)
        {
            const skeletalmesh *sm = static_cast<const skeletalmesh *>(x);
            faces += sm->numtris;
            for(int i = 0; i < sm->numverts; i++)
                for(int k = 0; k < 3; k++)
                {
                    low[k] = fminf(low[k], sm->verts[i].pos[k]);
                    high[k] = fmaxf(high[k], sm->verts[i].pos[k]);
                }
        }
        EXPECT_EQ(a.faces, faces);
        EXPECT_GT(faces, 300);
        // a body about 15 world units (60 in the file) tall, feet on the floor
        EXPECT_NEAR(a.minimum[1], 0, 0.5f);
        EXPECT_GT(a.maximum[1], 56);
        EXPECT_NEAR(a.minimum[0], low[0], 0.02f);
        EXPECT_NEAR(a.maximum[0], high[0], 0.02f);
        EXPECT_NEAR(a.minimum[1], low[2], 0.02f);
        EXPECT_NEAR(a.maximum[1], high[2], 0.02f);
        EXPECT_NEAR(a.minimum[2], -high[1], 0.02f);
        EXPECT_NEAR(a.maximum[2], -low[1], 0.02f);
    }
}

// The player models are tools/makeplayermodels.py's: run again, it writes
// every mesh, skin, script and attachment of them byte for byte (the rows'
// first-person weapons are tools/makemodeldata.py's).
TEST(PlayerModelData, TheModelScriptRemakesThePlayersByteForByte)
{
    if(!havecommand("/usr/bin/python3"))
        GTEST_SKIP() << "python3 is needed";
    namespace fs = std::filesystem;
    scratchdir out;
    const fs::path root = PROJECT_SOURCE_DIR;
    ASSERT_TRUE(runsilently("/usr/bin/python3 " + shellquote((root / "tools/makeplayermodels.py").string()) + " " + shellquote(out.path.string())));
    std::vector<std::string> dirs = {"player"};
    for(const playermodelspec &row : playermodeltable)
        dirs.push_back(row.model);
    int files = 0;
    for(const std::string &dir : dirs)
    {
        const fs::path committed = root / "packages/models" / dir;
        for(auto e = fs::recursive_directory_iterator(committed); e != fs::recursive_directory_iterator(); ++e)
        {
            if(e->is_directory() && e->path().filename() == "hudguns")
            {
                e.disable_recursion_pending();
                continue;
            }
            if(!e->is_regular_file())
                continue;
            files++;
            const fs::path made = out.path / "packages/models" / fs::relative(e->path(), root / "packages/models");
            EXPECT_EQ(readfilebytes(made.string()), readfilebytes(e->path().string())) << made;
        }
    }
    EXPECT_GT(files, 5 * 12);
    // and it makes no file the repository does not hold
    for(auto e = fs::recursive_directory_iterator(out.path); e != fs::recursive_directory_iterator(); ++e)
    {
        if(!e->is_regular_file())
            continue;
        EXPECT_TRUE(fs::exists(root / fs::relative(e->path(), out.path))) << e->path();
    }
}

} // namespace
