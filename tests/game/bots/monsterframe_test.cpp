// A sleeping monster in the client program's own frame under a virtual display: its model of the project's own stands where its entity is, and no such colour shows without it (ImageMagick boxes).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/paths.h"
#include "engine/gameseam.h"
#include "engine/world/entities.h"
#include "engine/world/mapfile.h"
#include "engine/world/worldlife.h"
#include "game/bots/monsters.h"
#include "game/entitytypes.h"
#include "tests/support/clientrun.h"
#include "tests/support/imagetesting.h"
#include "tests/support/mapbytes.h"
#include "tests/support/outsidetool.h"
#include "tests/support/virtualdisplay.h"

namespace
{

const int SHOTW = 320, SHOTH = 240;
const float FLOOR = 512;

// The hellpig's pink skin, whatever the light makes of its brightness.
const char *const HELLPIGPINK = "r > 0.15 && r > 1.4*g && b > 1.05*g && r > b";

struct box
{
    int w = 0, h = 0, x = 0, y = 0;
};

box maskbox(const std::string &shot, const char *condition)
{
    std::string out;
    box b;
    if(runcommand("convert " + shellquote(shot) + " -fx '" + condition + " ? 1 : 0' -format '%@' info:", out))
        sscanf(out.c_str(), "%dx%d+%d+%d", &b.w, &b.h, &b.x, &b.y);
    return b;
}

// A map of 1024 with its floor at 512: the player starts at its centre
// looking along +y; with a monster, a hellpig sleeps 60 ahead facing away.
void writemap(const char *name, bool monster)
{
    resetmap(10);
    struct placed
    {
        int type;
        float y;
        int attr1, attr2;
    } ents[] = {{ENT_PLAYERSTART, 512, 0, 0}, {ENT_MONSTER, 572, 0, 5}};
    for(int i = 0; i < (monster ? 2 : 1); i++)
    {
        const float o[3] = {512, ents[i].y, FLOOR};
        int at = -1;
        liveentity *e = createentity(true, o, ents[i].type, ents[i].attr1, ents[i].attr2, 0, 0, 0, at);
        ASSERT_NE(e, nullptr);
        e->attr1 = int16_t(ents[i].attr1);
        e->attr2 = int16_t(ents[i].attr2);
        modifyentlink(LINK_ADD, at, e);
    }
    ASSERT_TRUE(savemapfile(name, true));
}

// Plays the map in classic single player and takes one picture from the start.
std::string shoot(clientrun &client, const std::string &map, const std::string &shot)
{
    // no HUD: its painted icons hold reds of their own
    const std::string script = "consize 0; mainmenu 0; glare 0; shadowmap 0; hudgun 0; hidehud 1; mode -3; map " + map + "; sleep 2000 [screenshot " +
                               shot + "]; sleep 3500 [quit]";
    // the picture is taken after so many frames of game time, however long they take
    client.frameclock = 50;
    clientresult r = client.run({"-t0", "-w" + std::to_string(SHOTW), "-h" + std::to_string(SHOTH), "-x" + script});
    EXPECT_TRUE(r.exited) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(r.logwith("could not load").empty()) << r.out;
    const std::string file = client.homefile(shot);
    EXPECT_TRUE(std::filesystem::exists(file)) << r.out << r.err;
    return file;
}

} // namespace

TEST(MonsterFrame, ASleepingMonsterShowsItsModelAndNoneShowsWithoutIt)
{
    REQUIRE_TOOL("convert");
    virtualdisplay display("640x480x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;
    for(bool monster : {true, false})
    {
        SCOPED_TRACE(monster ? "with the monster" : "without");
        clientrun client;
        const std::string home = client.home.path.string();
        std::filesystem::create_directories(home + "/packages/base");
        ASSERT_NE(sethomedirectory(home.c_str()), nullptr);
        writemap("monsterscene", monster);
        const std::string shot = shoot(client, "monsterscene", "monster.png");
        if(HasFatalFailure() || !std::filesystem::exists(shot))
            return;
        const box pig = maskbox(shot, HELLPIGPINK);
        if(!monster)
        {
            EXPECT_EQ(pig.w, 0) << pig.w << "x" << pig.h << "+" << pig.x << "+" << pig.y;
            continue;
        }
        // straight ahead on the floor: about the middle column, standing up from below the horizon
        EXPECT_GT(pig.w, 6) << pig.w << "x" << pig.h;
        EXPECT_GT(pig.h, 6) << pig.w << "x" << pig.h;
        EXPECT_LT(std::abs(pig.x + pig.w / 2 - SHOTW / 2), 20) << pig.x << "+" << pig.w;
        EXPECT_GT(pig.y + pig.h, SHOTH / 2) << "its feet stand below the eyes";
    }
}

namespace
{

// The monster kinds on an arc round the player at one distance, each in its
// own part of the view: the player starts at the map's centre looking along
// +y (+x is left in the view), and the angles run from the left to the right.
const float ARC = 160;
const int ALLSHOTW = 640, ALLSHOTH = 480;
// a little more than the kind's length seen from the side, in degrees of the arc
const float KINDSPAN[MONSTERKINDS] = {5, 9, 8, 13, 10, 10, 6, 4, 7};

std::vector<float> kindangles()
{
    float total = 0;
    for(float s : KINDSPAN)
        total += s;
    std::vector<float> out;
    float at = total / 2;
    for(float s : KINDSPAN)
    {
        out.push_back(at - s / 2);
        at -= s;
    }
    return out;
}

// A map of 1024 with its floor at 512; with monsters, every kind sleeps on
// the arc facing a little away from the player, side on: out of sight of
// its notice (farther than 128, turned more than 90 from the player).
void writearcmap(const char *name, bool monsters)
{
    resetmap(10);
    const float start[3] = {512, 512, FLOOR};
    int at = -1;
    liveentity *e = createentity(true, start, ENT_PLAYERSTART, 0, 0, 0, 0, 0, at);
    ASSERT_NE(e, nullptr);
    modifyentlink(LINK_ADD, at, e);
    if(!monsters)
    {
        ASSERT_TRUE(savemapfile(name, true));
        return;
    }
    const std::vector<float> angles = kindangles();
    for(int kind = 0; kind < MONSTERKINDS; kind++)
    {
        const float a = angles[kind] * float(M_PI) / 180;
        const float o[3] = {512 + ARC * sinf(a), 512 + ARC * cosf(a), FLOOR};
        // the direction from the monster to the player, in the game's yaw
        const float foeyaw = -atan2f(start[0] - o[0], start[1] - o[1]) * 180 / float(M_PI);
        const int yaw = (int(lroundf(foeyaw + 100)) % 360 + 360) % 360;
        at = -1;
        e = createentity(true, o, ENT_MONSTER, yaw, kind, 0, 0, 0, at);
        ASSERT_NE(e, nullptr);
        e->attr1 = int16_t(yaw);
        e->attr2 = int16_t(kind);
        modifyentlink(LINK_ADD, at, e);
    }
    ASSERT_TRUE(savemapfile(name, true));
}

// Pixels of a shot that differ from the bare view, row by row.
struct mask
{
    int w = 0, h = 0;
    std::vector<bool> on;
    bool at(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h && on[size_t(y) * w + x]; }
};

mask differing(const std::string &shot, const std::string &bare)
{
    const std::string a = magickdecode(shot, "rgb"), b = magickdecode(bare, "rgb");
    mask m;
    if(a.size() != size_t(ALLSHOTW) * ALLSHOTH * 3 || b.size() != a.size())
        return m;
    m.w = ALLSHOTW;
    m.h = ALLSHOTH;
    for(size_t i = 0; i < a.size(); i += 3)
    {
        int d = 0;
        for(int k = 0; k < 3; k++)
            d += abs(int(uint8_t(a[i + k])) - int(uint8_t(b[i + k])));
        m.on.push_back(d > 40);
    }
    return m;
}

// One kind's silhouette: what differs in its columns, cut to its box.
struct silhouette
{
    int x = 0, y = 0, w = 0, h = 0, pixels = 0;
    std::vector<bool> on; // w x h from (x, y)
    bool at(int px, int py) const { return px >= 0 && py >= 0 && px < w && py < h && on[size_t(py) * w + px]; }
};

silhouette cut(const mask &m, int x0, int x1)
{
    silhouette s;
    int lowx = x1, highx = x0 - 1, lowy = m.h, highy = -1;
    for(int y = 0; y < m.h; y++)
        for(int x = x0; x < x1; x++)
            if(m.at(x, y))
            {
                lowx = std::min(lowx, x);
                highx = std::max(highx, x);
                lowy = std::min(lowy, y);
                highy = std::max(highy, y);
                s.pixels++;
            }
    if(!s.pixels)
        return s;
    s.x = lowx;
    s.y = lowy;
    s.w = highx - lowx + 1;
    s.h = highy - lowy + 1;
    for(int y = lowy; y <= highy; y++)
        for(int x = lowx; x <= highx; x++)
            s.on.push_back(m.at(x, y));
    return s;
}

// The share of what two silhouettes cover that only one covers, their feet
// (bottom centres) laid on each other; shifted by the screen places when aligned is false.
double unshared(const silhouette &a, const silhouette &b, bool aligned)
{
    // where b's box starts in a's
    const int dx = aligned ? a.w / 2 - b.w / 2 : b.x - a.x;
    const int dy = aligned ? a.h - b.h : b.y - a.y;
    int either = 0, one = 0;
    const int left = std::min(0, dx), right = std::max(a.w, b.w + dx), top = std::min(0, dy), bottom = std::max(a.h, b.h + dy);
    for(int y = top; y < bottom; y++)
        for(int x = left; x < right; x++)
        {
            const bool p = a.at(x, y), q = b.at(x - dx, y - dy);
            either += p || q;
            one += p != q;
        }
    return either ? double(one) / either : 0;
}

// The screen columns of each kind: halfway between its angle and its neighbours'.
std::vector<int> kindcolumns()
{
    const std::vector<float> angles = kindangles();
    const float half = tanf(50 * float(M_PI) / 180);
    auto column = [&](float deg) { return int(lroundf(ALLSHOTW / 2.0f - ALLSHOTW / 2.0f * tanf(deg * float(M_PI) / 180) / half)); };
    std::vector<int> out;
    out.push_back(std::max(0, column(angles[0] + KINDSPAN[0] / 2)));
    for(int k = 0; k + 1 < MONSTERKINDS; k++)
        out.push_back(column((angles[k] + angles[k + 1]) / 2));
    out.push_back(std::min(ALLSHOTW, column(angles.back() - KINDSPAN[MONSTERKINDS - 1] / 2)));
    return out;
}

} // namespace

// Every kind asleep side on at one distance: each shows a silhouette of its
// own shape, and of a size after its row of the table (the bauul of size 24
// stands over the knight of 18, and it over the goblin of 10; the beasts are
// longer than they are high, and lower than the two-legged kinds of their
// size). Then
// every body is drawn walking ("animoverride 3": the forward loop, where it
// stands): of three pictures a fifth of a second apart, two differ in what
// each kind covers, its limbs moved, while its feet stay where they were.
TEST(MonsterFrame, EveryKindHasAShapeAndSizeOfItsOwnAndMovesItsLimbsWalking)
{
    REQUIRE_TOOL("convert");
    virtualdisplay display("640x480x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;
    // the bare view, then the view with the monsters; the homes keep the pictures
    clientrun runs[2];
    for(bool monsters : {false, true})
    {
        clientrun &client = runs[monsters];
        const std::string home = client.home.path.string();
        std::filesystem::create_directories(home + "/packages/base");
        ASSERT_NE(sethomedirectory(home.c_str()), nullptr);
        writearcmap("monsterarc", monsters);
        const std::string script = "consize 0; mainmenu 0; glare 0; shadowmap 0; hudgun 0; hidehud 1; mode -3; map monsterarc; "
                                   "sleep 2000 [screenshot still.png; animoverride 3]; sleep 3000 [screenshot walk0.png]; "
                                   "sleep 3200 [screenshot walk1.png]; sleep 3400 [screenshot walk2.png]; sleep 3600 [quit]";
        client.frameclock = 50;
        clientresult r = client.run({"-t0", "-w" + std::to_string(ALLSHOTW), "-h" + std::to_string(ALLSHOTH), "-x" + script});
        ASSERT_TRUE(r.exited) << r.out << r.err;
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(r.logwith("could not").empty()) << r.out;
        EXPECT_TRUE(r.logwith("invalid frame").empty()) << r.out;
    }
    const std::string bare = runs[0].homefile("still.png");
    const mask still = differing(runs[1].homefile("still.png"), bare);
    std::vector<mask> walking;
    for(const char *shot : {"walk0.png", "walk1.png", "walk2.png"})
    {
        walking.push_back(differing(runs[1].homefile(shot), bare));
        ASSERT_EQ(walking.back().w, ALLSHOTW) << shot;
    }
    ASSERT_EQ(still.w, ALLSHOTW);
    const std::vector<int> columns = kindcolumns();
    std::vector<silhouette> kinds;
    for(int k = 0; k < MONSTERKINDS; k++)
    {
        SCOPED_TRACE(monsterkinds[k].displayname);
        kinds.push_back(cut(still, columns[k], columns[k + 1]));
        const silhouette &s = kinds.back();
        EXPECT_GT(s.pixels, 150) << "hardly drawn in columns " << columns[k] << ".." << columns[k + 1];
        // standing on the floor below the eyes
        EXPECT_GT(s.y + s.h, ALLSHOTH / 2);
    }
    for(int a = 0; a < MONSTERKINDS; a++)
        for(int b = a + 1; b < MONSTERKINDS; b++)
            EXPECT_GT(unshared(kinds[a], kinds[b], true), 0.3)
                << monsterkinds[a].displayname << " and " << monsterkinds[b].displayname << " look alike";
    // dava 0, rhino 1, rat 2, slith 3, bauul 4, hellpig 5, knight 6, goblin 7, spider 8
    EXPECT_GT(kinds[4].h, kinds[6].h * 1.15) << "the bauul stands over the knight";
    EXPECT_GT(kinds[6].h, kinds[7].h * 1.5) << "the knight stands over the goblin";
    for(int k : {1, 3, 5, 8})
        EXPECT_GT(kinds[k].w, kinds[k].h) << monsterkinds[k].displayname << " is longer than high";
    // of the same size 10, the two-legged stand higher than the beasts
    EXPECT_GT(kinds[0].h, kinds[1].h * 1.15) << "the dava stands over the rhino";
    EXPECT_GT(kinds[7].h, kinds[8].h * 1.15) << "the goblin stands over the spider";

    for(int k = 0; k < MONSTERKINDS; k++)
    {
        SCOPED_TRACE(monsterkinds[k].displayname);
        std::vector<silhouette> steps;
        for(const mask &m : walking)
        {
            steps.push_back(cut(m, columns[k], columns[k + 1]));
            ASSERT_GT(steps.back().pixels, 100);
        }
        // wherever in its stride the body's own phase starts it
        double moved = 0;
        for(int a = 0; a < 3; a++)
            for(int b = a + 1; b < 3; b++)
                moved = std::max(moved, unshared(steps[a], steps[b], false));
        EXPECT_GT(moved, 0.1) << "the walk moves nothing";
        for(const silhouette &s : steps)
        {
            EXPECT_LT(std::abs((s.y + s.h) - (steps[0].y + steps[0].h)), 6) << "its feet stay on the floor";
            EXPECT_LT(std::abs((s.x + s.w / 2) - (steps[0].x + steps[0].w / 2)), steps[0].w / 3 + 3) << "it walks where it stands";
        }
    }
}
