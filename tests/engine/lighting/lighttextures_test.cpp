// Lightmap textures in a real GL context: batching pages, the reserved texels, unlit texels, the fixed-function conversion, the setting hooks and the page dumps.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <cstring>
#include <string>
#include <vector>

#include "base/paths.h"
#include "engine/edit/edit.h"
#include "engine/gameseam.h"
#include "engine/lighting/lighting.h"
#include "engine/render/render.h"
#include "engine/texture/glupload.h"
#include "engine/world/entities.h"
#include "tests/support/glwindow.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"

namespace
{

const size_t PAGETEXELS = size_t(LM_PAGESIZE) * LM_PAGESIZE;

// A page of the kind whose texels count up from seed.
lightmappage *patternpage(int kind, int seed)
{
    lightmappage *page = appendlightmappage();
    page->kind = kind;
    // A direction page keeps three bytes a texel even with the alpha flag, as only its colour page
    // carries the fourth.
    page->bpp = (kind & LM_ALPHA) && (kind & LM_KINDMASK) != LM_BUMPDIRECTION ? 4 : 3;
    size_t bytes = PAGETEXELS * size_t(page->bpp);
    page->pixels = (uint8_t *)memalloc(bytes);
    // Neighbouring bytes always differ, so no texel is black or an even grey by chance, which the
    // search for unlit texels relies on. A row of 1536 bytes is no multiple of 241, so
    // neighbouring rows differ too.
    for(size_t i = 0; i < bytes; i++)
        page->pixels[i] = uint8_t(seed + int(i % 241) + 1);
    return page;
}

std::vector<uint8_t> readtexture(uint32_t id, int w, int h, int bpp)
{
    std::vector<uint8_t> out(size_t(w) * size_t(h) * size_t(bpp));
    glBindTexture(GL_TEXTURE_2D, id);
    // With the default alignment of 4, a one-texel RGB row would be padded from three bytes to
    // four, and rows would no longer sit where the comparisons look.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, bpp == 4 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, out.data());
    return out;
}

// Whether the texture holds the page's rows at the page's offset.
bool holdspage(const std::vector<uint8_t> &tex, int texw, const lightmappage &page)
{
    // The texture must have been read with the page's own bytes per texel. For a page at offset
    // (512, 0) in a texture 1024 wide, row y starts at texel y * 1024 + 512.
    size_t row = size_t(LM_PAGESIZE) * size_t(page.bpp);
    for(int y = 0; y < LM_PAGESIZE; y++)
        if(memcmp(&tex[((size_t(page.offsety) + y) * size_t(texw) + size_t(page.offsetx)) * size_t(page.bpp)], page.pixels + y * row, row))
            return false;
    return true;
}

class LightTextures : public ::testing::Test
{
protected:
    int savedpath = 0, savedbatch = 0, savedround = 0, savedmax = 0;

    void SetUp() override
    {
        savedpath = renderpath;
        savedbatch = batchlightmaps;
        savedround = roundlightmaptex;
        savedmax = maxtexsize;
        // Path 2 uses shaders; the fixed-function test switches to 0 after this. A maxtexsize of 0
        // sets no cap, so only the tests that give one are limited by it.
        renderpath = 2;
        maxtexsize = 0;
    }
    void TearDown() override
    {
        droplightmaps(true);
        renderpath = savedpath;
        batchlightmaps = savedbatch;
        roundlightmaptex = savedround;
        maxtexsize = savedmax;
        // These go back to fixed values and not to saved ones, so the tests count on edit mode
        // off, fullbright 0 and convertlms 1 at their start.
        editmodeon = false;
        fullbright = 0;
        convertlms = 1;
    }
};

} // namespace

TEST_F(LightTextures, PagesAreBatchedUpToTheLimits)
{
    REQUIRE_GLWINDOW();
    // The largest texture expected is 1024 wide, so with 2048 available the hardware's limit does
    // not stand in for the settings under test.
    ASSERT_GE(hwtexsize, 2048);
    struct layout
    {
        int w, h;
        std::vector<int> pages; // page indexes in placement order
    };
    struct batchcase
    {
        const char *what;
        int pages, batch, round, maxsize;
        std::vector<layout> textures;
    };
    // Three pages rounded up to a multiple of four need a 2 x 2 layout, 1024 x 1024 with one place
    // empty. Rounding to two puts a pair in 1024 x 512 and leaves the third page a texture to
    // itself. A maxtexsize of 1024 holds 2 x 2 pages however many the batch allows, so six pages
    // split into four and two.
    const batchcase cases[] = {
        {"three pages rounded up to four", 3, 4, 4, 0, {{1024, 1024, {0, 1, 2}}}},
        {"rounding to two", 3, 4, 2, 0, {{1024, 512, {0, 1}}, {512, 512, {2}}}},
        {"maxtexsize caps at four pages", 6, 16, 4, 1024, {{1024, 1024, {0, 1, 2, 3}}, {1024, 512, {4, 5}}}},
        {"batchlightmaps 1", 3, 1, 4, 0, {{512, 512, {0}}, {512, 512, {1}}, {512, 512, {2}}}},
        {"batchlightmaps 0", 2, 0, 4, 0, {{512, 512, {0}}, {512, 512, {1}}}},
    };
    // Places fill along x first and then along y; the k-th page of a texture gets the k-th offset.
    const int offsets[4][2] = {{0, 0}, {512, 0}, {0, 512}, {512, 512}};
    for(const batchcase &c : cases)
    {
        droplightmaps(true);
        batchlightmaps = c.batch;
        roundlightmaptex = c.round;
        maxtexsize = c.maxsize;
        // A different seed for each page, so pages put in each other's place would be noticed.
        for(int i = 0; i < c.pages; i++)
            patternpage(LM_PLAIN, 10 * i);
        makelightmaptextures(LM_ALPHA, 0);
        // Six reserved textures of one texel come before those of the pages, hence the 6 in the
        // indexes. Asserted because the loop below reads that many entries.
        ASSERT_EQ(lightmapgltextures.count, 6 + int(c.textures.size())) << c.what;
        for(size_t t = 0; t < c.textures.size(); t++)
        {
            const lightmapgltexture &tex = lightmapgltextures[6 + int(t)];
            EXPECT_EQ(tex.w, c.textures[t].w) << c.what << " texture " << t;
            EXPECT_EQ(tex.h, c.textures[t].h) << c.what << " texture " << t;
            std::vector<uint8_t> texels = readtexture(tex.id, tex.w, tex.h, 3);
            for(size_t k = 0; k < c.textures[t].pages.size(); k++)
            {
                const lightmappage &page = lightmappages[c.textures[t].pages[k]];
                EXPECT_EQ(page.gltex, 6 + int(t)) << c.what;
                EXPECT_EQ(page.offsetx, offsets[k][0]) << c.what;
                EXPECT_EQ(page.offsety, offsets[k][1]) << c.what;
                EXPECT_TRUE(holdspage(texels, tex.w, page)) << c.what << " page " << c.textures[t].pages[k];
            }
        }
    }
}

TEST_F(LightTextures, ReservedTexelsAndBumpPairsOnTheShaderPath)
{
    REQUIRE_GLWINDOW();
    // The direction page must follow its colour page directly, as the two are paired by their
    // order.
    patternpage(LM_BUMP, 1);
    patternpage(LM_BUMPDIRECTION, 2);
    patternpage(LM_PLAIN | LM_ALPHA, 3);
    setuplighting();
    EXPECT_FALSE(fullbrightlighting);
    EXPECT_TRUE(entitylightpending);
    // Six reserved textures and one for each page: the three pages are of different kinds and do
    // not share a texture.
    ASSERT_EQ(lightmapgltextures.count, 9);
    // Pairs of a colour and the flat direction (128, 128, 255): first the ambient grey, then the
    // full bright level, then black.
    const uint8_t reserved[6][3] = {{25, 25, 25}, {128, 128, 255}, {128, 128, 128}, {128, 128, 255}, {0, 0, 0}, {128, 128, 255}};
    for(int i = 0; i < 6; i++)
    {
        std::vector<uint8_t> t = readtexture(lightmapgltextures[i].id, 1, 1, 3);
        EXPECT_EQ(t, std::vector<uint8_t>(reserved[i], reserved[i] + 3)) << i;
        EXPECT_EQ(lightmapgltextures[i].type, i & 1 ? LM_BUMPDIRECTION : LM_PLAIN) << i;
    }
    // the direction page's texture comes right after its colour page's
    EXPECT_EQ(lightmappages[0].gltex, 6);
    EXPECT_EQ(lightmappages[1].gltex, 7);
    EXPECT_EQ(lightmappages[2].gltex, 8);
    EXPECT_EQ(lightmapgltextures[8].type, LM_ALPHA);
    std::vector<uint8_t> alpha = readtexture(lightmapgltextures[8].id, 512, 512, 4);
    EXPECT_TRUE(holdspage(alpha, 512, lightmappages[2]));

    // fullbrightlevel re-uploads the bright texel
    runscripttext("fullbrightlevel 200");
    EXPECT_EQ(readtexture(lightmapgltextures[2].id, 1, 1, 3), std::vector<uint8_t>({200, 200, 200}));
    // The fixture does not restore this setting, so it is put back here to the 128 found in the
    // table above.
    runscripttext("fullbrightlevel 128");
    // a layout setting builds every texture anew
    runscripttext("batchlightmaps 1");
    // Each page had a texture to itself already, so the count stays at 9; a rebuild that kept the
    // old textures would show more.
    EXPECT_EQ(lightmapgltextures.count, 9);
    EXPECT_EQ(lightmappages[1].gltex, 7);
}

TEST_F(LightTextures, UnlitTexelsAreFoundInTheFirstTwoRows)
{
    REQUIRE_GLWINDOW();
    batchlightmaps = 4;
    roundlightmaptex = 4;
    // Goes by the page's own bytes per texel and returns the place in its pixels, so it serves for
    // painting texels as well as for checking them.
    auto texel = [](lightmappage *p, int x, int y) { return p->pixels + (size_t(y) * LM_PAGESIZE + size_t(x)) * size_t(p->bpp); };
    // 0: black at (7, 1); 1: ambient at (3, 0); 2: nothing in the first two rows
    lightmappage *dark = patternpage(LM_PLAIN, 40);
    memset(texel(dark, 7, 1), 0, 3);
    lightmappage *lit = patternpage(LM_PLAIN, 40);
    memset(texel(lit, 3, 0), 25, 3);
    // A second candidate further along the same row: the search ends at x 3 and must leave this
    // one alone.
    memset(texel(lit, 9, 0), 0, 3);
    patternpage(LM_PLAIN, 40);
    // 3 and 4: a bump pair whose ambient texel at (2, 0) points off the
    // flat direction, so the black one at (5, 0) is taken
    lightmappage *bump = patternpage(LM_BUMP, 40);
    memset(texel(bump, 2, 0), 25, 3);
    memset(texel(bump, 5, 0), 0, 3);
    patternpage(LM_BUMPDIRECTION, 40);
    // 5: a bump page without its direction page gets no search
    lightmappage *lone = patternpage(LM_BUMP, 40);
    memset(texel(lone, 0, 0), 0, 3);
    makelightmaptextures(LM_ALPHA, 0);

    // -1 means that no unlit texel was found. Page 4 is a direction page and reports none of its
    // own, though its texel at (5, 0) is changed along with page 3.
    const int expected[6][2] = {{7, 1}, {3, 0}, {-1, -1}, {5, 0}, {-1, -1}, {-1, -1}};
    for(int i = 0; i < 6; i++)
    {
        EXPECT_EQ(lightmappages[i].unlitx, expected[i][0]) << i;
        EXPECT_EQ(lightmappages[i].unlity, expected[i][1]) << i;
    }
    const uint8_t ambientflat[3] = {25, 25, 25}, flat[3] = {128, 128, 255};
    // A black texel that is chosen is painted with the ambient colour, and in a bump pair its
    // direction is made flat.
    EXPECT_EQ(memcmp(texel(&lightmappages[0], 7, 1), ambientflat, 3), 0);
    EXPECT_EQ(memcmp(texel(&lightmappages[3], 5, 0), ambientflat, 3), 0);
    EXPECT_EQ(memcmp(texel(&lightmappages[4], 5, 0), flat, 3), 0);
    // The black texel that was not chosen stays black.
    EXPECT_EQ(texel(&lightmappages[1], 9, 0)[0], 0);
    // a texture's unlit texel is its first page's that has one, moved by the offset
    const lightmapgltexture &first = lightmapgltextures[lightmappages[0].gltex];
    EXPECT_EQ(first.unlitx, 7);
    EXPECT_EQ(first.unlity, 1);
    const lightmapgltexture &bumptex = lightmapgltextures[lightmappages[3].gltex];
    // Page 3 found its texel at x 5; the texture's coordinate adds where the page lies within the
    // texture.
    EXPECT_EQ(bumptex.unlitx, 5 + lightmappages[3].offsetx);
}

TEST_F(LightTextures, FixedFunctionPathConvertsBumpPages)
{
    REQUIRE_GLWINDOW();
    renderpath = 0;
    lightmappage *bump = patternpage(LM_BUMP, 0);
    lightmappage *dirs = patternpage(LM_BUMPDIRECTION, 0);
    const uint8_t colour[3] = {200, 100, 50};
    const int blues[3] = {255, 128, 0};
    for(int k = 0; k < 3; k++)
    {
        // Texel 600 is x 88 in row 1, as 600 - 512 = 88; the three test texels lie side by side
        // from there.
        memcpy(bump->pixels + (600 + k) * 3, colour, 3);
        // Only the third byte, the blue one, is set, as the conversion is tested against that part
        // of the direction.
        dirs->pixels[(600 + k) * 3 + 2] = uint8_t(blues[k]);
    }
    setuplighting();
    // One texture for the two pages: the direction page is worked into the colour and gets none,
    // so its gltex is -1.
    ASSERT_EQ(lightmapgltextures.count, 7);
    for(int i = 0; i < 6; i++)
        EXPECT_EQ(lightmapgltextures[i].type, LM_BUMPDIRECTION) << i;
    EXPECT_EQ(lightmappages[0].gltex, 6);
    EXPECT_EQ(lightmappages[1].gltex, -1);
    std::vector<uint8_t> t = readtexture(lightmapgltextures[6].id, 512, 512, 3);
    // A blue of 255 keeps the colour whole. At 128 and at 0 nothing of it is left, and the texel
    // stops at the ambient 25 instead of going black.
    const uint8_t expected[3][3] = {{200, 100, 50}, {25, 25, 25}, {25, 25, 25}};
    for(int k = 0; k < 3; k++)
        EXPECT_EQ(std::vector<uint8_t>(&t[(600 + k) * 3], &t[(600 + k) * 3 + 3]), std::vector<uint8_t>(expected[k], expected[k] + 3)) << blues[k];

    // without conversion the colour page is shown as it is
    runscripttext("convertlms 0");
    // The setting rebuilt the textures, so the index is read from the page again.
    t = readtexture(lightmapgltextures[lightmappages[0].gltex].id, 512, 512, 3);
    EXPECT_TRUE(holdspage(t, 512, lightmappages[0]));
}

TEST_F(LightTextures, FullbrightShowsNeutralLightOnlyInEditMode)
{
    REQUIRE_GLWINDOW();
    patternpage(LM_PLAIN, 0);
    const float o[3] = {10, 10, 10};
    int index = 0;
    liveentity *e = createentity(false, o, ENT_LIGHT, 0, 0, 0, 0, 0, index);
    ASSERT_NE(e, nullptr);
    setuplighting();
    // Gives the entity a light that is clearly not neutral, so the checks show that fullbright
    // really overwrote it.
    auto tint = [e]() {
        e->lightcolour[0] = 0.5f;
        e->lightcolour[1] = e->lightcolour[2] = 0;
        e->lightdir[0] = 1;
        e->lightdir[1] = e->lightdir[2] = 0;
    };

    editmodeon = false;
    runscripttext("fullbright 1");
    EXPECT_FALSE(fullbrightlighting);
    EXPECT_FALSE(entitylightpending);
    // Back to 0 first, so that the same command in edit mode is a change of value again.
    runscripttext("fullbright 0");

    editmodeon = true;
    tint();
    runscripttext("fullbright 1");
    EXPECT_TRUE(fullbrightlighting);
    // Neutral light is white and comes from straight above, direction (0, 0, 1).
    EXPECT_EQ(e->lightcolour[0], 1.0f);
    EXPECT_EQ(e->lightcolour[1], 1.0f);
    EXPECT_EQ(e->lightdir[0], 0.0f);
    EXPECT_EQ(e->lightdir[2], 1.0f);
    runscripttext("fullbright 0");
    EXPECT_FALSE(fullbrightlighting);
    // no pages: always neutral
    droplightmaps(true);
    setuplighting();
    EXPECT_TRUE(fullbrightlighting);
    EXPECT_EQ(lightmapgltextures.count, 6);
    clearentitylist();
}

TEST_F(LightTextures, ARectangleUploadsIntoThePagesOwnTextures)
{
    REQUIRE_GLWINDOW();
    patternpage(LM_PLAIN, 0);
    setuplighting();
    ASSERT_EQ(lightmapgltextures.count, 7);
    // a bump pair made after the textures were built
    patternpage(LM_BUMP, 30);
    patternpage(LM_BUMPDIRECTION, 60);
    // x 40, y 300, 20 wide and 10 high, on the page with index 1. Only the colour page is named;
    // the direction page after it must be brought along.
    const lightmapplacement rect = {40, 300, LM_FIRSTPAGEID + 1, 20, 10};
    uploadlightmaprect(rect);
    ASSERT_EQ(lightmapgltextures.count, 9);
    for(int i = 1; i < 3; i++)
    {
        const lightmappage &page = lightmappages[i];
        // The two textures are added behind the seven there already: page 1 gets 7 and page 2 gets
        // 8.
        ASSERT_EQ(page.gltex, 6 + i);
        EXPECT_EQ(page.offsetx, 0);
        const lightmapgltexture &tex = lightmapgltextures[page.gltex];
        EXPECT_EQ(tex.w, 512);
        // Expected for both halves: the direction page's texture also carries the colour page's
        // kind.
        EXPECT_EQ(tex.type, LM_BUMP);
        std::vector<uint8_t> t = readtexture(tex.id, 512, 512, 3);
        // Only the rows and columns of the rectangle are compared; the test makes no claim about
        // the rest of the texture.
        for(int y = rect.y; y < rect.y + rect.h; y++)
        {
            // The texture is as wide as the page and the page's offset is 0, so one byte offset
            // serves both. Row 300 starts at (300 * 512 + 40) * 3 = 460920.
            size_t at = (size_t(y) * 512 + rect.x) * 3;
            EXPECT_EQ(memcmp(&t[at], page.pixels + at, size_t(rect.w) * 3), 0) << i << " row " << y;
        }
    }
    // the first page's texture was left alone
    EXPECT_EQ(lightmappages[0].gltex, 6);
}

TEST(LightSettings, AmbientGreysExpandAndColoursStay)
{
    struct ambientcase
    {
        const char *script;
        int stored;
        uint8_t rgb[3];
    };
    // A value up to 255 is a grey and is repeated in all three bytes: 25 is 0x19 and becomes
    // 0x191919. From 256 on the number is taken as a colour, so 256 is a green of 1.
    const ambientcase cases[] = {
        {"ambient 25", 0x191919, {25, 25, 25}},
        {"ambient 256", 0x000100, {0, 1, 0}},
        {"ambient 0x123456", 0x123456, {0x12, 0x34, 0x56}},
        {"ambient 255", 0xFFFFFF, {255, 255, 255}},
    };
    for(const ambientcase &c : cases)
    {
        runscripttext(c.script);
        EXPECT_EQ(ambient, c.stored) << c.script;
        EXPECT_EQ(std::vector<uint8_t>(ambientrgb, ambientrgb + 3), std::vector<uint8_t>(c.rgb, c.rgb + 3)) << c.script;
    }
    runscripttext("skylight 16");
    EXPECT_EQ(skylight, 0x101010);
    EXPECT_EQ(skylightrgb[2], 16);
    // There is no fixture to restore these, and other tests expect an ambient of 25.
    runscripttext("ambient 25; skylight 0");
}

TEST(DumpLightmaps, PagesAreWrittenAsPngsStandardToolsRead)
{
    REQUIRE_TOOL("python3");
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("pngcheck");
    scratchdir home;
    sethomedirectory(home.path.c_str());
    // The name has folders in front, but the dumps are expected to carry only its last part,
    // lmdump.
    mapentered("somewhere/deeper/lmdump");
    patternpage(LM_PLAIN, 5);
    patternpage(LM_PLAIN | LM_ALPHA, 9);
    runscripttext("dumplms");
    // A small decoder that does not use the engine's own code. It joins the IDAT chunks, inflates
    // them and undoes the row filters 1 to 4; each row is one filter byte and then its pixels. A
    // chunk takes 12 bytes beside its body, for length, type and checksum. The checksums are left
    // to pngcheck.
    const char *script = R"(
import sys, zlib, struct
data = open(sys.argv[1], 'rb').read()
pos, idat, width, height, bpp = 8, b'', 0, 0, 0
while pos < len(data):
    length, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    if kind == b'IHDR':
        width, height, depth, colour = struct.unpack('>IIBB', body[:10])
        bpp = {2: 3, 6: 4}[colour]
    elif kind == b'IDAT':
        idat += body
    pos += 12 + length
raw = zlib.decompress(idat)
stride = width * bpp
out, prev = bytearray(), bytearray(stride)
for y in range(height):
    f = raw[y * (stride + 1)]
    line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = line[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        if f == 1: line[i] = (line[i] + a) & 255
        elif f == 2: line[i] = (line[i] + b) & 255
        elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
            line[i] = (line[i] + pred) & 255
    out += line
    prev = line
open(sys.argv[2], 'wb').write(bytes(out))
)";
    const std::string scriptpath = home.write("unpng.py", script);
    for(int n = 0; n < 2; n++)
    {
        const lightmappage &page = lightmappages[n];
        std::string png = home.file("lightmap_lmdump_" + std::to_string(n) + ".png");
        ASSERT_TRUE(std::filesystem::exists(png)) << png;
        EXPECT_TRUE(runsilently("pngcheck -q " + shellquote(png))) << png;
        std::string out;
        ASSERT_TRUE(runcommand("python3 " + shellquote(scriptpath) + " " + shellquote(png) + " " + shellquote(home.file("py.raw")), out));
        std::string rows = readfilebytes(home.file("py.raw"));
        size_t row = size_t(LM_PAGESIZE) * size_t(page.bpp);
        // Asserted first, as the comparisons below read this many bytes.
        ASSERT_EQ(rows.size(), PAGETEXELS * size_t(page.bpp));
        // rows are stored last first
        bool reversed = true;
        // Page row 0 is the last row of the file, so row y is looked up at 511 - y. The loop ends
        // at the first row that differs.
        for(int y = 0; y < LM_PAGESIZE && reversed; y++)
            reversed = !memcmp(rows.data() + size_t(LM_PAGESIZE - 1 - y) * row, page.pixels + y * row, row);
        EXPECT_TRUE(reversed) << png;
        const char *format = page.bpp == 4 ? "rgba:" : "rgb:";
        // The flip brings the rows back into the page's order, so the whole page can be compared
        // in one go. The rgb and rgba formats are bare bytes without a header.
        ASSERT_TRUE(runsilently("convert " + shellquote(png) + " -flip -depth 8 " + format + shellquote(home.file("im.raw"))));
        std::string flipped = readfilebytes(home.file("im.raw"));
        ASSERT_EQ(flipped.size(), PAGETEXELS * size_t(page.bpp));
        EXPECT_EQ(memcmp(flipped.data(), page.pixels, flipped.size()), 0) << png;
    }
    // Two pages give the numbers 0 and 1 and nothing after them.
    EXPECT_FALSE(std::filesystem::exists(home.file("lightmap_lmdump_2.png")));
    // This test has no fixture, so it has to drop its pages itself.
    droplightmaps(true);
}
