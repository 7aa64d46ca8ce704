// Image writers: PNG, TGA and BMP checked by ImageMagick, pngcheck and python3's zlib, TGA packets byte for byte, files replaced only when complete, screenshot names and the normal-map tools.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "engine/script/ident.h"
#include "engine/texture/imagefile.h"
#include "engine/texture/imagewrite.h"
#include "tests/support/consolecapture.h"
#include "tests/support/imagetesting.h"
#include "tests/support/scriptrun.h"

// Runs the image writers over small generated pictures in a scratch directory, then checks the
// results with outside programs, against exact bytes or by loading the files again. Compression,
// screenshot format and screenshot directory are engine-wide settings, so the fixture puts them at
// fixed values before and after a test, and a test may change them without restoring them. Loops
// over the types depend on the numbering BMP 0, TGA 1, PNG 2, because they index tables in that
// order. The test owns its images and releases them with freeimage.
class ImageWriters : public imagefiletest
{
protected:
    void SetUp() override
    {
        imagefiletest::SetUp();
        compresspng = 9;
        compresstga = 1;
        screenshotformat = 2;
        setscreenshotdir("");
    }
    void TearDown() override
    {
        compresspng = 9;
        compresstga = 1;
        screenshotformat = 2;
        setscreenshotdir("");
        imagefiletest::TearDown();
    }
    // Sets the directory by running the script command, the same way a script would. The quotes
    // make an empty string arrive as one empty argument instead of no argument.
    void setscreenshotdir(const char *dir)
    {
        runscripttext((std::string("screenshotdir \"") + dir + "\"").c_str());
    }
};

// ---- files that outside programs read --------------------------------------------------------------------

TEST_F(ImageWriters, WrittenFilesMatchTheirSource)
{
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("identify");
    // One seed gives the three sources the same plasma picture. The width is odd on purpose for
    // BMP: 19 pixels of 3 bytes are 57 bytes, so a row needs 3 padding bytes to reach 60. The
    // color-type define fixes the channels of the PNG, which ImageMagick could otherwise reduce.
    magick("-seed 3 -size 19x11 plasma:fractal -depth 8 -define png:color-type=2 rgb.png");
    // The alpha is a ramp from 0 in the left column to 18/19 in the right one, so no pixel is
    // fully opaque and lost or shifted alpha shows up in the comparison.
    magick("-seed 3 -size 19x11 plasma:fractal -alpha set -channel A -fx 'i/w' +channel -depth 8 -define png:color-type=6 rgba.png");
    magick("-seed 3 -size 19x11 plasma:fractal -colorspace Gray -depth 8 -define png:color-type=0 grey.png");
    struct writecase
    {
        const char *source;
        int type;
        const char *out;
        const char *alpha; // identify's %A: whether the file has alpha
    };
    const writecase cases[] = {
        {"rgb.png", IMAGE_PNG, "o_rgb.png", "False"},
        {"rgba.png", IMAGE_PNG, "o_rgba.png", "True"},
        {"grey.png", IMAGE_PNG, "o_grey.png", "False"},
        {"rgb.png", IMAGE_TGA, "o_rgb.tga", "False"},
        {"rgba.png", IMAGE_TGA, "o_rgba.tga", "True"},
        {"rgb.png", IMAGE_BMP, "o_rgb.bmp", "False"},
        {"rgba.png", IMAGE_BMP, "o_rgba.bmp", "False"},
    };
    for(int tga = 0; tga < 2; tga++)
        for(int flip = 0; flip < 2; flip++)
            for(const writecase &c : cases)
            {
                if(tga == 0 && c.type == IMAGE_TGA)
                    continue;
                compresstga = tga;
                image img;
                ASSERT_TRUE(imagefromfile(c.source, img));
                // Flipping the rows here and passing the flip flag to saveimage must cancel out.
                // Both passes of the loop are therefore compared with the same unflipped source.
                if(flip)
                    flipimagerows(img);
                ASSERT_TRUE(saveimage(c.out, c.type, img, flip != 0)) << c.out;
                freeimage(img);
                std::string what = std::string(c.out) + (flip ? " flipped" : "") + (tga ? "" : " uncompressed");
                std::string identity;
                // The format string has no newline at its end, so the output can be compared as a
                // whole, for example "19x11 PNG True".
                ASSERT_TRUE(runcommand(std::string("identify -format '%wx%h %m %A' ") + c.out, identity)) << what;
                // Indexed by image type, so the order must follow the numbers of IMAGE_BMP,
                // IMAGE_TGA and IMAGE_PNG.
                static const char *const formats[] = {"BMP3", "TGA", "PNG"};
                EXPECT_EQ(identity, std::string("19x11 ") + formats[c.type] + " " + c.alpha) << what;
                // TGA is read with its header's orientation; BMP has no alpha,
                // so the RGB of the source is what it must hold
                const char *kind = c.type == IMAGE_BMP ? "PNG24:" : "PNG32:";
                // Source and output are both converted to the same PNG kind first, so a grey
                // source and an RGB file compare by colour and not by how they are stored.
                magick(std::string("-auto-orient ") + c.out + " " + kind + "check.png");
                magick(std::string(c.source) + " " + kind + "expected.png");
                EXPECT_EQ(magickdifference("check.png", "expected.png"), 0) << what;
                // nothing but the file itself stays behind
                EXPECT_FALSE(std::filesystem::exists(tmp.file(std::string(c.out) + ".tmp"))) << what;
            }
}

TEST_F(ImageWriters, PngFilesPassPngcheckAtEveryLevel)
{
    REQUIRE_TOOL("pngcheck");
    image img;
    // Random bytes hardly compress, so the compressor has to carry about 48,000 bytes (300 * 40 *
    // 4) through at any level, including level 0, which stores them as they are.
    makeimage(img, 300, 40, 4, randombytes(300 * 40 * 4, 1));
    for(int level : {0, 1, 6, 9})
    {
        compresspng = level;
        ASSERT_TRUE(writepng("level.png", img, false));
        // pngcheck judges the chunk structure and checksums; the reload below judges the pixels. A
        // file could pass one of these and fail the other.
        EXPECT_TRUE(runsilently("pngcheck -q level.png")) << level;
        image back;
        ASSERT_TRUE(imagefromfile("level.png", back));
        EXPECT_EQ(packedpixels(back), packedpixels(img)) << level;
        freeimage(back);
    }
    freeimage(img);
}

TEST_F(ImageWriters, PngColourTypesOfEveryByteCount)
{
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("pngcheck");
    // grey, grey and alpha, RGB, RGBA (pngcheck counts the bits of a pixel);
    // ImageMagick reads each back as RGBA
    static const char *const checks[] = {"", "8-bit grayscale,", "16-bit grayscale+alpha", "24-bit RGB,", "32-bit RGB+alpha"};
    for(int bpp = 1; bpp <= 4; bpp++)
    {
        image img;
        makeimage(img, 5, 3, bpp, randombytes(size_t(15 * bpp), unsigned(bpp)));
        ASSERT_TRUE(writepng("types.png", img, false));
        std::string report;
        EXPECT_TRUE(runcommand("pngcheck -v types.png", report)) << bpp;
        EXPECT_NE(report.find(checks[bpp]), std::string::npos) << report;
        std::string want;
        for(int i = 0; i < 15; i++)
        {
            const uint8_t *p = img.pixels + i * bpp;
            // Builds the RGBA pixel that ImageMagick should report. One and two byte pixels repeat
            // their grey value, and alpha is 255 when the pixel has none: the two bytes {9, 200}
            // become 9, 9, 9, 200, while the single byte {9} becomes 9, 9, 9, 255.
            uint8_t rgba[4] = {p[0], bpp >= 3 ? p[1] : p[0], bpp >= 3 ? p[2] : p[0], bpp == 2 ? p[1] : (bpp == 4 ? p[3] : uint8_t(255))};
            want.append((const char *)rgba, 4);
        }
        EXPECT_EQ(magickdecode("types.png", "RGBA"), want) << bpp;
        freeimage(img);
    }
}

TEST_F(ImageWriters, OnePixelPngInflatesToFilterAndColour)
{
    image img;
    makeimage(img, 1, 1, 3, {12, 34, 56});
    for(int level : {0, 9})
    {
        compresspng = level;
        ASSERT_TRUE(writepng("one.png", img, false));
        std::vector<std::string> lines;
        // Walks the chunks by hand: after the 8-byte signature a chunk is a big-endian length, a
        // 4-byte kind, the body and a CRC over kind and body, so the next one starts 12 + n bytes
        // later. The IDAT bodies are joined before inflating because they form one zlib stream.
        ASSERT_TRUE(runpython(tmp, R"(
import struct, zlib
d = open('one.png', 'rb').read()
pos, idats = 8, []
while pos < len(d):
    n, kind = struct.unpack('>I4s', d[pos:pos + 8])
    body = d[pos + 8:pos + 8 + n]
    assert zlib.crc32(kind + body) == struct.unpack('>I', d[pos + 8 + n:pos + 12 + n])[0]
    if kind == b'IDAT':
        idats.append(body)
    pos += 12 + n
print(len(idats), list(zlib.decompress(b''.join(idats))))
)", "", lines));
        ASSERT_EQ(lines.size(), 1u);
        // One IDAT chunk, which inflates to filter type 0 for the single row and then the three
        // colour bytes. Stored and compressed data must give the same result.
        EXPECT_EQ(lines[0], "1 [0, 12, 34, 56]") << level;
    }
    freeimage(img);
}

TEST_F(ImageWriters, TgaPacketsByteForByte)
{
    // Writes the pixels as an image one row high and returns what follows the 18-byte TGA header.
    // The width is the byte count divided by 3, so callers must pass whole RGB pixels. Taking the
    // smaller of 18 and the file size keeps the range valid when the file is short or absent. The
    // setting of compresstga at the time of the call applies.
    auto rowfile = [&](const std::vector<uint8_t> &row) {
        image img;
        makeimage(img, int(row.size() / 3), 1, 3, row);
        EXPECT_TRUE(writetga("row.tga", img, false));
        freeimage(img);
        std::string bytes = readfilebytes(tmp.file("row.tga"));
        return std::vector<uint8_t>(bytes.begin() + std::min<size_t>(18, bytes.size()), bytes.end());
    };
    const uint8_t A[3] = {1, 2, 3}, B[3] = {4, 5, 6};
    // 130 equal pixels: a run of 128, then a run of 2
    std::vector<uint8_t> equal;
    for(int i = 0; i < 130; i++)
        equal.insert(equal.end(), A, A + 3);
    // A run header is 0x80 plus the pixel count less one: 0xFF is 128 pixels, the most a packet
    // can hold, and 0x81 is the remaining 2. TGA stores blue first, so {1, 2, 3} appears as 3, 2,
    // 1.
    EXPECT_EQ(rowfile(equal), (std::vector<uint8_t>{0xFF, 3, 2, 1, 0x81, 3, 2, 1}));
    // A A A B B B: a run of 3, a raw packet of B, a run of 2
    std::vector<uint8_t> mixed;
    for(const uint8_t *p : {A, A, A, B, B, B})
        mixed.insert(mixed.end(), p, p + 3);
    // The counts add up to the six pixels: 0x82 is a run of 3, 0x00 a raw packet of 1 and 0x81 a
    // run of 2. The split of the B pixels is part of what is checked, although a single run of 3
    // would decode to the same picture.
    EXPECT_EQ(rowfile(mixed), (std::vector<uint8_t>{0x82, 3, 2, 1, 0x00, 6, 5, 4, 0x81, 6, 5, 4}));
    // A B A: a raw packet ends at the pixel that equals its first one
    std::vector<uint8_t> alternating;
    for(const uint8_t *p : {A, B, A})
        alternating.insert(alternating.end(), p, p + 3);
    // A raw header is the pixel count less one, so 0x01 is followed by two literal pixels and 0x00
    // by one.
    EXPECT_EQ(rowfile(alternating), (std::vector<uint8_t>{0x01, 3, 2, 1, 6, 5, 4, 0x00, 3, 2, 1}));

    // uncompressed: 200 pixels with no packet headers
    compresstga = 0;
    // 200 pixels are more than one packet could hold, so packet headers would make the body differ
    // from exactly 600 bytes.
    std::vector<uint8_t> wide = randombytes(200 * 3, 2);
    std::vector<uint8_t> body = rowfile(wide);
    ASSERT_EQ(body.size(), 600u);
    for(int i = 0; i < 200; i++)
    {
        EXPECT_EQ(body[size_t(i * 3)], wide[size_t(i * 3 + 2)]);
        EXPECT_EQ(body[size_t(i * 3 + 2)], wide[size_t(i * 3)]);
    }
    std::string header = readfilebytes(tmp.file("row.tga")).substr(0, 18);
    // The file on disk is still the one from the last rowfile call. The header holds type 2
    // (uncompressed true colour), width 200 as C8 00 with the low byte first, height 1 and 24 bits
    // per pixel. The length is passed explicitly because the literal contains zero bytes.
    EXPECT_EQ(header, std::string("\0\0\2\0\0\0\0\0\0\0\0\0\xC8\0\1\0\x18\0", 18));
}

// ---- failures ----------------------------------------------------------------------------------------------

TEST_F(ImageWriters, RefusedImagesAndUnwritableFiles)
{
    image grey;
    // Two bytes per pixel, four pixels. PNG is left out of the cases below because it has a grey
    // and alpha colour type and accepts such an image.
    makeimage(grey, 2, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8});
    struct failcase
    {
        int type;
        const char *name;
        const char *message;
    };
    const failcase cases[] = {
        {IMAGE_TGA, "g.tga", "failed saving tga to g.tga"},
        {IMAGE_BMP, "g.bmp", "failed saving bmp to g.bmp"},
    };
    for(const failcase &c : cases)
    {
        clearconsole();
        EXPECT_FALSE(saveimage(c.name, c.type, grey, false));
        EXPECT_EQ(lastconsoleline(), c.message);
        // A refusal must not leave an empty or partial file under the requested name.
        EXPECT_FALSE(std::filesystem::exists(tmp.file(c.name)));
    }
    freeimage(grey);

    image rgb;
    makeimage(rgb, 1, 1, 3, {1, 2, 3});
    static const char *const exts[] = {"bmp", "tga", "png"};
    for(int type = 0; type < 3; type++)
    {
        // The directory nodir is not created by this test, so the image itself is fine and the
        // write is what fails. That is why the message differs from the one for a refused image.
        std::string name = std::string("nodir/x.") + exts[type];
        clearconsole();
        EXPECT_FALSE(saveimage(name.c_str(), type, rgb, false));
        EXPECT_EQ(lastconsoleline(), "could not write to " + name);
    }
    freeimage(rgb);
}

// In a child process: files may not grow beyond 64 KiB, and writes beyond
// that fail instead of raising a signal. Exits with 0 when the writer failed.
[[noreturn]] static void savewithsmallfilelimit(const char *name, int type, const image &img)
{
    // The default action of SIGXFSZ ends the process. With the signal ignored, the write call
    // returns an error and the writer's own failure path runs.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit;
    // The hard limit is lowered too, and an ordinary process cannot raise it again. This must stay
    // in the child, or later tests would inherit the 64 KiB limit.
    limit.rlim_cur = limit.rlim_max = 64 * 1024;
    setrlimit(RLIMIT_FSIZE, &limit);
    // The result is inverted: a save that unexpectedly succeeds exits with 3, which the caller's
    // check for code 0 reports.
    exit(saveimage(name, type, img, false) ? 3 : 0);
}

TEST_F(ImageWriters, AFailedWriteKeepsTheOldFile)
{
    image small, big;
    makeimage(small, 2, 2, 3, randombytes(12, 1));
    // 512 * 512 * 3 is 786,432 random bytes, so the file passes 65,536 bytes even in the
    // compressed formats.
    makeimage(big, 512, 512, 3, randombytes(512 * 512 * 3, 2));
    static const char *const names[] = {"keep.bmp", "keep.tga", "keep.png"};
    for(int type = 0; type < 3; type++)
    {
        ASSERT_TRUE(saveimage(names[type], type, small, false));
        std::string before = readfilebytes(tmp.file(names[type]));
        // the file system refuses the growing file half-way (as a full disk does)
        EXPECT_EXIT(savewithsmallfilelimit(names[type], type, big), testing::ExitedWithCode(0), "");
        EXPECT_EQ(readfilebytes(tmp.file(names[type])), before) << names[type];
        EXPECT_FALSE(std::filesystem::exists(tmp.file(std::string(names[type]) + ".tmp"))) << names[type];
    }
    freeimage(small);
    freeimage(big);
}

// ---- screenshot names ----------------------------------------------------------------------------------------

TEST_F(ImageWriters, ScreenshotNames)
{
    struct shotcase
    {
        const char *dir, *name;
        int format;
        const char *path;
        int type;
    };
    // A known extension in any of these spellings wins over the format setting and the name stays
    // as typed. Other names get the extension of the format: shot.jpg becomes shot.jpg.png, and b
    // with format 1 becomes b.tga. An empty name is built from the number passed in, here 1234.
    const shotcase cases[] = {
        {"", "", 2, "screenshot_1234.png", IMAGE_PNG},
        {"", "", 0, "screenshot_1234.bmp", IMAGE_BMP},
        {"", "", 1, "screenshot_1234.tga", IMAGE_TGA},
        {"", "shot.TGA", 2, "shot.TGA", IMAGE_TGA},
        {"", "shot.jpg", 2, "shot.jpg.png", IMAGE_PNG},
        {"", "shot.Bmp", 1, "shot.Bmp", IMAGE_BMP},
        {"shots", "a.png", 0, "shots/a.png", IMAGE_PNG},
        {"shots/", "", 2, "shots/screenshot_1234.png", IMAGE_PNG},
        {"deep\\er", "b", 1, "deep/er/b.tga", IMAGE_TGA},
        {"flat\\", "b", 1, "flat/b.tga", IMAGE_TGA},
        {"./shots/./", "c.png", 2, "shots/c.png", IMAGE_PNG},
    };
    for(const shotcase &c : cases)
    {
        setscreenshotdir(c.dir);
        screenshotformat = c.format;
        fixedtext path;
        // Starts at a value that is no image type, so the comparison fails if screenshotpath
        // leaves it unset.
        int type = -1;
        ASSERT_TRUE(screenshotpath(c.name, 1234, path, type)) << c.dir << " " << c.name;
        EXPECT_STREQ(path, c.path) << c.dir << " " << c.name;
        EXPECT_EQ(type, c.type) << c.dir << " " << c.name;
    }
    // the directory is made when it is missing
    EXPECT_TRUE(std::filesystem::is_directory(tmp.file("shots")));
    // a backslash is a separator in the directory made too
    EXPECT_TRUE(std::filesystem::is_directory(tmp.file("flat")));
    EXPECT_FALSE(std::filesystem::exists(tmp.file("flat\\")));

    // names from scripts stay below the home directory
    struct refusal
    {
        const char *dir, *name;
    };
    // Covers absolute paths and climbing out by "..", in the directory and in the name. In
    // "a/../.." the first ".." only cancels "a"; it is the second that leaves the home directory.
    const refusal refused[] = {{"", "/tmp/x.png"}, {"", "../x.png"}, {"/tmp", "x.png"}, {"a/../..", "x.png"}, {"..", ""}, {"", "a/../../b"}};
    for(const refusal &r : refused)
    {
        setscreenshotdir(r.dir);
        fixedtext path;
        int type = -1;
        // Cleared after the directory is set, so the single line counted below comes from
        // screenshotpath.
        clearconsole();
        EXPECT_FALSE(screenshotpath(r.name, 1, path, type)) << r.dir << " " << r.name;
        EXPECT_EQ(consolelines.count, 1) << r.dir << " " << r.name;
    }
}

// ---- the normal-map tools ----------------------------------------------------------------------------------

TEST_F(ImageWriters, FlippedAndMergedNormalMaps)
{
    REQUIRE_TOOL("convert");
    magick("-size 3x2 xc:'rgb(10,20,30)' -define png:color-type=2 n.png");
    magick("-size 3x2 xc:'rgb(40,40,40)' -colorspace Gray -define png:color-type=0 grey.png");
    magick("-size 3x2 xc:'rgb(128,128,255)' -define png:color-type=2 up.png");
    magick("-size 4x4 xc:'rgb(128,128,255)' -define png:color-type=2 other.png");

    runscripttext("flipnormalmapy flipped.tga n.png");
    std::string flipped;
    // Flipping y replaces green by 255 minus green and leaves red and blue alone: 20 becomes 235
    // (eb), between 10 (0a) and 30 (1e). Six pixels make up the 3 x 2 image.
    for(int i = 0; i < 6; i++)
        flipped += std::string("\x0a\xeb\x1e", 3);
    EXPECT_EQ(magickdecode("flipped.tga", "RGB"), flipped);
    // a grey source is widened first
    runscripttext("flipnormalmapy flippedgrey.png grey.png");
    std::string wanted;
    // Grey 40 becomes 40, 40, 40 and then 40, 215, 40. The result has unequal channels, which a
    // one-channel image could not hold.
    for(int i = 0; i < 6; i++)
        wanted += std::string("\x28\xd7\x28", 3);
    EXPECT_EQ(magickdecode("flippedgrey.png", "RGB"), wanted);

    // merging the straight-up map into a copy of itself keeps it straight up
    ASSERT_TRUE(runsilently("cp up.png merged.png"));
    runscripttext("mergenormalmaps up.png merged.png");
    std::string merged = magickdecode("merged.png", "RGB");
    ASSERT_EQ(merged.size(), 18u);
    for(size_t i = 0; i < merged.size(); i += 3)
    {
        // Rounding may move x and y one step from 127, while z must come back as exactly 254, not
        // the 255 of the source.
        EXPECT_NEAR(uint8_t(merged[i]), 127, 1);
        EXPECT_EQ(uint8_t(merged[i + 2]), 254);
    }

    // different sizes: both files stay as they were, and the reason is shown
    std::string before = readfilebytes(tmp.file("other.png"));
    clearconsole();
    runscripttext("mergenormalmaps up.png other.png");
    EXPECT_EQ(readfilebytes(tmp.file("other.png")), before);
    EXPECT_EQ(lastconsoleline(), "normal maps up.png and other.png differ in size");

    // destinations outside the home directory are refused
    clearconsole();
    runscripttext("flipnormalmapy ../escaped.png n.png");
    // The scratch directory serves as home, so "../escaped.png" would land in its parent.
    EXPECT_FALSE(std::filesystem::exists(tmp.path.parent_path() / "escaped.png"));
    EXPECT_EQ(lastconsoleline(), "cannot write \"../escaped.png\" outside the home directory");
    // a missing source is reported
    clearconsole();
    runscripttext("flipnormalmapy out.png none.png");
    EXPECT_EQ(lastconsoleline(), "could not load none.png");
}

TEST_F(ImageWriters, PlainLoadingAppliesNoModifiers)
{
    REQUIRE_TOOL("convert");
    magick("-size 2x2 xc:'rgb(10,20,30)' -define png:color-type=2 p.png");
    image img;
    // With this loader the prefix counts as part of the file name, and no such file exists. The
    // plain path then loads with its bytes untouched, red still being 10.
    EXPECT_FALSE(imagefromfile("<mad:2>p.png", img));
    ASSERT_TRUE(imagefromfile("./p.png", img));
    EXPECT_EQ(img.bytesperpixel, 3);
    EXPECT_EQ(img.pixels[0], 10);
    freeimage(img);
}

TEST_F(ImageWriters, WrittenFilesLoadAgain)
{
    image img;
    // Seven pixels of 3 bytes are 21 bytes, so BMP rows need padding here as well.
    makeimage(img, 7, 3, 4, randombytes(7 * 3 * 4, 11));
    static const char *const names[] = {"again.bmp", "again.tga", "again.png"};
    for(int rle = 0; rle < 2; rle++)
        for(int type = 0; type < 3; type++)
        {
            compresstga = rle;
            ASSERT_TRUE(saveimage(names[type], type, img, false));
            image back;
            ASSERT_TRUE(loadtextureimage(back, names[type], true, nullptr)) << names[type];
            std::string want = packedpixels(img);
            if(type == IMAGE_BMP)
            {
                // BMP files keep no alpha
                std::string rgb;
                // Drops the fourth byte of each pixel, turning the 84 bytes of RGBA into 63 bytes
                // of RGB.
                for(size_t i = 0; i < want.size(); i += 4)
                    rgb += want.substr(i, 3);
                want = rgb;
            }
            EXPECT_EQ(packedpixels(back), want) << names[type] << " rle " << rle;
            freeimage(back);
        }
    freeimage(img);
}
