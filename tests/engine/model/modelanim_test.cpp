// Animation: codes into frames (loops, holds, reversal, variants, a second code), blending through a body's records, part pitch, and attachments.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/core/clock.h"
#include "engine/model/modelformats.h"
#include "engine/model/modelrender.h"
#include "engine/physics/physics.h"
#include "tests/support/testmeshes.h"

namespace
{

// Animation codes for the cases below: each is registered with addanim and later or-ed with play
// flags to make the anim argument.
enum
{
    IDLE = 2,
    FORWARD = 3,
    ATTACK1 = 14
};

// The seed handed out for each body, so that a test and not a memory address decides which variant
// plays.
uint32_t fixedseed = 0;
uint32_t seedoftest(const dynent *)
{
    return fixedseed;
}

// An md3 of one part over 20 frames, with variants defined by the test.
struct animfixture : testing::Test
{
    // The model holds one part, and that part draws the group below. Tests change both directly.
    md3 m{"anim"};
    testmeshgroup group;
    modelpart *part;
    animfixture()
    {
        // Frames 0 to 19 are valid, and the range checks in the tests are worked out from this 20.
        group.numframes = 20;
        addsquare(&group, 1);
        part = addtestpart(&m, &group);
        // render draws nothing for an unloaded model, so the flag is set by hand since no file is
        // read.
        m.loaded = true;
        gamemillis = 0;
        fixedseed = 0;
        // The seed hook is a global, which is why the destructor has to put another function back.
        animseedof = seedoftest;
    }
    // Restores a seed taken from the body's address. Without this, tests run later in the same
    // program would still get fixedseed.
    ~animfixture() override { animseedof = [](const dynent *d) { return uint32_t(reinterpret_cast<uintptr_t>(d)); }; }

    // Resolves a code in two steps, as a draw does: calcanim picks the range and speed, then
    // setanimframes turns the elapsed time into two frames and a fraction. No body is passed, so
    // the blend time is not touched.
    animframes framesat(int anim, int basetime, int millis)
    {
        animstate info;
        int blend = 150;
        // The clock must be set before the two calls, because the elapsed time is this value less
        // basetime.
        gamemillis = millis;
        EXPECT_TRUE(calcanim(part, 0, anim, basetime, 0, nullptr, -1, info, blend));
        animframes f;
        setanimframes(f, info);
        return f;
    }
};

TEST_F(animfixture, LoopsHoldsAndReversal)
{
    // Frames 10 to 14 at 10 frames a second, so 100 ms each and 500 ms for one pass.
    part->addanim(0, IDLE, 10, 5, 10, 0);
    // At 430 ms the animation is 4.3 frames in: fr1 is 10 + 4 = 14 and t is 0.3. Reversed, it
    // counts down from 14. With animall the range is the whole group, so 1950 ms is 19.5 frames
    // in, between frame 19 and frame 0.
    struct framecase
    {
        int anim, millis, fr1, fr2;
        float t;
    } cases[] = {
        {IDLE | animloop, 0, 10, 11, 0},
        {IDLE | animloop, 50, 10, 11, 0.5f},
        {IDLE | animloop, 430, 14, 10, 0.3f}, // fr2 wraps to the first frame
        {IDLE | animloop, 500, 10, 11, 0},
        {IDLE, 10000, 14, 14, 0},            // without the loop it holds the last frame
        {IDLE | animend, 300, 14, 14, 0},    // a hold of one frame at the end
        {IDLE | animstart, 300, 10, 10, 0},  // and at the start
        {IDLE | animstart | animend, 250, 12, 13, 0.5f},
        {IDLE | animloop | animreverse, 50, 14, 13, 0.5f},
        {animall | animloop, 1950, 19, 0, 0.5f}, // every frame of the group
    };
    for(const framecase &c : cases)
    {
        // The code is printed in hex because most of its content is flag bits, which are easier to
        // tell apart that way.
        SCOPED_TRACE(testing::Message() << std::hex << c.anim << std::dec << " at " << c.millis);
        animframes f = framesat(c.anim, 0, c.millis);
        EXPECT_EQ(f.fr1, c.fr1);
        EXPECT_EQ(f.fr2, c.fr2);
        EXPECT_NEAR(f.t, c.t, 1e-4);
    }
    // the play bits clear the elapsed-time flag and keep the draw flags
    animstate info;
    int blend = 150;
    ASSERT_TRUE(calcanim(part, 0, IDLE | animloop | animsettime | animnoskin, 0, 0, nullptr, -1, info, blend));
    EXPECT_EQ(info.anim, IDLE | animloop | animnoskin);
    // 10 frames a second are stored as 1000 / 10 = 100 ms per frame.
    EXPECT_EQ(info.speed, 100);
}

TEST_F(animfixture, FramesOutsideTheGroupFailAndTooLongRangesAreCut)
{
    // 18 + 5 runs past the 20 frames, so only 18 and 19 remain and the range becomes 2.
    part->addanim(0, IDLE, 18, 5, 10, 0);
    // Frame 20 is one past the last. A start outside the group makes calcanim fail and is not
    // moved to a valid frame.
    part->addanim(0, FORWARD, 20, 2, 10, 0);
    part->addanim(0, ATTACK1, -1, 2, 10, 0);
    animstate info;
    int blend = 150;
    ASSERT_TRUE(calcanim(part, 0, IDLE, 0, 0, nullptr, -1, info, blend));
    EXPECT_EQ(info.range, 2);
    EXPECT_FALSE(calcanim(part, 0, FORWARD, 0, 0, nullptr, -1, info, blend));
    EXPECT_FALSE(calcanim(part, 0, ATTACK1, 0, 0, nullptr, -1, info, blend));
    // no variant at all: frame 0, one frame
    ASSERT_TRUE(calcanim(part, 0, 30, 0, 0, nullptr, -1, info, blend));
    EXPECT_EQ(info.frame, 0);
    EXPECT_EQ(info.range, 1);
    // a speed of 0 ms per frame does not divide by zero
    ASSERT_TRUE(calcanim(part, 0, IDLE | animsetspeed, 0, 0, nullptr, -1, info, blend));
    animframes f;
    // The clock still stands at the fixture's 0, and the result has to be the first frame of the
    // range, 18.
    setanimframes(f, info);
    EXPECT_EQ(f.fr1, 18);
}

TEST_F(animfixture, HeldAtBothEndsTheBlendShrinks)
{
    part->addanim(0, IDLE, 0, 5, 1, 0);  // 1000 ms per frame
    part->addanim(0, FORWARD, 0, 5, 10, 0); // 100 ms per frame
    dynent body;
    animstate info;
    int blend = 150;
    ASSERT_TRUE(calcanim(part, 0, IDLE | animstart | animend, 0, 0, &body, 0, info, blend));
    EXPECT_EQ(blend, 2); // int(5 x 1000 x 0.0005)
    // calcanim writes the shortened time back through the reference, so blend is set again before
    // each call.
    blend = 150;
    ASSERT_TRUE(calcanim(part, 0, FORWARD | animstart | animend, 0, 0, &body, 0, info, blend));
    // 5 x 100 x 0.0005 is 0.25, which is cut to 0: so short a range does not blend at all.
    EXPECT_EQ(blend, 0);
    // not without a body
    blend = 150;
    ASSERT_TRUE(calcanim(part, 0, FORWARD | animstart | animend, 0, 0, nullptr, 0, info, blend));
    EXPECT_EQ(blend, 150);
}

TEST_F(animfixture, VariantsBySeedAndASecondCodeOfHigherPriority)
{
    part->addanim(0, ATTACK1, 0, 2, 10, 0);
    // A second addanim for the same code adds a variant beside the first one and does not replace
    // it.
    part->addanim(0, ATTACK1, 5, 2, 10, 0);
    dynent body;
    animstate info;
    int blend = 150;
    // The variant follows from seed + basetime modulo the two variants. 7 + 10 = 17 is odd and
    // picks the second, which starts at frame 5; 0xFFFFFFFF + 1 wraps to 0 and picks the first.
    struct seedcase
    {
        uint32_t seed;
        int basetime, frame;
    } seeds[] = {{0, 0, 0}, {1, 0, 5}, {1, 1, 0}, {7, 10, 5}, {0xFFFFFFFFu, 1, 0}};
    for(const seedcase &c : seeds)
    {
        fixedseed = c.seed;
        ASSERT_TRUE(calcanim(part, 0, ATTACK1, c.basetime, 0, &body, -1, info, blend));
        EXPECT_EQ(info.frame, c.frame) << c.seed << " + " << c.basetime;
        // varseed keeps the plain seed, without the base time added.
        EXPECT_EQ(info.varseed, c.seed);
    }

    fixedseed = 0;
    // The last argument is the priority that decides between the two codes packed into one anim
    // value.
    part->addanim(0, IDLE, 10, 3, 10, 1);
    part->addanim(0, FORWARD, 15, 3, 10, 2);
    // forward outranks idle: its code and the second base time win
    int code = IDLE | animloop | ((FORWARD | animloop) << animsecondary);
    ASSERT_TRUE(calcanim(part, 0, code, 100, 200, nullptr, -1, info, blend));
    EXPECT_EQ(info.frame, 15);
    // The winning code is moved down to the primary position, so later steps read it the same way
    // whichever half it came from.
    EXPECT_EQ(info.anim, FORWARD | animloop);
    EXPECT_EQ(info.basetime, 200);
    // the attack variants have priority 0, below idle
    code = IDLE | (ATTACK1 << animsecondary);
    ASSERT_TRUE(calcanim(part, 0, code, 100, 200, nullptr, -1, info, blend));
    EXPECT_EQ(info.frame, 10);
    EXPECT_EQ(info.basetime, 100);
    EXPECT_EQ(info.anim, IDLE);
}

// One draw of the part, computing frames only.
struct drawn
{
    partanimframes list[3];
};

// Draws the part once at the given time with animnorender set, and returns the frames and blend
// fraction that were worked out.
drawn drawpart(modelpart *part, int anim, dynent *d, int millis, float pitch = 0)
{
    gamemillis = millis;
    drawn out;
    // Zeroed first, so a record that renderpart does not fill reads as 0 and not as leftover
    // memory.
    memset(&out, 0, sizeof(out));
    // renderpart works on top of the matrix stack. Starting with one identity matrix makes the tag
    // positions come out in the model's own space.
    modelmatrices.top = 0;
    modelmatrices.matrices[0] = matrixidentity();
    renderpart(part, anim | animnorender, 0, 0, pitch, makevec3(0, -1, 0), makevec3(1, 0, 0), d, out.list);
    // A body not drawn for longer than the blend time does not blend, so lastrender has to follow
    // each draw for the next one to be able to.
    if(d)
        d->lastrender = millis;
    return out;
}

TEST_F(animfixture, ChangesBlendOverTheInterpolationTime)
{
    part->addanim(0, IDLE, 0, 5, 10, 0);
    part->addanim(0, FORWARD, 5, 5, 10, 0);
    dynent body;
    EXPECT_EQ(animationinterpolationtime, 150);
    EXPECT_EQ(drawpart(part, IDLE | animloop, &body, 1000).list[0].interp, 1);
    // The first draw counts as switched two blend times ago, 1000 - 2 x 150 = 700, so nothing is
    // left to blend.
    EXPECT_EQ(body.animtransitions[0].lastswitch, 700);

    // Keeps the body recently drawn. From 1000 straight to 1200 the gap would exceed 150 ms and
    // the change would not blend.
    drawpart(part, IDLE | animloop, &body, 1100);
    drawn d = drawpart(part, FORWARD | animloop, &body, 1200);
    EXPECT_EQ(d.list[0].interp, 0);
    // 1200 ms are 12 frames, and 12 modulo 5 is 2, so forward stands at 5 + 2 = 7.
    EXPECT_EQ(d.list[0].cur.fr1, 7);
    EXPECT_EQ(d.list[0].prev.fr1, 2); // idle, 12 frames of 100 ms in
    d = drawpart(part, FORWARD | animloop, &body, 1230);
    // 30 ms of the 150 have passed since the switch at 1200.
    EXPECT_FLOAT_EQ(d.list[0].interp, 0.2f);

    // a change in the first half of the blend keeps blending from idle
    d = drawpart(part, IDLE | animloop | animreverse, &body, 1260);
    // The switch at 1260 comes 60 ms into the blend, short of half of 150, so forward is dropped
    // and idle stays as the source.
    EXPECT_EQ(body.animtransitions[0].prev.frame, 5 - 5); // idle's, not forward's
    // Both records now start at frame 0, so the reverse bit is what tells the old idle from the
    // new one.
    EXPECT_EQ(body.animtransitions[0].prev.anim & animreverse, 0);
    EXPECT_EQ(body.animtransitions[0].cur.anim & animreverse, animreverse);
    EXPECT_EQ(d.list[0].interp, 0);
    d = drawpart(part, IDLE | animloop | animreverse, &body, 1335);
    // The blend restarted at 1260, so 75 of 150 ms is halfway.
    EXPECT_FLOAT_EQ(d.list[0].interp, 0.5f);
    d = drawpart(part, IDLE | animloop | animreverse, &body, 1440);
    // 180 ms have passed, and the fraction stops at 1.
    EXPECT_EQ(d.list[0].interp, 1);

    // a body not drawn for longer than the blend time does not blend
    d = drawpart(part, FORWARD | animloop, &body, 5000);
    EXPECT_EQ(d.list[0].interp, 1);
    EXPECT_EQ(body.animtransitions[0].prev.frame, 5);

    // another part taking the record starts it afresh
    md3 other("other");
    // This part shares the mesh group, so only the part pointer differs from the one in the
    // record.
    modelpart *p2 = addtestpart(&other, &group);
    d = drawpart(p2, IDLE | animloop, &body, 5010);
    // Only 10 ms have passed since the last draw, so it is the change of part that stops the
    // blend, not the time.
    EXPECT_EQ(d.list[0].interp, 1);
    EXPECT_EQ(body.animtransitions[0].lastmodel, p2);
}

TEST_F(animfixture, PitchIsClampedOnlyWithLimitsAndNeverBroken)
{
    group.addtag("tip", affinetranslation(10, 0, 0));
    float pos[3] = {0, 0, 0};
    // A link with a position and no part makes each draw write the tag's place into pos.
    ASSERT_TRUE(linkattag(part, nullptr, "tip", makevec3(0, 0, 0), 0, 0, pos));
    struct pitchcase
    {
        // Limits of 0 and 0 mean no limits, so 80 stays 80. A NaN pitch becomes 0, while infinity
        // is still cut to the upper limit of 30.
        float pitch, min, max, want;
    } cases[] = {{80, 0, 0, 80}, {80, -30, 30, 30}, {-80, -30, 30, -30}, {NAN, 0, 0, 0}, {INFINITY, -30, 30, 30}};
    for(const pitchcase &c : cases)
    {
        part->pitchmin = c.min;
        part->pitchmax = c.max;
        drawpart(part, IDLE, nullptr, 0, c.pitch);
        float a = c.want * 0.017453292f;
        // The tag lies 10 along x and pitch turns it towards z: at 30 degrees it ends near x =
        // 8.66, z = 5.
        EXPECT_NEAR(pos[0], 10 * cosf(a), 1e-3) << c.pitch;
        EXPECT_NEAR(pos[2], 10 * sinf(a), 1e-3) << c.pitch;
        EXPECT_EQ(modelmatrices.top, 0);
    }
    // an animation that takes no pitch
    part->pitchmin = part->pitchmax = 0;
    drawpart(part, IDLE | animnopitch, nullptr, 0, 45);
    EXPECT_NEAR(pos[0], 10, 1e-4);
}

TEST_F(animfixture, BrokenScalesOffsetsAndPlacementsDrawNothing)
{
    group.addtag("tip", affinetranslation(10, 0, 0));
    // Values no draw would give here, so an unchanged pos shows that the link was not placed.
    float pos[3] = {1, 2, 3};
    ASSERT_TRUE(linkattag(part, nullptr, "tip", makevec3(0, 0, 0), 0, 0, pos));
    struct brokencase
    {
        // Each row breaks one value and keeps the other usable, so each check is tested alone.
        float scale, translate;
    } cases[] = {{NAN, 0}, {INFINITY, 0}, {1, NAN}, {1, -INFINITY}};
    for(const brokencase &c : cases)
    {
        m.scale = c.scale;
        part->translate[1] = c.translate;
        drawpart(part, IDLE, nullptr, 0, 0);
        EXPECT_EQ(group.renders, 0) << c.scale << " " << c.translate;
        EXPECT_EQ(pos[0], 1);
    }
    m.scale = 1;
    part->translate[1] = 0;
    // a link whose tag moves by a broken amount places nothing
    part->links[0].translate[0] = NAN;
    drawpart(part, IDLE, nullptr, 0, 0);
    // The part itself is still drawn; only the broken link is skipped, and its matrix leaves the
    // stack.
    EXPECT_EQ(group.renders, 1);
    EXPECT_EQ(pos[0], 1);
    EXPECT_EQ(modelmatrices.top, 0);
}

TEST_F(animfixture, AttachmentsAtMissingTagsAreNotDrawn)
{
    group.addtag("tag_weapon", affinetranslation(0, 0, 5));
    md3 gun("gun"), flag("flag");
    testmeshgroup gungroup, flaggroup;
    addsquare(&gungroup, 1);
    addsquare(&flaggroup, 1);
    addtestpart(&gun, &gungroup);
    addtestpart(&flag, &flaggroup);
    gun.loaded = flag.loaded = true;
    float where[3] = {0, 0, 0}, nowhere[3] = {7, 7, 7};
    // An entry either hangs a model at a tag or asks for the tag's position through a pointer. The
    // list ends at the entry with a null tag.
    tagattachment a[] = {{"tag_weapon", "gun", -1, 0, nullptr, &gun},
                         {"tag_flag", "flag", -1, 0, nullptr, &flag},
                         {"tag_weapon", nullptr, 0, 0, where, nullptr},
                         {"tag_none", nullptr, 0, 0, nowhere, nullptr},
                         {nullptr, nullptr, 0, 0, nullptr, nullptr}};
    dynent body;
    gamemillis = 100;
    modelmatrices.top = 0;
    modelmatrices.matrices[0] = matrixidentity();
    renderwithattachments(&m, IDLE | animnorender, 0, 0, 0, makevec3(0, -1, 0), makevec3(1, 0, 0), &body, a);
    EXPECT_EQ(gungroup.renders, 1);
    // The host's only part has index 0, so the gun's part is numbered 1 for the length of this
    // draw.
    EXPECT_EQ(gungroup.lastindex, 1);
    EXPECT_EQ(flaggroup.renders, 0);
    EXPECT_EQ(where[2], 5);
    EXPECT_EQ(nowhere[0], 7);
    // the draw's links are gone again, and the indexes back at 0
    EXPECT_EQ(part->links.count, 0);
    EXPECT_EQ(gun.parts[0]->index, 0);
    EXPECT_EQ(flag.parts[0]->index, 0);
}

TEST_F(animfixture, TheDrawPlacesTheModelByPositionYawSpinAndOffset)
{
    group.addtag("tip", affinetranslation(1, 0, 0));
    float pos[3] = {0, 0, 0};
    tagattachment a[] = {{"tip", nullptr, 0, 0, pos, nullptr}, {nullptr, nullptr, 0, 0, nullptr, nullptr}};
    struct placecase
    {
        // The tag sits 1 from the model's origin at x = 10, so the result is 10 + cos and sin of
        // the summed yaw. Yaw 90 with offset 90 gives 180 degrees and x = 9; a spin of 90 degrees
        // a second gives 90 after 1000 ms.
        float yaw, spinyaw, offsetyaw;
        int millis;
        bool ragdoll;
        float x, y;
    } cases[] = {
        {0, 0, 0, 0, false, 11, 0},    {90, 0, 0, 0, false, 10, 1}, {90, 0, 90, 0, false, 9, 0},
        {0, 90, 0, 1000, false, 10, 1}, {90, 0, 0, 0, true, 1, 0},  // a running ragdoll is placed already
    };
    dynent body;
    int dummy = 0;
    for(const placecase &c : cases)
    {
        m.spinyaw = c.spinyaw;
        m.offsetyaw = c.offsetyaw;
        gamemillis = c.millis;
        // The address of dummy only makes the pointer non-null, which is what marks the ragdoll as
        // running.
        body.ragdoll = c.ragdoll ? reinterpret_cast<ragdollstate *>(&dummy) : nullptr;
        m.render(IDLE | animnorender, 0, 0, makevec3(10, 0, 0), c.yaw, 0, &body, a, makevec3(1, 1, 1), makevec3(0, 0, 1), 1);
        EXPECT_NEAR(pos[0], c.x, 1e-4) << c.yaw << " " << c.spinyaw << " " << c.offsetyaw;
        EXPECT_NEAR(pos[1], c.y, 1e-4) << c.yaw << " " << c.spinyaw << " " << c.offsetyaw;
        EXPECT_EQ(part->links.count, 0);
    }
    // The pointer must not stay set, since it refers to a local int and not to an allocated
    // ragdoll.
    body.ragdoll = nullptr;
    // an unloaded model draws nothing
    m.loaded = false;
    pos[0] = 5;
    m.render(IDLE | animnorender, 0, 0, makevec3(10, 0, 0), 0, 0, &body, a, makevec3(1, 1, 1), makevec3(0, 0, 1), 1);
    EXPECT_EQ(pos[0], 5);
    // nor does one placed at a position or yaw that is not finite
    m.loaded = true;
    m.render(IDLE | animnorender, 0, 0, makevec3(NAN, 0, 0), 0, 0, &body, a, makevec3(1, 1, 1), makevec3(0, 0, 1), 1);
    m.render(IDLE | animnorender, 0, 0, makevec3(0, 0, 0), INFINITY, 0, &body, a, makevec3(1, 1, 1), makevec3(0, 0, 1), 1);
    EXPECT_EQ(pos[0], 5);
    // Five draws for the five rows of the table. The unloaded model and the two broken placements
    // added none.
    EXPECT_EQ(group.renders, 5);
}

TEST_F(animfixture, PartTreesDeeperThanTheStackStopDrawing)
{
    // a chain of 100 parts, each hung at the tag of the one before
    md3 chain("chain");
    testmeshgroup links;
    addsquare(&links, 1);
    links.addtag("next", affinetranslation(1, 0, 0));
    modelpart *prev = addtestpart(&chain, &links);
    // 100 must exceed MODELMATRIXSTACK, or the whole chain would be drawn and the count below
    // would not match.
    for(int i = 1; i < 100; i++)
    {
        modelpart *p = addtestpart(&chain, &links);
        ASSERT_TRUE(linkattag(prev, p, "next", makevec3(0, 0, 0), -1, 0, nullptr));
        prev = p;
    }
    drawpart(chain.parts[0], IDLE, nullptr, 0);
    // The parts share one mesh group, so its counter is the total for the chain: one draw for each
    // level the stack can hold.
    EXPECT_EQ(links.renders, MODELMATRIXSTACK);
    // Stopping early must still undo each push, or the next draw would start from a wrong matrix.
    EXPECT_EQ(modelmatrices.top, 0);
    float c[3], r[3];
    chain.calcbb(0, c, r);
    EXPECT_TRUE(std::isfinite(r[0]));
}

} // namespace
