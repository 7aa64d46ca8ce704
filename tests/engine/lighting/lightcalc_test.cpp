// Lightmap computation: texel grids over faces, samples and their reduction, and the commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/paths.h"
#include "base/random.h"
#include "engine/core/worktasks.h"
#include "engine/edit/edit.h"
#include "engine/gameseam.h"
#include "engine/lighting/lighting.h"
#include "engine/lighting/lighting_local.h"
#include "engine/shader/shader.h"
#include "engine/texture/slots.h"
#include "engine/world/blendmap.h"
#include "engine/world/mapfile.h"
#include "tests/support/boxmodel.h"
#include "tests/support/consolecapture.h"
#include "tests/support/glwindow.h"
#include "tests/support/lightscene.h"
#include "tests/support/mapbytes.h"
#include "tests/support/outsidetool.h"
#include "tests/support/progresscapture.h"
#include "tests/support/scriptrun.h"
#include "tests/support/vertexarrays.h"
#include "tests/support/worldgen.h"

// One worker over a world of 1024 whose lower half is solid.
class LightSurfaces : public ::testing::Test
{
protected:
    lightworker worker;
    void SetUp() override
    {
        resetmap(10);
        runscripttext("ambient 0x0A0A0A; skylight 0; sunlight 0; lightprecision 32; lightlod 0; blurlms 0; lighterror 8");
        initlightworker(worker);
        worker.kind = LM_PLAIN;
        worker.bpp = 3;
        setlightquality(-1);
    }
    void TearDown() override
    {
        freelightworker(worker);
        runscripttext("ambient 0x191919; lightprecision 32; lightlod 0");
        clearentitylist();
        resetmap(10);
    }
    // A flat square floor face of side units at height 512 facing up.
    int floorface(float side, facevertex *records, float x = 100, float y = 100)
    {
        const vec3 pos[4] = {makevec3(x, y, 512), makevec3(x + side, y, 512), makevec3(x + side, y + side, 512),
                             makevec3(x, y + side, 512)};
        const vec3 n[4] = {makevec3(0, 0, 1), makevec3(0, 0, 1), makevec3(0, 0, 1), makevec3(0, 0, 1)};
        const vec3 planes[1] = {makevec3(0, 0, 1)};
        worker.first = worker.newest = worker.oldest = nullptr;
        worker.ringused = worker.ringstart = 0;
        return lightsurface(worker, planes, 1, pos, n, 4, records, false);
    }
    void addlight(float x, float y, float z, int radius, int r, int g, int b)
    {
        const float o[3] = {x, y, z};
        int index = gameentities().count;
        liveentity *e = createentity(false, o, ENT_LIGHT, radius, r, g, b, 0, index);
        ASSERT_NE(e, nullptr);
        dynarrayadd(worker.lights, (const liveentity *)e);
    }
};

TEST_F(LightSurfaces, TexelGridSizesFollowPrecisionAndLod)
{
    // a light gradient keeps every surface at full size
    addlight(100, 100, 530, 0, 255, 255, 255);
    facevertex rec[4];
    struct
    {
        float side;
        int lod;
        int expect;
    } cases[] = {{16, 0, 9}, {254, 0, 128}, {253, 0, 127}, {8, 4, 9}, {16, 4, 9}};
    for(auto &c : cases)
    {
        lightlod = c.lod;
        memset(rec, 0, sizeof(rec));
        int r = floorface(c.side, rec);
        EXPECT_EQ(worker.w, c.expect) << c.side << " lod " << c.lod;
        EXPECT_EQ(worker.h, c.expect) << c.side << " lod " << c.lod;
        EXPECT_EQ(r, 4) << c.side;
    }
    lightlod = 0;
    // a tiny face keeps two texels a side when a light right at its corner
    // lights it unevenly
    worker.lights.count = 0;
    addlight(100, 100, 512.2f, 0, 255, 255, 255);
    EXPECT_EQ(floorface(0.5f, rec), 4);
    EXPECT_EQ(worker.w, 2);
    EXPECT_EQ(worker.h, 2);
}

TEST_F(LightSurfaces, EvenSurfacesShrinkOrVanish)
{
    facevertex rec[4];
    // no light at all: ambient, no record kept
    EXPECT_EQ(floorface(16, rec), 2);
    EXPECT_EQ(worker.newest, nullptr);
    // a far unlimited light straight above lights evenly: one texel at u = v = 0
    addlight(108, 108, 100000, 0, 200, 100, 50);
    memset(rec, 0xFF, sizeof(rec));
    EXPECT_EQ(floorface(16, rec), 4);
    ASSERT_NE(worker.newest, nullptr);
    EXPECT_EQ(worker.newest->w, 1);
    EXPECT_EQ(worker.newest->h, 1);
    EXPECT_EQ(worker.newest->colour[0], 200);
    EXPECT_EQ(worker.newest->colour[1], 100);
    for(int k = 0; k < 4; k++)
    {
        EXPECT_EQ(rec[k].u, 0);
        EXPECT_EQ(rec[k].v, 0);
    }
}

TEST_F(LightSurfaces, DegenerateFacesGetTwoByTwo)
{
    facevertex rec[4];
    const vec3 p = makevec3(300, 300, 512);
    const vec3 pos[4] = {p, p, p, p};
    const vec3 n[4] = {makevec3(0, 0, 1), makevec3(0, 0, 1), makevec3(0, 0, 1), makevec3(0, 0, 1)};
    const vec3 planes[1] = {makevec3(0, 0, 1)};
    addlight(300, 300, 512.2f, 0, 255, 255, 255);
    // all at one point: the extents are 0, every texel at that point, so the
    // surface is even and shrinks to one texel
    EXPECT_EQ(lightsurface(worker, planes, 1, pos, n, 4, rec, false), 4);
    EXPECT_EQ(worker.w, 1);
    EXPECT_EQ(worker.h, 1);
}

TEST_F(LightSurfaces, BumpSurfacesShrinkOnlyWhenTheirDirectionsAgree)
{
    worker.kind = LM_BUMP;
    worker.face = 5;
    facevertex rec[4];
    // an unlimited light gives a bump face the same colour everywhere; close
    // above the face it comes from many directions
    addlight(108, 108, 516, 0, 200, 100, 50);
    EXPECT_EQ(floorface(16, rec), 4);
    EXPECT_EQ(worker.w, 9);
    ASSERT_NE(worker.newest, nullptr);
    ASSERT_NE(worker.newest->direction, nullptr);
    EXPECT_EQ(worker.newest->colour[0], 200);
    EXPECT_EQ(worker.newest->colour[3 * 40], 200);
    // far straight above they agree: one texel, its direction the normal
    worker.lights.count = 0;
    addlight(108, 108, 100000, 0, 200, 100, 50);
    EXPECT_EQ(floorface(16, rec), 4);
    EXPECT_EQ(worker.w, 1);
    const uint8_t *d = worker.newest->direction;
    EXPECT_NEAR(d[0], 127, 1);
    EXPECT_NEAR(d[1], 127, 1);
    EXPECT_NEAR(d[2], 255, 1);
    // a plain face under the close light is shaded by the angle instead
    worker.kind = LM_PLAIN;
    worker.lights.count = 0;
    addlight(108, 108, 516, 0, 200, 100, 50);
    EXPECT_EQ(floorface(16, rec), 4);
    EXPECT_EQ(worker.newest->direction, nullptr);
    EXPECT_LT(worker.newest->colour[0], 200);
}

// A record that went to the start of a worker's ring, leaving the end of the
// ring empty, and was then given up: its header stays in the chain until the
// ring reclaims it, so the next record must go after it, not over it.
TEST(LightRing, AGivenUpRecordAtTheRingsStartKeepsItsPlace)
{
    lightworker worker;
    initlightworker(worker);
    worker.kind = LM_PLAIN;
    worker.bpp = 3;
    const int side = 128, n = (int(sizeof(pendinglightmap)) + side * side * 3 + 15) & ~15, fit = LM_RINGSIZE / n;
    ASSERT_GE(fit, 4);
    ASSERT_LT(LM_RINGSIZE - fit * n, n) << "the last stretch of the ring must be too short for a record";
    std::vector<pendinglightmap *> records;
    for(int i = 0; i < fit; i++)
    {
        records.push_back(reservelightrecord(worker, side, side, 3));
        ASSERT_NE(records.back(), nullptr) << i;
    }
    // all but the two newest merged: room at the start, none at the end
    for(int i = 0; i + 2 < fit; i++)
        records[i]->merged = 1;
    pendinglightmap *wrapped = reservelightrecord(worker, side, side, 3);
    ASSERT_EQ((uint8_t *)wrapped, worker.ring);
    droplightrecord(worker, wrapped);
    pendinglightmap *next = reservelightrecord(worker, side, side, 3);
    ASSERT_NE(next, nullptr);
    ASSERT_GE((uint8_t *)next, (uint8_t *)wrapped + sizeof(pendinglightmap)) << "the new record overlaps the given-up header";
    EXPECT_EQ(wrapped->next, next);
    EXPECT_EQ(next->next, nullptr);
    // once everything is merged the ring empties and starts over
    records[fit - 2]->merged = records[fit - 1]->merged = next->merged = 1;
    pendinglightmap *last = reservelightrecord(worker, side, side, 3);
    EXPECT_EQ((uint8_t *)last, worker.ring);
    EXPECT_EQ(worker.oldest, last);
    EXPECT_EQ(worker.ringused, n);
    freelightworker(worker);
}

TEST(LightCommands, QualityOutsideTheRangeChangesNothing)
{
    runscripttext("calclight 2");
    EXPECT_EQ(lastconsoleline(), "valid range for calclight quality is -1..1");
    EXPECT_FALSE(setlightquality(-2));
    EXPECT_TRUE(setlightquality(0));
}

// A whole run over a world of 1024 whose lower half is solid.
class LightRuns : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetmap(10);
        runscripttext("ambient 0x0A0A0A; skylight 0; sunlight 0; lightprecision 32; lightthreads 1");
    }
    void TearDown() override
    {
        droplightmaps(true);
        clearentitylist();
        editmodeon = false;
        runscripttext("ambient 0x191919; lightthreads 0; lightcachesize 6");
        resetmap(10);
    }
    void addlight(float x, float y, float z, int radius, int r, int g, int b)
    {
        const float o[3] = {x, y, z};
        int index = gameentities().count;
        ASSERT_NE(createentity(false, o, ENT_LIGHT, radius, r, g, b, 0, index), nullptr);
        droplightcache(index);
    }
    const facesurface &floorsurface(int x, int y)
    {
        int32_t origin[3], size = 0;
        cube *c = findcube(x, y, 500, 0, origin, &size);
        EXPECT_NE(c->ext, nullptr);
        static const facesurface none = {{0, 0}, 0, 0};
        return c->ext ? c->ext->surfaces[5] : none;
    }
    // The first lightmap id of the floor under (x, y), 0 when it has none.
    static int floorlmid(int x, int y)
    {
        int32_t origin[3], size = 0;
        const cube *c = findcube(x, y, 500, 0, origin, &size);
        return c && c->ext ? int(c->ext->surfaces[5].lmid[0]) : 0;
    }
    // With one column covering the map: a light far from (256, 256), which
    // the cache lists, then an unlimited one above that point, which it
    // is not told of.
    void addlightthecachemisses()
    {
        runscripttext("lightcachesize 12");
        editmodeon = true;
        addlight(900, 900, 600, 50, 255, 255, 255);
        ASSERT_EQ(lightsnear(256, 256).count, 1);
        const float o[3] = {256, 256, 600};
        ASSERT_NE(createentity(false, o, ENT_LIGHT, 0, 255, 64, 64, 0, gameentities().count), nullptr);
    }
};

TEST_F(LightRuns, UnlitWorldMakesNoPagesAndLightsMakeThem)
{
    REQUIRE_GLWINDOW();
    runscripttext("calclight");
    EXPECT_EQ(lastconsoleline().rfind("generated 0 lightmaps using 0% of 0 textures (", 0), 0u) << lastconsoleline();
    EXPECT_EQ(lightmappages.count, 0);
    EXPECT_TRUE(fullbrightlighting);

    addlight(256, 256, 600, 300, 255, 64, 64);
    runscripttext("calclight");
    std::string line = lastconsoleline();
    EXPECT_EQ(line.rfind("generated ", 0), 0u) << line;
    ASSERT_GE(lightmappages.count, 1);
    EXPECT_FALSE(fullbrightlighting);
    const facesurface &lit = floorsurface(256, 256);
    EXPECT_GE(lit.lmid[0], LM_FIRSTPAGEID);
    EXPECT_EQ(lit.numverts & SURFACE_TOP, SURFACE_TOP);
    // outside edit mode the pages are closed and reuse forgets them
    EXPECT_EQ(lightmappages[0].packing.available, 0);
    EXPECT_NE(lightmappages[0].unlitx, -1);
    // far from the light the floor keeps the ambient id
    EXPECT_EQ(floorsurface(900, 900).lmid[0], 0);

    // patchlight refuses outside edit mode; in it a fully lit map adds nothing
    std::string before = lastconsoleline();
    runscripttext("patchlight");
    EXPECT_EQ(lastconsoleline().rfind("patched", 0), std::string::npos);
    editmodeon = true;
    runscripttext("patchlight");
    EXPECT_EQ(lastconsoleline().rfind("patched 0 lightmaps using 0% of ", 0), 0u) << lastconsoleline();
    runscripttext("clearlightmaps");
    EXPECT_EQ(lightmappages.count, 0);
    EXPECT_EQ(floorsurface(256, 256).lmid[0], 0);
}

// One lit floor face, plain or bump: the message counts the face's lightmap
// and the unlit texel of each page, and a bump page's unlit texel has its
// direction straight out of the face.
TEST_F(LightRuns, EveryPageCountsItsUnlitTexelOnce)
{
    REQUIRE_GLWINDOW();
    static shaderrecord bumpshader;
    bumpshader.type = SHADER_LMDIR;
    const struct
    {
        const char *kind;
        shaderrecord *shader;
        int lightmaps, pages;
    } cases[] = {
        {"plain", nullptr, 2, 1},
        // the face's colours and directions, each page's unlit texel
        {"bump", &bumpshader, 4, 2},
    };
    for(const auto &c : cases)
    {
        emptyslots();
        runscripttext("texture c sky.png; texture c floor.png");
        slotlist[1]->shader = c.shader;
        int32_t origin[3], size = 0;
        cube *floor = findcube(256, 256, 500, 0, origin, &size);
        ASSERT_EQ(size, 512);
        floor->texture[5] = 1;
        clearentitylist();
        // reaches no face but the top of the floor cell under it
        addlight(256, 256, 600, 250, 255, 200, 100);
        runscripttext("calclight -1");
        const std::string line = lastconsoleline();
        EXPECT_EQ(line.rfind("generated " + std::to_string(c.lightmaps) + " lightmaps using ", 0), 0u) << c.kind << ": " << line;
        ASSERT_EQ(lightmappages.count, c.pages) << c.kind;
        const lightmappage &colours = lightmappages[0];
        ASSERT_GE(colours.unlitx, 0) << c.kind;
        const uint8_t *unlit = colours.pixels + (size_t(colours.unlity) * LM_PAGESIZE + size_t(colours.unlitx)) * size_t(colours.bpp);
        EXPECT_EQ(unlit[0], 0x0A) << c.kind;
        if(c.pages == 2)
        {
            const lightmappage &directions = lightmappages[1];
            EXPECT_EQ(directions.kind & LM_KINDMASK, LM_BUMPDIRECTION);
            EXPECT_EQ(directions.unlitx, -1);
            const uint8_t *up = directions.pixels + (size_t(colours.unlity) * LM_PAGESIZE + size_t(colours.unlitx)) * 3;
            EXPECT_EQ(int(up[0]), 128);
            EXPECT_EQ(int(up[1]), 128);
            EXPECT_EQ(int(up[2]), 255);
        }
        slotlist[1]->shader = nullptr;
    }
    emptyslots();
}

// A cell takes its lights from the light cache: a column cached before a
// light came does not list it, and indexes past a list that shrank without
// the cache being told are skipped.
TEST_F(LightRuns, CellsGatherTheirLightsFromTheCache)
{
    REQUIRE_GLWINDOW();
    addlightthecachemisses();
    runscripttext("patchlight");
    ASSERT_EQ(lastconsoleline().rfind("patched ", 0), 0u) << lastconsoleline();
    EXPECT_EQ(floorlmid(256, 256), 0);

    ASSERT_EQ(lightsnear(256, 256).count, 2);
    gameentities().count = 1;
    runscripttext("patchlight");
    gameentities().count = 2;
    EXPECT_EQ(floorlmid(256, 256), 0);

    // told, the cache lists the light and the floor is lit
    droplightcache(-1);
    runscripttext("patchlight");
    EXPECT_GE(floorlmid(256, 256), LM_FIRSTPAGEID);
}

// Workers read the lights through the shared cache as one thread does: a
// light the cache was not told of stays out of the run, and what a run
// copied of the cache does not outlast it.
TEST_F(LightRuns, WorkersSeeTheLightsTheCacheLists)
{
    REQUIRE_GLWINDOW();
    runscripttext("lightthreads 4");
    addlightthecachemisses();
    runscripttext("patchlight");
    ASSERT_EQ(lastconsoleline().rfind("patched ", 0), 0u) << lastconsoleline();
    EXPECT_EQ(floorlmid(256, 256), 0);

    // the run ended by emptying the cache: the next one reads it afresh
    runscripttext("patchlight");
    EXPECT_GE(floorlmid(256, 256), LM_FIRSTPAGEID);
}

TEST_F(LightRuns, LayeredAndBumpFacesGetTheirKindsOfLightmap)
{
    REQUIRE_GLWINDOW();
    emptyslots();
    runscripttext("texture c s.png; texture c bottom.png; texture c top.png; texlayer 1 \"\" 0 0; texture c bump.png");
    static shaderrecord bumpshader;
    bumpshader.type = SHADER_LMDIR;
    slotlist[3]->shader = &bumpshader;
    auto floorcell = [](int x, int y, int texture) {
        int32_t origin[3], size = 0;
        cube *c = findcube(x, y, 480, 32, origin, &size);
        c->texture[5] = uint16_t(texture);
        return c;
    };
    cube *mixed = floorcell(0, 0, 2), *under = floorcell(128, 0, 2), *bump = floorcell(256, 0, 3);
    addlight(16, 16, 530, 100, 255, 200, 100);
    addlight(272, 16, 530, 100, 100, 200, 255);
    // the first layered face half painted away, the second wholly, in the dark
    fillblendregion(0, 0, 8, 18, 0);
    fillblendregion(62, 0, 20, 18, 0);
    runscripttext("calclight -1");
    ASSERT_EQ(lastconsoleline().rfind("generated ", 0), 0u) << lastconsoleline();

    // partly transparent and lit alike on both layers: one alpha lightmap for both
    const facesurface m = mixed->ext->surfaces[5];
    ASSERT_GE(m.lmid[0], LM_FIRSTPAGEID);
    EXPECT_EQ(m.lmid[1], m.lmid[0]);
    EXPECT_EQ(m.numverts & (SURFACE_TOP | SURFACE_BOTTOM), SURFACE_TOP | SURFACE_BOTTOM);
    EXPECT_EQ(lightmappages[m.lmid[0] - LM_FIRSTPAGEID].kind, LM_ALPHA);
    EXPECT_EQ(lightmappages[m.lmid[0] - LM_FIRSTPAGEID].bpp, 4);
    // transparent in the dark: the bottom layer alone at the ambient light
    const facesurface u = under->ext->surfaces[5];
    EXPECT_EQ(u.lmid[0], 0);
    EXPECT_EQ(u.lmid[1], 0);
    EXPECT_EQ(u.numverts & ~SURFACE_COUNT, SURFACE_BOTTOM);
    // a bump face's colour page is followed by its direction page
    const facesurface b = bump->ext->surfaces[5];
    ASSERT_GE(b.lmid[0], LM_FIRSTPAGEID);
    const int page = b.lmid[0] - LM_FIRSTPAGEID;
    EXPECT_EQ(lightmappages[page].kind, LM_BUMP);
    ASSERT_LT(page + 1, lightmappages.count);
    EXPECT_EQ(lightmappages[page + 1].kind, LM_BUMPDIRECTION);
    // bump faces keep their vertex normals for the shader
    EXPECT_NE(cubeextravertices(bump->ext)[b.verts].norm, 0);

    slotlist[3]->shader = nullptr;
    emptyblendmap();
    droplightmaps(true);
    emptyslots();
}

// Counts the ray-tree builds the lighting asks for.
class treecountmodel : public boxmodel
{
public:
    int treebuilds = 0;
    treecountmodel() : boxmodel(0, 0, 8, 8, 8, 8) {}
    bihtree *setbih() override
    {
        treebuilds++;
        return nullptr;
    }
};

TEST_F(LightRuns, MapModelsBuildTheirRayTreesBeforeThreadsRun)
{
    REQUIRE_GLWINDOW();
    treecountmodel m;
    registermodel(m, "treecount");
    addmapmodelslot("treecount", &m);
    const float o[3] = {300, 300, 512};
    ASSERT_NE(createentity(false, o, ENT_MAPMODEL, 0, 0, 0, 0, 0, gameentities().count), nullptr);
    addlight(300, 300, 600, 200, 255, 255, 255);
    // one thread builds trees when a ray first needs them; workers must not
    runscripttext("lightthreads 1; calclight 1");
    const int before = m.treebuilds;
    runscripttext("lightthreads 4; calclight 1");
    EXPECT_EQ(lastconsoleline().rfind("generated ", 0), 0u) << lastconsoleline();
    EXPECT_GT(m.treebuilds, before);
    clearentitylist();
    forgetmodels();
}

TEST_F(LightRuns, ProgressShowsTheMergedShareAndThePagePreview)
{
    REQUIRE_GLWINDOW();
    ASSERT_TRUE(makelightscene());
    captureprogress();
    runscripttext("lightthreads 4; calclight 1");
    releaseprogress();
    ASSERT_EQ(lastconsoleline().rfind("generated ", 0), 0u) << lastconsoleline();
    std::vector<progresscall> shown;
    for(const progresscall &c : progresscalls())
        if(c.caption.find("% using ") != std::string::npos)
            shown.push_back(c);
    // the first before any job, then every 250 ms of a run of seconds
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[0].caption, "0% using 0 textures");
    EXPECT_EQ(shown[0].fraction, 0);
    EXPECT_EQ(shown[0].texture, 0u);
    bool preview = false;
    for(size_t i = 1; i < shown.size(); i++)
    {
        EXPECT_GE(shown[i].fraction, shown[i - 1].fraction);
        EXPECT_LE(shown[i].fraction, 1);
        preview |= shown[i].texture != 0;
    }
    EXPECT_TRUE(preview);
    EXPECT_GT(shown.back().fraction, 0);
    droplightscene();
}


TEST_F(LightRuns, ResultsDoNotDependOnTheThreadCount)
{
    REQUIRE_GLWINDOW();
    ASSERT_TRUE(makelightscene());
    int leaves = 0;
    for(const leafref &l : worldleaves())
        leaves += l.cell->faces[0] != FACE_EMPTY;
    ASSERT_GT(leaves, 4096);
    // lightthreads 0 takes every core, as the program sets numcpus at start
    numcpus = std::max(1, std::min(cpucount(), 16));
    // quality 0 takes the user's settings: at their defaults it is quality
    // 1 again (and the saved-map case below runs it), here a set of its own
    runscripttext("lmshadows 1; lmaa 1; lerptjoints 0");
    // a fresh world takes two runs to settle
    runscripttext("lightthreads 1; calclight -1");
    for(int quality : {-1, 0, 1})
    {
        // the geometry build after a run merges faces by their lightmaps,
        // which the next run lights as merged polygons: the first run of a
        // quality only settles the world
        runscripttext(("lightthreads 1; calclight " + std::to_string(quality)).c_str());
        std::string first, firstarrays;
        for(int threads : {1, 2, 4, 0})
        {
            runscripttext(("lightthreads " + std::to_string(threads) + "; calclight " + std::to_string(quality)).c_str());
            ASSERT_EQ(lastconsoleline().rfind("generated ", 0), 0u) << lastconsoleline();
            // the geometry rebuilt on the run's threads as well
            std::string state = lightingstate(), arrays = vertexarraystate();
            if(first.empty())
            {
                first = state;
                firstarrays = arrays;
                EXPECT_GT(lightmappages.count, 0);
                EXPECT_GT(worldvertexarrays.count, 8);
            }
            else
            {
                EXPECT_TRUE(state == first) << "quality " << quality << " threads " << threads;
                EXPECT_TRUE(arrays == firstarrays) << "quality " << quality << " threads " << threads;
            }
        }
    }
    runscripttext("lmshadows 2; lmaa 3; lerptjoints 1");
    droplightscene();
    numcpus = 1;
}

// What a user checks with the standard tools: the map saved after a run and
// the page dumps are the same files whatever the thread count.
TEST_F(LightRuns, SavedMapsAndPageDumpsAreTheSameFilesForEveryThreadCount)
{
    REQUIRE_GLWINDOW();
    REQUIRE_TOOL("sha256sum");
    scratchdir home;
    ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
    ASSERT_TRUE(makelightscene());
    numcpus = std::max(1, std::min(cpucount(), 16));
    // the first run settles the merged faces the later ones light
    runscripttext("lightthreads 1; calclight 0");
    std::string firstmap, firstdumps;
    for(int threads : {1, 4, 0})
    {
        runscripttext(("lightthreads " + std::to_string(threads) + "; calclight 0").c_str());
        ASSERT_EQ(lastconsoleline().rfind("generated ", 0), 0u) << lastconsoleline();
        const std::string name = "lit" + std::to_string(threads);
        runscripttext(("savemap " + name).c_str());
        const std::string saved = (home.path / "packages" / "base" / (name + ".ogz")).string();
        ASSERT_TRUE(std::filesystem::exists(saved)) << lastconsoleline();
        const std::string unpacked = home.file(name + ".map");
        ASSERT_TRUE(runsilently("gunzip -c " + shellquote(saved) + " > " + shellquote(unpacked)));
        std::string sums;
        ASSERT_TRUE(std::filesystem::create_directories(home.path / name));
        // the dumps go to the home directory: each run's into its own
        ASSERT_NE(sethomedirectory((home.path / name).string().c_str()), nullptr);
        runscripttext("dumplms");
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        ASSERT_TRUE(runcommand("cd " + shellquote((home.path / name).string()) + " && sha256sum *.png", sums)) << sums;
        EXPECT_FALSE(sums.empty());
        if(firstmap.empty())
        {
            firstmap = unpacked;
            firstdumps = sums;
            continue;
        }
        EXPECT_TRUE(runsilently("cmp " + shellquote(firstmap) + " " + shellquote(unpacked))) << "threads " << threads;
        EXPECT_EQ(sums, firstdumps) << "threads " << threads;
    }
    droplightscene();
    numcpus = 1;
}

TEST_F(LightRuns, EscapeAbortsAndKeepsWhatWasMerged)
{
    REQUIRE_GLWINDOW();
    generateterrain(9, 8, 47);
    for(int i = 0; i < 8; i++)
        addlight(float(32 + 64 * i), float(480 - 60 * i), 400, 0, 200, 150, 100);
    runscripttext("lightprecision 16; skylight 0x303050");
    std::string full;
    for(int threads : {1, 4})
    {
        SDL_Event e;
        memset(&e, 0, sizeof(e));
        e.type = SDL_KEYDOWN;
        e.key.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = SDLK_ESCAPE;
        ASSERT_EQ(SDL_PushEvent(&e), 0);
        runscripttext(("lightthreads " + std::to_string(threads) + "; calclight 1").c_str());
        EXPECT_EQ(lastconsoleline(), "calclight aborted") << threads;
        EXPECT_FALSE(activelightworkers);
    }
    // the world is whole afterwards: a full run still completes
    runscripttext("lightprecision 64; lightthreads 4; calclight -1");
    EXPECT_EQ(lastconsoleline().rfind("generated ", 0), 0u) << lastconsoleline();
    runscripttext("lightprecision 32; skylight 0");
}

// Lighting is a function of the map and its settings: a second calclight
// gives the map the first gave, and so does calclight on the map saved
// unlit and loaded again, byte for byte in the saved files.
TEST_F(LightRuns, RunsRepeatAndALoadedMapLightsAlike)
{
    REQUIRE_GLWINDOW();
    scratchdir home;
    ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
    ASSERT_TRUE(makelightscene());
    runscripttext("lightthreads 4");
    // written as made: savemap would build the geometry first
    ASSERT_TRUE(savemapfile("fresh", true));
    // the saved map, unpacked to compare with cmp
    auto saved = [&](const std::string &name) {
        runscripttext(("savemap " + name).c_str());
        const std::string unpacked = home.file(name + ".map");
        EXPECT_TRUE(runsilently("gunzip -c " + shellquote((home.path / "packages" / "base" / (name + ".ogz")).string()) + " > " +
                                shellquote(unpacked)))
            << name;
        return unpacked;
    };
    runscripttext("calclight");
    ASSERT_EQ(lastconsoleline().rfind("generated ", 0), 0u) << lastconsoleline();
    const std::string once = saved("once");
    runscripttext("calclight");
    const std::string twice = saved("twice");
    EXPECT_TRUE(runsilently("cmp " + shellquote(once) + " " + shellquote(twice))) << "a second calclight lights the map otherwise";
    ASSERT_TRUE(loadmap("fresh", nullptr));
    runscripttext("calclight");
    const std::string loaded = saved("loaded");
    EXPECT_TRUE(runsilently("cmp " + shellquote(once) + " " + shellquote(loaded))) << "the loaded map lights otherwise";
    droplightscene();
}
