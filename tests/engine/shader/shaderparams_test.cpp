// Tests of the shader parameter slots without a GL context: what reaches the assembly entry points (counted through their pointers), pending parameters, links and the stamp counters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/glfuncs.h"
#include "engine/render/render.h"
#include "engine/script/console.h"
#include "engine/script/runscript.h"
#include "engine/shader/shader.h"
#include "engine/texture/slots.h"

namespace
{

// One captured call. The target tells vertex from fragment parameters, which otherwise share the
// same index range.
struct envsend
{
    GLenum target;
    GLuint index;
    float v[4];
};
std::vector<envsend> sends;

// The four values are copied, since the pointer need not stay valid after the call.
void APIENTRY countenvparam(GLenum target, GLuint index, const GLfloat *v)
{
    envsend s = {target, index, {v[0], v[1], v[2], v[3]}};
    sends.push_back(s);
}

void APIENTRY ignorebind(GLenum, GLuint) {}

// Stands in for GL: an assembly shader bound through counting entry points.
class AssemblyParams : public testing::Test
{
protected:
    // The order matters: bind, reset the slots, flush whatever that left to send, and only then
    // clear the record of sends. Each test so starts with nothing outstanding and an empty list.
    void SetUp() override
    {
        renderpath = 1;
        glProgramEnvParameter4fvARB_ = countenvparam;
        glBindProgramARB_ = ignorebind;
        shader.name = (char *)"fakeassembly";
        shader.type = 0;
        curshader = nullptr;
        bindshader(&shader);
        resetparamslots();
        flushshaderparams(&shader, nullptr);
        sends.clear();
    }
    // curshader points at a member of this fixture, so it has to be cleared before the object goes
    // away.
    void TearDown() override
    {
        curshader = nullptr;
        glProgramEnvParameter4fvARB_ = nullptr;
        glBindProgramARB_ = nullptr;
        renderpath = 0;
        dynarrayfree(shader.paramdefs);
    }
    shaderrecord shader;
};

TEST_F(AssemblyParams, RepeatedEnvValueSendsNothingUntilDirtied)
{
    putenvparam("a", SHPARAM_VERTEX, 3, 1, 2, 3, 4);
    flushshaderparams(&shader, nullptr);
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].target, GLenum(GL_VERTEX_PROGRAM_ARB));
    EXPECT_EQ(sends[0].index, 3u);
    EXPECT_EQ(vertexparamslots[3].state, 0);
    sends.clear();
    // Storing an equal value leaves the slot clean, which is why neither envparamsdirty nor the
    // flush finds work.
    putenvparam("a", SHPARAM_VERTEX, 3, 1, 2, 3, 4);
    EXPECT_FALSE(envparamsdirty());
    flushshaderparams(&shader, nullptr);
    EXPECT_TRUE(sends.empty());

    // After this the engine no longer trusts that GL holds the value, so the same four numbers are
    // sent again.
    dirtyenvparams(SHPARAM_VERTEX, 3, 1);
    putenvparam("a", SHPARAM_VERTEX, 3, 1, 2, 3, 4);
    flushshaderparams(&shader, nullptr);
    EXPECT_EQ(sends.size(), 1u);
}

TEST_F(AssemblyParams, NanAlwaysCountsAsAChange)
{
    for(int round = 0; round < 3; round++)
    {
        // NaN compares unequal even to itself, so each round stores a change and the total grows
        // to 1, 2 and then 3 sends.
        putenvparam(nullptr, SHPARAM_PIXEL, 5, NAN, 0, 0, 0);
        flushshaderparams(&shader, nullptr);
        EXPECT_EQ(sends.size(), size_t(round + 1));
    }
}

TEST_F(AssemblyParams, LocalStoreSendsAtOnceAndNoFlushResendsIt)
{
    putlocalparam(nullptr, SHPARAM_PIXEL, 4, 1, 1, 1, 1);
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].target, GLenum(GL_FRAGMENT_PROGRAM_ARB));
    // With a local store in pixel slot 4 and an env store in vertex slot 0, the flush must send
    // only the second; the local one went out when it was stored.
    putenvparam(nullptr, SHPARAM_VERTEX, 0, 9, 9, 9, 9);
    EXPECT_TRUE(envparamsdirty());
    sends.clear();
    flushshaderparams(&shader, nullptr);
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].index, 0u);

    // local then env: the env store drops the local flag and the flush sends it
    sends.clear();
    // The local store sends 1 at once as the first entry, and the flush then sends 2 as the
    // second.
    putlocalparam(nullptr, SHPARAM_VERTEX, 6, 1, 0, 0, 0);
    putenvparam(nullptr, SHPARAM_VERTEX, 6, 2, 0, 0, 0);
    EXPECT_EQ(vertexparamslots[6].local, 0);
    flushshaderparams(&shader, nullptr);
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[1].v[0], 2.0f);
}

TEST_F(AssemblyParams, DirtyenvparamsStopsAtTheLastSlot)
{
    for(int i = 0; i < MAXPARAMSLOTS; i++)
        vertexparamslots[i].state = 0;
    // The request covers slots 20 to 29, which runs past the end of the array; it must be cut at
    // the last slot and leave 0 to 19 alone.
    dirtyenvparams(SHPARAM_VERTEX, 20, 10);
    for(int i = 0; i < MAXPARAMSLOTS; i++)
        EXPECT_EQ(vertexparamslots[i].state, i >= 20 ? 1 : 0) << i;
    EXPECT_EQ(pixelparamslots[21].state, 1);
}


TEST(PendingParams, IndexErrorsAndOverwrites)
{
    renderpath = 0;
    // Even an unknown shader name empties the pending list, which the test uses to start from
    // zero.
    runscript("setshader nosuchpending");
    runscript("defvertexparam toofar 8 1 1 1 1");
    EXPECT_EQ(pendingparams.count, 0);
    bool reported = false;
    for(int i = 0; i < consolelines.count && i < 5; i++)
        reported |= strstr(consolelines[i].text, "shader param index must be 0..7") != nullptr;
    EXPECT_TRUE(reported);
    // The same kind and index replaces the earlier entry, so one remains with the later values.
    runscript("setpixelparam 3 1 1 1 1; setpixelparam 3 2 3 4 5");
    ASSERT_EQ(pendingparams.count, 1);
    EXPECT_EQ(pendingparams[0].val[0], 2.0f);
    EXPECT_EQ(pendingparams[0].val[3], 5.0f);
    // Set and def share one entry for the uniform "u", where 7 replaces 1. The last command is of
    // another kind, so it adds an entry despite the equal name.
    runscript("setuniformparam u 1 0 0 0; defuniformparam u 7 0 0 0; setshaderparam u 1 1 1 1");
    ASSERT_EQ(pendingparams.count, 3);
    EXPECT_EQ(pendingparams[1].val[0], 7.0f);
    EXPECT_EQ(pendingparams[1].name, internparamname("u"));
    EXPECT_EQ(pendingparams[2].kind, SHPARAM_LOOKUP);
    runscript("setshader nosuchpending");
    EXPECT_EQ(pendingparams.count, 0);
}

TEST(SlotParams, DefaultsLinkToNothingAndTheVslotWinsOverTheSlot)
{
    renderpath = 0;
    // The pending parameters go to the next shader defined, giving it glow as default 0 and scale
    // as default 1. On path 0 this needs no GL.
    runscript("setshader nosuchlink; defpixelparam glow 2 0.5 0.5 0.5 1; defvertexparam scale 1 1 1 1 1");
    runscript("shader 0 linked [!!ARBvp1.0\nEND\n] [!!ARBfp1.0\nEND\n]");
    shaderrecord *s = findshader("linked");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->paramdefs.count, 2);

    slot texslot = {};
    vslot vs = {};
    slotparam same = {internparamname("glow"), SHPARAM_PIXEL, 2, 0, {0.5f, 0.5f, 0.5f, 1}};
    slotparam other = {internparamname("scale"), SHPARAM_VERTEX, 1, 0, {2, 2, 2, 2}};
    dynarrayadd(texslot.params, same);
    dynarrayadd(texslot.params, other);
    // A link is an index into the shader's defaults. glow equals its default and gets -1, as it
    // overrides nothing, while scale differs and gets 1.
    linkslotparams(texslot.params, s, false);
    EXPECT_EQ(texslot.params[0].link, -1);
    EXPECT_EQ(texslot.params[1].link, 1);
    slotparam vsother = {internparamname("scale"), SHPARAM_VERTEX, 1, 0, {3, 3, 3, 3}};
    dynarrayadd(vs.params, vsother);
    linkslotparams(vs.params, s, false);
    // Linking against no shader resets the link, and linking again restores it.
    linkslotparams(vs.params, nullptr, true);
    EXPECT_EQ(vs.params[0].link, -1);
    linkslotparams(vs.params, s, false);
    EXPECT_EQ(vs.params[0].link, 1);

    // The path changes only now, so the definition above compiled nothing while the sends below go
    // through the counting entry point.
    renderpath = 1;
    glProgramEnvParameter4fvARB_ = countenvparam;
    sends.clear();
    resetparamslots();
    applyslotparams(s, &texslot, &vs);
    ASSERT_EQ(sends.size(), 2u);
    // the vslot's scale reaches vertex slot 16 + 1, the default glow fragment slot 16 + 2
    for(const envsend &e : sends)
    {
        if(e.target == GLenum(GL_VERTEX_PROGRAM_ARB))
        {
            EXPECT_EQ(e.index, 17u);
            EXPECT_EQ(e.v[0], 3.0f);
        }
        else
        {
            EXPECT_EQ(e.index, 18u);
            EXPECT_EQ(e.v[0], 0.5f);
        }
    }
    sends.clear();
    applyslotparams(s, &texslot, &vs);
    EXPECT_TRUE(sends.empty());
    glProgramEnvParameter4fvARB_ = nullptr;
    renderpath = 0;
    // The lookup is given only the texture slot, so it finds that slot's 2 and not the 3 that won
    // when drawing.
    const float *found = findslotparam(&texslot, "scale", -1, -1);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found[0], 2.0f);
    dynarrayfree(texslot.params);
    dynarrayfree(vs.params);
}

TEST(ParamStamps, SlotStampsRenumberWhenTheCounterWraps)
{
    renderpath = 0;
    curshader = nullptr;
    // The counter starts 38 short of its limit so that the loop uses up the rest and the store
    // after it wraps. Existing stamps are then renumbered, and counting goes on from there.
    setparamstampcounter(0xFFFFFFFFu - 38);
    for(int i = 0; i < MAXPARAMSLOTS; i++)
    {
        putenvparam(nullptr, SHPARAM_VERTEX, i, 0, 0, 0, 0);
        if(i < 14)
            putenvparam(nullptr, SHPARAM_PIXEL, i, 0, 0, 0, 0);
    }
    // two slots at 48 after the wrap: the one stored and the newest before
    putenvparam(nullptr, SHPARAM_PIXEL, 20, 1, 1, 1, 1);
    int at48 = 0;
    for(int i = 0; i < MAXPARAMSLOTS; i++)
        at48 += (vertexparamslots[i].stamp == 48) + (pixelparamslots[i].stamp == 48);
    EXPECT_EQ(at48, 2);
    EXPECT_EQ(pixelparamslots[20].stamp, 48u);
    putenvparam(nullptr, SHPARAM_PIXEL, 21, 1, 1, 1, 1);
    EXPECT_EQ(pixelparamslots[21].stamp, 49u);
}

TEST(ParamStamps, UniformCounterWrapMarksEveryUniformBlockUnsent)
{
    renderpath = 0;
    // The bodies are not real programs; on path 0 nothing compiles them, and a record to hang a
    // block on is enough.
    runscript("shader 0 blockholder [a] [b]");
    shaderrecord *s = lookupshader("blockholder");
    ASSERT_NE(s, nullptr);
    uniformblockentry u = {internparamname("bones"), internparamname("bonesblock"), 3, 77, 0, 0, 0, 0, nullptr};
    dynarrayadd(s->uniformblocks, u);
    // The first call reaches INT32_MAX and leaves the stamp of 77 alone. The next wraps to 0 and
    // sets it to -1, so an old stamp cannot equal a newly issued one.
    setuniformstampcounter(INT32_MAX - 1);
    EXPECT_EQ(nextparamstamp(), INT32_MAX);
    EXPECT_EQ(s->uniformblocks[0].stamp, 77);
    EXPECT_EQ(nextparamstamp(), 0);
    EXPECT_EQ(s->uniformblocks[0].stamp, -1);
    EXPECT_EQ(nextparamstamp(), 1);
}

} // namespace
