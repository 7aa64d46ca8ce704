// Skeleton preparation after a load: shared animation-part masks, posed bone numbering, antipodes, pitch dependencies and ragdoll data.
#include <climits>
#include <cmath>
#include <cstring>

#include "base/memory.h"
#include "engine/model/modelformats.h"
#include "engine/model/ragdoll.h"
#include "engine/model/skelmodel.h"

// Every skeletal format's masks, newest first; kept for the run.
static animpartmask *sharedmasks = nullptr;

// ---- animation-part masks ----------------------------------------------------------------------

animpartmask *newanimpartmask(int numbones)
{
    if(numbones < 0)
        numbones = 0;
    // The struct already counts one byte of bones, so the block holds numbones + 1 mask bytes. A
    // skeleton without bones still gets a valid mask, and the memset below may clear that extra
    // byte too.
    animpartmask *m = static_cast<animpartmask *>(memalloc(sizeof(animpartmask) + size_t(numbones)));
    m->next = nullptr;
    m->numbones = numbones;
    memset(m->bones, 0, size_t(numbones) + 1);
    return m;
}

// Ends the building stage of a part's mask. Afterwards buildingmask is null, so addanimationpart
// refuses the part, and partmask points into a block that belongs to the shared list and not to
// the part.
void shareanimpartmask(skeletalpart *p)
{
    animpartmask *b = p->buildingmask;
    if(!b)
        return;
    for(animpartmask *m = sharedmasks; m; m = m->next)
        if(m->numbones == b->numbones && !memcmp(m->bones, b->bones, size_t(b->numbones)))
        {
            // An equal mask is already shared, so this copy goes and the part borrows the older
            // bytes.
            memfree(b);
            p->buildingmask = nullptr;
            p->partmask = m->bones;
            return;
        }
    b->next = sharedmasks;
    sharedmasks = b;
    p->buildingmask = nullptr;
    p->partmask = b->bones;
}

void clearanimpartmasks()
{
    while(sharedmasks)
    {
        // The next pointer is read before its block is freed. Parts hold bare pointers into these
        // blocks, so no partmask may be read after this.
        animpartmask *next = sharedmasks->next;
        memfree(sharedmasks);
        sharedmasks = next;
    }
}

// Marks (or with on false unmarks) the bone and everything below it.
static void markbonetree(const skeleton *s, int bone, uint8_t *marks, bool on)
{
    // The bone is written before its children, so a call on a bone further down overrides what an
    // earlier call on its ancestor left there.
    marks[bone] = on ? 1 : 0;
    for(int c = s->bones[bone].children; c >= 0 && c < s->numbones; c = s->bones[c].next)
        markbonetree(s, c, marks, on);
}

bool addanimationpart(skeletalpart *p, const uint16_t *entries)
{
    animpartmask *b = p->buildingmask;
    if(!b || p->numanimparts >= 3 || !p->meshes)
        return false;
    // The mask was sized when it was made. A skeleton with another bone count is refused, because
    // the loops below index the mask up to the skeleton's numbones.
    const skeleton *s = static_cast<skeletalmeshgroup *>(p->meshes)->skel;
    if(!s || s->numbones != b->numbones)
        return false;
    uint8_t *marks = static_cast<uint8_t *>(memalloc(size_t(s->numbones) + 1));
    // A list that opens with an excluded bone means everything except what it names: {0x8003,
    // 0xFFFF} marks all bones but bone 3 and those below it. A list that opens with a plain bone
    // starts from nothing.
    bool startall = entries[0] != 0xFFFF && (entries[0] & 0x8000);
    memset(marks, startall ? 1 : 0, size_t(s->numbones) + 1);
    for(const uint16_t *e = entries; *e != 0xFFFF; e++)
    {
        // The low 15 bits are the bone and the top bit turns marking off. Entries apply in order,
        // so an ancestor must come before its exceptions: with bone 5 below bone 2, {2, 0x8005}
        // marks the tree of 2 without the tree of 5.
        int bone = *e & 0x7FFF;
        if(bone < s->numbones)
            markbonetree(s, bone, marks, !(*e & 0x8000));
    }
    // Marked bones take the new part's number, replacing that of an earlier part, and the others
    // keep what they had. The number is the count before the increment below.
    for(int i = 0; i < s->numbones; i++)
        if(marks[i])
            b->bones[i] = uint8_t(p->numanimparts);
    memfree(marks);
    p->numanimparts++;
    return true;
}

// ---- bones and tags -------------------------------------------------------------------------

int findbone(const skeleton *s, const char *name)
{
    if(!s || !name)
        return -1;
    for(int i = 0; i < s->numbones; i++)
        if(s->bones[i].name && !strcmp(s->bones[i].name, name))
            return i;
    return -1;
}

int findskeletontag(const skeleton *s, const char *name)
{
    if(!s || !name)
        return -1;
    for(int i = 0; i < s->tags.length(); i++)
        if(!strcmp(s->tags[i].name, name))
            return i;
    return -1;
}

// The bone and the name are not checked here. numberposedbones skips a tag whose bone lies outside
// the skeleton, and of two tags with one name findskeletontag returns the earlier.
void addtag(skeleton *s, const char *name, int bone, const affinematrix &matrix)
{
    skeletontag t;
    t.name = dupstring(name);
    t.bone = bone;
    t.matrix = matrix;
    dynarrayadd(s->tags, t);
}

void applyboneadjustment(const boneadjustment &adj, dualquaternion &d)
{
    const float angles[3] = {adj.yaw, adj.pitch, adj.roll};
    const vec3 axes[3] = {makevec3(0, 0, 1), makevec3(0, -1, 0), makevec3(-1, 0, 0)};
    // The turns do not commute, so the order yaw, pitch, roll is part of the result, and the move
    // comes after all three. The factor turns degrees into radians: 90 becomes about 1.5708.
    for(int i = 0; i < 3; i++)
        if(angles[i] != 0)
        {
            quaternion q;
            quatfromaxisangle(q, axes[i], angles[i] * 0.017453292f);
            dualquatorient(d, q);
        }
    if(adj.translate.x != 0 || adj.translate.y != 0 || adj.translate.z != 0)
        dualquattranslate(d, adj.translate);
}

// ---- the ragdoll definition ------------------------------------------------------------------

static vec3 ragdollpos(const ragdollskeleton &r, int v)
{
    if(v < 0 || v >= r.verts.length())
        return makevec3(0, 0, 0);
    return makevec3(r.verts[v].pos[0], r.verts[v].pos[1], r.verts[v].pos[2]);
}

// Derives joint weights, joint orientations and triangle pairs from the vertices, triangles and
// joints. It runs before numberposedbones, which fills the relative joints that are emptied here.
static void prepareragdoll(ragdollskeleton &r)
{
    // Until the loop near the end inverts it, weight counts the joint corners that use the vertex.
    for(ragdollvertex &v : r.verts)
        v.weight = 0;
    for(ragdolljoint &j : r.joints)
    {
        int count = 0;
        vec3 p = makevec3(0, 0, 0);
        for(int k = 0; k < 3; k++)
        {
            int v = j.vert[k];
            if(v < 0 || v >= r.verts.length())
                continue;
            r.verts[v].weight += 1;
            vec3 q = ragdollpos(r, v);
            p = makevec3(p.x + q.x, p.y + q.y, p.z + q.z);
            count++;
        }
        // p becomes the centre of the joint's vertices. A joint without any keeps the origin and
        // weight 0, which avoids a division by zero; one with two vertices gets weight 0.5.
        if(count)
            p = makevec3(p.x / count, p.y / count, p.z / count);
        j.weight = count ? 1.0f / count : 0.0f;
        vec3 q0 = makevec3(0, 0, 0), q1 = q0, q2 = q0;
        if(j.tri >= 0 && j.tri < r.tris.length())
        {
            q0 = ragdollpos(r, r.tris[j.tri].vert[0]);
            q1 = ragdollpos(r, r.tris[j.tri].vert[1]);
            q2 = ragdollpos(r, r.tris[j.tri].vert[2]);
        }
        vec3 a = makevec3(q1.x - q0.x, q1.y - q0.y, q1.z - q0.z);
        vec3 e = makevec3(q2.x - q0.x, q2.y - q0.y, q2.z - q0.z);
        float alen = sqrtf(a.x * a.x + a.y * a.y + a.z * a.z);
        vec3 c = makevec3(a.y * e.z - a.z * e.y, a.z * e.x - a.x * e.z, a.x * e.y - a.y * e.x);
        float clen = sqrtf(c.x * c.x + c.y * c.y + c.z * c.z);
        // The test below is written with negated comparisons so that a NaN length takes the
        // fallback axes as well, as does a product of lengths that overflows.
        vec3 b;
        // a triangle with coincident corners has no frame of its own
        if(!(alen > 0) || !(clen > 0) || !std::isfinite(alen * clen))
        {
            a = makevec3(1, 0, 0);
            b = makevec3(0, 1, 0);
            c = makevec3(0, 0, 1);
        }
        else
        {
            a = makevec3(a.x / alen, a.y / alen, a.z / alen);
            c = makevec3(c.x / clen, c.y / clen, c.z / clen);
            // c and a are perpendicular unit vectors, so their cross product has unit length
            // already, and a, b, c form a right-handed frame.
            b = makevec3(c.y * a.z - c.z * a.y, c.z * a.x - c.x * a.z, c.x * a.y - c.y * a.x);
        }
        // The rows are the frame's axes and the last column moves the joint's centre to zero, so
        // the matrix takes model space into the triangle's frame. With unrotated axes and p = (2,
        // 0, 0) the first row is {1, 0, 0, -2}, and p itself maps to 0.
        j.orient.a = {a.x, a.y, a.z, -(a.x * p.x + a.y * p.y + a.z * p.z)};
        j.orient.b = {b.x, b.y, b.z, -(b.x * p.x + b.y * p.y + b.z * p.z)};
        j.orient.c = {c.x, c.y, c.z, -(c.x * p.x + c.y * p.y + c.z * p.z)};
    }
    // The counts become averaging factors: a vertex used by two joints gets 0.5, and one used by
    // none stays 0.
    for(ragdollvertex &v : r.verts)
        if(v.weight != 0)
            v.weight = 1 / v.weight;
    // numberposedbones appends to this list without clearing it, so a repeated preparation would
    // pile up duplicates if it were not emptied here.
    dynarrayshrink(r.reljoints, 0);
    dynarrayshrink(r.pairs, 0);
    for(int i = 0; i < r.tris.length(); i++)
        for(int j = i + 1; j < r.tris.length(); j++)
        {
            // Two triangles make a pair when they have a corner vertex in common. Starting j past
            // i gives each pair once: (0,1,2), (2,3,4) and (5,6,7) yield the single pair 0 and 1.
            bool shares = false;
            for(int k = 0; k < 3 && !shares; k++)
                for(int l = 0; l < 3 && !shares; l++)
                    shares = r.tris[i].vert[k] == r.tris[j].vert[l];
            if(!shares)
                continue;
            ragdolltrianglepair tp;
            memset(&tp, 0, sizeof(tp));
            tp.tri[0] = i;
            tp.tri[1] = j;
            dynarrayadd(r.pairs, tp);
        }
    r.loaded = true;
}

// ---- posed bones -------------------------------------------------------------------------------

static bool validbone(const skeleton *s, int b)
{
    return b >= 0 && b < s->numbones;
}

// Which bones a combination blends together decides which must share a hemisphere.
static void groupblendbone(skeleton *s, const blendcombination &c, int k)
{
    int b = c.bones[k];
    bonerecord &bone = s->bones[b];
    // A negative group is the negated parent and is final. Parent 0 gives plain 0, which also
    // stays, since no bone index is lower.
    if(bone.group < 0)
        return;
    for(int l = 0; l < 4 && c.weights[l] != 0; l++)
    {
        if(l == k)
            continue;
        int other = c.bones[l];
        if(!validbone(s, other))
            continue;
        // Blending with the parent or a sibling ties the bone to the parent: bone 5 under bone 3,
        // blended with bone 3 or with another child of 3, gets group -3.
        if(other == bone.parent || (bone.parent >= 0 && s->bones[other].parent == bone.parent))
        {
            bone.group = -bone.parent;
            return;
        }
        if(other < bone.group)
        {
            // Otherwise the lowest blended bone is kept, unless it hangs below b itself. The walk
            // climbs from it towards b: for b = 2 and a chain 7, 5, 2 it arrives at 2, and 7 is
            // not taken.
            int walk = other;
            while(walk > b && validbone(s, walk))
                walk = s->bones[walk].parent;
            if(walk != b)
                bone.group = other;
        }
    }
}

// Hands out interpindex, the bone's place in a pose, in the order skinning, tag, joint and
// ancestor bones. Skinning bones must come first because skinbonecount marks the end of their run
// at the front of the pose.
static void numberposedbones(skeleton *s)
{
    for(int i = 0; i < s->numbones; i++)
    {
        s->bones[i].interpindex = -1;
        s->bones[i].ragdollindex = -1;
    }
    s->skinbonecount = 0;
    for(skeletalmeshgroup *g : s->users)
        for(blendcombination &c : g->blendcombos)
            for(int k = 0; k < 4; k++)
            {
                // a vertex that no bone weighs still skins with its first
                // bone (bone 0), so that bone is posed like a weighted one
                if(c.weights[k] == 0 && k > 0)
                {
                    // An unweighted slot repeats the one before, so it still names a numbered
                    // bone: two weights on skin bones 4 and 9 give {4, 9, 9, 9}.
                    c.skinbones[k] = c.skinbones[k - 1];
                    continue;
                }
                int b = c.bones[k];
                // the readers refuse such files; an index past the bones stays on bone 0
                if(!validbone(s, b))
                {
                    c.skinbones[k] = 0;
                    continue;
                }
                if(s->bones[b].interpindex < 0)
                    s->bones[b].interpindex = s->skinbonecount++;
                // Bones in a combination are 8-bit, so at most 256 of them can be numbered here
                // and the index fits a byte.
                c.skinbones[k] = uint8_t(s->bones[b].interpindex);
                groupblendbone(s, c, k);
            }
    s->posedbonecount = s->skinbonecount;
    for(const skeletontag &t : s->tags)
        if(validbone(s, t.bone) && s->bones[t.bone].interpindex < 0)
            s->bones[t.bone].interpindex = s->posedbonecount++;
    if(s->ragdoll)
        for(int j = 0; j < s->ragdoll->joints.length(); j++)
        {
            int b = s->ragdoll->joints[j].bone;
            if(!validbone(s, b))
                continue;
            if(s->bones[b].interpindex < 0)
                s->bones[b].interpindex = s->posedbonecount++;
            // When two joints name the same bone, the later joint is the one recorded.
            s->bones[b].ragdollindex = j;
        }
    for(int i = 0; i < s->numbones; i++)
    {
        if(s->bones[i].interpindex < 0)
            continue;
        // Posing a bone needs its whole chain. The walk may stop at a numbered ancestor, as that
        // one's chain is covered by its own turn or by an earlier walk. With only bone 3 of the
        // chain 0, 1, 2, 3 skinned, bones 3, 2, 1, 0 get indexes 0, 1, 2, 3, so a parent's index
        // can be higher than its child's.
        for(int p = s->bones[i].parent; validbone(s, p) && s->bones[p].interpindex < 0; p = s->bones[p].parent)
            s->bones[p].interpindex = s->posedbonecount++;
    }
    for(int i = 0; i < s->numbones; i++)
    {
        bonerecord &b = s->bones[i];
        if(b.interpindex < 0)
            continue;
        // This needs a pass of its own, since every ancestor must be numbered first. After that,
        // -1 is left for bones without a valid parent.
        b.interpparent = validbone(s, b.parent) ? s->bones[b.parent].interpindex : -1;
    }
    if(s->ragdoll)
        for(int i = 0; i < s->numbones; i++)
        {
            const bonerecord &b = s->bones[i];
            if(b.interpindex < 0 || b.ragdollindex >= 0)
                continue;
            // A posed bone without a joint follows its nearest ancestor that has one. The parent
            // stored is a joint index, not a bone, and stays -1 when no ancestor has a joint.
            ragdollrelativejoint r = {i, -1};
            for(int p = b.parent; validbone(s, p); p = s->bones[p].parent)
                if(s->bones[p].ragdollindex >= 0)
                {
                    r.parent = s->bones[p].ragdollindex;
                    break;
                }
            dynarrayadd(s->ragdoll->reljoints, r);
        }
}

// Orders the blended bones so that each is paired with a reference scheduled before it. The pairs
// must be applied in list order, because a reference may itself be the second bone of an earlier
// pair.
static void findantipodes(skeleton *s)
{
    dynarrayshrink(s->antipodes, 0);
    dynarray<int32_t> schedule;
    for(int i = 0; i < s->numbones; i++)
    {
        bonerecord &b = s->bones[i];
        // Bones whose group was never set depend on no other and start the schedule.
        if(b.group >= s->numbones)
        {
            b.scheduled = schedule.length();
            dynarrayadd(schedule, int32_t(i));
        }
        else
            b.scheduled = -1;
    }
    for(int at = 0;; at++)
    {
        if(at >= schedule.length())
        {
            // The schedule has run out while some bones may remain, which happens when groups
            // refer to each other. If bones 1 and 2 have groups 2 and 1, the lowest, 1, is
            // scheduled without a pair, and bone 2 then pairs with it.
            int m = INT_MAX;
            for(int i = 0; i < s->numbones; i++)
            {
                const bonerecord &b = s->bones[i];
                if(b.scheduled < 0 && b.group < s->numbones)
                {
                    int g = b.group < 0 ? -b.group : b.group;
                    if(g < m)
                        m = g;
                }
            }
            if(m == INT_MAX || !validbone(s, m))
                break;
            // every bone reaches this branch only once: it is scheduled now
            if(s->bones[m].scheduled >= 0)
                break;
            s->bones[m].scheduled = schedule.length();
            dynarrayadd(schedule, int32_t(m));
        }
        int sb = schedule[at];
        for(int j = 0; j < s->numbones; j++)
        {
            bonerecord &b = s->bones[j];
            // The sign only tells how the group was chosen, so the reference bone is its absolute
            // value.
            int g = b.group < 0 ? -b.group : b.group;
            if(b.scheduled >= 0 || g != sb)
                continue;
            antipodepair pair = {s->bones[sb].interpindex, b.interpindex};
            dynarrayadd(s->antipodes, pair);
            b.scheduled = schedule.length();
            dynarrayadd(schedule, int32_t(j));
        }
    }
    dynarrayfree(schedule);
}

static int finddependency(const skeleton *s, int bone)
{
    for(int i = 0; i < s->pitchdeps.length(); i++)
        if(s->pitchdeps[i].bone == bone)
            return i;
    return -1;
}

// Collects the bones from each pitch target up to its root, composes their poses at the target's
// frame, then links targets and corrections to the nearest correction above them.
static void findpitchdependencies(skeleton *s)
{
    dynarrayshrink(s->pitchdeps, 0);
    if(s->pitchtargets.empty())
        return;
    for(pitchtarget &t : s->pitchtargets)
    {
        t.deps = -1;
        for(int b = t.bone; validbone(s, b); b = s->bones[b].parent)
        {
            // The list is kept sorted by bone without duplicates. A bone on the chains of two
            // targets keeps the pose from the frame of the first target that reached it.
            int at = 0;
            while(at < s->pitchdeps.length() && s->pitchdeps[at].bone < b)
                at++;
            if(at < s->pitchdeps.length() && s->pitchdeps[at].bone == b)
                continue;
            pitchdependency d;
            memset(&d, 0, sizeof(d));
            d.bone = b;
            d.parent = -1;
            // With the rest zeroed this is the identity pose, which stays when the frame lies
            // outside the skeleton's data.
            d.pose.real.w = 1;
            // Widened before multiplying so that a large frame number cannot overflow 32 bits.
            // With 30 bones, bone 5 of frame 2 is entry 65.
            int64_t entry = int64_t(t.frame) * s->numbones + b;
            if(s->framebones && t.frame >= 0 && t.frame < s->numframes)
                d.pose = s->framebones[entry];
            dynarrayinsert(s->pitchdeps, at, d);
        }
    }
    // Going up in bone order composes a parent before its child, provided the parent has the lower
    // number. Each pose then includes those of its ancestors.
    for(int i = 0; i < s->pitchdeps.length(); i++)
    {
        pitchdependency &d = s->pitchdeps[i];
        int parent = s->bones[d.bone].parent;
        int p = validbone(s, parent) ? finddependency(s, parent) : -1;
        if(p < 0)
            continue;
        d.parent = p;
        dualquaternion composed;
        dualquatmultiply(composed, s->pitchdeps[p].pose, d.pose);
        d.pose = composed;
    }
    for(pitchtarget &t : s->pitchtargets)
    {
        t.deps = finddependency(s, t.bone);
        if(t.deps >= 0)
            t.pose = s->pitchdeps[t.deps].pose;
        // The search begins at the target's own bone and climbs, so corrects is the nearest
        // correction at or above it, or -1.
        t.corrects = -1;
        for(int b = t.bone; validbone(s, b) && t.corrects < 0; b = s->bones[b].parent)
            for(int c = 0; c < s->pitchcorrections.length(); c++)
                if(s->pitchcorrections[c].bone == b)
                {
                    t.corrects = c;
                    break;
                }
    }
    for(int i = 0; i < s->pitchcorrections.length(); i++)
    {
        pitchcorrection &c = s->pitchcorrections[i];
        if(validbone(s, c.bone))
            s->bones[c.bone].correctindex = i;
        c.parent = -1;
        // This search starts one bone higher, so a correction never becomes its own parent. With
        // corrections on bones 2 and 6, and 6 below 2, the second gets parent 0 and the first -1.
        for(int b = validbone(s, c.bone) ? s->bones[c.bone].parent : -1; validbone(s, b) && c.parent < 0; b = s->bones[b].parent)
            for(int k = 0; k < s->pitchcorrections.length(); k++)
                if(s->pitchcorrections[k].bone == b)
                {
                    c.parent = k;
                    break;
                }
    }
}

void prepareskeleton(skeleton *s)
{
    // Cached poses are laid out by the old bone numbers, so they must be gone before the bones are
    // renumbered.
    flushskeleton(s, true);
    if(s->ragdoll && checkragdollskeleton(s))
        prepareragdoll(*s->ragdoll);
    // The order matters: findantipodes reads the groups and pose indexes that numberposedbones
    // sets.
    numberposedbones(s);
    findantipodes(s);
    findpitchdependencies(s);
}

void prepareskeletalparts(animatedmodel *m)
{
    for(modelpart *mp : m->parts)
    {
        // The cast is unchecked, so every part of the model must be a skeletalpart.
        skeletalpart *p = static_cast<skeletalpart *>(mp);
        shareanimpartmask(p);
        skeletalmeshgroup *g = static_cast<skeletalmeshgroup *>(p->meshes);
        // A skeleton shared by several parts is prepared once for each of them.
        if(g && g->skel)
            prepareskeleton(g->skel);
    }
}
