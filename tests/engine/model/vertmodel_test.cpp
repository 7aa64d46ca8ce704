// Vertex meshgroups without a GL context: shared drawn vertices, element ranges, smoothing limits, interpolation, tags and the cache choice.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "base/paths.h"
#include "engine/core/clock.h"
#include "engine/core/glcaps.h"
#include "engine/model/animmodel.h"
#include "engine/model/model.h"
#include "engine/model/modelformats.h"
#include "engine/model/vertmodel.h"
#include "tests/support/modelfiles.h"

namespace
{

// A mesh of the group with one frame per entry of positions (three per
// triangle, unshared unless indices say otherwise).
vertexmesh *addmesh(vertexmeshgroup &g, const std::vector<std::vector<vec3>> &frames, const std::vector<meshtexcoord> &tcs,
                    const std::vector<std::array<uint16_t, 3>> &tris)
{
    vertexmesh *m = g.addmesh(nullptr);
    m->numverts = int(tcs.size());
    m->numtris = int(tris.size());
    m->verts = meshalloc<framevertex>(frames.size() * tcs.size());
    for(size_t f = 0; f < frames.size(); f++)
        for(size_t i = 0; i < tcs.size(); i++)
        {
            framevertex &v = m->verts[f * tcs.size() + i];
            v.pos[0] = frames[f][i].x;
            v.pos[1] = frames[f][i].y;
            v.pos[2] = frames[f][i].z;
            v.norm[2] = 1;
        }
    m->tcverts = meshalloc<meshtexcoord>(tcs.size());
    for(size_t i = 0; i < tcs.size(); i++)
        m->tcverts[i] = tcs[i];
    m->tris = meshalloc<meshtriangle>(tris.size());
    for(size_t i = 0; i < tris.size(); i++)
        for(int k = 0; k < 3; k++)
            m->tris[i].vert[k] = tris[i][size_t(k)];
    return m;
}

class Meshgroups : public testing::Test
{
protected:
    void SetUp() override { glcaps.hasvbo = false; }
};

TEST_F(Meshgroups, SingleFrameMeshesShareEqualDrawnVertices)
{
    vertexmeshgroup g;
    // both meshes have a corner at (1, 0, 0) with (1, 0); the second also
    // has (0, 0, 0) with another texture coordinate than the first
    vertexmesh *a = addmesh(g, {{makevec3(0, 0, 0), makevec3(1, 0, 0), makevec3(0, 1, 0)}}, {{0, 0}, {1, 0}, {0, 1}}, {{{0, 1, 2}}});
    vertexmesh *b = addmesh(g, {{makevec3(1, 0, 0), makevec3(0, 0, 0), makevec3(1, 1, 0)}}, {{1, 0}, {0.5f, 0.5f}, {1, 1}}, {{{0, 1, 2}}});
    g.buildvertexbuffers(false, false, g.cache[0]);
    EXPECT_EQ(g.vertsize, 20);
    EXPECT_EQ(g.vlen, 5);
    ASSERT_NE(g.edata, nullptr);
    ASSERT_NE(g.cache[0].vertexdata, nullptr);
    EXPECT_EQ(a->eoffset, 0);
    EXPECT_EQ(a->elen, 3);
    EXPECT_EQ(b->eoffset, 3);
    EXPECT_EQ(b->elen, 3);
    EXPECT_EQ(b->voffset, 3);
    // b's first corner is a's second drawn vertex
    EXPECT_EQ(g.edata[3], g.edata[1]);
    EXPECT_EQ(b->minvert, 1);
    EXPECT_EQ(b->maxvert, 4);
    const packedvertex *drawn = reinterpret_cast<const packedvertex *>(g.cache[0].vertexdata);
    EXPECT_EQ(drawn[g.edata[4]].u, 0.5f);
    EXPECT_EQ(drawn[g.edata[4]].pos[0], 0);

    // normals are part of a drawn vertex: another kind is a full rebuild
    g.cleanup();
    EXPECT_EQ(g.edata, nullptr);
    g.buildvertexbuffers(true, false, g.cache[0]);
    EXPECT_EQ(g.vertsize, 32);
    EXPECT_EQ(g.vlen, 5);
    EXPECT_TRUE(g.vnorms);
}

TEST_F(Meshgroups, AnimatedGroupsLayEveryVertexOutOnce)
{
    vertexmeshgroup g;
    g.numframes = 2;
    std::vector<vec3> f0 = {makevec3(0, 0, 0), makevec3(2, 0, 0), makevec3(0, 2, 0)};
    std::vector<vec3> f1 = {makevec3(4, 0, 0), makevec3(6, 0, 0), makevec3(4, 2, 0)};
    addmesh(g, {f0, f1}, {{0, 0}, {1, 0}, {0, 1}}, {{{0, 1, 2}}});
    vertexmesh *b = addmesh(g, {f0, f1}, {{0, 0}, {1, 0}, {0.25f, 1}}, {{{2, 1, 0}}});
    g.buildvertexbuffers(true, false, g.cache[0]);
    EXPECT_EQ(g.vlen, 6);
    EXPECT_EQ(b->voffset, 3);
    EXPECT_EQ(b->minvert, 3);
    EXPECT_EQ(b->maxvert, 5);
    EXPECT_EQ(g.edata[3], 5);
    const float *uv = reinterpret_cast<const float *>(g.cache[0].vertexdata + 5 * 32 + 12);
    EXPECT_EQ(uv[0], 0.25f);
    EXPECT_EQ(uv[1], 1);
    // a second entry gets the same layout
    g.buildvertexbuffers(true, false, g.cache[1]);
    ASSERT_NE(g.cache[1].vertexdata, nullptr);
    EXPECT_EQ(reinterpret_cast<const float *>(g.cache[1].vertexdata + 5 * 32 + 12)[0], 0.25f);

    // halfway between the frames, blended three quarters of the way from frame 0
    partanimframes s = {};
    s.cur = {0, 0, 1, 0.5f};
    s.prev = {0, 0, 0, 0};
    s.interp = 0.75f;
    interpverts(b, s, true, false, g.cache[0].vertexdata + size_t(b->voffset) * 32, 32);
    const float *v = reinterpret_cast<const float *>(g.cache[0].vertexdata + size_t(b->voffset + 1) * 32);
    EXPECT_FLOAT_EQ(v[0], 2 + 0.75f * (4 - 2));
    EXPECT_FLOAT_EQ(v[7], 1);
    EXPECT_EQ(uv[0], 0.25f); // texture coordinates untouched
}

TEST(MeshSmoothing, LimitsDecideWhichNormalsAtOnePositionMerge)
{
    // two faces at right angles meeting at one position through unshared vertices
    struct
    {
        float limit;
        bool merged;
    } cases[] = {{-1, true}, {0.5f, false}, {1, false}};
    for(const auto &c : cases)
    {
        vertexmeshgroup g;
        vertexmesh *m = addmesh(g, {{makevec3(0, 0, 0), makevec3(1, 0, 0), makevec3(0, 1, 0), makevec3(0, 0, 0), makevec3(0, 0, 1), makevec3(1, 0, 0)}},
                                {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, {{{0, 1, 2}}, {{3, 4, 5}}});
        m->smoothnormals(c.limit, false);
        const float *a = m->verts[0].norm, *b = m->verts[3].norm;
        bool same = std::fabs(a[0] - b[0]) < 1e-6f && std::fabs(a[1] - b[1]) < 1e-6f && std::fabs(a[2] - b[2]) < 1e-6f;
        EXPECT_EQ(same, c.merged) << c.limit;
        if(c.merged)
        {
            EXPECT_NEAR(a[1], std::sqrt(0.5f), 1e-6);
            EXPECT_NEAR(a[2], std::sqrt(0.5f), 1e-6);
        }
    }
    // equal directions merge even at limit 1
    vertexmeshgroup g;
    vertexmesh *m = addmesh(g, {{makevec3(0, 0, 0), makevec3(1, 0, 0), makevec3(0, 1, 0), makevec3(0, 0, 0), makevec3(-1, 0, 0), makevec3(0, -1, 0)}},
                            {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, {{{0, 1, 2}}, {{3, 4, 5}}});
    m->smoothnormals(1, false);
    EXPECT_NEAR(m->verts[0].norm[2], 1, 1e-6);
    EXPECT_NEAR(m->verts[3].norm[2], 1, 1e-6);
}

TEST(MeshSmoothing, WithoutAreaWeightingEveryFaceCountsTheSame)
{
    vertexmeshgroup g;
    // a large face along z and a small one along y share vertex 0
    vertexmesh *m = addmesh(g, {{makevec3(0, 0, 0), makevec3(10, 0, 0), makevec3(0, 10, 0), makevec3(0, 0, 1)}}, {{0, 0}, {0, 0}, {0, 0}, {0, 0}},
                            {{{0, 1, 2}}, {{0, 3, 1}}});
    buildnormals(m, false);
    EXPECT_NEAR(m->verts[0].norm[1], m->verts[0].norm[2], 1e-6);
    buildnormals(m, true);
    EXPECT_GT(m->verts[0].norm[2], 5 * m->verts[0].norm[1]);
}

TEST(MeshTags, TagsBlendIntoLinkMatricesAndTransformsAddThePartOffset)
{
    glcaps.hasvbo = false;
    md3 model("tagged");
    vertexmeshgroup g;
    g.numframes = 2;
    g.numtags = 1;
    g.tags = meshalloc<meshtag>(2);
    g.tags[0].name = dupstring("tag_weapon");
    g.tags[0].matrix = affineidentity();
    g.tags[1].matrix = affineidentity();
    g.tags[1].matrix.a.w = 4;
    EXPECT_EQ(g.findtag("tag_weapon"), 0);
    EXPECT_EQ(g.findtag("tag_other"), -1);
    modelpart *p = model.addpart();
    p->meshes = &g;
    p->translate[1] = 1;
    model.scale = 2;
    ASSERT_TRUE(linkattag(p, nullptr, "tag_weapon", makevec3(0, 0, 0), 0, 0, nullptr));
    partanimframes s = {};
    s.cur = {animnorender, 0, 1, 0.25f};
    s.interp = 1;
    // the no-render flag writes the link matrices and draws nothing
    g.render(&s, 0, makevec3(0, -1, 0), makevec3(1, 0, 0), nullptr, p);
    EXPECT_EQ(g.cache[0].vertexdata, nullptr);
    const float *v = p->links[0].matrix.v;
    EXPECT_FLOAT_EQ(v[12], 2);  // (0.25 * 4 + 0) * 2
    EXPECT_FLOAT_EQ(v[13], 2);  // (0 + 1) * 2
    EXPECT_FLOAT_EQ(v[15], 1);
    EXPECT_FLOAT_EQ(v[0], 1);

    affinematrix out;
    g.tagtransform(p, 1, 0, affineidentity(), out);
    EXPECT_FLOAT_EQ(out.a.w, 4);
    EXPECT_FLOAT_EQ(out.b.w, 2);
    // g is the test's, not the model's
    p->meshes = nullptr;
}

TEST(MeshCache, EqualStatesShareAnEntryAndTheSixteenthIsOverwritten)
{
    glcaps.hasvbo = false;
    vertexmeshgroup g;
    g.numframes = 40;
    auto stateat = [](int frame) {
        partanimframes s = {};
        s.cur = {0, frame, frame + 1, 0.5f};
        s.interp = 1;
        return s;
    };
    gamemillis = 100;
    for(int i = 0; i < 17; i++)
    {
        partanimframes s = stateat(i);
        vertexcacheentry &e = g.choosecacheentry(s);
        if(i < 16)
            EXPECT_EQ(&e, &g.cache[i]) << i;
        else
            EXPECT_EQ(&e, &g.cache[15]);
        // what render does with a chosen entry
        e.vertexdata = e.vertexdata ? e.vertexdata : meshalloc<uint8_t>(4);
        e.state = s;
        e.lastuse = gamemillis;
    }
    EXPECT_EQ(g.cache[15].state.cur.fr1, 16);
    // an equal state finds its entry again; fractions of one frame do not matter
    partanimframes again = stateat(3);
    EXPECT_EQ(&g.choosecacheentry(again), &g.cache[3]);
    partanimframes still = stateat(3);
    still.cur.fr2 = 3;
    g.cache[4].state = still;
    still.cur.t = 0.9f;
    EXPECT_EQ(&g.choosecacheentry(still), &g.cache[4]);
    // blending states differ by their previous pair
    partanimframes blend = stateat(3);
    blend.interp = 0.5f;
    blend.prev = {0, 7, 8, 0};
    EXPECT_FALSE(partanimframesequal(blend, g.cache[3].state));
    // a later tick reuses the oldest entries first
    gamemillis = 200;
    EXPECT_EQ(&g.choosecacheentry(stateat(30)), &g.cache[0]);
}

} // namespace

namespace
{

TEST(Md2Parts, DefaultAnimationsFollowTheClassicFrameLayout)
{
    md2 model("layout");
    md2part part(&model);
    struct
    {
        int anim;
        uint32_t seed;
        int frame, range;
    } cases[] = {
        {0, 0, 197, 1},  {0, 1, 189, 1},   {0, 5, 183, 1}, {1, 0, 190, 8}, {1, 2, 178, 6}, {2, 0, 0, 40},   {9, 0, 0, 40},
        {4, 0, 40, 6},   {17, 0, 46, 8},   {21, 0, 54, 4}, {22, 0, 67, 1}, {25, 0, 162, 1}, {26, 0, 72, 12}, {27, 0, 95, 17},
        {28, 0, 112, 11}, {29, 0, 84, 11}, {30, 0, 6, 1},  {31, 0, 7, 18}, {32, 0, 0, 1},  {2 | animloop, 0, 0, 40},
    };
    for(const auto &c : cases)
    {
        animstate info;
        part.getdefaultanim(info, c.anim, c.seed, nullptr);
        EXPECT_EQ(info.frame, c.frame) << c.anim << " " << c.seed;
        EXPECT_EQ(info.range, c.range) << c.anim << " " << c.seed;
    }
}

} // namespace

namespace
{

TEST(MeshTangents, TangentsFollowTheTextureAndMirroredCoordinatesFlipTheSign)
{
    struct
    {
        float u1;
        float tangentx, sign;
    } cases[] = {{1, 1, 1}, {-1, -1, -1}};
    for(const auto &c : cases)
    {
        vertexmeshgroup g;
        vertexmesh *m = addmesh(g, {{makevec3(0, 0, 0), makevec3(1, 0, 0), makevec3(0, 1, 0)}}, {{0, 0}, {c.u1, 0}, {0, 1}}, {{{0, 1, 2}}});
        calctangents(m, true);
        ASSERT_NE(m->bumpverts, nullptr);
        for(int i = 0; i < 3; i++)
        {
            EXPECT_NEAR(m->bumpverts[i].tangent[0], c.tangentx, 1e-6) << c.u1;
            EXPECT_NEAR(m->bumpverts[i].tangent[1], 0, 1e-6) << c.u1;
            EXPECT_EQ(m->bumpverts[i].bitangent, c.sign) << c.u1;
        }
        // the bump kind carries tangent and sign at byte 32
        glcaps.hasvbo = false;
        g.buildvertexbuffers(true, true, g.cache[0]);
        ASSERT_EQ(g.vertsize, 48);
        const packedvertexbump *v = reinterpret_cast<const packedvertexbump *>(g.cache[0].vertexdata);
        EXPECT_NEAR(v[0].tangent[0], c.tangentx, 1e-6);
        EXPECT_EQ(v[0].tangent[3], c.sign);
    }
}

// Vertices are shared by everything they hold, so a file of 65,532
// vertices at one spot that differ only in their texture coordinates loads
// and builds its drawn vertices in a number of comparisons close to linear
// (those of a sort), in each format whose meshes share them.
TEST_F(Meshgroups, DistinctVerticesAtOneSpotShareInCloseToLinearWork)
{
    scratchdir home;
    ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
    const int n = 65532, tris = n / 3;
    std::string obj = "v 0 0 0\n";
    for(int i = 0; i < n; i++)
        obj += "vt " + std::to_string(i) + " 0\n";
    for(int t = 0; t < tris; t++)
        obj += "f 1/" + std::to_string(3 * t + 1) + " 1/" + std::to_string(3 * t + 2) + " 1/" + std::to_string(3 * t + 3) + "\n";
    md3file md3;
    md3file::surface surface;
    surface.name = "spot";
    for(int i = 0; i < n; i++)
    {
        surface.verts.push_back({0, 0, 0, 0});
        surface.tcs.push_back({float(i), 0});
    }
    for(int t = 0; t < tris; t++)
        surface.tris.push_back({3 * t, 3 * t + 1, 3 * t + 2});
    md3.surfaces.push_back(surface);
    md2file md2;
    md2.numvertices = 1;
    md2.frames.resize(1);
    md2.frames[0].verts.push_back({0, 0, 0, 0});
    for(int t = 0; t < tris; t++)
        md2.addlist({{float(3 * t), 0, 0}, {float(3 * t + 1), 0, 0}, {float(3 * t + 2), 0, 0}}, false);
    // the obj once more through a script that smooths its normals (it has none)
    const struct
    {
        const char *name, *file;
        std::string bytes;
        const char *script;
    } files[] = {{"spotobj", "tris.obj", obj, nullptr},
                 {"spotobjsmoothed", "tris.obj", obj, "objload tris.obj 60\n"},
                 {"spotmd3", "tris.md3", md3.bytes(), nullptr},
                 {"spotmd2", "tris.md2", md2.bytes(), nullptr}};
    for(const auto &f : files)
    {
        const std::string modeldir = std::string("packages/models/") + f.name;
        std::filesystem::create_directories(home.path / modeldir);
        home.write(modeldir + "/" + f.file, f.bytes);
        if(f.script)
            home.write(modeldir + "/obj.cfg", f.script);
        const int64_t before = vertexsharecomparisons, smoothbefore = coincidentnormalcomparisons;
        model *m = loadmodelbyname(f.name, false);
        ASSERT_NE(m, nullptr) << f.name;
        m->preloadmeshes();
        const int64_t comparisons = vertexsharecomparisons - before, smoothing = coincidentnormalcomparisons - smoothbefore;
        EXPECT_EQ(smoothing > 0, f.script != nullptr) << f.name;
        EXPECT_LE(smoothing, 64 * int64_t(n)) << f.name;
        const vertexmeshgroup *g = static_cast<const vertexmeshgroup *>(static_cast<animatedmodel *>(m)->parts[0]->meshes);
        EXPECT_EQ(g->vlen, n) << f.name << ": every vertex is its own";
        EXPECT_GT(comparisons, 0) << f.name;
        // a sort's n log n; comparing each vertex with those before it at its spot would be 2e9
        EXPECT_LE(comparisons, 64 * int64_t(n)) << f.name;
    }
}

} // namespace

