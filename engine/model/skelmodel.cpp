// Skeletons shared by name, their pose caches, and the blend combinations of skeletal meshgroups.
#include "engine/model/skelmodel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/fixedtext.h"
#include "base/memory.h"
#include "engine/core/clock.h"
#include "engine/core/glfuncs.h"
#include "engine/model/modelanim.h"
#include "engine/model/modelformats.h"
#include "engine/model/modelskin.h"
#include "engine/physics/bih.h"
#include "engine/script/ident.h"
#include "engine/shader/shader.h"

INTVARP(gpuskel, 0, 1, 1);
// Upper bound on the shader vectors that maxgpubones shares out among bones, even where the
// hardware offers more.
INTVARR(maxskelanimdata, 192);

extern int32_t reservevpparams;

// Holds the named skeletons so that groups can share them; an unnamed skeleton belongs to one
// group and is never entered.
chainedtable<keyedentry<skeleton *>> skeletontable;

static int32_t neverlastmove(const ragdollstate *)
{
    return 0;
}
// The game time up to which a ragdoll has moved. keymatches compares it with a cached pose's last
// use, and calls it without a null test, so it must always point at a function.
int32_t (*ragdolllastmove)(const ragdollstate *r) = neverlastmove;

static bool noragdollpose(const ragdollstate *, ragdollposeview &)
{
    return false;
}
// Fills the view that a ragdoll pose is built from. On false, as with this default, findbonecache
// poses from the animation instead.
bool (*ragdollposeof)(const ragdollstate *r, ragdollposeview &view) = noragdollpose;

static const ragdollstate *noragdoll(dynent *, const ragdollskeleton *)
{
    return nullptr;
}
const ragdollstate *(*bodyragdoll)(dynent *d, const ragdollskeleton *def) = noragdoll;

static void nostart(dynent *, skeleton *, const bonecacheentry &, modelpart *)
{
}
void (*startbodyragdoll)(dynent *d, skeleton *s, const bonecacheentry &pose, modelpart *p) = nostart;

// ---- meshes and groups ---------------------------------------------------------------------------

skeletalmesh::~skeletalmesh()
{
    memfree(verts);
    memfree(bumpverts);
    memfree(tris);
}

// The vertex's bind-pose position turned by m.
static vec3 bindposition(const affinematrix &m, const skeletalvertex &v)
{
    const float *p = v.pos;
    return makevec3(m.a.x * p[0] + m.a.y * p[1] + m.a.z * p[2] + m.a.w, m.b.x * p[0] + m.b.y * p[1] + m.b.z * p[2] + m.b.w,
                    m.c.x * p[0] + m.c.y * p[1] + m.c.z * p[2] + m.c.w);
}

// Grows the box it is given and never resets it, so the caller supplies the starting bounds and
// can run several meshes into one box. The frame number is ignored: the bind pose is measured.
void skeletalmesh::calcbb(int, vec3 &bbmin, vec3 &bbmax, const affinematrix &m)
{
    if(!verts)
        return;
    for(int i = 0; i < numverts; i++)
    {
        vec3 p = bindposition(m, verts[i]);
        bbmin = makevec3(fminf(bbmin.x, p.x), fminf(bbmin.y, p.y), fminf(bbmin.z, p.z));
        bbmax = makevec3(fmaxf(bbmax.x, p.x), fmaxf(bbmax.y, p.y), fmaxf(bbmax.z, p.z));
    }
}

void skeletalmesh::gentris(int, textureentry *, bihtrilists &lists, const affinematrix &m)
{
    if(!verts || !tris)
        return;
    for(int i = 0; i < numtris; i++)
    {
        const meshtriangle &t = tris[i];
        bihtri b;
        const skeletalvertex *c[3] = {&verts[t.vert[0]], &verts[t.vert[1]], &verts[t.vert[2]]};
        // edge1 and edge2 receive the second and third corner positions here, not differences from
        // the first.
        b.a = bindposition(m, *c[0]);
        b.edge1 = bindposition(m, *c[1]);
        b.edge2 = bindposition(m, *c[2]);
        for(int k = 0; k < 3; k++)
        {
            b.tc[2 * k] = c[k]->u;
            b.tc[2 * k + 1] = c[k]->v;
        }
        // as for vertex meshes: skins reach the ray tree's alpha masks through no table yet
        b.texture = nullptr;
        // A noclip mesh goes to the list that only shadows use, so it stops nothing that collides.
        dynarrayadd(noclip ? lists.shadowonly : lists.collide, b);
    }
}

static void resetkey(animationkey &k)
{
    for(partanimframes &a : k.as)
    {
        memset(&a, 0, sizeof(a));
        // No real frame is numbered -1, so a reset key cannot match a lookup. With interp at 1 the
        // previous animation is not looked at.
        a.cur.fr1 = -1;
        a.prev.fr1 = -1;
        a.interp = 1;
    }
    k.pitch = 0;
    k.lastuse = 0;
    k.partmask = nullptr;
    k.ragdoll = nullptr;
}

skeletalmeshgroup::skeletalmeshgroup()
{
    for(blendcacheentry &e : blendcache)
        resetkey(e);
    for(skinnedcacheentry &e : skincache)
        resetkey(e);
}

skeletalmeshgroup::~skeletalmeshgroup()
{
    if(skel)
    {
        // A named skeleton stays in the table for other groups and only loses this user. An
        // unnamed one has no other owner and goes with the group.
        if(skel->name)
            removeallfromlist(skel->users, this);
        else
        {
            destroyskeleton(skel);
            delete skel;
        }
        // Cleared before cleanup, which would otherwise flush a skeleton that may just have been
        // deleted.
        skel = nullptr;
    }
    cleanup();
    dynarrayfree(blendcombos);
    dynarrayfree(blendindex);
}

int skeletalmeshgroup::totalframes() const
{
    // Never 0: a mesh without animation counts as having one frame, so frame 0 with range 1 is
    // valid for it.
    return skel && skel->numframes > 0 ? skel->numframes : 1;
}

int skeletalmeshgroup::findtag(const char *name)
{
    return findskeletontag(skel, name);
}

// Drops all cached poses, skinned vertices and buffers but keeps the meshes and blend
// combinations, so that buildskeletalbuffers can make everything again. It may run any number of
// times, as each pointer and buffer name is cleared once freed.
void skeletalmeshgroup::cleanup()
{
    for(blendcacheentry &e : blendcache)
    {
        memfree(e.bdata);
        memfree(e.mdata);
        e.bdata = nullptr;
        e.mdata = nullptr;
        e.owner = -1;
        e.version = -1;
        e.dirty = false;
        e.as[0].cur.fr1 = -1;
    }
    for(skinnedcacheentry &e : skincache)
    {
        memfree(e.vertexdata);
        e.vertexdata = nullptr;
        // The entry point is null when buffer objects are not available, and is tested before the
        // call.
        if(e.vbuf && glDeleteBuffersARB_)
            glDeleteBuffersARB_(1, &e.vbuf);
        e.vbuf = 0;
        e.owner = -1;
        e.as[0].cur.fr1 = -1;
    }
    if(ebuf && glDeleteBuffersARB_)
        glDeleteBuffersARB_(1, &ebuf);
    ebuf = 0;
    memfree(edata);
    edata = nullptr;
    memfree(vdata);
    vdata = nullptr;
    // Must pass false: a full flush calls cleanup on every user of the skeleton, this group
    // included, and would never end.
    if(skel)
        flushskeleton(skel, false);
}

void skeletalmeshgroup::preload(modelpart *p)
{
    if(!skel)
        return;
    bool normals = false, tangents = false;
    partvertexkind(p, normals, tangents);
    bool animated = skel->numframes > 0;
    if(animated)
    {
        // only GPU-skinned data can be built ahead of the first pose
        bool gpu = skeletalgpuskinning(skel);
        if(!gpu)
            return;
        // Cached poses are all in one form, dual quaternions or matrices, for one kind of
        // skinning. If that form is still wanted, only a change of vertex kind forces a rebuild;
        // otherwise the skeleton and all its groups are flushed.
        if(!skel->skelcache.empty() && skel->usegpuskin == gpu && skel->usematrixskin == (matskel != 0))
        {
            if(normals != vnorms || tangents != vtangents)
                cleanup();
        }
        else
            flushskeleton(skel, true);
        // The skinning mode may change only while no pose is cached, because the entries are read
        // according to it.
        if(skel->skelcache.empty())
        {
            skel->usegpuskin = gpu;
            skel->usematrixskin = matskel != 0;
        }
    }
    else if(normals != vnorms || tangents != vtangents)
        cleanup();
    if(!skincache[0].vertexdata && !skincache[0].vbuf)
        buildskeletalbuffers(this, normals, tangents, skincache[0]);
}

// ---- skeleton sharing ----------------------------------------------------------------------------

static skeleton *newskeleton()
{
    skeleton *s = new skeleton;
    chainedtableinit(s->uniformlocations, 32);
    return s;
}

// Gives the group its skeleton: a private one without a name, else the one already known by that
// name or a new one entered in the table. Each call adds a user, which the group's destructor
// removes again.
void shareskeleton(skeletalmeshgroup *g, const char *name)
{
    if(!name)
    {
        g->skel = newskeleton();
        dynarrayadd(g->skel->users, g);
        return;
    }
    if(!skeletontable.buckets)
        chainedtableinit(skeletontable, 1024);
    keyedentry<skeleton *> *found = chainedtablefind(skeletontable, name);
    skeleton *s = found ? found->value : nullptr;
    if(!s)
    {
        s = newskeleton();
        s->name = dupstring(name);
        keyedentry<skeleton *> e;
        // The key is the skeleton's own copy of the name, since the caller's text may not outlive
        // the call.
        e.key = s->name;
        e.value = s;
        chainedtableaccess(skeletontable, static_cast<const char *>(s->name), e);
    }
    g->skel = s;
    dynarrayadd(s->users, g);
    s->shared++;
}

// Frees everything the skeleton holds but not the record, which the caller deletes. It does not
// touch skeletontable. The flush comes first, while the pose list and the uniform table it works
// on still exist.
void destroyskeleton(skeleton *s)
{
    flushskeleton(s, false);
    dynarrayfree(s->skelcache);
    for(int i = 0; i < s->numbones; i++)
        memfree(s->bones[i].name);
    delete[] s->bones;
    s->bones = nullptr;
    s->numbones = 0;
    memfree(s->framebones);
    s->framebones = nullptr;
    s->numframes = 0;
    for(animationrange &a : s->anims)
        memfree(a.name);
    dynarrayfree(s->anims);
    dynarrayfree(s->antipodes);
    for(skeletontag &t : s->tags)
        memfree(t.name);
    dynarrayfree(s->tags);
    dynarrayfree(s->pitchtargets);
    dynarrayfree(s->pitchcorrections);
    dynarrayfree(s->pitchdeps);
    if(s->ragdoll)
    {
        dynarrayfree(s->ragdoll->verts);
        dynarrayfree(s->ragdoll->tris);
        dynarrayfree(s->ragdoll->joints);
        dynarrayfree(s->ragdoll->reljoints);
        dynarrayfree(s->ragdoll->pairs);
        delete s->ragdoll;
        s->ragdoll = nullptr;
    }
    dynarrayfree(s->users);
    chainedtabledestroy(s->uniformlocations);
    memfree(s->name);
    s->name = nullptr;
}

void removeallfromlist(dynarray<skeletalmeshgroup *> &list, const skeletalmeshgroup *g)
{
    // Packs the kept entries toward the front in their old order, so a group listed several times
    // disappears completely.
    int kept = 0;
    for(int i = 0; i < list.length(); i++)
        if(list[i] != g)
            list[kept++] = list[i];
    dynarrayshrink(list, kept);
}

animationrange *addanimationrange(skeleton *s, const char *name)
{
    animationrange a;
    a.name = name ? dupstring(name) : nullptr;
    a.frame = 0;
    a.range = 0;
    dynarrayadd(s->anims, a);
    // Points into the list, so it is only good until another range is added.
    return &s->anims.last();
}

animationrange *findanimationrange(skeleton *s, const char *name, bool prefix)
{
    size_t len = strlen(name);
    for(animationrange &a : s->anims)
    {
        if(!a.name)
            continue;
        if(!strcmp(a.name, name))
            return &a;
        // With prefix set, a file name also finds the first of its named ranges: "run.iqm" matches
        // "run.iqm:idle" but not "run.iqm2". Reading a.name[len] is within the text because the
        // first len characters have matched.
        if(prefix && !strncmp(a.name, name, len) && a.name[len] == ':')
            return &a;
    }
    return nullptr;
}

// Links each bone in front of its parent's child list. A parent must stand before its children,
// since a bone's own list is emptied when the loop reaches it. With bones 1 and 2 under bone 0,
// bone 0 points to 2, 2 to 1, and 1 ends the list.
bonerecord *linkbonechildren(bonerecord *bones, int count)
{
    for(int i = 0; i < count; i++)
    {
        bonerecord &b = bones[i];
        b.children = -1;
        if(b.parent < 0)
            b.next = -1;
        else
        {
            b.next = bones[b.parent].children;
            bones[b.parent].children = i;
        }
    }
    return bones;
}

// Turns a transform relative to the parent into one in model space. The parent's base is read
// here, so bones have to be set parents first.
void setbonebase(skeleton *s, int bone, const dualquaternion &local)
{
    bonerecord &b = s->bones[bone];
    if(b.parent >= 0)
        dualquatmultiply(b.base, s->bones[b.parent].base, local);
    else
        b.base = local;
    b.invbase = b.base;
    dualquatinvert(b.invbase);
}

quaternion quaternionfrommatrix(const affinematrix &m)
{
    const affinerow &a = m.a, &b = m.b, &c = m.c;
    quaternion q;
    float trace = a.x + b.y + c.z;
    // Each branch takes the root for a component that is not small and divides by it, which keeps
    // the result accurate. The identity has trace 3, so r = 2 and w = 1. A half turn about x has
    // trace -1 and takes the next branch, where r = 2 and x = 1.
    if(trace > 0)
    {
        float r = sqrtf(trace + 1);
        q.w = 0.5f * r;
        float inv = 0.5f / r;
        q.x = (c.y - b.z) * inv;
        q.y = (a.z - c.x) * inv;
        q.z = (b.x - a.y) * inv;
    }
    else if(a.x > b.y && a.x > c.z)
    {
        float r = sqrtf(1 + a.x - b.y - c.z);
        q.x = 0.5f * r;
        float inv = 0.5f / r;
        q.y = (b.x + a.y) * inv;
        q.z = (a.z + c.x) * inv;
        q.w = (c.y - b.z) * inv;
    }
    else if(b.y > c.z)
    {
        float r = sqrtf(1 + b.y - a.x - c.z);
        q.x = (b.x + a.y) * (0.5f / r);
        q.y = 0.5f * r;
        q.z = (c.y + b.z) * (0.5f / r);
        q.w = (a.z - c.x) * (0.5f / r);
    }
    else
    {
        float r = sqrtf(1 + c.z - a.x - b.y);
        q.x = (a.z + c.x) * (0.5f / r);
        q.y = (c.y + b.z) * (0.5f / r);
        q.z = 0.5f * r;
        q.w = (b.x - a.y) * (0.5f / r);
    }
    return q;
}

// ---- the pose cache ------------------------------------------------------------------------------

int maxgpubones()
{
    int limit = 0;
    if(renderpath == 1 || renderpath == 3)
        limit = maxvpenvparams;
    else if(renderpath == 2)
        limit = maxvsuniforms;
    // What the render path offers, less the reserved vectors, capped by maxskelanimdata. 192
    // vectors hold 64 bones as matrices or 96 as dual quaternions. On any other render path the
    // limit stays 0.
    int avail = limit - reservevpparams - 10;
    if(maxskelanimdata < avail)
        avail = maxskelanimdata;
    return avail / (matskel ? 3 : 2);
}

int skinbonecapacity()
{
    return maxgpubones();
}

static bool framesmatch(const animframes &a, const animframes &b)
{
    // When both frames are the same the mix between them has no effect, so t is not compared.
    return a.fr1 == b.fr1 && a.fr2 == b.fr2 && (a.fr1 == a.fr2 || a.t == b.t);
}

static bool keymatches(const animationkey &e, const partanimframes *as, int n, float pitch, const uint8_t *mask,
                       const ragdollstate *ragdoll)
{
    for(int i = 0; i < n; i++)
    {
        const partanimframes &x = e.as[i], &y = as[i];
        if(!framesmatch(x.cur, y.cur))
            return false;
        // The previous animation matters only while a transition runs. Once interp reaches 1 its
        // frames may differ without a new pose being needed.
        if(x.interp < 1)
        {
            if(x.interp != y.interp || !framesmatch(x.prev, y.prev))
                return false;
        }
        else if(y.interp < 1)
            return false;
    }
    if(e.pitch != pitch || e.partmask != mask || e.ragdoll != ragdoll)
        return false;
    // A ragdoll changes without its key changing, so time decides: a pose last used at 90 is out
    // of date once the ragdoll has moved at 100.
    return !ragdoll || e.lastuse >= ragdolllastmove(ragdoll);
}

// Degrees to radians, as the model scripts use it.
static const float RAD = 0.017453292f;

static vec3 veccross(const vec3 &a, const vec3 &b)
{
    return makevec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

static quaternion quatconjugate(const quaternion &q)
{
    return makequaternion(-q.x, -q.y, -q.z, q.w);
}

// A frame index the data holds: past the frames (a broken animation
// range) it falls back to the nearest frame rather than reading outside.
static int clampframe(const skeleton *s, int f)
{
    if(f < 0)
        return 0;
    // Needs at least one frame, as it would give -1 with none; startpose keeps the posing code
    // from getting that far.
    return f < s->numframes ? f : s->numframes - 1;
}

// The weighted sum of bone b's entries in the record's frames, with the
// previous animation's frames while a transition runs; not normalised.
static void blendbone(const skeleton *s, const partanimframes &k, int b, dualquaternion &d)
{
    const dualquaternion *f = s->framebones;
    const int n = s->numbones;
    const float w = k.interp, t = k.cur.t;
    const dualquaternion &first = f[size_t(clampframe(s, k.cur.fr1)) * n + b];
    const float *src = &first.real.x;
    float *dst = &d.real.x;
    // The first term is written, not added, because d arrives uninitialised. The four weights add
    // up to 1: with interp 0.75, t 0.5 and a previous t of 0 they are 0.375, 0.375, 0.25 and 0.
    for(int i = 0; i < 8; i++)
        dst[i] = src[i] * (w * (1 - t));
    dualquataccumulate(d, f[size_t(clampframe(s, k.cur.fr2)) * n + b], w * t);
    if(w < 1)
    {
        const float pt = k.prev.t;
        dualquataccumulate(d, f[size_t(clampframe(s, k.prev.fr1)) * n + b], (1 - pt) * (1 - w));
        dualquataccumulate(d, f[size_t(clampframe(s, k.prev.fr2)) * n + b], pt * (1 - w));
    }
}

// Unit real part; a sum of zero length (all weights 0) becomes the identity.
static void normalisebone(dualquaternion &d)
{
    float len = sqrtf(d.real.x * d.real.x + d.real.y * d.real.y + d.real.z * d.real.z + d.real.w * d.real.w);
    // Written as a negated comparison so that a NaN length is caught as well.
    if(!(len > 0) || !std::isfinite(len))
    {
        memset(&d, 0, sizeof(d));
        d.real.w = 1;
        return;
    }
    float *v = &d.real.x;
    // The dual part is divided by the same length, since it scales with the real part; otherwise
    // the bone's position would be off.
    for(int i = 0; i < 8; i++)
        v[i] /= len;
}

static const partanimframes &bonerecordof(const uint8_t *partmask, const partanimframes *as, int numanimparts, int b)
{
    // The mask gives each bone's animation part. Without a mask, or for a part that has no record
    // in this call, the first record is used.
    int part = partmask ? partmask[b] : 0;
    return as[part < numanimparts ? part : 0];
}

// forward turned by q, projected into the plane across the axis and made unit; false when nothing is left.
static bool pitchplane(const quaternion &q, const vec3 &axis, const vec3 &forward, vec3 &out)
{
    vec3 e = quatrotate(q, forward);
    // Takes away the share along the axis, which leaves the direction as seen along the axis. A
    // vector almost parallel to the axis leaves too little to normalise and is refused.
    e = vecsub(e, vecscale(axis, vecdot(axis, e)));
    float len = veclength(e);
    if(!(len > 1e-6f))
        return false;
    out = vecscale(e, 1 / len);
    return true;
}

// Spreads the body's pitch over the correcting bones. It first measures how far each target's own
// pose is pitched from its dependency's animated pose, then walks the targets in order and hands
// out what remains. The dependencies must be posed before, and bonepitch reads the resulting
// angles.
void calcpitchcorrections(skeleton *s, float pitch, const vec3 &axis, const vec3 &forward)
{
    for(pitchtarget &t : s->pitchtargets)
    {
        t.deviated = 0;
        if(t.deps < 0 || t.deps >= s->pitchdeps.length())
            continue;
        vec3 e, a;
        // a forward vector on the axis has no pitch to measure: no deviation
        if(!pitchplane(t.pose.real, axis, forward, e) || !pitchplane(s->pitchdeps[t.deps].pose.real, axis, forward, a))
            continue;
        float c = vecdot(e, a);
        // Rounding can push the products of unit vectors slightly past 1, so both sine and cosine
        // are clamped.
        c = c < -1 ? -1 : (c > 1 ? 1 : c);
        vec3 x = veccross(e, a);
        float sn = veclength(x);
        sn = sn > 1 ? 1 : sn;
        // The length of a cross product has no sign; its direction along the axis tells which way
        // the pose deviates.
        if(vecdot(x, axis) < 0)
            sn = -sn;
        t.deviated = atan2f(sn, c) / RAD;
    }
    // All angles are cleared first, because a target's chain may include corrections that a later
    // target has yet to solve, and last call's values would count there.
    for(pitchcorrection &c : s->pitchcorrections)
        c.pitchangle = c.pitchtotal = 0;
    const int numcorrections = s->pitchcorrections.length();
    for(int j = 0; j < s->pitchtargets.length(); j++)
    {
        const pitchtarget &t = s->pitchtargets[j];
        // A target that the animation already deviates by 5 degrees needs only 25 of a pitch of
        // 30; what the corrections on its chain have already turned is taken off below.
        float p = pitch - t.deviated;
        // the chain is bounded by the corrections' count: a broken parent link cannot loop
        int steps = 0;
        for(int k = t.corrects; k >= 0 && k < numcorrections && steps < numcorrections; k = s->pitchcorrections[k].parent, steps++)
            p -= s->pitchcorrections[k].pitchangle;
        // Both limits at 0 mean no limit, here and for the corrections.
        if(t.pitchmin || t.pitchmax)
            p = std::max(t.pitchmin, std::min(p, t.pitchmax));
        for(pitchcorrection &c : s->pitchcorrections)
        {
            if(c.target != j)
                continue;
            float base = c.parent >= 0 && c.parent < numcorrections ? s->pitchcorrections[c.parent].pitchtotal : 0;
            // base is what the parents have turned already, r what is left to do and v this bone's
            // share. For p = 25, a bone with scale 0.5 turns 12.5; its child with scale 1 wants 25
            // but has only 12.5 left, and the total reaches 25.
            float r = p - base, v = c.pitchscale * p;
            // pitchmin bounds only negative shares and pitchmax only positive ones, and a limit
            // can bring a share to 0 but not change its sign.
            if(c.pitchmin || c.pitchmax)
                v = v < 0 ? std::max(v, std::min(c.pitchmin, 0.0f)) : std::max(std::min(v, c.pitchmax), 0.0f);
            // The turn goes no further than the remainder, and is 0 if the remainder points the
            // other way.
            float angle = v >= 0 ? std::max(0.0f, std::min(r, v)) : std::max(v, std::min(r, 0.0f));
            c.pitchangle = angle;
            c.pitchtotal = angle + base;
        }
    }
}

// The angle (degrees) the body's pitch turns bone b by, after the
// animations' no-pitch flags; false for a bone without pitch control.
static bool bonepitch(const skeleton *s, const bonerecord &b, float pitch, const partanimframes &first, float &a)
{
    // A bone's own pitch scale comes before any correction. Pitch 30 with scale 0.5 and offset 5
    // gives 20 degrees, then the limits apply.
    if(b.pitchscale != 0)
    {
        a = pitch * b.pitchscale + b.pitchoffset;
        if(b.pitchmin || b.pitchmax)
            a = std::max(b.pitchmin, std::min(a, b.pitchmax));
    }
    else if(b.correctindex >= 0 && b.correctindex < s->pitchcorrections.length())
        a = s->pitchcorrections[b.correctindex].pitchangle;
    else
        return false;
    // Only the share of the transition that allows pitch counts. If the current animation forbids
    // it and the previous one does not, 20 degrees at interp 0.25 become 15; once interp is 1 they
    // are 0. The caller passes the first record, so its flags decide for all bones.
    const float w = first.interp;
    if(first.cur.anim & animnopitch)
        a = w < 1 && (first.prev.anim & animnopitch) ? 0 : a * (1 - w);
    else if(w < 1 && (first.prev.anim & animnopitch))
        a *= w;
    return true;
}

// Steps shared by both forms: the pitch dependencies posed, then the corrections solved.
static void posepitchdependencies(skeleton *s, const partanimframes *as, float pitch, const vec3 &axis, const vec3 &forward, int numanimparts,
                                  const uint8_t *partmask)
{
    for(int i = 0; i < s->pitchdeps.length(); i++)
    {
        pitchdependency &p = s->pitchdeps[i];
        if(p.bone < 0 || p.bone >= s->numbones)
            continue;
        dualquaternion d;
        blendbone(s, bonerecordof(partmask, as, numanimparts, p.bone), p.bone, d);
        normalisebone(d);
        // Only a parent earlier in the list has been posed in this pass; any other parent is
        // ignored, and the bone starts from model space.
        if(p.parent >= 0 && p.parent < i)
            dualquatmultiply(p.pose, s->pitchdeps[p.parent].pose, d);
        else
            p.pose = d;
    }
    calcpitchcorrections(s, pitch, axis, forward);
}

static int posedcount(const skeleton *s)
{
    // Never 0, so there is always a slot 0, which the blending code falls back on for a bone
    // number out of range.
    return s->posedbonecount > 0 ? s->posedbonecount : 1;
}

// Bones whose parent is not posed before them start from the model's space.
static int posedparent(const skeleton *s, const bonerecord &b, int index)
{
    int parent = b.interpparent;
    return parent >= 0 && parent < s->posedbonecount && parent != index ? parent : -1;
}

// Readies an entry's pose array for a new pose: its upload stamp changes and
// the GL side forgets it as the last source. False when there are no frames
// to pose from.
template<class T> static bool startpose(skeleton *s, T *&data, bonecacheentry &e)
{
    // The array stays with its entry when that is reused for another pose. Its size comes from the
    // skeleton, not from the pose.
    if(!data)
        data = static_cast<T *>(memalloc(sizeof(T) * posedcount(s)));
    // The last uploaded source is known only by its address. Since new values go into the same
    // array, it has to be forgotten or the upload would be taken as done.
    if(modelgl.lastbonesource == data)
        modelgl.lastbonesource = nullptr;
    e.version = nextparamstamp();
    e.dirty = true;
    return s->framebones && s->numframes > 0;
}

void interpbonesmatrix(skeleton *s, const partanimframes *as, float pitch, const vec3 &axis, const vec3 &forward, int numanimparts,
                       const uint8_t *partmask, bonecacheentry &e)
{
    if(!startpose(s, e.mdata, e))
    {
        // Without frames every slot becomes the identity, so whatever draws with the entry shows
        // the bind pose.
        for(int i = 0; i < posedcount(s); i++)
            e.mdata[i] = affineidentity();
        return;
    }
    // Has to come before the loop, because bonepitch reads the angles solved here.
    posepitchdependencies(s, as, pitch, axis, forward, numanimparts, partmask);
    for(int b = 0; b < s->numbones; b++)
    {
        const bonerecord &bone = s->bones[b];
        // A bone without a slot is skipped. The others read their parent's finished slot, so the
        // bone order must put a posed parent before its children.
        const int i = bone.interpindex;
        if(i < 0 || i >= s->posedbonecount)
            continue;
        dualquaternion d;
        blendbone(s, bonerecordof(partmask, as, numanimparts, b), b, d);
        affinematrix m;
        affinefromdualquat(m, d);
        int parent = posedparent(s, bone, i);
        if(parent >= 0)
            affinemultiply(e.mdata[i], e.mdata[parent], m);
        else
            e.mdata[i] = m;
        float a = 0;
        if(!bonepitch(s, bone, pitch, as[0], a))
            continue;
        matrix4x4 turn = matrixidentity();
        matrixrotatecs(turn, cosf(a * RAD), sinf(a * RAD), axis);
        rotationmatrix r;
        // The 4x4 matrix is stored column by column, so elements 0, 4 and 8 form the first row.
        r.a = makevec3(turn.v[0], turn.v[4], turn.v[8]);
        r.b = makevec3(turn.v[1], turn.v[5], turn.v[9]);
        r.c = makevec3(turn.v[2], turn.v[6], turn.v[10]);
        // The turn is applied to the finished slot, about the bone's bind-pose origin. Children
        // multiply onto this slot later and so inherit the pitch.
        affinerotateabout(e.mdata[i], r, bone.base);
    }
}

void interpbonesdualquat(skeleton *s, const partanimframes *as, float pitch, const vec3 &axis, const vec3 &forward, int numanimparts,
                         const uint8_t *partmask, bonecacheentry &e)
{
    if(!startpose(s, e.bdata, e))
    {
        for(int i = 0; i < posedcount(s); i++)
        {
            memset(&e.bdata[i], 0, sizeof(dualquaternion));
            e.bdata[i].real.w = 1;
        }
        return;
    }
    posepitchdependencies(s, as, pitch, axis, forward, numanimparts, partmask);
    for(int b = 0; b < s->numbones; b++)
    {
        const bonerecord &bone = s->bones[b];
        const int i = bone.interpindex;
        if(i < 0 || i >= s->posedbonecount)
            continue;
        dualquaternion d;
        blendbone(s, bonerecordof(partmask, as, numanimparts, b), b, d);
        normalisebone(d);
        int parent = posedparent(s, bone, i);
        if(parent >= 0)
            dualquatmultiply(e.bdata[i], e.bdata[parent], d);
        else
            e.bdata[i] = d;
        float a = 0;
        if(!bonepitch(s, bone, pitch, as[0], a))
            continue;
        quaternion q;
        quatfromaxisangle(q, axis, a * RAD);
        // turned about the bone's bind-pose origin: moved there, turned, moved back
        quaternion t;
        // For a unit base this product is half its translation, which is just what the dual part
        // of a pure move holds, so no factor of 2 appears.
        quatmultiply(t, bone.base.dual, quatconjugate(bone.base.real));
        dualquaternion there = {{0, 0, 0, 1}, t}, back = {{0, 0, 0, 1}, {-t.x, -t.y, -t.z, -t.w}};
        dualquaternion moved;
        dualquatmultiply(moved, e.bdata[i], there);
        dualquatorient(moved, q);
        dualquatmultiply(e.bdata[i], moved, back);
    }
    // A dual quaternion and its negative are the same transform, but a weighted sum of opposite
    // signs would cancel out. The second of each pair is flipped onto the side of the first; pairs
    // are taken in list order, so a flip counts for later pairs. Matrices need no such step.
    for(const antipodepair &p : s->antipodes)
    {
        if(p.a < 0 || p.b < 0 || p.a >= s->posedbonecount || p.b >= s->posedbonecount)
            continue;
        const quaternion &x = e.bdata[p.a].real, &y = e.bdata[p.b].real;
        if(x.x * y.x + x.y * y.y + x.z * y.z + x.w * y.w < 0)
        {
            float *v = &e.bdata[p.b].real.x;
            for(int k = 0; k < 8; k++)
                v[k] = -v[k];
        }
    }
}

// Returns the pose for these animations, pitch, part mask and ragdoll, posing it only if no entry
// matches. A new entry can move the list, so the reference should not be kept across another call.
// At least one record must be passed, even for n = 0.
bonecacheentry &findbonecache(skeleton *s, modelpart *p, const partanimframes *as, int n, float pitch, const vec3 &axis,
                              const vec3 &forward, const ragdollstate *ragdoll)
{
    if(n < 1)
        n = 1;
    if(n > 3)
        n = 3;
    // Parts with different masks pose the same animations differently, so the mask belongs to the
    // key. It is compared by address, not by content.
    const uint8_t *mask = nullptr;
    if(p && p->model && p->model->skeletal())
        mask = static_cast<skeletalpart *>(p)->partmask;
    int found = -1;
    // The form of the poses is fixed by the first entry and holds until the cache is flushed. A
    // change of settings therefore shows only after a flush.
    if(s->skelcache.empty())
    {
        s->usegpuskin = s->numframes > 0 && skeletalgpuskinning(s);
        s->usematrixskin = matskel != 0;
    }
    else
    {
        for(int i = 0; i < s->skelcache.length(); i++)
        {
            bonecacheentry &e = s->skelcache[i];
            if(keymatches(e, as, n, pitch, mask, ragdoll))
            {
                e.lastuse = gamemillis;
                return e;
            }
            // Only an entry not used at the current game time may be overwritten, as the others
            // may still be needed for this frame. If all are in use the list grows by one.
            if(found < 0 && e.lastuse < gamemillis)
                found = i;
        }
    }
    if(found < 0)
    {
        bonecacheentry fresh;
        resetkey(fresh);
        dynarrayadd(s->skelcache, fresh);
        found = s->skelcache.length() - 1;
    }
    bonecacheentry &e = s->skelcache[found];
    for(int i = 0; i < n; i++)
        e.as[i] = as[i];
    e.pitch = pitch;
    e.partmask = mask;
    e.ragdoll = ragdoll;
    ragdollposeview view;
    // With no ragdoll definition, or no pose to be had from the state, the animation is used,
    // though the entry is still keyed by the ragdoll.
    if(ragdoll && s->ragdoll && ragdollposeof(ragdoll, view))
    {
        if(s->usematrixskin)
            ragdollbonesmatrix(s, view, e, p);
        else
            ragdollbonesdualquat(s, view, e, p);
    }
    else if(s->usematrixskin)
        interpbonesmatrix(s, as, pitch, axis, forward, n, mask, e);
    else
        interpbonesdualquat(s, as, pitch, axis, forward, n, mask, e);
    e.lastuse = gamemillis;
    return e;
}

void flushskeleton(skeleton *s, bool full)
{
    for(bonecacheentry &e : s->skelcache)
    {
        for(partanimframes &a : e.as)
            a.cur.fr1 = -1;
        memfree(e.bdata);
        memfree(e.mdata);
        e.bdata = nullptr;
        e.mdata = nullptr;
    }
    dynarrayshrink(s->skelcache, 0);
    // The stored uniform locations are dropped too and the table is set up again empty; a skeleton
    // whose table was never made is left alone.
    if(s->uniformlocations.buckets)
    {
        chainedtabledestroy(s->uniformlocations);
        chainedtableinit(s->uniformlocations, 32);
    }
    // The arrays were just freed, and a new one could get an old address and be mistaken for data
    // already uploaded.
    modelgl.lastbonesource = modelgl.lastblendsource = nullptr;
    // A full flush also clears the vertex buffers of every user. Their cleanup calls back here
    // with full off, which ends the recursion.
    if(full)
        for(skeletalmeshgroup *g : s->users)
            g->cleanup();
}

// ---- blend combinations ------------------------------------------------------------------------

// The hash of a combination as its equality sees it: weights compared as
// floats, so a zero of either sign hashes alike.
static uint32_t blendhash(const uint8_t *bones, const float *weights)
{
    uint32_t h = 2166136261u;
    for(int k = 0; k < 4; k++)
    {
        uint32_t bits = 0;
        if(weights[k] != 0)
            memcpy(&bits, &weights[k], sizeof(bits));
        h = (h ^ bones[k]) * 16777619u;
        h = (h ^ bits) * 16777619u;
        h ^= h >> 15;
    }
    return h * 0x2C1B3C6Du;
}

static bool sameblend(const blendcombination &c, const uint8_t *bones, const float *weights)
{
    return !memcmp(c.bones, bones, 4) && c.weights[0] == weights[0] && c.weights[1] == weights[1] && c.weights[2] == weights[2] &&
           c.weights[3] == weights[3];
}

static int32_t *probeblendslot(skeletalmeshgroup *g, const uint8_t *bones, const float *weights)
{
    // The mask works because the slot count is a power of two. The walk ends at a match or at a
    // slot holding 0, and empty slots always remain since findblendslot keeps the index at most
    // half full.
    uint32_t mask = uint32_t(g->blendindex.count - 1);
    for(uint32_t i = blendhash(bones, weights) & mask;; i = (i + 1) & mask)
    {
        int32_t &slot = g->blendindex.buf[i];
        if(!slot || sameblend(g->blendcombos[slot - 1], bones, weights))
            return &slot;
    }
}

// The index slot of an equal combination (holding its index + 1), or the
// empty one where a new one goes. The index is built again whenever it does
// not cover the list as it is, or would be more than half full.
static int32_t *findblendslot(skeletalmeshgroup *g, const uint8_t *bones, const float *weights)
{
    const int n = g->blendcombos.length();
    // 64 slots serve up to 32 combinations. For the next one n is 32, 66 > 64, and the index is
    // rebuilt with 256 slots, the first power of two not below 132.
    if(g->blendindexed != n || 2 * (n + 1) > g->blendindex.count)
    {
        int size = 64;
        while(size < 4 * (n + 1))
            size *= 2;
        dynarrayfree(g->blendindex);
        dynarraygrow(g->blendindex, size);
        g->blendindex.count = size;
        for(int i = 0; i < n; i++)
        {
            const blendcombination &c = g->blendcombos[i];
            int32_t *slot = probeblendslot(g, c.bones, c.weights);
            // equal ones after the first are never found by the search
            if(!*slot)
                *slot = i + 1;
        }
        g->blendindexed = n;
    }
    return probeblendslot(g, bones, weights);
}

// Keeps the four largest weights, sorted and scaled to a sum of 1, and returns the position of an
// equal combination or of a new one. size receives the number of weights kept. The position is
// valid until sortblendcombinations renumbers the list.
int addblendcombination(skeletalmeshgroup *g, const int *bones, const float *weights, int n, int &size)
{
    float w[4] = {0, 0, 0, 0};
    uint8_t b[4] = {0, 0, 0, 0};
    int listed = 0;
    for(int i = 0; i < n; i++)
    {
        // Drops tiny weights, and NaN too, since every comparison with it is false.
        if(!(weights[i] > 0.001f))
            continue;
        int at = 0;
        // Insertion into a falling order; equal weights keep the order they came in. A weight that
        // belongs behind the fourth is dropped, and inserting into a full list pushes out the
        // smallest.
        while(at < listed && !(w[at] < weights[i]))
            at++;
        if(at >= 4)
            continue;
        int last = listed < 4 ? listed : 3;
        for(int k = last; k > at; k--)
        {
            w[k] = w[k - 1];
            b[k] = b[k - 1];
        }
        w[at] = weights[i];
        // vertices keep 8-bit bones
        b[at] = uint8_t(bones[i]);
        if(listed < 4)
            listed++;
    }
    // Restores the sum after weights were dropped: 0.6 and 0.2 become 0.75 and 0.25. With nothing
    // kept the division is skipped, and the result is bone 0 with all weights 0, counted as size
    // 1.
    if(listed)
    {
        float sum = 0;
        for(int k = 0; k < 4; k++)
            sum += w[k];
        float inv = 1 / sum;
        for(int k = 0; k < 4; k++)
            w[k] *= inv;
    }
    size = w[1] == 0 ? 1 : (w[2] == 0 ? 2 : (w[3] == 0 ? 3 : 4));
    int32_t *slot = findblendslot(g, b, w);
    if(*slot)
    {
        g->blendcombos[*slot - 1].uses++;
        return *slot - 1;
    }
    // Counts distinct combinations per size, not vertices; chooseblendweights plans the slots from
    // these numbers.
    g->numblends[size - 1]++;
    blendcombination c;
    memset(&c, 0, sizeof(c));
    c.uses = 1;
    c.index = g->blendcombos.length();
    memcpy(c.weights, w, sizeof(w));
    memcpy(c.bones, b, 4);
    dynarrayadd(g->blendcombos, c);
    *slot = g->blendcombos.length();
    // Records that the index covers the new combination, so the next search does not build it
    // again.
    g->blendindexed = g->blendcombos.length();
    return c.index;
}

static int weightcount(const blendcombination &c)
{
    // The weights fall, so the first zero ends them. A combination with no weight at all still
    // counts as 1.
    int k = 1;
    while(k < 4 && c.weights[k] != 0)
        k++;
    return k;
}

// Puts combinations with more weights first and renumbers the vertices to match. The blending
// functions stop at the first combination without a slot, so those with slots have to form the
// front of the list.
void sortblendcombinations(skeletalmeshgroup *g)
{
    int n = g->blendcombos.length();
    if(!n)
        return;
    // stable: more weights first, creation order within a size
    dynarray<blendcombination> sorted;
    for(int size = 4; size >= 1; size--)
        for(blendcombination &c : g->blendcombos)
            if(weightcount(c) == size)
                dynarrayadd(sorted, c);
    int32_t *remap = static_cast<int32_t *>(memalloc(sizeof(int32_t) * n));
    // index still holds the creation position here, which is what the vertices refer to. If
    // combination 0 has one weight and combination 1 has two, they swap, and remap becomes 1, 0.
    for(int i = 0; i < n; i++)
        remap[sorted[i].index] = i;
    for(int i = 0; i < n; i++)
        sorted[i].index = i;
    for(mesh *mm : g->meshes)
    {
        skeletalmesh *m = static_cast<skeletalmesh *>(mm);
        for(int v = 0; v < m->numverts; v++)
            if(m->verts[v].blend >= 0 && m->verts[v].blend < n)
                m->verts[v].blend = remap[m->verts[v].blend];
    }
    memfree(remap);
    dynarrayfree(g->blendcombos);
    g->blendcombos = sorted;
    // the reading is over: the index would name the old places
    dynarrayfree(g->blendindex);
    g->blendindexed = 0;
}

// Turns weights into bytes that add up to exactly 255. Cutting off fractions loses a little, which
// is handed back one by one from the front: four times 0.25 gives 63 each, a sum of 252, and ends
// as 64, 64, 64, 63.
void quantiseweights(const float *weights, uint8_t *out)
{
    int sum = 0;
    for(int k = 0; k < 4; k++)
    {
        float w = weights[k] * 255.0f;
        int q = w > 0 ? int(w) : 0;
        if(q > 255)
            q = 255;
        out[k] = uint8_t(q);
        sum += q;
    }
    // Both loops go round as often as needed, and the range tests keep a byte from wrapping past 0
    // or 255.
    while(sum > 255)
        for(int k = 0; k < 4 && sum > 255; k++)
            if(out[k] > 0)
            {
                out[k]--;
                sum--;
            }
    while(sum < 255)
        for(int k = 0; k < 4 && sum < 255; k++)
            if(out[k] < 255)
            {
                out[k]++;
                sum++;
            }
}

// Decides how many weights the vertex shader blends itself; larger combinations are blended
// beforehand, as far as the capacity allows. With room for 50 and 20 of size four, 40 of size
// three, the 30 left are too few, so the answer is 3 and only the 20 get slots.
int chooseblendweights(skeletalmeshgroup *g, int capacity)
{
    int four = g->numblends[3], three = g->numblends[2], two = g->numblends[1];
    int weights = 1;
    if(capacity < four)
        weights = 4;
    else if(capacity - four < three)
        weights = 3;
    else if(capacity - four - three < two)
        weights = 2;
    int skinbones = g->skel ? g->skel->skinbonecount : 0;
    // Slots are numbered from 0 again in list order, so after the sort the combinations that have
    // one come first.
    g->vblends = 0;
    for(blendcombination &c : g->blendcombos)
    {
        int k = weightcount(c);
        if(k > 1 && k > weights)
            c.index = skinbones + g->vblends++;
        else
            c.index = -1;
    }
    return weights;
}

// The blend entry's array of numblends transforms, allocated on first use.
template<class T>
static T *blendarray(T *&data, const skeletalmeshgroup *g)
{
    // The size depends on vblends, so the array has to be freed, as cleanup does, before the slots
    // are dealt out anew.
    if(!data)
        data = static_cast<T *>(memalloc(sizeof(T) * (g->vblends > 0 ? g->vblends : 1)));
    return data;
}

// Whether combination c has a pre-blended slot inside the entry; the
// combinations are sorted, so the first without one ends the blended ones.
static bool blendslot(const skeletalmeshgroup *g, const blendcombination &c, int &at)
{
    // The index counts from the first skin bone, as the vertices need it; the entry's array holds
    // only the blended slots, so the skin bones are subtracted.
    at = c.index - g->skel->skinbonecount;
    return c.index >= 0;
}

void blendbonesmatrix(skeletalmeshgroup *g, const bonecacheentry &pose, blendcacheentry &entry)
{
    const skeleton *s = g->skel;
    entry.version = nextparamstamp();
    entry.dirty = true;
    affinematrix *out = blendarray(entry.mdata, g);
    // The same array is about to get new values, so the GL side must not take it as already
    // uploaded.
    if(modelgl.lastblendsource == out)
        modelgl.lastblendsource = nullptr;
    if(!pose.mdata)
        return;
    for(const blendcombination &c : g->blendcombos)
    {
        int at = 0;
        if(!blendslot(g, c, at))
            break;
        if(at < 0 || at >= g->vblends)
            continue;
        float sum[12] = {0};
        // Only combinations with two or more weights have slots, so counting starts at 2.
        const int terms = c.weights[2] == 0 ? 2 : (c.weights[3] == 0 ? 3 : 4);
        for(int k = 0; k < terms; k++)
        {
            // A bone number past the posed ones falls back to slot 0, which always exists, so
            // nothing outside the pose is read.
            int b = c.skinbones[k] < s->posedbonecount ? c.skinbones[k] : 0;
            const float *src = &pose.mdata[b].a.x;
            for(int i = 0; i < 12; i++)
                sum[i] += src[i] * c.weights[k];
        }
        memcpy(&out[at], sum, sizeof(sum));
    }
}

void blendbonesdualquat(skeletalmeshgroup *g, const bonecacheentry &pose, blendcacheentry &entry)
{
    const skeleton *s = g->skel;
    entry.version = nextparamstamp();
    entry.dirty = true;
    dualquaternion *out = blendarray(entry.bdata, g);
    if(modelgl.lastblendsource == out)
        modelgl.lastblendsource = nullptr;
    if(!pose.bdata)
        return;
    // the shader normalises what it blends itself
    const bool normalise = !s->usegpuskin || g->vweights < 2;
    // Stops at the first combination without a slot, like the matrix form, and so depends on the
    // sorted order.
    for(const blendcombination &c : g->blendcombos)
    {
        int at = 0;
        if(!blendslot(g, c, at))
            break;
        if(at < 0 || at >= g->vblends)
            continue;
        const int terms = c.weights[2] == 0 ? 2 : (c.weights[3] == 0 ? 3 : 4);
        dualquaternion d;
        memset(&d, 0, sizeof(d));
        for(int k = 0; k < terms; k++)
        {
            int b = c.skinbones[k] < s->posedbonecount ? c.skinbones[k] : 0;
            if(k == 0)
            {
                const float *src = &pose.bdata[b].real.x;
                float *dst = &d.real.x;
                for(int i = 0; i < 8; i++)
                    dst[i] = src[i] * c.weights[0];
            }
            else
                dualquataccumulate(d, pose.bdata[b], c.weights[k]);
        }
        if(normalise)
            normalisebone(d);
        out[at] = d;
    }
}

void blendbones(skeletalmeshgroup *g, const bonecacheentry &pose, blendcacheentry &entry)
{
    // A pose is held in the form its skeleton was using, and the entry gets its blends in that
    // same form.
    if(pose.mdata)
        blendbonesmatrix(g, pose, entry);
    if(pose.bdata)
        blendbonesdualquat(g, pose, entry);
}
