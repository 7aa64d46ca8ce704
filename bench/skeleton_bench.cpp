// Posing skeletons of 64 and 128 bones with matrices and dual quaternions, 1-3 animation parts, with and without transitions, beside a copy of the base pose; and pose-cache hit rates of 100 characters.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/memory.h"
#include "engine/core/clock.h"
#include "engine/model/skelmodel.h"

namespace
{

const int numframes = 16;

// A branching skeleton (each bone's parent is half its index) with random frames.
struct posescene
{
    skeletalmeshgroup group;
    skeleton *s = nullptr;
    std::vector<uint8_t> mask;
    bonecacheentry entry;
    std::vector<dualquaternion> basepose, copy;

    posescene(int numbones, int parts)
    {
        std::mt19937 rng(49);
        std::uniform_real_distribution<float> u(-1, 1);
        shareskeleton(&group, nullptr);
        s = group.skel;
        s->bones = new bonerecord[numbones];
        s->numbones = numbones;
        for(int b = 0; b < numbones; b++)
        {
            s->bones[b].parent = b ? (b - 1) / 2 : -1;
            dualquatfromrotation(s->bones[b].base, makequaternion(0, 0, 0, 1), makevec3(u(rng), u(rng), u(rng)));
            s->bones[b].invbase = s->bones[b].base;
            dualquatinvert(s->bones[b].invbase);
            addtag(s, "bone", b, affineidentity());
        }
        linkbonechildren(s->bones, numbones);
        prepareskeleton(s);
        s->numframes = numframes;
        s->framebones = static_cast<dualquaternion *>(memalloc(sizeof(dualquaternion) * numbones * numframes));
        for(int i = 0; i < numbones * numframes; i++)
        {
            quaternion q = makequaternion(u(rng), u(rng), u(rng), u(rng));
            quatnormalize(q);
            dualquatfromrotation(s->framebones[i], q, makevec3(u(rng), u(rng), u(rng)));
        }
        mask.resize(numbones);
        for(int b = 0; b < numbones; b++)
            mask[b] = uint8_t(b % parts);
        basepose.resize(numbones);
        copy.resize(numbones);
        for(int b = 0; b < numbones; b++)
            basepose[b] = s->bones[b].base;
    }
    ~posescene()
    {
        memfree(entry.bdata);
        memfree(entry.mdata);
    }
};

void records(partanimframes *as, bool transition)
{
    for(int i = 0; i < 3; i++)
    {
        memset(&as[i], 0, sizeof(as[i]));
        as[i].cur.fr1 = i;
        as[i].cur.fr2 = i + 1;
        as[i].cur.t = 0.3f;
        as[i].prev.fr1 = i + 5;
        as[i].prev.fr2 = i + 6;
        as[i].prev.t = 0.6f;
        as[i].interp = transition ? 0.4f : 1;
    }
}

// args: bones, animation parts, transition (0/1), form (0 dual quaternions, 1 matrices)
void BM_InterpBones(benchmark::State &state)
{
    posescene scene(int(state.range(0)), int(state.range(1)));
    partanimframes as[3];
    records(as, state.range(2) != 0);
    const vec3 axis = makevec3(0, 0, 1), forward = makevec3(1, 0, 0);
    const bool matrices = state.range(3) != 0;
    for(auto _ : state)
    {
        if(matrices)
            interpbonesmatrix(scene.s, as, 10, axis, forward, int(state.range(1)), scene.mask.data(), scene.entry);
        else
            interpbonesdualquat(scene.s, as, 10, axis, forward, int(state.range(1)), scene.mask.data(), scene.entry);
        benchmark::DoNotOptimize(matrices ? static_cast<void *>(scene.entry.mdata) : static_cast<void *>(scene.entry.bdata));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The floor: copying the base pose, one dual quaternion per bone.
void BM_CopyBasePose(benchmark::State &state)
{
    posescene scene(int(state.range(0)), 1);
    for(auto _ : state)
    {
        memcpy(scene.copy.data(), scene.basepose.data(), sizeof(dualquaternion) * scene.basepose.size());
        benchmark::DoNotOptimize(scene.copy.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// 100 characters on one skeleton over 60 frames, all in one pose (arg 1)
// or each in its own (arg 0): the share of draws the pose cache answers.
void BM_PoseCacheHits(benchmark::State &state)
{
    posescene scene(64, 1);
    const bool shared = state.range(0) != 0;
    const vec3 axis = makevec3(0, 0, 1), forward = makevec3(1, 0, 0);
    int64_t draws = 0, posed = 0;
    int32_t newest = -1;
    for(auto _ : state)
    {
        for(int frame = 0; frame < 60; frame++)
        {
            gamemillis = 1000 + frame * 16;
            for(int c = 0; c < 100; c++)
            {
                partanimframes as;
                memset(&as, 0, sizeof(as));
                int phase = shared ? frame : frame + c * 3;
                as.cur.fr1 = phase % numframes;
                as.cur.fr2 = (phase + 1) % numframes;
                as.cur.t = shared ? 0.5f : float(c) / 100;
                as.interp = 1;
                bonecacheentry &e = findbonecache(scene.s, nullptr, &as, 1, 0, axis, forward, nullptr);
                // a pose computed for this draw carries a stamp newer than any before
                if(e.version > newest)
                {
                    newest = e.version;
                    posed++;
                }
                draws++;
            }
        }
    }
    state.counters["hitrate"] = draws ? 1.0 - double(posed) / double(draws) : 0;
    state.counters["cacheentries"] = scene.s->skelcache.length();
}

} // namespace

BENCHMARK(BM_CopyBasePose)->Arg(64)->Arg(128);
BENCHMARK(BM_InterpBones)->ArgsProduct({{64, 128}, {1, 2, 3}, {0, 1}, {0, 1}});
BENCHMARK(BM_PoseCacheHits)->Arg(1)->Arg(0);
