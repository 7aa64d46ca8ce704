// Moving bodies: the defaults of a new body, what the resets clear, the movement keys through binds and the phystest report.
#include <gtest/gtest.h>

#include <string>

#include "engine/edit/edit.h"
#include "engine/physics/physics.h"
#include "engine/script/cmdline.h"
#include "engine/script/keymap.h"
#include "engine/script/ident.h"
#include "engine/script/runscript.h"
#include "engine/ui/keyevent.h"
#include "engine/ui/menus.h"
#include "game/player.h"

// Covers moving bodies from four sides: the values a new one starts with, what the two resets
// clear, how key presses turn into movement and attack fields, and what scripts report or clamp.
// The record tests work on bodies of their own. The key tests change the global player,
// localplayer and key map, so their fixture sets that state up before each test and puts the
// bodies back to rest after it. Vectors are compared exactly, which suits values that are assigned
// rather than computed.
static void expectvec(const float *v, float x, float y, float z, const char *what)
{
    EXPECT_EQ(v[0], x) << what;
    EXPECT_EQ(v[1], y) << what;
    EXPECT_EQ(v[2], z) << what;
}

TEST(DynentRecord, NewBodyHasEveryDefault)
{
    const dynent d;
    expectvec(d.origin, 0, 0, 0, "origin");
    expectvec(d.velocity, 0, 0, 0, "velocity");
    expectvec(d.fallvelocity, 0, 0, 0, "fallvelocity");
    expectvec(d.interpoffset, 0, 0, 0, "interpoffset");
    expectvec(d.stepposition, 0, 0, 0, "stepposition");
    expectvec(d.floornormal, 0, 0, 1, "floornormal");
    EXPECT_EQ(d.yaw, 0);
    EXPECT_EQ(d.pitch, 0);
    EXPECT_EQ(d.roll, 0);
    EXPECT_EQ(d.topspeed, 100);
    EXPECT_EQ(d.airtime, 0);
    // The comparison is exact, so the f suffix matters: 4.1 as a double does not equal the float
    // nearest to it.
    EXPECT_EQ(d.radius, 4.1f);
    EXPECT_EQ(d.eyelevel, 14);
    EXPECT_EQ(d.headroom, 1);
    EXPECT_EQ(d.xextent, 4.1f);
    EXPECT_EQ(d.yextent, 4.1f);
    EXPECT_EQ(d.bottommargin, 0);
    EXPECT_EQ(d.liquid, 0);
    EXPECT_FALSE(d.jumprequest);
    EXPECT_EQ(d.forwardmove, 0);
    EXPECT_EQ(d.sidemove, 0);
    EXPECT_EQ(d.motionstate, motionfall);
    EXPECT_EQ(d.lifestate, lifealive);
    EXPECT_EQ(d.savedlifestate, lifealive);
    EXPECT_EQ(d.bodytype, bodyplayer);
    // The number and the name are both checked, so renumbering the enumeration fails here even if
    // the default follows the name.
    EXPECT_EQ(d.collisionkind, 2);
    EXPECT_EQ(d.collisionkind, shapeellipse);
    EXPECT_FALSE(d.obstructed);
    EXPECT_FALSE(d.leftkey || d.rightkey || d.forwardkey || d.backwardkey);
    expectvec(d.light.colour, 1, 1, 1, "light colour");
    expectvec(d.light.direction, 0, 0, 1, "light direction");
    EXPECT_EQ(d.light.time, -1);
    for(const animtransition &t : d.animtransitions)
        EXPECT_EQ(t.lastswitch, -1);
    EXPECT_EQ(d.ragdoll, nullptr);
    EXPECT_EQ(d.query, nullptr);
    EXPECT_EQ(d.occlusionstate, 0);
}

// A body with every field that a reset may touch set away from its default.
static dynent stirredbody()
{
    dynent d;
    for(int k = 0; k < 3; k++)
    {
        // Each axis gets its own value, 10, 11 and 12, so a reset that cleared or swapped a single
        // component would show.
        d.origin[k] = 10.0f + float(k);
        d.velocity[k] = 3;
        d.fallvelocity[k] = -4;
        d.floornormal[k] = 0.5f;
    }
    d.yaw = 33;
    d.liquid = 4;
    d.airtime = 900;
    d.forwardmove = 1;
    d.sidemove = -1;
    d.motionstate = motionfloor;
    d.lifestate = lifedead;
    d.jumprequest = true;
    d.leftkey = d.rightkey = d.forwardkey = d.backwardkey = true;
    for(animtransition &t : d.animtransitions)
        t.lastswitch = 1234;
    return d;
}

// Resetmotion is checked for what it clears and also for what it leaves, because resetbody clears
// more: the jump request, the held keys and the animation times. Position, yaw and life state must
// survive both.
TEST(DynentRecord, ResetMotionAndResetBodyClearExactlyTheirFields)
{
    dynent d = stirredbody();
    resetmotion(&d);
    EXPECT_EQ(d.liquid, 0);
    EXPECT_EQ(d.airtime, 0);
    EXPECT_EQ(d.forwardmove, 0);
    EXPECT_EQ(d.sidemove, 0);
    EXPECT_EQ(d.motionstate, motionfall);
    expectvec(d.velocity, 0, 0, 0, "velocity");
    expectvec(d.fallvelocity, 0, 0, 0, "fallvelocity");
    expectvec(d.floornormal, 0, 0, 1, "floornormal");
    // what resetbody adds, and what neither touches, is left alone
    EXPECT_TRUE(d.jumprequest);
    EXPECT_TRUE(d.leftkey && d.rightkey && d.forwardkey && d.backwardkey);
    EXPECT_EQ(d.animtransitions[0].lastswitch, 1234);
    expectvec(d.origin, 10, 11, 12, "origin");
    EXPECT_EQ(d.yaw, 33);
    EXPECT_EQ(d.lifestate, lifedead);

    // A second stirred body, so that resetbody is judged by its own work and not by what
    // resetmotion has already cleared.
    dynent e = stirredbody();
    resetbody(&e);
    EXPECT_EQ(e.motionstate, motionfall);
    expectvec(e.velocity, 0, 0, 0, "velocity");
    EXPECT_FALSE(e.jumprequest);
    EXPECT_FALSE(e.leftkey || e.rightkey || e.forwardkey || e.backwardkey);
    for(const animtransition &t : e.animtransitions)
        EXPECT_EQ(t.lastswitch, -1);
    expectvec(e.origin, 10, 11, 12, "origin");
    EXPECT_EQ(e.yaw, 33);
    EXPECT_EQ(e.lifestate, lifedead);
}

// These codes must agree with the numbers in the keymap script that SetUp runs; a code changed in
// one place only would no longer reach its bind.
enum
{
    CODE_W = 119,
    CODE_S = 115,
    CODE_A = 97,
    CODE_D = 100,
    CODE_SPACE = 32,
    CODE_MOUSE1 = -1
};

// The movement commands run from key binds, so the engine's key-down flag
// and its queued release are the real ones.
class MovementKeys : public testing::Test
{
protected:
    void SetUp() override
    {
        clearkeymap();
        if(commandlineopen())
            closecommandline();
        mainmenu = 0;
        editmodeon = false;
        player->lifestate = lifealive;
        resetbody(localplayer);
        localplayer->lifestate = lifealive;
        // Keymap gives each code a name and bind refers to that name, so this script has to run
        // before the next one.
        runscript("keymap 119 W; keymap 115 S; keymap 97 A; keymap 100 D; keymap 32 SPACE; keymap -1 MOUSE1");
        runscript("bind W forward; bind S backward; bind A left; bind D right; bind SPACE jump; bind MOUSE1 attack");
    }
    void TearDown() override
    {
        clearkeymap();
        // Set to 1 outright rather than to a saved value, so later tests start from 1 whatever was
        // there before.
        mainmenu = 1;
        resetbody(localplayer);
        localplayer->lifestate = lifealive;
        // A release that came before any weapon update is still waiting; this lets it take effect.
        // The flag is then cleared by hand, which also covers a key that is still down.
        attackseen();
        player->attacking = false;
    }
};

TEST_F(MovementKeys, LastKeyWinsAndReleaseFallsBackToTheHeldOpposite)
{
    struct axiscase
    {
        int32_t positive, negative;
        // A pointer to member lets one loop check both axes. Left is the positive side of
        // sidemove, so A gives 1 and D gives -1.
        int8_t dynent::*field;
        const char *name;
    } axes[] = {
        {CODE_W, CODE_S, &dynent::forwardmove, "forwardmove"},
        {CODE_A, CODE_D, &dynent::sidemove, "sidemove"},
    };
    for(const axiscase &a : axes)
    {
        // A reference, so each check below reads the field as the last key event left it.
        int8_t &move = localplayer->*a.field;
        // For W and S the moves run 1, then -1 as the later key wins, then 1 again because W is
        // still held, then 0 once neither is.
        keyevent(a.positive, true, 0);
        EXPECT_EQ(move, 1) << a.name;
        keyevent(a.negative, true, 0);
        EXPECT_EQ(move, -1) << a.name;
        keyevent(a.negative, false, 0);
        EXPECT_EQ(move, 1) << a.name;
        keyevent(a.positive, false, 0);
        EXPECT_EQ(move, 0) << a.name;

        // the other order, and a release while the opposite is not held
        keyevent(a.negative, true, 0);
        keyevent(a.positive, true, 0);
        keyevent(a.positive, false, 0);
        EXPECT_EQ(move, -1) << a.name;
        keyevent(a.negative, false, 0);
        EXPECT_EQ(move, 0) << a.name;
    }
    EXPECT_FALSE(localplayer->forwardkey || localplayer->backwardkey || localplayer->leftkey || localplayer->rightkey);
}

// A release clears the request once a movement step has seen the press: a
// tap within one frame still reaches the step.
TEST_F(MovementKeys, JumpNeedsTheGamesLeaveAndReleaseClearsOnceAStepSawIt)
{
    keyevent(CODE_SPACE, true, 0);
    EXPECT_TRUE(localplayer->jumprequest);
    // Stands for the movement step that sees the press. It runs while the key is down, so the
    // request outlives it and the release can clear it at once.
    acceleratebody(localplayer, true, false, false, 5);
    keyevent(CODE_SPACE, false, 0);
    EXPECT_FALSE(localplayer->jumprequest);

    keyevent(CODE_SPACE, true, 0);
    keyevent(CODE_SPACE, false, 0);
    EXPECT_TRUE(localplayer->jumprequest) << "a tap is kept for the next step";
    // The release came first this time, so it was held back; this step uses the request up and
    // clears it.
    acceleratebody(localplayer, true, false, false, 5);
    EXPECT_FALSE(localplayer->jumprequest) << "and only for it";

    // a dead player may not jump: a press changes nothing
    localplayer->lifestate = lifedead;
    keyevent(CODE_SPACE, true, 0);
    EXPECT_FALSE(localplayer->jumprequest);
    keyevent(CODE_SPACE, false, 0);
    // Set by hand to show that a dead player's press does not clear a request either. The release
    // after it does, with no step in between, unlike the tap above.
    localplayer->jumprequest = true;
    keyevent(CODE_SPACE, true, 0);
    EXPECT_TRUE(localplayer->jumprequest);
    keyevent(CODE_SPACE, false, 0);
    EXPECT_FALSE(localplayer->jumprequest);
}

// The same for attacking, whose release waits for the weapon update.
TEST_F(MovementKeys, AttackFollowsTheKeyOnceTheWeaponUpdateSawIt)
{
    keyevent(CODE_MOUSE1, true, 0);
    EXPECT_TRUE(player->attacking);
    // Seeing the attack does not end it while the button is down; only the release does.
    attackseen();
    EXPECT_TRUE(player->attacking) << "held";
    keyevent(CODE_MOUSE1, false, 0);
    EXPECT_FALSE(player->attacking);

    keyevent(CODE_MOUSE1, true, 0);
    keyevent(CODE_MOUSE1, false, 0);
    EXPECT_TRUE(player->attacking) << "a click is kept for the next weapon update";
    attackseen();
    EXPECT_FALSE(player->attacking) << "and only for it";
}

TEST(PhysTest, WritesPlayerAndCameraLinesToStandardOutput)
{
    dynent camera;
    camera.motionstate = motionstepup;
    camera.airtime = 250;
    camera.velocity[0] = 1.5f;
    camera.fallvelocity[2] = -0.25f;
    camera.floornormal[1] = 0.5f;
    // Both globals are about to point at bodies on this test's stack, so they must be put back
    // before it returns.
    dynent *savedcamera = camerabody;
    dynent *savedplayer = localplayer;
    dynent fresh;
    localplayer = &fresh;
    camerabody = &camera;
    testing::internal::CaptureStdout();
    runscript("phystest");
    const std::string out = testing::internal::GetCapturedStdout();
    localplayer = savedplayer;
    camerabody = savedcamera;
    // The "g" part is fallvelocity. The camera's floor reads (0, 0.5, 1) because only y was set
    // and z keeps its default of 1.
    EXPECT_EQ(out, "PHYS(pl): fall, air 0, floor: (0.000000, 0.000000, 1.000000), vel: (0.000000, 0.000000, 0.000000), "
                   "g: (0.000000, 0.000000, 0.000000)\n"
                   "PHYS(cam): step up, air 250, floor: (0.000000, 0.500000, 1.000000), vel: (1.500000, 0.000000, 0.000000), "
                   "g: (0.000000, 0.000000, -0.250000)\n");
}

TEST(PhysicsVariables, RangesComeFromTheirRegistration)
{
    struct rangecase
    {
        const char *name;
        int min, max, def;
    } cases[] = {
        {"dynentsize", 4, 12, 7}, {"maxroll", 0, 20, 0}, {"floatspeed", 1, 10000, 100}, {"physinterp", 0, 1, 1},
    };
    for(const rangecase &c : cases)
    {
        EXPECT_EQ(ivarminbyname(c.name), c.min) << c.name;
        EXPECT_EQ(ivarmaxbyname(c.name), c.max) << c.name;
        // This reads the current value, so it matches the default only while nothing run earlier
        // in the process has left the variable changed.
        EXPECT_EQ(getivarbyname(c.name), c.def) << c.name;
    }
    EXPECT_FLOAT_EQ(straferoll, 0.033f);
    EXPECT_FLOAT_EQ(faderoll, 0.95f);
    EXPECT_EQ(fvarmaxbyname("straferoll"), 90);
    EXPECT_EQ(fvarmaxbyname("faderoll"), 1);
    // a value out of range is clamped by the registration
    runscript("dynentsize 40");
    // 40 lies above the maximum of 12, so 12 is stored; the request is neither refused nor kept as
    // given.
    EXPECT_EQ(getivarbyname("dynentsize"), 12);
    // The variable is global, so its default of 7 is put back for whatever runs next.
    runscript("dynentsize 7");
}
