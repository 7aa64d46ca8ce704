// Drawing skeletal meshgroups: posing through the pose cache, CPU skinning into the vertex cache, binding, drawing and link matrices.
#include <GL/gl.h>
#include <GL/glext.h>
#include <algorithm>
#include <cstring>

#include "base/fixedtext.h"

#include "engine/core/clock.h"
#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/model/modelanim.h"
#include "engine/model/modelformats.h"
#include "engine/model/modelskin.h"
#include "engine/model/skelmodel.h"
#include "engine/render/render.h"
#include "engine/shader/shader.h"

// Both settings are read again on every draw of an animated group, and a change makes
// renderskeletalmeshgroup flush the skeleton before posing it.
extern int32_t matskel, gpuskel;

namespace
{

// False means that the entry must go through buildskeletalbuffers before it can be drawn.
bool entryhasdata(const skinnedcacheentry &e)
{
    return modelbuffersusable() ? e.vbuf != 0 : e.vertexdata != nullptr;
}

// With buffers in use the result is the buffer's name dressed up as a pointer. It identifies the
// source, so that unchanged array pointers aren't set again, and must not be dereferenced.
const void *vertexsource(const skinnedcacheentry &e)
{
    return modelbuffersusable() ? reinterpret_cast<const void *>(uintptr_t(e.vbuf)) : e.vertexdata;
}

// An array pointer n bytes into the entry's vertices: a buffer offset or client memory.
const void *vertexat(const skinnedcacheentry &e, int n)
{
    if(modelbuffersusable())
        return reinterpret_cast<const void *>(uintptr_t(n));
    return e.vertexdata + n;
}

// Owner and lastuse are left out on purpose: callers set them separately, and animcachekeyequal
// needs the entry's own lastuse to judge ragdoll poses.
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
    // A pose slot owns at most one entry, so the search ends at the first match. If the slot now
    // holds another pose, its entry is released. Unless the key matched, the entry returned below
    // still has a different owner, and this is how callers know it must be filled.
    for(int i = 0; i < SKINNEDCACHESIZE; i++)
    {
        E &e = entries[i];
        if(e.owner != owner)
            continue;
        if(animcachekeyequal(e, pose))
            return e;
        e.owner = -1;
        break;
    }
    for(int i = 0; i < SKINNEDCACHESIZE; i++)
    {
        E &e = entries[i];
        // An entry used at the current gamemillis is spared, since another body may be drawn from
        // it again in this frame. If all are busy, the last one is overwritten.
        if(!hasdata(e) || e.owner < 0 || e.lastuse < gamemillis)
            return e;
    }
    return entries[SKINNEDCACHESIZE - 1];
}

// The blend cache looks only at owners and last use, never at allocation.
bool blendheld(const blendcacheentry &)
{
    return true;
}

// Vertex attribute arrays exist only where shaders run; fetched on first
// use so that a GL without them never calls them.
void enableattribarray(GLuint index)
{
    static PFNGLENABLEVERTEXATTRIBARRAYARBPROC enable =
        reinterpret_cast<PFNGLENABLEVERTEXATTRIBARRAYARBPROC>(glprocreader("glEnableVertexAttribArrayARB"));
    if(enable)
        enable(index);
}

void disableattribarray(GLuint index)
{
    static PFNGLDISABLEVERTEXATTRIBARRAYARBPROC disable =
        reinterpret_cast<PFNGLDISABLEVERTEXATTRIBARRAYARBPROC>(glprocreader("glDisableVertexAttribArrayARB"));
    if(disable)
        disable(index);
}

void attribpointer(GLuint index, GLint size, GLenum type, GLboolean normalised, GLsizei stride, const void *p)
{
    static PFNGLVERTEXATTRIBPOINTERARBPROC pointer =
        reinterpret_cast<PFNGLVERTEXATTRIBPOINTERARBPROC>(glprocreader("glVertexAttribPointerARB"));
    if(pointer)
        pointer(index, size, type, normalised, stride, p);
}

// The group's elements and the entry's vertices; with bones on the GPU
// path also the weights (attribute 6) and bone slots (attribute 7).
void bindskeletalarrays(skeletalmeshgroup *g, const skinnedcacheentry &entry, bool noskin, bool bones)
{
    bindmodelvertexarrays(vertexsource(entry), g->ebuf, entry.vbuf, entry.vertexdata, g->vertsize, g->vnorms || g->vtangents, noskin);
    // Attributes 6 and 7 are enabled only for GPU skinning and switched off again for the next
    // group that doesn't need them. modelgl remembers the state, so consecutive groups of the same
    // kind make no extra GL calls.
    if(bones && g->skel->usegpuskin)
    {
        if(!modelgl.bonearrays)
        {
            enableattribarray(6);
            enableattribarray(7);
            modelgl.bonearrays = true;
        }
        const void *source = vertexsource(entry);
        if(modelgl.lastblendarraysource != source)
        {
            // Weights are normalised, so a byte of 255 reaches the shader as 1.0. Bone slots are
            // not, so a byte of 12 arrives as 12.0 and can serve as an index.
            attribpointer(6, 4, GL_UNSIGNED_BYTE, GL_TRUE, g->vertsize, vertexat(entry, 32));
            attribpointer(7, 4, GL_UNSIGNED_BYTE, GL_FALSE, g->vertsize, vertexat(entry, 36));
            modelgl.lastblendarraysource = source;
        }
    }
    else if(modelgl.bonearrays)
    {
        disableattribarray(6);
        disableattribarray(7);
        modelgl.bonearrays = false;
    }
}

void drawskeletalmesh(skeletalmeshgroup *g, skeletalmesh *m, const modelskin &skin, const skinnedcacheentry &entry, bool noskin)
{
    const void *source = vertexsource(entry);
    // tangents for bump-mapped skins: after the bone bytes in the GPU layout
    if(!noskin && renderpath != 0 && skin.bumpmapped() && g->vtangents)
    {
        if(!modelgl.tangentarray)
        {
            enableattribarray(1);
            modelgl.tangentarray = true;
        }
        if(modelgl.lasttangentsource != source)
        {
            // The GPU layout has four weight bytes at 32 and four bone bytes at 36, which pushes
            // the tangent to 40; its four floats then end at 56, the vertex size tested here.
            // Without the bone bytes the tangent starts at 32.
            attribpointer(1, 4, GL_FLOAT, GL_FALSE, g->vertsize, vertexat(entry, g->vertsize == 56 ? 40 : 32));
            modelgl.lasttangentsource = source;
        }
    }
    else if(modelgl.tangentarray)
    {
        disableattribarray(1);
        modelgl.tangentarray = false;
    }
    if(!noskin && modelgl.glowunit)
        bindsecondtexcoords(source, g->vertsize, vertexat(entry, 12));
    else if(modelgl.secondtexcoords)
        disablesecondtexcoords();
    if(!m->elen)
        return;
    // the shaders scroll by their own parameter; the fixed path moves the texture matrix
    const bool scrolled = !noskin && pushskinscroll(skin);
    // eoffset counts indices, while an offset into a bound element buffer is in bytes: index 300
    // lies at byte 600.
    const void *indices = modelbuffersusable() ? reinterpret_cast<const void *>(uintptr_t(m->eoffset) * sizeof(uint16_t)) : g->edata + m->eoffset;
    if(glcaps.hasdrawrange && glDrawRangeElementsEXT_)
        glDrawRangeElementsEXT_(GL_TRIANGLES, m->minvert, m->maxvert, m->elen, GL_UNSIGNED_SHORT, indices);
    else
        glDrawElements(GL_TRIANGLES, m->elen, GL_UNSIGNED_SHORT, indices);
    extravertcount += m->numverts;
    // The scroll is undone only when pushskinscroll reported having applied one, which keeps push
    // and pop in balance.
    if(scrolled)
        popskinscroll();
}

// The bone data the current shader skins with: environment parameters
// for an assembly program, the bone array of a GLSL one.
void uploadbones(skeletalmeshgroup *g, bonecacheentry &pose, blendcacheentry *blend)
{
    skeleton *s = g->skel;
    if(!curshader || !curshader->valid())
        return;
    // An assembly program takes pose and blended bones as two separate uploads. The GLSL path
    // sends both in one call, and with no blend entry it passes the pose in its place, so that the
    // pose's version decides whether anything needs sending.
    if(!curshader->isglsl())
    {
        uploadbonesasm(s, pose, 0);
        if(blend)
            uploadbonesasm(s, *blend, g->vblends);
    }
    else if(!curshader->uniformblocks.empty())
        uploadbonesglsl(s, curshader->uniformblocks[0], pose, blend ? *blend : pose, blend ? g->vblends : 0);
}

void drawmeshes(skeletalmeshgroup *g, const skinnedcacheentry &entry, const partanimframes *as, modelpart *p, bonecacheentry *pose,
                blendcacheentry *blend)
{
    bool noskin = as[0].cur.anim & animnoskin;
    bindskeletalarrays(g, entry, noskin, pose != nullptr);
    // Meshes and skins are paired by index, so a mesh without a skin isn't drawn.
    for(int i = 0; i < g->meshes.length() && i < p->skins.length(); i++)
    {
        skeletalmesh *m = static_cast<skeletalmesh *>(g->meshes[i]);
        bindskin(p->skins[i], m, as);
        // uploadbones works on whatever shader is current, and meshes of one group can use
        // different ones. It therefore runs for each mesh, after bindskin and before the draw.
        if(pose && g->skel->usegpuskin && renderpath != 0)
            uploadbones(g, *pose, blend);
        drawskeletalmesh(g, m, p->skins[i], entry, noskin);
    }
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
        affinematrix base, m;
        // A posed bone's transform is relative to its base pose, so the base has to be applied
        // first. A bone based at x = 2 with a tag at 1 puts the link at 3, and a pose that shifts
        // the bone by 5 moves it to 8. With no pose the link stays at 3.
        affinefromdualquat(base, s->bones[t.bone].base);
        affinemultiply(m, base, t.matrix);
        int posed = s->bones[t.bone].interpindex;
        if(pose && posed >= 0 && posed < s->posedbonecount && (s->usematrixskin ? pose->mdata != nullptr : pose->bdata != nullptr))
        {
            affinematrix b, moved;
            if(s->usematrixskin)
                b = pose->mdata[posed];
            else
                affinefromdualquat(b, pose->bdata[posed]);
            affinemultiply(moved, b, m);
            m = moved;
        }
        storelink(l, m, p);
    }
}

} // namespace

// Frames that show the same pose: equal pairs, and equal t unless the pair is one frame.
static bool framesalike(const animframes &a, const animframes &b)
{
    return a.fr1 == b.fr1 && a.fr2 == b.fr2 && (a.fr1 == a.fr2 || a.t == b.t);
}

bool animcachekeyequal(const animationkey &a, const animationkey &b)
{
    for(int i = 0; i < 3; i++)
    {
        const partanimframes &x = a.as[i], &y = b.as[i];
        if(!framesalike(x.cur, y.cur))
            return false;
        // An interp below 1 means that the part is still fading from prev, so the earlier frames
        // and the fade amount must match too. Once both fades are complete, prev no longer affects
        // the pose and is ignored.
        if(x.interp < 1)
        {
            if(x.interp != y.interp || !framesalike(x.prev, y.prev))
                return false;
        }
        else if(y.interp < 1)
            return false;
    }
    if(a.pitch != b.pitch || a.partmask != b.partmask || a.ragdoll != b.ragdoll)
        return false;
    // A ragdoll keeps the same pointer while its vertices move, so equal pointers aren't enough.
    // Both keys must have been used no earlier than its last move: if it moved at 1000, an entry
    // last used at 990 is stale.
    return !a.ragdoll || std::min(a.lastuse, b.lastuse) >= ragdolllastmove(a.ragdoll);
}

skinnedcacheentry &findvertexcache(skeletalmeshgroup *g, const bonecacheentry &pose, int n)
{
    return findcacheentry(g->skincache, pose, n, entryhasdata);
}

blendcacheentry &findblendcache(skeletalmeshgroup *g, const bonecacheentry &pose, int n)
{
    return findcacheentry(g->blendcache, pose, n, blendheld);
}

bool skeletalgpuskinning(const skeleton *s)
{
    // The skeleton's skinning bones must all fit into the shader's bone slots at once; one with
    // more falls back to the CPU.
    return renderpath != 0 && gpuskel && s->skinbonecount <= maxgpubones();
}

// A count of 0 sends the pose's own bones; a positive count sends that many blended bones, placed
// straight after them. The two ranges remember their last source separately, so sending one
// doesn't cause the other to be sent again.
void uploadbonesasm(skeleton *s, bonecacheentry &entry, int count)
{
    const void *&last = count ? modelgl.lastblendsource : modelgl.lastbonesource;
    const float *data = s->usematrixskin ? reinterpret_cast<const float *>(entry.mdata) : reinterpret_cast<const float *>(entry.bdata);
    if(!data)
        return;
    // The dirty flag forces an upload even from the pointer sent last, because a cache entry can
    // be refilled in place.
    if(entry.dirty)
        entry.dirty = false;
    else if(last == data)
        return;
    const int first = count ? s->skinbonecount : 0, slots = count ? count : s->skinbonecount;
    if((count && !s->skinbonecount) || slots <= 0)
        return;
    // A matrix takes three four-float parameters and a dual quaternion two, starting at parameter
    // 10. With 20 skinning bones and 5 blended matrices, the blended ones start at 10 + 3 * 20 =
    // 70 and fill 15 parameters; as dual quaternions they start at 50 and fill 10.
    const int per = s->usematrixskin ? 3 : 2, env = 10 + per * first;
    if(glcaps.hasprogramparams && glProgramEnvParameters4fvEXT_)
        glProgramEnvParameters4fvEXT_(GL_VERTEX_PROGRAM_ARB, GLuint(env), per * slots, data);
    else if(glProgramEnvParameter4fvARB_)
        for(int i = 0; i < per * slots; i++)
            glProgramEnvParameter4fvARB_(GL_VERTEX_PROGRAM_ARB, GLuint(env + i), data + 4 * i);
    // the shader slots there no longer hold what the parameter cache thinks
    dirtyenvparams(SHPARAM_VERTEX, env, per * slots);
    last = data;
}

// Locations differ between programs, so each skeleton keeps a table keyed by program. Only a
// location of 0 or more counts as known; after -1 the name is looked up again on the next call.
int blenduniformlocation(skeleton *s, const uniformblockentry &u)
{
    if(!curshader || !curshader->program || !s->uniformlocations.buckets)
        return -1;
    const int32_t program = int32_t(curshader->program);
    uniformlocationentry *e = chainedtablefind(s->uniformlocations, program);
    if(!e)
    {
        uniformlocationentry fresh;
        fresh.program = program;
        fresh.location = -1;
        e = chainedtableaccess(s->uniformlocations, program, fresh);
    }
    if(e->location >= 0)
        return e->location;
    fixedtext name;
    // Blended bones follow the skinning bones in the same uniform array, so the element asked for
    // is the first past them. For 20 matrix bones that is element 60, for 20 dual quaternions
    // element 40.
    formattext(name, "%s[%d]", u.name, (s->usematrixskin ? 3 : 2) * s->skinbonecount);
    e->location = glGetUniformLocation_ ? glGetUniformLocation_(curshader->program, name) : -1;
    return e->location;
}

void uploadbonesglsl(skeleton *s, uniformblockentry &u, const bonecacheentry &pose, const bonecacheentry &blend, int count)
{
    const void *blenddata = s->usematrixskin ? static_cast<const void *>(blend.mdata) : static_cast<const void *>(blend.bdata);
    // The uniform block remembers the version and array it was last given. Both must match before
    // the upload is skipped, since an array can be rewritten at the same address.
    if(u.stamp == blend.version && u.data == blenddata)
        return;
    const float *posed = s->usematrixskin ? reinterpret_cast<const float *>(pose.mdata) : reinterpret_cast<const float *>(pose.bdata);
    if(!posed || u.location < 0 || !glUniform4fv_)
        return;
    const int per = s->usematrixskin ? 3 : 2;
    if(s->skinbonecount > 0)
        glUniform4fv_(u.location, per * s->skinbonecount, posed);
    if(count > 0 && blenddata)
    {
        int at = blenduniformlocation(s, u);
        if(at >= 0)
            glUniform4fv_(at, per * count, static_cast<const float *>(blenddata));
    }
    // Recorded only after the pose has been sent, so a call that returned early above is tried
    // again next time.
    u.stamp = blend.version;
    u.data = blenddata;
}

// An unanimated skeleton is drawn from a single vertex entry. Otherwise the order is pose, blended
// bones, CPU skinning if needed, drawing, links and lastly the start of a ragdoll, each step using
// the results of those before it. With animnorender, drawing is left out but links are still
// computed.
void renderskeletalmeshgroup(skeletalmeshgroup *g, const partanimframes *as, float pitch, const vec3 &axis, const vec3 &forward, dynent *d,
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
    // The cached poses and vertex layouts suit one skinning method only, so a change between CPU
    // and GPU or between matrices and dual quaternions discards them all.
    if(animated && (s->skelcache.empty() || s->usegpuskin != skeletalgpuskinning(s) || s->usematrixskin != (matskel != 0)))
    {
        flushskeleton(s, true);
        endmodelarrays();
        flushed = true;
    }
    // The vertex size and contents depend on whether normals and tangents are stored, so buffers
    // built for other needs can't be reused.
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
            drawmeshes(g, entry, as, p, nullptr, nullptr);
        }
        computelinkmatrices(s, p, nullptr);
        return;
    }
    // a running ragdoll of this skeleton poses the body, unless the animation asks to start one
    const bool startragdoll = (as[0].cur.anim & animragdoll) != 0;
    const ragdollstate *ragdoll = !startragdoll && d && s->ragdoll ? bodyragdoll(d, s->ragdoll) : nullptr;
    bonecacheentry &pose = findbonecache(s, p, as, p->numanimparts, pitch, axis, forward, ragdoll);
    // The index of the pose in the skeleton's cache ties the blend and vertex entries to it. The
    // slot can later take a different pose, which is why findcacheentry also compares keys.
    const int owner = int(&pose - s->skelcache.buf);
    if(!norender)
    {
        // the GPU path draws every pose from the one static buffer
        skinnedcacheentry &entry = s->usegpuskin ? g->skincache[0] : findvertexcache(g, pose, owner);
        entry.lastuse = gamemillis;
        if(!entryhasdata(entry) && !buildskeletalbuffers(g, normals, tangents, entry))
            return;
        blendcacheentry *blend = nullptr;
        if(g->vblends)
        {
            blend = &findblendcache(g, pose, owner);
            // Set before any filling so that later searches at the same gamemillis leave this
            // entry alone.
            blend->lastuse = gamemillis;
            if(blend->owner != owner)
            {
                blend->owner = owner;
                copykey(*blend, pose);
                if(s->usematrixskin)
                    blendbonesmatrix(g, pose, *blend);
                else
                    blendbonesdualquat(g, pose, *blend);
            }
        }
        // Skinning on the CPU is costly, so it runs only when the entry doesn't already hold this
        // pose. The blended bones must be ready by now, because vertices may refer to slots past
        // skinbonecount.
        if(!s->usegpuskin && entry.owner != owner)
        {
            entry.owner = owner;
            copykey(entry, pose);
            // With buffers, the group's one vdata array is a staging area for every entry and is
            // uploaded whole below. Without them, vertices are written straight into the entry's
            // own memory.
            uint8_t *dest = modelbuffersusable() ? g->vdata : entry.vertexdata;
            for(mesh *mm : g->meshes)
            {
                skeletalmesh *m = static_cast<skeletalmesh *>(mm);
                uint8_t *at = dest + size_t(m->voffset) * g->vertsize;
                if(s->usematrixskin)
                    skinwithmatrices(m, pose.mdata, blend ? blend->mdata : nullptr, s->skinbonecount, g->vnorms, g->vtangents, at);
                else
                    skinwithdualquaternions(m, pose.bdata, blend ? blend->bdata : nullptr, s->skinbonecount, g->vnorms, g->vtangents, at);
            }
            if(modelbuffersusable())
            {
                glBindBufferARB_(GL_ARRAY_BUFFER_ARB, entry.vbuf);
                // Giving the buffer a whole new store lets the driver supply fresh memory instead
                // of waiting for earlier draws that still read the old contents.
                glBufferDataARB_(GL_ARRAY_BUFFER_ARB, GLsizeiptr(g->vlen) * g->vertsize, g->vdata, GL_STREAM_DRAW_ARB);
            }
        }
        drawmeshes(g, entry, as, p, &pose, blend);
    }
    computelinkmatrices(s, p, &pose);
    // The pose was made without a ragdoll when a start was requested, so it holds the animation
    // from which the body begins to fall. A body that already has a ragdoll for this skeleton
    // isn't restarted.
    if(startragdoll && s->ragdoll && d && !bodyragdoll(d, s->ragdoll))
        startbodyragdoll(d, s, pose, p);
}

void skeletalmesh::setshader(shaderrecord *shader)
{
    const skeletalmeshgroup *g = static_cast<const skeletalmeshgroup *>(group);
    const skeleton *s = g ? g->skel : nullptr;
    // A skeleton without frames never gets a pose, so its meshes must not use a shader that
    // expects bones.
    const bool gpu = s && s->numframes > 0 && s->usegpuskin;
    // a mesh the reader gave no weights to still takes the one-weight form
    skeletalsetshader(shader, std::max(1, int(maxweights)), g ? g->vweights : 1, gpu, s ? s->usematrixskin : true);
}

void skeletalmeshgroup::render(const partanimframes *as, float pitch, const vec3 &axis, const vec3 &forward, dynent *d, modelpart *p)
{
    renderskeletalmeshgroup(this, as, pitch, axis, forward, d, p);
}
