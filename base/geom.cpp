// Geometry helpers shared by the renderer, physics, the editor, models, particles and weapons.
#include "base/geom.h"

#include <cmath>

// Provides a sine and cosine table, 4x4 matrix inversion and hit tests for rays and segments. The
// table is the shared state and is filled once during static initialization; the other functions
// work on their arguments alone. Determinant and inverse both build on the adjugate, which is
// assembled from 3x3 minors. The hit tests return whether there is a hit and pass its place back
// through reference parameters.
sincospair sincostable[721];

// Computed in double precision, so each entry is the correctly rounded float.
static bool fillsincostable()
{
    for(int i = 0; i <= 720; i++)
    {
        // exact values at the quarter turns, where the double computation is a hair off zero
        int q = i % 360;
        double c, s;
        switch(q)
        {
        case 0: c = 1; s = 0; break;
        case 90: c = 0; s = 1; break;
        case 180: c = -1; s = 0; break;
        case 270: c = 0; s = -1; break;
        default:
        {
            double a = i * (M_PI / 180.0);
            c = cos(a);
            s = sin(a);
            break;
        }
        }
        sincostable[i].c = float(c);
        sincostable[i].s = float(s);
    }
    return true;
}
// Initializing this variable is what runs the fill. A static initializer in another source file
// may run earlier and would then read zeros from the table.
static bool sincosready = fillsincostable();

// ---- matrices -----------------------------------------------------------

// 3x3 minor of m leaving out row r and column c (row r is elements r, r+4, r+8, r+12).
static float matrixminor(const float m[16], int r, int c)
{
    // The kept indices stay in ascending order, which the cofactor signs rely on: r = 1 gives rows
    // 0, 2, 3.
    int rows[3], cols[3];
    for(int i = 0, j = 0; i < 4; i++)
        if(i != r)
            rows[j++] = i;
    for(int i = 0, j = 0; i < 4; i++)
        if(i != c)
            cols[j++] = i;
    auto at = [&](int row, int col) { return m[col * 4 + row]; };
    return at(rows[0], cols[0]) * (at(rows[1], cols[1]) * at(rows[2], cols[2]) - at(rows[1], cols[2]) * at(rows[2], cols[1])) -
           at(rows[0], cols[1]) * (at(rows[1], cols[0]) * at(rows[2], cols[2]) - at(rows[1], cols[2]) * at(rows[2], cols[0])) +
           at(rows[0], cols[2]) * (at(rows[1], cols[0]) * at(rows[2], cols[1]) - at(rows[1], cols[1]) * at(rows[2], cols[0]));
}

void matrixadjugate(float dst[16], const float m[16])
{
    // Built in a local array because dst may be m, whose elements are needed until the last minor.
    float adj[16];
    // adjugate(row i, column j) = cofactor(row j, column i)
    for(int i = 0; i < 4; i++)
        for(int j = 0; j < 4; j++)
        {
            float cof = matrixminor(m, j, i);
            // The sign alternates like a chessboard: i = 0, j = 1 has an odd sum, so the negated
            // minor goes to element 4.
            adj[j * 4 + i] = ((i + j) & 1) ? -cof : cof;
        }
    for(int i = 0; i < 16; i++)
        dst[i] = adj[i];
}

float matrixdeterminant(const float m[16])
{
    float adj[16];
    matrixadjugate(adj, m);
    // First row of m times first column of the adjugate, which is the top left element of
    // determinant x identity.
    return m[0] * adj[0] + m[4] * adj[1] + m[8] * adj[2] + m[12] * adj[3];
}

bool invertmatrix(float dst[16], const float m[16], float mindet)
{
    float adj[16];
    matrixadjugate(adj, m);
    // Taken before dst is written, so dst may be the same array as m.
    float det = m[0] * adj[0] + m[4] * adj[1] + m[8] * adj[2] + m[12] * adj[3];
    for(int i = 0; i < 16; i++)
        dst[i] = adj[i];
    if(fabsf(det) < mindet)
        return false;
    float inv = 1.0f / det;
    for(int i = 0; i < 16; i++)
        dst[i] *= inv;
    return true;
}

// ---- rays and segments ------------------------------------------------------

bool raysphere(const vec3 &centre, float radius, const vec3 &origin, const vec3 &direction, float &distance)
{
    vec3 w = vecsub(centre, origin);
    // Positive when the origin is inside the sphere; b is how far along the ray the centre lies.
    float c = radius * radius - vecdot(w, w);
    float b = vecdot(w, direction);
    if(c < 0 && b < 0)
        return false;
    // Now the discriminant. Radius 1 with the centre 5 ahead: c = 1 - 25 = -24, b = 5, c becomes 1
    // and the distance is 5 - 1 = 4.
    c += b * b;
    if(c < 0)
        return false;
    distance = b - sqrtf(c);
    return true;
}

bool raybox(const vec3 &corner, const vec3 &size, const vec3 &origin, const vec3 &direction, float &distance, int &face)
{
    for(int axis = 0; axis < 3; axis++)
    {
        float r = vecaxis(direction, axis);
        // A ray parallel to this pair of faces cannot enter through them, and the division below
        // needs r to be nonzero.
        if(r == 0)
            continue;
        // Moving down an axis, the ray meets the high face first; on axis 2 that reports face 5.
        int side = r < 0 ? 1 : 0;
        float plane = vecaxis(corner, axis) + side * vecaxis(size, axis);
        float t = (plane - vecaxis(origin, axis)) / r;
        bool inside = true;
        for(int other = 0; other < 3 && inside; other++)
        {
            if(other == axis)
                continue;
            // The crossing point with the face's plane has to lie within the box on the other two
            // axes, borders included.
            float p = vecaxis(origin, other) + t * vecaxis(direction, other);
            float lo = vecaxis(corner, other);
            inside = p >= lo && p <= lo + vecaxis(size, other);
        }
        if(inside)
        {
            distance = t;
            face = axis * 2 + side;
            return true;
        }
    }
    return false;
}

bool segmentcylinder(const vec3 &from, const vec3 &to, const vec3 &p, const vec3 &q, float radius, float &t)
{
    vec3 d = vecsub(q, p), m = vecsub(from, p), n = vecsub(to, from);
    float md = vecdot(m, d), nd = vecdot(n, d), dd = vecdot(d, d);
    // Both ends lie before the plane through p, so the segment cannot reach the cylinder; the next
    // test does the same beyond q.
    if(md < 0 && md + nd < 0)
        return false;
    if(md > dd && md + nd > dd)
        return false;
    // The quadratic's terms are scaled by dd, which spares normalizing the axis. c > 0 means that
    // from is outside the endless cylinder, while k compares its distance to p with the radius.
    float nn = vecdot(n, n), mn = vecdot(m, n), a = dd * nn - nd * nd, k = vecdot(m, m) - radius * radius, c = dd * k - md * md;
    if(fabsf(a) < 0.005f)
    {
        // the segment runs parallel to the axis
        if(c > 0)
            return false;
        // Inside the radius, the hit is on the end cap facing from, or at 0 when from is already
        // between the caps.
        if(md < 0)
            t = -mn / nn;
        else if(md > dd)
            t = (nd - mn) / nn;
        else
            t = 0;
        return true;
    }
    if(c > 0)
    {
        float b = dd * mn - nd * md, disc = b * b - a * c;
        if(disc < 0)
            return false;
        // The smaller root is where the line enters the side.
        t = (-b - sqrtf(disc)) / a;
    }
    else
        t = 0;
    // The side was met before p's cap, so the hit can only be on that cap: move t to its plane and
    // test the distance to p against the radius.
    if(md + t * nd < 0)
    {
        if(nd <= 0)
            return false;
        t = -md / nd;
        if(k + t * (2 * mn + t * nn) > 0)
            return false;
    }
    else if(md + t * nd > dd)
    {
        if(nd >= 0)
            return false;
        // The same for the cap at q; k + dd - 2 * md is the squared distance from from to q, less
        // the squared radius.
        t = (dd - md) / nd;
        if(k + dd - 2 * md + t * (2 * (mn - nd) + t * nn) > 0)
            return false;
    }
    return t >= 0 && t <= 1;
}

// ---- vectors --------------------------------------------------------------

void vecnormalize(vec3 &v)
{
    float len = sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
    v.x /= len;
    v.y /= len;
    v.z /= len;
}

float vecdistance(const vec3 &a, const vec3 &b, vec3 &difference)
{
    difference = vecsub(a, b);
    return sqrtf(vecdot(difference, difference));
}

void rotatevecz(vec3 &v, float angle)
{
    float c = cosf(angle), s = sinf(angle);
    // Both results are computed before either is stored, since each needs the old x and y.
    float x = v.x * c - v.y * s, y = v.y * c + v.x * s;
    v.x = x;
    v.y = y;
}
