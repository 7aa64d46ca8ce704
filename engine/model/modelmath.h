// Model maths: quaternions, dual quaternions, 3x3 rotations, 3x4 affine matrices and the 4x4 drawing matrices.
#pragma once

#include "base/geom.h"

// Right-handed, z up; a positive angle turns counter-clockwise seen from the
// positive end of its axis; angles in radians. Matrices act on column
// vectors, so in a product A B, B acts first; quaternion products are
// Hamilton products with the same order. A rigid transform that turns by q
// and then moves by t is the dual quaternion (q, 0.5 (t, 0) q).
//
// Every operation is a small value function: nothing is allocated, checked
// or kept. The products read their inputs while writing, so out must differ
// from each input. Main thread only, like the model code that calls them.

struct quaternion
{
    float x, y, z, w; // w, the scalar part, is stored last
};

struct dualquaternion
{
    quaternion real; // the rotation
    quaternion dual; // 0.5 (t, 0) real for the translation t
};

// Three rows; row i gives output component i.
struct rotationmatrix
{
    vec3 a, b, c;
};

struct affinerow
{
    float x, y, z, w;
};

// Three rows of a 3x4 transform: the x, y, z columns are the linear part,
// the w column the translation; the missing fourth row is (0, 0, 0, 1).
struct affinematrix
{
    affinerow a, b, c;
};

// Column by column, as GL takes it: element (row i, column j) at 4 j + i.
struct matrix4x4
{
    float v[16];
};

inline quaternion makequaternion(float x, float y, float z, float w)
{
    quaternion q = {x, y, z, w};
    return q;
}

float veclength(const vec3 &v);

// ---- quaternions ---------------------------------------------------------------------

// Scales q to unit length; a zero quaternion becomes the identity rather
// than four NaNs, which a drawn matrix would otherwise carry.
void quatnormalize(quaternion &q);
void quatfromaxisangle(quaternion &out, const vec3 &axis, float angle);
// Fills in w from x, y and z: 0 when their squares exceed 1, else the
// negative root of what is left.
void quatrestorew(quaternion &q);
void quatmultiply(quaternion &out, const quaternion &a, const quaternion &b);
vec3 quatrotate(const quaternion &q, const vec3 &v);

// ---- dual quaternions -----------------------------------------------------------------

void dualquatfromrotation(dualquaternion &out, const quaternion &q, const vec3 &t);
// The inverse of a transform whose real part has unit length.
void dualquatinvert(dualquaternion &d);
void dualquatmultiply(dualquaternion &out, const dualquaternion &a, const dualquaternion &b);
// d = d b
void dualquatmultiplyby(dualquaternion &d, const dualquaternion &b);
// real = q real, dual = conj(q) dual
void dualquatorient(dualquaternion &d, const quaternion &q);
// Moves d by t after its own transform, in the outer frame.
void dualquattranslate(dualquaternion &d, const vec3 &t);
// Negates d when its real part lies on the other hemisphere from other's.
void dualquatalign(dualquaternion &d, const dualquaternion &other);
// d += weight other, or -weight other when their real parts lie on opposite
// hemispheres; the sum is left unnormalised.
void dualquataccumulate(dualquaternion &d, const dualquaternion &other, float weight);
// p turned by the real part, then moved by d's translation; d of unit length.
vec3 dualquattransform(const dualquaternion &d, const vec3 &p);

// ---- matrices ----------------------------------------------------------------------------

void rotationfromquat(rotationmatrix &out, const quaternion &q);
// The rigid transform of d with its length divided out, so that blended,
// unnormalised sums convert directly; a zero d gives the identity.
void affinefromdualquat(affinematrix &out, const dualquaternion &d);
// Element by element; out may be either input.
void affinelerp(affinematrix &out, const affinematrix &from, const affinematrix &to, float t);
void affinemultiply(affinematrix &out, const affinematrix &a, const affinematrix &b);
// linear part = r (linear part); the translation is kept
void affineprerotate(affinematrix &m, const rotationmatrix &r);
// Turns m by r about the point of the source space that is d's translation,
// so that m keeps the image of that point.
void affinerotateabout(affinematrix &m, const rotationmatrix &r, const dualquaternion &d);
// linear part = (linear part) Ry(angle)
void affinerotatey(affinematrix &m, float angle);
// linear part = (linear part) Rz(angle)
void affinerotatez(affinematrix &m, float angle);
affinematrix affineidentity();

// m = m Rz(angle), the turn glRotate makes about (0, 0, 1).
void matrixrotatez(matrix4x4 &m, float angle);
// m = m R, R the turn about the unit axis with that cosine and sine; only
// the upper-left 3x3 changes.
void matrixrotatecs(matrix4x4 &m, float c, float s, const vec3 &axis);
void matrixrotate(matrix4x4 &m, float angle, const vec3 &axis);
matrix4x4 matrixidentity();

// The linear part of m times v.
vec3 matrixrotatevector(const matrix4x4 &m, const vec3 &v);
// p brought back through a rigid m: transpose of the linear part times
// (p - translation).
vec3 matrixinverseplace(const matrix4x4 &m, const vec3 &p);
// Transpose of the linear part times v (m rigid).
vec3 matrixinverserotate(const matrix4x4 &m, const vec3 &v);
// out = a b; out must differ from both.
void matrixmultiply(matrix4x4 &out, const matrix4x4 &a, const matrix4x4 &b);
// m = m moved by (x, y, z) in its own frame, as glTranslate.
void matrixtranslate(matrix4x4 &m, const vec3 &t);
// False when any of the sixteen values is NaN or infinite.
bool matrixfinite(const matrix4x4 &m);
