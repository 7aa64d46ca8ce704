// What a player sees in the built client under its own X server: the scoreboard's column titles stand apart, the HUD's ammunition digits stand clear of the weapon strip, the HUD's figures and the weapon in hand read over a light floor, the edit-mode texture strip's frames are plain black, and a demo that ended leaves the main menu; screenshots read back with ImageMagick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <zlib.h>

#include "tests/support/clientrun.h"
#include "tests/support/imagetesting.h"
#include "tests/support/outsidetool.h"
#include "tests/support/shortdemo.h"
#include "tests/support/virtualdisplay.h"

namespace
{

const int SHOTW = 800, SHOTH = 600;

// A screenshot decoded to packed RGB.
struct picture
{
    std::string rgb;
    bool ok() const { return rgb.size() == size_t(SHOTW) * SHOTH * 3; }
    const uint8_t *at(int x, int y) const { return reinterpret_cast<const uint8_t *>(rgb.data()) + (size_t(y) * SHOTW + x) * 3; }
};

// A run of columns (or rows) from first to last, both included.
struct span
{
    int first, last;
};

// The runs of indices where the test holds, with gaps of at most one index
// closed (a glyph's thin waist).
template<typename Test> std::vector<span> runsof(int from, int to, Test test)
{
    std::vector<span> out;
    for(int i = from; i < to; i++)
    {
        if(!test(i))
            continue;
        if(!out.empty() && i - out.back().last <= 2)
            out.back().last = i;
        else
            out.push_back({i, i});
    }
    return out;
}

// Runs the client in a window of SHOTW x SHOTH on the repository's data with
// the script, which ends by quitting; the run's result.
clientresult runwith(clientrun &client, const std::string &script)
{
    return client.run({"-t0", "-w" + std::to_string(SHOTW), "-h" + std::to_string(SHOTH), "-x" + script}, 300);
}

// The item icons as one flat colour per cell, found in the client's home
// before the game's own: the tests that find an icon by its colour.
void flaticons(clientrun &client)
{
    const char *const colours[16] = {"#ff0000", "#00ff00", "#0000ff", "#ffff00", "#ff00ff", "#00ffff", "#ff8000", "#8000ff",
                                     "#008000", "#800000", "#000080", "#808000", "#ffffff", "#808080", "#ff8080", "#80ff80"};
    std::string cmd = "convert";
    for(int row = 0; row < 4; row++)
    {
        cmd += " '('";
        for(int col = 0; col < 4; col++)
            cmd += std::string(" -size 16x16 xc:") + shellquote(colours[row * 4 + col]);
        cmd += " +append ')'";
    }
    std::filesystem::create_directories(client.home.path / "packages" / "hud");
    cmd += " -append PNG32:" + shellquote(client.homefile("packages/hud/items.png"));
    ASSERT_TRUE(runsilently(cmd)) << cmd;
}

picture shotof(const clientrun &client, const std::string &name)
{
    picture p;
    p.rgb = magickdecode(client.homefile(name), "rgb");
    return p;
}

// The GUI's header colour 0xFFFF80.
bool headeryellow(const uint8_t *c)
{
    return c[0] > 216 && c[1] > 216 && c[2] > 80 && c[2] < 180;
}

bool white(const uint8_t *c)
{
    return c[0] > 200 && c[1] > 200 && c[2] > 200;
}

// The atlas's grenade launcher icon: dark red.
bool darkred(const uint8_t *c)
{
    return c[0] > 90 && c[0] < 170 && c[1] < 40 && c[2] < 40;
}

} // namespace

// The scoreboard over a new map, with the HUD below it. Its first two lines
// are the header (mode, map) and the column titles: "frags" and "name" show
// as two words, parted by more than the gaps between letters. The HUD's
// selected pistol has the grenade launcher's icon in the strip to its right;
// the ammunition digits keep their distance from it (40 of the HUD's 1800
// units).
TEST(PlayerScreens, ScoreboardTitlesAndHudDigitsStandApart)
{
    REQUIRE_TOOL("convert");
    virtualdisplay display("1024x768x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;
    clientrun client;
    ASSERT_NO_FATAL_FAILURE(flaticons(client));
    const clientresult r = runwith(client, "consize 0; newmap; sleep 1500 [scoreboard 1]; sleep 4000 [screenshot scores.png]; sleep 5000 [quit]");
    ASSERT_TRUE(r.exited) << r.out << r.err;
    const picture shot = shotof(client, "scores.png");
    ASSERT_TRUE(shot.ok()) << r.out;

    // the scoreboard's lines of header text, top down
    const std::vector<span> lines = runsof(0, SHOTH * 2 / 3, [&](int y) {
        for(int x = 0; x < SHOTW; x++)
            if(headeryellow(shot.at(x, y)))
                return true;
        return false;
    });
    std::vector<span> textlines;
    for(const span &l : lines)
        if(l.last - l.first >= 8)
            textlines.push_back(l);
    ASSERT_GE(textlines.size(), 2u) << "no scoreboard";
    const span titles = textlines[1];
    const std::vector<span> marks = runsof(0, SHOTW, [&](int x) {
        for(int y = titles.first; y <= titles.last; y++)
            if(headeryellow(shot.at(x, y)))
                return true;
        return false;
    });
    ASSERT_GE(marks.size(), 2u);
    int widest = 0, letters = 0;
    for(size_t i = 1; i < marks.size(); i++)
    {
        const int gap = marks[i].first - marks[i - 1].last - 1;
        if(gap > widest)
        {
            letters = std::max(letters, widest);
            widest = gap;
        }
        else
            letters = std::max(letters, gap);
    }
    EXPECT_GT(widest, 2 * letters) << "\"frags\" runs into \"name\": gaps up to " << widest << " px, letters " << letters;

    // the HUD's bottom band: the strip's icon and the digits right of it
    const std::vector<span> rows = runsof(SHOTH * 3 / 4, SHOTH, [&](int y) {
        for(int x = 0; x < SHOTW / 2; x++)
            if(darkred(shot.at(x, y)))
                return true;
        return false;
    });
    ASSERT_EQ(rows.size(), 1u) << "one grenade launcher icon";
    const std::vector<span> icon = runsof(0, SHOTW / 2, [&](int x) { return darkred(shot.at(x, (rows[0].first + rows[0].last) / 2)); });
    ASSERT_EQ(icon.size(), 1u);
    const std::vector<span> digits = runsof(icon[0].first, icon[0].last + 200, [&](int x) {
        for(int y = rows[0].first - 10; y <= rows[0].last + 30; y++)
            if(white(shot.at(x, y)))
                return true;
        return false;
    });
    ASSERT_FALSE(digits.empty()) << "no ammunition digits right of the strip";
    const float s = float(SHOTH) / 1800;
    EXPECT_GE(digits[0].first - icon[0].last - 1, int(30 * s)) << "the digits begin at " << digits[0].first << ", the icon ends at " << icon[0].last;
}

// In edit mode a texture edit shows the strip of recent textures at the
// right edge, each place in a black frame 5 of 1800 units wide. The frame
// of the first place is drawn right after the HUD's text: it is as black as
// the others, with nothing of the font's glyphs in it.
TEST(PlayerScreens, TheTextureStripsFramesArePlainBlack)
{
    REQUIRE_TOOL("convert");
    virtualdisplay display("1024x768x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;
    clientrun client;
    // four slots of one red texture, found in the home before the data, in
    // place of the slots a new map starts with
    std::filesystem::create_directories(client.home.path / "packages" / "textures");
    ASSERT_TRUE(runsilently("convert -size 64x64 xc:red PNG24:" + shellquote(client.homefile("packages/textures/red.png"))));
    std::string slots = "texturereset 0; ";
    for(int i = 0; i < 4; i++)
        slots += "texture 0 \"textures/red.png\"; ";
    const clientresult r =
        runwith(client, "newmap; " + slots + "sleep 1500 [edittoggle]; sleep 2500 [edittex 1]; sleep 3000 [screenshot strip.png]; sleep 4000 [quit]");
    ASSERT_TRUE(r.exited) << r.out << r.err;
    EXPECT_TRUE(r.logwith("could not load").empty()) << r.out;
    const picture shot = shotof(client, "strip.png");
    ASSERT_TRUE(shot.ok()) << r.out;

    // places e of the strip: squares of 220 units at x = width - 270, y = 50 + 230 e;
    // the current texture is the first of the list, in place 3
    const float s = float(SHOTH) / 1800;
    const int x0 = int(float(SHOTW * 1800 / SHOTH - 270) * s);
    for(int e = 3; e < 7; e++)
    {
        SCOPED_TRACE(e);
        const int y0 = int(float(50 + 230 * e) * s);
        // the frame's top edge, inside its 1.7 pixels, away from the corners
        int brightest = 0;
        for(int y = y0 + 1; y <= y0 + 1; y++)
            for(int x = x0 + 10; x < x0 + int(210 * s); x++)
            {
                const uint8_t *c = shot.at(x, y);
                brightest = std::max(brightest, std::max(int(c[0]), std::max(int(c[1]), int(c[2]))));
            }
        EXPECT_LT(brightest, 40);
        // and the texture inside it
        const uint8_t *inside = shot.at(x0 + int(110 * s), y0 + int(110 * s));
        EXPECT_TRUE(inside[0] > 200 && inside[1] < 50 && inside[2] < 50) << int(inside[0]) << " " << int(inside[1]) << " " << int(inside[2]);
    }
}

// A demo played on the client's own server: when it ends nothing is left to
// watch or play, and the client shows the main menu instead of a living
// player's HUD in an empty demo mode.
TEST(PlayerScreens, ADemoThatEndedLeavesTheMainMenu)
{
    REQUIRE_TOOL("convert");
    virtualdisplay display("1024x768x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;
    clientrun client;
    const std::string demo = shortdemo();
    ASSERT_NO_FATAL_FAILURE(flaticons(client));
    const std::string path = client.homefile("short.dmo");
    gzFile f = gzopen(path.c_str(), "wb9");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(gzwrite(f, demo.data(), unsigned(demo.size())), int(demo.size()));
    ASSERT_EQ(gzclose(f), Z_OK);

    const clientresult r = runwith(client, "consize 0; newmap; sleep 1500 [mode -1; map short]; sleep 5000 [echo main menu $mainmenu; "
                                           "screenshot demo.png]; sleep 6000 [quit]");
    ASSERT_TRUE(r.exited) << r.out << r.err;
    ASSERT_TRUE(r.haslog("still watching")) << r.out;
    ASSERT_TRUE(r.haslog("demo playback finished")) << r.out;
    EXPECT_TRUE(r.haslog("main menu 1")) << r.out;
    const picture shot = shotof(client, "demo.png");
    ASSERT_TRUE(shot.ok()) << r.out;
    // the HUD's health icon, a yellow square at (20, 1650) - (140, 1770) of 1800
    const float s = float(SHOTH) / 1800;
    int yellow = 0;
    for(int y = int(1670 * s); y < int(1750 * s); y++)
        for(int x = int(40 * s); x < int(120 * s); x++)
        {
            const uint8_t *c = shot.at(x, y);
            yellow += c[0] > 200 && c[1] > 200 && c[2] < 80;
        }
    EXPECT_EQ(yellow, 0) << "a living player's HUD";
}

namespace
{

int luminance(const uint8_t *c)
{
    return (299 * c[0] + 587 * c[1] + 114 * c[2]) / 1000;
}

// The HUD over the courtyard's platform, whose light tiles fill the bottom
// of the view: the player is put behind the quad damage in the platform's
// middle and looks across it.
const char *const ONTHETILES = "consize 0; hudgun 0; mode 0; map courtyard; "
                               "sleep 1500 [edittoggle; entselect [strcmp (enttype) quaddamage]; gotosel; entcancel; edittoggle]; ";

} // namespace

// White figures over the light floor: each glyph has a dark rim, so that
// it stands out of the tiles; the weapon in hand stands in a gold frame,
// and when another weapon is taken the frame shows that one.
TEST(PlayerScreens, HudFiguresAndTheWeaponInHandReadOverLightTiles)
{
    REQUIRE_TOOL("convert");
    virtualdisplay display("1024x768x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;
    clientrun client;
    const clientresult r = runwith(client, std::string(ONTHETILES) +
                                               "sleep 4000 [screenshot pistol.png; echo HELD (getweapon); setweapon 0 1]; "
                                               "sleep 5500 [screenshot fist.png; echo HELD (getweapon)]; sleep 6500 [quit]");
    ASSERT_TRUE(r.exited) << r.out << r.err;
    ASSERT_TRUE(r.haslog("HELD 6")) << r.out;
    ASSERT_TRUE(r.haslog("HELD 0")) << r.out;
    const picture shot = shotof(client, "pistol.png"), fist = shotof(client, "fist.png");
    ASSERT_TRUE(shot.ok() && fist.ok()) << r.out;
    const float s = float(SHOTH) / 1800;

    // the floor just above the HUD is light
    long floor = 0, floorpixels = 0;
    for(int y = int(1560 * s); y < int(1630 * s); y++)
        for(int x = 0; x < SHOTW / 2; x++, floorpixels++)
            floor += luminance(shot.at(x, y));
    ASSERT_GT(floor / floorpixels, 150) << "not over a light floor";

    // health, armour and ammunition: the figures drawn at x 180, 670 and 1200
    // of the HUD's 1800 units, 1644 down, 64 units high. The tiles there are
    // as white as the glyphs: what tells a glyph from the floor is the dark
    // rim round it, which the same box of floor above has nothing of.
    auto darkin = [&](int x0, int y0, int x1, int y1, int &rimmedwhite) {
        int dark = 0;
        rimmedwhite = 0;
        for(int y = y0; y < y1; y++)
            for(int x = x0; x < x1; x++)
            {
                dark += luminance(shot.at(x, y)) < 60;
                if(!white(shot.at(x, y)))
                    continue;
                bool rim = false;
                for(int dy = -2; dy <= 2 && !rim; dy++)
                    for(int dx = -2; dx <= 2 && !rim; dx++)
                        rim = luminance(shot.at(x + dx, y + dy)) < 60;
                rimmedwhite += rim;
            }
        return dark;
    };
    struct figure
    {
        const char *what;
        int x;
    } figures[] = {{"health", 180}, {"armour", 670}, {"ammunition", 1200}};
    for(const figure &f : figures)
    {
        SCOPED_TRACE(f.what);
        const int x0 = int(float(f.x - 10) * s), x1 = int(float(f.x + 200) * s);
        const int y0 = int(1640 * s), y1 = int(1720 * s), h = y1 - y0;
        int rimmed = 0, floorrimmed = 0;
        const int dark = darkin(x0, y0, x1, y1, rimmed), floordark = darkin(x0, y0 - h - 4, x1, y0 - 4, floorrimmed);
        EXPECT_GT(dark, 80) << "no dark rim";
        EXPECT_GT(rimmed, 80) << "no white glyph in a dark rim";
        EXPECT_LT(floordark * 5, dark) << "the floor is as dark";
    }

    // the weapon's square, 1000..1120 x 1650..1770: a gold frame on its edges
    // with the icon inside
    const int wx0 = int(1000 * s) + 1, wx1 = int(1120 * s) - 1, wy0 = int(1650 * s) + 1, wy1 = int(1770 * s) - 1;
    auto gold = [](const uint8_t *c) { return c[0] > 200 && c[1] > 140 && c[1] < 230 && c[2] < 120; };
    for(const picture *p : {&shot, &fist})
    {
        int framed = 0, sides = 0;
        for(int x = wx0 + 2; x < wx1 - 2; x++, sides += 2)
            framed += gold(p->at(x, wy0)) + gold(p->at(x, wy1 - 1));
        for(int y = wy0 + 2; y < wy1 - 2; y++, sides += 2)
            framed += gold(p->at(wx0, y)) + gold(p->at(wx1 - 1, y));
        EXPECT_GE(framed * 10, sides * 9) << (p == &shot ? "pistol" : "fist") << ": " << framed << " of " << sides << " frame pixels gold";
    }
    // the icon in the frame is the weapon in hand: it changed with the weapon
    long changed = 0;
    for(int y = wy0 + 4; y < wy1 - 4; y++)
        for(int x = wx0 + 4; x < wx1 - 4; x++)
        {
            const uint8_t *a = shot.at(x, y), *b = fist.at(x, y);
            changed += abs(a[0] - b[0]) + abs(a[1] - b[1]) + abs(a[2] - b[2]) > 90;
        }
    EXPECT_GT(changed, (wx1 - wx0 - 8) * (wy1 - wy0 - 8) / 5) << "the pistol's and the fist's icons look alike";
}

namespace
{

// The mean and spread of a region's luminance, and how many of its pixels pass a test.
struct regionstats
{
    double mean = 0, spread = 0;
    int passing = 0;
};

template<typename Test> regionstats statsof(const picture &p, int x0, int y0, int x1, int y1, Test test)
{
    regionstats r;
    double sum = 0, squares = 0;
    const int n = (x1 - x0) * (y1 - y0);
    for(int y = y0; y < y1; y++)
        for(int x = x0; x < x1; x++)
        {
            const double l = luminance(p.at(x, y));
            sum += l;
            squares += l * l;
            r.passing += test(p.at(x, y));
        }
    r.mean = sum / n;
    r.spread = sqrt(std::max(0.0, squares / n - r.mean * r.mean));
    return r;
}

} // namespace

// The main menu over the title screen: the logo shows the game's name in
// orange letters with a dark outline, and the background is a picture (a
// steel plate with its seams, a haze and emblems), not a flat colour.
TEST(PlayerScreens, TheTitleShowsTheLogoOverAPicture)
{
    REQUIRE_TOOL("convert");
    virtualdisplay display("1024x768x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;
    clientrun client;
    const clientresult r = runwith(client, "consize 0; sleep 1500 [screenshot title.png]; sleep 2500 [quit]");
    ASSERT_TRUE(r.exited) << r.out << r.err;
    const picture shot = shotof(client, "title.png");
    ASSERT_TRUE(shot.ok()) << r.out;
    // the 1024 x 768 virtual screen in 800 x 600: the logo covers 100..700 x
    // 0..300, the menu its lower middle; its name's first line lies above the menu
    auto orange = [](const uint8_t *c) { return c[0] > 200 && c[1] > 60 && c[1] < 210 && c[2] < 90; };
    auto dark = [](const uint8_t *c) { return luminance(c) < 40; };
    const regionstats name = statsof(shot, 110, 10, 690, 140, orange), rim = statsof(shot, 110, 10, 690, 140, dark);
    EXPECT_GT(name.passing, 580 * 130 / 10) << "no orange letters";
    EXPECT_LT(name.passing, 580 * 130 * 6 / 10) << "an orange block, not letters";
    EXPECT_GT(rim.passing, 580 * 130 / 40) << "no outline round the letters";
    EXPECT_GT(name.spread, 30);
    // the background left of the logo and below the menu: dark blue, and
    // not one colour
    auto bluish = [](const uint8_t *c) { return c[2] > c[0] + 10 && c[2] > c[1]; };
    const struct
    {
        int x0, y0, x1, y1;
    } backgrounds[] = {{0, 0, 95, 600}, {0, 450, 800, 600}};
    for(const auto &b : backgrounds)
    {
        SCOPED_TRACE(b.x0 + b.y0);
        const regionstats back = statsof(shot, b.x0, b.y0, b.x1, b.y1, bluish);
        EXPECT_GT(back.passing, (b.x1 - b.x0) * (b.y1 - b.y0) * 9 / 10);
        EXPECT_LT(back.mean, 110);
        EXPECT_GT(back.spread, 6) << "a flat background";
    }
    // large windows show data/logo_1024.png: the same picture at twice the size
    const std::string small = magickdecode(std::string(PROJECT_SOURCE_DIR) + "/data/logo.png", "rgba");
    std::string large;
    ASSERT_TRUE(runcommand("convert " + shellquote(std::string(PROJECT_SOURCE_DIR) + "/data/logo_1024.png") + " -resize 512x256! -depth 8 rgba:-", large));
    ASSERT_EQ(small.size(), size_t(512 * 256 * 4));
    ASSERT_EQ(large.size(), small.size());
    long apart = 0;
    for(size_t i = 0; i < small.size(); i++)
        apart += abs(int(uint8_t(small[i])) - int(uint8_t(large[i]))) > 64;
    EXPECT_LT(apart, long(small.size() / 50)) << "the two logos differ";
}
