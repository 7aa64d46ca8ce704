// Shared skeletons, the pose cache, blend combinations and the drawn data of skeletal meshgroups.
#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include "base/memory.h"
#include "engine/core/clock.h"
#include "engine/model/modelanim.h"
#include "engine/model/modelrender.h"
#include "engine/model/skelmodel.h"
#include "engine/shader/shader.h"
#include "tests/support/outsidetool.h"

// The GPU bone limit test switches this between the matrix and the dual quaternion form and puts
// the old value back.
extern int32_t matskel;

namespace
{

// A real part of (0, 0, 0, 1) is no turn, and an all-zero dual part is no movement.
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
    // Runs after the tag is added, because the tag is what gives the bone its place in the pose.
    prepareskeleton(s);
    // Frames lie one after another with numbones entries each; with a single bone, frame f is
    // simply entry f.
    s->framebones = static_cast<dualquaternion *>(memalloc(sizeof(dualquaternion) * frames));
    s->numframes = frames;
    for(int f = 0; f < frames; f++)
        dualquatfromrotation(s->framebones[f], makequaternion(0, 0, 0, 1), makevec3(float(f), 0, 0));
}

// Where the pose puts bone 0's origin along x, in whichever form the skeleton poses.
float posedx(const skeleton *s, const bonecacheentry &e)
{
    // Only the array of the form in use is filled. In a matrix the x translation is a.w, while a
    // dual quaternion has to carry the origin through its transform to show it.
    return s->usematrixskin ? e.mdata[0].a.w : dualquattransform(e.bdata[0], makevec3(0, 0, 0)).x;
}

// The previous animation stays at frame 0, and the default interp of 1 gives it no weight. Tests
// that fade pass a smaller interp and fill in prev themselves where it matters.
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
    // Without a name the group gets a skeleton of its own, which counts no sharers.
    shareskeleton(c, nullptr);
    ASSERT_EQ(a->skel, b->skel);
    EXPECT_EQ(a->skel->shared, 2);
    EXPECT_EQ(a->skel->users.length(), 2);
    EXPECT_NE(c->skel, a->skel);
    EXPECT_EQ(c->skel->shared, 0);
    // Kept aside because a and b are about to be deleted, and the skeleton has to be looked at
    // after them.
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
    // The cache judges by this clock which entries are still in use, so the test moves it by hand:
    // the same value means the same frame.
    gamemillis = 100;
    partanimframes one = state(1, 2, 0.5f), two = state(3, 3, 0);
    bonecacheentry *first = &findbonecache(s, nullptr, &one, 1, 0, axis, forward, nullptr);
    // Copied out, because a second pose written into the same entry would change the version
    // behind the pointer and the comparison below would compare it with itself.
    int32_t version = first->version;
    // Halfway between frame 1 (x = 1) and frame 2 (x = 2).
    EXPECT_NEAR(posedx(s, *first), 1.5f, 1e-5f);
    // the same state again this frame: not posed again
    bonecacheentry *again = &findbonecache(s, nullptr, &one, 1, 0, axis, forward, nullptr);
    EXPECT_EQ(again->version, version);
    EXPECT_EQ(s->skelcache.length(), 1);
    // The entry of the first state was used in this very frame and may still be needed, so a
    // different state makes the list grow instead of overwriting it.
    findbonecache(s, nullptr, &two, 1, 0, axis, forward, nullptr);
    EXPECT_EQ(s->skelcache.length(), 2);
    // next frame a new state takes over the first entry that does not match
    gamemillis = 200;
    partanimframes three = state(0, 1, 0.25f);
    // Neither entry matches and both date from time 100, so entry 0 is posed anew: a quarter of
    // the way from frame 0 to frame 1 gives x = 0.25.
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
    // Both states show frame 1 now and differ only in interp, so the second lookup must not be
    // answered with the entry of the first.
    partanimframes plain = state(1, 1, 0), fading = state(1, 1, 0, 0.5f);
    findbonecache(s, nullptr, &plain, 1, 0, axis, forward, nullptr);
    findbonecache(s, nullptr, &fading, 1, 0, axis, forward, nullptr);
    EXPECT_EQ(s->skelcache.length(), 2);
    EXPECT_EQ(s->skelcache[1].as[0].interp, 0.5f);

    // Static, so that the lambda below can read it without a capture.
    static int32_t moved = 0;
    ragdolllastmove = [](const ragdollstate *) { return moved; };
    // Serves only as a pointer that is not null; the hook above ignores its argument.
    const ragdollstate *body = reinterpret_cast<const ragdollstate *>(&g);
    bonecacheentry &e = findbonecache(s, nullptr, &plain, 1, 0, axis, forward, body);
    int32_t version = e.version;
    EXPECT_EQ(findbonecache(s, nullptr, &plain, 1, 0, axis, forward, body).version, version);
    // The entry was posed at 1000 and the ragdoll moved at 1001, so the pose is stale even though
    // the animation state is the same. Before the move, the same lookup returned the version
    // unchanged.
    moved = 1001;
    gamemillis = 1002;
    EXPECT_NE(findbonecache(s, nullptr, &plain, 1, 0, axis, forward, body).version, version);
    // The hook is global, so it is left returning a constant that no longer depends on this test.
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
    // The fifth weight is dropped and the rest are divided by their sum, 0.4 + 0.3 + 0.2 + 0.05 =
    // 0.95. Of the two equal weights 0.05 the earlier one stays, so the last bone kept is 4, not
    // 5.
    int i = addblendcombination(&g, bones5, weights5, 5, size);
    EXPECT_EQ(size, 4);
    // This reference points into the list, so it is read before the next combination is added,
    // which may move the entries.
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
    // An equal combination returns the index of the first one and raises its use count instead of
    // adding an entry.
    EXPECT_EQ(addblendcombination(&g, bones2, equal, 2, size), j);
    EXPECT_EQ(g.blendcombos[j].uses, 2);

    // Both weights are too small to be kept. The result still counts as size 1, with bone 0 at
    // weight 0, so a vertex always has a combination to refer to.
    const float tiny[2] = {0.001f, 0.0005f};
    int k = addblendcombination(&g, bones2, tiny, 2, size);
    EXPECT_EQ(size, 1);
    EXPECT_EQ(g.blendcombos[k].weights[0], 0);
    EXPECT_EQ(g.blendcombos[k].bones[0], 0);
    // numblends[k] counts the distinct combinations of size k + 1. The pair was added twice but
    // counts once.
    EXPECT_EQ(g.numblends[0], 1);
    EXPECT_EQ(g.numblends[1], 1);
    EXPECT_EQ(g.numblends[3], 1);
}

// Many vertices of few distinct weightings, as a skinned mesh has: each
// finds the combination a search of the list from its start finds, also
// after the list was sorted (its places changed) and with weights that
// make no number (an infinite weight divides to NaN, which equals nothing).
TEST(BlendCombinations, FoundAsASearchFromTheStartFindsThem)
{
    skeletalmeshgroup g;
    shareskeleton(&g, nullptr);
    // A fixed seed makes every run draw the same sequence. The helper takes the upper bits because
    // the low bits of such a generator repeat after short periods.
    uint32_t rnd = 99;
    auto below = [&rnd](int n) {
        rnd = rnd * 1103515245u + 12345u;
        return int((rnd >> 16) % uint32_t(n));
    };
    const float choices[] = {0.25f, 0.5f, 0.75f, 1, 0.0005f, 0.3f, std::numeric_limits<float>::infinity()};
    for(int round = 0; round < 3; round++)
    {
        for(int v = 0; v < 3000; v++)
        {
            int bones[5], n = 1 + below(5), size = 0;
            float weights[5];
            for(int k = 0; k < n; k++)
            {
                // The bones are 0, 60 and so on up to 300, so the 8-bit wrap to 44 takes part as
                // well. A bone may also occur twice in one combination.
                bones[k] = below(6) * 60;
                // The infinity is the seventh choice and can only be drawn when v is a multiple of
                // 97, which is 31 vertices per round. Combinations that match nothing therefore
                // stay rare.
                weights[k] = choices[below(v % 97 == 0 ? 7 : 6)];
            }
            const int before = g.blendcombos.length();
            int plain = -1;
            // what the combination will hold, taken from a list of one
            skeletalmeshgroup single;
            shareskeleton(&single, nullptr);
            int onesize = 0;
            addblendcombination(&single, bones, weights, n, onesize);
            const blendcombination &want = single.blendcombos[0];
            // The reference search: the first match from the start wins. Weights are compared as
            // floats and not as bytes, so a NaN differs even from itself and must lead to a new
            // entry.
            for(int i = 0; i < before && plain < 0; i++)
            {
                const blendcombination &c = g.blendcombos[i];
                if(!memcmp(c.bones, want.bones, 4) && c.weights[0] == want.weights[0] && c.weights[1] == want.weights[1] &&
                   c.weights[2] == want.weights[2] && c.weights[3] == want.weights[3])
                    plain = i;
            }
            // Read before the call, since finding the combination raises this very count.
            const int uses = plain >= 0 ? g.blendcombos[plain].uses : 0;
            const int got = addblendcombination(&g, bones, weights, n, size);
            EXPECT_EQ(size, onesize);
            if(plain >= 0)
            {
                EXPECT_EQ(got, plain);
                EXPECT_EQ(g.blendcombos.length(), before);
                EXPECT_EQ(g.blendcombos[plain].uses, uses + 1);
            }
            else
            {
                EXPECT_EQ(got, before);
                EXPECT_EQ(g.blendcombos.length(), before + 1);
            }
            // Ends the test at the first mismatch; the list would differ from then on and
            // thousands of messages would follow.
            if(HasFailure())
                return;
        }
        // Reorders the list between rounds. The next round then fails if lookups still lead to the
        // places the combinations had before.
        sortblendcombinations(&g);
    }
    // shared ones and new ones both met
    const int distinct = g.blendcombos.length();
    // Three rounds make 9000 additions. More than 100 entries shows that new ones kept coming, and
    // fewer than 6000 that over 3000 additions found an existing one.
    EXPECT_GT(distinct, 100);
    EXPECT_LT(distinct, 2 * 3000);
}

TEST(BlendCombinations, QuantisedWeightsSumTo255)
{
    // The bytes must add up to exactly 255. The values match cutting each product down and handing
    // the missing units out from the first weight on: 0.4, 0.3, 0.3 give 102, 76, 76, which is
    // 254, so the first becomes 103. Four quarters give 63 each, 252 in all, so three of them
    // become 64.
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
    // With room for 100 blended bones, both combinations of more than one weight are blended
    // beforehand and a vertex needs one weight only. They take slots 0 and 1, as the skeleton has
    // no skinning bones before them; the single-bone one needs no slot and gets -1.
    EXPECT_EQ(chooseblendweights(&g, 100), 1);
    EXPECT_EQ(g.vblends, 2);
    EXPECT_EQ(g.blendcombos[0].index, 0);
    EXPECT_EQ(g.blendcombos[1].index, 1);
    EXPECT_EQ(g.blendcombos[2].index, -1);
    // Without any room nothing can be blended beforehand, so the shader has to handle all four
    // weights.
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
    // Copies six plain indices over two triangles, which relies on a triangle being three 16-bit
    // vertex indices and nothing else.
    memcpy(m->tris, t, sizeof(t));
    // The mesh now belongs to the group's list, and the callers do not delete it themselves.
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
    // Both quads hold the same four vertices, so the eight become four. The second mesh adds none
    // of its own, and its range therefore starts before its own offset.
    ASSERT_TRUE(buildskeletalbuffers(&g, true, false, g.skincache[0]));
    EXPECT_EQ(g.vertsize, 32);
    EXPECT_EQ(g.vlen, 4);
    EXPECT_EQ(second->elen, 6);
    EXPECT_LT(second->minvert, second->voffset);
    ASSERT_NE(g.edata, nullptr);
    // The second mesh's indices start at 6, and its fifth index is the 2 from {0, 1, 2, 0, 2, 3}.
    // It still reads 2 because the vertices of the first quad are reused.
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
    // Called again because the mesh came after addframes; its vertices now put weight on the bone.
    prepareskeleton(g.skel);
    // Set after prepareskeleton so that this choice is the one in force when the buffers are
    // built.
    g.skel->usegpuskin = false;
    ASSERT_TRUE(buildskeletalbuffers(&g, false, true, g.skincache[0]));
    EXPECT_EQ(g.vertsize, 48);
    // A combination of one bone needs no blending, so its vertices point straight at that bone's
    // skinning index.
    EXPECT_EQ(m->verts[0].interpindex, g.blendcombos[single].skinbones[0]);
    float u = 0;
    // Skips one vertex of 48 bytes and then the three position floats, which lands on the u of
    // vertex 1.
    memcpy(&u, g.skincache[0].vertexdata + 48 + 12, 4);
    EXPECT_EQ(u, 1.0f);
}

// Skinning index skinbonecount addresses the first blended bone.
TEST(Skinning, IndexPastThePoseUsesTheBlendedBones)
{
    skeletalmesh *m = new skeletalmesh;
    m->numverts = 1;
    m->verts = meshalloc<skeletalvertex>(1);
    // With a skinning bone count of 1, index 0 would be the pose and index 1 is blended[1 - 1].
    // The pose is the identity, so the movement by 5, and by 7 in the matrix form, can only come
    // from the blended bone.
    m->verts[0].interpindex = 1;
    dualquaternion pose[1] = {identitydq()}, blended[1];
    dualquatfromrotation(blended[0], makequaternion(0, 0, 0, 1), makevec3(0, 0, 5));
    // Without normals and tangents a vertex comes out as five floats, three for the position and
    // two for the texture coordinates.
    float out[5];
    skinwithdualquaternions(m, pose, blended, 1, false, false, reinterpret_cast<uint8_t *>(out));
    EXPECT_NEAR(out[2], 5, 1e-6f);
    affinematrix mpose[1] = {affineidentity()}, mblended[1] = {affineidentity()};
    mblended[0].c.w = 7;
    skinwithmatrices(m, mpose, mblended, 1, false, false, reinterpret_cast<uint8_t *>(out));
    EXPECT_NEAR(out[2], 7, 1e-6f);
    // This mesh was never added to a group, so the test has to delete it.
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
    // u grows along x and v along y, which together with the normal along z is a right-handed
    // frame, hence +1. Swapping the u values below makes u grow against x, and only the sign
    // changes.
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
    // This is the squared length, which is 1 exactly when the length is.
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
    // The second triangle uses vertices 3 to 5, at the same places as 0 to 2 but in reversed
    // order, so its normal points along -z.
    meshtriangle t[2] = {{{0, 1, 2}}, {{3, 5, 4}}};
    // The dot product of the two face normals is -1, just below the limit of -0.999. Even a limit
    // this generous must keep them apart, since their sum would be zero and have no direction.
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

// Runs a script under Debian's own python3 (numpy, scipy) with input on its standard input; what it printed.
std::string runnumpy(const std::string &script, const std::string &input)
{
    scratchdir dir;
    std::string out;
    const std::string s = dir.write("check.py", script), in = dir.write("input.txt", input);
    EXPECT_TRUE(runcommand("/usr/bin/python3 " + shellquote(s) + " < " + shellquote(in) + " 2>&1", out)) << out;
    return out;
}

// ---- posing ------------------------------------------------------------------------------------

namespace
{

// A chain of bones (each the child of the one before) at the given bind
// positions, every one posed, with frames filled by the caller.
struct posedchain
{
    skeletalmeshgroup g;
    skeleton *s = nullptr;

    posedchain(const std::vector<vec3> &joints, int frames)
    {
        // Without a name the skeleton is private and is deleted together with g, so a chain needs
        // no cleanup of its own.
        shareskeleton(&g, nullptr);
        s = g.skel;
        int n = int(joints.size());
        s->bones = new bonerecord[n];
        s->numbones = n;
        for(int b = 0; b < n; b++)
        {
            // Bone 0 gets -1 and is the root.
            s->bones[b].parent = b - 1;
            dualquatfromrotation(s->bones[b].base, makequaternion(0, 0, 0, 1), joints[b]);
            s->bones[b].invbase = s->bones[b].base;
            // Inverts in place, so the base had to be copied first.
            dualquatinvert(s->bones[b].invbase);
            addtag(s, "posed", b, affineidentity());
        }
        // Needs the parents, which the loop above has just set.
        linkbonechildren(s->bones, n);
        prepareskeleton(s);
        s->framebones = static_cast<dualquaternion *>(memalloc(sizeof(dualquaternion) * n * frames));
        s->numframes = frames;
        // Identity frames leave every bone in its bind pose, so a test only has to fill in the
        // frames it cares about.
        for(int i = 0; i < n * frames; i++)
            s->framebones[i] = identitydq();
    }
    // The returned reference can be written to; neither index is checked.
    dualquaternion &frame(int f, int b) { return s->framebones[f * s->numbones + b]; }
    // Bone b of a pose in matrix form, whichever form it was computed in.
    affinematrix bone(const bonecacheentry &e, int b, bool matrices)
    {
        affinematrix m;
        if(matrices)
            m = e.mdata[s->bones[b].interpindex];
        else
            affinefromdualquat(m, e.bdata[s->bones[b].interpindex]);
        return m;
    }
};

void pose(posedchain &c, const partanimframes &as, float pitch, bool matrices, bonecacheentry &e,
          const vec3 &axis = makevec3(0, 0, 1), const vec3 &forward = makevec3(1, 0, 0))
{
    // The same state is given three times, so the result does not depend on which animation part a
    // bone reads.
    partanimframes three[3] = {as, as, as};
    if(matrices)
        interpbonesmatrix(c.s, three, pitch, axis, forward, 1, nullptr, e);
    else
        interpbonesdualquat(c.s, three, pitch, axis, forward, 1, nullptr, e);
}

// Resets both pointers as well, so the entry can be posed again afterwards. Poses are local to the
// tests and no cache frees them.
void freepose(bonecacheentry &e)
{
    memfree(e.bdata);
    memfree(e.mdata);
    e.bdata = nullptr;
    e.mdata = nullptr;
}

// For a turn about z the first column holds the cosine in a.x and the sine in b.x. The divisor is
// one degree in radians, and the result lies between -180 and 180.
float turnaboutz(const affinematrix &m)
{
    return atan2f(m.b.x, m.a.x) / 0.017453292f;
}

} // namespace

TEST(Poses, FrameEndsAreExactAndTransitionsWeighThePreviousAnimation)
{
    posedchain c({makevec3(0, 0, 0)}, 4);
    for(int f = 0; f < 4; f++)
        dualquatfromrotation(c.frame(f, 0), makequaternion(0, 0, 0, 1), makevec3(float(f), 0, 0));
    for(bool matrices : {false, true})
    {
        // One entry serves all poses of a form, so its version goes on counting from pose to pose.
        bonecacheentry e;
        // t 0 and t 1 take exactly one frame
        pose(c, state(1, 2, 0), 0, matrices, e);
        if(!matrices)
        {
            // Compared byte by byte: at t = 0 the frame itself must come out, with no rounding
            // from a blend whose other weight is zero.
            EXPECT_EQ(memcmp(&e.bdata[0], &c.frame(1, 0), sizeof(dualquaternion)), 0);
        }
        EXPECT_FLOAT_EQ(c.bone(e, 0, matrices).a.w, 1);
        pose(c, state(1, 2, 1), 0, matrices, e);
        if(!matrices)
        {
            EXPECT_EQ(memcmp(&e.bdata[0], &c.frame(2, 0), sizeof(dualquaternion)), 0);
        }
        EXPECT_FLOAT_EQ(c.bone(e, 0, matrices).a.w, 2);
        // interp 0.25: the previous pair (1, 2 at half) weighs 0.75
        partanimframes fading = state(3, 3, 0, 0.25f);
        fading.prev.fr1 = 1;
        fading.prev.fr2 = 2;
        fading.prev.t = 0.5f;
        int32_t before = e.version;
        pose(c, fading, 0, matrices, e);
        EXPECT_NEAR(c.bone(e, 0, matrices).a.w, 0.25f * 3 + 0.75f * 1.5f, 1e-5f) << matrices;
        EXPECT_NE(e.version, before);
        EXPECT_TRUE(e.dirty);
        // a frame past the data reads the last frame, not outside the array
        pose(c, state(7, -2, 0.5f), 0, matrices, e);
        EXPECT_NEAR(c.bone(e, 0, matrices).a.w, 1.5f, 1e-5f);
        // a broken frame poses the identity, never NaN
        dualquaternion saved = c.frame(3, 0);
        c.frame(3, 0).real.x = NAN;
        pose(c, state(3, 3, 0), 0, matrices, e);
        affinematrix broken = c.bone(e, 0, matrices);
        // Walks over all twelve floats of the matrix, three rows of four, starting at the first
        // one.
        for(int i = 0; i < 12; i++)
            EXPECT_TRUE(std::isfinite((&broken.a.x)[i])) << matrices << i;
        // The second form runs through the same frames, so the broken one has to be repaired
        // before the loop goes on.
        c.frame(3, 0) = saved;
        freepose(e);
    }
}

TEST(Poses, NoPitchAnimationsFadeThePitchWithTheTransition)
{
    posedchain c({makevec3(0, 0, 0)}, 1);
    c.s->bones[0].pitchscale = 1;
    // Each side of the transition contributes the pitch of 30 by its weight, and a side with
    // animnopitch contributes nothing. With interp 0.25 the previous side keeps 0.75 * 30 = 22.5,
    // and the current side alone gives 0.25 * 30 = 7.5.
    struct
    {
        int cur, prev;
        float interp, angle;
    } cases[] = {
        {0, 0, 1, 30},
        {animnopitch, 0, 1, 0},
        {animnopitch, 0, 0.25f, 22.5f},
        {0, animnopitch, 0.25f, 7.5f},
        {animnopitch, animnopitch, 0.25f, 0},
    };
    for(const auto &k : cases)
        for(bool matrices : {false, true})
        {
            partanimframes as = state(0, 0, 0, k.interp);
            as.cur.anim = k.cur;
            as.prev.anim = k.prev;
            bonecacheentry e;
            pose(c, as, 30, matrices, e);
            EXPECT_NEAR(turnaboutz(c.bone(e, 0, matrices)), k.angle, 1e-3f) << k.cur << ' ' << k.prev << ' ' << k.interp << ' ' << matrices;
            freepose(e);
        }
    // a direct pitch keeps to its limits
    c.s->bones[0].pitchmin = -5;
    c.s->bones[0].pitchmax = 10;
    bonecacheentry e;
    pose(c, state(0, 0, 0), 30, true, e);
    EXPECT_NEAR(turnaboutz(c.bone(e, 0, true)), 10, 1e-3f);
    freepose(e);
}

TEST(Poses, BothFormsAgreeForJointsOnThePlaneAcrossThePitchAxis)
{
    // the second joint lies in z = 0, across the pitch axis z
    for(float z : {0.0f, 0.4f})
    {
        posedchain c({makevec3(0, 0, 0), makevec3(0.5f, 0.3f, z)}, 1);
        // The root is turned by 0.3 radians about the pitch axis and also moved, so the pitch of
        // the child has to be applied about a joint that is no longer at its bind position.
        quaternion q;
        quatfromaxisangle(q, makevec3(0, 0, 1), 0.3f);
        dualquatfromrotation(c.frame(0, 0), q, makevec3(0.1f, -0.2f, 0));
        c.s->bones[1].pitchscale = 1;
        bonecacheentry dq, m;
        pose(c, state(0, 0, 0), 40, false, dq);
        pose(c, state(0, 0, 0), 40, true, m);
        affinematrix a = c.bone(dq, 1, false), b = c.bone(m, 1, true);
        // The largest difference over all twelve matrix entries decides, so a deviation in the
        // translation counts as much as one in the turn.
        float most = 0;
        for(int i = 0; i < 12; i++)
            most = std::max(most, fabsf((&a.a.x)[i] - (&b.a.x)[i]));
        if(z == 0)
        {
            EXPECT_LT(most, 1e-5f);
        }
        else
        {
            EXPECT_GT(most, 1e-2f) << "off the plane the dual quaternions also move along the axis";
        }
        // Turns about the same axis add up: 0.3 radians are about 17.19 degrees, so the child ends
        // near 57.19.
        EXPECT_NEAR(turnaboutz(b), 0.3f / 0.017453292f + 40, 1e-3f);
        freepose(dq);
        freepose(m);
    }
}

TEST(Poses, AntipodePairsEndOnOneHemisphere)
{
    posedchain c({makevec3(0, 0, 0), makevec3(1, 0, 0)}, 1);
    // the child's frame stored with the opposite sign: the same turn
    quaternion q;
    quatfromaxisangle(q, makevec3(0, 1, 0), 0.5f);
    // Negating all four parts gives the same rotation on the opposite hemisphere. Blending such a
    // pair by weights would make the two cancel instead of mix.
    q = makequaternion(-q.x, -q.y, -q.z, -q.w);
    dualquatfromrotation(c.frame(0, 1), q, makevec3(0, 0, 0));
    // The pair holds positions in the pose, not bone numbers, hence interpindex.
    antipodepair pair = {c.s->bones[0].interpindex, c.s->bones[1].interpindex};
    dynarrayadd(c.s->antipodes, pair);
    bonecacheentry e;
    // Only the dual quaternion form matters here, as a matrix is the same for either sign.
    pose(c, state(0, 0, 0), 0, false, e);
    const quaternion &x = e.bdata[pair.a].real, &y = e.bdata[pair.b].real;
    EXPECT_GE(x.x * y.x + x.y * y.y + x.z * y.z + x.w * y.w, 0);
    freepose(e);
}

TEST(PitchCorrections, ShareThePitchLeftAfterTheDeviation)
{
    posedchain c({makevec3(0, 0, 0), makevec3(1, 0, 0), makevec3(2, 0, 0)}, 1);
    skeleton *s = c.s;
    pitchdependency dep;
    // Clears the fields that are not set below, so that none starts with a stray value.
    memset(&dep, 0, sizeof(dep));
    dep.bone = 2;
    dep.parent = -1;
    quaternion turned;
    quatfromaxisangle(turned, makevec3(0, 0, 1), 20 * 0.017453292f);
    dualquatfromrotation(dep.pose, turned, makevec3(0, 0, 0));
    dynarrayadd(s->pitchdeps, dep);
    pitchtarget t;
    memset(&t, 0, sizeof(t));
    t.bone = 2;
    // Both are indices into the lists filled here: dependency 0, and correction 1, whose parent is
    // correction 0. The target is thereby reached through both corrections.
    t.deps = 0;
    t.corrects = 1;
    // The target's own pose is unturned while the dependency carries a turn of 20 degrees, so the
    // animation deviates by 20.
    t.pose = identitydq();
    dynarrayadd(s->pitchtargets, t);
    pitchcorrection first = {0, 0, -1, 0, 0, 1, 0, 0}, second = {1, 0, 0, 0, 0, 1, 0, 0};
    dynarrayadd(s->pitchcorrections, first);
    dynarrayadd(s->pitchcorrections, second);
    const vec3 axis = makevec3(0, 0, 1), forward = makevec3(1, 0, 0);

    // the animation already turned the target by the pitch: nothing to correct
    calcpitchcorrections(s, 20, axis, forward);
    EXPECT_NEAR(s->pitchtargets[0].deviated, 20, 1e-3f);
    EXPECT_NEAR(s->pitchcorrections[0].pitchangle, 0, 1e-4f);
    EXPECT_NEAR(s->pitchcorrections[1].pitchangle, 0, 1e-4f);

    // scale 1 without limits or parent takes all of it; its child nothing
    calcpitchcorrections(s, 50, axis, forward);
    EXPECT_NEAR(s->pitchcorrections[0].pitchangle, 30, 1e-3f);
    EXPECT_NEAR(s->pitchcorrections[1].pitchangle, 0, 1e-3f);
    EXPECT_NEAR(s->pitchcorrections[1].pitchtotal, 30, 1e-3f);

    // limits -10 and 20: at most 20 for p = 40, at least -10 for p = -40
    s->pitchcorrections[0].pitchmin = -10;
    s->pitchcorrections[0].pitchmax = 20;
    // 60 - 20 leaves 40, which the upper limit cuts to 20.
    calcpitchcorrections(s, 60, axis, forward);
    EXPECT_NEAR(s->pitchcorrections[0].pitchangle, 20, 1e-3f);
    // -20 - 20 leaves -40, which the lower limit raises to -10.
    calcpitchcorrections(s, -20, axis, forward);
    EXPECT_NEAR(s->pitchcorrections[0].pitchangle, -10, 1e-3f);

    // a forward vector on the axis measures nothing and stays finite
    calcpitchcorrections(s, 5, axis, axis);
    EXPECT_EQ(s->pitchtargets[0].deviated, 0);
    EXPECT_TRUE(std::isfinite(s->pitchcorrections[0].pitchangle));
    EXPECT_NEAR(s->pitchcorrections[0].pitchangle, 5, 1e-3f);
}

TEST(GpuBones, TheLimitFollowsThePathAndTheForm)
{
    // These are globals that other tests use too, so they are kept here and put back at the end.
    const int32_t path = renderpath, uniforms = maxvsuniforms, matrices = matskel;
    renderpath = 2;
    maxvsuniforms = 256;
    matskel = 1;
    // A matrix takes three constants and a dual quaternion two, so 64 of the one and 96 of the
    // other both fill 192 of the 256.
    EXPECT_EQ(maxgpubones(), 64);
    matskel = 0;
    EXPECT_EQ(maxgpubones(), 96);
    // On this path the limit is negative, so not even a skeleton without bones fits under it.
    renderpath = 0;
    EXPECT_LT(maxgpubones(), 0);
    renderpath = path;
    maxvsuniforms = uniforms;
    matskel = matrices;
}

// ---- blend slots -------------------------------------------------------------------------------

namespace
{

// A combination of n equal weights on bones first, first + 1, ...
int combination(skeletalmeshgroup &g, int first, int n)
{
    int bones[4], size = 0;
    float weights[4];
    for(int k = 0; k < n; k++)
    {
        bones[k] = first + k;
        weights[k] = 1.0f / n;
    }
    return addblendcombination(&g, bones, weights, n, size);
}

// Counts the weights up to the first zero, as used weights stand at the front. The answer is at
// least 1, also for a combination whose only weight is 0.
int combinationsize(const blendcombination &c)
{
    int k = 1;
    while(k < 4 && c.weights[k] != 0)
        k++;
    return k;
}

} // namespace

TEST(BlendCombinations, SortedLargestFirstWithTheVerticesRenumbered)
{
    skeletalmeshgroup g;
    shareskeleton(&g, nullptr);
    const int sizes[5] = {1, 3, 2, 4, 1};
    // Used as a shell: its four vertices are replaced by five, one per combination, and the
    // triangles are switched off because only the blend numbers matter.
    skeletalmesh *m = quadmesh(g, 0);
    memfree(m->verts);
    m->verts = meshalloc<skeletalvertex>(5);
    m->numverts = 5;
    m->numtris = 0;
    for(int i = 0; i < 5; i++)
        m->verts[i].blend = combination(g, 10 * i, sizes[i]);
    // Must run after the mesh is in the group, since the sort also rewrites the blend number of
    // each vertex. The size-4 combination was added fourth and moves to place 0, so vertex 3 has
    // to follow it.
    sortblendcombinations(&g);
    const int sorted[5] = {4, 3, 2, 1, 1};
    for(int i = 0; i < 5; i++)
        EXPECT_EQ(combinationsize(g.blendcombos[i]), sorted[i]) << i;
    EXPECT_EQ(m->verts[3].blend, 0) << "the size-4 combination is first";
    EXPECT_EQ(m->verts[1].blend, 1);
    EXPECT_EQ(m->verts[2].blend, 2);
    // The order between the two of size 1 is left open; only the size they lead to is checked.
    for(int i : {0, 4})
        EXPECT_EQ(combinationsize(g.blendcombos[m->verts[i].blend]), 1);
}

TEST(BlendCombinations, GpuSlotsFollowTheFreeShaderConstants)
{
    // maxgpubones 64 with 60 skinning bones: four free slots
    struct
    {
        // With four free slots, five combinations of four do not fit, so the shader blends all
        // four weights. Three fours and two pairs would need five slots, so the fours take three
        // and the pairs stay with two weights in the shader. Three fours alone fit and leave one
        // weight.
        int fours, twos, weights, blended;
    } cases[] = {{5, 0, 4, 0}, {3, 2, 2, 3}, {3, 0, 1, 3}};
    for(const auto &k : cases)
    {
        skeletalmeshgroup g;
        shareskeleton(&g, nullptr);
        // Set by hand, as no bones are needed to work out the slots.
        g.skel->skinbonecount = 60;
        for(int i = 0; i < k.fours; i++)
            combination(g, 4 * i, 4);
        for(int i = 0; i < k.twos; i++)
            combination(g, 40 + 2 * i, 2);
        combination(g, 50, 1);
        sortblendcombinations(&g);
        EXPECT_EQ(chooseblendweights(&g, 64 - 60), k.weights) << k.fours << ' ' << k.twos;
        EXPECT_EQ(g.vblends, k.blended);
        // Blended combinations stand at the front after the sort and take the slots right after
        // the 60 skinning bones.
        for(int i = 0; i < g.blendcombos.length(); i++)
            EXPECT_EQ(g.blendcombos[i].index, i < k.blended ? 60 + i : -1) << i;
    }
}

TEST(BlendCombinations, CpuSlotsStartAfterTheWeightedBones)
{
    skeletalmeshgroup g;
    shareskeleton(&g, nullptr);
    skeleton *s = g.skel;
    const int numbones = 30;
    s->bones = new bonerecord[numbones];
    s->numbones = numbones;
    for(int b = 0; b < numbones; b++)
        s->bones[b].base = s->bones[b].invbase = identitydq();
    // One mesh per bone gives every bone a weighted vertex, so all 30 become skinning bones.
    for(int b = 0; b < numbones; b++)
        quadmesh(g, combination(g, b, 1));
    // Bones 0 and 1 at half weight each. Being the only combination with more than one weight, it
    // moves to place 0 in the sort.
    int pair = combination(g, 0, 2);
    quadmesh(g, pair);
    sortblendcombinations(&g);
    prepareskeleton(s);
    s->framebones = static_cast<dualquaternion *>(memalloc(sizeof(dualquaternion) * numbones));
    s->numframes = 1;
    for(int b = 0; b < numbones; b++)
        s->framebones[b] = identitydq();
    ASSERT_EQ(s->skinbonecount, numbones);
    // Both choices come after prepareskeleton, so that the buffers are built for matrices skinned
    // on the CPU.
    s->usegpuskin = false;
    s->usematrixskin = true;
    ASSERT_TRUE(buildskeletalbuffers(&g, true, false, g.skincache[0]));
    EXPECT_EQ(g.vweights, 1);
    ASSERT_EQ(g.vblends, 1);
    EXPECT_EQ(g.blendcombos[0].index, numbones) << "the first pre-blended slot";
    bonecacheentry pose;
    pose.mdata = static_cast<affinematrix *>(memalloc(sizeof(affinematrix) * numbones));
    for(int b = 0; b < numbones; b++)
    {
        pose.mdata[b] = affineidentity();
        // A different x for every position shows which matrices went into the blend.
        pose.mdata[b].a.w = float(b + 1);
    }
    blendcacheentry blended;
    blendbonesmatrix(&g, pose, blended);
    // bones 0 and 1 at half weight each, at position 0 of the entry
    const blendcombination &c = g.blendcombos[0];
    // Read through skinbones, so the expected value holds in whatever order the bones were placed;
    // at positions 0 and 1 it would be 0.5 * 1 + 0.5 * 2 = 1.5.
    float expect = 0.5f * (c.skinbones[0] + 1) + 0.5f * (c.skinbones[1] + 1);
    // Slot 30 is entry 0 here, because the blended entry holds only the combinations and not the
    // bones before them.
    EXPECT_FLOAT_EQ(blended.mdata[0].a.w, expect);
    EXPECT_TRUE(blended.dirty);
    memfree(pose.mdata);
    memfree(blended.mdata);
}

// Random blends of a three-bone chain, with transitions, in both forms:
// every bone's rotation equals scipy's composition of the normalised
// hemisphere-aligned frame blends along the chain.
TEST(Poses, BlendedRotationsAgreeWithScipy)
{
    if(system("/usr/bin/python3 -c 'import scipy.spatial.transform' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-scipy is not installed for /usr/bin/python3";
    posedchain c({makevec3(0, 0, 0), makevec3(1, 0, 0), makevec3(2, 0.5f, 0)}, 2);
    // Both the frames and the results go to the script, so the check does not depend on which
    // numbers the generator yields.
    std::mt19937 rng(49);
    std::uniform_real_distribution<float> unit(-1, 1), fraction(0, 1);
    std::ostringstream o;
    // Nine digits are enough to give back every float exactly.
    o.precision(9);
    for(int f = 0; f < 2; f++)
        for(int b = 0; b < 3; b++)
        {
            quaternion q = makequaternion(unit(rng), unit(rng), unit(rng), unit(rng));
            quatnormalize(q);
            dualquatfromrotation(c.frame(f, b), q, makevec3(0, 0, 0));
            o << "frame " << q.x << ' ' << q.y << ' ' << q.z << ' ' << q.w << '\n';
        }
    for(int n = 0; n < 20; n++)
    {
        // Even poses have interp 1 and no transition, odd ones fade. The previous pair runs from
        // frame 1 to frame 0, the reverse of the current pair, so mixing up the two would show.
        partanimframes as = state(0, 1, fraction(rng), n % 2 ? fraction(rng) : 1);
        as.prev.fr1 = 1;
        as.prev.fr2 = 0;
        as.prev.t = fraction(rng);
        o << "pose " << as.interp << ' ' << as.cur.t << ' ' << as.prev.t;
        // Matrices come first, so form 0 in the script's messages is the matrix form and form 1
        // the dual quaternions.
        for(bool matrices : {true, false})
        {
            bonecacheentry e;
            pose(c, as, 0, matrices, e);
            for(int b = 0; b < 3; b++)
            {
                affinematrix m = c.bone(e, b, matrices);
                // Only the 3 x 3 turn is written; the translation in w is left out because the
                // script compares rotations.
                const affinerow *rows[3] = {&m.a, &m.b, &m.c};
                for(const affinerow *r : rows)
                    o << ' ' << r->x << ' ' << r->y << ' ' << r->z;
            }
            freepose(e);
        }
        o << '\n';
    }
    // The script rebuilds each bone from the raw frames: it adds the weighted quaternions,
    // flipping any that points away from the sum so far, normalises, and multiplies the result
    // onto the parent's. Entries 0 to 2 of its list are frame 0 and entries 3 to 5 frame 1.
    const char *script = R"(
import sys
import numpy as np
from scipy.spatial.transform import Rotation
frames, bad, poses = [], 0, 0
for line in sys.stdin:
    k, *f = line.split()
    f = np.array([float(x) for x in f])
    if k == "frame":
        frames.append(f)
        continue
    w, t, pt = f[0:3]
    got = f[3:].reshape(2, 3, 3, 3)
    chain = None
    for b in range(3):
        terms = [(frames[b], w * (1 - t)), (frames[3 + b], w * t)]
        if w < 1:
            terms += [(frames[3 + b], (1 - pt) * (1 - w)), (frames[b], pt * (1 - w))]
        s = terms[0][0] * terms[0][1]
        for q, k2 in terms[1:]:
            s = s + (k2 if np.dot(s, q) >= 0 else -k2) * q
        r = Rotation.from_quat(s / np.linalg.norm(s))
        chain = r if chain is None else chain * r
        for form in range(2):
            if not np.allclose(got[form][b], chain.as_matrix(), atol=1e-4):
                bad += 1
                print("pose", poses, "bone", b, "form", form, "differs")
    poses += 1
print("poses", poses, "bad", bad)
)";
    std::string out = runnumpy(script, o.str());
    // The count of 20 is part of the expected text, so a script that broke off or read too few
    // lines fails as well.
    EXPECT_NE(out.find("poses 20 bad 0"), std::string::npos) << out;
}

// ---- ragdoll poses -----------------------------------------------------------------------------

vec3 unitvec(vec3 v)
{
    vecnormalize(v);
    return v;
}

// A ragdoll started from a pose gives the same pose back, in both forms,
// with the joint following its triangle or keeping its bind orientation.
TEST(RagdollPoses, AStartedRagdollPosesTheBonesItStartedFrom)
{
    posedchain c({makevec3(0.2f, 0.1f, 0)}, 1);
    skeleton *s = c.s;
    s->ragdoll = new ragdollskeleton;
    ragdollskeleton &def = *s->ragdoll;
    const float corners[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0.5f}};
    for(const auto &p : corners)
    {
        ragdollvertex v = {{p[0], p[1], p[2]}, 1, 0};
        dynarrayadd(def.verts, v);
    }
    ragdolltriangle t = {{0, 1, 2}};
    dynarrayadd(def.tris, t);
    ragdolljoint j;
    memset(&j, 0, sizeof(j));
    j.bone = 0;
    j.tri = 0;
    j.vert[0] = 0, j.vert[1] = 1, j.vert[2] = 2;
    dynarrayadd(def.joints, j);
    // Runs a second time because the chain was prepared before it had a ragdoll.
    prepareskeleton(s);
    // With the identity on top of the matrix stack, ragdoll positions and model positions are the
    // same and can be compared directly.
    modelmatrices.top = 0;
    modelmatrices.matrices[0] = matrixidentity();

    quaternion q;
    quatfromaxisangle(q, unitvec(makevec3(0.3f, -0.5f, 0.8f)), 0.9f);
    // A turn about a slanted axis together with a movement on all three axes, so no matrix entry
    // is right by accident.
    dualquatfromrotation(c.frame(0, 0), q, makevec3(0.5f, -0.25f, 2));
    for(bool matrices : {true, false})
        for(bool animjoints : {true, false})
        {
            bonecacheentry start, back;
            pose(c, state(0, 0, 0), 0, matrices, start);
            // The view only points at these local arrays, so they have to live until the bones
            // have been posed back.
            vec3 positions[3] = {};
            rotationmatrix frames[1];
            affinematrix jointmatrix[1];
            ragdollposeview r;
            r.positions = positions;
            r.numverts = 3;
            r.tris = frames;
            r.numtris = 1;
            // This pointer alone chooses between the two ways of orienting the joint.
            r.animjointmatrices = animjoints ? jointmatrix : nullptr;
            if(matrices)
                initragdollmatrix(s, r, start, nullptr);
            else
                initragdolldualquat(s, r, start, nullptr);
            // the vertices sit where the pose carries them
            affinematrix b = c.bone(start, 0, matrices);
            // Vertex 2 rests at (0, 1, 0.5), so the pose takes its x to a.y + 0.5 * a.z + a.w. The
            // half of a.z is added in the check itself.
            vec3 expect = makevec3(b.a.y + b.a.w, b.b.y + b.b.w, b.c.y + b.c.w);
            EXPECT_NEAR(positions[2].x, expect.x + 0.5f * b.a.z, 1e-4f);
            // the ragdoll's own triangle frame: rows u, b, n
            vec3 u = unitvec(vecsub(positions[1], positions[0]));
            vec3 side = vecsub(positions[2], positions[0]);
            vec3 n = unitvec(makevec3(u.y * side.z - u.z * side.y, u.z * side.x - u.x * side.z, u.x * side.y - u.y * side.x));
            frames[0].a = u;
            frames[0].b = makevec3(n.y * u.z - n.z * u.y, n.z * u.x - n.x * u.z, n.x * u.y - n.y * u.x);
            frames[0].c = n;
            if(matrices)
                ragdollbonesmatrix(s, r, back, nullptr);
            else
                ragdollbonesdualquat(s, r, back, nullptr);
            affinematrix got = c.bone(back, 0, matrices);
            // Turn and translation both have to come back, in all twelve entries.
            for(int i = 0; i < 12; i++)
                EXPECT_NEAR((&got.a.x)[i], (&b.a.x)[i], 1e-4f) << matrices << animjoints << i;
            EXPECT_TRUE(back.dirty);
            freepose(start);
            freepose(back);
        }
}
