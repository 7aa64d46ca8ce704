// Helpers for tests of images: records made from bytes, packed pixel texts, and pictures made and decoded by ImageMagick.
#pragma once

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/paths.h"
#include "engine/texture/image.h"
#include "tests/support/outsidetool.h"

// A plain image owning a copy of the packed bytes.
inline void makeimage(image &img, int w, int h, int bpp, const std::vector<uint8_t> &bytes)
{
    initimage(img, w, h, bpp);
    EXPECT_EQ(bytes.size(), size_t(w) * size_t(h) * size_t(bpp));
    memcpy(img.pixels, bytes.data(), std::min(bytes.size(), size_t(imagesize(img))));
}

inline std::vector<uint8_t> randombytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for(uint8_t &b : v)
        b = uint8_t(rng());
    return v;
}

// The image's pixels with packed rows (compressed images: all their bytes).
inline std::string packedpixels(const image &img)
{
    if(!img.pixels)
        return std::string();
    if(img.blocksize)
        return std::string((const char *)img.pixels, size_t(imagesize(img)));
    std::string out;
    size_t rowbytes = size_t(img.width) * size_t(img.bytesperpixel);
    for(int y = 0; y < img.height; y++)
        out.append((const char *)img.pixels + size_t(y) * size_t(img.rowpitch), rowbytes);
    return out;
}

// ImageMagick's own decode of a file as packed 8-bit channels of the map
// ("RGBA", "RGB", "I" for grey, ...); empty when convert fails.
inline std::string magickdecode(const std::string &path, const std::string &map)
{
    std::string out;
    if(!runcommand("convert " + shellquote(path) + " -depth 8 " + map + ":-", out))
        return std::string();
    return out;
}

// The size ImageMagick's identify reports, "WxH".
inline std::string magicksize(const std::string &path)
{
    std::string out;
    runcommand("identify -format '%wx%h' " + shellquote(path), out);
    return out;
}

// Pixel count that differs between two files as ImageMagick's compare -metric
// AE gives it, or -1 when compare cannot run.
inline long magickdifference(const std::string &a, const std::string &b)
{
    std::string out;
    runcommand("compare -metric AE " + shellquote(a) + " " + shellquote(b) + " null: 2>&1", out);
    if(out.empty() || !(out[0] >= '0' && out[0] <= '9'))
        return -1;
    return std::stol(out);
}

// A fresh working directory without home or package directories.
class imagefiletest : public testing::Test
{
protected:
    scratchdir tmp;
    workingdirectory *cwd = nullptr;

    void SetUp() override
    {
        homedirectory[0] = 0;
        freepackagedirectories();
        cwd = new workingdirectory(tmp.path.string());
    }
    void TearDown() override
    {
        delete cwd;
    }

    // Runs convert with the arguments; the test fails when it does.
    void magick(const std::string &arguments)
    {
        ASSERT_TRUE(runsilently("convert " + arguments + " 2>/dev/null")) << "convert " << arguments;
    }
};
