// Tests of the entity marks drawn in edit mode, in a GL window: radii, envmap clamps, spotlight cones, the bars of a drag, grey hidden parts, the refusal outside edit mode and entities that are no number.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glu.h>
#include <cmath>
#include <limits>
#include <vector>

#include "base/dynarray.h"
#include "engine/edit/edit.h"
#include "engine/edit/entdraw.h"
#include "engine/edit/entedit.h"
#include "engine/gameseam.h"
#include "engine/physics/physics.h"
#include "engine/world/entities.h"
#include "engine/world/world.h"
#include "tests/support/consolecapture.h"
#include "tests/support/glwindow.h"
#include "tests/support/worldgen.h"

namespace
{

const int SIZE = 256;

class EntDraw : public ::testing::Test
{
protected:
    double model[16], proj[16];
    int viewport[4];
    std::vector<unsigned char> pixels;

    static glwindow &window()
    {
        static glwindow w;
        static bool opened = w.open(SIZE, SIZE);
        (void)opened;
        return w;
    }
    void SetUp() override
    {
        if(!window().screen)
            FAIL() << window().failure;
        resetworld(10);
        clearentitylist();
        editmodeon = true;
        entediting = 1;
        dynarrayshrink(selectedents, 0);
        hoverent = -1;
        hoverface = -1;
        showentradius = 1;
        entmovingshadow = 1;
    }
    void TearDown() override
    {
        dynarrayshrink(selectedents, 0);
        hoverent = -1;
        clearentitylist();
        editmodeon = false;
        entediting = 0;
    }
    liveentity *addent(int type, float x, float y, float z, int a1 = 0, int a2 = 0, int a3 = 0, int a4 = 0)
    {
        liveentity *e = allocentity();
        e->type = uint8_t(type);
        e->o[0] = x;
        e->o[1] = y;
        e->o[2] = z;
        e->attr1 = int16_t(a1);
        e->attr2 = int16_t(a2);
        e->attr3 = int16_t(a3);
        e->attr4 = int16_t(a4);
        dynarrayadd(gameentities(), e);
        return e;
    }
    void select(const liveentity *e)
    {
        dynarray<liveentity *> &ents = gameentities();
        for(int i = 0; i < ents.count; i++)
            if(ents[i] == e)
                dynarrayadd(selectedents, int32_t(i));
    }
    // A parallel view from eye towards target showing half units either way
    // of the centre (so circles seen edge-on are lines), cleared to black
    // with the far depth, depth tests on and depth writes off as in the
    // cursor pass.
    void look(const double *eye, const double *target, const double *up, double half, double far = 4000)
    {
        glViewport(0, 0, SIZE, SIZE);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-half, half, -half, half, 1, far);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        gluLookAt(eye[0], eye[1], eye[2], target[0], target[1], target[2], up[0], up[1], up[2]);
        glGetDoublev(GL_MODELVIEW_MATRIX, model);
        glGetDoublev(GL_PROJECTION_MATRIX, proj);
        glGetIntegerv(GL_VIEWPORT, viewport);
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        glDepthMask(GL_TRUE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDepthMask(GL_FALSE);
    }
    void lookdown(double x, double y, double height, double half, double far = 4000)
    {
        const double eye[3] = {x, y, height}, target[3] = {x, y, 0}, up[3] = {0, 1, 0};
        look(eye, target, up, half, far);
    }
    void draw(bool dragging = false)
    {
        drawentboxes(localplayer, nullptr, dragging);
        glFinish();
        pixels.assign(SIZE * SIZE * 3, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, SIZE, SIZE, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    }
    // Whether a pixel within two of where the world point projects is near the colour.
    bool colourat(double x, double y, double z, int r, int g, int b)
    {
        double wx = 0, wy = 0, wz = 0;
        if(!gluProject(x, y, z, model, proj, viewport, &wx, &wy, &wz))
            return false;
        const int px = int(std::floor(wx)), py = int(std::floor(wy));
        for(int dy = -2; dy <= 2; dy++)
            for(int dx = -2; dx <= 2; dx++)
            {
                const int qx = px + dx, qy = py + dy;
                if(qx < 0 || qy < 0 || qx >= SIZE || qy >= SIZE)
                    continue;
                const unsigned char *p = &pixels[3 * (qy * SIZE + qx)];
                if(std::abs(p[0] - r) <= 2 && std::abs(p[1] - g) <= 2 && std::abs(p[2] - b) <= 2)
                    return true;
            }
        return false;
    }
    int litpixels() const
    {
        int n = 0;
        for(size_t i = 0; i < pixels.size(); i += 3)
            if(pixels[i] || pixels[i + 1] || pixels[i + 2])
                n++;
        return n;
    }
};

TEST_F(EntDraw, ALightShowsThreeCirclesOfItsRadiusOrOnlyItsBox)
{
    liveentity *light = addent(ENT_LIGHT, 512, 512, 600, 64, 255, 128, 0);
    select(light);
    lookdown(512, 512, 700, 100);
    draw();
    // points of the x-y circle (every 24 degrees) in the light's colour
    for(int degrees : {0, 120, 240})
        EXPECT_TRUE(colourat(512 + 64 * std::cos(degrees * M_PI / 180), 512 + 64 * std::sin(degrees * M_PI / 180), 600, 255, 128, 0))
            << degrees;
    // the y-z circle, seen edge-on, reaches 64 along y
    EXPECT_TRUE(colourat(512, 512 + 64, 600, 255, 128, 0));
    EXPECT_FALSE(colourat(512 + 80, 512, 600, 255, 128, 0));
    // the box, two units round the light
    EXPECT_TRUE(colourat(514, 512, 602, 0, 40, 0) || colourat(512, 514, 602, 0, 40, 0));
    light->attr1 = 0;
    lookdown(512, 512, 700, 100);
    draw();
    EXPECT_FALSE(colourat(512 + 64, 512, 600, 255, 128, 0));
    EXPECT_TRUE(colourat(514, 512, 602, 0, 40, 0) || colourat(512, 514, 602, 0, 40, 0));
}

TEST_F(EntDraw, EnvmapRadiiAreClampedAndNegativeOnesDrawNothing)
{
    liveentity *envmap = addent(ENT_ENVMAP, 512, 512, 600, 20000);
    select(envmap);
    lookdown(512, 512, 2000, 15000);
    draw();
    EXPECT_TRUE(colourat(512 + 10000, 512, 600, 0, 255, 255));
    EXPECT_TRUE(colourat(512, 512 - 10000, 600, 0, 255, 255));
    EXPECT_FALSE(colourat(512 + 12000, 512, 600, 0, 255, 255));
    envmap->attr1 = -5;
    lookdown(512, 512, 700, 100);
    draw();
    int cyan = 0;
    for(size_t i = 0; i < pixels.size(); i += 3)
        if(pixels[i + 1] > 100 && pixels[i + 2] > 100)
            cyan++;
    EXPECT_EQ(cyan, 0);
}

TEST_F(EntDraw, SpotlightConesClampTheirAngleAndReachTwiceTheDistance)
{
    // a light of radius 0 and a spotlight 50 units along +x
    liveentity *light = addent(ENT_LIGHT, 400, 512, 600, 0, 255, 255, 255);
    liveentity *spot = addent(ENT_SPOTLIGHT, 450, 512, 600, 0);
    spot->attached = light;
    light->attached = spot;
    select(spot);
    lookdown(450, 512, 800, 120);
    // attr1 0 is a cone of 1 degree, 100 long: almost a line to x = 500
    draw();
    EXPECT_TRUE(colourat(425, 512, 600, 0, 255, 255));
    EXPECT_TRUE(colourat(497, 512, 600, 0, 255, 255));
    EXPECT_FALSE(colourat(510, 512, 600, 0, 255, 255));
    EXPECT_FALSE(colourat(400 + 100 * std::cos(89 * M_PI / 180), 612, 600, 0, 255, 255));
    // 120 is a cone of 89 degrees: its rim stands 100 across right by the light
    spot->attr1 = 120;
    lookdown(450, 512, 800, 120);
    draw();
    EXPECT_TRUE(colourat(400 + 100 * std::cos(89 * M_PI / 180), 512 + 100 * std::sin(89 * M_PI / 180), 600, 0, 255, 255));
    EXPECT_FALSE(colourat(497, 512, 600, 0, 255, 255));
    // a spotlight standing on its light draws only its box and line
    spot->o[0] = 400;
    lookdown(450, 512, 800, 120);
    draw();
    EXPECT_FALSE(colourat(400, 612, 600, 0, 255, 255));
}

TEST_F(EntDraw, DraggingDrawsBarsAcrossTheWorldThroughTheBox)
{
    liveentity *e = addent(ENT_PLAYERSTART, 100, 200, 300);
    hoverent = 0;
    (void)e;
    lookdown(512, 512, 1100, 600, 8000);
    draw(true);
    // the x bar: y 198..202 from x 0 to 1024; the y bar: x 98..102 from y 0 to 1024
    EXPECT_TRUE(colourat(900, 198, 302, 20, 20, 20));
    EXPECT_TRUE(colourat(10, 202, 302, 20, 20, 20));
    EXPECT_TRUE(colourat(98, 900, 302, 20, 20, 20));
    EXPECT_TRUE(colourat(102, 10, 302, 20, 20, 20));
    // the z bar seen from the side
    const double eye[3] = {100, -1500, 512}, target[3] = {100, 200, 512}, up[3] = {0, 0, 1};
    look(eye, target, up, 600, 8000);
    draw(true);
    EXPECT_TRUE(colourat(98, 198, 1000, 20, 20, 20));
    EXPECT_TRUE(colourat(102, 198, 20, 20, 20, 20));
    // not while only hovering
    lookdown(512, 512, 1100, 600, 8000);
    draw(false);
    EXPECT_FALSE(colourat(900, 198, 302, 20, 20, 20));
}

TEST_F(EntDraw, HiddenPartsOfTheMarksAreGrey)
{
    liveentity *light = addent(ENT_LIGHT, 512, 512, 600, 64, 255, 255, 0);
    select(light);
    lookdown(512, 512, 700, 100);
    // an occluder over the half x > 512, nearer than the light
    glDepthMask(GL_TRUE);
    glColor3ub(0, 0, 0);
    glBegin(GL_TRIANGLE_STRIP);
    glVertex3f(512, 0, 650);
    glVertex3f(1024, 0, 650);
    glVertex3f(512, 1024, 650);
    glVertex3f(1024, 1024, 650);
    glEnd();
    glDepthMask(GL_FALSE);
    draw();
    const double cx = 512 + 64 * std::cos(168 * M_PI / 180), cy = 512 + 64 * std::sin(168 * M_PI / 180);
    EXPECT_TRUE(colourat(cx, cy, 600, 255, 255, 0));
    EXPECT_FALSE(colourat(cx, cy, 600, 64, 64, 64));
    EXPECT_FALSE(colourat(512 + 64, 512, 600, 255, 255, 0));
    EXPECT_TRUE(colourat(512 + 64, 512, 600, 64, 64, 64));
}

TEST_F(EntDraw, NothingOutsideEditModeOrForPositionsThatAreNoNumber)
{
    liveentity *light = addent(ENT_LIGHT, 512, 512, 600, 64, 255, 255, 255);
    select(light);
    editmodeon = false;
    lookdown(512, 512, 700, 100);
    draw();
    EXPECT_EQ(litpixels(), 0);
    EXPECT_EQ(lastconsoleline(), "operation only allowed in edit mode");
    editmodeon = true;
    light->o[0] = std::numeric_limits<float>::quiet_NaN();
    hoverent = 0;
    draw(true);
    EXPECT_EQ(litpixels(), 0);
}

} // namespace
