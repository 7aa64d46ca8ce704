// DDS files: level sizes, FourCC codes, refused and cut-short files, files of ImageMagick and python3 read block for block, the writer's header and the generator's names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/zip.h"
#include "engine/script/ident.h"
#include "engine/texture/dds.h"
#include "tests/support/consolecapture.h"
#include "tests/support/imagetesting.h"

// Writes DDS files from lines "path fourcc pfflags width height mipmaps
// databytes [headersize pfsize]": the header as given and seeded random data.
static const char *const ddsmaker = R"(
import random, struct, sys
for line in sys.stdin:
    f = line.split()
    if not f:
        continue
    path, code, pfflags, w, h, mips, nbytes = f[0], f[1], int(f[2]), int(f[3]), int(f[4]), int(f[5]), int(f[6])
    hsize = int(f[7]) if len(f) > 7 else 124
    pfsize = int(f[8]) if len(f) > 8 else 32
    rng = random.Random(nbytes * 31 + w)
    header = struct.pack('<7I44x', hsize, 0xA1007, h, w, nbytes, 0, mips)
    header += struct.pack('<2I4s5I', pfsize, pfflags, code.encode(), 0, 0, 0, 0, 0)
    header += struct.pack('<5I', 0x401008, 0, 0, 0, 0)
    assert len(header) == 124
    with open(path, 'wb') as out:
        out.write(b'DDS ' + header + bytes(rng.randrange(256) for _ in range(nbytes)))
)";

// Fixture for the tests that touch files. Two globals outlive a test, the dbgdds switch and the
// list of mounted zip archives, so both are put back here. A test that sets either one needs no
// cleanup of its own, even when an ASSERT ends it early.
class DdsFiles : public imagefiletest
{
protected:
    void SetUp() override
    {
        imagefiletest::SetUp();
        dbgdds = 0;
    }
    void TearDown() override
    {
        // An archive left mounted would shadow files of the same path in later tests, since
        // loaddds looks in archives first. The ASSERT also ends the loop: a removal that fails
        // would otherwise leave the count unchanged and repeat forever.
        while(ziparchives.count)
            ASSERT_TRUE(removezip(ziparchives.last()->name));
        dbgdds = 0;
        imagefiletest::TearDown();
    }

    // Takes one line per file in the format ddsmaker reads. The random data is seeded from the
    // byte count and width, so files that share both hold identical bytes. A failed ASSERT in here
    // leaves only this helper, and the calling test runs on.
    void makedds(const std::string &lines)
    {
        std::vector<std::string> out;
        ASSERT_TRUE(runpython(tmp, ddsmaker, lines, out));
    }

    // The file's level data: everything after the 128 header bytes.
    std::string leveldata(const std::string &path)
    {
        // The 128 bytes are the 4 of the magic plus the 124 of the header. A file with nothing
        // after them gives an empty string.
        std::string bytes = readfilebytes(path);
        return bytes.size() > 128 ? bytes.substr(128) : std::string();
    }
};

TEST_F(DdsFiles, LevelSizesAndFormats)
{
    // DXT1 stores 8 bytes per 4 x 4 block and a level never has less than one block. 256 x 64 is
    // 64 * 16 blocks = 8192 bytes, 8 x 2 is two blocks = 16, and the last three levels (4 x 1, 2 x
    // 1, 1 x 1) take one block each.
    const int nine = 8192 + 2048 + 512 + 128 + 32 + 16 + 8 + 8 + 8;
    // Pixel format flags of 5 instead of 4 are what turn DXT1 into the variant with alpha. DXT2
    // and DXT4 are expected to load as DXT3 and DXT5. The 5 x 3 file rounds up to 2 x 1 blocks, so
    // its levels take 16 + 8 + 8 = 32 bytes.
    makedds("nine.dds DXT1 4 256 64 9 " + std::to_string(nine) + "\n"
            "alpha.dds DXT1 5 8 8 4 " + std::to_string(32 + 8 + 8 + 8) + "\n"
            "two.dds DXT2 5 8 4 1 32\n"
            "three.dds DXT3 5 8 4 1 32\n"
            "four.dds DXT4 5 8 4 1 32\n"
            "five.dds DXT5 5 8 4 1 32\n"
            "single.dds DXT5 5 16 16 0 256\n"
            "odd.dds DXT1 4 5 3 3 " + std::to_string(2 * 8 + 8 + 8) + "\n");
    struct ddscase
    {
        const char *file;
        uint32_t format;
        // For these formats bpp is the size of one block in bytes, 8 or 16, not of one pixel.
        int bpp, levels;
        int64_t bytes;
    };
    const ddscase cases[] = {
        {"nine.dds", IMAGE_DXT1, 8, 9, nine},
        {"alpha.dds", IMAGE_DXT1A, 8, 4, 56},
        {"two.dds", IMAGE_DXT3, 16, 1, 32},
        {"three.dds", IMAGE_DXT3, 16, 1, 32},
        {"four.dds", IMAGE_DXT5, 16, 1, 32},
        {"five.dds", IMAGE_DXT5, 16, 1, 32},
        {"single.dds", IMAGE_DXT5, 16, 1, 256}, // a mipmap count of 0 is one level
        {"odd.dds", IMAGE_DXT1, 8, 3, 32},       // partial blocks count whole
    };
    for(const ddscase &c : cases)
    {
        image img;
        ASSERT_TRUE(loaddds(c.file, img)) << c.file;
        EXPECT_EQ(img.compressedformat, c.format) << c.file;
        EXPECT_EQ(img.bytesperpixel, c.bpp) << c.file;
        EXPECT_EQ(img.levelcount, c.levels) << c.file;
        EXPECT_EQ(img.blocksize, 4) << c.file;
        EXPECT_EQ(img.rowpitch, 0) << c.file;
        EXPECT_EQ(imagesize(img), c.bytes) << c.file;
        EXPECT_EQ(packedpixels(img), leveldata(c.file)) << c.file;
        freeimage(img);
    }
}

// A refusal has three parts: loaddds returns false, the image stays unloaded and the console stays
// silent.
TEST_F(DdsFiles, BadFilesAreRefused)
{
    // Each line breaks some rule of the header or the data length. 64 x 64 in DXT5 needs 256 * 16
    // = 4096 bytes but short.dds has 2000; 8 x 8 has only four levels down to 1 x 1, not five;
    // 4294967295 is -1 when read as a signed width. huge.dds has a level count that fits its size,
    // but its first level alone would need 256 MiB and 16 bytes follow the header.
    makedds("fourcc.dds DXT9 5 8 8 1 64\n"
            "noflag.dds DXT1 1 8 8 1 32\n"
            "short.dds DXT5 5 64 64 1 2000\n"
            "shortlevels.dds DXT1 4 64 64 7 600\n"
            "wide.dds DXT1 4 32768 4 1 64\n"
            "tall.dds DXT1 4 4 16385 1 64\n"
            "zero.dds DXT1 4 0 4 1 8\n"
            "levels.dds DXT1 4 8 8 5 48\n"
            "huge.dds DXT5 5 16384 16384 15 16\n"
            "negative.dds DXT1 4 4294967295 4 1 8\n"
            "header.dds DXT1 4 4 4 1 8 100\n"
            "pixelformat.dds DXT1 4 4 4 1 8 124 24\n");
    writefilebytes(tmp.file("magic.dds"), "DDX " + std::string(124 + 8, '\0'));
    // 64 bytes in all, so the file ends inside the header.
    writefilebytes(tmp.file("cut.dds"), "DDS " + std::string(60, '\0'));
    const char *const files[] = {"fourcc.dds", "noflag.dds", "short.dds", "shortlevels.dds", "wide.dds", "tall.dds", "zero.dds",
                                 "levels.dds", "huge.dds", "negative.dds", "header.dds", "pixelformat.dds", "magic.dds",
                                 "cut.dds", "absent.dds"};
    for(const char *f : files)
    {
        image img;
        // Cleared for each file, so that the count below belongs to this file alone.
        clearconsole();
        EXPECT_FALSE(loaddds(f, img)) << f;
        EXPECT_FALSE(imageloaded(img)) << f;
        EXPECT_EQ(consolelines.count, 0) << f;
    }
}

TEST_F(DdsFiles, DebugLinePerFile)
{
    // 8 x 4 is two blocks of 16 bytes and 4 x 2 one more, which makes the 48.
    makedds("d.dds DXT5 5 8 4 2 48\n");
    dbgdds = 1;
    clearconsole();
    image img;
    ASSERT_TRUE(loaddds("d.dds", img));
    EXPECT_EQ(lastconsoleline(), "d.dds: format 0x83F3, 8 x 4, 2 mipmaps");
    freeimage(img);
}

TEST_F(DdsFiles, FilesOfOtherWritersLoadBlockForBlock)
{
    REQUIRE_TOOL("convert");
    magick("-seed 9 -size 64x32 plasma:fractal -define dds:compression=dxt1 dxt1.dds");
    // The fx expression makes alpha grow from the top row to the bottom, so the alpha half of the
    // DXT5 blocks carries varying data too.
    magick("-seed 9 -size 32x32 plasma:fractal -alpha set -channel A -fx 'j/h' +channel -define dds:compression=dxt5 dxt5.dds");
    makedds("dxt3.dds DXT3 5 32 16 6 " + std::to_string(512 + 128 + 32 + 16 + 16 + 16) + "\n");
    struct othercase
    {
        const char *file;
        uint32_t format;
        int w, h;
    };
    const othercase cases[] = {{"dxt1.dds", IMAGE_DXT1, 64, 32}, {"dxt5.dds", IMAGE_DXT5, 32, 32}, {"dxt3.dds", IMAGE_DXT3, 32, 16}};
    for(const othercase &c : cases)
    {
        image img;
        ASSERT_TRUE(loaddds(c.file, img)) << c.file;
        EXPECT_EQ(img.compressedformat, c.format) << c.file;
        EXPECT_EQ(img.width, c.w) << c.file;
        EXPECT_EQ(img.height, c.h) << c.file;
        // How many levels ImageMagick writes is left open; the comparison of the level data below
        // covers however many there are.
        EXPECT_GE(img.levelcount, 1) << c.file;
        EXPECT_EQ(packedpixels(img), leveldata(c.file)) << c.file;

        // written again: the same blocks under our own header, which
        // ImageMagick decodes to the same picture
        ASSERT_TRUE(writedds("again.dds", img));
        EXPECT_EQ(leveldata("again.dds"), leveldata(c.file)) << c.file;
        if(c.format != IMAGE_DXT3)
        {
            // PNG32 forces RGBA output on both sides, so a difference in alpha would show up as
            // well.
            magick(std::string(c.file) + " PNG32:theirs.png");
            magick("again.dds PNG32:ours.png");
            EXPECT_EQ(magickdifference("theirs.png", "ours.png"), 0) << c.file;
        }
        freeimage(img);
    }
}

TEST_F(DdsFiles, WrittenHeadersDescribeTheLevels)
{
    image img;
    initimage(img, 256, 64, 8, 9, 4, IMAGE_DXT1);
    std::vector<uint8_t> blocks = randombytes(size_t(imagesize(img)), 5);
    memcpy(img.pixels, blocks.data(), blocks.size());
    ASSERT_TRUE(writedds("out.dds", img));
    std::string bytes = readfilebytes(tmp.file("out.dds"));
    ASSERT_EQ(bytes.size(), 128u + blocks.size());
    ddsheader h;
    // The header starts after the 4 magic bytes. It is copied out rather than read through a cast
    // pointer, which avoids alignment trouble.
    memcpy(&h, bytes.data() + 4, sizeof(h));
    EXPECT_EQ(bytes.substr(0, 4), "DDS ");
    EXPECT_EQ(h.size, 124u);
    EXPECT_EQ(h.flags, 0xA1007u);
    EXPECT_EQ(h.width, 256u);
    EXPECT_EQ(h.height, 64u);
    EXPECT_EQ(h.mipmapcount, 9u);
    // The sum of all nine levels, 10952 bytes, not the size of the first level alone.
    EXPECT_EQ(h.linearsize, uint32_t(8192 + 2048 + 512 + 128 + 32 + 16 + 8 + 8 + 8));
    EXPECT_EQ(h.format.size, 32u);
    EXPECT_EQ(h.format.flags, 4u);
    EXPECT_EQ(memcmp(&h.format.fourcc, "DXT1", 4), 0);
    EXPECT_EQ(h.caps, 0x401008u);
    freeimage(img);

    initimage(img, 4, 4, 16, 1, 4, IMAGE_DXT5);
    memset(img.pixels, 0, 16);
    ASSERT_TRUE(writedds("five.dds", img));
    bytes = readfilebytes(tmp.file("five.dds"));
    memcpy(&h, bytes.data() + 4, sizeof(h));
    // DXT5 is written with flags 5 where DXT1 above had 4, the same distinction the loader makes
    // between DXT1 with and without alpha.
    EXPECT_EQ(h.format.flags, 5u);
    EXPECT_EQ(memcmp(&h.format.fourcc, "DXT5", 4), 0);
    freeimage(img);

    // plain images are not DDS material, and nothing is left behind
    initimage(img, 4, 4, 3);
    EXPECT_FALSE(writedds("plain.dds", img));
    EXPECT_FALSE(std::filesystem::exists(tmp.file("plain.dds")));
    freeimage(img);
}

TEST_F(DdsFiles, ZipEntriesComeFirst)
{
    REQUIRE_TOOL("zip");
    ASSERT_TRUE(runsilently("mkdir -p staging/packages/d packages/d"));
    // The same path exists in the archive as DXT1 and on disk as DXT5, so the format of the loaded
    // image tells which one was read.
    makedds("staging/packages/d/z.dds DXT1 4 8 8 1 32\npackages/d/z.dds DXT5 5 8 8 1 64\n");
    // Zipped from inside staging so that the entry names start with packages/, matching the path
    // given to loaddds.
    ASSERT_TRUE(runsilently("cd staging && zip -q -r ../d.zip packages"));
    ASSERT_TRUE(addzip("d.zip", nullptr, nullptr));
    image img;
    ASSERT_TRUE(loaddds("packages/d/z.dds", img));
    EXPECT_EQ(img.compressedformat, uint32_t(IMAGE_DXT1));
    EXPECT_EQ(packedpixels(img), leveldata("staging/packages/d/z.dds"));
    freeimage(img);
}

TEST(DdsNames, GeneratorDestinations)
{
    struct namecase
    {
        const char *source, *destination, *want;
    };
    // An empty or null destination derives the name from the source: .png is replaced, while .jpeg
    // stays and gets .dds appended. In ".png" the dot starts the name, so nothing is stripped. A
    // null want marks a refusal: a path that climbs out, an absolute one, or x/../../a.dds, which
    // ends one level above its start.
    const namecase cases[] = {
        {"packages/x/stone.png", "", "packages/x/stone.dds"},
        {"packages/x/stone", "", "packages/x/stone.dds"},
        {"packages/x/stone.jpeg", "", "packages/x/stone.jpeg.dds"},
        {"a.png", "b/out.dds", "b/out.dds"},
        {"a.png", nullptr, "a.dds"},
        {".png", "", ".png.dds"},
        {"../a.png", "", nullptr},
        {"a.png", "/tmp/a.dds", nullptr},
        {"a.png", "x/../../a.dds", nullptr},
    };
    for(const namecase &c : cases)
    {
        fixedtext out;
        clearconsole();
        bool ok = ddsdestinationname(out, c.source, c.destination);
        EXPECT_EQ(ok, c.want != nullptr) << c.source;
        if(c.want)
            EXPECT_STREQ(out, c.want) << c.source;
        else
            EXPECT_EQ(consolelines.count, 1) << c.source;
    }
    // a name that would be cut to fit is refused
    std::string longname(257, 'n');
    fixedtext out;
    // With .dds added this would be 261 characters. The 255 characters tried next give 259, which
    // with the terminator fill 260 bytes and are still accepted whole.
    EXPECT_FALSE(ddsdestinationname(out, longname.c_str(), ""));
    EXPECT_TRUE(ddsdestinationname(out, (longname.substr(0, 255)).c_str(), ""));
    EXPECT_EQ(strlen(out), 259u);
}
