// Drawing skeletal meshgroups: posing through the pose cache, CPU skinning into the vertex cache, binding, drawing and link matrices.
#include <GL/gl.h>
#include <GL/glext.h>
#include <cstring>

#include "engine/model/modelanim.h"
#include "engine/model/modelformats.h"
#include "engine/model/modelskin.h"
#include "engine/model/skelmodel.h"
#include "engine/render/glcaps.h"
#include "engine/render/glfuncs.h"
#include "engine/render/render.h"
#include "engine/shell/shell.h"

extern int32_t matskel;

namespace
{

bool usebuffers()
{
    return modelbuffersusable();
}

bool entryhasdata(const skinnedcacheentry &e)
{
    return usebuffers() ? e.vbuf != 0 : e.vertexdata != nullptr;
}

const void *vertexsource(const skinnedcacheentry &e)
{
    return usebuffers() ? reinterpret_cast<const void *>(uintptr_t(e.vbuf)) : e.vertexdata;
}

// An array pointer n bytes into the entry's vertices: a buffer offset or client memory.
const void *vertexat(const skinnedcacheentry &e, int n)
{
    if(usebuffers())
        return reinterpret_cast<const void *>(uintptr_t(n));
    return e.vertexdata + n;
}

bool framesequal(const animframes &a, const animframes &b)
{
    return a.fr1 == b.fr1 && a.fr2 == b.fr2 && a.t == b.t;
}

bool keysequal(const animationkey &a, const animationkey &b)
{
    for(int i = 0; i < 3; i++)
        if(!framesequal(a.as[i].cur, b.as[i].cur) || !framesequal(a.as[i].prev, b.as[i].prev) || a.as[i].interp != b.as[i].interp)
            return false;
    return a.pitch == b.pitch && a.partmask == b.partmask && a.ragdoll == b.ragdoll;
}

void copykey(animationkey &to, const animationkey &from)
{
    for(int i = 0; i < 3; i++)
        to.as[i] = from.as[i];
    to.pitch = from.pitch;
    to.partmask = from.partmask;
    to.ragdoll = from.ragdoll;
}

// The vertex and blend caches' rule: the entry owned by the pose when its
// key still matches, else the first free or stale entry, else the last.
template<class E>
E &findcacheentry(E *entries, const bonecacheentry &pose, int owner, bool (*hasdata)(const E &))
{
    for(int i = 0; i < SKINNEDCACHESIZE; i++)
    {
        E &e = entries[i];
        if(e.owner != owner)
            continue;
        if(keysequal(e, pose))
            return e;
        e.owner = -1;
        break;
    }
    for(int i = 0; i < SKINNEDCACHESIZE; i++)
    {
        E &e = entries[i];
        if(!hasdata(e) || e.owner < 0 || e.lastuse < gamemillis)
            return e;
    }
    return entries[SKINNEDCACHESIZE - 1];
}

bool blendhasdata(const blendcacheentry &e)
{
    return e.bdata != nullptr;
}

void bindskeletalbuffers(skeletalmeshgroup *g, const skinnedcacheentry &entry, bool noskin)
{
    bindmodelvertexarrays(vertexsource(entry), g->ebuf, entry.vbuf, entry.vertexdata, g->vertsize, g->vnorms || g->vtangents, noskin);
}

void drawskeletalmesh(skeletalmeshgroup *g, skeletalmesh *m, const skinnedcacheentry &entry, bool noskin)
{
    const void *source = vertexsource(entry);
    if(!noskin && modelgl.glowunit)
    {
        if(glClientActiveTextureARB_)
            glClientActiveTextureARB_(GL_TEXTURE1_ARB);
        if(!modelgl.secondtexcoords)
        {
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            modelgl.secondtexcoords = true;
        }
        if(modelgl.lastsecondtexcoordsource != source)
        {
            glTexCoordPointer(2, GL_FLOAT, g->vertsize, vertexat(entry, 12));
            modelgl.lastsecondtexcoordsource = source;
        }
        if(glClientActiveTextureARB_)
            glClientActiveTextureARB_(GL_TEXTURE0_ARB);
    }
    else if(modelgl.secondtexcoords)
        disablesecondtexcoords();
    if(!m->elen)
        return;
    const void *indices = usebuffers() ? reinterpret_cast<const void *>(uintptr_t(m->eoffset) * sizeof(uint16_t)) : g->edata + m->eoffset;
    if(glcaps.hasdrawrange && glDrawRangeElementsEXT_)
        glDrawRangeElementsEXT_(GL_TRIANGLES, m->minvert, m->maxvert, m->elen, GL_UNSIGNED_SHORT, indices);
    else
        glDrawElements(GL_TRIANGLES, m->elen, GL_UNSIGNED_SHORT, indices);
    extravertcount += m->numverts;
}

void drawmeshes(skeletalmeshgroup *g, const skinnedcacheentry &entry, const partanimframes *as, modelpart *p)
{
    bool noskin = as[0].cur.anim & animnoskin;
    bindskeletalbuffers(g, entry, noskin);
    for(int i = 0; i < g->meshes.length() && i < p->skins.length(); i++)
    {
        skeletalmesh *m = static_cast<skeletalmesh *>(g->meshes[i]);
        bindskin(p->skins[i], m, as);
        drawskeletalmesh(g, m, entry, noskin);
    }
}

// Column-order 4x4 of m with the part's move added and the model's scale applied.
void storelink(partlink &l, const affinematrix &m, const modelpart *p)
{
    float s = p->model->scale;
    float *v = l.matrix.v;
    const affinerow *rows[3] = {&m.a, &m.b, &m.c};
    for(int r = 0; r < 3; r++)
    {
        v[r] = rows[r]->x;
        v[4 + r] = rows[r]->y;
        v[8 + r] = rows[r]->z;
        v[3 + 4 * r] = 0;
    }
    v[12] = (m.a.w + p->translate[0]) * s;
    v[13] = (m.b.w + p->translate[1]) * s;
    v[14] = (m.c.w + p->translate[2]) * s;
    v[15] = 1;
}

// The link matrices of the part's tags: the bone's base pose times the tag,
// carried by the pose's transform of the bone when there is a pose.
void computelinkmatrices(skeleton *s, modelpart *p, const bonecacheentry *pose)
{
    for(partlink &l : p->links)
    {
        if(l.tag < 0 || l.tag >= s->tags.length())
            continue;
        const skeletontag &t = s->tags[l.tag];
        if(t.bone < 0 || t.bone >= s->numbones)
            continue;
        dualquaternion d = s->bones[t.bone].base;
        int posed = s->bones[t.bone].interpindex;
        if(pose && pose->bdata && posed >= 0 && posed < s->posedbonecount)
        {
            dualquaternion moved;
            dualquatmultiply(moved, pose->bdata[posed], d);
            d = moved;
        }
        affinematrix bone, m;
        affinefromdualquat(bone, d);
        affinemultiply(m, bone, t.matrix);
        storelink(l, m, p);
    }
}

} // namespace

bool skeletalgpuskinning(const skeleton *)
{
    // the vertex programs that skin on the GPU are not written yet
    return false;
}

void renderskeletalmeshgroup(skeletalmeshgroup *g, const partanimframes *as, float pitch, const vec3 &axis, const vec3 &forward, dynent *,
                             modelpart *p)
{
    skeleton *s = g->skel;
    if(!s || !p)
        return;
    bool normals = false, tangents = false;
    partvertexkind(p, normals, tangents);
    const bool norender = as[0].cur.anim & animnorender;
    const bool animated = s->numframes > 0 && s->framebones;
    bool flushed = false;
    if(animated && (s->skelcache.empty() || s->usegpuskin != skeletalgpuskinning(s) || s->usematrixskin != (matskel != 0)))
    {
        flushskeleton(s, true);
        endmodelarrays();
        flushed = true;
    }
    if(!flushed && (normals != g->vnorms || tangents != g->vtangents))
    {
        g->cleanup();
        endmodelarrays();
    }
    if(!animated)
    {
        if(!norender)
        {
            skinnedcacheentry &entry = g->skincache[0];
            if(!entryhasdata(entry) && !buildskeletalbuffers(g, normals, tangents, entry))
                return;
            drawmeshes(g, entry, as, p);
        }
        computelinkmatrices(s, p, nullptr);
        return;
    }
    bonecacheentry &pose = findbonecache(s, p, as, p->numanimparts, pitch, axis, forward, nullptr);
    const int owner = int(&pose - s->skelcache.buf);
    if(!norender)
    {
        skinnedcacheentry &entry = findcacheentry(g->skincache, pose, owner, entryhasdata);
        entry.lastuse = gamemillis;
        if(!entryhasdata(entry) && !buildskeletalbuffers(g, normals, tangents, entry))
            return;
        blendcacheentry *blend = nullptr;
        if(g->vblends)
        {
            blend = &findcacheentry(g->blendcache, pose, owner, blendhasdata);
            blend->lastuse = gamemillis;
            if(blend->owner != owner)
            {
                blend->owner = owner;
                copykey(*blend, pose);
                blendbones(g, pose, *blend);
            }
        }
        if(entry.owner != owner)
        {
            entry.owner = owner;
            copykey(entry, pose);
            uint8_t *dest = usebuffers() ? g->vdata : entry.vertexdata;
            for(mesh *mm : g->meshes)
            {
                skeletalmesh *m = static_cast<skeletalmesh *>(mm);
                uint8_t *at = dest + size_t(m->voffset) * g->vertsize;
                if(s->usematrixskin)
                    skinwithmatrices(m, pose.mdata, blend ? blend->mdata : nullptr, s->skinbonecount, g->vnorms, g->vtangents, at);
                else
                    skinwithdualquaternions(m, pose.bdata, blend ? blend->bdata : nullptr, s->skinbonecount, g->vnorms, g->vtangents, at);
            }
            if(usebuffers())
            {
                glBindBufferARB_(GL_ARRAY_BUFFER_ARB, entry.vbuf);
                glBufferDataARB_(GL_ARRAY_BUFFER_ARB, GLsizeiptr(g->vlen) * g->vertsize, g->vdata, GL_STREAM_DRAW_ARB);
            }
        }
        drawmeshes(g, entry, as, p);
    }
    computelinkmatrices(s, p, &pose);
}

void skeletalmeshgroup::render(const partanimframes *as, float pitch, const vec3 &axis, const vec3 &forward, dynent *d, modelpart *p)
{
    renderskeletalmeshgroup(this, as, pitch, axis, forward, d, p);
}
