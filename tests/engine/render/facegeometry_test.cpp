// Face geometry of cells: which faces are drawn, their polygons, texture axes, batch keys, triangles with t-joints, limits and grass.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/lighting/lighting.h"
#include "engine/render/geometrycollection.h"
#include "engine/render/render.h"
#include "engine/texture/slots.h"
#include "engine/texture/texture.h"
#include "engine/world/world.h"
#include "tests/support/worldgen.h"

class FaceGeometry : public ::testing::Test
{
protected:
    textureentry sixtyfour;
    textureentry *oldfallback = nullptr;

    void SetUp() override
    {
        resetworld(10);
        resetgeometrycollection();
        tjoints.count = 0;
        oldfallback = fallbacktexture;
        sixtyfour.xs = sixtyfour.ys = 64;
        fallbacktexture = &sixtyfour;
        renderpath = 2;
        startshadowcasterbox(0, 0, 0, mapsize);
    }
    void TearDown() override
    {
        fallbacktexture = oldfallback;
        freegeometrycollection();
        dynarrayfree(tjoints);
        emptyslots();
        dynarrayfree(lightmappages);
        dynarrayfree(lightmaptextures);
    }

    // A solid cell alone in the air of the upper half.
    cube *lonecell(int32_t *o, int32_t &size)
    {
        cube *c = findcube(512, 512, 640, 16, o, &size);
        solidcube(c);
        return c;
    }

    static int triangles()
    {
        int n = 0;
        for(int b = 0; b < BATCHBUCKETS; b++)
            for(batchentry *e = regioncollection.buckets[b]; e; e = e->next)
                n += (e->lists[0].count + e->lists[1].count) / 3;
        return n;
    }

    static std::vector<uint16_t> allindices(const batchkey &key)
    {
        std::vector<uint16_t> out;
        batchentry *e = findbatchentry(key, false);
        if(e)
            for(int l = 0; l < 2; l++)
                out.insert(out.end(), e->lists[l].begin(), e->lists[l].end());
        return out;
    }
};

static batchkey plainkey(uint16_t texture)
{
    batchkey k = {};
    k.texture = texture;
    k.axis = 3;
    k.layer = 0x20;
    return k;
}

TEST_F(FaceGeometry, VisibilityByteChoosesTheFaces)
{
    int32_t o[3], size;
    cube *c = lonecell(o, size);
    struct viscase
    {
        uint8_t vismask, merged;
        int triangles;
    };
    const viscase cases[] = {
        {0x00, 0, 0},
        {0x40, 0, 0},        // class 0x40 without face bits: nothing
        {0x40 | 0x03, 0, 4}, // faces 0 and 1
        {0x80, 0, 12},       // every exposed face
        {0x80, 0x04, 10},    // but not a merged one
        {0xC0, 0x21, 8},
    };
    for(const viscase &v : cases)
    {
        resetgeometrycollection();
        c->vismask = v.vismask;
        c->merged = v.merged;
        emitcellfaces(c, o[0], o[1], o[2], size);
        EXPECT_EQ(triangles(), v.triangles) << int(v.vismask) << " " << int(v.merged);
        EXPECT_EQ(regioncollection.pendingworldindices, v.triangles * 3);
    }
    // each face shares its four corners; across faces only corners of equal
    // texture coordinates are shared
    EXPECT_LE(regioncollection.vertices.count, 16);
    EXPECT_GT(regioncollection.vertices.count, 8);
    c->merged = 0;
}

TEST_F(FaceGeometry, PartlyCoveredFacesGiveOneTriangleSplitFromCornerOne)
{
    int32_t o[3], size, no[3], nsize;
    cube *c = findcube(64, 64, 64, 16, o, &size);
    cube *n = findcube(80, 64, 64, 16, no, &nsize);
    c->vismask = 0x80;
    struct splitcase
    {
        uint8_t edge, value;
        int tris;
        int corners[3];
    };
    // the neighbour leaves one triangle of the +x face open; bit 2 starts
    // the split at corner 1
    const splitcase cases[] = {
        {3, 0x84, 6, {1, 3, 0}},
        {0, 0x84, 5, {1, 2, 3}},
    };
    for(const splitcase &s : cases)
    {
        solidcube(n);
        n->edges[s.edge] = s.value;
        ASSERT_EQ(exposedtris(c, 1, o[0], o[1], o[2], size, MAT_ALPHA, MAT_ALPHA), s.tris);
        resetgeometrycollection();
        emitcellfaces(c, o[0], o[1], o[2], size);
        ASSERT_EQ(triangles(), 1);
        ASSERT_EQ(regioncollection.vertices.count, 3);
        int corners[4][3];
        facecorners(c, 1, corners);
        for(int i = 0; i < 3; i++)
            for(int k = 0; k < 3; k++)
                EXPECT_EQ(regioncollection.vertices[i].pos[k], o[k] + corners[s.corners[i]][k] * size / 8.0f) << s.tris << " " << i;
    }
}

TEST_F(FaceGeometry, BentFacesSplitByTheirConvexity)
{
    int32_t o[3], size;
    cube *c = lonecell(o, size);
    c->vismask = 0x80;
    // lowering one top corner or another bends the top face both ways
    bool sawnegative = false, sawpositive = false;
    for(int e = 8; e < 12; e++)
    {
        solidcube(c);
        c->edges[e] = 0x40;
        int corners[4][3];
        facecorners(c, 5, corners);
        int convex = quadconvexity(corners[0], corners[1], corners[2], corners[3]);
        ASSERT_NE(convex, 0);
        ASSERT_FALSE(faceisflat(c, 5));
        (convex < 0 ? sawnegative : sawpositive) = true;
        resetgeometrycollection();
        c->vismask = 0x80;
        emitcellfaces(c, o[0], o[1], o[2], size);
        // the top face's first corner is the split's start
        int start = convex < 0 ? 1 : 0;
        bool found = false;
        for(const worldvertex &v : regioncollection.vertices)
            if(v.norm[2] == 255 && v.pos[0] == o[0] + corners[start][0] * size / 8.0f && v.pos[1] == o[1] + corners[start][1] * size / 8.0f)
                found = true;
        EXPECT_TRUE(found) << e;
        batchentry *entry = findbatchentry(plainkey(1), false);
        ASSERT_NE(entry, nullptr);
    }
    EXPECT_TRUE(sawnegative && sawpositive);
}

TEST_F(FaceGeometry, TextureAxesFollowTheRotation)
{
    struct axiscase
    {
        int orient, rotation;
        float s, t;
    };
    // a corner at (16, 32, 48), texture 64 x 64, scale 1 (8 texels a unit)
    const axiscase cases[] = {
        {5, 0, 2, 4},   {5, 1, 4, -2}, {5, 2, -2, -4}, {5, 3, -4, 2}, {5, 4, -2, 4}, {5, 5, 2, -4},
        {0, 0, 4, -6},  {0, 1, -6, -4}, {2, 0, 2, -6}, {3, 4, -2, -6},
    };
    for(const axiscase &a : cases)
    {
        emptyslots();
        appendvslot();
        vslot *vs = appendvslot();
        vs->rotation = a.rotation;
        resetgeometrycollection();
        const float tri[3][3] = {{16, 32, 48}, {16, 32, 48}, {16, 32, 48}};
        emitfacelayer(vs, a.orient, tri, 0, 1, 0, nullptr, 3, -1, 0, 0, false, 0x20);
        ASSERT_EQ(regioncollection.vertices.count, 1);
        EXPECT_FLOAT_EQ(regioncollection.vertices[0].tc[0], a.s) << a.orient << " " << a.rotation;
        EXPECT_FLOAT_EQ(regioncollection.vertices[0].tc[1], a.t) << a.orient << " " << a.rotation;
    }
    // offsets and scale: s = (8 / 2 / 64) x - 32 / 64
    vslot *vs = vslotlist[1];
    vs->rotation = 0;
    vs->scale = 2;
    vs->xoffset = 32;
    vs->yoffset = 16;
    resetgeometrycollection();
    const float one[3][3] = {{16, 32, 48}, {16, 32, 48}, {16, 32, 48}};
    emitfacelayer(vs, 5, one, 0, 1, 0, nullptr, 3, -1, 0, 0, false, 0x20);
    EXPECT_FLOAT_EQ(regioncollection.vertices[0].tc[0], 1.0f - 0.5f);
    EXPECT_FLOAT_EQ(regioncollection.vertices[0].tc[1], 2.0f - 0.25f);
    // a stub texture without size divides by nothing
    sixtyfour.xs = sixtyfour.ys = 0;
    vs->scale = 0;
    resetgeometrycollection();
    emitfacelayer(vs, 5, one, 0, 1, 0, nullptr, 3, -1, 0, 0, false, 0x20);
    EXPECT_TRUE(std::isfinite(regioncollection.vertices[0].tc[0]));
    EXPECT_TRUE(std::isfinite(regioncollection.vertices[0].tc[1]));
}

// W comes from the width and H from the height of the slot's first layer;
// the fallback (64 x 64 here) stands in only where there is no such texture.
TEST_F(FaceGeometry, TheSlotsFirstLayerSizesTheTexture)
{
    textureentry wide;
    wide.xs = 256;
    wide.ys = 128;
    slot layered{}, bare{};
    slotlayer first = {};
    first.kind = TEX_DIFFUSE;
    first.tex = &wide;
    dynarrayadd(layered.layers, first);
    struct sizecase
    {
        const char *what;
        slot *owner;
        textureentry *tex;
        float s, t; // at (16, 32, 48) on an upward face, scale 1
    } cases[] = {
        {"first layer", &layered, &wide, 16 * 8 / 256.0f, 32 * 8 / 128.0f},
        {"layer not loaded", &layered, nullptr, 2, 4},
        {"no layers", &bare, nullptr, 2, 4},
        {"no slot", nullptr, nullptr, 2, 4},
    };
    for(const sizecase &c : cases)
    {
        layered.layers[0].tex = c.tex;
        emptyslots();
        appendvslot();
        vslot *vs = appendvslot();
        vs->slot = c.owner;
        resetgeometrycollection();
        const float corner[3][3] = {{16, 32, 48}, {16, 32, 48}, {16, 32, 48}};
        emitfacelayer(vs, 5, corner, 0, 1, 0, nullptr, 3, -1, 0, 0, false, 0x20);
        ASSERT_EQ(regioncollection.vertices.count, 1) << c.what;
        EXPECT_FLOAT_EQ(regioncollection.vertices[0].tc[0], c.s) << c.what;
        EXPECT_FLOAT_EQ(regioncollection.vertices[0].tc[1], c.t) << c.what;
        vs->slot = nullptr;
    }
    dynarrayfree(layered.layers);
}

TEST_F(FaceGeometry, SkyFacesMakeNoBatch)
{
    int32_t o[3], size;
    cube *c = lonecell(o, size);
    for(int i = 0; i < 6; i++)
        c->texture[i] = 0;
    c->vismask = 0x40 | (1 << 5);
    emitcellfaces(c, o[0], o[1], o[2], size);
    EXPECT_EQ(triangles(), 0);
    EXPECT_EQ(regioncollection.pendingworldindices, 0);
    EXPECT_EQ(regioncollection.skyfaceindices.count, 6);
    EXPECT_EQ(regioncollection.pendingskyindices, 6);
    EXPECT_EQ(regioncollection.lowestskyz, o[2] + size);
    EXPECT_EQ(regioncollection.skyfacemask, 0x1F);
    // whatever the lightmap id
    resetgeometrycollection();
    const float quad[4][3] = {{0, 0, 100}, {8, 0, 100}, {8, 8, 96}, {0, 8, 100}};
    emitfacelayer(getvslot(0, false), 4, quad, 0, 0, 3, nullptr, 4, -1, 0, 0, false, 0x20);
    EXPECT_EQ(triangles(), 0);
    EXPECT_EQ(regioncollection.lowestskyz, 96);
    EXPECT_EQ(regioncollection.skyfacemask, 0x2F);
}

TEST_F(FaceGeometry, KeysOfLayersAlphaAndLightmaps)
{
    emptyslots();
    appendvslot();
    vslot *vs = appendvslot();
    vs->alphaback = 0;
    vs->alphafront = 0.5f;
    const float quad[4][3] = {{0, 0, 8}, {8, 0, 8}, {8, 8, 8}, {0, 8, 8}};
    emitfacelayer(vs, 5, quad, 0, 1, 0, nullptr, 4, -1, 0, 0, true, 0x20);
    batchkey k = plainkey(1);
    k.alpha = 2;
    EXPECT_EQ(allindices(k).size(), 6u);
    vs->alphaback = 0.3f;
    emitfacelayer(vs, 5, quad, 0, 1, 0, nullptr, 4, -1, 0, 0, true, 0x20);
    k.alpha = 1;
    EXPECT_EQ(allindices(k).size(), 6u);
    // a scrolling vslot keys by its face axis; a blended top layer by 0x60
    vs->scrolls = 1;
    emitfacelayer(vs, 5, quad, 0, 1, 4, nullptr, 4, -1, 0, 0, false, 0x60);
    batchkey s = plainkey(1);
    s.axis = 2;
    s.layer = 0x60;
    s.lightmapid = 4;
    EXPECT_EQ(allindices(s).size(), 6u);
    // 0x40 alone counts as a top layer
    emitfacelayer(vs, 5, quad, 0, 1, 4, nullptr, 4, -1, 0, 0, false, 0x40);
    s.layer = 0x20;
    EXPECT_EQ(allindices(s).size(), 6u);

    // a lightmap id naming no page: key 0 and no lightmap coordinates
    vs->scrolls = 0;
    resetgeometrycollection();
    facevertex run[4] = {};
    for(int i = 0; i < 4; i++)
    {
        run[i].u = uint16_t(128 * i);
        run[i].v = 64;
    }
    emitfacelayer(vs, 5, quad, 0, 1, 40, run, 4, -1, 0, 0, false, 0x20);
    EXPECT_EQ(allindices(plainkey(1)).size(), 6u);
    for(const worldvertex &v : regioncollection.vertices)
        EXPECT_TRUE(v.lm[0] == 0 && v.lm[1] == 0);
    // a page on a lightmap texture of 512 x 256 at offset (10, 20)
    lightmaptextures.count = 0;
    for(int i = 0; i < 7; i++)
        dynarrayaddzero(lightmaptextures);
    lightmaptextures[6].w = 512;
    lightmaptextures[6].h = 256;
    lightmappage *page = appendlightmappage();
    page->gltex = 6;
    page->offsetx = 10;
    page->offsety = 20;
    resetgeometrycollection();
    emitfacelayer(vs, 5, quad, 0, 1, LM_FIRSTPAGEID, run, 4, -1, 0, 0, false, 0x20);
    batchkey lit = plainkey(1);
    lit.lightmapid = 6;
    EXPECT_EQ(allindices(lit).size(), 6u);
    ASSERT_EQ(regioncollection.vertices.count, 4);
    EXPECT_EQ(regioncollection.vertices[1].lm[0], int16_t(ceilf((10 + 1 + 0.5f) * 32767.0f / 512)));
    EXPECT_EQ(regioncollection.vertices[1].lm[1], int16_t(ceilf((20 + 0.5f + 0.5f) * 32767.0f / 256)));
    // a bump page without its direction page after it names no page
    page->kind = 1;
    resetgeometrycollection();
    emitfacelayer(vs, 5, quad, 0, 1, LM_FIRSTPAGEID, run, 4, -1, 0, 0, false, 0x20);
    EXPECT_EQ(allindices(plainkey(1)).size(), 6u);
}

TEST_F(FaceGeometry, QuadFansFromItsFirstCorner)
{
    const float quad[4][3] = {{0, 0, 8}, {8, 0, 8}, {8, 8, 8}, {0, 8, 8}};
    emitfacelayer(getvslot(1, false), 5, quad, 0, 1, 0, nullptr, 4, -1, 0, 0, false, 0x20);
    // (B, C, A), (C, D, A); the upward quad faces the light from above
    batchentry *e = findbatchentry(plainkey(1), false);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::vector<uint16_t>(e->lists[1].begin(), e->lists[1].end()), (std::vector<uint16_t>{1, 2, 0, 2, 3, 0}));
    EXPECT_EQ(e->lists[0].count, 0);
    EXPECT_EQ(regioncollection.castermin[2], 8);
    EXPECT_EQ(regioncollection.castermax[0], 8);
    // a downward one does not: list 0
    const float down[4][3] = {{0, 0, 0}, {0, 8, 0}, {8, 8, 0}, {8, 0, 0}};
    emitfacelayer(getvslot(1, false), 4, down, 0, 1, 0, nullptr, 4, -1, 0, 0, false, 0x20);
    EXPECT_EQ(e->lists[0].count, 6);
}

TEST_F(FaceGeometry, TjointsRefanTheTriangle)
{
    worldvertex corners[3] = {};
    const float pos[3][3] = {{0, 0, 0}, {8, 0, 0}, {8, 8, 0}};
    int indices[3];
    for(int i = 0; i < 3; i++)
    {
        memcpy(corners[i].pos, pos[i], sizeof(pos[i]));
        setdefaultdirections(corners[i]);
        indices[i] = insertworldvertex(corners[i]);
    }
    const int orient = 4;
    struct tjcase
    {
        int edge;
        uint16_t offsets[2];
        std::vector<uint16_t> expected;
        float at[2][3]; // positions of the new vertices 3 and 4
    };
    // s1, s2 at x = 2 and 4 on edge 0; r1, r2 at y = 2 and 4 on edge 1
    const tjcase cases[] = {
        {0, {16, 32}, {3, 1, 2, 2, 0, 4, 2, 4, 3}, {{4, 0, 0}, {2, 0, 0}}},
        {1, {16, 32}, {0, 1, 3, 0, 3, 4, 4, 2, 0}, {{8, 2, 0}, {8, 4, 0}}},
    };
    for(const tjcase &c : cases)
    {
        resetgeometrycollection();
        for(int i = 0; i < 3; i++)
            insertworldvertex(corners[i]);
        tjoints.count = 0;
        for(int i = 0; i < 2; i++)
        {
            tjointrecord r = {i == 0 ? 1 : -1, uint16_t(orient * 16 + c.edge), c.offsets[i]};
            dynarrayadd(tjoints, r);
        }
        batchkey key = plainkey(1);
        emitfacetriangles(key, orient, corners, indices, 3, 0, 0);
        EXPECT_EQ(allindices(key), c.expected) << c.edge;
        ASSERT_EQ(regioncollection.vertices.count, 5);
        for(int v = 0; v < 2; v++)
            for(int k = 0; k < 3; k++)
                EXPECT_EQ(regioncollection.vertices[3 + v].pos[k], c.at[v][k]) << c.edge << " " << v;
        // the new vertices lie between their edge's ends in texture space too
        EXPECT_EQ(regioncollection.vertices[3].norm[2], 255);
    }
    // records of lower edges are skipped; none of the face's edges: plain
    resetgeometrycollection();
    for(int i = 0; i < 3; i++)
        insertworldvertex(corners[i]);
    tjoints.count = 0;
    tjointrecord other = {-1, uint16_t(3 * 16 + 1), 16};
    dynarrayadd(tjoints, other);
    emitfacetriangles(plainkey(1), orient, corners, indices, 3, 0, 0);
    EXPECT_EQ(allindices(plainkey(1)), (std::vector<uint16_t>{1, 2, 0}));
}

TEST_F(FaceGeometry, IndexAndVertexLimitsDropTheRestOfALayer)
{
    const float quad[4][3] = {{0, 0, 8}, {8, 0, 8}, {8, 8, 8}, {0, 8, 8}};
    regioncollection.pendingworldindices = 65532;
    emitfacelayer(getvslot(1, false), 5, quad, 0, 1, 0, nullptr, 4, -1, 0, 0, false, 0x20);
    EXPECT_EQ(regioncollection.pendingworldindices, 65535);
    EXPECT_EQ(allindices(plainkey(1)), (std::vector<uint16_t>{1, 2, 0}));
    emitfacelayer(getvslot(1, false), 5, quad, 0, 1, 0, nullptr, 4, -1, 0, 0, false, 0x20);
    EXPECT_EQ(regioncollection.pendingworldindices, 65535);
    EXPECT_EQ(allindices(plainkey(1)).size(), 3u);

    // a full vertex store: two corners go in, the layer is dropped
    resetgeometrycollection();
    worldvertex filler = {};
    setdefaultdirections(filler);
    for(int i = 0; i < MAXWORLDVERTICES - 2; i++)
    {
        filler.pos[0] = float(1000 + i);
        insertworldvertex(filler);
    }
    emitfacelayer(getvslot(1, false), 5, quad, 0, 1, 0, nullptr, 4, -1, 0, 0, false, 0x20);
    EXPECT_EQ(regioncollection.vertices.count, MAXWORLDVERTICES);
    EXPECT_EQ(regioncollection.pendingworldindices, 0);
    EXPECT_EQ(findbatchentry(plainkey(1), false), nullptr);
    // the shadow-caster box grew before the drop
    EXPECT_EQ(regioncollection.castermax[0], 8);
}

TEST_F(FaceGeometry, GrassOnlyOnUpwardFaces)
{
    const float up[4][3] = {{0, 0, 8}, {8, 0, 8}, {8, 8, 8}, {0, 8, 8}};
    const float wall[4][3] = {{0, 0, 0}, {0, 8, 0}, {0, 8, 8}, {0, 0, 8}};
    const float down[4][3] = {{0, 0, 0}, {0, 8, 0}, {8, 8, 0}, {8, 0, 0}};
    facevertex run[4] = {};
    for(int i = 0; i < 4; i++)
    {
        run[i].u = uint16_t(128 * (i == 1 || i == 2 ? 8 : 0));
        run[i].v = uint16_t(128 * (i >= 2 ? 8 : 0));
    }
    lightmaptextures.count = 0;
    for(int i = 0; i < 7; i++)
        dynarrayaddzero(lightmaptextures);
    lightmaptextures[6].w = lightmaptextures[6].h = 64;
    appendlightmappage()->gltex = 6;
    struct grasscase
    {
        int orient;
        const float (*poly)[3];
        int mode;
        int records;
        float corners;
    };
    const grasscase cases[] = {
        {5, up, 2, 1, 4},   // one quad
        {5, up, 1, 2, 3},   // two triangles
        {0, wall, 2, 0, 0}, // walls grow nothing
        {4, down, 2, 0, 0}, // nor downward faces
        {5, up, 0, 0, 0},
    };
    for(const grasscase &g : cases)
    {
        resetgeometrycollection();
        emitfacelayer(getvslot(1, false), g.orient, g.poly, 0, 1, LM_FIRSTPAGEID, run, 4, -1, 0, g.mode, false, 0x20);
        ASSERT_EQ(regioncollection.grass.count, g.records) << g.orient << " " << g.mode;
        for(const grasstriangle &t : regioncollection.grass)
        {
            EXPECT_EQ(t.cornercount, g.corners);
            EXPECT_EQ(t.texture, 1);
            EXPECT_EQ(t.lightmapid, 6);
            EXPECT_FLOAT_EQ(t.normal[2], 1);
            EXPECT_FLOAT_EQ(t.planeoffset, -8);
            EXPECT_FLOAT_EQ(t.lowz, 8);
            // the lightmap planes give each corner its own coordinates
            for(int c = 0; c < int(g.corners); c++)
            {
                const float *p = t.corners[c];
                float s = t.lmsplane[0] * p[0] + t.lmsplane[1] * p[1] + t.lmsplane[2] * p[2] + t.lmsplane[3];
                int corner = -1;
                for(int i = 0; i < 4; i++)
                    if(up[i][0] == p[0] && up[i][1] == p[1])
                        corner = i;
                ASSERT_GE(corner, 0);
                EXPECT_NEAR(s, regioncollection.vertices[corner].lm[0] / 32767.0f, 1e-4f);
            }
        }
    }
    // the quad's centre and radius
    resetgeometrycollection();
    emitfacelayer(getvslot(1, false), 5, up, 0, 1, 0, nullptr, 4, -1, 0, 2, false, 0x20);
    ASSERT_EQ(regioncollection.grass.count, 1);
    EXPECT_FLOAT_EQ(regioncollection.grass[0].centre[0], 4);
    EXPECT_FLOAT_EQ(regioncollection.grass[0].radius, sqrtf(32));
}

TEST_F(FaceGeometry, DamagedSurfacesFallBack)
{
    int32_t o[3], size;
    cube *c = lonecell(o, size);
    c->vismask = 0x40 | (1 << 5);
    // a vertex run past the records the cell holds: the corners stand in
    cubeextra *ext = growcubeextra(c, 2, false);
    ext->surfaces[5].verts = 1;
    ext->surfaces[5].numverts = 0x20 | 4;
    ext->surfaces[5].lmid[0] = 200;
    // and a vslot number no vslot has
    c->texture[5] = 9999;
    emitcellfaces(c, o[0], o[1], o[2], size);
    EXPECT_EQ(triangles(), 2);
    ASSERT_EQ(regioncollection.vertices.count, 4);
    for(const worldvertex &v : regioncollection.vertices)
    {
        EXPECT_EQ(v.pos[2], o[2] + size);
        EXPECT_EQ(v.lm[0], 0);
    }
    batchkey k = plainkey(9999);
    EXPECT_EQ(allindices(k).size(), 6u);
}

TEST_F(FaceGeometry, TwoLayersAndTheCellsTjoints)
{
    int32_t o[3], size;
    cube *c = lonecell(o, size);
    c->vismask = 0x40 | (1 << 5);
    emptyslots();
    appendvslot();
    vslot *top = appendvslot();
    appendvslot();
    // faces draw only vslots that belong to a slot
    for(vslot *v : vslotlist)
        v->slot = &dummyslot;
    top->layer = 2;
    c->texture[5] = 1;
    // the top face's corners as a vertex run, and the bottom layer's own copy
    cubeextra *ext = growcubeextra(c, 8, false);
    const int xy[4][2] = {{0, 0}, {16, 0}, {16, 16}, {0, 16}};
    for(int i = 0; i < 8; i++)
    {
        facevertex &v = cubeextravertices(ext)[i];
        v.x = uint16_t((o[0] + xy[i % 4][0]) * 8);
        v.y = uint16_t((o[1] + xy[i % 4][1]) * 8);
        v.z = uint16_t((o[2] + size) * 8);
    }
    ext->surfaces[5] = facesurface{{0, 3}, 0, uint8_t(0x20 | 0x40 | 0x80 | 4)};
    // one t-joint in the middle of edge 0 (corner 0 to corner 1) of face 5
    tjointrecord r = {-1, uint16_t(5 * 16), uint16_t((o[0] + 8) * 8)};
    dynarrayadd(tjoints, r);
    ext->tjointindex = 0;
    batchkey upper = plainkey(1), lower = plainkey(2);
    upper.layer = 0x60;
    lower.lightmapid = 3;
    struct layercase
    {
        int filltjoints;
        bool alpha;
        size_t indices;
    };
    const layercase cases[] = {{0, false, 6}, {1, false, 9}, {1, true, 9}};
    for(const layercase &l : cases)
    {
        filltjoints = l.filltjoints;
        c->material = l.alpha ? MAT_ALPHA : MAT_AIR;
        resetgeometrycollection();
        emitcellfaces(c, o[0], o[1], o[2], size);
        // an alpha cell's top layer draws in front (alphafront 0.5)
        upper.alpha = l.alpha ? 2 : 0;
        EXPECT_EQ(allindices(upper).size(), l.indices) << l.filltjoints << l.alpha;
        // the bottom layer: texture of the top vslot's layer, its own
        // lightmap id, a top-layer key
        EXPECT_EQ(allindices(lower).size(), l.indices) << l.filltjoints << l.alpha;
        if(l.filltjoints)
        {
            bool middle = false;
            for(const worldvertex &v : regioncollection.vertices)
                middle = middle || (v.pos[0] == o[0] + 8 && v.pos[1] == o[1]);
            EXPECT_TRUE(middle);
        }
    }
    filltjoints = 1;
    c->material = MAT_AIR;
}
