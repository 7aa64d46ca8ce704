// Tests of the movie frame capture in a GL window: the graphics card's scaled and planar paths against the processor's conversion of the same screen.
#include <cctype>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include "engine/movie/moviecapture.h"
#include "engine/movie/yuvconvert.h"
#include "engine/render/render.h"
#include "engine/script/runscript.h"
#include "engine/shader/shader.h"
#include "tests/support/outsidetool.h"
#include "tests/support/shadercontext.h"

namespace
{

struct capturecase
{
    const char *what;
    int path;              // render path
    int screenw, screenh;  // window
    int w, h;              // movie
    int accelyuv, accelblit, accel;
    int format;            // the buffer's format the capture must give
    int block;             // the source drawn in blocks of this many pixels
};

const capturecase CASES[] = {
    {"planar at the screen size", 2, 320, 240, 320, 240, 1, 0, 1, MOVIEFORMAT_PLANAR, 1},
    {"halved, then planar", 2, 640, 480, 320, 240, 1, 0, 1, MOVIEFORMAT_PLANAR, 2},
    {"blit to half, then planar", 2, 640, 480, 320, 240, 1, 1, 1, MOVIEFORMAT_PLANAR, 2},
    {"halved, YUV per pixel", 2, 640, 480, 320, 240, 0, 0, 1, MOVIEFORMAT_PIXELYUV, 2},
    {"width not a multiple of 8", 2, 648, 480, 324, 240, 1, 0, 1, MOVIEFORMAT_PIXELYUV, 2},
    {"assembly, planar at the screen size", 1, 320, 240, 320, 240, 1, 0, 1, MOVIEFORMAT_PLANAR, 1},
    {"assembly, halved, then planar", 1, 640, 480, 320, 240, 1, 0, 1, MOVIEFORMAT_PLANAR, 2},
    {"assembly and GLSL, YUV per pixel", 3, 640, 480, 320, 240, 0, 0, 1, MOVIEFORMAT_PIXELYUV, 2},
    {"fixed function, halved", 0, 640, 480, 320, 240, 1, 0, 1, MOVIEFORMAT_BGRA, 2},
    {"graphics card not used", 2, 640, 480, 320, 240, 1, 0, 0, MOVIEFORMAT_BGRA, 2},
};

class MovieCapture : public testing::TestWithParam<capturecase>
{
};

// Fills the back buffer with random colours in blocks of `block` pixels, so
// that halving is exact and only the geometry of the passes can differ.
std::vector<uint8_t> drawrandomscreen(int w, int h, int block, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
    for(int y = 0; y < h; y += block)
        for(int x = 0; x < w; x += block)
        {
            uint32_t c = random();
            for(int dy = 0; dy < block && y + dy < h; dy++)
                for(int dx = 0; dx < block && x + dx < w; dx++)
                {
                    uint8_t *p = &pixels[(size_t(y + dy) * size_t(w) + size_t(x + dx)) * 4];
                    p[0] = uint8_t(c);
                    p[1] = uint8_t(c >> 8);
                    p[2] = uint8_t(c >> 16);
                    p[3] = 255;
                }
        }
    unbindshader();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRasterPos2f(-1, -1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glDrawPixels(w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    // what the window really holds is the reference
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

TEST_P(MovieCapture, GivesTheProcessorsPlanesWithinOne)
{
    const capturecase &c = GetParam();
    shadercontext context;
    if(!context.open(c.path, c.screenw, c.screenh))
        FAIL() << context.failure;
    workingdirectory here(PROJECT_SOURCE_DIR);
    readshaderdefs();
    if(c.path)
    {
        for(const char *name : {"moviergb", "movieyuv", "moviey", "movieu", "moviev"})
        {
            ASSERT_NE(claimshader(name), nullptr) << name;
        }
    }
    movieaccelyuv = c.accelyuv;
    movieaccelblit = c.accelblit;
    movieaccel = c.accel;

    // the second capture reuses the GL objects of the first; the third makes
    // them again after a release, as after a GL reset
    for(unsigned seed = 1; seed <= 3; seed++)
    {
        if(seed == 3)
            releasemoviegl();
        const std::vector<uint8_t> screen = drawrandomscreen(c.screenw, c.screenh, c.block, seed);
        std::vector<uint8_t> want(size_t(c.w) * size_t(c.h) * 3 / 2);
        if(c.screenw == c.w && c.screenh == c.h)
            bgratoyuv(screen.data(), c.w, c.h, c.screenw, want.data());
        else
            scaletoyuv(screen.data(), c.screenw, c.screenh, c.screenw, want.data(), c.w, c.h);

        // errors of the drawing above are not the capture's
        while(glGetError() != GL_NO_ERROR)
        {
        }
        videobuffer buffer;
        readmovieframe(buffer, 7, c.w, c.h);
        EXPECT_EQ(buffer.frame, 7);
        ASSERT_EQ(buffer.format, c.format) << c.what;
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << c.what;
        std::vector<uint8_t> got(want.size());
        convertmoviebuffer(buffer, got.data(), c.w, c.h);
        free(buffer.pixels);

        int worst = 0;
        size_t at = 0;
        for(size_t i = 0; i < got.size(); i++)
        {
            int d = abs(int(got[i]) - int(want[i]));
            if(d > worst)
            {
                worst = d;
                at = i;
            }
        }
        EXPECT_LE(worst, 1) << c.what << ": byte " << at << " of " << got.size() << " is " << int(got[at]) << ", not " << int(want[at]);
    }
    releasemoviegl();
}

std::string casename(const testing::TestParamInfo<capturecase> &info)
{
    std::string name;
    for(const char *c = info.param.what; *c; c++)
        if(isalnum((unsigned char)*c))
            name += *c;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Paths, MovieCapture, testing::ValuesIn(CASES), casename);

} // namespace
