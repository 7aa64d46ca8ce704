// The game HUD: its icons and weapon strips, the spectator banner, the share above it and the crosshair, planned and drawn in a GL window.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/paths.h"
#include "engine/core/clock.h"
#include "engine/frame/crosshair.h"
#include "engine/gameseam.h"
#include "engine/render/render.h"
#include "engine/render/text.h"
#include "engine/texture/texture.h"
#include "engine/ui/menus.h"
#include "game/gameeffects.h"
#include "game/gamemode.h"
#include "game/hud.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/rules/gametables.h"
#include "game/spectate.h"
#include "tests/support/glwindow.h"
#include "tests/support/imagetesting.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"

// Tests the HUD in two layers: the hudplan tests read planned icons, the free screen share and the
// crosshair choice as plain data, while the huddraw tests render into a GL window and measure the
// result. Both fixtures bring the globals the HUD reads, such as player, followcn and gamemode, to
// a known state through resetplayers before and after each test. In huddraw, draw renders a frame,
// keeps its pixels and writes them to an image file, so it has to run before region or brightest
// looks at anything. The last test needs no window and inspects the shipped icon sheet alone.
extern bool editmodeon;

namespace
{

// Runs on both sides of each test because the tests write straight into globals. Team, origin,
// clientnum and armourkind are left as they are, so a test that depends on one of them sets it
// first.
void resetplayers()
{
    removeallplayers(false);
    clientslots.count = 0;
    followcn = -1;
    lasthittime = 0;
    gamemode = MODE_NONE;
    player->lifestate = lifealive;
    player->health = 100;
    player->armour = 0;
    player->quadtimeleft = 0;
    player->weapondelay = 0;
    player->activeweapon = GUN_PISTOL;
    memset(player->ammo, 0, sizeof(player->ammo));
    // The expected strip positions below follow from these two lists: weapons 2, 3 and 5 in the up
    // strip, and 4, 1 and 6 in the down strip.
    const int up[3] = {2, 3, 5}, down[3] = {4, 1, 6};
    memcpy(ammohudup, up, sizeof(up));
    memcpy(ammohuddown, down, sizeof(down));
    // A slot of -1 is empty, so no cycle row is planned unless a test fills it.
    for(int &c : ammohudcycle)
        c = -1;
}

struct hudplan : testing::Test
{
    void SetUp() override
    {
        setupgameclient();
        camerabody = player;
        resetplayers();
    }
    void TearDown() override { resetplayers(); }
    // Reduces a plan to its atlas cells in planned order, so a test can compare which icons appear
    // without their positions. The cells are copied out before the list is released.
    std::vector<int> cells(const gameplayer *d)
    {
        dynarray<hudicon> icons;
        planstatusicons(d, icons);
        std::vector<int> v;
        for(const hudicon &i : icons)
            v.push_back(i.cell);
        dynarrayfree(icons);
        return v;
    }
};

TEST_F(hudplan, StatusIconsAndStrips)
{
    // only the selected pistol and the fist have ammunition: no strip icons
    player->ammo[GUN_PISTOL] = 10;
    player->ammo[GUN_FIST] = 1;
    // Cell 3 is health and a weapon w has cell 4 + w. The selected weapon has its own icon in the
    // main row, so the strips leave it out.
    EXPECT_EQ(cells(player), (std::vector<int>{3, 4 + GUN_PISTOL}));
    // with the fist selected the pistol stands in the down list
    player->activeweapon = GUN_FIST;
    dynarray<hudicon> icons;
    planstatusicons(player, icons);
    ASSERT_EQ(icons.count, 3);
    EXPECT_EQ(icons[2].cell, 4 + GUN_PISTOL);
    // Strip coordinates are scaled by 0.3125 onto the 2400 x 1800 canvas: 3080 becomes 962.5 and
    // 5652 becomes 1766.25.
    EXPECT_FLOAT_EQ(icons[2].x0, 3080 * 0.3125f);
    EXPECT_FLOAT_EQ(icons[2].y1, 5652 * 0.3125f);
    dynarrayfree(icons);

    // armour of its kind, quad; the dead show only their health cell
    player->armour = 20;
    player->armourkind = 2;
    player->quadtimeleft = 100;
    // The order is fixed: health, armour, selected weapon, quad, then the strips. The armour cell
    // equals armourkind, here 2, and the fist is weapon 0, which gives cell 4.
    EXPECT_EQ(cells(player), (std::vector<int>{3, 2, 4, 11, 4 + GUN_PISTOL}));
    runscripttext("ammohud 0");
    EXPECT_EQ(cells(player), (std::vector<int>{3, 2, 4, 11}));
    // Switched back on by hand, since resetplayers does not touch this script variable and later
    // tests expect strips.
    runscripttext("ammohud 1");
    player->lifestate = lifedead;
    EXPECT_EQ(cells(player), (std::vector<int>{3}));
}

TEST_F(hudplan, StripListsOrderAndCycleCentre)
{
    for(int w = 0; w < 7; w++)
        player->ammo[w] = 5;
    player->activeweapon = GUN_ROCKET;
    // up list without the selected rocket launcher, stacked downwards
    dynarray<hudicon> icons;
    planstatusicons(player, icons);
    std::vector<std::pair<int, float>> up, down;
    for(const hudicon &i : icons)
    {
        // Exact float comparison works here because 0.3125 is 5/16: the products are held without
        // rounding, and dividing by the same factor gives back the whole strip coordinate.
        if(i.x0 == 3584 * 0.3125f)
            up.push_back({i.cell, i.y0 / 0.3125f});
        if(i.x0 == 3080 * 0.3125f)
            down.push_back({i.cell, i.y0 / 0.3125f});
    }
    dynarrayfree(icons);
    // Icons are 120 units apart and a skipped weapon leaves no gap: without weapon 3, weapon 5
    // moves up to 5412, right below weapon 2 at 5292.
    EXPECT_EQ(up, (std::vector<std::pair<int, float>>{{4 + 2, 5292}, {4 + 5, 5412}}));
    // The down strip fills from the bottom: the last list entry, 6, stands lowest at 5532 and the
    // first, 4, highest at 5292.
    EXPECT_EQ(down, (std::vector<std::pair<int, float>>{{4 + 6, 5532}, {4 + 1, 5412}, {4 + 4, 5292}}));

    // the cycle row starts after the selected weapon and is centred on 3392
    ammohudup[0] = ammohudup[1] = ammohudup[2] = -1;
    ammohuddown[0] = ammohuddown[1] = ammohuddown[2] = 99; // out of range: empty
    // Reading starts after the selected weapon 3 and wraps round: 4, 1, 2, then 0. The -1 slots
    // take no width, so four icons make a row of 480 units from 3392 - 240 to 3392 + 240, filled
    // from right to left.
    const int cycle[7] = {0, 3, 4, -1, 1, -1, 2};
    memcpy(ammohudcycle, cycle, sizeof(cycle));
    planstatusicons(player, icons);
    std::vector<std::pair<int, float>> row;
    for(const hudicon &i : icons)
        if(i.y0 == 5160 * 0.3125f)
            row.push_back({i.cell - 4, i.x0 / 0.3125f});
    dynarrayfree(icons);
    EXPECT_EQ(row, (std::vector<std::pair<int, float>>{{4, 3392 + 120}, {1, 3392}, {2, 3392 - 120}, {0, 3392 - 240}}));
}

TEST_F(hudplan, TopFractionAndRadar)
{
    // This is 1650 / 1800: the icon row begins at canvas height 1650, and the share above it is
    // left to the view. Without icons the whole height is free and the share is 1.
    EXPECT_FLOAT_EQ(hudtopfraction(640, 480), 0.9166667f);
    player->lifestate = lifeediting;
    EXPECT_FLOAT_EQ(hudtopfraction(640, 480), 1);
    player->lifestate = lifespectator;
    EXPECT_FLOAT_EQ(hudtopfraction(640, 480), 1);
    // following a living player the HUD is its
    player->clientnum = 0;
    ensureplayer(3)->lifestate = lifealive;
    followcn = 3;
    EXPECT_FLOAT_EQ(hudtopfraction(640, 480), 0.9166667f);

    const struct
    {
        int mode;
        bool radar;
    } modes[] = {{0, false}, {2, false}, {MODE_NONE, false}, {-100, false}};
    for(const auto &m : modes)
    {
        gamemode = m.mode;
        EXPECT_EQ(modehasradar(), m.radar) << m.mode;
    }
    // Sweeps a range of mode numbers and takes the expected answer from the mode's flags, so a
    // changed mode table needs no change here.
    for(int mode = -3; mode <= 22; mode++)
    {
        gamemode = mode;
        EXPECT_EQ(modehasradar(), (modeflags(mode) & (M_CTF | M_CAPTURE | M_COLLECT)) != 0) << mode;
    }
}

TEST_F(hudplan, CrosshairChoice)
{
    // a teammate right ahead of the local player
    gamemode = 2;
    copytext(player->team, "good");
    gameplayer *mate = ensureplayer(4);
    mate->lifestate = lifealive;
    copytext(mate->team, "good");
    // The teammate stands 20 units ahead on the straight line from the player to worldpos, which
    // lies 100 units ahead, so the aim passes through it.
    player->origin[0] = player->origin[1] = player->origin[2] = 100;
    mate->origin[0] = 100;
    mate->origin[1] = 120;
    mate->origin[2] = 100;
    worldpos[0] = 100;
    worldpos[1] = 200;
    worldpos[2] = 100;
    // Puts the clock well past lasthittime, which is 0, so that no recent hit takes the place of
    // the teammate crosshair.
    gamemillis = 5000;
    float c[3] = {1, 1, 1};
    EXPECT_EQ(crosshairchoice(c), 1);
    // The colour is an in-out argument: white goes in and the teammate choice turns it blue.
    EXPECT_EQ(std::vector<float>(c, c + 3), (std::vector<float>{0, 0, 1}));

    // the hit crosshair beats it and keeps the health colours
    lasthittime = gamemillis - 100;
    player->health = 25;
    float h[3] = {1, 1, 1};
    EXPECT_EQ(crosshairchoice(h), 2);
    EXPECT_EQ(std::vector<float>(h, h + 3), (std::vector<float>{1, 0, 0}));
    lasthittime = 0;
    // With the teammate now on another team, the cases below reach the plain crosshair, choice 0,
    // although it still stands in the line of aim.
    copytext(mate->team, "evil");
    // The rows pin the edges: health 25 is red, 50 is still orange and 51 is white again. Modes 4
    // and 3 ignore low health. A weapon delay halves whatever colour health gave, so red with a
    // delay of 1 becomes {0.5, 0, 0}.
    const struct
    {
        int mode, health, delay;
        std::vector<float> colour;
    } cases[] = {
        {2, 25, 0, {1, 0, 0}},       {2, 50, 0, {1, 0.5f, 0}},   {2, 51, 0, {1, 1, 1}},
        {4, 25, 0, {1, 1, 1}},       {3, 10, 0, {1, 1, 1}}, // instagib: never red
        {2, 100, 200, {0.5f, 0.5f, 0.5f}}, {2, 25, 1, {0.5f, 0, 0}},
    };
    for(const auto &k : cases)
    {
        gamemode = k.mode;
        player->health = k.health;
        player->weapondelay = k.delay;
        float col[3] = {1, 1, 1};
        EXPECT_EQ(crosshairchoice(col), 0) << k.mode << " " << k.health;
        EXPECT_EQ(std::vector<float>(col, col + 3), k.colour) << k.mode << " " << k.health;
    }
    player->lifestate = lifedead;
    // The result -1 means that no crosshair is drawn at all, unlike 0, which is the plain one an
    // editing player still gets.
    EXPECT_EQ(crosshairchoice(c), -1);
    player->lifestate = lifeediting;
    EXPECT_EQ(crosshairchoice(c), 0);
}

// ---- drawn ---------------------------------------------------------------------------------

const int W = 640, H = 480; // a canvas of 2400 x 1800 units: 3.75 units a pixel

// Cell n of the test's atlas is one flat colour of its own.
std::vector<int> cellcolour(int n)
{
    // Red tells the column, green the row and blue the upper or lower half: cell 11 is column 3,
    // row 2, so {220, 160, 90}. Steps of 60 are far wider than the tolerance of 3 in expectnear,
    // so a wrong cell cannot pass for the right one.
    return {40 + 60 * (n % 4), 40 + 60 * (n / 4), n < 8 ? 200 : 90};
}

struct huddraw : testing::Test
{
    scratchdir home;
    // RGB bytes of the last frame in GL order, with the bottom row first.
    std::vector<unsigned char> pixels;
    // Strings painted in the last frame, in painting order; draw clears them first.
    std::vector<std::string> texts;

    // The function's static objects open one window on first use and share it among the tests. A
    // failed open is not retried; SetUp reports its reason each time.
    static glwindow &window()
    {
        static glwindow w;
        static bool opened = w.open(W, H);
        (void)opened;
        return w;
    }
    // A static member has no test object of its own, so it finds the running test through current.
    // SetUp sets current before it installs the hook.
    static void trace(const char *text, int, int) { current->texts.push_back(text); }
    static huddraw *current;

    void SetUp() override
    {
        if(!window().screen)
            FAIL() << window().failure;
        REQUIRE_TOOL("convert");
        // The generated sheet goes into the home directory under the same relative path as the
        // shipped one. It has to win over the repository's sheet, which draw has in its working
        // directory, for the flat test colours to appear.
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        // a 4 x 4 atlas of 64-pixel cells made by ImageMagick
        std::filesystem::create_directories(home.path / "packages" / "hud");
        std::string cmd = "convert -size 256x256 xc:black";
        for(int n = 0; n < 16; n++)
        {
            const std::vector<int> c = cellcolour(n);
            const int x = 64 * (n % 4), y = 64 * (n / 4);
            // ImageMagick includes both corners of a rectangle, hence + 63: cell 5 covers 64,64 to
            // 127,127 and does not spill into its neighbours.
            cmd += " -fill 'rgb(" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + ")' -draw 'rectangle " +
                   std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(x + 63) + "," + std::to_string(y + 63) + "'";
        }
        cmd += " PNG24:" + shellquote((home.path / "packages/hud/items.png").string());
        ASSERT_TRUE(runsilently(cmd)) << cmd;
        setupgameclient();
        texturesready = true;
        camerabody = player;
        resetplayers();
        current = this;
        painttexttrace = trace;
    }
    void TearDown() override
    {
        // Unhooked because the fixture object is destroyed after the test, and a later text call
        // would write through a dangling current.
        painttexttrace = nullptr;
        resetplayers();
    }
    // Renders one frame of either the crosshair or the whole HUD on black, then stores it twice:
    // in pixels for brightest and as hud.ppm for region.
    void draw(bool crosshair = false)
    {
        texts.clear();
        glViewport(0, 0, W, H);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // One unit is one window pixel and y grows downwards, as the HUD's own layout does.
        glOrtho(0, W, H, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        {
            // the crosshair images are the repository's own
            workingdirectory here(PROJECT_SOURCE_DIR);
            if(crosshair)
                drawcrosshair(W, H);
            else
                drawgamehud(W, H);
        }
        glFinish();
        pixels.assign(W * H * 3, 0);
        // Rows must follow each other without padding to fit the W * H * 3 buffer. The default
        // alignment of 4 would also suit 640 * 3 = 1920 bytes, but not every other width.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        // the frame as ImageMagick reads it
        const std::string path = home.file("hud.ppm");
        // The stream closes when draw returns, so the file is complete before region starts
        // ImageMagick on it.
        std::ofstream out(path, std::ios::binary);
        out << "P6\n" << W << " " << H << "\n255\n";
        // PPM starts with the top row and glReadPixels with the bottom one, so the rows are
        // written in reverse.
        for(int y = H - 1; y >= 0; y--)
            out.write(reinterpret_cast<const char *>(&pixels[y * W * 3]), W * 3);
    }
    // The mean colour of a canvas rectangle, shrunk by a quarter on each side, read by ImageMagick.
    std::vector<int> region(float x0, float y0, float x1, float y1)
    {
        const float s = float(H) / 1800;
        // For the health icon, 20..140 by 1650..1770 becomes pixels 5..37 by 440..472, and the
        // crop is 16x16+13+448. Keeping to the middle half leaves out edges blended with the
        // background.
        const int px0 = int(x0 * s), py0 = int(y0 * s), px1 = int(x1 * s), py1 = int(y1 * s);
        const int w = px1 - px0, h = py1 - py0;
        const std::string crop = std::to_string(w / 2) + "x" + std::to_string(h / 2) + "+" + std::to_string(px0 + w / 4) + "+" +
                                 std::to_string(py0 + h / 4);
        std::string out;
        EXPECT_TRUE(runcommand("convert " + shellquote(home.file("hud.ppm")) + " -crop " + crop +
                                   " -format '%[fx:int(255*mean.r+0.5)] %[fx:int(255*mean.g+0.5)] %[fx:int(255*mean.b+0.5)]' info:",
                               out))
            << out;
        std::vector<int> v(3, -1);
        sscanf(out.c_str(), "%d %d %d", &v[0], &v[1], &v[2]);
        return v;
    }
    // Gives the highest single channel value in a rectangle of window pixels, not canvas units. It
    // flips y to suit the bottom-up buffer and does no clipping, so the rectangle must lie inside
    // the window.
    int brightest(float x0, float y0, float x1, float y1)
    {
        int best = 0;
        for(int y = int(y0); y < int(y1); y++)
            for(int x = int(x0); x < int(x1); x++)
                for(int k = 0; k < 3; k++)
                    best = std::max(best, int(pixels[((H - 1 - y) * W + x) * 3 + k]));
        return best;
    }
};

huddraw *huddraw::current = nullptr;

void expectnear(const std::vector<int> &got, const std::vector<int> &want, const char *what)
{
    // Stops here on a wrong size, because the loop below indexes three channels.
    ASSERT_EQ(got.size(), 3u) << what;
    for(int k = 0; k < 3; k++)
        EXPECT_NEAR(got[k], want[k], 3) << what << " channel " << k;
}

TEST_F(huddraw, IconsComeFromTheirAtlasCells)
{
    player->armour = 30;
    player->armourkind = 1;
    player->quadtimeleft = 1000;
    player->activeweapon = GUN_FIST;
    player->ammo[GUN_FIST] = 1;
    player->ammo[GUN_PISTOL] = 5;
    draw();
    // The main icons are 120 units square and 490 apart: 20, 510, 1000 and 1490.
    expectnear(region(20, 1650, 140, 1770), cellcolour(3), "health");
    expectnear(region(510, 1650, 630, 1770), cellcolour(1), "armour of kind 1");
    expectnear(region(1000, 1650, 1120, 1770), cellcolour(4 + GUN_FIST), "weapon");
    expectnear(region(1490, 1650, 1610, 1770), cellcolour(11), "quad");
    const float s = 0.3125f;
    expectnear(region(3080 * s, 5532 * s, 3200 * s, 5652 * s), cellcolour(4 + GUN_PISTOL), "pistol in the down strip");
    EXPECT_NE(std::find(texts.begin(), texts.end(), "100"), texts.end());

    // the pistol selected, the fist the only other weapon: no strip
    player->activeweapon = GUN_PISTOL;
    draw();
    expectnear(region(3080 * s, 5532 * s, 3200 * s, 5652 * s), {0, 0, 0}, "empty down strip");
    expectnear(region(1000, 1650, 1120, 1770), cellcolour(4 + GUN_PISTOL), "pistol");
}

TEST_F(huddraw, SpectatorsAndEditorsSeeNoIcons)
{
    player->lifestate = lifespectator;
    draw();
    // Comparing the whole list also proves that no health or ammunition figure was painted.
    EXPECT_EQ(texts, (std::vector<std::string>{"SPECTATOR"}));
    expectnear(region(20, 1650, 140, 1770), {0, 0, 0}, "no health icon");

    // following a player: its name under the banner and its figures
    player->clientnum = 1;
    gameplayer *f = ensureplayer(2);
    f->lifestate = lifealive;
    copytext(f->name, "followed");
    f->health = 77;
    followcn = 2;
    draw();
    // Checked as fatal because the next lines index three entries.
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[0], "SPECTATOR");
    EXPECT_EQ(texts[1], "followed");
    EXPECT_EQ(texts[2], "77");
    expectnear(region(20, 1650, 140, 1770), cellcolour(3), "the followed player's health");

    followcn = -1;
    player->lifestate = lifeediting;
    draw();
    EXPECT_TRUE(texts.empty());
    expectnear(region(20, 1650, 140, 1770), {0, 0, 0}, "editing");
}

TEST_F(huddraw, AWaitingWeaponGreysTheCrosshair)
{
    runscripttext("crosshairfx 1; crosshaircolors 1; crosshairsize 15");
    mainmenu = 0;
    crosshairplan plan;
    // The draw comes before the plan, which then supplies the rectangle in window pixels to
    // search.
    draw(true);
    ASSERT_TRUE(plancrosshair(W, H, plan));
    const int white = brightest(plan.x, plan.y, plan.x + plan.size, plan.y + plan.size);
    // Rules out the placeholder texture, so the brightness measured belongs to a real crosshair
    // image. The floor of 60 below keeps the halved value well clear of the tolerance.
    EXPECT_NE(plan.tex, fallbacktexture);
    EXPECT_GT(white, 60);
    player->weapondelay = 300;
    draw(true);
    const int grey = brightest(plan.x, plan.y, plan.x + plan.size, plan.y + plan.size);
    EXPECT_NEAR(grey, white / 2, 4);
}

// The shipped icon sheet as ImageMagick reads it: every cell is a figure on
// a clear ground, and no two cells look alike, so that the HUD tells each
// weapon, armour and item from the others.
TEST(HudIcons, EachCellIsAFigureOfItsOwn)
{
    REQUIRE_TOOL("convert");
    const std::string path = std::string(PROJECT_SOURCE_DIR) + "/packages/hud/items.png";
    ASSERT_EQ(magicksize(path), "256x256");
    const std::string rgba = magickdecode(path, "rgba");
    ASSERT_EQ(rgba.size(), size_t(256 * 256 * 4));
    // Turns a position inside a cell into a byte of the sheet: cell 5 at 0,0 is texel 64,64, so
    // byte (64 * 256 + 64) * 4 = 65792. The cast to uint8_t matters where char is signed, since
    // values above 127 would come out negative.
    auto texel = [&](int cell, int x, int y, int k) {
        return int(uint8_t(rgba[((size_t(cell / 4) * 64 + y) * 256 + size_t(cell % 4) * 64 + x) * 4 + k]));
    };
    for(int cell = 0; cell < 16; cell++)
    {
        SCOPED_TRACE(cell);
        // Here cover sums the alpha values, at most 255 * 4096 for a filled cell, and dark counts
        // fully opaque texels that are nearly black.
        long cover = 0, dark = 0;
        for(int y = 0; y < 64; y++)
            for(int x = 0; x < 64; x++)
            {
                const int a = texel(cell, x, y, 3);
                cover += a;
                dark += a == 255 && texel(cell, x, y, 0) < 40 && texel(cell, x, y, 1) < 40 && texel(cell, x, y, 2) < 40;
            }
        // a figure in the middle, neither a dot nor a filled square, with its dark outline
        EXPECT_EQ(texel(cell, 0, 0, 3) + texel(cell, 63, 0, 3) + texel(cell, 0, 63, 3) + texel(cell, 63, 63, 3), 0);
        // Together the limits ask for between a fifth and nine tenths of full cover, and for more
        // than 192 of the 4096 texels to be dark.
        EXPECT_GT(cover, 255L * 64 * 64 / 5);
        EXPECT_LT(cover, 255L * 64 * 64 * 9 / 10);
        EXPECT_GT(dark, 64 * 3);
    }
    // any two cells differ in a good share of their texels (colour or cover)
    for(int a = 0; a < 16; a++)
        for(int b = a + 1; b < 16; b++)
        {
            int differ = 0;
            for(int y = 0; y < 64; y++)
                for(int x = 0; x < 64; x++)
                {
                    int d = 0;
                    for(int k = 0; k < 4; k++)
                        d += abs(texel(a, x, y, k) - texel(b, x, y, k));
                    // A texel counts as different only when its four channel differences add up to
                    // more than 120, so slight shading does not make two cells distinct. More than
                    // 512 texels must differ.
                    differ += d > 120;
                }
            EXPECT_GT(differ, 64 * 64 / 8) << "cells " << a << " and " << b << " look alike";
        }
}

} // namespace
