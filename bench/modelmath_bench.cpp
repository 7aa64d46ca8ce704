// Model maths per operation: dual-quaternion products and blends, their conversion to matrices and matrix products, and choosing an animation, beside a plain 4x4 float matrix product.
#include <benchmark/benchmark.h>

#include <random>

#include "engine/core/clock.h"
#include "engine/model/modelformats.h"
#include "engine/model/modelmath.h"
#include "engine/physics/physics.h"

namespace
{

enum
{
    VALUES = 1024 // inputs cycled through, so nothing folds to a constant
};

struct inputs
{
    dualquaternion d[VALUES];
    affinematrix m[VALUES];
    float plain[VALUES][16];

    inputs()
    {
        std::mt19937 rng(3);
        std::normal_distribution<float> n;
        for(int i = 0; i < VALUES; i++)
        {
            quaternion q = makequaternion(n(rng), n(rng), n(rng), n(rng));
            quatnormalize(q);
            dualquatfromrotation(d[i], q, makevec3(n(rng), n(rng), n(rng)));
            affinefromdualquat(m[i], d[i]);
            for(float &f : plain[i])
                f = n(rng);
        }
    }
};

const inputs &data()
{
    static inputs in;
    return in;
}

} // namespace

static void dualquatmultiplyop(benchmark::State &state)
{
    const inputs &in = data();
    dualquaternion out;
    int i = 0;
    for(auto _ : state)
    {
        dualquatmultiply(out, in.d[i], in.d[(i + 1) & (VALUES - 1)]);
        benchmark::DoNotOptimize(out);
        i = (i + 1) & (VALUES - 1);
    }
}
BENCHMARK(dualquatmultiplyop);

static void dualquataccumulateop(benchmark::State &state)
{
    const inputs &in = data();
    dualquaternion sum = in.d[0];
    int i = 0;
    for(auto _ : state)
    {
        dualquataccumulate(sum, in.d[i], 0.25f);
        benchmark::DoNotOptimize(sum);
        i = (i + 1) & (VALUES - 1);
    }
}
BENCHMARK(dualquataccumulateop);

static void affinefromdualquatop(benchmark::State &state)
{
    const inputs &in = data();
    affinematrix out;
    int i = 0;
    for(auto _ : state)
    {
        affinefromdualquat(out, in.d[i]);
        benchmark::DoNotOptimize(out);
        i = (i + 1) & (VALUES - 1);
    }
}
BENCHMARK(affinefromdualquatop);

static void affinemultiplyop(benchmark::State &state)
{
    const inputs &in = data();
    affinematrix out;
    int i = 0;
    for(auto _ : state)
    {
        affinemultiply(out, in.m[i], in.m[(i + 1) & (VALUES - 1)]);
        benchmark::DoNotOptimize(out);
        i = (i + 1) & (VALUES - 1);
    }
}
BENCHMARK(affinemultiplyop);

// The reference: the textbook triple loop over two 4x4 float matrices.
static void plainmatrixproduct(benchmark::State &state)
{
    const inputs &in = data();
    float out[16];
    int i = 0;
    for(auto _ : state)
    {
        const float *a = in.plain[i], *b = in.plain[(i + 1) & (VALUES - 1)];
        for(int r = 0; r < 4; r++)
            for(int c = 0; c < 4; c++)
            {
                float s = 0;
                for(int k = 0; k < 4; k++)
                    s += a[4 * k + r] * b[4 * c + k];
                out[4 * c + r] = s;
            }
        benchmark::DoNotOptimize(out);
        i = (i + 1) & (VALUES - 1);
    }
}
BENCHMARK(plainmatrixproduct);

namespace
{

// A meshgroup of 40 frames with nothing to draw.
class framesonly : public meshgroup
{
public:
    int totalframes() const override { return 40; }
};

} // namespace

// One part's frames for a body that blends: two variants, a second code and
// the transition record, as a character's draw asks for them.
static void calcanimop(benchmark::State &state)
{
    md3 m("bench");
    framesonly group;
    modelpart *p = m.addpart();
    p->meshes = &group;
    p->addanim(0, 2, 0, 10, 10, 0);
    p->addanim(0, 2, 10, 10, 12, 0);
    p->addanim(0, 14, 20, 8, 20, 1);
    dynent body;
    int i = 0;
    for(auto _ : state)
    {
        gamemillis = i * 16;
        body.lastrender = gamemillis;
        animstate info;
        int blend = 150;
        int code = (i & 64 ? 3 : 2) | animloop | (14 << animsecondary);
        benchmark::DoNotOptimize(calcanim(p, 0, code, 0, i & ~63, &body, 0, info, blend));
        benchmark::DoNotOptimize(info);
        i++;
    }
    p->meshes = nullptr;
}
BENCHMARK(calcanimop);
