// Tests of the batch queue: grouping and sort order, the shader paths' texture scroll and variant choice without GL, and the draws and program binds of a drawn queue.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/memory.h"
#include "engine/core/clock.h"
#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/frame/renderframe.h"
#include "engine/lighting/lighting.h"
#include "engine/render/batches.h"
#include "engine/render/glare.h"
#include "engine/render/occlusion.h"
#include "engine/render/vertexarray.h"
#include "engine/render/worldpasses.h"
#include "engine/shader/shader.h"
#include "engine/texture/slots.h"
#include "engine/texture/texture.h"
#include "tests/support/outsidetool.h"
#include "tests/support/shadercontext.h"
#include "tests/support/worldscene.h"

namespace
{

// Bare arrays with their own batch lists; nothing is uploaded.
struct fakearrays
{
    std::vector<vertexarray *> arrays;

    // Builds a zeroed array around a copy of the given batches and counts them as opaque, so a
    // test that wants blend or alpha batches must lower opaquebatches and set the other counts
    // itself. The pointer stays owned by this struct.
    vertexarray *add(uint32_t buffer, const std::vector<texturebatch> &batches, uintptr_t indexdata = 0)
    {
        vertexarray *va = (vertexarray *)memalloc(sizeof(vertexarray));
        memset((void *)va, 0, sizeof(vertexarray));
        va->vertexbuffer = buffer;
        va->indexdata = indexdata;
        // One entry more than needed, so an empty list still asks for a block of non-zero size.
        va->texturebatches = (texturebatch *)memalloc(sizeof(texturebatch) * (batches.size() + 1));
        memcpy((void *)va->texturebatches, batches.data(), sizeof(texturebatch) * batches.size());
        va->opaquebatches = int32_t(batches.size());
        arrays.push_back(va);
        return va;
    }

    ~fakearrays()
    {
        // Each array owns two blocks, and the batch list goes first because its pointer lives
        // inside the array. Queue records point into both blocks, so the queue has to be emptied
        // before this runs.
        for(vertexarray *va : arrays)
        {
            memfree(va->texturebatches);
            memfree(va);
        }
    }
};

// The defaults give batches of one texture the same sort key, so a test varies just the field it
// is about. length[0] is where the first run ends and length[1] where the whole batch ends;
// setting both alike leaves the second run empty.
texturebatch batchof(uint16_t texture, uint16_t lightmap = 2, uint16_t envmap = 1, uint8_t axis = 3, uint16_t length = 6)
{
    texturebatch b;
    memset((void *)&b, 0, sizeof(b));
    b.texture = texture;
    b.lightmapid = lightmap;
    b.envmap = envmap;
    b.axis = axis;
    b.length[0] = b.length[1] = length;
    return b;
}

// The three values go together: records are reached by index from batchhead, so a head left over
// from an earlier test would lead into stale records. The empty head is -1 because 0 is a valid
// index.
void emptyqueue()
{
    batchrecords.count = 0;
    batchhead = -1;
    batchgroups = 0;
}

// The groups in order, each as the list of its members' arrays and texture.
std::vector<std::vector<std::pair<const vertexarray *, int>>> groups()
{
    std::vector<std::vector<std::pair<const vertexarray *, int>>> out;
    // Two chains run through the same records: next leads from one group's head to the next
    // group's, samenext from a head through the members of its group. Both are indices, and a
    // negative one ends the chain.
    for(int g = batchhead; g >= 0; g = batchrecords[g].next)
    {
        out.emplace_back();
        for(int r = g; r >= 0; r = batchrecords[r].samenext)
            out.back().push_back({batchrecords[r].va, batchrecords[r].batch->texture});
    }
    return out;
}

class BatchQueue : public testing::Test
{
protected:
    void SetUp() override
    {
        renderpath = 0;
        emptyqueue();
        // Gives textures 0 to 3, the ones the grouping tests use, a vslot of their own.
        for(int i = 0; i < 4; i++)
            appendvslot();
    }
    // The queue is emptied first because its records hold pointers to vslots and to the fake
    // arrays. The arrays themselves are freed later, when the fixture is destroyed.
    void TearDown() override
    {
        emptyqueue();
        emptyslots();
    }
    fakearrays fake;
};

TEST_F(BatchQueue, ArraysSharingABufferAndKeyFormOneGroup)
{
    vertexarray *a = fake.add(5, {batchof(1)}), *b = fake.add(5, {batchof(1)}), *c = fake.add(5, {batchof(1)});
    // With a null batch list queuebatches takes the array's own list and indexdata. The drawing
    // tests further down pass a list, its count and its index offset instead.
    queuebatches(0, a, nullptr, 0, 0);
    queuebatches(0, b, nullptr, 0, 0);
    EXPECT_EQ(batchgroups, 1);
    // a group of one takes the newer batch as its head
    auto g = groups();
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0], (std::vector<std::pair<const vertexarray *, int>>{{b, 1}, {a, 1}}));
    // a longer group takes the next one at its end
    queuebatches(0, c, nullptr, 0, 0);
    g = groups();
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0], (std::vector<std::pair<const vertexarray *, int>>{{b, 1}, {a, 1}, {c, 1}}));
}

TEST_F(BatchQueue, GroupsFollowBufferThenTextureLightmapEnvmapAndAxis)
{
    // Texture 0 is the lowest in the test, so this array can come last only if buffer 9 is
    // compared before the texture. It is also queued first, which shows that arrival order does
    // not decide.
    vertexarray *late = fake.add(9, {batchof(0)});
    vertexarray *early = fake.add(3, {batchof(2), batchof(2, 7), batchof(2, 7, 4), batchof(2, 7, 4, 1)});
    vertexarray *middle = fake.add(3, {batchof(1), batchof(2, 2, 1, 0)});
    queuebatches(0, late, nullptr, 0, 0);
    queuebatches(0, early, nullptr, 0, 0);
    queuebatches(0, middle, nullptr, 0, 0);
    std::vector<std::pair<uint32_t, std::vector<int>>> order;
    for(int g = batchhead; g >= 0; g = batchrecords[g].next)
    {
        const texturebatch *t = batchrecords[g].batch;
        order.push_back({batchrecords[g].va->vertexbuffer, {t->texture, t->lightmapid, t->envmap, t->axis}});
    }
    // Read as buffer, then texture, lightmap, envmap and axis. {2, 7, 1, 3} comes before {2, 7, 4,
    // 1} because envmap 1 against 4 is settled before the axis is looked at. No two keys are
    // equal, so 1 + 4 + 2 batches make 7 groups.
    const std::vector<std::pair<uint32_t, std::vector<int>>> want = {
        {3, {1, 2, 1, 3}}, {3, {2, 2, 1, 0}}, {3, {2, 2, 1, 3}}, {3, {2, 7, 1, 3}}, {3, {2, 7, 4, 1}}, {3, {2, 7, 4, 3}}, {9, {0, 2, 1, 3}},
    };
    EXPECT_EQ(order, want);
    EXPECT_EQ(batchgroups, 7);
}

TEST_F(BatchQueue, ShaderPathsSortByLightsShaderAndParametersBeforeTexture)
{
    renderpath = 2;
    shaderrecord shaders[2];
    slot owners[3];
    memset((void *)owners, 0, sizeof(owners));
    // The sort compares shader addresses, so the test finds out which of the two records lies
    // lower instead of assuming it.
    shaderrecord *low = &shaders[0] < &shaders[1] ? &shaders[0] : &shaders[1], *high = low == &shaders[0] ? &shaders[1] : &shaders[0];
    owners[0].shader = high;
    owners[1].shader = low;
    owners[2].shader = low;
    slotparam p = {nullptr, 0, -1, -1, {0, 0, 0, 0}};
    dynarrayadd(owners[2].params, p);
    // Texture i + 1 gets owner i: texture 1 the higher shader, texture 2 the lower one without
    // parameters, texture 3 the lower one with one parameter. That yields the order 2, 3, 1, which
    // texture numbers alone would not give.
    for(int i = 0; i < 3; i++)
        vslotlist[i + 1]->slot = &owners[i];
    // The lit array shares buffer 1 and texture 1 with the plain one, so the light mask is what
    // keeps their batches apart.
    vertexarray *lit = fake.add(1, {batchof(1)}), *plain = fake.add(1, {batchof(1), batchof(2), batchof(3)});
    lit->dynlightmask = 1;
    queuebatches(0, lit, nullptr, 0, 0);
    queuebatches(0, plain, nullptr, 0, 0);
    std::vector<std::pair<const vertexarray *, int>> order;
    for(int g = batchhead; g >= 0; g = batchrecords[g].next)
        order.push_back({batchrecords[g].va, batchrecords[g].batch->texture});
    // no lights first; then the lower shader address, fewer parameters first
    const std::vector<std::pair<const vertexarray *, int>> want = {{plain, 2}, {plain, 3}, {plain, 1}, {lit, 1}};
    EXPECT_EQ(order, want);
    // The owners are locals of this test, so the vslots must let go of them before TearDown clears
    // the slots.
    for(int i = 0; i < 3; i++)
        vslotlist[i + 1]->slot = nullptr;
    dynarrayfree(owners[2].params);
    renderpath = 0;
}

TEST_F(BatchQueue, IndicesAdvanceByEachBatchAndAlphaListsFollowTheOthers)
{
    vertexarray *va = fake.add(1, {batchof(1, 2, 1, 3, 12), batchof(2, 2, 1, 3, 6), batchof(3, 2, 1, 3, 9), batchof(2, 2, 1, 3, 3)}, 1000);
    // The list is laid out as opaque, blend, then alpha back batches, and the triangle counts
    // match the lengths: 12 + 6 indices are 6 triangles, 9 are 3, and 3 are 1.
    va->opaquebatches = 2;
    va->trianglecount = 6;
    va->blendbatches = 1;
    va->blendtriangles = 3;
    va->alphabackbatches = 1;
    va->alphabacktriangles = 1;
    queuebatches(0, va, nullptr, 0, 0);
    ASSERT_EQ(batchrecords.count, 2);
    EXPECT_EQ(batchrecords[0].indices, 1000u);
    // Indices are two bytes wide, so the 12 indices of the first batch put the second at 1000 + 24
    // = 1024.
    EXPECT_EQ(batchrecords[1].indices, 1000u + 12 * 2);
    emptyqueue();
    // Queue kind 1 takes the alpha back list. It skips two opaque batches and one blend batch,
    // landing on entry 3, and steps over 6 + 3 triangles of three two-byte indices: 1000 + 54 =
    // 1054.
    queuebatches(1, va, nullptr, 0, 0);
    ASSERT_EQ(batchrecords.count, 1);
    EXPECT_EQ(batchrecords[0].batch, &va->texturebatches[3]);
    EXPECT_EQ(batchrecords[0].indices, 1000u + (6 + 3) * 3 * 2);
}

TEST_F(BatchQueue, ATextureOutOfRangeTakesTheFallbackVslot)
{
    // Far past the few vslots that SetUp made. The record must still carry a usable vslot, since
    // later steps read through it.
    vertexarray *va = fake.add(1, {batchof(60000)});
    queuebatches(0, va, nullptr, 0, 0);
    ASSERT_EQ(batchrecords.count, 1);
    EXPECT_EQ(batchrecords[0].vs, getvslot(60000, false));
    EXPECT_NE(batchrecords[0].vs, nullptr);
}

// ---- texture scroll ----

struct scrollcase
{
    // Scroll rates are per millisecond of game time; s and t are the offsets expected once 1000 ms
    // have passed, so a rate of 0.01 gives 10.
    float scrolls, scrollt;
    int rotation;
    float s, t;
};

TEST(TexGen, ScrollFollowsRotationSigns)
{
    renderpath = 2;
    gamemillis = 1000;
    // Rotations 1, 3 and 5 swap the axes as well as changing signs. With rotation 3 and rates 0.01
    // and 0.02, s becomes -0.02 * 1000 = -20 and t becomes 0.01 * 1000 = 10. Rotation 2 keeps the
    // axes and turns s to -10.
    const scrollcase cases[] = {
        {0.01f, 0, 0, 10, 0}, {0.01f, 0, 2, -10, 0}, {0.01f, 0, 1, 0, -10}, {0.01f, 0.02f, 3, -20, 10}, {0, 0.01f, 5, 0, -10},
    };
    for(const scrollcase &c : cases)
    {
        vslot vs;
        memset((void *)&vs, 0, sizeof(vs));
        vs.scrolls = c.scrolls;
        vs.scrollt = c.scrollt;
        vs.rotation = c.rotation;
        // The state keeps the scroll that was last set, so every case starts from a new one. The
        // same values must also arrive in vertex parameter slot 0, where the shader reads them.
        worldrenderstate state;
        updatetexgen(state, 0, nullptr, &vs);
        EXPECT_FLOAT_EQ(state.texgenscroll[0], c.s) << "rotation " << c.rotation;
        EXPECT_FLOAT_EQ(state.texgenscroll[1], c.t) << "rotation " << c.rotation;
        EXPECT_FLOAT_EQ(vertexparamslots[0].val[0], c.s);
        EXPECT_FLOAT_EQ(vertexparamslots[0].val[1], c.t);
        EXPECT_EQ(state.texgendim, 0);
    }
    gamemillis = 0;
}

// ---- shader variants ----

class Variants : public testing::Test
{
protected:
    void SetUp() override
    {
        renderpath = 1;
        base.name = (char *)"base";
        // The base is its own detail shader, so a result of &base means that the choice fell back
        // past the variants.
        base.detailshader = &base;
        for(int row = 0; row < MAXVARIANTROWS; row++)
            for(int i = 0; i < 3; i++)
            {
                shaderrecord &v = variant[row][i];
                v.name = (char *)"variant";
                dynarrayadd(base.variants[row], &v);
            }
        curshader = nullptr;
    }
    void TearDown() override
    {
        // The rows hold pointers to records that belong to the fixture, so just the lists are
        // freed here. The names are string literals and are cleared before the records are
        // destroyed.
        for(auto &row : base.variants)
            dynarrayfree(row);
        for(auto &row : variant)
            for(shaderrecord &v : row)
                v.name = nullptr;
        base.name = nullptr;
        glareview = false;
        refracting = 0;
        waterfading = false;
        curshader = nullptr;
    }
    shaderrecord *bound(worldrenderstate &state, bool shadowed)
    {
        // Clearing curshader first makes the result tell what this one call bound; null means it
        // bound nothing.
        curshader = nullptr;
        setbatchshader(state, &base, nullptr, nullptr, shadowed);
        return curshader;
    }
    shaderrecord base;
    shaderrecord variant[MAXVARIANTROWS][3];
};

TEST_F(Variants, RowsByLightsShadowAndWater)
{
    worldrenderstate state;
    EXPECT_EQ(bound(state, false), &base);
    state.visibledynlights = 2;
    // In row 0 the column is the light count less one, since no lights means the base shader
    // itself: 2 lights give column 1.
    EXPECT_EQ(bound(state, false), &variant[0][1]);
    // past the row's end: its last variant
    state.visibledynlights = 7;
    EXPECT_EQ(bound(state, false), &variant[0][2]);
    // an invalid variant gives way to the one below it
    state.visibledynlights = 2;
    variant[0][1].type |= SHADER_INVALID;
    EXPECT_EQ(bound(state, false), &variant[0][0]);
    state.visibledynlights = 1;
    // The other rows keep a variant for no lights in column 0, so here the column equals the light
    // count. The row is 1 for shadow plus 2 for fading water, which makes 3 when both apply.
    EXPECT_EQ(bound(state, true), &variant[1][1]);
    refracting = -1;
    waterfading = true;
    EXPECT_EQ(bound(state, false), &variant[2][1]);
    EXPECT_EQ(bound(state, true), &variant[3][1]);
    // blend geometry in a fading refraction keeps the plain rows
    state.blending = true;
    EXPECT_EQ(bound(state, false), &variant[0][0]);
    state.blending = false;
    // every variant of a row invalid: the detail shader
    for(shaderrecord &v : variant[0])
        v.type |= SHADER_INVALID;
    refracting = 0;
    // Three lights start at column 2, and the search steps down through 1 and 0 before it gives up
    // on the row.
    state.visibledynlights = 3;
    EXPECT_EQ(bound(state, false), &base);
}

TEST_F(Variants, GlareViewPicksItsRowAndNeverBindsNothing)
{
    worldrenderstate state;
    glareview = true;
    state.visibledynlights = 2;
    // In the glare row the column does not follow the light count: two lights still give column 0,
    // and blending gives column 1.
    EXPECT_EQ(bound(state, false), &variant[4][0]);
    state.blending = true;
    EXPECT_EQ(bound(state, false), &variant[4][1]);
    state.blending = false;
    // With this bit set on column 0, the same opaque bind moves on to column 2.
    variant[4][0].type |= 8;
    EXPECT_EQ(bound(state, false), &variant[4][2]);
    // no usable glare variant and no glare shader defined: the detail shader
    for(shaderrecord &v : variant[4])
        v.type |= SHADER_INVALID;
    EXPECT_EQ(bound(state, false), &base);
}

TEST_F(Variants, FixedFunctionAndShadersWithoutDetailBindNothing)
{
    worldrenderstate state;
    renderpath = 0;
    EXPECT_EQ(bound(state, false), nullptr);
    renderpath = 1;
    base.detailshader = nullptr;
    EXPECT_EQ(bound(state, false), nullptr);
    base.detailshader = &base;
}

} // namespace

// ---- drawing a queue on the GLSL path, its draws and program binds counted ----


namespace
{

struct drawrecord
{
    GLsizei count;
    uintptr_t indices;
};

std::vector<drawrecord> draws;
std::vector<GLuint> programs;
PFNGLDRAWRANGEELEMENTSEXTPROC realdrawrange = nullptr;
PFNGLUSEPROGRAMPROC realuseprogram = nullptr;

void APIENTRY countdrawrange(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type, const void *indices)
{
    // Notes the call and passes it on, so the GL state stays what the engine expects.
    draws.push_back({count, uintptr_t(indices)});
    realdrawrange(mode, start, end, count, type, indices);
}

void APIENTRY countuseprogram(GLuint program)
{
    programs.push_back(program);
    realuseprogram(program);
}

class BatchDraws : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(context.open(2)) << context.failure;
        texturesready = true;
        workingdirectory here(PROJECT_SOURCE_DIR);
        ASSERT_TRUE(loadfallbacktexture());
        readshaderdefs();
        buildworldscene(scene);
        rebuildgeometry(true);
        // two arrays in one vertex buffer that both start with floor faces
        for(vertexarray *va : worldvertexarrays)
        {
            // Six indices are two triangles, the least that can be split into two non-empty runs
            // of whole triangles.
            if(va->opaquebatches <= 0 || va->texturebatches[0].texture != scene.floor || va->texturebatches[0].length[1] < 6)
                continue;
            if(!first)
                first = va;
            else if(!second && va->vertexbuffer == first->vertexbuffer)
                second = va;
        }
        ASSERT_NE(second, nullptr);
        realdrawrange = glDrawRangeElementsEXT_;
        realuseprogram = glUseProgram_;
        // Without ranged draws the engine would not go through the replaced pointer and the counts
        // would mean nothing.
        ASSERT_TRUE(glcaps.hasdrawrange && realdrawrange);
        glDrawRangeElementsEXT_ = countdrawrange;
        glUseProgram_ = countuseprogram;
    }
    void TearDown() override
    {
        // TearDown also runs after a failed assertion in SetUp, when the real functions may not
        // have been saved yet.
        if(realdrawrange)
            glDrawRangeElementsEXT_ = realdrawrange;
        if(realuseprogram)
            glUseProgram_ = realuseprogram;
        emptyqueue();
    }
    // Draws the queue in a fresh pass and returns the draws and binds it made.
    void drawqueue()
    {
        worldrenderstate state;
        beginworldgeometry(state, 0, false);
        glEnableClientState(GL_VERTEX_ARRAY);
        // Forgetting the bound shader forces the first group to bind again. The logs are cleared
        // after this, so calls made while setting up the pass are not counted.
        unbindshader();
        curshader = nullptr;
        draws.clear();
        programs.clear();
        drawbatches(state, WPASS_LIGHTMAP);
        glDisableClientState(GL_VERTEX_ARRAY);
        endworldgeometry(state, 0, false);
    }
    // A copy of the array's first batch whose first run ends after `first` indices.
    texturebatch splitbatch(const vertexarray *va, int firstrun)
    {
        texturebatch b = va->texturebatches[0];
        b.length[0] = uint16_t(firstrun);
        // length[1] keeps the batch's total, so the second run covers the rest. A ranged draw
        // needs bounds that enclose its indices, so both runs use the first run's. The queue
        // stores a pointer to the batch, so the caller's copy must outlive drawqueue.
        b.minvert[1] = b.minvert[0];
        b.maxvert[1] = b.maxvert[0];
        return b;
    }
    shadercontext context;
    worldscene scene;
    vertexarray *first = nullptr, *second = nullptr;
};

TEST_F(BatchDraws, OneGroupBindsOnceAndDrawsEachArray)
{
    first->shadowed = second->shadowed = 0;
    queuebatches(0, first, first->texturebatches, 1, first->indexdata);
    queuebatches(0, second, second->texturebatches, 1, second->indexdata);
    EXPECT_EQ(batchgroups, 1);
    // These counters run on across draws, so the test compares differences.
    const int32_t calls = drawcallcount, groups = batchdrawcount;
    drawqueue();
    ASSERT_EQ(draws.size(), 2u);
    // The array queued second became the head of the pair, so it is drawn first.
    EXPECT_EQ(draws[0].count, second->texturebatches[0].length[1]);
    EXPECT_EQ(draws[1].count, first->texturebatches[0].length[1]);
    EXPECT_EQ(programs.size(), 1u);
    EXPECT_EQ(programs[0], stdworldshader->detailshader->program);
    EXPECT_EQ(drawcallcount - calls, 2);
    EXPECT_EQ(batchdrawcount - groups, 1);
    EXPECT_EQ(batchhead, -1) << "the flush empties the queue";
}

TEST_F(BatchDraws, AShadowedArrayDrawsItsSecondRunWithTheShadowVariant)
{
    // Row 1, column 0: the shadow variant for no lights.
    shaderrecord *shadowvariant = pickvariant(stdworldshader->detailshader, 1, 0, nullptr);
    ASSERT_NE(shadowvariant, nullptr);
    const int total = first->texturebatches[0].length[1];
    // Half the triangles, rounded down and counted in indices, so the cut never falls inside a
    // triangle: 6 gives 3, 18 gives 9, 30 gives 15.
    const int split = total / 6 * 3;
    texturebatch plain = first->texturebatches[0], shadowed = splitbatch(second, split);
    first->shadowed = 0;
    second->shadowed = 1;
    queuebatches(0, first, &plain, 1, first->indexdata);
    queuebatches(0, second, &shadowed, 1, second->indexdata);
    const int32_t groups = batchdrawcount;
    drawqueue();
    ASSERT_EQ(draws.size(), 3u);
    // the first sweep: the plain array whole, then the first run
    EXPECT_EQ(draws[0].count, split);
    EXPECT_EQ(draws[1].count, total);
    EXPECT_EQ(draws[2].count, shadowed.length[1] - split);
    // The second run starts where the first ended, two bytes per index: a split of 3 moves the
    // offset by 6.
    EXPECT_EQ(draws[2].indices, second->indexdata + uintptr_t(split) * 2);
    ASSERT_EQ(programs.size(), 2u);
    EXPECT_EQ(programs[0], stdworldshader->detailshader->program);
    EXPECT_EQ(programs[1], shadowvariant->program);
    EXPECT_EQ(batchdrawcount - groups, 2);
    second->shadowed = 0;
}

TEST_F(BatchDraws, AnEmptyFirstRunDrawsOnlyTheSecond)
{
    shaderrecord *shadowvariant = pickvariant(stdworldshader->detailshader, 1, 0, nullptr);
    ASSERT_NE(shadowvariant, nullptr);
    texturebatch allsecond = splitbatch(second, 0);
    second->shadowed = 1;
    queuebatches(0, second, &allsecond, 1, second->indexdata);
    const int32_t groups = batchdrawcount;
    drawqueue();
    // The first sweep has nothing to draw, so it must not bind the plain program or count as a
    // group drawn either.
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].count, allsecond.length[1]);
    ASSERT_EQ(programs.size(), 1u);
    EXPECT_EQ(programs[0], shadowvariant->program);
    EXPECT_EQ(batchdrawcount - groups, 1);
    second->shadowed = 0;
}

TEST_F(BatchDraws, MissingDepthShadersAreSkipped)
{
    shaderrecord *saved[2] = {nocolorshader, nocolorglslshader};
    nocolorshader = nocolorglslshader = nullptr;
    // This test draws a whole frame and counts no calls, so the real functions go back early;
    // TearDown setting them again does no harm.
    glUseProgram_ = realuseprogram;
    glDrawRangeElementsEXT_ = realdrawrange;
    composeframe(320, 240);
    // the depth pre-pass and the query boxes drew with whatever was bound
    EXPECT_GT(worldtricount, 0);
    EXPECT_GT(queriesused(), 0);
    nocolorshader = saved[0];
    nocolorglslshader = saved[1];
}

// ---- the same draws as apitrace records them ----

// The traced child: a group of two arrays, then a group with a shadowed
// second run, each between markers. Disabled: only BatchTrace.DrawsAndBindsPerGroup
// runs it, under the tracer.
TEST_F(BatchDraws, DISABLED_TracedChild)
{
    first->shadowed = second->shadowed = 0;
    // glIsList merely asks about a name and leaves the GL state alone, so its odd argument can
    // serve as a marker in the trace. The third marker closes step 2.
    glIsList(900001);
    queuebatches(0, first, first->texturebatches, 1, first->indexdata);
    queuebatches(0, second, second->texturebatches, 1, second->indexdata);
    drawqueue();
    glIsList(900002);
    texturebatch plain = first->texturebatches[0], shadowed = splitbatch(second, first->texturebatches[0].length[1] / 6 * 3);
    second->shadowed = 1;
    queuebatches(0, first, &plain, 1, first->indexdata);
    queuebatches(0, second, &shadowed, 1, second->indexdata);
    drawqueue();
    glIsList(900003);
    second->shadowed = 0;
    glFinish();
}

// Program binds (other than 0) and ranged draws of each marked step of `apitrace dump`.
static std::map<int, std::pair<int, int>> bindsanddraws(const std::string &dump)
{
    std::map<int, std::pair<int, int>> steps;
    std::istringstream lines(dump);
    std::string line;
    int step = 0;
    while(std::getline(lines, line))
    {
        // A call line reads like "123 glUseProgram(program = 5)": the name lies between the first
        // space and the first parenthesis. Lines that do not start with a call number are passed
        // over.
        const size_t space = line.find(' '), paren = line.find('(');
        if(space == std::string::npos || paren == std::string::npos || paren < space || !isdigit((unsigned char)line[0]))
            continue;
        const std::string name = line.substr(space + 1, paren - space - 1), args = line.substr(paren + 1);
        if(name == "glIsList" && args.find("9000") != std::string::npos)
        {
            // "list = 900002)" is read from the 9 onward as 900002, which gives step 2.
            step = atoi(args.c_str() + args.find("9000")) - 900000;
            continue;
        }
        // Calls before the first marker belong to loading and set-up.
        if(step <= 0)
            continue;
        if(name == "glUseProgram" && args.find("program = 0)") == std::string::npos)
            steps[step].first++;
        // The prefix match accepts the name with or without an extension suffix.
        if(name.rfind("glDrawRangeElements", 0) == 0 || name == "glDrawElements")
            steps[step].second++;
    }
    return steps;
}

TEST(BatchTrace, DrawsAndBindsPerGroup)
{
    REQUIRE_TOOL("apitrace");
    scratchdir dir;
    const std::string trace = dir.file("batches.trace");
    // the tracer is preloaded ahead of the sanitizer's runtime
    const std::string command = "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 apitrace trace -o " + trace +
                                " /proc/" + std::to_string(getpid()) + "/exe --gtest_also_run_disabled_tests --gtest_filter=BatchDraws.DISABLED_TracedChild 2>&1";
    std::string output;
    ASSERT_TRUE(runcommand(command, output)) << output;
    // A filter that matches nothing would also end in success, so the output must say that one
    // test passed.
    ASSERT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    std::string dump;
    ASSERT_TRUE(runcommand("apitrace dump -v --color=never " + trace, dump));
    auto steps = bindsanddraws(dump);
    // one group: one program bound, one draw per array
    EXPECT_EQ(steps[1], std::make_pair(1, 2));
    // the shadowed second run draws once more under the shadow variant
    EXPECT_EQ(steps[2], std::make_pair(2, 3));
}

} // namespace
