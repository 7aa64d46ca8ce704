// Tests of the view's matrices against GLU, the depth offset, sphere scissors and scissor boxes, and the fog with its screen overlay.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glu.h>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "engine/physics/physics.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/render/worldpasses.h"
#include "engine/script/runscript.h"
#include "engine/water/water.h"
#include "engine/world/world.h"
#include "tests/support/clientrun.h"
#include "tests/support/glwindow.h"
#include "tests/support/outsidetool.h"

namespace
{

// Compares element by element with an absolute tolerance, so callers whose matrices hold large
// translations have to pass a wider one. Both matrices must be in GL's column-major order.
void expectmatrixnear(const float *a, const double *b, double tolerance, const char *what)
{
    for(int i = 0; i < 16; i++)
        EXPECT_NEAR(a[i], b[i], tolerance) << what << " element " << i;
}

void currentprojection(double *m)
{
    glGetDoublev(GL_PROJECTION_MATRIX, m);
}

// The NDC point of an eye-space point under a column-major projection.
void projecteye(const double *m, const double *e, double *ndc)
{
    // The fourth component is the perspective divisor. Under a GLU perspective it equals -z, so a
    // point at z = -40 is divided by 40; a point in the eye plane would divide by 0.
    double c[4];
    for(int r = 0; r < 4; r++)
        c[r] = m[r] * e[0] + m[4 + r] * e[1] + m[8 + r] * e[2] + m[12 + r];
    for(int k = 0; k < 3; k++)
        ndc[k] = c[k] / c[3];
}

TEST(ProjectionMatrices, PerspectiveMatchesGluAndItsFlips)
{
    REQUIRE_GLWINDOW();
    double glu[16], ours[16];
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(75, 4.0 / 3.0, nearplane, 2048);
    currentprojection(glu);
    setperspective(75, 4.0f / 3.0f, 2048, false, false, false, 1);
    // The test last selected the projection mode itself, so finding modelview here shows that
    // setperspective switches back. Callers may go on with modelview calls straight away.
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    glGetFloatv(GL_PROJECTION_MATRIX, view.projmatrix);
    expectmatrixnear(view.projmatrix, glu, 1e-5, "plain");

    // each flag moves a point's NDC position as it should
    const double eye[3] = {3, -2, -40};
    double plain[3];
    projecteye(glu, eye, plain);
    // Each row says which plain coordinate ends up in x and y, and with what sign. With flipy and
    // swapxy together x is -plain y (0.065) and y is plain x (0.073), so the flip acts before the
    // swap; the other order would negate y instead. A zscale of 0.5 halves the NDC depth.
    const struct
    {
        bool flipx, flipy, swapxy;
        float zscale;
        double x, y, z; // factors and sources: the expected NDC point
        int xfrom, yfrom;
    } rows[] = {
        {true, false, false, 1, -1, 1, 1, 0, 1},
        {false, true, false, 1, 1, -1, 1, 0, 1},
        {false, false, true, 1, 1, 1, 1, 1, 0},
        {false, true, true, 1, -1, 1, 1, 1, 0},
        {false, false, false, 0.5f, 1, 1, 0.5, 0, 1},
    };
    for(const auto &r : rows)
    {
        setperspective(75, 4.0f / 3.0f, 2048, r.flipx, r.flipy, r.swapxy, r.zscale);
        currentprojection(ours);
        double got[3];
        projecteye(ours, eye, got);
        EXPECT_NEAR(got[0], r.x * plain[r.xfrom], 1e-5) << r.flipx << r.flipy << r.swapxy;
        EXPECT_NEAR(got[1], r.y * plain[r.yfrom], 1e-5) << r.flipx << r.flipy << r.swapxy;
        EXPECT_NEAR(got[2], r.z * plain[2], 1e-5) << r.zscale;
    }
}

TEST(ProjectionMatrices, ViewTransformMatchesLookAtMirrored)
{
    REQUIRE_GLWINDOW();
    dynent camera;
    // camerabody is pointed at a local object, so the old pointer has to be put back before the
    // function returns or it would dangle.
    dynent *saved = camerabody;
    camerabody = &camera;
    // The fixed seed gives the same twenty cameras on every run with a given standard library, so
    // a failure can be repeated.
    std::mt19937 random(17);
    // Pitch stays within 80 degrees because gluLookAt has no defined result once the view
    // direction is parallel to its up vector, here +z.
    std::uniform_real_distribution<float> position(-500, 500), yaw(0, 360), pitch(-80, 80), roll(-30, 30);
    for(int n = 0; n < 20; n++)
    {
        camera.origin[0] = position(random);
        camera.origin[1] = position(random);
        camera.origin[2] = position(random);
        camera.yaw = yaw(random);
        camera.pitch = pitch(random);
        // Only odd rounds roll the camera, so an error in the roll can be told from one in yaw,
        // pitch or position.
        camera.roll = n % 2 ? roll(random) : 0;
        setviewtransform();
        float ours[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, ours);

        // yaw 0 looks along +y, yaw 90 along -x, positive pitch up
        const double y = camera.yaw * M_PI / 180, p = camera.pitch * M_PI / 180;
        const double dir[3] = {-sin(y) * cos(p), cos(y) * cos(p), sin(p)};
        glLoadIdentity();
        // GL multiplies each new matrix on the right, so the call made last acts first on a point:
        // gluLookAt, then the mirroring of x, then the roll. Reordering these calls gives another
        // view.
        glRotatef(camera.roll, 0, 0, 1);
        // world x is mirrored
        glScalef(-1, 1, 1);
        gluLookAt(camera.origin[0], camera.origin[1], camera.origin[2], camera.origin[0] + dir[0], camera.origin[1] + dir[1],
                  camera.origin[2] + dir[2], 0, 0, 1);
        double expected[16];
        glGetDoublev(GL_MODELVIEW_MATRIX, expected);
        // The translation column is made from products with coordinates up to 500 in single
        // precision, hence a tolerance much wider than the one used for the projection.
        expectmatrixnear(ours, expected, 2e-3, "view");
    }
    camerabody = saved;
}

// A camera and view the point tests share.
struct testview
{
    dynent camera;
    // Initialised before the constructor's body runs, so it holds the previous camera and not this
    // object's own.
    dynent *saved = camerabody;
    GLint viewport[4] = {0, 0, 1024, 768};
    double mv[16], proj[16];

    // Makes GL calls, so a window must be open before a testview is created. camerabody then
    // points into this object, which must therefore outlive every use of that camera.
    testview()
    {
        camerabody = &camera;
        camera.origin[0] = 100;
        camera.origin[1] = 50;
        camera.origin[2] = 30;
        camera.yaw = 30;
        camera.pitch = 10;
        camera.roll = 0;
        view.fovy = 60;
        view.curaspect = 4.0f / 3.0f;
        view.farplane = 2048;
        glViewport(0, 0, 1024, 768);
        setperspective(view.fovy, view.curaspect, view.farplane, false, false, false, 1);
        setviewtransform();
        // Has to follow both matrix setups, since the tests compare the matrices kept in view with
        // the ones read from GL just below.
        readmatrices();
        glGetDoublev(GL_MODELVIEW_MATRIX, mv);
        glGetDoublev(GL_PROJECTION_MATRIX, proj);
    }
    // Only the camera pointer is put back. The GL matrices and the fields set in view keep their
    // values after the test.
    ~testview() { camerabody = saved; }
};

TEST(ProjectionMatrices, ReadBackProductsAndInverses)
{
    REQUIRE_GLWINDOW();
    testview v;
    float product[16];
    // Column-major storage puts row r of column c at c * 4 + r, so k walks along a row of the left
    // matrix and down a column of the inverse.
    for(int c = 0; c < 4; c++)
        for(int r = 0; r < 4; r++)
        {
            float sum = 0, sum2 = 0;
            for(int k = 0; k < 4; k++)
            {
                sum += view.mvpmatrix[k * 4 + r] * view.invmvpmatrix[c * 4 + k];
                sum2 += view.mvmatrix[k * 4 + r] * view.invmvmatrix[c * 4 + k];
            }
            product[c * 4 + r] = sum;
            EXPECT_NEAR(sum2, c == r ? 1 : 0, 1e-4);
        }
    // The diagonal of a 4x4 matrix lies at 0, 5, 10 and 15, the multiples of 5. The combined
    // matrix gets a looser bound than the modelview alone.
    for(int i = 0; i < 16; i++)
        EXPECT_NEAR(product[i], i % 5 == 0 ? 1 : 0, 1e-3) << i;
    // the product against GLU's projection of a point
    double wx = 0, wy = 0, wz = 0;
    ASSERT_TRUE(gluProject(120, 300, 60, v.mv, v.proj, v.viewport, &wx, &wy, &wz));
    float c[4];
    for(int r = 0; r < 4; r++)
        c[r] = view.mvpmatrix[r] * 120 + view.mvpmatrix[4 + r] * 300 + view.mvpmatrix[8 + r] * 60 + view.mvpmatrix[12 + r];
    // Turns NDC into window pixels as the viewport does: -1 maps to 0, 0 to 512 and 1 to 1024.
    EXPECT_NEAR((c[0] / c[3] + 1) / 2 * 1024, wx, 1e-2);
    EXPECT_NEAR((c[1] / c[3] + 1) / 2 * 768, wy, 1e-2);
}

TEST(ProjectionPoints, AvatarToWorldFollowsTheWeaponsScreenPoint)
{
    REQUIRE_GLWINDOW();
    testview v;
    // The weapon's field of view differs from the world's 60 degrees. Were they equal, a function
    // that ignored the difference would pass too.
    curavatarfov = 65;
    double weaponproj[16];
    // The weapon's projection is built on a pushed matrix, so the world's projection is current
    // again after the pop.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluPerspective(curavatarfov, view.curaspect, nearplane, view.farplane);
    glGetDoublev(GL_PROJECTION_MATRIX, weaponproj);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    const double points[][3] = {{130, 300, 60}, {60, 200, 10}, {100, 60, 30.5}, {300, 400, 120}};
    for(const auto &p : points)
    {
        double wx = 0, wy = 0, wz = 0, ux = 0, uy = 0, uz = 0;
        ASSERT_TRUE(gluProject(p[0], p[1], p[2], v.mv, weaponproj, v.viewport, &wx, &wy, &wz));
        // Takes the weapon's screen position back into the world through the world's projection.
        // The depth 0.5 is arbitrary, since only the direction from the camera to the result is
        // used.
        ASSERT_TRUE(gluUnProject(wx, wy, 0.5, v.mv, v.proj, v.viewport, &ux, &uy, &uz));
        double d[3] = {ux - v.camera.origin[0], uy - v.camera.origin[1], uz - v.camera.origin[2]};
        const double length = sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // The second argument is the distance from the camera, so the expected point lies 10 units
        // along the direction found above.
        const vec3 got = avatartoworld(makevec3(float(p[0]), float(p[1]), float(p[2])), 10);
        EXPECT_NEAR(got.x, v.camera.origin[0] + 10 * d[0] / length, 2e-2) << p[0];
        EXPECT_NEAR(got.y, v.camera.origin[1] + 10 * d[1] / length, 2e-2) << p[0];
        EXPECT_NEAR(got.z, v.camera.origin[2] + 10 * d[2] / length, 2e-2) << p[0];
    }
}

TEST(ProjectionPoints, SphereScissorBoundsTheProjectedSphere)
{
    REQUIRE_GLWINDOW();
    testview v;
    std::mt19937 random(5);
    std::uniform_real_distribution<double> unit(-1, 1);
    int tested = 0;
    for(int n = 0; n < 200 && tested < 40; n++)
    {
        // a centre in the view: NDC point and depth
        double cx = 0, cy = 0, cz = 0;
        // Centres stay within 0.6 of the middle in NDC, which is 204.8 to 819.2 pixels across,
        // with window depths from 0.981 to 0.999.
        ASSERT_TRUE(gluUnProject((unit(random) * 0.6 + 1) * 512, (unit(random) * 0.6 + 1) * 384, 0.99 + 0.009 * unit(random), v.mv,
                                 v.proj, v.viewport, &cx, &cy, &cz));
        const double dx = cx - v.camera.origin[0], dy = cy - v.camera.origin[1], dz = cz - v.camera.origin[2];
        const double distance = sqrt(dx * dx + dy * dy + dz * dz);
        // The radius is 5 to 35 percent of the distance, so the camera is always outside the
        // sphere and the sphere has an outline.
        const float radius = float(distance * (0.05 + 0.3 * (unit(random) + 1) / 2));
        float x1, y1, x2, y2;
        spherescissor(makevec3(float(cx), float(cy), float(cz)), radius, x1, y1, x2, y2);
        // the sampled outline of the sphere
        double lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
        for(int i = 0; i < 4000; i++)
        {
            // A random vector scaled to length 1 gives a point on the sphere. Very short ones are
            // dropped because dividing by a length near 0 is inaccurate.
            double s[3] = {unit(random), unit(random), unit(random)};
            const double l = sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
            if(l < 1e-3)
                continue;
            double wx = 0, wy = 0, wz = 0;
            gluProject(cx + s[0] / l * radius, cy + s[1] / l * radius, cz + s[2] / l * radius, v.mv, v.proj, v.viewport, &wx, &wy, &wz);
            const double ndc[2] = {wx / 512 - 1, wy / 384 - 1};
            for(int k = 0; k < 2; k++)
            {
                lo[k] = fmin(lo[k], ndc[k]);
                hi[k] = fmax(hi[k], ndc[k]);
            }
        }
        // The samples can only fall short of the true outline, never beyond it, so the tolerance
        // has to cover the gap that 4000 random points leave.
        EXPECT_NEAR(x1, lo[0], 0.02) << n;
        EXPECT_NEAR(y1, lo[1], 0.02) << n;
        EXPECT_NEAR(x2, hi[0], 0.02) << n;
        EXPECT_NEAR(y2, hi[1], 0.02) << n;
        tested++;
    }
    EXPECT_EQ(tested, 40);

    // 3 units straight behind the camera with radius 1: nothing
    float back[3];
    // A forward movement of -1 gives the direction opposite to the camera's view.
    yawpitchdir(v.camera.yaw, v.camera.pitch, -1, 0, back);
    float x1, y1, x2, y2;
    spherescissor(makevec3(v.camera.origin[0] + 3 * back[0], v.camera.origin[1] + 3 * back[1], v.camera.origin[2] + 3 * back[2]), 1, x1, y1, x2,
                  y2);
    // A box whose low corner is 1 and high corner is -1 is the sign for "not visible", and
    // pushscissorbox treats such inside-out boxes as covering nothing.
    EXPECT_EQ(x1, 1);
    EXPECT_EQ(y1, 1);
    EXPECT_EQ(x2, -1);
    EXPECT_EQ(y2, -1);
    // around the camera: the whole screen
    spherescissor(makevec3(v.camera.origin[0], v.camera.origin[1], v.camera.origin[2] + 1), 5, x1, y1, x2, y2);
    // The centre is 1 unit from the camera and the radius is 5, so the eye is inside the sphere
    // and no smaller box would do.
    EXPECT_EQ(x1, -1);
    EXPECT_EQ(y1, -1);
    EXPECT_EQ(x2, 1);
    EXPECT_EQ(y2, 1);
}

TEST(ProjectionScissor, BoxesNestOneLevel)
{
    REQUIRE_GLWINDOW();
    glViewport(0, 0, 1024, 768);
    glDisable(GL_SCISSOR_TEST);
    // The return value tells what was done: 0 for no change, here because the box is the whole
    // screen, 1 for a first box and 2 for one nested in it. A pop after a 0 must do nothing.
    EXPECT_EQ(pushscissorbox(-1, -1, 1, 1), 0);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    popscissorbox();
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));

    EXPECT_EQ(pushscissorbox(-0.5f, -0.5f, 0.5f, 0.5f), 1);
    GLint box[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    // NDC -0.5 maps to a quarter of the viewport, 1024 / 4 = 256 and 768 / 4 = 192, and the box
    // spans half of each side, 512 by 384.
    EXPECT_EQ(box[0], 256);
    EXPECT_EQ(box[1], 192);
    EXPECT_EQ(box[2], 512);
    EXPECT_EQ(box[3], 384);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    // a box beside the active one changes nothing
    EXPECT_EQ(pushscissorbox(0.6f, 0.6f, 0.9f, 0.9f), 0);
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[0], 256);
    EXPECT_EQ(box[2], 512);
    // This pop pairs with the push that returned 0, so the outer box has to stay in force.
    popscissorbox();
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    // an overlapping one narrows it, and the pop restores it
    EXPECT_EQ(pushscissorbox(0, 0, 1, 1), 2);
    glGetIntegerv(GL_SCISSOR_BOX, box);
    // The new box covers the upper right quarter of the screen. Its overlap with the active one
    // starts at the centre (512, 384) and is 256 by 192.
    EXPECT_EQ(box[0], 512);
    EXPECT_EQ(box[1], 384);
    EXPECT_EQ(box[2], 256);
    EXPECT_EQ(box[3], 192);
    popscissorbox();
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[0], 256);
    EXPECT_EQ(box[2], 512);
    glDisable(GL_SCISSOR_TEST);
    // a box turned inside out covers nothing
    EXPECT_EQ(pushscissorbox(0.5f, 0.5f, 0.2f, 0.2f), 0);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    popscissorbox();
}

TEST(ProjectionDepthOffset, PolygonOffsetOrNudgedProjection)
{
    REQUIRE_GLWINDOW();
    testview v;
    const float saved = depthoffset;
    // Zero selects GL's own polygon offset, with -3 for both factor and units, which pulls
    // surfaces towards the viewer.
    depthoffset = 0;
    enablepolyoffset(GL_POLYGON_OFFSET_FILL);
    GLfloat factor = 0, units = 0;
    glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &factor);
    glGetFloatv(GL_POLYGON_OFFSET_UNITS, &units);
    EXPECT_EQ(factor, -3.0f);
    EXPECT_EQ(units, -3.0f);
    EXPECT_TRUE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
    disablepolyoffset(GL_POLYGON_OFFSET_FILL);
    EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL));

    // Any nudge now goes into the projection instead, so the polygon offset state must stay off.
    depthoffset = 0.01f;
    enablepolyoffset(GL_POLYGON_OFFSET_FILL);
    EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
    float nudged[16];
    glGetFloatv(GL_PROJECTION_MATRIX, nudged);
    // Element 14 is added to every point's clip z. Element 10 is close to -1 here, so the sum
    // lowers z by about 0.01 and brings the surface nearer.
    for(int i = 0; i < 16; i++)
        EXPECT_FLOAT_EQ(nudged[i], view.projmatrix[i] + (i == 14 ? 0.01f * view.projmatrix[10] : 0)) << i;
    disablepolyoffset(GL_POLYGON_OFFSET_FILL);
    float restored[16];
    glGetFloatv(GL_PROJECTION_MATRIX, restored);
    for(int i = 0; i < 16; i++)
        EXPECT_EQ(restored[i], view.projmatrix[i]);
    // A depth of 1 is the bare stack: the nudged matrix has been popped and not merely
    // overwritten.
    GLint depth = 0;
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 1);
    depthoffset = saved;
}

TEST(ProjectionStack, NestedPushesAndAStrayPop)
{
    REQUIRE_GLWINDOW();
    testview v;
    const float other[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    pushprojection(other);
    pushprojection(nullptr);
    // Two pushes are counted, yet GL's stack only grows from 1 to 2, so the nested push does not
    // take another GL level. GL guarantees as few as two levels for projections.
    EXPECT_EQ(view.projectiondepth, 2);
    GLint depth = 0;
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 2);
    popprojection();
    popprojection();
    EXPECT_EQ(view.projectiondepth, 0);
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 1);
    float m[16];
    glGetFloatv(GL_PROJECTION_MATRIX, m);
    // After the last pop the projection is the world's again and not the matrix pushed first,
    // whose element 0 is 2.
    EXPECT_EQ(m[0], view.projmatrix[0]);
#ifdef NDEBUG
    // a pop without a push leaves GL's stack alone
    popprojection();
    EXPECT_EQ(view.projectiondepth, 0);
    // Popping GL's stack at its last level would raise GL_STACK_UNDERFLOW, so a clear error state
    // shows that glPopMatrix was not reached.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
#endif
}

TEST(ProjectionEnvironment, TransposedAndMirroredInReflections)
{
    REQUIRE_GLWINDOW();
    testview v;
    setenvmatrix();
    // The indices are exchanged on one side only, which makes this a comparison with the
    // transpose.
    for(int r = 0; r < 4; r++)
        for(int c = 0; c < 4; c++)
            EXPECT_EQ(view.envmatrix[c * 4 + r], view.mvmatrix[r * 4 + c]);
    // reflecting and reflectz are globals read by setenvmatrix, so they are set around the one
    // call and put back at once.
    reflecting = true;
    reflectz = 16;
    setenvmatrix();
    reflecting = false;
    reflectz = 1e16f;
    // the mirrored matrix sends a direction d to the transposed matrix's
    // image of d mirrored at z = 16
    for(int c = 0; c < 4; c++)
    {
        // Mirroring at height 16 sends z to 32 - z, so 20 becomes 12. The minus sign negates the
        // factors of z, and the constant 32 = 2 * 16 times those factors joins the last component.
        EXPECT_FLOAT_EQ(view.envmatrix[c * 4 + 2], -view.mvmatrix[2 * 4 + c]);
        EXPECT_FLOAT_EQ(view.envmatrix[c * 4 + 3], view.mvmatrix[3 * 4 + c] + 32 * view.mvmatrix[2 * 4 + c]);
    }
}

// ---- liquid fog (water.h) ----

TEST(ProjectionFog, ColourBytesAndDistances)
{
    // Another colour is set first so that the bytes checked next must come from the second command
    // and not from a value already in place.
    runscript("fogcolour 0x102030");
    EXPECT_EQ(fogcolor[0], 0x10);
    runscript("fogcolour 0x8099B3");
    EXPECT_EQ(fogcolor[0], 128);
    EXPECT_EQ(fogcolor[1], 153);
    EXPECT_EQ(fogcolor[2], 179);
    runscript("fog 4000");
    float start = 0, end = 0;
    vec3 colour = makevec3(0, 0, 0);
    accumulatefog(MAT_AIR, start, end, 1, 1, colour);
    EXPECT_EQ(start, 508);
    EXPECT_EQ(end, 4000);
    EXPECT_NEAR(colour.x, 128.0f / 255, 1e-6);
    const struct
    {
        // The far distance is four times the liquid's setting, held between 32 and the general fog
        // distance of 4000: 5 gives 32 and not 20, 150 gives 600, and 2000 gives 4000 and not
        // 8000. The last row adds a flag to the lava material, which must still count as lava.
        int material, liquidfog;
        float end;
    } liquids[] = {{MAT_WATER, 5, 32}, {MAT_WATER, 150, 600}, {MAT_WATER, 2000, 4000}, {MAT_LAVA | MAT_DEATH, 50, 200}};
    for(const auto &l : liquids)
    {
        // Both settings get the row's value, so the loop need not know which liquid the row is
        // about.
        waterfog = lavafog = l.liquidfog;
        // Reset for every row, so that nothing from the row before can enter the result.
        start = end = 0;
        colour = makevec3(0, 0, 0);
        accumulatefog(l.material, start, end, 0.5f, 1, colour);
        EXPECT_EQ(start, 0);
        EXPECT_EQ(end, l.end) << l.liquidfog;
    }
    waterfog = 150;
    lavafog = 50;
    // the tint of a dark liquid is held at 0.4; air tints white
    colour = makevec3(0, 0, 0);
    addfogtint(MAT_AIR, colour, 0.5f);
    EXPECT_EQ(colour.x, 0.5f);
    colour = makevec3(0, 0, 0);
    addfogtint(MAT_WATER, colour, 1);
    // Red is the weakest channel of the water colour and would fall below 0.4 without the limit;
    // blue stays above green, so the hue is kept.
    EXPECT_EQ(colour.x, 0.4f);
    EXPECT_GT(colour.z, colour.y);
}

TEST(ProjectionFog, OverlayTintsTheScreen)
{
    REQUIRE_GLWINDOW();
    REQUIRE_TOOL("convert");
    glViewport(0, 0, 64, 64);
    glDisable(GL_DEPTH_TEST);
    // On a white frame the overlay's tint can be read directly from the pixels, since white
    // multiplied by a tint is the tint.
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    drawfogoverlay(MAT_WATER, 1, MAT_AIR);
    // Part of the overlay's contract with the code after it: blending is off again and 2D
    // texturing is on.
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    unsigned char pixels[64 * 64 * 3];
    // PPM rows have no padding, so GL is told to add none.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 64, 64, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    scratchdir dir;
    const std::string shot = dir.file("overlay.ppm");
    FILE *f = fopen(shot.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fprintf(f, "P6\n64 64\n255\n");
    fwrite(pixels, 1, sizeof(pixels), f);
    fclose(f);
    // watercolour 0x144650: red is held at 0.4, green and blue scale by 7/8 of the brightest plus 32
    int r = 0, g = 0, b = 0;
    ASSERT_TRUE(regioncolour(shot, 0, 0, 64, 64, r, g, b));
    // The divisor is 32 + 80 * 7 / 8 = 102. Green is 70 / 102 of 255, or 175, and blue is 80 /
    // 102, or 200. Red would be 20 / 102, which is below 0.4, so it is raised to 0.4 * 255 = 102.
    EXPECT_NEAR(r, 102, 1);
    EXPECT_NEAR(g, 175, 1);
    EXPECT_NEAR(b, 200, 1);
    // half in water, half in air: between the tint and white
    glClear(GL_COLOR_BUFFER_BIT);
    drawfogoverlay(MAT_WATER, 0.5f, MAT_AIR);
    // The overlay is uniform, so one pixel is enough; it overwrites the start of the old buffer.
    glReadPixels(0, 0, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    // Red is half the tint and half white: 0.5 * 0.4 + 0.5 = 0.7, and 0.7 * 255 = 178.5.
    EXPECT_NEAR(pixels[0], 179, 1);
    // The clear colour is lasting GL state, so it goes back to GL's initial value.
    glClearColor(0, 0, 0, 0);
}

} // namespace
