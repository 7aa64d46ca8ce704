// The scoreboard drawn by the real GUI pass in a GL window: the team bands fill their groups' places, read back with ImageMagick.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/screen.h"
#include "engine/gameseam.h"
#include "engine/render/render.h"
#include "engine/render/text.h"
#include "engine/script/runscript.h"
#include "engine/texture/texture.h"
#include "engine/ui/gui.h"
#include "engine/ui/menus.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/scoreboard.h"
#include "tests/support/glwindow.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"

namespace
{

const int W = 640, H = 480;

using box = picturebox;

// The bounding box of the pixels an ImageMagick fx condition picks, within
// the rows top..top + rows (all rows when rows is 0).
box maskbox(const std::string &shot, const std::string &condition, int top = 0, int rows = 0)
{
    return rows ? conditionbox(shot, condition, 0, top, W, rows) : conditionbox(shot, condition);
}

TEST(scoreboarddraw, TeamBandsFillTheirGroups)
{
    static glwindow window;
    window.open(W, H);
    if(!window.screen)
        FAIL() << window.failure;
    REQUIRE_TOOL("convert");
    scratchdir dir;
    workingdirectory here(PROJECT_SOURCE_DIR);
    texturesready = true;
    ASSERT_TRUE(loadfallbacktexture());
    ASSERT_TRUE(runcfgfile("data/font.cfg", true));

    setupgameclient();
    gamemode = 2;
    copytext(player->name, "me");
    copytext(player->team, "good");
    player->clientnum = 0;
    const char *names[] = {"alpha", "bravo", "charlie", "delta"};
    for(int i = 0; i < 4; i++)
    {
        gameplayer *d = ensureplayer(i + 1);
        d->lifestate = lifealive;
        copytext(d->name, names[i]);
        copytext(d->team, i % 2 ? "evil" : "good");
        d->frags = i;
    }
    storeteamfrags("good", 20);
    storeteamfrags("evil", 10);
    runscripttext("scoreboard2d 1; scoreboard 1");
    ASSERT_TRUE(scoreboardgui.shown);

    scr_w = W;
    scr_h = H;
    guifadein = 0;
    mainmenu = 0;
    realmillis = 100000;
    glViewport(0, 0, W, H);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    rendergui();
    glFinish();
    std::vector<unsigned char> pixels(size_t(W) * H * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    const std::string shot = dir.file("scores.ppm");
    FILE *f = fopen(shot.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fprintf(f, "P6\n%d %d\n255\n", W, H);
    for(int y = H - 1; y >= 0; y--)
        fwrite(&pixels[size_t(y) * W * 3], 1, size_t(W) * 3, f);
    fclose(f);

    // The bands are the background colours blended with the panel: the own
    // team's blue (equal red and green) and the other team's red (equal green
    // and blue), darker than the icons of the same hues.
    // (below the top third: the ticks over the panel's edge are bluish too)
    const box own = maskbox(shot, "b > 3*r && abs(r-g) < 0.05 && b < 0.6", H / 3, H - H / 3);
    ASSERT_GT(own.w, 150) << "own band " << own.w << "x" << own.h;
    EXPECT_GT(own.h, 10);
    // the other band runs on the same rows, right of the own one, as wide
    const box other = maskbox(shot, "r > 2.5*g && abs(g-b) < 0.05 && r < 0.6", own.y, own.h);
    EXPECT_NEAR(other.w, own.w, 4) << "other band " << other.w << "x" << other.h;
    EXPECT_EQ(other.h, own.h);
    EXPECT_GT(other.x, own.x + own.w);
    runscripttext("scoreboard 0");
    removeallplayers(false);
    clientslots.count = 0;
    resetteamscores();
    gamemode = MODE_NONE;
}

} // namespace
