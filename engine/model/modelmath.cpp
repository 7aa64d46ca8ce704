// Model maths: quaternion and dual-quaternion products, conversions to matrices and the axis turns.
#include "engine/model/modelmath.h"

#include <cmath>

// Computes the turns and placements that model code blends, chains and hands to GL. A rigid
// transform is built with dualquatfromrotation, combined or blended as a dual quaternion, and
// turned into an affine matrix by affinefromdualquat, which also divides out the length a blend
// leaves. Affine matrices are stored by rows and 4x4 matrices by columns, so the same turn indexes
// them differently. The in-place operations save the old elements they still need before
// overwriting them, while the plain products rely on the caller passing a separate out.
float veclength(const vec3 &v)
{
    return sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
}

static inline vec3 veccross(const vec3 &a, const vec3 &b)
{
    return makevec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

static inline float quatdot(const quaternion &a, const quaternion &b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// This is the inverse turn only for a quaternion of unit length.
static inline quaternion quatconj(const quaternion &q)
{
    return makequaternion(-q.x, -q.y, -q.z, q.w);
}

// ---- quaternions ---------------------------------------------------------------------

void quatnormalize(quaternion &q)
{
    float n = sqrtf(quatdot(q, q));
    // also catches a NaN length
    if(!(n > 0))
    {
        q = makequaternion(0, 0, 0, 1);
        return;
    }
    float k = 1 / n;
    q.x *= k;
    q.y *= k;
    q.z *= k;
    q.w *= k;
}

// The axis must have unit length for the result to have it. The angle is halved because rotating a
// vector applies the quaternion twice: half a turn about z gives (0, 0, 1, 0).
void quatfromaxisangle(quaternion &out, const vec3 &axis, float angle)
{
    float s, c;
    sincosf(angle * 0.5f, &s, &c);
    out = makequaternion(axis.x * s, axis.y * s, axis.z * s, c);
}

// Since q and -q are the same turn, x, y and z can be stored for the form with w at or below zero.
// For (0.6, 0, 0) d is 0.64 and w becomes -0.8. Rounding can push d slightly below zero, where the
// root would be NaN.
void quatrestorew(quaternion &q)
{
    float d = 1 - q.x * q.x - q.y * q.y - q.z * q.z;
    q.w = d < 0 ? 0 : -sqrtf(d);
}

// out.x is written before the later lines read a.x and b.x, which is why out may be neither input.
// Swapping a and b changes the result unless both turn about the same axis.
void quatmultiply(quaternion &out, const quaternion &a, const quaternion &b)
{
    out.x = a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y;
    out.y = a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x;
    out.z = a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w;
    out.w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
}

// Computes v + 2 r x (r x v + w v), cheaper than two full products and valid for unit q only. A
// quarter turn about z has r = (0, 0, 0.707) and w = 0.707: for v = (1, 0, 0), u is (0.707, 0.707,
// 0), the last cross product is (-0.5, 0.5, 0), and the result is (0, 1, 0).
vec3 quatrotate(const quaternion &q, const vec3 &v)
{
    vec3 r = makevec3(q.x, q.y, q.z);
    vec3 u = vecadd(veccross(r, v), vecscale(v, q.w));
    return vecadd(v, vecscale(veccross(r, u), 2));
}

// ---- dual quaternions -----------------------------------------------------------------

// 0.5 (t, 0) q
static inline quaternion halftranslation(const quaternion &q, const vec3 &t)
{
    // quatmultiply with a = (t, 0), written out without the terms that the zero scalar removes.
    return makequaternion(0.5f * (t.x * q.w + t.y * q.z - t.z * q.y),
                          0.5f * (t.y * q.w - t.x * q.z + t.z * q.x),
                          0.5f * (t.x * q.y - t.y * q.x + t.z * q.w),
                          -0.5f * (t.x * q.x + t.y * q.y + t.z * q.z));
}

void dualquatfromrotation(dualquaternion &out, const quaternion &q, const vec3 &t)
{
    out.real = q;
    out.dual = halftranslation(q, t);
}

// The real and dual parts of a rigid transform are perpendicular, so k is 0 and conjugating both
// parts is the whole inverse. The subtraction matters when they have drifted from that; it uses
// the real part already conjugated.
void dualquatinvert(dualquaternion &d)
{
    float k = 2 * quatdot(d.real, d.dual);
    d.real = quatconj(d.real);
    d.dual = quatconj(d.dual);
    d.dual.x -= k * d.real.x;
    d.dual.y -= k * d.real.y;
    d.dual.z -= k * d.real.z;
    d.dual.w -= k * d.real.w;
}

// The dual part is the sum of the two mixed products; the product of the two dual parts drops out
// because the dual unit squares to zero.
void dualquatmultiply(dualquaternion &out, const dualquaternion &a, const dualquaternion &b)
{
    quaternion rd, dr;
    quatmultiply(out.real, a.real, b.real);
    quatmultiply(rd, a.real, b.dual);
    quatmultiply(dr, a.dual, b.real);
    out.dual = makequaternion(rd.x + dr.x, rd.y + dr.y, rd.z + dr.z, rd.w + dr.w);
}

// The copy lets d be both input and output. b must still be another object, since d is overwritten
// while b is being read.
void dualquatmultiplyby(dualquaternion &d, const dualquaternion &b)
{
    dualquaternion copy = d;
    dualquatmultiply(d, copy, b);
}

void dualquatorient(dualquaternion &d, const quaternion &q)
{
    dualquaternion copy = d;
    quatmultiply(d.real, q, copy.real);
    quatmultiply(d.dual, quatconj(q), copy.dual);
}

// The dual part is linear in the translation, so adding the half product for t to it adds t to the
// translation already there. The real part stays as it was.
void dualquattranslate(dualquaternion &d, const vec3 &t)
{
    quaternion add = halftranslation(d.real, t);
    d.dual.x += add.x;
    d.dual.y += add.y;
    d.dual.z += add.z;
    d.dual.w += add.w;
}

// Both parts take the same factor, otherwise the dual part would no longer hold the translation
// that belongs to the real part.
static inline void dualquatscaleadd(dualquaternion &d, const dualquaternion &other, float k)
{
    d.real.x += k * other.real.x;
    d.real.y += k * other.real.y;
    d.real.z += k * other.real.z;
    d.real.w += k * other.real.w;
    d.dual.x += k * other.dual.x;
    d.dual.y += k * other.dual.y;
    d.dual.z += k * other.dual.z;
    d.dual.w += k * other.dual.w;
}

// Negating both parts leaves the transform unchanged, because each term of the conversion
// multiplies two components of d. Without a common sign, blending two nearly equal turns could
// cancel them out.
void dualquatalign(dualquaternion &d, const dualquaternion &other)
{
    if(quatdot(d.real, other.real) >= 0)
        return;
    d.real = makequaternion(-d.real.x, -d.real.y, -d.real.z, -d.real.w);
    d.dual = makequaternion(-d.dual.x, -d.dual.y, -d.dual.z, -d.dual.w);
}

// Starting from a zero d the dot product is 0, so the first term goes in with its own sign and
// sets the hemisphere for the later ones.
void dualquataccumulate(dualquaternion &d, const dualquaternion &other, float weight)
{
    dualquatscaleadd(d, other, quatdot(d.real, other.real) < 0 ? -weight : weight);
}

// Rotation and translation share one cross product by adding e to u. With no turn, w = 1 and e =
// (0.5, 0, 0), turn equals e and p moves by (1, 0, 0).
vec3 dualquattransform(const dualquaternion &d, const vec3 &p)
{
    vec3 r = makevec3(d.real.x, d.real.y, d.real.z), e = makevec3(d.dual.x, d.dual.y, d.dual.z);
    float w = d.real.w, f = d.dual.w;
    vec3 u = vecadd(vecadd(veccross(r, p), vecscale(p, w)), e);
    vec3 turn = vecsub(vecadd(veccross(r, u), vecscale(e, w)), vecscale(r, f));
    return vecadd(p, vecscale(turn, 2));
}

// ---- matrices ----------------------------------------------------------------------------

void rotationfromquat(rotationmatrix &out, const quaternion &q)
{
    // The diagonal written as 1 minus two squares holds only for unit q; affinefromdualquat uses a
    // form that works for other lengths.
    float x = q.x, y = q.y, z = q.z, w = q.w;
    out.a = makevec3(1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y));
    out.b = makevec3(2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x));
    out.c = makevec3(2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y));
}

// 2 (w e - f r + r x e), the translation a dual quaternion carries, scaled by
// its squared length
static inline vec3 dualquattranslation(const dualquaternion &d)
{
    vec3 r = makevec3(d.real.x, d.real.y, d.real.z), e = makevec3(d.dual.x, d.dual.y, d.dual.z);
    vec3 t = vecadd(vecsub(vecscale(e, d.real.w), vecscale(r, d.dual.w)), veccross(r, e));
    return vecscale(t, 2);
}

affinematrix affineidentity()
{
    affinematrix m = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    return m;
}

void affinefromdualquat(affinematrix &out, const dualquaternion &d)
{
    float x = d.real.x, y = d.real.y, z = d.real.z, w = d.real.w;
    float n = x * x + y * y + z * z + w * w;
    // a zero blend (or a NaN) gives the identity, never a matrix of NaNs
    if(!(n > 0))
    {
        out = affineidentity();
        return;
    }
    // Doubling d makes n, each product and the translation four times larger, so this one factor
    // corrects the turn and the offset alike.
    float k = 1 / n;
    vec3 t = vecscale(dualquattranslation(d), k);
    out.a = {(w * w + x * x - y * y - z * z) * k, 2 * (x * y - w * z) * k, 2 * (x * z + w * y) * k, t.x};
    out.b = {2 * (x * y + w * z) * k, (w * w - x * x + y * y - z * z) * k, 2 * (y * z - w * x) * k, t.y};
    out.c = {2 * (x * z - w * y) * k, 2 * (y * z + w * x) * k, (w * w - x * x - y * y + z * z) * k, t.z};
}

// The twelve floats are walked as one run from a.x, so affinerow and affinematrix must stay plain,
// adjacent floats. t is not clamped. The blend is not a rigid one: halfway between no turn and
// half a turn, the two axes in the plane of the turn shrink to zero.
void affinelerp(affinematrix &out, const affinematrix &from, const affinematrix &to, float t)
{
    const float *f = &from.a.x, *g = &to.a.x;
    float result[12];
    for(int i = 0; i < 12; i++)
        result[i] = f[i] + t * (g[i] - f[i]);
    float *o = &out.a.x;
    for(int i = 0; i < 12; i++)
        o[i] = result[i];
}

static inline affinerow affinerowtimes(const affinerow &r, const affinematrix &b)
{
    affinerow out;
    out.x = r.x * b.a.x + r.y * b.b.x + r.z * b.c.x;
    out.y = r.x * b.a.y + r.y * b.b.y + r.z * b.c.y;
    out.z = r.x * b.a.z + r.y * b.b.z + r.z * b.c.z;
    // r.w is added unscaled because the implied fourth row of b is (0, 0, 0, 1).
    out.w = r.x * b.a.w + r.y * b.b.w + r.z * b.c.w + r.w;
    return out;
}

void affinemultiply(affinematrix &out, const affinematrix &a, const affinematrix &b)
{
    out.a = affinerowtimes(a.a, b);
    out.b = affinerowtimes(a.b, b);
    out.c = affinerowtimes(a.c, b);
}

void affineprerotate(affinematrix &m, const rotationmatrix &r)
{
    // Each new row mixes all three old rows, so they are read from a copy.
    affinematrix l = m;
    const vec3 *rows[3] = {&r.a, &r.b, &r.c};
    affinerow *out[3] = {&m.a, &m.b, &m.c};
    for(int i = 0; i < 3; i++)
    {
        const vec3 &k = *rows[i];
        out[i]->x = k.x * l.a.x + k.y * l.b.x + k.z * l.c.x;
        out[i]->y = k.x * l.a.y + k.y * l.b.y + k.z * l.c.y;
        out[i]->z = k.x * l.a.z + k.y * l.b.z + k.z * l.c.z;
    }
}

static inline float rowdot(const affinerow &r, const vec3 &v)
{
    return r.x * v.x + r.y * v.y + r.z * v.z;
}

static inline float rotdot(const vec3 &row, const vec3 &v)
{
    return vecdot(row, v);
}

// p is the pivot's image without m's translation, so it must be taken before the linear part
// turns. Adding p - r p makes up for what the turn does to it: with p = (1, 0, 0) and a quarter
// turn about z, r p is (0, 1, 0) and the translation gains (1, -1, 0). d must have unit length, as
// its translation is not divided here.
void affinerotateabout(affinematrix &m, const rotationmatrix &r, const dualquaternion &d)
{
    vec3 t = dualquattranslation(d);
    vec3 p = makevec3(rowdot(m.a, t), rowdot(m.b, t), rowdot(m.c, t));
    m.a.w += p.x - rotdot(r.a, p);
    m.b.w += p.y - rotdot(r.b, p);
    m.c.w += p.z - rotdot(r.c, p);
    affineprerotate(m, r);
}

// A turn multiplied on the right mixes columns, so each row is handled alone and the w column is
// untouched.
void affinerotatey(affinematrix &m, float angle)
{
    float s, c;
    sincosf(angle, &s, &c);
    affinerow *rows[3] = {&m.a, &m.b, &m.c};
    for(affinerow *r : rows)
    {
        float x = r->x, z = r->z;
        r->x = c * x - s * z;
        r->z = c * z + s * x;
    }
}

// For a quarter turn the new x column is the old y column, and the new y column is the old x
// column negated.
void affinerotatez(affinematrix &m, float angle)
{
    float s, c;
    sincosf(angle, &s, &c);
    affinerow *rows[3] = {&m.a, &m.b, &m.c};
    for(affinerow *r : rows)
    {
        float x = r->x, y = r->y;
        r->x = c * x + s * y;
        r->y = c * y - s * x;
    }
}

matrix4x4 matrixidentity()
{
    matrix4x4 m = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    return m;
}

// Only the first three rows are mixed; the bottom row of an affine matrix is zero in both columns.
void matrixrotatez(matrix4x4 &m, float angle)
{
    float s, c;
    sincosf(angle, &s, &c);
    for(int i = 0; i < 3; i++)
    {
        float c0 = m.v[i], c1 = m.v[4 + i];
        m.v[i] = c * c0 + s * c1;
        m.v[4 + i] = c * c1 - s * c0;
    }
}

// For the axis (0, 0, 1) the table r becomes the turn matrixrotatez applies. An axis that is not
// of unit length would bring scaling into m.
void matrixrotatecs(matrix4x4 &m, float c, float s, const vec3 &axis)
{
    float d = 1 - c, x = axis.x, y = axis.y, z = axis.z;
    float r[3][3] = {{c + d * x * x, d * x * y - z * s, d * x * z + y * s},
                     {d * x * y + z * s, c + d * y * y, d * y * z - x * s},
                     {d * x * z - y * s, d * y * z + x * s, c + d * z * z}};
    // element (row i, column j) of the upper-left 3x3 is at 4 j + i
    float old[9];
    for(int j = 0; j < 3; j++)
        for(int i = 0; i < 3; i++)
            old[3 * j + i] = m.v[4 * j + i];
    for(int j = 0; j < 3; j++)
        for(int i = 0; i < 3; i++)
            m.v[4 * j + i] = old[i] * r[0][j] + old[3 + i] * r[1][j] + old[6 + i] * r[2][j];
}

void matrixrotate(matrix4x4 &m, float angle, const vec3 &axis)
{
    float s, c;
    sincosf(angle, &s, &c);
    matrixrotatecs(m, c, s, axis);
}

vec3 matrixrotatevector(const matrix4x4 &m, const vec3 &v)
{
    return makevec3(m.v[0] * v.x + m.v[4] * v.y + m.v[8] * v.z, m.v[1] * v.x + m.v[5] * v.y + m.v[9] * v.z,
                    m.v[2] * v.x + m.v[6] * v.y + m.v[10] * v.z);
}

// The transpose undoes the linear part only while it is a pure rotation; a scale in m would be
// applied a second time, not removed.
vec3 matrixinverserotate(const matrix4x4 &m, const vec3 &v)
{
    return makevec3(m.v[0] * v.x + m.v[1] * v.y + m.v[2] * v.z, m.v[4] * v.x + m.v[5] * v.y + m.v[6] * v.z,
                    m.v[8] * v.x + m.v[9] * v.y + m.v[10] * v.z);
}

// The translation has to come off first, as it was added last. With m a plain move by (5, 0, 0),
// the point (7, 0, 0) comes back as (2, 0, 0).
vec3 matrixinverseplace(const matrix4x4 &m, const vec3 &p)
{
    return matrixinverserotate(m, makevec3(p.x - m.v[12], p.y - m.v[13], p.z - m.v[14]));
}

void matrixmultiply(matrix4x4 &out, const matrix4x4 &a, const matrix4x4 &b)
{
    for(int j = 0; j < 4; j++)
        for(int i = 0; i < 4; i++)
            out.v[4 * j + i] = a.v[i] * b.v[4 * j] + a.v[4 + i] * b.v[4 * j + 1] + a.v[8 + i] * b.v[4 * j + 2] + a.v[12 + i] * b.v[4 * j + 3];
}

void matrixtranslate(matrix4x4 &m, const vec3 &t)
{
    for(int i = 0; i < 4; i++)
        m.v[12 + i] += m.v[i] * t.x + m.v[4 + i] * t.y + m.v[8 + i] * t.z;
}

bool matrixfinite(const matrix4x4 &m)
{
    for(float f : m.v)
        if(!std::isfinite(f))
            return false;
    return true;
}
