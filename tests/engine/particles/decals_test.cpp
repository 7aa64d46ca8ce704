// Decals in a generated room: which faces get triangles, glass and merged faces, the ring limits, fading and the debug line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "base/memory.h"
#include "engine/core/clock.h"
#include "engine/core/glcaps.h"
#include "engine/particles/decals.h"
#include "engine/particles/particles.h"
#include "engine/physics/physics.h"
#include "engine/render/geometrycollection.h"
#include "engine/render/render.h"
#include "engine/render/vertexarray.h"
#include "engine/render/vertexbuffer.h"
#include "engine/shader/shader.h"
#include "engine/water/water.h"
#include "tests/support/consolecapture.h"
#include "tests/support/scriptrun.h"
#include "tests/support/worldgen.h"
#include "tests/support/worldscene.h"

namespace
{

const uint8_t white[3] = {255, 255, 255};

// A world of 1024: the floor at z 512, a wall block of 64 at
// (512, 512, 512), a floor patch of slot 0 at (0, 0) .. (64, 64).
class decalroom : public ::testing::Test
{
protected:
    dynent camera;

    void SetUp() override
    {
        glcaps.hasvbo = false;
        renderpath = 2;
        resetworld(10);
        solidcube(cellat(512, 512, 512, 64));
        cellat(0, 0, 448, 64)->texture[5] = 0;
        rebuildgeometry(true);
        gamemillis = 1000;
        camera.origin[0] = 300, camera.origin[1] = 300, camera.origin[2] = 600;
        camerabody = &camera;
        runscripttext("decals 1; maxdecaltris 1024; maxdecaldistance 512; dbgdec 0");
        setupdecals();
    }
    void TearDown() override
    {
        camerabody = nullptr;
        flushsharedbuffer(-1);
        freeallvertexarrays(octreeroot);
        freegeometrycollection();
    }

    static void spawn(int kind, vec3 c, vec3 n, float radius, int info = 0)
    {
        const float cf[3] = {c.x, c.y, c.z}, nf[3] = {n.x, n.y, n.z};
        spawndecal(kind, cf, nf, radius, white, info);
    }
    // The vertices of the newest decal of a set.
    static std::vector<partvert> newest(int kind)
    {
        const decalset &d = decalsets[kind];
        std::vector<partvert> out;
        if(d.startdecal == d.enddecal)
            return out;
        const decalentry &e = d.decals[(d.enddecal + d.maxdecals - 1) % d.maxdecals];
        for(int v = e.startvert; v != e.endvert; v = (v + 1) % d.maxverts)
            out.push_back(d.verts[v]);
        return out;
    }
};

TEST_F(decalroom, afloordecalliesonthefloorwithinitssquare)
{
    spawn(0, makevec3(300, 300, 512.5f), makevec3(0, 0, 1), 10);
    ASSERT_EQ(decalcount(0), 1);
    const std::vector<partvert> verts = newest(0);
    ASSERT_GE(verts.size(), 6u);
    EXPECT_EQ(verts.size() % 3, 0u);
    for(const partvert &v : verts)
    {
        EXPECT_FLOAT_EQ(v.z, 512);
        // a square of half-width 10 turned about the normal
        EXPECT_LE(std::hypot(v.x - 300, v.y - 300), 10 * std::sqrt(2.0f) + 1e-3f);
        EXPECT_GE(v.u, -1e-4f);
        EXPECT_LE(v.u, 1 + 1e-4f);
        EXPECT_EQ(v.a, 255);
    }
}

TEST_F(decalroom, onlyfacesturnedtowardsthedecalandwithinitsradiusgettriangles)
{
    struct facecase
    {
        const char *what;
        vec3 centre, normal;
        float radius;
        bool made;
        int axis;    // the axis every vertex lies on, -1 none
        float plane; // and its value
    };
    const facecase cases[] = {
        {"the wall's -x side", makevec3(510, 540, 540), makevec3(-1, 0, 0), 8, true, 0, 512},
        {"the wall's top", makevec3(540, 540, 577), makevec3(0, 0, 1), 8, true, 2, 576},
        // the floor is perpendicular to the decal, and the wall is behind it
        {"a perpendicular floor", makevec3(300, 300, 513), makevec3(1, 0, 0), 8, false, -1, 0},
        {"the floor seen from below", makevec3(300, 300, 511), makevec3(0, 0, -1), 8, false, -1, 0},
        {"a floor beyond the radius", makevec3(300, 300, 530), makevec3(0, 0, 1), 10, false, -1, 0},
        {"a floor face of slot 0", makevec3(32, 32, 513), makevec3(0, 0, 1), 8, false, -1, 0},
    };
    for(const facecase &c : cases)
    {
        resetdecals();
        spawn(2, c.centre, c.normal, c.radius);
        EXPECT_EQ(decalcount(2), c.made ? 1 : 0) << c.what;
        for(const partvert &v : newest(2))
        {
            const float at[3] = {v.x, v.y, v.z};
            EXPECT_FLOAT_EQ(at[c.axis], c.plane) << c.what;
        }
    }
}

TEST_F(decalroom, thedebuglinecountsthetriangles)
{
    runscripttext("dbgdec 1");
    spawn(0, makevec3(300, 300, 530), makevec3(0, 0, 1), 10);
    EXPECT_EQ(lastconsoleline(), "tris = 0, verts = 0, total tris = 0");
    EXPECT_EQ(decalcount(0), 0);
    spawn(0, makevec3(300, 300, 512.5f), makevec3(0, 0, 1), 10);
    const int verts = int(newest(0).size());
    ASSERT_GT(verts, 0);
    const std::string expect = "tris = " + std::to_string(verts / 3) + ", verts = " + std::to_string(verts) +
                               ", total tris = " + std::to_string(verts / 3);
    EXPECT_EQ(lastconsoleline(), expect);
}

TEST_F(decalroom, glassgetsdecalsonthesidefacingthem)
{
    // a pane facing -y at y 200 in the root cell's array, as the material
    // surfaces record it: r along x, c along z
    vertexarray *va = octreeroot[4].ext ? octreeroot[4].ext->vertexarray : nullptr;
    ASSERT_NE(va, nullptr);
    materialquad *q = (materialquad *)memalloc(sizeof(materialquad));
    memset((void *)q, 0, sizeof(materialquad));
    q->origin[0] = 100, q->origin[1] = 200, q->origin[2] = 520;
    q->rsize = 32, q->csize = 32;
    q->material = MAT_GLASS;
    q->orient = 2;
    memfree(va->materialquads);
    va->materialquads = q;
    va->materialquadcount = 1;
    spawn(2, makevec3(116, 199, 536), makevec3(0, -1, 0), 8);
    ASSERT_EQ(decalcount(2), 1);
    for(const partvert &v : newest(2))
        EXPECT_NEAR(v.y, 200.1f, 1e-3f);
    // from the other side the pane shows nothing
    resetdecals();
    spawn(2, makevec3(116, 201, 536), makevec3(0, 1, 0), 8);
    EXPECT_EQ(decalcount(2), 0);
}

TEST_F(decalroom, amergedfacereachingoutsideitscellgetsitsdecal)
{
    // a floor patch of 8-unit cells: their tops merge into one polygon that
    // one of them holds
    for(int x = 128; x < 192; x += 8)
        for(int y = 128; y < 192; y += 8)
            cellat(x, y, 504, 8);
    mergeworldfaces();
    rebuildgeometry(true);
    const cube *under = cellat(176, 176, 504, 8);
    ASSERT_TRUE(under->merged & 0x20) << "the patch's tops were not merged";
    ASSERT_FALSE(under->ext && (under->ext->surfaces[5].numverts & 0x0F)) << "the polygon is held here";
    spawn(2, makevec3(180, 180, 512.5f), makevec3(0, 0, 1), 3);
    ASSERT_EQ(decalcount(2), 1);
    for(const partvert &v : newest(2))
    {
        EXPECT_FLOAT_EQ(v.z, 512);
        EXPECT_LE(std::hypot(v.x - 180, v.y - 180), 3 * std::sqrt(2.0f) + 1e-3f);
    }
}

TEST_F(decalroom, badspawnsmakenothing)
{
    const float nan = std::nanf("");
    struct badcase
    {
        const char *what;
        int kind;
        vec3 centre;
        float radius;
    };
    const badcase cases[] = {
        {"kind -1", -1, makevec3(300, 300, 512.5f), 10}, {"kind 3", 3, makevec3(300, 300, 512.5f), 10},
        {"NaN centre", 0, makevec3(nan, 300, 512.5f), 10}, {"NaN radius", 0, makevec3(300, 300, 512.5f), nan},
        {"radius 0", 0, makevec3(300, 300, 512.5f), 0},    {"huge centre", 0, makevec3(3e30f, 300, 512.5f), 10},
        {"far outside", 0, makevec3(-5000, -5000, -5000), 10},
    };
    for(const badcase &c : cases)
    {
        camerabody = nullptr;
        spawn(c.kind, c.centre, makevec3(0, 0, 1), c.radius);
        for(int k = 0; k < NUMDECALSETS; k++)
            EXPECT_EQ(decalcount(k), 0) << c.what;
    }
}

TEST_F(decalroom, settingslimitwhatisspawned)
{
    // the camera at (300, 300, 600): the floor point is 88 away
    const vec3 at = makevec3(300, 300, 512.5f), up = makevec3(0, 0, 1);
    struct limitcase
    {
        const char *script;
        float radius;
        int spawns, kept;
    };
    const limitcase cases[] = {
        {"decals 0", 4, 3, 0},
        {"maxdecaltris 1", 4, 3, 0},
        {"maxdecaltris 2", 4, 3, 1},
        // distance 87.5 minus radius 4: above the limit, then equal to it
        {"maxdecaldistance 83", 4, 1, 0},
        {"maxdecaldistance 84", 4, 1, 1},
    };
    for(const limitcase &c : cases)
    {
        runscripttext("decals 1; maxdecaltris 1024; maxdecaldistance 512");
        resetdecals();
        runscripttext(c.script);
        for(int i = 0; i < c.spawns; i++)
            spawn(2, at, up, c.radius);
        EXPECT_EQ(decalcount(2), c.kept) << c.script;
    }
    // a change of the ring size drops every decal
    runscripttext("decals 1; maxdecaltris 1024");
    spawn(2, at, up, 4);
    ASSERT_EQ(decalcount(2), 1);
    runscripttext("maxdecaltris 512");
    EXPECT_EQ(decalcount(2), 0);
}

TEST_F(decalroom, afullvertexringdropstheoldestonebyone)
{
    runscripttext("maxdecaltris 16");
    const decalset &d = decalsets[2];
    int spawned = 0;
    for(int i = 0; i < 12; i++)
    {
        spawn(2, makevec3(100 + 20 * float(i), 300, 512.5f), makevec3(0, 0, 1), 4);
        spawned++;
        // the free count always matches the ring's use
        int used = d.endvert - d.startvert;
        if(used < 0)
            used += d.maxverts;
        EXPECT_EQ(d.availverts, d.maxverts - 3 - used) << i;
        EXPECT_GE(decalcount(2), 1);
    }
    // every kept decal's range lies in the used part, in order
    EXPECT_LT(decalcount(2), spawned);
    int expected = d.startvert;
    for(int i = d.startdecal; i != d.enddecal; i = (i + 1) % d.maxdecals)
    {
        EXPECT_EQ(d.decals[i].startvert, expected);
        expected = d.decals[i].endvert;
    }
    EXPECT_EQ(expected, d.endvert);
}

TEST_F(decalroom, makingroombydroppingeverydecalkeepsthenewonewhole)
{
    // 9 free vertices: one floor decal of 6 at a time, so the second one's
    // room comes from dropping the first, which empties the ring under it
    runscripttext("maxdecaltris 3");
    const decalset &d = decalsets[2];
    spawn(2, makevec3(100, 300, 512.5f), makevec3(0, 0, 1), 4);
    ASSERT_EQ(decalcount(2), 1);
    spawn(2, makevec3(200, 300, 512.5f), makevec3(0, 0, 1), 4);
    ASSERT_EQ(decalcount(2), 1);
    const std::vector<partvert> verts = newest(2);
    ASSERT_EQ(verts.size(), 6u);
    for(const partvert &v : verts)
        EXPECT_LE(std::fabs(v.x - 200), 4 * std::sqrt(2.0f) + 1e-3f);
    int used = d.endvert - d.startvert;
    if(used < 0)
        used += d.maxverts;
    EXPECT_EQ(used, 6);
    EXPECT_EQ(d.availverts, d.maxverts - 3 - used);
}

TEST_F(decalroom, scorchesfadeinandbulletsturngreywhenfadingout)
{
    const vec3 at = makevec3(300, 300, 512.5f), up = makevec3(0, 0, 1);
    spawn(0, at, up, 4);
    spawn(2, at, up, 4);
    ASSERT_EQ(newest(0)[0].a, 255);
    // with decals off the sets still age, without a GL call
    runscripttext("decals 0");
    struct agecase
    {
        int age, scorchalpha;
    };
    const agecase ages[] = {{0, 0}, {250, 128}, {499, 255}, {600, 255}};
    for(const agecase &a : ages)
    {
        gamemillis = 1000 + a.age;
        drawdecals(true);
        for(const partvert &v : newest(0))
            EXPECT_EQ(v.a, a.scorchalpha) << a.age;
    }
    const partvert before = newest(2)[0];
    EXPECT_EQ(before.r, 255);
    EXPECT_EQ(before.a, 255);
    // decalfade 10000, then 1000 of fading out
    gamemillis = 1000 + 10500;
    drawdecals(true);
    for(const partvert &v : newest(2))
    {
        EXPECT_EQ(v.r, 128);
        EXPECT_EQ(v.g, 128);
        EXPECT_EQ(v.a, 128);
    }
    gamemillis = 1000 + 11000;
    drawdecals(true);
    EXPECT_EQ(decalcount(2), 0);
    EXPECT_EQ(decalcount(0), 0);
}

} // namespace
