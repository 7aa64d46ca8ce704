// The texture table on Mesa under the test's own display: shared entries, stubs, cube maps, reloading and the GL reset.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <string>
#include <vector>

#include "engine/core/gltexcaps.h"
#include "engine/script/runscript.h"
#include "engine/texture/glupload.h"
#include "engine/texture/texture.h"
#include "tests/support/consolecapture.h"
#include "tests/support/glwindow.h"
#include "tests/support/imagetesting.h"

namespace
{

// Fixture for the texture table. Each test writes its images with ImageMagick, loads them by name
// and compares the GL pixels through readback.
class TextureTable : public imagefiletest
{
protected:
    void SetUp() override
    {
        // The window has to exist before anything that touches GL, and the base's setup follows
        // it, so a run without a window stops before files are prepared.
        REQUIRE_GLWINDOW();
        imagefiletest::SetUp();
        texturesready = true;
    }

    // The texture's level 0 as RGBA bytes.
    std::string readback(const textureentry *t, GLenum target = GL_TEXTURE_2D)
    {
        // A cube face such as GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB is no bind target. The texture is
        // bound as a whole cube map, while the size and pixel queries below still name the single
        // face.
        GLenum bind = target == GL_TEXTURE_2D ? GL_TEXTURE_2D : GLenum(GL_TEXTURE_CUBE_MAP_ARB);
        glBindTexture(bind, t->id);
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, &h);
        // The size is taken from GL and not from the entry, so a texture drawn smaller than its
        // source file still fits. The cast comes first so that the product is computed in size_t.
        std::string out(size_t(w) * h * 4, '\0');
        // With alignment 1 the rows lie without padding. An alignment of 8 left by other code
        // would pad rows of odd width and write past the buffer.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(target, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        return out;
    }
};

TEST_F(TextureTable, NormalisedNamesShareAnEntryAndModifiersMakeAnother)
{
    ASSERT_TRUE(runsilently("mkdir -p sub && convert -size 8x8 xc:'rgb(200,10,10)' plain.png"));
    textureentry *t = findtexture("plain.png", 0, true, true);
    ASSERT_NE(t, fallbacktexture);
    EXPECT_NE(t->id, 0u);
    EXPECT_EQ(t->w, 8);
    // w is the size of the GL texture and xs that of the source image. They agree here because 8 x
    // 8 needs no shrinking; the big cube map below shows them apart.
    EXPECT_EQ(t->xs, 8);
    EXPECT_EQ(t->bpp, 3);
    EXPECT_EQ(t->type, TEX_IMAGE);
    // Dot segments, parent segments and backslashes all reduce to plain.png, so each spelling must
    // give the same pointer and not a second copy.
    for(const char *same : {"./plain.png", "sub/../plain.png", "sub\\..\\plain.png"})
        EXPECT_EQ(findtexture(same, 0, true, true), t) << same;
    // The modifier is part of the key, so this makes a second entry from the same file. Red
    // becomes 200 x 0.5 = 100, and the plain entry must keep its 200.
    textureentry *modified = findtexture("<mad:0.5>plain.png", 0, true, true);
    ASSERT_NE(modified, fallbacktexture);
    EXPECT_NE(modified, t);
    EXPECT_EQ((uint8_t)readback(modified)[0], 100);
    EXPECT_EQ((uint8_t)readback(t)[0], 200);

    // a name that cannot be loaded adds nothing
    EXPECT_EQ(findtexture("missing.png", 0, true, false), fallbacktexture);
    // The fallback was only returned, not stored under the missing name, so a later lookup still
    // finds no entry.
    EXPECT_EQ(lookuptexture("missing.png"), nullptr);
    // A name longer than the table can hold must end as an ordinary miss.
    std::string longname(300, 'a');
    EXPECT_EQ(findtexture(longname.c_str(), 0, true, false), fallbacktexture);
}

TEST_F(TextureTable, ALongerNameIsCutAt259CharactersBeforeTheLookup)
{
    // a file whose relative name is exactly 259 characters long
    const std::string dir = std::string(100, 'd') + "/" + std::string(100, 'e');
    // The parts add up to 100 + 1 + 100 + 1 + 53 + 4 = 259. Several directories are needed because
    // common file systems limit one path component to 255 bytes.
    const std::string file = dir + "/" + std::string(53, 'f') + ".png";
    ASSERT_EQ(file.size(), 259u);
    ASSERT_TRUE(runsilently("mkdir -p " + dir + " && convert -size 8x8 xc:'rgb(10,200,10)' " + file));
    // The cut drops "-and-more.jpg" whole, so what remains ends in .png and is the real file name.
    textureentry *t = findtexture((file + "-and-more.jpg").c_str(), 0, true, true);
    ASSERT_NE(t, fallbacktexture) << "the first 259 characters name the file";
    EXPECT_EQ(std::string(t->name), file);
    EXPECT_EQ((uint8_t)readback(t)[1], 200);
    // The exact name and one of 259 + 300 = 559 characters must both come to the entry made above,
    // which shows that the cut happens before the table is searched.
    for(const std::string &same : {file, file + std::string(300, 'x')})
        EXPECT_EQ(findtexture(same.c_str(), 0, true, true), t) << same.size();
}

TEST_F(TextureTable, StubEntriesHaveNoGLTexture)
{
    ASSERT_TRUE(runsilently("convert -size 4x4 xc:red there.png"));
    textureentry *t = findtexture("<stub>there.png", 0, true, true);
    ASSERT_NE(t, fallbacktexture);
    // The whole type is compared, not just the stub bit, so any further flag would fail here.
    EXPECT_EQ(t->type, TEX_IMAGE | TEX_STUB);
    EXPECT_EQ(t->id, 0u);
    EXPECT_EQ(t->w, 0);
    // A stub has no pixels to bring back, so restoring it counts as success although its id stays
    // 0.
    EXPECT_TRUE(restoretexture(t));
}

TEST_F(TextureTable, CubeMapsFromOneFileOrSixSides)
{
    REQUIRE_DRIVER_FEATURE(glcaps.hascubemap, "GL_ARB_texture_cube_map");
    ASSERT_TRUE(runsilently("convert -size 16x16 xc:'rgb(0,0,255)' one.png && convert -size 16x8 xc:red wide.png"));
    // The last argument marks the entry as transient, as the big cube map below shows. One file
    // without a star in its name serves all six sides.
    textureentry *one = loadcubemap(nullptr, "one.png", true, true, false);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->type & TEX_KINDMASK, TEX_CUBEMAP);
    EXPECT_EQ(one->clamp, 3);
    EXPECT_EQ(one->xs, 16);
    // The six face constants are consecutive in GL, from positive X to negative Z, so a plain
    // increment visits each side.
    for(GLenum face = GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB; face <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_ARB; face++)
        EXPECT_EQ((uint8_t)readback(one, face)[2], 255) << face;

    // A failed cube map gives null, where findtexture gives fallbacktexture, so callers have to
    // test for a different value.
    EXPECT_EQ(loadcubemap(nullptr, "wide.png", true, true, false), nullptr);
    EXPECT_TRUE(consolehas("cubemap texture wide.png does not have square size"));
    EXPECT_EQ(lookuptexture("wide.png"), nullptr);

    // one side of another depth than the others
    const char *suffixes[] = {"lf", "rt", "ft", "bk", "dn", "up"};
    for(const char *s : suffixes)
        ASSERT_TRUE(runsilently(std::string("convert -size 8x8 xc:green -type TrueColor mixed_") + s + ".png"));
    // This overwrites one of the six files just written with a four-channel image, while the other
    // five keep three channels.
    ASSERT_TRUE(runsilently("convert -size 8x8 xc:'rgba(0,255,0,0.5)' -type TrueColorAlpha mixed_dn.png"));
    EXPECT_EQ(loadcubemap(nullptr, "mixed_*.png", true, true, false), nullptr);
    EXPECT_TRUE(consolehas("cubemap texture mixed_dn.png doesn't match other sides' format"));
    // The star stands for the side suffix, and the table key is the pattern itself, so the pattern
    // is what must be absent after the failure.
    EXPECT_EQ(lookuptexture("mixed_*.png"), nullptr);

    // 512 sides are drawn at the environment-map size (2^7)
    for(const char *s : suffixes)
        ASSERT_TRUE(runsilently(std::string("convert -size 512x512 xc:gray big_") + s + ".png"));
    textureentry *big = loadcubemap(nullptr, "big_*.png", true, true, true);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->xs, 512);
    EXPECT_EQ(big->w, 128);
    EXPECT_TRUE(big->type & TEX_TRANSIENT);
    // asked for again as lasting, it survives the next reset
    EXPECT_EQ(loadcubemap(nullptr, "big_*.png", true, true, false), big);
    EXPECT_FALSE(big->type & TEX_TRANSIENT);
}

TEST_F(TextureTable, ReloadtexMessagesAndAFailedReloadKeepsTheOldTexture)
{
    ASSERT_TRUE(runsilently("convert -size 4x4 xc:'rgb(9,9,9)' reload.png"));
    // Reloading a name that has no entry only reports it; it does not load the file as a side
    // effect.
    runscript("reloadtex never.png");
    EXPECT_TRUE(consolehas("texture never.png is not loaded"));
    textureentry *t = findtexture("reload.png", 0, false, true);
    ASSERT_NE(t, fallbacktexture);
    // The file changes under an unchanged name, so the value 90 read below can only come from
    // reading the file again.
    ASSERT_TRUE(runsilently("convert -size 4x4 xc:'rgb(90,90,90)' reload.png"));
    // The command normalises its argument as findtexture does, so "./reload.png" reaches the entry
    // of reload.png, and the pointer t stays valid.
    runscript("reloadtex ./reload.png");
    EXPECT_EQ((uint8_t)readback(t)[0], 90);
    // The id is taken after the successful reload, so the comparison below concerns the failed one
    // alone.
    uint32_t before = t->id;
    ASSERT_TRUE(runsilently("rm reload.png"));
    runscript("reloadtex reload.png");
    EXPECT_TRUE(consolehas("failed to reload texture reload.png"));
    EXPECT_EQ(t->id, before);
    // An equal id alone would not show that the GL object still exists, so GL is asked as well and
    // the pixels are read once more.
    EXPECT_TRUE(glIsTexture(t->id));
    EXPECT_EQ((uint8_t)readback(t)[0], 90);
}

TEST_F(TextureTable, AfterAResetEntriesKeepTheirPlaceAndPixels)
{
    // The single white point at 1,1 makes the picture asymmetric, so a restored texture that was
    // flipped or shifted would differ from the first readback.
    ASSERT_TRUE(runsilently("convert -size 8x4 xc:'rgb(1,2,3)' -fill white -draw 'point 1,1' a.png && convert -size 4x4 xc:blue b.png"));
    // One entry is plain with clamp 1 and the other carries a modifier, so the restore has to
    // apply the modifier again and not just reload the file.
    textureentry *a = findtexture("a.png", 1, true, true), *b = findtexture("<mad:0.5>b.png", 0, false, true);
    ASSERT_NE(a, fallbacktexture);
    ASSERT_NE(b, fallbacktexture);
    std::string pixelsa = readback(a), pixelsb = readback(b);
    freetextures();
    // Freeing clears the GL id but keeps the entry, so pointers held elsewhere stay usable across
    // a reset.
    EXPECT_EQ(a->id, 0u);
    EXPECT_EQ(lookuptexture("a.png"), a);
    restorealltextures();
    EXPECT_EQ(findtexture("a.png", 0, false, false), a);
    EXPECT_EQ(findtexture("<mad:0.5>b.png", 0, false, false), b);
    ASSERT_NE(a->id, 0u);
    // The lookup above passed clamp 0, yet the entry keeps the 1 it was first loaded with: finding
    // an existing entry does not change its settings.
    EXPECT_EQ(a->clamp, 1);
    EXPECT_EQ(readback(a), pixelsa);
    EXPECT_EQ(readback(b), pixelsb);
    // A name without an entry leaves nothing to restore, and that counts as success.
    EXPECT_TRUE(restoretexturebyname("never-loaded.png"));
}

TEST_F(TextureTable, AlphaMaskOfAnEntry)
{
    // Ten pixels in one row need two mask bytes, and only the first and last pixel are opaque.
    ASSERT_TRUE(runsilently("convert -size 10x1 xc:'rgba(0,0,0,0)' -fill 'rgba(255,255,255,1)' -draw 'point 0,0' -draw 'point 9,0' "
                            "-type TrueColorAlpha PNG32:mask.png"));
    textureentry *t = findtexture("mask.png", 0, false, true);
    ASSERT_NE(t, fallbacktexture);
    const uint8_t *mask = texturealphamask(t);
    ASSERT_NE(mask, nullptr);
    // The lowest bit is the leftmost pixel: pixel 0 is bit 0 of byte 0, giving 0x01, and pixel 9
    // is bit 9 - 8 = 1 of byte 1, giving 0x02.
    EXPECT_EQ(mask[0], 0x01);
    EXPECT_EQ(mask[1], 0x02);
    // The mask is built once and kept in the entry, so a second call gives the same pointer.
    EXPECT_EQ(texturealphamask(t), mask);
    freetextures();
    EXPECT_EQ(t->alphamask, nullptr);
}

} // namespace
