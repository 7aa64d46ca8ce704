// GL texture upload on Mesa under the test's own display: GPU sizes, the formats asked for (recorded at the upload call), mip chains, pitched rows, driver mipmaps and compressed chains.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <vector>

#include "engine/core/gltexcaps.h"
#include "engine/texture/glupload.h"
#include "tests/support/glwindow.h"
#include "tests/support/imagetesting.h"

namespace
{

// What one upload call asked for.
struct uploadcall
{
    // Holds the arguments as passed, before the driver can substitute a format of its own. pixels
    // is kept for comparing addresses; the record does not own the memory.
    GLenum target;
    int level;
    GLenum internal;
    int w, h;
    GLenum format;
    const void *pixels;
    bool compressed;
};

std::vector<uploadcall> uploads;
std::vector<std::pair<GLenum, int>> pixelstores;
// The real entry points. The recorders pass every call on to them, so the textures really exist
// and can be queried after the upload.
texuploadcalls plaincalls;

// Notes the request, then forwards it unchanged.
void recordteximage2d(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border, GLenum format, GLenum type,
                      const void *pixels)
{
    uploads.push_back({target, level, GLenum(internal), w, h, format, pixels, false});
    plaincalls.teximage2d(target, level, internal, w, h, border, format, type, pixels);
}

void recordcompressed2d(GLenum target, GLint level, GLenum format, GLsizei w, GLsizei h, GLint border, GLsizei size, const void *data)
{
    uploads.push_back({target, level, format, w, h, 0, data, true});
    plaincalls.compressedteximage2d(target, level, format, w, h, border, size, data);
}

// Keeps every change in order, including those that put a setting back, so tests have to tell a
// setting from its reset.
void recordpixelstore(GLenum name, GLint value)
{
    pixelstores.push_back({name, value});
    plaincalls.pixelstore(name, value);
}

// Puts recorders in place of the upload calls in texupload and gives each test a fresh texture
// name. Settings and capability flags are global and freely changed by the tests, so all of them
// are saved here and restored at the end.
class GLUpload : public testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_GLWINDOW();
        // TearDown reads these back by position, so a setting added here needs its matching index
        // there.
        saved = {usenp2, maxtexsize, texcompress, usetexcompress, hwmipmap, hwtexsize, texreduce};
        savedcompression = glcaps.hastexcompression;
        savednp2 = glcaps.hasnpot;
        // Has to come before the replacements: copied afterwards, plaincalls would hold the
        // recorders themselves and they would call each other without end.
        plaincalls = texupload;
        texupload.teximage2d = recordteximage2d;
        texupload.compressedteximage2d = recordcompressed2d;
        texupload.pixelstore = recordpixelstore;
        uploads.clear();
        pixelstores.clear();
        glGenTextures(1, &id);
    }
    void TearDown() override
    {
        if(!sharedglwindow().screen)
            return;
        texupload = plaincalls;
        glDeleteTextures(1, &id);
        usenp2 = saved[0];
        maxtexsize = saved[1];
        texcompress = saved[2];
        usetexcompress = saved[3];
        hwmipmap = saved[4];
        hwtexsize = saved[5];
        texreduce = saved[6];
        glcaps.hastexcompression = savedcompression;
        glcaps.hasnpot = savednp2;
    }

    // Asks the driver what it really stored. Binding id is a side effect that later GL calls in a
    // test will see.
    int levelparam(int level, GLenum name)
    {
        glBindTexture(GL_TEXTURE_2D, id);
        GLint value = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, name, &value);
        return value;
    }

    GLuint id = 0;
    std::vector<int> saved;
    bool savedcompression = false, savednp2 = false;
};

TEST_F(GLUpload, GPUSizeFromRoundingLimitsAndFactor)
{
    // Large enough for the biggest case; the smaller ones read just the start of it.
    std::vector<uint8_t> pixels(1024 * 1024 * 3, 100);
    struct sizecase
    {
        int w, h, filter, np2, maxsize;
        int gotw, goth;
    } cases[] = {
        {48, 20, 2, 0, 0, 64, 16},       // 48 is not below 64 - 16; 20 is below 32 - 8
        {48, 20, 2, 1, 0, 48, 20},       // kept with the extension on
        {1024, 1024, 2, 0, 256, 256, 256}, // maxtexsize caps mipmapped textures
        {1024, 1024, 1, 0, 256, 1024, 1024}, // but not filtered ones
    };
    // Filter 2 asks for mipmaps and filter 1 does not, which is why the last two cases differ only
    // in that column.
    for(const sizecase &c : cases)
    {
        if(c.np2 && !glcaps.hasnpot)
            continue;
        usenp2 = c.np2;
        maxtexsize = c.maxsize;
        texcompress = 0;
        gltexture(id, c.w, c.h, pixels.data(), 0, c.filter, GL_RGB, GL_TEXTURE_2D, 0, 0, 0, true);
        EXPECT_EQ(levelparam(0, GL_TEXTURE_WIDTH), c.gotw) << c.w << "x" << c.h;
        EXPECT_EQ(levelparam(0, GL_TEXTURE_HEIGHT), c.goth) << c.w << "x" << c.h;
    }
    struct fitcase
    {
        int w, h;
        bool compression;
        // The 512 cases pass a reduction factor of 2, which halves the size only while compression
        // is off. The others show the rounding: 5 is below 8 - 2 and drops to 4, but 6 is not and
        // rises to 8. Likewise 23 is below 32 - 8 and drops to 16, while 24 rises to 32.
        int gotw, goth;
    } fits[] = {{512, 512, false, 256, 256}, {512, 512, true, 512, 512}, {5, 6, true, 4, 8}, {23, 24, true, 16, 32}, {3, 1, true, 4, 1}};
    usenp2 = 0;
    maxtexsize = 0;
    for(const fitcase &f : fits)
    {
        glcaps.hastexcompression = f.compression;
        usetexcompress = f.compression ? 1 : 0;
        int w = 0, h = 0;
        fittexturesize(f.w, f.h, true, false, GL_TEXTURE_2D, 2 * (f.w == 512), w, h);
        EXPECT_EQ(w, f.gotw) << f.w << "x" << f.h;
        EXPECT_EQ(h, f.goth) << f.w << "x" << f.h;
    }
    int w = 0, h = 0;
    // Rectangle textures take sizes that are not powers of two, so 48x20 is kept although usenp2
    // is 0.
    fittexturesize(48, 20, true, false, GL_TEXTURE_RECTANGLE_ARB, 0, w, h);
    EXPECT_EQ(w, 48);
    EXPECT_EQ(h, 20);
}

// llvmpipe stores a generic request as DXT1, so only the call shows which was asked.
TEST_F(GLUpload, CompressionAskedForFromTheSizeThreshold)
{
    REQUIRE_DRIVER_FEATURE(glcaps.hastexcompression, "GL_ARB_texture_compression");
    std::vector<uint8_t> pixels(1024 * 512 * 3, 77);
    struct compresscase
    {
        int w, h, filter, usecompress;
        GLenum internal;
    } cases[] = {
        {1024, 512, 2, 2, GL_COMPRESSED_RGB_S3TC_DXT1_EXT},
        {1024, 512, 2, 1, GL_COMPRESSED_RGB_ARB},
        {512, 512, 2, 2, GL_RGB},
        {1024, 512, 1, 2, GL_RGB},
    };
    texcompress = 1024;
    // The longer side is held against the threshold, so 1024x512 reaches 1024 and 512x512 does
    // not. A setting of 2 names DXT1, a setting of 1 leaves the choice to the driver, and without
    // mipmaps no compression is asked for.
    for(const compresscase &c : cases)
    {
        usetexcompress = c.usecompress;
        uploads.clear();
        gltexture(id, c.w, c.h, pixels.data(), 0, c.filter, GL_RGB, GL_TEXTURE_2D, 0, 0, 0, true);
        ASSERT_FALSE(uploads.empty());
        EXPECT_EQ(uploads[0].internal, c.internal) << c.w << "x" << c.h << " filter " << c.filter << " usetexcompress " << c.usecompress;
        EXPECT_EQ(uploads[0].format, GLenum(GL_RGB));
        EXPECT_EQ(levelparam(0, GL_TEXTURE_COMPRESSED) != 0, c.internal != GL_RGB);
    }
}

TEST_F(GLUpload, MipChainHalvesToOneAndKeepsASideOfOne)
{
    std::vector<uint8_t> pixels = randombytes(4 * 1 * 4, 3);
    gltexture(id, 4, 1, pixels.data(), 0, 2, GL_RGBA, GL_TEXTURE_2D);
    ASSERT_EQ(uploads.size(), 3u);
    // The side that has reached 1 stays there while the other goes on halving; stopping at the
    // first 1 would leave the chain incomplete.
    int sizes[3][2] = {{4, 1}, {2, 1}, {1, 1}};
    for(int i = 0; i < 3; i++)
    {
        EXPECT_EQ(uploads[i].level, i);
        EXPECT_EQ(uploads[i].w, sizes[i][0]);
        EXPECT_EQ(uploads[i].h, sizes[i][1]);
        EXPECT_EQ(levelparam(i, GL_TEXTURE_WIDTH), sizes[i][0]);
    }
    // level 1 averages pairs of the source
    std::vector<uint8_t> level1(2 * 4);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 1, GL_RGBA, GL_UNSIGNED_BYTE, level1.data());
    // Only the first texel of level 1 is checked: the truncated mean of source texels 0 and 1,
    // channel by channel.
    for(int c = 0; c < 4; c++)
        EXPECT_EQ(level1[c], (pixels[c] + pixels[4 + c]) / 2) << c;
}

TEST_F(GLUpload, PitchedRowsUseARowLengthOrARepackedCopy)
{
    // A row is 6 x 3 = 18 bytes. Padded to a multiple of 4 it is 20, so GL can step over the gap
    // by itself. No alignment turns 18 into 19, so that pitch needs a tightly packed copy.
    for(int pitch : {20, 19})
    {
        // The 64 spare bytes leave room for moving the start forward by up to 7.
        std::vector<uint8_t> buffer(64 + pitch * 5);
        // an address aligned to 8, so only the pitch decides
        uint8_t *rows = buffer.data() + (8 - uintptr_t(buffer.data()) % 8) % 8;
        std::vector<uint8_t> random = randombytes(pitch * 5, pitch);
        memcpy(rows, random.data(), random.size());
        uploads.clear();
        pixelstores.clear();
        gltexture(id, 6, 5, rows, 0, 1, GL_RGB, GL_TEXTURE_2D, 6, 5, pitch);
        ASSERT_EQ(uploads.size(), 1u);
        bool rowlength = false;
        int alignment = 0;
        for(const auto &s : pixelstores)
        {
            // The value 0 is the reset after the upload and must not hide the 6 that was set
            // before it.
            if(s.first == GL_UNPACK_ROW_LENGTH && s.second)
                rowlength = s.second == 6;
            if(s.first == GL_UNPACK_ALIGNMENT)
                alignment = s.second;
        }
        if(pitch == 20)
        {
            EXPECT_TRUE(rowlength);
            EXPECT_EQ(alignment, 4);
            // The same address proves that the rows were handed over without a copy.
            EXPECT_EQ(uploads[0].pixels, rows);
        }
        else
        {
            EXPECT_FALSE(rowlength);
            EXPECT_NE(uploads[0].pixels, rows);
        }
        std::vector<uint8_t> back(6 * 5 * 3);
        glBindTexture(GL_TEXTURE_2D, id);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, back.data());
        for(int y = 0; y < 5; y++)
            EXPECT_EQ(0, memcmp(back.data() + y * 18, rows + y * pitch, 18)) << "pitch " << pitch << " row " << y;
        GLint length = -1;
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &length);
        // Unpack state outlives the call: a row length left at 6 would skew every later upload of
        // another width.
        EXPECT_EQ(length, 0);
    }
}

TEST_F(GLUpload, DriverMipmapsUploadOnlyLevelZero)
{
    REQUIRE_DRIVER_FEATURE(glcaps.hasgeneratemipmap, "GL_SGIS_generate_mipmap");
    hwmipmap = 1;
    texcompress = 16;
    // Compression is switched on as well where it exists, to show that the driver's mipmaps and a
    // compressed format work in one upload.
    usetexcompress = glcaps.hastexcompression ? 2 : 0;
    std::vector<uint8_t> pixels(32 * 32 * 3, 50);
    gltexture(id, 32, 32, pixels.data(), 0, 2, GL_RGB, GL_TEXTURE_2D, 0, 0, 0, true);
    ASSERT_EQ(uploads.size(), 1u);
    GLint generate = 0;
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, &generate);
    EXPECT_EQ(generate, GL_TRUE);
    if(glcaps.hastexcompression)
    {
        EXPECT_EQ(uploads[0].internal, GLenum(GL_COMPRESSED_RGB_S3TC_DXT1_EXT));
    }
    // stored compressed levels never ask the driver for mipmaps
    GLuint other = 0;
    glGenTextures(1, &other);
    // The levels 32, 16, 8, 4, 2 and 1 need 64, 16, 4, 1, 1 and 1 blocks of 8 bytes, since even a
    // 1x1 level fills a whole block.
    std::vector<uint8_t> blocks(8 * (64 + 16 + 4 + 1 + 1 + 1), 0);
    uploads.clear();
    glcompressedtexture(other, 32, 32, blocks.data(), 4, 8, 6, 0, 2, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_TEXTURE_2D);
    // Nothing is bound here: the query relies on glcompressedtexture leaving other bound. With id
    // still bound it would read GL_TRUE from the upload above.
    glGetTexParameteriv(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, &generate);
    EXPECT_EQ(generate, GL_FALSE);
    EXPECT_EQ(uploads.size(), 6u);
    glDeleteTextures(1, &other);
}

TEST_F(GLUpload, CompressedChainStartsAtItsFirstFittingLevel)
{
    REQUIRE_DRIVER_FEATURE(glcaps.hass3tc, "GL_EXT_texture_compression_s3tc");
    // A pretended hardware limit puts the 2048 level out of reach whatever the real driver allows.
    hwtexsize = 1024;
    maxtexsize = 0;
    size_t total = 0;
    for(int s = 2048; s >= 1; s /= 2)
        total += size_t((s + 3) / 4) * ((s + 3) / 4) * 8;
    std::vector<uint8_t> blocks(total, 0x55);
    glcompressedtexture(id, 2048, 2048, blocks.data(), 4, 8, 12, 0, 2, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_TEXTURE_2D);
    // Twelve levels are stored from 2048 down to 1; one is skipped, and the remaining eleven are
    // numbered from 0 again.
    ASSERT_EQ(uploads.size(), 11u);
    EXPECT_EQ(uploads[0].level, 0);
    EXPECT_EQ(uploads[0].w, 1024);
    // the data of the skipped 2048 level is passed over
    EXPECT_EQ(uploads[0].pixels, blocks.data() + 512 * 512 * 8);
    EXPECT_EQ(uploads[10].w, 1);
    EXPECT_EQ(levelparam(0, GL_TEXTURE_WIDTH), 1024);
    EXPECT_EQ(levelparam(10, GL_TEXTURE_WIDTH), 1);
}

// Plain lookups that need no GL context, hence TEST without the fixture.
TEST(GLUploadTables, FormatsAndAlignment)
{
    EXPECT_EQ(formatbytes(GL_LUMINANCE_ALPHA), 2);
    EXPECT_EQ(formatbytes(GL_DEPTH_COMPONENT), 4);
    EXPECT_EQ(bindtargetof(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_ARB), GLenum(GL_TEXTURE_CUBE_MAP_ARB));
    EXPECT_EQ(uncompressedvariant(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT), GLenum(GL_RGBA));
    // Zero says that the format is not a compressed one.
    EXPECT_EQ(uncompressedvariant(GL_RGB), 0u);
    alignas(8) uint8_t buffer[16] = {};
    // The alignment has to suit both the address and the row size: 6 x 3 = 18 bytes allows 2, an
    // odd address allows just 1 even with 32-byte rows, and 8-byte rows at an address aligned to 8
    // allow the full 8.
    EXPECT_EQ(rowalignment(buffer, 6, 3), 2);
    EXPECT_EQ(rowalignment(buffer + 1, 8, 4), 1);
    EXPECT_EQ(rowalignment(buffer, 2, 4), 8);
}

} // namespace
