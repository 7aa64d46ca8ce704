// A waved lava square drawn through the immediate vertex arrays on a real GL under a private display: no cracks between steps, and waves that move with game time alone.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <SDL.h>
#include <SDL_image.h>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/render/vertarray.h"
#include "engine/texture/image.h"
#include "engine/texture/imagewrite.h"
#include "engine/water/water.h"
#include "tests/support/glwindow.h"
#include "tests/support/imagetesting.h"
#include "tests/support/outsidetool.h"

namespace
{

const int W = 256, H = 256;

// The element at row r and column c is m[c * 4 + r], the order glLoadMatrixf reads, so the same
// arrays serve GL and the test's own projection.
struct mat4
{
    float m[16]; // column-major
};

// The result applies b first and a second, hence projection times view in drawframe.
mat4 multiply(const mat4 &a, const mat4 &b)
{
    mat4 r = {};
    for(int c = 0; c < 4; c++)
        for(int row = 0; row < 4; row++)
        {
            float s = 0;
            for(int k = 0; k < 4; k++)
                s += a.m[k * 4 + row] * b.m[c * 4 + k];
            r.m[c * 4 + row] = s;
        }
    return r;
}

// The field of view is in degrees. The -1 in m[11] makes clip w the distance in front of the eye,
// which project relies on to reject points behind it.
mat4 perspective(float fovy, float aspect, float znear, float zfar)
{
    float f = 1.0f / tanf(fovy * 0.5f * float(M_PI) / 180.0f);
    mat4 r = {};
    r.m[0] = f / aspect;
    r.m[5] = f;
    r.m[10] = (zfar + znear) / (znear - zfar);
    r.m[11] = -1;
    r.m[14] = 2 * zfar * znear / (znear - zfar);
    return r;
}

// A zero vector would divide by zero; lookat needs an eye apart from the centre.
void normalise(float *v)
{
    float l = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for(int k = 0; k < 3; k++)
        v[k] /= l;
}

// The output must not be one of the inputs, as its components are written while the inputs are
// still being read.
void cross(const float *a, const float *b, float *out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// The rows are the side, up and backward axes, with the eye moved to the origin. Looking straight
// up or down would make the first cross product zero, so the views used here are all slanted.
mat4 lookat(const float *eye, const float *centre)
{
    float f[3] = {centre[0] - eye[0], centre[1] - eye[1], centre[2] - eye[2]};
    normalise(f);
    const float up[3] = {0, 0, 1};
    float s[3], u[3];
    cross(f, up, s);
    normalise(s);
    cross(s, f, u);
    mat4 r = {};
    for(int k = 0; k < 3; k++)
    {
        r.m[k * 4 + 0] = s[k];
        r.m[k * 4 + 1] = u[k];
        r.m[k * 4 + 2] = -f[k];
    }
    r.m[12] = -(s[0] * eye[0] + s[1] * eye[1] + s[2] * eye[2]);
    r.m[13] = -(u[0] * eye[0] + u[1] * eye[1] + u[2] * eye[2]);
    r.m[14] = f[0] * eye[0] + f[1] * eye[1] + f[2] * eye[2];
    r.m[15] = 1;
    return r;
}

// Window coordinates (origin bottom left, as glReadPixels) of a world point.
bool project(const mat4 &mvp, float x, float y, float z, float &wx, float &wy)
{
    float c[4];
    for(int row = 0; row < 4; row++)
        c[row] = mvp.m[row] * x + mvp.m[4 + row] * y + mvp.m[8 + row] * z + mvp.m[12 + row];
    // Dividing by a negative w would mirror a point behind the eye into the view, and zero has no
    // quotient.
    if(c[3] <= 0)
        return false;
    // Maps -1..1 to 0..256, so the middle of the view, 0, lands on 128.
    wx = (c[0] / c[3] * 0.5f + 0.5f) * W;
    wy = (c[1] / c[3] * 0.5f + 0.5f) * H;
    return true;
}

// One window and one texture serve the whole suite. The suite's setup returns early on failure,
// and SetUp then reports it for each test through the window's screen pointer or the texture name
// still being 0.
class LavaOnScreen : public ::testing::Test
{
protected:
    static glwindow *window;
    static GLuint texture;
    static scratchdir *tmp;
    dynent camera;
    dynent *saved = nullptr;

    static void SetUpTestSuite()
    {
        // destroyed at exit, which stops the display server
        static glwindow thewindow;
        window = &thewindow;
        if(!window->open(W, H))
            return;
        tmp = new scratchdir;
        const std::string png = tmp->file("lava.png");
        // A single colour, so the scroll and the texture coordinates cannot change a pixel;
        // differences between frames come from where the surface lies.
        if(!runsilently("convert -size 16x16 xc:'#FF8000' " + shellquote(png)))
            return;
        SDL_Surface *s = IMG_Load(png.c_str());
        if(!s)
            return;
        // The masks put red in the lowest byte, which on a little-endian machine is the order
        // GL_RGBA with GL_UNSIGNED_BYTE expects, whatever layout the loaded picture had.
        SDL_Surface *rgba = SDL_CreateRGBSurface(SDL_SWSURFACE, s->w, s->h, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
        SDL_BlitSurface(s, nullptr, rgba, nullptr);
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        // The default minifying filter needs mipmaps. Just level 0 is uploaded, so with that
        // filter the texture would be incomplete and not be applied.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, rgba->w, rgba->h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba->pixels);
        SDL_FreeSurface(rgba);
        SDL_FreeSurface(s);
    }
    static void TearDownTestSuite()
    {
        // Still null when the window did not open, and deleting null does nothing.
        delete tmp;
        tmp = nullptr;
    }
    void SetUp() override
    {
        if(!window || !window->screen)
            FAIL() << (window ? window->failure : std::string("no window"));
        REQUIRE_TOOL("convert");
        REQUIRE_TOOL("compare");
        ASSERT_NE(texture, 0u) << "the ImageMagick texture did not load";
        saved = camerabody;
        camerabody = &camera;
        renderpath = 0;
        vertwater = 1;
        waterlod = 1;
        watersubdiv = 2;
    }
    void TearDown() override
    {
        // Null when SetUp stopped before the swap; the global was then not changed.
        if(saved)
            camerabody = saved;
    }

    // Draws the 512 lava square at z 100 from eye towards centre; returns
    // the view-projection and leaves the pixels in rgba.
    mat4 drawframe(const float *eye, const float *centre, int32_t millis, std::vector<uint8_t> &rgba)
    {
        // The steps follow the distance from camerabody, so it must stand where the view matrix
        // looks from.
        for(int k = 0; k < 3; k++)
            camera.origin[k] = eye[k];
        gamemillis = millis;
        glViewport(0, 0, W, H);
        // Magenta marks pixels the lava did not cover. With depth test, culling and blending off,
        // nothing but a gap in the geometry can leave it showing.
        glClearColor(1, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        mat4 proj = perspective(70, float(W) / H, 0.5f, 4000), view = lookat(eye, centre);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(proj.m);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(view.m);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
        // The texel replaces the current colour, so colour state left by other drawing cannot tint
        // the lava.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        materialquad q = {};
        q.origin[2] = 100;
        q.rsize = q.csize = 512;
        q.material = MAT_LAVA;
        q.orient = 5;
        vertarraysreset();
        drawlavasurface(q, 16, 16, 1);
        vertarraysdisable();
        glFinish();
        // Sized before the read, since glReadPixels writes through the raw pointer: 256 * 256 * 4
        // = 262144 bytes, bottom row first.
        rgba.assign(size_t(W) * H * 4, 0);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return multiply(proj, view);
    }

    static std::string writeframe(const std::vector<uint8_t> &rgba, const char *name)
    {
        image img;
        initimage(img, W, H, 4);
        // Row by row, because the image keeps its own row pitch, which may differ from the 1024
        // bytes of a frame's row.
        for(int y = 0; y < H; y++)
            memcpy(img.pixels + size_t(y) * size_t(img.rowpitch), &rgba[size_t(y) * W * 4], size_t(W) * 4);
        const std::string path = tmp->file(name);
        EXPECT_TRUE(writepng(path.c_str(), img, true)) << path;
        freeimage(img);
        return path;
    }
};

glwindow *LavaOnScreen::window = nullptr;
GLuint LavaOnScreen::texture = 0;
scratchdir *LavaOnScreen::tmp = nullptr;

// The clear colour is 255, 0, 255. Lava at 255, 128, 0 fails on both green and blue, so the loose
// limits cannot confuse the two.
bool magenta(const uint8_t *p)
{
    return p[0] > 200 && p[1] < 60 && p[2] > 200;
}

} // namespace

TEST_F(LavaOnScreen, NoCracksBetweenStepsSeenFromAbove)
{
    const float eye[3] = {256, -300, 600}, centre[3] = {256, 256, 100};
    std::vector<uint8_t> rgba;
    mat4 mvp = drawframe(eye, centre, 1500, rgba);
    // the square's corners at the border height, all in view
    const float border = 100 + 0.4f * liquidborderwave(MAT_LAVA) - 1.1f;
    // Counterclockwise as seen on the screen, which makes the signed distance below positive
    // inside for all four edges.
    const float corners[4][2] = {{0, 0}, {512, 0}, {512, 512}, {0, 512}};
    float sx[4], sy[4];
    for(int i = 0; i < 4; i++)
    {
        ASSERT_TRUE(project(mvp, corners[i][0], corners[i][1], border, sx[i], sy[i])) << i;
        ASSERT_TRUE(sx[i] >= 0 && sx[i] <= W && sy[i] >= 0 && sy[i] <= H) << i << ": " << sx[i] << " " << sy[i];
    }
    // pixels well inside the projected quad (3 pixels from every edge)
    int inside = 0, holes = 0;
    for(int y = 0; y < H; y++)
        for(int x = 0; x < W; x++)
        {
            float px = float(x) + 0.5f, py = float(y) + 0.5f;
            bool in = true;
            for(int i = 0; i < 4 && in; i++)
            {
                int j = (i + 1) % 4;
                float ex = sx[j] - sx[i], ey = sy[j] - sy[i];
                float len = sqrtf(ex * ex + ey * ey);
                // The cross product over the edge length is the distance in pixels from the edge's
                // line. For a level edge running right, ey is 0 and this is the pixel's height
                // above it.
                float side = (ex * (py - sy[i]) - ey * (px - sx[i])) / len;
                in = side >= 3.0f;
            }
            if(!in)
                continue;
            inside++;
            holes += magenta(&rgba[(size_t(y) * W + size_t(x)) * 4]);
        }
    // At least 8192 pixels must have been tested, or finding no holes would mean little.
    EXPECT_GT(inside, W * H / 8);
    EXPECT_EQ(holes, 0);
    // and it was split by distance: the near part finer than the far
    EXPECT_LT(watersubdivision(0, 0, 100, 64), watersubdivision(448, 448, 100, 64));
}

TEST_F(LavaOnScreen, WavesMoveWithGameTimeAlone)
{
    // just outside the near edge and a little above it: the edge rises and
    // falls with the border height of the waves
    const float eye[3] = {256, -5, 99.8f}, centre[3] = {256, 40, 98.5f};
    std::vector<uint8_t> a, b, c;
    // The first two frames share a game time although real time passes between them; the third is
    // 1500 milliseconds of game time later.
    drawframe(eye, centre, 1000, a);
    drawframe(eye, centre, 1000, b);
    drawframe(eye, centre, 2500, c);
    const std::string pa = writeframe(a, "a.png"), pb = writeframe(b, "b.png"), pc = writeframe(c, "c.png");
    EXPECT_EQ(magickdifference(pa, pb), 0);
    // With a plain texture the scroll is invisible, so the difference has to come from the waves'
    // height.
    EXPECT_GT(magickdifference(pa, pc), 0);
}
