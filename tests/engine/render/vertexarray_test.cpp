// Vertex arrays: batch order, the redirection of ambient geometry, arrays without vertices, the sky flag of the boxes and freeing.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/lighting/lighting.h"
#include "engine/render/render.h"
#include "engine/render/vertexbuffer.h"
#include "engine/texture/slots.h"
#include "engine/texture/texture.h"
#include "engine/water/water.h"
#include "engine/world/entlinks.h"
#include "tests/support/vertexarrays.h"

// Fixture for building arrays from the shared geometry collection. A test fills the collection
// with quad or emitfacelayer, turns it into an array with newvertexarray and checks the batches or
// the uploaded data. The collection, the lightmap tables and the array lists are globals, so SetUp
// and TearDown bring them back to a known state around a test.
class VertexArrays : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetgeometrycollection();
        renderpath = 2;
        startshadowcasterbox(0, 0, 0, 64);
        // lightmap texture 6 has an unlit texel at (3, 5), texture 7 none
        lightmaptextures.count = 0;
        // The table has to reach index 7, since the pages below use textures 6 and 7. An unlit
        // position of -1 means the texture has no unlit texel.
        for(int i = 0; i < 8; i++)
        {
            lightmaptexture *t = dynarrayaddzero(lightmaptextures);
            t->w = t->h = 64;
            t->unlitx = t->unlity = -1;
        }
        lightmaptextures[6].unlitx = 3;
        lightmaptextures[6].unlity = 5;
        // Page 0 draws from texture 6 and page 1 from texture 7. In the tests LM_FIRSTPAGEID is
        // therefore a lightmap with an unlit texel and LM_FIRSTPAGEID + 1 one without. Batches
        // report the texture number, 6 or 7, and not the page id.
        for(int i = 0; i < 2; i++)
            appendlightmappage()->gltex = 6 + i;
    }
    void TearDown() override
    {
        // Also frees what a test left behind when an ASSERT ended it early. The loop ends only
        // because freevertexarray takes the array out of worldvertexarrays.
        while(worldvertexarrays.count)
            freevertexarray(worldvertexarrays.last(), false);
        // Cleared by hand so that no pointer to a freed array reaches the next test.
        toplevelvas.count = 0;
        freegeometrycollection();
        dynarrayfree(lightmappages);
        dynarrayfree(lightmaptextures);
        emptyslots();
    }

    // Coordinates of the unlit texel's centre, hence the half, scaled so that 32767 is the full
    // width of 64 texels and rounded up. For u, 3.5 * 32767 / 64 = 1791.95 gives 1792; for v, 5.5
    // * 32767 / 64 = 2815.91 gives 2816.
    static int16_t unlitu() { return int16_t(ceilf(3.5f * 32767.0f / 64)); }
    static int16_t unlitv() { return int16_t(ceilf(5.5f * 32767.0f / 64)); }

    // An upward quad of texture at height z, lit by lightmapid (with a run
    // of lightmap coordinates when it names a page).
    static void quad(uint16_t texture, uint8_t lightmapid, float z, float x = 0)
    {
        const float corners[4][3] = {{x, 0, z}, {x + 8, 0, z}, {x + 8, 8, z}, {x, 8, z}};
        facevertex run[4] = {};
        for(int i = 0; i < 4; i++)
        {
            run[i].u = uint16_t(128 * (10 + i));
            run[i].v = uint16_t(128 * 20);
        }
        emitfacelayer(getvslot(texture, false), 5, corners, 0, texture, lightmapid, lightmapid >= LM_FIRSTPAGEID ? run : nullptr, 4, -1, 0, 0,
                      false, 0x20);
    }

    // Reads an array's geometry back from its buffers. The flush comes first so that geometry
    // still waiting in the shared buffer is uploaded before the fetch. The fetch hands over two
    // allocated blocks, which are copied and freed here. When there is nothing to fetch, both
    // results are empty.
    static std::vector<worldvertex> uploaded(const vertexarray *va, std::vector<uint16_t> &indices)
    {
        flushsharedbuffer(-1);
        uint16_t *ind = nullptr;
        uint8_t *verts = nullptr;
        std::vector<worldvertex> out;
        indices.clear();
        if(!fetchvageometry(va, ind, verts))
            return out;
        // trianglecount covers the opaque batches only, so indices of blend and alpha batches are
        // not returned.
        indices.assign(ind, ind + va->trianglecount * 3);
        out.resize(size_t(va->vertexcount));
        memcpy(out.data(), verts, out.size() * sizeof(worldvertex));
        memfree(ind);
        memfree(verts);
        return out;
    }
};

// Sets the fields the comparison cases vary, as a fresh batchkey is filled by hand. The defaults
// describe a plain opaque key, so a case names only what differs; note that the parameter order is
// not the order of comparison.
static batchkey key(uint16_t texture, uint16_t lightmapid = 0, uint8_t layer = 0x20, uint8_t alpha = 0, uint16_t envmap = 0, uint8_t axis = 3)
{
    batchkey k;
    k.texture = texture;
    k.lightmapid = lightmapid;
    k.envmap = envmap;
    k.axis = axis;
    k.layer = layer;
    k.alpha = alpha;
    return k;
}

TEST_F(VertexArrays, BatchKeyOrder)
{
    struct ordercase
    {
        batchkey a, b;
        bool less;
    };
    // The pairs are built so that a later criterion would give the opposite answer. In the first,
    // texture 9 against 1 would put a last, but alpha 0 against 1 decides before the texture is
    // looked at.
    const ordercase cases[] = {
        {key(9, 0, 0x20, 0), key(1, 0, 0x20, 1), true},   // alpha first
        {key(9, 0, 0x60, 0), key(1, 0, 0x20, 2), true},
        {key(9, 0, 0x20), key(1, 0, 0x60), true},         // then the layer
        {key(5, 7), key(5, 6), false},                    // one texture: lightmap
        {key(5, 6, 0x20, 0, 2), key(5, 6, 0x20, 0, 1), false},
        {key(5, 6, 0x20, 0, 1, 2), key(5, 6, 0x20, 0, 1, 3), true},
        {key(5, 6), key(5, 6), false},                    // equal keys are not less
        {key(4, 9), key(5, 1), true},                     // else the texture
        {key(6, 1), key(5, 9), false},
    };
    for(int path : {0, 2})
    {
        // The order must not depend on the render path. SetUp puts the path back to 2 for the next
        // test.
        renderpath = path;
        for(const ordercase &c : cases)
            EXPECT_EQ(batchkeyless(c.a, c.b), c.less) << c.a.texture << " " << c.b.texture << " path " << path;
    }
}

TEST_F(VertexArrays, AmbientGeometryJoinsTheLitBatchAtTheUnlitTexel)
{
    // the lit face and the ambient one meet in either order in the table
    for(int order = 0; order < 2; order++)
    {
        // Starts the second order from an empty collection; otherwise the quads of the first would
        // be counted again.
        resetgeometrycollection();
        if(order)
            quad(1, 0, 16);
        quad(1, LM_FIRSTPAGEID, 8);
        if(!order)
            quad(1, 0, 16);
        vertexarray *va = newvertexarray(0, 0, 0, 64);
        ASSERT_EQ(va->opaquebatches, 1) << order;
        EXPECT_EQ(va->texturebatches[0].lightmapid, 6);
        EXPECT_EQ(va->texturebatches[0].length[1], 12);
        EXPECT_EQ(va->trianglecount, 4);
        std::vector<uint16_t> indices;
        std::vector<worldvertex> verts = uploaded(va, indices);
        ASSERT_EQ(indices.size(), 12u);
        // A quad is two triangles, so six indices. The ambient quad's six follow the lit ones
        // whichever was emitted first, and its four corners share one lightmap position because it
        // has no lightmap of its own.
        for(int i = 6; i < 12; i++)
        {
            const worldvertex &v = verts[indices[i]];
            EXPECT_EQ(v.pos[2], 16);
            EXPECT_EQ(v.lm[0], unlitu());
            EXPECT_EQ(v.lm[1], unlitv());
        }
        resetgeometrycollection();
        freevertexarray(va, false);
    }
}

TEST_F(VertexArrays, AmbientKeyBeforeTheLitOnesTakesTheFirstUnlitTexture)
{
    quad(1, 0, 8);
    quad(2, LM_FIRSTPAGEID, 8, 16);
    // a lit key on a texture without unlit texel changes nothing
    quad(3, LM_FIRSTPAGEID + 1, 8, 32);
    // Switched after the quads are collected but before the array is built, because building is
    // what puts the vertices into the form of the path.
    renderpath = 0;
    vertexarray *va = newvertexarray(0, 0, 0, 64);
    ASSERT_EQ(va->opaquebatches, 3);
    EXPECT_EQ(va->texturebatches[0].texture, 1);
    EXPECT_EQ(va->texturebatches[0].lightmapid, 6);
    EXPECT_EQ(va->texturebatches[2].lightmapid, 7);
    std::vector<uint16_t> indices;
    std::vector<worldvertex> verts = uploaded(va, indices);
    ASSERT_EQ(indices.size(), 18u);
    // the fixed-function form keeps the lightmap coordinates as floats
    float lm[2];
    memcpy(lm, verts[indices[0]].lm, sizeof(lm));
    EXPECT_FLOAT_EQ(lm[0], unlitu() / 32767.0f);
    EXPECT_FLOAT_EQ(lm[1], unlitv() / 32767.0f);
}

TEST_F(VertexArrays, AmbientRedirectionKeepsTheVertexWhenTheStoreIsFull)
{
    // the ambient quad shares the lit quad's vertices, so its corners need
    // copies at the unlit texel
    const float corners[4][3] = {{0, 0, 8}, {8, 0, 8}, {8, 8, 8}, {0, 8, 8}};
    facevertex run[4] = {};
    for(int i = 0; i < 4; i++)
        run[i].u = uint16_t(128 * (10 + i));
    // First pass: four shared vertices plus four copies make 8. Second pass: the store is at its
    // limit, no copy can be added and the count stays at MAXWORLDVERTICES.
    for(int full = 0; full < 2; full++)
    {
        resetgeometrycollection();
        emitfacelayer(getvslot(1, false), 5, corners, 0, 1, LM_FIRSTPAGEID, run, 4, -1, 0, 0, false, 0x20);
        emitfacelayer(getvslot(1, false), 5, corners, 0, 1, 0, nullptr, 4, -1, 0, 0, false, 0x20);
        ASSERT_EQ(regioncollection.vertices.count, 4);
        if(full)
        {
            worldvertex filler = {};
            setdefaultdirections(filler);
            // The loop needs vertices that are never merged with stored ones, or the count would
            // stop growing. Deriving x from the count keeps them distinct: 104, 105 and so on,
            // clear of the quad's 0 to 8.
            while(regioncollection.vertices.count < MAXWORLDVERTICES)
            {
                filler.pos[0] = float(100 + regioncollection.vertices.count);
                insertworldvertex(filler);
            }
        }
        vertexarray *va = newvertexarray(0, 0, 0, 64);
        ASSERT_EQ(va->opaquebatches, 1);
        EXPECT_EQ(va->texturebatches[0].length[1], 12);
        EXPECT_EQ(va->vertexcount, full ? MAXWORLDVERTICES : 8);
        std::vector<uint16_t> indices;
        std::vector<worldvertex> verts = uploaded(va, indices);
        ASSERT_EQ(indices.size(), 12u);
        for(int i = 6; i < 12; i++)
        {
            // A copy that could not be stored must not leave an index past the end of the array.
            ASSERT_LT(indices[i], va->vertexcount);
            // full: the shared lit vertex stays; else a copy at the unlit texel
            EXPECT_EQ(verts[indices[i]].lm[0] == unlitu(), !full) << full << " " << i;
        }
        freevertexarray(va, false);
    }
}

TEST_F(VertexArrays, ArraysWithoutVertices)
{
    materialquad q = {};
    q.origin[0] = q.origin[1] = q.origin[2] = 8;
    q.rsize = q.csize = 8;
    q.material = MAT_WATER;
    q.orient = 5;
    dynarrayadd(regioncollection.materialquads, q);
    vertexarray *water = newvertexarray(0, 0, 0, 64);
    // Empties the collection so that the second array gets the model alone. The water array must
    // still have its quad afterwards.
    resetgeometrycollection();
    entlinkrecord record = {};
    dynarrayadd(regioncollection.mapmodels, &record);
    vertexarray *models = newvertexarray(64, 0, 0, 64);
    resetgeometrycollection();
    flushsharedbuffer(-1);
    for(vertexarray *va : {water, models})
    {
        EXPECT_EQ(va->vertexcount, 0);
        EXPECT_EQ(va->vertexbuffer, 0u);
        EXPECT_EQ(va->indexbuffer, 0u);
        EXPECT_EQ(va->opaquebatches, 0);
        EXPECT_EQ(va->texturebatches, nullptr);
        // -1 marks a box that has not been computed yet.
        EXPECT_EQ(va->bbmin[0], -1);
    }
    ASSERT_EQ(water->materialquadcount, 1);
    EXPECT_EQ(water->materialquads[0].origin[0], 8);
    ASSERT_EQ(models->mapmodels.count, 1);
    EXPECT_EQ(models->mapmodels[0], &record);
    uint16_t *ind = nullptr;
    uint8_t *verts = nullptr;
    // On failure the pointers stay null, so a caller such as uploaded can return without freeing.
    EXPECT_FALSE(fetchvageometry(water, ind, verts));
    EXPECT_EQ(ind, nullptr);
    EXPECT_EQ(verts, nullptr);
}

TEST_F(VertexArrays, SkyFlagOfTheBoxes)
{
    struct skycase
    {
        int mask;
        int bordersky;
        int32_t lo[3], hi[3];
        bool flag;
    };
    // the cell is (0, 0, 0) .. (64, 64, 64); mask 0x10 is the sky below
    const skycase cases[] = {
        {0, 6, {0, 0, 0}, {64, 64, 64}, false},
        {0x10, 0, {10, 10, 10}, {20, 20, 20}, true},  // no border sky: set
        {0x10, 6, {0, 0, 0}, {64, 64, 30}, true},     // covers x, y, reaches low z
        {0x10, 6, {0, 0, 1}, {64, 64, 30}, false},    // misses the low side
        {0x10, 6, {0, 8, 0}, {64, 64, 30}, false},    // a part of its side only
        {0x30, 6, {0, 0, 0}, {64, 64, 63}, false},
        {0x03, 6, {0, 0, 0}, {64, 64, 64}, true},
    };
    for(const skycase &c : cases)
    {
        resetgeometrycollection();
        regioncollection.skyfacemask = c.mask;
        for(int i = 0; i < c.bordersky; i++)
            dynarrayadd(regioncollection.borderskyindices, uint16_t(0));
        vertexarray *va = newvertexarray(0, 0, 0, 64);
        // The array holds no faces, so its geometry box is written directly to the case's values.
        memcpy(va->geometrymin, c.lo, sizeof(c.lo));
        memcpy(va->geometrymax, c.hi, sizeof(c.hi));
        // a fresh array's box is stale, so even a plain recompute runs
        recomputevaboxes(va, false);
        EXPECT_EQ(va->bbmin[2], c.lo[2]);
        EXPECT_EQ((va->skyfacemask & 0x80) != 0, c.flag) << c.mask << " " << c.lo[1] << " " << c.hi[2];
        // without force a computed box stays
        va->geometrymin[0] = 5;
        // geometrymin now says 5, so bbmin would become 5 if the box were computed again.
        recomputevaboxes(va, false);
        EXPECT_EQ(va->bbmin[0], c.lo[0]);
        freevertexarray(va, false);
    }
}

// Builds top, mid under it and two arrays under mid, then frees from the middle upwards. Children
// move to the freed array's parent in their old order.
TEST_F(VertexArrays, FreeingHandsChildrenToTheParent)
{
    vertexarray *top = nestedvertexarray(nullptr);
    vertexarray *mid = nestedvertexarray(top);
    vertexarray *low[2] = {nestedvertexarray(mid), nestedvertexarray(mid)};
    dynarrayadd(toplevelvas, top);
    freevertexarray(mid, true);
    ASSERT_EQ(top->children.count, 2);
    EXPECT_EQ(top->children[0], low[0]);
    EXPECT_EQ(top->children[1], low[1]);
    EXPECT_EQ(low[1]->parent, top);
    // a top-level array leaves the top-level list; its children become top level
    freevertexarray(top, true);
    // The list ends empty although both remaining arrays now have no parent: freeing clears their
    // parent but does not enter them in toplevelvas.
    EXPECT_EQ(toplevelvas.count, 0);
    EXPECT_EQ(low[0]->parent, nullptr);
    EXPECT_EQ(worldvertexarrays.count, 2);
}

TEST_F(VertexArrays, TotalsAndBatchClasses)
{
    // Two slots are appended to an empty table so that vs is slot 1, the texture number passed to
    // emitfacelayer below.
    emptyslots();
    appendvslot();
    vslot *vs = appendvslot();
    vs->alphaback = 0.5f;
    const float corners[4][3] = {{0, 0, 8}, {8, 0, 8}, {8, 8, 8}, {0, 8, 8}};
    emitfacelayer(vs, 5, corners, 0, 1, 0, nullptr, 4, -1, 0, 0, false, 0x20);
    emitfacelayer(vs, 5, corners, 0, 1, 0, nullptr, 4, -1, 0, 0, false, 0x60);
    emitfacelayer(vs, 5, corners, 0, 1, 0, nullptr, 4, -1, 0, 0, true, 0x20);
    // The totals are global, so the test compares against their values before the build instead of
    // fixed numbers.
    int vertices = allvertexcount, triangles = alltrianglecount;
    vertexarray *va = newvertexarray(0, 0, 0, 64);
    EXPECT_EQ(va->opaquebatches, 1);
    EXPECT_EQ(va->blendbatches, 1);
    EXPECT_EQ(va->alphabackbatches, 1);
    // Triangles are counted by class, two for each quad, while the global total takes the sum, 6.
    // The three quads have the same corners and share four vertices, so the vertex total grows by
    // 4 and not 12.
    EXPECT_EQ(va->trianglecount, 2);
    EXPECT_EQ(va->blendtriangles, 2);
    EXPECT_EQ(va->alphabacktriangles, 2);
    // opaque, blend, alpha back: in that order, back to back
    EXPECT_EQ(va->texturebatches[1].layer, 0x60);
    EXPECT_EQ(alltrianglecount, triangles + 6);
    EXPECT_EQ(allvertexcount, vertices + 4);
    freevertexarray(va, false);
    EXPECT_EQ(alltrianglecount, triangles);
    EXPECT_EQ(allvertexcount, vertices);
}
