// Geometry helpers: the whole-degree sine and cosine table, 4x4 matrix inversion, ray and segment tests.
#pragma once

// All in single-precision floats. Vectors are three floats x, y, z; angles
// are degrees for the table and radians elsewhere. A 4x4 matrix is 16 floats
// whose elements 0, 4, 8 and 12 form its first row.

struct vec3
{
    float x, y, z;
};

inline vec3 makevec3(float x, float y, float z)
{
    vec3 v = {x, y, z};
    return v;
}
inline vec3 vecadd(const vec3 &a, const vec3 &b) { return makevec3(a.x + b.x, a.y + b.y, a.z + b.z); }
inline vec3 vecsub(const vec3 &a, const vec3 &b) { return makevec3(a.x - b.x, a.y - b.y, a.z - b.z); }
inline vec3 vecscale(const vec3 &a, float s) { return makevec3(a.x * s, a.y * s, a.z * s); }
inline float vecdot(const vec3 &a, const vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float vecaxis(const vec3 &v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

// Pair i is (cos i degrees, sin i degrees) for i = 0..720, filled when the
// program starts. Look up an angle reduced to 0..359.
struct sincospair
{
    float c, s;
};
extern sincospair sincostable[721];

// ---- matrices -----------------------------------------------------------

float matrixdeterminant(const float m[16]);
// The transposed matrix of cofactors: m x adjugate = determinant x identity.
void matrixadjugate(float dst[16], const float m[16]);
// dst = inverse of m; false when |determinant| < mindet (dst then holds the
// adjugate).
bool invertmatrix(float dst[16], const float m[16], float mindet);

// ---- rays and segments ------------------------------------------------------

// A ray with a unit direction against a sphere; the distance is negative
// when the origin lies inside.
bool raysphere(const vec3 &centre, float radius, const vec3 &origin, const vec3 &direction, float &distance);
// A ray against the box corner..corner+size through the face it enters; the
// face is axis*2 + 1 for the high side. A box behind the origin can report a
// negative distance.
bool raybox(const vec3 &corner, const vec3 &size, const vec3 &origin, const vec3 &direction, float &distance, int &face);
// The segment from..to against the cylinder with axis p..q; t is the hit
// along the segment (0 at from, 1 at to), written whenever it was computed.
bool segmentcylinder(const vec3 &from, const vec3 &to, const vec3 &p, const vec3 &q, float radius, float &t);

// ---- vectors --------------------------------------------------------------

// The vector must not be zero.
void vecnormalize(vec3 &v);
float vecdistance(const vec3 &a, const vec3 &b, vec3 &difference);
void rotatevecz(vec3 &v, float angle);
