// The shipped game played as a person plays it: from an empty home, real X key and pointer events (xdotool) in the client's own Xvfb start a game through the main menu, move, jump, fire, open the console, the scoreboard and the menu, and edit the map.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/clientrun.h"
#include "tests/support/pointerinput.h"
#include "tests/support/virtualdisplay.h"

namespace
{

// Where data/menus.cfg's elements lie at 800x600: the main menu's first
// button, and the start menu's bot slider (its left end is 0 bots) and its
// start button.
const int STARTGAMEX = 350, STARTGAMEY = 253;
const int BOTSLIDERX = 20, BOTSLIDERY = 371;
const int STARTX = 54, STARTY = 428;

// What the client reports about itself: the hooks of the -x script print a
// line "STATE <x> <y> <z> <editing> <shots> <map>" every 50 ms of game time.
struct clientstate
{
    float x = 0, y = 0, z = 0;
    int editing = -1, shots = -1;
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
        if(fields >> s.x >> s.y >> s.z >> s.editing >> s.shots)
        {
            fields >> s.map;
            states.push_back(s);
        }
    }
    return states;
}

// The fraction of the image's pixels near the colour, read with ImageMagick.
double colourshare(const std::string &image, const char *colour)
{
    std::string out;
    const std::string command = "convert " + shellquote(image) + " -fuzz 4% -fill black +opaque '" + colour +
                                "' -fill white -opaque '" + colour + "' -colorspace gray -format '%[fx:mean]' info:";
    if(!runcommand(command, out))
        return -1;
    return atof(out.c_str());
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

class Playable : public testing::Test
{
protected:
    void SetUp() override
    {
        if(!havecommand("xdotool") || !havecommand("import") || !havecommand("convert"))
            GTEST_SKIP() << "xdotool and ImageMagick are needed";
        display = std::make_unique<virtualdisplay>("800x600x24");
        if(!display->running())
            GTEST_SKIP() << "no virtual display: " << display->failure;
        // only instrumentation: the menus draw at once, the pointer walks a
        // pixel per pixel, the state is printed, PAUSE (bound in no mode but play) quits at the end
        ASSERT_TRUE(client.start({"-t0", "-w800", "-h600",
                                  "-xguifadein 0; guisens 0.8333333; bind PAUSE [quit]; "
                                  "statereport = [echo STATE (getcampos) $editing (gettotalshots) (mapname); sleep 50 statereport]; "
                                  "statereport; sleep 180000 [quit]; sleep 1 [sleep 1 [echo FRAMES-DRAWN]]"}) &&
                    client.waitforlog("FRAMES-DRAWN", 60))
            << events();
    }

    void TearDown() override
    {
        if(display && display->running())
        {
            xdotool("key Pause");
            const clientresult r = client.finish(20);
            EXPECT_TRUE(r.exited) << "the client did not quit";
            EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        }
    }

    std::string shot(const char *name)
    {
        const std::string path = client.homefile(name);
        EXPECT_TRUE(runsilently("import -window root " + shellquote(path)));
        return path;
    }

    // Waits (bounded, ~60 s) until a state line printed after the first
    // `after` lines satisfies done; the last such state in found.
    bool waitstate(size_t after, const std::function<bool(const clientstate &)> &done, clientstate *found = nullptr)
    {
        for(int i = 0; i < 1200; i++)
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

    // The log without the state lines, for failure messages.
    std::string events()
    {
        std::istringstream in(client.logsofar());
        std::string line, out;
        while(std::getline(in, line))
            if(line.compare(0, 6, "STATE "))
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

    // Through the main menu: start a game, no bots, free for all on the
    // first shipped map; true once the map is loaded and the player stands.
    bool startfreeforall()
    {
        const std::string menu = shot("mainmenu.png");
        // the main menu is up: its tab header bears the title colour
        EXPECT_GT(colourshare(menu, "#FFDD88"), 0.00002) << "no main menu";
        if(!clickat(STARTGAMEX, STARTGAMEY) || !pressat(BOTSLIDERX, BOTSLIDERY) || !clickat(STARTX, STARTY))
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
        // no bots, as chosen: the start asks for them right after the map
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(client.logsofar().find("join: bot"), std::string::npos) << "the bot slider was not set to 0";
        return true;
    }

    std::unique_ptr<virtualdisplay> display;
    clientrun client;
};

TEST_F(Playable, TheMainMenuStartsAGameWhereThePlayerWalksJumpsAndFires)
{
    ASSERT_TRUE(startfreeforall()) << events();
    // free for all without bots, as chosen
    EXPECT_NE(client.logsofar().find("game mode is ffa\n"), std::string::npos) << events();

    // the world shows textured geometry, not one flat colour
    const std::string world = shot("world.png");
    EXPECT_GT(localdetail(world, 0, 330, 800, 180), 0.01) << "the floor is flat colour";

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
    // held as long as a person's press, longer than a frame
    ASSERT_TRUE(xdotool("keydown space sleep 0.25 keyup space"));
    EXPECT_TRUE(waitstate(statecount(), [&standing](const clientstate &s) { return s.z > standing.z + 4; })) << "SPACE did not jump\n" << recentstates() << events();
    const size_t n = statecount();
    float lastz = -1;
    EXPECT_TRUE(waitstate(n, [&lastz](const clientstate &s) {
        const bool landed = s.z == lastz;
        lastz = s.z;
        return landed;
    }));

    // the left button fires: the shot counts, and the ammunition on the HUD changes
    const std::string loaded = shot("loaded.png");
    const int shots = laststate().shots;
    ASSERT_TRUE(xdotool("mousedown 1 sleep 0.25 mouseup 1"));
    EXPECT_TRUE(waitstate(statecount(), [shots](const clientstate &s) { return s.shots > shots; })) << "MOUSE1 fired nothing\n" << recentstates() << events();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string fired = shot("fired.png");
    // the ammunition count stands at the bottom of the screen, right of the health and armour
    EXPECT_GT(changedpixels(loaded, fired, 380, 540, 120, 50), 10) << "the ammunition on the HUD did not change";
}

TEST_F(Playable, TheConsoleScoreboardAndMenuOpenOnTheirKeys)
{
    ASSERT_TRUE(startfreeforall()) << events();
    // the key left of 1 opens the command line, and a typed command runs
    ASSERT_TRUE(xdotool("key grave"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(xdotool("type --delay 40 'echo TYPED-AND-RUN'"));
    ASSERT_TRUE(xdotool("key Return"));
    EXPECT_TRUE(client.waitforlog("TYPED-AND-RUN", 30)) << events();

    // TAB shows the scoreboard while it is held
    const std::string plain = shot("plain.png");
    ASSERT_TRUE(xdotool("keydown Tab"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string scores = shot("scores.png");
    xdotool("keyup Tab");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string after = shot("afterscores.png");
    EXPECT_GT(changedpixels(plain, scores, 200, 150, 400, 250), 500) << "no scoreboard while TAB is held";
    EXPECT_LT(changedpixels(plain, after, 200, 150, 400, 250), 500) << "the scoreboard stayed after TAB";

    // ESCAPE opens the main menu over the game and closes it again
    ASSERT_TRUE(xdotool("key Escape"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_GT(colourshare(shot("menu.png"), "#FFDD88"), 0.00002) << "ESCAPE did not open the menu";
    ASSERT_TRUE(xdotool("key Escape"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(colourshare(shot("nomenu.png"), "#FFDD88"), 0) << "ESCAPE did not close the menu";
}

TEST_F(Playable, EInEditModeAndTheWheelPushesTheFaceInView)
{
    ASSERT_TRUE(startfreeforall()) << events();
    ASSERT_TRUE(xdotool("key e"));
    EXPECT_TRUE(waitstate(statecount(), [](const clientstate &s) { return s.editing == 1; })) << "E did not enter edit mode";
    // look down at the floor in front, select the face under the crosshair
    ASSERT_TRUE(pointerstep(0, 150));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(xdotool("click 1"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string selected = shot("selected.png");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string still = shot("still.png");
    // the wheel pushes the face out of the floor
    ASSERT_TRUE(xdotool("click 4"));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const std::string pushed = shot("pushed.png");
    const int unchanged = changedpixels(selected, still, 200, 150, 400, 300);
    EXPECT_GT(changedpixels(selected, pushed, 200, 150, 400, 300), unchanged + 200) << "the wheel changed nothing in view";
}

} // namespace
