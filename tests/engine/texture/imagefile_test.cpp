// Texture files read into images: formats written by ImageMagick against its own decode, zip entries first, the modifier prefix, DDS stand-ins, messages and alpha masks.
#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
// the sanitizer runtime's allocation hooks
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void *, size_t), void (*)(const volatile void *));
#endif

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "base/memory.h"
#include "base/paths.h"
#include "base/zip.h"
#include "engine/texture/dds.h"
#include "engine/texture/imagefile.h"
#include "engine/texture/imagewrite.h"
#include "engine/world/mapfile.h"
#include "engine/world/world.h"
#include "tests/support/consolecapture.h"
#include "tests/support/glwindow.h"
#include "tests/support/imagetesting.h"
#include "tests/support/progresscapture.h"
#include "tests/support/worldgen.h"

class TextureFiles : public imagefiletest
{
protected:
    void SetUp() override
    {
        imagefiletest::SetUp();
        texturecaps = texturecapabilities();
        usedds = 1;
        dbgdds = 0;
    }
    void TearDown() override
    {
        while(ziparchives.count)
            ASSERT_TRUE(removezip(ziparchives.last()->name));
        texturecaps = texturecapabilities();
        usedds = 1;
        dbgdds = 0;
        imagefiletest::TearDown();
    }

    // Loads a name; the image's packed pixels, or "<failed>".
    std::string load(const std::string &name, int *request = nullptr, int *bpp = nullptr, int *w = nullptr, int *h = nullptr)
    {
        image img;
        if(!loadtextureimage(img, name.c_str(), true, request))
            return "<failed>";
        if(bpp)
            *bpp = img.bytesperpixel;
        if(w)
            *w = img.width;
        if(h)
            *h = img.height;
        std::string pixels = imageloaded(img) ? packedpixels(img) : "<empty>";
        freeimage(img);
        return pixels;
    }
};

// ---- formats written by ImageMagick ------------------------------------------------------------------

struct formatcase
{
    const char *file;
    const char *make;   // convert arguments after the picture
    const char *prefix; // ImageMagick's format prefix of the file name ("BMP3:")
    int bpp;            // bytes per pixel once loaded; 0: 3 or 4 as SDL reads it
    const char *map;    // ImageMagick's raw channels to compare with
};

static const formatcase formatcases[] = {
    {"grey.png", "-colorspace Gray -define png:color-type=0 -define png:bit-depth=8", "", 1, "gray"},
    {"greyalpha.png", "-colorspace Gray -alpha set -channel A -evaluate set 60% +channel -define png:color-type=4 -define png:bit-depth=8", "", 4, "RGBA"},
    {"rgb.png", "-define png:color-type=2 -define png:bit-depth=8", "", 3, "RGB"},
    {"rgba.png", "-alpha set -channel A -fx 'i/w' +channel -define png:color-type=6 -define png:bit-depth=8", "", 4, "RGBA"},
    {"plain.tga", "-orient TopLeft -compress None", "", 3, "RGB"},
    {"rle.tga", "-orient TopLeft -compress RLE", "", 3, "RGB"},
    {"b24.bmp", "-type TrueColor", "BMP3:", 3, "RGB"},
    {"b32.bmp", "-alpha set -channel A -evaluate set 50% +channel -type TrueColorAlpha", "BMP:", 0, nullptr},
    {"palette.bmp", "-colors 16 -type Palette", "BMP3:", 3, "RGB"},
    {"photo.jpg", "-quality 90", "", 3, "RGB"},
};

// A picture with smooth and sharp changes of colour.
static const char *const picture = "-seed 4 -size 23x17 plasma:fractal";

// Writes the case's file at the path with ImageMagick.
static std::string makeformat(const formatcase &c, const std::string &path)
{
    return std::string(picture) + " " + c.make + " " + c.prefix + path;
}

TEST_F(TextureFiles, FormatsLoadAsImageMagickDecodesThem)
{
    REQUIRE_TOOL("convert");
    for(const formatcase &c : formatcases)
    {
        magick(makeformat(c, c.file));
        int bpp = 0, w = 0, h = 0;
        std::string pixels = load(c.file, nullptr, &bpp, &w, &h);
        ASSERT_NE(pixels, "<failed>") << c.file;
        EXPECT_EQ(w, 23) << c.file;
        EXPECT_EQ(h, 17) << c.file;
        const char *map = c.map;
        if(!c.bpp)
            map = bpp == 4 ? "RGBA" : "RGB";
        else
            EXPECT_EQ(bpp, c.bpp) << c.file;
        EXPECT_EQ(pixels, magickdecode(c.file, map)) << c.file;
    }
}

TEST_F(TextureFiles, PalettesWithAndWithoutKeys)
{
    REQUIRE_TOOL("convert");
    // a colour key on a palette index (here index 0, the first of the tRNS
    // chunk): the keyed pixel is told apart by alpha only
    magick("-size 8x8 xc:red -fill blue -draw 'rectangle 0,0 3,3' -alpha set -region 1x1+5+5 -alpha transparent +region "
           "PNG8:keyed.png");
    int bpp = 0;
    std::string pixels = load("keyed.png", nullptr, &bpp);
    ASSERT_EQ(bpp, 4);
    std::string theirs = magickdecode("keyed.png", "RGBA");
    ASSERT_EQ(pixels.size(), theirs.size());
    for(size_t i = 0; i < pixels.size(); i += 4)
    {
        bool keyed = i == size_t((5 * 8 + 5) * 4);
        EXPECT_EQ(uint8_t(pixels[i + 3]), keyed ? 0 : 255) << i / 4;
        if(!keyed)
        {
            EXPECT_EQ(pixels.substr(i, 4), theirs.substr(i, 4)) << i / 4;
        }
    }
    // a 256-entry grey-ramp palette without a key stays one byte; a shorter
    // grey palette becomes RGB
    magick("-size 1x256 gradient:black-white -colorspace Gray -depth 8 -define png:color-type=3 ramp256.png");
    magick("-size 16x16 gradient:black-white -colorspace Gray -colors 16 -define png:color-type=3 ramp16.png");
    EXPECT_EQ(load("ramp256.png", nullptr, &bpp), magickdecode("ramp256.png", "gray"));
    EXPECT_EQ(bpp, 1);
    EXPECT_EQ(load("ramp16.png", nullptr, &bpp), magickdecode("ramp16.png", "RGB"));
    EXPECT_EQ(bpp, 3);
}

TEST_F(TextureFiles, ZipEntriesLoadFirst)
{
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("zip");
    ASSERT_TRUE(runsilently("mkdir -p staging/packages/zipped packages/zipped"));
    for(const formatcase &c : formatcases)
    {
        magick(makeformat(c, std::string("staging/packages/zipped/") + c.file));
        // a plain file of the same name that must not be the one read
        magick(std::string("-size 23x17 xc:black ") + c.prefix + "packages/zipped/" + c.file);
    }
    ASSERT_TRUE(runsilently("cd staging && zip -q -r ../textures.zip packages"));
    ASSERT_TRUE(addzip("textures.zip", nullptr, nullptr));
    for(const formatcase &c : formatcases)
    {
        std::string name = std::string("packages/zipped/") + c.file;
        int bpp = 0;
        std::string pixels = load(name, nullptr, &bpp);
        const char *map = c.map ? c.map : (bpp == 4 ? "RGBA" : "RGB");
        EXPECT_EQ(pixels, magickdecode("staging/" + name, map)) << c.file;
    }
}

TEST_F(TextureFiles, SizesAndDepths)
{
    REQUIRE_TOOL("convert");
    magick("-size 4000x5000 xc:gray big.png");
    clearconsole();
    EXPECT_EQ(load("big.png"), "<failed>");
    EXPECT_TRUE(consolehas("texture size exceeded 4096x4096 pixels: big.png"));
    // the size message comes without being asked for messages too
    image img;
    EXPECT_FALSE(loadtextureimage(img, "big.png", false, nullptr));
    EXPECT_FALSE(imageloaded(img));

    // 16 bits a pixel load as two bytes, the file's own pixels top row
    // first: the BMP's rows, stored bottom up and padded to four bytes
    magick("-seed 4 -size 5x3 plasma:fractal -define bmp:subtype=RGB565 BMP3:sixteen.bmp");
    int bpp = 0, w = 0, h = 0;
    const std::string sixteen = load("sixteen.bmp", nullptr, &bpp, &w, &h);
    EXPECT_EQ(bpp, 2);
    ASSERT_EQ(w, 5);
    ASSERT_EQ(h, 3);
    const std::string file = readfilebytes("sixteen.bmp");
    ASSERT_GT(file.size(), 14u);
    const size_t start = uint8_t(file[10]) | uint8_t(file[11]) << 8 | uint8_t(file[12]) << 16 | size_t(uint8_t(file[13])) << 24;
    ASSERT_EQ(file.size(), start + 3 * 12) << "three rows of five pixels and two bytes of padding";
    std::string rows;
    for(int y = 2; y >= 0; y--)
        rows += file.substr(start + size_t(y) * 12, 10);
    EXPECT_EQ(sixteen, rows);
    // and they are not all alike: the order of the pixels is checked
    EXPECT_NE(sixteen.substr(0, 2), sixteen.substr(28, 2));

    // a missing file: a message only when asked for
    clearconsole();
    EXPECT_EQ(load("missing.png"), "<failed>");
    EXPECT_TRUE(consolehas("could not load texture missing.png"));
    clearconsole();
    EXPECT_FALSE(loadtextureimage(img, "missing.png", false, nullptr));
    EXPECT_EQ(consolelines.count, 0);
}

#if defined(__SANITIZE_ADDRESS__)
static std::atomic<size_t> largestallocation{0};
static void notemalloc(const volatile void *, size_t bytes)
{
    size_t seen = largestallocation.load(std::memory_order_relaxed);
    while(bytes > seen && !largestallocation.compare_exchange_weak(seen, bytes, std::memory_order_relaxed))
        ;
}
static void ignorefree(const volatile void *) {}
#endif

static std::string littleendianbytes(int64_t v, int bytes)
{
    std::string s;
    for(int i = 0; i < bytes; i++)
        s += char((v >> (8 * i)) & 0xFF);
    return s;
}

// An uncompressed 24-bit TGA header and nothing after it.
static std::string tgaheader(int w, int h)
{
    return std::string("\0\0\2", 3) + std::string(9, '\0') + littleendianbytes(w, 2) + littleendianbytes(h, 2) + "\x18\x20";
}

// A 24-bit BMP's file and information headers and nothing after them.
static std::string bmpheader(int w, int h)
{
    return "BM" + littleendianbytes(54, 4) + littleendianbytes(0, 4) + littleendianbytes(54, 4) + littleendianbytes(40, 4) +
           littleendianbytes(w, 4) + littleendianbytes(h, 4) + littleendianbytes(1, 2) + littleendianbytes(24, 2) +
           std::string(24, '\0');
}

// A file of a few bytes whose header declares a picture beyond the limit is
// refused from its header, before the decoder allocates the picture.
TEST_F(TextureFiles, HeadersBeyondTheSizeLimitAreRefusedBeforeDecoding)
{
    REQUIRE_TOOL("convert");
    // compressed pictures of one colour stay small however large they are
    magick("-size 4097x4097 xc:gray -define png:color-type=2 bomb.png");
    magick("-size 4097x4097 xc:gray -quality 10 bomb.jpg");
    writefilebytes("bomb.tga", tgaheader(4097, 4097));
    writefilebytes("bomb.bmp", bmpheader(4097, 4097));
    writefilebytes("topdown.bmp", bmpheader(3, -4097));
    // in a zip, beside a plain file of the same name that must not stand in
    REQUIRE_TOOL("zip");
    ASSERT_TRUE(runsilently("mkdir -p staging/packages/zipped packages/zipped"));
    writefilebytes("staging/packages/zipped/bomb.tga", tgaheader(4097, 4097));
    magick("-size 2x2 xc:gray packages/zipped/bomb.tga");
    ASSERT_TRUE(runsilently("cd staging && zip -q -r ../bombs.zip packages"));
    ASSERT_TRUE(addzip("bombs.zip", nullptr, nullptr));
    for(const char *name : {"bomb.png", "bomb.jpg", "bomb.tga", "bomb.bmp", "topdown.bmp", "packages/zipped/bomb.tga"})
    {
        clearconsole();
#if defined(__SANITIZE_ADDRESS__)
        largestallocation = 0;
        __sanitizer_install_malloc_and_free_hooks(notemalloc, ignorefree);
#endif
        EXPECT_EQ(load(name), "<failed>") << name;
#if defined(__SANITIZE_ADDRESS__)
        __sanitizer_install_malloc_and_free_hooks(nullptr, nullptr);
        EXPECT_LT(largestallocation.load(), size_t(1) << 20) << name;
#endif
        EXPECT_TRUE(consolehas(std::string("texture size exceeded 4096x4096 pixels: ") + name)) << name;
    }

    // the largest side allowed still loads in every format whose header is read
    for(const char *name : {"edge.png", "edge.jpg", "edge.tga", "edge.bmp"})
    {
        magick(std::string("-size 4096x2 xc:gray ") + (strstr(name, "bmp") ? "BMP3:" : "") + name);
        int w = 0, h = 0;
        EXPECT_NE(load(name, nullptr, nullptr, &w, &h), "<failed>") << name;
        EXPECT_EQ(w, 4096) << name;
        EXPECT_EQ(h, 2) << name;
    }
}

// ---- the modifier prefix -------------------------------------------------------------------------------

TEST_F(TextureFiles, ModifiersApplyInOrder)
{
    REQUIRE_TOOL("convert");
    magick("-size 2x1 xc:'rgb(100,50,20)' -alpha set -channel A -evaluate set 50% +channel -define png:color-type=6 px.png");
    magick("-size 3x2 xc: +noise Random -define png:color-type=2 noise.png");
    std::string base = load("px.png");
    ASSERT_EQ(base.size(), 8u);
    const uint8_t alpha = uint8_t(base[3]);
    struct modcase
    {
        const char *name;
        std::vector<uint8_t> want;
    };
    const modcase cases[] = {
        {"<mad:2>px.png", {200, 100, 40, alpha, 200, 100, 40, alpha}},
        {"<mad:1,0.5>px.png", {227, 177, 147, alpha, 227, 177, 147, alpha}},
        {"<mad>px.png", {0, 0, 0, alpha, 0, 0, 0, alpha}},
        // the single letter d is "dup" (0, 0): nothing happens
        {"<d>px.png", {100, 50, 20, alpha, 100, 50, 20, alpha}},
        // x begins no keyword; a is "agrad" with empty arguments: unchanged
        {"<x><a>px.png", {100, 50, 20, alpha, 100, 50, 20, alpha}},
        {"<mix:2,1,0>px.png", {20, 50, 100, 20, 50, 100}},
        {"<mix:2,1,0><mad:2>px.png", {40, 100, 200, 40, 100, 200}},
        {"<premul><grey>px.png", {uint8_t(100 * alpha / 255), alpha, uint8_t(100 * alpha / 255), alpha}},
    };
    for(const modcase &c : cases)
        EXPECT_EQ(load(c.name), std::string(c.want.begin(), c.want.end())) << c.name;

    // a quarter turn of a PNG
    image turned;
    ASSERT_TRUE(loadtextureimage(turned, "noise.png", false, nullptr));
    imagerotate(turned, 1, 0);
    int w = 0, h = 0;
    EXPECT_EQ(load("<rotate:1>noise.png", nullptr, nullptr, &w, &h), packedpixels(turned));
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 3);
    freeimage(turned);
}

// A name's numbers are read with strtof: "nan", and values beyond a float
// that become infinities and meet a zero channel or each other, give NaN.
TEST_F(TextureFiles, NanAndInfiniteNumbersGiveDefinedBytes)
{
    REQUIRE_TOOL("convert");
    magick("-size 2x1 xc:'rgb(100,50,0)' -alpha set -channel A -evaluate set 50% +channel -define png:color-type=6 px.png");
    const std::string base = load("px.png");
    ASSERT_EQ(base.size(), 8u);
    const uint8_t alpha = uint8_t(base[3]);
    struct numbercase
    {
        const char *name;
        bool fixedfunction;
        std::vector<uint8_t> want;
    };
    const numbercase cases[] = {
        // the empty word is "mad": 4e44 is an infinity, which times 0 is NaN
        {"<:4E44>px.png", false, {255, 255, 0, alpha, 255, 255, 0, alpha}},
        {"<mad:nan>px.png", false, {0, 0, 0, alpha, 0, 0, 0, alpha}},
        {"<mad:1,inf/-inf/0>px.png", false, {255, 0, 0, alpha, 255, 0, 0, alpha}},
        {"<colorify:inf,0/0/1>px.png", false, {0, 0, 0, alpha, 0, 0, 0, alpha}},
        {"<colorify:1,nan>px.png", false, {0, 0, 0, alpha, 0, 0, 0, alpha}},
        {"<colormask:inf,-inf>px.png", false, {0, 0, 0, 0, 0, 0}},
        {"<agrad:nan>px.png", false, {100, 50, 0, 0, 100, 50, 0, 0}},
        {"<agrad:inf,0,-inf>px.png", false, {100, 50, 0, 0, 100, 50, 0, 0}},
        // a fixed-function mask keeps the low byte: 50 * 6 is 300
        {"<ffmask:6>px.png", true, {44, 0, 44, 0}},
        {"<ffmask:1e30,nan>px.png", true, {0, 0, 0, 0}},
        {"<ffmask:inf,-inf>px.png", true, {0, 0, 0, 0}},
    };
    for(const numbercase &c : cases)
    {
        texturecaps.fixedfunction = c.fixedfunction;
        EXPECT_EQ(load(c.name), std::string(c.want.begin(), c.want.end())) << c.name;
    }
    texturecaps.fixedfunction = false;
}

TEST_F(TextureFiles, CompressionRequests)
{
    REQUIRE_TOOL("convert");
    magick("-size 2x2 xc:white r.png");
    struct requestcase
    {
        const char *name;
        int want;
    };
    const requestcase cases[] = {{"r.png", 0}, {"<compress:4>r.png", 4}, {"<compress>r.png", 2}, {"<dds:0>r.png", 2}, {"<nocompress>r.png", -1}};
    usedds = 0;
    for(const requestcase &c : cases)
    {
        int request = 0;
        EXPECT_NE(load(c.name, &request), "<failed>") << c.name;
        EXPECT_EQ(request, c.want) << c.name;
    }
    // without a place for the request nothing is written: the picture
    // loads as it is, and no file appears beside it
    const std::string plain = load("r.png");
    ASSERT_NE(plain, "<failed>");
    ASSERT_NE(plain, "<empty>");
    EXPECT_EQ(load("<compress:4>r.png"), plain);
    std::vector<std::string> files;
    for(const auto &entry : std::filesystem::directory_iterator(tmp.path))
        files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"r.png"});
}

TEST_F(TextureFiles, ThumbnailsShrinkOnlyLargerPictures)
{
    REQUIRE_TOOL("convert");
    magick("-size 256x128 xc:blue wide.png");
    magick("-size 64x32 xc:blue small.png");
    magick("-size 2x1000 xc:blue tall.png");
    struct thumbcase
    {
        const char *name;
        int w, h;
    };
    const thumbcase cases[] = {
        {"<thumbnail>wide.png", 64, 64},
        {"<thumbnail>small.png", 64, 32},
        {"<thumbnail:32,5000>wide.png", 32, 32},
        // the side that is small enough is never enlarged to the number given
        {"<thumbnail:4000,10>tall.png", 2, 10},
        {"<thumbnail:4096,1>small.png", 64, 1},
    };
    for(const thumbcase &c : cases)
    {
        int w = 0, h = 0;
        EXPECT_NE(load(c.name, nullptr, nullptr, &w, &h), "<failed>") << c.name;
        EXPECT_EQ(w, c.w) << c.name;
        EXPECT_EQ(h, c.h) << c.name;
    }
}

TEST_F(TextureFiles, BlurPassesStopAtTheirBound)
{
    REQUIRE_TOOL("convert");
    magick("-seed 7 -size 8x8 xc: +noise Random -define png:color-type=2 noise.png");
    const std::string bound = load("<blur:1," + std::to_string(MAXBLURPASSES) + ">noise.png");
    ASSERT_NE(bound, "<failed>");
    // the bound is a real blur of its own: one pass less looks different
    EXPECT_NE(load("<blur:1," + std::to_string(MAXBLURPASSES - 1) + ">noise.png"), bound);
    // a pass count from a map cannot make the load take as long as it likes
    EXPECT_EQ(load("<blur:1,100000>noise.png"), bound);
    EXPECT_EQ(load("<blur:1,2147483647>noise.png"), bound);
    EXPECT_EQ(load("<blur:2,-5>noise.png"), load("<blur:2,1>noise.png"));
    // and neither can many commands: the bound holds for the whole name
    std::string many;
    for(int i = 0; i < 30; i++)
        many += "<blur:1,9>";
    EXPECT_EQ(load(many + "noise.png"), bound);
    EXPECT_EQ(load("<blur:1,10><mad:1><blur:1,10>noise.png"), bound);
}

TEST_F(TextureFiles, MalformedPrefixesAndPreScan)
{
    REQUIRE_TOOL("convert");
    magick("-size 4x4 xc:green g.png");
    clearconsole();
    EXPECT_EQ(load("<rotate:1g.png"), "<failed>");
    EXPECT_TRUE(consolehas("could not load texture <rotate:1g.png"));

    // "noff" and "ffskip" on the fixed-function path
    EXPECT_NE(load("<noff>g.png"), "<empty>");
    texturecaps.fixedfunction = true;
    EXPECT_EQ(load("<noff>g.png"), "<empty>");
    EXPECT_EQ(load("<ffskip><mad:2>g.png").size(), 48u);
    texturecaps.fixedfunction = false;

    // "stub": empty when the file exists, failure when it does not
    EXPECT_EQ(load("<stub>g.png"), "<empty>");
    EXPECT_EQ(load("<stub>none.png"), "<failed>");

    // the slot form names the file below "packages/"
    ASSERT_TRUE(runsilently("mkdir -p packages/slot && cp g.png packages/slot/g.png"));
    image img;
    EXPECT_TRUE(loadslotlayerimage(img, "<mad:2>slot/g.png", 0, false, nullptr));
    EXPECT_EQ(img.width, 4);
    freeimage(img);
    clearconsole();
    EXPECT_FALSE(loadslotlayerimage(img, "<mad:2slot/g.png", 0, false, nullptr));
    EXPECT_TRUE(consolehas("could not load texture packages/<mad:2slot/g.png"));
    clearconsole();
    EXPECT_FALSE(loadslotlayerimage(img, "slot/none.png", 0, true, nullptr));
    EXPECT_EQ(consolelines.count, 0);
}

// ---- DDS stand-ins -------------------------------------------------------------------------------------

TEST_F(TextureFiles, DdsFilesStandInWhereAllowed)
{
    REQUIRE_TOOL("convert");
    magick("-size 64x32 gradient:red-blue -define png:color-type=2 pic.png");
    magick("pic.png -define dds:compression=dxt1 pic.dds");
    magick("-size 8x8 xc:white other.png");
    texturecaps.s3tc = true;
    struct ddscase
    {
        const char *name;
        bool request;
        int usedds, dbgdds;
        const char *outcome; // "dds", "plain" or "failed"
    };
    const ddscase cases[] = {
        {"<rotate:1>pic.png", true, 1, 0, "plain"},
        {"<rotate:1>pic.dds", true, 1, 0, "dds"},       // DDS images take no modifiers
        {"<dds>pic.png", true, 1, 0, "dds"},
        {"<dds>other.png", true, 1, 0, "plain"},        // no other.dds: the PNG
        {"<dds>other.png", true, 1, 1, "failed"},       // unless debugging DDS files
        {"<dds>pic.png", false, 1, 0, "plain"},         // a caller without a request place
        {"<dds>pic.png", true, 0, 0, "plain"},
        {"pic.dds", true, 0, 0, "failed"},
        {"other.dds", true, 1, 0, "failed"},            // a missing DDS path fails though other.png exists
        {"<thumbnail>pic.dds", true, 1, 0, "failed"},
        {"<dup>pic.dds", true, 1, 0, "dds"},
    };
    for(const ddscase &c : cases)
    {
        usedds = c.usedds;
        dbgdds = c.dbgdds;
        int request = 0;
        image img;
        bool ok = loadtextureimage(img, c.name, false, c.request ? &request : nullptr);
        std::string outcome = !ok ? "failed" : (img.blocksize ? "dds" : "plain");
        EXPECT_EQ(outcome, c.outcome) << c.name << " usedds " << c.usedds << " dbgdds " << c.dbgdds;
        if(ok && img.blocksize)
        {
            EXPECT_EQ(img.width, 64) << c.name;
            EXPECT_EQ(img.compressedformat, uint32_t(IMAGE_DXT1)) << c.name;
        }
        freeimage(img);
    }
    // the pre-scan reads the letter d as "decal", which keeps DDS files away on
    // the fixed-function path without combiners
    usedds = 1;
    dbgdds = 0;
    texturecaps.fixedfunction = true;
    texturecaps.texenvcombine = false;
    int request = 0;
    EXPECT_EQ(load("<d>pic.dds", &request), "<failed>");
    EXPECT_NE(load("<dup>pic.dds", &request), "<failed>");
    // so do masks and skipped modifiers there
    EXPECT_EQ(load("<ffmask:1,1>pic.dds", &request), "<failed>");
    EXPECT_EQ(load("<ffskip>pic.dds", &request), "<failed>");
    texturecaps.fixedfunction = false;
    EXPECT_NE(load("<ffmask:1,1>pic.dds", &request), "<failed>");
    texturecaps.fixedfunction = true;
    // and the letter d after loading is still "dup", not the decal conversion
    int bpp = 0;
    load("<d>pic.png", nullptr, &bpp);
    EXPECT_EQ(bpp, 3);
    load("<decal>pic.png", nullptr, &bpp);
    EXPECT_EQ(bpp, 2);
}

// ---- alpha masks -----------------------------------------------------------------------------------------

TEST_F(TextureFiles, AlphaMasksHoldABitPerTexel)
{
    REQUIRE_TOOL("convert");
    // 10 pixels wide: opaque in columns 0, 3 and 9 of the first row
    magick("-size 10x2 xc:'rgba(0,0,0,0)' -fill white -draw 'color 0,0 point' -draw 'color 3,0 point' "
           "-draw 'color 9,0 point' -draw 'color 8,1 point' -define png:color-type=6 mask.png");
    int w = 0, h = 0;
    uint8_t *mask = makealphamaskbits("mask.png", w, h);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 2);
    // two bytes a row
    EXPECT_EQ(mask[0], 0x09);
    EXPECT_EQ(mask[1], 0x02);
    EXPECT_EQ(mask[2], 0x00);
    EXPECT_EQ(mask[3], 0x01);
    memfree(mask);
    EXPECT_EQ(makealphamaskbits("absent.png", w, h), nullptr);
    EXPECT_EQ(w, 0);
}

// ---- the loading bar ------------------------------------------------------------------------------------

// A map's slot textures load while its geometry is built: each shows its
// file on the loading screen at the share of the load done so far.
TEST(TextureLoadingBar, AMapsTexturesShowTheShareOfTheLoadDone)
{
    REQUIRE_GLWINDOW();
    REQUIRE_TOOL("convert");
    scratchdir home;
    ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
    std::filesystem::create_directories(home.path / "packages" / "base");
    std::filesystem::create_directories(home.path / "packages" / "bar");
    // the floor's four root cells of a world of 1024, each with its own slot
    resetworld(10);
    for(int i = 0; i < 4; i++)
        for(int o = 0; o < 6; o++)
            octreeroot[i].texture[o] = uint16_t(1 + i);
    ASSERT_TRUE(savemapfile("bar", true));
    std::string cfg = "texturereset\n";
    for(const char *name : {"sky", "t1", "t2", "t3", "t4"})
    {
        ASSERT_TRUE(runsilently("convert -size 8x8 xc:gray " + shellquote(home.file(std::string("packages/bar/") + name + ".png"))));
        cfg += std::string("texture 0 \"bar/") + name + ".png\"\n";
    }
    home.write("packages/base/bar.cfg", cfg);

    captureprogress();
    const bool loaded = loadmap("bar", nullptr);
    releaseprogress();
    ASSERT_TRUE(loaded);
    int shown = 0;
    float last = 0;
    for(const progresscall &c : progresscalls())
        if(c.caption.rfind("packages/bar/t", 0) == 0)
        {
            shown++;
            EXPECT_GT(c.fraction, 0.0f) << c.caption;
            EXPECT_LE(c.fraction, 1.0f) << c.caption;
            EXPECT_GE(c.fraction, last) << c.caption << ": the bar does not run back";
            last = c.fraction;
        }
    EXPECT_EQ(shown, 4);
    homedirectory[0] = 0;
}
