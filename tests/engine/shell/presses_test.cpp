// Presses shorter than a frame, as xdotool sends them (press and release back to back) to the built client in its own Xvfb: a tap of SPACE jumps, each click of the rifle fires, each wheel notch steps the weapon and, in edit mode, pushes the face under the cursor, also the one a turn of the view in the same burst brought there; at 5 frames a second and at an unlimited rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/clientrun.h"
#include "tests/support/mapbytes.h"
#include "tests/support/pointerinput.h"
#include "tests/support/pointerclienttest.h"

namespace
{

// What the client's -x script prints every 50 ms of game time: "STATE
// <game millis> <x> <y> <z> <pitch> <weapon> <totalshots> <editing>".
struct clientstate
{
    int millis = -1, weapon = -1, shots = -1, editing = -1;
    float x = 0, y = 0, z = 0, pitch = 0;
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
        if(fields >> s.millis >> s.x >> s.y >> s.z >> s.pitch >> s.weapon >> s.shots >> s.editing)
            states.push_back(s);
    }
    return states;
}

// The rifle's wait after a shot is 1500 ms of game time.
const int RIFLEWAIT = 1500;

class Presses : public pointerclienttest<testing::TestWithParam<int>>
{
protected:
    // no screenshots: the client's state lines tell what happened
    void SetUp() override { opendisplay(false); }

    // PAUSE is bound to quit in every mode (no edit bind of its own)
    void TearDown() override
    {
        if(started)
            quitclientclean("Pause", 60);
    }

    // Starts the client at the parameter's frame rate (0 unlimited) with the
    // setup script; F12 runs the test's step file in every mode. True once
    // frames are drawn.
    bool start(const std::string &setup)
    {
        const std::string script = "maxfps " + std::to_string(GetParam()) +
                                   "; bind PAUSE [quit]; steptaken = 0; bind F12 [exec step.cfg]; specbind F12 [exec step.cfg]; "
                                   "editbind F12 [exec step.cfg]; "
                                   "report = [echo STATE (getmillis) (getcampos) (getcampitch) (getweapon) (gettotalshots) $editing; "
                                   "sleep 50 report]; report; " +
                                   setup + "; sleep 900000 [quit]";
        started = client.start({"-t0", "-w" + std::to_string(pointerscreenw), "-h" + std::to_string(pointerscreenh), "-x" + script});
        return started && waitstate([](const clientstate &) { return true; });
    }

    // Runs script text through F12 and waits until it has run; the game
    // time it ran at, -1 when it did not. Events sent before it have been
    // handled by then: X delivers them in order.
    int step(const std::string &script)
    {
        const std::string number = std::to_string(++steps);
        const std::string done = "STEPDONE " + number + " ";
        // a step runs once however often its key is seen (key repeat)
        client.home.write("step.cfg", "if (!= $steptaken " + number + ") [\nsteptaken = " + number + "\n" + script + "\necho " + done +
                                          "(getmillis)\n]\n");
        if(!xdotool("key F12"))
            return -1;
        for(const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300); std::chrono::steady_clock::now() < until;)
        {
            const std::string log = client.logsofar();
            const size_t at = log.find(done);
            if(at != std::string::npos && log.find('\n', at) != std::string::npos)
                return atoi(log.c_str() + at + done.size());
            if(!client.running())
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    // The first state printed at or after game time millis; false when the
    // client stopped or the bound (a run gone wrong) passed.
    bool stateat(int millis, clientstate &found)
    {
        for(const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300); std::chrono::steady_clock::now() < until;)
        {
            for(const clientstate &s : statelines(client.logsofar()))
                if(s.millis >= millis)
                {
                    found = s;
                    return true;
                }
            if(!client.running())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // The states printed from game time from until game time to.
    std::vector<clientstate> statesbetween(int from, int to)
    {
        clientstate last;
        std::vector<clientstate> out;
        if(!stateat(to, last))
            return out;
        for(const clientstate &s : statelines(client.logsofar()))
            if(s.millis >= from && s.millis <= to)
                out.push_back(s);
        return out;
    }

    // Waits until a state satisfies done; false after the bound (a run
    // gone wrong).
    bool waitstate(const std::function<bool(const clientstate &)> &done, clientstate *found = nullptr)
    {
        for(const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300); std::chrono::steady_clock::now() < until;)
        {
            for(const clientstate &s : statelines(client.logsofar()))
                if(done(s))
                {
                    if(found)
                        *found = s;
                    return true;
                }
            if(!client.running())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // The state a step sees once some game time has passed after it.
    bool settled(clientstate &s, int after = 200)
    {
        const int t = step("");
        return t >= 0 && stateat(t + after, s);
    }

    // Waits until the player stands still: two states 200 ms of game time
    // apart at one height.
    bool standing(clientstate &s)
    {
        for(int i = 0; i < 100; i++)
        {
            clientstate a, b;
            if(!settled(a) || !settled(b))
                return false;
            if(a.z == b.z)
            {
                s = b;
                return true;
            }
        }
        return false;
    }

    // Looks straight down (the pitch stops at -90), a pointer move at a time.
    bool lookdown()
    {
        for(int i = 0; i < 8; i++)
        {
            clientstate s;
            if(!settled(s))
                return false;
            if(s.pitch <= -89.9f)
                return true;
            if(!pointerstep(0, 200))
                return false;
        }
        return false;
    }

    std::string events()
    {
        std::istringstream in(client.logsofar());
        std::string line, out;
        while(std::getline(in, line))
            if(line.compare(0, 6, "STATE "))
                out += line + "\n";
        return out;
    }

    std::string savedmap(const std::string &name) { return readgzipbytes(client.homefile("packages/base/" + name + ".ogz")); }

    bool started = false;
    int steps = 0;
};

// An efficiency game, where the player holds every weapon: one tap of SPACE
// lifts the camera, three clicks with the rifle, each after the rifle's
// wait, fire three shots (each counts the rifle's 100 damage in the total),
// and three notches of the wheel each way step the weapon three places.
TEST_P(Presses, ATapJumpsAndEachClickAndNotchActsOnce)
{
    ASSERT_TRUE(start("mode 5; map courtyard")) << events();
    ASSERT_TRUE(client.waitforlog("game mode is efficiency", 120)) << events();
    clientstate still;
    ASSERT_TRUE(standing(still)) << events();

    ASSERT_TRUE(xdotool("key space"));
    const int tapped = step("");
    ASSERT_GE(tapped, 0) << events();
    float highest = still.z;
    for(const clientstate &s : statesbetween(still.millis, tapped + 1500))
        highest = std::max(highest, s.z);
    EXPECT_GT(highest, still.z + 4) << "a tap of SPACE did not jump";

    ASSERT_TRUE(standing(still)) << events();
    ASSERT_GE(step("setweapon RI"), 0);
    clientstate before;
    ASSERT_TRUE(settled(before));
    ASSERT_EQ(before.weapon, 4) << "the rifle is weapon 4";
    clientstate now = before;
    for(int i = 0; i < 3; i++)
    {
        ASSERT_TRUE(xdotool("click 1"));
        const int clicked = step("");
        ASSERT_GE(clicked, 0) << events();
        ASSERT_TRUE(stateat(clicked + RIFLEWAIT + 500, now)) << events();
    }
    EXPECT_EQ(now.shots - before.shots, 3 * 100) << "three clicks of the rifle";

    // down the table from the rifle: rocket launcher, chaingun, shotgun
    const struct
    {
        const char *clicks;
        int weapon;
    } notches[] = {
        {"click 4 click 4 click 4", 1},
        {"click 5 click 5 click 5", 4},
    };
    for(const auto &n : notches)
    {
        ASSERT_TRUE(xdotool(n.clicks));
        clientstate s;
        ASSERT_TRUE(settled(s));
        EXPECT_EQ(s.weapon, n.weapon) << n.clicks;
    }
}

// In edit mode on a new map, looking down at the floor ahead: three notches
// of the wheel in one burst push the face under the cursor three eighths, as
// three pushes of a script at the same view on the same new map do (two or
// four leave another map). A turn of the view sent in the burst before the
// notches turns first: they push the face under the cursor after it, not
// the one the last frame showed.
TEST_P(Presses, EachWheelNotchPushesTheFaceUnderTheCursorOnce)
{
    ASSERT_TRUE(start("mode 1; newmap 10")) << events();
    ASSERT_TRUE(client.waitforlog("game mode is coop edit", 120)) << events();
    ASSERT_GE(step("edittoggle"), 0) << events();
    ASSERT_TRUE(waitstate([](const clientstate &s) { return s.editing == 1; })) << events();
    // The player's eye stands 14 units above the floor at a corner of its
    // cells (8 units). A pixel of the pointer turns the view by 1/11 degree:
    // from straight down, 110 pixels up look at 80 degrees down, the floor
    // 2.5 units ahead, near the cell's near edge, so that the pushes, which
    // lower the face and move the hit away, keep the cursor on that cell.
    ASSERT_TRUE(lookdown()) << events();
    ASSERT_TRUE(pointerstep(0, -110));

    const struct
    {
        int up; // pixels to turn up before the burst
        const char *burst, *name;
    } bursts[] = {
        {0, "click 4 click 4 click 4", "notches"},
        // the burst turns the view back down: 10 units ahead, the cell
        // before, was under the cursor the last frame showed
        {290, "mousemove_relative -- 0 290 click 4 click 4 click 4", "turnnotches"},
    };
    for(const auto &b : bursts)
    {
        if(b.up)
        {
            ASSERT_TRUE(pointerstep(0, -b.up));
        }
        const std::string name = b.name;
        // a new map, and frames that pick the cursor on it
        clientstate s, after;
        ASSERT_GE(step("newmap 10"), 0);
        ASSERT_TRUE(settled(s) && settled(s));
        ASSERT_GE(step("savemap " + name + "0"), 0);
        ASSERT_TRUE(xdotool(b.burst));
        ASSERT_GE(step("savemap " + name), 0);

        // the same new map again at the view the burst left
        ASSERT_GE(step("newmap 10"), 0);
        ASSERT_TRUE(settled(after) && settled(after));
        ASSERT_GE(step("loop i 2 [editface 1 $editfacemode]; savemap " + name + "2; editface 1 $editfacemode; savemap " + name +
                       "3; editface 1 $editfacemode; savemap " + name + "4"),
                  0)
            << events();

        const std::string untouched = savedmap(name + "0"), wheel = savedmap(name), two = savedmap(name + "2"),
                          three = savedmap(name + "3"), four = savedmap(name + "4");
        ASSERT_FALSE(untouched.empty()) << name << events();
        ASSERT_FALSE(wheel.empty()) << name << events();
        ASSERT_FALSE(three.empty()) << name << events();
        // (the maps compared as wholes: their bytes say little in a message)
        EXPECT_TRUE(wheel != untouched) << name << ": the wheel pushed nothing";
        EXPECT_TRUE(two != three) << name;
        EXPECT_TRUE(three != four) << name;
        EXPECT_TRUE(wheel == three) << name << ": three notches are not three pushes of the face under the cursor at pitch " << after.pitch
                                    << (wheel == two ? " (two)" : wheel == four ? " (four)" : "");
    }
}

INSTANTIATE_TEST_SUITE_P(FrameRates, Presses, testing::Values(5, 0), [](const testing::TestParamInfo<int> &info) {
    return info.param ? std::to_string(info.param) + "fps" : std::string("unlimited");
});

} // namespace
