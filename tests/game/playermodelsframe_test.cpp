// The players' skeletal models in the built client under its own Xvfb, seen from behind in the third person: the player run with the W key is drawn with its legs swinging where standing keeps them still, and killed, it falls as a ragdoll that comes to rest otherwise than the dying animation would; screenshots read back with ImageMagick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/paths.h"
#include "engine/world/entities.h"
#include "engine/world/mapfile.h"
#include "engine/world/world.h"
#include "tests/support/clientrun.h"
#include "tests/support/imagetesting.h"
#include "tests/support/outsidetool.h"
#include "tests/support/virtualdisplay.h"
#include "tests/support/worldgen.h"

namespace
{

// The window fills the screen, so the pointer lies in it and its keys reach it.
const int SHOTW = 320, SHOTH = 240;

struct picture
{
    std::string rgb;
    bool ok() const { return rgb.size() == size_t(SHOTW) * SHOTH * 3; }
    const uint8_t *at(int x, int y) const { return reinterpret_cast<const uint8_t *>(rgb.data()) + (size_t(y) * SHOTW + x) * 3; }
};

picture readshot(const std::string &path)
{
    return {magickdecode(path, "rgb")};
}

// The skin's colours under the world's light: the row's green shirt, the
// spawn armour's blue vest and the brown boots (the floor's tiles are grey
// and grey-blue, the sky grey).
bool shirt(const uint8_t *c)
{
    return c[1] > 2 * c[0] && c[1] > 2 * c[2] && c[1] > 40;
}
bool vest(const uint8_t *c)
{
    return c[2] > 1.8 * c[0] && c[2] > 1.4 * c[1] && c[2] > 50;
}
bool boot(const uint8_t *c)
{
    return c[0] > 1.3 * c[2] && c[0] >= c[1] && c[0] - c[2] > 12 && c[0] < 200;
}
// What shows of the body without its vest: the shirt and the warm colours of
// skin, hair and boots (the tiles, the sky and the scoreboard are grey, cream or blue).
bool body(const uint8_t *c)
{
    return shirt(c) || (c[0] - c[2] > 12 && c[0] - c[2] > c[0] / 4);
}

struct box
{
    int x0 = SHOTW, y0 = SHOTH, x1 = -1, y1 = -1, pixels = 0;
    int w() const { return x1 >= x0 ? x1 - x0 + 1 : 0; }
    int h() const { return y1 >= y0 ? y1 - y0 + 1 : 0; }
};

// The box of the pixels the test picks in a region of the view (no HUD is drawn).
template<typename Test> box pick(const picture &p, Test test, int x0 = 0, int y0 = 0, int x1 = SHOTW, int y1 = SHOTH)
{
    box b;
    for(int y = std::max(y0, 0); y < std::min(y1, SHOTH); y++)
        for(int x = std::max(x0, 0); x < std::min(x1, SHOTW); x++)
            if(test(p.at(x, y)))
            {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x);
                b.y1 = std::max(b.y1, y);
                b.pixels++;
            }
    return b;
}

// The boots under the vest, from the knees down (the vest's width below it,
// as the vest is about as wide as the legs are long to the knee): the box of
// brown pixels in the half of the region left of its middle and in the half
// right of it.
struct feet
{
    box left, right;
};

feet feetof(const picture &p, const box &torso)
{
    const int mid = (torso.x0 + torso.x1) / 2, y0 = torso.y1 + torso.w(), y1 = torso.y1 + 3 * torso.w();
    return {pick(p, boot, torso.x0 - torso.w() / 2, y0, mid, y1), pick(p, boot, mid, y0, torso.x1 + torso.w() / 2, y1)};
}

// How far the boots of two pictures lie apart: the largest shift of an edge of either side's box.
int feetshift(const feet &a, const feet &b)
{
    int most = 0;
    for(const auto &[p, q] : {std::pair<const box &, const box &>{a.left, b.left}, {a.right, b.right}})
        most = std::max({most, abs(p.y0 - q.y0), abs(p.y1 - q.y1), abs(p.x0 - q.x0), abs(p.x1 - q.x1)});
    return most;
}

// The share of the body's pixels of either picture that the other has not.
double unshared(const picture &a, const picture &b)
{
    int either = 0, one = 0;
    for(int y = 0; y < SHOTH; y++)
        for(int x = 0; x < SHOTW; x++)
        {
            const bool s = body(a.at(x, y)), t = body(b.at(x, y));
            either += s || t;
            one += s != t;
        }
    return either ? double(one) / either : 0;
}

// Pictures without the HUD: three standing 150 ms apart; once READY is logged the test holds
// W, whose binding takes four pictures of the run a quarter of a stride
// apart, kills the player, turns the drawn body to show its side (testanims)
// and takes pictures of it as it falls and lies (game time: frames of 50 ms).
const char *const SCRIPT = "consize 0; mainmenu 0; glare 0; shadowmap 0; blobs 0; hudgun 0; hidehud 1; deathscore 0; thirdperson 1; thirdpersondistance 30; playermodel 0; ran = 0; "
                           "bind W [forward; if (= $ran 0) [ran = 1; "
                           "sleep 600 [screenshot run0.png]; sleep 750 [screenshot run1.png]; sleep 900 [screenshot run2.png]; "
                           "sleep 1050 [screenshot run3.png; kill; testanims 1]; sleep 1150 [screenshot dead0.png]; sleep 1400 [screenshot dead1.png]; "
                           "sleep 2200 [screenshot dead2.png]; sleep 3500 [screenshot dead3.png; echo DONE; quit]]]; "
                           "mode 1; map playertest; sleep 1500 [screenshot stand0.png]; sleep 1650 [screenshot stand1.png]; "
                           "sleep 1800 [screenshot stand2.png; echo READY]";

// Runs the client on the generated map with the ragdolls on or off; false
// when it did not run the whole script.
bool runplayer(clientrun &client, bool ragdoll)
{
    const std::string home = client.home.path.string();
    std::filesystem::create_directories(home + "/packages/base");
    EXPECT_NE(sethomedirectory(home.c_str()), nullptr);
    resetworld(9);
    EXPECT_TRUE(savemapfile("playertest", true));
    client.home.write("packages/base/playertest.cfg", "");
    client.frameclock = 50;
    if(!client.start({"-t0", "-w" + std::to_string(SHOTW), "-h" + std::to_string(SHOTH),
                      std::string("-xragdoll ") + (ragdoll ? "1" : "0") + "; " + SCRIPT}))
        return false;
    const bool ready = client.waitforlog("READY", 120);
    if(ready)
        runsilently("xdotool keydown w");
    const bool done = ready && client.waitforlog("DONE", 120);
    runsilently("xdotool keyup w");
    const clientresult r = client.finish(60);
    EXPECT_TRUE(ready && done) << r.out << r.err;
    EXPECT_TRUE(r.exited) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(r.logwith("could not").empty()) << r.out;
    EXPECT_TRUE(r.logwith("invalid frame").empty()) << r.out;
    EXPECT_TRUE(r.logwith("ragdoll of").empty()) << r.out;
    return ready && done && r.exited && r.status == 0;
}

TEST(PlayerModelsFrame, TheRunningPlayerSwingsItsLegsAndFallsAsARagdollWhenKilled)
{
    if(!havecommand("xdotool") || !havecommand("convert"))
        GTEST_SKIP() << "xdotool and ImageMagick are needed";
    virtualdisplay display(std::to_string(SHOTW) + "x" + std::to_string(SHOTH) + "x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;

    clientrun client;
    ASSERT_TRUE(runplayer(client, true));
    auto shot = [&client](const std::string &name) {
        const picture p = readshot(client.homefile(name + ".png"));
        EXPECT_TRUE(p.ok()) << name;
        return p;
    };
    std::vector<picture> stand, run, dead;
    for(int i = 0; i < 3; i++)
        stand.push_back(shot("stand" + std::to_string(i)));
    for(int i = 0; i < 4; i++)
        run.push_back(shot("run" + std::to_string(i)));
    for(int i = 0; i < 4; i++)
        dead.push_back(shot("dead" + std::to_string(i)));
    for(const auto *set : {&stand, &run, &dead})
        for(const picture &p : *set)
            ASSERT_TRUE(p.ok());

    // the body stands in the lower middle of the view, its vest over the chest and the boots below it
    const box torso = pick(stand[0], vest);
    ASSERT_GT(torso.w(), 8) << "no vest in view";
    EXPECT_NEAR((torso.x0 + torso.x1) / 2, SHOTW / 2, SHOTW / 8);
    const feet still = feetof(stand[0], torso);
    ASSERT_GT(still.left.pixels, 4) << "no left boot";
    ASSERT_GT(still.right.pixels, 4) << "no right boot";

    // standing, the legs keep their place from picture to picture
    for(size_t i = 1; i < stand.size(); i++)
        EXPECT_LE(feetshift(still, feetof(stand[i], torso)), 1) << "standing picture " << i;
    // running, the camera follows the body, which stays where it stood, while the legs swing
    int swing = 0;
    for(size_t i = 0; i < run.size(); i++)
    {
        const box t = pick(run[i], vest);
        EXPECT_NEAR(t.x0, torso.x0, 3) << "running picture " << i;
        EXPECT_NEAR(t.y0, torso.y0, 4) << "running picture " << i;
        for(size_t j = i + 1; j < run.size(); j++)
            swing = std::max(swing, feetshift(feetof(run[i], t), feetof(run[j], pick(run[j], vest))));
    }
    EXPECT_GE(swing, 4) << "the boots hardly move in the run";

    // killed and seen from its side, the body comes down and lies: from
    // taller than wide, head over boots, it grows long and flat
    const box first = pick(dead[0], body), lying = pick(dead[3], body);
    ASSERT_GT(first.pixels, 20) << "no body after the kill";
    ASSERT_GT(lying.pixels, 20) << "the body left the view";
    const double upright = double(first.h()) / first.w(), flat = double(lying.h()) / lying.w();
    EXPECT_GT(upright, 1.0) << first.w() << "x" << first.h();
    EXPECT_LT(flat, upright / 2) << first.w() << "x" << first.h() << " -> " << lying.w() << "x" << lying.h();

    // the same run without ragdolls plays the dying animation: the ragdoll
    // comes to rest otherwise
    clientrun animated;
    ASSERT_TRUE(runplayer(animated, false));
    const picture dying = readshot(animated.homefile("dead3.png"));
    ASSERT_TRUE(dying.ok());
    ASSERT_GT(pick(dying, body).pixels, 20);
    EXPECT_GT(unshared(dead[3], dying), 0.25) << "the ragdoll lies as the animation does";
}

} // namespace
