// Tests of the minimap: its size, bounds and layers read back from the texture and checked with ImageMagick, the radar mode, the deferred refresh and the empty map.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/frame/minimap.h"
#include "engine/frame/renderframe.h"
#include "engine/render/render.h"
#include "engine/script/runscript.h"
#include "engine/shell/shell.h"
#include "engine/texture/glupload.h"
#include "engine/texture/image.h"
#include "engine/texture/imagewrite.h"
#include "game/gamemode.h"
#include "tests/support/imagetesting.h"
#include "tests/support/outsidetool.h"
#include "tests/support/shadercontext.h"
#include "tests/support/worldscene.h"

namespace
{

// Draws a small hand-built world in a GL context, lets the engine turn it into the minimap
// texture, and checks the texels and the placement values the engine publishes with it. The
// fixture's SetUp builds textures, world and settings in that order and ends in a full rebuild,
// which already makes a first minimap. Tests of colour read the texture back, write it as a PNG
// and take the mean around a world point. Engine state lives in globals such as minimaptex,
// minimapcentre and gamemode, so tests that need to start without a texture release it first.
const int SHOTW = 320, SHOTH = 240;
const int CAPTUREMODE = 9, FFAMODE = 0;

// Makes every leaf below the block that is not solid a clip volume.
void clipleaves(cube *block)
{
    // Walks down to the leaves, since a cube with children holds no space of its own. A leaf is
    // told apart by its first face word alone, and solid leaves keep their material, so floor,
    // roof and pillar stay as they were.
    for(int i = 0; i < 8; i++)
    {
        if(block[i].children)
            clipleaves(block[i].children);
        else if(block[i].faces[0] != 0x80808080u)
            block[i].material = MAT_CLIP;
    }
}

TEST(MinimapSize, EdgeIsHalvedToTheWindowAndTheDriverLimit)
{
    // The edge starts at 2 to the power of the setting and is halved until it fits the window's
    // shorter side and the driver limit. For 800 x 600 and setting 10 that is 1024, then 512,
    // which fits 600. A limit of 0 sets no bound: 320 x 240 with setting 8 goes from 256 to 128
    // because of the 240 alone.
    struct sizecase
    {
        int w, h, setting, hwlimit, edge;
    };
    const sizecase cases[] = {
        {800, 600, 10, 4096, 512}, {800, 600, 8, 4096, 256}, {800, 600, 7, 4096, 128},
        {2048, 1536, 10, 4096, 1024}, {2048, 1536, 10, 256, 256}, {320, 240, 8, 0, 128},
    };
    // Both values are globals that other tests in the same process read, so they are put back
    // after the loop.
    const int32_t savedsize = minimapsize, savedhw = hwtexsize;
    for(const sizecase &c : cases)
    {
        minimapsize = c.setting;
        hwtexsize = c.hwlimit;
        EXPECT_EQ(minimaptexturesize(c.w, c.h), c.edge) << c.w << "x" << c.h << " minimapsize " << c.setting;
    }
    minimapsize = savedsize;
    hwtexsize = savedhw;
}

// A world of 512 with a green floor at z 256, a red roof cube floating at
// 320..352 over (256..288, 256..288), a blue pillar from the floor to 352
// at (384..416, 384..416) and a blue slab at 320..352 over a pit that goes
// down to the world's bottom at (128..160, 128..160).
class MinimapWorld : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here leaves SetUp, and gtest then skips the test body but still runs
        // TearDown.
        ASSERT_TRUE(context.open(2, SHOTW, SHOTH)) << context.failure;
        texturesready = true;
        {
            workingdirectory here(PROJECT_SOURCE_DIR);
            ASSERT_TRUE(loadfallbacktexture());
            readshaderdefs();
        }
        const uint8_t green[3] = {40, 200, 40}, red[3] = {200, 40, 40}, blue[3] = {40, 40, 200}, grey[3] = {100, 100, 100};
        emptyslots();
        // The sky takes the first slot, so the cells textured below use the slots after it and are
        // drawn as ordinary surfaces.
        addtestslot(nullptr, {{0, solidtexture("test/sky", 8, 8, 3, grey)}});
        const int floor = addtestslot(nullptr, {{0, solidtexture("test/green", 16, 16, 3, green)}});
        const int roof = addtestslot(nullptr, {{0, solidtexture("test/red", 16, 16, 3, red)}});
        const int pillar = addtestslot(nullptr, {{0, solidtexture("test/blue", 16, 16, 3, blue)}});
        // The argument is a power of two: 2 to the 9th is the world's edge of 512.
        resetworld(9);
        texturecells(octreeroot, floor, floor);
        cube *r = cellat(256, 256, 320, 32);
        solidcube(r);
        for(int o = 0; o < 6; o++)
            r->texture[o] = uint16_t(roof);
        // Three cells of 32 stacked at 256, 288 and 320 bring the top of the pillar to 352, level
        // with the roof and the slab.
        for(int z = 256; z < 352; z += 32)
        {
            cube *p = cellat(384, 384, z, 32);
            solidcube(p);
            for(int o = 0; o < 6; o++)
                p->texture[o] = uint16_t(pillar);
        }
        // a pit down to the world's bottom, covered by a blue slab at 320
        for(int z = 0; z < 256; z += 32)
            emptycube(cellat(128, 128, z, 32));
        cube *slab = cellat(128, 128, 320, 32);
        solidcube(slab);
        for(int o = 0; o < 6; o++)
            slab->texture[o] = uint16_t(pillar);
        // Sets all four values so that no test inherits those of the one before. This comes ahead
        // of the rebuild because a full rebuild draws the minimap, in a mode that has one, with
        // the settings it finds.
        runscript("minimapcolour 0x102030; minimapsize 7; minimapheight 0; minimapclip 0");
        gamemode = CAPTUREMODE;
        rebuildgeometry(true);
    }
    // Cleared here as well, so that a test which stops halfway does not leave the next one
    // minimised.
    void TearDown() override { appminimized = false; }

    // The texture's texels, row 0 at the lowest world y.
    std::vector<uint8_t> texels(int &edge)
    {
        glBindTexture(GL_TEXTURE_2D, minimaptex);
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        // A texture that is not square reports an edge of 0, which the callers' checks on the edge
        // then catch.
        edge = w == h ? w : 0;
        std::vector<uint8_t> out(size_t(w) * size_t(h) * 3);
        // Rows of three-byte texels are packed without padding, which is the layout the vector is
        // sized for. The default alignment of 4 would pad rows whose length is not a multiple of
        // 4.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, out.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return out;
    }
    // The texel over a world point, by the published centre and radius.
    static void texelof(float wx, float wy, int edge, int &tx, int &ty)
    {
        // With centre 256, radius 256 and edge 128, x = 272 gives (16 / 512 + 0.5) * 128 = 68. The
        // roof over 256..288 covers texels 64 to 72, so a 3 x 3 sample around 68 stays well inside
        // it.
        tx = int(((wx - minimapcentre[0]) / (2 * minimapradius[0]) + 0.5f) * float(edge));
        ty = int(((wy - minimapcentre[1]) / (2 * minimapradius[1]) + 0.5f) * float(edge));
    }
    // Writes the texture as a PNG and reads the mean colour around the
    // world point back with ImageMagick.
    void colourat(const std::string &png, float wx, float wy, int rgb[3])
    {
        // Uses the edge that writetexture stored, so the PNG has to come from the latest call of
        // it. The ASSERT below leaves just this helper; the calling test goes on.
        int tx = 0, ty = 0;
        texelof(wx, wy, lastedge, tx, ty);
        ASSERT_TRUE(regionmean(png, tx - 1, ty - 1, 3, 3, rgb));
    }
    std::string writetexture(const std::string &name)
    {
        int edge = 0;
        const std::vector<uint8_t> rgb = texels(edge);
        // EXPECT is used because ASSERT can't be used in a function that returns a value.
        EXPECT_GT(edge, 0);
        lastedge = edge;
        image img;
        initimage(img, edge, edge, 3);
        memcpy(img.pixels, rgb.data(), rgb.size());
        const std::string path = dir.file(name);
        EXPECT_TRUE(writepng(path.c_str(), img, false));
        freeimage(img);
        return path;
    }
    static void expectcolour(const int *got, int r, int g, int b, const std::string &what)
    {
        // The test colours differ from each other by 160 in two channels, so a tolerance of 24
        // absorbs small deviations without taking one for another.
        EXPECT_NEAR(got[0], r, 24) << what;
        EXPECT_NEAR(got[1], g, 24) << what;
        EXPECT_NEAR(got[2], b, 24) << what;
    }

    shadercontext context;
    scratchdir dir;
    // Edge of the texture last written, passed from writetexture to colourat.
    int lastedge = 0;
};

TEST_F(MinimapWorld, OneLayerFromAboveShowsTheTopsOfEverything)
{
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("identify");
    generateminimap();
    ASSERT_NE(minimaptex, 0u);
    EXPECT_FLOAT_EQ(minimapcentre[0], 256);
    EXPECT_FLOAT_EQ(minimapcentre[1], 256);
    EXPECT_FLOAT_EQ(minimapradius[0], 256);
    EXPECT_FLOAT_EQ(minimapradius[1], 256);
    EXPECT_FLOAT_EQ(minimapcentre[2] + minimapradius[2], 352) << "the top of the bounds";
    // The published scale leaves a border of one texel: a point 256 from the centre lands at 0.5 -
    // 1/128 of the texture from its middle, and 1/128 is one texel at this edge.
    EXPECT_FLOAT_EQ(minimapscale[0], (0.5f - 1.0f / 128) / 256);
    EXPECT_FLOAT_EQ(minimapscale[2], 1);
    const std::string png = writetexture("one.png");
    EXPECT_EQ(magicksize(png), "128x128");
    int rgb[3];
    colourat(png, 100, 100, rgb);
    expectcolour(rgb, 40, 200, 40, "floor");
    colourat(png, 272, 272, rgb);
    expectcolour(rgb, 200, 40, 40, "roof");
    colourat(png, 400, 400, rgb);
    expectcolour(rgb, 40, 40, 200, "pillar");
    // outside the texture the map's colour shows
    glBindTexture(GL_TEXTURE_2D, minimaptex);
    GLint wrap[2] = {0, 0};
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap[0]);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap[1]);
    GLfloat border[4] = {0, 0, 0, 0};
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(wrap[0], GL_CLAMP_TO_BORDER_ARB);
    EXPECT_EQ(wrap[1], GL_CLAMP_TO_BORDER_ARB);
    // The border colour is the 0x102030 from SetUp, split into its bytes from red to blue and
    // divided by 255.
    EXPECT_NEAR(border[0], 0x10 / 255.0f, 1e-3f);
    EXPECT_NEAR(border[1], 0x20 / 255.0f, 1e-3f);
    EXPECT_NEAR(border[2], 0x30 / 255.0f, 1e-3f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(MinimapWorld, ALowerSecondLayerPaintsUnderOverhangsAndKeepsTheRest)
{
    REQUIRE_TOOL("convert");
    int rgb[3];
    // below the top: the second camera sits under the roof and the slab
    runscript("minimapheight 300");
    // The top of the bounds is 352, so a height of 300 adds a second layer. The undersides of roof
    // and slab are at 320, above that camera, and it therefore sees what lies beneath them.
    generateminimap();
    const std::string two = writetexture("two.png");
    colourat(two, 272, 272, rgb);
    expectcolour(rgb, 40, 200, 40, "the floor under the roof");
    // The second layer finds no surface in the pit, whose cells are empty down to z 0. The texels
    // drawn by the first layer have to survive there, or the clear colour would show.
    colourat(two, 144, 144, rgb);
    expectcolour(rgb, 40, 40, 200, "the slab from the first layer over the empty pit");
    colourat(two, 100, 400, rgb);
    expectcolour(rgb, 40, 200, 40, "open floor");
    // above the top: one layer from that height
    runscript("minimapheight 400");
    // At 400 the camera is above the 352 top, so nothing is cut away and the roof hides the floor
    // again.
    generateminimap();
    const std::string high = writetexture("high.png");
    colourat(high, 272, 272, rgb);
    expectcolour(rgb, 200, 40, 40, "the roof from above");
}

TEST_F(MinimapWorld, ClipShrinksOnlyTheHorizontalBounds)
{
    // the open cells along x < 128 become clip volumes
    for(int y = 0; y < 512; y += 128)
        for(int z = 256; z < 512; z += 128)
            cellat(0, y, z, 128)->material = MAT_CLIP;
    rebuildgeometry(true);
    // Taken with the setting off first: the clip volumes are already in place, yet the bounds
    // still span the world and give the z values to compare with.
    runscript("minimapclip 0");
    generateminimap();
    const float z0 = minimapcentre[2], hz = minimapradius[2];
    EXPECT_FLOAT_EQ(minimapcentre[0], 256);
    runscript("minimapclip 1");
    generateminimap();
    // The remaining x range is 128..512, whose middle is 320. Its half extent would be 192, but
    // the y range of 0..512 has a half extent of 256 and the larger one is used for x as well.
    EXPECT_FLOAT_EQ(minimapcentre[0], 320) << "x runs from 128";
    EXPECT_FLOAT_EQ(minimapcentre[1], 256);
    EXPECT_FLOAT_EQ(minimapradius[0], 256) << "the longer y extent gives the radius";
    EXPECT_FLOAT_EQ(minimapcentre[2], z0);
    EXPECT_FLOAT_EQ(minimapradius[2], hz);
}

TEST_F(MinimapWorld, ModeWithoutRadarDeletesTheTexture)
{
    updateminimap();
    ASSERT_NE(minimaptex, 0u);
    gamemode = FFAMODE;
    updateminimap();
    EXPECT_EQ(minimaptex, 0u);
    // Any name other than 0 would do. It makes sure that the 0 read back below was bound by the
    // call under test and is not left from earlier.
    glBindTexture(GL_TEXTURE_2D, 12345);
    bindminimaptexture();
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    // the radar's placement stays from the last generation
    EXPECT_FLOAT_EQ(minimapradius[0], 256);
}

TEST_F(MinimapWorld, SizeChangesRedoOnlyAnExistingMinimap)
{
    // SetUp's rebuild has already made a minimap, so it has to go before the setting can be
    // changed without one.
    releaseminimap();
    runscript("minimapsize 8");
    EXPECT_EQ(minimaptex, 0u) << "nothing was made before any minimap existed";
    runscript("minimapsize 7");
    updateminimap();
    int edge = 0;
    texels(edge);
    EXPECT_EQ(edge, 128);
    // The setting asks for 512, which is halved to 256 and, being more than 240, to 128. The size
    // does not change, so the check on minimaptex shows that the texture outlived the change.
    runscript("minimapsize 9");
    texels(edge);
    EXPECT_EQ(edge, 128) << "a 320 x 240 window holds at most 128";
    EXPECT_NE(minimaptex, 0u);
}

TEST_F(MinimapWorld, OnlyAFullRebuildMakesItAgain)
{
    // Removes the one from SetUp, so that a texture found later must come from the rebuild just
    // before the check.
    releaseminimap();
    rebuildgeometry(false);
    EXPECT_EQ(minimaptex, 0u);
    rebuildgeometry(true);
    EXPECT_NE(minimaptex, 0u) << "the view maps follow every full rebuild";
}

TEST_F(MinimapWorld, RefreshWhileMinimisedWaitsForTheRestore)
{
    releaseminimap();
    appminimized = true;
    // While minimised the request is only noted in maptexturesdue; composeframe carries it out and
    // clears the flag.
    refreshmaptextures();
    EXPECT_TRUE(maptexturesdue);
    EXPECT_EQ(minimaptex, 0u);
    appminimized = false;
    composeframe(SHOTW, SHOTH);
    EXPECT_FALSE(maptexturesdue);
    EXPECT_NE(minimaptex, 0u) << "made on the first frame after the restore";
}

// The progress line redraws the loading background only when no frame was
// shown since it was last drawn.
bool progressbackground = false;
int progresscalls = 0;
// Other captions are ignored, so progress reported by other work does not disturb the count.
void recordprogress(float, const char *caption, uint32_t, bool background)
{
    if(!strcmp(caption, "generating mini-map..."))
    {
        progressbackground = background;
        progresscalls++;
    }
}

TEST_F(MinimapWorld, ProgressRedrawsTheBackgroundOnlyWithoutAFrameShown)
{
    progressdrawer = recordprogress;
    // The background flag is expected to differ between the two rounds, and the count of 1 proves
    // that it was written in each and not left from the round before.
    for(bool shown : {true, false})
    {
        frameshown = shown;
        progresscalls = 0;
        generateminimap();
        EXPECT_EQ(progresscalls, 1);
        EXPECT_EQ(progressbackground, !shown) << "after a frame: " << shown;
    }
    // The drawer is a global function pointer; left in place, later tests would still report to
    // the recorder.
    progressdrawer = nullptr;
    frameshown = true;
}

TEST_F(MinimapWorld, EmptyBoundsMakeNoMinimap)
{
    // Starts from an existing texture, so the 0 below means that generateminimap deleted it and
    // did not merely refrain from making one.
    generateminimap();
    ASSERT_NE(minimaptex, 0u);
    // every open cell a clip volume: no leaf qualifies
    clipleaves(octreeroot);
    // No rebuild comes between the material change and this point: the clip bounds are taken from
    // the cells as they stand.
    runscript("minimapclip 1");
    generateminimap();
    EXPECT_EQ(minimaptex, 0u);
    // a world without geometry at all
    runscript("minimapclip 0");
    generateminimap();
    ASSERT_NE(minimaptex, 0u);
    resetworld(9, false);
    rebuildgeometry(true);
    EXPECT_EQ(minimaptex, 0u) << "the rebuild's refresh found nothing to show";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
