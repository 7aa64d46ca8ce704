// Skinning skeletal meshes on the CPU, and their tangent frames and smooth normals.
#include "engine/model/skelmodel.h"

#include <cmath>
#include <cstring>

#include "base/memory.h"
#include "engine/model/coincidentnormals.h"

// ---- skinning ------------------------------------------------------------------------------------

static inline void matrixpoint(const affinematrix &m, const float *p, float *out)
{
    out[0] = m.a.x * p[0] + m.a.y * p[1] + m.a.z * p[2] + m.a.w;
    out[1] = m.b.x * p[0] + m.b.y * p[1] + m.b.z * p[2] + m.b.w;
    out[2] = m.c.x * p[0] + m.c.y * p[1] + m.c.z * p[2] + m.c.w;
}

static inline void matrixdirection(const affinematrix &m, const float *n, float *out)
{
    // The w column is left out, so a bone's translation never shifts a normal or tangent. The
    // result is not renormalised: a matrix scaling by 2 returns a unit normal with length 2.
    out[0] = m.a.x * n[0] + m.a.y * n[1] + m.a.z * n[2];
    out[1] = m.b.x * n[0] + m.b.y * n[1] + m.b.z * n[2];
    out[2] = m.c.x * n[0] + m.c.y * n[1] + m.c.z * n[2];
}

static inline void cross3(const float *a, const float *b, float *out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// p + 2 (q x (q x p + w p) ) without the translation
static inline void dualquatdirection(const dualquaternion &d, const float *n, float *out)
{
    const float q[3] = {d.real.x, d.real.y, d.real.z};
    float c[3];
    cross3(q, n, c);
    c[0] += d.real.w * n[0], c[1] += d.real.w * n[1], c[2] += d.real.w * n[2];
    float cc[3];
    cross3(q, c, cc);
    out[0] = n[0] + 2 * cc[0];
    out[1] = n[1] + 2 * cc[1];
    out[2] = n[2] + 2 * cc[2];
}

static inline void dualquatpoint(const dualquaternion &d, const float *p, float *out)
{
    const float q[3] = {d.real.x, d.real.y, d.real.z};
    const float dd[3] = {d.dual.x, d.dual.y, d.dual.z};
    float c[3];
    cross3(q, p, c);
    // Adding dd here lets the one cross product below yield both the rotation and the q x dd part
    // of the translation. With real (0, 0, 0, 1) and dual (1, 0, 0, 0), cc is zero and the point
    // moves by 2 along x, as the dual holds half the translation. The real part must have unit
    // length.
    c[0] += d.real.w * p[0] + dd[0], c[1] += d.real.w * p[1] + dd[1], c[2] += d.real.w * p[2] + dd[2];
    float cc[3];
    cross3(q, c, cc);
    out[0] = p[0] + 2 * (cc[0] + d.real.w * dd[0] - d.dual.w * q[0]);
    out[1] = p[1] + 2 * (cc[1] + d.real.w * dd[1] - d.dual.w * q[1]);
    out[2] = p[2] + 2 * (cc[2] + d.real.w * dd[2] - d.dual.w * q[2]);
}

// One loop serves both pose types, with point and direction passed in by the two wrappers below,
// so matrices and dual quaternions fill the same layout. dest must hold numverts times the stride
// in bytes.
template<class B, class P, class D>
static void skinmesh(const skeletalmesh *m, const B *pose, const B *blended, int skinbonecount, bool normals, bool tangents,
                     uint8_t *dest, P point, D direction)
{
    // Position sits at byte 0, normal at 20, tangent at 32. Bytes 12 to 19, and 44 to 47 of the
    // widest layout, are not written here and keep what dest held.
    int stride = tangents ? 48 : (normals ? 32 : 20);
    for(int i = 0; i < m->numverts; i++, dest += stride)
    {
        const skeletalvertex &v = m->verts[i];
        int index = v.interpindex;
        // interpindex runs through both arrays, pose first: with skinbonecount 40, index 39 is
        // pose[39] and index 43 is blended[3].
        const B &b = index < skinbonecount ? pose[index] : blended[index - skinbonecount];
        float out[3];
        point(b, v.pos, out);
        memcpy(dest, out, sizeof(out));
        if(normals || tangents)
        {
            direction(b, v.norm, out);
            memcpy(dest + 20, out, sizeof(out));
        }
        if(tangents && m->bumpverts)
        {
            direction(b, m->bumpverts[i].tangent, out);
            memcpy(dest + 32, out, sizeof(out));
        }
    }
}

void skinwithmatrices(const skeletalmesh *m, const affinematrix *pose, const affinematrix *blended, int skinbonecount, bool normals,
                      bool tangents, uint8_t *dest)
{
    skinmesh(m, pose, blended, skinbonecount, normals, tangents, dest, matrixpoint, matrixdirection);
}

void skinwithdualquaternions(const skeletalmesh *m, const dualquaternion *pose, const dualquaternion *blended, int skinbonecount,
                             bool normals, bool tangents, uint8_t *dest)
{
    skinmesh(m, pose, blended, skinbonecount, normals, tangents, dest, dualquatpoint, dualquatdirection);
}

// ---- tangents ------------------------------------------------------------------------------------

static inline float dot3(const float *a, const float *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

static inline bool normalize3(float *v)
{
    float len = sqrtf(dot3(v, v));
    // Written as !(len > 0) so that a NaN length fails too. On failure v stays as it was, so a
    // zero vector still adds nothing to a sum.
    if(!(len > 0) || !std::isfinite(len))
        return false;
    v[0] /= len, v[1] /= len, v[2] /= len;
    return true;
}

// Each triangle adds its texture directions to its three corners, then each vertex turns its sums
// into a unit tangent across its normal and a sign. verts[i].norm is read as a unit vector, so
// normals must be finished first.
void buildtangents(bumpvertex *out, const skeletalvertex *verts, int numverts, const meshtriangle *tris, int numtris, bool areaweight)
{
    float *sums = static_cast<float *>(memalloc(sizeof(float) * 6 * (numverts ? numverts : 1)));
    memset(sums, 0, sizeof(float) * 6 * (numverts ? numverts : 1));
    for(int t = 0; t < numtris; t++)
    {
        const meshtriangle &tri = tris[t];
        if(tri.vert[0] >= numverts || tri.vert[1] >= numverts || tri.vert[2] >= numverts)
            continue;
        const skeletalvertex &v0 = verts[tri.vert[0]], &v1 = verts[tri.vert[1]], &v2 = verts[tri.vert[2]];
        float e1[3], e2[3];
        for(int k = 0; k < 3; k++)
        {
            e1[k] = v1.pos[k] - v0.pos[k];
            e2[k] = v2.pos[k] - v0.pos[k];
        }
        float da1 = v1.u - v0.u, db1 = v1.v - v0.v, da2 = v2.u - v0.u, db2 = v2.v - v0.v;
        float s[3], u[3];
        for(int k = 0; k < 3; k++)
        {
            // The edges are solved for the texture directions without dividing by the determinant,
            // so a degenerate mapping cannot divide by zero. With e1 (1, 0, 0), e2 (0, 1, 0) and
            // texture steps (1, 0) and (0, 1), s is (-1, 0, 0) and u is (0, 1, 0).
            s[k] = e2[k] * db1 - e1[k] * db2;
            u[k] = e2[k] * da1 - e1[k] * da2;
        }
        float n[3], st[3];
        cross3(e1, e2, n);
        cross3(s, u, st);
        // Without that division a mirrored mapping leaves both vectors reversed, and this turns
        // them back. With a first texture step of (-1, 0) instead, u comes out as (0, -1, 0) and
        // is flipped to (0, 1, 0), the way v grows.
        if(dot3(n, st) >= 0)
            for(int k = 0; k < 3; k++)
            {
                s[k] = -s[k];
                u[k] = -u[k];
            }
        // Left at full length, longer edges and wider texture spans weigh more in the sums.
        if(!areaweight)
        {
            normalize3(s);
            normalize3(u);
        }
        for(int c = 0; c < 3; c++)
        {
            float *sum = sums + 6 * tri.vert[c];
            for(int k = 0; k < 3; k++)
            {
                sum[k] -= s[k];
                sum[3 + k] += u[k];
            }
        }
    }
    for(int i = 0; i < numverts; i++)
    {
        const float *n = verts[i].norm;
        const float *t = sums + 6 * i, *u = sums + 6 * i + 3;
        float nt = dot3(n, t);
        float tan[3] = {t[0] - n[0] * nt, t[1] - n[1] * nt, t[2] - n[2] * nt};
        if(!normalize3(tan))
        {
            // no texture-space direction here: any unit vector across the normal
            float axis[3] = {1, 0, 0};
            // An x axis nearly parallel to the normal would almost vanish in the projection below,
            // so y replaces it.
            if(fabsf(n[0]) > 0.9f)
                axis[0] = 0, axis[1] = 1;
            float an = dot3(axis, n);
            for(int k = 0; k < 3; k++)
                tan[k] = axis[k] - n[k] * an;
            if(!normalize3(tan))
                tan[0] = 1, tan[1] = 0, tan[2] = 0;
        }
        memcpy(out[i].tangent, tan, sizeof(tan));
        float nxt[3];
        cross3(n, t, nxt);
        // The sign is -1 where the texture is mirrored, so that n x t times it follows the summed
        // v direction. Zero sums give +1.
        out[i].bitangent = dot3(nxt, u) >= 0 ? 1.0f : -1.0f;
    }
    memfree(sums);
}

// ---- normals -------------------------------------------------------------------------------------

static void facenormal(const skeletalvertex *verts, const meshtriangle &t, float *n)
{
    const float *p0 = verts[t.vert[0]].pos, *p1 = verts[t.vert[1]].pos, *p2 = verts[t.vert[2]].pos;
    float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    cross3(e1, e2, n);
}

static bool triangleinside(const meshtriangle &t, int numverts)
{
    return t.vert[0] < numverts && t.vert[1] < numverts && t.vert[2] < numverts;
}

// A vertex without triangles, or whose face normals cancel out, gets +z instead of a zero normal.
static void finishnormal(float *n)
{
    if(!normalize3(n))
        n[0] = 0, n[1] = 0, n[2] = 1;
}

// norm itself is the accumulator: cleared, summed over the triangles, merged across coincident
// vertices, then normalised. Earlier normals are lost.
void smoothskeletalnormals(skeletalvertex *verts, int numverts, const meshtriangle *tris, int numtris, float limit, bool areaweight)
{
    if(numverts <= 0)
        return;
    for(int i = 0; i < numverts; i++)
        verts[i].norm[0] = verts[i].norm[1] = verts[i].norm[2] = 0;
    for(int t = 0; t < numtris; t++)
    {
        if(!triangleinside(tris[t], numverts))
            continue;
        float n[3];
        facenormal(verts, tris[t], n);
        // The cross product is twice the triangle's area long, so leaving it alone is the area
        // weighting: perpendicular legs of 3 and 4 give length 12.
        if(!areaweight)
            normalize3(n);
        for(int c = 0; c < 3; c++)
        {
            float *vn = verts[tris[t].vert[c]].norm;
            vn[0] += n[0], vn[1] += n[1], vn[2] += n[2];
        }
    }
    // vertices at one exact position (bit for bit) share the normals that agree within the limit
    float *sums = static_cast<float *>(memalloc(sizeof(float) * 3 * numverts));
    // The results go to a separate buffer so that norm keeps each vertex's own sum while others
    // are compared with it. Multiplying by both lengths makes limit a cosine for normals of any
    // length: 0.5 accepts up to 60 degrees. A zero normal passes as 0 >= 0.
    sumcoincidentnormals(verts, numverts, true, limit, sums, [limit](const float *ni, const float *nm) {
        return dot3(nm, ni) >= sqrtf(dot3(nm, nm)) * sqrtf(dot3(ni, ni)) * limit;
    });
    for(int i = 0; i < numverts; i++)
    {
        memcpy(verts[i].norm, sums + 3 * i, sizeof(float) * 3);
        finishnormal(verts[i].norm);
    }
    memfree(sums);
}

// Always area weighted, and summed per vertex index only: vertices split at one position, as along
// a texture seam, keep separate normals.
void buildskeletalnormals(skeletalvertex *verts, int numverts, const meshtriangle *tris, int numtris)
{
    for(int i = 0; i < numverts; i++)
        verts[i].norm[0] = verts[i].norm[1] = verts[i].norm[2] = 0;
    for(int t = 0; t < numtris; t++)
    {
        if(!triangleinside(tris[t], numverts))
            continue;
        float n[3];
        facenormal(verts, tris[t], n);
        for(int c = 0; c < 3; c++)
        {
            float *vn = verts[tris[t].vert[c]].norm;
            vn[0] += n[0], vn[1] += n[1], vn[2] += n[2];
        }
    }
    for(int i = 0; i < numverts; i++)
        finishnormal(verts[i].norm);
}

// Replaces the array, so pointers into the old one go stale. Run it again when numverts changes,
// as skinmesh indexes bumpverts by vertex number.
void calcskeletaltangents(skeletalmesh *m, bool areaweight)
{
    memfree(m->bumpverts);
    m->bumpverts = static_cast<bumpvertex *>(memalloc(sizeof(bumpvertex) * (m->numverts > 0 ? m->numverts : 1)));
    memset(m->bumpverts, 0, sizeof(bumpvertex) * (m->numverts > 0 ? m->numverts : 1));
    buildtangents(m->bumpverts, m->verts, m->numverts, m->tris, m->numtris, areaweight);
}
