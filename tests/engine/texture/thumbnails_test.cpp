// Slot thumbnails on Mesa: size and source size, shared entries, keys of colour and layer, and the picture against python3.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <string>

#include "engine/script/runscript.h"
#include "engine/texture/slots.h"
#include "engine/texture/texture.h"
#include "engine/texture/thumbnails.h"
#include "tests/support/glwindow.h"
#include "tests/support/imagetesting.h"

namespace
{

// Fixture that adds an empty slot list and a packages directory to the image files. Slots,
// textures and the working directory are shared by the whole process, so they are put back after
// each test.
class SlotThumbnails : public imagefiletest
{
protected:
    void SetUp() override
    {
        REQUIRE_GLWINDOW();
        imagefiletest::SetUp();
        texturesready = true;
        // The slot list is global, and the tests address slots by fixed numbers from 0.
        emptyslots();
        ASSERT_TRUE(runsilently("mkdir -p packages"));
    }
    void TearDown() override
    {
        // cwd is still null when SetUp stopped before the base's setup, and then there is nothing
        // to undo.
        if(!cwd)
            return;
        emptyslots();
        freetextures();
        imagefiletest::TearDown();
    }

    // Writes random pixels twice: as name.raw, which the python reference reads, and as a PNG,
    // which the engine loads. The same seed gives the same bytes.
    void rawpng(const std::string &name, int w, int h, unsigned seed)
    {
        std::string bytes((const char *)randombytes(size_t(w) * h * 3, seed).data(), size_t(w) * h * 3);
        tmp.write(name + ".raw", bytes);
        // Colour type 2 forces plain RGB, so ImageMagick cannot choose a palette or grey PNG for
        // the file.
        magick("-size " + std::to_string(w) + "x" + std::to_string(h) + " -depth 8 rgb:" + name + ".raw -define png:color-type=2 packages/" + name +
               ".png");
    }
};

TEST_F(SlotThumbnails, ShrinksKeepingTheSourceSizeAndSharesEqualPictures)
{
    magick("-size 256x128 xc:'rgb(10,200,30)' packages/big.png");
    runscript("texture c big.png; texture c big.png");
    // Each side is capped at 64 on its own, so 256 x 128 becomes 64 x 64 and the shape is not
    // kept. xs and ys still tell the source's proportions.
    textureentry *t = vslotthumbnail(*slotlist[0]);
    ASSERT_NE(t, fallbacktexture);
    EXPECT_STREQ(t->name, "<thumbnail>packages/big.png");
    EXPECT_EQ(t->w, 64);
    EXPECT_EQ(t->h, 64);
    EXPECT_EQ(t->xs, 256);
    EXPECT_EQ(t->ys, 128);
    EXPECT_TRUE(t->type & TEX_TRANSIENT);
    // The key is built from the file name and the settings, not from the slot number, so two equal
    // slots share one entry.
    EXPECT_EQ(vslotthumbnail(*slotlist[1]), t);
    EXPECT_EQ(slotlist[0]->thumbnail, t);
    // Making the thumbnail reads the image by itself and does not load the slot's own textures.
    EXPECT_FALSE(slotlist[0]->loaded);

    // a missing diffuse image gives the fallback, and a GL reset forgets thumbnails
    runscript("texture c missing.png");
    EXPECT_EQ(vslotthumbnail(*slotlist[2]), fallbacktexture);
    freetextures();
    EXPECT_EQ(slotlist[0]->thumbnail, nullptr);
}

TEST_F(SlotThumbnails, KeysNameColourAndLayer)
{
    magick("-size 8x8 xc:gray packages/a.png");
    magick("-size 8x8 xc:white packages/l.png");
    // Each texcolor applies to the slot defined just before it, so the 0.5 belongs to slot 1. Slot
    // 2 names vslot 1 as its layer, which is why the layer's colour appears in the key beside its
    // own.
    runscript("texture c l.png; texture c l.png; texcolor 0.5 0.5 0.5; texture c a.png; texcolor 1 0.5 0.5; texlayer 1 \"\" 0 0");
    textureentry *t = vslotthumbnail(*slotlist[2]);
    EXPECT_STREQ(t->name, "<thumbnail:1.00/0.50/0.50>packages/a.png&<layer:0.50/0.50/0.50>packages/l.png");
}

// The thumbnail of d (tinted 0.5, 1, 1) with the glow g added and the
// layer l (8 x 8, tinted 0.5 each) in the lower-right quarter.
const char THUMBREFERENCE[] = R"PY(
d = open('d.raw', 'rb').read()
g = open('g.raw', 'rb').read()
l = open('l.raw', 'rb').read()
out = bytearray()
for y in range(16):
    for x in range(16):
        i = (y * 16 + x) * 3
        if x >= 8 and y >= 8:
            j = ((y - 8) * 8 + (x - 8)) * 3
            px = [int(l[j + c] * 0.5) for c in range(3)]
        else:
            tint = [0.5, 1.0, 1.0]
            px = [min(255, int(d[i + c] * tint[c]) + g[i + c]) for c in range(3)]
        out += bytes(px + [255])
print(out.hex())
)PY";

TEST_F(SlotThumbnails, GlowIsAddedAndTheLayerFillsTheLowerRightQuarter)
{
    // 16 x 16 is below the cap of 64, and the 8 x 8 layer exactly fills a quarter, so nothing is
    // scaled and the result can be compared byte for byte.
    rawpng("d", 16, 16, 21);
    rawpng("g", 16, 16, 22);
    rawpng("l", 8, 8, 23);
    runscript("texture c l.png; texture c l.png; texcolor 0.5 0.5 0.5");
    runscript("texture c d.png; texture g g.png; texcolor 0.5 1 1; texlayer 1 \"\" 0 0");
    textureentry *t = vslotthumbnail(*slotlist[2]);
    ASSERT_NE(t, fallbacktexture);
    // The parts are joined by "&" in the order diffuse, glow, layer. The glow colour was not set
    // and shows as 1.00 each.
    EXPECT_STREQ(t->name, "<thumbnail:0.50/1.00/1.00>packages/d.png&<glow:1.00/1.00/1.00>packages/g.png&<layer:0.50/0.50/0.50>packages/l.png");
    ASSERT_EQ(t->w, 16);
    glBindTexture(GL_TEXTURE_2D, t->id);
    std::string bytes(16 * 16 * 4, '\0');
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    // Lower-case digits match what python's hex() prints.
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for(unsigned char c : bytes)
    {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    std::string want;
    // The reference cuts the tinted value to an integer before adding the glow and caps the sum:
    // 201 x 0.5 gives 100, and 100 + 200 becomes 255. The engine has to round in the same order to
    // agree.
    ASSERT_TRUE(runcommand("/usr/bin/python3 -c " + shellquote(THUMBREFERENCE), want));
    // print ends its output with a newline, which is not part of the picture.
    while(!want.empty() && want.back() == '\n')
        want.pop_back();
    EXPECT_EQ(hex, want);
}

} // namespace
