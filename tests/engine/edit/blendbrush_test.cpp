// Blend painting: brushes from image files, rotating them, the paint modes, held painting, the whole-map and selection commands and the preview rectangle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/paths.h"
#include "engine/core/clock.h"
#include "engine/edit/blendbrush.h"
#include "engine/edit/edit.h"
#include "engine/render/render.h"
#include "engine/script/console.h"
#include "engine/script/keymap.h"
#include "engine/script/runscript.h"
#include "engine/shell/shell.h"
#include "engine/ui/keyevent.h"
#include "engine/ui/menus.h"
#include "engine/world/blendmap.h"
#include "engine/world/world.h"
#include "tests/support/consolecapture.h"
#include "tests/support/mapbytes.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"

namespace
{

// Each test starts from an unpainted map, where texels read 255, with no brushes loaded. One texel
// covers two world units, so the crosshair at (600, 700) lies on texel (300, 350), the spot most
// tests read back. The engine keeps its state in globals, so SetUp sets what the tests rely on and
// TearDown puts the modes and the map back for whatever runs next.
class BlendPaint : public ::testing::Test
{
protected:
    scratchdir dir;

    void SetUp() override
    {
        // 1024 texels per side
        resetmap(11);
        editmodeon = true;
        mainmenu = 0;
        nompedit = 1;
        simulatedremoteserver = false;
        blendpaintmode = 1;
        paintblendmapdelay = 500;
        paintblendmapinterval = 30;
        // Painting records its press time in blendpaintstart, where 0 means not painting, so the
        // clock has to be above 0 when the key goes down.
        realmillis = 1000;
        stopblendpaint();
        runscripttext("clearblendbrushes");
        worldpos[0] = 600;
        worldpos[1] = 700;
        worldpos[2] = 0;
        // Binds outlive a single test, so the keymap is loaded once for the process. It runs
        // before the editbind, which refers to the key by its name P. If loading fails, bound
        // stays false and the next test tries again.
        static bool bound = false;
        if(!bound)
        {
            ASSERT_TRUE(runcfgfile(PROJECT_SOURCE_DIR "/data/keymap.cfg", true));
            // the paint button is held and released through a key's bind
            runscripttext("editbind P [paintblendmap]");
            bound = true;
        }
        // Cleared last, so lines printed by the setup itself can't be taken for a test's own
        // message.
        clearconsole();
    }
    // The paint button (key P, 112) going down or up.
    static void paintkey(bool down)
    {
        keyevent(112, down, 0);
    }
    // Press and release happen at the same clock value with no blendpaintframe between them, so
    // only the press itself paints and the repeat never starts.
    static void paintonce()
    {
        paintkey(true);
        paintkey(false);
    }
    void TearDown() override
    {
        runscripttext("clearblendbrushes");
        stopblendpaint();
        blendpaintmode = 0;
        simulatedremoteserver = false;
        editmodeon = false;
        emptyblendmap();
        resetmap(10);
    }
    // A grey PNG made by ImageMagick from rows of values; its path.
    std::string greypng(const std::string &name, int w, int h, const std::vector<int> &values)
    {
        // P2 is the plain-text form of PGM, which lets the values be written as decimal numbers,
        // row by row from the top.
        std::string pgm = "P2 " + std::to_string(w) + " " + std::to_string(h) + " 255\n";
        for(int v : values)
            pgm += std::to_string(v) + " ";
        const std::string src = dir.write(name + ".pgm", pgm + "\n"), png = dir.file(name + ".png");
        EXPECT_TRUE(runsilently("convert " + shellquote(src) + " -depth 8 " + shellquote(png)));
        return png;
    }
    // The colour goes to the shell unquoted. A caller whose colour has parentheses must put single
    // quotes inside the string, as in "'rgb(200,10,20)'". The extra options come after the colour,
    // just before the output file.
    std::string flatpng(const std::string &name, int w, int h, const char *colour, const char *extra = "")
    {
        const std::string png = dir.file(name + ".png");
        EXPECT_TRUE(runsilently("convert -size " + std::to_string(w) + "x" + std::to_string(h) + " xc:" + colour + " " + extra + " " + shellquote(png)));
        return png;
    }
    // Only the file is quoted in the script line, so the brush name must be a single word.
    static void addbrush(const std::string &name, const std::string &file)
    {
        runscripttext(("addblendbrush " + name + " \"" + file + "\"").c_str());
    }
    // Needs a selected brush: blendbrushindex is -1 while none is loaded.
    static const blendbrushimage &current()
    {
        return *blendbrushes[blendbrushindex];
    }
};

TEST_F(BlendPaint, BrushesLoadFromImagesAndBadOnesAreRefused)
{
    REQUIRE_TOOL("convert");
    addbrush("steps", greypng("steps", 4, 2, {10, 20, 30, 40, 50, 60, 70, 80}));
    ASSERT_EQ(blendbrushes.count, 1);
    EXPECT_EQ(blendbrushindex, 0);
    EXPECT_EQ(current().w, 4);
    EXPECT_EQ(current().h, 2);
    EXPECT_EQ(current().data[0], 10);
    // Texels are stored row by row, one byte each: x 3, y 1 of a brush 4 wide is 1 * 4 + 3 = 7,
    // the last value given.
    EXPECT_EQ(current().data[7], 80);

    // colour images give their first channel
    addbrush("red", flatpng("red", 3, 3, "'rgb(200,10,20)'"));
    ASSERT_EQ(blendbrushes.count, 2);
    EXPECT_EQ(blendbrushes[1]->data[4], 200);

    REQUIRE_TOOL("identify");
    // The size limit is inclusive: 4096 on both sides loads, while 4097 on one side is refused
    // even when the other side is 1.
    addbrush("big", flatpng("big", 4096, 4096, "gray"));
    EXPECT_EQ(blendbrushes.count, 3);
    clearconsole();
    const std::string wide = flatpng("wide", 4097, 1, "gray");
    addbrush("wide", wide);
    EXPECT_EQ(lastconsoleline(), "blend brush image size exceeded 4096x4096 pixels: " + wide);
    EXPECT_EQ(blendbrushes.count, 3);

    // files that are not images of a usable kind
    const std::string notpng = dir.write("junk.png", "\x89PNG\r\n\x1a\nthis is not one");
    const std::string paletted = flatpng("paletted", 5, 5, "'rgb(90,90,90)'", "-type Palette");
    const std::string deep = flatpng("deep", 5, 5, "'gray(40%)'", "-depth 16");
    // A file and whether it must load. Palette and 16-bit images are accepted, while a missing
    // file, or one with image data missing after the PNG header, is refused with a message naming
    // the path.
    struct badcase
    {
        std::string file;
        bool loads;
    } cases[] = {{dir.file("missing.png"), false}, {notpng, false}, {paletted, true}, {deep, true}};
    for(const badcase &c : cases)
    {
        clearconsole();
        addbrush("odd", c.file);
        if(c.loads)
        {
            ASSERT_EQ(blendbrushes.count, 4) << c.file;
            EXPECT_EQ(blendbrushes[3]->w, 5) << c.file;
            // Removes the brush again so that each case starts with three, which also makes index
            // 3 the newly added one.
            runscripttext("delblendbrush odd");
        }
        else
            EXPECT_EQ(lastconsoleline(), "could not load blend brush image " + c.file);
        EXPECT_EQ(blendbrushes.count, 3) << c.file;
    }
    // the same name replaces its brush
    addbrush("steps", greypng("steps2", 2, 1, {1, 2}));
    EXPECT_EQ(blendbrushes.count, 3);
    // The replacement goes to the end rather than into the old slot: steps, red, big becomes red,
    // big, steps.
    EXPECT_EQ(runscripttext("getblendbrushname 2").text, "steps");
    EXPECT_EQ(runscripttext("getblendbrushname 3").text, "");
}

TEST_F(BlendPaint, TheProjectsBrushesLoadFromItsBrushFile)
{
    addpackagedirectory(PROJECT_SOURCE_DIR);
    ASSERT_TRUE(runcfgfile(PROJECT_SOURCE_DIR "/data/brush.cfg", true));
    freepackagedirectories();
    EXPECT_FALSE(consolehas("could not load blend brush image", 50));
    ASSERT_GE(blendbrushes.count, 1);
    // The first brush added becomes current, and loading more does not move the selection.
    EXPECT_EQ(blendbrushindex, 0);
    for(int i = 0; i < blendbrushes.count; i++)
    {
        // Both samples come from the middle row. In a 4 x 2 brush the left one would be data[4]
        // and the centre one data[6].
        const blendbrushimage &b = *blendbrushes[i];
        // each paints: nearly black in the middle or at the left edge, white elsewhere
        const int left = b.data[(b.h / 2) * b.w], centre = b.data[(b.h / 2) * b.w + b.w / 2];
        EXPECT_LT(std::min(left, centre), 32) << b.name;
    }
}

TEST_F(BlendPaint, StepsAndNamesChooseTheCurrentBrush)
{
    REQUIRE_TOOL("convert");
    // With no brushes there is nothing to step to, and the index stays -1 in both directions.
    EXPECT_EQ(runscripttext("nextblendbrush 1; curblendbrush").text, "-1");
    EXPECT_EQ(runscripttext("nextblendbrush -1; curblendbrush").text, "-1");
    for(const char *n : {"a", "b", "c"})
        addbrush(n, flatpng(n, 2, 2, "black"));
    EXPECT_EQ(runscripttext("curblendbrush").text, "0");
    // A step below the first brush wraps to the last one, and a step past the last returns to the
    // first.
    EXPECT_EQ(runscripttext("nextblendbrush -1; curblendbrush").text, "2");
    EXPECT_EQ(runscripttext("nextblendbrush 1; curblendbrush").text, "0");
    EXPECT_EQ(runscripttext("setblendbrush c; curblendbrush").text, "2");
    // A step that overshoots goes to the first brush and is not taken modulo the count: from 2, a
    // step of 5 gives 0, where 7 modulo 3 would give 1.
    EXPECT_EQ(runscripttext("nextblendbrush 5; curblendbrush").text, "0");
    // An unknown name leaves the selection alone.
    EXPECT_EQ(runscripttext("setblendbrush nothing; curblendbrush").text, "0");
    // Deleting the current brush at the end of the list moves the index back to the new last one,
    // so it stays in range.
    EXPECT_EQ(runscripttext("setblendbrush c; delblendbrush c; curblendbrush").text, "1");
}

TEST_F(BlendPaint, RotationsMoveEveryTexel)
{
    REQUIRE_TOOL("convert");
    const std::string file = greypng("r", 4, 2, {0, 1, 2, 3, 4, 5, 6, 7});
    // A rotation argument with the expected size and texels. The source rows are 0 1 2 3 and 4 5 6
    // 7. Arguments 1 and 0 turn it a quarter clockwise, 2 a half turn, 3 and -1 a quarter
    // anticlockwise; 4 mirrors left to right and 5 top to bottom. Quarter turns swap width and
    // height.
    struct rotcase
    {
        int n, w, h;
        std::vector<int> texels;
    } cases[] = {
        {1, 2, 4, {4, 0, 5, 1, 6, 2, 7, 3}},
        {0, 2, 4, {4, 0, 5, 1, 6, 2, 7, 3}},
        {2, 4, 2, {7, 6, 5, 4, 3, 2, 1, 0}},
        {3, 2, 4, {3, 7, 2, 6, 1, 5, 0, 4}},
        {-1, 2, 4, {3, 7, 2, 6, 1, 5, 0, 4}},
        {4, 4, 2, {3, 2, 1, 0, 7, 6, 5, 4}},
        {5, 4, 2, {4, 5, 6, 7, 0, 1, 2, 3}},
    };
    for(const rotcase &c : cases)
    {
        // Adding under the same name replaces the brush the previous case rotated, so every case
        // begins with the unrotated image.
        addbrush("r", file);
        runscripttext(("rotateblendbrush " + std::to_string(c.n)).c_str());
        ASSERT_EQ(current().w, c.w) << c.n;
        ASSERT_EQ(current().h, c.h) << c.n;
        std::vector<int> got(current().data, current().data + c.w * c.h);
        EXPECT_EQ(got, c.texels) << c.n;
    }
    // texel (0, 0) of the 4 x 2 brush lands at (1, 0) of the 2 x 4 one
    addbrush("r", file);
    runscripttext("rotateblendbrush 1");
    EXPECT_EQ(current().data[1], 0);

    clearconsole();
    blendpaintmode = 0;
    runscripttext("rotateblendbrush 1");
    EXPECT_EQ(lastconsoleline(), "operation only allowed in blend paint mode");
    blendpaintmode = 1;
    runscripttext("clearblendbrushes; rotateblendbrush 1");
    EXPECT_EQ(lastconsoleline(), "no blend brush selected");
}

TEST_F(BlendPaint, ModesCombineTheBrushIntoTheMap)
{
    REQUIRE_TOOL("convert");
    addbrush("zero", flatpng("zero", 6, 4, "black"));
    // The map holds 100 and the brush 0, so a result of 100 means that the mode left the map as it
    // was.
    struct modecase
    {
        int mode, result;
    } cases[] = {{1, 0}, {2, 0}, {3, 100}, {4, 100}, {5, 255}};
    for(const modecase &c : cases)
    {
        fillblendregion(0, 0, 1024, 1024, 100);
        blendpaintmode = c.mode;
        paintonce();
        // the brush is centred on the crosshair: texels 297..302 x 348..351
        EXPECT_EQ(blendtexel(297, 348), c.result) << c.mode;
        EXPECT_EQ(blendtexel(302, 351), c.result) << c.mode;
        // These two texels lie just outside the brush's rectangle, one left of its first column
        // and one diagonally past its last corner, and must keep the fill value.
        EXPECT_EQ(blendtexel(296, 348), 100) << c.mode;
        EXPECT_EQ(blendtexel(303, 352), 100) << c.mode;
    }
    // mode 3 with an all-0 brush also leaves an unpainted map's values
    emptyblendmap();
    blendpaintmode = 3;
    paintonce();
    EXPECT_EQ(blendtexel(300, 350), 255);

    clearconsole();
    blendpaintmode = 0;
    paintonce();
    EXPECT_EQ(lastconsoleline(), "operation only allowed in blend paint mode");
    editmodeon = false;
    // The fixture binds P with editbind, for edit mode, so the key needs an ordinary bind here.
    // The paint mode is still 0 as well, which shows that the edit mode refusal is the one
    // reported when both apply.
    runscripttext("bind P [paintblendmap]");
    paintonce();
    EXPECT_EQ(lastconsoleline(), "operation only allowed in edit mode");
}

TEST_F(BlendPaint, AHeldPressPaintsOnTheIntervalGrid)
{
    REQUIRE_TOOL("convert");
    addbrush("zero", flatpng("zero", 2, 2, "black"));
    std::vector<int> painted;
    // Notes the time if the brush has painted since the last call, then puts its 2 x 2 texels back
    // to 255. Without the refill, the next paint of 0 over 0 would go unseen.
    auto paintednow = [&](int t) {
        if(blendtexel(300, 350) == 0)
            painted.push_back(t);
        fillblendregion(299, 349, 2, 2, 255);
    };
    // A frame length and the times, counted from the press, at which painting must happen. With 7
    // ms frames the first repeat falls at 504, the first frame past the 500 ms delay. The next are
    // due at 534, 564 and 594 and come at 539, 567 and 595. Counting 30 ms from each late paint
    // instead would drift, giving 574 after 539.
    struct timingcase
    {
        int framestep;
        std::vector<int> steps;
    } cases[] = {
        {5, {0, 500, 530, 560, 590}},
        // late frames: each step comes in the first frame after its time on
        // the grid of the first repeated step
        {7, {0, 504, 539, 567, 595}},
    };
    for(const timingcase &c : cases)
    {
        painted.clear();
        realmillis = 1000;
        paintkey(true);
        paintednow(0);
        for(int t = c.framestep; t <= 600; t += c.framestep)
        {
            realmillis = 1000 + t;
            blendpaintframe();
            paintednow(t);
        }
        EXPECT_EQ(painted, c.steps) << c.framestep;
        paintkey(false);
    }
    // The key is already up, so a further release must leave painting stopped, and a later frame
    // must paint nothing.
    paintkey(false);
    EXPECT_EQ(blendpaintstart, 0);
    realmillis += 1000;
    blendpaintframe();
    EXPECT_EQ(blendtexel(300, 350), 255);

    // a second press while painting changes nothing; setting the mode to 0 stops
    realmillis = 5000;
    paintkey(true);
    realmillis = 5100;
    paintkey(true);
    // The start time stays that of the first press, so pressing again does not restart the delay.
    EXPECT_EQ(blendpaintstart, 5000);
    runscripttext("blendpaintmode 0");
    EXPECT_EQ(blendpaintstart, 0);
}

TEST_F(BlendPaint, MultiplayerRefusesPaintingOncePerPress)
{
    REQUIRE_TOOL("convert");
    addbrush("zero", flatpng("zero", 2, 2, "black"));
    simulatedremoteserver = true;
    paintkey(true);
    EXPECT_EQ(lastconsoleline(), "operation not available in multiplayer");
    // These frames run well past the 500 ms delay. Had the refused press still started a held
    // paint, its repeats would each have printed the message again.
    for(int t = 0; t < 1000; t += 5)
    {
        realmillis = 1000 + t;
        blendpaintframe();
    }
    paintkey(false);
    int refusals = 0;
    for(int i = 0; i < consolelines.count; i++)
        refusals += std::string(consolelines[i].text) == "operation not available in multiplayer";
    EXPECT_EQ(refusals, 1);
    EXPECT_FALSE(blendmapused());
    // The move uses 128, a distance the command accepts, so the multiplayer check is the only
    // reason left to refuse it.
    for(const char *cmd : {"clearblendmap", "invertblendmap", "moveblendmap 128 0", "clearblendmapsel", "invertblendmapsel"})
    {
        clearconsole();
        runscripttext(cmd);
        EXPECT_EQ(lastconsoleline(), "operation not available in multiplayer") << cmd;
    }
    EXPECT_FALSE(blendmapused());
}

TEST_F(BlendPaint, WholeMapAndSelectionCommands)
{
    fillblendregion(10, 20, 3, 3, 40);
    runscripttext("moveblendmap 64 0");
    EXPECT_EQ(lastconsoleline(), "blendmap movement must be in multiples of 128");
    EXPECT_EQ(blendtexel(10, 20), 40);
    runscripttext("moveblendmap 128 0");
    EXPECT_EQ(blendtexel(10, 20), 255);
    // The distance is in world units: 128 units are 64 texels, so the block at x 10 to 12 moves to
    // 74 to 76, and the texels it leaves read 255.
    EXPECT_EQ(blendtexel(74, 20), 40);
    EXPECT_EQ(blendtexel(76, 22), 40);
    runscripttext("moveblendmap -128 -256");
    EXPECT_EQ(blendtexel(10, 20), 255) << "moved out of the map: lost";
    EXPECT_FALSE(blendmapused());
    fillblendregion(10, 20, 3, 3, 40);
    // 2048 units are 1024 texels, the full width of the map, so nothing stays inside.
    runscripttext("moveblendmap 2048 0");
    EXPECT_FALSE(blendmapused());

    runscripttext("invertblendmap");
    // Inverting an unpainted map turns 255 into 0 everywhere, and a uniform map is held as a
    // single solid root.
    EXPECT_EQ(blendroot.kind, BLEND_SOLID);
    EXPECT_EQ(blendtexel(500, 500), 0);
    runscripttext("clearblendmap");
    EXPECT_FALSE(blendmapused());

    // the selection's x-y box, halved; its z extent does not matter
    editsel = newselection();
    editsel.origin[0] = 64;
    editsel.origin[1] = 32;
    editsel.origin[2] = 0;
    editsel.size[0] = 3;
    editsel.size[1] = 1;
    editsel.size[2] = 1;
    editsel.grid = 8;
    runscripttext("invertblendmapsel");
    // The box spans x 64 to 88 and y 32 to 40 in world units, 3 and 1 cells of 8, which halves to
    // texels 32 to 43 by 16 to 19. The three checks of 255 below sit just beyond its right, left
    // and bottom edges.
    EXPECT_EQ(blendtexel(32, 16), 0);
    EXPECT_EQ(blendtexel(43, 19), 0);
    EXPECT_EQ(blendtexel(44, 16), 255);
    EXPECT_EQ(blendtexel(31, 16), 255);
    EXPECT_EQ(blendtexel(32, 20), 255);
    runscripttext("clearblendmapsel");
    EXPECT_EQ(blendtexel(32, 16), 255);
    EXPECT_EQ(blendtexel(43, 19), 255);
}

TEST_F(BlendPaint, ThePreviewCoversWhatPaintingChanges)
{
    REQUIRE_TOOL("convert");
    addbrush("odd", flatpng("odd", 5, 3, "black"));
    // The second point puts part of the brush over the map's corner. The last two lie outside the
    // 2048-unit map, and painting must still reach the map there, or no texel would be found to
    // compare with.
    const float points[][2] = {{600.7f, 700.2f}, {1.0f, 1.0f}, {4095.0f, 3.0f}, {-50.0f, 9000.0f}};
    for(const auto &p : points)
    {
        emptyblendmap();
        worldpos[0] = p[0];
        worldpos[1] = p[1];
        float rect[4];
        // Taken before painting, as the preview has to foretell the change.
        const bool shown = blendbrushpreviewrect(rect);
        paintonce();
        // Bounds of the painted texels, low ends inclusive and high ends exclusive. They start
        // inverted so that the first texel found sets all four.
        int lo[2] = {1 << 20, 1 << 20}, hi[2] = {-1, -1};
        for(int y = 0; y < 1024; y++)
            for(int x = 0; x < 1024; x++)
                if(blendtexel(x, y) == 0)
                {
                    lo[0] = std::min(lo[0], x);
                    lo[1] = std::min(lo[1], y);
                    hi[0] = std::max(hi[0], x + 1);
                    hi[1] = std::max(hi[1], y + 1);
                }
        ASSERT_TRUE(shown) << p[0] << "," << p[1];
        // the preview is the brush's whole rectangle; painting is that part inside the map
        EXPECT_EQ(std::max(0, int(rect[0]) / 2), lo[0]) << p[0];
        EXPECT_EQ(std::max(0, int(rect[1]) / 2), lo[1]) << p[1];
        EXPECT_EQ(std::min(1024, int(rect[0] + rect[2]) / 2), hi[0]) << p[0];
        EXPECT_EQ(std::min(1024, int(rect[1] + rect[3]) / 2), hi[1]) << p[1];
        // The rectangle is in world units and isn't clipped, so 5 x 3 texels give 10 x 6 at every
        // point, even where part of the brush is off the map.
        EXPECT_EQ(rect[2], 10.0f);
        EXPECT_EQ(rect[3], 6.0f);
    }
    blendpaintmode = 0;
    float rect[4];
    EXPECT_FALSE(blendbrushpreviewrect(rect));
}

} // namespace
