// The skull collector's models in the game's frame under the test's own Xvfb: both teams' bases with their floating skulls, a loose skull and a carrier's skull stack show where they stand, and nothing of them where they are absent (ImageMagick counts).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "base/paths.h"
#include "engine/core/clock.h"
#include "engine/frame/renderframe.h"
#include "engine/gameseam.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/script/runscript.h"
#include "engine/texture/texture.h"
#include "engine/world/entities.h"
#include "game/collectview.h"
#include "game/gamemode.h"
#include "game/modeview.h"
#include "game/player.h"
#include "game/playertable.h"
#include "tests/support/modeviewclient.h"
#include "tests/support/outsidetool.h"
#include "tests/support/shadercontext.h"
#include "tests/support/worldscene.h"

namespace
{

const int SHOTW = 320, SHOTH = 240;
const int COLLECT = 20;
const float FLOOR = 512;

// The team colours of the bases' plates and the skulls, whatever the light
// makes of their brightness; the floor is grey and the carrier green.
const char *const BLUE = "b > 1.3*r && b > 1.15*g && b > 0.12";
const char *const RED = "r > 1.4*b && r > 1.3*g && r > 0.12";

struct rect
{
    int x, y, w, h;
};

// How many pixels of the rectangle meet the condition.
int countin(const std::string &shot, const rect &r, const char *condition)
{
    std::string out;
    const std::string crop = std::to_string(r.w) + "x" + std::to_string(r.h) + "+" + std::to_string(r.x) + "+" + std::to_string(r.y);
    if(!runcommand("convert " + shellquote(shot) + " -crop " + crop + " +repage -fx '" + condition + " ? 1 : 0' -format '%[fx:int(mean*w*h+0.5)]' info:",
                   out))
        return -1;
    return atoi(out.c_str());
}

// Where a world point lands in the picture (rows top first), with the
// frame's own matrices.
void project(float x, float y, float z, int &sx, int &sy)
{
    const float *m = view.mvpmatrix;
    const float cx = m[0] * x + m[4] * y + m[8] * z + m[12];
    const float cy = m[1] * x + m[5] * y + m[9] * z + m[13];
    const float cw = m[3] * x + m[7] * y + m[11] * z + m[15];
    sx = int((cx / cw * 0.5f + 0.5f) * SHOTW);
    sy = SHOTH - 1 - int((cy / cw * 0.5f + 0.5f) * SHOTH);
}

// The rectangle of the picture that a box of world points spans, grown by a pixel.
rect spanned(float x0, float y0, float z0, float x1, float y1, float z1)
{
    int minx = SHOTW, miny = SHOTH, maxx = -1, maxy = -1;
    for(int c = 0; c < 8; c++)
    {
        int sx = 0, sy = 0;
        project((c & 1) ? x1 : x0, (c & 2) ? y1 : y0, (c & 4) ? z1 : z0, sx, sy);
        minx = std::min(minx, sx);
        maxx = std::max(maxx, sx);
        miny = std::min(miny, sy);
        maxy = std::max(maxy, sy);
    }
    minx = std::max(0, minx - 1);
    miny = std::max(0, miny - 1);
    maxx = std::min(SHOTW - 1, maxx + 1);
    maxy = std::min(SHOTH - 1, maxy + 1);
    return {minx, miny, maxx - minx + 1, maxy - miny + 1};
}

// The camera looks along +y from 540 over a grey floor; the local player
// (team good) stands behind it. Ahead, 60 away: the good base on the
// right (+x is to the left), the evil one on the left and an evil carrier
// between them; a loose skull lies nearer, below it in the picture.
class CollectViewFrame : public testing::Test
{
protected:
    shadercontext context;
    std::unique_ptr<workingdirectory> here;
    scratchdir home;
    dynent camera;
    gameplayer *carrier = nullptr;

    void SetUp() override
    {
        REQUIRE_TOOL("convert");
        if(!context.open(2, SHOTW, SHOTH))
            FAIL() << context.failure;
        texturesready = true;
        // the mode's models are the repository's own
        here = std::make_unique<workingdirectory>(PROJECT_SOURCE_DIR);
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        ASSERT_TRUE(loadfallbacktexture());
        readshaderdefs();
        runscript("consize 0; fog 4000; fogcolour 0x000000; glare 0; shadowmap 0; blobs 0; particletext 0");
        emptyslots();
        const uint8_t black[3] = {0, 0, 0}, grey[3] = {110, 110, 110};
        addtestslot(nullptr, {{0, solidtexture("test/black", 8, 8, 3, black)}});
        const int floor = addtestslot(nullptr, {{0, solidtexture("test/grey", 16, 16, 3, grey)}});
        resetworld(10);
        texturecells(octreeroot, floor, floor);
        rebuildgeometry(true);

        setupgameclient();
        gamemillis = 10000;
        gamemode = COLLECT;
        copytext(player->team, "good");
        player->lifestate = lifealive;
        standat(player, 512, 380);
        carrier = ensureplayer(3);
        copytext(carrier->team, "evil");
        camera.origin[0] = 512;
        camera.origin[1] = 540;
        camera.origin[2] = FLOOR + 24;
        camera.yaw = 0;
        camera.pitch = -8;
        camerabody = &camera;
    }
    void TearDown() override
    {
        removeallplayers(false);
        clientslots.count = 0;
        clearentitylist();
        currentmodeview = nullptr;
        gamemode = 0;
        camerabody = nullptr;
        gamemillis = 0;
    }
    static void standat(gameplayer *d, float x, float y)
    {
        d->origin[0] = x;
        d->origin[1] = y;
        d->origin[2] = FLOOR + d->eyelevel;
    }
    // Starts the game on the entities given so far; the carrier joins after.
    void startgame(int carried)
    {
        gamestarted();
        ASSERT_EQ(currentmodeview, &collectmodeview);
        carrier->lifestate = lifealive;
        carrier->lifenumber = 1;
        carrier->skullscarried = carried;
        standat(carrier, 512, 600);
    }
    std::string shoot(const char *name)
    {
        composeframe(SHOTW, SHOTH);
        glFinish();
        const std::string file = home.file(name);
        EXPECT_TRUE(writescreenppm(file, SHOTW, SHOTH));
        setperspective(view.fovy, view.curaspect, view.farplane, false, false, false, 1);
        setviewtransform();
        readmatrices();
        return file;
    }
    // The picture's rectangle over the carrier's head, where its stack stands.
    rect overhead() const
    {
        const float top = carrier->origin[2] + carrier->headroom;
        return spanned(504, 596, top + 1, 520, 604, top + 40);
    }
};

} // namespace

TEST_F(CollectViewFrame, BasesSkullsAndACarriersStackShowWhereTheyStand)
{
    addgameentity(30, 470, 600, FLOOR, 0, 1);
    addgameentity(30, 554, 600, FLOOR, 0, 2);
    startgame(3);
    ASSERT_EQ(collectmodeview.bases.count, 2);
    const float lying[3] = {512, 562, FLOOR + 8};
    ASSERT_NE(collectmodeview.placeskull(lying, 0, 7, 1), nullptr);
    const looseskull &s = collectmodeview.skulls[0];
    const std::string full = shoot("full.ppm");

    // ours is blue, theirs red, from the floor up to the skull over each
    const skullbase &good = collectmodeview.bases[0], &evil = collectmodeview.bases[1];
    const rect goodbase = spanned(good.position[0] - 8, 596, FLOOR, good.position[0] + 8, 604, good.skullpos[2] + 4);
    const rect evilbase = spanned(evil.position[0] - 8, 596, FLOOR, evil.position[0] + 8, 604, evil.skullpos[2] + 4);
    EXPECT_GT(countin(full, goodbase, BLUE), 20);
    EXPECT_EQ(countin(full, goodbase, RED), 0);
    EXPECT_GT(countin(full, evilbase, RED), 20);
    EXPECT_EQ(countin(full, evilbase, BLUE), 0);
    // the loose skull of our team is blue where it settled
    const rect loose = spanned(s.position[0] - 4, s.position[1] - 4, s.position[2] - 4, s.position[0] + 4, s.position[1] + 4, s.position[2] + 6);
    EXPECT_GT(countin(full, loose, BLUE), 4);
    // an enemy carries our skulls: blue, stacked over its head
    const int stack3 = countin(full, overhead(), BLUE);
    EXPECT_GT(stack3, 10);

    // one skull stacks lower: the upper part of the rectangle stays empty
    carrier->skullscarried = 1;
    const std::string one = shoot("one.ppm");
    const int stack1 = countin(one, overhead(), BLUE);
    EXPECT_GT(stack1, 3);
    EXPECT_LT(stack1 * 2, stack3) << stack1 << " of " << stack3;

    // a dead carrier shows no stack
    carrier->lifestate = lifedead;
    const std::string dead = shoot("dead.ppm");
    EXPECT_EQ(countin(dead, overhead(), BLUE), 0);
}

TEST_F(CollectViewFrame, WithoutBasesOrSkullsNothingOfThemShows)
{
    startgame(0);
    ASSERT_EQ(collectmodeview.bases.count, 0);
    const std::string empty = shoot("empty.ppm");
    for(const char *colour : {BLUE, RED})
    {
        EXPECT_EQ(countin(empty, spanned(462, 596, FLOOR, 478, 604, FLOOR + 24), colour), 0);
        EXPECT_EQ(countin(empty, spanned(546, 596, FLOOR, 562, 604, FLOOR + 24), colour), 0);
        EXPECT_EQ(countin(empty, spanned(508, 558, FLOOR, 516, 566, FLOOR + 10), colour), 0);
        EXPECT_EQ(countin(empty, overhead(), colour), 0);
    }
    // the carrier itself is there, in its team's red: only its stack is missing
    EXPECT_GT(countin(empty, spanned(506, 597, FLOOR, 518, 603, carrier->origin[2]), RED), 10);
}
