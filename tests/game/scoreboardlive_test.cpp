// The scoreboard of a team game played on the server program: players the server put in two teams are drawn by the real GUI pass in a GL window, and the team bands fill their regions (read back with ImageMagick).
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/screen.h"
#include "engine/gameseam.h"
#include "engine/render/render.h"
#include "engine/script/runscript.h"
#include "engine/texture/texture.h"
#include "engine/ui/gui.h"
#include "engine/ui/menus.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/playerqueries.h"
#include "game/playertable.h"
#include "game/scoreboard.h"
#include "tests/support/glwindow.h"
#include "tests/support/liveserver.h"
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

class ScoreboardLive : public liveserverclient
{
protected:
    std::vector<std::unique_ptr<rawpeer>> others;

    void SetUp() override
    {
        startserver("a secret only the scoreboard test knows");
        if(HasFatalFailure())
            return;
        gamemode = nextmode = 0;
        joinserver();
        if(HasFatalFailure())
            return;
        runscript("dauth test.example");
        ASSERT_TRUE(polluntil([] { return player->privilege >= 3; })) << lastconsoleline() << "\n" << server.out();
    }

    void TearDown() override
    {
        runscript("scoreboard 0");
        others.clear();
        liveserverclient::TearDown();
    }

    void servicepeers() override
    {
        for(auto &p : others)
            p->service();
    }
};

} // namespace

TEST_F(ScoreboardLive, TeamsTheServerMadeFillTheirBands)
{
    static glwindow window;
    window.open(W, H);
    if(!window.screen)
        FAIL() << window.failure;
    REQUIRE_TOOL("convert");

    // a team mode: the server puts every joining player into one of its two teams
    runscript("mode 2; map teamtest");
    ASSERT_TRUE(polluntil([] { return gamemode == 2 && std::string(curmapname()) == "teamtest"; })) << lastconsoleline() << "\n"
                                                                                                    << server.out();
    const char *names[] = {"alpha", "bravo", "charlie"};
    for(const char *name : names)
    {
        others.push_back(std::make_unique<rawpeer>());
        rawpeer &p = *others.back();
        ASSERT_TRUE(p.start(port));
        ASSERT_TRUE(polluntil([&p] { return p.peer->state == ENET_PEER_STATE_CONNECTED; }));
        p.join(name);
    }
    ASSERT_TRUE(polluntil([&names] {
        for(const char *name : names)
        {
            const gameplayer *d = lookupplayerobject(name);
            if(!d || !d->team[0])
                return false;
        }
        return player->team[0] != '\0';
    })) << server.out();
    std::vector<std::string> teams = {player->team};
    for(const char *name : names)
        teams.push_back(lookupplayerobject(name)->team);
    int own = 0;
    for(const std::string &t : teams)
        own += t == teams[0];
    ASSERT_GT(own, 0);
    ASSERT_LT(own, 4) << "the server balances four players over two teams";

    workingdirectory here(PROJECT_SOURCE_DIR);
    texturesready = true;
    ASSERT_TRUE(loadfallbacktexture());
    ASSERT_TRUE(runcfgfile("data/font.cfg", true));
    runscripttext("scoreboard2d 1; scoreboard 1");
    ASSERT_TRUE(scoreboardgui.shown);

    scr_w = W;
    scr_h = H;
    guifadein = 0;
    mainmenu = 0;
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
    scratchdir dir;
    const std::string shot = dir.file("scores.ppm");
    FILE *f = fopen(shot.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fprintf(f, "P6\n%d %d\n255\n", W, H);
    for(int y = H - 1; y >= 0; y--)
        fwrite(&pixels[size_t(y) * W * 3], 1, size_t(W) * 3, f);
    fclose(f);

    // the own team's band (0x3030C0 over the panel) and the other team's
    // (0xC03030) on the same rows, as wide, one beside the other; the
    // brighter player icons of the same hues stay out of both
    const box mine = maskbox(shot, "b > 3*r && b > 3*g && b > 0.3 && b < 0.6");
    ASSERT_GT(mine.w, 150) << "own band " << mine.w << "x" << mine.h;
    EXPECT_GT(mine.h, 10);
    const box other = maskbox(shot, "r > 2.5*g && r > 2.5*b && r > 0.3 && r < 0.5");
    EXPECT_NEAR(other.w, mine.w, 4) << "other band " << other.w << "x" << other.h;
    EXPECT_EQ(other.h, mine.h);
    EXPECT_EQ(other.y, mine.y);
    EXPECT_TRUE(other.x >= mine.x + mine.w || mine.x >= other.x + other.w) << mine.x << " " << other.x;
}
