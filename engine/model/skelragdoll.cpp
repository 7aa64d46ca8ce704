// Poses exchanged between skeletons and running ragdolls: starting a ragdoll's vertices from a pose, and posing the bones from the ragdoll.
#include <cmath>
#include <cstring>

#include "base/memory.h"
#include "engine/model/modelformats.h"
#include "engine/model/modelrender.h"
#include "engine/model/modelskin.h"
#include "engine/model/skelmodel.h"
#include "engine/shader/shader.h"

namespace
{

// The operand order decides the sign, since cross(a, b) is the negative of cross(b, a). The
// triangle axes in initragdoll rely on it.
vec3 cross(const vec3 &a, const vec3 &b)
{
    return makevec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// Unit v; a zero vector stays zero rather than becoming NaNs.
vec3 unitof(const vec3 &v)
{
    float len = veclength(v);
    return len > 0 ? vecscale(v, 1 / len) : makevec3(0, 0, 0);
}

// The rows a, b and c of an affinematrix hold the rotation in x, y and z and the translation in w,
// so a point picks up the translation and a direction must not be passed here.
vec3 transformpoint(const affinematrix &m, const vec3 &p)
{
    return makevec3(m.a.x * p.x + m.a.y * p.y + m.a.z * p.z + m.a.w, m.b.x * p.x + m.b.y * p.y + m.b.z * p.z + m.b.w,
                    m.c.x * p.x + m.c.y * p.y + m.c.z * p.z + m.c.w);
}

// Here the matrix is stored by columns, with the translation in v[12] to v[14], unlike the rows of
// affinematrix. The bottom row is ignored, so this suits placement matrices but not projections.
vec3 matrixplace(const matrix4x4 &m, const vec3 &p)
{
    return makevec3(m.v[0] * p.x + m.v[4] * p.y + m.v[8] * p.z + m.v[12], m.v[1] * p.x + m.v[5] * p.y + m.v[9] * p.z + m.v[13],
                    m.v[2] * p.x + m.v[6] * p.y + m.v[10] * p.z + m.v[14]);
}

// The inverse of a rigid transform: transposed rotation, negated rotated translation.
affinematrix rigidinverse(const affinematrix &m)
{
    // This holds only while the rotation rows are unit length and perpendicular; a scaled matrix
    // would not be undone. The transposed rows must be filled in first because the translations
    // are computed from them. With no rotation and a translation of (5, 0, 0), the result
    // translates by (-5, 0, 0).
    affinematrix r;
    r.a = {m.a.x, m.b.x, m.c.x, 0};
    r.b = {m.a.y, m.b.y, m.c.y, 0};
    r.c = {m.a.z, m.b.z, m.c.z, 0};
    r.a.w = -(r.a.x * m.a.w + r.a.y * m.b.w + r.a.z * m.c.w);
    r.b.w = -(r.b.x * m.a.w + r.b.y * m.b.w + r.b.z * m.c.w);
    r.c.w = -(r.c.x * m.a.w + r.c.y * m.b.w + r.c.z * m.c.w);
    return r;
}

// [F^T | -F^T c]: the frame of rotation rows f at centre c.
affinematrix framematrix(const rotationmatrix &f, const vec3 &c)
{
    // Each row gives f·p - f·c, so the centre c itself lands on the origin and other points are
    // measured from it along the triangle's axes.
    affinematrix m;
    m.a = {f.a.x, f.a.y, f.a.z, -vecdot(f.a, c)};
    m.b = {f.b.x, f.b.y, f.b.z, -vecdot(f.b, c)};
    m.c = {f.c.x, f.c.y, f.c.z, -vecdot(f.c, c)};
    return m;
}

bool validvert(const ragdollposeview &r, int v)
{
    return v >= 0 && v < r.numverts;
}

// The weighted centre of the joint's vertices in the ragdoll.
vec3 jointcentre(const ragdollposeview &r, const ragdolljoint &j)
{
    // The weight multiplies the sum and is not adjusted for skipped vertices, so it has to match
    // the number of valid ones. Three vertices at x = 0, 3 and 6 with weight 1/3 give 3.
    vec3 c = makevec3(0, 0, 0);
    for(int k = 0; k < 3; k++)
        if(validvert(r, j.vert[k]))
            c = vecadd(c, r.positions[j.vert[k]]);
    return vecscale(c, j.weight);
}

// The bone's transform in the entry as a matrix, from either form.
affinematrix posedbone(const skeleton *s, const bonecacheentry &e, int bone, bool matrices)
{
    // Poses are stored by interpindex, not by bone number. A bone out of range or without a slot
    // yields the identity, so callers can pass -1 for "no bone".
    int i = bone >= 0 && bone < s->numbones ? s->bones[bone].interpindex : -1;
    if(i < 0 || i >= s->posedbonecount)
        return affineidentity();
    if(matrices)
        return e.mdata ? e.mdata[i] : affineidentity();
    affinematrix m;
    if(e.bdata)
        affinefromdualquat(m, e.bdata[i]);
    else
        m = affineidentity();
    return m;
}

// Works in three stages whose order matters: vertices in the part's space, then joint matrices
// measured against those vertices, then the move to world space. The relative joints depend on the
// pose alone. The results are what ragdollbones later combines with the moved vertices to get the
// bones back.
void initragdoll(skeleton *s, ragdollposeview &r, const bonecacheentry &e, const modelpart *p, bool matrices)
{
    const ragdollskeleton *def = s->ragdoll;
    if(!def || !r.positions)
        return;
    const float scale = p && p->model ? p->model->scale : 1;
    const vec3 translate = p ? makevec3(p->translate[0], p->translate[1], p->translate[2]) : makevec3(0, 0, 0);
    // each vertex the average of the joints that use it, in the part's space
    for(const ragdolljoint &j : def->joints)
    {
        affinematrix b = posedbone(s, e, j.bone, matrices);
        for(int k = 0; k < 3; k++)
        {
            int v = j.vert[k];
            if(!validvert(r, v) || v >= def->verts.length())
                continue;
            const ragdollvertex &d = def->verts[v];
            vec3 moved = transformpoint(b, makevec3(d.pos[0], d.pos[1], d.pos[2]));
            // Positions are added to, not assigned, so they must be zero on entry. A vertex shared
            // by four joints needs a weight of 0.25 for the sum to be an average.
            r.positions[v] = vecadd(r.positions[v], vecscale(moved, d.weight));
        }
    }
    // the bones in the frames of their triangles, when the joints follow them
    if(r.animjointmatrices)
        for(int i = 0; i < def->joints.length(); i++)
        {
            const ragdolljoint &j = def->joints[i];
            if(j.tri < 0 || j.tri >= def->tris.length())
            {
                r.animjointmatrices[i] = affineidentity();
                continue;
            }
            const ragdolltriangle &t = def->tris[j.tri];
            vec3 q[3];
            for(int k = 0; k < 3; k++)
                q[k] = validvert(r, t.vert[k]) ? r.positions[t.vert[k]] : makevec3(0, 0, 0);
            // The first edge gives u, the normal n is perpendicular to the triangle, and n × u
            // completes a right-handed set. Corners (0,0,0), (2,0,0) and (0,3,0) give u = (1,0,0),
            // n = (0,0,1) and a middle row of (0,1,0). The rows in r.tris must follow the same
            // convention for ragdollbones to undo this.
            vec3 u = unitof(vecsub(q[1], q[0])), n = unitof(cross(u, vecsub(q[2], q[0])));
            rotationmatrix f;
            f.a = u;
            f.b = cross(n, u);
            f.c = n;
            affinematrix frame = framematrix(f, jointcentre(r, j));
            // Stores the bone as seen from its triangle. This has to happen before the positions
            // move to world space below, because the posed bones are still in the part's space.
            affinemultiply(r.animjointmatrices[i], frame, posedbone(s, e, j.bone, matrices));
        }
    // into world space
    const matrix4x4 &m = modelmatrices.matrices[modelmatrices.top >= 0 && modelmatrices.top < MODELMATRIXSTACK ? modelmatrices.top : 0];
    // Translation is added before scaling, so ragdollbones divides by the scale first and
    // subtracts the translation afterwards. An offset of 2 with scale 3 takes x = 1 to 9 before
    // the model matrix applies.
    for(int v = 0; v < r.numverts; v++)
        r.positions[v] = matrixplace(m, vecscale(vecadd(r.positions[v], translate), scale));
    if(r.reljointmatrices)
        for(int i = 0; i < def->reljoints.length(); i++)
        {
            const ragdollrelativejoint &rel = def->reljoints[i];
            int parentbone = rel.parent >= 0 && rel.parent < def->joints.length() ? def->joints[rel.parent].bone : -1;
            // The parent's inverse times the bone leaves only the bone's offset from its parent.
            // With the parent at x = 5 and the bone at x = 7, the offset is 2; if the ragdoll
            // later carries the parent to 10, the bone follows to 12.
            affinematrix inverse = rigidinverse(posedbone(s, e, parentbone, matrices));
            if(!matrices && parentbone >= 0 && e.bdata)
            {
                // the dual quaternion form inverts before converting
                int pi = s->bones[parentbone].interpindex, bi = rel.bone >= 0 && rel.bone < s->numbones ? s->bones[rel.bone].interpindex : -1;
                if(pi >= 0 && pi < s->posedbonecount && bi >= 0 && bi < s->posedbonecount)
                {
                    dualquaternion d = e.bdata[pi], product;
                    dualquatinvert(d);
                    dualquatmultiply(product, d, e.bdata[bi]);
                    affinefromdualquat(r.reljointmatrices[i], product);
                    continue;
                }
            }
            affinemultiply(r.reljointmatrices[i], inverse, posedbone(s, e, rel.bone, matrices));
        }
}

// Every joint's bone from its triangle, then the relative joints from
// their joints; fills out[interpindex] for each.
void ragdollbones(skeleton *s, const ragdollposeview &r, const modelpart *p, affinematrix *out)
{
    const ragdollskeleton *def = s->ragdoll;
    // A zero scale is replaced by 1 here, unlike in initragdoll, because the centre is divided by
    // it below.
    const float scale = p && p->model && p->model->scale != 0 ? p->model->scale : 1;
    const vec3 translate = p ? makevec3(p->translate[0], p->translate[1], p->translate[2]) : makevec3(0, 0, 0);
    for(int i = 0; i < def->joints.length(); i++)
    {
        const ragdolljoint &j = def->joints[i];
        int index = j.bone >= 0 && j.bone < s->numbones ? s->bones[j.bone].interpindex : -1;
        if(index < 0 || index >= s->posedbonecount)
            continue;
        // Without matrices captured from a starting pose, the joint's fixed orientation from the
        // definition is used instead.
        const affinematrix &o = r.animjointmatrices ? r.animjointmatrices[i] : j.orient;
        rotationmatrix f;
        if(r.tris && j.tri >= 0 && j.tri < r.numtris)
            f = r.tris[j.tri];
        else
        {
            f.a = makevec3(1, 0, 0);
            f.b = makevec3(0, 1, 0);
            f.c = makevec3(0, 0, 1);
        }
        // F^T o: the triangle's frame back out of the bone's
        affinematrix ft;
        ft.a = {f.a.x, f.b.x, f.c.x, 0};
        ft.b = {f.a.y, f.b.y, f.c.y, 0};
        ft.c = {f.a.z, f.b.z, f.c.z, 0};
        affinemultiply(out[index], ft, o);
        // The matrix from initragdoll has the old centre subtracted, so adding the present centre
        // puts the bone back relative to its vertices. Scale and translation are taken out in the
        // reverse of the order in which they were applied.
        vec3 c = vecsub(vecscale(jointcentre(r, j), 1 / scale), translate);
        out[index].a.w += c.x;
        out[index].b.w += c.y;
        out[index].c.w += c.z;
    }
    // A relative joint's parent is an index into the joints, not a bone number. Its matrix is read
    // from out, so the loop above must have finished first. Slots that neither loop reaches keep
    // what the caller put there.
    for(int i = 0; i < def->reljoints.length(); i++)
    {
        const ragdollrelativejoint &rel = def->reljoints[i];
        int index = rel.bone >= 0 && rel.bone < s->numbones ? s->bones[rel.bone].interpindex : -1;
        int parentbone = rel.parent >= 0 && rel.parent < def->joints.length() ? def->joints[rel.parent].bone : -1;
        int parent = parentbone >= 0 && parentbone < s->numbones ? s->bones[parentbone].interpindex : -1;
        if(index < 0 || index >= s->posedbonecount || parent < 0 || parent >= s->posedbonecount || !r.reljointmatrices)
            continue;
        affinemultiply(out[index], out[parent], r.reljointmatrices[i]);
    }
}

int posedslots(const skeleton *s)
{
    // At least one slot, so that a skeleton without posed bones never asks for a zero-sized
    // allocation.
    return s->posedbonecount > 0 ? s->posedbonecount : 1;
}

} // namespace

void initragdollmatrix(skeleton *s, ragdollposeview &r, const bonecacheentry &e, const modelpart *p)
{
    initragdoll(s, r, e, p, true);
}

void initragdolldualquat(skeleton *s, ragdollposeview &r, const bonecacheentry &e, const modelpart *p)
{
    initragdoll(s, r, e, p, false);
}

void ragdollbonesmatrix(skeleton *s, const ragdollposeview &r, bonecacheentry &e, const modelpart *p)
{
    if(!e.mdata)
    {
        // Bones that no joint drives are not written by ragdollbones, so a new array starts as
        // identities instead of uninitialised memory.
        e.mdata = static_cast<affinematrix *>(memalloc(sizeof(affinematrix) * posedslots(s)));
        for(int i = 0; i < posedslots(s); i++)
            e.mdata[i] = affineidentity();
    }
    // The matrices are rewritten in place, so the pointer alone can't show that they changed. The
    // new version makes uploadbonesglsl send them again, while dirty and the cleared source do the
    // same for uploadbonesasm.
    if(modelgl.lastbonesource == e.mdata)
        modelgl.lastbonesource = nullptr;
    e.version = nextparamstamp();
    e.dirty = true;
    if(s->ragdoll && r.positions)
        ragdollbones(s, r, p, e.mdata);
}

void ragdollbonesdualquat(skeleton *s, const ragdollposeview &r, bonecacheentry &e, const modelpart *p)
{
    if(!e.bdata)
    {
        e.bdata = static_cast<dualquaternion *>(memalloc(sizeof(dualquaternion) * posedslots(s)));
        memset(e.bdata, 0, sizeof(dualquaternion) * posedslots(s));
        // A real part of (0, 0, 0, 1) with a zero dual part is the identity; all zeros would not
        // be a valid transform.
        for(int i = 0; i < posedslots(s); i++)
            e.bdata[i].real.w = 1;
    }
    if(modelgl.lastbonesource == e.bdata)
        modelgl.lastbonesource = nullptr;
    e.version = nextparamstamp();
    e.dirty = true;
    if(!s->ragdoll || !r.positions)
        return;
    // ragdollbones writes matrices only, so the work is done in a scratch array. It is filled from
    // the current dual quaternions so that bones the ragdoll doesn't reach survive the conversion
    // there and back.
    affinematrix *bones = static_cast<affinematrix *>(memalloc(sizeof(affinematrix) * posedslots(s)));
    for(int i = 0; i < posedslots(s); i++)
    {
        bones[i] = affineidentity();
        affinefromdualquat(bones[i], e.bdata[i]);
    }
    ragdollbones(s, r, p, bones);
    for(int i = 0; i < s->posedbonecount; i++)
    {
        // rotation from the matrix, dual part half the translation times it
        quaternion q = quaternionfrommatrix(bones[i]);
        quatnormalize(q);
        dualquatfromrotation(e.bdata[i], q, makevec3(bones[i].a.w, bones[i].b.w, bones[i].c.w));
    }
    // q and -q are the same rotation, but blending two of opposite sign makes them cancel. When
    // the dot product of a pair is negative, all eight floats of b are negated, real and dual
    // together, which leaves its transform unchanged. Only b is altered, so pairs that share bones
    // depend on their order in the list.
    for(const antipodepair &pair : s->antipodes)
    {
        if(pair.a < 0 || pair.b < 0 || pair.a >= s->posedbonecount || pair.b >= s->posedbonecount)
            continue;
        const quaternion &x = e.bdata[pair.a].real, &y = e.bdata[pair.b].real;
        if(x.x * y.x + x.y * y.y + x.z * y.z + x.w * y.w < 0)
        {
            float *v = &e.bdata[pair.b].real.x;
            for(int k = 0; k < 8; k++)
                v[k] = -v[k];
        }
    }
    memfree(bones);
}
