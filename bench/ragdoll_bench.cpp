// Ragdoll steps of a 20-vertex body falling onto a floor and lying on it, with world probes per step, beside the same number of collidebody probes alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/core/clock.h"
#include "engine/model/ragdoll.h"
#include "engine/model/skelmodel.h"
#include "engine/physics/physics.h"
#include "tests/support/worldgen.h"

// A ladder of ten rungs (20 vertices) with triangles between the rungs,
// held by distance limits along its rails and rungs: about the size of a
// character's definition.
struct benchdoll
{
    skeletalmeshgroup group;
    skeleton *s = nullptr;
    dynent body;
    ragdollstate *state = nullptr;

    benchdoll()
    {
        shareskeleton(&group, nullptr);
        s = group.skel;
        s->bones = new bonerecord[1];
        s->numbones = 1;
        ragdollskeleton *r = s->ragdoll = new ragdollskeleton;
        for(int i = 0; i < 20; i++)
        {
            ragdollvertex v = {{float(i & 1) * 6, 0, float(i / 2) * 6}, 2, 0};
            dynarrayadd(r->verts, v);
        }
        for(int rung = 0; rung + 1 < 10; rung++)
        {
            const int a = rung * 2;
            ragdolltriangle t1 = {{a, a + 1, a + 2}}, t2 = {{a + 1, a + 3, a + 2}};
            dynarrayadd(r->tris, t1);
            dynarrayadd(r->tris, t2);
            ragdolldistlimit left = {{a, a + 2}, 6, 6}, right = {{a + 1, a + 3}, 6, 6};
            dynarrayadd(r->distlimits, left);
            dynarrayadd(r->distlimits, right);
        }
        for(int rung = 0; rung < 10; rung++)
        {
            ragdolldistlimit l = {{rung * 2, rung * 2 + 1}, 6, 6};
            dynarrayadd(r->distlimits, l);
        }
        prepareskeleton(s);
    }
    ~benchdoll() { freeragdoll(&body); }

    // Tilted, 40 units above the floor of z 512.
    void drop()
    {
        freeragdoll(&body);
        state = body.ragdoll = new ragdollstate;
        initragdoll(state, s->ragdoll, 1);
        for(int i = 0; i < state->numverts; i++)
        {
            const float *p = s->ragdoll->verts[i].pos;
            state->verts[i].pos = makevec3(500 + p[0], 500 + p[2] * 0.5f, 552 + p[2] * 0.8f);
        }
        body.velocity[0] = 20;
        startragdoll(state, &body);
    }
};

static void useworld()
{
    static bool made = false;
    if(made)
        return;
    made = true;
    resetworld(10);
    classifyleaves(worldleaves());
}

// One 10 ms step at a time; the body is dropped anew every 100 steps, so
// falling, landing and lying are all measured. The expiry is kept off.
static void BM_RagdollStep(benchmark::State &st)
{
    useworld();
    ragdollconstrain = 5;
    benchdoll doll;
    doll.drop();
    gamemillis = 1000;
    uint64_t probes = 0, steps = 0;
    int n = 0;
    for(auto _ : st)
    {
        if(++n == 100)
        {
            st.PauseTiming();
            doll.drop();
            n = 0;
            st.ResumeTiming();
        }
        doll.state->expiry = 0;
        const uint64_t before = ragdollprobecount;
        moveragdoll(doll.state, &doll.body, 0.01f);
        probes += ragdollprobecount - before;
        steps++;
    }
    st.counters["vertices"] = 20;
    st.counters["probes/step"] = double(probes) / double(steps ? steps : 1);
    st.counters["us/step/body"] = benchmark::Counter(double(steps) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RagdollStep);

// The probes of one step alone: the ragdoll's average number of collidebody
// tests with a sphere of the same size at the same kind of places (half
// lying on the floor, half in the air).
static void BM_ProbesAlone(benchmark::State &st)
{
    useworld();
    benchdoll doll;
    doll.drop();
    gamemillis = 1000;
    uint64_t probes = 0, steps = 0;
    for(int i = 0; i < 300; i++)
    {
        doll.state->expiry = 0;
        const uint64_t before = ragdollprobecount;
        moveragdoll(doll.state, &doll.body, 0.01f);
        probes += ragdollprobecount - before;
        steps++;
    }
    const int perstep = int(probes / steps);
    dynent probe;
    probe.bodytype = bodybouncer;
    probe.collisionkind = shapebox;
    probe.radius = probe.xextent = probe.yextent = probe.eyelevel = probe.headroom = 2;
    for(auto _ : st)
        for(int i = 0; i < perstep; i++)
        {
            probe.origin[0] = 500 + float(i % 20);
            probe.origin[1] = 500;
            probe.origin[2] = i & 1 ? 513.5f : 540;
            benchmark::DoNotOptimize(collidebody(&probe, makevec3(0, 0, -0.1f), 0, false));
        }
    st.counters["probes/step"] = perstep;
    st.counters["us/step"] = benchmark::Counter(double(st.iterations()) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ProbesAlone);
