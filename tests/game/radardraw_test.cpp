// The mode radar drawn in a GL window: the disc and frame where the placement puts them, blips at their computed pixels, and the disc's blending.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/paths.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/render/text.h"
#include "engine/script/runscript.h"
#include "engine/texture/texture.h"
#include "game/captureview.h"
#include "game/flagview.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/radar.h"
#include "tests/support/glwindow.h"
#include "tests/support/outsidetool.h"

extern float minimapalpha;
extern int32_t basenumbers;

namespace
{

const int W = 480, H = 360; // a canvas 2400 units wide: 5 units a pixel

class RadarDraw : public testing::Test
{
protected:
    scratchdir home;
    std::vector<unsigned char> pixels;
    uint32_t texture = 0;

    static glwindow &window()
    {
        static glwindow w;
        static bool opened = w.open(W, H);
        (void)opened;
        return w;
    }
    void SetUp() override
    {
        if(!window().screen)
            FAIL() << window().failure;
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        // the item icons as one flat colour per cell, found in the home before
        // the game's own pictures: the icons' places show by their colours
        const char *const cells[16] = {"#ff0000", "#00ff00", "#0000ff", "#ffff00", "#ff00ff", "#00ffff", "#ff8000", "#8000ff",
                                       "#008000", "#800000", "#000080", "#808000", "#ffffff", "#808080", "#ff8080", "#80ff80"};
        std::string sheet = "convert";
        for(int row = 0; row < 4; row++)
        {
            sheet += " '('";
            for(int col = 0; col < 4; col++)
                sheet += std::string(" -size 16x16 xc:'") + cells[row * 4 + col] + "'";
            sheet += " +append ')'";
        }
        REQUIRE_TOOL("convert");
        std::filesystem::create_directories(home.path / "packages" / "hud");
        ASSERT_TRUE(runsilently(sheet + " -append PNG32:" + shellquote(home.file("packages/hud/items.png")))) << sheet;
        static bool logged = false;
        if(!logged)
        {
            printf("GL_RENDERER: %s\n", reinterpret_cast<const char *>(glGetString(GL_RENDERER)));
            logged = true;
        }
        setupgameclient();
        // the window's GL is set up: images load instead of standing for the fallback
        texturesready = true;
        camerabody = player;
        player->yaw = 0;
        player->origin[0] = player->origin[1] = 1000;
        player->lifestate = lifealive;
        copytext(player->team, "good");
        gamemode = 9;
        gamemillis = 20200;
        // a flat green minimap
        const unsigned char green[4 * 4 * 3] = {0, 200, 0, 0, 200, 0, 0, 200, 0, 0, 200, 0, 0, 200, 0, 0, 200, 0,
                                                0, 200, 0, 0, 200, 0, 0, 200, 0, 0, 200, 0, 0, 200, 0, 0, 200, 0,
                                                0, 200, 0, 0, 200, 0, 0, 200, 0, 0, 200, 0};
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 4, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, green);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        minimaptex = texture;
        minimapradius[0] = minimapradius[1] = 600;
        minimapscale[0] = minimapscale[1] = 1.0f / 2048;
        minimapcentre[0] = minimapcentre[1] = 1024;
        minimapalpha = 1;
        dynarrayshrink(capturemodeview.bases, 0);
    }
    void TearDown() override
    {
        if(texture)
            glDeleteTextures(1, &texture);
        minimaptex = 0;
        dynarrayshrink(capturemodeview.bases, 0);
        removeallplayers(false);
        gamemode = 0;
    }
    void draw(modeview &view = capturemodeview)
    {
        glViewport(0, 0, W, H);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        {
            // the HUD images are the repository's own
            workingdirectory here(PROJECT_SOURCE_DIR);
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            glOrtho(0, W, H, 0, -1, 1);
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            // the game HUD's canvas, as the HUD sets it up before the view draws
            glPushMatrix();
            glScalef(float(H) / 1800, float(H) / 1800, 1);
            view.drawhud(player, W, H);
            glPopMatrix();
        }
        glFinish();
        pixels.assign(W * H * 3, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    }
    // The fonts of the repository, the digit fonts among them.
    static void loadfonts()
    {
        workingdirectory here(PROJECT_SOURCE_DIR);
        static bool loaded = runcfgfile("data/font.cfg", true);
        ASSERT_TRUE(loaded);
        ASSERT_TRUE(selectfont("default"));
    }
    // How many pixels of the canvas rectangle are not black.
    int inked(float x0, float y0, float x1, float y1) const
    {
        int n = 0;
        for(float y = y0; y < y1; y += 5)
            for(float x = x0; x < x1; x += 5)
            {
                const std::vector<int> p = at(x, y);
                n += p[0] + p[1] + p[2] > 0;
            }
        return n;
    }
    // The pixel at canvas point (x, y) (y downward).
    std::vector<int> at(float x, float y) const
    {
        const int px = int(x / 5), py = H - 1 - int(y / 5);
        const unsigned char *p = &pixels[(py * W + px) * 3];
        return {p[0], p[1], p[2]};
    }
    // The frame as a binary PPM, top row first, for the outside tools.
    std::string save(const char *name) const
    {
        const std::string path = home.file(name);
        std::ofstream out(path, std::ios::binary);
        out << "P6\n" << W << " " << H << "\n255\n";
        for(int y = H - 1; y >= 0; y--)
            out.write(reinterpret_cast<const char *>(&pixels[y * W * 3]), W * 3);
        return path;
    }
};

} // namespace

TEST_F(RadarDraw, DiscFrameAndBlipsWhereThePlacementPutsThem)
{
    capturebase *b = dynarrayaddzero(capturemodeview.bases);
    b->ammotype = 1;
    b->position[0] = 1000;
    b->position[1] = 1000 + 192; // half the range ahead
    copytext(b->owner, "good");
    draw();
    const float cx = 2400 - 495 + 225, cy = 270;
    EXPECT_EQ(at(cx, cy + 100), (std::vector<int>{0, 200, 0})) << "the minimap disc";
    EXPECT_EQ(at(cx, cy - 234), (std::vector<int>{200, 200, 200})) << "the frame's ring";
    EXPECT_EQ(at(cx - 300, cy), (std::vector<int>{0, 0, 0})) << "outside the radar";
    EXPECT_EQ(at(cx, cy - 112.5f), (std::vector<int>{48, 96, 255})) << "the own base's blip";
    EXPECT_TRUE(glIsEnabled(GL_BLEND)) << "blending is back on after the disc";

    // ImageMagick reads the same picture
    REQUIRE_TOOL("convert");
    const std::string path = save("radar.ppm");
    std::string probe;
    EXPECT_TRUE(runcommand("convert " + shellquote(path) + " -format '%[pixel:p{426,31}]' info:", probe)) << probe;
    EXPECT_NE(probe.find("48,96,255"), std::string::npos) << probe;
}

TEST_F(RadarDraw, AHalfTransparentDiscBlendsAndAnOpaqueOneDoesNot)
{
    draw();
    const std::string opaque = save("opaque.ppm");
    minimapalpha = 0.5f;
    draw();
    const std::vector<int> disc = at(2130, 370);
    EXPECT_NEAR(disc[1], 100, 3) << "half of the green over black";
    const std::string half = save("half.ppm");
    // only the disc changed: the frame and the rest are the same pixels
    REQUIRE_TOOL("compare");
    std::string diff;
    runcommand("compare -metric AE " + shellquote(opaque) + " " + shellquote(half) + " " + shellquote(home.file("diff.png")) + " 2>&1", diff);
    const long changed = std::atol(diff.c_str());
    EXPECT_GT(changed, 5000) << diff;
    EXPECT_LT(changed, 3.1416 * 45 * 45 + 200) << diff;
}

TEST_F(RadarDraw, BaseNumbersInTheOwnersDigitFont)
{
    loadfonts();
    if(HasFatalFailure())
        return;
    // base 1 own and ahead, base 2 neutral and far off to the right
    for(int i = 0; i < 2; i++)
    {
        capturebase *b = dynarrayaddzero(capturemodeview.bases);
        b->ammotype = 1;
    }
    capturemodeview.bases[0].position[0] = 1000;
    capturemodeview.bases[0].position[1] = 1000 + 192;
    copytext(capturemodeview.bases[0].owner, "good");
    capturemodeview.bases[1].position[0] = 1000 - 5000;
    capturemodeview.bases[1].position[1] = 1000;
    basenumbers = 1;
    draw();
    basenumbers = 0;
    const float cx = 2400 - 495 + 225, cy = 270;
    // the own base's "1" in blue about its point, the neutral "2" in grey on
    // the 0.85 ring (yaw 0 turns +x to the right)
    auto count = [this](float x0, float y0, float x1, float y1, bool blue) {
        int n = 0;
        for(float y = y0; y < y1; y += 5)
            for(float x = x0; x < x1; x += 5)
            {
                const std::vector<int> p = at(x, y);
                if(blue)
                    n += p[2] > p[0] + 60 && p[2] > p[1] + 60;
                else
                    n += p[0] > 100 && std::abs(p[0] - p[1]) < 12 && std::abs(p[1] - p[2]) < 12;
            }
        return n;
    };
    EXPECT_GT(count(cx - 25, cy - 112.5f - 25, cx + 25, cy - 112.5f + 25, true), 3);
    const float gx = cx + 225 * 0.85f;
    EXPECT_GT(count(gx - 25, cy - 25, gx + 25, cy + 25, false), 3);
    EXPECT_EQ(count(gx - 90, cy - 25, gx - 40, cy + 25, false), 0) << "the number sits on the clamped ring";
}

TEST_F(RadarDraw, FlagCarrierIconAndHoldTimer)
{
    loadfonts();
    if(HasFatalFailure())
        return;
    gamemode = 15;
    dynarrayshrink(flagmodeview.flags, 0);
    ctfflag *f = dynarrayaddzero(flagmodeview.flags);
    f->spawnindex = 0;
    f->carrier = player;
    f->owntime = gamemillis - 3500;
    draw(flagmodeview);
    // icon 14 of the atlas (the hold flag) at (1490, 1650), 120 large
    EXPECT_EQ(at(1550, 1710), (std::vector<int>{255, 128, 128}));
    // "17" at (825, 822) of the doubled space
    const int timer = inked(1650, 1644, 1750, 1730);
    EXPECT_GT(timer, 10);
    // in ctf the enemy flag's icon, no timer
    gamemode = 11;
    copytext(player->team, "good");
    f->flagteam = 2;
    draw(flagmodeview);
    EXPECT_EQ(at(1550, 1710), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(inked(1650, 1644, 1750, 1730), 0);
    // not carrying: no icon
    f->carrier = nullptr;
    draw(flagmodeview);
    EXPECT_EQ(at(1550, 1710), (std::vector<int>{0, 0, 0}));
    dynarrayshrink(flagmodeview.flags, 0);
}
