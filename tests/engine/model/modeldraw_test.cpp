// Model draws: culling and lighting by flags, batching per model with ghosts first and translucent instances last, queries, characters and body fitting.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/glcaps.h"
#include "engine/edit/edit.h"
#include "engine/lighting/lighting.h"
#include "engine/model/modelanim.h"
#include "engine/model/modeldraw.h"
#include "engine/physics/physics.h"
#include "engine/render/occlusion.h"
#include "engine/render/projection.h"
#include "engine/render/shadowmap.h"
#include "engine/render/visibility.h"
#include "engine/render/worldpasses.h"
#include "engine/water/water.h"
#include "tests/support/boxmodel.h"

namespace
{

// One line per call the drawing code makes of a model.
std::vector<std::string> drawlog;

// The arguments of one render call. drawlog records the order of calls, and this records what each
// was given.
struct rendered
{
    std::string model;
    int anim;
    float x, transparent;
    vec3 colour, dir;
    dynent *d;
    tagattachment *a;
};
std::vector<rendered> renders;

// A model that draws nothing and writes down each call instead. Its box has centre 0 and half
// sizes of 1.
class recordingmodel : public boxmodel
{
public:
    recordingmodel() : boxmodel(0, 0, 0, 1, 1, 1) {}
    void render(int anim, int, int, const vec3 &o, float, float, dynent *d, tagattachment *a, const vec3 &colour, const vec3 &dir,
                float transparent) override
    {
        // The x position is cut to a whole number, which lets the tests name each draw by where it
        // was placed, such as "render a 40".
        drawlog.push_back(std::string("render ") + label + " " + std::to_string(int(o.x)));
        renders.push_back({std::string(label), anim, o.x, transparent, colour, dir, d, a});
    }
    void startrender() override { drawlog.push_back(std::string("start ") + label); }
    void endrender() override { drawlog.push_back(std::string("end ") + label); }
};

class ModelDraw : public testing::Test
{
protected:
    recordingmodel a, b;
    dynent camera;
    // The tests overwrite frustum planes, so the global is saved here and restored in TearDown.
    viewfrustum savedfrustum;
    void SetUp() override
    {
        // Registered by name, because drawmodel and the attachments look models up by name.
        registermodel(a, "a");
        registermodel(b, "b");
        camera.origin[0] = camera.origin[1] = camera.origin[2] = 0;
        camerabody = &camera;
        savedfrustum = frustum;
        drawlog.clear();
        renders.clear();
        gamemillis = 1000;
    }
    void TearDown() override
    {
        // The registry refers to a and b, which are members of this fixture and are about to be
        // destroyed.
        forgetmodels();
        frustum = savedfrustum;
        // The rest are globals the tests change. Each goes back to its resting value, so one
        // test's pass or override does not leak into the next.
        reflecting = false;
        refracting = 0;
        reflectz = 1e16f;
        shadowmapping = false;
        maxmodelradiusdistance = 200;
        showboundingbox = 0;
        animoverride = 0;
        modelquery = nullptr;
        // -1 means that no batching window is open.
        numbatches = -1;
    }
    void draw(const char *name, float x, int flags, dynent *d = nullptr, float transparent = 1, bodylight *light = nullptr,
              tagattachment *att = nullptr)
    {
        drawmodel(light, name, 0, makevec3(x, 0, 0), 0, 0, flags, d, att, 0, 0, transparent);
    }
    // A frustum whose first plane keeps only x above `from`.
    void keepxabove(float from)
    {
        // A point is inside where n·p + d is positive. With from at 1000, a model at x = -5000
        // gives -6000 and is outside.
        frustum.planes[0].n[0] = 1;
        frustum.planes[0].n[1] = frustum.planes[0].n[2] = 0;
        frustum.planes[0].d = -from;
    }
};

TEST_F(ModelDraw, FlagsZeroAreNeverCulledOrLitFromTheWorld)
{
    keepxabove(1000);
    // Together with the plane above, both culls would now reject the model, so a draw with flags 0
    // shows that neither is applied.
    maxmodelradiusdistance = 10;
    draw("a", -5000, drawcullview);
    EXPECT_TRUE(renders.empty()) << "the frustum culls it";
    draw("a", -5000, 0);
    ASSERT_EQ(renders.size(), 1u);
    EXPECT_EQ(renders[0].colour.x, 1);
    EXPECT_EQ(renders[0].dir.z, 1) << "white light from above";
    bodylight rec;
    rec.colour[0] = 0.25f;
    rec.direction[0] = 1;
    rec.direction[2] = 0;
    // The time differs from the clock's 1000, so relighting the record would change it and be
    // noticed below.
    rec.time = 3;
    draw("a", -5000, 0, nullptr, 1, &rec);
    ASSERT_EQ(renders.size(), 2u);
    EXPECT_EQ(renders[1].colour.x, 0.25f) << "the record's light, not relit";
    EXPECT_EQ(rec.time, 3);
    // A name with no model is skipped without an error.
    draw("missing", 0, 0);
    EXPECT_EQ(renders.size(), 2u);
    // Outside a batching window each draw has its own start and end around the render call.
    EXPECT_EQ(drawlog.front(), "start a");
    EXPECT_EQ(drawlog[2], "end a");
}

TEST_F(ModelDraw, CullingByDistanceViewAndWaterPlanes)
{
    // the box has radius sqrt(3): at 200 radii the distance cull begins
    const float r = sqrtf(3);
    struct cullcase
    {
        const char *what;
        float x, z;
        int flags;
        bool reflect;
        // The sign tells the side: 1 keeps what is above the water, seen from below, and -1 keeps
        // what is below it. At z = 5 or -5 the box, with radius 1.73, lies wholly on one side of
        // the plane at 0.
        int refract;
        bool drawn;
    } cases[] = {
        {"near enough", 199 * r, 0, drawculldistance, false, 0, true},
        {"too far", 201 * r, 0, drawculldistance, false, 0, false},
        {"too far but not asked", 201 * r, 0, drawcullview, false, 0, true},
        {"below a reflection's water", 10, -5, drawcullview, true, 0, false},
        {"above a reflection's water", 10, 5, drawcullview, true, 0, true},
        {"below the water seen from below", 10, -5, drawcullview, false, 1, false},
        {"above the water in a refraction", 10, 5, drawcullview, false, -1, false},
        {"below the water in a refraction", 10, -5, drawcullview, false, -1, true},
    };
    for(const cullcase &c : cases)
    {
        renders.clear();
        reflecting = c.reflect;
        refracting = c.refract;
        // The water lies at height 0 in the water passes. In an ordinary draw the plane is put far
        // out of the way.
        reflectz = c.reflect || c.refract ? 0 : 1e16f;
        drawmodel(nullptr, "a", 0, makevec3(c.x, 0, c.z), 0, 0, c.flags, nullptr, nullptr, 0, 0, 1);
        EXPECT_EQ(!renders.empty(), c.drawn) << c.what;
    }
}

TEST_F(ModelDraw, ALightRecordIsRelitOncePerGameMillisecond)
{
    dynent body;
    // A marker value: relighting overwrites it with 1, so 0.5 after a draw means that the record
    // was left alone.
    body.light.colour[0] = 0.5f;
    draw("a", 0, drawworldlight, &body);
    EXPECT_EQ(body.light.time, 1000);
    EXPECT_EQ(body.light.colour[0], 1) << "no lightmaps: white";
    body.light.colour[0] = 0.5f;
    draw("a", 0, drawworldlight, &body);
    EXPECT_EQ(body.light.colour[0], 0.5f) << "not relit within the millisecond";
    EXPECT_EQ(renders.back().colour.x, 0.5f);
    // One millisecond is enough, as the record's time is compared with the clock and not with an
    // interval.
    gamemillis++;
    draw("a", 0, drawworldlight, &body);
    EXPECT_EQ(body.light.colour[0], 1);
    EXPECT_EQ(body.light.time, 1001);
}

TEST_F(ModelDraw, ABodyHiddenByItsOwnQueryIsNotDrawnAndCountsUp)
{
    const bool savedoq = glcaps.hasocclusionquery;
    // Queries are consulted only where they are supported, so support is forced on and restored at
    // the end.
    glcaps.hasocclusionquery = true;
    dynent body, other;
    // Moves the camera out of the model's box, since a query whose box surrounds the camera is
    // dropped.
    camera.origin[0] = 100;
    // The last field is the result: 0 means nothing was visible, and a large count means the body
    // was seen.
    occlusionquery hidden = {&body, 0, 0}, foreign = {&other, 0, 0}, seen = {&body, 0, 1 << 20};
    struct querycase
    {
        const char *what;
        occlusionquery *q;
        bool reflect;
        bool drawn;
        // The count carries over from row to row, so the rows depend on their order. It goes 1, 2
        // and stays at 2, a reflection leaves it, and a draw that is not hidden resets it to 0.
        int state;
    } cases[] = {
        {"hidden once", &hidden, false, false, 1},
        {"hidden twice", &hidden, false, false, 2},
        {"hidden again stays at 2", &hidden, false, false, 2},
        {"hidden in a reflection keeps the count", &hidden, true, false, 2},
        {"another owner's query is not trusted", &foreign, false, true, 0},
        {"seen", &seen, false, true, 0},
    };
    for(const querycase &c : cases)
    {
        renders.clear();
        body.query = c.q;
        reflecting = c.reflect;
        // Puts the water well below the model, so the reflection does not cull it for being under
        // the surface.
        reflectz = c.reflect ? -100 : 1e16f;
        draw("a", 0, drawquery | drawworldlight, &body);
        EXPECT_EQ(!renders.empty(), c.drawn) << c.what;
        EXPECT_EQ(body.occlusionstate, c.state) << c.what;
    }
    glcaps.hasocclusionquery = savedoq;
}

TEST_F(ModelDraw, OcclusionStateKeptInReflectionsAndClearedWhenLit)
{
    dynent body;
    body.occlusionstate = 2;
    reflecting = true;
    reflectz = -100;
    draw("a", 0, drawworldlight, &body);
    EXPECT_EQ(body.occlusionstate, 2);
    reflecting = false;
    reflectz = 1e16f;
    draw("a", 0, drawworldlight, &body);
    EXPECT_EQ(body.occlusionstate, 0);
}

TEST_F(ModelDraw, ShadowMapPassDrawsOnlyCastersWithoutSkins)
{
    shadowmapping = true;
    // Without drawshadow the model is not a caster and is left out.
    draw("a", 0, drawworldlight);
    EXPECT_TRUE(renders.empty());
    // Full brightness is asked for as well, to show that the shadow pass drops it along with the
    // skins.
    draw("a", 0, drawshadow | drawfullbright);
    ASSERT_EQ(renders.size(), 1u);
    EXPECT_TRUE(renders[0].anim & animnoskin);
    EXPECT_FALSE(renders[0].anim & animfullbright);
    EXPECT_EQ(renders[0].colour.x, 1) << "not lit in the shadow map";
}

TEST_F(ModelDraw, NoRenderStillResolvesAttachments)
{
    // The second entry starts with a model already set. Its name is not found, so the pointer has
    // to be cleared and not kept.
    tagattachment att[3] = {{"tag_weapon", "b", 0, 0, nullptr, nullptr}, {"tag_gone", "missing", 0, 0, nullptr, &a}, {nullptr, nullptr, 0, 0, nullptr, nullptr}};
    draw("a", 0, drawnorender, nullptr, 1, nullptr, att);
    ASSERT_EQ(renders.size(), 1u);
    EXPECT_TRUE(renders[0].anim & animnorender);
    EXPECT_EQ(att[0].attached, &b);
    EXPECT_EQ(att[1].attached, nullptr);
}

TEST_F(ModelDraw, BatchesDrawGhostsFirstThenEachModelOnceThenTranslucentNearestFirst)
{
    // The result of -1 marks a query whose answer is not in yet.
    occlusionquery region = {&camera, 0, -1};
    beginmodelbatches();
    draw("a", 30, 0, nullptr, 0.5f);
    draw("b", 10, 0);
    draw("a", 20, 0);
    draw("a", 10, 0, nullptr, 0.5f);
    draw("a", 40, drawghost);
    draw("b", 50, 0, nullptr, 0.5f);
    // Draws between these calls belong to the region query and must stay under it, so the
    // translucent one at 60 is not moved to the late pass.
    beginmodelquery(&region);
    draw("a", 60, 0, nullptr, 0.5f);
    endmodelquery();
    EXPECT_TRUE(drawlog.empty()) << "nothing is drawn before the flush";
    flushmodelbatches();
    // Models come in the order of their first draw, a before b. The late pass sorts within each
    // model, so a's 10 and 30 are ordered by distance from the camera at 0, and b's 50 follows as
    // its own batch.
    const std::vector<std::string> expected = {
        "start a", "render a 40", "end a",                      // the ghost pass
        "start a", "render a 20", "render a 60", "end a",       // opaque, and the translucent one under a region query in place
        "start b", "render b 10", "end b",
        "start a", "render a 10", "render a 30", "end a",       // translucent, nearest first
        "start b", "render b 50", "end b",
    };
    EXPECT_EQ(drawlog, expected);
    EXPECT_EQ(numbatches, -1);
}

TEST_F(ModelDraw, QueriesOverSeveralModelsAreDrawnAtTheirEnd)
{
    occlusionquery q = {&camera, 0, -1};
    beginmodelquery(&q);
    endmodelquery();
    // A query with nothing to draw is answered at once with 0, so nobody waits for it.
    EXPECT_EQ(q.result, 0) << "outside a batching window";
    beginmodelbatches();
    // Set back to pending, so that the 0 expected below can only come from the next pair of calls.
    q.result = -1;
    beginmodelquery(&q);
    endmodelquery();
    EXPECT_EQ(q.result, 0) << "nothing under it";
    q.result = -1;
    beginmodelquery(&q);
    draw("a", 1, 0);
    endmodelquery();
    EXPECT_EQ(q.result, -1);
    EXPECT_TRUE(drawlog.empty()) << "one model under the query stays batched";
    occlusionquery two = {&camera, 0, -1};
    beginmodelquery(&two);
    draw("a", 2, 0);
    draw("b", 3, 0);
    endmodelquery();
    // A query cannot span two models' batches, so its draws are made when it ends. The earlier
    // draw at 1 is not among them.
    EXPECT_EQ(drawlog, (std::vector<std::string>{"start a", "render a 2", "end a", "start b", "render b 3", "end b"}));
    drawlog.clear();
    flushmodelbatches();
    // Only the draw that stayed batched is left; the two made under the query are not repeated.
    EXPECT_EQ(drawlog, (std::vector<std::string>{"start a", "render a 1", "end a"}));
}

TEST_F(ModelDraw, AFrameWithTheSameModelsReusesItsBatches)
{
    tagattachment att[2] = {{"tag", "b", 0, 0, nullptr, nullptr}, {nullptr, nullptr, 0, 0, nullptr, nullptr}};
    // Twenty draws, odd ones of a and even ones of b, with each third one translucent and all with
    // attachments, so each kind of buffer is filled.
    auto frame = [&]() {
        beginmodelbatches();
        for(int i = 0; i < 20; i++)
            draw(i & 1 ? "a" : "b", float(i), 0, nullptr, i % 3 ? 1 : 0.5f, nullptr, att);
        flushmodelbatches();
    };
    frame();
    // The addresses are compared, not the contents: a buffer that was freed or had to grow would
    // normally move.
    std::vector<const void *> buffers = {modelbatches.buf, batchedattachments.buf};
    for(modelbatch *mb : modelbatches)
        buffers.push_back(mb->batched.buf);
    const int batches = modelbatches.count;
    // The first frame grew the buffers to size, so the second has to fit without new ones.
    frame();
    std::vector<const void *> again = {modelbatches.buf, batchedattachments.buf};
    for(modelbatch *mb : modelbatches)
        again.push_back(mb->batched.buf);
    EXPECT_EQ(modelbatches.count, batches);
    EXPECT_EQ(again, buffers);
    ASSERT_FALSE(renders.empty());
    ASSERT_NE(renders.back().a, nullptr);
    EXPECT_STREQ(renders.back().a->tag, "tag") << "each call draws with its attachment copies";
}

TEST_F(ModelDraw, AQueryBoxAroundTheCameraClearsTheBodysQuery)
{
    dynent body;
    occlusionquery old = {&body, 0, 0};
    body.query = &old;
    // The camera is 4.5 from the centre, half a unit outside the radius of 4, and still counts as
    // inside.
    camera.origin[0] = 10 + 4.5f;
    drawmodelquery(&a, &body, makevec3(10, 0, 0), 4);
    EXPECT_EQ(body.query, nullptr);
}

// ---- characters --------------------------------------------------------------------------------

class Characters : public ModelDraw
{
protected:
    dynent body;
    void SetUp() override
    {
        // The base setup has to run first, since it registers the model and sets the clock used
        // below.
        ModelDraw::SetUp();
        body.origin[2] = 14;
        // On the floor, so neither the jump nor a swimming animation is chosen unless a case asks
        // for it.
        body.motionstate = motionfloor;
        // a player that is not the local one: attacks show within their delay
        body.bodytype = bodyplayer;
    }
    // Draws the character once with an attack delay of 500 ms and returns the single call that
    // results.
    rendered drawn(int hold, int attack, int lastaction, int lastpain, float transparent = 1)
    {
        renders.clear();
        drawcharacter(&body, "a", nullptr, hold, attack, 500, lastaction, lastpain, transparent, false);
        EXPECT_EQ(renders.size(), 1u);
        // EXPECT does not stop the function, so an empty list must not be indexed.
        return renders.empty() ? rendered{} : renders[0];
    }
};

// Keeps the low 11 bits, which hold the code and its play flags such as animloop. Flags further
// up, such as animnopitch, are cut off.
int primary(int anim)
{
    return anim & 0x7FF;
}
// The second code is stored with the same layout, shifted up by animsecondary.
int secondary(int anim)
{
    return (anim >> animsecondary) & 0x7FF;
}

TEST_F(Characters, TheAnimationFollowsStateAndMovement)
{
    struct charcase
    {
        const char *what;
        uint8_t life;
        // Times are on a clock at 1000, and -5000 means long ago. Pain at 800 is 200 ms old and
        // still shows, at 650 it is 350 ms old and does not. An attack at 700 is 300 ms old,
        // within the 500 ms delay.
        int lastpain, lastaction, airtime, liquid, forward;
        // A short action such as pain takes the first code and leaves the movement in the second,
        // so running shows up there. Otherwise the movement is first and idle is second.
        int first, second;
    } cases[] = {
        {"idle", lifealive, -5000, -5000, 0, 0, 0, 2 | animloop, 2 | animloop},
        {"pain within 300 ms", lifealive, 800, -5000, 0, 0, 0, 21, 2 | animloop},
        {"pain over", lifealive, 650, -5000, 0, 0, 0, 2 | animloop, 2 | animloop},
        {"attack within its delay", lifealive, -5000, 700, 0, 0, 0, 14, 2 | animloop},
        {"dying", lifedead, 500, 0, 0, 0, 0, 1 | animnopitch, 2 | animloop},
        {"dead after a second", lifedead, -100, 0, 0, 0, 0, 0 | animloop | animnopitch, 2 | animloop},
        {"jump after 100 ms in the air", lifealive, -5000, -5000, 150, 0, 0, 22 | animend, 2 | animloop},
        {"not yet a jump", lifealive, -5000, -5000, 100, 0, 0, 2 | animloop, 2 | animloop},
        {"swim", lifealive, -5000, -5000, 0, 4, 1, 24 | animloop, 2 | animloop},
        {"sink", lifealive, -5000, -5000, 0, 4, 0, 23 | animloop, 2 | animloop},
        {"run", lifealive, -5000, -5000, 0, 0, 1, 3 | animloop, 2 | animloop},
        {"pain while running", lifealive, 900, -5000, 0, 0, 1, 21, 3 | animloop},
        {"editing", lifeediting, -5000, -5000, 0, 0, 0, 25 | animloop, 2 | animloop},
        {"lagged", lifelagged, -5000, -5000, 0, 0, 0, 26 | animloop, 2 | animloop},
    };
    for(const charcase &c : cases)
    {
        body.lifestate = c.life;
        body.airtime = c.airtime;
        body.liquid = c.liquid;
        // A body in liquid is not standing on the floor, so the two are changed together.
        body.motionstate = c.liquid ? motionfall : motionfloor;
        body.forwardmove = int8_t(c.forward);
        const rendered r = drawn(0, 14, c.lastaction, c.lastpain);
        // primary drops animnopitch, so the bit is added back for the two rows about death.
        EXPECT_EQ(primary(r.anim) | (r.anim & animnopitch), c.first) << c.what;
        EXPECT_EQ(secondary(r.anim), c.second) << c.what;
    }
}

TEST_F(Characters, LaggedIsFaintAndOverridesPlayEverything)
{
    body.lifestate = lifelagged;
    EXPECT_EQ(drawn(0, 14, 0, 0, 1).transparent, 0.3f);
    // A lagged player is drawn at no more than 0.3; a fainter value is kept as it is.
    EXPECT_EQ(drawn(0, 14, 0, 0, 0.2f).transparent, 0.2f);
    body.lifestate = lifealive;
    // -1 selects the whole range of frames, and a positive value selects that code. Both are
    // looped.
    animoverride = -1;
    EXPECT_EQ(primary(drawn(0, 14, 0, 0).anim), animall | animloop);
    animoverride = 5;
    EXPECT_EQ(primary(drawn(0, 14, 0, 0).anim), 5 | animloop);
}

TEST_F(ModelDraw, BodiesFitTheModelsCollisionBox)
{
    a.collidexyradius = 4;
    a.collideheight = 10;
    // The eye height is a fraction of the height: 10 x 0.9 puts the eyes at 9 and leaves 10 - 9 =
    // 1 above them.
    a.eyeheight = 0.9f;
    dynent d;
    d.bodytype = bodymonster;
    d.collisionkind = shapeellipse;
    fitbodytomodel(&d, "a");
    EXPECT_FLOAT_EQ(d.xextent, 4);
    EXPECT_FLOAT_EQ(d.yextent, 4);
    EXPECT_FLOAT_EQ(d.eyelevel, 9);
    EXPECT_FLOAT_EQ(d.headroom, 1);
    EXPECT_FLOAT_EQ(d.radius, 4);
    dynent box;
    // A movable body is given the oriented box as its collision kind, whatever it had before.
    box.bodytype = bodymovable;
    fitbodytomodel(&box, "a");
    EXPECT_EQ(box.collisionkind, shapeorientedbox);
    // The radius must reach the corners of the box: sqrt(4 x 4 + 4 x 4) is about 5.66, against 4
    // for the ellipse above.
    EXPECT_FLOAT_EQ(box.radius, sqrtf(32));
    vec3 top = makevec3(0, 0, 5);
    addmodeltop(top, "a");
    EXPECT_FLOAT_EQ(top.z, 6) << "the box's top: centre 0, half height 1";
    // An unknown model leaves the point where it was.
    addmodeltop(top, "missing");
    EXPECT_FLOAT_EQ(top.z, 6);
}

} // namespace
