// Ragdolls: the definition commands and their check, stepping and its clock, gravity and frictions, collisions, unsticking, expiry, eye smoothing and freeing.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/memory.h"
#include "base/paths.h"
#include "engine/core/clock.h"
#include "engine/model/model.h"
#include "engine/model/modeldraw.h"
#include "engine/model/modelformats.h"
#include "engine/model/modelrender.h"
#include "engine/model/ragdoll.h"
#include "engine/model/skelmodel.h"
#include "engine/physics/physics.h"
#include "tests/support/consolecapture.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"
#include "tests/support/worldgen.h"

// Liquid reports of the ragdoll, instead of the game's sounds.
static std::vector<int> liquidevents;
// Defined outside the unnamed namespace so that it has external linkage and the engine's calls
// reach it. Only the liquid event is kept; the other arguments do not matter to these tests.
void motionsound(dynent *, bool, int, int liquidevent, int)
{
    liquidevents.push_back(liquidevent);
}

namespace
{

// ---- definitions through the commands --------------------------------------------------------

// An smd model of four bones being loaded from a scratch home.
class RagdollCommands : public testing::Test
{
protected:
    scratchdir home;
    smd *model = nullptr;
    void SetUp() override
    {
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        std::filesystem::create_directories(home.path / "packages" / "models" / "doll");
        // The nodes are root 0, spine 1 under it, head 2 under the spine and leg 3 under the root,
        // so bones 0 to 3 are valid. The single triangle gives the part a mesh.
        home.write("packages/models/doll/body.smd", "version 1\nnodes\n0 root -1\n1 spine 0\n2 head 1\n3 leg 0\nend\n"
                                                    "skeleton\ntime 0\n0 0 0 0 0 0 0\nend\ntriangles\nm\n"
                                                    "0 0 0 0 0 0 1 0 0\n1 1 0 0 0 0 1 0 0\n2 0 1 0 0 0 1 0 0\nend\n");
        model = new smd("doll");
        // Puts the globals in the state they have during a model load. The ragdoll commands refuse
        // to work while loadingmodel is null.
        smd::formatloading = model;
        loadingmodel = model;
        formattext(smd::formatdir, "packages/models/doll");
        runscripttext("smdload body.smd");
        ASSERT_EQ(model->parts.length(), 1);
        ASSERT_NE(model->parts[0]->meshes, nullptr);
        // the skeleton is shared by name and outlives the models of earlier tests
        delete skel()->ragdoll;
        skel()->ragdoll = nullptr;
    }
    // The globals are cleared before the delete, so neither is left pointing at a dead model. A
    // test that gave its model away sets the pointer to null, which makes the delete do nothing.
    void TearDown() override
    {
        smd::formatloading = nullptr;
        loadingmodel = nullptr;
        delete model;
    }
    skeleton *skel() { return static_cast<skeletalmeshgroup *>(model->parts[0]->meshes)->skel; }
    // Looked up anew at each call, because preparing a skeleton can delete its definition and a
    // kept pointer would dangle.
    ragdollskeleton *def() { return skel()->ragdoll; }
};

TEST_F(RagdollCommands, CommandsStoreWhatTheyAreGiven)
{
    // The radii 0 and -2 cover both sides of the fallback to 1, and 2.5 shows that a positive
    // radius is stored as given.
    runscripttext("rdvert 1 2 3 0; rdvert 0 0 1 -2; rdvert 0 1 0 2.5; rdvert 4 4 4 1");
    ASSERT_NE(def(), nullptr);
    ASSERT_EQ(def()->verts.length(), 4);
    EXPECT_FLOAT_EQ(def()->verts[0].radius, 1) << "0 or less stores 1";
    EXPECT_FLOAT_EQ(def()->verts[1].radius, 1);
    EXPECT_FLOAT_EQ(def()->verts[2].radius, 2.5f);
    EXPECT_FLOAT_EQ(def()->verts[0].pos[2], 3);
    runscripttext("rdlimitdist 0 1 5 2; rdlimitdist 1 2 1 3");
    ASSERT_EQ(def()->distlimits.length(), 2);
    EXPECT_FLOAT_EQ(def()->distlimits[0].mindist, 5);
    EXPECT_FLOAT_EQ(def()->distlimits[0].maxdist, 5) << "a maximum below the minimum stores the minimum";
    EXPECT_FLOAT_EQ(def()->distlimits[1].maxdist, 3);
    // The 90 degrees become pi / 2. The last four numbers are a rotation, and 0 0 0 1 is the one
    // that turns nothing, so the middle matrix has ones on its diagonal.
    runscripttext("rdtri 0 1 2; rdtri 1 2 3; rdlimitrot 0 1 90 0 0 0 1");
    ASSERT_EQ(def()->rotlimits.length(), 1);
    EXPECT_NEAR(def()->rotlimits[0].maxangle, 1.5707963f, 1e-6f) << "degrees stored as radians";
    EXPECT_FLOAT_EQ(def()->rotlimits[0].middle.a.x, 1);
    EXPECT_FLOAT_EQ(def()->rotlimits[0].middle.c.z, 1);
    // Bones 1 and 2 exist, while 4 is one past the last and -1 is before the first. The second
    // command stops after its first vertex, which leaves the others absent. Absence needs a mark
    // of its own, since 0 is a valid vertex index.
    runscripttext("rdjoint 1 0 0 1 2; rdjoint 2 1 3; rdjoint 4 0 0 1 2; rdjoint -1 0 0");
    ASSERT_EQ(def()->joints.length(), 2) << "bones outside the skeleton add nothing";
    EXPECT_EQ(def()->joints[1].vert[1], INT_MIN) << "an absent vertex names none";
    runscripttext("rdeye 2; rdanimjoints 5");
    EXPECT_EQ(def()->eye, 2);
    EXPECT_TRUE(def()->animjoints);

    // Preparation checks the definition and marks it as loaded. From then on the commands leave it
    // alone, which the calls after it prove with a fifth vertex and another eye.
    prepareskeleton(skel());
    ASSERT_NE(def(), nullptr);
    EXPECT_TRUE(def()->loaded);
    EXPECT_EQ(def()->pairs.length(), 1);
    // a prepared definition is fixed
    runscripttext("rdvert 9 9 9 1; rdeye 0");
    EXPECT_EQ(def()->verts.length(), 4);
    EXPECT_EQ(def()->eye, 2);
}

TEST_F(RagdollCommands, OutsideASkeletalLoadNothingChanges)
{
    loadingmodel = nullptr;
    const char *commands[] = {"rdvert 0 0 0 1", "rdeye 0",         "rdtri 0 0 0",           "rdjoint 0 0 0 0 0",
                              "rdlimitdist 0 0 1 2", "rdlimitrot 0 0 1 0 0 0 1", "rdanimjoints 1"};
    for(const char *c : commands)
    {
        // A known last line goes in first, so the message found afterwards must come from this
        // command and not from the one before.
        consoleprint("marker");
        runscripttext(c);
        EXPECT_EQ(lastconsoleline(), "not loading a skeletal model") << c;
        EXPECT_EQ(def(), nullptr) << c;
    }
    // a skeletal model without a part yet: silently nothing
    smd empty("empty");
    loadingmodel = &empty;
    consoleprint("marker");
    runscripttext("rdvert 0 0 0 1; rdeye 0");
    EXPECT_EQ(lastconsoleline(), "marker");
    // The local model dies at the end of this scope, so the global lets go of it first.
    loadingmodel = nullptr;
}

TEST_F(RagdollCommands, ABadDefinitionIsDroppedWhenPrepared)
{
    // A valid base with vertices 0 to 3 and triangles 0 and 1; an eye of -1 stands for none.
    const char *good = "rdvert 0 0 0 1; rdvert 1 0 0 1; rdvert 0 1 0 1; rdvert 0 0 1 1; rdtri 0 1 2; rdtri 1 2 3; "
                       "rdjoint 0 0 0 1 2; rdlimitdist 0 3 1 2; rdlimitrot 0 1 30 0 0 0 1; rdeye -1";
    // Each line spoils the good definition in one place: an index just past the end or below the
    // allowed range, a number that is not finite, a finite one that is far too large, or too many
    // triangles. So "rdeye 4" names the first missing vertex, and "rdlimitrot 0 2" the first
    // missing triangle.
    const char *bad[] = {
        "rdeye 4",
        "rdeye -2",
        "rdtri 0 1 4",
        "rdtri -1 0 1",
        "rdjoint 1 2 0 1 2",
        "rdjoint 1 0 0 1 9",
        "rdlimitdist 0 4 1 2",
        "rdlimitdist 0 1 nan 2",
        "rdlimitrot 0 2 30 0 0 0 1",
        "rdlimitrot 0 1 inf 0 0 0 1",
        "rdlimitrot 0 1 30 1e30 0 0 1",
        "rdlimitrot 0 1 -1e38 0 0 0 1",
        "rdvert nan 0 0 1",
        "rdvert 0 0 0 inf",
        "rdvert 0 0 1e30 1",
        "rdvert 0 0 0 1e30",
        "rdlimitdist 0 1 1 1e30",
        "loop i 10000 [rdtri 0 1 2]",
    };
    for(const char *b : bad)
    {
        delete skel()->ragdoll;
        skel()->ragdoll = nullptr;
        runscripttext(good);
        runscripttext(b);
        ASSERT_NE(def(), nullptr) << b;
        // The loop asks for 10,000 more triangles, yet the list stops growing at 257 at the
        // latest. Preparation then refuses the definition as a whole.
        EXPECT_LE(def()->tris.length(), 257) << b;
        consoleprint("marker");
        prepareskeleton(skel());
        EXPECT_EQ(def(), nullptr) << b;
        EXPECT_NE(lastconsoleline().find("dropped"), std::string::npos) << b;
    }
    delete skel()->ragdoll;
    skel()->ragdoll = nullptr;
    // The same text without a spoiling line is accepted, so each drop above was due to the one
    // line added.
    runscripttext(good);
    prepareskeleton(skel());
    ASSERT_NE(def(), nullptr);
    EXPECT_TRUE(def()->loaded);
}

// The drawing starts a body's ragdoll from its pose through the skeleton's
// hooks, finds it again by its definition and reads its vertices back.
TEST_F(RagdollCommands, TheDrawingStartsFindsAndReadsABodysRagdoll)
{
    runscripttext("rdvert 0 0 0 1; rdvert 4 0 0 1; rdvert 0 4 0 1; rdtri 0 1 2; rdjoint 0 0 0 1 2");
    prepareskeleton(skel());
    ASSERT_NE(def(), nullptr);
    skeleton *s = skel();
    // the bind pose in both forms, so either skinning form reads it
    bonecacheentry pose;
    // Never less than one slot, so that the pose has an entry to read even when the skeleton
    // reports no posed bones.
    const int slots = s->posedbonecount > 0 ? s->posedbonecount : 1;
    pose.mdata = static_cast<affinematrix *>(memalloc(sizeof(affinematrix) * slots));
    pose.bdata = static_cast<dualquaternion *>(memalloc(sizeof(dualquaternion) * slots));
    // All zeros with real.w = 1 is the dual quaternion that neither turns nor moves, the
    // counterpart of the identity matrix stored beside it.
    memset((void *)pose.bdata, 0, sizeof(dualquaternion) * slots);
    for(int i = 0; i < slots; i++)
    {
        pose.mdata[i] = affineidentity();
        pose.bdata[i].real.w = 1;
    }
    // With an identity matrix on top of the stack, the vertex positions depend on the pose and the
    // model's scale alone.
    modelmatrices.top = 0;
    modelmatrices.matrices[0] = matrixidentity();
    dynent body;
    EXPECT_EQ(bodyragdoll(&body, def()), nullptr);
    startbodyragdoll(&body, s, pose, model->parts[0]);
    ASSERT_NE(body.ragdoll, nullptr);
    EXPECT_EQ(bodyragdoll(&body, def()), body.ragdoll);
    // Equally empty or not, another definition has another address, and bodyragdoll matches by
    // that identity.
    ragdollskeleton other;
    EXPECT_EQ(bodyragdoll(&body, &other), nullptr) << "a ragdoll of another definition is not this body's";
    ragdollposeview view;
    ASSERT_TRUE(ragdollposeof(body.ragdoll, view));
    ASSERT_EQ(view.numverts, 3);
    EXPECT_EQ(view.numtris, 1);
    // the vertices stand where the bind pose and the part's scale put them
    const float scale = model->scale;
    // Vertices 0 and 1 are defined 4 apart in x, so they stand 4 x scale apart in the world.
    // Differences are compared, so the place of the body itself does not enter.
    EXPECT_NEAR(view.positions[1].x - view.positions[0].x, 4 * scale, 1e-3f);
    EXPECT_NEAR(view.positions[2].y - view.positions[0].y, 4 * scale, 1e-3f);
    for(int i = 0; i < 3; i++)
        EXPECT_TRUE(std::isfinite(view.positions[i].x + view.positions[i].y + view.positions[i].z));
    // The ragdoll goes while its definition still exists, and the pose arrays go back through
    // memfree because they came from memalloc.
    freeragdoll(&body);
    memfree(pose.mdata);
    memfree(pose.bdata);
}

TEST_F(RagdollCommands, ClearingTheModelCutsItsRagdolls)
{
    runscripttext("rdvert 0 0 0 1; rdvert 1 0 0 1; rdvert 0 1 0 1; rdtri 0 1 2");
    prepareskeleton(skel());
    ASSERT_NE(def(), nullptr);
    dynent body;
    body.ragdoll = new ragdollstate;
    initragdoll(body.ragdoll, def(), 1);
    startragdoll(body.ragdoll, &body);
    // clearmodel is going to delete this model, so the loading globals must not refer to it any
    // longer.
    smd::formatloading = nullptr;
    loadingmodel = nullptr;
    ASSERT_TRUE(addmodeltoregistry(model));
    runscripttext("clearmodel doll");
    // The registry's model is gone now; null keeps TearDown from deleting it a second time.
    model = nullptr;
    // The state object itself survives because the body still points at it. Only its link to the
    // definition and its vertices are cut, and the body's next step clears up the rest.
    EXPECT_EQ(body.ragdoll->definition, nullptr);
    EXPECT_EQ(body.ragdoll->verts, nullptr);
    // the body's next step frees what is left
    framemillis = 10;
    gamemillis += 10;
    stepragdoll(&body);
    EXPECT_EQ(body.ragdoll, nullptr);
}

// ---- the simulation --------------------------------------------------------------------------

// A private one-bone skeleton holding a definition built in code.
struct testdoll
{
    skeletalmeshgroup group;
    skeleton *s = nullptr;
    testdoll()
    {
        // Without a name there is nothing to share by, so each doll gets a skeleton that no other
        // test can see.
        shareskeleton(&group, nullptr);
        s = group.skel;
        s->bones = new bonerecord[1];
        s->numbones = 1;
        s->ragdoll = new ragdollskeleton;
    }
    void vert(float x, float y, float z, float radius = 1)
    {
        ragdollvertex v = {{x, y, z}, radius, 0};
        dynarrayadd(s->ragdoll->verts, v);
    }
    void tri(int a, int b, int c)
    {
        ragdolltriangle t = {{a, b, c}};
        dynarrayadd(s->ragdoll->tris, t);
    }
    void limit(int a, int b, float mindist, float maxdist)
    {
        ragdolldistlimit l = {{a, b}, mindist, maxdist};
        dynarrayadd(s->ragdoll->distlimits, l);
    }
    // The definition is read after the preparation, which may have dropped it. Once it is loaded
    // the commands ignore it, so the tests change it directly through the doll.
    const ragdollskeleton *prepared()
    {
        prepareskeleton(s);
        return s->ragdoll;
    }
};

// Settings and clocks as the game starts them.
class RagdollSimulation : public testing::Test
{
protected:
    dynent body;
    testdoll doll;
    void SetUp() override
    {
        // the lower half of a 1024 world is solid: the floor lies at z 512
        resetworld(10);
        classifyleaves(worldleaves());
        gamemillis = 1000;
        framemillis = 0;
        ragdollunstick = 10;
        ragdollexpireoffset = 1500;
        ragdollwaterexpireoffset = 3000;
        liquidevents.clear();
    }
    void TearDown() override
    {
        // The ragdoll points into the doll's definition, so it is freed here, before the members
        // are destroyed.
        freeragdoll(&body);
        // Children 4 to 7 of the root are the upper, empty half of the world, which some tests
        // fill with water.
        for(int i = 4; i < 8; i++)
            octreeroot[i].material = MAT_AIR;
    }
    // A running ragdoll at the definition's positions moved by (x, y, z).
    ragdollstate &start(float x, float y, float z, float scale = 1)
    {
        const ragdollskeleton *def = doll.prepared();
        body.ragdoll = new ragdollstate;
        initragdoll(body.ragdoll, def, scale);
        for(int i = 0; i < body.ragdoll->numverts; i++)
        {
            const float *p = def->verts[i].pos;
            // The positions are not multiplied by the scale, which reaches the ragdoll through
            // initragdoll only. They are set before startragdoll, which works from the places
            // where the vertices stand.
            body.ragdoll->verts[i].pos = makevec3(p[0] + x, p[1] + y, p[2] + z);
        }
        startragdoll(body.ragdoll, &body);
        return *body.ragdoll;
    }
    // Moves both clocks together as a game frame does, since the step compares lastmove with
    // gamemillis.
    void frame(int ms)
    {
        framemillis = ms;
        gamemillis += ms;
        stepragdoll(&body);
    }
};

TEST_F(RagdollSimulation, FramesRunWholeStepsAndKeepTheRest)
{
    doll.vert(0, 0, 0);
    // in the air every step counts one more floating step
    ragdollstate &r = start(500, 500, 900);
    frame(40);
    EXPECT_EQ(r.floating, 4) << "four steps";
    EXPECT_EQ(r.lastmove, gamemillis);
    EXPECT_FLOAT_EQ(r.timestep, 0.01f) << "of 10 ms";
    // In numbers: the clock stands at 1040 with lastmove 1040. At 1043 the 3 ms wait and lastmove
    // stays; at 1046 the 6 ms gathered make one short step, which brings lastmove to 1046.
    frame(3);
    EXPECT_EQ(r.floating, 4) << "3 ms make no step";
    EXPECT_EQ(r.lastmove, gamemillis - 3);
    frame(3);
    EXPECT_EQ(r.floating, 5) << "the kept time makes one step";
    EXPECT_EQ(r.lastmove, gamemillis);
    EXPECT_FLOAT_EQ(r.timestep, 0.006f);
    const int32_t before = r.lastmove;
    frame(0);
    EXPECT_EQ(r.lastmove, before) << "a frame of 0 ms does nothing";
}

TEST_F(RagdollSimulation, GravityAndTheFourFrictions)
{
    // one free vertex at rest in the air, last stepped with the same length
    struct frictioncase
    {
        const char *name;
        bool collided, water;
        int collisions;
        float factor;
    } cases[] = {
        {"air", false, false, 0, 0.996f},
        {"ground", true, false, 0, 0.8f},
        {"body", false, false, 1, 0.95f},
        {"water", false, true, 0, 0.85f * 0.996f},
    };
    // the longest step, so that the frictions' tenth powers stand out
    const float t = 0.05f;
    doll.vert(0, 0, 0);
    for(const frictioncase &c : cases)
    {
        freeragdoll(&body);
        // Forgets the liquid of the previous case, so that only a real entry into water is
        // reported.
        body.liquid = 0;
        for(int i = 4; i < 8; i++)
            octreeroot[i].material = c.water ? MAT_WATER : MAT_AIR;
        ragdollstate &r = start(500, 500, 900);
        // Equal old and new positions mean a vertex at rest, so the whole movement of the step
        // comes from gravity and the bobbing.
        r.verts[0].oldpos = r.verts[0].pos;
        r.verts[0].collided = c.collided;
        r.collisions = c.collisions;
        r.timestep = t;
        r.phaseid = 7;
        moveragdoll(&r, &body, t);
        // Gravity alone gives -200 x 0.05 x 0.05 = -0.5. The friction then scales it: on the
        // ground 0.8 to the tenth power is about 0.107, which leaves about -0.054.
        float expected = -200 * t * t;
        if(c.water)
        {
            // the phase seeded by 7: (7 x 1103515245 + 12345) mod 2^32, its high half mod 360
            const uint32_t s = uint32_t(7u * 1103515245u + 12345u);
            const float phase = float((s >> 16) % 360);
            // For the seed 7 the high half is 52332, and 52332 mod 360 is 132 degrees. The clock
            // of 1000 ms adds 18 degrees, so the sine is that of 150 degrees, 0.5, and the bobbing
            // is 0.25 x 0.05 x 0.5 = 0.00625.
            expected += 0.25f * t * sinf(phase * float(M_PI) / 180 + gamemillis * float(M_PI) / 10000);
        }
        expected *= powf(c.factor, 10);
        EXPECT_NEAR(r.verts[0].pos.z - 900, expected, 1e-4f) << c.name;
        EXPECT_FLOAT_EQ(r.verts[0].pos.x, 500) << c.name;
    }
    EXPECT_EQ(body.liquid, MAT_WATER);
    ASSERT_EQ(liquidevents.size(), 1u) << "entering the water is reported once";
    EXPECT_EQ(liquidevents[0], -1);
}

TEST_F(RagdollSimulation, TheWaterPhaseComesFromTheSeed)
{
    doll.vert(0, 0, 0);
    doll.vert(10, 0, 0);
    for(int i = 4; i < 8; i++)
        octreeroot[i].material = MAT_WATER;
    float z[3][2];
    const uint32_t seeds[3] = {7, 7, 8};
    for(int k = 0; k < 3; k++)
    {
        freeragdoll(&body);
        ragdollstate &r = start(500, 500, 900);
        // Set after the start so that the test's seed is the one in force. The clock does not
        // advance between the rounds, which leaves the seed as the only difference.
        r.phaseid = seeds[k];
        moveragdoll(&r, &body, 0.01f);
        z[k][0] = r.verts[0].pos.z;
        z[k][1] = r.verts[1].pos.z;
    }
    EXPECT_EQ(z[0][0], z[1][0]) << "the same seed bobs the same";
    EXPECT_EQ(z[0][1], z[1][1]);
    EXPECT_NE(z[0][0], z[0][1]) << "every vertex has its own phase";
    EXPECT_NE(z[0][0], z[2][0]) << "another seed, another phase";
}

TEST_F(RagdollSimulation, DistanceLimitsHoldInModelUnits)
{
    struct limitcase
    {
        float apart, mindist, maxdist, scale, after;
    } cases[] = {
        {20, 5, 10, 1, 10}, // too far: pulled to the maximum
        {2, 5, 10, 1, 5},   // too near: pushed to the minimum
        {8, 5, 10, 1, 8},   // within: left alone
        {20, 5, 10, 2, 20}, // 10 model units at scale 2
        {40, 5, 10, 2, 20},
        {0, 5, 10, 1, 5}, // on one point: pushed apart upward
    };
    for(const limitcase &c : cases)
    {
        // The order matters: the running ragdoll points at the definition, so it is freed before
        // the definition is deleted and built anew for this case.
        freeragdoll(&body);
        delete doll.s->ragdoll;
        doll.s->ragdoll = new ragdollskeleton;
        doll.vert(0, 0, 0);
        doll.vert(c.apart, 0, 0);
        doll.limit(0, 1, c.mindist, c.maxdist);
        ragdollstate &r = start(500, 500, 900, c.scale);
        // Gravity moves both vertices alike and so leaves their distance alone; one step must be
        // enough to meet the limit. At scale 2 the limits 5 and 10 act as 10 and 20, so 40 shrinks
        // to 20 while 20 stays.
        moveragdoll(&r, &body, 0.01f);
        const vec3 d = vecsub(r.verts[1].pos, r.verts[0].pos);
        EXPECT_NEAR(sqrtf(vecdot(d, d)), c.after, 1e-3f) << c.apart << " at scale " << c.scale;
    }
}

TEST_F(RagdollSimulation, RotationLimitsUnfoldTriangles)
{
    // two triangles on one edge, folded by 90 degrees
    doll.vert(0, 0, 0);
    // Both triangles hold the edge from vertex 0 to 1. One lies in the plane z = 0 and the other
    // in y = 0, so their normals are at a right angle.
    doll.vert(10, 0, 0);
    doll.vert(5, 10, 0);
    doll.vert(5, 0, 10);
    doll.tri(0, 1, 2);
    doll.tri(0, 1, 3);
    const float limits[] = {30, 120};
    for(float limit : limits)
    {
        freeragdoll(&body);
        dynarrayshrink(doll.s->ragdoll->rotlimits, 0);
        // The angle is stored in radians, 30 degrees being about 0.524. The identity as the middle
        // makes the unfolded position, with both frames alike, the one the angle is measured from.
        ragdollrotlimit l = {{0, 1}, limit * 0.017453292f, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
        dynarrayadd(doll.s->ragdoll->rotlimits, l);
        ragdollstate &r = start(500, 500, 900);
        moveragdoll(&r, &body, 0.01f);
        // The third axis of a triangle's frame is its normal, so the angle between the two normals
        // is the fold, converted back to degrees.
        const float fold = acosf(vecdot(r.tris[0].c, r.tris[1].c)) * 57.29578f;
        if(limit < 90)
            EXPECT_NEAR(fold, limit, 1) << "turned back to the limit";
        else
            EXPECT_NEAR(fold, 90, 0.01f) << "within its limit";
        // the shared edge keeps its length
        const vec3 e = vecsub(r.verts[1].pos, r.verts[0].pos);
        // No distance limit guards this edge, so the rotation correction itself must turn the
        // triangles without stretching them.
        EXPECT_NEAR(sqrtf(vecdot(e, e)), 10, 0.5f) << limit;
    }
}

TEST_F(RagdollSimulation, AVertexBelowTheWorldIsPutBackAndCollides)
{
    // Emptying all eight children removes the floor, so the only thing left to hit is the bottom
    // of the world at z = 0.
    for(int i = 0; i < 8; i++)
        emptycube(&octreeroot[i]);
    classifyleaves(worldleaves());
    doll.vert(0, 0, 0);
    ragdollstate &r = start(500, 500, -5);
    r.verts[0].oldpos = r.verts[0].pos;
    r.timestep = 0.01f;
    ragdollunstick = 0;
    moveragdoll(&r, &body, 0.01f);
    EXPECT_FLOAT_EQ(r.verts[0].pos.z, 0);
    EXPECT_GE(r.collisions, 1);
    // Going below the world counts as a contact, and a contact starts the expiry: the clock plus
    // the 1500 ms set in SetUp.
    EXPECT_EQ(r.expiry, gamemillis + 1500);
}

TEST_F(RagdollSimulation, UnstickingPullsStuckVerticesOut)
{
    // one vertex inside the floor, two above it
    doll.vert(0, 0, 0);
    doll.vert(4, 0, 0);
    // The start at z 530 puts this vertex at 510, which is 2 below the floor at 512, while the
    // other two stand 18 above it.
    doll.vert(0, 0, -20);
    ragdollunstick = 0;
    ragdollstate &r = start(500, 500, 530);
    frame(10);
    // With the setting at 0 even the vertices in open air keep their stuck mark, because nothing
    // looks whether they are free.
    EXPECT_TRUE(r.verts[0].stuck && r.verts[1].stuck && r.verts[2].stuck) << "0 unsticks nothing";
    EXPECT_EQ(r.unsticks, INT_MAX);

    // The reference r is dead after this call; the second half works on the new state s alone.
    freeragdoll(&body);
    ragdollunstick = 10;
    ragdollstate &s = start(500, 500, 530);
    const float z = s.verts[2].pos.z;
    frame(10);
    EXPECT_FALSE(s.verts[0].stuck);
    EXPECT_FALSE(s.verts[1].stuck);
    EXPECT_TRUE(s.verts[2].stuck);
    EXPECT_EQ(s.unsticks, 1);
    EXPECT_GT(s.verts[2].pos.z, z) << "pulled toward the free vertices";
}

TEST_F(RagdollSimulation, ExpiryFollowsContact)
{
    doll.vert(0, 0, 0);
    doll.vert(6, 0, 0);
    doll.limit(0, 1, 6, 6);
    // falling through empty space never expires
    ragdollstate &r = start(500, 500, 950);
    for(int i = 0; i < 20; i++)
        frame(10);
    EXPECT_EQ(r.expiry, 0);
    // an expiry is lost after two steps without contact
    r.expiry = gamemillis + 1000;
    // Counts the steps without contact from here: the first frame makes it 1 and keeps the expiry,
    // the second makes it 2 and clears it.
    r.floating = 0;
    frame(10);
    EXPECT_NE(r.expiry, 0);
    frame(10);
    EXPECT_EQ(r.expiry, 0);

    // resting on the floor: 1500 ms after the first collision, 3000 in water
    for(int water = 0; water < 2; water++)
    {
        for(int i = 4; i < 8; i++)
            octreeroot[i].material = water ? MAT_WATER : MAT_AIR;
        freeragdoll(&body);
        // With radius 1 the vertices start half a unit above contact with the floor at 512, so the
        // first collision comes soon. The loop stops at the first frame that sets an expiry and
        // gives up after 400.
        ragdollstate &f = start(500, 500, 513.5f);
        int32_t first = 0;
        for(int i = 0; i < 400 && !first; i++)
        {
            frame(10);
            if(f.expiry)
                first = gamemillis;
        }
        ASSERT_NE(first, 0) << water;
        // Later contacts would not be seen here, as the loop ends with the first one; its time
        // plus the offset for air or water is the whole sum.
        EXPECT_EQ(f.expiry, first + (water ? 3000 : 1500)) << water;
    }
}

TEST_F(RagdollSimulation, ABodyFallsOntoTheFloorAndFreezes)
{
    // a tetrahedron held by its six edges
    doll.vert(0, 0, 0, 2);
    doll.vert(8, 0, 0, 2);
    doll.vert(0, 8, 0, 2);
    doll.vert(0, 0, 8, 2);
    doll.tri(0, 1, 2);
    doll.tri(0, 1, 3);
    doll.tri(0, 2, 3);
    for(int a = 0; a < 4; a++)
        for(int b = a + 1; b < 4; b++)
        {
            // Vertex 0 is the corner, 8 away from the other three. Those lie on different axes, so
            // they are 8 x sqrt(2), about 11.3, from each other.
            const float len = (a == 0) ? 8 : 8 * sqrtf(2);
            doll.limit(a, b, len, len);
        }
    // Set before the start, so the ragdoll can take up the body's sideways motion.
    body.velocity[0] = 30;
    ragdollstate &r = start(500, 500, 540);
    float lowest = 1e9f;
    vec3 last = r.centre;
    bool moved = false;
    // 300 frames of 16 ms are 4.8 seconds, enough for the fall and the 1500 ms that follow the
    // first contact.
    for(int i = 0; i < 300; i++)
    {
        frame(16);
        for(int v = 0; v < r.numverts; v++)
        {
            ASSERT_TRUE(std::isfinite(r.verts[v].pos.x) && std::isfinite(r.verts[v].pos.y) && std::isfinite(r.verts[v].pos.z));
            lowest = fminf(lowest, r.verts[v].pos.z);
        }
        // Here last is still the centre at the start, so this asks whether the body ever dropped
        // by more than one unit.
        moved = moved || r.centre.z < last.z - 1;
    }
    EXPECT_TRUE(moved);
    EXPECT_GE(lowest, 512 - 0.05f) << "never below the floor";
    EXPECT_LT(r.centre.z, 520);
    ASSERT_NE(r.expiry, 0);
    EXPECT_LE(r.expiry, gamemillis) << "at rest it freezes";
    // frozen: no further movement
    last = r.centre;
    // 100 ms would be ten steps for a running ragdoll; past its expiry the centre must not change
    // at all.
    frame(100);
    EXPECT_EQ(r.centre.x, last.x);
    EXPECT_EQ(r.centre.z, last.z);
}

TEST_F(RagdollSimulation, TheBodyFollowsTheEyeSmoothly)
{
    struct eyecase
    {
        const char *name;
        int eye;
        int moved; // the vertex moved by 12 in x
        float follows; // share of the move the body follows
    } cases[] = {
        {"eye vertex moved", 1, 1, 1},
        {"other vertex moved", 1, 0, 0},
        {"no eye: the centre", -1, 0, 0.5f},
    };
    doll.vert(0, 0, 0);
    doll.vert(4, 0, 0);
    for(const eyecase &c : cases)
    {
        freeragdoll(&body);
        // Written straight into the definition, because rdeye has no effect once it is prepared.
        doll.s->ragdoll->eye = c.eye;
        body.origin[0] = 300;
        body.origin[1] = 300;
        body.origin[2] = 600;
        ragdollstate &r = start(500, 500, 600);
        // frozen, so only the smoothing moves the body
        r.expiry = gamemillis;
        r.verts[c.moved].pos.x += 12;
        // A frozen ragdoll is not stepped, so the centre has to be worked out by hand after the
        // vertex was moved. Moving vertex 0 from 500 to 512 beside the other at 504 shifts the
        // centre from 502 to 508, half of the 12.
        calcragdollbounds(&r);
        // 10 seconds are 40 halvings of the offset, so what is left is far below the tolerance and
        // the body stands at its goal.
        frame(10000);
        EXPECT_NEAR(body.origin[0], 300 + 12 * c.follows, 1e-3f) << c.name;
        // the offset lifts the eye to the middle of the body's height
        EXPECT_NEAR(body.origin[2], 600 + (body.eyelevel + body.headroom) / 2, 1e-3f) << c.name;
    }
    // half the offset is kept per 250 ms
    body.origin[0] = 320;
    frame(250);
    // The last case left the goal at 306. From 320 the body covers half the way in 250 ms and
    // stands at 313, which is 300 + 10 + 3.
    EXPECT_NEAR(body.origin[0], 300 + 0.5f * (320 - 300) + 0.5f * 6, 1e-3f);
}

TEST_F(RagdollSimulation, EmptyAndDegenerateDefinitionsStayFinite)
{
    ragdollstate &r = start(500, 500, 600);
    // Without vertices there is neither a lowest nor a highest point, so the bounds must come out
    // as zeros and not as leftover extremes or a division by no vertices.
    calcragdollbounds(&r);
    EXPECT_EQ(r.centre.x, 0);
    EXPECT_EQ(r.centre.z, 0);
    EXPECT_EQ(r.radius, 0);
    frame(40);

    // every corner at one place, a large sphere and limits at the extremes
    freeragdoll(&body);
    delete doll.s->ragdoll;
    doll.s->ragdoll = new ragdollskeleton;
    doll.vert(0, 0, 0);
    doll.vert(0, 0, 0);
    doll.vert(0, 0, 0, 1e6f);
    doll.tri(0, 1, 2);
    doll.tri(0, 1, 2);
    doll.limit(0, 1, 1e6f, 1e6f);
    doll.limit(1, 2, 0, 0);
    // Triangles on one point, an allowed angle of 0 and a middle turned by half a circle about x:
    // the correction has no usable edge or normal to work with.
    ragdollrotlimit l = {{0, 1}, 0, {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
    dynarrayadd(doll.s->ragdoll->rotlimits, l);
    const ragdollstate &flat = start(500, 500, 600);
    for(int i = 0; i < flat.numtris; i++)
    {
        const rotationmatrix &m = flat.tris[i];
        // Only the identity passes for a rotation: the diagonal sums to 1 + 2 cos(angle), which is
        // 3 at angle 0 alone. Corners on one point give no directions, so the frame needs this
        // fallback.
        EXPECT_FLOAT_EQ(m.a.x + m.b.y + m.c.z, 3) << "the identity frame";
    }
    // Scale 0 shrinks the distance limits to 0 as well, which adds divisions by zero lengths to
    // those of the first round.
    for(float scale : {1.0f, 0.0f})
    {
        freeragdoll(&body);
        ragdollstate &d = start(500, 500, 600, scale);
        for(int i = 0; i < 30; i++)
            frame(10);
        for(int v = 0; v < d.numverts; v++)
            EXPECT_TRUE(std::isfinite(d.verts[v].pos.x) && std::isfinite(d.verts[v].pos.y) && std::isfinite(d.verts[v].pos.z))
                << v << " at scale " << scale;
        EXPECT_TRUE(std::isfinite(body.origin[0]) && std::isfinite(body.origin[2])) << scale;
    }
}

TEST_F(RagdollSimulation, DrawingACharacterKeepsOnlyARagdollSinceItsLastPain)
{
    doll.vert(0, 0, 0);
    struct drawcase
    {
        const char *name;
        int life;
        bool wanted;
        int32_t createdsincepain; // ms
        bool kept;
    } cases[] = {
        {"dead, made after the pain", lifedead, true, 5, true},
        {"dead, made at the pain", lifedead, true, 0, true},
        {"dead, made before the pain", lifedead, true, -5, false},
        {"dead, none wanted", lifedead, false, 5, false},
        {"alive again", lifealive, true, 5, false},
    };
    const int32_t pain = 900;
    for(const drawcase &c : cases)
    {
        freeragdoll(&body);
        ragdollstate &r = start(500, 500, 600);
        // The comparison includes equality: a ragdoll made at 900, the moment of the pain, stays,
        // while one made at 895 belongs to an earlier death and goes.
        r.created = pain + c.createdsincepain;
        body.lifestate = uint8_t(c.life);
        // no such model: the draw decides about the ragdoll and stops
        drawcharacter(&body, "nosuchmodel/anywhere", nullptr, 0, 0, 0, 0, pain, 1, c.wanted);
        EXPECT_EQ(body.ragdoll != nullptr, c.kept) << c.name;
    }
}

} // namespace
