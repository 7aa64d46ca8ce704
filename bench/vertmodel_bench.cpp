// Drawing data of a 5000-vertex, 100-frame key-frame group: 16 states per tick fit the cache, 17 thrash it; interpverts alone in vertices per second; each beside a plain copy of the same vertex bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/glcaps.h"
#include "engine/model/vertmodel.h"

namespace
{

enum
{
    VERTICES = 5000,
    FRAMES = 100
};

// One unnamed mesh of VERTICES vertices in FRAMES frames, as an md2 file gives.
vertexmeshgroup *makegroup()
{
    vertexmeshgroup *g = new md2meshgroup;
    g->numframes = FRAMES;
    vertexmesh *m = g->addmesh(nullptr);
    m->numverts = VERTICES;
    m->numtris = VERTICES / 3;
    m->verts = meshalloc<framevertex>(size_t(FRAMES) * VERTICES);
    m->tcverts = meshalloc<meshtexcoord>(VERTICES);
    m->tris = meshalloc<meshtriangle>(size_t(m->numtris));
    for(size_t i = 0; i < size_t(FRAMES) * VERTICES; i++)
        for(int k = 0; k < 3; k++)
        {
            m->verts[i].pos[k] = float((i * 7 + size_t(k)) % 1000);
            m->verts[i].norm[k] = k == 2 ? 1.0f : 0.0f;
        }
    for(int i = 0; i < m->numtris; i++)
        for(int k = 0; k < 3; k++)
            m->tris[i].vert[k] = uint16_t(3 * i + k);
    return g;
}

// Each tick draws `states` bodies in distinct states, as render prepares them.
void drawticks(benchmark::State &st, int states)
{
    glcaps.hasvbo = false; // client copies: no GL context here
    vertexmeshgroup *g = makegroup();
    int tick = 0;
    for(auto _ : st)
    {
        gamemillis = ++tick;
        for(int i = 0; i < states; i++)
        {
            partanimframes s = {};
            s.cur = {0, i % FRAMES, (i + 1) % FRAMES, 0.5f};
            s.interp = 1;
            vertexcacheentry &e = g->prepareentry(s, true, false);
            benchmark::DoNotOptimize(e.vertexdata);
        }
    }
    st.SetItemsProcessed(st.iterations() * states);
    delete g;
}

void BM_interpolate16(benchmark::State &st)
{
    drawticks(st, 16);
}
BENCHMARK(BM_interpolate16);

void BM_interpolate17(benchmark::State &st)
{
    drawticks(st, 17);
}
BENCHMARK(BM_interpolate17);

// The baseline: copying the drawn bytes of one body, 17 times per tick.
void BM_plaincopy17(benchmark::State &st)
{
    std::vector<uint8_t> from(size_t(VERTICES) * 32, 1), to(size_t(VERTICES) * 32);
    for(auto _ : st)
    {
        for(int i = 0; i < 17; i++)
        {
            memcpy(to.data(), from.data(), from.size());
            benchmark::DoNotOptimize(to.data());
        }
    }
    st.SetItemsProcessed(st.iterations() * 17);
}
BENCHMARK(BM_plaincopy17);

// interpverts alone, into a buffer of the group's vertex size: normals give
// 32-byte vertices, positions only 20; with and without a previous state.
void interpvertsrun(benchmark::State &st, bool normals, bool blendprev)
{
    vertexmeshgroup *g = makegroup();
    const vertexmesh *m = static_cast<const vertexmesh *>(g->meshes[0]);
    const int vertsize = normals ? 32 : 20;
    std::vector<uint8_t> dest(size_t(VERTICES) * size_t(vertsize));
    partanimframes s = {};
    s.cur = {0, 3, 4, 0.25f};
    s.prev = {0, 7, 8, 0.5f};
    s.interp = blendprev ? 0.5f : 1;
    for(auto _ : st)
    {
        interpverts(m, s, normals, false, dest.data(), vertsize);
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * VERTICES);
    st.SetBytesProcessed(st.iterations() * int64_t(dest.size()));
    delete g;
}

void BM_interpverts_positions(benchmark::State &st)
{
    interpvertsrun(st, false, false);
}
BENCHMARK(BM_interpverts_positions);

void BM_interpverts_normals(benchmark::State &st)
{
    interpvertsrun(st, true, false);
}
BENCHMARK(BM_interpverts_normals);

void BM_interpverts_normals_prev(benchmark::State &st)
{
    interpvertsrun(st, true, true);
}
BENCHMARK(BM_interpverts_normals_prev);

// The baseline for the three above: memcpy of one mesh's 32-byte vertices,
// counted in the same vertices.
void BM_memcpy_vertices(benchmark::State &st)
{
    std::vector<uint8_t> from(size_t(VERTICES) * 32, 1), to(size_t(VERTICES) * 32);
    for(auto _ : st)
    {
        memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * VERTICES);
    st.SetBytesProcessed(st.iterations() * int64_t(from.size()));
}
BENCHMARK(BM_memcpy_vertices);

} // namespace
