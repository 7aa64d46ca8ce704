// Shared skeletons, the pose cache, blend combinations and the drawn data of skeletal meshgroups.
#include <gtest/gtest.h>

#include <cstring>

#include "base/memory.h"
#include "engine/model/skelmodel.h"
#include "engine/shell/shell.h"

namespace
{

dualquaternion identitydq()
{
    dualquaternion d;
    memset(&d, 0, sizeof(d));
    d.real.w = 1;
    return d;
}

// A one-bone skeleton with frames that move the bone by x = frame number.
void addframes(skeleton *s, int frames)
{
    s->bones = new bonerecord[1];
    s->numbones = 1;
    s->bones[0].base = identitydq();
    s->bones[0].invbase = identitydq();
    // a tag poses the bone without any vertex weights
    addtag(s, "posed", 0, affineidentity());
    prepareskeleton(s);
    s->framebones = static_cast<dualquaternion *>(memalloc(sizeof(dualquaternion) * frames));
    s->numframes = frames;
    for(int f = 0; f < frames; f++)
        dualquatfromrotation(s->framebones[f], makequaternion(0, 0, 0, 1), makevec3(float(f), 0, 0));
}

// Where the pose puts bone 0's origin along x, in whichever form the skeleton poses.
float posedx(const skeleton *s, const bonecacheentry &e)
{
    return s->usematrixskin ? e.mdata[0].a.w : dualquattransform(e.bdata[0], makevec3(0, 0, 0)).x;
}

partanimframes state(int fr1, int fr2, float t, float interp = 1)
{
    partanimframes a;
    memset(&a, 0, sizeof(a));
    a.cur.fr1 = fr1;
    a.cur.fr2 = fr2;
    a.cur.t = t;
    a.prev.fr1 = 0;
    a.prev.fr2 = 0;
    a.interp = interp;
    return a;
}

TEST(SkeletonSharing, NamedSkeletonsAreSharedAndPrivateOnesDieWithTheirGroup)
{
    skeletalmeshgroup *a = new skeletalmeshgroup, *b = new skeletalmeshgroup, *c = new skeletalmeshgroup;
    shareskeleton(a, "sharingtest");
    shareskeleton(b, "sharingtest");
    shareskeleton(c, nullptr);
    ASSERT_EQ(a->skel, b->skel);
    EXPECT_EQ(a->skel->shared, 2);
    EXPECT_EQ(a->skel->users.length(), 2);
    EXPECT_NE(c->skel, a->skel);
    EXPECT_EQ(c->skel->shared, 0);
    skeleton *shared = a->skel;
    delete a;
    // the shared skeleton outlives its groups and only loses the user
    ASSERT_EQ(shared->users.length(), 1);
    EXPECT_EQ(shared->users[0], b);
    delete b;
    EXPECT_EQ(shared->users.length(), 0);
    delete c; // the private skeleton goes with it (ASan would tell otherwise)
}

TEST(PoseCache, StatesAreReusedWithinAFrameAndRecycledAfter)
{
    skeletalmeshgroup g;
    shareskeleton(&g, nullptr);
    skeleton *s = g.skel;
    addframes(s, 4);
    vec3 axis = makevec3(0, 0, 1), forward = makevec3(0, 1, 0);
    gamemillis = 100;
    partanimframes one = state(1, 2, 0.5f), two = state(3, 3, 0);
    bonecacheentry *first = &findbonecache(s, nullptr, &one, 1, 0, axis, forward, nullptr);
    int32_t version = first->version;
    EXPECT_NEAR(posedx(s, *first), 1.5f, 1e-5f);
    // the same state again this frame: not posed again
    bonecacheentry *again = &findbonecache(s, nullptr, &one, 1, 0, axis, forward, nullptr);
    EXPECT_EQ(again->version, version);
    EXPECT_EQ(s->skelcache.length(), 1);
    findbonecache(s, nullptr, &two, 1, 0, axis, forward, nullptr);
    EXPECT_EQ(s->skelcache.length(), 2);
    // next frame a new state takes over the first entry that does not match
    gamemillis = 200;
    partanimframes three = state(0, 1, 0.25f);
    bonecacheentry &reused = findbonecache(s, nullptr, &three, 1, 0, axis, forward, nullptr);
    EXPECT_EQ(&reused, &s->skelcache[0]);
    EXPECT_EQ(s->skelcache.length(), 2);
    EXPECT_NEAR(posedx(s, reused), 0.25f, 1e-5f);
}

TEST(PoseCache, CrossFadesAndMovedRagdollsNeverMatchOldEntries)
{
    skeletalmeshgroup g;
    shareskeleton(&g, nullptr);
    skeleton *s = g.skel;
    addframes(s, 4);
    vec3 axis = makevec3(0, 0, 1), forward = makevec3(0, 1, 0);
    gamemillis = 1000;
    partanimframes plain = state(1, 1, 0), fading = state(1, 1, 0, 0.5f);
    findbonecache(s, nullptr, &plain, 1, 0, axis, forward, nullptr);
    findbonecache(s, nullptr, &fading, 1, 0, axis, forward, nullptr);
    EXPECT_EQ(s->skelcache.length(), 2);
    EXPECT_EQ(s->skelcache[1].as[0].interp, 0.5f);

    static int32_t moved = 0;
    ragdolllastmove = [](const ragdollstate *) { return moved; };
    const ragdollstate *body = reinterpret_cast<const ragdollstate *>(&g);
    bonecacheentry &e = findbonecache(s, nullptr, &plain, 1, 0, axis, forward, body);
    int32_t version = e.version;
    EXPECT_EQ(findbonecache(s, nullptr, &plain, 1, 0, axis, forward, body).version, version);
    moved = 1001;
    gamemillis = 1002;
    EXPECT_NE(findbonecache(s, nullptr, &plain, 1, 0, axis, forward, body).version, version);
    ragdolllastmove = [](const ragdollstate *) { return 0; };
}

// ---- blend combinations ------------------------------------------------------------------------

TEST(BlendCombinations, KeepTheFourLargestInFileOrderAndShareEqualOnes)
{
    skeletalmeshgroup g;
    shareskeleton(&g, nullptr);
    int size = 0;
    const int bones5[5] = {1, 2, 3, 4, 5};
    const float weights5[5] = {0.4f, 0.3f, 0.2f, 0.05f, 0.05f};
    int i = addblendcombination(&g, bones5, weights5, 5, size);
    EXPECT_EQ(size, 4);
    const blendcombination &c = g.blendcombos[i];
    EXPECT_FLOAT_EQ(c.weights[0], 0.4f / 0.95f);
    EXPECT_FLOAT_EQ(c.weights[3], 0.05f / 0.95f);
    EXPECT_EQ(c.bones[3], 4);

    const int bones2[2] = {7, 300};
    const float equal[2] = {0.5f, 0.5f};
    int j = addblendcombination(&g, bones2, equal, 2, size);
    EXPECT_EQ(size, 2);
    EXPECT_EQ(g.blendcombos[j].bones[0], 7);
    // vertices keep 8-bit bones
    EXPECT_EQ(g.blendcombos[j].bones[1], 44);
    EXPECT_EQ(addblendcombination(&g, bones2, equal, 2, size), j);
    EXPECT_EQ(g.blendcombos[j].uses, 2);

    const float tiny[2] = {0.001f, 0.0005f};
    int k = addblendcombination(&g, bones2, tiny, 2, size);
    EXPECT_EQ(size, 1);
    EXPECT_EQ(g.blendcombos[k].weights[0], 0);
    EXPECT_EQ(g.blendcombos[k].bones[0], 0);
    EXPECT_EQ(g.numblends[0], 1);
    EXPECT_EQ(g.numblends[1], 1);
    EXPECT_EQ(g.numblends[3], 1);
}

TEST(BlendCombinations, QuantisedWeightsSumTo255)
{
    struct
    {
        float w[4];
        uint8_t want[4];
    } cases[] = {
        {{0.5f, 0.5f, 0, 0}, {128, 127, 0, 0}},
        {{0.4f, 0.3f, 0.3f, 0}, {103, 76, 76, 0}},
        {{0.25f, 0.25f, 0.25f, 0.25f}, {64, 64, 64, 63}},
        {{1, 0, 0, 0}, {255, 0, 0, 0}},
    };
    for(auto &c : cases)
    {
        uint8_t out[4];
        quantiseweights(c.w, out);
        for(int k = 0; k < 4; k++)
            EXPECT_EQ(out[k], c.want[k]) << c.w[0] << " " << k;
    }
}

TEST(BlendCombinations, ShaderWeightsFollowTheRoomForBlendedBones)
{
    skeletalmeshgroup g;
    shareskeleton(&g, nullptr);
    int size = 0;
    const int bones[4] = {0, 1, 2, 3};
    const float w4[4] = {0.4f, 0.3f, 0.2f, 0.1f}, w2[2] = {0.7f, 0.3f}, w1[1] = {1};
    addblendcombination(&g, bones, w4, 4, size);
    addblendcombination(&g, bones, w2, 2, size);
    addblendcombination(&g, bones, w1, 1, size);
    sortblendcombinations(&g);
    EXPECT_EQ(chooseblendweights(&g, 100), 1);
    EXPECT_EQ(g.vblends, 2);
    EXPECT_EQ(g.blendcombos[0].index, 0);
    EXPECT_EQ(g.blendcombos[1].index, 1);
    EXPECT_EQ(g.blendcombos[2].index, -1);
    EXPECT_EQ(chooseblendweights(&g, 0), 4);
    EXPECT_EQ(g.vblends, 0);
}

// ---- drawn data ------------------------------------------------------------------------------

skeletalmesh *quadmesh(skeletalmeshgroup &g, int blend)
{
    skeletalmesh *m = new skeletalmesh;
    m->group = &g;
    m->numverts = 4;
    m->verts = meshalloc<skeletalvertex>(4);
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for(int i = 0; i < 4; i++)
    {
        m->verts[i].pos[0] = corners[i][0];
        m->verts[i].pos[1] = corners[i][1];
        m->verts[i].norm[2] = 1;
        m->verts[i].u = corners[i][0];
        m->verts[i].v = corners[i][1];
        m->verts[i].blend = blend;
    }
    m->numtris = 2;
    m->tris = meshalloc<meshtriangle>(2);
    const uint16_t t[6] = {0, 1, 2, 0, 2, 3};
    memcpy(m->tris, t, sizeof(t));
    dynarrayadd(g.meshes, static_cast<mesh *>(m));
    return m;
}

TEST(SkeletalBuffers, StaticMeshesShareEqualVertices)
{
    skeletalmeshgroup g;
    shareskeleton(&g, nullptr);
    int size = 0;
    const int bone = 0;
    const float one = 1;
    int blend = addblendcombination(&g, &bone, &one, 1, size);
    quadmesh(g, blend);
    skeletalmesh *second = quadmesh(g, blend);
    ASSERT_TRUE(buildskeletalbuffers(&g, true, false, g.skincache[0]));
    EXPECT_EQ(g.vertsize, 32);
    EXPECT_EQ(g.vlen, 4);
    EXPECT_EQ(second->elen, 6);
    EXPECT_LT(second->minvert, second->voffset);
    ASSERT_NE(g.edata, nullptr);
    EXPECT_EQ(g.edata[6 + 4], 2);
}

TEST(SkeletalBuffers, CpuSkinnedVerticesPointAtTheirBoneOrTheirBlendedBone)
{
    skeletalmeshgroup g;
    shareskeleton(&g, nullptr);
    addframes(g.skel, 2);
    int size = 0;
    const int bone = 0;
    const float one = 1;
    int single = addblendcombination(&g, &bone, &one, 1, size);
    skeletalmesh *m = quadmesh(g, single);
    prepareskeleton(g.skel);
    g.skel->usegpuskin = false;
    ASSERT_TRUE(buildskeletalbuffers(&g, false, true, g.skincache[0]));
    EXPECT_EQ(g.vertsize, 48);
    EXPECT_EQ(m->verts[0].interpindex, g.blendcombos[single].skinbones[0]);
    float u = 0;
    memcpy(&u, g.skincache[0].vertexdata + 48 + 12, 4);
    EXPECT_EQ(u, 1.0f);
}

// Skinning index skinbonecount addresses the first blended bone.
TEST(Skinning, IndexPastThePoseUsesTheBlendedBones)
{
    skeletalmesh *m = new skeletalmesh;
    m->numverts = 1;
    m->verts = meshalloc<skeletalvertex>(1);
    m->verts[0].interpindex = 1;
    dualquaternion pose[1] = {identitydq()}, blended[1];
    dualquatfromrotation(blended[0], makequaternion(0, 0, 0, 1), makevec3(0, 0, 5));
    float out[5];
    skinwithdualquaternions(m, pose, blended, 1, false, false, reinterpret_cast<uint8_t *>(out));
    EXPECT_NEAR(out[2], 5, 1e-6f);
    affinematrix mpose[1] = {affineidentity()}, mblended[1] = {affineidentity()};
    mblended[0].c.w = 7;
    skinwithmatrices(m, mpose, mblended, 1, false, false, reinterpret_cast<uint8_t *>(out));
    EXPECT_NEAR(out[2], 7, 1e-6f);
    delete m;
}

TEST(Tangents, MirroredTextureCoordinatesFlipTheBitangent)
{
    skeletalvertex v[3];
    memset(v, 0, sizeof(v));
    const float pos[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    for(int i = 0; i < 3; i++)
    {
        v[i].pos[0] = pos[i][0];
        v[i].pos[1] = pos[i][1];
        v[i].norm[2] = 1;
        v[i].v = pos[i][1];
    }
    meshtriangle t = {{0, 1, 2}};
    bumpvertex out[3];
    v[0].u = 0, v[1].u = 1, v[2].u = 0;
    buildtangents(out, v, 3, &t, 1, true);
    EXPECT_EQ(out[0].bitangent, 1.0f);
    v[0].u = 1, v[1].u = 0, v[2].u = 1;
    buildtangents(out, v, 3, &t, 1, true);
    EXPECT_EQ(out[0].bitangent, -1.0f);
    // no texture area: still a unit tangent, never NaN
    for(int i = 0; i < 3; i++)
        v[i].u = v[i].v = 0;
    buildtangents(out, v, 3, &t, 1, true);
    float len = out[0].tangent[0] * out[0].tangent[0] + out[0].tangent[1] * out[0].tangent[1] + out[0].tangent[2] * out[0].tangent[2];
    EXPECT_NEAR(len, 1, 1e-5f);
}

TEST(Normals, OppositeFacesAtOnePositionAreNotSmoothedTogether)
{
    // two triangles on the same three points, wound against each other
    skeletalvertex v[6];
    memset(v, 0, sizeof(v));
    const float pos[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    for(int i = 0; i < 6; i++)
    {
        v[i].pos[0] = pos[i % 3][0];
        v[i].pos[1] = pos[i % 3][1];
    }
    meshtriangle t[2] = {{{0, 1, 2}}, {{3, 5, 4}}};
    smoothskeletalnormals(v, 6, t, 2, -0.999f, true);
    EXPECT_NEAR(v[0].norm[2], 1, 1e-6f);
    EXPECT_NEAR(v[3].norm[2], -1, 1e-6f);
    // a lone vertex without faces gets a fixed normal rather than NaN
    skeletalvertex lone;
    memset(&lone, 0, sizeof(lone));
    smoothskeletalnormals(&lone, 1, nullptr, 0, 0.5f, true);
    EXPECT_EQ(lone.norm[2], 1);
}

} // namespace
