// The image record and its pixel operations: rescaling, blurring, channel and colour operations, reorientation of plain and DXT images against ImageMagick.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/texture/dds.h"
#include "engine/texture/image.h"
#include "engine/texture/imagewrite.h"
#include "tests/support/imagetesting.h"

// Turns the string from packedpixels into unsigned bytes, so results can be compared with braced
// lists of numbers.
static std::vector<uint8_t> pixelsof(const image &img)
{
    std::string s = packedpixels(img);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// ---- the record ---------------------------------------------------------------------------------

TEST(ImageRecord, ReplaceMovesDataAndKeepsTheTargetItsOwnOwner)
{
    image a, b;
    initimage(a, 2, 2, 3);
    initimage(b, 4, 1, 1);
    // Remembered before the call to show that the buffer changes hands and is not copied.
    uint8_t *bpixels = b.pixels;
    replaceimage(a, b);
    EXPECT_EQ(a.pixels, bpixels);
    // The owner has to point to the record that holds it. Copying the fields as they are would
    // leave it pointing at b, although a now has the pixels.
    EXPECT_EQ(a.owner, &a);
    EXPECT_EQ(a.width, 4);
    EXPECT_EQ(a.rowpitch, 4);
    EXPECT_FALSE(imageloaded(b));
    EXPECT_EQ(b.owner, nullptr);
    freeimage(a);
    freeimage(b);
    EXPECT_FALSE(imageloaded(a));
}

// The fields are set by hand and no pixels are allocated, because the size follows from them
// alone. For a compressed image bytesperpixel holds the bytes of one block.
TEST(ImageRecord, CompressedSizesCountWholeBlocksDownToOneByOne)
{
    image img;
    img.width = 256;
    img.height = 64;
    img.bytesperpixel = 8;
    img.blocksize = 4;
    img.levelcount = 9;
    // Level 0 has 64 x 16 blocks of 8 bytes, which is 8192. From 4x1 downwards a level still costs
    // one whole block, hence the three equal terms at the end.
    EXPECT_EQ(imagesize(img), 8192 + 2048 + 512 + 128 + 32 + 16 + 8 + 8 + 8);
    // more levels than the sides have stop after 1x1
    img.levelcount = 20;
    EXPECT_EQ(imagesize(img), 8192 + 2048 + 512 + 128 + 32 + 16 + 8 + 8 + 8);
    img.levelcount = 1;
    img.bytesperpixel = 16;
    EXPECT_EQ(imagesize(img), 64 * 16 * 16);
}

// ---- rescaling ---------------------------------------------------------------------------------------

TEST(ImageScaling, PicksHalvingShrinkingOrResampling)
{
    struct scalecase
    {
        int sw, sh, dw, dh, bpp;
        // The routine that scaleimagedata should choose; the test calls it directly and expects
        // identical bytes.
        void (*expected)(const uint8_t *, int, int, int, int, uint8_t *, int, int);
    };
    // halveimagedata takes no target size, so this adapter drops the last two arguments to fit the
    // common signature.
    auto halve = [](const uint8_t *s, int sw, int sh, int bpp, int pitch, uint8_t *d, int, int) { halveimagedata(s, sw, sh, bpp, pitch, d); };
    const scalecase cases[] = {
        {4, 4, 2, 2, 3, halve},
        {8, 8, 2, 2, 4, shrinkimagedata},
        {256, 256, 100, 100, 3, resampleimagedata},
        {3, 3, 6, 6, 1, resampleimagedata},
        {64, 16, 8, 8, 2, shrinkimagedata},
    };
    // An exact half in both directions takes the halving routine. Whole power-of-two ratios take
    // the shrinking one, even when they differ as in 64x16 to 8x8, a ratio of 8 by 2. Everything
    // else here, enlarging included, is resampled.
    for(const scalecase &c : cases)
    {
        std::vector<uint8_t> src = randombytes(size_t(c.sw * c.sh * c.bpp), unsigned(c.sw + c.dw));
        std::vector<uint8_t> got(size_t(c.dw * c.dh * c.bpp)), want(got.size());
        scaleimagedata(src.data(), c.sw, c.sh, c.bpp, c.sw * c.bpp, got.data(), c.dw, c.dh);
        c.expected(src.data(), c.sw, c.sh, c.bpp, c.sw * c.bpp, want.data(), c.dw, c.dh);
        EXPECT_EQ(got, want) << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh;
    }
}

TEST(ImageScaling, HalvingAndShrinkingAverageTheirBlocks)
{
    // 2x2 to 1x1: the truncated average
    const uint8_t four[4] = {1, 2, 3, 4};
    uint8_t one = 0;
    scaleimagedata(four, 2, 2, 1, 2, &one, 1, 1);
    // The sum is 10, and 10 / 4 is cut to 2, not rounded to 3.
    EXPECT_EQ(one, 2);

    // 8x8 to 2x2: sums of 4x4 blocks shifted by 4
    std::vector<uint8_t> src = randombytes(64, 7), dst(4);
    scaleimagedata(src.data(), 8, 8, 1, 8, dst.data(), 2, 2);
    for(int by = 0; by < 2; by++)
        for(int bx = 0; bx < 2; bx++)
        {
            unsigned sum = 0;
            for(int y = 0; y < 4; y++)
                for(int x = 0; x < 4; x++)
                    sum += src[size_t((by * 4 + y) * 8 + bx * 4 + x)];
            EXPECT_EQ(dst[size_t(by * 2 + bx)], sum >> 4);
        }

    // a pitch of 20 bytes: 6 RGB pixels per row and 2 bytes that are never read
    std::vector<uint8_t> pitched(40, 0xEE);
    for(int y = 0; y < 2; y++)
        for(int i = 0; i < 18; i++)
            pitched[size_t(y * 20 + i)] = uint8_t(i * 10 + y * 4);
    uint8_t halved[9] = {};
    scaleimagedata(pitched.data(), 6, 2, 3, 20, halved, 3, 1);
    for(int x = 0; x < 3; x++)
        for(int c = 0; c < 3; c++)
        {
            int a = (2 * x) * 3 + c, b = (2 * x + 1) * 3 + c;
            EXPECT_EQ(halved[x * 3 + c], (pitched[size_t(a)] + pitched[size_t(b)] + pitched[size_t(20 + a)] + pitched[size_t(20 + b)]) >> 2);
        }

    // halving in place, as software mipmaps do
    std::vector<uint8_t> chain = randombytes(16 * 16 * 4, 3), copy(8 * 8 * 4);
    // The separate copy has to be made first, because the in-place call overwrites the source.
    halveimagedata(chain.data(), 16, 16, 4, 64, copy.data());
    halveimagedata(chain.data(), 16, 16, 4, 64, chain.data());
    // An 8x8 picture with 4 bytes per pixel fills the first 256 bytes; what lies behind them is
    // left over from the source.
    EXPECT_EQ(std::vector<uint8_t>(chain.begin(), chain.begin() + 256), copy);
}

// Recomputes each target pixel in floating point as the mean of the source area it covers. Target
// column 0 spans 0 to 2.56, so texels 0 and 1 count fully and texel 2 with 0.56.
TEST(ImageScaling, ResamplingFollowsTheAreaAverage)
{
    // shrinking by 2.56: within rounding of the exact area-weighted average
    const int sw = 256, dw = 100;
    std::vector<uint8_t> src(size_t(sw * sw));
    for(int y = 0; y < sw; y++)
        for(int x = 0; x < sw; x++)
            src[size_t(y * sw + x)] = uint8_t((x * 7 + y * 3) % 256 / 2 + 60);
    std::vector<uint8_t> dst(size_t(dw * dw));
    scaleimagedata(src.data(), sw, sw, 1, sw, dst.data(), dw, dw);
    const double ratio = double(sw) / dw;
    int worst = 0;
    for(int j = 0; j < dw; j++)
        for(int i = 0; i < dw; i++)
        {
            double sum = 0, area = 0;
            // The bound against sw catches a last edge that floating point places slightly above
            // 256, where ceil would give 257.
            for(int y = int(j * ratio); y < int(std::ceil((j + 1) * ratio)) && y < sw; y++)
                for(int x = int(i * ratio); x < int(std::ceil((i + 1) * ratio)) && x < sw; x++)
                {
                    double wx = std::min(x + 1.0, (i + 1) * ratio) - std::max(double(x), i * ratio);
                    double wy = std::min(y + 1.0, (j + 1) * ratio) - std::max(double(y), j * ratio);
                    sum += src[size_t(y * sw + x)] * wx * wy;
                    area += wx * wy;
                }
            worst = std::max(worst, std::abs(int(dst[size_t(j * dw + i)]) - int(sum / area)));
        }
    // Leaves room for the rounding of integer arithmetic and for the truncation of both values.
    EXPECT_LE(worst, 2);

    // enlarging 3x3 to 6x6: every destination pixel lies inside one texel
    const uint8_t three[9] = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    uint8_t six[36] = {};
    scaleimagedata(three, 3, 3, 1, 3, six, 6, 6);
    // At twice the size, target pixels 0 and 1 both fall in texel 0, so the source is expected
    // back exactly and without blending.
    for(int y = 0; y < 6; y++)
        for(int x = 0; x < 6; x++)
            EXPECT_EQ(six[y * 6 + x], three[(y / 2) * 3 + x / 2]) << x << "," << y;
}

// ---- blurring ------------------------------------------------------------------------------------------

TEST(ImageBlur, KernelsWeighTheirNeighbours)
{
    // one bright pixel in a black 3x3 picture
    std::vector<uint8_t> src(27, 0), dst(27, 0);
    src[4 * 3 + 0] = src[4 * 3 + 1] = src[4 * 3 + 2] = 255;
    blurtexels(1, 3, 3, 3, dst.data(), src.data(), 0);
    // The weights out of 256 are 64 for the centre, 32 for the sides and 16 for the corners, and
    // the results are truncated: 255 x 64 / 256 = 63.75 becomes 63.
    const uint8_t want[9] = {15, 31, 15, 31, 63, 31, 15, 31, 15};
    for(int i = 0; i < 9; i++)
        for(int c = 0; c < 3; c++)
            EXPECT_EQ(dst[size_t(i * 3 + c)], want[i]) << i;

    // a flat picture stays flat under both radii, alpha stays the centre's,
    // and a margin leaves only the inner pixels
    std::vector<uint8_t> flat(5 * 5 * 4);
    // Alpha differs from pixel to pixel while the colour is constant, so an alpha that was
    // averaged or taken from the wrong pixel would be noticed.
    for(size_t i = 0; i < flat.size(); i++)
        flat[i] = i % 4 == 3 ? uint8_t(i) : 100;
    std::vector<uint8_t> inner(3 * 3 * 4);
    // A margin of 1 reads a 5x5 source but writes 3x3, so target (x, y) belongs to source (x + 1,
    // y + 1).
    blurtexels(2, 4, 5, 5, inner.data(), flat.data(), 1);
    for(int y = 0; y < 3; y++)
        for(int x = 0; x < 3; x++)
        {
            const uint8_t *p = &inner[size_t((y * 3 + x) * 4)];
            EXPECT_EQ(p[0], 100);
            EXPECT_EQ(p[3], flat[size_t(((y + 1) * 5 + x + 1) * 4 + 3)]);
        }
    // other byte counts do nothing
    std::vector<uint8_t> untouched(9, 7);
    blurtexels(1, 1, 3, 3, untouched.data(), src.data(), 0);
    EXPECT_EQ(untouched, std::vector<uint8_t>(9, 7));
}

TEST(ImageBlur, NormalDirectionsAreRenormalised)
{
    // straight up stays up: (127, 127, 255) is a hair off the axis, so z truncates to 254
    std::vector<uint8_t> up(3 * 3 * 3), out(27);
    for(size_t i = 0; i < up.size(); i += 3)
    {
        up[i] = 127;
        up[i + 1] = 127;
        up[i + 2] = 255;
    }
    blurnormaldirs(1, 3, 3, out.data(), up.data(), 0);
    // Offset 12 is the centre pixel of the 3x3 picture, number 4 at 3 bytes each.
    EXPECT_EQ(out[12], 127);
    EXPECT_EQ(out[13], 127);
    EXPECT_EQ(out[14], 254);

    // weighted at (0, 0) by 144, 48, 48 and 16, these sum to 127.5 x 256 in
    // every channel: a vector of zero length
    std::vector<uint8_t> zero(12);
    const uint8_t corners[4] = {127, 128, 128, 129};
    for(int i = 0; i < 4; i++)
        zero[size_t(i * 3)] = zero[size_t(i * 3 + 1)] = zero[size_t(i * 3 + 2)] = corners[i];
    std::vector<uint8_t> outzero(12);
    blurnormaldirs(1, 2, 2, outzero.data(), zero.data(), 0);
    // A vector without length cannot be normalised; the result falls back to straight up.
    EXPECT_EQ(outzero[0], 127);
    EXPECT_EQ(outzero[1], 127);
    EXPECT_EQ(outzero[2], 255);
    // elsewhere the result is a unit vector
    float v[3];
    // Bytes map back to -1 to 1 around 127.5. Pixel 3, at offset 9, weighs the corners the other
    // way round and comes to 128.5 per channel, a short vector that has to be stretched to length
    // 1.
    for(int c = 0; c < 3; c++)
        v[c] = (outzero[size_t(9 + c)] - 127.5f) / 127.5f;
    EXPECT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 1.0f, 0.02f);
}

TEST(ImageBlur, PassesOfTheImageOperation)
{
    image img;
    std::vector<uint8_t> bytes(27, 0);
    bytes[12] = bytes[13] = bytes[14] = 255;
    makeimage(img, 3, 3, 3, bytes);
    imageblur(img, 1, 1);
    // The same centre value as in the kernel test, which shows that exactly one pass ran.
    EXPECT_EQ(img.pixels[12], 63);
    imageblur(img, 0, 0); // no passes: untouched
    // Another pass with the small kernel would have lowered it to 35.
    EXPECT_EQ(img.pixels[12], 63);
    freeimage(img);
}

// ---- channel and colour operations ------------------------------------------------------------------

TEST(ImageOperations, TableOfSmallCases)
{
    // The capabilities are global, and the decal and ffmask cases below expect the defaults, under
    // which both leave the picture alone.
    texturecaps = texturecapabilities();
    struct opcase
    {
        const char *what;
        int w, h, bpp;
        std::vector<uint8_t> in;
        void (*op)(image &);
        int wantw, wanth, wantbpp;
        std::vector<uint8_t> want;
    };
    // Some of the numbers: premul gives 200 x 128 / 255 = 100. An offset of 4 on a width of 3
    // wraps to one step right, while -5 counts as none. On a normal map the directions turn along
    // with the pixels: mirroring makes red 255 - 10 = 245, and a quarter turn makes red 255 - 20 =
    // 235 and green the old red, 10.
    const opcase cases[] = {
        {"premul", 1, 1, 4, {200, 100, 50, 128}, [](image &i) { imagepremul(i); }, 1, 1, 4, {100, 50, 25, 128}},
        {"premul luminance", 1, 1, 2, {200, 128}, [](image &i) { imagepremul(i); }, 1, 1, 2, {100, 128}},
        {"torgb from 2", 1, 1, 2, {10, 200}, [](image &i) { imagetorgb(i); }, 1, 1, 3, {10, 200, 200}},
        {"torgb from 1", 1, 1, 1, {33}, [](image &i) { imagetorgb(i); }, 1, 1, 3, {33, 33, 33}},
        {"torgba", 1, 1, 3, {1, 2, 3}, [](image &i) { imagetorgba(i); }, 1, 1, 4, {1, 2, 3, 255}},
        {"mix 2,1,0", 1, 1, 4, {1, 2, 3, 4}, [](image &i) { imagemix(i, 2, 1, 0, -1); }, 1, 1, 3, {3, 2, 1}},
        {"mix 5", 1, 1, 4, {1, 2, 3, 4}, [](image &i) { imagemix(i, 5, -1, -1, -1); }, 1, 1, 4, {1, 2, 3, 4}},
        {"mix 3,3", 1, 1, 4, {1, 2, 3, 4}, [](image &i) { imagemix(i, 3, 3, -1, -1); }, 1, 1, 2, {4, 4}},
        {"grey rgb", 1, 1, 3, {9, 8, 7}, [](image &i) { imagegrey(i); }, 1, 1, 1, {9}},
        {"grey rgba", 1, 1, 4, {9, 8, 7, 6}, [](image &i) { imagegrey(i); }, 1, 1, 2, {9, 6}},
        {"dup", 1, 1, 3, {9, 8, 7}, [](image &i) { imagedup(i, 0, 2); }, 1, 1, 3, {9, 8, 9}},
        {"dup out of range", 1, 1, 3, {9, 8, 7}, [](image &i) { imagedup(i, 0, 3); }, 1, 1, 3, {9, 8, 7}},
        {"offset -5", 3, 1, 1, {1, 2, 3}, [](image &i) { imageoffset(i, -5, 0); }, 3, 1, 1, {1, 2, 3}},
        {"offset w+1", 3, 1, 1, {1, 2, 3}, [](image &i) { imageoffset(i, 4, 0); }, 3, 1, 1, {3, 1, 2}},
        {"offset y", 1, 3, 1, {1, 2, 3}, [](image &i) { imageoffset(i, 0, 2); }, 1, 3, 1, {2, 3, 1}},
        {"rotate 6", 2, 1, 1, {1, 2}, [](image &i) { imagerotate(i, 6, 0); }, 2, 1, 1, {1, 2}},
        {"rotate 1", 2, 1, 1, {1, 2}, [](image &i) { imagerotate(i, 1, 0); }, 1, 2, 1, {1, 2}},
        {"rotate 3", 2, 1, 1, {1, 2}, [](image &i) { imagerotate(i, 3, 0); }, 1, 2, 1, {2, 1}},
        {"normal map mirror", 1, 1, 3, {10, 20, 30}, [](image &i) { imagerotate(i, 4, 3); }, 1, 1, 3, {245, 20, 30}},
        {"normal map quarter", 1, 1, 3, {10, 20, 30}, [](image &i) { imagerotate(i, 1, 3); }, 1, 1, 3, {235, 10, 30}},
        {"normal of flat", 2, 2, 1, {80, 80, 80, 80}, [](image &i) { imagenormal(i, 3); }, 2, 2, 3,
         {127, 127, 255, 127, 127, 255, 127, 127, 255, 127, 127, 255}},
        {"decal on a shader path", 1, 1, 1, {40}, [](image &i) { imagedecal(i); }, 1, 1, 1, {40}},
        {"ffmask on a shader path", 1, 1, 3, {0, 200, 100}, [](image &i) { imageffmask(i, 2, 1); }, 1, 1, 3, {0, 200, 100}},
        {"colorify", 1, 1, 3, {100, 100, 100}, [](image &i) {
             // All weights being zero would give a brightness of 0, yet the expected result is the
             // grey level 100 times the colour, so such weights must not be used as they are.
             const float colour[3] = {1, 0.5f, 0}, weights[3] = {0, 0, 0};
             imagecolorify(i, colour, weights);
         }, 1, 1, 3, {100, 50, 0}},
        {"colormask", 1, 1, 4, {100, 100, 100, 255}, [](image &i) {
             // Alpha 255 selects the first colour entirely: 100 times 2, 1 and 0.5. The alpha
             // channel is used up as the mask, leaving three channels.
             const float c1[3] = {2, 1, 0.5f}, c2[3] = {1, 1, 1};
             imagecolormask(i, c1, c2);
         }, 1, 1, 3, {200, 100, 50}},
        {"mad clamps", 1, 1, 4, {100, 200, 50, 7}, [](image &i) {
             // Red doubles to 200, green stops at 255 where 400 would overflow, and blue becomes
             // 50 x 2 + 0.1 x 255 = 125.5, cut to 125. Alpha is not touched.
             const float mul[3] = {2, 2, 2}, add[3] = {0, 0, 0.1f};
             imagemad(i, mul, add);
         }, 1, 1, 4, {200, 255, 125, 7}},
        {"agrad", 2, 2, 2, {0, 200, 0, 200, 0, 200, 0, 200}, [](image &i) { imageagrad(i, 1, 0, 0, 0); }, 2, 2, 2,
         {0, 0, 0, 200, 0, 0, 0, 200}},
        {"flip rows", 1, 3, 1, {1, 2, 3}, [](image &i) { flipimagerows(i); }, 1, 3, 1, {3, 2, 1}},
        {"scale", 2, 2, 1, {1, 2, 3, 4}, [](image &i) { imagescale(i, 1, 1); }, 1, 1, 1, {2}},
    };
    for(const opcase &c : cases)
    {
        image img;
        makeimage(img, c.w, c.h, c.bpp, c.in);
        c.op(img);
        EXPECT_EQ(img.width, c.wantw) << c.what;
        EXPECT_EQ(img.height, c.wanth) << c.what;
        EXPECT_EQ(img.bytesperpixel, c.wantbpp) << c.what;
        // Every operation has to leave its rows without padding, including those that change the
        // width or the number of channels.
        EXPECT_EQ(img.rowpitch, img.width * img.bytesperpixel) << c.what;
        EXPECT_EQ(pixelsof(img), c.want) << c.what;
        freeimage(img);
    }
}

TEST(ImageOperations, FixedFunctionMasksAndDecals)
{
    texturecaps = texturecapabilities();
    // Without shaders and without texenv combine, masks and decals take a path on which the
    // picture really is rewritten, unlike in the table above.
    texturecaps.fixedfunction = true;
    texturecaps.texenvcombine = false;
    image img;
    makeimage(img, 1, 1, 3, {0, 200, 100});
    imageffmask(img, 2, 1);
    ASSERT_EQ(img.bytesperpixel, 2);
    // The second channel times 2 is 200 x 2 = 400, and 400 - 256 = 144; the third, times 1,
    // becomes the other byte.
    EXPECT_EQ(img.pixels[0], 144); // 400 keeps its low byte
    EXPECT_EQ(img.pixels[1], 100);
    freeimage(img);

    makeimage(img, 1, 1, 1, {40});
    imagedecal(img);
    ASSERT_EQ(img.bytesperpixel, 2);
    EXPECT_EQ(img.pixels[0], 40);
    // The second channel is the inverse of the first: 255 - 40.
    EXPECT_EQ(img.pixels[1], 215);
    freeimage(img);

    // too few channels, or no masks at all: emptied
    makeimage(img, 1, 1, 2, {1, 2});
    imageffmask(img, 1, 1);
    EXPECT_FALSE(imageloaded(img));
    texturecaps.nomasks = true;
    makeimage(img, 1, 1, 3, {1, 2, 3});
    imageffmask(img, 1, 1);
    EXPECT_FALSE(imageloaded(img));
    // Restores the defaults so that later tests do not inherit the fixed-function settings.
    texturecaps = texturecapabilities();
}

TEST(ImageOperations, MergedAlphaFromBrightness)
{
    image img, mask;
    makeimage(img, 2, 1, 3, {1, 2, 3, 4, 5, 6});
    makeimage(mask, 2, 1, 3, {30, 60, 90, 255, 255, 255});
    imagemergealpha(img, mask, false);
    // The new alpha is the mean of the mask's three channels, (30 + 60 + 90) / 3 = 60. The RGB
    // picture gains its fourth channel here, which the second call then relies on.
    EXPECT_EQ(pixelsof(img), (std::vector<uint8_t>{1, 2, 3, 60, 4, 5, 6, 255}));
    imagemergealpha(img, mask, true);
    // With true the mask multiplies the alpha already there: its sum of 180 out of 3 x 255 = 765
    // scales 60 down to 14.
    EXPECT_EQ(img.pixels[3], 60 * 180 / 765);
    freeimage(img);
    freeimage(mask);
}

TEST(ImageOperations, ParsesTriples)
{
    struct triplecase
    {
        const char *text;
        float a, b, c;
    };
    // A single number fills all three places, but once a slash follows, missing parts are 0.
    // Parsing ends at a character that does not fit, so the 3 after the comma is ignored.
    const triplecase cases[] = {
        {"", 0, 0, 0}, {"2", 2, 2, 2}, {"1/0.5", 1, 0.5f, 0}, {"1/2/3", 1, 2, 3}, {"0.5>", 0.5f, 0.5f, 0.5f}, {"1/2,3", 1, 2, 0},
    };
    for(const triplecase &c : cases)
    {
        // Left uninitialised, so parsetriple has to write all three values itself.
        float t[3];
        parsetriple(t, c.text);
        EXPECT_FLOAT_EQ(t[0], c.a) << c.text;
        EXPECT_FLOAT_EQ(t[1], c.b) << c.text;
        EXPECT_FLOAT_EQ(t[2], c.c) << c.text;
    }
}

// ---- orientation against ImageMagick -------------------------------------------------------------------

class ImageOrientation : public imagefiletest
{
};

TEST_F(ImageOrientation, RotationsEqualImageMagicks)
{
    REQUIRE_TOOL("convert");
    // Unequal sides reveal a quarter turn that fails to swap width and height, and noise leaves no
    // symmetry behind which a wrong turn could hide.
    magick("-size 7x5 xc: +noise Random -depth 8 PNG24:source.png");
    struct rotation
    {
        int code;
        const char *magick;
    };
    const rotation cases[] = {{1, "-rotate 90"}, {2, "-rotate 180"}, {3, "-rotate 270"}, {4, "-flop"}, {5, "-flip"}};
    for(const rotation &r : cases)
    {
        std::string out = "rotated" + std::to_string(r.code) + ".png";
        magick(std::string("source.png ") + r.magick + " PNG24:" + out);
        image mine, theirs;
        ASSERT_TRUE(imagefromfile("source.png", mine));
        ASSERT_TRUE(imagefromfile(out.c_str(), theirs));
        // The last argument 0 treats the picture as plain colour; 3 would also turn the red and
        // green of a normal map.
        imagerotate(mine, r.code, 0);
        EXPECT_EQ(mine.width, theirs.width) << r.magick;
        EXPECT_EQ(mine.height, theirs.height) << r.magick;
        EXPECT_EQ(packedpixels(mine), packedpixels(theirs)) << r.magick;
        freeimage(mine);
        freeimage(theirs);
    }
}

// Turns the compressed blocks themselves and lets ImageMagick decode the result, then compares it
// with the picture decoded first and turned afterwards.
TEST_F(ImageOrientation, ReorientedDxtDecodesAsTheRotatedPicture)
{
    REQUIRE_TOOL("convert");
    // The rectangle and the circle sit off centre, so each of the five turns gives a different
    // picture.
    magick("-size 64x32 gradient:red-blue -fill lime -draw 'rectangle 3,2 20,9' -fill white -draw 'circle 45,20 50,25' "
           "-define dds:compression=dxt1 -define dds:mipmaps=0 original.dds");
    for(int code = 1; code <= 5; code++)
    {
        image img;
        ASSERT_TRUE(loaddds("original.dds", img));
        imagerotate(img, code, 0);
        EXPECT_EQ(img.width, code == 1 || code == 3 ? 32 : 64);
        ASSERT_TRUE(writedds("turned.dds", img));
        freeimage(img);
        // Indexed by the rotation code; the empty first entry keeps the positions equal to the
        // codes, which start at 1.
        static const char *const magickturn[] = {"", "-rotate 90", "-rotate 180", "-rotate 270", "-flop", "-flip"};
        magick(std::string("original.dds ") + magickturn[code] + " PNG32:expected.png");
        magick("turned.dds PNG32:turned.png");
        EXPECT_EQ(magicksize("turned.png"), magicksize("expected.png")) << code;
        // An exact match is possible because turning moves blocks and texel indices about without
        // compressing anew.
        EXPECT_EQ(magickdifference("turned.png", "expected.png"), 0) << code;
    }
}

// Blocks whose colour endpoints name their level and position.
static void markblocks(image &img)
{
    uint8_t *p = img.pixels;
    int w = img.width, h = img.height;
    for(int level = 0; level < img.levelcount; level++)
    {
        // Sides are rounded up to whole blocks, so levels smaller than 4 pixels still have one.
        int blocks = ((w + 3) / 4) * ((h + 3) / 4);
        for(int b = 0; b < blocks; b++, p += img.bytesperpixel)
        {
            memset(p, 0, size_t(img.bytesperpixel));
            p[0] = uint8_t(level);
            // One byte is enough for the 128 blocks of the largest level used here, 64x32.
            p[1] = uint8_t(b);
        }
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
    }
}

TEST(ImageDxtOrientation, BlocksStayInsideTheirLevels)
{
    image img;
    initimage(img, 64, 32, 8, 7, 4, IMAGE_DXT1);
    markblocks(img);
    int64_t before = imagesize(img);
    // Swapping x and y without a flip is a plain transposition, which keeps the expected block
    // positions simple.
    imagereorient(img, false, false, true, 0);
    ASSERT_EQ(img.width, 32);
    ASSERT_EQ(img.height, 64);
    // Each level keeps its number of blocks when its sides are exchanged, so the total cannot
    // change.
    EXPECT_EQ(imagesize(img), before);
    const uint8_t *p = img.pixels;
    int w = 32, h = 64;
    for(int level = 0; level < 7; level++)
    {
        int bw = (w + 3) / 4, bh = (h + 3) / 4;
        // block (bx, by) came from block (by, bx) of the 16-wide original grid
        int obw = (h + 3) / 4;
        for(int by = 0; by < bh; by++)
            for(int bx = 0; bx < bw; bx++, p += 8)
            {
                // A wrong level number would mean that blocks were moved across a level boundary.
                EXPECT_EQ(p[0], level) << level;
                EXPECT_EQ(p[1], uint8_t(bx * obw + by)) << level;
            }
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
    }
    freeimage(img);
}

TEST(ImageDxtOrientation, IndicesMoveWithTheirTexels)
{
    // one DXT5 block: texel (x, y) holds colour index (x + y) % 4 and alpha
    // index (x * 2 + y) % 8; a quarter turn moves texel (x, y) to (3 - y, x)
    image img;
    initimage(img, 4, 4, 16, 1, 4, IMAGE_DXT5);
    memset(img.pixels, 0, 16);
    uint64_t alpha = 0;
    uint32_t colour = 0;
    for(int y = 0; y < 4; y++)
        for(int x = 0; x < 4; x++)
        {
            // Texels are packed row by row from the lowest bit, with 3 bits each for alpha and 2
            // for colour.
            alpha |= uint64_t((x * 2 + y) % 8) << (3 * (4 * y + x));
            colour |= uint32_t((x + y) % 4) << (2 * (4 * y + x));
        }
    // In a DXT5 block bytes 0 and 1 are the alpha endpoints, 2 to 7 the alpha indices, 8 to 11 the
    // colour endpoints and 12 to 15 the colour indices, each with the lowest byte first.
    for(int i = 0; i < 6; i++)
        img.pixels[2 + i] = uint8_t(alpha >> (8 * i));
    for(int i = 0; i < 4; i++)
        img.pixels[12 + i] = uint8_t(colour >> (8 * i));
    imagerotate(img, 1, 0);
    uint64_t newalpha = 0;
    uint32_t newcolour = 0;
    // Runs from the highest byte down, so the first index ends up in the lowest bits again.
    for(int i = 5; i >= 0; i--)
        newalpha = (newalpha << 8) | img.pixels[2 + i];
    for(int i = 3; i >= 0; i--)
        newcolour = (newcolour << 8) | img.pixels[12 + i];
    for(int y = 0; y < 4; y++)
        for(int x = 0; x < 4; x++)
        {
            // For example, texel (1, 0) with colour index 1 and alpha index 2 has to turn up at
            // (3, 1).
            int nx = 3 - y, ny = x;
            EXPECT_EQ((newalpha >> (3 * (4 * ny + nx))) & 7, uint64_t((x * 2 + y) % 8));
            EXPECT_EQ((newcolour >> (2 * (4 * ny + nx))) & 3, uint32_t((x + y) % 4));
        }
    freeimage(img);
}

TEST(ImageDxtOrientation, NormalMapEndpointsTurnAndKeepTheirMode)
{
    // a 4-colour DXT1 block (c0 > c1) whose endpoints swap order when red is inverted
    image img;
    initimage(img, 4, 4, 8, 1, 4, IMAGE_DXT1);
    // In 5:6:5 colour the top five bits are red: c0 is 0x0810 with red 1, and c1 is 0x07E0 with
    // red 0.
    const uint16_t c0 = 0x0800 | 0x0010, c1 = 0x0000 | 0x07E0; // c0 > c1 only by red
    ASSERT_GT(c0, c1);
    img.pixels[0] = uint8_t(c0);
    img.pixels[1] = uint8_t(c0 >> 8);
    img.pixels[2] = uint8_t(c1);
    img.pixels[3] = uint8_t(c1 >> 8);
    memset(img.pixels + 4, 0, 4); // every texel index 0: c0
    // A horizontal flip with type 3 inverts red, giving 0xF010 for c0 and 0xFFE0 for c1. Their
    // order is now reversed, which DXT1 would read as its three-colour mode, so the endpoints have
    // to be exchanged.
    imagereorient(img, true, false, false, 3);
    uint16_t n0 = uint16_t(img.pixels[0] | img.pixels[1] << 8), n1 = uint16_t(img.pixels[2] | img.pixels[3] << 8);
    // still 4-colour, and the texels still show what was c0 with red inverted
    EXPECT_GT(n0, n1);
    EXPECT_EQ(n1, c0 ^ 0xF800);
    EXPECT_EQ(n0, c1 ^ 0xF800);
    // Exchanging the endpoints turns index 0 into index 1. Four texels of binary 01 make the byte
    // 0x55.
    for(int i = 4; i < 8; i++)
        EXPECT_EQ(img.pixels[i], 0x55);
    freeimage(img);
}
