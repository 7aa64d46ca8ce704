// The mode radar's layout: its range, turned and clamped blip points, the respawn countdown and the capture and flag layers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/paths.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "game/captureview.h"
#include "game/flagview.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/radar.h"
#include "tests/support/outsidetool.h"

// Checks the radar's geometry and item lists as plain numbers rather than pixels. The fixture puts
// the player at (1000, 1000) with yaw 0 on a canvas 2400 units wide, so a blip's expected place
// follows from its world offset, the range and the turn. The layer tests fill the global capture
// or flag view, set gamemillis to choose a blink phase and inspect the list of items the layer
// function fills.
extern int32_t basenumbers, radarteammates;

namespace
{

class Radar : public testing::Test
{
protected:
    scratchdir home;
    const int fw = 2400;
    // The radar is 450 units wide with a margin of 45: 2400 - 495 = 1905 is its left edge, 1905 +
    // 225 = 2130 its centre and 2355 its right edge.
    const int x0 = 2400 - 495;

    void SetUp() override
    {
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        setupgameclient();
        camerabody = player;
        player->yaw = 0;
        player->origin[0] = player->origin[1] = 1000;
        copytext(player->team, "good");
        minimapradius[0] = minimapradius[1] = 600;
        gamemillis = 20000;
        basenumbers = 0;
        gamemode = 9;
    }
    void TearDown() override
    {
        removeallplayers(false);
        dynarrayshrink(capturemodeview.bases, 0);
        dynarrayshrink(flagmodeview.flags, 0);
        player->lifestate = lifealive;
        gamemode = 0;
    }
    static capturebase *addbase(float x, float y, const char *owner, const char *enemy)
    {
        capturebase *b = dynarrayaddzero(capturemodeview.bases);
        b->position[0] = x;
        b->position[1] = y;
        b->ammotype = 1;
        copytext(b->owner, owner);
        copytext(b->enemy, enemy);
        return b;
    }
    // The images (or fonts) of the layer's items, in order, one letter each.
    static std::string classes(const dynarray<radaritem> &items)
    {
        std::string out;
        for(const radaritem &it : items)
        {
            const std::string name = it.image ? it.image : it.font;
            out += name.find("blue") != std::string::npos ? 'b' : name.find("grey") != std::string::npos ? 'g' : 'r';
        }
        return out;
    }
};

} // namespace

TEST_F(Radar, RangeFollowsTheMinimapWithinTheScales)
{
    EXPECT_FLOAT_EQ(radarrange(), 384);
    // The range is a third of the radius held between 384 and 1024: 6000 / 3 = 2000 is cut to
    // 1024, while 2400 / 3 = 800 passes unchanged.
    minimapradius[1] = 6000;
    EXPECT_FLOAT_EQ(radarrange(), 1024);
    minimapradius[0] = minimapradius[1] = 2400;
    EXPECT_FLOAT_EQ(radarrange(), 800);
}

TEST_F(Radar, FarObjectsSitOnTheRingInTheirTrueDirection)
{
    const float cx = x0 + 225.0f, cy = 270;
    // The disc's radius is 225 units. The limit of 0.9 holds far blips at 0.9 * 225 = 202.5, while
    // an object 192 away at range 384 lies inside it, at 192 / 384 * 225 = 112.5. Yaw 30 looks
    // along (-sin 30, cos 30), so the last row's point is straight ahead.
    struct row
    {
        float yaw, bx, by;
        float angle; // expected direction on screen, degrees clockwise from up
        float ring;  // expected distance from the centre
    } rows[] = {
        {0, 1000, 6000, 0, 202.5f},      // far ahead: top
        {90, -4000, 1000, 0, 202.5f},    // turned left, far to the left: top
        {0, 1000, 1000 - 192, 180, 112.5f}, // half the range behind
        {30, 1000 + 3000 * sinf(-30 * float(M_PI) / 180), 1000 + 3000 * cosf(30 * float(M_PI) / 180), 0, 202.5f},
    };
    for(const row &r : rows)
    {
        float x = 0, y = 0;
        radarpoint(1000, 1000, r.bx, r.by, 384, 0.9f, r.yaw, x0, x, y);
        EXPECT_NEAR(hypotf(x - cx, y - cy), r.ring, 0.05f) << r.yaw << " " << r.bx;
        // Screen y grows downward, so cy - y is the upward part; passing it second makes 0 the top
        // and lets the angle grow clockwise.
        const float angle = atan2f(x - cx, cy - y) * 180 / float(M_PI);
        EXPECT_NEAR(fmodf(angle + 360, 360), r.angle, 0.05f) << r.yaw << " " << r.bx;
    }
    // a blip lands where the disc shows its world point
    minimapscale[0] = minimapscale[1] = 1.0f / 2048;
    minimapcentre[0] = minimapcentre[1] = 1024;
    for(int k = 0; k < 16; k++)
    {
        float rim[2], tex[2];
        radarrimvertex(k, x0, 1000, 1000, 37, 384, rim, tex);
        const float wx = (tex[0] - 0.5f) / minimapscale[0] + minimapcentre[0];
        const float wy = (tex[1] - 0.5f) / minimapscale[1] + minimapcentre[1];
        float x = 0, y = 0;
        // The limit of 2 lies beyond the rim at 1, so the point stays unclamped and must land on
        // the vertex itself.
        radarpoint(1000, 1000, wx, wy, 384, 2, 37, x0, x, y);
        EXPECT_NEAR(x, rim[0], 0.05f) << k;
        EXPECT_NEAR(y, rim[1], 0.05f) << k;
    }
    // the disc's rim starts at the top and runs clockwise
    float xy[2], uv[2];
    radarrimvertex(0, x0, 1000, 1000, 0, 384, xy, uv);
    EXPECT_FLOAT_EQ(xy[0], cx);
    EXPECT_FLOAT_EQ(xy[1], 45);
    radarrimvertex(4, x0, 1000, 1000, 0, 384, xy, uv);
    EXPECT_FLOAT_EQ(xy[0], x0 + 450.0f);
    EXPECT_NEAR(xy[1], cy, 0.001f);
}

TEST_F(Radar, CountdownTurnsRedForAFreshRefusal)
{
    char text[16];
    int x = 0;
    EXPECT_FALSE(respawncountdown(player, 3, fw, text, x)) << "only the dead see it";
    player->lifestate = lifedead;
    player->lastdamagetime = 18000;
    EXPECT_FALSE(respawncountdown(player, -1, fw, text, x));
    // A refusal counts as fresh for less than 100 ms: at 99 the digit 3 gets the colour code \f3
    // in front, at 100 the text is plain.
    lastrefusedspawn = gamemillis - 99;
    ASSERT_TRUE(respawncountdown(player, 3, fw, text, x));
    EXPECT_STREQ(text, "\f33");
    // The colour code takes no width: one digit starts 16 left of (2400 - 270) / 2 = 1065, at
    // 1049, and two digits start 28 left, at 1037.
    EXPECT_EQ(x, (fw - 270) / 2 - 16);
    lastrefusedspawn = gamemillis - 100;
    ASSERT_TRUE(respawncountdown(player, 12, fw, text, x));
    EXPECT_STREQ(text, "12");
    EXPECT_EQ(x, (fw - 270) / 2 - 28);
    ASSERT_TRUE(respawncountdown(player, 0, fw, text, x));
    EXPECT_STREQ(text, "0");
}

TEST_F(Radar, CaptureBasesBlinkWhileConverted)
{
    addbase(1000, 1100, "good", "");
    addbase(1100, 1000, "", "");
    addbase(900, 1000, "evil", "");
    addbase(1000, 900, "good", "evil"); // under attack
    addbase(1000, 950, "evil", "good"); // ours to take
    capturemodeview.bases[1].ammotype = 0; // inert: never shown
    dynarray<radaritem> items;
    gamemillis = 20200;
    capturelayer(capturemodeview, player, fw, items);
    // Items are grouped by colour, blue before red, not listed in the order of the bases.
    EXPECT_EQ(classes(items), "bbrr");
    dynarrayshrink(items, 0);
    // In the second half of the second the two contested bases no longer give one blip each, and
    // the list drops from four items to three.
    gamemillis = 20700;
    capturelayer(capturemodeview, player, fw, items);
    EXPECT_EQ(classes(items), "brr");
    // a 22.5-unit blip centred on its point
    EXPECT_FLOAT_EQ(items[0].x[1] - items[0].x[0], 22.5f);
    dynarrayfree(items);
}

TEST_F(Radar, BaseNumbersUseTheOwnersDigitFontClampedTighter)
{
    basenumbers = 1;
    addbase(1000, 1100, "", "");
    addbase(1000, 1100, "", "");
    addbase(1000, 9000, "evil", ""); // base 3, far ahead
    dynarray<radaritem> items;
    gamemillis = 20200;
    capturelayer(capturemodeview, player, fw, items);
    ASSERT_EQ(items.count, 3);
    const radaritem &three = items[2];
    EXPECT_EQ(three.image, nullptr);
    EXPECT_STREQ(three.font, "digit_red");
    EXPECT_STREQ(three.text, "3");
    EXPECT_FLOAT_EQ(three.scale, 45);
    EXPECT_NEAR(three.x[0], x0 + 225.0f, 0.01f);
    // The limit for numbers is 0.85, so the far base sits 0.85 * 225 = 191.25 above the centre, at
    // y = 270 - 191.25 = 78.75.
    EXPECT_NEAR(three.y[0], 45 + 225 * (1 - 0.85f), 0.01f);
    dynarrayfree(items);
}

TEST_F(Radar, FlagBlipsBlinkWhileCarriedOrDropped)
{
    gamemode = 11;
    gameplayer *bob = ensureplayer(2);
    copytext(bob->team, "evil");
    bob->origin[0] = bob->origin[1] = 1200;
    ctfflag *own = dynarrayaddzero(flagmodeview.flags);
    own->flagteam = 1;
    own->spawnlocation[0] = own->spawnlocation[1] = 1000;
    own->carrier = bob;
    ctfflag *enemy = dynarrayaddzero(flagmodeview.flags);
    enemy->flagteam = 2;
    enemy->spawnlocation[0] = enemy->spawnlocation[1] = 800;
    enemy->dropped = 1;
    enemy->droplocation[0] = enemy->droplocation[1] = 900;
    // The home blips of both flags make up a constant two. The counts fit a carried flag shown in
    // the first 500 ms of each second and a dropped one in the first 150 of each 300 ms: at 20600
    // the remainders are 600 and 200, so both are hidden, and at 20749 they are 749 and 49, so the
    // dropped one is back.
    struct row
    {
        int millis;
        int count;
    } rows[] = {{20100, 4}, {20140, 4}, {20250, 3}, {20600, 2}, {20749, 3}};
    for(const row &r : rows)
    {
        gamemillis = r.millis;
        dynarray<radaritem> items;
        flaglayer(flagmodeview, player, fw, items);
        EXPECT_EQ(items.count, r.count) << r.millis;
        dynarrayfree(items);
    }
    // a drop without a valid place is never shown
    enemy->droplocation[0] = -1;
    gamemillis = 20100;
    dynarray<radaritem> items;
    flaglayer(flagmodeview, player, fw, items);
    EXPECT_EQ(items.count, 3);
    // the flag's pole stands on its point: 45 units, foot near the bottom left
    EXPECT_FLOAT_EQ(items[1].x[1] - items[1].x[0], 45);
    dynarrayfree(items);
}
