// The view's matrices: projection, camera transform, nested projections, depth offset, weapon points, sphere scissors and the environment matrix.
#include "engine/render/projection.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/render/worldpasses.h"
#include "engine/shader/shader.h"
#include "engine/world/world.h"

// Builds the projection and camera transform on GL's matrix stacks, reads them back into view, and
// derives depth offsets, screen rectangles and weapon points from those copies. The copies are
// only as fresh as the last readmatrices, which has to follow setperspective and setviewtransform.
// Functions that change the projection select the modelview matrix again before they return.
// Scissor boxes keep their own small record between push and pop.
viewstate view = {};
float reflectz = 1e16f;
bool fogtransformactive = false;
float fogmvmatrix[16] = {}, invfogmvmatrix[16] = {};

static const float RAD = 0.017453292f;

// ---- matrices ----

// r = a x b, column-major.
static void multiplymatrix(float r[16], const float a[16], const float b[16])
{
    // The product is gathered in t because r may be the same array as a or b.
    float t[16];
    for(int col = 0; col < 4; col++)
        for(int row = 0; row < 4; row++)
        {
            float sum = 0;
            for(int k = 0; k < 4; k++)
                sum += a[k * 4 + row] * b[col * 4 + k];
            t[col * 4 + row] = sum;
        }
    memcpy(r, t, sizeof(t));
}

// r = m x (x, y, z, w).
static void transformpoint(const float m[16], float x, float y, float z, float w, float r[4])
{
    for(int row = 0; row < 4; row++)
        r[row] = m[row] * x + m[4 + row] * y + m[8 + row] * z + m[12 + row] * w;
}

// The refraction-fog transform keeps the world's transform while the fog's
// modelview is loaded.
static void multiplyfogtransform()
{
    if(!fogtransformactive)
        return;
    // The projection becomes P x world x inverse(fog). Multiplied by the loaded fog modelview, the
    // last two factors cancel and vertices land where P x world puts them.
    glMultMatrixf(view.mvmatrix);
    glMultMatrixf(invfogmvmatrix);
}

void setperspective(float fovy, float aspect, int farplane, bool flipx, bool flipy, bool swapxy, float zscale)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if(swapxy)
        glRotatef(90, 0, 0, 1);
    // With swapxy alone, the quarter turn takes (x, y) to (-y, x), and sy = -1 makes that (y, x),
    // a plain exchange of axes. With flipy as well the two negations cancel and sy stays 1.
    const float sx = flipx ? -1.0f : 1.0f, sy = flipy != swapxy ? -1.0f : 1.0f;
    if(sx != 1 || sy != 1 || zscale != 1)
        glScalef(sx, sy, zscale);
    const double y = nearplane * tan(fovy / 2 * RAD), x = y * aspect;
    glFrustum(-x, x, -y, y, nearplane, farplane);
    glMatrixMode(GL_MODELVIEW);
}

// world (x, y, z) to eye (-x, z, -y)
const float viewbasematrix[16] = {-1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};

void setviewtransform()
{
    const dynent *d = camerabody;
    glMatrixMode(GL_MODELVIEW);
    // GL applies the last multiplied transform first: a world point is moved to the camera, turned
    // by yaw, pitch and roll, and only then changed to eye axes. Without a camera body the axes
    // alone remain.
    glLoadMatrixf(viewbasematrix);
    if(!d)
        return;
    glRotatef(d->roll, 0, 1, 0);
    glRotatef(d->pitch, -1, 0, 0);
    glRotatef(d->yaw, 0, 0, -1);
    glTranslatef(-d->origin[0], -d->origin[1], -d->origin[2]);
}

void readmatrices()
{
    glGetFloatv(GL_MODELVIEW_MATRIX, view.mvmatrix);
    glGetFloatv(GL_PROJECTION_MATRIX, view.projmatrix);
    multiplymatrix(view.mvpmatrix, view.projmatrix, view.mvmatrix);
    invertmatrix(view.invmvmatrix, view.mvmatrix, 1e-10f);
    invertmatrix(view.invmvpmatrix, view.mvpmatrix, 1e-10f);
}

void pushprojection(const float *matrix)
{
    glMatrixMode(GL_PROJECTION);
    // Only the outermost push saves the projection; deeper ones overwrite the top entry, so
    // nesting costs one stack entry.
    if(view.projectiondepth <= 0)
        glPushMatrix();
    if(matrix)
        glLoadMatrixf(matrix);
    multiplyfogtransform();
    glMatrixMode(GL_MODELVIEW);
    view.projectiondepth++;
}

void popprojection()
{
    // a pop without its push would underflow GL's stack
    assert(view.projectiondepth > 0);
    if(view.projectiondepth <= 0)
        return;
    view.projectiondepth--;
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    // The saved entry is pushed again for the levels still open. After push A, push B and one pop,
    // the current matrix is therefore the outermost saved projection, not A.
    if(view.projectiondepth > 0)
    {
        glPushMatrix();
        multiplyfogtransform();
    }
    glMatrixMode(GL_MODELVIEW);
}

// ---- depth offset ----

// A water view with an oblique near plane nudges its own projection.
static bool nudgesclipmatrix()
{
    // The limit lies below the 1e16 that reflectz holds outside water views.
    return reflectz < 1e15f && reflectclip != 0;
}

void enablepolyoffset(GLenum mode)
{
    if(depthoffset == 0)
    {
        glPolygonOffset(polygonoffsetfactor, polygonoffsetunits);
        glEnable(mode);
        return;
    }
    const bool clip = nudgesclipmatrix();
    float m[16];
    memcpy(m, clip ? view.clipmatrix : view.projmatrix, sizeof(m));
    // With a perspective projection, element 10 is near -1 when the far plane is distant and
    // zscale is 1, so a depthoffset of 0.01 lowers clip z by about 0.01. Clip w is untouched, so
    // the screen position stays and the shift after division shrinks with distance.
    m[14] += depthoffset * view.projmatrix[10];
    glMatrixMode(GL_PROJECTION);
    if(!clip)
        glPushMatrix();
    glLoadMatrixf(m);
    multiplyfogtransform();
    glMatrixMode(GL_MODELVIEW);
}

void disablepolyoffset(GLenum mode)
{
    if(depthoffset == 0)
    {
        glDisable(mode);
        return;
    }
    glMatrixMode(GL_PROJECTION);
    // This must choose as enablepolyoffset did, so depthoffset, reflectz and reflectclip may not
    // change between the two calls. The clip case pushed nothing and reloads its matrix instead.
    if(nudgesclipmatrix())
    {
        glLoadMatrixf(view.clipmatrix);
        multiplyfogtransform();
    }
    else
        glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

// ---- points and rectangles ----

vec3 avatartoworld(const vec3 &p, float dist)
{
    float e[4];
    transformpoint(view.mvmatrix, p.x, p.y, p.z, 1, e);
    // The point is projected with the weapon's field of view and taken back through the world's
    // inverse matrix, so it keeps its screen position although the two fields of view differ.
    const float t = tanf(curavatarfov / 2 * RAD), n = nearplane, f = float(view.farplane);
    const float sx = e[0] * n / (t * n * view.curaspect), sy = e[1] * n / (t * n);
    const float sz = ((n + f) * e[2] - 2 * n * f) / (f - n), w = -e[2];
    float q[4];
    transformpoint(view.invmvpmatrix, sx, sy, sz, w, q);
    const vec3 origin = camerabody ? makevec3(camerabody->origin[0], camerabody->origin[1], camerabody->origin[2]) : makevec3(0, 0, 0);
    // Only the direction is kept and rescaled to dist; with no usable direction the result is the
    // camera's origin or within a hair of it.
    vec3 d = q[3] != 0 ? vecsub(makevec3(q[0] / q[3], q[1] / q[3], q[2] / q[3]), origin) : makevec3(0, 0, 0);
    const float length = sqrtf(vecdot(d, d));
    if(length > 1e-6f)
        d = vecscale(d, dist / length);
    return vecadd(origin, d);
}

// One axis of the sphere's rectangle: the tangent planes through the eye
// that touch the sphere, seen at the focal scale.
static void spheretangents(float ec, float ez, float zzrr, float radius, float scale, float &low, float &high)
{
    // dc is the squared length of the tangent from the eye. With ec 0, ez -5 and radius 3 it is
    // 16, the slopes are -0.75 and 0.75, and the edges become those times scale.
    const float dc = ec * ec + zzrr;
    if(dc <= 0)
        return;
    const float k = ec / ez, s = sqrtf(dc), k2 = k * k + 1;
    const float ns[2] = {k2 / (k - s / radius) - k, k2 / (k + s / radius) - k};
    for(float n : ns)
    {
        const float pz = dc / (n * ec - ez);
        // A tangent point behind the eye bounds nothing, so that edge keeps the caller's value.
        if(pz <= 0)
            continue;
        const float value = scale * n, pc = n * pz;
        if(pc < ec)
            low = value;
        if(pc > ec)
            high = value;
    }
}

void spherescissor(const vec3 &centre, float radius, float &x1, float &y1, float &x2, float &y2)
{
    vec3 c = centre;
    if(reflecting)
        c.z = 2 * reflectz - c.z;
    float e[4];
    transformpoint(view.mvmatrix, c.x, c.y, c.z, 1, e);
    if(e[2] > 2 * radius)
    {
        // The inverted rectangle marks an unseen sphere. Callers must test for it, since
        // pushscissorbox treats it as empty and leaves drawing unrestricted.
        x1 = y1 = 1;
        x2 = y2 = -1;
        return;
    }
    x1 = y1 = -1;
    x2 = y2 = 1;
    const float focal = 1.0f / tanf(view.fovy / 2 * RAD), zzrr = e[2] * e[2] - radius * radius;
    spheretangents(e[0], e[2], zzrr, radius, focal / view.curaspect, x1, x2);
    spheretangents(e[1], e[2], zzrr, radius, focal, y1, y2);
}

// ---- scissor boxes ----

namespace
{
struct scissorstate
{
    int mode;
    GLint saved[4];
};
scissorstate scissor = {};
} // namespace

int pushscissorbox(float x1, float y1, float x2, float y2)
{
    // Cleared before the early returns, so the paired pop then does nothing.
    scissor.mode = 0;
    if(x1 <= -1 && y1 <= -1 && x2 >= 1 && y2 >= 1)
        return 0;
    x1 = fmaxf(x1, -1);
    y1 = fmaxf(y1, -1);
    x2 = fminf(x2, 1);
    y2 = fminf(y2, 1);
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // Edges round outwards to keep partly covered pixels: in a viewport 800 wide, -0.501 to 0.501
    // becomes 199 to 601.
    int left = int(floorf((x1 + 1) / 2 * viewport[2])) + viewport[0];
    int bottom = int(floorf((y1 + 1) / 2 * viewport[3])) + viewport[1];
    int right = int(ceilf((x2 + 1) / 2 * viewport[2])) + viewport[0];
    int top = int(ceilf((y2 + 1) / 2 * viewport[3])) + viewport[1];
    if(right - left <= 0 || top - bottom <= 0)
        return 0;
    int mode = 1;
    if(glIsEnabled(GL_SCISSOR_TEST))
    {
        glGetIntegerv(GL_SCISSOR_BOX, scissor.saved);
        const GLint *s = scissor.saved;
        // GL stores a box as corner and size, so its far edges are sums. Pixels 100 to 300 within
        // a box at 200 of width 400 leave 200 to 300.
        left = left > s[0] ? left : s[0];
        bottom = bottom > s[1] ? bottom : s[1];
        right = right < s[0] + s[2] ? right : s[0] + s[2];
        top = top < s[1] + s[3] ? top : s[1] + s[3];
        if(right - left <= 0 || top - bottom <= 0)
            return 0;
        mode = 2;
    }
    glScissor(left, bottom, right - left, top - bottom);
    if(mode == 1)
        glEnable(GL_SCISSOR_TEST);
    scissor.mode = mode;
    return mode;
}

void popscissorbox()
{
    if(scissor.mode == 2)
        glScissor(scissor.saved[0], scissor.saved[1], scissor.saved[2], scissor.saved[3]);
    else if(scissor.mode == 1)
        glDisable(GL_SCISSOR_TEST);
    scissor.mode = 0;
}

void setenvmatrix()
{
    const float *m = fogtransformactive ? fogmvmatrix : view.mvmatrix;
    float *env = view.envmatrix;
    // This copies the transpose, which for a pure rotation is the inverse and so turns eye
    // directions back to world ones.
    for(int row = 0; row < 4; row++)
        for(int col = 0; col < 4; col++)
            env[col * 4 + row] = m[row * 4 + col];
    if(!reflecting)
        return;
    // mirror in the plane z = reflectz: row 3 += 2 reflectz row 2, then row 2 = -row 2
    for(int col = 0; col < 4; col++)
    {
        // Row 3 needs the old row 2, so it is updated before the sign changes.
        env[col * 4 + 3] += 2 * reflectz * env[col * 4 + 2];
        env[col * 4 + 2] = -env[col * 4 + 2];
    }
}
