// Skeletons shared by name, their pose caches, and the blend combinations of skeletal meshgroups.
#include "engine/model/skelmodel.h"

#include <cmath>
#include <cstring>

#include "base/fixedtext.h"
#include "base/memory.h"
#include "engine/model/modelformats.h"
#include "engine/render/glfuncs.h"
#include "engine/script/ident.h"
#include "engine/shader/shader.h"
#include "engine/shell/shell.h"

INTVARP(gpuskel, 0, 1, 1);
INTVARR(maxskelanimdata, 192);

extern int32_t reservevpparams;

chainedtable<keyedentry<skeleton *>> skeletontable;

static int32_t neverlastmove(const ragdollstate *)
{
    return 0;
}
int32_t (*ragdolllastmove)(const ragdollstate *r) = neverlastmove;

// ---- meshes and groups ---------------------------------------------------------------------------

skeletalmesh::~skeletalmesh()
{
    memfree(verts);
    memfree(bumpverts);
    memfree(tris);
}

static void resetkey(animationkey &k)
{
    for(partanimframes &a : k.as)
    {
        memset(&a, 0, sizeof(a));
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
        if(skel->name)
            removeallfromlist(skel->users, this);
        else
        {
            destroyskeleton(skel);
            delete skel;
        }
        skel = nullptr;
    }
    cleanup();
    dynarrayfree(blendcombos);
}

int skeletalmeshgroup::totalframes() const
{
    return skel && skel->numframes > 0 ? skel->numframes : 1;
}

int skeletalmeshgroup::findtag(const char *name)
{
    return findskeletontag(skel, name);
}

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
        if(!skel->skelcache.empty() && skel->usegpuskin == gpu && skel->usematrixskin == (matskel != 0))
        {
            if(normals != vnorms || tangents != vtangents)
                cleanup();
        }
        else
            flushskeleton(skel, true);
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
        e.key = s->name;
        e.value = s;
        chainedtableaccess(skeletontable, static_cast<const char *>(s->name), e);
    }
    g->skel = s;
    dynarrayadd(s->users, g);
    s->shared++;
}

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
        if(prefix && !strncmp(a.name, name, len) && a.name[len] == ':')
            return &a;
    }
    return nullptr;
}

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

quaternion quaternionfrommatrix(const affinematrix &m)
{
    const affinerow &a = m.a, &b = m.b, &c = m.c;
    quaternion q;
    float trace = a.x + b.y + c.z;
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

int skinbonecapacity()
{
    int p = 0;
    if(renderpath == 1 || renderpath == 3)
        p = maxvpenvparams;
    else if(renderpath == 2)
        p = maxvsuniforms;
    int avail = p - reservevpparams - 10;
    if(maxskelanimdata < avail)
        avail = maxskelanimdata;
    return avail / (matskel ? 3 : 2);
}

static bool framesmatch(const animframes &a, const animframes &b)
{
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
    return !ragdoll || e.lastuse >= ragdolllastmove(ragdoll);
}

static void blendframes(const skeleton *s, const animframes &f, int b, dualquaternion &out)
{
    const dualquaternion &d1 = s->framebones[f.fr1 * s->numbones + b];
    const dualquaternion &d2 = s->framebones[f.fr2 * s->numbones + b];
    memset(&out, 0, sizeof(out));
    dualquataccumulate(out, d1, 1 - f.t);
    dualquataccumulate(out, d2, f.t);
}

static bool frameinside(const skeleton *s, const animframes &f)
{
    return f.fr1 >= 0 && f.fr2 >= 0 && f.fr1 < s->numframes && f.fr2 < s->numframes;
}

// Least posing: each bone from its animation part's frames, cross-faded
// with the previous pair; the result normalised so matrices stay rigid.
static void interpolatebones(skeleton *s, bonecacheentry &e, int n)
{
    if(!e.bdata)
        e.bdata = static_cast<dualquaternion *>(memalloc(sizeof(dualquaternion) * (s->posedbonecount ? s->posedbonecount : 1)));
    if(s->usematrixskin && !e.mdata)
        e.mdata = static_cast<affinematrix *>(memalloc(sizeof(affinematrix) * (s->posedbonecount ? s->posedbonecount : 1)));
    for(int b = 0; b < s->numbones; b++)
    {
        int part = e.partmask && n > 1 ? e.partmask[b] : 0;
        if(part >= n)
            part = 0;
        const partanimframes &as = e.as[part];
        int index = s->bones[b].interpindex;
        if(index < 0 || index >= s->posedbonecount)
            continue;
        dualquaternion &d = e.bdata[index];
        if(!s->framebones || !frameinside(s, as.cur))
        {
            memset(&d, 0, sizeof(d));
            d.real.w = 1;
        }
        else
        {
            blendframes(s, as.cur, b, d);
            if(as.interp < 1 && frameinside(s, as.prev))
            {
                dualquaternion p;
                blendframes(s, as.prev, b, p);
                dualquaternion sum;
                memset(&sum, 0, sizeof(sum));
                dualquataccumulate(sum, d, as.interp);
                dualquataccumulate(sum, p, 1 - as.interp);
                d = sum;
            }
            float len = sqrtf(d.real.x * d.real.x + d.real.y * d.real.y + d.real.z * d.real.z + d.real.w * d.real.w);
            if(len > 0)
            {
                float k = 1 / len;
                d.real.x *= k, d.real.y *= k, d.real.z *= k, d.real.w *= k;
                d.dual.x *= k, d.dual.y *= k, d.dual.z *= k, d.dual.w *= k;
            }
            else
            {
                memset(&d, 0, sizeof(d));
                d.real.w = 1;
            }
        }
        // frames are relative to the parent's pose; parents are posed first
        int parent = s->bones[b].interpparent;
        if(parent >= 0 && parent < b && s->bones[parent].interpindex >= 0)
        {
            dualquaternion composed;
            dualquatmultiply(composed, e.bdata[s->bones[parent].interpindex], d);
            d = composed;
        }
        if(e.mdata)
            affinefromdualquat(e.mdata[index], d);
    }
    e.version = nextparamstamp();
    e.dirty = true;
}

bonecacheentry &findbonecache(skeleton *s, modelpart *p, const partanimframes *as, int n, float pitch, const vec3 &, const vec3 &,
                              const ragdollstate *ragdoll)
{
    if(n < 1)
        n = 1;
    if(n > 3)
        n = 3;
    const uint8_t *mask = nullptr;
    if(p && p->model && p->model->skeletal())
        mask = static_cast<skeletalpart *>(p)->partmask;
    int found = -1;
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
    interpolatebones(s, e, n);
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
    if(s->uniformlocations.buckets)
    {
        chainedtabledestroy(s->uniformlocations);
        chainedtableinit(s->uniformlocations, 32);
    }
    if(full)
        for(skeletalmeshgroup *g : s->users)
            g->cleanup();
}

// ---- blend combinations ------------------------------------------------------------------------

int addblendcombination(skeletalmeshgroup *g, const int *bones, const float *weights, int n, int &size)
{
    float w[4] = {0, 0, 0, 0};
    uint8_t b[4] = {0, 0, 0, 0};
    int listed = 0;
    for(int i = 0; i < n; i++)
    {
        if(!(weights[i] > 0.001f))
            continue;
        int at = 0;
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
    for(int i = 0; i < g->blendcombos.length(); i++)
    {
        blendcombination &c = g->blendcombos[i];
        if(!memcmp(c.bones, b, 4) && c.weights[0] == w[0] && c.weights[1] == w[1] && c.weights[2] == w[2] && c.weights[3] == w[3])
        {
            c.uses++;
            return i;
        }
    }
    g->numblends[size - 1]++;
    blendcombination c;
    memset(&c, 0, sizeof(c));
    c.uses = 1;
    c.index = g->blendcombos.length();
    memcpy(c.weights, w, sizeof(w));
    memcpy(c.bones, b, 4);
    dynarrayadd(g->blendcombos, c);
    return c.index;
}

static int weightcount(const blendcombination &c)
{
    int k = 1;
    while(k < 4 && c.weights[k] != 0)
        k++;
    return k;
}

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
}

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

void blendbones(skeletalmeshgroup *g, const bonecacheentry &pose, blendcacheentry &entry)
{
    skeleton *s = g->skel;
    int count = g->vblends ? g->vblends : 1;
    if(!entry.bdata)
        entry.bdata = static_cast<dualquaternion *>(memalloc(sizeof(dualquaternion) * count));
    if(s->usematrixskin && !entry.mdata)
        entry.mdata = static_cast<affinematrix *>(memalloc(sizeof(affinematrix) * count));
    for(const blendcombination &c : g->blendcombos)
    {
        int at = c.index - s->skinbonecount;
        if(c.index < s->skinbonecount || at >= g->vblends)
            continue;
        dualquaternion sum;
        memset(&sum, 0, sizeof(sum));
        for(int k = 0; k < 4 && c.weights[k] != 0; k++)
        {
            int b = c.skinbones[k];
            if(b >= s->posedbonecount || !pose.bdata)
                continue;
            // every term on the first bone's hemisphere, then a plain sum
            dualquaternion d = pose.bdata[b];
            if(k > 0)
                dualquatalign(d, pose.bdata[c.skinbones[0]]);
            const float *src = &d.real.x;
            float *dst = &sum.real.x;
            for(int i = 0; i < 8; i++)
                dst[i] += src[i] * c.weights[k];
        }
        float len = sqrtf(sum.real.x * sum.real.x + sum.real.y * sum.real.y + sum.real.z * sum.real.z + sum.real.w * sum.real.w);
        if(len > 0)
        {
            float k = 1 / len;
            sum.real.x *= k, sum.real.y *= k, sum.real.z *= k, sum.real.w *= k;
            sum.dual.x *= k, sum.dual.y *= k, sum.dual.z *= k, sum.dual.w *= k;
        }
        else
            sum.real.w = 1;
        entry.bdata[at] = sum;
        if(entry.mdata)
        {
            // matrices blend linearly, as the shader would blend them
            affinematrix m;
            memset(&m, 0, sizeof(m));
            for(int k = 0; k < 4 && c.weights[k] != 0; k++)
            {
                int b = c.skinbones[k];
                if(b >= s->posedbonecount || !pose.mdata)
                    continue;
                const float *src = &pose.mdata[b].a.x;
                float *dst = &m.a.x;
                for(int i = 0; i < 12; i++)
                    dst[i] += src[i] * c.weights[k];
            }
            entry.mdata[at] = m;
        }
    }
    entry.version = nextparamstamp();
    entry.dirty = true;
}
