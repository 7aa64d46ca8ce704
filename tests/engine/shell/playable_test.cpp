// The shipped game played as a person plays it: from an empty home, real X key and pointer events (xdotool) in the client's own Xvfb start a game through the main menu, move, jump, fire (a rocket at a wall among the shots), open the console, the scoreboard and the menu, and edit the map.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/clientrun.h"
#include "tests/support/pictureprobe.h"
#include "tests/support/pointerinput.h"
#include "tests/support/pointerclienttest.h"

namespace
{

// Where data/menus.cfg's elements lie at 800x600: the main menu's first
// button, and the start menu's efficiency mode, its bot slider (its left end
// is 0 bots) and its start button.
const int STARTGAMEX = 350, STARTGAMEY = 253;
const int EFFICIENCYX = 60, EFFICIENCYY = 256;
const int BOTSLIDERX = 20, BOTSLIDERY = 371;
const int STARTX = 54, STARTY = 428;

// What the client reports about itself: the hooks of the -x script print a
// line "STATE <x> <y> <z> <editing> <shots> <havesel> <bots chosen> <yaw>
// <weapon> <damage dealt> <map>" every 50 ms of game time (havesel counts
// the cells selected, negative for grid cells inside one larger cell, 0
// without a selection).
struct clientstate
{
    float x = 0, y = 0, z = 0, yaw = 0;
    int editing = -1, shots = -1, selection = -1, bots = -1, weapon = -1, damage = -1;
    std::string map;
};

std::vector<clientstate> statelines(const std::string &log)
{
    std::vector<clientstate> states;
    std::istringstream in(log);
    std::string line;
    while(std::getline(in, line))
    {
        if(line.compare(0, 6, "STATE "))
            continue;
        clientstate s;
        std::istringstream fields(line.substr(6));
        if(fields >> s.x >> s.y >> s.z >> s.editing >> s.shots >> s.selection >> s.bots >> s.yaw >> s.weapon >> s.damage)
        {
            fields >> s.map;
            states.push_back(s);
        }
    }
    return states;
}

// How much the region varies from pixel to pixel (0..1): the mean of the
// local standard deviation over 5x5 neighbourhoods of its grey levels. A
// flat or smoothly shaded surface stays near 0 however it is lit; a texture
// does not.
double localdetail(const std::string &image, int x, int y, int w, int h)
{
    std::string out;
    const std::string crop = std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y);
    if(!runcommand("convert " + shellquote(image) + " -crop " + crop + " +repage -colorspace gray -statistic StandardDeviation 5x5 -format '%[fx:mean]' info:", out))
        return -1;
    return atof(out.c_str());
}

class Playable : public pointerclienttest<>
{
protected:
    // only instrumentation: the state is printed, PAUSE (bound in no mode
    // but play) quits at the end
    void SetUp() override
    {
        startclient("bind PAUSE [quit]; "
                    "statereport = [echo STATE (getcampos) $editing (gettotalshots) (havesel) $startbots (getcamyaw) (getweapon) "
                    "(gettotaldamage) (mapname); sleep 50 statereport]; "
                    "statereport; ",
                    "sleep 180000 [quit]; ", 60);
    }

    void TearDown() override { quitclientclean("Pause", 20); }

    std::string startfailure() override { return events(); }

    // Waits until a state line printed after the first `after` lines
    // satisfies done; the last such state in found. The deadline only ends
    // a run that went wrong.
    bool waitstate(size_t after, const std::function<bool(const clientstate &)> &done, clientstate *found = nullptr)
    {
        for(const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300); std::chrono::steady_clock::now() < until;)
        {
            const std::vector<clientstate> states = statelines(client.logsofar());
            for(size_t k = after; k < states.size(); k++)
                if(done(states[k]))
                {
                    if(found)
                        *found = states[k];
                    return true;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    size_t statecount() { return statelines(client.logsofar()).size(); }

    // Presses (xdotool's keydown or mousedown argument), holds until the
    // client reports done, releases: a person holds a key until it acted,
    // and a loaded machine may take longer than a person's press per frame.
    bool holduntil(const std::string &press, const std::string &release, const std::function<bool(const clientstate &)> &done)
    {
        const size_t n = statecount();
        if(!xdotool(press))
            return false;
        const bool acted = waitstate(n, done);
        xdotool(release);
        return acted;
    }

    // Screenshots until one satisfies done, a few frames apart (the
    // deadline only ends a run that went wrong); the last one taken in path.
    bool shotuntil(const char *name, const std::function<bool(const std::string &)> &done, std::string &path)
    {
        for(const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300); std::chrono::steady_clock::now() < until;)
        {
            path = shot(name);
            if(done(path))
                return true;
            statesafter(3);
        }
        return false;
    }

    // Waits for n more state lines: at least n frames, 50 ms of the
    // client's clock apart.
    bool statesafter(size_t n)
    {
        const size_t from = statecount();
        for(const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300); std::chrono::steady_clock::now() < until;)
        {
            if(statecount() >= from + n)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The last states printed, for failure messages.
    std::string recentstates(size_t n = 12)
    {
        std::istringstream in(client.logsofar());
        std::vector<std::string> lines;
        std::string line;
        while(std::getline(in, line))
            if(!line.compare(0, 6, "STATE "))
                lines.push_back(line);
        std::string out;
        for(size_t k = lines.size() > n ? lines.size() - n : 0; k < lines.size(); k++)
            out += lines[k] + "\n";
        return out;
    }

    // The log without the state lines and frame ticks, for failure messages.
    std::string events()
    {
        std::istringstream in(client.logsofar());
        std::string line, out;
        while(std::getline(in, line))
            if(line.compare(0, 6, "STATE ") && line != "FRAME-TICK")
                out += line + "\n";
        return out;
    }

    clientstate laststate()
    {
        const size_t n = statecount();
        clientstate s;
        waitstate(n, [](const clientstate &) { return true; }, &s);
        return s;
    }

    // Through the main menu: start a game, no bots, on the first shipped
    // map, free for all or the mode whose radio button lies at (modex, modey);
    // true once the map is loaded and the player stands.
    bool startgame(int modex = -1, int modey = -1)
    {
        const std::string menu = shot("mainmenu.png");
        // the main menu is up: its tab header bears the title colour
        EXPECT_GT(colourshare(menu, "#FFDD88"), 0.00002) << "no main menu";
        if(!clickat(STARTGAMEX, STARTGAMEY) || (modex >= 0 && !clickat(modex, modey)) || !pointat(BOTSLIDERX, BOTSLIDERY))
            return false;
        // the slider follows the pointer while the button is held down over it
        if(!holduntil("mousedown 1", "mouseup 1", [](const clientstate &st) { return st.bots == 0; }))
        {
            ADD_FAILURE() << "the bot slider did not go to 0";
            return false;
        }
        if(!clickat(STARTX, STARTY))
            return false;
        clientstate s;
        if(!waitstate(0, [](const clientstate &st) { return st.map == "courtyard"; }, &s))
            return false;
        // standing still on the floor: two states in a row at the same height
        const size_t n = statecount();
        float lastz = -1;
        if(!waitstate(n, [&lastz](const clientstate &st) {
               const bool still = st.z == lastz;
               lastz = st.z;
               return still;
           }))
            return false;
        // no bots, as chosen: the start asks for them right after the map,
        // and half a second of the client's clock later they would be in
        if(!statesafter(10))
            return false;
        EXPECT_EQ(client.logsofar().find("join: bot"), std::string::npos) << "the bot slider was not set to 0";
        return true;
    }
};

TEST_F(Playable, TheMainMenuStartsAGameWhereThePlayerWalksJumpsAndFires)
{
    ASSERT_TRUE(startgame()) << events();
    // free for all without bots, as chosen
    EXPECT_NE(client.logsofar().find("game mode is ffa\n"), std::string::npos) << events();

    // the world shows textured geometry, not one flat colour
    const std::string world = shot("world.png");
    EXPECT_GT(localdetail(world, 0, 330, 800, 180), 0.01) << "the floor is flat colour";
    // and a blue sky above it (the map's sky box), not the grey fallback
    std::string sky;
    ASSERT_TRUE(runcommand("convert " + shellquote(world) + " -crop 250x40+550+0 +repage -format '%[fx:mean.b-mean.r]' info:", sky));
    EXPECT_GT(atof(sky.c_str()), 0.15) << "no blue sky";

    // holding W walks forward
    const clientstate before = laststate();
    ASSERT_TRUE(xdotool("keydown w"));
    clientstate walked;
    const bool moved = waitstate(statecount(), [&before](const clientstate &s) {
        const float dx = s.x - before.x, dy = s.y - before.y;
        return dx * dx + dy * dy > 32 * 32;
    }, &walked);
    xdotool("keyup w");
    EXPECT_TRUE(moved) << "W did not move the player";

    // SPACE leaves the floor and the player lands again
    const clientstate standing = laststate();
    EXPECT_TRUE(holduntil("keydown space", "keyup space", [&standing](const clientstate &s) { return s.z > standing.z + 4; }))
        << "SPACE did not jump\n" << recentstates() << events();
    const size_t n = statecount();
    float lastz = -1;
    EXPECT_TRUE(waitstate(n, [&lastz](const clientstate &s) {
        const bool landed = s.z == lastz;
        lastz = s.z;
        return landed;
    }));

    // the left button fires: the shot counts, and the ammunition on the HUD
    // (at the bottom, right of the health and armour) changes
    const std::string loaded = shot("loaded.png");
    const int shots = laststate().shots;
    EXPECT_TRUE(holduntil("mousedown 1", "mouseup 1", [shots](const clientstate &s) { return s.shots > shots; }))
        << "MOUSE1 fired nothing\n" << recentstates() << events();
    std::string fired;
    EXPECT_TRUE(shotuntil("fired.png", [&loaded](const std::string &now) { return changedpixels(loaded, now, 380, 540, 120, 50) > 10; }, fired))
        << "the ammunition on the HUD did not change";
}

// Each player start faces the middle of the yard, where the platform and the
// pillars stand, and has the yard's outer wall behind it: turned about with
// the mouse, the player walks up to that wall, picks the rocket launcher
// (4) and fires at it from so near that the blast hurts the shooter.
TEST_F(Playable, ARocketFiredAtAWallExplodesThere)
{
    ASSERT_TRUE(startgame(EFFICIENCYX, EFFICIENCYY)) << events();
    ASSERT_NE(client.logsofar().find("game mode is efficiency\n"), std::string::npos) << events();

    ASSERT_TRUE(xdotool("key 4"));
    EXPECT_TRUE(waitstate(statecount(), [](const clientstate &s) { return s.weapon == 3; })) << "4 did not pick the rocket launcher\n" << recentstates();

    // about: sensitivity 3 turns 1/11 degree per pixel
    const float behind = fmodf(laststate().yaw + 180, 360);
    auto offby = [behind](const clientstate &s) { return fabsf(fmodf(s.yaw - behind + 540, 360) - 180); };
    for(int i = 0; i < 12 && offby(laststate()) > 20; i++)
        ASSERT_TRUE(pointerstep(300, 0));
    ASSERT_LE(offby(laststate()), 20) << "the mouse did not turn the player about\n" << recentstates();

    // W until the wall stops the player: three states in a row at one place,
    // away from the start
    const clientstate start = laststate();
    const size_t walk = statecount();
    ASSERT_TRUE(xdotool("keydown w"));
    bool stopped = false;
    for(int i = 0; i < 1200 && !stopped; i++)
    {
        const std::vector<clientstate> states = statelines(client.logsofar());
        for(size_t k = walk + 2; k < states.size() && !stopped; k++)
        {
            const clientstate &a = states[k - 2], &b = states[k - 1], &c = states[k];
            const float dx = c.x - start.x, dy = c.y - start.y;
            stopped = dx * dx + dy * dy > 8 * 8 && a.x == c.x && a.y == c.y && b.x == c.x && b.y == c.y;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    xdotool("keyup w");
    ASSERT_TRUE(stopped) << "no wall stopped the player\n" << recentstates();
    ASSERT_EQ(laststate().damage, 0);

    // the click fires a rocket; it flies into the wall and explodes there:
    // the shooter is in its blast (the damage it dealt, and the health and
    // armour on the HUD, at the bottom left)
    const std::string atwall = shot("atwall.png");
    const int shots = laststate().shots;
    EXPECT_TRUE(holduntil("mousedown 1", "mouseup 1", [shots](const clientstate &s) { return s.shots > shots; }))
        << "MOUSE1 fired nothing\n" << recentstates() << events();
    EXPECT_TRUE(waitstate(statecount(), [](const clientstate &s) { return s.damage > 0; })) << "the rocket did not explode\n" << recentstates();
    std::string blasted;
    EXPECT_TRUE(shotuntil("blasted.png", [&atwall](const std::string &now) { return changedpixels(atwall, now, 0, 540, 300, 50) > 10; }, blasted))
        << "the health on the HUD did not change";
}

TEST_F(Playable, TheConsoleScoreboardAndMenuOpenOnTheirKeys)
{
    ASSERT_TRUE(startgame()) << events();
    // the key left of 1 opens the command line, and a typed command runs
    ASSERT_TRUE(xdotool("key grave"));
    // typing starts once the client has read the key (a frame after it)
    ASSERT_TRUE(statesafter(2));
    ASSERT_TRUE(xdotool("type --delay 40 'echo TYPED-AND-RUN'"));
    ASSERT_TRUE(xdotool("key Return"));
    EXPECT_TRUE(client.waitforlog("TYPED-AND-RUN")) << events();

    // TAB shows the scoreboard while it is held, and only then
    const std::string plain = shot("plain.png");
    std::string scores, after;
    ASSERT_TRUE(xdotool("keydown Tab"));
    EXPECT_TRUE(shotuntil("scores.png", [&plain](const std::string &now) { return changedpixels(plain, now, 200, 150, 400, 250) > 500; }, scores))
        << "no scoreboard while TAB is held";
    ASSERT_TRUE(xdotool("keyup Tab"));
    EXPECT_TRUE(shotuntil("afterscores.png", [&plain](const std::string &now) { return changedpixels(plain, now, 200, 150, 400, 250) < 500; }, after))
        << "the scoreboard stayed after TAB";

    // ESCAPE opens the main menu over the game and closes it again
    std::string menu, nomenu;
    ASSERT_TRUE(xdotool("key Escape"));
    EXPECT_TRUE(shotuntil("menu.png", [](const std::string &now) { return colourshare(now, "#FFDD88") > 0.00002; }, menu)) << "ESCAPE did not open the menu";
    ASSERT_TRUE(xdotool("key Escape"));
    EXPECT_TRUE(shotuntil("nomenu.png", [](const std::string &now) { return colourshare(now, "#FFDD88") == 0; }, nomenu)) << "ESCAPE did not close the menu";
}

TEST_F(Playable, EInEditModeTheWheelEditsTheSelectedFaceAndF1BrowsesTheTextures)
{
    ASSERT_TRUE(startgame()) << events();
    ASSERT_TRUE(xdotool("key e"));
    EXPECT_TRUE(waitstate(statecount(), [](const clientstate &s) { return s.editing == 1; })) << "E did not enter edit mode";
    // look straight down (the pitch stops there) at the floor, and select
    // the face under the crosshair
    for(int i = 0; i < 4; i++)
        ASSERT_TRUE(pointerstep(0, 200));
    // held for a few frames: the drag starts while the button is down and
    // makes the selection when it is let go
    ASSERT_TRUE(xdotool("mousedown 1"));
    ASSERT_TRUE(waitstate(statecount() + 3, [](const clientstate &) { return true; }));
    ASSERT_TRUE(xdotool("mouseup 1"));
    EXPECT_TRUE(waitstate(statecount(), [](const clientstate &s) { return s.selection != 0; })) << "nothing selected\n" << recentstates();
    // nothing was edited yet: undo (Z) has nothing to undo
    ASSERT_TRUE(xdotool("key z"));
    ASSERT_TRUE(client.waitforlog("nothing more to undo")) << events();
    // the wheel pushes the selected face: the map changed, so there is one
    // edit to undo, and then none
    const size_t mark = client.logsofar().size();
    ASSERT_TRUE(xdotool("click 4 key z key z"));
    // a few frames later every key has been read
    const size_t n = statecount();
    ASSERT_TRUE(waitstate(n + 3, [](const clientstate &) { return true; }));
    const std::string log = client.logsofar();
    int refused = 0;
    for(size_t at = log.find("nothing more to undo", mark); at != std::string::npos; at = log.find("nothing more to undo", at + 1))
        refused++;
    EXPECT_EQ(refused, 1) << "the wheel made no edit to undo\n" << events();

    // F1 opens the texture browser: its tab, and a row of textured thumbnails
    std::string browser;
    ASSERT_TRUE(xdotool("key F1"));
    EXPECT_TRUE(shotuntil("browser.png", [](const std::string &now) { return colourshare(now, "#AAFFAA") > 0.00002; }, browser)) << "no texture browser";
    EXPECT_GT(localdetail(browser, 100, 130, 540, 48), 0.02) << "the browser shows no textures";
}

// The browser applies a clicked texture while the frame is drawn, after the
// world: the blend brush's preview, drawn later in that frame over the
// world's vertex arrays, must not draw those the edit freed.
TEST_F(Playable, ATextureClickedInTheBrowserWhileBlendPaintingKeepsTheFrameDrawing)
{
    ASSERT_TRUE(startgame()) << events();
    ASSERT_TRUE(xdotool("key e"));
    ASSERT_TRUE(waitstate(statecount(), [](const clientstate &s) { return s.editing == 1; })) << "E did not enter edit mode";
    for(int i = 0; i < 4; i++)
        ASSERT_TRUE(pointerstep(0, 200));
    ASSERT_TRUE(xdotool("mousedown 1"));
    ASSERT_TRUE(waitstate(statecount() + 3, [](const clientstate &) { return true; }));
    ASSERT_TRUE(xdotool("mouseup 1"));
    ASSERT_TRUE(waitstate(statecount(), [](const clientstate &s) { return s.selection != 0; })) << "nothing selected\n" << recentstates();
    // 5 turns blend painting on: the brush's preview is drawn on the floor
    // looked at
    ASSERT_TRUE(xdotool("key 5 key F1"));
    std::string browser;
    ASSERT_TRUE(shotuntil("browser.png", [](const std::string &now) { return localdetail(now, 100, 130, 540, 48) > 0.02; }, browser))
        << "the browser shows no textures";
    ASSERT_TRUE(clickat(130, 154));
    // five more frames drawn, or the end of a client that stopped
    const size_t n = statecount();
    while(statecount() < n + 5 && client.running(50))
        ;
    ASSERT_TRUE(client.running()) << client.finish(1).err;
    // the click edited the selection: there is an edit to undo
    const size_t mark = client.logsofar().size();
    ASSERT_TRUE(xdotool("key Escape key z"));
    ASSERT_TRUE(statesafter(5));
    EXPECT_EQ(client.logsofar().find("nothing more to undo", mark), std::string::npos) << "the click applied no texture\n" << events();
}

} // namespace
