// Tests of the processor's colour conversion of movie frames against a python3 reference of the integer formulas.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/movie/yuvconvert.h"
#include "tests/support/outsidetool.h"

namespace
{

std::vector<uint8_t> randomframe(int w, int h, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
    for(uint8_t &p : pixels)
        p = uint8_t(random() & 0xFF);
    return pixels;
}

// The reference's planes for a BGRA frame.
std::vector<uint8_t> referenceplanes(const scratchdir &dir, const std::vector<uint8_t> &pixels, int sw, int sh, int w, int h)
{
    const std::string source = dir.write("source.raw", std::string(pixels.begin(), pixels.end()));
    const std::string target = dir.file("planes.raw");
    std::string output;
    EXPECT_TRUE(runcommand("/usr/bin/python3 " + shellquote(std::string(TEST_SOURCE_DIR) + "/engine/movie/yuvreference.py") + " " +
                               shellquote(source) + " " + std::to_string(sw) + " " + std::to_string(sh) + " " + std::to_string(w) + " " +
                               std::to_string(h) + " " + shellquote(target),
                           output))
        << output;
    const std::string bytes = readfilebytes(target);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Where two plane sets first differ, as "plane (x, y): got/want".
std::string firstdifference(const std::vector<uint8_t> &got, const std::vector<uint8_t> &want, int w, int h)
{
    for(size_t i = 0; i < got.size() && i < want.size(); i++)
        if(got[i] != want[i])
        {
            size_t luma = size_t(w) * size_t(h), quarter = luma / 4;
            const char *plane = i < luma ? "Y" : (i < luma + quarter ? "U" : "V");
            size_t at = i < luma ? i : (i - luma) % quarter, rw = size_t(i < luma ? w : w / 2);
            return std::string(plane) + " (" + std::to_string(at % rw) + ", " + std::to_string(at / rw) + "): " + std::to_string(got[i]) +
                   "/" + std::to_string(want[i]);
        }
    return got.size() == want.size() ? "" : "sizes differ";
}

TEST(MovieColourConversion, MatchesTheReferenceAtTheMovieSizeAndScaled)
{
    if(access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "no /usr/bin/python3";
    struct sizecase
    {
        int sw, sh, w, h;
    } cases[] = {
        {32, 24, 32, 24},   // the movie size: no scaling
        {64, 48, 32, 24},   // halved
        {96, 72, 32, 24},   // a third: whole source pixels per output pixel
        {50, 38, 32, 24},   // partly covered source columns and rows
        {51, 39, 32, 24},   // odd source sizes: the last column and row are left out
        {20, 14, 32, 24},   // scaled up
        {321, 241, 160, 120}, // a screen rounded up to even by the movie
        {33, 25, 32, 24},   // one pixel more than the movie in each direction
    };
    scratchdir dir;
    unsigned seed = 1;
    for(const sizecase &c : cases)
    {
        const std::vector<uint8_t> pixels = randomframe(c.sw, c.sh, seed++);
        std::vector<uint8_t> planes(size_t(c.w) * size_t(c.h) * 3 / 2, 0xEE);
        if(c.sw == c.w && c.sh == c.h)
            bgratoyuv(pixels.data(), c.w, c.h, c.sw, planes.data());
        else
            scaletoyuv(pixels.data(), c.sw, c.sh, c.sw, planes.data(), c.w, c.h);
        const std::vector<uint8_t> want = referenceplanes(dir, pixels, c.sw, c.sh, c.w, c.h);
        EXPECT_EQ(firstdifference(planes, want, c.w, c.h), "") << c.sw << "x" << c.sh << " -> " << c.w << "x" << c.h;
    }
}

TEST(MovieColourConversion, ExtremeColoursStayInLimitedRange)
{
    // white, black, pure blue and pure red over a whole frame, as bytes of
    // the planes: Y 235/16, chroma within 16..240
    struct colourcase
    {
        uint8_t b, g, r;
        int y, u, v;
    } cases[] = {{255, 255, 255, 235, 128, 128}, {0, 0, 0, 16, 128, 128}, {255, 0, 0, 40, 240, 109}, {0, 0, 255, 81, 90, 240}};
    for(const colourcase &c : cases)
    {
        std::vector<uint8_t> pixels(8 * 4 * 4);
        for(size_t i = 0; i < pixels.size(); i += 4)
        {
            pixels[i] = c.b;
            pixels[i + 1] = c.g;
            pixels[i + 2] = c.r;
        }
        std::vector<uint8_t> planes(8 * 4 * 3 / 2);
        bgratoyuv(pixels.data(), 8, 4, 8, planes.data());
        EXPECT_EQ(planes[0], c.y);
        EXPECT_EQ(planes[32], c.u);
        EXPECT_EQ(planes[40], c.v);
    }
}

TEST(MovieColourConversion, RowsComeOutTopToBottomAndPixelYuvAveragesBlocks)
{
    // 4 x 4 with the bottom two source rows (read back first) dark and the
    // top two bright: the stored picture has the bright rows first
    std::vector<uint8_t> pixels(4 * 4 * 4, 0);
    for(int y = 2; y < 4; y++)
        for(int x = 0; x < 4; x++)
            memset(&pixels[size_t(y * 4 + x) * 4], 200, 3);
    std::vector<uint8_t> planes(4 * 4 * 3 / 2);
    bgratoyuv(pixels.data(), 4, 4, 4, planes.data());
    EXPECT_GT(planes[0], planes[15]);

    // pixels already holding Y, U, V: Y kept, U and V the block's mean
    std::vector<uint8_t> yuv(4 * 2 * 4, 0);
    for(int i = 0; i < 8; i++)
    {
        yuv[size_t(i) * 4] = uint8_t(10 + i);
        yuv[size_t(i) * 4 + 1] = uint8_t(100 + i);
        yuv[size_t(i) * 4 + 2] = uint8_t(i * 3);
    }
    std::vector<uint8_t> out(4 * 2 * 3 / 2);
    pixelyuvtoplanes(yuv.data(), 4, 2, 4, out.data());
    const uint8_t wanty[8] = {14, 15, 16, 17, 10, 11, 12, 13};
    EXPECT_EQ(0, memcmp(out.data(), wanty, 8));
    EXPECT_EQ(out[8], (100 + 101 + 104 + 105) / 4);
    EXPECT_EQ(out[9], (102 + 103 + 106 + 107) / 4);
    EXPECT_EQ(out[10], (0 + 3 + 12 + 15) / 4);
    EXPECT_EQ(out[11], (6 + 9 + 18 + 21) / 4);
}

TEST(MovieColourConversion, TooSmallASourceGivesBlack)
{
    std::vector<uint8_t> pixels(4, 255), planes(8 * 8 * 3 / 2, 0);
    scaletoyuv(pixels.data(), 1, 1, 1, planes.data(), 8, 8);
    EXPECT_EQ(planes[0], 16);
    EXPECT_EQ(planes[63], 16);
    EXPECT_EQ(planes[64], 128);
    EXPECT_EQ(planes[95], 128);
}

} // namespace
