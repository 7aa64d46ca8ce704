// Vertex meshes and meshgroups: normals and tangents, boxes and collision triangles, tags, and the drawn data with its 16-entry cache.
#include "engine/model/vertmodel.h"

#include <GL/glext.h>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/memory.h"
#include "base/stream.h"
#include "engine/core/clock.h"
#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/model/coincidentnormals.h"
#include "engine/model/modelskin.h"
#include "engine/physics/bih.h"
#include "engine/render/render.h"
#include "engine/script/console.h"

// Sections: meshes, normals and tangents, meshgroups and tags, drawn data,
// binding and drawing, render.

static const void *vertexsource(const vertexcacheentry &e);

// ---- files -----------------------------------------------------------------------------------

bool readmodelfile(const char *filename, uint8_t *&data, int64_t &size)
{
    // Both outputs are reset before anything can fail, so each early return leaves a null pointer
    // and a zero size.
    data = nullptr;
    size = 0;
    bytestream *f = openfileany(filename, "rb");
    if(!f)
        return false;
    int64_t total = f->totalsize();
    // The limit is 256 MiB (268435456 bytes), which also keeps the int(total) cast below in range.
    const int64_t LIMIT = int64_t(256) << 20;
    if(total < 0 || total > LIMIT)
    {
        delete f;
        return false;
    }
    // The extra byte keeps the request above zero for an empty file, which counts as a successful
    // read of size 0. On success the caller owns the block and releases it with memfree.
    data = meshalloc<uint8_t>(size_t(total) + 1);
    int64_t got = total ? f->readbytes(data, int(total)) : 0;
    delete f;
    // A short read counts as a failure: the partial block is freed and the pointer nulled, while
    // size is still zero from the top.
    if(got != total)
    {
        memfree(data);
        data = nullptr;
        return false;
    }
    size = total;
    return true;
}

// Reads the whole file, names the group after it and hands the bytes to parse. The bytes are freed
// as soon as parse returns, so a parser must copy whatever the group is to keep. If the file can't
// be read, the group keeps its old name and parse is not called.
bool readvertexmodel(vertexmeshgroup *g, const char *filename, bool (*parse)(vertexmeshgroup *g, const uint8_t *data, int64_t size, const char *filename))
{
    uint8_t *data = nullptr;
    int64_t size = 0;
    if(!readmodelfile(filename, data, size))
        return false;
    memfree(g->name);
    g->name = dupstring(filename);
    bool ok = parse(g, data, size, filename);
    memfree(data);
    return ok;
}

// Takes over the group: it is either returned as a meshgroup or deleted here, so a caller must not
// touch g after a null result. The read flag is tested first, so checklimits does not walk a group
// whose parsing failed.
meshgroup *keepvertexgroup(vertexmeshgroup *g, bool read)
{
    if(!read || !g->checklimits())
    {
        delete g;
        return nullptr;
    }
    return g;
}

// ---- meshes ----------------------------------------------------------------------------------

vertexmesh::~vertexmesh()
{
    memfree(verts);
    memfree(tcverts);
    memfree(bumpverts);
    memfree(tris);
}

vertexmeshgroup *vertexmesh::vertexgroup() const
{
    // a vertex mesh is only ever made by a vertex meshgroup
    return static_cast<vertexmeshgroup *>(group);
}

// Each matrix row holds three rotation or scale factors and, in w, the translation. With row a =
// (2, 0, 0, 5), a point with x = 3 gets x = 2 * 3 + 5 = 11.
static vec3 transformpoint(const affinematrix &m, const float *p)
{
    return makevec3(m.a.x * p[0] + m.a.y * p[1] + m.a.z * p[2] + m.a.w, m.b.x * p[0] + m.b.y * p[1] + m.b.z * p[2] + m.b.w,
                    m.c.x * p[0] + m.c.y * p[1] + m.c.z * p[2] + m.c.w);
}

// The frames lie one after another in verts, numverts entries each: with 100 vertices, frame 2
// starts at entry 200. A frame out of range falls back to frame 0, and a mesh without a group
// counts as having one frame.
static const framevertex *frameverts(const vertexmesh *m, int frame)
{
    int n = m->vertexgroup() ? m->vertexgroup()->numframes : 1;
    if(frame < 0 || frame >= n)
        frame = 0;
    return m->verts + size_t(frame) * size_t(m->numverts);
}

// Only widens the box it is given, so the caller must set bbmin and bbmax beforehand and can pass
// the same pair through several meshes. A mesh without vertices leaves the box as it was.
void vertexmesh::calcbb(int frame, vec3 &bbmin, vec3 &bbmax, const affinematrix &m)
{
    if(!verts)
        return;
    const framevertex *fv = frameverts(this, frame);
    for(int i = 0; i < numverts; i++)
    {
        vec3 p = transformpoint(m, fv[i].pos);
        bbmin = makevec3(fminf(bbmin.x, p.x), fminf(bbmin.y, p.y), fminf(bbmin.z, p.z));
        bbmax = makevec3(fmaxf(bbmax.x, p.x), fmaxf(bbmax.y, p.y), fmaxf(bbmax.z, p.z));
    }
}

// Adds one bihtri per triangle of the chosen frame, transformed by m. Here edge1 and edge2 receive
// the second and third corners as points, not as differences from a.
void vertexmesh::gentris(int frame, textureentry *, bihtrilists &lists, const affinematrix &m)
{
    if(!verts)
        return;
    const framevertex *fv = frameverts(this, frame);
    for(int i = 0; i < numtris; i++)
    {
        const meshtriangle &t = tris[i];
        bihtri b;
        b.a = transformpoint(m, fv[t.vert[0]].pos);
        b.edge1 = transformpoint(m, fv[t.vert[1]].pos);
        b.edge2 = transformpoint(m, fv[t.vert[2]].pos);
        for(int k = 0; k < 3; k++)
        {
            // The three u, v pairs are stored flat in corner order, so corner 2 lands in tc[4] and
            // tc[5]. Meshes without texture coordinates get zeros.
            b.tc[2 * k] = tcverts ? tcverts[t.vert[k]].u : 0;
            b.tc[2 * k + 1] = tcverts ? tcverts[t.vert[k]].v : 0;
        }
        // skins reach the ray tree's alpha masks through no table yet: solid
        b.texture = nullptr;
        // A noclip mesh still goes into the tree's input, but into the list kept apart from the
        // collision triangles.
        dynarrayadd(noclip ? lists.shadowonly : lists.collide, b);
    }
}

// ---- normals and tangents -------------------------------------------------------------------

static vec3 veccross(const vec3 &a, const vec3 &b)
{
    return makevec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

static vec3 posof(const framevertex &v)
{
    return makevec3(v.pos[0], v.pos[1], v.pos[2]);
}

static vec3 normof(const framevertex &v)
{
    return makevec3(v.norm[0], v.norm[1], v.norm[2]);
}

static void setnorm(framevertex &v, const vec3 &n)
{
    v.norm[0] = n.x;
    v.norm[1] = n.y;
    v.norm[2] = n.z;
}

// The result is deliberately left unnormalised: its length is twice the triangle's area, which is
// what gives area weighting when such normals are summed. A right triangle with legs 2 and 3 has
// area 3 and yields length 6.
static vec3 facenormal(const framevertex *fv, const meshtriangle &t)
{
    vec3 a = posof(fv[t.vert[0]]), b = posof(fv[t.vert[1]]), c = posof(fv[t.vert[2]]);
    return veccross(vecsub(b, a), vecsub(c, a));
}

// A zero vector is returned unchanged instead of being divided by its zero length, which would
// fill the normal with NaN. Degenerate triangles and vertices used by no triangle therefore end up
// with a zero normal.
static vec3 safenormalize(const vec3 &v)
{
    float l = veclength(v);
    return l > 0 ? vecscale(v, 1 / l) : v;
}

// Rebuilds the normals of each frame separately by adding every triangle's normal to its three
// corners and normalising at the end. Vertices are joined by index only: two vertices at the same
// position keep separate normals, unlike in the single-frame path of smoothnormals.
void buildnormals(vertexmesh *m, bool areaweight)
{
    int frames = m->vertexgroup() ? m->vertexgroup()->numframes : 1;
    for(int f = 0; f < frames; f++)
    {
        framevertex *fv = m->verts + size_t(f) * size_t(m->numverts);
        for(int i = 0; i < m->numverts; i++)
            setnorm(fv[i], makevec3(0, 0, 0));
        for(int i = 0; i < m->numtris; i++)
        {
            vec3 n = facenormal(fv, m->tris[i]);
            // Making the face normal unit length first gives each triangle an equal say; otherwise
            // larger triangles pull harder.
            if(!areaweight)
                n = safenormalize(n);
            for(int k = 0; k < 3; k++)
            {
                framevertex &v = fv[m->tris[i].vert[k]];
                setnorm(v, vecadd(normof(v), n));
            }
        }
        for(int i = 0; i < m->numverts; i++)
            setnorm(fv[i], safenormalize(normof(fv[i])));
    }
}

static uint32_t floatbits(float f)
{
    // The bits are copied with memcpy because reading a float through an integer pointer would
    // break C++ aliasing rules.
    uint32_t u = 0;
    memcpy(&u, &f, sizeof(u));
    return u;
}

// For a single-frame group this also smooths across separate vertices that share a position, such
// as those split along a texture seam. A group with several frames takes the plain buildnormals
// path, where limit has no effect.
void vertexmesh::smoothnormals(float limit, bool areaweight)
{
    vertexmeshgroup *g = vertexgroup();
    if(g && g->numframes > 1)
    {
        buildnormals(this, areaweight);
        return;
    }
    if(numverts <= 0)
        return;
    for(int i = 0; i < numverts; i++)
        setnorm(verts[i], makevec3(0, 0, 0));
    for(int i = 0; i < numtris; i++)
    {
        vec3 n = facenormal(verts, tris[i]);
        if(!areaweight)
            n = safenormalize(n);
        for(int k = 0; k < 3; k++)
        {
            framevertex &v = verts[tris[i].vert[k]];
            setnorm(v, vecadd(normof(v), n));
        }
    }
    // vertices at positions that compare equal share the normals that agree within the limit
    float *sums = meshalloc<float>(size_t(numverts) * 3);
    // The limit is a cosine: 0.5 lets normals up to 60 degrees apart merge. Multiplying it by both
    // lengths avoids dividing by them, so a zero normal passes the test and simply adds nothing.
    // The results go to a separate array because the comparison needs the vertices' own unsmoothed
    // sums.
    sumcoincidentnormals(verts, numverts, false, limit, sums, [limit](const float *a, const float *b) {
        const vec3 ni = makevec3(a[0], a[1], a[2]), nj = makevec3(b[0], b[1], b[2]);
        return vecdot(ni, nj) >= limit * veclength(ni) * veclength(nj);
    });
    for(int i = 0; i < numverts; i++)
        setnorm(verts[i], safenormalize(makevec3(sums[3 * i], sums[3 * i + 1], sums[3 * i + 2])));
    memfree(sums);
}

// Fills one tangent and one handedness sign per vertex and frame. The normals must already be
// final, since the tangents are made perpendicular to them, and a mesh with triangles must have
// texture coordinates because tcverts is read without a test. An existing bumpverts array is
// written over in place, so it must already be sized for every frame.
void calctangents(vertexmesh *m, bool areaweight)
{
    // no vertices, no tangents in any frame: the frames need not be walked
    if(m->numverts <= 0)
        return;
    vertexmeshgroup *g = m->vertexgroup();
    int frames = g ? g->numframes : 1;
    if(!m->bumpverts)
        m->bumpverts = meshalloc<bumpvertex>(size_t(frames) * size_t(m->numverts));
    // One block holds two arrays: the first numverts entries sum the tangents, the next numverts
    // the bitangents. Both are cleared again for each frame.
    vec3 *sums = meshalloc<vec3>(size_t(m->numverts) * 2 + 1);
    for(int f = 0; f < frames; f++)
    {
        const framevertex *fv = m->verts + size_t(f) * size_t(m->numverts);
        bumpvertex *bv = m->bumpverts + size_t(f) * size_t(m->numverts);
        vec3 *tsum = sums, *bsum = sums + m->numverts;
        for(int i = 0; i < 2 * m->numverts; i++)
            sums[i] = makevec3(0, 0, 0);
        for(int i = 0; i < m->numtris; i++)
        {
            const meshtriangle &t = m->tris[i];
            int a = t.vert[0], b = t.vert[1], c = t.vert[2];
            vec3 e1 = vecsub(posof(fv[b]), posof(fv[a])), e2 = vecsub(posof(fv[c]), posof(fv[a]));
            const meshtexcoord ta = m->tcverts[a], tb = m->tcverts[b], tc = m->tcverts[c];
            float du1 = tb.u - ta.u, dv1 = tb.v - ta.v, du2 = tc.u - ta.u, dv2 = tc.v - ta.v;
            // Solves the edges for the directions in which u and v grow, leaving out the division
            // by the texture area. The tangent comes out negated, which the subtraction into tsum
            // below undoes. With e1 = (1,0,0), e2 = (0,1,0) and u, v running along them, tt is
            // (-1,0,0) and ss is (0,1,0), so the sums receive (1,0,0) and (0,1,0).
            vec3 tt = vecsub(vecscale(e2, dv1), vecscale(e1, dv2));
            vec3 ss = vecsub(vecscale(e2, du1), vecscale(e1, du2));
            // Mirrored texture coordinates turn both vectors the wrong way round, so both are
            // flipped. If u runs against e1 in the example above, tt = (-1,0,0) and ss = (0,-1,0);
            // their cross product agrees with the face normal, and after the flip the sums get
            // (-1,0,0) and (0,1,0).
            if(vecdot(veccross(tt, ss), veccross(e1, e2)) >= 0)
            {
                tt = vecscale(tt, -1);
                ss = vecscale(ss, -1);
            }
            if(!areaweight)
            {
                tt = safenormalize(tt);
                ss = safenormalize(ss);
            }
            const int corners[3] = {a, b, c};
            for(int k : corners)
            {
                tsum[k] = vecsub(tsum[k], tt);
                bsum[k] = vecadd(bsum[k], ss);
            }
        }
        for(int i = 0; i < m->numverts; i++)
        {
            vec3 n = normof(fv[i]), t = tsum[i];
            // Removing the part of the sum that lies along the normal leaves the tangent in the
            // surface plane. This relies on n having unit length; a vertex with no usable sum
            // keeps a zero tangent.
            vec3 tangent = safenormalize(vecsub(t, vecscale(n, vecdot(n, t))));
            bv[i].tangent[0] = tangent.x;
            bv[i].tangent[1] = tangent.y;
            bv[i].tangent[2] = tangent.z;
            // Only the sign is kept, because the bitangent can be rebuilt as the cross product of
            // normal and tangent times this value. The mirrored example gives cross(n, t) =
            // (0,-1,0) against a bitangent sum of (0,1,0), hence -1.
            bv[i].bitangent = vecdot(veccross(n, t), bsum[i]) < 0 ? -1.0f : 1.0f;
        }
    }
    memfree(sums);
}

// ---- interpolation --------------------------------------------------------------------------------

static float lerp(float a, float b, float t)
{
    return a + t * (b - a);
}

// Writes one mesh's blended pose into vertices of vertsize bytes: floats 0 to 2 hold the position,
// 5 to 7 the normal, 8 to 11 the tangent with its sign. Floats 3 and 4 are skipped because
// buildvertexbuffers has already put the texture coordinates there. The frames are used as plain
// offsets, so they must have passed framesinside.
void interpverts(const vertexmesh *m, const partanimframes &state, bool normals, bool tangents, uint8_t *dest, int vertsize)
{
    int n = m->numverts;
    const framevertex *c1 = m->verts + size_t(state.cur.fr1) * n, *c2 = m->verts + size_t(state.cur.fr2) * n;
    const framevertex *p1 = m->verts + size_t(state.prev.fr1) * n, *p2 = m->verts + size_t(state.prev.fr2) * n;
    const bumpvertex *bc1 = nullptr, *bc2 = nullptr, *bp1 = nullptr, *bp2 = nullptr;
    if(tangents && m->bumpverts)
    {
        bc1 = m->bumpverts + size_t(state.cur.fr1) * n;
        bc2 = m->bumpverts + size_t(state.cur.fr2) * n;
        bp1 = m->bumpverts + size_t(state.prev.fr1) * n;
        bp2 = m->bumpverts + size_t(state.prev.fr2) * n;
    }
    float tc = state.cur.t, tp = state.prev.t, w = state.interp;
    // interp is the weight of the current animation against the previous one. If the previous pose
    // gives 10 and the current one 20, interp 0.25 yields 12.5; at 1 or more the previous pose is
    // left out altogether.
    bool blend = w < 1;
    for(int i = 0; i < n; i++)
    {
        float *out = reinterpret_cast<float *>(dest + size_t(i) * vertsize);
        for(int k = 0; k < 3; k++)
        {
            float v = lerp(c1[i].pos[k], c2[i].pos[k], tc);
            out[k] = blend ? lerp(lerp(p1[i].pos[k], p2[i].pos[k], tp), v, w) : v;
        }
        // The tangent layout contains the normal too, so a request for tangents alone still has to
        // write it.
        if(normals || tangents)
            for(int k = 0; k < 3; k++)
            {
                float v = lerp(c1[i].norm[k], c2[i].norm[k], tc);
                out[5 + k] = blend ? lerp(lerp(p1[i].norm[k], p2[i].norm[k], tp), v, w) : v;
            }
        if(tangents)
        {
            if(bc1)
            {
                for(int k = 0; k < 3; k++)
                {
                    float v = lerp(bc1[i].tangent[k], bc2[i].tangent[k], tc);
                    out[8 + k] = blend ? lerp(lerp(bp1[i].tangent[k], bp2[i].tangent[k], tp), v, w) : v;
                }
                // The handedness is taken from the first current frame and not blended, since
                // halfway between -1 and 1 lies 0, which would wipe out the bitangent.
                out[11] = bc1[i].bitangent;
            }
            else
                out[8] = out[9] = out[10] = out[11] = 0;
        }
    }
}

// ---- meshgroups and tags ----------------------------------------------------------------------

vertexmeshgroup::vertexmeshgroup()
{
    // A first frame of -1 marks an entry that holds no pose, so choosecacheentry can't match it
    // and prepareentry fills it before use.
    for(vertexcacheentry &e : cache)
    {
        memset(&e.state, 0, sizeof(e.state));
        e.state.cur.fr1 = e.state.prev.fr1 = -1;
    }
}

vertexmeshgroup::~vertexmeshgroup()
{
    // Tag names are stored separately for each frame, so numframes * numtags strings are released,
    // not just numtags.
    if(tags)
        for(int i = 0; i < numframes * numtags; i++)
            memfree(tags[i].name);
    memfree(tags);
    if(ebuf && glDeleteBuffersARB_)
        glDeleteBuffersARB_(1, &ebuf);
    for(vertexcacheentry &e : cache)
    {
        memfree(e.vertexdata);
        if(e.vbuf && glDeleteBuffersARB_)
            glDeleteBuffersARB_(1, &e.vbuf);
    }
    memfree(edata);
    memfree(vdata);
}

// The group pointer is set here, and vertexgroup() and the frame offsets built on it rely on that.
// An empty name is stored as null.
vertexmesh *vertexmeshgroup::addmesh(const char *meshname)
{
    vertexmesh *m = new vertexmesh;
    m->group = this;
    m->name = meshname && meshname[0] ? dupstring(meshname) : nullptr;
    dynarrayadd(meshes, static_cast<mesh *>(m));
    return m;
}

// Only the first numtags entries, those of frame 0, are searched. The index found is then used in
// the other frames too, so each frame must list its tags in the same order.
int vertexmeshgroup::findtag(const char *name)
{
    if(!tags || !name)
        return -1;
    for(int i = 0; i < numtags; i++)
        if(tags[i].name && !strcmp(tags[i].name, name))
            return i;
    return -1;
}

// Tags are laid out frame by frame: with 3 tags per frame, tag 1 of frame 2 is entry 2 * 3 + 1 =
// 7. The frame falls back to 0 when out of range, but the tag index must have been checked by the
// caller.
static const meshtag &tagat(const vertexmeshgroup *g, int frame, int tag)
{
    if(frame < 0 || frame >= g->numframes)
        frame = 0;
    return g->tags[size_t(frame) * g->numtags + tag];
}

// Without a usable tag the incoming matrix is passed on unchanged. in and out must be different
// objects, because in is read again after out has been written.
void vertexmeshgroup::tagtransform(modelpart *p, int frame, int tag, const affinematrix &in, affinematrix &out)
{
    if(!tags || tag < 0 || tag >= numtags)
    {
        out = in;
        return;
    }
    affinemultiply(out, in, tagat(this, frame, tag).matrix);
    float s = p->model->scale;
    const float *t = p->translate;
    // The part's translation is scaled by the model and turned by the incoming matrix, not by the
    // tag's own rotation, and only the w column changes.
    out.a.w += s * (in.a.x * t[0] + in.a.y * t[1] + in.a.z * t[2]);
    out.b.w += s * (in.b.x * t[0] + in.b.y * t[1] + in.b.z * t[2]);
    out.c.w += s * (in.c.x * t[0] + in.c.y * t[1] + in.c.z * t[2]);
}

// Run on a freshly read group before it is kept. The drawing code indexes the vertex arrays
// without further tests, so a triangle that points past its mesh must be turned away here. A mesh
// with triangles but no vertices also fails, as even index 0 is not below 0.
bool vertexmeshgroup::checklimits() const
{
    // The sum is 64 bits wide so that many large meshes can't wrap it round to a value under the
    // limit.
    int64_t total = 0;
    for(const mesh *x : meshes)
    {
        const vertexmesh *m = static_cast<const vertexmesh *>(x);
        if(m->numverts < 0 || m->numtris < 0 || (m->numverts && !m->verts))
        {
            consoleprint("model %s: a mesh has no vertex data", name ? name : "");
            return false;
        }
        for(int i = 0; i < m->numtris; i++)
            for(int k = 0; k < 3; k++)
                if(m->tris[i].vert[k] >= m->numverts)
                {
                    consoleprint("model %s: a triangle names vertex %d of %d", name ? name : "", m->tris[i].vert[k], m->numverts);
                    return false;
                }
        // a drawn vertex is one vertex of one mesh (single-frame groups only share some)
        total += m->numverts;
    }
    // Drawn indices are stored as uint16_t across the whole group, so the total for all meshes has
    // to fit, not only each mesh by itself.
    if(total > MAXDRAWNVERTICES)
    {
        consoleprint("model %s: more than %d vertices in one group", name ? name : "", int(MAXDRAWNVERTICES));
        return false;
    }
    return true;
}

// Drops the drawn data but keeps the meshes, so the next preload or render rebuilds it. render
// calls it when the vertex kind changes, because the cache entries share one layout.
void vertexmeshgroup::cleanup()
{
    // what is deleted here must not be taken for still bound
    for(vertexcacheentry &e : cache)
        if(modelgl.lastvertexsource && modelgl.lastvertexsource == vertexsource(e))
            modelgl.lastvertexsource = modelgl.lastnormalsource = modelgl.lasttexcoordsource = nullptr;
    if(ebuf && modelgl.lastindexbuffer == ebuf)
        modelgl.lastindexbuffer = 0;
    for(vertexcacheentry &e : cache)
    {
        if(e.vbuf && glDeleteBuffersARB_)
            glDeleteBuffersARB_(1, &e.vbuf);
        e.vbuf = 0;
        memfree(e.vertexdata);
        e.vertexdata = nullptr;
        // Without this, choosecacheentry or prepareentry could take the pose of the old data for
        // one that is already filled.
        e.state.cur.fr1 = -1;
    }
    if(ebuf && glDeleteBuffersARB_)
        glDeleteBuffersARB_(1, &ebuf);
    ebuf = 0;
    memfree(edata);
    edata = nullptr;
    memfree(vdata);
    vdata = nullptr;
}

// ---- drawn data ---------------------------------------------------------------------------------

bool vertexmeshgroup::entryhasdata(const vertexcacheentry &e) const
{
    return modelbuffersusable() ? e.vbuf != 0 : e.vertexdata != nullptr;
}

// The three overloads let buildstaticvertices be one template: the vertex type picks which
// attributes are copied. The first two take the bumpvertex pointer only to share the signature.
static void fillvertex(packedvertex &v, const framevertex &f, const meshtexcoord &t, const bumpvertex *)
{
    memcpy(v.pos, f.pos, sizeof(v.pos));
    v.u = t.u;
    v.v = t.v;
}

static void fillvertex(packedvertexnormal &v, const framevertex &f, const meshtexcoord &t, const bumpvertex *)
{
    memcpy(v.pos, f.pos, sizeof(v.pos));
    v.u = t.u;
    v.v = t.v;
    memcpy(v.norm, f.norm, sizeof(v.norm));
}

static void fillvertex(packedvertexbump &v, const framevertex &f, const meshtexcoord &t, const bumpvertex *b)
{
    memcpy(v.pos, f.pos, sizeof(v.pos));
    v.u = t.u;
    v.v = t.v;
    memcpy(v.norm, f.norm, sizeof(v.norm));
    if(b)
    {
        // The source has three floats and the destination four; the fourth carries the handedness
        // sign.
        memcpy(v.tangent, b->tangent, sizeof(b->tangent));
        v.tangent[3] = b->bitangent;
    }
    else
        v.tangent[0] = v.tangent[1] = v.tangent[2] = v.tangent[3] = 0;
}

// Turns this mesh's corners into indices, adding a vertex only where a corner is the first of its
// kind in the group. For a quad of corners A B C A C D, first is 0 1 2 0 2 5, the indices become 0
// 1 2 0 2 3 and the return value is 4 new vertices. base is the number of corners in the meshes
// before this one.
template<class T>
int vertexmesh::buildmeshvertices(dynarray<T> &drawn, dynarray<uint16_t> &idxs, const T *corners, const int32_t *first, int32_t *drawnof,
                                  int base)
{
    int start = drawn.count;
    voffset = drawn.count;
    eoffset = idxs.count;
    int lowest = 0xFFFF;
    for(int c = base; c < base + 3 * numtris; c++)
    {
        if(first[c] == c)
        {
            drawnof[c] = drawn.count;
            dynarrayadd(idxs, uint16_t(drawn.count));
            dynarrayadd(drawn, corners[c]);
            continue;
        }
        // first[c] is smaller than c here, so its slot has been assigned already, possibly while
        // an earlier mesh was being built.
        const int32_t slot = drawnof[first[c]];
        drawnof[c] = slot;
        dynarrayadd(idxs, uint16_t(slot));
        if(slot < lowest)
            lowest = slot;
    }
    // lowest starts at 0xFFFF and falls only when a vertex is reused. A vertex borrowed from an
    // earlier mesh lies below voffset and pulls minvert down; otherwise the range begins at this
    // mesh's own first vertex.
    if(lowest > voffset)
        lowest = voffset;
    minvert = uint16_t(lowest);
    // For a mesh without triangles the last drawn vertex lies before voffset. Taking the larger
    // value keeps the range from turning inside out: with 10 vertices already drawn, minvert and
    // maxvert are both 10.
    int highest = drawn.count - 1 > lowest ? drawn.count - 1 : lowest;
    maxvert = uint16_t(highest);
    elen = idxs.count - eoffset;
    return drawn.count - start;
}

// A drawn vertex as the words its sharing compares: float comparison, so
// -0 is 0, and a vertex holding NaN equals nothing (false).
template<class T>
static bool sharingkey(const T &v, uint32_t *key)
{
    // T must consist of floats alone, without padding, since the vertex is compared as a plain run
    // of words.
    const size_t words = sizeof(T) / sizeof(float);
    const float *f = reinterpret_cast<const float *>(&v);
    for(size_t i = 0; i < words; i++)
    {
        if(f[i] != f[i])
            return false;
        key[i] = f[i] == 0 ? 0 : floatbits(f[i]);
    }
    return true;
}

// The single-frame build for one vertex kind: shares equal vertices across
// the group's meshes and hands the vertices back as bytes. Every corner of
// the group is formed first and the corners are sorted by their words, so
// that each finds the first corner equal to it in a time close to linear
// whatever the vertices (many at one spot among them); each first corner
// becomes a drawn vertex in corner order, as a search through the corners
// gone before would find them.
template<class T>
static uint8_t *buildstaticvertices(vertexmeshgroup *g, dynarray<uint16_t> &idxs, bool tangents, int &count)
{
    int total = 0;
    for(mesh *x : g->meshes)
        total += static_cast<vertexmesh *>(x)->numtris * 3;
    const size_t words = sizeof(T) / sizeof(float);
    T *corners = meshalloc<T>(size_t(total) + 1);
    uint32_t *keys = meshalloc<uint32_t>(size_t(total) * words + 1);
    // One block serves three arrays of total entries: first, drawnof and order. That is why only
    // first is freed at the end.
    int32_t *first = meshalloc<int32_t>(size_t(total) * 3 + 1);
    int32_t *drawnof = first + total, *order = drawnof + total;
    static const meshtexcoord notexcoord = {0, 0};
    int c = 0, sorted = 0;
    for(mesh *x : g->meshes)
    {
        const vertexmesh *m = static_cast<vertexmesh *>(x);
        for(int i = 0; i < m->numtris; i++)
            for(int k = 0; k < 3; k++, c++)
            {
                int index = m->tris[i].vert[k];
                T &v = corners[c];
                memset(&v, 0, sizeof(v));
                fillvertex(v, m->verts[index], m->tcverts ? m->tcverts[index] : notexcoord,
                           tangents && m->bumpverts ? &m->bumpverts[index] : nullptr);
                // Each corner starts as its own first. One that holds NaN is left out of the sort,
                // so it stays that way and becomes a separate vertex.
                first[c] = c;
                if(sharingkey(v, keys + size_t(c) * words))
                    order[sorted++] = c;
            }
    }
    int64_t comparisons = 0;
    // memcmp does not order the values numerically, but it puts equal keys side by side, which is
    // enough. Ties go to the lower corner number, so each run of equal corners starts with the
    // earliest, as buildmeshvertices requires.
    std::sort(order, order + sorted, [&](int32_t a, int32_t b) {
        comparisons++;
        const int d = memcmp(keys + size_t(a) * words, keys + size_t(b) * words, words * sizeof(uint32_t));
        return d ? d < 0 : a < b;
    });
    // The head of each run is handed along it: if corners 2, 5 and 9 are equal, first[5] becomes
    // first[2] = 2, and first[9] then takes first[5] = 2.
    for(int k = 1; k < sorted; k++)
        if(!memcmp(keys + size_t(order[k]) * words, keys + size_t(order[k - 1]) * words, words * sizeof(uint32_t)))
            first[order[k]] = first[order[k - 1]];
    vertexsharecomparisons += comparisons;
    dynarray<T> drawn;
    count = 0;
    int base = 0;
    for(mesh *x : g->meshes)
    {
        vertexmesh *m = static_cast<vertexmesh *>(x);
        // The meshes must be built in the order in which their corners were formed, because base
        // and the slots in drawnof run on from one mesh to the next.
        count += m->buildmeshvertices(drawn, idxs, corners, first, drawnof, base);
        base += 3 * m->numtris;
    }
    memfree(first);
    memfree(keys);
    memfree(corners);
    uint8_t *bytes = meshalloc<uint8_t>(size_t(drawn.count) * sizeof(T) + 1);
    if(drawn.count)
        memcpy(bytes, drawn.buf, size_t(drawn.count) * sizeof(T));
    dynarrayfree(drawn);
    return bytes;
}

// The first call for a group builds layout, indices and vertices. Later calls for other entries of
// an animated group only add what that entry lacks. Animated vertices hold only texture
// coordinates after this; prepareentry has the rest written for each pose.
void vertexmeshgroup::buildvertexbuffers(bool normals, bool tangents, vertexcacheentry &entry)
{
    bool buffers = modelbuffersusable();
    if(buffers)
    {
        if(!entry.vbuf)
            glGenBuffersARB_(1, &entry.vbuf);
        // An existing index buffer means that the layout and vdata are ready too, so a further
        // entry needs only its buffer id; prepareentry uploads the contents.
        if(ebuf)
            return;
    }
    else if(edata)
    {
        if(entry.vertexdata)
            return;
        // another animated entry: the same layout with the texture coordinates in
        entry.vertexdata = meshalloc<uint8_t>(size_t(vertsize) * size_t(vlen) + 1);
        for(mesh *x : meshes)
        {
            vertexmesh *m = static_cast<vertexmesh *>(x);
            for(int i = 0; i < m->numverts; i++)
            {
                // Byte 12 is where u and v begin, right after three position floats.
                float *uv = reinterpret_cast<float *>(entry.vertexdata + size_t(m->voffset + i) * vertsize + 12);
                uv[0] = m->tcverts ? m->tcverts[i].u : 0;
                uv[1] = m->tcverts ? m->tcverts[i].v : 0;
            }
        }
        return;
    }

    // The kind is recorded so that render and preload can tell when the skins need a different
    // one, and so that interpverts writes what the stride has room for.
    vnorms = normals;
    vtangents = tangents;
    // Position and texture coordinates take 12 + 8 = 20 bytes, a normal brings it to 32, and a
    // tangent with its sign to 48.
    vertsize = tangents ? 48 : (normals ? 32 : 20);
    vlen = 0;
    dynarray<uint16_t> idxs;
    if(numframes < 2)
    {
        uint8_t *bytes = nullptr;
        if(tangents)
            bytes = buildstaticvertices<packedvertexbump>(this, idxs, true, vlen);
        else if(normals)
            bytes = buildstaticvertices<packedvertexnormal>(this, idxs, false, vlen);
        else
            bytes = buildstaticvertices<packedvertex>(this, idxs, false, vlen);
        if(buffers)
        {
            glBindBufferARB_(GL_ARRAY_BUFFER_ARB, entry.vbuf);
            glBufferDataARB_(GL_ARRAY_BUFFER_ARB, GLsizeiptrARB(vlen) * vertsize, bytes, GL_STATIC_DRAW_ARB);
            glBindBufferARB_(GL_ARRAY_BUFFER_ARB, 0);
            memfree(bytes);
        }
        else
        {
            memfree(entry.vertexdata);
            entry.vertexdata = bytes;
        }
    }
    else
    {
        for(mesh *x : meshes)
        {
            vertexmesh *m = static_cast<vertexmesh *>(x);
            m->voffset = vlen;
            m->eoffset = idxs.count;
            // Animated vertices are not shared, because vertices equal in one frame may part in
            // another. Each keeps its place behind the mesh's offset: if 100 vertices come before,
            // triangle 0 1 2 becomes 100 101 102.
            for(int i = 0; i < m->numtris; i++)
                for(int k = 0; k < 3; k++)
                    dynarrayadd(idxs, uint16_t(m->voffset + m->tris[i].vert[k]));
            m->minvert = uint16_t(m->voffset);
            int highest = m->voffset + m->numverts - 1;
            // For a mesh without vertices, highest would fall one below voffset, so the range is
            // held at voffset.
            m->maxvert = uint16_t(highest > m->voffset ? highest : m->voffset);
            m->elen = idxs.count - m->eoffset;
            vlen += m->numverts;
        }
        uint8_t *bytes = meshalloc<uint8_t>(size_t(vertsize) * size_t(vlen) + 1);
        for(mesh *x : meshes)
        {
            vertexmesh *m = static_cast<vertexmesh *>(x);
            for(int i = 0; i < m->numverts; i++)
            {
                float *uv = reinterpret_cast<float *>(bytes + size_t(m->voffset + i) * vertsize + 12);
                uv[0] = m->tcverts ? m->tcverts[i].u : 0;
                uv[1] = m->tcverts ? m->tcverts[i].v : 0;
            }
        }
        if(buffers)
        {
            // With buffers, vdata is a staging copy shared by the entries: each pose is written
            // over the last one and uploaded, while the texture coordinates stay.
            memfree(vdata);
            vdata = bytes;
        }
        else
        {
            memfree(entry.vertexdata);
            entry.vertexdata = bytes;
        }
    }

    if(buffers)
    {
        glGenBuffersARB_(1, &ebuf);
        glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, ebuf);
        glBufferDataARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, GLsizeiptrARB(idxs.count) * sizeof(uint16_t), idxs.buf, GL_STATIC_DRAW_ARB);
        glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
        // The index binding has just been set to 0, so the marker has to say the same or a later
        // bind could be skipped wrongly.
        modelgl.lastindexbuffer = 0;
    }
    else
    {
        memfree(edata);
        edata = meshalloc<uint16_t>(size_t(idxs.count) + 1);
        if(idxs.count)
            memcpy(edata, idxs.buf, size_t(idxs.count) * sizeof(uint16_t));
    }
    dynarrayfree(idxs);
}

// ---- vertex kind and the cache ---------------------------------------------------------------

void partvertexkind(const modelpart *p, bool &normals, bool &tangents)
{
    // One layout serves the whole part, so a single skin that needs normals or tangents makes the
    // vertices of every mesh carry them.
    normals = tangents = false;
    for(const modelskin &s : p->skins)
    {
        if(skinneedsnormals(s))
            normals = true;
        if(skinneedstangents(s))
            tangents = true;
    }
}

bool animframesequal(const animframes &a, const animframes &b)
{
    // When both frames are the same, the blend factor has no effect and is ignored: frame 4 to 4
    // at 0.2 equals frame 4 to 4 at 0.9.
    return a.fr1 == b.fr1 && a.fr2 == b.fr2 && (a.fr1 == a.fr2 || a.t == b.t);
}

bool partanimframesequal(const partanimframes &a, const partanimframes &b)
{
    if(!animframesequal(a.cur, b.cur))
        return false;
    // The previous animation counts only while it is still blended in. Once interp reaches 1 on
    // both sides, differing prev frames still make equal poses.
    if(a.interp < 1)
        return a.interp == b.interp && animframesequal(a.prev, b.prev);
    return b.interp >= 1;
}

// Looks for an entry that already holds this pose, then for one that is empty or was last used
// before the current gamemillis. This way, poses in use at this moment are kept. If every entry is
// taken, the last one is given up. The choice changes nothing: prepareentry compares the entry's
// state and refills it.
vertexcacheentry &vertexmeshgroup::choosecacheentry(const partanimframes &state)
{
    if(numframes < 2)
        return cache[0];
    for(vertexcacheentry &e : cache)
        if(entryhasdata(e) && e.state.cur.fr1 >= 0 && partanimframesequal(e.state, state))
            return e;
    for(vertexcacheentry &e : cache)
        if(!entryhasdata(e) || e.lastuse < gamemillis)
            return e;
    return cache[VERTEXCACHESIZE - 1];
}

void vertexmeshgroup::preload(modelpart *p)
{
    // The data of an animated group depends on the pose to be drawn, so there is nothing to build
    // ahead of render.
    if(numframes > 1)
        return;
    bool normals = false, tangents = false;
    partvertexkind(p, normals, tangents);
    if(normals != vnorms || tangents != vtangents)
        cleanup();
    // Vertices and indices are tested separately, as drawing needs both.
    if(!entryhasdata(cache[0]) || !(modelbuffersusable() ? ebuf != 0 : edata != nullptr))
        buildvertexbuffers(normals, tangents, cache[0]);
}

// ---- binding and drawing -------------------------------------------------------------------

// Vertex attribute arrays exist only where shaders run; fetched on first
// use so that a GL without them never calls them.
static void enableattribarray(GLuint index)
{
    static PFNGLENABLEVERTEXATTRIBARRAYARBPROC enable =
        reinterpret_cast<PFNGLENABLEVERTEXATTRIBARRAYARBPROC>(glprocreader("glEnableVertexAttribArrayARB"));
    if(enable)
        enable(index);
}

static void disableattribarray(GLuint index)
{
    static PFNGLDISABLEVERTEXATTRIBARRAYARBPROC disable =
        reinterpret_cast<PFNGLDISABLEVERTEXATTRIBARRAYARBPROC>(glprocreader("glDisableVertexAttribArrayARB"));
    if(disable)
        disable(index);
}

static void attribpointer(GLuint index, GLint size, GLsizei stride, const void *p)
{
    static PFNGLVERTEXATTRIBPOINTERARBPROC pointer =
        reinterpret_cast<PFNGLVERTEXATTRIBPOINTERARBPROC>(glprocreader("glVertexAttribPointerARB"));
    if(pointer)
        pointer(index, size, GL_FLOAT, GL_FALSE, stride, p);
}

static int currentcode(const partanimframes &state)
{
    return state.cur.anim;
}

// An array pointer n bytes into the entry's vertices: an offset into its
// buffer, or into its client copy.
static const void *vertexat(const vertexcacheentry &e, size_t n)
{
    return modelbuffersusable() ? reinterpret_cast<const void *>(uintptr_t(n)) : e.vertexdata + n;
}

// What the last-bound markers compare: the buffer id or the client data.
static const void *vertexsource(const vertexcacheentry &e)
{
    return modelbuffersusable() ? reinterpret_cast<const void *>(uintptr_t(e.vbuf)) : e.vertexdata;
}

// Must come before drawvertexmesh: when buffers are used, the array pointers set there are offsets
// into whichever buffer is bound at that moment.
void bindmeshbuffers(vertexmeshgroup *g, const partanimframes &state, vertexcacheentry &entry)
{
    bindmodelvertexarrays(vertexsource(entry), g->ebuf, entry.vbuf, entry.vertexdata, g->vertsize, g->vnorms || g->vtangents,
                          (currentcode(state) & animnoskin) != 0);
    // Attributes 6 and 7 carry bone data, which vertex meshes don't supply. Left enabled, they
    // would go on reading arrays that belong to another model.
    if(modelgl.bonearrays)
    {
        disableattribarray(6);
        disableattribarray(7);
        modelgl.bonearrays = false;
    }
}

void drawvertexmesh(vertexmesh *m, const partanimframes &state, modelskin &skin, vertexcacheentry &entry)
{
    vertexmeshgroup *g = m->vertexgroup();
    const void *source = vertexsource(entry);
    // With animnoskin set, the texture coordinate, tangent and scroll setup is skipped.
    bool noskin = currentcode(state) & animnoskin;
    bool scrolled = false;
    if(!noskin)
    {
        // The second set of texture coordinates reads the same u, v at byte 12 as the first.
        if(modelgl.glowunit)
            bindsecondtexcoords(source, g->vertsize, vertexat(entry, 12));
        else if(modelgl.secondtexcoords)
            disablesecondtexcoords();

        if(skin.bumpmapped() && g->vtangents)
        {
            if(!modelgl.tangentarray)
            {
                enableattribarray(1);
                modelgl.tangentarray = true;
            }
            // The pointer is set again only when the source changes. prepareentry clears this
            // marker after an upload, which forces a fresh pointer even though the buffer id is
            // the same.
            if(modelgl.lasttangentsource != source)
            {
                // The tangent starts at byte 32, after position, texture coordinates and normal
                // (12 + 8 + 12).
                attribpointer(1, 4, g->vertsize, vertexat(entry, 32));
                modelgl.lasttangentsource = source;
            }
        }
        else if(modelgl.tangentarray)
        {
            disableattribarray(1);
            modelgl.tangentarray = false;
        }

        scrolled = pushskinscroll(skin);
    }

    // With an index buffer bound this is a byte offset, so eoffset 30 becomes 60; without one it
    // is an address in edata, where the pointer arithmetic does the scaling.
    const void *indices = modelbuffersusable() ? reinterpret_cast<const void *>(uintptr_t(m->eoffset) * sizeof(uint16_t)) : g->edata + m->eoffset;
    // The ranged call promises GL that each index lies between minvert and maxvert, so both must
    // be kept right wherever indices are built.
    if(glcaps.hasdrawrange && glDrawRangeElementsEXT_)
        glDrawRangeElementsEXT_(GL_TRIANGLES, m->minvert, m->maxvert, m->elen, GL_UNSIGNED_SHORT, indices);
    else
        glDrawElements(GL_TRIANGLES, m->elen, GL_UNSIGNED_SHORT, indices);
    // Counts the mesh's own vertices, which can differ from the number drawn after sharing.
    extravertcount += m->numverts;

    // Undoes the scroll pushed above, so that it doesn't carry over to the next mesh.
    if(scrolled)
        popskinscroll();
}

void endmodelarrays()
{
    disablemodelarrays();
}

// ---- render --------------------------------------------------------------------------------------

void vertexmeshgroup::calclinkmatrices(const partanimframes &state, modelpart *p)
{
    // Blends the tag matrices with the same frames and weights that interpverts uses for the
    // vertices, so linked parts follow the surface they are attached to. Links without a valid tag
    // are skipped and nothing is stored for them.
    if(!tags)
        return;
    for(partlink &l : p->links)
    {
        if(l.tag < 0 || l.tag >= numtags)
            continue;
        affinematrix m;
        affinelerp(m, tagat(this, state.cur.fr1, l.tag).matrix, tagat(this, state.cur.fr2, l.tag).matrix, state.cur.t);
        if(state.interp < 1)
        {
            affinematrix prev;
            affinelerp(prev, tagat(this, state.prev.fr1, l.tag).matrix, tagat(this, state.prev.fr2, l.tag).matrix, state.prev.t);
            // m is both an input and the output here, which affinelerp has to allow if it is ever
            // changed.
            affinelerp(m, prev, m, state.interp);
        }
        storelink(l, m, p);
    }
}

// Frames outside the group would read outside the frame vertices.
static bool framesinside(const vertexmeshgroup *g, const partanimframes &s)
{
    const int32_t frames[4] = {s.cur.fr1, s.cur.fr2, s.prev.fr1, s.prev.fr2};
    // The previous frames are tested only when they take part in the blend: interp 0.5 checks four
    // frames, interp 1 just the first two.
    for(int i = 0; i < (s.interp < 1 ? 4 : 2); i++)
        if(frames[i] < 0 || frames[i] >= g->numframes)
            return false;
    return true;
}

// Returns an entry that holds the wanted pose, with vertices and indices in place. Drawing the
// same pose again, as when several models share it, finds the entry and skips both interpolation
// and upload.
vertexcacheentry &vertexmeshgroup::prepareentry(const partanimframes &state, bool normals, bool tangents)
{
    vertexcacheentry &entry = choosecacheentry(state);
    if(!entryhasdata(entry) || !(modelbuffersusable() ? ebuf != 0 : edata != nullptr))
        buildvertexbuffers(normals, tangents, entry);
    if(numframes > 1)
    {
        if(entry.state.cur.fr1 < 0 || !partanimframesequal(entry.state, state))
        {
            entry.state = state;
            entry.lastuse = gamemillis;
            // With buffers the pose goes through the shared staging copy; without them it is
            // written straight into the entry, which drawing then reads.
            uint8_t *dest = modelbuffersusable() ? vdata : entry.vertexdata;
            for(mesh *x : meshes)
            {
                vertexmesh *m = static_cast<vertexmesh *>(x);
                // The group's recorded kind is passed on, not the arguments, because it is what
                // vertsize was chosen for.
                interpverts(m, state, vnorms, vtangents, dest + size_t(m->voffset) * vertsize, vertsize);
            }
            if(modelbuffersusable())
            {
                glBindBufferARB_(GL_ARRAY_BUFFER_ARB, entry.vbuf);
                glBufferDataARB_(GL_ARRAY_BUFFER_ARB, GLsizeiptrARB(vlen) * vertsize, vdata, GL_STREAM_DRAW_ARB);
                // the arrays must be pointed at the buffer again
                modelgl.lastvertexsource = modelgl.lastnormalsource = modelgl.lasttexcoordsource = nullptr;
                modelgl.lastsecondtexcoordsource = modelgl.lasttangentsource = nullptr;
            }
        }
        // Set on a hit as well, so that an entry reused now isn't handed to another pose during
        // the same gamemillis.
        entry.lastuse = gamemillis;
    }
    else
        entry.state = state;

    return entry;
}

void vertexmeshgroup::render(const partanimframes *as, float, const vec3 &, const vec3 &, dynent *, modelpart *p)
{
    partanimframes state = as[0];
    // Without a blend the previous frames may hold anything. interpverts still forms pointers from
    // them, so they are made equal to the current ones, which framesinside does check.
    if(state.interp >= 1)
        state.prev = state.cur;
    if(!framesinside(this, state))
        return;
    // An undrawn part still places its links, so the parts attached to it stay where they belong.
    if(state.cur.anim & animnorender)
    {
        calclinkmatrices(state, p);
        return;
    }
    bool normals = false, tangents = false;
    partvertexkind(p, normals, tangents);
    // Cached vertices of the old kind have the wrong stride and attributes, so they are dropped
    // and the enabled arrays are switched off before anything is rebuilt.
    if(normals != vnorms || tangents != vtangents)
    {
        cleanup();
        endmodelarrays();
    }
    vertexcacheentry &entry = prepareentry(state, normals, tangents);
    bindmeshbuffers(this, state, entry);
    for(int i = 0; i < meshes.count; i++)
    {
        // Skins are matched to meshes by position, so meshes beyond the last skin are not drawn.
        if(i >= p->skins.count)
            break;
        vertexmesh *m = static_cast<vertexmesh *>(meshes[i]);
        bindskin(p->skins[i], m, as);
        drawvertexmesh(m, state, p->skins[i], entry);
    }
    calclinkmatrices(state, p);
}
