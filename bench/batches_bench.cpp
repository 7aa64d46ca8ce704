// Queuing and drawing the batches of 100 to 2000 vertex arrays over 10 to 200 textures on the fixed-function path, with draw calls and state changes per frame, beside drawing each array at once (batchgeom 0).
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "base/fixedtext.h"
#include "base/memory.h"
#include "engine/render/batches.h"
#include "engine/core/glcaps.h"
#include "engine/render/vertexarray.h"
#include "engine/shader/shader.h"
#include "engine/shader/texunits.h"
#include "engine/texture/slots.h"
#include "engine/texture/texture.h"
#include "tests/support/glwindow.h"
#include "tests/support/worldscene.h"

// Times a frame of synthetic vertex arrays being queued and drawn, either batched across arrays or
// with a draw after every array. runframes first needs a GL window, then makes the texture slots,
// builds a bencharrays scene whose batches name those slots, and calls drawframe once per
// iteration. Both modes take this same path and differ in batchgeom and in the extra draw inside
// drawframe's loop. The slots outlive a run, while the scene is built and freed for each one.
enum
{
    BATCHESPERARRAY = 4,
    ARRAYSPERBUFFER = 50
};

// Arrays in client memory sharing one block of vertices and indices: every
// batch draws two triangles.
struct bencharrays
{
    std::vector<vertexarray *> arrays;
    std::vector<worldvertex> vertices;
    std::vector<uint16_t> indices;

    bencharrays(int count, int textures)
    {
        // Sized once and never grown, since every array keeps a raw pointer into this storage.
        vertices.assign(4, worldvertex());
        for(int i = 0; i < 4; i++)
        {
            // The low bit of i gives x and the next bit gives y, so i = 3 lands on (1, 1) and the
            // four corners make a unit square.
            vertices[i].pos[0] = float(i & 1);
            vertices[i].pos[1] = float(i >> 1);
            vertices[i].pos[2] = -2;
        }
        // the same two triangles for every batch of an array
        for(int b = 0; b < BATCHESPERARRAY; b++)
            indices.insert(indices.end(), {0, 1, 2, 1, 3, 2});
        // The fixed seed gives both benchmarks the same scene for the same arguments.
        std::mt19937 rng(20261227);
        for(int a = 0; a < count; a++)
        {
            vertexarray *va = (vertexarray *)memalloc(sizeof(vertexarray));
            memset((void *)va, 0, sizeof(vertexarray));
            // Fifty consecutive arrays share a buffer number: arrays 0 to 49 get 1, array 50 gets
            // 2, and 2000 arrays span 40 numbers.
            va->vertexbuffer = uint32_t(1 + a / ARRAYSPERBUFFER);
            va->vertexdata = (uint8_t *)vertices.data();
            va->texturebatches = (texturebatch *)memalloc(sizeof(texturebatch) * BATCHESPERARRAY);
            memset((void *)va->texturebatches, 0, sizeof(texturebatch) * BATCHESPERARRAY);
            // an array's own batches come sorted, as the builder leaves them
            std::vector<int> picks;
            // makeslots adds the sky before the other textures, so picks run from 1 to textures;
            // an array may pick the same one twice.
            for(int b = 0; b < BATCHESPERARRAY; b++)
                picks.push_back(1 + int(rng() % uint32_t(textures)));
            std::sort(picks.begin(), picks.end());
            for(int b = 0; b < BATCHESPERARRAY; b++)
            {
                texturebatch &t = va->texturebatches[b];
                t.texture = uint16_t(picks[b]);
                t.lightmapid = 2;
                t.envmap = 1;
                t.axis = 3;
                t.length[1] = 6;
                t.minvert[0] = t.minvert[1] = 0;
                t.maxvert[0] = t.maxvert[1] = 3;
            }
            va->opaquebatches = BATCHESPERARRAY;
            va->trianglecount = 2 * BATCHESPERARRAY;
            arrays.push_back(va);
        }
    }

    ~bencharrays()
    {
        for(vertexarray *va : arrays)
        {
            memfree(va->texturebatches);
            memfree(va);
        }
    }
};

// One slot per texture, each with its own solid texture, made once.
static void makeslots(int textures)
{
    static int made = 0;
    // Slots are kept between runs: after a run with 10 textures, one with 50 adds 40 more, and a
    // later one with 10 adds none.
    if(made >= textures)
        return;
    texturesready = true;
    if(!made)
    {
        const uint8_t black[3] = {0, 0, 0};
        addtestslot(nullptr, {{0, solidtexture("bench/sky", 4, 4, 3, black)}});
    }
    for(int i = made; i < textures; i++)
    {
        // The products wrap at 256, but as 37 is odd the red value still differs between any two
        // of the first 256 textures.
        const uint8_t c[3] = {uint8_t(i * 37), uint8_t(i * 91), uint8_t(i * 13)};
        fixedtext name;
        formattext(name, "bench/t%d", i);
        addtestslot(nullptr, {{0, solidtexture(name, 4, 4, 3, c)}});
    }
    made = textures;
}

static void drawframe(bencharrays &scene, bool batched)
{
    worldrenderstate state;
    beginworldgeometry(state, 0, false);
    glEnableClientState(GL_VERTEX_ARRAY);
    for(vertexarray *va : scene.arrays)
    {
        // client memory: every array reads the same indices
        va->indexdata = uintptr_t(scene.indices.data());
        queuebatches(0, va, nullptr, 0, 0);
        if(!batched)
            drawbatches(state, WPASS_LIGHTMAP);
    }
    drawbatches(state, WPASS_LIGHTMAP);
    glDisableClientState(GL_VERTEX_ARRAY);
    endworldgeometry(state, 0, false);
}

static void runframes(benchmark::State &st, bool batched)
{
    glwindow &window = sharedglwindow();
    if(!window.screen)
    {
        st.SkipWithError(window.failure.c_str());
        return;
    }
    renderpath = 0;
    glcaps.hasvbo = false;
    if(!maxtmus)
        counttexunits();
    const int arrays = int(st.range(0)), textures = int(st.range(1));
    makeslots(textures);
    bencharrays scene(arrays, textures);
    const int32_t savedbatching = batchgeom;
    batchgeom = batched ? 1 : 0;
    int32_t calls = 0, groups = 0;
    for(auto _ : st)
    {
        // Both counters are running totals, so a frame's share is the difference; the figures
        // reported are those of the last frame.
        const int32_t c0 = drawcallcount, g0 = batchdrawcount;
        drawframe(scene, batched);
        // Waits until GL has finished the frame, so that the drawing itself falls inside the
        // measured time.
        glFinish();
        calls = drawcallcount - c0;
        groups = batchdrawcount - g0;
    }
    batchgeom = savedbatching;
    st.counters["drawcalls"] = calls;
    st.counters["statechanges"] = groups;
}

static void BM_Batched(benchmark::State &st)
{
    runframes(st, true);
}

static void BM_EachArrayAtOnce(benchmark::State &st)
{
    runframes(st, false);
}

static void arguments(benchmark::internal::Benchmark *b)
{
    for(int arrays : {100, 500, 2000})
        for(int textures : {10, 50, 200})
            b->Args({arrays, textures});
}

BENCHMARK(BM_Batched)->Apply(arguments)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EachArrayAtOnce)->Apply(arguments)->Unit(benchmark::kMicrosecond);
