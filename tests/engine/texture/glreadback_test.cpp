// Pictures read back from GL on Mesa under the test's own display: screenshots against ImageMagick's import of the window, and DDS files from the driver's compression.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <string>
#include <vector>

#include "engine/core/gltexcaps.h"
#include "engine/script/runscript.h"
#include "engine/texture/dds.h"
#include "engine/texture/glreadback.h"
#include "engine/texture/glupload.h"
#include "engine/texture/imagewrite.h"
#include "engine/texture/texture.h"
#include "tests/support/consolecapture.h"
#include "tests/support/glwindow.h"
#include "tests/support/imagetesting.h"

namespace
{

// Needs both a GL window and ImageMagick. The tests change usetexcompress, which is global, so the
// fixture saves it on entry and puts it back afterwards.
class GLReadback : public imagefiletest
{
protected:
    void SetUp() override
    {
        REQUIRE_GLWINDOW();
        REQUIRE_TOOL("convert");
        imagefiletest::SetUp();
        texturesready = true;
        savedcompress = usetexcompress;
    }
    void TearDown() override
    {
        // googletest runs TearDown even when SetUp ended early. Without a window nothing was saved
        // and the base class was not set up, so there is nothing to undo.
        if(!sharedglwindow().screen)
            return;
        usetexcompress = savedcompress;
        imagefiletest::TearDown();
    }

    // A frame of four coloured quads on a grey ground.
    void drawframe()
    {
        glViewport(0, 0, 64, 64);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // One unit is one pixel of the 64x64 window and y grows upwards, so quad edges at whole
        // numbers fall on pixel borders and leave no partly covered pixels.
        glOrtho(0, 64, 0, 64, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // With texturing on, whatever texture is bound would tint the quads.
        glDisable(GL_TEXTURE_2D);
        glClearColor(0.5f, 0.5f, 0.5f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        const float colours[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}};
        glBegin(GL_QUADS);
        for(int i = 0; i < 4; i++)
        {
            // The quads climb to the right: the first covers x 4 to 14 and y 3 to 23, the last x
            // 49 to 59 and y 33 to 53. With four different colours, a screenshot that is flipped
            // or mirrored cannot equal the window.
            float x = float(4 + 15 * i), y = float(3 + 10 * i);
            glColor3fv(colours[i]);
            glVertex2f(x, y);
            glVertex2f(x + 10, y);
            glVertex2f(x + 10, y + 20);
            glVertex2f(x, y + 20);
        }
        glEnd();
        // Waits until the drawing is complete.
        glFinish();
    }

    int savedcompress = 0;
};

TEST_F(GLReadback, ScreenshotEqualsTheImportOfTheWindow)
{
    REQUIRE_TOOL("import");
    REQUIRE_TOOL("identify");
    // The import command below finds the window by this title, so the two strings must agree.
    SDL_WM_SetCaption("glreadback screenshot", nullptr);
    drawframe();
    // A swap leaves the contents of the back buffer undefined, so the same frame has to be drawn
    // again before it is read.
    SDL_GL_SwapBuffers();
    // the back buffer, which is read, holds the frame shown
    drawframe();
    ASSERT_TRUE(screenshot("shot.png"));
    // The upper-case extension checks that the format is picked without regard to case.
    ASSERT_TRUE(screenshot("shot.TGA"));
    ASSERT_TRUE(screenshot("shot.bmp"));
    ASSERT_TRUE(runsilently("import -window 'glreadback screenshot' shown.png 2>/dev/null"));
    EXPECT_EQ(magicksize("shot.png"), "64x64");
    EXPECT_EQ(magicksize("shown.png"), "64x64");
    EXPECT_EQ(magickdifference("shot.png", "shown.png"), 0);
    // A TGA may store its rows bottom up; -auto-orient applies the origin given in the header
    // before the pictures are compared. The && makes a failure of either conversion fail the
    // assertion.
    ASSERT_TRUE(runsilently("convert shot.TGA -auto-orient tga.png && convert shot.bmp bmp.png"));
    EXPECT_EQ(magickdifference("tga.png", "shown.png"), 0);
    EXPECT_EQ(magickdifference("bmp.png", "shown.png"), 0);
    // An extra check of the PNG structure, made where the tool is installed and left out
    // elsewhere.
    if(havecommand("pngcheck"))
    {
        EXPECT_TRUE(runsilently("pngcheck -q shot.png"));
    }
    // names from scripts stay below the home directory
    EXPECT_FALSE(screenshot("../outside.png"));
    EXPECT_FALSE(screenshot("/tmp/outside.png"));
}

// Runs gendds on an opaque and on a translucent picture, then checks the files in three ways:
// their headers, their blocks against the driver's texture, and their look as decoded by
// ImageMagick.
TEST_F(GLReadback, GenddsWritesTheDriversCompressionAsDDS)
{
    REQUIRE_DRIVER_FEATURE(glcaps.hass3tc, "GL_EXT_texture_compression_s3tc");
    magick("-size 64x32 gradient:red-blue -type TrueColor source.png");
    magick("-size 32x32 gradient:'rgba(255,255,255,1)'-'rgba(0,0,0,0)' -type TrueColorAlpha PNG32:alpha.png");
    // At 2 the S3TC formats are asked for by name. The picture without alpha then becomes DXT1 and
    // the one with alpha DXT5.
    usetexcompress = 2;
    runscript("gendds source.png \"\"");
    EXPECT_TRUE(consolehas("compressed as DXT1"));
    EXPECT_TRUE(consolehas("wrote DDS file source.dds"));
    runscript("gendds alpha.png out.dds");
    EXPECT_TRUE(consolehas("compressed as DXT5"));
    EXPECT_TRUE(consolehas("wrote DDS file out.dds"));

    image dxt1, dxt5;
    ASSERT_TRUE(loaddds("source.dds", dxt1));
    EXPECT_EQ(dxt1.compressedformat, uint32_t(GL_COMPRESSED_RGB_S3TC_DXT1_EXT));
    // The longer side sets the length of the chain: 64, 32, 16, 8, 4, 2, 1 makes 7 levels.
    EXPECT_EQ(dxt1.levelcount, 7);
    ASSERT_TRUE(loaddds("out.dds", dxt5));
    EXPECT_EQ(dxt5.compressedformat, uint32_t(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT));
    // the blocks are the driver's
    textureentry *t = lookuptexture("<compress>source.png");
    ASSERT_NE(t, nullptr);
    std::string blocks(size_t(imagesize(dxt1)), '\0');
    glBindTexture(GL_TEXTURE_2D, t->id);
    glGetCompressedTexImageARB_(GL_TEXTURE_2D, 0, blocks.data());
    // DXT1 takes 8 bytes for 16 pixels, half a byte each, so level 0 is the first 1024 bytes. The
    // buffer is sized for the whole chain and is larger than this comparison needs.
    EXPECT_EQ(0, memcmp(blocks.data(), dxt1.pixels, 64 * 32 / 2));
    freeimage(dxt1);
    freeimage(dxt5);
    // ImageMagick decodes them to the source, within the loss of DXT
    EXPECT_EQ(magicksize("source.dds"), "64x32");
    std::string out;
    // compare fails when the pictures differ at all, which DXT makes them
    ASSERT_TRUE(runcommand("compare -metric MAE source.dds source.png null: 2>&1; true", out));
    ASSERT_FALSE(out.empty());
    // compare prints the error first and a normalised value in brackets after it; atof stops at
    // the space between them. With 16-bit quantum depth, 2000 of 65535 is about 3 percent.
    EXPECT_LT(atof(out.c_str()), 2000.0) << out;

    runscript("gendds missing.png \"\"");
    EXPECT_TRUE(consolehas("failed loading missing.png"));
    // An output name that climbs out of the directory must not produce a file there.
    runscript("gendds source.png ../escape.dds");
    EXPECT_FALSE(runsilently("test -e ../escape.dds"));
}

TEST_F(GLReadback, GenddsWithoutS3TCLeavesTheHintAlone)
{
    // No driver feature is required here: with usetexcompress at 1, not the 2 of the test before,
    // gendds has to refuse even on a driver that offers S3TC.
    usetexcompress = 1;
    GLint before = 0, after = 0;
    // GL_FASTEST differs from the initial GL_DONT_CARE, so both a changed hint and one reset to
    // its default would show up below.
    glHint(GL_TEXTURE_COMPRESSION_HINT_ARB, GL_FASTEST);
    glGetIntegerv(GL_TEXTURE_COMPRESSION_HINT_ARB, &before);
    magick("-size 8x8 xc:red plain.png");
    EXPECT_FALSE(gendds("plain.png", ""));
    EXPECT_TRUE(consolehas("OpenGL driver does not support S3TC texture compression"));
    glGetIntegerv(GL_TEXTURE_COMPRESSION_HINT_ARB, &after);
    EXPECT_EQ(after, before);
    EXPECT_FALSE(runsilently("test -e plain.dds"));
}

// Takes each file two ways, through loaddds for the stored blocks and through findtexture for the
// upload, then compares first the blocks and then the decoded pixels.
TEST_F(GLReadback, DDSFilesOfImageMagickUploadTheirBlocksUnchanged)
{
    REQUIRE_DRIVER_FEATURE(glcaps.hass3tc, "GL_EXT_texture_compression_s3tc");
    struct ddscase
    {
        const char *compression, *type, *map;
        GLenum format;
        int blockbytes;
    } cases[] = {{"dxt1", "TrueColor", "RGB", GL_RGB, 8}, {"dxt5", "TrueColorAlpha", "RGBA", GL_RGBA, 16}};
    for(const ddscase &c : cases)
    {
        std::string file = std::string("magick_") + c.compression + ".dds";
        // Only the DXT5 case gets an alpha ramp from left to right, which gives its alpha blocks
        // something to encode. Turning mipmaps off leaves a single level in the file.
        magick(std::string("-size 32x32 plasma:fractal -seed 4 ") + (c.format == GL_RGBA ? "-channel A -fx 'i/w' +channel " : "") +
               "-type " + c.type + " -define dds:compression=" + c.compression + " -define dds:mipmaps=0 " + file);
        image stored;
        ASSERT_TRUE(loaddds(file.c_str(), stored)) << file;
        textureentry *t = findtexture(file.c_str(), 0, false, true);
        // A failed load returns fallbacktexture, not null, so that is what has to be ruled out.
        ASSERT_NE(t, fallbacktexture) << file;
        EXPECT_TRUE(t->type & TEX_COMPRESSED);
        // 32x32 pixels are 8x8 blocks: 512 bytes for DXT1 and 1024 for DXT5.
        std::string blocks(size_t(8 * 8 * c.blockbytes), '\0');
        glBindTexture(GL_TEXTURE_2D, t->id);
        glGetCompressedTexImageARB_(GL_TEXTURE_2D, 0, blocks.data());
        EXPECT_EQ(0, memcmp(blocks.data(), stored.pixels, blocks.size())) << file;
        freeimage(stored);
        // GL's decode against ImageMagick's, within one step of rounding
        int channels = c.format == GL_RGBA ? 4 : 3;
        std::string gl(size_t(32 * 32 * channels), '\0');
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, c.format, GL_UNSIGNED_BYTE, gl.data());
        std::string decoded = magickdecode(file, c.map);
        // The loop below indexes both strings by the length of one, so unequal sizes have to stop
        // the test here.
        ASSERT_EQ(decoded.size(), gl.size()) << file;
        int worst = 0;
        // char may be signed, in which case a byte of 200 would read as -56; the casts through
        // uint8_t keep the differences true.
        for(size_t i = 0; i < gl.size(); i++)
            worst = std::max(worst, std::abs(int(uint8_t(gl[i])) - int(uint8_t(decoded[i]))));
        EXPECT_LE(worst, 1) << file;
    }
}

} // namespace
