// Skeleton preparation: shared part masks, posed bone numbering, ragdoll data, antipodes and pitch dependencies.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/memory.h"
#include "engine/model/modelformats.h"
#include "engine/model/skelmodel.h"

namespace
{

// A group on a private skeleton whose bones have the given parents.
struct bonegroup
{
    skeletalmeshgroup g;
    skeleton *s = nullptr;
    // Bone i takes the i-th number as its parent, -1 for a root, so {-1, 0, 0, 1} hangs bones 1
    // and 2 from bone 0 and bone 3 from bone 1.
    explicit bonegroup(std::initializer_list<int> parents)
    {
        shareskeleton(&g, nullptr);
        s = g.skel;
        s->bones = new bonerecord[parents.size()];
        s->numbones = int(parents.size());
        int i = 0;
        for(int p : parents)
            s->bones[i++].parent = p;
        linkbonechildren(s->bones, s->numbones);
    }
    void weigh(std::initializer_list<int> bones)
    {
        // There is room for four bones, so a caller may list no more. The order of the calls
        // matters as well: preparation numbers skinning bones in the order the combinations name
        // them.
        int b[4], n = 0;
        float w[4];
        for(int x : bones)
        {
            b[n] = x;
            w[n++] = 1;
        }
        int size = 0;
        addblendcombination(&g, b, w, n, size);
    }
};

TEST(SkeletonPreparation, SkinningBonesComeFirstThenTagsThenAncestors)
{
    // Bone 2 is weighted first and gets 0, bone 0 gets 1, the tagged bone 3 gets 2. Bone 1 has
    // neither weight nor tag and is posed because bone 3 hangs from it, so it comes last with 3.
    bonegroup t({-1, 0, 0, 1});
    t.weigh({2});
    t.weigh({0});
    addtag(t.s, "hand", 3, affineidentity());
    prepareskeleton(t.s);
    EXPECT_EQ(t.s->skinbonecount, 2);
    EXPECT_EQ(t.s->posedbonecount, 4);
    EXPECT_EQ(t.s->bones[2].interpindex, 0) << "in the order first met";
    EXPECT_EQ(t.s->bones[0].interpindex, 1);
    EXPECT_EQ(t.s->bones[3].interpindex, 2);
    EXPECT_EQ(t.s->bones[1].interpindex, 3);
    // interpparent counts in the posed numbering: the parent of bone 3 is bone 1, whose posed
    // index is 3. The root keeps -1.
    EXPECT_EQ(t.s->bones[3].interpparent, 3);
    EXPECT_EQ(t.s->bones[0].interpparent, -1);
    EXPECT_EQ(t.g.blendcombos[0].skinbones[0], 0);
    EXPECT_EQ(t.g.blendcombos[1].skinbones[0], 1);
    // nothing is derived twice: a second preparation gives the same
    prepareskeleton(t.s);
    EXPECT_EQ(t.s->posedbonecount, 4);
    EXPECT_EQ(t.s->bones[1].interpindex, 3);
    EXPECT_TRUE(t.s->pitchdeps.empty());
}

TEST(SkeletonPreparation, SiblingsBlendedTogetherBecomeAntipodes)
{
    bonegroup t({-1, 0, 0});
    t.weigh({1, 2});
    prepareskeleton(t.s);
    // both hang from bone 0: each is paired with it
    ASSERT_EQ(t.s->antipodes.length(), 2);
    // An antipode holds posed indices, not bone numbers. Bone 0 carries no weight here and is
    // numbered after bones 1 and 2, so the comparison has to go through interpindex.
    EXPECT_EQ(t.s->antipodes[0].a, t.s->bones[0].interpindex);
    EXPECT_EQ(t.s->antipodes[0].b, t.s->bones[1].interpindex);
    EXPECT_EQ(t.s->bones[1].group, 0);
    EXPECT_EQ(t.s->bones[2].group, 0);
}

TEST(SkeletonPreparation, RagdollJointsWeightsOrientationsAndPairs)
{
    bonegroup t({-1, 0});
    t.s->ragdoll = new ragdollskeleton;
    ragdollskeleton &r = *t.s->ragdoll;
    for(int i = 0; i < 6; i++)
    {
        ragdollvertex v = {{float(i), float(i % 2), 0}, 1, 0};
        dynarrayadd(r.verts, v);
    }
    ragdolltriangle a = {{0, 1, 2}}, b = {{2, 3, 4}}, c = {{3, 4, 5}}, flat = {{0, 0, 0}};
    dynarrayadd(r.tris, a);
    dynarrayadd(r.tris, b);
    dynarrayadd(r.tris, c);
    dynarrayadd(r.tris, flat);
    ragdolljoint j;
    memset(&j, 0, sizeof(j));
    j.bone = 1;
    j.tri = 0;
    // Slot 1 is left empty with -1. Two vertices remain, so the weight of the joint comes out as 1
    // / 2.
    j.vert[0] = 3, j.vert[1] = -1, j.vert[2] = 4;
    dynarrayadd(r.joints, j);
    j.tri = 3; // coincident corners
    j.bone = 0;
    // This joint still names vertices 3 and 4 from the first one, which is why each of those is
    // shared by two joints and gets 1 / 2.
    dynarrayadd(r.joints, j);
    prepareskeleton(t.s);
    ASSERT_TRUE(r.loaded);
    EXPECT_FLOAT_EQ(r.joints[0].weight, 0.5f);
    // the frame's origin is the midpoint of vertices 3 and 4: (3.5, 0.5, 0)
    const affinematrix &o = r.joints[0].orient;
    // orient takes p to R p + t, with the rows of R in a, b and c and t in their w. The point it
    // sends to zero is therefore minus R transposed times t, worked out here for x and y.
    float px = -(o.a.x * o.a.w + o.b.x * o.b.w + o.c.x * o.c.w);
    float py = -(o.a.y * o.a.w + o.b.y * o.b.w + o.c.y * o.c.w);
    EXPECT_NEAR(px, 3.5f, 1e-5f);
    EXPECT_NEAR(py, 0.5f, 1e-5f);
    const affinematrix &d = r.joints[1].orient;
    // Coincident corners give no edge direction and no normal, and normalising a zero vector would
    // spread NaN or infinity through the matrix. The rotation is expected to fall back to the
    // identity.
    for(float v : {d.a.x, d.a.y, d.a.z, d.a.w, d.b.x, d.b.y, d.b.z, d.c.x, d.c.y, d.c.z})
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_FLOAT_EQ(d.a.x, 1);
    EXPECT_FLOAT_EQ(d.c.z, 1);
    // two joints touch vertices 3 and 4
    EXPECT_FLOAT_EQ(r.verts[3].weight, 0.5f);
    EXPECT_FLOAT_EQ(r.verts[0].weight, 0);
    bool ab = false, ac = false;
    // Triangles 0 and 1 share vertex 2 and make a pair. Triangles 0 and 2 have no vertex in
    // common, {0, 1, 2} against {3, 4, 5}, and must not.
    for(const ragdolltrianglepair &p : r.pairs)
    {
        ab = ab || (p.tri[0] == 0 && p.tri[1] == 1);
        ac = ac || (p.tri[0] == 0 && p.tri[1] == 2);
    }
    EXPECT_TRUE(ab);
    EXPECT_FALSE(ac);
    EXPECT_EQ(t.s->bones[1].ragdollindex, 0);
    EXPECT_EQ(t.s->posedbonecount, 2);
}

TEST(SkeletonPreparation, PitchTargetsFindTheirChainAndCorrections)
{
    bonegroup t({-1, 0, 1});
    t.weigh({2});
    t.s->numframes = 1;
    // One frame of three bones, to match numframes and numbones. Each bone lies one unit along x
    // from its parent, so bone 2 ends at 1 + 1 + 1 = 3, the value checked below.
    t.s->framebones = static_cast<dualquaternion *>(memalloc(sizeof(dualquaternion) * 3));
    for(int b = 0; b < 3; b++)
        dualquatfromrotation(t.s->framebones[b], makequaternion(0, 0, 0, 1), makevec3(1, 0, 0));
    pitchtarget pt;
    memset(&pt, 0, sizeof(pt));
    pt.bone = 2;
    dynarrayadd(t.s->pitchtargets, pt);
    pitchcorrection pc;
    memset(&pc, 0, sizeof(pc));
    pc.bone = 0;
    dynarrayadd(t.s->pitchcorrections, pc);
    pc.bone = 1;
    dynarrayadd(t.s->pitchcorrections, pc);
    prepareskeleton(t.s);
    ASSERT_EQ(t.s->pitchdeps.length(), 3);
    EXPECT_EQ(t.s->pitchdeps[2].parent, 1);
    const pitchtarget &target = t.s->pitchtargets[0];
    EXPECT_EQ(target.deps, 2);
    EXPECT_EQ(target.corrects, 1) << "the nearest correction on the chain";
    EXPECT_NEAR(dualquattransform(target.pose, makevec3(0, 0, 0)).x, 3, 1e-5f) << "composed with its ancestors";
    EXPECT_EQ(t.s->pitchcorrections[1].parent, 0);
    EXPECT_EQ(t.s->bones[1].correctindex, 1);
}

TEST(SkeletonPreparation, EqualPartMasksAreSharedAndAnimationPartsStopAtThree)
{
    bonegroup t({-1, 0, 1, 0});
    md5 model("masks");
    skeletalpart *parts[3];
    for(skeletalpart *&p : parts)
    {
        p = static_cast<skeletalpart *>(model.addpart());
        p->meshes = &t.g;
        p->initanimparts();
    }
    // the spine (bone 1) and what hangs from it, excluded
    const uint16_t nospine[] = {0x8000 | 1, 0xFFFF};
    ASSERT_TRUE(addanimationpart(parts[2], nospine));
    EXPECT_EQ(parts[2]->buildingmask->bones[0], 1);
    EXPECT_EQ(parts[2]->buildingmask->bones[1], 0);
    EXPECT_EQ(parts[2]->buildingmask->bones[2], 0);
    EXPECT_EQ(parts[2]->buildingmask->bones[3], 1);
    ASSERT_TRUE(addanimationpart(parts[2], nospine));
    EXPECT_FALSE(addanimationpart(parts[2], nospine)) << "a fourth animation part";
    for(skeletalpart *p : parts)
        shareanimpartmask(p);
    // These compare pointers, not contents. Parts 0 and 1 added no animation part, so their masks
    // are equal and one object has to serve both.
    EXPECT_EQ(parts[0]->partmask, parts[1]->partmask);
    EXPECT_NE(parts[0]->partmask, parts[2]->partmask);
    EXPECT_EQ(parts[0]->buildingmask, nullptr);
    // The group is a member of t and not an object made for the model, so the parts let go of it
    // before the model is destroyed.
    for(skeletalpart *p : parts)
        p->meshes = nullptr;
}

TEST(SkeletonBones, ChildrenAreLinkedFromTheHighestIndex)
{
    bonegroup t({-1, 0, 0});
    EXPECT_EQ(t.s->bones[0].children, 2);
    EXPECT_EQ(t.s->bones[2].next, 1);
    EXPECT_EQ(t.s->bones[1].next, -1);
    EXPECT_EQ(t.s->bones[1].children, -1);
}

TEST(SkeletonBones, MasksIncludeAndExcludeSubtrees)
{
    // 0 - 1 - 3 - 5, and 0 - 2 - 4
    bonegroup t({-1, 0, 0, 1, 2, 3});
    md5 model("maskrules");
    struct
    {
        std::vector<uint16_t> list;
        std::vector<int> moved; // bones of part 1
    } cases[] = {
        {{0x8000 | 3, 0xFFFF}, {0, 1, 2, 4}},   // exclusions only: everything else
        {{5, 0x8000 | 3, 0xFFFF}, {}},          // an included bone inside an excluded subtree
        {{2, 0xFFFF}, {2, 4}},
        {{0xFFFF}, {}},                          // an empty list drives no bone
    };
    for(const auto &k : cases)
    {
        skeletalpart *p = static_cast<skeletalpart *>(model.addpart());
        p->meshes = &t.g;
        p->initanimparts();
        ASSERT_TRUE(addanimationpart(p, k.list.data()));
        EXPECT_EQ(p->numanimparts, 2);
        for(int b = 0; b < 6; b++)
        {
            bool moved = std::find(k.moved.begin(), k.moved.end(), b) != k.moved.end();
            EXPECT_EQ(p->buildingmask->bones[b], moved ? 1 : 0) << k.list[0] << " bone " << b;
        }
        p->meshes = nullptr;
    }
}

TEST(SkeletonBones, AnimationsAreFoundByFileAndZeroAdjustmentsChangeNothing)
{
    bonegroup t({-1});
    addanimationrange(t.s, "walk.iqm:run");
    addanimationrange(t.s, "walk.iqm:jump");
    addanimationrange(t.s, "idle");
    // With true the file name before the colon is enough. With false the whole name must match, so
    // "walk.iqm" finds nothing, while "idle", which has no colon, is found.
    ASSERT_NE(findanimationrange(t.s, "walk.iqm", true), nullptr);
    EXPECT_STREQ(findanimationrange(t.s, "walk.iqm", true)->name, "walk.iqm:run") << "the first loaded";
    EXPECT_EQ(findanimationrange(t.s, "walk.iqm", false), nullptr);
    EXPECT_NE(findanimationrange(t.s, "idle", false), nullptr);

    dualquaternion d, before;
    quaternion q = makequaternion(0.1f, 0.2f, 0.3f, 0.9f);
    quatnormalize(q);
    dualquatfromrotation(d, q, makevec3(1, 2, 3));
    before = d;
    boneadjustment none = {0, 0, 0, makevec3(0, 0, 0)};
    applyboneadjustment(none, d);
    // The bytes are compared, so even a rounding change in the last bit, as from multiplying by an
    // identity rotation, would count as a change.
    EXPECT_EQ(memcmp(&d, &before, sizeof(d)), 0);
}

} // namespace
