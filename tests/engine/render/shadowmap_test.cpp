// The shadow map: its settings, the light direction, caster and receiver tests, and a frame's map without casters.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/frame/renderframe.h"
#include "engine/lighting/lighting.h"
#include "engine/frame/auxviews.h"
#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/physics/physics.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/render/shadowmap.h"
#include "engine/render/vertexarray.h"
#include "engine/render/visibility.h"
#include "engine/script/ident.h"
#include "engine/shader/shader.h"
#include "engine/texture/texture.h"
#include "engine/world/entities.h"
#include "engine/gameseam.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"
#include "tests/support/shadercontext.h"
#include "tests/support/worldscene.h"

namespace
{

// Needs no context: running the settings as script text has to update the derived colour and
// direction at once.
TEST(shadowmapsettings, ambientexpandsgreysandanglesetsthedirection)
{
    runscripttext("shadowmapambient 128");
    // A value that fits one byte is taken as a grey: 128 is 0x80, repeated for red, green and
    // blue. A longer value such as 0x102030 below keeps its own bytes.
    EXPECT_EQ(shadowmapambient, 0x808080);
    EXPECT_EQ(shadowmapambientrgb[0], 128);
    EXPECT_EQ(shadowmapambientrgb[1], 128);
    EXPECT_EQ(shadowmapambientrgb[2], 128);
    runscripttext("shadowmapambient 0x102030");
    EXPECT_EQ(shadowmapambientrgb[0], 0x10);
    EXPECT_EQ(shadowmapambientrgb[2], 0x30);
    // map settings of other players are clamped to their range
    runscripttext("shadowmapambient 0x7FFFFFFF; shadowmapangle 1000");
    EXPECT_EQ(shadowmapambient, 0xFFFFFF);
    EXPECT_EQ(shadowmapangle, 360);
    runscripttext("shadowmapangle -5");
    EXPECT_EQ(shadowmapangle, 0);

    // The direction is 0.7071 times (-sin, cos) of the angle, with z fixed at 1. At 90 degrees
    // that is (-0.7071, 0, 1), and at 0 degrees (0, 0.7071, 1).
    runscripttext("shadowmapangle 90");
    EXPECT_NEAR(shadowlightdir.x, -0.7071068f, 1e-6f);
    EXPECT_NEAR(shadowlightdir.y, 0, 1e-6f);
    EXPECT_FLOAT_EQ(shadowlightdir.z, 1);
    // a fixed angle leaves the guess alone
    sunlight = 0x808080;
    // Sunlight along +x differs from the directions of both angles used here, so the checks can
    // tell whether the guess was applied.
    sunlightdir = makevec3(1, 0, 0);
    guessshadowdir();
    EXPECT_NEAR(shadowlightdir.x, -0.7071068f, 1e-6f);
    // Angle 0 sets its own direction and also gives the guess a free hand. The direction therefore
    // stays at +y until `guessshadowdir` is called, and turns to the sun's +x then.
    runscripttext("shadowmapangle 0");
    EXPECT_NEAR(shadowlightdir.x, 0, 1e-6f);
    EXPECT_NEAR(shadowlightdir.y, 0.7071068f, 1e-6f);
    guessshadowdir();
    EXPECT_NEAR(shadowlightdir.x, 0.7071068f, 1e-6f);
    EXPECT_NEAR(shadowlightdir.y, 0, 1e-6f);
    sunlight = 0;
}

TEST(shadowmapsettings, guessfromlightsandobjectsorkeepthelast)
{
    runscripttext("shadowmapangle 0");
    sunlight = 0;
    // A known starting direction, against which "nothing changed" can be checked. The sun is off
    // above, as it would decide the guess before the entities do.
    shadowlightdir = makevec3(0, 0.7071068f, 1);
    dynarray<liveentity *> &ents = gameentities();
    // Puts an entity into the game's live list, where the guess looks for it; for a light `attr1`
    // is the radius.
    auto add = [&](int type, float x, float y, int radius) {
        liveentity *e = allocentity();
        e->type = uint8_t(type);
        e->o[0] = x;
        e->o[1] = y;
        e->o[2] = 0;
        e->attr1 = int16_t(radius);
        dynarrayadd(ents, e);
    };
    // a light with a radius and no objects: nothing changes
    add(ENT_LIGHT, 100, 100, 50);
    guessshadowdir();
    EXPECT_NEAR(shadowlightdir.y, 0.7071068f, 1e-6f);
    add(ENT_MAPMODEL, 100, 100, 0);
    guessshadowdir();
    EXPECT_NEAR(shadowlightdir.y, 0.7071068f, 1e-6f) << "only lights without radius count";
    // The light stands 60 to the -x side of the object, at the same y, so the direction from
    // object to light is (-1, 0), scaled to -0.7071 along x.
    add(ENT_LIGHT, 40, 100, 0);
    guessshadowdir();
    EXPECT_NEAR(shadowlightdir.x, -0.7071068f, 1e-6f);
    EXPECT_NEAR(shadowlightdir.y, 0, 1e-6f);
    // The list holds bare pointers, so the entities are freed first and the count cleared after;
    // otherwise later users of the list would follow dead pointers.
    for(liveentity *e : ents)
        freeentity(e);
    ents.count = 0;
}

// The camera at the origin looking along +y with no pitch; the map's
// centre lies R ahead and H up the light.
struct shadowcasters : testing::Test
{
    dynent camera;
    void SetUp() override
    {
        runscripttext("shadowmapangle 0; shadowmapradius 96; shadowmapdist 256; shadowmap 1");
        camera.origin[0] = camera.origin[1] = camera.origin[2] = 0;
        camerabody = &camera;
        // No texture is made in these tests, so the view size that the projection and the bounds
        // work with is filled in by hand.
        shadowmapbuffer.viewwidth = shadowmapbuffer.viewheight = 512;
        shadowmapbuffer.blurradius = 0;
        shadowcentre = makevec3(0, 96, 0);
        shadowshift[0] = shadowshift[1] = 0;
        // The inside-out empty bounds, no tiles, no casters: the state a frame starts from, which
        // the first caster noted then fills.
        shadowmapbuffer.scissorminx = shadowmapbuffer.scissorminy = 1;
        shadowmapbuffer.scissormaxx = shadowmapbuffer.scissormaxy = -1;
        memset(shadowmapbuffer.tilemask, 0, sizeof(shadowmapbuffer.tilemask));
        shadowmapcasters = 0;
        // Starts at the bottom of the height range, 256 below the centre, so that any accepted
        // caster raises it.
        shadowtopz = shadowcentre.z - 256;
    }
    // The camera is a member of the fixture and dies with it, so the global pointer must let go of
    // it. `shadowmapping` is cleared because one test switches it on.
    void TearDown() override
    {
        camerabody = nullptr;
        shadowmapping = false;
    }
};

TEST_F(shadowcasters, castersoutsidetheheightrangeareneithercountednordrawn)
{
    struct castercase
    {
        float z, r;
        bool counted;
    };
    // The range runs from z -256 to 0 and both ends are strict. At z 3 the caster's bottom is 3 -
    // 4 = -1 and counts; at z 4 it is 0 and does not. At -259 the top is -255 and counts; at -260
    // it is -256 and does not.
    const castercase cases[] = {{-10, 4, true}, {3, 4, true}, {4, 4, false}, {20, 4, false}, {-259, 4, true}, {-260, 4, false}};
    for(const castercase &c : cases)
    {
        const int before = shadowmapcasters;
        // placed along the light, so that deep casters stay on the map
        const vec3 o = makevec3(0, 96 + 0.7071068f * c.z, c.z);
        EXPECT_EQ(notecaster(o, c.r, c.r), c.counted) << c.z;
        EXPECT_EQ(shadowmapcasters - before, c.counted ? 1 : 0) << c.z;
    }
    // castsshadow answers only during the caster pass
    EXPECT_FALSE(castsshadow(makevec3(0, 96, -10), 4));
    // Set directly, in place of the caster pass. The three answers below then differ by place
    // alone: inside, above the range, and 500 to the side of a map with a radius of 96.
    shadowmapping = true;
    EXPECT_TRUE(castsshadow(makevec3(0, 96, -10), 4));
    EXPECT_FALSE(castsshadow(makevec3(0, 96, 10), 4));
    EXPECT_FALSE(castsshadow(makevec3(500, 96, -10), 4));
}

TEST_F(shadowcasters, boundsclampat_edgesandtileskeepthemargin)
{
    // the centre of the map projects to (0, cos(0) * R) - R ahead: y 1 at the centre line
    float x1, y1, x2, y2;
    // Gives the unclamped box of the same caster, as a reference for the bounds that `notecaster`
    // stores after cutting them to -1 to 1.
    projectshadowbox(makevec3(0, 96, -10), 8, 8, x1, y1, x2, y2);
    ASSERT_TRUE(notecaster(makevec3(0, 96, -10), 8, 8));
    EXPECT_FLOAT_EQ(shadowmapbuffer.scissorminx, fmaxf(x1, -1));
    EXPECT_FLOAT_EQ(shadowmapbuffer.scissormaxy, fminf(y2, 1));
    // wholly off the map on one axis: not counted
    EXPECT_FALSE(notecaster(makevec3(400, 96, -10), 8, 8));
    // crossing the edge widens up to it only
    ASSERT_TRUE(notecaster(makevec3(95, 96, -10), 8, 8));
    EXPECT_LE(shadowmapbuffer.scissormaxx, 1);
    EXPECT_GE(shadowmapbuffer.scissorminx, -1);
    int rows = 0;
    for(uint32_t r : shadowmapbuffer.tilemask)
        rows += r != 0;
    EXPECT_GT(rows, 0);
    EXPECT_EQ(shadowmapbuffer.tilemask[32], 0u);
}

TEST_F(shadowcasters, receiversneedcastersandtheirbounds)
{
    vertexarray va;
    // Cleared as raw bytes, so the members the test does not set are zero; the cast to void
    // pointer keeps the compiler from warning about the type.
    memset((void *)&va, 0, sizeof(va));
    // The receiver's box lies around the map's centre line and below the caster noted later, so
    // the first answer depends on the casters and not on the place.
    const int32_t lo[3] = {-16, 80, -40}, hi[3] = {16, 112, -20};
    for(int k = 0; k < 3; k++)
    {
        va.castermin[k] = lo[k];
        va.castermax[k] = hi[k];
    }
    EXPECT_FALSE(vareceivesshadow(&va)) << "no caster this frame";
    // This caster reaches from z -18 to -2 and from x -8 to 8; the boxes tried below are placed
    // against those numbers.
    ASSERT_TRUE(notecaster(makevec3(0, 96, -10), 8, 8));
    EXPECT_TRUE(vareceivesshadow(&va));
    // above every caster's top
    va.castermin[2] = 0;
    va.castermax[2] = 10;
    EXPECT_FALSE(vareceivesshadow(&va));
    // far to the side of the casters, with and without tiles
    va.castermin[2] = -40;
    va.castermax[2] = -20;
    // Back in the right heights, but at x 60 to 70, well away from a caster that ends at 8.
    va.castermin[0] = 60;
    va.castermax[0] = 70;
    EXPECT_FALSE(vareceivesshadow(&va));
    runscripttext("shadowmap 0");
    // The box returns to the place that received a shadow before, so the setting alone can turn
    // the answer to false.
    va.castermin[0] = -16;
    va.castermax[0] = 16;
    EXPECT_FALSE(vareceivesshadow(&va));
    runscripttext("shadowmap 1");
}

class shadowmapframe : public testing::Test
{
protected:
    shadercontext context;
    dynent camera;
    // A camera in place and the shaders loaded, but no world built: the map is made with nothing
    // that could cast.
    void SetUp() override
    {
        if(!context.open(2, 320, 240))
            FAIL() << context.failure;
        texturesready = true;
        workingdirectory here(PROJECT_SOURCE_DIR);
        ASSERT_TRUE(loadfallbacktexture());
        readshaderdefs();
        camera.origin[0] = camera.origin[1] = 256;
        camera.origin[2] = 300;
        camerabody = &camera;
    }
};

TEST_F(shadowmapframe, withoutcastersnothingreceivesorblurs)
{
    // The size setting is an exponent: 7 gives a map of 2^7 = 128 texels. The blur is asked for on
    // purpose, to show that an empty map is spared it.
    runscripttext("shadowmap 1; shadowmapsize 7; blurshadowmap 1");
    makeshadowmap();
    EXPECT_NE(shadowmapbuffer.rendertexture, 0u);
    EXPECT_EQ(shadowmapbuffer.texwidth, 128);
    EXPECT_EQ(shadowmapcasters, 0);
    EXPECT_FALSE(shadowmapbuffer.rendered);
    EXPECT_EQ(shadowmapbuffer.blurradius, 0) << "the empty map was blurred";
    EXPECT_FALSE(shadowmapping);
    vertexarray va;
    memset((void *)&va, 0, sizeof(va));
    // With the cleared minimum this spans 0 to 512 on each axis and contains the camera, so it can
    // be refused only for lack of casters.
    va.castermax[0] = va.castermax[1] = va.castermax[2] = 512;
    EXPECT_FALSE(vareceivesshadow(&va));
    // the shader path keeps the map in a colour texture, swapped for the blur
    EXPECT_EQ(shadowmapbuffer.colourformat, GLenum(GL_RGBA));
    // a size change releases it
    runscripttext("shadowmapsize 8");
    EXPECT_EQ(shadowmapbuffer.rendertexture, 0u);
    EXPECT_EQ(shadowmapbuffer.colourformat, 0u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(shadowmapframe, projectionsetsunitsparametersandambient)
{
    runscripttext("shadowmap 1; shadowmapsize 7; shadowmapambient 0x204060");
    makeshadowmap();
    startshadowproj();
    // The projection works on several texture units but must return to unit 0, as code that binds
    // textures afterwards relies on it.
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
    EXPECT_EQ(active, GL_TEXTURE0_ARB);
    // The shader path keeps the map on unit 7, while its projection goes into the texture matrix
    // of unit 2. Both have to be selected before they can be queried.
    glActiveTextureARB_(GL_TEXTURE7_ARB);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), shadowmapbuffer.rendertexture);
    glActiveTextureARB_(GL_TEXTURE2_ARB);
    float m[16];
    glGetFloatv(GL_TEXTURE_MATRIX, m);
    for(int i = 0; i < 16; i++)
        EXPECT_FLOAT_EQ(m[i], shadowprojection[i]) << i;
    // Takes the projection out of unit 2 again and goes back to the modelview matrix and unit 0,
    // so that `endshadowproj` starts from where `startshadowproj` left off.
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glActiveTextureARB_(GL_TEXTURE0_ARB);
    // The ambient colour travels as a pixel parameter in slot 7, each byte divided by 255: 0x20
    // becomes 32 / 255, about 0.125. The fourth value stays 0.
    EXPECT_STREQ(pixelparamslots[7].name, "shadowmapambient");
    EXPECT_FLOAT_EQ(pixelparamslots[7].val[0], 0x20 / 255.0f);
    EXPECT_FLOAT_EQ(pixelparamslots[7].val[2], 0x60 / 255.0f);
    EXPECT_FLOAT_EQ(pixelparamslots[7].val[3], 0);
    endshadowproj();
    runscripttext("shadowmapambient 0");
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// ---- a box caster over the drawn floor ----------------------------------------------------------

const int SHOTW = 320, SHOTH = 240;
// The floor is at z 256, so the centre is 30 above it and the underside, at 274, is 18 above. The
// box floats, and its shadow lands clear of it.
vec3 castercentre = {300, 140, 286};
const float CASTERRADIUS = 12;

// Draws the box into the map as the model drawing does: tested, noted,
// then drawn with the caster shader.
void boxcaster(bool)
{
    // The order matters: `notecaster` changes the count and the bounds, so it is asked only about
    // a box that `castsshadow` has accepted. Outside the caster pass the first test fails and
    // nothing is touched.
    if(!castsshadow(castercentre, CASTERRADIUS) || !notecaster(castercentre, CASTERRADIUS, CASTERRADIUS))
        return;
    // Path 0 is fixed function and draws the box without a shader.
    if(renderpath)
        applyshader(findshader("shadowmapcaster"));
    const float r = CASTERRADIUS, *c = &castercentre.x;
    // Opposite faces are given with the same winding, so with culling on one of each pair would be
    // missing from the map.
    glDisable(GL_CULL_FACE);
    glBegin(GL_QUADS);
    for(int axis = 0; axis < 3; axis++)
        for(int side = -1; side <= 1; side += 2)
        {
            // The two other axes in cyclic order: for axis 0 they are 1 and 2, for axis 2 they are
            // 0 and 1.
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            const float du[4] = {-1, 1, 1, -1}, dv[4] = {-1, -1, 1, 1};
            for(int k = 0; k < 4; k++)
            {
                float p[3];
                p[axis] = c[axis] + side * r;
                p[u] = c[u] + du[k] * r;
                p[v] = c[v] + dv[k] * r;
                glVertex3fv(p);
            }
        }
    glEnd();
    glEnable(GL_CULL_FACE);
}

class shadowmapscene : public testing::Test
{
public:
    // `frame` is protected; this opens it to `expectreceiverdepth`, which is a free function
    // shared by two tests.
    void shot() { frame(); }

protected:
    shadercontext context;
    worldscene scene;

    // Path 0 is fixed function, 2 the shaders and 3 assembly. A failure in here returns from this
    // function alone, so each test has to check for it before going on.
    void open(int path)
    {
        if(!context.open(path, SHOTW, SHOTH))
            FAIL() << context.failure;
        texturesready = true;
        workingdirectory here(PROJECT_SOURCE_DIR);
        ASSERT_TRUE(loadfallbacktexture());
        readshaderdefs();
        runscript("fog 3000; glare 0; shadowmapangle 0; shadowmapsize 9");
        buildworldscene(scene);
        rebuildgeometry(true);
        // Replaces the model drawing by the box for the whole test. The hook is global, hence the
        // `TearDown` below.
        shadowcasterpass = boxcaster;
        composeframe(SHOTW, SHOTH);
    }
    void TearDown() override { shadowcasterpass = drawshadowmapmodels; }

    std::vector<uint8_t> frame()
    {
        composeframe(SHOTW, SHOTH);
        glFinish();
        // Three bytes per pixel, rows from the bottom up, which is the order `floorgreen` counts
        // in.
        std::vector<uint8_t> px(size_t(SHOTW) * SHOTH * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, SHOTW, SHOTH, GL_RGB, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    // The green of the floor point (x, y) on screen.
    static int floorgreen(const std::vector<uint8_t> &px, float x, float y)
    {
        // The matrix is stored by columns, so row r is made of elements r, r + 4, r + 8 and r +
        // 12. The view is that of the last frame composed, so the pixels must come from the same
        // camera.
        const float *m = view.mvpmatrix, p[3] = {x, y, 256};
        float c[4];
        for(int r = 0; r < 4; r++)
            c[r] = m[r] * p[0] + m[r + 4] * p[1] + m[r + 8] * p[2] + m[r + 12];
        // After the division by w, -1 to 1 becomes 0 to 320 across and 0 to 240 up; the middle of
        // the view is pixel (160, 120).
        const int sx = int((c[0] / c[3] + 1) / 2 * SHOTW), sy = int((c[1] / c[3] + 1) / 2 * SHOTH);
        // Gives -1 off the screen, which no pixel can have, so a misplaced point fails the
        // brightness checks.
        if(sx < 0 || sy < 0 || sx >= SHOTW || sy >= SHOTH)
            return -1;
        return px[(size_t(sy) * SHOTW + size_t(sx)) * 3 + 1];
    }
};

TEST_F(shadowmapscene, aboxdarkensthefloorbeyonditfromthelight)
{
    open(2);
    if(IsSkipped() || HasFatalFailure())
        return;
    runscripttext("shadowmap 0");
    const std::vector<uint8_t> plain = frame();
    runscripttext("shadowmap 1");
    frame();
    const std::vector<uint8_t> shadowed = frame();
    EXPECT_GT(shadowmapcasters, 0);
    // the light comes along +y from above: the shadow falls toward -y, its
    // middle a caster height times 0.7071 behind the box
    const float x = castercentre.x, y = castercentre.y - 0.7071068f * (castercentre.z - 256);
    const int before = floorgreen(plain, x, y), after = floorgreen(shadowed, x, y);
    // Without this a floor that is dark anyway could make the comparison with the shadow
    // meaningless.
    ASSERT_GT(before, 100) << "the floor there is not lit";
    EXPECT_LT(after, before * 2 / 3) << "the floor behind the box is not darkened";
    // on the light's side and far away nothing changes
    EXPECT_NEAR(floorgreen(shadowed, x, castercentre.y + 30), floorgreen(plain, x, castercentre.y + 30), 4);
    // 60 to the side is far outside a box that reaches 12 from its centre, so the floor must match
    // the plain frame up to a small rounding difference.
    EXPECT_NEAR(floorgreen(shadowed, x + 60, y), floorgreen(plain, x + 60, y), 4);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The receivers behind the box leave their own depth in the map's blue, in
// the scale the world's shadow test compares with: less the peel bias, so a
// surface further down than that takes no shadow.
void expectreceiverdepth(shadowmapscene &test)
{
    const int32_t smooth = smoothshadowmappeel;
    // No blur, as it would mix neighbouring texels into the one that is read. The peel bias is
    // large enough to be told apart from the precision of the map.
    runscripttext("shadowmap 1; blurshadowmap 0; shadowmapbias 5; shadowmappeelbias 20");
    const vec3 behind = makevec3(castercentre.x, castercentre.y - 0.7071068f * (castercentre.z - 256), 256);
    // r, g, b, a of the map where the floor point lands, and its own depth there
    auto sample = [&](float *texel, float &depth) {
        test.shot();
        const int w = shadowmapbuffer.texwidth, h = shadowmapbuffer.texheight;
        std::vector<float> px(size_t(w) * size_t(h) * 4);
        glBindTexture(GL_TEXTURE_2D, shadowmapbuffer.rendertexture);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, px.data());
        float row[3][4];
        // Takes the first three rows out of the matrix stored by columns: they give s, t and the
        // depth of a point.
        for(int r = 0; r < 3; r++)
            for(int j = 0; j < 4; j++)
                row[r][j] = shadowprojection[r + 4 * j];
        auto dot = [&](const float *v) { return v[0] * behind.x + v[1] * behind.y + v[2] * behind.z + v[3]; };
        // The projection yields 0 to 1 across the map, so multiplying by the size gives the texel
        // directly.
        const int sx = int(dot(row[0]) * w), ty = int(dot(row[1]) * h);
        ASSERT_TRUE(sx >= 0 && sx < w && ty >= 0 && ty < h);
        memcpy(texel, &px[(size_t(ty) * size_t(w) + size_t(sx)) * 4], 4 * sizeof(float));
        depth = dot(row[2]);
    };
    float texel[4], depth = 0;
    for(int peel : {1, 0})
    {
        smoothshadowmappeel = peel;
        sample(texel, depth);
        if(testing::Test::HasFatalFailure())
            break;
        // Depth grows towards the light here, so the box, being nearer to it, leaves more in red
        // than the floor's own depth.
        EXPECT_GT(texel[0], depth) << "the box lies between the light and the floor";
        // Smooth peeling is expected to leave the plain depth, the other way the depth less the
        // bias. With a `shadowmapdist` of 256 that is 20 / 256, about 0.078, while the tolerance
        // is 2.5 / 255, about 0.01, so the two cannot be confused.
        const float expected = depth - (peel ? 0 : 20.0f / shadowmapdist);
        EXPECT_NEAR(texel[2], expected, 2.5f / 255) << "smooth peel " << peel;
    }
    // without the peel the receivers leave nothing
    runscripttext("smdepthpeel 0");
    sample(texel, depth);
    EXPECT_EQ(texel[2], 0);
    runscripttext("smdepthpeel 1");
    // Written directly above and not through a script, so the value kept at the start is put back
    // the same way.
    smoothshadowmappeel = smooth;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// On the fixed-function path the map darkens the floor behind the box by
// about `shadowmapintensity`; `dbgffsm` paints the receiving triangles
// magenta instead, and only those.

TEST_F(shadowmapscene, receiversleavetheirdepthlessthepeelbias)
{
    open(2);
    if(IsSkipped() || HasFatalFailure())
        return;
    expectreceiverdepth(*this);
}

TEST_F(shadowmapscene, assemblyreceiversleavetheirdepthlessthepeelbias)
{
    // The same expectations as on path 2, so both shader kinds must write the same scale into
    // blue.
    open(3);
    if(IsSkipped() || HasFatalFailure())
        return;
    expectreceiverdepth(*this);
}

TEST_F(shadowmapscene, fixedfunctionmapdarkensthefloorordrawsitsreceiversmagenta)
{
    open(0);
    if(IsSkipped() || HasFatalFailure())
        return;
    // 40 means 40 percent: a floor of 150 should drop to 90, and the check below allows a tenth of
    // the plain value, here 15, either way.
    runscripttext("shadowmap 0; dbgffsm 0; shadowmapintensity 40");
    const std::vector<uint8_t> plain = frame();
    runscripttext("shadowmap 1");
    frame();
    const std::vector<uint8_t> shadowed = frame();
    EXPECT_EQ(shadowmapcasters, 1);
    const float x = castercentre.x, y = castercentre.y - 0.7071068f * (castercentre.z - 256);
    const int before = floorgreen(plain, x, y), after = floorgreen(shadowed, x, y);
    ASSERT_GT(before, 100) << "the floor there is not lit";
    EXPECT_NEAR(after, before * 0.6f, before * 0.1f) << "the floor behind the box is not darkened by 40 %";
    EXPECT_NEAR(floorgreen(shadowed, x + 60, y), floorgreen(plain, x + 60, y), 4);

    runscripttext("dbgffsm 1");
    const std::vector<uint8_t> debug = frame();
    // Repeats the projection of `floorgreen`, since red and blue are needed too. Magenta means
    // both above 200 with green below 40.
    auto ismagenta = [&](float wx, float wy) {
        const int g = floorgreen(debug, wx, wy);
        const float *m = view.mvpmatrix, p[3] = {wx, wy, 256};
        float c[4];
        for(int r = 0; r < 4; r++)
            c[r] = m[r] * p[0] + m[r + 4] * p[1] + m[r + 8] * p[2] + m[r + 12];
        const int sx = int((c[0] / c[3] + 1) / 2 * SHOTW), sy = int((c[1] / c[3] + 1) / 2 * SHOTH);
        const uint8_t *px = &debug[(size_t(sy) * SHOTW + size_t(sx)) * 3];
        return g >= 0 && px[0] > 200 && px[1] < 40 && px[2] > 200;
    };
    EXPECT_TRUE(ismagenta(x, y)) << "the receiver behind the box";
    // receivers go by whole arrays: the floor's other half takes no shadow
    EXPECT_FALSE(ismagenta(x - 120, y)) << "an array far from the casters";
    // The point must still show the lit floor, so that "not magenta" does not pass because of a
    // black or missing pixel.
    EXPECT_GE(floorgreen(debug, x - 120, y), 100);
    runscripttext("dbgffsm 0");
    // the pass leaves blending and texturing as it found them
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Passes drawn after the map, in the frame or outside it, find the main
// view's visible list and their own fog state.
void expectmapleavesviewstate(int path)
{
    runscripttext("shadowmap 1");
    composeframe(SHOTW, SHOTH);
    // The visible arrays form a linked list through `next`. Copying the pointers also records
    // their order, which later passes walk.
    std::vector<vertexarray *> before;
    for(vertexarray *va = visibleva; va; va = va->next)
        before.push_back(va);
    ASSERT_FALSE(before.empty());
    // Tried with fog off and on, because a pass that simply switched fog to a fixed state at its
    // end would pass one of the two.
    for(bool fog : {false, true})
    {
        if(fog)
            glEnable(GL_FOG);
        else
            glDisable(GL_FOG);
        // The map is made here outside a frame, so the depth test which the world pass would have
        // on is supplied by hand.
        glEnable(GL_DEPTH_TEST);
        makeshadowmap();
        glDisable(GL_DEPTH_TEST);
        // One caster shows that the box really was drawn, so the unchanged state below is not that
        // of a pass that did nothing.
        EXPECT_EQ(shadowmapcasters, 1) << "path " << path;
        EXPECT_EQ(bool(glIsEnabled(GL_FOG)), fog) << "path " << path;
    }
    glDisable(GL_FOG);
    std::vector<vertexarray *> after;
    for(vertexarray *va = visibleva; va; va = va->next)
        after.push_back(va);
    EXPECT_EQ(after, before) << "path " << path;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(shadowmapscene, themapleavesthevisiblelistandthefogasitfoundthem)
{
    open(2);
    if(IsSkipped() || HasFatalFailure())
        return;
    expectmapleavesviewstate(2);
}

TEST_F(shadowmapscene, thefixedfunctionmapleavesthevisiblelistandthefogasitfoundthem)
{
    open(0);
    if(IsSkipped() || HasFatalFailure())
        return;
    expectmapleavesviewstate(0);
}

TEST_F(shadowmapscene, fixedfunctionmapisadepthtexturewithcomparison)
{
    open(0);
    if(IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(glcaps.hasanydepthtexture && glcaps.hasanyshadowcompare);
    EXPECT_FALSE(glcaps.hasshadowfilter) << "Mesa filters no depth comparisons";
    runscripttext("shadowmap 1; shadowmapintensity 40");
    frame();
    // as inside the world pass, which draws the map with the depth test on
    glEnable(GL_DEPTH_TEST);
    makeshadowmap();
    glDisable(GL_DEPTH_TEST);
    ASSERT_NE(shadowmapbuffer.rendertexture, 0u);
    EXPECT_EQ(shadowmapcasters, 1);
    EXPECT_EQ(shadowmapbuffer.colourformat, GLenum(GL_DEPTH_COMPONENT16));
    // The map is a depth texture on this path, so it is neither swapped nor blurred.
    EXPECT_EQ(shadowmapbuffer.blurradius, 0);
    glBindTexture(GL_TEXTURE_2D, shadowmapbuffer.rendertexture);
    GLint mode = 0, func = 0, filter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE_ARB, &mode);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC_ARB, &func);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
    EXPECT_EQ(mode, GL_COMPARE_R_TO_TEXTURE_ARB);
    // The comparison passes where the projected r is at least the depth stored in the map.
    EXPECT_EQ(func, GL_GEQUAL);
    EXPECT_EQ(filter, GL_NEAREST);
    // the map's depth under the box is nearer than the cleared far value
    std::vector<float> depth(size_t(shadowmapbuffer.texwidth) * size_t(shadowmapbuffer.texheight));
    // The comparison is off while the raw depths are read and goes back on before the projection
    // uses the texture.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE_ARB, GL_NONE);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE_ARB, GL_COMPARE_R_TO_TEXTURE_ARB);
    // The far value is 1, so a texel below 0.999 was covered by something drawn into the map.
    int near = 0;
    for(float d : depth)
        near += d < 0.999f;
    EXPECT_GT(near, 0);

    startshadowproj();
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_GEN_S));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_GEN_R));
    float plane[4], colour[4];
    glGetTexGenfv(GL_S, GL_OBJECT_PLANE, plane);
    // Fixed function has no shader to project with, so texture generation does it: the plane for s
    // is row 0 of the matrix, elements 0, 4, 8 and 12.
    for(int j = 0; j < 4; j++)
        EXPECT_FLOAT_EQ(plane[j], shadowprojection[4 * j]);
    glGetFloatv(GL_CURRENT_COLOR, colour);
    // The intensity of 40 arrives as the current colour, 40 / 100 = 0.4.
    EXPECT_FLOAT_EQ(colour[0], 0.4f);
    // Has to undo the texture generation and the scissor, since they would otherwise affect
    // whatever is drawn next.
    endshadowproj();
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S));
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
